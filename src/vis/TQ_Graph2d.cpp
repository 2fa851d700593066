// Graph curves and their viewer: class start-up, ids, the import of column
// files, the draw passes of the plot box and of the curves, and the curves'
// data block.
#include "TQ_Graph2d.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TQ_Colorbar.h"
#include "TQ_Stream.h"
#include "TQ_Text2d.h"
#include "TQ_agl.h"

TQ_DEFINE_CLASS_STATICS(TQ_Graph2d)
TQ_DEFINE_CLASS_STATICS(TQ_Graph2dViewer)

namespace {

constexpr const char* kDataTag = "TQ_Graph2d:v0";

double toDouble(const TQ_String& v) { return std::strtod(v.c_str(), nullptr); }
TQ_String g15(double d) { return TQ_String(d, "%.15g"); }

using G = TQ_Graph2d;

const TQ_GetId<G> kCurveGetIds[] = {
    {"XAuto", [](const G& o) { return TQ_String(o._xAuto); }},
    {"XVis", [](const G& o) { return TQ_String(o._xAuto ? "r" : "w"); }},
    {"Xmin", [](const G& o) { return g15(o._xmin); }},
    {"Xmax", [](const G& o) { return g15(o._xmax); }},
    {"YAuto", [](const G& o) { return TQ_String(o._yAuto); }},
    {"YVis", [](const G& o) { return TQ_String(o._yAuto ? "r" : "w"); }},
    {"Ymin", [](const G& o) { return g15(o._ymin); }},
    {"Ymax", [](const G& o) { return g15(o._ymax); }},
};

const TQ_SetId<G> kCurveSetIds[] = {
    {"XAuto", [](G& o, const TQ_String& v) { o._xAuto = G::ValueToInt(v); }},
    {"Xmin", [](G& o, const TQ_String& v) { o._xmin = toDouble(v); }},
    {"Xmax", [](G& o, const TQ_String& v) { o._xmax = toDouble(v); }},
    {"YAuto", [](G& o, const TQ_String& v) { o._yAuto = G::ValueToInt(v); }},
    {"Ymin", [](G& o, const TQ_String& v) { o._ymin = toDouble(v); }},
    {"Ymax", [](G& o, const TQ_String& v) { o._ymax = toDouble(v); }},
};

using V = TQ_Graph2dViewer;

const TQ_GetId<V> kViewerGetIds[] = {
    {"X0", [](const V& o) { return TQ_String(o._x0, 2); }},
    {"Size", [](const V& o) { return TQ_String(o._size, 2); }},
    {"NumRasterLines", [](const V& o) { return TQ_String(o._numRasterLines); }},
};

const TQ_SetId<V> kViewerSetIds[] = {
    {"Import", [](V& o, const TQ_String& v) { o.Import(v); }},
    {"X0", [](V& o, const TQ_String& v) { v.f2(o._x0); }},
    {"Size", [](V& o, const TQ_String& v) { v.f2(o._size); }},
    {"NumRasterLines", [](V& o, const TQ_String& v) { o._numRasterLines = V::ValueToInt(v); }},
};

TQ_String colorText(const float* c) {
  return TQ_String(c[0]) + " " + TQ_String(c[1]) + " " + TQ_String(c[2]);
}

void quad(float x0, float y0, float x1, float y1) {
  aglBegin(GL_QUADS);
  aglVertex2f(x0, y0);
  aglVertex2f(x1, y0);
  aglVertex2f(x1, y1);
  aglVertex2f(x0, y1);
  aglEnd();
}

// Maps data values into the plot box along one axis. A range of zero width
// (or one that is not a number) would scale by infinity: its points go to
// the middle of the box instead.
struct Axis {
  double min, scale, origin, size;
  bool flat;
  Axis(double lo, double hi, double o, double s) : min(lo), origin(o), size(s) {
    scale = s / (hi - lo);
    flat = !std::isfinite(scale);
  }
  float at(double v) const {
    return static_cast<float>(flat ? origin + size / 2 : (v - min) * scale + origin);
  }
};

// Number lines hold only blanks, tabs, digits and the characters of numbers.
bool isNumberLine(const std::string& line) {
  return line.find_first_not_of(" \t0123456789+-.DEde") == std::string::npos;
}

// Tabs become blanks and runs of blanks one blank; the line is then split at
// blanks (a leading blank gives an empty first field).
void numberFields(std::string line, TQ_List<TQ_String>& fields) {
  for (char& ch : line)
    if (ch == '\t') ch = ' ';
  std::string packed;
  for (char ch : line)
    if (!(ch == ' ' && !packed.empty() && packed.back() == ' ')) packed += ch;
  TQ_String(packed.c_str()).Split(' ', fields);
}

// One whole line of any length; false at the end of the file.
bool readLine(FILE* f, std::string& line) {
  line.clear();
  int ch;
  bool any = false;
  while ((ch = std::fgetc(f)) != EOF) {
    any = true;
    if (ch == '\n') break;
    line += static_cast<char>(ch);
  }
  return any;
}

}  // namespace

// ---- curves ----

TQ_Graph2d::TQ_Graph2d(const TQ_String& id, TQ_Object* parent)
    : TQ_VisObj2d(id, parent), _xAuto(1), _yAuto(1), _xmin(0), _ymin(0), _xmax(0), _ymax(0) {
  ClassStartUp(ClassStatics(), TQ_VisObj2d::_attributes);
  TQ_ASSERT(_attributes);
  _autoColored = 0;
  _lineWidth = 2;
  TQ_Text2d* label = new TQ_Text2d("label", nullptr);
  label->_autoColored = 0;
  AddComponent(label);
  ExecInitializationCommands(_initializationCommands);
}

TQ_Graph2d::~TQ_Graph2d() = default;

TQ_String TQ_Graph2d::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetOwnId(*this, kCurveGetIds, id, answer)) return answer;
  return TQ_VisObj2d::Get(id);
}

int TQ_Graph2d::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kCurveSetIds, id, value)) return 1;
  return TQ_VisObj2d::Set(id, value);
}

void TQ_Graph2d::Update() {
  if (!_active || !_visibility || _points.count < 2) return;
  const TQ_Graph2dViewer* viewer = dynamic_cast<const TQ_Graph2dViewer*>(_parent);
  if (!viewer || !_parent->IsOfType("Graph2dViewer")) return;
  const double ox = viewer->_x0[0], oy = viewer->_x0[1];
  const double sx = viewer->_size[0], sy = viewer->_size[1];

  double xmin = _points[0].x, xmax = xmin, ymin = _points[0].y, ymax = ymin;
  for (int i = 1; i < _points.count; i++) {
    xmin = std::min(xmin, _points[i].x);
    xmax = std::max(xmax, _points[i].x);
    ymin = std::min(ymin, _points[i].y);
    ymax = std::max(ymax, _points[i].y);
  }
  if (_xAuto) {
    _xmin = xmin;
    _xmax = xmax;
  } else {
    xmin = _xmin;
    xmax = _xmax;
  }
  if (_yAuto) {
    _ymin = ymin;
    _ymax = ymax;
  } else {
    ymin = _ymin;
    ymax = _ymax;
  }
  const double dy = ymax - ymin;
  const Axis ax(xmin, xmax, ox, sx), ay(ymin, ymax, oy, sy);

  std::string caption = std::string(_sourceName.c_str()) + ":" + _yLabel.c_str();
  if (std::fabs(ymin) > 1e-10) {
    caption = "(" + caption + "-" + g15(ymin).c_str() + ")";
    const size_t dd = caption.find("--");
    if (dd != std::string::npos) caption.replace(dd, 2, "+");
  }
  caption += std::string("/") + g15(dy).c_str() + " x " + _xLabel.c_str() + " [" +
             g15(xmin).c_str() + ", " + g15(xmax).c_str() + "]";
  if (_components.count > 0) {
    TQ_Object* label = _components[_components.count - 1];
    label->Set("Text", caption.c_str());
    label->Set("AutoColored", TQ_String(_autoColored));
    label->Set("Color", colorText(_color));
  }

  TQ_VisObj2d::Update();
  aglBegin(GL_LINE_STRIP);
  for (int i = 0; i < _points.count; i++) aglVertex2f(ax.at(_points[i].x), ay.at(_points[i].y));
  aglEnd();
}

int TQ_Graph2d::SaveData(TQ_Stream& stream) const {
  stream << TQ_String(kDataTag) << _points;
  if (stream.status) {
    _execStatus = IdAbs() + ": IO error at " + tq_location(__FILE__, __LINE__).c_str();
    return 1;
  }
  return 0;
}

int TQ_Graph2d::LoadData(TQ_Stream& stream) {
  TQ_String tag;
  stream >> tag;
  if (!(tag == kDataTag)) {
    _execStatus = IdAbs() + ": IO error at " + tq_location(__FILE__, __LINE__).c_str();
    return 1;
  }
  // Read aside, so that a bad count or a short block leaves the points.
  TQ_List<TQ_Vec2> points;
  stream >> points;
  if (stream.status) {
    _execStatus = IdAbs() + ": IO error at " + tq_location(__FILE__, __LINE__).c_str();
    return 1;
  }
  _points = points;
  return 0;
}

// ---- viewer ----

TQ_Graph2dViewer::TQ_Graph2dViewer(const TQ_String& id, TQ_Object* parent)
    : TQ_Container(id, parent) {
  ClassStartUp(ClassStatics(), TQ_Container::_attributes);
  TQ_ASSERT(_attributes);
  _x0[0] = _x0[1] = 0.1;
  _size[0] = _size[1] = 0.8;
  _numRasterLines = 10;
  ExecInitializationCommands(_initializationCommands);
}

TQ_Graph2dViewer::~TQ_Graph2dViewer() = default;

TQ_String TQ_Graph2dViewer::Get(const TQ_String& id) const {
  TQ_String answer;
  if (orx_sci_Get(_orx_sci_namespace, id, answer)) return answer;
  if (GetOwnId(*this, kViewerGetIds, id, answer)) return answer;
  return TQ_Container::Get(id);
}

int TQ_Graph2dViewer::Set(const TQ_String& id, const TQ_String& value) {
  if (orx_sci_Set(_orx_sci_namespace, id, value)) return 1;
  if (SetOwnId(*this, kViewerSetIds, id, value)) return 1;
  return TQ_Container::Set(id, value);
}

TQ_Object* TQ_Graph2dViewer::CreateComponent(const TQ_String& id, const TQ_String& type) {
  if (type == "Graph2d") return new TQ_Graph2d(id, this);
  return nullptr;
}

void TQ_Graph2dViewer::Import(const TQ_String& file) {
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) {
    TQ_MSG("ERROR: cannot open " << file);
    _execStatus = "cannot open file '" + file + "'";
    return;
  }
  std::string base = file.c_str();
  const size_t slash = base.rfind('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);

  const int first = _components.count;
  TQ_List<TQ_String> names, units;
  int columns = -1;  // fixed by the first number line
  std::string line;
  for (int number = 1; readLine(f, line); number++) {
    if (!isNumberLine(line)) {
      if (number > 2) continue;
      if (!line.empty() && line[0] == '#') line.erase(0, 1);
      TQ_List<TQ_String>& target = number == 1 ? names : units;
      target.count = 0;
      TQ_String(line.c_str()).Split('\t', target);
      continue;
    }
    TQ_List<TQ_String> fields;
    numberFields(line, fields);
    if (columns < 0) {
      columns = fields.count;
      if (columns <= 1) break;
      TQ_String xLabel;
      if (names.count > 0) {
        xLabel = names[0];
        if (units.count > 0) xLabel = xLabel + "[" + units[0] + "]";
      }
      for (int i = 1; i < columns; i++) {
        TQ_String label = i < names.count ? names[i] : TQ_String(i);
        if (i < units.count) label = label + "[" + units[i] + "]";
        TQ_Graph2d* curve = new TQ_Graph2d(TQ_String(base.c_str()) + "_" + label, nullptr);
        AddComponent(curve);
        curve->_sourceName = base.c_str();
        curve->_xLabel = xLabel;
        curve->_yLabel = label;
        float c[3];
        TQ_Colorbar::GetValueColor(static_cast<float>(i) / static_cast<float>(columns), c[0], c[1],
                                   c[2]);
        curve->Set("Color", colorText(c));
      }
    }
    // A row shorter than the first adds no point to the curves of its
    // missing columns; extra fields are ignored.
    if (fields.count < 1) continue;
    const double x = toDouble(fields[0]);
    for (int i = 1; i < columns && i < fields.count; i++) {
      TQ_Graph2d* curve = dynamic_cast<TQ_Graph2d*>(_components[first + i - 1]);
      if (curve) curve->_points.Append(TQ_Vec2(x, toDouble(fields[i])));
    }
  }
  std::fclose(f);
}

void TQ_Graph2dViewer::Update() {
  if (!_active) return;
  {
    TQ_VisObj2d projection("dummy", this);
    projection.Update();
  }
  const float ox = static_cast<float>(_x0[0]), oy = static_cast<float>(_x0[1]);
  const float sx = static_cast<float>(_size[0]), sy = static_cast<float>(_size[1]);
  aglDisable(GL_DEPTH_TEST);
  aglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  aglColor3f(1, 1, 1);
  quad(ox, oy, ox + sx, oy + sy);
  aglPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  aglColor3f(0, 0, 0);
  quad(ox, oy, ox + sx, oy + sy);

  const int n = _numRasterLines;
  aglBegin(GL_LINES);
  for (int i = 1; i < n; i++) {
    const double fy = _x0[1] + i * _size[1] / n, fx = _x0[0] + i * _size[0] / n;
    aglVertex2f(ox, static_cast<float>(fy));
    aglVertex2f(ox + sx, static_cast<float>(fy));
    aglVertex2f(static_cast<float>(fx), oy);
    aglVertex2f(static_cast<float>(fx), oy + sy);
  }
  aglEnd();

  double y = _x0[1] + _size[1];
  for (int i = 0; i < _components.count; i++) {
    TQ_Object* c = _components[i];
    if (!c->_active || c->_components.count == 0) continue;
    TQ_Text2d* label = dynamic_cast<TQ_Text2d*>(c->_components[0]);
    if (!label) continue;
    y -= 1.1 * TQ_Text2d::FontHeight(label->_font) / TQ_Object::_viewerHeight;
    label->_position[0] = ox;
    label->_position[1] = static_cast<float>(y);
  }
  SortComponentsByIds();
  TQ_Object::Update();
}

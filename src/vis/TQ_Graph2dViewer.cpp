// The graph viewer: class start-up, ids, the import of column files into
// curves, and the draw pass of the plot box with its raster and captions.
#include "TQ_Graph2dViewer.h"

#include <string>

#include "TQ_Colorbar.h"
#include "TQ_Graph2d.h"
#include "TQ_Text2d.h"
#include "TQ_TextReader.h"
#include "TQ_agl.h"

namespace {

using V = TQ_Graph2dViewer;
using R = TQ_IdRow<V>;

const R kRows[] = {
    R::Command<&V::Import>("Import"),
    R::Doubles<&V::_x0>("X0"),
    R::Doubles<&V::_size>("Size"),
    R::Int<&V::_numRasterLines>("NumRasterLines"),
};

const TQ_ComponentType kComponentTypes[] = {
    TQ_ComponentType::Of<TQ_Graph2d>("Graph2d"),
};

// Number lines hold only blanks, tabs, digits and the characters of numbers.
bool isNumberLine(const std::string& line) {
  // An empty line passes too, since it has no character outside the set.
  return line.find_first_not_of(" \t0123456789+-.DEde") == std::string::npos;
}

// Tabs become blanks and runs of blanks one blank; the line is then split at
// blanks (a leading blank gives an empty first field).
void numberFields(std::string line, TQ_List<TQ_String>& fields) {
  for (char& ch : line)
    if (ch == '\t') ch = ' ';
  std::string packed;
  // Drops a blank that follows a blank, so "1", two tabs and "2" give two fields rather than three
  // with an empty one between.
  for (char ch : line)
    if (!(ch == ' ' && !packed.empty() && packed.back() == ' ')) packed += ch;
  TQ_String(packed.c_str()).Split(' ', fields);
}

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_Graph2dViewer, kRows)

TQ_Graph2dViewer::TQ_Graph2dViewer(const TQ_String& id, TQ_Object* parent)
    : TQ_Container(id, parent) {
  TQ_CLASS_START_UP();
  _x0[0] = _x0[1] = 0.1;
  _size[0] = _size[1] = 0.8;
  _numRasterLines = 10;
  ExecInitializationCommands(_initializationCommands);
}

TQ_Graph2dViewer::~TQ_Graph2dViewer() = default;

std::span<const TQ_ComponentType> TQ_Graph2dViewer::ComponentTypes() const {
  return kComponentTypes;
}

// Reads the file in one pass. Up to two heading lines fill names and units, the first number line
// creates the curves, and that line and the later ones append points to them. A file that cannot
// be opened sets _execStatus and changes no curves.
void TQ_Graph2dViewer::Import(const TQ_String& file) {
  TQ_TextReader reader(file);
  if (!reader.IsOpen()) {
    _execStatus = TQ_CannotOpenText("cannot open file ", file, reader.OpenError());
    TQ_MSG("ERROR: " << _execStatus);
    return;
  }
  std::string base = file.c_str();
  // The directory goes first, because a dot in it would otherwise cut the name. The name then ends
  // at its first dot: "/data/run.a.txt" gives "run".
  const size_t slash = base.rfind('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  const size_t dot = base.find('.');
  if (dot != std::string::npos) base.resize(dot);

  // Curves from an earlier import stay in place; this import's column i is looked up at first + i
  // - 1, so nothing may be inserted or sorted among the components while reading.
  const int first = _components.count;
  TQ_List<TQ_String> names, units;
  int columns = -1;  // fixed by the first number line
  std::string line;
  while (reader.ReadLine(line)) {
    const int number = reader.LineNumber();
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
      // An x column alone has nothing to plot, so reading stops before a curve is made.
      if (columns <= 1) break;
      TQ_String xLabel;
      if (names.count > 0) {
        xLabel = names[0];
        if (units.count > 0) xLabel = xLabel + "[" + units[0] + "]";
      }
      for (int i = 1; i < columns; i++) {
        // With name "T" and unit "K" in file "run" the label is "T[K]" and the curve's id
        // "run_T[K]". A column without a name is labelled by its index, counted from 0 at the x
        // column.
        TQ_String label = i < names.count ? names[i] : TQ_String(i);
        if (i < units.count) label = label + "[" + units[i] + "]";
        TQ_Graph2d* curve = new TQ_Graph2d(TQ_String(base.c_str()) + "_" + label, nullptr);
        AddComponent(curve);
        curve->_sourceName = base.c_str();
        curve->_xLabel = xLabel;
        curve->_yLabel = label;
        float c[3];
        // Spreads the curves over the colour scale without touching its ends: three columns give
        // 1/3 and 2/3.
        TQ_Colorbar::GetValueColor(static_cast<float>(i) / static_cast<float>(columns), c[0], c[1],
                                   c[2]);
        curve->Set("Color", TQ_String(c, 3));
      }
    }
    // A row shorter than the first adds no point to the curves of its
    // missing columns; extra fields are ignored.
    if (fields.count < 1) continue;
    const double x = fields[0].ToDouble();
    for (int i = 1; i < columns && i < fields.count; i++) {
      TQ_Graph2d* curve = dynamic_cast<TQ_Graph2d*>(_components[first + i - 1]);
      if (curve) curve->_points.Append(TQ_Vec2(x, fields[i].ToDouble()));
    }
  }
}

void TQ_Graph2dViewer::Update() {
  if (!_active) return;
  {
    // A temporary overlay object used for its draw pass, which sets the projection and origin for
    // the box. The block ends its life before the components are walked below.
    TQ_VisObj2d projection("dummy", this);
    projection.Update();
  }
  const float ox = static_cast<float>(_x0[0]), oy = static_cast<float>(_x0[1]);
  const float sx = static_cast<float>(_size[0]), sy = static_cast<float>(_size[1]);
  // With the test off GL writes no depth either, so the box cannot hide the curves through the
  // depth buffer.
  aglDisable(GL_DEPTH_TEST);
  aglPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  aglColor3f(1, 1, 1);
  TQ_VisObj2d::DrawQuad(ox, oy, ox + sx, oy + sy);
  aglPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
  aglColor3f(0, 0, 0);
  TQ_VisObj2d::DrawQuad(ox, oy, ox + sx, oy + sy);

  const int n = _numRasterLines;
  aglBegin(GL_LINES);
  // The outline already covers the edges, so ten cells need nine lines per direction, from 0.18 to
  // 0.82 for the default box. A count of 1 or less draws none and never divides by zero.
  for (int i = 1; i < n; i++) {
    const double fy = _x0[1] + i * _size[1] / n, fx = _x0[0] + i * _size[0] / n;
    aglVertex2f(ox, static_cast<float>(fy));
    aglVertex2f(ox + sx, static_cast<float>(fy));
    aglVertex2f(static_cast<float>(fx), oy);
    aglVertex2f(static_cast<float>(fx), oy + sy);
  }
  aglEnd();

  // Captions stack downwards from the top edge, 1.1 font heights apart. For a 15 pixel font in a
  // 600 pixel high viewer the step is 0.0275, so the first sits at 0.8725 in the default box.
  // Inactive curves take up no row.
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
  // The curves come after the filled box, which would otherwise paint over them.
  TQ_Object::Update();
}

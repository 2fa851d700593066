// Graph curves: class start-up, ids, the draw pass of a curve in its
// viewer's plot box with its caption, and the curve's data block.
#include "TQ_Graph2d.h"

#include <cmath>
#include <string>

#include "TQ_Graph2dViewer.h"
#include "TQ_Stream.h"
#include "TQ_Text2d.h"
#include "TQ_agl.h"

namespace {

// Written ahead of the points by SaveData and compared exactly by LoadData, so changing it makes
// blocks saved earlier unloadable.
constexpr const char* kDataTag = "TQ_Graph2d:v0";

// Fifteen significant digits keep captions readable: 0.1 prints as 0.1, where seventeen digits
// would show its rounding error.
TQ_String g15(double d) { return TQ_String(d, "%.15g"); }

using G = TQ_Graph2d;
using R = TQ_IdRow<G>;

// XVis and YVis follow the auto flags: "r" while Update overwrites the bounds from the points, "w"
// while it takes them as set.
const R kRows[] = {
    R::Int<&G::_xAuto>("XAuto"),  R::Vis("XVis", [](const G& o) { return o._xAuto ? "r" : "w"; }),
    R::Double<&G::_xmin>("Xmin"), R::Double<&G::_xmax>("Xmax"),
    R::Int<&G::_yAuto>("YAuto"),  R::Vis("YVis", [](const G& o) { return o._yAuto ? "r" : "w"; }),
    R::Double<&G::_ymin>("Ymin"), R::Double<&G::_ymax>("Ymax"),
};

// Maps data values into the plot box along one axis. A range of zero width
// (or one that is not a number) would scale by infinity: its points go to
// the middle of the box instead.
struct Axis {
  double min, scale, origin, size;
  bool flat;
  Axis(double lo, double hi, double o, double s) : min(lo), origin(o), size(s) {
    // A range 0..10 on a box side from 0.1 with size 0.8 gives scale 0.08, so the value 5 lands at
    // 0.5. A reversed range gives a negative scale and flips the axis.
    scale = s / (hi - lo);
    flat = !std::isfinite(scale);
  }
  float at(double v) const {
    return static_cast<float>(flat ? origin + size / 2 : (v - min) * scale + origin);
  }
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_Graph2d, kRows)

TQ_Graph2d::TQ_Graph2d(const TQ_String& id, TQ_Object* parent)
    : TQ_VisObj2d(id, parent), _xAuto(1), _yAuto(1), _xmin(0), _ymin(0), _xmax(0), _ymax(0) {
  TQ_CLASS_START_UP();
  _autoColored = 0;
  _lineWidth = 2;
  // The caption label; Update fills it in, and the viewer finds it as the curve's first component
  // to place it.
  TQ_Text2d* label = new TQ_Text2d("label", nullptr);
  label->_autoColored = 0;
  AddComponent(label);
  ExecInitializationCommands(_initializationCommands);
}

TQ_Graph2d::~TQ_Graph2d() = default;

void TQ_Graph2d::Update() {
  // Returning here also leaves the stored range and the caption as they were.
  if (!_active || !_visibility || _points.count < 2) return;
  const TQ_Graph2dViewer* viewer = dynamic_cast<const TQ_Graph2dViewer*>(_parent);
  if (!viewer || !_parent->IsOfType("Graph2dViewer")) return;
  const double ox = viewer->_x0[0], oy = viewer->_x0[1];
  const double sx = viewer->_size[0], sy = viewer->_size[1];

  // Seeded from the first point. A later NaN fails the comparisons and is passed over; a NaN in
  // the first point stays, and Axis then puts the curve in the middle of that direction.
  double xmin = _points[0].x, xmax = xmin, ymin = _points[0].y, ymax = ymin;
  for (int i = 1; i < _points.count; i++) {
    xmin = std::min(xmin, _points[i].x);
    xmax = std::max(xmax, _points[i].x);
    ymin = std::min(ymin, _points[i].y);
    ymax = std::max(ymax, _points[i].y);
  }
  // The computed range is stored back, so switching auto off starts from the last range drawn.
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
  // The caption reads as the formula of the plotted height. With ymin = 2, ymax = 5 and x from 0
  // to 10 it is "(run:T-2)/3 x t [0, 10]". For ymin = -2 the doubled minus in "T--2" becomes
  // "T+2". An offset within 1e-10 of zero is left out.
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
    label->Set("Color", TQ_String(_color, 3));
  }

  // Sets the overlay projection and moves the origin to the curve's position, so it has to precede
  // the vertices.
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
  // A foreign tag ends the load before any point is read, and the curve keeps its points.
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

// Overlay connector lines: class start-up, ids and the draw pass of the line
// with its horizontal stubs.
#include "TQ_Connector2d.h"

#include "TQ_agl.h"

namespace {

using C = TQ_Connector2d;
using R = TQ_IdRow<C>;

const R kRows[] = {
    R::Doubles<&C::_pt1>("Pt1"), R::Doubles<&C::_pt2>("Pt2"), R::Int<&C::_dir1>("Dir1"),
    R::Int<&C::_dir2>("Dir2"),   R::Double<&C::_len>("Len"),
};

}  // namespace

TQ_DEFINE_CLASS_WITH_ROWS(TQ_Connector2d, kRows)

TQ_Connector2d::TQ_Connector2d(const TQ_String& id, TQ_Object* parent) : TQ_VisObj2d(id, parent) {
  TQ_CLASS_START_UP();
  _autoColored = 1;
  _dir1 = 0;
  _dir2 = 1;
  // The start point's height has no other natural value than its x.
  _pt1[0] = 0.4;
  _pt1[1] = 0.4;
  _pt2[0] = _pt2[1] = 0.6;
  _len = 0.01;
  // Runs after the defaults above, so that values set by these commands are not overwritten by
  // them.
  ExecInitializationCommands(_initializationCommands);
}

TQ_Connector2d::~TQ_Connector2d() = default;

void TQ_Connector2d::Update() {
  if (!_active || !_visibility) return;
  TQ_VisObj2d::Update();
  SetOverlayColor();

  const double x1 = _pt1[0], y1 = _pt1[1], x2 = _pt2[0], y2 = _pt2[1], L = _len;
  const double ym = (y1 + y2) / 2, xm = (x1 + x2) / 2;
  // Six points hold the longest route: the start, four corners and the end.
  double p[6][2];
  int n = 0;
  auto add = [&](double x, double y) {
    p[n][0] = x;
    p[n][1] = y;
    n++;
  };
  add(x1, y1);
  // Both ends open towards +x, so the vertical part stands L beyond the larger x: at 0.61 for x1 =
  // 0.4, x2 = 0.6, L = 0.01.
  if (_dir1 == 0 && _dir2 == 0) {
    const double m = x1 + L > x2 + L ? x1 + L : x2 + L;
    add(m, y1);
    add(m, y2);
  } else if (_dir1 == 0) {
    // Two stubs do not fit between the ends, as also when Pt2 lies left of Pt1. The line then
    // crosses at the middle height: x1 = 0.5, x2 = 0.3, L = 0.05 turns at x = 0.55 and 0.25.
    if (2 * L > x2 - x1) {
      add(x1 + L, y1);
      add(x1 + L, ym);
      add(x2 - L, ym);
      add(x2 - L, y2);
    } else {
      add(xm, y1);
      add(xm, y2);
    }
  } else if (_dir2 == 1) {
    const double m = x1 - L < x2 - L ? x1 - L : x2 - L;
    add(m, y1);
    add(m, y2);
  } else {
    // The same test mirrored, for a line leaving towards -x and reaching Pt2 from its right.
    if (2 * L > x1 - x2) {
      add(x1 - L, y1);
      add(x1 - L, ym);
      add(x2 + L, ym);
      add(x2 + L, y2);
    } else {
      add(xm, y1);
      add(xm, y2);
    }
  }
  add(x2, y2);

  // Lets the line cover what is already drawn; the test goes back on below, as TQ_VisObj2d::Update
  // left it.
  aglDisable(GL_DEPTH_TEST);
  aglBegin(GL_LINE_STRIP);
  for (int i = 0; i < n; i++) aglVertex2f(static_cast<float>(p[i][0]), static_cast<float>(p[i][1]));
  aglEnd();
  aglEnable(GL_DEPTH_TEST);
}

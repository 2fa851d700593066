// Grids laid over another mesh: a Cartesian or honeycomb grid over the plane
// extent of the mesh named by "BaseMesh", with its heights. The workspace's
// simulation mesh and the coarse display copy are made this way. The extent
// is taken in double from the base's vertices: at map coordinates a float
// box is off by a quarter metre or more, which would shift the whole grid.
#include <algorithm>
#include <cmath>

#include "SW_Mesh.h"
#include "TQ_Message.h"

namespace {

// The grid generator truncates (hi - lo) / d to whole cells. An extent that
// is a whole number of cells in exact arithmetic must not lose its last
// column to the rounding of that quotient: hi moves up by a few ulps.
double reachWholeCells(double lo, double hi, double d) {
  const double q = (hi - lo) / d;
  const double n = std::round(q);
  if (!(n > q) || n - q > 1e-9 * std::max(1.0, n)) return hi;
  for (int k = 0; k < 64 && (hi - lo) / d < n; k++) hi = std::nextafter(hi, HUGE_VAL);
  return hi;
}

}  // namespace

// The shared steps of both covers; honeyComb picks the generator.
static void cover(SW_Mesh& m, bool honeyComb) {
  const char* command = honeyComb ? "CoverWithHoneyCombGrid" : "CoverWithCartesianGrid";
  SW_Mesh* base = m.resolveBaseMesh(command);
  if (!base) return;
  if (base->_lcv.count == 0) {
    TQ_Object::_execStatus =
        m.IdAbs() + ": " + command + ": base mesh " + base->_id + " has no cells to cover";
    TQ_MSG("ERROR: " << TQ_Object::_execStatus);
    return;
  }
  TQ_Vec2 lo(base->_x.data[0].x, base->_x.data[0].y), hi = lo;
  for (int i = 1; i < base->_x.count; i++) {
    const TQ_Vec& p = base->_x.data[i];
    lo = TQ_Vec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
    hi = TQ_Vec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
  }
  // The generator refuses sizes it cannot build with a status; the
  // projection must not run on the old mesh then.
  const TQ_String before = TQ_Object::_execStatus;
  TQ_Object::_execStatus = "";
  m.Xll = lo;
  if (honeyComb) {
    m.Xor = hi;
    m.SetToHoneyCombGrid("");
  } else {
    m.Xor = TQ_Vec2(reachWholeCells(lo.x, hi.x, m.Dx), reachWholeCells(lo.y, hi.y, m.Dx));
    m.SetToCartesianGrid("");
  }
  if (TQ_Object::_execStatus.Length() > 0) return;
  TQ_Object::_execStatus = before;
  m.ProjectOnto(base);
}

void SW_Mesh::CoverWithCartesianGrid(const TQ_String&) { cover(*this, false); }

void SW_Mesh::CoverWithHoneyCombGrid(const TQ_String&) { cover(*this, true); }

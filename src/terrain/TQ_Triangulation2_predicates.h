// Exact plane orientation and in-circle signs for the Delaunay triangulation.
// A floating-point evaluation decides whenever its error bound allows (nearly
// always); otherwise the determinant is summed exactly as a floating-point
// expansion. Exact for every input whose products neither overflow nor
// underflow, which the triangulation ensures by refusing absurd boxes.
#pragma once

#include <cmath>

#include "TQ_Vec2.h"

namespace tq_pred {

// Relative error bounds of the plain evaluations below (unit roundoff 2^-53).
constexpr double kEps = 1.1102230246251565e-16;
constexpr double kOrientBound = (3.0 + 16.0 * kEps) * kEps;
constexpr double kInCircleBound = (10.0 + 96.0 * kEps) * kEps;

// Exact sign of the orientation determinant; called when the filter fails.
int orientExact(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c);
// Exact sign of the in-circle determinant; called when the filter fails.
int inCircleExact(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c, const TQ_Vec2& d);

}  // namespace tq_pred

// Sign of (b - a) x (c - a): 1 when c lies strictly left of the directed line
// a->b (a, b, c counter-clockwise), -1 right of it, 0 on it. When approx is
// given it receives the plain double value of the determinant, which callers
// may use to rank candidates but never to decide.
inline int orient2Sign(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c,
                       double* approx = nullptr) {
  double left = (a.x - c.x) * (b.y - c.y);
  double right = (a.y - c.y) * (b.x - c.x);
  double det = left - right;
  if (approx) *approx = det;
  // Differences keep their sign when rounded, so opposite signs decide alone.
  if (left > 0) {
    if (right <= 0) return det > 0 ? 1 : (det < 0 ? -1 : 0);
  } else if (left < 0) {
    if (right >= 0) return det > 0 ? 1 : (det < 0 ? -1 : 0);
  } else {
    return right > 0 ? -1 : (right < 0 ? 1 : 0);
  }
  double bound = tq_pred::kOrientBound * std::fabs(left + right);
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return tq_pred::orientExact(a, b, c);
}

// Sign of the in-circle determinant: 1 when d lies strictly inside the circle
// through the counter-clockwise a, b, c, -1 strictly outside, 0 on it (the
// signs swap for a clockwise triangle).
inline int inCircle2Sign(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c,
                         const TQ_Vec2& d) {
  double adx = a.x - d.x, ady = a.y - d.y;
  double bdx = b.x - d.x, bdy = b.y - d.y;
  double cdx = c.x - d.x, cdy = c.y - d.y;
  double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  double cdxady = cdx * ady, adxcdy = adx * cdy;
  double adxbdy = adx * bdy, bdxady = bdx * ady;
  double alift = adx * adx + ady * ady;
  double blift = bdx * bdx + bdy * bdy;
  double clift = cdx * cdx + cdy * cdy;
  double det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                     (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                     (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  double bound = tq_pred::kInCircleBound * permanent;
  if (det > bound) return 1;
  if (-det > bound) return -1;
  return tq_pred::inCircleExact(a, b, c, d);
}

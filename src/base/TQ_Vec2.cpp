// Plane geometry of TQ_Vec2 in double precision: circumcentre, in-circle test
// and segment and line intersections. Nothing here touches shared state, so
// the simulation's worker threads may call it freely.
#include "TQ_Vec2.h"

TQ_Vec2::TQ_Vec2(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c) {
  TQ_Vec2 u = b - a;
  TQ_Vec2 w = c - a;
  double den = u.Cross(w);
  double uu = u.SquaredLength();
  double ww = w.SquaredLength();
  x = a.x + (w.y * uu / 2 - u.y * ww / 2) / den;
  y = a.y + (u.x * ww / 2 - w.x * uu / 2) / den;
}

bool TQ_Vec2::InCircle(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c) const {
  TQ_Vec2 u = *this - a;
  TQ_Vec2 v = b - a;
  TQ_Vec2 w = c - a;
  // The order of the tests matters: outside the angle at a is always false,
  // even for a degenerate or clockwise triangle.
  double d = u.y * w.x - u.x * w.y;
  if (d >= 0) return false;
  double e = u.x * v.y - u.y * v.x;
  if (e >= 0) return false;
  double f = w.y * v.x - w.x * v.y;
  if (f <= 0) return true;
  return v.SquaredLength() * d + w.SquaredLength() * e + u.SquaredLength() * f < 0;
}

bool TQ_Vec2::LinesIntersect(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c,
                             const TQ_Vec2& d) {
  TQ_Vec2 ab = b - a;
  TQ_Vec2 dc = c - d;
  TQ_Vec2 ac = c - a;
  double den = ab.Cross(dc);
  if (den == 0) return false;
  // tn/den is the parameter along a->b, sn/den along c->d; compared without
  // dividing so that end points count exactly.
  double tn = ac.Cross(dc);
  double sn = ab.Cross(ac);
  if (den > 0) return tn >= 0 && tn <= den && sn >= 0 && sn <= den;
  return tn <= 0 && tn >= den && sn <= 0 && sn >= den;
}

double TQ_Vec2::LinesIntersectionFactor(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c,
                                        const TQ_Vec2& d) {
  return ((c.x - a.x) * (c.y - d.y) - (c.y - a.y) * (c.x - d.x)) /
         ((b.x - a.x) * (c.y - d.y) - (b.y - a.y) * (c.x - d.x));
}

TQ_Vec2 TQ_Vec2::LinesIntersectionPoint(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c,
                                        const TQ_Vec2& d) {
  double t = LinesIntersectionFactor(a, b, c, d);
  return TQ_Vec2((b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y);
}

double TQ_Vec2::RelativeIntersectionDistance(const TQ_Vec2& p0, const TQ_Vec2& p1,
                                             const TQ_Vec2& q, const TQ_Vec2& n) {
  return (q - p0).Dot(n) / (p1 - p0).Dot(n);
}

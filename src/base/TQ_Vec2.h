// TQ_Vec2: the plane point and vector record, with the plane geometry of the
// terrain mesh and the wall lines: circumcentres, the in-circle test of the
// Delaunay insertion and segment and line intersections.
#pragma once

#include <cmath>

class TQ_Vec2 {
 public:
  double x;
  double y;

  TQ_Vec2() : x(0), y(0) {}
  TQ_Vec2(double x_, double y_) : x(x_), y(y_) {}
  // The point a + t (b - a), each component formed as (b - a) * t + a.
  TQ_Vec2(const TQ_Vec2& a, const TQ_Vec2& b, double t)
      : x((b.x - a.x) * t + a.x), y((b.y - a.y) * t + a.y) {}
  // Centre of the circle through a, b and c; not finite for collinear points.
  TQ_Vec2(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c);

  TQ_Vec2& operator+=(const TQ_Vec2& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  TQ_Vec2& operator-=(const TQ_Vec2& v) {
    x -= v.x;
    y -= v.y;
    return *this;
  }
  TQ_Vec2& operator*=(double f) {
    x *= f;
    y *= f;
    return *this;
  }
  TQ_Vec2& operator/=(double f) {
    x /= f;
    y /= f;
    return *this;
  }

  double Dot(const TQ_Vec2& v) const { return x * v.x + y * v.y; }
  // x v.y - y v.x: positive when v turns counter-clockwise from this vector.
  double Cross(const TQ_Vec2& v) const { return x * v.y - y * v.x; }
  double SquaredLength() const { return x * x + y * y; }
  double Length() const { return std::sqrt(x * x + y * y); }

  // Whether this point lies strictly inside the circumcircle of the
  // counter-clockwise triangle a, b, c, tested only for points strictly
  // inside the angle at a (others give false); a triangle that is not
  // counter-clockwise gives true for every point inside that angle.
  bool InCircle(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c) const;

  // Whether the closed segments ab and cd meet; parallel or degenerate
  // segments never do, touching at an end point does.
  static bool LinesIntersect(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c,
                             const TQ_Vec2& d);
  // t with a + t (b - a) on the line cd; not finite for parallel lines.
  static double LinesIntersectionFactor(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c,
                                        const TQ_Vec2& d);
  // The point a + t (b - a) for that t.
  static TQ_Vec2 LinesIntersectionPoint(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c,
                                        const TQ_Vec2& d);
  // ((q - p0).n) / ((p1 - p0).n): where segment p0->p1 meets the line through
  // q with normal n. No zero test.
  static double RelativeIntersectionDistance(const TQ_Vec2& p0, const TQ_Vec2& p1,
                                             const TQ_Vec2& q, const TQ_Vec2& n);
};

inline TQ_Vec2 operator+(const TQ_Vec2& a, const TQ_Vec2& b) {
  return TQ_Vec2(a.x + b.x, a.y + b.y);
}
inline TQ_Vec2 operator-(const TQ_Vec2& a, const TQ_Vec2& b) {
  return TQ_Vec2(a.x - b.x, a.y - b.y);
}
inline TQ_Vec2 operator-(const TQ_Vec2& a) { return TQ_Vec2(-a.x, -a.y); }
inline TQ_Vec2 operator*(const TQ_Vec2& a, double f) { return TQ_Vec2(a.x * f, a.y * f); }
inline TQ_Vec2 operator*(double f, const TQ_Vec2& a) { return TQ_Vec2(a.x * f, a.y * f); }
inline TQ_Vec2 operator/(const TQ_Vec2& a, double f) { return TQ_Vec2(a.x / f, a.y / f); }
inline bool operator==(const TQ_Vec2& a, const TQ_Vec2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const TQ_Vec2& a, const TQ_Vec2& b) { return !(a == b); }

// TQ_Vec: the point and vector record of space used by every subsystem, with
// its small arithmetic, the orientation and in-sphere predicates of the volume
// meshing (exact on a snapped integer grid), segment-triangle crossings,
// circumcentres, local coordinates, bounding boxes and a prime helper for
// sizing hash tables.
#pragma once

#include <cmath>
#include <cstdint>
#include <iosfwd>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "TQ_List.h"

class TQ_Vec {
 public:
  double x;
  double y;
  double z;

  // Calls of either Above, of InSphere, and rewriting steps of the exact
  // refinement in PositiveInProd4. Callers may reset and read them; they are
  // not synchronised (the predicates serve single-threaded meshing).
  static int _nAboveTests;
  static int _nInsphereTests;
  static int _nInsphereTestRefinements;

  TQ_Vec() : x(0), y(0), z(0) {}
  TQ_Vec(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  // The point a + t (b - a), each component formed as (b - a) * t + a.
  TQ_Vec(const TQ_Vec& a, const TQ_Vec& b, double t)
      : x((b.x - a.x) * t + a.x), y((b.y - a.y) * t + a.y), z((b.z - a.z) * t + a.z) {}

  double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

  TQ_Vec& operator+=(const TQ_Vec& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  TQ_Vec& operator-=(const TQ_Vec& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  TQ_Vec& operator*=(double f) {
    x *= f;
    y *= f;
    z *= f;
    return *this;
  }
  TQ_Vec& operator/=(double f) {
    x /= f;
    y /= f;
    z /= f;
    return *this;
  }

  double Dot(const TQ_Vec& v) const { return x * v.x + y * v.y + z * v.z; }
  TQ_Vec Cross(const TQ_Vec& v) const {
    return TQ_Vec(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
  }
  double SquaredLength() const { return x * x + y * y + z * z; }
  // The root without the library's test for a negative argument: a sum of
  // squares is none, and a NaN gives NaN either way (same bits).
  double Length() const {
#if defined(__SSE2__)
    const __m128d s = _mm_set_sd(x * x + y * y + z * z);
    return _mm_cvtsd_f64(_mm_sqrt_sd(s, s));
#else
    return std::sqrt(x * x + y * y + z * z);
#endif
  }

  // Orientation: true when this point lies strictly on the side of the plane
  // a, b, c into which (b - a) x (c - a) points, i.e. det(a - p, b - p, c - p)
  // < 0 in double arithmetic. Points in the plane give false.
  bool Above(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c) const;
  // The same decision, exact, after snapping every coordinate v of the four
  // points to the 32-bit integer trunc(s * v + 0.5). Exact for every snapped
  // coordinate in the 32-bit range; values beyond it are clamped to it.
  bool Above(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c, double s) const;
  // Exact in-sphere test on the same grid: true exactly when the lifted
  // determinant sum k.q (see PositiveInProd4) is positive, which for
  // d.Above(a, b, c) means this point lies strictly inside the sphere through
  // a, b, c, d (on the sphere: false). The opposite orientation reverses it.
  bool InSphere(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c, const TQ_Vec& d,
                double s) const;
  // A point on the integer grid of the snapped predicates.
  struct GridPoint {
    int32_t x, y, z;
  };
  // This point on the grid of factor s: trunc(s * v + 0.5) per coordinate,
  // clamped to the 32-bit range (NaN gives 0).
  GridPoint Snapped(double s) const;
  // The snapped Above and InSphere on points snapped already: the same
  // answers, counted alike. Lets a caller that tests one point against many
  // stored ones snap each of them once.
  static bool AboveOnGrid(const GridPoint& p, const GridPoint& a, const GridPoint& b,
                          const GridPoint& c);
  static bool InSphereOnGrid(const GridPoint& p, const GridPoint& a, const GridPoint& b,
                             const GridPoint& c, const GridPoint& d);
  // Exact sign of p[0]q[0] + ... + p[3]q[3] > 0 for integer-valued entries.
  // Both arrays may be rewritten; their exact dot product stays the same.
  static bool PositiveInProd4(double p[4], double q[4]);

  // Coordinates (x, y, z) with this - o = x e1 + y e2 + z e3 (Cramer's rule,
  // no test for a singular frame).
  TQ_Vec LocCoordsIn(const TQ_Vec& o, const TQ_Vec& e1, const TQ_Vec& e2,
                     const TQ_Vec& e3) const;
  // Whether segment pq crosses triangle abc, resp. the planar quadrilateral
  // abcd; decided by strict plain orientation tests only.
  static bool Intersection(const TQ_Vec& p, const TQ_Vec& q, const TQ_Vec& a, const TQ_Vec& b,
                           const TQ_Vec& c);
  static bool Intersection(const TQ_Vec& p, const TQ_Vec& q, const TQ_Vec& a, const TQ_Vec& b,
                           const TQ_Vec& c, const TQ_Vec& d);
  // min <= this <= max on every axis.
  bool ContainedIn(const TQ_Vec& min, const TQ_Vec& max) const;

  // Circumcentre of a triangle in space; the centroid when the triangle is
  // exactly degenerate.
  static TQ_Vec Circumcenter(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c);
  // Centre of the sphere through four points; the centroid when they are
  // exactly coplanar.
  static TQ_Vec Circumcenter(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c, const TQ_Vec& d);

  // ((q - p0).n) / ((p1 - p0).n): where segment p0->p1 meets the plane
  // through q with normal n. No zero test.
  static double RelativeIntersectionDistance(const TQ_Vec& p0, const TQ_Vec& p1, const TQ_Vec& q,
                                             const TQ_Vec& n);
  // The same, clamped to [0, 1]; 0.5 when the segment is parallel to the
  // plane (|(p1 - p0).n| < 1e-50).
  static double RelativeIntersectionDistanceLimited(const TQ_Vec& p0, const TQ_Vec& p1,
                                                    const TQ_Vec& q, const TQ_Vec& n);

  // Component-wise minimum and maximum of the points; the list must not be
  // empty.
  static void GetBoundingBox(const TQ_List<TQ_Vec>& points, TQ_Vec& min, TQ_Vec& max);
  // Smallest prime >= n, at least 2.
  static int NextPrimeNumber(int n);
};

inline TQ_Vec operator+(const TQ_Vec& a, const TQ_Vec& b) {
  return TQ_Vec(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline TQ_Vec operator-(const TQ_Vec& a, const TQ_Vec& b) {
  return TQ_Vec(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline TQ_Vec operator-(const TQ_Vec& a) { return TQ_Vec(-a.x, -a.y, -a.z); }
inline TQ_Vec operator*(const TQ_Vec& a, double f) { return TQ_Vec(a.x * f, a.y * f, a.z * f); }
inline TQ_Vec operator*(double f, const TQ_Vec& a) { return TQ_Vec(a.x * f, a.y * f, a.z * f); }
inline TQ_Vec operator/(const TQ_Vec& a, double f) { return TQ_Vec(a.x / f, a.y / f, a.z / f); }
inline bool operator==(const TQ_Vec& a, const TQ_Vec& b) {
  return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool operator!=(const TQ_Vec& a, const TQ_Vec& b) { return !(a == b); }

// Writes x, " ", y, " ", z in the stream's current number format, no line end.
std::ostream& operator<<(std::ostream& os, const TQ_Vec& v);

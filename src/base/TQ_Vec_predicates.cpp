// Orientation and in-sphere predicates of TQ_Vec. The snapped forms decide on
// integer grid coordinates and are exact, so that every decision of the
// volume meshing agrees with every other one made on the same grid.
//
// Floating filter. Snapped coordinates are integers below 2^31 in magnitude,
// so their differences (below 2^33) are exact in double, and so is every
// nonzero product of them at least 1: no underflow, no overflow. Each
// predicate first evaluates its determinant D in double together with the
// permanent P, the same expression with every monomial taken by its absolute
// value. Every rounding multiplies the monomials it touches by (1 + d) with
// |d| <= u = 2^-53, and a monomial of D passes n roundings at most (5 for the
// orientation, 12 for the in-sphere sum), so |fl(D) - D| <= ((1 + u)^n - 1) P
// < 1.0001 n u P; fl(P) rounds only sums of nonnegative terms, P <= fl(P) /
// (1 - u)^n. The thresholds 2^-50 fl(P) (= 8u fl(P)) and 2^-49 fl(P) (= 16u
// fl(P)) therefore exceed the error, and products by a power of two are exact:
// a value beyond its threshold has the sign of D. A fused multiply-add only
// removes roundings. Only values within the threshold, zero included, take
// the exact integer path below, so every answer is the exact one.
//
// Exactness by range. Snapped coordinates are 32-bit integers, so their
// differences take 33 bits, an orientation determinant at most 102 bits
// (computed in 128-bit integers), an in-sphere cofactor 103 bits and a squared
// length 68 bits (both also exact in 128 bits). When every cofactor and
// squared length fits in 53 bits (grid extents up to about 10^5), the sign of
// their dot product is decided by PositiveInProd4: a floating filter, then the
// integer rewriting of the two 4-vectors, each step checked to stay exact in
// double. Anything wider, and any rewriting step that would leave the exact
// range, is decided by summing the products as floating-point expansions
// (error-free transformations), exact for every finite input of this file.
#include <cmath>
#include <cstdint>
#include <utility>

#include "TQ_Expansion.h"
#include "TQ_Vec.h"

int TQ_Vec::_nAboveTests = 0;
int TQ_Vec::_nInsphereTests = 0;
int TQ_Vec::_nInsphereTestRefinements = 0;

namespace {

using int128 = __int128;

constexpr double kTwoPow53 = 9007199254740992.0;
constexpr double kTwoPowMinus52 = 2.220446049250313e-16;
// A rewriting that has not decided after this many steps is finished exactly.
constexpr int kMaxRefinementSteps = 10000;

// A difference of two grid points: 33 bits.
struct Delta {
  int64_t x, y, z;
};

// trunc(s * v + 0.5) as a 32-bit integer; out-of-range values are clamped to
// the 32-bit range (and NaN taken as 0) instead of converting out of range.
int32_t snap(double v, double s) {
  double w = s * v + 0.5;
  if (std::isnan(w)) return 0;
  if (w >= 2147483648.0) return INT32_MAX;
  if (w <= -2147483649.0) return INT32_MIN;
  return static_cast<int32_t>(w);
}

Delta minus(const TQ_Vec::GridPoint& a, const TQ_Vec::GridPoint& b) {
  return {int64_t(a.x) - b.x, int64_t(a.y) - b.y, int64_t(a.z) - b.z};
}

// (u x v) . w, the orientation determinant of the Above tests.
int128 det3(const Delta& u, const Delta& v, const Delta& w) {
  return (int128(u.y) * v.z - int128(u.z) * v.y) * w.x +
         (int128(u.z) * v.x - int128(u.x) * v.z) * w.y +
         (int128(u.x) * v.y - int128(u.y) * v.x) * w.z;
}

int128 squaredLength(const Delta& u) {
  return int128(u.x) * u.x + int128(u.y) * u.y + int128(u.z) * u.z;
}

// Exact sign (-1, 0, 1) of a[0]b[0] + ... + a[n-1]b[n-1]: each product is
// split error-free with a fused multiply-add and the halves are summed as an
// expansion, whose most significant component carries the sign. n <= 16;
// valid while no product overflows or underflows (integers never underflow).
int exactDotSign(const double* a, const double* b, int n) {
  double h[32];
  int len = 0;
  for (int i = 0; i < n; i++) {
    double prod = a[i] * b[i];
    double err = std::fma(a[i], b[i], -prod);
    if (err != 0) len = TQ_GrowExpansion(h, len, err);
    if (prod != 0) len = TQ_GrowExpansion(h, len, prod);
  }
  if (len == 0) return 0;
  double top = h[len - 1];
  return top > 0 ? 1 : (top < 0 ? -1 : 0);
}

bool isExactInteger(double v) { return std::fabs(v) < kTwoPow53 && v == std::trunc(v); }

bool fitsDouble(int128 v) { return v > -int128(kTwoPow53) && v < int128(kTwoPow53); }

// v == hi + lo exactly: hi is v rounded to double, the remainder (below 2^51
// for |v| < 2^104) is exact in double as well.
void splitWide(int128 v, double& hi, double& lo) {
  hi = static_cast<double>(v);
  lo = static_cast<double>(v - static_cast<int128>(hi));
}

// Thresholds of the floating filter, as multiples of the permanent.
constexpr double kOrientFilter = 0x1p-50;
constexpr double kInSphereFilter = 0x1p-49;

struct Diff {
  double x, y, z;
};

Diff toDouble(const Delta& g) {
  return {static_cast<double>(g.x), static_cast<double>(g.y), static_cast<double>(g.z)};
}

// Sign of det3(u, v, w) when the floating filter decides it, otherwise 0.
int filteredDet3Sign(const Delta& gu, const Delta& gv, const Delta& gw) {
  const Diff u = toDouble(gu), v = toDouble(gv), w = toDouble(gw);
  const double m1 = u.y * v.z, m2 = u.z * v.y;
  const double m3 = u.z * v.x, m4 = u.x * v.z;
  const double m5 = u.x * v.y, m6 = u.y * v.x;
  const double det = (m1 - m2) * w.x + (m3 - m4) * w.y + (m5 - m6) * w.z;
  const double perm = (std::fabs(m1) + std::fabs(m2)) * std::fabs(w.x) +
                      (std::fabs(m3) + std::fabs(m4)) * std::fabs(w.y) +
                      (std::fabs(m5) + std::fabs(m6)) * std::fabs(w.z);
  const double bound = perm * kOrientFilter;
  return det > bound ? 1 : (det < -bound ? -1 : 0);
}

// The in-sphere sum k.q of TQ_Vec::InSphere for differences a..d from the
// tested point: 1 or -1 when the floating filter decides its sign, else 0.
// The cofactors are expanded along z over the six xy minors.
int filteredInSphereSign(const Delta& ga, const Delta& gb, const Delta& gc, const Delta& gd) {
  const Diff a = toDouble(ga), b = toDouble(gb), c = toDouble(gc), d = toDouble(gd);
  const double axby = a.x * b.y, aybx = a.y * b.x, axcy = a.x * c.y, aycx = a.y * c.x;
  const double axdy = a.x * d.y, aydx = a.y * d.x, bxcy = b.x * c.y, bycx = b.y * c.x;
  const double bxdy = b.x * d.y, bydx = b.y * d.x, cxdy = c.x * d.y, cydx = c.y * d.x;
  const double ab = axby - aybx, ac = axcy - aycx, ad = axdy - aydx;
  const double bc = bxcy - bycx, bd = bxdy - bydx, cd = cxdy - cydx;
  // det3(u, v, w) = u.z M(v, w) - v.z M(u, w) + w.z M(u, v).
  const double k0 = b.z * cd - c.z * bd + d.z * bc;  // det3(b, c, d)
  const double k1 = a.z * cd - c.z * ad + d.z * ac;  // det3(a, c, d)
  const double k2 = a.z * bd - b.z * ad + d.z * ab;  // det3(a, b, d)
  const double k3 = a.z * bc - b.z * ac + c.z * ab;  // det3(a, b, c)
  const double qa = a.x * a.x + a.y * a.y + a.z * a.z;
  const double qb = b.x * b.x + b.y * b.y + b.z * b.z;
  const double qc = c.x * c.x + c.y * c.y + c.z * c.z;
  const double qd = d.x * d.x + d.y * d.y + d.z * d.z;
  const double sum = (k0 * qa - k1 * qb) + (k2 * qc - k3 * qd);

  const double pab = std::fabs(axby) + std::fabs(aybx), pac = std::fabs(axcy) + std::fabs(aycx);
  const double pad = std::fabs(axdy) + std::fabs(aydx), pbc = std::fabs(bxcy) + std::fabs(bycx);
  const double pbd = std::fabs(bxdy) + std::fabs(bydx), pcd = std::fabs(cxdy) + std::fabs(cydx);
  const double az = std::fabs(a.z), bz = std::fabs(b.z), cz = std::fabs(c.z), dz = std::fabs(d.z);
  const double pk0 = bz * pcd + cz * pbd + dz * pbc;
  const double pk1 = az * pcd + cz * pad + dz * pac;
  const double pk2 = az * pbd + bz * pad + dz * pab;
  const double pk3 = az * pbc + bz * pac + cz * pab;
  const double perm = (pk0 * qa + pk1 * qb) + (pk2 * qc + pk3 * qd);
  const double bound = perm * kInSphereFilter;
  return sum > bound ? 1 : (sum < -bound ? -1 : 0);
}

}  // namespace

bool TQ_Vec::Above(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c) const {
  _nAboveTests++;
  TQ_Vec u = a - *this;
  TQ_Vec v = b - *this;
  TQ_Vec w = c - *this;
  double det = (u.y * v.z - u.z * v.y) * w.x + (u.z * v.x - u.x * v.z) * w.y +
               (u.x * v.y - u.y * v.x) * w.z;
  return det < 0;
}

TQ_Vec::GridPoint TQ_Vec::Snapped(double s) const { return {snap(x, s), snap(y, s), snap(z, s)}; }

bool TQ_Vec::Above(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c, double s) const {
  return AboveOnGrid(Snapped(s), a.Snapped(s), b.Snapped(s), c.Snapped(s));
}

bool TQ_Vec::AboveOnGrid(const GridPoint& p, const GridPoint& a, const GridPoint& b,
                         const GridPoint& c) {
  _nAboveTests++;
  const Delta u = minus(a, p), v = minus(b, p), w = minus(c, p);
  const int sign = filteredDet3Sign(u, v, w);
  if (sign != 0) return sign < 0;
  return det3(u, v, w) < 0;
}

bool TQ_Vec::InSphere(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c, const TQ_Vec& d,
                      double s) const {
  return InSphereOnGrid(Snapped(s), a.Snapped(s), b.Snapped(s), c.Snapped(s), d.Snapped(s));
}

bool TQ_Vec::InSphereOnGrid(const GridPoint& p, const GridPoint& a, const GridPoint& b,
                            const GridPoint& c, const GridPoint& d) {
  _nInsphereTests++;
  const Delta ga = minus(a, p), gb = minus(b, p), gc = minus(c, p), gd = minus(d, p);
  const int sign = filteredInSphereSign(ga, gb, gc, gd);
  if (sign != 0) return sign > 0;
  int128 k[4] = {det3(gb, gc, gd), -det3(ga, gc, gd), det3(ga, gb, gd), -det3(ga, gb, gc)};
  int128 q[4] = {squaredLength(ga), squaredLength(gb), squaredLength(gc), squaredLength(gd)};

  bool narrow = true;
  for (int i = 0; i < 4; i++) narrow = narrow && fitsDouble(k[i]) && fitsDouble(q[i]);
  if (narrow) {
    double kd[4], qd[4];
    for (int i = 0; i < 4; i++) {
      kd[i] = static_cast<double>(k[i]);
      qd[i] = static_cast<double>(q[i]);
    }
    return PositiveInProd4(kd, qd);
  }
  // Wide grid: (kh + kl)(qh + ql) summed term by term.
  double left[16], right[16];
  for (int i = 0; i < 4; i++) {
    double kh, kl, qh, ql;
    splitWide(k[i], kh, kl);
    splitWide(q[i], qh, ql);
    double xs[4] = {kh, kh, kl, kl};
    double ys[4] = {qh, ql, qh, ql};
    for (int m = 0; m < 4; m++) {
      left[4 * i + m] = xs[m];
      right[4 * i + m] = ys[m];
    }
  }
  return exactDotSign(left, right, 16) > 0;
}

bool TQ_Vec::PositiveInProd4(double p[4], double q[4]) {
  for (int step = 0;; step++) {
    double t[4];
    for (int i = 0; i < 4; i++) t[i] = p[i] * q[i];
    double sum = t[0] + t[1] + t[2] + t[3];
    double mag = std::fabs(t[0]) + std::fabs(t[1]) + std::fabs(t[2]) + std::fabs(t[3]);
    double e = mag * kTwoPowMinus52;
    // Below 0.5 every product and partial sum is an integer under 2^53, so the
    // sum is exact. Otherwise e bounds the rounding error of the four products
    // and three sums only up to a few units in its last place; the factor
    // 1 + 2^-48 covers those, so a sum beyond it has the exact value's sign.
    if (e < 0.5) return std::fabs(sum) < 0.5 ? false : sum > 0;
    if (std::fabs(sum) > e * (1 + 0x1p-48)) return sum > 0;

    bool exact = step < kMaxRefinementSteps;
    for (int i = 0; i < 4 && exact; i++) exact = isExactInteger(p[i]) && isExactInteger(q[i]);
    int hi = 0, lo = 0;
    for (int m = 1; m < 4; m++) {
      if (t[m] > t[hi]) hi = m;
      if (t[m] < t[lo]) lo = m;
    }
    if (!exact || hi == lo) return exactDotSign(p, q, 4) > 0;

    _nInsphereTestRefinements++;
    // Rewrite p[hi]q[hi] + p[lo]q[lo] as (p[hi] + p[lo])q[hi] + p[lo](q[lo] - q[hi]),
    // shrinking the two largest terms of opposite sign against each other.
    if (q[hi] > p[hi]) std::swap(p[hi], q[hi]);
    if (q[lo] > -p[lo]) {
      double old = p[lo];
      p[lo] = -q[lo];
      q[lo] = -old;
    }
    double newP = p[hi] + p[lo];
    double newQ = q[lo] - q[hi];
    // A sum of integers is exact when its rounded magnitude stays below 2^53.
    if (std::fabs(newP) >= kTwoPow53 || std::fabs(newQ) >= kTwoPow53)
      return exactDotSign(p, q, 4) > 0;
    p[hi] = newP;
    q[lo] = newQ;
    if (q[lo] < 0) {
      p[lo] = -p[lo];
      q[lo] = -q[lo];
    }
  }
}

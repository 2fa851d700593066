// Tests of the orientation and in-sphere predicates of TQ_Vec against a slow
// exact oracle: determinants of the snapped integer points in arbitrary
// precision integers. Near-degenerate inputs (coplanar and cospherical grid
// points, nudged by one grid step) are where a floating-point shortcut fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "TQ_Vec.h"

namespace {

// Signed integer of any size: magnitude in base 2^32, least significant limb
// first, no leading zero limbs.
class BigInt {
 public:
  BigInt(int64_t v = 0) : neg_(v < 0) {  // NOLINT: the oracle mixes with int64 freely
    uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    while (m) {
      mag_.push_back(static_cast<uint32_t>(m));
      m >>= 32;
    }
    if (mag_.empty()) neg_ = false;
  }

  int Sign() const { return mag_.empty() ? 0 : (neg_ ? -1 : 1); }

  friend BigInt operator-(const BigInt& a) {
    BigInt r = a;
    if (!r.mag_.empty()) r.neg_ = !r.neg_;
    return r;
  }
  friend BigInt operator+(const BigInt& a, const BigInt& b) {
    if (a.neg_ == b.neg_) return make(a.neg_, addMag(a.mag_, b.mag_));
    if (cmpMag(a.mag_, b.mag_) >= 0) return make(a.neg_, subMag(a.mag_, b.mag_));
    return make(b.neg_, subMag(b.mag_, a.mag_));
  }
  friend BigInt operator-(const BigInt& a, const BigInt& b) { return a + (-b); }
  friend BigInt operator*(const BigInt& a, const BigInt& b) {
    std::vector<uint32_t> r(a.mag_.size() + b.mag_.size(), 0);
    for (size_t i = 0; i < a.mag_.size(); i++) {
      uint64_t carry = 0;
      for (size_t j = 0; j < b.mag_.size(); j++) {
        uint64_t cur = static_cast<uint64_t>(a.mag_[i]) * b.mag_[j] + r[i + j] + carry;
        r[i + j] = static_cast<uint32_t>(cur);
        carry = cur >> 32;
      }
      r[i + b.mag_.size()] += static_cast<uint32_t>(carry);
    }
    return make(a.neg_ != b.neg_, r);
  }

 private:
  bool neg_;
  std::vector<uint32_t> mag_;

  static BigInt make(bool neg, std::vector<uint32_t> mag) {
    while (!mag.empty() && mag.back() == 0) mag.pop_back();
    BigInt r;
    r.mag_ = std::move(mag);
    r.neg_ = neg && !r.mag_.empty();
    return r;
  }
  static int cmpMag(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = a.size(); i-- > 0;)
      if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
  }
  static std::vector<uint32_t> addMag(const std::vector<uint32_t>& a,
                                      const std::vector<uint32_t>& b) {
    std::vector<uint32_t> r;
    uint64_t carry = 0;
    for (size_t i = 0; i < std::max(a.size(), b.size()) || carry; i++) {
      uint64_t cur = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
      r.push_back(static_cast<uint32_t>(cur));
      carry = cur >> 32;
    }
    return r;
  }
  // |a| >= |b|.
  static std::vector<uint32_t> subMag(const std::vector<uint32_t>& a,
                                      const std::vector<uint32_t>& b) {
    std::vector<uint32_t> r(a.size());
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); i++) {
      int64_t cur = static_cast<int64_t>(a[i]) - borrow - (i < b.size() ? b[i] : 0);
      borrow = cur < 0;
      r[i] = static_cast<uint32_t>(cur + (borrow ? (int64_t(1) << 32) : 0));
    }
    return r;
  }
};

using Grid = std::array<int64_t, 3>;

// A coordinate that the predicates snap (scale 1) to the grid value g:
// trunc(v + 0.5) == g. Lets the oracle work on the grid points directly.
double onGrid(int64_t g) { return static_cast<double>(g >= 0 ? g : g - 1); }
TQ_Vec onGrid(const Grid& g) { return TQ_Vec(onGrid(g[0]), onGrid(g[1]), onGrid(g[2])); }

Grid sub(const Grid& a, const Grid& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Grid add(const Grid& a, const Grid& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Grid scale(const Grid& a, int64_t f) { return {a[0] * f, a[1] * f, a[2] * f}; }

BigInt det3(const BigInt m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Sign of det(a - p, b - p, c - p): the point is above when it is negative.
int orientationOracle(const Grid& p, const Grid& a, const Grid& b, const Grid& c) {
  Grid r[3] = {sub(a, p), sub(b, p), sub(c, p)};
  BigInt m[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i][j] = r[i][j];
  return det3(m).Sign();
}

// Sign of the 4 x 4 determinant with rows (x, y, z, |x|^2) of a - p ... d - p,
// expanded over all 24 permutations (independent of any cofactor scheme).
int liftedOracle(const Grid& p, const Grid& a, const Grid& b, const Grid& c, const Grid& d) {
  Grid r[4] = {sub(a, p), sub(b, p), sub(c, p), sub(d, p)};
  BigInt m[4][4];
  for (int i = 0; i < 4; i++) {
    BigInt len2 = 0;
    for (int j = 0; j < 3; j++) {
      m[i][j] = r[i][j];
      len2 = len2 + BigInt(r[i][j]) * BigInt(r[i][j]);
    }
    m[i][3] = len2;
  }
  int perm[4] = {0, 1, 2, 3};
  BigInt sum = 0;
  do {
    int inversions = 0;
    for (int i = 0; i < 4; i++)
      for (int j = i + 1; j < 4; j++) inversions += perm[i] > perm[j];
    BigInt term = m[0][perm[0]] * m[1][perm[1]] * m[2][perm[2]] * m[3][perm[3]];
    sum = inversions % 2 ? sum - term : sum + term;
  } while (std::next_permutation(perm, perm + 4));
  return sum.Sign();
}

// InSphere answers whether minus the lifted determinant is positive.
bool inSphereOracle(const Grid& p, const Grid& a, const Grid& b, const Grid& c, const Grid& d) {
  return liftedOracle(p, a, b, c, d) < 0;
}

// Integer points on the sphere of radius 49 about the origin (49^2 has many
// representations as a sum of three squares).
std::vector<Grid> spherePoints() {
  std::vector<Grid> pts;
  for (int64_t x = -49; x <= 49; x++)
    for (int64_t y = -49; y <= 49; y++)
      for (int64_t z = -49; z <= 49; z++)
        if (x * x + y * y + z * z == 49 * 49) pts.push_back({x, y, z});
  return pts;
}

class TQ_VecPredicates : public ::testing::Test {
 protected:
  void SetUp() override {
    TQ_Vec::_nAboveTests = 0;
    TQ_Vec::_nInsphereTests = 0;
    TQ_Vec::_nInsphereTestRefinements = 0;
  }
  std::mt19937_64 rng{12345};
  int64_t uniform(int64_t lo, int64_t hi) {
    return std::uniform_int_distribution<int64_t>(lo, hi)(rng);
  }
  Grid randomGrid(int64_t lo, int64_t hi) { return {uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)}; }
};

TEST_F(TQ_VecPredicates, PlainAboveFollowsTheTriangleNormal) {
  TQ_Vec a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);  // counter-clockwise seen from +z
  struct Case { TQ_Vec p; bool above; } cases[] = {
      {{0.2, 0.2, 1}, true},   {{5, -7, 1e-9}, true},   {{0.2, 0.2, -1}, false},
      {{0.2, 0.2, 0}, false},  {{9, 9, 0}, false},      {{0, 0, 0}, false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.p.Above(a, b, c), k.above) << k.p;
    EXPECT_EQ(k.p.Above(a, c, b), k.p.z < 0) << k.p;  // swapped: the other side
  }
}

TEST_F(TQ_VecPredicates, SnappingTruncatesTowardZeroAfterAddingHalf) {
  // Plane z = -2 on the grid (scale 1: -3 + 0.5 truncates to -2); the test
  // point's snapped z decides the side.
  TQ_Vec a(0, 0, -3), b(5, 0, -3), c(0, 5, -3);
  struct Case { double z; bool above; } cases[] = {
      {-2.7, false},  // -2.2 -> -2: in the plane
      {-2.4, true},   // -1.9 -> -1
      {-3.4, false},  // -2.9 -> -2
      {-3.6, false},  // -3.1 -> -3: below
  };
  for (const auto& k : cases) EXPECT_EQ(TQ_Vec(1, 1, k.z).Above(a, b, c, 1.0), k.above) << k.z;
  // 2.5 snaps to 3, not 2: against the plane z = 2 it is above.
  EXPECT_TRUE(TQ_Vec(1, 1, 2.5).Above(TQ_Vec(0, 0, 2), TQ_Vec(5, 0, 2), TQ_Vec(0, 5, 2), 1.0));
  EXPECT_FALSE(TQ_Vec(1, 1, 2.4).Above(TQ_Vec(0, 0, 2), TQ_Vec(5, 0, 2), TQ_Vec(0, 5, 2), 1.0));
}

TEST_F(TQ_VecPredicates, SnappedAboveSeesThePointInThePlaneThatPlainAboveDoesNot) {
  TQ_Vec a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), p(0.2, 0.2, 0.4);
  EXPECT_TRUE(p.Above(a, b, c));
  EXPECT_FALSE(p.Above(a, b, c, 1.0));
  EXPECT_TRUE(p.Above(a, b, c, 10.0));  // on a finer grid it is off the plane again
  EXPECT_EQ(TQ_Vec::_nAboveTests, 3);
}

TEST_F(TQ_VecPredicates, SnappedAboveIsExactNearCoplanarOverTheWholeGrid) {
  // Points of a plane through a far-away origin, the test point nudged off it
  // by one step or not at all; the determinant reaches ~2^100.
  int disagreementsOfPlainTest = 0;
  for (int64_t extent : {int64_t(1000), int64_t(1) << 20, int64_t(1) << 29}) {
    for (int trial = 0; trial < 300; trial++) {
      Grid origin = randomGrid(-extent, extent);
      Grid e1 = randomGrid(-50, 50), e2 = randomGrid(-50, 50);
      auto inPlane = [&](int64_t i, int64_t j) { return add(origin, add(scale(e1, i), scale(e2, j))); };
      int64_t r = extent / 200 + 1;
      Grid a = inPlane(uniform(-r, r), uniform(-r, r));
      Grid b = inPlane(uniform(-r, r), uniform(-r, r));
      Grid c = inPlane(uniform(-r, r), uniform(-r, r));
      Grid p = add(inPlane(uniform(-r, r), uniform(-r, r)), randomGrid(-1, 1));
      int sign = orientationOracle(p, a, b, c);
      bool got = onGrid(p).Above(onGrid(a), onGrid(b), onGrid(c), 1.0);
      ASSERT_EQ(got, sign < 0) << "extent " << extent << " trial " << trial;
      // Every coordinate permutation of the same question agrees.
      ASSERT_EQ(onGrid(p).Above(onGrid(b), onGrid(c), onGrid(a), 1.0), got);
      ASSERT_EQ(onGrid(p).Above(onGrid(b), onGrid(a), onGrid(c), 1.0), sign > 0);
      if (TQ_Vec(p[0], p[1], p[2]).Above(TQ_Vec(a[0], a[1], a[2]), TQ_Vec(b[0], b[1], b[2]),
                                        TQ_Vec(c[0], c[1], c[2])) != (sign < 0))
        disagreementsOfPlainTest++;
    }
  }
  // Evidence that the inputs are hard: the plain double test gets some wrong.
  EXPECT_GT(disagreementsOfPlainTest, 0);
}

TEST_F(TQ_VecPredicates, SnappedAboveAtTheEdgesOfThe32BitRange) {
  const int64_t lo = INT32_MIN, hi = INT32_MAX;
  Grid a = {lo, lo, lo}, b = {hi, lo, lo}, c = {lo, hi, lo};
  for (int64_t z : {lo, lo + 1, hi}) {
    Grid p = {hi, hi, z};
    EXPECT_EQ(onGrid(p).Above(onGrid(a), onGrid(b), onGrid(c), 1.0),
              orientationOracle(p, a, b, c) < 0)
        << z;
  }
  // Beyond the range the coordinates are clamped: the point 1e12 above the
  // top plane stays in it.
  TQ_Vec top1(0, 0, hi), top2(1, 0, hi), top3(0, 1, hi);
  EXPECT_FALSE(TQ_Vec(0, 0, 1e12).Above(top1, top2, top3, 1.0));
  EXPECT_FALSE(TQ_Vec(0, 0, 1e12).Above(top1, top3, top2, 1.0));
}

TEST_F(TQ_VecPredicates, InSphereExamplesAndOrientation) {
  TQ_Vec a(1, 0, 0), b(0, 1, 0), c(-1, 0, 0), d(0, 0, 1);
  ASSERT_TRUE(d.Above(a, b, c, 1000));
  struct Case { TQ_Vec p; bool inside; } cases[] = {
      {{0, 0, 0}, true}, {{0, 0, 0.5}, true}, {{0, 0, 2}, false}, {{0, 0, -1}, false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.p.InSphere(a, b, c, d, 1000), k.inside) << k.p;
    bool onSphere = k.p.z == -1;
    EXPECT_EQ(k.p.InSphere(a, c, b, d, 1000), !k.inside && !onSphere) << k.p;
  }
  EXPECT_EQ(TQ_Vec::_nInsphereTests, 8);
}

TEST_F(TQ_VecPredicates, InSphereMeansStrictlyInsideForPositiveTetrahedra) {
  int checked = 0;
  for (int trial = 0; trial < 400; trial++) {
    Grid g[5];
    for (auto& x : g) x = randomGrid(-40, 40);
    if (orientationOracle(g[3], g[0], g[1], g[2]) >= 0) std::swap(g[1], g[2]);
    if (orientationOracle(g[3], g[0], g[1], g[2]) >= 0) continue;  // flat
    TQ_Vec v[5];
    for (int i = 0; i < 5; i++) v[i] = onGrid(g[i]);
    TQ_Vec pts[5];
    for (int i = 0; i < 5; i++) pts[i] = TQ_Vec(g[i][0], g[i][1], g[i][2]);
    TQ_Vec m = TQ_Vec::Circumcenter(pts[0], pts[1], pts[2], pts[3]);
    double r = (pts[0] - m).Length(), dist = (pts[4] - m).Length();
    if (std::fabs(dist - r) < 1e-6 * r) continue;  // too close to call in double
    EXPECT_EQ(v[4].InSphere(v[0], v[1], v[2], v[3], 1.0), dist < r) << trial;
    checked++;
  }
  EXPECT_GT(checked, 300);
}

TEST_F(TQ_VecPredicates, InSphereIsExactOnNearlyCosphericalPoints) {
  const std::vector<Grid> sphere = spherePoints();
  ASSERT_GT(sphere.size(), 100u);
  struct Range { int64_t factor, offset; } ranges[] = {
      {1, 100},            // tiny: the floating filter alone is exact
      {40, 30000},         // extents ~10^4: rewriting refinement in doubles
      {10000, 1 << 20},    // cofactors beyond 2^53: wide exact sums
      {20000000, 1 << 30}, // close to the 32-bit limit
  };
  for (const auto& range : ranges) {
    int refinementsBefore = TQ_Vec::_nInsphereTestRefinements;
    int positives = 0, zeros = 0;
    for (int trial = 0; trial < 300; trial++) {
      Grid offset = randomGrid(-range.offset, range.offset);
      auto place = [&](const Grid& s) { return add(offset, scale(s, range.factor)); };
      Grid g[4];
      for (auto& x : g) x = place(sphere[uniform(0, sphere.size() - 1)]);
      Grid nudge = trial % 3 == 0 ? Grid{0, 0, 0} : randomGrid(-1, 1);
      Grid p = add(place(sphere[uniform(0, sphere.size() - 1)]), nudge);
      int lifted = liftedOracle(p, g[0], g[1], g[2], g[3]);
      zeros += lifted == 0;
      positives += lifted < 0;
      bool got = onGrid(p).InSphere(onGrid(g[0]), onGrid(g[1]), onGrid(g[2]), onGrid(g[3]), 1.0);
      ASSERT_EQ(got, lifted < 0) << "factor " << range.factor << " trial " << trial;
    }
    EXPECT_GT(zeros, 10) << range.factor;      // exactly cospherical cases occur
    EXPECT_GT(positives, 10) << range.factor;  // and answers of both kinds
    if (range.factor == 40) {
      EXPECT_GT(TQ_Vec::_nInsphereTestRefinements, refinementsBefore);
    }
  }
}

TEST_F(TQ_VecPredicates, InSphereIsExactOnRandomPointsAtEveryScale) {
  for (int64_t extent : {int64_t(30), int64_t(100000), int64_t(1) << 30}) {
    for (int trial = 0; trial < 300; trial++) {
      Grid g[5];
      for (auto& x : g) x = randomGrid(-extent, extent);
      bool got = onGrid(g[4]).InSphere(onGrid(g[0]), onGrid(g[1]), onGrid(g[2]), onGrid(g[3]), 1.0);
      ASSERT_EQ(got, inSphereOracle(g[4], g[0], g[1], g[2], g[3])) << extent << " " << trial;
    }
  }
}

// Input families for the comparison with the oracle. Each draws the five
// grid points p, a, b, c, d of one case.
enum class Family { Random, Lattice, NearPlane, NearSphere };

struct Scale {
  const char* name;
  int64_t lo, hi;  // the coordinates' range
};

// Random coordinates of a range, a lattice with exact degeneracies (equal,
// collinear, coplanar and cospherical points), points of a plane and of a
// sphere with the tested point nudged by at most one step. Every point stays
// inside the range, so no coordinate is clamped.
class CaseMaker {
 public:
  CaseMaker(std::mt19937_64& rng, const Scale& scale) : rng_(rng), scale_(scale) {}

  void Make(Family family, Grid g[5]) {
    const int64_t lo = scale_.lo, hi = scale_.hi, width = hi - lo;
    switch (family) {
      case Family::Random:
        for (int i = 0; i < 5; i++) g[i] = {pick(lo, hi), pick(lo, hi), pick(lo, hi)};
        break;
      case Family::Lattice: {
        const int64_t step = std::max<int64_t>(1, width / 4);
        for (int i = 0; i < 5; i++)
          for (int j = 0; j < 3; j++) g[i][j] = lo + step * pick(0, std::min<int64_t>(width / step, 3));
        break;
      }
      case Family::NearPlane: {
        // A long thin strip of a plane, mid + i e1 + j e2 with |i|, |e1| <= r
        // and |j|, |e2| <= 1 (within r^2 + 1 of the middle of the range): the
        // determinants are tiny beside the coordinates' products.
        const int64_t r = std::max<int64_t>(1, static_cast<int64_t>(std::sqrt(width / 5.0)));
        const int64_t mid = lo + width / 2;
        Grid e1 = {pick(-r, r), pick(-r, r), pick(-r, r)}, e2 = {pick(-1, 1), pick(-1, 1), pick(-1, 1)};
        for (int i = 0; i < 5; i++) {
          g[i] = add(Grid{mid, mid, mid}, add(scale(e1, pick(-r, r)), scale(e2, pick(-1, 1))));
          if (i == 0) g[i] = add(g[i], Grid{pick(-1, 1), pick(-1, 1), pick(-1, 1)});
        }
        break;
      }
      case Family::NearSphere: {
        static const std::vector<Grid> sphere = spherePoints();
        const int64_t factor = std::max<int64_t>(1, (width - 2) / 100);
        const int64_t mid = lo + width / 2;
        for (int i = 0; i < 5; i++)
          g[i] = add(Grid{mid, mid, mid}, scale(sphere[pick(0, sphere.size() - 1)], factor));
        g[0] = add(g[0], Grid{pick(-1, 1), pick(-1, 1), pick(-1, 1)});
        break;
      }
    }
  }

 private:
  std::mt19937_64& rng_;
  Scale scale_;
  int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng_); }
};

// The floating filter in front of the exact decision must never change an
// answer: every family at every scale, the range limits included, against the
// oracle; the forms on snapped points agree with the forms that snap.
TEST_F(TQ_VecPredicates, FilteredPredicatesGiveTheExactAnswers) {
  const int64_t lo = INT32_MIN, hi = INT32_MAX;
  const Scale scales[] = {
      {"tiny", -60, 60},
      {"delaunay grid", 0, 100000},
      {"far from the origin", (int64_t(1) << 30) - 5000, (int64_t(1) << 30) + 5000},
      {"top of the range", hi - 3000, hi},
      {"bottom of the range", lo, lo + 3000},
      {"whole range", lo, hi},
  };
  const Family families[] = {Family::Random, Family::Lattice, Family::NearPlane, Family::NearSphere};
  int zeroOrientations = 0, zeroLifted = 0, wrongPlainSigns = 0;
  for (const Scale& sc : scales) {
    CaseMaker maker(rng, sc);
    for (Family family : families) {
      for (int trial = 0; trial < 250; trial++) {
        Grid g[5];
        maker.Make(family, g);
        for (const Grid& x : g)
          for (int64_t v : x) ASSERT_TRUE(v >= sc.lo && v <= sc.hi) << sc.name;
        TQ_Vec v[5];
        TQ_Vec::GridPoint s[5];
        for (int i = 0; i < 5; i++) {
          v[i] = onGrid(g[i]);
          s[i] = v[i].Snapped(1.0);
          ASSERT_EQ(s[i].x, g[i][0]);
          ASSERT_EQ(s[i].y, g[i][1]);
          ASSERT_EQ(s[i].z, g[i][2]);
        }
        const int orientation = orientationOracle(g[0], g[1], g[2], g[3]);
        const int lifted = liftedOracle(g[0], g[1], g[2], g[3], g[4]);
        zeroOrientations += orientation == 0;
        zeroLifted += lifted == 0;
        TQ_Vec exactly[4];
        for (int i = 0; i < 4; i++)
          exactly[i] = TQ_Vec(static_cast<double>(g[i][0]), static_cast<double>(g[i][1]),
                              static_cast<double>(g[i][2]));
        const double plain =
            (exactly[1] - exactly[0]).Cross(exactly[2] - exactly[0]).Dot(exactly[3] - exactly[0]);
        wrongPlainSigns += (plain > 0) - (plain < 0) != orientation;

        SCOPED_TRACE(::testing::Message() << sc.name << ", family " << static_cast<int>(family)
                                          << ", trial " << trial);
        ASSERT_EQ(v[0].Above(v[1], v[2], v[3], 1.0), orientation < 0);
        ASSERT_EQ(v[0].Above(v[2], v[1], v[3], 1.0), orientation > 0);
        ASSERT_EQ(TQ_Vec::AboveOnGrid(s[0], s[1], s[2], s[3]), orientation < 0);
        ASSERT_EQ(v[0].InSphere(v[1], v[2], v[3], v[4], 1.0), lifted < 0);
        ASSERT_EQ(v[0].InSphere(v[2], v[1], v[3], v[4], 1.0), lifted > 0);
        ASSERT_EQ(TQ_Vec::InSphereOnGrid(s[0], s[1], s[2], s[3], s[4]), lifted < 0);
      }
    }
  }
  // The inputs reach the undecidable band: exact zeros, which only the exact
  // path answers, and signs that plain double arithmetic gets wrong.
  EXPECT_GT(zeroOrientations, 300);
  EXPECT_GT(zeroLifted, 300);
  EXPECT_GT(wrongPlainSigns, 20);
  EXPECT_EQ(TQ_Vec::_nAboveTests, 3 * 6 * 4 * 250);
  EXPECT_EQ(TQ_Vec::_nInsphereTests, 3 * 6 * 4 * 250);
}

TEST_F(TQ_VecPredicates, SnappedFollowsTheSnappingRule) {
  struct Case { double v, s; int32_t g; } cases[] = {
      {2.4, 1, 2},   {2.5, 1, 3},    {-2.4, 1, -1},  {-2.6, 1, -2},  {0.123456, 1e5, 12346},
      {1e12, 1, INT32_MAX}, {-1e12, 1, INT32_MIN}, {std::nan(""), 1, 0},
      {2147483646.9, 1, INT32_MAX}, {2147483647.6, 1, INT32_MAX}, {-2147483648.5, 1, INT32_MIN},
  };
  for (const auto& k : cases) {
    TQ_Vec::GridPoint g = TQ_Vec(k.v, 0, k.v).Snapped(k.s);
    EXPECT_EQ(g.x, k.g) << k.v;
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.z, k.g) << k.v;
  }
}

BigInt dot4(const double p[4], const double q[4]) {
  BigInt s = 0;
  for (int i = 0; i < 4; i++)
    s = s + BigInt(static_cast<int64_t>(p[i])) * BigInt(static_cast<int64_t>(q[i]));
  return s;
}

TEST_F(TQ_VecPredicates, PositiveInProd4DecidesSmallSumsWithoutRefinement) {
  struct Case { double p[4], q[4]; bool positive; } cases[] = {
      {{1, 0, 0, 0}, {0, 0, 0, 0}, false},
      {{1, 2, 3, 4}, {1, 1, 1, -2}, false},  // exactly 0
      {{1, 2, 3, 4}, {1, 1, 1, -1}, true},
      {{-1e6, 1e6, 0, 0}, {1e6, 1e6, 0, 0}, false},
  };
  for (auto& k : cases) EXPECT_EQ(TQ_Vec::PositiveInProd4(k.p, k.q), k.positive);
  EXPECT_EQ(TQ_Vec::_nInsphereTestRefinements, 0);
}

TEST_F(TQ_VecPredicates, PositiveInProd4IsExactAndKeepsTheDotProduct) {
  // Three random products and a fourth that cancels their sum up to a few
  // units: far below the rounding error of the floating sum.
  int refined = 0;
  for (int trial = 0; trial < 3000; trial++) {
    int64_t bound = int64_t(1) << uniform(20, 52);
    double p[4], q[4];
    for (int i = 0; i < 3; i++) {
      p[i] = static_cast<double>(uniform(-bound, bound));
      q[i] = static_cast<double>(uniform(0, int64_t(1) << 40));
    }
    p[3] = q[3] = 0;
    BigInt partial = dot4(p, q);
    // q3 divides a multiple close to -partial: choose p3 by double division,
    // the error is a few units of the product at most.
    q[3] = static_cast<double>(uniform(1, int64_t(1) << 40));
    double approx = 0;
    for (int i = 0; i < 3; i++) approx += p[i] * q[i];
    p[3] = std::nearbyint(-approx / q[3]) + static_cast<double>(uniform(-2, 2));
    if (std::fabs(p[3]) >= 9007199254740992.0) continue;
    BigInt exact = partial + BigInt(static_cast<int64_t>(p[3])) * BigInt(static_cast<int64_t>(q[3]));
    int before = TQ_Vec::_nInsphereTestRefinements;
    bool got = TQ_Vec::PositiveInProd4(p, q);
    ASSERT_EQ(got, exact.Sign() > 0) << trial;
    refined += TQ_Vec::_nInsphereTestRefinements > before;
    // The arrays may be rewritten, never their exact product.
    for (int i = 0; i < 4; i++) ASSERT_EQ(p[i], std::trunc(p[i]));
    ASSERT_EQ((dot4(p, q) - exact).Sign(), 0) << trial;
  }
  EXPECT_GT(refined, 100);
}

}  // namespace

// Tests of the double-precision space geometry of TQ_Vec and of TQ_Box:
// segment crossings, circumcentres and their degenerate fallbacks, local
// coordinates, intersection distances, bounding boxes, primes, text output,
// and the box's corners, topology tables and crossing tests.
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <random>
#include <sstream>

#include "TQ_Box.h"
#include "TQ_Vec.h"

namespace {

// Exactly representable results are compared with EXPECT_EQ, while results that carry rounding go
// through EXPECT_NEAR or expectNear, which checks x, y and z separately against one absolute
// tolerance. Random points come from randomVec, driven by a generator that each such test seeds
// with a fixed number. Tables of cases are looped over, and a failing case prints its input. The
// tests can run in any order: the static counter _nAboveTests is the one piece of shared state
// they read, and its test clears it first.
void expectNear(const TQ_Vec& got, const TQ_Vec& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

// Draws each component from -range up to range. C++ leaves open which constructor argument is
// evaluated first, so callers may rely on properties of the points but not on particular
// coordinates.
TQ_Vec randomVec(std::mt19937& rng, double range) {
  std::uniform_real_distribution<double> u(-range, range);
  return TQ_Vec(u(rng), u(rng), u(rng));
}

TEST(TQ_Vec, ArithmeticAndInterpolation) {
  TQ_Vec a(1, 2, 3), b(-2, 0.5, 4);
  EXPECT_EQ(a + b, TQ_Vec(-1, 2.5, 7));
  EXPECT_EQ(a - b, TQ_Vec(3, 1.5, -1));
  EXPECT_EQ(2 * a, a * 2.0);
  EXPECT_EQ(a / 2, TQ_Vec(0.5, 1, 1.5));
  EXPECT_EQ(a.Dot(b), -2 + 1 + 12);
  // The cross product is (6.5, -10, 4.5). Its products with a are 6.5 - 20 + 13.5, with b -13 - 5
  // + 18, so both sums are exactly 0 without a tolerance.
  TQ_Vec n = a.Cross(b);
  EXPECT_EQ(n.Dot(a), 0);
  EXPECT_EQ(n.Dot(b), 0);
  EXPECT_EQ(TQ_Vec(1, 0, 0).Cross(TQ_Vec(0, 1, 0)), TQ_Vec(0, 0, 1));
  EXPECT_EQ(TQ_Vec(3, 4, 12).Length(), 13);
  EXPECT_EQ(TQ_Vec(), TQ_Vec(0, 0, 0));
  // The third argument is the weight t in a + t * (b - a). Weights 0 and 1 must return the end
  // points exactly, and -1 gives 2a - b = (4, 3.5, 2).
  EXPECT_EQ(TQ_Vec(a, b, 0), a);
  EXPECT_EQ(TQ_Vec(a, b, 1), b);
  EXPECT_EQ(TQ_Vec(a, b, 0.5), TQ_Vec(-0.5, 1.25, 3.5));
  EXPECT_EQ(TQ_Vec(a, b, -1), TQ_Vec(4, 3.5, 2));  // extrapolates
}

TEST(TQ_Vec, StreamOutputUsesTheStreamFormatWithoutLineEnd) {
  std::ostringstream os;
  os << TQ_Vec(1.0 / 3, -2, 1e20) << "|";
  // The precision and fixed notation must reach all three components, so the operator may not
  // reset the format after the first number. The bar written earlier would reveal a line end after
  // the vector.
  os << std::setprecision(3) << std::fixed << TQ_Vec(1.0 / 3, -2, 0.5);
  EXPECT_EQ(os.str(), "0.333333 -2 1e+20|0.333 -2.000 0.500");
}

TEST(TQ_Vec, SegmentThroughTriangleAndQuadrilateral) {
  // The unit square is split by its diagonal from a to c. A point with y < x lies in abc, one with
  // y > x in acd, which is how a case can hit the quadrilateral but miss the triangle. The slanted
  // case meets z = 0 halfway, at (0.5, 0.25), inside abc.
  TQ_Vec a(0, 0, 0), b(1, 0, 0), c(1, 1, 0), d(0, 1, 0);
  struct Case {
    TQ_Vec p, q;
    bool triangle, quad;
  } cases[] = {
      {{0.7, 0.2, -1}, {0.7, 0.2, 1}, true, true},      // through abc
      {{0.7, 0.2, 1}, {0.7, 0.2, -1}, true, true},      // either direction
      {{0.2, 0.7, -1}, {0.2, 0.7, 1}, false, true},     // only inside the quad's half acd
      {{2, 0.5, -1}, {2, 0.5, 1}, false, false},        // beside both
      {{0.7, 0.2, 0.5}, {0.7, 0.2, 1}, false, false},   // ends before the plane
      {{0.1, 0.1, 0}, {0.9, 0.2, 0}, false, false},     // in the plane
      {{-1, -1, -1}, {2, 1.5, 1}, true, true},          // slanted through the inside
  };
  for (const auto& k : cases) {
    EXPECT_EQ(TQ_Vec::Intersection(k.p, k.q, a, b, c), k.triangle) << k.p << " -> " << k.q;
    EXPECT_EQ(TQ_Vec::Intersection(k.p, k.q, a, b, c, d), k.quad) << k.p << " -> " << k.q;
  }
}

TEST(TQ_Vec, IntersectionCountsItsOrientationTests) {
  // The counter is static and other tests raise it through Intersection, so it has to be cleared
  // here. It is not cleared between the two calls below, hence 2 + 5 = 7 at the end.
  TQ_Vec::_nAboveTests = 0;
  TQ_Vec a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
  TQ_Vec::Intersection(TQ_Vec(0.2, 0.2, 1), TQ_Vec(0.2, 0.2, 2), a, b, c);  // same side: 2 tests
  EXPECT_EQ(TQ_Vec::_nAboveTests, 2);
  TQ_Vec::Intersection(TQ_Vec(0.2, 0.2, -1), TQ_Vec(0.2, 0.2, 1), a, b, c);  // crossing: 5
  EXPECT_EQ(TQ_Vec::_nAboveTests, 7);
}

TEST(TQ_Vec, CircumcentresAreEquidistantAndFallBackToCentroids) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; i++) {
    TQ_Vec a = randomVec(rng, 10), b = randomVec(rng, 10), c = randomVec(rng, 10),
           d = randomVec(rng, 10);
    TQ_Vec m3 = TQ_Vec::Circumcenter(a, b, c);
    double r3 = (a - m3).Length();
    // The tolerance scales with the radius because nearly collinear random points give a very
    // large circle, on which an absolute bound would fail.
    EXPECT_NEAR((b - m3).Length(), r3, 1e-8 * r3);
    EXPECT_NEAR((c - m3).Length(), r3, 1e-8 * r3);
    // Equal distances alone would allow a whole line of centres. This product with the triangle's
    // normal vanishes just when the centre also lies in the triangle's plane; it is scaled by the
    // radius and the normal's length.
    EXPECT_NEAR((m3 - a).Dot((b - a).Cross(c - a)), 0, 1e-8 * r3 * (b - a).Cross(c - a).Length());
    TQ_Vec m4 = TQ_Vec::Circumcenter(a, b, c, d);
    double r4 = (a - m4).Length();
    for (const TQ_Vec& p : {b, c, d}) EXPECT_NEAR((p - m4).Length(), r4, 1e-7 * r4);
  }
  // Exactly degenerate input: the centroid, computed as the documented product.
  TQ_Vec a(0, 0, 0), b(1, 1, 1), c(3, 3, 3), d(5, 1, 0);
  // Comparing exactly works only if the sum is formed in the same order and multiplied by the same
  // constant. Dividing by 3 could differ in the last bit.
  EXPECT_EQ(TQ_Vec::Circumcenter(a, b, c), (a + b + c) * 0.3333333333333333);
  EXPECT_EQ(TQ_Vec::Circumcenter(a, a, b), (a + a + b) * 0.3333333333333333);
  TQ_Vec e(1, 0, 0), f(0, 1, 0), g(1, 1, 0);  // four points in the plane z = 0
  EXPECT_EQ(TQ_Vec::Circumcenter(a, e, f, g), (a + e + f + g) * 0.25);
  // With a, b and c on one line, the four points share a plane whatever d is, so no unique sphere
  // exists and the centroid of all four is expected.
  EXPECT_EQ(TQ_Vec::Circumcenter(a, b, c, d), (a + b + c + d) * 0.25);  // three collinear
  // A right angle: the centre of the hypotenuse; a regular tetrahedron corner set.
  EXPECT_EQ(TQ_Vec::Circumcenter(a, TQ_Vec(2, 0, 0), TQ_Vec(0, 2, 0)), TQ_Vec(1, 1, 0));
  expectNear(TQ_Vec::Circumcenter(TQ_Vec(1, 1, 1), TQ_Vec(1, -1, -1), TQ_Vec(-1, 1, -1),
                                  TQ_Vec(-1, -1, 1)),
             TQ_Vec(0, 0, 0), 1e-15);
}

TEST(TQ_Vec, LocalCoordinatesRebuildThePoint) {
  std::mt19937 rng(3);
  for (int i = 0; i < 100; i++) {
    TQ_Vec o = randomVec(rng, 5), e1 = randomVec(rng, 1), e2 = randomVec(rng, 1),
           e3 = randomVec(rng, 1), p = randomVec(rng, 5);
    // The axes are neither unit length nor perpendicular, so l holds the coefficients of a general
    // linear system, and not mere projections.
    TQ_Vec l = p.LocCoordsIn(o, e1, e2, e3);
    expectNear(o + l.x * e1 + l.y * e2 + l.z * e3, p, 1e-9);
  }
  // The offset from the origin is (2, 4, 6). Divided by the axis lengths 2, 4 and -3 it gives 1, 1
  // and -2.
  expectNear(TQ_Vec(3, 5, 7).LocCoordsIn(TQ_Vec(1, 1, 1), TQ_Vec(2, 0, 0), TQ_Vec(0, 4, 0),
                                         TQ_Vec(0, 0, -3)),
             TQ_Vec(1, 1, -2), 1e-15);
  // The third axis is the sum of the first two, so the system has no unique solution. The result
  // is expected to show this as a non-finite number instead of a plausible value.
  TQ_Vec flat = TQ_Vec(1, 2, 3).LocCoordsIn(TQ_Vec(), TQ_Vec(1, 0, 0), TQ_Vec(0, 1, 0),
                                            TQ_Vec(1, 1, 0));
  EXPECT_FALSE(std::isfinite(flat.x));
}

TEST(TQ_Vec, RelativeIntersectionDistances) {
  TQ_Vec p0(0, 0, 0), p1(0, 0, 4), n(0, 0, 1);
  // The plane point's x and y do not matter, as the normal points along z: the plane is 1 away,
  // the segment is 4 long, so 1 / 4.
  EXPECT_EQ(TQ_Vec::RelativeIntersectionDistance(p0, p1, TQ_Vec(9, 9, 1), n), 0.25);
  EXPECT_EQ(TQ_Vec::RelativeIntersectionDistance(p0, p1, TQ_Vec(0, 0, -4), n), -1);
  EXPECT_FALSE(std::isfinite(TQ_Vec::RelativeIntersectionDistance(p0, TQ_Vec(1, 0, 0),
                                                                  TQ_Vec(0, 0, 1), n)));
  // The limited form keeps the result within 0 to 1 and answers 0.5 for a parallel plane. The
  // normal (0, 0, -2) gives -16 / -8 = 2 before limiting, so the normal's sign must cancel out.
  struct Case { TQ_Vec q, n; double t; } cases[] = {
      {{9, 9, 1}, {0, 0, 1}, 0.25},
      {{0, 0, -4}, {0, 0, 1}, 0},     // plane behind p0
      {{0, 0, 8}, {0, 0, -2}, 1},     // beyond p1
      {{0, 0, 1}, {1, 0, 0}, 0.5},    // parallel
      {{0, 0, 1}, {0, 0, 1e-52}, 0.5},  // nearly parallel: not 0.25
  };
  for (const auto& k : cases)
    EXPECT_EQ(TQ_Vec::RelativeIntersectionDistanceLimited(p0, p1, k.q, k.n), k.t) << k.q;
}

TEST(TQ_Vec, ContainmentAndBoundingBox) {
  TQ_Vec lo(0, 0, 0), hi(1, 2, 3);
  // Both bounds belong to the box, and the comparison has no tolerance: even -1e-300 counts as
  // outside.
  EXPECT_TRUE(TQ_Vec(1, 2, 3).ContainedIn(lo, hi));
  EXPECT_TRUE(TQ_Vec(0, 0, 0).ContainedIn(lo, hi));
  EXPECT_FALSE(TQ_Vec(1, 2, 3.000001).ContainedIn(lo, hi));
  EXPECT_FALSE(TQ_Vec(-1e-300, 1, 1).ContainedIn(lo, hi));

  TQ_List<TQ_Vec> pts;
  pts.Append(TQ_Vec(1, -1, 5));
  TQ_Vec mn, mx;
  // A single point must give a box of zero size at that point. A box started at the origin would
  // wrongly reach to (0, 0, 0).
  TQ_Vec::GetBoundingBox(pts, mn, mx);
  EXPECT_EQ(mn, TQ_Vec(1, -1, 5));
  EXPECT_EQ(mx, TQ_Vec(1, -1, 5));
  pts.Append(TQ_Vec(-3, 0, 7));
  pts.Append(TQ_Vec(2, -4, 6));
  TQ_Vec::GetBoundingBox(pts, mn, mx);
  // Each bound is found per component, so the corner combines x from the second point, y from the
  // third and z from the first.
  EXPECT_EQ(mn, TQ_Vec(-3, -4, 5));
  EXPECT_EQ(mx, TQ_Vec(2, 0, 7));
}

TEST(TQ_Vec, NextPrimeNumber) {
  // The answer is the smallest prime not below n, so a prime returns itself. From 7920 the search
  // passes 7921 = 89 * 89, which a divisor loop stopping short of the square root would accept.
  // The smallest int is written as a difference because 2147483648 does not fit an int literal.
  struct Case { int n, prime; } cases[] = {
      {-5, 2}, {0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 5}, {9, 11}, {13, 13}, {25, 29},
      {90, 97}, {7920, 7927}, {-2147483647 - 1, 2},
  };
  for (const auto& k : cases) EXPECT_EQ(TQ_Vec::NextPrimeNumber(k.n), k.prime) << k.n;
}

TEST(TQ_Box, CornersFollowTheBitsOfTheirIndex) {
  TQ_Box box(TQ_Vec(0, 0, 0), TQ_Vec(1, 2, 3));
  // Bit 0 selects the maximum in x, bit 1 in y, bit 2 in z. Index 5 is binary 101, so x and z are
  // at their maximum: (1, 0, 3).
  EXPECT_EQ(box.corners[0], TQ_Vec(0, 0, 0));
  EXPECT_EQ(box.corners[5], TQ_Vec(1, 0, 3));
  EXPECT_EQ(box.corners[6], TQ_Vec(0, 2, 3));
  EXPECT_EQ(box.corners[7], TQ_Vec(1, 2, 3));
  EXPECT_TRUE(box.Contains(TQ_Vec(1, 2, 3)));
  EXPECT_TRUE(box.Contains(TQ_Vec(0.5, 0, 1)));
  EXPECT_FALSE(box.Contains(TQ_Vec(0.5, 2.5, 1)));
  EXPECT_FALSE(box.Contains(TQ_Vec(0.5, 1, -0.1)));
}

TEST(TQ_Box, TablesDescribeEdgesAndOutwardFaces) {
  TQ_Box box(TQ_Vec(-1, -2, -3), TQ_Vec(4, 5, 6));
  TQ_Vec centre = (box.corners[0] + box.corners[7]) * 0.5;
  int seenEdges[8][8] = {};
  for (const auto& e : TQ_Box::VoE) {
    // Corner indices that differ in a single bit differ along a single axis, which makes the pair
    // an edge and not a diagonal.
    int diff = e[0] ^ e[1];
    EXPECT_TRUE(diff == 1 || diff == 2 || diff == 4) << e[0] << "-" << e[1];
    // The value before the increment is compared, so a pair listed a second time yields 1 and
    // fails.
    EXPECT_EQ(seenEdges[e[0]][e[1]]++, 0);
  }
  const int faceAxis[6] = {0, 0, 1, 1, 2, 2};
  for (int f = 0; f < 6; f++) {
    const int* v = TQ_Box::VoF[f];
    TQ_Vec faceCentre;
    for (int k = 0; k < 4; k++) faceCentre += box.corners[v[k]] * 0.25;
    TQ_Vec outward = faceCentre - centre;
    // A zero component must be excluded first, since the next check would take it for a valid
    // minimum face.
    EXPECT_NE(outward[faceAxis[f]], 0);
    EXPECT_EQ(outward[faceAxis[f]] > 0, f % 2 == 1) << f;  // min face first, then max
    for (int k = 0; k < 4; k++) {
      // Each consecutive corner triple turns counter-clockwise seen from outside.
      TQ_Vec a = box.corners[v[k]], b = box.corners[v[(k + 1) % 4]], c = box.corners[v[(k + 2) % 4]];
      // The cross product of two consecutive edges points outward when the turn is
      // counter-clockwise. The modulo above wraps round, so all four corners are tested and a
      // crossed corner order fails.
      EXPECT_GT((b - a).Cross(c - b).Dot(outward), 0) << "face " << f << " corner " << k;
    }
  }
}

TEST(TQ_Box, SegmentAndTriangleCrossings) {
  TQ_Box box(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1));
  // A crossing means passing through the surface, so a segment wholly inside the box counts as
  // none.
  struct Seg { TQ_Vec p, q; bool crosses; } segs[] = {
      {{0.5, 0.5, 0.5}, {0.5, 0.5, 2}, true},    // leaves through the top
      {{-1, 0.3, 0.6}, {2, 0.4, 0.7}, true},     // passes through
      {{0.2, 0.2, 0.2}, {0.8, 0.8, 0.8}, false}, // stays inside
      {{2, 2, 2}, {3, -1, 2}, false},            // misses
  };
  for (const auto& s : segs) EXPECT_EQ(box.IntersectsLine(s.p, s.q), s.crosses) << s.p;

  // A large slanted triangle cuts four vertical edges; a small one inside
  // touches no edge and is left to the caller.
  EXPECT_TRUE(box.IntersectsTriangle(TQ_Vec(-5, -5, 0.4), TQ_Vec(10, -5, 0.5), TQ_Vec(-5, 10, 0.6)));
  EXPECT_FALSE(box.IntersectsTriangle(TQ_Vec(0.2, 0.2, 0.5), TQ_Vec(0.8, 0.2, 0.5),
                                      TQ_Vec(0.2, 0.8, 0.5)));
  EXPECT_FALSE(box.IntersectsTriangle(TQ_Vec(5, 5, 5), TQ_Vec(6, 5, 5), TQ_Vec(5, 6, 5)));
}

}  // namespace

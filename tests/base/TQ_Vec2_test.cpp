// Tests of the plane geometry of TQ_Vec2: in-circle decisions including the
// angle and orientation shortcuts, closed segment crossings, line factors and
// points, and the circumcentre.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "TQ_Vec2.h"

namespace {

TEST(TQ_Vec2, ArithmeticAndInterpolation) {
  TQ_Vec2 a(1, 2), b(-3, 4);
  EXPECT_EQ(a + b, TQ_Vec2(-2, 6));
  EXPECT_EQ(a - b, TQ_Vec2(4, -2));
  EXPECT_EQ(0.5 * b, TQ_Vec2(-1.5, 2));
  EXPECT_EQ(a.Dot(b), 5);
  EXPECT_EQ(a.Cross(b), 10);
  EXPECT_EQ(TQ_Vec2(3, 4).Length(), 5);
  EXPECT_EQ(TQ_Vec2(), TQ_Vec2(0, 0));
  EXPECT_EQ(TQ_Vec2(a, b, 0.25), TQ_Vec2(0, 2.5));
  EXPECT_EQ(TQ_Vec2(a, b, 2), TQ_Vec2(-7, 6));
}

TEST(TQ_Vec2, InCircleTable) {
  TQ_Vec2 a(0, 0), b(1, 0), c(0, 1);
  struct Case { TQ_Vec2 p; bool inside; } cases[] = {
      {{0.5, 0.5}, true},
      {{0.9, 0.9}, true},     // outside the triangle, inside the circle
      {{1, 1}, false},        // on the circle
      {{2, 2}, false},
      {{-1, 0.5}, false},     // outside the angle at a, though inside the circle's reach
      {{0.5, -0.1}, false},   // below a->b: outside the angle
      {{0.5, 0}, false},      // on the ray a->b
  };
  for (const auto& k : cases) EXPECT_EQ(k.p.InCircle(a, b, c), k.inside) << k.p.x << "," << k.p.y;
}

TEST(TQ_Vec2, InCircleOnDegenerateAndClockwiseTriangles) {
  // Collinear, a between b and c: inside the (straight) angle is true,
  // outside it false; the circle test is never reached.
  TQ_Vec2 a(0, 0), b(1, 0), c(-1, 0);
  EXPECT_TRUE(TQ_Vec2(0, 1).InCircle(a, b, c));
  EXPECT_TRUE(TQ_Vec2(50, 100).InCircle(a, b, c));
  EXPECT_FALSE(TQ_Vec2(0, -1).InCircle(a, b, c));
  // Clockwise triangle: true for every point inside the angle at a (here the
  // quadrant x < 0, y < 0), whatever the circle; false elsewhere, even inside
  // the triangle.
  TQ_Vec2 cw1(0, 1), cw2(1, 0);
  EXPECT_TRUE(TQ_Vec2(-1, -1).InCircle(a, cw1, cw2));
  EXPECT_TRUE(TQ_Vec2(-100, -0.5).InCircle(a, cw1, cw2));
  EXPECT_FALSE(TQ_Vec2(0.2, 0.2).InCircle(a, cw1, cw2));
  EXPECT_FALSE(TQ_Vec2(5, 5).InCircle(a, cw1, cw2));
}

TEST(TQ_Vec2, InCircleAgreesWithTheCircumcircleForCounterClockwiseTriangles) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(-10, 10);
  int checked = 0;
  for (int i = 0; i < 2000; i++) {
    TQ_Vec2 a(u(rng), u(rng)), b(u(rng), u(rng)), c(u(rng), u(rng)), p(u(rng), u(rng));
    if ((b - a).Cross(c - a) < 0) std::swap(b, c);
    double area = (b - a).Cross(c - a);
    if (area < 1e-3) continue;
    bool inAngle = (b - a).Cross(p - a) > 0 && (p - a).Cross(c - a) > 0;
    TQ_Vec2 m(a, b, c);
    double r = (a - m).Length(), d = (p - m).Length();
    if (std::fabs(d - r) < 1e-9 * r) continue;
    EXPECT_EQ(p.InCircle(a, b, c), inAngle && d < r) << i;
    checked++;
  }
  EXPECT_GT(checked, 1500);
}

TEST(TQ_Vec2, ClosedSegmentIntersection) {
  struct Case { TQ_Vec2 a, b, c, d; bool meet; } cases[] = {
      {{0, 0}, {2, 2}, {0, 2}, {2, 0}, true},    // X
      {{0, 0}, {1, 0}, {1, 0}, {1, 5}, true},    // shared end point
      {{0, 0}, {2, 0}, {1, 0}, {1, 5}, true},    // T: end point on the interior
      {{0, 0}, {2, 0}, {1, 0.001}, {1, 5}, false},
      {{0, 0}, {2, 0}, {1, 0}, {3, 0}, false},   // collinear overlap counts as parallel
      {{0, 0}, {2, 0}, {0, 1}, {2, 1}, false},   // parallel
      {{0, 0}, {0, 0}, {-1, -1}, {1, 1}, false}, // degenerate segment
      {{0, 0}, {1, 1}, {3, 0}, {2, 1}, false},   // lines meet beyond both ends
      {{0, 0}, {1, 1}, {0, 3}, {2, 1}, false},   // beyond the first segment only
  };
  for (const auto& k : cases) {
    EXPECT_EQ(TQ_Vec2::LinesIntersect(k.a, k.b, k.c, k.d), k.meet);
    // The answer does not depend on the direction or order of the segments.
    EXPECT_EQ(TQ_Vec2::LinesIntersect(k.b, k.a, k.d, k.c), k.meet);
    EXPECT_EQ(TQ_Vec2::LinesIntersect(k.c, k.d, k.a, k.b), k.meet);
  }
}

TEST(TQ_Vec2, LineIntersectionFactorAndPoint) {
  TQ_Vec2 a(0, 0), b(4, 0), c(1, -1), d(1, 3);
  EXPECT_EQ(TQ_Vec2::LinesIntersectionFactor(a, b, c, d), 0.25);
  EXPECT_EQ(TQ_Vec2::LinesIntersectionPoint(a, b, c, d), TQ_Vec2(1, 0));
  // Lines, not segments: beyond b.
  EXPECT_EQ(TQ_Vec2::LinesIntersectionFactor(a, b, TQ_Vec2(8, 1), TQ_Vec2(8, 2)), 2);
  EXPECT_EQ(TQ_Vec2::LinesIntersectionPoint(TQ_Vec2(1, 1), TQ_Vec2(3, 5), TQ_Vec2(0, 3),
                                            TQ_Vec2(4, 3)),
            TQ_Vec2(2, 3));
  EXPECT_FALSE(std::isfinite(TQ_Vec2::LinesIntersectionFactor(a, b, TQ_Vec2(0, 1), TQ_Vec2(3, 1))));
}

TEST(TQ_Vec2, RelativeIntersectionDistance) {
  EXPECT_EQ(TQ_Vec2::RelativeIntersectionDistance(TQ_Vec2(0, 0), TQ_Vec2(4, 0), TQ_Vec2(1, 7),
                                                  TQ_Vec2(2, 0)),
            0.25);
  EXPECT_EQ(TQ_Vec2::RelativeIntersectionDistance(TQ_Vec2(0, 0), TQ_Vec2(4, 0), TQ_Vec2(-4, 0),
                                                  TQ_Vec2(1, 1)),
            -1);
}

TEST(TQ_Vec2, Circumcentre) {
  EXPECT_EQ(TQ_Vec2(TQ_Vec2(0, 0), TQ_Vec2(2, 0), TQ_Vec2(0, 2)), TQ_Vec2(1, 1));
  EXPECT_EQ(TQ_Vec2(TQ_Vec2(0, 0), TQ_Vec2(0, 2), TQ_Vec2(2, 0)), TQ_Vec2(1, 1));  // either order
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(-100, 100);
  for (int i = 0; i < 200; i++) {
    TQ_Vec2 a(u(rng), u(rng)), b(u(rng), u(rng)), c(u(rng), u(rng));
    TQ_Vec2 m(a, b, c);
    double r = (a - m).Length();
    EXPECT_NEAR((b - m).Length(), r, 1e-7 * r);
    EXPECT_NEAR((c - m).Length(), r, 1e-7 * r);
  }
  TQ_Vec2 m(TQ_Vec2(0, 0), TQ_Vec2(1, 1), TQ_Vec2(3, 3));
  EXPECT_FALSE(std::isfinite(m.x) && std::isfinite(m.y));
}

}  // namespace

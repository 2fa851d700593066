// The triangulation's orientation and in-circle signs against a slow exact
// oracle (128-bit integer determinants of points whose coordinates are whole
// multiples of a power of two), on the inputs where plain floating point
// fails: nearly collinear points far apart, exactly cocircular points at map
// coordinates, and nearly cocircular ones nudged by one unit. Inputs the
// oracle cannot hold are checked by the exact symmetries of the determinants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "TQ_Triangulation2_predicates.h"

namespace {

using int128 = __int128;

int sign(int128 v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// v * 2^shift as an integer; the test only builds values for which it is one.
int128 scaled(double v, int shift) {
  double s = std::ldexp(v, shift);
  EXPECT_EQ(s, std::trunc(s));
  EXPECT_LT(std::fabs(s), 0x1p100);
  return static_cast<int128>(s);
}

int orientOracle(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c, int shift) {
  int128 abx = scaled(b.x, shift) - scaled(a.x, shift), aby = scaled(b.y, shift) - scaled(a.y, shift);
  int128 acx = scaled(c.x, shift) - scaled(a.x, shift), acy = scaled(c.y, shift) - scaled(a.y, shift);
  return sign(abx * acy - aby * acx);
}

// Differences must stay below 2^25 so that the lifted terms fit.
int inCircleOracle(const TQ_Vec2& a, const TQ_Vec2& b, const TQ_Vec2& c, const TQ_Vec2& d) {
  int128 r[3][2];
  const TQ_Vec2* p[3] = {&a, &b, &c};
  for (int i = 0; i < 3; i++) {
    r[i][0] = scaled(p[i]->x, 0) - scaled(d.x, 0);
    r[i][1] = scaled(p[i]->y, 0) - scaled(d.y, 0);
    EXPECT_LT(r[i][0] < 0 ? -r[i][0] : r[i][0], int128(1) << 25);
    EXPECT_LT(r[i][1] < 0 ? -r[i][1] : r[i][1], int128(1) << 25);
  }
  int128 det = 0;
  for (int i = 0; i < 3; i++) {
    const int128* u = r[(i + 1) % 3];
    const int128* v = r[(i + 2) % 3];
    det += (r[i][0] * r[i][0] + r[i][1] * r[i][1]) * (u[0] * v[1] - u[1] * v[0]);
  }
  return sign(det);
}

TEST(TQ_Triangulation2Predicates, OrientMatchesOracleNearLongLines) {
  std::mt19937_64 rng(7);
  std::uniform_int_distribution<int64_t> big(-(int64_t(1) << 50), int64_t(1) << 50);
  std::uniform_int_distribution<int64_t> step(-(int64_t(1) << 20), int64_t(1) << 20);
  std::uniform_int_distribution<int64_t> times(-(int64_t(1) << 28), int64_t(1) << 28);
  std::uniform_int_distribution<int> nudge(-1, 1);
  int zeros = 0, decided = 0;
  for (int trial = 0; trial < 20000; trial++) {
    // Three whole-numbered points on a long line through a, the last one
    // nudged off it by a unit every other time.
    TQ_Vec2 a(double(big(rng)), double(big(rng)));
    TQ_Vec2 d(double(step(rng)), double(step(rng)));
    double kb = double(times(rng)), kc = double(times(rng));
    TQ_Vec2 b(a.x + kb * d.x, a.y + kb * d.y);
    TQ_Vec2 c(a.x + kc * d.x, a.y + kc * d.y);
    if (trial % 2) c = TQ_Vec2(c.x + nudge(rng), c.y + nudge(rng));
    int expected = orientOracle(a, b, c, 0);
    ASSERT_EQ(orient2Sign(a, b, c), expected) << trial;
    ASSERT_EQ(orient2Sign(b, c, a), expected) << trial;
    ASSERT_EQ(orient2Sign(b, a, c), -expected) << trial;
    (expected == 0 ? zeros : decided)++;
  }
  EXPECT_GT(zeros, 5000);
  EXPECT_GT(decided, 5000);
}

TEST(TQ_Triangulation2Predicates, OrientMatchesOracleWhenDifferencesRound) {
  // Map coordinates with fine fractions beside points near the origin: the
  // differences themselves are not representable, which the exact stage must
  // not depend on.
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int64_t> whole(0, int64_t(1) << 40);
  std::uniform_int_distribution<int64_t> fine(-(int64_t(1) << 30), int64_t(1) << 30);
  std::uniform_real_distribution<double> along(0.0, 1.0);
  int decidedByExactStage = 0;
  for (int trial = 0; trial < 20000; trial++) {
    TQ_Vec2 a(double(whole(rng)), double(whole(rng)));
    TQ_Vec2 b(std::ldexp(double(fine(rng)), -20), std::ldexp(double(fine(rng)), -20));
    double t = along(rng);
    TQ_Vec2 c(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y));
    c.x = std::ldexp(std::round(std::ldexp(c.x, 20)), -20);
    c.y = std::ldexp(std::round(std::ldexp(c.y, 20)), -20);
    int expected = orientOracle(a, b, c, 20);
    ASSERT_EQ(orient2Sign(a, b, c), expected) << trial;
    ASSERT_EQ(orient2Sign(c, a, b), expected) << trial;
    double plain = (a.x - c.x) * (b.y - c.y) - (a.y - c.y) * (b.x - c.x);
    if ((plain > 0 ? 1 : (plain < 0 ? -1 : 0)) != expected) decidedByExactStage++;
  }
  // The inputs are hard enough that plain arithmetic gets some of them wrong.
  EXPECT_GT(decidedByExactStage, 0);
}

TEST(TQ_Triangulation2Predicates, InCircleMatchesOracleOnCocircularAndNudgedPoints) {
  // (3, 4, 5) points on a circle of radius 5m around a centre at map
  // coordinates: exactly cocircular; nudged by one unit they are not.
  const int64_t m = (int64_t(1) << 21) / 5;
  const int64_t onCircle[12][2] = {{5, 0}, {4, 3}, {3, 4}, {0, 5}, {-3, 4}, {-4, 3},
                                   {-5, 0}, {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}};
  const TQ_Vec2 centre(2600000.0 * 64, 1200000.0 * 64);
  std::mt19937_64 rng(3);
  std::uniform_int_distribution<int> pick(0, 11), nudge(-1, 1);
  int zeros = 0;
  for (int trial = 0; trial < 20000; trial++) {
    TQ_Vec2 p[4];
    int first = pick(rng);
    for (int k = 0; k < 4; k++) {
      // Counter-clockwise picks for a, b, c keep the triangle's orientation.
      const int64_t* q = onCircle[(first + 3 * k + (k == 3 ? 1 : 0)) % 12];
      p[k] = TQ_Vec2(centre.x + double(q[0] * m), centre.y + double(q[1] * m));
    }
    if (trial % 2) p[3] = TQ_Vec2(p[3].x + nudge(rng), p[3].y + nudge(rng));
    int expected = inCircleOracle(p[0], p[1], p[2], p[3]);
    ASSERT_EQ(inCircle2Sign(p[0], p[1], p[2], p[3]), expected) << trial;
    ASSERT_EQ(inCircle2Sign(p[1], p[2], p[0], p[3]), expected) << trial;
    ASSERT_EQ(inCircle2Sign(p[1], p[0], p[2], p[3]), -expected) << trial;
    if (expected == 0) zeros++;
  }
  EXPECT_GT(zeros, 5000);
}

TEST(TQ_Triangulation2Predicates, InCircleKeepsExactSymmetriesWhenDifferencesRound) {
  // Points on a circle at map coordinates, rounded: nearly cocircular, with
  // differences that round. Whatever the exact sign is, the exact determinant
  // changes sign under a swap, not under a rotation of a, b, c or a scaling
  // by a power of two, and flips under a mirror (x <-> y).
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> angle(0, 2 * M_PI);
  const TQ_Vec2 centre(2600000.123, 1200000.456);
  const double r = 17.25;
  for (int trial = 0; trial < 20000; trial++) {
    TQ_Vec2 p[4];
    for (TQ_Vec2& q : p) q = TQ_Vec2(centre.x + r * std::cos(angle(rng)), centre.y + r * std::sin(angle(rng)));
    if (trial % 3 == 0) p[3] = TQ_Vec2(0.001 * p[3].x, p[3].y);  // far away, rounded differences
    int s = inCircle2Sign(p[0], p[1], p[2], p[3]);
    ASSERT_EQ(inCircle2Sign(p[2], p[0], p[1], p[3]), s) << trial;
    ASSERT_EQ(inCircle2Sign(p[0], p[2], p[1], p[3]), -s) << trial;
    TQ_Vec2 q[4], mirrored[4];
    for (int k = 0; k < 4; k++) {
      q[k] = TQ_Vec2(std::ldexp(p[k].x, -40), std::ldexp(p[k].y, -40));
      mirrored[k] = TQ_Vec2(p[k].y, p[k].x);
    }
    ASSERT_EQ(inCircle2Sign(q[0], q[1], q[2], q[3]), s) << trial;
    ASSERT_EQ(inCircle2Sign(mirrored[0], mirrored[1], mirrored[2], mirrored[3]), -s) << trial;
  }
}

}  // namespace

// Tests of the flat-array triangulation through its plain functions: the
// arrays it builds, point location, iso-lines (straight on a linear field, one
// unbroken across a convex grid, closed around a peak), trimming from the
// outside and smoothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_Triangulation2d.h"
#include "TQ_Triangulation2_predicates.h"
#include "tq_test_support.h"

namespace {

using Line = std::vector<TQ_Vec2>;

// A triangulation of plain coordinates, built quietly and freed at the end.
struct Flat {
  std::vector<double> xy;
  void* h = nullptr;
  explicit Flat(std::vector<double> coords) : xy(std::move(coords)) {
    void (*saved)(const char*, const char*) = tq_msg_func;
    tq_msg_func = [](const char*, const char*) {};
    h = TQ_Triangulation2d_Construct(static_cast<int>(xy.size() / 2), xy.data());
    tq_msg_func = saved;
  }
  ~Flat() { TQ_Triangulation2d_Destroy(h); }
  TQ_Triangulation2d* self() const { return static_cast<TQ_Triangulation2d*>(h); }
  int tris() const { return TQ_Triangulation2d_NumTris(h); }
  TQ_Vec2 vertex(int t, int i) const {
    int v = TQ_Triangulation2d_TriPt(h, t, i);
    return v >= 0 ? TQ_Vec2(xy[2 * v], xy[2 * v + 1]) : self()->_cornerPoints[-1 - v];
  }
  // Splits the iso-line array into its lines; checks the end markers.
  std::vector<Line> isolines(const std::vector<double>& values, double level, int mode) const {
    double* a = TQ_Triangulation2d_CreateIsolines(h, xy.data(), values.data(), level, mode);
    std::vector<Line> lines;
    Line current;
    const double sep = TQ_Triangulation2d_sep;
    for (int i = 0;; i += 2) {
      if (a[i] == sep) {
        EXPECT_EQ(a[i + 1], sep);
        if (current.empty()) break;
        lines.push_back(current);
        current.clear();
      } else {
        current.emplace_back(a[i], a[i + 1]);
      }
    }
    std::free(a);
    return lines;
  }
};

std::vector<double> gridXY(int nx, int ny, double step) {
  std::vector<double> xy;
  for (int j = 0; j < ny; j++)
    for (int i = 0; i < nx; i++) {
      xy.push_back(i * step);
      xy.push_back(j * step);
    }
  return xy;
}

std::vector<double> randomXY(int n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0, 100);
  std::vector<double> xy;
  for (int i = 0; i < 2 * n; i++) xy.push_back(u(rng));
  return xy;
}

std::vector<double> valuesOf(const std::vector<double>& xy, double (*f)(double, double)) {
  std::vector<double> v;
  for (size_t i = 0; i < xy.size(); i += 2) v.push_back(f(xy[i], xy[i + 1]));
  return v;
}

TEST(TQ_Triangulation2d, ThreePointsGiveOneInnerAndSevenOuterTriangles) {
  Flat f({0, 0, 10, 0, 4, 6});
  ASSERT_EQ(TQ_Triangulation2d_NumPts(f.h), 3);
  ASSERT_EQ(f.tris(), 8);
  int inner = 0;
  std::set<int> corners;
  for (int t = 0; t < 8; t++) {
    bool hasCorner = false;
    for (int i = 0; i < 3; i++) {
      int v = TQ_Triangulation2d_TriPt(f.h, t, i);
      EXPECT_GE(v, -4);
      EXPECT_LE(v, 2);
      if (v < 0) corners.insert(v);
      hasCorner = hasCorner || v < 0;
      // Neighbours are mutual and share the edge opposite vertex i.
      int n = TQ_Triangulation2d_TriNeigh(f.h, t, i);
      if (n < 0) continue;
      int back = 0;
      for (int k = 0; k < 3; k++) back += TQ_Triangulation2d_TriNeigh(f.h, n, k) == t;
      EXPECT_EQ(back, 1);
    }
    EXPECT_EQ(TQ_Triangulation2d_TriOut(f.h, t), hasCorner ? 1 : 0);
    EXPECT_EQ(orient2Sign(f.vertex(t, 0), f.vertex(t, 1), f.vertex(t, 2)), 1);
    inner += !hasCorner;
  }
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(corners, (std::set<int>{-4, -3, -2, -1}));
  // Margin 1 % of the diagonal of (0,0)-(10,6).
  double m = 0.01 * std::sqrt(136.0);
  EXPECT_EQ(f.self()->_cornerPoints[0], TQ_Vec2(-m, -m));
  EXPECT_EQ(f.self()->_cornerPoints[2], TQ_Vec2(10 + m, 6 + m));
}

TEST(TQ_Triangulation2d, TooFewPointsIsFatal) {
  for (int n : {0, 1, 2}) {
    double xy[4] = {0, 0, 1, 1};
    auto r = tq_test::RunInChild([&] { TQ_Triangulation2d_Construct(n, xy); });
    EXPECT_TRUE(r.signaled) << n;
    EXPECT_EQ(tq_test::MaskLines(r.out), "ERROR:FATAL:nPts > 2 failed!\t(src/TQ_Triangulation2d:N)\n");
  }
}

TEST(TQ_Triangulation2d, RepeatedAndNonFinitePointsAreNoVertices) {
  std::vector<double> xy = gridXY(5, 5, 1);
  const size_t grid = xy.size() / 2;
  xy.insert(xy.end(), {2, 2, NAN, 1, 3, INFINITY, 1e-13, 4});
  Flat f(xy);
  std::set<int> used;
  for (int t = 0; t < f.tris(); t++)
    for (int i = 0; i < 3; i++) used.insert(TQ_Triangulation2d_TriPt(f.h, t, i));
  // Of a point and its repeat, whichever the shuffle offers first is the vertex.
  const int g = static_cast<int>(grid);
  EXPECT_EQ(used.count(12) + used.count(g), 1u);           // (2, 2) twice
  EXPECT_EQ(used.count(20) + used.count(g + 3), 1u);       // (0, 4) and 1e-13 beside it
  EXPECT_FALSE(used.count(g + 1));
  EXPECT_FALSE(used.count(g + 2));
  for (int v = 0; v < g; v++) {
    if (v != 12 && v != 20) {
      EXPECT_TRUE(used.count(v)) << v;
    }
  }
  EXPECT_EQ(f.tris(), 2 + 2 * g);
}

TEST(TQ_Triangulation2d, SameInputGivesTheSameArraysWhateverRanBefore) {
  std::vector<double> xy = randomXY(300, 3);
  TQ_System::srand(77);
  Flat a(xy);
  uint64_t state = TQ_System::rand_next;
  for (int i = 0; i < 1000; i++) TQ_System::rand();
  Flat b(xy);
  ASSERT_EQ(a.tris(), b.tris());
  for (int t = 0; t < a.tris(); t++)
    for (int i = 0; i < 3; i++) {
      ASSERT_EQ(TQ_Triangulation2d_TriPt(a.h, t, i), TQ_Triangulation2d_TriPt(b.h, t, i));
      ASSERT_EQ(TQ_Triangulation2d_TriNeigh(a.h, t, i), TQ_Triangulation2d_TriNeigh(b.h, t, i));
    }
  // The program's generator goes on as if nothing had borrowed it.
  TQ_System::srand(77);
  EXPECT_EQ(TQ_System::rand_next, state);
}

TEST(TQ_Triangulation2d, TriContainingLocatesInsideAndOutsideTheData) {
  std::vector<double> xy = randomXY(500, 5);
  Flat f(xy);
  std::mt19937_64 rng(9);
  std::uniform_real_distribution<double> u(-0.5, 100.5);
  for (int k = 0; k < 300; k++) {
    double p[2] = {u(rng), u(rng)};
    int start = k % 3 == 0 ? -1 : static_cast<int>(rng() % f.tris());
    int t = TQ_Triangulation2d_TriContaining(f.h, xy.data(), p, start);
    ASSERT_GE(t, 0);
    EXPECT_EQ(f.self()->IndexOfVisibleEdge(xy.data(), t, p), -1);
    for (int i = 0; i < 3; i++)
      EXPECT_GE(orient2Sign(f.vertex(t, (i + 1) % 3), f.vertex(t, (i + 2) % 3), TQ_Vec2(p[0], p[1])), 0);
  }
  // Outside the data but inside the enlarged box: an out triangle.
  double beside[2] = {-0.5, 50};
  int t = TQ_Triangulation2d_TriContaining(f.h, xy.data(), beside, -1);
  ASSERT_GE(t, 0);
  EXPECT_EQ(TQ_Triangulation2d_TriOut(f.h, t), 1);
  for (double far : {-1000.0, 1e9}) {
    double p[2] = {far, 50};
    EXPECT_EQ(TQ_Triangulation2d_TriContaining(f.h, xy.data(), p, -1), -1);
  }
}

TEST(TQ_Triangulation2d, CentresOfInnerAndOuterTriangles) {
  std::vector<double> xy = randomXY(50, 8);
  Flat f(xy);
  for (int t = 0; t < f.tris(); t++) {
    double c[2], cc[2];
    TQ_Triangulation2d_GetCenter(f.h, xy.data(), t, c);
    TQ_Triangulation2d_GetCircumcenter(f.h, xy.data(), t, cc);
    TQ_Vec2 a = f.vertex(t, 0), b = f.vertex(t, 1), d = f.vertex(t, 2);
    EXPECT_NEAR(c[0], (a.x + b.x + d.x) / 3, 1e-12);
    EXPECT_NEAR(c[1], (a.y + b.y + d.y) / 3, 1e-12);
    double r = f.self()->Circumradius(xy.data(), t);
    ASSERT_TRUE(std::isfinite(r));
    for (const TQ_Vec2& v : {a, b, d}) EXPECT_NEAR(std::hypot(v.x - cc[0], v.y - cc[1]), r, 1e-9 * r);
  }
}

TEST(TQ_Triangulation2d, NoIsolineGivesASingleSeparatorPair) {
  std::vector<double> xy = gridXY(6, 6, 1);
  Flat f(xy);
  std::vector<double> values = valuesOf(xy, [](double x, double) { return x; });
  for (int mode : {0, 1, 2, 3}) {
    double* a = TQ_Triangulation2d_CreateIsolines(f.h, xy.data(), values.data(), -1, mode);
    EXPECT_EQ(a[0], TQ_Triangulation2d_sep);
    EXPECT_EQ(a[1], TQ_Triangulation2d_sep);
    std::free(a);
  }
  // An unknown mode draws nothing even where lines exist.
  EXPECT_TRUE(f.isolines(values, 2.5, 3).empty());
  EXPECT_TRUE(f.isolines(values, 2.5, -1).empty());
}

TEST(TQ_Triangulation2d, IsolineAcrossAConvexGridIsOneStraightLine) {
  std::vector<double> xy = gridXY(9, 9, 1);
  Flat f(xy);
  std::vector<double> values = valuesOf(xy, [](double x, double) { return x; });
  for (double level : {2.5, 4.25, 7.75}) {
    for (int mode : {0, 2}) {
      std::vector<Line> lines = f.isolines(values, level, mode);
      ASSERT_EQ(lines.size(), 1u) << level;
      const Line& l = lines[0];
      // From one side of the hull to the other, y moving one way only.
      EXPECT_EQ(std::min(l.front().y, l.back().y), 0);
      EXPECT_EQ(std::max(l.front().y, l.back().y), 8);
      double dir = l.back().y - l.front().y;
      for (size_t i = 0; i < l.size(); i++) {
        EXPECT_DOUBLE_EQ(l[i].x, level);
        if (i) {
          EXPECT_GT((l[i].y - l[i - 1].y) * dir, 0);
        }
      }
    }
    EXPECT_TRUE(f.isolines(values, level, 1).empty());
  }
}

TEST(TQ_Triangulation2d, IsolinesOfALinearFieldAreStraight) {
  std::vector<double> xy = randomXY(400, 13);
  Flat f(xy);
  auto field = [](double x, double y) { return 0.3 * x - 0.7 * y + 2; };
  std::vector<double> values = valuesOf(xy, field);
  int lines = 0;
  for (double level : {-40.0, -20.5, -3.3, 10.0}) {
    for (const Line& l : f.isolines(values, level, 0)) {
      lines++;
      ASSERT_GE(l.size(), 2u);
      // Every point on the level, and the points in order along the line.
      TQ_Vec2 d = l.back() - l.front();
      EXPECT_NEAR(0.3 * d.x - 0.7 * d.y, 0, 1e-9);
      for (size_t i = 0; i < l.size(); i++) {
        EXPECT_NEAR(field(l[i].x, l[i].y), level, 1e-9);
        if (i) {
          EXPECT_GT((l[i] - l[i - 1]).Dot(d), 0);
        }
      }
    }
  }
  EXPECT_GE(lines, 4);
}

TEST(TQ_Triangulation2d, ClosedIsolineAroundAPeak) {
  std::vector<double> xy = gridXY(11, 11, 1);
  // Nudged off the grid so the level meets no vertex.
  for (size_t i = 0; i < xy.size(); i++) xy[i] += 1e-3 * std::sin(double(i));
  Flat f(xy);
  std::vector<double> values =
      valuesOf(xy, [](double x, double y) { return -(x - 5) * (x - 5) - (y - 5) * (y - 5); });
  for (int mode : {0, 1}) {
    std::vector<Line> lines = f.isolines(values, -6.5, mode);
    ASSERT_EQ(lines.size(), 1u);
    const Line& l = lines[0];
    ASSERT_GT(l.size(), 8u);
    EXPECT_NEAR(l.front().x, l.back().x, 1e-12);
    EXPECT_NEAR(l.front().y, l.back().y, 1e-12);
    for (const TQ_Vec2& p : l) EXPECT_NEAR(std::hypot(p.x - 5, p.y - 5), std::sqrt(6.5), 0.3);
  }
  EXPECT_TRUE(f.isolines(values, -6.5, 2).empty());
}

TEST(TQ_Triangulation2d, TrimPeelsLongTrianglesFromTheOutside) {
  // A grid with points pushed slightly out of its lower edge: the thin
  // triangles along that edge have huge circumcircles.
  std::vector<double> xy = gridXY(8, 8, 1);
  for (int i = 0; i < 7; i++) xy.insert(xy.end(), {i + 0.5, -0.01});
  Flat f(xy);
  std::vector<char> before(f.self()->_out, f.self()->_out + f.tris());
  EXPECT_EQ(TQ_Triangulation2d_Trim(f.h, xy.data(), 1e9), 0);
  EXPECT_EQ(std::vector<char>(f.self()->_out, f.self()->_out + f.tris()), before);

  const double maxRadius = 1.0;
  int count = TQ_Triangulation2d_Trim(f.h, xy.data(), maxRadius);
  EXPECT_GT(count, 0);
  int newlyOut = 0;
  for (int t = 0; t < f.tris(); t++) {
    double r = f.self()->Circumradius(xy.data(), t);
    if (TQ_Triangulation2d_TriOut(f.h, t) && !before[t]) {
      newlyOut++;
      EXPECT_GT(r, maxRadius);
    }
    if (TQ_Triangulation2d_TriOut(f.h, t)) continue;
    // What stays inside borders the outside only with small triangles.
    for (int i = 0; i < 3; i++) {
      int n = TQ_Triangulation2d_TriNeigh(f.h, t, i);
      if (n >= 0 && TQ_Triangulation2d_TriOut(f.h, n)) {
        EXPECT_LE(r, maxRadius);
      }
    }
  }
  EXPECT_EQ(newlyOut, count);
  EXPECT_EQ(TQ_Triangulation2d_Trim(f.h, xy.data(), maxRadius), 0);
}

TEST(TQ_Triangulation2d, SmoothingAveragesOverTrianglesInside) {
  std::vector<double> xy = gridXY(7, 7, 1);
  xy.insert(xy.end(), {3.3, 3.6});
  Flat f(xy);
  const int n = static_cast<int>(xy.size() / 2);
  std::vector<double> constant(n, 4.5);
  TQ_Triangulation2d_SmoothValues(f.h, constant.data());
  for (double v : constant) EXPECT_DOUBLE_EQ(v, 4.5);

  std::vector<double> spike(n, 0);
  const int centre = 3 + 7 * 3;
  spike[centre] = 9;
  TQ_Triangulation2d_SmoothValues(f.h, spike.data());
  EXPECT_GT(spike[centre], 0);
  EXPECT_LT(spike[centre], 9);
  EXPECT_GT(spike[centre + 1], 0);
  EXPECT_EQ(spike[0], 0);
  // The centre's value is the mean of its triangles' means: 9/3 per triangle.
  EXPECT_DOUBLE_EQ(spike[centre], 3.0);
}

}  // namespace

TEST(TQ_Triangulation2d, IsolineAtALevelThatVerticesHold) {
  // Levels 3 and 5 run through whole columns of grid points: a vertex on the
  // level counts as above it when entering and leaving, so the line still
  // crosses the grid once, along x = level.
  std::vector<double> xy = gridXY(9, 9, 1);
  Flat f(xy);
  std::vector<double> values = valuesOf(xy, [](double x, double) { return x; });
  for (double level : {3.0, 5.0}) {
    std::vector<Line> lines = f.isolines(values, level, 0);
    ASSERT_EQ(lines.size(), 1u) << level;
    const Line& l = lines[0];
    EXPECT_EQ(std::min(l.front().y, l.back().y), 0);
    EXPECT_EQ(std::max(l.front().y, l.back().y), 8);
    for (const TQ_Vec2& p : l) EXPECT_DOUBLE_EQ(p.x, level);
  }
}

// Tests of the 3D Delaunay triangulation: the box start, insertion on random,
// grid and degenerate inputs checked by the exact in-sphere predicate on every
// cell and every point, volumes summing to the box, refusals, stars, rings,
// depths and hidden links.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "TQ_DelaunayTriangulation.h"
#include "tq_test_support.h"

namespace {

double volumeSum(const TQ_DelaunayTriangulation& d) {
  double v = 0;
  for (int i = 0; i < d._t.count; i++) v += d._t[i].Vol6(d._p) / 6;
  return v;
}

// No point strictly inside any cell's circumsphere: every point against
// every cell (slow, exact).
int pointsInAnySphere(const TQ_DelaunayTriangulation& d) {
  int n = 0;
  for (int t = 0; t < d._t.count; t++)
    for (int i = 0; i < d._p.count; i++)
      if (d._t[t].IndexOf(i) < 0 && d.HasInSphere(t, i)) n++;
  return n;
}

void expectSound(const TQ_DelaunayTriangulation& d, double boxVolume, bool allPairs) {
  std::string out = tq_test::CaptureStdout([&] {
    EXPECT_EQ(d.NumWrongConnections(), 0);
    EXPECT_EQ(d.NumNegVols(), 0);
    EXPECT_EQ(d.NumInSphere(), 0);
  });
  EXPECT_EQ(out, "");
  EXPECT_NEAR(volumeSum(d), boxVolume, 1e-9 * boxVolume);
  if (allPairs) {
    EXPECT_EQ(pointsInAnySphere(d), 0);
  }
  for (int i = 0; i < d._closeTet.count; i++) ASSERT_LT(d._closeTet[i], d._t.count);
}

}  // namespace

TEST(TQ_DelaunayTriangulation, BoxStart) {
  TQ_DelaunayTriangulation d;
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 10), 0);
  EXPECT_EQ(d.NumNodes(), 8);
  EXPECT_EQ(d._t.count, 5);
  EXPECT_EQ(d._gridFactor, 1e5);
  EXPECT_EQ(d._nInside, 5);
  std::set<int> centre(d._t[4].neighbour, d._t[4].neighbour + 4);
  EXPECT_EQ(centre, (std::set<int>{0, 1, 2, 3}));
  for (int i = 0; i < 4; i++) {
    int linked = 0;
    for (int n : d._t[i].neighbour) {
      if (n >= 0) {
        EXPECT_EQ(n, 4);
      }
      linked += n >= 0;
    }
    EXPECT_EQ(linked, 1);
  }
  expectSound(d, 1, true);
  float lo[3], hi[3];
  ASSERT_EQ(d.BoundingBox(lo, hi), 1);
  EXPECT_EQ(hi[2], 1.0f);
  TQ_DelaunayTriangulation empty;
  EXPECT_EQ(empty.BoundingBox(lo, hi), 0);
}

TEST(TQ_DelaunayTriangulation, RefusedBoxes) {
  struct Case {
    TQ_Vec a, b;
  } cases[] = {{{0, 0, 0}, {1, 1, 0}},          {{0, 0, 0}, {-1, 1, 1}},
               {{0, 0, 0}, {1, NAN, 1}},        {{0, 0, 0}, {INFINITY, 1, 1}},
               {{1e6, 0, 0}, {1e6 + 1, 1, 1}},  // grid coordinates beyond 32 bits
               {{0, 0, 0}, {1e6, 1e6, 1}},      // z below one grid step of x and y
               {{0, 0, 0}, {1, 9.99e-6, 1}}};
  for (const Case& c : cases) {
    TQ_DelaunayTriangulation d;
    std::string out = tq_test::CaptureStdout([&] { EXPECT_EQ(d.Init(c.a, c.b, 5), 1); });
    EXPECT_NE(out.find("ERROR: the triangulation box"), std::string::npos) << out;
    EXPECT_EQ(d.NumNodes(), 0);
    EXPECT_EQ(d.Insert(TQ_Vec(0.5, 0.5, 0.5)), -1);
  }
  // A thin box of a few grid steps still takes points.
  TQ_DelaunayTriangulation thin;
  ASSERT_EQ(thin.Init(TQ_Vec(0, 0, 0), TQ_Vec(1e6, 1e6, 50), 5), 0);
  EXPECT_EQ(thin.Insert(TQ_Vec(5e5, 5e5, 25)), 8);
}

TEST(TQ_DelaunayTriangulation, SnappingDuplicatesAndOutsidePoints) {
  TQ_DelaunayTriangulation d;
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 10), 0);
  int i = d.Insert(TQ_Vec(0.123456789, 0.5, 0.5));
  EXPECT_EQ(i, 8);
  EXPECT_DOUBLE_EQ(d._p[8].x, 0.12346);
  EXPECT_EQ(d.Insert(TQ_Vec(0.123456789, 0.5, 0.5)), -1);
  EXPECT_EQ(d.Insert(TQ_Vec(0.123458, 0.5000004, 0.5)), -1);  // below the grid step
  int points = d.NumNodes(), cells = d._t.count;
  for (TQ_Vec p : {TQ_Vec(1.5, 0.5, 0.5), TQ_Vec(-0.1, 0.5, 0.5), TQ_Vec(0.5, 0.5, 1),
                   TQ_Vec(0, 0.3, 0.3), TQ_Vec(0.5, 0.999996, 0.5), TQ_Vec(NAN, 0.5, 0.5),
                   TQ_Vec(0.5, INFINITY, 0.5)}) {
    EXPECT_EQ(d.Insert(p), -1) << p;
  }
  EXPECT_EQ(d.NumNodes(), points);
  EXPECT_EQ(d._t.count, cells);
  expectSound(d, 1, true);
}

TEST(TQ_DelaunayTriangulation, NegativeCoordinatesSnapConsistently) {
  // Truncation toward zero maps negative coordinates up by one step; stored
  // points must still be distinct on the predicates' grid.
  TQ_DelaunayTriangulation d;
  ASSERT_EQ(d.Init(TQ_Vec(-1, -1, -1), TQ_Vec(1, 1, 1), 100), 0);
  EXPECT_EQ(d._gridFactor, 5e4);
  std::mt19937 gen(3);
  std::uniform_int_distribution<int> u(-3, 3);
  int inserted = 0;
  for (int n = 0; n < 300; n++) {
    TQ_Vec p(u(gen) * 2e-5, u(gen) * 2e-5, u(gen) * 2e-5);  // a cluster of grid steps about 0
    inserted += d.Insert(p) >= 0;
  }
  EXPECT_GT(inserted, 100);
  EXPECT_LE(inserted, 343);
  expectSound(d, 8, true);
  for (int i = 8; i < d._p.count; i++)
    for (int j = i + 1; j < d._p.count; j++) ASSERT_NE(d._p[i], d._p[j]);
}

TEST(TQ_DelaunayTriangulation, RandomPointsAreDelaunay) {
  TQ_DelaunayTriangulation d;
  ASSERT_EQ(d.Init(TQ_Vec(-2, 1, 0), TQ_Vec(3, 2, 4), 400), 0);
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> ux(-2, 3), uy(1, 2), uz(0, 4);
  for (int n = 0; n < 400; n++) {
    int m = d.Insert(TQ_Vec(ux(gen), uy(gen), uz(gen)));
    if (m < 0) continue;
    // Every new cell has the new point as vertex 0.
    int withM = 0;
    for (int t = 0; t < d._t.count; t++) withM += d._t[t].vertex[0] == m;
    EXPECT_GT(withM, 3);
  }
  expectSound(d, 5 * 1 * 4, true);
  // Point location: the answered cell contains the point (no face sees it).
  for (int n = 0; n < 200; n++) {
    TQ_Vec p(ux(gen), uy(gen), uz(gen));
    int t = d.TetContaining(p);
    ASSERT_GE(t, 0);
    EXPECT_EQ(d._t[t].IndexOfFaceSeenBy(d._p, p, d._gridFactor), -1);
  }
  EXPECT_EQ(d.TetContaining(TQ_Vec(10, 1.5, 2)), -1);
}

// The biased order: a permutation that keeps the rounds (the last half of
// the order holds the last half of the points given, the quarter before it
// the quarter before, ...), orders each round along the curve (neighbours
// in a round lie close together), and gives the same triangulation as the
// random order it came from.
TEST(TQ_DelaunayTriangulation, BiasedOrderKeepsTheRoundsAndTheTriangulation) {
  std::mt19937 gen(23);
  std::uniform_real_distribution<double> ux(-2, 3), uy(1, 2), uz(0, 4);
  std::vector<TQ_Vec> pts;
  for (int n = 0; n < 3000; n++) pts.emplace_back(ux(gen), uy(gen), uz(gen));
  pts.emplace_back(-7, 1.5, 2);  // outside the box: kept, refused by Insert
  std::vector<const TQ_Vec*> given;
  for (const TQ_Vec& p : pts) given.push_back(&p);
  std::vector<const TQ_Vec*> order = given;
  const TQ_Vec lo(-2, 1, 0), hi(3, 2, 4);
  TQ_DelaunayTriangulation::BiasedRandomOrder(order, lo, hi);
  for (size_t end = order.size(), start; end > 0; end = start) {
    start = end > 64 ? end / 2 : 0;
    EXPECT_EQ(std::multiset<const TQ_Vec*>(order.begin() + start, order.begin() + end),
              std::multiset<const TQ_Vec*>(given.begin() + start, given.begin() + end));
  }
  auto meanStep = [](const std::vector<const TQ_Vec*>& o, size_t from) {
    double sum = 0;
    for (size_t i = from + 1; i < o.size(); i++) sum += (*o[i] - *o[i - 1]).Length();
    return sum / static_cast<double>(o.size() - from - 1);
  };
  EXPECT_LT(meanStep(order, order.size() / 2), meanStep(given, given.size() / 2) / 5);

  // The cells as sets of input points, whichever order inserted them.
  auto cells = [&](const std::vector<const TQ_Vec*>& o) {
    TQ_DelaunayTriangulation d;
    EXPECT_EQ(d.Init(lo, hi, static_cast<int>(o.size())), 0);
    std::vector<long> inputOf(o.size() + 8, -1);
    for (const TQ_Vec* p : o) {
      const int m = d.Insert(*p);
      if (m >= 0) inputOf[m] = p - pts.data();
    }
    std::set<std::set<long>> all;
    for (int t = 0; t < d._t.count; t++) {
      std::set<long> c;
      for (int v : d._t[t].vertex) c.insert(v < 8 ? -1 - v : inputOf[v]);
      all.insert(c);
    }
    return all;
  };
  const auto expected = cells(given);
  EXPECT_GT(expected.size(), 15000u);
  EXPECT_EQ(cells(order), expected);
}

TEST(TQ_DelaunayTriangulation, DegenerateInputsStayDelaunay) {
  struct Case {
    const char* what;
    std::function<TQ_Vec(int)> point;
    int count;
  } cases[] = {
      {"cospherical grid", [](int i) { return TQ_Vec(0.1 + 0.2 * (i % 5), 0.1 + 0.2 * (i / 5 % 5), 0.1 + 0.2 * (i / 25)); }, 125},
      {"coplanar", [](int i) { return TQ_Vec(0.05 + 0.9 * ((i * 37) % 101) / 101.0, 0.05 + 0.9 * ((i * 59) % 103) / 103.0, 0.5); }, 150},
      {"collinear", [](int i) { return TQ_Vec(0.01 + 0.98 * i / 100.0, 0.5, 0.5); }, 100},
      {"duplicates", [](int i) { return TQ_Vec(0.3 + 0.1 * (i % 3), 0.4, 0.6 - 0.1 * (i % 2)); }, 60},
      {"on a sphere", [](int i) {
         double th = 0.7 * i, ph = std::acos(1 - 2 * (i + 0.5) / 200);
         return TQ_Vec(0.5 + 0.4 * std::sin(ph) * std::cos(th), 0.5 + 0.4 * std::sin(ph) * std::sin(th), 0.5 + 0.4 * std::cos(ph));
       }, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQ_DelaunayTriangulation d;
    ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), c.count), 0);
    for (int i = 0; i < c.count; i++) d.Insert(c.point(i));
    expectSound(d, 1, true);
  }
}

TEST(TQ_DelaunayTriangulation, SelfTestsReportNoErrors) {
  std::srand(1);
  TQ_DelaunayTriangulation d;
  std::string out = tq_test::MaskLines(tq_test::CaptureStdout([&] { d.TestRandom("25000"); }));
  for (const char* piece : {"0 inserted\t(src/", "10000 inserted\t(src/", "20000 inserted\t(src/",
                            "\n0 wrong connections.\n0 negative volume tets.\n0 points in spheres.\n",
                            " s CPU time\n", " tets searched per point\n"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
  EXPECT_EQ(out.find("30000 inserted"), std::string::npos);
  EXPECT_EQ(d._nInside, d._t.count);
  EXPECT_NEAR(volumeSum(d), 1, 1e-9);

  TQ_DelaunayTriangulation g;
  out = tq_test::MaskLines(tq_test::CaptureStdout([&] { g.TestGrid("3"); }));
  EXPECT_EQ(g.NumNodes(), 35);
  EXPECT_DOUBLE_EQ(g._p[8].x, 0.0001);
  EXPECT_DOUBLE_EQ(g._p[9 + 3 * 3 - 1].x, 0.32676);
  EXPECT_DOUBLE_EQ(g._p[34].x, 0.65342);
  EXPECT_NE(out.find("grid layer 2\t(src/"), std::string::npos);
  EXPECT_NE(out.find("35 nodes.\n"), std::string::npos);
  EXPECT_NE(out.find("\n0 wrong connections.\n0 negative volume tets.\n0 points in spheres.\n"),
            std::string::npos) << out;

  TQ_DelaunayTriangulation big;
  out = tq_test::CaptureStdout([&] { big.TestGrid("12"); });
  EXPECT_NE(out.find("\n0 wrong connections.\n0 negative volume tets.\n0 points in spheres.\n"),
            std::string::npos) << out;
  EXPECT_EQ(big.NumNodes(), 8 + 12 * 12 * 12);
  EXPECT_NEAR(volumeSum(big), 1, 1e-9);

  TQ_DelaunayTriangulation none;
  out = tq_test::CaptureStdout([&] { none.TestGrid("x"); none.TestRandom("-5"); });
  EXPECT_EQ(none.NumNodes(), 8);
}

TEST(TQ_DelaunayTriangulation, ChecksFindBrokenLinks) {
  TQ_DelaunayTriangulation d;
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 10), 0);
  d._t[0].neighbour[1] = d._t.count;
  std::string out = tq_test::MaskLines(tq_test::CaptureStdout([&] { EXPECT_EQ(d.NumWrongConnections(), 1); }));
  EXPECT_EQ(out,
            "src/TQ_DelaunayTriangulation_checks:N:\"wrong connection\" = 'wrong connection'\n"
            "src/TQ_DelaunayTriangulation_checks:N:iTet = '0'\n"
            "src/TQ_DelaunayTriangulation_checks:N:_t.Size() = '5'\n"
            "src/TQ_DelaunayTriangulation_checks:N:_t[iTet] = 'v:\t0\t1\t3\t4, n:\t4\t5\t-1\t-1'\n");
}

TEST(TQ_DelaunayTriangulation, DumpAndUnsupportedFormats) {
  TQ_DelaunayTriangulation d;
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 10), 0);
  std::string out = tq_test::CaptureStdout([&] { d.Dump(); });
  int lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 1 + 8 + 1 + 5 + 3 + 27000);
  EXPECT_EQ(out.find("DelaunayTetMesh: 8 nodes:\n0\t0 0 0\n"), 0u);
  out = tq_test::CaptureStdout([&] {
    d.ReadDtFile("x.dt");
    EXPECT_EQ(d.WriteGrd("x.grd"), 1);
  });
  EXPECT_NE(out.find("WARNING: reading BReTUS formats not supported!"), std::string::npos);
  EXPECT_NE(out.find("WARNING: writing BReTUS formats not supported!"), std::string::npos);
  EXPECT_EQ(d.NumNodes(), 8);
  EXPECT_FALSE(tq_test::ReadFile("x.grd").size());
}

namespace {

// Whether q lies strictly inside the sphere through the corners of cell t,
// by the circumcentre in long double. Points on the sphere (the box corners
// are co-spherical) are not inside; near is set when q is too close to the
// sphere to tell otherwise.
bool inSphereOracle(const TQ_DelaunayTriangulation& d, int t, const TQ_Vec& q, bool& near) {
  const TQ_Vec& a = d._p[d._t[t].vertex[0]];
  long double m[3][4];
  for (int r = 0; r < 3; r++) {
    const TQ_Vec& b = d._p[d._t[t].vertex[r + 1]];
    const long double e[3] = {(long double)b.x - a.x, (long double)b.y - a.y, (long double)b.z - a.z};
    for (int c = 0; c < 3; c++) m[r][c] = 2 * e[c];
    m[r][3] = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
  }
  // Gaussian elimination with partial pivoting for the centre relative to a.
  for (int c = 0; c < 3; c++) {
    int piv = c;
    for (int r = c + 1; r < 3; r++)
      if (std::fabs((double)m[r][c]) > std::fabs((double)m[piv][c])) piv = r;
    for (int k = 0; k < 4; k++) std::swap(m[c][k], m[piv][k]);
    for (int r = 0; r < 3; r++) {
      if (r == c) continue;
      const long double f = m[r][c] / m[c][c];
      for (int k = c; k < 4; k++) m[r][k] -= f * m[c][k];
    }
  }
  const long double o[3] = {m[0][3] / m[0][0], m[1][3] / m[1][1], m[2][3] / m[2][2]};
  const long double r2 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
  const long double w[3] = {(long double)q.x - a.x - o[0], (long double)q.y - a.y - o[1],
                            (long double)q.z - a.z - o[2]};
  const long double d2 = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  const double gap = std::fabs((double)(d2 - r2));
  near = gap > 1e-15 * (double)r2 && gap < 1e-9 * (double)r2;
  return d2 < r2 && gap > 1e-15 * (double)r2;
}

int inSphereCountOracle(const TQ_DelaunayTriangulation& d) {
  int n = 0;
  for (int i = 0; i < d._nInside; i++)
    for (int j = 0; j < 4; j++) {
      const int a = d._t[i].neighbour[j];
      if (a < 0) continue;
      bool near = false;
      n += inSphereOracle(d, a, d._p[d._t[i].vertex[j]], near);
      EXPECT_FALSE(near) << i << " " << j;
    }
  return n;
}

}  // namespace

TEST(TQ_DelaunayTriangulation, InSphereCountOfAMeshThatIsNotDelaunay) {
  // Points moved after the insertion keep every cell positive but break the
  // empty-sphere rule across some faces; each such face counts from the
  // cell on either side whose opposite corner lies in the other's sphere.
  TQ_DelaunayTriangulation d;
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> u(0.05, 0.95);
  ASSERT_EQ(d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), 60), 0);
  for (int i = 0; i < 60; i++) d.Insert(TQ_Vec(u(gen), u(gen), u(gen)));
  int count = -1, negative = -1;
  tq_test::CaptureStdout([&] { count = d.NumInSphere(); });
  EXPECT_EQ(count, 0);
  std::set<int> move;
  for (int v = 8; v < d._p.count; v += 5) move.insert(v);
  for (int v : move) {
    TQ_Vec moved = d._p[v] + TQ_Vec(0.006, -0.005, 0.004);
    d._p[v] = TQ_Vec(std::round(moved.x * 1e5) / 1e5, std::round(moved.y * 1e5) / 1e5,
                     std::round(moved.z * 1e5) / 1e5);
  }
  tq_test::CaptureStdout([&] { negative = d.NumNegVols(); });
  ASSERT_EQ(negative, 0);
  const int want = inSphereCountOracle(d);
  ASSERT_GT(want, 0);
  // Renumber so that a cell of a broken face is cell 0: the first cell
  // counts like any other, as a neighbour too.
  int broken = -1;
  for (int t = 0; t < d._t.count && broken < 0; t++)
    for (int k = 0; k < 4; k++) {
      const int a = d._t[t].neighbour[k];
      bool near = false;
      if (a >= 0 && inSphereOracle(d, a, d._p[d._t[t].vertex[k]], near)) broken = a;
    }
  ASSERT_GT(broken, 0);
  std::swap(d._t[0], d._t[broken]);
  for (int t = 0; t < d._t.count; t++)
    for (int& nb : d._t[t].neighbour) nb = nb == 0 ? broken : nb == broken ? 0 : nb;
  ASSERT_EQ(inSphereCountOracle(d), want);
  tq_test::CaptureStdout([&] { count = d.NumInSphere(); });
  EXPECT_EQ(count, want);
  // With a split, only the inside cells count, and hidden links not at all.
  TQ_BitArray marks(d._t.count);
  for (int t = 0; t < d._t.count; t++)
    if (d._t[t].Center(d._p).x > 0.5) marks.Set(t);
  d.SetMarkedTetsOutside(marks);
  const int inside = inSphereCountOracle(d);
  tq_test::CaptureStdout([&] { count = d.NumInSphere(); });
  EXPECT_EQ(count, inside);
  EXPECT_LT(inside, want);
}

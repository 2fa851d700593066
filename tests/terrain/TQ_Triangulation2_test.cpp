// Tests of the plane Delaunay triangulation: the structure after every kind
// of input (each triangle counter-clockwise, neighbours mutual, the enlarged
// box covered, no vertex strictly inside any circumcircle by the exact
// predicate), degenerate inputs (grids, collinear and repeated points, points
// on edges), refusals, the bucket grid, edge look-up and the recovery of
// constrained segments by midpoint insertion that break lines rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "TQ_Message.h"
#include "TQ_Triangulation2.h"
#include "TQ_Triangulation2_predicates.h"
#include "tq_test_support.h"

namespace {

// Collects the messages sent while it lives instead of printing them.
class MessageLog {
 public:
  MessageLog() : saved_(tq_msg_func) {
    lines().clear();
    tq_msg_func = [](const char* m, const char* loc) {
      lines().push_back(std::string(m) + " (" + loc + ")");
    };
  }
  ~MessageLog() { tq_msg_func = saved_; }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }

 private:
  void (*saved_)(const char*, const char*);
};

struct Box {
  TQ_Vec2 min, max;
};

Box boxOf(const std::vector<TQ_Vec2>& pts) {
  Box b{pts[0], pts[0]};
  for (const TQ_Vec2& p : pts) {
    b.min = TQ_Vec2(std::min(b.min.x, p.x), std::min(b.min.y, p.y));
    b.max = TQ_Vec2(std::max(b.max.x, p.x), std::max(b.max.y, p.y));
  }
  return b;
}

int indexIn(const TQ_Tri2* t, const TQ_Tri2* n) {
  for (int i = 0; i < 3; i++)
    if (t->Nb(i) == n) return i;
  return -1;
}

// Checks everything a correct triangulation of the accepted points and the
// four corners must satisfy; returns the number of accepted points seen.
void expectDelaunay(const TQ_Triangulation2& tri, const std::vector<const TQ_Vec2*>& accepted) {
  ASSERT_EQ(tri._triangles.count, 2 + 2 * tri._nInserted);
  ASSERT_EQ(tri._nInserted, static_cast<int>(accepted.size()));
  std::vector<const TQ_Vec2*> vertices = accepted;
  for (const TQ_Vec2& c : tri._corners) vertices.push_back(&c);
  double area = 0;
  for (int k = 0; k < tri._triangles.count; k++) {
    const TQ_Tri2* t = tri._triangles[k];
    ASSERT_EQ(orient2Sign(*t->Pt(0), *t->Pt(1), *t->Pt(2)), 1) << "triangle " << k;
    area += (t->Pt(1)->x - t->Pt(0)->x) * (t->Pt(2)->y - t->Pt(0)->y) -
            (t->Pt(2)->x - t->Pt(0)->x) * (t->Pt(1)->y - t->Pt(0)->y);
    for (int i = 0; i < 3; i++) {
      const TQ_Tri2* n = t->Nb(i);
      const TQ_Vec2* from = t->Pt((i + 1) % 3);
      const TQ_Vec2* to = t->Pt((i + 2) % 3);
      if (!n) {
        // Only the enlarged box's sides lie on the hull.
        ASSERT_TRUE(tri.HasBoundingTriangle(t));
        continue;
      }
      int j = indexIn(n, t);
      ASSERT_GE(j, 0) << "neighbour relation not mutual at triangle " << k;
      ASSERT_EQ(n->Pt((j + 1) % 3), to);
      ASSERT_EQ(n->Pt((j + 2) % 3), from);
    }
    for (const TQ_Vec2* v : vertices)
      ASSERT_LE(inCircle2Sign(*t->Pt(0), *t->Pt(1), *t->Pt(2), *v), 0)
          << "vertex " << v->x << " " << v->y << " inside the circle of triangle " << k;
  }
  const TQ_Vec2* c = tri._corners;
  double boxArea = 2 * (c[2].x - c[0].x) * (c[2].y - c[0].y);
  EXPECT_NEAR(area, boxArea, 1e-9 * boxArea);
  for (const TQ_Vec2* p : accepted) EXPECT_NE(tri.Referencer(p, nullptr), nullptr);
}

// Inserts the points in a shuffled order; answers the accepted ones.
std::vector<const TQ_Vec2*> insertShuffled(TQ_Triangulation2& tri, const std::vector<TQ_Vec2>& pts,
                                           unsigned seed = 1) {
  std::vector<int> order(pts.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<int>(i);
  if (seed) std::shuffle(order.begin(), order.end(), std::mt19937(seed));
  std::vector<const TQ_Vec2*> accepted;
  for (int i : order)
    if (tri.Insert(&pts[i])) accepted.push_back(&pts[i]);
  return accepted;
}

std::vector<TQ_Vec2> grid(int nx, int ny, double step, TQ_Vec2 origin = TQ_Vec2(0, 0)) {
  std::vector<TQ_Vec2> pts;
  for (int j = 0; j < ny; j++)
    for (int i = 0; i < nx; i++) pts.emplace_back(origin.x + i * step, origin.y + j * step);
  return pts;
}

struct PointSetCase {
  const char* name;
  std::vector<TQ_Vec2> pts;
  int expectedAccepted;  // -1: all points
  unsigned seed;         // 0: in the given order
};

std::vector<PointSetCase> pointSets() {
  std::vector<PointSetCase> cases;
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(0, 1000);

  std::vector<TQ_Vec2> random;
  for (int i = 0; i < 400; i++) random.emplace_back(u(rng), u(rng));
  cases.push_back({"random", random, -1, 1});
  cases.push_back({"grid", grid(20, 20, 5), -1, 2});
  cases.push_back({"grid in row order", grid(25, 12, 1), -1, 0});
  // Grid points plus the midpoints of grid edges, which land on edges.
  std::vector<TQ_Vec2> onEdges = grid(8, 8, 2);
  for (TQ_Vec2 p : grid(7, 8, 2)) onEdges.emplace_back(p.x + 1, p.y);
  for (TQ_Vec2 p : grid(7, 7, 2)) onEdges.emplace_back(p.x + 1, p.y + 1);
  cases.push_back({"grid with edge midpoints", onEdges, -1, 3});

  std::vector<TQ_Vec2> line, diagonal;
  for (int i = 0; i < 60; i++) {
    line.emplace_back(i * 1.5, 7);
    diagonal.emplace_back(i * 0.1, 0.1 * i * 0.37);
  }
  cases.push_back({"collinear horizontal", line, -1, 4});
  cases.push_back({"nearly collinear diagonal", diagonal, -1, 5});
  const int circle[12][2] = {{5, 0}, {4, 3}, {3, 4}, {0, 5}, {-3, 4}, {-4, 3},
                             {-5, 0}, {-4, -3}, {-3, -4}, {0, -5}, {3, -4}, {4, -3}};
  std::vector<TQ_Vec2> cocircular{{0, 0}};
  for (auto& c : circle) cocircular.emplace_back(c[0] * 1000.0, c[1] * 1000.0);
  cases.push_back({"cocircular with centre", cocircular, -1, 6});

  std::vector<TQ_Vec2> map;
  for (int i = 0; i < 300; i++) map.emplace_back(2600000 + u(rng) * 0.1, 1200000 + u(rng) * 0.1);
  for (TQ_Vec2 p : grid(10, 10, 0.01)) map.emplace_back(2600010 + p.x, 1200010 + p.y);
  cases.push_back({"map coordinates", map, -1, 7});

  // Every point three times: exactly, and moved by far less than the minimum
  // distance; only one copy of each can be a vertex.
  std::vector<TQ_Vec2> repeated;
  for (int i = 0; i < 100; i++) {
    TQ_Vec2 p(u(rng), u(rng));
    repeated.push_back(p);
    repeated.push_back(p);
    repeated.emplace_back(p.x + 1e-9, p.y - 1e-9);
  }
  cases.push_back({"repeated points", repeated, 100, 8});
  return cases;
}

TEST(TQ_Triangulation2, EveryPointSetGivesAValidDelaunayTriangulation) {
  MessageLog quiet;
  for (const PointSetCase& c : pointSets()) {
    SCOPED_TRACE(c.name);
    Box b = boxOf(c.pts);
    TQ_Triangulation2 tri(b.min, b.max);
    std::vector<const TQ_Vec2*> accepted = insertShuffled(tri, c.pts, c.seed);
    EXPECT_EQ(static_cast<int>(accepted.size()),
              c.expectedAccepted < 0 ? static_cast<int>(c.pts.size()) : c.expectedAccepted);
    expectDelaunay(tri, accepted);
  }
}

TEST(TQ_Triangulation2, ConstructionMakesTwoTrianglesOverTheEnlargedBox) {
  MessageLog log;
  TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(300, 400));
  ASSERT_EQ(MessageLog::lines().size(), 1u);
  EXPECT_EQ(tq_test::MaskLines(MessageLog::lines()[0]),
            "Delaunay triangulation min point distance:5e-08 (src/TQ_Triangulation2:N)");
  // Margin: 1 % of the diagonal (500).
  const TQ_Vec2 expected[4] = {{-5, -5}, {305, -5}, {305, 405}, {-5, 405}};
  for (int k = 0; k < 4; k++) EXPECT_EQ(tri._corners[k], expected[k]) << k;
  EXPECT_DOUBLE_EQ(tri._minDist2, 5e-8 * 5e-8);
  ASSERT_EQ(tri._triangles.count, 2);
  EXPECT_EQ(tri._triangles[0]->Nb(1), tri._triangles[1]);
  EXPECT_EQ(tri._triangles[1]->Nb(1), tri._triangles[0]);
  EXPECT_EQ(tri._buckets._n, 10);
  for (int c = 0; c < 100; c++) EXPECT_EQ(tri._buckets._entries[c], 0);
  expectDelaunay(tri, {});
}

TEST(TQ_Triangulation2, RefusesPointsItCannotPlace) {
  MessageLog quiet;
  const double inf = INFINITY, nan = NAN;
  struct Case {
    const char* name;
    TQ_Vec2 min, max, p;
  } cases[] = {
      {"right of the box", {0, 0}, {10, 10}, {10.5, 5}},
      {"below the box, inside the margin", {0, 0}, {10, 10}, {5, -0.01}},
      {"far outside", {0, 0}, {10, 10}, {-1e9, 5}},
      {"not a number", {0, 0}, {10, 10}, {nan, 5}},
      {"infinite", {0, 0}, {10, 10}, {5, inf}},
      {"box of one point", {3, 3}, {3, 3}, {3, 3}},
      {"inverted box", {10, 10}, {0, 0}, {5, 5}},
      {"box beyond the exact range", {-1e300, 0}, {1e300, 1}, {0, 0.5}},
      {"box with a non-finite side", {0, 0}, {inf, 10}, {5, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TQ_Triangulation2 tri(c.min, c.max);
    const TQ_Vec2* existing = &c.p;
    EXPECT_EQ(tri.Insert(&c.p, &existing), 0);
    EXPECT_EQ(existing, nullptr);
    EXPECT_EQ(tri._nInserted, 0);
    EXPECT_EQ(tri._triangles.count, 2);
  }
}

TEST(TQ_Triangulation2, RepeatedPointIsRefusedAndNamesTheVertexThere) {
  MessageLog quiet;
  std::vector<TQ_Vec2> pts{{0, 0}, {100, 0}, {50, 80}, {50, 80}, {100, 0.000001}, {50, 30}};
  TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(100, 80));
  const TQ_Vec2* existing = nullptr;
  EXPECT_EQ(tri.Insert(&pts[0], &existing), 1);
  EXPECT_EQ(existing, nullptr);
  EXPECT_EQ(tri.Insert(&pts[1]), 1);
  EXPECT_EQ(tri.Insert(&pts[2]), 1);
  // The same pointer again, an equal point, and one within the minimum
  // distance (1.28e-8 here): each refused, each naming the vertex it repeats.
  EXPECT_EQ(tri.Insert(&pts[2], &existing), 0);
  EXPECT_EQ(existing, &pts[2]);
  EXPECT_EQ(tri.Insert(&pts[3], &existing), 0);
  EXPECT_EQ(existing, &pts[2]);
  TQ_Vec2 close(100, 1e-9);
  EXPECT_EQ(tri.Insert(&close, &existing), 0);
  EXPECT_EQ(existing, &pts[1]);
  EXPECT_EQ(tri._nInserted, 3);
  // Just beyond the minimum distance a point is a vertex of its own.
  EXPECT_EQ(tri.Insert(&pts[4], &existing), 1);
  EXPECT_EQ(existing, nullptr);
  EXPECT_EQ(tri.Insert(&pts[5]), 1);
  expectDelaunay(tri, {&pts[0], &pts[1], &pts[2], &pts[4], &pts[5]});
  EXPECT_EQ(tri.Referencer(&pts[3], nullptr), nullptr);
}

TEST(TQ_Triangulation2, PointOnAnEdgeLeavesNoFlatTriangle) {
  MessageLog quiet;
  // The last point lies on the edge between the two triangles of the square
  // (and on the common circle of all four corners).
  std::vector<TQ_Vec2> pts{{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {1, 0}};
  TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(2, 2));
  std::vector<const TQ_Vec2*> accepted;
  for (const TQ_Vec2& p : pts) {
    ASSERT_EQ(tri.Insert(&p), 1);
    accepted.push_back(&p);
    expectDelaunay(tri, accepted);
  }
}

TEST(TQ_Triangulation2, CocircularSquareKeepsTheDiagonalItHas) {
  MessageLog quiet;
  for (unsigned seed = 1; seed <= 6; seed++) {
    std::vector<TQ_Vec2> pts{{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(4, 4));
    insertShuffled(tri, pts, seed);
    int inner = 0;
    for (int k = 0; k < tri._triangles.count; k++) {
      TQ_Tri2* t = tri._triangles[k];
      if (tri.HasBoundingTriangle(t)) continue;
      inner++;
      for (int i = 0; i < 3; i++)
        if (t->Nb(i) && !tri.HasBoundingTriangle(t->Nb(i))) {
          EXPECT_EQ(tri.IsDelaunay(t, i), 1);
        }
    }
    EXPECT_EQ(inner, 2);
  }
}

TEST(TQ_Triangulation2, SameInputGivesTheSameTriangleList) {
  MessageLog quiet;
  std::vector<TQ_Vec2> pts = grid(15, 15, 1.0);
  auto listOf = [&pts](const TQ_Triangulation2& tri) {
    std::vector<long> ids;
    for (int k = 0; k < tri._triangles.count; k++)
      for (int i = 0; i < 3; i++) {
        const TQ_Vec2* p = tri._triangles[k]->Pt(i);
        long id = -1;
        for (int c = 0; c < 4; c++)
          if (p == &tri._corners[c]) id = -1 - c;
        ids.push_back(id < 0 ? id : static_cast<long>(p - pts.data()));
      }
    return ids;
  };
  TQ_Triangulation2 a(TQ_Vec2(0, 0), TQ_Vec2(14, 14)), b(TQ_Vec2(0, 0), TQ_Vec2(14, 14));
  insertShuffled(a, pts, 9);
  insertShuffled(b, pts, 9);
  EXPECT_EQ(listOf(a), listOf(b));
  // Storage sized ahead, for all points or too few of them, changes nothing.
  for (int reserve : {225, 10}) {
    TQ_Triangulation2 c(TQ_Vec2(0, 0), TQ_Vec2(14, 14));
    c.Reserve(reserve);
    insertShuffled(c, pts, 9);
    EXPECT_EQ(listOf(c), listOf(a)) << reserve;
  }
}

// The insertion order that the point import relies on: rounds of doubling
// size (the last holds half the points, the first at most 64), each sorted
// along the Hilbert curve of a 2^16 grid over the box, equal positions in
// the order given. Written out plainly here, as the reference.
TEST(TQ_Triangulation2, BiasedOrderIsStableHilbertOrderInRounds) {
  auto hilbert = [](uint32_t x, uint32_t y) {
    uint64_t d = 0;
    for (uint32_t s = 1u << 15; s > 0; s >>= 1) {
      const uint32_t rx = (x & s) ? 1 : 0, ry = (y & s) ? 1 : 0;
      d += uint64_t(s) * s * ((3 * rx) ^ ry);
      if (ry == 0) {
        if (rx == 1) {
          x = s - 1 - x;
          y = s - 1 - y;
        }
        std::swap(x, y);
      }
    }
    return d;
  };
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> u(-50, 250);
  std::vector<TQ_Vec2> pts;
  // Random points, many on a coarse lattice (equal keys), some off the box.
  for (int i = 0; i < 5000; i++)
    pts.emplace_back(i % 3 ? u(gen) : std::round(u(gen) / 40) * 40, u(gen));
  const TQ_Vec2 lo(0, 0), hi(200, 150);
  std::vector<const TQ_Vec2*> order;
  for (const TQ_Vec2& p : pts) order.push_back(&p);
  std::shuffle(order.begin(), order.end(), std::mt19937(4));
  std::vector<const TQ_Vec2*> expected = order;
  auto key = [&](const TQ_Vec2* p) {
    auto coord = [](double v, double l, double scale) -> uint32_t {
      const double f = (v - l) * scale;
      return !(f > 0) ? 0 : (f >= 65535 ? 65535 : static_cast<uint32_t>(f));
    };
    return hilbert(coord(p->x, lo.x, 65535 / (hi.x - lo.x)), coord(p->y, lo.y, 65535 / (hi.y - lo.y)));
  };
  for (size_t end = expected.size(); end > 0;) {
    const size_t start = end > 64 ? end / 2 : 0;
    std::stable_sort(expected.begin() + static_cast<long>(start), expected.begin() + static_cast<long>(end),
                     [&](const TQ_Vec2* a, const TQ_Vec2* b) { return key(a) < key(b); });
    end = start;
  }
  TQ_Triangulation2::BiasedRandomOrder(order, lo, hi);
  EXPECT_EQ(order, expected);
}

TEST(TQ_Triangulation2, FullBucketCellGetsAChildGrid) {
  MessageLog quiet;
  // Box (0,0)-(1000,1000): cells of about 103 units from (-14.1, -14.1); all
  // points below fall into cell 0.
  TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(1000, 1000));
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(0, 60);
  std::vector<TQ_Vec2> pts;
  for (int i = 0; i < 120; i++) pts.emplace_back(u(rng), u(rng));
  for (int i = 0; i < 99; i++) ASSERT_EQ(tri.Insert(&pts[i]), 1);
  EXPECT_EQ(tri._buckets._children[0], nullptr);
  EXPECT_EQ(tri._buckets._counts[0], 100);
  EXPECT_EQ(tri._buckets.Entry(pts[0]), tri._triangles.count - 1);
  ASSERT_EQ(tri.Insert(&pts[99]), 1);
  ASSERT_NE(tri._buckets._children[0], nullptr);
  // Hints now come from the child grid, which starts at the newest triangle.
  EXPECT_EQ(tri._buckets.Entry(pts[0]), tri._triangles.count - 1);
  EXPECT_NE(tri._buckets._entries[0], tri._triangles.count - 1);
  EXPECT_DOUBLE_EQ(tri._buckets._children[0]->_cellSize, tri._buckets._cellSize / 10);
  std::vector<const TQ_Vec2*> accepted;
  for (const TQ_Vec2& p : pts) accepted.push_back(&p);
  for (int i = 100; i < 120; i++) ASSERT_EQ(tri.Insert(&pts[i]), 1);
  expectDelaunay(tri, accepted);
}

TEST(TQ_Triangulation2, BucketCellsAreClampedToTheGrid) {
  TQ_IndexBuckets2 b;
  b.Init(TQ_Vec2(0, 0), 1, 10, 7, 100);
  const TQ_Vec2 probes[] = {{-5, -5}, {25, 3}, {3, 25}, {NAN, 1}, {1, INFINITY}, {9.99995, 9.99995}};
  for (const TQ_Vec2& p : probes) {
    b.AddEntry(p, 3);
    EXPECT_EQ(b.Entry(p), 3);
  }
  EXPECT_EQ(b.Entry(TQ_Vec2(5, 5)), 7);
}

TEST(TQ_Triangulation2, VisibleEdgeIsTheMostOutsideOneAndTheLowerOnTies) {
  TQ_Vec2 a(0, 0), b(2, 0), c(0, 2);
  TQ_Tri2 t(&a, &b, &c);
  struct Case {
    TQ_Vec2 p;
    int expected;
  } cases[] = {
      {{0.5, 0.5}, -1},  {{1, 0}, -1},     {{0, 0}, -1},   {{1, 1}, -1},  // inside, on edges, vertex
      {{3, 3}, 0},       {{-1, 1}, 1},     {{1, -1}, 2},                  // beyond one edge
      {{-1, -1}, 1},                                                      // edges 1 and 2 alike
      {{-1, -3}, 2},     {{3, -0.5}, 0},                                  // the larger value wins
  };
  for (const Case& k : cases) EXPECT_EQ(t.IndexOfVisibleEdge(k.p), k.expected) << k.p.x << " " << k.p.y;
}

TEST(TQ_Triangulation2, ReferencerFindsDirectedEdges) {
  MessageLog quiet;
  std::vector<TQ_Vec2> pts = grid(6, 6, 1.0);
  TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(5, 5));
  insertShuffled(tri, pts, 4);
  const TQ_Vec2* p = &pts[14];  // (2, 2), interior
  TQ_Tri2* t = tri.Referencer(p, nullptr);
  ASSERT_NE(t, nullptr);
  // Every neighbour of p along the fan is found, in its direction.
  int edges = 0;
  for (const TQ_Vec2& q : pts) {
    TQ_Tri2* r = tri.Referencer(p, &q, t);
    if (!r) continue;
    edges++;
    EXPECT_EQ(r->Pt((r->Index(p) + 1) % 3), &q);
    EXPECT_NE(tri.Referencer(&q, p, nullptr), nullptr);  // an inner edge has both sides
  }
  EXPECT_GE(edges, 4);
  EXPECT_LE(edges, 8);
  EXPECT_EQ(tri.Referencer(p, &pts[0], nullptr), nullptr);  // (0, 0) is two steps away
  TQ_Vec2 notInserted(2, 2);
  EXPECT_EQ(tri.Referencer(&notInserted, nullptr), nullptr);
  EXPECT_EQ(tri.Referencer(&notInserted, &pts[15], nullptr), nullptr);
}

TEST(TQ_Triangulation2, ContainerFindsTheTriangleAndTestsDistanceOnRequest) {
  MessageLog quiet;
  std::vector<TQ_Vec2> pts{{0, 0}, {10, 0}, {0, 10}, {10, 10}};
  TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(10, 10));
  insertShuffled(tri, pts, 0);
  TQ_Vec2 inside(2, 3), nearVertex(10, 10 - 1e-12), outside(-100, 5);
  TQ_Tri2* t = tri.Container(&inside, nullptr, 1);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->IndexOfVisibleEdge(inside), -1);
  EXPECT_FALSE(tri.HasBoundingTriangle(t));
  EXPECT_EQ(tri.Container(&inside, tri._triangles[0], 1), t);
  EXPECT_NE(tri.Container(&nearVertex, nullptr, 0), nullptr);
  EXPECT_EQ(tri.Container(&nearVertex, nullptr, 1), nullptr);
  EXPECT_EQ(tri.Container(&outside, nullptr, 0), nullptr);
}

TEST(TQ_Triangulation2, WalkOnABrokenTriangulationGivesUpWithAMessage) {
  MessageLog log;
  TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(10, 10));
  TQ_Tri2* t0 = tri._triangles[0];
  TQ_Vec2 p(1, 9);  // in triangle 1, across the diagonal from triangle 0
  ASSERT_EQ(t0->IndexOfVisibleEdge(p), 1);
  t0->_nb[1] = t0;  // a cycle no valid triangulation has
  EXPECT_EQ(tri.Container(&p, nullptr, 0), nullptr);
  EXPECT_EQ(tri.Insert(&p), 0);
  t0->_nb[1] = tri._triangles[1];
  ASSERT_EQ(MessageLog::lines().size(), 3u);
  EXPECT_EQ(tq_test::MaskLines(MessageLog::lines()[1]),
            "WARNING: point location of 1 9 gave up after 1 steps (src/TQ_Triangulation2:N)");
  EXPECT_EQ(tri.Insert(&p), 1);
}

TEST(TQ_Triangulation2, HasBoundingTriangleMeansACornerVertex) {
  MessageLog quiet;
  std::vector<TQ_Vec2> pts{{0, 0}, {10, 0}, {3, 8}};
  TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(10, 8));
  insertShuffled(tri, pts, 0);
  int inner = 0;
  for (int k = 0; k < tri._triangles.count; k++) {
    const TQ_Tri2* t = tri._triangles[k];
    bool own = true;
    for (int i = 0; i < 3; i++) own = own && t->Pt(i) >= &pts[0] && t->Pt(i) <= &pts[2];
    EXPECT_EQ(tri.HasBoundingTriangle(t), own ? 0 : 1);
    inner += own;
  }
  EXPECT_EQ(inner, 1);
  std::ostringstream grf;
  tri.WriteGrf(grf, "dhm");
  EXPECT_TRUE(std::regex_match(grf.str(), std::regex("t dhm( [0-9.]+ [0-9.]+ 0){3}\n"))) << grf.str();
}

TEST(TQ_Triangulation2, StatisticsAndTraceMessages) {
  MessageLog log;
  std::vector<TQ_Vec2> pts = grid(4, 4, 1.0);
  TQ_Triangulation2 tri(TQ_Vec2(0, 0), TQ_Vec2(3, 3));
  tri.PrintStatistics();
  insertShuffled(tri, pts, 0);
  tri.PrintStatistics();
  ASSERT_EQ(MessageLog::lines().size(), 3u);
  EXPECT_EQ(tq_test::MaskLines(MessageLog::lines()[1]),
            "Triangulation statistics: 0 search steps per point, 0 flips per point, 0 "
            "Delaunay-tests per point (src/TQ_Triangulation2:N)");
  std::ostringstream expected;
  expected << "Triangulation statistics: " << tri._nSearchSteps / 16.0 << " search steps per point, "
           << tri._nFlips / 16.0 << " flips per point, " << tri._nDelaunayTests / 16.0
           << " Delaunay-tests per point (src/TQ_Triangulation2:N)";
  EXPECT_EQ(tq_test::MaskLines(MessageLog::lines()[2]), expected.str());

  MessageLog::lines().clear();
  TQ_Triangulation2::_reportingLevel = 10;
  TQ_Vec2 far(2.9, 2.9);
  tri.Container(&far, tri._triangles[0], 0);
  TQ_Triangulation2::_reportingLevel = 0;
  ASSERT_GE(MessageLog::lines().size(), 4u);
  EXPECT_EQ(tq_test::MaskLines(MessageLog::lines()[0]), "*p:2.9 2.9 (src/TQ_Triangulation2:N)");
  EXPECT_TRUE(std::regex_match(MessageLog::lines()[1], std::regex(R"(\*t:tri:\S+ \S+, \S+ \S+, \S+ \S+ .*)")));
  EXPECT_TRUE(std::regex_match(MessageLog::lines()[2], std::regex(R"(i:[012] .*)")));
  EXPECT_EQ(tq_test::MaskLines(MessageLog::lines()[3]), "nTogglesAllowed:5 (src/TQ_Triangulation2:N)");
}

TEST(TQ_Triangulation2, BrokenNeighbourRelationIsFatal) {
  TQ_Vec2 a(0, 0), b(1, 0), c(0, 1);
  TQ_Tri2 t(&a, &b, &c), other(&a, &b, &c);
  TQ_Vec2 equalToA(0, 0);
  for (auto body : {std::function<void()>([&] { t.Index(&other); }),
                    std::function<void()>([&] { t.Index(&equalToA); })}) {
    auto r = tq_test::RunInChild(body);
    EXPECT_TRUE(r.signaled);
    EXPECT_EQ(tq_test::MaskLines(r.out), "ERROR:FATAL:0 failed!\t(src/TQ_Triangulation2:N)\n");
  }
}

TEST(TQ_Triangulation2, IsoLinePointsOfOneTriangle) {
  TQ_Vec2 a(0, 0), b(1, 0), c(0, 1);
  TQ_Tri2 t(&a, &b, &c);
  struct Case {
    double values[3], iso;
    std::vector<int> edges;
    std::vector<double> fractions;
  } cases[] = {
      {{0, 1, 2}, 0.5, {0, 2}, {0.5, 0.75}},
      {{0, 1, 2}, 1, {1, 2}, {0, 0.5}},  // through a vertex: strictly above counts
      {{2, 0, 1}, 1.5, {2, 0}, {0.5, 0.25}},  // starts after the last vertex not above
      {{0, 1, 2}, -1, {}, {}},
      {{0, 1, 2}, 2, {}, {}},
      {{3, 3, 3}, 3, {}, {}},
  };
  for (const Case& k : cases) {
    int edges[3] = {-1, -1, -1};
    double fractions[3] = {-1, -1, -1};
    int n = t.GetIsoLinePoints(k.values, k.iso, edges, fractions);
    ASSERT_EQ(n, static_cast<int>(k.edges.size())) << k.iso;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(edges[i], k.edges[i]);
      EXPECT_DOUBLE_EQ(fractions[i], k.fractions[i]);
    }
  }
}

// ---- Constrained segments ----------------------------------------------------------

// What break lines do with the triangulation: a polyline's points are offered
// in turn, a refused repeat maps onto the vertex already there, and a segment
// that is no edge is split at its midpoint pass after pass (at the vertex
// there when the midpoint repeats one), a segment shorter than minLength
// being given up. Answers the kept segments.
struct Segment {
  int a, b, line;  // vertex numbers and the polyline it came from
};
struct Segments {
  std::deque<NumberedVec2> points;  // stable addresses for the triangulation
  std::vector<Segment> kept;
  double keptLength(int line) const {
    double sum = 0;
    for (const Segment& g : kept)
      if (g.line == line) sum += std::hypot(points[g.a].x - points[g.b].x, points[g.a].y - points[g.b].y);
    return sum;
  }
};

Segments recover(const std::vector<std::vector<TQ_Vec2>>& lines, double minLength, int* passes) {
  Segments s;
  std::vector<Segment> segs;
  for (size_t l = 0; l < lines.size(); l++)
    for (size_t i = 0; i < lines[l].size(); i++) {
      int n = static_cast<int>(s.points.size());
      s.points.emplace_back(lines[l][i].x, lines[l][i].y, n);
      if (i > 0) segs.push_back({n - 1, n, static_cast<int>(l)});
    }
  TQ_Vec2 min = s.points[0], max = s.points[0];
  for (const auto& p : s.points) {
    min = TQ_Vec2(std::min(min.x, p.x), std::min(min.y, p.y));
    max = TQ_Vec2(std::max(max.x, p.x), std::max(max.y, p.y));
  }
  auto* tri = new TQ_Triangulation2(min, max);
  std::vector<int> vertexOf(s.points.size());
  for (size_t i = 0; i < s.points.size(); i++) {
    const TQ_Vec2* existing = nullptr;
    vertexOf[i] = static_cast<int>(i);
    if (!tri->Insert(&s.points[i], &existing) && existing)
      vertexOf[i] = static_cast<const NumberedVec2*>(existing)->Num();
  }
  for (Segment& g : segs) g = {vertexOf[g.a], vertexOf[g.b], g.line};
  *passes = 0;
  for (bool inserted = true; inserted && *passes < 60; ++*passes) {
    inserted = false;
    std::vector<Segment> next;
    for (const Segment& g : segs) {
      int a = g.a, b = g.b;
      const NumberedVec2 &pa = s.points[a], &pb = s.points[b];
      if (std::hypot(pa.x - pb.x, pa.y - pb.y) < minLength || a == b) continue;
      if (tri->Referencer(&pa, &pb, nullptr)) {
        next.push_back(g);
        continue;
      }
      int m = static_cast<int>(s.points.size());
      s.points.emplace_back((pa.x + pb.x) * 0.5, (pa.y + pb.y) * 0.5, m);
      const TQ_Vec2* existing = nullptr;
      if (!tri->Insert(&s.points.back(), &existing)) {
        s.points.pop_back();
        // A midpoint that repeats a vertex (where lines cross at it) splits
        // the segment there.
        if (!existing) continue;
        m = static_cast<const NumberedVec2*>(existing)->Num();
        if (m == a || m == b) continue;
      }
      inserted = true;
      next.push_back({a, m, g.line});
      next.push_back({m, b, g.line});
    }
    segs = next;
  }
  // Every kept segment must be an edge now, in both directions unless it
  // lies on the hull.
  for (const Segment& g : segs)
    EXPECT_TRUE(tri->Referencer(&s.points[g.a], &s.points[g.b], nullptr) ||
                tri->Referencer(&s.points[g.b], &s.points[g.a], nullptr))
        << g.a << "-" << g.b;
  std::vector<const TQ_Vec2*> accepted;
  for (const auto& p : s.points)
    if (tri->Referencer(&p, nullptr)) accepted.push_back(&p);
  expectDelaunay(*tri, accepted);
  delete tri;
  s.kept = segs;
  return s;
}

TEST(TQ_Triangulation2, SegmentsBecomeEdgesByMidpointInsertion) {
  MessageLog quiet;
  int passes = 0;
  // Two long segments crossing among a dense zigzag row of points: neither can
  // be an edge whole; their halves become edges, and around the crossing they
  // are split down to the minimum length and given up.
  std::vector<TQ_Vec2> row;
  for (int i = 0; i <= 40; i++) row.emplace_back(i * 2.5, 45 + (i % 2) * 0.5);
  const TQ_Vec2 a0(0, 0), a1(100, 80), b0(0, 90), b1(100, 10);
  Segments s = recover({{a0, a1}, {b0, b1}, row}, 0.01, &passes);
  EXPECT_GT(passes, 4);
  EXPECT_LT(passes, 60);
  // Only a little around each crossing is given up.
  for (int line : {0, 1}) {
    double whole = line == 0 ? std::hypot(100, 80) : std::hypot(100, 80);
    EXPECT_LT(s.keptLength(line), whole) << line;
    EXPECT_GT(s.keptLength(line), whole - 0.5) << line;
  }
  int halves = 0;
  for (const Segment& g : s.kept) halves += g.line < 2;
  EXPECT_GT(halves, 8);
}

TEST(TQ_Triangulation2, ClosedRingKeepsItsClosingSegment) {
  MessageLog quiet;
  int passes = 0;
  // A ring whose last point repeats its first, and a second line that starts
  // where the ring's second point is: the repeats map onto the vertices
  // already there, so every segment is kept and the ring is closed.
  std::vector<TQ_Vec2> ring{{0, 0}, {60, 5}, {70, 70}, {10, 60}, {30, 30}, {0, 0}};
  std::vector<TQ_Vec2> spur{{60, 5}, {100, 0}};
  Segments s = recover({ring, spur, {{20, 25}}, {{40, 45}}, {{55, 30}}, {{35, 10}}, {{15, 40}}},
                       1e-6, &passes);
  int closing = 0, toSpur = 0;
  std::vector<int> degree(s.points.size(), 0);
  for (const Segment& g : s.kept) {
    degree[g.a]++;
    degree[g.b]++;
    if (g.a == 0 || g.b == 0) closing++;
    if (g.a == 1 || g.b == 1) toSpur++;
  }
  // Nothing is given up: the kept segments add up to the drawn lines.
  EXPECT_NEAR(s.keptLength(0), std::hypot(60, 5) + std::hypot(10, 65) + std::hypot(60, 10) +
                                   std::hypot(20, 30) + std::hypot(30, 30),
              1e-9);
  EXPECT_NEAR(s.keptLength(1), std::hypot(40, 5), 1e-9);
  EXPECT_EQ(closing, 2);  // the first point ends two segments: the ring is closed
  EXPECT_EQ(toSpur, 3);
  EXPECT_EQ(degree[5], 0);  // the repeated copies are no vertices of any segment
  EXPECT_EQ(degree[6], 0);
}

}  // namespace

// Tests of the surface triangle: distances, projections, crossings, side
// tests, topology helpers and its drawing line.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "TQ_Tri.h"
#include "tq_test_support.h"

namespace {

// Most cases use the right triangle with legs of length 1 in the plane z = 0, where normals, feet
// and distances follow by hand; a slanted triangle is checked against sampled points instead. A
// triangle holds indices, so its geometric calls take the vertex list as well. Edge k lies
// opposite corner k, and the hit numbers, SharedEdge and the neighbour entries all use that
// numbering. A hit number of -1 means that no corner or no edge is reported.
TQ_List<TQ_Vec> unitTriangle() {
  TQ_List<TQ_Vec> v(3);
  v.Append(TQ_Vec(0, 0, 0));
  v.Append(TQ_Vec(1, 0, 0));
  v.Append(TQ_Vec(0, 1, 0));
  return v;
}

void expectVec(const TQ_Vec& a, const TQ_Vec& b, double tol = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(TQ_Tri, BasicGeometryOfTheUnitTriangle) {
  TQ_List<TQ_Vec> v = unitTriangle();
  TQ_Tri t(0, 1, 2);
  expectVec(t.Normal(v), TQ_Vec(0, 0, 1));
  expectVec(t.Center(v), TQ_Vec(1.0 / 3, 1.0 / 3, 0));
  EXPECT_EQ(t.LongestEdge(v), 0);
  expectVec(t.EdgeCenter(v, 2), TQ_Vec(0.5, 0, 0));
  EXPECT_NEAR(t.EdgeLength(v, 0), std::sqrt(2.0), 1e-15);
  // The circumcentre of a right triangle is the middle of its longest edge, so it lies on the
  // border and not inside.
  expectVec(t.Circumcenter(v), TQ_Vec(0.5, 0.5, 0));
}

TEST(TQ_Tri, LongestEdgeTiesGoToTheLowerNumber) {
  TQ_List<TQ_Vec> v(3);
  v.Append(TQ_Vec(0, 0, 0));
  v.Append(TQ_Vec(2, 0, 0));
  v.Append(TQ_Vec(1, 5, 0));  // edges 0 and 1 equally long, edge 2 short
  EXPECT_EQ(TQ_Tri(0, 1, 2).LongestEdge(v), 0);
  // Now the short edge is number 0 and the two of length sqrt(26) are 1 and 2, so the tie has to
  // go to 1. This rules out an answer that merely defaults to 0.
  EXPECT_EQ(TQ_Tri(2, 0, 1).LongestEdge(v), 1);  // the same edges renumbered
}

TEST(TQ_Tri, DistanceAndProjectionByNearestFeature) {
  TQ_List<TQ_Vec> v = unitTriangle();
  TQ_Tri t(0, 1, 2);
  struct Case {
    TQ_Vec p;
    // Signed: negative when the point lies on the side away from the normal, as for z = -2.
    double dist;
    int vertexHit, edgeHit;  // of MinDist
    TQ_Vec proj;
    int projVertexHit, projEdgeHit;
  } cases[] = {
      {{0.25, 0.25, 2}, 2, -1, -1, {0.25, 0.25, 0}, -1, -1},
      {{0.25, 0.25, -2}, -2, -1, -1, {0.25, 0.25, 0}, -1, -1},
      {{2, 2, 0}, std::sqrt(4.5), -1, 0, {0.5, 0.5, 0}, -1, 0},
      {{-1, -1, 0}, std::sqrt(2.0), 0, -1, {0, 0, 0}, 0, -1},
      // Foot on edge 2: the closed inside test of MinDist takes it, the
      // strict one of Projection goes the boundary route.
      {{0.5, 0, 1}, 1, -1, -1, {0.5, 0, 0}, -1, 2},
      {{3, -1, 0.5}, std::sqrt(4 + 1 + 0.25), 1, -1, {1, 0, 0}, 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p);
    // Neither a corner or edge number nor -1, so a MinDist that leaves an output unset is noticed.
    int vh = 7, eh = 7;
    EXPECT_NEAR(t.MinDist(v, c.p, vh, eh), c.dist, 1e-12);
    EXPECT_EQ(vh, c.vertexHit);
    EXPECT_EQ(eh, c.edgeHit);
    expectVec(t.Projection(v, c.p, vh, eh), c.proj);
    EXPECT_EQ(vh, c.projVertexHit);
    EXPECT_EQ(eh, c.projEdgeHit);
  }
  TQ_Vec abd = t.LocalCoordsOf(v, TQ_Vec(0.25, 0.25, 2));
  expectVec(abd, TQ_Vec(0.25, 0.25, 2));
}

TEST(TQ_Tri, ProjectionMatchesBruteForceSampling) {
  // A slanted triangle and scattered points: the projection is never farther
  // than any sampled point of the triangle, and lies on it.
  TQ_List<TQ_Vec> v(3);
  v.Append(TQ_Vec(0.1, -0.3, 0.2));
  v.Append(TQ_Vec(1.4, 0.2, -0.5));
  v.Append(TQ_Vec(0.3, 1.1, 0.9));
  TQ_Tri t(0, 1, 2);
  unsigned seed = 12345;
  auto rnd = [&]() {
    seed = seed * 1103515245u + 12345u;
    // Takes 16 bits from above the lowest 8, which repeat with short periods in such a generator,
    // and maps 0..65535 to -2..2. The fixed seed gives the same sequence on every run.
    return ((seed >> 8) & 0xffff) / 65535.0 * 4 - 2;
  };
  for (int n = 0; n < 200; n++) {
    TQ_Vec p(rnd(), rnd(), rnd());
    int vh, eh;
    TQ_Vec q = t.Projection(v, p, vh, eh);
    double d = (q - p).Length();
    EXPECT_NEAR(std::fabs(t.MinDist(v, p, vh, eh)), d, 1e-9);
    double bestSample = 1e9;
    // The weights i/40 and j/40 add up to at most 1, which keeps all 861 samples inside the
    // triangle or on its border.
    for (int i = 0; i <= 40; i++)
      for (int j = 0; i + j <= 40; j++) {
        TQ_Vec s = v[0] + (v[1] - v[0]) * (i / 40.0) + (v[2] - v[0]) * (j / 40.0);
        bestSample = std::fmin(bestSample, (s - p).Length());
      }
    // Only an upper bound can be tested: the grid seldom hits the true foot, so the best sample is
    // usually a little farther away than the projection.
    EXPECT_LE(d, bestSample + 1e-12);
    EXPECT_NEAR(t.LocalCoordsOf(v, q).z, 0, 1e-9);
  }
}

TEST(TQ_Tri, SharedEdgeAndReverse) {
  // The number belongs to the calling triangle: edge 1-2 lies opposite corner 0 here, but opposite
  // corner 2 in (2, 1, 5). All three corners in common, or just one, gives -1.
  EXPECT_EQ(TQ_Tri(0, 1, 2).SharedEdge(TQ_Tri(2, 1, 5)), 0);
  EXPECT_EQ(TQ_Tri(2, 1, 5).SharedEdge(TQ_Tri(0, 1, 2)), 2);
  EXPECT_EQ(TQ_Tri(0, 1, 2).SharedEdge(TQ_Tri(0, 1, 2)), -1);
  EXPECT_EQ(TQ_Tri(0, 1, 2).SharedEdge(TQ_Tri(2, 7, 8)), -1);

  TQ_List<TQ_Vec> v = unitTriangle();
  v.Append(TQ_Vec(1, 1, 0));
  v.Append(TQ_Vec(-1, 0.5, 0));
  v.Append(TQ_Vec(0.5, -1, 0));
  TQ_Tri t(0, 1, 2);
  TQ_Tri nbs[3] = {TQ_Tri(2, 1, 3), TQ_Tri(0, 2, 4), TQ_Tri(1, 0, 5)};
  // The values 10 to 12 are mere tags. Turning the corner order round renumbers the edges, so each
  // tag must move with its edge; otherwise a neighbour would be recorded across the wrong one.
  for (int k = 0; k < 3; k++) t.neighbour[k] = 10 + k;
  TQ_Vec n = t.Normal(v);
  t.Reverse();
  expectVec(t.Normal(v), -n);
  for (int k = 0; k < 3; k++) {
    // After the reversal both triangles run the common edge in the same direction, and SharedEdge
    // still has to find it.
    int e = t.SharedEdge(nbs[k]);
    ASSERT_GE(e, 0);
    EXPECT_EQ(t.neighbour[e], 10 + k);
  }
}

TEST(TQ_Tri, SegmentCrossingAndSides) {
  TQ_List<TQ_Vec> v = unitTriangle();
  TQ_Tri t(0, 1, 2);
  struct Case {
    TQ_Vec p, q;
    int hit;
  } cases[] = {
      {{0.2, 0.2, 1}, {0.2, 0.2, -1}, 1},
      {{0.2, 0.2, 1}, {0.2, 0.2, 0}, 1},     // ends exactly on the triangle
      {{0.2, 0.2, 1}, {0.2, 0.2, 0.01}, 0},  // stops short
      {{0.8, 0.8, 1}, {0.8, 0.8, -1}, 0},    // passes beside
  };
  for (const Case& c : cases) EXPECT_EQ(t.Intersects(v, c.p, c.q, 0), c.hit) << c.p << " " << c.q;
  // The result is the fraction of the way from the first point to the second, not a length: from z
  // = 1 to z = -1 the plane is met halfway, at 0.5.
  EXPECT_NEAR(t.IntersectionDistance(v, TQ_Vec(0.2, 0.2, 1), TQ_Vec(0.2, 0.2, -1)), 0.5, 1e-15);
  // Parallel to the plane: no finite parameter.
  EXPECT_FALSE(std::isfinite(t.IntersectionDistance(v, TQ_Vec(0.2, 0.2, 1), TQ_Vec(0.4, 0.2, 1))));
  EXPECT_EQ(t.HasAbove(v, TQ_Vec(0.2, 0.2, 1e-9)), 1);
  EXPECT_EQ(t.HasAbove(v, TQ_Vec(0.2, 0.2, 0)), 0);
  EXPECT_EQ(t.HasAbove(v, TQ_Vec(0.2, 0.2, -1)), 0);
  // On the grid of step 1e-5 a point 1e-9 above the plane snaps into it.
  EXPECT_EQ(t.HasAbove(v, TQ_Vec(0.2, 0.2, 1e-9), 1e5), 0);
  // 1e-5 times 1e5 is one whole grid step, so the point stays above; 1e-9 times 1e5 is only 0.0001
  // and rounds to 0.
  EXPECT_EQ(t.HasAbove(v, TQ_Vec(0.2, 0.2, 1e-5), 1e5), 1);
}

TEST(TQ_Tri, BoxIntersection) {
  TQ_List<TQ_Vec> v = unitTriangle();
  TQ_Tri t(0, 1, 2);
  // Each case defeats a simpler test. The pierced box holds no corner and meets no edge of the
  // triangle, the box beside the hypotenuse overlaps the triangle's bounding box, and the large
  // box is not touched by any edge. Mere contact counts as a hit.
  struct Case {
    TQ_Vec lo, hi;
    int hit;
    const char* what;
  } cases[] = {
      {{-1, -1, -1}, {0, 0, 0}, 1, "touches one corner"},
      {{0.1, 0.1, -1}, {0.2, 0.2, 1}, 1, "pierced by the triangle's inside"},
      {{0.6, 0.6, -1}, {1, 1, 1}, 0, "beside the hypotenuse"},
      {{-1, -1, 0.001}, {2, 2, 1}, 0, "above the plane"},
      {{0.4, -0.5, -0.5}, {0.6, 0.5, 0.5}, 1, "an edge crosses a face"},
      {{-5, -5, -5}, {5, 5, 5}, 1, "contains the triangle"},
  };
  for (const Case& c : cases) EXPECT_EQ(t.IntersectsBox(v, c.lo, c.hi), c.hit) << c.what;
}

TEST(TQ_Tri, DrawsOneTriangleLine) {
  TQ_List<TQ_Vec> v = unitTriangle();
  // Chosen for the six significant digits of default stream output: 1234567 turns into
  // 1.23457e+06, while -0.000125 is still written without an exponent.
  v[2] = TQ_Vec(0, 1234567, -0.000125);
  {
    // The inner block closes the stream before the file is read back; otherwise the line could
    // still sit in its buffer.
    std::ofstream out("t.grf");
    TQ_Tri(0, 1, 2).DrawGrf(v, out, "red");
  }
  EXPECT_EQ(tq_test::ReadFile("t.grf"), "t red 0 0 0 1 0 0 0 1.23457e+06 -0.000125\n");
}

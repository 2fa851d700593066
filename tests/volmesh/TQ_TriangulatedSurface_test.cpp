// Tests of the triangulated surface: mass properties of closed bodies,
// pairwise and whole-surface linking, inversion, frames, hard edges and
// vertices, open patches and the summary message.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TQ_TriangulatedSurface.h"
#include "tq_test_support.h"
#include "volmesh_fixtures.h"

using volmesh_test::MakeCube;
using volmesh_test::MakeSphere;

namespace {

void expectSymmetricLinks(const TQ_TriangulatedSurface& s) {
  for (int i = 0; i < s._triangles.count; i++)
    for (int k = 0; k < 3; k++) {
      int j = s._triangles[i].neighbour[k];
      if (j < 0) continue;
      EXPECT_EQ(s._triangles[i].SharedEdge(s._triangles[j]), k) << i;
      EXPECT_EQ(s._triangles[j].neighbour[s._triangles[j].SharedEdge(s._triangles[i])], i);
    }
}

}  // namespace

TEST(TQ_TriangulatedSurface, UnitCubeMassProperties) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  EXPECT_NEAR(s.Volume(), 1, 1e-14);
  EXPECT_NEAR(s.Area(), 6, 1e-14);
  TQ_Vec g = s.CenterOfGravity();
  EXPECT_NEAR(g.x, 0.5, 1e-14);
  EXPECT_NEAR(g.y, 0.5, 1e-14);
  EXPECT_NEAR(g.z, 0.5, 1e-14);
  TQ_Mat3x3 t = s.InertiaTensor(g);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_NEAR(t(i, j), i == j ? 1.0 / 6 : 0, 1e-14) << i << j;
  for (int i = 0; i < 12; i++)
    for (int n : s._triangles[i].neighbour) EXPECT_GE(n, 0);
  expectSymmetricLinks(s);
}

TEST(TQ_TriangulatedSurface, MassPropertiesOfAMovedBoxAndASphere) {
  // A 2 x 2 x 2 cube away from the origin: the reference vertex is not the
  // origin and the inertia about a corner follows the parallel-axis rule.
  TQ_TriangulatedSurface s;
  MakeCube(s, 2, TQ_Vec(10, -4, 3));
  EXPECT_NEAR(s.Volume(), 8, 1e-11);
  TQ_Vec g = s.CenterOfGravity();
  EXPECT_NEAR(g.x, 11, 1e-12);
  EXPECT_NEAR(g.y, -3, 1e-12);
  EXPECT_NEAR(g.z, 4, 1e-12);
  TQ_Mat3x3 tc = s.InertiaTensor(g);
  TQ_Mat3x3 t0 = s.InertiaTensor(TQ_Vec(10, -4, 3));
  double m = 8, i0 = m * (4 + 4) / 12;
  EXPECT_NEAR(tc(0, 0), i0, 1e-10);
  EXPECT_NEAR(t0(0, 0), i0 + m * 2, 1e-10);  // distance^2 = 1 + 1 from the x axis
  EXPECT_NEAR(t0(0, 1), -m * 1, 1e-10);

  TQ_TriangulatedSurface sphere;
  MakeSphere(sphere, 1, TQ_Vec(0, 0, 0), 40, 80);
  const double pi = 3.14159265358979323846;
  EXPECT_NEAR(sphere.Volume(), 4 * pi / 3, 0.02);
  EXPECT_NEAR(sphere.Area(), 4 * pi, 0.04);
  EXPECT_LT(sphere.Volume(), 4 * pi / 3);  // an inscribed polyhedron
}

TEST(TQ_TriangulatedSurface, InvertedAndEmptySurfaces) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  TQ_List<TQ_Tri> before = s._triangles;
  s.Invert();
  EXPECT_NEAR(s.Volume(), -1, 1e-14);
  EXPECT_NEAR(s.Area(), 6, 1e-14);
  // Not the centre: the undivided weighted sum (volume -1 times 6 times the centre).
  TQ_Vec g = s.CenterOfGravity();
  EXPECT_NEAR(g.x, -3, 1e-12);
  expectSymmetricLinks(s);
  s.Invert();
  for (int i = 0; i < 12; i++)
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(s._triangles[i].vertex[k], before[i].vertex[k]);
      EXPECT_EQ(s._triangles[i].neighbour[k], before[i].neighbour[k]);
    }

  TQ_TriangulatedSurface e;
  EXPECT_EQ(e.Volume(), 0);
  EXPECT_EQ(e.Area(), 0);
  TQ_Vec c = e.CenterOfGravity();
  EXPECT_EQ(c, TQ_Vec(0, 0, 0));
  float lo[3] = {7, 7, 7}, hi[3] = {7, 7, 7};
  EXPECT_EQ(e.BoundingBox(lo, hi), 0);
  EXPECT_EQ(lo[0], 7);
}

TEST(TQ_TriangulatedSurface, AddTriangleAndPairLinking) {
  TQ_TriangulatedSurface s;
  for (int i = 0; i < 5; i++) s.AddVertex(TQ_Vec(i, i * i, 0));
  s._nSubPatches = 3;
  s.AddTriangle(0, 1, 2, 4);
  EXPECT_EQ(s._nPatches, 5);
  EXPECT_EQ(s._nSubPatches, 0);
  EXPECT_EQ(s._open.count, 1);
  s.AddTriangle(2, 3, 4, 1);   // shares only corner 2
  s.AddTriangle(2, 1, 3, 1);   // shares edge 1-2 with 0 and 2-3 with 1
  s.Link(0, 1);
  for (int k = 0; k < 3; k++) EXPECT_EQ(s._triangles[0].neighbour[k], -1);
  s.Link(0, 2);
  s.Link(0, 2);
  EXPECT_EQ(s._triangles[0].neighbour[0], 2);
  EXPECT_EQ(s._triangles[2].neighbour[2], 0);
  EXPECT_EQ(s._nPatches, 5);
}

TEST(TQ_TriangulatedSurface, FramesRoundTrip) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  TQ_AffTrafo t;
  t.origin = TQ_Vec(5, 6, 7);
  double c = std::cos(0.3), sn = std::sin(0.3);
  t.localToGlobal = TQ_Mat3x3(c, sn, 0, -sn, c, 0, 0, 0, 1);
  t.globalToLocal = t.localToGlobal;  // rows: local coordinate i = row i . (p - o)
  TQ_List<TQ_Vec> before = s._vertices;
  s.Transform(t);
  EXPECT_NEAR(s._vertices[0].x, t.globalToLocal(0, 0) * -5 + t.globalToLocal(0, 1) * -6, 1e-12);
  // With orthonormal axes the inverse is the transpose.
  t.localToGlobal = t.globalToLocal;
  s.ReTransform(t);
  for (int i = 0; i < 8; i++) EXPECT_NEAR((s._vertices[i] - before[i]).Length(), 0, 1e-12);
  EXPECT_NEAR(s._max.x, 1, 1e-12);
  EXPECT_NEAR(s._min.y, 0, 1e-12);
}

TEST(TQ_TriangulatedSurface, NodeNormalsAreAreaWeighted) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  TQ_List<TQ_Vec> n;
  s.ComputeNodeNormals(n);
  ASSERT_EQ(n.count, 8);
  // Over a closed surface the area-weighted normals sum to zero.
  TQ_Vec sum;
  for (int i = 0; i < 8; i++) sum += n[i];
  EXPECT_NEAR(sum.Length(), 0, 1e-14);
  // Corner 0 points away from the cube.
  EXPECT_LT(n[0].x, 0);
  EXPECT_LT(n[0].y, 0);
  EXPECT_LT(n[0].z, 0);
}

TEST(TQ_TriangulatedSurface, HardEdgesAndVertices) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  // Triangle 0 is (0, 4, 6) on the x = 0 face; its edge 1 (6 -> 0) is the
  // face diagonal, the others are cube edges.
  EXPECT_EQ(s.HasHardEdgeAt(0, 1, 0.5), 0);
  EXPECT_EQ(s.HasHardEdgeAt(0, 0, 0.5), 1);
  EXPECT_EQ(s.HasHardEdgeAt(0, 0, -1), 0);
  EXPECT_EQ(s.HasHardVertexAt(0, 0, 0.5), 1);  // a cube corner
  EXPECT_EQ(s.HasHardVertexAt(-1, 0, 0.5), 0);

  // A flat fan around a centre vertex and an open boundary.
  TQ_TriangulatedSurface f;
  f.AddVertex(TQ_Vec(0, 0, 0));
  for (int i = 0; i < 6; i++)
    f.AddVertex(TQ_Vec(std::cos(i * 1.0471975511965976), std::sin(i * 1.0471975511965976), 0));
  for (int i = 0; i < 6; i++) f.AddTriangle(0, 1 + i, 1 + (i + 1) % 6, 0);
  f.Link();
  EXPECT_EQ(f.HasHardVertexAt(0, 0, 0.5), 0);   // centre: coplanar fan
  EXPECT_EQ(f.HasHardVertexAt(0, 1, 0.5), 0);   // rim: open fan
  EXPECT_EQ(f.HasHardEdgeAt(0, 0, -2), 1);      // boundary edge, any threshold
}

TEST(TQ_TriangulatedSurface, HardVerticesNeedThreeHardEdgesBetweenNeighbours) {
  // A closed fan of n triangles around the vertex 0, ring point i at angle
  // 2 pi i / n with height z(x, y).
  auto fan = [](TQ_TriangulatedSurface& f, int n, TQ_Vec apex, double (*z)(double, double)) {
    f.AddVertex(apex);
    for (int i = 0; i < n; i++) {
      const double a = 2 * 3.14159265358979323846 * i / n;
      f.AddVertex(TQ_Vec(std::cos(a), std::sin(a), z(std::cos(a), std::sin(a))));
    }
    for (int i = 0; i < n; i++) f.AddTriangle(0, 1 + i, 1 + (i + 1) % n, 0);
    f.Link();
  };
  // On a roof ridge along x: two hard edges (the ridge), so no hard vertex.
  TQ_TriangulatedSurface ridge;
  fan(ridge, 6, TQ_Vec(0, 0, 0), [](double, double y) { return -std::fabs(y); });
  for (int t = 0; t < 6; t++) EXPECT_EQ(ridge.HasHardVertexAt(t, 0, 0.9), 0) << t;
  // The apex of a 12-sided cone: each edge turns the normal by little,
  // though facets across the apex face away from each other.
  TQ_TriangulatedSurface cone;
  fan(cone, 12, TQ_Vec(0, 0, 1), [](double, double) { return 0.0; });
  for (int t = 0; t < 12; t++) EXPECT_EQ(cone.HasHardVertexAt(t, 0, 0.9), 0) << t;
  // A flatter test turns every cone edge hard.
  EXPECT_EQ(cone.HasHardVertexAt(0, 0, 0.95), 1);
}

TEST(TQ_TriangulatedSurface, BrokenFanIsFatal) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  s._triangles[0].neighbour[1] = 11;  // a neighbour that lacks the vertex
  s._triangles[0].neighbour[2] = 11;
  tq_test::ChildResult r = tq_test::RunInChild([&] { (void)s.HasHardVertexAt(0, 0, 0.5); });
  EXPECT_TRUE(r.signaled);
  EXPECT_NE(r.out.find("ERROR:FATAL:iv >= 0 failed!"), std::string::npos) << r.out;
}

TEST(TQ_TriangulatedSurface, OpenMarksThePatchNearestToAPoint) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  for (int i = 0; i < 12; i++) s._triangles[i].patch = i / 2;  // one patch per face
  s._nPatches = 6;
  s.Open("1.5 0.5 0.5");  // beside the x = 1 face (triangles 2, 3)
  for (int i = 0; i < 12; i++) EXPECT_EQ(s._open[i], (i == 2 || i == 3) ? 1 : 0) << i;
  s.Open("0.5 0.5 -3");  // z = 0 face (triangles 8, 9) is added
  EXPECT_EQ(s._open[8], 1);
  EXPECT_EQ(s._open[2], 1);
}

TEST(TQ_TriangulatedSurface, NonAdjacentSubPatches) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  TQ_List<int> one(1);
  one.Append(0);
  EXPECT_EQ(s.ContainsNonAdjacentTris(one), 1);  // no sub-patches yet
  std::string out = tq_test::CaptureStdout([&] { s.PatchifyAbs(0.5); });
  ASSERT_EQ(s._nSubPatches, 6);
  EXPECT_EQ(s.ContainsNonAdjacentTris(one), 0);
  TQ_List<int> none(1);
  EXPECT_EQ(s.ContainsNonAdjacentTris(none), 0);
  // x = 0 (triangles 0, 1) and x = 1 (2, 3) are opposite faces; x = 0 and
  // y = 0 (4, 5) touch.
  TQ_List<int> touching(2), opposite(2);
  touching.Append(0);
  touching.Append(4);
  opposite.Append(1);
  opposite.Append(2);
  EXPECT_EQ(s.ContainsNonAdjacentTris(touching), 0);
  EXPECT_EQ(s.ContainsNonAdjacentTris(opposite), 1);
}

TEST(TQ_TriangulatedSurface, SummaryMessage) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  std::string out = tq_test::MaskLines(tq_test::CaptureStdout([&] { s.DisplayInfo(); }));
  EXPECT_EQ(out.find("INFO:Geo info:\nnumber of nodes:8\nnumber of triangles:12\nvolume:1\n"
                     "area:6\ncenter of gravity:0.5 0.5 0.5\ninertia tensor:\n"),
            0u)
      << out;
  for (const char* piece : {"\n\ninertia eigenvectors:\n", "\n\ninertia length:  1, 1, 1",
                            "\ninertia eigen:\n0.166667", "\n\nunconnected edges:0",
                            "\nnumber of patches:1\nnumber of sub-patches:0\t(src/"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
}

// Tests of longest-edge refinement and of patches: conformity (symmetric
// links, unchanged volume and area), the split sequence on small fixtures,
// termination on degenerate input, and patch counts of cubes and prisms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "TQ_TriangulatedSurface.h"
#include "tq_test_support.h"
#include "volmesh_fixtures.h"

using volmesh_test::MakeCube;

namespace {

void expectConforming(const TQ_TriangulatedSurface& s) {
  ASSERT_EQ(s._open.count, s._triangles.count);
  for (int i = 0; i < s._triangles.count; i++)
    for (int k = 0; k < 3; k++) {
      int j = s._triangles[i].neighbour[k];
      if (j < 0) continue;
      ASSERT_EQ(s._triangles[i].SharedEdge(s._triangles[j]), k) << i << " " << j;
      ASSERT_EQ(s._triangles[j].neighbour[s._triangles[j].SharedEdge(s._triangles[i])], i);
    }
}

// Two triangles sharing their longest edge, the diagonal (2,0,0)-(0,1,0).
void makeRectangle(TQ_TriangulatedSurface& s) {
  s.AddVertex(TQ_Vec(0, 0, 0));
  s.AddVertex(TQ_Vec(2, 0, 0));
  s.AddVertex(TQ_Vec(0, 1, 0));
  s.AddVertex(TQ_Vec(2, 1, 0));
  s.AddTriangle(0, 1, 2, 0);
  s.AddTriangle(1, 3, 2, 0);
  s.Link();
}

// A closed prism over a regular n-gon: n side facets of two triangles each,
// closed by fans to the centres of the two caps.
void makePrism(TQ_TriangulatedSurface& s, int n) {
  const double pi = 3.14159265358979323846;
  for (int z = 0; z < 2; z++)
    for (int i = 0; i < n; i++)
      s.AddVertex(TQ_Vec(std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), z));
  int bottom = s.AddVertex(TQ_Vec(0, 0, 0));
  int top = s.AddVertex(TQ_Vec(0, 0, 1));
  for (int i = 0; i < n; i++) {
    int a = i, b = (i + 1) % n, c = n + (i + 1) % n, d = n + i;
    s.AddTriangle(a, b, c, 0);
    s.AddTriangle(a, c, d, 0);
    s.AddTriangle(bottom, b, a, 0);
    s.AddTriangle(top, d, c, 0);
  }
  s.Link();
}

// The box [0, length] x [0, 1] x [0, 1] with each face a fan of four
// triangles around its centre, outward.
void makeFannedBox(TQ_TriangulatedSurface& s, double length) {
  for (int i = 0; i < 8; i++)
    s.AddVertex(TQ_Vec((i & 1) ? length : 0, (i & 2) ? 1 : 0, (i & 4) ? 1 : 0));
  static const int quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                  {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  for (const auto& q : quads) {
    TQ_Vec c = (s._vertices[q[0]] + s._vertices[q[1]] + s._vertices[q[2]] + s._vertices[q[3]]) * 0.25;
    int ci = s.AddVertex(c);
    for (int k = 0; k < 4; k++) s.AddTriangle(q[k], q[(k + 1) % 4], ci, 0);
  }
  s.Link();
}

}  // namespace

TEST(TQ_TriangulatedSurface_refine, SplittingKeepsTheSurfaceConforming) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  s._nSubPatches = 0;
  // An interior edge: one vertex, two triangles.
  s.Split(0, 1);
  EXPECT_EQ(s._vertices.count, 9);
  EXPECT_EQ(s._triangles.count, 14);
  EXPECT_NEAR(s.Volume(), 1, 1e-14);
  EXPECT_NEAR(s.Area(), 6, 1e-14);
  expectConforming(s);
  TQ_Vec m = s._vertices[8];
  EXPECT_NEAR(m.x, 0, 1e-15);
  EXPECT_NEAR(m.y, 0.5, 1e-15);
  EXPECT_NEAR(m.z, 0.5, 1e-15);

  // A boundary edge: one vertex, one triangle.
  TQ_TriangulatedSurface r;
  makeRectangle(r);
  r.Split(0, 2);  // edge 2 of (0,1,2) is 0->1, on the boundary
  EXPECT_EQ(r._vertices.count, 5);
  EXPECT_EQ(r._triangles.count, 3);
  EXPECT_NEAR(r.Area(), 2, 1e-15);
  expectConforming(r);
}

TEST(TQ_TriangulatedSurface_refine, MarkedTriangleSplitsTheSharedDiagonal) {
  TQ_TriangulatedSurface s;
  makeRectangle(s);
  int tri = -1, edge = -1;
  s.GetLocallyLongestEdge(0, 0, tri, edge);
  EXPECT_EQ(tri, 0);
  EXPECT_EQ(edge, 0);
  s.GetLocallyLongestEdge(1, 0, tri, edge);
  EXPECT_EQ(tri, 1);
  TQ_BitArray marks(2);
  marks.Set(0);
  int added = 0;
  std::string out = tq_test::MaskLines(tq_test::CaptureStdout(
      [&] { added = s.RefineMarkedTrisByLocallyLongestEdgeBisection(marks); }));
  EXPECT_EQ(added, 1);
  EXPECT_EQ(s._triangles.count, 4);
  EXPECT_EQ(s._vertices[4], TQ_Vec(1, 0.5, 0));
  EXPECT_NE(out.find(":nSplits = '1'\n"), std::string::npos) << out;
  EXPECT_NE(out.find(":nSplits = '0'\n"), std::string::npos) << out;
  EXPECT_FALSE(marks.Test(0));
  expectConforming(s);
}

TEST(TQ_TriangulatedSurface_refine, MarkedTriangleWaitsForItsNeighboursPath) {
  // Triangle 0 = (0, 1, 2) has its longest edge 1-2 shared with a long thin
  // neighbour (1, 3, 2) whose longest edge is the boundary edge 1-3.
  TQ_TriangulatedSurface s;
  s.AddVertex(TQ_Vec(0, 0, 0));
  s.AddVertex(TQ_Vec(1, 0, 0));
  s.AddVertex(TQ_Vec(0.2, 0.6, 0));
  s.AddVertex(TQ_Vec(3, 3, 0));
  s.AddTriangle(0, 1, 2, 0);
  s.AddTriangle(1, 3, 2, 0);
  s.Link();
  int tri, edge;
  s.GetLocallyLongestEdge(0, 0, tri, edge);
  EXPECT_EQ(tri, 1);
  TQ_BitArray marks(2);
  marks.Set(0);
  tq_test::CaptureStdout([&] { s.RefineMarkedTrisByLocallyLongestEdgeBisection(marks); });
  EXPECT_FALSE(marks.Test(0));
  EXPECT_GE(s._vertices.count, 6);  // the neighbour's edge first, then the marked one's
  expectConforming(s);
  EXPECT_NEAR(s.Area(), 0.3 + std::fabs((TQ_Vec(2, 3, 0).Cross(TQ_Vec(-0.8, 0.6, 0))).z) / 2,
              1e-12);
}

TEST(TQ_TriangulatedSurface_refine, LongHardEdges) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  int added = -1;
  tq_test::CaptureStdout([&] { added = s.RefineLongHardEdges(0.5); });
  EXPECT_EQ(added, 0);  // every longest edge is a flat face diagonal

  // A long box whose faces are fans around their centres: the long cube
  // edges are the longest edges of their triangles and are halved until
  // every longest edge lies flat inside a face.
  TQ_TriangulatedSurface b;
  makeFannedBox(b, 8);
  tq_test::CaptureStdout([&] { added = b.RefineLongHardEdges(0.5); });
  EXPECT_GT(added, 0);
  expectConforming(b);
  EXPECT_NEAR(b.Volume(), 8, 1e-12);
  EXPECT_NEAR(b.Area(), 34, 1e-12);
  for (int i = 0; i < b._triangles.count; i++)
    EXPECT_EQ(b.HasHardEdgeAt(i, b._triangles[i].LongestEdge(b._vertices), 0.5), 0) << i;
}

TEST(TQ_TriangulatedSurface_refine, SharpCornerRefinementIsCutOff) {
  // At the acute corners of a tetrahedron the halved hard edges stay the
  // longest ones at every level: the driver must stop on its own bound.
  TQ_TriangulatedSurface b;
  b.AddVertex(TQ_Vec(0, 0, 0));
  b.AddVertex(TQ_Vec(1, 0, 0));
  b.AddVertex(TQ_Vec(0, 1, 0));
  b.AddVertex(TQ_Vec(0, 0, 1));
  b.AddTriangle(0, 2, 1, 0);
  b.AddTriangle(0, 1, 3, 0);
  b.AddTriangle(0, 3, 2, 0);
  b.AddTriangle(1, 2, 3, 0);
  b.Link();
  int added = 0;
  std::string out = tq_test::CaptureStdout([&] { added = b.RefineLongHardEdges(0.5); });
  EXPECT_GT(added, 0);
  EXPECT_LE(added, 16 * 4 + 1000 + b._triangles.count);
  EXPECT_NE(out.find("WARNING: refinement stopped after"), std::string::npos);
  expectConforming(b);
  EXPECT_NEAR(b.Volume(), 1.0 / 6, 1e-14);
}

TEST(TQ_TriangulatedSurface_refine, DegenerateOpenSurfaceRefinementEnds) {
  // Collinear corners: every split gives collinear triangles whose longest
  // edge is again on the boundary, so the passes never run out of work.
  TQ_TriangulatedSurface s;
  s.AddVertex(TQ_Vec(0, 0, 0));
  s.AddVertex(TQ_Vec(1, 0, 0));
  s.AddVertex(TQ_Vec(3, 0, 0));
  s.AddTriangle(0, 1, 2, 0);
  s.Link();
  int added = 0;
  std::string out = tq_test::CaptureStdout([&] { added = s.RefineLongHardEdges(0.5); });
  EXPECT_GT(added, 0);
  EXPECT_LT(s._vertices.count, 20000);
  EXPECT_NE(out.find("WARNING: refinement stopped after"), std::string::npos);
}

TEST(TQ_TriangulatedSurface_refine, PatchesOfACube) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  std::string out = tq_test::MaskLines(tq_test::CaptureStdout([&] { s.PatchifyRel(0.5); }));
  EXPECT_EQ(s._nPatches, 6);
  EXPECT_NE(out.find(":_nPatches = '6'"), std::string::npos) << out;
  EXPECT_NE(out.find(":nUndef = '0'"), std::string::npos) << out;
  for (int i = 0; i < 12; i += 2) EXPECT_EQ(s._triangles[i].patch, s._triangles[i + 1].patch);

  TQ_TriangulatedSurface a;
  MakeCube(a);
  a._nPatches = 0;
  tq_test::CaptureStdout([&] { a.PatchifyAbs(0.5); });
  EXPECT_EQ(a._nSubPatches, 6);
  EXPECT_EQ(a._nPatches, 6);
  for (int p = 0; p < 6; p++) EXPECT_EQ(a._subPatchNeighbours[p].count, 4);
  for (int i = 0; i < 12; i++) EXPECT_EQ(a._triangles[i].patch, a._subPatch[i]);

  // Patches that are not a copy of sub-patches stay.
  TQ_TriangulatedSurface k;
  MakeCube(k);
  tq_test::CaptureStdout([&] { k.PatchifyRel(0.5); });
  k._triangles[0].patch = 5;
  k._nPatches = 2;
  tq_test::CaptureStdout([&] { k.PatchifyAbs(-2); });
  EXPECT_EQ(k._nSubPatches, 1);
  EXPECT_EQ(k._nPatches, 2);
  EXPECT_EQ(k._triangles[0].patch, 5);
  // Run again with another threshold: no neighbour relation of before remains.
  tq_test::CaptureStdout([&] { k.PatchifyAbs(0.5); });
  EXPECT_EQ(k._nSubPatches, 6);
  for (int p = 0; p < 6; p++) EXPECT_EQ(k._subPatchNeighbours[p].count, 4);
}

TEST(TQ_TriangulatedSurface_refine, PrismMantleRelativeVersusAbsolute) {
  TQ_TriangulatedSurface s;
  makePrism(s, 36);
  tq_test::CaptureStdout([&] { s.PatchifyRel(0.9); });
  // Mantle, bottom and top.
  EXPECT_EQ(s._nPatches, 3);
  TQ_TriangulatedSurface a;
  makePrism(a, 36);
  a._nPatches = 0;
  tq_test::CaptureStdout([&] { a.PatchifyAbs(0.9); });
  EXPECT_GT(a._nSubPatches, 3 + 4);  // 36 * 10 degrees cut into pieces of < 26 degrees
}

TEST(TQ_TriangulatedSurface_refine, UnconnectedComponents) {
  TQ_TriangulatedSurface s;
  MakeCube(s);
  MakeCube(s, 1, TQ_Vec(5, 0, 0));
  std::string out = tq_test::MaskLines(tq_test::CaptureStdout([&] { s.PatchifyRel(0.5); }));
  EXPECT_NE(out.find(":nUndef = '12'"), std::string::npos) << out;
  EXPECT_EQ(s._nPatches, 18);
  // Sub-patches cover both components, so every triangle has a valid one.
  tq_test::CaptureStdout([&] { s.PatchifyAbs(0.5); });
  EXPECT_EQ(s._nSubPatches, 12);
  for (int i = 0; i < s._triangles.count; i++) EXPECT_GE(s._subPatch[i], 0);
  TQ_List<int> across(2);
  across.Append(0);
  across.Append(12);
  EXPECT_EQ(s.ContainsNonAdjacentTris(across), 1);
}

// Edge flips of triangle pairs that lower the mesh's curvature, the pass
// and command counts, and the curvature and unit-normal values of the
// derived fields.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mesh_test_support.h"

using mesh_test::BuildJittered;
using mesh_test::Messages;
using mesh_test::NewMesh;

namespace {

// Two triangles (0, 1, 2) and (0, 2, 3) over the corners of a quadrilateral
// given counter-clockwise; face 2 of cell 0 is their shared diagonal 2-0.
std::unique_ptr<SW_Mesh> pair(const std::vector<TQ_Vec>& p) {
  auto m = NewMesh();
  for (const TQ_Vec& v : p) m->AddVertex(v);
  m->_lcv.Append({{0, 1, 2, -1}});
  m->_lcv.Append({{0, 2, 3, -1}});
  m->ComputeConnectivity();
  return m;
}

// Independent oracle: three times the diagonal's length times one minus the
// cosine of the fold along it (the outer faces are on the boundary).
double foldMeasure(const TQ_Vec& a, const TQ_Vec& b, const TQ_Vec& c, const TQ_Vec& d) {
  // triangles (a, b, c) and (a, c, d), diagonal a-c
  const TQ_Vec n1 = (b - a).Cross(c - a), n2 = (c - a).Cross(d - a);
  const double cosFold = n1.Dot(n2) / (n1.Length() * n2.Length());
  return 3 * (c - a).Length() * (1 - cosFold);
}

bool lccMatchesARebuild(SW_Mesh& m) {
  const auto patched = m._lcc;
  m.ComputeConnectivityByEdges();
  for (int c = 0; c < m.NumCells(); c++)
    if (!(patched.data[c] == m._lcc.data[c])) return false;
  return true;
}

}  // namespace

TEST(SW_Mesh_curvature, FlipIsKeptOnlyWhenItLowersTheCurvatureByMoreThanOnePercent) {
  struct Case {
    const char* name;
    double za, zb, zc, zd;  // heights of the unit square's corners
  };
  const Case cases[] = {
      {"flat", 0, 0, 0, 0},          // old 0: never flips
      {"one corner up", 0, 0, 1, 0},
      {"fold on the other diagonal", 0, 1, 0, 1},  // saddle: both diagonals equal, new = old
      {"valley", 1, 0, 1, 0.2},
      {"ridge", 0.3, 1, 0.1, 1},
  };
  int keptCases = 0;
  for (const Case& c : cases) {
    const TQ_Vec a(0, 0, c.za), b(1, 0, c.zb), cc(1, 1, c.zc), d(0, 1, c.zd);
    const double before = foldMeasure(a, b, cc, d);
    const double after = foldMeasure(b, cc, d, a);  // diagonal b-d
    const bool keep = after < 0.99 * before;
    keptCases += keep;
    auto m = pair({a, b, cc, d});
    EXPECT_NEAR(m->TotalCurvature(0, 2), before, 1e-12) << c.name;
    Messages msgs;
    EXPECT_EQ(m->MinimizeCurvature(), keep ? 1 : 0) << c.name;
    EXPECT_EQ(msgs.count(std::string(keep ? "1" : "0") + " edges flipped"), 1) << c.name;
    EXPECT_TRUE(lccMatchesARebuild(*m)) << c.name;
    for (int t = 0; t < 2; t++) EXPECT_GT(m->CellNormal(t).z, 0) << c.name << " stays ccw";
  }
  EXPECT_GT(keptCases, 0);
  EXPECT_LT(keptCases, 4);
}

TEST(SW_Mesh_curvature, FlipThatLowersTheCurvatureByExactlyOnePercentIsUndone) {
  // Corners found by a search where the flipped fold is 0.99 of the first
  // one to the last bit.
  const std::vector<TQ_Vec> corners = {TQ_Vec(0, 0, 0), TQ_Vec(1.099609375, 0, 0.7216796875),
                                       TQ_Vec(1, 1, 0.66198925670965569),
                                       TQ_Vec(0, 1, 0.283203125)};
  auto probe = pair(corners);
  const double before = probe->TotalCurvature(0, 2);
  probe->FlipEdge(0, 2);
  ASSERT_EQ(probe->TotalCurvature(0, 2), 0.99 * before) << "the corners no longer sit on the edge";
  auto m = pair(corners);
  Messages msgs;
  EXPECT_EQ(m->MinimizeCurvature(), 0);
  EXPECT_EQ(msgs.count("0 edges flipped"), 1);
  for (int c = 0; c < 2; c++) {  // the diagonal is still 0-2
    const IA4& v = m->_lcv.data[c];
    EXPECT_TRUE((v[0] == 0 || v[1] == 0 || v[2] == 0) && (v[0] == 2 || v[1] == 2 || v[2] == 2));
  }
}

TEST(SW_Mesh_curvature, FlipsTurnAHoneycombGridIntoAnIrregularMeshThatStillLocates) {
  // Flipped cells no longer follow the honeycomb index rule, so the grid
  // must not be located or saved by it any more.
  auto m = mesh_test::Grid('h', 1.0, 0, 0, 8, 8);
  for (int i = 0; i < m->NumVertices(); i++) {
    TQ_Vec& p = m->_x.data[i];
    p.z = std::sin(2 * p.x) * std::cos(1.7 * p.y);
  }
  m->Set("MinimizeCurvature", "");
  EXPECT_EQ(m->_honeyComb, 0);
  mesh_test::Rng rng(4);
  for (int k = 0; k < 200; k++) {
    const TQ_Vec2 p(1 + 6 * rng.uniform(), 1 + 6 * rng.uniform());
    const int c = m->CellContainingPoint(p, -1);
    ASSERT_GE(c, 0);
    EXPECT_LT(m->IndexOfCellFaceSeeingPoint(p, c), 0) << "the cell found holds the point";
  }
}

TEST(SW_Mesh_curvature, NonConvexPairIsNeverFlippedAndTwoFlipsSwapTheTriangles) {
  // Corner 0 pushed in past the other diagonal (reflex there): flipping
  // would leave the quad, however much it would lower the fold.
  auto dart = pair({TQ_Vec(1.5, 1.5, 0), TQ_Vec(2, 0, 0), TQ_Vec(2, 2, 5), TQ_Vec(0, 2, 0)});
  ASSERT_GT(dart->TotalCurvature(0, 2), 0);
  EXPECT_EQ(dart->HasFlipableEdge(0, 2), 0);
  EXPECT_EQ(dart->MinimizeCurvature(), 0);
  EXPECT_EQ(dart->_lcv.data[0], (IA4{{0, 1, 2, -1}}));

  // A straight corner (three corners on one line) would leave a triangle
  // of no area: no flip either, at either end of the new diagonal.
  for (const auto& quad : {std::vector<TQ_Vec>{{0, 0, 0}, {2, 0, 0}, {1, 1, 5}, {0, 2, 0}},
                           std::vector<TQ_Vec>{{1, 1, 0}, {2, 0, 5}, {2, 2, 0}, {0, 2, 5}}}) {
    auto straight = pair(quad);
    ASSERT_GT(straight->TotalCurvature(0, 2), 0);
    EXPECT_EQ(straight->HasFlipableEdge(0, 2), 0) << quad[0];
    EXPECT_EQ(straight->MinimizeCurvature(), 0) << quad[0];
  }

  auto m = pair({TQ_Vec(0, 0, 0), TQ_Vec(1, 0, 0), TQ_Vec(1, 1, 1), TQ_Vec(0, 1, 0)});
  ASSERT_EQ(m->HasFlipableEdge(0, 2), 1);
  ASSERT_EQ(m->FlipEdge(0, 2), 1);
  EXPECT_EQ(m->_lcv.data[0], (IA4{{3, 0, 1, -1}}));  // diagonal 1-3
  EXPECT_TRUE(lccMatchesARebuild(*m));
  ASSERT_EQ(m->FlipEdge(0, 2), 1);
  // The diagonal is 0-2 again, the cells hold each other's triangles.
  EXPECT_EQ(m->_lcv.data[0], (IA4{{2, 3, 0, -1}}));
  EXPECT_EQ(m->_lcv.data[1], (IA4{{2, 0, 1, -1}}));
  EXPECT_TRUE(lccMatchesARebuild(*m));
  // No neighbour: nothing to flip.
  EXPECT_EQ(m->FlipEdge(0, 0), 0);
  EXPECT_EQ(m->TotalCurvature(0, 0), 0);
}

TEST(SW_Mesh_curvature, CommandRepeatsPassesWhileEachKeepsFewerFlips) {
  struct Case {
    const char* name;
    double (*f)(double, double);
  };
  const Case cases[] = {
      {"flat", [](double, double) { return 0.0; }},
      {"bumpy", [](double x, double y) { return std::sin(x) * std::cos(1.3 * y) + 0.1 * x * y; }},
  };
  for (const Case& c : cases) {
    auto m = NewMesh();
    BuildJittered(*m, 12, 10, 1.0, 0.3, false, 21, c.f);
    Messages msgs;
    m->Set("MinimizeCurvature", "");
    std::vector<int> kept;
    for (const auto& t : msgs.all())
      if (t.find(" edges flipped") != std::string::npos) kept.push_back(std::stoi(t));
    ASSERT_GE(kept.size(), 2u) << c.name;
    EXPECT_EQ(msgs.count("minimizing curvature iteration..."), static_cast<int>(kept.size()));
    long long limit = 4LL * m->NumCells();
    for (size_t i = 0; i + 1 < kept.size(); i++) {
      EXPECT_LT(kept[i], limit) << c.name << " pass " << i;
      limit = kept[i];
    }
    EXPECT_GE(kept.back(), limit) << c.name << ": the last pass kept no fewer";
    if (std::string(c.name) == "flat") {
      EXPECT_EQ(kept, (std::vector<int>{0, 0}));
    } else {
      EXPECT_GT(kept[0], 0);
    }
    EXPECT_TRUE(lccMatchesARebuild(*m)) << c.name;
    for (int t = 0; t < m->NumCells(); t++) EXPECT_GT(m->CellNormal(t).z, 0) << c.name;
    EXPECT_EQ(m->_vertexNormals.count, m->NumVertices());
  }
}

TEST(SW_Mesh_curvature, PlaneHasNoCurvatureAndThePlanesUnitNormalEverywhere) {
  auto m = NewMesh();
  BuildJittered(*m, 9, 7, 1.0, 0.3, false, 8, [](double x, double y) { return 2 * x - y; });
  m->_vertexNormals.count = 0;  // computed first, never read past
  TQ_List<float> curvature;
  m->CurvatureValues(curvature);
  ASSERT_EQ(curvature.count, m->NumCells());
  for (int i = 0; i < curvature.count; i++) EXPECT_NEAR(curvature.data[i], 0, 1e-6);
  TQ_List<TQ_Vec> normals;
  m->UnitVertexNormals(normals);
  ASSERT_EQ(normals.count, m->NumVertices());
  const TQ_Vec plane = TQ_Vec(-2, 1, 1) / std::sqrt(6.0);
  for (int i = 0; i < normals.count; i++) {
    EXPECT_NEAR((normals.data[i] - plane).Length(), 0, 1e-12);
  }
  // A fold gives curvature on the cells beside it.
  auto fold = NewMesh();
  BuildJittered(*fold, 8, 8, 1.0, 0.0, false, 1, [](double x, double) { return std::fabs(x - 4); });
  fold->CurvatureValues(curvature);
  float largest = 0;
  for (int i = 0; i < curvature.count; i++) largest = std::fmax(largest, curvature.data[i]);
  EXPECT_GT(largest, 0.1f);
}

TEST(SW_Mesh_curvature, EdgeEnumerationVisitsEveryEdgeOnceAndFaceNormalsPointOut) {
  auto m = NewMesh();
  BuildJittered(*m, 4, 3, 1.0, 0.2, true, 6, [](double, double) { return 0.0; });
  int cell = 0, face = -1, edges = 0;
  while (m->NextFace(cell, face)) {
    edges++;
    const TQ_Vec n = m->FaceNormal(cell, face);
    const IA4& c = m->_lcv.data[cell];
    const TQ_Vec mid = (m->_x.data[c[face]] + m->_x.data[c[(face + 1) % 4]]) * 0.5;
    EXPECT_GT(n.Dot(mid - m->CellCenter(cell)), 0);  // away from the cell
    EXPECT_NEAR(n.Length(), (m->_x.data[c[(face + 1) % 4]] - m->_x.data[c[face]]).Length(), 1e-12);
  }
  EXPECT_EQ(edges, 4 * 4 + 3 * 5);  // horizontal and vertical edges of a 4 x 3 grid
}

// On a plane the curvature is rounding, which no flip may chase: random
// points on a tilted plane, near the origin and at map coordinates, keep
// every cell through "MinimizeCurvature". A real fold beside them still flips.
TEST(SW_Mesh_curvature, APlaneNeverFlipsWhateverItsScale) {
  for (const double offset : {0.0, 2.6e6}) {
    for (const double size : {1.0, 100.0, 1e5}) {
      auto m = NewMesh();
      mesh_test::Rng rng(5);
      for (int i = 0; i < 200; i++) {
        const double x = offset + size * rng.uniform(), y = offset + size * rng.uniform();
        m->AddVertex(TQ_Vec(x, y, 0.5 * (x - offset) + 0.2 * (y - offset)));
      }
      Messages msgs;
      m->TriangulatePoints();
      ASSERT_GT(m->NumCells(), 300);
      std::vector<IA4> cells(m->_lcv.data, m->_lcv.data + m->_lcv.count);
      m->Set("MinimizeCurvature", "");
      for (const std::string& text : msgs.all()) {
        if (text.find(" edges flipped") == std::string::npos) continue;
        EXPECT_EQ(text.rfind("0 edges flipped", 0), 0u) << text << " at " << offset << " " << size;
      }
      for (int c = 0; c < m->NumCells(); c++)
        ASSERT_TRUE(m->_lcv[c][0] == cells[c][0] && m->_lcv[c][1] == cells[c][1] &&
                    m->_lcv[c][2] == cells[c][2])
            << "cell " << c << " at offset " << offset << " size " << size;
    }
  }
  auto fold = NewMesh();
  BuildJittered(*fold, 8, 8, 1.0, 0.3, false, 3, [](double x, double y) { return std::fabs(x - y); });
  EXPECT_GT(fold->MinimizeCurvature(), 0);
}

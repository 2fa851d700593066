// Grids laid over another mesh and projection onto a base mesh: heights,
// extents in double, filling or removing what lies beyond the base, and
// refusals of a BaseMesh that names no other mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SW_Polyline.h"
#include "TQ_Container.h"
#include "mesh_test_support.h"

using mesh_test::Messages;

namespace {

// Root "Project" with "DHMs" holding "base" and "derived" (BaseMesh
// "../base").
struct Tree {
  std::unique_ptr<TQ_Object> root;
  TQ_Container* dhms = nullptr;
  SW_Mesh* base = nullptr;
  SW_Mesh* derived = nullptr;

  Tree() {
    mesh_test::UseAttributeDirs();
    root = std::make_unique<TQ_Object>("Project", nullptr);
    dhms = new TQ_Container("DHMs", nullptr);
    root->AddComponent(dhms);
    base = new SW_Mesh("base", dhms);
    dhms->AddComponent(base);
    derived = new SW_Mesh("derived", dhms);
    dhms->AddComponent(derived);
    derived->BaseMesh = "../base";
  }
};

using Height = std::function<double(double, double)>;

void setHeights(SW_Mesh& m, const Height& f) {
  for (int i = 0; i < m.NumVertices(); i++) m._x[i].z = f(m._x[i].x, m._x[i].y);
  m.ComputeVertexNormals();
}

void cartesianBase(SW_Mesh& m, double dx, double x0, double y0, int nx, int ny) {
  m.Dx = dx;
  m.Xll = TQ_Vec2(x0, y0);
  // Half a cell more, which the grid leaves out: the sizes never hang on
  // the rounding of a quotient.
  m.Xor = TQ_Vec2(x0 + (nx + 0.5) * dx, y0 + (ny + 0.5) * dx);
  m.SetToCartesianGrid("");
}

}  // namespace

TEST(SW_Mesh_project, PlaneProjectsExactlyOnAnyGrid) {
  Messages quiet;
  const double x0 = 2600000, y0 = 1200000;  // map coordinates
  const Height plane = [&](double x, double y) { return 0.3 * (x - x0) - 0.2 * (y - y0) + 1500; };
  for (const char* baseKind : {"cartesian", "triangles"}) {
    for (const char kind : {'c', 'h'}) {
      for (const double dx : {0.7, 1.0, 2.5, 3.0, 4.0}) {
        SCOPED_TRACE(std::string(baseKind) + " base, grid " + kind + ", Dx " + std::to_string(dx));
        Tree t;
        if (std::string(baseKind) == "cartesian")
          cartesianBase(*t.base, 1, x0, y0, 12, 8);
        else
          mesh_test::BuildJittered(*t.base, 12, 8, 1, 0.3, false, 3, mesh_test::Flat, x0, y0);
        setHeights(*t.base, plane);
        t.derived->Dx = dx;
        t.derived->Set(kind == 'c' ? "CoverWithCartesianGrid" : "CoverWithHoneyCombGrid", "");
        ASSERT_EQ(TQ_Object::_execStatus, "");
        ASSERT_GT(t.derived->NumCells(), 0);
        for (int i = 0; i < t.derived->NumVertices(); i++) {
          const TQ_Vec& p = t.derived->_x[i];
          ASSERT_NEAR(p.z, plane(p.x, p.y), 1e-8) << i;
          ASSERT_GE(p.x, x0 - 1e-9);  // nothing beyond the base is left
          ASSERT_LE(p.x, x0 + 12 + 1e-9);
        }
        if (kind == 'c') {
          EXPECT_EQ(t.derived->_cartesian, 1);
          EXPECT_EQ(t.derived->NumVertices(), (t.derived->_nx + 1) * (t.derived->_ny + 1));
          EXPECT_EQ(t.derived->Xll, TQ_Vec2(x0, y0)) << "the corner is taken in double";
        } else {
          // Odd rows start half a cell left of the base: those go.
          EXPECT_LT(t.derived->NumVertices(), (t.derived->_nx + 1) * (t.derived->_ny + 1));
          EXPECT_EQ(t.derived->_honeyComb, 0);
          EXPECT_EQ(t.derived->_lcc.count, t.derived->NumCells());
        }
        EXPECT_EQ(t.derived->_vertexNormals.count, t.derived->NumVertices());
      }
    }
  }
}

TEST(SW_Mesh_project, CoverWithItsOwnSpacingReproducesACartesianBase) {
  Messages quiet;
  struct Case {
    double dx, x0, y0;
    int nx, ny;
  } cases[] = {
      {5, 2600000.5, 1200000.25, 40, 30},
      {0.1, 0.3, 0.7, 13, 7},  // 7 * 0.1 / 0.1 rounds below 7
      {2.5, -1234.5, 98765.3, 17, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    Tree t;
    cartesianBase(*t.base, c.dx, c.x0, c.y0, c.nx, c.ny);
    ASSERT_EQ(t.base->_nx, c.nx);
    ASSERT_EQ(t.base->_ny, c.ny);
    mesh_test::Rng rng(9);
    for (int i = 0; i < t.base->NumVertices(); i++) t.base->_x[i].z = 1000 + 50 * rng.uniform();
    t.derived->Dx = c.dx;
    t.derived->Set("CoverWithCartesianGrid", "");
    ASSERT_EQ(t.derived->_nx, c.nx);
    ASSERT_EQ(t.derived->_ny, c.ny);
    ASSERT_EQ(t.derived->NumVertices(), t.base->NumVertices());
    for (int i = 0; i < t.base->NumVertices(); i++) {
      const TQ_Vec &p = t.derived->_x[i], &q = t.base->_x[i];
      ASSERT_EQ(p.x, q.x) << i;
      ASSERT_EQ(p.y, q.y) << i;
      ASSERT_NEAR(p.z, q.z, 1e-9) << i;
    }
  }
}

// A base over the lower-right half of its box (a triangle fan): the grid
// vertices above the diagonal lie beyond it.
TEST(SW_Mesh_project, BeyondTheBaseIsFilledOrRemovedByTheIterationSetting) {
  const Height plane = [](double x, double y) { return 100 + 2 * x + y; };
  auto halfBase = [&](Tree& t) {
    SW_Mesh& b = *t.base;
    b.AddVertex(TQ_Vec(0, 0, 0));
    b.AddVertex(TQ_Vec(20, 0, 0));
    b.AddVertex(TQ_Vec(20, 20, 0));
    b.AddVertex(TQ_Vec(10, 0, 0));
    b._lcv.Append({{0, 3, 2, -1}});
    b._lcv.Append({{3, 1, 2, -1}});
    b.ComputeConnectivity();
    setHeights(b, plane);
  };
  {
    Messages msgs;
    Tree t;
    halfBase(t);
    t.derived->Dx = 1;
    t.derived->NumNoDataValueInterpolationIterations = 1000;
    t.derived->Set("CoverWithCartesianGrid", "");
    EXPECT_EQ(t.derived->NumVertices(), 21 * 21);
    EXPECT_EQ(t.derived->_cartesian, 1);
    EXPECT_EQ(msgs.count("filling no-data-areas ("), 1);
    int onBase = 0;
    for (int i = 0; i < t.derived->NumVertices(); i++) {
      const TQ_Vec& p = t.derived->_x[i];
      // Filled heights are means of heights that held data.
      EXPECT_GE(p.z, 100 - 1e-9);
      EXPECT_LE(p.z, 160 + 1e-9);
      if (p.y <= p.x) {
        onBase++;
        EXPECT_NEAR(p.z, plane(p.x, p.y), 1e-9);
      }
    }
    EXPECT_EQ(onBase, 21 * 22 / 2);
  }
  for (const char* command : {"CoverWithCartesianGrid", "CoverWithHoneyCombGrid"}) {
    SCOPED_TRACE(command);
    Messages msgs;
    Tree t;
    halfBase(t);
    t.derived->Dx = 1;
    t.derived->NumNoDataValueInterpolationIterations = 0;
    t.derived->Set(command, "");
    EXPECT_EQ(msgs.count(" no-data-vertices"), 1);
    EXPECT_EQ(t.derived->_cartesian, 0);
    EXPECT_EQ(t.derived->_honeyComb, 0);
    ASSERT_GT(t.derived->NumCells(), 0);
    EXPECT_EQ(t.derived->_lcc.count, t.derived->NumCells());
    for (int i = 0; i < t.derived->NumVertices(); i++) {
      const TQ_Vec& p = t.derived->_x[i];
      EXPECT_LE(p.y, p.x + 1e-9);
      EXPECT_NEAR(p.z, plane(p.x, p.y), 1e-9);
    }
    // Located as an irregular mesh now: a point above the diagonal is outside.
    EXPECT_EQ(t.derived->CellContainingPoint(TQ_Vec2(3, 15), -1), -1);
    EXPECT_GE(t.derived->CellContainingPoint(TQ_Vec2(15, 3), -1), 0);
  }
}

TEST(SW_Mesh_project, BaseMeshThatNamesNoOtherMeshIsRefused) {
  struct Case {
    const char* baseMesh;
    const char* why;
  } cases[] = {
      {"../nothing", "names nothing"},
      {"", "names the mesh itself"},
      {"../derived", "names the mesh itself"},
      {"..", "names no terrain mesh"},
      {"/Project", "names no terrain mesh"},
  };
  for (const char* command : {"CoverWithCartesianGrid", "CoverWithHoneyCombGrid", "ProjectOnto"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + " " + c.baseMesh);
      Messages msgs;
      Tree t;
      cartesianBase(*t.base, 1, 0, 0, 4, 4);
      cartesianBase(*t.derived, 2, 0, 0, 2, 2);
      setHeights(*t.derived, [](double x, double) { return 7 + x; });
      t.derived->BaseMesh = c.baseMesh;
      TQ_Object::_execStatus = "";
      t.derived->Set(command, "");
      EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find(c.why), std::string::npos) << TQ_Object::_execStatus;
      EXPECT_EQ(msgs.count("ERROR: "), 1);
      EXPECT_EQ(t.derived->NumVertices(), 9);
      EXPECT_EQ(t.derived->_x[8].z, 11);
    }
  }
}

TEST(SW_Mesh_project, NothingToProjectOntoLeavesTheMeshAsItWas) {
  Messages quiet;
  {
    Tree t;  // a base of points only
    t.base->AddVertex(TQ_Vec(0, 0, 1));
    t.base->AddVertex(TQ_Vec(10, 10, 2));
    cartesianBase(*t.derived, 2, 0, 0, 2, 2);
    TQ_Object::_execStatus = "";
    t.derived->Set("CoverWithCartesianGrid", "");
    EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("has no cells to cover"), std::string::npos);
    EXPECT_EQ(t.derived->_nx, 2);
  }
  {
    Tree t;  // no vertex of the mesh lies on the base
    cartesianBase(*t.base, 1, 100, 100, 4, 4);
    cartesianBase(*t.derived, 2, 0, 0, 2, 2);
    setHeights(*t.derived, [](double, double) { return 3; });
    TQ_Object::_execStatus = "";
    t.derived->Set("ProjectOnto", "");
    EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("no vertex lies on base mesh base"), std::string::npos);
    EXPECT_EQ(t.derived->NumVertices(), 9);
    EXPECT_EQ(t.derived->_x[4].z, 3);
    EXPECT_EQ(t.derived->_cartesian, 1);
  }
  {
    Tree t;  // a grid too fine to build
    cartesianBase(*t.base, 1000, 0, 0, 100, 100);
    cartesianBase(*t.derived, 2, 0, 0, 2, 2);
    t.derived->Dx = 0.001;
    TQ_Object::_execStatus = "";
    t.derived->Set("CoverWithCartesianGrid", "");
    EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("cannot build"), std::string::npos);
    EXPECT_EQ(t.derived->NumVertices(), 9);
  }
}

TEST(SW_Mesh_project, ProjectOntoUsesBaseMeshAndTellsTheComponents) {
  Messages msgs;
  Tree t;
  cartesianBase(*t.base, 1, 0, 0, 10, 10);
  setHeights(*t.base, [](double x, double y) { return x * y; });
  auto* other = new SW_Mesh("other", t.dhms);
  t.dhms->AddComponent(other);
  cartesianBase(*other, 1, 0, 0, 10, 10);
  cartesianBase(*t.derived, 2, 1, 1, 4, 4);
  auto* line = new SW_Polyline("line", t.derived);
  t.derived->AddComponent(line);
  line->_polyline.points.Append(TQ_Vec(2.5, 3.5, 0));
  line->_polyline.points.Append(TQ_Vec(50, 50, -4));  // beyond the base: keeps its z
  ASSERT_EQ(t.derived->ComputeContourLines(), 0);
  ASSERT_TRUE(t.derived->_contourLines);
  t.derived->Set("ProjectOnto", "../other");  // the value is not used
  EXPECT_EQ(TQ_Object::_execStatus, "");
  for (int i = 0; i < t.derived->NumVertices(); i++) {
    const TQ_Vec& p = t.derived->_x[i];
    EXPECT_NEAR(p.z, p.x * p.y, 1e-9);
  }
  EXPECT_FALSE(t.derived->_contourLines);
  EXPECT_EQ(line->_baseMeshName, "../../base");
  EXPECT_NEAR(line->Vertex(0).z, 2.5 * 3.5, 1e-9);
  EXPECT_EQ(line->Vertex(1).z, -4);
  EXPECT_EQ(msgs.count("projecting mesh derived onto mesh base..."), 1);
  EXPECT_EQ(msgs.count("projecting mesh derived onto mesh base done"), 1);
}

TEST(SW_Mesh_project, DeletedBaseMeshIsNamedNoMore) {
  Messages quiet;
  Tree t;
  cartesianBase(*t.base, 1, 0, 0, 6, 6);
  t.derived->Dx = 2;
  t.derived->Set("CoverWithCartesianGrid", "");
  ASSERT_EQ(TQ_Object::_execStatus, "");
  // A coarse display copy of the base points at it by path too.
  t.base->DisplayFaces = 1;
  t.base->DrawCoarsened = 1;
  t.base->Update();
  ASSERT_TRUE(t.base->_coarseMesh);
  ASSERT_EQ(t.dhms->DeleteComponent("base"), 1);
  TQ_Object::_execStatus = "";
  t.derived->Set("ProjectOnto", "");
  EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("names nothing"), std::string::npos);
  EXPECT_EQ(t.derived->NumVertices(), 16);
}

TEST(SW_Mesh_project, CoarseCopyCoversTheMeshAtThreeTimesItsCellSize) {
  Messages quiet;
  Tree t;
  cartesianBase(*t.base, 2, 0, 0, 30, 18);
  setHeights(*t.base, [](double x, double y) { return 0.5 * x - y; });
  t.base->DisplayFaces = 1;
  t.base->DrawCoarsened = 1;
  t.base->Update();
  ASSERT_TRUE(t.base->_coarseMesh);
  const SW_Mesh& coarse = *t.base->_coarseMesh;
  EXPECT_EQ(coarse._nx, 10);
  EXPECT_EQ(coarse._ny, 6);
  for (int i = 0; i < coarse.NumVertices(); i++)
    EXPECT_NEAR(coarse._x[i].z, 0.5 * coarse._x[i].x - coarse._x[i].y, 1e-9);
  // A new projection of the mesh drops the copy; the next pass makes it anew.
  t.base->BaseMesh = "../derived";
  cartesianBase(*t.derived, 1, 0, 0, 60, 36);
  t.base->Set("ProjectOnto", "");
  EXPECT_FALSE(t.base->_coarseMesh);
}

TEST(SW_Mesh_project, PointsBehindANotchOfTheBaseAreFound) {
  // A C-shaped base: [0, 6] x [0, 6] without the notch [2, 6] x [2, 4].
  // The walk from (1, 1) towards (5, 5) leaves the base at the notch.
  Messages quiet;
  const Height plane = [](double x, double y) { return 50 + 3 * x - 2 * y; };
  Tree t;
  SW_Mesh& b = *t.base;
  mesh_test::BuildJittered(b, 12, 12, 0.5, 0, false, 1, plane);
  TQ_List<IA4> kept;
  for (int c = 0; c < b.NumCells(); c++) {
    const TQ_Vec m = b.CellCenter(c);
    if (!(m.x > 2 && m.y > 2 && m.y < 4)) kept.Append(b._lcv[c]);
  }
  b._lcv = kept;
  b.ComputeConnectivity();
  b.ComputeVertexNormals();
  ASSERT_EQ(b.CellContainingPoint(TQ_Vec2(5, 3), -1), -1);
  ASSERT_EQ(b.CellContainingPoint(TQ_Vec2(5, 5), b.CellContainingPoint(TQ_Vec2(1, 1), -1)), -1)
      << "the walk alone misses the point";
  SW_Mesh& d = *t.derived;
  for (const TQ_Vec& p : {TQ_Vec(1, 1, 0), TQ_Vec(5, 5, 0), TQ_Vec(5, 3, 0), TQ_Vec(5.5, 1.5, 0)})
    d.AddVertex(p);
  d.Set("ProjectOnto", "");
  ASSERT_EQ(d.NumVertices(), 3);  // the one in the notch goes
  for (int i = 0; i < 3; i++) EXPECT_NEAR(d._x[i].z, plane(d._x[i].x, d._x[i].y), 1e-9) << i;
  EXPECT_EQ(d._x[2].x, 5.5);
}

TEST(SW_Mesh_project, RemovedVerticesTakeTheirBreakLinesAlong) {
  Messages quiet;
  Tree t;
  for (const TQ_Vec& p : {TQ_Vec(0, 0, 0), TQ_Vec(100, 0, 0), TQ_Vec(0, 100, 0), TQ_Vec(100, 100, 0)})
    t.base->AddVertex(p);
  t.base->TriangulatePoints();
  for (const TQ_Vec& p : {TQ_Vec(150, 50, 0), TQ_Vec(10, 10, 0), TQ_Vec(90, 10, 0),
                          TQ_Vec(10, 90, 0), TQ_Vec(90, 90, 0), TQ_Vec(50, 50, 0)})
    t.derived->AddVertex(p);
  t.derived->TriangulatePoints();
  tq_test::WriteFile("a.nxyz", "n=a\n2\n30 20 0\n70 20 0\n-1\n");
  tq_test::WriteFile("b.nxyz", "n=b\n2\n20 80 0\n80 80 0\n-1\n");
  tq_test::WriteFile("p.nxyz", "n=p\n1\n50 85 0\n-1\n");
  t.derived->InsertBreakLines("a.nxyz");
  t.derived->InsertBreakLines("b.nxyz");
  // The first line cut a notch into the border at (50, 10): the border is
  // kept with a vertex there, which splits the line at (50, 20).
  ASSERT_EQ(t.derived->NumVertices(), 12);
  ASSERT_EQ(t.derived->_segments.count, 6);
  // (150, 50) lies off the base and goes; the pairs follow their vertices.
  TQ_Object::_execStatus = "";
  t.derived->Set("ProjectOnto", "");
  ASSERT_EQ(TQ_Object::_execStatus, "");
  ASSERT_EQ(t.derived->NumVertices(), 11);
  // The pairs as plane points, each pair and the list in one order.
  using Pairs = std::vector<std::array<double, 4>>;
  const auto pairs = [&] {
    Pairs out;
    const SW_Mesh& m = *t.derived;
    for (int i = 0; i + 1 < m._segments.count; i += 2) {
      const TQ_Vec& a = m._x[m._segments[i]];
      const TQ_Vec& b = m._x[m._segments[i + 1]];
      std::array<double, 4> p{a.x, a.y, b.x, b.y};
      if (std::make_pair(b.x, b.y) < std::make_pair(a.x, a.y)) p = {b.x, b.y, a.x, a.y};
      out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  const Pairs drawn = {{20, 80, 80, 80}, {30, 20, 50, 20}, {50, 20, 70, 20}};
  EXPECT_EQ(pairs(), drawn);
  // Inserting more lines recovers those two (split where the new point
  // makes them no Delaunay edge), not lines nobody drew.
  t.derived->InsertBreakLines("p.nxyz");
  // (50, 85), the split point (50, 80) and one more vertex that keeps the border.
  EXPECT_EQ(t.derived->NumVertices(), 14);
  EXPECT_EQ(pairs(), (Pairs{{20, 80, 50, 80}, {30, 20, 50, 20}, {50, 20, 70, 20}, {50, 80, 80, 80}}));
  // A pair that loses a vertex goes with it.
  for (int i = 0; i < t.derived->NumVertices(); i++)
    if (t.derived->_x[i].x == 30 && t.derived->_x[i].y == 20) t.derived->_x[i].z = -7;
  t.derived->RemoveNoDataAreas(-7);
  EXPECT_EQ(t.derived->NumVertices(), 13);
  EXPECT_EQ(pairs(), (Pairs{{20, 80, 50, 80}, {50, 20, 70, 20}, {50, 80, 80, 80}}));
}

// Point triangulation, the xyz, DXF-point and tbp readers, and the import
// branches that reach them: the Delaunay property checked with the exact
// predicate, degenerate inputs (collinear, repeated, cocircular grid points),
// seeded determinism, reader quirks, and files that must leave the mesh as
// it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "SW_PolylineSet.h"
#include "TQ_System.h"
#include "TQ_Triangulation2.h"
#include "TQ_Triangulation2_predicates.h"
#include "line_test_support.h"
#include "mesh_test_support.h"

using mesh_test::Messages;
using line_test::WriteFile;

namespace {

TQ_Vec2 xy(const SW_Mesh& m, int v) { return TQ_Vec2(m._x[v].x, m._x[v].y); }

// Every cell counter-clockwise, and no vertex of the mesh strictly inside a
// cell's circumcircle (exact in-circle sign).
void expectDelaunay(const SW_Mesh& m) {
  for (int c = 0; c < m.NumCells(); c++) {
    const IA4& cell = m._lcv[c];
    ASSERT_EQ(cell[3], -1);
    ASSERT_GT(orient2Sign(xy(m, cell[0]), xy(m, cell[1]), xy(m, cell[2])), 0) << "cell " << c;
    for (int v = 0; v < m.NumVertices(); v++)
      ASSERT_LE(inCircle2Sign(xy(m, cell[0]), xy(m, cell[1]), xy(m, cell[2]), xy(m, v)), 0)
          << "vertex " << v << " inside the circumcircle of cell " << c;
  }
}

std::unique_ptr<SW_Mesh> pointsMesh(const std::vector<TQ_Vec>& pts) {
  auto m = mesh_test::NewMesh();
  for (const TQ_Vec& p : pts) m->AddVertex(p);
  return m;
}

double projectedArea(const SW_Mesh& m) {
  double s = 0;
  for (int c = 0; c < m.NumCells(); c++) s += m.CellNormal(c).z;
  return s;
}

std::unique_ptr<SW_Mesh> importFile(const std::string& name, const std::string& text) {
  WriteFile(name, text);
  auto m = mesh_test::NewMesh();
  TQ_Object::_execStatus = "";
  m->Import(name.c_str(), 0);
  return m;
}

}  // namespace

TEST(SW_Mesh, TriangulatesRandomPointsIntoAnEmptyCircleMesh) {
  mesh_test::Rng rng(7);
  std::vector<TQ_Vec> pts;
  for (int i = 0; i < 1500; i++) pts.push_back(TQ_Vec(rng.uniform() * 1000, rng.uniform() * 500, i));
  auto m = pointsMesh(pts);
  Messages msgs;
  m->TriangulatePoints();
  expectDelaunay(*m);
  // Heights and vertices stay; the neighbour table matches the cells.
  EXPECT_EQ(m->NumVertices(), 1500);
  EXPECT_EQ(m->_x[17].z, 17);
  EXPECT_EQ(m->_lcc.count, m->NumCells());
  // Euler: nearly 2n triangles for points in general position.
  EXPECT_GT(m->NumCells(), 2 * 1500 - 200);
  EXPECT_EQ(msgs.count("inserted 1500 of 1500 points into Delaunay triangulation in "), 1);
}

TEST(SW_Mesh, TriangulatesCocircularGridPoints) {
  // A grid: every square's four corners lie on one circle.
  std::vector<TQ_Vec> pts;
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 15; j++) pts.push_back(TQ_Vec(2600000 + i * 5.0, 1200000 + j * 5.0, i + j));
  auto m = pointsMesh(pts);
  Messages msgs;
  m->TriangulatePoints();
  expectDelaunay(*m);
  EXPECT_EQ(m->NumCells(), 2 * 19 * 14);
  EXPECT_NEAR(projectedArea(*m), 95.0 * 70.0, 1e-6);
}

TEST(SW_Mesh, TriangulatesSmallAndDegenerateVertexSets) {
  Messages msgs;
  // No vertex: both auxiliary triangles, no cell.
  auto empty = pointsMesh({});
  empty->TriangulatePoints();
  EXPECT_EQ(empty->NumCells(), 0);
  EXPECT_EQ(msgs.count("inserted 0 of 0 points into Delaunay triangulation"), 1);
  EXPECT_EQ(msgs.count("2 triangles (including auxiliary triangles)"), 1);
  EXPECT_EQ(msgs.count("triangulation done, 0 triangles"), 1);

  auto three = pointsMesh({{0, 0, 1}, {10, 0, 2}, {0, 10, 3}});
  three->TriangulatePoints();
  ASSERT_EQ(three->NumCells(), 1);
  expectDelaunay(*three);

  auto collinear = pointsMesh({{0, 0, 1}, {5, 5, 2}, {10, 10, 3}});
  collinear->TriangulatePoints();
  EXPECT_EQ(collinear->NumCells(), 0);

  // A repeated position keeps its height and belongs to no cell.
  auto repeated = pointsMesh({{0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {10, 0, 9}});
  repeated->TriangulatePoints();
  EXPECT_EQ(repeated->NumCells(), 1);
  EXPECT_EQ(msgs.count("inserted 3 of 4 points into Delaunay triangulation"), 1);
  EXPECT_EQ(repeated->_x[3].z, 9);
  EXPECT_EQ(msgs.count("1 points not inserted"), 1);

  // All at one position, and not-finite vertices: no cell, no crash.
  auto same = pointsMesh({{1, 1, 1}, {1, 1, 2}});
  same->TriangulatePoints();
  EXPECT_EQ(same->NumCells(), 0);
  auto nan = pointsMesh({{NAN, 0, 0}, {0, 0, 1}, {10, 0, 2}, {0, 10, 3}, {INFINITY, 1, 1}});
  nan->TriangulatePoints();
  EXPECT_EQ(nan->NumCells(), 1);

  auto square = pointsMesh({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}});
  square->TriangulatePoints();
  EXPECT_EQ(square->NumCells(), 2);

  // The thin triangle along the outline, whose circle reaches the lower
  // auxiliary corners, is a cell all the same: the cells fill the hull.
  auto thin = pointsMesh({{0, 0, 0}, {5, 0.01, 0}, {10, 0, 0}, {5, 5, 0}});
  thin->TriangulatePoints();
  int thinCells = 0;
  for (int c = 0; c < thin->NumCells(); c++) {
    std::set<int> v(thin->_lcv[c].v, thin->_lcv[c].v + 3);
    thinCells += v == std::set<int>{0, 1, 2};
  }
  EXPECT_EQ(thinCells, 1);
  EXPECT_EQ(thin->NumCells(), 3);
}

TEST(SW_Mesh, TriangulationIsTheSameWhateverTheGeneratorDidBefore) {
  mesh_test::Rng rng(3);
  std::vector<TQ_Vec> pts;
  for (int i = 0; i < 500; i++) pts.push_back(TQ_Vec(rng.uniform(), rng.uniform(), 0));
  auto a = pointsMesh(pts), b = pointsMesh(pts);
  Messages msgs;
  a->TriangulatePoints();
  TQ_System::srand(99);
  for (int i = 0; i < 17; i++) TQ_System::rand();
  b->TriangulatePoints();
  ASSERT_EQ(a->NumCells(), b->NumCells());
  for (int c = 0; c < a->NumCells(); c++) EXPECT_EQ(a->_lcv[c], b->_lcv[c]);
}

TEST(SW_Mesh, TriangulationOrderChangesOnlyTheCellNumbering) {
  // Points in general position have one Delaunay triangulation: the rounds
  // along the curve give the cells of a plain random order.
  mesh_test::Rng rng(8);
  std::vector<TQ_Vec> pts;
  for (int i = 0; i < 3000; i++) pts.push_back(TQ_Vec(rng.uniform() * 300, rng.uniform() * 200, 0));
  auto m = pointsMesh(pts);
  Messages msgs;
  m->TriangulatePoints();
  std::vector<TQ_Vec2> xy2;
  for (const TQ_Vec& p : pts) xy2.emplace_back(p.x, p.y);
  TQ_Vec2 lo = xy2[0], hi = xy2[0];
  for (const TQ_Vec2& p : xy2) {
    lo = TQ_Vec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
    hi = TQ_Vec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
  }
  TQ_Triangulation2 plain(lo, hi);
  for (int i = 2999; i >= 0; i--) plain.Insert(&xy2[(i * 1237) % 3000]);
  EXPECT_EQ(plain.FillHull(true), 0);
  std::set<std::set<int>> expected, got;
  for (int t = 0; t < plain._triangles.count; t++) {
    const TQ_Tri2* tr = plain._triangles[t];
    if (plain.HasBoundingTriangle(tr)) continue;
    std::set<int> cell;
    for (int j = 0; j < 3; j++) cell.insert(static_cast<int>(tr->Pt(j) - xy2.data()));
    expected.insert(cell);
  }
  for (int c = 0; c < m->NumCells(); c++) got.insert(std::set<int>(m->_lcv[c].v, m->_lcv[c].v + 3));
  EXPECT_EQ(got, expected);

  // The order itself: a permutation of what it was given.
  std::vector<const TQ_Vec2*> order;
  for (const TQ_Vec2& p : xy2) order.push_back(&p);
  TQ_Triangulation2::BiasedRandomOrder(order, lo, hi);
  std::set<const TQ_Vec2*> seen(order.begin(), order.end());
  EXPECT_EQ(seen.size(), xy2.size());
}

TEST(SW_Mesh, TriangulationDoesNotHangOnTheOrderOfThePoints) {
  // A grid leaves a choice of diagonal in every square, and one place is
  // surveyed twice at two heights: the same points in another order give
  // the same cells in the same order, and keep the same one of the two.
  std::vector<TQ_Vec> pts;
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 15; j++) pts.push_back(TQ_Vec(2600000 + i * 5.0, 1200000 + j * 5.0, i + j));
  pts.push_back(TQ_Vec(2600000 + 7 * 5.0, 1200000 + 3 * 5.0, 50));
  Messages msgs;
  const auto cellsByPlace = [](const std::vector<TQ_Vec>& points) {
    auto m = pointsMesh(points);
    m->TriangulatePoints();
    return mesh_test::TriangleCorners(*m);
  };
  const auto asWritten = cellsByPlace(pts);
  ASSERT_EQ(asWritten.size(), 2u * 19 * 14);
  std::vector<TQ_Vec> reversed(pts.rbegin(), pts.rend()), turned = pts;
  std::rotate(turned.begin(), turned.begin() + 101, turned.end());
  EXPECT_TRUE(cellsByPlace(reversed) == asWritten);
  EXPECT_TRUE(cellsByPlace(turned) == asWritten);
}

TEST(SW_Mesh, TriangulationReportsProgressEvery50000Points) {
  mesh_test::Rng rng(5);
  std::vector<TQ_Vec> pts;
  for (int i = 0; i < 100000; i++) pts.push_back(TQ_Vec(rng.uniform(), rng.uniform(), 0));
  auto m = pointsMesh(pts);
  Messages msgs;
  m->TriangulatePoints();
  EXPECT_EQ(msgs.count("points..."), 2);
  EXPECT_EQ(msgs.count("inserted 50000 of 100000 points..."), 1);
  EXPECT_EQ(msgs.count("inserted 100000 of 100000 points..."), 1);
}

// ---- xyz and DXF points ----

TEST(SW_Mesh, ReadsXyzLinesAsTheFormatAllows) {
  Messages msgs;
  auto m = importFile("p.xyz",
                      "x,y,z\n"               // column titles: skipped
                      "100,200,50\n"          // commas are blanks
                      "  110 200 51 extra\n"  // further text ignored
                      "100 210\n"             // two numbers: no point
                      "110 210 52 7\r\n"      // four numbers, CR LF
                      "\n"
                      "+105 -3e0 1.5e1\n"
                      "nan 5 5\n"             // not finite: skipped with a warning
                      "120 220 53\n"
                      "115 205 0." + std::string(400, '0') + "1");  // too small: 0; no line end
  ASSERT_EQ(TQ_Object::_execStatus, "");
  ASSERT_EQ(m->NumVertices(), 6);
  EXPECT_EQ(m->_x[5], TQ_Vec(115, 205, 0));
  EXPECT_EQ(m->_x[0], TQ_Vec(100, 200, 50));
  EXPECT_EQ(m->_x[1], TQ_Vec(110, 200, 51));
  EXPECT_EQ(m->_x[2], TQ_Vec(110, 210, 52));
  EXPECT_EQ(m->_x[3], TQ_Vec(105, -3, 15));
  EXPECT_EQ(m->_x[4], TQ_Vec(120, 220, 53));
  EXPECT_EQ(msgs.count("read 6 points from p.xyz"), 1);
  EXPECT_EQ(msgs.count("p.xyz:8: a point that is not finite is skipped"), 1);
  EXPECT_GT(m->NumCells(), 0);
  EXPECT_EQ(m->_cartesian, 0);
}

TEST(SW_Mesh, ImportedPointsAnswerTheirAreaAtOnce) {
  Messages msgs;
  // The unit square's corners and centre: area 1, four triangles.
  auto m = importFile("sq.xyz", "0 0 1\n1 0 1\n1 1 1\n0 1 1\n0.5 0.5 1\n");
  ASSERT_EQ(TQ_Object::_execStatus, "");
  ASSERT_EQ(m->NumCells(), 4);
  EXPECT_DOUBLE_EQ(std::stod(tq_fw_test::S(m->Get("ProjectedArea"))), 1);
  EXPECT_DOUBLE_EQ(std::stod(tq_fw_test::S(m->Get("Resolution"))), 0.5);
}

TEST(SW_Mesh, ReadsDxfPointEntities) {
  auto m = importFile("d.dxf",
                      "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n"
                      "  0\r\nLINE\r\n 10\r\n99\r\n 20\r\n99\r\n 30\r\n99\r\n"  // no POINT before
                      "  0\r\nPOINT\r\n  8\r\n0\r\n 10\r\n0.0\r\n 20\r\n-0\r\n 30\r\n3.5\r\n"
                      "  0\r\nPOINT\r\n 10\r\n10\r\n 20\r\n0\r\n 30\r\n4\r\n"
                      "  0\r\nPOINT\r\n10\r\n7\r\n20\r\n7\r\n30\r\n7\r\n"       // codes without blank: read
                      "  0\r\nPOINT\r\n 10\r\n0\r\n 20\r\nx\r\n 30\r\n9\r\n"    // no number: closed
                      "  0\r\nPOINT\r\n 10\r\n0\r\n 20\r\n10\r\n 30\r\n5\r\n"
                      "  0\r\nENDSEC\r\n  0\r\nEOF\r\n");
  ASSERT_EQ(TQ_Object::_execStatus, "");
  ASSERT_EQ(m->NumVertices(), 4);
  EXPECT_EQ(m->_x[0], TQ_Vec(0, 0, 3.5));
  EXPECT_EQ(m->_x[1], TQ_Vec(10, 0, 4));
  EXPECT_EQ(m->_x[2], TQ_Vec(7, 7, 7));
  EXPECT_EQ(m->_x[3], TQ_Vec(0, 10, 5));
  EXPECT_EQ(m->NumCells(), 2);
}

TEST(SW_Mesh, PointFilesThatCannotBeReadLeaveTheMesh) {
  const struct {
    const char* file;
    const char* status;
  } cases[] = {
      {"missing.xyz", "cannot open file 'missing.xyz': No such file or directory"},
      {"missing.dxf", "cannot open dxf file 'missing.dxf': No such file or directory"},
      {"missing.DXF", "cannot open dxf file 'missing.DXF': No such file or directory"},
      {"missing.tbp", "cannot open file 'missing.tbp': No such file or directory"},
      {"missing.nxyz", "cannot open file 'missing.nxyz': No such file or directory"},
      // Extensions in any case reach their reader.
      {"terrain.XYZ", "cannot triangulate terrain.XYZ: the 3 points lie on one line; the mesh is unchanged"},
      {"terrain.Tbp", "cannot read tbp file terrain.Tbp: it holds no triangle, so it gives no cell; the mesh is unchanged"},
      {"terrain.grd", "cannot import 'terrain.grd': no terrain reader for the extension 'grd'"},
      {"data.d/terrain", "cannot import 'data.d/terrain': no terrain reader for the extension ''"},
      {"titles.xyz", "no point in file titles.xyz"},
  };
  WriteFile("titles.xyz", "x y z\n1 2\n");
  WriteFile("terrain.XYZ", "1 2 3\n4 5 6\n7 8 9\n");
  WriteFile("terrain.Tbp", "0 0 0 1 1 1 0 0\n");
  Messages msgs;
  for (const auto& c : cases) {
    auto m = mesh_test::Grid('c', 1, 0, 0, 3, 2);
    TQ_Object::_execStatus = "";
    m->Import(c.file, 0);
    EXPECT_EQ(TQ_Object::_execStatus, c.status) << c.file;
    EXPECT_EQ(m->NumVertices(), 12) << c.file;
    EXPECT_EQ(m->NumCells(), 6) << c.file;
    EXPECT_EQ(m->_cartesian, 1) << c.file;
  }
}

// ---- tbp triangle files ----

TEST(SW_Mesh, ReadsTbpTrianglesAndDropsClockwiseOnes) {
  Messages msgs;
  auto m = importFile("t.tbp",
                      "0 0 0\n10 10 5\n"
                      "4\n0 0 1\n10 0 2\n10 10 3\n0 10 4\n"
                      "3\n1 2 3 1\n"
                      "1 3 2 1\n"  // clockwise: dropped, the next moves up
                      "1 3 4 7\n");
  ASSERT_EQ(TQ_Object::_execStatus, "");
  ASSERT_EQ(m->NumCells(), 2);
  EXPECT_EQ(m->_lcv[0], (IA4{{0, 1, 2, -1}}));
  EXPECT_EQ(m->_lcv[1], (IA4{{0, 2, 3, -1}}));
  EXPECT_EQ(m->_lcc[0][2], 1);
  EXPECT_EQ(m->_vertexNormals.count, 4);
  EXPECT_EQ(msgs.count("1 cells discarded because of zero or negative area!"), 1);
  EXPECT_EQ(msgs.count("xMin:0 0 0"), 1);
  EXPECT_EQ(msgs.count("reading tbp file t.tbp done"), 1);
  // Import gives the irregular mesh the grid of its mean cell area.
  EXPECT_EQ(m->_cartesian, 0);
  EXPECT_NEAR(m->Dx, std::sqrt(100 / 2.001), 1e-12);
  EXPECT_EQ(m->_nx, static_cast<int>(10 / m->Dx + 1));
}

TEST(SW_Mesh, RefusesMalformedTbpFilesWithoutTouchingTheMesh) {
  const std::string head = "0 0 0 1 1 1\n3\n0 0 0\n1 0 0\n0 1 0\n";
  const struct {
    const char* what;
    std::string text;
    const char* message;
  } cases[] = {
      {"short box", "0 0 0 1 1", "the bounding box needs six numbers"},
      {"no vertex count", "0 0 0 1 1 1\n", "no vertex count"},
      {"negative count", "0 0 0 1 1 1\n-3\n", "vertex count out of range"},
      {"count the file cannot hold", "0 0 0 1 1 1\n2000000000\n0 0 0\n", "vertex count out of range"},
      {"vertices cut short", "0 0 0 1 1 1\n3\n0 0 0\n1 0\n", "a vertex needs three numbers"},
      {"word in a vertex", "0 0 0 1 1 1\n1\n0 zero 0\n", "a vertex needs three numbers"},
      {"infinite vertex", "0 0 0 1 1 1\n1\n0 inf 0\n", "a vertex that is not finite"},
      {"area beyond the numbers", "0 0 0 1 1 1\n3\n-1e200 0 0\n1e200 -1e200 0\n0 1e200 0\n1\n1 2 3 0\n",
       "triangles whose area is beyond the numbers"},
      {"no triangle count", head, "no triangle count"},
      {"triangle count too large", head + "99999\n1 2 3 0\n", "triangle count out of range"},
      {"triangles cut short", head + "2\n1 2 3 0\n1 2", "a triangle needs"},
      {"vertex number 0", head + "1\n0 1 2 0\n", "a vertex number outside 1 .. the vertex count"},
      {"vertex number past the count", head + "1\n1 2 4 0\n", "a vertex number outside"},
      {"fractional vertex number", head + "1\n1 2.5 3 0\n", "a triangle needs"},
  };
  for (const auto& c : cases) {
    Messages msgs;
    WriteFile("bad.tbp", c.text);
    auto m = mesh_test::Grid('c', 1, 0, 0, 3, 2);
    TQ_Object::_execStatus = "";
    m->Import("bad.tbp", 0);
    EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find(c.message), std::string::npos)
        << c.what << ": " << TQ_Object::_execStatus.c_str();
    EXPECT_EQ(m->NumVertices(), 12) << c.what;
    EXPECT_EQ(m->NumCells(), 6) << c.what;
  }
}

// Point location on a mesh that is no Delaunay triangulation: triangle files
// often are not, and there the walk to the first face that sees the point
// can run in circles.
TEST(SW_Mesh, LocatesPointsInATriangleFileThatIsNotDelaunay) {
  // A jittered grid split along diagonals drawn at random, each triangle
  // starting at a corner drawn at random: from cell 33, always stepping
  // across the first face that sees the point runs in a circle.
  Messages msgs;
  auto m = mesh_test::NewMesh();
  TQ_Object::_execStatus = "";
  m->Import(TQ_TEST_DATA_DIR "/walk_cycle.tbp", 0);
  ASSERT_EQ(m->NumCells(), 50);
  const TQ_Vec2 p(2.378691686849445, 3.3869426244984857);
  const int c = m->CellContainingPoint(p, 33);
  ASSERT_GE(c, 0);
  EXPECT_EQ(m->IndexOfCellFaceSeeingPoint(p, c), -1) << "the cell found does not hold the point";
  mesh_test::Rng rng(11);
  for (int k = 0; k < 5000; k++) {
    const TQ_Vec2 q(rng.uniform() * 5, rng.uniform() * 5);
    const int found = m->CellContainingPoint(q, static_cast<int>(rng.uniform() * 50));
    ASSERT_GE(found, 0);
    ASSERT_EQ(m->IndexOfCellFaceSeeingPoint(q, found), -1);
  }
  EXPECT_EQ(msgs.count("gave up"), 0);
}

// ---- import companions ----

TEST(SW_Mesh, ImportReadsTheAnnotationCompanionIntoTheWorkspaceLines) {
  line_test::Tree tree;
  WriteFile("terrain.xyz", "0 0 10\n100 0 20\n100 100 30\n0 100 20\n");
  WriteFile("terrain.ano", "ridge\n2 red\n10 10\n90 90\n");
  WriteFile("terrain.ppm", "P3\n1 1\n255\n0 0 0\n");
  WriteFile("terrain.jpg", "");
  Messages msgs;
  TQ_Object::_execStatus = "";
  tree.mesh->Import("terrain.xyz", 0);
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(tree.mesh->NumCells(), 2);
  EXPECT_EQ(tree.mesh->_textureFileName, "terrain.jpg");
  auto* set = dynamic_cast<SW_PolylineSet*>(tree.polylines->Component("terrain"));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->NumMembers(), 1);
  // Projected onto the new terrain, z = 10 + x / 10 + y / 10.
  EXPECT_NEAR(set->_polylines[0].points[0].z, 12, 1e-9);
  EXPECT_NEAR(set->_polylines[0].points[1].z, 28, 1e-9);

  // Outside a workspace the companion is left alone; only the ppm: its texture.
  std::remove("terrain.jpg");
  auto lonely = mesh_test::NewMesh();
  lonely->Import("terrain.xyz", 0);
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(lonely->_textureFileName, "terrain.ppm");
}

TEST(SW_Mesh, ACompanionThatGivesNoLineLeavesNoEmptySet) {
  line_test::Tree tree;
  WriteFile("garbled.xyz", "0 0 10\n100 0 20\n100 100 30\n0 100 20\n");
  std::string bytes;
  for (int i = 0; i < 1024; i++) bytes += static_cast<char>(i % 256);
  WriteFile("garbled.ano", bytes);
  Messages msgs;
  TQ_Object::_execStatus = "";
  tree.mesh->Import("garbled.xyz", 0);
  // The terrain is read; its unreadable companion is only warned about.
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(tree.mesh->NumCells(), 2);
  EXPECT_EQ(msgs.count("WARNING: annotation file garbled.ano"), 1);
  EXPECT_EQ(tree.polylines->Component("garbled"), nullptr);
}

TEST(SW_Mesh, DropsTbpTrianglesWithoutPlanArea) {
  // A triangle of three corners on one line, and one with a corner twice:
  // neither covers any ground, both are dropped like clockwise ones.
  Messages msgs;
  auto m = importFile("flat.tbp",
                      "0 0 0\n10 10 5\n"
                      "5\n0 0 1\n10 0 2\n10 10 3\n0 10 4\n5 5 9\n"
                      "4\n1 3 5 0\n"  // (5, 5) on the diagonal
                      "1 2 3 0\n"
                      "2 2 3 0\n"
                      "1 3 4 0\n");
  ASSERT_EQ(TQ_Object::_execStatus, "");
  ASSERT_EQ(m->NumCells(), 2);
  EXPECT_EQ(m->_lcv[0], (IA4{{0, 1, 2, -1}}));
  EXPECT_EQ(m->_lcv[1], (IA4{{0, 2, 3, -1}}));
  EXPECT_EQ(msgs.count("2 cells discarded because of zero or negative area!"), 1);
}

// Point files that cannot make a terrain are refused with the cause, and the
// mesh keeps the terrain it had: too few points, points on one line or at
// one place, and one point so far away that the distance below which points
// merge (a fraction of the extent) swallows all the others.
TEST(SW_Mesh, PointFilesThatMakeNoTerrainAreRefusedAndTheMeshStays) {
  std::string grid;
  for (int i = 0; i < 20; i++)
    for (int j = 0; j < 20; j++) grid += std::to_string(i * 10) + " " + std::to_string(j * 10) + " 1\n";
  const std::string thrice = grid + grid + grid;
  struct Case {
    const char* file;
    std::string text;
    const char* why;
  };
  const Case cases[] = {
      {"one.xyz", "1 2 3\n", "1 point gives no cell"},
      {"two.xyz", "1 2 3\n4 5 6\n", "2 points give no cell"},
      {"line.xyz", "0 0 0\n5 5 0\n10 10 0\n20 20 1\n", "the 4 points lie on one line"},
      {"same.xyz", "3 3 0\n3 3 1\n3 3 2\n", "all 3 points lie at one position"},
      {"far.xyz", grid + "2.6e12 50 1\n", "only "},
      {"huge.xyz", grid + "-1e300 50 1\n", "the points span x from -1e+300 to "},
      // Repeated positions are named as the cause, alone or beside a far point.
      {"thrice.xyz", thrice,
       "only 400 of 1200 points kept: 800 repeat the x and y of another point; the mesh"},
      {"thricefar.xyz", thrice + "2.6e12 50 1\n",
       "only 2 of 1201 points kept: 800 repeat the x and y of another point, and points nearer "
       "than 260 count as one"},
  };
  auto m = importFile("good.xyz", "0 0 0\n10 0 0\n10 10 0\n0 10 0\n5 5 1\n");
  ASSERT_EQ(m->NumCells(), 4);
  for (const Case& c : cases) {
    WriteFile(c.file, c.text);
    Messages msgs;
    TQ_Object::_execStatus = "";
    m->Import(c.file, 0);
    const std::string status = TQ_Object::_execStatus.c_str();
    EXPECT_NE(status.find(std::string("cannot triangulate ") + c.file + ": " + c.why),
              std::string::npos)
        << status;
    EXPECT_NE(status.find("the mesh is unchanged"), std::string::npos) << c.file;
    EXPECT_EQ(msgs.count("cannot triangulate"), 1) << c.file;
    EXPECT_EQ(m->NumVertices(), 5) << c.file;
    EXPECT_EQ(m->NumCells(), 4) << c.file;
    EXPECT_EQ(m->_lcc.count, 4) << c.file;
  }
  // The far point names what it did: the distance and the extent.
  Messages msgs;
  m->Import("far.xyz", 0);
  EXPECT_EQ(msgs.count("points nearer than 260 count as one"), 1);
  EXPECT_EQ(msgs.count("a point far from the others sets it"), 1);

  // Half of the points kept is still a terrain (each point given twice).
  std::string twice;
  for (const char* p : {"0 0 0\n", "10 0 0\n", "10 10 0\n", "0 10 0\n"}) twice += std::string(p) + p;
  WriteFile("twice.xyz", twice);
  TQ_Object::_execStatus = "";
  m->Import("twice.xyz", 0);
  EXPECT_EQ(std::string(TQ_Object::_execStatus.c_str()), "");
  EXPECT_EQ(m->NumCells(), 2);
}

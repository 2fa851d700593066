// Break lines: polyline segments recovered as mesh edges by midpoint
// splits, lines that cross or meet, closed rings, the nxyz and DXF imports
// and the two insert commands.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SW_Polyline.h"
#include "TQ_Polyline.h"
#include "TQ_System.h"
#include "TQ_Triangulation2_predicates.h"
#include "line_test_support.h"
#include "mesh_test_support.h"

using line_test::WriteFile;
using mesh_test::Messages;

namespace {

bool isEdge(const SW_Mesh& m, int a, int b) {
  for (int c = 0; c < m.NumCells(); c++)
    for (int k = 0; k < 3; k++) {
      const int u = m._lcv[c][k], v = m._lcv[c][(k + 1) % 3];
      if ((u == a && v == b) || (u == b && v == a)) return true;
    }
  return false;
}

// Every kept segment is a mesh edge at least the split length long; every
// cell is counter-clockwise.
void expectSegmentsAreEdges(const SW_Mesh& m) {
  ASSERT_EQ(m._segments.count % 2, 0);
  for (int i = 0; i < m._segments.count; i += 2)
    EXPECT_TRUE(isEdge(m, m._segments[i], m._segments[i + 1]))
        << "segment " << m._segments[i] << "-" << m._segments[i + 1] << " is no edge";
  for (int c = 0; c < m.NumCells(); c++) {
    const IA4& v = m._lcv[c];
    const TQ_Vec &a = m._x[v[0]], &b = m._x[v[1]], &d = m._x[v[2]];
    EXPECT_GT(orient2Sign(TQ_Vec2(a.x, a.y), TQ_Vec2(b.x, b.y), TQ_Vec2(d.x, d.y)), 0);
  }
}

TQ_Polyline line(std::initializer_list<TQ_Vec> pts) {
  TQ_Polyline l;
  for (const TQ_Vec& p : pts) l.points.Append(p);
  return l;
}

// Total plan length of the kept segments.
double segmentLength(const SW_Mesh& m) {
  double s = 0;
  for (int i = 0; i < m._segments.count; i += 2) {
    const TQ_Vec &a = m._x[m._segments[i]], &b = m._x[m._segments[i + 1]];
    s += std::hypot(a.x - b.x, a.y - b.y);
  }
  return s;
}

std::string nxyz(const std::vector<std::vector<TQ_Vec>>& lines) {
  std::string s;
  for (const auto& l : lines) {
    s += "name=l\n" + std::to_string(l.size()) + "\n";
    for (const TQ_Vec& p : l)
      s += std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\n";
  }
  return s;
}

}  // namespace

TEST(SW_Mesh, OneOpenPolylineGivesItsTriangle) {
  WriteFile("one.nxyz", nxyz({{{0, 0, 1}, {10, 0, 2}, {5, 8, 3}}}));
  auto m = mesh_test::NewMesh();
  Messages msgs;
  TQ_Object::_execStatus = "";
  m->Import("one.nxyz", 0);
  ASSERT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(m->NumVertices(), 3);
  EXPECT_EQ(m->_segments.count, 4);
  EXPECT_EQ(m->NumCells(), 1);
  EXPECT_EQ(msgs.count("recovering 2 segments..."), 1);
  EXPECT_EQ(msgs.count("0 new points..."), 1);
  EXPECT_EQ(msgs.count("loading 1 polyline done, 1 cells"), 1);
  EXPECT_EQ(m->_vertexNormals.count, 3);
}

TEST(SW_Mesh, RecoversLongBreakLinesThroughScatteredPoints) {
  // Points on a fine jittered grid, and a zig-zag line across it that the
  // Delaunay triangulation alone would cut.
  mesh_test::Rng rng(21);
  auto m = mesh_test::NewMesh();
  for (int i = 0; i <= 30; i++)
    for (int j = 0; j <= 30; j++)
      m->AddVertex(TQ_Vec(i + 0.3 * rng.uniform(), j + 0.3 * rng.uniform(), 0));
  TQ_List<TQ_Polyline> lines;
  lines.Append(line({{0.2, 0.1, 5}, {29.7, 14.2, 5}, {1.1, 29.6, 5}}));
  Messages msgs;
  m->LoadPolylines(lines, 1);
  expectSegmentsAreEdges(*m);
  EXPECT_GT(m->_segments.count / 2, 2);
  // Splitting keeps the line: its pieces add up to the whole.
  const double whole = std::hypot(29.5, 14.1) + std::hypot(28.6, 15.4);
  EXPECT_NEAR(segmentLength(*m), whole, 1e-9 * whole);
  // Midpoints take the mean height of their ends.
  for (int v = 31 * 31 + 3; v < m->NumVertices(); v++) EXPECT_EQ(m->_x[v].z, 5);
  EXPECT_GT(msgs.count(" new points..."), 1);
}

TEST(SW_Mesh, CrossingBreakLinesMeetAtTheirCrossing) {
  // Both lines split at the same midpoint: the second runs through the
  // vertex the first made there instead of losing its middle.
  TQ_List<TQ_Polyline> lines;
  lines.Append(line({{0, 0, 0}, {100, 100, 10}}));
  lines.Append(line({{0, 100, 0}, {100, 0, 10}}));
  auto m = mesh_test::NewMesh();
  Messages msgs;
  m->LoadPolylines(lines, 0);
  expectSegmentsAreEdges(*m);
  EXPECT_NEAR(segmentLength(*m), 2 * std::hypot(100, 100), 1e-9);
  int crossing = 0;
  for (int v = 0; v < m->NumVertices(); v++) crossing += m->_x[v].x == 50 && m->_x[v].y == 50;
  EXPECT_EQ(crossing, 1);
}

TEST(SW_Mesh, BreakLinesThatMeetKeepEverySegment) {
  // Two lines sharing an end, and a closed ring whose last point repeats
  // its first: the repeated copies are no vertices, their segments run
  // from the vertex already there.
  TQ_List<TQ_Polyline> lines;
  lines.Append(line({{0, 0, 0}, {40, 10, 1}}));
  lines.Append(line({{40, 10, 1}, {80, 0, 2}}));
  lines.Append(line({{20, 40, 3}, {60, 40, 3}, {40, 70, 3}, {20, 40, 3}}));
  auto m = mesh_test::NewMesh();
  Messages msgs;
  m->LoadPolylines(lines, 0);
  expectSegmentsAreEdges(*m);
  const double expected = 2 * std::hypot(40, 10) + 40 + 2 * std::hypot(20, 30);
  EXPECT_NEAR(segmentLength(*m), expected, 1e-9);
  EXPECT_EQ(msgs.count("inserted 6 of 8 points into Delaunay triangulation"), 1);
  // No unused copy with a zero normal stays behind.
  ASSERT_EQ(m->NumVertices(), 6);
  std::vector<int> used(6, 0);
  for (int c = 0; c < m->NumCells(); c++)
    for (int k = 0; k < 3; k++) used[m->_lcv[c][k]] = 1;
  for (int v = 0; v < 6; v++) EXPECT_EQ(used[v], 1) << "vertex " << v;
}

TEST(SW_Mesh, BreakLinesOfOnePointAndEmptyInput) {
  TQ_List<TQ_Polyline> lines;
  lines.Append(line({{0, 0, 0}}));
  lines.Append(line({{10, 0, 0}, {0, 10, 0}}));
  auto m = mesh_test::NewMesh();
  Messages msgs;
  m->LoadPolylines(lines, 0);
  EXPECT_EQ(m->NumVertices(), 3);
  EXPECT_EQ(m->_segments.count, 2);
  EXPECT_EQ(m->NumCells(), 1);
  // No polyline, no vertex; and one vertex alone: no cell, so refused, and
  // the mesh keeps its triangle.
  TQ_Object::_execStatus = "";
  m->LoadPolylines(TQ_List<TQ_Polyline>(), 0);
  EXPECT_EQ(m->NumCells(), 1);
  EXPECT_NE(TQ_Object::_execStatus, "");
  TQ_List<TQ_Polyline> single;
  single.Append(line({{3, 3, 3}}));
  TQ_Object::_execStatus = "";
  m->LoadPolylines(single, 0);
  EXPECT_EQ(m->NumVertices(), 3);
  EXPECT_EQ(m->NumCells(), 1);
  EXPECT_NE(TQ_Object::_execStatus, "");
}

TEST(SW_Mesh, BreakLinesInARasterMeshMakeItIrregularAndRepeatExactly) {
  auto run = [] {
    auto m = mesh_test::Grid('c', 10, 0, 0, 100, 60);
    for (int v = 0; v < m->NumVertices(); v++) m->_x[v].z = m->_x[v].x * 0.5;
    WriteFile("ridge.nxyz", nxyz({{{3, 3, 50}, {97, 41, 50}}, {{5, 55, 0}, {95, 7, 0}}}));
    TQ_System::srand(5);
    TQ_Object::_execStatus = "";
    m->Set("InsertBreakLines", "ridge.nxyz");
    return m;
  };
  Messages msgs;
  auto a = run(), b = run();
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(a->_cartesian, 0);
  EXPECT_GE(a->NumVertices(), 77 + 4);
  expectSegmentsAreEdges(*a);
  ASSERT_EQ(a->NumVertices(), b->NumVertices());
  ASSERT_EQ(a->NumCells(), b->NumCells());
  ASSERT_EQ(a->_segments.count, b->_segments.count);
  for (int v = 0; v < a->NumVertices(); v++) EXPECT_EQ(a->_x[v], b->_x[v]);
  for (int c = 0; c < a->NumCells(); c++) EXPECT_EQ(a->_lcv[c], b->_lcv[c]);
  for (int i = 0; i < a->_segments.count; i++) EXPECT_EQ(a->_segments[i], b->_segments[i]);

  // Earlier break lines are edges again after the next insertion.
  const int before = a->_segments.count;
  WriteFile("more.nxyz", nxyz({{{50, 2, 0}, {52, 58, 0}}}));
  a->Set("InsertBreakLines", "more.nxyz");
  EXPECT_GT(a->_segments.count, before);
  expectSegmentsAreEdges(*a);
}

// A grid's side holds a node every cell: its hull sides run through
// hundreds of vertices, each of which splits the side once more. A grid of
// 80 x 100 cells comes through a break line without a word about its hull
// and with all its ground.
TEST(SW_Mesh, BreakLinesInALargeGridKeepItsHullSidesAsEdges) {
  auto m = mesh_test::Grid('c', 1, 0, 0, 80, 100);
  WriteFile("dam.nxyz", nxyz({{{10, 20, 5}, {50, 60, 5}}}));
  Messages msgs;
  TQ_Object::_execStatus = "";
  m->Set("InsertBreakLines", "dam.nxyz");
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(msgs.count("sides of the points' hull are no cell edge"), 0);
  EXPECT_NEAR(m->_normal.z, 8000, 1e-6);
  expectSegmentsAreEdges(*m);
}

TEST(SW_Mesh, InsertBreakLinesRefusesWhatItCannotRead) {
  const struct {
    const char* file;
    const char* status;
  } cases[] = {
      {"missing.nxyz", "cannot open file 'missing.nxyz': No such file or directory"},
      {"missing.DXF", "cannot open file 'missing.DXF': No such file or directory"},
      {"dir.d/lines", "cannot insert break lines from 'dir.d/lines': no reader for the extension '' (nxyz, dxf)"},
      // Extensions in any case reach their reader.
      {"lines.Dxf", "cannot open file 'lines.Dxf': No such file or directory"},
      {"lines.xy", "cannot insert break lines from 'lines.xy': no reader for the extension 'xy' (nxyz, dxf)"},
  };
  WriteFile("lines.NXYZ", nxyz({{{0, 0, 0}, {1, 1, 0}}}));
  Messages msgs;
  for (const auto& c : cases) {
    auto m = mesh_test::Grid('c', 1, 0, 0, 3, 2);
    TQ_Object::_execStatus = "";
    m->InsertBreakLines(c.file);
    EXPECT_EQ(TQ_Object::_execStatus, c.status);
    EXPECT_EQ(m->_cartesian, 1) << c.file;
    EXPECT_EQ(m->NumCells(), 6) << c.file;
  }
  auto m = mesh_test::Grid('c', 1, 0, 0, 3, 2);
  TQ_Object::_execStatus = "";
  m->InsertBreakLines("lines.NXYZ");
  EXPECT_EQ(TQ_Object::_execStatus, "");
}

TEST(SW_Mesh, InsertBreakLineTakesAPolylineObject) {
  line_test::Tree tree;
  auto* line = new SW_Polyline("road", tree.polylines);
  tree.polylines->AddComponent(line);
  line->_polyline = ::line({{5, 5, 1}, {95, 35, 2}});
  Messages msgs;
  TQ_Object::_execStatus = "";
  tree.mesh->Set("InsertBreakLine", "");
  EXPECT_EQ(tree.mesh->_cartesian, 1);
  tree.mesh->Set("InsertBreakLine", "../../Polylines/none");
  EXPECT_NE(TQ_Object::_execStatus, "");
  EXPECT_EQ(tree.mesh->_cartesian, 1);
  TQ_Object::_execStatus = "";
  tree.mesh->Set("InsertBreakLine", "../../Polygons");
  EXPECT_NE(TQ_Object::_execStatus, "");
  EXPECT_EQ(tree.mesh->_cartesian, 1);
  TQ_Object::_execStatus = "";
  tree.mesh->Set("InsertBreakLine", "../../Polylines/road");
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(tree.mesh->_cartesian, 0);
  expectSegmentsAreEdges(*tree.mesh);
  // The road runs exactly through the grid vertices (20, 10), (50, 20) and
  // (80, 30): it is split there and loses nothing.
  EXPECT_NEAR(segmentLength(*tree.mesh), std::hypot(90, 30), 1e-9);
  for (int v : {2 * 5 + 1, 5 * 5 + 2, 8 * 5 + 3}) {
    bool used = false;
    for (int i = 0; i < tree.mesh->_segments.count; i++) used |= tree.mesh->_segments[i] == v;
    EXPECT_TRUE(used) << "grid vertex " << v;
  }
}

TEST(SW_Mesh, BreakLinesPastTheBorderAreCutThereARoundingOffIsPutOnIt) {
  // A 100 x 40 m grid of 10 m cells with its lower-left corner at (x0, y0);
  // a line from inside to an end point beside the east border.
  struct Case {
    const char* name;
    double x0, y0;
    double endX;          // relative to x0
    const char* cut;  // "" taken whole, else what the warning says
  };
  const Case cases[] = {
      {"on the border", 0, 0, 100, ""},
      {"a rounding past it", 0, 0, 100.000000001, ""},
      {"half a metre past it", 0, 0, 100.5, "0.5 m of 1 break lines lie outside the mesh"},
      {"map coordinates written with nine digits", 2600000.1234, 1200000.0101, 100.0004, ""},
      {"map coordinates a metre past", 2600000.1234, 1200000.0101, 101,
       "1 m of 1 break lines lie outside the mesh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages msgs;
    auto m = mesh_test::NewMesh();
    m->Set("Dx", "10");
    char xor_[128];
    std::snprintf(xor_, sizeof xor_, "%.17g %.17g", c.x0 + 100, c.y0 + 40);
    m->Set("Xor", xor_);
    char ll[128];
    std::snprintf(ll, sizeof ll, "%.17g %.17g", c.x0, c.y0);
    m->Set("Xll", ll);
    m->Set("SetToCartesianGrid", "");
    ASSERT_EQ(m->NumCells(), 40);
    ASSERT_EQ(m->_x[0].x, c.x0);
    std::string nxyz = "name=border\n2\n";
    char pt[128];
    std::snprintf(pt, sizeof pt, "%.17g %.17g 0\n%.17g %.17g 0\n", c.x0 + 50, c.y0 + 20,
                  c.x0 + c.endX, c.y0 + 20);
    WriteFile("border.nxyz", nxyz + pt);
    TQ_Object::_execStatus = "";
    m->InsertBreakLines("border.nxyz");
    const std::string status = TQ_Object::_execStatus.c_str();
    EXPECT_EQ(status, "");
    if (*c.cut) EXPECT_EQ(msgs.count(c.cut), 1);
    else EXPECT_EQ(msgs.count("lie outside the mesh"), 0);
    EXPECT_EQ(m->_cartesian, 0);
    // The end point lies on the border, and every cell is inside the grid.
    double east = -1e300;
    for (int i = 0; i < m->NumVertices(); i++) east = std::fmax(east, m->_x[i].x);
    EXPECT_EQ(east, c.x0 + 100);
    expectSegmentsAreEdges(*m);
  }
}

TEST(SW_Mesh, InsertBreakLineRefusesALineOfFewerThanTwoPoints) {
  for (const TQ_Polyline& points :
       {line({}), line({{50, 20, 1}}), line({{50, 20, 1}, {50, 20, 2}, {50, 20, 1}})}) {
    line_test::Tree tree;
    auto* road = new SW_Polyline("road", tree.polylines);
    tree.polylines->AddComponent(road);
    road->_polyline = points;
    Messages msgs;
    TQ_Object::_execStatus = "";
    tree.mesh->Set("InsertBreakLine", "../../Polylines/road");
    EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("a break line needs two"), std::string::npos)
        << TQ_Object::_execStatus;
    EXPECT_EQ(tree.mesh->_cartesian, 1);
    EXPECT_EQ(tree.mesh->NumCells(), 40);
  }
}

TEST(SW_Mesh, ImportsDxfPointsWithTheDrawingsPolylinesAsBreakLines) {
  std::string dxf = "  0\nSECTION\n  2\nENTITIES\n";
  const double pts[][3] = {{0, 0, 1}, {100, 0, 2}, {100, 100, 3}, {0, 100, 4}, {50, 50, 9}};
  for (const auto& p : pts)
    dxf += "  0\nPOINT\n  8\n0\n 10\n" + std::to_string(p[0]) + "\n 20\n" + std::to_string(p[1]) +
           "\n 30\n" + std::to_string(p[2]) + "\n";
  dxf +=
      "  0\nPOLYLINE\n  8\nroad\n 66\n1\n 70\n8\n"
      "  0\nVERTEX\n  8\nroad\n 10\n10\n 20\n80\n 30\n5\n"
      "  0\nVERTEX\n  8\nroad\n 10\n90\n 20\n20\n 30\n5\n"
      "  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n";
  WriteFile("site.dxf", dxf);
  auto m = mesh_test::NewMesh();
  Messages msgs;
  TQ_Object::_execStatus = "";
  m->Import("site.dxf", 0);
  ASSERT_EQ(TQ_Object::_execStatus, "");
  // The road runs through the point at its own height.
  EXPECT_EQ(m->_x[4], TQ_Vec(50, 50, 5));
  EXPECT_GE(m->NumVertices(), 7);
  EXPECT_GE(m->_segments.count, 2);
  expectSegmentsAreEdges(*m);
  EXPECT_NEAR(segmentLength(*m), std::hypot(80, 60), 1e-9);
}

// A file that gives no line, whatever the reason, fails the import and the
// insertion alike and leaves the mesh (a raster stays a raster).
TEST(SW_Mesh, LineFilesThatGiveNoLineLeaveTheMesh) {
  const std::string failed = "error occurred during import from '";
  WriteFile("empty.nxyz", "");
  WriteFile("garbage.nxyz", "garbage\n");
  WriteFile("text.nxyz", "no lines here\n");
  WriteFile("empty.dxf", "");
  WriteFile("header.dxf", "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1024\n  0\nENDSEC\n  0\nEOF\n");
  TQ_System::CreateDir("dir.nxyz");
  TQ_System::CreateDir("dir.dxf");
  const struct {
    const char* file;
    std::string status;
  } cases[] = {
      {"empty.nxyz", failed + "empty.nxyz': the file holds no polyline"},
      {"garbage.nxyz", failed + "garbage.nxyz': line 1: block without a point count"},
      {"text.nxyz", failed + "text.nxyz': line 1: block without a point count"},
      {"empty.dxf", failed + "empty.dxf': the file holds no polyline"},
      {"header.dxf", failed + "header.dxf': the file holds no polyline"},
      {"dir.nxyz", "cannot open file 'dir.nxyz': Is a directory"},
      {"dir.dxf", "cannot open file 'dir.dxf': Is a directory"},
  };
  Messages msgs;
  for (const auto& c : cases) {
    auto m = mesh_test::Grid('c', 1, 0, 0, 3, 2);
    TQ_Object::_execStatus = "";
    m->Set("InsertBreakLines", c.file);
    EXPECT_EQ(TQ_Object::_execStatus.c_str(), c.status) << c.file;
    EXPECT_EQ(m->_cartesian, 1) << c.file;
    EXPECT_EQ(m->NumCells(), 6) << c.file;
    EXPECT_EQ(m->NumVertices(), 12) << c.file;
    if (std::string(c.file).ends_with(".dxf")) continue;
    TQ_Object::_execStatus = "";
    m->Import(c.file, 0);
    EXPECT_NE(TQ_Object::_execStatus.Length(), 0) << c.file;
    EXPECT_EQ(m->NumCells(), 6) << c.file;
  }
}

// Every line end reads the same, and a byte-order mark is no part of the
// first line: the terrain's import reads what the line containers read.
TEST(SW_Mesh, NxyzTerrainImportReadsAnyLineEndAndSkipsAByteOrderMark) {
  const std::string blocks[] = {"name=a\n3\n0 0 0\n10 0 0\n0 10 1\n", "name=b\n1\n10 10 2\n"};
  const struct {
    const char* file;
    const char* eol;
    const char* start;
  } cases[] = {{"cr.nxyz", "\r", ""}, {"crlf.nxyz", "\r\n", ""}, {"bom.nxyz", "\n", "\xEF\xBB\xBF"}};
  Messages quiet;
  for (const auto& c : cases) {
    std::string text = c.start;
    for (const std::string& b : blocks)
      for (char ch : b) text += ch == '\n' ? std::string(c.eol) : std::string(1, ch);
    WriteFile(c.file, text);
    auto m = mesh_test::NewMesh();
    TQ_Object::_execStatus = "";
    m->Import(c.file, 0);
    EXPECT_EQ(TQ_Object::_execStatus, "") << c.file;
    EXPECT_EQ(m->NumVertices(), 4) << c.file;
    EXPECT_EQ(m->NumCells(), 2) << c.file;
  }
}

TEST(SW_Mesh, BreakLinesShorterThanTheSplitLengthAreKeptAsEdges) {
  // Four lines along the sides of a 100 x 100 square and a short one in the
  // middle. The split length comes from the box diagonal and the triangle
  // count T (auxiliary triangles included): L^2 = diagonal^2 * 5e-5 / (T + 1).
  // The short line is kept just above L and dropped just below it, even
  // though it is an edge of the triangulation.
  auto run = [](double d, double& splitLength, int& triangles) {
    TQ_List<TQ_Polyline> lines;
    lines.Append(line({{0, 0, 0}, {100, 0, 0}}));
    lines.Append(line({{100, 0, 0}, {100, 100, 0}}));
    lines.Append(line({{100, 100, 0}, {0, 100, 0}}));
    lines.Append(line({{0, 100, 0}, {0, 0, 0}}));
    lines.Append(line({{50, 50, 0}, {50 + d, 50, 0}}));
    auto m = mesh_test::NewMesh();
    Messages msgs;
    m->LoadPolylines(lines, 0);
    splitLength = triangles = -1;
    for (const std::string& t : msgs.all()) {
      if (t.rfind("min edge length for splitting:", 0) == 0) splitLength = std::stod(t.substr(30));
      if (t.find(" triangles (including auxiliary triangles)") != std::string::npos)
        triangles = std::stoi(t);
    }
    int shortKept = 0;
    for (int i = 0; i < m->_segments.count; i += 2) {
      const TQ_Vec &a = m->_x[m->_segments[i]], &b = m->_x[m->_segments[i + 1]];
      shortKept += a.y == 50 && b.y == 50;
    }
    return shortKept;
  };
  double shown = 0;
  int triangles = 0;
  run(1, shown, triangles);
  ASSERT_GT(triangles, 0);
  const double L = std::sqrt(2 * 100.0 * 100 * 5e-5 / (triangles + 1));
  EXPECT_NEAR(shown, L, 1e-5 * L);  // printed to six digits
  double again = 0;
  int t2 = 0;
  EXPECT_EQ(run(1.02 * L, again, t2), 1);
  EXPECT_EQ(t2, triangles);
  // Shorter, it is kept while it is an edge (here it is): a piece given
  // up is one that is no edge.
  EXPECT_EQ(run(0.98 * L, again, t2), 1);
  EXPECT_EQ(t2, triangles);
}

// A break line that would wreck the terrain is refused with its cause and
// the mesh stays: one far vertex makes the merge distance (a fraction of the
// extent) swallow the grid, a vertex at 1e300 gives an extent that cannot be
// triangulated. A vertex that is not finite is left out with a warning and
// the rest of the line goes in.
TEST(SW_Mesh, BreakLinesThatWouldWreckTheTerrainAreRefused) {
  struct Case {
    const char* file;
    std::vector<TQ_Vec> line;
    const char* why;
  };
  const Case cases[] = {
      {"far.nxyz", {{5, 5, 0}, {50, 50, 0}, {1e12, 50, 0}}, "only "},
      {"huge.nxyz", {{5, 5, 0}, {50, 50, 0}, {-1e300, 50, 0}}, "the points span x from -1e+300 to "},
  };
  for (const Case& c : cases) {
    auto m = mesh_test::Grid('c', 10, 0, 0, 100, 100);
    ASSERT_EQ(m->NumVertices(), 121);
    const int cells = m->NumCells();
    WriteFile(c.file, nxyz({c.line}));
    Messages msgs;
    // Into the grid the line is cut at its border, so the far point never
    // comes in; the vertices alone, without cells, are triangulated anew.
    {
      auto g = mesh_test::Grid('c', 10, 0, 0, 100, 100);
      TQ_Object::_execStatus = "";
      g->Set("InsertBreakLines", c.file);
      EXPECT_EQ(TQ_Object::_execStatus, "") << c.file;
      EXPECT_EQ(msgs.count("break lines lie outside the mesh and are cut off at its border"), 1);
      double east = 0;
      for (int i = 0; i < g->NumVertices(); i++) east = std::fmax(east, std::fabs(g->_x[i].x));
      EXPECT_EQ(east, 100) << c.file;
    }
    const int cartesian = m->_cartesian;
    m->_lcv.count = 0;
    m->_cartesian = 0;
    TQ_Object::_execStatus = "";
    m->Set("InsertBreakLines", c.file);
    m->_lcv.count = cells;
    m->_cartesian = cartesian;
    const std::string status = TQ_Object::_execStatus.c_str();
    EXPECT_NE(status.find(std::string("cannot triangulate ") + c.file + ": " + c.why),
              std::string::npos)
        << status;
    if (std::string(c.why) == "only ") {
      EXPECT_NE(status.find(" of 124 points kept: 1 repeats the x and y of another point, and points "
                            "nearer than 100 count as one"),
                std::string::npos)
          << status;
    }
    EXPECT_EQ(m->NumVertices(), 121) << c.file;
    EXPECT_EQ(m->NumCells(), cells) << c.file;
    EXPECT_EQ(m->_cartesian, 1) << c.file;
    EXPECT_EQ(m->_segments.count, 0) << c.file;
  }

  auto m = mesh_test::Grid('c', 10, 0, 0, 100, 100);
  TQ_List<TQ_Polyline> lines;
  lines.Append(line({{5, 5, 0}, {NAN, 50, 0}, {50, 50, 0}, {95, 5, 0}, {INFINITY, 0, 0}}));
  Messages msgs;
  TQ_Object::_execStatus = "";
  m->LoadPolylines(lines, 1);
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(msgs.count("WARNING: the polylines: point 2 of polyline 1 is not finite: skipped"), 1);
  EXPECT_EQ(msgs.count("WARNING: 2 points that are not finite skipped in the polylines"), 1);
  EXPECT_GT(m->NumCells(), 100);
  // The line is broken at the gap: only 50,50 to 95,5 is a break line.
  EXPECT_NEAR(segmentLength(*m), std::hypot(45, 45), 1e-9);
  expectSegmentsAreEdges(*m);
}

// A drawing's vertex that is not finite is named with the file it came from.
TEST(SW_Mesh, BreakLineFilesNameTheirPointsThatAreNotFinite) {
  WriteFile("road.dxf",
            "  0\nSECTION\n  2\nENTITIES\n"
            "  0\nPOLYLINE\n  8\nroad\n 66\n1\n 70\n8\n"
            "  0\nVERTEX\n  8\nroad\n 10\n10\n 20\n80\n 30\n5\n"
            "  0\nVERTEX\n  8\nroad\n 10\nnan\n 20\n50\n 30\n5\n"
            "  0\nVERTEX\n  8\nroad\n 10\n90\n 20\n20\n 30\n5\n"
            "  0\nVERTEX\n  8\nroad\n 10\n95\n 20\n10\n 30\n5\n"
            "  0\nSEQEND\n  0\nENDSEC\n  0\nEOF\n");
  auto m = mesh_test::Grid('c', 10, 0, 0, 100, 100);
  Messages msgs;
  TQ_Object::_execStatus = "";
  m->Set("InsertBreakLines", "road.dxf");
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(msgs.count("WARNING: road.dxf: point 2 of polyline 1 is not finite: skipped"), 1);
  EXPECT_NEAR(segmentLength(*m), std::hypot(5, 10), 1e-9);
  expectSegmentsAreEdges(*m);
}

// Smoothing pulls vertices towards their neighbours' centre; next to a break
// line, whose points crowd the cells, that can carry a vertex across a cell.
// No cell folds over, and break-line vertices stay on their lines.
TEST(SW_Mesh, SmoothNeverFoldsACellAndKeepsBreakLinesInPlace) {
  auto m = mesh_test::NewMesh();
  mesh_test::Rng rng(7);
  TQ_List<TQ_Vec> x;
  for (int i = 0; i <= 10; i++)
    for (int j = 0; j <= 10; j++)
      x.Append(TQ_Vec(i * 10 + (rng.uniform() - 0.5) * 6, j * 10 + (rng.uniform() - 0.5) * 6,
                      rng.uniform() * 5));
  TQ_List<TQ_Polyline> lines;
  lines.Append(line({{3, 4, 1}, {96, 91, 2}}));
  lines.Append(line({{5, 93, 1}, {94, 8, 1}}));
  lines.Append(line({{20, 50, 0}, {35, 57, 0}, {50, 48, 0}, {64, 60, 0}, {80, 52, 0}}));
  Messages quiet;
  TQ_Object::_execStatus = "";
  m->_x = x;
  m->LoadPolylines(lines, 1);
  ASSERT_EQ(TQ_Object::_execStatus, "");
  expectSegmentsAreEdges(*m);
  const TQ_List<TQ_Vec> before = m->_x;
  m->SmootherIterations = 10;
  m->Set("Smooth", "");
  expectSegmentsAreEdges(*m);
  for (int i = 0; i < m->_segments.count; i++) {
    const int v = m->_segments[i];
    EXPECT_EQ(m->_x[v], before[v]) << "break-line vertex " << v;
  }
}

// A break line that runs past the mesh would leave a vertex in no cell and a
// segment that is no edge: it is cut at the border, with a warning saying
// how much; one that lies wholly off the mesh is refused, the mesh unchanged.
TEST(SW_Mesh, BreakLinesRunningPastTheMeshAreCutAtItsBorder) {
  WriteFile("sq.xyz", "0 0 0\n100 0 0\n0 100 0\n100 100 0\n50 50 10\n");
  WriteFile("past.nxyz", "name=r;\n2\n50 20 0\n300 20 0\n");
  WriteFile("off.nxyz", "name=r;\n2\n150 20 0\n300 20 0\n");
  Messages msgs;
  auto m = mesh_test::NewMesh();
  m->Import("sq.xyz", 0);
  ASSERT_EQ(m->NumCells(), 4);
  TQ_Object::_execStatus = "";
  m->Set("InsertBreakLines", "off.nxyz");
  EXPECT_EQ(TQ_Object::_execStatus,
            "cannot insert break lines from off.nxyz: no part of them lies on the mesh; the mesh "
            "is unchanged");
  EXPECT_EQ(m->NumVertices(), 5);
  EXPECT_EQ(m->NumCells(), 4);
  TQ_Object::_execStatus = "";
  m->Set("InsertBreakLines", "past.nxyz");
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_EQ(msgs.count("WARNING: past.nxyz: 200 m of 1 break lines lie outside the mesh and are "
                       "cut off at its border (polyline 1 (r) first)"),
            1);
  EXPECT_GT(m->_segments.count, 0);
  expectSegmentsAreEdges(*m);
  // The square keeps its ground: a line to the border cuts no notch.
  double area = 0, east = 0;
  for (int c = 0; c < m->NumCells(); c++) {
    const TQ_Vec &p = m->_x[m->_lcv[c][0]], &q = m->_x[m->_lcv[c][1]], &r = m->_x[m->_lcv[c][2]];
    area += 0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
  }
  for (int v = 0; v < m->NumVertices(); v++) east = std::fmax(east, m->_x[v].x);
  EXPECT_NEAR(area, 10000, 1e-9);
  EXPECT_EQ(east, 100);
  std::vector<int> inCell(m->NumVertices(), 0);
  for (int c = 0; c < m->NumCells(); c++)
    for (int k = 0; k < 3; k++) inCell[m->_lcv[c][k]] = 1;
  for (int v = 0; v < m->NumVertices(); v++) EXPECT_EQ(inCell[v], 1) << "vertex " << v;
}

// A site of a few points whose Delaunay cells alone would leave a notch
// along the hull: the cells fill it, and a line across it is inserted whole.
TEST(SW_Mesh, BreakLinesAcrossANotchOfTheMeshAreInserted) {
  WriteFile("site.nxyz",
            "1\n0 0 100\n1\n200 0 110\n1\n200 200 130\n1\n0 200 120\n1\n100 100 150\n1\n"
            "50 150 125\n2\n20 30 140\n180 170 140\n3\n30 180 120\n100 100 150\n170 20 115\n");
  WriteFile("notch.nxyz", "name=n;\n2\n100 15 120\n190 15 120\n");
  Messages msgs;
  auto m = mesh_test::NewMesh();
  m->Import("site.nxyz", 0);
  // The cells fill the hull: no notch left along it.
  ASSERT_EQ(m->NumCells(), 16);
  ASSERT_GE(m->locateClosed(TQ_Vec2(160, 15), -1), 0);
  TQ_Object::_execStatus = "";
  m->Set("InsertBreakLines", "notch.nxyz");
  EXPECT_EQ(TQ_Object::_execStatus, "");
  EXPECT_GT(m->NumCells(), 16);
  expectSegmentsAreEdges(*m);
}

// A hole cut out where the grid had no data is no notch: a break line away
// from it leaves it open, and the terrain keeps its area.
TEST(SW_Mesh, BreakLinesLeaveANoDataHoleOpen) {
  Messages msgs;
  auto m = mesh_test::NewMesh();
  m->Set("Dx", "10");
  m->Set("Xor", "100 40");
  m->Set("Xll", "0 0");
  m->Set("SetToCartesianGrid", "");
  ASSERT_EQ(m->NumCells(), 40);
  for (int i = 0; i < m->NumVertices(); i++)
    m->_x[i].z = (m->_x[i].x == 50 && m->_x[i].y == 20) ? -9999 : 0.1 * m->_x[i].x;
  m->RemoveNoDataAreas(-9999);
  const auto planArea = [&] {
    double a = 0;
    for (int c = 0; c < m->NumCells(); c++) {
      const IA4& v = m->_lcv[c];
      for (int k = 1; k + 1 < 4 && v[k + 1] >= 0; k++) {
        const TQ_Vec &p = m->_x[v[0]], &q = m->_x[v[k]], &r = m->_x[v[k + 1]];
        a += 0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
      }
    }
    return a;
  };
  // The four cells round (50, 20) are gone: 4000 - 400 m².
  ASSERT_NEAR(planArea(), 3600, 1e-9);
  WriteFile("far.nxyz", "name=far\n2\n12 5 1\n28 35 3\n");
  TQ_Object::_execStatus = "";
  m->Set("InsertBreakLines", "far.nxyz");
  ASSERT_EQ(TQ_Object::_execStatus, "");
  ASSERT_EQ(m->_cartesian, 0);
  EXPECT_NEAR(planArea(), 3600, 1e-6);
  for (int c = 0; c < m->NumCells(); c++) {
    const IA4& v = m->_lcv[c];
    const double cx = (m->_x[v[0]].x + m->_x[v[1]].x + m->_x[v[2]].x) / 3;
    const double cy = (m->_x[v[0]].y + m->_x[v[1]].y + m->_x[v[2]].y) / 3;
    EXPECT_FALSE(cx > 40 && cx < 60 && cy > 10 && cy < 30) << "cell " << c << " fills the hole";
  }
  expectSegmentsAreEdges(*m);
  // A line into the hole, or across it, ends where there is no terrain:
  // no segment over the hole, no vertex in it.
  WriteFile("into.nxyz", "name=into\n2\n32 15 1\n47 18 3\n");
  WriteFile("across.nxyz", "name=across\n2\n32 22 1\n68 24 3\n");
  for (const char* file : {"into.nxyz", "across.nxyz"}) {
    TQ_Object::_execStatus = "";
    m->Set("InsertBreakLines", file);
    EXPECT_EQ(TQ_Object::_execStatus, "") << file;
    EXPECT_EQ(msgs.count(std::string("WARNING: ") + file + ": "), 1) << file;
    EXPECT_NEAR(planArea(), 3600, 1e-6) << file;
    expectSegmentsAreEdges(*m);
    for (int v = 0; v < m->NumVertices(); v++) {
      const TQ_Vec& p = m->_x[v];
      EXPECT_FALSE(p.x > 40 && p.x < 60 && p.y > 10 && p.y < 30) << file << " vertex " << v;
    }
  }
}

// Line points on vertices of the mesh (two grid corners, an inner node) are
// those vertices, whichever the shuffled insertion meets first: no second
// vertex at the same place, also when the same line is inserted again, and
// the vertex takes the line's height.
TEST(SW_Mesh, BreakLinePointsOnMeshVerticesAddNoVertex) {
  Messages msgs;
  // Grids of several sizes shuffle the points differently.
  for (const double east : {100.0, 80.0, 120.0, 200.0, 60.0, 150.0}) {
    SCOPED_TRACE(east);
    auto m = mesh_test::Grid('c', 10, 0, 0, east, 60);
    for (int v = 0; v < m->NumVertices(); v++) m->_x[v].z = 1000 + m->_x[v].x * 0.5;
    WriteFile("corners.nxyz", nxyz({{{0, 0, 7}, {50, 30, 7}, {east, 60, 7}}}));
    for (int pass = 0; pass < 2; pass++) {
      TQ_Object::_execStatus = "";
      m->Set("InsertBreakLines", "corners.nxyz");
      ASSERT_EQ(TQ_Object::_execStatus, "");
      std::set<std::pair<double, double>> at;
      for (int v = 0; v < m->NumVertices(); v++) {
        EXPECT_TRUE(at.insert({m->_x[v].x, m->_x[v].y}).second)
            << "vertex " << v << " repeats (" << m->_x[v].x << ", " << m->_x[v].y << ")";
      }
      for (int v = 0; v < m->NumVertices(); v++) {
        const TQ_Vec& p = m->_x[v];
        if ((p.x == 0 && p.y == 0) || (p.x == 50 && p.y == 30) || (p.x == east && p.y == 60)) {
          EXPECT_EQ(p.z, 7) << p.x;
        }
      }
      expectSegmentsAreEdges(*m);
    }
  }
}

TEST(SW_Mesh, LinesGiveTheSameCellsInAnyOrder) {
  // Lines over a grid leave a choice of diagonal in every square, and two
  // lines meet at one place at two heights: the lines in another order give
  // the same cells in the same order, and keep the same one of the two.
  std::vector<TQ_Polyline> written;
  for (int i = 0; i < 12; i++) {
    TQ_Polyline l;
    for (int j = 0; j < 9; j++) l.points.Append(TQ_Vec(600000 + i * 5.0, 5200000 + j * 5.0, i + j));
    written.push_back(l);
  }
  written.push_back(line({{600070, 5200000, 3}, {600080, 5200020, 4}}));
  written.push_back(line({{600080, 5200020, 9}, {600090, 5200000, 5}}));
  const auto cellsByPlace = [](const std::vector<TQ_Polyline>& given) {
    TQ_List<TQ_Polyline> lines;
    for (const TQ_Polyline& l : given) lines.Append(l);
    auto m = mesh_test::NewMesh();
    Messages msgs;
    m->LoadPolylines(lines, 0);
    return mesh_test::TriangleCorners(*m);
  };
  const auto asWritten = cellsByPlace(written);
  ASSERT_GE(asWritten.size(), 2u * 11 * 8);
  std::vector<TQ_Polyline> reversed(written.rbegin(), written.rend()), turned = written;
  std::rotate(turned.begin(), turned.begin() + 5, turned.end());
  EXPECT_TRUE(cellsByPlace(reversed) == asWritten);
  EXPECT_TRUE(cellsByPlace(turned) == asWritten);
}

namespace {

// A drawing as ezdxf writes it: a HEADER section with point variables, a
// 10 m grid of survey points over 100 x 100 m, and 3D polylines.
std::string surveyDrawing(const std::vector<std::vector<TQ_Vec>>& lines, bool withPoints = true) {
  std::string dxf =
      "  0\nSECTION\n  2\nHEADER\n  9\n$INSBASE\n 10\n0.0\n 20\n0.0\n 30\n0.0\n"
      "  9\n$EXTMIN\n 10\n1e+20\n 20\n1e+20\n 30\n1e+20\n  0\nENDSEC\n"
      "  0\nSECTION\n  2\nENTITIES\n";
  for (int i = 0; i <= 10 && withPoints; i++)
    for (int j = 0; j <= 10; j++)
      dxf += "  0\nPOINT\n  8\n0\n 10\n" + std::to_string(i * 10) + "\n 20\n" +
             std::to_string(j * 10) + "\n 30\n" + std::to_string(100 + i) + "\n";
  for (const auto& l : lines) {
    dxf += "  0\nPOLYLINE\n  8\nroad\n 66\n1\n 70\n8\n";
    for (const TQ_Vec& p : l)
      dxf += "  0\nVERTEX\n  8\nroad\n 10\n" + std::to_string(p.x) + "\n 20\n" +
             std::to_string(p.y) + "\n 30\n" + std::to_string(p.z) + "\n";
    dxf += "  0\nSEQEND\n";
  }
  return dxf + "  0\nENDSEC\n  0\nEOF\n";
}

double cellArea(const SW_Mesh& m) {
  double area = 0;
  for (int c = 0; c < m.NumCells(); c++) {
    const TQ_Vec &p = m._x[m._lcv[c][0]], &q = m._x[m._lcv[c][1]], &r = m._x[m._lcv[c][2]];
    area += 0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
  }
  return area;
}

}  // namespace

TEST(SW_Mesh, DxfTerrainWidenedByItsLinesSaysWhereAndHowMuch) {
  struct Case {
    const char* name;
    std::vector<std::vector<TQ_Vec>> lines;
    bool withPoints;
    const char* warning;  // "" for none
    double area;          // of the cells
  };
  const Case cases[] = {
      {"a road inside the points", {{{10, 50, 105}, {90, 50, 105}}}, true, "", 10000},
      {"a road ending on the points' border", {{{10, 50, 105}, {100, 50, 110}}}, true, "", 10000},
      {"a road 30 m past the east border",
       {{{10, 50, 105}, {100, 50, 110}, {130, 50, 112}}},
       true,
       "WARNING: site.dxf: 1 point of 1 break line (polyline 1 first) lies outside the drawing's "
       "points, up to 30 m beyond them: the terrain is widened to them by 1500 m2 of ground",
       11500},
      {"two roads past two borders",
       {{{50, 50, 105}, {50, 120, 105}}, {{50, 50, 105}, {-10, 50, 105}, {-10, 60, 105}}},
       true,
       "WARNING: site.dxf: 3 points of 2 break lines (polyline 1 first) lie outside the drawing's "
       "points, up to 20 m beyond them",
       0},
      {"lines alone are the terrain", {{{0, 0, 1}, {100, 0, 2}, {100, 100, 3}}}, false, "", 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("site.dxf", surveyDrawing(c.lines, c.withPoints));
    auto m = mesh_test::NewMesh();
    Messages msgs;
    TQ_Object::_execStatus = "";
    m->Import("site.dxf", 0);
    ASSERT_EQ(TQ_Object::_execStatus, "");
    if (*c.warning) {
      EXPECT_EQ(msgs.count(c.warning), 1);
    }
    EXPECT_EQ(msgs.count("outside the drawing's points"), *c.warning ? 1 : 0);
    if (c.area > 0) {
      EXPECT_NEAR(cellArea(*m), c.area, 1e-6);
    }
    // The header's points and the sections' ends are no lines.
    EXPECT_EQ(msgs.count("single point"), 0);
    EXPECT_EQ(msgs.count("loading " + std::to_string(c.lines.size()) +
                         (c.lines.size() == 1 ? " polyline..." : " polylines...")),
              1);
  }
}

TEST(SW_Mesh, BreakLinesWhoseEndsAlmostMeetAtOtherHeightsAreWarned) {
  // Over the 10 m survey grid the split length is some 6 cm: nearer line
  // points are one place to the mesh.
  struct Case {
    const char* name;
    std::vector<std::vector<TQ_Vec>> lines;
    int places;  // 0: no warning
  };
  std::vector<TQ_Vec> steep;  // one line rising 45 degrees in 2 cm steps
  for (int k = 0; k < 10; k++) steep.push_back(TQ_Vec(20 + 0.02 * k, 35, 105 + 0.02 * k));
  const Case cases[] = {
      {"ends 5 mm apart at 105 and 108 m",
       {{{20, 55, 105}, {45, 55, 105}}, {{45.005, 55, 108}, {70, 55, 108}}},
       1},
      {"ends 5 mm apart at heights a survey rounds alike",
       {{{20, 55, 105}, {45, 55, 105}}, {{45.005, 55, 105.005}, {70, 55, 108}}},
       0},
      {"ends a metre apart at 105 and 108 m",
       {{{20, 55, 105}, {45, 55, 105}}, {{46, 55, 108}, {70, 55, 108}}},
       0},
      {"a ring whose end stops 5 mm short of its start 2 m higher",
       {{{20, 75, 105}, {40, 75, 106}, {30, 92, 107}, {20, 75.005, 107}}},
       1},
      {"an end 5 mm from the middle of another line 3 m lower",
       {{{20, 55, 105}, {70, 55, 105}}, {{45, 55.005, 108}, {45, 80, 108}}},
       1},
      {"an end 5 mm past the middle of another line 3 m lower",
       {{{20, 55, 105}, {70, 55, 105}}, {{45, 54.995, 108}, {45, 80, 108}}},
       1},
      {"a line across another 3 m lower",
       {{{20, 55, 105}, {70, 55, 105}}, {{45, 30, 108}, {45, 80, 108}}},
       1},
      {"both ends of a line 5 mm past two others, one short, one over",
       {{{20, 55, 105}, {70, 55, 105}}, {{20, 85, 105}, {70, 85, 105}},
        {{45, 54.995, 108}, {45, 84.995, 108}}},
       2},
      {"an end 5 mm from the middle of another line at a height a survey rounds alike",
       {{{20, 55, 105}, {70, 55, 105}}, {{45, 55.005, 105.005}, {45, 80, 108}}},
       0},
      {"an end a metre from the middle of another line 3 m lower",
       {{{20, 55, 105}, {70, 55, 105}}, {{45, 56, 108}, {45, 80, 108}}},
       0},
      {"an end on the middle of another line at its height",
       {{{20, 55, 105}, {70, 55, 105}}, {{45, 55, 105}, {45, 80, 108}}},
       0},
      {"lines that share a point at one height",
       {{{20, 55, 105}, {45, 55, 105}, {70, 55, 106}}, {{45, 55, 105}, {45, 80, 108}}},
       0},
      {"a line whose end comes back 5 mm from its own first segment 2 m higher",
       {{{20, 75, 105}, {40, 75, 105}, {30, 92, 106}, {30, 75.005, 107}}},
       1},
      {"one steep line of close points", {steep}, 0},
      {"a closed ring rising through its start in close points",
       {{{20, 75, 105},
         {20.03, 75, 105.03},
         {40, 75, 106},
         {30, 92, 107},
         {20, 75.03, 104.97},
         {20, 75, 105}}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile("site.dxf", surveyDrawing(c.lines));
    auto m = mesh_test::NewMesh();
    Messages msgs;
    TQ_Object::_execStatus = "";
    m->Import("site.dxf", 0);
    ASSERT_EQ(TQ_Object::_execStatus, "");
    const std::string warning =
        "WARNING: site.dxf: break lines cross or meet other lines or points at " +
        std::to_string(c.places) + (c.places == 1 ? " place" : " places") + " of another height";
    EXPECT_EQ(msgs.count("break lines cross or meet"), c.places > 0 ? 1 : 0);
    if (c.places > 0) {
      std::string said;
      for (const std::string& t : msgs.all())
        if (t.find("WARNING") != std::string::npos) said += t + "\n";
      EXPECT_EQ(msgs.count(warning), 1) << said;
    }
  }
}

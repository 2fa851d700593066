// Break lines as a surveyor draws them on a grid and on a triangulated
// mesh: through nodes, along cell edges, a hair inside the border, crossing,
// closed rings. The terrain follows each line's own heights, and its
// segments stay edges through curvature flips, a save and a load; files
// from builds whose flips took segments away get them back. Point sets on a
// flat curve, in a thin strip and in a corridor are covered up to their
// hull.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "SW_Mesh_files.h"
#include "TQ_Stream.h"
#include "line_test_support.h"
#include "mesh_test_support.h"
#include "tq_test_support.h"

using line_test::WriteFile;
using mesh_test::Messages;

namespace {

struct Line {
  std::vector<TQ_Vec> points;
};

double terrain(double x, double y) { return 500 + 0.2 * x + 0.3 * y; }

// The 11 x 11 node grid of 10 m cells over 0..100, as a Cartesian grid or
// as a mesh of triangles.
std::unique_ptr<SW_Mesh> surveyGrid(bool triangles) {
  if (triangles) {
    auto m = mesh_test::NewMesh();
    mesh_test::BuildJittered(*m, 10, 10, 10, 0, false, 1, terrain);
    return m;
  }
  auto m = mesh_test::Grid('c', 10, 0, 0, 100, 100);
  for (int i = 0; i < m->NumVertices(); i++) m->_x.data[i].z = terrain(m->_x[i].x, m->_x[i].y);
  m->ComputeVertexNormals();
  return m;
}

std::string nxyz(const std::vector<Line>& lines) {
  std::string s;
  char row[200];
  for (const Line& l : lines) {
    s += "name=l\n" + std::to_string(l.points.size()) + "\n";
    for (const TQ_Vec& p : l.points) {
      std::snprintf(row, sizeof row, "%.17g %.17g %.17g\n", p.x, p.y, p.z);
      s += row;
    }
  }
  return s;
}

double hActive(SW_Mesh& m, double x, double y) {
  char at[64];
  std::snprintf(at, sizeof at, "%.17g %.17g", x, y);
  m.Set("XActive", at);
  return std::atof(m.Get("HActive").c_str());
}

bool isEdge(const SW_Mesh& m, int a, int b) {
  for (int c = 0; c < m.NumCells(); c++) {
    const IA4& v = m._lcv[c];
    const int n = v[3] < 0 ? 3 : 4;
    for (int k = 0; k < n; k++) {
      const int u = v[k], w = v[(k + 1) % n];
      if ((u == a && w == b) || (u == b && w == a)) return true;
    }
  }
  return false;
}

int segmentsThatAreNoEdge(const SW_Mesh& m) {
  int n = 0;
  for (int i = 0; i + 1 < m._segments.count; i += 2)
    n += !isEdge(m, m._segments[i], m._segments[i + 1]);
  return n;
}

// The terrain's height at ten places along each line (its ends and
// points included) against the line's own, as the largest difference.
double worstSag(SW_Mesh& m, const std::vector<Line>& lines) {
  double worst = 0;
  for (const Line& l : lines)
    for (size_t k = 0; k + 1 < l.points.size(); k++) {
      const TQ_Vec &a = l.points[k], &b = l.points[k + 1];
      for (int s = 0; s <= 10; s++) {
        const double t = s / 10.0;
        // Lines a hair inside the border lie on it once inserted.
        const auto onBorder = [](double v) { return v < 1e-3 ? 0 : v > 100 - 1e-3 ? 100 : v; };
        const double x = onBorder(a.x + t * (b.x - a.x));
        const double y = onBorder(a.y + t * (b.y - a.y));
        worst = std::max(worst, std::fabs(hActive(m, x, y) - (a.z + t * (b.z - a.z))));
      }
    }
  return worst;
}

std::string saveBlock(const SW_Mesh& m) {
  {
    TQ_Stream s("block.dat", "wb");
    EXPECT_EQ(m.SaveData(s), 0);
  }
  return tq_test::ReadFile("block.dat");
}

std::unique_ptr<SW_Mesh> loadBlock(const std::string& bytes) {
  tq_test::WriteFile("block.dat", bytes);
  auto m = mesh_test::NewMesh();
  TQ_Stream s("block.dat", "rb");
  EXPECT_EQ(m->LoadData(s), 0);
  return m;
}

struct Case {
  const char* name;
  std::vector<Line> lines;
};

std::vector<Case> surveyCases() {
  const double hair = 1e-7;
  return {
      {"through a node", {{{{5, 13, 700}, {95, 87, 700}}}}},
      {"missing every node", {{{{5, 13, 700}, {95, 88, 700}}}}},
      {"along cell edges, rising", {{{{0, 30, 700}, {100, 30, 800}}}, {{{40, 0, 770}, {40, 100, 670}}}}},
      {"a hair inside the south border", {{{{0, hair, 700}, {100, hair, 700}}}}},
      {"a hair inside the north border", {{{{0, 100 - hair, 700}, {100, 100 - hair, 700}}}}},
      {"a hair inside the west border", {{{{hair, 0, 700}, {hair, 100, 700}}}}},
      {"a hair inside the east border", {{{{100 - 1e-9, 0, 700}, {100 - 1e-5, 100, 700}}}}},
      {"crossing", {{{{5, 13, 700}, {95, 87, 700}}}, {{{5, 87, 700}, {95, 13, 700}}}}},
      {"a closed ring", {{{{20, 20, 700}, {80, 20, 700}, {80, 80, 700}, {20, 80, 700}, {20, 20, 700}}}}},
      {"a closed ring through nodes at a slant",
       {{{{10, 50, 600}, {50, 10, 640}, {90, 50, 600}, {50, 90, 640}, {10, 50, 600}}}}},
  };
}

}  // namespace

TEST(SW_Mesh, BreakLinesKeepTheirHeightsAndEdgesThroughFlipsSaveAndLoad) {
  for (const bool triangles : {false, true})
    for (const Case& c : surveyCases()) {
      SCOPED_TRACE(std::string(c.name) + (triangles ? " on triangles" : " on a grid"));
      auto m = surveyGrid(triangles);
      WriteFile("lines.nxyz", nxyz(c.lines));
      Messages msgs;
      TQ_Object::_execStatus = "";
      m->InsertBreakLines("lines.nxyz");
      ASSERT_EQ(std::string(TQ_Object::_execStatus.c_str()), "");
      EXPECT_EQ(msgs.count("given up"), 0);
      ASSERT_GT(m->_segments.count, 0);
      EXPECT_EQ(segmentsThatAreNoEdge(*m), 0);
      EXPECT_LT(worstSag(*m, c.lines), 1e-4);
      // No sliver far below the 50 m² triangles of the grid.
      for (int k = 0; k < m->NumCells(); k++) {
        const IA4& v = m->_lcv[k];
        const TQ_Vec &p = m->_x[v[0]], &q = m->_x[v[1]], &r = m->_x[v[2]];
        EXPECT_GT(0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y)), 1e-2) << "cell " << k;
      }

      m->MinimizeCurvature("");
      EXPECT_EQ(segmentsThatAreNoEdge(*m), 0);
      EXPECT_LT(worstSag(*m, c.lines), 1e-4);
      // Smoothing moves the terrain about the lines, never the lines.
      m->Smooth(2);
      EXPECT_EQ(segmentsThatAreNoEdge(*m), 0);
      EXPECT_LT(worstSag(*m, c.lines), 1e-4);

      auto back = loadBlock(saveBlock(*m));
      EXPECT_EQ(back->_segments.count, m->_segments.count);
      EXPECT_EQ(segmentsThatAreNoEdge(*back), 0);
      EXPECT_LT(worstSag(*back, c.lines), 1e-4);
    }
}

// A block written after flips took a segment away (as earlier builds did):
// the load makes it an edge again and says so, rather than drop the line.
TEST(SW_Mesh, ALoadMakesFlippedAwaySegmentsEdgesAgain) {
  auto m = surveyGrid(true);
  const std::vector<Line> lines = {{{{5, 13, 700}, {95, 87, 700}}}, {{{5, 87, 700}, {95, 13, 700}}}};
  WriteFile("lines.nxyz", nxyz(lines));
  Messages msgs;
  m->InsertBreakLines("lines.nxyz");
  ASSERT_EQ(segmentsThatAreNoEdge(*m), 0);
  // Flip every flippable segment away, as the old curvature pass could.
  int flipped = 0;
  for (int i = 0; i + 1 < m->_segments.count; i += 2) {
    const int a = m->_segments[i], b = m->_segments[i + 1];
    for (int c = 0; c < m->NumCells(); c++)
      for (int f = 0; f < 3; f++) {
        const int u = m->_lcv[c][f], w = m->_lcv[c][(f + 1) % 3];
        if (((u == a && w == b) || (u == b && w == a)) && m->HasFlipableEdge(c, f)) {
          m->FlipEdge(c, f);
          flipped++;
          c = m->NumCells();
          break;
        }
      }
  }
  ASSERT_GT(flipped, 3);
  ASSERT_EQ(segmentsThatAreNoEdge(*m), flipped);
  m->ComputeVertexNormals();

  auto back = loadBlock(saveBlock(*m));
  EXPECT_EQ(back->_segments.count, m->_segments.count);
  EXPECT_EQ(segmentsThatAreNoEdge(*back), 0);
  EXPECT_EQ(msgs.count(std::to_string(flipped) + " break-line segments were no cell edge; " +
                       std::to_string(flipped) + " made edges again"),
            1);
  EXPECT_LT(worstSag(*back, lines), 1e-4);
}

namespace {

double cellArea(const SW_Mesh& m) {
  double a = 0;
  for (int c = 0; c < m.NumCells(); c++) {
    const IA4& v = m._lcv[c];
    const TQ_Vec &p = m._x[v[0]], &q = m._x[v[1]], &r = m._x[v[2]];
    a += 0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
  }
  return a;
}

// Twice the area of the convex hull of the points, by the monotone chain.
double hullArea(std::vector<TQ_Vec2> p) {
  std::sort(p.begin(), p.end(), [](const TQ_Vec2& a, const TQ_Vec2& b) {
    return a.x < b.x || (a.x == b.x && a.y < b.y);
  });
  const auto cross = [](const TQ_Vec2& o, const TQ_Vec2& a, const TQ_Vec2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<TQ_Vec2> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); i++) {
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
    h[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) k--;
    h[k++] = p[i];
  }
  double a = 0;
  for (size_t i = 0; i + 1 < k; i++) a += cross(h[0], h[i], h[i + 1]);
  return 0.5 * a;
}

int pointsInNoCell(const SW_Mesh& m) {
  std::vector<char> used(static_cast<size_t>(m.NumVertices()), 0);
  for (int c = 0; c < m.NumCells(); c++)
    for (int k = 0; k < 3; k++) used[static_cast<size_t>(m._lcv[c][k])] = 1;
  return static_cast<int>(std::count(used.begin(), used.end(), 0));
}

}  // namespace

TEST(SW_Mesh, PointSetsOnAFlatCurveAStripAndACorridorAreCoveredToTheirHull) {
  struct PointCase {
    const char* name;
    int n;
    TQ_Vec2 (*at)(double u, double v);
  };
  const PointCase cases[] = {
      {"a convex curve", 5000,
       [](double u, double) { return TQ_Vec2(600000 + 1000 * u, 5000000 + 1000 * u * u); }},
      {"a strip of 1e6 x 1e-3 m", 500, [](double u, double v) { return TQ_Vec2(1e6 * u, 1e-3 * v); }},
      {"a corridor of 2000 x 20 m", 2000,
       [](double u, double v) { return TQ_Vec2(2600000 + 2000 * u, 1200000 + 20 * v); }},
      {"a diagonal corridor", 2000,
       [](double u, double v) {
         return TQ_Vec2(2600000 + 1414 * u - 14 * v, 1200000 + 1414 * u + 14 * v);
       }},
  };
  for (const PointCase& c : cases) {
    SCOPED_TRACE(c.name);
    mesh_test::Rng rng(92);
    auto m = mesh_test::NewMesh();
    std::vector<TQ_Vec2> plane;
    for (int i = 0; i < c.n; i++) {
      const TQ_Vec2 p = c.at(rng.uniform(), rng.uniform());
      plane.push_back(p);
      m->AddVertex(TQ_Vec(p.x, p.y, 1000));
    }
    Messages msgs;
    TQ_Object::_execStatus = "";
    m->TriangulatePoints();
    ASSERT_EQ(std::string(TQ_Object::_execStatus.c_str()), "");
    EXPECT_EQ(msgs.count("inserted " + std::to_string(c.n) + " of " + std::to_string(c.n) +
                         " points into Delaunay"),
              1);
    EXPECT_EQ(pointsInNoCell(*m), 0);
    const double hull = hullArea(plane);
    EXPECT_NEAR(cellArea(*m), hull, 1e-6 * hull);
    // A triangulation of n points in general position whose hull has h of
    // them has 2n - h - 2 triangles: with every point in a cell, none lost.
    EXPECT_GE(m->NumCells(), c.n - 2);
  }
}

TEST(SW_Mesh, ACoverageOfFewPointsOrLittleOfTheHullIsAFault) {
  TQ_List<TQ_Vec> x;
  for (const TQ_Vec& p : {TQ_Vec(0, 0, 0), TQ_Vec(1, 0, 0), TQ_Vec(0, 1, 0), TQ_Vec(50, 50, 0),
                          TQ_Vec(60, 40, 0), TQ_Vec(70, 70, 0), TQ_Vec(80, 80, 0)})
    x.Append(p);
  TQ_List<IA4> cells;
  cells.Append({{0, 1, 2, -1}});
  // Three of seven points in a cell, over all of a small hull.
  EXPECT_EQ(std::string(sw_CoverageFault(7, cells, x, 0.5).c_str()),
            "only 3 of 7 points lie in a cell, and the 1 cells cover 0.5 of the 0.5 square metres "
            "of the points' hull");
  // Five of seven, but a quarter of the hull.
  cells.Append({{1, 4, 3, -1}});
  EXPECT_EQ(std::string(sw_CoverageFault(7, cells, x, 2000).c_str()),
            "only 5 of 7 points lie in a cell, and the 2 cells cover 495.5 of the 2000 square "
            "metres of the points' hull");
  EXPECT_EQ(std::string(sw_CoverageFault(7, cells, x, 990).c_str()), "");
}

TEST(SW_Mesh, GridRowsAndTriangleFilesThatGoOnAreWarnedAboutByLine) {
  Messages msgs;
  auto m = mesh_test::NewMesh();
  // Rows of five under a header of four: the values would come sheared.
  WriteFile("wide.asc",
            "ncols 4\nnrows 3\nxllcenter 0\nyllcenter 0\ncellsize 1\n"
            "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n");
  TQ_Object::_execStatus = "";
  m->LoadE00("wide.asc", 0);
  EXPECT_EQ(msgs.count("WARNING: line 6 and 1 more lines hold the end of one grid row and the start "
                       "of the next: the rows are not 4 values (ncols) long"),
            1);
  EXPECT_EQ(msgs.count("WARNING: the grid goes on after its 3 rows of 4 values (ncols, nrows): "
                       "line 8 holds more"),
            1);
  // Rows as long as the header says, one wrapped over two lines: no word.
  WriteFile("fits.asc",
            "ncols 4\nnrows 3\nxllcenter 0\nyllcenter 0\ncellsize 1\n"
            "1 2 3 4\n5 6\n7 8\n9 10 11 12\n");
  const int before = static_cast<int>(msgs.all().size());
  m->LoadE00("fits.asc", 0);
  EXPECT_EQ(std::string(TQ_Object::_execStatus.c_str()), "");
  for (size_t i = static_cast<size_t>(before); i < msgs.all().size(); i++)
    EXPECT_EQ(msgs.all()[i].find("WARNING"), std::string::npos) << msgs.all()[i];

  WriteFile("extra.tbp",
            "0 0 0 1 1 0\n3\n0 0 0\n1 0 0\n0 1 0\n1\n1 2 3 0\n4 5 6 0\n");
  m->Import("extra.tbp", 0);
  EXPECT_EQ(std::string(TQ_Object::_execStatus.c_str()), "");
  EXPECT_EQ(m->NumCells(), 1);
  EXPECT_EQ(msgs.count("WARNING: tbp file extra.tbp goes on after its 1 triangles: line 8"), 1);
}

// A piece given up where two lines of different heights cross is named in
// map coordinates to the millimetre, not rounded to tens of metres.
TEST(SW_Mesh, GivenUpBreakLinePieceIsNamedInFullMapCoordinates) {
  const double x0 = 2600000, y0 = 1200000;
  auto m = mesh_test::Grid('c', 10, x0, y0, x0 + 100, y0 + 100);
  for (int i = 0; i < m->NumVertices(); i++) m->_x.data[i].z = terrain(m->_x[i].x - x0, m->_x[i].y - y0);
  m->ComputeVertexNormals();
  const auto at = [&](double x, double y, double z) { return TQ_Vec(x0 + x, y0 + y, z); };
  WriteFile("lines.nxyz", nxyz({{{at(20, 20, 650), at(80, 20, 650), at(80, 80, 650), at(20, 80, 650),
                                  at(20, 20, 650)}},
                                {{at(0.0005, 30, 700), at(50, 50, 700)}}}));
  Messages msgs;
  TQ_Object::_execStatus = "";
  m->InsertBreakLines("lines.nxyz");
  ASSERT_EQ(msgs.count("given up"), 1);
  EXPECT_EQ(msgs.count("e+06"), 0);
  EXPECT_EQ(msgs.count("the first from (26000"), 1);
}

// Lines that meet or cross at heights that differ leave the mesh one of
// them there: the import names the place and both heights, and counts the
// places, however the meeting comes about (a shared end point, a line
// through another's point, a crossing the recovery gives up a piece of, a
// line over one inserted before). Lines that agree say nothing.
TEST(SW_Mesh, BreakLinesThatMeetAtDifferentHeightsAreNamed) {
  struct Meeting {
    const char* name;
    std::vector<std::vector<Line>> inserts;  // one InsertBreakLines each
    int places;                              // 0: no warning
    const char* at;
  };
  const std::vector<Meeting> meetings = {
      {"crossing at both midpoints", {{{{{10, 10, 700}, {90, 90, 700}}}, {{{10, 90, 650}, {90, 10, 650}}}}},
       1, "(50.000, 50.000)"},
      {"crossing off the midpoints", {{{{{5, 13, 700}, {95, 87, 700}}}, {{{5, 87, 650}, {95, 13, 650}}}}},
       1, ""},
      {"an end point on the other line",
       {{{{{10, 50, 700}, {90, 50, 700}}}, {{{50, 50, 640}, {50, 90, 660}}}}}, 1, "(50.000, 50.000)"},
      {"two ends at one place", {{{{{20, 20, 700}, {50, 50, 701}}}, {{{50, 50, 720}, {80, 20, 702}}}}},
       1, "(50.000, 50.000)"},
      {"a line over one inserted before",
       {{{{{10, 10, 700}, {90, 90, 700}}}}, {{{{10, 90, 650}, {90, 10, 650}}}}}, 1, "(50.000, 50.000)"},
      {"crossing at one height", {{{{{5, 13, 700}, {95, 87, 700}}}, {{{5, 87, 700}, {95, 13, 700}}}}},
       0, ""},
      {"a contour crossed by three roads",
       {{{{{5, 50, 700}, {95, 50, 700}}},
         {{{20, 5, 600}, {20, 95, 700}}},
         {{{50, 5, 610}, {50, 95, 610}}},
         {{{80, 5, 650}, {80, 95, 650}}},
         {{{35, 5, 600}, {35, 95, 800}}}}},  // at the contour's height where they cross
       3, ""},
  };
  for (const Meeting& c : meetings) {
    SCOPED_TRACE(c.name);
    auto m = surveyGrid(true);
    Messages msgs;
    for (const std::vector<Line>& lines : c.inserts) {
      WriteFile("lines.nxyz", nxyz(lines));
      m->InsertBreakLines("lines.nxyz");
    }
    std::string said;
    for (const std::string& t : msgs.all())
      if (t.find("of another height") != std::string::npos) said += t;
    if (c.places == 0) {
      EXPECT_EQ(said, "");
      continue;
    }
    // One warning line in all.
    ASSERT_EQ(msgs.count("of another height"), 1) << said;
    const size_t w = 0;
    const std::string counted =
        c.places == 1 ? "at 1 place of" : "at " + std::to_string(c.places) + " places of";
    EXPECT_NE(said.find(counted), std::string::npos) << said;
    if (*c.at) {
      EXPECT_NE(said.find(std::string("the first near ") + c.at), std::string::npos) << said;
    }
    // Both heights, the one the mesh holds first.
    const std::string holds = "where the mesh holds ", line = " m and a line ";
    const size_t kept = said.find(holds, w), other = said.find(line, w);
    ASSERT_NE(kept, std::string::npos);
    ASSERT_NE(other, std::string::npos);
    const double held = std::atof(said.c_str() + kept + holds.size());
    const double dropped = std::atof(said.c_str() + other + line.size());
    EXPECT_GT(std::fabs(held - dropped), 1) << said;
  }
}

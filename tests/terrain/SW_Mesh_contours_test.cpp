// Contour lines of the terrain mesh: face tests, the stretch of a line inside
// a cell (saddles by the centre rule), the level rule, tracing on terrains
// with known lines (plane, cone), and the nxyz and DXF files, the DXF read
// back by external readers where they are installed.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SW_ContourLines.h"
#include "mesh_test_support.h"
#include "tq_failing_writes.h"

using mesh_test::BuildJittered;
using mesh_test::Messages;
using mesh_test::NewMesh;

namespace {

// One cell of 3 or 4 unit-square corners with the given heights.
std::unique_ptr<SW_Mesh> oneCell(const std::vector<double>& z) {
  auto m = NewMesh();
  const double xy[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  if (z.size() == 3) {
    const double txy[3][2] = {{0, 0}, {1, 0}, {0, 1}};
    for (int i = 0; i < 3; i++) m->AddVertex(TQ_Vec(txy[i][0], txy[i][1], z[i]));
    m->_lcv.Append({{0, 1, 2, -1}});
  } else {
    for (int i = 0; i < 4; i++) m->AddVertex(TQ_Vec(xy[i][0], xy[i][1], z[i]));
    m->_lcv.Append({{0, 1, 2, 3}});
  }
  m->ComputeConnectivity();
  return m;
}

std::vector<float> heights(const SW_Mesh& m) {
  std::vector<float> v;
  for (int i = 0; i < m._x.count; i++) v.push_back(static_cast<float>(m._x.data[i].z));
  return v;
}

std::string pointsText(const SW_ContourLine& l) {
  std::ostringstream s;
  for (int i = 0; i < l._points.points.count; i++) {
    const TQ_Vec& p = l._points.points.data[i];
    s << (i ? " " : "") << p.x << "," << p.y;
  }
  return s.str();
}


// A cone of the given top height and slope around (cx, cy) on jittered
// triangles: every level between gives one closed circle.
std::unique_ptr<SW_Mesh> cone(double top, double slope) {
  auto m = NewMesh();
  BuildJittered(*m, 20, 20, 1.0, 0.3, false, 7, [=](double x, double y) {
    return top - slope * std::hypot(x - 10, y - 10);
  });
  return m;
}

}  // namespace

TEST(SW_Mesh_contours, FaceTestsFollowTheLevelRule) {
  struct Case {
    std::vector<double> z;
    float level;
    std::vector<int> entrances;  // faces passing the entrance test
    int entry, exit;             // exit face found for that entry
  };
  const Case cases[] = {
      {{0, 1, 2}, 1.5f, {2}, 2, 1},
      {{1, 1, 2}, 1.0f, {2}, 2, 1},           // a value at the level counts as below
      {{0, 2, 0, 2}, 1.0f, {1, 3}, 1, 0},     // saddle, mean not above: faces 0, 3, 2
      {{0, 2, 0, 2}, 0.5f, {1, 3}, 1, 2},     // saddle, mean above: faces 2, 3, 0
      {{5, 5, 5}, 5.0f, {}, 0, -1},           // flat at the level: no crossing
  };
  for (const Case& c : cases) {
    auto m = oneCell(c.z);
    const auto v = heights(*m);
    std::vector<int> found;
    for (int f = 0; f < static_cast<int>(c.z.size()); f++)
      if (m->HasContourLineEntranceFace(0, f, v.data(), c.level)) found.push_back(f);
    EXPECT_EQ(found, c.entrances) << "level " << c.level;
    EXPECT_EQ(m->IndexOfContourLineExitFace(0, c.entry, v.data(), c.level), c.exit)
        << "level " << c.level;
  }
}

TEST(SW_Mesh_contours, SaddleQuadTurnsAroundTheCentreAsItsMeanSays) {
  // Low corners 0 and 2, high corners 1 and 3. At 0.5 the mean (1) is above
  // the level: the high side joins through the centre and each low corner
  // is cut off by its own line, bent halfway towards the centre.
  auto m = oneCell({0, 2, 0, 2});
  m->ContourLinesMinorStep = 0.5;
  const auto v = heights(*m);
  TQ_List<double> levels;
  levels.Append(0.5);
  SW_ContourLines set(*m, v.data(), levels);
  ASSERT_EQ(set.NumLines(), 2);
  EXPECT_EQ(pointsText(*set._lines.data[0]), "0,0.25 0.25,0.25 0.25,0");
  EXPECT_EQ(pointsText(*set._lines.data[1]), "1,0.75 0.75,0.75 0.75,1");
  // At 1.5 the mean is below: now the low side joins, the high corners are cut.
  levels.data[0] = 1.5;
  SW_ContourLines high(*m, v.data(), levels);
  ASSERT_EQ(high.NumLines(), 2);
  EXPECT_EQ(pointsText(*high._lines.data[0]), "0,0.75 0.25,0.75 0.25,1");
  EXPECT_EQ(pointsText(*high._lines.data[1]), "1,0.25 0.75,0.25 0.75,0");
}

TEST(SW_Mesh_contours, SingleTriangleGivesOneOpenLineThroughTheEdgeMiddles) {
  auto m = oneCell({0, 10, 10});
  const auto v = heights(*m);
  TQ_List<double> levels;
  levels.Append(5);
  SW_ContourLines set(*m, v.data(), levels);
  ASSERT_EQ(set.NumLines(), 1);
  EXPECT_EQ(pointsText(*set._lines.data[0]), "0,0.5 0.5,0");
  EXPECT_EQ(set._lines.data[0]->_closed, 0);
  EXPECT_STREQ(set._lines.data[0]->_points.header.c_str(), "iso=5;");
}

TEST(SW_Mesh_contours, LevelRuleGivesFirstLastAndCount) {
  struct Case {
    std::vector<float> z;
    double step;
    std::vector<double> levels;
  };
  const Case cases[] = {
      {{150, 150}, 20, {160}},  // first 160 > last 140: the single level first
      {{95, 105}, 20, {100}},
      {{0, 100}, 20, {0, 20, 40, 60, 80, 100}},
      {{-35, 5}, 10, {-30, -20, -10, 0}},
      {{1001, 1039}, 20, {1020}},
      // Decimal steps: each level is the float that a height of that value
      // reads as, so a level through such vertices meets them, and a floor
      // at a level (1500.3 is a rounding above 15003 steps) keeps its line.
      {{1500.2f, 1500.6f}, 0.1, {1500.2f, 1500.3f, 1500.4f, 1500.5f, 1500.6f}},
      {{1500.3f, 1500.45f}, 0.1, {1500.3f, 1500.4f}},
      {{0.3f, 0.5f}, 0.1, {0.3f, 0.4f, 0.5f}},
  };
  for (const Case& c : cases) {
    TQ_List<double> levels;
    ASSERT_EQ(SW_Mesh::ContourLevels(c.z.data(), static_cast<int>(c.z.size()), c.step, levels), 0);
    std::vector<double> got(levels.data, levels.data + levels.count);
    EXPECT_EQ(got, c.levels) << c.z[0] << ".." << c.z[1] << " step " << c.step;
  }
}

TEST(SW_Mesh_contours, BadStepIsRefusedAndTooManyLevelsAreCapped) {
  const float z[2] = {0, 1e6f};
  for (double step : {0.0, -5.0, static_cast<double>(NAN), static_cast<double>(INFINITY)}) {
    Messages msgs;
    TQ_List<double> levels;
    EXPECT_EQ(SW_Mesh::ContourLevels(z, 2, step, levels), 1) << step;
    EXPECT_EQ(levels.count, 0);
    EXPECT_EQ(msgs.count("ERROR:"), 1);
  }
  Messages msgs;
  TQ_List<double> levels;
  EXPECT_EQ(SW_Mesh::ContourLevels(z, 2, 0.001, levels), 0);
  EXPECT_EQ(levels.count, SW_Mesh::kMaxContourLevels + 1);
  EXPECT_EQ(levels.data[0], 0);
  EXPECT_EQ(levels.data[levels.count - 1], 1e6);
  EXPECT_EQ(msgs.count("WARNING:"), 1);

  // The mesh command refuses too, with a status and no set.
  auto m = cone(10, 1);
  m->ContourLinesMinorStep = 0;
  TQ_Object::_execStatus = "";
  EXPECT_EQ(m->ComputeContourLines(), 1);
  EXPECT_FALSE(m->_contourLines);
  EXPECT_NE(TQ_Object::_execStatus, "");
}

TEST(SW_Mesh_contours, EveryPointLiesOnItsLevelAndLinesHaveTheTerrainsShape) {
  // Triangles only: every point is a face crossing, and the mesh's linear
  // interpolation along a face is its z, so z is the level; the terrain
  // itself says where that is.
  struct Case {
    const char* name;
    double (*f)(double, double);
    bool closed;
  };
  const Case cases[] = {
      {"plane", [](double x, double y) { return 3 * x + y; }, false},
      // a cone standing on a plateau (52.5) inside the mesh: every level closes
      {"cone", [](double x, double y) { return 100 - 5 * std::min(std::hypot(x - 10, y - 10), 9.5); },
       true},
  };
  for (const Case& c : cases) {
    auto m = NewMesh();
    BuildJittered(*m, 20, 20, 1.0, 0.3, false, 11, c.f);
    m->ContourLinesMinorStep = 7;
    ASSERT_EQ(m->ComputeContourLines(), 0);
    ASSERT_TRUE(m->_contourLines);
    ASSERT_GT(m->_contourLines->NumLines(), 3) << c.name;
    std::vector<float> seen;
    for (int i = 0; i < m->_contourLines->NumLines(); i++) {
      const SW_ContourLine& l = *m->_contourLines->_lines.data[i];
      EXPECT_EQ(l._closed, c.closed ? 1 : 0) << c.name << " " << l._level;
      EXPECT_TRUE(seen.empty() || seen.back() < l._level)
          << c.name << ": one line per level, " << l._level << " again";
      seen.push_back(l._level);
      const TQ_List<TQ_Vec>& p = l._points.points;
      for (int k = 0; k < p.count; k++) {
        EXPECT_NEAR(p.data[k].z, l._level, 1e-4 * std::fabs(l._level) + 1e-4) << c.name;
        if (c.closed) {  // a circle, but for the flattened tip the cells make
          const double r = (100 - l._level) / 5;
          if (r > 2) {
            EXPECT_NEAR(std::hypot(p.data[k].x - 10, p.data[k].y - 10), r, 0.06 * r);
          }
        } else {  // a straight line: the plane's height there is the level
          EXPECT_NEAR(c.f(p.data[k].x, p.data[k].y), l._level, 1e-3);
        }
      }
      if (c.closed) {
        EXPECT_EQ(p.data[0].x, p.data[p.count - 1].x);
        EXPECT_EQ(p.data[0].y, p.data[p.count - 1].y);
      }
    }
  }
}

// A level equal to vertex values (the floor of a pressure field, 0) runs
// through those vertices: every crossing of the faces that meet at one is
// that vertex, and the files hold it once, so that no side has no length. A
// ring a level a rounding below a peak puts on the peak covers no ground
// and is no line.
TEST(SW_Mesh_contours, ALevelThroughVerticesHasNoSideOfNoLengthAndARingOnAPeakIsNoLine) {
  struct Case {
    const char* name;
    bool quads;
  };
  for (const Case c : {Case{"triangles", false}, Case{"quads", true}}) {
    SCOPED_TRACE(c.name);
    auto m = NewMesh();
    // A floor at 0 with a cone on it.
    BuildJittered(*m, 20, 20, 1.0, 0.3, c.quads, 5,
                  [](double x, double y) { return std::max(0.0, 30 - 5 * std::hypot(x - 10, y - 10)); });
    m->ContourLinesMinorStep = 10;
    m->ExportContourLines("floor.dxf");
    ASSERT_EQ(std::string(TQ_Object::_execStatus.c_str()), "");
    // Each POLYLINE's vertices in plan, with its flags.
    std::istringstream text(tq_test::ReadFile("floor.dxf"));
    std::vector<std::vector<std::pair<double, double>>> lines;
    std::vector<int> flags;
    std::string code, value;
    double x = 0;
    bool vertex = false;
    while (std::getline(text, code) && std::getline(text, value)) {
      if (code == "  0") {
        vertex = value == "VERTEX";
        if (value == "POLYLINE") lines.emplace_back(), flags.push_back(0);
      }
      if (lines.empty()) continue;
      if (code == " 70" && !vertex) flags.back() = std::stoi(value);
      if (code == " 10" && vertex) x = std::stod(value);
      if (code == " 20" && vertex) lines.back().emplace_back(x, std::stod(value));
    }
    ASSERT_EQ(lines.size(), 3u);  // 0, 10 and 20; 30 only touches the top
    for (size_t i = 0; i < lines.size(); i++) {
      const auto& l = lines[i];
      ASSERT_GE(l.size(), 3u) << i;
      int sides = 0;
      for (size_t k = 0; k + 1 < l.size(); k++) sides += l[k] != l[k + 1];
      EXPECT_EQ(sides, static_cast<int>(l.size()) - 1) << "line " << i << ": sides of no length";
      EXPECT_EQ(flags[i], 9) << i;  // the floor's line and the circles close
      if (flags[i] == 9) {
        EXPECT_NE(l.front(), l.back()) << i;  // the flag closes it
        double area2 = 0;
        for (size_t k = 0; k < l.size(); k++) {
          const auto& a = l[k];
          const auto& b = l[(k + 1) % l.size()];
          area2 += a.first * b.second - b.first * a.second;
        }
        EXPECT_GT(std::fabs(area2), 1.0) << i;
      }
    }
  }

  // One vertex a float's rounding above the level, its neighbours far below:
  // every crossing is the vertex itself.
  auto m = oneCell({-1e8, -1e8, 1});
  const std::vector<float> v = heights(*m);
  TQ_List<double> levels;
  levels.Append(std::nextafter(1.0f, 0.0f));
  levels.Append(-5e7);
  const SW_ContourLines set(*m, v.data(), levels);
  ASSERT_EQ(set.NumLines(), 1);
  EXPECT_EQ(set._lines.data[0]->_level, -5e7f);
}

TEST(SW_Mesh_contours, QuadMeshLinesPassEveryCrossingOnce) {
  // On quads the points bend towards the centres, so the level is checked
  // where it must hold: every face the value crosses (an entrance face,
  // seen from either side) has its crossing point in exactly one line,
  // closed lines counting their repeated start once.
  auto m = NewMesh();
  BuildJittered(*m, 15, 12, 2.0, 0.25, true, 5,
                [](double x, double y) { return 20 * std::sin(x / 7) * std::cos(y / 5); });
  const auto v = heights(*m);
  TQ_List<double> levels;
  for (double l = -14.7; l <= 15; l += 2.5) levels.Append(l);  // no level at a vertex value
  SW_ContourLines set(*m, v.data(), levels);
  int checked = 0;
  for (int li = 0; li < levels.count; li++) {
    const float level = static_cast<float>(levels.data[li]);
    std::vector<TQ_Vec> pts;
    for (int i = 0; i < set.NumLines(); i++) {
      const SW_ContourLine& l = *set._lines.data[i];
      if (l._level != level) continue;
      for (int k = l._closed ? 1 : 0; k < l._points.points.count; k++)
        pts.push_back(l._points.points.data[k]);
    }
    for (int c = 0; c < m->NumCells(); c++)
      for (int f = 0; f < 4; f++) {
        if (!m->HasContourLineEntranceFace(c, f, v.data(), level)) continue;
        const IA4& cell = m->_lcv.data[c];
        const TQ_Vec& a = m->_x.data[cell[f]];
        const TQ_Vec& b = m->_x.data[cell[(f + 1) % 4]];
        const double t = (level - a.z) / (b.z - a.z);
        const TQ_Vec q = a + (b - a) * t;
        int hits = 0;
        for (const TQ_Vec& p : pts) hits += (p - q).Length() < 1e-5;
        EXPECT_EQ(hits, 1) << "level " << level << " cell " << c << " face " << f;
        checked++;
      }
  }
  EXPECT_GT(checked, 100);
}

TEST(SW_Mesh_contours, ExportWritesNxyzBlocksWithAnEndMarker) {
  auto m = oneCell({0, 10, 10});
  // Levels 0, 5, 10; 0 touches corner 0 only (a point, no line), 10 is
  // never below.
  m->ContourLinesMinorStep = 5;
  Messages msgs;
  m->ExportContourLines("lines.nxyz");
  EXPECT_EQ(tq_test::ReadFile("lines.nxyz"), "iso=5\n2\n0 0.5 5\n0.5 0 5\n-1\n");
  EXPECT_EQ(msgs.count("writing lines.nxyz..."), 1);
  EXPECT_EQ(msgs.count("lines.nxyz written"), 1);
}

TEST(SW_Mesh_contours, ExportFailuresSetAStatusAndNeverSayWritten) {
  struct Case {
    const char* file;
    bool cells;
  };
  const Case cases[] = {{"no/such/dir/lines.dxf", true}, {"empty.dxf", false}};
  for (const Case& c : cases) {
    auto m = c.cells ? cone(10, 1) : NewMesh();
    Messages msgs;
    TQ_Object::_execStatus = "";
    m->Set("ExportContourLines", c.file);
    EXPECT_NE(TQ_Object::_execStatus, "") << c.file;
    EXPECT_EQ(msgs.count("written"), 0) << c.file;
    EXPECT_EQ(msgs.count("ERROR:"), 1) << c.file;
    EXPECT_FALSE(std::ifstream(c.file).good()) << c.file;
  }
}

// An export writes the levels of the step set at that moment, whatever set
// an earlier export or draw pass left; a step it cannot use is refused.
TEST(SW_Mesh_contours, ExportFollowsTheStepItIsGiven) {
  auto m = mesh_test::Grid('c', 10, 0, 0, 100, 100);
  for (int i = 0; i < m->NumVertices(); i++) m->_x[i].z = m->_x[i].x;
  const auto levels = [](const std::string& file) {
    std::string out = " ";  // each level once
    std::istringstream in(tq_test::ReadFile(file));
    for (std::string l; std::getline(in, l);)
      if (l.rfind("iso=", 0) == 0 && out.find(" " + l.substr(4) + " ") == std::string::npos)
        out += l.substr(4) + " ";
    return out;
  };
  Messages msgs;
  m->Set("ContourLinesMinorStep", "20");
  m->Set("ExportContourLines", "a.nxyz");
  EXPECT_EQ(levels("a.nxyz"), " 0 20 40 60 80 ");
  m->Set("ContourLinesMinorStep", "10");
  m->Set("ExportContourLines", "b.nxyz");
  EXPECT_EQ(levels("b.nxyz"), " 0 10 20 30 40 50 60 70 80 90 ");
  // Heights changed under a set already traced.
  for (int i = 0; i < m->NumVertices(); i++) m->_x[i].z += 5;
  m->Set("ExportContourLines", "c.nxyz");
  EXPECT_EQ(levels("c.nxyz"), " 10 20 30 40 50 60 70 80 90 100 ");

  for (const char* step : {"0", "-10", "nan"}) {
    m->Set("ContourLinesMinorStep", step);
    TQ_Object::_execStatus = "";
    const int errors = msgs.count("ERROR:");
    m->Set("ExportContourLines", "bad.nxyz");
    EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("ContourLinesMinorStep"),
              std::string::npos)
        << step;
    EXPECT_EQ(msgs.count("ERROR:"), errors + 1) << step;
    EXPECT_FALSE(std::ifstream("bad.nxyz").good()) << step;
  }
}

// The mesh's file writers (contour lines, points, grid) leave what the name
// held when their write fails: an older file keeps its text, a device node
// stays, and no temporary file is left.
TEST(SW_Mesh_contours, AFailedWriteLeavesWhatTheNameHeld) {
  Messages msgs;
  auto m = mesh_test::Grid('c', 1, 0, 0, 8, 8);
  for (int i = 0; i < m->NumVertices(); i++) m->_x[i].z = m->_x[i].x;
  const char* commands[][2] = {{"ExportContourLines", "old.dxf"},
                               {"ExportContourLines", "old.nxyz"},
                               {"Export", "old.xyz"},
                               {"Export", "old.asc"}};
  for (const auto& c : commands) {
    tq_test::WriteFile(c[1], "old text\n");
    TQ_Object::_execStatus = "";
    {
      tq_test::FileSizeLimit limit(16);
      m->Set(c[0], c[1]);
    }
    EXPECT_NE(TQ_Object::_execStatus, "") << c[1];
    EXPECT_EQ(tq_test::ReadFile(c[1]), "old text\n") << c[1];
    TQ_Object::_execStatus = "";
    m->Set(c[0], c[1]);
    EXPECT_EQ(TQ_Object::_execStatus, "") << c[1];
    EXPECT_NE(tq_test::ReadFile(c[1]), "old text\n") << c[1];
  }
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");

  if (!tq_test::MakeFullDevice("full.xyz")) GTEST_SKIP() << "cannot make a device node here";
  for (const char* command : {"ExportContourLines", "Export"}) {
    TQ_Object::_execStatus = "";
    m->Set(command, "full.xyz");
    EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("cannot write file"), std::string::npos) << command;
    EXPECT_TRUE(tq_test::IsCharDevice("full.xyz")) << command;
  }
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");
}

TEST(SW_Mesh_contours, DxfOpensInExternalReadersWithLayersFlagsAndLevels) {
  // A cone cut by the mesh border: the high levels are closed circles, the
  // low ones open arcs.
  auto m = NewMesh();
  BuildJittered(*m, 20, 20, 1.0, 0.3, false, 3,
                [](double x, double y) { return 1500 - 10 * std::hypot(x - 8, y - 8); });
  m->ContourLinesMinorStep = 20;
  m->ExportContourLines("cone.dxf");
  const SW_ContourLines& set = *m->_contourLines;
  std::ostringstream expected;
  int open = 0, closed = 0;
  for (int i = 0; i < set.NumLines(); i++) {
    const SW_ContourLine& l = *set._lines.data[i];
    (l._closed ? closed : open)++;
    // A closed line's last point is its first, which the closed flag joins.
    expected << "contour_" << l.LevelText().c_str() << " " << (l._closed ? 9 : 8) << " "
             << l._points.points.count - l._closed << "\n";
  }
  ASSERT_GT(open, 0);
  ASSERT_GT(closed, 0);
  const std::string text = tq_test::ReadFile("cone.dxf");
  EXPECT_EQ(text.rfind("  0\nEOF\n"), text.size() - 8);

  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with ezdxf is not installed";
  }
  tq_test::WriteFile("check.py", R"(
import ezdxf
doc = ezdxf.readfile("cone.dxf")
print("errors", len(doc.audit().errors))
for e in doc.modelspace():
    level = float(e.dxf.layer.split("_")[1])
    off = max(abs(v[2] - level) for v in e.points())
    if off > 1e-6 * abs(level):
        print("vertex off its level", e.dxf.layer, off)
    print(e.dxf.layer, e.dxf.flags, len(list(e.points())))
)");
  EXPECT_EQ(tq_test::RunCommand("/usr/bin/python3 check.py"), "errors 0\n" + expected.str());

  if (std::system("command -v ogrinfo >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "ogrinfo (gdal-bin) is not installed";
  }
  const std::string info = tq_test::RunCommand("ogrinfo -ro -al cone.dxf");
  auto occurrences = [&](const std::string& part) {
    int n = 0;
    for (size_t at = info.find(part); at != std::string::npos; at = info.find(part, at + 1)) n++;
    return n;
  };
  EXPECT_EQ(occurrences("Feature Count: " + std::to_string(set.NumLines())), 1) << info;
  EXPECT_EQ(occurrences("LINESTRING Z ("), set.NumLines()) << info;
  EXPECT_EQ(occurrences("Layer (String) = contour_"), set.NumLines()) << info;
}

// The lines of a large mesh and their text need memory: without it the
// export fails with a message and the file stays as it was. (A child that
// inherits freed memory may still write the file within the limit.)
TEST(SW_Mesh_contours, ExportWithLittleMemoryFailsAndKeepsTheFile) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves the address space itself";
#else
  auto m = mesh_test::Grid('c', 1, 0, 0, 100, 100);
  for (int i = 0; i < m->NumVertices(); i++) {
    const TQ_Vec& p = m->_x[i];
    m->_x[i].z = static_cast<double>((static_cast<int>(p.x) * 7 + static_cast<int>(p.y) * 3) % 100);
  }
  m->ContourLinesMinorStep = 1;
  for (const char* file : {"lines.dxf", "lines.nxyz"}) {
    for (long mb : {1L, 4L, 2000L}) {
      SCOPED_TRACE(std::string(file) + " with " + std::to_string(mb) + " MB");
      tq_test::WriteFile(file, "old");
      const tq_test::ChildResult r = tq_test::RunInChild([&] {
        Messages msgs;
        tq_test::LimitAddressSpaceAbove(mb);
        TQ_Object::_execStatus = "";
        m->ExportContourLines(file);
        std::printf("[%s]", TQ_Object::_execStatus.c_str());
        std::fflush(stdout);
        std::_Exit(0);
      });
      ASSERT_TRUE(r.exited) << "signal " << r.signal;
      ASSERT_EQ(r.exitCode, 0);
      if (mb == 2000) {
        EXPECT_EQ(r.out, "[]");
      } else if (r.out != "[]") {
        EXPECT_NE(r.out.find("not enough memory"), std::string::npos) << r.out;
        EXPECT_EQ(tq_test::ReadFile(file), "old");
      }
    }
  }
#endif
}

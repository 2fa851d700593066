// Files and edges as users meet them: a line drawn to a grid's east edge,
// triangle files whose cells repeat or overlap, grids that keep no cell,
// exports of nothing, point files with decimal commas, DXF drawings with
// arcs, holes and fills, and FIFOs that nobody writes or reads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "SW_Mesh_files.h"
#include "SW_Polyline.h"
#include "SW_Polygon.h"
#include "SW_Polygons.h"
#include "SW_PolylineSet.h"
#include "SW_Polylines.h"
#include "TQ_System.h"
#include "TQ_FifoWait.h"
#include "TQ_Object.h"
#include "line_test_support.h"
#include "mesh_test_support.h"
#include "tq_test_support.h"

using line_test::WriteFile;
using mesh_test::Messages;

namespace {

std::string S(const TQ_String& s) { return s.c_str(); }

TQ_Polyline line(std::initializer_list<TQ_Vec> pts) {
  TQ_Polyline l;
  for (const TQ_Vec& p : pts) l.points.Append(p);
  return l;
}

double hActive(SW_Mesh& m, double x, double y) {
  char at[64];
  std::snprintf(at, sizeof at, "%.17g %.17g", x, y);
  m.Set("XActive", at);
  return std::atof(m.Get("HActive").c_str());
}

double planArea(const SW_Mesh& m) {
  double a = 0;
  for (int c = 0; c < m.NumCells(); c++) {
    const IA4& v = m._lcv[c];
    for (int k = 1; k + 1 < 4 && v[k + 1] >= 0; k++) {
      const TQ_Vec &p = m._x[v[0]], &q = m._x[v[k]], &r = m._x[v[k + 1]];
      a += 0.5 * ((q.x - p.x) * (r.y - p.y) - (r.x - p.x) * (q.y - p.y));
    }
  }
  return a;
}

}  // namespace

// A grid of 100 x 40 m rising 0.5 per metre east; a road drawn from its west
// edge to its east edge. On the edge the road is on the mesh: projected, it
// takes the terrain's height there, and inserted as a break line it leaves
// the terrain where it was (no trench to height 0).
TEST(SW_Mesh, AGridsEastAndNorthEdgesAreOnTheMesh) {
  line_test::Tree tree(std::atan(0.5) * 180 / 3.141592653589793);
  SW_Mesh& m = *tree.mesh;
  auto* road = new SW_Polyline("road", tree.polylines);
  tree.polylines->AddComponent(road);
  road->_polyline = line({{0, 20, 0}, {100, 30, 0}, {60, 40, 0}});
  Messages msgs;
  TQ_Object::_execStatus = "";
  road->Set("ProjectOnto", "../../DHMs/plane");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_NEAR(road->_polyline.points[1].z, 50, 1e-9);  // east edge
  EXPECT_NEAR(road->_polyline.points[2].z, 30, 1e-9);  // north edge
  EXPECT_NEAR(hActive(m, 100, 30), 50, 1e-9);
  EXPECT_NEAR(hActive(m, 60, 40), 30, 1e-9);
  EXPECT_EQ(m.CellContainingPoint(TQ_Vec2(100, 40), -1), m.NumCells() - 1);
  m.Set("InsertBreakLine", "../../Polylines/road");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(m._cartesian, 0);
  for (const double x : {50.0, 95.0, 99.5})
    EXPECT_NEAR(hActive(m, x, 20 + x / 10), 0.5 * x, 1e-9) << x;
  EXPECT_NEAR(planArea(m), 4000, 1e-9);
  EXPECT_EQ(msgs.count("lie outside the mesh"), 0);
}

// Triangle files, one triangle a line: a triangle given twice (in another
// corner order too) or lying over another would count its ground twice and
// make a mesh whose saved block does not load. Refused by line; the mesh
// stays as it was.
TEST(SW_Mesh, TriangleFilesWhoseCellsRepeatOrOverlapAreRefusedByLine) {
  const std::string head = "0 0 0 100 100 0\n4\n0 0 0\n100 0 0\n100 100 0\n0 100 0\n";
  struct Case {
    const char* file;
    const char* triangles;
    const char* status;  // "" accepted
  };
  const Case cases[] = {
      {"square.tbp", "2\n1 2 3 0\n1 3 4 0\n", ""},
      {"repeated_rotated.tbp", "3\n1 2 3 0\n1 3 4 0\n2 3 1 0\n",
       "malformed tbp file repeated_rotated.tbp at line 10: the triangle repeats the triangle of "
       "line 8; the mesh is unchanged"},
      {"overlapping.tbp", "3\n1 2 3 0\n1 3 4 0\n1 2 4 0\n",
       "malformed tbp file overlapping.tbp at line 10: the triangle overlaps the triangle of line "
       "8; the mesh is unchanged"},
      // Clockwise triangles are dropped; a file of nothing else gives no terrain.
      {"clockwise.tbp", "2\n1 3 2 0\n1 4 3 0\n",
       "cannot read tbp file clockwise.tbp: none of its 2 triangles has its corners "
       "counter-clockwise seen from above with an area, so it gives no cell; the mesh is "
       "unchanged"},
      {"no_triangle.tbp", "0\n",
       "cannot read tbp file no_triangle.tbp: it holds no triangle, so it gives no cell; the mesh "
       "is unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(c.file, head + c.triangles);
    auto m = mesh_test::Grid('c', 10, 0, 0, 30, 30);
    const int cells = m->NumCells();
    Messages msgs;
    TQ_Object::_execStatus = "";
    m->Import(c.file, 0);
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status);
    if (*c.status) {
      EXPECT_EQ(m->NumCells(), cells);
      EXPECT_EQ(m->_cartesian, 1);
    } else {
      EXPECT_NEAR(planArea(*m), 10000, 1e-9);
    }
  }
}

// A grid whose NODATA leaves no cell with four heights is no terrain.
TEST(SW_Mesh, AGridThatKeepsNoCellIsRefused) {
  WriteFile("checker.asc",
            "ncols 3\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 10\nNODATA_value -9999\n"
            "1 2 3\n4 -9999 6\n7 8 9\n");
  auto m = mesh_test::Grid('c', 10, 0, 0, 30, 30);
  m->Set("NumNoDataValueInterpolationIterations", "0");
  Messages msgs;
  TQ_Object::_execStatus = "";
  m->Import("checker.asc", 0);
  EXPECT_NE(S(TQ_Object::_execStatus).find("no cell left after removing the NODATA areas"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_EQ(m->NumCells(), 9);
  EXPECT_EQ(m->_cartesian, 1);
  EXPECT_EQ(msgs.count(" cells generated"), 0);
}

TEST(SW_Mesh, ExportsOfNothingAreRefused) {
  Messages msgs;
  auto m = mesh_test::NewMesh();
  m->Dx = 5;
  m->Xor = TQ_Vec2(1000, 1000);
  for (const char* file : {"empty.asc", "empty.xyz"}) {
    TQ_Object::_execStatus = "";
    m->Export(file);
    EXPECT_NE(S(TQ_Object::_execStatus).find("the mesh has no "), std::string::npos) << file;
    EXPECT_FALSE(TQ_System::FileExists(file)) << file;
  }
  // Vertices without cells: a point file holds them, a grid holds nothing.
  m->AddVertex(TQ_Vec(1, 2, 3));
  TQ_Object::_execStatus = "";
  m->Export("points.xyz");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  m->Export("points.asc");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot export 'm' to 'points.asc': the mesh has no cells");
}

// Point files with decimal commas would read as other coordinates; commas
// between the numbers are separators.
TEST(SW_Mesh, PointFilesWithDecimalCommasAreRefusedByLine) {
  struct Case {
    const char* file;
    const char* text;
    const char* status;  // "" accepted
  };
  const Case cases[] = {
      {"comma_separated.xyz", "x,y,z\n0,0,1\n100,0,2\n0,100,3\n", ""},
      {"comma_blank_separated.xyz", "0, 0, 1\n100, 0, 2\n0, 100, 3\n", ""},
      {"decimal_comma.xyz", "x y z\n601250,5 191000,25 1520,7\n601260,5 191000,25 1521\n",
       "cannot read xyz file decimal_comma.xyz: line 2 writes its numbers with decimal commas"},
      {"decimal_comma_semicolons.xyz", "0;0;1\n100,5;0;2\n",
       "cannot read xyz file decimal_comma_semicolons.xyz: line 2 writes"},
      {"semicolons.xyz", "x;y;z\n0;0;1\n100;0;2\n",
       "no point in file semicolons.xyz: line 2 separates its numbers with ';'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(c.file, c.text);
    auto m = mesh_test::Grid('c', 10, 0, 0, 30, 30);
    Messages msgs;
    TQ_Object::_execStatus = "";
    m->Import(c.file, 0);
    if (*c.status) {
      EXPECT_EQ(S(TQ_Object::_execStatus).rfind(c.status, 0), 0u) << S(TQ_Object::_execStatus);
      EXPECT_EQ(m->_cartesian, 1);
    } else {
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
      EXPECT_EQ(m->NumVertices(), 3);
    }
  }
}

// A named pipe nobody writes into (or reads from) is waited on until Ctrl-C;
// the press ends the wait and the command.
TEST(SW_Mesh, WaitsOnFifosEndOnTheInterrupt) {
  ASSERT_EQ(mkfifo("silent.asc", 0600), 0);
  static int asked = 0;
  asked = 0;
  // The third look at the interrupt finds a press.
  TQ_Object::_signalFunction = [] { return ++asked >= 3 ? 1 : 0; };
  auto m = mesh_test::Grid('c', 10, 0, 0, 30, 30);
  Messages msgs;
  TQ_Object::_execStatus = "";
  m->Import("silent.asc", 0);
  EXPECT_GE(asked, 3);
  EXPECT_EQ(msgs.count("interrupted while waiting for a writer on the FIFO 'silent.asc'"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(m->NumCells(), 9);
  asked = 0;
  TQ_Object::_execStatus = "";
  m->Export("silent.asc");
  EXPECT_GE(asked, 3);
  EXPECT_EQ(S(TQ_Object::_execStatus), "interrupted");
  EXPECT_EQ(msgs.count("interrupted while waiting for a reader on the FIFO 'silent.asc'"), 1);
  // A texture named like an image.
  ASSERT_EQ(mkfifo("silent.ppm", 0600), 0);
  asked = 0;
  m->TextureFileName("silent.ppm");
  EXPECT_NE(m->LoadTexture(), 0);
  EXPECT_GE(asked, 3);
  EXPECT_EQ(msgs.count("interrupted while waiting for a writer on the FIFO 'silent.ppm'"), 1);
  TQ_Object::_signalFunction = nullptr;

  // A writer that comes: its whole text is read.
  std::thread writer([] {
    std::FILE* f = std::fopen("silent.asc", "w");
    std::fputs("ncols 2\nnrows 2\nxllcenter 0\nyllcenter 0\ncellsize 5\n1 2\n3 4\n", f);
    std::fclose(f);
  });
  TQ_Object::_execStatus = "";
  m->Import("silent.asc", 0);
  writer.join();
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(m->NumCells(), 1);
}

// Line files with decimal commas are refused by line, like point files:
// "601250,5 191000,3" would read as the point (601250, 5) or not at all.
// Commas between numbers stay separators.
TEST(SW_Polylines, LineFilesWithDecimalCommasAreRefusedByLine) {
  struct Case {
    const char* file;
    const char* text;
    const char* status;  // "" when the line reads
    double x, y, z;      // its first point then
  };
  const Case cases[] = {
      {"road_commas.xy", "name=road\n601250,5 191000,5\n601260,5 191010\n",
       "error occurred during import from 'road_commas.xy': line 2 writes its numbers with "
       "decimal commas ('601250,5 191000,5'): write them with decimal points",
       0, 0, 0},
      {"road_commas.xyz", "601250.5 191000.5 1500\n601260 191010,25 1501,5\n",
       "error occurred during import from 'road_commas.xyz': line 2 writes its numbers with "
       "decimal commas",
       0, 0, 0},
      {"road_int_z.xyz", "601250,5 191000,5 1500\n", "error occurred during import from "
       "'road_int_z.xyz': line 1 writes", 0, 0, 0},
      {"road_separated.xy", "601250,191000\n601260, 191010\n", "", 601250, 191000, 0},
      {"road_separated.xyz", "601250,191000,1500\n601260, 191010, 1501\n", "", 601250, 191000,
       1500},
      {"road_points.xyz", "601250.5 191000.5 1500.25\n601260 191010 1501\n", "", 601250.5,
       191000.5, 1500.25},
      {"road_semicolons.xy", "name=road\n601250.5;191000.5\n601260;191010\n",
       "error occurred during import from 'road_semicolons.xy': line 2 separates its numbers "
       "with ';'",
       0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    line_test::Tree tree;
    WriteFile(c.file, c.text);
    Messages msgs;
    TQ_Object::_execStatus = "";
    tree.polylines->Set("Import", c.file);
    if (*c.status) {
      EXPECT_EQ(S(TQ_Object::_execStatus).rfind(c.status, 0), 0u) << S(TQ_Object::_execStatus);
      EXPECT_EQ(tree.polylines->_components.count, 0);
      continue;
    }
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(tree.polylines->_components.count, 1);
    const auto* l = dynamic_cast<SW_Polyline*>(tree.polylines->_components[0]);
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(l->_polyline.points.count, 2);
    EXPECT_EQ(l->_polyline.points[0].x, c.x);
    EXPECT_EQ(l->_polyline.points[0].y, c.y);
    EXPECT_EQ(l->_polyline.points[0].z, c.z);
  }
}

// Line files on named pipes: imports wait for the writer, exports for the
// reader, and Ctrl-C ends either wait and the command; a writer that comes
// is read whole.
TEST(SW_Polylines, LineFilesOnFifosWaitUntilTheInterrupt) {
  line_test::Tree tree;
  auto* road = new SW_Polyline("road", tree.polylines);
  tree.polylines->AddComponent(road);
  road->_polyline = line({{0, 20, 1}, {100, 30, 2}});
  auto* set = new SW_PolylineSet("set", tree.polylines);
  tree.polylines->AddComponent(set);
  set->Set("Add", "../road");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  static int asked = 0;
  TQ_Object::_signalFunction = [] { return ++asked >= 3 ? 1 : 0; };
  Messages msgs;
  const auto interrupted = [&](const char* fifo, bool reading, auto&& command) {
    SCOPED_TRACE(fifo);
    ASSERT_EQ(mkfifo(fifo, 0600), 0);
    asked = 0;
    TQ_Object::_execStatus = "";
    const int before = tree.polylines->_components.count;
    command(fifo);
    EXPECT_GE(asked, 3);
    EXPECT_EQ(S(TQ_Object::_execStatus), "interrupted");
    EXPECT_EQ(msgs.count(std::string("interrupted while waiting for a ") +
                         (reading ? "writer" : "reader") + " on the FIFO '" + fifo + "'"),
              1);
    EXPECT_EQ(tree.polylines->_components.count, before);
    std::remove(fifo);
  };
  for (const char* f : {"in.xy", "in.xyz", "in.nxyz", "in.dxf", "in.ano"})
    interrupted(f, true, [&](const char* name) { tree.polylines->Set("Import", name); });
  interrupted("set_in.ano", true, [&](const char* name) { set->Set("Import", name); });
  for (const char* f : {"out.xy", "out.xyz", "out.nxyz", "out.dxf"})
    interrupted(f, false, [&](const char* name) { road->Set("Export", name); });
  interrupted("set_out.nxyz", false, [&](const char* name) { set->Set("Export", name); });
  interrupted("contours.nxyz", false,
              [&](const char* name) { tree.mesh->Set("ExportContourLines", name); });
  TQ_Object::_signalFunction = nullptr;

  // A writer that comes, and a reader that comes.
  ASSERT_EQ(mkfifo("late.xyz", 0600), 0);
  std::thread writer([] {
    std::FILE* f = std::fopen("late.xyz", "w");
    std::fputs("5 6 7\n8 9 10\n", f);
    std::fclose(f);
  });
  TQ_Object::_execStatus = "";
  tree.polylines->Set("Import", "late.xyz");
  writer.join();
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(tree.polylines->_components.count, 3);
  const auto* late = dynamic_cast<SW_Polyline*>(tree.polylines->_components[2]);
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(late->_polyline.points.count, 2);
  std::string read;
  std::thread reader([&read] {
    std::FILE* f = std::fopen("late.xyz", "r");
    char b[256];
    while (size_t n = std::fread(b, 1, sizeof b, f)) read.append(b, n);
    std::fclose(f);
  });
  road->Set("Export", "late.xyz");
  reader.join();
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(read, "0.000000 20.000000 1.000000\n100.000000 30.000000 2.000000\n");
}

// DXF drawings as CAD and GIS users write them: arcs (bulges) read as their
// chords are counted, a ring inside a ring on one layer (a hole) is named,
// fills (HATCH) come with the hint to export lines, and the ids made are
// listed in full.
TEST(SW_Polylines, DxfDrawingsSayWhatTheyDoNotRead) {
  const std::string head = "  0\nSECTION\n  2\nENTITIES\n";
  const std::string tail = "  0\nENDSEC\n  0\nEOF\n";
  const auto lw = [](const char* layer, const std::vector<std::array<double, 3>>& v) {
    std::string t = "  0\nLWPOLYLINE\n  8\n" + std::string(layer) + "\n 90\n" +
                    std::to_string(v.size()) + "\n 70\n1\n";
    for (const auto& p : v) {
      t += " 10\n" + std::to_string(p[0]) + "\n 20\n" + std::to_string(p[1]) + "\n";
      if (p[2] != 0) t += " 42\n" + std::to_string(p[2]) + "\n";
    }
    return t;
  };
  // The same outline as an old-style POLYLINE: bulges on its VERTEX records.
  const auto pl = [](const char* layer, const std::vector<std::array<double, 3>>& v) {
    std::string t = "  0\nPOLYLINE\n  8\n" + std::string(layer) + "\n 66\n1\n 70\n1\n";
    for (const auto& p : v) {
      t += "  0\nVERTEX\n  8\n" + std::string(layer) + "\n 10\n" + std::to_string(p[0]) +
           "\n 20\n" + std::to_string(p[1]) + "\n 30\n0\n";
      if (p[2] != 0) t += " 42\n" + std::to_string(p[2]) + "\n";
    }
    return t + "  0\nSEQEND\n";
  };
  struct Case {
    const char* file;
    std::string body;
    const char* message;  // a warning, or the status when nothing is read
    bool refused;
  };
  const Case cases[] = {
      {"bulged_square.dxf", lw("rel", {{0, 0, 1}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}),
       "INFO: bulged_square.dxf: 1 arc segments (bulges) drawn as chords of at most 5 degrees",
       false},
      {"bulged_closing_edge.dxf", lw("rel", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 1}}),
       "INFO: bulged_closing_edge.dxf: 1 arc segments (bulges) drawn as chords", false},
      {"bulged_polyline.dxf", pl("rel", {{0, 0, 1}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}),
       "INFO: bulged_polyline.dxf: 1 arc segments (bulges) drawn as chords of at most 5 degrees",
       false},
      {"ring_in_ring.dxf",
       lw("rel", {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}}) +
           lw("rel", {{40, 40, 0}, {60, 40, 0}, {60, 60, 0}, {40, 60, 0}}),
       "1 rings inside other rings of their layer (polyline 2 lies inside polyline 1 on layer "
       "'rel'): holes are not read as holes",
       false},
      {"hatch_only.dxf", "  0\nHATCH\n  8\nrel\n",
       "the file holds no polyline (HATCH is a fill: export the outlines as lines", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    line_test::Tree tree;
    WriteFile(c.file, head + c.body + tail);
    Messages msgs;
    TQ_Object::_execStatus = "";
    tree.polygons->Set("Import", c.file);
    if (c.refused) {
      EXPECT_NE(S(TQ_Object::_execStatus).find(c.message), std::string::npos)
          << S(TQ_Object::_execStatus);
      EXPECT_EQ(msgs.count("not read: 1 HATCH (HATCH is a fill"), 1);
    } else {
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
      EXPECT_EQ(msgs.count(c.message), 1) << c.message;
    }
    // A half circle on one 100 m edge of a 100 m square: pi 50^2 / 2 more,
    // less what 5-degree chords leave out (under 0.1 %).
    if (std::string(c.file).rfind("bulged", 0) == 0) {
      ASSERT_GE(tree.polygons->_components.count, 1);
      const auto* p = dynamic_cast<SW_Polygon*>(tree.polygons->_components[0]);
      ASSERT_NE(p, nullptr);
      EXPECT_NEAR(std::fabs(p->ProjectedAreaValue()), 10000 + 3.141592653589793 * 1250, 14) << c.file;
      // One outline read into an area of its own: the same arcs.
      auto* one = new SW_Polygon("one", tree.polygons);
      tree.polygons->AddComponent(one);
      TQ_Object::_execStatus = "";
      one->Set("Import", c.file);
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
      EXPECT_NEAR(std::fabs(one->ProjectedAreaValue()), 10000 + 3.141592653589793 * 1250, 14)
          << c.file;
    }
  }
  // Twelve lines: every id is in the line that tells what was made.
  std::string body;
  for (int i = 0; i < 12; i++) {
    const std::string layer = "rel" + std::to_string(i + 1);
    body += lw(layer.c_str(), {{0.0 + 200 * i, 0, 0}, {100.0 + 200 * i, 0, 0}, {50.0 + 200 * i, 80, 0}});
  }
  WriteFile("twelve.dxf", head + body + tail);
  line_test::Tree tree;
  Messages msgs;
  tree.polygons->Set("Import", "twelve.dxf");
  EXPECT_EQ(msgs.count("12 objects created in Project/Polygons: twelve_rel1, twelve_rel2, twelve_rel3, "
                       "twelve_rel4, twelve_rel5, twelve_rel6, twelve_rel7, twelve_rel8, "
                       "twelve_rel9, twelve_rel10, twelve_rel11, twelve_rel12"),
            1);
}

// A drawing cut short in a polyline is named as terrain as it is as lines.
TEST(SW_Mesh, ATruncatedDrawingAsTerrainNamesTheCutEntity) {
  std::string text = "  0\nSECTION\n  2\nENTITIES\n";
  for (const char* p : {"0\n 20\n0", "100\n 20\n0", "100\n 20\n100", "0\n 20\n100"})
    text += "  0\nPOINT\n  8\n0\n 10\n" + std::string(p) + "\n 30\n5\n";
  text += "  0\nLWPOLYLINE\n  8\nroad\n 90\n3\n 10\n10\n 20\n10\n 10\n50\n 20\n50\n";
  WriteFile("cut.dxf", text);
  auto m = mesh_test::Grid('c', 10, 0, 0, 30, 30);
  Messages msgs;
  TQ_Object::_execStatus = "";
  m->Import("cut.dxf", 0);
  const std::string status = S(TQ_Object::_execStatus);
  EXPECT_EQ(status.rfind("cannot read dxf file cut.dxf: line 46: ", 0), 0u) << status;
  EXPECT_NE(status.find("; the mesh is unchanged"), std::string::npos) << status;
  EXPECT_EQ(m->NumCells(), 9);
}

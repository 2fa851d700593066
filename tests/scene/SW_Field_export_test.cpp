// The field exports: rasters read back by GDAL, contour lines (their cache,
// formats and DXF layers, read by ezdxf), values along a polyline and the
// vector point list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "SW_Polyline.h"
#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "TQ_Colorbar.h"
#include "field_test_support.h"
#include "mesh_test_support.h"
#include "tq_failing_writes.h"

using field_test::S;
using mesh_test::Messages;

namespace {

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A per-vertex field of f(x, y) on m.
template <class F>
std::unique_ptr<SW_ScalarField> scalarOf(const SW_Mesh& m, F f, TQ_Object* parent = nullptr) {
  auto field = std::make_unique<SW_ScalarField>("f", parent);
  field->perVertex = 1;
  field->SetMesh(&m);
  for (int i = 0; i < m.NumVertices(); i++) field->values[i] = static_cast<float>(f(m._x[i].x, m._x[i].y));
  return field;
}

}  // namespace

// ---------------------------------------------------------------- raster

TEST(SW_ScalarFieldRaster, AutomaticExtentAndValuesReadBackByGdal) {
  Messages messages;
  auto m = field_test::Rectangle(13.2, 3.2, 500, 400);
  auto f = scalarOf(*m, [](double x, double y) { return x + 2 * y; });
  f->Set("ExportRasterAutoRange", "1");
  f->Set("ExportRasterSize", "10");
  f->Set("ExportRasterAutoRange", "1");
  EXPECT_EQ(f->Set("ExportFieldRasterAscii", "field.asc"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(f->Get("ExportRasterLL")), "20 0");
  EXPECT_EQ(S(f->Get("ExportRasterNumColumns")), "48");
  EXPECT_EQ(S(f->Get("ExportRasterNumRows")), "40");
  EXPECT_EQ(messages.count("writing field raster data to field.asc"), 1);
  EXPECT_EQ(messages.count("file field.asc written"), 1);

  const std::vector<std::string> text = lines(tq_test::ReadFile("field.asc"));
  ASSERT_EQ(text.size(), 6u + 40u);
  EXPECT_EQ(text[0], "ncols         48");
  EXPECT_EQ(text[1], "nrows         40");
  EXPECT_EQ(text[2], "xllcenter     20");
  EXPECT_EQ(text[3], "yllcenter     0");
  EXPECT_EQ(text[4], "cellsize      10");
  EXPECT_EQ(text[5], "NODATA_value  -9999");
  for (size_t r = 6; r < text.size(); r++) EXPECT_EQ(text[r].back(), ' ') << r;
  // The bottom row (y = 0) lies below the mesh; the top row at y = 390.
  EXPECT_EQ(text.back().substr(0, 6), "-9999 ");
  EXPECT_EQ(text[6].substr(0, 4), "800 ");  // x 20, y 390

  if (!have("gdalinfo")) GTEST_SKIP() << "gdal-bin is not installed (scripts/deps.sh installs it)";
  const std::string info = tq_test::RunCommand("gdalinfo -stats field.asc");
  EXPECT_NE(info.find("Size is 48, 40"), std::string::npos) << info;
  EXPECT_NE(info.find("Origin = (15.000000000000000,395.000000000000000)"), std::string::npos)
      << info;
  EXPECT_NE(info.find("NoData Value=-9999"), std::string::npos) << info;
  // Node by node: column c, row r from the top lies at (20 + 10c, 390 - 10r).
  std::string nodes;
  std::vector<double> want;
  for (int c : {0, 1, 17, 47})
    for (int r : {0, 5, 38, 39}) {
      nodes += std::to_string(c) + " " + std::to_string(r) + "\n";
      want.push_back(r == 39 ? -9999 : (20 + 10 * c) + 2 * (390 - 10 * r));
    }
  tq_test::WriteFile("nodes.txt", nodes);
  const std::vector<std::string> got =
      lines(tq_test::RunCommand("gdallocationinfo -valonly field.asc < nodes.txt"));
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_NEAR(std::strtod(got[i].c_str(), nullptr), want[i], 1e-6 * std::fabs(want[i])) << i;
}

TEST(SW_ScalarFieldRaster, MapCoordinatesStayExact) {
  Messages quiet;
  auto m = field_test::Rectangle(2600003.5, 1200001.25, 2600043.5, 1200021.25);
  auto f = scalarOf(*m, [](double, double) { return 1.5; });
  f->Set("ExportRasterSize", "2.5");
  f->Set("ExportFieldRasterAscii", "map.asc");
  const std::vector<std::string> text = lines(tq_test::ReadFile("map.asc"));
  ASSERT_GE(text.size(), 6u);
  EXPECT_EQ(text[0], "ncols         15");  // 2600005 .. 2600040
  EXPECT_EQ(text[2], "xllcenter     2600005");
  EXPECT_EQ(text[3], "yllcenter     1200000");
  EXPECT_EQ(S(f->Get("ExportRasterLL")), "2600005 1200000");
}

TEST(SW_ScalarFieldRaster, FixedRangeEdgesConversionAndFailures) {
  Messages messages;
  auto m = field_test::Rectangle(0, 0, 10, 10);
  auto f = scalarOf(*m, [](double x, double) { return x; });
  f->Set("ExportRasterAutoRange", "0");
  f->Set("ExportRasterSize", "5");
  f->Set("ExportRasterLL", "0 0");
  f->Set("ExportRasterNumColumns", "3");
  f->Set("ExportRasterNumRows", "2");

  // A conversion is exported; the stored values stay raw.
  field_test::ClassScript script(SW_ScalarField::_orx_sci_namespace, *f,
                                 "void getDataConversion(char name[]) { strcpy(name, \"ten\"); }\n"
                                 "double ten(double v, double p[]) { return 10 * v; }\n");
  f->Set("ExportRasterNumColumns", "3");
  f->Set("ExportFieldRasterAscii", "converted.asc");
  const std::vector<std::string> converted = lines(tq_test::ReadFile("converted.asc"));
  ASSERT_EQ(converted.size(), 8u);
  EXPECT_EQ(converted[6], "0 50 100 ");  // y = 5
  EXPECT_EQ(converted[7], "0 50 100 ");  // y = 0
  EXPECT_EQ(f->values[1], 10);
  EXPECT_EQ(f->backup.count, 0);

  // Failures: a file that cannot be opened, a cell size that is no size,
  // values that do not fit the mesh. Each says why and sets the status.
  EXPECT_EQ(f->Set("ExportFieldRasterAscii", "missing/x.asc"), 1);
  EXPECT_EQ(messages.count("cannot open file missing/x.asc!"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus).find("cannot open file"), std::string::npos);
  EXPECT_EQ(f->values[1], 10);
  f->Set("ExportRasterSize", "0");
  f->Set("ExportFieldRasterAscii", "zero.asc");
  EXPECT_NE(S(TQ_Object::_execStatus).find("ExportRasterSize"), std::string::npos);
  f->Set("ExportRasterSize", "1e-12");
  f->Set("ExportRasterAutoRange", "1");
  f->Set("ExportFieldRasterAscii", "huge.asc");
  EXPECT_NE(S(TQ_Object::_execStatus).find("too large"), std::string::npos);
  f->values.count = 2;
  f->Set("ExportRasterSize", "5");
  f->Set("ExportFieldRasterAscii", "unfit.asc");
  EXPECT_NE(S(TQ_Object::_execStatus).find("2 values for 4 mesh vertices"), std::string::npos);
  for (const char* name : {"zero.asc", "huge.asc", "unfit.asc"})
    EXPECT_EQ(std::fopen(name, "r"), nullptr) << name;
}

// On a Cartesian grid whose nodes lie half a cell off the multiples of the
// cell size (map coordinates of a corner-registered raster), the automatic
// extent is the grid's own lattice: its first node, every node, the east
// column and north row included; at twice the cell size every second node.
TEST(SW_ScalarFieldRaster, AutomaticExtentOfAGridIsItsLattice) {
  Messages messages;
  field_test::UseAttributeDirs();
  SW_Mesh m("grid", nullptr);
  m.Dx = 5;
  m.Xll = TQ_Vec2(2600002.5, 1200002.5);
  m.Xor = TQ_Vec2(2600002.5 + 5 * 7, 1200002.5 + 5 * 4);
  m.SetToCartesianGrid("");
  m.ComputeConnectivity();
  m.ComputeVertexNormals();
  ASSERT_EQ(m.NumVertices(), 8 * 5);
  auto f = scalarOf(m, [](double x, double y) { return (x - 2600000) + 100 * (y - 1200000); });
  const struct {
    const char* size;
    const char* ll;
    const char* columns;
    const char* rows;
  } cases[] = {{"5", "2600002.5 1200002.5", "8", "5"}, {"10", "2600002.5 1200002.5", "4", "3"}};
  for (const auto& c : cases) {
    f->Set("ExportRasterSize", c.size);
    f->Set("ExportRasterAutoRange", "1");
    EXPECT_EQ(f->Set("ExportFieldRasterAscii", "lattice.asc"), 1);
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.size;
    EXPECT_EQ(S(f->Get("ExportRasterLL")), c.ll) << c.size;
    EXPECT_EQ(S(f->Get("ExportRasterNumColumns")), c.columns) << c.size;
    EXPECT_EQ(S(f->Get("ExportRasterNumRows")), c.rows) << c.size;
  }
  // At the terrain's cell size each point is a node: its value as it stands.
  f->Set("ExportRasterSize", "5");
  f->Set("ExportFieldRasterAscii", "lattice.asc");
  const std::vector<std::string> text = lines(tq_test::ReadFile("lattice.asc"));
  ASSERT_EQ(text.size(), 6u + 5u);
  auto words = [](const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string x; in >> x;) w.push_back(x);
    return w;
  };
  const std::vector<std::string> north = words(text[6]), south = words(text[10]);
  ASSERT_EQ(north.size(), 8u);
  ASSERT_EQ(south.size(), 8u);
  EXPECT_EQ(north.front(), "2252.5");  // north-west node
  EXPECT_EQ(north.back(), "2287.5");   // north-east node
  EXPECT_EQ(south.back(), "287.5");    // south-east node
}

// A raster on the terrain's own lattice (its first node, its node counts)
// has a value at every node: the east column and the north row lie on the
// grid's edge, which is on the mesh. A corner that is no number is refused.
TEST(SW_ScalarFieldRaster, TheTerrainsOwnLatticeHasNoHoleAtItsEdges) {
  Messages messages;
  auto m = field_test::FlatGrid(10, 120, 80);
  m->Set("Xll", "1000 2000");
  m->Set("Xor", "1120 2080");
  m->SetToCartesianGrid("");
  m->ComputeConnectivity();
  auto f = scalarOf(*m, [](double x, double y) { return x - 1000 + 0.5 * (y - 2000); });
  f->Set("ExportRasterAutoRange", "0");
  f->Set("ExportRasterSize", "10");
  f->Set("ExportRasterLL", "1000 2000");
  f->Set("ExportRasterNumColumns", "13");
  f->Set("ExportRasterNumRows", "9");
  TQ_Object::_execStatus = "";
  f->Set("ExportFieldRasterAscii", "lattice.asc");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::vector<std::string> text = lines(tq_test::ReadFile("lattice.asc"));
  ASSERT_EQ(text.size(), 6u + 9u);
  EXPECT_EQ(text[6].find("-9999"), std::string::npos) << text[6];
  EXPECT_EQ(text[6].substr(text[6].size() - 4), "160 ");  // north-east node: 120 + 40
  for (size_t r = 6; r < text.size(); r++) EXPECT_EQ(text[r].find("-9999"), std::string::npos) << r;

  for (const char* corner : {"nan nan", "inf 2000", "1000 -inf"}) {
    f->Set("ExportRasterLL", corner);
    TQ_Object::_execStatus = "";
    f->Set("ExportFieldRasterAscii", "nowhere.asc");
    EXPECT_NE(S(TQ_Object::_execStatus).find("is no corner"), std::string::npos) << corner;
    EXPECT_EQ(std::fopen("nowhere.asc", "r"), nullptr) << corner;
  }
}

TEST(SW_ScalarFieldRaster, AFieldOnPointsWithoutCellsIsRefusedSayingWhy) {
  // The particles' fields: values on scattered points, no surface.
  field_test::UseAttributeDirs();
  Messages messages;
  SW_Mesh points("Position", nullptr);
  for (int i = 0; i < 4; i++) points._x.Append(TQ_Vec(10.0 * i, 5.0 * i, 0));
  SW_ScalarField f("TotalEnthalpy", nullptr);
  f.perVertex = 1;
  f.SetMesh(&points);
  for (int i = 0; i < f.values.count; i++) f.values[i] = 1;
  f.Set("ExportFieldRasterAscii", "particles.asc");
  EXPECT_NE(S(TQ_Object::_execStatus).find("has no cells"), std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_EQ(std::fopen("particles.asc", "r"), nullptr);
  EXPECT_EQ(messages.count("written"), 0);
}

TEST(SW_ScalarFieldRaster, PerCellFieldTakesTheValueOfTheCell) {
  Messages quiet;
  auto m = field_test::Rectangle(0, 0, 10, 10);
  SW_ScalarField f("f", nullptr);
  f.SetMesh(m.get());
  f.values[0] = 1;  // lower-left triangle
  f.values[1] = 2;
  f.Set("ExportRasterAutoRange", "0");
  f.Set("ExportRasterSize", "3.5");
  f.Set("ExportRasterLL", "0.5 2");
  f.Set("ExportRasterNumColumns", "4");
  f.Set("ExportRasterNumRows", "3");
  f.Set("ExportFieldRasterAscii", "cells.asc");
  const std::vector<std::string> text = lines(tq_test::ReadFile("cells.asc"));
  ASSERT_EQ(text.size(), 9u);
  EXPECT_EQ(text[6], "1 2 2 -9999 ");  // y = 9; x = 0.5, 4, 7.5, 11 (beyond the mesh)
  EXPECT_EQ(text[8], "1 1 1 -9999 ");  // y = 2
}

// ---------------------------------------------------------------- contour lines

TEST(SW_ScalarFieldContours, CacheFollowsTheValuesThemselves) {
  Messages quiet;
  auto m = field_test::FlatGrid(1, 6, 6);
  auto f = scalarOf(*m, [](double x, double y) { return x + y; });
  f->Set("DisplayContourLines", "1");
  f->_visibility = 1;
  f->Update();
  ASSERT_NE(f->contourLines, nullptr);
  EXPECT_GT(f->contourLines->NumLines(), 0);
  const SW_ContourLines* first = f->contourLines.get();
  f->Update();
  EXPECT_EQ(f->contourLines.get(), first);  // nothing changed: traced once
  // Swapping two values keeps every sum of the old checksum, yet the lines
  // move: they are traced again.
  std::swap(f->values[8], f->values[15]);
  f->UpdateContourLines();
  EXPECT_NE(f->contourLines.get(), first);
  const SW_ContourLines* second = f->contourLines.get();
  f->Colorbar()->Set("Autoscale", "0");
  f->Colorbar()->Set("Segments", "4");
  f->UpdateContourLines();
  EXPECT_NE(f->contourLines.get(), second);  // step count
  const SW_ContourLines* third = f->contourLines.get();
  f->Colorbar()->Set("Max", "11");
  f->UpdateContourLines();
  EXPECT_NE(f->contourLines.get(), third);  // range
  // Every line's header carries its level, the unit and the short name.
  f->SetLabel("f flow depth [m]");
  f->UpdateContourLines();
  EXPECT_EQ(S(f->contourLines->_lines[0]->_points.header).find("unit=m;res=;"),
            S(f->contourLines->_lines[0]->_points.header).size() - 12);
  // A new mesh drops the lines.
  f->SetMesh(m.get());
  EXPECT_EQ(f->contourLines, nullptr);
}

TEST(SW_ScalarFieldContours, FormatByExtensionAndDxfFraming) {
  Messages messages;
  auto m = field_test::FlatGrid(1, 4, 4);
  auto f = scalarOf(*m, [](double x, double) { return x; });
  f->SetLabel("f depth [m]");
  struct Case {
    const char* name;
    bool nxyz;
  } cases[] = {{"a.nxyz", true}, {"b.NXYZ", false}, {"c.dxf", false}, {"d", false},
               {"run.old/result", false}};
  ASSERT_EQ(std::system("mkdir -p run.old"), 0);
  for (const Case& c : cases) {
    f->Set("ExportContourLines", c.name);
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.name;
    const std::string text = tq_test::ReadFile(c.name);
    if (c.nxyz) {
      EXPECT_EQ(text.substr(0, 4), "iso=") << c.name;
      EXPECT_EQ(text.find("-1\n"), std::string::npos);  // no end marker
      EXPECT_NE(text.find("unit=m\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.substr(0, 24), "  0\nSECTION\n  2\nENTITIES") << c.name;
      const size_t eof = text.find("  0\nEOF\n");
      EXPECT_EQ(eof, text.size() - 8) << c.name;
      EXPECT_NE(text.find("DFA__m_2\n"), std::string::npos) << c.name;
    }
  }
  EXPECT_EQ(messages.count("writing contour lines to a.nxyz"), 1);
  EXPECT_EQ(messages.count("file a.nxyz written"), 1);
  // Units with "/" and blanks give clean layer names.
  for (auto [label, layer] : {std::pair{"f v [m/s]", "DFA__ms-1_"}, {"f m [kg/m2]", "DFA__kg_m2_"},
                              {"f x [a b]", "DFA__a_b_"}}) {
    f->SetLabel(label);
    f->Set("ExportContourLines", "u.dxf");
    EXPECT_NE(tq_test::ReadFile("u.dxf").find(layer), std::string::npos) << label;
  }
  f->Set("ExportContourLinesDxf", "missing/x.dxf");
  EXPECT_EQ(messages.count("cannot open file missing/x.dxf!"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  // A per-cell field has no contour lines: it says so.
  SW_ScalarField cells("c", nullptr);
  cells.SetMesh(m.get());
  cells.Set("ExportContourLines", "cells.dxf");
  EXPECT_NE(S(TQ_Object::_execStatus).find("one value per vertex"), std::string::npos);
}

TEST(SW_ScalarFieldContours, DxfReadByEzdxfHasEveryPointAtItsLevel) {
  Messages quiet;
  auto m = mesh_test::NewMesh();
  mesh_test::BuildJittered(*m, 12, 12, 1.0, 0.3, false, 5, [](double, double) { return 0.0; });
  auto f = scalarOf(*m, [](double x, double y) { return 0.5 * x + y; });
  f->SetLabel("f peak flow depth [m]");
  f->Set("ExportContourLines", "field.dxf");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-ezdxf is not installed (scripts/deps.sh installs it)";
  tq_test::WriteFile("check.py", R"(import ezdxf
doc = ezdxf.readfile("field.dxf")
lines = bad = 0
layers = set()
for e in doc.modelspace():
    layer = e.dxf.layer
    layers.add(layer)
    level = float(layer[len("DFA__m_"):])
    lines += 1
    for v in e.vertices:
        x, y, z = v.dxf.location
        if abs(0.5 * x + y - level) > 1e-5:
            bad += 1
print(lines > 0, bad, all(l.startswith("DFA__m_") for l in layers))
)");
  EXPECT_EQ(tq_test::RunCommand("/usr/bin/python3 check.py"), "True 0 True\n");
}

// ---------------------------------------------------------------- profiles

namespace {

// A project root holding a polyline "line" and a field "f" side by side.
struct Profile {
  std::unique_ptr<TQ_Object> root;
  SW_Polyline* line;
  explicit Profile(std::initializer_list<TQ_Vec> points) {
    field_test::UseAttributeDirs();
    root = std::make_unique<TQ_Object>("P", nullptr);
    line = new SW_Polyline("line", root.get());
    root->AddComponent(line);
    for (const TQ_Vec& p : points) line->_polyline.points.Append(p);
  }
  template <class F>
  F* add(F* field) {
    root->AddComponent(field);
    return field;
  }
};

}  // namespace

TEST(SW_FieldProfile, SamplesAlongAPolylineThatLeavesTheMesh) {
  Messages messages;
  auto m = field_test::FlatGrid(1, 3, 1);
  Profile p({TQ_Vec(0.5, 0.5, 7), TQ_Vec(2.5, 0.5, 8), TQ_Vec(4, 0.5, 9)});
  auto* f = p.add(new SW_ScalarField("f", p.root.get()));
  f->perVertex = 1;
  f->SetMesh(m.get());
  for (int i = 0; i < m->NumVertices(); i++) f->values[i] = static_cast<float>(1.8 * m->_x[i].x);
  f->SetLabel("f peak flow depth [m]");
  EXPECT_EQ(S(f->Get("ExportValuesAlongPolylineVis")), "r");  // none selected
  const std::string list = S(f->Get("PolylinesList"));
  ASSERT_EQ(list, "../line%TQ_SEP%");
  f->Set("SelectedPolyline", "../line");
  EXPECT_EQ(S(f->Get("ExportValuesAlongPolylineVis")), "w");
  f->Set("ExportValuesAlongPolyline", "profile.txt");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(messages.count("INFO:writing values along polyline to file profile.txt"), 1);
  const std::vector<std::string> text = lines(tq_test::ReadFile("profile.txt"));
  const std::vector<std::string> want = {
      "#x\ty\tz\tpeak flow depth",
      "#m\tm\tm\tm",
      "0.5 0.5 7 0.899999976158142",  // first vertex, its own z
      "1 0.5 0 1.79999995231628",     // crossings on the mesh, z on the edge
      "2 0.5 0 3.59999990463257",
      "3 0.5 0 5.40000009536743",     // the border, where the line leaves
      "4 0.5 9 0",                    // last vertex, outside: 0
  };
  EXPECT_EQ(text, want);

  // Polygons count as polylines; a per-cell field cannot give a profile.
  SW_ScalarField cells("c", nullptr);
  cells.SetMesh(m.get());
  cells.Set("SelectedPolyline", "line");
  EXPECT_EQ(S(cells.Get("ExportValuesAlongPolylineVis")), "r");
  // A path that names nothing from the field is refused when set, saying
  // where it was looked up; the line selected before stays.
  TQ_Object::_execStatus = "";
  f->Set("SelectedPolyline", "../nothing");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            S(f->IdAbs()) + ": SelectedPolyline '../nothing' names nothing (looked up from " +
                S(f->IdAbs()) + " and from the root " + S(f->Root()->IdAbs()) + ")");
  EXPECT_EQ(S(f->Get("SelectedPolyline")), "../line");
  TQ_Object::_execStatus = "";
  f->Set("SelectedPolyline", "..");
  EXPECT_NE(S(TQ_Object::_execStatus).find("names no polyline or polygon"), std::string::npos);
  // A line that lost its vertices is named with its count.
  f->Set("SelectedPolyline", "");
  f->Set("ExportValuesAlongPolyline", "none.txt");
  EXPECT_NE(S(TQ_Object::_execStatus).find("SelectedPolyline names no polyline"),
            std::string::npos);
  EXPECT_EQ(std::fopen("none.txt", "r"), nullptr);
}

// Each sample may run the field's conversion: a conversion script that
// deletes the line being sampled is refused, and the export stops on the
// failed conversion without a file, for either kind of field.
TEST(SW_FieldProfile, AConversionCannotDeleteTheLineItSamples) {
  for (const bool vector : {false, true}) {
    Messages messages;
    auto m = field_test::FlatGrid(1, 3, 1);
    Profile p({TQ_Vec(0.5, 0.5, 0), TQ_Vec(2.5, 0.5, 0)});
    TQ_VisObj3d* f;
    if (vector) {
      auto* v = p.add(new SW_VectorField("f", p.root.get()));
      v->perVertex = 1;
      v->SetMesh(m.get());
      f = v;
    } else {
      auto* sf = p.add(new SW_ScalarField("f", p.root.get()));
      sf->perVertex = 1;
      sf->SetMesh(m.get());
      f = sf;
    }
    f->Set("SelectedPolyline", "../line");
    const std::string reach =
        "int calls = 0;\n"
        "void getDataConversion(char n[]) { strcpy(n, \"conv\"); }\n";
    const std::string del = "calls++; if (calls == 1) set(\"..\", \"DeleteComponent\", \"line\");";
    field_test::ClassScript script(
        vector ? SW_VectorField::_orx_sci_namespace : SW_ScalarField::_orx_sci_namespace, *f,
        reach + (vector ? "void conv(double v[]) { " + del + " }\n"
                        : "double conv(double v, double q[]) { " + del + " return v; }\n"));
    TQ_Object::_execStatus = "";
    tq_test::CaptureStdout([&] { f->Set("ExportValuesAlongPolyline", "profile.txt"); });
    EXPECT_EQ(messages.count("cannot delete P/line: a running command uses P/line"), 1) << vector;
    EXPECT_EQ(p.root->Component("line"), p.line) << vector;
    EXPECT_NE(S(TQ_Object::_execStatus).find("the value conversion failed"), std::string::npos)
        << S(TQ_Object::_execStatus);
    EXPECT_EQ(std::fopen("profile.txt", "r"), nullptr);
    EXPECT_EQ(TQ_Object::IsHeld(p.line), 0);
  }
  TQ_Object::_execStatus = "";
}

TEST(SW_FieldProfile, EveryPartOfTheLineOverTheMeshIsSampled) {
  // A 3 x 1 m grid of 1 m cells; the value is 10 x.
  struct Case {
    const char* name;
    std::vector<TQ_Vec> line;
    std::vector<std::string> samples;  // "x y value" of each line
  };
  const Case cases[] = {
      {"starting 1 m off the mesh",
       {{-1, 0.5, 0}, {2.5, 0.5, 0}},
       {"-1 0.5 0", "0 0.5 0", "1 0.5 10", "2 0.5 20", "2.5 0.5 25"}},
      {"drawn the other way",
       {{2.5, 0.5, 0}, {-1, 0.5, 0}},
       {"2.5 0.5 25", "2 0.5 20", "1 0.5 10", "0 0.5 0", "-1 0.5 0"}},
      {"off the mesh at both ends",
       {{-1, 0.5, 0}, {4, 0.5, 0}},
       {"-1 0.5 0", "0 0.5 0", "1 0.5 10", "2 0.5 20", "3 0.5 30", "4 0.5 0"}},
      {"going out and coming back",
       {{0.5, 0.5, 0}, {0.5, 2, 0}, {2.5, 2, 0}, {2.5, 0.5, 0}},
       {"0.5 0.5 5", "0.5 1 5", "2.5 1 25", "2.5 0.5 25"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Messages quiet;
    auto m = field_test::FlatGrid(1, 3, 1);
    Profile p({});
    for (const TQ_Vec& q : c.line) p.line->_polyline.points.Append(q);
    auto* f = p.add(new SW_ScalarField("f", p.root.get()));
    f->perVertex = 1;
    f->SetMesh(m.get());
    for (int i = 0; i < m->NumVertices(); i++) f->values[i] = static_cast<float>(10 * m->_x[i].x);
    f->Set("SelectedPolyline", "../line");
    f->Set("ExportValuesAlongPolyline", "profile.txt");
    std::vector<std::string> got;
    for (const std::string& l : lines(tq_test::ReadFile("profile.txt"))) {
      if (l.empty() || l[0] == '#') continue;
      std::istringstream in(l);
      double x, y, z, v;
      in >> x >> y >> z >> v;
      std::ostringstream out;
      out << x << " " << y << " " << v;
      got.push_back(out.str());
    }
    EXPECT_EQ(got, c.samples);
  }
}

TEST(SW_FieldProfile, VectorProfileHeadersAndFirstSegmentOutside) {
  Messages messages;
  auto m = field_test::FlatGrid(1, 3, 1);
  // The first segment starts outside: it is sampled from the border on.
  Profile p({TQ_Vec(-1, 0.5, 0), TQ_Vec(1.5, 0.5, 0), TQ_Vec(2.5, 0.5, 0)});
  auto* v = p.add(new SW_VectorField("v", p.root.get()));
  v->perVertex = 1;
  v->SetMesh(m.get());
  for (int i = 0; i < m->NumVertices(); i++) v->values[i] = TQ_Vec(m->_x[i].x, 2 * m->_x[i].x, 1);
  v->SetLabel("v velocity [m/s]");
  v->Set("SelectedPolyline", "../line");
  v->Set("ExportValuesAlongPolyline", "vec.txt");
  const std::vector<std::string> text = lines(tq_test::ReadFile("vec.txt"));
  const std::vector<std::string> want = {
      "#x\ty\tz\tvelocity_x\tvelocity_y\tvelocity_z",
      "#m\tm\tm\tm/s\tm/s\tm/s",
      "-1 0.5 0 0 0 0",
      "0 0.5 0 0 0 1",
      "1 0.5 0 1 2 1",
      "2 0.5 0 2 4 1",
      "2.5 0.5 0 2.5 5 1",
  };
  EXPECT_EQ(text, want);
  EXPECT_EQ(messages.count("values along polyline written to file 'vec.txt'"), 1);
  v->Set("ExportValuesAlongPolyline", "missing/vec.txt");
  EXPECT_EQ(messages.count("WARNING:cannot open output file missing/vec.txt"), 1);
}

TEST(SW_FieldProfile, CrossingsInterpolateAlongTheEdgeBetweenUnequalValues) {
  // The line runs at y = 0.25 across edges from (x, 0) to (x, 1), whose two
  // ends hold different values: f = x + 4y is 2 and 3 at the crossings,
  // whichever end of the edge comes first.
  Messages messages;
  auto m = field_test::FlatGrid(1, 3, 1);
  Profile p({TQ_Vec(0.5, 0.25, 0), TQ_Vec(2.5, 0.25, 0)});
  auto* f = p.add(new SW_ScalarField("f", p.root.get()));
  auto* v = p.add(new SW_VectorField("v", p.root.get()));
  f->perVertex = v->perVertex = 1;
  f->SetMesh(m.get());
  v->SetMesh(m.get());
  for (int i = 0; i < m->NumVertices(); i++) {
    const TQ_Vec& x = m->_x[i];
    f->values[i] = static_cast<float>(x.x + 4 * x.y);
    v->values[i] = TQ_Vec(x.x + 4 * x.y, 8 * x.y, -x.x);
  }
  f->Set("SelectedPolyline", "../line");
  f->Set("ExportValuesAlongPolyline", "scalar.txt");
  v->Set("SelectedPolyline", "../line");
  v->Set("ExportValuesAlongPolyline", "vector.txt");
  std::vector<std::string> scalar = lines(tq_test::ReadFile("scalar.txt"));
  std::vector<std::string> vector = lines(tq_test::ReadFile("vector.txt"));
  ASSERT_EQ(scalar.size(), 6u);
  ASSERT_EQ(vector.size(), 6u);
  const std::vector<std::string> wantScalar = {"0.5 0.25 0 1.5", "1 0.25 0 2", "2 0.25 0 3",
                                               "2.5 0.25 0 3.5"};
  const std::vector<std::string> wantVector = {"0.5 0.25 0 1.5 2 -0.5", "1 0.25 0 2 2 -1",
                                               "2 0.25 0 3 2 -2", "2.5 0.25 0 3.5 2 -2.5"};
  EXPECT_EQ(std::vector<std::string>(scalar.begin() + 2, scalar.end()), wantScalar);
  EXPECT_EQ(std::vector<std::string>(vector.begin() + 2, vector.end()), wantVector);
}

TEST(SW_ScalarField, ShortExportFilenameIsFileSafe) {
  field_test::UseAttributeDirs();
  SW_ScalarField f("f", nullptr);
  f.SetLabel("sim1 peak flow depth [m] at 100s");
  EXPECT_EQ(S(f.Get("ShortExportFilename")), "sim1_peak_flow_depth_m_100s");
}

// ---------------------------------------------------------------- vector values

TEST(SW_VectorFieldExport, ShortVectorsAreLeftOut) {
  Messages messages;
  auto m = field_test::TwoTriangles();
  SW_VectorField v("v", nullptr);
  v.perVertex = 1;
  v.SetMesh(m.get());
  v.values[0] = TQ_Vec(0.0005, 0, 0);
  v.values[1] = TQ_Vec(0.001, 0, 0);  // just below the single-precision 0.001
  v.values[2] = TQ_Vec(0.00101, 0, 0);
  v.values[3] = TQ_Vec(0.0007, 0.0007, 0);
  v.Set("ExportValues", "v.txt");
  EXPECT_EQ(tq_test::ReadFile("v.txt"), "0 1 0 0.00101 0 0\n");
  EXPECT_EQ(messages.count("writing values to file 'v.txt'"), 1);
  EXPECT_EQ(messages.count("values written to file 'v.txt'"), 1);
  v.values[0] = TQ_Vec(612.3456, 2.5e-05, std::nan(""));
  v.Set("ExportValues", "nan.txt");
  EXPECT_EQ(tq_test::ReadFile("nan.txt"), "0 1 0 0.00101 0 0\n");  // no NaN line
  v.values[0] = TQ_Vec(612.3456, 2.5e-05, 0);
  v.Set("ExportValues", "digits.txt");
  EXPECT_EQ(lines(tq_test::ReadFile("digits.txt"))[0], "0 0 0 612.346 2.5e-05 0");
  v.Set("ExportValues", "missing/v.txt");
  EXPECT_EQ(messages.count("WARNING:cannot open output file missing/v.txt"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
}

// At national-grid coordinates six digits lost the metres: positions
// read back as the mesh holds them.
TEST(SW_VectorFieldExport, MapCoordinatesReadBackToTheMillimetre) {
  Messages quiet;
  auto m = field_test::TwoTriangles();
  SW_VectorField v("v", nullptr);
  v.perVertex = 1;
  v.SetMesh(m.get());
  for (int i = 0; i < m->NumVertices(); i++) {
    m->_x[i] = m->_x[i] + TQ_Vec(600097.5 + 0.001 * i, 5000247.5 - 0.001 * i, 1234.567);
    v.values[i] = TQ_Vec(1, 2, 3);
  }
  v.Set("ExportValues", "map.txt");
  const std::vector<std::string> got = lines(tq_test::ReadFile("map.txt"));
  ASSERT_EQ(static_cast<int>(got.size()), m->NumVertices());
  for (int i = 0; i < m->NumVertices(); i++) {
    double x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(got[i].c_str(), "%lf %lf %lf", &x, &y, &z), 3) << got[i];
    EXPECT_EQ(x, m->_x[i].x) << got[i];
    EXPECT_EQ(y, m->_x[i].y) << got[i];
    EXPECT_EQ(z, m->_x[i].z) << got[i];
  }
}

TEST(SW_VectorFieldExport, PerCellVectorsStandAtTheCellCentre) {
  Messages quiet;
  auto m = field_test::FlatGrid(10, 10, 10);
  for (int i = 0; i < m->NumVertices(); i++) m->_x[i].z = i;
  SW_VectorField v("v", nullptr);
  v.SetMesh(m.get());
  ASSERT_EQ(v.values.count, 1);
  v.values[0] = TQ_Vec(1, 2, 3);
  v.Set("ExportValues", "cell.txt");
  EXPECT_EQ(tq_test::ReadFile("cell.txt"), "5 5 1.5 1 2 3\n");
}

TEST(SW_ScalarFieldRaster, PointsBeyondABayOfTheOutlineAreFound) {
  Messages quiet;
  // A U of 3 x 2 cells without its top middle cell, located as an
  // irregular mesh: a row's walk from the left arm leaves the mesh at the
  // bay, and the right arm must still get its values.
  auto m = field_test::FlatGrid(1, 3, 2);
  TQ_List<IA4> cells;
  for (int i = 0; i < m->NumCells(); i++) {
    const TQ_Vec c = m->CellCenter(i);
    if (!(c.x == 1.5 && c.y == 1.5)) cells.Append(m->_lcv[i]);
  }
  m->_lcv = cells;
  m->_cartesian = 0;
  m->ComputeConnectivity();
  auto f = scalarOf(*m, [](double x, double) { return x; });
  f->Set("ExportRasterAutoRange", "0");
  f->Set("ExportRasterSize", "1");
  f->Set("ExportRasterLL", "0.5 0.5");
  f->Set("ExportRasterNumColumns", "3");
  f->Set("ExportRasterNumRows", "2");
  f->Set("ExportFieldRasterAscii", "bay.asc");
  const std::vector<std::string> text = lines(tq_test::ReadFile("bay.asc"));
  ASSERT_EQ(text.size(), 8u);
  EXPECT_EQ(text[6], "0.5 -9999 2.5 ");
  EXPECT_EQ(text[7], "0.5 1.5 2.5 ");
}

// ---------------------------------------------------------------- failed writes

// An export whose write fails says so, sets the status, and leaves whatever
// the name held: an older file keeps its text, a device node stays a device
// node, and no temporary file is left beside them.
TEST(SW_FieldExport, AFailedWriteLeavesWhatTheNameHeld) {
  Messages messages;
  auto m = field_test::FlatGrid(1, 6, 6);
  auto f = scalarOf(*m, [](double x, double y) { return x + y; });
  f->Set("ExportRasterSize", "1");
  SW_VectorField v("v", nullptr);
  v.perVertex = 1;
  v.SetMesh(m.get());
  for (int i = 0; i < v.values.count; i++) v.values[i] = TQ_Vec(1, 2, 3);
  struct Case {
    const char* what;
    std::function<void(const char*)> run;
  };
  const Case cases[] = {
      {"raster", [&](const char* name) { f->Set("ExportFieldRasterAscii", name); }},
      {"contours", [&](const char* name) { f->Set("ExportContourLines", name); }},
      {"vectors", [&](const char* name) { v.Set("ExportValues", name); }},
  };
  for (const Case& c : cases) {
    tq_test::WriteFile("old.asc", "old text\n");
    TQ_Object::_execStatus = "";
    {
      tq_test::FileSizeLimit limit(16);
      c.run("old.asc");
    }
    EXPECT_NE(S(TQ_Object::_execStatus).find("cannot write file 'old.asc'"), std::string::npos)
        << c.what;
    EXPECT_EQ(tq_test::ReadFile("old.asc"), "old text\n") << c.what;
    // Without a limit the same export replaces the file.
    TQ_Object::_execStatus = "";
    c.run("old.asc");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.what;
    EXPECT_NE(tq_test::ReadFile("old.asc"), "old text\n") << c.what;
  }
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");

  if (!tq_test::MakeFullDevice("full")) GTEST_SKIP() << "cannot make a device node here";
  for (const Case& c : cases) {
    TQ_Object::_execStatus = "";
    c.run("full");
    EXPECT_NE(S(TQ_Object::_execStatus).find("cannot write file 'full'"), std::string::npos)
        << c.what;
    EXPECT_TRUE(tq_test::IsCharDevice("full")) << c.what;
  }
  EXPECT_EQ(tq_test::RunCommand("ls -A | grep tmp"), "");
}

// Settings that cannot give the export they ask for are refused with a
// message and a status, and no file is written: a negative raster size, a
// colour bar whose step count gives no contour level.
TEST(SW_FieldExport, SettingsThatGiveNoExportAreRefused) {
  Messages messages;
  auto m = field_test::FlatGrid(1, 6, 6);
  auto f = scalarOf(*m, [](double x, double y) { return x + y; });
  f->Set("ExportRasterAutoRange", "0");
  f->Set("ExportRasterSize", "1");
  struct Case {
    const char* id;
    const char* value;
    const char* command;
    const char* why;
  };
  const Case cases[] = {
      {"ExportRasterNumColumns", "-5", "ExportFieldRasterAscii", "must be 1 or more"},
      {"ExportRasterNumRows", "-1", "ExportFieldRasterAscii", "must be 1 or more"},
      // A grid of no point is a header no reader takes for a grid.
      {"ExportRasterNumColumns", "0", "ExportFieldRasterAscii", "0 x 3 points holds no value"},
      {"ExportRasterNumRows", "0", "ExportFieldRasterAscii", "3 x 0 points holds no value"},
      {"ExportRasterSize", "1e9", "ExportFieldRasterAscii",
       "ExportRasterSize 1000000000 is larger than the mesh"},
      {"Segments", "100000000", "ExportContourLines", "100000000 steps give no contour levels"},
      {"Segments", "-1", "ExportContourLines", "-1 steps give no contour levels"},
      // A range that is no range gives a drawing without a line.
      {"Min", "nan", "ExportContourLines", "gives contour levels that are not finite numbers"},
      {"Max", "inf", "ExportContourLinesDxf", "gives contour levels that are not finite numbers"},
  };
  for (const Case& c : cases) {
    f->Set("ExportRasterAutoRange", std::string(c.id) == "ExportRasterSize" ? "1" : "0");
    f->Set("ExportRasterSize", "1");
    f->Set("ExportRasterNumColumns", "3");
    f->Set("ExportRasterNumRows", "3");
    f->Colorbar()->Set("Segments", "10");
    f->Colorbar()->Set("Autoscale", "0");
    f->Colorbar()->Set("Min", "0");
    f->Colorbar()->Set("Max", "10");
    const std::string id = c.id;
    TQ_Object* target = id == "Segments" || id == "Min" || id == "Max"
                            ? static_cast<TQ_Object*>(f->Colorbar())
                            : static_cast<TQ_Object*>(f.get());
    target->Set(c.id, c.value);
    const int before = messages.count("ERROR:");
    TQ_Object::_execStatus = "";
    f->Set(c.command, "out.txt");
    EXPECT_NE(S(TQ_Object::_execStatus).find(c.why), std::string::npos)
        << c.id << " " << c.value << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(messages.count("ERROR:"), before + 1) << c.id << " " << c.value;
    EXPECT_EQ(std::fopen("out.txt", "r"), nullptr) << c.id << " " << c.value;
  }
  // At the edges of what is allowed the exports are written.
  f->Colorbar()->Set("Segments", "0");
  TQ_Object::_execStatus = "";
  f->Set("ExportContourLines", "edge.dxf");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  f->Set("ExportRasterNumColumns", "1");
  f->Set("ExportRasterNumRows", "1");
  f->Set("ExportFieldRasterAscii", "edge.asc");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(lines(tq_test::ReadFile("edge.asc")).size(), 7u);
  // A range from Min to the same Max draws each line once, not once a step.
  f->Colorbar()->Set("Segments", "10");
  f->Colorbar()->Set("Min", "5");
  f->Colorbar()->Set("Max", "5");
  f->Set("ExportContourLines", "one.nxyz");
  f->Colorbar()->Set("Segments", "0");
  f->Set("ExportContourLines", "single.nxyz");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_NE(tq_test::ReadFile("single.nxyz"), "");
  EXPECT_EQ(tq_test::ReadFile("one.nxyz"), tq_test::ReadFile("single.nxyz"));
}

// A conversion whose script fails on part of the field leaves values that
// are not the field's: every export through it fails and writes nothing,
// and a file of that name keeps what it held.
TEST(SW_FieldExport, AConversionThatFailsWritesNoFile) {
  Messages messages;
  auto m = field_test::FlatGrid(1, 6, 6);
  Profile p({TQ_Vec(0.5, 0.5, 0), TQ_Vec(5.5, 5.5, 0)});
  auto* f = p.add(new SW_ScalarField("f", p.root.get()));
  f->perVertex = 1;
  f->SetMesh(m.get());
  for (int i = 0; i < m->NumVertices(); i++) f->values[i] = static_cast<float>(m->_x[i].x);
  f->Set("SelectedPolyline", "../line");
  f->Set("ExportRasterSize", "1");
  auto* v = p.add(new SW_VectorField("v", p.root.get()));
  v->perVertex = 1;
  v->SetMesh(m.get());
  for (int i = 0; i < m->NumVertices(); i++) v->values[i] = TQ_Vec(m->_x[i].x, 1, 0);
  v->Set("SelectedPolyline", "../line");
  // Index 3 and up lie beyond the array: the east half of the field fails.
  field_test::ClassScript scalar(SW_ScalarField::_orx_sci_namespace, *f,
                                 "void getDataConversion(char name[]) { strcpy(name, \"pe\"); }\n"
                                 "double pe(double v, double p[]) {\n"
                                 "  double a[3]; a[0] = 1; a[1] = 2; a[2] = 3;\n"
                                 "  return a[(int)v]; }\n");
  field_test::ClassScript vector(SW_VectorField::_orx_sci_namespace, *v,
                                 "void getDataConversion(char name[]) { strcpy(name, \"pv\"); }\n"
                                 "void pv(double u[]) {\n"
                                 "  double a[3]; a[0] = 1; a[1] = 2; a[2] = 3;\n"
                                 "  u[1] = a[(int)u[0]]; }\n");
  struct Case {
    const char* what;
    std::function<void(const char*)> run;
  };
  const Case cases[] = {
      {"raster", [&](const char* name) { f->Set("ExportFieldRasterAscii", name); }},
      {"contours nxyz", [&](const char* name) { f->Set("ExportContourLines", name); }},
      {"contours dxf", [&](const char* name) { f->Set("ExportContourLinesDxf", name); }},
      {"profile", [&](const char* name) { f->Set("ExportValuesAlongPolyline", name); }},
      {"vector profile", [&](const char* name) { v->Set("ExportValuesAlongPolyline", name); }},
      {"vector values", [&](const char* name) { v->Set("ExportValues", name); }},
  };
  for (const Case& c : cases) {
    tq_test::WriteFile("out.nxyz", "old text\n");
    TQ_Object::_execStatus = "";
    c.run("out.nxyz");
    EXPECT_NE(S(TQ_Object::_execStatus).find("the value conversion failed; out.nxyz is not written"),
              std::string::npos)
        << c.what << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(tq_test::ReadFile("out.nxyz"), "old text\n") << c.what;
    EXPECT_EQ(messages.count("file out.nxyz written") + messages.count("written to file"), 0)
        << c.what;
  }
  for (int i = 0; i < m->NumVertices(); i++) {  // the raw values stay
    ASSERT_EQ(f->values[i], static_cast<float>(m->_x[i].x)) << i;
    ASSERT_EQ(v->values[i].y, 1) << i;
  }
  // A query where the conversion fails gives no value either.
  f->Set("ValueAtPoint", "4.5 1");
  EXPECT_NE(S(TQ_Object::_execStatus).find("the value conversion failed"), std::string::npos);
  f->Set("ValueAtPoint", "0.5 1");  // the conversion of the whole field fails
  EXPECT_NE(S(TQ_Object::_execStatus), "");
}

// Values a conversion turns into no number (0/0) are no data: the raster
// writes -9999 there, and the contour lines end at them as at the mesh's
// border instead of breaking into pieces.
TEST(SW_ScalarFieldContours, ValuesThatAreNoNumberAreNoData) {
  Messages messages;
  auto m = field_test::FlatGrid(1, 12, 12);
  auto f = scalarOf(*m, [](double x, double y) { return x + y; });
  f->Colorbar()->Set("Segments", "11");
  auto countLines = [&](const char* name) {
    f->Set("ExportContourLines", name);
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << name;
    const std::string text = tq_test::ReadFile(name);
    int n = 0;
    for (size_t at = text.find("iso="); at != std::string::npos; at = text.find("iso=", at + 1))
      n++;
    return n;
  };
  const int whole = countLines("whole.nxyz");
  ASSERT_GT(whole, 5);
  // A hole of no data in the middle, away from the border.
  for (int i = 0; i < m->NumVertices(); i++) {
    const TQ_Vec& x = m->_x[i];
    if (x.x >= 5 && x.x <= 7 && x.y >= 5 && x.y <= 7) f->values[i] = std::nanf("");
  }
  // Each level line crossing the hole becomes two open lines, no more.
  const int holed = countLines("holed.nxyz");
  EXPECT_GE(holed, whole);
  EXPECT_LE(holed, whole + 5);
  // The range follows the values that are numbers.
  EXPECT_EQ(S(f->Colorbar()->Get("Min")), "0");
  EXPECT_EQ(S(f->Colorbar()->Get("Max")), "24");
  const std::string text = tq_test::ReadFile("holed.nxyz");
  EXPECT_EQ(text.find("nan"), std::string::npos);
}

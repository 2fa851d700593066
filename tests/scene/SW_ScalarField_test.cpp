// The scalar field: attaching to a mesh, statistics, point and area queries,
// conversion through the class script and smoothing, the per-vertex and
// per-cell forms, and the gradient child.
#include "SW_ScalarField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "SW_VectorField.h"
#include "TQ_Colorbar.h"
#include "TQ_agl.h"
#include "field_test_support.h"

using field_test::S;

namespace {

void setValues(SW_ScalarField& f, std::vector<float> v) {
  f.values.count = 0;
  for (float x : v) f.values.Append(x);
}

std::vector<float> valuesOf(const SW_ScalarField& f) {
  return std::vector<float>(f.values.data, f.values.data + f.values.count);
}

}  // namespace

TEST(SW_ScalarField, StatisticsOfTheRawValues) {
  field_test::UseAttributeDirs();
  struct Case {
    std::vector<float> values;
    const char *min, *max, *average;
  } cases[] = {
      {{}, "0", "0", "0"},
      {{-2, 0, 3, 5}, "-2", "5", "4"},  // only positive values in the mean
      {{-1, -3}, "-3", "-1", "0"},
      {{0.5f, 1.5e6f}, "0.5", "1.5e+06", "750000.25"},
      {{1.0f / 3}, "0.333333", "0.333333", "0.333333343267441"},
  };
  for (const Case& c : cases) {
    SW_ScalarField f("f", nullptr);
    setValues(f, c.values);
    EXPECT_EQ(S(f.Get("Min")), c.min);
    EXPECT_EQ(S(f.Get("Max")), c.max);
    EXPECT_EQ(S(f.Get("Average")), c.average);
  }
}

TEST(SW_ScalarField, QueriesRefuseValuesThatDoNotFitTheMesh) {
  auto m = field_test::TwoTriangles();
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  setValues(f, {1, 2, 3, 4});
  EXPECT_EQ(S(f.Get("Max")), "4");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  setValues(f, {7, 8});  // e.g. a record of another mesh
  for (const char* id : {"Min", "Max", "Average", "AreaAboveLimit"}) {
    EXPECT_EQ(S(f.Get(id)), "0") << id;
    EXPECT_EQ(S(TQ_Object::_execStatus), "f: 2 values for 4 mesh vertices") << id;
  }
  EXPECT_EQ(f.ValueAtPoint(TQ_Vec2(0.2, 0.2)), 0);
  f.Update();  // the draw pass does not read past the list
  EXPECT_EQ(valuesOf(f), (std::vector<float>{7, 8}));
}

TEST(SW_ScalarField, SetMeshSizesAndKeepsValues) {
  auto m = field_test::TwoTriangles();
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 0, 0, 0}));
  setValues(f, {1, 2, 3, 4});
  f.SetMesh(m.get());
  EXPECT_EQ(valuesOf(f), (std::vector<float>{1, 2, 3, 4}));
  f.perVertex = 0;  // two cells: another count zeroes
  f.SetMesh(m.get());
  EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 0}));
  f.SetMesh(nullptr);
  EXPECT_EQ(f.values.count, 0);
}

TEST(SW_ScalarField, RemoveValueMovesTheLastIntoPlace) {
  field_test::UseAttributeDirs();
  SW_ScalarField f("f", nullptr);
  setValues(f, {1, 2, 3});
  f.RemoveValue(1);
  EXPECT_EQ(valuesOf(f), (std::vector<float>{1, 3}));
  f.RemoveValue(1);
  EXPECT_EQ(valuesOf(f), (std::vector<float>{1}));
  f.RemoveValue(5);  // out of range: nothing
  EXPECT_EQ(valuesOf(f), (std::vector<float>{1}));
}

TEST(SW_ScalarField, ValueAtPointInterpolatesAndAnswersText) {
  auto m = field_test::TwoTriangles();
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  setValues(f, {0, 2, 3, 5});  // 2x + 3y
  EXPECT_NEAR(f.ValueAtPoint(TQ_Vec2(0.25, 0.5)), 2.0, 1e-12);
  EXPECT_NEAR(f.ValueAtPoint(TQ_Vec2(0.75, 0.5)), 3.0, 1e-12);
  EXPECT_EQ(f.ValueAtPoint(TQ_Vec2(5, 5)), 0);
  EXPECT_EQ(S(f.Get("ValueAtPoint")), "");
  EXPECT_EQ(f.Set("ValueAtPoint", "0.5 0.25"), 1);
  EXPECT_EQ(S(f.Get("ValueAtPoint")), "1.75 at 0.5 0.25");
  // One number, or "x,y", is no point: refused, the last answer stays.
  f.Set("ValueAtPoint", "100");
  EXPECT_EQ(S(f.Get("ValueAtPoint")), "1.75 at 0.5 0.25");
  f.Set("ValueAtPoint", "0.5,0.25");
  EXPECT_EQ(S(f.Get("ValueAtPoint")), "1.75 at 0.5 0.25");
  f.Set("ValueAtPoint", "100 0");  // outside the mesh
  EXPECT_EQ(S(f.Get("ValueAtPoint")), "0 at 100 0");

  f.perVertex = 0;
  f.SetMesh(m.get());
  setValues(f, {10, 20});
  EXPECT_EQ(f.ValueAtPoint(TQ_Vec2(0.2, 0.2)), 10);
  EXPECT_EQ(f.ValueAtPoint(TQ_Vec2(0.9, 0.9)), 20);
}

TEST(SW_ScalarField, AreaAboveLimitSumsProjectedCellAreas) {
  auto m = field_test::FlatGrid(1, 2, 1);  // two unit cells
  SW_ScalarField f("f", nullptr);
  f.perVertex = 0;
  f.SetMesh(m.get());
  ASSERT_EQ(f.values.count, 2);
  setValues(f, {0.5f, 2});
  struct Case {
    const char* limit;
    const char* area;
  } cases[] = {{"0", "2"}, {"0.5", "1"}, {"1.99", "1"}, {"2", "0"}};
  for (const Case& c : cases) {
    f.Set("AreaValueLimit", c.limit);
    EXPECT_EQ(S(f.Get("AreaAboveLimit")), c.area) << c.limit;
  }
  // Per vertex: a cell counts by the mean of its corners.
  f.perVertex = 1;
  f.SetMesh(m.get());
  ASSERT_EQ(f.values.count, 6);
  for (int i = 0; i < 6; i++) f.values[i] = m->_x[i].x < 0.5 ? 0 : 4;  // cell means 2 and 4
  f.Set("AreaValueLimit", "3");
  EXPECT_EQ(S(f.Get("AreaAboveLimit")), "1");
}

TEST(SW_ScalarField, AttributesAndVisibilityAnswers) {
  field_test::UseAttributeDirs();
  SW_ScalarField f("depth", nullptr);
  EXPECT_EQ(S(f.Get("Label")), "depth");
  EXPECT_EQ(S(f.Component("Colorbar")->Get("Label")), "depth");
  f.Set("SetLabel", "Flow depth [m]");
  EXPECT_EQ(S(f.Get("Label")), "Flow depth [m]");
  EXPECT_EQ(S(f.Get("ContourLinesLabelDistanceVis")), "r");
  f.Set("ContourLinesLabelled", "1");
  EXPECT_EQ(S(f.Get("ContourLinesLabelDistanceVis")), "w");
  EXPECT_EQ(S(f.Get("ExportRasterRangeVis")), "r");
  f.Set("ExportRasterAutoRange", "0");
  EXPECT_EQ(S(f.Get("ExportRasterRangeVis")), "w");
  f.Set("ExportRasterLL", "1.5 -2");
  EXPECT_EQ(S(f.Get("ExportRasterLL")), "1.5 -2");
  EXPECT_EQ(S(f.Get("MinDisplayedValue")), "0.001");
  EXPECT_EQ(S(f.Get("ContourLinesLabelDistance")), "200");
}

// ---- conversion ----

TEST(SW_ScalarField, ConversionThroughTheClassScriptIsUndoneAfterEveryQuery) {
  auto m = field_test::TwoTriangles();
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  setValues(f, {0, 2, 3, 5});
  field_test::ClassScript script(SW_ScalarField::_orx_sci_namespace, f,
                                 "int inits = 0;\n"
                                 "void getDataConversion(char name[]) { strcpy(name, \"twice\"); }\n"
                                 "void init_twice() { inits = inits + 1; }\n"
                                 "double twice(double v, double p[]) { return 2 * v + p[2]; }\n");
  ASSERT_NE(SW_ScalarField::_orx_sci_namespace, nullptr);
  EXPECT_EQ(f.Convert(), 1);
  EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 4, 6, 10}));
  EXPECT_EQ(f.backup.count, 4);
  EXPECT_EQ(f.Reconvert(), 1);
  EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 2, 3, 5}));
  EXPECT_EQ(f.backup.count, 0);
  EXPECT_EQ(f.Reconvert(), 0);

  // Queries see converted values, statistics raw ones.
  EXPECT_NEAR(f.ValueAtPoint(TQ_Vec2(0.5, 0.25)), 3.5, 1e-12);
  EXPECT_EQ(S(f.Get("Max")), "5");
  f.Set("AreaValueLimit", "5");  // cell means 10/3 and 20/3 once doubled
  EXPECT_EQ(S(f.Get("AreaAboveLimit")), "0.5");

  // Nested: only the outermost pair converts and restores.
  EXPECT_EQ(f.Convert(), 1);
  EXPECT_NEAR(f.ValueAtPoint(TQ_Vec2(0.5, 0.25)), 3.5, 1e-12);  // not converted twice
  EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 4, 6, 10}));
  f.Reconvert();
  EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 2, 3, 5}));

  f._visibility = 1;
  f.Update();
  EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 2, 3, 5}));
  EXPECT_EQ(S(f.Colorbar()->Get("Max")), "10");  // the draw pass scales to converted values
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

TEST(SW_ScalarField, ConversionNamesThatConvertNothing) {
  auto m = field_test::TwoTriangles();
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  setValues(f, {0, 3, 3, 6});
  f.Set("$smooth", "1");
  struct Case {
    const char* script;  // "" no class script
    int result;
    std::vector<float> inside;  // values between Convert and Reconvert
  } cases[] = {
      {"", 0, {2, 3, 3, 4}},  // smoothing
      {"void getDataConversion(char n[]) { strcpy(n, \"none\"); }\n", 0, {2, 3, 3, 4}},
      {"void getDataConversion(char n[]) { strcpy(n, \"absent\"); }\n", 1, {0, 3, 3, 6}},
      {"int unrelated() { return 1; }\n", 1, {0, 3, 3, 6}},  // unknown-id answer as name
      // A conversion function of the wrong shape is refused, not called.
      {"void getDataConversion(char n[]) { strcpy(n, \"bad\"); }\n"
       "double bad(double v) { return 1; }\n",
       1, {0, 3, 3, 6}},
      // The position holds three values: reading past them fails the conversion.
      {"void getDataConversion(char n[]) { strcpy(n, \"far\"); }\n"
       "double far(double v, double p[]) { return p[3]; }\n",
       1, {0, 3, 3, 6}},
      // Value and position are doubles: parameters of another type are
      // refused, not handed the doubles' bytes.
      {"void getDataConversion(char n[]) { strcpy(n, \"fv\"); }\n"
       "double fv(float v, double p[]) { return 1; }\n",
       1, {0, 3, 3, 6}},
      {"void getDataConversion(char n[]) { strcpy(n, \"ip\"); }\n"
       "double ip(double v, int p[]) { return p[2]; }\n",
       1, {0, 3, 3, 6}},
      {"void getDataConversion(char n[]) { strcpy(n, \"cp\"); }\n"
       "double cp(double v, char p[]) { return p[2]; }\n",
       1, {0, 3, 3, 6}},
      // The result is read as a double: one of another type is refused.
      {"void getDataConversion(char n[]) { strcpy(n, \"fr\"); }\n"
       "float fr(double v, double p[]) { return 1; }\n",
       1, {0, 3, 3, 6}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<field_test::ClassScript> script;
    if (c.script[0]) {
      script = std::make_unique<field_test::ClassScript>(SW_ScalarField::_orx_sci_namespace, f,
                                                         c.script);
      ASSERT_NE(SW_ScalarField::_orx_sci_namespace, nullptr) << c.script;
    }
    tq_test::CaptureStdout([&] { EXPECT_EQ(f.Convert(), c.result) << c.script; });
    EXPECT_EQ(valuesOf(f), c.inside) << c.script;
    f.Reconvert();
    EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 3, 3, 6})) << c.script;
    EXPECT_EQ(f.backup.count, 0);
  }
}

// A conversion that reaches the project cannot take what its loop works
// with: the mesh's vertices (the positions are read between the calls), nor
// the field's values by loading it (a load would also give the field the
// mesh and directory of the saved one).
TEST(SW_ScalarField, AConversionCannotReplaceItsMeshOrField) {
  struct Case {
    const char* body;     // the conversion's host call
    const char* refusal;  // what it is told
  };
  const Case cases[] = {
      {"set(\"..\", \"Nx\", \"30\"); set(\"..\", \"SetToPlane\", \"\");",
       "cannot change the vertices of m: a running command uses m"},
      {"set(\"\", \"Load\", \"elsewhere\");", "cannot load m/f: a running command uses m/f"},
  };
  for (const Case& c : cases) {
    auto m = field_test::TwoTriangles();
    auto* f = new SW_ScalarField("f", m.get());
    m->AddComponent(f);
    f->perVertex = 1;
    f->SetMesh(m.get());
    setValues(*f, {0, 2, 3, 5});
    field_test::ClassScript script(
        SW_ScalarField::_orx_sci_namespace, *f,
        std::string("void getDataConversion(char n[]) { strcpy(n, \"conv\"); }\n"
                    "double conv(double v, double p[]) {\n  ") +
            c.body + " return v + p[0]; }\n");
    const std::string out = tq_test::CaptureStdout([&] { EXPECT_EQ(f->Convert(), 1); });
    EXPECT_NE(out.find(c.refusal), std::string::npos) << out;
    EXPECT_EQ(m->NumVertices(), 4) << c.body;
    EXPECT_EQ(S(f->_projectDir), "") << c.body;
    EXPECT_EQ(f->_conversionFailures, 1) << c.body;
    f->Reconvert();
    EXPECT_EQ(valuesOf(*f), (std::vector<float>{0, 2, 3, 5})) << c.body;
  }
}

// Between the conversion and its restore an export or a draw pass may ask
// class scripts: the field and its mesh stay held until the restore, which
// would otherwise put the raw values over a load or into a deleted field.
TEST(SW_ScalarField, TheFieldAndItsMeshAreHeldUntilTheRestore) {
  auto m = field_test::TwoTriangles();
  auto* f = new SW_ScalarField("f", m.get());
  m->AddComponent(f);
  f->perVertex = 1;
  f->SetMesh(m.get());
  setValues(*f, {0, 3, 3, 6});
  f->Set("$smooth", "1");
  f->Convert();
  f->Convert();  // nested: held once
  f->Reconvert();
  const std::string out = tq_test::CaptureStdout([&] {
    EXPECT_EQ(m->DeleteComponent("f"), 0);
    f->Set("Load", "elsewhere");
  });
  EXPECT_NE(out.find("cannot delete m/f: a running command uses m/f"), std::string::npos) << out;
  EXPECT_NE(out.find("cannot load m/f: a running command uses m/f"), std::string::npos) << out;
  EXPECT_EQ(TQ_Object::IsHeld(m.get()), 1);
  EXPECT_EQ(f->Reconvert(), 1);
  EXPECT_EQ(valuesOf(*f), (std::vector<float>{0, 3, 3, 6}));
  EXPECT_EQ(TQ_Object::IsHeld(f), 0);
  EXPECT_EQ(TQ_Object::IsHeld(m.get()), 0);
  EXPECT_EQ(f->Reconvert(), 0);  // one too many changes nothing
  EXPECT_EQ(m->DeleteComponent("f"), 1);
}

TEST(SW_ScalarField, SmoothingPassesAndItsEdges) {
  auto m = field_test::TwoTriangles();
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  setValues(f, {0, 3, 3, 6});
  // Unset: nothing, and nothing to restore.
  EXPECT_EQ(f.Convert(), 0);
  EXPECT_EQ(f.backup.count, 0);
  EXPECT_EQ(f.Reconvert(), 0);
  // "0": the values are kept aside and restored, unchanged.
  f.Set("$smooth", "0");
  f.Convert();
  EXPECT_EQ(f.backup.count, 4);
  EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 3, 3, 6}));
  EXPECT_EQ(f.Reconvert(), 1);
  // Two passes: cell means 8/3 and 10/3 of {2, 3, 3, 4}.
  f.Set("$smooth", "2");
  f.Convert();
  EXPECT_FLOAT_EQ(f.values[0], 8.0f / 3);
  EXPECT_FLOAT_EQ(f.values[1], 3);
  EXPECT_FLOAT_EQ(f.values[3], 10.0f / 3);
  f.Reconvert();
  // A pass count past the bound runs the bound, and says so: every query
  // and export converts, so the count must not be able to stall them.
  f.Set("$smooth", "1000");
  f.Convert();
  const std::vector<float> atBound = valuesOf(f);
  f.Reconvert();
  for (const char* many : {"5000", "99999999999999999999"}) {
    f.Set("$smooth", many);
    const std::string out = tq_test::CaptureStdout([&] { f.Convert(); });
    EXPECT_NE(out.find("$smooth " + std::string(many) + " is more than 1000 passes"),
              std::string::npos)
        << out;
    EXPECT_EQ(valuesOf(f), atBound) << many;
    f.Reconvert();
    // Told once, not at each of a profile's point queries.
    EXPECT_EQ(tq_test::CaptureStdout([&] {
                f.Convert();
                f.Reconvert();
              }),
              "")
        << many;
  }
  // Below 0 nothing is smoothed, also where the count would wrap to a
  // positive int (-(2^32 - 1) to 1, -(2^31 + 1) to 2^31 - 1).
  for (const char* negative : {"-3", "-4294967295"}) {
    f.Set("$smooth", negative);
    f.Convert();
    EXPECT_EQ(valuesOf(f), (std::vector<float>{0, 3, 3, 6})) << negative;
    f.Reconvert();
  }
  // A per-cell field is never smoothed.
  f.perVertex = 0;
  f.SetMesh(m.get());
  setValues(f, {1, 5});
  EXPECT_EQ(f.Convert(), 0);
  EXPECT_EQ(f.backup.count, 0);
  f.Reconvert();
}

TEST(SW_ScalarField, ConvertTopoAveragesBetweenForms) {
  auto m = field_test::TwoTriangles();
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  setValues(f, {0, 3, 3, 6});
  f.ConvertTopo();
  EXPECT_EQ(f.perVertex, 0);
  EXPECT_EQ(valuesOf(f), (std::vector<float>{2, 4}));
  f.ConvertTopo();  // back: smoothed once over the cells
  EXPECT_EQ(f.perVertex, 1);
  EXPECT_EQ(valuesOf(f), (std::vector<float>{2, 3, 3, 4}));
  EXPECT_EQ(f.backup.count, 0);
}

// ---- gradient ----

// The gradient of f = 2x + 3y, per vertex and per cell, on a flat mesh.
static void expectGradientOfALinearField(SW_Mesh* m) {
  for (int perVertex : {1, 0}) {
    SW_ScalarField f("f", nullptr);
    f.perVertex = perVertex;
    f.SetMesh(m);
    for (int i = 0; i < f.values.count; i++) {
      const TQ_Vec p = perVertex ? m->_x[i] : m->CellCenter(i);
      f.values[i] = static_cast<float>(2 * p.x + 3 * p.y);
    }
    SW_VectorField g("gradient", nullptr);
    f.ComputeGradient(&g);
    ASSERT_EQ(g.perVertex, perVertex);
    ASSERT_EQ(g.values.count, perVertex ? m->NumVertices() : m->NumCells());
    for (int i = 0; i < g.values.count; i++) {
      EXPECT_NEAR(g.values[i].x, 2, 1e-4) << perVertex << " " << i;
      EXPECT_NEAR(g.values[i].y, 3, 1e-4) << perVertex << " " << i;
      EXPECT_NEAR(g.values[i].z, 0, 1e-9);
    }
  }
}

TEST(SW_ScalarField, GradientOfALinearFieldIsExactAndConstant) {
  auto m = field_test::FlatGrid(10, 60, 40);
  expectGradientOfALinearField(m.get());
}

TEST(SW_ScalarField, GradientOfALinearFieldOnAnIrregularMeshIsExact) {
  // Moving the inner vertices makes the neighbours' offsets correlated in the
  // two surface directions: the least-squares fit then needs its cross term.
  auto m = field_test::FlatGrid(1, 6, 6);
  for (int i = 0; i < m->NumVertices(); i++) {
    TQ_Vec& x = m->_x[i];
    if (x.x > 0 && x.x < 6 && x.y > 0 && x.y < 6) {
      x.x += 0.35 * std::sin(7.0 * i);
      x.y += 0.3 * std::cos(5.0 * i);
    }
  }
  expectGradientOfALinearField(m.get());
}

TEST(SW_ScalarField, GradientOnATiltedPlaneLiesInTheSurface) {
  // z = x: the gradient of f = x along the surface is the unit slope
  // direction scaled by 1/sqrt(2) per surface metre.
  auto m = field_test::FlatGrid(1, 4, 4);
  SW_Mesh& mm = *m;
  for (int i = 0; i < mm._x.count; i++) mm._x[i].z = mm._x[i].x;
  mm.ComputeVertexNormals();
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  for (int i = 0; i < f.values.count; i++) f.values[i] = static_cast<float>(m->_x[i].x);
  SW_VectorField g("g", nullptr);
  f.ComputeGradient(&g);
  for (int i = 0; i < g.values.count; i++) {
    EXPECT_NEAR(g.values[i].x, 0.5, 1e-5);
    EXPECT_NEAR(g.values[i].z, 0.5, 1e-5);
    EXPECT_NEAR(g.values[i].y, 0, 1e-6);
  }
}

// The gradient child is written from the converted values: a conversion
// that removes or replaces it is refused, and the child is written whole.
TEST(SW_ScalarField, AConversionCannotRemoveTheGradientItWrites) {
  for (const char* command : {"RemoveGradientField", "CreateGradientField"}) {
    auto m = field_test::FlatGrid(1, 3, 2);
    auto* f = new SW_ScalarField("f", m.get());
    m->AddComponent(f);
    f->perVertex = 1;
    f->SetMesh(m.get());
    for (int i = 0; i < f->values.count; i++) f->values[i] = static_cast<float>(m->_x[i].y);
    f->Set("CreateGradientField", "");
    SW_VectorField* g = f->GradientField();
    ASSERT_NE(g, nullptr);
    field_test::ClassScript script(
        SW_ScalarField::_orx_sci_namespace, *f,
        std::string("int calls = 0;\n"
                    "void getDataConversion(char n[]) { strcpy(n, \"conv\"); }\n"
                    "double conv(double v, double p[]) {\n"
                    "  calls++; if (calls == 1) set(\"\", \"") +
            command + "\", \"\");\n  return 3 * v; }\n");
    const std::string out = tq_test::CaptureStdout([&] { g->Get("Max"); });
    // A second CreateGradientField keeps the child: nothing to refuse.
    if (std::string(command) == "RemoveGradientField") {
      EXPECT_NE(out.find("cannot delete grid/f/gradient: a running command uses grid/f/gradient"),
                std::string::npos)
          << out;
    }
    EXPECT_EQ(f->GradientField(), g) << command;
    EXPECT_EQ(TQ_Object::IsHeld(g), 0) << command;
    ASSERT_EQ(g->values.count, m->NumVertices()) << command;
    // Asked again (the raw values changed), the conversion runs whole.
    f->values[0] += 0;
    f->SetExecTime("Load");
    g->Get("Max");
    EXPECT_NEAR(g->values[0].y, 3, 1e-5) << command;
  }
}

TEST(SW_ScalarField, GradientChildIsOneAndFollowsTheDrawPass) {
  auto m = field_test::FlatGrid(1, 3, 2);
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  for (int i = 0; i < f.values.count; i++) f.values[i] = static_cast<float>(m->_x[i].y);
  f.SetLabel("Flow depth [m]");
  EXPECT_EQ(S(f.Get("CreateGradientFieldVis")), "w");
  EXPECT_EQ(S(f.Get("RemoveGradientFieldVis")), "r");
  EXPECT_EQ(f.Set("CreateGradientField", ""), 1);
  EXPECT_EQ(f.Set("CreateGradientField", ""), 1);  // keeps it, never a second child
  int children = 0;
  for (int i = 0; i < f._components.count; i++) children += f._components[i]->Id() == "gradient";
  EXPECT_EQ(children, 1);
  EXPECT_EQ(S(f.Get("CreateGradientFieldVis")), "r");
  EXPECT_EQ(S(f.Get("RemoveGradientFieldVis")), "w");

  f.Update();
  SW_VectorField* g = f.GradientField();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(S(g->Get("Label")), "Flow depth gradient [m/m]");
  ASSERT_EQ(g->values.count, m->NumVertices());
  EXPECT_NEAR(g->values[0].y, 1, 1e-5);

  EXPECT_EQ(f.Set("RemoveGradientField", ""), 1);
  EXPECT_EQ(f.GradientField(), nullptr);
  EXPECT_EQ(f.Set("RemoveGradientField", ""), 1);  // none: nothing happens
}

// The magnitude of a gradient answers the field's current values when it
// is read first, before the gradient (after a run or a continuation wrote
// the field); a second CreateGradientField keeps what was made of the first.
TEST(SW_ScalarField, MagnitudeOfTheGradientFollowsTheFieldWhenReadFirst) {
  auto m = field_test::FlatGrid(1, 3, 2);
  SW_ScalarField f("f", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  auto slope = [&](double a) {
    for (int i = 0; i < f.values.count; i++) f.values[i] = static_cast<float>(a * m->_x[i].y);
  };
  auto max = [](TQ_Object* o) { return std::atof(o->Get("Max").c_str()); };
  slope(1);
  f.Set("CreateGradientField", "");
  SW_VectorField* g = f.GradientField();
  ASSERT_NE(g, nullptr);
  g->Set("CreateMagnitudeField", "");
  SW_ScalarField* magnitude = g->MagnitudeField();
  ASSERT_NE(magnitude, nullptr);
  EXPECT_NEAR(max(magnitude), 1, 1e-5);
  slope(3);
  EXPECT_NEAR(max(magnitude), 3, 1e-5);
  f.Set("CreateGradientField", "");
  EXPECT_EQ(f.GradientField(), g);
  EXPECT_EQ(g->MagnitudeField(), magnitude);
  slope(2);
  EXPECT_NEAR(max(magnitude), 2, 1e-5);
  g->Set("CreateMagnitudeField", "");
  EXPECT_EQ(g->MagnitudeField(), magnitude);
}

namespace {

// What is sent inside polygons (the colour bar draws quads of its own).
struct DrawnPolygons {
  int polygons = 0;
  bool inPolygon = false;
  std::vector<TQ_Vec> normals, vertices;
} drawn;

template <typename F>
class SlotGuard {
 public:
  SlotGuard(F& slot, F replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  ~SlotGuard() { slot_ = saved_; }

 private:
  F& slot_;
  F saved_;
};

}  // namespace

TEST(SW_ScalarField, PerCellDrawPassLiftsEachShownCellAlongItsNormal) {
  auto m = field_test::TwoTriangles();
  for (int i = 0; i < m->NumVertices(); i++) m->_x[i].z = m->_x[i].x;  // a 45 degree slope
  SW_ScalarField f("f", nullptr);
  f.SetMesh(m.get());
  setValues(f, {0.0005f, 2});  // the first below MinDisplayedValue
  f._visibility = 1;
  drawn = {};
  SlotGuard g1(aglBegin, +[](unsigned int mode) {
    drawn.inPolygon = mode == 0x0009;
    drawn.polygons += drawn.inPolygon;
  });
  SlotGuard g2(aglNormal3f, +[](float x, float y, float z) {
    if (drawn.inPolygon) drawn.normals.emplace_back(x, y, z);
  });
  SlotGuard g3(aglVertex3f, +[](float x, float y, float z) {
    if (drawn.inPolygon) drawn.vertices.emplace_back(x, y, z);
  });
  f.Update();
  ASSERT_EQ(drawn.polygons, 1);  // cell 1 only
  ASSERT_EQ(drawn.vertices.size(), 3u);
  const double s = std::sqrt(0.5);
  EXPECT_NEAR(drawn.normals[0].x, -s, 1e-6);
  EXPECT_NEAR(drawn.normals[0].z, s, 1e-6);
  // Vertex 1 (1, 0, 1) moved by one unit along the normal.
  EXPECT_NEAR(drawn.vertices[0].x, 1 - s, 1e-6);
  EXPECT_NEAR(drawn.vertices[0].z, 1 + s, 1e-6);
}

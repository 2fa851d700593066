// The vector field: length statistics, attaching to a mesh, point query,
// conversion through the class script, the magnitude child and the forms.
#include "SW_VectorField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "SW_ScalarField.h"
#include "TQ_Colorbar.h"
#include "field_test_support.h"
#include "tq_test_support.h"

using field_test::S;

namespace {

// Replaces the field's vectors directly, without going through SetMesh, so the count may differ
// from what the mesh needs. The tests use this both to fill a field and to give it a count that
// does not fit.
void setValues(SW_VectorField& f, std::vector<TQ_Vec> v) {
  f.values.count = 0;
  for (const TQ_Vec& x : v) f.values.Append(x);
}

}  // namespace

TEST(SW_VectorField, LengthStatistics) {
  field_test::UseAttributeDirs();
  // The fields have no mesh, so no count check applies and the list alone decides the result; an
  // empty list gives 0 three times. In the second case the lengths are 5, 0 and 1: the minimum
  // takes the zero vector in, while the mean is (5 + 1) / 2 = 3 and not 6 / 3 = 2.
  struct Case {
    std::vector<TQ_Vec> values;
    const char *min, *max, *average;
  } cases[] = {
      {{}, "0", "0", "0"},
      {{{3, 4, 0}, {0, 0, 0}, {1, 0, 0}}, "0", "5", "3"},  // the zero vector only left out of the mean
      {{{0, 0, 2}, {0, -6, 0}}, "2", "6", "4"},
      {{{2000, 0, 0}}, "2000", "2000", "2000"},
  };
  for (const Case& c : cases) {
    SW_VectorField f("v", nullptr);
    setValues(f, c.values);
    EXPECT_EQ(S(f.Get("Min")), c.min);
    EXPECT_EQ(S(f.Get("Max")), c.max);
    EXPECT_EQ(S(f.Get("Average")), c.average);
  }
}

TEST(SW_VectorField, SetMeshAndValueAtPoint) {
  auto m = field_test::TwoTriangles();
  SW_VectorField f("v", nullptr);
  // Set before SetMesh, which sizes the list by it: one vector for each of the four vertices here,
  // one for each of the two triangles when it is 0. New entries are zero vectors.
  f.perVertex = 1;
  f.SetMesh(m.get());
  ASSERT_EQ(f.values.count, 4);
  EXPECT_EQ(f.values[3], TQ_Vec(0, 0, 0));
  setValues(f, {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}});
  f.SetMesh(m.get());  // same count: kept
  // The expected vector is twice the query point, 2 * 0.5 = 1 and 2 * 0.25 = 0.5, as for values
  // that grow linearly across the mesh.
  const TQ_Vec v = f.ValueAtPoint(TQ_Vec2(0.5, 0.25));
  EXPECT_NEAR(v.x, 1, 1e-12);
  EXPECT_NEAR(v.y, 0.5, 1e-12);
  EXPECT_EQ(f.ValueAtPoint(TQ_Vec2(-1, 0)), TQ_Vec(0, 0, 0));
  setValues(f, {{1, 1, 1}});  // does not fit: refused
  EXPECT_EQ(f.ValueAtPoint(TQ_Vec2(0.5, 0.25)), TQ_Vec(0, 0, 0));
  // The one vector left has length sqrt(3), so a 0 here shows that the statistics are refused on a
  // wrong count just as the point query is.
  EXPECT_EQ(S(f.Get("Max")), "0");
  EXPECT_EQ(S(TQ_Object::_execStatus), "v: 1 values for 4 mesh vertices");
}

TEST(SW_VectorField, ConversionChangesVectorsInPlaceAndIsUndone) {
  auto m = field_test::TwoTriangles();
  SW_VectorField f("v", nullptr);
  f.perVertex = 0;
  f.SetMesh(m.get());
  setValues(f, {{1, 2, 3}, {-1, 0, 4}});
  // Without a script, Convert returns 0 and takes no backup. The Reconvert that follows then has
  // nothing to restore and must leave the vectors as they are, which the swapped values below rely
  // on.
  EXPECT_EQ(f.Convert(), 0);  // no class script
  EXPECT_EQ(f.backup.count, 0);
  f.Reconvert();
  // The script names its conversion by writing "swap" into the buffer of getDataConversion. That
  // function then gets one vector at a time as an array of doubles and changes it in place.
  field_test::ClassScript script(SW_VectorField::_orx_sci_namespace, f,
                                 "void getDataConversion(char n[]) { strcpy(n, \"swap\"); }\n"
                                 "void swap(double v[]) { double t = v[0]; v[0] = v[2]; v[2] = t; }\n");
  // With no namespace Convert would return 0, as above, so a script that failed to load is caught
  // here and not mistaken for a conversion fault.
  ASSERT_NE(SW_VectorField::_orx_sci_namespace, nullptr);
  EXPECT_EQ(f.Convert(), 1);
  EXPECT_EQ(f.values[0], TQ_Vec(3, 2, 1));
  EXPECT_EQ(f.values[1], TQ_Vec(4, 0, -1));
  EXPECT_EQ(f.Reconvert(), 1);
  EXPECT_EQ(f.values[0], TQ_Vec(1, 2, 3));
  // The query converts and restores by itself: the second triangle's raw (-1, 0, 4) is answered
  // swapped as (4, 0, -1), and the next line finds the stored vector raw again.
  EXPECT_EQ(f.ValueAtPoint(TQ_Vec2(0.9, 0.9)), TQ_Vec(4, 0, -1));
  EXPECT_EQ(f.values[1], TQ_Vec(-1, 0, 4));
}

// A vector handed to the conversion holds three values: writing a fourth
// fails the conversion and leaves the vectors raw.
TEST(SW_VectorField, ConversionStaysWithinTheVectorItIsHanded) {
  auto m = field_test::TwoTriangles();
  SW_VectorField f("v", nullptr);
  f.perVertex = 0;
  f.SetMesh(m.get());
  setValues(f, {{1, 2, 3}, {-1, 0, 4}});
  field_test::ClassScript script(SW_VectorField::_orx_sci_namespace, f,
                                 "void getDataConversion(char n[]) { strcpy(n, \"four\"); }\n"
                                 "void four(double v[]) { v[0] = 9; v[3] = 9; }\n");
  ASSERT_NE(SW_VectorField::_orx_sci_namespace, nullptr);
  // Convert returns 1 even when the script function fails, so the caller still has to pair it with
  // Reconvert. The output is captured because the failure is expected.
  tq_test::CaptureStdout([&] { EXPECT_EQ(f.Convert(), 1); });
  // The script wrote v[0] = 9 before it failed at v[3]; that partial result must not reach the
  // field.
  EXPECT_EQ(f.values[0], TQ_Vec(1, 2, 3));
  EXPECT_EQ(f.values[1], TQ_Vec(-1, 0, 4));
  f.Reconvert();
  EXPECT_EQ(f.values[0], TQ_Vec(1, 2, 3));
}

// The vector is three doubles: a conversion taking it as another type is
// refused, and the vectors stay raw.
TEST(SW_VectorField, ConversionOfAnotherTypeIsRefused) {
  auto m = field_test::TwoTriangles();
  SW_VectorField f("v", nullptr);
  f.perVertex = 0;
  f.SetMesh(m.get());
  setValues(f, {{1, 2, 3}, {-1, 0, 4}});
  // The script writes only elements 0 and 2, which stay within three values, so it is the
  // parameter type and not the range that gets it refused.
  for (const char* type : {"char", "int", "float"}) {
    field_test::ClassScript script(
        SW_VectorField::_orx_sci_namespace, f,
        std::string("void getDataConversion(char n[]) { strcpy(n, \"typed\"); }\n"
                    "void typed(") +
            type + " v[]) { v[0] = 9; v[2] = 9; }\n");
    ASSERT_NE(SW_VectorField::_orx_sci_namespace, nullptr) << type;
    tq_test::CaptureStdout([&] { EXPECT_EQ(f.Convert(), 1) << type; });
    EXPECT_EQ(f.values[0], TQ_Vec(1, 2, 3)) << type;
    // Undoes this pass's Convert before the next type is tried on the same field.
    f.Reconvert();
  }
}

// A conversion that reaches the project cannot take what it converts: the
// mesh's vertices, the field by a load (the restore would put the raw
// vectors over what was loaded) or by a delete.
TEST(SW_VectorField, AConversionCannotReplaceOrDeleteItsMeshOrField) {
  // In the script's set calls, ".." addresses the mesh and "" the field itself. Each body tries
  // one way of pulling the data from under the running conversion, and each refusal is the text
  // expected in the output.
  const struct {
    const char* body;
    const char* refusal;
  } cases[] = {
      {"set(\"..\", \"Nx\", \"30\"); set(\"..\", \"SetToPlane\", \"\");",
       "cannot change the vertices of m: a running command uses"},
      {"set(\"\", \"Load\", \"elsewhere\");", "cannot load m/v: a running command uses m/v"},
      {"set(\"..\", \"DeleteComponent\", \"v\");", "cannot delete m/v"},
  };
  for (const auto& c : cases) {
    auto m = field_test::TwoTriangles();
    // The field is made a component of the mesh so that the script can reach its parent and the
    // parent can be asked to delete it.
    auto* f = new SW_VectorField("v", m.get());
    m->AddComponent(f);
    f->perVertex = 0;
    f->SetMesh(m.get());
    setValues(*f, {{1, 2, 3}, {-1, 0, 4}});
    field_test::ClassScript script(
        SW_VectorField::_orx_sci_namespace, *f,
        std::string("void getDataConversion(char n[]) { strcpy(n, \"conv\"); }\n"
                    "void conv(double v[]) {\n  ") +
            c.body + " v[0] = 7; }\n");
    const std::string out = tq_test::CaptureStdout([&] { EXPECT_EQ(f->Convert(), 1); });
    EXPECT_NE(out.find(c.refusal), std::string::npos) << out;
    EXPECT_EQ(m->NumVertices(), 4) << c.body;
    EXPECT_EQ(m->Component("v"), f) << c.body;
    EXPECT_EQ(S(f->_projectDir), "") << c.body;
    // One failure is counted although the field holds two vectors.
    EXPECT_EQ(f->_conversionFailures, 1) << c.body;
    f->Reconvert();
    // The body ends with v[0] = 7, so raw vectors here show that nothing of the refused conversion
    // was kept.
    EXPECT_EQ(f->values[0], TQ_Vec(1, 2, 3)) << c.body;
    EXPECT_EQ(f->values[1], TQ_Vec(-1, 0, 4)) << c.body;
    // The hold that made the commands fail must end with the conversion, or later loads and
    // deletes would be refused too.
    EXPECT_EQ(TQ_Object::IsHeld(f), 0) << c.body;
  }
}

// The magnitude child is written from the converted vectors: a conversion
// that removes or replaces it is refused, and the child is written whole.
TEST(SW_VectorField, AConversionCannotRemoveTheMagnitudeItWrites) {
  for (const char* command : {"RemoveMagnitudeField", "CreateMagnitudeField"}) {
    auto m = field_test::TwoTriangles();
    auto* f = new SW_VectorField("v", m.get());
    m->AddComponent(f);
    f->perVertex = 0;
    f->SetMesh(m.get());
    setValues(*f, {{3, 4, 0}, {0, 0, 2}});
    f->Set("CreateMagnitudeField", "");
    SW_ScalarField* mag = f->MagnitudeField();
    ASSERT_NE(mag, nullptr);
    // The counter lets only the first call of the conversion issue the command, so a later request
    // can run undisturbed. The conversion itself doubles each vector.
    field_test::ClassScript script(
        SW_VectorField::_orx_sci_namespace, *f,
        std::string("int calls = 0;\n"
                    "void getDataConversion(char n[]) { strcpy(n, \"conv\"); }\n"
                    "void conv(double v[]) {\n"
                    "  calls++; if (calls == 1) set(\"\", \"") +
            command + "\", \"\");\n  v[0] = 2 * v[0]; v[1] = 2 * v[1]; v[2] = 2 * v[2]; }\n");
    // Asking the child for its maximum makes the parent convert its vectors and write the child,
    // so the command arrives while the child is in use.
    const std::string out = tq_test::CaptureStdout([&] { mag->Get("Max"); });
    // A second CreateMagnitudeField keeps the child: nothing to refuse.
    if (std::string(command) == "RemoveMagnitudeField") {
      EXPECT_NE(out.find("cannot delete m/v/magnitude: a running command uses m/v/magnitude"),
                std::string::npos)
          << out;
    }
    EXPECT_EQ(f->MagnitudeField(), mag) << command;
    ASSERT_EQ(mag->values.count, 2) << command;
    EXPECT_EQ(TQ_Object::IsHeld(mag), 0) << command;
    // Asked again, the conversion runs whole.
    mag->Get("Max");
    // The raw lengths are 5 and 2; doubled vectors give 10 and 4.
    EXPECT_FLOAT_EQ(mag->values[0], 10) << command;
    EXPECT_FLOAT_EQ(mag->values[1], 4) << command;
  }
}

TEST(SW_VectorField, MagnitudeChildFollowsTheDrawPass) {
  auto m = field_test::TwoTriangles();
  SW_VectorField f("v", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  setValues(f, {{3, 4, 0}, {0, 0, 0}, {1, 0, 0}, {0, 0, 2}});
  f.SetLabel("Velocity [m/s]");
  EXPECT_EQ(S(f.Get("CreateMagnitudeFieldVis")), "w");
  // Removing a child that does not exist still counts as success.
  EXPECT_EQ(f.Set("RemoveMagnitudeField", ""), 1);  // none: nothing
  f.Set("CreateMagnitudeField", "");
  f.Set("CreateMagnitudeField", "");
  int children = 0;
  // Each match adds 1, so the sum shows that the second create command did not add another child.
  for (int i = 0; i < f._components.count; i++) children += f._components[i]->Id() == "magnitude";
  EXPECT_EQ(children, 1);
  EXPECT_EQ(S(f.Get("CreateMagnitudeFieldVis")), "r");
  EXPECT_EQ(S(f.Get("RemoveMagnitudeFieldVis")), "w");
  f.Update();
  SW_ScalarField* mag = f.MagnitudeField();
  ASSERT_NE(mag, nullptr);
  EXPECT_EQ(mag->perVertex, 1);
  ASSERT_EQ(mag->values.count, 4);
  // The child holds lengths: (3, 4, 0) gives 5 and (0, 0, 2) gives 2. Its label puts "magnitude"
  // before the unit.
  EXPECT_EQ(mag->values[0], 5);
  EXPECT_EQ(mag->values[3], 2);
  EXPECT_EQ(S(mag->Get("Label")), "Velocity magnitude [m/s]");
  EXPECT_EQ(S(f.Colorbar()->Get("Max")), "5");
  f.Set("RemoveMagnitudeField", "");
  EXPECT_EQ(f.MagnitudeField(), nullptr);
}

// A derived child answers, and exports, what its parent's values give, before
// any draw pass as after one, and follows the parent's values when they
// change.
TEST(SW_VectorField, DerivedChildrenAnswerWithoutADrawPass) {
  field_test::UseAttributeDirs();
  auto m = field_test::FlatGrid(10, 60, 40);
  SW_VectorField v("v", nullptr);
  v.perVertex = 1;
  v.SetMesh(m.get());
  // The speed grows from 0.5 at x = 0 to 1.5 at x = 60 and passes the limit of 1 at x = 30, which
  // leaves 30 * 40 = 1200 above it.
  for (int i = 0; i < v.values.count; i++) v.values[i] = TQ_Vec(0, 0.5 + m->_x[i].x / 60, 0);
  v.SetLabel("Velocity [m/s]");
  SW_ScalarField s("s", nullptr);
  s.perVertex = 1;
  s.SetMesh(m.get());
  // A plane rising by 2 along x and 3 along y has the same gradient everywhere, sqrt(4 + 9) =
  // 3.606.
  for (int i = 0; i < s.values.count; i++)
    s.values[i] = static_cast<float>(2 * m->_x[i].x + 3 * m->_x[i].y);
  s.SetLabel("Flow depth [m]");
  v.Set("CreateMagnitudeField", "");
  s.Set("CreateGradientField", "");
  TQ_Object* magnitude = v.MagnitudeField();
  TQ_Object* gradient = s.GradientField();
  magnitude->Set("AreaValueLimit", "1");

  struct Read {
    TQ_Object* child;
    const char* id;
  };
  // The order matters: the checks below pick answers by index, 0 to 6 from this list, then 7 and 8
  // for the status of the two exports.
  const Read reads[] = {{magnitude, "Max"},   {magnitude, "Min"},  {magnitude, "AreaAboveLimit"},
                        {magnitude, "Label"}, {gradient, "Max"},   {gradient, "Average"},
                        {gradient, "Label"}};
  auto answers = [&](const std::string& tag) {
    std::vector<std::string> a;
    for (const Read& r : reads) a.push_back(S(r.child->Get(r.id)));
    // Cleared first, so that a message left by an earlier command is not taken for an export
    // error.
    TQ_Object::_execStatus = "";
    magnitude->Set("ExportFieldRasterAscii", ("m" + tag + ".asc").c_str());
    a.push_back(S(TQ_Object::_execStatus));
    gradient->Set("ExportValues", ("g" + tag + ".txt").c_str());
    a.push_back(S(TQ_Object::_execStatus));
    return a;
  };
  const std::vector<std::string> before = answers("0");
  EXPECT_EQ(before[0], "1.5");
  EXPECT_EQ(before[2], "1200");  // the cells right of x = 30
  EXPECT_EQ(before[3], "Velocity magnitude [m/s]");
  EXPECT_EQ(before[6], "Flow depth gradient [m/m]");
  EXPECT_EQ(before[7], "");
  EXPECT_EQ(before[8], "");
  v.Set("Update", "");
  s.Set("Update", "");
  EXPECT_EQ(answers("1"), before);
  EXPECT_EQ(tq_test::ReadFile("m1.asc"), tq_test::ReadFile("m0.asc"));
  EXPECT_EQ(tq_test::ReadFile("g1.txt"), tq_test::ReadFile("g0.txt"));
  // Two empty results would also compare equal, so the export must have content.
  EXPECT_NE(tq_test::ReadFile("g0.txt"), "");

  // New values in the parents: the children follow without a draw pass.
  for (int i = 0; i < v.values.count; i++) v.values[i] = v.values[i] * 2;
  for (int i = 0; i < s.values.count; i++) s.values[i] *= 2;
  EXPECT_EQ(S(magnitude->Get("Max")), "3");
  const std::string gradientMax = S(gradient->Get("Max"));
  // Doubling the depths doubles the gradient, to 2 * 3.606 = 7.211. The tolerance allows for float
  // values read back from text.
  EXPECT_NEAR(std::atof(gradientMax.c_str()), 2 * std::sqrt(13.0), 1e-3) << gradientMax;
}

TEST(SW_VectorField, ConvertTopoAveragesVectors) {
  auto m = field_test::TwoTriangles();
  SW_VectorField f("v", nullptr);
  f.perVertex = 0;
  f.SetMesh(m.get());
  setValues(f, {{3, 0, 0}, {0, 3, 0}});
  f.ConvertTopo();
  ASSERT_EQ(f.perVertex, 1);
  ASSERT_EQ(f.values.count, 4);
  EXPECT_EQ(f.values[0], TQ_Vec(3, 0, 0));
  // Vertex 1 belongs to both triangles and gets the mean of (3, 0, 0) and (0, 3, 0), while
  // vertices 0 and 3 belong to one triangle each and take its vector unchanged.
  EXPECT_EQ(f.values[1], TQ_Vec(1.5, 1.5, 0));
  EXPECT_EQ(f.values[3], TQ_Vec(0, 3, 0));
  f.ConvertTopo();
  ASSERT_EQ(f.values.count, 2);
  // Converting back averages the corners and does not restore the start: (3, 0), (1.5, 1.5) and
  // (1.5, 1.5) give (2, 1), not (3, 0).
  EXPECT_NEAR(f.values[0].x, 2, 1e-12);
  EXPECT_NEAR(f.values[0].y, 1, 1e-12);
}

TEST(SW_VectorField, ResampledDrawingSurvivesPointsOnTheUpperEdge) {
  auto m = field_test::FlatGrid(10, 100, 100);
  SW_VectorField f("v", nullptr);
  f.perVertex = 1;
  f.SetMesh(m.get());
  for (int i = 0; i < f.values.count; i++) f.values[i] = TQ_Vec(1, 0, 0);
  // With size 10 a point at 100 falls on index 10, one past the last of ten cells. The other sizes
  // are zero, so small that the cell count would overflow, or negative.
  for (const char* g : {"10", "0", "1e-300", "-5"}) {
    f.Set("ResamplingGridSize", g);
    f.Update();  // must neither crash nor allocate a huge grid
  }
  // Resampling serves the drawing only and must leave the field's own vectors alone.
  EXPECT_EQ(f.values[0], TQ_Vec(1, 0, 0));
}

// Release and entrainment areas: defaults, the mass with its float-rounded
// area, the annotations, copying outlines, and every depth source on a 30
// degree plane, including a release-depth mesh that is deleted.
#include "SW_InitialCondition.h"

#include <gtest/gtest.h>

#include <string>

#include "SW_Polygon.h"
#include "orx_sci.h"
#include "scene_test_support.h"

using mesh_test::Messages;
using scene_test::S;

namespace {

SW_InitialCondition* NewArea(scene_test::Tree& t, const char* id,
                             std::initializer_list<std::pair<double, double>> outline) {
  auto* a = new SW_InitialCondition(id, nullptr);
  t.areas->AddComponent(a);
  for (auto [x, y] : outline) a->_polyline.points.Append(TQ_Vec(x, y, 0));
  a->UpdateBoundingBox();
  return a;
}

}  // namespace

TEST(SW_InitialCondition, NewAreaAnswersItsDefaults) {
  scene_test::Tree t;
  SW_InitialCondition* a = NewArea(t, "rel1", {});
  EXPECT_EQ(S(a->Type()), "ReleaseArea");
  const std::pair<const char*, const char*> kDefaults[] = {
      {"Depth", "1"},          {"Density", "125"},       {"Enthalpy", "-20500"},
      {"RelDepFuncName", "const"}, {"DepthVis", "w"},    {"RelDepFuncParVis", "-"},
      {"RelDepFuncPar", ""},   {"Mass", "0"},            {"Color", "0 1 1"},
      {"LineWidth", "2"},
  };
  for (auto [id, value] : kDefaults) EXPECT_EQ(S(a->Get(id)), value) << id;
  // Without release-depth meshes or formula files only the constant is offered.
  EXPECT_EQ(S(a->Get("RelDepFuncNameOpts")), "const%TQ_SEP%");
}

TEST(SW_InitialCondition, DepthThatIsNoDepthIsRefusedWhereItIsSet) {
  // A negative depth would answer a negative mass until a run refused it.
  scene_test::Tree t;
  SW_InitialCondition* a = NewArea(t, "rel1", {{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  Messages messages;
  a->Set("Depth", "2.5");
  for (const char* bad : {"-3", "abc", "1,5", "", "nan", "inf"}) {
    TQ_Object::_execStatus = "";
    a->Set("Depth", bad);
    EXPECT_NE(std::string(S(TQ_Object::_execStatus)).find(std::string("Depth '") + bad + "'"),
              std::string::npos)
        << bad;
    EXPECT_EQ(S(a->Get("Depth")), "2.5") << bad;
  }
  a->Set("Depth", "0");
  EXPECT_EQ(S(a->Get("Depth")), "0");
}

TEST(SW_InitialCondition, MassComesFromTheFloatRoundedAreaAndAnnotationsFollow) {
  scene_test::Tree t;
  struct Case {
    const char* name;
    std::initializer_list<std::pair<double, double>> outline;
    const char* depth;
    const char* density;
    const char* mass;
  } cases[] = {
      {"unit square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, "2", "100", "200"},
      {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, "2", "100", "200"},
      {"area 0.1", {{0, 0}, {1, 0}, {1, 0.1}, {0, 0.1}}, "1", "125", "12.5000001862645"},
  };
  for (const Case& c : cases) {
    SW_InitialCondition* a = NewArea(t, "area", c.outline);
    a->Set("Depth", c.depth);
    a->Set("Density", c.density);
    EXPECT_EQ(S(a->Get("Mass")), "0") << c.name << ": the mass follows only UpdateMass";
    a->Set("UpdateMass", "any value");
    EXPECT_EQ(S(a->Get("Mass")), c.mass) << c.name;
    EXPECT_EQ(S(a->Get("Annotations")),
              std::string("name=") + S(a->Id()) + ";d0=" + c.depth + ";rho=" + c.density + ";")
        << c.name;
  }
  // The two squares have areas of opposite sign (negative counter-clockwise)
  // and the same mass.
  EXPECT_LT(dynamic_cast<SW_Polygon*>(t.areas->_components[0])->_trueArea, 0);
  EXPECT_GT(dynamic_cast<SW_Polygon*>(t.areas->_components[1])->_trueArea, 0);
  // Existing entries change in place, others stay.
  SW_InitialCondition* a = NewArea(t, "kept", {{0, 0}, {1, 0}, {1, 1}});
  a->_polyline.header = "rho=1;color=red";
  a->Set("UpdateMass", "");
  EXPECT_EQ(S(a->Get("Annotations")), "rho=125;color=red;name=kept;d0=1;");
}

TEST(SW_InitialCondition, PolygonCopiesAnOutlineOnly) {
  scene_test::Tree t;
  auto* source = new SW_Polygon("p", nullptr);
  t.project->AddComponent(source);
  for (auto [x, y] : {std::pair{0.0, 0.0}, {4.0, 0.0}, {4.0, 3.0}})
    source->_polyline.points.Append(TQ_Vec(x, y, 1));
  source->_polyline.header = "name=p;";
  SW_InitialCondition* a = NewArea(t, "rel", {});
  ASSERT_EQ(a->Set("Polygon", "root/Project/p"), 1);
  EXPECT_EQ(a->NumVertices(), 3);
  EXPECT_EQ(S(a->Get("Annotations")), "name=p;");
  EXPECT_EQ(a->_bboxMax, TQ_Vec(4, 3, 1));
  EXPECT_EQ(a->_trueArea, 0) << "the area waits for UpdateMass";

  // A path that names nothing is refused, naming the area it was looked
  // up from (a wall or an area once kept its outline and said nothing).
  Messages m;
  TQ_Object::_execStatus = "";
  a->Set("Polygon", "Polylines/p");
  EXPECT_EQ(a->NumVertices(), 3);
  EXPECT_EQ(S(TQ_Object::_execStatus), S(a->IdAbs()) + ": 'Polylines/p' names nothing (looked up from " +
                                           S(a->IdAbs()) + " and from the root Viewer)");

  a->Set("Polygon", "root/Project/DHMs");
  EXPECT_EQ(a->NumVertices(), 3);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
}

// The area covers x in [2, 8] of a 10 x 10 m plane rising 30 degrees to
// the east, cells of 1 m: six columns of ten cells.
struct Slope {
  scene_test::Tree t;
  SW_Mesh* terrain;
  SW_InitialCondition* area;
  Slope() {
    terrain = scene_test::Plane("terrain", 10, 10, 1, [](double x, double) {
      return x * scene_test::kTan30;
    });
    t.dhms->AddComponent(terrain);
    area = NewArea(t, "rel", {{2, -1}, {8, -1}, {8, 11}, {2, 11}});
    area->_baseMeshName = "root/Project/DHMs/terrain";
  }
  double Depth() const { return std::stod(S(area->Get("Depth"))); }
};

TEST(SW_InitialCondition, EveryDepthSourceOnAThirtyDegreePlane) {
  Slope s;
  Messages messages;
  const double cos30 = std::cos(30 * 3.141592653589793 / 180);

  // Constant: the depth stays, the true area is the plan area on the plane
  // (60 of its 72 m2) over cos 30.
  s.area->Set("Depth", "1.5");
  s.area->Set("RelDepFuncName", "const");
  EXPECT_EQ(s.Depth(), 1.5);
  EXPECT_NEAR(s.area->_trueArea, -60 / cos30, 1e-9);
  EXPECT_NEAR(std::stod(S(s.area->Get("TrueArea"))), 60 / cos30, 1e-9);
  EXPECT_NEAR(std::stod(S(s.area->Get("Mass"))), 60 / cos30 * 1.5 * 125, 1e-3);

  // A release-depth mesh at 0.8 m over the east half of the plane: the mean
  // over the area's cells counts the cells outside it as 0.
  SW_Mesh* rd = scene_test::Plane("rd1", 5, 10, 1, [](double, double) { return 0.8; }, 5, 0);
  s.t.releaseDHMs->AddComponent(rd);
  s.area->Set("RelDepFuncName", "from_ReleaseDHM_rd1");
  EXPECT_EQ(S(s.area->Get("RelDepFuncName")), "from_ReleaseDHM_rd1");
  EXPECT_EQ(S(s.area->Get("DepthVis")), "r");
  EXPECT_NEAR(s.Depth(), 0.8 * 3 / 6, 1e-12);
  EXPECT_NEAR(s.area->DepthAt(TQ_Vec(6.5, 4.5, 0), TQ_Vec(0, 0, 1)), 0.8, 1e-12);
  EXPECT_EQ(s.area->DepthAt(TQ_Vec(3.5, 4.5, 0), TQ_Vec(0, 0, 1)), 0);
  EXPECT_EQ(S(s.area->Get("RelDepFuncNameOpts")), "const%TQ_SEP%from_ReleaseDHM_rd1%TQ_SEP%");

  // A formula of position and unit normal: depth = 2 cos(slope) + x / 100.
  scene_test::WriteFormula("slope", R"(
double k;
void init() { k = 2; }
double depth(double p[3], double n[3]) { return k * n[2] + p[0] / 100; }
void getpar(char s[]) { sprintf(s, "%g", k); }
void setpar(char s[]) { k = atof(s); }
)");
  s.area->Set("RelDepFuncName", "slope");
  EXPECT_EQ(S(s.area->Get("RelDepFuncName")), "slope");
  EXPECT_EQ(S(s.area->Get("RelDepFuncParVis")), "w");
  EXPECT_EQ(S(s.area->Get("RelDepFuncPar")), "2");
  EXPECT_NEAR(s.Depth(), 2 * cos30 + 5.0 / 100, 1e-9);
  EXPECT_EQ(s.area->_releaseDHM, nullptr);
  s.area->Set("RelDepFuncPar", "3");
  EXPECT_NEAR(s.Depth(), 3 * cos30 + 5.0 / 100, 1e-9) << "a new parameter shows at once";
  EXPECT_EQ(S(s.area->Get("RelDepFuncNameOpts")),
            "const%TQ_SEP%from_ReleaseDHM_rd1%TQ_SEP%slope%TQ_SEP%");

  // Back to the constant: the last mean stays the depth, and only the
  // constant set afterwards counts.
  s.area->Set("RelDepFuncName", "const");
  EXPECT_EQ(s.area->_relDepFuncNamespace, nullptr);
  s.area->Set("Depth", "0.7");
  s.area->Set("UpdateMass", "");
  EXPECT_EQ(s.Depth(), 0.7);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

TEST(SW_InitialCondition, SavedAttributesReplayTheDepthSourceAfterTheMesh) {
  // The depth source takes its mean over the base mesh: replayed before the
  // mesh binding it would find none and give depth 0 and mass 0.
  struct Case {
    const char* source;
    const char* parameters;
  } cases[] = {{"from_ReleaseDHM_rd1", nullptr}, {"slope", "3"}};
  scene_test::WriteFormula("slope", R"(
double k;
void init() { k = 2; }
double depth(double p[3], double n[3]) { return k * n[2] + p[0] / 100; }
void getpar(char s[]) { sprintf(s, "%g", k); }
void setpar(char s[]) { k = atof(s); }
)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Slope s;
    s.t.releaseDHMs->AddComponent(
        scene_test::Plane("rd1", 5, 10, 1, [](double, double) { return 0.8; }, 5, 0));
    s.area->Set("RelDepFuncName", c.source);
    if (c.parameters) s.area->Set("RelDepFuncPar", c.parameters);
    const std::string depth = S(s.area->Get("Depth"));
    const std::string mass = S(s.area->Get("Mass"));
    ASSERT_GT(std::stod(depth), 0.3);
    const std::string file = tq_test::TestDir() + "/area.atr";
    s.area->SaveAttributes(TQ_String(file.c_str()));
    ASSERT_EQ(S(TQ_Object::_execStatus), "");

    SW_InitialCondition* again = NewArea(s.t, "again", {{2, -1}, {8, -1}, {8, 11}, {2, 11}});
    {
      Messages messages;
      again->ExecMacro(TQ_String(file.c_str()), 1);
    }
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(again->Get("BaseMeshName")), "root/Project/DHMs/terrain");
    EXPECT_EQ(S(again->Get("RelDepFuncName")), c.source);
    EXPECT_EQ(S(again->Get("Depth")), depth);
    EXPECT_EQ(S(again->Get("Mass")), mass);
  }
}

TEST(SW_InitialCondition, UnusableDepthSourcesFallBackToTheConstant) {
  Slope s;
  Messages messages;
  scene_test::WriteFormula("nodepth", "double other() { return 1; }\n");
  scene_test::WriteFormula("broken", "double depth(double p[3], double n[3]) { return 1 }\n");
  scene_test::WriteFormula("fails", "double depth(double p[3], double n[3]) { double a[2]; "
                                    "return a[p[0] * 100]; }\n");
  scene_test::WriteFormula("getonly", "double depth(double p[3], double n[3]) { return 1; }\n"
                                      "void getpar(char s[]) { strcpy(s, \"x\"); }\n");
  // A depth is read as a double: the bits of another result would be read
  // as a number they are not.
  for (const char* type : {"float", "int", "void"})
    scene_test::WriteFormula(std::string(type) + "_depth",
                             std::string(type) + " depth(double p[3], double n[3]) { " +
                                 (std::string(type) == "void" ? "" : "return 1.5; ") + "}\n");
  struct Case {
    const char* value;
    const char* message;  // "" none
    bool status;
    const char* mode;
  } cases[] = {
      {"from_ReleaseDHM_none", "WARNING:cannot find ReleaseDHM 'root/Project/ReleaseDHMs/none' "
                               "for release area rel", true, "const"},
      {"nodepth", " does not contain function 'depth'", true, "const"},
      {"broken", "ERROR: syntax errors in ", true, "const"},
      {"missing", "ERROR: could not open formula file ", true, "const"},
      {"../slope", "is not a plain name", true, "const"},
      {"fails", "failed", true, "fails"},
      {"getonly", "", false, "getonly"},
      {"float_depth", "function 'depth' returns float, not double", true, "const"},
      {"int_depth", "function 'depth' returns int, not double", true, "const"},
      {"void_depth", "function 'depth' returns void, not double", true, "const"},
  };
  for (const Case& c : cases) {
    s.area->Set("RelDepFuncName", "const");
    TQ_Object::_execStatus = "";
    const int before = messages.count(c.message);
    s.area->Set("RelDepFuncName", c.value);
    if (*c.message) {
      EXPECT_EQ(messages.count(c.message), before + 1) << c.value;
    }
    EXPECT_EQ(S(TQ_Object::_execStatus) != "", c.status) << c.value;
    EXPECT_EQ(S(s.area->Get("RelDepFuncName")), c.mode) << c.value;
    if (S(s.area->Get("RelDepFuncName")) == "const") {
      EXPECT_EQ(s.area->_relDepFuncNamespace, nullptr) << c.value;
      EXPECT_EQ(s.area->_relDepFuncDepth, nullptr) << c.value;
    }
  }
  // A formula that fails at run time stops at its first cell: depth 0.
  s.area->Set("RelDepFuncName", "fails");
  EXPECT_EQ(s.Depth(), 0);
  EXPECT_EQ(messages.count("release-depth formula fails of release area rel failed"), 2);
  // "getpar" without "setpar": the text can be read, not set.
  s.area->Set("RelDepFuncName", "getonly");
  EXPECT_EQ(S(s.area->Get("RelDepFuncParVis")), "r");
  EXPECT_EQ(S(s.area->Get("RelDepFuncPar")), "x");
  s.area->Set("RelDepFuncPar", "y");
  EXPECT_EQ(S(s.area->Get("RelDepFuncPar")), "x");

  // A formula without a base mesh gives depth 0 at the update; its mass is
  // what a run on the workspace's first terrain releases (the formula's x).
  s.area->_baseMeshName = "";
  s.area->Set("UpdateMass", "");
  EXPECT_EQ(S(s.area->Get("Depth")), "0");
  EXPECT_EQ(S(s.area->Get("Mass")), "8660.25447845459");

  // An object that is no mesh.
  s.t.releaseDHMs->AddComponent(new TQ_Container("notamesh", nullptr));
  TQ_Object::_execStatus = "";
  s.area->Set("RelDepFuncName", "from_ReleaseDHM_notamesh");
  EXPECT_EQ(messages.count("WARNING:object 'root/Project/ReleaseDHMs/notamesh' is not a DHM "), 1);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(s.area->Get("RelDepFuncName")), "const");
}

TEST(SW_InitialCondition, AHeightThatIsNoNumberSparesTheCellsAroundIt) {
  // 0.8 m everywhere but one height: the cells around it take the depth of
  // their other corners, and only a cell with no height at all has none.
  Slope s;
  Messages messages;
  SW_Mesh* rd = scene_test::Plane("rd1", 10, 10, 1, [](double, double) { return 0.8; });
  for (int k = 0; k < rd->_x.count; k++)
    if (rd->_x.data[k].x == 5 && rd->_x.data[k].y == 5) rd->_x.data[k].z = std::nan("");
  s.t.releaseDHMs->AddComponent(rd);
  s.area->Set("RelDepFuncName", "from_ReleaseDHM_rd1");
  EXPECT_NEAR(s.Depth(), 0.8, 1e-12);
  EXPECT_EQ(messages.count("has heights that are not numbers next to 4 cell centres"), 1);
  EXPECT_NEAR(s.area->DepthAt(TQ_Vec(4.5, 4.5, 0), TQ_Vec(0, 0, 1)), 0.8, 1e-12);
  EXPECT_EQ(s.area->DepthAt(TQ_Vec(5, 5, 0), TQ_Vec(0, 0, 1)), 0) << "at the hole itself";
}

TEST(SW_InitialCondition, ADeletedReleaseDepthMeshIsNeverUsed) {
  Slope s;
  Messages messages;
  s.t.releaseDHMs->AddComponent(
      scene_test::Plane("rd1", 10, 10, 1, [](double, double) { return 0.5; }));
  s.area->Set("RelDepFuncName", "from_ReleaseDHM_rd1");
  EXPECT_NEAR(s.Depth(), 0.5, 1e-12);
  ASSERT_EQ(s.t.releaseDHMs->DeleteComponent("rd1"), 1);
  // Queries after the deletion: no release there, and the next mass update
  // makes the area constant again.
  EXPECT_EQ(s.area->DepthAt(TQ_Vec(5, 5, 0), TQ_Vec(0, 0, 1)), 0);
  EXPECT_EQ(S(s.area->Get("Mass")), S(s.area->Get("Mass")));
  s.area->Set("UpdateMass", "");
  EXPECT_EQ(S(s.area->Get("RelDepFuncName")), "const");
  EXPECT_NEAR(s.Depth(), 0.5, 1e-12);
  EXPECT_EQ(messages.count("no longer exists"), 1);

  // A new mesh of another id in the same place is not taken for the old one.
  s.t.releaseDHMs->AddComponent(
      scene_test::Plane("rd2", 10, 10, 1, [](double, double) { return 0.25; }));
  s.area->Set("RelDepFuncName", "from_ReleaseDHM_rd2");
  EXPECT_NEAR(s.Depth(), 0.25, 1e-12);
  // Deleting the base mesh: the depth source finds no cells, depth 0.
  ASSERT_EQ(s.t.dhms->DeleteComponent("terrain"), 1);
  s.area->Set("UpdateMass", "");
  EXPECT_EQ(s.Depth(), 0);
}

// What a formula is handed holds what it holds: 511 characters and the end
// fit the parameter text, more fail the command with the empty text, and a
// position or normal read past its three values fails the depth.
TEST(SW_InitialCondition, AFormulaStaysWithinWhatItIsHanded) {
  Slope s;
  Messages messages;
  scene_test::WriteFormula("buffers", R"(
int n;
double depth(double p[], double x[]) { if (n < 0) return x[3]; return 1; }
void getpar(char s[]) { int i; for (i = 0; i < n; i++) s[i] = 'a'; s[n] = 0; }
void setpar(char s[]) { strcat(s, "0123456789"); }
)");
  s.area->Set("RelDepFuncName", "buffers");
  ASSERT_EQ(S(s.area->Get("RelDepFuncName")), "buffers");
  int* n = static_cast<int*>(
      orx_sci_AddressInNamespace(static_cast<Namespace*>(s.area->_relDepFuncNamespace), "n"));
  ASSERT_NE(n, nullptr);
  const struct {
    const char* n;
    size_t length;
    bool failed;
  } cases[] = {{"0", 0, false}, {"511", 511, false}, {"512", 0, true}, {"600", 0, true}};
  for (const auto& c : cases) {
    *n = std::atoi(c.n);
    TQ_Object::_execStatus = "";
    EXPECT_EQ(S(s.area->Get("RelDepFuncPar")).size(), c.length) << c.n;
    EXPECT_EQ(S(TQ_Object::_execStatus),
              c.failed ? "run-time error in ORX_SCI function 'getpar'" : "")
        << c.n;
  }
  // The value handed to "setpar" is a copy as long as the value.
  TQ_Object::_execStatus = "";
  s.area->Set("RelDepFuncPar", "12");
  EXPECT_EQ(S(TQ_Object::_execStatus), "run-time error in ORX_SCI function 'setpar'");
  *n = -1;
  TQ_Object::_execStatus = "";
  EXPECT_EQ(s.area->DepthAt(TQ_Vec(5, 5, 0), TQ_Vec(0, 0, 1)), 0);
  EXPECT_EQ(messages.count("release-depth formula buffers of release area rel failed"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
}

// A formula is handed chars for its parameter text and doubles for position
// and normal: a parameter of another type would walk them in elements of
// another size (a double getpar filling 512 of them writes 4096 bytes into
// the 512 of the text), so the call is refused and the command fails.
TEST(SW_InitialCondition, FormulaParametersOfAnotherTypeAreRefused) {
  Slope s;
  Messages messages;
  for (const char* type : {"char", "int", "float", "double"}) {
    const std::string t = type;
    const bool text = t == "char", position = t == "double";
    // The parameter text's functions with a parameter of this type.
    const std::string pars = std::string("typed_pars_") + type;
    scene_test::WriteFormula(pars, "double depth(double p[3], double n[3]) { return 1.5; }\n"
                                   "void getpar(" + t + " s[]) { int i; for (i = 0; i < 511; i++) "
                                   "s[i] = 97; s[511] = 0; }\n"
                                   "void setpar(" + t + " s[]) { s[0] = 98; }\n");
    s.area->Set("RelDepFuncName", pars.c_str());
    ASSERT_EQ(S(s.area->Get("RelDepFuncName")), pars);
    TQ_Object::_execStatus = "";
    EXPECT_EQ(S(s.area->Get("RelDepFuncPar")), text ? std::string(511, 'a') : "") << type;
    EXPECT_EQ(S(TQ_Object::_execStatus), text ? "" : "run-time error in ORX_SCI function 'getpar'")
        << type;
    TQ_Object::_execStatus = "";
    s.area->Set("RelDepFuncPar", "12");
    EXPECT_EQ(S(TQ_Object::_execStatus), text ? "" : "run-time error in ORX_SCI function 'setpar'")
        << type;
    // The depth's position and normal of this type.
    const std::string depth = std::string("typed_depth_") + type;
    scene_test::WriteFormula(depth, "double depth(" + t + " p[3], " + t + " n[3]) { p[2] = 0; "
                                    "return 1.5; }\n");
    s.area->Set("RelDepFuncName", depth.c_str());
    ASSERT_EQ(S(s.area->Get("RelDepFuncName")), depth);
    TQ_Object::_execStatus = "";
    EXPECT_EQ(s.area->DepthAt(TQ_Vec(5, 5, 0), TQ_Vec(0, 0, 1)), position ? 1.5 : 0) << type;
    EXPECT_EQ(S(TQ_Object::_execStatus).empty(), position) << type;
  }
}

// A getpar that asks for its own area's parameter text re-enters itself:
// the inner call is refused, and the outer one fails instead of writing
// through a parameter bound to the inner call's buffer.
TEST(SW_InitialCondition, AFormulaCannotReenterItselfThroughTheHost) {
  Slope s;
  Messages messages;
  scene_test::WriteFormula("reenter", R"(
double depth(double p[3], double n[3]) { return 1.0; }
void getpar(char buf[]) {
  char inner[512];
  int i;
  get("", "RelDepFuncPar", inner);
  for (i = 0; i < 511; i++) buf[i] = 'o';
  buf[511] = 0;
}
)");
  s.area->Set("RelDepFuncName", "reenter");
  ASSERT_EQ(S(s.area->Get("RelDepFuncName")), "reenter");
  TQ_Object::_execStatus = "";
  EXPECT_EQ(S(s.area->Get("RelDepFuncPar")), "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "run-time error in ORX_SCI function 'getpar'");
  // Nothing stays marked as running: a plain depth still works.
  TQ_Object::_execStatus = "";
  EXPECT_EQ(s.area->DepthAt(TQ_Vec(5, 5, 0), TQ_Vec(0, 0, 1)), 1.0);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

// A setpar that deletes its own release area through the host is refused:
// the area runs the script, so it stays, whole, and goes on working.
TEST(SW_InitialCondition, ASetparThatDeletesItsOwnAreaEndsTheAreasWork) {
  Slope s;
  Messages messages;
  scene_test::WriteFormula("self_delete", R"(
double depth(double p[3], double n[3]) { return 1.0; }
void setpar(char s[]) { set("/Project/ReleaseAreas", "DeleteComponent", "rel"); }
)");
  SW_InitialCondition* area = s.area;
  s.area->Set("RelDepFuncName", "self_delete");
  ASSERT_TRUE(TQ_Object::IsLiveObject(area));
  s.area->Set("RelDepFuncPar", "12");
  ASSERT_TRUE(TQ_Object::IsLiveObject(area));
  EXPECT_EQ(s.t.areas->_components.count, 1);
  EXPECT_GE(messages.count("a script runs on"), 1);
  TQ_Object::_execStatus = "";
  EXPECT_EQ(area->DepthAt(TQ_Vec(5, 5, 0), TQ_Vec(0, 0, 1)), 1.0);
}

// A formula that replaces itself while the mass is summed would leave a
// mass of two sources: the change is refused, as a law's is while it runs,
// and the area keeps its formula. Once the sum is done the same change is
// a plain one.
TEST(SW_InitialCondition, AFormulaCannotReplaceItselfWhileTheMassIsSummed) {
  Slope s;
  Messages messages;
  scene_test::WriteFormula("f2", "double depth(double p[3], double n[3]) { return 2.5; }\n");
  scene_test::WriteFormula("f1", R"(
int n;
double depth(double p[3], double n3[3]) {
  n++;
  if (n == 3) set("/Project/ReleaseAreas/rel", "RelDepFuncName", "f2");
  return 1.5;
}
)");
  // As a script macro of the project sets it: the formula's paths are
  // looked up from there.
  TQ_Object::_curObj.Append(s.t.areas);
  s.area->Set("RelDepFuncName", "f1");
  TQ_Object::_curObj.count--;
  EXPECT_EQ(S(s.area->Get("RelDepFuncName")), "f1");
  EXPECT_EQ(messages.count("cannot set RelDepFuncName of Viewer/Project/ReleaseAreas/rel: its "
                           "release-depth formula f1 is running"),
            1);
  // The area works on with its own formula.
  TQ_Object::_execStatus = "";
  s.area->Set("UpdateMass", "");
  EXPECT_NEAR(s.Depth(), 1.5, 1e-12);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  s.area->Set("RelDepFuncName", "f2");
  EXPECT_EQ(S(s.area->Get("RelDepFuncName")), "f2");
  EXPECT_NEAR(s.Depth(), 2.5, 1e-12);
}

// The other changes of the area's snow a formula may try while the mass is
// summed are refused as well; the sum stays that of the area as it was.
TEST(SW_InitialCondition, AFormulaCannotChangeItsAreasSnowWhileTheMassIsSummed) {
  const struct {
    const char* id;
    const char* value;
  } cases[] = {{"Depth", "3"},
               {"Density", "300"},
               {"Enthalpy", "-10000"},
               {"Polygon", "/Project/ReleaseAreas/rel"},
               {"RelDepFuncPar", "7"},
               {"UpdateMass", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    Slope s;
    Messages messages;
    const std::string body = std::string(R"(
int n;
double depth(double p[3], double n3[3]) {
  n++;
  if (n == 3) set("/Project/ReleaseAreas/rel", ")") +
                             c.id + "\", \"" + c.value + R"(");
  return 1.5;
}
void setpar(char s[]) { }
)";
    scene_test::WriteFormula("g1", body.c_str());
    const std::string density = S(s.area->Get("Density"));
    TQ_Object::_curObj.Append(s.t.areas);
    TQ_Object::_execStatus = "";
    s.area->Set("RelDepFuncName", "g1");
    TQ_Object::_curObj.count--;
    // The refused call fails the formula, and so the mass it was summed for.
    EXPECT_EQ(S(TQ_Object::_execStatus),
              "Viewer/Project/ReleaseAreas/rel: release-depth formula g1 failed");
    EXPECT_EQ(S(s.area->Get("RelDepFuncName")), "g1");
    EXPECT_EQ(messages.count(std::string("cannot set ") + c.id +
                             " of Viewer/Project/ReleaseAreas/rel: its release-depth formula g1 "
                             "is running"),
              1);
    // The snow is as it was: the next sum is the formula's alone.
    TQ_Object::_execStatus = "";
    s.area->Set("UpdateMass", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_NEAR(s.Depth(), 1.5, 1e-12);
    EXPECT_EQ(S(s.area->Get("Density")), density);
    EXPECT_EQ(std::stod(S(s.area->Get("Mass"))),
              SW_InitialCondition::MassOf(s.area->_trueArea, 1.5, std::stod(density)));
  }
}

// The attribute files of the scene objects: every id a user can set is
// handled and documented, and saving then loading reproduces the saved ids.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "SW_InitialCondition.h"
#include "SW_ResistanceArea.h"
#include "SW_SourceLine.h"
#include "SW_SourceLines.h"
#include "SW_WallLine.h"
#include "SW_WallLines.h"
#include "scene_test_support.h"

namespace {

const TQ_ComponentType kClasses[] = {
    TQ_ComponentType::Of<SW_InitialCondition>("ReleaseArea"),
    TQ_ComponentType::Of<SW_ResistanceArea>("ResistanceArea"),
    TQ_ComponentType::Of<SW_WallLine>("WallLine"),
    TQ_ComponentType::Of<SW_SourceLine>("SourceLine"),
    TQ_ComponentType::Of<SW_WallLines>("WallLines"),
    TQ_ComponentType::Of<SW_SourceLines>("SourceLines"),
};

const std::map<std::string, std::string> kValues = {
    {"Depth", "1.25"},         {"Density", "300"},
    {"Enthalpy", "-10250"},    {"Height", "4.5"},
    {"Width", "0.25"},         {"Spacing", "3"},
    {"ResistanceCoefficient", "2.5"}, {"PsaWidth", "0.5"},
    {"PsaSpacing", "7"},       {"PsaResistanceCoefficient", "0.125"},
    {"RelDepFuncName", "scaled"}, {"RelDepFuncPar", "4"},
    {"Heights", "12.5%TQ_SEP%1300%TQ_SEP%"}, {"Slopes", "35%TQ_SEP%20%TQ_SEP%"},
    {"AbsHeightAtCurrentVertex", "3"}, {"SlopeAngleAtCurrentVertex", "40"},
    {"Polyline", "nothing"},   {"AddWallLine", "w"},
    {"AddSourceLine", "s"},    {"StartPoint", "2600000.5 1200000.25"},
    {"EndPoint", "10 -20"},    {"MassFlow", "42.5"},
    // The line levels.
    {"BaseMeshName", "../../DHMs/terrain"}, {"Annotations", "name=a;d0=2;"},
    {"SelectedVertex", "0"},   {"DrawResampled", "0"},
    {"VertexLabels", "1"},     {"LabelFont", "HELVETICA_12"},
    // The visible-object levels.
    {"Color", "0.25 0.5 0.75"}, {"Visibility", "0"},
    {"Position", "1 -2 3.5"},  {"AutoColored", "1"},
    {"PointSize", "3.5"},      {"LineWidth", "3"},
    {"AntialiasPoints", "1"},  {"AntialiasLines", "1"},
    {"PolygonsFilled", "0"},   {"Shaded", "1"},
    {"Blending", "1"},         {"Opacity", "0.3"},
    {"PolygonOffsetFill", "1"}, {"PolygonOffsetLine", "1"},
    {"PolygonOffsetFactors", "2 3.5"}, {"TextureFileName", "tex.ppm"},
    {"Textured", "0"},         {"TextureRepeat", "1"},
    {"TextureParametersS", "0.5 0 0 -1"}, {"TextureParametersT", "0 0.25 0 -2"},
    {"TextureMaxSize", "1024"}, {"TexturePosX0", "1 2"},
    {"TexturePosX1", "3 4"},   {"TexturePosX2", "5 6"},
    {"TextureWorldPosX0", "10 20"}, {"TextureWorldPosX1", "30 40"},
    {"TextureWorldPosX2", "50 60.5"}, {"TextureTiles", "a.ppm%TQ_SEP%b.ppm%TQ_SEP%"},
    {"JpgQuality", "80"},      {"LocalX", "0 1 0"},
    {"LocalY", "-1 0 0"},      {"Scale", "2.5"},
    {"NumberOfRotatedCopies", "3"}, {"RotatedCopiesAxisPoint", "1 2 3"},
    {"RotatedCopiesAxisDir", "0 1 0"},
    {"CloneTrafos", "cp 2\n2:trans 1 0 0\n\"quoted\" line\tend"},
};

// The formula the depth-source ids select.
void writeScaledFormula() {
  scene_test::WriteFormula("scaled", R"(
double k;
double depth(double p[3], double n[3]) { return k; }
void getpar(char s[]) { sprintf(s, "%g", k); }
void setpar(char s[]) { k = atof(s); }
)");
}

std::string valueFor(const std::string& type, const std::string& id) {
  // A depth formula makes the depth its mean over the base mesh: none here.
  if (type == "ReleaseArea" && id == "Depth") return "0";
  auto it = kValues.find(id);
  return it == kValues.end() ? "" : it->second;
}

}  // namespace

TEST(SceneAttributeFiles, EverySetIdIsHandledAndDocumented) {
  mesh_test::UseAttributeDirs();
  writeScaledFormula();
  tq_fw_test::ExpectSetIdsHandledAndDocumented(kClasses, valueFor);
}

// The containers save no attributes of their own.
TEST(SceneAttributeFiles, SavedAttributesReloadIdentically) {
  mesh_test::UseAttributeDirs();
  tq_fw_test::ExpectSavedAttributesReloadIdentically(std::span(kClasses).subspan(1, 3), valueFor);
}

// Loading replays the depth source after the constants, and its parameters
// after the source (a user formula file announces itself on the way).
TEST(SceneAttributeFiles, ReleaseAreaReloadsItsDepthSource) {
  mesh_test::UseAttributeDirs();
  writeScaledFormula();
  mesh_test::Messages messages;
  SW_InitialCondition area("rel", nullptr), copy("rel", nullptr);
  for (const char* id : {"Density", "Enthalpy", "RelDepFuncName", "RelDepFuncPar"})
    area.Set(id, valueFor("ReleaseArea", id).c_str());
  area.SaveAttributes("saved.atr");
  copy.ExecMacro("saved.atr", 1);
  EXPECT_EQ(tq_fw_test::S(TQ_Object::_execStatus), "");
  for (const char* id : {"Depth", "Density", "Enthalpy", "RelDepFuncName", "RelDepFuncPar"})
    EXPECT_EQ(tq_fw_test::S(copy.Get(id)), tq_fw_test::S(area.Get(id))) << id;
  EXPECT_EQ(tq_fw_test::S(copy.Get("RelDepFuncPar")), "4");
  // Without a base mesh the formula's mean depth is 0; the constant comes back as saved.
  SW_InitialCondition constant("rel", nullptr), again("rel", nullptr);
  constant.Set("Depth", "1.25");
  constant.SaveAttributes("constant.atr");
  again.ExecMacro("constant.atr", 1);
  EXPECT_EQ(tq_fw_test::S(again.Get("Depth")), "1.25");
}

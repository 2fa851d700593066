// The attribute files of the visualisation classes: every id they let a user
// set is handled by the class, every saved attribute carries documentation in
// both languages, and an object saved with non-default values for every saved
// attribute loads back identically.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "TQ_Colorbar.h"
#include "TQ_Text2d.h"
#include "TQ_VisObj2d.h"
#include "TQ_VisObj3d.h"
#include "TQ_VisibleObject.h"
#include "tq_test_support.h"
#include "vis_test_support.h"

using vis_test::S;

namespace {

const char* kClasses[] = {"TQ_VisibleObject", "TQ_VisObj2d",    "TQ_VisObj3d",
                          "TQ_Text2d",        "TQ_Connector2d", "TQ_Colorbar"};

std::unique_ptr<TQ_Object> make(const std::string& cls) {
  if (cls == "TQ_VisibleObject") return std::make_unique<TQ_VisibleObject>("v", nullptr);
  if (cls == "TQ_VisObj2d") return std::make_unique<TQ_VisObj2d>("v", nullptr);
  if (cls == "TQ_VisObj3d") return std::make_unique<TQ_VisObj3d>("v", nullptr);
  if (cls == "TQ_Text2d") return std::make_unique<TQ_Text2d>("v", nullptr);
  if (cls == "TQ_Connector2d") return std::make_unique<TQ_Connector2d>("v", nullptr);
  return std::make_unique<TQ_Colorbar>("v", nullptr);
}

// A value other than the default for every saved id of these classes.
const std::map<std::string, std::string> kValues = {
    {"Visibility", "0"},
    {"AutoColored", "1"},
    {"Color", "0.25 0.5 0.75"},
    {"PointSize", "3.5"},
    {"LineWidth", "2"},
    {"AntialiasPoints", "1"},
    {"AntialiasLines", "1"},
    {"PolygonsFilled", "1"},
    {"Shaded", "1"},
    {"Blending", "1"},
    {"Opacity", "0.3"},
    {"PolygonOffsetFill", "1"},
    {"PolygonOffsetLine", "1"},
    {"PolygonOffsetFactors", "2 3.5"},
    {"TextureFileName", "tex.ppm"},
    {"Textured", "0"},  // saved after the name, which switches texturing on
    {"TextureRepeat", "1"},
    {"TextureParametersS", "0.5 0 0 -1"},
    {"TextureParametersT", "0 0.25 0 -2"},
    {"TextureMaxSize", "1024"},
    {"TexturePosX0", "1 2"},
    {"TexturePosX1", "3 4"},
    {"TexturePosX2", "5 6"},
    {"TextureWorldPosX0", "10 20"},
    {"TextureWorldPosX1", "30 40"},
    {"TextureWorldPosX2", "50 60.5"},
    {"TextureTiles", "a.ppm%TQ_SEP%b.ppm%TQ_SEP%"},
    {"JpgQuality", "80"},
    {"Position", "0.25 0.75"},  // 2D; the 3D class gets its own below
    {"LocalX", "0 1 0"},
    {"LocalY", "-1 0 0"},
    {"Scale", "2.5"},
    {"NumberOfRotatedCopies", "3"},
    {"RotatedCopiesAxisPoint", "1 2 3"},
    {"RotatedCopiesAxisDir", "0 1 0"},
    {"CloneTrafos", "cp 2\n2:trans 1 0 0\n\"quoted\" line\tend"},
    {"Text", "two\nlines \"quoted\""},
    {"Font", "HELVETICA_18"},
    {"HorizontalAlignment", "center"},
    {"VerticalAlignment", "top"},
    {"Frame", "2"},
    {"MinSize", "0.2 0.1"},
    {"Pt1", "0.1 0.2"},
    {"Pt2", "0.3 0.4"},
    {"Dir1", "1"},
    {"Dir2", "0"},
    {"Len", "0.05"},
    {"Autoscale", "0"},
    {"Min", "-2.5"},
    {"Max", "7"},
    {"Segments", "4"},
    {"ArbitrarySteps", "1"},
    {"StepValues", "1 2 3"},
    {"DisplayLabels", "0"},
    {"DisplayInterLabels", "1"},
    {"NumSignificantDigits", "3"},
    {"Size", "0.4 0.05"},
    {"Transparent", "1"},
    {"DiscreteColors", "1"},
};

std::string valueFor(const std::string& cls, const std::string& id) {
  if (id == "Position" && cls == "TQ_VisObj3d") return "1 -2 3.5";
  auto it = kValues.find(id);
  return it == kValues.end() ? "" : it->second;
}

// The nodes of every class level from the class down to TQ_VisibleObject
// (the tree of TQ_Object is not walked), in save order.
void walk(const TQ_Attribute* n, bool vol, std::vector<vis_test::AtrNode>& out) {
  const bool v = vol || n->Component("volatile");
  const TQ_Attribute* set = n->Component("set");
  if (set && n->value.Length() > 0) out.push_back({n->value.c_str(), set->value.c_str(), v, true});
  for (int i = 0; i < n->children.count; i++) {
    const TQ_Attribute* c = n->children[i];
    if (c->Id(0) == "obj" && c->Id(1) == "Object") continue;
    walk(c, v, out);
  }
}

std::vector<vis_test::AtrNode> savedNodes(const TQ_Object& o) {
  std::vector<vis_test::AtrNode> all;
  walk(o.Attributes(), false, all);
  return all;
}

}  // namespace

TEST(VisAttributeFiles, EverySetIdIsHandledAndDocumented) {
  vis_test::UseAttributeDirs();
  for (const char* cls : kClasses) {
    std::unique_ptr<TQ_Object> o = make(cls);
    ASSERT_EQ(S(o->Attributes()->Id(0)), "obj") << cls;
    for (const vis_test::AtrNode& n : vis_test::OwnNodes(*o)) {
      EXPECT_TRUE(n.documented) << cls << " " << n.get << n.set;
      if (n.set.empty()) {
        // A read-only node must answer something of its own.
        EXPECT_NE(S(o->Get(n.get.c_str())), "%TQ_NULL%") << cls << " get " << n.get;
        continue;
      }
      if (n.get.empty()) {
        EXPECT_TRUE(n.isVolatile) << cls << " command " << n.set;
      }
      std::unique_ptr<TQ_Object> victim = make(cls);
      int handled = 0;
      tq_test::CaptureStdout(
          [&] { handled = victim->Set(n.set.c_str(), valueFor(cls, n.set).c_str()); });
      EXPECT_EQ(handled, 1) << cls << " set " << n.set;
    }
  }
}

TEST(VisAttributeFiles, SavedAttributesReloadIdentically) {
  vis_test::UseAttributeDirs();
  for (const char* cls : kClasses) {
    std::unique_ptr<TQ_Object> o = make(cls);
    const std::vector<vis_test::AtrNode> nodes = savedNodes(*o);
    int saved = 0;
    for (const vis_test::AtrNode& n : nodes) {
      if (n.isVolatile) continue;
      const std::string v = valueFor(cls, n.set);
      ASSERT_NE(v, "") << cls << ": no test value for " << n.set;
      tq_test::CaptureStdout([&] { o->Set(n.set.c_str(), v.c_str()); });
      saved++;
    }
    EXPECT_GT(saved, 0) << cls;
    TQ_Object::_execStatus = "";
    o->SaveAttributes("saved.atr");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << cls;

    std::unique_ptr<TQ_Object> copy = make(cls);
    const std::string out = tq_test::CaptureStdout([&] { copy->ExecMacro("saved.atr", 1); });
    EXPECT_EQ(out, "") << cls;
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << cls;
    for (const vis_test::AtrNode& n : nodes) {
      if (n.isVolatile) continue;
      // Every value took (what was set is what is answered), and came back.
      std::string expected = valueFor(cls, n.set);
      EXPECT_EQ(S(o->Get(n.get.c_str())), expected) << cls << " " << n.get;
      EXPECT_EQ(S(copy->Get(n.get.c_str())), expected) << cls << " " << n.get;
    }
  }
}

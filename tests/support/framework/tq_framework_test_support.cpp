// Implementation of the framework-level test support.
#include "tq_framework_test_support.h"

#include <gtest/gtest.h>

#include <map>

#include "tq_test_support.h"

namespace tq_fw_test {

// The directories, status and flags set here are static members of TQ_Object, so they carry over
// from test to test in one process. Clearing the status and both command flags keeps an earlier
// test's state out of the next.
void UseAttributeDirs(const std::string& userDir) {
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  TQ_Object::SetUserAttributesDirectory(TQ_String(userDir.c_str()));
  TQ_Object::_execStatus = "";
  TQ_Object::_reportCommands = 0;
  TQ_Object::_explainCommands = 0;
  TQ_Object::SetLanguage("default");
}

namespace {

// Walks depth first, parents before children, and cuts off each subtree that starts at an "obj"
// node. The root is an "obj" node itself, so without the root flag the walk would end at once with
// an empty list.
void ownTree(const TQ_Attribute* node, std::vector<const TQ_Attribute*>& out, bool root) {
  if (!root && node->Id(0) == "obj") return;
  out.push_back(node);
  for (int i = 0; i < node->children.count; i++) ownTree(node->children[i], out, false);
}

// Volatility is inherited: a node is volatile if it or a node above it in the walk has a
// "volatile" component, so the flag is handed down the recursion.
void collectOwn(const TQ_Attribute* n, bool volatileAbove, std::vector<AtrNode>& out) {
  const bool isVolatile = volatileAbove || n->Component("volatile") != nullptr;
  const TQ_Attribute* set = n->Component("set");
  const TQ_String kind = n->Id(0);
  // The kinds named here are not recorded themselves, but the loop below still visits their
  // children. A node without a value counts only if it has a "set" component; it is then listed
  // with an empty get, which marks a command.
  if (!(kind == "doc") && !(kind == "german") && !(kind == "set") && !(kind == "vis") &&
      !(kind == "options") && !(kind == "volatile") && (n->value.Length() > 0 || set)) {
    const TQ_Attribute* doc = n->Component("doc");
    const bool documented =
        doc && doc->value.Length() > 0 && doc->Component("german") && n->Component("german");
    out.push_back({n->value.c_str(), set ? set->value.c_str() : "", isVolatile, documented});
  }
  for (int i = 0; i < n->children.count; i++) {
    const TQ_Attribute* c = n->children[i];
    if (c->Id(0) == "obj") continue;  // the base class's tree
    collectOwn(c, isVolatile, out);
  }
}

// Unlike collectOwn, this goes into base-class trees too and stops only at the one of "Object",
// since a saved file also holds inherited attributes.
void collectSaved(const TQ_Attribute* n, bool vol, std::vector<AtrNode>& out) {
  const bool v = vol || n->Component("volatile");
  const TQ_Attribute* set = n->Component("set");
  // Only nodes that can be both read and set are listed, volatile ones included, so callers must
  // skip those. The last field is a fixed true: documentation is not checked here.
  if (set && n->value.Length() > 0) out.push_back({n->value.c_str(), set->value.c_str(), v, true});
  for (int i = 0; i < n->children.count; i++) {
    const TQ_Attribute* c = n->children[i];
    if (c->Id(0) == "obj" && c->Id(1) == "Object") continue;
    collectSaved(c, v, out);
  }
}

}  // namespace

void OwnTreeNodes(const TQ_Attribute* root, std::vector<const TQ_Attribute*>& out) {
  ownTree(root, out, true);
}

std::vector<AtrNode> OwnNodes(const TQ_Object& o) {
  std::vector<AtrNode> out;
  collectOwn(o.Attributes(), false, out);
  return out;
}

std::vector<AtrNode> SavedNodes(const TQ_Object& o) {
  std::vector<AtrNode> out;
  collectSaved(o.Attributes(), false, out);
  return out;
}

std::unique_ptr<TQ_Object> Make(const TQ_ComponentType& type) {
  return std::unique_ptr<TQ_Object>(type.create("o", nullptr));
}

void ExpectSetIdsHandledAndDocumented(std::span<const TQ_ComponentType> types,
                                      const TestValue& value) {
  for (const TQ_ComponentType& type : types) {
    const std::string cls = type.type;
    std::unique_ptr<TQ_Object> o = Make(type);
    // A failed ASSERT leaves the whole function, so the types after this one go unchecked, while a
    // failed EXPECT lets the loop go on.
    ASSERT_EQ(S(o->Attributes()->Id(0)), "obj") << cls;
    EXPECT_EQ(S(o->Type()), cls);
    for (const AtrNode& n : OwnNodes(*o)) {
      EXPECT_TRUE(n.documented) << cls << " " << n.get << n.set;
      if (n.set.empty()) {
        // A read-only node must answer something of its own.
        EXPECT_NE(S(o->Get(n.get.c_str())), "%TQ_NULL%") << cls << " get " << n.get;
        continue;
      }
      if (n.get.empty()) {
        EXPECT_TRUE(n.isVolatile) << cls << " command " << n.set;
      }
      // Each set runs on a new object, so no command sees the effects of an earlier one, and the
      // reads above always meet an object nothing was set on.
      std::unique_ptr<TQ_Object> victim = Make(type);
      int handled = 0;
      tq_test::CaptureStdout(
          [&] { handled = victim->Set(n.set.c_str(), value(cls, n.set).c_str()); });
      EXPECT_EQ(handled, 1) << cls << " set " << n.set;
    }
  }
}

// Sets every non-volatile attribute on one object, saves it, runs the file on a second object and
// compares both with the test values. The comparison is by text, so a value must be written
// exactly as Get answers it.
void ExpectSavedAttributesReloadIdentically(std::span<const TQ_ComponentType> types,
                                            const TestValue& value) {
  for (const TQ_ComponentType& type : types) {
    const std::string cls = type.type;
    std::unique_ptr<TQ_Object> o = Make(type);
    const std::vector<AtrNode> nodes = SavedNodes(*o);
    int saved = 0;
    for (const AtrNode& n : nodes) {
      if (n.isVolatile) continue;
      const std::string v = value(cls, n.set);
      ASSERT_NE(v, "") << cls << ": no test value for " << n.set;
      tq_test::CaptureStdout([&] { o->Set(n.set.c_str(), v.c_str()); });
      saved++;
    }
    // Without this, a type with no attributes to save would pass with nothing compared.
    EXPECT_GT(saved, 0) << cls;
    TQ_Object::_execStatus = "";
    o->SaveAttributes("saved.atr");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << cls;

    std::unique_ptr<TQ_Object> copy = Make(type);
    // The status is known to be empty here, as the ASSERT above would have returned otherwise, so
    // an entry found afterwards comes from the reload.
    const std::string out = tq_test::CaptureStdout([&] { copy->ExecMacro("saved.atr", 1); });
    EXPECT_EQ(out, "") << cls;
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << cls;
    for (const AtrNode& n : nodes) {
      if (n.isVolatile) continue;
      // Every value took (what was set is what is answered), and came back.
      std::string expected = value(cls, n.set);
      EXPECT_EQ(S(o->Get(n.get.c_str())), expected) << cls << " " << n.get;
      EXPECT_EQ(S(copy->Get(n.get.c_str())), expected) << cls << " " << n.get;
    }
  }
}

// An unknown id gives an empty string, which the reload check reports as a missing test value.
std::string VisualBaseTestValue(const std::string& id) {
  static const std::map<std::string, std::string> kValues = {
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
      {"LocalX", "0 1 0"},
      {"LocalY", "-1 0 0"},
      {"Scale", "2.5"},
      {"NumberOfRotatedCopies", "3"},
      {"RotatedCopiesAxisPoint", "1 2 3"},
      {"RotatedCopiesAxisDir", "0 1 0"},
      {"CloneTrafos", "cp 2\n2:trans 1 0 0\n\"quoted\" line\tend"},
  };
  auto it = kValues.find(id);
  return it == kValues.end() ? "" : it->second;
}

}  // namespace tq_fw_test

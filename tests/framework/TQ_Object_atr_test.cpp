// The attribute files of the framework's classes: every set id they list is
// handled, every get id answered, every command is volatile, and saving an
// object's attributes then replaying them reproduces every saved value.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "TQ_Container.h"
#include "TQ_Controller.h"
#include "TQ_Object.h"
#include "TQ_TerminalController.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;
using tq_fw_test::OwnTreeNodes;

namespace {

// The smallest concrete controller, to reach the class's files.
class TestController : public TQ_Controller {
 public:
  using TQ_Controller::TQ_Controller;
  void Run(int, int, const TQ_String&, const TQ_String&, int) override {}
};

// Every framework class, made from its type name as a container makes it.
const TQ_ComponentType kClasses[] = {
    TQ_ComponentType::Of<TQ_Object>("Object"),
    TQ_ComponentType::Of<TQ_Container>("Container"),
    TQ_ComponentType::Of<TestController>("Controller"),
    TQ_ComponentType::Of<TQ_TerminalController>("TerminalController"),
};

}  // namespace

TEST(TQ_ObjectAttributeFiles, EveryListedIdIsHandledAndCommandsAreVolatile) {
  fw_test::UseAttributeDirs();
  for (const TQ_ComponentType& type : kClasses) {
    const char* cls = type.type;
    std::unique_ptr<TQ_Object> o = tq_fw_test::Make(type);
    EXPECT_EQ(S(o->Type()), cls);
    std::vector<const TQ_Attribute*> nodes;
    OwnTreeNodes(o->Attributes(), nodes);
    EXPECT_NE(o->Attributes()->Component("doc"), nullptr) << cls;
    EXPECT_NE(o->Attributes()->Component("german"), nullptr) << cls;
    for (const TQ_Attribute* n : nodes) {
      if (n->Id(1).Length() == 0) continue;  // "doc", "german", "set" ... are no attributes
      const TQ_Attribute* set = n->Component("set");
      if (n->value.Length() > 0) {
        EXPECT_NE(S(o->Get(n->value)), "%TQ_NULL%") << cls << " get " << S(n->value);
      }
      for (const char* child : {"vis", "options"}) {
        if (const TQ_Attribute* c = n->Component(child)) {
          EXPECT_NE(S(o->Get(c->value)), "%TQ_NULL%") << cls << " " << child << " " << S(c->value);
        }
      }
      if (!set) continue;
      if (n->value.Length() == 0) {
        EXPECT_NE(n->Component("volatile"), nullptr) << cls << " command " << S(set->value);
      }
      {
        EXPECT_NE(n->Component("doc"), nullptr) << cls << " " << S(n->id);
        EXPECT_NE(n->Component("german"), nullptr) << cls << " " << S(n->id);
      }
      // Run it on a throw-away object, silenced: only "handled" matters.
      std::unique_ptr<TQ_Object> victim = tq_fw_test::Make(type);
      int handled = 0;
      tq_test::CaptureStdout([&] { handled = victim->Set(set->value, ""); });
      EXPECT_EQ(handled, 1) << cls << " set " << S(set->value);
    }
  }
}

TEST(TQ_ObjectAttributeFiles, SavedAttributesReloadIdentically) {
  fw_test::UseAttributeDirs();
  for (const TQ_ComponentType& type : kClasses) {
    const char* cls = type.type;
    std::unique_ptr<TQ_Object> o = tq_fw_test::Make(type);
    EXPECT_EQ(S(o->Type()), cls);
    o->Set("Active", "0");
    o->Set("MacroRepetitions", "3");
    o->Set("MacroFileName", "with \"quotes\", (parens)\nand $ signs.macro");
    o->Set("SuppressCreatingComponents", "1");
    o->SaveAttributes("saved.atr");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    std::string text = tq_test::ReadFile("saved.atr");
    EXPECT_EQ(text.find("\"Id\""), std::string::npos) << text;
    EXPECT_EQ(text.find("ProjectDir"), std::string::npos) << text;

    std::unique_ptr<TQ_Object> copy = tq_fw_test::Make(type);
    std::string out = tq_test::CaptureStdout([&] { copy->ExecMacro("saved.atr", 1); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    std::vector<const TQ_Attribute*> nodes;
    OwnTreeNodes(TQ_Object::_attributes, nodes);
    OwnTreeNodes(o->Attributes(), nodes);
    for (const TQ_Attribute* n : nodes) {
      if (n->Component("set") && !n->Component("volatile") && n->value.Length() > 0) {
        EXPECT_EQ(S(copy->Get(n->value)), S(o->Get(n->value))) << cls << " " << S(n->value);
      }
    }
  }
}

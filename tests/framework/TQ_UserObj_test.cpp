// User-defined objects: descriptions given inline (with and without script)
// or by the name of a user class with its files, the type they give, the
// update pass, saving the description, and a description replaced while a
// group still offers its type.
#include "TQ_UserObj.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TQ_Group.h"
#include "fw_test_support.h"
#include "tq_test_support.h"

using fw_test::S;

namespace {

const char* kPlain = "obj.Thing\n\tatt.Speed:$speed\n\t\tset:$speed\n\tatt.Mass:Mass\n";

const char* kScripted =
    "obj.Engine\n\tatt.Power:Power\n\t\tset:Power\n"
    "//orx_sci\n"
    "void Power(char v[]) { if (strlen(v) == 0) strcpy(v, \"42\"); }\n"
    "void Update() { set(\"\", \"$updated\", \"yes\"); }\n";

}  // namespace

TEST(TQ_UserObj, InlineDescriptionsGiveTreeTypeAndScript) {
  fw_test::UseAttributeDirs();
  TQ_UserObj u("u", nullptr);
  EXPECT_EQ(S(u.Get("AttributesName")), "");
  EXPECT_EQ(S(u.Type()), "UserObject");

  u.Set("AttributesName", kPlain);
  EXPECT_EQ(S(u.Get("AttributesName")), kPlain);
  EXPECT_EQ(S(u.Type()), "Thing");
  EXPECT_TRUE(u.IsOfType("UserObject"));
  EXPECT_TRUE(u.IsOfType("Object"));
  EXPECT_EQ(u._objectNamespace, nullptr);
  // A declared id nothing serves; a "$" id is served by the variables.
  EXPECT_EQ(S(u.Get("Mass")), "%TQ_NULL%");
  EXPECT_EQ(u.Set("$speed", "3"), 1);
  EXPECT_EQ(S(u.Get("$speed")), "3");

  // A second description replaces the first.
  u.Set("AttributesName", kScripted);
  EXPECT_EQ(S(u.Type()), "Engine");
  EXPECT_FALSE(u.IsOfType("Thing"));
  EXPECT_EQ(S(u.Get("Power")), "42");
  const std::string names = S(u.AttributeNamesList('g', 0, 0));
  EXPECT_NE(names.find("Power%TQ_SEP%"), std::string::npos);
  EXPECT_EQ(names.find("$speed"), std::string::npos);
  EXPECT_NE(names.find("AttributesName%TQ_SEP%"), std::string::npos);

  // The update pass runs the object's own Update, not when inactive.
  u.Update();
  EXPECT_EQ(S(u.Get("$updated")), "yes");
  u.Set("$updated", "");
  u.Set("Active", "0");
  u.Update();
  EXPECT_EQ(S(u.Get("$updated")), "");
}

TEST(TQ_UserObj, ClassNameLoadsTreeScriptAndDefaults) {
  fw_test::UseAttributeDirs();
  TQ_UserObj u("u", nullptr);
  tq_test::CaptureStdout([&] { u.Set("AttributesName", "TQ_TestUserClass"); });
  EXPECT_EQ(S(u.Type()), "UserClass");
  EXPECT_EQ(S(u.Get("$speed")), "12");
  EXPECT_EQ(S(u.Get("Mass")), "3");  // set by the defaults, kept by the script
  EXPECT_EQ(S(u.Get("$after")), "ran");
  EXPECT_EQ(u._initCommands.count, 4);
  EXPECT_EQ(S(u._initCommands[0]), "follow");

  // A class without files keeps the class tree, but the name is taken.
  std::string out = tq_test::CaptureStdout([&] { u.Set("AttributesName", "NoSuchClass"); });
  EXPECT_NE(out.find("cannot open attribute file"), std::string::npos) << out;
  EXPECT_EQ(S(u.Type()), "UserObject");
  EXPECT_EQ(S(u.Get("AttributesName")), "NoSuchClass");
  EXPECT_EQ(u._objectAttributes, TQ_UserObj::_attributes);
}

TEST(TQ_UserObj, ClassNameThatIsAPathIsNotRead) {
  fw_test::UseAttributeDirs();
  // A copy of a user class outside the attributes directories, named by a
  // path from them: a project file could name it so, and its default lines
  // would run as commands.
  std::filesystem::create_directories("elsewhere");
  for (const char* ext : {".atr", ".def", ".cint"})
    std::filesystem::copy_file(fw_test::DataDir() + "/TQ_TestUserClass" + ext,
                               std::string("elsewhere/TQ_TestUserClass") + ext,
                               std::filesystem::copy_options::overwrite_existing);
  const std::string target = std::filesystem::absolute("elsewhere/TQ_TestUserClass").string();
  const std::string relative =
      std::filesystem::relative(target, S(TQ_Object::_attributesDirectory)).string();
  for (const std::string& name : {relative, target}) {
    TQ_UserObj u("u", nullptr);
    std::string out = tq_test::CaptureStdout([&] { u.Set("AttributesName", name.c_str()); });
    EXPECT_NE(S(TQ_Object::_execStatus).find("is not read"), std::string::npos) << name;
    EXPECT_EQ(S(u.Get("$after")), "") << name;
    EXPECT_EQ(S(u.Type()), "UserObject") << name;
  }
}

TEST(TQ_UserObj, SavedDescriptionIsLoadedAgain) {
  fw_test::UseAttributeDirs();
  TQ_List<TQ_String> ids;
  TQ_UserObj first("first", nullptr);
  TQ_UserObj::_attributes->GetSetCmds(ids);
  ASSERT_EQ(ids.count, 1);
  EXPECT_EQ(S(ids[0]), "AttributesName");
  first.Set("AttributesName", kScripted);
  first.Set("SaveAttributes", "user.atr");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  TQ_UserObj second("second", nullptr);
  second.Set("ExecMacro", "user.atr");
  EXPECT_EQ(S(second.Get("AttributesName")), kScripted);
  EXPECT_EQ(S(second.Type()), "Engine");
  EXPECT_EQ(S(second.Get("Power")), "42");
}

TEST(TQ_UserObj, ReplacedDescriptionStaysValidForAGroupThatOffersIt) {
  fw_test::UseAttributeDirs();
  TQ_Object root("root", nullptr);
  TQ_UserObj* u = new TQ_UserObj("u", &root);
  root.AddComponent(u);
  TQ_Group* g = new TQ_Group("g", &root);
  root.AddComponent(g);
  u->Set("AttributesName", kPlain);
  g->Set("AppendObject", "u");
  const TQ_Attribute* offered = g->Attributes()->children[g->Attributes()->children.count - 1];
  EXPECT_EQ(S(offered->id), "obj.Thing");
  // The group offers the old tree until its members change; reading it must
  // stay safe after the member took another description, or was deleted.
  u->Set("AttributesName", kScripted);
  EXPECT_NE(S(g->AttributeNamesList('g', 0, 0)).find("$speed"), std::string::npos);
  root.DeleteComponent("u");
  EXPECT_NE(S(g->AttributeNamesList('g', 0, 0)).find("$speed"), std::string::npos);
  EXPECT_EQ(S(g->Get("ContainedObjectsList")), "");
}

// The texts a user object's script is handed hold what they hold: an answer
// written past its buffer, or a value longer than the one given, fails the
// command and the program goes on.
TEST(TQ_UserObj, ScriptAttributesStayWithinTheTextsTheyAreHanded) {
  fw_test::UseAttributeDirs();
  TQ_UserObj u("u", nullptr);
  u.Set("AttributesName",
        "obj.Writer\n\tatt.Long:Long\n\t\tset:Long\n"
        "//orx_sci\n"
        "void Long(char v[]) { int i; if (strlen(v) > 0) { strcpy(v, \"abcdefgh\"); return; }\n"
        "  for (i = 0; i < 131071; i++) v[i] = 'a'; v[131072] = 0; }\n");
  tq_test::CaptureStdout([&] { EXPECT_EQ(S(u.Get("Long")), ""); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "run-time error in ORX_SCI function 'Long'");
  tq_test::CaptureStdout([&] { u.Set("Long", "ab"); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "run-time error in ORX_SCI function 'Long'");
}

TEST(TQ_UserObj, DefaultLinesThatLoadTheirOwnDescriptionAgainRunOnce) {
  fw_test::UseAttributeDirs();
  TQ_UserObj u("u", nullptr);
  std::string out =
      tq_test::CaptureStdout([&] { u.Set("AttributesName", "TQ_TestSelfLoading"); });
  EXPECT_NE(out.find("ERROR: the default lines of TQ_TestSelfLoading load it again: they are not "
                     "run for u"),
            std::string::npos)
      << out;
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "the default lines of TQ_TestSelfLoading load it again: they are not run for u");
  EXPECT_EQ(S(u.Type()), "SelfLoading");
  EXPECT_EQ(S(u.Get("$before")), "ran");
  EXPECT_EQ(S(u.Get("$after")), "ran");
}

// A group that matches by a class script's attribute calls the script for
// each candidate; a script that deletes a candidate still to come is
// refused (a run-time error of the script), and the candidate stays whole.
TEST(TQ_UserObj, AnAttributeScriptCannotDeleteWhatAGroupMatchesAgainst) {
  fw_test::UseAttributeDirs();
  const char* kDeleting =
      "obj.Engine\n\tatt.Power:Power\n\t\tset:Power\n"
      "//orx_sci\n"
      "void Power(char v[]) { set(\"..\", \"DeleteComponent\", \"u2\"); strcpy(v, \"1\"); }\n";
  TQ_Object root("root", nullptr);
  TQ_UserObj* u1 = new TQ_UserObj("u1", &root);
  TQ_UserObj* u2 = new TQ_UserObj("u2", &root);
  root.AddComponent(u1);
  root.AddComponent(u2);
  TQ_Group* g = new TQ_Group("g", &root);
  root.AddComponent(g);
  u1->Set("AttributesName", kDeleting);
  u2->Set("AttributesName", kDeleting);
  g->Set("SelectedObjectType", "Engine");
  g->Set("SelectedAttribute", "Power");
  g->Set("SelectedValue", "1");
  TQ_Object::_execStatus = "";
  const std::string out = tq_test::CaptureStdout([&] { g->Set("AppendAllMatchingObjects", ""); });
  ASSERT_TRUE(TQ_Object::IsLiveObject(u2));
  EXPECT_EQ(root.Component("u2"), u2);
  EXPECT_NE(out.find("cannot delete root/u2: a running command uses root/u2"), std::string::npos)
      << out;
  EXPECT_EQ(S(TQ_Object::_execStatus), "run-time error in ORX_SCI function 'Power'");
  EXPECT_EQ(S(g->Get("ContainedObjectsList")), "");
  // Once the group is done, the same deletion is a plain command.
  root.Set("DeleteComponent", "u2");
  EXPECT_EQ(root.Component("u2"), nullptr);
}

// A class script that empties the group while the group matches against
// it: the group walks a copy of its members, removes only those still in
// it, and stays whole for the next command.
TEST(TQ_UserObj, AnAttributeScriptThatEmptiesTheGroupMidLoopLeavesItWhole) {
  fw_test::UseAttributeDirs();
  const char* kEmptying =
      "obj.Engine\n\tatt.Power:Power\n\t\tset:Power\n"
      "//orx_sci\n"
      "void Power(char v[]) { set(\"../g\", \"RemoveAllObjects\", \"\"); strcpy(v, \"1\"); }\n";
  TQ_Object root("root", nullptr);
  TQ_UserObj* u1 = new TQ_UserObj("u1", &root);
  TQ_UserObj* u2 = new TQ_UserObj("u2", &root);
  TQ_UserObj* u3 = new TQ_UserObj("u3", &root);
  root.AddComponent(u1);
  root.AddComponent(u2);
  root.AddComponent(u3);
  TQ_Group* g = new TQ_Group("g", &root);
  root.AddComponent(g);
  u1->Set("AttributesName", kEmptying);
  u2->Set("AttributesName", kEmptying);
  g->Set("AppendObject", "u1");
  g->Set("AppendObject", "u2");
  g->Set("SelectedAttribute", "Power");
  g->Set("SelectedValue", "1");
  tq_test::CaptureStdout([&] { g->Set("RemoveAllMatchingObjects", ""); });
  EXPECT_EQ(g->_components.count, 0);
  EXPECT_EQ(g->_isReference.count, 0);
  g->Set("AppendObject", "u3");
  EXPECT_EQ(S(g->Get("ContainedObjectsList")), "../u3%TQ_SEP%");
  // A member's answer that empties the group does not pull it from under
  // the walk that joins the answers.
  g->Set("RemoveObject", "u3");
  g->Set("AppendObject", "u1");
  g->Set("AppendObject", "u2");
  std::string answer;
  tq_test::CaptureStdout([&] { answer = S(g->Get("Power")); });
  EXPECT_EQ(answer, "1%TQ_SEP%1%TQ_SEP%");
  EXPECT_EQ(g->_components.count, 0);
}

// A command sent through a group whose first member's script deletes the
// second member and removes the third from the group: the command goes on
// to no freed or departed object, and each live member gets it once.
TEST(TQ_UserObj, ACommandThroughAGroupWhoseMemberDeletesAnotherGoesToNoFreedMember) {
  fw_test::UseAttributeDirs();
  const char* kScript =
      "obj.Engine\n\tatt.Kick:Kick\n\t\tset:Kick\n\tatt.Kicks:Kicks\n\t\tset:Kicks\n"
      "//orx_sci\n"
      "int kicks;\n"
      "void Kick(char v[]) { kicks++; if (strcmp(v, \"x\") == 0) {\n"
      "  set(\"..\", \"DeleteComponent\", \"u2\"); } }\n"
      "void Kicks(char v[]) { sprintf(v, \"%d\", kicks); }\n";
  TQ_Object root("root", nullptr);
  TQ_UserObj* u[3];
  for (int i = 0; i < 3; i++) {
    u[i] = new TQ_UserObj(("u" + std::to_string(i + 1)).c_str(), &root);
    root.AddComponent(u[i]);
    u[i]->Set("AttributesName", kScript);
  }
  TQ_Group* g = new TQ_Group("g", &root);
  root.AddComponent(g);
  for (const char* m : {"u1", "u2", "u3"}) g->Set("AppendObject", m);
  tq_test::CaptureStdout([&] { g->Set("Kick", "x"); });
  EXPECT_EQ(root.Component("u2"), nullptr);
  EXPECT_EQ(S(u[0]->Get("Kicks")), "1");
  EXPECT_EQ(S(u[2]->Get("Kicks")), "1");
  EXPECT_EQ(S(g->Get("ContainedObjectsList")), "../u1%TQ_SEP%../u3%TQ_SEP%");
  // The same through a list value and through the tree's type walk.
  tq_test::CaptureStdout([&] { g->Set("Kick", "y%TQ_SEP%y%TQ_SEP%"); });
  EXPECT_EQ(S(u[2]->Get("Kicks")), "2");
  tq_test::CaptureStdout([&] { root.Set("Engine::Kick", "y"); });
  EXPECT_EQ(S(u[0]->Get("Kicks")), "3");
  EXPECT_EQ(S(u[2]->Get("Kicks")), "3");
}

// The workspace class: its type and class files, every id its attribute file
// lists is handled, saving then loading it reproduces every saved attribute,
// and the program entry's exit status.
#include "SW_Workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TQ_TerminalController.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::OwnTreeNodes;
using tq_fw_test::S;

namespace {

// The program's class files; no fixtures of this folder's own.
void useAttributeDirs() { tq_fw_test::UseAttributeDirs(tq_test::TestDir()); }

}  // namespace

TEST(SW_Workspace, TypeAndDocumentedClassFile) {
  useAttributeDirs();
  SW_Workspace project("Project", nullptr);
  EXPECT_EQ(S(project.Type()), "Workspace");
  EXPECT_TRUE(project.IsOfType("Object"));
  EXPECT_NE(project.Attributes()->Component("doc"), nullptr);
  EXPECT_NE(project.Attributes()->Component("german"), nullptr);
  // Ids of its own it has none yet: everything reaches the object level.
  EXPECT_EQ(S(project.Get("Id")), "Project");
  EXPECT_EQ(S(project.Get("NoSuchId")), "%TQ_NULL%");
  EXPECT_EQ(project.Set("NoSuchId", "1"), 0);
  std::vector<const TQ_Attribute*> nodes;
  OwnTreeNodes(project.Attributes(), nodes);
  for (const TQ_Attribute* n : nodes) {
    if (const TQ_Attribute* set = n->Component("set")) {
      SW_Workspace victim("victim", nullptr);
      int handled = 0;
      tq_test::CaptureStdout([&] { handled = victim.Set(set->value, ""); });
      EXPECT_EQ(handled, 1) << S(set->value);
    }
  }
}

TEST(SW_Workspace, SavedProjectLoadsBackUnderTheController) {
  useAttributeDirs();
  std::string dump1;
  tq_test::CaptureStdout([&] {
    TQ_TerminalController viewer("Viewer", nullptr);
    auto* project = new SW_Workspace("Project", nullptr);
    viewer.AddComponent(project);
    project->Set("MacroFileName", "a \"b\"\nc");
    project->Set("MacroRepetitions", "7");
    viewer.Set("SaveProjectAs", "proj");
    viewer.Set("SaveAttributesRecursively", "dump1.atr");
  });
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  std::string out = tq_test::CaptureStdout([&] {
    TQ_TerminalController viewer("Viewer", nullptr);
    viewer.AddComponent(new SW_Workspace("Project", nullptr));
    viewer.Set("LoadProject", "proj");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    viewer.Set("SaveAttributesRecursively", "dump2.atr");
  });
  EXPECT_NE(out.find("loading 'Project' from proj/Project"), std::string::npos) << out;
  EXPECT_EQ(tq_test::ReadFile("dump2.atr"), tq_test::ReadFile("dump1.atr"));
  EXPECT_NE(tq_test::ReadFile("dump1.atr").find("set(\"Project\", \"MacroRepetitions\", \"7\")"),
            std::string::npos);
}

TEST(SW_Workspace, OffscreenExitStatusTellsAFailedMacro) {
  struct Case {
    const char* macro;
    int status;
  };
  const Case cases[] = {
      {"set(\"Project\", \"MacroRepetitions\", \"2\")\n", 0},
      {"set(\"Project\", \"Unknown\", \"2\")\n", 0},  // ignored, not failed
      {"set(\"Nowhere\", \"Active\", \"0\")\nset(\"Project\", \"Active\", \"0\")\n", 1},
  };
  const std::string attrs = TQ_SOURCE_DIR "/files/TQ_Attributes";
  for (const Case& c : cases) {
    tq_test::WriteFile("m.macro", c.macro);
    tq_test::ChildResult r = tq_test::RunInChild([&] {
      std::vector<std::string> args = {"kovir", "-offscreen", "m.macro", "-files", attrs};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::exit(kovirMain(static_cast<int>(args.size()), argv.data()));
    });
    EXPECT_TRUE(r.exited) << c.macro;
    EXPECT_EQ(r.exitCode, c.status) << c.macro << r.out;
  }
  // A macro that cannot be opened is a failed run too; without "-offscreen"
  // the run ends normally after the menu.
  tq_test::ChildResult missing = tq_test::RunInChild([&] {
    std::vector<std::string> args = {"kovir", "-offscreen", "absent.macro", "-files", attrs};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::exit(kovirMain(static_cast<int>(args.size()), argv.data()));
  });
  EXPECT_EQ(missing.exitCode, 1) << missing.out;
}

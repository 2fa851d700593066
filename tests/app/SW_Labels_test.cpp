// The workspace's fixed tree with its last container "Labels", its command
// "CreateUserObject" and the colour bars' fading range; the label container
// creating labels and loading them back with a project, also one saved
// before the container existed.
#include "SW_Labels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SW_Workspace.h"
#include "TQ_Colorbar.h"
#include "TQ_TerminalController.h"
#include "TQ_Text2d.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"

using tq_fw_test::S;

namespace {

void useAttributeDirs() { tq_fw_test::UseAttributeDirs(tq_test::TestDir()); }

// "Viewer" with "Project" below it, as the program builds them.
struct Program {
  std::unique_ptr<TQ_TerminalController> viewer;
  SW_Workspace* project = nullptr;
  std::string out;

  Program() {
    useAttributeDirs();
    out = tq_test::CaptureStdout([&] {
      viewer = std::make_unique<TQ_TerminalController>("Viewer", nullptr);
      project = new SW_Workspace("Project", nullptr);
      viewer->AddComponent(project);
    });
  }
  TQ_Object* labels() const { return project->Component("Labels"); }
  void run(const char* path, const char* id, const char* value) {
    out = tq_test::CaptureStdout([&] { viewer->ObjectById(path)->Set(id, value); });
  }
};

TEST(SW_Workspace, ElevenOwnedContainersInTheirOrder) {
  TQ_Colorbar::_minColorToBackgroundFadingRange = 0;
  Program p;
  const char* const ids[] = {"DHMs",          "ReleaseDHMs",      "Polygons",
                             "Polylines",     "ReleaseAreas",     "EntrainmentAreas",
                             "ResistanceAreas", "WallLines",      "SourceLines",
                             "Simulations",   "Labels"};
  ASSERT_EQ(p.project->_components.count, 11);
  for (int i = 0; i < 11; i++) {
    EXPECT_EQ(S(p.project->_components[i]->_id), ids[i]);
    EXPECT_EQ(p.project->_isReference[i], 0) << ids[i];
    EXPECT_EQ(p.project->_components[i]->_parent, p.project) << ids[i];
  }
  EXPECT_EQ(S(p.labels()->Type()), "Labels");
  EXPECT_EQ(S(p.project->Component("ReleaseDHMs")->Get("AutoCreateSimulationMesh")), "0");
  EXPECT_EQ(TQ_Colorbar::_minColorToBackgroundFadingRange, 0.05f);
}

TEST(SW_Workspace, CreateUserObjectAddsAnOwnedUserObject) {
  Program p;
  p.run("Project", "CreateUserObject", "my obj");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(p.project->_components.count, 12);
  TQ_Object* u = p.project->_components[11];
  EXPECT_EQ(S(u->_id), "my_obj");
  EXPECT_EQ(S(u->Type()), "UserObject");
  EXPECT_EQ(u->_parent, p.project);
  EXPECT_GT(p.project->ExecTime("CreateUserObject"), 0);
  // It is addressed like any child.
  p.run("Project/my_obj", "$value", "12");
  EXPECT_EQ(S(u->Get("$value")), "12");
  // Made without a parent, it still gets an id of its own: two children
  // never share a project directory.
  p.run("Project", "CreateUserObject", "my_obj");
  EXPECT_EQ(p.project->_components.count, 13);
  EXPECT_EQ(S(p.project->_components[12]->_id), "my_obj_0001");
  p.run("Project", "CreateUserObject", "DHMs");
  EXPECT_EQ(S(p.project->_components[13]->_id), "DHMs_0001");
}

TEST(SW_Labels, CreateMakesUniqueOwnedLabels) {
  Program p;
  p.run("Project/Labels", "Create", "title");
  p.run("Project/Labels", "Create", "title");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(p.labels()->_components.count, 2);
  EXPECT_EQ(S(p.labels()->_components[0]->_id), "title");
  EXPECT_EQ(S(p.labels()->_components[1]->_id), "title_0001");
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(S(p.labels()->_components[i]->Type()), "Text2d");
    EXPECT_EQ(p.labels()->_isReference[i], 0);
  }
  p.run("Project/Labels/title", "Text", "Avalanche 1999");
  EXPECT_EQ(S(p.labels()->Component("title")->Get("Text")), "Avalanche 1999");
}

TEST(SW_Labels, SavedLabelsLoadBackAndNothingElseIsMade) {
  {
    Program p;
    p.run("Project/Labels", "Create", "title");
    p.run("Project/Labels/title", "Text", "Peak pressure");
    p.run("Project/Labels/title", "Position", "0.25 0.75");
    p.run("Viewer", "SaveProjectAs", "proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  // A directory of another type under "Labels" is no label.
  std::filesystem::create_directories("proj/Project/Labels/stray");
  tq_test::WriteFile("proj/Project/Labels/stray/Polyline.atr", "");

  Program q;
  q.run("Viewer", "LoadProject", "proj");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(q.labels()->_components.count, 1);
  TQ_Object* title = q.labels()->Component("title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(S(title->Type()), "Text2d");
  EXPECT_EQ(S(title->Get("Text")), "Peak pressure");
  EXPECT_EQ(S(title->Get("Position")), "0.25 0.75");
}

// Every text a label holds comes back from a project as it was, also one
// the reader would take for a variable, an object pointer or a mask, and a
// second save writes the same bytes.
TEST(SW_Labels, EveryTextSurvivesSaveAndLoad) {
  const std::vector<std::string> texts = {
      "$5",
      "$DepositionError",
      "$v",
      "cost $5",
      "%tq_ptr%0x1234",
      "say \\\"x\\\" now",
      "say \\\\\"x\\\\\" now",
      "say \"x\" now, 'y' (z)",
      "tab\there\nnew line\r\n",
      "a%TQ_SEP%b%TQ_SEP%",
      "%%n %%t %%q %%p %%d %%b %%r 100%",
      "back\\",
      "",
      "plain text",
  };
  const auto labelFile = [](const std::string& dir, size_t i) {
    return dir + "/Project/Labels/l" + std::to_string(i) + "/Text2d.atr";
  };
  {
    Program p;
    for (size_t i = 0; i < texts.size(); i++) {
      const std::string id = "l" + std::to_string(i);
      p.run("Project/Labels", "Create", id.c_str());
      p.run(("Project/Labels/" + id).c_str(), "Text", texts[i].c_str());
    }
    p.run("Viewer", "SaveProjectAs", "proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  Program q;
  q.run("Viewer", "LoadProject", "proj");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << q.out;
  for (size_t i = 0; i < texts.size(); i++) {
    TQ_Object* label = q.labels()->Component(("l" + std::to_string(i)).c_str());
    ASSERT_NE(label, nullptr) << i;
    EXPECT_EQ(S(label->Get("Text")), texts[i]) << i;
  }
  q.run("Viewer", "SaveProjectAs", "again");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  for (size_t i = 0; i < texts.size(); i++)
    EXPECT_EQ(tq_test::ReadFile(labelFile("again", i)), tq_test::ReadFile(labelFile("proj", i)))
        << texts[i];
  // Texts that need no mask are written as they always were, so files
  // written before read as before.
  EXPECT_NE(tq_test::ReadFile(labelFile("proj", 13)).find("set(\"\", \"Text\", \"plain text\")"),
            std::string::npos);
  EXPECT_NE(tq_test::ReadFile(labelFile("proj", 7))
                .find("set(\"\", \"Text\", \"say %%qx%%q now, 'y' (z)\")"),
            std::string::npos);
}

TEST(SW_Labels, ProjectSavedBeforeLabelsExistedStillLoads) {
  {
    Program p;
    p.run("Project", "MacroRepetitions", "3");
    p.run("Viewer", "SaveProjectAs", "old");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  std::filesystem::remove_all("old/Project/Labels");
  Program q;
  q.run("Viewer", "LoadProject", "old");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_NE(q.out.find("INFO: old/Project/Labels is not in the project"), std::string::npos)
      << q.out;
  EXPECT_EQ(S(q.project->Get("MacroRepetitions")), "3");
  EXPECT_EQ(q.labels()->_components.count, 0);
}

TEST(SW_Labels, EverySetIdIsHandledAndSavedValuesReload) {
  useAttributeDirs();
  const TQ_ComponentType types[] = {TQ_ComponentType::Of<SW_Labels>("Labels")};
  auto value = [](const std::string&, const std::string&) { return std::string("7"); };
  // It saves nothing of its own: its labels are its content.
  tq_fw_test::ExpectSetIdsHandledAndDocumented(types, value);
  SW_Labels labels("Labels", nullptr);
  std::unique_ptr<TQ_Object> made(labels.CreateComponent("a", "Text2d"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->_parent, &labels);
  EXPECT_EQ(labels._components.count, 0);  // made for loading, not added
  EXPECT_EQ(labels.CreateComponent("b", "Polyline"), nullptr);
}

}  // namespace

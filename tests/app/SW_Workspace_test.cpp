// The workspace class: its type and class files, every id its attribute file
// lists is handled, saving then loading it reproduces every saved attribute;
// the program entry: its exit status, its usage text, and its start from any
// working directory.
#include "SW_Workspace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TQ_System.h"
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

constexpr const char* kNotes = "obj.Notes\n\tatt.Observer:$who\n\t\tset:$who\n";

TEST(SW_Workspace, ObjectsItsCommandsMadeLoadBackAndOtherKindsFailByName) {
  useAttributeDirs();
  tq_test::CaptureStdout([&] {
    TQ_TerminalController viewer("Viewer", nullptr);
    auto* project = new SW_Workspace("Project", nullptr);
    viewer.AddComponent(project);
    project->Set("CreateUserObject", "u");
    // One described by attribute text of its own, whose type no class file
    // makes.
    project->Set("CreateUserObject", "n");
    project->Set("n:AttributesName", kNotes);
    project->Set("n:$who", "field \"team\" $5");
    project->Set("CreateSoftSphereSim2D", "c");
    project->Set("c:Nx", "7");
    viewer.Set("SaveProjectAs", "proj");
  });
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  auto load = [](const char* expectedStatus) {
    std::string out = tq_test::CaptureStdout([&] {
      TQ_TerminalController viewer("Viewer", nullptr);
      auto* project = new SW_Workspace("Project", nullptr);
      viewer.AddComponent(project);
      viewer.Set("LoadProject", "proj");
      EXPECT_EQ(S(TQ_Object::_execStatus), expectedStatus);
      ASSERT_NE(project->Component("u"), nullptr);
      EXPECT_TRUE(project->Component("u")->IsOfType("UserObject"));
      ASSERT_NE(project->Component("c"), nullptr);
      EXPECT_EQ(S(project->Get("c:Nx")), "7");
      ASSERT_NE(project->Component("n"), nullptr);
      EXPECT_EQ(S(project->Get("n:AttributesName")), kNotes);
      EXPECT_EQ(S(project->Get("n:$who")), "field \"team\" $5");
    });
    EXPECT_EQ(out.find("cannot open attribute file"), std::string::npos) << out;
    return out;
  };
  load("");
  // A kind of object the workspace never makes is not passed over unnoticed.
  std::filesystem::create_directories("proj/Project/odd");
  tq_test::WriteFile("proj/Project/odd/Meshes.atr", "set(\"\", \"Active\", \"1\")\n");
  const std::string out = load("cannot load Viewer/Project/odd: the workspace makes no Meshes");
  EXPECT_NE(out.find("ERROR: cannot load Viewer/Project/odd"), std::string::npos) << out;
}

namespace {

// Runs the program entry with args in a child whose standard error joins
// its standard output.
tq_test::ChildResult runKovir(std::vector<std::string> args) {
  return tq_test::RunInChild([&] {
    dup2(1, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::exit(kovirMain(static_cast<int>(args.size()), argv.data()));
  });
}

}  // namespace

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
    tq_test::ChildResult r = runKovir({"kovir", "-offscreen", "m.macro", "-files", attrs});
    EXPECT_TRUE(r.exited) << c.macro;
    EXPECT_EQ(r.exitCode, c.status) << c.macro << r.out;
  }
  // A macro that cannot be opened is a failed run too, and says so.
  tq_test::ChildResult missing = runKovir({"kovir", "-offscreen", "absent.macro", "-files", attrs});
  // Named by the path typed and by the attributes directory looked in next.
  EXPECT_NE(missing.out.find("ERROR: can neither open macro file 'absent.macro': No such file or "
                             "directory, nor '" + attrs + "/absent.macro': No such file or directory"),
            std::string::npos)
      << missing.out;
  EXPECT_EQ(missing.exitCode, 1) << missing.out;
}

TEST(SW_Workspace, UsageTextForHelpAndForArgumentsThatCannotRun) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* says;  // besides the usage text
  };
  const Case cases[] = {
      {{"kovir", "-h"}, 0, ""},
      {{"kovir", "-offscreen", "m.macro", "--help"}, 0, ""},
      {{"kovir", "-offscreen", "m.macro", "-verbose"}, 2, "unknown option '-verbose'"},
      {{"kovir", "m.macro"}, 2, "unexpected argument 'm.macro'"},
      {{"kovir", "-files", "x", "-macro"}, 2, "option '-macro' needs a value"},
      {{"kovir", "-macro", "-files", "../nowhere"}, 2, "unexpected argument '../nowhere'"},
  };
  // The macro would leave a file if anything ran.
  tq_test::WriteFile("m.macro", "set(\"Project\", \"SaveAttributes\", \"ran.atr\")\n");
  for (const Case& c : cases) {
    tq_test::ChildResult r = runKovir(c.args);
    EXPECT_TRUE(r.exited) << c.args.back();
    EXPECT_EQ(r.exitCode, c.status) << c.args.back();
    EXPECT_NE(r.out.find("usage: kovir"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("-offscreen <macro>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Setting config files directory"), std::string::npos) << r.out;
    EXPECT_FALSE(TQ_System::FileExists("ran.atr")) << c.args.back();
  }
}

TEST(SW_Workspace, StartsFromAnyWorkingDirectory) {
  // No ../files/TQ_Attributes here and no "-files": the class files beside
  // the program are used (this test binary lives in the build tree) and the
  // start-up message says which.
  ASSERT_EQ(TQ_System::CreateDirRecursively("deep/er"), 0);
  ASSERT_EQ(chdir("deep/er"), 0);
  tq_test::WriteFile("m.macro",
                     "get(\"\", \"AttributesDirectory\", $a)\n"
                     "set(\"Project\", \"MacroFileName\", $a)\n"
                     "set(\"Project\", \"SaveAttributes\", \"ran.atr\")\n");
  tq_test::ChildResult r = runKovir({"kovir", "-offscreen", "m.macro"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const std::string prefix = "Setting config files directory: ";
  const size_t at = r.out.find(prefix);
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string used =
      r.out.substr(at + prefix.size(), r.out.find('\t', at) - at - prefix.size());
  std::error_code ec;
  EXPECT_TRUE(std::filesystem::equivalent(used, TQ_SOURCE_DIR "/files/TQ_Attributes", ec)) << used;
  EXPECT_NE(tq_test::ReadFile("ran.atr").find("\"MacroFileName\", \"" + used + "/\""),
            std::string::npos);

  // A directory given with "-files" is used as given; one that is not
  // there ends the start before anything runs.
  struct Given {
    const char* dir;
    const char* says;
  } givens[] = {
      {"../nowhere", "ERROR: no attributes directory: ../nowhere does not exist"},
      {"ran.atr", "ERROR: no attributes directory: ran.atr is not a directory"},
  };
  for (const Given& g : givens) {
    tq_test::ChildResult given = runKovir({"kovir", "-files", g.dir, "-offscreen", "m.macro"});
    EXPECT_TRUE(given.exited) << given.out;
    EXPECT_EQ(given.exitCode, 2) << given.out;
    EXPECT_NE(given.out.find(g.says), std::string::npos) << given.out;
    EXPECT_EQ(given.out.find(prefix), std::string::npos) << given.out;
  }
  ASSERT_EQ(chdir(tq_test::TestDir().c_str()), 0);
}

// Where the program looks for its class files without "-files": the
// default beside the working directory, the tree it lies in, and for a
// program in its build directory the source tree it was built from (a build
// made outside it); a copy elsewhere finds none.
TEST(SW_WorkspaceStartup, AttributesDirectoryIsFoundWhereTheProgramCameFrom) {
  const std::string dir = tq_test::TestDir();
  for (const char* d : {"src/files/TQ_Attributes", "out/bin", "copy/bin", "src/build/bin", "w"})
    std::filesystem::create_directories(dir + "/" + d);
  tq_test::WriteFile("src/files/TQ_Attributes/TQ_Object.atr", "obj.TQ_Object\n");
  const std::string src = dir + "/src", out = dir + "/out";
  ASSERT_EQ(chdir("w"), 0);
  EXPECT_EQ(sw_FindAttributesDirectory(out + "/bin", out, src), src + "/files/TQ_Attributes");
  EXPECT_EQ(sw_FindAttributesDirectory(src + "/build/bin", "", ""), src + "/files/TQ_Attributes");
  EXPECT_EQ(sw_FindAttributesDirectory(dir + "/copy/bin", out, src), "");
  EXPECT_EQ(sw_FindAttributesDirectory(dir + "/outer/bin", out, src), "");  // "outer" only begins like "out"
  // The default beside the working directory comes first.
  std::filesystem::create_directories(dir + "/files/TQ_Attributes");
  tq_test::WriteFile(dir + "/files/TQ_Attributes/TQ_Object.atr", "obj.TQ_Object\n");
  EXPECT_EQ(sw_FindAttributesDirectory(out + "/bin", out, src), "../files/TQ_Attributes");
  ASSERT_EQ(chdir(dir.c_str()), 0);
}

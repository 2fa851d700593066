// One process per simulation: while another process holds a simulation's
// run lock, this one neither runs nor continues it, nor deletes or renames
// it, its time steps, its mesh, its areas or what holds them, and its saves
// leave every file of that run as they found it; a copy saved elsewhere
// meanwhile is an interrupted run, also when the run ends during the copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "background_test_support.h"

using tq_fw_test::S;
using tq_test::ReadFile;

namespace {

using namespace background_test;
namespace fs = std::filesystem;

const char* const kSteps[] = {"at_0000000.0000", "at_0000001.0000", "at_0000002.0000"};

std::string stepFile(Project& p, const char* step) {
  return p.simDir("s1") + "/" + step + ".TimeStep";
}

}  // namespace

TEST(SW_Simulation_runlock, AnotherProcessHoldingTheRunLockKeepsItsFilesWhole) {
  Project p("proj", {"s1"}, true);
  SW_Simulation* s = p.sim("s1");
  p.set(s, "Run", "");
  ASSERT_EQ(S(s->Status()), "finished") << p.out;
  std::vector<fs::file_time_type> written;
  for (const char* step : kSteps) written.push_back(fs::last_write_time(stepFile(p, step)));
  tq_test::CaptureStdout([&] { p.viewer->Set("SaveProject", ""); });
  const std::string atr = p.simDir("s1") + "/ShallowWaterSimulation.atr";
  const std::string saved = ReadFile(atr);
  const auto savedAt = fs::last_write_time(atr);
  p.set(s, "EndTime", "4");
  s->Set("CleanupBehavior", "delete entirely");
  // Changed since its last update: a run would save it first.
  p.set(s, "Update", "");
  const std::string lock = p.simDir("s1") + "/.simulation_lock";
  TQ_Object* mesh = p.viewer->ObjectById("Project/DHMs/plane_simulation");
  TQ_Object* area = p.viewer->ObjectById("Project/ReleaseAreas/rel_0001");
  ASSERT_NE(mesh, nullptr);
  ASSERT_NE(area, nullptr);
  WriteFile(p.simDir("s1") + "/start.macro", "as the run was started\n");
  {
    LockHeldElsewhere other(lock);
    ASSERT_TRUE(other.held);
    // As the other process's run writes them.
    s->Status("running");
    s->StatusInfo("at time 1s");
    struct Case {
      TQ_Object* target;
      const char* id;
      const char* value;
    } cases[] = {
        {s, "Run", ""},
        {s, "Continue", ""},
        {s, "DeleteTimesteps", "all"},
        {s, "DeleteTimesteps", "except last"},
        {p.sims(), "DeleteObject", "s1"},
        {p.sims(), "DeleteComponent", "s1"},
        {p.sims(), "DeleteAll", ""},
        {p.sims(), "Cleanup", ""},
        {p.project, "DeleteComponent", "Simulations"},
        {p.viewer.get(), "DeleteComponent", "Project"},
        {s, "SaveTimeStep", ""},
        // A new id moves the directory the run writes into, or one the
        // run's saved files name.
        {s, "Id", "s2"},
        {p.sims(), "Id", "Sims"},
        {p.project, "Id", "P2"},
        {p.viewer.get(), "Id", "V2"},
        {s->Component("ReleaseAreas"), "Id", "areas"},
        {mesh, "Id", "m2"},
        {area, "Id", "r2"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.id) + " " + c.value);
      p.set(c.target, c.id, c.value);
      EXPECT_EQ(S(TQ_Object::_execStatus).find("Viewer/Project/Simulations/s1: another process runs "
                                               "this simulation"),
                0u)
          << S(TQ_Object::_execStatus);
      EXPECT_NE(p.out.find("ERROR: simulation s1 is being run by another process, which holds " +
                           lock),
                std::string::npos)
          << p.out;
      ASSERT_NE(p.project->Component("Simulations"), nullptr);
      ASSERT_EQ(p.sim("s1"), s);
      EXPECT_EQ(S(p.viewer->_id) + S(mesh->_id) + S(area->_id) + S(s->Component("ReleaseAreas")->_id),
                "Viewerplane_simulationrel_0001ReleaseAreas");
      EXPECT_TRUE(fs::exists(p.dir + "/Project/DHMs/plane_simulation"));
      // Refused before anything began, the save of a run among it.
      EXPECT_EQ(p.out.find("running simulation"), std::string::npos) << p.out;
      EXPECT_EQ(fs::last_write_time(atr), savedAt);
      for (size_t i = 0; i < written.size(); i++) {
        ASSERT_TRUE(fs::exists(stepFile(p, kSteps[i]))) << kSteps[i];
        EXPECT_EQ(fs::last_write_time(stepFile(p, kSteps[i])), written[i]) << kSteps[i];
      }
      EXPECT_FALSE(fs::exists(stepFile(p, "at_0000003.0000")));
      EXPECT_EQ(S(s->StatusWord()), "running");
      EXPECT_EQ(S(s->StatusInfo()), "at time 1s\n");
    }
    // Writing the run's own files alone fails, with the same warning.
    struct Save {
      TQ_Object* target;
      const char* id;
      std::string value;
      const char* status;
    } saves[] = {
        {s, "Save", "", "cannot save Viewer/Project/Simulations/s1 to "},
        {s, "SaveAs", p.simDir("s1"), "cannot save Viewer/Project/Simulations/s1 to "},
        {p.sims(), "WriteStartMacroAndBat", p.simDir("s1"), "cannot write the start macro of "},
    };
    for (const Save& c : saves) {
      SCOPED_TRACE(c.id);
      p.set(c.target, c.id, c.value.c_str());
      EXPECT_EQ(S(TQ_Object::_execStatus).find(c.status), 0u) << S(TQ_Object::_execStatus);
      EXPECT_NE(p.out.find("WARNING: simulation s1 is being run by another process, which holds " +
                           lock),
                std::string::npos)
          << p.out;
      EXPECT_EQ(ReadFile(atr), saved);
      EXPECT_EQ(fs::last_write_time(atr), savedAt);
      EXPECT_EQ(ReadFile(p.simDir("s1") + "/start.macro"), "as the run was started\n");
      EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.bat"));
      EXPECT_EQ(S(s->_projectDir), p.simDir("s1"));
    }
    // A project save goes on and keeps the files of that run as they are.
    p.set(p.viewer.get(), "SaveProject", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_NE(p.out.find("WARNING: simulation s1 is being run by another process, which holds " +
                         lock + "; its files are kept as they are"),
              std::string::npos)
        << p.out;
    EXPECT_EQ(ReadFile(atr), saved);
    EXPECT_EQ(fs::last_write_time(atr), savedAt);
    EXPECT_EQ(S(s->StatusWord()), "running");
  }
  // Its own save goes ahead once the other process has ended.
  p.set(p.viewer.get(), "SaveProject", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_NE(ReadFile(atr).find(macroLine("", "EndTime", "4")),
            std::string::npos);
  // Once the other process has ended, the same commands go ahead.
  s->Status("interrupted");
  p.set(s, "Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_TRUE(fs::exists(stepFile(p, "at_0000004.0000")));
  EXPECT_EQ(S(s->Status()), "finished");
  p.set(p.sims(), "DeleteObject", "s1");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(p.sims()->_components.count, 0);
  EXPECT_FALSE(fs::exists(p.simDir("s1")));
}

// A copy of the project saved elsewhere carries the stored steps with a
// status that says what they hold: a run still going on, or stopped, is an
// interrupted one there, which a load takes at its newest step.
TEST(SW_Simulation_runlock, ACopyOfARunThatIsNotFinishedIsSavedInterrupted) {
  Project p("proj", {"s1"}, true);
  SW_Simulation* s = p.sim("s1");
  p.set(s, "Run", "");
  ASSERT_EQ(S(s->Status()), "finished") << p.out;
  struct Case {
    const char* word;  // in the directory the copy is made from
    bool held;         // by another process
    const char* copied;
  } cases[] = {
      {"running", true, "interrupted"},
      {"finished", false, "finished"},
      {"interrupted", false, "interrupted"},
      {"running", false, "interrupted"},  // its process is gone
      {"started", true, "interrupted"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.held ? " held" : ""));
    const std::string from = S(s->_projectDir);
    WriteFile(from + "/.simulation_status", std::string(c.word) + "\n");
    std::unique_ptr<LockHeldElsewhere> other;
    if (c.held) {
      other = std::make_unique<LockHeldElsewhere>(from + "/.simulation_lock");
      ASSERT_TRUE(other->held);
    }
    const std::string copy = "copy" + std::to_string(++n);
    p.viewer->ProjectDir(copy.c_str());
    p.set(p.viewer.get(), "SaveProject", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    const std::string to = copy + "/Project/Simulations/s1";
    EXPECT_EQ(ReadFile(to + "/.simulation_status"), std::string(c.copied) + "\n");
    for (const char* step : kSteps) EXPECT_TRUE(fs::exists(to + "/" + step + ".TimeStep")) << step;
    EXPECT_EQ(ReadFile(from + "/.simulation_status"), std::string(c.word) + "\n");
  }
  // The copy of the live run loads at its newest step, to continue from.
  Project fresh("", {});
  fresh.set(fresh.viewer.get(), "LoadProject", ("copy" + std::to_string(n)).c_str());
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << fresh.out;
  EXPECT_EQ(S(fresh.sim("s1")->Status()), "interrupted");
  EXPECT_NEAR(fresh.sim("s1")->CurrentTime, 2, 1e-9);
}

namespace {

// The run of the test below, ended by the copy itself between listing the
// steps and copying them.
std::unique_ptr<LockHeldElsewhere> runningElsewhere;
std::string runDir;

void runEndsNow() {
  WriteFile(runDir + "/at_0000003.0000.TimeStep", "");
  WriteFile(runDir + "/.simulation_status", "finished\n");
  runningElsewhere.reset();
}

}  // namespace

// A run that ends while a copy of its steps is made has stored steps the
// copy lacks: the copy says what was true when its steps were listed.
TEST(SW_Simulation_runlock, ACopyOfARunThatEndsMeanwhileIsSavedInterrupted) {
  Project p("proj", {"s1"}, true);
  SW_Simulation* s = p.sim("s1");
  p.set(s, "Run", "");
  ASSERT_EQ(S(s->Status()), "finished") << p.out;
  runDir = S(s->_projectDir);
  WriteFile(runDir + "/.simulation_status", "running\n");
  runningElsewhere = std::make_unique<LockHeldElsewhere>(runDir + "/.simulation_lock");
  ASSERT_TRUE(runningElsewhere->held);
  SW_Simulation::_afterListingStepsToCopy = runEndsNow;
  p.viewer->ProjectDir("copy");
  p.set(p.viewer.get(), "SaveProject", "");
  SW_Simulation::_afterListingStepsToCopy = nullptr;
  EXPECT_EQ(runningElsewhere, nullptr);
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string to = "copy/Project/Simulations/s1";
  EXPECT_FALSE(fs::exists(to + "/at_0000003.0000.TimeStep"));
  EXPECT_TRUE(fs::exists(to + "/at_0000002.0000.TimeStep"));
  EXPECT_EQ(ReadFile(to + "/.simulation_status"), "interrupted\n");
  EXPECT_NE(p.out.find("WARNING: simulation s1 is being run by another process; its copy in " + to),
            std::string::npos)
      << p.out;
}

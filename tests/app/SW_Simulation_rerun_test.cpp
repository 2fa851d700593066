// A new run over a finished one, stopped at each of its stages: a project
// loaded afterwards holds either the earlier run with its settings or the
// new run with its own, never a mix. What killed runs and saves leave is
// cleared by the next load, unless a live process holds it; a directory
// holding another project's run is read as none of this simulation's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "SW_WallLine.h"
#include "TQ_CommitRecord.h"
#include "background_test_support.h"
#include "tq_failing_writes.h"

using tq_fw_test::S;
using tq_test::ReadFile;
using tq_test::WriteFile;

namespace {

using namespace background_test;
namespace fs = std::filesystem;

const char kSimDir[] = "proj/Project/Simulations/s1";

std::vector<std::string> stepsIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 9 && n.compare(n.size() - 9, 9, ".TimeStep") == 0) names.push_back(n);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> steps(int last) {
  std::vector<std::string> names;
  for (int t = 0; t <= last; t++) {
    char name[64];
    std::snprintf(name, sizeof name, "at_%07d.0000.TimeStep", t);
    names.push_back(name);
  }
  return names;
}

// What a new process reads after loading the project.
struct Read {
  std::string status;
  double endTime = 0;
  double deltaT = 0;
  double currentTime = 0;
  std::vector<std::string> steps;
  bool stageLeft = true;
  int changedSinceRun = -1;
};

Read readByANewProcess() {
  Project loaded("", {});
  loaded.set(loaded.viewer.get(), "LoadProject", "proj");
  Read r;
  const SW_Simulation* s = loaded.sim("s1");
  if (!s) return r;
  r.status = S(s->Status());
  r.endTime = s->EndTime;
  r.deltaT = s->DeltaT;
  r.currentTime = s->CurrentTime;
  r.steps = stepsIn(kSimDir);
  r.stageLeft = fs::exists(std::string(kSimDir) + "/.rerun");
  r.changedSinceRun = s->SettingsChangedSinceRun();
  return r;
}

void runAndSave(Project& p) {
  p.set(p.sim("s1"), "Run", "");
  ASSERT_EQ(S(p.sim("s1")->Status()), "finished") << p.out;
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
}

// A finished, saved run with its start macro and command file written.
void runSaveAndWriteStartFiles(Project& p) {
  runAndSave(p);
  p.set(p.sims(), "WriteStartMacroAndBat", kSimDir);
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
}

enum class Stop { InItsOwnSave, MidRun, AfterItsCommitRecord, AmongItsRenames, Never };

// Runs s1 again in a child process with other settings (EndTime 3 and a
// finer step; one far longer when stopped mid-run), stopped dead at `at`.
void reRunStoppedAt(Project& p, Stop at) {
  static Stop stop;
  stop = at;
  const pid_t child = fork();
  if (child == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
    SW_Simulation* s = p.sim("s1");
    s->Set("EndTime", at == Stop::MidRun ? "100000" : "3");
    s->Set("DeltaT", "0.05");
    if (stop == Stop::InItsOwnSave)
      tq_saveCommitStep = [](int step) {
        if (step == 1) _exit(0);
      };
    if (stop == Stop::AfterItsCommitRecord || stop == Stop::AmongItsRenames)
      tq_commit::commitStageStep = [] { _exit(0); };
    s->Set("Run", "");
    _exit(S(s->Status()) == "finished" ? 0 : 2);
  }
  if (at == Stop::MidRun) {
    const std::string newStep = std::string(kSimDir) + "/.rerun/at_0000002.0000.TimeStep";
    EXPECT_TRUE(waitFor([&] { return fs::exists(newStep); }, 120));
    kill(child, SIGKILL);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (at != Stop::MidRun) {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  // Some of the renames the record lists done, as a kill among them leaves.
  if (at == Stop::AmongItsRenames)
    for (const char* name : {"at_0000003.0000.TimeStep", ".simulation_status"})
      fs::rename(std::string(kSimDir) + "/.rerun/" + name, std::string(kSimDir) + "/" + name);
}

}  // namespace

TEST(SW_Simulation_rerun, AStoppedNewRunLeavesTheEarlierRunWithItsSettingsOrTheNewRunWhole) {
  const struct {
    const char* what;
    Stop at;
    bool newRun;
  } cases[] = {
      {"killed in the save of its settings", Stop::InItsOwnSave, false},
      {"killed mid-run", Stop::MidRun, false},
      {"killed once its commit record is written", Stop::AfterItsCommitRecord, true},
      {"killed among the renames its record lists", Stop::AmongItsRenames, true},
      {"ended", Stop::Never, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    const std::string earlierLog = ReadFile(std::string(kSimDir) + "/.simulation_info");
    reRunStoppedAt(p, c.at);
    const Read r = readByANewProcess();
    EXPECT_EQ(r.status, "finished");
    EXPECT_FALSE(r.stageLeft);
    if (c.newRun) {
      EXPECT_EQ(r.endTime, 3);
      EXPECT_EQ(r.deltaT, 0.05);
      EXPECT_EQ(r.currentTime, 3);
      EXPECT_EQ(r.steps, steps(3));
    } else {
      EXPECT_EQ(r.endTime, 2);
      EXPECT_EQ(r.deltaT, 0.1);
      EXPECT_EQ(r.currentTime, 2);
      EXPECT_EQ(r.steps, steps(2));
      EXPECT_EQ(ReadFile(std::string(kSimDir) + "/.simulation_info"), earlierLog);
    }
  }
}

TEST(SW_Simulation_rerun, ALineRetriedAfterItsNewRunDiedPuttingItInPlaceIsSkippedAsFinished) {
  // A scheduler kills a line while its whole new run is being put in place
  // and retries it: the retry puts that run in place and ends with status 3,
  // instead of reading the half-placed status and making the run again.
  for (const Stop at : {Stop::AfterItsCommitRecord, Stop::AmongItsRenames}) {
    SCOPED_TRACE(at == Stop::AfterItsCommitRecord ? "after its record" : "among its renames");
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    p.sim("s1")->Set("EndTime", "3");
    p.sim("s1")->Set("DeltaT", "0.05");
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    reRunStoppedAt(p, at);
    p.set(p.sims(), "WriteStartMacroAndBat", kSimDir);
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    const std::string dir = kSimDir;
    const std::string out = tq_test::RunCommand(
        SW_Simulation::ShellWord(TQ_KOVIR_PROGRAM).c_str() + std::string(" -files ") +
        SW_Simulation::ShellWord(TQ_Object::_attributesDirectory).c_str() + " -offscreen " + dir +
        "/start.macro -log " + dir + "/start.log 2>&1; echo \"status $?\"");
    EXPECT_NE(out.find("status 3"), std::string::npos) << out;
    const Read r = readByANewProcess();
    EXPECT_EQ(r.status, "finished");
    EXPECT_FALSE(r.stageLeft);
    EXPECT_EQ(r.endTime, 3);
    EXPECT_EQ(r.currentTime, 3);
    EXPECT_EQ(r.steps, steps(3));
  }
}

TEST(SW_Simulation_rerun, ChangedSettingsAreToldFromThoseOfTheStoredRun) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  SW_Simulation* s = p.sim("s1");
  EXPECT_EQ(s->SettingsChangedSinceRun(), 0);
  EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), 0);
  // What a run or a view writes is no setting.
  p.set(s, "Remark", "looked at");
  p.set(s, "$assigned_views", "v1");
  EXPECT_EQ(s->SettingsChangedSinceRun(), 0);
  p.set(s, "EndTime", "4");
  EXPECT_EQ(s->SettingsChangedSinceRun(), 1);
  EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), 0);
  p.set(p.viewer.get(), "SaveProject", "");
  EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), 1);
  p.set(s, "Run", "");
  EXPECT_EQ(s->SettingsChangedSinceRun(), 0);
  EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), 0);
}

// A continuation to a later end keeps the settings it ran with on disc: the
// next batch start took its steps for another run's and ran it from 0.
TEST(SW_Simulation_rerun, AContinuationToALaterEndSavesTheSettingsItRanWith) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  SW_Simulation* s = p.sim("s1");
  const double later = s->EndTime + 2;
  p.set(s, "EndTime", TQ_String(later).c_str());
  p.set(s, "Continue", "");
  ASSERT_EQ(S(s->Status()), "finished") << p.out;
  EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), 0);
  const Read r = readByANewProcess();
  EXPECT_EQ(r.status, "finished");
  EXPECT_EQ(r.endTime, later);
  EXPECT_EQ(r.changedSinceRun, 0);
  EXPECT_EQ(r.steps, steps(static_cast<int>(later)));
}

// A continuation refused after its checks (its last step can no longer be
// read for its result fields) ran nothing: the project on disc keeps the
// settings of the run it holds. Saved with the later EndTime, the run that
// stopped at 2 s read as finished with it, and a batch line skipped it.
TEST(SW_Simulation_rerun, ARefusedContinuationLeavesTheSettingsOnDiscAsTheRunMadeThem) {
  {
    Project p("proj", {"s1"}, true);
    runAndSave(p);
  }
  const std::string atr = std::string(kSimDir) + "/ShallowWaterSimulation.atr";
  const std::string before = ReadFile(atr);
  Project loaded("", {});
  loaded.set(loaded.viewer.get(), "LoadProject", "proj");
  SW_Simulation* s = loaded.sim("s1");
  ASSERT_TRUE(s) << loaded.out;
  WriteFile(std::string(kSimDir) + "/at_0000002.0000.TimeStep", "");
  loaded.set(s, "EndTime", "4");
  TQ_Object::_execStatus = "";
  loaded.set(s, "Continue", "");
  ASSERT_NE(loaded.out.find("cannot be read again for its result fields"), std::string::npos)
      << loaded.out;
  EXPECT_EQ(ReadFile(atr), before);
  EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
  EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), 0);
  EXPECT_EQ(s->SettingsChangedSinceRun(), 1);
}

namespace {

// The lines of a set-up in a log, from the release depths to the corrected
// particle mass, each set-up's lines one after the other.
std::string setUpLines(const std::string& log) {
  std::string lines;
  bool in = false;
  std::istringstream text(log);
  for (std::string line; std::getline(text, line);) {
    in = in || line.rfind("computing release depths in cells...", 0) == 0;
    if (in) lines += line + "\n";
    in = in && line.rfind("mass per particle corrected:", 0) != 0;
  }
  return lines;
}

}  // namespace

// A loaded project sets a simulation up once, at the settings it saved, not
// at the defaults the replay of its mesh would meet; the particle figures
// read back are the saved ones.
TEST(SW_Simulation_rerun, ALoadSetsUpAtTheSavedSettingsAndKeepsTheSavedParticleFigures) {
  const struct {
    const char* method;
    const char* id;
    const char* value;
  } cases[] = {{"delta-depth per particle", "DeltaDepthPerParticle", "0.3"},
               {"particles per cell", "NumParticlesPerCell", "3"},
               {"number of particles", "NumParticles", "10"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    Project p(c.id, {"s1"}, true);
    SW_Simulation* s = p.sim("s1");
    p.set(s, "Density", "250");
    p.set(s, "MassPerParticleDeterminationMethod", c.method);
    p.set(s, c.id, c.value);
    p.set(s, "Run", "");
    ASSERT_EQ(S(s->Status()), "finished") << p.out;
    const std::string runSetUp = setUpLines(p.out);
    p.set(p.viewer.get(), "SaveProject", "");

    Project fresh("", {});
    fresh.set(fresh.viewer.get(), "LoadProject", c.id);
    SW_Simulation* loaded = fresh.sim("s1");
    ASSERT_NE(loaded, nullptr) << fresh.out;
    ASSERT_NE(runSetUp, "");
    EXPECT_EQ(setUpLines(fresh.out), runSetUp);
    const double perCell = loaded->NumParticlesPerCell, depth = loaded->DeltaDepthPerParticle,
                 mass = loaded->MassPerParticle;
    const std::string atr = p.simDir("s1") + "/ShallowWaterSimulation.atr";
    EXPECT_NEAR(std::atof(savedValue(atr, "NumParticlesPerCell").c_str()), perCell, 1e-12 * perCell);
    EXPECT_NEAR(std::atof(savedValue(atr, "DeltaDepthPerParticle").c_str()), depth, 1e-12 * depth);
    EXPECT_NEAR(std::atof(savedValue(atr, "MassPerParticle").c_str()), mass, 1e-12 * mass);
    // The count per cell saved is that of the particles made, at the
    // corrected mass, not that of the estimate.
    int made = 0, cells = 0;
    std::istringstream text(runSetUp);
    for (std::string line; std::getline(text, line);) {
      std::sscanf(line.c_str(), "total mass:%*g kg in %d cells", &cells);
      std::sscanf(line.c_str(), "%d particles generated", &made);
    }
    ASSERT_GT(cells, 0);
    ASSERT_GT(made, 0);
    if (std::string(c.id) != "NumParticlesPerCell") {
      EXPECT_NEAR(perCell, static_cast<double>(made) / cells, 1e-6 * made / cells);
    }
    // Loaded and saved untouched, the project's files stay as they were.
    const std::string before = ReadFile(atr);
    fresh.set(fresh.viewer.get(), "SaveProject", "");
    EXPECT_EQ(ReadFile(atr), before);
  }
}

TEST(SW_Simulation_rerun, LeftoversOfKilledRunsAndSavesGoAtTheNextLoadUnlessHeld) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const std::string d = kSimDir;
  const std::vector<std::string> left = {
      d + "/.simulation_info.4711.tmp",
      d + "/.simulation_status.0123456789abcdef.tmp",
      d + "/at_0000009.0000.TimeStep.tmp",
      d + "/ShallowWaterSimulation.atr.4242.saving",
  };
  for (const std::string& f : left) WriteFile(f, "left over");
  // A new run's stage of an older build (no lock), with a step.
  fs::create_directories(d + "/.rerun");
  WriteFile(d + "/.rerun/at_0000001.0000.TimeStep", "part of a new run");
  // A status being written by a live process stays.
  const std::string held = d + "/.simulation_info.fedcba9876543210.tmp";
  WriteFile(held, "being written");
  LockHeldElsewhere writer(held);
  ASSERT_TRUE(writer.held);
  // And a file of the user's that only looks alike.
  WriteFile(d + "/notes.tmp", "mine");

  const Read r = readByANewProcess();
  EXPECT_EQ(r.status, "finished");
  EXPECT_EQ(r.steps, steps(2));
  EXPECT_FALSE(r.stageLeft);
  for (const std::string& f : left) EXPECT_FALSE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(held));
  EXPECT_EQ(ReadFile(d + "/notes.tmp"), "mine");
}

// A new run's stage is made under a name of its own and renamed once
// locked: a kill before the rename leaves it there, with a lock no process
// holds or with none yet. The next run or load removes those; one whose
// lock a live process holds is being made and stays.
TEST(SW_Simulation_rerun, ASimulationFileThatDoesNotLoadLeavesTheStoredRunAlone) {
  // A simulation whose attribute file is cut holds other settings than its
  // run was made with: the load fails, and must not judge the stored steps
  // by them (set them aside as made on another mesh). Put back, the file
  // loads the finished run whole.
  fs::remove_all("proj");
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const std::string atr = std::string(kSimDir) + "/ShallowWaterSimulation.atr";
  const std::string text = ReadFile(atr);
  WriteFile(atr, text.substr(0, text.find('\n', text.size() / 2)) + "x");
  EXPECT_EQ(readByANewProcess().steps, steps(2));
  WriteFile(atr, text);
  const Read r = readByANewProcess();
  EXPECT_EQ(r.status, "finished");
  EXPECT_EQ(r.steps, steps(2));
}

TEST(SW_Simulation_rerun, AStageLeftBeforeItsRenameGoesUnlessItsLockIsHeld) {
  for (const char* route : {"Run", "LoadProject"}) {
    SCOPED_TRACE(route);
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    const std::string d = kSimDir;
    const std::string freeLock = d + "/.rerun.00000000000000aa", noLock = d + "/.rerun.00000000000000bb",
                      live = d + "/.rerun.00000000000000cc";
    fs::create_directories(freeLock);
    WriteFile(freeLock + "/.lock", "");
    fs::create_directories(noLock);
    fs::create_directories(live);
    LockHeldElsewhere maker(live + "/.lock");
    ASSERT_TRUE(maker.held);
    if (std::string(route) == "Run") {
      p.set(p.sim("s1"), "Run", "");
      EXPECT_EQ(S(p.sim("s1")->Status()), "finished") << p.out;
    } else {
      EXPECT_EQ(readByANewProcess().status, "finished");
    }
    EXPECT_FALSE(fs::exists(freeLock));
    EXPECT_FALSE(fs::exists(noLock));
    EXPECT_TRUE(fs::exists(live + "/.lock"));
    EXPECT_FALSE(fs::exists(d + "/.rerun"));
  }
}

TEST(SW_Simulation_rerun, ABatchLineClearsItsOwnPathsLeftoversAndLooksAtNoOtherPath) {
  Project p("proj", {"s1", "s2"}, true);
  runAndSave(p);
  const std::string own = std::string(kSimDir) + "/ShallowWaterSimulation.atr.4242.saving";
  const std::string other = p.simDir("s2") + "/ShallowWaterSimulation.atr.4242.saving";
  WriteFile(own, "left over");
  WriteFile(other, "left over");
  // The lines of a batch line's start macro, in a new process.
  Project line("", {});
  const std::string sim = "Project/Simulations/s1";
  line.play({macroLine("", "ProjectDir", "proj"),
             macroLine("Project/Simulations", "CreateSimulation", "s1"),
             macroLine(sim, "DeactivateLoadingPsaResults", ""), macroLine(sim, "LoadProject", "")});
  ASSERT_NE(line.sim("s1"), nullptr) << line.out;
  EXPECT_EQ(S(line.sim("s1")->Status()), "finished") << line.out;
  EXPECT_FALSE(fs::exists(own));
  // The other path's folders are its own line's (or a whole load's) to clear.
  EXPECT_EQ(line.sims()->Component("s2"), nullptr);
  EXPECT_TRUE(fs::exists(other));
  readByANewProcess();
  EXPECT_FALSE(fs::exists(other));
}

TEST(SW_Simulation_rerun, AProjectDirectoryHoldingAnotherProjectsRunIsReadAsNone) {
  {
    Project a("dirX", {"s1"}, true);
    a.set(a.viewer.get(), "SaveProject", "");
    a.set(a.sim("s1"), "Run", "");
    ASSERT_EQ(S(a.sim("s1")->Status()), "finished") << a.out;
  }
  // The same set-up built afresh and pointed at that directory, neither
  // saved nor run there.
  Project b("", {"s1"}, true);
  b.set(b.viewer.get(), "ProjectDir", "dirX");
  const SW_Simulation* s = b.sim("s1");
  EXPECT_NE(S(s->Status()), "finished");
  EXPECT_EQ(S(s->StatusInfo()), "");
  // Loaded from there, the run is its own.
  Project c("", {});
  c.set(c.viewer.get(), "LoadProject", "dirX");
  EXPECT_EQ(S(c.sim("s1")->Status()), "finished");
  EXPECT_NE(S(c.sim("s1")->StatusInfo()), "");
}

TEST(SW_Simulation_rerun, ACopyMadeBySaveProjectAsKeepsTheRunsProgressLineAndSettings) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const std::string info = ReadFile(std::string(kSimDir) + "/.simulation_info");
  ASSERT_NE(info, "");
  p.set(p.viewer.get(), "SaveProjectAs", "copy");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_EQ(ReadFile("copy/Project/Simulations/s1/.simulation_info"), info);
  EXPECT_EQ(ReadFile("copy/Project/Simulations/s1/.run_settings"),
            ReadFile(std::string(kSimDir) + "/.run_settings"));
  EXPECT_EQ(S(p.sim("s1")->StatusInfo()), info);
}

TEST(SW_Simulation_rerun, AFinishedRunWhoseSettingsChangedSaysWhichItsStepsWereNotMadeWith) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, const char*>> edits;
    bool save;
    const char* note;  // "" when none
  } cases[] = {
      {"nothing changed", {{"Remark", "looked at"}}, true, ""},
      {"changed, not saved", {{"EndTime", "20"}}, false,
       "the stored steps were made with other settings (EndTime 2 -> 20); the settings now set "
       "have not been run"},
      {"changed and saved", {{"EndTime", "20"}, {"DeltaT", "0.05"}}, true,
       "the stored steps were made with other settings (EndTime 2 -> 20, DeltaT 0.1 -> 0.05); "
       "the settings now saved have not been run"},
      {"more than three", {{"EndTime", "20"}, {"DeltaT", "0.05"}, {"Density", "300"},
                           {"DeltaOut", "0.5"}}, true,
       "the stored steps were made with other settings (Density 200 -> 300, EndTime 2 -> 20, "
       "DeltaT 0.1 -> 0.05, ...); the settings now saved have not been run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    SW_Simulation* s = p.sim("s1");
    const std::string info = S(s->Get("StatusInfo"));
    const std::string peak = S(s->Component("PeakFlowDepth")->Get("Max"));
    for (const auto& [attribute, value] : c.edits) p.set(s, attribute, value);
    if (c.save) p.set(p.viewer.get(), "SaveProject", "");
    const std::string note = c.note;
    EXPECT_EQ(S(s->Status()), "finished");
    EXPECT_EQ(S(s->Get("StatusInfo")), note.empty() ? info : info + "\n" + note);
    // The results are still those of its steps.
    EXPECT_EQ(S(s->Component("PeakFlowDepth")->Get("Max")), peak);
    if (!c.save) continue;
    Project loaded("", {});
    loaded.set(loaded.viewer.get(), "LoadProject", "proj");
    SW_Simulation* l = loaded.sim("s1");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(S(l->Status()), "finished");
    EXPECT_EQ(loaded.out.find("INFO: Viewer/Project/Simulations/s1: " + note) != std::string::npos,
              !note.empty())
        << loaded.out;
    EXPECT_EQ(S(l->Get("StatusInfo")), note.empty() ? info : info + "\n" + note);
    EXPECT_EQ(S(l->Component("PeakFlowDepth")->Get("Max")), peak);
  }
}

TEST(SW_Simulation_rerun, TheLogOfANewRunThatDidNotReplaceTheRunStaysBesideItUntilOneDoes) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const std::string d = kSimDir;
  WriteFile(d + "/start.log", "the finished run's log");
  const std::string info = S(p.sim("s1")->Get("StatusInfo"));
  // A process that logs a new run beside the stored one, killed before the
  // run took its place.
  const pid_t child = fork();
  if (child == 0) {
    if (tq_commit::OpenStage(d.c_str()) != 0 ||
        tq_commit::KeepAsideOnUndo(d.c_str(), "start.log", SW_Simulation::kUnplacedRunLog) != 0)
      _exit(2);
    WriteFile(d + "/.rerun/start.log",
              S(SW_Simulation::StagedLogHeading()) + "ERROR: the new run was refused\n");
    _exit(0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const Read r = readByANewProcess();
  EXPECT_EQ(r.status, "finished");
  EXPECT_FALSE(r.stageLeft);
  EXPECT_EQ(ReadFile(d + "/start.log"), "the finished run's log");
  const std::string kept = ReadFile(d + "/rerun.log");
  EXPECT_NE(kept.find("ERROR: the new run was refused"), std::string::npos) << kept;
  const std::string started = kept.substr(25, kept.find(';') - 25);
  EXPECT_EQ(S(p.sim("s1")->Get("StatusInfo")),
            info + "\na new run started " + started + " did not replace this run: see rerun.log");
  // A copy carries it with the run.
  p.set(p.viewer.get(), "SaveProjectAs", "copy");
  EXPECT_EQ(ReadFile("copy/Project/Simulations/s1/rerun.log"), kept);
  // A new run that takes the run's place removes it.
  Project again("", {});
  again.set(again.viewer.get(), "LoadProject", "proj");
  again.set(again.sim("s1"), "Run", "");
  EXPECT_EQ(S(again.sim("s1")->Status()), "finished") << again.out;
  EXPECT_FALSE(fs::exists(d + "/rerun.log"));
  EXPECT_EQ(S(again.sim("s1")->Get("StatusInfo")).find("rerun.log"), std::string::npos);
}

namespace {

// The line of s1 run by the program from another directory, as a
// scheduler runs it; its exit status.
// env: words set before the program's, as "HOME=... ".
int runLineOfS1(Project& p, const std::string& env = "") {
  const std::string dir = fs::absolute(kSimDir).string();
  p.set(p.sims(), "WriteStartMacroAndBat", dir.c_str());
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  fs::create_directories("elsewhere");
  const std::string out = tq_test::RunCommand(
      "cd elsewhere && " + env + std::string(SW_Simulation::ShellWord(TQ_KOVIR_PROGRAM).c_str()) +
      " -files " + SW_Simulation::ShellWord(TQ_Object::_attributesDirectory).c_str() +
      " -offscreen " + SW_Simulation::ShellWord((dir + "/start.macro").c_str()).c_str() +
      " -log " + SW_Simulation::ShellWord((dir + "/start.log").c_str()).c_str() +
      " >/dev/null 2>&1; echo \"status $?\"");
  const size_t at = out.rfind("status ");
  return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 7);
}

// The run settings stored as a build before the inputs were stored wrote them.
void storeSettingsOnly() {
  const std::string path = std::string(kSimDir) + "/.run_settings";
  const std::string text = ReadFile(path);
  const size_t at = text.find("# the inputs of the run\n");
  ASSERT_NE(at, std::string::npos) << text;
  WriteFile(path, text.substr(0, at));
}

}  // namespace

// A finished run whose inputs changed (an area's settings or outline, the
// terrain) is no finished run of the project as it is: the batch's starter
// and each line run it again, and the note names what changed. How an area
// is drawn is no input; a run stored by an older build, whose settings hold
// no inputs, is compared by its settings alone.
TEST(SW_Simulation_rerun, AFinishedRunWhoseInputsChangedIsRunAgainByTheBatch) {
  const char area[] = "Project/ReleaseAreas/rel_0001";
  const char mesh[] = "Project/DHMs/plane_simulation";
  const std::vector<std::string> twoAreas = {
      macroLine("Project/ReleaseAreas", "Clone", "rel_0001"),
      macroLine("Project/ReleaseAreas/rel_0001_cloned", "Depth", "2"),
      macroLine("Project/Simulations/s1/ReleaseAreas", "AppendObject",
                "Project/ReleaseAreas/rel_0001_cloned")};
  // A second terrain made as the first, under another name.
  const std::string twin = "Project/DHMs/twin_simulation";
  const std::vector<std::string> twinTerrain = {
      macroLine("Project/DHMs", "CreateMesh", "twin_simulation"), macroLine(twin, "Nx", "10"),
      macroLine(twin, "Ny", "4"), macroLine(twin, "Length", "100"), macroLine(twin, "Width", "40"),
      macroLine(twin, "Inclination", "30"), macroLine(twin, "SetToPlane", "")};
  std::vector<std::string> twinWithBreakLines = twinTerrain;
  twinWithBreakLines.push_back(macroLine(twin, "BreakLinesAngle", "20"));
  // Three areas of 1, 2 and 3 m, in that order.
  const std::vector<std::string> threeAreas = {
      macroLine("Project/ReleaseAreas", "Clone", "rel_0001"),
      macroLine("Project/ReleaseAreas/rel_0001_cloned", "Id", "second"),
      macroLine("Project/ReleaseAreas/second", "Depth", "2"),
      macroLine("Project/ReleaseAreas", "Clone", "rel_0001"),
      macroLine("Project/ReleaseAreas/rel_0001_cloned", "Id", "third"),
      macroLine("Project/ReleaseAreas/third", "Depth", "3"),
      macroLine("Project/Simulations/s1/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/second"),
      macroLine("Project/Simulations/s1/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/third")};
  // The area's depth read from a raster of 1 m over the terrain.
  std::string grid =
      "ncols 11\nnrows 5\nxllcorner -5\nyllcorner -5\ncellsize 10\nNODATA_value -9999\n";
  for (int row = 0; row < 5; row++) grid += "1 1 1 1 1 1 1 1 1 1 1\n";
  WriteFile("depths.asc", grid);
  std::string deeper = grid;
  std::replace(deeper.begin() + deeper.find("-9999\n"), deeper.end(), '1', '2');
  WriteFile("deeper.asc", deeper);
  const std::vector<std::string> areaOnRaster = {
      macroLine("Project/ReleaseDHMs", "Import", "depths.asc"),
      macroLine(area, "RelDepFuncName", "from_ReleaseDHM_depths")};
  std::vector<std::string> areaBesideDeeperRaster = areaOnRaster;
  areaBesideDeeperRaster.push_back(macroLine("Project/ReleaseDHMs", "Import", "deeper.asc"));
  std::vector<std::string> releasedFromRaster = areaOnRaster;
  releasedFromRaster.push_back(
      macroLine("Project/Simulations/s1", "ReleaseDHM", "Project/ReleaseDHMs/depths"));
  const struct {
    const char* what;
    std::vector<std::string> edits;
    bool olderBuild;
    bool changed;
    const char* note;  // what the note names, "" for nothing
    std::vector<std::string> before = {};  // made before the run
  } cases[] = {
      {"release depth", {macroLine(area, "Depth", "2")}, false, true,
       "release area rel_0001 Depth 1 -> 2"},
      {"area moved",
       {macroLine(area, "SelectedVertex", "10 10"), macroLine(area, "MoveVertex", "12 10 0")},
       false, true, "release area rel_0001 data"},
      {"terrain smoothed", {macroLine(mesh, "Smooth", "")}, false, true, "the terrain's heights"},
      {"terrain replaced",
       {macroLine(mesh, "Inclination", "35"), macroLine(mesh, "SetToPlane", "")}, false, true,
       "the terrain's heights"},
      {"terrain's break-lines angle", {macroLine(mesh, "BreakLinesAngle", "20")}, false, true,
       "the terrain plane_simulation BreakLinesAngle (none) -> 20"},
      {"area's colour and line width",
       {macroLine(area, "Color", "1 0 0"), macroLine(area, "LineWidth", "4")}, false, false, ""},
      {"release depth, run of an older build", {macroLine(area, "Depth", "2")}, true, false, ""},
      // The run read the area's settings and data, not its name.
      {"area renamed", {macroLine(area, "Id", "ridge")}, false, false, ""},
      {"area renamed and its depth changed",
       {macroLine(area, "Id", "ridge"), macroLine("Project/ReleaseAreas/ridge", "Depth", "2")},
       false, true, "release area rel_0001 no longer used"},
      // Two areas that swapped names are the two areas the run read, in
      // the order it read them.
      {"two areas swapped by name",
       {macroLine(area, "Id", "tmp"), macroLine("Project/ReleaseAreas/rel_0001_cloned", "Id", "rel_0001"),
        macroLine("Project/ReleaseAreas/tmp", "Id", "rel_0001_cloned")},
       false, false, "", twoAreas},
      {"two areas swapped by name, one of them changed",
       {macroLine(area, "Id", "tmp"), macroLine("Project/ReleaseAreas/rel_0001_cloned", "Id", "rel_0001"),
        macroLine("Project/ReleaseAreas/tmp", "Id", "rel_0001_cloned"),
        macroLine("Project/ReleaseAreas/rel_0001", "Depth", "3")},
       false, true, "release area rel_0001_cloned no longer used", twoAreas},
      // Annotations written by hand keep their blanks.
      {"area annotated by hand renamed", {macroLine(area, "Id", "ridge")}, false, false, "",
       {macroLine(area, "Annotations", "d0=1; name=rel_0001")}},
      // A terrain shared by every path of a map, given a name.
      {"terrain renamed", {macroLine(mesh, "Id", "slope")}, false, false, ""},
      // The run steps over the terrain's cells with its break-lines angle,
      // which is none at 0.1 degrees or less.
      {"terrain's break-lines angle at 0.1", {macroLine(mesh, "BreakLinesAngle", "0.1")}, false,
       false, ""},
      {"terrain's break-lines angle just above 0.1", {macroLine(mesh, "BreakLinesAngle", "0.11")},
       false, true, "BreakLinesAngle (none) -> 0.11"},
      {"switched to a terrain made alike", {macroLine("Project/Simulations/s1", "Mesh", twin)},
       false, false, "", twinTerrain},
      {"switched to a terrain made alike but with break lines",
       {macroLine("Project/Simulations/s1", "Mesh", twin)}, false, true,
       "the terrain twin_simulation now used",
       twinWithBreakLines},
      {"three areas' names turned round",
       {macroLine(area, "Id", "tmp"), macroLine("Project/ReleaseAreas/third", "Id", "rel_0001"),
        macroLine("Project/ReleaseAreas/second", "Id", "third"),
        macroLine("Project/ReleaseAreas/tmp", "Id", "second")},
       false, false, "", threeAreas},
      {"an area renamed and made an entrainment area",
       {macroLine(area, "Id", "ridge"),
        macroLine("Project/Simulations/s1/ReleaseAreas", "RemoveObject", "Project/ReleaseAreas/ridge"),
        macroLine("Project/Simulations/s1/EntrainmentAreas", "AppendObject",
                  "Project/ReleaseAreas/ridge")},
       false, true, "release area rel_0001 no longer used", threeAreas},
      // A run releases over the whole raster the simulation names, and
      // only in the area from one the area names.
      {"released from the area's depth raster",
       {macroLine("Project/Simulations/s1", "ReleaseDHM", "Project/ReleaseDHMs/depths")}, false,
       true, "ReleaseDHM none -> a raster", areaOnRaster},
      {"no longer released from the area's depth raster",
       {macroLine("Project/Simulations/s1", "ReleaseDHM", "none")}, false, true,
       "ReleaseDHM a raster -> none", releasedFromRaster},
      // The area names its raster by id: renamed, the raster is the one
      // the run read.
      {"the area's depth raster renamed", {macroLine("Project/ReleaseDHMs/depths", "Id", "slab")},
       false, false, "", areaOnRaster},
      {"the area's depth raster swapped by name for a deeper one",
       {macroLine("Project/ReleaseDHMs/depths", "Id", "tmp"),
        macroLine("Project/ReleaseDHMs/deeper", "Id", "depths"),
        macroLine("Project/ReleaseDHMs/tmp", "Id", "deeper"),
        macroLine(area, "RelDepFuncName", "from_ReleaseDHM_depths")},
       false, true, "release depth raster depths data", areaBesideDeeperRaster},
      {"terrain renamed and smoothed",
       {macroLine(mesh, "Id", "slope"), macroLine("Project/DHMs/slope", "Smooth", "")}, false, true,
       "the terrain plane_simulation no longer used"},
  };
  writeScript("prog.sh", 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Through the batch's starter: the project as this process holds it.
    {
      fs::remove_all("proj");
      Project p("proj", {"s1"}, true);
      p.play(c.before);
      runAndSave(p);
      if (c.olderBuild) storeSettingsOnly();
      // Asked before the change too: what was worked out of the inputs
      // then is not taken for them after it.
      EXPECT_EQ(p.sim("s1")->SettingsChangedSinceRun(), 0);
      p.play(c.edits);
      SW_Simulation* s = p.sim("s1");
      EXPECT_EQ(s->SettingsChangedSinceRun(), c.changed ? 1 : 0);
      const std::string note = S(s->SettingsChangeNote());
      EXPECT_EQ(note.find(c.note) != std::string::npos && !note.empty(), c.changed) << note;
      FakeProgram program("prog.sh");
      p.set(p.sims(), "StartActive", "");
      EXPECT_EQ(p.out.find("s1 has finished its run; it is left as it is") == std::string::npos,
                c.changed)
          << p.out;
      EXPECT_EQ(fs::exists("proj/Project/Simulations/batch.bat") &&
                    ReadFile("proj/Project/Simulations/batch.bat").find("s1/start.macro") !=
                        std::string::npos,
                c.changed);
      // The batch removes its own file at its end.
      ASSERT_TRUE(waitFor([] {
        for (const fs::directory_entry& e : fs::directory_iterator("proj/Project/Simulations"))
          if (e.path().filename().string().rfind("batch.bat.", 0) == 0) return false;
        return !SW_Simulation::RunLockHeldElsewhere(kSimDir);
      }));
    }
    // Through a line of the saved project, in a process of its own.
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    p.play(c.before);
    runAndSave(p);
    if (c.olderBuild) storeSettingsOnly();
    const std::string runSettings = ReadFile(std::string(kSimDir) + "/.run_settings");
    p.play(c.edits);
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), c.changed ? 1 : 0);
    EXPECT_EQ(runLineOfS1(p), c.changed ? 0 : 3);
    // A run made again takes the finished run's place with the inputs it
    // read; a line run once more finds it finished.
    EXPECT_EQ(ReadFile(std::string(kSimDir) + "/.run_settings") == runSettings, !c.changed);
    EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
    EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), 0);
    EXPECT_EQ(runLineOfS1(p), 3);
    const Read r = readByANewProcess();
    EXPECT_EQ(r.status, "finished");
    EXPECT_EQ(r.steps, steps(2));
    EXPECT_EQ(r.changedSinceRun, 0);
  }
}

// The scripts a run reads from the user's class files (an area's depth
// formula, the friction law) are inputs as much as the area: a script
// rewritten with other numbers since the run makes its steps another run's.
// One rewritten with the same text, or a run stored before these were
// stored, runs nothing again.
// The user's class files, here and for a line's process: a depth formula
// "slab" and a friction law "mine", and the texts they are written with.
struct UserScripts {
  const std::string user = tq_test::TestDir();
  UserAttributesDirectory set{user};
  const std::string depth = user + "/release_depth/slab.cint";
  const std::string law = user + "/rheology/mine.cint";
  UserScripts() {
    fs::create_directories(user + "/release_depth");
    fs::create_directories(user + "/rheology");
  }
  static std::string depthOf(const char* d) {
    return std::string("double depth(double p[3], double n[3]) { return ") + d + "; }\n";
  }
  static std::string lawOf(const char* mu) {
    return std::string(
               "double tau(double p, double v, double h, double d, double t, double x[3],\n"
               "  double n[3], double e) { return ") +
           mu + " * p; }\n";
  }
};

TEST(SW_Simulation_rerun, AFinishedRunWhoseDepthFormulaOrFrictionLawWasRewrittenIsRunAgain) {
  const UserScripts scripts;
  const std::string &depth = scripts.depth, &law = scripts.law;
  const auto depthOf = UserScripts::depthOf, lawOf = UserScripts::lawOf;
  const char area[] = "Project/ReleaseAreas/rel_0001";
  const struct {
    const char* what;
    std::string depthNow, lawNow;
    bool olderBuild;
    bool changed;
    const char* note;
    std::vector<std::string> edits = {};  // saved before the line runs
  } cases[] = {
      {"depth formula rewritten", depthOf("1.5"), lawOf("0.5"), false, true,
       "release area rel_0001 depth formula"},
      {"friction law rewritten", depthOf("1.2"), lawOf("0.4"), false, true,
       "the friction law's script"},
      {"both written again as they were", depthOf("1.2"), lawOf("0.5"), false, false, ""},
      {"depth formula rewritten, run of a build that stored no scripts", depthOf("1.5"),
       lawOf("0.5"), true, false, ""},
      {"area with a depth formula renamed", depthOf("1.2"), lawOf("0.5"), false, false, "",
       {macroLine(area, "Id", "ridge")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(depth, depthOf("1.2"));
    WriteFile(law, lawOf("0.5"));
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    p.play({macroLine(area, "RelDepFuncName", "slab"),
            macroLine("Project/Simulations/s1", "FrictionType", "mine")});
    ASSERT_EQ(S(p.sim("s1")->Get("FrictionType")), "mine") << p.out;
    ASSERT_EQ(S(p.project->Component("ReleaseAreas")->Component("rel_0001")->Get("RelDepFuncName")),
              "slab")
        << p.out;
    runAndSave(p);
    if (c.olderBuild) {
      // Stored as the build before the scripts were stored wrote it.
      const std::string path = std::string(kSimDir) + "/.run_settings";
      std::string text = ReadFile(path), kept;
      std::istringstream in(text);
      for (std::string line; std::getline(in, line);)
        if (line.find("\", \".formula\", \"") == std::string::npos &&
            line.find("\", \".friction law\", \"") == std::string::npos)
          kept += line + "\n";
      WriteFile(path, kept);
    }
    WriteFile(depth, c.depthNow);
    WriteFile(law, c.lawNow);
    if (!c.edits.empty()) {
      p.play(c.edits);
      p.set(p.viewer.get(), "SaveProject", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    }
    EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), c.changed ? 1 : 0);
    {
      // A process that loads the project reads the scripts as they are now.
      Project loaded("", {});
      loaded.set(loaded.viewer.get(), "LoadProject", "proj");
      const SW_Simulation* s = loaded.sim("s1");
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->SettingsChangedSinceRun(), c.changed ? 1 : 0);
      const std::string note = S(s->SettingsChangeNote());
      EXPECT_EQ(!note.empty() && note.find(c.note) != std::string::npos, c.changed) << note;
    }
    EXPECT_EQ(runLineOfS1(p), c.changed ? 0 : 3);
    EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
    EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), 0);
    EXPECT_EQ(runLineOfS1(p), 3);
  }
}

TEST(SW_Simulation_rerun, AScriptRewrittenAfterItsLoadIsStoredAsTheRunCalledIt) {
  // A run calls the scripts its process loaded: rewritten afterwards, the
  // run still ran the old ones, and a batch line must see the new ones as
  // a change, not as what the run read.
  const UserScripts scripts;
  WriteFile(scripts.depth, UserScripts::depthOf("1.2"));
  WriteFile(scripts.law, UserScripts::lawOf("0.5"));
  fs::remove_all("proj");
  Project p("proj", {"s1"}, true);
  p.play({macroLine("Project/ReleaseAreas/rel_0001", "RelDepFuncName", "slab"),
          macroLine("Project/Simulations/s1", "FrictionType", "mine")});
  ASSERT_EQ(S(p.sim("s1")->Get("FrictionType")), "mine") << p.out;
  WriteFile(scripts.depth, UserScripts::depthOf("1.5"));
  WriteFile(scripts.law, UserScripts::lawOf("0.4"));
  runAndSave(p);
  // This process would call the same scripts again; the files hold others.
  EXPECT_EQ(p.sim("s1")->SettingsChangedSinceRun(), 0);
  EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), 1);
  EXPECT_EQ(runLineOfS1(p), 0);
  EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
  EXPECT_EQ(runLineOfS1(p), 3);
}

namespace {

// Puts the shipped class-file directory back after a test pointed it
// elsewhere.
struct KeptAttributesDirectory {
  TQ_String dir = TQ_Object::_attributesDirectory;
  ~KeptAttributesDirectory() { TQ_Object::_attributesDirectory = dir; }
};

// A copy of the shipped class files at shipped that also holds the law
// "mine", which no user directory holds yet.
void shipLawMine(const std::string& shipped) {
  fs::copy(TQ_SOURCE_DIR "/files/TQ_Attributes", shipped, fs::copy_options::recursive);
  fs::create_directories(shipped + "/rheology");
  WriteFile(shipped + "/rheology/mine.cint", UserScripts::lawOf("0.5"));
}

// s1 of p run with "mine" from the copy at shipped, and saved.
void runWithLawMine(Project& p, const std::string& shipped) {
  TQ_Object::SetAttributesDirectory(shipped.c_str());
  p.play({macroLine("Project/Simulations/s1", "FrictionType", "mine")});
  ASSERT_EQ(S(p.sim("s1")->Get("FrictionType")), "mine") << p.out;
  runAndSave(p);
}

}  // namespace

TEST(SW_Simulation_rerun, AUserScriptPutBeforeTheShippedOneSinceTheRunIsRunAgainByItsLine) {
  // The run read the law from the shipped class files; a user's file of
  // that name, put in since, is what a run would read now. A batch line
  // asks before anything else it starts: it must already look where a
  // run looks.
  const UserScripts scripts;
  const std::string shipped = scripts.user + "/shipped";
  const KeptAttributesDirectory kept;
  shipLawMine(shipped);
  fs::remove_all("proj");
  Project p("proj", {"s1"}, true);
  ASSERT_NO_FATAL_FAILURE(runWithLawMine(p, shipped));
  EXPECT_EQ(runLineOfS1(p), 3);
  WriteFile(scripts.law, UserScripts::lawOf("0.4"));
  EXPECT_EQ(runLineOfS1(p), 0);
  EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
}

TEST(SW_Simulation_rerun, ALineThatNamesNoUserDirectoryLooksInTheUsersOwn) {
  // A line written by hand names no KOVIR_USER_ATTRIBUTES: its run reads
  // the user's scripts from $HOME/.kovir, and so must its check.
  const UserScripts scripts;
  const std::string shipped = scripts.user + "/shipped", home = scripts.user + "/home";
  const KeptAttributesDirectory kept;
  shipLawMine(shipped);
  fs::create_directories(home + "/.kovir/rheology");
  fs::remove_all("proj");
  Project p("proj", {"s1"}, true);
  ASSERT_NO_FATAL_FAILURE(runWithLawMine(p, shipped));
  const std::string env = "env -u KOVIR_USER_ATTRIBUTES HOME=" + home + " ";
  EXPECT_EQ(runLineOfS1(p, env), 3);
  WriteFile(home + "/.kovir/rheology/mine.cint", UserScripts::lawOf("0.4"));
  EXPECT_EQ(runLineOfS1(p, env), 0);
  EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
  // Run with that law, the line is then its repeat.
  EXPECT_EQ(runLineOfS1(p, env), 3);
}

TEST(SW_Simulation_rerun, TheLawStoredIsTheOneTheRunCalledWhateverItsFileHeldAtLoads) {
  // What a run's friction came from, when its script was set again, failed
  // to load or went after its load, decides whether a line runs it again.
  const UserScripts scripts;
  const std::string broken = "double tau(double p) { return ; }\n";
  const char sim[] = "Project/Simulations/s1";
  const struct {
    const char* what;
    std::string loaded;     // the script when the friction type is set
    const char* afterLoad;  // written after, before the run; null: deleted
    bool setAgain;          // the friction type set again before the run
    bool changed;
  } cases[] = {
      {"rewritten, then set again", UserScripts::lawOf("0.5"), "0.4", true, false},
      {"rewritten, not set again", UserScripts::lawOf("0.5"), "0.4", false, true},
      {"deleted after its load", UserScripts::lawOf("0.5"), nullptr, false, true},
      {"with an error, left so", broken, "", false, false},
      {"with an error, mended after its load", broken, "0.4", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(scripts.law, c.loaded);
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    // The inline formula is what a run calls where no script loaded.
    p.play({macroLine(sim, "FrictionType", "mine")});
    p.play({macroLine(sim, "BottomShearStressFormula", "return 0.5 * p;")});
    ASSERT_EQ(S(p.sim("s1")->Get("FrictionType")), "mine") << p.out;
    if (!c.afterLoad)
      fs::remove(scripts.law);
    else if (*c.afterLoad)
      WriteFile(scripts.law, UserScripts::lawOf(c.afterLoad));
    if (c.setAgain) p.play({macroLine(sim, "FrictionType", "mine")});
    runAndSave(p);
    EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), c.changed ? 1 : 0);
    if (c.changed) {
      // Run again by the line, the run then tells what it called.
      EXPECT_EQ(runLineOfS1(p), 0);
      EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
    }
    EXPECT_EQ(runLineOfS1(p), 3);
  }
}

TEST(SW_Simulation_rerun, EachAreaStoresTheDepthFormulaItLoaded) {
  // Two areas read the same formula file; each calls what it loaded.
  const UserScripts scripts;
  const char one[] = "Project/ReleaseAreas/rel_0001";
  const char two[] = "Project/ReleaseAreas/rel_0001_cloned";
  const struct {
    const char* what;
    bool written;  // rewritten after the loads, else deleted
    std::vector<std::string> setAgain;
    bool changed;
    int line;  // the line's exit status; -1: any but a skip's
  } cases[] = {
      {"rewritten, both set again", true, {one, two}, false, 3},
      {"rewritten, one set again", true, {one}, true, 0},
      // The line's run cannot read the formula: it fails, it skips nothing.
      {"deleted after the loads", false, {}, true, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(scripts.depth, UserScripts::depthOf("1.2"));
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    p.play({macroLine("Project/ReleaseAreas", "Clone", "rel_0001"),
            macroLine("Project/Simulations/s1/ReleaseAreas", "AppendObject", two),
            macroLine(one, "RelDepFuncName", "slab"), macroLine(two, "RelDepFuncName", "slab")});
    if (c.written)
      WriteFile(scripts.depth, UserScripts::depthOf("1.5"));
    else
      fs::remove(scripts.depth);
    for (const std::string& area : c.setAgain) p.play({macroLine(area, "RelDepFuncName", "slab")});
    runAndSave(p);
    EXPECT_EQ(SW_Simulation::SavedSettingsChangedSinceRun(kSimDir), c.changed ? 1 : 0);
    const int line = runLineOfS1(p);
    if (c.line < 0)
      EXPECT_NE(line, 3);
    else
      EXPECT_EQ(line, c.line);
    // A line that fails keeps the finished run it would have replaced.
    EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
  }
}

TEST(SW_Simulation_rerun, AFormulaReplacedByAPipeIsAFailedLineNotAWaitingOne) {
  // No load reads a pipe: the line's check must not open one and wait for
  // a writer that never comes, its run lock held, but run again and fail.
  const UserScripts scripts;
  WriteFile(scripts.depth, UserScripts::depthOf("1.2"));
  fs::remove_all("proj");
  Project p("proj", {"s1"}, true);
  p.play({macroLine("Project/ReleaseAreas/rel_0001", "RelDepFuncName", "slab")});
  runAndSave(p);
  fs::remove(scripts.depth);
  ASSERT_EQ(mkfifo(scripts.depth.c_str(), 0644), 0);
  EXPECT_EQ(runLineOfS1(p), 1);
  EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
  EXPECT_EQ(stepsIn(kSimDir), steps(2));
}

TEST(SW_Simulation_rerun, AProjectFileReplacedByAPipeOrADirectoryIsAFailedLineNotAWaitingOne) {
  // The line's check, and the load of the run it then starts, read the
  // saved files of the simulation and of what it uses. A pipe in one's
  // place must not hold either, the run lock taken, waiting for a writer; a
  // directory must not abort them. The load refuses both: the line fails,
  // the finished run kept.
  const struct {
    const char* file;
    bool pipe;  // else a link to a directory
  } cases[] = {
      {"proj/Project/ReleaseAreas/rel_0001/ReleaseArea.atr", true},
      {"proj/Project/Simulations/s1/ShallowWaterSimulation.atr", true},
      {"proj/Project/Simulations/s1/ReleaseAreas/Group.atr", true},
      {"proj/Project/ReleaseAreas/rel_0001/ReleaseArea.atr", false},
      {"proj/Project/DHMs/plane_simulation/DHM.atr", false},
      {"proj/Project/ReleaseAreas/rel_0001/ReleaseArea.dat", true},
      {"proj/Project/DHMs/plane_simulation/DHM.dat", true},
      {"proj/Project/DHMs/plane_simulation/DHM.dat", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.pipe ? " as a pipe" : " as a link to a directory"));
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    ASSERT_TRUE(fs::remove(c.file));
    if (c.pipe)
      ASSERT_EQ(mkfifo(c.file, 0644), 0);
    else
      fs::create_directory_symlink(fs::absolute("proj/Project"), c.file);
    EXPECT_EQ(runLineOfS1(p), 1);
    EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
    EXPECT_EQ(stepsIn(kSimDir), steps(2));
  }
}

TEST(SW_Simulation_rerun, APipeInPlaceOfTheRunsOwnStatusFilesHoldsNoReader) {
  // The status, its note and the status kept at a start are the program's
  // own files; a pipe put in one's place must read as no file, not hold
  // the line's check (the run lock taken) waiting for a writer. Read as
  // no status, the run is not taken as finished: the line runs it again.
  for (const char* name : {".simulation_status", ".simulation_info"}) {
    SCOPED_TRACE(name);
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    const std::string file = std::string(kSimDir) + "/" + name;
    fs::remove(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    const int status = runLineOfS1(p);
    EXPECT_TRUE(status == 0 || status == 3) << status;
    EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
    EXPECT_EQ(stepsIn(kSimDir), steps(2));
  }
}

TEST(SW_Simulation_rerun, APipeInPlaceOfALockAStepOrTheRunLogHoldsNoReader) {
  // A lock is opened only to be tested or taken, a stored step and the run
  // log only to be read: a pipe put in one's place must not hold the opener
  // waiting for a writer. The finished run stays.
  {
    SCOPED_TRACE("run lock");
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    const std::string lock = std::string(kSimDir) + "/.simulation_lock";
    fs::remove(lock);
    ASSERT_EQ(mkfifo(lock.c_str(), 0644), 0);
    const int status = runLineOfS1(p);
    EXPECT_TRUE(status == 0 || status == 3) << status;
    EXPECT_EQ(SW_Simulation::StatusWordIn(kSimDir), "finished");
    EXPECT_EQ(stepsIn(kSimDir), steps(2));
    p.set(p.sim("s1"), "Run", "");
    EXPECT_EQ(S(p.sim("s1")->Status()), "finished") << p.out;
  }
  {
    SCOPED_TRACE("a stage's lock");
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    const std::string stage = std::string(kSimDir) + "/.rerun";
    fs::create_directories(stage);
    ASSERT_EQ(mkfifo((stage + "/.lock").c_str(), 0644), 0);
    const Read r = readByANewProcess();
    EXPECT_EQ(r.status, "finished");
    EXPECT_EQ(r.steps, steps(2));
    EXPECT_FALSE(r.stageLeft);
  }
  {
    SCOPED_TRACE("a stored step");
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    const std::string step = std::string(kSimDir) + "/" + steps(1)[1];
    fs::remove(step);
    ASSERT_EQ(mkfifo(step.c_str(), 0644), 0);
    const Read r = readByANewProcess();
    EXPECT_TRUE(fs::exists(std::string(kSimDir) + "/" + steps(2)[2]));
    p.set(p.sim("s1"), "LoadTimeStep", "at_0000001.0000");
    EXPECT_NE(S(TQ_Object::_execStatus), "");
  }
  {
    SCOPED_TRACE("run log");
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    const std::string log = std::string(kSimDir) + "/start.log";
    fs::remove(log);
    ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
    p.set(p.sim("s1"), "ShowShallowWaterLogFile", "");
    EXPECT_NE(p.out.find("no run log"), std::string::npos) << p.out;
  }
}

TEST(SW_Simulation_rerun, ASaveAfterAFailedLoadLeavesTheFileThatDidNotLoad) {
  // A simulation whose attribute file did not load holds the settings it
  // was left with (no mesh, another end time): a save must not put those in
  // the file's place, where a repair of the file still brings the run back.
  // The rest of the project saves; once the file loads, so does it.
  enum Damage { kCut, kPipe, kDirectory, kDanglingLink };
  for (const Damage damage : {kCut, kPipe, kDirectory, kDanglingLink}) {
    SCOPED_TRACE(damage);
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    const std::string atr = std::string(kSimDir) + "/ShallowWaterSimulation.atr";
    const std::string text = ReadFile(atr);
    const std::string cut = text.substr(0, text.find('\n', text.size() / 2)) + "x";
    fs::remove(atr);
    if (damage == kCut) WriteFile(atr, cut);
    if (damage == kPipe) {
      ASSERT_EQ(mkfifo(atr.c_str(), 0644), 0);
    }
    if (damage == kDirectory) fs::create_directories(atr);
    if (damage == kDanglingLink) fs::create_symlink("moved.atr", atr);
    {
      Project loaded("", {});
      loaded.set(loaded.viewer.get(), "LoadProject", "proj");
      EXPECT_NE(S(TQ_Object::_execStatus), "");
      loaded.set(loaded.viewer.get(), "SaveProject", "");
      // The file refused is the one in the simulation's own folder.
      EXPECT_NE(S(TQ_Object::_execStatus)
                    .find("its settings did not load from " + atr + ", and saving would replace"),
                std::string::npos)
          << S(TQ_Object::_execStatus) << loaded.out;
    }
    if (damage == kCut) {
      EXPECT_EQ(ReadFile(atr), cut);
    }
    if (damage == kPipe) {
      EXPECT_TRUE(fs::is_fifo(atr));
    }
    if (damage == kDirectory) {
      EXPECT_TRUE(fs::is_directory(atr));
    }
    if (damage == kDanglingLink) {
      EXPECT_TRUE(fs::is_symlink(atr));
      EXPECT_FALSE(fs::exists(atr));
    }
    EXPECT_EQ(stepsIn(kSimDir), steps(2));
    fs::remove_all(atr);
    WriteFile(atr, text);
    Project repaired("", {});
    repaired.set(repaired.viewer.get(), "LoadProject", "proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << repaired.out;
    repaired.set(repaired.sim("s1"), "Remark", "repaired");
    repaired.set(repaired.viewer.get(), "SaveProject", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << repaired.out;
    EXPECT_EQ(savedValue(atr, "Remark"), "repaired");
    const Read r = readByANewProcess();
    EXPECT_EQ(r.status, "finished");
    EXPECT_EQ(r.steps, steps(2));
  }
}

TEST(SW_Simulation_rerun, AStartMacroIsPutInPlaceWholeOrNotAtAll) {
  // The start macro and its command file are the program's own, put in
  // place whole as a background start puts its macro: a pipe in the place
  // holds no writer, and a link there is replaced rather than written
  // through into another folder's file. The macro's scratch file refuses
  // either in its place, and removes it for the next start. The finished
  // run stays throughout.
  enum Kind { kPipe, kLink };
  const struct {
    const char* file;
    Kind kind;
    const char* command;
    const char* value;
    bool scratch;
  } cases[] = {
      {"start.macro", kPipe, "WriteStartMacroAndBat", kSimDir, false},
      {"start.bat", kPipe, "WriteStartMacroAndBat", kSimDir, false},
      {"start.macro", kLink, "WriteStartMacroAndBat", kSimDir, false},
      {"start.bat", kLink, "WriteStartMacroAndBat", kSimDir, false},
      {"start.macro.tmp", kPipe, "StartActive", "redo", true},
      {"start.macro.tmp", kLink, "StartActive", "redo", true},
  };
  const std::string outside = fs::absolute("outside.txt").string();
  const std::string own = "the user's own file\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.kind == kPipe ? " pipe" : " link"));
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    const std::string place = std::string(kSimDir) + "/" + c.file;
    fs::remove(place);
    WriteFile(outside, own);
    if (c.kind == kPipe)
      ASSERT_EQ(mkfifo(place.c_str(), 0644), 0);
    else
      fs::create_symlink(outside, place);
    FakeProgram program("prog.sh");
    p.set(p.sims(), c.command, c.value);
    const fs::file_status left = fs::symlink_status(place);
    if (c.scratch) {
      EXPECT_NE(S(TQ_Object::_execStatus), "") << p.out;
      EXPECT_FALSE(fs::exists(left));
    } else {
      EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
      // Read only as a file: a pipe left there would hold the test.
      ASSERT_TRUE(fs::is_regular_file(left));
      EXPECT_NE(ReadFile(place).find("Simulations/s1"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(outside), own);
    const Read r = readByANewProcess();
    EXPECT_EQ(r.status, "finished");
    EXPECT_EQ(r.steps, steps(2));
  }
}

TEST(SW_Simulation_rerun, AStartMacroThatCannotBeWrittenLeavesTheEarlierOneWhole) {
  // A full disc: the earlier macro and command file stay as they were
  // (a start line may run them), not cut short, and nothing is left beside.
  fs::remove_all("proj");
  Project p("proj", {"s1"}, true);
  ASSERT_NO_FATAL_FAILURE(runSaveAndWriteStartFiles(p));
  const std::string dir = kSimDir;
  const std::string macro = ReadFile(dir + "/start.macro");
  const std::string bat = ReadFile(dir + "/start.bat");
  ASSERT_GT(macro.size(), 64u);
  ASSERT_GT(bat.size(), 64u);
  const std::vector<std::string> before = stepsIn(dir);
  std::vector<std::string> filesBefore;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    filesBefore.push_back(e.path().filename().string());
  {
    tq_test::FileSizeLimit limit(64);
    p.set(p.sims(), "WriteStartMacroAndBat", kSimDir);
  }
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot create start macro file '" + dir + "/start.macro'");
  EXPECT_EQ(ReadFile(dir + "/start.macro"), macro);
  EXPECT_EQ(ReadFile(dir + "/start.bat"), bat);
  std::vector<std::string> filesAfter;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    filesAfter.push_back(e.path().filename().string());
  std::sort(filesBefore.begin(), filesBefore.end());
  std::sort(filesAfter.begin(), filesAfter.end());
  EXPECT_EQ(filesAfter, filesBefore);
}

TEST(SW_Simulation_rerun, ANewSimulationOfAPassedOverFolderNeverGoesOnFromTheRunThere) {
  // Before any save of the new simulation, the run left in the folder the
  // load passed over is not its own: no step of it is loaded, and no
  // continuation writes into that folder.
  fs::remove_all("proj");
  {
    Project p("proj", {"s1"}, true);
    runAndSave(p);
  }
  const std::string dir = kSimDir;
  fs::remove(dir + "/ShallowWaterSimulation.atr");
  const std::vector<std::string> files = [&] {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }();
  Project loaded("", {});
  loaded.set(loaded.viewer.get(), "LoadProject", "proj");
  loaded.set(loaded.sims(), "CreateSimulation", "s1");
  SW_Simulation* s = loaded.sim("s1");
  ASSERT_NE(s, nullptr);
  loaded.set(s, "LoadTimeStep", "at_0000002.0000.TimeStep");
  loaded.set(s, "EndTime", "4");
  TQ_Object::_execStatus = "";
  loaded.set(s, "Continue", "");
  EXPECT_NE(S(TQ_Object::_execStatus)
                .find("the continuation refused: " + dir + " holds files but no attribute file"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  std::vector<std::string> after;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    after.push_back(e.path().filename().string());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, files) << loaded.out;
  EXPECT_EQ(stepsIn(dir), steps(2));
  EXPECT_LT(s->CurrentTime, 3) << loaded.out;
}

TEST(SW_Simulation_rerun, AFolderMadeWhereAPassedOverOneWasRemovedIsANewOne) {
  // The session that passed the folder over goes on after the project is
  // removed and made again in its place: the new folder, which the file
  // system may give the removed one's number, takes the new simulation's
  // run and its save.
  fs::remove_all("proj");
  {
    Project p("proj", {"s1"}, true);
    runAndSave(p);
  }
  fs::remove(std::string(kSimDir) + "/ShallowWaterSimulation.atr");
  {
    Project loaded("", {});
    loaded.set(loaded.viewer.get(), "LoadProject", "proj");
    ASSERT_NE(loaded.out.find("holds no attribute file"), std::string::npos) << loaded.out;
  }
  fs::remove_all("proj");
  Project p("proj", {"s1"}, true);
  p.set(p.sim("s1"), "Run", "");
  ASSERT_EQ(S(p.sim("s1")->Status()), "finished") << p.out;
  TQ_Object::_execStatus = "";
  p.set(p.viewer.get(), "SaveProject", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const Read r = readByANewProcess();
  EXPECT_EQ(r.status, "finished");
  EXPECT_EQ(r.steps, steps(2));
}

TEST(SW_Simulation_rerun, AStartMacroWrittenAgainKeepsThePermissionsOfTheOneItReplaces) {
  // A command file made executable for a scheduler stays so, and a macro
  // kept private stays private, when a new start writes them again.
  fs::remove_all("proj");
  Project p("proj", {"s1"}, true);
  ASSERT_NO_FATAL_FAILURE(runSaveAndWriteStartFiles(p));
  const std::string dir = kSimDir;
  const struct {
    const char* file;
    fs::perms mode;
  } cases[] = {{"start.bat", fs::perms(0750)}, {"start.macro", fs::perms(0600)}};
  for (const auto& c : cases) fs::permissions(dir + "/" + c.file, c.mode);
  p.set(p.sims(), "WriteStartMacroAndBat", kSimDir);
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(fs::status(dir + "/" + c.file).permissions(), c.mode);
    EXPECT_NE(ReadFile(dir + "/" + c.file).find("Simulations/s1"), std::string::npos);
  }
}

TEST(SW_Simulation_rerun, AFolderWithoutItsAttributeFileIsNoNewSimulationsOwn) {
  // The load passes over a simulation's folder whose attribute file is
  // gone, and names it. A new simulation of that name never reads the run
  // left there as its own (finished, with steps to go on from): its save
  // into that folder is refused, and the folder stays as it was until it
  // is emptied.
  fs::remove_all("proj");
  fs::remove_all("old_s1");
  {
    Project p("proj", {"s1"}, true);
    runAndSave(p);
  }
  const std::string dir = kSimDir;
  const std::string atr = dir + "/ShallowWaterSimulation.atr";
  const std::string group = dir + "/ReleaseAreas/Group.atr";
  fs::remove(atr);
  const std::string groupText = ReadFile(group);
  Project loaded("", {});
  loaded.set(loaded.viewer.get(), "LoadProject", "proj");
  EXPECT_NE(loaded.out.find("WARNING: " + dir + " holds no attribute file"), std::string::npos)
      << loaded.out;
  EXPECT_EQ(loaded.sim("s1"), nullptr);
  loaded.set(loaded.sims(), "CreateSimulation", "s1");
  ASSERT_NE(loaded.sim("s1"), nullptr);
  loaded.set(loaded.viewer.get(), "SaveProject", "");
  EXPECT_NE(S(TQ_Object::_execStatus)
                .find(" into " + dir + ": the folder holds files but no attribute file"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_NE(S(loaded.sim("s1")->Status()), "finished");
  EXPECT_FALSE(fs::exists(atr));
  EXPECT_EQ(ReadFile(group), groupText);
  EXPECT_EQ(stepsIn(dir), steps(2));
  EXPECT_NE(readByANewProcess().status, "finished");

  // Emptied, the folder is as good as a new one (a removed folder's number
  // may come back with the next one made).
  fs::create_directories("old_s1");
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    fs::rename(e.path(), fs::path("old_s1") / e.path().filename());
  loaded.set(loaded.viewer.get(), "SaveProject", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  const Read r = readByANewProcess();
  EXPECT_NE(r.status, "finished");
  EXPECT_EQ(r.steps, std::vector<std::string>{});
  EXPECT_EQ(stepsIn("old_s1"), steps(2));
}

namespace {

// A run whose V, drawn as one line, holds snow inside its crown where the
// foot of its flank lies off the mesh: a continuation keeps that snow held
// only over the walls its particles were stepped with, and refuses it over
// one added or changed since.
// Steep above x = 60, then a gentle run-out; 20 m across.
double veeGround(double x) { return 0.2 * (260 - x) + 0.5 * std::max(0.0, 60 - x); }

void writeVeeGround() {
  std::string text =
      "ncols 53\nnrows 5\nxllcorner -2.5\nyllcorner -2.5\ncellsize 5\n"
      "NODATA_value -9999\n";
  for (int r = 0; r < 5; r++) {
    for (int c = 0; c < 53; c++) text += std::to_string(veeGround(5.0 * c)) + " ";
    text += "\n";
  }
  WriteFile("ground.asc", text);
  WriteFile("rel.rel", "2 200\n4 10 4 40 4 40 16 10 16\n");
}

// The digest an older build named a wall by in its steps: the values in
// memory, bytes and all, and the foot line made of them.
unsigned long long olderBuildDigest(const SW_WallLine& wall) {
  unsigned long long h = 1469598103934665603ull;
  const auto mix = [&h](const void* data, size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  const auto mixList = [&mix](const auto& list) {
    mix(&list.count, sizeof list.count);
    if (list.count > 0) mix(list.data, sizeof(*list.data) * static_cast<size_t>(list.count));
  };
  const int n = wall.NumVertices();
  mix(&n, sizeof n);
  for (int i = 0; i < n; i++) {
    const double xy[2] = {wall.Vertex(i).x, wall.Vertex(i).y};
    mix(xy, sizeof xy);
  }
  mixList(wall.Heights);
  mixList(wall.Slopes);
  mixList(wall._nodeFoot);
  mixList(wall._nodeCrown);
  mixList(wall._nodeJoined);
  mixList(wall._nodeKind);
  return h;
}

// Runs simulation s of a new project in dir to 6 s over the V with the
// heights and slopes (degrees) given, saved before its run; earlier, when
// given, takes the V's digest as an older build named it.
void runOverVee(const std::string& dir, const std::string& heights, const std::string& slopes,
                unsigned long long* earlier = nullptr) {
  Project p("", {});
  const std::string s = "Project/Simulations/s", vee = "Project/WallLines/vee";
  std::vector<std::string> m = {
      macroLine("", "ProjectDir", dir),
      macroLine("Project/DHMs", "Import", "ground.asc"),
      macroLine("Project/ReleaseAreas", "LoadRelFile", "rel.rel"),
      macroLine("Project/Simulations", "CreateSimulation", "s"),
      macroLine(s + "/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/rel_0001"),
      macroLine(s, "MassPerParticleDeterminationMethod", "number of particles"),
      macroLine(s, "NumParticles", "200"),
      macroLine(s, "EndTime", "6"),
      macroLine(s, "DeltaOut", "1000"),
      macroLine("Project/WallLines", "AddWallLine", "vee"),
      macroLine(vee, "AppendPoint", "70 25 0"),
      macroLine(vee, "AppendPoint", "95.980762 10 0"),
      macroLine(vee, "AppendPoint", "70 -5 0"),
      macroLine(vee, "Heights", heights)};
  if (!slopes.empty()) m.push_back(macroLine(vee, "Slopes", slopes));
  m.push_back(macroLine(s + "/WallLines", "AppendObject", vee));
  m.push_back(macroLine("", "SaveProject", ""));
  p.play(m);
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  p.set(p.sim("s"), "Run", "");
  ASSERT_EQ(S(p.sim("s")->Status()), "finished") << p.out;
  if (earlier) {
    auto* wall = dynamic_cast<SW_WallLine*>(p.project->Component("WallLines")->Component("vee"));
    ASSERT_TRUE(wall);
    // The foot line as the run's start made it on its terrain.
    wall->UpdateTangentsAndNormals(p.sim("s")->_mesh);
    *earlier = olderBuildDigest(*wall);
  }
}

// The steps in dir as an older build that named its walls by digest
// stored them.
void retagWallsOfSteps(const std::string& dir, unsigned long long digest) {
  char tag[24];
  std::snprintf(tag, sizeof tag, "walls:%016llx", digest);
  for (const std::string& name : stepsIn(dir)) {
    const std::string step = dir + "/" + name;
    std::string file = ReadFile(step);
    const size_t at = file.find("walls:");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(file.find_first_not_of("0123456789abcdef", at + 6), at + 22) << "one wall";
    file.replace(at, 22, tag);
    WriteFile(step, file);
  }
}

// The steps in dir as an older build stored them: no walls named.
void dropWallsOfSteps(const std::string& dir) {
  for (const std::string& name : stepsIn(dir)) {
    const std::string step = dir + "/" + name;
    std::string file = ReadFile(step);
    const size_t tag = file.find("walls:");
    ASSERT_NE(tag, std::string::npos);
    const size_t end = file.find("particles", tag);
    ASSERT_NE(end, std::string::npos);
    file.erase(tag - 4, end - tag);
    WriteFile(step, file);
  }
}

}  // namespace

TEST(SW_Simulation_rerun, AContinuationAfterAReloadIsRefusedOnlyOverAWallThatChanged) {
  writeVeeGround();
  const std::string sep = "%TQ_SEP%";
  const std::string heights = "68" + sep + "62.803848" + sep + "68" + sep;
  const std::string raised = "68" + sep + "67.803848" + sep + "68" + sep;
  enum Step { kTagged, kEarlierDigest, kOlderBuild, kOlderBuildNoRunStored };
  const struct {
    const char* name;
    std::string heights, slopes;        // as the run was set up
    std::string heightsNow, slopesNow;  // set after the reload, "" none
    Step step;
    const char* refusal;  // "" accepted
    const char* attribute = nullptr;  // and one more set after the reload
    const char* value = nullptr;
  } cases[] = {
      {"nothing changed", heights, "", "", "", kTagged, ""},
      {"heights of 17 digits", "68" + sep + "62.80384757729337" + sep + "68" + sep, "", "", "",
       kTagged, ""},
      {"a slope angle of 16 digits", heights, "31.41592653589793" + sep, "", "", kTagged, ""},
      {"the slope listed per vertex", heights, "", "", "30" + sep + "30" + sep + "30" + sep,
       kTagged, ""},
      {"a height no vertex reads added", heights, "", heights + "68" + sep, "", kTagged, ""},
      {"the heights spelled otherwise", heights, "",
       "68.0" + sep + "62.8038480" + sep + "68.00" + sep, "", kTagged, ""},
      {"the V raised", heights, "", raised, "", kTagged,
       "the wall was added or changed since the step at 6 s was made"},
      {"a step naming its walls by the earlier digest", heights, "", "", "", kEarlierDigest, ""},
      {"a step naming its walls by the earlier digest, the slope listed per vertex", heights, "",
       "", "30" + sep + "30" + sep + "30" + sep, kEarlierDigest, ""},
      {"a step naming its walls by the earlier digest, the V raised", heights, "", raised, "",
       kEarlierDigest, "the wall was added or changed since the step at 6 s was made"},
      // A save keeps 15 digits: neither the wall reloaded nor the one the
      // run stored makes the digest of the one the step was made over.
      {"a step naming its walls by the earlier digest, heights of 17 digits",
       "68" + sep + "62.80384757729337" + sep + "68" + sep, "", "", "", kEarlierDigest,
       "the wall was added or changed since the step at 6 s was made"},
      {"a step of an older build", heights, "", "", "", kOlderBuild, ""},
      {"a step of an older build, the V shown elsewhere", heights, "", "", "", kOlderBuild, "",
       "Position", "3 0 0"},
      {"a step of an older build, the V shown turned", heights, "", "", "", kOlderBuild, "",
       "LocalX", "0 1 0"},
      {"a step of an older build, the V shown larger", heights, "", "", "", kOlderBuild, "",
       "Scale", "1.05"},
      {"a step of an older build, the slope listed per vertex", heights, "", "",
       "30" + sep + "30" + sep + "30" + sep, kOlderBuild, ""},
      {"a step of an older build, the V raised", heights, "", raised, "", kOlderBuild,
       "the wall was changed since the run the step at 6 s is of"},
      {"a step of an older build with no run stored", heights, "", "", "", kOlderBuildNoRunStored,
       "the step at 6 s names no walls its particles were stepped with"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = "vee" + std::to_string(++n);
    unsigned long long earlier = 0;
    runOverVee(dir, c.heights, c.slopes, &earlier);
    const std::string simDir = dir + "/Project/Simulations/s";
    if (c.step == kEarlierDigest) retagWallsOfSteps(simDir, earlier);
    if (c.step == kOlderBuild || c.step == kOlderBuildNoRunStored) dropWallsOfSteps(simDir);
    if (c.step == kOlderBuildNoRunStored) fs::remove(simDir + "/.run_settings");
    Project loaded("", {});
    loaded.set(loaded.viewer.get(), "LoadProject", dir.c_str());
    SW_Simulation* s = loaded.sim("s");
    ASSERT_TRUE(s) << loaded.out;
    TQ_Object* vee = loaded.project->Component("WallLines")->Component("vee");
    ASSERT_TRUE(vee) << loaded.out;
    if (!c.heightsNow.empty()) loaded.set(vee, "Heights", c.heightsNow.c_str());
    if (!c.slopesNow.empty()) loaded.set(vee, "Slopes", c.slopesNow.c_str());
    if (c.attribute) {
      TQ_Object::_execStatus = "";
      loaded.set(vee, c.attribute, c.value);
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    }
    loaded.set(s, "EndTime", "7");
    TQ_Object::_execStatus = "";
    loaded.set(s, "Continue", "");
    if (*c.refusal == 0) {
      EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
      EXPECT_EQ(S(s->Status()), "finished");
      EXPECT_EQ(s->CurrentTime, 7);
    } else {
      EXPECT_NE(S(TQ_Object::_execStatus).find("lies inside the body of wall line"),
                std::string::npos)
          << S(TQ_Object::_execStatus);
      EXPECT_NE(S(TQ_Object::_execStatus).find(c.refusal), std::string::npos)
          << S(TQ_Object::_execStatus);
      EXPECT_EQ(s->CurrentTime, 6);
    }
  }
}

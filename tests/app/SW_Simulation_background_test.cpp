// Background runs and the batch start, with a stand-in for the program: a
// small sh script that records the arguments it was started with (one a
// line) into its output, the start's log. What the second process would do
// with the macro is the real-program tests' part (SW_Simulation_realrun_test).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SW_InitialCondition.h"
#include "SW_Particles.h"
#include "SW_Simulation.h"
#include "SW_Simulations.h"
#include "TQ_Group.h"
#include "TQ_Interrupt.h"
#include "SW_Workspace.h"
#include "TQ_TerminalController.h"
#include "tq_framework_test_support.h"
#include "tq_test_support.h"
#include "background_test_support.h"

using tq_fw_test::S;
using tq_test::ReadFile;
using tq_test::WriteFile;

namespace {

using namespace background_test;
namespace fs = std::filesystem;

std::string attributesDir() { return S(TQ_Object::_attributesDirectory); }

// Kills the stand-in whose pid file is given, once it is there.
void killScript(const std::string& pidFile) {
  ASSERT_TRUE(waitFor([&] { return fs::exists(pidFile); }));
  const pid_t pid = std::stoi(ReadFile(pidFile));
  kill(pid, SIGKILL);
}

bool processGone(SW_Simulation* s) { return s->BackgroundRunGone() == 1; }

}  // namespace

TEST(SW_Simulation_background, RunInBackgroundWritesTheMacroAndStartsTheProgram) {
  Project p("proj", {"s1"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  SW_Simulation* s = p.sim("s1");
  EXPECT_EQ(p.set(s, "RunInBackground", "ignored"), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  const std::string macro = p.simDir("s1") + "/start.macro";
  const std::string log = p.simDir("s1") + "/start.log";
  const std::string self = "Project/Simulations/s1";
  // The simulation's "$" variables come after the load, the command last.
  const std::string text = ReadFile(macro);
  EXPECT_EQ(text.rfind(lines({macroLine("", "ProjectDir", "proj"),
                              macroLine("Project/Simulations", "CreateSimulation", "s1"),
                              macroLine(self, "DeactivateLoadingPsaResults", ""),
                              macroLine(self, "LoadProject", "")}),
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(macroLine(self, "$source_strength", "1") + "\n"), std::string::npos);
  const std::string last = macroLine(self, "Run", "") + "\n";
  EXPECT_EQ(text.substr(text.size() - last.size()), last);
  EXPECT_NE(p.out.find("starting cd '" + fs::current_path().string() + "' && " + userAttributesWord() + "'" + program.path + "' -files '" + attributesDir() +
                       "' -offscreen '" + macro + "' -log '" + log + "' in background..."),
            std::string::npos)
      << p.out;
  // The autosave (no "$autosave") saved the project the second process loads.
  EXPECT_TRUE(fs::exists(p.simDir("s1") + "/ShallowWaterSimulation.atr"));
  // The stand-in may have ended already: the word as written.
  EXPECT_EQ(S(s->StatusWord()), "started");
  ASSERT_TRUE(waitFor([&] { return fs::exists("prog.sh.pid"); }));
  EXPECT_EQ(ReadFile(log), lines({"-files", attributesDir(), "-offscreen", macro, "-log", log}));
  // The stand-in ends without a status of its own: the run reads as gone,
  // and a new start takes it back to "interrupted" first.
  ASSERT_TRUE(waitFor([&] { return processGone(s); }));
  EXPECT_EQ(S(s->StatusWord()), "started");
  EXPECT_EQ(S(s->Status()), "interrupted");
  fs::remove("prog.sh.pid");
  EXPECT_EQ(p.set(s, "RunInBackground", ""), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_NE(p.out.find("status set to interrupted"), std::string::npos) << p.out;
  EXPECT_TRUE(waitFor([&] { return fs::exists("prog.sh.pid"); }));
}

TEST(SW_Simulation_background, ALiveProcessKeepsTheRunUntilItIsKilled) {
  Project p("proj", {"s1"});
  writeScript("slow.sh", 60);
  FakeProgram program("slow.sh");
  SW_Simulation* s = p.sim("s1");
  p.set(s, "RunInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_TRUE(waitFor([&] { return fs::exists("slow.sh.pid"); }));
  EXPECT_EQ(s->BackgroundRunGone(), 0);
  EXPECT_EQ(S(s->RunVis()), "r");
  // A second start while it lives is refused, names that cause alone, and
  // changes nothing.
  fs::remove(p.simDir("s1") + "/start.macro");
  for (const char* command : {"RunInBackground", "ContinueInBackground"}) {
    p.set(s, command, "");
    EXPECT_EQ(S(TQ_Object::_execStatus),
              "simulation s1 is not ready to run: a run of it is active (status \"started\")")
        << command;
    EXPECT_NE(p.out.find("INFO: simulation s1 cannot be started now: a run of it is active "
                         "(status \"started\")\t"),
              std::string::npos)
        << p.out;
    EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.macro")) << command;
  }
  EXPECT_EQ(S(s->Status()), "started");
  // So is one that finds the lock held under another status word (a run
  // waiting in a batch), before its macro could change.
  s->Status("finished");
  p.set(s, "RunInBackground", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "another process holds the run lock of simulation s1 (a run or a start of it is under way)");
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.macro"));
  s->Status("running");
  EXPECT_EQ(S(s->Status()), "running");
  killScript("slow.sh.pid");
  ASSERT_TRUE(waitFor([&] { return processGone(s); }));
  // A run whose process is gone reads as interrupted before anyone clears it.
  EXPECT_EQ(S(s->StatusWord()), "running");
  EXPECT_EQ(S(s->Status()), "interrupted");
  EXPECT_EQ(S(s->RunVis()), "w");
  // The lock file stays: a start that took it meanwhile must hold the file
  // every later process locks.
  const std::string lock = p.simDir("s1") + "/.simulation_lock";
  struct stat before {};
  ASSERT_EQ(stat(lock.c_str(), &before), 0);
  int cleared = 0;
  const std::string out = tq_test::CaptureStdout([&] { cleared = s->ClearGoneBackgroundRun(); });
  EXPECT_EQ(cleared, 1);
  struct stat after {};
  ASSERT_EQ(stat(lock.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_NE(out.find("INFO: the process of simulation s1 has ended without finishing its run "
                     "(running); status set to interrupted"),
            std::string::npos)
      << out;
  EXPECT_EQ(S(s->Status()), "interrupted");
  EXPECT_EQ(s->BackgroundRunGone(), 0);
}

TEST(SW_Simulation_background, AFailedStartLeavesTheStatusFilesAsFound) {
  Project p("proj", {"s1"});
  SW_Simulation* s = p.sim("s1");
  for (bool hadFiles : {false, true}) {
    FakeProgram program("no_such_program");
    tq_test::CaptureStdout([&] { p.viewer->Set("SaveProject", ""); });
    const std::string status = p.simDir("s1") + "/.simulation_status";
    const std::string info = p.simDir("s1") + "/.simulation_info";
    fs::remove(status);
    fs::remove(info);
    if (hadFiles) {
      WriteFile(status, "finished\n");
      WriteFile(info, "at time 3 s, run time h:m:s 0:0:1\n");
    }
    // The files go back while the lock is still held, so that a start
    // by another process, once it has the lock, keeps its own status.
    static std::string lockPath, statusPath, expected;
    static int heldWhileRestored;
    lockPath = p.simDir("s1") + "/.simulation_lock";
    statusPath = status;
    expected = hadFiles ? "finished\n" : "";
    heldWhileRestored = -1;
    SW_Simulation::_afterFailedStartRestored = [] {
      const int fd = open(lockPath.c_str(), O_RDWR | O_CLOEXEC);
      const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
      if (fd >= 0) close(fd);
      const std::string now = fs::exists(statusPath) ? ReadFile(statusPath) : "";
      heldWhileRestored = held && now == expected ? 1 : 0;
    };
    p.set(s, "RunInBackground", "");
    SW_Simulation::_afterFailedStartRestored = nullptr;
    EXPECT_EQ(heldWhileRestored, 1);
    EXPECT_EQ(S(TQ_Object::_execStatus)
                  .rfind("cannot start cd '" + fs::current_path().string() + "' && " + userAttributesWord() + "'" + program.path + "'", 0),
              0u)
        << S(TQ_Object::_execStatus);
    // Free at once, though the child that failed may not have ended yet:
    // the next start must not find the run held.
    EXPECT_EQ(s->RunLockFree(), 1);
    EXPECT_EQ(fs::exists(status), hadFiles);
    EXPECT_EQ(fs::exists(info), hadFiles);
    if (hadFiles) {
      EXPECT_EQ(ReadFile(status), "finished\n");
      EXPECT_EQ(ReadFile(info), "at time 3 s, run time h:m:s 0:0:1\n");
    }
    // The macro stays for a look.
    EXPECT_TRUE(fs::exists(p.simDir("s1") + "/start.macro"));
  }
}

TEST(SW_Simulation_background, StartsThatCannotBeMadeWriteNothing) {
  Project p("proj", {"s1", "s2"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  // Nothing to release: the lower-case message only.
  p.set(p.sim("s1"), "$source_strength", "0");
  p.set(p.sim("s1"), "RunInBackground", "");
  EXPECT_NE(p.out.find("INFO: no release areas defined! Simulation will not be started!"),
            std::string::npos)
      << p.out;
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  // Without a mesh: refused with a status.
  p.sim("s2")->DetachMesh();
  p.set(p.sim("s2"), "ContinueInBackground", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "simulation s2 is not ready to run: it has no mesh");
  // Coupled to a powder-snow mesh that is not there: that is said, not a
  // list of what might be.
  p.set(p.sim("s1"), "$source_strength", "1");
  p.set(p.sim("s1"), "InteractionTypeWithFluidAbove", "particles suspension");
  p.set(p.sim("s1"), "PsaMesh", "Project/PsaMeshes/gone");
  p.set(p.sim("s1"), "RunInBackground", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "simulation s1 is not ready to run: its powder-snow mesh "
                                       "\"Project/PsaMeshes/gone\" is missing");
  EXPECT_FALSE(fs::exists("proj"));  // not even the autosave ran
}

// A run lock that cannot be made (a read-only directory, a directory in
// its place) is named with the system's reason, for a start and a batch.
TEST(SW_Simulation_background, ARunLockThatCannotBeMadeIsNamedWithItsReason) {
  Project p("proj", {"s1"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  fs::create_directories(p.simDir("s1") + "/.simulation_lock");
  const std::string why = "simulation s1: cannot create its run lock file " + p.simDir("s1") +
                          "/.simulation_lock: Is a directory";
  p.set(p.sim("s1"), "RunInBackground", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), why);
  p.set(p.sims(), "StartActive", "");
  EXPECT_NE(S(TQ_Object::_execStatus).find(why), std::string::npos)
      << S(TQ_Object::_execStatus);
}

TEST(SW_Simulation_background, StartsRefuseWhatTheRunWouldRefuseBeforeAnythingIsWritten) {
  // The second process would refuse these only after this one saved the
  // project and wrote "started".
  Project p("proj", {"s1"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  SW_Simulation* s = p.sim("s1");
  std::error_code ec;
  fs::create_directories(p.simDir("s1"), ec);
  s->Status("finished");
  struct Case {
    const char* command;
    const char* id;
    const char* bad;
    const char* good;
    const char* cause;
  };
  const Case cases[] = {
      {"RunInBackground", "BedFrictionAngle", "nan", "16", "BedFrictionAngle nan is outside"},
      {"ContinueInBackground", "BedFrictionAngle", "nan", "16", "BedFrictionAngle nan is outside"},
      {"ContinueInBackground", "SubgridMixingFactor", "-1", "100",
       "SubgridMixingFactor -1 is outside [0, "},
      {"RunInBackground", "RestitutionCoefficient", "5", "0", "RestitutionCoefficient 5 is outside"},
      {"RunInBackground", "InternalFrictionAngle", "90", "35", "outside [0, 90) degrees"},
      {"ContinueInBackground", "DeltaT", "0", "0.1", "DeltaT must be a positive number"},
      {"RunInBackground", "Density", "0", "200", "Density"},
      {"RunInBackground", "DeltaDepthPerParticle", "-1", "0.25", "particle size"},
  };
  for (const Case& c : cases) {
    if (std::string(c.id) == "DeltaDepthPerParticle")
      p.set(s, "MassPerParticleDeterminationMethod", "delta-depth per particle");
    p.set(s, c.id, c.bad);
    p.set(s, c.command, "");
    EXPECT_NE(S(TQ_Object::_execStatus).find(c.cause), std::string::npos)
        << c.command << " " << c.id << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(S(s->StatusWord()), "finished") << c.command << " " << c.id;
    EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.macro")) << c.command << " " << c.id;
    EXPECT_FALSE(fs::exists(p.simDir("s1") + "/.simulation_lock")) << c.command << " " << c.id;
    p.set(s, c.id, c.good);
  }
  // Continue's own: no particles to go on from at a time after 0.
  s->CurrentTime = 10;
  p.set(s, "ContinueInBackground", "");
  EXPECT_NE(S(TQ_Object::_execStatus).find("no particles to continue from"), std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.macro"));
  s->CurrentTime = 0;
  // Nothing was saved or started; with the settings mended the start goes on.
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/ShallowWaterSimulation.atr"));
  EXPECT_FALSE(fs::exists("prog.sh.pid"));
  p.set(s, "RunInBackground", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_TRUE(waitFor([&] { return fs::exists("prog.sh.pid"); }));
}

TEST(SW_Simulation_background, StartsRefuseAReleaseTheSetUpWouldRefuse) {
  // Settings that pass every check but the set-up's own: the second process
  // would find them only after "started" was written.
  Project p("proj", {"s1"}, true);
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  SW_Simulation* s = p.sim("s1");
  auto* area = static_cast<SW_InitialCondition*>(
      p.project->Component("ReleaseAreas")->Component("rel_0001"));
  ASSERT_NE(area, nullptr);
  TQ_List<TQ_Vec>& outline = area->_polyline.points;
  const struct {
    const char* name;
    std::function<void(bool)> spoil;  // true spoils, false mends
    const char* cause;
  } cases[] = {
      {"no particle",
       [&](bool on) {
         s->MassPerParticleDeterminationMethod = on ? "direct" : "delta-depth per particle";
         s->MassPerParticle = on ? 1e9 : 1000;
       },
       "gives no particle"},
      {"off the mesh",
       [&](bool on) {
         for (int i = 0; i < outline.count; i++) outline.data[i].x += on ? 1000 : -1000;
       },
       "release area rel_0001 lies wholly off the mesh"},
      {"held in a secondary area",
       [&](bool on) {
         if (on)
           p.play({macroLine("Project/Simulations/s1/SecondaryReleaseAreas", "AppendObject",
                             "Project/ReleaseAreas/rel_0001")});
         else
           s->_secondaryReleaseAreas->RemoveAllObjects("");
       },
       "is both a release area and a secondary release area"},
  };
  for (const auto& c : cases) {
    c.spoil(true);
    for (const char* command : {"RunInBackground", "ContinueInBackground"}) {
      TQ_Object::_execStatus = "";
      p.set(s, command, "");
      EXPECT_NE(S(TQ_Object::_execStatus).find(c.cause), std::string::npos)
          << c.name << ", " << command << ": " << S(TQ_Object::_execStatus);
      EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.macro")) << c.name << ", " << command;
      EXPECT_NE(S(s->StatusWord()), "started") << c.name << ", " << command;
    }
    // A batch leaves the release set-up to its line's run, which refuses
    // it there: the start does none of the runs' work.
    p.set(p.sims(), "StartActive", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.name;
    EXPECT_TRUE(waitFor([&] { return fs::exists("prog.sh.pid"); })) << c.name;
    // Its line has ended once it no longer holds the run lock.
    EXPECT_TRUE(waitFor([&] { return !SW_Simulation::RunLockHeldElsewhere(p.simDir("s1").c_str()); }))
        << c.name;
    fs::remove("prog.sh.pid");
    fs::remove(p.simDir("s1") + "/start.macro");
    fs::remove("proj/Project/Simulations/batch.bat");
    c.spoil(false);
  }
  EXPECT_FALSE(fs::exists("prog.sh.pid"));
  p.set(s, "RunInBackground", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_TRUE(waitFor([&] { return fs::exists("prog.sh.pid"); }));
}

// A project whose simulation's friction is the given formula, started
// through a stand-in for the program.
struct FormulaStart {
  Project p{"proj", {"s1"}, true};
  FakeProgram program{(writeScript("prog.sh", 0), "prog.sh")};
  SW_Simulation* s;
  explicit FormulaStart(const char* formula) : s(p.sim("s1")) {
    s->Set("FrictionType", "formula");
    s->Set("BottomShearStressFormula", formula);
  }
};

TEST(SW_Simulation_background, ALawThatEndsTheProgramInTheChecksStartsNothing) {
  // The release check asks the friction law what it holds at rest, as the
  // run would: a law that calls exit() there ended the program without a
  // word; it now ends it once the start has stopped, saying why.
  FormulaStart start("if (v == 0) exit(3); return d * 0.022 * v * v;");
  Project& p = start.p;
  SW_Simulation* s = start.s;
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EXIT(
      {
        // What the start says, where the death test reads it.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        s->Set("RunInBackground", "");
        std::exit(0);
      },
      ::testing::ExitedWithCode(3),
      // No run was under way: the start is what the law stopped.
      "a script called exit\\(3\\) during the start of simulation s1: nothing is started, and "
      "kovir ends when it has stopped(.|\n)*is not started: the program ends(.|\n)*kovir ends "
      "with status 3: a script called exit\\(\\) during the start of simulation s1");
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.macro"));
  EXPECT_FALSE(fs::exists("prog.sh.pid"));
}

TEST(SW_Simulation_background, ALawStoppedByCtrlCInTheChecksStartsNothing) {
  // A law that never returns at rest, stopped by one press of Ctrl-C while
  // the start checks the release: taken as it answered, the start went on
  // and its run hung in the same law.
  FormulaStart start("double k; k = 0; if (v == 0) while (1) k = k + 1; return d * 0.022 * v * v;");
  Project& p = start.p;
  SW_Simulation* s = start.s;
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  static int presses;
  presses = 1;
  int (*const saved)() = TQ_Object::_signalFunction;
  TQ_Object::_signalFunction = [] { return presses > 0 ? presses-- : 0; };
  p.set(s, "RunInBackground", "");
  TQ_Object::_signalFunction = saved;
  EXPECT_EQ(presses, 0);
  EXPECT_NE(S(TQ_Object::_execStatus).find("is not started: its friction law was interrupted"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.macro"));
  EXPECT_NE(S(s->StatusWord()), "started");
}

// A run killed in its set-up (here in a law that never returns at rest,
// which only the set-up asks) left no status behind: it read "unknown",
// with no word of what happened. It reads as an interrupted run whose
// process has ended; its lock blocks nothing and a retry runs. A run the
// set-up refuses leaves the status as it was.
TEST(SW_Simulation_background, ARunKilledInItsSetUpReadsInterruptedAndRunsAgain) {
  Project p("proj", {"s1"}, true);
  SW_Simulation* s = p.sim("s1");
  p.set(s, "FrictionType", "formula");
  p.set(s, "BottomShearStressFormula",
        "double k; k = 0; if (v == 0) while (1) k = k + 1; return d * 0.022 * v * v;");
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  ASSERT_EQ(S(s->Status()), "unknown");
  const pid_t child = fork();
  if (child == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
    s->Set("Run", "");
    _exit(0);
  }
  // Begun and in the law: killed there.
  const bool begun = waitFor([&] { return S(s->StatusWord()) == "started"; }, 120);
  kill(child, SIGKILL);
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(begun);
  EXPECT_EQ(S(s->Status()), "interrupted");
  EXPECT_EQ(S(s->StatusInfo()), "the run's process has ended; no time step is stored\n");
  p.set(s, "BottomShearStressFormula", "return 0.3 * p + d * 0.022 * v * v;");
  p.set(s, "Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_EQ(S(s->Status()), "finished");
  // A run that stops short of its loop for a reason it reports puts back
  // what it marked.
  const std::string info = S(s->StatusInfo());
  {
    const SW_Simulation::StatusFiles before = s->MarkRunStarted();
    EXPECT_EQ(S(s->StatusWord()), "started");
    s->PutBack(before);
  }
  EXPECT_EQ(S(s->Status()), "finished");
  EXPECT_EQ(S(s->StatusInfo()), info);
  // None there before: none after.
  fs::remove(p.simDir("s1") + "/.simulation_status");
  fs::remove(p.simDir("s1") + "/.simulation_info");
  s->PutBack(s->MarkRunStarted());
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/.simulation_status"));
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/.simulation_info"));
}

// An "Interrupt" from another process while a run's set-up asks its law
// is taken when the run begins: it said "interrupted", so the run must not
// go on to "finished".
TEST(SW_Simulation_background, AnInterruptDuringARunsSetUpIsTaken) {
  Project p("proj", {"s1"}, true);
  SW_Simulation* s = p.sim("s1");
  p.set(s, "EndTime", "3");
  p.set(s, "FrictionType", "formula");
  // At rest the law waits for the gate file: the set-up asks it there.
  p.set(s, "BottomShearStressFormula",
        "FILE* f; if (v == 0) { f = fopen(\"gate\", \"r\"); while (!f) f = fopen(\"gate\", "
        "\"r\"); fclose(f); } return 0.3 * p + d * 0.022 * v * v;");
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const pid_t child = fork();
  if (child == 0) {
    if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
    s->Set("Run", "");
    _exit(0);
  }
  const bool begun = waitFor([&] { return S(s->StatusWord()) == "started"; }, 120);
  if (begun) p.set(s, "Interrupt", "");
  WriteFile("gate", "");
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(begun);
  EXPECT_EQ(S(s->Status()), "interrupted");
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/at_0000001.0000.TimeStep"));
}

TEST(SW_Simulation_background, AutosaveZeroKeepsTheProjectUnsaved) {
  Project p("proj", {"s1"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  std::error_code ec;
  fs::create_directories(p.simDir("s1"), ec);
  p.set(p.sim("s1"), "$autosave", "0");
  p.set(p.sim("s1"), "RunInBackground", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/ShallowWaterSimulation.atr"));
  // The variables travel in the macro, "$autosave" among them.
  EXPECT_NE(ReadFile(p.simDir("s1") + "/start.macro")
                .find(macroLine("Project/Simulations/s1", "$autosave", "0")),
            std::string::npos);
  EXPECT_TRUE(waitFor([&] { return fs::exists("prog.sh.pid"); }));
}

TEST(SW_Simulation_background, ContinueStartsFromTheNewestStateAndAppendsToTheLog) {
  // The state held here (an earlier stored step, or the first) is older
  // than the newest stored step: the continuation starts from that one. A
  // process that holds no particles at time 0 (it only started a run) has
  // loaded nothing to go on from.
  const struct {
    int held;
    bool particles, said;
  } rows[] = {{10, false, true}, {0, true, true}, {0, false, false}};
  for (const auto& row : rows) {
    const int held = row.held;
    SCOPED_TRACE(std::to_string(held) + (row.particles ? " with particles" : ""));
    const std::string name = "proj" + std::to_string(held) + (row.particles ? "p" : "");
    const std::string script = name + ".sh";
    Project p(name, {"s1"});
    writeScript(script, 0);
    FakeProgram program(script);
    SW_Simulation* s = p.sim("s1");
    std::error_code ec;
    fs::create_directories(p.simDir("s1"), ec);
    const std::string log = p.simDir("s1") + "/start.log";
    WriteFile(log, "earlier run\n");
    WriteFile(p.simDir("s1") + "/at_0000010.0000.TimeStep", "");
    WriteFile(p.simDir("s1") + "/at_0000020.0000.TimeStep", "");
    s->CurrentTime = held;
    if (row.particles) s->_particles->AddParticle(TQ_Vec(0, 0, 0), 1, TQ_Vec(), 0, 0, -1);
    p.set(s, "ContinueInBackground", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    const std::string macro = p.simDir("s1") + "/start.macro";
    const std::string text = ReadFile(macro);
    EXPECT_NE(text.find(macroLine("Project/Simulations/s1", "LoadTimeStep", "at_0000020.0000") +
                        "\n" + macroLine("Project/Simulations/s1", "Continue", "") + "\n"),
              std::string::npos)
        << text;
    // No restart file is ever recorded: the variable is empty and not written.
    EXPECT_EQ(S(s->Get("$psaRestartFile")), "");
    EXPECT_EQ(text.find("$psaRestartFile"), std::string::npos);
    EXPECT_NE(p.out.find("' -append-log '" + log + "'"), std::string::npos) << p.out;
    // Going on from another state than the one held is said.
    EXPECT_EQ(p.out.find("continues from its newest stored time step (20 s), not from the state "
                         "held at " + std::to_string(held) + " s") != std::string::npos,
              row.said)
        << p.out;
    ASSERT_TRUE(waitFor([&] { return fs::exists(script + ".pid"); }));
    EXPECT_EQ(ReadFile(log), "earlier run\n" + lines({"-files", attributesDir(), "-offscreen",
                                                      macro, "-append-log", log}));
  }
}

TEST(SW_Simulation_background, StartMacroLinesReadBackAsWritten) {
  Project p("proj", {});
  struct Case {
    const char* value;
    bool writable;
  };
  const Case cases[] = {
      {"/data/my project", true},
      {"it's \"quoted\"", true},
      {"$(touch pwned) `touch pwned`; rm -rf x", true},
      {"a\nb\tc", true},
      {"$ x", true},
      {"dir/$x/", true},
      // Masked, as the reader would take them for something else.
      {"dir/$x", true},       // the variable $x
      {"dir/$x  ", true},
      {"a%%nb", true},        // a line end
      {"a\\\"b", true},       // a quote without its backslash
      {"a\rb", true},         // the end of the line
      {"%tq_ptr%0x1234", true},  // an object pointer
  };
  for (const Case& c : cases) {
    TQ_String line = "untouched";
    const int failed = SW_Simulation::StartMacroLine(*p.viewer, "Project/Simulations/s", "$v", c.value, line);
    EXPECT_EQ(failed, c.writable ? 0 : 1) << c.value;
    if (!c.writable) {
      EXPECT_EQ(S(line), "untouched");
      continue;
    }
    TQ_String verb, obj, id, value;
    ASSERT_EQ(p.viewer->ParseCommandString(line, verb, obj, id, value), 0) << S(line);
    EXPECT_EQ(S(obj), "Project/Simulations/s");
    EXPECT_EQ(S(id), "$v");
    EXPECT_EQ(S(value), c.value);
  }
  TQ_String line;
  EXPECT_EQ(SW_Simulation::StartMacroLine(*p.viewer, "a\"b", "Run", "", line), 1);
  EXPECT_EQ(SW_Simulation::StartMacroLine(*p.viewer, "a", "R\nun", "", line), 1);
}

// Blanks, quotes, command substitutions and separators in the project
// directory reach the program as one argument and run nothing, in every
// kind of start.
TEST(SW_Simulation_background, HostileProjectDirectoriesRunNothing) {
  const std::string hostile = "p q'\"$(touch pwned1)`touch pwned2`;touch pwned3 &&x";
  Project p(hostile, {"s1", "s2"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  const std::string macro1 = p.simDir("s1") + "/start.macro";
  p.set(p.sim("s1"), "RunInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_TRUE(waitFor([&] { return fs::exists("prog.sh.pid"); }));
  EXPECT_EQ(ReadFile(p.simDir("s1") + "/start.log"),
            lines({"-files", attributesDir(), "-offscreen", macro1, "-log",
                   p.simDir("s1") + "/start.log"}));
  // The second process would read the directory back exactly.
  std::string first = ReadFile(macro1);
  first = first.substr(0, first.find('\n'));
  TQ_String verb, obj, id, value;
  ASSERT_EQ(p.viewer->ParseCommandString(first.c_str(), verb, obj, id, value), 0);
  EXPECT_EQ(S(value), hostile);

  // The batch through /bin/sh.
  fs::remove("prog.sh.pid");
  ASSERT_TRUE(waitFor([&] { return processGone(p.sim("s1")); }));
  p.set(p.sims(), "StartActive", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  // The fake program writes its arguments one line at a time: wait for the
  // last one, not for the first.
  const std::string expected2 = lines({"-files", attributesDir(), "-offscreen",
                                       p.simDir("s2") + "/start.macro", "-log",
                                       p.simDir("s2") + "/start.log"});
  waitFor([&] { return ReadFile(p.simDir("s2") + "/start.log") == expected2; });
  EXPECT_EQ(ReadFile(p.simDir("s2") + "/start.log"), expected2);

  // start.bat of the container's own macro writer, run by sh, once the
  // batch has ended (its macro is the batch's while it runs).
  ASSERT_TRUE(waitFor([&] { return !SW_Simulation::RunLockHeldElsewhere(p.simDir("s2").c_str()); }));
  p.set(p.sims(), "WriteStartMacroAndBat", p.simDir("s2").c_str());
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  fs::remove(p.simDir("s2") + "/start.log");
  tq_test::RunCommand("/bin/sh " +
                      S(SW_Simulation::ShellWord((p.simDir("s2") + "/start.bat").c_str())));
  EXPECT_EQ(ReadFile(p.simDir("s2") + "/start.log"), expected2);

  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(tq_test::TestDir())) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name != "pwned1" && name != "pwned2" && name != "pwned3") << e.path();
  }
}

TEST(SW_Simulations_batch, StartActiveRunsTheActiveSimulationsOneAfterAnother) {
  Project p("proj", {"a", "b", "off", "coupled"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  p.sim("off")->_active = 0;
  p.sim("coupled")->InteractionTypeWithFluidAbove = "particles suspension";
  p.sim("coupled")->PsaMesh = "../../DHMs/plane_simulation";
  p.sims()->PauseTime = 0;
  // A batch file a user made executable for a scheduler stays so.
  p.set(p.viewer.get(), "SaveProject", "");
  WriteFile("proj/Project/Simulations/batch.bat", "");
  fs::permissions("proj/Project/Simulations/batch.bat", fs::perms(0750));
  p.set(p.sims(), "StartActive", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(fs::status("proj/Project/Simulations/batch.bat").permissions(), fs::perms(0750));
  auto startLine = [&](const char* id) {
    const std::string d = p.simDir(id);
    return "cd '" + fs::current_path().string() + "' && " + userAttributesWord() + "'" +
           program.path + "' -files '" +
           attributesDir() + "' -offscreen '" + d + "/start.macro' -log '" + d + "/start.log'";
  };
  EXPECT_EQ(ReadFile("proj/Project/Simulations/batch.bat"),
            lines({startLine("a"), startLine("b"), startLine("coupled"), "sleep 0 "}));
  for (const char* id : {"a", "b", "coupled"}) {
    const std::string log = p.simDir(id) + "/start.log";
    EXPECT_TRUE(waitFor([&] { return fs::exists(log) && ReadFile(log).size() > 0; })) << id;
    // A batch writes no status: each run writes its own when it begins.
    EXPECT_EQ(S(p.sim(id)->Status()), "unknown") << id;
  }
  EXPECT_FALSE(fs::exists(p.simDir("off") + "/start.macro"));
}

// A scheduler runs a batch line in an environment of its own: the user's
// class files directory travels in the line, as it was, and runs nothing.
TEST(SW_Simulations_batch, ABatchLineCarriesTheUsersAttributesDirectory) {
  Project p("proj", {"a"});
  const std::string user = awkwardDirectory();
  UserAttributesDirectory set(user);
  // The stand-in leaves what it found beside itself.
  WriteFile("env.sh", "#!/bin/sh\nprintf '%s' \"${KOVIR_USER_ATTRIBUTES-unset}\" > \"$(dirname \"$0\")/seen.tmp\"\n"
                      "/bin/mv \"$(dirname \"$0\")/seen.tmp\" \"$(dirname \"$0\")/seen\"\n");
  chmod("env.sh", 0755);
  FakeProgram program("env.sh");
  p.sims()->PauseTime = 0;
  p.set(p.sims(), "StartActive", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_TRUE(waitFor([] { return fs::exists("seen"); }));
  EXPECT_EQ(ReadFile("seen"), user);
  fs::remove("seen");
  const std::string batch = ReadFile("proj/Project/Simulations/batch.bat");
  WriteFile("line.sh", batch.substr(0, batch.find('\n') + 1));
  fs::create_directories("elsewhere");
  tq_test::RunCommand("cd elsewhere && env -i /bin/sh ../line.sh");
  ASSERT_TRUE(fs::exists("seen"));
  EXPECT_EQ(ReadFile("seen"), user);
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(tq_test::TestDir()))
    EXPECT_NE(e.path().filename().string(), "pwned") << e.path();

  // Without the variable the line names the directory this process
  // searches, its HOME's: a clean environment has no HOME to find it by.
  unsetenv("KOVIR_USER_ATTRIBUTES");
  p.set(p.sims(), "WriteStartMacroAndBat", p.simDir("a").c_str());
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  fs::remove("seen");
  tq_test::RunCommand("cd elsewhere && env -i /bin/sh ../" + p.simDir("a") + "/start.bat");
  ASSERT_TRUE(fs::exists("seen"));
  EXPECT_EQ(ReadFile("seen"), user + "/");
  // Nor does a process that searches none name one.
  TQ_Object::_userAttributesDirectory = "";
  p.set(p.sims(), "WriteStartMacroAndBat", p.simDir("a").c_str());
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(ReadFile(p.simDir("a") + "/start.bat").find("KOVIR_USER_ATTRIBUTES"), std::string::npos);
}

// A job array runs one line of the batch a job: a line end in HOME or in
// the user's directory stays inside its line and comes back exactly, and
// an empty KOVIR_USER_ATTRIBUTES names no directory (never "/").
TEST(SW_Simulations_batch, ABatchLineStaysOneLineWhateverTheEnvironmentHolds) {
  struct Case {
    std::string home;
    const char* user;  // nullptr: unset
    std::string seenInBatch, seenAlone;  // by the batch, in this environment; by the line alone
  };
  const std::string t = tq_test::TestDir();
  const std::string awkward = awkwardDirectory() + "\nsecond 'line'\n";
  const Case cases[] = {
      {t + "/home\nnext", awkward.c_str(), awkward, awkward},
      {t + "/h 'q'\n", "", "", "unset"},
      {t + "/plain", nullptr, "unset", "unset"},
  };
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home);
    fs::remove_all("proj");
    Project p("proj", {"a"});
    UserAttributesDirectory restore("");
    TQ_Object::_userAttributesDirectory = "";
    if (c.user)
      setenv("KOVIR_USER_ATTRIBUTES", c.user, 1);
    else
      unsetenv("KOVIR_USER_ATTRIBUTES");
    setenv("HOME", c.home.c_str(), 1);
    WriteFile("env.sh", "#!/bin/sh\nprintf '%s|%s' \"$HOME\" \"${KOVIR_USER_ATTRIBUTES-unset}\" > "
                        "\"$(dirname \"$0\")/seen.tmp\"\n"
                        "/bin/mv \"$(dirname \"$0\")/seen.tmp\" \"$(dirname \"$0\")/seen\"\n");
    chmod("env.sh", 0755);
    FakeProgram program("env.sh");
    p.sims()->PauseTime = 0;
    p.set(p.sims(), "StartActive", "");
    setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_TRUE(waitFor([] { return fs::exists("seen"); }));
    EXPECT_EQ(ReadFile("seen"), c.home + "|" + c.seenInBatch);
    fs::remove("seen");
    // The first line alone, as a job of an array runs it.
    const std::string batch = ReadFile("proj/Project/Simulations/batch.bat");
    WriteFile("line.sh", batch.substr(0, batch.find('\n') + 1));
    fs::create_directories("elsewhere");
    tq_test::RunCommand("cd elsewhere && env -i /bin/sh ../line.sh");
    ASSERT_TRUE(fs::exists("seen")) << batch;
    EXPECT_EQ(ReadFile("seen"), c.home + "|" + c.seenAlone);
    fs::remove("seen");
    EXPECT_FALSE(fs::exists("pwned"));
  }
}

// Started with an empty KOVIR_USER_ATTRIBUTES, the program searches no
// user directory of that name: not "/", where any TQ_Object.atr would win.
TEST(SW_Simulations_batch, AnEmptyUserAttributesVariableIsAsUnset) {
  WriteFile("nothing.macro", "");
  const std::string out = tq_test::RunCommand(
      "KOVIR_USER_ATTRIBUTES= " + std::string(S(SW_Simulation::ShellWord(TQ_KOVIR_PROGRAM))) +
      " -files " + S(SW_Simulation::ShellWord(TQ_Object::_attributesDirectory)) +
      " -offscreen nothing.macro; echo \"status $?\"");
  EXPECT_NE(out.find("status 0"), std::string::npos) << out;
  EXPECT_EQ(out.find("set user attributes directory to:"), std::string::npos) << out;
}

// A second start while the first batch holds its simulations is refused
// and leaves that batch and its file alone; each line of the file runs from
// any directory.
TEST(SW_Simulations_batch, ASecondStartLeavesTheFirstBatchAlone) {
  Project p("proj", {"a"});
  writeScript("prog.sh", 60);
  FakeProgram program("prog.sh");
  p.set(p.sims(), "StartActive", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string batch = "proj/Project/Simulations/batch.bat";
  const std::string written = ReadFile(batch);
  ASSERT_TRUE(waitFor([&] { return fs::exists("prog.sh.pid"); }));
  const pid_t first = std::stoi(ReadFile("prog.sh.pid"));
  p.set(p.sims(), "StartActive", "");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "Viewer/Project/Simulations/a: another process runs this simulation; a batch start "
            "refused");
  EXPECT_EQ(ReadFile(batch), written);
  EXPECT_EQ(kill(first, 0), 0);
  kill(first, SIGKILL);
  ASSERT_TRUE(waitFor([&] { return !SW_Simulation::RunLockHeldElsewhere(p.simDir("a").c_str()); }));

  // The batch's line, run by sh from another directory.
  writeScript("prog.sh", 0);
  fs::remove(p.simDir("a") + "/start.log");
  fs::create_directories("elsewhere");
  tq_test::RunCommand("cd elsewhere && /bin/sh ../" + batch);
  EXPECT_EQ(ReadFile(p.simDir("a") + "/start.log"),
            lines({"-files", attributesDir(), "-offscreen", p.simDir("a") + "/start.macro", "-log",
                   p.simDir("a") + "/start.log"}));
  EXPECT_FALSE(fs::exists("elsewhere/" + p.simDir("a")));
}

// A scheduler's SIGTERM during a batch start ends the program: the start
// launches no batch of the lines it has, which would run on after it.
TEST(SW_Simulations_batch, ATerminatedStartLaunchesNoBatch) {
  Project p("proj", {"a", "b"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  p.set(p.viewer.get(), "SaveProject", "");
  // b runs in another process, from the macro it was started with: its
  // line is written without the checks of a start.
  WriteFile(p.simDir("b") + "/start.macro", "");
  WriteFile(p.simDir("b") + "/.simulation_status", "running\n");
  LockHeldElsewhere other(p.simDir("b") + "/.simulation_lock");
  ASSERT_TRUE(other.held);
  const std::string dir = "proj/Project/Simulations";
  const tq_test::ChildResult r = tq_test::RunInChild([&] {
    tq_interrupt::install();
    tq_interrupt::CommandScope running;
    raise(SIGTERM);
    p.set(p.sims(), "StartActive", "");
    int batches = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().rfind("batch.bat", 0) == 0) batches++;
    std::printf("%d batch files; %s\n", batches, S(TQ_Object::_execStatus).c_str());
    std::fflush(stdout);
  });
  EXPECT_TRUE(r.signaled && r.signal == SIGTERM) << r.out;
  EXPECT_EQ(r.out.rfind("0 batch files; ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("the program ends"), std::string::npos) << r.out;
  EXPECT_FALSE(fs::exists("prog.sh.pid"));
}

// Starts on other machines or in other pid namespaces share the directory
// but not the numbering of processes: the live batch files of such starts,
// whatever their names, are neither written over nor cleared.
TEST(SW_Simulations_batch, LiveBatchFilesOfOtherMachinesAreLeftAlone) {
  Project p("proj", {"a"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  const std::string dir = "proj/Project/Simulations";
  fs::create_directories(dir);
  // Named as this process would name its own starts, each held by a live
  // shell there (one process holding all of them here).
  std::vector<std::string> theirs;
  for (int n = 1; n <= 64; n++)
    theirs.push_back(dir + "/batch.bat." + std::to_string(getpid()) + "-" + std::to_string(n) +
                     ".bat");
  for (const std::string& f : theirs) WriteFile(f, "their lines\n");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    char ok = 1;
    for (const std::string& f : theirs) {
      const int fd = open(f.c_str(), O_RDONLY);
      if (fd < 0 || flock(fd, LOCK_EX) != 0) ok = 0;
    }
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  EXPECT_EQ(ok, 1);
  p.set(p.sims(), "StartActive", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_TRUE(waitFor([&] { return fs::exists(p.simDir("a") + "/start.log"); }));
  for (const std::string& f : theirs) EXPECT_EQ(ReadFile(f), "their lines\n") << f;
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

// A simulation another process runs is left out of a batch, which starts
// the others.
TEST(SW_Simulations_batch, ASimulationRunElsewhereIsLeftOutAndTheOthersStart) {
  Project p("proj", {"a", "b"});
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  fs::create_directories(p.simDir("a"));
  LockHeldElsewhere other(p.simDir("a") + "/.simulation_lock");
  ASSERT_TRUE(other.held);
  p.set(p.sims(), "StartActive", "");
  // No message says a run is live that may not be.
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "batch started without these simulations:\na: another process holds its run lock and it "
            "has no start macro yet\n");
  const std::string batch = ReadFile("proj/Project/Simulations/batch.bat");
  EXPECT_EQ(batch.find(p.simDir("a") + "/start.macro"), std::string::npos) << batch;
  EXPECT_NE(batch.find(p.simDir("b") + "/start.macro"), std::string::npos) << batch;
  EXPECT_TRUE(waitFor([&] { return fs::exists(p.simDir("b") + "/start.log"); }));
}

TEST(SW_Simulations_batch, StartActiveRefusesAnUnsavedProjectOrAnUnreadySimulation) {
  Project p("", {"a", "nomesh", "off"});
  p.sim("nomesh")->DetachMesh();
  p.sim("off")->DetachMesh();
  p.sim("off")->_active = 0;
  p.set(p.sims(), "StartActive", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "project must be saved first");
  EXPECT_NE(p.out.find("INFO: please save project first!"), std::string::npos);
  p.viewer->ProjectDir("proj");
  p.set(p.sims(), "StartActive", "");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "start not possible because the following simulations are not ready to run:\nnomesh\n");
  EXPECT_FALSE(fs::exists("proj"));
}

TEST(SW_Simulations_batch, WriteStartMacroAndBatTakesTheNamesFromTheDirectory) {
  Project p("", {});
  FakeProgram program("kovir");
  std::error_code ec;
  fs::create_directories("top/Project/Simulations/s", ec);
  fs::create_directories("Project/Simulations/t", ec);
  struct Case {
    const char* dir;
    const char* status;
    const char* projectDir;  // of the first macro line
  };
  const Case cases[] = {
      {"top/Project/Simulations/s", "", "top"},
      {"Project/Simulations/t", "", ""},
      {"top/Project/Simulations/s/",
       "invalid simulation path 'top/Project/Simulations/s/' does not contain 'Simulations'", ""},
      {"top/Simulations/s",
       "invalid simulation path 'top/Simulations/s' does not contain 'Project'", ""},
      {"top/Project/Simulations/missing",
       "cannot create start macro file 'top/Project/Simulations/missing/start.macro'", ""},
  };
  for (const Case& c : cases) {
    p.set(p.sims(), "WriteStartMacroAndBat", c.dir);
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.dir;
    if (*c.status) continue;
    const std::string d = c.dir;
    const std::string name = d.substr(d.rfind('/') + 1);
    const std::string self = "Project/Simulations/" + name;
    EXPECT_EQ(ReadFile(d + "/start.macro"),
              lines({macroLine("", "ProjectDir", c.projectDir),
                     macroLine("Project/Simulations", "CreateSimulation", name),
                     macroLine(self, "DeactivateLoadingPsaResults", ""), macroLine(self, "LoadProject", ""),
                     macroLine(self, "Run", "")}));
    EXPECT_EQ(ReadFile(d + "/start.bat"),
              lines({"cd '" + fs::current_path().string() + "' && " + userAttributesWord() + "'" +
                     program.path +
                     "' -files '" + attributesDir() + "' -offscreen '" + d + "/start.macro' -log '" +
                     d + "/start.log'"}));
  }
}

// Background runs with the real program as the second process: it finishes
// and its results load here, a killed one leaves a project that loads, a
// batch runs its simulations one after another, a continuation goes on
// from the stored state, keeping what was stored before it, and so does one
// of an interrupted run loaded here.
#include <dirent.h>
#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SW_Particles.h"
#include "background_test_support.h"

using tq_fw_test::S;
using tq_test::ReadFile;

namespace {

using namespace background_test;
namespace fs = std::filesystem;

// Whether this build has the run control the second process needs.
// The program itself as argv[0] while it lives.
struct RealProgram {
  char* argv[2] = {const_cast<char*>(TQ_KOVIR_PROGRAM), nullptr};
  int savedArgc = TQ_Object::_argc;
  char** savedArgv = TQ_Object::_argv;
  RealProgram() {
    TQ_Object::_argc = 1;
    TQ_Object::_argv = argv;
  }
  ~RealProgram() {
    TQ_Object::_argc = savedArgc;
    TQ_Object::_argv = savedArgv;
  }
};

bool hasStatus(SW_Simulation* s, const char* word) { return s->Status() == word; }

// The energy head a step file carries, as written; "" when it has none.
std::string energyHeadTag(const std::string& step) {
  const std::string text = ReadFile(step);
  const size_t at = text.find("energyhead:");
  if (at == std::string::npos) return "";
  return text.substr(at, text.find_first_of(std::string("\t\n\0", 3), at) - at);
}

// The process other than this one that holds the file open; 0 when none.
pid_t holderOf(const std::string& file) {
  const std::string target = fs::absolute(file).lexically_normal().string();
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent* e = readdir(proc)) {
    const pid_t pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == getpid()) continue;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      std::error_code ec2;
      if (fs::read_symlink(fd.path(), ec2).string() == target) found = pid;
    }
    if (found) break;
  }
  closedir(proc);
  return found;
}

// Ends, when the test leaves, a second process that would otherwise run on.
struct EndHolder {
  std::string lockFile;
  ~EndHolder() {
    if (const pid_t pid = holderOf(lockFile)) kill(pid, SIGKILL);
  }
};

// s1 of a fresh project running in the background far longer than a test
// waits; its process is ended with the test.
struct LongBackgroundRun {
  Project p{"proj", {"s1"}, true};
  RealProgram program;
  SW_Simulation* s = p.sim("s1");
  std::string stepDir = p.simDir("s1");
  EndHolder cleanup{stepDir + "/.simulation_lock"};
  LongBackgroundRun() {
    p.set(s, "EndTime", "100000");
    p.set(s, "RunInBackground", "");
  }
};

// A fresh tree that loads the saved project and the named time step of s1;
// answers the simulation's current time and mass, or -1 after a failure.
struct Loaded {
  double time = -1;
  double mass = -1;
  std::string status;
};
Loaded loadResults(const std::string& dir, const char* sim, const std::string& step) {
  Project fresh("", {});
  Loaded r;
  fresh.set(fresh.viewer.get(), "LoadProject", dir.c_str());
  if (TQ_Object::_execStatus.Length() > 0) return r;
  SW_Simulation* s = fresh.sim(sim);
  if (!s) return r;
  fresh.set(s, "LoadTimeStep", step.c_str());
  r.status = S(TQ_Object::_execStatus);
  r.time = s->CurrentTime;
  r.mass = std::atof(s->Get("CurrentMass").c_str());
  return r;
}

}  // namespace

// In a project directory that a shell would take apart.
TEST(SW_Simulation_realrun, ChildFinishesAndItsResultsLoadHere) {
  const std::string dir = "p q'\"$(touch pwned)`touch pwned`;x";
  Project p(dir, {"s1"}, true);
  RealProgram program;
  SW_Simulation* s = p.sim("s1");
  p.set(s, "RunInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string log = p.simDir("s1") + "/start.log";
  ASSERT_TRUE(waitFor([&] { return hasStatus(s, "finished"); }, 120)) << ReadFile(log);
  EXPECT_TRUE(waitFor([&] { return s->BackgroundRunGone() == 0 && holderOf(p.simDir("s1") + "/.simulation_lock") == 0; }));
  EXPECT_NE(ReadFile(log).find("simulation s1 terminated"), std::string::npos) << ReadFile(log);
  for (const char* t : {"at_0000000.0000", "at_0000001.0000", "at_0000002.0000"})
    EXPECT_TRUE(fs::exists(p.simDir("s1") + "/" + t + ".TimeStep")) << t;
  const Loaded r = loadResults(dir, "s1", "at_0000002.0000");
  EXPECT_EQ(r.status, "");
  EXPECT_NEAR(r.time, 2, 1e-9);
  // 20 m x 20 m of 1 m at 200 kg/m3 over its ground, none lost: half of it
  // flat, half falling 22.36 m in 10 m (true area sqrt(6) times its plan).
  EXPECT_NEAR(r.mass, 40000 * (1 + std::sqrt(6.0)), 1);
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST(SW_Simulation_realrun, AKilledChildLeavesAProjectThatLoads) {
  LongBackgroundRun run;
  SW_Simulation* s = run.s;
  const std::string& stepDir = run.stepDir;
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_TRUE(waitFor([&] { return fs::exists(stepDir + "/at_0000003.0000.TimeStep"); }, 120));
  const pid_t child = holderOf(stepDir + "/.simulation_lock");
  ASSERT_GT(child, 0);
  kill(child, SIGKILL);
  ASSERT_TRUE(waitFor([&] { return s->BackgroundRunGone() == 1; }));
  EXPECT_EQ(S(s->StatusWord()), "running");
  EXPECT_EQ(S(s->Status()), "interrupted");  // stale: its process is gone
  // The newest whole step file loads; the run can be started again.
  std::string newest;
  for (const auto& e : fs::directory_iterator(stepDir))
    if (e.path().extension() == ".TimeStep" && e.path().stem().string() > newest)
      newest = e.path().stem().string();
  const Loaded r = loadResults("proj", "s1", newest);
  EXPECT_EQ(r.status, "");
  EXPECT_GE(r.time, 3);
  EXPECT_NEAR(r.mass, 40000 * (1 + std::sqrt(6.0)), 1);
  int cleared = 0;
  tq_test::CaptureStdout([&] { cleared = s->ClearGoneBackgroundRun(); });
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(S(s->RunVis()), "w");
}

// An interrupt given while the started process has not begun its run yet
// is taken once it begins: it ends at once, "interrupted". The process is
// held before its run by a save of another process into the project, which
// it waits for; the start itself saves nothing.
TEST(SW_Simulation_realrun, AnInterruptBeforeTheRunBeginsIsTakenWhenItBegins) {
  Project p{"proj", {"s1"}, true};
  RealProgram program;
  SW_Simulation* s = p.sim("s1");
  const std::string stepDir = p.simDir("s1");
  EndHolder cleanup{stepDir + "/.simulation_lock"};
  p.set(s, "EndTime", "100000");
  p.set(s, "$autosave", "0");
  p.set(p.viewer.get(), "SaveProject", "");
  {
    LockHeldElsewhere save("proj/.save_lock");
    ASSERT_TRUE(save.held);
    p.set(s, "RunInBackground", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    p.set(s, "Interrupt", "");
  }
  ASSERT_TRUE(waitFor([&] { return holderOf(stepDir + "/.simulation_lock") == 0; }, 120))
      << S(s->StatusWord());
  EXPECT_EQ(S(s->StatusWord()), "interrupted");
  EXPECT_FALSE(fs::exists(stepDir + "/at_0000002.0000.TimeStep"));
  EXPECT_NE(ReadFile(stepDir + "/start.log").find("simulation s1 terminated"), std::string::npos);
}

// The same for simulations waiting for their turn in a batch, which writes
// no "started". The batch is held on s0, running, while s1 and s2 are
// interrupted: an interrupt given at once after the start could come after
// the batch had begun s1's run.
TEST(SW_Simulation_realrun, AnInterruptBeforeABatchReachesTheSimulationIsTaken) {
  Project p("proj", {"s0", "s1", "s2"}, true);
  RealProgram program;
  struct EndAll {
    std::vector<std::string> locks;
    ~EndAll() {
      for (const std::string& l : locks)
        while (const pid_t pid = holderOf(l)) {
          kill(pid, SIGKILL);
          waitFor([&] { return holderOf(l) != pid; });
        }
    }
  } cleanup;
  for (const char* id : {"s0", "s1", "s2"}) {
    p.set(p.sim(id), "EndTime", "100000");  // far longer than the test waits
    cleanup.locks.push_back(p.simDir(id) + "/.simulation_lock");
  }
  p.set(p.sims(), "StartActive", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_TRUE(waitFor([&] { return S(p.sim("s0")->StatusWord()) == "running"; }, 120))
      << ReadFile(p.simDir("s0") + "/start.log");
  for (const char* id : {"s1", "s2", "s0"}) p.set(p.sim(id), "Interrupt", "");
  for (const char* id : {"s0", "s1", "s2"}) {
    SCOPED_TRACE(id);
    const std::string dir = p.simDir(id);
    // No process holds a simulation waiting its turn: its own ends it.
    ASSERT_TRUE(waitFor([&] {
      return ReadFile(dir + "/start.log").find("terminated") != std::string::npos &&
             holderOf(dir + "/.simulation_lock") == 0;
    }, 120));
    EXPECT_EQ(S(p.sim(id)->StatusWord()), "interrupted");
    if (std::string(id) != "s0") {
      EXPECT_FALSE(fs::exists(dir + "/at_0000002.0000.TimeStep"));
    }
  }
}

// While the program runs a simulation, this process can neither rename
// what the run writes into or names, nor write its files: the run goes on
// storing its steps where it started.
TEST(SW_Simulation_realrun, ALiveRunKeepsItsNamesAndFilesAgainstThisProcess) {
  LongBackgroundRun run;
  Project& p = run.p;
  SW_Simulation* s = run.s;
  const std::string& stepDir = run.stepDir;
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_TRUE(waitFor([&] { return fs::exists(stepDir + "/at_0000001.0000.TimeStep"); }, 120));
  const std::string atr = stepDir + "/ShallowWaterSimulation.atr";
  const std::string saved = ReadFile(atr);
  p.set(s, "EndTime", "3");
  const std::pair<const char*, const char*> renames[] = {
      {"Project/Simulations/s1", "s2"}, {"Project/Simulations", "Sims"}, {"Project", "P2"},
      {"Project/DHMs/plane_simulation", "m2"}, {"Project/ReleaseAreas/rel_0001", "r2"}};
  for (const auto& [path, id] : renames) {
    p.play({macroLine(path, "Id", id)});
    EXPECT_NE(p.out.find("ERROR: simulation s1 is being run by another process"), std::string::npos)
        << path << p.out;
    EXPECT_NE(p.viewer->ObjectById(path), nullptr) << path;
  }
  p.set(s, "Save", "");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  p.set(p.viewer.get(), "SaveProject", "");
  EXPECT_EQ(ReadFile(atr), saved);
  // The run stores on, in its directory.
  EXPECT_TRUE(waitFor([&] { return fs::exists(stepDir + "/at_0000004.0000.TimeStep"); }, 120));
}

TEST(SW_Simulation_realrun, ABatchRunsTwoSimulationsOneAfterTheOther) {
  Project p("proj", {"a", "b"}, true);
  RealProgram program;
  p.set(p.sims(), "StartActive", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  for (const char* id : {"a", "b"})
    ASSERT_TRUE(waitFor([&] { return hasStatus(p.sim(id), "finished"); }, 120))
        << id << ReadFile(p.simDir(id) + "/start.log");
  // b wrote its first step after a wrote its last.
  EXPECT_LE(fs::last_write_time(p.simDir("a") + "/at_0000002.0000.TimeStep"),
            fs::last_write_time(p.simDir("b") + "/at_0000000.0000.TimeStep"));
}

TEST(SW_Simulation_realrun, ContinueInBackgroundGoesOnFromTheStoredEnd) {
  Project p("proj", {"s1"}, true);
  RealProgram program;
  SW_Simulation* s = p.sim("s1");
  p.set(s, "EndTime", "20");
  p.set(s, "DeltaOut", "10");
  p.set(s, "RunInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string d = p.simDir("s1");
  ASSERT_TRUE(waitFor([&] { return hasStatus(s, "finished"); }, 120)) << ReadFile(d + "/start.log");
  ASSERT_TRUE(waitFor([&] { return s->BackgroundRunGone() == 0 && holderOf(d + "/.simulation_lock") == 0; }, 120));
  const auto first = fs::last_write_time(d + "/at_0000000.0000.TimeStep");
  const auto tenth = fs::last_write_time(d + "/at_0000010.0000.TimeStep");
  // This process never ran it: its own state is still at time 0.
  EXPECT_EQ(s->CurrentTime, 0);
  p.set(s, "EndTime", "40");
  p.set(s, "ContinueInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_TRUE(waitFor([&] { return fs::exists(d + "/at_0000040.0000.TimeStep") && hasStatus(s, "finished"); }, 120))
      << ReadFile(d + "/start.log");
  // The process writes its last lines after the status: its end, not the
  // status, says the log is whole.
  ASSERT_TRUE(waitFor([&] { return holderOf(d + "/.simulation_lock") == 0; }, 120))
      << ReadFile(d + "/start.log");
  for (const char* t : {"at_0000000.0000", "at_0000010.0000", "at_0000020.0000", "at_0000030.0000"})
    EXPECT_TRUE(fs::exists(d + "/" + t + ".TimeStep")) << t;
  EXPECT_EQ(fs::last_write_time(d + "/at_0000000.0000.TimeStep"), first);
  EXPECT_EQ(fs::last_write_time(d + "/at_0000010.0000.TimeStep"), tenth);
  // Both runs' output is in the log.
  const std::string log = ReadFile(d + "/start.log");
  const size_t firstEnd = log.find("simulation s1 terminated");
  ASSERT_NE(firstEnd, std::string::npos) << log;
  EXPECT_NE(log.find("simulation s1 terminated", firstEnd + 1), std::string::npos) << log;
  const Loaded r = loadResults("proj", "s1", "at_0000040.0000");
  EXPECT_NEAR(r.time, 40, 1e-9);
  // The second process measures by the head of the run it continues, not
  // by one formed from the snow it found at 20 s.
  const std::string head = energyHeadTag(d + "/at_0000010.0000.TimeStep");
  EXPECT_NE(head, "");
  EXPECT_EQ(energyHeadTag(d + "/at_0000040.0000.TimeStep"), head);
}

// The second process saves the project before its set-up asks the friction
// law what it holds: a law of a drag alone, made of more particles a cell
// than asked for, left the count asked for on disc beside the run's steps.
TEST(SW_Simulation_realrun, ABackgroundRunStoresTheParticleSizeItsSetUpMade) {
  for (const char* command : {"RunInBackground", "ContinueInBackground"}) {
    Project p(command, {"s1"}, true);
    RealProgram program;
    SW_Simulation* s = p.sim("s1");
    p.set(s, "FrictionType", "formula");
    p.set(s, "BottomShearStressFormula", "return d * 0.022 * v * v;");
    p.set(s, command, "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << command << p.out;
    const std::string d = p.simDir("s1");
    ASSERT_TRUE(waitFor([&] { return hasStatus(s, "finished"); }, 120))
        << command << ReadFile(d + "/start.log");
    ASSERT_TRUE(waitFor([&] { return holderOf(d + "/.simulation_lock") == 0; }, 120)) << command;
    Project fresh("", {});
    fresh.set(fresh.viewer.get(), "LoadProject", command);
    SW_Simulation* loaded = fresh.sim("s1");
    ASSERT_NE(loaded, nullptr) << command << fresh.out;
    fresh.set(loaded, "LoadTimeStep", "at_0000000.0000");
    const SW_Particles& made = *loaded->_particles;
    ASSERT_GT(made.NumParticles(), 0) << command;
    const std::string atr = d + "/ShallowWaterSimulation.atr";
    EXPECT_EQ(savedValue(atr, "NumParticles"), std::to_string(made.NumParticles()))
        << command << ReadFile(d + "/start.log");
    const double mass = std::atof(savedValue(atr, "MassPerParticle").c_str());
    EXPECT_NEAR(mass, made.TotalMass() / made.NumParticles(), 1e-6 * mass) << command;
  }
}

// Once the run's process has ended, what it stored (the particle size its
// set-up gave a drag-only law, its steps) is what this process holds: a
// save from here, by any route, keeps the run's files as they are and says
// nothing of another process; a change made here afterwards is saved.
TEST(SW_Simulation_realrun, AStarterTakesUpWhatItsEndedRunStored) {
  struct Route {
    const char* start;    // on s1, or StartActive on its container
    bool readStatus;      // a "Status" read after the end, before the save
    const char* save;     // on the viewer, or "Save" on s1 alone
  };
  const Route routes[] = {
      {"RunInBackground", true, "SaveProject"},
      {"RunInBackground", false, "SaveProject"},
      {"ContinueInBackground", true, "SaveProject"},
      {"StartActive", true, "SaveProject"},
      {"RunInBackground", true, "Save"},
      {"RunInBackground", true, "SaveProjectAs"},
  };
  for (const Route& r : routes) {
    const std::string name = std::string(r.start) + (r.readStatus ? "-read-" : "-") + r.save;
    SCOPED_TRACE(name);
    Project p(name, {"s1"}, true);
    RealProgram program;
    SW_Simulation* s = p.sim("s1");
    p.set(s, "FrictionType", "formula");
    p.set(s, "BottomShearStressFormula", "return d * 0.022 * v * v;");
    const std::string before = savedValue(p.simDir("s1") + "/ShallowWaterSimulation.atr",
                                          "NumParticles");
    if (std::string(r.start) == "StartActive")
      p.set(p.sims(), r.start, "");
    else
      p.set(s, r.start, "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    const std::string d = p.simDir("s1");
    ASSERT_TRUE(waitFor([&] { return hasStatus(s, "finished"); }, 120)) << ReadFile(d + "/start.log");
    ASSERT_TRUE(waitFor([&] { return holderOf(d + "/.simulation_lock") == 0; }, 120));
    const std::string atr = d + "/ShallowWaterSimulation.atr";
    const std::string ran = ReadFile(atr);
    const std::string count = savedValue(atr, "NumParticles");
    const std::string mass = savedValue(atr, "MassPerParticle");
    // The set-up of the law made another count than the one saved before.
    ASSERT_NE(count, before);
    if (r.readStatus) {
      EXPECT_EQ(S(s->Get("Status")), "finished");
    }
    // Where the project is saved from now on.
    std::string held = atr;
    if (std::string(r.save) == "Save") {
      p.set(s, "Save", "");
    } else if (std::string(r.save) == "SaveProjectAs") {
      p.set(p.viewer.get(), "SaveProjectAs", (name + "-copy").c_str());
      const std::string copy = name + "-copy/Project/Simulations/s1/ShallowWaterSimulation.atr";
      EXPECT_EQ(savedValue(copy, "NumParticles"), count);
      EXPECT_EQ(savedValue(copy, "MassPerParticle"), mass);
      held = copy;
    } else {
      p.set(p.viewer.get(), r.save, "");
    }
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    EXPECT_EQ(p.out.find("another process"), std::string::npos) << p.out;
    EXPECT_EQ(ReadFile(atr), ran);
    // A change made here now is this process's to save.
    p.set(s, "Remark", "checked");
    p.set(p.viewer.get(), "SaveProject", "");
    EXPECT_EQ(p.out.find("another process"), std::string::npos) << p.out;
    EXPECT_EQ(savedValue(held, "Remark"), "checked");
    EXPECT_EQ(savedValue(held, "NumParticles"), count);
    EXPECT_EQ(savedValue(held, "MassPerParticle"), mass);
  }
}

// A setting changed here while the run goes on is the user's and is saved
// without a word of another process; the particle figures the run's set-up
// stored stay with its steps unless the user set one of them here.
TEST(SW_Simulation_realrun, AChangeMadeWhileTheRunGoesOnIsSavedWithTheRunsFigures) {
  struct Case {
    const char* id;
    const char* value;
  };
  const Case cases[] = {{"Remark", "mine"}, {"DeltaDepthPerParticle", "0.25"}, {"$my_note", "mine"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Project p(std::string("change-") + c.id, {"s1"}, true);
    RealProgram program;
    SW_Simulation* s = p.sim("s1");
    p.set(s, "FrictionType", "formula");
    p.set(s, "BottomShearStressFormula", "return d * 0.022 * v * v;");
    const std::string d = p.simDir("s1");
    const std::string atr = d + "/ShallowWaterSimulation.atr";
    const std::string before = savedValue(atr, "NumParticles");
    p.set(s, "RunInBackground", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    p.set(s, c.id, c.value);
    ASSERT_TRUE(waitFor([&] { return hasStatus(s, "finished"); }, 120)) << ReadFile(d + "/start.log");
    ASSERT_TRUE(waitFor([&] { return holderOf(d + "/.simulation_lock") == 0; }, 120));
    std::map<std::string, std::string> ran;
    for (const char* id :
         {"MassPerParticle", "NumParticlesPerCell", "NumParticles", "DeltaDepthPerParticle"})
      ran[id] = savedValue(atr, id);
    ASSERT_NE(ran["NumParticles"], before);
    p.set(p.viewer.get(), "SaveProject", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    EXPECT_EQ(p.out.find("another process"), std::string::npos) << p.out;
    EXPECT_EQ(savedValue(atr, c.id), c.value);
    // A particle figure set here sizes the particles anew as it would after
    // a run here; any other setting leaves the run's figures.
    if (std::string(c.id) != "DeltaDepthPerParticle") {
      for (const auto& [id, value] : ran) EXPECT_EQ(savedValue(atr, id.c_str()), value) << id;
    }
    EXPECT_EQ(S(s->Status()), "finished");
  }
}

// A second session loaded the project before another process ran s1: its
// change of s1 made afterwards is saved beside the particle figures that
// run stored, by every save route, without replacing the run's file as if
// it were another save's; a figure it set itself is its own.
TEST(SW_Simulation_realrun, ASecondSessionSavesItsChangeBesideTheFiguresOfARunMadeSinceItsLoad) {
  struct Case {
    const char* id;
    const char* value;
    const char* save;  // on B's viewer, or "Save" on its s1 alone
  };
  const Case cases[] = {
      {"Remark", "mine", "SaveProject"},
      {"Remark", "mine", "Save"},
      {"Remark", "mine", "SaveProjectAs"},
      {"$my_note", "mine", "SaveProject"},
      {"DeltaDepthPerParticle", "0.25", "SaveProject"},
  };
  for (const Case& c : cases) {
    const std::string name = std::string("second-") + c.id + "-" + c.save;
    SCOPED_TRACE(name);
    Project a(name, {"s1"}, true);
    RealProgram program;
    SW_Simulation* s = a.sim("s1");
    a.set(s, "FrictionType", "formula");
    a.set(s, "BottomShearStressFormula", "return d * 0.022 * v * v;");
    a.set(a.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << a.out;
    const std::string d = a.simDir("s1");
    const std::string atr = d + "/ShallowWaterSimulation.atr";
    const std::string before = savedValue(atr, "NumParticles");
    Project b("", {});
    b.set(b.viewer.get(), "LoadProject", name.c_str());
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << b.out;
    SW_Simulation* t = b.sim("s1");
    ASSERT_NE(t, nullptr);
    a.set(s, "RunInBackground", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << a.out;
    ASSERT_TRUE(waitFor([&] { return hasStatus(s, "finished"); }, 120)) << ReadFile(d + "/start.log");
    ASSERT_TRUE(waitFor([&] { return holderOf(d + "/.simulation_lock") == 0; }, 120));
    std::map<std::string, std::string> ran;
    for (const char* id :
         {"MassPerParticle", "NumParticlesPerCell", "NumParticles", "DeltaDepthPerParticle"})
      ran[id] = savedValue(atr, id);
    ASSERT_NE(ran["NumParticles"], before);
    b.set(t, c.id, c.value);
    std::string held = atr;
    if (std::string(c.save) == "Save") {
      b.set(t, "Save", "");
    } else if (std::string(c.save) == "SaveProjectAs") {
      held = name + "-copy/Project/Simulations/s1/ShallowWaterSimulation.atr";
      b.set(b.viewer.get(), "SaveProjectAs", (name + "-copy").c_str());
    } else {
      b.set(b.viewer.get(), c.save, "");
    }
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << b.out;
    EXPECT_EQ(b.out.find("they are replaced"), std::string::npos) << b.out;
    EXPECT_EQ(savedValue(held, c.id), c.value);
    // A figure set here sizes the particles anew, as a run here would.
    if (std::string(c.id) != "DeltaDepthPerParticle") {
      for (const auto& [id, value] : ran) EXPECT_EQ(savedValue(held, id.c_str()), value) << id;
    }
  }
}

// The same when that run was killed, and when the second session saved
// first while the run went on: a save then leaves the run's file alone, and
// the one after its end saves the change beside the figures it stored.
TEST(SW_Simulation_realrun, ASecondSessionSavesItsChangeBesideTheFiguresOfAKilledRun) {
  for (const bool savedWhileRunning : {false, true}) {
    const std::string name = std::string("second-killed-") + (savedWhileRunning ? "1" : "0");
    SCOPED_TRACE(name);
    Project a(name, {"s1"}, true);
    RealProgram program;
    SW_Simulation* s = a.sim("s1");
    a.set(s, "EndTime", "100000");
    a.set(s, "FrictionType", "formula");
    a.set(s, "BottomShearStressFormula", "return d * 0.022 * v * v;");
    a.set(a.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << a.out;
    const std::string d = a.simDir("s1");
    EndHolder cleanup{d + "/.simulation_lock"};
    const std::string atr = d + "/ShallowWaterSimulation.atr";
    const std::string before = savedValue(atr, "NumParticles");
    Project b("", {});
    b.set(b.viewer.get(), "LoadProject", name.c_str());
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << b.out;
    SW_Simulation* t = b.sim("s1");
    ASSERT_NE(t, nullptr);
    a.set(s, "RunInBackground", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << a.out;
    ASSERT_TRUE(waitFor([&] { return fs::exists(d + "/at_0000003.0000.TimeStep"); }, 120))
        << ReadFile(d + "/start.log");
    std::map<std::string, std::string> ran;
    for (const char* id :
         {"MassPerParticle", "NumParticlesPerCell", "NumParticles", "DeltaDepthPerParticle"})
      ran[id] = savedValue(atr, id);
    ASSERT_NE(ran["NumParticles"], before);
    b.set(t, "Remark", "mine");
    if (savedWhileRunning) {
      b.set(b.viewer.get(), "SaveProject", "");
      for (const auto& [id, value] : ran) EXPECT_EQ(savedValue(atr, id.c_str()), value) << id;
    }
    const pid_t child = holderOf(d + "/.simulation_lock");
    ASSERT_GT(child, 0);
    kill(child, SIGKILL);
    ASSERT_TRUE(waitFor([&] { return holderOf(d + "/.simulation_lock") == 0; }, 120));
    ASSERT_EQ(S(t->Status()), "interrupted");
    b.out.clear();
    b.set(b.viewer.get(), "SaveProject", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << b.out;
    EXPECT_EQ(b.out.find("they are replaced"), std::string::npos) << b.out;
    EXPECT_EQ(savedValue(atr, "Remark"), "mine");
    for (const auto& [id, value] : ran) EXPECT_EQ(savedValue(atr, id.c_str()), value) << id;
  }
}

TEST(SW_Simulation_realrun, AContinuationThatCannotStartSaysWhyInTheStatus) {
  Project p("proj", {"s1"}, true);
  RealProgram program;
  SW_Simulation* s = p.sim("s1");
  p.set(s, "RunInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string d = p.simDir("s1");
  ASSERT_TRUE(waitFor([&] { return hasStatus(s, "finished"); }, 120)) << ReadFile(d + "/start.log");
  ASSERT_TRUE(waitFor([&] { return holderOf(d + "/.simulation_lock") == 0; }));
  // The step the continuation starts from is damaged.
  const std::string last = d + "/at_0000002.0000.TimeStep";
  fs::resize_file(last, fs::file_size(last) / 2);
  p.set(s, "EndTime", "4");
  p.set(s, "ContinueInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_TRUE(waitFor([&] { return s->RunLockFree() == 1; }, 120)) << ReadFile(d + "/start.log");
  EXPECT_EQ(S(s->StatusWord()), "interrupted") << ReadFile(d + "/start.log");
  EXPECT_EQ(S(s->StatusInfo()),
            "the run could not start: Viewer/Project/Simulations/s1 cannot load timestep data\n")
      << ReadFile(d + "/start.log");
  EXPECT_FALSE(fs::exists(d + "/at_0000003.0000.TimeStep"));
}

// "Interrupt" stops a run before its end time: its status says so, and a
// load takes its newest stored step, from which "Continue" goes on.
TEST(SW_Simulation_realrun, AnInterruptedRunLoadsAtItsLastStepAndContinuesFromThere) {
  LongBackgroundRun run;
  Project& p = run.p;
  SW_Simulation* s = run.s;
  const std::string& d = run.stepDir;
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_TRUE(waitFor([&] { return fs::exists(d + "/at_0000003.0000.TimeStep"); }, 120));
  p.set(s, "Interrupt", "");
  // Its process reads the word before its next step and ends.
  ASSERT_TRUE(waitFor([&] { return holderOf(d + "/.simulation_lock") == 0; }, 120))
      << ReadFile(d + "/start.log");
  EXPECT_EQ(S(s->StatusWord()), "interrupted") << ReadFile(d + "/start.log");
  std::string newest;
  for (const auto& e : fs::directory_iterator(d))
    if (e.path().extension() == ".TimeStep" && e.path().stem().string() > newest)
      newest = e.path().stem().string();
  const double last = SW_Simulation::TimeStepFromName(newest.c_str());
  ASSERT_GE(last, 3);
  const auto first = fs::last_write_time(d + "/at_0000000.0000.TimeStep");

  Project fresh("", {});
  fresh.set(fresh.viewer.get(), "LoadProject", "proj");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << fresh.out;
  SW_Simulation* loaded = fresh.sim("s1");
  ASSERT_NE(loaded, nullptr);
  EXPECT_NEAR(loaded->CurrentTime, last, 1e-9);
  EXPECT_EQ(S(loaded->CurrentTimeStep), newest);
  fresh.set(loaded, "EndTime", std::to_string(last + 2).c_str());
  fresh.set(loaded, "Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << fresh.out;
  EXPECT_NEAR(loaded->CurrentTime, last + 2, 1e-9);
  EXPECT_EQ(S(loaded->Status()), "finished");
  EXPECT_EQ(fs::last_write_time(d + "/at_0000000.0000.TimeStep"), first);
  EXPECT_TRUE(fs::exists(d + "/" + S(SW_Simulation::TimeStepFileName(last + 2)) + ".TimeStep"));
}

namespace {

// The first line of the batch file the last start wrote.
std::string firstBatchLine(Project& p) {
  const std::string text = ReadFile(p.dir + "/Project/Simulations/batch.bat");
  return text.substr(0, text.find('\n'));
}

// Batch files a start runs under its own name and that are still there.
int ownBatchFiles(Project& p) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(p.dir + "/Project/Simulations")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("batch.bat.", 0) == 0) n++;
  }
  return n;
}

// Ends, when the test leaves, every process still holding one of the locks.
struct EndHolders {
  std::vector<std::string> locks;
  ~EndHolders() {
    for (const std::string& l : locks)
      while (const pid_t pid = holderOf(l)) {
        kill(pid, SIGKILL);
        waitFor([&] { return holderOf(l) != pid; });
      }
  }
};

}  // namespace

// Each line of a batch takes its simulation's lock for its own run: a line
// run twice is refused without touching the live run's log; the run waiting
// its turn is held by nobody; a run killed in the batch reads as gone at
// once, the batch goes on, and "ContinueInBackground" takes it up.
TEST(SW_Simulation_realrun, EachRunOfABatchHoldsItsOwnLockOnlyWhileItRuns) {
  Project p("proj", {"s1", "s2"}, true);
  RealProgram program;
  SW_Simulation* s1 = p.sim("s1");
  SW_Simulation* s2 = p.sim("s2");
  const std::string lock1 = p.simDir("s1") + "/.simulation_lock";
  EndHolders cleanup{{lock1, p.simDir("s2") + "/.simulation_lock"}};
  p.set(s1, "EndTime", "100000");
  p.set(p.sims(), "StartActive", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string log = p.simDir("s1") + "/start.log";
  ASSERT_TRUE(waitFor([&] { return fs::exists(p.simDir("s1") + "/at_0000002.0000.TimeStep"); }, 120))
      << ReadFile(log);
  const pid_t runner = holderOf(lock1);
  ASSERT_GT(runner, 0);
  EXPECT_FALSE(SW_Simulation::RunLockHeldElsewhere(p.simDir("s2").c_str()));

  const std::string head = ReadFile(log).substr(0, 200);
  const auto size = fs::file_size(log);
  fs::create_directories("elsewhere");
  const std::string out =
      tq_test::RunCommand("cd elsewhere && " + firstBatchLine(p) + " 2>&1; echo \"status $?\"");
  EXPECT_NE(out.find("simulation s1 is being run by another process"), std::string::npos) << out;
  // Not a failure a scheduler would retry: its own status.
  EXPECT_NE(out.find("status 4"), std::string::npos) << out;
  EXPECT_EQ(holderOf(lock1), runner);
  EXPECT_GE(fs::file_size(log), size);
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.substr(0, 200), head);
  EXPECT_EQ(text.find('\0'), std::string::npos);

  kill(runner, SIGKILL);
  EXPECT_TRUE(waitFor([&] { return s1->BackgroundRunGone() == 1; }));
  ASSERT_TRUE(waitFor([&] { return hasStatus(s2, "finished"); }, 120))
      << ReadFile(p.simDir("s2") + "/start.log");
  EXPECT_TRUE(waitFor([&] { return ownBatchFiles(p) == 0; }));
  // The killed run got as far as the machine let it: the continuation ends
  // two seconds after its newest stored step.
  std::string newest;
  for (const auto& e : fs::directory_iterator(p.simDir("s1")))
    if (e.path().extension() == ".TimeStep" && e.path().stem().string() > newest)
      newest = e.path().stem().string();
  const double last = SW_Simulation::TimeStepFromName(newest.c_str());
  p.set(s1, "EndTime", std::to_string(last + 2).c_str());
  p.set(s1, "ContinueInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_TRUE(waitFor([&] { return hasStatus(s1, "finished"); }, 120)) << ReadFile(log);
}

// Two processes that start the same project's batch at once each run the
// file they wrote: what one took the other leaves out and says so, every
// simulation not named so runs to its end, and no batch file is left.
TEST(SW_Simulation_realrun, TwoBatchStartsAtOnceEachRunTheirOwnFile) {
  const std::vector<std::string> ids = {"a", "b", "c", "d"};
  Project p("proj", ids, true);
  EndHolders cleanup;
  for (const std::string& id : ids) cleanup.locks.push_back(p.simDir(id.c_str()) + "/.simulation_lock");
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  WriteFile("start_all.macro", lines({macroLine("", "LoadProject", "proj"),
                                      macroLine("Project/Simulations", "StartActive", "")}));
  const std::string start = SW_Simulation::ShellWord(TQ_KOVIR_PROGRAM).c_str() + std::string(" -files ") +
                            SW_Simulation::ShellWord(TQ_Object::_attributesDirectory).c_str() +
                            " -offscreen start_all.macro";
  const std::string out = tq_test::RunCommand("(" + start + " > one.out 2>&1; echo \"one $?\") & (" +
                                              start + " > two.out 2>&1; echo \"two $?\") & wait");
  std::string leftOut;
  for (const char* name : {"one", "two"}) {
    const std::string text = ReadFile(std::string(name) + ".out");
    // The other may have taken them all: then none is started here.
    size_t at = text.find("batch started without these simulations:\n");
    if (at == std::string::npos) at = text.find("batch not started: every simulation was left out:\n");
    // Its one save met the other batch's runs: it starts nothing.
    if (at == std::string::npos) at = text.find("batch not started: the project could not be saved");
    if (at == std::string::npos) {
      EXPECT_NE(out.find(std::string(name) + " 0"), std::string::npos) << out << text;
      continue;
    }
    EXPECT_NE(out.find(std::string(name) + " 1"), std::string::npos) << out;
    leftOut += text.substr(at, text.find("\t", at) - at);
  }
  for (const std::string& id : ids) {
    if (leftOut.find("\n" + id + ": ") != std::string::npos &&
        !fs::exists(p.simDir(id.c_str()) + "/start.log"))
      continue;
    SW_Simulation* s = p.sim(id.c_str());
    const std::string lock = p.simDir(id.c_str()) + "/.simulation_lock";
    EXPECT_TRUE(waitFor([&] { return hasStatus(s, "finished") && holderOf(lock) == 0; }, 120))
        << id << leftOut << ReadFile(p.simDir(id.c_str()) + "/start.log");
  }
  EXPECT_TRUE(waitFor([&] { return ownBatchFiles(p) == 0; }));
  // Each ran once: the other batch's line found it finished and left it,
  // where a second run would have written beside its steps.
  for (const std::string& id : ids)
    EXPECT_EQ(ReadFile(p.simDir(id.c_str()) + "/start.log").find("stay until this run ends"),
              std::string::npos)
        << id;
}

// A batch started while one of its simulations runs elsewhere starts; the
// line of that one leaves the live run alone, as a second batch start at
// once does.
TEST(SW_Simulation_realrun, ABatchStartsAroundARunUnderWay) {
  Project p("proj", {"s1", "s2"}, true);
  RealProgram program;
  SW_Simulation* s1 = p.sim("s1");
  SW_Simulation* s2 = p.sim("s2");
  EndHolders cleanup{{p.simDir("s1") + "/.simulation_lock", p.simDir("s2") + "/.simulation_lock"}};
  p.set(s1, "EndTime", "100000");
  p.set(s1, "RunInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  ASSERT_TRUE(waitFor([&] { return fs::exists(p.simDir("s1") + "/at_0000002.0000.TimeStep"); }, 120))
      << ReadFile(p.simDir("s1") + "/start.log");
  const pid_t runner = holderOf(p.simDir("s1") + "/.simulation_lock");
  ASSERT_GT(runner, 0);
  p.set(p.sims(), "StartActive", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_TRUE(waitFor([&] { return hasStatus(s2, "finished"); }, 120))
      << ReadFile(p.simDir("s2") + "/start.log");
  // The line of s1 found it run by the other process and left it.
  EXPECT_EQ(holderOf(p.simDir("s1") + "/.simulation_lock"), runner);
  EXPECT_EQ(s1->Status(), "running");
}

// A scheduler runs the line a start wrote in an environment of its own:
// the run still finds the friction law in the user's class files, named by
// KOVIR_USER_ATTRIBUTES or (the variable unset) found by the process's HOME.
static void runStartLineInACleanEnvironment(bool variableSet) {
  Project p("proj", {"s1"}, true);
  RealProgram program;
  SW_Simulation* s = p.sim("s1");
  EndHolders cleanup{{p.simDir("s1") + "/.simulation_lock"}};
  const std::string user = awkwardDirectory();
  UserAttributesDirectory set(user);
  if (!variableSet) unsetenv("KOVIR_USER_ATTRIBUTES");
  fs::create_directories(user + "/rheology");
  WriteFile(user + "/rheology/mine.cint",
            "double tau(double p, double v, double h, double d, double t, double x[3],\n"
            "  double n[3], double e) { return 0.5 * p; }\n");
  p.set(s, "FrictionType", "mine");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  p.set(p.sims(), "WriteStartMacroAndBat", p.simDir("s1").c_str());
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  fs::create_directories("elsewhere");
  const std::string out = tq_test::RunCommand("cd elsewhere && env -i /bin/sh ../" + p.simDir("s1") +
                                              "/start.bat; echo \"status $?\"");
  const std::string log = ReadFile(p.simDir("s1") + "/start.log");
  EXPECT_NE(out.find("status 0"), std::string::npos) << out << log;
  EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
  EXPECT_EQ(ReadFile(p.simDir("s1") + "/.simulation_status"), "finished\n") << log;
}

TEST(SW_Simulation_realrun, AStartLineRunInACleanEnvironmentFindsTheUsersLaw) {
  runStartLineInACleanEnvironment(true);
}

TEST(SW_Simulation_realrun, AStartLineRunInACleanEnvironmentFindsTheLawInTheDefaultPlace) {
  runStartLineInACleanEnvironment(false);
}

// A program a law starts (system()) that outlives the run does not keep
// the run's lock: the next run goes ahead at once.
TEST(SW_Simulation_realrun, ALawsChildProcessDoesNotKeepTheRunLock) {
  Project p("proj", {"s1"}, true);
  RealProgram program;
  SW_Simulation* s = p.sim("s1");
  const std::string lock = p.simDir("s1") + "/.simulation_lock";
  EndHolders cleanup{{lock}};
  // Here and where the second process finds a user's laws.
  const std::string law =
      "double tau(double p, double v, double h, double d, double t, double x[3],\n"
      "  double n[3], double e) { return 0.5 * p; }\n"
      "void init() { system(\"sleep 60 </dev/null >/dev/null 2>&1 & echo $! > law_child.pid\"); }\n";
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  for (const std::string& dir : {std::string("rheology"), std::string(home) + "/.kovir/rheology"}) {
    fs::create_directories(dir);
    WriteFile(dir + "/spawning.cint", law);
  }
  p.set(s, "FrictionType", "spawning");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  ASSERT_TRUE(waitFor([&] { return fs::exists("law_child.pid") && ReadFile("law_child.pid").size() > 1; }));
  // The child of this process's own law call is no part of the test.
  kill(std::stoi(ReadFile("law_child.pid")), SIGKILL);
  fs::remove("law_child.pid");
  p.set(s, "RunInBackground", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  ASSERT_TRUE(waitFor([&] { return hasStatus(s, "finished"); }, 120))
      << ReadFile(p.simDir("s1") + "/start.log");
  ASSERT_TRUE(waitFor([&] { return fs::exists("law_child.pid") && ReadFile("law_child.pid").size() > 1; }));
  const pid_t child = std::stoi(ReadFile("law_child.pid"));
  struct KillChild {
    pid_t pid;
    ~KillChild() { kill(pid, SIGKILL); }
  } end{child};
  // The second process has ended; its law's child lives on.
  ASSERT_TRUE(waitFor([&] { return holderOf(lock) == 0 || holderOf(lock) == child; }));
  EXPECT_EQ(kill(child, 0), 0);
  EXPECT_NE(holderOf(lock), child);
  EXPECT_FALSE(SW_Simulation::RunLockHeldElsewhere(p.simDir("s1").c_str()));
  p.set(s, "Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_EQ(S(s->Status()), "finished");
}

// A start whose save failed would run the settings saved before: refused,
// and nothing is started.
TEST(SW_Simulation_realrun, AStartWhoseSaveFailedIsRefused) {
  Project p("proj", {"s1"}, true);
  RealProgram program;
  SW_Simulation* s = p.sim("s1");
  EndHolders cleanup{{p.simDir("s1") + "/.simulation_lock"}};
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string atr = p.simDir("s1") + "/ShallowWaterSimulation.atr";
  const std::string saved = ReadFile(atr);
  // A file of the save that cannot be replaced (a directory in its place).
  std::string labels;
  for (const auto& e : fs::directory_iterator("proj/Project/Labels"))
    if (e.path().extension() == ".atr") labels = e.path().string();
  ASSERT_FALSE(labels.empty());
  fs::remove(labels);
  fs::create_directory(labels);
  p.set(s, "EndTime", "6");
  for (const char* start : {"RunInBackground", "ContinueInBackground"}) {
    p.set(s, start, "");
    EXPECT_EQ(S(TQ_Object::_execStatus).find("start of s1 refused: the project could not be saved"), 0u)
        << start << " " << S(TQ_Object::_execStatus);
    EXPECT_NE(p.out.find("ERROR: simulation s1 is not started"), std::string::npos) << p.out;
    EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.macro")) << start;
    EXPECT_NE(S(s->StatusWord()), "started") << start;
    EXPECT_EQ(ReadFile(atr), saved) << start;
  }
  // A batch whose one save fails starts nothing and writes no batch file.
  p.set(p.sims(), "StartActive", "");
  EXPECT_EQ(S(TQ_Object::_execStatus).find("batch not started: the project could not be saved"), 0u)
      << S(TQ_Object::_execStatus);
  EXPECT_FALSE(fs::exists("proj/Project/Simulations/batch.bat"));
  EXPECT_FALSE(fs::exists(p.simDir("s1") + "/start.macro"));
}

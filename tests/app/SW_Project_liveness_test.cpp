// What a project keeps whole across saves and loads of several processes:
// the parts a simulation is made with stay with it, a save never writes over
// another object's files or over data that did not load, a killed save is
// finished in its own folder only (moved and copied too), what a live save
// holds is left to it, and stored steps carry the mesh they were made on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SW_ScalarField.h"
#include "background_test_support.h"

using tq_fw_test::S;
using tq_test::ReadFile;
using tq_test::WriteFile;


namespace {

using namespace background_test;
namespace fs = std::filesystem;

std::vector<std::string> namesBelow(const std::string& dir, const std::string& part) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.path().filename().string().find(part) != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

// Saves p with EndTime 7 in a child process that stops dead once it has put
// `placed` files in place (-1: once its commit record is written).
void killedSave(Project& p, int placed) {
  for (const char* id : {"s1"}) p.set(p.sim(id), "EndTime", "7");
  saveStoppedAt(p.viewer.get(), placed);
}

struct Loaded {
  std::unique_ptr<TQ_TerminalController> viewer;
  std::string out;
  explicit Loaded(const std::string& dir) {
    tq_fw_test::UseAttributeDirs(tq_test::TestDir());
    out = tq_test::CaptureStdout([&] {
      viewer = std::make_unique<TQ_TerminalController>("Viewer", nullptr);
      viewer->AddComponent(new SW_Workspace("Project", nullptr));
      viewer->Set("LoadProject", dir.c_str());
    });
  }
  ~Loaded() {
    tq_test::CaptureStdout([&] { viewer.reset(); });
  }
  TQ_Object* at(const char* path) { return viewer->ObjectById(path); }
  double endTime() {
    return static_cast<SW_Simulation*>(at("Project/Simulations/s1"))->EndTime;
  }
};

}  // namespace

// Deleting, unloading or detaching a part a simulation is made with is
// refused like renaming it, by every route, and a run afterwards has all of
// them.
TEST(SW_Project_liveness, ASimulationsOwnPartsCannotBeTakenAway) {
  Project p("proj", {"s1"}, true);
  SW_Simulation* s = p.sim("s1");
  struct Route {
    const char* on;  // "" the simulation, else a path below it
    const char* id;
    const char* value;
  };
  const Route routes[] = {
      {"", "DeleteComponent", "FlowDepth"},         {"", "DeleteComponent", "PeakFlowDepth"},
      {"", "DeleteComponent", "ReleaseAreas"},      {"", "DeleteComponent", "Velocity"},
      {"", "DeleteComponent", "Particles"},         {"", "DeleteComponent", "WallLines"},
      {"Particles", "DeleteComponent", "Mass"},     {"Particles", "DeleteComponent", "Position"},
      {"WallLines", "Detach", ""},                  {"FlowDepth", "Detach", ""},
  };
  for (const Route& r : routes) {
    SCOPED_TRACE(std::string(r.on) + " " + r.id + " " + r.value);
    TQ_Object* o = *r.on ? s->ObjectById(r.on) : s;
    ASSERT_NE(o, nullptr);
    p.set(o, r.id, r.value);
    // The particles' own lists say they hold them; the others are the
    // simulation's parts.
    const std::string why = *r.on == 'P' ? "are the items of" : "made and kept with it";
    EXPECT_NE(S(TQ_Object::_execStatus).find(why), std::string::npos) << S(TQ_Object::_execStatus);
  }
  for (const char* part : {"FlowDepth", "PeakFlowDepth", "ReleaseAreas", "Velocity", "Particles",
                           "WallLines", "Particles/Mass", "Particles/Position"})
    EXPECT_NE(s->ObjectById(part), nullptr) << part;
  // The framework's own call (a container's delete, a script) is refused alike.
  int deleted = 1;
  tq_test::CaptureStdout([&] { deleted = s->DeleteComponent("Particles"); });
  EXPECT_EQ(deleted, 0);
  tq_test::CaptureStdout([&] { s->UnloadComponent("FlowDepth"); });
  EXPECT_NE(s->ObjectById("FlowDepth"), nullptr);
  p.set(s, "Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_EQ(S(s->Status()), "finished");
}

// A project saved without one of a simulation's parts (damage from an older
// build, or a directory removed by hand) loads with the part made again,
// and runs.
TEST(SW_Project_liveness, AProjectSavedWithoutAPartLoadsWithItAndRuns) {
  {
    Project p("proj", {"s1"}, true);
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  }
  for (const char* part : {"WallLines", "FlowDepth", "Particles"})
    fs::remove_all("proj/Project/Simulations/s1/" + std::string(part));
  Loaded l("proj");
  auto* s = static_cast<SW_Simulation*>(l.at("Project/Simulations/s1"));
  ASSERT_NE(s, nullptr) << l.out;
  for (const char* part : {"WallLines", "FlowDepth", "Particles"})
    EXPECT_NE(s->ObjectById(part), nullptr) << part;
  tq_test::CaptureStdout([&] { s->Set("Run", ""); });
  EXPECT_EQ(S(s->Status()), "finished");
}

// "Save" writes where "ProjectDir" says: a directory holding another
// object's files is refused there as with "SaveAs", and the other object's
// files stay as they were.
TEST(SW_Project_liveness, ASaveIntoAnotherObjectsDirectoryIsRefused) {
  Project p("proj", {"s1"}, true);
  WriteFile("b.rel", "1 200 0\n4\n50 10\n90 10\n90 30\n50 30\n");
  p.set(p.viewer->ObjectById("Project/ReleaseAreas"), "LoadRelFile", "b.rel");
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string other = "proj/Project/ReleaseAreas/b_0001";
  ASSERT_TRUE(fs::is_directory(other));
  const std::string before = ReadFile(other + "/ReleaseArea.atr");
  const std::string beforeData = ReadFile(other + "/ReleaseArea.dat");
  TQ_Object* a = p.viewer->ObjectById("Project/ReleaseAreas/rel_0001");
  for (const char* dir : {"proj/Project/ReleaseAreas/b_0001", "./proj/Project/ReleaseAreas/b_0001/",
                          "proj/Project/Simulations/s1"}) {
    SCOPED_TRACE(dir);
    p.set(a, "ProjectDir", dir);
    p.set(a, "Density", "300");
    p.set(a, "Save", "");
    EXPECT_NE(S(TQ_Object::_execStatus).find("cannot save Viewer/Project/ReleaseAreas/rel_0001 into"),
              std::string::npos)
        << S(TQ_Object::_execStatus);
  }
  EXPECT_EQ(ReadFile(other + "/ReleaseArea.atr"), before);
  EXPECT_EQ(ReadFile(other + "/ReleaseArea.dat"), beforeData);
  // Its own directory takes it.
  p.set(a, "ProjectDir", "proj/Project/ReleaseAreas/rel_0001");
  p.set(a, "Save", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
}

// A mesh or line set whose data block did not load is never saved over its
// file: the save names it and leaves its files; new data lets it save.
TEST(SW_Project_liveness, DataThatDidNotLoadIsNeverSavedOver) {
  {
    Project p("proj", {"s1"}, true);
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  }
  const std::string dat = "proj/Project/DHMs/plane_simulation/DHM.dat";
  std::string bytes = ReadFile(dat);
  ASSERT_GT(bytes.size(), 100u);
  // Cut inside its cell list.
  const std::string damaged = bytes.substr(0, bytes.size() - bytes.size() / 4);
  WriteFile(dat, damaged);
  Loaded l("proj");
  ASSERT_NE(S(TQ_Object::_execStatus).find("DHM.dat"), std::string::npos) << l.out;
  TQ_Object* mesh = l.at("Project/DHMs/plane_simulation");
  ASSERT_NE(mesh, nullptr);
  std::string out = tq_test::CaptureStdout([&] {
    mesh->Set("Inclination", "25");
    l.viewer->Set("SaveProject", "");
  });
  EXPECT_NE(S(TQ_Object::_execStatus).find("its data did not load from"), std::string::npos)
      << out;
  EXPECT_EQ(ReadFile(dat), damaged);
  // Other objects still save.
  EXPECT_TRUE(namesBelow("proj", ".saving").empty());
  // Given new data, it saves.
  out = tq_test::CaptureStdout([&] {
    mesh->Set("SetToPlane", "");
    l.viewer->Set("SaveProject", "");
  });
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << out;
  EXPECT_NE(ReadFile(dat), damaged);
}

// A save killed among its renames, then the project moved or copied: each
// folder finishes its own save from its own files, and the original is
// left alone by a load of the copy.
TEST(SW_Project_liveness, AMovedOrCopiedProjectFinishesItsOwnSave) {
  for (const char* how : {"moved", "copied"}) {
    SCOPED_TRACE(how);
    fs::remove_all("proj");
    fs::remove_all("other");
    {
      Project p("proj", {"s1"}, true);
      p.set(p.viewer.get(), "SaveProject", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
      killedSave(p, 1);
    }
    ASSERT_EQ(namesBelow("proj", ".save_commit.").size(), 2u);  // record and lock
    if (std::string(how) == "moved")
      fs::rename("proj", "other");
    else
      fs::copy("proj", "other", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    const bool copied = std::string(how) == "copied";
    const auto originalFiles = copied ? namesBelow("proj", "") : std::vector<std::string>();
    {
      Loaded l("other");
      EXPECT_NE(l.out.find("finishing the save that other/.save_commit."), std::string::npos)
          << l.out;
      EXPECT_DOUBLE_EQ(l.endTime(), 7);
      EXPECT_TRUE(namesBelow("other", ".saving").empty());
      EXPECT_TRUE(namesBelow("other", ".save_commit").empty());
    }
    if (copied) {
      EXPECT_EQ(namesBelow("proj", ""), originalFiles);
      Loaded l("proj");
      EXPECT_DOUBLE_EQ(l.endTime(), 7);
    }
  }
}

// Files a save of ours did not write are never taken for its leftovers,
// whatever their names.
TEST(SW_Project_liveness, OnlyTheSavesOwnFilesAreFinishedOrRemoved) {
  {
    Project p("proj", {"s1"}, true);
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    killedSave(p, -2);
  }
  ASSERT_FALSE(namesBelow("proj", ".saving").empty());
  const std::vector<std::string> users = {"proj/other/deep/report.4000000.saving",
                                          "proj/Project/notes.123.saving",
                                          "proj/Project/DHMs/plan.0123456789abcdef.saving"};
  for (const std::string& f : users) {
    fs::create_directories(fs::path(f).parent_path());
    WriteFile(f, "mine");
  }
  {
    Loaded l("proj");
    EXPECT_NE(l.out.find("left by a save that did not end"), std::string::npos) << l.out;
    EXPECT_DOUBLE_EQ(l.endTime(), 2);
    l.out = tq_test::CaptureStdout([&] { l.viewer->Set("SaveProject", ""); });
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << l.out;
  }
  for (const std::string& f : users) EXPECT_EQ(ReadFile(f), "mine") << f;
  EXPECT_EQ(namesBelow("proj", ".saving").size(), users.size());
  EXPECT_TRUE(namesBelow("proj", ".save_commit").empty());
}

// A load in another process while a save is under way leaves the save's
// files alone, whatever process ids tell: while the save writes, the load
// passes them over; while it puts them in place, the load waits for its
// end. Once the saving process is gone, its lock with it, a load finishes
// or clears what it left.
TEST(SW_Project_liveness, ALoadLeavesALiveSaveAlone) {
  for (const int stopAt : {-2, 1}) {
    SCOPED_TRACE(stopAt);
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    // Two attribute files to put in place (unchanged data blocks stay).
    p.set(p.sim("s1"), "EndTime", "7");
    p.set(p.viewer->ObjectById("Project/DHMs/plane_simulation"), "PointSize", "3");
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    static int readyFd, goFd, stopStep;
    stopStep = stopAt;
    const pid_t saver = fork();
    if (saver == 0) {
      if (!std::freopen("/dev/null", "w", stdout)) _exit(3);
      close(ready[0]);
      close(go[1]);
      readyFd = ready[1];
      goFd = go[0];
      tq_saveCommitStep = [](int step) {
        if (step != stopStep) return;
        (void)!write(readyFd, "x", 1);
        char c = 0;
        if (read(goFd, &c, 1) != 1) _exit(0);
      };
      p.viewer->Set("SaveProject", "");
      _exit(TQ_Object::_execStatus.Length() == 0 ? 0 : 4);
    }
    close(ready[1]);
    close(go[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const auto held = namesBelow("proj", ".saving");
    ASSERT_FALSE(held.empty());
    if (stopAt == -2) {
      Loaded l("proj");
      EXPECT_EQ(l.out.find("left by a save that did not end"), std::string::npos) << l.out;
      EXPECT_EQ(namesBelow("proj", ".saving"), held);
      ASSERT_EQ(write(go[1], "c", 1), 1);
    } else {
      // The load, in a process of its own, tells when it waits; the saver
      // goes on only then.
      int said[2];
      ASSERT_EQ(pipe(said), 0);
      const pid_t loader = fork();
      if (loader == 0) {
        close(said[0]);
        if (dup2(said[1], 1) < 0) _exit(3);
        setvbuf(stdout, nullptr, _IOLBF, 0);
        tq_fw_test::UseAttributeDirs(tq_test::TestDir());
        auto viewer = std::make_unique<TQ_TerminalController>("Viewer", nullptr);
        viewer->AddComponent(new SW_Workspace("Project", nullptr));
        viewer->Set("LoadProject", "proj");
        auto* s = static_cast<SW_Simulation*>(viewer->ObjectById("Project/Simulations/s1"));
        _exit(s && s->EndTime == 7 ? 0 : 5);
      }
      close(said[1]);
      FILE* in = fdopen(said[0], "r");
      char line[4096];
      bool waits = false;
      while (!waits && std::fgets(line, sizeof line, in))
        waits = std::strstr(line, "waiting for the save that proj/.save_commit.") != nullptr;
      EXPECT_TRUE(waits);
      EXPECT_EQ(namesBelow("proj", ".saving"), held);
      ASSERT_EQ(write(go[1], "c", 1), 1);
      while (std::fgets(line, sizeof line, in)) {
      }
      std::fclose(in);
      int status = -1;
      ASSERT_EQ(waitpid(loader, &status, 0), loader);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    int status = -1;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Loaded l("proj");
    EXPECT_DOUBLE_EQ(l.endTime(), 7);
    EXPECT_TRUE(namesBelow("proj", ".saving").empty());
    EXPECT_TRUE(namesBelow("proj", ".save_commit").empty());
    close(ready[0]);
    close(go[1]);
  }
}

// Stored steps carry the mesh they were made on: a plane lengthened (same
// Nx, Ny) or turned (Nx and Ny swapped) sets them aside at load, by name,
// and the result getters answer as the exports do.
TEST(SW_Project_liveness, StepsOfAnotherMeshAreSetAsideAtLoad) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> change;
  };
  const Case cases[] = {{"lengthened", {{"Length", "200"}}},
                        {"turned", {{"Nx", "4"}, {"Ny", "10"}, {"Length", "40"}, {"Width", "100"}}},
                        {"unchanged", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("proj");
    {
      Project p("proj", {"s1"}, true);
      p.set(p.sim("s1"), "Run", "");
      ASSERT_EQ(S(p.sim("s1")->Status()), "finished") << p.out;
      p.set(p.viewer.get(), "SaveProject", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
      TQ_Object* mesh = p.viewer->ObjectById("Project/DHMs/plane_simulation");
      for (const auto& [id, value] : c.change) p.set(mesh, id, value);
      if (!c.change.empty()) p.set(mesh, "SetToPlane", "");
      p.set(mesh, "Save", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    }
    Loaded l("proj");
    auto* peak = static_cast<SW_ScalarField*>(l.at("Project/Simulations/s1/PeakFlowDepth"));
    ASSERT_NE(peak, nullptr);
    std::string max, info;
    const std::string out = tq_test::CaptureStdout([&] {
      info = S(l.at("Project/Simulations/s1")->Get("StatusInfo"));
      max = S(peak->Get("Max"));
    });
    // The status tells what the files hold.
    EXPECT_EQ(info.find("were set aside") != std::string::npos, !c.change.empty()) << info;
    if (c.change.empty()) {
      EXPECT_EQ(l.out.find("set aside"), std::string::npos) << l.out;
      EXPECT_NE(max, "") << out;
      EXPECT_NE(max, "0");
      continue;
    }
    EXPECT_NE(l.out.find("was stored on another mesh"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("do not fit its mesh and were set aside"), std::string::npos) << l.out;
    EXPECT_EQ(max, "") << out;
    EXPECT_NE(S(TQ_Object::_execStatus).find("no results"), std::string::npos)
        << S(TQ_Object::_execStatus);
    EXPECT_FALSE(namesBelow("proj/Project/Simulations/s1", ".set_aside").empty());
  }
}

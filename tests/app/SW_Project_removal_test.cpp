// Deletes, unloads and renames reach only what the tree owns: a run in
// another process keeps its files whichever tree acts, a simulation saved
// but not loaded keeps what it names, a bulk unload asks each object as the
// single command does, a delete removes only the directory this project
// keeps the object in, and no id reads as the root of the tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "background_test_support.h"

using tq_fw_test::S;

namespace {

using namespace background_test;
namespace fs = std::filesystem;

const char* const kSim = "proj/Project/Simulations/s1";
const char* const kMesh = "proj/Project/DHMs/plane_simulation";
const char* const kArea = "proj/Project/ReleaseAreas/rel_0001";

// A tree of its own with nothing in it.
struct Tree {
  std::unique_ptr<TQ_TerminalController> viewer;
  std::string out;
  Tree() {
    tq_fw_test::UseAttributeDirs(tq_test::TestDir());
    out = tq_test::CaptureStdout([&] {
      viewer = std::make_unique<TQ_TerminalController>("Viewer", nullptr);
      viewer->AddComponent(new SW_Workspace("Project", nullptr));
    });
  }
  ~Tree() {
    tq_test::CaptureStdout([&] { viewer.reset(); });
  }
  // The status the command leaves ("no object" when the path names none).
  std::string set(const std::string& path, const char* id, const std::string& value) {
    TQ_Object::_execStatus = "";
    std::string status = "no object";
    out = tq_test::CaptureStdout([&] {
      if (TQ_Object* o = viewer->ObjectById(path.c_str())) {
        o->Set(id, value.c_str());
        status = S(TQ_Object::_execStatus);
      }
    });
    return status;
  }
};

void saveProject() {
  Project p("proj", {"s1"}, true);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
}

struct Case {
  Tree* tree;
  const char* path;
  const char* id;
  const char* value;
  const char* status;  // found in the status
};

}  // namespace

// A tree that does not hold the run asks the run locks on disc: the one
// pointed at the project without loading it, and one that loaded it and
// unloaded the running simulation.
TEST(SW_Project_removal, ARunInAnotherProcessKeepsItsFilesFromEveryTree) {
  saveProject();
  Tree fresh;
  ASSERT_EQ(fresh.set("", "ProjectDir", "proj"), "");
  Tree loaded;
  ASSERT_EQ(loaded.set("", "LoadProject", "proj"), "") << loaded.out;
  Tree unloaded;
  ASSERT_EQ(unloaded.set("", "LoadProject", "proj"), "") << unloaded.out;
  ASSERT_EQ(unloaded.set("Project/Simulations", "UnloadComponent", "s1"), "");
  Tree whole;
  ASSERT_EQ(whole.set("", "LoadProject", "proj"), "") << whole.out;
  // Emptied here, the group's own "Save" writes it (a group passes the
  // command on to its members while it has any).
  ASSERT_EQ(loaded.set("Project/Simulations/s1/ReleaseAreas", "RemoveAllObjects", ""), "");
  const std::string group = std::string(kSim) + "/ReleaseAreas/Group.atr";
  const std::string members = tq_test::ReadFile(group);
  const std::string atr = std::string(kSim) + "/ShallowWaterSimulation.atr";
  const auto savedAt = fs::last_write_time(atr);
  {
    LockHeldElsewhere other(std::string(kSim) + "/.simulation_lock");
    ASSERT_TRUE(other.held);
    const char* const run = "another process runs";
    const Case cases[] = {
        {&fresh, "Project", "DeleteComponent", "Simulations", run},
        {&fresh, "", "DeleteComponent", "Project", run},
        {&loaded, "Project/Simulations", "UnloadComponent", "s1", run},
        {&unloaded, "Project", "DeleteComponent", "Simulations", run},
        {&unloaded, "", "DeleteComponent", "Project", run},
        {&unloaded, "Project/DHMs", "DeleteObject", "plane_simulation", run},
        {&unloaded, "Project/DHMs/plane_simulation", "Id", "m2", run},
        {&unloaded, "Project/ReleaseAreas", "DeleteObject", "rel_0001", run},
        {&unloaded, "Project/ReleaseAreas/rel_0001", "Id", "r", run},
        // A tree holding the running simulation: what the run uses and
        // its parts.
        {&whole, "Project/ReleaseAreas", "DeleteObject", "rel_0001", run},
        {&whole, "Project/ReleaseAreas", "DeleteAll", "", run},
        {&whole, "Project", "DeleteComponent", "ReleaseAreas", run},
        {&whole, "Project/Simulations/s1", "DeleteComponent", "FlowDepth", run},
        {&whole, "Project/Simulations/s1/FlowDepth", "DeleteComponent", "Colorbar", run},
        // A part of the running simulation is among its files.
        {&loaded, "Project/Simulations/s1/ReleaseAreas", "Save", "",
         "cannot save Viewer/Project/Simulations/s1/ReleaseAreas to "},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " " + c.id + " " + c.value);
      const std::string status = c.tree->set(c.path, c.id, c.value);
      EXPECT_NE(status.find(c.status), std::string::npos) << status << c.tree->out;
      EXPECT_EQ(fs::last_write_time(atr), savedAt);
      EXPECT_EQ(tq_test::ReadFile(group), members);
      EXPECT_TRUE(fs::exists(kMesh));
      EXPECT_TRUE(fs::exists(kArea));
      EXPECT_TRUE(fs::exists(std::string(kSim) + "/FlowDepth/Colorbar"));
    }
    EXPECT_NE(whole.viewer->ObjectById("Project/ReleaseAreas/rel_0001"), nullptr);
    EXPECT_NE(whole.viewer->ObjectById("Project/Simulations/s1/FlowDepth/Colorbar"), nullptr);
    EXPECT_NE(loaded.viewer->ObjectById("Project/Simulations/s1/ReleaseAreas"), nullptr);
    EXPECT_NE(unloaded.viewer->ObjectById("Project/DHMs/plane_simulation"), nullptr);
  }
  // Once the run is over, the simulation saved but not loaded still names
  // the mesh and the area by their paths.
  const Case cases[] = {
      {&unloaded, "Project/DHMs", "DeleteObject", "plane_simulation", "not loaded) uses it"},
      {&unloaded, "Project/DHMs/plane_simulation", "Id", "m2", "not loaded) uses it"},
      {&unloaded, "Project/ReleaseAreas", "DeleteObject", "rel_0001", "not loaded) uses it"},
      {&unloaded, "Project/ReleaseAreas/rel_0001", "Id", "r", "not loaded) uses it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.id + " " + c.value);
    const std::string status = c.tree->set(c.path, c.id, c.value);
    EXPECT_EQ(status.find("simulation Viewer/Project/Simulations/s1 (saved in "), status.find(": ") + 2)
        << status;
    EXPECT_NE(status.find(c.status), std::string::npos) << status;
    EXPECT_TRUE(fs::exists(kMesh));
    EXPECT_TRUE(fs::exists(kArea));
  }
  // Loaded, the simulation follows the new id.
  ASSERT_EQ(unloaded.set("Project/Simulations", "LoadComponent", "s1"), "");
  EXPECT_EQ(unloaded.set("Project/DHMs/plane_simulation", "Id", "m2"), "");
  EXPECT_EQ(unloaded.set("", "SaveProject", ""), "");
  Tree again;
  EXPECT_EQ(again.set("", "LoadProject", "proj"), "") << again.out;
  EXPECT_EQ(S(again.viewer->ObjectById("Project/Simulations/s1")->Get("Mesh")), "../../DHMs/m2");
  // A tree that never loaded nor saved the project deletes nothing of it.
  EXPECT_EQ(fresh.set("", "DeleteComponent", "Project"), "");
  EXPECT_TRUE(fs::exists(kSim));
}

TEST(SW_Project_removal, UnloadingAllMeshesAsksEachAsUnloadingOneDoes) {
  saveProject();
  Tree t;
  ASSERT_EQ(t.set("", "LoadProject", "proj"), "") << t.out;
  EXPECT_EQ(t.set("Project/DHMs", "UnloadAllContainers", ""),
            "cannot unload Viewer/Project/DHMs/plane_simulation: it is the mesh of simulation "
            "Viewer/Project/Simulations/s1");
  EXPECT_NE(t.viewer->ObjectById("Project/DHMs")->Component("plane_simulation"), nullptr);
  EXPECT_EQ(S(t.viewer->ObjectById("Project/Simulations/s1")->Get("Mesh")),
            "../../DHMs/plane_simulation");
  // Refused for one and done for the next: the command still fails.
  ASSERT_EQ(t.set("Project/DHMs", "CreateMesh", "b"), "");
  ASSERT_EQ(t.set("Project/DHMs/b", "SetToPlane", ""), "");
  ASSERT_EQ(t.set("Project/Simulations/s1", "Mesh", "../../DHMs/b"), "") << t.out;
  EXPECT_EQ(t.set("Project/DHMs", "UnloadAllContainers", ""),
            "cannot unload Viewer/Project/DHMs/b: it is the mesh of simulation "
            "Viewer/Project/Simulations/s1");
  EXPECT_NE(t.viewer->ObjectById("Project/DHMs")->Component("b"), nullptr);
  EXPECT_EQ(t.viewer->ObjectById("Project/DHMs")->Component("plane_simulation"), nullptr);
}

// A delete removes the directory this project keeps the object in: not a
// copy saved elsewhere, not another project's, and the object does not come
// back at the next load.
TEST(SW_Project_removal, ADeleteRemovesOnlyWhatThisProjectSaved) {
  saveProject();
  fs::copy("proj", "projB", fs::copy_options::recursive);
  const std::string meshB = "projB/Project/DHMs/plane_simulation";
  {
    // Pointed at a copy: that project's objects stay.
    Tree t;
    ASSERT_EQ(t.set("", "LoadProject", "proj"), "") << t.out;
    ASSERT_EQ(t.set("", "ProjectDir", "projB"), "");
    EXPECT_EQ(t.set("Project/Simulations", "DeleteObject", "s1"), "");
    EXPECT_EQ(t.set("Project/DHMs", "DeleteObject", "plane_simulation"), "");
    EXPECT_TRUE(fs::exists("projB/Project/Simulations/s1"));
    EXPECT_TRUE(fs::exists(meshB));
    EXPECT_TRUE(fs::exists(kSim));
    EXPECT_TRUE(fs::exists(kMesh));
  }
  {
    // Loaded from the copy: the copy stays, this project's directory goes.
    Tree t;
    ASSERT_EQ(t.set("", "LoadProject", "proj"), "") << t.out;
    ASSERT_EQ(t.set("Project/DHMs/plane_simulation", "Load", meshB), "") << t.out;
    EXPECT_EQ(t.set("Project/Simulations", "DeleteObject", "s1"), "");
    EXPECT_FALSE(fs::exists(kSim));
    EXPECT_EQ(t.set("Project/DHMs", "DeleteObject", "plane_simulation"), "");
    EXPECT_TRUE(fs::exists(meshB));
    EXPECT_FALSE(fs::exists(kMesh));
  }
  fs::remove_all("proj");
  fs::copy("projB", "proj", fs::copy_options::recursive);
  {
    // Saved elsewhere as a backup: the backup stays, and the project's own
    // copy goes, so that the next load does not bring the mesh back.
    Tree t;
    ASSERT_EQ(t.set("", "LoadProject", "proj"), "") << t.out;
    ASSERT_EQ(t.set("Project/DHMs/plane_simulation", "SaveAs", "backup"), "") << t.out;
    EXPECT_EQ(t.set("Project/Simulations", "DeleteObject", "s1"), "");
    EXPECT_EQ(t.set("Project/DHMs", "DeleteObject", "plane_simulation"), "");
    EXPECT_EQ(t.set("", "SaveProject", ""), "");
    EXPECT_TRUE(fs::exists("backup/DHM.atr"));
    EXPECT_FALSE(fs::exists(kMesh));
    Tree again;
    EXPECT_EQ(again.set("", "LoadProject", "proj"), "") << again.out;
    EXPECT_EQ(again.viewer->ObjectById("Project/DHMs")->_components.count, 0);
  }
}

TEST(SW_Project_removal, NoIdReadsAsTheRoot) {
  saveProject();
  Tree t;
  ASSERT_EQ(t.set("", "LoadProject", "proj"), "") << t.out;
  for (const char* id : {"root", "Viewer"}) {
    EXPECT_EQ(t.set("Project/DHMs/plane_simulation", "Id", id),
              "cannot rename Viewer/Project/DHMs/plane_simulation to " + std::string(id) +
                  ": a path reads that id as the root of the tree");
    EXPECT_NE(t.viewer->ObjectById("Project/DHMs/plane_simulation"), nullptr);
    ASSERT_EQ(t.set("Project/DHMs", "CreateMesh", id), "");
    EXPECT_NE(t.viewer->ObjectById(("Project/DHMs/" + std::string(id) + "_0001").c_str()), nullptr);
  }
}

// A loaded simulation once lost what it runs with to a delete or unload
// elsewhere: its group emptied without a word, and the next run went on
// without the dam, the second release area or the source line. Every
// command of a container that removes an object is refused naming the
// simulation; leaving the simulation's own group is not.
TEST(SW_Project_removal, WhatALoadedSimulationUsesStays) {
  saveProject();
  Tree t;
  ASSERT_EQ(t.set("", "LoadProject", "proj"), "") << t.out;
  const std::string s1 = "Project/Simulations/s1";
  const struct {
    const char* container;
    const char* make;
    const char* id;
    const char* group;
  } used[] = {
      {"Project/WallLines", "AddWallLine", "w1", "WallLines"},
      {"Project/SourceLines", "AddSourceLine", "g1", "SourceLines"},
      {"Project/EntrainmentAreas", "Create", "e1", "EntrainmentAreas"},
      {"Project/ResistanceAreas", "Create", "r1", "ResistanceAreas"},
      {"Project/ReleaseAreas", "Create", "second", "SecondaryReleaseAreas"},
  };
  for (const auto& u : used) {
    ASSERT_EQ(t.set(u.container, u.make, u.id), "") << t.out;
    ASSERT_EQ(t.set(s1 + "/" + u.group, "AppendObject", std::string(u.container) + "/" + u.id), "")
        << t.out;
  }
  ASSERT_EQ(t.set("Project/ReleaseDHMs", "CreateMesh", "depth"), "");
  ASSERT_EQ(t.set("Project/ReleaseDHMs/depth", "SetToPlane", ""), "");
  ASSERT_EQ(t.set(s1, "ReleaseDHM", "../../ReleaseDHMs/depth"), "") << t.out;
  // Loaded and saved alike.
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "saved" : "not saved");
    if (saved) {
      ASSERT_EQ(t.set("", "SaveProject", ""), "") << t.out;
    }
    const struct {
      std::string path;
      const char* id;
      const char* value;
    } cases[] = {
        {"Project/WallLines", "DeleteObject", "w1"},
        {"Project/WallLines", "DeleteComponent", "w1"},
        {"Project/WallLines", "UnloadComponent", "w1"},
        {"Project/WallLines", "DeleteAll", ""},
        {"Project/WallLines", "UnloadAllContainers", ""},
        {"Project", "DeleteComponent", "WallLines"},
        {"Project/WallLines/w1", "Detach", ""},
        {"Project/SourceLines", "DeleteObject", "g1"},
        {"Project/SourceLines", "UnloadComponent", "g1"},
        {"Project/EntrainmentAreas", "DeleteObject", "e1"},
        {"Project/ResistanceAreas", "DeleteAll", ""},
        {"Project/ReleaseAreas", "DeleteObject", "rel_0001"},
        {"Project/ReleaseAreas", "DeleteObject", "second"},
        {"Project/ReleaseAreas", "UnloadComponent", "second"},
        {"Project/ReleaseDHMs", "DeleteObject", "depth"},
        {"Project/ReleaseDHMs", "UnloadComponent", "depth"},
        {"Project/DHMs", "DeleteObject", "plane_simulation"},
        {"Project/DHMs", "UnloadComponent", "plane_simulation"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path + " " + c.id + " " + c.value);
      const std::string status = t.set(c.path, c.id, c.value);
      EXPECT_NE(status.find("cannot "), std::string::npos) << status;
      EXPECT_NE(status.find("simulation Viewer/Project/Simulations/s1"), std::string::npos)
          << status;
    }
    for (const auto& u : used) {
      EXPECT_NE(t.viewer->ObjectById((std::string(u.container) + "/" + u.id).c_str()), nullptr)
          << u.id;
      EXPECT_EQ(S(t.viewer->ObjectById((s1 + "/" + u.group).c_str())->Get("ContainedObjectsList")),
                std::string("../../../") + (u.container + 8) + "/" + u.id + "%TQ_SEP%")
          << u.id;
    }
    EXPECT_NE(t.viewer->ObjectById("Project/ReleaseDHMs/depth"), nullptr);
    EXPECT_NE(t.viewer->ObjectById("Project/DHMs/plane_simulation"), nullptr);
    if (saved) {
      EXPECT_TRUE(fs::exists("proj/Project/WallLines/w1"));
      EXPECT_TRUE(fs::exists(kArea));
    }
  }
  // Out of the simulation's group, the wall goes.
  EXPECT_EQ(t.set(s1 + "/WallLines", "RemoveObject", "../../../WallLines/w1"), "");
  EXPECT_EQ(t.set("Project/WallLines", "DeleteObject", "w1"), "");
  EXPECT_EQ(t.viewer->ObjectById("Project/WallLines/w1"), nullptr);
  EXPECT_FALSE(fs::exists("proj/Project/WallLines/w1"));
  // The group's saved list named it until the next save, and the project on
  // disc did not load: it is written again with the delete. So are lists
  // that name by its old path an object renamed after leaving them.
  EXPECT_EQ(t.set(s1 + "/SourceLines", "RemoveObject", "g1"), "");
  EXPECT_EQ(t.set("Project/SourceLines/g1", "Id", "gun"), "");
  EXPECT_EQ(t.set(s1 + "/ResistanceAreas", "RemoveObject", "r1"), "");
  EXPECT_EQ(t.set("Project/ResistanceAreas", "DeleteObject", "r1"), "");
  Tree loaded;
  EXPECT_EQ(loaded.set("", "LoadProject", "proj"), "") << loaded.out;
  EXPECT_EQ(loaded.out.find("names nothing"), std::string::npos) << loaded.out;
  EXPECT_NE(loaded.viewer->ObjectById("Project/SourceLines/gun"), nullptr);
  EXPECT_NE(
      S(loaded.viewer->ObjectById((s1 + "/EntrainmentAreas").c_str())->Get("ContainedObjectsList")),
      "");
}

// A delete or unload whose name matched nothing once passed for done: the
// macro went on as if the object were gone. Every container command that
// removes by name fails naming what was asked and where it looked; a path
// names an object as its id does, but only one this container holds.
TEST(SW_Project_removal, ARemoveThatNamesNothingFails) {
  saveProject();
  Tree t;
  ASSERT_EQ(t.set("", "LoadProject", "proj"), "") << t.out;
  ASSERT_EQ(t.set("Project/WallLines", "AddWallLine", "spare"), "") << t.out;
  ASSERT_EQ(t.set("Project/WallLines", "AddWallLine", "w2"), "") << t.out;
  const char* const containers[] = {"Project/WallLines", "Project/Simulations", "Project/DHMs",
                                    "Project/ReleaseAreas", "Project/SourceLines"};
  const struct {
    const char* command;
    const char* verb;
    const char* names;
  } commands[] = {
      {"DeleteObject", "delete", "no component of"},
      {"DeleteComponent", "delete", "no component of"},
      {"UnloadComponent", "unload", "nothing in"},
  };
  for (const char* container : containers) {
    const std::string self = std::string("Viewer/") + container;
    const std::string misses[] = {
        "nosuch", "Spare_", "", std::string(container) + "/nosuch", "../WallLines/nosuch",
        // Objects that exist, but in another container or below one.
        std::string(container) == "Project/WallLines" ? "Project/SourceLines" : "Project/WallLines/spare",
        "Project/Simulations/s1/WallLines",
    };
    for (const auto& c : commands) {
      for (const std::string& name : misses) {
        SCOPED_TRACE(std::string(container) + " " + c.command + " '" + name + "'");
        const std::string status = t.set(container, c.command, name);
        EXPECT_EQ(status, std::string("cannot ") + c.verb + " '" + name + "': it names " + c.names +
                              " " + self + " (looked up by id, and as a path from " + self +
                              " and from Viewer)")
            << t.out;
        EXPECT_NE(t.out.find("ERROR: " + status), std::string::npos) << t.out;
      }
    }
  }
  EXPECT_NE(t.viewer->ObjectById("Project/WallLines/spare"), nullptr);
  EXPECT_NE(t.viewer->ObjectById("Project/Simulations/s1/WallLines"), nullptr);
  EXPECT_NE(t.viewer->ObjectById("Project/SourceLines"), nullptr);
  // A group's own remove of a member it does not hold.
  EXPECT_NE(t.set("Project/Simulations/s1/WallLines", "RemoveComponent", "nosuch")
                .find("cannot remove 'nosuch': it names no member of "),
            std::string::npos);

  // The path forms RemoveObject takes reach the object, loaded or saved.
  ASSERT_EQ(t.set("", "SaveProject", ""), "") << t.out;
  EXPECT_EQ(t.set("Project/WallLines", "UnloadComponent", "Project/WallLines/spare"), "") << t.out;
  EXPECT_EQ(t.viewer->ObjectById("Project/WallLines")->Component("spare"), nullptr);
  // Unloaded already: the unload holds; a delete is told where it is.
  EXPECT_EQ(t.set("Project/WallLines", "UnloadComponent", "spare"), "") << t.out;
  EXPECT_NE(t.set("Project/WallLines", "DeleteObject", "spare")
                .find("; it is saved there but not loaded (LoadComponent loads it)"),
            std::string::npos);
  EXPECT_TRUE(fs::exists("proj/Project/WallLines/spare"));
  EXPECT_EQ(t.set("Project/WallLines", "LoadComponent", "spare"), "") << t.out;
  EXPECT_EQ(t.set("Project/WallLines", "DeleteObject", "../WallLines/spare"), "") << t.out;
  EXPECT_FALSE(fs::exists("proj/Project/WallLines/spare"));
  EXPECT_EQ(t.set("Project/WallLines", "DeleteComponent", "Project/WallLines/w2"), "") << t.out;
  EXPECT_EQ(t.viewer->ObjectById("Project/WallLines")->Component("w2"), nullptr);
  // A path to what a simulation uses is refused as its id is.
  EXPECT_NE(t.set("Project/DHMs", "DeleteObject", "Project/DHMs/plane_simulation")
                .find("it is the mesh of simulation"),
            std::string::npos);
  EXPECT_NE(t.set("Project/DHMs", "UnloadComponent", "../DHMs/plane_simulation")
                .find("it is the mesh of simulation"),
            std::string::npos);
  EXPECT_EQ(t.set("Project/Simulations", "DeleteObject", "Project/Simulations/s1"), "") << t.out;
  EXPECT_EQ(t.viewer->ObjectById("Project/Simulations")->Component("s1"), nullptr);
}

// What a simulation keeps across project loads: a loaded finished run holds
// its last stored state, and its "$" variables travel with the project.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "TQ_Group.h"
#include "background_test_support.h"

using tq_fw_test::S;

// The save's hook as it puts its files in place.
using tq_test::ReadFile;
using tq_test::WriteFile;

namespace {

using namespace background_test;
namespace fs = std::filesystem;

std::string stepFile(Project& p, const char* step) {
  return p.simDir("s1") + "/" + step + ".TimeStep";
}

double maxValue(const SW_ScalarField* f) {
  f->HoldValues();
  double m = 0;
  for (int i = 0; i < f->values.count; i++) m = std::max(m, static_cast<double>(f->values[i]));
  return m;
}

// The released project of the background tests, run here to its end (2 s,
// a step stored every second) and saved.
void runAndSave(Project& p) {
  SW_Simulation* s = p.sim("s1");
  p.set(s, "Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  ASSERT_EQ(S(s->Status()), "finished");
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
}

// s1 given a script friction law of a drag alone (twelve particles a
// cell), the project saved.
SW_Simulation* saveWithADragLaw(Project& p) {
  SW_Simulation* s = p.sim("s1");
  p.set(s, "FrictionType", "formula");
  p.set(s, "BottomShearStressFormula", "return d * 0.022 * v * v;");
  p.set(p.viewer.get(), "SaveProject", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  return s;
}

// The program as it starts, before its macro: nothing in the workspace.
struct Started {
  std::unique_ptr<TQ_TerminalController> viewer;
  std::string out;
  Started() {
    tq_fw_test::UseAttributeDirs(tq_test::TestDir());
    out = tq_test::CaptureStdout([&] {
      viewer = std::make_unique<TQ_TerminalController>("Viewer", nullptr);
      viewer->AddComponent(new SW_Workspace("Project", nullptr));
    });
  }
  ~Started() {
    tq_test::CaptureStdout([&] { viewer.reset(); });
  }
  void load(const char* dir) {
    out = tq_test::CaptureStdout([&] { viewer->Set("LoadProject", dir); });
  }
  SW_Simulation* sim(const char* id) {
    TQ_Object* o = viewer->ObjectById(("Project/Simulations/" + std::string(id)).c_str());
    return static_cast<SW_Simulation*>(o);
  }
};

}  // namespace

// A friction law of a drag alone is made of more particles a cell than the
// size asked for gives, and only a run's set-up asks the law: the saves
// before it wrote the count asked for. After a run, from the start or
// continued from nothing, the project holds the count and the size of the
// particles the run was made of.
TEST(SW_Simulation_saveload, ARunStoresTheParticleSizeItsSetUpMade) {
  for (const char* command : {"Run", "Continue"}) {
    Project p("proj", {"s1"}, true);
    SW_Simulation* s = saveWithADragLaw(p);
    const int asked = std::atoi(s->Get("NumParticles").c_str());
    p.set(s, command, "");
    ASSERT_EQ(S(s->Status()), "finished") << command << p.out;
    const std::string atr = p.simDir("s1") + "/ShallowWaterSimulation.atr";
    Started t;
    t.load("proj");
    SW_Simulation* loaded = t.sim("s1");
    ASSERT_NE(loaded, nullptr) << command << t.out;
    loaded->Set("LoadTimeStep", "at_0000000.0000");
    const SW_Particles& made = *loaded->_particles;
    ASSERT_GT(made.NumParticles(), 2 * asked) << command;
    EXPECT_EQ(savedValue(atr, "NumParticles"), std::to_string(made.NumParticles())) << command;
    const double mass = std::atof(savedValue(atr, "MassPerParticle").c_str());
    EXPECT_NEAR(mass, made.TotalMass() / made.NumParticles(), 1e-6 * mass) << command;
    fs::remove_all("proj");
  }
}

// Another process saved the simulation after this one read it, and this
// one ran it unchanged: the run's own save kept the other's files, and the
// figures the set-up gives are no reason to put an older state over them.
TEST(SW_Simulation_saveload, ARunKeepsASaveAnotherProcessMadeSinceItRead) {
  Project p("proj", {"s1"}, true);
  SW_Simulation* s = saveWithADragLaw(p);
  const std::string atr = p.simDir("s1") + "/ShallowWaterSimulation.atr";
  {
    Started other;
    other.load("proj");
    SW_Simulation* theirs = other.sim("s1");
    ASSERT_NE(theirs, nullptr) << other.out;
    theirs->Set("EndTime", "1.5");
    other.viewer->Set("SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(savedValue(atr, "EndTime"), "1.5");
  }
  p.set(s, "Run", "");
  ASSERT_EQ(S(s->Status()), "finished") << p.out;
  EXPECT_EQ(savedValue(atr, "EndTime"), "1.5") << p.out;
  EXPECT_NE(p.out.find("is not saved: another process saved its files"), std::string::npos)
      << p.out;
}

// What a load derives of the parts it read (a simulation binds its fields
// and particles to its mesh), and a macro run on the project's root, are
// no change made here: another process's save of those parts since this one
// read them stays. A setting changed here is saved over the other's, with
// a warning.
TEST(SW_Simulation_saveload, ALoadedPartLeavesASaveAnotherProcessMadeSinceItRead) {
  Project p("proj", {"s1"}, true);
  saveWithADragLaw(p);
  const std::string sim = p.simDir("s1");
  struct Part {
    const char* id;
    const char* setting;
    std::string atr;
  };
  const std::vector<Part> parts = {
      {"", "MacroRepetitions", "proj/TerminalController.atr"},
      {"FlowDepth", "MinDisplayedValue", sim + "/FlowDepth/ScalarField.atr"},
      {"EntrainmentMass", "MinDisplayedValue", sim + "/EntrainmentMass/ScalarField.atr"},
      {"Particles/Position", "PointSize", sim + "/Particles/Position/DHM.atr"},
      {"Particles/Mass", "PointSize", sim + "/Particles/Mass/ScalarField.atr"}};
  Started mine;
  mine.load("proj");
  ASSERT_NE(mine.sim("s1"), nullptr) << mine.out;
  {
    Started other;
    other.load("proj");
    ASSERT_NE(other.sim("s1"), nullptr) << other.out;
    for (const Part& part : parts) {
      TQ_Object* o = *part.id ? other.sim("s1")->ObjectById(part.id)
                              : static_cast<TQ_Object*>(other.viewer.get());
      ASSERT_NE(o, nullptr) << part.id;
      o->Set(part.setting, "3");
    }
    other.sim("s1")->Set("EndTime", "1.5");
    other.viewer->Set("SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  tq_test::WriteFile("nothing.mac", "");
  const std::string out = tq_test::CaptureStdout([&] {
    mine.viewer->Set("ExecMacro", "nothing.mac");
    mine.sim("s1")->Set("Remark", "mine");
    mine.viewer->Set("SaveProject", "");
  });
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << out;
  for (const Part& part : parts) EXPECT_EQ(savedValue(part.atr, part.setting), "3") << part.id;
  EXPECT_EQ(savedValue(sim + "/ShallowWaterSimulation.atr", "Remark"), "mine");
  size_t warnings = 0;
  for (size_t at = out.find("WARNING: the files of"); at != std::string::npos;
       at = out.find("WARNING: the files of", at + 1))
    warnings++;
  EXPECT_EQ(warnings, 1u) << out;
  EXPECT_NE(out.find("WARNING: the files of Viewer/Project/Simulations/s1 in"), std::string::npos)
      << out;
  fs::remove_all("proj");
}

// A stored step looked at after the load is no change made here: a save
// after it keeps the settings another process saved since, without a
// warning, whichever way the step was reached.
TEST(SW_Simulation_saveload, ALookAtAStoredStepLeavesASaveAnotherProcessMadeSinceItRead) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const std::string atr = p.simDir("s1") + "/ShallowWaterSimulation.atr";
  struct Look {
    const char* object;  // below the project
    const char* command;
    const char* value;
  };
  const std::vector<Look> looks = {{"Simulations/s1", "LoadTimeStep", "at_0000001.0000"},
                                   {"Simulations/s1", "Time", "1"},
                                   {"Simulations/s1", "LoadFirstTimeStep", ""},
                                   {"Simulations/s1", "LoadPrevTimeStep", ""},
                                   {"Simulations", "PrevTimeStepActive", ""}};
  int k = 0;
  for (const Look& look : looks) {
    const std::string endTime = std::to_string(3 + k++);
    Started mine;
    mine.load("proj");
    ASSERT_NE(mine.sim("s1"), nullptr) << mine.out;
    {
      Started other;
      other.load("proj");
      ASSERT_NE(other.sim("s1"), nullptr) << other.out;
      other.sim("s1")->Set("EndTime", endTime.c_str());
      other.viewer->Set("SaveProject", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << look.command;
    }
    const std::string out = tq_test::CaptureStdout([&] {
      TQ_Object* o = mine.viewer->ObjectById((std::string("Project/") + look.object).c_str());
      ASSERT_NE(o, nullptr) << look.object;
      o->Set(look.command, look.value);
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << look.command;
      mine.viewer->Set("SaveProject", "");
    });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << look.command << out;
    EXPECT_EQ(savedValue(atr, "EndTime"), endTime) << look.command << out;
    EXPECT_EQ(out.find("WARNING: the files of"), std::string::npos) << look.command << out;
  }
  fs::remove_all("proj");
}

namespace {

// The attribute file in an object's directory.
std::string attributeFileIn(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".atr") return e.path().string();
  return dir + "/none.atr";
}

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

}  // namespace

// An export writes a file elsewhere and changes nothing of what it exports:
// a save after it keeps what another process saved of that object since,
// the range an automatic raster export filled in included. A setting
// changed here beside an export is still saved over the other's.
TEST(SW_Simulation_saveload, AnExportLeavesASaveAnotherProcessMadeSinceItRead) {
  Project p("proj", {"s1"}, true);
  for (const char* field : {"FlowDepth", "Velocity"})
    p.set(p.sim("s1")->ObjectById(field), "SelectedPolyline", "../../../ReleaseAreas/rel_0001");
  runAndSave(p);
  struct Export {
    const char* object;  // below the project
    const char* command;
    const char* file;
  };
  const std::vector<Export> exports = {
      {"DHMs/plane_simulation", "Export", "mesh.asc"},
      {"DHMs/plane_simulation", "ExportContourLines", "mesh.dxf"},
      {"Simulations/s1/PeakFlowDepth", "ExportFieldRasterAscii", "pfd.asc"},
      {"Simulations/s1/FlowDepth", "ExportContourLines", "fd.nxyz"},
      {"Simulations/s1/FlowDepth", "ExportContourLinesDxf", "fd.dxf"},
      {"Simulations/s1/FlowDepth", "ExportValuesAlongPolyline", "fd.txt"},
      {"Simulations/s1/Velocity", "ExportValues", "v.txt"},
      {"Simulations/s1/Velocity", "ExportValuesAlongPolyline", "vl.txt"},
      {"ReleaseAreas/rel_0001", "Export", "rel.dxf"}};
  int k = 0;
  for (const Export& e : exports) {
    const std::string size = std::to_string(2 + k++);
    const std::string atr = attributeFileIn(p.dir + "/Project/" + e.object);
    Started mine;
    mine.load("proj");
    ASSERT_NE(mine.sim("s1"), nullptr) << mine.out;
    {
      Started other;
      other.load("proj");
      TQ_Object* o = other.viewer->ObjectById((std::string("Project/") + e.object).c_str());
      ASSERT_NE(o, nullptr) << e.object;
      o->Set("PointSize", size.c_str());
      other.viewer->Set("SaveProject", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << e.command;
    }
    fs::remove(e.file);
    const std::string out = tq_test::CaptureStdout([&] {
      TQ_Object* o = mine.viewer->ObjectById((std::string("Project/") + e.object).c_str());
      ASSERT_NE(o, nullptr) << e.object;
      o->Set(e.command, e.file);
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << e.command;
      mine.viewer->Set("SaveProject", "");
    });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << e.command << out;
    EXPECT_TRUE(fs::exists(e.file)) << e.command << out;
    EXPECT_EQ(savedValue(atr, "PointSize"), size) << e.object << " " << e.command << out;
    EXPECT_EQ(out.find("WARNING: the files of"), std::string::npos) << e.command << out;
  }
  // A raster size set here is the user's: saved, beside the other's setting.
  Started mine;
  mine.load("proj");
  {
    Started other;
    other.load("proj");
    other.sim("s1")->ObjectById("PeakFlowDepth")->Set("PointSize", "7");
    other.viewer->Set("SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  const std::string out = tq_test::CaptureStdout([&] {
    TQ_Object* f = mine.sim("s1")->ObjectById("PeakFlowDepth");
    f->Set("ExportRasterSize", "5");
    f->Set("ExportFieldRasterAscii", "pfd.asc");
    mine.viewer->Set("SaveProject", "");
  });
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << out;
  const std::string atr = p.simDir("s1") + "/PeakFlowDepth/ScalarField.atr";
  EXPECT_EQ(savedValue(atr, "ExportRasterSize"), "5") << out;
  EXPECT_EQ(savedValue(atr, "PointSize"), "7") << out;
  EXPECT_EQ(countOf(out, "WARNING: the files of"), 1u) << out;
  fs::remove_all("proj");
}

// The menu's quit goes by what a save would write: it asks about a setting
// changed in the session (an export's raster size, a field's or a line's
// among them), not about a stored step looked at, a file exported, a
// distance measured or a log shown. A change followed by a look at a step
// (a run's results among them) is still asked about.
TEST(SW_Simulation_saveload, QuitAsksAboutASettingNotAboutWhatChangesNothingSaved) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  struct Case {
    const char* object;  // below the project
    const char* command;
    const char* value;
    bool asks;
    bool thenLooks = false;  // at the first stored step
  };
  const Case cases[] = {
      {"Simulations/s1/PeakFlowDepth", "ExportRasterSize", "5", true},
      {"Simulations/s1", "EndTime", "3", true},
      {"DHMs/plane_simulation", "Export", "mesh.asc", false},
      {"ReleaseAreas/rel_0001", "ProjectedDistance", "15 15", false},
      {"Simulations/s1", "ShowShallowWaterLogFile", "", false},
      {"Simulations/s1", "LoadTimeStep", "at_0000001.0000", false},
      {"Simulations/s1", "LoadFirstTimeStep", "", false},
      {"Simulations/s1", "Time", "1", false},
      {"Simulations", "PrevTimeStepActive", "", false},
      {"Simulations/s1/PeakFlowDepth", "ExportFieldRasterAscii", "pfd.asc", false},
      {"Simulations/s1/FlowDepth", "ExportValues", "fd.txt", false},
      {"Simulations/s1/FlowDepth", "MinDisplayedValue", "7", true},
      {"Simulations/s1/Particles/Position", "PointSize", "9", true},
      {"ReleaseAreas/rel_0001", "AppendPoint", "15 35 0", true},
      {"Simulations/s1/Particles/Position", "PointSize", "9", true, true},
      {"Simulations/s1/FlowDepth", "MinDisplayedValue", "7", true, true},
      {"Simulations/s1", "Run", "", true, true},
  };
  for (const Case& c : cases) {
    std::string session = macroLine(std::string("Project/") + c.object, c.command, c.value) + "\n";
    if (c.thenLooks) session += macroLine("Project/Simulations/s1", "LoadFirstTimeStep", "") + "\n";
    WriteFile("session.macro", session);
    WriteFile("quit.txt", "q\n");
    const tq_test::ChildResult r = tq_test::RunInChild([] {
      if (!std::freopen("quit.txt", "r", stdin)) std::abort();
      Started t;
      t.load("proj");
      if (!t.sim("s1")) std::abort();
      t.viewer->Run(0, 0, "session.macro", "", 0);
    });
    ASSERT_TRUE(r.exited && r.exitCode == 0) << c.command << r.out;
    EXPECT_EQ(r.out.find("ERROR") == std::string::npos, true) << c.command << r.out;
    EXPECT_EQ(r.out.find("changes that are not saved") != std::string::npos, c.asks)
        << c.command << r.out;
  }
  fs::remove_all("proj");
}

// Settings alone changed here after another process ran the simulation
// again and saved it: they go over the other's files, whose data (the
// particles' positions of its later step) and other settings stay, so that
// the simulation holds one run's results. So at a second save.
TEST(SW_Simulation_saveload, ASettingChangedHereLeavesTheDataAnotherProcessSavedSince) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const std::string sim = p.simDir("s1");
  const std::string depth = sim + "/FlowDepth/ScalarField.atr";
  const std::string position = attributeFileIn(sim + "/Particles/Position");
  Started mine;
  mine.load("proj");
  ASSERT_NE(mine.sim("s1"), nullptr) << mine.out;
  std::string theirData;
  {
    Started other;
    other.load("proj");
    SW_Simulation* s = other.sim("s1");
    ASSERT_NE(s, nullptr) << other.out;
    s->ObjectById("FlowDepth")->Set("PointSize", "4");
    s->Set("EndTime", "3");
    tq_test::CaptureStdout([&] {
      s->Set("Run", "");
      other.viewer->Set("SaveProject", "");
    });
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(S(s->Status()), "finished");
    theirData = ReadFile(fs::path(position).replace_extension(".dat").string());
  }
  std::string out = tq_test::CaptureStdout([&] {
    mine.sim("s1")->ObjectById("FlowDepth")->Set("MinDisplayedValue", "7");
    mine.sim("s1")->ObjectById("Particles/Position")->Set("PointSize", "9");
    mine.viewer->Set("SaveProject", "");
  });
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << out;
  EXPECT_EQ(countOf(out, "the settings changed here are put over theirs"), 2u) << out;
  out += tq_test::CaptureStdout([&] {
    mine.sim("s1")->ObjectById("FlowDepth")->Set("AreaValueLimit", "2");
    mine.viewer->Set("SaveProject", "");
  });
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << out;
  EXPECT_EQ(savedValue(depth, "MinDisplayedValue"), "7") << out;
  EXPECT_EQ(savedValue(depth, "AreaValueLimit"), "2") << out;
  EXPECT_EQ(savedValue(depth, "PointSize"), "4") << out;
  EXPECT_EQ(savedValue(position, "PointSize"), "9") << out;
  EXPECT_EQ(ReadFile(fs::path(position).replace_extension(".dat").string()), theirData) << out;
  EXPECT_EQ(savedValue(sim + "/ShallowWaterSimulation.atr", "EndTime"), "3") << out;
  fs::remove_all("proj");
}

// A line whose settings alone changed here, merged over another process's
// save of its points, holds the older points: a later save of a setting
// keeps the other's points on disc, and only a point moved here goes over
// them, said as at the first save.
TEST(SW_Simulation_saveload, AMergedObjectKeepsTheOtherProcesssDataAtLaterSaves) {
  Project p("proj", {"s1"});
  TQ_Object* lines = p.viewer->ObjectById("Project/Polylines");
  ASSERT_NE(lines, nullptr);
  p.set(lines, "Create", "l1");
  TQ_Object* l1 = p.viewer->ObjectById("Project/Polylines/l1");
  ASSERT_NE(l1, nullptr);
  for (const char* point : {"10 10 0", "20 30 0", "50 30 0"}) p.set(l1, "AppendPoint", point);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string atr = attributeFileIn(p.dir + "/Project/Polylines/l1");
  const std::string dat = fs::path(atr).replace_extension(".dat").string();
  Started mine;
  mine.load("proj");
  TQ_Object* line = mine.viewer->ObjectById("Project/Polylines/l1");
  ASSERT_NE(line, nullptr) << mine.out;
  std::string theirData;
  {
    Started other;
    other.load("proj");
    TQ_Object* theirs = other.viewer->ObjectById("Project/Polylines/l1");
    ASSERT_NE(theirs, nullptr) << other.out;
    tq_test::CaptureStdout([&] {
      theirs->Set("MoveVertex", "11 11 0");
      other.viewer->Set("SaveProject", "");
    });
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    theirData = ReadFile(dat);
  }
  std::string out;
  for (const char* color : {"1 0 0", "0 0 1"}) {
    out += tq_test::CaptureStdout([&] {
      line->Set("Color", color);
      mine.viewer->Set("SaveProject", "");
    });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << out;
    EXPECT_EQ(savedValue(atr, "Color"), color) << out;
    EXPECT_EQ(ReadFile(dat), theirData) << color << out;
  }
  EXPECT_EQ(countOf(out, "the settings changed here are put over theirs"), 1u) << out;
  EXPECT_EQ(countOf(out, "they are replaced with what it holds here"), 0u) << out;
  // A point moved here replaces theirs, as it would have at the first save.
  out = tq_test::CaptureStdout([&] {
    line->Set("MoveVertex", "12 12 0");
    mine.viewer->Set("SaveProject", "");
  });
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << out;
  EXPECT_NE(ReadFile(dat), theirData) << out;
  EXPECT_EQ(countOf(out, "they are replaced with what it holds here"), 1u) << out;
  fs::remove_all("proj");
}

namespace {

// A data block of the current form rewritten as the older one its reader
// also takes: a grid's six reals as floats, a polygon under its own tag.
std::string gridInOlderForm(std::string block) {
  EXPECT_EQ(block.substr(4, 10), "SW_Mesh:v1");
  int cartesian = 0;
  std::memcpy(&cartesian, block.data() + 18, 4);
  EXPECT_EQ(cartesian, 1);
  double reals[6];
  std::memcpy(reals, block.data() + block.size() - 48, 48);
  block.resize(block.size() - 48);
  for (double r : reals) {
    const float f = static_cast<float>(r);
    block.append(reinterpret_cast<const char*>(&f), 4);
  }
  return block.replace(4, 10, "SW_Mesh:v0");
}

// The same with its corner's x at 0.1 as a float, which 0.1 is not: the
// attribute text the older build wrote ("0.1") then sets another number.
std::string gridInOlderFormAtATenth(std::string block) {
  block = gridInOlderForm(block);
  const float tenth = 0.1f;
  std::memcpy(block.data() + block.size() - 16, &tenth, 4);
  return block;
}

std::string polygonInOlderForm(std::string block) {
  EXPECT_EQ(block.substr(4, 14), "SW_Polyline:v0");
  const int length = 13;
  std::string head(reinterpret_cast<const char*>(&length), 4);
  return head + "SW_Polygon:v0" + block.substr(18);
}

}  // namespace

// A block stored in an older form is read as the data it holds: a setting
// changed in one process goes over another's later save of settings alone
// (merged, not replaced), and neither save rewrites the block while its
// data is unchanged, so a build that reads only that form still can. Data
// changed here is written in the current form, and that is said.
TEST(SW_Simulation_saveload, ABlockOfAnOlderFormMergesAndStaysUntilItsDataChanges) {
  struct Case {
    const char* object;  // below the project
    std::string (*older)(std::string);
    const char* tag;  // of the current form
    std::vector<std::pair<const char*, const char*>> dataChange;
    const char* xll = nullptr;  // the corner's text in the attribute file
  };
  const std::vector<Case> cases = {
      {"DHMs/plane_simulation", gridInOlderForm, "SW_Mesh:v1",
       {{"Inclination", "20"}, {"SetToPlane", ""}}},
      {"ReleaseAreas/rel_0001", polygonInOlderForm, "SW_Polyline:v0",
       {{"AppendPoint", "15 35 0"}}},
      {"DHMs/plane_simulation", gridInOlderFormAtATenth, "SW_Mesh:v1",
       {{"Inclination", "20"}, {"SetToPlane", ""}}, "0.1 0"},
  };
  for (const Case& c : cases) {
    const std::string path = std::string("Project/") + c.object;
    std::string dat, block;
    {
      Project p("proj", {"s1"}, true);
      p.set(p.viewer.get(), "SaveProject", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
      dat = fs::path(attributeFileIn(p.dir + "/" + path)).replace_extension(".dat").string();
      block = c.older(ReadFile(dat));
      WriteFile(dat, block);
    }
    const std::string atr = fs::path(dat).replace_extension(".atr").string();
    if (c.xll) {
      std::string text = ReadFile(atr);
      const size_t at = text.find("\"Xll\", \"");
      ASSERT_NE(at, std::string::npos) << text;
      const size_t end = text.find('"', at + 8);
      text.replace(at + 8, end - at - 8, c.xll);
      WriteFile(atr, text);
    }
    Started mine;
    mine.load("proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << c.object << mine.out;
    {
      Started other;
      other.load("proj");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << c.object << other.out;
      const std::string out = tq_test::CaptureStdout([&] {
        other.viewer->ObjectById(path.c_str())->Set("LineWidth", "5");
        other.viewer->Set("SaveProject", "");
      });
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << c.object << out;
      EXPECT_TRUE(ReadFile(dat) == block) << c.object << out;
    }
    std::string out = tq_test::CaptureStdout([&] {
      mine.viewer->ObjectById(path.c_str())->Set("PointSize", "7");
      mine.viewer->Set("SaveProject", "");
    });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << c.object << out;
    EXPECT_EQ(countOf(out, "the settings changed here are put over theirs"), 1u) << c.object << out;
    EXPECT_EQ(countOf(out, "they are replaced with what it holds here"), 0u) << c.object << out;
    EXPECT_EQ(savedValue(atr, "LineWidth"), "5") << c.object << out;
    EXPECT_EQ(savedValue(atr, "PointSize"), "7") << c.object << out;
    EXPECT_TRUE(ReadFile(dat) == block) << c.object << out;

    // Changed here alone, the data goes in the current form, said once.
    Started again;
    again.load("proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << c.object << again.out;
    out = tq_test::CaptureStdout([&] {
      TQ_Object* o = again.viewer->ObjectById(path.c_str());
      for (const auto& [id, value] : c.dataChange) o->Set(id, value);
      again.viewer->Set("SaveProject", "");
    });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << c.object << out;
    EXPECT_EQ(countOf(out, "read in an older form, is written in the current one"), 1u)
        << c.object << out;
    EXPECT_EQ(countOf(out, "WARNING"), 0u) << c.object << out;
    const std::string written = ReadFile(dat);
    EXPECT_EQ(written.substr(4, std::strlen(c.tag)), c.tag) << c.object << out;
    Started reread;
    reread.load("proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << c.object << reread.out;
    out = tq_test::CaptureStdout([&] {
      reread.viewer->ObjectById(path.c_str())->Set("PointSize", "8");
      reread.viewer->Set("SaveProject", "");
    });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << c.object << out;
    EXPECT_TRUE(ReadFile(dat) == written) << c.object << out;
    EXPECT_EQ(countOf(out, "older form"), 0u) << c.object << out;
    fs::remove_all("proj");
  }
}

// A load and a save change nothing the user did not: the particle figures
// a run's set-up stored stay as stored while a later step is held, however
// its particles split or took snow since.
TEST(SW_Simulation_saveload, ALoadedStepLeavesTheStoredParticleSizeAsItWas) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const std::string atr = p.simDir("s1") + "/ShallowWaterSimulation.atr";
  // Figures other than the particles held, as after a split or entrainment.
  std::string stored = ReadFile(atr);
  for (const char* id : {"NumParticles", "MassPerParticle"}) {
    const std::string key = "\", \"" + std::string(id) + "\", \"";
    const size_t from = stored.find(key) + key.size();
    ASSERT_NE(from, std::string::npos + key.size()) << id;
    stored.replace(from, stored.find('"', from) - from, "7");
  }
  tq_test::WriteFile(atr, stored);
  for (const char* step : {"at_0000001.0000", "at_0000002.0000"}) {
    Started t;
    t.load("proj");
    SW_Simulation* s = t.sim("s1");
    ASSERT_NE(s, nullptr) << t.out;
    s->Set("LoadTimeStep", step);
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << step;
    t.viewer->Set("SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << step;
    EXPECT_EQ(ReadFile(atr), stored) << step;
  }
}

TEST(SW_Simulation_saveload, ALoadedFinishedRunHoldsItsNewestReadableStep) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const SW_Simulation* ran = p.sim("s1");
  const double peakDepth = maxValue(ran->_peakFlowDepth);
  const double peakPressure = maxValue(ran->_dynamicPeakPressure);
  ASSERT_GT(peakDepth, 0);
  ASSERT_GT(peakPressure, 0);
  {
    Project loaded("", {});
    loaded.set(loaded.viewer.get(), "LoadProject", "proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    const SW_Simulation* s = loaded.sim("s1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(S(s->CurrentTimeStep), "at_0000002.0000");
    EXPECT_DOUBLE_EQ(s->CurrentTime, 2);
    EXPECT_EQ(maxValue(s->_peakFlowDepth), peakDepth);
    EXPECT_EQ(maxValue(s->_dynamicPeakPressure), peakPressure);
    EXPECT_EQ(S(s->Get("CurrentMass")), S(ran->Get("CurrentMass")));
  }
  // A newest step cut short or garbled: the simulation holds the one before
  // it, and the load names the file and the cause and ends failed.
  const std::string newest = stepFile(p, "at_0000002.0000");
  const std::string whole = tq_test::ReadFile(newest);
  // The mass count: after the section tag's text, the record tag's length
  // and text.
  const size_t massCount = whole.find("particles:Mass") + 14 + 4 + 17;
  ASSERT_EQ(whole.substr(massCount - 17, 17), "SW_ScalarField:v0");
  const struct {
    const char* what;
    std::function<std::string()> bytes;
    const char* cause;
  } damaged[] = {
      {"cut short", [&] { return whole.substr(0, whole.size() / 2); }, "cannot be read"},
      {"a count of 0x7fffffff",
       [&] {
         std::string b = whole;
         const int huge = 0x7fffffff;
         std::memcpy(&b[massCount], &huge, 4);
         return b;
       },
       "section particles:Mass cannot be read"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.what);
    tq_test::WriteFile(newest, d.bytes());
    p.sim("s1")->Status("finished");
    Project loaded("", {});
    loaded.set(loaded.viewer.get(), "LoadProject", "proj");
    const std::string status = S(TQ_Object::_execStatus);
    EXPECT_NE(status.find("Viewer/Project/Simulations/s1: stored time step "), std::string::npos)
        << status;
    EXPECT_NE(status.find("at_0000002.0000.TimeStep cannot be loaded: "), std::string::npos)
        << status;
    EXPECT_NE(status.find(d.cause), std::string::npos) << status;
    const SW_Simulation* s = loaded.sim("s1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(S(s->CurrentTimeStep), "at_0000001.0000");
    EXPECT_DOUBLE_EQ(s->CurrentTime, 1);
    EXPECT_NE(loaded.out.find("ERROR: Viewer/Project/Simulations/s1 holds the older stored time "
                              "step at_0000001.0000 instead"),
              std::string::npos)
        << loaded.out;
    // The files hold no readable end of the run, so it reads interrupted,
    // and "Continue" runs it to its end again.
    SW_Simulation* held = loaded.sim("s1");
    EXPECT_EQ(S(held->Status()), "interrupted");
    loaded.set(held, "Continue", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    EXPECT_EQ(S(held->Status()), "finished");
    EXPECT_DOUBLE_EQ(held->CurrentTime, 2);
    Project again("", {});
    again.set(again.viewer.get(), "LoadProject", "proj");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << again.out;
    EXPECT_EQ(S(again.sim("s1")->CurrentTimeStep), "at_0000002.0000");
  }
  // A run that another process still writes is not read half-way.
  p.sim("s1")->Status("running");
  {
    LockHeldElsewhere other(p.simDir("s1") + "/.simulation_lock");
    ASSERT_TRUE(other.held);
    Project loaded("", {});
    loaded.set(loaded.viewer.get(), "LoadProject", "proj");
    const SW_Simulation* s = loaded.sim("s1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(S(s->CurrentTimeStep), "");
    EXPECT_EQ(loaded.out.find("loading time step data"), std::string::npos) << loaded.out;
  }
}

// A terrain made finer under a finished run (break lines do the same):
// its particles still lie on it, but the result fields of the step it
// would go on from hold a value for each old vertex. The continuation ran
// one step, found them unfit and ended "interrupted"; it is refused before
// it starts, held in memory or still to be read from the loaded step.
TEST(SW_Simulation_saveload, AContinuationIsRefusedFieldsTheChangedTerrainNoLongerFits) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  std::vector<std::string> steps;
  for (const char* step : {"at_0000000.0000", "at_0000001.0000", "at_0000002.0000"})
    steps.push_back(ReadFile(stepFile(p, step)));
  const auto refine = [](Project& q) {
    TQ_Object* mesh = q.viewer->ObjectById("Project/DHMs/plane_simulation");
    ASSERT_NE(mesh, nullptr);
    q.set(mesh, "Nx", "20");
    q.set(mesh, "Ny", "8");
    q.set(mesh, "SetToPlane", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << q.out;
  };
  const auto refused = [&](Project& q, const char* how) {
    SW_Simulation* s = q.sim("s1");
    q.set(s, "EndTime", "3");
    for (const char* command : {"Continue", "ContinueInBackground"}) {
      SCOPED_TRACE(std::string(how) + ", " + command);
      q.set(s, command, "");
      const std::string status = S(TQ_Object::_execStatus);
      EXPECT_NE(status.find("its result fields at 2 s do not fit its mesh"), std::string::npos)
          << status;
      EXPECT_NE(status.find("run it from the start"), std::string::npos) << status;
      EXPECT_EQ(q.out.find("computing time step"), std::string::npos) << q.out;
      EXPECT_DOUBLE_EQ(s->CurrentTime, 2);
      EXPECT_EQ(S(s->Status()), "finished");
      EXPECT_EQ(ReadFile(stepFile(p, "at_0000000.0000")), steps[0]);
      EXPECT_EQ(ReadFile(stepFile(p, "at_0000001.0000")), steps[1]);
      EXPECT_EQ(ReadFile(stepFile(p, "at_0000002.0000")), steps[2]);
      EXPECT_FALSE(fs::exists(stepFile(p, "at_0000003.0000")));
    }
  };
  {
    Project loaded("", {});
    loaded.set(loaded.viewer.get(), "LoadProject", "proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    refine(loaded);
    refused(loaded, "loaded");
  }
  refine(p);
  refused(p, "held");
  // From the start the run is made on the new terrain.
  p.set(p.sim("s1"), "Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_EQ(S(p.sim("s1")->Status()), "finished");
}

// Every file of the project, by path: a refused start writes none.
std::map<std::string, std::string> projectFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
  return files;
}

// Heights changed in place (smoothed, a raster imported over the grid, a
// plane tilted anew), or the bed's normals smoothed, keep the counts and
// the plan, so the fit checks passed: the last steps ran on another terrain than the first and the run
// read "finished". Refused before it starts, whichever route continues and
// whichever step it continues from; a run from the start is the way on.
TEST(SW_Simulation_saveload, AContinuationIsRefusedOverHeightsChangedSinceItsStep) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const auto files = projectFiles("proj");
  const struct {
    const char* what;
    std::function<void(Project&, SW_Mesh&)> change;
    const char* changed;
  } changes[] = {
      {"the plane tilted anew",
       [](Project& q, SW_Mesh& m) {
         q.set(&m, "Inclination", "35");
         q.set(&m, "SetToPlane", "");
       },
       "heights or vertices"},
      {"one vertex raised 1 mm", [](Project&, SW_Mesh& m) { m._x.data[17].z += 0.001; },
       "heights or vertices"},
      {"one vertex moved 1 mm in plan", [](Project&, SW_Mesh& m) { m._x.data[17].x += 0.001; },
       "heights or vertices"},
      {"the vertex normals smoothed",
       [](Project& q, SW_Mesh& m) { q.set(&m, "SmoothVertexNormals", ""); }, "vertex normals"},
  };
  const auto refused = [&](Project& q, const char* how, double from, const char* what) {
    SW_Simulation* s = q.sim("s1");
    q.set(s, "EndTime", "3");
    for (const char* command : {"Continue", "ContinueInBackground"}) {
      SCOPED_TRACE(std::string(how) + ", " + command);
      TQ_Object::_execStatus = "";
      q.set(s, command, "");
      const std::string status = S(TQ_Object::_execStatus);
      EXPECT_NE(status.find(" of the mesh plane_simulation; the terrain changed since that step; "
                            "run it from the start"),
                std::string::npos)
          << status;
      EXPECT_NE(status.find(std::string("s was made on other ") + what), std::string::npos)
          << status;
      EXPECT_EQ(q.out.find("computing time step"), std::string::npos) << q.out;
      EXPECT_DOUBLE_EQ(s->CurrentTime, from);
      EXPECT_EQ(S(s->Status()), "finished");
      EXPECT_TRUE(projectFiles("proj") == files);
    }
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    Project loaded("", {});
    loaded.set(loaded.viewer.get(), "LoadProject", "proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    auto* mesh = static_cast<SW_Mesh*>(loaded.viewer->ObjectById("Project/DHMs/plane_simulation"));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(S(loaded.sim("s1")->ContinueVis()), "w");
    c.change(loaded, *mesh);
    EXPECT_EQ(S(loaded.sim("s1")->ContinueVis()), "r");
    refused(loaded, "loaded", 2, c.changed);
    // An older step, continued here or from the newest by another process.
    loaded.set(loaded.sim("s1"), "LoadTimeStep", "at_0000001.0000");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    refused(loaded, "an older step loaded", 1, c.changed);
  }
  // Held in memory since the run.
  auto* mesh = static_cast<SW_Mesh*>(p.viewer->ObjectById("Project/DHMs/plane_simulation"));
  changes[0].change(p, *mesh);
  refused(p, "held", 2, changes[0].changed);
  // From the start the run is made on the new terrain, and goes on over it.
  p.set(p.sim("s1"), "Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  p.set(p.sim("s1"), "EndTime", "4");
  p.set(p.sim("s1"), "Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_EQ(S(p.sim("s1")->Status()), "finished");
  EXPECT_DOUBLE_EQ(p.sim("s1")->CurrentTime, 4);
}

// Steps stored by a build that did not record their terrain go on as they
// did: nothing tells what they were made on.
TEST(SW_Simulation_saveload, StepsStoredWithoutTheirTerrainContinueAsBefore) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  for (const char* step : {"at_0000000.0000", "at_0000001.0000", "at_0000002.0000"}) {
    std::string bytes = ReadFile(stepFile(p, step));
    // The tag: its int32 length and its text.
    const size_t at = bytes.find("terrain:");
    ASSERT_NE(at, std::string::npos);
    ASSERT_GE(at, 4u);
    int32_t length = 0;
    std::memcpy(&length, bytes.data() + at - 4, 4);
    ASSERT_EQ(length, 8 + 16 + 1 + 16);
    bytes.erase(at - 4, 4 + static_cast<size_t>(length));
    WriteFile(stepFile(p, step), bytes);
  }
  Project loaded("", {});
  loaded.set(loaded.viewer.get(), "LoadProject", "proj");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  auto* mesh = static_cast<SW_Mesh*>(loaded.viewer->ObjectById("Project/DHMs/plane_simulation"));
  ASSERT_NE(mesh, nullptr);
  mesh->_x.data[17].z += 0.001;
  SW_Simulation* s = loaded.sim("s1");
  loaded.set(s, "EndTime", "3");
  loaded.set(s, "Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  EXPECT_EQ(S(s->Status()), "finished");
  EXPECT_DOUBLE_EQ(s->CurrentTime, 3);
}

// A continuation measures the energy bound by the head of the run it
// continues, kept in its steps, not by one formed again from the snow it
// finds: speed gained within the bound's margin raised that one, and a run
// continued in pieces read "finished" where the run in one go stopped.
TEST(SW_Simulation_saveload, AContinuationMeasuresByTheEnergyHeadOfTheRunItContinues) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const double head = p.sim("s1")->_energyHead;
  Project loaded("", {});
  loaded.set(loaded.viewer.get(), "LoadProject", "proj");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  SW_Simulation* s = loaded.sim("s1");
  loaded.set(s, "EndTime", "3");
  loaded.set(s, "Continue", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  EXPECT_EQ(s->_energyHead, head);
  // In this process too, and a run from the start forms its own again.
  loaded.set(s, "EndTime", "4");
  loaded.set(s, "Continue", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  EXPECT_EQ(s->_energyHead, head);
  loaded.set(s, "Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  EXPECT_EQ(s->_energyHead, head);
}

// A step holds the peak kinetic energy through its own time: one that
// lagged a step behind lost the last step's energy to a continuation, and
// a run continued one step at a time kept a peak of 0.
TEST(SW_Simulation_saveload, AStepHoldsThePeakKineticEnergyThroughItsOwnTime) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const double peak = p.sim("s1")->PeakKineticEnergy;
  ASSERT_GT(peak, 0);
  Project loaded("", {});
  loaded.set(loaded.viewer.get(), "LoadProject", "proj");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  EXPECT_EQ(loaded.sim("s1")->PeakKineticEnergy, peak);
}

// A terrain tag that cannot be read (a flipped byte) must not pass for a
// step that never recorded its terrain: the continuation over another
// terrain would go on unchecked. The step is refused as damaged, as one cut
// short is, and the load holds the step before it.
TEST(SW_Simulation_saveload, AStepWhoseTerrainCannotBeReadIsRefusedAsDamaged) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  std::string bytes = ReadFile(stepFile(p, "at_0000002.0000"));
  const size_t at = bytes.find("terrain:");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 8] = 'z';
  WriteFile(stepFile(p, "at_0000002.0000"), bytes);
  Project loaded("", {});
  loaded.set(loaded.viewer.get(), "LoadProject", "proj");
  EXPECT_NE(loaded.out.find("section terrain:z"), std::string::npos) << loaded.out;
  SW_Simulation* s = loaded.sim("s1");
  EXPECT_DOUBLE_EQ(s->CurrentTime, 1);
  auto* mesh = static_cast<SW_Mesh*>(loaded.viewer->ObjectById("Project/DHMs/plane_simulation"));
  ASSERT_NE(mesh, nullptr);
  mesh->_x.data[17].z += 0.001;
  TQ_Object::_execStatus = "";
  loaded.out.clear();
  loaded.set(s, "LoadTimeStep", "at_0000002.0000");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_NE(loaded.out.find("section terrain:z"), std::string::npos) << loaded.out;
  EXPECT_DOUBLE_EQ(s->CurrentTime, 1);
  loaded.set(s, "EndTime", "3");
  TQ_Object::_execStatus = "";
  loaded.set(s, "Continue", "");
  EXPECT_NE(S(TQ_Object::_execStatus).find("the terrain changed since that step"), std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_DOUBLE_EQ(s->CurrentTime, 1);
}

// A loaded run's fields are read from its newest step when first read; a
// file put in that step's place since (another process's run, here an
// earlier step) holds other results and is refused, not taken for them.
TEST(SW_Simulation_saveload, AStepReplacedAfterTheLoadIsNotReadAsTheLoadedRun) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const double peakDepth = maxValue(p.sim("s1")->_peakFlowDepth);
  ASSERT_GT(peakDepth, 0);
  const std::string newest = stepFile(p, "at_0000002.0000");
  const std::string whole = ReadFile(newest), earlier = ReadFile(stepFile(p, "at_0000001.0000"));
  ASSERT_NE(whole, earlier);
  const struct {
    const char* what;
    const std::string* bytes;
    bool read;
  } cases[] = {{"the same step written again", &whole, true},
               {"another step in its place", &earlier, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Project loaded("", {});
    loaded.set(loaded.viewer.get(), "LoadProject", "proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    SW_Simulation* s = loaded.sim("s1");
    std::filesystem::remove(newest);
    WriteFile(newest, *c.bytes);
    TQ_Object::_execStatus = "";
    double peak = -1;
    tq_test::CaptureStdout([&] { peak = maxValue(s->_peakFlowDepth); });
    EXPECT_DOUBLE_EQ(s->CurrentTime, 2);
    if (c.read) {
      EXPECT_EQ(peak, peakDepth);
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
    } else {
      EXPECT_EQ(s->_peakFlowDepth->values.count, 0);
      EXPECT_NE(std::string(TQ_Object::_execStatus.c_str()).find("no longer the time step loaded"),
                std::string::npos)
          << TQ_Object::_execStatus.c_str();
      EXPECT_NE(std::string(s->Get("StatusInfo").c_str()).find("no results"), std::string::npos);
    }
  }
  WriteFile(newest, whole);
}

namespace {

// Every file of a project tree, by its path below dir.
std::map<std::string, std::string> treeFiles(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      files[fs::relative(e.path(), dir).string()] = ReadFile(e.path().string());
  return files;
}

std::string firstDifference(const std::map<std::string, std::string>& a,
                            const std::map<std::string, std::string>& b) {
  for (const auto& [path, bytes] : a) {
    const auto it = b.find(path);
    if (it == b.end()) return path + " is gone";
    if (it->second != bytes) return path + " differs";
  }
  for (const auto& [path, bytes] : b)
    if (!a.count(path)) return path + " is new";
  return "";
}

}  // namespace

// A loaded finished run costs its particles, not fields of the mesh's size:
// its result fields and the flow's acceleration the pull carries are read
// from its newest step when first read. Unread, they are saved as they were,
// carried along by a save elsewhere, and a step gone or cut short since the
// load is a failed read with a message, never other fields.
TEST(SW_Simulation_saveload, UnreadResultsCostNoMemoryAndSurviveSavesAndLostFiles) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  const double peakDepth = maxValue(p.sim("s1")->_peakFlowDepth);
  ASSERT_GT(peakDepth, 0);
  ASSERT_GT(p.sim("s1")->_accelerationVertices.count, 0);
  const auto saved = treeFiles("proj");
  const std::string steps = "Project/Simulations/s1/";
  {
    Started loaded;
    loaded.load("proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    SW_Simulation* s = loaded.sim("s1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(S(s->CurrentTimeStep), "at_0000002.0000");
    EXPECT_EQ(s->_peakFlowDepth->values.count, 0);
    EXPECT_EQ(s->_velocity->values.count, 0);
    EXPECT_EQ(s->_entrainmentMass->values.count, 0);
    EXPECT_EQ(s->_flowAcceleration.count, 0);
    EXPECT_GT(s->_accelerationVertices.count, 0);

    loaded.out = tq_test::CaptureStdout([&] { loaded.viewer->Set("SaveProject", ""); });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    EXPECT_EQ(firstDifference(saved, treeFiles("proj")), "");
    loaded.out = tq_test::CaptureStdout([&] { loaded.viewer->Set("SaveProjectAs", "copy"); });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    for (const auto& [path, bytes] : saved) {
      if (path.rfind(steps, 0) == 0 && path.find(".TimeStep") != std::string::npos) {
        EXPECT_EQ(ReadFile("copy/" + path), bytes) << path;
      }
    }
    EXPECT_EQ(s->_peakFlowDepth->values.count, 0);
  }
  for (const char* dir : {"proj", "copy"}) {
    SCOPED_TRACE(dir);
    Started loaded;
    loaded.load(dir);
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    EXPECT_EQ(maxValue(loaded.sim("s1")->_peakFlowDepth), peakDepth);
  }

  const std::string newest = stepFile(p, "at_0000002.0000");
  const std::string whole = ReadFile(newest);
  const struct {
    const char* what;
    std::function<void()> spoil;
    const char* cause;
  } lost[] = {
      {"removed", [&] { fs::remove(newest); }, "cannot open"},
      {"cut short", [&] { WriteFile(newest, whole.substr(0, whole.size() / 2)); },
       "cannot load timestep data"},
  };
  for (const auto& l : lost) {
    SCOPED_TRACE(l.what);
    Started loaded;
    loaded.load("proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    SW_Simulation* s = loaded.sim("s1");
    l.spoil();
    TQ_Object::_execStatus = "";
    TQ_String answer;
    loaded.out = tq_test::CaptureStdout([&] { answer = s->_peakFlowDepth->Get("Max"); });
    const std::string status = S(TQ_Object::_execStatus);
    EXPECT_NE(status.find("Viewer/Project/Simulations/s1: its stored time step at_0000002.0000 "
                          "cannot be read again for its result fields"),
              std::string::npos)
        << status;
    EXPECT_NE(status.find(l.cause), std::string::npos) << status;
    EXPECT_NE(loaded.out.find("ERROR: "), std::string::npos) << loaded.out;
    EXPECT_EQ(s->_peakFlowDepth->values.count, 0);
    // What the step held is not exported from anything else.
    loaded.out = tq_test::CaptureStdout(
        [&] { s->Component("PeakFlowDepth")->Set("ExportFieldRasterAscii", "pd.asc"); });
    EXPECT_NE(S(TQ_Object::_execStatus), "") << loaded.out;
    EXPECT_FALSE(fs::exists("pd.asc"));
    WriteFile(newest, whole);
  }
}

TEST(SW_Simulation_saveload, DollarVariablesTravelWithTheProject) {
  Project p("proj", {"s1"});
  SW_Simulation* s = p.sim("s1");
  const std::vector<std::pair<std::string, std::string>> values = {
      {"$source_strength", "1"},
      {"$n_threads", "3"},
      {"$note", "say \"hi\" to C:\\temp, 100%"},
      {"$stop_crit", "$source_strength"},  // reads as a variable in a plain line
      {"$padded", "  two  words  "},
  };
  for (const auto& [name, value] : values)
    s->SetVariableValue(TQ_String(name.c_str()), TQ_String(value.c_str()));
  s->Set("SetVariableValue", "$empty=");
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string saved = ReadFile(p.simDir("s1") + "/ShallowWaterSimulation.atr");
  EXPECT_EQ(saved.find("$empty"), std::string::npos) << saved;

  Project loaded("", {});
  loaded.set(loaded.viewer.get(), "LoadProject", "proj");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  SW_Simulation* back = loaded.sim("s1");
  ASSERT_NE(back, nullptr);
  for (const auto& [name, value] : values)
    EXPECT_EQ(S(back->Get(name.c_str())), value) << name << "\n" << saved;
}

// A saved simulation names its mesh by path: the mesh it runs on cannot go,
// so that the saved project still loads whole.
TEST(SW_Simulation_saveload, TheMeshOfASimulationCannotBeDeleted) {
  Project p("proj", {"s1", "s2"});
  TQ_Object* meshes = p.project->Component("DHMs");
  p.play({macroLine("Project/DHMs", "CreateMesh", "spare")});
  TQ_Object* mesh = meshes->Component("plane_simulation");
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(p.sim("s1")->_mesh, mesh);
  const std::string refusal =
      "cannot delete Viewer/Project/DHMs/plane_simulation: it is the mesh of simulation "
      "Viewer/Project/Simulations/s1, Viewer/Project/Simulations/s2";
  for (const char* command : {"DeleteObject", "DeleteComponent", "DeleteAll"}) {
    p.set(meshes, command, "plane_simulation");
    EXPECT_EQ(S(TQ_Object::_execStatus), refusal) << command;
    EXPECT_NE(p.out.find("ERROR: " + refusal), std::string::npos) << command << p.out;
    EXPECT_EQ(meshes->_components.count, 2) << command;
    EXPECT_EQ(p.sim("s1")->_mesh, mesh) << command;
  }
  // Nor can the container holding it go, nor the mesh leave the memory.
  const char* inside = "Viewer/Project/DHMs: it holds the mesh of simulation "
                       "Viewer/Project/Simulations/s1, Viewer/Project/Simulations/s2";
  p.set(p.project, "DeleteComponent", "DHMs");
  EXPECT_EQ(S(TQ_Object::_execStatus), std::string("cannot delete ") + inside);
  p.set(meshes, "UnloadComponent", "plane_simulation");
  EXPECT_EQ(S(TQ_Object::_execStatus).find("cannot unload Viewer/Project/DHMs/plane_simulation: "
                                           "it is the mesh of simulation"),
            0u)
      << S(TQ_Object::_execStatus);
  ASSERT_EQ(p.project->Component("DHMs"), meshes);
  EXPECT_EQ(meshes->_components.count, 2);
  EXPECT_EQ(p.sim("s1")->_mesh, mesh);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  {
    Started loaded;
    loaded.load("proj");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    ASSERT_NE(loaded.sim("s2"), nullptr);
    EXPECT_EQ(S(loaded.sim("s2")->Mesh()), "../../DHMs/plane_simulation");
  }
  // A release-depth raster a simulation takes its snow from stays as well.
  p.play({macroLine("Project/ReleaseDHMs", "CreateMesh", "depth"),
          macroLine("Project/Simulations/s2", "ReleaseDHM", "../../ReleaseDHMs/depth"),
          macroLine("Project/ReleaseDHMs", "DeleteObject", "depth")});
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot delete Viewer/Project/ReleaseDHMs/depth: it is the mesh of simulation "
            "Viewer/Project/Simulations/s2");
  p.play({macroLine("Project/Simulations/s2", "ReleaseDHM", "none"),
          macroLine("Project/ReleaseDHMs", "DeleteObject", "depth")});
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  // A mesh no simulation runs on goes, and so does the other once both
  // simulations have moved to another mesh.
  p.set(meshes, "DeleteObject", "spare");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(meshes->Component("spare"), nullptr);
  p.play({macroLine("Project/DHMs", "CreateMesh", "spare"),
          macroLine("Project/Simulations/s1", "Mesh", "../../DHMs/spare"),
          macroLine("Project/Simulations/s2", "Mesh", "../../DHMs/spare"),
          macroLine("Project/DHMs", "DeleteObject", "plane_simulation")});
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_EQ(meshes->Component("plane_simulation"), nullptr);
}

// A saved simulation names its mesh and its areas by path, and an area its
// base mesh: renamed, they stay what the simulation runs on and releases,
// in memory and in the project saved and loaded again.
TEST(SW_Simulation_saveload, RenamedMeshesAndAreasStayWithTheirSimulations) {
  Project p("proj", {"s1"}, true);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  TQ_Object* area = p.viewer->ObjectById("Project/ReleaseAreas/rel_0001");
  ASSERT_NE(area, nullptr);
  p.play({macroLine("Project/ReleaseAreas/rel_0001", "ProjectOnto", "../../DHMs/plane_simulation"),
          macroLine("Project/ReleaseAreas/rel_0001", "UpdateMass", "")});
  const std::string mass = S(area->Get("Mass"));
  ASSERT_NE(mass, "0");
  p.play({macroLine("Project/DHMs/plane_simulation", "Id", "m2"),
          macroLine("Project/ReleaseAreas/rel_0001", "Id", "r2"),
          macroLine("Project/ReleaseAreas/r2", "UpdateMass", "")});
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_EQ(S(p.sim("s1")->Mesh()), "../../DHMs/m2");
  EXPECT_EQ(S(area->Get("BaseMeshName")), "../../DHMs/m2");
  EXPECT_EQ(S(area->Get("Mass")), mass);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  EXPECT_FALSE(fs::exists("proj/Project/DHMs/plane_simulation"));

  Started loaded;
  loaded.load("proj");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  SW_Simulation* s = loaded.sim("s1");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(S(s->Mesh()), "../../DHMs/m2");
  ASSERT_EQ(s->_releaseAreas->_components.count, 1);
  TQ_Object* back = s->_releaseAreas->_components[0];
  EXPECT_EQ(S(back->IdAbs()), "Viewer/Project/ReleaseAreas/r2");
  EXPECT_EQ(S(back->Get("BaseMeshName")), "../../DHMs/m2");
  EXPECT_EQ(S(back->Get("Mass")), mass);
}

// The workspace, its containers and a simulation's own parts are found by
// their ids on load: renaming one is refused, and the project saved afterwards
// loads whole.
TEST(SW_Simulation_saveload, FixedContainersAndSimulationPartsKeepTheirIds) {
  Project p("proj", {"s1"}, true);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const char* fixed[] = {"DHMs",        "ReleaseDHMs",      "Polygons",        "Polylines",
                         "ReleaseAreas", "EntrainmentAreas", "ResistanceAreas", "WallLines",
                         "SourceLines",  "Simulations",      "Labels"};
  for (const char* id : fixed) {
    SCOPED_TRACE(id);
    TQ_Object* c = p.project->Component(id);
    ASSERT_NE(c, nullptr);
    p.set(c, "Id", "renamed");
    EXPECT_EQ(S(TQ_Object::_execStatus),
              "cannot rename Viewer/Project/" + std::string(id) +
                  ": the project's containers keep their ids");
    EXPECT_EQ(S(c->_id), id);
    EXPECT_TRUE(fs::is_directory("proj/Project/" + std::string(id)));
  }
  p.set(p.project, "Id", "renamed");
  EXPECT_EQ(S(TQ_Object::_execStatus), "cannot rename Viewer/Project: the workspace keeps its id");
  EXPECT_EQ(S(p.project->_id), "Project");
  EXPECT_TRUE(fs::is_directory("proj/Project"));
  SW_Simulation* s = p.sim("s1");
  for (const char* id : {"ReleaseAreas", "WallLines", "FlowDepth", "Particles"}) {
    SCOPED_TRACE(id);
    TQ_Object* c = s->Component(id);
    ASSERT_NE(c, nullptr);
    p.set(c, "Id", "renamed");
    EXPECT_EQ(S(TQ_Object::_execStatus),
              "cannot rename Viewer/Project/Simulations/s1/" + std::string(id) +
                  ": the parts of a simulation keep their ids");
    EXPECT_EQ(S(c->_id), id);
  }
  // Members of the containers are the user's to rename.
  p.set(p.sims(), "CreateSimulation", "s2");
  p.set(p.sim("s2"), "Id", "s3");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  Started loaded;
  loaded.load("proj");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  ASSERT_NE(loaded.sim("s1"), nullptr);
  EXPECT_EQ(S(loaded.sim("s1")->Mesh()), "../../DHMs/plane_simulation");
  EXPECT_NE(loaded.sim("s3"), nullptr);
  EXPECT_EQ(loaded.sim("s1")->_releaseAreas->_components.count, 1);
}

// A project always loads: a part it lacks is named, the rest comes back,
// and the load fails.
TEST(SW_Simulation_saveload, AProjectMissingAMeshOrADataFileLoadsTheRest) {
  Project p("proj", {"s1"}, true);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string mesh = "proj/Project/DHMs/plane_simulation";
  const std::string meshFiles = ReadFile(mesh + "/DHM.atr");
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string status;
    std::string message;
  };
  const Case cases[] = {
      {"mesh directory removed", [&] { fs::remove_all(mesh); },
       "cannot load Viewer/Project/Simulations/s1 from file "
       "proj/Project/Simulations/s1/ShallowWaterSimulation.atr: Viewer/Project/Simulations/s1: "
       "Mesh \"../../DHMs/plane_simulation\" names nothing (looked up from "
       "Viewer/Project/Simulations/s1 and from the root Viewer)",
       "ERROR: Mesh \"../../DHMs/plane_simulation\" names nothing"},
      {"mesh data file removed", [&] { fs::remove(mesh + "/DHM.dat"); },
       "cannot load data for Viewer/Project/DHMs/plane_simulation from file " + mesh +
           "/DHM.dat: no such file",
       "ERROR: cannot load data for Viewer/Project/DHMs/plane_simulation"},
  };
  for (const Case& c : cases) {
    fs::remove_all("saved");
    fs::copy("proj", "saved", fs::copy_options::recursive);
    c.damage();
    Started loaded;
    loaded.load("proj");
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.name;
    EXPECT_NE(loaded.out.find(c.message), std::string::npos) << c.name << loaded.out;
    // The simulation's other attributes and its areas came back all the same.
    const SW_Simulation* s = loaded.sim("s1");
    ASSERT_NE(s, nullptr) << c.name;
    EXPECT_DOUBLE_EQ(s->EndTime, 2) << c.name;
    EXPECT_DOUBLE_EQ(s->DeltaOut, 1) << c.name;
    EXPECT_EQ(s->_releaseAreas->_components.count, 1) << c.name;
    fs::remove_all("proj");
    fs::rename("saved", "proj");
  }
}

// An area whose saved type names another area class cannot come back; the
// simulation's group loses it, so the load says so, once.
TEST(SW_Simulation_saveload, AnAreaSavedAsAnotherClassIsNamedOnLoad) {
  Project p("proj", {"s1"}, true);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string area = "proj/Project/ReleaseAreas/rel_0001/";
  fs::rename(area + "ReleaseArea.atr", area + "ResistanceArea.atr");
  fs::rename(area + "ReleaseArea.dat", area + "ResistanceArea.dat");
  Started loaded;
  loaded.load("proj");
  const std::string warning =
      "WARNING: area rel_0001 of Viewer/Project/ReleaseAreas is not loaded: it was saved as "
      "ResistanceArea, not as ReleaseArea";
  const size_t at = loaded.out.find(warning);
  EXPECT_NE(at, std::string::npos) << loaded.out;
  EXPECT_EQ(loaded.out.find(warning, at + 1), std::string::npos) << loaded.out;
  ASSERT_NE(loaded.sim("s1"), nullptr);
  EXPECT_EQ(loaded.sim("s1")->_releaseAreas->_components.count, 0);
}

// A finished run whose stored steps the cleanup removed no longer exports
// what its fields hold after loading (the start of the run) as its results.
TEST(SW_Simulation_saveload, ResultsRemovedByTheCleanupAreNotExportedAfterLoading) {
  Project p("proj", {"s1"}, true);
  runAndSave(p);
  p.set(p.sim("s1"), "CleanupBehavior", "remove all time steps");
  p.set(p.sims(), "Cleanup", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;

  Started loaded;
  loaded.load("proj");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  const std::string warning = "WARNING: Viewer/Project/Simulations/s1 is finished, but its "
                              "stored time steps were removed: it holds no results";
  const size_t at = loaded.out.find(warning);
  EXPECT_NE(at, std::string::npos) << loaded.out;
  EXPECT_EQ(loaded.out.find(warning, at + 1), std::string::npos) << loaded.out;
  SW_Simulation* s = loaded.sim("s1");
  ASSERT_NE(s, nullptr);
  const std::string why = ": no results: the stored time steps of Viewer/Project/Simulations/s1 "
                          "were removed";
  struct Export {
    const char* field;
    const char* command;
  };
  for (const Export& e : {Export{"PeakFlowDepth", "ExportFieldRasterAscii"},
                          Export{"DynamicPeakPressure", "ExportContourLines"},
                          Export{"Velocity", "ExportValues"}}) {
    loaded.out = tq_test::CaptureStdout([&] { s->Component(e.field)->Set(e.command, "out.txt"); });
    EXPECT_EQ(S(TQ_Object::_execStatus), "Viewer/Project/Simulations/s1/" + std::string(e.field) + why)
        << e.command;
    EXPECT_FALSE(fs::exists("out.txt")) << e.command;
  }
  // Run again, it holds results again.
  loaded.out = tq_test::CaptureStdout([&] { s->Set("Run", ""); });
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  loaded.out = tq_test::CaptureStdout(
      [&] { s->Component("PeakFlowDepth")->Set("ExportFieldRasterAscii", "pd.asc"); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  EXPECT_TRUE(fs::exists("pd.asc"));
}

// A project loaded over another one in the same tree leaves the other's
// parts in memory; a save would merge them into it. The load names them
// and fails; parts neither project has content in stay quiet.
TEST(SW_Simulation_saveload, LoadingAProjectOverAnotherNamesWhatItLacks) {
  {
    Project a("projA", {"s1"}, true);
    a.set(a.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << a.out;
  }
  {
    Project b("projB", {"zombie"});
    b.set(b.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << b.out;
  }
  Started loaded;
  loaded.load("projA");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  loaded.load("projB");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "Viewer/Project/ReleaseAreas/rel_0001 is not in the project (no "
            "projB/Project/ReleaseAreas/rel_0001): it keeps what it held before the load (and 1 "
            "more)")
      << loaded.out;
  EXPECT_NE(loaded.out.find("ERROR: Viewer/Project/Simulations/s1 is not in the project (no "
                            "projB/Project/Simulations/s1)"),
            std::string::npos)
      << loaded.out;
  EXPECT_EQ(loaded.out.find("ERROR: Viewer/Project/Labels"), std::string::npos) << loaded.out;
  EXPECT_NE(loaded.sim("zombie"), nullptr);
  // Alone in a fresh tree, the same project loads without a word.
  Started fresh;
  fresh.load("projB");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << fresh.out;
}

namespace {

// Every file below dir, by its path, with its bytes.
std::map<std::string, std::string> filesBelow(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[e.path().string()] = ReadFile(e.path().string());
  return files;
}

// What a loaded tree holds, as its attribute lines.
std::string treeText(Started& t) {
  tq_test::CaptureStdout([&] { t.viewer->Set("SaveAttributesRecursively", "tree.txt"); });
  return ReadFile("tree.txt");
}

void play(Started& t, const std::vector<std::string>& macro) {
  WriteFile("steps.macro", lines(macro));
  t.out = tq_test::CaptureStdout([&] { t.viewer->ExecMacro("steps.macro", 1); });
}

// The changes of a day's work on a loaded project: a second area added to
// the simulation, the first one renamed, "$" variables set.
const char* const kSecondArea = "1 200 0\n4\n50 10\n70 10\n70 30\n50 30\n";
std::vector<std::string> changes() {
  const std::string s = "Project/Simulations/s1";
  // The rename first: it writes the member lists on disc that name the
  // area, and the new member is then a change only the save writes.
  return {macroLine("Project/ReleaseAreas/rel_0001", "Id", "r"),
          macroLine("Project/ReleaseAreas", "LoadRelFile", "rel2.rel"),
          macroLine(s + "/ReleaseAreas", "AppendObject", "Project/ReleaseAreas/rel2_0001"),
          macroLine(s, "$v1", "one"),
          macroLine(s, "$v2", "2.5")};
}

void expectChangesCameBack(Started& t) {
  SW_Simulation* s = t.sim("s1");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->_releaseAreas->_components.count, 2);
  EXPECT_EQ(S(s->_releaseAreas->_components[0]->IdAbs()), "Viewer/Project/ReleaseAreas/r");
  EXPECT_EQ(S(s->_releaseAreas->_components[1]->IdAbs()),
            "Viewer/Project/ReleaseAreas/rel2_0001");
  EXPECT_EQ(S(s->Get("$v1")), "one");
  EXPECT_EQ(S(s->Get("$v2")), "2.5");
}

}  // namespace

// What the user changed in a loaded project is saved, though it stamps no
// attribute of the object that holds it: a new member of a simulation's
// group, a member's new id, "$" variables. Loaded and saved again, the
// project is the same tree in the same files.
TEST(SW_Simulation_saveload, ChangedMembersIdsAndVariablesAreSavedAndRoundTrip) {
  {
    Project p("proj", {"s1"}, true);
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  }
  WriteFile("rel2.rel", kSecondArea);
  std::string changed;
  {
    Started t;
    t.load("proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << t.out;
    play(t, changes());
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << t.out;
    t.out = tq_test::CaptureStdout([&] { t.viewer->Set("SaveProject", ""); });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << t.out;
    EXPECT_NE(t.out.find("saving ReleaseAreas to proj/Project/Simulations/s1/ReleaseAreas"),
              std::string::npos)
        << t.out;
    changed = treeText(t);
  }
  const auto saved = filesBelow("proj");
  Started t;
  t.load("proj");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << t.out;
  expectChangesCameBack(t);
  EXPECT_EQ(treeText(t), changed);
  t.out = tq_test::CaptureStdout([&] { t.viewer->Set("SaveProject", ""); });
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << t.out;
  const auto again = filesBelow("proj");
  EXPECT_EQ(again.size(), saved.size());
  for (const auto& [path, bytes] : saved) {
    const auto it = again.find(path);
    EXPECT_TRUE(it != again.end() && it->second == bytes) << path << " differs";
  }
  // Released, both areas give their snow.
  t.out = tq_test::CaptureStdout([&] { t.sim("s1")->Set("Run", ""); });
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << t.out;
}

// The save a background start makes is the same save: the process it
// starts loads the areas the user added and the ids they have now.
TEST(SW_Simulation_saveload, TheBackgroundStartSavesChangedMembersAndVariables) {
  {
    Project p("proj", {"s1"}, true);
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  }
  WriteFile("rel2.rel", kSecondArea);
  writeScript("prog.sh", 0);
  FakeProgram program("prog.sh");
  {
    Started t;
    t.load("proj");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << t.out;
    play(t, changes());
    t.out = tq_test::CaptureStdout([&] { t.sim("s1")->Set("RunInBackground", ""); });
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << t.out;
    ASSERT_TRUE(waitFor([&] { return fs::exists("prog.sh.pid"); }));
  }
  Started t;
  t.load("proj");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << t.out;
  expectChangesCameBack(t);
}

// A rename or delete moves or removes the object's directory at once: the
// saved files that name it follow at once too, so the project on disc loads
// whole without another save, the simulation on its mesh with its areas.
TEST(SW_Simulation_saveload, ARenameOrDeleteLeavesAProjectOnDiscThatLoads) {
  Project p("proj", {"s1"}, true);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  p.play({macroLine("Project/DHMs/plane_simulation", "Id", "m2"),
          macroLine("Project/ReleaseAreas/rel_0001", "Id", "r2"),
          macroLine("Project/Simulations/s1", "Id", "s2")});
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  {
    Started loaded;
    loaded.load("proj");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
    SW_Simulation* s = loaded.sim("s2");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(S(s->Mesh()), "../../DHMs/m2");
    ASSERT_EQ(s->_releaseAreas->_components.count, 1);
    EXPECT_EQ(S(s->_releaseAreas->_components[0]->IdAbs()), "Viewer/Project/ReleaseAreas/r2");
  }
  // What the simulation releases stays while it is in its group.
  p.play({macroLine("Project/ReleaseAreas", "DeleteComponent", "r2")});
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "cannot delete Viewer/Project/ReleaseAreas/r2: simulation "
            "Viewer/Project/Simulations/s2 uses it (its group ReleaseAreas holds "
            "Viewer/Project/ReleaseAreas/r2)");
  p.play({macroLine("Project/Simulations/s2/ReleaseAreas", "RemoveObject", "r2")});
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  p.set(p.viewer.get(), "SaveProject", "");
  p.play({macroLine("Project/ReleaseAreas", "DeleteComponent", "r2")});
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  Started loaded;
  loaded.load("proj");
  EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
  ASSERT_NE(loaded.sim("s2"), nullptr);
  EXPECT_EQ(loaded.sim("s2")->_releaseAreas->_components.count, 0);
}

// A run writes what it uses where the project keeps it: an area saved
// elsewhere with "SaveAs" (a copy) is written into the project, and the
// copy stays as it was saved.
TEST(SW_Simulation_saveload, ARunWritesAnAreaIntoTheProjectNotIntoItsCopy) {
  Project p("proj", {"s1"}, true);
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  p.play({macroLine("Project/ReleaseAreas/rel_0001", "SaveAs", "copy"),
          macroLine("Project/ReleaseAreas/rel_0001", "Depth", "3"),
          macroLine("Project/Simulations/s1", "EndTime", "0.2")});
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  p.set(p.sim("s1"), "Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const auto depthIn = [](const std::string& dir) {
    std::ifstream in(dir + "/ReleaseArea.atr");
    std::string line;
    while (std::getline(in, line))
      if (line.find("\"Depth\"") != std::string::npos) return line;
    return std::string("none");
  };
  EXPECT_EQ(depthIn("proj/Project/ReleaseAreas/rel_0001"), "set(\"\", \"Depth\", \"3\")");
  EXPECT_EQ(depthIn("copy"), "set(\"\", \"Depth\", \"1\")");
}

// A grid regenerated or reshaped after a run, or a simulation pointed at
// another mesh, saves and loads: steps stored on a mesh of another size are
// set aside by name and the simulation holds no results; a change of the
// spacing or corner keeps the cells where they are, so heights read the
// same before and after the save.
TEST(SW_Simulation_saveload, RegeneratedAndReshapedGridsKeepTheProjectLoadable) {
  const std::string mesh = "Project/DHMs/plane_simulation";
  struct Case {
    const char* name;
    std::vector<std::string> change;
    bool setAside;
  };
  const Case cases[] = {
      {"regenerated grid",
       {macroLine(mesh, "Nx", "20"), macroLine(mesh, "Ny", "8"), macroLine(mesh, "SetToPlane", "")},
       true},
      {"another mesh",
       {macroLine("Project/DHMs", "CreateMesh", "m2"), macroLine("Project/DHMs/m2", "Nx", "6"),
        macroLine("Project/DHMs/m2", "Ny", "4"), macroLine("Project/DHMs/m2", "Length", "60"),
        macroLine("Project/DHMs/m2", "Width", "40"), macroLine("Project/DHMs/m2", "SetToPlane", ""),
        macroLine("Project/Simulations/s1", "Mesh", "../../DHMs/m2")},
       true},
      {"spacing", {macroLine(mesh, "Dx", "5")}, false},
      {"corner", {macroLine(mesh, "Xll", "3 4")}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    TQ_Object* m = p.viewer->ObjectById(mesh.c_str());
    ASSERT_NE(m, nullptr);
    p.set(m, "XActive", "55 15");
    const std::string height = S(m->Get("HActive"));
    p.play(c.change);
    const bool regenerated = std::string(c.name) == "regenerated grid";
    if (!regenerated) {
      EXPECT_EQ(S(m->Get("HActive")), height);
    }
    const std::string heightNow = S(m->Get("HActive"));
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;

    for (int round = 0; round < 2; round++) {
      Started loaded;
      loaded.load("proj");
      EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
      TQ_Object* lm = loaded.viewer->ObjectById(mesh.c_str());
      ASSERT_NE(lm, nullptr);
      lm->Set("XActive", "55 15");
      EXPECT_EQ(S(lm->Get("HActive")), heightNow);
      SW_Simulation* s = loaded.sim("s1");
      ASSERT_NE(s, nullptr);
      for (const char* step : {"at_0000000.0000", "at_0000001.0000", "at_0000002.0000"}) {
        EXPECT_EQ(fs::exists(stepFile(p, step)), !c.setAside) << step;
        EXPECT_EQ(fs::exists(stepFile(p, step) + ".set_aside"), c.setAside) << step;
        // Named once, at the load that set it aside.
        EXPECT_EQ(loaded.out.find("stored time step " + stepFile(p, step) +
                                  " was stored on another mesh") != std::string::npos,
                  c.setAside && round == 0)
            << step << loaded.out;
      }
      EXPECT_EQ(s->_peakFlowDepth->noResults.Length() > 0, c.setAside) << loaded.out;
    }
  }
}

// "DeleteTimesteps" knows "except last" (also ""), and "all"; any other
// text, a step's name among them, is refused and removes nothing.
TEST(SW_Simulation_saveload, DeleteTimestepsRefusesAModeItDoesNotKnow) {
  struct Case {
    const char* mode;
    std::vector<bool> kept;  // steps 0, 1, 2 after it
    bool refused;
  };
  const Case cases[] = {
      {"at_0000001.0000", {true, true, true}, true},
      {"last", {true, true, true}, true},
      {"except last", {false, false, true}, false},
      {"", {false, false, true}, false},
      {"all", {false, false, false}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    fs::remove_all("proj");
    Project p("proj", {"s1"}, true);
    runAndSave(p);
    p.set(p.sim("s1"), "DeleteTimesteps", c.mode);
    if (c.refused) {
      EXPECT_EQ(S(TQ_Object::_execStatus),
                "DeleteTimesteps: unknown mode '" + std::string(c.mode) +
                    "' (modes: \"except last\" or \"\", \"all\"); no time step removed");
      EXPECT_NE(p.out.find("the modes are \"except last\" (also \"\") and \"all\""), std::string::npos)
          << p.out;
    } else {
      EXPECT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    }
    const char* steps[] = {"at_0000000.0000", "at_0000001.0000", "at_0000002.0000"};
    for (int i = 0; i < 3; i++) EXPECT_EQ(fs::exists(stepFile(p, steps[i])), c.kept[i]) << steps[i];
  }
}

// A getter that fails while a save writes (a law's get_par with a run-time
// error) fails the save, naming the attribute; the saved value stays.
TEST(SW_Simulation_saveload, AGetterThatFailsFailsTheSaveAndNamesTheAttribute) {
  Project p("proj", {"s1"}, true);
  fs::create_directories("rheology");
  WriteFile("rheology/broken_pars.cint",
            "int n;\n"
            "double tau(double p, double v, double h, double d, double t, double x[],\n"
            "  double nb[], double e) { return 0.3 * p; }\n"
            "void get_par(char s[]) { int a[2]; s[0] = 'a' + a[n]; s[1] = 0; }\n"
            "void set_par(char s[]) { n = atoi(s); }\n");
  SW_Simulation* s = p.sim("s1");
  p.set(s, "FrictionType", "broken_pars");
  p.set(s, "FormulaParameters", "1");
  p.set(p.viewer.get(), "SaveProject", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
  const std::string atr = p.simDir("s1") + "/ShallowWaterSimulation.atr";
  const std::string saved = ReadFile(atr);
  ASSERT_NE(saved.find("\"FormulaParameters\""), std::string::npos) << saved;
  p.set(s, "FormulaParameters", "7");
  p.set(s, "EndTime", "5");
  p.set(p.viewer.get(), "SaveProject", "");
  EXPECT_NE(S(TQ_Object::_execStatus).find("attribute 'FormulaParameters' of Viewer/Project/Simulations/s1 "
                                           "cannot be read (run-time error in ORX_SCI function 'get_par')"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_EQ(ReadFile(atr), saved);
}

// A save killed at any point while it puts its files in place loads as the
// old save or the new one, never a mix, and leaves no temporary file behind
// once the project is loaded or saved again.
TEST(SW_Simulation_saveload, AKilledSaveLoadsAsTheOldOrTheNewSave) {
  struct Case {
    int stopAt;      // -2: all written; -1: commit record written; n: n files placed
    bool newSave;
  };
  const Case cases[] = {{-2, false}, {-1, true}, {1, true}, {3, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    fs::remove_all("proj");
    Project p("proj", {"s1", "s2"}, true);
    p.set(p.viewer.get(), "SaveProject", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << p.out;
    for (const char* id : {"s1", "s2"}) p.set(p.sim(id), "EndTime", "7");
    p.set(p.viewer->ObjectById("Project/ReleaseAreas/rel_0001"), "Density", "150");
    ASSERT_NO_FATAL_FAILURE(saveStoppedAt(p.viewer.get(), c.stopAt));

    for (int round = 0; round < 2; round++) {
      Started loaded;
      loaded.load("proj");
      EXPECT_EQ(S(TQ_Object::_execStatus), "") << loaded.out;
      for (const char* id : {"s1", "s2"}) {
        ASSERT_NE(loaded.sim(id), nullptr);
        EXPECT_DOUBLE_EQ(loaded.sim(id)->EndTime, c.newSave ? 7 : 2) << id;
      }
      TQ_Object* area = loaded.viewer->ObjectById("Project/ReleaseAreas/rel_0001");
      ASSERT_NE(area, nullptr);
      EXPECT_EQ(S(area->Get("Density")), c.newSave ? "150" : "200");
      for (const auto& e : fs::recursive_directory_iterator("proj")) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.find(".saving"), std::string::npos) << e.path();
        EXPECT_EQ(name.find(".save_commit"), std::string::npos) << e.path();
      }
    }
  }
}

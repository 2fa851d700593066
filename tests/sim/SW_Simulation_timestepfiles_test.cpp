// Time-step files: names, the layout a file starts with, a bit-exact round
// trip, damaged or lying files refused with the state unchanged, the
// sections a reader tolerates, and the clean-up of later steps.
#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_System.h"
#include "sim_test_support.h"
#include "timestep_test_support.h"

using sim_test::S;
using timestep_test::Snapshot;
using timestep_test::StepTree;

namespace {

std::string int32(int v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string tag(const std::string& t) { return int32(static_cast<int>(t.size())) + t; }

TEST(SW_SimulationTimeStepFiles, NamesAndTimesFromNames) {
  const struct {
    double t;
    const char* name;
  } names[] = {{0, "at_0000000.0000"},     {12.5, "at_0000012.5000"},
               {-3.25, "at_-000003.2500"}, {9999999.99994, "at_9999999.9999"},
               {1e7, "at_10000000.0000"},  {123456789.5, "at_123456789.5000"}};
  for (const auto& n : names) {
    EXPECT_EQ(S(SW_Simulation::TimeStepFileName(n.t)), n.name) << n.t;
    EXPECT_NEAR(SW_Simulation::TimeStepFromName(n.name), n.t, 1e-4) << n.name;
  }
  EXPECT_EQ(SW_Simulation::TimeStepFromName("x_12"), -1);
  EXPECT_EQ(SW_Simulation::TimeStepFromName("at_abc"), -1);
  EXPECT_EQ(SW_Simulation::TimeStepFromName(""), -1);
  // Byte order is time order for the usual times.
  EXPECT_LT(S(SW_Simulation::TimeStepFileName(9.5)), S(SW_Simulation::TimeStepFileName(10)));
}

TEST(SW_SimulationTimeStepFiles, FileStartsWithItsTagsTimeAndPeakEnergy) {
  StepTree t;
  t.sim->CurrentTime = 5;
  t.sim->PeakKineticEnergy = 77.25;
  t.sim->Set("SaveTimeStep", "ignored");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(
      t.messages.count("saving time step data to proj/Simulations/s/at_0000005.0000.TimeStep"), 2);
  const std::string bytes = tq_test::ReadFile("proj/Simulations/s/at_0000005.0000.TimeStep");
  double five = 5, energy = 77.25;
  const std::string head = tag("SW_Simulation::TimeStep:v0") + tag("SW_Simulation:v1") +
                           std::string(reinterpret_cast<const char*>(&five), 8) +
                           std::string(reinterpret_cast<const char*>(&energy), 8) +
                           tag("particles") + tag("SW_Particles:v0");
  ASSERT_GE(bytes.size(), head.size());
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  const std::string tail = tag("SW_Simulation_Flow::TimeStep:end");
  EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
  // Nothing is left under the temporary name, and nothing counts as loaded.
  EXPECT_EQ(TQ_System::FileExists("proj/Simulations/s/at_0000005.0000.TimeStep.tmp"), 0);
  EXPECT_EQ(S(t.sim->CurrentTimeStep), "");
}

TEST(SW_SimulationTimeStepFiles, RoundTripRestoresEveryStoredListBitForBit) {
  StepTree t;
  t.Fill(12.5);
  const Snapshot saved(*t.sim);
  t.sim->Set("SaveTimeStep", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");

  t.Perturb();
  ASSERT_FALSE(Snapshot(*t.sim) == saved);
  t.sim->Set("LoadTimeStep", "at_0000012.5000");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_TRUE(Snapshot(*t.sim) == saved) << Snapshot(*t.sim).Diff(saved);
  EXPECT_EQ(S(t.sim->CurrentTimeStep), "at_0000012.5000");
  EXPECT_EQ(t.messages.count("loading time step data from proj/Simulations/s/at_0000012.5000"
                             ".TimeStep done."),
            1);
  // The particles are back on the mesh, and the flow depth was rebuilt.
  EXPECT_EQ(t.sim->_particles->_cells.count, t.sim->_particles->NumParticles());
  const int cell = t.mesh->CellContainingPoint(TQ_Vec2(15, 5), -1);
  EXPECT_GT(t.sim->_flowDepth->values[t.mesh->_lcv[cell][0]], 0.0f);
}

TEST(SW_SimulationTimeStepFiles, EmptyNameChangesNothingAndAMissingFileFails) {
  StepTree t;
  t.Fill(3);
  const Snapshot before(*t.sim);
  t.sim->Set("LoadTimeStep", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(t.messages.all().size(), 0u);
  // A missing step fails, so that a macro does not go on to export the
  // state held under the name of the step it asked for.
  t.sim->Set("LoadTimeStep", "at_0000099.0000");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            S(t.sim->IdAbs()) + " cannot open proj/Simulations/s/at_0000099.0000.TimeStep");
  EXPECT_EQ(t.messages.count("INFO:cannot open proj/Simulations/s/at_0000099.0000.TimeStep"), 1);
  EXPECT_TRUE(Snapshot(*t.sim) == before);
}

// Every damaged variant of a good file either loads (only where the format
// lets a file end early) or fails with a status and the state as it was.
TEST(SW_SimulationTimeStepFiles, TruncatedFilesFailWholeOrLoad) {
  StepTree t;
  t.Fill(5);
  t.sim->Set("SaveTimeStep", "");
  const std::string good = tq_test::ReadFile("proj/Simulations/s/at_0000005.0000.TimeStep");
  const std::string firstEnd = tag("SW_Simulation::TimeStep:end");
  const size_t firstPartEnd = good.find(firstEnd) + firstEnd.size();
  ASSERT_NE(good.find(firstEnd), std::string::npos);
  t.Fill(1);  // another state to stay put
  const Snapshot before(*t.sim);

  int failures = 0;
  for (size_t len = 0; len < good.size(); len += (len < firstPartEnd ? 13 : 1)) {
    tq_test::WriteFile("proj/Simulations/s/cut.TimeStep", good.substr(0, len));
    TQ_Object::_execStatus = "";
    t.sim->Set("LoadTimeStep", "cut");
    const std::string status = S(TQ_Object::_execStatus);
    if (len < firstPartEnd) {
      ASSERT_NE(status, "") << len;
      ASSERT_TRUE(Snapshot(*t.sim) == before) << len << Snapshot(*t.sim).Diff(before);
      failures++;
    } else if (status != "") {
      EXPECT_EQ(status, "Project/Simulations/s cannot load timestep data") << len;
      ASSERT_TRUE(Snapshot(*t.sim) == before) << len;
    } else {
      EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 5);  // loaded: put the other state back
      t.Fill(1);
    }
  }
  EXPECT_GT(failures, 20);
  tq_test::WriteFile("proj/Simulations/s/cut.TimeStep", good.substr(0, firstPartEnd));
  t.sim->Set("LoadTimeStep", "cut");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 5);
}

// The offset of the int32 count that follows a section's record tag.
size_t countAfter(const std::string& bytes, const std::string& section, const std::string& record) {
  const size_t at = bytes.find(tag(section) + tag(record));
  EXPECT_NE(at, std::string::npos) << section;
  return at + tag(section).size() + tag(record).size();
}

TEST(SW_SimulationTimeStepFiles, LyingCountsAndForeignHeadsAreRefused) {
  StepTree t;
  t.Fill(5);
  t.sim->Set("SaveTimeStep", "");
  const std::string good = tq_test::ReadFile("proj/Simulations/s/at_0000005.0000.TimeStep");
  const int n = t.sim->_particles->NumParticles();
  t.Fill(1);
  const Snapshot before(*t.sim);

  const size_t velocity = countAfter(good, "particles:Velocity", "SW_VectorField:v0");
  const size_t mass = countAfter(good, "particles:Mass", "SW_ScalarField:v0");
  const size_t positions = countAfter(good, "particles:Position", "SW_Mesh:v1");
  const size_t flags = countAfter(good, "particles", "SW_Particles:v0");
  const size_t peak = countAfter(good, "peakDepth", "SW_ScalarField:sparse:v0");
  const struct {
    const char* what;
    size_t offset;
    int value;
    const char* status;
  } cases[] = {
      {"negative velocity count", velocity, -1, "cannot load timestep data"},
      {"huge velocity count", velocity, 0x7fffffff, "cannot load timestep data"},
      {"mass count beyond the file", mass, 1 << 28, "cannot load timestep data"},
      {"one mass too few", mass, n - 1, "cannot load timestep data"},
      {"position count off by one", positions, n + 1, "cannot load timestep data"},
      {"negative flag count", flags, -5, "cannot load timestep data"},
      {"huge peak field", peak, 0x40000000, "cannot load timestep data"},
      {"peak field longer than the mesh", peak, 10000, "cannot load timestep data"},
      {"first tag length", 0, 0x7ffffff0, "cannot load basic data"},
      {"first tag too short", 0, 25, "cannot load basic data"},
  };
  // The status names the step; the log says what in the file failed.
  const std::string told = "ERROR: proj/Simulations/s/bad.TimeStep cannot be loaded: ";
  for (const auto& c : cases) {
    std::string bytes = good;
    std::memcpy(&bytes[c.offset], &c.value, 4);
    tq_test::WriteFile("proj/Simulations/s/bad.TimeStep", bytes);
    const int toldBefore = t.messages.count(told);
    t.sim->Set("LoadTimeStep", "bad");
    EXPECT_EQ(S(TQ_Object::_execStatus), std::string("Project/Simulations/s ") + c.status)
        << c.what;
    EXPECT_EQ(t.messages.count(told), toldBefore + 1) << c.what;
    EXPECT_TRUE(Snapshot(*t.sim) == before) << c.what << Snapshot(*t.sim).Diff(before);
  }
  // A record tag of neither version.
  std::string bytes = good;
  bytes.replace(bytes.find("SW_Simulation:v1"), 16, "SW_Simulation:v7");
  tq_test::WriteFile("proj/Simulations/s/bad.TimeStep", bytes);
  t.sim->Set("LoadTimeStep", "bad");
  EXPECT_NE(S(TQ_Object::_execStatus).find("Project/Simulations/s: IO error at src/"),
            std::string::npos);
  EXPECT_TRUE(Snapshot(*t.sim) == before);
}

// Lists that do not fit each other or the mesh were written by a broken
// state or for another mesh: the file is read whole and still refused.
TEST(SW_SimulationTimeStepFiles, ListsThatDoNotFitAreRefused) {
  const struct {
    const char* what;
    void (*spoil)(SW_Simulation&);
    const char* message;
  } cases[] = {
      {"mass list short", [](SW_Simulation& s) { s._particles->_massValues.count--; },
       "the particle lists do not match the particle positions"},
      {"enthalpy list short", [](SW_Simulation& s) { s._particles->_totalEnthalpyValues.count--; },
       "the particle lists do not match the particle positions"},
      {"flags short", [](SW_Simulation& s) { s._particles->_flags.count--; },
       "the particle lists do not match the particle positions"},
      {"peak field of another mesh", [](SW_Simulation& s) { s._peakFlowDepth->values.count--; },
       "peakDepth has another size than the mesh"},
      {"entrainment enthalpy per vertex",
       [](SW_Simulation& s) { s._entrainmentEnth->values.Append(1.0f); },
       "entrainmentEnthalpy has another size than the mesh"},
      // A run stops before a state stops being a number: such a file is damaged.
      {"position no point",
       [](SW_Simulation& s) { s._particles->_position->_x.data[2].y = std::nan(""); },
       "the position of particle 2 is not a finite point"},
      {"velocity no vector",
       [](SW_Simulation& s) { s._particles->_velocityValues.data[0].z = INFINITY; },
       "the velocity of particle 0 is not a finite vector"},
      {"mass no number", [](SW_Simulation& s) { s._particles->_massValues.data[1] = NAN; },
       "the mass of particle 1 is not a finite number"},
      {"acceleration no number", [](SW_Simulation& s) { s._flowAcceleration.data[7].y = NAN; },
       "flowAcceleration at vertex 7 is not a finite number"},
      {"acceleration twice at a vertex",
       [](SW_Simulation& s) { s._accelerationVertices.Append(2); },
       "flowAcceleration names vertex 2 twice"},
  };
  for (const auto& c : cases) {
    StepTree t;
    t.Fill(5);
    c.spoil(*t.sim);
    t.sim->Set("SaveTimeStep", "");
    t.Fill(1);
    const Snapshot before(*t.sim);
    t.sim->Set("LoadTimeStep", "at_0000005.0000");
    EXPECT_EQ(S(TQ_Object::_execStatus), "Project/Simulations/s cannot load timestep data")
        << c.what;
    EXPECT_EQ(t.messages.count(c.message), 1) << c.what;
    EXPECT_TRUE(Snapshot(*t.sim) == before) << c.what;
  }
}

TEST(SW_SimulationTimeStepFiles, ReaderAcceptsOldRecordsExtraSectionsAndAShortFile) {
  StepTree t;
  t.Fill(5);
  t.sim->Set("SaveTimeStep", "");
  const std::string good = tq_test::ReadFile("proj/Simulations/s/at_0000005.0000.TimeStep");
  const std::string firstEnd = tag("SW_Simulation::TimeStep:end");
  const size_t endAt = good.find(firstEnd);
  const int nv = t.mesh->NumVertices();

  // A version-0 record holds the time only; bottom pressure and a tag
  // without payload may stand in the first part.
  std::string v0 = good;
  const size_t record = v0.find("SW_Simulation:v1");
  v0.replace(record, 16, "SW_Simulation:v0");
  v0.erase(record + 16 + 8, 8);  // the peak kinetic energy
  std::string pressure = tag("bottomPressure") + tag("SW_ScalarField:v0") + int32(nv);
  for (int k = 0; k < nv; k++) {
    const float p = 100.0f + k;
    pressure.append(reinterpret_cast<const char*>(&p), 4);
  }
  v0.insert(v0.find(firstEnd), tag("someLaterTag") + pressure);
  tq_test::WriteFile("proj/Simulations/s/old.TimeStep", v0);
  t.Fill(1);
  t.sim->PeakKineticEnergy = 3.5;
  t.sim->Set("LoadTimeStep", "old");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 5);
  EXPECT_DOUBLE_EQ(t.sim->PeakKineticEnergy, 3.5);
  ASSERT_EQ(t.sim->_bottomPressure->values.count, nv);
  EXPECT_EQ(t.sim->_bottomPressure->values[7], 107.0f);

  // Ending after the first part: the enthalpies are not read. With the
  // particle count unchanged they keep their values.
  tq_test::WriteFile("proj/Simulations/s/short.TimeStep", good.substr(0, endAt + firstEnd.size()));
  t.Fill(1);
  const float enthalpy0 = t.sim->_particles->_totalEnthalpyValues[0];
  const float cellEnthalpy = t.sim->_entrainmentEnth->values[3];
  t.sim->Set("LoadTimeStep", "short");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(t.sim->_particles->_totalEnthalpyValues[0], enthalpy0);
  EXPECT_EQ(t.sim->_entrainmentEnth->values[3], cellEnthalpy);
  // With another count they get released snow's enthalpy instead of being dropped.
  t.sim->_particles->Clear();
  t.sim->Set("LoadTimeStep", "short");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(t.sim->_particles->NumParticles(), 3);
  EXPECT_EQ(t.sim->_particles->_totalEnthalpyValues.count, 3);

  // A writer before the flow's acceleration ended at the enthalpy part: its
  // file loads, and the next pass carries no field. A part after the flow
  // part is a later writer's and is left unread.
  const std::string enthalpyEnd = tag("SW_Simulation_Enthalpy::TimeStep:end");
  ASSERT_NE(good.find(enthalpyEnd), std::string::npos);
  tq_test::WriteFile("proj/Simulations/s/older.TimeStep",
                     good.substr(0, good.find(enthalpyEnd) + enthalpyEnd.size()));
  tq_test::WriteFile("proj/Simulations/s/newer.TimeStep", good + tag("laterPart") + "\x07");
  t.Fill(1);
  t.sim->Set("LoadTimeStep", "older");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 5);
  EXPECT_EQ(t.sim->_accelerationUntil, -1);
  EXPECT_EQ(t.sim->_accelerationVertices.count, 0);
  t.sim->Set("LoadTimeStep", "newer");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(t.sim->_accelerationUntil, 5);
  EXPECT_EQ(t.sim->_accelerationVertices.count, 3);
}

TEST(SW_SimulationTimeStepFiles, SaveNeedsAProjectDirectoryAndKeepsAnEarlierFileOnFailure) {
  StepTree t;
  t.Fill(5);
  t.sim->_projectDir = "";
  t.sim->Set("SaveTimeStep", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(t.messages.all().size(), 0u);

  t.sim->_projectDir = "nowhere/s";
  t.sim->Set("SaveTimeStep", "");
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "Project/Simulations/s cannot open nowhere/s/at_0000005.0000.TimeStep");

  // An earlier file of the same time stays whole when writing fails.
  t.sim->_projectDir = "proj/Simulations/s";
  t.sim->Set("SaveTimeStep", "");
  const std::string earlier = tq_test::ReadFile("proj/Simulations/s/at_0000005.0000.TimeStep");
  mkdir("proj/Simulations/s/at_0000005.0000.TimeStep.tmp", 0777);
  t.sim->_particles->_massValues[0] = 99;
  t.sim->Set("SaveTimeStep", "");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(tq_test::ReadFile("proj/Simulations/s/at_0000005.0000.TimeStep"), earlier);
}

TEST(SW_SimulationTimeStepFiles, RemovesOnlyStepsLaterThanTheCurrentTime) {
  StepTree t;
  for (double time : {0.0, 5.0, 10.0, 15.0}) {
    t.sim->CurrentTime = time;
    t.sim->SaveTimeStep("");
  }
  tq_test::WriteFile("proj/Simulations/s/at_abc.TimeStep", "x");
  tq_test::WriteFile("proj/Simulations/s/at_0000020.0000.other", "x");
  t.sim->CurrentTime = 5;
  t.sim->DeltaT = 0.1;
  t.sim->RemoveObsoleteTimeStepFiles();
  EXPECT_EQ(S(t.sim->Get("TimeStepsList")),
            "at_0000000.0000%TQ_SEP%at_0000005.0000%TQ_SEP%at_abc%TQ_SEP%");
  EXPECT_EQ(TQ_System::FileExists("proj/Simulations/s/at_0000020.0000.other"), 1);
  // Within half a step counts as the current time.
  t.sim->CurrentTime = -0.04;
  t.sim->RemoveObsoleteTimeStepFiles();
  EXPECT_EQ(S(t.sim->Get("TimeStepsList")), "at_0000000.0000%TQ_SEP%at_abc%TQ_SEP%");
}

// The conversion of the flow velocity runs a class script, which may reach
// its simulation: a stored step loaded under the export is refused naming
// the field being converted, the state stays as it was, and no file is
// written from mixed values.
TEST(SW_SimulationTimeStepFiles, AVelocityConversionCannotLoadAStepUnderItsExport) {
  StepTree t;
  t.Fill(0.75, 2);
  t.sim->Set("SaveTimeStep", "");
  t.Fill(1);
  const Snapshot before(*t.sim);
  ASSERT_GT(t.sim->_velocity->values.count, 0);
  void* saved = SW_VectorField::_orx_sci_namespace;
  SW_VectorField::_orx_sci_namespace = t.sim->_velocity->Load_ORX_SCI_code(
      "//orx_sci\n"
      "void getDataConversion(char n[]) { strcpy(n, \"conv\"); }\n"
      "void conv(double v[]) {\n"
      "  set(\"..\", \"LoadTimeStep\", \"at_0000000.7500\");\n"
      "  v[0] = 2 * v[0];\n"
      "}\n");
  tq_test::CaptureStdout([&] { t.sim->_velocity->Set("ExportValues", "v.txt"); });
  SW_VectorField::_orx_sci_namespace = saved;
  EXPECT_GE(t.messages.count("cannot load a time step into Project/Simulations/s: a running "
                             "command uses Project/Simulations/s/Velocity"),
            1);
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "Project/Simulations/s/Velocity: the value conversion failed; v.txt is not written");
  EXPECT_FALSE(TQ_System::FileExists("v.txt"));
  EXPECT_TRUE(Snapshot(*t.sim) == before) << Snapshot(*t.sim).Diff(before);
  EXPECT_DOUBLE_EQ(t.sim->CurrentTime, 1);
}

}  // namespace

// The result fields are stored as runs of what the snow touched; a file of
// an earlier build, every value written, loads to the same state.
TEST(SW_SimulationTimeStepFiles, ALoadedStepShowsTheCoversEnthalpyWhereItsSnowIsGone) {
  StepTree t;
  t.Fill(5);
  // The set-up's cover: below freezing, so its enthalpy is not 0 anywhere.
  t.sim->GlobalEntrainmentMinZ = -1e6;
  t.sim->GlobalEntrainmentTemperature = -10;
  t.sim->InitializeCellEntrainmentMass();
  SW_ScalarField& mass = *t.sim->_entrainmentMass;
  SW_ScalarField& enth = *t.sim->_entrainmentEnth;
  ASSERT_GT(mass.values.count, 6);
  ASSERT_LT(enth.values[0], 0.0f);
  // Swept bare, or never covered: the run keeps the set-up's enthalpy there.
  for (int c = 0; c < mass.values.count; c += 2) mass.values[c] = 0;
  const Snapshot saved(*t.sim);
  t.sim->Set("SaveTimeStep", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  t.Perturb();
  t.sim->Set("LoadTimeStep", "at_0000005.0000");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_TRUE(Snapshot(*t.sim) == saved) << Snapshot(*t.sim).Diff(saved);
}

TEST(SW_SimulationTimeStepFiles, SparseFieldsCostWhatTheSnowTouchedAndDenseFilesStillLoad) {
  StepTree t;
  t.Fill(5);
  // Snow on one corner of the mesh only.
  for (SW_ScalarField* f : {t.sim->_peakFlowDepth, t.sim->_dynamicPeakPressure,
                            t.sim->_peakForcePerWidth, t.sim->_peakTorquePerWidth,
                            t.sim->_frontArrivalTime, t.sim->_entrainmentMass,
                            t.sim->_entrainmentEnth})
    for (int k = 3; k < f->values.count; k++) f->values[k] = 0;
  t.sim->LoadFinalizePriv();
  const Snapshot saved(*t.sim);
  t.sim->Set("SaveTimeStep", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string sparse = tq_test::ReadFile("proj/Simulations/s/at_0000005.0000.TimeStep");

  // The same step as an earlier build wrote it: each field section whole.
  std::string dense = sparse;
  for (const SW_ScalarField* f :
       {t.sim->_peakFlowDepth, t.sim->_dynamicPeakPressure, t.sim->_peakForcePerWidth,
        t.sim->_peakTorquePerWidth, t.sim->_frontArrivalTime, t.sim->_entrainmentMass,
        t.sim->_entrainmentEnth}) {
    const char* section = f == t.sim->_peakFlowDepth          ? "peakDepth"
                          : f == t.sim->_dynamicPeakPressure  ? "dynPeakPressure"
                          : f == t.sim->_peakForcePerWidth    ? "peakPressPerWidth"
                          : f == t.sim->_peakTorquePerWidth   ? "peakTorquePerWidth"
                          : f == t.sim->_frontArrivalTime     ? "frontArrivalTime"
                          : f == t.sim->_entrainmentMass      ? "entrainmentMass"
                                                              : "entrainmentEnthalpy";
    const std::string head = tag(section) + tag("SW_ScalarField:sparse:v0");
    const size_t at = dense.find(head);
    ASSERT_NE(at, std::string::npos) << section;
    // Count, runs, and each run's head and values.
    size_t end = at + head.size();
    int count, runs;
    std::memcpy(&count, &dense[end], 4);
    std::memcpy(&runs, &dense[end + 4], 4);
    EXPECT_EQ(count, f->values.count) << section;
    end += 8;
    for (int r = 0; r < runs; r++) {
      int length;
      std::memcpy(&length, &dense[end + 4], 4);
      end += 8 + 4 * static_cast<size_t>(length);
    }
    std::string whole = tag(section) + tag("SW_ScalarField:v0") + int32(count);
    whole.append(reinterpret_cast<const char*>(f->values.data), 4 * static_cast<size_t>(count));
    dense.replace(at, end - at, whole);
  }
  // Most of the 55 vertices and 40 cells hold no snow.
  ASSERT_LT(sparse.size() + 500, dense.size());
  tq_test::WriteFile("proj/Simulations/s/old.TimeStep", dense);
  t.Perturb();
  t.sim->Set("LoadTimeStep", "old");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_TRUE(Snapshot(*t.sim) == saved) << Snapshot(*t.sim).Diff(saved);
  t.Perturb();
  t.sim->Set("LoadTimeStep", "at_0000005.0000");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_TRUE(Snapshot(*t.sim) == saved) << Snapshot(*t.sim).Diff(saved);
}

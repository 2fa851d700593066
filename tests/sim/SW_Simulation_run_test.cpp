// Run control: the status and progress files, the visibility of the run
// commands, settings refused before anything changes, the output cadence of
// the time-step files, continuing from a stored step, the stop criterion,
// an interruption from outside and a user law that fails during a run.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "SW_ResistanceArea.h"
#include "SW_SourceLine.h"
#include "SW_WallLine.h"
#include "TQ_UserObj.h"
#include "run_test_support.h"

using sim_test::S;

namespace {

using run_test::RunTree;

// The names in the simulation's directory ending in ".TimeStep", sorted.
std::vector<std::string> timeSteps(const RunTree& w) {
  std::vector<std::string> names;
  if (DIR* d = opendir(w.Dir().c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n.size() > 9 && n.compare(n.size() - 9, 9, ".TimeStep") == 0)
        names.push_back(n.substr(0, n.size() - 9));
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A rheology script whose tau (time t, bottom pressure p) has the body given.
void writeLaw(const char* name, const std::string& globals, const std::string& body) {
  sim_test::WriteRheology(name, globals +
                                    "double tau(double p, double v, double h, double d, double t,\n"
                                    "  double x[3], double n[3], double e) {\n" +
                                    body + "}\n");
}

std::vector<std::string> names(std::initializer_list<const char*> times) {
  std::vector<std::string> out;
  for (const char* t : times) out.push_back(t);
  return out;
}

// A flat 100 m x 40 m plane with a 20 m square of 1 m snow, set up.
struct SmallRun : RunTree {
  SmallRun() {
    Area(sim->_releaseAreas, 40, 10, 60, 30, 1.0);
    Attach();
    sim->Set("DeltaT", "0.1");
    TQ_Object::_execStatus = "";
  }
  void Run() { sim->Set("Run", ""); }
  // A run to 2 s with a file every 0.2 s under the friction law given.
  void RunWithLaw(const char* law) {
    sim->Set("FrictionType", law);
    sim->Set("EndTime", "2");
    sim->Set("DeltaOut", "0.2");
    Run();
  }
};

TEST(SW_SimulationRun, StatusFilesAreWrittenWholeAndReadBack) {
  RunTree w;
  SW_Simulation& s = *w.sim;
  EXPECT_EQ(S(s.Status()), "unknown");
  EXPECT_EQ(S(s.StatusInfo()), "");
  s.Status("running");
  EXPECT_EQ(S(s.Get("Status")), "running");
  EXPECT_EQ(tq_test::ReadFile(w.Dir() + ".simulation_status"), "running\n");
  s.StatusInfo("at time 0s");
  EXPECT_EQ(S(s.Get("StatusInfo")), "at time 0s");  // no blank line after it
  // A status word longer than 63 characters is cut there.
  const std::string word(70, 'x');
  s.Status(word.c_str());
  EXPECT_EQ(S(s.Status()), std::string(63, 'x'));
  // Another process may leave blanks around the word.
  tq_test::WriteFile(w.Dir() + ".simulation_status", "\n  interrupted  \n");
  EXPECT_EQ(S(s.Status()), "interrupted");
  // No temporary file is left beside them.
  int files = 0;
  DIR* d = opendir(w.Dir().c_str());
  while (dirent* e = readdir(d)) files += e->d_name[0] != '.' || std::string(e->d_name).size() > 2;
  closedir(d);
  EXPECT_EQ(files, 2);
  // Without a project directory they stay in this process: unsaved
  // projects in one working directory never meet.
  s._projectDir = "";
  s.Set("Interrupt", "");
  EXPECT_EQ(S(s.Status()), "interrupted");
  struct stat st {};
  EXPECT_NE(stat(".simulation_status", &st), 0);
  // A directory that does not exist is skipped silently.
  s._projectDir = "no/such/dir";
  s.Status("finished");
  EXPECT_EQ(S(s.Status()), "unknown");
}

TEST(SW_SimulationRun, VisibilityFollowsMeshStatusAndCoupling) {
  RunTree w;
  SW_Simulation bare("bare", nullptr);
  EXPECT_EQ(S(bare.Get("RunVis")), "r");  // no mesh
  w.Attach();
  SW_Simulation& s = *w.sim;
  EXPECT_EQ(S(s.Get("RunVis")), "w");
  EXPECT_EQ(S(s.Get("ContinueVis")), "w");
  EXPECT_EQ(S(s.Get("InterruptVis")), "r");
  for (const char* busy : {"running", "started"}) {
    s.Status(busy);
    EXPECT_EQ(S(s.Get("RunVis")), "r") << busy;
    EXPECT_EQ(S(s.Get("ContinueVis")), "r") << busy;
  }
  EXPECT_EQ(S(s.Get("InterruptVis")), "r");  // "started" is no run to interrupt yet
  s.Status("running");
  EXPECT_EQ(S(s.Get("InterruptVis")), "w");
  s.Status("finished");
  s.Set("InteractionTypeWithFluidAbove", "particles suspension");
  EXPECT_EQ(S(s.Get("RunVis")), "r");  // no powder-snow mesh
  s.Set("PsaMesh", "../../DHMs/plane_simulation");
  EXPECT_EQ(S(s.Get("RunVis")), "w");
  EXPECT_EQ(S(s.Get("ContinueVis")), "r");  // no restart file recorded
}

TEST(SW_SimulationRun, RestartFileOfTheCurrentTime) {
  sim_test::UseAttributeDirs();
  SW_Simulation s("s", nullptr);
  s.DeltaT = 0.1;
  const struct {
    const char* list;
    double time;
    const char* file;
  } cases[] = {
      {"", 0, ""},
      {"a%TQ_SEP%1%TQ_SEP%b%TQ_SEP%2%TQ_SEP%", 2.05, "b"},
      {"a%TQ_SEP%1%TQ_SEP%b%TQ_SEP%2%TQ_SEP%", 1, "a"},
      {"a%TQ_SEP%1%TQ_SEP%b%TQ_SEP%2%TQ_SEP%", 1.5, ""},
      {"a%TQ_SEP%1%TQ_SEP%b%TQ_SEP%1.05%TQ_SEP%", 1, "b"},  // the later pair wins
      {"1%TQ_SEP%", 1, ""},                                  // unpaired
      {"x%TQ_SEP%a%TQ_SEP%3%TQ_SEP%", 3, "a"},
  };
  for (const auto& c : cases) {
    s._psaRestartFiles = c.list;
    s.CurrentTime = c.time;
    EXPECT_EQ(S(s.PsaCurrentRestartFile()), c.file) << c.list << " at " << c.time;
  }
}

TEST(SW_SimulationRun, UnsoundSettingsAreRefusedBeforeAnythingChanges) {
  // The release settings matter to "Run" only: "Continue" from a state
  // with particles does not set up again.
  const struct {
    const char* id;
    const char* value;
    bool continueToo;
  } cases[] = {
      {"DeltaT", "0", true},        {"DeltaT", "-0.1", true},   {"DeltaT", "nan", true},
      {"DeltaT", "inf", true},      {"DeltaOut", "0.04", true}, {"DeltaOut", "nan", true},
      {"EndTime", "inf", true},     {"EndTime", "nan", true},   {"Density", "0", false},
      {"DeltaT", "1e-30", true},  // too small to advance the time: the loop would not end
      {"EndTime", "1e308", true},
      {"MassPerParticleDeterminationMethod", "direct", false},  // MassPerParticle 0 below
  };
  for (const auto& c : cases) {
    SmallRun w;
    w.sim->Set("MassPerParticle", "0");
    w.sim->Set("MassPerParticleDeterminationMethod", "delta-depth per particle");
    const int particles = w.P().NumParticles();
    ASSERT_GT(particles, 0);
    w.sim->CurrentTime = 7;
    tq_test::WriteFile(w.Dir() + "at_0000009.0000.TimeStep", "later result");
    w.sim->Set(c.id, c.value);
    for (const char* command : {"Run", "Continue"}) {
      if (!c.continueToo && std::string(command) == "Continue") break;
      w.sim->Set(command, "");
      EXPECT_NE(S(TQ_Object::_execStatus), "") << c.id << "=" << c.value << " " << command;
      EXPECT_EQ(w.Count("computing time step"), 0) << c.id << "=" << c.value;
      EXPECT_EQ(w.sim->CurrentTime, 7) << c.id << "=" << c.value;
      EXPECT_EQ(w.P().NumParticles(), particles) << c.id << "=" << c.value;
      EXPECT_EQ(S(w.sim->Status()), "unknown") << c.id << "=" << c.value;
      EXPECT_EQ(timeSteps(w), names({"at_0000009.0000"})) << c.id << "=" << c.value;
    }
  }
}

TEST(SW_SimulationRun, TheTimeReadsTheEndTimeAfterManySteps) {
  // 2000 steps of 0.1 s summed one by one end at 199.99999999999...; a
  // script comparing the time with EndTime must see 200. A continuation
  // counts on from where it starts.
  SmallRun w;
  w.sim->Set("EndTime", "200");
  w.sim->Set("DeltaOut", "1000");
  w.Run();
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.sim->CurrentTime, 200.0);
  EXPECT_EQ(S(w.sim->Get("CurrentTime")), "200");
  w.sim->Set("EndTime", "200.3");
  w.sim->Set("Continue", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.sim->CurrentTime, 200.3);

  struct Case {
    double start;
    long long steps;
    double dt, expected;
  };
  const Case cases[] = {
      {0, 2000, 0.1, 200},  {0, 3, 0.1, 0.3},  {12.5, 10, 0.05, 13},
      {0, 7, 1e-9, 7e-9},   {1e6, 1, 1e-9, 1e6 + 1e-9},  {1e6, 3, 1e-9, 1e6 + 3e-9},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SW_Simulation::StepTime(c.start, c.steps, c.dt), c.expected)
        << c.start << " + " << c.steps << " x " << c.dt;
}

TEST(SW_SimulationRun, ContinueWithoutParticlesAfterTimeZeroIsRefused) {
  // Setting up again would put the time back to 0 and delete later results.
  SmallRun w;
  w.sim->Set("EndTime", "0.5");
  w.Run();
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  w.P().Clear();
  w.sim->Set("EndTime", "1");
  w.sim->Set("Continue", "");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("holds no particles at time 0.5 s"), 1);
  EXPECT_NEAR(w.sim->CurrentTime, 0.5, 1e-9);
  EXPECT_EQ(timeSteps(w), names({"at_0000000.0000", "at_0000000.5000"}));
  EXPECT_EQ(S(w.sim->Status()), "finished");  // from the run before
}

TEST(SW_SimulationRun, NothingToReleaseStartsNothing) {
  RunTree w;
  w.Attach();
  w.sim->Set("$source_strength", "0");
  w.sim->Set("Run", "");
  EXPECT_EQ(w.Count("INFO: No release areas defined! Simulation will not be started!"), 1);
  EXPECT_EQ(w.Count("running simulation"), 0);
  EXPECT_EQ(S(w.sim->Status()), "unknown");
  // A calling script must see that nothing ran.
  EXPECT_NE(S(TQ_Object::_execStatus), "");

  // No mesh: "Run" and "Continue" report it with a status as well.
  RunTree bare;
  bare.Area(bare.sim->_releaseAreas, 40, 10, 60, 30, 1.0);
  for (const char* command : {"Run", "Continue"}) {
    TQ_Object::_execStatus = "";
    bare.sim->Set(command, "");
    EXPECT_NE(S(TQ_Object::_execStatus), "") << command;
    EXPECT_EQ(S(bare.sim->Status()), "unknown") << command;
  }
  EXPECT_EQ(bare.Count("INFO: simulation s has no valid mesh assigned!"), 2);
}

TEST(SW_SimulationRun, SettingsThatWouldLoseTheSnowAreRefusedOnRunAndContinue) {
  // Each of these once ran to "finished" with every particle removed or
  // massless. A continuation is refused as well as a fresh run.
  const struct {
    std::vector<std::pair<const char*, const char*>> settings;
    const char* message;
  } cases[] = {
      {{{"BedFrictionAngle", "nan"}}, "BedFrictionAngle nan is outside [0, 90) degrees"},
      {{{"BedFrictionAngle", "90"}}, "BedFrictionAngle 90 is outside [0, 90) degrees"},
      {{{"BedFrictionAngle", "-5"}}, "BedFrictionAngle -5 is outside [0, 90)"},
      {{{"InternalFrictionAngle", "90"}}, "InternalFrictionAngle 90 is outside [0, 90)"},
      {{{"DynamicFrictionCoefficient", "nan"}}, "DynamicFrictionCoefficient nan is outside [0, "},
      {{{"GlobalEntrainmentAreaWeight", "inf"}}, "GlobalEntrainmentAreaWeight inf is outside [0"},
      {{{"GlobalEntrainmentMinZ", "nan"}}, "GlobalEntrainmentMinZ nan is outside"},
      {{{"Density", "0"}}, "Density 0 is outside [1.17549e-38, 917] kg/m3"},
      {{{"Density", "-200"}}, "Density -200 is outside [1.17549e-38, 917] kg/m3"},
      // A friction, a mixing, a resistance or a snow cover below 0 makes
      // energy or snow.
      {{{"DynamicFrictionCoefficient", "-1"}},
       "DynamicFrictionCoefficient -1 is outside [0, 3.40282e+38]"},
      {{{"GlobalEntrainmentAreaWeight", "-100"}},
       "GlobalEntrainmentAreaWeight -100 is outside [0, 91700] kg/m2"},
      {{{"EntrainmentShearResistance", "-5"}}, "EntrainmentShearResistance -5 is outside [0, "},
      {{{"EntrainmentErosionEnergy", "-1"}},
       "EntrainmentErosionEnergy -1 is outside [0, 3.40282e+38] J/kg"},
      // Each of these once ran to "finished" with speeds no slope gives.
      {{{"SubgridMixingFactor", "-1"}}, "SubgridMixingFactor -1 is outside [0, 3.40282e+38]"},
      {{{"SubgridMixingFactor", "-100"}}, "SubgridMixingFactor -100 is outside [0, "},
      {{{"RestitutionCoefficient", "-3"}}, "RestitutionCoefficient -3 is outside [0, 1]"},
      {{{"RestitutionCoefficient", "5"}}, "RestitutionCoefficient 5 is outside [0, 1]"},
      {{{"CurvatureReductionFactor", "1e30"}}, "CurvatureReductionFactor 1e+30 is outside [0, 1]"},
      {{{"SphMode", "99"}}, "SphMode 99 is outside [-10, 10] (0: mesh mode;"},
      {{{"SphMode", "-11"}}, "SphMode -11 is outside [-10, 10]"},
      {{{"GlobalEntrainmentTemperature", "-300"}},
       "GlobalEntrainmentTemperature -300 is outside [-273.15, 3.40282e+38] deg C"},
      // Each in its range, the snow's temperature over the height passes
      // absolute zero on the mesh: its enthalpy was no number.
      {{{"GlobalEntrainmentAreaWeight", "100"}, {"GlobalEntrainmentMinZ", "-1e9"},
        {"GlobalEntrainmentTemperature", "-273"}, {"GlobalEntrainmentTemperatureGradient", "-1e30"}},
       "GlobalEntrainmentTemperatureGradient is -1e+39 deg C at the mesh's height"},
      // Beyond a float, where the particles and fields hold them.
      {{{"Density", "1e308"}}, "Density 1e+308 is outside [1.17549e-38, 917] kg/m3"},
      {{{"Density", "1e-308"}}, "Density 1e-308 is outside [1.17549e-38, 917] kg/m3"},
      // Once refused naming the particle size the density gave.
      {{{"Density", "3e9"}}, "Density 3e+09 is outside [1.17549e-38, 917] kg/m3 (snow is not"},
      {{{"GlobalEntrainmentAreaWeight", "1e308"}},
       "GlobalEntrainmentAreaWeight 1e+308 is outside [0, 91700] kg/m2"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_velo", "1e308"},
        {"$source_point", "50 20"}},
       "$source_velo \"1e308\" is not a finite number a float can hold"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_velo_ang", "-1e39"},
        {"$source_point", "50 20"}},
       "$source_velo_ang \"-1e39\" is not a finite number a float can hold"},
      // A point source whose step mass is no count of particles.
      {{{"$source_strength", "1e30"}, {"$source_duration", "100"}, {"$source_radius", "5"},
        {"$source_point", "50 20"}},
       "particles of "},
      // Point-source variables that once ran "finished" without the source,
      // or put it where nobody asked.
      {{{"$source_strength", "nan"}, {"$source_duration", "100"}, {"$source_radius", "5"},
        {"$source_point", "50 20"}},
       "$source_strength \"nan\" is not a finite number"},
      {{{"$source_strength", "100"}, {"$source_duration", "nan"}, {"$source_radius", "5"},
        {"$source_point", "50 20"}},
       "$source_duration \"nan\" is not a finite number"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_radius", "nan"},
        {"$source_point", "50 20"}},
       "$source_radius \"nan\" is not a finite number"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_velo", "inf"},
        {"$source_point", "50 20"}},
       "$source_velo \"inf\" is not a finite number"},
      // Numbers, but none a point source can mean: once "finished" with
      // the snow thrown over the border at 1e6 m/s.
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_velo", "1e6"},
        {"$source_point", "50 20"}},
       "$source_velo \"1e6\" is outside [0, 100] m/s (no avalanche is faster)"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_velo", "100.5"},
        {"$source_point", "50 20"}},
       "$source_velo \"100.5\" is outside [0, 100] m/s"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_velo", "-1"},
        {"$source_point", "50 20"}},
       "$source_velo \"-1\" is outside [0, 100] m/s"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_radius", "-1"},
        {"$source_point", "50 20"}},
       "$source_radius \"-1\" is outside [0, 107.703] m (0 to across the mesh)"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_radius", "1e6"},
        {"$source_point", "50 20"}},
       "$source_radius \"1e6\" is outside [0, 107.703] m"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_velo_ang", "361"},
        {"$source_point", "50 20"}},
       "$source_velo_ang \"361\" is outside [-360, 360] degrees"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_point", "abc"}},
       "$source_point \"abc\" is not two numbers x y"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_point", "50 y"}},
       "$source_point \"50 y\" is not two numbers x y"},
      {{{"$source_strength", "100"}, {"$source_duration", "100"}, {"$source_point", "5000 20"}},
       "$source_point \"5000 20\" lies off the mesh plane_simulation"},
      // A stop criterion nothing answers was asked every step and never
      // stopped the run.
      {{{"$stop_crit", "noSuchCriterion"}},
       "the stop criterion $stop_crit \"noSuchCriterion\" names nothing the simulation answers"},
  };
  for (const auto& c : cases) {
    SmallRun w;
    w.sim->Set("EndTime", "0.4");
    w.sim->Set("DeltaOut", "0.2");
    w.Run();
    ASSERT_EQ(S(w.sim->Status()), "finished");
    const std::vector<std::string> stored = timeSteps(w);
    const std::string last = tq_test::ReadFile(w.Dir() + "at_0000000.4000.TimeStep");
    const int particles = w.P().NumParticles();
    const int steps = w.Count("computing time step");
    for (const auto& [id, value] : c.settings) w.sim->Set(id, value);
    w.sim->Set("EndTime", "1");
    for (const char* command : {"Continue", "Run"}) {
      TQ_Object::_execStatus = "";
      w.sim->Set(command, "");
      const std::string what = std::string(c.message) + " " + command;
      EXPECT_NE(S(TQ_Object::_execStatus), "") << what;
      EXPECT_EQ(w.Count("computing time step"), steps) << what;
      EXPECT_NEAR(w.sim->CurrentTime, 0.4, 1e-9) << what;
      EXPECT_EQ(w.P().NumParticles(), particles) << what;
      EXPECT_EQ(S(w.sim->Status()), "finished") << what;
      EXPECT_EQ(timeSteps(w), stored) << what;
      EXPECT_EQ(tq_test::ReadFile(w.Dir() + "at_0000000.4000.TimeStep"), last) << what;
    }
    EXPECT_EQ(w.Count(c.message), 2) << c.message;
  }
}

TEST(SW_SimulationRun, ContinueRefusesAParticleSizeThatWouldSplitPastTheCap) {
  // 80 t of snow in particles of 1 g: 8e7 particles after the first split.
  SmallRun w;
  w.sim->Set("EndTime", "0.2");
  w.Run();
  const int particles = w.P().NumParticles();
  w.sim->Set("MassPerParticleDeterminationMethod", "direct");
  w.sim->Set("MassPerParticle", "0.001");
  w.sim->Set("EndTime", "0.4");
  TQ_Object::_execStatus = "";
  w.sim->Set("Continue", "");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("kg after splitting, at most 50000000 fit; run refused"), 1);
  EXPECT_EQ(w.P().NumParticles(), particles);
  EXPECT_NEAR(w.sim->CurrentTime, 0.2, 1e-9);
}

TEST(SW_SimulationRun, TheParticleCapStopsARunInterrupted) {
  // The point source adds exactly 10 particles a step; room is left for two
  // steps' worth.
  SmallRun w;
  w.sim->Set("MassPerParticleDeterminationMethod", "direct");
  w.sim->Set("MassPerParticle", "1000");
  w.sim->Initialize();  // the particles the run starts with
  const int n0 = w.P().NumParticles();
  ASSERT_EQ(n0, 80);
  w.sim->_particleCap = n0 + 25;
  w.sim->Set("$source_strength", "100000");
  w.sim->Set("$source_duration", "100");
  w.sim->Set("$source_radius", "5");
  w.sim->Set("$source_point", "50 20");
  w.sim->Set("EndTime", "1");
  w.sim->Set("DeltaOut", "0.2");
  w.Run();
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "interrupted");
  EXPECT_EQ(w.Count("the point source would add 10 particles to " + std::to_string(n0 + 20) +
                    " in the step from 0.2 s"),
            1);
  EXPECT_EQ(w.Count("interrupted at time 0.2 s"), 1);
  EXPECT_NEAR(w.sim->CurrentTime, 0.2, 1e-9);
  EXPECT_EQ(timeSteps(w), names({"at_0000000.0000", "at_0000000.2000"}));
  EXPECT_LE(w.P().NumParticles(), n0 + 25);

  // Splitting asks first too: nothing is split when the cap would not hold.
  SmallRun split;
  const int n = split.P().NumParticles();
  split.sim->_particleCap = 2 * n;
  split.sim->MassPerParticle /= 3;  // every particle would become three
  split.sim->_stepFailure = 0;
  split.sim->SplitHeavyParticles();
  EXPECT_EQ(split.sim->_stepFailure, 1);
  EXPECT_EQ(split.P().NumParticles(), n);
  EXPECT_EQ(split.Count("splitting heavy particles would add " + std::to_string(2 * n)), 1);
  split.sim->_particleCap = 3 * n;  // just fits
  split.sim->_stepFailure = 0;
  split.sim->SplitHeavyParticles();
  EXPECT_EQ(split.sim->_stepFailure, 0);
  EXPECT_EQ(split.P().NumParticles(), 3 * n);
}

TEST(SW_SimulationRun, ASourceLineWhoseFlowIsNoCountIsRefused) {
  const struct {
    const char* flow;
    bool refused;
  } cases[] = {{"inf", true}, {"nan", true}, {"1e30", true}, {"1000", false}};
  for (const auto& c : cases) {
    SmallRun w;
    auto* line = new SW_SourceLine("line", w.areas);
    w.areas->AddComponent(line);
    line->Set("StartPoint", "50 5");
    line->Set("EndPoint", "50 35");
    // The command refuses what is no number; a value put there otherwise
    // is the run's to refuse.
    line->MassFlow = std::strtod(c.flow, nullptr);
    w.sim->_sourceLines->AppendObject("Areas/line");
    w.sim->Set("EndTime", "0.2");
    TQ_Object::_execStatus = "";
    w.Run();
    EXPECT_EQ(S(TQ_Object::_execStatus) != "", c.refused) << c.flow;
    EXPECT_EQ(w.Count("source line "), c.refused ? 1 : 0) << c.flow;
    EXPECT_EQ(w.Count("computing time step"), c.refused ? 0 : 2) << c.flow;
    EXPECT_EQ(S(w.sim->Status()), c.refused ? "unknown" : "finished") << c.flow;
  }
}

// Wall and source lines the run cannot use once ran "finished" as if they
// were not there: refused by name on "Run" and "Continue", nothing changed.
TEST(SW_SimulationRun, WallAndSourceLinesTheRunCannotUseAreRefusedByName) {
  const char* mesh = "../../DHMs/plane_simulation";
  const struct {
    const char* what;
    std::function<void(RunTree&)> add;
    const char* message;
  } cases[] = {
      {"wall of one vertex",
       [&](RunTree& w) { w.add<SW_WallLine>("dam", {{70, 0}})->Set("BaseMeshName", mesh); },
       "wall line Project/Areas/dam has fewer than two vertices"},
      {"wall off the mesh",
       [&](RunTree& w) {
         w.add<SW_WallLine>("dam", {{700, 0}, {700, 40}})->Set("BaseMeshName", mesh);
       },
       "wall line Project/Areas/dam lies off the mesh plane_simulation"},
      {"wall with a height that is no number",
       [&](RunTree& w) {
         auto* wall = w.add<SW_WallLine>("dam", {{70, 0}, {70, 40}});
         wall->Set("BaseMeshName", mesh);
         wall->Heights[0] = std::nan("");
       },
       "has a height that is not a finite number"},
      {"source line from nowhere",
       [](RunTree& w) {
         auto* line = new SW_SourceLine("src", w.areas);
         w.areas->AddComponent(line);
         line->StartPoint[0] = std::nan("");
         line->StartPoint[1] = 200;
       },
       "source line Project/Areas/src has an end point that is not a finite point"},
      {"source line with a negative flow",
       [](RunTree& w) {
         auto* line = new SW_SourceLine("src", w.areas);
         w.areas->AddComponent(line);
         line->Set("StartPoint", "50 5");
         line->Set("EndPoint", "50 35");
         line->MassFlow = -1000;
       },
       "source line Project/Areas/src has the MassFlow -1000 kg/s"},
      {"source line without length",
       [](RunTree& w) {
         auto* line = new SW_SourceLine("src", w.areas);
         w.areas->AddComponent(line);
         line->Set("StartPoint", "50 5");
         line->Set("EndPoint", "50 5");
       },
       "source line Project/Areas/src has no length (StartPoint equals EndPoint)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SmallRun w;
    w.sim->Set("EndTime", "0.4");
    w.sim->Set("DeltaOut", "0.2");
    w.Run();
    ASSERT_EQ(S(w.sim->Status()), "finished");
    const std::vector<std::string> stored = timeSteps(w);
    const int particles = w.P().NumParticles();
    const int steps = w.Count("computing time step");
    c.add(w);
    if (w.areas->Component("dam")) w.sim->_wallLines->AppendObject("Areas/dam");
    if (w.areas->Component("src")) w.sim->_sourceLines->AppendObject("Areas/src");
    w.sim->Set("EndTime", "1");
    for (const char* command : {"Continue", "Run"}) {
      TQ_Object::_execStatus = "";
      w.sim->Set(command, "");
      EXPECT_NE(S(TQ_Object::_execStatus), "") << command;
      EXPECT_EQ(w.Count("computing time step"), steps) << command;
      EXPECT_NEAR(w.sim->CurrentTime, 0.4, 1e-9) << command;
      EXPECT_EQ(w.P().NumParticles(), particles) << command;
      EXPECT_EQ(timeSteps(w), stored) << command;
    }
    EXPECT_EQ(w.Count(c.message), 2);
  }
  // A wall on its base mesh across the flow's path runs.
  SmallRun w;
  w.add<SW_WallLine>("dam", {{70, 0}, {70, 40}})->Set("BaseMeshName", mesh);
  w.sim->_wallLines->AppendObject("Areas/dam");
  w.sim->Set("EndTime", "0.2");
  w.Run();
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
}

// Four imported points for 80 particles once left 80 masses on 4 positions,
// and "Continue" then removed the particles one by one and ended
// "finished" with none.
TEST(SW_SimulationRun, ParticleListsThatDoNotMatchAreNeitherMadeNorContinued) {
  SmallRun w;
  w.sim->Set("EndTime", "0.2");
  w.Run();
  ASSERT_EQ(S(w.sim->Status()), "finished");
  SW_Particles& p = w.P();
  const int n = p.NumParticles();
  ASSERT_GT(n, 4);
  const double mass = p.TotalMass();
  tq_test::WriteFile("four.xyz", "1 1 0\n2 2 0\n3 3 0\n4 4 0\n");
  const struct {
    TQ_Object* target;
    const char* id;
    const char* value;
  } commands[] = {{p._position, "Import", "four.xyz"},
                  {p._position, "SetToPlane", ""},
                  {p._position, "SetToCartesianGrid", ""},
                  {p._position, "ProjectOnto", ""},
                  {&p, "DeleteComponent", "Position"},
                  {&p, "DeleteComponent", "Mass"},
                  {&p, "DeleteComponent", "Velocity"},
                  {&p, "DeleteComponent", "TotalEnthalpy"},
                  {p._position, "Detach", ""},
                  {p._mass, "Detach", ""},
                  {p._velocity, "Detach", ""},
                  {p._totalEnthalpy, "Detach", ""}};
  for (const auto& c : commands) {
    TQ_Object::_execStatus = "";
    c.target->Set(c.id, c.value);
    EXPECT_NE(S(TQ_Object::_execStatus).find("Particles"), std::string::npos)
        << c.id << ": " << S(TQ_Object::_execStatus);
    ASSERT_EQ(p.Component("Position"), p._position) << c.id;
    ASSERT_EQ(p.Component("Mass"), p._mass) << c.id;
    ASSERT_EQ(p.Component("Velocity"), p._velocity) << c.id;
    ASSERT_EQ(p.Component("TotalEnthalpy"), p._totalEnthalpy) << c.id;
    EXPECT_EQ(p.NumParticles(), n) << c.id;
    EXPECT_EQ(S(p.ListsMisfit()), "") << c.id;
    EXPECT_EQ(p.TotalMass(), mass) << c.id;
  }

  // A field record of another length loaded into a particle list: the
  // record holds the field's settings, not its values.
  {
    SW_ScalarField four("Mass", nullptr);
    four.values.count = 0;
    for (int i = 0; i < 4; i++) four.values.Append(1);
    four.Set("Save", "four_mass");
    TQ_Object::_execStatus = "";
    p._mass->Set("Load", "four_mass");
    EXPECT_EQ(S(p.ListsMisfit()), "");
    EXPECT_EQ(p.TotalMass(), mass);
  }

  // Lists that no longer match, however they came about: "Continue" says
  // so and changes nothing.
  const int steps = w.Count("computing time step");
  const std::vector<std::string> stored = timeSteps(w);
  p._massValues.count = n - 1;
  w.sim->Set("EndTime", "0.4");
  TQ_Object::_execStatus = "";
  w.sim->Set("Continue", "");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("its particles cannot be continued: " + std::to_string(n - 1) +
                    " masses for " + std::to_string(n) + " positions; run refused"),
            1);
  EXPECT_EQ(w.Count("computing time step"), steps);
  EXPECT_NEAR(w.sim->CurrentTime, 0.2, 1e-9);
  EXPECT_EQ(timeSteps(w), stored);
  EXPECT_EQ(S(w.sim->Status()), "finished");
  // "Run" starts afresh and makes a whole set.
  w.sim->Set("Run", "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
  EXPECT_EQ(S(p.ListsMisfit()), "");
}

TEST(SW_SimulationRun, AParticleStateThatIsNoNumberStopsTheRunInterrupted) {
  // A law that answers NaN: the particles it touches once were removed as
  // lost and the run ended "finished" without its snow.
  SmallRun w;
  const int particles = w.P().NumParticles();
  w.sim->Set("FrictionType", "no_such_law");
  w.sim->Set("BottomShearStressFormula", "return sqrt(-1.0);");
  w.sim->Set("EndTime", "1");
  w.sim->Set("DeltaOut", "0.2");
  TQ_Object::_execStatus = "";
  w.Run();
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "interrupted");
  EXPECT_EQ(w.Count("shear returned -nan for p = ") + w.Count("shear returned nan for p = "), 1);
  EXPECT_EQ(w.Count("interrupted at time 0 s"), 1);
  EXPECT_EQ(w.Count("particles removed"), 0);
  EXPECT_EQ(w.sim->CurrentTime, 0);
  EXPECT_EQ(timeSteps(w), names({"at_0000000.0000"}));
  // The stored start reads back whole.
  TQ_Object::_execStatus = "";
  w.sim->Set("LoadTimeStep", "at_0000000.0000");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.P().NumParticles(), particles);
}

TEST(SW_SimulationRun, ATimeStepFileThatCannotBeWrittenStopsTheRunInterrupted) {
  SmallRun w;
  w.sim->Set("EndTime", "0.4");
  w.sim->Set("DeltaOut", "0.2");
  // A directory where the file of 0.2 s would go.
  mkdir((w.Dir() + "at_0000000.2000.TimeStep").c_str(), 0777);
  tq_test::WriteFile(w.Dir() + "at_0000000.2000.TimeStep/keep", "x");
  w.Run();
  EXPECT_NE(S(TQ_Object::_execStatus).find("the time step at 0.2 s could not be written: "),
            std::string::npos);
  EXPECT_EQ(w.Count("ERROR: simulation s interrupted: the time step at 0.2 s could not be written"),
            1);
  // A run that misses a step it was asked for is not finished.
  EXPECT_NEAR(w.sim->CurrentTime, 0.2, 1e-9);
  EXPECT_EQ(w.Count("could not be written"), 1);
  EXPECT_EQ(S(w.sim->Status()), "interrupted");
}

TEST(SW_SimulationRun, TimeStepFilesFollowTheOutputCadence) {
  const struct {
    const char* endTime;
    const char* deltaOut;
    int steps;
    std::vector<std::string> files;
  } cases[] = {
      // 2.5 steps round to 3; the last step always writes.
      {"1", "0.25", 10,
       names({"at_0000000.0000", "at_0000000.3000", "at_0000000.6000", "at_0000000.9000",
              "at_0000001.0000"})},
      // Ends within half a step of the end time: 1.06 runs to 1.1, 1.04 to 1.0.
      {"1.06", "5", 11, names({"at_0000000.0000", "at_0000001.1000"})},
      {"1.04", "5", 10, names({"at_0000000.0000", "at_0000001.0000"})},
  };
  for (const auto& c : cases) {
    SmallRun w;
    w.sim->Set("EndTime", c.endTime);
    w.sim->Set("DeltaOut", c.deltaOut);
    // A pile on the flat spreads only where its slope beats the bed friction.
    w.sim->Set("BedFrictionAngle", "2");
    w.Run();
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.endTime;
    EXPECT_EQ(w.Count("computing time step"), c.steps) << c.endTime;
    EXPECT_EQ(timeSteps(w), c.files) << c.endTime;
    EXPECT_EQ(S(w.sim->Status()), "finished");
    EXPECT_EQ(w.Count("running simulation s..."), 1);
    EXPECT_EQ(w.Count("simulation s terminated; CPU time "), 1);
    // The last progress line stays in the info file.
    const std::string info = S(w.sim->StatusInfo());
    EXPECT_EQ(info.rfind("at time ", 0), 0u) << info;
    EXPECT_NE(info.find(" s, run time h:m:s "), std::string::npos) << info;
    EXPECT_NE(info.find(", estimated remaining run time "), std::string::npos) << info;
    EXPECT_GT(w.sim->PeakKineticEnergy, 0);
    EXPECT_EQ(S(w.sim->Get("$endITC")), c.endTime);
    // The bottom pressure lives for the loop only; the work lists are given back.
    EXPECT_EQ(w.sim->_bottomPressure->values.count, 0);
    EXPECT_EQ(w.P()._force.count, 0);
  }
}

// A terrain made again elsewhere under a finished run: the continuation
// counted all its snow as run over the border and ended "finished".
TEST(SW_SimulationRun, ContinueRefusesParticlesTheChangedTerrainNoLongerHolds) {
  SmallRun w;
  w.sim->Set("EndTime", "0.2");
  w.Run();
  ASSERT_EQ(S(w.sim->Status()), "finished");
  const int n = w.P().NumParticles();
  const double mass = w.P().TotalMass();
  const std::vector<std::string> stored = timeSteps(w);
  const int steps = w.Count("computing time step");
  // The same cells on a plane half as long and wide: the snow at x 40..60,
  // y 10..30 lies partly beyond it.
  w.mesh->Set("Length", "50");
  w.mesh->Set("Width", "20");
  w.mesh->Set("SetToPlane", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  w.sim->Set("EndTime", "0.4");
  for (const char* command : {"Continue", "ContinueInBackground"}) {
    TQ_Object::_execStatus = "";
    w.sim->Set(command, "");
    EXPECT_NE(S(TQ_Object::_execStatus).find("particles lie off the mesh"), std::string::npos)
        << command << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(w.Count("computing time step"), steps) << command;
    EXPECT_NEAR(w.sim->CurrentTime, 0.2, 1e-9) << command;
    EXPECT_EQ(w.P().NumParticles(), n) << command;
    EXPECT_EQ(w.P().TotalMass(), mass) << command;
    EXPECT_EQ(timeSteps(w), stored) << command;
    EXPECT_EQ(S(w.sim->Status()), "finished") << command;
  }
  // The terrain put back: the run goes on.
  w.mesh->Set("Length", "100");
  w.mesh->Set("Width", "40");
  w.mesh->Set("SetToPlane", "");
  TQ_Object::_execStatus = "";
  w.sim->Set("Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_NEAR(w.sim->CurrentTime, 0.4, 1e-9);
  EXPECT_EQ(S(w.sim->Status()), "finished");
}

TEST(SW_SimulationRun, ContinueFromAStoredStepReplacesTheAbandonedFuture) {
  SmallRun w;
  w.sim->Set("EndTime", "2");
  w.sim->Set("DeltaOut", "0.5");
  w.Run();
  ASSERT_EQ(timeSteps(w), names({"at_0000000.0000", "at_0000000.5000", "at_0000001.0000",
                                 "at_0000001.5000", "at_0000002.0000"}));
  w.sim->Set("LoadTimeStep", "at_0000001.0000");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::string kept = tq_test::ReadFile(w.Dir() + "at_0000000.5000.TimeStep");
  w.sim->Set("EndTime", "1.5");
  const int before = w.Count("computing time step");
  w.sim->Set("Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("computing time step") - before, 5);
  EXPECT_EQ(timeSteps(w), names({"at_0000000.0000", "at_0000000.5000", "at_0000001.0000",
                                 "at_0000001.5000"}));
  EXPECT_EQ(tq_test::ReadFile(w.Dir() + "at_0000000.5000.TimeStep"), kept);
  EXPECT_NEAR(w.sim->CurrentTime, 1.5, 1e-9);

  // At the end time already: no step is left, and the continuation is
  // refused by name rather than reported as a run.
  w.sim->Set("Continue", "");
  EXPECT_NE(S(TQ_Object::_execStatus).find("EndTime 1.5 s is not above the current time 1.5 s"),
            std::string::npos);
  EXPECT_EQ(w.Count("computing time step") - before, 5);
  EXPECT_EQ(w.Count("terminated; CPU time"), 2);
  EXPECT_EQ(S(w.sim->Status()), "finished");
}

TEST(SW_SimulationRun, StopCriterionEndsTheRunOneStepLater) {
  SmallRun w;
  w.sim->Set("EndTime", "5");
  // Any id the simulation answers: its first non-empty answer stops the run.
  w.sim->Set("DeltaOut", "1");
  w.sim->Set("$stop_crit", "CurrentTime");
  w.Run();
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("simulation s STOPPED:\n0.1"), 1);
  EXPECT_EQ(w.Count("computing time step"), 2);
  EXPECT_EQ(timeSteps(w), names({"at_0000000.0000", "at_0000000.2000"}));
  EXPECT_EQ(S(w.sim->StatusInfo()), "stopped at 0.1s due to stop-criterion:0.1\n");
  EXPECT_EQ(S(w.sim->Status()), "finished");
}

// A stop criterion that cannot be answered could never stop the run: the
// run ends there "interrupted" with the reason, not "finished".
TEST(SW_SimulationRun, AStopCriterionThatFailsEndsTheRunInterrupted) {
  SmallRun w;
  TQ_UserObj* u = new TQ_UserObj("u", w.project.get());
  w.project->AddComponent(u);
  u->Set("AttributesName",
         "obj.Gauge\n\tatt.Full:Full\n\t\tset:Full\n"
         "//orx_sci\n"
         "void Full(char v[]) { int a[2]; int i; i = 7; a[i] = 1; }\n");
  w.sim->Set("EndTime", "2");
  w.sim->Set("DeltaOut", "0.2");
  w.sim->Set("$stop_crit", "../../u:Full");
  // An earlier command's failure is no failure of the criterion.
  TQ_Object::_execStatus = "an earlier failure";
  w.Run();
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "Project/Simulations/s: the stop criterion ../../u:Full failed: run-time error in "
            "ORX_SCI function 'Full'");
  EXPECT_EQ(w.Count("computing time step"), 1);
  EXPECT_EQ(S(w.sim->Status()), "interrupted");
}

TEST(SW_SimulationRun, AnInterruptFromAnotherProcessEndsTheLoopBeforeItsNextStep) {
  // The user law writes the status file as "Interrupt" in a second process
  // would, during the step that starts at 0.3 s.
  writeLaw("interrupting", "int done;\n",
           "  FILE* f;\n"
           "  if (t > 0.25 && done == 0) {\n"
           "    f = fopen(\"proj/Simulations/s/.simulation_status\", \"w\");\n"
           "    fprintf(f, \"interrupted\\n\"); fclose(f); done = 1;\n"
           "  }\n"
           "  return 0.3 * p;\n");
  SmallRun w;
  w.RunWithLaw("interrupting");
  EXPECT_EQ(w.Count("computing time step"), 4);
  EXPECT_NEAR(w.sim->CurrentTime, 0.4, 1e-9);
  // No file for the interrupted end: the last is the cadence's.
  EXPECT_EQ(timeSteps(w), names({"at_0000000.0000", "at_0000000.2000", "at_0000000.4000"}));
  // Stopped before its end time: a run to continue, not a finished one.
  EXPECT_EQ(S(w.sim->Status()), "interrupted");
  w.sim->Set("Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_NEAR(w.sim->CurrentTime, 2, 1e-9);
  EXPECT_EQ(S(w.sim->Status()), "finished");
}

// Run from a script macro, a law reaches the project; what its run uses
// stays until the run ends, and the law stays as it is.
TEST(SW_SimulationRun, ALawCannotDeleteOrReplaceWhatItsRunUses) {
  const struct {
    const char* name;
    const char* call;
    const char* message;
  } cases[] = {
      {"deletes_sim", "set(\"Simulations\", \"DeleteComponent\", \"s\")", "cannot delete"},
      {"deletes_area", "set(\"Areas\", \"DeleteComponent\", \"a1\")", "cannot delete"},
      {"deletes_mesh", "set(\"DHMs\", \"DeleteComponent\", \"plane_simulation\")",
       "cannot delete"},
      // What lies below the simulation is its run's too.
      {"deletes_particles", "set(\"Simulations/s\", \"DeleteComponent\", \"Particles\")",
       "cannot delete"},
      {"deletes_field", "set(\"Simulations/s\", \"DeleteComponent\", \"PeakFlowDepth\")",
       "cannot delete"},
      // Detaching drops it from its container as deleting does.
      {"detaches_sim", "set(\"Simulations/s\", \"Detach\", \"\")", "cannot detach"},
      {"detaches_mesh", "set(\"DHMs/plane_simulation\", \"Detach\", \"\")", "cannot detach"},
      {"replaces_law", "set(\"Simulations/s\", \"FrictionType\", \"Chezy + Mohr-Coulomb\")",
       "cannot set FrictionType"},
      {"replaces_formula",
       "set(\"Simulations/s\", \"BottomShearStressFormula\", \"return p;\")",
       "cannot set BottomShearStressFormula"},
      // A second run of the simulation, or a stored step loaded into it,
      // would replace the particles the run is stepping; another mesh, or
      // new vertices of its own, the cells they lie in.
      {"runs_itself", "set(\"Simulations/s\", \"Run\", \"\")", "cannot run"},
      {"continues_itself", "set(\"Simulations/s\", \"Continue\", \"\")", "cannot continue"},
      {"loads_a_step", "set(\"Simulations/s\", \"LoadFirstTimeStep\", \"\")",
       "cannot load a time step into"},
      {"animates", "set(\"Simulations/s\", \"AnimateTimeSteps\", \"\")",
       "cannot load a time step into"},
      {"changes_mesh", "set(\"Simulations/s\", \"Mesh\", \"../../DHMs/coarse\")",
       "cannot change the mesh of"},
      {"loads_the_project", "set(\"\", \"LoadProject\", \"proj\")",
       "cannot load Project: a running command uses"},
      // Loading one object replaces its data as a project load does: the
      // mesh's cells (here a saved mesh of 2 cells) under the particles.
      {"loads_its_mesh", "set(\"DHMs/plane_simulation\", \"Load\", \"coarse_saved\")",
       "cannot load Project/DHMs/plane_simulation: a running command uses"},
      // Its time steps, status and lock are written where its directory
      // is: a law cannot move it elsewhere.
      {"moves_the_project", "set(\"\", \"SaveProjectAs\", \"elsewhere\")",
       "cannot move the files of Project: a running command uses"},
      {"moves_itself", "set(\"Simulations/s\", \"ProjectDir\", \"elsewhere\")",
       "cannot move the files of Project/Simulations/s: a running command uses"},
      {"saves_itself_elsewhere", "set(\"Simulations/s\", \"SaveAs\", \"elsewhere\")",
       "cannot move the files of Project/Simulations/s: a running command uses"},
      {"loads_itself", "set(\"Simulations/s\", \"Load\", \"proj/Simulations/s\")",
       "cannot load Project/Simulations/s: a running command uses"},
      {"changes_vertices",
       "set(\"DHMs/plane_simulation\", \"Nx\", \"3\") + "
       "set(\"DHMs/plane_simulation\", \"SetToPlane\", \"\")",
       "cannot change the vertices of"},
  };
  for (const auto& c : cases) {
    writeLaw(c.name, "int calls;\n",
             std::string("  calls++;\n  if (calls == 2) ") + c.call + ";\n  return 0.3 * p;\n");
    SmallRun w;
    auto* coarse = new SW_Mesh("coarse", w.dhms);
    w.dhms->AddComponent(coarse);
    coarse->Set("Nx", "2");
    coarse->Set("Ny", "2");
    coarse->Set("Length", "100");
    coarse->Set("Width", "40");
    coarse->Set("SetToPlane", "");
    coarse->Set("SaveProjectAs", "coarse_saved");
    TQ_Object::_curObj.Append(w.project.get());
    tq_test::CaptureStdout([&] { w.RunWithLaw(c.name); });
    TQ_Object::_curObj.count--;
    EXPECT_GE(w.Count(c.message), 1) << c.name;
    EXPECT_EQ(w.sims->Component("s"), w.sim) << c.name;
    EXPECT_EQ(w.areas->_components.count, 1) << c.name;
    EXPECT_EQ(w.dhms->Component("plane_simulation"), w.mesh) << c.name;
    EXPECT_NE(w.sim->Component("Particles"), nullptr) << c.name;
    EXPECT_NE(w.sim->Component("PeakFlowDepth"), nullptr) << c.name;
    EXPECT_EQ(S(w.sim->Get("FrictionType")), c.name);
    EXPECT_EQ(S(w.sim->Status()), "interrupted") << c.name;
    EXPECT_NEAR(w.sim->CurrentTime, 0, 1e-9) << c.name;
    EXPECT_EQ(w.sim->_mesh, w.mesh) << c.name;
    EXPECT_EQ(w.mesh->NumCells(), 40) << c.name;
    EXPECT_EQ(w.Count("running simulation s..."), 1) << c.name;
    EXPECT_EQ(S(w.sim->_projectDir), "proj/Simulations/s") << c.name;
  }
}

TEST(SW_SimulationRun, AFailingUserLawStopsTheRunInterruptedWithItsFilesIntact) {
  writeLaw("failing", "int z;\n", "  int a[2];\n  if (t > 0.25) z = 7;\n  return a[z] + 0.3 * p;\n");
  SmallRun w;
  w.RunWithLaw("failing");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("interrupted at time 0.3 s"), 1);
  EXPECT_NEAR(w.sim->CurrentTime, 0.3, 1e-9);
  EXPECT_EQ(timeSteps(w), names({"at_0000000.0000", "at_0000000.2000"}));
  EXPECT_EQ(S(w.sim->Status()), "interrupted");
  // The program goes on: a sound law runs again from the start.
  w.sim->Set("FrictionType", "Chezy + Mohr-Coulomb");
  w.Run();
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
  EXPECT_NEAR(w.sim->CurrentTime, 2, 1e-9);
}

}  // namespace

namespace {

TEST(SW_SimulationRun, ResistanceValuesBeyondAnyObstacleAreRefusedByName) {
  const struct {
    const char* id;
    const char* value;
    const char* message;
  } cases[] = {
      {"Height", "nan", "resistance area forest: Height nan is outside [0, 1e+06]"},
      {"Width", "1e30", "resistance area forest: Width 1e+30 is outside [0, 1e+06]"},
      {"Spacing", "0", "resistance area forest: Spacing 0 is outside [0.001, 1e+06]"},
      {"ResistanceCoefficient", "-1", "resistance area forest: ResistanceCoefficient -1 is outside"},
  };
  for (const auto& c : cases) {
    SmallRun w;
    auto* forest = w.add<SW_ResistanceArea>("forest", sim_test::Rect(0, 0, 100, 40));
    w.sim->_resistanceAreas->AppendObject("Areas/forest");
    w.sim->Set("EndTime", "0.2");
    w.Run();
    ASSERT_EQ(S(w.sim->Status()), "finished") << c.id;
    forest->Set(c.id, c.value);
    w.sim->Set("EndTime", "0.4");
    for (const char* command : {"Continue", "Run"}) {
      TQ_Object::_execStatus = "";
      w.sim->Set(command, "");
      EXPECT_NE(S(TQ_Object::_execStatus).find(c.message), std::string::npos)
          << command << " " << S(TQ_Object::_execStatus);
      EXPECT_NEAR(w.sim->CurrentTime, 0.2, 1e-9) << c.id;
    }
  }
}

TEST(SW_SimulationRun, ContinueFromAStepOfAnotherSetUpKeepsItsParticles) {
  // The particles on file weigh ~20 kg; the attribute still holds the size
  // from before the set-up, as a project saved before the run would load.
  for (const char* method : {"number of particles", "delta-depth per particle", "direct"}) {
    SmallRun w;
    w.sim->Set("MassPerParticleDeterminationMethod", method);
    w.sim->Set("NumParticles", "4000");
    w.sim->Set("DeltaDepthPerParticle", "0.001");
    w.sim->Set("MassPerParticle", "20");
    w.sim->Set("EndTime", "0.4");
    w.sim->Set("DeltaOut", "0.2");
    w.Run();
    ASSERT_EQ(S(w.sim->Status()), "finished") << method;
    const double sized = w.sim->MassPerParticle;
    const double mass = w.P().TotalMass();
    const int particles = w.P().NumParticles();
    ASSERT_GT(particles, 2000) << method;
    if (std::string(method) != "direct") w.sim->MassPerParticle = 10000;
    w.sim->Set("LoadTimeStep", "at_0000000.4000");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << method;
    w.sim->Set("EndTime", "0.8");
    w.sim->Set("Continue", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << method;
    EXPECT_EQ(w.Count("particles removed"), 0) << method;
    EXPECT_EQ(w.sim->MassPerParticle, sized) << method;
    EXPECT_EQ(w.P().NumParticles(), particles) << method;
    EXPECT_NEAR(w.P().TotalMass(), mass, mass * 1e-6) << method;
    EXPECT_NEAR(w.sim->CurrentTime, 0.8, 1e-9) << method;
    // A size setting changed far above the particles' own would have every
    // step remove them as remnants: refused, the particles kept.
    const char* setting = std::string(method) == "number of particles"        ? "NumParticles"
                          : std::string(method) == "delta-depth per particle" ? "DeltaDepthPerParticle"
                                                                               : "MassPerParticle";
    const char* coarse = std::string(setting) == "NumParticles"            ? "2"
                         : std::string(setting) == "DeltaDepthPerParticle" ? "10"
                                                                           : "1e6";
    w.sim->Set(setting, coarse);
    w.sim->Set("LoadTimeStep", "at_0000000.8000");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << method;
    const double kept = w.P().TotalMass();
    w.sim->Set("EndTime", "1.2");
    w.sim->Set("Continue", "");
    EXPECT_NE(S(TQ_Object::_execStatus).find("would be removed"), std::string::npos)
        << method << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(w.Count("(method " + std::string(method) + ", " + setting + ") and would be removed"),
              1)
        << method;
    EXPECT_EQ(w.Count(" of the " + std::to_string(w.P().NumParticles()) + " particles held"), 1)
        << method;
    EXPECT_EQ(w.Count("particles removed"), 0) << method;
    EXPECT_EQ(w.P().TotalMass(), kept) << method;
    EXPECT_NEAR(w.sim->CurrentTime, 0.8, 1e-9) << method;
  }
}

TEST(SW_SimulationRun, APointSourceAddsItsMassForItsDurationAndTellsWhatItCouldNotPlace) {
  // 1000 kg/s in particles of 10 kg: 10 particles in each step of 0.1 s
  // that starts before 2 s (the summed times fall just short of 2 s).
  const struct {
    const char* point;
    const char* radius;
    double added, tolerance;  // kg
    bool told;
  } cases[] = {
      {"50 20", "2", 2000, 0.5, false},
      {" 50 20 ", "2", 2000, 0.5, false},        // blanks around the numbers
      {"99.999 39.999", "3", 500, 150, true},    // about a quarter on the mesh
  };
  for (const auto& c : cases) {
    SmallRun w;
    w.sim->Set("MassPerParticleDeterminationMethod", "direct");
    w.sim->Set("MassPerParticle", "10");
    w.sim->Set("$source_strength", "1000");
    w.sim->Set("$source_duration", "2");
    w.sim->Set("$source_radius", c.radius);
    w.sim->Set("$source_point", c.point);
    w.sim->Set("EndTime", "2.5");
    w.sim->Set("DeltaOut", "2.5");
    w.Run();
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.point;
    EXPECT_EQ(w.Count("particles removed"), 0) << c.point;
    EXPECT_NEAR(w.P().TotalMass() - 80000, c.added, c.tolerance) << c.point;
    EXPECT_EQ(w.Count("kg off the mesh; that snow was not added"), c.told ? 1 : 0) << c.point;
  }
}

}  // namespace

TEST(SW_SimulationRun, CountsAndModesTakeOnlyWholeNumbers) {
  // "1e10" was once stored as 1: a mode the user never chose.
  RunTree w;
  for (const char* id : {"SphMode", "NumParticles"}) {
    w.sim->Set(id, "2");
    for (const char* text : {"1e10", "1.5", "", "two", "99999999999"}) {
      TQ_Object::_execStatus = "";
      w.sim->Set(id, text);
      EXPECT_NE(S(TQ_Object::_execStatus).find(std::string(id) + " \"" + text +
                                                 "\" is not a whole number"),
                std::string::npos)
          << id << " " << text;
      EXPECT_EQ(S(w.sim->Get(id)), "2") << id << " " << text;
    }
    TQ_Object::_execStatus = "";
    w.sim->Set(id, " -3 ");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Get(id)), "-3");
  }
}

TEST(SW_SimulationRun, AParticleCountPastTheCapIsRefusedNamingTheCap) {
  SmallRun w;
  w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
  w.sim->Set("NumParticles", "2147483647");
  w.Run();
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("NumParticles 2147483647 is outside [1, 50000000] (method number of "
                    "particles)"),
            1);
  EXPECT_EQ(w.Count("computing time step"), 0);
}

// An empty ReleaseDHM names no raster, as "none" does: the areas release
// without a warning that a raster failed.
TEST(SW_SimulationRun, AnEmptyReleaseDHMIsNoRaster) {
  SmallRun w;
  w.sim->Set("ReleaseDHM", "");
  ASSERT_EQ(S(w.sim->ReleaseDHM), "");
  TQ_Object::_execStatus = "";
  w.Run();
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("using release depth from"), 0);
  EXPECT_EQ(S(w.sim->Status()), "finished");
}

TEST(SW_SimulationRun, SourcesOfSnowThatGiveNoneAreRefusedByName) {
  // An entrainment area reading a raster of -1 m once took 2.7 Mt of snow
  // away from the flow; a raster name that names nothing entrained nothing,
  // and both ran to "finished".
  SmallRun w;
  auto* rasters = new TQ_Container("ReleaseDHMs", w.project.get());
  w.project->AddComponent(rasters);
  auto* negative = new SW_Mesh("negative", rasters);
  rasters->AddComponent(negative);
  for (const char* setting : {"Nx 10", "Ny 4", "Length 100", "Width 40"}) {
    const std::string s = setting;
    negative->Set(s.substr(0, s.find(' ')).c_str(), s.substr(s.find(' ') + 1).c_str());
  }
  negative->Set("SetToPlane", "");
  for (int k = 0; k < negative->_x.count; k++) negative->_x.data[k].z = -1;
  SW_InitialCondition* cover = w.Area(w.sim->_entrainmentAreas, 0, 0, 100, 40, 0.5, 100);
  TQ_Object::_execStatus = "";
  cover->Set("RelDepFuncName", "from_ReleaseDHM_negative");
  ASSERT_EQ(S(cover->RelDepFuncName), "from_ReleaseDHM_negative");
  for (const char* command : {"Run", "RunInBackground"}) {
    TQ_Object::_execStatus = "";
    w.sim->Set(command, "");
    EXPECT_NE(S(TQ_Object::_execStatus).find("entrainment area a2 (depth "
                                             "from_ReleaseDHM_negative): depth -1 m at "),
              std::string::npos)
        << command << ": " << S(TQ_Object::_execStatus);
  }
  EXPECT_EQ(w.Count("computing time step"), 0);
  EXPECT_EQ(S(w.sim->Status()), "unknown");
  cover->Set("RelDepFuncName", "const");

  // A raster path is refused when set, and at the start when what it named
  // has gone, saying where it was looked up.
  for (const char* id : {"EntrainmentDHM", "ReleaseDHM"}) {
    TQ_Object::_execStatus = "";
    w.sim->Set(id, "../../ReleaseDHMs/entdepth");
    EXPECT_NE(S(TQ_Object::_execStatus)
                  .find(std::string(id) + " '../../ReleaseDHMs/entdepth' names nothing (looked "
                                          "up from " +
                        S(w.sim->IdAbs()) + " and from the root " + S(w.sim->Root()->IdAbs()) +
                        ")"),
              std::string::npos)
        << S(TQ_Object::_execStatus);
    EXPECT_EQ(S(w.sim->Get(id)), "none");
    w.sim->Set(id, "../../ReleaseDHMs/negative");
    EXPECT_EQ(S(w.sim->Get(id)), "../../ReleaseDHMs/negative");
  }
  rasters->DeleteComponent("negative");
  TQ_Object::_execStatus = "";
  w.Run();
  EXPECT_EQ(w.Count("ReleaseDHM '../../ReleaseDHMs/negative' names nothing (looked up from"), 1);
  w.sim->ReleaseDHM = "none";
  TQ_Object::_execStatus = "";
  w.Run();
  EXPECT_EQ(w.Count("EntrainmentDHM '../../ReleaseDHMs/negative' names nothing (looked up from"),
            1);
  EXPECT_EQ(w.Count("computing time step"), 0);
  EXPECT_EQ(S(w.sim->Status()), "unknown");
}

TEST(SW_SimulationRun, AFrictionTypeThatNamesNoLawRunsOnlyWithTheUsersFormula) {
  // A misspelt law once ran the starting formula, which holds nothing back.
  SmallRun w;
  w.sim->Set("EndTime", "0.2");
  w.sim->Set("FrictionType", "Chezy+Mohr-Coulomb");
  EXPECT_EQ(w.Count("a run needs a BottomShearStressFormula of your own"), 1);
  TQ_Object::_execStatus = "";
  w.Run();
  EXPECT_EQ(w.Count("FrictionType \"Chezy+Mohr-Coulomb\" names no law (the laws are \"Chezy\", "
                    "\"Chezy + Mohr-Coulomb\", "),
            2);  // told when set, refused at the start
  EXPECT_EQ(w.Count("and no BottomShearStressFormula of your own is set; run refused"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("computing time step"), 0);
  // An empty formula is none: it once ran frictionless to "finished".
  for (const char* blank : {"", "  \n\t"}) {
    w.sim->Set("BottomShearStressFormula", blank);
    TQ_Object::_execStatus = "";
    w.Run();
    EXPECT_NE(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(w.Count("computing time step"), 0);
  }
  EXPECT_EQ(w.Count("and no BottomShearStressFormula of your own is set; run refused"), 3);
  // With a formula of the user's own, the name selects it.
  w.sim->Set("BottomShearStressFormula", "return 0.3 * p;");
  TQ_Object::_execStatus = "";
  w.Run();
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
}

namespace {

TEST(SW_SimulationRun, AFailedStepLeavesTheStateOfTheTimeTheRunStopsAt) {
  // Deep snow down 45 degrees over snow cover, where steps are divided, under
  // a law that fails at a chosen time and place. The run stops "interrupted"
  // at the step's start; its particles, cover and flow must be those of
  // that time, not of a step taken in part (snow entrained by the particles
  // before the failing one while the cover kept it, or moved by a sub-step),
  // so that "Continue" ends as the run in one go.
  sim_test::WriteRheology(
      "stumbling",
      "double from = 1e30;\ndouble to = 1e30;\ndouble beyond = 0;\nint zero;\n"
      "double tau(double p, double v, double h, double d, double t,\n"
      "  double x[3], double n[3], double e) {\n"
      "  if (t > from && t < to && x[0] > beyond) return 1 / zero;\n"
      "  return 0.155 * p + d * 0.004 * v * v;\n}\n"
      "void set_par(char s[]) { sscanf(s, \"%lf %lf %lf\", from, to, beyond); }\n"
      "void get_par(char s[]) { sprintf(s, \"%g %g %g\", from, to, beyond); }\n");
  struct State {
    std::vector<double> particles;
    std::vector<float> cover, depth;
    double mass = 0;
  };
  struct Slope : RunTree {
    Slope() : RunTree(200, 80, 5, [](double x, double) { return x < 300 ? 300 - x : 0.0; }) {
      Area(sim->_releaseAreas, 50, 175, 100, 225, 15);
      Area(sim->_entrainmentAreas, 100, 0, 400, 400, 0.5, 150);
      sim->Set("FrictionType", "stumbling");
      sim->Set("DeltaDepthPerParticle", "2.5");
      sim->Set("DeltaOut", "1000");
      Attach();
    }
    State Now() const {
      State o;
      for (int i = 0; i < P().NumParticles(); i++) {
        const TQ_Vec x = P()._position->_x[i], v = P()._velocityValues[i];
        o.particles.insert(o.particles.end(), {x.x, x.y, x.z, v.x, v.y, v.z, P()._massValues[i],
                                               P()._totalEnthalpyValues[i],
                                               static_cast<double>(P()._cells[i])});
      }
      const TQ_List<float>& cover = sim->_entrainmentMass->values;
      o.cover.assign(cover.data, cover.data + cover.count);
      const TQ_List<float>& depth = sim->_flowDepth->values;
      o.depth.assign(depth.data, depth.data + depth.count);
      o.mass = P().TotalMass();
      return o;
    }
    void Go(const char* command, const char* end) {
      TQ_Object::_execStatus = "";
      sim->Set("EndTime", end);
      sim->Set(command, "");
    }
  };
  Slope whole;
  whole.Go("Run", "10.8");
  ASSERT_EQ(S(whole.sim->Status()), "finished");
  const State at = whole.Now();
  // The first case's law fails at a particle far down the list.
  int first = -1;
  for (size_t i = 0; i < at.particles.size() && first < 0; i += 9)
    if (at.particles[i] > 310) first = static_cast<int>(i / 9);
  ASSERT_GT(first, 100);
  whole.Go("Continue", "12");
  ASSERT_EQ(S(whole.sim->Status()), "finished");
  const State end = whole.Now();
  const struct {
    const char* fails;  // from, to (s), beyond (m)
    const char* where;
    bool divided;  // the step failed had been divided
  } cases[] = {
      // At the step's start, once particles ahead in the list have entrained
      // (the snow is fast enough that the step is divided before its first
      // pass, which moves nothing before it fails).
      // (A window that holds only the step's start: the sub-steps of the
      // step before may come within a 32nd of a step of it.)
      {"10.799 10.801 310", "the first pass, part-way", true},
      // Only at the times of a later sub-step, after the first moved the snow
      // and split particles heavy with entrained snow.
      {"10.82 10.88 0", "a later sub-step", true},
  };
  for (const auto& c : cases) {
    Slope w;
    w.sim->Set("FormulaParameters", c.fails);
    const size_t heard = w.messages.all().size();
    w.Go("Run", "12");
    EXPECT_EQ(S(w.sim->Status()), "interrupted") << c.where;
    EXPECT_EQ(w.Count("interrupted at time 10.8 s"), 1) << c.where;
    const std::vector<std::string>& said = w.messages.all();
    size_t lastStep = 0, lastDivided = 0;
    for (size_t k = heard; k < said.size(); k++) {
      if (said[k].rfind("computing time step", 0) == 0) lastStep = k;
      if (said[k].find("step divided into") != std::string::npos) lastDivided = k;
    }
    EXPECT_EQ(lastDivided > lastStep, c.divided) << c.where;
    const State stopped = w.Now();
    EXPECT_EQ(stopped.mass, at.mass) << c.where;
    EXPECT_TRUE(stopped.particles == at.particles) << c.where;
    EXPECT_TRUE(stopped.cover == at.cover) << c.where;
    EXPECT_TRUE(stopped.depth == at.depth) << c.where;
    w.sim->Set("FormulaParameters", "1e30 1e30 0");
    w.Go("Continue", "12");
    EXPECT_EQ(S(w.sim->Status()), "finished") << c.where;
    EXPECT_TRUE(w.Now().particles == end.particles) << c.where;
    EXPECT_TRUE(w.Now().cover == end.cover) << c.where;
  }
  // A step after the failed one that keeps nothing still tells its take.
  Slope w;
  w.sim->Set("FormulaParameters", cases[0].fails);
  w.Go("Run", "12");
  ASSERT_EQ(S(w.sim->Status()), "interrupted");
  w.sim->Set("FrictionType", "kovirAT");
  w.sim->Set("SphMode", "1");
  const int told = w.Count("\tentrained DFA mass: ");
  w.Go("Continue", "11.3");
  EXPECT_EQ(S(w.sim->Status()), "finished");
  EXPECT_EQ(w.Count("\tentrained DFA mass: ") - told, 5);
}

}  // namespace

namespace {

// exit() in a law does not end the program in the middle of a step: the
// run stops "interrupted" at its last whole step, and then the program
// ends with a status that says the run did not finish (1 for exit(0)).
TEST(SW_SimulationRunDeathTest, ExitInALawStopsTheRunInterruptedBeforeTheProgramEnds) {
  writeLaw("exits", "", "  if (t > 0.25) exit(0);\n  return 0.3 * p;\n");
  SmallRun w;
  EXPECT_EXIT(w.RunWithLaw("exits"), testing::ExitedWithCode(1), "");
  EXPECT_EQ(timeSteps(w), names({"at_0000000.0000", "at_0000000.2000"}));
  // The status word on disc, as another process reads it.
  EXPECT_EQ(S(SW_Simulation::StatusWordIn(w.sim->_projectDir)), "interrupted");
}

}  // namespace

namespace {

// tau is asked twice for a particle in a step, the second time at speed 0:
// that call gets the enthalpy of the particle at rest (its kinetic energy
// counted in), not the one of its real speed.
TEST(SW_SimulationRun, TheAtRestCallOfALawGetsTheEnthalpyOfTheStateAtRest) {
  writeLaw("at_rest",
           "int pairs, bad;\ndouble lastv, laste;\n"
           "void get_par(char s[]) { sprintf(s, \"%d %d\", pairs, bad); }\n",
           "  if (v == 0 && lastv > 0) {\n"
           "    pairs++;\n"
           "    if (fabs(e - (laste + 0.5 * lastv * lastv)) > 1e-6 * (fabs(e) + 1)) bad++;\n"
           "  }\n"
           "  lastv = v;\n  laste = e;\n  return 0.01 * p + 5 * v;\n");
  SmallRun w;
  w.RunWithLaw("at_rest");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  int pairs = 0, bad = -1;
  ASSERT_EQ(std::sscanf(S(w.sim->Get("FormulaParameters")).c_str(), "%d %d", &pairs, &bad), 2);
  EXPECT_GT(pairs, 0);
  EXPECT_EQ(bad, 0);
}

}  // namespace

// A run holds what it reads: a stop criterion (a user object's script), a
// release-depth formula and a friction law that change the step, the end,
// the law or a source setting of the running run are refused by name, and
// the run stops "interrupted" with every step it wrote, never "finished"
// with steps missing and never in a loop without end.
// A depth formula that fails (here past the end of an array) fails at
// every cell it is asked about: its errors, one for each of the 256 cells
// of the area, once filled the log of a run, of a ReleaseMass answer and
// of an entrainment set-up. It is told once per route, and a run is
// refused naming the area, the formula and where it failed.
TEST(SW_SimulationRun, AFailingDepthFormulaIsToldOnce) {
  mkdir("release_depth", 0777);
  tq_test::WriteFile("release_depth/overrun.cint",
                     "double depth(double p[3], double n[3]) {\n"
                     "  double q[2]; int i = 5; q[i] = 1; return 1.0; }\n");
  const char* failed = "ERROR: release-depth formula overrun of release area a";
  for (const bool entrainment : {false, true}) {
    SCOPED_TRACE(entrainment ? "entrainment area" : "release area");
    RunTree w(60, 40, 5);
    SW_InitialCondition* a = w.Area(w.sim->_releaseAreas, 20, 60, 100, 140, 2.0);
    if (entrainment) a = w.Area(w.sim->_entrainmentAreas, 100, 0, 300, 200, 0.5);
    w.sim->Set("EndTime", "0.2");
    w.Attach();
    a->Set("RelDepFuncName", "overrun");
    TQ_Object::_execStatus = "";
    tq_test::CaptureStdout([&] { w.sim->Set("Run", ""); });
    const std::string status = S(TQ_Object::_execStatus);
    EXPECT_NE(status.find(entrainment ? ": its depth formula overrun failed at "
                                      : "release area a1: its release-depth formula overrun "
                                        "failed at 22.5 62.5, the centre of cell "),
              std::string::npos)
        << status;
    EXPECT_EQ(w.Count("computing time step"), 0);
    EXPECT_LE(w.Count(failed), 2);
    if (entrainment) continue;
    const int before = w.Count(failed);
    tq_test::CaptureStdout([&] { w.sim->Get("ReleaseMass"); });
    EXPECT_LE(w.Count(failed) - before, 2);
  }
}

TEST(SW_SimulationRun, ScriptsARunCallsCannotChangeItsSettings) {
  const struct {
    const char* attr;
    const char* value;
  } changes[] = {
      {"DeltaT", "nan"},          {"DeltaT", "0"},       {"EndTime", "0"},
      {"EndTime", "1e308"},       {"DeltaOut", "1e-9"},  {"FrictionType", "Chezy"},
      {"$source_velo", "1e6"},    {"$stop_crit", ""},    {"Density", "0"},
      {"SetVariableValue", "$source_strength=1e9"},
      // A command, not a setting: it deleted the steps written so far (and
      // loaded the last into the running run), which then ended "finished".
      {"DeleteTimesteps", ""},
  };
  enum Route { kStopCriterion, kLaw, kDepthFormula };
  for (const Route route : {kStopCriterion, kLaw, kDepthFormula}) {
    for (const auto& c : changes) {
      const std::string what = std::to_string(route) + " " + c.attr + " " + c.value;
      SCOPED_TRACE(what);
      // The user object's script runs on it; the others on the project.
      const std::string call = std::string("set(\"") +
                               (route == kStopCriterion ? "../" : "") + "Simulations/s\", \"" +
                               c.attr + "\", \"" + c.value + "\");";
      SmallRun w;
      TQ_UserObj* u = new TQ_UserObj("u", w.project.get());
      w.project->AddComponent(u);
      // The criterion answers nothing until it changes the run at its
      // fifth call (after the step to 0.5 s).
      u->Set("AttributesName", ("obj.Gauge\n\tatt.Crit:Crit\n\t\tget:Crit\n//orx_sci\n"
                                "int calls;\nvoid Crit(char v[]) { calls++; v[0] = 0;\n"
                                "  if (calls == 5) " +
                                call + " }\n")
                                   .c_str());
      w.sim->Set("EndTime", "2");
      w.sim->Set("DeltaOut", "0.5");
      w.sim->Set("$stop_crit", "../../u:Crit");
      if (route == kLaw) {
        writeLaw(("changes_" + std::to_string(&c - changes)).c_str(), "int calls;\n",
                 "  calls++;\n  if (calls == 30) " + call + "\n  return 0.3 * p;\n");
        w.sim->Set("FrictionType", ("changes_" + std::to_string(&c - changes)).c_str());
        w.sim->Set("$stop_crit", "");
      }
      if (route == kDepthFormula) {
        mkdir("release_depth", 0777);
        tq_test::WriteFile("release_depth/changes.cint",
                           "double depth(double p[3], double n[3]) {\n  " + call +
                               " return 1.0; }\n");
        auto* a = static_cast<SW_InitialCondition*>(w.areas->Component("a1"));
        a->Set("RelDepFuncName", "changes");
        w.sim->Set("$stop_crit", "");
      }
      TQ_Object::_execStatus = "";
      TQ_Object::_curObj.Append(w.project.get());
      tq_test::CaptureStdout([&] { w.Run(); });
      TQ_Object::_curObj.count--;
      const std::string refusal =
          std::string(c.attr) == "DeleteTimesteps"
              ? std::string("cannot delete the time steps of Project/Simulations/s: the run of "
                            "Project/Simulations/s is running and writes them")
              : std::string("cannot set ") + (c.attr[0] == 'S' ? "$source_strength" : c.attr) +
                    " of Project/Simulations/s: the run of Project/Simulations/s is running";
      EXPECT_GE(w.Count(refusal), 1);
      EXPECT_EQ(w.sim->DeltaT, 0.1);
      EXPECT_EQ(w.sim->EndTime, 2);
      EXPECT_EQ(w.sim->DeltaOut, 0.5);
      EXPECT_EQ(S(w.sim->Get("$source_velo")), "");
      // The refusal is the script's run-time error: the run stops there,
      // unfinished, with the steps it was asked for so far.
      EXPECT_NE(S(w.sim->Status()), "finished");
      EXPECT_LE(w.Count("computing time step"), 20);
      // The set-up's formula failed: the refusal says so, not that the
      // area's snow is 0 m deep, and says it once, where it was asked
      // first, not once for every cell of the area.
      if (route == kDepthFormula) {
        EXPECT_NE(S(TQ_Object::_execStatus)
                      .find("release area a1: its release-depth formula changes failed at "),
                  std::string::npos)
            << S(TQ_Object::_execStatus);
        EXPECT_LE(w.Count("ERROR: release-depth formula changes of release area a1 failed"), 2);
        EXPECT_LE(w.Count(refusal), 2);
      }
      if (route == kStopCriterion) {
        EXPECT_EQ(S(w.sim->Status()), "interrupted");
        EXPECT_NEAR(w.sim->CurrentTime, 0.5, 1e-9);
        EXPECT_EQ(timeSteps(w), names({"at_0000000.0000", "at_0000000.5000"}));
      }
    }
  }
}

// An end no count of steps reaches is refused naming the end, not the step.
TEST(SW_SimulationRun, AnEndTimeBeyondAnyStepCountIsRefusedByName) {
  SmallRun w;
  w.sim->Set("EndTime", "1e308");
  w.Run();
  EXPECT_EQ(S(TQ_Object::_execStatus),
            "Project/Simulations/s: EndTime 1e+308 s lies more than 1e+15 steps of DeltaT 0.1 s "
            "ahead of 0 s; a run takes at most that many");
  EXPECT_EQ(w.Count("computing time step"), 0);
}

// A point source at the edges of its ranges runs, its snow within the
// energy bound with its start speed counted.
TEST(SW_SimulationRun, APointSourceAtTheEdgesOfItsRangesRuns) {
  for (const char* velo : {"0", "100"}) {
    SCOPED_TRACE(velo);
    RunTree w(40, 20, 5);
    w.sim->Set("$source_strength", "2000");
    w.sim->Set("$source_duration", "1");
    w.sim->Set("$source_radius", "0");
    w.sim->Set("$source_point", "20 50");
    w.sim->Set("$source_velo", velo);
    w.sim->Set("$source_velo_ang", "360");
    w.sim->Set("MassPerParticleDeterminationMethod", "direct");
    w.sim->Set("MassPerParticle", "10");
    w.sim->Set("EndTime", "1");
    w.Attach();
    TQ_Object::_execStatus = "";
    w.sim->Set("Run", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    EXPECT_GT(w.P().NumParticles(), 0);
  }
}

// An area of density 0 releases nothing: the refusal says so, not only
// that no snow was released.
TEST(SW_SimulationRun, ARunWithoutSnowNamesTheAreaAndItsDensity) {
  RunTree w;
  w.Area(w.sim->_releaseAreas, 40, 10, 60, 30, 1.0, 0);
  w.Attach();
  TQ_Object::_execStatus = "";
  w.sim->Set("Run", "");
  EXPECT_EQ(w.Count("release area a1 releases nothing: its Density is 0 kg/m3; run refused"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus).find("its Density is 0 kg/m3"), std::string::npos);
  EXPECT_EQ(w.Count("computing time step"), 0);
}

// A vertex far beyond any terrain was refused as an outline that "crosses
// itself too often"; the refusal names the vertex.
TEST(SW_SimulationRun, AnAreaWithAVertexBeyondAnyPlaceIsRefusedNamingIt) {
  RunTree w;
  SW_InitialCondition* a = w.Area(w.sim->_releaseAreas, 40, 10, 60, 30, 1.0);
  w.Attach();
  a->_polyline.points[2] = TQ_Vec(1e308, 30, 0);
  TQ_Object::_execStatus = "";
  w.sim->Set("Run", "");
  EXPECT_EQ(w.Count("release area a1: vertex 2 at (1e+308, 30) is not a point a float can hold"),
            1);
  EXPECT_EQ(w.Count("crosses itself"), 0);
  EXPECT_EQ(w.Count("computing time step"), 0);
}

// What the run meets every step stays as it started: a script it calls
// cannot add a wall, raise one, or turn up a source line's flow.
TEST(SW_SimulationRun, AScriptARunCallsCannotChangeItsWallsSourcesOrGroups) {
  const struct {
    const char* call;
    const char* told;
  } cases[] = {
      {"set(\"../Simulations/s/WallLines\", \"AppendObject\", \"../../../Areas/late\");",
       "cannot change the members of Project/Simulations/s/WallLines"},
      {"set(\"../Simulations/s/WallLines\", \"RemoveAllObjects\", \"\");",
       "cannot change the members of Project/Simulations/s/WallLines"},
      {"set(\"../Areas/dam\", \"Heights\", \"1000\");", "cannot set Heights of Project/Areas/dam"},
      {"set(\"../Areas/g\", \"MassFlow\", \"1e9\");", "cannot set MassFlow of Project/Areas/g"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    SmallRun w;
    for (const char* id : {"dam", "late"}) {
      auto* wall = new SW_WallLine(id, w.areas);
      w.areas->AddComponent(wall);
      wall->_polyline.points.count = 0;
      wall->_polyline.points.Append(TQ_Vec(80, 1, 0));
      wall->_polyline.points.Append(TQ_Vec(80, 39, 0));
      wall->Set("Heights", "5");
    }
    w.sim->_wallLines->AppendObject("Areas/dam");
    auto* line = new SW_SourceLine("g", w.areas);
    w.areas->AddComponent(line);
    line->Set("StartPoint", "20 10");
    line->Set("EndPoint", "20 30");
    line->Set("MassFlow", "100");
    w.sim->_sourceLines->AppendObject("Areas/g");
    TQ_UserObj* u = new TQ_UserObj("u", w.project.get());
    w.project->AddComponent(u);
    u->Set("AttributesName", (std::string("obj.Gauge\n\tatt.Crit:Crit\n\t\tget:Crit\n//orx_sci\n"
                                          "int calls;\nvoid Crit(char v[]) { calls++; v[0] = 0;\n"
                                          "  if (calls == 3) ") +
                                 c.call + " }\n")
                                    .c_str());
    w.sim->Set("EndTime", "1");
    w.sim->Set("DeltaOut", "1");
    w.sim->Set("$stop_crit", "../../u:Crit");
    TQ_Object::_execStatus = "";
    tq_test::CaptureStdout([&] { w.Run(); });
    EXPECT_GE(w.Count(c.told), 1);
    EXPECT_EQ(S(w.sim->Status()), "interrupted");
    EXPECT_EQ(w.sim->_wallLines->_components.count, 1);
    EXPECT_EQ(S(w.sim->_wallLines->_components[0]->Get("Heights")), "5%TQ_SEP%");
    EXPECT_EQ(line->MassFlow, 100);
  }
}

TEST(SW_SimulationRun, ARunAfterTheTerrainChangedFlowsOnTheNewTerrain) {
  // What the solver keeps of the terrain from run to run is made again: a
  // run on a terrain changed in place (same vertices, new heights) moves the
  // snow as a run that only ever saw the new terrain, bit for bit.
  const run_test::Height gentle = [](double x, double) { return 100 - 0.2 * x; };
  const run_test::Height steep = [](double x, double y) { return 100 - 0.7 * x + 0.05 * y; };
  const auto setUp = [](RunTree& w) {
    w.Area(w.sim->_releaseAreas, 10, 10, 40, 30, 1.0);
    w.Attach();
    w.sim->Set("DeltaT", "0.1");
    w.sim->Set("EndTime", "1");
    w.sim->Set("DeltaOut", "1000");
    TQ_Object::_execStatus = "";
  };
  RunTree changed(10, 4, 10, gentle);
  setUp(changed);
  changed.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  for (int k = 0; k < changed.mesh->_x.count; k++) {
    TQ_Vec& v = changed.mesh->_x.data[k];
    v.z = steep(v.x, v.y);
  }
  const TQ_Vec* normals = changed.mesh->_vertexNormals.data;
  changed.mesh->ComputeVertexNormals();
  ASSERT_EQ(changed.mesh->_vertexNormals.data, normals);  // the same storage, new values
  changed.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");

  RunTree fresh(10, 4, 10, steep);
  setUp(fresh);
  fresh.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const SW_Particles& a = changed.P();
  const SW_Particles& b = fresh.P();
  ASSERT_EQ(a.NumParticles(), b.NumParticles());
  ASSERT_GT(a.NumParticles(), 0);
  EXPECT_EQ(std::memcmp(a._position->_x.data, b._position->_x.data,
                        sizeof(TQ_Vec) * a.NumParticles()),
            0);
  EXPECT_EQ(std::memcmp(a._velocityValues.data, b._velocityValues.data,
                        sizeof(TQ_Vec) * a.NumParticles()),
            0);
}

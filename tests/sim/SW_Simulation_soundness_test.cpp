// What a run checks of itself before it reads "finished": its mass ledger,
// the energy bound, every output step written, the results of the user's
// laws; the entrainment inputs and end times it refuses, and the status a
// law's own commands leave behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SW_Mesh.h"
#include "SW_SourceLine.h"
#include "TQ_Container.h"
#include "run_test_support.h"

using sim_test::S;

namespace {

using run_test::RunTree;

const double kTan30 = std::tan(run_test::kPi / 6);

// A plane falling 30 degrees towards x = 0 (100 m x 40 m of 10 m cells)
// with 1 m of snow on 60..80 m, or flat.
struct Slope : RunTree {
  explicit Slope(bool flat = false)
      : RunTree(10, 4, 10,
                flat ? run_test::Height() : run_test::Height([](double x, double) { return kTan30 * x; })) {
    Area(sim->_releaseAreas, 60, 10, 80, 30, 1.0);
    Attach();
    sim->Set("DeltaT", "0.1");
    sim->Set("EndTime", "2");
    sim->Set("DeltaOut", "1");
    TQ_Object::_execStatus = "";
  }
  void Run() { sim->Set("Run", ""); }
  // The ledger's difference, kg, of the last run (NaN when it told none).
  double LedgerDifference() const {
    double d = NAN;
    for (const std::string& m : messages.all()) {
      const size_t at = m.find("(difference ");
      if (m.find("mass ledger:") != std::string::npos && at != std::string::npos)
        d = std::strtod(m.c_str() + at + 12, nullptr);
    }
    return d;
  }
  // The kilograms the run's last line says left over the border.
  double LeftOverBorder() const {
    double left = NAN;
    for (const std::string& m : messages.all())
      if (m.rfind("simulation s: ", 0) == 0 && m.find(" kg of snow left over") != std::string::npos)
        left = std::strtod(m.c_str() + 14, nullptr);
    return left;
  }
};

void writeLaw(const char* name, const std::string& body, const char* formals =
                  "double p, double v, double h, double d, double t, double x[3], double n[3], "
                  "double e") {
  sim_test::WriteRheology(name, std::string("double tau(") + formals + ") {\n" + body + "\n}\n");
}

std::string fileText(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char chunk[256];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
  }
  return text;
}

TEST(SW_SimulationSoundness, RunsThatCannotBeTrustedDoNotEndFinished) {
  // Each of these ended "finished" with its snow gone or its files missing.
  writeLaw("neg", "return 0.2 * p - d * v * v;");
  writeLaw("nan_at_rest", "if (v > 0) return 0.3 * p; return sqrt(-1.0);");
  const struct {
    const char* name;
    std::function<void(Slope&)> set;
    const char* told;  // in the status
  } cases[] = {
      {"a law with a sign slip", [](Slope& w) { w.sim->Set("FrictionType", "neg"); },
       "friction law \"neg\" ("},
      {"the same as a formula",
       [](Slope& w) {
         w.sim->Set("FrictionType", "myformula");
         w.sim->Set("BottomShearStressFormula", "return 0.2 * p - d * v * v;");
       },
       "BottomShearStressFormula of friction type \"myformula\": shear returned -"},
      {"a law that is no number at rest",
       [](Slope& w) { w.sim->Set("FrictionType", "nan_at_rest"); },
       "friction law \"nan_at_rest\" ("},
      {"a step that cannot be written",
       [](Slope& w) {
         // Steps of the cases before would make this a new run over them,
         // which writes beside them.
         if (DIR* d = opendir(w.Dir().c_str())) {
           while (dirent* e = readdir(d))
             if (std::strstr(e->d_name, ".TimeStep")) std::remove((w.Dir() + e->d_name).c_str());
           closedir(d);
         }
         // A directory where the file of 1 s would go.
         mkdir((w.Dir() + "at_0000001.0000.TimeStep").c_str(), 0777);
         tq_test::WriteFile(w.Dir() + "at_0000001.0000.TimeStep/keep", "x");
       },
       "the time step at 1 s could not be written"},
  };
  for (const auto& c : cases) {
    Slope w;
    c.set(w);
    TQ_Object::_execStatus = "";
    w.Run();
    const std::string status = S(TQ_Object::_execStatus);
    EXPECT_NE(status.find(c.told), std::string::npos) << c.name << ": " << status;
    EXPECT_EQ(S(w.sim->Status()), "interrupted") << c.name;
    EXPECT_NE(fileText(w.Dir() + ".simulation_status").find("interrupted"), std::string::npos)
        << c.name;
    EXPECT_LT(w.sim->CurrentTime, 2) << c.name;
  }
}

TEST(SW_SimulationSoundness, ARefusedLawResultNamesTheLawTheValueAndItsArguments) {
  writeLaw("nan_at_rest", "if (v > 0) return 0.3 * p; return sqrt(-1.0);");
  Slope w;
  w.sim->Set("FrictionType", "nan_at_rest");
  w.Run();
  EXPECT_EQ(w.Count("ERROR: simulation s: friction law \"nan_at_rest\" ("), 1);
  EXPECT_EQ(w.Count("rheology/nan_at_rest.cint): tau returned "), 1);
  EXPECT_EQ(w.Count("nan for p = "), 1);
  EXPECT_EQ(w.Count("N/m2, v = 0 m/s, h = "), 1);
  EXPECT_EQ(w.Count("t = 0 s at "), 1);
  EXPECT_EQ(w.Count("it must be a finite number of 0 or more; run stopped"), 1);
  EXPECT_EQ(w.Count("interrupted at time 0 s: the time step failed"), 1);
  EXPECT_EQ(w.Count("particles removed"), 0);
}

// A law whose script stops with a run-time error (past the end of an
// array once t passes 1 s) stopped the run "interrupted ... the time step
// failed", naming neither the law nor when and where it failed.
TEST(SW_SimulationSoundness, ALawStoppedByAScriptErrorIsNamedWithItsArguments) {
  writeLaw("overrun", "double q[2]; int i = 0; if (t > 1) i = 5; q[i] = 0.3 * p; return q[i];");
  Slope w;
  w.sim->Set("FrictionType", "overrun");
  w.Run();
  const std::string told = "friction law \"overrun\" (";
  EXPECT_EQ(w.Count("ERROR: simulation s: " + told), 1);
  EXPECT_EQ(w.Count("rheology/overrun.cint): tau stopped with a script error for p = "), 1);
  EXPECT_EQ(w.Count("t = 1.1 s at "), 1);
  EXPECT_EQ(w.Count("interrupted at time 1.1 s: the time step failed"), 1);
  EXPECT_NE(S(TQ_Object::_execStatus).find(told), std::string::npos) << S(TQ_Object::_execStatus);
  EXPECT_EQ(S(w.sim->Status()), "interrupted");
}

TEST(SW_SimulationSoundness, ALawWithTheWrongParametersIsRefusedWhenItIsSet) {
  writeLaw("seven", "return 0.3 * p;",
           "double p, double v, double h, double d, double t, double x[3], double n[3]");
  Slope w;
  TQ_Object::_execStatus = "";
  w.sim->Set("FrictionType", "seven");
  EXPECT_NE(S(TQ_Object::_execStatus).find("function tau in "), std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_EQ(w.Count("declares 7 parameters, not the 8 of double tau(double p"), 1);
  EXPECT_EQ(w.Count("syntax OK"), 0);
  // Eight parameters, not all doubles: once taken, and the first step
  // failed with "the time step failed".
  const struct {
    const char* name;
    const char* formals;
    const char* told;
  } typed[] = {
      {"int_p", "int p, double v, double h, double d, double t, double x[3], double n[3], double e",
       "declares its parameter 1 (p) as int, not as in double tau("},
      {"scalar_x",
       "double p, double v, double h, double d, double t, double x, double n[3], double e",
       "declares its parameter 6 (x) as double, not as in double tau("},
      {"float_n",
       "double p, double v, double h, double d, double t, double x[3], float n[3], double e",
       "declares its parameter 7 (n) as float array, not as in double tau("},
  };
  for (const auto& c : typed) {
    writeLaw(c.name, "return 0.3 * p;", c.formals);
    TQ_Object::_execStatus = "";
    w.sim->Set("FrictionType", c.name);
    EXPECT_NE(S(TQ_Object::_execStatus).find("has a parameter of the wrong type"),
              std::string::npos)
        << c.name << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(w.Count(c.told), 1) << c.name;
  }
  EXPECT_EQ(w.Count("syntax OK"), 0);
  // The run is refused before it sets anything up.
  TQ_Object::_execStatus = "";
  w.Run();
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("computing time step"), 0);
}

TEST(SW_SimulationSoundness, TheEnergyBoundStopsAParticleFasterThanItCouldHaveFallen) {
  // A front spreading from depth h runs 2 sqrt(g h) ahead of the snow behind
  // it (a dam break on flat ground: v^2 = 4 g h); nothing sound runs faster
  // than its fall and that. Twice the speed of the fall is a runaway even on
  // a long slope.
  const double g = 9.81;
  const struct {
    double fall, depth, speed;  // m, m, m/s
    int stopped;
  } cases[] = {
      {1, 1, std::sqrt(4 * g * 1), 0},  // the dam-break front at the foot of its pile
      {1, 1, std::sqrt(2 * g * (1 + 2 * 1)), 0},
      {100, 1, std::sqrt(2 * g * 100) + 2 * std::sqrt(g * 1), 0},
      {100, 1, 2 * std::sqrt(2 * g * 100), 1},
      {400, 2, 1.5 * std::sqrt(2 * g * 400), 1},
      {1, 0, 1.5 * std::sqrt(2 * g * 1), 1},
  };
  for (const auto& c : cases) {
    Slope w;
    SW_WallMap none;
    // The depth is the particle's own; a 50 m pile elsewhere gives it none.
    // No flow around it: the flow-depth field is empty.
    TQ_List<float>& field = w.sim->_flowDepth->values;
    for (int k = 0; k < field.count; k++) field.data[k] = 0;
    TQ_List<float>& depth = w.P()._flowDepth;
    depth.count = 0;
    for (int i = 0; i < w.P().NumParticles(); i++) depth.Append(i == 0 ? c.depth : 0);
    depth.data[depth.count - 1] = 50;
    w.sim->_energyHead = w.P()._position->_x.data[0].z + c.fall;
    EXPECT_EQ(w.sim->CheckEnergyBound(0.5, none), 0);
    w.P()._velocityValues.data[0] = TQ_Vec(-c.speed, 0, 0);
    TQ_Object::_execStatus = "";
    EXPECT_EQ(w.sim->CheckEnergyBound(0.5, none), c.stopped)
        << c.fall << " m of fall, " << c.depth << " m deep, " << c.speed << " m/s";
  }
  Slope w;
  SW_WallMap none;
  w.P()._flowDepth.count = 0;
  for (int k = 0; k < w.sim->_flowDepth->values.count; k++) w.sim->_flowDepth->values.data[k] = 0;
  w.sim->_energyDepth = 0;
  w.sim->_energyHead = w.P()._position->_x.data[0].z + 1;
  w.P()._velocityValues.data[0] = TQ_Vec(-20, 0, 0);
  TQ_Object::_execStatus = "";
  EXPECT_EQ(w.sim->CheckEnergyBound(0.5, none), 1);
  EXPECT_EQ(w.Count("ERROR: simulation s interrupted: at time 0.5 s particle 0 at "), 1);
  EXPECT_EQ(w.Count("moves at 20 m/s, faster than sliding without friction from the highest snow "
                    "surface at "),
            1);
  EXPECT_EQ(w.Count("allows (4.42945 m/s, and a front spreading from the 0 m of depth around it 0 "
                    "m/s more); no wall, user law or entrainment there"),
            1);
  EXPECT_NE(S(TQ_Object::_execStatus).find("energy bound exceeded"), std::string::npos);
}

// A thin tongue at the edge of a flow is pushed by the deeper snow just
// behind it: a dam-break front from 1 m of snow runs 2 sqrt(g h) ahead of
// it, whatever the depth at the tongue itself. The bound once took the
// particle's own depth, and stopped such sound fronts. Deep snow farther
// away (a pile across the mesh) still lends it nothing, and a particle
// twice as fast as that front is still stopped.
TEST(SW_SimulationSoundness, TheEnergyBoundTakesTheDepthThatDrivesTheFront) {
  const double g = 9.81;
  const double front = std::sqrt(2 * g * 1) + 2 * std::sqrt(g * 1);  // 1 m fall, 1 m deep
  const struct {
    int cellsAway;  // of the deep snow, along the fall line
    double depth;   // m
    double speed;   // m/s
    int stopped;
  } cases[] = {
      {0, 1, front, 0},  {1, 1, front, 0}, {2, 1, front, 0},
      {4, 50, front, 1}, {0, 0, front, 1}, {1, 1, 2 * front, 1},
  };
  for (const auto& c : cases) {
    Slope w;
    SW_WallMap none;
    TQ_List<float>& own = w.P()._flowDepth;
    own.count = 0;
    for (int i = 0; i < w.P().NumParticles(); i++) own.Append(0.05f);
    TQ_List<float>& field = w.sim->_flowDepth->values;
    ASSERT_EQ(field.count, w.mesh->NumVertices());
    for (int k = 0; k < field.count; k++) field.data[k] = 0;
    const TQ_Vec x = w.P()._position->_x.data[0];
    const int deep = w.mesh->CellContainingPoint(TQ_Vec2(x.x - 10.0 * c.cellsAway, x.y), -1);
    ASSERT_GE(deep, 0);
    for (int v = 0; v < 4; v++)
      field.data[w.mesh->_lcv.data[deep][v]] = static_cast<float>(c.depth);
    w.sim->_energyHead = x.z + 1;
    w.P()._velocityValues.data[0] = TQ_Vec(-c.speed, 0, 0);
    TQ_Object::_execStatus = "";
    EXPECT_EQ(w.sim->CheckEnergyBound(0.5, none), c.stopped)
        << c.depth << " m " << c.cellsAway << " cells away, " << c.speed << " m/s";
  }
}

// The generated trough (a 30 degree plane bent round): the thin front of a
// 1 m release runs ahead of it, driven by the snow behind. The bound took
// the front's own third of a metre and stopped the run at 2.2 s, at every
// time step.
TEST(SW_SimulationSoundness, TheDamBreakFrontInTheTroughFinishes) {
  RunTree w;
  w.mesh->Set("Inclination", "30");
  w.mesh->Set("SetToPlane", "");
  w.Area(w.sim->_releaseAreas, 10, 10, 30, 30, 1.0);
  w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
  w.sim->Set("NumParticles", "2000");
  w.Attach();
  w.sim->Set("EndTime", "4");
  w.sim->Set("DeltaOut", "1000");
  TQ_Object::_execStatus = "";
  w.sim->Set("Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
  EXPECT_EQ(w.Count("faster than sliding without friction"), 0);
}

TEST(SW_SimulationSoundness, ALedgerThatDoesNotCloseIsNoFinishedRun) {
  Slope w;
  const double held = w.P().TotalMass();
  w.sim->_ledgerSourced = w.sim->_ledgerLeft = w.sim->_ledgerLight = 0;
  EXPECT_EQ(w.sim->ReportMassLedger(held, 0, 1), 0);
  TQ_Object::_execStatus = "";
  EXPECT_EQ(w.sim->ReportMassLedger(held + 1000, 0, 1), 1);
  EXPECT_NE(S(TQ_Object::_execStatus).find("the mass ledger does not close"), std::string::npos);
  // A run that stopped anyway only tells it.
  TQ_Object::_execStatus = "";
  EXPECT_EQ(w.sim->ReportMassLedger(held + 1000, 0, 0), 0);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

TEST(SW_SimulationSoundness, OrdinaryRunsFinishWithTheirLedgerClosed) {
  const struct {
    const char* name;
    bool flat;
    std::function<void(Slope&)> set;
    bool leaves;
  } cases[] = {
      {"snow leaving over the border", false, [](Slope& w) { w.sim->Set("EndTime", "9"); }, true},
      {"entrainment on its way out", false,
       [](Slope& w) {
         w.Area(w.sim->_entrainmentAreas, 0, 0, 60, 40, 0.3, 150);
         w.sim->Set("EndTime", "9");
       },
       true},
      {"a point source over a snow cover", true,
       [](Slope& w) {
         w.Area(w.sim->_entrainmentAreas, 0, 0, 100, 40, 0.2, 100);
         w.sim->Set("$source_strength", "2000");
         w.sim->Set("$source_duration", "1");
         w.sim->Set("$source_radius", "3");
         w.sim->Set("$source_point", "50 20");
         w.sim->Set("$source_velo", "10");
       },
       false},
  };
  for (const auto& c : cases) {
    Slope w(c.flat);
    c.set(w);
    TQ_Object::_execStatus = "";
    w.Run();
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.name;
    EXPECT_EQ(S(w.sim->Status()), "finished") << c.name;
    const double mass = w.P().TotalMass() + (c.leaves ? w.LeftOverBorder() : 0);
    EXPECT_LE(std::fabs(w.LedgerDifference()), 1e-6 * mass) << c.name;
    if (c.leaves)
      EXPECT_GT(w.LeftOverBorder(), 1000) << c.name;
    else
      EXPECT_EQ(w.LeftOverBorder(), 0) << c.name;
  }
}

TEST(SW_SimulationSoundness, EntrainmentInputsBeyondAnySnowCoverAreRefusedByName) {
  const struct {
    const char* name;
    std::function<void(Slope&)> set;
    const char* told;
  } cases[] = {
      {"an area 10 km deep",
       [](Slope& w) { w.Area(w.sim->_entrainmentAreas, 0, 0, 60, 40, 1e4, 150); },
       "entrainment area a2 (depth const): depth 10000 m at "},
      {"an area denser than ice",
       [](Slope& w) { w.Area(w.sim->_entrainmentAreas, 0, 0, 60, 40, 0.5, 1e30); },
       "entrainment area a2: Density 1e+30 kg/m3 is outside [0, 917 kg/m3 (snow is not denser "
       "than ice)]"},
      {"a raster density", [](Slope& w) { w.sim->Set("EntrainmentDHMDensity", "2000"); },
       "EntrainmentDHMDensity 2000 is outside [0, 917] kg/m3 (snow is not denser than ice)"},
      {"a global weight", [](Slope& w) { w.sim->Set("GlobalEntrainmentAreaWeight", "1e6"); },
       "GlobalEntrainmentAreaWeight 1e+06 is outside [0, 91700] kg/m2 (the weight of the deepest"},
      {"a raster node of 10 km",
       [](Slope& w) {
         auto* rasters = new TQ_Container("ReleaseDHMs", w.project.get());
         w.project->AddComponent(rasters);
         auto* deep = new SW_Mesh("deep", rasters);
         rasters->AddComponent(deep);
         for (const auto& [id, value] : {std::pair<const char*, const char*>{"Nx", "10"},
                                         {"Ny", "4"}, {"Length", "100"}, {"Width", "40"}})
           deep->Set(id, value);
         deep->Set("SetToPlane", "");
         for (int k = 0; k < deep->_x.count; k++) deep->_x.data[k].z = 0.5;
         deep->_x.data[deep->_x.count / 2].z = 1e4;
         w.sim->Set("EntrainmentDHM", "../../ReleaseDHMs/deep");
       },
       "EntrainmentDHM ../../ReleaseDHMs/deep: depth "},
  };
  for (const auto& c : cases) {
    Slope w;
    c.set(w);
    TQ_Object::_execStatus = "";
    w.Run();
    EXPECT_NE(S(TQ_Object::_execStatus).find(c.told), std::string::npos)
        << c.name << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(w.Count("computing time step"), 0) << c.name;
    EXPECT_NE(S(w.sim->Status()), "finished") << c.name;
  }
}

namespace {

// A depth raster "noise" over the plane under the simulation, 0.5 m deep
// but at one node, in the container only a path from the root finds.
void NoisyRaster(Slope& w, double at) {
  auto* rasters = new TQ_Container("ReleaseDHMs", w.project.get());
  w.project->AddComponent(rasters);
  auto* noisy = new SW_Mesh("noisy", rasters);
  rasters->AddComponent(noisy);
  for (const auto& [id, value] : {std::pair<const char*, const char*>{"Nx", "60"},
                                  {"Ny", "40"}, {"Length", "300"}, {"Width", "200"}})
    noisy->Set(id, value);
  noisy->Set("SetToPlane", "");
  for (int k = 0; k < noisy->_x.count; k++) noisy->_x.data[k].z = k % 7 == 0 ? at : 0.5;
}

}  // namespace

// Centimetres below 0 are the noise of two terrain models' difference: no
// snow there, told with the count, not a refusal for the wrong bound.
// Further below 0 the refusal says below, not "deeper than any snow".
TEST(SW_SimulationSoundness, ADepthRastersNoiseBelowZeroIsNoSnow) {
  {
    Slope w;
    NoisyRaster(w, -0.02);
    w.sim->Set("EntrainmentDHM", "root/Project/ReleaseDHMs/noisy");
    w.sim->Set("EndTime", "0.2");
    TQ_Object::_execStatus = "";
    w.Run();
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    // Told once a run.
    EXPECT_EQ(w.Count("holds depths below 0 (down to -0.02 m) at "), 1);
  }
  for (const char* path : {"../../ReleaseDHMs/noisy", "root/Project/ReleaseDHMs/noisy"}) {
    Slope w;
    NoisyRaster(w, -2);
    w.sim->Set("EntrainmentDHM", path);
    TQ_Object::_execStatus = "";
    w.Run();
    EXPECT_NE(S(TQ_Object::_execStatus).find(
                  "depth -2 m at 5 5 is below 0 by more than the 0.1 m of a terrain model's noise"),
              std::string::npos)
        << path << ": " << S(TQ_Object::_execStatus);
    EXPECT_EQ(w.Count("computing time step"), 0);
  }
}

TEST(SW_SimulationSoundness, EndTimesThatLeaveNoStepAreRefusedByName) {
  const struct {
    const char* dt;
    const char* end;
    const char* told;
  } cases[] = {
      {"10", "3", "EndTime 3 s is below DeltaT 10 s: the run would take no step"},
      {"0.1", "0.05", "EndTime 0.05 s is below DeltaT 0.1 s"},
      {"0.1", "-1", "EndTime -1 s is below DeltaT 0.1 s"},
  };
  for (const auto& c : cases) {
    Slope w;
    w.sim->Set("DeltaT", c.dt);
    w.sim->Set("DeltaOut", c.dt);
    w.sim->Set("EndTime", c.end);
    for (const char* command : {"Run", "RunInBackground"}) {
      TQ_Object::_execStatus = "";
      w.sim->Set(command, "");
      EXPECT_NE(S(TQ_Object::_execStatus).find(c.told), std::string::npos)
          << command << " " << c.end << ": " << S(TQ_Object::_execStatus);
    }
    EXPECT_EQ(w.Count("computing time step"), 0) << c.end;
  }
  // A continuation needs time left to run.
  Slope w;
  w.sim->Set("EndTime", "0.5");
  w.Run();
  ASSERT_EQ(S(w.sim->Status()), "finished");
  TQ_Object::_execStatus = "";
  w.sim->Set("Continue", "");
  EXPECT_NE(S(TQ_Object::_execStatus)
                .find("EndTime 0.5 s is not above the current time 0.5 s: no step is left to run"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  EXPECT_EQ(S(w.sim->Status()), "finished");
  w.sim->Set("EndTime", "0.7");
  TQ_Object::_execStatus = "";
  w.sim->Set("Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_NEAR(w.sim->CurrentTime, 0.7, 1e-9);
}

TEST(SW_SimulationSoundness, WhatALawsCommandsLeaveInTheStatusIsTheLawsToRead) {
  // The law's failing command once failed the macro's next line.
  writeLaw("asks",
           "char msg[200];\n"
           "set(\"../s\", \"animate_with_assigned_views\", \"\");\n"
           "if (!error(msg)) return sqrt(-1.0);\n"
           "return 0.3 * p;");
  Slope w;
  w.sim->Set("FrictionType", "asks");
  // As in a macro's run, the law's paths start from the simulation.
  TQ_Object::_curObj.Append(w.sim);
  TQ_Object::_execStatus = "";
  w.Run();
  TQ_Object::_curObj.count--;
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
}

}  // namespace

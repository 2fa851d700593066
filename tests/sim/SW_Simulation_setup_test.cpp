// The release set-up and the per-cell maps: the particle size by each
// method, which area a cell takes where areas overlap, the entrainable snow
// cover, resistance and wall cells, refused settings, and the mass getters.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SW_InitialCondition.h"
#include "SW_Particles.h"
#include "SW_ResistanceArea.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_WallLine.h"
#include "TQ_Group.h"
#include "run_test_support.h"
#include "sim_world_support.h"

using sim_test::S;

namespace {

using sim_test::Outline;
using sim_test::Rect;
using World = sim_test::World;

TEST(SW_SimulationSetup, FourWaysToSizeAParticle) {
  // 2000 cells of 5 m; one area over all of them releases 5.5e6 kg.
  struct Case {
    const char* method;
    const char* set;
    const char* value;
    double massPerParticle;  // before any correction
    int numParticles;
    double perCell;
    double deltaDepth;
    const char* refined = nullptr;  // the set-up's word that it made the particles smaller
    const char* coarse = nullptr;   // its warning that they outweigh their cells' snow
  } cases[] = {
      {"direct", "MassPerParticle", "1000", 1000, 5500, 2.75, 0.2},
      {"delta-depth per particle", "DeltaDepthPerParticle", "0.25", 1250, 4400, 2.2, 0.25},
      // 0.55 m of snow in particles of 0.5 m: under two per cell, lone
      // particles would carry the flow, so they are made smaller; the
      // setting stays as the user chose it.
      {"delta-depth per particle", "DeltaDepthPerParticle", "0.5", 1375, 4000, 2, 0.5,
       "the release gives 1.1 particles per cell at DeltaDepthPerParticle 0.5 m: it is made "
       "of particles of 0.275 m, 2 per cell"},
      {"particles per cell", "NumParticlesPerCell", "5", 550, 10000, 5, 0.11},
      // The other methods keep the size the user chose, however coarse,
      // and say when a particle outweighs its cell's snow.
      {"particles per cell", "NumParticlesPerCell", "1", 2750, 2000, 1, 0.55},
      // Fewer particles than cells are not drawn: the count is the size's.
      {"number of particles", "NumParticles", "1000", 5500, 1000, 0.5, 1.1, nullptr,
       "0.5 particles per cell (method number of particles, NumParticles)"},
      {"direct", "MassPerParticle", "5000", 5000, 1100, 0.55, 1, nullptr,
       "0.55 particles per cell (method direct, MassPerParticle)"},
  };
  for (const Case& c : cases) {
    World w(50, 40, 5);
    w.Area(w.sim->_releaseAreas, "r", Rect(0, 0, 250, 200), 0.55, 200, -2000);
    w.sim->Set("MassPerParticleDeterminationMethod", c.method);
    w.sim->Set(c.set, c.value);
    w.Run();
    EXPECT_EQ(w.messages.count("total mass:5.5e+06 kg in 2000 cells"), 1) << c.method;
    const SW_Particles& p = *w.sim->_particles;
    const int n = p.NumParticles();
    ASSERT_GT(n, 0) << c.method;
    // NumParticles is the count made, known before it was made; the others
    // follow the size.
    if (std::string(c.method) == "number of particles") {
      EXPECT_EQ(w.sim->NumParticles, c.numParticles) << c.method;
    } else {
      EXPECT_EQ(w.sim->NumParticles, n) << c.method;
    }
    EXPECT_NEAR(n, c.numParticles, c.coarse ? 0 : 0.01 * c.numParticles) << c.method;
    // The figures the method does not set describe the particles made, at
    // the corrected mass (cells of 5 m, snow of 200 kg/m3), not the
    // estimate of the table.
    const std::string method = c.method;
    const bool estimate = method == "direct";
    const double perCell =
        estimate || method == "particles per cell" ? c.perCell : static_cast<double>(n) / 2000;
    const double deltaDepth = estimate || method == "delta-depth per particle"
                                  ? c.deltaDepth
                                  : w.sim->MassPerParticle / (5 * 5 * 200);
    EXPECT_NEAR(w.sim->NumParticlesPerCell, perCell, 1e-6 * perCell) << c.method;
    EXPECT_NEAR(w.sim->DeltaDepthPerParticle, deltaDepth, 1e-9) << c.method;
    EXPECT_EQ(w.messages.count("particles per cell at DeltaDepthPerParticle"), c.refined ? 1 : 0)
        << c.method;
    if (c.refined) {
      EXPECT_EQ(w.messages.count(c.refined), 1);
    }
    EXPECT_EQ(w.messages.count("WARNING: simulation s: the release makes "), c.coarse ? 1 : 0)
        << c.method;
    if (c.coarse) {
      EXPECT_EQ(w.messages.count(c.coarse), 1) << c.method;
    }
    if (std::string(c.method) == "direct") {
      // Not rescaled: the particles of a cell share its mass.
      EXPECT_NEAR(p.TotalMass(), 5.5e6, 5.5e6 * 1e-6);
      EXPECT_EQ(w.sim->MassPerParticle, c.massPerParticle);
      EXPECT_EQ(w.messages.count("mass per particle corrected"), 0);
    } else {
      EXPECT_NEAR(p.TotalMass(), 5.5e6, 5.5e6 * 1e-6) << c.method;
      EXPECT_DOUBLE_EQ(w.sim->MassPerParticle, p.TotalMass() / n) << c.method;
      EXPECT_NEAR(n * c.massPerParticle, 5.5e6, 0.05 * 5.5e6) << c.method;
      EXPECT_EQ(w.messages.count("mass per particle corrected:"), 1) << c.method;
    }
    EXPECT_EQ(S(w.sim->Get("CurrentMass")), S(TQ_String(p.TotalMass())));
    EXPECT_EQ(S(w.sim->Get("ReleaseMass")), "5500000");
    EXPECT_EQ(w.sim->CurrentTime, 0);
  }
}

// Under "number of particles" the setting stays the count asked for while
// the size is corrected to the particles drawn: the log says when their
// count is another, or the two settings read as a mass the run does not hold.
TEST(SW_SimulationSetup, ACountOtherThanNumParticlesAsksForIsSaid) {
  // 2000 cells of 5 m under 0.55 m: whole particles a cell, or one and a half.
  for (const int asked : {4000, 3000}) {
    SCOPED_TRACE(asked);
    World w(50, 40, 5);
    w.Area(w.sim->_releaseAreas, "r", Rect(0, 0, 250, 200), 0.55, 200, -2000);
    w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
    w.sim->Set("NumParticles", std::to_string(asked).c_str());
    w.Run();
    const SW_Particles& p = *w.sim->_particles;
    const int n = p.NumParticles();
    EXPECT_EQ(n == asked, asked == 4000) << n;
    EXPECT_EQ(w.sim->NumParticles, asked);
    EXPECT_DOUBLE_EQ(w.sim->MassPerParticle, p.TotalMass() / n);
    const std::string head = "the release makes " + std::to_string(n) + " particles (";
    const std::string said = ", not the " + std::to_string(asked) +
                             " NumParticles asks for: the snow is drawn cell by cell";
    int lines = 0;
    for (const std::string& m : w.messages.all()) {
      if (m.find(head) == std::string::npos) continue;
      lines++;
      EXPECT_EQ(m.find(said) != std::string::npos, n != asked) << m;
    }
    EXPECT_EQ(lines, 1);
  }
}

TEST(SW_SimulationSetup, AShallowReleaseGetsTheSameSmallerParticlesFromEverySetUp) {
  // 0.2 m on 10 m cells in particles of 0.5 m: 0.4 a cell, made two. A
  // second set-up starts again from the size asked for, not from the one
  // the first made, and a process that did not make the particles (a
  // continuation) works out the same size.
  World w(10, 4, 10);
  SW_Simulation& sim = *w.sim;
  w.Area(sim._releaseAreas, "r", Rect(0, 0, 100, 40), 0.2, 200, -2000);
  w.Run();
  EXPECT_EQ(w.messages.count("the release gives 0.4 particles per cell at "
                             "DeltaDepthPerParticle 0.5 m: it is made of particles of 0.1 m, "
                             "2 per cell"),
            1);
  const double size = sim.MassPerParticle;
  const int n = sim._particles->NumParticles();
  EXPECT_NEAR(size, 2000, 0.05 * 2000);
  EXPECT_NEAR(n, 80, 8);
  EXPECT_EQ(sim.DeltaDepthPerParticle, 0.5);
  for (int again = 0; again < 2; again++) {
    ASSERT_EQ(sim.Initialize(1), 0);
    EXPECT_EQ(sim.MassPerParticle, size);
    EXPECT_EQ(sim._particles->NumParticles(), n);
    EXPECT_EQ(sim.DeltaDepthPerParticle, 0.5);
  }
  sim.MassPerParticle = 5000;  // as a project saved before the run holds it
  sim._sizeFromSetUp = 0;
  sim.AdoptSetUpParticleSize();
  EXPECT_EQ(sim.MassPerParticle, size);
  EXPECT_EQ(sim.NumParticlesPerCell, 2);
  const char* splits = "particles held are heavier than the particles the settings now make";
  EXPECT_EQ(w.messages.count(splits), 0);
  // Settings changed since the particles were made: the continuation says
  // they will split.
  sim.DeltaDepthPerParticle = 0.05;
  sim._sizeFromSetUp = 0;
  sim.AdoptSetUpParticleSize();
  EXPECT_LT(sim.MassPerParticle, size / 1.5);
  EXPECT_EQ(w.messages.count(splits), 1);
}

TEST(SW_SimulationSetup, AContinuationAfterASizeSettingChangedSplitsAsAReloadedOneDoes) {
  // 2 m on 5 m cells in particles of 0.5 m: four a cell. Changed before a
  // continuation in the process that made the particles, a finer size or a
  // law without dry friction sizes them as a continuation in another
  // process does, and says they split; unchanged settings keep the size.
  const struct {
    const char* setting;  // null: nothing changed
    const char* value;
  } rows[] = {{nullptr, nullptr}, {"DeltaDepthPerParticle", "0.125"}, {"FrictionType", "Chezy"}};
  const char* splits = "particles held are heavier than the particles the settings now make";
  for (const auto& row : rows) {
    const std::string what = row.setting ? row.setting : "nothing";
    World w(20, 10, 5);
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "r", Rect(0, 0, 100, 50), 2, 200, -2000);
    w.Run();
    ASSERT_EQ(sim.Initialize(1), 0) << what;
    const double made = sim.MassPerParticle;
    const double perCell = sim.NumParticlesPerCell;
    if (row.setting) sim.Set(row.setting, row.value);
    sim.AdoptSetUpParticleSize();
    const double here = sim.MassPerParticle;
    const double herePerCell = sim.NumParticlesPerCell;
    EXPECT_EQ(w.messages.count(splits), row.setting ? 1 : 0) << what;
    // The same particles loaded in another process.
    sim.MassPerParticle = made;
    sim.NumParticlesPerCell = perCell;
    sim._sizeFromSetUp = 0;
    sim.AdoptSetUpParticleSize();
    EXPECT_EQ(sim.MassPerParticle, here) << what;
    EXPECT_EQ(sim.NumParticlesPerCell, herePerCell) << what;
    EXPECT_EQ(w.messages.count(splits), row.setting ? 2 : 0) << what;
    if (row.setting)
      EXPECT_LT(here, made / 2) << what;
    else
      EXPECT_EQ(here, made);
  }
}

TEST(SW_SimulationSetup, SnowThatADragAloneHoldsIsMadeOfTwelveParticlesACellAtLeast) {
  // 2 m on 5 m cells in particles of 0.5 m: four a cell. A law with dry
  // friction keeps them; "Chezy" makes twelve a cell, says so, and keeps the
  // size the user asked for.
  const struct {
    const char* law;
    int particles;
    const char* refined;
  } rows[] = {
      {"Chezy", 2400,
       "the release gives 4 particles per cell at DeltaDepthPerParticle 0.5 m: it is made of "
       "particles of 0.166667 m, 12 per cell (the friction law has no dry friction: at least 12 "
       "a released cell)"},
      {"Chezy + Mohr-Coulomb", 800, nullptr},
      {"kovirAT", 800, nullptr},
  };
  for (const auto& row : rows) {
    World w(20, 10, 5);
    w.Area(w.sim->_releaseAreas, "r", Rect(0, 0, 100, 50), 2, 200, -2000);
    w.sim->Set("FrictionType", row.law);
    w.Run();
    EXPECT_NEAR(w.sim->_particles->NumParticles(), row.particles, 0.01 * row.particles)
        << row.law;
    EXPECT_NEAR(w.sim->_particles->TotalMass(), 2e6, 2e6 * 1e-6) << row.law;
    EXPECT_EQ(w.sim->DeltaDepthPerParticle, 0.5) << row.law;
    EXPECT_EQ(w.messages.count("particles per cell at DeltaDepthPerParticle"), row.refined ? 1 : 0)
        << row.law;
    if (row.refined) {
      EXPECT_EQ(w.messages.count(row.refined), 1);
    }
  }
}

TEST(SW_SimulationSetup, AScriptLawIsAskedWhetherItHoldsSnowAtRest) {
  // 2 m on 5 m cells in particles of 0.5 m: four a cell. A script of a drag
  // alone is made as "Chezy" is, twelve a cell, by the run's set-up; one
  // with a dry part, or one that cannot answer at rest, keeps four. A count
  // read before any set-up for a run asks no script: it cannot tell (-1).
  sim_test::UseAttributeDirs();
  const char* head =
      "double tau(double p, double v, double h, double d, double t, double x[3], double n[3],\n"
      "           double e) {\n";
  sim_test::WriteRheology("drag", std::string(head) + "  return d * 0.022 * v * v;\n}\n");
  sim_test::WriteRheology("dry", std::string(head) + "  return 0.2 * p + d * 0.022 * v * v;\n}\n");
  // Stops with a script error at rest: an index past the array.
  sim_test::WriteRheology("fails", std::string("double a[2];\n") + head +
                                       "  int i; i = 5;\n  if (v == 0) a[i] = 1;\n"
                                       "  return d * 0.022 * v * v;\n}\n");
  const struct {
    const char* law;
    const char* formula;  // BottomShearStressFormula, or null
    int particles, toMake;
  } rows[] = {
      {"Chezy", nullptr, 2400, 2400},
      {"drag", nullptr, 2400, -1},
      {"formula", "return d * 0.022 * v * v;", 2400, -1},
      {"dry", nullptr, 800, -1},
      {"formula", "return 0.3 * p + d * 0.022 * v * v;", 800, -1},
      {"fails", nullptr, 800, -1},
  };
  for (const auto& row : rows) {
    World w(20, 10, 5);
    w.Area(w.sim->_releaseAreas, "r", Rect(0, 0, 100, 50), 2, 200, -2000);
    w.sim->Set("FrictionType", row.law);
    if (row.formula) w.sim->Set("BottomShearStressFormula", row.formula);
    TQ_Object::_execStatus = "";
    w.Run();
    const std::string what = std::string(row.law) + (row.formula ? row.formula : "");
    EXPECT_NEAR(w.sim->ParticlesToMake(), row.toMake, 0.01 * std::abs(row.toMake)) << what;
    ASSERT_EQ(w.sim->Initialize(1), 0) << what;
    EXPECT_NEAR(w.sim->_particles->NumParticles(), row.particles, 0.01 * row.particles) << what;
    // Once a run's set-up asked it, the count read (as a run's start saves
    // it) is the one made.
    EXPECT_EQ(w.sim->ParticlesToMake(), w.sim->_particles->NumParticles()) << what;
    EXPECT_EQ(w.messages.count("(the friction law has no dry friction: at least 12") > 0,
              row.particles == 2400)
        << what;
    // Asking the law leaves no trace of its failure.
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << what;
  }
  // The answer a run's set-up heard holds for the ground it was asked on:
  // tilted after, the count read cannot tell again.
  {
    World w(20, 10, 5);
    w.Area(w.sim->_releaseAreas, "r", Rect(0, 0, 100, 50), 2, 200, -2000);
    w.sim->Set("FrictionType", "drag");
    w.Run();
    ASSERT_EQ(w.sim->Initialize(1), 0);
    EXPECT_EQ(w.sim->ParticlesToMake(), w.sim->_particles->NumParticles());
    for (int v = 0; v < w.mesh->NumVertices(); v++) w.mesh->_x[v].z = -0.5 * w.mesh->_x[v].x;
    w.mesh->ComputeVertexNormals();
    EXPECT_EQ(w.sim->ParticlesToMake(), -1);
  }
  // Deep snow is made of more than twelve particles a cell whatever the
  // law answers: the count is told without asking it.
  {
    World w(20, 10, 5);
    w.Area(w.sim->_releaseAreas, "r", Rect(0, 0, 100, 50), 2, 200, -2000);
    w.sim->Set("FrictionType", "drag");
    w.sim->Set("DeltaDepthPerParticle", "0.1");
    w.Run();
    EXPECT_NEAR(w.sim->ParticlesToMake(), 4000, 40);
  }
}

// A script law is the user's own code: it may end the program, never
// return, fail or print. Reading the particle figures before a run runs
// none of it (a save or a script macro reading them ended the program,
// hung, or failed for the law's fault); the figures the law decides answer
// that they are unknown before the run, the run's set-up logs the count it
// made, and a save writes numbers.
TEST(SW_SimulationSetup, TheParticleFiguresReadBeforeARunRunNoScriptLaw) {
  sim_test::UseAttributeDirs();
  const std::string head =
      "double tau(double p, double v, double h, double d, double t, double x[3], double n[3],\n"
      "           double e) {\n";
  const std::string tail = "  return d * 0.022 * v * v;\n}\n";
  const struct {
    const char* law;
    const char* atRest;  // what tau does at no speed
  } laws[] = {
      {"exits", "  if (v == 0) exit(0);\n"},
      {"loops", "  while (v == 0) { }\n"},
      {"fails", "  double a[2]; int i; i = 100000000; if (v == 0) a[i] = 1;\n"},
      {"prints", "  if (v == 0) printf(\"LAW ASKED\\n\");\n"},
  };
  tq_test::WriteFile("read.cint",
                     "void main() {\n  char value[4096];\n"
                     "  get(\"\", \"NumParticles\", value);\n  printf(\"GOT %s\\n\", value);\n}\n");
  for (const auto& l : laws) {
    sim_test::WriteRheology(l.law, head + l.atRest + tail);
    World w(20, 10, 5);
    w.Area(w.sim->_releaseAreas, "r", Rect(0, 0, 100, 50), 2, 200, -2000);
    w.sim->Set("FrictionType", l.law);
    w.Run();
    TQ_Object::_execStatus = "";
    const std::string unknown = std::string("unknown before the run: its set-up asks the friction "
                                            "law ") + l.law + " whether it holds the snow at rest";
    for (const char* id : {"NumParticles", "MassPerParticle", "NumParticlesPerCell"})
      EXPECT_EQ(S(w.sim->Get(id)), unknown) << l.law << " " << id;
    // The method's own setting is known.
    EXPECT_EQ(S(w.sim->Get("DeltaDepthPerParticle")), "0.5") << l.law;
    const std::string out =
        tq_test::CaptureStdout([&] { w.sim->Execute_ORX_SCI_code("read.cint"); });
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << l.law << out;
    EXPECT_NE(out.find("GOT " + unknown), std::string::npos) << l.law << out;
    EXPECT_EQ(out.find("LAW ASKED"), std::string::npos) << l.law << out;
    w.sim->SaveAttributes("law.atr");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << l.law;
    const std::string saved = tq_test::ReadFile("law.atr");
    EXPECT_NE(saved.find("\"NumParticles\", \"800\")"), std::string::npos) << l.law;
    EXPECT_EQ(saved.find("unknown"), std::string::npos) << l.law;
    // A copy (as a clone makes) takes the same numbers.
    SW_Simulation copy("c", nullptr);
    copy.AssignAttributesOf(w.sim, TQ_List<TQ_String>());
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << l.law;
    EXPECT_EQ(copy.NumParticles, 800) << l.law;
    EXPECT_EQ(copy.MassPerParticle, w.sim->MassPerParticle) << l.law;
  }
  // The run's set-up asks it and logs the count it made; read after, the
  // figures are those.
  World w(20, 10, 5);
  w.Area(w.sim->_releaseAreas, "r", Rect(0, 0, 100, 50), 2, 200, -2000);
  w.sim->Set("FrictionType", "prints");
  w.Run();
  const std::string out = tq_test::CaptureStdout([&] { ASSERT_EQ(w.sim->Initialize(1), 0); });
  const int made = w.sim->_particles->NumParticles();
  EXPECT_NEAR(made, 2400, 24);
  EXPECT_EQ(w.messages.count("the release makes " + std::to_string(made) + " particles"), 1);
  EXPECT_EQ(S(w.sim->Get("NumParticles")), std::to_string(made));
  EXPECT_NEAR(std::stod(S(w.sim->Get("MassPerParticle"))), w.sim->MassPerParticle,
              1e-9 * w.sim->MassPerParticle);
}

TEST(SW_SimulationSetup, TheRefinedCountIsTheOneMade) {
  // 30 x 30 cells of 1 m. A raster of 0.3 m beside 0.9 m is refined
  // throughout, in two sizes: it is not "made of particles of" the larger
  // alone, and the count a cell is the one drawn. Chezy on 0.3 m asks for
  // twelve a cell, but particles stay above a tenth of the size asked for:
  // six, and the log says why.
  const struct {
    const char* law;
    double left, right;  // m of snow either side of x = 15
    const char* said;
  } rows[] = {
      {"kovirAT", 0.3, 0.9, "it is made of finer particles: the release depth raster (900 cells"},
      {"Chezy", 0.3, 0.3,
       "it is made of particles of 0.05 m, 6 per cell (the friction law has no dry friction: at "
       "least 12 a released cell, fewer where that would take particles below a tenth of the "
       "size asked for)"},
  };
  for (const auto& row : rows) {
    World w(30, 30, 1);
    SW_Simulation& sim = *w.sim;
    auto* raster = new SW_Mesh("depth", w.dhms);
    w.dhms->AddComponent(raster);
    const auto depth = [&](double x, double) { return x < 15 ? row.left : row.right; };
    mesh_test::BuildJittered(*raster, 30, 30, 1, 0, true, 1, depth, 0.5, 0.5);
    sim.ReleaseDHM = "../../DHMs/depth";
    sim.ReleaseDHMDensity = 200;
    sim.Set("FrictionType", row.law);
    w.Run();
    const int n = sim._particles->NumParticles();
    ASSERT_GT(n, 0) << row.law;
    EXPECT_EQ(w.messages.count(row.said), 1) << row.law;
    EXPECT_NEAR(sim.NumParticlesPerCell, n / 900.0, 1e-6) << row.law;
    // The part refined in two sizes is the whole raster: its count a cell
    // is the count made, not its mean snow over its finest size (four).
    for (const std::string& t : w.messages.all()) {
      const size_t at = t.find("): particles down to ");
      if (at == std::string::npos) continue;
      const size_t comma = t.find(" m, ", at);
      ASSERT_NE(comma, std::string::npos) << t;
      EXPECT_NEAR(std::stod(t.substr(comma + 4)), n / 900.0, 0.05 * n / 900.0) << t;
    }
  }
}

TEST(SW_SimulationSetup, EachPartOfAReleaseIsSizedOnItsOwn) {
  // 30 x 30 cells of 1 m; particles of 0.5 m are 100 kg. A shallow part
  // (an area, or the cells of a raster within a factor of two in depth)
  // gets two particles a cell, never fewer than a tenth of 100 kg; the
  // deep snow beside it keeps the size asked for, however small or far
  // the shallow part is.
  using Depth = std::function<double(double, double)>;
  const auto inside = [](double x, double y, double a, double b) {
    return x >= a && x < b && y >= a && y < b;
  };
  const struct {
    const char* name;
    Depth raster;        // null: the areas below
    double deep, thin;   // m, in the probes below
    double deepAt, thinAt;  // probe cells (x = y)
    double thinSize;     // kg a particle of the shallow part
    const char* said;    // the part named as finer, null: none
  } cases[] = {
      {"a 2 m raster with a 6 m rim of 0.06 m",
       [&](double x, double y) { return inside(x, y, 6, 24) ? 2.0 : 0.06; }, 2, 0.06, 15, 2, 10,
       "the release depth raster (576 cells, 0.12 per cell): particles down to 0.05 m"},
      {"a 3 m core with 0.2 m margins",
       [&](double x, double y) { return inside(x, y, 3, 27) ? 3.0 : 0.2; }, 3, 0.2, 15, 1, 20,
       "the release depth raster (324 cells, 0.4 per cell): particles down to 0.1 m, 2 per cell"},
      // Under twice the asked depth the 1.2 m edge holds 2.4 particles a cell.
      {"a 1.2 m edge of a 2 m raster",
       [&](double x, double) { return x < 5 ? 1.2 : 2.0; }, 2, 1.2, 15, 2, 100, nullptr},
      // Traces of 1 mm hold no particle of the finest size: no snow to resolve.
      {"1 mm traces around a 2 m raster",
       [&](double x, double y) { return inside(x, y, 10, 20) ? 2.0 : 0.001; }, 2, 0.001, 15, 2,
       100, nullptr},
      {"a far 4-cell patch of 0.25 m beside a 2 m area", nullptr, 2, 0.25, 15, 28, 25,
       "release area patch (4 cells, 0.5 per cell): particles down to 0.125 m, 2 per cell"},
      {"a 0.2 m area beside a 5 m one", nullptr, 5, 0.2, 15, 2, 20,
       "release area thin (100 cells, 0.4 per cell): particles down to 0.1 m, 2 per cell"},
  };
  for (const auto& c : cases) {
    World w(30, 30, 1);
    SW_Simulation& sim = *w.sim;
    if (c.raster) {
      auto* raster = new SW_Mesh("depth", w.dhms);
      w.dhms->AddComponent(raster);
      mesh_test::BuildJittered(*raster, 30, 30, 1, 0, true, 1, c.raster, 0.5, 0.5);
      sim.ReleaseDHM = "../../DHMs/depth";
      sim.ReleaseDHMDensity = 200;
    } else if (c.thin == 0.25) {
      w.Area(sim._releaseAreas, "deep", Rect(5, 5, 25, 25), c.deep, 200, -2000);
      w.Area(sim._releaseAreas, "patch", Rect(27, 27, 29, 29), c.thin, 200, -2000);
    } else {
      w.Area(sim._releaseAreas, "thin", Rect(0, 0, 10, 10), c.thin, 200, -2000);
      w.Area(sim._releaseAreas, "deep", Rect(10, 10, 30, 30), c.deep, 200, -2000);
    }
    w.Run();
    const SW_Particles& p = *sim._particles;
    ASSERT_GT(p.NumParticles(), 0) << c.name;
    EXPECT_EQ(w.messages.count("it is made of finer particles"), c.said ? 1 : 0) << c.name;
    if (c.said) {
      EXPECT_EQ(w.messages.count(c.said), 1) << c.name;
    }
    EXPECT_EQ(sim.DeltaDepthPerParticle, 0.5) << c.name;
    EXPECT_NEAR(sim.MassPerParticle, 100, 1) << c.name;
    // The count is known, logged and answered before the particles are made.
    EXPECT_EQ(sim.NumParticles, p.NumParticles()) << c.name;
    EXPECT_EQ(w.messages.count("the release makes " + std::to_string(p.NumParticles()) +
                               " particles ("),
              1)
        << c.name;
    const auto firstAt = [&](const std::string& part) {
      const auto& all = w.messages.all();
      for (size_t i = 0; i < all.size(); i++)
        if (all[i].find(part) != std::string::npos) return static_cast<int>(i);
      return -1;
    };
    EXPECT_LT(firstAt("the release makes"), firstAt("particles generated")) << c.name;
    // The particles of a deep and of a shallow cell.
    const auto probe = [&](double at, double& mass) {
      int n = 0;
      mass = 0;
      for (int i = 0; i < p.NumParticles(); i++) {
        const TQ_Vec& x = p._position->_x[i];
        if (std::floor(x.x) != at || std::floor(x.y) != at) continue;
        n++;
        mass = p._massValues[i];
      }
      return n;
    };
    double deepMass = 0, thinMass = 0;
    EXPECT_NEAR(probe(c.deepAt, deepMass), c.deep / 0.5, 1) << c.name;
    EXPECT_NEAR(deepMass, 100, 2) << c.name;
    const int thinCount = probe(c.thinAt, thinMass);
    if (c.thin > 0.01) {
      ASSERT_GT(thinCount, 0) << c.name;
      EXPECT_NEAR(thinMass, c.thin * 200 / thinCount, 0.02 * thinMass) << c.name;
      EXPECT_NEAR(thinCount, c.thin * 200 / c.thinSize, 1) << c.name;
    }
    // A continuation in another process works out the same size, and the
    // deep particles are not split at its first step.
    const double made = sim.MassPerParticle;
    sim.MassPerParticle = 10000;
    sim._sizeFromSetUp = 0;
    sim.AdoptSetUpParticleSize();
    EXPECT_EQ(sim.MassPerParticle, made) << c.name;
    double heaviest = 0;
    for (int i = 0; i < p.NumParticles(); i++) heaviest = std::max<double>(heaviest, p._massValues[i]);
    EXPECT_LT(heaviest, 1.5 * made) << c.name;
  }
}

TEST(SW_SimulationSetup, NumParticlesAnswersWhatTheRunWillMake) {
  // Before a run the count is that of a set-up now, whatever changed since
  // the last one; a run started keeps the count it made.
  World w(30, 30, 1);
  SW_Simulation& sim = *w.sim;
  SW_InitialCondition* thin = w.Area(sim._releaseAreas, "thin", Rect(0, 0, 10, 10), 0.2, 200, -2000);
  w.Run();
  const int first = sim._particles->NumParticles();
  EXPECT_EQ(S(sim.Get("NumParticles")), std::to_string(first));
  // A count the memory cannot hold is told with the memory a run takes.
  EXPECT_EQ(sim._particles->_runBytesPerParticle, SW_Simulation::RunBytesPerParticle());
  w.Area(sim._releaseAreas, "deep", Rect(10, 10, 30, 30), 2, 200, -2000);
  thin->Depth = 0.06;
  const std::string asked = S(sim.Get("NumParticles"));
  EXPECT_NE(asked, std::to_string(first));
  ASSERT_EQ(sim.Initialize(1), 0);
  EXPECT_EQ(asked, std::to_string(sim._particles->NumParticles()));
  EXPECT_EQ(sim.NumParticles, sim._particles->NumParticles());
}


// The four size figures read before a run are those a set-up would give
// now, all from the same plan: the method's own as set, the others as the
// particles drawn make them (not those of the last set-up).
TEST(SW_SimulationSetup, TheSizeFiguresReadBeforeARunAreThoseItsSetUpGives) {
  const struct {
    const char* method;
    const char* set;
    const char* value;
    double depth;  // m, after the first set-up
  } rows[] = {
      {"direct", "MassPerParticle", "1000", 0.3},
      {"delta-depth per particle", "DeltaDepthPerParticle", "0.25", 0.8},
      // Shallow: made of finer particles than asked for.
      {"delta-depth per particle", "DeltaDepthPerParticle", "0.5", 0.3},
      {"particles per cell", "NumParticlesPerCell", "5", 0.3},
      {"number of particles", "NumParticles", "3000", 0.3},
  };
  const char* const ids[] = {"NumParticles", "MassPerParticle", "NumParticlesPerCell",
                             "DeltaDepthPerParticle"};
  for (const auto& row : rows) {
    const std::string what = std::string(row.method) + " " + row.value;
    World w(50, 40, 5);
    SW_InitialCondition* a =
        w.Area(w.sim->_releaseAreas, "r", Rect(0, 0, 250, 200), 0.55, 200, -2000);
    w.sim->Set("MassPerParticleDeterminationMethod", row.method);
    w.sim->Set(row.set, row.value);
    w.Run();
    const int firstCount = w.sim->NumParticles;
    const double firstMass = w.sim->MassPerParticle;
    a->Depth = row.depth;
    std::vector<std::string> read;
    for (const char* id : ids) read.push_back(S(w.sim->Get(id)));
    // Not those of the first set-up.
    if (std::string(row.set) == "MassPerParticle")
      EXPECT_NE(read[0], std::to_string(firstCount)) << what;
    else
      EXPECT_NE(std::stod(read[1]), firstMass) << what;
    EXPECT_EQ(read[std::string(row.set) == "NumParticles"            ? 0
                   : std::string(row.set) == "MassPerParticle"       ? 1
                   : std::string(row.set) == "NumParticlesPerCell"   ? 2
                                                                     : 3],
              row.value)
        << what;
    ASSERT_EQ(w.sim->Initialize(1), 0) << what;
    const double made[] = {static_cast<double>(w.sim->NumParticles), w.sim->MassPerParticle,
                           w.sim->NumParticlesPerCell, w.sim->DeltaDepthPerParticle};
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(std::stod(read[k]), made[k], 1e-9 * made[k]) << what << " " << ids[k];
    // What it would make now is what it made.
    for (int k = 0; k < 4; k++)
      EXPECT_NEAR(std::stod(S(w.sim->Get(ids[k]))), made[k], 1e-9 * made[k]) << what << " " << ids[k];
  }
}

TEST(SW_SimulationSetup, TheMemoryLoggedForTheParticlesIsWhatTheirRunTakes) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator keeps the heap's books";
#else
  // A national map is planned by the line logged before the particles are
  // made: its memory is at least what a run of them still holds once it
  // has ended (a step holds more), never a third of it. Two runs on a
  // slope that differ only in their particle count: the heap each added,
  // per particle more.
  struct Taken {
    long long particles = 0;
    double logged = 0;  // MB, as the set-up says
    double heap = 0;    // bytes the run added and holds
  };
  // Small blocks and those mapped on their own.
  const auto heapInUse = [] {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
  };
  const auto runOf = [&](const char* perCell) {
    Taken t;
    run_test::RunTree w(40, 40, 5, [](double x, double) { return 0.577 * (200 - x); });
    w.Area(w.sim->_releaseAreas, 50, 50, 150, 150, 1.0);
    w.sim->Set("MassPerParticleDeterminationMethod", "particles per cell");
    w.sim->Set("NumParticlesPerCell", perCell);
    w.sim->Set("DeltaT", "0.1");
    w.sim->Set("EndTime", "2");
    const double before = heapInUse();
    w.Attach();
    w.sim->Set("Run", "");
    t.heap = heapInUse() - before;
    t.particles = w.P().NumParticles();
    const std::string head = "the release makes " + std::to_string(t.particles) + " particles (";
    for (const std::string& m : w.messages.all())
      if (m.rfind(head, 0) == 0) t.logged = std::stod(m.substr(head.size()));
    return t;
  };
  const Taken few = runOf("8"), many = runOf("32");
  ASSERT_EQ(many.particles - few.particles, 400 * 24);
  ASSERT_GT(few.logged, 0);
  const double logged = 1e6 * many.logged / static_cast<double>(many.particles);
  const double held = (many.heap - few.heap) / static_cast<double>(many.particles - few.particles);
  run_test::Report("bytes a particle, logged", logged);
  run_test::Report("bytes a particle, held after the run", held);
  EXPECT_GT(logged, held);
  EXPECT_LT(logged, 2.5 * held);
#endif
}

TEST(SW_SimulationSetup, OverlappingAreasLaterAndSecondaryWin) {
  World w;  // 10 x 4 cells of 10 m, flat at z = 0
  SW_Simulation& sim = *w.sim;
  // Enthalpies tell the particles' areas apart (z = 0: no potential term).
  w.Area(sim._releaseAreas, "all", Rect(0, 0, 100, 40), 1, 200, -1000);
  w.Area(sim._releaseAreas, "west", Rect(0, 0, 50, 40), 1, 200, -2000);
  w.Area(sim._secondaryReleaseAreas, "s1", Rect(20, 0, 40, 40), 1, 200, -3000);
  w.Area(sim._secondaryReleaseAreas, "s2", Rect(30, 0, 40, 20), 1, 200, -4000);
  sim.GlobalEntrainmentAreaWeight = 7;
  sim.GlobalEntrainmentMinZ = -1;
  w.Area(sim._entrainmentAreas, "e", Rect(80, 0, 100, 40), 1, 50, -500);
  sim.MassPerParticleDeterminationMethod = "direct";
  sim.MassPerParticle = 2000;  // 10 particles per released cell
  w.Run();

  const struct {
    double x, y;
    float enthalpy;
    int flag;
  } cells[] = {
      {5, 5, -2000, 0},   // west over all
      {25, 5, -3000, 1},  // secondary over primary
      {35, 5, -4000, 2},  // the later secondary
      {35, 25, -3000, 1},
      {65, 5, -1000, 0},
      {85, 5, -1000, 0},  // released: no entrainment there
  };
  const SW_Particles& p = *sim._particles;
  ASSERT_EQ(p._flags.count, p.NumParticles());
  for (const auto& c : cells) {
    const int cell = w.CellAt(c.x, c.y);
    int found = 0;
    for (int i = 0; i < p.NumParticles(); i++) {
      if (p._cells[i] != cell) continue;
      found++;
      EXPECT_FLOAT_EQ(p._totalEnthalpyValues[i], c.enthalpy) << c.x << " " << c.y;
      EXPECT_EQ(p._flags[i], c.flag) << c.x << " " << c.y;
    }
    EXPECT_EQ(found, 10) << c.x << " " << c.y;
    EXPECT_EQ(sim._entrainmentMass->values[cell], 0) << "released cells entrain nothing";
  }
  EXPECT_EQ(w.messages.count("8 cells in secondary release areas"), 1);
}

TEST(SW_SimulationSetup, EntrainableSnowFromCoverRasterAndAreas) {
  World w;
  // A second mesh as entrainment raster: 2 m of snow over the west half,
  // no snow (z = 0) over the rest of its extent (x < 70).
  auto* raster = new SW_Mesh("snow", w.dhms);
  w.dhms->AddComponent(raster);
  mesh_test::BuildJittered(*raster, 7, 4, 10, 0, true, 1,
                           [](double x, double) { return x <= 50 ? 2.0 : 0.0; });
  SW_Simulation& sim = *w.sim;
  sim.EntrainmentDHM = "../../DHMs/snow";
  sim.GlobalEntrainmentAreaWeight = 30;
  sim.GlobalEntrainmentMinZ = -0.001;  // flat terrain at 0 is just above
  w.Area(sim._entrainmentAreas, "e", Rect(0, 0, 20, 40), 0.5, 100, -7000);
  w.Run();
  const float T = -10 - 0.01 * 0.001;
  const struct {
    double x, y;
    float mass, enthalpy;
  } cells[] = {
      {5, 5, 50, -7000},                  // area over raster
      {35, 5, 100, float(2050 * T)},      // raster, 2 m x 50 kg/m3
      {55, 5, 50, float(2050 * T)},       // raster sloping from 2 m to 0
      {65, 5, 30, float(2050 * T)},       // raster without snow: global cover
      {95, 35, 30, float(2050 * T)},      // outside the raster
  };
  for (const auto& c : cells) {
    const int cell = w.CellAt(c.x, c.y);
    EXPECT_FLOAT_EQ(sim._entrainmentMass->values[cell], c.mass) << c.x;
    EXPECT_FLOAT_EQ(sim._entrainmentEnth->values[cell], c.enthalpy) << c.x;
  }
  EXPECT_EQ(w.messages.count("using entrainment depth from ../../DHMs/snow"), 1);
  // Per 100 m2 cell: 8 area cells x 50, 12 raster cells x 100, 4 x 50 on the
  // raster's slope, 16 global cells x 30.
  EXPECT_EQ(S(sim.Get("EntrainableMass")), "228000");

  // Exactly at the minimum height there is no cover; a missing raster warns.
  sim.GlobalEntrainmentMinZ = 0;
  sim.EntrainmentDHM = "../../DHMs/gone";
  sim.InitializeCellEntrainmentMass();
  EXPECT_EQ(w.messages.count("WARNING: using entrainment depth from ../../DHMs/gone failed!"), 1);
  const int cell = w.CellAt(95, 35);
  EXPECT_EQ(sim._entrainmentMass->values[cell], 0);
  EXPECT_EQ(sim._entrainmentEnth->values[cell], 0);
  EXPECT_FLOAT_EQ(sim._entrainmentMass->values[w.CellAt(5, 5)], 50);
}

TEST(SW_SimulationSetup, EntrainmentEnthalpyFollowsTheTemperatureProfile) {
  World w;
  SW_Simulation& sim = *w.sim;
  w.Run();
  // Cell centres at z = 0; the profile is read at the minimum height -h.
  const struct {
    double minZ, gradient, temperature;
    float enthalpy;
  } cases[] = {
      {-100, -0.01, -10, 2050 * -11.f},
      {-100, 0.01, -10, 2050 * -9.f},
      {-100, 0.1, -10, 0},  // 0 degrees: snow at the melting point
      {-100, 0.2, -10, 0},  // warmer air still gives snow at 0
  };
  for (const auto& c : cases) {
    sim.GlobalEntrainmentMinZ = c.minZ;
    sim.GlobalEntrainmentTemperatureGradient = c.gradient;
    sim.GlobalEntrainmentTemperature = c.temperature;
    sim.InitializeCellEntrainmentMass();
    EXPECT_FLOAT_EQ(sim._entrainmentEnth->values[0], c.enthalpy) << c.gradient;
  }
}

TEST(SW_SimulationSetup, ResistanceCellsTakeTheLaterArea) {
  World w;
  SW_Simulation& sim = *w.sim;
  auto* a = w.add<SW_ResistanceArea>("forest", Rect(0, 0, 60, 40));
  auto* b = w.add<SW_ResistanceArea>("village", Rect(40, 0, 100, 20));
  sim._resistanceAreas->AppendObject("Areas/forest");
  sim._resistanceAreas->AppendObject("Areas/village");
  // A hut between cell centres cannot stand for its cells' obstacles: it
  // acts on none, and the log says so; an area off the mesh is no news.
  w.add<SW_ResistanceArea>("hut", Rect(81, 31, 84, 34));
  w.add<SW_ResistanceArea>("far", Rect(-50, -50, -40, -40));
  sim._resistanceAreas->AppendObject("Areas/hut");
  sim._resistanceAreas->AppendObject("Areas/far");
  w.Run();
  sim.UpdateCellResistances();
  const SW_CellMaps maps = sim.CellMaps();
  ASSERT_NE(maps.resistanceArea, nullptr);
  const struct {
    double x, y;
    SW_ResistanceArea* area;
  } cells[] = {{5, 5, a}, {45, 5, b}, {45, 35, a}, {75, 5, b}, {75, 35, nullptr},
               {85, 35, nullptr}};
  for (const auto& c : cells) EXPECT_EQ(maps.resistanceArea[w.CellAt(c.x, c.y)], c.area) << c.x;
  EXPECT_EQ(w.messages.count("WARNING: resistance area hut contains no cell centre of the mesh "
                             "plane_simulation; it acts on no cell"),
            1);
  EXPECT_EQ(w.messages.count("resistance area far"), 0);
  EXPECT_EQ(w.messages.count("resistance area forest"), 0);
}

TEST(SW_SimulationSetup, WallCellsAndTheirNeighbours) {
  World w;
  SW_Simulation& sim = *w.sim;
  w.Run();
  auto wall = [&](const char* id, const Outline& points) {
    w.add<SW_WallLine>(id, points);
    sim._wallLines->AppendObject((std::string("Areas/") + id).c_str());
  };
  wall("w1", {{55, 1}, {55, 39}});    // cuts column 5 top to bottom
  wall("w2", {{1, 15}, {99, 15}});    // cuts row 1, crosses w1
  ASSERT_EQ(sim.UpdateWallLines(sim._wallCells), 0);
  const SW_CellMaps maps = sim.CellMaps();
  ASSERT_NE(maps.wallMap, nullptr);
  // The walls of a cell, in member order: where they cross, both.
  auto at = [&](int i, int j) {
    std::string walls;
    const int c = w.CellAt(i * 10 + 5, j * 10 + 5);
    for (int k = 0; maps.wallMap->Wall(c, k) != 0; k++)
      walls += std::to_string(maps.wallMap->Wall(c, k));
    return walls;
  };
  for (int i = 0; i < 10; i++)
    for (int j = 0; j < 4; j++) {
      std::string expected;
      if (i >= 4 && i <= 6) expected += "1";  // column 5 and its neighbours
      if (j <= 2) expected += "2";            // row 1 and its neighbours
      EXPECT_EQ(at(i, j), expected) << i << " " << j;
    }
  EXPECT_EQ(w.messages.count("33 of 40 cells covered by wall lines"), 1);

  // A line along the border: the border cells and the neighbours that exist.
  sim._wallLines->RemoveAllObjects("");
  wall("border", {{1, 1}, {99, 1}});
  ASSERT_EQ(sim.UpdateWallLines(sim._wallCells), 0);
  for (int i = 0; i < 10; i++) {
    EXPECT_EQ(at(i, 0), "1");
    EXPECT_EQ(at(i, 1), "1");
    EXPECT_EQ(at(i, 2), "");
  }
}

TEST(SW_SimulationSetup, WallMapTakes254LinesAndRefusesMore) {
  World w;
  SW_Simulation& sim = *w.sim;
  w.Run();
  for (int k = 0; k < 254; k++) {
    const std::string id = "w" + std::to_string(k);
    w.add<SW_WallLine>(id.c_str(), {{95, 35}, {96, 36}});
    sim._wallLines->AppendObject(("Areas/" + id).c_str());
  }
  ASSERT_EQ(sim.UpdateWallLines(sim._wallCells), 0);
  // The cell belongs to every one of them, numbered 1 to 254.
  EXPECT_EQ(sim._wallCells.Wall(w.CellAt(95, 35), 0), 1);
  EXPECT_EQ(sim._wallCells.Wall(w.CellAt(95, 35), 253), 254);
  EXPECT_EQ(sim._wallCells.Wall(w.CellAt(95, 35), 254), 0);
  w.add<SW_WallLine>("one_more", {{5, 5}, {6, 6}});
  sim._wallLines->AppendObject("Areas/one_more");
  TQ_Object::_execStatus = "";
  EXPECT_EQ(sim.UpdateWallLines(sim._wallCells), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "too many wall lines");
  EXPECT_EQ(sim._wallCells.Wall(w.CellAt(95, 35), 253), 254) << "nothing written";
  EXPECT_EQ(sim._wallCells.Wall(w.CellAt(5, 5), 0), 0);
}

TEST(SW_SimulationSetup, RefusedSettingsLeaveTheParticlesAlone) {
  World w;
  SW_Simulation& sim = *w.sim;
  w.Area(sim._releaseAreas, "r", Rect(0, 0, 100, 40), 1, 200, -2000);
  w.Run();
  const int before = sim._particles->NumParticles();
  ASSERT_GT(before, 0);
  const struct {
    const char* method;
    const char* id;
    const char* value;
  } bad[] = {
      {"direct", "MassPerParticle", "0"},
      {"direct", "MassPerParticle", "nan"},
      {"delta-depth per particle", "DeltaDepthPerParticle", "-1"},
      {"particles per cell", "NumParticlesPerCell", "0"},
      {"number of particles", "NumParticles", "0"},
      {"direct", "Density", "0"},
      {"direct", "MassPerParticle", "1e-6"},  // 8e11 particles
  };
  for (const auto& b : bad) {
    sim.Set("MassPerParticleDeterminationMethod", b.method);
    sim.Set("MassPerParticle", "1000");
    sim.Set("Density", "200");
    sim.Set(b.id, b.value);
    TQ_Object::_execStatus = "";
    sim.Initialize();
    EXPECT_NE(S(TQ_Object::_execStatus), "") << b.id << " " << b.value;
    EXPECT_EQ(sim._particles->NumParticles(), before) << b.id << " " << b.value;
  }

  // 256 secondary areas cannot be told apart by one byte.
  sim.Set("MassPerParticle", "1000");
  for (int k = 0; k < 256; k++) {
    const std::string id = "s" + std::to_string(k);
    w.Area(sim._secondaryReleaseAreas, id.c_str(), Rect(0, 0, 10, 10), 1, 200, -2000);
  }
  TQ_Object::_execStatus = "";
  sim.Initialize();
  EXPECT_EQ(S(TQ_Object::_execStatus), "too many secondary release areas");
  EXPECT_EQ(sim._particles->NumParticles(), before);
}

TEST(SW_SimulationSetup, MassGettersAndTheSetUpWithoutRelease) {
  World w;
  SW_Simulation& sim = *w.sim;
  EXPECT_EQ(S(sim.Get("EntrainableMass")), "0.0");
  EXPECT_EQ(S(sim.Get("ReleaseMass")), "0");
  w.Area(sim._releaseAreas, "a", Rect(0, 0, 10, 10), 1, 100, -2000);
  w.Area(sim._releaseAreas, "b", Rect(0, 0, 1, 0.1), 1, 125, -2000);
  w.Area(sim._secondaryReleaseAreas, "s", Rect(50, 0, 60, 10), 2, 100, -2000);
  w.Area(sim._entrainmentAreas, "e", Rect(50, 0, 60, 10), 0.5, 100, -2000);
  EXPECT_EQ(S(sim.Get("ReleaseMass")), "0") << "the masses follow UpdateReleaseMass";
  sim.Set("UpdateReleaseMass", "ignored");
  // 10000 + 12.5000001862645 (of the float-rounded area), each as a float.
  EXPECT_EQ(S(sim.Get("ReleaseMass")), "10012.5");
  EXPECT_EQ(S(sim.Get("SecondaryReleaseMass")), "20000");
  EXPECT_EQ(S(sim.Get("EntrainmentMass")), "5000");

  // Without areas nothing is released: no particle, no correction, no
  // count of particles or their memory, but a reset time.
  World none;
  none.sim->CurrentTime = 5;
  none.Run();
  EXPECT_EQ(none.sim->CurrentTime, 0);
  EXPECT_EQ(none.sim->_particles->NumParticles(), 0);
  EXPECT_EQ(none.messages.count("kg in 0 cells"), 1);
  EXPECT_EQ(none.messages.count("mass per particle corrected"), 0);
  EXPECT_EQ(none.messages.count("the release makes"), 0);
}

// The masses and the set-up call the areas' depth formulas in loops over
// the simulation's areas. A formula that reaches the project (run from a
// script macro) cannot delete an area the loop has yet to visit: the
// deletion is a run-time error of the formula, and every area stays.
TEST(SW_SimulationSetup, ADepthFormulaCannotDeleteAnAreaTheMassesLoopOver) {
  World w;
  SW_Simulation& sim = *w.sim;
  mkdir("release_depth", 0777);
  tq_test::WriteFile("release_depth/deletes_b.cint",
                     "double depth(double p[3], double n[3]) {\n"
                     "  set(\"Areas\", \"DeleteComponent\", \"b\"); return 1.5; }\n");
  SW_InitialCondition* a = w.Area(sim._releaseAreas, "a", Rect(0, 0, 20, 20), 1, 100, -2000);
  SW_InitialCondition* b = w.Area(sim._releaseAreas, "b", Rect(50, 0, 70, 20), 1, 100, -2000);
  sim._entrainmentAreas->AppendObject("Areas/a");
  a->Set("RelDepFuncName", "deletes_b");
  ASSERT_EQ(S(a->Get("RelDepFuncName")), "deletes_b");
  w.Run();
  const struct {
    const char* what;
    std::function<void()> call;
  } routes[] = {
      {"UpdateReleaseMass", [&] { sim.Set("UpdateReleaseMass", ""); }},
      {"ReleaseMass", [&] { sim.Get("ReleaseMass"); }},
      {"EntrainmentMass", [&] { sim.Get("EntrainmentMass"); }},
      {"set-up", [&] { sim.Initialize(); }},
  };
  TQ_Object::_curObj.Append(w.project.get());
  for (const auto& r : routes) {
    const int before = w.messages.count("cannot delete Project/Areas/b: a running command uses");
    TQ_Object::_execStatus = "";
    r.call();
    EXPECT_TRUE(TQ_Object::IsLiveObject(b)) << r.what;
    EXPECT_EQ(w.areas->Component("b"), b) << r.what;
    EXPECT_GT(w.messages.count("cannot delete Project/Areas/b: a running command uses"), before)
        << r.what;
    EXPECT_NE(S(TQ_Object::_execStatus), "") << r.what;
  }
  TQ_Object::_curObj.count--;
  EXPECT_EQ(S(sim._releaseAreas->ContainedObjectsList()), "../../../Areas/a%TQ_SEP%../../../Areas/b%TQ_SEP%");
}

}  // namespace

namespace {

TEST(SW_SimulationSetup, ARefusedSetUpChangesNothing) {
  // Too many particles: once found only after the mass per particle and the
  // entrainment maps had been rewritten.
  World w;
  SW_Simulation& sim = *w.sim;
  w.Area(sim._releaseAreas, "r", Rect(0, 0, 50, 40), 1, 200, -2000);
  sim.GlobalEntrainmentMinZ = -1;
  sim.GlobalEntrainmentAreaWeight = 30;
  w.Run();
  ASSERT_FLOAT_EQ(sim._entrainmentMass->values[w.CellAt(5, 5)], 0) << "released, not entrained";
  ASSERT_FLOAT_EQ(sim._entrainmentMass->values[w.CellAt(95, 35)], 30);
  const std::vector<float> map(sim._entrainmentMass->values.data,
                               sim._entrainmentMass->values.data + 40);
  const double mass = sim.MassPerParticle;
  const int particles = sim._particles->NumParticles();
  sim.CurrentTime = 3;
  sim.GlobalEntrainmentAreaWeight = 60;
  sim.Set("MassPerParticleDeterminationMethod", "particles per cell");
  sim.Set("NumParticlesPerCell", "1e9");
  TQ_Object::_execStatus = "";
  EXPECT_EQ(sim.Initialize(), 1);
  EXPECT_EQ(S(TQ_Object::_execStatus), "too many particles");
  EXPECT_EQ(sim.MassPerParticle, mass);
  EXPECT_EQ(sim.CurrentTime, 3);
  EXPECT_EQ(sim._particles->NumParticles(), particles);
  for (int c = 0; c < 40; c++) ASSERT_EQ(sim._entrainmentMass->values[c], map[c]) << c;
  EXPECT_EQ(w.messages.count("computing release depths in cells..."), 1);
}

TEST(SW_SimulationSetup, ARunIsRefusedAReleaseThatGivesNoSnow) {
  // Each of these once ran to "finished" with a mass of 0.
  const struct {
    const char* name;
    Outline outline;
    double density;
    const char* releaseDHM;
    bool source;
    int refused;
  } cases[] = {
      {"area off the mesh", Rect(200, 200, 220, 220), 200, "none", false, 1},
      {"density 0", Rect(10, 10, 30, 30), 0, "none", false, 1},
      {"two points", {{10, 10}, {30, 30}}, 200, "none", false, 1},
      {"no area", {{10, 10}, {30, 10}, {50, 10}}, 200, "none", false, 1},
      {"raster that names nothing", Rect(200, 200, 220, 220), 200, "../../DHMs/none", false, 1},
      // A source brings snow of its own, but an area off the mesh is still
      // a mistake.
      {"density 0 with a point source", Rect(10, 10, 30, 30), 0, "none", true, 0},
      {"area off the mesh with a point source", Rect(200, 200, 220, 220), 200, "none", true, 1},
  };
  for (const auto& c : cases) {
    World w;
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "r", c.outline, 1, c.density, -2000);
    w.Run();
    sim.ReleaseDHM = c.releaseDHM;
    if (c.source) {
      sim.SetVariableValue("$source_strength", "1000");
      sim.SetVariableValue("$source_duration", "10");
      sim.SetVariableValue("$source_point", "50 20");
    }
    sim.CurrentTime = 3;
    TQ_Object::_execStatus = "";
    EXPECT_EQ(sim.Initialize(1), c.refused) << c.name;
    EXPECT_EQ(S(TQ_Object::_execStatus) != "", c.refused == 1) << c.name;
    EXPECT_EQ(sim.CurrentTime, c.refused ? 3 : 0) << c.name;
    EXPECT_EQ(sim._particles->NumParticles(), 0) << c.name;
    EXPECT_EQ(w.messages.count("run refused"), c.refused) << c.name;
    // The set-up outside a run takes such a release as it is.
    TQ_Object::_execStatus = "";
    sim.ReleaseDHM = "none";
    EXPECT_EQ(sim.Initialize(), 0) << c.name;
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.name;
  }
}

TEST(SW_SimulationSetup, ANoDataHeightInTheReleaseRasterSparesItsNeighbours) {
  // A 1 m release raster over the whole plane with one height that is not a
  // number: the cells around it take their depth from their other corners.
  for (bool hole : {false, true}) {
    World w;
    SW_Simulation& sim = *w.sim;
    auto* raster = new SW_Mesh("depth", w.dhms);
    w.dhms->AddComponent(raster);
    mesh_test::BuildJittered(*raster, 10, 4, 10, 0, true, 1, [](double, double) { return 1.0; });
    if (hole) {
      for (int k = 0; k < raster->_x.count; k++)
        if (raster->_x.data[k].x == 50 && raster->_x.data[k].y == 20)
          raster->_x.data[k].z = std::nan("");
    }
    sim.ReleaseDHM = "../../DHMs/depth";
    sim.ReleaseDHMDensity = 200;
    w.Run();
    EXPECT_EQ(w.messages.count("kg in 40 cells"), 1) << hole;
    EXPECT_EQ(w.messages.count("total mass:800000 kg"), 2) << hole;  // set-up and particles
    EXPECT_EQ(w.messages.count("count as no-data"), hole ? 1 : 0);
  }
}

}  // namespace

namespace {

// A number as the messages print it.
std::string g(double v) {
  std::ostringstream out;
  out << v;
  return out.str();
}

TEST(SW_SimulationSetup, SnowComesOnlyFromTheMeshItLiesOn) {
  // The plane covers x 0..100, y 0..40 in cells of 10 m; every area is 1 m
  // of snow at 200 kg/m3 beside a 20 m square wholly on the mesh.
  const double onMesh = 20 * 20 * 200;
  const struct {
    const char* name;
    Outline outline;
    double share;  // of the area on the mesh
    int cells;     // cells the area releases
  } cases[] = {
      {"off the mesh", Rect(1000, 1000, 1030, 1030), 0, 0},
      {"half off the mesh", Rect(80, 10, 120, 30), 0.5, 4},
      // 1000 m2, 300 of them east of the mesh; not convex.
      {"an L across the edge", {{70, 0}, {130, 0}, {130, 10}, {90, 10}, {90, 30}, {70, 30}}, 0.7, 7},
      // On the mesh but not on cell edges: the nominal mass, not the cells'.
      {"on the mesh", Rect(52, 12, 73, 29), 1, 4},
  };
  for (bool grid : {true, false}) {
    for (bool secondary : {false, true}) {
      for (const auto& c : cases) {
        const std::string what = std::string(c.name) + (grid ? "" : ", irregular mesh") +
                                 (secondary ? ", secondary" : "");
        World w;
        SW_Simulation& sim = *w.sim;
        if (!grid) w.mesh->_cartesian = 0;  // every cell clipped on its own
        w.Area(sim._releaseAreas, "a", Rect(10, 10, 30, 30), 1, 200, -2000);
        SW_InitialCondition* b = w.Area(secondary ? sim._secondaryReleaseAreas : sim._releaseAreas,
                                        "b", c.outline, 1, 200, -2000);
        w.Run();
        // The area's own Mass is what the run releases from it: its part
        // on the mesh.
        const double plan = std::stod(S(b->Get("ProjectedArea")));
        const double mass = std::stod(S(b->Get("Mass")));
        EXPECT_NEAR(mass, c.share * plan * 200, 0.05) << what;
        const double expected = onMesh + mass;
        EXPECT_NEAR(sim._particles->TotalMass(), expected, 0.05) << what;
        EXPECT_NEAR(std::stod(S(sim.Get(secondary ? "SecondaryReleaseMass" : "ReleaseMass"))),
                    (secondary ? 0 : onMesh) + mass, 0.01)
            << what;
        EXPECT_EQ(w.messages.count("total mass:" + g(expected) +
                                   " kg in " + std::to_string(4 + c.cells) + " cells"),
                  1)
            << what;
        EXPECT_EQ(w.messages.count("WARNING: release area b lies wholly off the mesh"),
                  c.share == 0 ? 1 : 0)
            << what;
        const std::string partly = "WARNING: release area b: " + g(plan * (1 - c.share)) +
                                   " of " + g(plan) + " m2 (" + g(100 * (1 - c.share)) +
                                   "%) lie off the mesh";
        EXPECT_EQ(w.messages.count(partly), c.share > 0 && c.share < 1 ? 1 : 0)
            << what << ": " << partly;

        // A run refuses an area that gives nothing, naming it; the rest
        // runs, and every released cell carries the depth that was set.
        const int particles = sim._particles->NumParticles();
        sim.CurrentTime = 3;
        TQ_Object::_execStatus = "";
        EXPECT_EQ(sim.Initialize(1), c.share == 0 ? 1 : 0) << what;
        if (c.share == 0) {
          EXPECT_EQ(w.messages.count("release area b lies wholly off the mesh plane_simulation (b: "),
                    2)
              << what;
          // Both extents, so an area drawn far away shows where.
          EXPECT_EQ(w.messages.count("; the mesh: x 0.0..100.0, y 0.0..40.0); run refused"), 1)
              << what;
          EXPECT_NE(S(TQ_Object::_execStatus).find("release area b lies wholly off the mesh"),
                    std::string::npos)
              << what;
          EXPECT_EQ(sim.CurrentTime, 3) << what;
          EXPECT_EQ(sim._particles->NumParticles(), particles) << what;
          continue;
        }
        EXPECT_EQ(S(TQ_Object::_execStatus), "") << what;
        if (c.share == 1) continue;  // its cells cover more or less than the area
        std::vector<double> perCell(40, 0);
        const SW_Particles& p = *sim._particles;
        for (int i = 0; i < p.NumParticles(); i++) perCell[p._cells.data[i]] += p._massValues.data[i];
        for (int cell = 0; cell < 40; cell++) {
          if (perCell[cell] > 0) {
            EXPECT_NEAR(perCell[cell], 10 * 10 * 200, 0.05) << what << cell;
          }
        }
      }
    }
  }
}

TEST(SW_SimulationSetup, AreasOffTheMeshAreNamedTogether) {
  World w;
  SW_Simulation& sim = *w.sim;
  w.Area(sim._releaseAreas, "a", Rect(10, 10, 30, 30), 1, 200, -2000);
  w.Area(sim._releaseAreas, "far", Rect(200, 0, 220, 20), 1, 200, -2000);
  w.Area(sim._secondaryReleaseAreas, "west", Rect(-50, 0, -10, 20), 1, 200, -2000);
  w.Run();
  EXPECT_EQ(sim.Initialize(1), 1);
  EXPECT_EQ(w.messages.count("release areas far, west lie wholly off the mesh plane_simulation "
                             "(far: x 200.0..220.0, y 0.0..20.0; west: x -50.0..-10.0, y 0.0..20.0; "
                             "the mesh: x 0.0..100.0, y 0.0..40.0)"),
            1);
}

}  // namespace

namespace {

TEST(SW_SimulationSetup, TheShareOnTheMeshHoldsOnJitteredTrianglesInEitherOrientation) {
  // The L of 1000 m2 with 300 east of the mesh, on triangles whose inner
  // corners are moved: the outline of the mesh stays the rectangle.
  Outline l = {{70, 0}, {130, 0}, {130, 10}, {90, 10}, {90, 30}, {70, 30}};
  for (bool clockwise : {false, true}) {
    World w;
    mesh_test::BuildJittered(*w.mesh, 10, 4, 10, 0.3, false, 7, [](double, double) { return 0.0; });
    w.mesh->_cartesian = 0;
    if (clockwise) std::reverse(l.begin(), l.end());
    w.Area(w.sim->_releaseAreas, "l", l, 1, 200, -2000);
    w.Run();
    EXPECT_NEAR(std::stod(S(w.sim->Get("ReleaseMass"))), 0.7 * 1000 * 200, 0.01) << clockwise;
    EXPECT_EQ(w.messages.count("300 of 1000 m2 (30%) lie off the mesh"), 1) << clockwise;
  }
}

TEST(SW_SimulationSetup, AnAreaWhoseEdgesRunThroughCellCentresReleasesTheSameCellsEitherWay) {
  // Drawn on round coordinates, an area's edges run through cell centres
  // (every 10 m here); the same outline drawn either way round must give
  // the same cells and particles.
  std::vector<std::string> cells;
  std::vector<std::string> counts;
  for (bool clockwise : {false, true}) {
    World w;
    Outline r = Rect(15, 5, 55, 35);
    if (clockwise) std::reverse(r.begin(), r.end());
    w.Area(w.sim->_releaseAreas, "r", r, 1, 200, -2000);
    w.Run();
    std::string said;
    for (const std::string& m : w.messages.all())
      if (m.find("kg in") != std::string::npos) said = m;
    cells.push_back(said);
    counts.push_back(S(w.sim->Get("NumParticles")));
  }
  EXPECT_EQ(cells[0], cells[1]);
  EXPECT_EQ(counts[0], counts[1]);
}

}  // namespace

namespace {

// Mass of the particles whose specific enthalpy (z = 0) tags them.
double massTagged(const SW_Particles& p, float enthalpy) {
  double m = 0;
  for (int i = 0; i < p.NumParticles(); i++)
    if (p._totalEnthalpyValues.data[i] == enthalpy) m += p._massValues.data[i];
  return m;
}

TEST(SW_SimulationSetup, OverlappingAreasCountTheirSnowOnce) {
  // 1 m of snow at 200 kg/m3; areas of 40 x 40 m on the 100 x 40 m plane.
  // The cell's owner (a later or a secondary area) releases its snow; the
  // other area keeps the snow of its remaining cells.
  const struct {
    const char* name;
    Outline second;
    bool secondary;
    double first, second_;  // kg each area releases
  } cases[] = {
      {"primary half over primary", Rect(20, 0, 60, 40), false, 160000, 320000},
      {"the same area twice", Rect(0, 0, 40, 40), false, 0, 320000},
      {"secondary half over primary", Rect(20, 0, 60, 40), true, 160000, 320000},
      {"apart", Rect(60, 0, 100, 40), false, 320000, 320000},
  };
  for (const auto& c : cases) {
    World w;
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "a", Rect(0, 0, 40, 40), 1, 200, -1000);
    w.Area(c.secondary ? sim._secondaryReleaseAreas : sim._releaseAreas, "b", c.second, 1, 200,
           -3000);
    w.Run();
    for (const char* method : {"delta-depth per particle", "direct"}) {
      sim.MassPerParticleDeterminationMethod = method;
      sim.MassPerParticle = 2000;
      TQ_Object::_execStatus = "";
      ASSERT_EQ(sim.Initialize(1), 0) << c.name << method;
      const SW_Particles& p = *sim._particles;
      const std::string what = std::string(c.name) + ", " + method;
      EXPECT_NEAR(massTagged(p, -1000), c.first, 0.05) << what;
      EXPECT_NEAR(massTagged(p, -3000), c.second_, 0.05) << what;
      EXPECT_NEAR(p.TotalMass(), c.first + c.second_, 0.1) << what;
    }
    // The getters tell the snow released, each cell's once.
    const double primary = c.first + (c.secondary ? 0 : c.second_);
    EXPECT_EQ(std::stod(S(sim.Get("ReleaseMass"))), primary) << c.name;
    EXPECT_EQ(std::stod(S(sim.Get("SecondaryReleaseMass"))), c.secondary ? c.second_ : 0)
        << c.name;
    // The set-up's total and the particles' total, three set-ups.
    EXPECT_EQ(w.messages.count("total mass:" + g(c.first + c.second_) + " kg"), 6) << c.name;
  }
}

TEST(SW_SimulationSetup, ARunRefusesSnowThatNothingCanSetOff) {
  // Every released cell lies in a secondary area: nothing ever moves.
  World w;
  SW_Simulation& sim = *w.sim;
  w.Area(sim._releaseAreas, "r", Rect(10, 10, 30, 30), 1, 200, -2000);
  w.Area(sim._secondaryReleaseAreas, "s", Rect(0, 0, 40, 40), 1, 200, -2000);
  w.Run();
  sim.CurrentTime = 3;
  TQ_Object::_execStatus = "";
  EXPECT_EQ(sim.Initialize(1), 1);
  EXPECT_EQ(w.messages.count("all released snow lies in secondary release areas (s), which "
                             "cover release areas r, so nothing ever sets it off; run refused"),
            1);
  EXPECT_NE(S(TQ_Object::_execStatus).find("secondary release areas (s)"), std::string::npos);
  EXPECT_EQ(sim.CurrentTime, 3);
  // One free cell is enough.
  w.Area(sim._releaseAreas, "free", Rect(60, 0, 70, 10), 1, 200, -2000);
  TQ_Object::_execStatus = "";
  EXPECT_EQ(sim.Initialize(1), 0);
}

TEST(SW_SimulationSetup, AnAreaWithoutPlanAreaCarriesNoSnowAndARunRefusesIt) {
  // Beside the 20 m square "a" (80 t), an area that encloses no area,
  // drawn through a cell centre: it takes no cell (a line holds no point
  // either way round), the square's snow stays on its own cells, and a run
  // is refused as one of points on a line.
  const struct {
    const char* name;
    Outline outline;
  } cases[] = {
      {"two points through a cell centre", {{50, 10}, {60, 20}}},
  };
  for (const auto& c : cases) {
    World w;
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "a", Rect(10, 10, 30, 30), 1, 200, -2000);
    w.Area(sim._releaseAreas, "flat", c.outline, 1, 200, -3000);
    w.Run();
    const SW_Particles& p = *sim._particles;
    EXPECT_NEAR(p.TotalMass(), 80000, 0.01) << c.name;
    EXPECT_EQ(massTagged(p, -3000), 0) << c.name;
    for (int i = 0; i < p.NumParticles(); i++)
      ASSERT_FLOAT_EQ(p._massValues.data[i], p._massValues.data[0]) << c.name;
    TQ_Object::_execStatus = "";
    EXPECT_EQ(sim.Initialize(1), 1) << c.name;
    EXPECT_EQ(w.messages.count("release area flat encloses no ground"), 1) << c.name;
  }
}

TEST(SW_SimulationSetup, AnOutlineThatCrossesItselfReleasesTheDepthOverTheGroundItCovers) {
  // Loops that cancel in the signed plan area still cover ground: each
  // releases its depth there. 1 m at 200 kg/m3 on a flat 5 m grid.
  const struct {
    const char* name;
    Outline outline;
    double covered;  // m2 on the mesh
  } cases[] = {
      // Loops of 533.3 and 2133.3 m2 (signed area 1600).
      {"unequal loops", {{20, 60}, {100, 140}, {100, 60}, {20, 100}}, 8000.0 / 3},
      // Loops of 400 m2 each (signed area 0).
      {"equal loops", {{40, 40}, {80, 80}, {80, 40}, {40, 80}}, 800},
      // Half of it off the 200 m wide mesh.
      {"across the mesh edge", {{160, 40}, {240, 80}, {240, 40}, {160, 80}}, 800},
  };
  for (const auto& c : cases) {
    World w(40, 32, 5);
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "loops", c.outline, 1, 200, -2000);
    w.Run();
    TQ_Object::_execStatus = "";
    EXPECT_EQ(sim.Initialize(1), 0) << c.name;
    EXPECT_NEAR(sim._particles->TotalMass(), c.covered * 200, 0.5) << c.name;
    EXPECT_NEAR(std::stod(S(sim.Get("ReleaseMass"))), c.covered * 200, 0.5) << c.name;
  }
  // The same square traced twice covers its ground once.
  World w(40, 32, 5);
  SW_Simulation& sim = *w.sim;
  w.Area(sim._releaseAreas, "twice",
         {{40, 40}, {80, 40}, {80, 80}, {40, 80}, {40, 40}, {80, 40}, {80, 80}, {40, 80}}, 1, 200,
         -2000);
  w.Run();
  TQ_Object::_execStatus = "";
  EXPECT_EQ(sim.Initialize(1), 0);
  EXPECT_NEAR(sim._particles->TotalMass(), 1600 * 200, 0.5);
}

TEST(SW_SimulationSetup, AreasAreMeasuredOnTheSimulationsMeshWhateverTheyWereProjectedOnto) {
  // One 10 m cell of 1 m at 50 kg/m3: 5000 kg of plan mass. The
  // simulation's mesh slopes 30 degrees; the area was projected onto (and
  // measured on) another mesh of 15 degrees, as the update pass does with
  // the workspace's first mesh.
  World w;
  const double kPi = 3.14159265358979323846;
  const auto slope = [](SW_Mesh& m, double degrees) {
    for (int k = 0; k < m._x.count; k++)
      m._x.data[k].z = -std::tan(degrees * 3.14159265358979323846 / 180) * m._x.data[k].x;
    m.ComputeVertexNormals();
  };
  slope(*w.mesh, 30);
  auto* other = new SW_Mesh("other", w.dhms);
  w.dhms->AddComponent(other);
  for (auto [id, value] : {std::pair{"Nx", "10"}, {"Ny", "4"}, {"Length", "100"}, {"Width", "40"}})
    other->Set(id, value);
  other->Set("SetToPlane", "");
  slope(*other, 15);
  SW_Simulation& sim = *w.sim;
  SW_InitialCondition* area = w.Area(sim._releaseAreas, "r", Rect(40, 10, 50, 20), 1, 50, -2000);
  area->ProjectOnto(other);
  area->UpdateMass("");
  EXPECT_NEAR(std::stod(S(area->Get("TrueArea"))), 100 / std::cos(15 * kPi / 180), 1e-6);
  sim.MassPerParticleDeterminationMethod = "direct";
  sim.MassPerParticle = 5000;
  w.Run();
  const double onMesh = 5000 / std::cos(30 * kPi / 180);  // 5773.5 kg
  ASSERT_EQ(sim._particles->NumParticles(), 1);
  EXPECT_NEAR(sim._particles->_massValues.data[0], onMesh, 0.01);
  EXPECT_NEAR(std::stod(S(sim.Get("ReleaseMass"))), onMesh, 0.01);
  EXPECT_NEAR(std::stod(S(area->Get("TrueArea"))), 100 / std::cos(30 * kPi / 180), 1e-3);
  // What a run would release now, before any new set-up: twice the depth.
  area->Depth = 2;
  EXPECT_NEAR(std::stod(S(sim.Get("ReleaseMass"))), 2 * onMesh, 0.01);
}

TEST(SW_SimulationSetup, TheReleasedMassDoesNotDependOnTheParticleSize) {
  // A plane of slope 0.6: the area's mass counts its true (sloped) area on
  // the simulation's mesh, 1600 m2 x sqrt(1.36), and so do the particles of
  // every method.
  for (const char* method :
       {"direct", "delta-depth per particle", "particles per cell", "number of particles"}) {
    World w(20, 8, 5);
    for (int k = 0; k < w.mesh->_x.count; k++) w.mesh->_x.data[k].z = -0.6 * w.mesh->_x.data[k].x;
    w.mesh->ComputeVertexNormals();
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "r", Rect(20, 10, 60, 30), 1, 200, -2000);
    sim.MassPerParticleDeterminationMethod = method;
    sim.MassPerParticle = 1000;
    sim.NumParticles = 300;
    sim.NumParticlesPerCell = 3;
    sim.DeltaDepthPerParticle = 0.2;
    w.Run();
    EXPECT_NEAR(sim._particles->TotalMass(), 160000 * std::sqrt(1.36), 0.05) << method;
    EXPECT_EQ(w.messages.count("total mass:186590 kg"), 2) << method;  // set-up and particles
  }
}

TEST(SW_SimulationSetup, ARunRefusesAReleaseThatGivesNoParticle) {
  const struct {
    const char* method;
    const char* id;
    const char* value;
    double depth;
    const char* message;
  } cases[] = {
      {"direct", "MassPerParticle", "1e9", 1,
       "the release of 80000 kg in 4 cells gives no particle of 1e+09 kg (method direct, "
       "MassPerParticle); run refused"},
      // Particles of a tenth of the size asked for, and still none.
      {"delta-depth per particle", "DeltaDepthPerParticle", "0.5", 1e-6,
       "gives no particle of 1000 kg (method delta-depth per particle, DeltaDepthPerParticle)"},
  };
  for (const auto& c : cases) {
    World w;
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "a", Rect(10, 10, 30, 30), c.depth, 200, -2000);
    sim.Set("MassPerParticleDeterminationMethod", c.method);
    sim.Set(c.id, c.value);
    w.Run();
    ASSERT_EQ(sim._particles->NumParticles(), 0) << c.method;
    sim.CurrentTime = 3;
    TQ_Object::_execStatus = "";
    EXPECT_EQ(sim.Initialize(1), 1) << c.method;
    EXPECT_EQ(w.messages.count(c.message), 1) << c.method;
    EXPECT_NE(S(TQ_Object::_execStatus), "") << c.method;
    EXPECT_EQ(sim.CurrentTime, 3) << c.method;
  }
}

TEST(SW_SimulationSetup, AreaValuesNoSnowCanHaveAreRefusedByName) {
  const struct {
    bool entrainment;
    const char* id;
    const char* value;
    const char* message;
  } cases[] = {
      {false, "Density", "-200", "release area b: Density -200 is not a density of 0 or more"},
      {false, "Density", "nan", "release area b: Density nan is not a density of 0 or more"},
      {false, "Enthalpy", "nan", "release area b: Enthalpy nan is not a finite number"},
      {false, "Depth", "-1", "release area b: Depth -1 is not a depth of 0 or more"},
      {true, "Enthalpy", "nan", "entrainment area b: Enthalpy nan is not a finite number"},
      {true, "Density", "-50", "entrainment area b: Density -50 is not a density of 0 or more"},
      // Beyond a float: the particles' state would be no number.
      {false, "Enthalpy", "1e308",
       "release area b: Enthalpy 1e+308 is not a finite number a float can hold"},
      {false, "Density", "1e308", "release area b: Density 1e+308 is not a density a float can hold"},
      {false, "Depth", "1e308", "release area b: Depth 1e+308 is not a depth a float can hold"},
  };
  for (const auto& c : cases) {
    World w;
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "a", Rect(10, 10, 30, 30), 1, 200, -2000);
    SW_InitialCondition* b = w.Area(c.entrainment ? sim._entrainmentAreas : sim._releaseAreas, "b",
                                    Rect(50, 10, 70, 30), 1, 200, -2000);
    w.Run();
    const int particles = sim._particles->NumParticles();
    // "Depth" refuses a negative value where it is set; the run still checks
    // what reached the member another way.
    if (std::string(c.id) == "Depth" && c.value[0] == '-')
      b->Depth = std::strtod(c.value, nullptr);
    else
      b->Set(c.id, c.value);
    for (int forRun : {0, 1}) {
      TQ_Object::_execStatus = "";
      EXPECT_EQ(sim.Initialize(forRun), 1) << c.message;
      EXPECT_NE(S(TQ_Object::_execStatus).find(c.message), std::string::npos)
          << S(TQ_Object::_execStatus);
      EXPECT_EQ(sim._particles->NumParticles(), particles) << c.message;
    }
    EXPECT_EQ(w.messages.count(c.message), 2) << c.message;
  }
}

}  // namespace

// The snow cover a run would start from is known before the run: a global
// weight set after the mesh once left EntrainableMass at 0 until a run set
// the cover up. The released cells are not counted; after a run, what is
// left is.
TEST(SW_SimulationSetup, EntrainableMassIsTheCoverARunWouldStartFrom) {
  World w;  // 10 x 4 cells of 100 m2
  SW_Simulation& sim = *w.sim;
  w.Area(sim._releaseAreas, "a", Rect(0, 0, 20, 40), 1, 200, -2000);
  w.Run();
  EXPECT_EQ(S(sim.Get("EntrainableMass")), "0");
  sim.Set("GlobalEntrainmentAreaWeight", "30");
  sim.Set("GlobalEntrainmentMinZ", "-1");
  // 32 cells outside the release, 30 kg/m2 on each 100 m2.
  EXPECT_EQ(S(sim.Get("EntrainableMass")), "96000");
  sim.Set("GlobalEntrainmentAreaWeight", "10");
  EXPECT_EQ(S(sim.Get("EntrainableMass")), "32000");
  // The cover the set-up makes is the one answered.
  sim.Initialize();
  double cover = 0;
  for (int i = 0; i < w.mesh->NumCells(); i++)
    cover += sim._entrainmentMass->values[i] * w.mesh->CellNormal(i).Length();
  EXPECT_NEAR(cover, 32000, 1e-6);
}

// A simulation's groups hold what its run reads as their type, whichever
// route a member comes by: AppendObject, a bulk append after the group's
// SelectedObjectType was changed, or a member list as a load sets it.
TEST(SW_SimulationSetup, ASimulationsGroupsTakeOnlyTheirOwnType) {
  World w;
  SW_Simulation& sim = *w.sim;
  w.Area(w.sim->_entrainmentAreas, "a", Rect(0, 0, 10, 10), 1, 100, -2000);
  TQ_Group* releases = sim._releaseAreas;
  TQ_Object::_execStatus = "";
  releases->Set("AppendObject", "../../../DHMs/plane_simulation");
  EXPECT_NE(S(TQ_Object::_execStatus).find("names a "), std::string::npos);
  EXPECT_EQ(releases->_components.count, 0);

  releases->Set("SelectedObjectType", "Object");
  TQ_Object::_execStatus = "";
  releases->Set("AppendAllObjectsOfType", "");
  EXPECT_NE(S(TQ_Object::_execStatus).find("objects that are no ReleaseArea left out"),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  ASSERT_GT(releases->_components.count, 0);
  for (int i = 0; i < releases->_components.count; i++)
    EXPECT_TRUE(releases->_components[i]->IsOfType("ReleaseArea"))
        << S(releases->_components[i]->Type());

  TQ_Object::_execStatus = "";
  releases->Set("RemoveAllObjects", "");
  releases->Set("ContainedObjectsList", "../../../DHMs/plane_simulation%TQ_SEP%../../../Areas/a");
  EXPECT_NE(S(TQ_Object::_execStatus).find("ContainedObjectsList: '../../../DHMs/plane_simulation' "
                                           "names a "),
            std::string::npos)
      << S(TQ_Object::_execStatus);
  ASSERT_EQ(releases->_components.count, 1);
  EXPECT_EQ(S(releases->_components[0]->_id), "a");
}

namespace {

// 81 x 81 cells of 5 m on a plane rising 0.5 m per metre eastwards: square
// cells, or triangles whose inner corners are moved.
void SlopedPlane(World& w, bool triangles) {
  mesh_test::BuildJittered(*w.mesh, 81, 81, 5, triangles ? 0.3 : 0, !triangles, 11,
                           [](double x, double) { return 0.5 * x; });
  w.mesh->_cartesian = 0;
}

// True over plan area on that plane.
const double kSloped = std::sqrt(1.25);

double number(SW_Simulation& sim, const char* id) { return std::stod(S(sim.Get(id))); }

// Mass of the particles whose total enthalpy lies below the value: on
// the slope the height adds up to 2 kJ/kg to the snow's own.
double massOfSnowBelow(const SW_Particles& p, float enthalpy) {
  double m = 0;
  for (int i = 0; i < p.NumParticles(); i++)
    if (p._totalEnthalpyValues.data[i] < enthalpy) m += p._massValues.data[i];
  return m;
}

TEST(SW_SimulationSetup, OverlappingAreasReleaseTheSnowOfTheirUnionOnce) {
  // Area a (x 100..200) and a later area b, both y 100..300, 200 kg/m3; a
  // at 1 m. Where they overlap b holds the ground; a releases the rest of
  // its own. The union of a and b from x 100 to 300 holds 8,944,272 kg.
  const Outline diamond = {{200, 150}, {250, 200}, {200, 250}, {150, 200}};
  const struct {
    const char* name;
    Outline b;
    double depthB;
    double heldA, planB;  // plan m2 that a holds, b covers
  } cases[] = {
      {"b from 197.5", Rect(197.5, 100, 300, 300), 1, 97.5 * 200, 102.5 * 200},
      {"b from 182.5", Rect(182.5, 100, 300, 300), 1, 82.5 * 200, 117.5 * 200},
      {"b from 196", Rect(196, 100, 300, 300), 1, 96 * 200, 104 * 200},
      {"b from 182.5, 2 m deep", Rect(182.5, 100, 300, 300), 2, 82.5 * 200, 117.5 * 200},
      {"apart", Rect(210, 100, 300, 300), 1, 20000, 90 * 200},
      {"the same ground", Rect(100, 100, 200, 300), 1, 0, 20000},
      // Half of the diamond's 5000 m2 lies over a.
      {"a diamond over the edge", diamond, 1, 20000 - 2500, 5000},
  };
  for (bool triangles : {false, true})
    for (bool secondary : {false, true})
      for (const auto& c : cases) {
        if (secondary && c.heldA == 0) continue;  // nothing would set b off
        const std::string what = std::string(c.name) + (triangles ? ", triangles" : ", squares") +
                                 (secondary ? ", b secondary" : "");
        World w;
        SlopedPlane(w, triangles);
        SW_Simulation& sim = *w.sim;
        w.Area(sim._releaseAreas, "a", Rect(100, 100, 200, 300), 1, 200, -100000);
        w.Area(secondary ? sim._secondaryReleaseAreas : sim._releaseAreas, "b", c.b, c.depthB,
               200, -400000);
        w.Run();
        const double a = c.heldA * kSloped * 200, b = c.planB * kSloped * 200 * c.depthB;
        const double primary = number(sim, "ReleaseMass");
        const double second = number(sim, "SecondaryReleaseMass");
        EXPECT_NEAR(primary, secondary ? a : a + b, 1e-6 * (a + b)) << what;
        EXPECT_NEAR(second, secondary ? b : 0, 1e-6 * (a + b)) << what;
        TQ_Object::_execStatus = "";
        ASSERT_EQ(sim.Initialize(1), 0) << what;
        // The particles a run starts from carry what the getters answer.
        const SW_Particles& p = *sim._particles;
        EXPECT_NEAR(p.TotalMass(), primary + second, 1e-6 * (a + b)) << what;
        EXPECT_NEAR(massOfSnowBelow(p, -250000), b, 1e-6 * (a + b)) << what;
        EXPECT_NEAR(p.TotalMass() - massOfSnowBelow(p, -250000), a, 1e-6 * (a + b)) << what;
      }
}

TEST(SW_SimulationSetup, GroundAnAreaHoldsWithoutACellOfItsOwnIsReleasedWhereItLies) {
  // b from x 102 takes every cell centre of a (x 100..200): a holds a strip
  // of 2 m that no cell of its own carries; its snow lies beside b's, on
  // the strip.
  World w;
  SlopedPlane(w, false);
  SW_Simulation& sim = *w.sim;
  w.Area(sim._releaseAreas, "a", Rect(100, 100, 200, 300), 1, 200, -100000);
  w.Area(sim._releaseAreas, "b", Rect(102, 100, 300, 300), 1, 200, -2000);
  w.Run();
  const double a = 2 * 200 * kSloped * 200, b = 198 * 200 * kSloped * 200;
  EXPECT_NEAR(number(sim, "ReleaseMass"), a + b, 1e-6 * (a + b));
  TQ_Object::_execStatus = "";
  ASSERT_EQ(sim.Initialize(1), 0);
  const SW_Particles& p = *sim._particles;
  EXPECT_NEAR(p.TotalMass(), a + b, 1e-6 * (a + b));
  EXPECT_NEAR(massOfSnowBelow(p, -50000), a, 1e-6 * a);
  double low = HUGE_VAL, high = -HUGE_VAL;
  for (int i = 0; i < p.NumParticles(); i++) {
    if (!(p._totalEnthalpyValues.data[i] < -50000)) continue;
    const TQ_Vec& at = p._position->_x.data[i];
    EXPECT_TRUE(at.x >= 100 - 1e-6 && at.x <= 102 + 1e-6 && at.y >= 100 - 1e-6 && at.y <= 300 + 1e-6)
        << at.x << " " << at.y;
    low = std::min(low, at.y), high = std::max(high, at.y);
  }
  EXPECT_GT(high - low, 180);
  EXPECT_EQ(w.messages.count("release area a: later areas take every cell whose centre it "
                             "contains: its " + g(static_cast<float>(a)) +
                             " kg are released where its ground lies, by its share of it in 40 "
                             "cells (in 40 of them as a particle of its own beside other snow)"),
            2);  // the set-ups of Run and of Initialize
  EXPECT_EQ(w.messages.count("are not released"), 0);
}

TEST(SW_SimulationSetup, AnAreaInsideAnotherReleasesItsSnowOnce) {
  // Rings of 200 and 96 m, the inner one in the middle of the outer (its
  // sides between cell centres), 1 m at 200 kg/m3: their union is the
  // outer ring's ground.
  const double outer = 40000 * kSloped * 200, inner = 96 * 96 * kSloped * 200;
  const struct {
    const char* name;
    bool innerFirst, innerClockwise;
    double innerDepth;
    double released;
  } cases[] = {
      {"inner ring later", false, false, 1, outer},
      {"inner ring first", true, false, 1, outer},
      {"inner ring later, clockwise", false, true, 1, outer},
      // The later area holds the ground with its own depth.
      {"inner ring later, 3 m", false, false, 3, outer + 2 * inner},
      {"inner ring first, 3 m", true, false, 3, outer},
  };
  for (bool triangles : {false, true})
    for (const auto& c : cases) {
      const std::string what = std::string(c.name) + (triangles ? ", triangles" : ", squares");
      World w;
      SlopedPlane(w, triangles);
      SW_Simulation& sim = *w.sim;
      Outline ring = Rect(152, 152, 248, 248);
      if (c.innerClockwise) std::reverse(ring.begin(), ring.end());
      if (c.innerFirst) w.Area(sim._releaseAreas, "inner", ring, c.innerDepth, 200, -2000);
      w.Area(sim._releaseAreas, "outer", Rect(100, 100, 300, 300), 1, 200, -2000);
      if (!c.innerFirst) w.Area(sim._releaseAreas, "inner", ring, c.innerDepth, 200, -2000);
      w.Run();
      EXPECT_NEAR(number(sim, "ReleaseMass"), c.released, 1e-6 * c.released) << what;
      TQ_Object::_execStatus = "";
      ASSERT_EQ(sim.Initialize(1), 0) << what;
      EXPECT_NEAR(sim._particles->TotalMass(), c.released, 1e-6 * c.released) << what;
    }
  // One outline drawing the inner ring inside the outer one, both the same
  // way round: the inner ground is wound around twice and covered once.
  for (bool triangles : {false, true}) {
    World w;
    SlopedPlane(w, triangles);
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "rings",
           {{100, 100}, {300, 100}, {300, 300}, {100, 300}, {100, 100}, {150, 150}, {250, 150},
            {250, 250}, {150, 250}, {150, 150}},
           1, 200, -2000);
    w.Run();
    EXPECT_NEAR(number(sim, "ReleaseMass"), outer, 1e-6 * outer) << triangles;
    TQ_Object::_execStatus = "";
    ASSERT_EQ(sim.Initialize(1), 0) << triangles;
    EXPECT_NEAR(sim._particles->TotalMass(), outer, 1e-6 * outer) << triangles;
  }
}

TEST(SW_SimulationSetup, OverlappingEntrainmentAreasHoldTheirSnowOnce) {
  // The overlap of the release table as snow to entrain, 0.5 m at 100 kg/m3.
  for (bool triangles : {false, true})
    for (double b0 : {197.5, 182.5, 196.0}) {
      World w;
      SlopedPlane(w, triangles);
      SW_Simulation& sim = *w.sim;
      w.Area(sim._releaseAreas, "r", Rect(300, 300, 350, 350), 1, 200, -2000);
      w.Area(sim._entrainmentAreas, "a", Rect(100, 100, 200, 300), 0.5, 100, -2000);
      w.Area(sim._entrainmentAreas, "b", Rect(b0, 100, 300, 300), 0.5, 100, -2000);
      w.Run();
      const double union_ = 40000 * kSloped * 50;
      EXPECT_NEAR(number(sim, "EntrainmentMass"), union_, 1e-6 * union_) << b0 << triangles;
    }
}

}  // namespace

namespace {

TEST(SW_SimulationSetup, AnAreaBetweenCellCentresReleasesItsSnowWhereItsGroundLies) {
  // Area x (0.5 m at 300 kg/m3) contains no cell centre of the sloped plane
  // (centres at 2.5 + 5 i); beside it, or round it, area big (x and y
  // 100..200, 1 m at 200 kg/m3). x releases its ground's snow, and big its
  // own, in particles told apart by their enthalpy.
  const struct {
    const char* name;
    Outline x;
    double plan;  // m2 of x on the mesh
    bool inBig;   // x lies in cells big's snow fills
  } cases[] = {
      {"a 3 m square", Rect(303, 303, 306, 306), 9, false},
      {"a strip 2 m wide", Rect(303, 120, 305, 180), 120, false},
      {"a point-like square", Rect(303, 303, 303.01, 303.01), 1e-4, false},
      {"a 3 m square inside big", Rect(153, 153, 156, 156), 9, true},
      {"a 3 m square half off the mesh", Rect(403, 303, 407, 306), 6, false},
  };
  for (bool triangles : {false, true})
    for (bool secondary : {false, true})
      for (bool alone : {false, true})
        for (bool sph : {false, true})
          for (const auto& c : cases) {
            if (alone && (c.inBig || secondary)) continue;
            const std::string what = std::string(c.name) + (triangles ? ", triangles" : "") +
                                     (secondary ? ", secondary" : "") + (alone ? ", alone" : "") +
                                     (sph ? ", SPH" : ", mesh mode");
            World w;
            SlopedPlane(w, triangles);
            SW_Simulation& sim = *w.sim;
            sim.SphMode = sph;
            if (!alone) w.Area(sim._releaseAreas, "big", Rect(100, 100, 200, 200), 1, 200, -2000);
            SW_InitialCondition* x =
                w.Area(secondary ? sim._secondaryReleaseAreas : sim._releaseAreas, "x", c.x, 0.5,
                       300, -100000);
            w.Run();
            const double own = c.plan * kSloped * 150;
            const double big = alone ? 0 : (10000 - (c.inBig ? c.plan : 0)) * kSloped * 200;
            EXPECT_NEAR(std::stod(S(x->Get("Mass"))), own, 1e-6 * own) << what;
            EXPECT_NEAR(number(sim, "ReleaseMass") + number(sim, "SecondaryReleaseMass"),
                        big + own, 1e-6 * (big + own))
                << what;
            TQ_Object::_execStatus = "";
            // Alone, a point's snow is less than a particle of the finest
            // size: refused as any release that small.
            if (alone && c.plan < 1) {
              EXPECT_EQ(sim.Initialize(1), 1) << what;
              EXPECT_NE(S(TQ_Object::_execStatus).find("gives no particle"), std::string::npos)
                  << what;
              continue;
            }
            ASSERT_EQ(sim.Initialize(1), 0) << what << ": " << S(TQ_Object::_execStatus);
            const SW_Particles& p = *sim._particles;
            // A point's snow too light for a particle the run keeps joins
            // big's nearest one.
            if (c.plan < 1 && massOfSnowBelow(p, -50000) == 0) {
              EXPECT_NEAR(p.TotalMass(), big + own, 1e-6 * big) << what;
              EXPECT_EQ(w.messages.count("joined to the nearest particle"), 2) << what;
              continue;
            }
            EXPECT_NEAR(massOfSnowBelow(p, -50000), own, 1e-6 * own) << what;
            EXPECT_NEAR(p.TotalMass() - massOfSnowBelow(p, -50000), big, 1e-6 * big + 1e-9)
                << what;
            EXPECT_EQ(w.messages.count("are not released"), 0) << what;
            // Triangles' centres lie elsewhere: the strip holds some, and
            // its snow is released with theirs.
            const int between = w.messages.count(
                "release area x contains no cell centre of the mesh plane_simulation: its ");
            EXPECT_EQ(between, triangles ? between : 2) << what;  // the set-ups of Run and Initialize
            if (between == 0) continue;
            // Its snow lies on its ground on the mesh: its centre, and for
            // the strip its length.
            const double x0 = c.x[0].first, x1 = std::min(405.0, c.x[2].first);
            const double y0 = c.x[0].second, y1 = c.x[2].second;
            double mx = 0, my = 0, m = 0, low = HUGE_VAL, high = -HUGE_VAL;
            for (int i = 0; i < p.NumParticles(); i++) {
              if (!(p._totalEnthalpyValues.data[i] < -50000)) continue;
              const TQ_Vec& at = p._position->_x.data[i];
              const double mass = p._massValues.data[i];
              EXPECT_TRUE(at.x >= x0 - 1e-6 && at.x <= x1 + 1e-6 && at.y >= y0 - 1e-6 &&
                          at.y <= y1 + 1e-6)
                  << what << ": " << at.x << " " << at.y;
              // On the terrain, its height in its total enthalpy.
              EXPECT_NEAR(at.z, 0.5 * at.x, 1e-3) << what;
              EXPECT_NEAR(p._totalEnthalpyValues.data[i], -100000 + SW_Particles::grav * at.z, 1)
                  << what;
              if (secondary) {
                EXPECT_NE(p._flags.data[i], 0) << what;
              }
              mx += mass * at.x, my += mass * at.y, m += mass;
              low = std::min(low, at.y), high = std::max(high, at.y);
            }
            ASSERT_GT(m, 0) << what;
            EXPECT_NEAR(mx / m, 0.5 * (x0 + x1), 0.5 * (x1 - x0) + 1e-6) << what;
            EXPECT_NEAR(my / m, 0.5 * (y0 + y1), 0.5 * (y1 - y0) + 1e-6) << what;
            if (y1 - y0 > 50) {
              EXPECT_GT(high - low, 45) << what;
            }
          }
}

TEST(SW_SimulationSetup, AnEntrainmentAreaBetweenCellCentresCoversItsGround) {
  // Entrainment area e (0.5 m at 100 kg/m3) contains no cell centre; the
  // cells it lies in get its snow on the part of them it holds, beside the
  // cover of area a (1 m at 100 kg/m3, y 100..200) or of no area.
  const struct {
    const char* name;
    Outline e;
    double plan;      // m2 of e on the mesh
    double replaced;  // m2 of a's ground e holds
  } cases[] = {
      {"a 3 m square", Rect(303, 303, 306, 306), 9, 0},
      {"a strip 2 m wide on a's ground", Rect(303, 120, 305, 180), 120, 120},
      {"a 3 m square on a's ground", Rect(303, 153, 306, 156), 9, 9},
      {"a 3 m square half off the mesh", Rect(403, 303, 407, 306), 6, 0},
  };
  for (const auto& c : cases) {
      const std::string what = c.name;
      const auto cover = [&](bool withE) {
        World w;
        SlopedPlane(w, false);
        SW_Simulation& sim = *w.sim;
        w.Area(sim._releaseAreas, "r", Rect(20, 20, 60, 60), 1, 200, -2000);
        w.Area(sim._entrainmentAreas, "a", Rect(300, 100, 310, 200), 1, 100, -2000);
        if (withE) w.Area(sim._entrainmentAreas, "e", c.e, 0.5, 100, -2000);
        w.Run();
        return std::pair<double, double>(number(sim, "EntrainmentMass"),
                                         number(sim, "EntrainableMass"));
      };
      const auto [before, coverBefore] = cover(false);
      const auto [after, coverAfter] = cover(true);
      const double own = c.plan * kSloped * 50, lost = c.replaced * kSloped * 100;
      EXPECT_NEAR(after - before, own - lost, 1e-5 * before) << what;
      EXPECT_NEAR(coverAfter - coverBefore, own - lost, 1e-5 * coverBefore) << what;
    }
}

}  // namespace

namespace {

bool onOutline(const Outline& o, double x, double y) {
  bool in = false;
  double near = HUGE_VAL;
  for (size_t i = 0; i < o.size(); i++) {
    const auto [ax, ay] = o[i];
    const auto [bx, by] = o[(i + 1) % o.size()];
    if ((ay > y) != (by > y) && x < (bx - ax) * (y - ay) / (by - ay) + ax) in = !in;
    const double dx = bx - ax, dy = by - ay;
    const double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    near = std::min(near, std::hypot(x - ax - t * dx, y - ay - t * dy));
  }
  return in || near < 1e-6;
}

TEST(SW_SimulationSetup, SnowBetweenCellCentresStaysOnItsGroundAndInTheRun) {
  // Area x (0.5 m at 300 kg/m3) holds no cell centre; beside it, or round
  // it, area big (x and y 100..200, 1 m at 200 kg/m3). A slanted strip
  // gets its particles on the strip, not in the box of its ground in a
  // cell; a share too light for a particle of its own in big's cell joins
  // one of big's there, where the first step would have dropped it as
  // lighter than a hundredth of one.
  const struct {
    const char* name;
    Outline x;
    double plan;  // m2
    bool inBig;
  } cases[] = {
      {"a strip slanted 45 degrees", {{301, 300}, {302, 300}, {342, 340}, {341, 340}}, 40, false},
      {"a strip slanted 3 degrees", {{300, 303}, {357, 306}, {357, 307}, {300, 304}}, 57, false},
      {"a slanted strip in big", {{101, 150}, {102, 150}, {142, 190}, {141, 190}}, 40, true},
      {"a 0.2 m square in big", Rect(153, 153, 153.2, 153.2), 0.04, true},
  };
  for (bool sph : {false, true})
    for (const auto& c : cases) {
      const std::string what = std::string(c.name) + (sph ? ", SPH" : ", mesh mode");
      World w;
      SlopedPlane(w, false);
      SW_Simulation& sim = *w.sim;
      sim.SphMode = sph;
      w.Area(sim._releaseAreas, "big", Rect(100, 100, 200, 200), 1, 200, -2000);
      w.Area(sim._releaseAreas, "x", c.x, 0.5, 300, -100000);
      w.Run();
      const double own = c.plan * kSloped * 150;
      const double big = (10000 - (c.inBig ? c.plan : 0)) * kSloped * 200;
      TQ_Object::_execStatus = "";
      ASSERT_EQ(sim.Initialize(1), 0) << what << ": " << S(TQ_Object::_execStatus);
      const SW_Particles& p = *sim._particles;
      EXPECT_NEAR(p.TotalMass(), big + own, 1e-6 * (big + own)) << what;
      EXPECT_NEAR(number(sim, "ReleaseMass"), big + own, 1e-6 * (big + own)) << what;
      const double light = 0.01 * sim.MassPerParticle;
      for (int i = 0; i < p.NumParticles(); i++) {
        EXPECT_GT(p._massValues.data[i], light) << what;
        if (!(p._totalEnthalpyValues.data[i] < -50000)) continue;
        const TQ_Vec& at = p._position->_x.data[i];
        EXPECT_TRUE(onOutline(c.x, at.x, at.y)) << what << ": " << at.x << " " << at.y;
        EXPECT_NEAR(at.z, 0.5 * at.x, 1e-3) << what;
      }
      if (c.plan > 1) {
        EXPECT_NEAR(massOfSnowBelow(p, -50000), own, 1e-6 * own) << what;
      } else {
        EXPECT_EQ(w.messages.count("too light for a particle of its own: 1 joined to a particle "
                                   "of its kind in that cell)"),
                  2)
            << what;
      }
    }
}

TEST(SW_SimulationSetup, LightSnowBetweenCellCentresKeepsItsKindAndItsCell) {
  // Areas that hold no cell centre, each too light for a particle of its
  // own (0.5 m at 300 kg/m3, enthalpy -100000), beside or in area big (x
  // 100..203, y 100..200, 1 m at 200 kg/m3, primary or secondary; its cells
  // end at x 205), in particles of 2000 kg: their snow stays in its cell and of its kind, and what the
  // set-up says it made is what it made.
  struct Light {
    Outline x;
    bool secondary;
  };
  const auto squares = [] {
    std::vector<Light> fifteen;
    for (double x : {300.2, 301.0, 303.4, 304.2})
      for (double y : {305.2, 306.0, 308.4, 309.0})
        if (fifteen.size() < 15) fifteen.push_back({Rect(x, y, x + 0.5, y + 0.5), false});
    return fifteen;
  };
  const struct {
    const char* name;
    std::vector<Light> light;
    bool bigSecondary;
    int alone;       // particles of the light snow alone
    bool joinsBig;   // it is in a particle of big's cell
    bool dropped;    // that particle is lighter than a step keeps
    double jx = 153.25, jy = 153.25;  // in big's cell there, when it joins big
  } cases[] = {
      {"15 light areas in one cell away from big", squares(), false, 1, false, false},
      {"a light secondary area in big's cell", {{Rect(153, 153, 153.5, 153.5), true}}, false, 1,
       false, false},
      {"a light primary area in a secondary big's cell", {{Rect(203.5, 153, 204, 153.5), false}},
       true, 1, false, false},
      {"a light area in big's cell", {{Rect(153, 153, 153.5, 153.5), false}}, false, 0, true,
       false},
      {"an area with light corners", {{Rect(303, 304.9, 306, 310), false}}, false, -1, false,
       false},
      {"a light area lighter than a step keeps", {{Rect(303, 303, 303.1, 303.1), false}}, false,
       1, false, true},
      {"a light area lighter than a step keeps beside big's cells",
       {{Rect(205.5, 153, 205.6, 153.1), false}}, false, 0, true, false, 202.5, 152.5},
  };
  for (const auto& c : cases) {
    const std::string what = c.name;
    World w;
    SlopedPlane(w, false);
    SW_Simulation& sim = *w.sim;
    sim.Set("MassPerParticleDeterminationMethod", "direct");
    sim.Set("MassPerParticle", "2000");
    w.Area(c.bigSecondary ? sim._secondaryReleaseAreas : sim._releaseAreas, "big",
           Rect(100, 100, 203, 200), 1, 200, -2000);
    double own = 0, secondary = 0;
    for (size_t j = 0; j < c.light.size(); j++) {
      const Light& l = c.light[j];
      w.Area(l.secondary ? sim._secondaryReleaseAreas : sim._releaseAreas,
             ("x" + std::to_string(j)).c_str(), l.x, 0.5, 300, -100000);
      const double m = (l.x[2].first - l.x[0].first) * (l.x[2].second - l.x[0].second) *
                       kSloped * 150;
      own += m;
      if (l.secondary) secondary += m;
    }
    // A later area holds its ground in big.
    const double big = (10300 - (c.light[0].x[0].first < 200 ? 0.25 : 0)) * kSloped * 200;
    if (c.bigSecondary) secondary += big;
    w.Run();
    const double released = big + own;
    EXPECT_NEAR(number(sim, "ReleaseMass") + number(sim, "SecondaryReleaseMass"), released,
                1e-6 * released)
        << what;
    EXPECT_NEAR(number(sim, "SecondaryReleaseMass"), secondary, 1e-6 * released) << what;
    const int planned = static_cast<int>(number(sim, "NumParticles"));
    const auto said = [&](const std::string& part) { return w.messages.count(part); };
    const int added = said(" in all)"), removes = said("the first step removes it");
    TQ_Object::_execStatus = "";
    ASSERT_EQ(sim.Initialize(1), 0) << what << ": " << S(TQ_Object::_execStatus);
    const SW_Particles& p = *sim._particles;
    const int n = p.NumParticles();
    EXPECT_EQ(planned, n) << what;
    EXPECT_NEAR(p.TotalMass(), released, 1e-6 * released) << what;
    double flagged = 0, alone = 0;
    int lone = 0;
    for (int i = 0; i < n; i++) {
      const double m = p._massValues.data[i];
      const bool held = p._flags.count > i && p._flags.data[i] != 0;
      if (held) flagged += m;
      if (!(p._totalEnthalpyValues.data[i] < -50000)) continue;
      // The light snow alone: on the ground of an area of its kind.
      lone++, alone += m;
      const TQ_Vec& at = p._position->_x.data[i];
      bool on = false;
      for (const Light& l : c.light) on = on || (onOutline(l.x, at.x, at.y) && l.secondary == held);
      EXPECT_TRUE(on) << what << ": " << at.x << " " << at.y;
    }
    EXPECT_NEAR(flagged, secondary, 1e-6 * released) << what;
    if (c.alone >= 0) {
      EXPECT_EQ(lone, c.alone) << what;
    }
    if (c.alone > 0 || c.alone < 0) {
      EXPECT_NEAR(alone, own, 1e-6 * own) << what;
    }
    if (c.joinsBig) {
      // In big's particles of its cell, no other.
      const int cell = w.CellAt(c.jx, c.jy);
      double inCell = 0;
      for (int i = 0; i < n; i++)
        if (p._cells.data[i] == cell) inCell += p._massValues.data[i];
      const double snow = big / 420;  // its 21 x 20 cells
      EXPECT_NEAR(inCell, snow + own, 1e-4 * snow) << what;
      const bool inOwn = w.CellAt(c.light[0].x[0].first, c.light[0].x[0].second) == cell;
      EXPECT_EQ(said(inOwn ? "1 joined to a particle of its kind in that cell)"
                           : "1 joined to a particle of its kind in a cell beside it)"),
                2)
          << what;  // the set-ups of Run and of Initialize
    }
    // Said in Initialize.
    // An area with no other snow in its cells makes all its particles there.
    EXPECT_EQ(said(" in all)") - added, c.alone != 0 ? 1 : 0) << what;
    EXPECT_EQ(said("particles generated for snow between cell centres (" + std::to_string(n) +
                   " in all)"),
              c.alone != 0 ? 2 : 0)
        << what;
    EXPECT_EQ(said("lighter than a hundredth of a particle of 2000 kg: the first step removes it") -
                  removes,
              c.dropped ? 1 : 0)
        << what;
  }
}

TEST(SW_SimulationSetup, AStripBetweenCellCentresKeepsItsSnowInEachOfItsCells) {
  // A strip 0.1 m wide (0.2 m over the raster) and 100 m long (x 301..,
  // y 300..400) holds no cell centre; it is made of rectangles, released
  // 0.5 m (or 1 m) at 300 kg/m3, enthalpy -100000. Each cell's part of it
  // stays in that cell, in particles the first step keeps, whatever else
  // the area holds (a bulge that gives it whole particles) and however
  // deep; over a depth raster (0.4 m at 200 kg/m3, x < 340) the strip
  // replaces the raster's snow on its ground. A spike that reaches one
  // cell centre (302.5, 352.5) does not draw the strip's snow into that
  // cell; a strip whose depth comes from a raster of its own (depth +
  // perMetre per metre east of x 300) gets that depth where it lies. Under particles of 12000 kg
  // (a strip across cell borders: 84 kg a cell, less than the 120 kg a
  // step keeps) each cell's part joins those of the cells beside it, of its
  // kind, into a particle in one of them: no snow further than a cell
  // from its ground, none a step drops.
  const struct {
    const char* name;
    std::vector<Outline> parts;  // disjoint rectangles: the area is their union
    double depth;
    bool raster;
    bool secondary = false;
    double perParticle = 0;  // kg, direct; 0: the default size
    Outline outline = {};  // drawn so; else the one rectangle or the bulge
    double perMetre = 0;
  } cases[] = {
      {"a thin strip", {Rect(301, 300, 301.1, 400)}, 0.5, false},
      {"a thin strip twice as deep", {Rect(301, 300, 301.1, 400)}, 1, false},
      {"a thin strip with a bulge",
       {Rect(298, 300, 301.1, 302), Rect(301, 302, 301.1, 400)},
       0.5,
       false},
      {"a strip over raster cells", {Rect(301, 300, 301.2, 400)}, 0.5, true},
      {"a strip across cell borders in coarse particles", {Rect(304.9, 300, 305.1, 400)}, 0.5,
       false, false, 12000},
      {"a secondary strip with a bulge across cell borders in coarse particles",
       {Rect(302, 300, 305.1, 302), Rect(304.9, 302, 305.1, 400)}, 0.5, false, true, 12000},
      {"a strip across cell borders ending in them in coarse particles",
       {Rect(304.9, 302.5, 305.1, 397.5)}, 0.5, false, false, 12000},
      {"a thin strip with a spike onto one centre",
       {Rect(301, 300, 301.1, 400), Rect(301.1, 352.45, 302.6, 352.55)},
       0.5,
       false,
       false,
       0,
       {{301, 300},
        {301.1, 300},
        {301.1, 352.45},
        {302.6, 352.45},
        {302.6, 352.55},
        {301.1, 352.55},
        {301.1, 400},
        {301, 400}}},
      {"a strip whose depth a raster gives", {Rect(300, 301, 400, 301.2)}, 0.2, false, false, 0, {}, 0.005},
  };
  for (const auto& c : cases) {
    const std::string what = c.name;
    const auto run = [&](bool strip, std::map<std::pair<int, int>, double>* inCell) {
      World w;
      SlopedPlane(w, false);
      SW_Simulation& sim = *w.sim;
      if (c.perParticle > 0) {
        sim.Set("MassPerParticleDeterminationMethod", "direct");
        sim.Set("MassPerParticle", std::to_string(c.perParticle).c_str());
      }
      if (c.raster) {
        auto* raster = new SW_Mesh("depth", w.dhms);
        w.dhms->AddComponent(raster);
        mesh_test::BuildJittered(*raster, 81, 81, 5, 0, true, 1,
                                 [](double x, double) { return x < 340 ? 0.4 : 0.0; });
        sim.ReleaseDHM = "../../DHMs/depth";
        sim.ReleaseDHMDensity = 200;
      }
      w.Area(sim._releaseAreas, "big", Rect(100, 100, 150, 150), 1, 200, -2000);
      Outline outline = c.outline;
      if (!outline.empty()) {
      } else if (c.parts.size() == 1) {
        outline = c.parts[0];
      } else {
        const auto& b = c.parts[0];
        const auto& t = c.parts[1];
        outline = {{b[0].first, b[0].second}, {b[2].first, b[0].second}, {b[2].first, t[2].second},
                   {t[0].first, t[2].second}, {t[0].first, b[2].second}, {b[0].first, b[2].second}};
      }
      if (strip) {
        SW_InitialCondition* x = w.Area(c.secondary ? sim._secondaryReleaseAreas : sim._releaseAreas, "x", outline,
                                         c.depth, 300, -100000);
        if (c.perMetre != 0) {
          auto* rasters = new TQ_Container("ReleaseDHMs", w.project.get());
          w.project->AddComponent(rasters);
          auto* grad = new SW_Mesh("grad", rasters);
          rasters->AddComponent(grad);
          mesh_test::BuildJittered(*grad, 81, 81, 5, 0, true, 1, [&](double px, double) {
            return c.depth + c.perMetre * (px - 300);
          });
          x->Set("RelDepFuncName", "from_ReleaseDHM_grad");
          EXPECT_EQ(S(x->RelDepFuncName), "from_ReleaseDHM_grad") << what;
        }
      }
      w.Run();
      TQ_Object::_execStatus = "";
      EXPECT_EQ(sim.Initialize(1), 0) << what << ": " << S(TQ_Object::_execStatus);
      const SW_Particles& p = *sim._particles;
      EXPECT_NEAR(p.TotalMass(),
                  number(sim, "ReleaseMass") + number(sim, "SecondaryReleaseMass"),
                  1e-6 * p.TotalMass())
          << what;
      EXPECT_EQ(w.messages.count("the first step removes"), 0) << what;
      for (int i = 0; i < p.NumParticles(); i++) {
        EXPECT_GT(p._massValues.data[i], 0.01 * sim.MassPerParticle) << what;
        if (!inCell || !(p._totalEnthalpyValues.data[i] < -50000)) continue;
        const TQ_Vec& at = p._position->_x.data[i];
        EXPECT_TRUE(onOutline(outline, at.x, at.y)) << what << ": " << at.x << " " << at.y;
        EXPECT_EQ(p._flags.count > i && p._flags.data[i] != 0, c.secondary) << what;
        (*inCell)[{static_cast<int>(std::floor(at.x / 5)), static_cast<int>(std::floor(at.y / 5))}] +=
            p._massValues.data[i];
      }
      return p.TotalMass();
    };
    std::map<std::pair<int, int>, double> got, expected;
    double own = 0;
    for (const Outline& r : c.parts)
      for (int i = static_cast<int>(std::floor(r[0].first / 5)); i * 5 < r[2].first; i++)
        for (int j = static_cast<int>(std::floor(r[0].second / 5)); j * 5 < r[2].second; j++) {
          const double a = (std::min(r[2].first, 5.0 * i + 5) - std::max(r[0].first, 5.0 * i)) *
                           (std::min(r[2].second, 5.0 * j + 5) - std::max(r[0].second, 5.0 * j));
          if (a <= 0) continue;
          const double mid =
              (std::min(r[2].first, 5.0 * i + 5) + std::max(r[0].first, 5.0 * i)) / 2;
          const double depth = c.depth + c.perMetre * (mid - 300);
          expected[{i, j}] += a * kSloped * depth * 300;
          own += a * kSloped * depth * 300;
        }
    const double with = run(true, &got), without = run(false, nullptr);
    // Over the raster its 80 kg/m2 under the strip goes.
    const double taken = c.raster ? 20 * kSloped * 0.4 * 200 : 0;
    EXPECT_NEAR(with - without, own - taken, 1e-5 * with) << what;
    if (c.perParticle == 0) {
      EXPECT_EQ(got.size(), expected.size()) << what;
      for (const auto& [cell, mass] : expected)
        EXPECT_NEAR(got[cell], mass, 1e-4 * mass) << what << ": cell " << cell.first << " "
                                                  << cell.second;
      continue;
    }
    // Gathered: a cell holds no more than its snow and that of the cells
    // beside it, and what lies below each row of cells differs from its
    // ground's by no more than the rows on either side of it hold.
    EXPECT_LT(got.size(), expected.size()) << what;
    const auto at = [](const std::map<std::pair<int, int>, double>& m, int i, int j) {
      const auto it = m.find({i, j});
      return it == m.end() ? 0.0 : it->second;
    };
    for (const auto& [cell, mass] : got) {
      const auto [i, j] = cell;
      const double near = at(expected, i, j) + at(expected, i - 1, j) + at(expected, i + 1, j) +
                          at(expected, i, j - 1) + at(expected, i, j + 1);
      EXPECT_LE(mass, near * (1 + 1e-6)) << what << ": cell " << i << " " << j;
    }
    for (int row = 60; row <= 80; row++) {
      double below = 0, ground = 0, edge = 0;
      for (const auto& [cell, mass] : got)
        if (cell.second < row) below += mass;
      for (const auto& [cell, mass] : expected) {
        if (cell.second < row) ground += mass;
        if (cell.second == row - 1 || cell.second == row) edge += mass;
      }
      EXPECT_LE(std::abs(below - ground), edge * (1 + 1e-6) + 1e-9) << what << ": row " << row;
    }
  }
}

TEST(SW_SimulationSetup, CoverBetweenCellCentresIsLaidOnceAndNotUnderReleasedSnow) {
  // Entrainment area e (x and y 303..306, 0.3 m at 100 kg/m3) holds no cell
  // centre; f (0.5 m) overlaps it, release area x lies on it or on the
  // cover of area a (x 300..310, y 100..200, 1 m, with its cell centres).
  // The cover a run starts from, EntrainableMass and EntrainmentMass are
  // the snow really on the ground, counted once and not under x.
  const struct {
    const char* name;
    std::vector<Outline> f;
    std::vector<Outline> x;
    double cover;  // kg on a flat plane, besides a's
    double entrainment;
  } cases[] = {
      {"e alone", {}, {}, 9 * 30, 9 * 30},
      {"f inside e", {Rect(303.5, 303.5, 305.5, 305.5)}, {}, 5 * 30 + 4 * 50, 5 * 30 + 4 * 50},
      {"f across e", {Rect(305, 304, 308, 305)}, {}, 8 * 30 + 3 * 50, 8 * 30 + 3 * 50},
      {"x on e", {}, {Rect(303, 303, 306, 306)}, 0, 9 * 30},
      {"x on part of e", {}, {Rect(304, 303, 305, 306)}, 6 * 30, 9 * 30},
      {"x on e and f",
       {Rect(303.5, 303.5, 305.5, 305.5)},
       {Rect(303, 303, 304, 306)},
       3 * 30 + 3 * 50,
       5 * 30 + 4 * 50},
      {"x on a's cover", {}, {Rect(303, 120, 305, 180)}, 9 * 30 - 120 * 100, 9 * 30},
  };
  for (const auto& c : cases) {
    const std::string what = c.name;
    World w;
    SlopedPlane(w, false);
    SW_Simulation& sim = *w.sim;
    w.Area(sim._releaseAreas, "r", Rect(20, 20, 60, 60), 1, 200, -2000);
    w.Area(sim._entrainmentAreas, "a", Rect(300, 100, 310, 200), 1, 100, -2000);
    w.Area(sim._entrainmentAreas, "e", Rect(303, 303, 306, 306), 0.3, 100, -2000);
    for (const Outline& f : c.f) w.Area(sim._entrainmentAreas, "f", f, 0.5, 100, -2000);
    for (const Outline& x : c.x) w.Area(sim._releaseAreas, "x", x, 0.5, 300, -2000);
    w.Run();
    const double a = 1000 * kSloped * 100;
    const double cover = a + c.cover * kSloped, entrainment = a + c.entrainment * kSloped;
    EXPECT_NEAR(number(sim, "EntrainmentMass"), entrainment, 1e-6 * entrainment) << what;
    EXPECT_NEAR(number(sim, "EntrainableMass"), cover, 1e-6 * cover) << what;
    TQ_Object::_execStatus = "";
    ASSERT_EQ(sim.Initialize(1), 0) << what << ": " << S(TQ_Object::_execStatus);
    double laid = 0;
    for (int i = 0; i < w.mesh->NumCells(); i++)
      laid += sim._entrainmentMass->values.data[i] * w.mesh->CellNormal(i).Length();
    EXPECT_NEAR(laid, cover, 1e-6 * cover) << what;
    const double x = c.x.empty() ? 0 : 0.5 * 300 * kSloped * (c.x[0][2].first - c.x[0][0].first) *
                                           (c.x[0][2].second - c.x[0][0].second);
    const double r = 1600 * kSloped * 200;
    EXPECT_NEAR(sim._particles->TotalMass(), r + x, 1e-6 * (r + x)) << what;
  }
}

}  // namespace

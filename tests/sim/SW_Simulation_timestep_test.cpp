// The solver step as a whole: any thread count gives the serial result bit
// for bit, entrained snow moves from the cells into the particles without
// creating mass, sources add mass at their strength on average, heavy
// particles split at the right thresholds, secondary areas are released
// when the flow reaches them, and the step's progress lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_SourceLine.h"
#include "SW_VectorField.h"
#include "SW_WallLine.h"
#include "TQ_System.h"
#include "sim_world_support.h"

using sim_test::Rect;

namespace {

constexpr double kPi = 3.141592653589793;

// The world's run set up, then emptied for particles placed by hand, under
// Chezy with the given drag: the particles move as the step alone moves them.
SW_Particles& emptiedForChezy(sim_test::World& w, const char* drag) {
  w.Run();
  SW_Simulation& sim = *w.sim;
  sim.Set("FrictionType", "Chezy");
  sim.Set("DynamicFrictionCoefficient", drag);
  SW_Particles& s = *sim._particles;
  s.Clear();
  s._baseMesh = w.mesh;
  return s;
}

// A plane of 5 m cells falling along +x, with a 30 m x 30 m release of 1 m
// near its top: about 200 particles of 900 kg.
struct Slope : sim_test::World {
  SW_WallMap walls;
  double t = 0;

  explicit Slope(double degrees = 30, int nx = 40, int ny = 12) : World(nx, ny, 5) {
    const double fall = std::tan(degrees * kPi / 180);
    for (int k = 0; k < mesh->_x.count; k++) mesh->_x.data[k].z = -fall * mesh->_x.data[k].x;
    mesh->ComputeVertexNormals();
    sim->MassPerParticleDeterminationMethod = "direct";
    sim->MassPerParticle = 900;
  }

  void Release() {
    Area(sim->_releaseAreas, "rel", Rect(10, 15, 40, 45), 1, 200, -20500);
    Run();
  }

  void Prepare() {
    sim->ComputeEarthPressureCoefficients();
    sim->UpdateCellResistances();
    ASSERT_EQ(sim->UpdateWallLines(walls), 0);
  }

  void Steps(int k, double dt) {
    for (int i = 0; i < k; i++) {
      sim->ComputeTimeStep(t, dt, walls);
      ASSERT_EQ(sim->_stepFailure, 0);
      t += dt;
    }
  }

  SW_Particles& particles() { return *sim->_particles; }
};

// Everything a step writes, as bytes.
std::string Snapshot(const SW_Simulation& sim) {
  std::string out;
  auto add = [&out](const void* data, size_t bytes) {
    out.append(static_cast<const char*>(data), bytes);
  };
  const SW_Particles& s = *sim._particles;
  const int n = s.NumParticles();
  add(s._position->_x.data, sizeof(TQ_Vec) * n);
  add(s._velocityValues.data, sizeof(TQ_Vec) * n);
  add(s._massValues.data, sizeof(float) * n);
  add(s._totalEnthalpyValues.data, sizeof(float) * n);
  add(s._cells.data, sizeof(int) * n);
  for (const SW_ScalarField* f :
       {sim._flowDepth, sim._dynamicPeakPressure, sim._peakFlowDepth, sim._peakForcePerWidth,
        sim._peakTorquePerWidth, sim._frontArrivalTime, sim._entrainmentMass, sim._bottomPressure})
    add(f->values.data, sizeof(float) * f->values.count);
  add(sim._velocity->values.data, sizeof(TQ_Vec) * sim._velocity->values.count);
  // The flow's acceleration at the vertices written, in the order a time
  // step stores them.
  const TQ_List<int>& touched = sim._accelerationVertices;
  add(touched.data, sizeof(int) * touched.count);
  for (int j = 0; j < touched.count; j++)
    add(&sim._flowAcceleration.data[touched.data[j]], sizeof(TQ_Vec));
  return out;
}

// The scatters onto the vertices run a range of vertices a worker beyond
// some 2000 particles: both sizes.
TEST(SW_SimulationTimeStep, ThreadCountsGiveTheSerialResultBitForBit) {
  for (int sphMode : {0, 2})
    for (double mass : {900.0, 80.0}) {
      std::string serial;
      for (const char* threads : {"", "1", "3", "8"}) {
        SCOPED_TRACE(std::string("SphMode ") + std::to_string(sphMode) + ", threads '" + threads +
                     "', particles of " + std::to_string(mass) + " kg");
        Slope w;
        w.sim->MassPerParticle = mass;
        w.sim->SphMode = sphMode;
        w.sim->GlobalEntrainmentAreaWeight = 20;  // entrainment and splitting join in
        w.sim->GlobalEntrainmentMinZ = -1e6;
        w.sim->SetVariableValue("$n_threads", threads);
        w.Release();
        ASSERT_GT(w.particles().NumParticles(), mass < 100 ? 2048 : 100);
        w.Prepare();
        w.Steps(40, 0.1);
        const std::string now = Snapshot(*w.sim);
        if (serial.empty())
          serial = now;
        else
          EXPECT_TRUE(now == serial);
      }
    }
}

TEST(SW_SimulationTimeStep, ScriptLawKeepsBodyForcesOnTheCallingThread) {
  std::string serial;
  for (const char* threads : {"", "4"}) {
    Slope w;
    w.sim->Set("FrictionType", "no_such_law");  // the inline formula serves
    w.sim->Set("BottomShearStressFormula", "return 0.3 * p;");
    w.sim->SetVariableValue("$n_threads", threads);
    w.Release();
    w.Prepare();
    w.Steps(10, 0.1);
    EXPECT_EQ(w.messages.count("body forces run on one thread"), threads[0] ? 1 : 0);
    const std::string now = Snapshot(*w.sim);
    if (serial.empty())
      serial = now;
    else
      EXPECT_TRUE(now == serial);
  }
}

TEST(SW_SimulationTimeStep, EntrainedSnowIsTheMassGained) {
  for (double cover : {5.0, 400.0}) {  // plenty and more than a step can take
    SCOPED_TRACE(cover);
    Slope w;
    w.sim->GlobalEntrainmentAreaWeight = cover;
    w.sim->GlobalEntrainmentMinZ = -1e6;
    w.sim->SphMode = 0;
    w.Release();
    w.Prepare();
    auto snow = [&w] {
      double sum = 0;
      const SW_ScalarField& f = *w.sim->_entrainmentMass;
      for (int c = 0; c < f.values.count; c++)
        sum += static_cast<double>(f.values.data[c]) * w.mesh->CellNormal(c).Length();
      return sum;
    };
    const double m0 = w.particles().TotalMass(), snow0 = snow();
    w.Steps(60, 0.1);
    const double gained = w.particles().TotalMass() - m0, taken = snow0 - snow();
    EXPECT_GT(gained, 1e-3 * m0);
    EXPECT_NEAR(gained, taken, 1e-5 * (m0 + gained));
    for (int c = 0; c < w.sim->_entrainmentMass->values.count; c++)
      ASSERT_GE(w.sim->_entrainmentMass->values.data[c], 0);
  }
}

TEST(SW_SimulationTimeStep, TwelveKilogramsFromFourSquareMetres) {
  // A flat 2 m grid: every cell has 4 m2 of surface.
  sim_test::World w(4, 4, 2);
  w.Run();
  const int c = w.CellAt(3, 3);
  SW_Simulation& sim = *w.sim;
  sim._entrainmentMass->values.data[c] = 10;
  TQ_Vec x(3, 3, 0), v(1, 0, 0);
  float m = 100, H = 0, entrained = 12;
  int cell = c;
  SW_ParticleArrays a;
  a.n = 1;
  a.x = &x;
  a.v = &v;
  a.m = &m;
  a.H = &H;
  a.cell = &cell;
  a.entrainedMass = &entrained;
  SW_StepParams p;
  SW_CellMaps maps = sim.CellMaps();
  // The cover thins as it is taken: of its 40 kg the cell gives
  // 40 (1 - exp(-12 / 40)) for a wish of 12 kg, and the particle keeps
  // what it got.
  const double first = 40 * -std::expm1(-12.0 / 40);
  m = 112;
  EXPECT_NEAR(sim.TakeEntrainedSnow(p, maps, a), first, 1e-4);
  EXPECT_NEAR(sim._entrainmentMass->values.data[c], (40 - first) / 4, 1e-5);
  EXPECT_NEAR(m, 100 + first, 1e-4);

  // More than the cell holds: it gives less than it holds, never goes
  // below 0, and what it lost is what the particle gained.
  const double left = 40 - first;
  entrained = 40;
  m = 140;
  const double second = left * -std::expm1(-40 / left);
  EXPECT_NEAR(sim.TakeEntrainedSnow(p, maps, a), second, 1e-4);
  EXPECT_NEAR(sim._entrainmentMass->values.data[c], (left - second) / 4, 1e-5);
  EXPECT_GE(sim._entrainmentMass->values.data[c], 0);
  EXPECT_NEAR(m, 100 + second, 1e-4);

  // With an erosion energy the take does not thin the cover: the wish, up
  // to what the cell holds.
  sim._entrainmentMass->values.data[c] = 10;
  p.erosionEnergy = 1000;
  entrained = 12;
  m = 112;
  EXPECT_NEAR(sim.TakeEntrainedSnow(p, maps, a), 12, 1e-4);
  EXPECT_FLOAT_EQ(sim._entrainmentMass->values.data[c], 7);
  entrained = 40;
  m = 140;
  EXPECT_NEAR(sim.TakeEntrainedSnow(p, maps, a), 28, 1e-4);
  EXPECT_EQ(sim._entrainmentMass->values.data[c], 0);
  EXPECT_NEAR(m, 128, 1e-4);
}

TEST(SW_SimulationTimeStep, ACellsSnowIsSharedByTheWishesOfTheParticlesInIt) {
  // 40 kg in a cell of 4 m2, wished for by three particles (30, 20 and 30
  // kg): the cell gives 40 (1 - exp(-80 / 40)), shared by the wishes
  // whatever the order of the take, and each particle keeps the momentum
  // of what it got. A particle alone in another cell of 40 kg wishing 5 kg
  // gets 40 (1 - exp(-5 / 40)).
  for (const bool reversed : {false, true}) {
    sim_test::World w(4, 4, 2);
    w.Run();
    SW_Simulation& sim = *w.sim;
    const int c = w.CellAt(3, 3), other = w.CellAt(5, 5);
    sim._entrainmentMass->values.data[c] = 10;
    sim._entrainmentMass->values.data[other] = 10;
    const float wishes[4] = {30, 20, 30, 5};
    std::vector<TQ_Vec> x(4, TQ_Vec(3, 3, 0)), v(4);
    std::vector<float> m(4), H(4, 0), entrained(4);
    std::vector<int> cell(4, c);
    for (int i = 0; i < 4; i++) {
      const int k = reversed ? 3 - i : i;
      entrained[k] = wishes[i];
      m[k] = 100 + wishes[i];  // as the body forces leave it: 100 kg before the take
      v[k] = TQ_Vec(100.0 / m[k], 0, 0);  // 1 m/s before the take
      if (i == 3) x[k] = TQ_Vec(5, 5, 0), cell[k] = other;
    }
    SW_ParticleArrays a;
    a.n = 4;
    a.x = x.data();
    a.v = v.data();
    a.m = m.data();
    a.H = H.data();
    a.cell = cell.data();
    a.entrainedMass = entrained.data();
    SW_StepParams p;
    SW_CellMaps maps = sim.CellMaps();
    const double shared = 40 * -std::expm1(-2.0), alone = 40 * -std::expm1(-5.0 / 40);
    EXPECT_NEAR(sim.TakeEntrainedSnow(p, maps, a), shared + alone, 1e-4) << reversed;
    EXPECT_NEAR(sim._entrainmentMass->values.data[c], (40 - shared) / 4, 1e-5) << reversed;
    EXPECT_NEAR(sim._entrainmentMass->values.data[other], (40 - alone) / 4, 1e-5) << reversed;
    for (int i = 0; i < 4; i++) {
      const int k = reversed ? 3 - i : i;
      const double got = i == 3 ? alone : wishes[i] * shared / 80;
      EXPECT_NEAR(entrained[k], got, 1e-4) << reversed << " " << i;
      EXPECT_NEAR(m[k], 100 + got, 1e-4) << reversed << " " << i;
      EXPECT_NEAR(m[k] * v[k].x, 100, 1e-3) << reversed << " " << i;
    }
  }
}

TEST(SW_SimulationTimeStep, CopiesOfASplitParticleAreSetApartOnTheTerrain) {
  // Copies on one spot would feel the same forces for ever: a column. The
  // particle and its copies are set in a row along its way, half a cell's
  // side (the square root of the cell's surface) apart and centred where it
  // was, on the terrain, with its speed along it; the mass is kept, and so
  // is each kilogram's own enthalpy (the total less its height's and its
  // motion's part). Rows across the flow, or on a slant, swept more cover
  // and drifted the snow to one side. A particle at rest lines up along the
  // fall line, and many copies stay within a cell and a half.
  struct Case {
    TQ_Vec v;     // along the slope z = x / 2, or at rest
    float mass;   // kg, of 100 kg particles
    int parts;
    double spacing;  // of a cell's side
  };
  const double side = 10 * std::pow(1.25, 0.25);
  for (const Case& c : {Case{TQ_Vec(4, 0, 2), 400, 4, 0.5}, Case{TQ_Vec(0, 0, 0), 200, 2, 0.5},
                        Case{TQ_Vec(4, 0, 2), 700, 7, 0.25}}) {
    sim_test::World w(4, 4, 10);
    for (int k = 0; k < w.mesh->_x.count; k++) w.mesh->_x.data[k].z = 0.5 * w.mesh->_x.data[k].x;
    w.mesh->ComputeVertexNormals();
    w.Run();
    SW_Simulation& sim = *w.sim;
    sim.MassPerParticle = 100;
    SW_Particles& s = *sim._particles;
    s.Clear();
    s._baseMesh = w.mesh;
    const double e0 = -20500;  // J/kg: snow at -10 degrees
    const double H0 = e0 + 9.81 * 7.5 + 0.5 * c.v.SquaredLength();
    ASSERT_EQ(s.AddParticle(TQ_Vec(15, 15, 7.5), c.mass, c.v, static_cast<float>(H0), 0, -1), 1);
    sim.SplitHeavyParticles();
    ASSERT_EQ(s.NumParticles(), c.parts) << c.parts;
    EXPECT_NEAR(s.TotalMass(), c.mass, 1e-3);
    std::vector<double> xs;
    double centre = 0;
    for (int i = 0; i < c.parts; i++) {
      const TQ_Vec& x = s._position->_x.data[i];
      xs.push_back(x.x);
      centre += x.x / c.parts;
      EXPECT_NEAR(x.y, 15, 1e-9) << c.parts << " " << i;  // in the particle's own swath
      EXPECT_NEAR(x.z, 0.5 * x.x, 1e-9) << c.parts << " " << i;
      EXPECT_EQ(s._cells.data[i], w.CellAt(x.x, x.y)) << c.parts << " " << i;
      EXPECT_NEAR(s._velocityValues.data[i].Length(), c.v.Length(), 1e-9) << c.parts << " " << i;
      const double e = s._totalEnthalpyValues.data[i] - 9.81 * x.z -
                       0.5 * s._velocityValues.data[i].SquaredLength();
      EXPECT_NEAR(e, e0, 0.01) << c.parts << " " << i;
    }
    EXPECT_NEAR(centre, 15, 1e-9) << c.parts;
    std::sort(xs.begin(), xs.end());
    for (int i = 1; i < c.parts; i++)
      EXPECT_NEAR(xs[i] - xs[i - 1], c.spacing * side, 1e-9) << c.parts << " " << i;
  }
}

TEST(SW_SimulationTimeStep, ABoundTheCapLeavesUnmetIsReported) {
  // 100 m/s on 2 m cells in a step of 1 s: the travel would need 125
  // sub-steps; the step takes the most it may and says so, with the time.
  sim_test::World w(40, 4, 2);
  SW_Particles& s = emptiedForChezy(w, "0");
  SW_Simulation& sim = *w.sim;
  ASSERT_EQ(s.AddParticle(TQ_Vec(3, 4, 0), 100, TQ_Vec(100, 0, 0), 0, 0, -1), 1);
  sim.UpdateFields(0);
  SW_WallMap walls;
  ASSERT_EQ(sim.UpdateWallLines(walls), 0);
  sim.ComputeTimeStep(0, 1, walls);
  EXPECT_EQ(sim._lastSubsteps, SW_Simulation::kMaxSubsteps);
  // 125 and a rounding: (100 + 100) / 2 over 0.4 of a 2 m cell.
  EXPECT_EQ(w.messages.count("WARNING: at t = 0 s the travel per sub-step needs 12"), 1);
  EXPECT_EQ(w.messages.count(" sub-steps; the step takes " +
                             std::to_string(SW_Simulation::kMaxSubsteps)),
            1);
}

TEST(SW_SimulationTimeStep, SplitThresholds) {
  sim_test::World w(4, 4, 10);
  w.Run();
  SW_Simulation& sim = *w.sim;
  sim.MassPerParticle = 100;
  SW_Particles& s = *sim._particles;
  s.Clear();
  s._baseMesh = w.mesh;
  const float masses[] = {149.9f, 150, 249.9f, 250, 90};
  for (float m : masses) ASSERT_EQ(s.AddParticle(TQ_Vec(15, 15, 0), m, TQ_Vec(), 0, 0, -1), 1);
  ASSERT_EQ(s.AddParticle(TQ_Vec(15, 15, 0), 300, TQ_Vec(), 0, 0, -1), 1);
  s._cells.data[5] = -1;  // never split off the mesh
  sim.SplitHeavyParticles();
  // 1 + 2 + 2 + 3 + 1 + 1
  ASSERT_EQ(s.NumParticles(), 10);
  EXPECT_FLOAT_EQ(s._massValues.data[0], 149.9f);
  EXPECT_FLOAT_EQ(s._massValues.data[1], 75);
  EXPECT_FLOAT_EQ(s._massValues.data[3], 250.f / 3);
  EXPECT_FLOAT_EQ(s._massValues.data[5], 300);
  EXPECT_NEAR(s.TotalMass(), 149.9 + 150 + 249.9 + 250 + 90 + 300, 1e-3);
}

TEST(SW_SimulationTimeStep, WhetherAParticleSplitsAgreesWithItsShareRounded) {
  // The move's ledger and the splitting ask Splits; the split itself takes
  // SplitShares: at the edges of the rounding both must agree.
  const double inf = std::numeric_limits<double>::infinity();
  const double mp = 100;
  const double masses[] = {
      150, std::nextafter(150.0, 0.0),  149.99999999999997, 250, 1e300, inf, std::nan(""), -150,
      0,   std::nextafter(150.0, 200.0)};
  for (double m : masses) {
    SCOPED_TRACE(m);
    EXPECT_EQ(SW_Simulation::Splits(m, mp), SW_Simulation::SplitShares(m, mp) > 1);
  }
  EXPECT_TRUE(SW_Simulation::Splits(150, mp));
  EXPECT_FALSE(SW_Simulation::Splits(std::nextafter(150.0, 0.0), mp));
  // Particle masses are floats: the float just below 1.5 masses stays whole.
  EXPECT_FALSE(SW_Simulation::Splits(std::nextafter(150.f, 0.f), mp));
}

TEST(SW_SimulationTimeStep, PointSourceDeliversItsStrengthOnAverage) {
  // x = 0.3 particles per step: the stochastic rounding must average out.
  // The seed from the low 32 bits of t alone would be 0 at every step of
  // 0.25 s and add a particle at all or none of them.
  for (double dt : {0.1, 0.25}) {
    SCOPED_TRACE(dt);
    sim_test::World w(20, 20, 5);
    w.Run();
    SW_Simulation& sim = *w.sim;
    sim.MassPerParticle = 1000;
    const double strength = 0.3 * 1000 / dt;
    sim.SetVariableValue("$source_strength", std::to_string(strength).c_str());
    sim.SetVariableValue("$source_duration", "1e9");
    sim.SetVariableValue("$source_radius", "10");
    sim.SetVariableValue("$source_point", "50 50");
    const int steps = 4000;
    for (int k = 0; k < steps; k++) sim.AddSourceParticles(k * dt, dt);
    const double expected = strength * steps * dt;
    EXPECT_NEAR(sim._particles->TotalMass(), expected, 0.08 * expected);
    for (int i = 0; i < sim._particles->NumParticles(); i++) {
      const TQ_Vec& x = sim._particles->_position->_x.data[i];
      ASSERT_LE(std::hypot(x.x - 50, x.y - 50), 10 + 1e-9);
    }
  }
  EXPECT_NE(SW_Simulation::SourceSeed(0.5), SW_Simulation::SourceSeed(1.0));
  EXPECT_NE(SW_Simulation::SourceSeed(0.25), SW_Simulation::SourceSeed(0.75));
}

TEST(SW_SimulationTimeStep, SourceLineDeliversItsFlowOnAverage) {
  // Along a grid line, so the line's cells come from a walk along cell faces.
  const auto line = [](sim_test::World& w, double flow) {
    auto* l = new SW_SourceLine("line", w.areas);
    w.areas->AddComponent(l);
    l->Set("StartPoint", "20 50");
    l->Set("EndPoint", "80 50");
    l->MassFlow = flow;
    w.sim->_sourceLines->AppendObject("Areas/line");
    l->ProjectOnto(w.mesh);
    return l;
  };
  {
    // 0.003 particles per step, spread over the line's cells: the mean over
    // 20000 steps (each seeded from its own time) is the flow.
    sim_test::World w(20, 20, 5);
    w.Run();
    SW_Simulation& sim = *w.sim;
    sim.MassPerParticle = 100;
    SW_SourceLine* l = line(w, 3);
    ASSERT_GE(l->_cells.count, 12);
    sim._particles->Clear();
    const int steps = 20000;
    for (int k = 0; k < steps; k++) sim.AddSourceParticles(k * 0.1, 0.1);
    const double expected = 3 * steps * 0.1;  // 6000 kg: 60 particles
    EXPECT_NEAR(sim._particles->TotalMass(), expected, 0.3 * expected);
  }
  {
    // 1 kg/s over 80 s in particles of 2111 kg: 0.04 particles expected in
    // the whole run, and none in its first step.
    sim_test::World w(20, 20, 5);
    w.Run();
    SW_Simulation& sim = *w.sim;
    sim.MassPerParticle = 2111.44;
    line(w, 1);
    sim._particles->Clear();
    sim.AddSourceParticles(0, 0.1);
    EXPECT_EQ(sim._particles->NumParticles(), 0);
    for (int k = 1; k < 800; k++) sim.AddSourceParticles(k * 0.1, 0.1);
    EXPECT_LE(sim._particles->NumParticles(), 1);
  }
  // The first draws over a run's step times are spread evenly, time 0 too.
  int low = 0;
  for (int k = 0; k < 10000; k++) {
    TQ_System::srand(SW_Simulation::SourceSeed(k * 0.1));
    low += TQ_System::rand() < TQ_System::rand_max / 100;
  }
  EXPECT_NEAR(low, 100, 40);
  TQ_System::srand(SW_Simulation::SourceSeed(0));
  EXPECT_GT(TQ_System::rand(), TQ_System::rand_max / 1000);
}

TEST(SW_SimulationTimeStep, PointSourceDirectionDurationAndEnthalpy) {
  struct Case {
    const char* angle;
    TQ_Vec velocity;
  };
  for (const Case& c : {Case{"0", TQ_Vec(0, 4, 0)}, Case{"90", TQ_Vec(4, 0, 0)}}) {
    sim_test::World w(10, 10, 10);
    w.Run();
    SW_Simulation& sim = *w.sim;
    sim.MassPerParticle = 100;
    sim.SetVariableValue("$source_strength", "1000");  // 10 particles per 1 s step
    sim.SetVariableValue("$source_duration", "1");
    sim.SetVariableValue("$source_point", "50 50");
    sim.SetVariableValue("$source_velo", "4");
    sim.SetVariableValue("$source_velo_ang", c.angle);
    sim.AddSourceParticles(0, 1);
    sim.AddSourceParticles(1, 1);  // off from the duration on
    const SW_Particles& s = *sim._particles;
    ASSERT_EQ(s.NumParticles(), 10);
    const TQ_Vec& v = s._velocityValues.data[0];
    EXPECT_NEAR(v.x, c.velocity.x, 1e-12);
    EXPECT_NEAR(v.y, c.velocity.y, 1e-12);
    // Released snow's default specific enthalpy, not 0.
    EXPECT_NEAR(s._totalEnthalpyValues.data[0], -20500 + 0.5 * 16, 1e-2);
  }
}

TEST(SW_SimulationTimeStep, SecondaryAreaWaitsForTheFlow) {
  Slope w(30);
  TQ_Group* secondary = w.sim->_secondaryReleaseAreas;
  w.Area(secondary, "below", Rect(120, 15, 150, 45), 1, 200, -20500);
  w.Release();
  w.Prepare();
  SW_Particles& s = w.particles();
  ASSERT_GT(s._flags.count, 0);
  auto locked = [&s] {
    int n = 0;
    for (int i = 0; i < s._flags.count; i++) n += s._flags.data[i] != 0;
    return n;
  };
  const int before = locked();
  ASSERT_GT(before, 0);
  w.Steps(1, 0.1);
  EXPECT_EQ(locked(), before);
  int k = 0;
  while (locked() > 0 && k++ < 300) w.Steps(1, 0.1);
  EXPECT_EQ(locked(), 0);
  EXPECT_EQ(w.messages.count("releasing secondary release area below"), 1);
}

TEST(SW_SimulationTimeStep, ProgressLinesAndAnEmptyParticleSet) {
  sim_test::World w(4, 4, 10);
  w.Run();
  SW_WallMap walls;
  w.sim->SphMode = 2;
  w.sim->ComputeTimeStep(0, 0.1, walls);
  w.sim->ComputeTimeStep(0.1, 0.1, walls);
  EXPECT_EQ(w.messages.count("computing time step 0.1..."), 1);
  EXPECT_EQ(w.messages.count("\tentrained DFA mass: 0"), 2);
  EXPECT_EQ(w.messages.count("\ttotal DFA mass: 0"), 2);
  EXPECT_EQ(w.messages.count("SPH kernel radius 20"), 1);  // the first step only
  EXPECT_EQ(w.messages.count("body forces "), 0);
  w.sim->SetVariableValue("$sph_verbose", "1");
  w.sim->ComputeTimeStep(0.2, 0.1, walls);
  EXPECT_EQ(w.messages.count("timestep total "), 1);
  EXPECT_EQ(w.messages.count("SPH location grid in "), 1);
}

}  // namespace

// The SPH progress line reports the mean number of neighbours inside the
// kernel radius, whatever the chunking of the lateral phase.
TEST(SW_SimulationTimeStep, ProgressLineCountsNeighboursPerParticle) {
  for (const char* threads : {"", "3"}) {
    SCOPED_TRACE(std::string("threads '") + threads + "'");
    Slope w;
    w.sim->SphMode = 2;  // kernel radius 10 m on 5 m cells
    w.sim->SetVariableValue("$n_threads", threads);
    w.Release();
    w.Prepare();
    w.Steps(3, 0.1);  // the particles leave their release lattice
    const SW_Particles& s = w.particles();
    const int n = s.NumParticles();
    ASSERT_GT(n, 100);
    long long pairs = 0;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        const TQ_Vec& a = s._position->_x.data[i];
        const TQ_Vec& b = s._position->_x.data[j];
        const double dx = b.x - a.x, dy = b.y - a.y;
        pairs += j != i && std::sqrt(dx * dx + dy * dy) < 10;
      }
    ASSERT_GT(pairs, 0);
    w.sim->SetVariableValue("$sph_verbose", "1");
    const size_t before = w.messages.all().size();
    w.Steps(1, 0.1);
    double figure = -1;
    for (size_t k = before; k < w.messages.all().size(); k++) {
      const std::string& m = w.messages.all()[k];
      const size_t tail = m.find(" neighs/particle");
      if (m.rfind("lateral forces ", 0) != 0 || tail == std::string::npos) continue;
      figure = std::atof(m.substr(m.rfind(' ', tail - 1) + 1).c_str());
    }
    EXPECT_NEAR(figure, static_cast<double>(pairs) / n, 1e-5 * pairs / n);
  }
}

// A wall across the slope stops the flow whatever its height. Its foot,
// where particles meet it, lies upstream of its crown by about half the
// height here (13 m for the 30 m wall); the wall runs along a grid line and
// was drawn at z 0, below the terrain. Without the wall the flow passes.
TEST(SW_SimulationTimeStep, AWallAcrossTheSlopeHoldsWhateverItsHeight) {
  const double fall = std::tan(30 * kPi / 180);
  const double x = 100;  // the crown line
  int free = 0;
  for (double height : {0.0, 1.0, 10.0, 30.0}) {
    SCOPED_TRACE(height);
    Slope w;
    // Crowns are elevations, and one at 0 m or below marks a wall as off.
    for (int k = 0; k < w.mesh->_x.count; k++) w.mesh->_x.data[k].z += 100;
    w.Release();
    if (height > 0) {
      auto* wall = w.add<SW_WallLine>("dam", {{x, 0.5}, {x, 59.5}});
      wall->Set("BaseMeshName", "../../DHMs/plane_simulation");
      wall->Set("Heights", (std::to_string(100 - fall * x + height) + "%TQ_SEP%").c_str());
      wall->Set("Slopes", "60%TQ_SEP%");
      w.sim->_wallLines->AppendObject("Areas/dam");
    }
    w.Prepare();
    w.Steps(120, 0.1);
    const SW_Particles& p = w.particles();
    int beyond = 0;
    for (int i = 0; i < p.NumParticles(); i++) beyond += p._position->_x.data[i].x > x;
    if (height == 0) {
      free = beyond;
      EXPECT_GT(beyond, p.NumParticles() / 2);
    } else if (height == 1) {
      // The flow piles up deeper than a 1 m wall: some of it overtops.
      EXPECT_LT(beyond, free / 5);
    } else {
      EXPECT_EQ(beyond, 0) << "of " << p.NumParticles();
    }
  }
}

// A split particle's row that reaches across a wall: the copy beyond a
// standing wall stays where the particle was; a wall switched off (its
// first crown at or below the ground) stops nothing, so the row lies as on
// open ground.
TEST(SW_SimulationTimeStep, ACopyStaysOnItsSideOfAStandingWallOnly) {
  const double fall = std::tan(35 * kPi / 180);
  const double x = 70;  // the wall line
  struct Case {
    const char* what;
    double crown;  // above the ground at the wall, m; none: no wall
    bool walled;
  };
  std::vector<double> open;
  for (const Case& c : {Case{"no wall", std::nan(""), false}, Case{"switched off", -1000, false},
                        Case{"standing", 3, true}}) {
    SCOPED_TRACE(c.what);
    Slope w(35);
    w.Release();
    if (!std::isnan(c.crown)) {
      auto* wall = w.add<SW_WallLine>("dam", {{x, 0.5}, {x, 59.5}});
      wall->Set("BaseMeshName", "../../DHMs/plane_simulation");
      const double crown = c.crown < -100 ? c.crown : -fall * x + c.crown;
      wall->Set("Heights", (std::to_string(crown) + "%TQ_SEP%").c_str());
      wall->Set("Slopes", "60%TQ_SEP%");
      w.sim->_wallLines->AppendObject("Areas/dam");
    }
    w.Prepare();
    w.Steps(1, 0.1);  // the run's walls as a step meets them
    SW_Particles& s = w.particles();
    s.Clear();
    const double x0 = 66;  // four in a row reach 4.1 m either way
    const TQ_Vec v(4, 0, -4 * fall);
    const double H = -20500 - 9.81 * fall * x0 + 0.5 * v.SquaredLength();
    ASSERT_EQ(s.AddParticle(TQ_Vec(x0, 30, -fall * x0), 3600, v, static_cast<float>(H), 0, -1), 1);
    w.sim->SplitHeavyParticles();
    ASSERT_EQ(s.NumParticles(), 4);
    std::vector<double> xs;
    for (int i = 0; i < 4; i++) xs.push_back(s._position->_x.data[i].x);
    std::sort(xs.begin(), xs.end());
    if (open.empty()) {
      open = xs;
      ASSERT_GT(open.back(), x);  // the row reaches across the line
    } else if (c.walled) {
      // The copy beyond stays where the particle was; the rest lie as they did.
      EXPECT_EQ(std::count(xs.begin(), xs.end(), x0), 1);
      EXPECT_LT(xs.back(), x);
      for (int i = 0; i < 3; i++) EXPECT_EQ(std::count(xs.begin(), xs.end(), open[i]), 1) << i;
    } else {
      EXPECT_EQ(xs, open);
    }
  }
}

TEST(SW_SimulationTimeStep, APullTowardsTheMeanFlowFasterThanTheStepDividesIt) {
  // Two particles in one cell pass each other at 3 m/s each on a flat,
  // frictionless plane, each pulled towards the flow field's velocity,
  // which is both of theirs, in a fraction of the default step. One step
  // sets each on the field as it was at the step's start, while the field
  // follows its particles within it: the default step is divided there,
  // short steps are not, and both lose speed alike.
  const auto run = [](double dt, double T, int& pulled, int& divided) {
    sim_test::World w(6, 6, 5);
    w.Run();
    SW_Simulation& sim = *w.sim;
    sim.Set("FrictionType", "Chezy");
    sim.Set("DynamicFrictionCoefficient", "0");
    sim.Set("InternalFrictionAngle", "0");
    SW_Particles& s = *sim._particles;
    s.Clear();
    s._baseMesh = w.mesh;
    const double V = 3;
    EXPECT_EQ(s.AddParticle(TQ_Vec(10 + 5.0 / 3, 15, 0), 1000, TQ_Vec(0, V, 0), 0, 0, -1), 1);
    EXPECT_EQ(s.AddParticle(TQ_Vec(10 + 10.0 / 3, 15, 0), 1000, TQ_Vec(0, -V, 0), 0, 0, -1), 1);
    sim.UpdateFields(0);
    SW_WallMap walls;
    EXPECT_EQ(sim.UpdateWallLines(walls), 0);
    pulled = divided = 0;
    for (long k = 0; k < std::lround(T / dt); k++) {
      sim.ComputeTimeStep(SW_Simulation::StepTime(0, k, dt), dt, walls);
      EXPECT_EQ(sim._stepFailure, 0);
      if (sim._lastSubsteps > 1) divided++;
      if (sim._lastBounds & SW_Simulation::kBoundPull) pulled++;
    }
    return (s._velocityValues[0] - s._velocityValues[1]).Length();
  };
  int coarsePulled, coarseDivided, finePulled, fineDivided;
  const double coarse = run(0.1, 0.5, coarsePulled, coarseDivided);
  const double fine = run(0.00625, 0.5, finePulled, fineDivided);
  EXPECT_GE(coarsePulled, 1);
  EXPECT_EQ(coarseDivided, coarsePulled);
  EXPECT_EQ(fineDivided, 0);
  // From 6 m/s to a fraction, alike within a sixth.
  EXPECT_LT(fine, 1.0);
  EXPECT_NEAR(coarse, fine, fine / 6);
}

// Where the pull is fast, the flow it follows is summed over the
// particles that share a corner with a fast one. On a grid they are found
// through the cells around it: at the mesh's corners and edges as well,
// they are those the corners give on a mesh that is no grid.
TEST(SW_SimulationTimeStep, APullFollowsTheSameParticlesOnAGridAsOnAnyMesh) {
  const auto run = [](bool grid) {
    sim_test::World w(6, 6, 5);
    w.Run();
    SW_Simulation& sim = *w.sim;
    sim.Set("FrictionType", "Chezy");
    sim.Set("DynamicFrictionCoefficient", "0");
    sim.Set("InternalFrictionAngle", "0");
    if (!grid) w.mesh->_cartesian = 0;
    EXPECT_EQ(w.mesh->IsGrid(), grid);
    SW_Particles& s = *sim._particles;
    s.Clear();
    s._baseMesh = w.mesh;
    // Pairs passing each other (a fast pull) in a corner cell, an edge
    // cell and the far corner cell, each with a slow particle in the cell
    // that shares one corner with theirs.
    const double V = 3;
    for (const auto& [x, y, nx, ny] : std::vector<std::array<double, 4>>{
             {0, 0, 7.5, 7.5}, {0, 15, 7.5, 12.5}, {25, 25, 22.5, 22.5}}) {
      EXPECT_EQ(s.AddParticle(TQ_Vec(x + 5.0 / 3, y + 2.5, 0), 1000, TQ_Vec(0, V, 0), 0, 0, -1), 1);
      EXPECT_EQ(s.AddParticle(TQ_Vec(x + 10.0 / 3, y + 2.5, 0), 1000, TQ_Vec(0, -V, 0), 0, 0, -1),
                1);
      EXPECT_EQ(s.AddParticle(TQ_Vec(nx, ny, 0), 1000, TQ_Vec(0.5, 0.5, 0), 0, 0, -1), 1);
    }
    sim.UpdateFields(0);
    SW_WallMap walls;
    EXPECT_EQ(sim.UpdateWallLines(walls), 0);
    int pulled = 0;
    for (int k = 0; k < 3; k++) {
      sim.ComputeTimeStep(SW_Simulation::StepTime(0, k, 0.1), 0.1, walls);
      EXPECT_EQ(sim._stepFailure, 0);
      if (sim._lastBounds & SW_Simulation::kBoundPull) pulled++;
    }
    EXPECT_GE(pulled, 1);
    return std::vector<TQ_Vec>(s._velocityValues.data, s._velocityValues.data + s.NumParticles());
  };
  const std::vector<TQ_Vec> onGrid = run(true), onMesh = run(false);
  ASSERT_EQ(onGrid.size(), 9u);
  ASSERT_EQ(onMesh.size(), onGrid.size());
  // The two meshes locate and weigh alike but for rounding.
  for (size_t i = 0; i < onGrid.size(); i++)
    EXPECT_LT((onGrid[i] - onMesh[i]).Length(), 1e-9) << "particle " << i;
}

TEST(SW_SimulationTimeStep, ASubStepIsDividedBeforeItsPassNotAfterIt) {
  // A particle that gathers speed down a frictionless 45-degree slope
  // travels farther in each sub-step of a step of 1 s than in the one
  // before: the speed a sub-step starts with divides the rest of the step
  // before its forces are computed, so every pass but the step's first,
  // which cannot know the step's acceleration yet, moves the snow.
  sim_test::World w(40, 4, 2);
  for (int k = 0; k < w.mesh->_x.count; k++) w.mesh->_x.data[k].z = 80 - w.mesh->_x.data[k].x;
  w.mesh->ComputeVertexNormals();
  SW_Particles& s = emptiedForChezy(w, "0");
  SW_Simulation& sim = *w.sim;
  sim.Set("SphMode", "2");
  sim.SetVariableValue("$sph_verbose", "1");  // a line per pass and per move
  ASSERT_EQ(s.AddParticle(TQ_Vec(4, 4, 76), 100, TQ_Vec(0.7, 0, -0.7), 0, 0, -1), 1);
  sim.UpdateFields(0);
  SW_WallMap walls;
  ASSERT_EQ(sim.UpdateWallLines(walls), 0);
  sim.ComputeTimeStep(0, 1, walls);
  EXPECT_EQ(sim._stepFailure, 0);
  EXPECT_GT(sim._lastSubsteps, 4);
  EXPECT_LE(w.messages.count("body forces "), sim._lastSubsteps + 1);
  EXPECT_EQ(w.messages.count("position update "), sim._lastSubsteps);
  // Some 7 m/s gained: the step resolved the whole of it.
  EXPECT_NEAR(s._velocityValues.data[0].Length(), 1 + 9.81 * std::sqrt(0.5), 0.5);
}

TEST(SW_SimulationTimeStep, TheFlowsAccelerationIsWhatTheMoveDidToItsParticles) {
  // The field's acceleration that the next pass's pull carries the flow by
  // is the mass-weighted change of its particles' speed over the move, per
  // second, as the particles left the move, bit for bit; also when the
  // same move ends with a particle split or gone over the mesh's border.
  struct Case {
    const char* what;
    double mass;  // kg of the last particle
    TQ_Vec x;     // its place
    TQ_Vec v;     // its speed, m/s
    int kept;     // particles the move leaves in place, in their order
  };
  const Case cases[] = {
      {"an ordinary move", 500, TQ_Vec(17, 22, 0), TQ_Vec(1, -2, 0), 5},
      {"a particle split", 5000, TQ_Vec(17, 22, 0), TQ_Vec(1, -2, 0), 5},
      {"a particle leaving the mesh", 500, TQ_Vec(29.98, 22, 0), TQ_Vec(40, 0, 0), 4},
  };
  for (const Case& c : cases) {
    sim_test::World w(6, 6, 5);
    for (int k = 0; k < w.mesh->_x.count; k++)
      w.mesh->_x.data[k].z = 30 - 0.5 * w.mesh->_x.data[k].x + 0.1 * w.mesh->_x.data[k].y;
    w.mesh->ComputeVertexNormals();
    w.Run();
    SW_Simulation& sim = *w.sim;
    sim.Set("MassPerParticle", "1000");
    SW_Particles& s = *sim._particles;
    s.Clear();
    s._baseMesh = w.mesh;
    const TQ_Vec places[] = {TQ_Vec(11, 12, 0), TQ_Vec(12, 13, 0), TQ_Vec(13.5, 11, 0),
                             TQ_Vec(21, 7, 0), c.x};
    for (int k = 0; k < 5; k++) {
      TQ_Vec x = places[k];
      ASSERT_GE(w.mesh->Project(x, -1), 0);
      const bool last = k == 4;
      ASSERT_EQ(s.AddParticle(x, last ? c.mass : 400 + 50 * k,
                              last ? c.v : TQ_Vec(0.5 * k, 1 - k, 0), 0, 0, -1),
                1);
    }
    sim.UpdateFields(0);
    SW_WallMap walls;
    ASSERT_EQ(sim.UpdateWallLines(walls), 0);
    const double dt = 0.001;
    const int n = s.NumParticles();
    const std::vector<TQ_Vec> start(s._velocityValues.data, s._velocityValues.data + n);
    std::vector<float> mass(s._massValues.data, s._massValues.data + n);
    sim.ComputeTimeStep(0, dt, walls);
    ASSERT_EQ(sim._stepFailure, 0) << c.what;
    ASSERT_EQ(sim._lastSubsteps, 1) << c.what;
    ASSERT_EQ(sim._accelerationUntil, dt) << c.what;
    EXPECT_EQ(s.NumParticles() == n, c.kept == 5 && c.mass < 1500) << c.what;
    const std::vector<TQ_Vec> stored(sim._flowAcceleration.data,
                                     sim._flowAcceleration.data + sim._flowAcceleration.count);
    const std::vector<int> vertices(
        sim._accelerationVertices.data,
        sim._accelerationVertices.data + sim._accelerationVertices.count);
    ASSERT_FALSE(vertices.empty()) << c.what;
    // Formed again from the particles as the move left them (the one that
    // left had none). A split changed the mass of the one it split and set
    // it in a row with its copies, centred where the move left it.
    SW_ParticleArrays a = sim.ParticleArrays();
    a.n = c.kept;
    a.m = mass.data();
    std::vector<TQ_Vec> moved(s._position->_x.data, s._position->_x.data + c.kept);
    std::vector<int> cells(s._cells.data, s._cells.data + c.kept);
    const bool split = s.NumParticles() > n;
    if (split) {
      TQ_Vec centre = moved[4];
      for (int i = n; i < s.NumParticles(); i++) centre += s._position->_x.data[i];
      centre = centre * (1.0 / (s.NumParticles() - n + 1));
      moved[4] = centre;
      cells[4] = w.mesh->CellContainingPoint(TQ_Vec2(centre.x, centre.y), cells[4]);
      a.x = moved.data();
      a.cell = cells.data();
    }
    SW_StepParams p;
    p.dt = dt;
    sim.FlowAcceleration(p, a, start.data());
    ASSERT_EQ(sim._accelerationVertices.count, static_cast<int>(vertices.size())) << c.what;
    for (size_t j = 0; j < vertices.size(); j++) {
      EXPECT_EQ(sim._accelerationVertices.data[j], vertices[j]) << c.what;
      const TQ_Vec& formed = sim._flowAcceleration.data[vertices[j]];
      const TQ_Vec& held = stored[vertices[j]];
      if (split)  // the centre of the row, to its rounding
        EXPECT_NEAR((formed - held).Length(), 0, 1e-9 * (1 + held.Length()))
            << c.what << ", vertex " << vertices[j];
      else
        EXPECT_TRUE(formed.x == held.x && formed.y == held.y && formed.z == held.z)
            << c.what << ", vertex " << vertices[j];
    }
  }
}

TEST(SW_SimulationTimeStep, ARunStopsAtTheSubStepWhereAParticleBeatsTheEnergyBound) {
  // 30 m/s on 2 m cells in a step of 1 s: the travel divides the step into
  // dozens of sub-steps, and a turbulent drag brakes the particle below the
  // bound before the step ends. A run's check after the step saw nothing of
  // the speed its first sub-steps had and the peaks they wrote.
  const auto start = [](sim_test::World& w) {
    SW_Particles& s = emptiedForChezy(w, "0.01");
    SW_Simulation& sim = *w.sim;
    EXPECT_EQ(s.AddParticle(TQ_Vec(3, 4, 0), 100, TQ_Vec(30, 0, 0), 0, 0, -1), 1);
    sim.UpdateFields(0);
    sim._energyHead = 5;  // 9.9 m/s of fall
    sim._energyDepth = 0;
  };
  SW_WallMap walls;
  for (const int watched : {0, 1}) {
    SCOPED_TRACE(watched);
    sim_test::World w(40, 4, 2);
    start(w);
    SW_Simulation& sim = *w.sim;
    ASSERT_EQ(sim.UpdateWallLines(walls), 0);
    sim._energyWatch = watched;
    TQ_Object::_execStatus = "";
    sim.ComputeTimeStep(0, 1, walls);
    if (!watched) {
      // The step's end is within the bound: only the sub-steps show the fault.
      ASSERT_EQ(sim._stepFailure, 0);
      ASSERT_GT(sim._lastSubsteps, 10);
      EXPECT_LT(sim._particles->_velocityValues.data[0].Length(), 12.0);
      EXPECT_EQ(sim.CheckEnergyBound(1, walls), 0);
      continue;
    }
    EXPECT_EQ(sim._stepFailure, 1);
    EXPECT_NE(sim_test::S(TQ_Object::_execStatus).find("energy bound exceeded at time 0.0"),
              std::string::npos)
        << sim_test::S(TQ_Object::_execStatus);
    // The step is taken back: the particle stands where it began.
    EXPECT_EQ(sim._particles->_position->_x.data[0].x, 3);
    EXPECT_EQ(sim._particles->_velocityValues.data[0].x, 30);
  }
}

TEST(SW_SimulationTimeStep, AStepTakenBackAtASubStepTakesBackTheSnowItsSubStepsSawLeave) {
  // A particle leaves over the border in the first sub-step, and the check
  // after it stops the run for another: the step goes back to its start,
  // the particle with it. The ledger had kept it as gone, and the stopped
  // run told a hundred kilograms more than came onto the mesh.
  SW_WallMap walls;
  for (const int watched : {0, 1}) {
    SCOPED_TRACE(watched);
    sim_test::World w(40, 4, 2);
    SW_Particles& s = emptiedForChezy(w, "0.01");
    SW_Simulation& sim = *w.sim;
    EXPECT_EQ(s.AddParticle(TQ_Vec(3, 4, 0), 100, TQ_Vec(30, 0, 0), 0, 0, -1), 1);
    EXPECT_EQ(s.AddParticle(TQ_Vec(79.99, 4, 0), 100, TQ_Vec(5, 0, 0), 0, 0, -1), 1);
    sim.UpdateFields(0);
    sim._energyHead = 5;
    sim._energyDepth = 0;
    sim._ledgerLeft = sim._ledgerLight = 0;
    ASSERT_EQ(sim.UpdateWallLines(walls), 0);
    sim._energyWatch = watched;
    TQ_Object::_execStatus = "";
    sim.ComputeTimeStep(0, 1, walls);
    EXPECT_EQ(sim._stepFailure, watched);
    EXPECT_EQ(sim._particles->NumParticles(), 2 - !watched);
    EXPECT_EQ(sim._ledgerLeft, watched ? 0.0 : 100.0);
    EXPECT_EQ(sim._ledgerLeft + sim._particles->TotalMass(), 200);
  }
}

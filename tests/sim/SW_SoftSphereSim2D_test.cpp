// The soft-sphere chute: its class file and ids, the lattice, the force and
// advance steps (momentum of a head-on collision, the periodic boundary, the
// fixed base, lid and floor), a pile at rest, the height profiles, the draw
// pass's values, and the refusal of settings it cannot run.
#include "SW_SoftSphereSim2D.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "sim_test_support.h"
#include "tq_test_support.h"

using sim_test::S;

namespace {

using Sim = SW_SoftSphereSim2D;

// A chute of nx x ny spheres on the lattice, with acceleration (ax, ay).
struct Chute {
  mesh_test::Messages messages;
  Sim sim;
  TQ_List<TQ_Vec2> forces;
  TQ_List<double> torques;
  std::unique_ptr<int[]> grid;

  Chute(int nx, int ny, double ax, double ay) : sim("chute", nullptr) {
    sim.Nx = nx;
    sim.Ny = ny;
    sim.Acceleration = TQ_Vec2(ax, ay);
    sim.Reset();
    grid = sim.Init(forces, torques);
  }
  // After moving spheres by hand: the grid anew.
  void Regrid() { grid = sim.Init(forces, torques); }
  void Step(int steps = 1) {
    for (int s = 0; s < steps; s++) {
      sim.ComputeForces(grid.get(), forces, torques);
      ASSERT_EQ(sim.Advance(grid.get(), forces, torques), 0);
      sim._stepCount++;
    }
  }
  double KineticEnergy() const {
    double e = 0;
    const double m = sim.Mass();
    const double I = sim.Inertia();
    for (int i = 0; i < sim._positions.count; i++)
      e += 0.5 * m * sim._velocities[i].SquaredLength() + 0.5 * I * sim._spins[i] * sim._spins[i];
    return e;
  }
};

// Moves the free spheres Nx.. to the given places at rest.
void Place(Chute& c, const std::vector<TQ_Vec2>& places) {
  const double d = c.sim.ParticleDiameter;
  ASSERT_EQ(static_cast<int>(places.size()), c.sim._positions.count - c.sim.Nx);
  for (size_t k = 0; k < places.size(); k++) {
    const int i = c.sim.Nx + static_cast<int>(k);
    c.sim._positions[i] = TQ_Vec2(places[k].x * d, places[k].y * d);
    c.sim._velocities[i] = TQ_Vec2(0, 0);
    c.sim._spins[i] = 0;
  }
  c.Regrid();
}

// Places, in diameters, on a square grid of pitch 1.05 from (0.5, 2): no
// two spheres touch (also across the periodic boundary when the row fits
// with room), and none reaches the base row.
std::vector<TQ_Vec2> SpacedPlaces(int count, int perRow) {
  std::vector<TQ_Vec2> p;
  for (int k = 0; k < count; k++) p.emplace_back(0.5 + 1.05 * (k % perRow), 2 + 1.05 * (k / perRow));
  return p;
}

TQ_Vec2 Momentum(const Chute& c) {
  TQ_Vec2 p;
  for (int i = c.sim.Nx; i < c.sim._positions.count; i++) p += c.sim._velocities[i];
  p *= c.sim.Mass();
  return p;
}

TEST(SW_SoftSphereSim2D, DefaultsAndContactAnswers) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  Sim sim("chute", nullptr);
  EXPECT_EQ(S(sim.Type()), "SoftSphereSim2D");
  EXPECT_TRUE(sim.IsOfType("VisObj2d"));
  EXPECT_EQ(sim._autoColored, 1);
  EXPECT_EQ(sim._shaded, 0);
  EXPECT_EQ(S(sim.Get("Acceleration")), "5 -8.66");
  EXPECT_EQ(S(sim.Get("Nx")), "30");
  EXPECT_EQ(S(sim.Get("Ny")), "100");
  EXPECT_EQ(S(sim.Get("DeltaT")), "1e-05");
  EXPECT_EQ(sim._positions.count, 0);  // a new chute holds no spheres
  EXPECT_NEAR(sim.Get("CollTime").ToDouble(), 6.827e-4, 1e-7);
  EXPECT_NEAR(sim.Get("RestCoeff").ToDouble(), 0.8651, 1e-4);
  // Closed form of a damped spring: e = exp(-gamma/2m * tc).
  const double m = sim.Mass();
  const double g = 2e-4 / (2 * m);
  const double tc = M_PI / std::sqrt(10 / m - g * g);
  EXPECT_NEAR(sim.Get("CollTime").ToDouble(), tc, 1e-15);
  EXPECT_NEAR(sim.Get("RestCoeff").ToDouble(), std::exp(-g * tc), 1e-14);
  sim.Set("DampingFactor", "0");
  EXPECT_EQ(S(sim.Get("RestCoeff")), "1");
  // At critical damping and beyond there is no contact time.
  sim.Set("DampingFactor", "1");
  EXPECT_TRUE(std::isnan(sim.Get("CollTime").ToDouble()));

  // What is not two numbers is refused by name; nothing changes.
  sim.Set("Acceleration", "1.5 -2");
  EXPECT_EQ(S(sim.Get("Acceleration")), "1.5 -2");
  for (const char* bad : {"3", "abc", "3,2", ""}) {
    sim.Set("Acceleration", bad);
    EXPECT_EQ(messages.count(std::string("Acceleration '") + bad + "'"), 1) << bad;
    EXPECT_EQ(S(sim.Get("Acceleration")), "1.5 -2") << bad;
  }
}

TEST(SW_SoftSphereSim2D, ClassFileListsEveryIdAndSavedValuesReload) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  const std::map<std::string, std::string> values = {
      {"Acceleration", "1 -2"}, {"Nx", "4"}, {"Ny", "5"}, {"EndTime", "0.0001"},
      {"Position", "0.25 0.75"}};
  auto value = [&](const std::string&, const std::string& id) {
    auto it = values.find(id);
    if (it != values.end()) return it->second;
    const std::string base = tq_fw_test::VisualBaseTestValue(id);
    return base.empty() ? std::string("0.5") : base;
  };
  const TQ_ComponentType types[] = {TQ_ComponentType::Of<Sim>("SoftSphereSim2D")};
  tq_fw_test::ExpectSetIdsHandledAndDocumented(types, value);
  tq_fw_test::ExpectSavedAttributesReloadIdentically(types, value);
}

TEST(SW_SoftSphereSim2D, ResetPlacesTheLatticeAndTheFirstStepWrapsTheLastSphere) {
  sim_test::UseAttributeDirs();
  Chute c(3, 2, 5, -8.66);
  const double d = c.sim.ParticleDiameter;
  const double expected[6][2] = {{0.5, 0.433}, {1.5, 0.433}, {2.5, 0.433},
                                 {1, 1.299},   {2, 1.299},   {3, 1.299}};
  ASSERT_EQ(c.sim._positions.count, 6);
  for (int i = 0; i < 6; i++) {
    EXPECT_NEAR(c.sim._positions[i].x / d, expected[i][0], 1e-12) << i;
    EXPECT_NEAR(c.sim._positions[i].y / d, expected[i][1], 1e-3) << i;
  }
  EXPECT_EQ(c.sim._binCounts.count, 3);
  c.Step();
  EXPECT_GE(c.sim._positions[5].x, 0);
  EXPECT_LT(c.sim._positions[5].x, 0.01 * d);  // at x = L, pushed on by ax > 0, wrapped
}

TEST(SW_SoftSphereSim2D, HeadOnCollisionConservesMomentum) {
  sim_test::UseAttributeDirs();
  Chute c(10, 10, 0, 0);
  Place(c, SpacedPlaces(90, 9));
  // Two neighbours of the middle row run into each other.
  const int a = 10 + 4 * 9 + 3;
  const int b = a + 1;
  c.sim._velocities[a] = TQ_Vec2(0.3, 0);
  c.sim._velocities[b] = TQ_Vec2(-0.1, 0);
  const TQ_Vec2 before = Momentum(c);
  c.Step(300);
  const TQ_Vec2 after = Momentum(c);
  const double scale = c.sim.Mass() * 0.3;
  EXPECT_NEAR(after.x, before.x, 1e-12 * scale);
  EXPECT_NEAR(after.y, before.y, 1e-12 * scale);
  // They did collide: the faster one lost speed.
  EXPECT_LT(c.sim._velocities[a].x, 0.2);
  // Momentum is exact only while nothing touched the base, the floor or the lid.
  for (int i = 10; i < c.sim._positions.count; i++) {
    EXPECT_GT(c.sim._positions[i].y, 1.5 * c.sim.ParticleDiameter) << i;
    EXPECT_LT(c.sim._positions[i].y, c.sim.LidHeight() - 0.5 * c.sim.ParticleDiameter) << i;
  }
}

TEST(SW_SoftSphereSim2D, ContactAcrossThePeriodicBoundaryActsAsSideBySide) {
  sim_test::UseAttributeDirs();
  // The pair at 0.9 d, once across x = 0 and once inside; the rest apart.
  const std::vector<TQ_Vec2> others = {{0.3, 3.4}, {1.6, 3.4}, {2.9, 3.4}, {0.3, 4.7}, {1.6, 4.7},
                                       {2.9, 4.7}, {0.5, 5.3}, {1.5, 5.3}, {2.5, 5.3}, {3.5, 5.3}};
  auto forcesFor = [&](TQ_Vec2 p, TQ_Vec2 q) {
    Chute c(4, 4, 0, 0);
    std::vector<TQ_Vec2> places = {p, q};
    places.insert(places.end(), others.begin(), others.end());
    Place(c, places);
    c.sim._velocities[4] = TQ_Vec2(0.05, 0.01);
    c.sim._velocities[5] = TQ_Vec2(-0.02, 0);
    c.sim.ComputeForces(c.grid.get(), c.forces, c.torques);
    return std::vector<double>{c.forces[4].x, c.forces[4].y, c.forces[5].x,
                               c.forces[5].y, c.torques[4],  c.torques[5]};
  };
  const std::vector<double> across = forcesFor({0.1, 2}, {3.2, 2});
  const std::vector<double> inside = forcesFor({2.1, 2}, {1.2, 2});
  EXPECT_GT(across[0], 0);  // pushed away from the sphere on its left, across x = 0
  EXPECT_LT(across[2], 0);
  for (size_t k = 0; k < across.size(); k++)
    EXPECT_NEAR(across[k], inside[k], 1e-9 * std::fabs(inside[k]) + 1e-20) << k;
}

TEST(SW_SoftSphereSim2D, AdvanceKeepsTheBaseAndReflectsAtFloorAndLid) {
  sim_test::UseAttributeDirs();
  Chute c(3, 4, 0, 0);
  const double d = c.sim.ParticleDiameter;
  const double H = c.sim.LidHeight();
  Place(c, SpacedPlaces(9, 2));
  const std::vector<TQ_Vec2> base(c.sim._positions.data, c.sim._positions.data + 3);
  c.sim._positions[3] = TQ_Vec2(1.0 * d, 0.52 * d);
  c.sim._velocities[3] = TQ_Vec2(0, -10);  // 0.1 d a step, through the floor
  c.sim._positions[4] = TQ_Vec2(2.0 * d, H - 0.02 * d);
  c.sim._velocities[4] = TQ_Vec2(0, 10);  // through the lid
  c.sim._positions[5] = TQ_Vec2(0.05 * d, 3 * d);
  c.sim._velocities[5] = TQ_Vec2(-1000, 0);  // 3.33 widths to the left in one step
  // Large forces on every sphere: the base still does not move.
  for (int i = 0; i < c.forces.count; i++) c.forces[i] = TQ_Vec2(0, 0);
  for (int i = 0; i < 3; i++) c.forces[i] = TQ_Vec2(1e3, 1e3);
  ASSERT_EQ(c.sim.Advance(c.grid.get(), c.forces, c.torques), 0);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(c.sim._positions[i].x, base[i].x);
    EXPECT_EQ(c.sim._positions[i].y, base[i].y);
  }
  EXPECT_EQ(c.sim._positions[3].y, d / 2);
  EXPECT_EQ(c.sim._velocities[3].y, 10);
  EXPECT_EQ(c.sim._positions[4].y, H);
  EXPECT_EQ(c.sim._velocities[4].y, -10);
  EXPECT_GE(c.sim._positions[5].x, 0);
  EXPECT_LT(c.sim._positions[5].x, c.sim.Width());
  EXPECT_NEAR(c.sim._positions[5].x, 0.05 * d - 1000 * 1e-5 + 4 * c.sim.Width(), 1e-12);
}

TEST(SW_SoftSphereSim2D, PileAtRestSettlesInPlace) {
  sim_test::UseAttributeDirs();
  Chute c(10, 20, 0, -9.81);
  const double d = c.sim.ParticleDiameter;
  const double L = c.sim.Width();
  const std::vector<TQ_Vec2> start(c.sim._positions.data,
                                   c.sim._positions.data + c.sim._positions.count);
  double early = 0;
  for (int k = 0; k < 10; k++) {
    c.Step(100);
    early = std::max(early, c.KineticEnergy());
  }
  c.Step(2000);
  double late = 0;
  for (int k = 0; k < 10; k++) {
    c.Step(100);
    late = std::max(late, c.KineticEnergy());
  }
  EXPECT_GT(early, 0);
  EXPECT_LT(late, 0.05 * early);
  for (int i = 0; i < c.sim._positions.count; i++) {
    double dx = std::fabs(c.sim._positions[i].x - start[i].x);
    dx = std::min(dx, L - dx);  // periodic
    EXPECT_LT(dx, 0.01 * d) << i;
    EXPECT_LT(std::fabs(c.sim._positions[i].y - start[i].y), 0.1 * d) << i;  // compressed
  }
}

TEST(SW_SoftSphereSim2D, FrictionDampsTheSpinOfTwoSpheresInContact) {
  sim_test::UseAttributeDirs();
  // Side by side, slightly pressed, both spinning the same way: the
  // surfaces slide at the contact, and friction must slow them both.
  Chute c(4, 4, 0, 0);
  Place(c, {{1, 2}, {1.98, 2}, {0.3, 3.4}, {1.6, 3.4}, {2.9, 3.4}, {0.3, 4.7}, {1.6, 4.7},
            {2.9, 4.7}, {0.5, 5.3}, {1.5, 5.3}, {2.5, 5.3}, {3.5, 5.3}});
  c.sim._spins[4] = 100;
  c.sim._spins[5] = 100;
  c.Step(20);
  EXPECT_LT(std::fabs(c.sim._spins[4]), 100);
  EXPECT_LT(std::fabs(c.sim._spins[5]), 100);
}

TEST(SW_SoftSphereSim2D, ProfilesOfAKnownConfiguration) {
  sim_test::UseAttributeDirs();
  Chute c(3, 4, 0, 0);
  const double d = c.sim.ParticleDiameter;
  const double m = c.sim.Mass();
  const double dt = c.sim.DeltaT;
  // Spheres 3 (bin 1) and 4 (bin 2) touch across a bin boundary; 5 and 6
  // touch inside bin 3; the rest are apart.
  Place(c, {{1, 1.6}, {1.3, 2.5}, {0.5, 3.5}, {1.4, 3.5}, {2.1, 1.5}, {0, 2.1}, {2.3, 2.9},
            {2.4, 4}, {0.9, 4.5}});
  c.sim.ComputeForces(c.grid.get(), c.forces, c.torques);
  ASSERT_NE(c.forces[4].y, 0);
  for (int b = 0; b < 6; b++) {
    EXPECT_EQ(c.sim._binNormalForces[b], b == 1 ? c.forces[4].y : 0) << b;
    EXPECT_EQ(c.sim._binShearForces[b], b == 1 ? c.forces[4].x : 0) << b;
    c.sim._binNormalForces[b] = c.sim._binShearForces[b] = 0;
  }

  // Advance without forces: sphere 3 rises from bin 1 into bin 2, sphere
  // 7 sinks from bin 3 into bin 2; counts and x velocities go to the bins
  // reached (3, 4, 7, 8 and 9 end in bin 2).
  for (int i = 0; i < c.forces.count; i++) c.forces[i] = TQ_Vec2(0, 0);
  c.sim._positions[3].y = 1.99 * d;
  c.sim._velocities[3] = TQ_Vec2(0.5, 10);  // 0.1 d up
  c.sim._positions[7].y = 3.02 * d;
  c.sim._velocities[7] = TQ_Vec2(-0.25, -5);  // 0.05 d down
  c.sim._velocities[8] = TQ_Vec2(2, 0);
  c.Regrid();
  ASSERT_EQ(c.sim.Advance(c.grid.get(), c.forces, c.torques), 0);
  const int counts[6] = {0, 0, 5, 2, 2, 0};
  for (int b = 0; b < 6; b++) EXPECT_EQ(c.sim._binCounts[b], counts[b]) << b;
  EXPECT_DOUBLE_EQ(c.sim._binVelocitySums[2], 0.5 - 0.25 + 2);
  EXPECT_DOUBLE_EQ(c.sim._binNormalForces[1], m * 10 / dt);
  EXPECT_DOUBLE_EQ(c.sim._binShearForces[1], m * 0.5 / dt);
  EXPECT_DOUBLE_EQ(c.sim._binNormalForces[2], m * 5 / dt);  // minus m vy / dt, vy = -5
  EXPECT_DOUBLE_EQ(c.sim._binShearForces[2], m * 0.25 / dt);
}

TEST(SW_SoftSphereSim2D, ReportedValues) {
  sim_test::UseAttributeDirs();
  Chute c(4, 3, 3, -4);
  const double d = c.sim.ParticleDiameter;
  const double m = c.sim.Mass();
  for (int i = 4; i < 12; i++) {
    c.sim._velocities[i] = TQ_Vec2(i, 0);
    c.sim._spins[i] = 2;
  }
  c.sim._binShearForces[0] = 3;
  c.sim._binNormalForces[0] = -12;
  const Sim::Report r = c.sim.Reported();
  EXPECT_DOUBLE_EQ(r.den, m * 2 / std::sqrt(3.0) / (d * d * d));
  EXPECT_DOUBLE_EQ(r.U, 60 / 8.001);
  EXPECT_DOUBLE_EQ(r.Omega, 16 / 8.001);
  EXPECT_DOUBLE_EQ(r.p_b, 4 * m * 12 / (d * d * 4));
  EXPECT_DOUBLE_EQ(r.tau_b, 3 * m * 12 / (d * d * 4));
  EXPECT_DOUBLE_EQ(r.mue_eff, 0.25);
}

TEST(SW_SoftSphereSim2D, RunReportsContinueGoesOnAndTheUpdatePassPlacesSpheres) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  Sim sim("chute", nullptr);
  sim.Set("Nx", "3");
  sim.Set("Ny", "2");
  // The update pass gives a new or resized chute its spheres.
  sim.Update();
  EXPECT_EQ(sim._positions.count, 6);
  sim.Set("Ny", "4");
  sim.Update();
  EXPECT_EQ(sim._positions.count, 12);

  // Default times: 1000 steps, reports where the running sum of dt lands
  // just above a multiple of OutputDeltaT.
  sim.Set("Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(sim._stepCount, 1000);
  const std::vector<std::string> reports = {"0", "0.001", "0.002", "0.003", "0.004"};
  EXPECT_EQ(messages.all(), reports);

  // Run then Continue is the same motion as one run twice as long.
  Sim a("a", nullptr);
  Sim b("b", nullptr);
  for (Sim* s : {&a, &b}) {
    s->Set("Nx", "5");
    s->Set("Ny", "6");
    s->Set("EndTime", "0.0003");
  }
  a.Set("Run", "");
  const TQ_String den = a.Get("den");
  a.Set("Continue", "");
  EXPECT_EQ(a._stepCount, 30);
  b.Set("EndTime", "0.0006");
  b.Set("Run", "");
  EXPECT_EQ(b._stepCount, 60);
  for (int i = 0; i < 30; i++) {
    EXPECT_EQ(a._positions[i].x, b._positions[i].x) << i;
    EXPECT_EQ(a._positions[i].y, b._positions[i].y) << i;
  }
  EXPECT_NE(a._positions[29].y, Chute(5, 6, 5, -8.66).sim._positions[29].y);
  EXPECT_EQ(a.Reported().den, b.Reported().den);
  EXPECT_EQ(a.Reported().p_b, b.Reported().p_b);
}

TEST(SW_SoftSphereSim2D, SettingsItCannotRunAreRefused) {
  sim_test::UseAttributeDirs();
  const struct {
    const char* id;
    const char* value;
  } cases[] = {
      {"Nx", "0"},           {"Nx", "-5"},           {"Nx", "2"},
      {"Ny", "0"},           {"Ny", "-1"},           {"Nx", "2000000000"},
      {"Ny", "400000"},      {"ParticleDiameter", "0"}, {"ParticleDiameter", "-0.001"},
      {"ParticleDiameter", "nan"}, {"ParticleDiameter", "1e200"}, {"ParticleDiameter", "1e-200"},
      {"ParticleDensity", "0"}, {"SpringConstant", "-1"}, {"SpringConstant", "inf"},
      {"DampingFactor", "-1"}, {"Mue", "-0.1"},        {"Acceleration", "nan 0"},
      {"DeltaT", "0"},       {"DeltaT", "-1e-5"},    {"EndTime", "inf"},
      {"EndTime", "1e6"},
  };
  for (const auto& k : cases) {
    for (const char* command : {"Run", "Continue"}) {
      mesh_test::Messages messages;
      Sim sim("chute", nullptr);
      sim.Set("Nx", "3");
      sim.Set("Ny", "2");
      sim.Set(k.id, k.value);
      TQ_Object::_execStatus = "";
      EXPECT_EQ(sim.Set(command, ""), 1);
      EXPECT_NE(S(TQ_Object::_execStatus), "") << k.id << " " << k.value << " " << command;
      EXPECT_EQ(messages.count("ERROR: "), 1) << k.id << " " << k.value;
      EXPECT_EQ(sim._positions.count, 0) << k.id << " " << k.value;
      // The draw pass neither places spheres nor fails.
      sim.Update();
      EXPECT_EQ(sim._positions.count, 0);
    }
  }
  TQ_Object::_execStatus = "";
}

// Each report of a run asks the root to draw, which runs the root's class
// script: it cannot delete the chute, nor change the sizes and steps the
// loop works with, nor run it again under it. Each is told, the run ends
// as it began, and the chute keeps its settings.
TEST(SW_SoftSphereSim2D, ADrawScriptCannotTakeOrResizeTheRunningChute) {
  sim_test::UseAttributeDirs();
  const struct {
    const char* call;
    const char* refusal;
  } cases[] = {
      {"set(\"\", \"DeleteComponent\", \"chute\")",
       "cannot delete Project/chute: a running command uses Project/chute"},
      {"set(\"chute\", \"Nx\", \"40\")",
       "cannot set Nx of Project/chute: a running command uses Project/chute"},
      {"set(\"chute\", \"Ny\", \"1\")", "cannot set Ny of Project/chute"},
      {"set(\"chute\", \"ParticleDiameter\", \"0.5\")",
       "cannot set ParticleDiameter of Project/chute"},
      {"set(\"chute\", \"DeltaT\", \"1\")", "cannot set DeltaT of Project/chute"},
      {"set(\"chute\", \"Run\", \"\")", "cannot run Project/chute"},
      {"set(\"chute\", \"Continue\", \"\")", "cannot continue Project/chute"},
  };
  for (const auto& c : cases) {
    mesh_test::Messages messages;
    TQ_Object project("Project", nullptr);
    auto* chute = new Sim("chute", &project);
    project.AddComponent(chute);
    chute->Set("Nx", "4");
    chute->Set("Ny", "3");
    chute->Set("EndTime", "0.003");
    void* saved = TQ_Object::_orx_sci_namespace;
    TQ_Object::_orx_sci_namespace = project.Load_ORX_SCI_code(
        TQ_String((std::string("//orx_sci\nvoid Draw(char v[]) { ") + c.call + "; }\n").c_str()));
    tq_test::CaptureStdout([&] { chute->Set("Run", ""); });
    TQ_Object::_orx_sci_namespace = saved;
    EXPECT_GE(messages.count(c.refusal), 3) << c.call;
    ASSERT_EQ(project.Component("chute"), chute) << c.call;
    EXPECT_EQ(chute->_stepCount, 300) << c.call;
    EXPECT_EQ(chute->_positions.count, 12) << c.call;
    EXPECT_EQ(S(chute->Get("Nx")), "4") << c.call;
    EXPECT_EQ(S(chute->Get("ParticleDiameter")), "0.001") << c.call;
    EXPECT_EQ(S(chute->Get("DeltaT")), "1e-05") << c.call;
  }
  TQ_Object::_execStatus = "";
}

TEST(SW_SoftSphereSim2D, ARunThatBlowsUpStopsWithAStatus) {
  sim_test::UseAttributeDirs();
  mesh_test::Messages messages;
  Sim sim("chute", nullptr);
  sim.Set("Nx", "4");
  sim.Set("Ny", "6");
  // Finite settings whose speeds overflow within a few steps.
  sim.Set("Acceleration", "1e308 0");
  sim.Set("DeltaT", "1");
  sim.Set("EndTime", "10");
  sim.Set("Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "chute simulation unstable");
  EXPECT_EQ(messages.count("became unstable"), 1);
  // A state that is no longer finite is not continued.
  sim.Set("Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "chute state not finite");
  // Run starts afresh.
  sim.Set("Acceleration", "5 -8.66");
  sim.Set("DeltaT", "1e-5");
  sim.Set("EndTime", "1e-4");
  sim.Set("Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

}  // namespace

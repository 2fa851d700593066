// The particle phases one at a time at fixed inputs: what the body forces
// store for each friction law and at lift-off, the entrainment balance and
// its cap, the SPH and mesh-mode lateral forces, the neighbour grid, the
// position update's integration and break lines, and that threads over
// chunks, and sites formed once per sub-step, give the bits of one serial
// pass that forms its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "SW_Simulation.h"
#include "phase_test_support.h"

namespace {

using phase_test::Flow;
using phase_test::kPi;

constexpr double g = 9.81;

std::unique_ptr<SW_Mesh> flat() {
  return phase_test::Terrain(10, 100, 100, [](double, double) { return 0.0; });
}

// ---- body forces ----

TEST(SW_SimulationPhases, BodyForcesStoreEachFrictionLaw) {
  // A particle at 10 m/s on a flat plane: N = g, no curvature.
  const double rho = 200, cf = 0.022, tanBed = std::tan(16 * kPi / 180), s = 10, m = 1000;
  struct Case {
    int code;
    double depth;  // field depth, m
    double e;      // specific enthalpy, J/kg
    const char* what;
  } cases[] = {
      {sw_friction::kChezy, 1.5, 0, "Chezy"},
      {sw_friction::kChezyMohrCoulomb, 1.5, 0, "Chezy + Mohr-Coulomb"},
      {sw_friction::kClassic, 1.5, 0, "classic, dynamic part larger"},
      {sw_friction::kClassic, 0.001, 0, "classic, granular part larger"},
      {sw_friction::kKovirAT, 1.5, 0, "kovirAT"},
      {sw_friction::kKovirAT, 0.02, 0, "kovirAT below 5 cm"},
      {sw_friction::kNassschnee, 1.5, -20000, "Nassschnee, cold snow"},
      {sw_friction::kNassschnee, 1.5, 20000, "Nassschnee, wet snow"},
  };
  for (const Case& k : cases) {
    Flow flow(flat());
    flow.p.frictionCode = k.code;
    flow.p.friction = {rho, cf, tanBed};
    flow.p.dt = 0.1;
    for (float& d : flow.fieldDepth) d = static_cast<float>(k.depth);
    ASSERT_TRUE(flow.Add(50, 50, m, TQ_Vec(s, 0, 0), static_cast<float>(k.e + 0.5 * s * s)));
    ASSERT_EQ(flow.BodyForces(), 0);
    const double h = static_cast<float>(k.depth);
    const double p = g * rho * h, D = cf * s * s / h;
    // tau, and its dry part (the term that scales with the pressure).
    double tau = 0, dry = 0;
    switch (k.code) {
      case sw_friction::kChezy: tau = rho * h * D; break;
      case sw_friction::kChezyMohrCoulomb:
        dry = rho * h * g * tanBed;
        tau = dry + rho * h * D;
        break;
      case sw_friction::kClassic:
        tau = rho * h * std::max(D, g) * tanBed;
        dry = rho * h * g * tanBed;
        break;
      case sw_friction::kKovirAT: {
        const double R = rho * s * s, L = std::log(std::max(h / 0.05, 1.0));
        dry = 0.155 * p * (1 + 0.222 / (R / (p + 0.001) + 0.222));
        tau = dry + R / ((L / 0.43 + 4.13) * (L / 0.43 + 4.13));
        break;
      }
      case sw_friction::kNassschnee:
        dry = rho * h * std::exp(-k.e / 20000) * tanBed * g;
        tau = dry + rho * h * D;
        break;
    }
    const double area = m / (h * rho);
    // The dry part as a force, the rest as a drag per unit speed.
    EXPECT_NEAR(flow.coulomb[0], area * dry, 2e-6 * area * tau) << k.what;
    EXPECT_NEAR(flow.drag[0], area * (tau - dry) / s, 2e-6 * area * tau / s) << k.what;
    EXPECT_NEAR(flow.ratio[0], tau / p, 2e-6 * tau / p) << k.what;
    EXPECT_FLOAT_EQ(flow.normal[0], static_cast<float>(m * g)) << k.what;
    EXPECT_FLOAT_EQ(flow.depth[0], static_cast<float>(h)) << k.what;
    EXPECT_NEAR(flow.force[0].Length(), 0, 1e-9) << k.what;  // no slope, no pull
  }
}

TEST(SW_SimulationPhases, ParticleAtRestFeelsTheFullCoulombFriction) {
  // All of it as a force to overcome, nothing as a drag over the speed floor.
  Flow flow(flat());
  flow.p.friction = {200, 0.01, 0.5};
  ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec()));
  ASSERT_EQ(flow.BodyForces(), 0);
  const double tau = 200 * 1.0 * g * 0.5, area = 1000 / (1.0 * 200);
  EXPECT_FLOAT_EQ(flow.coulomb[0], static_cast<float>(area * tau));
  EXPECT_EQ(flow.drag[0], 0);
}

TEST(SW_SimulationPhases, CompatibilitySpeedTakesHalfAStepOfSliding) {
  // At rest on a 30 degree slope the compatibility mode rubs with half the
  // speed one step of free sliding gives, not with the speed floor.
  Flow flow(phase_test::Slope(30, 10, 100, 40));
  flow.p.dt = 0.1;
  flow.p.compat2017 = true;
  ASSERT_TRUE(flow.Add(50, 20, 1000, TQ_Vec()));
  ASSERT_EQ(flow.BodyForces(), 0);
  const double s = 0.5 * 0.1 * g * 0.5;  // 0.5 (0 + dt g sin 30)
  const double tau = 200 * 1.0 * g * std::cos(30 * kPi / 180) * 0.3, area = 1000 / 200.0;
  EXPECT_NEAR(flow.drag[0], area * tau / s, 1e-4 * area * tau / s);
  EXPECT_EQ(flow.coulomb[0], 0);  // the old scheme: all friction as a drag
}

// The depth and velocity fields of the flow's particles, formed as the
// field update forms them.
void formFields(Flow& flow, double rho) {
  const size_t nv = flow.fieldDepth.size();
  std::vector<double> mass(nv, 0.0);
  std::vector<TQ_Vec> momentum(nv);
  for (int i = 0; i < flow.N(); i++) {
    double w[4];
    flow.mesh->GetWeights(flow.cell[i], TQ_Vec2(flow.x[i].x, flow.x[i].y), w);
    for (int c = 0; c < 4; c++) {
      const int k = flow.mesh->_lcv.data[flow.cell[i]].v[c];
      mass[k] += flow.m[i] * w[c];
      momentum[k] += (flow.m[i] * w[c]) * flow.v[i];
    }
  }
  for (size_t k = 0; k < nv; k++) {
    flow.fieldDepth[k] =
        static_cast<float>(mass[k] / (flow.mesh->_vertexNormals.data[k].Length() * rho));
    flow.fieldVelocity.data[k] = mass[k] > 0 ? momentum[k] * (1 / mass[k]) : TQ_Vec();
  }
}

TEST(SW_SimulationPhases, ParticlesOfAnEvenLayerSeeItsDepthHoweverFewACellTheyAre) {
  // A layer of 0.5 m on 1 m cells, its depth field formed from its
  // particles as the field update forms it. Whether the particles sit on a
  // lattice off the cells' centres or anywhere in their cells, N a cell,
  // they see the layer's depth for their friction on average: read with
  // their own interpolation weights they saw it 19 %, 10 % and 5 % deeper
  // at random for 1, 2 and 4 a cell, and coarse particles flowed faster.
  const double rho = 200, h0 = 0.5, side = 60;
  struct Case {
    int perCell;
    bool random;
    double offset;  // lattice: the first particle's place in its cell, in cells
  } cases[] = {{1, true, 0}, {2, true, 0}, {4, true, 0}, {1, false, 0.25}, {2, false, 0.1}};
  for (const Case& k : cases) {
    Flow flow(phase_test::Terrain(1, side, side, [](double, double) { return 0.0; }));
    flow.p.friction = {rho, 0.01, 0.3};
    const float m = static_cast<float>(h0 * rho / k.perCell);
    mesh_test::Rng rng(7 + k.perCell);
    for (int i = 0; i < side; i++)
      for (int j = 0; j < side; j++)
        for (int q = 0; q < k.perCell; q++) {
          const double dx = k.random ? rng.uniform() : k.offset + 0.5 * q;
          const double dy = k.random ? rng.uniform() : k.offset;
          ASSERT_TRUE(flow.Add(i + dx, j + dy, m, TQ_Vec(5, 0, 0)));
        }
    formFields(flow, rho);
    ASSERT_EQ(flow.BodyForces(), 0);
    double sum = 0;
    int n = 0;
    for (int i = 0; i < flow.N(); i++) {
      const TQ_Vec& x = flow.x[i];
      if (x.x < 1 || x.y < 1 || x.x > side - 1 || x.y > side - 1) continue;  // the layer's rim
      sum += flow.depth[i];
      n++;
    }
    EXPECT_NEAR(sum / n, h0, 0.015 * h0)
        << k.perCell << " a cell, " << (k.random ? "at random" : "on a lattice");
  }
}

TEST(SW_SimulationPhases, ParticlesArePulledTowardsTheFlowAroundThemHoweverFewACellTheyAre) {
  // A layer of 0.5 m at 5 m/s, its particles N a cell anywhere in their
  // cells; in every third cell across and along, one runs at 6 m/s. The
  // pull takes such a particle about the same part of the way back to the
  // flow whatever N: the part it takes with 16 a cell, within 6 % with 4,
  // 15 % with 2 (the fewest a release makes) and 40 % with 1 (a lone
  // particle is a large part of its corners). Read with the particle in it
  // whole, the flow a coarse particle saw was much its own: the pull took
  // 15 %, 30 % and 55 % less.
  const double rho = 200, h0 = 0.5, side = 30;
  struct Case {
    int perCell;
    double tolerance;
  } cases[] = {{16, 0}, {4, 0.06}, {2, 0.15}, {1, 0.4}};
  double fine = 0;  // the part of the lead the pull takes with 16 a cell
  for (const Case& k : cases) {
    Flow flow(phase_test::Terrain(1, side, side, [](double, double) { return 0.0; }));
    flow.p.friction = {rho, 0.01, 0.3};
    flow.p.subgridMixingFactor = 1;
    flow.p.dt = 0.1;
    const float m = static_cast<float>(h0 * rho / k.perCell);
    mesh_test::Rng rng(11 + k.perCell);
    std::vector<int> leading;
    for (int i = 0; i < side; i++)
      for (int j = 0; j < side; j++)
        for (int n = 0; n < k.perCell; n++) {
          const bool lead = n == 0 && i % 3 == 1 && j % 3 == 1;
          if (lead) leading.push_back(flow.N());
          ASSERT_TRUE(
              flow.Add(i + rng.uniform(), j + rng.uniform(), m, TQ_Vec(lead ? 6 : 5, 0, 0)));
        }
    formFields(flow, rho);
    ASSERT_EQ(flow.BodyForces(), 0);
    // The pull the position update applies: (v + k u) / (1 + k).
    double taken = 0;
    for (int i : leading) {
      const double pull = flow.pull[i];
      taken += 6 - (6 + pull * flow.pullTarget[i].x) / (1 + pull);
    }
    taken /= leading.size();
    if (k.perCell == 16) {
      fine = taken;
      // A drag of 1 m/s over half the cell's side: k = dt / L, k / (1 + k).
      const double most = 0.1 / std::sqrt(0.5);
      EXPECT_NEAR(fine, most / (1 + most), 0.05 * fine);
    } else {
      EXPECT_NEAR(taken, fine, k.tolerance * fine) << k.perCell << " a cell";
    }
  }
}

TEST(SW_SimulationPhases, AFlowTakesUpTheSameCoverHoweverFineItsParticles) {
  // A layer of 0.5 m on 1 m cells at 5 m/s over a cover of 20 kg/m2, its
  // particles 1, 2, 4 or 16 a cell anywhere in their cells: the layer
  // wishes to take the same snow in a step whatever their number. Each
  // sweeping its own width sqrt(A), four times finer particles took twice
  // as much, and the runout of a flow over a cover hung on the particle
  // size.
  const double rho = 200, h0 = 0.5, side = 20;
  double coarse = 0;  // the layer's wish with one particle a cell
  for (const int perCell : {1, 2, 4, 16}) {
    Flow flow(phase_test::Terrain(1, side, side, [](double, double) { return 0.0; }));
    flow.p.friction = {rho, 0.01, 0.3};
    flow.p.dt = 0.1;
    flow.entrainmentMass.assign(flow.mesh->NumCells(), 20);
    const float m = static_cast<float>(h0 * rho / perCell);
    mesh_test::Rng rng(5 + perCell);
    for (int i = 0; i < side; i++)
      for (int j = 0; j < side; j++)
        for (int q = 0; q < perCell; q++)
          ASSERT_TRUE(flow.Add(i + rng.uniform(), j + rng.uniform(), m, TQ_Vec(5, 0, 0)));
    formFields(flow, rho);
    ASSERT_EQ(flow.BodyForces(), 0);
    double wish = 0;
    for (int i = 0; i < flow.N(); i++) {
      const TQ_Vec& x = flow.x[i];
      if (x.x < 1 || x.y < 1 || x.x > side - 1 || x.y > side - 1) continue;  // the layer's rim
      wish += flow.entrained[i];
    }
    if (perCell == 1) coarse = wish;
    ASSERT_GT(coarse, 0);
    EXPECT_NEAR(wish, coarse, 0.03 * coarse) << perCell << " a cell";
  }
}

// Flat for x <= 50, then falling at 45 degrees: a convex edge.
std::unique_ptr<SW_Mesh> ridge() {
  return phase_test::Terrain(5, 100, 40, [](double x, double) { return x > 50 ? 50 - x : 0.0; });
}

TEST(SW_SimulationPhases, ParticleLiftingOffTheEdgeHasNoFrictionButEntrains) {
  Flow flow(ridge());
  flow.p.friction = {200, 0.01, 0.5};
  flow.p.dt = 0.1;
  flow.entrainmentMass.assign(flow.mesh->NumCells(), 50);  // kg/m2
  ASSERT_TRUE(flow.Add(48, 20, 1000, TQ_Vec(30, 0, 0)));
  ASSERT_EQ(flow.BodyForces(), 0);
  EXPECT_EQ(flow.drag[0], 0);
  EXPECT_EQ(flow.ratio[0], 0);
  EXPECT_EQ(flow.normal[0], 0);
  // The default law still takes E * (A / L) * s * dt, L the side of half
  // the 5 m cell.
  const double A = 1000 / (200 * 1.0);
  EXPECT_NEAR(flow.entrained[0], 50 * A / std::sqrt(12.5) * 30 * 0.1, 1e-3);
}

TEST(SW_SimulationPhases, EntrainmentKeepsMomentumAndMixesEnthalpy) {
  Flow flow(flat());
  flow.p.friction = {200, 0, 0};
  flow.p.dt = 0.1;
  flow.entrainmentMass.assign(flow.mesh->NumCells(), 20);
  flow.entrainmentEnthalpy.assign(flow.mesh->NumCells(), -20500);  // -10 degrees
  ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec(10, 0, 0), -1000));
  ASSERT_EQ(flow.BodyForces(), 0);
  // It sweeps its share A / L of the width of a column of half the 10 m
  // cell.
  const double dm = 20 * (1000 / 200.0) / std::sqrt(50.0) * 10 * 0.1;
  EXPECT_NEAR(flow.entrained[0], dm, 1e-3);
  EXPECT_NEAR(flow.m[0], 1000 + dm, 1e-3);
  EXPECT_NEAR(flow.v[0].x * flow.m[0], 10 * 1000, 1e-2);
  EXPECT_NEAR(flow.H[0], (1000 * -1000.0 + -20500 * dm) / (1000 + dm), 1e-2);

  // Capped to what the cell holds: the rest stays, momentum stays.
  const double allowed = dm / 4;
  CapEntrainedMass(flow.p, flow.Cells(), flow.Arrays(), 0, allowed);
  EXPECT_NEAR(flow.m[0], 1000 + allowed, 1e-3);
  EXPECT_NEAR(flow.entrained[0], allowed, 1e-4);
  EXPECT_NEAR(flow.v[0].x * flow.m[0], 10 * 1000, 1e-2);
  EXPECT_NEAR(flow.H[0], (1000 * -1000.0 + -20500 * allowed) / (1000 + allowed), 1e-2);
}

TEST(SW_SimulationPhases, EntrainmentByErosionEnergyAndEnergyLoss) {
  Flow flow(flat());
  flow.p.frictionCode = sw_friction::kChezy;
  flow.p.friction = {200, 0, 0};  // tau = 0
  flow.p.erosionEnergy = 1000;
  flow.entrainmentMass.assign(flow.mesh->NumCells(), 20);
  ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec(10, 0, 0)));
  ASSERT_EQ(flow.BodyForces(), 0);
  EXPECT_EQ(flow.entrained[0], 0);  // no basal work, no erosion

  // A shear resistance above the kinetic energy stops the particle.
  flow.p.erosionEnergy = 0;
  flow.p.entrainmentShearResistance = 1e8;
  ASSERT_EQ(flow.BodyForces(), 0);
  EXPECT_GT(flow.entrained[0], 0);
  flow.LateralForces();
  flow.Positions();
  EXPECT_EQ(flow.v[0].Length(), 0);
}

TEST(SW_SimulationPhases, CompatibilityModeDividesTheStepForTheSpeedTheCoverTakes) {
  // The old scheme takes the cover's breaking off the speed and divides
  // the step as far as that change asks, as it always did.
  Flow flow(flat());
  flow.p.frictionCode = sw_friction::kChezy;
  flow.p.friction = {200, 0, 0};  // tau = 0
  flow.p.dt = 0.1;
  flow.p.compat2017 = true;
  flow.p.entrainmentShearResistance = 1e8;
  flow.entrainmentMass.assign(flow.mesh->NumCells(), 1e-4f);
  ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec(10, 0, 0)));
  double need = 0;
  ASSERT_EQ(ComputeBodyForces(flow.p, flow.Fields(), flow.Cells(), flow.Arrays(), 0, flow.N(),
                              &need, nullptr),
            0);
  EXPECT_EQ(flow.v[0].Length(), 0);
  EXPECT_EQ(flow.coulomb[0], 0);
  const double rate = 1 / (SW_Simulation::kEntrainedPerStep * flow.p.dt);
  EXPECT_GE(need, 0.999 * rate * rate);
}

TEST(SW_SimulationPhases, SnowOnACoverItsSlopeCanBreakSpeedsUpByTheExcessAtEveryStep) {
  // 30 degrees, no friction, a cover whose breaking holds half the pull of
  // gravity (a trace of snow, so the mass stays): the snow starts from rest
  // and speeds up at g sin 30 / 2, whatever the step. Its breaking taken
  // off the speed at each step's start stopped it each step once its
  // speed fell below the step's loss, so it crept at a speed of the step
  // and would stand still in short steps.
  for (const bool coarse : {false, true})
    for (const bool deformation : {false, true})
      for (const double dt : {0.1, 0.025}) {
        SCOPED_TRACE(testing::Message() << "dt " << dt << (coarse ? ", coarse" : "")
                                        << (deformation ? ", deformation" : ", shear"));
        Flow flow(phase_test::Slope(30, 10, 400, 40));
        flow.p.frictionCode = sw_friction::kChezy;
        flow.p.friction = {200, 0, 0};  // tau = 0
        flow.p.dt = dt;
        if (coarse) {  // a footprint of some 22 m, 3 x 3 points
          flow.p.footprintDepth = 0.01;
          flow.p.h0 = 10;
        }
        flow.entrainmentMass.assign(flow.mesh->NumCells(), 1e-4f);
        ASSERT_TRUE(flow.Add(20, 20, 1000, TQ_Vec()));
        // The hold of a unit resistance, asked of the particle at rest.
        double& resistance = deformation ? flow.p.entrainmentDeformationResistance
                                         : flow.p.entrainmentShearResistance;
        resistance = 1;
        ASSERT_EQ(flow.BodyForces(), 0);
        ASSERT_GT(flow.coulomb[0], 0);
        const double a = g * 0.5 * 0.5;
        resistance = 1000 * a / flow.coulomb[0];
        flow.t = 0;
        ASSERT_TRUE(flow.Run(2));
        EXPECT_NEAR(flow.v[0].Length(), a * 2, 0.03 * a * 2);
        EXPECT_NEAR(flow.m[0], 1000, 1);
      }
}

TEST(SW_SimulationPhases, ATinyErosionEnergyTakesAtMostTheCellAndKeepsTheParticlesMass) {
  // The wish of area * tau * s * dt / energy grows without bound as the
  // energy falls; the particle's own 1000 kg must survive it in float.
  for (double energy : {1e-6, 1e-9, 1e-30}) {
    SCOPED_TRACE(energy);
    Flow flow(flat());
    flow.p.friction = {200, 0.3, 0.5};
    flow.p.dt = 0.1;
    flow.p.erosionEnergy = energy;
    flow.entrainmentMass.assign(flow.mesh->NumCells(), 20);  // kg/m2
    ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec(10, 0, 0)));
    ASSERT_EQ(flow.BodyForces(), 0);
    const double holds = 20 * flow.mesh->CellNormal(flow.cell[0]).Length();
    EXPECT_NEAR(flow.entrained[0], holds, 1e-3);
    EXPECT_NEAR(flow.m[0], 1000 + holds, 1e-3);
    EXPECT_NEAR(flow.v[0].x * flow.m[0], 10 * 1000, 1e-2);
  }
}

TEST(SW_SimulationPhases, LockedParticlesAreLeftAlone) {
  Flow flow(phase_test::Slope(30, 10, 100, 40));
  ASSERT_TRUE(flow.Add(50, 20, 1000, TQ_Vec(3, 0, 0)));
  flow.flag.assign(1, 2);
  flow.drag[0] = 7;
  ASSERT_EQ(flow.BodyForces(), 0);
  EXPECT_EQ(flow.drag[0], 7);
  EXPECT_EQ(flow.v[0].x, 3);
  flow.LateralForces();
  EXPECT_EQ(flow.force[0].Length(), 0);
  const TQ_Vec before = flow.x[0];
  flow.Positions();
  EXPECT_EQ(flow.x[0], before);
  EXPECT_EQ(flow.v[0].Length(), 0);
}

// ---- lateral forces ----

TEST(SW_SimulationPhases, SphPairPushesApartAlongTheLine) {
  const double h = 10, rho = 200, m = 1000;
  Flow flow(flat());
  flow.p.friction = {rho, 0, 0};
  flow.SphKernel(2, h);
  const TQ_Vec dir(std::cos(0.3), std::sin(0.3), 0);
  ASSERT_TRUE(flow.Add(50, 50, m, TQ_Vec()));
  ASSERT_TRUE(flow.Add(50 + 0.5 * h * dir.x, 50 + 0.5 * h * dir.y, m, TQ_Vec()));
  for (float& d : flow.depth) d = 1;
  flow.LateralForces();
  const double G = (m / rho) * (30 / (kPi * std::pow(h, 5))) * (0.5 * h) * (0.5 * h);
  const double F = g * m * G;
  EXPECT_NEAR(flow.force[0].Length(), F, 1e-9 * F);
  EXPECT_NEAR(flow.force[0].Dot(dir), -F, 1e-9 * F);  // away from the other
  // Equal and opposite.
  EXPECT_NEAR(flow.force[0].x + flow.force[1].x, 0, 1e-9 * F);
  EXPECT_NEAR(flow.force[0].y + flow.force[1].y, 0, 1e-9 * F);
  EXPECT_EQ(flow.force[0].z, 0);
}

TEST(SW_SimulationPhases, SphPushOnASlopeLiesInTheBedsPlane) {
  // On a 40 degree slope the push from a neighbour lies in the bed's plane
  // and is the hydrostatic one: g cos(a) times the fall along the bed of
  // the depth across the bed, cos(a) times the kernel's depth (mass over
  // the plan). Across the slope that is cos^2(a) times the plan's push F,
  // along the fall line (where a plan metre is 1 / cos(a) of the bed)
  // cos^3(a) times it. And snow whose dry friction beats the push stays at
  // rest: with the push's part across the bed counted, it was set sliding.
  const double deg = 40, h = 10, rho = 200, m = 1000, a = deg * kPi / 180;
  const TQ_Vec n(std::sin(a), 0, std::cos(a));
  const double G = (m / rho) * (30 / (kPi * std::pow(h, 5))) * (0.5 * h) * (0.5 * h);
  const double F = g * m * G;  // the push in the plan
  const struct {
    const char* what;
    double dx, dy;  // the neighbour's plan offset, in units of h
  } cases[] = {{"below, along the fall line", 0.5, 0},
               {"beside, across the slope", 0, 0.5},
               {"diagonal", 0.5 * std::sqrt(0.5), 0.5 * std::sqrt(0.5)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Flow flow(phase_test::Slope(deg, 5, 100, 60));
    flow.p.friction = {rho, 0, 0};
    flow.SphKernel(2, h);
    ASSERT_TRUE(flow.Add(50, 30, m, TQ_Vec()));
    ASSERT_TRUE(flow.Add(50 + c.dx * h, 30 + c.dy * h, m, TQ_Vec()));
    for (float& d : flow.depth) d = 1;
    flow.LateralForces();
    const TQ_Vec push = flow.force[0];
    EXPECT_NEAR(push.Dot(n), 0, 1e-9 * F);
    const double c2 = std::cos(a) * std::cos(a);
    EXPECT_NEAR(push.y, -F * c2 * 2 * c.dy, 1e-9 * F);
    const TQ_Vec fall(std::cos(a), 0, -std::sin(a));
    EXPECT_NEAR(push.Dot(fall), -F * c2 * 2 * c.dx * std::cos(a), 1e-9 * F);

    // A dry friction 15 % above the push in the bed holds the snow.
    flow.force[1] = TQ_Vec();
    flow.coulomb[0] =
        static_cast<float>(1.15 * F * c2 * std::hypot(2 * c.dx * std::cos(a), 2 * c.dy));
    const TQ_Vec before = flow.x[0];
    flow.Positions();
    EXPECT_EQ(flow.v[0].Length(), 0);
    EXPECT_EQ(flow.x[0], before);
  }
}

TEST(SW_SimulationPhases, FootprintSphPushOnASlopeLiesInTheBedsPlane) {
  // A particle heavier than its cells' snow reads the depth's fall across
  // its footprint from the fields; on a 40 degree slope that push too lies
  // in the bed's plane and is the hydrostatic one. The fields' depth lies
  // across the bed: the push is g cos(a) times its fall along the bed, so
  // cos(a) times the plan's push F across the slope, cos^2(a) times it
  // along the fall line. A dry friction above it holds the snow at rest.
  const double deg = 40, a = deg * kPi / 180, m = 1000;
  const TQ_Vec n(std::sin(a), 0, std::cos(a)), fall(std::cos(a), 0, -std::sin(a));
  const struct {
    const char* what;
    double gx, gy;  // the depth's rise per metre of the plan
  } cases[] = {{"deeper downhill", 0.02, 0}, {"deeper across", 0, 0.02}, {"both", 0.02, 0.01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Flow flow(phase_test::Slope(deg, 5, 100, 60));
    flow.p.friction = {200, 0, 0};
    flow.p.footprintDepth = 0.01;
    flow.p.h0 = 5;
    for (int k = 0; k < flow.mesh->NumVertices(); k++) {
      const TQ_Vec& q = flow.mesh->_x[k];
      flow.fieldDepth[k] = static_cast<float>(1 + c.gx * (q.x - 50) + c.gy * (q.y - 30));
    }
    ASSERT_TRUE(flow.Add(50, 30, m, TQ_Vec()));
    flow.depth[0] = 1;
    flow.LateralForces();
    const TQ_Vec push = flow.force[0];
    const double F = g * m;  // per unit of the depth's slope, in the plan
    EXPECT_NEAR(push.Dot(n), 0, 1e-6 * F);
    const double c1 = std::cos(a);
    EXPECT_NEAR(push.y, -F * c1 * c.gy, 1e-4 * F);
    EXPECT_NEAR(push.Dot(fall), -F * c1 * c.gx * std::cos(a), 1e-4 * F);

    flow.coulomb[0] = static_cast<float>(1.15 * F * c1 * std::hypot(c.gx * std::cos(a), c.gy));
    const TQ_Vec before = flow.x[0];
    flow.Positions();
    EXPECT_EQ(flow.v[0].Length(), 0);
    EXPECT_EQ(flow.x[0], before);
  }
}

TEST(SW_SimulationPhases, AnOpenBorderPushesNoSnowOut) {
  // A uniform deposit on a lattice 2.5 m apart, kernel radius 10 m. At a
  // free edge inside the mesh the particle on the edge is pushed out by
  // the snow behind it: a half disc of it gives g d 5 / (pi h) per unit
  // mass for the spiky kernel (cos^2 of that across a slope), the
  // lattice's snow, which begins half a spacing beyond the particle, 0.84
  // of it. Cut by an open border the same deposit holds still, also at a
  // corner of the border, and whatever depth the fields give the particles:
  // at a dam's foot they read half of the kernel's, and a border filled
  // with that depth let the deposit drain out over it.
  const double h = 10, s = 2.5, rho = 200, m = 1000;
  const double d = m / (s * s * rho);  // m of snow over the plan
  const struct {
    const char* what;
    double deg;
    bool acrossX;    // the edge runs along y (else along x, across the slope)
    double from;     // m: the lattice starts here (the border: 1.25)
    bool pushedOut;  // an edge inside the mesh
    double along;    // m: the probe's place along the edge
    double fields;   // the particles' field depth over the kernel's
  } cases[] = {{"flat, cut by the border", 0, true, 1.25, false, 31.25, 1},
               {"flat, a free edge inside the mesh", 0, true, 41.25, true, 31.25, 1},
               {"35 degrees, cut by a side border", 35, false, 1.25, false, 51.25, 1},
               {"35 degrees, a free edge along the fall line", 35, false, 21.25, true, 51.25, 1},
               {"flat, cut by the border, the fields half as deep", 0, true, 1.25, false, 31.25,
                0.45},
               {"flat, at the border's corner, the fields half as deep", 0, true, 1.25, false,
                1.25, 0.45},
               {"35 degrees, cut by a side border, the fields twice as deep", 35, false, 1.25,
                false, 51.25, 2},
               {"35 degrees, at the border's lower corner, the fields half as deep", 35, false,
                1.25, false, 98.75, 0.45}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const double lean = std::cos(c.deg * kPi / 180);
    Flow flow(phase_test::Slope(c.deg, 5, 100, 60));
    flow.p.friction = {rho, 0, 0};
    flow.SphKernel(2, h);
    int probe = -1;
    for (double x = 1.25; x < 100; x += s)
      for (double y = 1.25; y < 60; y += s) {
        if ((c.acrossX ? x : y) < c.from) continue;
        ASSERT_TRUE(flow.Add(x, y, m, TQ_Vec()));
        const bool edge = (c.acrossX ? x : y) == c.from;
        if (edge && (c.acrossX ? y : x) == c.along) probe = flow.N() - 1;
      }
    ASSERT_GE(probe, 0);
    // The fields' depth lies across the bed.
    for (float& depth : flow.depth) depth = static_cast<float>(c.fields * d * lean);
    flow.LateralForces();
    const TQ_Vec push = flow.force[probe] / m;
    const double out = g * d * 5 / (kPi * h) * lean * lean;
    const double outward = c.acrossX ? -push.x : -push.y;
    if (c.pushedOut) {
      EXPECT_GT(outward, 0.8 * out);
      EXPECT_LT(outward, 0.9 * out);
    } else {
      // The mirror images continue the lattice beyond the border.
      EXPECT_LT(std::fabs(outward), 1e-9 * out);
    }
    EXPECT_LT(std::fabs(c.acrossX ? push.y : push.x / lean), (c.pushedOut ? 0.05 : 1e-9) * out)
        << "along the edge";
  }
}

// nx by ny square cells of side dx from the origin, flat, those keep()
// refuses left out (a hole, a notch), each split into two triangles or kept
// as a quad.
template <class Keep>
std::unique_ptr<SW_Mesh> cutGrid(int nx, int ny, double dx, bool triangles, Keep keep) {
  auto m = mesh_test::NewMesh();
  for (int i = 0; i <= nx; i++)
    for (int j = 0; j <= ny; j++) m->AddVertex(TQ_Vec(i * dx, j * dx, 0));
  const auto v = [ny](int i, int j) { return j + i * (ny + 1); };
  for (int i = 0; i < nx; i++)
    for (int j = 0; j < ny; j++) {
      if (!keep(i, j)) continue;
      const int a = v(i, j), b = v(i + 1, j), c = v(i + 1, j + 1), d = v(i, j + 1);
      if (!triangles) {
        m->_lcv.Append({{a, b, c, d}});
      } else {
        m->_lcv.Append({{a, b, c, -1}});
        m->_lcv.Append({{a, c, d, -1}});
      }
    }
  m->Dx = dx;
  m->Xll = TQ_Vec2(0, 0);
  m->Xor = TQ_Vec2(nx * dx, ny * dx);
  m->ComputeConnectivity();
  m->ComputeVertexNormals();
  return m;
}

// A triangle with 45 degree corners at the origin and at (60, 60), its
// third corner at (60, 0), triangulated from points 2.5 m apart.
std::unique_ptr<SW_Mesh> wedge45() {
  auto mesh = mesh_test::NewMesh();
  for (double x = 0; x <= 60; x += 2.5) {
    for (double y = 0; y < x; y += 2.5) mesh->AddVertex(TQ_Vec(x, y, 0));
    mesh->AddVertex(TQ_Vec(x, x, 0));
  }
  mesh->Dx = 2.5;
  mesh->Xll = TQ_Vec2(0, 0);
  mesh->Xor = TQ_Vec2(60, 60);
  mesh->TriangulatePoints();
  mesh->ComputeVertexNormals();
  return mesh;
}

TEST(SW_SimulationPhases, AnOpenBordersPushIsTheSameOnItAsAHairInside) {
  // An open border is a mirror: a particle near it feels a neighbour and the
  // neighbour's images across the border, as real particles there, kernel
  // radius 10 m. At a corner of the border an image lies beyond each face
  // and one through the corner; in a notch's reflex corner an image counts
  // only on its own face's side of the quarter beyond; across a strip
  // narrower than the kernel there is one beyond each side, and the image of
  // the one beyond the far side across the near one; at a 45 degree corner
  // the seven of a kaleidoscope, images across a face or through the corner
  // and their images where those lie beyond the border too. A particle lying
  // on a border face or vertex, or a rounding error beyond it, feels what
  // one a hair inside feels: its own image, at nought or a hair away, adds
  // nothing, and none is made from beyond the face.
  const double h = 10, rho = 200, m = 1000, hair = 1e-9;
  struct P {
    double x, y;
  };
  const struct {
    const char* what;
    std::unique_ptr<SW_Mesh> (*mesh)();
    P at;                  // the particle
    P in;                  // a step onto the mesh
    P neighbour;
    std::vector<P> images;  // the neighbour's
  } cases[] = {
      {"on a face", [] { return cutGrid(20, 12, 5, false, [](int, int) { return true; }); },
       {0, 31.25}, {1, 0}, {3, 33.25}, {{-3, 33.25}}},
      {"on a vertex", [] { return cutGrid(20, 12, 5, false, [](int, int) { return true; }); },
       {0, 30}, {1, 0}, {3, 28}, {{-3, 28}}},
      {"at the corner", [] { return cutGrid(20, 12, 5, false, [](int, int) { return true; }); },
       {0, 0}, {1, 1}, {3, 2}, {{-3, 2}, {3, -2}, {-3, -2}}},
      {"on a face, triangles",
       [] { return cutGrid(20, 12, 5, true, [](int, int) { return true; }); }, {31.25, 60},
       {0, -1}, {33, 57}, {{33, 63}}},
      {"on a hole's face",  // the hole: [50, 55] x [30, 35]
       [] { return cutGrid(20, 12, 5, false, [](int i, int j) { return !(i == 10 && j == 6); }); },
       {50, 32.5}, {-1, 0}, {49, 33}, {{51, 33}}},
      {"on a notch's reflex corner, the image nearest its face",  // the notch: x, y above 50, 30
       [] { return cutGrid(20, 12, 5, true, [](int i, int j) { return !(i >= 10 && j >= 6); }); },
       {50, 30}, {-1, -1}, {48, 33}, {{52, 33}}},
      {"on a notch's reflex corner, the image nearer the other face",
       [] { return cutGrid(20, 12, 5, true, [](int i, int j) { return !(i >= 10 && j >= 6); }); },
       {50, 30}, {-1, -1}, {47, 32}, {}},
      {"a strip narrower than the kernel, on its face",
       [] { return cutGrid(20, 1, 5, false, [](int, int) { return true; }); }, {50, 0}, {0, 1},
       {52, 1}, {{52, -1}, {52, 9}, {52, -9}}},
      // Its own seven images a hair away push it a hair's worth: the step
      // in is short.
      {"at a 45 degree corner", wedge45, {0, 0}, {0.25, 0.1}, {3, 1},
       {{3, -1}, {1, 3}, {-1, 3}, {-3, 1}, {-3, -1}, {-1, -3}, {1, -3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The spiky kernel's push per unit mass on the particle a hair inside.
    const double xi = c.at.x + hair * c.in.x, yi = c.at.y + hair * c.in.y;
    const double k1 = -30 / (std::pow(h, 5) * kPi);
    double ex = 0, ey = 0, size = 0;
    std::vector<P> sources = c.images;
    sources.push_back(c.neighbour);
    for (const P& q : sources) {
      const double dx = q.x - xi, dy = q.y - yi, r = std::hypot(dx, dy);
      ASSERT_LT(r, h);
      const double term = k1 * (h - r) * (h - r) * m / (r * rho) * g;
      ex += dx * term;
      ey += dy * term;
      size = std::max(size, std::fabs(r * term));
    }
    TQ_Vec push[3];
    // On it, a hair inside, a hair beyond (still in its cell).
    const double at[3] = {0, hair, -hair};
    for (int k = 0; k < 3; k++) {
      Flow flow(c.mesh());
      flow.p.friction = {rho, 0, 0};
      flow.SphKernel(2, h);
      // Its cell is the one a hair inside.
      ASSERT_TRUE(flow.Add(xi, yi, m, TQ_Vec()));
      flow.x[0] = TQ_Vec(c.at.x + at[k] * c.in.x, c.at.y + at[k] * c.in.y, 0);
      ASSERT_TRUE(flow.Add(c.neighbour.x, c.neighbour.y, m, TQ_Vec()));
      // The fields' depth is not the mirror's.
      flow.depth[0] = 2;
      flow.depth[1] = 0.5;
      flow.LateralForces();
      push[k] = flow.force[0] / m;
    }
    for (int k : {0, 2}) {
      EXPECT_NEAR(push[k].x, push[1].x, 1e-6 * size) << (k ? "beyond" : "on it");
      EXPECT_NEAR(push[k].y, push[1].y, 1e-6 * size) << (k ? "beyond" : "on it");
    }
    EXPECT_NEAR(push[1].x, ex, 1e-6 * size);
    EXPECT_NEAR(push[1].y, ey, 1e-6 * size);
  }
}

TEST(SW_SimulationPhases, ABorderOfManyHolesPushesEvenly) {
  // Every other cell of a 5 m grid left out about a lone particle, a kernel
  // of 60 m: hundreds of border faces lie about it, most with the particle
  // on their mesh's side, but its images count only in the holes beside
  // it, where their faces are the border's nearest part: they push it
  // evenly.
  const double h = 60, rho = 200, m = 1000, d = 2;
  const double base = g * d * 5 / (kPi * h);
  Flow flow(cutGrid(41, 41, 5, false, [](int i, int j) {
    return (i + j) % 2 == 0 || std::abs(i - 20) > 14 || std::abs(j - 20) > 14;
  }));
  flow.p.friction = {rho, 0, 0};
  flow.SphKernel(2, h);
  // The cells touch at corners only: no walk over them finds the cell.
  ASSERT_TRUE(flow.Add(2.5, 2.5, m, TQ_Vec()));
  flow.x[0] = TQ_Vec(102.5, 102.5, 0);
  flow.cell[0] = -1;
  for (int c = 0; c < flow.mesh->NumCells(); c++)
    if (flow.mesh->_x[flow.mesh->_lcv[c].v[0]].x == 100 &&
        flow.mesh->_x[flow.mesh->_lcv[c].v[0]].y == 100)
      flow.cell[0] = c;
  ASSERT_GE(flow.cell[0], 0);
  flow.depth[0] = static_cast<float>(d);
  flow.LateralForces();
  const TQ_Vec push = flow.force[0] / m;
  EXPECT_LT(std::hypot(push.x, push.y), 1e-6 * base);
}

TEST(SW_SimulationPhases, AnOpenBorderPushesNoSnowOutOfAStripNarrowerThanTheKernel) {
  // A uniform deposit on a lattice 2.5 m apart, flat, the fields' depth the
  // kernel's, cut by open borders on both sides closer than the kernel's
  // radius: the images across one side reach no farther than the strip is
  // wide, and the snow in the kernel beyond that was missing, pushing the
  // deposit out over the nearer side (6 % of a free edge's push on a strip
  // half the kernel wide, 16 % on a square mesh half the kernel wide). The
  // images' own images across the other side fill it.
  const double s = 2.5, rho = 200, m = 1000;
  const double d = m / (s * s * rho);  // m of snow over the plan
  const struct {
    const char* what;
    int nx, ny;
    double h;
  } cases[] = {{"a strip half the kernel wide", 24, 1, 10},
               {"a square mesh half the kernel wide", 2, 2, 20},
               {"a strip as wide as the kernel", 24, 2, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Flow flow(cutGrid(c.nx, c.ny, 5, false, [](int, int) { return true; }));
    flow.p.friction = {rho, 0, 0};
    flow.SphKernel(2, c.h);
    for (double x = 1.25; x < 5 * c.nx; x += s)
      for (double y = 1.25; y < 5 * c.ny; y += s) ASSERT_TRUE(flow.Add(x, y, m, TQ_Vec()));
    for (float& depth : flow.depth) depth = static_cast<float>(d);
    flow.LateralForces();
    const double edge = g * d * 5 / (kPi * c.h);  // the push at a free edge
    double worst = 0;
    for (int i = 0; i < flow.N(); i++)
      worst = std::max(worst, (flow.force[i] / flow.m[i]).Length());
    EXPECT_LT(worst, 1e-9 * edge);
  }
}

TEST(SW_SimulationPhases, SphLoneParticleAndLockedNeighbour) {
  Flow flow(flat());
  ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec(1, 0, 0)));
  for (float& d : flow.depth) d = 1;
  flow.force[0] = TQ_Vec(1, 2, 3);
  flow.LateralForces();
  EXPECT_EQ(flow.force[0], TQ_Vec(1, 2, 3));

  // A locked neighbour pushes but is not pushed.
  flow.flag.assign(1, 0);
  ASSERT_TRUE(flow.Add(53, 50, 1000, TQ_Vec()));
  flow.flag[1] = 1;
  for (float& d : flow.depth) d = 1;
  flow.force[0] = flow.force[1] = TQ_Vec();
  flow.LateralForces();
  EXPECT_LT(flow.force[0].x, 0);
  EXPECT_EQ(flow.force[1].Length(), 0);
}

TEST(SW_SimulationPhases, SphDiffusionPullsNeighboursTogether) {
  // Two particles side by side across their motion, moving opposite ways.
  const double h = 10, D = 0.01, m = 1000;
  for (bool implicit : {false, true}) {
    Flow flow(flat());
    flow.p.friction = {200, 0, 0};
    flow.SphKernel(2, h);
    flow.p.sphDiffusionCoefficient = D;
    flow.p.sphDiffusionImplicit = implicit;
    ASSERT_TRUE(flow.Add(50, 50, m, TQ_Vec(1, 0, 0)));
    ASSERT_TRUE(flow.Add(50, 55, m, TQ_Vec(-1, 0, 0)));
    for (float& d : flow.depth) d = 1;
    flow.LateralForces();
    const double w = 1.0 * 1.0 * m * (h - 5) * flow.p.sphK2;  // mean speed, depth, mass, lap
    const double A = m / (1.0 * 200);
    if (implicit) {
      // Weighted neighbour velocity as force, the weight as extra drag.
      EXPECT_NEAR(flow.force[0].x, -w * A * D, 1e-9 * w * A * D);
      EXPECT_FLOAT_EQ(flow.drag[0], static_cast<float>(w * A * D));
      EXPECT_FLOAT_EQ(flow.exchange[0], static_cast<float>(w * A * D));
    } else {
      EXPECT_NEAR(flow.force[0].x, -2 * w * A * D, 1e-9 * w * A * D);
      EXPECT_EQ(flow.drag[0], 0);
      EXPECT_EQ(flow.exchange[0], 0);
    }
    EXPECT_NEAR(flow.force[0].x + flow.force[1].x, 0, 1e-9 * w * A * D);
  }
}

TEST(SW_SimulationPhases, NeighbourGridWindowKeepsTheWholeGridsOrder) {
  Flow flow(flat());
  mesh_test::Rng rng(7);
  for (int k = 0; k < 300; k++)
    ASSERT_TRUE(flow.Add(30 + 40 * rng.uniform(), 20 + 50 * rng.uniform(), 10, TQ_Vec()));
  SW_NeighbourGrid grid;
  ASSERT_EQ(grid.Build(flow.x.data(), flow.N(), flow.mesh->Xll, flow.mesh->Xor, 7), 0);
  EXPECT_EQ(grid.nx, 15);  // trunc(100 / 7 + 1)
  EXPECT_GT(grid.col0, 0);
  EXPECT_LT(grid.cols, grid.nx);
  ASSERT_EQ(grid.order.count, flow.N());
  ASSERT_EQ(grid.start.data[grid.cols * grid.rows], flow.N());
  // Whole-grid cell numbers along the order list ascend; within a cell the
  // indices descend.
  auto whole = [&](int i) { return grid.Row(flow.x[i].y) * grid.nx + grid.Column(flow.x[i].x); };
  std::vector<int> seen(flow.N(), 0);
  for (int q = 0; q < flow.N(); q++) {
    const int i = grid.order.data[q];
    seen[i]++;
    if (q > 0) {
      const int j = grid.order.data[q - 1];
      EXPECT_TRUE(whole(j) < whole(i) || (whole(j) == whole(i) && j > i));
    }
  }
  for (int s : seen) EXPECT_EQ(s, 1);
  EXPECT_EQ(grid.Build(flow.x.data(), flow.N(), flow.mesh->Xll, flow.mesh->Xor, 0), 1);
  EXPECT_EQ(grid.Build(flow.x.data(), flow.N(), flow.mesh->Xll, flow.mesh->Xor, 1e-6), 1);
  EXPECT_EQ(grid.Build(flow.x.data(), 0, flow.mesh->Xll, flow.mesh->Xor, 7), 0);
  EXPECT_EQ(grid.start.data[0], 0);
}

// Mesh mode: bottom pressure rising along x, depth 1 m: the footprint's
// faces push the particle towards lower pressure with m c k / (2 rho).
Flow pressureSlope(double c, double phi, const TQ_Vec& v, double stretch) {
  Flow flow(flat());
  flow.p.sphMode = 0;
  flow.p.friction = {200, 0, 0};
  flow.p.internalFrictionAngle = phi;
  const double r = phi * kPi / 180;
  flow.p.cos2phi = std::cos(r) * std::cos(r);
  flow.p.tan2phi = std::tan(r) * std::tan(r);
  for (int k = 0; k < flow.mesh->NumVertices(); k++) {
    const TQ_Vec& x = flow.mesh->_x.data[k];
    flow.bottomPressure[k] = static_cast<float>(c * x.x);
    flow.fieldVelocity.data[k] = TQ_Vec(stretch * x.x, 0, 0);
  }
  EXPECT_TRUE(flow.Add(45, 45, 1000, v));
  flow.ratio[0] = 0.3f;
  return flow;
}

TEST(SW_SimulationPhases, MeshModeHydrostaticPushTowardsLowerPressure) {
  // At rest without force: the footprint's axes are (0, 1, 0) and (-1, 0, 0).
  Flow flow = pressureSlope(100, 0, TQ_Vec(), 0);
  flow.LateralForces();
  EXPECT_NEAR(flow.force[0].x, -100 * 1000 / (2 * 200.0), 1e-2);
  EXPECT_NEAR(flow.force[0].y, 0, 1e-9);
  // Friction angle 0: hydrostatic whatever the flow does.
  Flow moving = pressureSlope(100, 0, TQ_Vec(5, 0, 0), 1);
  moving.LateralForces();
  EXPECT_NEAR(moving.force[0].x, -100 * 1000 / (2 * 200.0), 1e-2);
}

// A flat 10 m grid whose line at x 60 is moved to 50.05: a sliver 5 cm wide
// beside the line at x 50, as a break line drawn beside a grid line leaves;
// mesh mode, hydrostatic push.
Flow sliverFlow() {
  auto mesh = mesh_test::NewMesh();
  mesh_test::BuildJittered(*mesh, 10, 10, 10, 0, false, 1, mesh_test::Flat);
  for (int k = 0; k < mesh->NumVertices(); k++)
    if (std::fabs(mesh->_x.data[k].x - 60) < 1e-9) mesh->_x.data[k].x = 50.05;
  mesh->ComputeConnectivity();
  mesh->ComputeVertexNormals();
  Flow flow(std::move(mesh));
  flow.p.sphMode = 0;
  flow.p.friction = {200, 0, 0};
  flow.p.internalFrictionAngle = 0;
  return flow;
}

TEST(SW_SimulationPhases, MeshModePushOnASliverReadsTheCellsUnderItsFaces) {
  // A break line 5 cm beside a grid line leaves slivers; the bottom
  // pressure stands at 1000 on the grid line and 0 elsewhere. A particle
  // of a 2 m footprint in a sliver read its faces with the sliver's
  // weights carried 1 m away (about 20 times the difference) and was
  // thrown down the line; read where they lie, no face reads more than
  // the field holds, so no push exceeds both faces' full stress.
  Flow flow = sliverFlow();
  for (int k = 0; k < flow.mesh->NumVertices(); k++)
    if (std::fabs(flow.mesh->_x.data[k].x - 50) < 1e-3) flow.bottomPressure[k] = 1000;
  for (const double y : {33.0, 50.5, 77.7}) {
    ASSERT_TRUE(flow.Add(50.025, y, 800, TQ_Vec()));
    const double cellWidth = 0.05;
    ASSERT_LT(flow.mesh->CellNormal(flow.cell.back()).Length(), 10 * cellWidth);
  }
  flow.LateralForces();
  // Footprint 2 m, depth 1 m: each face carries at most 1000 * 1 * 2 / 2.
  for (int i = 0; i < flow.N(); i++) {
    SCOPED_TRACE(i);
    EXPECT_LE(flow.force[i].Length(), 2 * 1000.0 + 1e-6);
    EXPECT_GT(flow.force[i].Length(), 100.0);  // the grid line still pushes
  }
}

TEST(SW_SimulationPhases, MeshModeSwingInASliverIsThatOfTheCellsAroundIt) {
  // A particle of the usual two a 10 m cell standing in a sliver 5 cm wide
  // makes its hump on corners whose areas gather the full cells around
  // them: it swings no faster than in an ordinary triangle. Measured by the
  // sliver's own area, its swing asked a thousand times the sub-steps, on
  // nearly every step of a run over a triangulated point cloud.
  const auto need = [](double px, double py) {
    Flow flow = sliverFlow();
    flow.p.dt = 0.1;
    flow.p.h0 = 10;
    EXPECT_TRUE(flow.Add(px, py, 10000, TQ_Vec()));
    flow.normal[0] = static_cast<float>(10000 * 9.81);
    const double area = flow.mesh->CellNormal(flow.cell[0]).Length();
    double most = 0;
    ComputeLateralForces(flow.p, flow.Fields(), flow.grid, flow.Arrays(), 0, 1, nullptr, &most);
    return std::make_pair(most, area);
  };
  const auto ordinary = need(23.3, 26.7);
  ASSERT_GT(ordinary.second, 40);
  ASSERT_GT(ordinary.first, 0);
  for (const double y : {33.0, 50.5, 77.7}) {
    SCOPED_TRACE(y);
    const auto sliver = need(50.025, y);
    ASSERT_LT(sliver.second, 1);
    EXPECT_LE(sliver.first, 9 * ordinary.first) << sliver.first << " " << ordinary.first;
  }
}

TEST(SW_SimulationPhases, ThePushsNeedIsItsOwnNotTheTravels) {
  // A step divided for the travel alone was said to carry the lateral push
  // too: the push's need carried the travel's rate.
  Flow flow(flat());
  flow.p.sphMode = 0;
  flow.p.dt = 0.1;
  flow.p.h0 = 10;
  ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec(60, 0, 0)));
  flow.normal[0] = static_cast<float>(1000 * 9.81);
  double push = 0, travel = 0;
  ComputeLateralForces(flow.p, flow.Fields(), flow.grid, flow.Arrays(), 0, 1, nullptr, &push,
                       &travel);
  EXPECT_GT(travel * flow.p.dt * flow.p.dt, 1);  // the travel divides the step
  EXPECT_LT(push, travel);
}

TEST(SW_SimulationPhases, MeshModeActiveAndPassiveEarthPressure) {
  const double c2 = std::cos(35 * kPi / 180) * std::cos(35 * kPi / 180);
  const double s = std::sqrt(1 - 1.09 * c2);
  const double active = 2 * (1 - s) / c2 - 1, passive = 2 * (1 + s) / c2 - 1;
  Flow stretching = pressureSlope(100, 35, TQ_Vec(5, 0, 0), 1);
  stretching.LateralForces();
  EXPECT_NEAR(stretching.force[0].x, -active * 100 * 1000 / (2 * 200.0), 1e-2);
  Flow compressed = pressureSlope(100, 35, TQ_Vec(5, 0, 0), -1);
  compressed.LateralForces();
  EXPECT_NEAR(compressed.force[0].x, -passive * 100 * 1000 / (2 * 200.0), 1e-2);
}

TEST(SW_SimulationPhases, MeshModePassivePushIsBounded) {
  // A compressed flow, friction ratio 0.3, footprint 2.24 m: the passive
  // coefficient of the angle holds up to 45 degrees, steeper angles stop at
  // 6, and a long step on snow pressed onto its bed (g_n h = 9.81 m2/s2)
  // pushes no harder than it can carry, c dt <= 0.3 L, never below
  // hydrostatic.
  const auto passive = [](double phi) {
    const double c2 = std::cos(phi * kPi / 180) * std::cos(phi * kPi / 180);
    return 2 * (1 + std::sqrt(1 - 1.09 * c2)) / c2 - 1;
  };
  struct Case {
    double phi, dt, normal, h0, k;
  };
  const double l2 = 1000 / 200.0;  // footprint side squared
  const Case cases[] = {
      {45, 0.001, 0, 0, passive(45)},   // 5.70
      {60, 0.001, 0, 0, 6},             // 13.8 otherwise
      {89.99, 0.001, 0, 0, 6},
      {45, 0.05, 9810, 0, passive(45)},  // carries 18.3
      {45, 0.1, 9810, 0, 0.09 * l2 / (0.01 * 9.81)},  // 4.59
      {45, 0.2, 9810, 0, 0.09 * l2 / (0.04 * 9.81)},
      {45, 0.2, 9810, 10, passive(45)},  // a 10 m cell resolves the pressure
      {89.99, 0.2, 9810, 0, 0.09 * l2 / (0.04 * 9.81)},
      {45, 1, 9810, 0, 1},
  };
  for (const Case& c : cases) {
    Flow flow = pressureSlope(100, c.phi, TQ_Vec(5, 0, 0), -1);
    flow.p.dt = c.dt;
    flow.p.h0 = c.h0;
    flow.normal[0] = static_cast<float>(c.normal);
    flow.LateralForces();
    EXPECT_NEAR(flow.force[0].x, -c.k * 100 * 1000 / (2 * 200.0), 1e-2)
        << c.phi << " " << c.dt << " " << c.h0;
    EXPECT_NEAR(flow.force[0].y, 0, 1e-9) << c.phi;
  }
}

TEST(SW_SimulationPhases, MeshModeSnowAtRestInAFlowAtRestIsHydrostatic) {
  // Nothing stretches or compresses, so neither limit state applies: the
  // push is hydrostatic on both axes whatever the friction angles. Near
  // 90 degrees a limit coefficient is ~4 / cos^2 phi and would throw a pile
  // held by its bed friction off the mesh.
  for (const double phi : {35.0, 80.0, 89.9, 89.99}) {
    Flow flow = pressureSlope(100, phi, TQ_Vec(), 0);
    for (int k = 0; k < flow.mesh->NumVertices(); k++) {
      const TQ_Vec& x = flow.mesh->_x.data[k];
      flow.bottomPressure[k] = static_cast<float>(100 * (x.x + x.y));
    }
    flow.ratio[0] = static_cast<float>(std::tan(phi * kPi / 180));
    flow.LateralForces();
    EXPECT_NEAR(flow.force[0].x, -100 * 1000 / (2 * 200.0), 1e-2) << phi;
    EXPECT_NEAR(flow.force[0].y, -100 * 1000 / (2 * 200.0), 1e-2) << phi;
  }
}

// ---- position update ----

TEST(SW_SimulationPhases, ExplicitForceAndImplicitDrag) {
  Flow flow(flat());
  flow.p.dt = 1;
  ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec()));
  flow.force[0] = TQ_Vec(1000, 0, 0);
  flow.Positions();
  EXPECT_NEAR(flow.v[0].x, 1, 1e-12);
  EXPECT_NEAR(flow.x[0].x, 50.5, 1e-9);

  // kappa dt / m = 1 keeps half the force-updated velocity.
  flow.force[0] = TQ_Vec(1000, 0, 0);
  flow.drag[0] = 1000;
  flow.Positions();
  EXPECT_NEAR(flow.v[0].x, 1, 1e-12);  // (1 + 1) / 2

  // Off the mesh: cell -1.
  flow.force[0] = TQ_Vec(1e6, 0, 0);
  flow.drag[0] = 0;
  flow.Positions();
  EXPECT_EQ(flow.cell[0], -1);
}

TEST(SW_SimulationPhases, DryFrictionTakesAtMostTheSpeedThereIs) {
  // 1000 kg pushed by 1000 N for 1 s: 1 m/s before friction.
  struct Case {
    float coulomb, drag;  // N, kg/s
    double vx;            // m/s after the step
    const char* what;
  } cases[] = {
      {400, 0, 0.6, "the impulse comes off the speed"},
      {400, 1000, 0.3, "the drag acts on what is left"},
      {1000, 0, 0, "an impulse as large as the speed stops"},
      {1500, 0, 0, "a larger one does not reverse"},
  };
  for (const Case& k : cases) {
    Flow flow(flat());
    flow.p.dt = 1;
    ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec()));
    const TQ_Vec start = flow.x[0];
    flow.force[0] = TQ_Vec(1000, 0, 0);
    flow.coulomb[0] = k.coulomb;
    flow.drag[0] = k.drag;
    flow.Positions();
    EXPECT_NEAR(flow.v[0].x, k.vx, 1e-12) << k.what;
    EXPECT_NEAR(flow.x[0].x, start.x + 0.5 * k.vx, 1e-9) << k.what;
    if (k.vx == 0) {
      EXPECT_EQ(flow.v[0].Length(), 0) << k.what;  // exactly
    }
  }
  // Moving snow: the friction acts against the velocity, not the force.
  Flow flow(flat());
  flow.p.dt = 1;
  ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec(0, 3, 0)));
  flow.force[0] = TQ_Vec(4000, 0, 0);  // 4 m/s across
  flow.coulomb[0] = 2500;              // 2.5 of the 5 m/s
  flow.Positions();
  EXPECT_NEAR(flow.v[0].x, 2, 1e-12);
  EXPECT_NEAR(flow.v[0].y, 1.5, 1e-12);
}

TEST(SW_SimulationPhases, EnthalpyTakesTheDiffusionInflow) {
  Flow flow(flat());
  flow.p.dt = 0.5;
  ASSERT_TRUE(flow.Add(50, 50, 100, TQ_Vec(), 1000));
  flow.inflow[0] = 40;  // W
  flow.Positions();
  EXPECT_FLOAT_EQ(flow.H[0], 1000 + 0.5 * 40 / 100);
  // With an exchange the specific enthalpy relaxes towards inflow / exchange.
  flow.exchange[0] = 1e9;
  flow.inflow[0] = 1e9 * 300;
  flow.Positions();
  EXPECT_NEAR(flow.H[0], 300, 1e-3);
}

TEST(SW_SimulationPhases, BreakLineTakesAwayTheNormalSpeed) {
  // Flat, then up at 45 degrees from x = 50: a concave crease.
  auto crease = [] {
    return phase_test::Terrain(5, 100, 40, [](double x, double) { return x > 50 ? x - 50 : 0.0; });
  };
  for (double breakCos : {-1.0, std::cos(30 * kPi / 180)}) {
    Flow flow(crease());
    flow.p.dt = 0.1;
    flow.p.breakCos = breakCos;
    ASSERT_TRUE(flow.Add(49.5, 20, 1000, TQ_Vec(10, 0, 0)));
    flow.Positions();
    if (breakCos <= -1)
      EXPECT_NEAR(flow.v[0].Length(), 10, 1e-9);
    else
      EXPECT_LT(flow.v[0].Length(), 9.5);
    EXPECT_NEAR(flow.x[0].z, std::max(flow.x[0].x - 50, 0.0), 1e-9);
  }
}

TEST(SW_SimulationPhases, ATrenchsFarWallTakesTheSpeedRunningIntoIt) {
  // A trench a break line cuts across a flat: down at 36 degrees from
  // x = 45 to its bottom at x = 50, up at 71 degrees over a sliver to
  // x = 51.25. Snow arriving at the bottom is pushed on into the far wall
  // (as the pressure piling up there pushed it). It cannot climb the wall
  // in a step and is put back at the bottom: kept, its speed grew by the
  // push at every step while it never moved, the push making energy it
  // did no work for. At most the work it did: the wall takes the rest.
  // The same where the mesh's break-line angle keeps the speed from being
  // restored across the trench's creases (0: restored everywhere).
  for (const double breakAngle : {0.0, 10.0, 30.0, 60.0})
    for (const double step : {0.05, 0.01}) {
      SCOPED_TRACE(testing::Message() << "step " << step << ", break-line angle " << breakAngle);
      auto mesh = mesh_test::NewMesh();
      mesh_test::BuildJittered(*mesh, 20, 8, 5, 0, false, 1, mesh_test::Flat);
      for (int k = 0; k < mesh->NumVertices(); k++) {
        TQ_Vec& x = mesh->_x.data[k];
        if (std::fabs(x.x - 50) < 1e-9) x.z = -3.6;
        if (std::fabs(x.x - 55) < 1e-9) x.x = 51.25;
      }
      mesh->ComputeConnectivity();
      mesh->ComputeVertexNormals();
      Flow flow(std::move(mesh));
      flow.p.dt = step;
      flow.p.breakCos = breakAngle > 0 ? std::cos(breakAngle * kPi / 180) : -1;
      const TQ_Vec down = TQ_Vec(5, 0, -3.6) * (1 / std::hypot(5.0, 3.6));
      ASSERT_TRUE(flow.Add(49.8, 17.3, 1000, down * 14));
      const double start = 0.5 * 1000 * flow.v[0].SquaredLength();
      const TQ_Vec push = down * (1000 * 200.0);
      double work = 0;
      for (int k = 0; k < 40; k++) {
        const TQ_Vec before = flow.x[0];
        flow.force[0] = push;
        flow.Positions();
        if (flow.cell[0] < 0) break;
        work += push.Dot(flow.x[0] - before);
      }
      EXPECT_GE(flow.cell[0], 0);
      const double end = 0.5 * 1000 * flow.v[0].SquaredLength();
      EXPECT_LE(end - start, std::max(work, 0.0) + 0.05 * start) << flow.v[0].Length();
      EXPECT_LE(flow.x[0].x, 51.25 + 1e-9);
    }
}

TEST(SW_SimulationPhases, SnowLeapingATrenchsFarWallPaysItsHeight) {
  // The same trench, its far wall a sliver 0.5 or 1.25 m wide: snow at
  // 30 m/s in the bottom crosses the wall within a step of 0.1 s and lands
  // on the flat 3.6 m above. Keeping its speed there it gained the wall's
  // height as head; it may only trade speed for height.
  for (const double sliver : {0.5, 1.25})
    for (const double breakAngle : {0.0, 10.0, 30.0, 60.0}) {
      SCOPED_TRACE(testing::Message()
                   << "sliver " << sliver << ", break-line angle " << breakAngle);
      auto mesh = mesh_test::NewMesh();
      mesh_test::BuildJittered(*mesh, 20, 8, 5, 0, false, 1, mesh_test::Flat);
      for (int k = 0; k < mesh->NumVertices(); k++) {
        TQ_Vec& x = mesh->_x.data[k];
        if (std::fabs(x.x - 50) < 1e-9) x.z = -3.6;
        if (std::fabs(x.x - 55) < 1e-9) x.x = 50 + sliver;
      }
      mesh->ComputeConnectivity();
      mesh->ComputeVertexNormals();
      Flow flow(std::move(mesh));
      flow.p.dt = 0.1;
      flow.p.breakCos = breakAngle > 0 ? std::cos(breakAngle * kPi / 180) : -1;
      const TQ_Vec down = TQ_Vec(5, 0, -3.6) * (1 / std::hypot(5.0, 3.6));
      ASSERT_TRUE(flow.Add(49.9, 17.3, 1000, down * 30));
      const auto head = [&] { return flow.v[0].SquaredLength() / (2 * 9.81) + flow.x[0].z; };
      const double start = head();
      for (int k = 0; k < 3; k++) {
        flow.Positions();
        ASSERT_GE(flow.cell[0], 0);
        EXPECT_LE(head(), start + 0.01) << "step " << k << " at x " << flow.x[0].x;
      }
      EXPECT_GT(flow.x[0].x, 50 + sliver);  // it did leap the wall
    }
}

// ---- threads ----

TEST(SW_SimulationPhases, ChunksOnThreadsGiveTheSerialBits) {
  auto make = [] {
    Flow flow(phase_test::Terrain(5, 200, 100, [](double x, double y) {
      return -0.4 * x + 3 * std::sin(y / 17) + 2 * std::cos(x / 23);
    }));
    flow.p.dt = 0.05;
    flow.p.subgridMixingFactor = 100;
    flow.p.sphDiffusionCoefficient = 0.01;
    flow.SphKernel(2, 6);
    flow.entrainmentMass.assign(flow.mesh->NumCells(), 5);
    for (int k = 0; k < flow.mesh->NumVertices(); k++) {
      flow.fieldDepth[k] = 0.5f + 0.1f * static_cast<float>(k % 7);
      flow.fieldVelocity.data[k] = TQ_Vec(2, 0.1, -0.8);
    }
    mesh_test::Rng rng(3);
    for (int k = 0; k < 500; k++)
      flow.Add(40 + 60 * rng.uniform(), 20 + 60 * rng.uniform(), 500, TQ_Vec(3 * rng.uniform(), 0, 0));
    return flow;
  };
  Flow serial = make(), threaded = make();
  for (int step = 0; step < 5; step++) ASSERT_TRUE(serial.Step());
  const int n = threaded.N(), workers = 4, chunk = n / workers + 1;
  auto parallel = [&](auto phase) {
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; w++)
      pool.emplace_back(phase, w * chunk, std::min((w + 1) * chunk, n));
    for (auto& t : pool) t.join();
  };
  for (int step = 0; step < 5; step++) {
    const SW_ParticleArrays a = threaded.Arrays();
    const SW_PhaseFields f = threaded.Fields();
    const SW_CellMaps cells = threaded.Cells();
    threaded.p.t = threaded.t;
    parallel([&](int b, int e) { EXPECT_EQ(ComputeBodyForces(threaded.p, f, cells, a, b, e), 0); });
    ASSERT_EQ(threaded.grid.Build(threaded.x.data(), n, threaded.mesh->Xll, threaded.mesh->Xor,
                                  threaded.p.sphRadius), 0);
    parallel([&](int b, int e) { ComputeLateralForces(threaded.p, f, threaded.grid, a, b, e, nullptr); });
    parallel([&](int b, int e) { UpdatePositions(threaded.p, f, a, b, e); });
    threaded.t += threaded.p.dt;
  }
  ASSERT_EQ(std::memcmp(serial.x.data(), threaded.x.data(), n * sizeof(TQ_Vec)), 0);
  ASSERT_EQ(std::memcmp(serial.v.data(), threaded.v.data(), n * sizeof(TQ_Vec)), 0);
  ASSERT_EQ(std::memcmp(serial.m.data(), threaded.m.data(), n * sizeof(float)), 0);
  ASSERT_EQ(std::memcmp(serial.H.data(), threaded.H.data(), n * sizeof(float)), 0);
  EXPECT_GT(serial.x[0].Length(), 0);
}

// ---- sites ----

// A sub-step forms each particle's site once: the weights in the field
// update, the normal and the pull in the pull's bound, and the body forces,
// the bottom pressure and the lateral forces read them. Every way of
// forming them gives the bits of passes that form their own.
TEST(SW_SimulationPhases, SitesFormedOnceGiveTheBitsOfPassesThatFormTheirOwn) {
  auto make = [] {
    Flow flow(phase_test::Terrain(5, 200, 100, [](double x, double y) {
      return -0.5 * x + 2 * std::sin(y / 13) + 3 * std::cos(x / 29);
    }));
    flow.p.dt = 0.05;
    flow.p.sphMode = 0;
    flow.p.subgridMixingFactor = 100;
    flow.p.internalFrictionAngle = 30;
    flow.p.cos2phi = 0.75;
    flow.p.tan2phi = 1.0 / 3;
    flow.entrainmentMass.assign(flow.mesh->NumCells(), 5);
    for (int k = 0; k < flow.mesh->NumVertices(); k++) {
      const TQ_Vec& x = flow.mesh->_x.data[k];
      flow.fieldDepth[k] = 0.02f + 0.05f * static_cast<float>(k % 5);
      flow.bottomPressure[k] = static_cast<float>(900 + 40 * std::sin(x.x / 7 + x.y / 11));
      flow.fieldVelocity.data[k] = TQ_Vec(2 + std::sin(x.y / 9), 0.3 * std::cos(x.x / 8), -1);
    }
    mesh_test::Rng rng(5);
    for (int k = 0; k < 300; k++)
      flow.Add(40 + 100 * rng.uniform(), 20 + 60 * rng.uniform(), 400,
               TQ_Vec(4 * rng.uniform(), rng.uniform() - 0.5, 0));
    return flow;
  };
  // known: what is formed before the body forces (0 nothing, 1 the
  // weights, 3 the weights and the pull).
  for (int known : {0, 1, 3}) {
    SCOPED_TRACE(known);
    Flow plain = make(), shared = make();
    const int n = plain.N();
    std::vector<SW_ParticleSite> sites(n);
    std::vector<TQ_Vec> normals(n);
    std::vector<double> weights(4 * n);
    for (int step = 0; step < 6; step++) {
      plain.p.t = shared.p.t = plain.t;
      const SW_PhaseFields f = shared.Fields();
      SW_ParticleArrays a = shared.Arrays();
      a.site = sites.data();
      a.normal = normals.data();
      a.weights = weights.data();
      if (known >= 1) {
        ComputeParticleWeights(*shared.mesh, a.x, a.cell, 0, n, weights.data());
        a.siteKnown = 1;
      }
      if (known >= 3) {
        const SW_ParticleArrays bare = plain.Arrays();
        double most = 0, fastest = 0;
        for (int i = 0; i < n; i++) {
          ASSERT_EQ(PullRate(shared.p, f, a, i), PullRate(plain.p, plain.Fields(), bare, i));
          most = std::max(most, PullRate(plain.p, plain.Fields(), bare, i));
          fastest = std::max(fastest, bare.v[i].SquaredLength());
        }
        // And the largest over the range, as the step's bound takes it.
        double fastestOfRange = 0;
        ASSERT_EQ(MostPullRate(shared.p, f, a, 0, n, fastestOfRange), most);
        ASSERT_EQ(fastestOfRange, fastest);
        a.siteKnown = 3;
      }
      // The rates of the bounds too.
      double needs[2][2] = {};
      ASSERT_EQ(ComputeBodyForces(plain.p, plain.Fields(), plain.Cells(), plain.Arrays(), 0, n,
                                  &needs[0][0], &needs[0][1]),
                0);
      ASSERT_EQ(ComputeBodyForces(shared.p, f, shared.Cells(), a, 0, n, &needs[1][0], &needs[1][1]),
                0);
      ASSERT_EQ(needs[0][0], needs[1][0]);
      ASSERT_EQ(needs[0][1], needs[1][1]);
      ASSERT_GT(needs[0][1], 0);
      for (int i = 0; i < n; i++) {
        double w[4];
        shared.mesh->GetWeights(a.cell[i], TQ_Vec2(a.x[i].x, a.x[i].y), w);
        ASSERT_EQ(std::memcmp(w, &weights[4 * i], sizeof w), 0);
      }
      a.siteKnown = 2;
      plain.LateralForces();
      ComputeLateralForces(shared.p, f, shared.grid, a, 0, n, nullptr);
      ASSERT_EQ(std::memcmp(plain.force.data(), shared.force.data(), n * sizeof(TQ_Vec)), 0);
      plain.Positions();
      shared.Positions();
      plain.t = shared.t += plain.p.dt;
    }
    ASSERT_EQ(std::memcmp(plain.x.data(), shared.x.data(), n * sizeof(TQ_Vec)), 0);
    ASSERT_EQ(std::memcmp(plain.v.data(), shared.v.data(), n * sizeof(TQ_Vec)), 0);
    ASSERT_EQ(std::memcmp(plain.m.data(), shared.m.data(), n * sizeof(float)), 0);
    ASSERT_EQ(std::memcmp(plain.H.data(), shared.H.data(), n * sizeof(float)), 0);
    ASSERT_EQ(std::memcmp(plain.drag.data(), shared.drag.data(), n * sizeof(float)), 0);
    EXPECT_GT((plain.x[0] - make().x[0]).Length(), 0.1);
  }
}

}  // namespace

namespace {

TEST(SW_SimulationPhases, AFlowMirroredInXTakesTheMirroredSteps) {
  // A raster's quads have no diagonal: the same slope, fields and snow
  // mirrored in x move mirrored, in both modes, up to rounding.
  const auto make = [](bool mirrored, int mode) {
    const auto side = [mirrored](double x) { return mirrored ? 100 - x : x; };
    Flow flow(phase_test::Terrain(5, 100, 40, [side](double x, double) {
      const double u = side(x);
      return u < 60 ? 0.58 * (60 - u) : 0.0;
    }));
    if (mode != 0) flow.SphKernel(mode, 6);
    flow.p.frictionCode = sw_friction::kKovirAT;
    flow.p.dt = 0.05;
    flow.p.internalFrictionAngle = 35;
    const double r = 35 * kPi / 180;
    flow.p.cos2phi = std::cos(r) * std::cos(r);
    flow.p.tan2phi = std::tan(r) * std::tan(r);
    flow.p.h0 = 5;
    for (int k = 0; k < flow.mesh->NumVertices(); k++) {
      const TQ_Vec& x = flow.mesh->_x.data[k];
      const double u = side(x.x);
      const double h = std::max(0.0, 1 - std::fabs(u - 30) / 25) * (1 + 0.01 * x.y);
      flow.fieldDepth[k] = static_cast<float>(h);
      flow.bottomPressure[k] = static_cast<float>(200 * 8 * h);
      flow.fieldVelocity.data[k] = TQ_Vec((mirrored ? -1 : 1) * 0.2 * u, 0.05 * x.y, 0);
    }
    const double at[][2] = {{21.3, 12.2}, {27.9, 18.4}, {33.1, 20.0}, {38.6, 25.7}, {29.4, 27.1}};
    for (const auto& q : at)
      EXPECT_TRUE(flow.Add(side(q[0]), q[1], 900, TQ_Vec((mirrored ? -1 : 1) * (q[0] - 20), 1, 0)));
    return flow;
  };
  for (const int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    Flow plain = make(false, mode), mirrored = make(true, mode);
    for (int step = 0; step < 8; step++) {
      ASSERT_TRUE(plain.Step());
      ASSERT_TRUE(mirrored.Step());
    }
    for (int i = 0; i < plain.N(); i++) {
      SCOPED_TRACE(i);
      EXPECT_GT((plain.v[i]).Length(), 1);
      EXPECT_NEAR(mirrored.x[i].x, 100 - plain.x[i].x, 1e-6);
      EXPECT_NEAR(mirrored.x[i].y, plain.x[i].y, 1e-6);
      EXPECT_NEAR(mirrored.v[i].x, -plain.v[i].x, 1e-6);
      EXPECT_NEAR(mirrored.v[i].y, plain.v[i].y, 1e-6);
    }
  }
}

}  // namespace

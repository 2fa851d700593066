// The particle phases against closed forms of simple flows, run with the
// serial test driver on small generated terrains: a block sliding on an
// inclined plane with Coulomb friction, a block held by friction, a block
// braked by the quadratic drag of a resistance area, and reflection at a
// wall. Each test prints its measured error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "phase_test_support.h"

namespace {

using phase_test::Flow;
using phase_test::kPi;

constexpr double g = 9.81;

void report(const char* what, double error) {
  std::printf("[ measured ] %s: %.3g\n", what, error);
  ::testing::Test::RecordProperty(what, std::to_string(error));
}

// A lone particle (SphMode 2: no lateral force) on a plane of slope theta
// with "Chezy + Mohr-Coulomb", no dynamic friction.
Flow slidingBlock(double thetaDeg, double tanDelta) {
  Flow flow(phase_test::Slope(thetaDeg, 10, 300, 40));
  flow.p.frictionCode = sw_friction::kChezyMohrCoulomb;
  flow.p.friction = {200, 0, tanDelta};
  flow.p.dt = 0.001;
  EXPECT_TRUE(flow.Add(20, 20, 1000, TQ_Vec()));
  return flow;
}

double distance(const Flow& f, const TQ_Vec& from) { return (f.x[0] - from).Length(); }

// Slides a block from rest for 10 s on a 30 degree slope: the relative
// error of its distance against 1/2 a t^2 and of its speed gain over the
// last 5 s against a t.
struct Slide {
  double distanceError, accelerationError;
  Flow flow;
};
Slide slide(double tanDelta) {
  const double theta = 30 * kPi / 180;
  const double a = g * (std::sin(theta) - tanDelta * std::cos(theta));
  Flow flow = slidingBlock(30, tanDelta);
  const TQ_Vec start = flow.x[0];
  EXPECT_TRUE(flow.Run(5));
  const double v5 = flow.v[0].Length();
  EXPECT_TRUE(flow.Run(5));
  const double expected = 0.5 * a * 10 * 10;
  const double rate = (flow.v[0].Length() - v5) / 5;
  return {std::fabs(distance(flow, start) - expected) / expected, std::fabs(rate - a) / a,
          std::move(flow)};
}

TEST(SW_SimulationPhysics, CoulombBlockFollowsConstantAcceleration) {
  // Released from rest the implicit drag starts at the speed floor, which
  // costs the block a few hundredths of a second; after that it gains
  // speed at the closed form's rate.
  const Slide s = slide(0.3);
  report("coulomb_slide_rel_error_10s", s.distanceError);
  report("coulomb_slide_acceleration_rel_error", s.accelerationError);
  EXPECT_LT(s.distanceError, 0.01);
  EXPECT_LT(s.accelerationError, 1e-3);
  // It slides straight down the fall line, on the surface.
  EXPECT_NEAR(s.flow.x[0].y, 20, 1e-9);
  EXPECT_NEAR(s.flow.x[0].z, -std::tan(30 * kPi / 180) * s.flow.x[0].x, 1e-9);
}

TEST(SW_SimulationPhysics, BlockStaysWhenFrictionExceedsSlope) {
  Flow flow = slidingBlock(30, std::tan(30 * kPi / 180) * 1.2);
  const TQ_Vec start = flow.x[0];
  ASSERT_TRUE(flow.Run(10));
  report("coulomb_rest_displacement_m", distance(flow, start));
  EXPECT_LT(distance(flow, start), 1e-4);
}

TEST(SW_SimulationPhysics, BlockStartsFromRestJustAboveFrictionAngle) {
  // tan theta = 1.3 tan delta: the speed restore after the projection must
  // not hold a particle at the speed floor. It starts later than a block on
  // a steeper slope (the floor's speed grows by tan theta / tan delta per
  // step), then accelerates at the closed form's rate.
  const Slide s = slide(std::tan(30 * kPi / 180) / 1.3);
  report("coulomb_start_rel_error_10s", s.distanceError);
  report("coulomb_start_acceleration_rel_error", s.accelerationError);
  EXPECT_LT(s.distanceError, 0.02);
  EXPECT_LT(s.accelerationError, 1e-3);
}

// At the default step of 0.1 s: a block released from rest on a plane of
// slope theta with friction angle delta must move as the closed form from
// the first step on, however close tan theta is to tan delta.
struct StartCase {
  double thetaDeg, tanDelta, seconds;
  const char* what;
};

TEST(SW_SimulationPhysics, BlockStartsFromRestAtTheDefaultStep) {
  const double tan20 = std::tan(20 * kPi / 180);
  const StartCase cases[] = {
      {30, tan20, 5, "30 degrees, delta 20"},
      {30, std::tan(30 * kPi / 180) / 1.1, 10, "tan theta = 1.1 tan delta"},
      {30, std::tan(30 * kPi / 180) / 1.01, 10, "tan theta = 1.01 tan delta"},
  };
  for (const StartCase& k : cases) {
    const double theta = k.thetaDeg * kPi / 180;
    const double a = g * (std::sin(theta) - k.tanDelta * std::cos(theta));
    Flow flow = slidingBlock(k.thetaDeg, k.tanDelta);
    flow.p.dt = 0.1;
    const TQ_Vec start = flow.x[0];
    ASSERT_TRUE(flow.Run(k.seconds)) << k.what;
    const double speedError = std::fabs(flow.v[0].Length() - a * k.seconds) / (a * k.seconds);
    const double distanceError =
        std::fabs(distance(flow, start) - 0.5 * a * k.seconds * k.seconds) /
        (0.5 * a * k.seconds * k.seconds);
    std::printf("[ measured ] %s: speed rel error %.3g, distance rel error %.3g\n", k.what,
                speedError, distanceError);
    // Uniform acceleration: the trapezoidal move is exact, only rounding is left.
    EXPECT_LT(speedError, 0.03) << k.what;
    EXPECT_LT(distanceError, 0.05) << k.what;
  }
}

TEST(SW_SimulationPhysics, BlockBelowItsFrictionAngleStaysExactlyAtRest) {
  // 15 degrees with delta 20, and just below the friction angle: not a bit
  // of the state changes.
  for (const double tanDelta :
       {std::tan(20 * kPi / 180), std::tan(15 * kPi / 180) * 1.001}) {
    Flow flow = slidingBlock(15, tanDelta);
    flow.p.dt = 0.1;
    const TQ_Vec start = flow.x[0];
    const int cell = flow.cell[0];
    ASSERT_TRUE(flow.Run(20));
    EXPECT_EQ(flow.x[0].x, start.x);
    EXPECT_EQ(flow.x[0].y, start.y);
    EXPECT_EQ(flow.x[0].z, start.z);
    EXPECT_EQ(flow.cell[0], cell);
    EXPECT_EQ(flow.v[0].Length(), 0);
  }
}

TEST(SW_SimulationPhysics, ResistanceDragDecaysAsOneOverTime) {
  // Flat plane, no friction; an area of obstacles taller than the flow:
  // dv/dt = -K v^2 / 2, so v(t) = v0 / (1 + K v0 t / 2).
  Flow flow(phase_test::Terrain(10, 300, 40, [](double, double) { return 0.0; }));
  flow.p.frictionCode = sw_friction::kChezy;
  flow.p.friction = {200, 0, 0};
  flow.p.dt = 0.001;
  const double K = 1.0 * 1.5 / (10.0 * 10.0);  // width 1 m, coefficient 1.5, spacing 10 m
  flow.areas.push_back({5.0, static_cast<float>(K)});
  flow.resistance.assign(flow.mesh->NumCells(), 0);
  const double v0 = 20;
  ASSERT_TRUE(flow.Add(10, 20, 1000, TQ_Vec(v0, 0, 0)));
  double worst = 0;
  for (double t : {1.0, 2.5, 5.0, 10.0}) {
    ASSERT_TRUE(flow.Run(t - flow.t));
    const double expected = v0 / (1 + 0.5 * K * v0 * t);
    worst = std::max(worst, std::fabs(flow.v[0].Length() - expected) / expected);
  }
  report("resistance_drag_rel_error", worst);
  EXPECT_LT(worst, 0.01);
  EXPECT_NEAR(flow.v[0].y, 0, 1e-12);
}

TEST(SW_SimulationPhysics, SubgridMixingPullsAsAQuadraticDragTowardsTheFlow) {
  // A particle at rest in a flow of 10 m/s on a flat frictionless plane:
  // the drag 1/2 f rho |w| w on the frontal area 2 L h of a column of depth
  // h and side L, half a cell (L^2 = 50 m2 on 10 m cells), gives dw/dt =
  // -C w^2 with C = f / L for the velocity w relative to the flow, whatever
  // the particle's mass and the depth: w = w0 / (1 + C w0 t). The implicit
  // step follows it at the default step. The fields hold the particle as
  // the field update forms them; it is a small part of its flow, whose own
  // part in the flow it is pulled towards (its share, squared) stays below
  // 1e-4.
  struct Case {
    double factor, mass, depth;
  } cases[] = {{1, 100, 1}, {1, 25, 0.25}, {1, 300, 3}, {0.5, 100, 2}};
  for (const Case& k : cases) {
    Flow flow(phase_test::Terrain(10, 200, 40, [](double, double) { return 0.0; }));
    flow.p.frictionCode = sw_friction::kChezy;
    flow.p.friction = {200, 0, 0};
    flow.p.dt = 0.1;
    flow.p.subgridMixingFactor = k.factor;
    ASSERT_TRUE(flow.Add(20, 20, static_cast<float>(k.mass), TQ_Vec()));
    const auto formFields = [&] {
      const SW_Mesh& mesh = *flow.mesh;
      double w[4];
      mesh.GetWeights(flow.cell[0], TQ_Vec2(flow.x[0].x, flow.x[0].y), w);
      for (int v = 0; v < mesh.NumVertices(); v++) {
        double M = k.depth * mesh._vertexNormals.data[v].Length() * 200;
        TQ_Vec P = TQ_Vec(10, 0, 0) * M;
        for (int j = 0; j < 4; j++)
          if (mesh._lcv.data[flow.cell[0]].v[j] == v) {
            M += k.mass * w[j];
            P += flow.v[0] * (k.mass * w[j]);
          }
        flow.fieldDepth[v] = static_cast<float>(M / (mesh._vertexNormals.data[v].Length() * 200));
        flow.fieldVelocity.data[v] = P * (1 / M);
      }
    };
    const double C = k.factor / std::sqrt(50.0);
    double worst = 0;
    for (double t : {0.5, 1.0, 3.0}) {
      while (flow.t < t - 0.5 * flow.p.dt) {
        formFields();
        ASSERT_TRUE(flow.Step());
      }
      const double expected = 10 - 10 / (1 + C * 10 * t);
      worst = std::max(worst, std::fabs(flow.v[0].x - expected) / expected);
    }
    report("subgrid_mixing_rel_error", worst);
    EXPECT_LT(worst, 1e-4) << k.factor << " " << k.mass << " " << k.depth;
  }
}

TEST(SW_SimulationPhysics, SnowHeldByTheFlowAroundItSlidesAtItsTerminalSpeedWhateverTheStep) {
  // A light frictionless particle on 10 degrees held by the pull of a deep
  // flow at rest: g sin(theta) = C w^2 at the end, w = 3.48 m/s, C = f / L
  // with L^2 half the sloped cell. Pulled before the step's forces it took
  // a step's worth of them on top: 2.5 % faster at DeltaT 0.1.
  for (double dt : {0.1, 0.025}) {
    const double slope = std::tan(10 * kPi / 180);
    Flow flow(phase_test::Terrain(10, 400, 40, [=](double x, double) { return -slope * x; }));
    flow.p.frictionCode = sw_friction::kChezy;
    flow.p.friction = {200, 0, 0};
    flow.p.dt = dt;
    flow.p.subgridMixingFactor = 1;
    for (int v = 0; v < flow.mesh->NumVertices(); v++) flow.fieldDepth[v] = 1;
    ASSERT_TRUE(flow.Add(20, 20, 10, TQ_Vec()));
    ASSERT_TRUE(flow.Run(30));
    const double C = 1 / std::sqrt(50 / std::cos(10 * kPi / 180));
    const double terminal = std::sqrt(g * std::sin(10 * kPi / 180) / C);
    report("pull_terminal_speed_rel_error", flow.v[0].Length() / terminal - 1);
    EXPECT_NEAR(flow.v[0].Length(), terminal, 1e-3 * terminal) << dt;
  }
}

TEST(SW_SimulationPhysics, TheBedHoldsSnowAgainstThePullOfTheFlowAroundIt) {
  // A light particle at rest on level ground, friction angle atan 0.5
  // (4.9 m/s2), in 1 m of snow flowing past at u: the pull, about
  // f u^2 / L with L^2 half the 10 m cell, is 3.5 m/s2 at 5 m/s and the
  // bed holds the snow exactly, whatever the step; at 10 m/s (14 m/s2) it
  // is dragged along, slower than the flow. The friction once acted on the
  // step's forces alone, and the pull dragged held snow along freely.
  const struct {
    double u, dt;
    bool held;
  } cases[] = {{5, 0.1, true}, {5, 0.025, true}, {10, 0.1, false}};
  for (const auto& k : cases) {
    Flow flow(phase_test::Terrain(10, 200, 40, [](double, double) { return 0.0; }));
    flow.p.frictionCode = sw_friction::kChezyMohrCoulomb;
    flow.p.friction = {200, 0, 0.5};
    flow.p.dt = k.dt;
    flow.p.subgridMixingFactor = 1;
    for (int v = 0; v < flow.mesh->NumVertices(); v++)
      flow.fieldVelocity.data[v] = TQ_Vec(k.u, 0, 0);
    ASSERT_TRUE(flow.Add(50, 20, 10, TQ_Vec()));
    const TQ_Vec start = flow.x[0];
    ASSERT_TRUE(flow.Run(2));
    if (k.held) {
      EXPECT_EQ(distance(flow, start), 0) << k.u << " " << k.dt;
      EXPECT_EQ(flow.v[0].Length(), 0) << k.u << " " << k.dt;
    } else {
      EXPECT_GT(flow.v[0].x, 1) << k.u;
      EXPECT_LT(flow.v[0].x, k.u) << k.u;
    }
  }
}

TEST(SW_SimulationPhysics, CohesionAddsToThePushOfTheDepthGradient) {
  // Two particles 3 m apart, kernel radius 10 m: the depth gradient at the
  // first, -grad h = G = (dx, dy) k1 (h - r)^2 m_j / r / rho, pushes it with
  // 9.81 m G; a surface tension sigma adds sigma A G with its footprint
  // A = m / (d rho). A tension that is not positive adds nothing.
  for (const double sigma : {0.0, 981.0, -981.0}) {
    Flow flow(phase_test::Terrain(10, 100, 100, [](double, double) { return 0.0; }));
    flow.p.frictionCode = sw_friction::kChezy;
    flow.p.friction = {200, 0, 0};
    flow.p.cohesiveSurfaceTension = sigma;
    ASSERT_TRUE(flow.Add(50, 50, 1000, TQ_Vec()));
    ASSERT_TRUE(flow.Add(53, 50, 1000, TQ_Vec()));
    ASSERT_EQ(flow.BodyForces(), 0);
    flow.LateralForces();
    const double k1 = -30 / (kPi * std::pow(10.0, 5));
    const double G = 3 * k1 * 7 * 7 * 1000 / 3 / 200;  // along x
    const double A = 1000 / (1.0 * 200);
    const double expected = G * (9.81 * 1000 + std::max(sigma, 0.0) * A);
    EXPECT_NEAR(flow.force[0].x, expected, 1e-9 * std::fabs(expected)) << sigma;
    EXPECT_NEAR(flow.force[1].x, -expected, 1e-9 * std::fabs(expected)) << sigma;
    EXPECT_LT(flow.force[0].x, 0);  // away from the neighbour, with or without tension
  }
}

// A straight vertical wall along x = 50 with its crown at crownZ.
struct StraightWall {
  double x0 = 50, crownZ;
};

int crossing(const void* w, const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
             TQ_Vec& tangent) {
  const auto& wall = *static_cast<const StraightWall*>(w);
  // As a wall line reports it: only a path into the dam, which lies right
  // of the tangent (x > x0).
  if (!(a.x <= wall.x0 && b.x > wall.x0)) return 0;
  const double t = (wall.x0 - a.x) / (b.x - a.x);
  foot = TQ_Vec(wall.x0, a.y + t * (b.y - a.y), 0);
  crown = TQ_Vec(foot.x, foot.y, wall.crownZ);
  tangent = TQ_Vec(0, 1, 0);
  return 1;
}

// Adds an active wall that meets a step's path by crossingOf, and makes
// the cells whose centre is nearer than 10 m to it (near) its cells too.
template <class Near>
void addWall(Flow& flow, const void* wall,
             int (*crossingOf)(const void*, const TQ_Vec&, const TQ_Vec&, TQ_Vec&, TQ_Vec&, TQ_Vec&),
             Near near) {
  const int bit = 1 << flow.walls.size();
  flow.walls.push_back({wall, crossingOf, true});
  flow.wallCells.resize(flow.mesh->NumCells(), 0);
  for (int c = 0; c < flow.mesh->NumCells(); c++)
    if (near(flow.mesh->CellCenter(c))) flow.wallCells[c] |= bit;
}

// A particle running at speed across a flat plane into a wall at x = 50;
// cells around the wall are wall cells. Flow depth 1 m everywhere.
Flow wallFlow(const StraightWall& wall, double restitution, double vx) {
  Flow flow(phase_test::Terrain(10, 100, 40, [](double, double) { return 0.0; }));
  flow.p.frictionCode = sw_friction::kChezy;
  flow.p.friction = {200, 0, 0};
  flow.p.dt = 0.1;
  flow.p.restitution = restitution;
  addWall(flow, &wall, crossing, [](const TQ_Vec& at) { return std::fabs(at.x - 50) < 10; });
  EXPECT_TRUE(flow.Add(vx > 0 ? 49.8 : 50.2, 20, 1000, TQ_Vec(vx, 1, 0)));
  return flow;
}

TEST(SW_SimulationPhysics, WallWithoutRestitutionStopsTheNormalVelocity) {
  const StraightWall wall{50, 10};
  Flow flow = wallFlow(wall, 0, 5);
  ASSERT_TRUE(flow.Step());
  // 49.8 + 0.5 beyond the wall by 0.3: put back by that depth.
  EXPECT_NEAR(flow.x[0].x, 49.5, 1e-9);
  EXPECT_NEAR(flow.v[0].x, 0, 1e-12);
  EXPECT_NEAR(flow.v[0].y, 1, 1e-12);  // the velocity along the wall stays
  report("wall_e0_normal_velocity", std::fabs(flow.v[0].x));
}

TEST(SW_SimulationPhysics, ElasticWallMirrorsTheNormalVelocity) {
  // Coming from the flank side (-x of a wall running along +y), the rebound
  // points away from the crown's limit and is kept whole.
  const StraightWall wall{50, 10};
  Flow flow = wallFlow(wall, 1, 5);
  ASSERT_TRUE(flow.Step());
  EXPECT_NEAR(flow.x[0].x, 49.8 - 2 * 0.3, 1e-9);
  EXPECT_NEAR(flow.v[0].x, -5, 1e-9);
  EXPECT_NEAR(flow.v[0].y, 1, 1e-9);
  report("wall_e1_speed_rel_error", std::fabs(flow.v[0].Length() - std::sqrt(26.0)) / std::sqrt(26.0));
}

TEST(SW_SimulationPhysics, TheBedBrakesTheReboundOfAWallNoMoreThanItsFriction) {
  // Bed friction tan delta 0.2 on the flat, DeltaT 0.1: the bed takes at
  // most 0.2 g dt = 0.196 m/s off the speed in a step, so whatever the
  // restitution keeps of the 5 m/s into the wall, less that, comes back,
  // and the 1 m/s along the wall keeps at least 1 - 0.196. The friction
  // taken along the wall only once took the rebound with it.
  for (const double e : {0.0, 0.5, 1.0}) {
    const StraightWall wall{50, 10};
    Flow flow = wallFlow(wall, e, 5);
    flow.p.frictionCode = sw_friction::kChezyMohrCoulomb;
    flow.p.friction = {1e9, 0, 0.2};
    ASSERT_TRUE(flow.Step());
    const double J = 0.2 * g * 0.1;
    EXPECT_LE(flow.v[0].x, -(e * 5 - J) + 1e-6) << e;
    EXPECT_GE(flow.v[0].x, -e * 5 - 1e-6) << e;
    EXPECT_GE(flow.v[0].y, 1 - J - 1e-6) << e;
    EXPECT_LE(flow.v[0].Length(), std::sqrt(26.0)) << e;
  }
}

// A wall across a 35 degree slope at x = 150 (tan delta 0.2, DeltaT 0.1),
// its crown far above the snow.
Flow slopeWallFlow(const StraightWall& wall, double restitution) {
  Flow flow(phase_test::Slope(35, 10, 300, 40));
  flow.SphKernel(0, 10);
  flow.p.frictionCode = sw_friction::kChezyMohrCoulomb;
  flow.p.friction = {1e9, 0, 0.2};
  flow.p.dt = 0.1;
  flow.p.restitution = restitution;
  addWall(flow, &wall, crossing, [&](const TQ_Vec& at) { return std::fabs(at.x - wall.x0) < 10; });
  return flow;
}

TEST(SW_SimulationPhysics, SnowRunningStraightDownIntoADamComesBackUpTheSlope) {
  // With restitution 1 the dam sends the snow back up the slope, on the
  // ground, at the speed it came with, less at most the bed's 0.2 g cos 35
  // dt and the climb to where it is put back (in front of its start by
  // twice its way into the dam, at most a step's move: the square of the
  // speed loses at most 4 g sin 35 dt times the speed), and more at most
  // the step's pull g sin 35 dt. Met head on, the way along the wall was the
  // rounding's, and the rebound went with it: 3.5 m/s of some 9.7, heading
  // into the slope.
  const StraightWall wall{150, 10};
  Flow flow = slopeWallFlow(wall, 1);
  ASSERT_TRUE(flow.Add(140, 20, 1000, TQ_Vec()));
  const double J = 0.2 * g * std::cos(35 * kPi / 180) * 0.1;
  const double pull = g * std::sin(35 * kPi / 180) * 0.1;
  for (int k = 0; k < 50 && flow.v[0].x >= 0; k++) {
    const double came = flow.v[0].Length();
    ASSERT_TRUE(flow.Step());
    if (flow.v[0].x >= 0) continue;
    double w[4];
    flow.mesh->GetWeights(flow.cell[0], TQ_Vec2(flow.x[0].x, flow.x[0].y), w);
    const TQ_Vec n = flow.mesh->InterpolatedVector(flow.cell[0], w, flow.mesh->_vertexNormals);
    const double speed = flow.v[0].Length();
    EXPECT_GT(came, 9);  // the snow ran 10 m before it met the dam
    EXPECT_GE(speed, std::sqrt(came * came - 4 * pull * (came + pull)) - J - 1e-9);
    EXPECT_LE(speed, came + pull + 1e-9);
    EXPECT_NEAR(flow.v[0].Dot(n) / n.Length(), 0, 1e-9 * speed);
    EXPECT_NEAR(flow.v[0].y, 0, 1e-9 * speed);
  }
  EXPECT_LT(flow.v[0].x, 0) << "the snow came back";
  EXPECT_LE(flow.x[0].x, 150);
}

TEST(SW_SimulationPhysics, SnowAtRestAgainstADamOnASlopeStaysThere) {
  // Gravity presses the snow lying against the dam in by 0.40 m/s a step
  // (g (sin 35 - 0.2 cos 35) dt). The wall gives back what the snow
  // brought to it, none of that: mirrored, the push threw the snow off the
  // wall each step (0.24 m/s with restitution 0.5, 0.40 with 1), and a
  // deposit there never rested.
  for (const double e : {0.0, 0.5, 1.0}) {
    SCOPED_TRACE(e);
    const StraightWall wall{150, 10};
    Flow flow = slopeWallFlow(wall, e);
    ASSERT_TRUE(flow.Add(149.99, 20, 1000, TQ_Vec()));
    double fastest = 0;
    for (int k = 0; k < 20; k++) {
      ASSERT_TRUE(flow.Step());
      fastest = std::max(fastest, flow.v[0].Length());
      EXPECT_LE(flow.x[0].x, 150);
    }
    EXPECT_EQ(fastest, 0);
  }
}

// As a crown line meets a path: the point it reports lies a centimetre
// back from the line, on the snow's side, and the snow it holds is put
// there.
int crossingACrown(const void* w, const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                   TQ_Vec& tangent) {
  if (!crossing(w, a, b, foot, crown, tangent)) return 0;
  foot.x -= 0.01;
  crown.x -= 0.01;
  return 1;
}

TEST(SW_SimulationPhysics, SnowHeldOnACrownLineAtShortStepsStaysThere) {
  // Gravity presses the snow into the line by g (sin 35 - 0.2 cos 35) =
  // 4.0 m/s2. At DeltaT 0.025 it crossed the centimetre it is held in
  // front of the line in three steps, showing 0.1, 0.2 and 0.3 m/s, and
  // was put back to start again: a deposit held by a V's crown never
  // rested.
  for (const double dt : {0.1, 0.025, 0.0125}) {
    SCOPED_TRACE(dt);
    const StraightWall wall{150, 10};
    Flow flow(phase_test::Slope(35, 10, 300, 40));
    flow.SphKernel(0, 10);
    flow.p.frictionCode = sw_friction::kChezyMohrCoulomb;
    flow.p.friction = {1e9, 0, 0.2};
    flow.p.dt = dt;
    addWall(flow, &wall, crossingACrown,
            [&](const TQ_Vec& at) { return std::fabs(at.x - wall.x0) < 10; });
    ASSERT_TRUE(flow.Add(149.99 - 1e-6, 20, 1000, TQ_Vec()));
    double fastest = 0;
    for (int k = 0; k < std::lround(1 / dt); k++) {
      ASSERT_TRUE(flow.Step());
      fastest = std::max(fastest, flow.v[0].Length());
      EXPECT_LE(flow.x[0].x, 150);
    }
    EXPECT_LT(fastest, 1e-9);
  }
}

TEST(SW_SimulationPhysics, RestitutionKeepsNoSnowSettlingAgainstADamGoing) {
  // Snow let go 0.3 m above a dam on a 35 degree slope, no bed friction,
  // meets it at some 1.8 m/s: a rebound at that speed climbs less than the
  // 1 m of snow lying at the wall against the press of gravity. That is
  // the deposit settling, not snow thrown off the dam, and with
  // restitution it settles as without. Given back, the rebound threw the
  // snow at the wall again and higher each time: with restitution 1 it ran
  // at 6.4, 4.9 and 3.7 m/s after 10 s at DeltaT 0.1, 0.05 and 0.025.
  // Held, it rests at the wall: put back in front of where it started by
  // its way into the dam, it fell to the wall again every step or two and
  // ran at a step's fall, 1.1 m/s at DeltaT 0.1 and 0.14 at 0.0125.
  for (const double dt : {0.1, 0.05, 0.025, 0.0125}) {
    double held = 0;  // the fastest over the last second without restitution
    for (const double e : {0.0, 0.5, 1.0}) {
      SCOPED_TRACE("e " + std::to_string(e) + ", DeltaT " + std::to_string(dt));
      const StraightWall wall{150, 10};
      Flow flow = slopeWallFlow(wall, e);
      flow.p.frictionCode = sw_friction::kChezy;
      flow.p.friction = {1e9, 0, 0};
      flow.p.dt = dt;
      ASSERT_TRUE(flow.Add(150 - 0.3 * std::cos(35 * kPi / 180), 20, 1000, TQ_Vec()));
      double fastestLate = 0;
      const long steps = std::lround(10 / dt);
      for (long k = 0; k < steps; k++) {
        ASSERT_TRUE(flow.Step());
        EXPECT_LE(flow.x[0].x, 150);
        if ((k + 1) * dt > 9 + 1e-9) fastestLate = std::max(fastestLate, flow.v[0].Length());
      }
      if (e == 0) held = fastestLate;
      EXPECT_LE(fastestLate, held + 1e-9);
      EXPECT_LT(fastestLate, 1e-6);
      EXPECT_GT(flow.x[0].x, 150 - 1e-3) << "at the wall";
    }
  }
}

TEST(SW_SimulationPhysics, RestitutionMakesNoSnowFasterThanItsDropToADam) {
  // Snow let go above a dam across a 35 degree slope, no bed friction,
  // restitution 1: however it bounces at the dam, it never runs faster
  // than the drop to the dam pays for (and one step's pull). Put back in
  // front of its start with the rebound whole, it climbed higher with
  // every bounce: 11.3 and 7.0 m/s after a drop of 2 m, 11.8 and 9.1 after
  // 5 m (DeltaT 0.1 and 0.025, 30 s).
  const double a = g * std::sin(35 * kPi / 180);
  for (const double run : {0.3, 2.0, 5.0})
    for (const double dt : {0.1, 0.025}) {
      SCOPED_TRACE("run " + std::to_string(run) + " m, DeltaT " + std::to_string(dt));
      const StraightWall wall{150, 10};
      Flow flow = slopeWallFlow(wall, 1);
      flow.p.frictionCode = sw_friction::kChezy;
      flow.p.friction = {1e9, 0, 0};
      flow.p.dt = dt;
      ASSERT_TRUE(flow.Add(150 - run * std::cos(35 * kPi / 180), 20, 1000, TQ_Vec()));
      double fastest = 0;
      const long steps = std::lround(30 / dt);
      for (long k = 0; k < steps; k++) {
        ASSERT_TRUE(flow.Step());
        fastest = std::max(fastest, flow.v[0].Length());
      }
      EXPECT_LE(fastest, std::sqrt(2 * a * run) + a * dt);
    }
}

// A dam along the fall line of a slope falling along +x at tan t, its
// foot line at y = 20 and its body at smaller y; the crown line 5 m
// above the ground, 5 m inside (flanks of 45 degrees).
struct FallLineWall {
  double t;
};

int fallLineCrossing(const void* w, const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                     TQ_Vec& tangent) {
  const double t = static_cast<const FallLineWall*>(w)->t;
  if (!(a.y >= 20 && b.y < 20)) return 0;
  const double f = (a.y - 20) / (a.y - b.y);
  const double x = a.x + f * (b.x - a.x);
  foot = TQ_Vec(x, 20, -t * x);
  crown = TQ_Vec(x, 15, -t * x + 5);
  tangent = TQ_Vec(1, 0, -t) * (1 / std::sqrt(1 + t * t));
  return 1;
}

TEST(SW_SimulationPhysics, SnowPressedIntoADamDownASlopeKeepsItsWayAlongTheFoot) {
  // Snow sliding down the fall line at 5 m/s along a dam and into it at 3
  // m/s is put back across the foot line only: it ends the step as far
  // down the foot as its move took it. The wall plane, square to the foot
  // line in space, leans along it in plan; put back along the plane's
  // normal, the snow went 5 cm farther down the foot than its move.
  const double t = std::tan(35 * kPi / 180);
  const FallLineWall wall{t};
  Flow flow(phase_test::Slope(35, 10, 300, 40));
  flow.SphKernel(0, 10);
  flow.p.frictionCode = sw_friction::kChezy;
  flow.p.friction = {1e9, 0, 0};
  flow.p.dt = 0.1;
  addWall(flow, &wall, fallLineCrossing, [](const TQ_Vec& at) { return std::fabs(at.y - 20) < 10; });
  const TQ_Vec down = TQ_Vec(1, 0, -t) * (1 / std::sqrt(1 + t * t));
  ASSERT_TRUE(flow.Add(100, 20.1, 1000, down * 5 + TQ_Vec(0, -3, 0)));
  const double x0 = flow.x[0].x, vx0 = flow.v[0].x;
  ASSERT_TRUE(flow.Step());
  // Gravity's pull down the fall line over the step, as the move takes it.
  const double vx1 = vx0 + g * std::sin(35 * kPi / 180) * std::cos(35 * kPi / 180) * 0.1;
  EXPECT_NEAR(flow.x[0].x, x0 + 0.5 * (vx0 + vx1) * 0.1, 1e-6);
  EXPECT_GE(flow.x[0].y, 20);
  EXPECT_NEAR(flow.v[0].y, 0, 1e-9);
}

// Two wall faces across the 35 degree slope that cross at (150, 20), each
// turned by its degrees from square to the fall line, as where a dam's
// two end faces cross: each lies inside the other's body beyond the
// crossing, and the open ground between them is a notch opening uphill.
// As a wall line answers a path, with the first of its foot segments it
// crosses, in the order drawn.
struct Notch {
  double left, right;
};

int notchCrossing(const void* w, const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                  TQ_Vec& tangent) {
  const auto& notch = *static_cast<const Notch*>(w);
  for (const double degrees : {notch.left, notch.right}) {
    const double k = std::tan(degrees * kPi / 180);
    // Positive on the dam's side of the face.
    const auto ahead = [&](const TQ_Vec& p) { return p.x - (150 + k * (p.y - 20)); };
    const double fa = ahead(a), fb = ahead(b);
    if (!(fa <= 0 && fb > 0)) continue;
    const double f = fa / (fa - fb);
    foot = TQ_Vec(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), 0);
    crown = TQ_Vec(foot.x, foot.y, 10);
    tangent = TQ_Vec(k, 1, 0) * (1 / std::sqrt(1 + k * k));
    return 1;
  }
  return 0;
}

TEST(SW_SimulationPhysics, SnowPressedIntoANotchOfTwoFacesKeepsNoSpeedItNeverTravels) {
  // Gravity presses the snow in the notch's tip into both faces by 0.40
  // m/s a step, a push they hold whole. Turned along one face and then
  // along the other, it came out as a speed along the second face, away
  // from the first, that the put-back to the tip never let the snow
  // travel: in the notch of faces turned 25 and -5 degrees it stayed
  // there at 0.05 m/s for as long as the run went on. Snow let go in the
  // tip sliding out along a face comes back and rests there.
  const double t = std::tan(35 * kPi / 180);
  const Notch notches[] = {{15, -15}, {-15, 15}, {5, -5}, {25, -5}, {5, -40}};
  for (const Notch& notch : notches) {
    for (const double speed : {0.0, 0.02, 0.05, 0.1}) {
      SCOPED_TRACE(std::to_string(notch.left) + ", " + std::to_string(notch.right) + " at " +
                   std::to_string(speed) + " m/s");
      Flow flow(phase_test::Slope(35, 10, 300, 40));
      flow.SphKernel(0, 10);
      flow.p.frictionCode = sw_friction::kChezyMohrCoulomb;
      flow.p.friction = {1e9, 0, 0.2};
      flow.p.dt = 0.1;
      addWall(flow, &notch, notchCrossing,
              [](const TQ_Vec& at) { return std::fabs(at.x - 150) < 10; });
      // Out of the tip along the face that bounds the open ground on the
      // side of lower y.
      const double k = std::tan(std::max(notch.left, notch.right) * kPi / 180);
      const double l = std::hypot(k, 1);
      const TQ_Vec out(-k / l * speed, -1 / l * speed, t * k / l * speed);
      ASSERT_TRUE(flow.Add(150 - 1e-6, 20, 1000, out));
      double fastest = 0;
      for (int step = 0; step < 20; step++) {
        ASSERT_TRUE(flow.Step());
        if (step >= 10) fastest = std::max(fastest, flow.v[0].Length());
      }
      EXPECT_LT(fastest, 1e-9);
      EXPECT_NEAR(flow.x[0].x, 150, 0.01);
      EXPECT_NEAR(flow.x[0].y, 20, 0.01);
    }
  }
}

// A notch whose tip stands at (150, 20) on the 35 degree slope, its open
// ground a wedge opening uphill between two faces 15 m long: one turned
// up degrees towards +y from the way uphill, the other down degrees
// towards -y. Drawn as one line, the lower face's far end to the tip to
// the upper face's far end, or as two walls whose ends meet at the tip.
// The dam lies right of the way a line is drawn.
struct NotchSide {
  TQ_Vec from, to;  // on the plan
};

struct DrawnNotch {
  NotchSide sides[2];
  int first, count;  // the sides this wall is drawn along
};

DrawnNotch drawnNotch(double up, double down, int first, int count) {
  const double u = up * kPi / 180, d = down * kPi / 180;
  const TQ_Vec tip(150, 20, 0);
  const TQ_Vec lower = tip + TQ_Vec(-std::cos(d), -std::sin(d), 0) * 15.0;
  const TQ_Vec upper = tip + TQ_Vec(-std::cos(u), std::sin(u), 0) * 15.0;
  return {{{lower, tip}, {tip, upper}}, first, count};
}

// As a wall line answers a path: the first of its sides crossed into the
// dam, in the order drawn.
int drawnNotchCrossing(const void* w, const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                       TQ_Vec& tangent) {
  const auto& notch = *static_cast<const DrawnNotch*>(w);
  const double t = std::tan(35 * kPi / 180);
  for (int k = notch.first; k < notch.first + notch.count; k++) {
    const NotchSide& side = notch.sides[k];
    const TQ_Vec along = side.to - side.from;
    const double length = std::hypot(along.x, along.y);
    const TQ_Vec u = along * (1 / length);
    // Positive on the dam's side.
    const auto ahead = [&](const TQ_Vec& p) {
      return (p.x - side.from.x) * u.y - (p.y - side.from.y) * u.x;
    };
    const double fa = ahead(a), fb = ahead(b);
    if (!(fa <= 0 && fb > 0)) continue;
    const double f = fa / (fa - fb);
    const TQ_Vec at(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), 0);
    const double s = (at.x - side.from.x) * u.x + (at.y - side.from.y) * u.y;
    if (s < 0 || s > length) continue;
    foot = TQ_Vec(at.x, at.y, -t * at.x);
    crown = TQ_Vec(at.x, at.y, -t * at.x + 10);
    tangent = u;
    return 1;
  }
  return 0;
}

TEST(SW_SimulationPhysics, SnowInANotchOfTwoWallsEndsWhereOneLineThroughBothPutsIt) {
  // Snow on a face or in the notch's middle, a way up from the tip, let
  // go into the notch or up out of it. Drawn as two walls, the notch
  // turned the snow twice a pass where one line turns it once, and a step
  // it took four turns to settle ended elsewhere: in a notch of 10 and 20
  // degrees, snow let go 0.5 m up a face at 3 m/s into it came to rest
  // 5 cm from where the line held it, snow sent up 2 m from the tip at 3
  // m/s came back 24 cm off, and at a step one drawing held the snow
  // still where the other let it slide at 0.9 m/s. Drawn either way, the
  // snow never stands still two steps running keeping a speed.
  const double t = std::tan(35 * kPi / 180);
  struct Opening {
    double up, down;  // degrees
  };
  const Opening notches[] = {{5, 5}, {10, 20}, {20, 10}, {30, 30}, {45, 15}, {60, 60}, {2, 40}};
  enum Start { kLowerFace, kUpperFace, kMiddle };
  for (const Opening& notch : notches)
    for (const Start start : {kLowerFace, kUpperFace, kMiddle})
      for (const double way : {0.1, 0.5, 2.0})
        for (const double speed : {0.0, 0.2, 1.0, -0.2, -3.0}) {
          const char* named[] = {"the lower face", "the upper face", "the middle"};
          SCOPED_TRACE(std::to_string(notch.up) + "/" + std::to_string(notch.down) +
                       " degrees, from " + named[start] + " " + std::to_string(way) +
                       " m up at " + std::to_string(speed) + " m/s");
          const DrawnNotch line = drawnNotch(notch.up, notch.down, 0, 2),
                           lower = drawnNotch(notch.up, notch.down, 0, 1),
                           upper = drawnNotch(notch.up, notch.down, 1, 1);
          // Towards the tip along the start's face, or the notch's middle.
          const double d = notch.down * kPi / 180, u = notch.up * kPi / 180;
          const double along = start == kLowerFace   ? d
                               : start == kUpperFace ? -u
                                                     : 0.5 * (d - u);
          const TQ_Vec in(std::cos(along), std::sin(along), 0);
          const TQ_Vec off = start == kLowerFace   ? TQ_Vec(-in.y, in.x, 0)
                             : start == kUpperFace ? TQ_Vec(in.y, -in.x, 0)
                                                   : TQ_Vec();
          const TQ_Vec at = TQ_Vec(150, 20, 0) - in * way + off * 1e-6;
          const TQ_Vec v0 = TQ_Vec(in.x, in.y, -t * in.x) * (speed / std::hypot(1, t * in.x));
          std::vector<Flow> flows;
          flows.reserve(3);
          for (int drawing = 0; drawing < 3; drawing++) {
            flows.emplace_back(phase_test::Slope(35, 10, 300, 40));
            Flow& flow = flows.back();
            flow.SphKernel(0, 10);
            flow.p.frictionCode = sw_friction::kChezyMohrCoulomb;
            flow.p.friction = {1e9, 0, 0.2};
            flow.p.dt = 0.1;
            const auto near = [](const TQ_Vec& c) { return std::fabs(c.x - 150) < 20; };
            if (drawing == 0) addWall(flow, &line, drawnNotchCrossing, near);
            const DrawnNotch* first = drawing == 1 ? &lower : &upper;
            if (drawing > 0) addWall(flow, first, drawnNotchCrossing, near);
            if (drawing > 0) addWall(flow, first == &lower ? &upper : &lower, drawnNotchCrossing, near);
            ASSERT_TRUE(flow.Add(at.x, at.y, 1000, v0));
          }
          int still = 0;  // steps running that kept a speed and went nowhere
          for (int step = 0; step < 20; step++) {
            for (int drawing = 0; drawing < 3; drawing++) {
              Flow& flow = flows[drawing];
              const TQ_Vec from = flow.x[0];
              const bool moving = flow.v[0].Length() > 1e-6;
              ASSERT_TRUE(flow.Step());
              if (drawing > 0) {
                EXPECT_NEAR(flow.x[0].x, flows[0].x[0].x, 1e-6) << "step " << step;
                EXPECT_NEAR(flow.x[0].y, flows[0].x[0].y, 1e-6) << "step " << step;
                EXPECT_NEAR((flow.v[0] - flows[0].v[0]).Length(), 0, 1e-6) << "step " << step;
                continue;
              }
              const bool went = std::hypot(flow.x[0].x - from.x, flow.x[0].y - from.y) > 1e-9;
              still = moving && !went && flow.v[0].Length() > 1e-6 ? still + 1 : 0;
              EXPECT_LT(still, 2) << "step " << step;
            }
            if (HasFailure()) return;
          }
        }
}

// A concave arc of a circle round (100, 100) of radius 20 m on the 35
// degree slope, from -30 to 90 degrees, drawn anticlockwise in chords of
// so many degrees: its dam, a 45 degree flank up to a crown 10 m above
// the foot, lies outside the circle. As a wall line answers a path: the
// first chord crossed into the dam, in the order drawn.
struct ChordedArc {
  double chord;  // degrees
};

int arcCrossing(const void* w, const TQ_Vec& a, const TQ_Vec& b, TQ_Vec& foot, TQ_Vec& crown,
                TQ_Vec& tangent) {
  const double chord = static_cast<const ChordedArc*>(w)->chord * kPi / 180;
  const int n = static_cast<int>(std::lround(120 * kPi / 180 / chord));
  const auto at = [&](int k) {
    const double angle = (-30 * kPi / 180) + k * chord;
    return TQ_Vec(100 + 20 * std::cos(angle), 100 + 20 * std::sin(angle), 0);
  };
  for (int k = 0; k < n; k++) {
    const TQ_Vec from = at(k), to = at(k + 1);
    const TQ_Vec along = to - from;
    const double length = std::hypot(along.x, along.y);
    const TQ_Vec u = along * (1 / length);
    const auto ahead = [&](const TQ_Vec& p) { return (p.x - from.x) * u.y - (p.y - from.y) * u.x; };
    const double fa = ahead(a), fb = ahead(b);
    if (!(fa <= 0 && fb > 0)) continue;
    const double f = fa / (fa - fb);
    const TQ_Vec x(a.x + f * (b.x - a.x), a.y + f * (b.y - a.y), 0);
    const double s = (x.x - from.x) * u.x + (x.y - from.y) * u.y;
    if (s < 0 || s > length) continue;
    foot = TQ_Vec(x.x, x.y, -std::tan(35 * kPi / 180) * x.x);
    crown = TQ_Vec(x.x + 10 * u.y, x.y - 10 * u.x, foot.z + 10);
    tangent = u;
    return 1;
  }
  return 0;
}

TEST(SW_SimulationPhysics, SnowSlidingAlongAFinelyDrawnConcaveArcFollowsIt) {
  // Snow the slope presses into the arc is put onto the chord it crossed,
  // and there it may still lie behind the next: the arc turned it once at
  // every chord its step reached, and a fourth turn, counted as a notch's,
  // caught it and stopped it dead for good (at 20 m/s on chords of 0.5 or
  // 0.1 degrees, at 30 m/s even on chords of 2). However finely drawn, the
  // arc turns the snow round the circle: on the circle's side, no further
  // in than thrice what a step's straight path leaves it (L^2 / R), going
  // round, no faster than its drop allows, and keeping its speed along
  // the arc less the bed's friction, a step's pull of the slope and what
  // turning it by a step's angle L / R takes (within twice the angle
  // squared).
  const double R = 20, sine = std::sin(35 * kPi / 180), cosine = std::cos(35 * kPi / 180);
  const double J = 0.2 * g * cosine * 0.1;
  for (const double depth : {1.0, 5.0})
    for (const double chord : {2.0, 0.5, 0.1, 0.02})
      for (const double speed : {10.0, 20.0, 30.0}) {
        SCOPED_TRACE(std::to_string(chord) + " degree chords, " + std::to_string(speed) + " m/s, " +
                     std::to_string(depth) + " m deep");
        const ChordedArc arc{chord};
        Flow flow(phase_test::Slope(35, 10, 200, 200));
        flow.SphKernel(0, 10);
        flow.p.frictionCode = sw_friction::kChezyMohrCoulomb;
        flow.p.friction = {1e9, 0, 0.2};
        flow.p.dt = 0.1;
        flow.fieldDepth.assign(flow.fieldDepth.size(), static_cast<float>(depth));
        addWall(flow, &arc, arcCrossing, [](const TQ_Vec& c) {
          const double r = std::hypot(c.x - 100, c.y - 100);
          return r > 5 && r < 35;
        });
        // On the circle's side of the chord at -20 degrees, heading round.
        const double a0 = -20 * kPi / 180, inner = R * std::cos(0.5 * chord * kPi / 180) - 1e-3;
        ASSERT_TRUE(flow.Add(100 + inner * std::cos(a0), 100 + inner * std::sin(a0), 1000,
                             TQ_Vec(-std::sin(a0), std::cos(a0), 0) * speed));
        const double z0 = flow.x[0].z;
        double around = a0, along = speed;
        for (int step = 0; step < 8; step++) {
          ASSERT_TRUE(flow.Step());
          const TQ_Vec& x = flow.x[0];
          const double way = along * 0.1, r = std::hypot(x.x - 100, x.y - 100);
          EXPECT_LE(r, R + 1e-6) << "step " << step;
          EXPECT_GT(r, R - 3 * way * way / R) << "step " << step;
          const double angle = std::atan2(x.y - 100, x.x - 100);
          EXPECT_GT(angle - around, 0.5 * way / R) << "step " << step;
          around = angle;
          EXPECT_LE(flow.v[0].SquaredLength(), speed * speed + 2 * g * (z0 - x.z) + 1e-6)
              << "step " << step;
          const double turn = way / R;
          const double least = (along - J - g * sine * 0.1) * (1 - 2 * turn * turn);
          // Round the circle on the ground.
          const TQ_Vec round(-std::sin(angle), std::cos(angle), sine / cosine * std::sin(angle));
          along = flow.v[0].Dot(round) / round.Length();
          EXPECT_GT(along, least) << "step " << step;
          if (HasFailure()) return;
        }
      }
}

TEST(SW_SimulationPhysics, SnowLeavingTheDamIsNotThrownBackIntoIt) {
  // Released inside the dam and moving out: once mirrored back in, past
  // the crown, with the crown's limit as the only brake.
  const StraightWall wall{50, 0.5};
  Flow flow = wallFlow(wall, 1, -5);
  ASSERT_TRUE(flow.Step());
  EXPECT_NEAR(flow.x[0].x, 50.2 - 0.5, 1e-9);
  EXPECT_NEAR(flow.v[0].x, -5, 1e-9);
  EXPECT_NEAR(flow.v[0].y, 1, 1e-9);
}

TEST(SW_SimulationPhysics, InactiveWallLetsParticlesPass) {
  const StraightWall wall{50, 10};
  Flow flow = wallFlow(wall, 0, 5);
  flow.walls[0].active = false;
  ASSERT_TRUE(flow.Step());
  EXPECT_NEAR(flow.x[0].x, 50.3, 1e-9);
  EXPECT_NEAR(flow.v[0].x, 5, 1e-12);
}

}  // namespace

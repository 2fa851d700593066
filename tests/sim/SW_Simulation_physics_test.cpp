// Whole runs against physics that must hold whatever the numerics: the
// energy line of Coulomb friction, conservation of mass with and without
// entrainment, energy in a frictionless bowl, the front of a dam break, and
// the exported peak rasters read back by GDAL. Each test prints what it
// measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SW_Mesh.h"
#include "SW_SourceLine.h"
#include "SW_WallLine.h"
#include "run_test_support.h"
#include "tq_test_support.h"

using sim_test::S;

namespace {

using run_test::g;
using run_test::kPi;
using run_test::Report;
using run_test::RunTree;

// A 30 degree slope for 200 m bending over 100 m onto a flat runout (its
// height falls linearly, then quadratically to 0 at x = 300).
double slopeToRunout(double x, double) {
  const double s = std::tan(30 * kPi / 180), L = 200, R = 100;
  if (x < L) return s * (L - x) + 0.5 * s * R;
  if (x < L + R) return 0.5 * s * (L + R - x) * (L + R - x) / R;
  return 0;
}

double degrees(double rise, double run) { return std::atan2(rise, run) * 180 / kPi; }

// Coulomb friction with angle delta, no turbulent drag, no centrifugal
// pressure, on the slope to the runout, 5 m cells.
struct CoulombRun : RunTree {
  explicit CoulombRun(int ny = 8) : RunTree(100, ny, 5, slopeToRunout) {}
  void Settings(double delta, int sphMode) {
    sim->Set("FrictionType", "Chezy + Mohr-Coulomb");
    sim->Set("BedFrictionAngle", std::to_string(delta).c_str());
    sim->Set("InternalFrictionAngle", std::to_string(std::max(delta, 30.0)).c_str());
    sim->Set("DynamicFrictionCoefficient", "0");
    sim->Set("CurvatureReductionFactor", "0");
    sim->Set("SubgridMixingFactor", "0");
    sim->Set("SphMode", std::to_string(sphMode).c_str());
    sim->Set("DeltaT", "0.05");
    sim->Set("DeltaOut", "1000");
    sim->Set("EndTime", "80");
  }
};

TEST(SW_SimulationRunPhysics, SingleParticleStopsOnItsEnergyLine) {
  // tan(alpha) = drop / horizontal travel = mu.
  CoulombRun w;
  w.Area(w.sim->_releaseAreas, 15, 15, 20, 20, 1.0);
  w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
  w.sim->Set("NumParticles", "1");
  w.Settings(20, 2);
  w.Attach();
  ASSERT_EQ(w.P().NumParticles(), 1);
  const TQ_Vec start = w.P()._position->_x[0];
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(w.P().NumParticles(), 1);
  const TQ_Vec end = w.P()._position->_x[0];
  EXPECT_LT(w.P()._velocityValues[0].Length(), 1e-3);  // at rest
  EXPECT_GT(end.x, 300);                                  // on the runout
  const double error = degrees(start.z - end.z, end.x - start.x) - 20;
  Report("energy_line_single_particle_deg", error);
  EXPECT_LT(std::fabs(error), 1.0);
}

TEST(SW_SimulationRunPhysics, CentreOfMassOfAFlowStopsOnItsEnergyLine) {
  // Lateral pressure spreads the front ahead of the centre, so the angle of
  // the centre of mass is the test, not that of the tip.
  CoulombRun w(16);
  w.Area(w.sim->_releaseAreas, 20, 30, 40, 50, 1.5);
  w.Settings(20, 0);
  w.Attach();
  ASSERT_GT(w.P().NumParticles(), 20);
  const TQ_Vec start = run_test::CentreOfMass(w.P());
  const double mass = w.P().TotalMass();
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const TQ_Vec end = run_test::CentreOfMass(w.P());
  const double error = degrees(start.z - end.z, end.x - start.x) - 20;
  Report("energy_line_centre_of_mass_deg", error);
  EXPECT_LT(std::fabs(error), 1.5);
  // Nothing left the mesh, nothing was entrained: the mass is the released one.
  const double drift = std::fabs(w.P().TotalMass() - mass) / mass;
  Report("mass_rel_change_without_entrainment", drift);
  EXPECT_LT(drift, 1e-6);
}

TEST(SW_SimulationRunPhysics, EntrainedMassIsWhatTheCellsLost) {
  CoulombRun w(16);
  w.Area(w.sim->_releaseAreas, 20, 30, 40, 50, 1.5);
  // 0.3 m of snow of 100 kg/m3 along the track.
  w.Area(w.sim->_entrainmentAreas, 60, 0, 250, 80, 0.3, 100);
  w.Settings(20, 0);
  w.sim->Set("EndTime", "40");
  w.Attach();
  const std::vector<float> before(w.sim->_entrainmentMass->values.data,
                                  w.sim->_entrainmentMass->values.data +
                                      w.sim->_entrainmentMass->values.count);
  const double released = w.P().TotalMass();
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  double taken = 0;
  const SW_ScalarField& after = *w.sim->_entrainmentMass;
  ASSERT_EQ(after.values.count, static_cast<int>(before.size()));
  for (int c = 0; c < after.values.count; c++)
    taken += (before[c] - after.values[c]) * w.mesh->CellNormal(c).Length();
  // Snow that spread over the side borders took what it had entrained.
  const double gained =
      w.P().TotalMass() + w.sim->_ledgerLeft + w.sim->_ledgerLight - released;
  Report("entrainment_left_over_the_border_kg", w.sim->_ledgerLeft);
  ASSERT_GT(taken, 0.05 * released);  // the flow did entrain
  const double error = std::fabs(gained - taken) / taken;
  Report("entrainment_mass_balance_rel_error", error);
  EXPECT_LT(error, 1e-4);
}

// A block of snow (1 m deep unless given) released on a plane of slope
// theta (degrees)
// with "Chezy + Mohr-Coulomb", delta 20 and no dynamic friction, run as
// users run it: SPH mode, DeltaT 0.1, the other settings at their defaults.
struct PlaneRun : RunTree {
  explicit PlaneRun(double theta, double depth = 1.0)
      : RunTree(40, 12, 5, [theta](double x, double) {
          return std::tan(theta * kPi / 180) * (200 - x);
        }) {
    Area(sim->_releaseAreas, 20, 20, 40, 40, depth);
    sim->Set("FrictionType", "Chezy + Mohr-Coulomb");
    sim->Set("BedFrictionAngle", "20");
    sim->Set("DynamicFrictionCoefficient", "0");
    sim->Set("SphMode", "2");
    sim->Set("DeltaT", "0.1");
    sim->Set("DeltaOut", "1000");
    sim->Set("MassPerParticleDeterminationMethod", "delta-depth per particle");
    sim->Set("DeltaDepthPerParticle", std::to_string(depth / 2).c_str());
    Attach();
  }
};

TEST(SW_SimulationRunPhysics, BlockOnAPlaneStartsAtOnceAtTheDefaultStep) {
  // 30 degrees: the centre of mass gains g (sin theta - tan delta cos
  // theta) per second from the first step (9.06 m/s at 5 s); the
  // spreading of the block costs it little. The same with the dry friction
  // given as a user formula, which the solver cannot take apart.
  for (const bool user : {false, true}) {
    PlaneRun w(30);
    ASSERT_GT(w.P().NumParticles(), 4);
    if (user) {
      w.sim->Set("FrictionType", "dry_formula");  // no such script: the inline formula
      const std::string law = "return " + std::to_string(std::tan(20 * kPi / 180)) + " * p;";
      w.sim->Set("BottomShearStressFormula", law.c_str());
      ASSERT_EQ(S(TQ_Object::_execStatus), "");
    }
    w.sim->Set("EndTime", "5");
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    const double theta = 30 * kPi / 180;
    const double expected =
        g * (std::sin(theta) - std::tan(20 * kPi / 180) * std::cos(theta)) * 5;
    TQ_Vec momentum(0, 0, 0);
    double mass = 0;
    for (int i = 0; i < w.P().NumParticles(); i++) {
      momentum += static_cast<double>(w.P()._massValues[i]) * w.P()._velocityValues[i];
      mass += w.P()._massValues[i];
    }
    const double speed = momentum.Length() / mass;
    Report(user ? "block_from_rest_speed_at_5s_user_law" : "block_from_rest_speed_at_5s", speed);
    EXPECT_NEAR(speed, expected, 0.03 * expected) << user;
  }
}

TEST(SW_SimulationRunPhysics, BlockBelowItsFrictionAngleDoesNotMove) {
  // 15 degrees with delta 20: gravity along the bed is below the friction,
  // and so is the push of the edges of a thin layer (the edges of a deep
  // block spread).
  PlaneRun w(15, 0.1);
  ASSERT_GT(w.P().NumParticles(), 4);
  const int n = w.P().NumParticles();
  const std::vector<TQ_Vec> start(w.P()._position->_x.data, w.P()._position->_x.data + n);
  w.sim->Set("EndTime", "10");
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(w.P().NumParticles(), n);
  double moved = 0;
  for (int i = 0; i < n; i++) {
    moved = std::max(moved, (w.P()._position->_x[i] - start[i]).Length());
    EXPECT_EQ(w.P()._velocityValues[i].Length(), 0) << i;
  }
  Report("block_below_friction_angle_moved_m", moved);
  // The speeds are exactly 0; the positions only change by the rounding of
  // the projection onto the terrain.
  EXPECT_LT(moved, 1e-9);
}

TEST(SW_SimulationRunPhysics, SnowOnASlopeBelowASteepFrictionAngleStaysWhereItLies) {
  // 80,000 kg on a 30 degree plane of 10 m cells, mesh mode, DeltaT 0.1:
  // the classic law and "Chezy + Mohr-Coulomb" (internal friction angle
  // above the bed's) hold it up to the largest angles a user may give.
  struct Case {
    const char* law;
    bool internal;
  };
  for (const Case law : {Case{"", false}, Case{"Chezy + Mohr-Coulomb", true}}) {
    for (const double delta : {45.0, 80.0, 88.5, 89.9, 89.99}) {
      RunTree w(10, 4, 10, [](double x, double) { return std::tan(30 * kPi / 180) * (100 - x); });
      w.Area(w.sim->_releaseAreas, 10, 10, 30, 30, 1);
      if (*law.law) w.sim->Set("FrictionType", law.law);
      w.sim->Set("BedFrictionAngle", std::to_string(delta).c_str());
      if (law.internal)
        w.sim->Set("InternalFrictionAngle", std::to_string((delta + 90) / 2).c_str());
      w.sim->Set("DeltaT", "0.1");
      w.sim->Set("EndTime", "2");
      w.Attach();
      const int n = w.P().NumParticles();
      ASSERT_GT(n, 4);
      const std::vector<TQ_Vec> start(w.P()._position->_x.data, w.P()._position->_x.data + n);
      w.sim->Set("Run", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << law.law << " " << delta;
      ASSERT_EQ(w.P().NumParticles(), n) << law.law << " " << delta;
      double moved = 0, speed = 0;
      for (int i = 0; i < n; i++) {
        moved = std::max(moved, (w.P()._position->_x[i] - start[i]).Length());
        speed = std::max(speed, w.P()._velocityValues[i].Length());
      }
      EXPECT_EQ(speed, 0) << law.law << " " << delta;
      EXPECT_LT(moved, 1e-9) << law.law << " " << delta;
    }
  }
}

TEST(SW_SimulationRunPhysics, SnowMovingAtASteepInternalFrictionAngleStaysOnTheSlope) {
  // 20 m of 1 m deep snow in the middle of a 400 m, 30 degree plane, mesh
  // mode, DeltaT 0.1: near 90 degrees the passive coefficient (~4 / cos^2)
  // must not throw the moving snow off the plane; it slides down about as
  // far as with an ordinary internal friction angle.
  for (const char* law : {"", "Chezy + Mohr-Coulomb"}) {
    double reference = 0;
    for (const double phi : {35.0, 85.0, 89.9, 89.99}) {
      RunTree w(40, 4, 10, [](double x, double) { return std::tan(30 * kPi / 180) * (400 - x); });
      w.Area(w.sim->_releaseAreas, 190, 10, 210, 30, 1);
      if (*law) w.sim->Set("FrictionType", law);
      w.sim->Set("InternalFrictionAngle", std::to_string(phi).c_str());
      w.sim->Set("DeltaT", "0.1");
      w.sim->Set("EndTime", "8");
      w.Attach();
      const int n = w.P().NumParticles();
      ASSERT_GT(n, 4);
      const TQ_Vec start = run_test::CentreOfMass(w.P());
      w.sim->Set("Run", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << law << " " << phi;
      EXPECT_EQ(w.Count("particles removed"), 0) << law << " " << phi;
      ASSERT_EQ(w.P().NumParticles(), n) << law << " " << phi;
      const double travel = run_test::CentreOfMass(w.P()).x - start.x;
      double speed = 0;
      for (int i = 0; i < n; i++) speed = std::max(speed, w.P()._velocityValues[i].Length());
      Report((std::string(*law ? law : "classic") + " travel at " + std::to_string(phi)).c_str(),
             travel);
      // Frictionless sliding for 8 s reaches g sin 30 * 8 = 39 m/s.
      EXPECT_LT(speed, 39) << law << " " << phi;
      if (phi == 35.0) {
        reference = travel;
        ASSERT_GT(reference, 10) << law;
      } else {
        EXPECT_NEAR(travel, reference, 0.25 * reference) << law << " " << phi;
      }
    }
  }
}

TEST(SW_SimulationRunPhysics, SteepInternalFrictionAngleMakesNoEnergyAtAnyStep) {
  // 1 m of snow at the bottom of a trough (its surface 2.7 m above the
  // lowest point) and in the middle of a 30 degree plane, mesh mode, both
  // laws, internal friction angles near 90 degrees, DeltaT 0.1 down to
  // 0.01: after every step all particles are there and none moves faster
  // than frictionless sliding from the highest snow surface allows,
  // v^2 <= 2 g (zTop - z).
  struct Terrain {
    const char* name;
    bool trough;
    double x0, y0, top, endTime;
  };
  const Terrain terrains[] = {
      // The trough of radius 30 m across the middle of a 400 m square.
      {"trough", true, 190, 190, 30 - std::sqrt(30.0 * 30 - 10 * 10) + 1, 10},
      {"plane", false, 190, 10, std::tan(30 * kPi / 180) * (400 - 190) + 1, 8},
  };
  for (const Terrain& t : terrains) {
    for (const char* law : {"", "Chezy + Mohr-Coulomb"}) {
      for (const double phi : {85.0, 89.0, 89.9, 89.99}) {
        for (const double dt : {0.1, 0.05, 0.025, 0.01}) {
          const std::string what = std::string(t.name) + " " + (*law ? law : "classic") + " " +
                                   std::to_string(phi) + " DeltaT " + std::to_string(dt);
          RunTree w(40, t.trough ? 40 : 4, 10, [](double x, double) {
            return std::tan(30 * kPi / 180) * (400 - x);
          });
          if (t.trough) {
            w.mesh->Set("Inclination", "30");
            w.mesh->Set("SetToPlane", "");
          }
          w.Area(w.sim->_releaseAreas, t.x0, t.y0, t.x0 + 20, t.y0 + 20, 1);
          if (*law) w.sim->Set("FrictionType", law);
          w.sim->Set("InternalFrictionAngle", std::to_string(phi).c_str());
          w.Attach();
          const int n = w.P().NumParticles();
          ASSERT_GT(n, 4) << what;
          // The steps one by one, to look at every one of them.
          w.sim->ComputeEarthPressureCoefficients();
          w.sim->UpdateCellResistances();
          SW_WallMap walls;
          ASSERT_EQ(w.sim->UpdateWallLines(walls), 0);
          double worst = -1e30;  // v^2 - 2 g (zTop - z), m2/s2
          for (long k = 0; k < std::lround(t.endTime / dt); k++) {
            w.sim->ComputeTimeStep(k * dt, dt, walls);
            ASSERT_EQ(w.sim->_stepFailure, 0) << what;
            ASSERT_EQ(w.P().NumParticles(), n) << what << ", step " << k;
            for (int i = 0; i < n; i++) {
              const double v2 = w.P()._velocityValues[i].SquaredLength();
              const double z = w.P()._position->_x[i].z;
              worst = std::max(worst, v2 - 2 * g * std::max(t.top - z, 0.0));
            }
          }
          EXPECT_EQ(w.Count("particles removed"), 0) << what;
          EXPECT_LE(worst, 0) << what;
        }
      }
    }
  }
}

TEST(SW_SimulationRunPhysics, DeepSnowThrownIntoAGullyOrACounterSlopeMakesNoEnergy) {
  // 10 m of snow, 5 m cells, internal friction angle 89.99, DeltaT 0.1:
  // down a 50 degree slope in a gully whose sides rise at 40 degrees onto a
  // flat, and down a 60 degree slope against a 30 degree counter-slope.
  // Where the flow piles up, the capped passive push must not throw snow
  // faster than frictionless sliding from the highest snow surface.
  struct Case {
    const char* name;
    const char* law;
    double slope, counter, gully, y0, y1;
    int ny;
    double endTime;
  };
  const Case cases[] = {
      {"gully", "Chezy + Mohr-Coulomb", 50, 0, 40, 40, 60, 20, 15},
      {"counter-slope", "", 60, 30, 0, 130, 170, 60, 20},
  };
  for (const Case& c : cases) {
    const double tb = std::tan(c.slope * kPi / 180), tc = std::tan(c.counter * kPi / 180);
    const double tg = std::tan(c.gully * kPi / 180), mid = c.ny * 5 / 2.0;
    RunTree w(100, c.ny, 5, [=](double x, double y) {
      return (x < 150 ? (150 - x) * tb : (x - 150) * tc) + std::fabs(y - mid) * tg;
    });
    // 10 m of snow over the sloped ground (10 / cos(slope) of it vertically).
    w.Area(w.sim->_releaseAreas, 20, c.y0, 60, c.y1, 10);
    if (*c.law) w.sim->Set("FrictionType", c.law);
    w.sim->Set("InternalFrictionAngle", "89.99");
    w.Attach();
    const int n = w.P().NumParticles();
    ASSERT_GT(n, 100) << c.name;
    double top = -1e30;
    for (int i = 0; i < n; i++) top = std::max(top, double(w.P()._position->_x[i].z));
    top += 10 / std::cos(c.slope * kPi / 180);
    w.sim->ComputeEarthPressureCoefficients();
    w.sim->UpdateCellResistances();
    SW_WallMap walls;
    ASSERT_EQ(w.sim->UpdateWallLines(walls), 0);
    const double dt = 0.1;
    double worst = -1e30;  // v^2 - 2 g (zTop - z), m2/s2
    for (long k = 0; k < std::lround(c.endTime / dt); k++) {
      w.sim->ComputeTimeStep(k * dt, dt, walls);
      ASSERT_EQ(w.sim->_stepFailure, 0) << c.name;
      for (int i = 0; i < w.P().NumParticles(); i++) {
        const double v2 = w.P()._velocityValues[i].SquaredLength();
        worst = std::max(worst, v2 - 2 * g * std::max(top - w.P()._position->_x[i].z, 0.0));
      }
    }
    Report((std::string(c.name) + ": most v^2 - 2 g dz (m2/s2)").c_str(), worst);
    EXPECT_EQ(w.P().NumParticles(), n) << c.name;
    EXPECT_LE(worst, 0) << c.name;
  }
}

// One particle for a whole release ("direct" mass per particle): on a 30
// degree plane its mass sits on its cell's four corners, and the hump it
// makes there holds it like a stiff spring. At DeltaT 0.1 the step let it
// swing ever wider until it was thrown off the plane, where at DeltaT
// 0.025 it barely moved. Every step now carries that swing, or beyond the
// most sub-steps (DeltaT 2) lets the particle's own part of the push give
// way: the answer is the small step's, and nothing runs faster than
// frictionless sliding allows.
TEST(SW_SimulationRunPhysics, ALoneHeavyParticleMovesAlikeAtEveryStep) {
  const double steps[] = {0.025, 0.1, 0.05, 2};
  for (const bool triangles : {false, true}) {
    const std::string mesh = triangles ? "triangles, DeltaT " : "squares, DeltaT ";
    double fine = 0;  // the largest peak pressure at the smallest step, kPa
    for (const double dt : steps) {
      const std::string what = mesh + std::to_string(dt);
      RunTree w(48, 24, 5, [](double x, double) { return x * std::tan(30 * kPi / 180); });
      if (triangles) {
        w.mesh->TriangulatePoints();
        w.mesh->ComputeVertexNormals();
      }
      w.Area(w.sim->_releaseAreas, 130, 20, 230, 100, 0.3);
      w.sim->Set("FrictionType", "kovirAT");
      w.sim->Set("MassPerParticleDeterminationMethod", "direct");
      w.sim->Set("MassPerParticle", "600000");
      w.sim->Set("DeltaT", std::to_string(dt).c_str());
      w.sim->Set("DeltaOut", "1000");
      w.sim->Set("EndTime", "8");
      w.Attach();
      // One on the squares and on the triangles: the count is the size's.
      const int n = w.P().NumParticles();
      ASSERT_EQ(n, 1) << what;
      std::vector<double> top;
      for (int i = 0; i < n; i++) top.push_back(w.P()._position->_x[i].z);
      w.sim->Set("Run", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << what;
      EXPECT_EQ(S(w.sim->Status()), "finished") << what;
      ASSERT_EQ(w.P().NumParticles(), n) << what;  // none thrown off the plane
      const TQ_List<float>& peaks = w.sim->_dynamicPeakPressure->values;
      double peak = 0;
      for (int k = 0; k < peaks.count; k++) peak = std::max(peak, double(peaks.data[k]));
      Report(("lone particle, largest peak pressure (kPa): " + what).c_str(), peak);
      // A lone particle has no pressure to spend: it is no faster than its
      // fall, nor than a fall from the top of the plane.
      for (int i = 0; i < n; i++) {
        const double speed = w.P()._velocityValues[i].Length();
        const double fall = n == 1 ? top[i] - w.P()._position->_x[i].z : 140.0;
        EXPECT_LE(speed * speed, 2 * g * std::max(fall, 0.0) + 1e-6) << what;
      }
      EXPECT_LE(std::sqrt(1000 * peak / 200), std::sqrt(2 * g * 140)) << what;  // p = 0.001 rho v^2
      if (dt == steps[0]) {
        fine = peak;
      } else if (dt < 1) {
        EXPECT_NEAR(peak, fine, 0.05 * fine + 0.1) << what;
      }
    }
  }
}

TEST(SW_SimulationRunPhysics, DeepFlowAtASlopeBreakRunsOutAlikeAtHalfTheStep) {
  // 8 m of snow on a 35 degree slope that breaks onto a flat runout,
  // "kovirAT", the default internal friction angle of 35 degrees: where the
  // explicit push is stable, its bound must not move the result, so the
  // runout at DeltaT 0.05 is that at 0.025 within 1.5 %.
  double runout[2] = {0, 0};
  const double steps[2] = {0.05, 0.025};
  for (int k = 0; k < 2; k++) {
    RunTree w(180, 30, 5, [](double x, double) {
      return x < 300 ? (300 - x) * std::tan(35 * kPi / 180) : 0.0;
    });
    w.Area(w.sim->_releaseAreas, 50, 50, 100, 100, 8);
    w.sim->Set("FrictionType", "kovirAT");
    w.sim->Set("DeltaDepthPerParticle", "2");
    w.sim->Set("DeltaT", std::to_string(steps[k]).c_str());
    w.sim->Set("DeltaOut", "1000");
    w.sim->Set("EndTime", "30");
    w.Attach();
    const int n = w.P().NumParticles();
    ASSERT_GT(n, 100);
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(w.P().NumParticles(), n);
    double still = 0;
    for (int i = 0; i < n; i++) {
      runout[k] = std::max(runout[k], w.P()._position->_x[i].x);
      still = std::max(still, w.P()._velocityValues[i].Length());
    }
    EXPECT_LT(still, 0.5) << "DeltaT " << steps[k];  // the deposit is at rest
    Report(("slope break runout at DeltaT " + std::to_string(steps[k])).c_str(), runout[k]);
  }
  EXPECT_GT(runout[1], 400);  // well out on the flat
  EXPECT_NEAR(runout[0], runout[1], 0.015 * runout[1]);
}

// Snow down a slope onto a flat runout at the default step. Where one step
// cannot carry the lateral push (deep, fast snow at the break), where a
// particle would cross more than 0.4 of a cell in it (fast snow on 2 m
// cells), or where entrainment would change a particle's mass or speed by
// more than a twentieth or take a quarter of its cell's snow (snow picked
// up on a bend), the step is divided, and the sub-steps are chosen
// again inside the step (a front reaching the foot), so runout, peak
// pressure and largest speed are those of a short step (0.025). On
// domains this coarse (some 800 particles) one particle's runout and one
// node's peak scatter by 4 % and 13 % between steps at which nothing binds
// (0.02, 0.025, 0.03), so the runout is where all but the farthest 1 % of
// the mass lies and the peak is the mean of the ten highest nodes.
struct StepCase {
  const char* name;
  double cell;
  int nx, ny;
  double slope;  // degrees, down to the foot at x = foot
  double foot;
  double bend;   // m: the slope turns onto the flat along a parabola this long
  double x0, y0, x1, y1, depth;  // the release, m
  double perParticle;            // DeltaDepthPerParticle, m
  bool coulomb;   // "Chezy + Mohr-Coulomb" (else "kovirAT")
  double cover;   // m of snow of 150 kg/m3 on the bend (x 300..450), 0: none
  double endTime;
  bool undivided;  // nothing binds at 0.025
  bool finest;     // also against 0.0125 and on three threads
  bool threaded = false;  // also on three threads, bit for bit
  bool atRest = false;    // the deposit lies still at the end, no deeper than it may
  int sphMode = 0;
  const char* law = nullptr;  // a friction type other than the two above
  double enthalpy = -20500;   // J/kg of the released snow
  double besideDepth = 0;     // m: a second release 400 m across the slope from the first
  double measuredBelowY = 1e30;  // m: runout and peaks of what lies at smaller y only
  // The cover's extent (y1 < 0: across the whole mesh) and density.
  double coverX0 = 300, coverX1 = 450, coverY0 = 0, coverY1 = -1;
  double coverDensity = 150;
  double shearResistance = 0;  // Pa: EntrainmentShearResistance
  double deformationResistance = 0;  // J/kg: EntrainmentDeformationResistance
  bool metWhole = false;       // no step at 0.025 leaves a bound unmet
  double vee = 0;  // rise per metre away from the mesh's middle in y: a V gully
  // The same ground as a triangulated point cloud: the grid's points, each
  // inner one with a partner this far off (m; 0: none), as surveys hold.
  bool triangulated = false;
  double pairGap = 0;
  int clusterSize = 0;    // each inner point with this many partners pairGap off (0: one)
  double lineSpacing = 0;  // m: a break line of points this far apart across the path
  double lineX = 0;        // m: where the break line crosses the path
  // A trench across the path: the grid line at trenchX lowered by
  // trenchDepth, the next one moved to farWall beyond it (a steep far wall
  // when farWall is short of a cell). The peaks are those from
  // measuredFromX on.
  double trenchX = 0, trenchDepth = 0, farWall = 0;
  const char* breakLinesAngle = nullptr;
  double measuredFromX = -1e30;
  bool setUpAsARun = false;  // set up as a run is (a script law is asked what it holds)
  long long mostDivided = -1;  // at most this many steps divided at DeltaT 0.1 (-1: any)
  // A dam across the whole path: its crown line at damX, damCrown m above
  // the ground there, flanks of damSlope degrees (damCrown 0: none).
  double damX = 0, damCrown = 0, damSlope = 45;
  // Dams drawn as these lines instead, crowns damCrown m above the ground
  // at each vertex.
  std::vector<std::vector<std::pair<double, double>>> damLines = {};
  double restitution = 0;  // the dams' RestitutionCoefficient
  // The particle-size measures are means over the set-up's placement and
  // draws - 1 releases scattered anew inside their cells.
  int draws = 1;
  // Where a particle counts towards fastestLate (everywhere when empty).
  std::function<bool(const TQ_Vec&)> lateWithin = nullptr;
  double lateWindow = 1;  // s: the run's end over which fastestLate is taken
};

struct StepOutcome {
  double runout = 0, peak = 0, speed = 0;
  double reach = 0;  // m: the farthest node whose peak pressure passed 1 kPa
  double deepest = 0, fastest = 0;  // the deposit at the end: m, m/s
  long long divided = 0;
  long long dividedApartFromPull = 0;  // by the push, the travel or the entrainment
  long long unmet = 0;                 // steps that went on with a bound unmet at the cap
  long long byBound[4] = {0, 0, 0, 0};  // steps divided by the push, travel, entrainment, pull
  std::vector<TQ_Vec> x;
  double made = 0;   // m of snow a particle of the set-up's size carries on a level cell
  int particles = 0;  // made by the set-up
  double cpu = 0;     // s of the steps
  double fastestEver = 0;  // m/s: the fastest particle at any step end
  // m/s: the fastest particle at any step end of the run's last second (or
  // the case's lateWindow). A deposit that rests every other step shows at
  // rest or not by which step the run ends on; over a second it shows its
  // motion.
  double fastestLate = 0;
  TQ_Vec fastestLateAt = TQ_Vec(0, 0, 0);  // where that particle was
};

// Each particle anywhere in the part of its cell the release covers (the
// mesh is a grid: a cell is the box of its corners), drawn with seed; the
// counts and masses a cell gets stay the set-up's.
void scatterRelease(RunTree& w, const StepCase& c,
                    const std::function<double(double, double)>& ground, int seed) {
  SW_Particles& s = *w.sim->_particles;
  std::mt19937 draw(static_cast<unsigned>(seed));
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < s.NumParticles(); i++) {
    const IA4& corners = w.mesh->_lcv[s._cells[i]];
    double x0 = c.x0, x1 = c.x1, y0 = c.y0, y1 = c.y1;
    double cx0 = 1e300, cx1 = -1e300, cy0 = 1e300, cy1 = -1e300;
    for (int j = 0; j < 4; j++) {
      if (corners.v[j] < 0) continue;
      const TQ_Vec& q = w.mesh->_x[corners.v[j]];
      cx0 = std::min(cx0, q.x), cx1 = std::max(cx1, q.x);
      cy0 = std::min(cy0, q.y), cy1 = std::max(cy1, q.y);
    }
    x0 = std::max(x0, cx0), x1 = std::min(x1, cx1), y0 = std::max(y0, cy0), y1 = std::min(y1, cy1);
    TQ_Vec& x = s._position->_x.data[i];
    x.x = x0 + (x1 - x0) * unit(draw);
    x.y = y0 + (y1 - y0) * unit(draw);
    x.z = ground(x.x, x.y);
  }
  s.LoadFinalizePriv();
  w.sim->InvalidateFlowRegion();
  w.sim->UpdateFields(1e30f);
}

// One case at the step dt on the given worker threads; perParticle, when
// positive, replaces the case's particle size; a seed above 0 scatters the
// release's particles anew in their cells.
StepOutcome runStepCase(const StepCase& c, double dt, int threads, double perParticle = 0,
                        int seed = 0) {
  const double t = std::tan(c.slope * kPi / 180), foot = c.foot, bend = c.bend;
  const double middle = 0.5 * c.ny * c.cell, vee = c.vee;
  const auto ground = [=](double x, double y) {
    // A plane down to the bend, then a parabola whose slope falls to 0 at the foot.
    const double top = foot - bend, side = vee * std::fabs(y - middle);
    if (x < top) return (top - x) * t + 0.5 * t * bend + side;
    if (x < foot) return 0.5 * t * (foot - x) * (foot - x) / bend + side;
    return side;
  };
  RunTree w(c.nx, c.ny, c.cell, ground);
  if (c.triangulated) {
    const int grid = w.mesh->_x.count;
    const double xMax = c.nx * c.cell, yMax = c.ny * c.cell;
    for (int k = 0; k < grid && c.pairGap > 0; k++) {
      const TQ_Vec q = w.mesh->_x[k];
      if (!(q.x > 0 && q.x < xMax && q.y > 0 && q.y < yMax)) continue;
      const int partners = c.clusterSize > 0 ? c.clusterSize : 1;
      for (int m = 0; m < partners; m++) {
        const double a = 2.399963 * (k * 7 + m);  // every direction, none twice
        const double x = q.x + c.pairGap * std::cos(a), y = q.y + c.pairGap * std::sin(a);
        w.mesh->_x.Append(TQ_Vec(x, y, ground(x, y)));
      }
    }
    if (c.lineSpacing > 0)
      for (double y = 0.37; y < yMax; y += c.lineSpacing)
        w.mesh->_x.Append(TQ_Vec(c.lineX + 0.013, y, ground(c.lineX + 0.013, y)));
    w.mesh->TriangulatePoints();
    w.mesh->ComputeVertexNormals();
  }
  if (c.trenchDepth > 0) {
    for (int k = 0; k < w.mesh->_x.count; k++) {
      TQ_Vec& q = w.mesh->_x.data[k];
      if (std::fabs(q.x - c.trenchX) < 1e-9) q.z -= c.trenchDepth;
      if (std::fabs(q.x - (c.trenchX + c.cell)) < 1e-9) q.x = c.trenchX + c.farWall;
    }
    w.mesh->_cartesian = 0;
    w.mesh->ComputeConnectivity();
    w.mesh->ComputeVertexNormals();
  }
  if (c.breakLinesAngle) w.mesh->Set("BreakLinesAngle", c.breakLinesAngle);
  if (c.damCrown > 0) {
    auto* dam = w.add<SW_WallLine>("dam", {{c.damX, 0}, {c.damX, c.ny * c.cell}});
    dam->Set("BaseMeshName", "../../DHMs/plane_simulation");
    dam->Set("Heights", std::to_string(ground(c.damX, middle) + c.damCrown).c_str());
    dam->Set("Slopes", std::to_string(c.damSlope).c_str());
    w.sim->_wallLines->AppendObject("Areas/dam");
  }
  for (size_t k = 0; k < c.damLines.size(); k++) {
    const std::string id = "dam" + std::to_string(k);
    auto* dam = w.add<SW_WallLine>(id.c_str(), c.damLines[k]);
    std::string heights;
    for (const auto& [x, y] : c.damLines[k])
      heights += std::to_string(ground(x, y) + c.damCrown) + "%TQ_SEP%";
    dam->Set("Heights", heights.c_str());
    dam->Set("Slopes", std::to_string(c.damSlope).c_str());
    w.sim->_wallLines->AppendObject(("Areas/" + id).c_str());
  }
  w.Area(w.sim->_releaseAreas, c.x0, c.y0, c.x1, c.y1, c.depth)->Enthalpy = c.enthalpy;
  if (c.besideDepth > 0)
    w.Area(w.sim->_releaseAreas, c.x0, c.y0 + 400, c.x1, c.y1 + 400, c.besideDepth)->Enthalpy =
        c.enthalpy;
  if (c.cover > 0)
    w.Area(w.sim->_entrainmentAreas, c.coverX0, c.coverY0, c.coverX1,
           c.coverY1 < 0 ? c.ny * c.cell : c.coverY1, c.cover, c.coverDensity);
  if (c.coulomb) {
    w.sim->Set("FrictionType", "Chezy + Mohr-Coulomb");
    w.sim->Set("DynamicFrictionCoefficient", "0.004905");
    w.sim->Set("BedFrictionAngle", "11.309932");
  } else {
    w.sim->Set("FrictionType", c.law ? c.law : "kovirAT");
  }
  const double size = perParticle > 0 ? perParticle : c.perParticle;
  w.sim->Set("DeltaDepthPerParticle", std::to_string(size).c_str());
  w.sim->Set("SphMode", std::to_string(c.sphMode).c_str());
  if (c.shearResistance > 0)
    w.sim->Set("EntrainmentShearResistance", std::to_string(c.shearResistance).c_str());
  if (c.deformationResistance > 0)
    w.sim->Set("EntrainmentDeformationResistance",
               std::to_string(c.deformationResistance).c_str());
  if (c.restitution > 0)
    w.sim->Set("RestitutionCoefficient", std::to_string(c.restitution).c_str());
  w.sim->SetVariableValue("$n_threads", std::to_string(threads).c_str());
  w.Attach();
  if (c.setUpAsARun) {
    EXPECT_EQ(w.sim->Initialize(1), 0);
  }
  if (seed > 0) scatterRelease(w, c, ground, seed);
  StepOutcome o;
  o.made = w.sim->MassPerParticle / (c.cell * c.cell * w.sim->Density);
  o.particles = w.P().NumParticles();
  w.sim->ComputeEarthPressureCoefficients();
  w.sim->UpdateCellResistances();
  SW_WallMap walls;
  EXPECT_EQ(w.sim->UpdateWallLines(walls), 0);
  // As a run does: snow released under a flank starts at its foot, and no
  // step ends with snow inside a wall's body.
  EXPECT_EQ(w.sim->PutSnowOutOfWalls(0, 1), 0);
  const SW_Particles& p = w.P();
  const std::clock_t began = std::clock();
  for (long k = 0; k < std::lround(c.endTime / dt); k++) {
    w.sim->ComputeTimeStep(SW_Simulation::StepTime(0, k, dt), dt, walls);
    EXPECT_EQ(w.sim->_stepFailure, 0);
    if (w.sim->_stepFailure) break;
    EXPECT_EQ(w.sim->PutSnowOutOfWalls(0, 0), 0);
    const bool late = (k + 1) * dt > c.endTime - c.lateWindow - 1e-9;
    for (int i = 0; i < p.NumParticles(); i++) {
      const double speed = p._velocityValues[i].Length();
      o.fastestEver = std::max(o.fastestEver, speed);
      if (late && (!c.lateWithin || c.lateWithin(p._position->_x[i])) && speed > o.fastestLate) {
        o.fastestLate = speed;
        o.fastestLateAt = p._position->_x[i];
      }
    }
    if (w.sim->_lastSubsteps > 1) o.divided++;
    if (w.sim->_lastBounds & ~SW_Simulation::kBoundPull) o.dividedApartFromPull++;
    for (int b = 0; b < 4; b++) {
      if (w.sim->_lastSubsteps > 1 && (w.sim->_lastBounds & (1 << b))) o.byBound[b]++;
    }
  }
  w.sim->ReleaseWorkers();
  o.cpu = static_cast<double>(std::clock() - began) / CLOCKS_PER_SEC;
  o.unmet = w.sim->_unmetSteps;
  std::vector<std::pair<double, double>> reach;  // x, mass
  double measuredMass = 0;
  for (int i = 0; i < p.NumParticles(); i++) {
    if (p._position->_x[i].y < c.measuredBelowY) {
      reach.emplace_back(p._position->_x[i].x, p._massValues[i]);
      measuredMass += p._massValues[i];
    }
    o.x.push_back(p._position->_x[i]);
    o.x.push_back(p._velocityValues[i]);
    o.fastest = std::max(o.fastest, p._velocityValues[i].Length());
  }
  const TQ_List<float>& depth = w.sim->_flowDepth->values;
  for (int k = 0; k < depth.count; k++) o.deepest = std::max(o.deepest, double(depth[k]));
  std::sort(reach.rbegin(), reach.rend());
  double beyond = 0;
  for (const auto& [x, m] : reach) {
    o.runout = x;
    beyond += m;
    if (beyond >= 0.01 * measuredMass) break;
  }
  const TQ_List<float>& peaks = w.sim->_dynamicPeakPressure->values;
  std::vector<float> highest;
  for (int k = 0; k < peaks.count; k++)
    if (w.mesh->_x.data[k].y < c.measuredBelowY && w.mesh->_x.data[k].x >= c.measuredFromX) {
      highest.push_back(peaks.data[k]);
      if (peaks.data[k] > 1) o.reach = std::max(o.reach, w.mesh->_x.data[k].x);
    }
  std::partial_sort(highest.begin(), highest.begin() + 10, highest.end(), std::greater<>());
  // The largest speed of the flow, at the same nodes: one particle's or
  // one node's scatters by 8 % on 2 m cells.
  for (int k = 0; k < 10; k++) {
    o.peak += highest[k] / 10.0;
    o.speed += std::sqrt(1000.0 * highest[k] / 200) / 10.0;  // p = 0.001 rho v^2, kPa
  }
  return o;
}

// Runs each case at DeltaT 0.1 and 0.025 and compares.
void expectDefaultStepConverges(const std::vector<StepCase>& cases) {
#ifdef TQ_SANITIZED
  // The sanitizer build checks memory, not numerics: these studies run the
  // code of the small step cases for minutes there, so they run only in the
  // optimised build.
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  using Case = StepCase;
  using Outcome = StepOutcome;
  const auto run = [](const Case& c, double dt, int threads) {
    return runStepCase(c, dt, threads);
  };
  for (const Case& c : cases) {
    const std::string what = c.name;
    const Outcome coarse = run(c, 0.1, 0), fine = run(c, 0.025, 0);
    Report((what + ": runout at DeltaT 0.1 / 0.025").c_str(), coarse.runout / fine.runout);
    Report((what + ": peak pressure at DeltaT 0.1 / 0.025").c_str(), coarse.peak / fine.peak);
    Report((what + ": largest speed at DeltaT 0.1 / 0.025").c_str(), coarse.speed / fine.speed);
    Report((what + ": steps divided at DeltaT 0.1").c_str(), static_cast<double>(coarse.divided));
    // Out on the flat: deep snow well beyond the foot.
    EXPECT_GT(fine.runout, c.foot - c.bend + (c.depth > 1 ? 100 : 20)) << what;
    EXPECT_NEAR(coarse.runout, fine.runout, 0.02 * fine.runout) << what;
    EXPECT_NEAR(coarse.peak, fine.peak, 0.05 * fine.peak) << what;
    EXPECT_NEAR(coarse.speed, fine.speed, 0.05 * fine.speed) << what;
    if (c.mostDivided >= 0) {
      EXPECT_LE(coarse.divided, c.mostDivided) << what;
    }
    if (c.undivided) {
      // The short step carries the push, the travel and the entrainment
      // whole; a deep flow's pull towards the mean flow at the break may
      // still divide a few of its steps.
      EXPECT_EQ(fine.dividedApartFromPull, 0) << what;
    }
    if (c.metWhole) {
      Report((what + ": steps at the cap at DeltaT 0.1").c_str(),
             static_cast<double>(coarse.unmet));
      EXPECT_EQ(fine.unmet, 0) << what;
    }
    if (c.atRest) {
      // No column: the deposit is no deeper than the release and the cover
      // it took up, piled twice over, and its motion has died away (columns
      // of coincident copies still ran at 15-30 m/s).
      for (const Outcome* o : {&coarse, &fine}) {
        Report((what + ": deepest deposit (m)").c_str(), o->deepest);
        Report((what + ": fastest in the deposit (m/s)").c_str(), o->fastest);
        EXPECT_LT(o->deepest, 2 * (c.depth + c.cover)) << what;
        EXPECT_LT(o->fastest, 1.5) << what;
      }
    }
    if (c.threaded) {
      const Outcome threaded = run(c, 0.1, 3);
      EXPECT_EQ(threaded.divided, coarse.divided) << what;
      EXPECT_TRUE(threaded.x == coarse.x) << what;
    }
    if (!c.finest) continue;
    EXPECT_GT(coarse.divided, 0) << what;
    const Outcome finest = run(c, 0.0125, 0);
    EXPECT_NEAR(coarse.runout, finest.runout, 0.03 * finest.runout) << what;
    // The count of sub-steps is the same on every thread count.
    const Outcome threaded = run(c, 0.1, 3);
    EXPECT_EQ(threaded.divided, coarse.divided) << what;
    EXPECT_TRUE(threaded.x == coarse.x) << what;
  }
}

TEST(SW_SimulationRunPhysics, DefaultStepGivesTheRunoutOfASmallStep) {
  expectDefaultStepConverges({
      {"35 deg, 3 m", 5, 180, 30, 35, 300, 0, 50, 50, 100, 100, 3, 0.5, false, 0, 30, true,
       false},
      {"35 deg, 8 m", 5, 180, 30, 35, 300, 0, 50, 50, 100, 100, 8, 8 / 6.0, false, 0, 30,
       true, false},
      {"35 deg, 15 m", 5, 180, 30, 35, 300, 0, 50, 50, 100, 100, 15, 2.5, false, 0, 30,
       true, false},
      {"45 deg, 15 m", 5, 180, 30, 45, 300, 0, 50, 50, 100, 100, 15, 2.5, false, 0, 30,
       true, true},
  });
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesOnFineCellsWithEntrainmentAndShallowFlows) {
  expectDefaultStepConverges({
      // Fast snow on 2 m cells: the front reaches the foot inside a step.
      {"45 deg, 15 m, 2 m cells", 2, 400, 100, 45, 500, 0, 220, 75, 270, 125, 15, 2,
       false, 0, 40, false, false},
      // Entrainment on a bend onto the flat: a fifth of a particle's mass
      // in one default step.
      {"30 deg bend, entrainment", 5, 220, 40, 30, 700, 200, 50, 50, 150, 150, 2, 0.5,
       true, 0.5, 60, false, false},
      // A shallow flow down a long slope.
      {"35 deg, 1 m, long slope", 5, 130, 30, 35, 500, 0, 220, 50, 270, 100, 1,
       1 / 6.0, false, 0, 40, true, false},
  });
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesWithAOneMetreCoverAndPilesNoColumns) {
  // 2 m of snow down 30 degrees through a bend with 1 m and 2 m of cover:
  // each particle takes as much as its own mass and more, and many take
  // from one cell in one step. The cell's snow is shared among them as the
  // continuous take shares it, and the copies of a particle split after
  // entraining are set apart, so that the deposit converges and lies at
  // rest without the columns of many times a cell's snow that coincident
  // copies built up, sweeping the cover each with its own width.
  StepCase oneMetre{"30 deg bend, 1 m cover", 5, 220, 40, 30, 700, 200, 50, 50, 150, 150, 2,
                    0.5, true, 1, 90, false, false};
  oneMetre.atRest = true;
  oneMetre.threaded = true;
  expectDefaultStepConverges({oneMetre});
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesWithATwoMetreCover) {
  // As above with 2 m of cover (particles of 1 m of the release): a
  // particle would take more than its own mass in one default step.
  StepCase twoMetres{"30 deg bend, 2 m cover", 5, 220, 40, 30, 700, 200, 50, 50, 150, 150, 2,
                     1, true, 2, 90, false, false};
  twoMetres.atRest = true;
  expectDefaultStepConverges({twoMetres});
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesWhenTheFlowTakesUpACoverOverTheWholeSlope) {
  // 2 m of snow down 35 degrees with "kovirAT", taking up 1 m of cover over
  // the slope below it: the front sweeps up more than the release's own
  // mass and piles into a bore many metres deep. Each particle splits
  // again and again as it grows; where the copies were set a quarter of a
  // cell apart on a slant, they stayed a column that ran on as one, the
  // runout and the peaks hung on a hair of the release (a thousandth of its
  // depth moved them by 2-5 %), and DeltaT 0.1 missed 0.025 by 2-6 %.
  StepCase c{"35 deg, 1 m cover over the slope", 5, 220, 20, 35, 700, 200, 60, 30, 160, 70,
             2, 0.5, false, 1, 60, false, false};
  c.coverX0 = 160;
  c.coverX1 = 400;
  c.coverY0 = 10;
  c.coverY1 = 90;
  c.coverDensity = 200;
  expectDefaultStepConverges({c});
}

TEST(SW_SimulationRunPhysics, ACoverThatResistsBeingBrokenConvergesWithoutTheSubStepCap) {
  // The 1 m cover of the bend, breaking it up costing the flow 1000 or
  // 5000 J a square metre swept: snow that creeps over the cover is
  // stopped by it whatever the step, as by dry friction. Counted as a
  // change of its speed, that stop asked for every sub-step the cap
  // allows, step after step (nearly all of them at DeltaT 0.025, at six
  // times the cost of no resistance), and the answer did not need them.
  std::vector<StepCase> cases;
  const std::pair<const char*, double> resisting[] = {
      {"30 deg bend, 1 m cover resisting 1000 Pa", 1000},
      {"30 deg bend, 1 m cover resisting 5000 Pa, kovirAT", 5000}};
  for (const auto& [name, resists] : resisting) {
    StepCase c{name, 5, 220, 40, 30, 700, 200, 50, 50, 150, 150, 2, 0.5, true, 1, 90, false,
               false};
    c.shearResistance = resists;
    c.metWhole = true;
    cases.push_back(c);
  }
  cases.back().law = "kovirAT";
  cases.back().coulomb = false;
  expectDefaultStepConverges(cases);
}

TEST(SW_SimulationRunPhysics, SnowStoppedByACoverItCannotBreakStaysStoppedAtEveryStep) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  // Breaking the 1 m cover of the bend costs 2000 J a kilogram taken up,
  // 3e5 N a metre of front: twice what the flow's weight pushes down the
  // 30 degrees once it slides (4.7e4 kg a metre of front, kovirAT's
  // friction of 0.2 in motion, 0.31 at rest), so it stops where the cover
  // begins. At 1000 J/kg the push in motion matched the cover and at rest
  // fell short of it: a flow still sliding broke through and one that had
  // come to rest held, at 375 or 800 m by the release's draw.
  // Stopped at the start of each step and then set free to the step's
  // push, it crept on by the push over a whole step each step, and its
  // steps went to the sub-step cap (here some 500 of them at DeltaT 0.1 and
  // 1900 at 0.025; at 1000 J/kg the runout at 0.1 lay 3.5 times as far
  // down as at 0.025). Held by the cover's resistance through the step's
  // forces, it stops alike at every step, and no step goes to the cap.
  // The set-up's placement and two draws scattered in their cells.
  StepCase c{"30 deg bend, 1 m cover breaking at 2000 J/kg", 5, 220, 40, 30, 700, 200, 50, 50,
             150, 150, 2, 0.5, false, 1, 60, false, false};
  c.deformationResistance = 2000;
  for (int seed : {0, 1, 2}) {
    const StepOutcome coarse = runStepCase(c, 0.1, 0, 0, seed),
                      fine = runStepCase(c, 0.025, 0, 0, seed);
    const std::string what = "draw " + std::to_string(seed);
    Report(("held by the cover, " + what + ": runout at DeltaT 0.1 / 0.025").c_str(),
           coarse.runout / fine.runout);
    EXPECT_LT(fine.runout, c.coverX0 + 100) << what;  // stopped in the cover
    EXPECT_NEAR(coarse.runout, fine.runout, 0.02 * fine.runout) << what;
    EXPECT_EQ(coarse.unmet, 0) << what;
    EXPECT_EQ(fine.unmet, 0) << what;
  }
}

// 0.3 m of snow down 35 degrees for 400 m onto a bend of 200 m, 10 m cells,
// at the default particle size (0.5 m of snow a particle): the set-up
// makes the particles smaller, two a cell, so the flow is no string of
// lone particles, each as fast as the depth its own mass makes.
// On 5 m cells (cell 5) the same release is four times as many particles.
StepCase shallowRelease(const char* law, int sphMode, double cell = 10) {
  const int across = static_cast<int>(std::lround(1200 / cell));
  const int wide = static_cast<int>(std::lround(200 / cell));
  StepCase c{law, cell, across, wide, 35, 600, 200, 50, 50, 150, 150, 0.3,
             0.5, false, 0, 120, true, false};
  c.coulomb = !std::strcmp(law, "Chezy + Mohr-Coulomb");
  c.law = law;
  // The wet-snow law holds cold snow at rest on 35 degrees.
  if (!std::strcmp(law, "Nassschnee")) c.enthalpy = 0;
  c.sphMode = sphMode;
  return c;
}

std::vector<StepCase> shallowReleases(int sphMode, double cell = 10) {
  std::vector<StepCase> cases;
  for (const char* law : {"kovirAT", "Chezy", "Chezy + Mohr-Coulomb",
                          "Mohr-Coulomb with max of dynamic and granular pressure (KOVIR classic)",
                          "Nassschnee"})
    cases.push_back(shallowRelease(law, sphMode, cell));
  return cases;
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesForAShallowReleaseWithEveryLaw) {
  expectDefaultStepConverges(shallowReleases(0));
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesForAShallowReleaseWithEveryLawInSph) {
  std::vector<StepCase> cases = shallowReleases(2);
  cases[0].threaded = true;
  expectDefaultStepConverges(cases);
}

TEST(SW_SimulationRunPhysics, AShallowReleaseFlowsBesideADeepOneAsAlone) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a particle-size study: it runs in the optimised build";
#endif
  // The 0.3 m release with 2 m of snow released 400 m across the slope
  // (the two flows stay apart): the mean depth of the two asks for no
  // smaller particles, but the shallow flow is the same snow as when it is
  // released alone.
  for (int sphMode : {0, 2}) {
    StepCase alone = shallowRelease("kovirAT", sphMode);
    alone.ny = 60;
    alone.measuredBelowY = 250;
    StepCase beside = alone;
    beside.besideDepth = 2;
    const StepOutcome a = runStepCase(alone, 0.1, 0), b = runStepCase(beside, 0.1, 0);
    const std::string what = "SphMode " + std::to_string(sphMode);
    Report((what + ": shallow strip's peak pressure beside 2 m / alone").c_str(), b.peak / a.peak);
    EXPECT_NEAR(b.peak, a.peak, 0.05 * a.peak) << what;
    EXPECT_NEAR(b.speed, a.speed, 0.05 * a.speed) << what;
    EXPECT_NEAR(b.runout, a.runout, 0.02 * a.runout) << what;
  }
}

// Two particles a cell of 5 m: the pull towards the mean flow holds a
// particle on the field within a default step, and the frozen field evened
// the flow out less than short steps do. The pull divides "kovirAT"'s
// steps, the same on every thread count.
std::vector<StepCase> shallowReleasesOnFiveMetreCells(int sphMode) {
  std::vector<StepCase> cases = shallowReleases(sphMode, 5);
  for (StepCase& c : cases) {
    c.threaded = !std::strcmp(c.name, "kovirAT");
    c.endTime = 80;  // as on finer cells: the peaks are past, the fronts out on the flat
  }
  return cases;
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesForAShallowReleaseOnFiveMetreCells) {
  expectDefaultStepConverges(shallowReleasesOnFiveMetreCells(0));
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesForAShallowReleaseOnFiveMetreCellsInSph) {
  expectDefaultStepConverges(shallowReleasesOnFiveMetreCells(2));
}

// The 0.3 m release on 5 m cells over x 60..160, y 60..140, on the slopes
// users meet, 80 s: with 35 degrees above, every slope from 25 to 40
// degrees and every built-in law is met at least once ("kovirAT", whose
// peaks were 5-8 % high at the default step, on all of them).
std::vector<StepCase> shallowReleasesOnEverySlope(int sphMode) {
  const struct {
    const char* law;
    double slope;
  } rows[] = {{"kovirAT", 25},
              {"kovirAT", 30},
              {"kovirAT", 40},
              {"Mohr-Coulomb with max of dynamic and granular pressure (KOVIR classic)", 30},
              {"Chezy + Mohr-Coulomb", 25},
              {"Chezy", 40},
              {"Nassschnee", 40}};
  std::vector<StepCase> cases;
  for (const auto& row : rows) {
    StepCase c = shallowRelease(row.law, sphMode, 5);
    c.x0 = 60, c.x1 = 160, c.y0 = 60, c.y1 = 140;
    c.slope = row.slope;
    c.endTime = 80;
    cases.push_back(c);
  }
  return cases;
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesForAShallowReleaseOnEverySlope) {
  expectDefaultStepConverges(shallowReleasesOnEverySlope(0));
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesForAShallowReleaseOnEverySlopeInSph) {
  expectDefaultStepConverges(shallowReleasesOnEverySlope(2));
}

// 1.5 m of snow that "Chezy" holds, down 35 degrees on 5 m cells for
// 80 s: deep and fast (20 m/s), its drag takes a few hundredths of its
// speed in a step, so the depth it crosses in one moves its speed by
// little more than in a short step. Fewer of its steps at DeltaT 0.1 are
// divided for the depth it crosses (205 of the 800, where 353 were when
// every change of depth counted whole), its peaks 0.2 % from DeltaT 0.025.
TEST(SW_SimulationRunPhysics, DefaultStepConvergesForDeepSnowThatADragHoldsWithFewSubsteps) {
  StepCase c = shallowRelease("Chezy", 0, 5);
  c.name = "Chezy, 1.5 m";
  c.x0 = 60, c.x1 = 160, c.y0 = 60, c.y1 = 140;
  c.depth = 1.5;
  c.endTime = 80;
  c.mostDivided = 250;
  expectDefaultStepConverges({c});
}

// The 0.3 m release on fine cells, two particles a cell (3200 on 2.5 m
// cells): a default step carries the flow 0.4 of a cell and more, so the
// travel divides it where the flow is fast. "Chezy" runs just under that
// bound, through depths that change along its path, on the depth each step
// starts with: its peaks were 5-6.5 % high at DeltaT 0.1 (30 degrees, SPH:
// 18.14 / 17.29 / 17.04 / 16.88 kPa at DeltaT 0.1 / 0.05 / 0.025 / 0.0125).
std::vector<StepCase> shallowReleasesOnFineCells(int sphMode) {
  const struct {
    const char* law;
    double slope;
  } rows[] = {{"kovirAT", 35},
              {"kovirAT", 30},
              {"Chezy", 35},
              {"Chezy", 30},
              {"Chezy + Mohr-Coulomb", 35},
              {"Mohr-Coulomb with max of dynamic and granular pressure (KOVIR classic)", 30},
              {"Nassschnee", 35}};
  std::vector<StepCase> cases;
  for (const auto& row : rows) {
    StepCase c = shallowRelease(row.law, sphMode, 2.5);
    c.slope = row.slope;
    // By 80 s the peaks are long past and the fronts are out on the flat,
    // all but the drag-only law's stopped: the step's error is read there.
    c.endTime = 80;
    // Its sub-steps are the same on every thread count.
    c.threaded = !std::strcmp(row.law, "Chezy") && row.slope == 30;
    cases.push_back(c);
  }
  return cases;
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesForAShallowReleaseOnFineCells) {
  expectDefaultStepConverges(shallowReleasesOnFineCells(0));
}

TEST(SW_SimulationRunPhysics, DefaultStepConvergesForAShallowReleaseOnFineCellsInSph) {
  // The mode's own lateral forces with a law of each kind of friction.
  const std::vector<StepCase> rows = shallowReleasesOnFineCells(2);
  expectDefaultStepConverges({rows[0], rows[3]});
}

// 2 m of cold snow (the release's default -20500 J/kg) on 35 degrees under
// the wet-snow law at its defaults: its bed friction holds the snow, and
// only the edges slump, pushed by the snow behind them and held back by
// the pull towards the flow at rest around them. With the bed's friction
// taken off the forces alone, the pull dragged held snow along at no cost:
// peak pressure 6 % high at DeltaT 0.1 (SPH 9 %), 0.631 / 0.603 / 0.594 /
// 0.590 kPa at DeltaT 0.1 / 0.05 / 0.025 / 0.0125.
StepCase wetSnowSlump(int sphMode, double cell) {
  StepCase c = shallowRelease("Nassschnee", sphMode, cell);
  c.foot = 700;  // a 500 m slope above the bend
  c.x0 = 60, c.x1 = 160, c.y0 = 60, c.y1 = 140;
  c.endTime = 80;
  c.enthalpy = -20500;
  c.depth = 2;
  return c;
}

void expectSlumpConverges(const StepCase& c, double size, const std::string& what) {
  const StepOutcome coarse = runStepCase(c, 0.1, 0, size), fine = runStepCase(c, 0.025, 0, size);
  Report((what + ": slump's peak pressure at DeltaT 0.1 / 0.025").c_str(),
         coarse.peak / fine.peak);
  Report((what + ": steps divided at DeltaT 0.1").c_str(), static_cast<double>(coarse.divided));
  // The snow stays about its area: the slump is the measure.
  EXPECT_LT(fine.runout, 250) << what;
  EXPECT_NEAR(coarse.peak, fine.peak, 0.05 * fine.peak) << what;
  EXPECT_NEAR(coarse.speed, fine.speed, 0.05 * fine.speed) << what;
  EXPECT_NEAR(coarse.runout, fine.runout, 0.02 * fine.runout) << what;
}

TEST(SW_SimulationRunPhysics, AWetSnowSlumpDoesNotHangOnTheStep) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  StepCase c = wetSnowSlump(0, 5);
  // At 0.488 m, five particles a released cell, the peak is one particle's
  // cell, and its speed hangs on whether two front-edge neighbours creeping
  // to rest stop short of a cell line. From 2 m of snow they stop 6 cm
  // short at DeltaT 0.025 and a step of 0.1 carries them over, where the
  // push on it jumps from 5.4 to 9.3 m/s2: 29 % off in the peak, while at
  // 1.9 to 2.1 m around it the steps agree within 3.2 % (SPH 4.6 %) and
  // the short step's own peak swings from 0.55 to 0.76 kPa. No step converges such a
  // knife-edge; the depths either side of it are the measure.
  const struct {
    double size, depth;
  } rows[] = {{0, 2}, {0.488, 1.9}, {0.488, 2.1}};
  for (const auto& row : rows)
    for (int sphMode : {0, 2}) {
      c.sphMode = sphMode;
      c.depth = row.depth;
      const double size = row.size;
      const std::string what = "SphMode " + std::to_string(sphMode) +
                               (size > 0 ? ", particles of " + std::to_string(size) + " m, " +
                                               std::to_string(row.depth) + " m of snow"
                                         : "");
      expectSlumpConverges(c, size, what);
    }
}

// The same slump on 2.5 m cells: the pull of the front's particles towards
// the snow at rest behind them takes more than their whole gap in a
// default step (k 1 to 1.7), and the field they were pulled towards was
// carried by an acceleration that held their own pull's jumps, so the gap
// swung wider each step: peak pressure 5.6 % high at DeltaT 0.1 (SPH
// 6.9 %; on 2 m cells 3.0 and 7.7 %).
TEST(SW_SimulationRunPhysics, AWetSnowSlumpOnFineCellsDoesNotHangOnTheStep) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  for (int sphMode : {0, 2})
    expectSlumpConverges(wetSnowSlump(sphMode, 2.5), 0, "SphMode " + std::to_string(sphMode));
}

TEST(SW_SimulationRunPhysics, AShallowReleaseFlowsAtTheDefaultParticleSizeAsInFineParticles) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a particle-size study: it runs in the optimised build";
#endif
  // Particles of 0.5 m on 0.3 m of snow ran the "kovirAT" flow 75 % above
  // the peak pressure of particles of 0.05 m, 30 % above its speed.
  for (int sphMode : {0, 2}) {
    const StepCase c = shallowRelease("kovirAT", sphMode);
    const StepOutcome coarse = runStepCase(c, 0.1, 0), fine = runStepCase(c, 0.1, 0, 0.05);
    const std::string what = "SphMode " + std::to_string(sphMode);
    Report((what + ": peak pressure at the default size / 0.05 m").c_str(),
           coarse.peak / fine.peak);
    Report((what + ": runout at the default size / 0.05 m").c_str(), coarse.runout / fine.runout);
    EXPECT_NEAR(coarse.peak, fine.peak, 0.1 * fine.peak) << what;
    EXPECT_NEAR(coarse.speed, fine.speed, 0.05 * fine.speed) << what;
    EXPECT_NEAR(coarse.runout, fine.runout, 0.02 * fine.runout) << what;
  }
}

// At the default particle size the measures a user reads are those of
// particles four times finer (of a quarter of the mass the set-up made).
// The 1 kPa reach is held where reachHeld.
void expectParticleSizeConverges(const std::vector<StepCase>& cases, bool reachHeld = false) {
  for (const StepCase& c : cases) {
    const std::string what = c.name + std::string(c.sphMode ? " (SPH)" : "");
    StepOutcome usual = runStepCase(c, 0.1, 0);
    StepOutcome finer = runStepCase(c, 0.1, 0, usual.made / 4);
    for (int seed = 1; seed < c.draws; seed++) {
      const StepOutcome u = runStepCase(c, 0.1, 0, 0, seed);
      const StepOutcome f = runStepCase(c, 0.1, 0, usual.made / 4, seed);
      usual.peak += u.peak, usual.runout += u.runout, usual.reach += u.reach;
      usual.fastestEver += u.fastestEver;
      finer.peak += f.peak, finer.runout += f.runout, finer.reach += f.reach;
      finer.fastestEver += f.fastestEver;
    }
    for (StepOutcome* o : {&usual, &finer}) {
      o->peak /= c.draws, o->runout /= c.draws, o->reach /= c.draws;
      o->fastestEver /= c.draws;
    }
    Report((what + ": particles at the default size / four times finer").c_str(),
           static_cast<double>(usual.particles) / finer.particles);
    Report((what + ": CPU s at the default size").c_str(), usual.cpu);
    Report((what + ": CPU s four times finer").c_str(), finer.cpu);
    Report((what + ": peak pressure at the default size, kPa").c_str(), usual.peak);
    Report((what + ": peak pressure four times finer, kPa").c_str(), finer.peak);
    Report((what + ": runout at the default size, m").c_str(), usual.runout);
    Report((what + ": runout four times finer, m").c_str(), finer.runout);
    Report((what + ": peak pressure, default / four times finer").c_str(), usual.peak / finer.peak);
    Report((what + ": runout, default / four times finer").c_str(), usual.runout / finer.runout);
    Report((what + ": 1 kPa reach, default / four times finer").c_str(),
           usual.reach / finer.reach);
    Report((what + ": fastest particle, default / four times finer").c_str(),
           usual.fastestEver / finer.fastestEver);
    EXPECT_NEAR(usual.peak, finer.peak, 0.05 * finer.peak) << what;
    EXPECT_NEAR(usual.runout, finer.runout, 0.02 * finer.runout) << what;
    if (reachHeld) {
      EXPECT_NEAR(usual.reach, finer.reach, 0.02 * finer.reach) << what;
    }
  }
}

TEST(SW_SimulationRunPhysics, ShallowFlowDoesNotHangOnTheParticleSize) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  // The 0.3 m release on 5 m cells, two particles a cell at the default
  // size: its few coarse particles each weigh much in the flow around
  // them, and a pull towards that flow on each particle's own footprint
  // held them less than fine ones (the peak 14 % and 10 % above).
  std::vector<StepCase> cases;
  for (const char* law : {"kovirAT", "Chezy + Mohr-Coulomb"}) {
    StepCase c = shallowRelease(law, 0, 5);
    c.slope = 30;
    c.endTime = 80;
    cases.push_back(c);
  }
  expectParticleSizeConverges(cases);
}

TEST(SW_SimulationRunPhysics, AShallowFlowOnAGentleSlopeDoesNotHangOnTheParticleSize) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  // Below 30 degrees the drag-held front of two particles a cell runs as
  // fast as its placement lets it: the set-up's own placement put these
  // peaks 6-10 % above particles four times finer, while over sixteen
  // placements the default size lies some 2-3 % above and one placement
  // from the next moves the peak by some 2 % at either size. The bias, not
  // one draw, is what the particle size must not carry: means over four.
  // On 2.5 m cells the same release is 3200 particles (12800 four times
  // finer), its peak some 2 % above over the four.
  const struct {
    const char* law;
    double slope, cell;
    const char* name;  // nullptr: the law's
  } rows[] = {
      {"Mohr-Coulomb with max of dynamic and granular pressure (KOVIR classic)", 25, 5, nullptr},
      {"kovirAT", 20, 5, nullptr},
      {"Chezy + Mohr-Coulomb", 20, 5, nullptr},
      {"Chezy + Mohr-Coulomb", 20, 2.5, "Chezy + Mohr-Coulomb, 2.5 m cells"}};
  std::vector<StepCase> cases;
  for (const auto& row : rows) {
    StepCase c = shallowRelease(row.law, 0, row.cell);
    if (row.name) c.name = row.name;
    c.slope = row.slope;
    c.endTime = 80;
    c.draws = 4;
    cases.push_back(c);
  }
  expectParticleSizeConverges(cases);
}

TEST(SW_SimulationRunPhysics, PeaksAndRunoutsDoNotHangOnTheParticleSize) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  // Coarse particles are each a fair part of the flow at their cell's
  // corners. Read with their own weights there, they saw themselves deeper
  // than their neighbours saw them and were pulled towards themselves: they
  // felt less friction and less of the flow around them and ran faster.
  // The parabola's peak stood 7 % above that of particles four times finer,
  // its runout 1.6 % beyond; now 4.8 % and 0.8 %, the 0.3 m flow in SPH
  // mode 1.7 % and 1.5 %.
  // 1 m of snow down a slope that bends onto the flat along a long
  // parabola, as the benchmark's avalanche does.
  StepCase parabola{"30 deg parabola, 1 m", 5, 200, 30, 30, 700, 500, 50, 50, 150, 150, 1,
                    0.5, false, 0, 80, false, false};
  // The 0.3 m flow in SPH mode is some 800 particles at the default size:
  // where they start moves its runout by up to 1 % (5 m), and the set-up's
  // placements alone lay 1.9 % apart where the means of six draws lay
  // 0.7 %. Its measures are means over three draws.
  StepCase sph = shallowRelease("kovirAT", 1, 5);
  sph.slope = 30;
  sph.endTime = 80;
  sph.draws = 3;
  expectParticleSizeConverges({parabola, sph});
}

// 2 m of snow down 45 degrees that bends onto the flat along a 200 m
// parabola, 5 m cells; with a 1 m cover of 150 kg/m3 on the slope below it
// the mesh is longer, for the flow that grows runs farther.
StepCase bendRelease(const char* law, int sphMode, double cover) {
  StepCase c{law, 5, cover > 0 ? 300 : 220, 40, 45, 700, 200, 50, 50, 150, 150, 2, 0.5, false,
             cover, 90, false, false};
  c.law = law;
  c.coulomb = !std::strcmp(law, "Chezy + Mohr-Coulomb");
  c.sphMode = sphMode;
  return c;
}

TEST(SW_SimulationRunPhysics, ABendDoesNotHangOnTheParticleSize) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  // Fast deep snow (some 40 m/s at the bend) in particles of the default
  // size, nearly six a released cell on the steep slope. Chezy's thin
  // front, which no dry friction stops, read the depth of its own lone
  // particles' humps: at six a cell its 1 kPa reach lay 4 % beyond that of
  // finer particles; at twelve a cell, as such a law is made, 1 %.
  std::vector<StepCase> cases;
  for (const char* law : {"kovirAT", "Chezy + Mohr-Coulomb",
                          "Mohr-Coulomb with max of dynamic and granular pressure (KOVIR classic)",
                          "Chezy"})
    cases.push_back(bendRelease(law, 0, 0));
  cases.push_back(bendRelease("kovirAT", 1, 0));
  expectParticleSizeConverges(cases, true);
}

TEST(SW_SimulationRunPhysics, ABendOnACoverDoesNotHangOnTheParticleSize) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  // The flow takes up nearly as much snow again as it released. Chezy's
  // reach lay 2 % beyond that of finer particles at six particles a cell,
  // 0.5 % at twelve.
  expectParticleSizeConverges({bendRelease("kovirAT", 0, 1), bendRelease("Chezy", 0, 1)}, true);
}

TEST(SW_SimulationRunPhysics, AScriptOfChezyFlowsAsChezy) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a flow study: it runs in the optimised build";
#endif
  // Asked at set-up whether it holds snow at rest, a script of a drag alone
  // is made of as many particles as "Chezy", and they flow alike.
  sim_test::UseAttributeDirs();
  sim_test::WriteRheology(
      "drag",
      "double tau(double p, double v, double h, double d, double t, double x[3], double n[3],\n"
      "           double e) {\n  return d * 0.022 * v * v;\n}\n");
  StepCase chezy = bendRelease("Chezy", 0, 0), script = bendRelease("drag", 0, 0);
  chezy.endTime = script.endTime = 30;
  chezy.setUpAsARun = script.setUpAsARun = true;
  const StepOutcome a = runStepCase(chezy, 0.1, 0), b = runStepCase(script, 0.1, 0);
  Report("a script of Chezy: peak pressure / Chezy's", b.peak / a.peak);
  Report("a script of Chezy: runout / Chezy's", b.runout / a.runout);
  EXPECT_EQ(b.particles, a.particles);
  EXPECT_NEAR(b.peak, a.peak, 0.005 * a.peak);
  EXPECT_NEAR(b.runout, a.runout, 0.005 * a.runout);
  EXPECT_NEAR(b.reach, a.reach, 0.005 * a.reach);
}

TEST(SW_SimulationRunPhysics, GullyRunoutDoesNotHangOnTheParticleSize) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  // 2 m of snow down a narrow V gully on 10 m cells, Chezy: at the default
  // size under one particle a cell once the flow has spread. Whether the
  // push took the active coefficient where the flow stretches was read over
  // the particle's own footprint, so the default particles took it and fine
  // ones, their footprint a few metres, stayed hydrostatic: the default's
  // runout fell 4 % and its 1 kPa reach 9 % short of that of particles 16
  // times finer.
  StepCase gully{"V gully, Chezy", 10, 180, 20, 35, 600, 200, 60, 85, 160, 115, 2,
                 0.5, false, 0, 100, false, false};
  gully.law = "Chezy";
  gully.vee = 0.4;
  const StepOutcome usual = runStepCase(gully, 0.1, 0);
  const StepOutcome finer = runStepCase(gully, 0.1, 0, usual.made / 16);
  Report("V gully: runout at the default size, m", usual.runout);
  Report("V gully: runout 16 times finer, m", finer.runout);
  Report("V gully: peak pressure, default / 16 times finer", usual.peak / finer.peak);
  EXPECT_NEAR(usual.runout, finer.runout, 0.02 * finer.runout);
  EXPECT_NEAR(usual.peak, finer.peak, 0.05 * finer.peak);
}

// Where a point mass let go at x0 on the profile of slopeToRunout stops,
// with Coulomb friction mu on the normal acceleration g cos(beta) +
// kappa v^2 of the bend (kappa scaled by curvatureScale): fine explicit
// steps of the equation along the path.
double pointMassStop(double x0, double mu, double curvatureScale) {
  const double s = std::tan(30 * kPi / 180), L = 200, R = 100;
  double x = x0, v = 0;
  const double dt = 1e-4;
  for (long k = 0; k < 100000000; k++) {
    double dz = 0, ddz = 0;  // dz/dx, d2z/dx2
    if (x < L) dz = -s;
    else if (x < L + R) dz = -s * (L + R - x) / R, ddz = s / R;
    const double q = std::sqrt(1 + dz * dz);
    const double sinB = -dz / q, cosB = 1 / q;
    const double kappa = curvatureScale * ddz / (q * q * q);
    const double a = g * sinB - mu * (g * cosB + kappa * v * v);
    if (v + a * dt <= 0 && k > 0) return x;
    v += a * dt;
    x += v * cosB * dt;
  }
  return x;
}

TEST(SW_SimulationRunPhysics, BendPressesTheSnowOntoTheBedByItsCurvature) {
  // A lone particle down the 30 degree slope, through the bend of 100 m
  // radius and onto the runout, delta 20, at the default step: the
  // centrifugal pressure of the bend adds mu kappa v^2 to its friction, and
  // it stops where the point mass does. The tolerance is a fraction of the
  // shift that half the bend's pressure would give.
  CoulombRun w;
  w.Area(w.sim->_releaseAreas, 15, 15, 20, 20, 1.0);
  w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
  w.sim->Set("NumParticles", "1");
  w.Settings(20, 2);
  w.sim->Set("CurvatureReductionFactor", "1");
  w.sim->Set("DeltaT", "0.1");
  w.Attach();
  ASSERT_EQ(w.P().NumParticles(), 1);
  const double x0 = w.P()._position->_x[0].x;
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_EQ(w.P().NumParticles(), 1);
  EXPECT_LT(w.P()._velocityValues[0].Length(), 1e-3);  // at rest
  const double mu = std::tan(20 * kPi / 180);
  const double expected = pointMassStop(x0, mu, 1), halved = pointMassStop(x0, mu, 0.5);
  const double error = w.P()._position->_x[0].x - expected;
  Report("bend_stop_point_error_m", error);
  Report("bend_stop_point_shift_of_half_curvature_m", halved - expected);
  ASSERT_GT(halved - expected, 10);
  EXPECT_LT(std::fabs(error), 0.25 * (halved - expected));
}

TEST(SW_SimulationRunPhysics, SourceLineFeedsItsMassFlowDuringTheRun) {
  // A line across the flat plane, 2000 kg/s: 200 kg per step of 0.1 s,
  // shared among the cells it crosses and rounded to whole particles cell
  // by cell; the particles start on the line.
  RunTree w;
  w.Area(w.sim->_releaseAreas, 80, 10, 90, 20, 0.5);
  auto* line = new SW_SourceLine("line", w.areas);
  w.areas->AddComponent(line);
  line->Set("StartPoint", "12 5");
  line->Set("EndPoint", "48 35");
  line->Set("MassFlow", "2000");
  w.sim->_sourceLines->AppendObject("Areas/line");
  w.sim->Set("MassPerParticleDeterminationMethod", "direct");
  w.sim->Set("MassPerParticle", "10");
  w.sim->Set("DeltaT", "0.1");
  w.sim->Set("DeltaOut", "1000");
  w.sim->Set("EndTime", "1");
  w.Attach();
  const int released = w.P().NumParticles();
  const double releasedMass = w.P().TotalMass();
  ASSERT_GT(released, 0);
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const double added = w.P().TotalMass() - releasedMass;
  Report("source_line_mass_rel_error", (added - 2000) / 2000);
  // Ten steps of 20 particles on average; the rounding of each cell's
  // share is off by less than one particle per cell and step.
  EXPECT_NEAR(added, 2000, 0.1 * 2000);
  ASSERT_GT(w.P().NumParticles(), released);
  for (int i = 0; i < w.P().NumParticles(); i++) {
    const TQ_Vec& x = w.P()._position->_x[i];
    if (x.x > 60) continue;  // the release
    // On the line y - 5 = (x - 12) * 30 / 36, between its ends.
    EXPECT_NEAR((x.y - 5) * 36 - (x.x - 12) * 30, 0, 1e-3 * 47) << i;
    EXPECT_GE(x.x, 12 - 1e-9);
    EXPECT_LE(x.x, 48 + 1e-9);
  }
}

// Energy per unit mass of a lone particle: kinetic plus potential.
double energy(const SW_Particles& p) {
  const TQ_Vec v = p._velocityValues[0];
  return 0.5 * v.Dot(v) + g * p._position->_x[0].z;
}

// A lone particle let go 25 m from the bottom of a frictionless paraboloid
// of radius of curvature 100 m on n x n cells over 200 m: the largest change
// of its energy over one oscillation, relative to its drop.
double bowlDrift(double dt, int n = 40) {
  const double R = 100, c = 100;
  RunTree w(n, n, 200.0 / n, [=](double x, double y) {
    return ((x - c) * (x - c) + (y - c) * (y - c)) / (2 * R);
  });
  const double h = 200.0 / n;
  w.Area(w.sim->_releaseAreas, 125, 95, 125 + h, 95 + h, 1.0);
  w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
  w.sim->Set("NumParticles", "1");
  w.sim->Set("FrictionType", "Chezy");
  w.sim->Set("DynamicFrictionCoefficient", "0");
  w.sim->Set("SubgridMixingFactor", "0");
  w.sim->Set("SphMode", "2");
  w.sim->Set("DeltaT", std::to_string(dt).c_str());
  w.sim->Set("DeltaOut", "1000");
  w.Attach();
  EXPECT_EQ(w.P().NumParticles(), 1);
  if (w.P().NumParticles() != 1) return 1;
  const double E0 = energy(w.P());
  const double drop = w.P()._position->_x[0].z - 0;
  const double period = 2 * kPi * std::sqrt(R / g);
  // The largest change over the oscillation, seen every quarter second.
  double worst = 0;
  for (int k = 1; k * 0.25 < period + 0.25; k++) {
    w.sim->Set("EndTime", std::to_string(k * 0.25).c_str());
    w.sim->Set(k == 1 ? "Run" : "Continue", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(w.P().NumParticles(), 1);
    if (w.P().NumParticles() != 1) return 1;
    worst = std::max(worst, std::fabs(energy(w.P()) - E0));
  }
  return worst / (g * drop);
}

TEST(SW_SimulationRunPhysics, FrictionlessBowlKeepsItsEnergyUpToTheFacetsOfTheMesh) {
  // The step conserves energy well enough that the facets of the mesh, not
  // the time step, set the drift: halving the step changes it by a few per
  // cent, halving the cells quarters it.
  const double coarseCells = bowlDrift(0.01, 40), coarseStep = bowlDrift(0.02, 80),
               fine = bowlDrift(0.01, 80);
  Report("bowl_energy_drift_5m_cells_dt_0.01", coarseCells);
  Report("bowl_energy_drift_2.5m_cells_dt_0.02", coarseStep);
  Report("bowl_energy_drift_2.5m_cells_dt_0.01", fine);
  EXPECT_LT(fine, 0.01);
  EXPECT_LT(coarseStep, 1.25 * fine);
  EXPECT_GT(coarseCells / fine, 2.5);
}

// The front speed of a dam break between 2 s and 6 s, relative error
// against 2 sqrt(g h0).
double damBreakError(int sphMode, double cell, double dt, double internal) {
  const double h0 = 1;
  RunTree w(static_cast<int>(400 / cell), static_cast<int>(40 / cell), cell);
  w.Area(w.sim->_releaseAreas, 0, 0, 60, 40, h0);
  w.sim->Set("FrictionType", "Chezy");
  w.sim->Set("DynamicFrictionCoefficient", "0");
  w.sim->Set("InternalFrictionAngle", std::to_string(internal).c_str());
  w.sim->Set("BedFrictionAngle", "0");
  w.sim->Set("SubgridMixingFactor", "0");
  w.sim->Set("SphMode", std::to_string(sphMode).c_str());
  w.sim->Set("DeltaT", std::to_string(dt).c_str());
  w.sim->Set("DeltaOut", "1000");
  w.Attach();
  // The front: the furthest particle of the middle of the strip.
  auto front = [&]() {
    double x = 0;
    for (int i = 0; i < w.P().NumParticles(); i++) {
      const TQ_Vec& p = w.P()._position->_x[i];
      if (std::fabs(p.y - 20) < 10) x = std::max(x, p.x);
    }
    return x;
  };
  w.sim->Set("EndTime", "2");
  w.sim->Set("Run", "");
  const double x2 = front();
  w.sim->Set("EndTime", "6");
  w.sim->Set("Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  const double speed = (front() - x2) / 4;
  return (speed - 2 * std::sqrt(g * h0)) / (2 * std::sqrt(g * h0));
}

TEST(SW_SimulationRunPhysics, DamBreakFrontRunsAtTwiceTheWaveSpeed) {
  // 1 m of snow behind a dam at x = 60 m on a flat frictionless strip;
  // hydrostatic pressure (no internal friction). The front of the shallow
  // water solution runs at 2 sqrt(g h0); the particles' front lags it by
  // less the finer the cells (about 22 % on 2 m cells, 7 % on 1 m cells).
  const double error = damBreakError(0, 1, 0.02, 0);
  Report("dam_break_front_speed_rel_error", error);
  EXPECT_LT(std::fabs(error), 0.15);
}

// ---- the exported peak rasters, read by GDAL ----

bool haveGdal() {
  return std::system("/usr/bin/python3 -c 'from osgeo import gdal' >/dev/null 2>&1") == 0;
}

TEST(SW_SimulationRunPhysics, PeakRastersReadBackWithGdal) {
  if (!haveGdal()) GTEST_SKIP() << "python3 with GDAL (osgeo) is not installed";
  CoulombRun w(16);
  w.Area(w.sim->_releaseAreas, 20, 30, 40, 50, 1.5);
  w.Settings(20, 0);
  w.sim->Set("EndTime", "30");
  w.Attach();
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  SW_ScalarField& depth = *w.sim->_peakFlowDepth;
  depth.Set("ExportRasterSize", "7");
  depth.Set("ExportFieldRasterAscii", "depth.asc");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  // The mesh spans x 0..500, y 0..80: corner (0, 0), 72 x 12 samples on the
  // grid's lattice (the last at 497 and 77), all inside a cell; GDAL puts the
  // corner of the centre-referenced grid half a cell further out.
  tq_test::WriteFile("read.py",
                     "from osgeo import gdal\n"
                     "d = gdal.Open('depth.asc')\n"
                     "b = d.GetRasterBand(1)\n"
                     "a = b.ReadAsArray()\n"
                     "print(d.RasterXSize, d.RasterYSize, *d.GetGeoTransform(), b.GetNoDataValue())\n"
                     "print((a == -9999).sum(), (a == 0).sum(), (a > 0).sum(), a.max())\n");
  std::FILE* out = popen("/usr/bin/python3 read.py 2>&1", "r");
  ASSERT_NE(out, nullptr);
  char line[512];
  std::string text;
  while (std::fgets(line, sizeof line, out)) text += line;
  pclose(out);
  int nx = 0, ny = 0, nodataCount = -1, zeros = 0, flowing = 0;
  double t[6] = {0}, nodata = 0, max = 0;
  ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %lf %lf %lf %lf %lf %lf %lf %d %d %d %lf", &nx, &ny,
                        &t[0], &t[1], &t[2], &t[3], &t[4], &t[5], &nodata, &nodataCount, &zeros,
                        &flowing, &max),
            13)
      << text;
  EXPECT_EQ(nx, 72);
  EXPECT_EQ(ny, 12);
  EXPECT_DOUBLE_EQ(t[0], -3.5);
  EXPECT_DOUBLE_EQ(t[1], 7);
  EXPECT_DOUBLE_EQ(t[3], 12 * 7 - 3.5);  // the top edge of the northern row
  EXPECT_DOUBLE_EQ(t[5], -7);
  EXPECT_EQ(nodata, -9999);
  EXPECT_EQ(nodataCount, 0);
  EXPECT_GT(zeros, 0);    // where no flow reached
  EXPECT_GT(flowing, 0);  // the track and the deposit
  // Samples between the vertices: no higher than the peak, not far below it.
  EXPECT_LE(max, depth.Max().ToDouble() * (1 + 1e-6));
  EXPECT_GT(max, 0.5 * depth.Max().ToDouble());
  Report("gdal_peak_depth_max_m", max);
}

}  // namespace

TEST(SW_SimulationRunPhysics, DeepDepositAtTheFootOfASlopeComesToRest) {
  // 15 m of snow down a 45 degree slope onto a flat runout, "kovirAT" at the
  // default step, 2.5 m cells. Once the front has stopped, the snow at the
  // foot stays where it lies: its motion dies away instead of snow being
  // thrown up the slope again and again (4-8 m/s after a minute).
  RunTree w(140, 64, 2.5, [](double x, double) { return x < 150 ? 150 - x : 0.0; });
  w.Area(w.sim->_releaseAreas, 20, 60, 60, 100, 15);
  w.sim->Set("FrictionType", "kovirAT");
  w.sim->Set("DeltaDepthPerParticle", "2");
  w.sim->Set("DeltaOut", "1000");
  w.sim->Set("EndTime", "40");
  w.Attach();
  double energy[2], fastest[2], mass[2];
  for (int k = 0; k < 2; k++) {
    w.sim->Set(k == 0 ? "Run" : "Continue", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    energy[k] = fastest[k] = 0;
    mass[k] = w.P().TotalMass();
    for (int i = 0; i < w.P().NumParticles(); i++) {
      const double v = w.P()._velocityValues[i].Length();
      energy[k] += 0.5 * w.P()._massValues[i] * v * v;
      fastest[k] = std::max(fastest[k], v);
    }
    Report(("deposit kinetic energy (J) at " + std::to_string(40 + 20 * k) + " s").c_str(),
           energy[k]);
    w.sim->Set("EndTime", "60");
  }
  EXPECT_LT(energy[1], 1.0);
  EXPECT_LE(energy[1], energy[0]);
  EXPECT_LT(fastest[1], 0.05);
  EXPECT_EQ(mass[1], mass[0]);  // none thrown off the mesh
}

TEST(SW_SimulationRunPhysics, DividedStepsKeepTheMassAndContinueAsOneRun) {
  // Deep snow down 45 degrees over an entrainment area at the default step,
  // so that steps are divided: what the cells lose the particles gain, and
  // a run interrupted between steps on another thread count and continued
  // ends bit for bit as the run in one go.
  const auto run = [](int threads, double split, std::vector<double>& out) {
    RunTree w(200, 80, 5, [](double x, double) { return x < 300 ? 300 - x : 0.0; });
    w.Area(w.sim->_releaseAreas, 50, 175, 100, 225, 15);
    w.Area(w.sim->_entrainmentAreas, 100, 0, 400, 400, 0.5, 150);
    w.sim->Set("FrictionType", "kovirAT");
    w.sim->Set("DeltaDepthPerParticle", "2.5");
    w.sim->Set("DeltaOut", "1000");
    w.sim->Set("EndTime", std::to_string(split).c_str());
    w.sim->SetVariableValue("$n_threads", std::to_string(threads).c_str());
    w.Attach();
    const int heard = static_cast<int>(w.messages.all().size());
    const SW_ScalarField& cover = *w.sim->_entrainmentMass;
    const std::vector<float> before(cover.values.data, cover.values.data + cover.values.count);
    const double released = w.P().TotalMass();
    w.sim->Set("Run", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    long long divided = w.sim->_dividedSteps;
    if (split < 30) {
      w.sim->Set("EndTime", "30");
      w.sim->Set("Continue", "");
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
      divided += w.sim->_dividedSteps;
    }
    EXPECT_GT(divided, 0);
    double taken = 0;
    for (int c = 0; c < cover.values.count; c++)
      taken += (before[c] - cover.values[c]) * w.mesh->CellNormal(c).Length();
    EXPECT_GT(taken, 0.1 * released);
    EXPECT_NEAR(w.P().TotalMass(), released + taken, 1e-6 * released);
    // The log tells the snow taken once: a divided step's discarded pass,
    // whose take went back to the cells, is not reported.
    double told = 0;
    const std::string entrainedLine = "\tentrained DFA mass: ";
    for (size_t k = heard; k < w.messages.all().size(); k++)
      if (w.messages.all()[k].rfind(entrainedLine, 0) == 0)
        told += std::atof(w.messages.all()[k].c_str() + entrainedLine.size());
    EXPECT_NEAR(told, taken, 1e-4 * taken);
    EXPECT_EQ(w.sim->CurrentTime, 30.0);
    out.clear();
    for (int i = 0; i < w.P().NumParticles(); i++) {
      const TQ_Vec x = w.P()._position->_x[i], v = w.P()._velocityValues[i];
      out.insert(out.end(), {x.x, x.y, x.z, v.x, v.y, v.z, w.P()._massValues[i]});
    }
    out.insert(out.end(), cover.values.data, cover.values.data + cover.values.count);
    const TQ_List<float>& peak = w.sim->_dynamicPeakPressure->values;
    out.insert(out.end(), peak.data, peak.data + peak.count);
  };
  std::vector<double> whole, continued;
  run(0, 30, whole);
  run(2, 12.3, continued);
  EXPECT_TRUE(whole == continued);
}

TEST(SW_SimulationRunPhysics, TheRunSummaryNamesOnlyTheBoundsThatDividedItsSteps) {
  // A slide on a steep plane at long steps: the summary names what divided
  // them, not every bound there is.
  const struct {
    const char* mixing;
    const char* deltaT;
    bool cover;
    const char* named;
  } cases[] = {
      {"0", "0.2", false, "to carry the travel"},
      {"0", "0.5", false, "to carry the lateral push and the travel"},
      {"0", "0.2", true, "to carry the travel and the entrainment"},
  };
  for (const auto& c : cases) {
    RunTree w(60, 12, 5, [](double x, double) { return x < 250 ? 250 - x : 0.0; });
    w.Area(w.sim->_releaseAreas, 20, 20, 50, 40, 1);
    if (c.cover) w.Area(w.sim->_entrainmentAreas, 60, 0, 300, 60, 0.5, 150);
    w.sim->Set("FrictionType", "kovirAT");
    w.sim->Set("SubgridMixingFactor", c.mixing);
    w.sim->Set("DeltaT", c.deltaT);
    w.sim->Set("DeltaOut", "100");
    w.sim->Set("EndTime", "10");
    w.Attach();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    std::string line;
    for (const std::string& m : w.messages.all())
      if (m.find(" steps were divided (into up to ") != std::string::npos) line = m;
    EXPECT_EQ(line.substr(line.find(" to carry ") + 1), c.named);
  }
}

TEST(SW_SimulationRunPhysics, StepsThatLeftABoundUnmetAreCountedAtTheRunsEnd) {
  // A slide over a cover at steps too long for the cap: besides a warning
  // among the steps' lines, the run's end says how many steps went on with
  // a bound unmet and what carries them; at a step the cap meets it says
  // nothing of the kind.
  for (const char* deltaT : {"2", "0.02"}) {
    RunTree w(60, 12, 5, [](double x, double) { return x < 250 ? 250 - x : 0.0; });
    w.Area(w.sim->_releaseAreas, 20, 20, 50, 40, 1);
    w.Area(w.sim->_entrainmentAreas, 60, 0, 300, 60, 0.5, 150);
    w.sim->Set("FrictionType", "kovirAT");
    w.sim->Set("DeltaT", deltaT);
    w.sim->Set("DeltaOut", "100");
    w.sim->Set("EndTime", "10");
    w.Attach();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    int warned = 0;
    std::string line;
    for (const std::string& m : w.messages.all()) {
      if (m.find("sub-steps; the step takes 32: a shorter DeltaT carries it") != std::string::npos)
        warned++;
      if (m.find(" sub-steps (the first at t = ") != std::string::npos) line = m;
    }
    if (std::string(deltaT) == "0.02") {
      EXPECT_EQ(warned, 0);
      EXPECT_EQ(line, "");
      continue;
    }
    ASSERT_GT(warned, 0);
    const std::string counted = "WARNING: simulation " + std::string(w.sim->_id.c_str()) + ": " +
                                std::to_string(warned) + " of 5 steps needed more than 32";
    EXPECT_EQ(line.substr(0, counted.size()), counted) << line;
    EXPECT_NE(line.find("went on with a bound unmet: a shorter DeltaT carries them"),
              std::string::npos)
        << line;
  }
}

// A 2 m release down a 31 degree slope that stores a step every 2 s up to
// 8 s: the run the continued runs are measured against.
namespace {
struct StoredStepsRun : RunTree {
  StoredStepsRun()
      : RunTree(80, 32, 5, [](double x, double) { return x < 300 ? 0.6 * (300 - x) : 0.0; }) {
    Area(sim->_releaseAreas, 50, 50, 100, 110, 2);
    sim->Set("FrictionType", "kovirAT");
    sim->Set("DeltaOut", "2");
    sim->Set("EndTime", "8");
    Attach();
  }
};
}  // namespace

TEST(SW_SimulationRunPhysics, AStoredStepContinuedByAnotherSimulationEndsAsTheRunInOneGo) {
  // A stored step is all a new process has: a run continued from one by
  // another simulation object ends bit for bit as the run never stopped,
  // the flow's acceleration that the pull carries its field by included.
  const auto state = [](RunTree& w) {
    std::vector<double> out;
    for (int i = 0; i < w.P().NumParticles(); i++) {
      const TQ_Vec x = w.P()._position->_x[i], v = w.P()._velocityValues[i];
      out.insert(out.end(), {x.x, x.y, x.z, v.x, v.y, v.z, w.P()._massValues[i]});
    }
    const TQ_List<float>& peak = w.sim->_dynamicPeakPressure->values;
    out.insert(out.end(), peak.data, peak.data + peak.count);
    return out;
  };
  std::vector<double> whole;
  {
    StoredStepsRun w;
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_GT(w.sim->_accelerationVertices.count, 0);  // the pull carried a field
    whole = state(w);
  }
  StoredStepsRun w;
  w.sim->Set("LoadTimeStep", "at_0000004.0000");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  w.sim->Set("Continue", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.sim->CurrentTime, 8.0);
  EXPECT_TRUE(state(w) == whole);
}

TEST(SW_SimulationRunPhysics, ANewRunStoresNoFlowOfTheRunBeforeIt) {
  // A new run over a finished one (run again in the same process, or by a
  // batch line that loaded the newest step first) starts with no carried
  // field: its first step file is the one a fresh simulation writes.
  const std::string first = "proj/Simulations/s/at_0000000.0000.TimeStep";
  std::string fresh;
  {
    StoredStepsRun w;
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    fresh = tq_test::ReadFile(first);
    ASSERT_FALSE(fresh.empty());
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_TRUE(tq_test::ReadFile(first) == fresh) << "run again in the same object";
  }
  StoredStepsRun w;
  w.sim->Set("LoadTimeStep", "at_0000008.0000");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_GT(w.sim->_accelerationVertices.count, 0);
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_TRUE(tq_test::ReadFile(first) == fresh) << "run after loading the newest step";
}

TEST(SW_SimulationRunPhysics, AnOlderStepLoadedAfterANewerOneContinuesAsInAFreshSimulation) {
  // A run begun by a writer before the flow's acceleration was stored and
  // continued by this one leaves steps of both kinds. Browsing one with the
  // field, then going back to one without it and continuing, must end as a
  // fresh process continuing that step does: the field the first load held
  // is no part of the second step.
  const auto depths = [](RunTree& w) {
    const TQ_List<float>& h = w.sim->_flowDepth->values;
    return std::vector<float>(h.data, h.data + h.count);
  };
  {
    StoredStepsRun w;
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
  }
  // The older writer's file ends with the enthalpy part.
  const std::string endTag = "SW_Simulation_Enthalpy::TimeStep:end";
  const std::string bytes = tq_test::ReadFile("proj/Simulations/s/at_0000002.0000.TimeStep");
  const size_t end = bytes.find(endTag);
  ASSERT_NE(end, std::string::npos);
  tq_test::WriteFile("proj/Simulations/s/older.TimeStep", bytes.substr(0, end + endTag.size()));
  std::vector<float> fresh;
  {
    StoredStepsRun w;
    w.sim->Set("LoadTimeStep", "older");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    ASSERT_EQ(w.sim->_accelerationVertices.count, 0);
    w.sim->Set("Continue", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    fresh = depths(w);
  }
  StoredStepsRun w;
  w.sim->Set("LoadTimeStep", "at_0000006.0000");
  ASSERT_GT(w.sim->_accelerationVertices.count, 0);
  w.sim->Set("LoadTimeStep", "older");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  w.sim->Set("Continue", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.sim->CurrentTime, 8.0);
  EXPECT_TRUE(depths(w) == fresh);
}

namespace {

// The same ground as a raster and as a triangulated survey whose points
// come in close pairs: the same release runs out and hits alike. A pair's
// two vertices each held a sliver of the ground, a few particles made all
// of the flow read there, and the flow on the pairs ran with peaks 15-30 %
// higher and a 2 m release 7 % further.
TEST(SW_SimulationRunPhysics, AFlowOnASurveyWithClosePairsRunsAsOnTheRaster) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  // At the default size the 0.3 m release is 60 particles, under one a
  // cell: its peak was the hump of whichever particles the draw put
  // together, and the survey's lay from 4 % under to 10 % over the raster's
  // by the draw alone. In particles of 0.1 m, three a cell, it lies within
  // 2 % under and 4.3 % over on every draw tried.
  const struct {
    double depth, perParticle;
  } releases[] = {{0.3, 0.1}, {1.0, 0.5}};
  for (const auto& [depth, perParticle] : releases) {
    StepCase c{"raster", 5, 160, 30, 35, 450, 100, 50, 50, 100, 100, depth, perParticle, false,
               0, 80, true, false};
    const StepOutcome raster = runStepCase(c, 0.1, 0);
    for (const double gap : {1.0, 0.1, 0.01}) {
      c.triangulated = true;
      c.pairGap = gap;
      const std::string what =
          std::to_string(depth) + " m, points " + std::to_string(gap) + " m apart";
      const StepOutcome pairs = runStepCase(c, 0.1, 0);
      Report((what + ": runout on the survey / on the raster").c_str(),
             pairs.runout / raster.runout);
      Report((what + ": peak pressure on the survey / on the raster").c_str(),
             pairs.peak / raster.peak);
      EXPECT_NEAR(pairs.runout, raster.runout, 0.02 * raster.runout) << what;
      EXPECT_NEAR(pairs.peak, raster.peak, 0.05 * raster.peak) << what;
      EXPECT_NEAR(pairs.speed, raster.speed, 0.05 * raster.speed) << what;
      // No hump where the pairs lie: the deepest flow is the raster's.
      EXPECT_LT(pairs.deepest, 1.25 * raster.deepest) << what;
    }
  }
}

}  // namespace

namespace {

// Surveys hold more than pairs: clusters of a few points centimetres to
// decimetres apart, and break lines drawn as points a decimetre apart
// across the path. A point inside a cluster has only short edges, so no
// edge is close to it, and a line's points next to each other gathered in
// pieces of two or three kept slivers: the flow ran with peaks up to half
// as high again and twice as high, and piled snow many times as deep. The
// slivers beside a line, stiff by their corners' own areas, then left most
// steps at the most sub-steps with the push's bound unmet.
TEST(SW_SimulationRunPhysics, AFlowOnASurveyWithClustersAndDenseLinesRunsAsOnTheRaster) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  StepCase c{"raster", 5, 160, 30, 35, 450, 100, 50, 50, 100, 100, 1.0, 0.5, false, 0, 80,
             true, false};
  const StepOutcome raster = runStepCase(c, 0.1, 0);
  struct Survey {
    const char* what;
    int cluster;
    double gap, spacing, x;
  };
  for (const Survey s : {Survey{"clusters of 4 points within 0.1 m", 3, 0.1, 0, 0},
                         Survey{"clusters of 6 points within 0.3 m", 5, 0.3, 0, 0},
                         Survey{"a line of points 0.1 m apart on the bend", 0, 0, 0.1, 420},
                         Survey{"a line of points 0.5 m apart on the bend", 0, 0, 0.5, 420},
                         Survey{"a line of points 0.2 m apart on the slope", 0, 0, 0.2, 250}}) {
    c.triangulated = true;
    c.pairGap = s.gap;
    c.clusterSize = s.cluster;
    c.lineSpacing = s.spacing;
    c.lineX = s.x;
    const StepOutcome o = runStepCase(c, 0.1, 0);
    Report((std::string(s.what) + ": runout on the survey / on the raster").c_str(),
           o.runout / raster.runout);
    Report((std::string(s.what) + ": peak pressure on the survey / on the raster").c_str(),
           o.peak / raster.peak);
    EXPECT_NEAR(o.runout, raster.runout, 0.02 * raster.runout) << s.what;
    EXPECT_NEAR(o.peak, raster.peak, 0.05 * raster.peak) << s.what;
    EXPECT_NEAR(o.speed, raster.speed, 0.05 * raster.speed) << s.what;
    EXPECT_LT(o.deepest, 1.25 * raster.deepest) << s.what;
    // The slivers along a line are as stiff as the groups their corners
    // hold: no step is left at the most sub-steps with its bound unmet.
    Report((std::string(s.what) + ": steps at the most sub-steps").c_str(),
           static_cast<double>(o.unmet));
    EXPECT_EQ(o.unmet, 0) << s.what;
  }
}

}  // namespace

namespace {

// A trench cut across the flat below the slope, its far wall a sliver: the
// next grid line half a metre beyond the trench's bottom, a face of 80
// degrees. Read on the sliver's corners apart, the depth fell from the snow
// piled in the trench to next to none over half a metre, and that fall
// pushed the snow on the face over the wall at some 60 g: at DeltaT 0.1 the
// flat beyond the wall took peaks 1.6 times those of a short step (1.5
// where the break-line angle keeps the speed from being restored across
// the creases). The sliver's corners hold the fields together, as close
// survey points do.
TEST(SW_SimulationRunPhysics, ATrenchWithASliverForItsFarWallHitsAsAtAShortStep) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  for (const char* angle : {"0", "30"}) {
    StepCase c{"trench", 5, 130, 24, 35, 350, 80, 100, 40, 150, 80, 8, 0.5, false, 0, 30,
               false, false};
    c.trenchX = 360;
    c.trenchDepth = 3.6;
    c.farWall = 0.5;
    c.breakLinesAngle = angle;
    c.measuredFromX = 360.25;  // the wall's top and the flat beyond it
    const std::string what = std::string("break-line angle ") + angle;
    const StepOutcome coarse = runStepCase(c, 0.1, 0), fine = runStepCase(c, 0.025, 0);
    Report((what + ": peak pressure beyond the wall at DeltaT 0.1 / 0.025").c_str(),
           coarse.peak / fine.peak);
    Report((what + ": largest speed beyond the wall at DeltaT 0.1 / 0.025").c_str(),
           coarse.speed / fine.speed);
    EXPECT_GT(fine.peak, 100) << what;  // the snow does cross the wall
    EXPECT_NEAR(coarse.peak, fine.peak, 0.05 * fine.peak) << what;
    EXPECT_NEAR(coarse.speed, fine.speed, 0.05 * fine.speed) << what;
    EXPECT_NEAR(coarse.runout, fine.runout, 0.02 * fine.runout) << what;
  }
}

}  // namespace

namespace {

// A dam across a 35 degree slope holding the deposit of 8 m of snow. The
// snow pressed into its foot had its speed kept on the surface as the wall
// turned it back, so it slid along the foot, faster every step, and the
// passive push of those converging slides divided 631 of the 900 steps at
// DeltaT 0.1 while the deposit lay against the dam (none at 0.025).
TEST(SW_SimulationRunPhysics, ADepositRestingAgainstADamDividesNoStepForThePush) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  StepCase c{"dam on the slope", 5, 130, 24, 35, 350, 80, 100, 40, 150, 80, 8, 0.5, false, 0, 90,
             false, false};
  c.damX = 250;
  c.damCrown = 15;
  c.damSlope = 45;
  const StepOutcome o = runStepCase(c, 0.1, 0);
  Report("dam on the slope: steps divided by the push at DeltaT 0.1",
         static_cast<double>(o.byBound[0]));
  Report("dam on the slope: steps divided at DeltaT 0.1", static_cast<double>(o.divided));
  EXPECT_LT(o.runout, 242) << "the dam holds the snow";
  EXPECT_GT(o.runout, 230) << "the snow reaches the dam";
  // The flow's arrival at the dam divides some steps; the deposit none
  // (125 in all, 22 by the push, at DeltaT 0.1).
  EXPECT_LT(o.byBound[0], 100);
  EXPECT_LT(o.divided, 250);
}

// The same deposit lies still at either step, the dam drawn as one line or
// as two pieces drawn toward each other, and with restitution 1: the dam
// gives back nothing of the settling that presses the deposit in. Pressed
// into the dam, the step's speed went mostly into the wall, and the bed's
// friction, taken from all of it, left the speed along the dam nearly
// whole: the deposit crept along the foot, spread by its own depth, at
// 0.9 m/s (1.5 in pieces) after 90 s, and 8 % of it left the mesh over its
// side borders. Snow held at the dam was put back in front of where it
// started by its way into the dam, fell to it again and ran at up to
// 0.03 m/s, and where the wall held it, the push along the foot moved it
// every step at a speed it never showed: the deposit's foot drained over
// the borders for as long as the run went on.
TEST(SW_SimulationRunPhysics, ADepositAgainstADamAcrossASlopeStaysAtRest) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  struct Row {
    const char* what;
    double dt;
    bool pieces;
    double restitution;
  };
  const Row rows[] = {{"one line, DeltaT 0.1", 0.1, false, 0},
                      {"one line, DeltaT 0.025", 0.025, false, 0},
                      {"two pieces drawn toward each other, DeltaT 0.1", 0.1, true, 0},
                      {"one line, restitution 1, DeltaT 0.1", 0.1, false, 1},
                      {"one line, restitution 1, DeltaT 0.025", 0.025, false, 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StepCase c{"dam on the slope", 5, 130, 24, 35, 350, 80, 100, 40, 150, 80, 8, 0.5, false, 0, 90,
               false, false};
    c.damCrown = 15;
    c.damSlope = 45;
    c.restitution = row.restitution;
    if (row.pieces)
      c.damLines = {{{250, 0}, {250, 60}}, {{250, 120}, {250, 60}}};
    else
      c.damLines = {{{250, 0}, {250, 120}}};
    const StepOutcome o = runStepCase(c, row.dt, 0);
    Report((std::string("dam across a slope, ") + row.what + ": fastest in the last second")
               .c_str(),
           o.fastestLate);
    EXPECT_GT(o.runout, 230) << "the snow reaches the dam";
    EXPECT_LT(o.fastestLate, 0.015) << "the deposit rests";
    // The flow's arrival spreads a little snow along the dam over the
    // borders; the deposit keeps the rest.
    EXPECT_GT(static_cast<double>(o.x.size() / 2), 0.95 * o.particles);
  }
}

// The same deposit in SPH mode, the dam across the whole mesh. The kernel
// pushed with the plan's depth gradient, 1 / cos^2 of the slope's push
// along the bed, and a deposit cut by an open border felt no snow beyond
// it: the snow slid along the dam's foot and out over the side borders,
// 46 % of it by 90 s on the 120 m wide mesh (1.5 % on 240 m), where mesh
// mode keeps all but 2 %. With the part of the kernel beyond the border
// filled with the particle's own field depth, which at the dam's foot reads
// half the kernel's, 14 % still drained along the foot, at 0.45 m/s in the
// last second; the border as a mirror of the snow on the mesh holds it.
TEST(SW_SimulationRunPhysics, AnSphDepositAgainstADamAcrossTheMeshStaysOnIt) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  struct Row {
    const char* what;
    double width;  // m
    double dt;
    double lost;  // at most this part of the particles leaves the mesh
  };
  // On 120 m some 5 % goes as the flow arrives; the deposit then comes to
  // rest (it crept on at 0.45 m/s where the border fill was too shallow).
  const Row rows[] = {{"120 m wide, DeltaT 0.1", 120, 0.1, 0.07},
                      {"120 m wide, DeltaT 0.025", 120, 0.025, 0.07},
                      {"240 m wide, DeltaT 0.1", 240, 0.1, 0.005}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const double mid = row.width / 2;
    StepCase c{"dam on the slope", 5, 130, static_cast<int>(row.width / 5), 35, 350, 80, 100,
               mid - 20, 150, mid + 20, 8, 0.5, false, 0, 90, false, false};
    c.sphMode = 2;
    c.damX = 250;
    c.damCrown = 15;
    c.damSlope = 45;
    const StepOutcome o = runStepCase(c, row.dt, 0);
    const double lost = 1 - static_cast<double>(o.x.size() / 2) / o.particles;
    Report((std::string("SPH dam across the mesh, ") + row.what + ": part lost").c_str(), lost);
    Report((std::string("SPH dam across the mesh, ") + row.what + ": fastest in the last second")
               .c_str(),
           o.fastestLate);
    EXPECT_GT(o.runout, 230) << "the snow reaches the dam";
    EXPECT_LT(o.runout, 242) << "the dam holds the snow";
    EXPECT_LT(lost, row.lost);
    EXPECT_LT(o.fastestLate, 0.015) << "the deposit rests";
  }
}

// The flow of 8 m of snow down a 35 degree slope, 300 m wide on 5 m cells,
// caught by dams drawn as lines.
StepCase DammedSlope(const char* name) {
  StepCase c{name, 5, 160, 60, 35, 350, 80, 100, 60, 150, 90, 8, 0.5, false, 0, 90, false, false};
  c.damSlope = 45;
  return c;
}

// A deposit against a dam whose crown lies between grid lines, or crosses
// them at a slant, in mesh mode: the snow at the dam's foot, its footprints
// across the edges of the cells the flank reaches, stays at rest long after
// the flow stopped. Sampled late, as a deposit that starts moving again
// does so in bursts (0.37 m/s over the second before 200 s after resting
// at 150 s).
TEST(SW_SimulationRunPhysics, ADepositAgainstADamOffTheGridLinesStaysAtRest) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  struct Row {
    const char* what;
    std::vector<std::pair<double, double>> crown;
  };
  const Row rows[] = {{"across the slope, its crown mid-cell", {{242.5, 0}, {242.5, 300}}},
                      {"slanting across the grid", {{220, 0}, {260, 300}}}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StepCase c = DammedSlope("dam off the grid lines");
    c.damCrown = 8;
    c.damLines = {row.crown};
    c.endTime = 200;
    const StepOutcome o = runStepCase(c, 0.1, 0);
    Report((std::string("dam off the grid lines, ") + row.what + ": fastest in the last second")
               .c_str(),
           o.fastestLate);
    EXPECT_GT(o.runout, 230) << "the snow reaches the dam";
    EXPECT_LT(o.fastestLate, 0.015) << "the deposit rests";
  }
}

// A 60 degree V 15 m tall opening uphill on the slope: the inner flanks'
// feet meet some 20 m above the apex, higher than its crown. Snow pressed
// into that notch kept a speed into the dam each step that it never
// travelled; the deposit around it never rested and the push divided
// nearly every step at DeltaT 0.1 (fastest at the end twice that at
// 0.025).
TEST(SW_SimulationRunPhysics, ADepositInAVDamOnASlopeRestsAtTheDefaultStep) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  const double half = 30 * kPi / 180;
  const std::pair<double, double> left{260 - 120 * std::cos(half), 75 - 120 * std::sin(half)},
      apex{260, 75}, right{260 - 120 * std::cos(half), 75 + 120 * std::sin(half)};
  for (const bool pieces : {true, false}) {
    SCOPED_TRACE(pieces ? "drawn as two lines" : "drawn as one line");
    StepCase c = DammedSlope("V dam");
    c.damCrown = 15;
    if (pieces)
      c.damLines = {{left, apex}, {apex, right}};
    else
      c.damLines = {{left, apex, right}};
    const StepOutcome coarse = runStepCase(c, 0.1, 0), fine = runStepCase(c, 0.025, 0);
    Report("V dam: steps divided by the push at DeltaT 0.1",
           static_cast<double>(coarse.byBound[0]));
    Report("V dam: steps divided at DeltaT 0.1", static_cast<double>(coarse.divided));
    Report("V dam: fastest in the last second, DeltaT 0.1", coarse.fastestLate);
    Report("V dam: fastest in the last second, DeltaT 0.025", fine.fastestLate);
    EXPECT_GT(coarse.runout, 230) << "the snow reaches the dam";
    EXPECT_LT(coarse.runout, 245) << "the dam holds the snow";
    EXPECT_NEAR(coarse.runout, fine.runout, 0.02 * fine.runout);
    // The flow's arrival divides some steps, the deposit none (it divided
    // some 820 of the 900 once; 105-108 in all, 21-24 by the push).
    EXPECT_LT(coarse.byBound[0], 90);
    EXPECT_LT(coarse.divided, 250);
    // Over the last second, not at the last step: a deposit thrown onto a
    // face and back rests every other step, and one step's sample passed
    // or failed by where the run ended (one line at DeltaT 0.025: 0.02 m/s
    // at its last step, 0.10 over its last second).
    for (const StepOutcome* o : {&coarse, &fine}) EXPECT_LT(o->fastestLate, 0.25);
    EXPECT_LT(coarse.fastestLate, 1.5 * fine.fastestLate + 0.05);
  }
}

// A deflecting dam drawn as a circular arc (R 80 m over 60 degrees, crown 15 m above the
// ground) turns the flow as the curve it approximates: drawn in chords of 2 degrees or of 0.5
// (the drawings 1.2 cm apart), the runout agrees within 2 % and the deepest deposit within 10 %.
TEST(SW_SimulationRunPhysics, AConcaveArcDrawnInCoarseOrFineChordsGivesOneAvalanche) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  const auto arc = [](double chord) {
    std::vector<std::pair<double, double>> pts;
    const int n = static_cast<int>(std::lround(60 / chord));
    for (int k = 0; k <= n; k++) {
      const double a = (-90 + 60.0 * k / n) * kPi / 180;
      pts.push_back({150 + 80 * std::cos(a), 160 + 80 * std::sin(a)});
    }
    return pts;
  };
  for (const int sph : {0, 2})
    for (const double dt : {0.1, 0.025}) {
      SCOPED_TRACE(std::string(sph ? "SPH" : "mesh") + " mode, DeltaT " + std::to_string(dt));
      StepCase c = DammedSlope("concave arc");
      c.damCrown = 15;
      c.y0 = 85;
      c.y1 = 125;
      c.endTime = 60;
      c.sphMode = sph;
      c.damLines = {arc(2)};
      const StepOutcome coarse = runStepCase(c, dt, 0);
      c.damLines = {arc(0.5)};
      const StepOutcome fine = runStepCase(c, dt, 0);
      EXPECT_NEAR(fine.runout, coarse.runout, 0.02 * coarse.runout);
      EXPECT_NEAR(fine.deepest, coarse.deepest, 0.1 * coarse.deepest);
    }
}

// A 30 degree V 15 m tall with 200 m arms on the slope, across the whole
// release: its inner flanks overlap for some 60 m above the apex. Snow in
// the apex, inside both flanks and held on neither, was turned along one
// crown line by the face ahead of it, straight into the other: three
// particles of the deposit there showed 0.28 m/s at a step of the last
// second (SPH), drawn as one line. A 10 degree V, its inner flanks
// overlapping nearly to its mouth, drawn as one line with 25 vertices on
// its straight arms, had the feet of the vertices next to the apex past
// those of the V drawn with none: the snow slid down inside both flanks
// into the apex, where the crown lines a centimetre apart threw it about,
// 0.37 m/s in the last second, while the V drawn as one line held it
// still. Drawn as 24 pieces joined end to end it holds as well. Drawn
// as a user's drawing comes, its vertices at whole millimetres or one of
// them a few centimetres off its arm, the apex stood on its crown point
// again: 0.28 m/s with 25 vertices, 18 m/s with 5, 0.22 m/s with the
// vertex next to the apex 3 cm off. The 10 degree V 60 m lower, its apex
// on the bend and its arms' ends in the release, had its apex foot drawn
// back to four flank widths from the crown, 100 m short of where the
// inner feet meet: between the two foot lines lay a wedge of open ground
// inside both flanks, and snow entering it at the arms' ends slid down it
// at up to 7.7 m/s in the last second (SPH and mesh mode alike). Snow
// outside the dam still drains down the open slope round the arms' outer
// corners there; inside the V it rests.
TEST(SW_SimulationRunPhysics, ADepositInTheApexOfANarrowVDamRests) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  enum Drawing { kOneLine, kTwoLines, kPieces, kVertices, kRounded, kFiveRounded, kOffTheArm };
  struct Row {
    const char* what;
    double opening;  // degrees
    Drawing drawing;
    double apexX = 260;  // m: on the slope; 320 on the bend
    int sphMode = 2;
  };
  const Row rows[] = {
      {"30 degree V, one line", 30, kOneLine},
      {"30 degree V, two lines", 30, kTwoLines},
      {"10 degree V, 24 pieces", 10, kPieces},
      {"10 degree V, one line of 25 vertices", 10, kVertices},
      {"10 degree V, one line of 25 vertices at whole millimetres", 10, kRounded},
      {"10 degree V, one line of 5 vertices at whole millimetres", 10, kFiveRounded},
      {"10 degree V, one line of 25 vertices, those next to the apex 3 cm out", 10, kOffTheArm},
      {"10 degree V on the bend, one line", 10, kOneLine, 320},
      {"10 degree V on the bend, one line, mesh mode", 10, kOneLine, 320, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const double half = 0.5 * r.opening * kPi / 180, ax = r.apexX;
    const std::pair<double, double> left{ax - 200 * std::cos(half), 150 - 200 * std::sin(half)},
        apex{ax, 150}, right{ax - 200 * std::cos(half), 150 + 200 * std::sin(half)};
    // Each arm cut into 12 pieces: the vertices left to apex to right.
    std::vector<std::pair<double, double>> cut;
    for (int k = 0; k <= 24; k++) {
      const auto& [from, to] = k <= 12 ? std::pair(left, apex) : std::pair(apex, right);
      const double f = (k <= 12 ? k : k - 12) / 12.0;
      cut.emplace_back(from.first + (to.first - from.first) * f,
                       from.second + (to.second - from.second) * f);
    }
    StepCase c = DammedSlope("narrow V dam");
    c.y0 = 60;
    c.y1 = 240;
    c.damCrown = 15;
    c.sphMode = r.sphMode;
    // Inside the V, between its crown lines: with the arms' ends in the
    // release, snow outside the dam drains down the open slope past them
    // to the end of the run.
    if (r.apexX != 260)
      c.lateWithin = [=](const TQ_Vec& x) {
        return x.x > left.first && x.x < ax && std::fabs(x.y - 150) < (ax - x.x) * std::tan(half);
      };
    switch (r.drawing) {
      case kOneLine:
        c.damLines = {{left, apex, right}};
        break;
      case kTwoLines:
        c.damLines = {{left, apex}, {apex, right}};
        break;
      case kPieces:
        for (size_t k = 0; k + 1 < cut.size(); k++) c.damLines.push_back({cut[k], cut[k + 1]});
        break;
      case kVertices:
        c.damLines = {cut};
        break;
      case kRounded:
      case kFiveRounded:
        for (auto& [x, y] : cut) x = std::round(x * 1000) / 1000, y = std::round(y * 1000) / 1000;
        if (r.drawing == kRounded)
          c.damLines = {cut};
        else
          c.damLines = {{cut[0], cut[6], cut[12], cut[18], cut[24]}};
        break;
      case kOffTheArm:
        cut[11].second -= 0.03;
        cut[13].second += 0.03;
        c.damLines = {cut};
        break;
    }
    const StepOutcome o = runStepCase(c, 0.1, 0);
    Report((std::string("narrow V dam, ") + r.what + ": fastest in the last second" +
            (c.lateWithin ? " inside the V" : ""))
               .c_str(),
           o.fastestLate);
    EXPECT_LT(o.fastestLate, 0.05) << "the deposit rests";
  }
}

// A 10 degree V 15 m tall with 200 m arms on the slope, as the narrow V
// above, its arms bent away from each other 50 m from the apex. By 1.9
// degrees, the inner foot lines taken past the bends meet 138 m up the
// arms, inside the release: a particle at that point kept moving to the
// end, 2.5 m/s over the last second at DeltaT 0.1 (0.67 at 0.025, 2.1 in
// mesh mode; 1.27 bent by 1.5 degrees), while the V bent by 1 degree held
// still. By 2.1 degrees the
// apex stood on its crown point, the feet at the bends across the V's
// middle, and snow in the apex moved at 0.17 m/s.
TEST(SW_SimulationRunPhysics, ADepositInANarrowVWithBentArmsRests) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  struct Row {
    const char* what;
    double bend;  // degrees each arm turns away from the other, 50 m from the apex
    int sphMode;
    double dt = 0.1;  // s
  };
  const Row rows[] = {
      {"arms bent out 1.9 degrees", 1.9, 2},
      {"arms bent out 1.9 degrees, DeltaT 0.025", 1.9, 2, 0.025},
      {"arms bent out 1.9 degrees, mesh mode", 1.9, 0},
      {"arms bent out 2.1 degrees", 2.1, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const double ax = 260, ay = 150, half = 5 * kPi / 180;
    std::vector<std::pair<double, double>> arms[2];
    for (const int side : {-1, 1}) {
      double a = kPi - side * half, x = ax, y = ay, done = 0;
      for (const double s : {50.0, 200.0}) {
        x += (s - done) * std::cos(a), y += (s - done) * std::sin(a);
        done = s;
        arms[side > 0].push_back({x, y});
        a -= side * r.bend * kPi / 180;
      }
    }
    std::vector<std::pair<double, double>> line(arms[0].rbegin(), arms[0].rend());
    line.push_back({ax, ay});
    line.insert(line.end(), arms[1].begin(), arms[1].end());
    StepCase c = DammedSlope("narrow V dam, bent arms");
    c.y0 = 60;
    c.y1 = 240;
    c.damCrown = 15;
    c.sphMode = r.sphMode;
    c.damLines = {line};
    // Inside the V: within its unbent opening from the apex.
    c.lateWithin = [=](const TQ_Vec& p) {
      return p.x < ax && ax - p.x < 200 && std::fabs(p.y - ay) < (ax - p.x) * std::tan(half);
    };
    const StepOutcome o = runStepCase(c, r.dt, 0);
    Report((std::string("narrow V dam, ") + r.what + ": fastest in the last second inside the V")
               .c_str(),
           o.fastestLate);
    EXPECT_LT(o.fastestLate, 0.05) << "the deposit rests; fastest at " << o.fastestLateAt.x << " "
                                   << o.fastestLateAt.y;
  }
}

// A 60 degree V 15 m tall with 200 m arms on the slope, the release clear
// of its flanks, in mesh mode. Snow pressed at a slant into an inner flank
// near the notch, held at the foot, kept a speed down the foot that it
// never travelled: 0.07 m/s at every step for as long as the run went on,
// the same particles in the same place. The deposit there lies some 45 m
// deep, and its hydrostatic waves divide the steps at DeltaT 0.1 whatever
// its speeds: they are reported, not bounded.
TEST(SW_SimulationRunPhysics, ADepositInTheNotchOfAWideVDamRestsInMeshMode) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  const double half = 30 * kPi / 180;
  const std::pair<double, double> left{260 - 200 * std::cos(half), 150 - 200 * std::sin(half)},
      apex{260, 150}, right{260 - 200 * std::cos(half), 150 + 200 * std::sin(half)};
  for (const bool pieces : {false, true}) {
    SCOPED_TRACE(pieces ? "drawn as two lines" : "drawn as one line");
    StepCase c = DammedSlope("wide V dam");
    c.y0 = 100;
    c.y1 = 200;
    c.damCrown = 15;
    if (pieces)
      c.damLines = {{left, apex}, {apex, right}};
    else
      c.damLines = {{left, apex, right}};
    const StepOutcome one = runStepCase(c, 0.1, 1), eight = runStepCase(c, 0.1, 8);
    const std::string what = std::string("wide V dam, mesh mode, ") +
                             (pieces ? "two lines" : "one line");
    Report((what + ": fastest in the last second").c_str(), one.fastestLate);
    Report((what + ": steps divided").c_str(), static_cast<double>(one.divided));
    EXPECT_LT(one.runout, 260) << "the dam holds the snow";
    EXPECT_LT(one.fastestLate, 0.05) << "the deposit rests";
    ASSERT_EQ(one.x.size(), eight.x.size());
    for (size_t k = 0; k < one.x.size(); k++) {
      EXPECT_EQ(one.x[k].x, eight.x[k].x);
      EXPECT_EQ(one.x[k].y, eight.x[k].y);
      if (one.x[k].x != eight.x[k].x || one.x[k].y != eight.x[k].y) break;
    }
  }
}

// The same V with its apex mid-cell: the inner feet meet 23 m uphill of
// the apex, and the crown drawn from an arm's end to the apex stands only
// centimetres above the foot for the last metres before that notch. Snow
// the deposit's push set going from rest there kept its speed into the
// flank, as if the crown would not hold it, and was put back in front of
// where it started every other sub-step: one particle showed 1.48 m/s at
// one place from 50 s to the end of the run.
TEST(SW_SimulationRunPhysics, ADepositInTheNotchOfAWideVDamMidCellRestsInMeshMode) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  const double half = 30 * kPi / 180;
  StepCase c = DammedSlope("wide V dam mid-cell");
  c.x0 = 105;
  c.x1 = 155;
  c.y0 = 95;
  c.y1 = 215;
  c.damCrown = 15;
  c.damLines = {{{267.5 - 200 * std::cos(half), 157.5 - 200 * std::sin(half)},
                 {267.5, 157.5},
                 {267.5 - 200 * std::cos(half), 157.5 + 200 * std::sin(half)}}};
  const StepOutcome o = runStepCase(c, 0.1, 0);
  Report("wide V dam mid-cell, mesh mode: fastest in the last second", o.fastestLate);
  EXPECT_LT(o.runout, 270) << "the dam holds the snow";
  EXPECT_LT(o.fastestLate, 0.05) << "the deposit rests";
}

// A 15 m V on ground flatter than its flanks, on the runout or on the bend
// above it, drawn as one line: its inner flanks' feet meet in a notch
// below the crown, uphill of the apex. Snow pressed into that notch, held
// on one flank and turned along it, kept a speed into the other flank
// that it never travelled: the deposit there showed up to 1.9 m/s at
// every step for as long as the run went on, and 366-863 of the 900
// steps at DeltaT 0.1 were divided.
TEST(SW_SimulationRunPhysics, ADepositInTheNotchOfAVDamOnFlatterGroundRests) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  struct Row {
    const char* what;
    double apexX;     // m: 380 on the runout, 300 on the bend
    double halfOpen;  // degrees
    int sphMode;
  };
  const Row rows[] = {{"SPH, 60 degrees on the runout", 380, 30, 2},
                      {"SPH, 30 degrees on the runout", 380, 15, 2},
                      {"SPH, 60 degrees on the bend", 300, 30, 2},
                      {"mesh mode, 30 degrees on the runout", 380, 15, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const double half = row.halfOpen * kPi / 180;
    StepCase c = DammedSlope("V dam on flatter ground");
    c.damCrown = 15;
    c.sphMode = row.sphMode;
    c.damLines = {{{row.apexX - 120 * std::cos(half), 75 - 120 * std::sin(half)},
                   {row.apexX, 75},
                   {row.apexX - 120 * std::cos(half), 75 + 120 * std::sin(half)}}};
    const StepOutcome o = runStepCase(c, 0.1, 0);
    Report((std::string("V dam on flatter ground, ") + row.what + ": fastest in the last second")
               .c_str(),
           o.fastestLate);
    Report((std::string("V dam on flatter ground, ") + row.what + ": steps divided").c_str(),
           static_cast<double>(o.divided));
    // A 30 degree V turns much of the flow past its arms.
    if (row.halfOpen >= 30) {
      EXPECT_LT(o.runout, row.apexX) << "the dam holds the snow";
    }
    EXPECT_LT(o.fastestLate, 0.05) << "the deposit rests";
    // The flow's arrival divides some steps (86-184), the deposit none.
    EXPECT_LT(o.divided, 250);
  }
}

// The 60 degree V on the bend drawn as two lines, joined at the apex, in
// either order and either direction. Each line's inner foot met the
// other's where its own foot line crossed the other's crown direction, a
// point of its own: between the two faces from there to the crown's joint
// lay open ground 25 cm wide, and the deposit's tip slid down it to the
// joint (runout 300.0, 0.05 m/s at the end) where the V drawn as one line
// held it at its feet (275.8, at rest).
TEST(SW_SimulationRunPhysics, AVDamDrawnAsTwoLinesHoldsItsDepositAsOneLineDoes) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  using Line = std::vector<std::pair<double, double>>;
  const double half = 30 * kPi / 180;
  const std::pair<double, double> left{300 - 120 * std::cos(half), 75 - 120 * std::sin(half)},
      apex{300, 75}, right{300 - 120 * std::cos(half), 75 + 120 * std::sin(half)};
  const struct {
    const char* what;
    std::vector<Line> lines;
  } drawings[] = {
      {"towards the right", {{left, apex}, {apex, right}}},
      {"the second first", {{apex, right}, {left, apex}}},
      {"towards the left", {{right, apex}, {apex, left}}},
      {"both from the apex", {{apex, left}, {apex, right}}},
      {"both to the apex", {{left, apex}, {right, apex}}},
  };
  for (const int sphMode : {2, 0}) {
    const auto run = [&](const std::vector<Line>& lines) {
      StepCase c = DammedSlope("V dam on flatter ground");
      c.damCrown = 15;
      c.sphMode = sphMode;
      c.damLines = lines;
      return runStepCase(c, 0.1, 0);
    };
    const StepOutcome one = run({{left, apex, right}});
    for (const auto& d : drawings) {
      SCOPED_TRACE(std::string(sphMode ? "SPH, " : "mesh mode, ") + d.what);
      const StepOutcome two = run(d.lines);
      Report((std::string("V dam drawn as two lines ") + d.what + ", SphMode " +
              std::to_string(sphMode) + ": runout")
                 .c_str(),
             two.runout);
      EXPECT_NEAR(two.runout, one.runout, 1.0) << "the V drawn as one line";
      EXPECT_LT(two.fastestLate, 0.05) << "the deposit rests";
    }
  }
}

// A dam across the slope that bends uphill at (250, 100), drawn as two
// lines joined there in every order and direction, against the same bend
// drawn as one line, forwards and backwards. The face where two walls
// join lies inside their dam; met before the other wall's foot in the
// notch of a 153 degree bend, it turned the snow that foot held there
// along itself, into the dam, and the deposit at the joint moved 0.44 m/s
// every other step where one line held it at rest (0.03).
// The deposit is watched over the last 5 s: a stack resting in the notch
// of a 117 degree bend slipped at 0.47 m/s for one step every 0.4-2 s, and
// the last second alone missed it or not by where the run ended.
static void expectJointAsOneLine(double bendDegrees) {
  using Line = std::vector<std::pair<double, double>>;
  const double turn = (180 - bendDegrees) * kPi / 180;
  const double length = std::min(100 / std::sin(turn), 200.0);
  const std::pair<double, double> start{250, -5}, joint{250, 100},
      end{250 - length * std::sin(turn), 100 + length * std::cos(turn)};
  const auto run = [](const std::vector<Line>& lines) {
    StepCase c = DammedSlope("bend joined at its vertex");
    c.damCrown = 15;
    c.damLines = lines;
    c.lateWindow = 5;
    return runStepCase(c, 0.1, 0);
  };
  const auto centre = [](const StepOutcome& o) {
    TQ_Vec sum;
    for (size_t k = 0; k < o.x.size(); k += 2) sum += o.x[k];
    return o.x.empty() ? sum : sum / static_cast<double>(o.x.size() / 2);
  };
  const StepOutcome one = run({{start, joint, end}});
  const TQ_Vec oneCentre = centre(one);
  EXPECT_LT(one.fastestLate, 0.05) << "the bend drawn as one line holds its deposit at rest";
  const struct {
    const char* what;
    std::vector<Line> lines;
  } drawings[] = {
      {"one line reversed", {{end, joint, start}}},
      {"two lines as drawn", {{start, joint}, {joint, end}}},
      {"the second first", {{joint, end}, {start, joint}}},
      {"both from the joint", {{joint, start}, {joint, end}}},
      {"both to the joint", {{start, joint}, {end, joint}}},
      {"both reversed", {{end, joint}, {joint, start}}},
  };
  for (const auto& d : drawings) {
    SCOPED_TRACE(std::to_string(static_cast<int>(bendDegrees)) + " degree bend, " + d.what);
    const StepOutcome o = run(d.lines);
    Report((std::string("bend of ") + std::to_string(static_cast<int>(bendDegrees)) + " degrees, " +
            d.what + ": fastest in the last 5 s")
               .c_str(),
           o.fastestLate);
    EXPECT_LT(o.fastestLate, 0.05) << "the deposit rests; fastest at " << o.fastestLateAt.x << " "
                                   << o.fastestLateAt.y;
    EXPECT_NEAR(o.runout, one.runout, 0.5) << "the bend drawn as one line";
    EXPECT_EQ(o.x.size(), one.x.size()) << "the snow kept";
    EXPECT_LT((centre(o) - oneCentre).Length(), 0.25) << "the deposit lies where one line's does";
  }
}

TEST(SW_SimulationRunPhysics, ABendOf117DegreesDrawnAsTwoLinesHoldsAsOneLine) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  expectJointAsOneLine(117);
}

TEST(SW_SimulationRunPhysics, ABendOf135DegreesDrawnAsTwoLinesHoldsAsOneLine) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  expectJointAsOneLine(135);
}

TEST(SW_SimulationRunPhysics, ABendOf153DegreesDrawnAsTwoLinesHoldsAsOneLine) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  expectJointAsOneLine(153);
}

// A deflecting dam 6 m tall at 40 degrees to the fall line: the flow
// slides along it and past its end. Snow that would meet the wall within
// the next step once met it at once, its speed along the wall turned and
// held in a corner: half the snow stayed behind in a pile far above the
// crown and the runout fell by a quarter.
// The front beyond a dam is a dozen particles that the dam sorts anew for
// any change: moving it by 0.1 mm moves the runout by up to 2 % at every
// step, undivided 0.0125 as at 0.1, where without a dam it moves 0.1 %.
// The steps are compared over the dam at three places a hair apart; one
// run against one compares draws, not steps.
TEST(SW_SimulationRunPhysics, SnowSlidesAlongADeflectingDamAndPastItsEnd) {
#ifdef TQ_SANITIZED
  GTEST_SKIP() << "a convergence study: it runs in the optimised build";
#endif
  const double angle = 40 * kPi / 180, length = 110 / std::sin(angle);
  struct Row {
    const char* what;
    double x;  // m: where the crown line starts, at y 30
  };
  const Row rows[] = {
      {"below the release", 190},
      // The release's lower corner lies at the foot of the flank.
      {"touching the release", 123.6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StepCase c = DammedSlope("deflecting dam");
    c.damCrown = 6;
    double runout[2] = {0, 0};
    int k = 0;
    for (const double dt : {0.1, 0.025}) {
      SCOPED_TRACE("DeltaT " + std::to_string(dt));
      for (const double shift : {0.0, 1e-4, 1e-2}) {
        const double x = row.x + shift;
        c.damLines = {{{x, 30}, {x + length * std::cos(angle), 140}}};
        const StepOutcome o = runStepCase(c, dt, 0);
        int past = 0, all = 0;
        for (size_t i = 0; i < o.x.size(); i += 2, all++)
          if (o.x[i].y > 140) past++;
        EXPECT_GE(past, 0.99 * all) << "the snow passes the dam's end";
        EXPECT_LT(o.deepest, c.damCrown) << "no pile behind the dam";
        runout[k] += o.runout / 3;
      }
      k++;
    }
    Report((std::string("deflecting dam ") + row.what + ": mean runout at DeltaT 0.1 / 0.025")
               .c_str(),
           runout[0] / runout[1]);
    EXPECT_NEAR(runout[0], runout[1], 0.02 * runout[1]);
  }
}

}  // namespace


// Runs made of particles heavier than their cell's snow (a "direct" mass of
// a few cells' snow, one particle for a whole release): they flow as the
// snow they stand for, alike at every step and in both modes, lose no snow
// over the border that fine particles keep, stop at a dam, and continue
// from a stored step as the run never stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SW_WallLine.h"
#include "run_test_support.h"
#include "tq_test_support.h"

using run_test::kPi;
using run_test::Report;
using run_test::RunTree;
using sim_test::S;

namespace {

// 30 degrees down to x = 400, a parabola that flattens at x = 600, flat
// beyond: 1200 x 200 m of 5 m cells.
struct Bend : RunTree {
  // The release: 0.3 m over x 60..160, y y0..y0 + 80, or over the whole
  // mesh.
  explicit Bend(double y0 = 60, bool whole = false)
      : RunTree(240, 40, 5, [](double x, double) {
          const double s = std::tan(30 * kPi / 180);
          if (x < 400) return s * (400 - x) + 100 * s;
          if (x < 600) return 0.5 * s * (600 - x) * (600 - x) / 200;
          return 0.0;
        }) {
    if (whole)
      Area(sim->_releaseAreas, 0, 0, 1200, 200, 0.3);
    else
      Area(sim->_releaseAreas, 60, y0, 160, y0 + 80, 0.3);
    sim->Set("FrictionType", "kovirAT");
    sim->Set("DeltaOut", "1000");
    sim->Set("EndTime", "80");
  }
};

struct Outcome {
  double peak = 0;    // kPa, the largest node
  double runout = 0;  // m, the x that holds 99 % of the mass behind it
  double left = 0;    // kg over the border
  int particles = 0;
  std::string status;
  std::vector<double> state;  // the particles and the peak field, bit for bit
};

Outcome measure(const Bend& w) {
  Outcome o;
  const SW_Particles& p = w.P();
  std::vector<std::pair<double, double>> reach;
  double total = 0;
  for (int i = 0; i < p.NumParticles(); i++) {
    const TQ_Vec x = p._position->_x[i], v = p._velocityValues[i];
    reach.emplace_back(x.x, p._massValues[i]);
    total += p._massValues[i];
    o.state.insert(o.state.end(), {x.x, x.y, x.z, v.x, v.y, v.z, p._massValues[i]});
  }
  std::sort(reach.rbegin(), reach.rend());
  double beyond = 0;
  for (const auto& [x, m] : reach) {
    o.runout = x;
    beyond += m;
    if (beyond >= 0.01 * total) break;
  }
  const TQ_List<float>& peaks = w.sim->_dynamicPeakPressure->values;
  for (int k = 0; k < peaks.count; k++) o.peak = std::max(o.peak, double(peaks.data[k]));
  o.state.insert(o.state.end(), peaks.data, peaks.data + peaks.count);
  o.left = w.sim->_ledgerLeft;
  o.particles = p.NumParticles();
  o.status = S(w.sim->Status());
  return o;
}

// mass: a "direct" particle mass (kg), 0 for the default particles.
void configure(Bend& w, double mass, int sphMode, double dt, int threads = 1) {
  if (mass > 0) {
    w.sim->Set("MassPerParticleDeterminationMethod", "direct");
    w.sim->Set("MassPerParticle", std::to_string(mass).c_str());
  }
  w.sim->Set("SphMode", std::to_string(sphMode).c_str());
  w.sim->Set("DeltaT", std::to_string(dt).c_str());
  w.sim->SetVariableValue("$n_threads", std::to_string(threads).c_str());
}

Outcome run(double mass, int sphMode, double dt, int threads = 1,
            const std::function<void(Bend&)>& more = nullptr, double y0 = 60) {
  Bend w(y0);
  configure(w, mass, sphMode, dt, threads);
  if (more) more(w);
  w.Attach();
  w.sim->Set("Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  return measure(w);
}

}  // namespace

// One particle for the whole release sat in its own hump on its cell's
// corners in mesh mode (5.8 kPa, no further than the release) and stood as
// a 24 m column in SPH mode (439 kPa, over the whole runout), where the
// release's own snow gives about 17 kPa.
TEST(SW_SimulationCoarse, ALoneParticleOfAWholeReleaseFlowsAsTheReleaseInBothModes) {
  const Outcome flow = run(0, 0, 0.1);
  Report("0.3 m release, default particles: largest peak pressure (kPa)", flow.peak);
  Report("0.3 m release, default particles: 99 % runout (m)", flow.runout);
  double first = 0;
  for (const int mode : {0, 1})
    for (const double dt : {0.1, 0.025}) {
      const std::string what = "SphMode " + std::to_string(mode) + ", DeltaT " + std::to_string(dt);
      const Outcome lone = run(600000, mode, dt);
      Report(("one particle: largest peak pressure (kPa), " + what).c_str(), lone.peak);
      Report(("one particle: runout (m), " + what).c_str(), lone.runout);
      ASSERT_EQ(lone.particles, 1) << what;
      EXPECT_EQ(lone.status, "finished") << what;
      // The lone particle is a block of the release's depth: it runs about
      // as the release does, somewhat slower and as far.
      EXPECT_GT(lone.peak, 0.5 * flow.peak) << what;
      EXPECT_LT(lone.peak, 1.5 * flow.peak) << what;
      EXPECT_NEAR(lone.runout, flow.runout, 0.15 * flow.runout) << what;
      if (first == 0)
        first = lone.peak;
      else
        EXPECT_NEAR(lone.peak, first, 0.05 * first) << what;
    }
}

// A tenth of a particle a cell (17 t each): the SPH kernel, a cell wide,
// saw its neighbours as points of several cells' snow or not at all, and
// the peak was 93 kPa against 55 kPa in mesh mode. Tiled, mesh mode runs
// as the resolved flow (17.5 kPa) and SPH mode still a third above it.
TEST(SW_SimulationCoarse, AFewParticlesACellFlowAlikeInBothModes) {
  const auto perCell = [](Bend& w) {
    w.sim->Set("MassPerParticleDeterminationMethod", "particles per cell");
    w.sim->Set("NumParticlesPerCell", "0.1");
  };
  const Outcome mesh = run(0, 0, 0.1, 1, perCell), sph = run(0, 1, 0.1, 1, perCell);
  Report("0.1 particles a cell: largest peak pressure SPH / mesh", sph.peak / mesh.peak);
  Report("0.1 particles a cell: runout SPH / mesh", sph.runout / mesh.runout);
  EXPECT_EQ(mesh.particles, sph.particles);
  EXPECT_NEAR(sph.peak, mesh.peak, 0.4 * mesh.peak);
  EXPECT_NEAR(sph.runout, mesh.runout, 0.03 * mesh.runout);
}

// Half a particle to a tenth of one a cell, drawn cell by cell, fell at
// random, side by side in places: the count came out as the draw fell (a
// corner release of 554 t gave no particle of 500 t at all), and the snow
// the particles stood for lay in blocks up to several times the release's
// depth. Each area is now cut into as many parts as its snow gives
// particles, one a part: the count is the one the size gives, each area
// keeps its mass, and the snow lies as deep as it was released.
TEST(SW_SimulationCoarse, AReleaseOfFewerParticlesThanCellsTilesItsSnow) {
  const struct {
    const char* what;
    double x0, y0, x1, y1;  // a second area of 0.6 m where x1 > x0
    const char* method;
    const char* size;
    int particles;
  } cases[] = {
      {"half a particle a cell", 0, 0, 0, 0, "particles per cell", "0.5", 160},
      {"a quarter", 0, 0, 0, 0, "particles per cell", "0.25", 80},
      {"a tenth", 0, 0, 0, 0, "particles per cell", "0.1", 32},
      {"a tenth, a second area twice as deep", 200, 20, 260, 100, "particles per cell", "0.1",
       32 + 19},
      {"100 t each", 0, 0, 0, 0, "direct", "100000", 6},
      // 14 t beside them: rounded to no particle, its snow was not
      // released while the run read "finished".
      {"100 t each, a second area of 14 t", 200, 20, 210, 30, "direct", "100000", 6 + 1},
      {"500 t each, the release at the mesh's corner", -1, 0, 0, 0, "direct", "500000", 1},
  };
  for (const auto& c : cases) {
    Bend w(c.x0 < 0 ? 0 : 60);
    if (c.x0 < 0) {
      w.sim->_releaseAreas->RemoveAllObjects("");
      w.Area(w.sim->_releaseAreas, 0, 0, 100, 80, 0.3);
    }
    const bool second = c.x0 >= 0 && c.x1 > c.x0;
    if (second) w.Area(w.sim->_releaseAreas, c.x0, c.y0, c.x1, c.y1, 0.6);
    w.sim->Set("MassPerParticleDeterminationMethod", c.method);
    w.sim->Set(c.method == std::string("direct") ? "MassPerParticle" : "NumParticlesPerCell",
               c.size);
    w.sim->Set("EndTime", "0.1");
    w.Attach();
    const double released = w.sim->ReleaseMass().ToDouble();
    const SW_Particles& p = w.P();
    ASSERT_EQ(p.NumParticles(), c.particles) << c.what;
    EXPECT_EQ(w.sim->NumParticles, c.particles) << c.what;
    EXPECT_NEAR(p.TotalMass(), released, 1e-6 * released) << c.what;
    // One step: the deepest snow the fields held is about the release's
    // (2.6 to 3.5 times it, drawn cell by cell). A square footprint over a
    // part up to twice as long as wide overlaps its neighbours' in strips.
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << c.what;
    double deepest = 0;
    const TQ_List<float>& depths = w.sim->_peakFlowDepth->values;
    for (int k = 0; k < depths.count; k++) deepest = std::max(deepest, double(depths.data[k]));
    Report(("tiled release, deepest snow (m), " + std::string(c.what)).c_str(), deepest);
    EXPECT_LT(deepest, (second ? 0.6 : 0.3) * 2.25) << c.what;
  }
}

// Small areas thinner than the main one, whose cells each hold a small
// share of a particle, drew no particle (all eight of them at 1 kg/m2
// beside the main release, the default particles and 1 t ones alike) or
// were tiled into none: their snow was not released and the run read
// "finished". Each now releases its snow, in one lighter particle, which
// leaves the size the run measures by as it was.
TEST(SW_SimulationCoarse, SmallThinAreasBesideTheReleaseReleaseTheirSnow) {
  // Drawn cell by cell (the default particles, 1 t ones) and tiled (10 t);
  // at 2 cm, cells of traces drew particles of their own, and with no part
  // of the release but traces at the size asked for, the run took one of
  // those as its size and split the main release's particles in two.
  const struct {
    const char* size;
    double depth, y0;
  } cases[] = {{"", 0.005, 5}, {"1000", 0.005, 5}, {"10000", 0.005, 5}, {"", 0.02, 10}};
  for (const auto& [size, depth, y0] : cases) {
    double sized[2][2] = {};  // without, with the small areas: particle size, footprint mass
    for (const int small : {0, 1}) {
      Bend w;
      for (int k = 0; k < 8 * small; k++)
        w.Area(w.sim->_releaseAreas, 200, y0 + 22 * k, 210, y0 + 10 + 22 * k, depth);
      if (*size) {
        w.sim->Set("MassPerParticleDeterminationMethod", "direct");
        w.sim->Set("MassPerParticle", size);
      }
      w.sim->Set("EndTime", "0.1");
      w.Attach();
      const double released = w.sim->ReleaseMass().ToDouble();
      const SW_Particles& p = w.P();
      EXPECT_NEAR(p.TotalMass(), released, 1e-6 * released) << size;
      EXPECT_EQ(w.sim->NumParticles, p.NumParticles()) << size;
      int beside = 0;
      for (int i = 0; i < p.NumParticles(); i++) beside += p._position->_x[i].x > 190;
      if (depth < 0.01) {
        EXPECT_EQ(beside, small ? 8 : 0) << size;
      }
      sized[small][0] = w.sim->MassPerParticle;
      sized[small][1] = w.sim->_footprintMass;
    }
    // The lighter particles are no particles of the run's size: the
    // splitting, the sources and the footprints measure as without them
    // (drawn traces count among them: a share of a percent).
    const double within = depth < 0.01 ? 1e-9 : 0.01;
    EXPECT_NEAR(sized[1][0], sized[0][0], within * sized[0][0]) << size << " " << depth;
    EXPECT_NEAR(sized[1][1], sized[0][1], within * sized[0][1]) << size << " " << depth;
  }
}

// The tiled particles flow as the snow they stand for: their peaks were
// 24.6 / 39.4 / 55.0 kPa at 0.5 / 0.25 / 0.1 particles a cell against
// 17.2 kPa resolved (mesh mode; SPH mode alike).
TEST(SW_SimulationCoarse, AFewParticlesACellPeakAsTheResolvedFlow) {
  for (const int mode : {0, 1}) {
    const Outcome resolved = run(0, mode, 0.1);
    for (const char* perCell : {"0.5", "0.25", "0.1"}) {
      const std::string what =
          std::string(perCell) + " particles a cell, SphMode " + std::to_string(mode);
      const Outcome few = run(0, mode, 0.1, 1, [&](Bend& w) {
        w.sim->Set("MassPerParticleDeterminationMethod", "particles per cell");
        w.sim->Set("NumParticlesPerCell", perCell);
      });
      Report((what + ": largest peak pressure / resolved").c_str(), few.peak / resolved.peak);
      Report((what + ": runout / resolved").c_str(), few.runout / resolved.runout);
      EXPECT_EQ(few.status, "finished") << what;
      EXPECT_GT(few.peak, 0.8 * resolved.peak) << what;
      EXPECT_LT(few.peak, 1.5 * resolved.peak) << what;
      EXPECT_NEAR(few.runout, resolved.runout, 0.06 * resolved.runout) << what;
    }
  }
}

// Along the mesh's border the part of the footprint beyond it is not
// there. Heaped on the particle's own cell it made the hump again (140 kPa
// where the particle runs at 12 kPa in the middle); drawn back to the
// border, or put into the first row by the grid's lookup, it made a line of
// 3 m of snow along the border of a 0.3 m release.
TEST(SW_SimulationCoarse, ALoneParticleAtTheBorderFlowsAsTheSnowThere) {
  const Outcome middle = run(600000, 0, 0.1);
  const Outcome fine = run(0, 0, 0.1, 1, nullptr, 0);
  for (const int mode : {0, 1}) {
    const std::string what = "SphMode " + std::to_string(mode);
    Bend w(0);
    configure(w, 600000, mode, 0.1);
    w.Attach();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << what;
    const Outcome border = measure(w);
    Report(("one particle: largest peak pressure at the border / in the middle, " + what).c_str(),
           border.peak / middle.peak);
    Report(("one particle at the border: largest peak pressure / default particles', " + what)
               .c_str(),
           border.peak / fine.peak);
    ASSERT_EQ(border.particles, 1) << what;
    EXPECT_EQ(border.left, 0.0) << what;
    EXPECT_EQ(border.status, "finished") << what;
    EXPECT_GT(border.peak, 0.9 * middle.peak) << what;
    EXPECT_LT(border.peak, 1.1 * fine.peak) << what;
    EXPECT_NEAR(border.runout, middle.runout, 0.02 * middle.runout) << what;
    double deepest = 0;
    const TQ_List<float>& depths = w.sim->_peakFlowDepth->values;
    for (int k = 0; k < depths.count; k++) deepest = std::max(deepest, double(depths.data[k]));
    Report(("one particle at the border: deepest flow (m), " + what).c_str(), deepest);
    EXPECT_LT(deepest, 0.9) << what;  // default particles: 0.6 m
  }
}

// A particle whose footprint is wider than the mesh (a release over the
// whole mesh in six particles): drawn back to the border, most of its snow
// lay in lines along it, pushed the particles off at 200 m/s and the run
// failed its energy bound (mesh mode) or "finished" with 1e9 kPa and a
// sixth of the snow over the border (SPH mode).
TEST(SW_SimulationCoarse, AFootprintWiderThanTheMeshKeepsItsSnowAndEnergy) {
  for (const int mode : {0, 1}) {
    const std::string what = "SphMode " + std::to_string(mode);
    Bend w(0, true);
    configure(w, 4e6, mode, 0.1);
    w.Attach();
    w.sim->Set("Run", "");
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << what;
    const Outcome o = measure(w);
    Report(("footprint wider than the mesh: largest peak pressure (kPa), " + what).c_str(), o.peak);
    EXPECT_EQ(o.status, "finished") << what;
    EXPECT_EQ(o.left, 0.0) << what;
    // A fifth of sliding without friction from the top (289 m) to 0.
    EXPECT_LT(o.peak, 0.2 * 2 * 9.81 * 289 * 200 / 1000) << what;
  }
}

// A hundred tonnes a particle over a 1 m cover (0.03 particles a cell):
// pulled towards each other as towards the flow of a cell, the few heavy
// particles ran 13 % further at DeltaT 0.1 than at 0.025 and threw a fifth
// of the snow over the far border, and the run read "finished".
TEST(SW_SimulationCoarse, HeavyParticlesOverACoverLoseNoSnowAndRunAlikeAtEveryStep) {
  const auto cover = [](Bend& w) { w.Area(w.sim->_entrainmentAreas, 160, 20, 400, 180, 1, 200); };
  for (const int mode : {0, 1}) {
    const std::string what = "SphMode " + std::to_string(mode);
    const Outcome coarse = run(100000, mode, 0.1, 1, cover);
    const Outcome fine = run(100000, mode, 0.025, 1, cover);
    Report(("heavy particles over a cover, runout at DeltaT 0.1 / 0.025, " + what).c_str(),
           coarse.runout / fine.runout);
    Report(("heavy particles over a cover, peak at DeltaT 0.1 / 0.025, " + what).c_str(),
           coarse.peak / fine.peak);
    for (const Outcome* o : {&coarse, &fine}) {
      // Spread wider as they took up cover (fifty metres a side at 150 t),
      // the footprints threw a seventh of the snow over the side borders
      // in SPH mode.
      EXPECT_EQ(o->left, 0.0) << what;
      EXPECT_EQ(o->status, "finished") << what;
      EXPECT_LT(o->runout, 1000) << what;
    }
    EXPECT_NEAR(coarse.runout, fine.runout, 0.02 * fine.runout) << what;
    EXPECT_NEAR(coarse.peak, fine.peak, 0.05 * fine.peak) << what;
    if (mode == 0) {
      // The footprints are spread in the one-thread order on any count.
      const Outcome threaded = run(100000, mode, 0.1, 4, cover);
      EXPECT_TRUE(threaded.state == coarse.state) << what;
    }
  }
}

// The depth field's deepest node and the width (m, across the slope) of
// the nodes holding snow.
std::pair<double, double> depthAndWidth(const Bend& w) {
  const TQ_List<float>& depth = w.sim->_flowDepth->values;
  double deepest = 0, low = 1e30, high = -1e30;
  for (int k = 0; k < depth.count; k++) {
    if (!(depth.data[k] > 0)) continue;
    deepest = std::max(deepest, double(depth.data[k]));
    low = std::min(low, w.mesh->_x.data[k].y);
    high = std::max(high, w.mesh->_x.data[k].y);
  }
  return {deepest, high - low};
}

// The footprint is the snow the particle stands for: on the 30 degree
// slope its plan area is that snow's (laid out at its sloped area, the
// lone particle lay 0.27 m deep for a release of 0.3 m), and as it takes up
// cover it grows deeper, not wider (at the release's depth throughout, it
// spread as wide as its mass grew).
TEST(SW_SimulationCoarse, AFootprintLiesAsTheSnowItStandsForAndDeepensAsItGrows) {
  for (const int mode : {0, 1}) {
    const std::string what = "SphMode " + std::to_string(mode);
    Bend w;
    configure(w, 600000, mode, 0.1);
    w.Area(w.sim->_entrainmentAreas, 160, 20, 400, 180, 1, 200);
    w.sim->Set("EndTime", "0.1");
    w.Attach();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "") << what;
    const SW_Particles& p = w.P();
    ASSERT_EQ(p.NumParticles(), 1) << what;
    const double made = p._massValues[0];
    const auto [start, startWidth] = depthAndWidth(w);
    Report(("one particle on a 30 degree slope: deepest flow (m), " + what).c_str(), start);
    EXPECT_NEAR(start, 0.3, 0.02) << what;
    // On until it has taken up a third of its mass, short of a split.
    double t = 0.1;
    while (p._massValues[0] < 1.3 * made && t < 20) {
      t += 0.5;
      w.sim->Set("EndTime", std::to_string(t).c_str());
      w.sim->Set("Continue", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "") << what;
      ASSERT_EQ(p.NumParticles(), 1) << what;
    }
    const double grown = p._massValues[0] / made;
    ASSERT_GT(grown, 1.3) << what;
    const auto [deeper, width] = depthAndWidth(w);
    Report(("one particle grown by the cover: mass / made, " + what).c_str(), grown);
    Report(("one particle grown by the cover: width / at the start, " + what).c_str(),
           width / startWidth);
    Report(("one particle grown by the cover: deepest / at the start, " + what).c_str(),
           deeper / start);
    EXPECT_LT(width, startWidth + 2 * 5.0) << what;  // a cell each side at most
    EXPECT_GT(deeper, 0.9 * grown * start) << what;
  }
}

// The cover's snow taken (kg): what the cells lost, and what the particles
// gained (on the mesh and over the border, less the release).
std::pair<double, double> entrained(const Bend& w, double released) {
  const SW_Mesh& mesh = *w.sim->_mesh;
  const TQ_List<float>& cover = w.sim->_entrainmentMass->values;
  double held = 0;
  for (int c = 0; c < cover.count; c++) held += cover.data[c] * mesh.CellNormal(c).Length();
  double carried = w.sim->_ledgerLeft - released;
  const SW_Particles& p = w.P();
  for (int i = 0; i < p.NumParticles(); i++) carried += p._massValues[i];
  return {held, carried};
}

// A particle of a hundred tonnes over a 1 m cover took snow only from the
// cell under its centre, at most a cell's snow a step: the run entrained
// less than half of what the release's snow in default particles takes,
// and stopped short. Each cell under the footprint now gives its snow.
TEST(SW_SimulationCoarse, HeavyParticlesTakeTheCoverUnderTheirFootprints) {
  double taken[2] = {0, 0};
  for (const double mass : {0.0, 100000.0}) {
    Bend w;
    configure(w, mass, 0, 0.1);
    w.sim->Set("EndTime", "30");
    w.Area(w.sim->_entrainmentAreas, 160, 20, 400, 180, 1, 200);
    w.Attach();
    const double before = entrained(w, 0).first;
    const double released = w.sim->ReleaseMass().ToDouble();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    const auto [held, carried] = entrained(w, released);
    taken[mass > 0] = before - held;
    // The cells lost what the particles gained.
    EXPECT_NEAR(before - held, carried, 1e-5 * before) << mass;
    EXPECT_EQ(S(w.sim->Status()), "finished") << mass;
  }
  Report("entrained by 100 t particles / by default particles", taken[1] / taken[0]);
  EXPECT_GT(taken[1], 0.75 * taken[0]);
  EXPECT_LT(taken[1], 1.5 * taken[0]);
}

// Under the footprint rule a coarse particle's snow lies over several
// cells; where a dam stands between, it stays on the particle's side.
TEST(SW_SimulationCoarse, AHeavyParticleSpreadsNoSnowOverADam) {
  Bend w;
  configure(w, 300000, 0, 0.1);  // two particles of 71 m a side
  auto* dam = w.add<SW_WallLine>("dam", sim_test::Outline{{300, 0}, {300, 200}});
  dam->Set("BaseMeshName", "../../DHMs/plane_simulation");
  dam->Set("Heights", "140");  // 25 m above the ground
  w.sim->_wallLines->AppendObject("Areas/dam");
  w.sim->Set("EndTime", "60");
  w.Attach();
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
  const SW_Particles& p = w.P();
  ASSERT_GT(p.NumParticles(), 0);
  double front = 0;
  for (int i = 0; i < p.NumParticles(); i++) front = std::max(front, p._position->_x[i].x);
  Report("heavy particles held by a dam: the front (m)", front);
  EXPECT_LT(front, 300);
  EXPECT_GT(front, 250);  // they reached it
  // No depth ever showed beyond the dam's far cell.
  const TQ_List<float>& deepest = w.sim->_peakFlowDepth->values;
  int beyond = 0;
  for (int k = 0; k < deepest.count; k++)
    if (w.mesh->_x.data[k].x > 305 && deepest.data[k] > 0) beyond++;
  EXPECT_EQ(beyond, 0);
}

// The particles and peaks of w continued from its stored step at 20 s to
// 40 s.
static std::vector<double> continuedFrom20(Bend& w) {
  w.sim->Set("LoadTimeStep", "at_0000020.0000");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  w.sim->Set("Continue", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.sim->CurrentTime, 40.0);
  return measure(w).state;
}

// A new process has the stored step and the project: the footprint comes
// from the release again, and the run ends bit for bit as in one go.
TEST(SW_SimulationCoarse, AStoredStepOfHeavyParticlesContinuesAsTheRunInOneGo) {
  const auto cover = [](Bend& w) { w.Area(w.sim->_entrainmentAreas, 160, 20, 400, 180, 1, 200); };
  const auto make = [&](Bend& w) {
    configure(w, 100000, 0, 0.1);
    cover(w);
    w.sim->Set("DeltaOut", "10");
    w.sim->Set("EndTime", "40");
    w.Attach();
  };
  std::vector<double> whole;
  {
    Bend w;
    make(w);
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    whole = measure(w).state;
  }
  Bend w;
  make(w);
  EXPECT_TRUE(continuedFrom20(w) == whole);
}

// A stored step of heavy particles continued with a size made finer: each
// particle splits into hundreds. Set within a quarter cell of it they were
// a hump of its whole snow (142 kPa and 6.5 m against 47 kPa and 1.1 m in
// one go), and in a new process the footprint was gone already. The peak
// is measured against the snow's own flow: the run in one go, in six tiled
// particles, peaks below it.
TEST(SW_SimulationCoarse, HeavyParticlesContinuedAtAFinerSizeSplitOverTheirFootprints) {
  const auto make = [](Bend& w) {
    configure(w, 100000, 0, 0.1);
    w.sim->Set("DeltaOut", "10");
    w.sim->Set("EndTime", "40");
    w.Attach();
  };
  double whole = 0, deepest = 0, resolved = 0;
  {
    Bend w;
    w.sim->Set("DeltaOut", "10");
    w.sim->Set("EndTime", "40");
    w.Attach();
    w.sim->Set("Run", "");
    resolved = measure(w).peak;
  }
  {
    Bend w;
    make(w);
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    whole = measure(w).peak;
    const TQ_List<float>& depths = w.sim->_peakFlowDepth->values;
    for (int k = 0; k < depths.count; k++) deepest = std::max(deepest, double(depths.data[k]));
  }
  Bend w;
  make(w);
  w.sim->Set("LoadTimeStep", "at_0000020.0000");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  w.sim->Set("MassPerParticle", "500");
  w.sim->Set("Continue", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const Outcome finer = measure(w);
  double finerDeepest = 0;
  const TQ_List<float>& depths = w.sim->_peakFlowDepth->values;
  for (int k = 0; k < depths.count; k++) finerDeepest = std::max(finerDeepest, double(depths.data[k]));
  Report("heavy particles continued at a finer size: peak / in one go", finer.peak / whole);
  Report("heavy particles continued at a finer size: peak / default particles'",
         finer.peak / resolved);
  Report("heavy particles continued at a finer size: deepest flow / in one go",
         finerDeepest / deepest);
  EXPECT_EQ(finer.status, "finished");
  EXPECT_GT(finer.particles, 1000);  // they did split
  // Still high (1.7 times): the split lays each part of the flow as deep
  // as its footprint, and the fine particles run on from that.
  EXPECT_LT(finer.peak, 2 * resolved);
  EXPECT_LT(finerDeepest, 1.5 * deepest);
}

// A stored step of heavy particles loaded where no set-up made them (a new
// process; here a simulation set up with the default particles): its
// fields took each particle on its cell's corners, the loaded peaks took
// those humps, and the continuation started from them.
TEST(SW_SimulationCoarse, AStoredStepOfHeavyParticlesLoadedAfreshContinuesAsTheRunInOneGo) {
  const auto timing = [](Bend& w) {
    w.sim->Set("DeltaOut", "10");
    w.sim->Set("EndTime", "40");
  };
  std::vector<double> whole;
  {
    Bend w;
    configure(w, 100000, 0, 0.1);
    timing(w);
    w.Attach();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    whole = measure(w).state;
  }
  Bend w;
  timing(w);
  w.Attach();
  configure(w, 100000, 0, 0.1);
  EXPECT_TRUE(continuedFrom20(w) == whole);
}

// A stored step loaded after the run's terrain was smoothed in place: its
// heavy particles lay their snow by the plan shares of the terrain as it
// was during the run, not as it is now.
TEST(SW_SimulationCoarse, AStepLoadedAfterTheTerrainChangedLiesOnTheTerrainAsItIsNow) {
  const auto make = [](Bend& w, bool smoothed, const char* perCell = "0.1") {
    w.sim->Set("MassPerParticleDeterminationMethod", "particles per cell");
    w.sim->Set("NumParticlesPerCell", perCell);
    w.sim->Set("DeltaOut", "10");
    w.sim->Set("EndTime", "30");
    if (smoothed) w.mesh->Set("Smooth", "");
    w.Attach();
  };
  const auto depths = [](const Bend& w) {
    const TQ_List<float>& d = w.sim->_flowDepth->values;
    return std::vector<float>(d.data, d.data + d.count);
  };
  std::vector<float> afterRun, unsmoothed;
  {
    Bend w;
    make(w, false);
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    w.sim->Set("LoadTimeStep", "at_0000030.0000");
    unsmoothed = depths(w);
    w.mesh->Set("Smooth", "");
    w.sim->Set("LoadTimeStep", "at_0000030.0000");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    afterRun = depths(w);
  }
  // Set up on the smoothed terrain, nothing of another: the step as that
  // terrain takes it.
  Bend w;
  make(w, true);
  w.sim->Set("LoadTimeStep", "at_0000030.0000");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  ASSERT_FALSE(depths(w) == unsmoothed);  // the smoothing reaches the snow
  EXPECT_TRUE(depths(w) == afterRun);

  // A run again after the smoothing: as the run on the smoothed terrain
  // from the start, its set-up included.
  Bend smooth;
  make(smooth, true, "0.5");
  smooth.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  const std::vector<double> fresh = measure(smooth).state;
  Bend again;
  make(again, false, "0.5");
  again.sim->Set("Run", "");
  again.mesh->Set("Smooth", "");
  again.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_TRUE(measure(again).state == fresh);
}

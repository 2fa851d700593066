// Catching dams drawn as a V opening uphill, and rings, whose inner flanks
// reach across what they enclose: no open ground lies inside, the two
// flanks overlap. Snow found under them was once put out a centimetre past
// the nearest foot point, which near the apex is the crown vertex itself,
// and so carried over the dam; or put where the foot lay off the mesh,
// which refused the run half way through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "SW_WallLine.h"
#include "run_test_support.h"
#include "tq_test_support.h"

using run_test::kPi;
using run_test::MassOutside;
using run_test::RunTree;
using sim_test::Outline;
using sim_test::S;
using tq_test::ReadFile;

namespace {

// Steep above x = 60, then a gentle run-out down to x = 260; 20 m across.
double Ground(double x) { return 0.2 * (260 - x) + 0.5 * std::max(0.0, 60 - x); }

std::string CrownsOf(const Outline& line, double above) {
  std::string heights;
  for (const auto& [x, y] : line) heights += std::to_string(Ground(x) + above) + "%TQ_SEP%";
  return heights;
}

// A V whose apex points downhill at (apex, 10) and whose arms leave the
// mesh on both sides (y -5 and 25), so that all snow meets it from inside.
struct Vee {
  double apex, armX;
  Outline Arm(double y) const { return {{armX, y}, {apex, 10}}; }
};

Vee VeeOf(double openingDegrees) {
  const double reach = 15 / std::tan(openingDegrees * kPi / 360);
  return {70 + reach, 70};
}

// The snow on the downhill side of the crown line: outside the V's
// triangle and below its mouth.
double MassPast(const RunTree& w, const Vee& v) {
  double m = 0;
  const SW_Particles& p = w.P();
  for (int i = 0; i < p.NumParticles(); i++) {
    const TQ_Vec& x = p._position->_x[i];
    if (x.x <= v.armX) continue;
    // Half-width of the V at x.
    const double half = 15 * (v.apex - x.x) / (v.apex - v.armX);
    if (x.x > v.apex + 0.01 || std::fabs(x.y - 10) > half + 0.01) m += p._massValues[i];
  }
  return m;
}

// Runs w's set-up to its end and answers the mass released.
double AttachAndRun(RunTree& w) {
  w.Attach();
  const double released = w.P().TotalMass();
  TQ_Object::_execStatus = "";
  w.sim->Set("Run", "");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
  return released;
}

}  // namespace

TEST(SW_SimulationVDams, ANarrowVHoldsAtItsApexHoweverTallAndHoweverDrawn) {
  enum Drawing { kOneLine, kTwoLines, kManyVertices };
  const struct {
    double opening;  // degrees
    Drawing drawing;
    double cell;  // m
    bool triangles;
  } cases[] = {
      {10, kOneLine, 5, false},   {20, kOneLine, 5, false},      {30, kOneLine, 5, false},
      {45, kOneLine, 5, false},   {60, kOneLine, 5, false},      {10, kTwoLines, 5, false},
      {30, kTwoLines, 5, false},  {30, kManyVertices, 5, false}, {30, kOneLine, 10, false},
      {30, kTwoLines, 10, false}, {20, kOneLine, 5, true},       {45, kTwoLines, 5, true},
  };
  for (const auto& c : cases) {
    const Vee v = VeeOf(c.opening);
    double heldBefore = -1;
    for (const double above : {10.0, 30.0, 50.0}) {
      SCOPED_TRACE(std::to_string(c.opening) + " degrees, drawing " + std::to_string(c.drawing) +
                   ", cells of " + std::to_string(c.cell) + " m" +
                   (c.triangles ? ", triangles" : "") + ", crown " + std::to_string(above) +
                   " m above the ground");
      RunTree w(static_cast<int>(260 / c.cell), static_cast<int>(20 / c.cell), c.cell,
                [](double x, double) { return Ground(x); });
      if (c.triangles) {
        w.mesh->TriangulatePoints();
        w.mesh->ComputeVertexNormals();
      }
      w.Area(w.sim->_releaseAreas, 10, 4, 40, 16, 2.0);
      w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
      w.sim->Set("NumParticles", "200");
      w.sim->Set("EndTime", "25");
      w.sim->Set("DeltaOut", "1000");
      std::vector<Outline> lines;
      const Outline upper = v.Arm(25), lower = v.Arm(-5);
      switch (c.drawing) {
        case kOneLine:
          lines = {{upper[0], upper[1], lower[0]}};
          break;
        case kTwoLines:
          lines = {upper, {lower[1], lower[0]}};
          break;
        case kManyVertices: {
          Outline many;
          for (int k = 0; k <= 6; k++)
            many.push_back({upper[0].first + (v.apex - v.armX) * k / 6, 25 - 15.0 * k / 6});
          for (int k = 5; k >= 0; k--)
            many.push_back({lower[0].first + (v.apex - v.armX) * k / 6, -5 + 15.0 * k / 6});
          lines = {many};
          break;
        }
      }
      for (size_t k = 0; k < lines.size(); k++) {
        auto* wall = w.add<SW_WallLine>(("vee" + std::to_string(k)).c_str(), lines[k]);
        wall->Set("Heights", CrownsOf(lines[k], above).c_str());
        w.sim->_wallLines->AppendObject(("Areas/vee" + std::to_string(k)).c_str());
      }
      const double released = AttachAndRun(w);
      ASSERT_GT(released, 0);
      EXPECT_EQ(w.Count("lies inside the body of wall line"), 0);
      const double past = MassPast(w, v);
      EXPECT_EQ(past, 0) << "of " << released << " kg";
      // The snow reached the dam: it is held, not short of it.
      double atDam = 0;
      for (int i = 0; i < w.P().NumParticles(); i++)
        if (w.P()._position->_x[i].x > v.armX) atDam += w.P()._massValues[i];
      EXPECT_GT(atDam, 0.5 * released) << "centre of mass at x " << run_test::CentreOfMass(w.P()).x;
      // A taller crown never holds less.
      const double held = released - past;
      EXPECT_GE(held, heldBefore);
      heldBefore = held;
    }
  }
}

// A ring narrower than its flanks, the release inside it: no open ground
// lies inside, all of it is under the inner flanks. The snow was put out
// over the crown, or the run refused; it stays inside the crown line.
TEST(SW_SimulationVDams, ARingNarrowerThanItsFlanksHoldsWhatItEncloses) {
  const struct {
    double cell;
    bool triangles;
    bool pieces;  // four lines, one a side
  } cases[] = {{5, false, false}, {5, false, true}, {5, true, false}, {5, true, true}};
  const double x0 = 150, y0 = 2, x1 = 175, y1 = 18;
  for (const auto& c : cases) {
    for (const double above : {10.0, 30.0, 50.0}) {
      SCOPED_TRACE("cells of " + std::to_string(c.cell) + " m" +
                   (c.triangles ? ", triangles" : "") + (c.pieces ? ", four lines" : "") +
                   ", crown " + std::to_string(above) + " m above the ground");
      RunTree w(static_cast<int>(260 / c.cell), static_cast<int>(20 / c.cell), c.cell,
                [](double x, double) { return Ground(x); });
      if (c.triangles) {
        w.mesh->TriangulatePoints();
        w.mesh->ComputeVertexNormals();
      }
      w.Area(w.sim->_releaseAreas, x0 + 3, y0 + 3, x1 - 3, y1 - 3, 2.0);
      w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
      w.sim->Set("NumParticles", "150");
      w.sim->Set("EndTime", "10");
      w.sim->Set("DeltaOut", "1000");
      const std::pair<double, double> k0{x0, y0}, k1{x1, y0}, k2{x1, y1}, k3{x0, y1};
      std::vector<Outline> lines;
      if (c.pieces)
        lines = {{k0, k1}, {k1, k2}, {k2, k3}, {k3, k0}};
      else
        lines = {{k0, k1, k2, k3, k0}};
      for (size_t k = 0; k < lines.size(); k++) {
        auto* wall = w.add<SW_WallLine>(("ring" + std::to_string(k)).c_str(), lines[k]);
        wall->Set("Heights", CrownsOf(lines[k], above).c_str());
        w.sim->_wallLines->AppendObject(("Areas/ring" + std::to_string(k)).c_str());
      }
      const double released = AttachAndRun(w);
      ASSERT_GT(released, 0);
      const SW_Particles& p = w.P();
      EXPECT_EQ(MassOutside(p, x0, x1, y0, y1), 0) << "of " << released << " kg";
      EXPECT_NEAR(p.TotalMass(), released, 1e-6 * released);
    }
  }
}

// A run stopped while its V holds snow inside the crown under flanks whose
// feet lie off the mesh, and continued from the snow it holds or from its
// stored step (as a run killed and resumed is), was refused as though that
// snow had been released there: it ends as the run in one go, in a project
// never saved too, and over walls whose names, notes or company changed.
// Snow lying under the flanks of a V its particles were not stepped with
// (added, raised, or known only to a later continuation than the step
// loaded) has no place to start, as before a first step.
TEST(SW_SimulationVDams, ARunContinuedWhileItsVHoldsSnowUnderItsFlanksEndsAsOneRun) {
  const Vee v = VeeOf(60);
  const Outline upper = v.Arm(25), lower = v.Arm(-5);
  const Outline line = {upper[0], upper[1], lower[0]};
  const double split = 6, end = 12;
  const auto setUp = [&](RunTree& w, double endTime, bool veeInUse) {
    w.Area(w.sim->_releaseAreas, 10, 4, 40, 16, 2.0);
    w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
    w.sim->Set("NumParticles", "200");
    w.sim->Set("EndTime", std::to_string(endTime).c_str());
    w.sim->Set("DeltaOut", "1000");
    auto* wall = w.add<SW_WallLine>("vee", line);
    wall->Set("Heights", CrownsOf(line, 30).c_str());
    if (veeInUse) w.sim->_wallLines->AppendObject("Areas/vee");
    return wall;
  };
  const auto continueTo = [&](RunTree& w, double t) {
    TQ_Object::_execStatus = "";
    w.sim->Set("EndTime", std::to_string(t).c_str());
    w.sim->Set("Continue", "");
  };
  enum Route { kWhole, kContinued, kFromStoredStep, kNeverSaved, kWallElsewhere, kAnnotated };
  const auto run = [&](Route route, std::vector<double>& out, std::string& lastStep) {
    RunTree w(52, 4, 5, [](double x, double) { return Ground(x); });
    if (route == kNeverSaved) w.sim->_projectDir = "";
    auto* wall = setUp(w, route == kWhole ? end : split, true);
    AttachAndRun(w);
    if (route != kWhole) {
      if (route == kFromStoredStep)
        w.sim->Set("LoadTimeStep", S(SW_Simulation::TimeStepFileName(split)).c_str());
      if (route == kWallElsewhere) {
        // A low wall above the release, which no snow reaches.
        const Outline above = {{3, 3}, {3, 17}};
        w.add<SW_WallLine>("above", above)->Set("Heights", CrownsOf(above, 1).c_str());
        w.sim->_wallLines->AppendObject("Areas/above");
      }
      if (route == kAnnotated) wall->Set("Annotations", "catching dam, built 2019");
      continueTo(w, end);
      EXPECT_EQ(S(TQ_Object::_execStatus), "");
      EXPECT_EQ(S(w.sim->Status()), "finished");
    }
    EXPECT_EQ(w.Count("lies inside the body of wall line"), 0);
    out.clear();
    for (int i = 0; i < w.P().NumParticles(); i++) {
      const TQ_Vec x = w.P()._position->_x[i], u = w.P()._velocityValues[i];
      out.insert(out.end(), {x.x, x.y, x.z, u.x, u.y, u.z, w.P()._massValues[i]});
    }
    lastStep = route == kNeverSaved
                   ? ""
                   : ReadFile(w.Dir() + S(SW_Simulation::TimeStepFileName(end)) + ".TimeStep");
  };
  std::vector<double> whole, parts;
  std::string wholeStep, partsStep;
  run(kWhole, whole, wholeStep);
  ASSERT_FALSE(whole.empty());
  ASSERT_FALSE(wholeStep.empty());
  const struct {
    Route route;
    const char* name;
    bool sameStepFile;  // another wall in use is named in the step
  } routes[] = {
      {kContinued, "continued", true},
      {kFromStoredStep, "continued from the stored step", true},
      {kNeverSaved, "continued in a project never saved", false},
      {kWallElsewhere, "continued with a wall added where no snow goes", false},
      {kAnnotated, "continued with the V's annotations changed", true},
  };
  for (const auto& r : routes) {
    SCOPED_TRACE(r.name);
    run(r.route, parts, partsStep);
    EXPECT_TRUE(parts == whole);
    if (r.sameStepFile) EXPECT_TRUE(partsStep == wholeStep);
  }

  // The snow held at the split, under a V its particles were not stepped
  // with.
  enum Change { kAdded, kRaised, kLaterContinuation, kOlderStepFile };
  for (const Change change : {kAdded, kRaised, kLaterContinuation, kOlderStepFile}) {
    SCOPED_TRACE(change == kAdded               ? "V added"
                 : change == kRaised            ? "V raised"
                 : change == kLaterContinuation ? "V added by a later continuation"
                                                : "steps stored without their walls, V raised");
    RunTree w(52, 4, 5, [](double x, double) { return Ground(x); });
    auto* wall = setUp(w, split, change == kRaised || change == kOlderStepFile);
    AttachAndRun(w);
    const std::string stepName = S(SW_Simulation::TimeStepFileName(split));
    if (change == kAdded) w.sim->_wallLines->AppendObject("Areas/vee");
    if (change == kRaised) wall->Set("Heights", CrownsOf(line, 35).c_str());
    if (change == kLaterContinuation) {
      // On to where the snow has left the V's flanks without it, and on
      // again with it: that continuation steps with the V, the step at the
      // split was not.
      continueTo(w, 40);
      ASSERT_EQ(S(TQ_Object::_execStatus), "");
      w.sim->_wallLines->AppendObject("Areas/vee");
      continueTo(w, 41);
      ASSERT_EQ(S(TQ_Object::_execStatus), "");
      ASSERT_EQ(w.Count("lies inside the body of wall line"), 0);
      w.sim->Set("LoadTimeStep", stepName.c_str());
    }
    if (change == kOlderStepFile) {
      // As an older build stored them: no walls named. The stored run's
      // inputs tell the V the run stepped with.
      for (const double t : {0.0, split}) {
        const std::string path = w.Dir() + S(SW_Simulation::TimeStepFileName(t)) + ".TimeStep";
        std::string file = ReadFile(path);
        const size_t tag = file.find("walls:");
        ASSERT_NE(tag, std::string::npos);
        const size_t end = file.find("particles", tag);
        ASSERT_NE(end, std::string::npos);
        file.erase(tag - 4, end - 4 - (tag - 4));
        tq_test::WriteFile(path, file);
      }
      w.sim->Set("LoadTimeStep", stepName.c_str());
      ASSERT_EQ(S(TQ_Object::_execStatus), "");
      wall->Set("Heights", CrownsOf(line, 35).c_str());
    }
    continueTo(w, end);
    EXPECT_EQ(w.Count("lies inside the body of wall line"), 1);
    EXPECT_NE(S(TQ_Object::_execStatus).find("lies inside the body of wall line"),
              std::string::npos);
    // Named as it is: the record of the step, or, where the step names no
    // walls, that of the stored run.
    const char* why = change == kAdded ? "the wall was added since the run the step at 6 s is of"
                      : change == kRaised
                          ? "the wall was added or changed since the step at 6 s was made"
                      : change == kLaterContinuation
                          ? "the step at 6 s names no walls its particles were stepped with"
                          : "the wall was changed since the run the step at 6 s is of";
    EXPECT_NE(S(TQ_Object::_execStatus).find(why), std::string::npos) << S(TQ_Object::_execStatus);
    EXPECT_EQ(w.sim->CurrentTime, split);
  }
}

// Where the inner flanks of a V drawn as two lines overlap, the snow one
// wall put out lay in the other's body, which put it back: step after step
// it was shuffled between them and heaped on a few cells, the peak flow
// depth many times that of the same V drawn as one line.
TEST(SW_SimulationVDams, TwoLinesOfAVHeapNoMoreSnowThanOne) {
  // 35 degrees above x = 150, 11 below; a 30 degree V 50 m tall whose
  // arms leave the mesh on both sides.
  const auto ground = [](double x, double) {
    return 0.2 * (600 - x) + 0.5 * std::max(0.0, 150 - x);
  };
  const std::pair<double, double> up{177.417, 125}, apex{420, 60}, down{177.417, -5};
  double peak[2] = {0, 0};
  for (const int pieces : {1, 2}) {
    SCOPED_TRACE(std::to_string(pieces) + " lines");
    RunTree w(88, 24, 5, ground);
    w.Area(w.sim->_releaseAreas, 20, 40, 60, 80, 2.0);
    w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
    w.sim->Set("NumParticles", "200");
    w.sim->Set("EndTime", "60");
    w.sim->Set("DeltaOut", "1000");
    std::vector<Outline> lines;
    if (pieces == 1)
      lines = {{up, apex, down}};
    else
      lines = {{up, apex}, {down, apex}};
    for (size_t k = 0; k < lines.size(); k++) {
      std::string heights;
      for (const auto& [x, y] : lines[k])
        heights += std::to_string(ground(x, y) + 49.99) + "%TQ_SEP%";
      auto* wall = w.add<SW_WallLine>(("vee" + std::to_string(k)).c_str(), lines[k]);
      wall->Set("Heights", heights.c_str());
      w.sim->_wallLines->AppendObject(("Areas/vee" + std::to_string(k)).c_str());
    }
    AttachAndRun(w);
    const TQ_List<float>& depth = w.sim->_peakFlowDepth->values;
    for (int k = 0; k < depth.count; k++)
      peak[pieces - 1] = std::fmax(peak[pieces - 1], depth.data[k]);
  }
  EXPECT_GT(peak[0], 0);
  EXPECT_LE(peak[1], 2 * peak[0]) << "one line " << peak[0] << " m, two lines " << peak[1] << " m";
}

// A narrow V on a plane, its arms cut into pieces by vertices on their
// straight lines: its inner flanks overlap far up the arms. Each vertex
// took its own foot square to the arm, those next to the apex past the
// point where the two foot lines meet, and the apex its crown point: snow
// slid inside both flanks down to the apex, where the V drawn without the
// vertices held it at the foot lines' meeting. Every path meets the same
// wall, at the same foot and crown, however the arms are cut.
TEST(SW_SimulationVDams, VerticesOnTheStraightArmsOfAVMakeNoCorner) {
  const Vee v = VeeOf(10);
  const Outline upper = v.Arm(25), lower = v.Arm(-5);
  // 0: one line; 1: each arm cut into 12 pieces.
  RunTree one(52, 4, 5, [](double x, double) { return Ground(x); }),
      cut(52, 4, 5, [](double x, double) { return Ground(x); });
  SW_WallLine* walls[2] = {nullptr, nullptr};
  for (int pieces = 0; pieces < 2; pieces++) {
    Outline line = {upper[0], upper[1], lower[0]};
    if (pieces) {
      line.clear();
      for (int k = 0; k <= 24; k++) {
        const auto& [from, to] =
            k <= 12 ? std::pair(upper[0], upper[1]) : std::pair(lower[1], lower[0]);
        const double f = (k <= 12 ? k : k - 12) / 12.0;
        line.push_back({from.first + (to.first - from.first) * f,
                        from.second + (to.second - from.second) * f});
      }
    }
    RunTree& w = pieces ? cut : one;
    walls[pieces] = w.add<SW_WallLine>("vee", line);
    walls[pieces]->Set("Heights", CrownsOf(line, 10).c_str());
    w.sim->_wallLines->AppendObject("Areas/vee");
    w.Attach();
    SW_WallMap map;
    ASSERT_EQ(w.sim->UpdateWallLines(map), 0);
  }
  int met = 0;
  for (double x = 72; x < v.apex + 3; x += 1.7)
    for (double y = -4; y < 25; y += 0.9)
      for (int d = 0; d < 8; d++) {
        const TQ_Vec a(x, y, Ground(x)),
            b(x + 2 * std::cos(d * kPi / 4), y + 2 * std::sin(d * kPi / 4), Ground(x));
        TQ_Vec foot[2], crown[2], tangent[2];
        int hit[2];
        for (int k = 0; k < 2; k++)
          hit[k] = walls[k]->GetIntersection(a, b, foot[k], crown[k], tangent[k]);
        SCOPED_TRACE("from " + std::to_string(x) + ", " + std::to_string(y) + " way " +
                     std::to_string(d));
        ASSERT_EQ(hit[0], hit[1]);
        if (!hit[0]) continue;
        met++;
        for (const auto& [p, q] : {std::pair(foot[0], foot[1]), std::pair(crown[0], crown[1])}) {
          EXPECT_NEAR(p.x, q.x, 1e-5);
          EXPECT_NEAR(p.y, q.y, 1e-5);
          EXPECT_NEAR(p.z, q.z, 1e-5);
        }
        EXPECT_NEAR(tangent[0].Dot(tangent[1]), 1, 1e-9);
      }
  EXPECT_GT(met, 100);
}

namespace {

// Adds line as the wall "vee", its crowns above the ground, and runs w;
// answers the mass released.
template <class GroundAt>
double RunWithVee(RunTree& w, const Outline& line, GroundAt ground, double above) {
  std::string heights;
  for (const auto& [x, y] : line) heights += std::to_string(ground(x, y) + above) + "%TQ_SEP%";
  auto* wall = w.add<SW_WallLine>("vee", line);
  wall->Set("Heights", heights.c_str());
  w.sim->_wallLines->AppendObject("Areas/vee");
  return AttachAndRun(w);
}

}  // namespace

// A narrow V on a 35 degree slope whose crowns stand so tall that its inner
// flanks overlap all the way up to its mouth: no ground inside it is open.
// Snow released inside it lies in the dam's body: it may be put out at the
// mouth, or held where it lies as in a ring narrower than its flanks, but
// it slid down inside the body and came to rest on the apex crown vertex.
TEST(SW_SimulationVDams, SnowReleasedInsideAVNarrowerThanItsFlanksDoesNotSlideToItsApex) {
  const auto ground = [](double x, double) { return 0.7 * (300 - x); };
  const double mouth = 69, apex = 240;  // 10 degrees, 30 m wide at the mouth
  const std::pair<double, double> up{mouth, 35}, tip{apex, 20}, down{mouth, 5};
  for (const double above : {10.0, 25.0}) {
    SCOPED_TRACE("crown " + std::to_string(above) + " m above the ground");
    RunTree w(60, 8, 5, ground);
    w.Area(w.sim->_releaseAreas, 100, 17, 130, 23, 1.0);
    w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
    w.sim->Set("NumParticles", "40");
    w.sim->Set("EndTime", "40");
    w.sim->Set("DeltaOut", "1000");
    const double released = RunWithVee(w, {up, tip, down}, ground, above);
    ASSERT_GT(released, 0);
    // The feet would meet above the mouth (at x 60 for 10 m, far up the
    // slope for 25 m): all ground inside the V lies under a flank.
    double below = 0;
    for (int i = 0; i < w.P().NumParticles(); i++)
      if (w.P()._position->_x[i].x > 135) below += w.P()._massValues[i];
    EXPECT_EQ(below, 0) << "of " << released << " kg below the release; centre of mass at x "
                        << run_test::CentreOfMass(w.P()).x;
  }
}

// A V cut off short of its apex by a front a metre or ten wide, as dams are
// built: on a 35 degree slope its inner flanks, 15 m tall, meet 76 m above
// the apex, where the sharp V holds the snow. The cut V let it slide on
// inside both flanks down to its front, 15 m under the crown.
TEST(SW_SimulationVDams, AVWithABluntFrontHoldsWhereItsFlanksMeet) {
  const auto ground = [](double x, double) { return 0.7 * (400 - x); };
  const double half = 15 * kPi / 180, mouth = 300 - 45 / std::tan(half);
  const double reach = 15 / (std::tan(30 * kPi / 180) + 0.7 * std::sin(half));
  const double feetMeet = 300 - reach / std::sin(half);
  for (const double front : {0.0, 1.0, 10.0}) {
    SCOPED_TRACE("front " + std::to_string(front) + " m wide");
    RunTree w(80, 24, 5, ground);
    w.Area(w.sim->_releaseAreas, 40, 45, 100, 75, 1.5);
    w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
    w.sim->Set("NumParticles", "200");
    w.sim->Set("EndTime", "40");
    w.sim->Set("DeltaOut", "1000");
    Outline line = {{mouth, 105}};
    if (front == 0) {
      line.push_back({300, 60});
    } else {
      const double x = 300 - front / 2 / std::tan(half);
      line.push_back({x, 60 + front / 2});
      line.push_back({x, 60 - front / 2});
    }
    line.push_back({mouth, 15});
    const double released = RunWithVee(w, line, ground, 15);
    ASSERT_GT(released, 0);
    double past = 0, reached = 0;
    for (int i = 0; i < w.P().NumParticles(); i++) {
      const TQ_Vec& x = w.P()._position->_x[i];
      if (x.x < mouth || std::fabs(x.y - 60) > 45) continue;  // not in the V
      reached = std::max(reached, x.x);
      if (x.x > feetMeet + 2.5) past += w.P()._massValues[i];
    }
    EXPECT_GT(reached, feetMeet - 10) << "the snow reached the V";
    EXPECT_EQ(past, 0) << "of " << released << " kg below where the feet meet (x " << feetMeet
                       << "); the front of the snow at x " << reached;
  }
}

// A 10 degree V on a 35 degree slope whose inner feet meet well inside it,
// at a notch as sharp as the V: snow released below that point lies in the
// body and was put out at the notch. A centimetre past one foot there lies
// past the other, and snow put out so was put back and forth at every pass
// and ended in the body, in every mode and at every step.
TEST(SW_SimulationVDams, SnowPutOutAtTheSharpNotchWhereAVsFeetMeetLeavesTheBody) {
  const auto ground = [](double x, double) { return 0.7 * (300 - x); };
  const std::pair<double, double> up{69, 35}, tip{240, 20}, down{69, 5};
  struct Case {
    int sph;
    const char* dt;
    bool twoLines;
  };
  for (const Case c : {Case{0, "0.1", false}, Case{2, "0.1", false}, Case{2, "0.025", false},
                       Case{1, "0.05", true}, Case{3, "0.1", false}}) {
    SCOPED_TRACE("SphMode " + std::to_string(c.sph) + ", DeltaT " + c.dt +
                 (c.twoLines ? ", two lines" : ", one line"));
    RunTree w(60, 8, 5, ground);
    w.Area(w.sim->_releaseAreas, 185, 16, 210, 24, 1.0);
    w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
    w.sim->Set("NumParticles", "60");
    w.sim->Set("SphMode", std::to_string(c.sph).c_str());
    w.sim->Set("DeltaT", c.dt);
    w.sim->Set("EndTime", "3");
    w.sim->Set("DeltaOut", "1000");
    std::vector<SW_WallLine*> walls;
    const auto add = [&](const char* id, const Outline& line) {
      std::string heights;
      for (const auto& [x, y] : line) heights += std::to_string(ground(x, y) + 5) + "%TQ_SEP%";
      walls.push_back(w.add<SW_WallLine>(id, line));
      walls.back()->Set("Heights", heights.c_str());
      w.sim->_wallLines->AppendObject((std::string("Areas/") + id).c_str());
    };
    if (c.twoLines) {
      add("left", {up, tip});
      add("right", {down, tip});
    } else {
      add("vee", {up, tip, down});
    }
    const double released = AttachAndRun(w);
    ASSERT_GT(released, 0);
    double inside = 0;
    for (int i = 0; i < w.P().NumParticles(); i++)
      for (const SW_WallLine* wall : walls) {
        TQ_Vec out;
        if (wall->OutOfBody(w.P()._position->_x[i], out) == 1) {
          inside += w.P()._massValues[i];
          break;
        }
      }
    EXPECT_EQ(inside, 0) << "of " << released << " kg in the body at the end";
  }
}

// The same V, 5 m tall: below where its inner feet meet, the flanks overlap
// and every point has that meeting as its nearest foot point. Snow released
// there was all put on that one point before the first step, and thrown
// apart at the first step faster than it could have fallen; held by the
// crowns, it stays where it lies.
TEST(SW_SimulationVDams, SnowReleasedWhereAVsFlanksOverlapIsNotHeapedOnOnePoint) {
  const auto ground = [](double x, double) { return 0.7 * (300 - x); };
  const std::pair<double, double> up{69, 35}, tip{240, 20}, down{69, 5};
  for (const int sph : {0, 2}) {
    SCOPED_TRACE("SphMode " + std::to_string(sph));
    RunTree w(60, 8, 5, ground);
    w.Area(w.sim->_releaseAreas, 185, 16, 210, 24, 1.0);
    w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
    w.sim->Set("NumParticles", "60");
    w.sim->Set("SphMode", std::to_string(sph).c_str());
    w.sim->Set("DeltaT", "0.1");
    w.sim->Set("EndTime", "0.5");
    w.sim->Set("DeltaOut", "1000");
    const double released = RunWithVee(w, {up, tip, down}, ground, 5);
    ASSERT_GT(released, 0);
    const SW_Particles& p = w.P();
    int pile = 0;
    double fastest = 0;
    for (int i = 0; i < p.NumParticles(); i++) {
      int near = 0;
      for (int j = 0; j < p.NumParticles(); j++) {
        const TQ_Vec d = p._position->_x[j] - p._position->_x[i];
        near += std::hypot(d.x, d.y) < 0.05;
      }
      pile = std::max(pile, near);
      fastest = std::max(fastest, p._velocityValues[i].Length());
    }
    EXPECT_LE(pile, 2) << "particles within 5 cm of one";
    // Half a second's fall.
    EXPECT_LT(fastest, 9.81 * 0.5) << "m/s";
  }
}

// A 60 degree V, 15 m tall, on a 35 degree slope that flattens below: its
// inner feet meet 24 m above the apex, and a deposit some 60 m deep piles
// into that notch in SPH. The particle held at the very point where the
// feet meet was turned along one foot, into the other, by a push of some
// 100 m/s2: the crown there, a far vertex's, stood too low to hold that
// speed, so it was kept, and the notch caught the particle the next step.
// It showed 10 m/s every other step at one place.
TEST(SW_SimulationVDams, SnowPressedIntoTheNotchWhereAVsFeetMeetStaysAtRestInSph) {
  const double t = std::tan(35 * kPi / 180);
  const auto ground = [t](double x, double) {
    return x < 270 ? (270 - x) * t + 40 * t : 0.5 * t * (350 - x) * (350 - x) / 80;
  };
  RunTree w(70, 60, 5, ground);
  w.Area(w.sim->_releaseAreas, 144.115, 91, 178.756, 209, 8)->Enthalpy = -20500;
  w.sim->Set("FrictionType", "kovirAT");
  w.sim->Set("DeltaDepthPerParticle", "1");
  w.sim->Set("SphMode", "2");
  const Outline line = {{126.794919, 50}, {300, 150}, {126.794919, 250}};
  std::string heights;
  for (const auto& [x, y] : line) heights += std::to_string(ground(x, y) + 15) + "%TQ_SEP%";
  auto* wall = w.add<SW_WallLine>("vee", line);
  wall->Set("Heights", heights.c_str());
  wall->Set("Slopes", "45");
  w.sim->_wallLines->AppendObject("Areas/vee");
  w.Attach();
  ASSERT_GT(w.P().NumParticles(), 1000);
  w.sim->ComputeEarthPressureCoefficients();
  w.sim->UpdateCellResistances();
  SW_WallMap walls;
  ASSERT_EQ(w.sim->UpdateWallLines(walls), 0);
  ASSERT_EQ(w.sim->PutSnowOutOfWalls(0, 1), 0);
  const double dt = 0.1;
  double fastest = 0;
  TQ_Vec at;
  for (long k = 0; k < 250; k++) {
    w.sim->ComputeTimeStep(k * dt, dt, walls);
    ASSERT_EQ(w.sim->_stepFailure, 0);
    ASSERT_EQ(w.sim->PutSnowOutOfWalls(0, 0), 0);
    if (k < 230) continue;  // the last two seconds: the deposit lies at rest
    for (int i = 0; i < w.P().NumParticles(); i++)
      if (w.P()._velocityValues[i].Length() > fastest) {
        fastest = w.P()._velocityValues[i].Length();
        at = w.P()._position->_x[i];
      }
  }
  EXPECT_LT(fastest, 0.5) << "m/s at (" << at.x << ", " << at.y << ")";
}

// A 60 degree V with a crown 30 m tall: its inner flanks reach past the
// mesh's sides, and their feet lie off it. A grid takes a point up to a
// cell off its edge into its edge cell, so snow under those flanks was put
// a few metres off the mesh and lost the next step: half of what reached
// the V. In a run the crown holds it where it lies; found there before the
// first step, it has no place to start.
TEST(SW_SimulationVDams, SnowUnderAFlankWhoseFootLiesOffTheMeshIsNeverPutOffIt) {
  const Vee v = VeeOf(60);
  const Outline upper = v.Arm(25), lower = v.Arm(-5);
  const Outline line = {upper[0], upper[1], lower[0]};
  for (const int report : {0, 1}) {
    SCOPED_TRACE(report ? "before the first step" : "in the run");
    RunTree w(52, 4, 5, [](double x, double) { return Ground(x); });
    // Under the inner flanks where their end faces cross, short of the V.
    w.Area(w.sim->_releaseAreas, 70, 1, 75, 6, 2.0);
    w.sim->Set("MassPerParticleDeterminationMethod", "number of particles");
    w.sim->Set("NumParticles", "20");
    auto* wall = w.add<SW_WallLine>("vee", line);
    wall->Set("Heights", CrownsOf(line, 30).c_str());
    w.sim->_wallLines->AppendObject("Areas/vee");
    w.Attach();
    const int n = w.P().NumParticles();
    ASSERT_GT(n, 0);
    std::vector<TQ_Vec> before;
    for (int i = 0; i < n; i++) before.push_back(w.P()._position->_x[i]);
    w.sim->ComputeEarthPressureCoefficients();
    w.sim->UpdateCellResistances();
    SW_WallMap walls;
    ASSERT_EQ(w.sim->UpdateWallLines(walls), 0);
    int inside = 0;
    for (const TQ_Vec& x : before) {
      TQ_Vec out;
      inside += wall->OutOfBody(x, out) != 0;
    }
    ASSERT_EQ(inside, n) << "the release lies under the flanks";
    EXPECT_EQ(w.sim->PutSnowOutOfWalls(0, report), report);
    if (report) {
      EXPECT_EQ(w.Count("lies inside the body of wall line"), 1);
    }
    for (int i = 0; i < n; i++) {
      const TQ_Vec& x = w.P()._position->_x[i];
      EXPECT_TRUE(x.x >= 0 && x.x <= 260 && x.y >= 0 && x.y <= 20) << x.x << ", " << x.y;
      EXPECT_EQ((x - before[i]).Length(), 0) << "particle " << i;
    }
  }
}

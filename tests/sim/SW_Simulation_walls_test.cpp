// Walls and source lines as users draw them: dams in pieces, bends, walls
// on or across the mesh border, crowns that do not stand above the ground,
// switched-off walls, and source lines on the border or leaving the mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "SW_ScalarField.h"
#include "SW_SourceLine.h"
#include "SW_WallLine.h"
#include "TQ_UserObj.h"
#include "run_test_support.h"
#include "tq_test_support.h"

using run_test::kPi;
using run_test::MassOutside;
using run_test::RunTree;
using sim_test::Outline;
using sim_test::S;

namespace {

const char* kMesh = "../../DHMs/plane_simulation";

SW_WallLine* AddWall(RunTree& w, const char* id, const Outline& points, const char* heights,
                     const char* slopes = nullptr) {
  auto* wall = w.add<SW_WallLine>(id, points);
  wall->Set("BaseMeshName", kMesh);
  wall->Set("Heights", heights);
  if (slopes) wall->Set("Slopes", slopes);
  w.sim->_wallLines->AppendObject((std::string("Areas/") + id).c_str());
  return wall;
}

// The x of the crown line at y (a polyline drawn in +y).
double CrownX(const Outline& line, double y) {
  for (size_t i = 1; i < line.size(); i++) {
    const auto [x0, y0] = line[i - 1];
    const auto [x1, y1] = line[i];
    if (y >= y0 && y <= y1) return x0 + (y - y0) / (y1 - y0) * (x1 - x0);
  }
  return line.front().first;
}

int PastTheCrown(const RunTree& w, const Outline& crown) {
  int past = 0;
  const SW_Particles& p = w.P();
  for (int i = 0; i < p.NumParticles(); i++) {
    const TQ_Vec& x = p._position->_x[i];
    if (x.x > CrownX(crown, x.y) + 0.5) past++;
  }
  return past;
}

// 300 x 200 m of 5 m cells, a 0.6 slope down to x = 150, flat beyond, dz
// higher; 1 m of snow on 40 x 80 m above. Triangles: the grid's points
// triangulated.
struct Slope : RunTree {
  explicit Slope(double dz = 0, bool triangles = false)
      : RunTree(60, 40, 5,
                [dz](double x, double) { return (x < 150 ? 0.6 * (150 - x) : 0.0) + dz; }) {
    if (triangles) {
      mesh->TriangulatePoints();
      mesh->ComputeVertexNormals();
    }
    Area(sim->_releaseAreas, 20, 60, 60, 140, 1.0);
    sim->Set("EndTime", "16");
    sim->Set("DeltaOut", "1000");
  }
};

}  // namespace

// A dam drawn as several lines, or crossed by another wall, leaked where
// the later wall's cells overwrote the earlier one's; two lines meeting at
// a bend left a gap between their foot lines.
TEST(SW_SimulationWalls, ADamHoldsHoweverItIsDrawn) {
  const Outline straight{{100, 5}, {100, 195}};
  const Outline vee{{140, 5}, {120, 100}, {140, 195}};
  const struct {
    const char* what;
    std::vector<Outline> lines;
    const char* heights;
    Outline crown;
  } cases[] = {
      {"one line", {straight}, "60", straight},
      {"two lines", {{{100, 5}, {100, 100}}, {{100, 100}, {100, 195}}}, "60", straight},
      {"crossed by a second wall", {straight, {{70, 60}, {130, 140}}}, "60", straight},
      // Three and four ends at one point: two of them join, whichever.
      {"a T in three lines",
       {{{100, 5}, {100, 100}}, {{60, 100}, {100, 100}}, {{100, 100}, {100, 195}}},
       "60",
       straight},
      {"an X in four lines",
       {{{100, 5}, {100, 100}},
        {{70, 60}, {100, 100}},
        {{100, 100}, {130, 140}},
        {{100, 100}, {100, 195}}},
       "60",
       straight},
      {"a V as one polyline", {vee}, "40", vee},
      {"a V as two lines", {{{140, 5}, {120, 100}}, {{120, 100}, {140, 195}}}, "40", vee},
      // The foot line broke at the copy, open between the two feet.
      {"a V with its apex drawn twice", {{{140, 5}, {120, 100}, {120, 100}, {140, 195}}}, "40", vee},
      // The same point with fewer digits in one of the walls; and
      // particles turned back at one wall across the other.
      {"a V as two lines meeting within a millimetre",
       {{{140, 5}, {120, 100}}, {{120.0007, 100.0007}, {140, 195}}},
       "40",
       vee},
      // Its ends on the border: once taken as off the mesh, the wall did
      // nothing.
      {"edge to edge", {{{100, 0}, {100, 200}}}, "60", straight},
      // Both ends off the mesh: once refused as lying off it.
      {"across the mesh", {{{100, -10}, {100, 210}}}, "60", straight},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Slope w;
    for (size_t k = 0; k < c.lines.size(); k++)
      AddWall(w, ("w" + std::to_string(k)).c_str(), c.lines[k], c.heights);
    w.Attach();
    const int released = w.P().NumParticles();
    ASSERT_GT(released, 100);
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    EXPECT_EQ(PastTheCrown(w, c.crown), 0) << "of " << w.P().NumParticles();
  }
}

// Where the crown does not stand the same height above the ground along
// an arm, its foot line runs at a slant to the crown. Joined in two lines,
// each arm took the other's foot line along its crown and met it at a
// point of its own: between the two, under the faces from there to the
// crown's joint, lay open ground, down which snow slid to the joint.
TEST(SW_SimulationWalls, TwoLinesOfAVMeetAtTheFeetOfOneLine) {
  const Outline left{{110, 5}, {170, 100}}, right{{170, 100}, {110, 195}};
  const Outline leftBack{{170, 100}, {110, 5}}, rightBack{{110, 195}, {170, 100}};
  // The feet of a wall's flanks where its crown turns at the apex: not the
  // apex itself, where the faces between joined walls stand.
  const auto apexFeet = [](const SW_WallLine& wall) {
    std::vector<TQ_Vec> feet;
    for (int i = 0; i < wall._nodeFoot.count; i++) {
      const TQ_Vec &f = wall._nodeFoot[i], &c = wall._nodeCrown[i];
      if (c.x == 170 && c.y == 100 && std::hypot(f.x - 170, f.y - 100) > 1e-3) feet.push_back(f);
    }
    return feet;
  };
  std::vector<TQ_Vec> one;
  {
    Slope w;
    const SW_WallLine* v = AddWall(w, "v", {{110, 5}, {170, 100}, {110, 195}}, "40");
    w.Attach();
    ASSERT_EQ(w.sim->UpdateWallLines(w.sim->_wallCells), 0);
    one = apexFeet(*v);
  }
  ASSERT_GE(one.size(), 2u) << "a valley and a ridge";
  const struct {
    const char* what;
    Outline a, b;
  } drawings[] = {{"in order", left, right},
                  {"the second first", right, left},
                  {"backwards", rightBack, leftBack},
                  {"from the apex", leftBack, right},
                  {"to the apex", left, rightBack}};
  for (const auto& d : drawings) {
    SCOPED_TRACE(d.what);
    Slope w;
    const SW_WallLine* walls[2] = {AddWall(w, "a", d.a, "40"), AddWall(w, "b", d.b, "40")};
    w.Attach();
    ASSERT_EQ(w.sim->UpdateWallLines(w.sim->_wallCells), 0);
    for (int k = 0; k < 2; k++) {
      const std::vector<TQ_Vec> feet = apexFeet(*walls[k]);
      ASSERT_FALSE(feet.empty()) << "wall " << k;
      for (const TQ_Vec& f : feet) {
        double nearest = HUGE_VAL;
        for (const TQ_Vec& g : one) nearest = std::min(nearest, std::hypot(f.x - g.x, f.y - g.y));
        EXPECT_LT(nearest, 1e-6) << "wall " << k << " foot " << f.x << " " << f.y;
      }
    }
  }
}

double PeakPressure(const RunTree& w) {
  double peak = 0;
  const TQ_List<float>& values = w.sim->_dynamicPeakPressure->values;
  for (int i = 0; i < values.count; i++) peak = std::max(peak, static_cast<double>(values[i]));
  return peak;
}

// A dam drawn right to left once did nothing (its flank faced away from
// the snow) or threw particles into its body with energy they never had; a
// dam below elevation 0 was switched off, one without "BaseMeshName"
// refused, a V with a small gap at its apex leaked. Every drawing holds as
// the dam drawn northward: nothing past the crown, no snow lost, and no
// peak pressure above what the free run reaches.
TEST(SW_SimulationWalls, EveryDrawingOfADamHoldsAsTheOneDrawnNorthward) {
  const Outline north{{100, 5}, {100, 195}}, south{{100, 195}, {100, 5}};
  const Outline vee{{140, 5}, {120, 100}, {140, 195}};
  const struct {
    const char* what;
    std::vector<Outline> lines;
    const char* heights;
    Outline crown;
    double dz = 0;
    bool baseMesh = true;
    bool triangles = false;
  } cases[] = {
      {"drawn +y", {north}, "60", north},
      {"drawn -y", {south}, "60", north},
      {"two pieces drawn toward each other",
       {{{100, 5}, {100, 100}}, {{100, 195}, {100, 100}}},
       "60",
       north},
      {"two pieces drawn away from each other",
       {{{100, 100}, {100, 5}}, {{100, 100}, {100, 195}}},
       "60",
       north},
      {"a V drawn -y", {{{140, 195}, {120, 100}, {140, 5}}}, "40", vee},
      {"a V of two pieces with a 5 cm gap at its apex",
       {{{140, 5}, {120, 100}}, {{120.05, 100}, {140, 195}}},
       "40",
       vee},
      {"a V of two pieces drawn -y toward its apex, 5 cm apart",
       {{{140, 195}, {120, 100.05}}, {{140, 5}, {120, 100}}},
       "40",
       vee},
      {"drawn -y on ground below 0", {south}, "-40", north, -100},
      // Its first vertex off the mesh: the switch once read no ground there.
      {"drawn -y across the mesh on ground below 0", {{{100, 210}, {100, -10}}}, "-40", north, -100},
      {"drawn -y without BaseMeshName", {south}, "60", north, 0, false},
      {"drawn -y on a triangulated mesh", {south}, "60", north, 0, true, true},
  };
  double freePeak = 0;
  {
    Slope w;
    w.Attach();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(w.sim->Status()), "finished");
    ASSERT_GT(PastTheCrown(w, north), 100);  // the dam has something to hold
    freePeak = PeakPressure(w);
    ASSERT_GT(freePeak, 0);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Slope w(c.dz, c.triangles);
    for (size_t k = 0; k < c.lines.size(); k++) {
      SW_WallLine* wall = AddWall(w, ("w" + std::to_string(k)).c_str(), c.lines[k], c.heights);
      if (!c.baseMesh) wall->Set("BaseMeshName", "");
    }
    w.Attach();
    const double released = w.P().TotalMass();
    ASSERT_GT(w.P().NumParticles(), 100);
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    EXPECT_EQ(w.Count("switched off"), 0);
    EXPECT_EQ(PastTheCrown(w, c.crown), 0) << "of " << w.P().NumParticles();
    EXPECT_NEAR(w.P().TotalMass(), released, 1e-9 * released);
    EXPECT_LE(PeakPressure(w), 1.05 * freePeak);
  }
}

// A dam of one polyline with bends, on a 38 degree slope: each vertex's
// crown 30 m above the ground under it. Bends pointing up- and downhill.
TEST(SW_SimulationWalls, ABentDamHoldsOnASteepSlope) {
  const double s = std::tan(38 * kPi / 180);
  auto ground = [s](double x) { return x < 150 ? s * (150 - x) : 0.0; };
  const struct {
    const char* what;
    Outline line;
  } cases[] = {
      {"zig-zag", {{115, 3}, {121, 60}, {109, 120}, {115, 177}}},
      {"V pointing downhill", {{95, 3}, {115, 90}, {95, 177}}},
      {"V pointing uphill", {{115, 3}, {95, 90}, {115, 177}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunTree w(100, 60, 3, [&](double x, double) { return ground(x); });
    w.Area(w.sim->_releaseAreas, 24, 66, 66, 114, 2.0);
    w.sim->Set("FrictionType", "Chezy + Mohr-Coulomb");
    w.sim->Set("BedFrictionAngle", "20");
    w.sim->Set("NumParticlesPerCell", "6");
    w.sim->Set("EndTime", "40");
    w.sim->Set("DeltaOut", "1000");
    std::string heights;
    for (const auto& [x, y] : c.line) heights += std::to_string(ground(x) + 30) + "%TQ_SEP%";
    AddWall(w, "dam", c.line, heights.c_str());
    w.Attach();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(PastTheCrown(w, c.line), 0) << "of " << w.P().NumParticles();
  }
}

// What the run check makes of a wall: a crown at or below the ground is
// refused by name (a relative height typed into the absolute field once
// dammed the flow far from the wall), a wall across the mesh is accepted
// whichever vertices lie off it, and a switched-off wall is skipped
// whatever else it lacks.
TEST(SW_SimulationWalls, TheRunCheckTakesWallsAsDrawn) {
  const struct {
    const char* what;
    Outline line;
    const char* heights;
    bool baseMesh;
    const char* message;  // refused with it; null: runs
  } cases[] = {
      {"crown 1 m above the ground", {{100, 5}, {100, 195}}, "31", true, nullptr},
      {"crown on the ground",
       {{100, 5}, {100, 195}},
       "30",
       true,
       "wall line Project/Areas/dam has its crown at vertex 0 at 30 m, not above the ground "
       "there (30 m); Heights are absolute elevations; run refused"},
      {"a relative height", {{100, 5}, {100, 195}}, "5", true, "at vertex 0 at 5 m"},
      {"second vertex on the ground",
       {{100, 5}, {100, 195}},
       "60%TQ_SEP%30",
       true,
       "at vertex 1 at 30 m"},
      {"sinking under the ground before the second vertex",
       {{100, 5}, {100, 195}},
       "60%TQ_SEP%29",
       true,
       "has its crown between vertex 0 and 1 at (100, "},
      {"across the mesh, both ends off it", {{100, -5}, {100, 205}}, "60", true, nullptr},
      {"across the mesh, under the ground at the border",
       {{100, -5}, {100, 205}},
       "20%TQ_SEP%60",
       true,
       "where its segment from vertex 0 to 1 meets the mesh border"},
      {"off the mesh",
       {{400, 0}, {400, 200}},
       "60",
       true,
       "wall line Project/Areas/dam lies off the mesh plane_simulation"},
      // Once told as lying off the mesh.
      {"one point drawn twice",
       {{100, 100}, {100, 100}},
       "60",
       true,
       "wall line Project/Areas/dam has no length (all its vertices are one point); run refused"},
      {"switched off, without a base mesh", {{100, 5}, {100, 195}}, "0", false, nullptr},
      {"switched off, off the mesh", {{400, 0}, {400, 200}}, "-1", true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Slope w;
    w.sim->Set("EndTime", "0.2");
    SW_WallLine* wall = AddWall(w, "dam", c.line, c.heights);
    if (!c.baseMesh) wall->Set("BaseMeshName", "");
    w.Attach();
    TQ_Object::_execStatus = "";
    w.sim->Set("Run", "");
    if (c.message) {
      EXPECT_EQ(w.Count(c.message), 1);
      EXPECT_NE(S(TQ_Object::_execStatus), "");
      EXPECT_EQ(w.Count("computing time step"), 0);
      continue;
    }
    EXPECT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    const bool off = std::atof(c.heights) <= 0;
    EXPECT_EQ(w.Count("wall line Project/Areas/dam is switched off (first height 0 or less) and "
                      "is skipped"),
              off ? 1 : 0);
  }
}

// A crown checked at the vertices only let a wall stand under a mound
// between them: the run refuses it, naming where.
TEST(SW_SimulationWalls, ACrownUnderTheGroundBetweenItsVerticesIsRefused) {
  RunTree w(20, 10, 5, [](double x, double) { return 8 * std::exp(-(x - 50) * (x - 50) / 200); });
  w.Area(w.sim->_releaseAreas, 60, 10, 80, 40, 1.0);
  w.sim->Set("EndTime", "0.2");
  AddWall(w, "dam", {{10, 25}, {90, 25}}, "3");
  w.Attach();
  w.sim->Set("Run", "");
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("wall line Project/Areas/dam has its crown between vertex 0 and 1 at ("), 1);
  EXPECT_EQ(w.Count("computing time step"), 0);
}

// A source line on the mesh's border, leaving it or starting off it once
// lost its snow while the log claimed it: the pieces on the mesh take the
// whole flow, the log tells only what was added, and what could not be
// placed is reported.
TEST(SW_SimulationWalls, ASourceLinePlacesItsWholeFlowOnTheMesh) {
  const struct {
    const char* from;
    const char* to;
    bool placed;
  } cases[] = {
      {"150 0", "190 0", true},     // the southern border
      {"150 80", "190 80", true},   // the northern border
      {"200 10", "200 70", true},   // the eastern border
      {"0 10", "0 70", true},       // the western border
      {"150 40", "300 40", true},   // leaving the mesh
      {"-50 40", "50 40", true},    // coming onto it
      {"150 40", "1e39 40", true},  // leaving it for very far
      {"250 40", "300 40", false},  // wholly off it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " - " + c.to);
    RunTree w(20, 8, 10);
    w.Area(w.sim->_releaseAreas, 10, 10, 50, 50, 0.25);  // 80,000 kg
    auto* line = new SW_SourceLine("g", w.areas);
    w.areas->AddComponent(line);
    line->Set("StartPoint", c.from);
    line->Set("EndPoint", c.to);
    line->Set("MassFlow", "20000");
    w.sim->_sourceLines->AppendObject("Areas/g");
    w.sim->Set("EndTime", "5");
    w.sim->Set("DeltaOut", "1000");
    w.sim->Set("MassPerParticleDeterminationMethod", "direct");
    w.sim->Set("MassPerParticle", "100");
    w.Attach();
    const double released = w.P().TotalMass();
    ASSERT_NEAR(released, 80000, 1);
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    const double added = w.P().TotalMass() - released;
    // What the log claims is what was added.
    double logged = 0;
    for (const std::string& m : w.messages.all()) {
      const size_t at = m.find(", absolute ");
      if (m.find("effective source mass flow") != std::string::npos && at != std::string::npos)
        logged += std::atof(m.c_str() + at + 11);
    }
    EXPECT_NEAR(logged, added, 1e-5 * (added + 1));  // six digits a line
    if (c.placed) {
      // 100,000 kg in whole particles, rounded per cell and step.
      EXPECT_NEAR(added, 100000, 0.05 * 100000);
      EXPECT_EQ(w.Count("source line g could not place"), 0);
    } else {
      EXPECT_EQ(added, 0);
      EXPECT_EQ(w.Count("source line g could not place 100000 kg on the mesh plane_simulation; "
                        "that snow was not added"),
                1);
    }
  }
}

// A switched-off wall still marks the cells where the speed is not
// restored. Its base mesh cleared after a run, it once marked them by the
// foot line of that mesh, where a process loading it anew marks its line.
TEST(SW_SimulationWalls, ASwitchedOffWallMarksItsCellsAsALoadedOneDoes) {
  auto covered = [](const RunTree& w) {
    std::string last;
    for (const std::string& m : w.messages.all())
      if (m.find("cells covered by wall lines") != std::string::npos) last = m;
    return last;
  };
  const Outline line{{100, 5}, {100, 195}};
  Slope fresh;
  fresh.sim->Set("EndTime", "0.2");
  AddWall(fresh, "dam", line, "0")->Set("BaseMeshName", "");
  fresh.Attach();
  fresh.sim->Set("Run", "");
  ASSERT_EQ(S(fresh.sim->Status()), "finished");

  Slope w;
  w.sim->Set("EndTime", "0.2");
  SW_WallLine* wall = AddWall(w, "dam", line, "60");
  w.Attach();
  w.sim->Set("Run", "");
  ASSERT_EQ(S(w.sim->Status()), "finished");
  const std::string on = covered(w);
  wall->Set("Heights", "0");
  wall->Set("BaseMeshName", "");
  w.sim->Set("Run", "");
  ASSERT_EQ(S(w.sim->Status()), "finished");
  EXPECT_NE(covered(w), on);
  EXPECT_EQ(covered(w), covered(fresh));
}

namespace {

// The snow past the line x = at, kg.
double MassPast(const RunTree& w, double at) {
  double m = 0;
  const SW_Particles& p = w.P();
  for (int i = 0; i < p.NumParticles(); i++)
    if (p._position->_x[i].x > at + 0.5) m += p._massValues[i];
  return m;
}

std::string Crown(double height) { return std::to_string(height) + "%TQ_SEP%"; }

}  // namespace

// Snow inside a dam's body, between its crown and the foot of a flank,
// once ran through the dam: a taller dam took more of the release into its
// body and held less, and a dam added before "Continue" let the flow lying
// under it go. Such snow starts at the foot of the flank on its side; a
// crown no dam has is refused by name; no snow passes a dam that holds,
// and none is lost.
TEST(SW_SimulationWalls, SnowInsideADamsBodyIsHeldAtTheFootOfItsFlank) {
  const Outline at70{{70, 5}, {70, 195}}, at100{{100, 5}, {100, 195}};
  const struct {
    const char* what;
    double x0, x1;  // the release, 2 m deep, from y 60 to 140
    Outline line;
    double above;  // the crown above the ground at the line, m
  } cases[] = {
      // The release reaches 7 m into the body of the uphill flank.
      {"20 m dam, release under its flank", 45, 60, at70, 20},
      {"5 m dam, release under its flank", 45, 60, at70, 5},
      {"5 m dam at x 100", 20, 60, at100, 5},
      {"20 m dam at x 100", 20, 60, at100, 20},
      {"40 m dam at x 100", 20, 60, at100, 40},
      // The tallest dam there is: its flank's foot lies at x 57.5.
      {"50 m dam at x 100", 20, 60, at100, 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunTree w(60, 40, 5, [](double x, double) { return x < 150 ? 0.6 * (150 - x) : 0.0; });
    w.Area(w.sim->_releaseAreas, c.x0, 60, c.x1, 140, 2.0);
    w.sim->Set("EndTime", "16");
    w.sim->Set("DeltaOut", "1000");
    const double x = c.line[0].first;
    AddWall(w, "dam", c.line, Crown(0.6 * (150 - x) + c.above).c_str());
    w.Attach();
    const double released = w.P().TotalMass();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    EXPECT_EQ(MassPast(w, x), 0);
    EXPECT_NEAR(w.P().TotalMass(), released, 1e-6 * released);
    // Put there at most once, before the first step: snow put on sloped
    // ground by the slope's normal landed back inside, and every step moved
    // it again.
    EXPECT_LE(w.Count("particles inside a wall's body were put at the foot of its flank"), 1);
  }

  // Past the tallest dam, or so tall it is surely a typo: refused by name.
  for (const double above : {60.0, 1e6}) {
    RunTree w(60, 40, 5, [](double x, double) { return x < 150 ? 0.6 * (150 - x) : 0.0; });
    w.Area(w.sim->_releaseAreas, 20, 60, 60, 140, 2.0);
    w.sim->Set("EndTime", "1");
    AddWall(w, "dam", at100, Crown(30 + above).c_str());
    w.Attach();
    w.sim->Set("Run", "");
    EXPECT_EQ(w.Count("wall line Project/Areas/dam has its crown at vertex 0 at "), 1) << above;
    EXPECT_EQ(w.Count("m above the ground there (30 m); a dam stands at most 50 m above it"), 1)
        << above;
    EXPECT_EQ(w.Count("computing time step"), 0);
  }
}

TEST(SW_SimulationWalls, ADamAddedBeforeContinueHoldsTheFlowUnderIt) {
  RunTree w(60, 40, 5, [](double x, double) { return x < 150 ? 0.6 * (150 - x) : 0.0; });
  w.Area(w.sim->_releaseAreas, 20, 60, 60, 140, 2.0);
  w.sim->Set("EndTime", "8");
  w.sim->Set("DeltaOut", "1000");
  w.Attach();
  const double released = w.P().TotalMass();
  w.sim->Set("Run", "");
  ASSERT_EQ(S(w.sim->Status()), "finished");
  // The flow reaches across the line where the dam comes: what lies past
  // its crown line then (x > 100) goes on.
  const double pastAtStart = MassPast(w, 99.5);
  ASSERT_GT(pastAtStart, 0);
  ASSERT_GT(MassPast(w, 60), pastAtStart + 0.1 * released);
  AddWall(w, "dam", {{100, 5}, {100, 195}}, Crown(45).c_str());
  w.sim->Set("EndTime", "24");
  w.sim->Set("Continue", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
  EXPECT_EQ(w.Count("particles inside a wall's body were put at the foot of its flank"), 1);
  // What lay past the crown goes on; nothing crosses it after.
  EXPECT_LE(MassPast(w, 100), pastAtStart * (1 + 1e-6));
  EXPECT_NEAR(w.P().TotalMass(), released, 1e-6 * released);
}

// A ring of 10 m walls, on a slope steeper than its flanks and on the
// flat: however it is drawn (one line either way round, lines joined in
// either direction, two bent pieces), it holds the release inside it whose
// flanks reach into it, and keeps out the flow that meets it from above.
// The foot of a corner was taken along the bisector of the bend, which on
// the slope lies far down it, across the ring: snow left through it. No
// snow ends inside a wall's body, none is lost, and snow is put out of the
// bodies before the first step only.
TEST(SW_SimulationWalls, ARingOfWallsHoldsWhatItEncloses) {
  enum Drawing { kOneLine, kOneLineBack, kLines, kLinesMixed, kTwoPieces, kOneLineNearlyClosed };
  const struct {
    const char* what;
    Drawing drawing;
    double x0, y0, x1, y1;  // the crown line's corners
    bool inside;            // the release inside the ring, else above it
    bool triangles;
    double slope = 0.6;  // of the ground above x = 150
    double skew = 0;     // m the west corners lie north of the east ones
  } cases[] = {
      {"one line, slope", kOneLine, 15, 55, 65, 145, true, false},
      {"one line drawn back, slope", kOneLineBack, 15, 55, 65, 145, true, false},
      {"four lines, slope", kLines, 15, 55, 65, 145, true, false},
      {"four lines either way, slope", kLinesMixed, 15, 55, 65, 145, true, false},
      {"two pieces, slope", kTwoPieces, 15, 55, 65, 145, true, false},
      {"one line drawn back, slope, triangles", kOneLineBack, 15, 55, 65, 145, true, true},
      {"two pieces, slope, triangles", kTwoPieces, 15, 55, 65, 145, true, true},
      {"one line, flat", kOneLine, 180, 55, 290, 145, true, false},
      {"four lines either way, flat", kLinesMixed, 180, 55, 290, 145, true, false},
      {"one line, below the release", kOneLine, 70, 75, 110, 125, false, false},
      {"one line drawn back, below the release", kOneLineBack, 70, 75, 110, 125, false, false},
      {"four lines either way, below the release", kLinesMixed, 70, 75, 110, 125, false, false},
      // Steeper than the flanks. A side a little aslant of the fall line
      // (drawn skew, or ends a third of a metre apart joined half way):
      // snow sliding along its foot was put back each step while it sped
      // up, until the run was stopped for energy made at the wall.
      {"one line, 45 degrees", kOneLine, 15, 55, 65, 145, true, false, 1.0},
      {"one line ending short of its start", kOneLineNearlyClosed, 15, 55, 65, 145, true, false},
      {"four lines either way, 45 degrees", kLinesMixed, 15, 55, 65, 145, true, false, 1.0},
      {"one line, a little skew, 45 degrees", kOneLine, 15, 55, 65, 145, true, false, 1.0, 0.3},
      {"four lines, a little skew, 45 degrees", kLines, 15, 55, 65, 145, true, false, 1.0, 0.3},
      {"one line ending short of its start, 45 degrees", kOneLineNearlyClosed, 15, 55, 65, 145,
       true, false, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto ground = [&c](double x) { return x < 150 ? c.slope * (150 - x) : 0.0; };
    RunTree w(60, 40, 5, [&](double x, double) { return ground(x); });
    if (c.triangles) {
      w.mesh->TriangulatePoints();
      w.mesh->ComputeVertexNormals();
    }
    if (c.inside)
      w.Area(w.sim->_releaseAreas, c.x0 + 5, c.y0 + 5, c.x1 - 5, c.y1 - 5, 2.0);
    else
      w.Area(w.sim->_releaseAreas, 5, 40, 45, 160, 1.0);
    w.sim->Set("EndTime", c.inside ? "20" : "30");
    w.sim->Set("DeltaOut", "1000");
    const std::pair<double, double> k0{c.x0, c.y0 + c.skew}, k1{c.x1, c.y0}, k2{c.x1, c.y1},
        k3{c.x0, c.y1 + c.skew};
    std::vector<Outline> lines;
    // A third of a metre short of the start.
    const std::pair<double, double> kEnd{k0.first + 0.2, k0.second + 0.3};
    switch (c.drawing) {
      case kOneLine: lines = {{k0, k1, k2, k3, k0}}; break;
      case kOneLineBack: lines = {{k0, k3, k2, k1, k0}}; break;
      case kLines: lines = {{k0, k1}, {k1, k2}, {k2, k3}, {k3, k0}}; break;
      case kLinesMixed: lines = {{k0, k1}, {k2, k1}, {k2, k3}, {k0, k3}}; break;
      case kTwoPieces: lines = {{k0, k1, k2}, {k0, k3, k2}}; break;
      case kOneLineNearlyClosed: lines = {{k0, k1, k2, k3, kEnd}}; break;
    }
    std::vector<SW_WallLine*> walls;
    for (size_t k = 0; k < lines.size(); k++) {
      std::string heights;
      for (const auto& point : lines[k]) heights += Crown(ground(point.first) + 10);
      walls.push_back(AddWall(w, ("ring" + std::to_string(k)).c_str(), lines[k], heights.c_str()));
    }
    w.Attach();
    const double released = w.P().TotalMass();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    double wrongSide = 0, beyond = 0;
    int inBody = 0;
    const SW_Particles& p = w.P();
    for (int i = 0; i < p.NumParticles(); i++) {
      const TQ_Vec& x = p._position->_x[i];
      const bool in = x.x > c.x0 - 0.5 && x.x < c.x1 + 0.5 && x.y > c.y0 - 0.5 && x.y < c.y1 + 0.5;
      const bool out = x.x < c.x0 + 0.5 || x.x > c.x1 - 0.5 || x.y < c.y0 + 0.5 || x.y > c.y1 - 0.5;
      if (c.inside ? !in : !out) wrongSide += p._massValues[i];
      if (x.x > c.x1) beyond += p._massValues[i];
      TQ_Vec put;
      for (const SW_WallLine* wall : walls) inBody += wall->OutOfBody(x, put);
    }
    EXPECT_EQ(wrongSide, 0);
    EXPECT_EQ(inBody, 0);
    // From above, the flow meets the ring and goes round it.
    if (!c.inside) {
      EXPECT_GT(beyond, 0.1 * released);
    }
    EXPECT_NEAR(p.TotalMass() + w.sim->_ledgerLeft, released, 1e-6 * released);
    EXPECT_LE(w.Count("particles inside a wall's body were put at the foot of its flank"), 1);
  }
}

// Rings drawn round, with sides across the fall line, and with a bend
// pointing into the ring, on a slope a little steeper than their 30 degree
// flanks: a flank facing almost downhill met the ground hundreds of metres
// out, and a bend between it and an upright neighbour put its foot across
// the ring (or far off the mesh), so snow was put out of a body every step,
// ended in one, or left the ring, and a run was stopped for energy made at
// the wall. A ring partly off the mesh let the snow under both flanks at
// its bends go over the crown. The release lies inside the crown line and
// under the flanks.
TEST(SW_SimulationWalls, ARingHoldsOnASlopeSteeperThanItsFlanks) {
  auto ground = [](double x) { return x < 150 ? 0.6 * (150 - x) : 0.0; };
  Outline round;  // an octagon of radius 30 m about (45, 100)
  for (int k = 0; k <= 8; k++)
    round.push_back({45 + 30 * std::cos(k * kPi / 4), 100 + 30 * std::sin(k * kPi / 4)});
  std::vector<Outline> roundInPieces;
  for (int k = 0; k < 8; k++)
    roundInPieces.push_back(k % 2 ? Outline{round[k + 1], round[k]}
                                  : Outline{round[k], round[k + 1]});
  // The bend at (45, 100) points into the ring from its uphill side.
  const Outline notched{{20, 50}, {70, 50}, {70, 150}, {20, 150}, {45, 100}, {20, 50}};
  const Outline partlyOff{{-20, 60}, {40, 60}, {40, 140}, {-20, 140}, {-20, 60}};
  const struct {
    const char* what;
    std::vector<Outline> lines;
    Outline ring;           // the crown line, closed
    double x0, y0, x1, y1;  // the release, inside it
  } cases[] = {
      {"octagon", {round}, round, 25, 80, 65, 120},
      {"octagon drawn back", {Outline(round.rbegin(), round.rend())}, round, 25, 80, 65, 120},
      {"octagon of eight lines, every other drawn back", roundInPieces, round, 25, 80, 65, 120},
      {"notched", {notched}, notched, 46, 52, 68, 148},
      {"notched, two pieces",
       {{{20, 50}, {70, 50}, {70, 150}}, {{20, 50}, {45, 100}, {20, 150}, {70, 150}}},
       notched,
       46,
       52,
       68,
       148},
      {"partly off the mesh", {partlyOff}, partlyOff, 2, 62, 38, 138},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunTree w(60, 40, 5, [&](double x, double) { return ground(x); });
    w.Area(w.sim->_releaseAreas, c.x0, c.y0, c.x1, c.y1, 2.0);
    w.sim->Set("EndTime", "20");
    w.sim->Set("DeltaOut", "1000");
    std::vector<SW_WallLine*> walls;
    for (size_t k = 0; k < c.lines.size(); k++) {
      std::string heights;
      for (const auto& point : c.lines[k]) heights += Crown(ground(point.first) + 10);
      walls.push_back(
          AddWall(w, ("ring" + std::to_string(k)).c_str(), c.lines[k], heights.c_str()));
    }
    w.Attach();
    const double released = w.P().TotalMass();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    // Outside the crown line by more than half a metre, by the crossing
    // count of a ray in +x.
    auto outside = [&c](const TQ_Vec& x) {
      bool in = false;
      double nearest = HUGE_VAL;
      for (size_t i = 1; i < c.ring.size(); i++) {
        const auto [xa, ya] = c.ring[i - 1];
        const auto [xb, yb] = c.ring[i];
        if ((ya > x.y) != (yb > x.y) && x.x < xa + (x.y - ya) / (yb - ya) * (xb - xa)) in = !in;
        const double dx = xb - xa, dy = yb - ya;
        const double t =
            std::clamp(((x.x - xa) * dx + (x.y - ya) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        nearest = std::min(nearest, std::hypot(x.x - xa - t * dx, x.y - ya - t * dy));
      }
      return !in && nearest > 0.5;
    };
    double left = 0;
    int inBody = 0;
    const SW_Particles& p = w.P();
    for (int i = 0; i < p.NumParticles(); i++) {
      const TQ_Vec& x = p._position->_x[i];
      if (outside(x)) left += p._massValues[i];
      TQ_Vec put;
      for (const SW_WallLine* wall : walls) inBody += wall->OutOfBody(x, put);
    }
    EXPECT_EQ(left, 0);
    EXPECT_EQ(inBody, 0);
    EXPECT_NEAR(p.TotalMass() + w.sim->_ledgerLeft, released, 1e-6 * released);
    EXPECT_LE(w.Count("particles inside a wall's body were put at the foot of its flank"), 1);
  }
}

// A ring narrower than its two inner flanks are wide (10 m walls 20 m
// apart) has no ground inside it that is not under a flank: the snow it
// encloses is put at a foot after every step. It stays inside, none is
// lost, and the log tells it once for the start and once for the steps,
// not once a step (200 lines in 20 s).
TEST(SW_SimulationWalls, SnowPutOutOfABodyInTheStepsIsToldOnce) {
  auto ground = [](double x) { return x < 150 ? 0.6 * (150 - x) : 0.0; };
  const Outline ring{{35, 85}, {55, 85}, {55, 115}, {35, 115}, {35, 85}};
  RunTree w(60, 40, 5, [&](double x, double) { return ground(x); });
  w.Area(w.sim->_releaseAreas, 36, 86, 54, 114, 2.0);
  w.sim->Set("EndTime", "20");
  w.sim->Set("DeltaOut", "1000");
  std::string heights;
  for (const auto& point : ring) heights += Crown(ground(point.first) + 10);
  AddWall(w, "ring", ring, heights.c_str());
  w.Attach();
  const double released = w.P().TotalMass();
  w.sim->Set("Run", "");
  ASSERT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(w.sim->Status()), "finished");
  EXPECT_EQ(w.Count("particles inside a wall's body were put at the foot of its flank"), 2);
  EXPECT_EQ(w.Count("simulation s: in "), 1);
  const SW_Particles& p = w.P();
  for (int i = 0; i < p.NumParticles(); i++) {
    const TQ_Vec& x = p._position->_x[i];
    EXPECT_TRUE(x.x > 34.5 && x.x < 55.5 && x.y > 84.5 && x.y < 115.5) << x.x << " " << x.y;
  }
  EXPECT_NEAR(p.TotalMass(), released, 1e-6 * released);
}

// Snow under a flank whose foot lies off the mesh has no place to start:
// the run is refused, naming the wall and the area.
TEST(SW_SimulationWalls, SnowUnderAFlankWhoseFootIsOffTheMeshIsRefused) {
  RunTree w(60, 40, 5, [](double x, double) { return x < 150 ? 0.6 * (150 - x) : 0.0; });
  w.Area(w.sim->_releaseAreas, 5, 60, 25, 140, 2.0);
  w.sim->Set("EndTime", "1");
  // 50 m above the ground at x 30: the uphill foot lies at x -12.5.
  AddWall(w, "dam", {{30, 5}, {30, 195}}, Crown(0.6 * 120 + 50).c_str());
  w.Attach();
  TQ_Object::_execStatus = "";
  w.sim->Set("Run", "");
  EXPECT_EQ(w.Count("release area Project/Areas/a1 lies inside the body of wall line "
                    "Project/Areas/dam at ("),
            1);
  EXPECT_EQ(w.Count("and the foot of its flank on that side is off the mesh plane_simulation; run "
                    "refused"),
            1);
  EXPECT_NE(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(w.Count("computing time step"), 0);
  EXPECT_NE(S(w.sim->Status()), "finished");
}

// A run meets its walls as they stood when it started: a script it calls
// that updates a wall (which recomputed the foot line on the wall's own
// base mesh, or on none) leaves the dam the run holds the snow with, and
// an edit of its crown line (which tells the flank snow lies under) is
// refused naming the running run.
TEST(SW_SimulationWalls, AWallAScriptTheRunCallsTouchesStillHolds) {
  const Outline line{{100, 5}, {100, 195}};
  const struct {
    const char* script;
    const char* refused;  // the start of the refusal, if one
  } cases[] = {
      {"set(\"../Areas/dam\", \"BaseMeshName\", \"\"); set(\"../Areas/dam\", \"Update\", \"\");",
       nullptr},
      {"set(\"../Areas/dam\", \"BaseMeshName\", \"nowhere\"); set(\"../Areas/dam\", \"Update\", "
       "\"\");",
       nullptr},
      {"set(\"../Areas/dam\", \"SelectedVertex\", \"1\"); set(\"../Areas/dam\", \"MoveVertex\", "
       "\"40 195 0\");",
       "cannot MoveVertex of Project/Areas/dam: "},
      {"set(\"../Areas/dam\", \"Clear\", \"\");", "cannot Clear Project/Areas/dam: "},
      {"set(\"../Areas/dam\", \"Polyline\", \"Areas/a1\");",
       "cannot copy a Polyline into Project/Areas/dam: "},
      // These once went through: the run's crown line turned or moved under
      // it.
      {"set(\"../Areas/dam\", \"Reverse\", \"\");", "cannot Reverse Project/Areas/dam: "},
      {"set(\"../Areas/dam\", \"Import\", \"bent.xy\");",
       "cannot Import into Project/Areas/dam: "},
  };
  tq_test::WriteFile("bent.xy", "100 5\n40 100\n100 195\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Slope w;
    AddWall(w, "dam", line, "60");
    TQ_UserObj* u = new TQ_UserObj("u", w.project.get());
    w.project->AddComponent(u);
    u->Set("AttributesName", (std::string("obj.Gauge\n\tatt.Crit:Crit\n\t\tget:Crit\n//orx_sci\n"
                                          "int calls;\nvoid Crit(char v[]) { calls++; v[0] = 0;\n"
                                          "  if (calls == 3) { ") +
                                  c.script + " } }\n")
                                     .c_str());
    w.sim->Set("$stop_crit", "../../u:Crit");
    w.Attach();
    TQ_Object::_execStatus = "";
    TQ_Object::_curObj.Append(w.project.get());
    w.sim->Set("Run", "");
    TQ_Object::_curObj.count--;
    EXPECT_EQ(static_cast<SW_WallLine*>(w.areas->Component("dam"))->NumVertices(), 2);
    if (c.refused) {
      EXPECT_EQ(w.Count(c.refused), 1);
      EXPECT_EQ(S(w.sim->Status()), "interrupted");
    } else {
      EXPECT_EQ(S(w.sim->Status()), "finished");
    }
    EXPECT_EQ(PastTheCrown(w, line), 0) << "of " << w.P().NumParticles();
  }
}

// A wall along the flow beside the release, its crown above the ground
// everywhere: snow that reached the cells the wall stands in, moving in
// steps of several sub-steps, once came out on the far side of its crown
// line, and snow it turned back once left over the mesh's border where
// the free flow stayed on it. Nothing crosses the crown line, in mesh and
// in SPH mode, drawn either way, and no snow leaves the mesh that the free
// flow keeps on it.
TEST(SW_SimulationWalls, AWallAlongTheFlowHoldsWhatReachesIt) {
  const double y = 147.5;  // 7.5 m beside the release
  auto past = [y](const RunTree& w) {
    double m = 0;
    for (int i = 0; i < w.P().NumParticles(); i++)
      if (w.P()._position->_x[i].y > y) m += w.P()._massValues[i];
    return m;
  };
  const struct {
    const char* what;
    double above;        // the crown above the ground, m
    const char* slopes;  // the flanks' angle, degrees; null: 30
    bool west;           // drawn -x
  } cases[] = {
      // The release reaches into the flank's body: put at its foot.
      {"20 m", 20, nullptr, false},
      {"20 m drawn -x", 20, nullptr, true},
      // Flanks whose feet lie in the crown line's own cells: the flow
      // reaches them.
      {"20 m, steep flanks", 20, "80", false},
      {"1 m", 1, nullptr, false},
      {"1 m, steep flanks, drawn -x", 1, "80", true},
  };
  for (const char* mode : {"0", "1"}) {
    SCOPED_TRACE(std::string("SphMode ") + mode);
    double freeLeft = 0;
    {
      Slope w;
      w.sim->Set("SphMode", mode);
      w.sim->Set("DeltaT", "0.1");
      w.sim->Set("EndTime", "30");
      w.Attach();
      w.sim->Set("Run", "");
      ASSERT_EQ(S(w.sim->Status()), "finished");
      freeLeft = w.sim->_ledgerLeft;
      ASSERT_GT(past(w), 0);  // the wall has something to hold
    }
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Slope w;
      w.sim->Set("SphMode", mode);
      w.sim->Set("DeltaT", "0.1");
      w.sim->Set("EndTime", "30");
      Outline line{{0, y}, {150, y}, {300, y}};
      if (c.west) std::reverse(line.begin(), line.end());
      std::string heights;
      for (const auto& point : line) {
        const double x = point.first;
        heights += Crown((x < 150 ? 0.6 * (150 - x) : 0) + c.above);
      }
      AddWall(w, "side", line, heights.c_str(), c.slopes);
      w.Attach();
      const double released = w.P().TotalMass();
      w.sim->Set("Run", "");
      ASSERT_EQ(S(TQ_Object::_execStatus), "");
      EXPECT_EQ(S(w.sim->Status()), "finished");
      ASSERT_GT(w.Count("sub-steps"), 0);  // the steps this leaked in
      EXPECT_EQ(past(w), 0);
      EXPECT_LE(w.sim->_ledgerLeft, freeLeft + 1e-6 * released);
      EXPECT_NEAR(w.P().TotalMass() + w.sim->_ledgerLeft, released, 1e-6 * released);
      // Snow the release put under a flank is put out once, at the start.
      EXPECT_LE(w.Count("particles inside a wall's body were put at the foot of its flank"), 1);
    }
  }
}

namespace {

// The feet of every flank of the walls away from their crown line: where
// the foot line runs, without the faces at joined ends.
std::vector<TQ_Vec> FeetOf(const std::vector<SW_WallLine*>& walls) {
  std::vector<TQ_Vec> feet;
  for (const SW_WallLine* wall : walls)
    for (int i = 0; i < wall->_nodeFoot.count; i++) {
      const TQ_Vec &f = wall->_nodeFoot[i], &c = wall->_nodeCrown[i];
      if (std::hypot(f.x - c.x, f.y - c.y) > 1e-6) feet.push_back(f);
    }
  return feet;
}

// The plan distance from p to the nearest of points.
double Nearest(const std::vector<TQ_Vec>& points, const TQ_Vec& p) {
  double nearest = HUGE_VAL;
  for (const TQ_Vec& q : points) nearest = std::min(nearest, std::hypot(p.x - q.x, p.y - q.y));
  return nearest;
}

}  // namespace

// A dam drawn as one line, and as two-vertex pieces in order, every other
// one backwards, or last first and backwards, on the slope, across its
// break and flat, with corners of every angle, crowns of their own at
// every vertex and a piece shorter than a cell: each piece's feet are the
// line's. So are they where the pieces' ends lie a few centimetres either
// side of the vertex and meet half way on it: a corner took the segment
// past it as drawn, the far vertex where it was drawn and not where its
// own joint put it, and the two walls' feet met at points of their own,
// metres apart on a ring's corners. A narrow V's inner flanks meet pieces
// away from its apex: each joint took its foot square to its arm, the
// apex its crown point, and the inner feet crossed the V's middle.
TEST(SW_SimulationWalls, ADamInTwoVertexPiecesStandsOnTheFeetOfOneLine) {
  auto ground = [](double x) { return x < 150 ? 0.6 * (150 - x) : 0.0; };
  // A 10 degree V, 5 m tall, whose inner feet meet 99 m up its 150 m arms,
  // each arm drawn in 6 pieces; and drawn at whole millimetres with a
  // vertex next to the apex 3 cm off its arm.
  Outline vee;
  for (int k = 0; k <= 12; k++) {
    const double d = 150 * std::abs(6 - k) / 6.0, half = 5 * kPi / 180;
    vee.push_back({250 - d * std::cos(half), 100 + (k < 6 ? -1 : 1) * d * std::sin(half)});
  }
  Outline drawn = vee;
  for (auto& [x, y] : drawn) x = std::round(x * 1000) / 1000, y = std::round(y * 1000) / 1000;
  drawn[5].second -= 0.03;
  const std::vector<double> low(vee.size(), 5.0);
  const struct {
    const char* what;
    Outline line;               // a ring ends at its start
    std::vector<double> above;  // m the crown stands above the ground, per vertex
  } shapes[] = {
      {"a ring on the slope",
       {{20, 40}, {90, 60}, {70, 110}, {100, 170}, {30, 150}, {45, 100}, {20, 40}},
       {8, 14, 20, 10, 25, 12, 8}},
      {"a ring across the break",
       {{110, 40}, {230, 50}, {200, 120}, {240, 170}, {120, 160}, {110, 40}},
       {6, 12, 9, 18, 7, 6}},
      {"a zigzag on the slope",
       {{20, 10}, {60, 30}, {25, 45}, {80, 80}, {78, 120}, {30, 125}, {90, 190}},
       {10, 20, 8, 16, 12, 22, 9}},
      {"a zigzag on flat ground",
       {{170, 10}, {230, 20}, {180, 40}, {260, 70}, {200, 120}, {202, 190}},
       {4, 9, 6, 12, 5, 8}},
      {"a piece shorter than a cell", {{40, 60}, {80, 60}, {82, 62}, {80, 140}}, {10, 14, 12, 20}},
      {"a narrow V", vee, low},
      {"a narrow V drawn at whole millimetres, a vertex off its arm", drawn, low},
      // A narrow V with an arm shorter than where its feet meet.
      {"a narrow V, one arm short",
       {{100.571, 86.927}, {150.381, 91.284}, {200.19, 95.642}, {250, 100}, {220.114, 102.615},
        {200.19, 104.358}},
       {5, 5, 5, 5, 5, 5}},
      // Vertices off the mesh, and a segment crossing it from off it to off it.
      {"a ring partly off the mesh",
       {{-20, 150}, {60, 170}, {40, 230}, {120, 215}, {130, 150}, {-20, 150}},
       {10, 14, 12, 20, 9, 10}},
  };
  enum Drawing { kInOrder, kEveryOtherBack, kLastFirstBack, kEndsApart };
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.what);
    const bool ring = s.line.front() == s.line.back();
    const size_t n = s.line.size() - 1;  // pieces
    auto crown = [&](size_t k) { return ground(s.line[k].first) + s.above[k]; };
    std::vector<TQ_Vec> one;
    {
      Slope w;
      std::string heights;
      for (size_t k = 0; k <= n; k++) heights += Crown(crown(k));
      SW_WallLine* wall = AddWall(w, "one", s.line, heights.c_str());
      w.Attach();
      ASSERT_EQ(w.sim->UpdateWallLines(w.sim->_wallCells), 0);
      one = FeetOf({wall});
    }
    ASSERT_GT(one.size(), s.line.size());
    for (const Drawing drawing : {kInOrder, kEveryOtherBack, kLastFirstBack, kEndsApart}) {
      SCOPED_TRACE(drawing);
      Slope w;
      std::vector<SW_WallLine*> walls;
      // Up to 15 cm either way, each pair within a tenth of a cell.
      auto apart = [&](size_t v) {
        return drawing != kEndsApart || (!ring && (v == 0 || v == n)) ? 0.0
                                                                      : 0.05 * ((v % n) % 3 + 1);
      };
      for (size_t i = 0; i < n; i++) {
        const size_t k = drawing == kLastFirstBack ? n - 1 - i : i;
        const bool back = drawing == kLastFirstBack || (drawing == kEveryOtherBack && k % 2);
        const std::pair<double, double> a{s.line[k].first + apart(k), s.line[k].second - apart(k)},
            b{s.line[k + 1].first - apart(k + 1), s.line[k + 1].second + apart(k + 1)};
        const std::string ha = Crown(crown(k)), hb = Crown(crown(k + 1));
        walls.push_back(AddWall(w, ("p" + std::to_string(i)).c_str(),
                                back ? Outline{b, a} : Outline{a, b},
                                (back ? hb + ha : ha + hb).c_str()));
      }
      w.Attach();
      ASSERT_EQ(w.sim->UpdateWallLines(w.sim->_wallCells), 0);
      const std::vector<TQ_Vec> pieces = FeetOf(walls);
      for (const TQ_Vec& f : pieces)
        EXPECT_LT(Nearest(one, f), 1e-6) << "a piece's foot at " << f.x << " " << f.y;
      for (const TQ_Vec& f : one)
        EXPECT_LT(Nearest(pieces, f), 1e-6) << "the line's foot at " << f.x << " " << f.y;
    }
  }
}

// A ring of four lines with a deflecting arm drawn from a downhill corner,
// where three ends meet: the release inside stays inside, whichever two
// of them are joined.
TEST(SW_SimulationWalls, ARingWithAnArmAtACornerHoldsWhatItEncloses) {
  auto ground = [](double x) { return x < 150 ? 0.6 * (150 - x) : 0.0; };
  const std::pair<double, double> k0{15, 55}, k1{65, 55}, k2{65, 145}, k3{15, 145};
  const std::pair<double, double> arm{110, 20}, arm2{100, 180};
  const struct {
    const char* what;
    std::vector<Outline> lines;
  } cases[] = {
      {"the arm first", {{k1, arm}, {k0, k1}, {k1, k2}, {k2, k3}, {k3, k0}}},
      {"the arm last", {{k0, k1}, {k1, k2}, {k2, k3}, {k3, k0}, {k1, arm}}},
      {"the arm drawn to the corner", {{k0, k1}, {arm, k1}, {k1, k2}, {k2, k3}, {k3, k0}}},
      {"an arm at both downhill corners",
       {{k0, k1}, {k1, arm}, {k1, k2}, {k2, arm2}, {k2, k3}, {k3, k0}}},
      {"the arm first, the ring one line", {{k1, arm}, {k0, k1, k2, k3, k0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunTree w(60, 40, 5, [&](double x, double) { return ground(x); });
    w.Area(w.sim->_releaseAreas, 20, 60, 60, 140, 2.0);
    w.sim->Set("EndTime", "20");
    w.sim->Set("DeltaOut", "1000");
    for (size_t k = 0; k < c.lines.size(); k++) {
      std::string heights;
      for (const auto& point : c.lines[k]) heights += Crown(ground(point.first) + 10);
      AddWall(w, ("w" + std::to_string(k)).c_str(), c.lines[k], heights.c_str());
    }
    w.Attach();
    const double released = w.P().TotalMass();
    w.sim->Set("Run", "");
    ASSERT_EQ(S(TQ_Object::_execStatus), "");
    EXPECT_EQ(S(w.sim->Status()), "finished");
    const SW_Particles& p = w.P();
    const double outside =
        MassOutside(p, k0.first - 0.5, k1.first + 0.5, k0.second - 0.5, k2.second + 0.5);
    EXPECT_EQ(outside, 0);
    EXPECT_NEAR(p.TotalMass() + w.sim->_ledgerLeft, released, 1e-6 * released);
  }
}

namespace {

// The plan distance from p to the polyline of the foot nodes of wall's
// flanks (every part, end faces included).
double FromFootLine(const SW_WallLine& wall, const TQ_Vec& p) {
  double nearest = HUGE_VAL;
  for (int i = 1; i < wall._nodeFoot.count; i++) {
    if (!wall._nodeJoined[i]) continue;
    const TQ_Vec &a = wall._nodeFoot[i - 1], &b = wall._nodeFoot[i];
    const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
    const double t =
        l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
    nearest = std::min(nearest, std::hypot(a.x + dx * t - p.x, a.y + dy * t - p.y));
  }
  return nearest;
}

// Points on the faces where joined walls meet, which divide their dam:
// each face's inner points, at exact fractions of its length.
std::vector<TQ_Vec> OnJoiningFaces(const std::vector<SW_WallLine*>& walls) {
  std::vector<TQ_Vec> points;
  for (const SW_WallLine* wall : walls)
    for (int i = 1; i < wall->_nodeFoot.count; i++) {
      if (!wall->_nodeJoined[i] || wall->_nodeKind[i] != 3) continue;
      const TQ_Vec &a = wall->_nodeFoot[i - 1], &b = wall->_nodeFoot[i];
      if (!(std::hypot(b.x - a.x, b.y - a.y) > 1e-3)) continue;
      for (const double f : {0.125, 0.25, 0.5, 0.75, 0.875}) points.push_back(a + (b - a) * f);
    }
  return points;
}

bool InABody(const std::vector<SW_WallLine*>& walls, const TQ_Vec& p) {
  TQ_Vec out;
  for (const SW_WallLine* wall : walls)
    if (wall->OutOfBody(p, out) != 0) return true;
  return false;
}

// A bend at (vx, 100): up the y axis from (vx, 40) to the vertex, then 60 m
// on, turned left by 180 - angle degrees; crowns 12 m over the slope above
// x 150 and over the flat beyond.
struct Bend {
  std::pair<double, double> a, v, b;
  Bend(double vx, double angle) : a{vx, 40}, v{vx, 100} {
    const double turn = (180 - angle) * kPi / 180;
    b = {vx - 60 * std::sin(turn), 100 + 60 * std::cos(turn)};
  }
  static std::string Heights(const Outline& line) {
    std::string h;
    for (const auto& [x, y] : line) h += Crown((x < 150 ? 0.6 * (150 - x) : 0) + 12);
    return h;
  }
};

}  // namespace

// A bend drawn as two lines joined at its vertex, at every angle, in either
// order and either direction, on the slope and flat: the body about the
// joint is the one line's. Snow on the face where the two walls meet,
// which divides their dam, lay in neither body: each took it as on its
// foot line.
TEST(SW_SimulationWalls, TwoWallsJoinedAtABendHaveTheOneLinesBody) {
  enum Drawing { kInOrder, kSecondFirst, kFirstBack, kSecondBack, kBothBack };
  const char* names[] = {"in order", "the second first", "the first backwards",
                         "the second backwards", "both backwards"};
  for (const double vx : {100.0, 220.0}) {  // on the slope, flat
    for (const double angle : {45.0, 63.0, 90.0, 117.0, 135.0, 153.0}) {
      const auto [a, v, b] = Bend(vx, angle);
      const auto heights = Bend::Heights;
      Slope one;
      const Outline whole{a, v, b};
      SW_WallLine* line = AddWall(one, "one", whole, heights(whole).c_str());
      one.Attach();
      ASSERT_EQ(one.sim->UpdateWallLines(one.sim->_wallCells), 0);
      for (const Drawing drawing : {kInOrder, kSecondFirst, kFirstBack, kSecondBack, kBothBack}) {
        SCOPED_TRACE(std::to_string(angle) + " degrees at x " + std::to_string(vx) + ", " +
                     names[drawing]);
        Outline first{a, v}, second{v, b};
        if (drawing == kFirstBack || drawing == kBothBack) first = {v, a};
        if (drawing == kSecondBack || drawing == kBothBack) second = {b, v};
        if (drawing == kSecondFirst) std::swap(first, second);
        Slope w;
        std::vector<SW_WallLine*> walls = {AddWall(w, "p", first, heights(first).c_str()),
                                           AddWall(w, "q", second, heights(second).c_str())};
        w.Attach();
        ASSERT_EQ(w.sim->UpdateWallLines(w.sim->_wallCells), 0);
        // The body about the joint.
        int inside = 0, differ = 0;
        for (double x = vx - 30.3; x < vx + 30 && differ < 5; x += 0.73)
          for (double y = 70.17; y < 130 && differ < 5; y += 0.71) {
            const TQ_Vec p(x, y, 0);
            const bool in = InABody({line}, p);
            inside += in;
            if (InABody(walls, p) != in) {
              ADD_FAILURE() << "in the one line's body " << in << " at " << x << " " << y;
              differ++;
            }
          }
        EXPECT_GT(inside, 100);
        // On the faces between them: in a body, and in the one line's.
        const std::vector<TQ_Vec> faces = OnJoiningFaces(walls);
        EXPECT_FALSE(faces.empty());
        for (const TQ_Vec& p : faces) {
          EXPECT_TRUE(InABody(walls, p)) << "on a face at " << p.x << " " << p.y;
          // The one line's body there, or its boundary: where a flank is
          // upright, the face lies on the foot line the line goes on in.
          EXPECT_TRUE(InABody({line}, p) || FromFootLine(*line, p) < 1e-9)
              << "on a face at " << p.x << " " << p.y;
        }
      }
    }
  }
}

// The face where two walls joined at a bend meet lies inside their dam. A
// path across it from the other's body meets it (2: snow held a hair inside
// that body, where the feet meet in a notch, stays held), the other wall
// not (snow inside a body leaves it freely); a path into the dam from the
// open ground of the notch meets a foot (1), which the wall pass takes
// first: met before it, the face turned snow held in a 153 degree notch
// along itself, into the dam, every other step.
TEST(SW_SimulationWalls, AFaceWhereTwoWallsJoinAnswersWhatNoFootDoes) {
  const double vx = 220;  // flat: both flanks of both walls reach the ground
  for (const double angle : {63.0, 117.0, 153.0}) {
    SCOPED_TRACE(std::to_string(angle) + " degrees");
    const auto [a, v, b] = Bend(vx, angle);
    const auto heights = Bend::Heights;
    Slope w;
    const Outline first{a, v}, second{v, b};
    SW_WallLine* walls[] = {AddWall(w, "p", first, heights(first).c_str()),
                            AddWall(w, "q", second, heights(second).c_str())};
    w.Attach();
    ASSERT_EQ(w.sim->UpdateWallLines(w.sim->_wallCells), 0);
    int faces = 0;
    for (int k = 0; k < 2; k++) {
      const SW_WallLine &own = *walls[k], &other = *walls[1 - k];
      for (int i = 1; i < own._nodeFoot.count; i++) {
        if (!own._nodeJoined[i] || own._nodeKind[i] != 3) continue;
        TQ_Vec f0 = own._nodeFoot[i - 1], f1 = own._nodeFoot[i];
        f0.z = f1.z = 0;
        const double length = std::hypot(f1.x - f0.x, f1.y - f0.y);
        if (!(length > 0.1)) continue;
        faces++;
        // The wall's body lies right of its face, the other's left.
        const TQ_Vec along = (f1 - f0) / length, left(-along.y, along.x, 0);
        const TQ_Vec middle = (f0 + f1) * 0.5;
        TQ_Vec foot, crown, tangent;
        EXPECT_EQ(
            own.GetIntersection(middle + left * 0.01, middle - left * 0.01, foot, crown, tangent),
            2);
        EXPECT_NEAR(std::hypot(foot.x - middle.x, foot.y - middle.y), 0, 1e-6);
        EXPECT_EQ(
            other.GetIntersection(middle + left * 0.01, middle - left * 0.01, foot, crown, tangent),
            0);
        // From the open ground in front of the face's foot end, into the
        // wall's body past the face.
        const bool footFirst = std::hypot(f0.x - v.first, f0.y - v.second) >
                               std::hypot(f1.x - v.first, f1.y - v.second);
        const TQ_Vec corner = footFirst ? f0 : f1, into = footFirst ? along : along * -1.0;
        const TQ_Vec from = corner - into * 0.5, to = middle - left * 0.01;
        const int byOwn = own.GetIntersection(from, to, foot, crown, tangent);
        const int byOther = other.GetIntersection(from, to, foot, crown, tangent);
        EXPECT_TRUE(byOwn == 1 || byOther == 1) << byOwn << " " << byOther;
      }
    }
    EXPECT_EQ(faces, 4) << "a face on either flank of either wall";
  }
}

// A ring of four lines, flat and on the slope, and corners of two lines at
// other angles: snow exactly on the bisector of a corner, between the
// crown's vertex and the corner's foot, lies in a body, and the put-out
// at the start moves it into none. Snow on the flat ring's bisectors was
// once in neither body (20 particles, (186.25, 61.25) among them): the
// walls took it as on their foot lines, and it stayed under the flanks.
TEST(SW_SimulationWalls, SnowOnTheBisectorOfACornerOfTwoWallsIsInABody) {
  const struct {
    const char* what;
    std::vector<Outline> lines;
  } cases[] = {
      {"a flat ring of four lines",
       {{{180, 55}, {270, 55}},
        {{270, 145}, {270, 55}},
        {{270, 145}, {180, 145}},
        {{180, 55}, {180, 145}}}},
      {"a ring of four lines on the slope",
       {{{15, 55}, {65, 55}},
        {{65, 55}, {65, 145}},
        {{65, 145}, {15, 145}},
        {{15, 145}, {15, 55}}}},
      {"a flat corner of 60 degrees", {{{200, 40}, {260, 100}}, {{260, 100}, {200, 160}}}},
      {"a flat corner of 120 degrees", {{{200, 60}, {230, 100}}, {{230, 100}, {200, 140}}}},
      {"three walls, two corners",
       {{{180, 55}, {270, 55}}, {{270, 55}, {270, 145}}, {{270, 145}, {180, 145}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Slope w;
    std::vector<SW_WallLine*> walls;
    for (size_t k = 0; k < c.lines.size(); k++) {
      std::string heights;
      for (const auto& [x, y] : c.lines[k]) heights += Crown((x < 150 ? 0.6 * (150 - x) : 0) + 10);
      walls.push_back(AddWall(w, ("w" + std::to_string(k)).c_str(), c.lines[k], heights.c_str()));
    }
    w.Attach();
    ASSERT_EQ(w.sim->UpdateWallLines(w.sim->_wallCells), 0);
    std::vector<TQ_Vec> ties = OnJoiningFaces(walls);
    ASSERT_FALSE(ties.empty());
    // Points of the right angles' bisectors at whole quarter metres.
    for (const SW_WallLine* wall : walls)
      for (const int end : {0, wall->NumVertices() - 1}) {
        const TQ_Vec& v = wall->Vertex(end);
        for (const double s : {1.25, 6.25, 7.5})
          for (const double dx : {-s, s})
            for (const double dy : {-s, s}) ties.push_back(TQ_Vec(v.x + dx, v.y + dy, 0));
      }
    // Under the flanks where two walls join: on a face between them.
    const auto onAFace = [&walls](const TQ_Vec& q) {
      for (const SW_WallLine* wall : walls)
        for (int i = 1; i < wall->_nodeFoot.count; i++) {
          if (!wall->_nodeJoined[i] || wall->_nodeKind[i] != 3) continue;
          const TQ_Vec &a = wall->_nodeFoot[i - 1], &b = wall->_nodeFoot[i];
          const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
          const double t = l2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / l2 : -1;
          if (t > 0 && t < 1 && std::fabs(dx * (q.y - a.y) - dy * (q.x - a.x)) < 1e-9 * l2)
            return true;
        }
      return false;
    };
    int onBisector = 0;
    for (const TQ_Vec& q : ties) {
      if (!onAFace(q)) continue;  // beyond the feet, or outside the ring
      onBisector++;
      EXPECT_TRUE(InABody(walls, q)) << "in no body at " << q.x << " " << q.y;
    }
    EXPECT_GT(onBisector, 4);
    // Snow released there is put out at the start, into no body.
    SW_Particles& s = *w.sim->_particles;
    const int n = std::min<int>(s.NumParticles(), static_cast<int>(ties.size()));
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; i++) {
      TQ_Vec& x = s._position->_x.data[i];
      x.x = ties[i].x;
      x.y = ties[i].y;
      x.z = ties[i].x < 150 ? 0.6 * (150 - ties[i].x) : 0.0;
    }
    s.LoadFinalizePriv();
    ASSERT_EQ(w.sim->PutSnowOutOfWalls(0, 1), 0);
    for (int i = 0; i < n; i++) {
      const TQ_Vec& x = s._position->_x[i];
      EXPECT_FALSE(InABody(walls, x))
          << "from " << ties[i].x << " " << ties[i].y << " to " << x.x << " " << x.y;
    }
  }
}

// The deposition error of a loaded state against an outline, its refusals,
// and the display of the run log.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "SW_Polygon.h"
#include "SW_Polyline.h"
#include "SW_ScalarField.h"
#include "TQ_Group.h"
#include "TQ_System.h"
#include "sim_test_support.h"

using sim_test::S;

namespace {

using Points = std::vector<std::pair<double, double>>;
using Cells = std::set<std::pair<int, int>>;  // covered vertices (x, y), m

// The plane of the simulation tree (vertices every 10 m, 0..100 by 0..40)
// and an "Outlines" container.
struct Deposit : sim_test::Tree {
  TQ_Container* outlines;
  mesh_test::Messages messages;

  Deposit() {
    outlines = new TQ_Container("Outlines", project.get());
    project->AddComponent(outlines);
    sim->Set("Mesh", "../../DHMs/plane_simulation");
  }
  void Cover(const Cells& covered) {
    SW_ScalarField* depth = sim->_flowDepth;
    ASSERT_EQ(sim->HoldResultFields(), 0);
    for (int i = 0; i < mesh->NumVertices(); i++) {
      const TQ_Vec& x = mesh->_x[i];
      const bool in = covered.count({static_cast<int>(x.x), static_cast<int>(x.y)}) > 0;
      depth->values[i] = in ? 0.5f : 0.0f;
    }
  }
  template <class T = SW_Polyline>
  void Outline(const char* id, const Points& points) {
    auto* line = new T(id, outlines);
    outlines->AddComponent(line);
    line->_polyline.points.count = 0;
    for (auto [x, y] : points) line->_polyline.points.Append(TQ_Vec(x, y, 0));
    line->UpdateBoundingBox();
  }
  std::string Evaluate(const char* path) {
    sim->Set("EvaluateDepositionWith", path);
    return S(sim->Get("$DepositionError"));
  }
};

// A 30 m square around the nine vertices x 20..40, y 10..30, closed by
// repeating its first point.
const Points kCcw = {{15, 5}, {45, 5}, {45, 35}, {15, 35}, {15, 5}};
const Points kCw = {{15, 5}, {15, 35}, {45, 35}, {45, 5}, {15, 5}};
const Cells kInside = {{20, 10}, {30, 10}, {40, 10}, {20, 20}, {30, 20},
                       {40, 20}, {20, 30}, {30, 30}, {40, 30}};

TEST(SW_SimulationDeposition, ErrorOfKnownDeposits) {
  Cells overrun = kInside;
  overrun.insert({50, 20});  // 5 m outside the square
  Cells missed = kInside;
  missed.erase({30, 20});    // the centre, 15 m inside
  const struct {
    const char* what;
    Points outline;
    Cells covered;
    const char* error;
  } cases[] = {
      {"counter-clockwise around the deposit", kCcw, kInside, "0"},
      {"counter-clockwise, nothing covered", kCcw, {}, "1"},
      {"clockwise swaps inside and outside", kCw, kInside, "1"},
      // Eight inside vertices 5 m from the outline and the centre 15 m:
      // 55 m inside; one covered vertex 5 m outside.
      {"one vertex beyond", kCcw, overrun, "0.0833333333333333"},  // 5 / (55 + 5)
      {"centre missed", kCcw, missed, "0.272727272727273"},        // 15 / 55
      // Open outlines judge the side right of their chord only.
      {"open, west to east, deposit north", {{0, 20}, {100, 20}}, {{50, 30}}, "0"},
      {"open, east to west, deposit north", {{100, 20}, {0, 20}}, {{50, 30}}, "1"},
      {"open, west to east, deposit south", {{0, 20}, {100, 20}}, {{50, 10}}, "1"},
  };
  for (const auto& c : cases) {
    Deposit d;
    d.Cover(c.covered);
    d.Outline("line", c.outline);
    EXPECT_EQ(d.Evaluate("../../Outlines/line"), c.error) << c.what;
    EXPECT_EQ(S(TQ_Object::_execStatus), "") << c.what;
    EXPECT_EQ(d.messages.count(std::string("INFO: deposition error relative to "
                                           "'../../Outlines/line' is ") + c.error),
              1)
        << c.what;
  }
}

TEST(SW_SimulationDeposition, PolygonsAndPathsFromTheRootServeToo) {
  Deposit d;
  d.Cover(kInside);
  d.Outline<SW_Polygon>("observed", kCcw);
  EXPECT_EQ(d.Evaluate("/Outlines/observed"), "0");
  const std::string options = S(d.sim->Get("DepositionEvaluationOptions"));
  EXPECT_NE(options.find("../../Outlines/observed%TQ_SEP%"), std::string::npos) << options;
}

TEST(SW_SimulationDeposition, OutlinesThatCannotServeAreRefused) {
  const struct {
    const char* what;
    const char* path;
    const char* status;
  } cases[] = {
      {"a path naming nothing", "../../Outlines/none", "outline not found"},
      {"a terrain mesh", "../../DHMs/plane_simulation", "outline is no polyline"},
      {"a group", "ReleaseAreas", "outline is no polyline"},
      {"a polyline without points", "../../Outlines/empty", "outline without points"},
  };
  for (const auto& c : cases) {
    Deposit d;
    d.Cover(kInside);
    d.Outline("empty", {});
    d.sim->SetVariableValue("$DepositionError", "0.5");
    EXPECT_EQ(d.sim->Set("EvaluateDepositionWith", c.path), 1) << c.what;
    EXPECT_EQ(S(TQ_Object::_execStatus), c.status) << c.what;
    EXPECT_EQ(d.messages.count("ERROR: "), 1) << c.what;
    EXPECT_EQ(S(d.sim->Get("$DepositionError")), "0.5") << c.what;
  }
  // An empty value asks for nothing.
  Deposit d;
  d.sim->SetVariableValue("$DepositionError", "0.5");
  d.Evaluate("");
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
  EXPECT_EQ(S(d.sim->Get("$DepositionError")), "0.5");
  EXPECT_EQ(d.messages.count("deposition"), 0);
}

TEST(SW_SimulationDeposition, NoStateToJudgeIsRefused) {
  Deposit d;
  d.Outline("line", kCcw);
  // Flow depths that do not fit the mesh (a state of another mesh).
  ASSERT_EQ(d.sim->HoldResultFields(), 0);
  d.sim->_flowDepth->values.count = 3;
  d.sim->Set("EvaluateDepositionWith", "../../Outlines/line");
  EXPECT_EQ(S(TQ_Object::_execStatus), "no flow depth");
  // No mesh at all.
  auto* lone = new SW_Simulation("lone", d.sims);
  d.sims->AddComponent(lone);
  lone->Set("EvaluateDepositionWith", "../../Outlines/line");
  EXPECT_EQ(S(TQ_Object::_execStatus), "no mesh");
  EXPECT_EQ(d.messages.count("ERROR: "), 2);
}

TEST(SW_SimulationDeposition, LogDisplayNamesAndShowsStartLog) {
  Deposit d;
  d.sim->Set("ShowShallowWaterLogFile", "ignored");
  EXPECT_EQ(d.messages.count("SHOW_FILE:./start.log"), 1);
  EXPECT_EQ(d.messages.count("INFO: no run log ./start.log"), 1);
  d.sim->_projectDir = "p/Simulations/s1";
  ASSERT_EQ(TQ_System::CreateDirRecursively("p/Simulations/s1"), 0);
  tq_test::WriteFile("p/Simulations/s1/start.log", "step 1\r\nstep 2\n");
  d.sim->Set("ShowShallowWaterLogFile", "");
  EXPECT_EQ(d.messages.count("SHOW_FILE:p/Simulations/s1/start.log"), 1);
  EXPECT_EQ(d.messages.all().back(), "step 1\nstep 2\n");
  d.sim->_projectDir = "p/Simulations/s1/";
  d.sim->Set("ShowShallowWaterLogFile", "");
  EXPECT_EQ(d.messages.count("SHOW_FILE:p/Simulations/s1/start.log"), 2);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

}  // namespace

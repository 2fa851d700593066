// The simulation's update pass: which changes since the previous pass set
// the release up again, what an inactive simulation still does, the mesh
// path applied again, the field labels with the current time, and the
// particles' stored enthalpies untouched by the pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "SW_InitialCondition.h"
#include "SW_Particles.h"
#include "SW_ResistanceArea.h"
#include "SW_ScalarField.h"
#include "SW_VectorField.h"
#include "TQ_Group.h"
#include "sim_test_support.h"

using sim_test::S;

namespace {

// The simulation tree with scene objects in "Areas": a release area "r"
// (referenced by "ReleaseAreas"), an entrainment area "e", a secondary
// release area "s2" and a resistance area "w", each a 30 m square, and the
// simulation on its mesh, updated once.
struct Scene : sim_test::Tree {
  TQ_Container* areas;
  mesh_test::Messages messages;

  Scene() {
    areas = new TQ_Container("Areas", project.get());
    project->AddComponent(areas);
    add<SW_InitialCondition>("r", 0, sim->_releaseAreas);
    add<SW_InitialCondition>("e", 40, sim->_entrainmentAreas);
    add<SW_InitialCondition>("s2", 60, sim->_secondaryReleaseAreas);
    add<SW_ResistanceArea>("w", 60, sim->_resistanceAreas);
    add<SW_InitialCondition>("spare", 0, nullptr);
    sim->Set("Mesh", "../../DHMs/plane_simulation");
    sim->Update();
  }
  template <class T>
  T* add(const char* id, double x0, TQ_Group* group) {
    auto* a = new T(id, areas);
    areas->AddComponent(a);
    a->_polyline.points.count = 0;
    for (auto [x, y] : {std::pair{x0, 0.0}, {x0 + 30, 0.0}, {x0 + 30, 30.0}, {x0, 30.0}})
      a->_polyline.points.Append(TQ_Vec(x, y, 0));
    a->UpdateBoundingBox();
    if (group) group->AppendObject((std::string("Areas/") + id).c_str());
    return a;
  }
  // Whether the next pass sets the release up again.
  bool UpdateInitializes() {
    const int before = messages.count("computing release depths in cells...");
    sim->Update();
    return messages.count("computing release depths in cells...") > before;
  }
  TQ_Object* area(const char* id) { return areas->Component(id); }
};

TEST(SW_SimulationUpdate, ChangedInputsSetTheReleaseUpAgain) {
  struct Case {
    const char* what;
    std::function<void(Scene&)> change;
    bool initializes;
  };
  const auto set = [](const char* id, const char* value) {
    return [=](Scene& s) { s.sim->Set(id, value); };
  };
  const Case cases[] = {
      {"nothing", [](Scene&) {}, false},
      {"MassPerParticle", set("MassPerParticle", "500"), true},
      {"NumParticlesPerCell", set("NumParticlesPerCell", "3"), true},
      {"NumParticles", set("NumParticles", "100"), true},
      {"DeltaDepthPerParticle", set("DeltaDepthPerParticle", "0.2"), true},
      {"ReleaseDHM", set("ReleaseDHM", "none"), true},
      {"ReleaseDHMDensity", set("ReleaseDHMDensity", "100"), true},
      {"GlobalEntrainmentAreaWeight", set("GlobalEntrainmentAreaWeight", "10"), true},
      {"GlobalEntrainmentMinZ", set("GlobalEntrainmentMinZ", "1"), true},
      {"GlobalEntrainmentTemperature", set("GlobalEntrainmentTemperature", "-5"), true},
      {"GlobalEntrainmentTemperatureGradient",
       set("GlobalEntrainmentTemperatureGradient", "0"), true},
      {"Mesh", set("Mesh", "../../DHMs/plane_simulation"), true},
      {"EndTime: no input of the release", set("EndTime", "50"), false},
      {"Depth of a release area", [](Scene& s) { s.area("r")->Set("Depth", "2"); }, true},
      {"Density of an entrainment area", [](Scene& s) { s.area("e")->Set("Density", "90"); },
       true},
      {"Enthalpy of a secondary area",
       [](Scene& s) { s.area("s2")->Set("Enthalpy", "-1000"); }, true},
      {"Depth of an area in no group", [](Scene& s) { s.area("spare")->Set("Depth", "2"); },
       false},
      {"Height of a resistance area", [](Scene& s) { s.area("w")->Set("Height", "3"); }, false},
      {"area appended", [](Scene& s) { s.sim->_releaseAreas->Set("AppendObject", "Areas/spare"); },
       true},
      {"areas removed",
       [](Scene& s) { s.sim->_entrainmentAreas->Set("RemoveAllObjects", ""); }, true},
      {"wall line group changed",
       [](Scene& s) { s.sim->_wallLines->Set("RemoveAllObjects", ""); }, false},
      {"ReleaseDHM, then a time step loaded",
       [](Scene& s) {
         s.sim->Set("ReleaseDHM", "none");
         s.sim->SetExecTime("LoadTimeStep");
       },
       false},
      {"inactive", [](Scene& s) {
         s.sim->Set("Active", "0");
         s.sim->Set("NumParticles", "100");
       },
       false},
  };
  for (const Case& c : cases) {
    Scene s;
    c.change(s);
    EXPECT_EQ(s.UpdateInitializes(), c.initializes) << c.what;
    // The pass closes the window: the same change is not seen twice.
    EXPECT_FALSE(s.UpdateInitializes()) << c.what;
  }
}

TEST(SW_SimulationUpdate, APassKeepsTheStateARunLeft) {
  // A run's state (here at 4 s, or interrupted there) with a release input
  // changed after it: the pass sets nothing up, so the results shown and
  // exported, and where "Continue" goes on from, stay the run's.
  Scene s;
  ASSERT_GT(s.sim->_particles->NumParticles(), 0);
  const double mass = s.sim->_particles->TotalMass();
  s.sim->CurrentTime = 4;
  s.area("r")->Set("Depth", "2");
  EXPECT_FALSE(s.UpdateInitializes());
  EXPECT_EQ(s.sim->CurrentTime, 4);
  EXPECT_EQ(s.sim->_particles->TotalMass(), mass);
  // Back at the start, where any run sets up again, the pass does too.
  s.sim->CurrentTime = 0;
  s.area("r")->Set("Depth", "3");
  EXPECT_TRUE(s.UpdateInitializes());
}

TEST(SW_SimulationUpdate, FirstPassOfANewSimulationNeverInitializes) {
  Scene s;
  auto* fresh = new SW_Simulation("fresh", s.sims);
  s.sims->AddComponent(fresh);
  fresh->Set("NumParticles", "100");
  const int before = s.messages.count("computing release depths in cells...");
  fresh->Update();
  EXPECT_EQ(s.messages.count("computing release depths in cells..."), before);
  fresh->Set("NumParticles", "200");
  fresh->Update();  // no mesh: the set-up has nothing to do, but it is asked
  EXPECT_EQ(S(fresh->Get("NumParticles")), "200");
}

TEST(SW_SimulationUpdate, InactiveSimulationStillFollowsItsMeshAndFriction) {
  Scene s;
  s.sim->Set("Active", "0");
  s.sim->CurrentTime = 7;
  // The mesh goes, and a new one comes under the same path.
  s.dhms->DeleteComponent("plane_simulation");
  ASSERT_EQ(s.sim->_mesh, nullptr);
  auto* again = new SW_Mesh("plane_simulation", s.dhms);
  s.dhms->AddComponent(again);
  again->Set("Nx", "5");
  again->Set("Ny", "2");
  again->Set("SetToPlane", "");
  for (float& k : SW_Simulation::_earthPressureCoefficients) k = 1;
  const std::string label = S(s.sim->_peakFlowDepth->Label());
  s.sim->Update();
  EXPECT_EQ(s.sim->_mesh, again);
  ASSERT_EQ(s.sim->HoldResultFields(), 0);
  EXPECT_EQ(s.sim->_flowDepth->values.count, again->NumVertices());
  EXPECT_NE(SW_Simulation::_earthPressureCoefficients[0], 1.0f);
  EXPECT_EQ(S(s.sim->_peakFlowDepth->Label()), label);  // no labels
  // A path that names nothing leaves the simulation as it is, quietly.
  s.dhms->DeleteComponent("plane_simulation");
  const int errors = s.messages.count("ERROR");
  s.sim->Update();
  EXPECT_EQ(s.sim->_mesh, nullptr);
  EXPECT_EQ(s.messages.count("ERROR"), errors);
  EXPECT_EQ(S(TQ_Object::_execStatus), "");
}

TEST(SW_SimulationUpdate, FieldsAreLabelledWithTheCurrentTime) {
  Scene s;
  ASSERT_GT(s.sim->_particles->NumParticles(), 0);
  s.sim->CurrentTime = 12.5;
  const TQ_List<float> enthalpies = s.sim->_particles->_totalEnthalpy->values;
  // The pass shows the snow's own enthalpy; a particle moving up and fast
  // must still come back with its stored total.
  s.sim->_particles->_velocityValues[0] = TQ_Vec(3, 4, 0);
  s.sim->Update();
  const struct {
    std::function<TQ_String()> label;
    const char* text;
  } cases[] = {
      {[&] { return s.sim->_flowDepth->Label(); }, "s flow depth [m] at 12.5s"},
      {[&] { return s.sim->_velocity->Label(); }, "s velocity [m/s] at 12.5s"},
      {[&] { return s.sim->_dynamicPeakPressure->Label(); },
       "s dynamic peak pressure [KPa] at 12.5s"},
      {[&] { return s.sim->_bottomPressure->Label(); }, "s bottom pressure [Pa] at 12.5s"},
      {[&] { return s.sim->_peakForcePerWidth->Label(); },
       "s peak force per width [kN/m] at 12.5s"},
      {[&] { return s.sim->_peakTorquePerWidth->Label(); },
       "s peak torque per width [kNm/m] at 12.5s"},
      {[&] { return s.sim->_peakFlowDepth->Label(); }, "s peak flow depth [m] at 12.5s"},
      {[&] { return s.sim->_frontArrivalTime->Label(); }, "s front arrival time [s] at 12.5s"},
      {[&] { return s.sim->_entrainmentMass->Label(); },
       "s entrainment mass [kg/m2] at 12.5s"},
      {[&] { return s.sim->_entrainmentEnth->Label(); },
       "s entrainment enthalpy [J/kg] at 12.5s"},
      {[&] { return s.sim->_particles->_mass->Label(); }, "s SPH mass [kg] at 12.5s"},
      {[&] { return s.sim->_particles->_velocity->Label(); }, "s SPH velocity [m/s] at 12.5s"},
      {[&] { return s.sim->_particles->_totalEnthalpy->Label(); },
       "s SPH total enthalpy [J/kg] at 12.5s"},
  };
  for (const auto& c : cases) EXPECT_EQ(S(c.label()), c.text);
  const TQ_List<float>& after = s.sim->_particles->_totalEnthalpy->values;
  ASSERT_EQ(after.count, enthalpies.count);
  for (int i = 0; i < after.count; i++) EXPECT_EQ(after[i], enthalpies[i]) << i;

  // The time in single precision, as "%g".
  s.sim->CurrentTime = 1.0 / 3;
  s.sim->Update();
  EXPECT_EQ(S(s.sim->_flowDepth->Label()), "s flow depth [m] at 0.333333s");
  // Without particles the enthalpy keeps the label it had during the pass.
  s.sim->_particles->Clear();
  s.sim->Update();
  EXPECT_EQ(S(s.sim->_particles->_totalEnthalpy->Label()), "s SPH enthalpy [J/kg] at 0.333333s");
}

}  // namespace

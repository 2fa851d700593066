// What a simulation hands the particle phases: the SPH kernel of the step,
// the friction-angle switch, the mesh and fields, and the sample lines of
// the SPH depth gradient.
#include <gtest/gtest.h>

#include <cmath>

#include "SW_ScalarField.h"
#include "SW_SimulationPhases.h"
#include "SW_VectorField.h"
#include "phase_test_support.h"
#include "sim_test_support.h"

namespace {

TEST(SW_Simulation_phases, KernelRadiusFollowsSphMode) {
  sim_test::Tree t;
  mesh_test::Messages messages;
  t.sim->Set("Mesh", "../../DHMs/plane_simulation");  // 10 m cells
  t.sim->Set("InternalFrictionAngle", "33");
  const struct {
    const char* mode;
    double h;
  } cases[] = {{"2", 20}, {"-2", 5}, {"1", 10}, {"0", 0}};
  for (const auto& c : cases) {
    t.sim->Set("SphMode", c.mode);
    SW_StepParams p;
    t.sim->FillStepParams(0, 0.1, p);
    EXPECT_NEAR(p.sphRadius, c.h, 1e-9) << c.mode;
    EXPECT_EQ(p.internalFrictionAngle, 33);
    if (c.h > 0) {
      EXPECT_NEAR(p.sphK1, -30 / (phase_test::kPi * std::pow(c.h, 5)), 1e-15 * std::fabs(p.sphK1));
      EXPECT_EQ(p.sphK2, -2 * p.sphK1);
    }
  }
}

TEST(SW_Simulation_phases, PhaseFieldsViewTheMeshAndFields) {
  sim_test::Tree t;
  mesh_test::Messages messages;
  SW_PhaseFields f;
  EXPECT_EQ(t.sim->FillPhaseFields(f), 1);  // no mesh yet
  EXPECT_EQ(f.mesh, nullptr);
  t.sim->Set("Mesh", "../../DHMs/plane_simulation");
  t.sim->_bottomPressure->SetMesh(t.mesh);  // a run's own
  ASSERT_EQ(t.sim->FillPhaseFields(f), 0);
  EXPECT_EQ(f.mesh, t.mesh);
  EXPECT_EQ(f.flowDepth, t.sim->_flowDepth->values.data);
  EXPECT_EQ(f.velocity, &t.sim->_velocity->values);
  EXPECT_EQ(f.bottomPressure, t.sim->_bottomPressure->values.data);
  EXPECT_EQ(f.resistance, nullptr);
  EXPECT_EQ(f.wallFirst, nullptr);
  // A field that no longer fits the mesh is not handed out.
  t.sim->_flowDepth->values.count--;
  SW_PhaseFields g;
  EXPECT_EQ(t.sim->FillPhaseFields(g), 1);
  EXPECT_EQ(g.mesh, nullptr);
  t.sim->_flowDepth->values.count++;
}

TEST(SW_Simulation_phases, SphSampleLinesAfterTheJoin) {
  phase_test::Flow flow(phase_test::Terrain(10, 100, 100, [](double, double) { return 0.0; }));
  for (int k = 0; k < 1001; k++) ASSERT_TRUE(flow.Add(50 + 0.001 * k, 50, 10, TQ_Vec()));
  for (float& d : flow.depth) d = 1;
  ASSERT_EQ(flow.grid.Build(flow.x.data(), flow.N(), flow.mesh->Xll, flow.mesh->Xor, 10), 0);
  TQ_Vec samples[2];
  ComputeLateralForces(flow.p, flow.Fields(), flow.grid, flow.Arrays(), 0, flow.N(), samples);
  // Minus the depth gradient: the first particle has the pile on its +x side.
  EXPECT_LT(samples[0].x, 0);
  EXPECT_GT(samples[1].x, 0);
  mesh_test::Messages messages;
  PrintSphSamples(flow.grid, flow.Arrays(), samples);
  ASSERT_EQ(messages.all().size(), 2u);
  EXPECT_EQ(messages.all()[0].rfind("SPH particle 1 at 50 50 0 i 5 j 5 grad_h ", 0), 0u);
  EXPECT_EQ(messages.all()[1].rfind("SPH particle 1001 at 51 50 0 i 5 j 5 grad_h ", 0), 0u);
}

}  // namespace

// Result fields from the particles: depth and pressure figures on a flat
// grid, peaks that only grow, arrival times, mass bookkeeping over a random
// cloud, a uniform layer on triangles with close point pairs, and the
// update restricted to the flow region against a pass over
// the whole mesh, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "SW_InitialCondition.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_Group.h"
#include "sim_test_support.h"

using sim_test::S;

namespace {

// The simulation on a flat grid of nx by ny cells of h metres, no release.
struct Flat : sim_test::Tree {
  mesh_test::Messages messages;
  Flat(int nx, int ny, double h) {
    mesh->Set("Nx", std::to_string(nx).c_str());
    mesh->Set("Ny", std::to_string(ny).c_str());
    mesh->Set("Length", std::to_string(nx * h).c_str());
    mesh->Set("Width", std::to_string(ny * h).c_str());
    mesh->Set("SetToPlane", "");
    sim->Set("Mesh", "../../DHMs/plane_simulation");
    // The tests read and write the fields' values directly.
    EXPECT_EQ(sim->HoldResultFields(), 0);
  }
  int Add(double x, double y, float m, TQ_Vec v) {
    return sim->_particles->AddParticle(TQ_Vec(x, y, 0), m, v, -20500, 0, -1);
  }
  // The vertex at (x, y).
  int Vertex(double x, double y) const {
    for (int k = 0; k < mesh->NumVertices(); k++)
      if (std::fabs(mesh->_x[k].x - x) < 1e-9 && std::fabs(mesh->_x[k].y - y) < 1e-9) return k;
    return -1;
  }
};

float At(const SW_ScalarField* f, int k) {
  f->HoldValues();
  return f->values[k];
}

TEST(SW_SimulationFields, OneParticleOnAVertexAndThePressureFigures) {
  Flat f(10, 4, 5);  // 5 m cells: an inner vertex has 25 m2
  SW_Simulation& sim = *f.sim;
  const int k = f.Vertex(20, 10);
  ASSERT_GE(k, 0);
  ASSERT_EQ(f.Add(20, 10, 1000, TQ_Vec(0, 0, 0)), 1);
  sim.UpdateFields(3.5f);
  EXPECT_FLOAT_EQ(At(sim._flowDepth, k), 0.2f);  // 1000 / (25 * 200)
  EXPECT_EQ(sim._velocity->values[k], TQ_Vec(0, 0, 0));
  EXPECT_EQ(At(sim._dynamicPeakPressure, k), 0);
  EXPECT_FLOAT_EQ(At(sim._peakFlowDepth, k), 0.2f);
  EXPECT_EQ(At(sim._frontArrivalTime, k), 3.5f);

  // 10 m/s and 1 m of flow: 20 kPa, 20 kN/m, 10 kN. 5000 kg on 25 m2 at
  // 200 kg/m3 is 1 m.
  sim._particles->_massValues[0] = 5000;
  sim._particles->_velocityValues[0] = TQ_Vec(6, 8, 0);
  sim.UpdateFields(4.5f);
  EXPECT_FLOAT_EQ(At(sim._flowDepth, k), 1);
  EXPECT_EQ(sim._velocity->values[k], TQ_Vec(6, 8, 0));
  EXPECT_FLOAT_EQ(At(sim._dynamicPeakPressure, k), 20);
  EXPECT_FLOAT_EQ(At(sim._peakForcePerWidth, k), 20);
  EXPECT_FLOAT_EQ(At(sim._peakTorquePerWidth, k), 10);
  EXPECT_FLOAT_EQ(At(sim._peakFlowDepth, k), 1);
  EXPECT_EQ(At(sim._frontArrivalTime, k), 3.5f) << "the first arrival stays";

  // Smaller flow later: the peaks stay; an earlier time would win.
  sim._particles->_massValues[0] = 100;
  sim._particles->_velocityValues[0] = TQ_Vec(1, 0, 0);
  sim.UpdateFields(1.0f);
  EXPECT_FLOAT_EQ(At(sim._flowDepth, k), 0.02f);
  EXPECT_FLOAT_EQ(At(sim._dynamicPeakPressure, k), 20);
  EXPECT_FLOAT_EQ(At(sim._peakTorquePerWidth, k), 10);
  EXPECT_FLOAT_EQ(At(sim._peakFlowDepth, k), 1);
  EXPECT_EQ(At(sim._frontArrivalTime, k), 1.0f);

  // The time a load passes never becomes an arrival time, and leaves set
  // ones alone.
  ASSERT_EQ(f.Add(40, 15, 1000, TQ_Vec(0, 0, 0)), 1);
  sim.UpdateFields(1e30f);
  EXPECT_EQ(At(sim._frontArrivalTime, k), 1.0f);
  EXPECT_EQ(At(sim._frontArrivalTime, f.Vertex(40, 15)), 0);
  EXPECT_FLOAT_EQ(At(sim._flowDepth, f.Vertex(40, 15)), 0.2f);

  // No particles: both current fields are zero, the peaks stay.
  sim._particles->Clear();
  sim.UpdateFields(9.0f);
  for (int v = 0; v < f.mesh->NumVertices(); v++) {
    ASSERT_EQ(At(sim._flowDepth, v), 0);
    ASSERT_EQ(sim._velocity->values[v], TQ_Vec(0, 0, 0));
  }
  EXPECT_FLOAT_EQ(At(sim._peakFlowDepth, k), 1);
}

// Sum over the vertices of depth x vertex area x density.
double FieldMass(const SW_Simulation& sim) {
  sim._flowDepth->HoldValues();
  double sum = 0;
  for (int k = 0; k < sim._mesh->NumVertices(); k++)
    sum += static_cast<double>(sim._flowDepth->values[k]) *
           static_cast<float>(sim._mesh->_vertexNormals[k].Length()) * sim.Density;
  return sum;
}

struct Snapshot {
  std::vector<float> depth, peakP, peakF, peakT, peakD, arrival;
  std::vector<TQ_Vec> vel;
  explicit Snapshot(const SW_Simulation& s) {
    auto copy = [](const SW_ScalarField* f) {
      return std::vector<float>(f->values.data, f->values.data + f->values.count);
    };
    depth = copy(s._flowDepth);
    peakP = copy(s._dynamicPeakPressure);
    peakF = copy(s._peakForcePerWidth);
    peakT = copy(s._peakTorquePerWidth);
    peakD = copy(s._peakFlowDepth);
    arrival = copy(s._frontArrivalTime);
    vel.assign(s._velocity->values.data, s._velocity->values.data + s._velocity->values.count);
  }
  void Restore(SW_Simulation& s) const {
    auto put = [](SW_ScalarField* f, const std::vector<float>& v) {
      std::memcpy(f->values.data, v.data(), v.size() * sizeof(float));
    };
    put(s._flowDepth, depth);
    put(s._dynamicPeakPressure, peakP);
    put(s._peakForcePerWidth, peakF);
    put(s._peakTorquePerWidth, peakT);
    put(s._peakFlowDepth, peakD);
    put(s._frontArrivalTime, arrival);
    std::memcpy(static_cast<void*>(s._velocity->values.data), vel.data(),
                vel.size() * sizeof(TQ_Vec));
  }
  bool operator==(const Snapshot& o) const {
    auto same = [](const auto& a, const auto& b) {
      return a.size() == b.size() &&
             std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0;
    };
    return same(depth, o.depth) && same(peakP, o.peakP) && same(peakF, o.peakF) &&
           same(peakT, o.peakT) && same(peakD, o.peakD) && same(arrival, o.arrival) &&
           same(vel, o.vel);
  }
};

TEST(SW_SimulationFields, RegionUpdateEqualsTheWholeMeshAndKeepsTheMass) {
  Flat f(40, 30, 5);
  SW_Simulation& sim = *f.sim;
  SW_Particles& p = *sim._particles;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  // A cloud that drifts across the mesh, loses and gains particles.
  double cx = 30, cy = 40;
  for (int step = 0; step < 25; step++) {
    const int target = 200 + (step % 5) * 60;
    while (p.NumParticles() > target) p.Clear();
    while (p.NumParticles() < target) {
      const double x = cx + 25 * u(rng), y = cy + 20 * u(rng);
      f.Add(x, y, static_cast<float>(50 + 950 * u(rng)),
            TQ_Vec(20 * u(rng) - 5, 10 * u(rng) - 5, u(rng) - 0.5));
    }
    cx += 5;
    cy += 2.5;
    const Snapshot before(sim);
    sim.UpdateFields(static_cast<float>(0.5 * step));
    const Snapshot region(sim);
    EXPECT_NEAR(FieldMass(sim), p.TotalMass(), p.TotalMass() * 2e-6) << step;
    before.Restore(sim);
    sim.InvalidateFlowRegion();
    sim.UpdateFields(static_cast<float>(0.5 * step));
    const Snapshot whole(sim);
    ASSERT_TRUE(region == whole) << "step " << step;
  }
}

TEST(SW_SimulationFields, LoadFinalizationRebuildsFromTheParticles) {
  Flat f(10, 4, 5);
  SW_Simulation& sim = *f.sim;
  f.Add(20, 10, 1000, TQ_Vec(0, 0, 0));
  // A loaded depth field that does not match the particles is replaced.
  sim._flowDepth->values[0] = 7;
  sim._projectDir = "/somewhere/project";
  sim.LoadFinalizePriv();
  EXPECT_EQ(At(sim._flowDepth, 0), 0);
  EXPECT_FLOAT_EQ(At(sim._flowDepth, f.Vertex(20, 10)), 0.2f);
  EXPECT_EQ(S(sim._loadedProjectDir), "/somewhere/project");
  EXPECT_EQ(sim._particles->_cells.count, 1);

  // Without a mesh nothing changes.
  SW_Simulation lone("lone", nullptr);
  lone._projectDir = "/elsewhere";
  lone._loadedProjectDir = "kept";
  lone.LoadFinalizePriv();
  EXPECT_EQ(S(lone._loadedProjectDir), "kept");
}

TEST(SW_SimulationFields, SetUpLeavesFieldsThatHoldTheReleasedMass) {
  Flat f(20, 10, 5);
  SW_Simulation& sim = *f.sim;
  auto* area = new SW_InitialCondition("r", f.project.get());
  f.project->AddComponent(area);
  area->_polyline.points.count = 0;
  for (auto [x, y] : {std::pair{10.0, 10.0}, {60.0, 12.0}, {55.0, 40.0}, {12.0, 35.0}})
    area->_polyline.points.Append(TQ_Vec(x, y, 0));
  area->UpdateBoundingBox();
  sim._releaseAreas->AppendObject("r");
  sim._peakFlowDepth->values[3] = 9;  // from an earlier run
  sim.Initialize();
  ASSERT_GT(sim._particles->NumParticles(), 0);
  EXPECT_NEAR(FieldMass(sim), sim._particles->TotalMass(), sim._particles->TotalMass() * 2e-6);
  EXPECT_EQ(At(sim._peakFlowDepth, 3), 0);
  for (int k = 0; k < f.mesh->NumVertices(); k++) ASSERT_EQ(At(sim._frontArrivalTime, k), 0);
}

// A uniform layer over a triangulated point set whose points come in close
// pairs reads its depth at every vertex: the two vertices of a pair hold
// the flow over the ground they share, and the fields keep the mass.
TEST(SW_SimulationFields, UniformLayerReadsItsDepthOnTrianglesWithClosePairs) {
  for (const double gap : {0.0, 0.001, 0.1, 1.0}) {
    sim_test::Tree t;
    mesh_test::Messages messages;
    t.mesh->Set("Nx", "4");
    t.mesh->Set("Ny", "4");
    t.mesh->Set("Length", "20");
    t.mesh->Set("Width", "20");
    t.mesh->Set("SetToPlane", "");
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> angle(0, 2 * 3.141592653589793);
    const int grid = t.mesh->_x.count;
    for (int k = 0; k < grid && gap > 0; k++) {
      const TQ_Vec p = t.mesh->_x[k];
      if (p.x > 0 && p.x < 20 && p.y > 0 && p.y < 20) {
        const double a = angle(rng);
        t.mesh->_x.Append(TQ_Vec(p.x + gap * std::cos(a), p.y + gap * std::sin(a), 0));
      }
    }
    t.mesh->TriangulatePoints();
    t.mesh->ComputeVertexNormals();
    t.sim->Set("Mesh", "../../DHMs/plane_simulation");
    SW_Simulation& sim = *t.sim;
    ASSERT_EQ(sim.HoldResultFields(), 0);
    ASSERT_EQ(sim._flowDepth->values.count, t.mesh->NumVertices()) << gap;
    // 1 m of snow as particles on a 0.1 m lattice.
    const double s = 0.1;
    for (double x = s / 2; x < 20; x += s)
      for (double y = s / 2; y < 20; y += s)
        sim._particles->AddParticle(TQ_Vec(x, y, 0), static_cast<float>(sim.Density * s * s),
                                    TQ_Vec(1, 0, 0), -20500, 0, -1);
    sim.UpdateFields(1.0f);
    int inner = 0;
    for (int k = 0; k < t.mesh->NumVertices(); k++) {
      const TQ_Vec p = t.mesh->_x[k];
      if (!(p.x > 0.5 && p.x < 19.5 && p.y > 0.5 && p.y < 19.5)) continue;
      inner++;
      EXPECT_NEAR(At(sim._flowDepth, k), 1.0, 0.02) << "gap " << gap << ", vertex " << k;
    }
    EXPECT_EQ(inner, gap > 0 ? 18 : 9) << gap;
    // 40000 particles summed in single precision.
    EXPECT_NEAR(FieldMass(sim), sim._particles->TotalMass(), sim._particles->TotalMass() * 2e-5)
        << gap;
  }
}

}  // namespace

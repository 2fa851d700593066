// The particle state of the phase test driver: particles in plain lists,
// per-vertex fields held fixed (no field update), per-cell maps, and a step
// that runs body forces, lateral forces and the position update in order on
// the calling thread. Needs nothing but the mesh it is given, so the phase
// benchmark runs the same scenario code.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "SW_Mesh.h"
#include "SW_SimulationPhases.h"

namespace phase_test {

constexpr double kPi = 3.141592653589793;

struct Flow {
  std::unique_ptr<SW_Mesh> mesh;
  // Particles.
  std::vector<TQ_Vec> x, v, force, pullTarget;
  std::vector<float> m, H, depth, drag, ratio, entrained, inflow, exchange, normal, coulomb, pull;
  std::vector<int> cell;
  std::vector<unsigned char> flag;  // empty: no locked particles
  // Fields per vertex, as a field update would have left them.
  std::vector<float> fieldDepth, bottomPressure;
  TQ_List<TQ_Vec> fieldVelocity;
  // Per-cell maps; empty: none.
  std::vector<float> entrainmentMass, entrainmentEnthalpy;
  std::vector<int> resistance;
  std::vector<SW_CellResistance> areas;
  std::vector<unsigned char> wallCells;  // per cell: bit k set, wall k met there
  std::vector<SW_WallView> walls;
  mutable std::vector<int> wallFirst;  // wallCells as the phases read it
  mutable std::vector<unsigned char> wallIndex;
  mutable std::vector<int> borderFirst, borderEdges;  // at the kernel's radius
  mutable double borderReach = -1;

  SW_StepParams p;
  SW_NeighbourGrid grid;
  double t = 0;

  explicit Flow(std::unique_ptr<SW_Mesh> terrain) : mesh(std::move(terrain)) {
    const int nv = mesh->NumVertices();
    fieldDepth.assign(nv, 1.0f);
    bottomPressure.assign(nv, 0.0f);
    fieldVelocity.Redimension(nv);
    fieldVelocity.count = nv;
    for (int k = 0; k < nv; k++) fieldVelocity.data[k] = TQ_Vec();
    p.dt = 0.001;
    p.frictionCode = sw_friction::kChezyMohrCoulomb;
    p.friction = {200, 0, 0.3};
    p.subgridMixingFactor = 0;
    p.curvatureReductionFactor = 1;
    SphKernel(2, 10);
  }

  // SPH mode with kernel radius h.
  void SphKernel(int mode, double h) {
    p.sphMode = mode;
    p.sphRadius = h;
    p.sphK1 = 10 / (std::pow(h, 5) * kPi) * -3;
    p.sphK2 = p.sphK1 * -2;
  }

  // Adds a particle at the surface point above (px, py); false off the mesh.
  bool Add(double px, double py, float mass, const TQ_Vec& velocity, float totalEnthalpy = 0) {
    TQ_Vec pos(px, py, 0);
    const int c = mesh->Project(pos, -1);
    if (c < 0) return false;
    x.push_back(pos);
    v.push_back(velocity);
    m.push_back(mass);
    H.push_back(totalEnthalpy);
    cell.push_back(c);
    force.emplace_back();
    pullTarget.emplace_back();
    for (auto* list :
         {&depth, &drag, &ratio, &entrained, &inflow, &exchange, &normal, &coulomb, &pull})
      list->push_back(0);
    if (!flag.empty()) flag.push_back(0);
    return true;
  }

  int N() const { return static_cast<int>(x.size()); }

  SW_ParticleArrays Arrays() {
    SW_ParticleArrays a;
    a.n = N();
    a.x = x.data();
    a.v = v.data();
    a.m = m.data();
    a.H = H.data();
    a.cell = cell.data();
    a.flag = flag.empty() ? nullptr : flag.data();
    a.flowDepth = depth.data();
    a.frictionFactor = drag.data();
    a.force = force.data();
    a.frictionRatio = ratio.data();
    a.entrainedMass = entrained.data();
    a.diffusionEnthalpy = inflow.data();
    a.diffusionWeight = exchange.data();
    a.normalForce = normal.data();
    a.coulombFriction = coulomb.data();
    a.pullRate = pull.data();
    a.pullTarget = pullTarget.data();
    return a;
  }

  SW_PhaseFields Fields() const {
    SW_PhaseFields f;
    f.mesh = mesh.get();
    f.flowDepth = fieldDepth.data();
    f.velocity = &fieldVelocity;
    f.bottomPressure = bottomPressure.data();
    if (p.sphMode != 0 && p.footprintDepth <= 0 && p.sphRadius > 0) {
      if (borderReach != p.sphRadius ||
          borderFirst.size() != static_cast<size_t>(mesh->NumCells() + 1)) {
        SW_BorderNear(*mesh, p.sphRadius, borderFirst, borderEdges);
        borderReach = p.sphRadius;
      }
      f.borderFirst = borderFirst.data();
      f.borderEdges = borderEdges.data();
    }
    if (!resistance.empty()) {
      f.resistance = resistance.data();
      f.resistanceAreas = areas.data();
    }
    if (!wallCells.empty()) {
      wallFirst.assign(1, 0);
      wallIndex.clear();
      for (unsigned char bits : wallCells) {
        for (int k = 0; k < 8; k++)
          if (bits & (1 << k)) wallIndex.push_back(static_cast<unsigned char>(k));
        wallFirst.push_back(static_cast<int>(wallIndex.size()));
      }
      f.wallFirst = wallFirst.data();
      f.wallIndex = wallIndex.data();
      f.walls = walls.data();
      f.nWalls = static_cast<int>(walls.size());
    }
    return f;
  }

  SW_CellMaps Cells() {
    SW_CellMaps c;
    c.nCells = mesh->NumCells();
    if (!entrainmentMass.empty()) c.entrainmentMass = entrainmentMass.data();
    if (!entrainmentEnthalpy.empty()) c.entrainmentEnthalpy = entrainmentEnthalpy.data();
    return c;
  }

  // The phases one by one over all particles.
  int BodyForces() {
    p.t = t;
    return ComputeBodyForces(p, Fields(), Cells(), Arrays(), 0, N());
  }
  void LateralForces() {
    if (p.sphMode != 0) {
      const int failed = grid.Build(x.data(), N(), mesh->Xll, mesh->Xor, p.sphRadius);
      (void)failed;
    }
    ComputeLateralForces(p, Fields(), grid, Arrays(), 0, N(), nullptr);
  }
  void Positions() { UpdatePositions(p, Fields(), Arrays(), 0, N()); }

  // One step; false when the body forces failed or a particle left the mesh.
  bool Step() {
    if (BodyForces() != 0) return false;
    LateralForces();
    Positions();
    t += p.dt;
    for (int c : cell)
      if (c < 0) return false;
    return true;
  }
  // Steps until time T; false as Step.
  bool Run(double T) {
    const long steps = std::lround(T / p.dt);
    for (long k = 0; k < steps; k++)
      if (!Step()) return false;
    return true;
  }
};

}  // namespace phase_test

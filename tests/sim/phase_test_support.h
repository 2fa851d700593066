// A serial test driver for the particle phases: generated terrains and the
// flow of phase_flow.h. Test code only: no threads, no files.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "SW_Mesh.h"
#include "SW_SimulationPhases.h"
#include "phase_flow.h"
#include "mesh_test_support.h"

namespace phase_test {

// A Cartesian grid of square cells of side dx over [0, lx] x [0, ly] with
// heights z(x, y).
template <class Z>
std::unique_ptr<SW_Mesh> Terrain(double dx, double lx, double ly, Z z) {
  auto mesh = mesh_test::Grid('c', dx, 0, 0, lx, ly);
  for (int k = 0; k < mesh->_x.count; k++) {
    TQ_Vec& v = mesh->_x.data[k];
    v.z = z(v.x, v.y);
  }
  mesh->ComputeVertexNormals();
  return mesh;
}

// A plane falling along +x at the given angle (degrees).
inline std::unique_ptr<SW_Mesh> Slope(double degrees, double dx, double lx, double ly) {
  const double t = std::tan(degrees * kPi / 180);
  return Terrain(dx, lx, ly, [t](double x, double) { return -t * x; });
}

}  // namespace phase_test

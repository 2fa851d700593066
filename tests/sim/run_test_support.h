// Set-up shared by the run tests: the simulation world with a project
// directory, a terrain of square cells with heights z(x, y), and release or
// entrainment areas from rectangles. Messages are collected, not printed.
#pragma once

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SW_InitialCondition.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "TQ_Group.h"
#include "sim_world_support.h"

namespace run_test {

constexpr double kPi = 3.141592653589793;
constexpr double g = 9.81;

using Height = std::function<double(double x, double y)>;

struct RunTree : sim_test::World {
  int areaCount = 0;

  // nx by ny cells of h metres from the origin, heights z; flat by default.
  explicit RunTree(int nx = 10, int ny = 4, double h = 10, const Height& z = nullptr)
      : World(nx, ny, h) {
    if (z) {
      for (int k = 0; k < mesh->_x.count; k++) {
        TQ_Vec& v = mesh->_x.data[k];
        v.z = z(v.x, v.y);
      }
      mesh->ComputeVertexNormals();
    }
    mkdir("proj", 0777);
    mkdir("proj/Simulations", 0777);
    mkdir("proj/Simulations/s", 0777);
    sim->_projectDir = "proj/Simulations/s";
  }

  // A rectangular area of dry snow of the given depth (m) and density, in
  // the group.
  SW_InitialCondition* Area(TQ_Group* group, double x0, double y0, double x1, double y1,
                            double depth, double density = 200) {
    const std::string id = "a" + std::to_string(++areaCount);
    return World::Area(group, id.c_str(), sim_test::Rect(x0, y0, x1, y1), depth, density,
                       -20500);
  }

  // Makes the plane the simulation mesh, which sets the release up.
  void Attach() { World::Run(); }

  SW_Particles& P() const { return *sim->_particles; }
  int Count(const std::string& part) const { return messages.count(part); }
  std::string Dir() const { return "proj/Simulations/s/"; }
};

// Centre of mass of the particles.
inline TQ_Vec CentreOfMass(const SW_Particles& p) {
  TQ_Vec c(0, 0, 0);
  double m = 0;
  for (int i = 0; i < p.NumParticles(); i++) {
    c += static_cast<double>(p._massValues.data[i]) * p._position->_x.data[i];
    m += p._massValues.data[i];
  }
  return m > 0 ? (1.0 / m) * c : c;
}

// Mass of the particles outside the plan box [x0, x1] x [y0, y1] (one
// lost to a non-number too).
inline double MassOutside(const SW_Particles& p, double x0, double x1, double y0, double y1) {
  double outside = 0;
  for (int i = 0; i < p.NumParticles(); i++) {
    const TQ_Vec& x = p._position->_x[i];
    if (!(x.x >= x0 && x.x <= x1 && x.y >= y0 && x.y <= y1)) outside += p._massValues[i];
  }
  return outside;
}

inline void Report(const char* what, double value) {
  std::printf("[ measured ] %s: %.4g\n", what, value);
  ::testing::Test::RecordProperty(what, std::to_string(value));
}

}  // namespace run_test

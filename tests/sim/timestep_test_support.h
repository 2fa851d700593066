// Set-up shared by the time-step file tests: a simulation with a project
// directory on the plane mesh, a small state made from a seed, and a
// snapshot of everything a time-step file stores, compared bit for bit.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "sim_test_support.h"

namespace timestep_test {

template <class T>
std::vector<unsigned char> bytesOf(const TQ_List<T>& list) {
  std::vector<unsigned char> b(sizeof(T) * static_cast<size_t>(list.count));
  if (list.count > 0) std::memcpy(b.data(), list.data, b.size());
  return b;
}

// Every list and value a time-step file restores, with the lists the load
// rebuilds from them (cells, flow depth and velocity).
struct Snapshot {
  std::vector<std::pair<std::string, std::vector<unsigned char>>> lists;

  explicit Snapshot(const SW_Simulation& s) {
    const SW_Particles& p = *s._particles;
    add("time", &s.CurrentTime, sizeof(double));
    add("peak kinetic energy", &s.PeakKineticEnergy, sizeof(double));
    lists.emplace_back("positions", bytesOf(p._position->_x));
    lists.emplace_back("velocities", bytesOf(p._velocityValues));
    lists.emplace_back("masses", bytesOf(p._massValues));
    lists.emplace_back("enthalpies", bytesOf(p._totalEnthalpyValues));
    lists.emplace_back("flags", bytesOf(p._flags));
    lists.emplace_back("cells", bytesOf(p._cells));
    for (const SW_ScalarField* f :
         {s._peakFlowDepth, s._dynamicPeakPressure, s._bottomPressure, s._peakForcePerWidth,
          s._peakTorquePerWidth, s._frontArrivalTime, s._entrainmentMass, s._entrainmentEnth,
          s._flowDepth})
      lists.emplace_back(f->_id.c_str(), bytesOf(f->values));
    lists.emplace_back("flow velocity", bytesOf(s._velocity->values));
    add("acceleration until", &s._accelerationUntil, sizeof(double));
    lists.emplace_back("acceleration vertices", bytesOf(s._accelerationVertices));
    TQ_List<TQ_Vec> acceleration;
    // Held whole, or as the list a load keeps until a step reads it.
    for (int j = 0; j < s._accelerationVertices.count; j++)
      acceleration.Append(s._accelerationKept
                              ? s._accelerationValues.data[j]
                              : s._flowAcceleration.data[s._accelerationVertices.data[j]]);
    lists.emplace_back("flow acceleration", bytesOf(acceleration));
  }
  void add(const char* name, const void* p, size_t n) {
    lists.emplace_back(name, std::vector<unsigned char>(static_cast<const unsigned char*>(p),
                                                        static_cast<const unsigned char*>(p) + n));
  }
  bool operator==(const Snapshot& o) const { return lists == o.lists; }
  // The first list that differs, for a failure message.
  std::string Diff(const Snapshot& o) const {
    for (size_t i = 0; i < lists.size() && i < o.lists.size(); i++)
      if (lists[i] != o.lists[i]) return " differs in " + lists[i].first;
    return "";
  }
};

// The simulation "s" of the simulation test tree, its project directory
// proj/Simulations/s made, on the plane mesh (55 vertices, 40 cells).
struct StepTree : sim_test::Tree {
  std::optional<mesh_test::Messages> collected;
  mesh_test::Messages& messages;

  StepTree() : collected(std::in_place), messages(*collected) {
    mkdir("proj", 0777);
    mkdir("proj/Simulations", 0777);
    mkdir("proj/Simulations/s", 0777);
    sim->_projectDir = "proj/Simulations/s";
    sim->Set("Mesh", "../../DHMs/plane_simulation");
    sim->HoldResultFields();  // the tests write the fields as a run would
    collected.emplace();  // only what the test does is counted
    TQ_Object::_execStatus = "";
  }

  // A consistent state made from seed: n particles (at most 3) with flags,
  // peak and entrainment fields, time and peak energy; finalised like a load.
  void Fill(double seed, int n = 3) {
    SW_Particles& p = *sim->_particles;
    p.Clear();
    const TQ_Vec at[3] = {TQ_Vec(15, 5, 0), TQ_Vec(45, 15, 0), TQ_Vec(75, 35, 0)};
    for (int i = 0; i < n; i++)
      p.AddParticle(at[i], static_cast<float>(4 + i + seed), TQ_Vec(1 + seed, 2, i),
                    static_cast<float>(-20000 - 100 * i - seed), 0, -1);
    p._flags.count = 0;
    for (int i = 0; i < n; i++) p._flags.Append(static_cast<unsigned char>(i == 1 ? 2 : i));
    const float f = static_cast<float>(seed);
    for (int k = 0; k < sim->_peakFlowDepth->values.count; k++) {
      sim->_peakFlowDepth->values[k] = 1e6f + k + f;
      sim->_dynamicPeakPressure->values[k] = 2e6f + k + f;
      sim->_peakForcePerWidth->values[k] = 3e6f + k + f;
      sim->_peakTorquePerWidth->values[k] = 4e6f + k + f;
      sim->_frontArrivalTime->values[k] = 0.5f * k + f;
    }
    for (int c = 0; c < sim->_entrainmentMass->values.count; c++) {
      sim->_entrainmentMass->values[c] = 0.25f * c + f;
      sim->_entrainmentEnth->values[c] = -2000.0f - c - f;
    }
    // The flow's acceleration at a few vertices, written in no order.
    const int nv = mesh->NumVertices();
    TQ_List<TQ_Vec>& acceleration = sim->_flowAcceleration;
    acceleration.Redimension(nv);
    acceleration.count = nv;
    for (int k = 0; k < nv; k++) acceleration.data[k] = TQ_Vec();
    sim->_accelerationVertices.count = 0;
    for (int k : {n + 9, 2, 7}) {
      sim->_accelerationVertices.Append(k);
      acceleration.data[k] = TQ_Vec(seed, -k, 0.5);
    }
    sim->_accelerationUntil = seed;
    sim->CurrentTime = seed;
    sim->PeakKineticEnergy = 10 * seed + 0.125;
    sim->LoadFinalizePriv();
  }

  // Another state: other values and one particle fewer.
  void Perturb() { Fill(0.75, 2); }
};

}  // namespace timestep_test

// libFuzzer target for the simulation's time-step file reader. Each input
// is written as a time-step file into the project directory of a simulation
// on a small plane mesh (10 x 4 cells) holding a few particles, and loaded.
// The target aborts when a failed load changes the simulation's state or
// leaves no status, or when a load that succeeded leaves particle lists of
// different lengths or result fields that do not fit the mesh.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_Container.h"
#include "tq_fuzz_support.h"

namespace {

struct World {
  TQ_Object* project;
  SW_Mesh* mesh;
  SW_Simulation* sim;
  std::string dir;
};

World& world() {
  static World* w = [] {
    tq_fuzz::Start();
    auto* out = new World;
    char pattern[] = "/tmp/kovir_timestep_fuzz_XXXXXX";
    if (!mkdtemp(pattern)) std::abort();
    out->dir = pattern;
    // The directory and its one file go when the fuzzer ends.
    std::atexit([] {
      const std::string& dir = world().dir;
      std::remove((dir + "/fuzz.TimeStep").c_str());
      rmdir(dir.c_str());
    });
    out->project = new TQ_Object("Project", nullptr);
    auto* dhms = new TQ_Container("DHMs", out->project);
    out->project->AddComponent(dhms);
    out->mesh = new SW_Mesh("plane_simulation", dhms);
    dhms->AddComponent(out->mesh);
    for (auto [id, value] : {std::pair{"Nx", "10"},
                             {"Ny", "4"},
                             {"Length", "100"},
                             {"Width", "40"},
                             {"Inclination", "0"}})
      out->mesh->Set(id, value);
    out->mesh->Set("SetToPlane", "");
    auto* sims = new TQ_Container("Simulations", out->project);
    out->project->AddComponent(sims);
    out->sim = new SW_Simulation("s", sims);
    sims->AddComponent(out->sim);
    out->sim->_projectDir = out->dir.c_str();
    out->sim->Set("Mesh", "../../DHMs/plane_simulation");
    return out;
  }();
  return *w;
}

// A small state to start each input from.
void reset(SW_Simulation& sim) {
  SW_Particles& p = *sim._particles;
  p.Clear();
  p.AddParticle(TQ_Vec(15, 5, 0), 4, TQ_Vec(1, 2, 0), -20000, 0, -1);
  p.AddParticle(TQ_Vec(45, 15, 0), 5, TQ_Vec(0, 1, 0), -21000, 0, -1);
  for (SW_ScalarField* f : {sim._peakFlowDepth, sim._entrainmentMass, sim._entrainmentEnth})
    for (int k = 0; k < f->values.count; k++) f->values[k] = 0.5f * k;
  sim.CurrentTime = 1;
  sim.PeakKineticEnergy = 2;
  sim.LoadFinalizePriv();
}

template <class T>
void append(std::string& out, const TQ_List<T>& list) {
  out.append(reinterpret_cast<const char*>(&list.count), sizeof(int));
  if (list.count > 0)
    out.append(reinterpret_cast<const char*>(list.data),
               sizeof(T) * static_cast<size_t>(list.count));
}

// Every list a load may replace, as bytes.
std::string state(const SW_Simulation& s) {
  std::string out;
  out.append(reinterpret_cast<const char*>(&s.CurrentTime), sizeof(double));
  out.append(reinterpret_cast<const char*>(&s.PeakKineticEnergy), sizeof(double));
  const SW_Particles& p = *s._particles;
  append(out, p._position->_x);
  append(out, p._velocityValues);
  append(out, p._massValues);
  append(out, p._totalEnthalpyValues);
  append(out, p._flags);
  for (const SW_ScalarField* f :
       {s._peakFlowDepth, s._dynamicPeakPressure, s._bottomPressure, s._peakForcePerWidth,
        s._peakTorquePerWidth, s._frontArrivalTime, s._entrainmentMass, s._entrainmentEnth})
    append(out, f->values);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  SW_Simulation& sim = *w.sim;
  reset(sim);
  const std::string path = w.dir + "/fuzz.TimeStep";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);

  const std::string before = state(sim);
  TQ_Object::_execStatus = "";
  sim.LoadTimeStep("fuzz");
  if (TQ_Object::_execStatus.Length() > 0) {
    if (state(sim) != before) std::abort();
    return 0;
  }
  const SW_Particles& p = *sim._particles;
  const int n = p.NumParticles();
  if (p._massValues.count != n || p._velocityValues.count != n ||
      p._totalEnthalpyValues.count != n || p._cells.count != n ||
      (p._flags.count != 0 && p._flags.count != n))
    std::abort();
  const int nv = w.mesh->NumVertices(), nc = w.mesh->NumCells();
  for (const SW_ScalarField* field :
       {sim._peakFlowDepth, sim._dynamicPeakPressure, sim._peakForcePerWidth,
        sim._peakTorquePerWidth, sim._frontArrivalTime, sim._flowDepth})
    if (field->values.count != nv) std::abort();
  if (sim._entrainmentMass->values.count != nc || sim._entrainmentEnth->values.count != nc)
    std::abort();
  return 0;
}

// What the result-field update costs per step: 20000 particles on a 100 m
// patch of a 1000 x 1000 grid (one million cells), updated over the flow
// region only, beside the same update over the whole mesh.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "SW_Particles.h"
#include "SW_Simulation.h"
#include "TQ_Message.h"

namespace {

void quiet(const char*, const char*) {}

struct Flow {
  std::unique_ptr<SW_Mesh> mesh;
  std::unique_ptr<SW_Simulation> sim;
  Flow() {
    tq_msg_func = quiet;
    TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
    mesh = std::make_unique<SW_Mesh>("bench", nullptr);
    mesh->Dx = 1;
    mesh->Xll = TQ_Vec2(0, 0);
    mesh->Xor = TQ_Vec2(1000, 1000);
    mesh->SetToCartesianGrid("");
    sim = std::make_unique<SW_Simulation>("s", nullptr);
    sim->_mesh = mesh.get();
    sim->LoadFinalizePriv();
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(0, 100);
    for (int i = 0; i < 20000; i++)
      sim->_particles->AddParticle(TQ_Vec(450 + u(rng), 450 + u(rng), 0), 500,
                                   TQ_Vec(u(rng) / 10, 1, 0), -20500, 0, -1);
  }
  ~Flow() { sim->_mesh = nullptr; }
};

Flow& flow() {
  static Flow f;
  return f;
}

// The argument is the run's thread count (0: the calling thread alone): a
// run's steps form the particles' weights and finish the vertices on that
// many workers; the scatter between is the calling thread's.
void BM_UpdateFieldsFlowRegion(benchmark::State& state) {
  Flow& f = flow();
  const int threads = static_cast<int>(state.range(0));
  float t = 0;
  // The first update after the fields were made clears the whole mesh.
  f.sim->UpdateFields(t += 0.1f, threads);
  for (auto _ : state) {
    f.sim->UpdateFields(t += 0.1f, threads);
    benchmark::DoNotOptimize(f.sim->_flowDepth->values.data);
  }
  f.sim->ReleaseWorkers();
  state.counters["particles"] = f.sim->_particles->NumParticles();
}
BENCHMARK(BM_UpdateFieldsFlowRegion)->Arg(0)->Arg(2)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_UpdateFieldsWholeMesh(benchmark::State& state) {
  Flow& f = flow();
  float t = 0;
  for (auto _ : state) {
    f.sim->InvalidateFlowRegion();
    f.sim->UpdateFields(t += 0.1f);
    benchmark::DoNotOptimize(f.sim->_flowDepth->values.data);
  }
  state.counters["vertices"] = f.mesh->NumVertices();
}
BENCHMARK(BM_UpdateFieldsWholeMesh)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

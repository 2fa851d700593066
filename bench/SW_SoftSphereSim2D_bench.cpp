// What a step of the soft-sphere chute costs: the force and advance steps
// over the cell grid, for chutes of 3,000 to 300,000 flowing spheres. The
// neighbour search visits 25 cells a sphere, so the time per sphere should
// stay flat as the chute grows. Figures: ns per sphere and step.
#include <benchmark/benchmark.h>

#include "SW_SoftSphereSim2D.h"
#include "TQ_Message.h"

namespace {

void quiet(const char*, const char*) {}

void BM_ChuteStep(benchmark::State& state) {
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  SW_SoftSphereSim2D sim("bench", nullptr);
  sim.Nx = 30;
  sim.Ny = static_cast<int>(state.range(0)) / 30;
  sim.Reset();
  TQ_List<TQ_Vec2> forces;
  TQ_List<double> torques;
  std::unique_ptr<int[]> grid = sim.Init(forces, torques);
  // Settle into a flowing state first, so contacts are as in a run.
  for (int s = 0; s < 200; s++) {
    sim.ComputeForces(grid.get(), forces, torques);
    sim.Advance(grid.get(), forces, torques);
  }
  for (auto _ : state) {
    sim.ComputeForces(grid.get(), forces, torques);
    benchmark::DoNotOptimize(sim.Advance(grid.get(), forces, torques));
  }
  state.SetItemsProcessed(state.iterations() * sim._positions.count);
}
BENCHMARK(BM_ChuteStep)->Arg(3000)->Arg(30000)->Arg(300000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tq_msg_func = quiet;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

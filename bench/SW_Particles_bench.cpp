// What filling and thinning the particle set costs: particles from the
// release depths of a 500 x 500 grid (about 1.25 million particles), and
// removing every other particle of such a set, as the solver does with lost
// and emptied particles between its steps.
#include <benchmark/benchmark.h>

#include <memory>

#include "SW_Particles.h"
#include "TQ_Message.h"

namespace {

void quiet(const char*, const char*) {}

struct Release {
  std::unique_ptr<SW_Mesh> mesh;
  TQ_List<float> depth, enthalpy;
  TQ_List<TQ_Vec> velocity;
  TQ_List<unsigned char> flags;
  Release() {
    TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
    mesh = std::make_unique<SW_Mesh>("bench", nullptr);
    mesh->Dx = 2;
    mesh->Xll = TQ_Vec2(0, 0);
    mesh->Xor = TQ_Vec2(1000, 1000);
    mesh->SetToCartesianGrid("");
    for (int c = 0; c < mesh->NumCells(); c++) {
      depth.Append(1);  // 4 m2 x 1 m x 250 kg/m3 / 200 kg: 5 particles a cell
      enthalpy.Append(-20500);
      velocity.Append(TQ_Vec());
    }
  }
};

Release& release() {
  static Release r;
  return r;
}

void BM_CreateFromDepthValues(benchmark::State& state) {
  Release& r = release();
  SW_Particles set("Particles", nullptr);
  set._baseMesh = r.mesh.get();
  for (auto _ : state) {
    set.Clear();
    set.CreateFromDepthValues(r.depth, r.velocity, r.enthalpy, r.flags, 250, 200);
    benchmark::DoNotOptimize(set._massValues.data);
  }
  state.counters["particles"] = set.NumParticles();
  state.SetItemsProcessed(state.iterations() * set.NumParticles());
}
BENCHMARK(BM_CreateFromDepthValues)->Unit(benchmark::kMillisecond);

void BM_RemoveEveryOtherParticle(benchmark::State& state) {
  Release& r = release();
  SW_Particles set("Particles", nullptr);
  set._baseMesh = r.mesh.get();
  int removed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    set.Clear();
    set.CreateFromDepthValues(r.depth, r.velocity, r.enthalpy, r.flags, 250, 200);
    for (int i = 0; i < set.NumParticles(); i += 2) set._cells[i] = -1;
    const int before = set.NumParticles();
    state.ResumeTiming();
    set.RemoveUnlocatedParticles(0);
    removed = before - set.NumParticles();
  }
  state.SetItemsProcessed(state.iterations() * removed);
}
BENCHMARK(BM_RemoveEveryOtherParticle)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tq_msg_func = quiet;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

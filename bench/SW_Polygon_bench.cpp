// What measuring the ground of an outline that crosses itself costs: star
// polygons {n/(n-1)/2} (every edge crosses nearly every other: n^2/2
// crossings) and random outlines of n vertices in a square, for the covered
// plan area and for its part on a 5 m grid, true area included.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "SW_Mesh.h"
#include "SW_Polygon.h"
#include "TQ_Message.h"

namespace {

void quiet(const char*, const char*) {}

uint64_t rngState = 12345;
double uniform() {
  rngState = rngState * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(rngState >> 11) / 9007199254740992.0;
}

std::unique_ptr<SW_Polygon> outline(int n, bool star) {
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  auto p = std::make_unique<SW_Polygon>("bench", nullptr);
  const int step = (n - 1) / 2;
  for (int k = 0; k < n; k++) {
    const double a = 2 * 3.141592653589793 * (static_cast<double>(k) * step) / n;
    p->_polyline.points.Append(star ? TQ_Vec(100 + 80 * std::cos(a), 100 + 80 * std::sin(a), 0)
                                    : TQ_Vec(20 + 160 * uniform(), 20 + 160 * uniform(), 0));
  }
  p->UpdateBoundingBox();
  return p;
}

// An ordinary outline of n vertices: a long, narrow ellipse (a release
// area along a ridge), which crosses nothing.
std::unique_ptr<SW_Polygon> ridge(int n) {
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  auto p = std::make_unique<SW_Polygon>("bench", nullptr);
  for (int k = 0; k < n; k++) {
    const double a = 2 * 3.141592653589793 * k / n;
    p->_polyline.points.Append(TQ_Vec(100 + 90 * std::cos(a), 100 + 5 * std::sin(a), 0));
  }
  p->UpdateBoundingBox();
  return p;
}

void BM_CoveredPlanArea(benchmark::State& state) {
  auto p = outline(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(p->CoveredPlanArea());
}
BENCHMARK(BM_CoveredPlanArea)
    ->Args({301, 1})
    ->Args({1001, 1})
    ->Args({400, 0})
    ->Args({800, 0})
    ->Args({3000, 0})
    ->Unit(benchmark::kMillisecond);

void BM_OrdinaryOutline(benchmark::State& state) {
  auto p = ridge(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(p->CoveredPlanArea());
}
BENCHMARK(BM_OrdinaryOutline)->Arg(20000)->Arg(180000)->Unit(benchmark::kMillisecond);

void BM_AreaOnMesh(benchmark::State& state) {
  auto p = outline(static_cast<int>(state.range(0)), state.range(1) != 0);
  static std::unique_ptr<SW_Mesh> mesh;
  if (!mesh) {
    mesh = std::make_unique<SW_Mesh>("grid", nullptr);
    for (auto [id, value] : {std::pair{"Nx", "40"}, {"Ny", "40"}, {"Length", "200"}, {"Width", "200"}})
      mesh->Set(id, value);
    mesh->Set("SetToPlane", "");
  }
  double plan = 0, trueArea = 0;
  for (auto _ : state) {
    p->AreaOnMesh(*mesh, plan, trueArea);
    benchmark::DoNotOptimize(trueArea);
  }
}
BENCHMARK(BM_AreaOnMesh)->Args({301, 1})->Args({1001, 1})->Args({800, 0})->Unit(benchmark::kMillisecond);

// The ordinary outline's ground on a 2 m grid, and with a second such outline
// over half of it, whose shared ground one of them holds.
void BM_OrdinaryOutlineOnMesh(benchmark::State& state) {
  auto p = ridge(static_cast<int>(state.range(0)));
  auto q = ridge(static_cast<int>(state.range(0)));
  for (int k = 0; k < q->_polyline.points.count; k++) q->_polyline.points.data[k].x += 45;
  q->UpdateBoundingBox();
  static std::unique_ptr<SW_Mesh> mesh;
  if (!mesh) {
    mesh = std::make_unique<SW_Mesh>("grid", nullptr);
    for (auto [id, value] : {std::pair{"Nx", "120"}, {"Ny", "120"}, {"Length", "240"}, {"Width", "240"}})
      mesh->Set(id, value);
    mesh->Set("SetToPlane", "");
  }
  for (auto _ : state) {
    if (state.range(1))
      benchmark::DoNotOptimize(SW_GroundsOnMesh({p.get(), q.get()}, *mesh));
    else
      benchmark::DoNotOptimize(SW_GroundsOnMesh({p.get()}, *mesh));
  }
}
BENCHMARK(BM_OrdinaryOutlineOnMesh)
    ->Args({20000, 0})
    ->Args({180000, 0})
    ->Args({20000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tq_msg_func = quiet;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

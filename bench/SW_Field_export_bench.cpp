// What the field exports cost: the raster export of a per-vertex field over
// a 500 x 500 cell mesh at one sample per cell, with the mesh located as a
// grid (direct index) and as an irregular mesh (a walk from a sampled start
// for every point), and a draw pass's contour update when nothing changed
// (the values are compared, nothing is traced) beside a full trace.
// Reported: time per raster point and per value.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "SW_ScalarField.h"
#include "TQ_Colorbar.h"
#include "TQ_Message.h"

namespace {

void quiet(const char*, const char*) {}

constexpr int kCells = 500;

std::unique_ptr<SW_Mesh> makeMesh(bool irregular) {
  tq_msg_func = quiet;
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  auto m = std::make_unique<SW_Mesh>("bench", nullptr);
  m->Dx = 1;
  m->Xor = TQ_Vec2(kCells, kCells);
  m->SetToCartesianGrid("");
  if (irregular) m->_cartesian = 0;  // locate by walking, as on a triangulated terrain
  return m;
}

std::unique_ptr<SW_ScalarField> makeField(const SW_Mesh& m) {
  auto f = std::make_unique<SW_ScalarField>("f", nullptr);
  f->perVertex = 1;
  f->SetMesh(&m);
  for (int i = 0; i < m.NumVertices(); i++)
    f->values[i] = static_cast<float>(2 + std::sin(m._x[i].x / 40) * std::cos(m._x[i].y / 30));
  return f;
}

void BM_RasterExport(benchmark::State& state) {
  auto m = makeMesh(state.range(0) != 0);
  auto f = makeField(*m);
  f->Set("ExportRasterSize", "1");
  for (auto _ : state) f->ExportFieldRasterAscii("bench_field.asc");
  const double points = static_cast<double>(f->ExportRasterNumColumns) * f->ExportRasterNumRows;
  state.counters["points"] = points;
  state.counters["per_point"] =
      benchmark::Counter(points, benchmark::Counter::kIsIterationInvariantRate |
                                     benchmark::Counter::kInvert);
  std::remove("bench_field.asc");
}
BENCHMARK(BM_RasterExport)->Arg(0)->Arg(1)->ArgNames({"irregular"})->Unit(benchmark::kMillisecond);

void BM_ContourUpdate(benchmark::State& state) {
  auto m = makeMesh(false);
  auto f = makeField(*m);
  const bool changed = state.range(0) != 0;
  f->UpdateContourLines();
  for (auto _ : state) {
    if (changed) f->values[0] += 1e-3f;  // any change traces again
    f->UpdateContourLines();
  }
  state.counters["per_value"] = benchmark::Counter(
      f->values.count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContourUpdate)->Arg(0)->Arg(1)->ArgNames({"changed"})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

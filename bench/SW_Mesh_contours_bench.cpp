// What tracing contour lines costs: a Cartesian grid of n x n cells (1000
// and 2000) over a smooth synthetic terrain, ten levels across its height
// range. Reported per run: time, lines, points, and the time per point,
// which stays flat from 1000 to 2000 when tracing is linear in the cells
// the lines cross.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "SW_ContourLines.h"
#include "SW_Mesh.h"
#include "TQ_Message.h"

namespace {

void quiet(const char*, const char*) {}

double height(double x, double y) {
  return 1500 + 300 * std::sin(x / 310.0) * std::cos(y / 270.0) + 0.1 * x - 0.05 * y;
}

struct Terrain {
  std::unique_ptr<SW_Mesh> mesh;
  std::vector<float> z;
  TQ_List<double> levels;
};

Terrain& terrain(int n) {
  static std::map<int, Terrain> cache;
  Terrain& t = cache[n];
  if (!t.mesh) {
    tq_msg_func = quiet;
    TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
    t.mesh = std::make_unique<SW_Mesh>("bench", nullptr);
    t.mesh->Dx = 1;
    t.mesh->Xor = TQ_Vec2(n, n);
    t.mesh->SetToCartesianGrid("");
    for (int i = 0; i < t.mesh->NumVertices(); i++) {
      TQ_Vec& p = t.mesh->_x.data[i];
      p.z = height(p.x, p.y);
      t.z.push_back(static_cast<float>(p.z));
    }
    float lo = t.z[0], hi = t.z[0];
    for (float v : t.z) lo = std::fmin(lo, v), hi = std::fmax(hi, v);
    // Ten levels strictly inside the range.
    for (int j = 1; j <= 10; j++) t.levels.Append(lo + (hi - lo) * j / 11.0);
  }
  return t;
}

void BM_ContourLines(benchmark::State& state) {
  Terrain& t = terrain(static_cast<int>(state.range(0)));
  long long points = 0, lines = 0;
  for (auto _ : state) {
    SW_ContourLines set(*t.mesh, t.z.data(), t.levels);
    points = lines = 0;
    for (int i = 0; i < set.NumLines(); i++) points += set._lines.data[i]->_points.points.count;
    lines = set.NumLines();
    benchmark::DoNotOptimize(points);
  }
  state.counters["lines"] = static_cast<double>(lines);
  state.counters["points"] = static_cast<double>(points);
  state.counters["ns_per_point"] = benchmark::Counter(
      static_cast<double>(points), benchmark::Counter::kIsIterationInvariantRate |
                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_ContourLines)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

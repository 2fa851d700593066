// What importing many lines of one name costs: an nxyz file of n contour
// lines that all carry the same "name=" (as contour files come), imported
// into a "Polylines" container, each line becoming an object with an id
// made unique among its siblings; and the same lines with n distinct names.
// The shared-name case grew as n^3 when every id was found by walking all
// siblings for every number tried; it must stay near the distinct case.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "SW_Polylines.h"
#include "TQ_Message.h"

namespace {

void quiet(const char*, const char*) {}

// n lines of three points each; shared: one name for all of them.
std::string linesFile(int n, bool shared) {
  const std::string path = std::string(shared ? "shared_" : "distinct_") + std::to_string(n) + ".nxyz";
  std::ofstream out(path);
  for (int i = 0; i < n; i++) {
    out << "name=" << (shared ? std::string("contour") : "c" + std::to_string(i)) << "\n3\n";
    for (int k = 0; k < 3; k++) out << 2600000 + 10 * k << " " << 1200000 + i << " " << 1500 + i << "\n";
  }
  return path;
}

void BM_ImportLines(benchmark::State& state) {
  tq_msg_func = quiet;
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  const int n = static_cast<int>(state.range(0));
  const bool shared = state.range(1) != 0;
  const std::string file = linesFile(n, shared);
  int made = 0;
  for (auto _ : state) {
    SW_Polylines lines("Polylines", nullptr);
    TQ_Object::_execStatus = "";
    lines.Import(file.c_str());
    made = lines._components.count;
    if (made != n || TQ_Object::_execStatus.Length() > 0) state.SkipWithError("import failed");
  }
  std::remove(file.c_str());
  state.counters["lines"] = made;
  // Seconds per line (printed with an SI prefix: 8u is 8 microseconds).
  state.counters["per_line"] = benchmark::Counter(
      static_cast<double>(made),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ImportLines)
    ->ArgsProduct({{5000, 40000}, {1, 0}})
    ->ArgNames({"lines", "shared"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

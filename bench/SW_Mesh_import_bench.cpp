// What importing a large elevation raster costs: a 4000 x 4000 ESRI ASCII
// grid (made once in the build tree) read into a complete terrain mesh
// (vertices, cells, neighbour table, normals), beside GDAL's translation of
// the same file to GeoTIFF when gdal-bin is installed. Each run is a child
// process of its own, so its wall time and peak resident memory (getrusage)
// are its alone. The ratio of the two wall times is the last line.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "SW_Mesh.h"
#include "TQ_Message.h"
#include "TQ_System.h"

namespace {

constexpr int kN = 4000;
const std::string kFile = std::string(TQ_BENCH_DATA_DIR) + "/import_4000.asc";

void makeGrid() {
  if (TQ_System::FileExists(kFile.c_str())) return;
  std::FILE* f = std::fopen(kFile.c_str(), "wb");
  if (!f) std::abort();
  std::fprintf(f, "ncols %d\nnrows %d\nxllcorner 2600000\nyllcorner 1200000\ncellsize 2\n"
                  "NODATA_value -9999\n", kN, kN);
  std::string line;
  char t[32];
  for (int r = 0; r < kN; r++) {
    line.clear();
    for (int c = 0; c < kN; c++) {
      // A smooth terrain with a few no-data holes, heights with decimals.
      const bool hole = (r / 97 + c / 89) % 211 == 0 && (r % 97) < 20 && (c % 89) < 20;
      const double z = hole ? -9999 : 1500 + 0.05 * r + 0.03 * c + ((r * 31 + c * 17) % 1000) * 0.001;
      const auto res = std::to_chars(t, t + sizeof t, z, std::chars_format::fixed, 3);
      line.append(t, res.ptr);
      line.push_back(' ');
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), f);
  }
  std::fclose(f);
}

struct Run {
  double seconds = -1;
  long peakKb = 0;
  bool ok = false;
};

// Runs body in a child; its wall time and peak resident set.
template <class F>
Run inChild(F body) {
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return {};
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakKb = ru.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

Run ours, gdal;
bool haveGdal = false;

void BM_ImportGrid4000(benchmark::State& state) {
  for (auto _ : state) {
    ours = inChild([] {
      tq_msg_func = [](const char*, const char*) {};
      SW_Mesh mesh("terrain", nullptr);
      mesh.LoadE00(TQ_String(kFile.c_str()), 0);
      return mesh.NumVertices() == kN * kN && mesh._lcc.count == mesh.NumCells() &&
                     mesh._vertexNormals.count == kN * kN
                 ? 0
                 : 1;
    });
    state.SetIterationTime(ours.seconds);
  }
}
BENCHMARK(BM_ImportGrid4000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_GdalTranslateGTiff4000(benchmark::State& state) {
  for (auto _ : state) {
    if (!haveGdal) {
      state.SkipWithError("gdal-bin is not installed");
      return;
    }
    gdal = inChild([] {
      const std::string out = std::string(TQ_BENCH_DATA_DIR) + "/import_4000.tif";
      execlp("gdal_translate", "gdal_translate", "-q", "-of", "GTiff", kFile.c_str(), out.c_str(),
             static_cast<char*>(nullptr));
      return 127;
    });
    state.SetIterationTime(gdal.seconds);
  }
}
BENCHMARK(BM_GdalTranslateGTiff4000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  makeGrid();
  haveGdal = std::system("command -v gdal_translate >/dev/null 2>&1") == 0;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double vertices = double(kN) * kN;
  std::printf("import of a %d x %d grid: %.3f s, peak %.1f MB, %.1f bytes per vertex%s\n", kN, kN,
              ours.seconds, ours.peakKb / 1024.0, ours.peakKb * 1024.0 / vertices,
              ours.ok ? "" : " (FAILED)");
  if (!haveGdal || gdal.seconds < 0) {
    std::printf("gdal_translate -of GTiff: not installed, no ratio\n");
    return 0;
  }
  std::printf("gdal_translate -of GTiff of the same file: %.3f s, peak %.1f MB%s\n", gdal.seconds,
              gdal.peakKb / 1024.0, gdal.ok ? "" : " (FAILED)");
  std::printf("import / gdal_translate wall time ratio: %.2f\n", ours.seconds / gdal.seconds);
  return 0;
}

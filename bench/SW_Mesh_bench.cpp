// What the solver's point queries cost: locating a point, its weights and
// an interpolated value, on a 1000 x 1000 Cartesian grid and on an
// irregular mesh of similar size (grid cells with jittered vertices, each
// split into two triangles), for random points (no start cell) and for
// points that move a little each query and start from their last cell, as
// particles do. Also the heap a 1000 x 1000 grid needs per vertex at the
// peak of its construction, and what laying the simulation grid over a
// terrain costs: a Cartesian grid over a 2000 x 2000 terrain, projected onto
// it, at 5 m and at 2.5 m (four times the vertices: the time must grow by
// four, not more). And the export of a triangulated terrain (250,000 random
// points over 5 x 5 km) to a grid of 5 m, with a hash of the file written, so
// that a faster export can show it writes the same grid. And the insertion
// of two road lines (80 segments, running 0.8 m past the cloud's edge) as
// break lines into a triangulated cloud of 1,000,000 points. The figures
// are the program's last lines.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_Message.h"

// ---- Heap in use, through operator new --------------------------------------

static size_t heapNow = 0, heapPeak = 0;

static void* counted(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  heapNow += malloc_usable_size(p);
  heapPeak = std::max(heapPeak, heapNow);
  return p;
}
static void uncounted(void* p) {
  if (!p) return;
  heapNow -= malloc_usable_size(p);
  std::free(p);
}
void* operator new(size_t n) { return counted(n); }
void* operator new[](size_t n) { return counted(n); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, size_t) noexcept { uncounted(p); }
void operator delete[](void* p, size_t) noexcept { uncounted(p); }

// ---- Meshes --------------------------------------------------------------------

namespace {

constexpr int kSide = 1000;

uint64_t rngState = 12345;
double uniform() {
  rngState = rngState * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(rngState >> 11) / 9007199254740992.0;
}

double height(double x, double y) { return 0.3 * x + 0.1 * y + 5 * std::sin(x * 0.05); }

void quiet(const char*, const char*) {}

std::unique_ptr<SW_Mesh> newMesh() {
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  return std::make_unique<SW_Mesh>("bench", nullptr);
}

SW_Mesh& cartesianMesh() {
  static std::unique_ptr<SW_Mesh> m;
  if (!m) {
    m = newMesh();
    m->Dx = 1;
    m->Xor = TQ_Vec2(kSide, kSide);
    m->SetToCartesianGrid("");
    for (int i = 0; i < m->NumVertices(); i++) m->_x[i].z = height(m->_x[i].x, m->_x[i].y);
  }
  return *m;
}

// n x n grid cells of 1 m with jittered inner vertices, two triangles each.
void fillIrregular(SW_Mesh* m, int n) {
  {
    m->_x.Redimension((n + 1) * (n + 1));
    for (int i = 0; i <= n; i++)
      for (int j = 0; j <= n; j++) {
        double x = i, y = j;
        if (i > 0 && i < n && j > 0 && j < n) {
          x += (uniform() - 0.5) * 0.6;
          y += (uniform() - 0.5) * 0.6;
        }
        m->AddVertex(TQ_Vec(x, y, height(x, y)));
      }
    m->_lcv.Redimension(2 * n * n);
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++) {
        const int a = j + i * (n + 1), b = a + n + 1;
        m->_lcv.Append({{a, b, b + 1, -1}});
        m->_lcv.Append({{a, b + 1, a + 1, -1}});
      }
    m->ComputeConnectivity();
    m->ComputeVertexNormals();
  }
}

SW_Mesh& irregularMesh() {
  static std::unique_ptr<SW_Mesh> m;
  if (!m) {
    m = newMesh();
    fillIrregular(m.get(), kSide);
  }
  return *m;
}

std::vector<float>& heights(const SW_Mesh& m) {
  static std::map<const SW_Mesh*, std::vector<float>> all;
  std::vector<float>& h = all[&m];
  if (h.empty())
    for (int i = 0; i < m.NumVertices(); i++) h.push_back(static_cast<float>(m._x[i].z));
  return h;
}

constexpr int kPoints = 1 << 16;

std::vector<TQ_Vec2> randomPoints() {
  std::vector<TQ_Vec2> p;
  for (int i = 0; i < kPoints; i++) p.emplace_back(uniform() * kSide, uniform() * kSide);
  return p;
}

// One particle's path: steps of a tenth of a cell, turning slowly, kept inside.
std::vector<TQ_Vec2> movingPoints() {
  std::vector<TQ_Vec2> p;
  double x = kSide / 2.0, y = kSide / 2.0, angle = 0;
  for (int i = 0; i < kPoints; i++) {
    angle += (uniform() - 0.5) * 0.3;
    x = std::clamp(x + 0.1 * std::cos(angle), 1.0, kSide - 1.0);
    y = std::clamp(y + 0.1 * std::sin(angle), 1.0, kSide - 1.0);
    p.emplace_back(x, y);
  }
  return p;
}

void query(benchmark::State& state, const SW_Mesh& m, const std::vector<TQ_Vec2>& points,
           bool withStart) {
  const float* h = heights(m).data();
  size_t i = 0;
  int cell = -1;
  double sum = 0;
  for (auto _ : state) {
    const TQ_Vec2& p = points[i];
    i = (i + 1) & (kPoints - 1);
    cell = m.CellContainingPoint(p, withStart ? cell : -1);
    if (cell >= 0) {
      double w[4];
      m.GetWeights(cell, p, w);
      sum += m.InterpolatedScalar(cell, w, h);
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_CartesianRandom(benchmark::State& s) {
  static const auto p = randomPoints();
  query(s, cartesianMesh(), p, false);
}
void BM_CartesianMoving(benchmark::State& s) {
  static const auto p = movingPoints();
  query(s, cartesianMesh(), p, true);
}
void BM_IrregularRandom(benchmark::State& s) {
  static const auto p = randomPoints();
  query(s, irregularMesh(), p, false);
}
void BM_IrregularMoving(benchmark::State& s) {
  static const auto p = movingPoints();
  query(s, irregularMesh(), p, true);
}

}  // namespace

BENCHMARK(BM_CartesianRandom);
BENCHMARK(BM_CartesianMoving);
BENCHMARK(BM_IrregularRandom);
BENCHMARK(BM_IrregularMoving);

// ---- Covering a terrain with the simulation grid ---------------------------------

namespace {

constexpr int kTerrainSide = 2000;

// "Project" with the terrains "cartesian" (2000 x 2000 cells of 1 m) and
// "irregular" (the same extent in jittered triangles) and the mesh "cover"
// that is laid over one of them.
struct CoverTree {
  std::unique_ptr<TQ_Object> root;
  SW_Mesh* cover = nullptr;
  CoverTree() {
    TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
    root = std::make_unique<TQ_Object>("Project", nullptr);
    auto* cartesian = new SW_Mesh("cartesian", root.get());
    root->AddComponent(cartesian);
    cartesian->Dx = 1;
    cartesian->Xor = TQ_Vec2(kTerrainSide, kTerrainSide);
    cartesian->SetToCartesianGrid("");
    for (int i = 0; i < cartesian->NumVertices(); i++)
      cartesian->_x[i].z = height(cartesian->_x[i].x, cartesian->_x[i].y);
    auto* irregular = new SW_Mesh("irregular", root.get());
    root->AddComponent(irregular);
    fillIrregular(irregular, kTerrainSide);
    cover = new SW_Mesh("cover", root.get());
    root->AddComponent(cover);
  }
};

CoverTree& coverTree() {
  static CoverTree t;
  return t;
}

std::map<std::string, int> coverVertices;

void BM_Cover(benchmark::State& state, const char* label, const char* base, double dx) {
  SW_Mesh& m = *coverTree().cover;
  m.BaseMesh = TQ_String("../") + base;
  m.Dx = dx;
  for (auto _ : state) {
    m.CoverWithCartesianGrid("");
    benchmark::DoNotOptimize(m._x.data);
  }
  coverVertices[std::string("BM_Cover/") + label] = m.NumVertices();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Cover, Cartesian5m, "Cartesian5m", "cartesian", 5.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cover, Cartesian2_5m, "Cartesian2_5m", "cartesian", 2.5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cover, Irregular5m, "Irregular5m", "irregular", 5.0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Cover, Irregular2_5m, "Irregular2_5m", "irregular", 2.5)->Unit(benchmark::kMillisecond);

// ---- Exporting a triangulated terrain to a grid --------------------------------

namespace {

constexpr int kTerrainPoints = 250000;
constexpr double kTerrainExtent = 5000, kExportCell = 5;

struct ExportFigures {
  double usPerPoint = 0;
  long long rasterPoints = 0;
  uint64_t hash = 0;
};
ExportFigures exportFigures;

uint64_t fileHash(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (std::istreambuf_iterator<char> it(in), end; it != end; ++it)
    h = (h ^ static_cast<unsigned char>(*it)) * 1099511628211ull;
  return h;
}

void BM_ExportTriangulatedTerrain(benchmark::State& state) {
  static std::unique_ptr<SW_Mesh> m;
  if (!m) {
    m = newMesh();
    for (int i = 0; i < kTerrainPoints; i++) {
      const double x = 2600000 + uniform() * kTerrainExtent, y = 1200000 + uniform() * kTerrainExtent;
      m->AddVertex(TQ_Vec(x, y, height(x - 2600000, y - 1200000)));
    }
    m->TriangulatePoints();
    m->Xll = TQ_Vec2(2600000, 1200000);
    m->Xor = TQ_Vec2(2600000 + kTerrainExtent, 1200000 + kTerrainExtent);
    m->Dx = kExportCell;
  }
  const std::string path = TQ_BENCH_DATA_DIR "/SW_Mesh_bench_export.asc";
  for (auto _ : state) {
    m->Export(TQ_String(path.c_str()));
    benchmark::DoNotOptimize(m->_x.data);
  }
  // The export's columns: the cells that Xll..Xor spans, plus one.
  const long long side = static_cast<long long>(kTerrainExtent / kExportCell + 1) + 1;
  const long long n = side * side;
  exportFigures.rasterPoints = n;
  exportFigures.hash = fileHash(path);
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_ExportTriangulatedTerrain)->Unit(benchmark::kMillisecond)->Iterations(1);

// ---- Break lines into a large point cloud ----------------------------------------

namespace {

constexpr int kCloudPoints = 1000000;
std::map<int, int> breakLineCells;     // by the number of lines
std::map<int, uint64_t> breakLineHash;  // of vertices, cells and segments, by the number of lines

// FNV-1a over the mesh's vertices, cells and segments: a change made for
// speed must leave the mesh as it was.
uint64_t meshHash(const SW_Mesh& m) {
  uint64_t h = 1469598103934665603ull;
  const auto add = [&h](const void* data, size_t bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; i++) h = (h ^ b[i]) * 1099511628211ull;
  };
  add(m._x.data, sizeof(TQ_Vec) * static_cast<size_t>(m._x.count));
  add(m._lcv.data, sizeof(IA4) * static_cast<size_t>(m._lcv.count));
  add(m._segments.data, sizeof(int) * static_cast<size_t>(m._segments.count));
  return h;
}

void BM_InsertBreakLinesIntoCloud(benchmark::State& state) {
  const int roads = static_cast<int>(state.range(0));
  const std::string path = TQ_BENCH_DATA_DIR "/SW_Mesh_bench_roads.nxyz";
  {
    // Roads of 40 segments each across the cloud, both ends 0.8 m past it:
    // two far apart, or many side by side.
    std::ofstream out(path);
    out.precision(12);
    for (int road = 0; road < roads; road++) {
      out << "name=road" << road << "\n41\n";
      const double spacing = kTerrainExtent / roads;
      for (int k = 0; k <= 40; k++) {
        const double t = k / 40.0;
        const double x = 2600000 - 0.8 + t * (kTerrainExtent + 1.6);
        const double y =
            roads == 2 ? 1200000 + (road == 0 ? 1500 : 3500) + 200 * std::sin(6.0 * t + road)
                       : 1200000 + (road + 0.5) * spacing + 0.4 * spacing * std::sin(6.0 * t + road);
        out << x << " " << y << " " << height(x - 2600000, y - 1200000) << "\n";
      }
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto m = newMesh();
    rngState = 777;
    for (int i = 0; i < kCloudPoints; i++) {
      const double x = 2600000 + uniform() * kTerrainExtent, y = 1200000 + uniform() * kTerrainExtent;
      m->AddVertex(TQ_Vec(x, y, height(x - 2600000, y - 1200000)));
    }
    m->TriangulatePoints();
    state.ResumeTiming();
    m->InsertBreakLines(TQ_String(path.c_str()));
    breakLineCells[roads] = m->NumCells();
    breakLineHash[roads] = meshHash(*m);
    benchmark::DoNotOptimize(m->_x.data);
  }
  std::remove(path.c_str());
}

}  // namespace

BENCHMARK(BM_InsertBreakLinesIntoCloud)->Arg(2)->Arg(200)->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

std::map<std::string, double> nsPerQuery;

class FigureReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration) nsPerQuery[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// Heap bytes per vertex at the peak of building a 1000 x 1000 grid.
double gridBytesPerVertex() {
  auto m = newMesh();
  m->Dx = 1;
  m->Xor = TQ_Vec2(kSide, kSide);
  const size_t before = heapNow;
  heapPeak = heapNow;
  m->SetToCartesianGrid("");
  return static_cast<double>(heapPeak - before) / m->NumVertices();
}

}  // namespace

int main(int argc, char** argv) {
  tq_msg_func = quiet;
  const double bytesPerVertex = gridBytesPerVertex();
  benchmark::Initialize(&argc, argv);
  FigureReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto line = [](const char* what, const char* name) {
    if (nsPerQuery.count(name)) std::printf("%s: %.1f ns per query\n", what, nsPerQuery[name]);
  };
  std::printf("point location + weights + interpolated scalar, 1000 x 1000 cells:\n");
  line("Cartesian grid, random points", "BM_CartesianRandom");
  line("Cartesian grid, moving points with start cell", "BM_CartesianMoving");
  line("irregular triangles (2 per cell), random points", "BM_IrregularRandom");
  line("irregular triangles (2 per cell), moving points with start cell", "BM_IrregularMoving");
  std::printf("heap per vertex at the peak of building a 1000 x 1000 grid: %.1f bytes\n",
              bytesPerVertex);
  std::printf("Cartesian grid laid over a 2000 x 2000 m terrain and projected onto it:\n");
  auto cover = [](const char* what, const std::string& name) {
    if (!nsPerQuery.count(name)) return;
    const double ns = nsPerQuery[name] * 1e6;  // reported in ms
    std::printf("%s: %.3f s, %.0f ns per grid vertex\n", what, ns * 1e-9,
                ns / std::max(1, coverVertices[name]));
  };
  cover("5 m grid over 1 m Cartesian cells", "BM_Cover/Cartesian5m");
  cover("2.5 m grid over 1 m Cartesian cells", "BM_Cover/Cartesian2_5m");
  cover("5 m grid over irregular triangles", "BM_Cover/Irregular5m");
  cover("2.5 m grid over irregular triangles", "BM_Cover/Irregular2_5m");
  for (const int roads : {2, 200}) {
    const std::string name = "BM_InsertBreakLinesIntoCloud/" + std::to_string(roads) + "/iterations:1";
    if (nsPerQuery.count(name))
      std::printf("%d road lines (%d segments) inserted as break lines into 1,000,000 points: "
                  "%.3f s (%d cells, mesh hash %016llx)\n",
                  roads, 40 * roads, nsPerQuery[name] * 1e-3, breakLineCells[roads],
                  static_cast<unsigned long long>(breakLineHash[roads]));
  }
  if (nsPerQuery.count("BM_ExportTriangulatedTerrain/iterations:1") && exportFigures.rasterPoints) {
    const double ms = nsPerQuery["BM_ExportTriangulatedTerrain/iterations:1"];
    std::printf("export of a triangulated terrain: %.3f us per raster point (%lld points, file hash %016llx)\n",
                ms * 1e3 / exportFigures.rasterPoints, exportFigures.rasterPoints,
                static_cast<unsigned long long>(exportFigures.hash));
  }
  return 0;
}

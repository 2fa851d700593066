// What triangulating a million random points costs: the plane Delaunay
// triangulation as the terrain import drives it (the seeded shuffle, then one
// insertion per point) beside CGAL's 2D Delaunay triangulation on the same
// points with its own range insertion (which first sorts the points along a
// space-filling curve), and the whole point triangulation of a terrain mesh.
// Each run reports seconds and peak heap; the program ends with a table, a
// hash of each of our results (the triangles in list order, resp. the cells
// and their neighbours: a faster build must give the same) and the ratios to
// CGAL. The neighbour table's rebuild is also timed alone. Without CGAL only our figures are printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "SW_Mesh.h"
#include "TQ_HeapCount.h"
#include "TQ_List.h"
#include "TQ_Message.h"
#include "TQ_System.h"
#include "TQ_Triangulation2.h"

#ifdef TQ_HAVE_CGAL
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#endif

// ---- The points ----------------------------------------------------------------------

static const int kPoints = 1000000;

static const std::vector<TQ_Vec2>& points() {
  static std::vector<TQ_Vec2> pts = [] {
    std::vector<TQ_Vec2> v;
    v.reserve(kPoints);
    std::mt19937_64 rng(20261212);
    std::uniform_real_distribution<double> u(0, 10000);
    for (int i = 0; i < kPoints; i++) v.emplace_back(2600000 + u(rng), 1200000 + u(rng));
    return v;
  }();
  return pts;
}

// The insertion order of the terrain import: five passes of n seeded swaps.
static std::vector<int> shuffledOrder(int n) {
  std::vector<int> order(n);
  for (int i = 0; i < n; i++) order[i] = i;
  TQ_System::srand(333);
  for (int pass = 0; pass < 5; pass++)
    for (int s = 0; s < n; s++) {
      int a = TQ_System::rand() % n;
      int b = TQ_System::rand() % n;
      std::swap(order[a], order[b]);
    }
  return order;
}

// The process's processor time: on a loaded machine the wall time also
// counts the waits for a core.
static double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Figures {
  double seconds = 0;
  double cpu = 0;
  double peakMB = 0;
  int runs = 0;
  long long triangles = 0;
  uint64_t hash = 0;
};

static uint64_t resultHash = 0;  // set by the run's body, 0 for CGAL
static double hashSeconds = 0, hashCpu = 0;  // the body's time spent hashing, not counted
static void hashIn(uint64_t& h, long long v) {
  for (int b = 0; b < 8; b++) h = (h ^ ((static_cast<unsigned long long>(v) >> (8 * b)) & 255)) * 1099511628211ull;
}
static std::map<std::string, Figures> figures;

template <class Body>
static void measure(benchmark::State& state, const char* name, Body body) {
  Figures& f = figures[name];
  for (auto _ : state) {
    long long base = tq_bench::heapNow;
    tq_bench::heapPeak = tq_bench::heapNow;
    resultHash = 0;
    hashSeconds = hashCpu = 0;
    auto t0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    long long tris = body();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() - hashSeconds;
    f.cpu += cpuSeconds() - c0 - hashCpu;
    state.SetIterationTime(s);
    f.seconds += s;
    f.peakMB += (tq_bench::heapPeak - base) / 1048576.0;
    f.runs++;
    f.triangles = tris;
    f.hash = resultHash;
  }
  state.counters["peak_MB"] = f.peakMB / f.runs;
  state.counters["triangles"] = static_cast<double>(f.triangles);
}

// ---- Ours ----------------------------------------------------------------------------

// As the import does it: a contiguous copy the triangulation points into, its
// box, the insertion order, the insertions; answers the real triangles.
static long long triangulate(bool biased) {
  const std::vector<TQ_Vec2>& pts = points();
  TQ_List<TQ_Vec2> xProj(kPoints);
  TQ_Vec2 min = pts[0], max = pts[0];
  for (const TQ_Vec2& p : pts) {
    xProj.Append(p);
    min = TQ_Vec2(std::min(min.x, p.x), std::min(min.y, p.y));
    max = TQ_Vec2(std::max(max.x, p.x), std::max(max.y, p.y));
  }
  std::vector<const TQ_Vec2*> order;
  order.reserve(kPoints);
  for (int i : shuffledOrder(kPoints)) order.push_back(&xProj[i]);
  if (biased) TQ_Triangulation2::BiasedRandomOrder(order, min, max);
  TQ_Triangulation2 tri(min, max);
  tri.Reserve(kPoints);
  for (const TQ_Vec2* p : order) tri.Insert(p);
  const auto h0 = std::chrono::steady_clock::now();
  const double hc0 = cpuSeconds();
  long long real = 0;
  uint64_t h = 1469598103934665603ull;
  for (int k = 0; k < tri._triangles.count; k++) {
    const TQ_Tri2* t = tri._triangles[k];
    real += !tri.HasBoundingTriangle(t);
    for (int j = 0; j < 3; j++) {
      long long i = -1;  // an auxiliary corner: -1 .. -4
      for (int c = 0; c < 4; c++)
        if (t->Pt(j) == &tri._corners[c]) i = -1 - c;
      if (i == -1 && t->Pt(j) != &tri._corners[0]) i = t->Pt(j) - &xProj[0];
      hashIn(h, i);
    }
  }
  resultHash = h;
  hashSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();
  hashCpu += cpuSeconds() - hc0;
  return real;
}

static void BM_TQ_Triangulation2(benchmark::State& state) {
  measure(state, "TQ_Triangulation2", [] { return triangulate(false); });
}
BENCHMARK(BM_TQ_Triangulation2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The same shuffle in rounds, each sorted along a Hilbert curve (sorting
// included): random between rounds, short walks in cache within one.
static void BM_TQ_Triangulation2_BiasedOrder(benchmark::State& state) {
  measure(state, "TQ_Triangulation2, biased order", [] { return triangulate(true); });
}
BENCHMARK(BM_TQ_Triangulation2_BiasedOrder)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The whole point import after reading: copy, shuffle, triangulation, cells
// and the neighbour table.
static void BM_SW_Mesh_TriangulatePoints(benchmark::State& state) {
  static SW_Mesh* mesh = [] {
    TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
    return new SW_Mesh("bench", nullptr);
  }();
  measure(state, "SW_Mesh::TriangulatePoints", [] {
    mesh->Clear();
    for (const TQ_Vec2& p : points()) mesh->AddVertex(TQ_Vec(p.x, p.y, 0));
    mesh->TriangulatePoints();
    const auto h0 = std::chrono::steady_clock::now();
    const double hc0 = cpuSeconds();
    uint64_t h = 1469598103934665603ull;
    for (int c = 0; c < mesh->NumCells(); c++)
      for (int k = 0; k < 4; k++) {
        hashIn(h, mesh->_lcv[c][k]);
        hashIn(h, mesh->_lcc[c][k]);
      }
    resultHash = h;
    hashSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();
    hashCpu += cpuSeconds() - hc0;
    return static_cast<long long>(mesh->NumCells());
  });
}
BENCHMARK(BM_SW_Mesh_TriangulatePoints)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The neighbour table alone, rebuilt on the triangulated mesh of the run
// above (its share of the whole path).
static void BM_SW_Mesh_ConnectivityByEdges(benchmark::State& state) {
  static SW_Mesh* mesh = [] {
    TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
    auto* m = new SW_Mesh("bench", nullptr);
    for (const TQ_Vec2& p : points()) m->AddVertex(TQ_Vec(p.x, p.y, 0));
    m->TriangulatePoints();
    return m;
  }();
  measure(state, "SW_Mesh neighbour table", [] {
    mesh->ComputeConnectivityByEdges();
    const auto h0 = std::chrono::steady_clock::now();
    const double hc0 = cpuSeconds();
    uint64_t h = 1469598103934665603ull;
    for (int c = 0; c < mesh->NumCells(); c++)
      for (int k = 0; k < 4; k++) hashIn(h, mesh->_lcc[c][k]);
    resultHash = h;
    hashSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - h0).count();
    hashCpu += cpuSeconds() - hc0;
    return static_cast<long long>(mesh->NumCells());
  });
}
BENCHMARK(BM_SW_Mesh_ConnectivityByEdges)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

#ifdef TQ_HAVE_CGAL
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel>;

static const std::vector<Kernel::Point_2>& cgalPoints() {
  static std::vector<Kernel::Point_2> v = [] {
    std::vector<Kernel::Point_2> c;
    c.reserve(kPoints);
    for (const TQ_Vec2& p : points()) c.emplace_back(p.x, p.y);
    return c;
  }();
  return v;
}

static void BM_CGAL_RangeInsert(benchmark::State& state) {
  const auto& pts = cgalPoints();
  measure(state, "CGAL range insert", [&pts] {
    Delaunay dt;
    dt.insert(pts.begin(), pts.end());
    return static_cast<long long>(dt.number_of_faces());
  });
}
BENCHMARK(BM_CGAL_RangeInsert)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

#endif

int main(int argc, char** argv) {
  tq_msg_func = [](const char*, const char*) {};  // the triangulation's progress lines
  points();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\n%d random points                  seconds   cpu seconds   peak heap MB   triangles   result hash\n", kPoints);
  for (const auto& [name, f] : figures)
    if (f.runs)
      std::printf("%-32s %9.3f %13.3f %14.1f %11lld   %016llx\n", name.c_str(), f.seconds / f.runs,
                  f.cpu / f.runs, f.peakMB / f.runs, f.triangles, static_cast<unsigned long long>(f.hash));
#ifdef TQ_HAVE_CGAL
  const Figures& cgal = figures["CGAL range insert"];
  for (const char* name : {"TQ_Triangulation2", "TQ_Triangulation2, biased order",
                           "SW_Mesh::TriangulatePoints"}) {
    const Figures& f = figures[name];
    if (f.runs && cgal.runs)
      std::printf("ratio %s / CGAL: time %.2f, cpu time %.2f, peak heap %.2f\n", name,
                  (f.seconds / f.runs) / (cgal.seconds / cgal.runs), f.cpu / cgal.cpu,
                  f.peakMB / cgal.peakMB);
  }
#else
  std::printf("CGAL not found at build time: no comparison\n");
#endif
  return 0;
}

// What the 3D Delaunay triangulation costs: 1,000,000 random points of the
// unit box (VOLMESH_BENCH_POINTS overrides the count) inserted one by one in
// their random order, beside CGAL's 3D Delaunay triangulation of the same
// points (its usual range insertion, which sorts them along a space-filling
// curve) when CGAL is installed; and ours again with the points in rounds
// sorted along a space-filling curve (BiasedRandomOrder, sorting included).
// Each run happens in a child process, so that its peak memory is its own;
// the program ends with seconds, peak memory, our predicate calls and walk
// steps per point, a hash of our cells that does not depend on their
// numbering (the cells as sets of input points: equal for both orders when
// the triangulation is the same), and the ratios ours / CGAL.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "TQ_DelaunayTriangulation.h"

#ifdef TQ_HAVE_CGAL
#include <CGAL/Delaunay_triangulation_3.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#endif

namespace {

struct Run {
  double seconds = -1;
  double peakMB = -1;
  long cells = 0;
  // Per inserted point (ours only): orientation and in-sphere tests, walk steps.
  double above = 0, inSphere = 0, walk = 0;
  uint64_t cellsHash = 0;
};

std::vector<TQ_Vec> g_points;
Run g_ours, g_biased, g_cgal;
uint64_t g_cellsHash = 0;  // set by the child's work

uint64_t mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// The cells as sets of input point numbers (box corners -1..-8), summed so
// that neither the cells' nor the points' numbering counts.
uint64_t cellsHash(const TQ_DelaunayTriangulation& d, const std::vector<long>& inputOf) {
  uint64_t sum = 0;
  for (int t = 0; t < d._t.count; t++) {
    long v[4];
    for (int k = 0; k < 4; k++) {
      const int i = d._t[t].vertex[k];
      v[k] = i < 8 ? -1 - i : inputOf[i];
    }
    std::sort(v, v + 4);
    uint64_t h = 0;
    for (long x : v) h = mix(h ^ static_cast<uint64_t>(x));
    sum += h;
  }
  return sum;
}

// Inserts the points in the order given; answers the cell count.
long triangulate(const std::vector<const TQ_Vec*>& order) {
  TQ_DelaunayTriangulation d;
  if (d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), static_cast<int>(order.size())) != 0) return -1L;
  std::vector<long> inputOf(order.size() + 8, -9);
  for (const TQ_Vec* p : order) {
    const int m = d.Insert(*p);
    if (m >= 0) inputOf[m] = p - g_points.data();
  }
  g_cellsHash = cellsHash(d, inputOf);
  return static_cast<long>(d._t.count);
}

void makePoints() {
  if (!g_points.empty()) return;
  long n = 1000000;
  if (const char* env = std::getenv("VOLMESH_BENCH_POINTS")) n = std::atol(env);
  if (n < 1) n = 1;
  std::mt19937_64 gen(20261212);
  std::uniform_real_distribution<double> u(0.001, 0.999);
  g_points.resize(n);
  for (TQ_Vec& p : g_points) p = TQ_Vec(u(gen), u(gen), u(gen));
}

// Runs work in a child; the child reports its seconds, cell count and the
// predicate counters through a pipe, the parent takes the child's peak
// resident memory from wait4.
Run inChild(const std::function<long()>& work) {
  Run r;
  int fd[2];
  if (pipe(fd) != 0) return r;
  pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    TQ_Vec::_nAboveTests = 0;
    TQ_Vec::_nInsphereTests = 0;
    TQ_DelaunayTriangulation::_nTetsSearched = 0;
    auto t0 = std::chrono::steady_clock::now();
    long cells = work();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double msg[6] = {s, static_cast<double>(cells), static_cast<double>(TQ_Vec::_nAboveTests),
                     static_cast<double>(TQ_Vec::_nInsphereTests),
                     static_cast<double>(TQ_DelaunayTriangulation::_nTetsSearched), 0};
    std::memcpy(&msg[5], &g_cellsHash, sizeof g_cellsHash);
    ssize_t w = write(fd[1], msg, sizeof msg);
    _exit(w == static_cast<ssize_t>(sizeof msg) ? 0 : 1);
  }
  close(fd[1]);
  double msg[6] = {-1, 0, 0, 0, 0, 0};
  ssize_t got = read(fd[0], msg, sizeof msg);
  close(fd[0]);
  int status = 0;
  struct rusage ru {};
  if (pid > 0) wait4(pid, &status, 0, &ru);
  if (got == static_cast<ssize_t>(sizeof msg) && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    r.seconds = msg[0];
    r.cells = static_cast<long>(msg[1]);
    const double n = static_cast<double>(g_points.size());
    r.above = msg[2] / n;
    r.inSphere = msg[3] / n;
    r.walk = msg[4] / n;
    r.peakMB = ru.ru_maxrss / 1024.0;
    std::memcpy(&r.cellsHash, &msg[5], sizeof r.cellsHash);
  }
  return r;
}

void report(benchmark::State& state, const Run& r) {
  state.SetIterationTime(r.seconds > 0 ? r.seconds : 0);
  state.counters["points"] = static_cast<double>(g_points.size());
  state.counters["cells"] = static_cast<double>(r.cells);
  state.counters["peak_MB"] = r.peakMB;
  state.counters["s"] = r.seconds;
}

void BM_Delaunay3D_Ours(benchmark::State& state) {
  makePoints();
  for (auto _ : state) {
    g_ours = inChild([] {
      std::vector<const TQ_Vec*> order;
      for (const TQ_Vec& p : g_points) order.push_back(&p);
      return triangulate(order);
    });
    if (g_ours.seconds < 0) state.SkipWithError("the child process failed");
  }
  report(state, g_ours);
}

void BM_Delaunay3D_OursBiasedOrder(benchmark::State& state) {
  makePoints();
  for (auto _ : state) {
    g_biased = inChild([] {
      std::vector<const TQ_Vec*> order;
      for (const TQ_Vec& p : g_points) order.push_back(&p);
      TQ_DelaunayTriangulation::BiasedRandomOrder(order, TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1));
      return triangulate(order);
    });
    if (g_biased.seconds < 0) state.SkipWithError("the child process failed");
  }
  report(state, g_biased);
}

#ifdef TQ_HAVE_CGAL
void BM_Delaunay3D_CGAL(benchmark::State& state) {
  makePoints();
  using K = CGAL::Exact_predicates_inexact_constructions_kernel;
  for (auto _ : state) {
    g_cgal = inChild([] {
      std::vector<K::Point_3> pts;
      pts.reserve(g_points.size());
      for (const TQ_Vec& p : g_points) pts.emplace_back(p.x, p.y, p.z);
      CGAL::Delaunay_triangulation_3<K> dt(pts.begin(), pts.end());
      return static_cast<long>(dt.number_of_finite_cells());
    });
    if (g_cgal.seconds < 0) state.SkipWithError("the child process failed");
  }
  report(state, g_cgal);
}
BENCHMARK(BM_Delaunay3D_CGAL)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
#endif

BENCHMARK(BM_Delaunay3D_Ours)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_Delaunay3D_OursBiasedOrder)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  auto line = [](const char* name, const Run& r) {
    if (r.seconds < 0 && r.cells == 0) return;
    std::printf("3D Delaunay of %zu random points, %s: %.2f s, %.0f MB peak", g_points.size(), name,
                r.seconds, r.peakMB);
    std::printf(" (per point: %.1f orientation and %.1f in-sphere tests, %.1f walk steps; %ld cells,"
                " cells hash %016llx)",
                r.above, r.inSphere, r.walk, r.cells, static_cast<unsigned long long>(r.cellsHash));
#ifdef TQ_HAVE_CGAL
    if (r.seconds > 0 && g_cgal.seconds > 0)
      std::printf("; CGAL %.2f s, %.0f MB peak; ratio ours/CGAL: time %.2f, memory %.2f\n",
                  g_cgal.seconds, g_cgal.peakMB, r.seconds / g_cgal.seconds, r.peakMB / g_cgal.peakMB);
    else
      std::printf("; CGAL run missing\n");
#else
    std::printf("; CGAL not installed (libcgal-dev): no comparison\n");
#endif
  };
  line("ours in the given random order", g_ours);
  line("ours in biased order", g_biased);
  return 0;
}

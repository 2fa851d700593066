// What the 3D Delaunay triangulation costs: 1,000,000 random points of the
// unit box (VOLMESH_BENCH_POINTS overrides the count) inserted one by one in
// their random order, beside CGAL's 3D Delaunay triangulation of the same
// points (its usual range insertion, which sorts them along a space-filling
// curve) when CGAL is installed. Each run happens in a child process, so that
// its peak memory is its own; the program ends with seconds, peak memory,
// our predicate calls and walk steps per point, and the ratios ours / CGAL.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
};

std::vector<TQ_Vec> g_points;
Run g_ours, g_cgal;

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
    double msg[5] = {s, static_cast<double>(cells), static_cast<double>(TQ_Vec::_nAboveTests),
                     static_cast<double>(TQ_Vec::_nInsphereTests),
                     static_cast<double>(TQ_DelaunayTriangulation::_nTetsSearched)};
    ssize_t w = write(fd[1], msg, sizeof msg);
    _exit(w == static_cast<ssize_t>(sizeof msg) ? 0 : 1);
  }
  close(fd[1]);
  double msg[5] = {-1, 0, 0, 0, 0};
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
      TQ_DelaunayTriangulation d;
      if (d.Init(TQ_Vec(0, 0, 0), TQ_Vec(1, 1, 1), static_cast<int>(g_points.size())) != 0)
        return -1L;
      for (const TQ_Vec& p : g_points) d.Insert(p);
      return static_cast<long>(d._t.count);
    });
    if (g_ours.seconds < 0) state.SkipWithError("the child process failed");
  }
  report(state, g_ours);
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("3D Delaunay of %zu random points: ours %.2f s, %.0f MB peak", g_points.size(),
              g_ours.seconds, g_ours.peakMB);
  std::printf(" (per point: %.1f orientation and %.1f in-sphere tests, %.1f walk steps)",
              g_ours.above, g_ours.inSphere, g_ours.walk);
#ifdef TQ_HAVE_CGAL
  if (g_ours.seconds > 0 && g_cgal.seconds > 0)
    std::printf("; CGAL %.2f s, %.0f MB peak; ratio ours/CGAL: time %.2f, memory %.2f\n",
                g_cgal.seconds, g_cgal.peakMB, g_ours.seconds / g_cgal.seconds,
                g_ours.peakMB / g_cgal.peakMB);
  else
    std::printf("; CGAL run missing\n");
#else
  std::printf("; CGAL not installed (libcgal-dev): no comparison\n");
#endif
  return 0;
}

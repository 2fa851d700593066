// The solver's headline figure: the standard parabola test avalanche run to
// rest, with 1, 2, 4 and 8 worker threads (as many as the machine has) in
// mesh mode (SphMode 0) and SPH mode (SphMode 2).
//
// Terrain z = A (x' - L)^2 for x' < L and 0 beyond, x' = x - 1000, uniform in
// y; A = 2.0680e-4 /m, L = 3261.63 m (a 2200 m drop at a mean 34 degrees);
// 5 m cells on a 1001 x 401 vertex grid from (1000, -5000). Release: x
// 2519.31-2865.72, y -4125..-3875, 1 m thick, 200 kg/m3, particles of
// 1250 kg (DeltaDepthPerParticle 0.25); friction law "kovirAT" with its
// default constants; DeltaT 0.1 s to 156 s.
//
// A last line compares the cost per particle-step of the same avalanche on
// a mesh four times as large (terrain added beside the flow).
//
// Each configuration runs in a child process of its own, so its peak memory
// is its own. Printed per configuration: wall seconds of the steps, steps,
// microseconds per particle-step, speed-up over 1 thread, peak memory,
// whether the final state equals the 1-thread state bit for bit, the
// run's travel angle, maximum speed and peak pressure, and how many steps
// were divided into sub-steps (for the push, the travel or the
// entrainment). The last line is
// "summary: ..." for scripts; after it a block gives each configuration's
// result hash (equal hashes: equal final particles and fields, so a speed
// change that keeps the hash keeps the results) and, in SPH mode, the mean
// neighbours per particle that the step's progress line reports, and last
// "summary-sph: ..." for SPH mode (SphMode 2).
//
// Options: --end <s> shortens the run (a quick look); --threads 1,2,4 picks
// the thread counts; --modes 0,2 the SPH modes; --convergence 1 prints
// only the convergence lines; --draws and --redraw (below).
//
// After the summary, one "convergence: ..." line per SPH mode gives the
// runout that holds 99 % of the mass, the mean of the ten largest
// peak-pressure nodes, the largest speed, the travel angle and the count
// of divided steps of the avalanche at DeltaT 0.1 and 0.025 (1 thread):
// results must not hang on the step length. A second line per mode gives
// the same measures, the particle counts and the CPU seconds at the default
// particle size (DeltaDepthPerParticle 0.5 m) and with particles four times
// finer (0.125 m): results must not hang on the particle size either.
//
// Where a release's particles start is a draw: the flow carries it as
// lanes across the slope, the peak reads the strongest lane and the 99 %
// runout the few particles at the tip. In SPH mode the default size's
// runout moved by 23 m (1.6 %) over six draws, the finer one's by 19 m:
// the set-up's placements alone lay 2.2 % apart, the means of the six
// draws 1.0 %. One run against one compares draws, not sizes. The line
// therefore gives each size's measures as the mean over the set-up's own
// placement and releases scattered anew inside their cells (each a seed;
// the counts and masses a cell gets stay the set-up's), with the range of
// the runouts; --draws <n> sets how many (4; 1: the set-up's alone).
// --redraw 1,2,3 prints only that line, once per seed, for one draw each.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "SW_InitialCondition.h"
#include "SW_Mesh.h"
#include "SW_Particles.h"
#include "SW_ScalarField.h"
#include "SW_Simulation.h"
#include "SW_VectorField.h"
#include "TQ_Container.h"
#include "TQ_Group.h"
#include "TQ_Message.h"

namespace {

constexpr double kA = 2.0680e-4, kL = 3261.63;
double deltaT = 0.1;  // s; the convergence check runs the avalanche at a finer step too
double deltaDepth = 0.25;  // m per particle; the convergence check also runs other sizes
int redrawSeed = 0;  // > 0: the release's particles scattered anew in their cells with this seed
constexpr double kReleaseX0 = 2519.31, kReleaseX1 = 2865.72, kReleaseY0 = -4125.0,
                 kReleaseY1 = -3875.0;

double height(double x) {
  const double xp = x - 1000;
  return xp < kL ? kA * (xp - kL) * (xp - kL) : 0.0;
}

struct Result {
  double seconds = 0;
  long steps = 0;
  double particleSteps = 0;
  long peakKiB = 0;
  std::uint64_t hash = 0;
  double travelAngle = 0, maxSpeed = 0, peakPressure = 0;
  int particles = 0;
  double runout = 0;  // m: horizontal distance from the highest release particle to the tip
  // The measures a user reads: the runout that holds 99 % of the mass (from
  // the highest release particle, m) and the mean of the ten largest
  // peak-pressure nodes (kPa).
  double runout99 = 0, peak10 = 0;
  double neighbourSum = 0;  // SPH mode: neighbours per particle times particles, summed over steps
  long long divided = 0;    // steps divided into sub-steps
};

// The figure the SPH step prints before " neighs/particle", taken from its
// progress line (the run sets "$sph_verbose" for it).
double lastNeighbourFigure = 0;
void captureNeighbourFigure(const char* message, const char*) {
  const char* tail = std::strstr(message, " neighs/particle");
  if (!tail || std::strncmp(message, "lateral forces ", 15) != 0) return;
  const char* p = tail;
  while (p > message && p[-1] != ' ') p--;
  lastNeighbourFigure = std::atof(p);
}

std::uint64_t fnv(std::uint64_t h, const void* data, size_t bytes) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

Result Run(int threads, int sphMode, double endTime, int widen) {
  tq_msg_func = [](const char*, const char*) {};
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  auto project = std::make_unique<TQ_Object>("Project", nullptr);
  auto* dhms = new TQ_Container("DHMs", project.get());
  project->AddComponent(dhms);
  auto* areas = new TQ_Container("Areas", project.get());
  project->AddComponent(areas);
  auto* sims = new TQ_Container("Simulations", project.get());
  project->AddComponent(sims);

  auto* mesh = new SW_Mesh("parabola", dhms);
  dhms->AddComponent(mesh);
  mesh->Dx = 5;
  mesh->Xll = TQ_Vec2(1000, -5000);
  // widen > 1 adds terrain beside the flow: the same avalanche on a larger mesh.
  mesh->Xor = TQ_Vec2(6000, -3000 + 2000 * (widen - 1));
  mesh->SetToCartesianGrid("");
  for (int k = 0; k < mesh->_x.count; k++) mesh->_x.data[k].z = height(mesh->_x.data[k].x);
  mesh->ComputeVertexNormals();

  auto* release = new SW_InitialCondition("release", areas);
  areas->AddComponent(release);
  release->_polyline.points.count = 0;
  for (auto [x, y] : {std::pair{kReleaseX0, kReleaseY0}, {kReleaseX1, kReleaseY0},
                      {kReleaseX1, kReleaseY1}, {kReleaseX0, kReleaseY1}})
    release->_polyline.points.Append(TQ_Vec(x, y, 0));
  release->UpdateBoundingBox();
  release->Depth = 1;
  release->Density = 200;

  auto* sim = new SW_Simulation("parabola", sims);
  sims->AddComponent(sim);
  sim->Set("FrictionType", "kovirAT");
  sim->SphMode = sphMode;
  sim->Density = 200;
  sim->MassPerParticleDeterminationMethod = "delta-depth per particle";
  sim->DeltaDepthPerParticle = deltaDepth;
  sim->SetVariableValue("$n_threads", std::to_string(threads).c_str());
  if (sphMode != 0) {
    sim->SetVariableValue("$sph_verbose", "1");
    tq_msg_func = captureNeighbourFigure;
  }
  sim->_releaseAreas->AppendObject("Areas/release");
  sim->Set("Mesh", "../../DHMs/parabola");

  SW_Particles& s = *sim->_particles;
  if (redrawSeed > 0) {
    // Each particle anywhere in the part of its cell the release covers
    // (the mesh is a grid: a cell is the box of its corners).
    std::mt19937 draw(static_cast<unsigned>(redrawSeed));
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < s.NumParticles(); i++) {
      const IA4& corners = mesh->_lcv.data[s._cells.data[i]];
      double x0 = kReleaseX0, x1 = kReleaseX1, y0 = kReleaseY0, y1 = kReleaseY1;
      double cx0 = 1e300, cx1 = -1e300, cy0 = 1e300, cy1 = -1e300;
      for (int j = 0; j < 4; j++) {
        if (corners.v[j] < 0) continue;
        const TQ_Vec& q = mesh->_x.data[corners.v[j]];
        cx0 = std::min(cx0, q.x), cx1 = std::max(cx1, q.x);
        cy0 = std::min(cy0, q.y), cy1 = std::max(cy1, q.y);
      }
      x0 = std::max(x0, cx0), x1 = std::min(x1, cx1), y0 = std::max(y0, cy0),
      y1 = std::min(y1, cy1);
      TQ_Vec& x = s._position->_x.data[i];
      x.x = x0 + (x1 - x0) * unit(draw);
      x.y = y0 + (y1 - y0) * unit(draw);
      x.z = height(x.x);
    }
    s.LoadFinalizePriv();
    sim->InvalidateFlowRegion();
    sim->UpdateFields(1e30f);
  }
  Result r;
  r.particles = s.NumParticles();
  double topZ = -1e300, topX = 0;
  for (int i = 0; i < s.NumParticles(); i++) {
    const TQ_Vec& x = s._position->_x.data[i];
    if (x.z > topZ) topZ = x.z, topX = x.x;
  }

  sim->ComputeEarthPressureCoefficients();
  sim->UpdateCellResistances();
  SW_WallMap walls;
  if (sim->UpdateWallLines(walls) != 0) std::exit(2);

  // A run holds its result fields before its first step, not in it.
  if (sim->HoldResultFields() != 0) std::exit(2);
  const double dt = deltaT;
  const long steps = std::lround(endTime / dt);
  std::chrono::duration<double> busy{};
  for (long k = 0; k < steps; k++) {
    const int n = s.NumParticles();
    const auto t0 = std::chrono::steady_clock::now();
    sim->ComputeTimeStep(k * dt, dt, walls);
    busy += std::chrono::steady_clock::now() - t0;
    if (sim->_stepFailure) std::exit(3);
    r.particleSteps += n;
    r.neighbourSum += lastNeighbourFigure * n;
    for (int i = 0; i < s.NumParticles(); i++)
      r.maxSpeed = std::max(r.maxSpeed, s._velocityValues.data[i].Length());
  }
  sim->ReleaseWorkers();
  r.divided = sim->_dividedSteps;
  r.seconds = busy.count();
  r.steps = steps;

  // The tip of the deposit: the particle farthest down the x axis.
  double tipX = topX, tipZ = topZ;
  for (int i = 0; i < s.NumParticles(); i++) {
    const TQ_Vec& x = s._position->_x.data[i];
    if (x.x > tipX) tipX = x.x, tipZ = x.z;
  }
  r.travelAngle = std::atan2(topZ - tipZ, tipX - topX) * 180 / 3.141592653589793;
  r.runout = tipX - topX;
  std::vector<std::pair<double, double>> reach;  // x, mass
  double mass = 0;
  for (int i = 0; i < s.NumParticles(); i++) {
    reach.emplace_back(s._position->_x.data[i].x, s._massValues.data[i]);
    mass += s._massValues.data[i];
  }
  std::sort(reach.rbegin(), reach.rend());
  double beyond = 0;
  for (const auto& [x, m] : reach) {
    r.runout99 = x - topX;
    beyond += m;
    if (beyond >= 0.01 * mass) break;
  }
  const SW_ScalarField& pressure = *sim->_dynamicPeakPressure;
  std::vector<float> highest(pressure.values.data, pressure.values.data + pressure.values.count);
  const size_t ten = std::min<size_t>(10, highest.size());
  std::partial_sort(highest.begin(), highest.begin() + ten, highest.end(), std::greater<>());
  if (ten > 0) r.peakPressure = highest[0];
  for (size_t k = 0; k < ten; k++) r.peak10 += highest[k] / static_cast<double>(ten);

  std::uint64_t h = 1469598103934665603ull;
  const int n = s.NumParticles();
  h = fnv(h, s._position->_x.data, sizeof(TQ_Vec) * n);
  h = fnv(h, s._velocityValues.data, sizeof(TQ_Vec) * n);
  h = fnv(h, s._massValues.data, sizeof(float) * n);
  h = fnv(h, s._totalEnthalpyValues.data, sizeof(float) * n);
  for (const SW_ScalarField* f : {sim->_flowDepth, sim->_dynamicPeakPressure, sim->_peakFlowDepth,
                                  sim->_frontArrivalTime, sim->_bottomPressure})
    h = fnv(h, f->values.data, sizeof(float) * f->values.count);
  r.hash = h;

  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  r.peakKiB = usage.ru_maxrss;
  return r;
}

// Runs one configuration in a child process; false when it failed.
bool RunApart(int threads, int sphMode, double endTime, Result& r, int widen = 1) {
  int fd[2];
  if (pipe(fd) != 0) return false;
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fd[0]);
    const Result mine = Run(threads, sphMode, endTime, widen);
    const ssize_t written = write(fd[1], &mine, sizeof mine);
    _exit(written == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
  }
  close(fd[1]);
  size_t got = 0;
  while (got < sizeof r) {
    const ssize_t k = read(fd[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
    if (k <= 0) break;
    got += static_cast<size_t>(k);
  }
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == sizeof r && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// a against b, in per cent of b.
double gap(double a, double b) { return b != 0 ? 100 * (a - b) / b : 0.0; }

// The measures of one particle size over several draws of its release.
struct Draws {
  Result mean;  // runout99, peak10, maxSpeed, travelAngle and seconds: means
  double least = 1e300, most = -1e300;  // the 99 % runouts, m
};

// The avalanche at one particle size, once for each seed (0: the set-up's
// own placement); false when a run failed.
bool RunDraws(int mode, double endTime, double size, const std::vector<int>& seeds, Draws& d) {
  deltaDepth = size;
  const double share = 1.0 / static_cast<double>(seeds.size());
  bool ran = true;
  for (int seed : seeds) {
    redrawSeed = seed;
    Result r;
    ran = ran && RunApart(1, mode, endTime, r);
    if (!ran) break;
    d.mean.runout99 += r.runout99 * share;
    d.mean.peak10 += r.peak10 * share;
    d.mean.maxSpeed += r.maxSpeed * share;
    d.mean.travelAngle += r.travelAngle * share;
    d.mean.seconds += r.seconds * share;
    d.mean.particles = r.particles;
    d.least = std::min(d.least, r.runout99);
    d.most = std::max(d.most, r.runout99);
  }
  deltaDepth = 0.25;
  redrawSeed = 0;
  return ran;
}

// The avalanche at the default particle size and with particles four
// times finer, each the mean over the given draws; false when a run failed.
bool PrintParticleSize(int mode, double endTime, const char* tag, const std::vector<int>& seeds) {
  Draws usual, finer;
  if (!RunDraws(mode, endTime, 0.5, seeds, usual) ||
      !RunDraws(mode, endTime, 0.125, seeds, finer)) {
    std::printf("%s: SphMode %d: a particle-size run failed\n", tag, mode);
    return false;
  }
  const Result& u = usual.mean;
  const Result& f = finer.mean;
  char over[96] = "";
  if (seeds.size() > 1) std::snprintf(over, sizeof over, ", mean of %zu draws", seeds.size());
  char range[96] = "";
  if (seeds.size() > 1)
    std::snprintf(range, sizeof range, "; draws %.0f-%.0f / %.0f-%.0f m", usual.least, usual.most,
                  finer.least, finer.most);
  std::printf(
      "%s: SphMode %d, DeltaDepthPerParticle 0.5 / 0.125 m%s: 99 %% mass runout "
      "%.0f / %.0f m (%+.1f %%%s), peak pressure (ten largest nodes) %.1f / %.1f kPa "
      "(%+.1f %%), max speed %.1f / %.1f m/s (%+.1f %%), travel angle %.2f / %.2f deg "
      "(%+.2f), particles %d / %d, step time %.1f / %.1f s (1 thread%s)\n",
      tag, mode, over, u.runout99, f.runout99, gap(u.runout99, f.runout99), range, u.peak10,
      f.peak10, gap(u.peak10, f.peak10), u.maxSpeed, f.maxSpeed, gap(u.maxSpeed, f.maxSpeed),
      u.travelAngle, f.travelAngle, u.travelAngle - f.travelAngle, u.particles, f.particles,
      u.seconds, f.seconds, seeds.size() > 1 ? ", a draw" : "");
  std::fflush(stdout);
  return true;
}

// The avalanche at DeltaT 0.1 and 0.025, one line per SPH mode; false when
// a run failed.
bool PrintConvergence(const std::vector<int>& modes, double endTime, int draws) {
  for (int mode : modes) {
    Result coarse, fine;
    deltaT = 0.1;
    const bool ranCoarse = RunApart(1, mode, endTime, coarse);
    deltaT = 0.025;
    const bool ranFine = RunApart(1, mode, endTime, fine);
    deltaT = 0.1;
    if (!ranCoarse || !ranFine) {
      std::printf("convergence: SphMode %d: the run failed\n", mode);
      return false;
    }
    std::printf("convergence: SphMode %d, DeltaT 0.1 / 0.025: 99 %% mass runout %.0f / %.0f m "
                "(%+.1f %%), peak pressure (ten largest nodes) %.1f / %.1f kPa (%+.1f %%), "
                "max speed %.1f / %.1f m/s (%+.1f %%), travel angle %.2f / %.2f deg (%+.2f), "
                "divided steps %lld / %lld\n",
                mode, coarse.runout99, fine.runout99, gap(coarse.runout99, fine.runout99),
                coarse.peak10, fine.peak10, gap(coarse.peak10, fine.peak10), coarse.maxSpeed,
                fine.maxSpeed, gap(coarse.maxSpeed, fine.maxSpeed), coarse.travelAngle,
                fine.travelAngle, coarse.travelAngle - fine.travelAngle, coarse.divided,
                fine.divided);
    std::fflush(stdout);

    std::vector<int> seeds;
    for (int k = 0; k < std::max(1, draws); k++) seeds.push_back(k);
    if (!PrintParticleSize(mode, endTime, "convergence", seeds)) return false;
  }
  return true;
}

std::vector<int> ListOption(const char* text) {
  std::vector<int> out;
  for (const char* p = text; *p;) {
    char* end;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    out.push_back(static_cast<int>(v));
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

struct Row {
  int mode, threads;
  Result r;
};

// The result hash of each configuration, the neighbours per particle in SPH
// mode, and the SPH figures of the headline (SphMode 2, when it was run).
void PrintHashesAndSphSummary(const std::vector<Row>& rows) {
  std::printf("%-8s %-8s %18s %16s\n", "SphMode", "threads", "result hash", "neighs/particle");
  for (const Row& row : rows)
    std::printf("%-8d %-8d   %016llx %16.1f\n", row.mode, row.threads,
                static_cast<unsigned long long>(row.r.hash),
                row.r.neighbourSum / std::max(1.0, row.r.particleSteps));
  double one = 0, most = 0;
  int mostThreads = 0;
  bool identical = true, any = false;
  const Row* first = nullptr;
  for (const Row& row : rows) {
    if (row.mode != 2) continue;
    if (!first) first = &row;
    const double us = row.r.seconds * 1e6 / std::max(1.0, row.r.particleSteps);
    if (!any) one = us;
    any = true;
    most = us;
    mostThreads = row.threads;
    identical = identical && row.r.hash == first->r.hash;
  }
  if (any)
    std::printf("summary-sph: 1 thread %.3f us, %d threads %.3f us per particle-step, identical %s\n",
                one, mostThreads, most, identical ? "yes" : "no");
}

}  // namespace

int main(int argc, char** argv) {
  double endTime = 156;
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> threads;
  for (int n : {1, 2, 4, 8})
    if (n <= cores) threads.push_back(n);
  std::vector<int> modes = {0, 2};
  bool convergenceOnly = false;
  std::vector<int> redraws;
  int draws = 4;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--end")) endTime = std::atof(argv[i + 1]);
    if (!std::strcmp(argv[i], "--threads")) threads = ListOption(argv[i + 1]);
    if (!std::strcmp(argv[i], "--modes")) modes = ListOption(argv[i + 1]);
    if (!std::strcmp(argv[i], "--convergence")) convergenceOnly = std::atoi(argv[i + 1]) != 0;
    if (!std::strcmp(argv[i], "--redraw")) redraws = ListOption(argv[i + 1]);
    if (!std::strcmp(argv[i], "--draws")) draws = std::atoi(argv[i + 1]);
  }
  if (!redraws.empty()) {
    for (int mode : modes)
      for (int seed : redraws) {
        const std::string tag = "redraw " + std::to_string(seed);
        if (!PrintParticleSize(mode, endTime, tag.c_str(), {seed})) return 1;
      }
    return 0;
  }
  if (convergenceOnly) return PrintConvergence(modes, endTime, draws) ? 0 : 1;
  std::printf("parabola test avalanche, DeltaT 0.1 s, EndTime %g s, %d cores\n", endTime, cores);
  std::printf("%-8s %-8s %10s %7s %9s %12s %8s %8s %10s %9s %10s %10s %8s\n", "SphMode",
              "threads", "particles", "steps", "seconds", "us/p-step", "speedup", "peakMiB",
              "identical", "travel", "maxSpeed", "peakPress", "divided");
  double oneThread = 0, most = 0;
  int mostThreads = 0;
  bool allIdentical = true;
  std::vector<Row> rows;
  for (int mode : modes) {
    Result first;
    for (size_t k = 0; k < threads.size(); k++) {
      Result r;
      if (!RunApart(threads[k], mode, endTime, r)) {
        std::printf("SphMode %d, %d threads: the run failed\n", mode, threads[k]);
        return 1;
      }
      if (k == 0) first = r;
      rows.push_back({mode, threads[k], r});
      const double us = r.seconds * 1e6 / std::max(1.0, r.particleSteps);
      const bool same = r.hash == first.hash;
      allIdentical = allIdentical && same;
      std::printf("%-8d %-8d %10d %7ld %9.2f %12.3f %8.2f %8.1f %10s %8.2f° %9.1f %10.0f %8lld\n",
                  mode, threads[k], r.particles, r.steps, r.seconds, us,
                  first.seconds / r.seconds, r.peakKiB / 1024.0, same ? "yes" : "no",
                  r.travelAngle, r.maxSpeed, r.peakPressure, r.divided);
      std::fflush(stdout);
      if (mode == modes.front()) {
        if (k == 0) oneThread = us;
        most = us;
        mostThreads = threads[k];
      }
    }
  }
  // The cost per step must follow the flow, not the mesh.
  Result standard, wide;
  const double early = std::min(endTime, 20.0);
  if (RunApart(1, modes.front(), early, standard) && RunApart(1, modes.front(), early, wide, 4))
    std::printf("mesh 4x larger (1 thread, SphMode %d, first %g s): %.3f us vs %.3f us per "
                "particle-step\n",
                modes.front(), early, wide.seconds * 1e6 / std::max(1.0, wide.particleSteps),
                standard.seconds * 1e6 / std::max(1.0, standard.particleSteps));
  std::printf("summary: 1 thread %.3f us, %d threads %.3f us per particle-step, identical %s\n",
              oneThread, mostThreads, most, allIdentical ? "yes" : "no");
  PrintHashesAndSphSummary(rows);
  std::fflush(stdout);
  if (!PrintConvergence(modes, endTime, draws)) return 1;
  return 0;
}

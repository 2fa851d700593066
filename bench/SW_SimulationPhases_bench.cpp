// What the three particle phases cost per particle and step on one thread:
// 20,000 particles in a flowing patch on a 1000 x 400 cell terrain (1001 x
// 401 vertices, 5 m cells), with depth and velocity fields, entrainment
// everywhere and a resistance area over part of the slope. Body forces,
// lateral forces in mesh mode and in SPH mode (with the neighbour grid
// build timed apart), and the position update. The particle state is
// restored between iterations, outside the timing. Figure: ns/particle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <vector>

#include "SW_Mesh.h"
#include "SW_SimulationPhases.h"
#include "orx_sci.h"
#include "phase_flow.h"

namespace {

constexpr int kParticles = 20000;
constexpr double kDx = 5;

uint64_t rngState = 4711;
double uniform() {
  rngState = rngState * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(rngState >> 11) / 9007199254740992.0;
}

double height(double x, double y) { return -0.5 * x + 8 * std::sin(y * 0.01) + 4 * std::cos(x * 0.013); }

std::unique_ptr<SW_Mesh> Terrain() {
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  auto mesh = std::make_unique<SW_Mesh>("bench", nullptr);
  mesh->Dx = kDx;
  mesh->Xll = TQ_Vec2(0, 0);
  mesh->Xor = TQ_Vec2(1000 * kDx, 400 * kDx);
  mesh->SetToCartesianGrid("");
  for (int k = 0; k < mesh->_x.count; k++) {
    TQ_Vec& q = mesh->_x.data[k];
    q.z = height(q.x, q.y);
  }
  mesh->ComputeVertexNormals();
  return mesh;
}

// The phase test driver's flow (plain particle lists, fields held fixed)
// on the benchmark's terrain, with a copy of the start state.
struct Scene : phase_test::Flow {
  std::vector<TQ_Vec> x0, v0;
  std::vector<float> m0, H0;
  std::vector<int> cell0;

  Scene() : Flow(Terrain()) {
    const int nv = mesh->NumVertices(), nc = mesh->NumCells();
    for (int k = 0; k < nv; k++) {
      const TQ_Vec& q = mesh->_x.data[k];
      const double r = std::hypot(q.x - 1500, q.y - 1000) / 300;
      fieldDepth[k] = r < 1 ? static_cast<float>(2 * (1 - r * r)) : 0.0f;
      bottomPressure[k] = fieldDepth[k] * 200 * 9.81f;
      fieldVelocity.data[k] = r < 1 ? TQ_Vec(15 * (1 - 0.5 * r), 0, -7.5 * (1 - 0.5 * r)) : TQ_Vec();
    }
    entrainmentMass.assign(nc, 30);
    entrainmentEnthalpy.assign(nc, -20500);
    areas.push_back({10.0, 0.02f});
    resistance.assign(nc, -1);
    for (int c = 0; c < nc; c++)
      if (mesh->CellCenter(c).y < 900) resistance[c] = 0;

    for (int i = 0; i < kParticles; i++) {
      const double a = 2 * 3.141592653589793 * uniform(), r = 280 * std::sqrt(uniform());
      const double px = 1500 + r * std::cos(a), py = 1000 + r * std::sin(a);
      const TQ_Vec velocity(10 + uniform(), uniform() - 0.5, -5);
      if (!Add(px, py, 1000, velocity)) std::abort();
      H.back() = static_cast<float>(-20000 + 9.81 * x.back().z + 60);
    }
    x0 = x;
    v0 = v;
    m0 = m;
    H0 = H;
    cell0 = cell;

    p.dt = 0.05;
    p.frictionCode = sw_friction::kClassic;
    p.friction = {200, 0.0022, std::tan(18 * 3.141592653589793 / 180)};
    p.subgridMixingFactor = 100;
    p.curvatureReductionFactor = 1;
    p.internalFrictionAngle = 35;
    p.cos2phi = std::cos(35 * 3.141592653589793 / 180) * std::cos(35 * 3.141592653589793 / 180);
    p.tan2phi = std::tan(35 * 3.141592653589793 / 180) * std::tan(35 * 3.141592653589793 / 180);
    p.breakCos = -1;
  }

  void sph(int mode) {
    if (mode == 0)
      p.sphMode = 0;
    else
      SphKernel(mode, kDx * mode);
  }

  void restore() {
    x = x0;
    v = v0;
    m = m0;
    H = H0;
    cell = cell0;
  }

  // The state the lateral and position phases start from.
  void prepare() {
    restore();
    if (ComputeBodyForces(p, Fields(), Cells(), Arrays(), 0, kParticles) != 0) std::abort();
  }
};

Scene& scene() {
  static Scene s;
  return s;
}

void perParticle(benchmark::State& state) {
  state.counters["ns/particle"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kParticles,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BodyForces(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    s.restore();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ComputeBodyForces(s.p, s.Fields(), s.Cells(), s.Arrays(), 0, kParticles));
  }
  perParticle(state);
}
BENCHMARK(BM_BodyForces)->Unit(benchmark::kMillisecond);

// The same phase with the built-in "Chezy + Mohr-Coulomb" (range 0) and with
// the bundled example law, the same law as a rheology script (range 1).
void BM_BodyForcesChezyMohrCoulomb(benchmark::State& state) {
  Scene& s = scene();
  static Symbol* tau = [] {
    orx_sci_NamespaceSwitchTo(orx_sci_NamespaceCreate());
    FILE* law = std::fopen(TQ_SOURCE_DIR "/examples/rheology/chezy_mohr_coulomb.cint", "r");
    if (!law || orx_sci_Parse(law) != 0) std::abort();
    std::fclose(law);
    orx_sci_InitAll();
    Symbol* init = orx_sci_FuncPtr("init");
    if (init) orx_sci_Call(init);
    return orx_sci_FuncPtr("tau");
  }();
  const SW_StepParams saved = s.p;
  s.p.friction = {200, 0.022, std::tan(16 * 3.141592653589793 / 180)};
  if (state.range(0) == 0) {
    s.p.frictionCode = sw_friction::kChezyMohrCoulomb;
  } else {
    s.p.frictionCode = sw_friction::kUser;
    s.p.userLaw.tau = tau;
  }
  for (auto _ : state) {
    state.PauseTiming();
    s.restore();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ComputeBodyForces(s.p, s.Fields(), s.Cells(), s.Arrays(), 0, kParticles));
  }
  s.p = saved;
  perParticle(state);
  state.SetLabel(state.range(0) == 0 ? "built-in" : "script");
}
BENCHMARK(BM_BodyForcesChezyMohrCoulomb)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Lateral forces; range: SphMode (0 mesh mode, 2 SPH with h = 2 cells).
void BM_LateralForces(benchmark::State& state) {
  Scene& s = scene();
  s.sph(static_cast<int>(state.range(0)));
  s.prepare();
  if (s.p.sphMode != 0 &&
      s.grid.Build(s.x.data(), kParticles, s.mesh->Xll, s.mesh->Xor, s.p.sphRadius) != 0)
    std::abort();
  const std::vector<TQ_Vec> force = s.force;
  for (auto _ : state) {
    state.PauseTiming();
    s.force = force;
    state.ResumeTiming();
    ComputeLateralForces(s.p, s.Fields(), s.grid, s.Arrays(), 0, kParticles, nullptr);
  }
  perParticle(state);
  state.SetLabel(s.p.sphMode ? "SPH" : "mesh");
}
BENCHMARK(BM_LateralForces)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_NeighbourGrid(benchmark::State& state) {
  Scene& s = scene();
  s.sph(2);
  s.restore();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        s.grid.Build(s.x.data(), kParticles, s.mesh->Xll, s.mesh->Xor, s.p.sphRadius));
  perParticle(state);
}
BENCHMARK(BM_NeighbourGrid)->Unit(benchmark::kMillisecond);

void BM_UpdatePositions(benchmark::State& state) {
  Scene& s = scene();
  s.sph(2);
  s.prepare();
  const std::vector<TQ_Vec> x = s.x, v = s.v;
  const std::vector<float> H = s.H;
  const std::vector<int> cell = s.cell;
  for (auto _ : state) {
    state.PauseTiming();
    s.x = x;
    s.v = v;
    s.H = H;
    s.cell = cell;
    state.ResumeTiming();
    UpdatePositions(s.p, s.Fields(), s.Arrays(), 0, kParticles);
  }
  perParticle(state);
}
BENCHMARK(BM_UpdatePositions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

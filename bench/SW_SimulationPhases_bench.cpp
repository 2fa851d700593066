// What the three particle phases cost per particle and step on one thread:
// 20,000 particles in a flowing patch on a 1000 x 400 cell terrain (1001 x
// 401 vertices, 5 m cells), with depth and velocity fields, entrainment
// everywhere and a resistance area over part of the slope. Body forces,
// lateral forces in mesh mode and in SPH mode (with the neighbour grid
// build timed apart), and the position update. The particle state is
// restored between iterations, outside the timing. Figure: ns/particle.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "SW_Mesh.h"
#include "SW_SimulationPhases.h"

namespace {

constexpr int kParticles = 20000;
constexpr double kDx = 5;

uint64_t rngState = 4711;
double uniform() {
  rngState = rngState * 6364136223846793005ull + 1442695040888963407ull;
  return static_cast<double>(rngState >> 11) / 9007199254740992.0;
}

double height(double x, double y) { return -0.5 * x + 8 * std::sin(y * 0.01) + 4 * std::cos(x * 0.013); }

struct Scene {
  std::unique_ptr<SW_Mesh> mesh;
  std::vector<float> depth, pressure, entrainment, enthalpy;
  TQ_List<TQ_Vec> velocity;
  std::vector<int> resistance;
  std::vector<SW_CellResistance> areas;
  // Particle state and its copy.
  std::vector<TQ_Vec> x, v, force, x0, v0;
  std::vector<float> m, H, flowDepth, drag, ratio, entrained, inflow, exchange, normal, m0, H0;
  std::vector<int> cell, cell0;
  SW_NeighbourGrid grid;
  SW_StepParams p;

  Scene() {
    TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
    mesh = std::make_unique<SW_Mesh>("bench", nullptr);
    mesh->Dx = kDx;
    mesh->Xll = TQ_Vec2(0, 0);
    mesh->Xor = TQ_Vec2(1000 * kDx, 400 * kDx);
    mesh->SetToCartesianGrid("");
    for (int k = 0; k < mesh->_x.count; k++) {
      TQ_Vec& q = mesh->_x.data[k];
      q.z = height(q.x, q.y);
    }
    mesh->ComputeVertexNormals();
    const int nv = mesh->NumVertices(), nc = mesh->NumCells();
    depth.resize(nv);
    pressure.resize(nv);
    velocity.Redimension(nv);
    velocity.count = nv;
    for (int k = 0; k < nv; k++) {
      const TQ_Vec& q = mesh->_x.data[k];
      const double r = std::hypot(q.x - 1500, q.y - 1000) / 300;
      depth[k] = r < 1 ? static_cast<float>(2 * (1 - r * r)) : 0.0f;
      pressure[k] = depth[k] * 200 * 9.81f;
      velocity.data[k] = r < 1 ? TQ_Vec(15 * (1 - 0.5 * r), 0, -7.5 * (1 - 0.5 * r)) : TQ_Vec();
    }
    entrainment.assign(nc, 30);
    enthalpy.assign(nc, -20500);
    areas.push_back({10.0, 0.02f});
    resistance.assign(nc, -1);
    for (int c = 0; c < nc; c++)
      if (mesh->CellCenter(c).y < 900) resistance[c] = 0;

    for (int i = 0; i < kParticles; i++) {
      const double a = 2 * 3.141592653589793 * uniform(), r = 280 * std::sqrt(uniform());
      TQ_Vec q(1500 + r * std::cos(a), 1000 + r * std::sin(a), 0);
      const int c = mesh->Project(q, -1);
      x.push_back(q);
      cell.push_back(c);
      v.emplace_back(10 + uniform(), uniform() - 0.5, -5);
      m.push_back(1000);
      H.push_back(static_cast<float>(-20000 + 9.81 * q.z + 60));
    }
    force.resize(kParticles);
    for (auto* list : {&flowDepth, &drag, &ratio, &entrained, &inflow, &exchange, &normal})
      list->assign(kParticles, 0);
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
    p.sphMode = mode;
    p.sphRadius = mode == 0 ? 0 : kDx * mode;
    if (mode != 0) {
      p.sphK1 = 10 / (std::pow(p.sphRadius, 5) * 3.141592653589793) * -3;
      p.sphK2 = p.sphK1 * -2;
    }
  }

  void restore() {
    x = x0;
    v = v0;
    m = m0;
    H = H0;
    cell = cell0;
  }

  SW_ParticleArrays arrays() {
    SW_ParticleArrays a;
    a.n = kParticles;
    a.x = x.data();
    a.v = v.data();
    a.m = m.data();
    a.H = H.data();
    a.cell = cell.data();
    a.flowDepth = flowDepth.data();
    a.frictionFactor = drag.data();
    a.force = force.data();
    a.frictionRatio = ratio.data();
    a.entrainedMass = entrained.data();
    a.diffusionEnthalpy = inflow.data();
    a.diffusionWeight = exchange.data();
    a.normalForce = normal.data();
    return a;
  }
  SW_PhaseFields fields() const {
    SW_PhaseFields f;
    f.mesh = mesh.get();
    f.flowDepth = depth.data();
    f.velocity = &velocity;
    f.bottomPressure = pressure.data();
    f.resistance = resistance.data();
    f.resistanceAreas = areas.data();
    return f;
  }
  SW_CellMaps cells() {
    SW_CellMaps c;
    c.nCells = mesh->NumCells();
    c.entrainmentMass = entrainment.data();
    c.entrainmentEnthalpy = enthalpy.data();
    return c;
  }
  // The state the lateral and position phases start from.
  void prepare() {
    restore();
    if (ComputeBodyForces(p, fields(), cells(), arrays(), 0, kParticles) != 0) std::abort();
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
    benchmark::DoNotOptimize(ComputeBodyForces(s.p, s.fields(), s.cells(), s.arrays(), 0, kParticles));
  }
  perParticle(state);
}
BENCHMARK(BM_BodyForces)->Unit(benchmark::kMillisecond);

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
    ComputeLateralForces(s.p, s.fields(), s.grid, s.arrays(), 0, kParticles, nullptr);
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
    UpdatePositions(s.p, s.fields(), s.arrays(), 0, kParticles);
  }
  perParticle(state);
}
BENCHMARK(BM_UpdatePositions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

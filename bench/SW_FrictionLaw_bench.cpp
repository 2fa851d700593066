// What the basal friction costs the body-force phase: one shear stress per
// particle per step over a million particles in plain arrays, for each
// built-in law (the code is chosen once per step, the law inlined in the
// loop), beside a user law, which runs in the interpreter on one thread.
// Figures: ns per particle.
#include <benchmark/benchmark.h>

#include <vector>

#include "SW_FrictionLaw.h"
#include "orx_sci.h"

namespace {

constexpr int kParticles = 1 << 20;

struct Flow {
  std::vector<double> N, h, s, e;
  std::vector<float> tau;
  Flow() : N(kParticles), h(kParticles), s(kParticles), e(kParticles), tau(kParticles) {
    for (int i = 0; i < kParticles; i++) {
      N[i] = 9.81 * (0.5 + (i % 97) / 97.0);
      h[i] = 0.01 + (i % 31) * 0.1;
      s[i] = (i % 53) * 0.5;
      e[i] = -20000 + (i % 41) * 1000.0;
    }
  }
};

Flow& flow() {
  static Flow f;
  return f;
}

void BM_BuiltInLaw(benchmark::State& state) {
  Flow& f = flow();
  const int code = static_cast<int>(state.range(0));
  const sw_friction::Constants c{200, 0.022, 0.2867};
  for (auto _ : state) {
    for (int i = 0; i < kParticles; i++)
      f.tau[i] = static_cast<float>(sw_friction::tau(code, c, f.N[i], f.h[i], f.s[i], f.e[i]));
    benchmark::DoNotOptimize(f.tau.data());
  }
  state.counters["ns/particle"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kParticles,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(sw_friction::kNames[code]);
}
BENCHMARK(BM_BuiltInLaw)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_UserLaw(benchmark::State& state) {
  Flow& f = flow();
  static Symbol* tau = [] {
    orx_sci_NamespaceGetCurrent();
    orx_sci_NamespaceSwitchTo(orx_sci_NamespaceCreate());
    orx_sci_ParseString(
        "double tau(double p, double v, double h, double d, double t, double x[3],\n"
        "           double n[3], double e) { return 0.2 * p + d * 9.81 * v * v / 2000.0; }\n");
    return orx_sci_FuncPtr("tau");
  }();
  const sw_friction::UserLaw law{tau, nullptr, nullptr};
  const int n = kParticles / 16;  // the interpreter is slower: a share of the set
  for (auto _ : state) {
    for (int i = 0; i < n; i++) {
      double result = 0;
      if (law.Tau(f.N[i] * 200 * f.h[i], f.s[i], f.h[i], 200, 0, TQ_Vec(), TQ_Vec(0, 0, 1),
                  f.e[i], result) == 0)
        f.tau[i] = static_cast<float>(result);
    }
    benchmark::DoNotOptimize(f.tau.data());
  }
  state.counters["ns/particle"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * n,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UserLaw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

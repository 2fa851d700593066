// What a user friction law costs the simulation: a law is parsed once and
// called for every particle in every time step through orx_sci_Call, with
// the address of each argument. Each law is measured beside the same
// function written in C++ and called through a function pointer, and, when
// Lua 5.4 is installed, beside the same law in Lua called through its C API
// (push the numbers, lua_call, read the result), which is what users who
// write their own laws compare with. The program ends with ns per call and
// the ratios interpreter / Lua and interpreter / native, and counts heap
// allocations per call (there must be none).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "orx_sci.h"

#ifdef TQ_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

// ---- Counting heap allocations -------------------------------------------------

#if defined(__SANITIZE_ADDRESS__)
static long allocations() { return 0; }  // the sanitizer owns malloc
#else
static long allocationCount = 0;
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* malloc(size_t n) {
  allocationCount++;
  return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
  allocationCount++;
  return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
  allocationCount++;
  return __libc_realloc(p, n);
}
}
static long allocations() { return allocationCount; }
#endif

// ---- The laws ------------------------------------------------------------------

// (a) a plain quotient of four arguments.
static const char* const lawA = "double law_a(double v, double h, double a, double b) {\n"
                                "  return v / h * 1.0;\n"
                                "}\n";

// (b) Voellmy-like: dry friction plus turbulent drag, with a branch for thin
// flow and a host square root.
static const char* const lawB =
    "double sqrt(double x);\n"
    "double law_b(double v, double h, double rho, double g, double mu, double xi,\n"
    "             double cosphi, double vmin) {\n"
    "  double speed;\n"
    "  if (h < 1.0e-6) return 0.0;\n"
    "  speed = sqrt(v * v + vmin * vmin);\n"
    "  return (mu * rho * g * h * cosphi + rho * g * speed * speed / xi) / (rho * h);\n"
    "}\n";

static double nativeA(double v, double h, double, double) { return v / h * 1.0; }

static double nativeB(double v, double h, double rho, double g, double mu, double xi,
                      double cosphi, double vmin) {
  if (h < 1.0e-6) return 0.0;
  double speed = std::sqrt(v * v + vmin * vmin);
  return (mu * rho * g * h * cosphi + rho * g * speed * speed / xi) / (rho * h);
}

static double hostSqrt(double* x) { return std::sqrt(*x); }

// Opaque to the optimiser, like a law chosen at run time.
static double (*volatile nativeLawA)(double, double, double, double) = nativeA;
static double (*volatile nativeLawB)(double, double, double, double, double, double, double,
                                     double) = nativeB;

static Symbol* compile(const char* text, const char* name) {
  static Namespace* ns = nullptr;
  if (!ns) {
    orx_sci_NamespaceGetCurrent();
    ns = orx_sci_NamespaceCreate();
  }
  orx_sci_NamespaceSwitchTo(ns);
  if (Symbol* f = orx_sci_FuncPtr(name)) return f;  // parsed by an earlier run
  if (orx_sci_ParseString(text) != 0) {
    fprintf(stderr, "cannot parse %s\n", name);
    exit(1);
  }
  if (orx_sci_Symbol("sqrt")) orx_sci_Bind("sqrt", reinterpret_cast<void*>(hostSqrt));
  orx_sci_InitAll();
  Symbol* f = orx_sci_FuncPtr(name);
  if (!f) exit(1);
  return f;
}

static double asDouble(uint64_t w) {
  double d;
  memcpy(&d, &w, sizeof d);
  return d;
}

static std::map<std::string, double> nsPerCall;

static void record(benchmark::State& state, long allocs) {
  state.counters["allocs/call"] =
      benchmark::Counter(static_cast<double>(allocs) / static_cast<double>(state.iterations()));
}

static void BM_ScriptLawA(benchmark::State& state) {
  Symbol* f = compile(lawA, "law_a");
  double v = 3.0, h = 1.5, a = 0.0, b = 0.0;
  long before = allocations();
  for (auto _ : state) {
    v += 1e-9;
    benchmark::DoNotOptimize(asDouble(orx_sci_Call(f, &v, &h, &a, &b)));
  }
  record(state, allocations() - before);
}

static void BM_NativeLawA(benchmark::State& state) {
  double v = 3.0, h = 1.5, a = 0.0, b = 0.0;
  long before = allocations();
  for (auto _ : state) {
    v += 1e-9;
    benchmark::DoNotOptimize(nativeLawA(v, h, a, b));
  }
  record(state, allocations() - before);
}

static void BM_ScriptLawB(benchmark::State& state) {
  Symbol* f = compile(lawB, "law_b");
  double v = 12.0, h = 1.2, rho = 300.0, g = 9.81, mu = 0.155, xi = 2000.0, cosphi = 0.9,
         vmin = 0.01;
  long before = allocations();
  for (auto _ : state) {
    v += 1e-9;
    benchmark::DoNotOptimize(
        asDouble(orx_sci_Call(f, &v, &h, &rho, &g, &mu, &xi, &cosphi, &vmin)));
  }
  record(state, allocations() - before);
}

static void BM_NativeLawB(benchmark::State& state) {
  double v = 12.0, h = 1.2, rho = 300.0, g = 9.81, mu = 0.155, xi = 2000.0, cosphi = 0.9,
         vmin = 0.01;
  long before = allocations();
  for (auto _ : state) {
    v += 1e-9;
    benchmark::DoNotOptimize(nativeLawB(v, h, rho, g, mu, xi, cosphi, vmin));
  }
  record(state, allocations() - before);
}

#ifdef TQ_HAVE_LUA
// ---- The same laws in Lua --------------------------------------------------------

static const char* const luaLaws =
    "function law_a(v, h, a, b)\n"
    "  return v / h * 1.0\n"
    "end\n"
    "local sqrt = math.sqrt\n"
    "function law_b(v, h, rho, g, mu, xi, cosphi, vmin)\n"
    "  if h < 1.0e-6 then return 0.0 end\n"
    "  local speed = sqrt(v * v + vmin * vmin)\n"
    "  return (mu * rho * g * h * cosphi + rho * g * speed * speed / xi) / (rho * h)\n"
    "end\n";

static lua_State* luaState() {
  static lua_State* L = nullptr;
  if (!L) {
    L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, luaLaws) != LUA_OK) {
      fprintf(stderr, "cannot load the Lua laws: %s\n", lua_tostring(L, -1));
      exit(1);
    }
    lua_gc(L, LUA_GCSTOP);  // numbers only: nothing to collect, no pauses
  }
  return L;
}

static double luaCall(lua_State* L, const char* name, std::initializer_list<double> args) {
  lua_getglobal(L, name);
  for (double a : args) lua_pushnumber(L, a);
  lua_call(L, static_cast<int>(args.size()), 1);
  double r = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return r;
}

static void BM_LuaLawA(benchmark::State& state) {
  lua_State* L = luaState();
  double v = 3.0, h = 1.5, a = 0.0, b = 0.0;
  long before = allocations();
  for (auto _ : state) {
    v += 1e-9;
    benchmark::DoNotOptimize(luaCall(L, "law_a", {v, h, a, b}));
  }
  record(state, allocations() - before);
}

static void BM_LuaLawB(benchmark::State& state) {
  lua_State* L = luaState();
  double v = 12.0, h = 1.2, rho = 300.0, g = 9.81, mu = 0.155, xi = 2000.0, cosphi = 0.9,
         vmin = 0.01;
  long before = allocations();
  for (auto _ : state) {
    v += 1e-9;
    benchmark::DoNotOptimize(luaCall(L, "law_b", {v, h, rho, g, mu, xi, cosphi, vmin}));
  }
  record(state, allocations() - before);
}
#endif

BENCHMARK(BM_ScriptLawA);
#ifdef TQ_HAVE_LUA
BENCHMARK(BM_LuaLawA);
#endif
BENCHMARK(BM_NativeLawA);
BENCHMARK(BM_ScriptLawB);
#ifdef TQ_HAVE_LUA
BENCHMARK(BM_LuaLawB);
#endif
BENCHMARK(BM_NativeLawB);

// Keeps each run's time per iteration for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration)
        nsPerCall[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Shows that the count sees allocations at all (parsing makes many).
  printf("heap allocations in the whole program: %ld\n", allocations());
  auto ratio = [](const char* law, const char* other, const char* name) {
    std::string script = std::string("BM_Script") + law, them = std::string("BM_") + other + law;
    if (!nsPerCall.count(script) || !nsPerCall.count(them)) return;
    double s = nsPerCall[script], t = nsPerCall[them];
    printf("%s: script/%s %.2f (script %.2f ns/call, %s %.2f ns/call)\n", law, name,
           t > 0 ? s / t : 0.0, s, name, t);
  };
#ifndef TQ_HAVE_LUA
  printf("Lua 5.4 not installed: no script/Lua ratios\n");
#endif
  for (const char* law : {"LawA", "LawB"}) {
    ratio(law, "Lua", "Lua");
    ratio(law, "Native", "native");
  }
  return 0;
}

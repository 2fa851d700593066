// What a project save costs beside files that are not the project's: a tree
// of 60 objects saved (unchanged: every attribute file is compared, no data
// block rewritten) into a folder that also holds 0, 20,000 or 100,000 other
// files two levels below it. The time per save should not follow the count.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "TQ_Container.h"
#include "TQ_Message.h"

namespace {

namespace fs = std::filesystem;

void quiet(const char*, const char*) {}

void BM_SaveBesideOtherFiles(benchmark::State& state) {
  tq_msg_func = quiet;
  TQ_Object::SetAttributesDirectory(TQ_String(TQ_SOURCE_DIR "/files/TQ_Attributes"));
  const fs::path top = fs::temp_directory_path() / ("kovir_save_bench_" + std::to_string(::getpid()));
  fs::remove_all(top);
  fs::create_directories(top / "other" / "deep");
  for (int i = 0; i < state.range(0); i++)
    std::ofstream(top / "other" / "deep" / ("report." + std::to_string(4000000 + i) + ".saving"))
        << "x";
  auto root = std::make_unique<TQ_Container>("Project", nullptr);
  for (int i = 0; i < 6; i++) {
    auto* c = new TQ_Container("c" + TQ_String(i), root.get());
    root->AddComponent(c);
    for (int k = 0; k < 9; k++) c->AddComponent(new TQ_Object("o" + TQ_String(k), c));
  }
  root->ProjectDir(TQ_String(top.c_str()));
  root->Set("SaveProject", "");
  for (auto _ : state) root->Set("SaveProject", "");
  state.counters["other files"] = static_cast<double>(state.range(0));
  root.reset();
  fs::remove_all(top);
}

}  // namespace

BENCHMARK(BM_SaveBesideOtherFiles)->Arg(0)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

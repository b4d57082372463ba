// What a host pays to scan a plugin: load the module, create one instance that
// never shows its editor, dispose it and unload, against the same cycle of a
// trivial module measured in the same run (ratio_to_trivial). A third case
// measures one text as well, which starts fontconfig: the cost the first two
// cases no longer pay.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/HostServices.h"
#include "host/PluginModule.h"

namespace {

std::string BenchFolder() {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}
std::string TrivialPath() { return BenchFolder() + "/tamber-trivialplug.so"; }
std::string TestPlugPath() { return BenchFolder() + "/../tests/tamber-testplug.so"; }

// The test module's text-measuring message (tests/testplug).
constexpr int32_t tmMeasureText = 1004;

void Cycle(const std::string& Path, TReferenceHost& Host, bool MeasureText) {
  TPluginModule module(Path);
  TPlugPtr plug = CreatePlug(module, Host, 1);
  if (MeasureText) benchmark::DoNotOptimize(plug->HandleMessage(tmMeasureText, 0, intptr_t("1500 Hz")));
}

double TrivialSeconds(TReferenceHost& Host) {
  Cycle(TrivialPath(), Host, false);
  const int reps = 200;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) Cycle(TrivialPath(), Host, false);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void Bench(benchmark::State& state, bool MeasureText) {
  // The glyph fonts where an installed module finds them, so that the cursor set renders.
  setenv("TAMBER_FONT_PATH", (BenchFolder() + "/../data/fonts").c_str(), 1);
  TReferenceHost host;
  const double ref = TrivialSeconds(host);
  Cycle(TestPlugPath(), host, MeasureText);
  int64_t n = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Cycle(TestPlugPath(), host, MeasureText);
    ++n;
  }
  double per = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / double(std::max<int64_t>(n, 1));
  state.counters["ratio_to_trivial"] = per / ref;
  state.counters["trivial_us"] = ref * 1e6;
}

void BM_LoadCreateDispose(benchmark::State& s) { Bench(s, false); }
void BM_LoadCreateMeasureTextDispose(benchmark::State& s) { Bench(s, true); }

}  // namespace

BENCHMARK(BM_LoadCreateDispose)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadCreateMeasureTextDispose)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();

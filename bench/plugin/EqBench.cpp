// The equalizer through the host interface: RenderEffect with seven active
// bands against the plain loop, band after band, written in the test
// reference; idle bands against copying the block; the editor's picture;
// the heap an instance takes with and without its editor shown.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "host/HostServices.h"
#include "host/PluginModule.h"
#include "tests/EqReference.h"
#include "tests/HeapHooks.h"

// Live bytes from operator new, the module's included.
namespace {
std::atomic<int64_t> LiveBytes{0};
}
void OnHeapAllocate(void* p) noexcept { LiveBytes += int64_t(malloc_usable_size(p)); }
void OnHeapFree(void* p) noexcept { LiveBytes -= int64_t(malloc_usable_size(p)); }

namespace {

std::string ModulePath() {
  const char* dir = std::getenv("TAMBER_BUILD_DIR");
  return std::string(dir ? dir : "..") + "/tamber-eq7.so";
}

TPluginModule& Module() {
  static TPluginModule module(ModulePath());
  return module;
}

const int32_t Levels[7] = {600, -400, 300, 1200, -900, 200, -600};

// Every block filters the same input into a separate output, so that the
// signal stays the same from block to block.
template <class Body>
void Run(benchmark::State& State, Body&& Block) {
  const int frames = int(State.range(0));
  const std::vector<float> in = Noise(frames, 1);
  std::vector<float> out(in.size());
  for (auto _ : State) {
    Block(in.data(), out.data(), frames);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * frames);
}

void BM_RenderEffectActive(benchmark::State& State) {
  TReferenceHost host;
  TPlugPtr plug = CreatePlug(Module(), host, 1);
  for (int i = 0; i < 7; ++i) plug->AccessParameter(i, Levels[i], pfSet);
  Run(State, [&](const float* in, float* out, int frames) { plug->RenderEffect(in, out, frames); });
}

void BM_PlainPerBandLoop(benchmark::State& State) {
  TRefEq eq;
  for (int i = 0; i < 7; ++i) eq.SetLevel(i, Levels[i]);
  Run(State, [&](const float* in, float* out, int frames) {
    std::memcpy(out, in, sizeof(float) * 2 * size_t(frames));
    eq.Render(out, frames);
  });
}

void BM_RenderEffectIdle(benchmark::State& State) {
  TReferenceHost host;
  TPlugPtr plug = CreatePlug(Module(), host, 1);
  std::vector<float> warm(2 * 64);
  for (int i = 0; i < 48; ++i) plug->RenderEffect(warm.data(), warm.data(), 64);  // the first tail ends
  Run(State, [&](const float* in, float* out, int frames) { plug->RenderEffect(in, out, frames); });
}

void BM_CopyBlock(benchmark::State& State) {
  Run(State, [](const float* in, float* out, int frames) { std::memcpy(out, in, sizeof(float) * 2 * size_t(frames)); });
}

// A full repaint of the editor into the host's 24-bit buffer (message 35).
void BM_EditorPicture(benchmark::State& State) {
  TReferenceHost host;
  TPlugPtr plug = CreatePlug(Module(), host, 1);
  plug->HandleMessage(pmEditorWindow, 0, 0x5EED);
  plug->IdleTick();
  std::vector<uint8_t> pixels(340 * 150 * 3);
  for (auto _ : State) {
    PreviewRecord rec{pixels.data(), 340, 150, 0, 0, 0};
    plug->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&rec));
    benchmark::DoNotOptimize(pixels.data());
  }
  plug->HandleMessage(pmEditorWindow, 0, 0);
}

// Heap bytes one more instance holds, hidden and with its editor shown.
void BM_InstanceHeap(benchmark::State& State) {
  TReferenceHost host;
  TPlugPtr first = CreatePlug(Module(), host, 1);  // the shared objects exist from here on
  int64_t hidden = 0, shown = 0;
  for (auto _ : State) {
    const int64_t before = LiveBytes.load();
    TPlugPtr plug = CreatePlug(Module(), host, 2);
    hidden = LiveBytes.load() - before;
    plug->HandleMessage(pmEditorWindow, 0, 0xB0B);
    plug->IdleTick();
    shown = LiveBytes.load() - before;
    plug->HandleMessage(pmEditorWindow, 0, 0);
  }
  State.counters["bytes hidden"] = double(hidden);
  State.counters["bytes shown"] = double(shown);
}

BENCHMARK(BM_RenderEffectActive)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_PlainPerBandLoop)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_RenderEffectIdle)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_CopyBlock)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_EditorPicture);
BENCHMARK(BM_InstanceHeap)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TRatioGroup active{"RenderEffect, seven active bands, against the plain per-band loop (goal: 8x)", true, {}};
  bench::TRatioGroup idle{"RenderEffect, every band idle, against copying the block (goal: 1x)", false, {}};
  for (const char* n : {"64", "256", "1024"}) {
    active.Lines.push_back({std::string("BM_RenderEffectActive/") + n, std::string("BM_PlainPerBandLoop/") + n});
    idle.Lines.push_back({std::string("BM_RenderEffectIdle/") + n, std::string("BM_CopyBlock/") + n});
  }
  bench::AddRatioGroup(active);
  bench::AddRatioGroup(idle);
  bench::RunWithRatios();
  return 0;
}

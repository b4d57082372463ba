// Frames per second through the LV2 interface (lilv, the wrapper, its
// interleaving) against the module's RenderEffect called directly, seven
// bands active, 256-frame blocks: what the wrapper costs. Both sides take
// the host's separate channels and give them back, as a host needs.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench/BenchRatios.h"
#include "tests/lv2/Lv2TestHost.h"

namespace {

constexpr uint32_t kFrames = 256;
const std::array<float, kLv2Bands> Levels = {6, -4, 3, 12, -9, 2, -6};

std::vector<float> Noise(size_t Frames) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> v(Frames);
  for (float& x : v) x = d(rng);
  return v;
}

void BM_Lv2Run(benchmark::State& State) {
  TLv2World world;
  if (!world.Plugin) {
    State.SkipWithError("the bundle's plugin is not found");
    return;
  }
  TLv2Eq7 eq(world, 48000, false, int32_t(kFrames));
  eq.Controls = Levels;
  const std::vector<float> inL = Noise(kFrames), inR = Noise(kFrames);
  std::vector<float> outL(kFrames), outR(kFrames);
  lilv_instance_connect_port(eq.Instance, 0, const_cast<float*>(inL.data()));
  lilv_instance_connect_port(eq.Instance, 1, const_cast<float*>(inR.data()));
  lilv_instance_connect_port(eq.Instance, 2, outL.data());
  lilv_instance_connect_port(eq.Instance, 3, outR.data());
  for (auto _ : State) {
    lilv_instance_run(eq.Instance, kFrames);
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kFrames);
}

// The plain reference: the host interleaves, the module renders in place, the
// host splits the channels again.
void BM_ModuleDirect(benchmark::State& State) {
  TDirectEq7 eq(48000);
  eq.SetLevels(Levels);
  const std::vector<float> inL = Noise(kFrames), inR = Noise(kFrames);
  std::vector<float> outL(kFrames), outR(kFrames), block(2 * kFrames);
  for (auto _ : State) {
    for (uint32_t k = 0; k < kFrames; ++k) {
      block[2 * k] = inL[k];
      block[2 * k + 1] = inR[k];
    }
    eq.Render(block.data(), int32_t(kFrames));
    for (uint32_t k = 0; k < kFrames; ++k) {
      outL[k] = block[2 * k];
      outR[k] = block[2 * k + 1];
    }
    benchmark::DoNotOptimize(outL.data());
    benchmark::DoNotOptimize(outR.data());
    benchmark::ClobberMemory();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * kFrames);
}

BENCHMARK(BM_Lv2Run);
BENCHMARK(BM_ModuleDirect);

}  // namespace

int main(int argc, char** argv) {
  // The two runs alternate, so that a loaded machine's drift falls on both alike.
  std::vector<char*> args(argv, argv + argc);
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = int(args.size());
  benchmark::Initialize(&n, args.data());
  bench::AddRatioGroup({"The LV2 wrapper, seven active bands, 256-frame blocks, against the module called directly "
                        "(goal: at most a few percent over 1x)",
                        false,
                        {{"BM_Lv2Run", "BM_ModuleDirect"}}});
  bench::RunWithRatios();
  return 0;
}

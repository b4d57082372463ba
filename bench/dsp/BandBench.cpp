// Audio throughput of seven active bands: the per-band kernel, the cascade
// kernel and a plain scalar loop written here for reference, in one run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "dsp/DSP_Filters.h"
#include "dsp/SoundProcs.h"

#if defined(__x86_64__)
#include <x86intrin.h>
static uint64_t Ticks() { return __rdtsc(); }
#else
static uint64_t Ticks() { return 0; }
#endif

namespace {

std::vector<TEqBand> Bands() {
  const struct { int32_t kind; float f, w, g; } d[] = {{fkLowShelf, 63, 0.5f, 6},  {fkPeaking, 250, 2, -4},
                                                       {fkPeaking, 500, 2, 3},     {fkPeaking, 1500, 2, 12},
                                                       {fkPeaking, 3000, 1, -9},   {fkPeaking, 5000, 1, 2},
                                                       {fkHighShelf, 8000, 0.5f, -6}};
  std::vector<TEqBand> v;
  for (auto& x : d) {
    TEqBand b;
    b.Kind = x.kind; b.Frequency = x.f; b.BandWidth = x.w; b.GainDb = x.g;
    DesignBand(b);
    v.push_back(b);
  }
  return v;
}

std::vector<float> Signal(int frames) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  std::vector<float> v(size_t(2 * frames));
  for (float& x : v) x = d(rng);
  return v;
}

// The reference: the obvious loop, one band and one channel at a time.
void PlainBand(TEqBand& b, const float* src, float* dst, int frames) {
  for (int ch = 0; ch < 2; ++ch) {
    float& x1 = b.History[0 + ch]; float& x2 = b.History[2 + ch];
    float& y1 = b.History[4 + ch]; float& y2 = b.History[6 + ch];
    for (int n = 0; n < frames; ++n) {
      const float x = src[2 * n + ch];
      const double y = double(b.B1) * x1 + double(b.B2) * x2 - double(b.A1) * y1 - double(b.A2) * y2 + double(b.B0) * x;
      x2 = x1; x1 = x; y2 = y1; y1 = float(y);
      dst[2 * n + ch] = float(y);
    }
  }
  FlushDenormals(b.History);
}

// Every block filters the same input into a separate output: filtering one
// buffer over and over would boost the peaking band until it holds infinities.
template <class Body>
void Run(benchmark::State& state, Body body) {
  const int frames = int(state.range(0));
  std::vector<TEqBand> bands = Bands();
  const std::vector<float> in = Signal(frames);
  std::vector<float> buf(in.size());
  uint64_t ticks = 0;
  for (auto _ : state) {
    const uint64_t t0 = Ticks();
    body(bands, in.data(), buf.data(), frames);
    ticks += Ticks() - t0;
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * frames);
  state.counters["tsc/frame"] = double(ticks) / double(state.iterations() * uint64_t(std::max(frames, 1)));
}

void BM_PlainLoop(benchmark::State& s) {
  Run(s, [](std::vector<TEqBand>& bands, const float* in, float* buf, int frames) {
    for (size_t k = 0; k < bands.size(); ++k) PlainBand(bands[k], k == 0 ? in : buf, buf, frames);
  });
}
void BM_PerBandKernel(benchmark::State& s) {
  Run(s, [](std::vector<TEqBand>& bands, const float* in, float* buf, int frames) {
    for (size_t k = 0; k < bands.size(); ++k) BiquadStereoProc(bands[k], bands[k].History, k == 0 ? in : buf, buf, frames);
  });
}
void BM_CascadeKernel(benchmark::State& s) {
  Run(s, [](std::vector<TEqBand>& bands, const float* in, float* buf, int frames) {
    TEqBand* ptrs[7];
    for (int k = 0; k < 7; ++k) ptrs[k] = &bands[size_t(k)];
    BiquadCascadeStereo(ptrs, 7, in, buf, frames);
  });
}
// Every band idle: the block is only copied to the output.
void BM_AllBandsIdle(benchmark::State& s) {
  Run(s, [](std::vector<TEqBand>&, const float* in, float* buf, int frames) {
    BiquadCascadeStereo(nullptr, 0, in, buf, frames);
  });
}

BENCHMARK(BM_PlainLoop)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_PerBandKernel)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_CascadeKernel)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_AllBandsIdle)->Arg(256);

// Collects each run so the ratios against the plain loop can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nsPerIter, tscPerFrame;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      nsPerIter[r.benchmark_name()] = r.GetAdjustedCPUTime();  // CPU time: a busy machine preempts
      auto it = r.counters.find("tsc/frame");
      if (it != r.counters.end()) tscPerFrame[r.benchmark_name()] = it->second;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  DSP_FiltersStartup();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSpeed-up against the plain scalar loop (same run):\n");
  for (const char* size : {"32", "256", "4096"}) {
    const std::string plain = std::string("BM_PlainLoop/") + size;
    if (!reporter.nsPerIter.count(plain)) continue;
    for (const char* name : {"BM_PerBandKernel/", "BM_CascadeKernel/"}) {
      const std::string n = name + std::string(size);
      if (reporter.nsPerIter.count(n))
        std::printf("  %-24s %6.2fx   (%.1f TSC ticks per frame)\n", n.c_str(),
                    reporter.nsPerIter[plain] / reporter.nsPerIter[n], reporter.tscPerFrame[n]);
    }
  }
  // Each band's feedback chain (convert, multiply, two subtractions, an addition,
  // convert back) is about 24 cycles; with all seven bands in flight that latency
  // per frame is the floor, well above the ~70 multiply-adds of arithmetic.
  std::printf("Estimate: cascade floor ~24 cycles per frame (one chain latency); band after band ~7 x 24 = 168.\n");
  return 0;
}

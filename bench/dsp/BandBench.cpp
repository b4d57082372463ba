// Audio throughput of seven active bands: the per-band kernel, the cascade
// kernel on each instruction set and a plain scalar loop written here for
// reference, in one run. The same run measures the core clock and the latency
// of one band's feedback chain, so that the figures come out in core cycles.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "dsp/DSP_Filters.h"
#include "dsp/SoundProcs.h"

#if defined(__x86_64__)
#include <immintrin.h>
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
void Cascade(benchmark::State& s) {
  Run(s, [](std::vector<TEqBand>& bands, const float* in, float* buf, int frames) {
    TEqBand* ptrs[7];
    for (int k = 0; k < 7; ++k) ptrs[k] = &bands[size_t(k)];
    BiquadCascadeStereo(ptrs, 7, in, buf, frames);
  });
}
// The path the processor gets by default.
void BM_CascadeKernel(benchmark::State& s) {
  DSP_FiltersStartup();
  Cascade(s);
}
void BM_CascadeSse2(benchmark::State& s) {
  if (!SetCascadeIsa(TCascadeIsa::Sse2)) return s.SkipWithError("no SSE2 cascade in this build");
  Cascade(s);
  DSP_FiltersStartup();
}
void BM_CascadeAvx2(benchmark::State& s) {
  if (!SetCascadeIsa(TCascadeIsa::Avx2)) return s.SkipWithError("no AVX2 cascade on this processor");
  Cascade(s);
  DSP_FiltersStartup();
}
// Every band idle: the block is only copied to the output.
void BM_AllBandsIdle(benchmark::State& s) {
  Run(s, [](std::vector<TEqBand>&, const float* in, float* buf, int frames) {
    BiquadCascadeStereo(nullptr, 0, in, buf, frames);
  });
}

BENCHMARK(BM_PlainLoop)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_PerBandKernel)->Arg(32)->Arg(256)->Arg(4096);
BENCHMARK(BM_CascadeKernel)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(4096);
BENCHMARK(BM_CascadeSse2)->Arg(256);
BENCHMARK(BM_CascadeAvx2)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->Arg(4096);
BENCHMARK(BM_AllBandsIdle)->Arg(256);

#if defined(__x86_64__)
// The core clock against the time-stamp counter: a chain of dependent integer
// additions, one core cycle each on every x86-64 core.
void BM_CoreClock(benchmark::State& state) {
  constexpr int Adds = 1000;
  uint64_t v = 0, ticks = 0;
  for (auto _ : state) {
    const uint64_t t0 = Ticks();
    asm volatile(".rept 1000\n\taddq $1, %0\n\t.endr" : "+r"(v));
    ticks += Ticks() - t0;
  }
  benchmark::DoNotOptimize(v);
  state.counters["tsc/cycle"] = double(ticks) / double(state.iterations() * uint64_t(Adds));
}
BENCHMARK(BM_CoreClock);

// One band's feedback chain as the kernels run it: y1 times a1, subtracted, the
// a2 term subtracted, B0 x added, rounded to single and back. Only the chain is
// timed: the other terms are loop constants. A macro, so that the AVX2 copy is
// compiled for AVX2 in full.
#define FEEDBACK_CHAIN(SET, MUL, ADD, SUB, ROUND)                                                       \
  constexpr int Steps = 256;                                                                           \
  auto y = SET(0.25), a1 = SET(-0.5), t0 = SET(0.125), a2y2 = SET(0.0625), b0x = SET(0.5);             \
  benchmark::DoNotOptimize(a1); benchmark::DoNotOptimize(t0);                                          \
  benchmark::DoNotOptimize(a2y2); benchmark::DoNotOptimize(b0x);                                       \
  uint64_t ticks = 0;                                                                                  \
  for (auto _ : state) {                                                                               \
    const uint64_t start = Ticks();                                                                    \
    for (int i = 0; i < Steps; ++i) y = ROUND(ADD(SUB(SUB(t0, MUL(a1, y)), a2y2), b0x));               \
    ticks += Ticks() - start;                                                                          \
    benchmark::DoNotOptimize(y);                                                                       \
  }                                                                                                    \
  state.counters["tsc/step"] = double(ticks) / double(state.iterations() * uint64_t(Steps))

inline __m128d RoundSse2(__m128d v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
void BM_FeedbackChainSse2(benchmark::State& state) {
  FEEDBACK_CHAIN(_mm_set1_pd, _mm_mul_pd, _mm_add_pd, _mm_sub_pd, RoundSse2);
}
BENCHMARK(BM_FeedbackChainSse2);

#define AVX2 __attribute__((target("avx2")))
AVX2 inline __m256d RoundAvx2(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
AVX2 void FeedbackChainAvx2(benchmark::State& state) {
  FEEDBACK_CHAIN(_mm256_set1_pd, _mm256_mul_pd, _mm256_add_pd, _mm256_sub_pd, RoundAvx2);
}
void BM_FeedbackChainAvx2(benchmark::State& s) {
  if (!CascadeIsaSupported(TCascadeIsa::Avx2)) return s.SkipWithError("no AVX2");
  FeedbackChainAvx2(s);
}
BENCHMARK(BM_FeedbackChainAvx2);

// The eight-lane cascade rounds to single on the bit pattern, halves away
// from zero (its check for halves and the range is off the chain).
#define AVX512 __attribute__((target("avx512f,avx512dq,avx512vl")))
AVX512 inline __m512d RoundAvx512(__m512d v) {
  const __m512i up = _mm512_add_epi64(_mm512_castpd_si512(v), _mm512_set1_epi64(0x10000000));
  return _mm512_castsi512_pd(_mm512_and_si512(up, _mm512_set1_epi64(~int64_t(0x1FFFFFFF))));
}
AVX512 void FeedbackChainAvx512(benchmark::State& state) {
  FEEDBACK_CHAIN(_mm512_set1_pd, _mm512_mul_pd, _mm512_add_pd, _mm512_sub_pd, RoundAvx512);
}
void BM_FeedbackChainAvx512(benchmark::State& s) {
  if (!CascadeIsaSupported(TCascadeIsa::Avx512)) return s.SkipWithError("no AVX-512");
  FeedbackChainAvx512(s);
}
BENCHMARK(BM_FeedbackChainAvx512);
#endif

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  DSP_FiltersStartup();
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Core cycles per TSC tick; zero when the clock was not measured.
  const double tscPerCycle = reporter.Counter("BM_CoreClock", "tsc/cycle");
  auto cycles = [&](double tsc) { return tscPerCycle > 0 ? tsc / tscPerCycle : 0.0; };
  std::printf("\nSpeed-up against the plain scalar loop (same run)%s:\n", reporter.FromMedians() ? " (medians)" : "");
  for (const char* size : {"32", "256", "4096"}) {
    const double plain = reporter.Time(std::string("BM_PlainLoop/") + size);
    if (plain <= 0) continue;
    for (const char* name : {"BM_PerBandKernel/", "BM_CascadeKernel/", "BM_CascadeSse2/", "BM_CascadeAvx2/"}) {
      const std::string n = name + std::string(size);
      const double ns = reporter.Time(n);
      if (ns <= 0) continue;
      const double tsc = reporter.Counter(n, "tsc/frame");
      std::printf("  %-24s %6.2fx   (%.1f TSC ticks, %.1f core cycles per frame)\n", n.c_str(), plain / ns,
                  tsc, cycles(tsc));
    }
  }
  if (tscPerCycle > 0) {
    std::printf("Core clock: %.3f TSC ticks per core cycle (dependent adds, same run).\n", tscPerCycle);
    // With every band in flight the cascade is bound by one band's feedback
    // chain per frame; band after band pays it once per band.
    const char* chains[][2] = {{"BM_FeedbackChainSse2", "BM_CascadeSse2/256"},
                               {"BM_FeedbackChainAvx2", "BM_CascadeAvx2/256"},
                               {"BM_FeedbackChainAvx512", "BM_CascadeKernel/256"}};
    for (const auto& c : chains) {
      const double chain = cycles(reporter.Counter(c[0], "tsc/step"));
      const double cascade = cycles(reporter.Counter(c[1], "tsc/frame"));
      if (chain <= 0 || cascade <= 0) continue;
      std::printf("  %-20s %.1f core cycles (floor per frame); %-20s %.1f cycles per frame, %.0f %% of the floor's speed\n",
                  c[0], chain, c[1], cascade, 100.0 * chain / cascade);
    }
  }
  return 0;
}

// Built with -mavx2 and without fused multiply-adds: each lane does the scalar
// kernel's double arithmetic in its order, so the result stays bit for bit.
// Nothing here may be an inline function shared with other units, or the
// linker could hand AVX2 code to a processor without it.
#include "dsp/CascadeAvx2.h"

#if defined(TAMBER_CASCADE_AVX2)
#include <immintrin.h>

#include <cstddef>

#include "dsp/SoundProcs.h"

namespace {

// Band 2j in lanes 0 (left) and 1 (right), band 2j + 1 in lanes 2 and 3.
using Vec = __m256d;
inline Vec Mul(Vec a, Vec b) { return _mm256_mul_pd(a, b); }
inline Vec Add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
inline Vec Sub(Vec a, Vec b) { return _mm256_sub_pd(a, b); }
inline Vec RoundToSingle(Vec v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }
inline __m128d LoadFrame(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline void StoreFrame(float* p, __m128d v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
}
// Band 2j's input is band 2j - 1's last output (the high half of the pair
// below), band 2j + 1's is band 2j's (the low half of this pair).
inline Vec PairInput(Vec below, Vec own) { return _mm256_permute2f128_pd(below, own, 0x21); }
inline Vec FirstPairInput(__m128d frame, Vec own) {
  return _mm256_insertf128_pd(_mm256_castpd128_pd256(frame), _mm256_castpd256_pd128(own), 1);
}

// Four pairs' coefficients and histories do not fit in sixteen registers, and
// when the compiler spills an output the feedback chain pays a store and a
// load every frame. So only the outputs live in registers; the coefficients
// and the inputs stay in memory, read as operands off the chain.
struct PairMemory {
  Vec b0, b1, b2, a1, a2;
  Vec x[2];  // slot P the previous input, 1 - P the one before
};

inline Vec LaneMask(bool lo, bool hi) {
  const long long l = lo ? -1 : 0, h = hi ? -1 : 0;
  return _mm256_castsi256_pd(_mm256_set_epi64x(h, h, l, l));
}

// `hi` is null for the upper half of an odd count: its lanes run on zero
// coefficients and are never stored.
void LoadPair(const TEqBand* lo, const TEqBand* hi, PairMemory& m, Vec (&y)[2]) {
  auto coef = [&](float TEqBand::*c) {
    const double l = lo->*c, h = hi ? hi->*c : 0.0;
    return _mm256_set_pd(h, h, l, l);
  };
  auto hist = [&](int i) {
    return _mm256_set_pd(hi ? hi->History[i + 1] : 0.0, hi ? hi->History[i] : 0.0, lo->History[i + 1],
                         lo->History[i]);
  };
  m.b0 = coef(&TEqBand::B0); m.b1 = coef(&TEqBand::B1); m.b2 = coef(&TEqBand::B2);
  m.a1 = coef(&TEqBand::A1); m.a2 = coef(&TEqBand::A2);
  m.x[0] = hist(0); m.x[1] = hist(2); y[0] = hist(4); y[1] = hist(6);
}

void StorePair(const PairMemory& m, const Vec (&y)[2], TEqBand* lo, TEqBand* hi) {
  const Vec v[4] = {m.x[0], m.x[1], y[0], y[1]};
  for (int i = 0; i < 4; ++i) {
    alignas(32) double d[4];
    _mm256_store_pd(d, v[i]);
    lo->History[2 * i] = float(d[0]); lo->History[2 * i + 1] = float(d[1]);
    if (hi) { hi->History[2 * i] = float(d[2]); hi->History[2 * i + 1] = float(d[3]); }
  }
  FlushDenormals(lo->History);
  if (hi) FlushDenormals(hi->History);
}

// The scalar kernel's sum in its order, for both bands of a pair.
[[gnu::always_inline]] inline Vec Sum(const PairMemory& m, Vec in, Vec x1, Vec x2, Vec y1, Vec y2) {
  Vec t = Add(Mul(m.b1, x1), Mul(m.b2, x2));
  t = Sub(t, Mul(m.a1, y1));
  t = Sub(t, Mul(m.a2, y2));
  t = Add(t, Mul(m.b0, in));
  return RoundToSingle(t);
}

// The same wavefront as the two-lane cascade: at step s band k filters frame
// s - k, so the bands' feedback chains run side by side. Band 2j's input is
// band 2j - 1's previous output (the high half of the pair below), band
// 2j + 1's is band 2j's (the low half of its own pair); the last band writes
// frame s - K + 1, which band 0 read at this step or before.
template <int K>
struct Wavefront {
  static constexpr int NP = (K + 1) / 2;
  PairMemory* m;
  Vec y[NP][2];  // slot P the previous outputs, 1 - P the ones before

  static __m128d LastBand(Vec v) {
    if constexpr (K % 2 == 0)
      return _mm256_extractf128_pd(v, 1);
    else
      return _mm256_castpd256_pd128(v);
  }

  // Every band busy. Each pair writes the older slot, so the outputs of the
  // step before stay readable throughout.
  template <int P>
  [[gnu::always_inline]] inline void FullStep(const float* src, float* dst, ptrdiff_t s) {
    // An opaque pointer each step: the compiler must not hoist the loads of
    // the coefficients out of the loop, only to spill them again.
    PairMemory* m = this->m;
    asm("" : "+r"(m));
#pragma GCC unroll 4
    for (int j = NP - 1; j >= 0; --j) {
      const Vec in = j == 0 ? FirstPairInput(LoadFrame(src + 2 * s), y[0][P]) : PairInput(y[j - 1][P], y[j][P]);
      y[j][1 - P] = Sum(m[j], in, m[j].x[P], m[j].x[1 - P], y[j][P], y[j][1 - P]);
      m[j].x[1 - P] = in;
    }
    StoreFrame(dst + 2 * (s - (K - 1)), LastBand(y[NP - 1][1 - P]));
  }

  static bool Active(ptrdiff_t s, int k, int32_t frames) { return k < K && s - k >= 0 && s - k < frames; }

  // A step at either end of the block, where some bands have no frame: those
  // keep their history. Newest values in slot 0; pairs from the top down, so
  // that each reads the outputs of the step before.
  void PartialStep(const float* src, float* dst, ptrdiff_t s, int32_t frames) {
    for (int j = NP - 1; j >= 0; --j) {
      const bool lo = Active(s, 2 * j, frames), hi = Active(s, 2 * j + 1, frames);
      if (!lo && !hi) continue;
      const Vec in = j == 0 ? FirstPairInput(lo ? LoadFrame(src + 2 * s) : _mm_setzero_pd(), y[0][0])
                            : PairInput(y[j - 1][0], y[j][0]);
      const Vec out = Sum(m[j], in, m[j].x[0], m[j].x[1], y[j][0], y[j][1]);
      const Vec a = LaneMask(lo, hi);
      m[j].x[1] = _mm256_blendv_pd(m[j].x[1], m[j].x[0], a); m[j].x[0] = _mm256_blendv_pd(m[j].x[0], in, a);
      y[j][1] = _mm256_blendv_pd(y[j][1], y[j][0], a); y[j][0] = _mm256_blendv_pd(y[j][0], out, a);
    }
    if (Active(s, K - 1, frames)) StoreFrame(dst + 2 * (s - (K - 1)), LastBand(y[NP - 1][0]));
  }
};

template <int K>
void CascadeK(TEqBand* const* bands, const float* src, float* dst, int32_t frames) {
  using W = Wavefront<K>;
  PairMemory memory[W::NP];
  // Seen from outside, so that the compiler leaves it in memory.
  asm volatile("" : : "r"(memory) : "memory");
  W w;
  w.m = memory;
  for (int j = 0; j < W::NP; ++j) LoadPair(bands[2 * j], 2 * j + 1 < K ? bands[2 * j + 1] : nullptr, memory[j], w.y[j]);

  const ptrdiff_t total = ptrdiff_t(frames) + K - 1;  // steps
  ptrdiff_t s = 0;
  for (; s < K - 1 && s < total; ++s) w.PartialStep(src, dst, s, frames);
  // Two steps at a time so that the slots come back to 0.
  for (; s + 1 < frames; s += 2) {
    w.template FullStep<0>(src, dst, s);
    w.template FullStep<1>(src, dst, s + 1);
  }
  for (; s < total; ++s) w.PartialStep(src, dst, s, frames);
  for (int j = 0; j < W::NP; ++j) StorePair(memory[j], w.y[j], bands[2 * j], 2 * j + 1 < K ? bands[2 * j + 1] : nullptr);
}

using CascadeFn = void (*)(TEqBand* const*, const float*, float*, int32_t);
constexpr CascadeFn CascadeTable[9] = {
    nullptr, CascadeK<1>, CascadeK<2>, CascadeK<3>, CascadeK<4>, CascadeK<5>, CascadeK<6>, CascadeK<7>, CascadeK<8>,
};
}  // namespace

void CascadeStereoAvx2(TEqBand* const* bands, int count, const float* source, float* destination,
                       int32_t frames) {
  CascadeTable[count](bands, source, destination, frames);
}
#endif

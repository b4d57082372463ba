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

struct PairState {
  Vec b0, b1, b2, a1, a2;
  // Slot P holds the previous input and output, slot 1 - P the ones before.
  Vec x[2], y[2];

  // `hi` is null for the upper half of an odd count: its lanes run on zero
  // coefficients and are never stored.
  void Load(const TEqBand* lo, const TEqBand* hi) {
    auto coef = [&](float TEqBand::*m) {
      const double l = lo->*m, h = hi ? hi->*m : 0.0;
      return _mm256_set_pd(h, h, l, l);
    };
    auto hist = [&](int i) {
      return _mm256_set_pd(hi ? hi->History[i + 1] : 0.0, hi ? hi->History[i] : 0.0, lo->History[i + 1],
                           lo->History[i]);
    };
    b0 = coef(&TEqBand::B0); b1 = coef(&TEqBand::B1); b2 = coef(&TEqBand::B2);
    a1 = coef(&TEqBand::A1); a2 = coef(&TEqBand::A2);
    x[0] = hist(0); x[1] = hist(2); y[0] = hist(4); y[1] = hist(6);
  }
  void Store(TEqBand* lo, TEqBand* hi) const {
    const Vec v[4] = {x[0], x[1], y[0], y[1]};
    for (int i = 0; i < 4; ++i) {
      alignas(32) double d[4];
      _mm256_store_pd(d, v[i]);
      lo->History[2 * i] = float(d[0]); lo->History[2 * i + 1] = float(d[1]);
      if (hi) { hi->History[2 * i] = float(d[2]); hi->History[2 * i + 1] = float(d[3]); }
    }
    FlushDenormals(lo->History);
    if (hi) FlushDenormals(hi->History);
  }
  inline Vec Sum(Vec in, Vec x1, Vec x2, Vec y1, Vec y2) const {
    Vec t = Add(Mul(b1, x1), Mul(b2, x2));
    t = Sub(t, Mul(a1, y1));
    t = Sub(t, Mul(a2, y2));
    t = Add(t, Mul(b0, in));
    return RoundToSingle(t);
  }
  // One frame for both bands; the new values overwrite the older slot.
  template <int P>
  inline Vec Step(Vec in) {
    const Vec out = Sum(in, x[P], x[1 - P], y[P], y[1 - P]);
    x[1 - P] = in; y[1 - P] = out;
    return out;
  }
  // One frame for the lanes in `active`, newest values kept in slot 0; the
  // other lanes keep their history.
  inline Vec MaskedStep(Vec in, Vec active) {
    const Vec out = Sum(in, x[0], x[1], y[0], y[1]);
    x[1] = _mm256_blendv_pd(x[1], x[0], active); x[0] = _mm256_blendv_pd(x[0], in, active);
    y[1] = _mm256_blendv_pd(y[1], y[0], active); y[0] = _mm256_blendv_pd(y[0], out, active);
    return out;
  }
};

inline Vec LaneMask(bool lo, bool hi) {
  const long long l = lo ? -1 : 0, h = hi ? -1 : 0;
  return _mm256_castsi256_pd(_mm256_set_epi64x(h, h, l, l));
}

// The same wavefront as the two-lane cascade: at step s band k filters frame
// s - k. Pairs go from the top down so that each reads the outputs of the step
// before; the last band writes frame s - K + 1, long after band 0 read it.
template <int K>
void CascadeK(TEqBand* const* bands, const float* src, float* dst, int32_t frames) {
  constexpr int NP = (K + 1) / 2;
  PairState st[NP];
  Vec out[NP];
#pragma GCC unroll 4
  for (int j = 0; j < NP; ++j) {
    st[j].Load(bands[2 * j], 2 * j + 1 < K ? bands[2 * j + 1] : nullptr);
    out[j] = _mm256_setzero_pd();
  }
  auto lastBand = [](Vec v) {
    if constexpr (K % 2 == 0)
      return _mm256_extractf128_pd(v, 1);
    else
      return _mm256_castpd256_pd128(v);
  };

  auto fullStep = [&]<int P>(ptrdiff_t s) {
#pragma GCC unroll 4
    for (int j = NP - 1; j >= 0; --j) {
      const Vec in = j == 0 ? FirstPairInput(LoadFrame(src + 2 * s), out[0]) : PairInput(out[j - 1], out[j]);
      out[j] = st[j].template Step<P>(in);
    }
    StoreFrame(dst + 2 * (s - (K - 1)), lastBand(out[NP - 1]));
  };
  auto active = [&](ptrdiff_t s, int k) { return k < K && s - k >= 0 && s - k < frames; };
  auto partialStep = [&](ptrdiff_t s) {
#pragma GCC unroll 4
    for (int j = NP - 1; j >= 0; --j) {
      const bool lo = active(s, 2 * j), hi = active(s, 2 * j + 1);
      if (!lo && !hi) continue;
      Vec in;
      if (j == 0)
        in = FirstPairInput(lo ? LoadFrame(src + 2 * s) : _mm_setzero_pd(), out[0]);
      else
        in = PairInput(out[j - 1], out[j]);
      out[j] = st[j].MaskedStep(in, LaneMask(lo, hi));
    }
    if (active(s, K - 1)) StoreFrame(dst + 2 * (s - (K - 1)), lastBand(out[NP - 1]));
  };

  const ptrdiff_t total = ptrdiff_t(frames) + K - 1;  // steps
  ptrdiff_t s = 0;
  for (; s < K - 1 && s < total; ++s) partialStep(s);
  // Every band busy, two steps at a time so that the slots come back to 0.
  for (; s + 1 < frames; s += 2) {
    fullStep.template operator()<0>(s);
    fullStep.template operator()<1>(s + 1);
  }
  for (; s < total; ++s) partialStep(s);
#pragma GCC unroll 4
  for (int j = 0; j < NP; ++j) st[j].Store(bands[2 * j], 2 * j + 1 < K ? bands[2 * j + 1] : nullptr);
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

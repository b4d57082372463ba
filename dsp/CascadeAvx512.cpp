// Built for AVX-512 and without fused multiply-adds (-ffp-contract=off): each
// lane does the scalar kernel's double arithmetic in its order, so the result
// stays bit for bit. Nothing here may be an inline function shared with other
// units, or the linker could hand AVX-512 code to a processor without it.
#include "dsp/CascadeAvx512.h"

#if defined(TAMBER_CASCADE_AVX512)
// GCC 12's AVX-512 conversion intrinsics pass an undefined vector on purpose
// and then warn about it where they are inlined.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cstddef>
#include <cstring>
#include <utility>


namespace {

// Bands 4j .. 4j + 3 of a wavefront in register j, each as a left and right pair.
using Vec = __m512d;
inline Vec Mul(Vec a, Vec b) { return _mm512_mul_pd(a, b); }
inline Vec Add(Vec a, Vec b) { return _mm512_add_pd(a, b); }
inline Vec Sub(Vec a, Vec b) { return _mm512_sub_pd(a, b); }
inline __m512i Int(int64_t v) { return _mm512_set1_epi64(v); }

// The round trip through single precision costs twice the arithmetic of a
// step on eight lanes. For a magnitude of zero or in single precision's normal
// range, short of where it rounds to infinity, and not halfway between two
// singles, the rounding is this: add half of the dropped 29 bits of the
// double's significand and drop them (a carry into the exponent is right
// too). Halves (which go to even), lanes outside that range and NaNs take the
// conversions; lanes no band uses are left out of the check.
inline Vec RoundToSingle(Vec v, __mmask8 used) {
  const __m512i w = _mm512_castpd_si512(v);
  Vec r = _mm512_castsi512_pd(_mm512_and_si512(_mm512_add_epi64(w, Int(0x10000000)), Int(~int64_t(0x1FFFFFFF))));
  const __m512i a = _mm512_and_si512(w, Int(INT64_MAX));
  // 0 < |v| < 2^-126, |v| from halfway between FLT_MAX and 2^128 up, a half.
  const __mmask8 tiny = _mm512_mask_cmplt_epu64_mask(used, _mm512_sub_epi64(a, Int(1)), Int(0x380FFFFFFFFFFFFF));
  const __mmask8 huge = _mm512_mask_cmpge_epu64_mask(used, a, Int(0x47EFFFFFF0000000));
  const __mmask8 half = _mm512_mask_cmpeq_epu64_mask(used, _mm512_and_si512(w, Int(0x1FFFFFFF)), Int(0x10000000));
  const __mmask8 other = tiny | huge | half;
  if (other) [[unlikely]]
    r = _mm512_mask_mov_pd(r, other, _mm512_cvtps_pd(_mm512_cvtpd_ps(v)));
  return r;
}

// The frame's left and right in every pair of lanes.
inline Vec FrameInput(const float* p) {
  int64_t bits;
  std::memcpy(&bits, p, sizeof bits);
  return _mm512_cvtps_pd(_mm256_castsi256_ps(_mm256_set1_epi64x(bits)));
}
inline void StoreFrame(float* p, __m128d v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
}
// Each band's input is an output of the band below: one pair of lanes up, the
// lowest pair from the register below (or the frame).
inline Vec Inputs(Vec own, Vec below) {
  return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(own), _mm512_castpd_si512(below), 6));
}

// A wavefront over the bands with two steps between neighbours: at step s band
// k filters frame s - 2k, so its input is what band k - 1 produced two steps
// earlier. The lane shift that brings it over takes a third of a step's
// chain; two steps ahead it stays off the chain. The last band writes frame
// s - 2K + 2, which band 0 read at this step or before (in place is exact).
template <int K>
struct Wavefront {
  static constexpr int NR = (K + 3) / 4;
  static constexpr int Skew = 2;
  Vec b0[NR], b1[NR], b2[NR], a1[NR], a2[NR];
  Vec x[NR][2], y[NR][2];  // slot P the previous input and output, 1 - P the ones before
  // At either end of the block: each register's outputs of the last two steps,
  // whatever its lanes did.
  Vec out1[NR] = {}, out2[NR] = {};

  // The lanes of register j that carry a band.
  static constexpr __mmask8 Used(int j) {
    const int n = K - 4 * j >= 4 ? 4 : K - 4 * j;
    return __mmask8((1u << (2 * n)) - 1u);
  }
  static __m128d LastBand(Vec v) { return _mm512_extractf64x2_pd(v, (K - 1) % 4); }

  // Gathered from and scattered to the bands by byte offset from the first.
  __m512i Offsets(TEqBand* const* bands, int j) const {
    alignas(64) int64_t o[8] = {};
    const char* base = reinterpret_cast<const char*>(bands[0]);
    for (int i = 0; i < 4 && 4 * j + i < K; ++i) {
      const int64_t d = reinterpret_cast<const char*>(bands[4 * j + i]) - base;
      o[2 * i] = d;
      o[2 * i + 1] = d;
    }
    return _mm512_load_si512(o);
  }
  static Vec Gather(const TEqBand* base, __m512i offsets, __mmask8 used, size_t field, int right) {
    const __m512i at = _mm512_add_epi64(offsets, _mm512_set_epi64(right, 0, right, 0, right, 0, right, 0));
    const __m256 v = _mm512_mask_i64gather_ps(_mm256_setzero_ps(), used, at, reinterpret_cast<const char*>(base) + field, 1);
    return _mm512_cvtps_pd(v);
  }
  void Load(TEqBand* const* bands) {
    const TEqBand* base = bands[0];
    for (int j = 0; j < NR; ++j) {
      const __m512i o = Offsets(bands, j);
      const __mmask8 u = Used(j);
      b0[j] = Gather(base, o, u, offsetof(TEqBand, B0), 0);
      b1[j] = Gather(base, o, u, offsetof(TEqBand, B1), 0);
      b2[j] = Gather(base, o, u, offsetof(TEqBand, B2), 0);
      a1[j] = Gather(base, o, u, offsetof(TEqBand, A1), 0);
      a2[j] = Gather(base, o, u, offsetof(TEqBand, A2), 0);
      const size_t h = offsetof(TEqBand, History);
      x[j][0] = Gather(base, o, u, h + 0, 4);
      x[j][1] = Gather(base, o, u, h + 8, 4);
      y[j][0] = Gather(base, o, u, h + 16, 4);
      y[j][1] = Gather(base, o, u, h + 24, 4);
    }
  }
  void Store(TEqBand* const* bands) const {
    char* base = reinterpret_cast<char*>(bands[0]);
    const __m512i right = _mm512_set_epi64(4, 0, 4, 0, 4, 0, 4, 0);
    for (int j = 0; j < NR; ++j) {
      const __m512i o = _mm512_add_epi64(Offsets(bands, j), right);
      const Vec v[4] = {x[j][0], x[j][1], y[j][0], y[j][1]};
      for (int i = 0; i < 4; ++i) {
        // FlushDenormals on the way out: below 2^-24 in magnitude becomes +0
        // (a NaN compares false and stays). Every value is an exact single.
        const Vec magnitude = _mm512_abs_pd(v[i]);
        const Vec kept = _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(DenormalThreshold), _CMP_NLT_UQ), v[i]);
        _mm512_mask_i64scatter_ps(base + offsetof(TEqBand, History) + 8 * i, Used(j), o, _mm512_cvtpd_ps(kept), 1);
      }
    }
  }

  // The scalar kernel's sum in its order.
  [[gnu::always_inline]] inline Vec Sum(int j, Vec in, Vec x1, Vec x2, Vec y1, Vec y2) const {
    Vec t = Add(Mul(b1[j], x1), Mul(b2[j], x2));
    t = Sub(t, Mul(a1[j], y1));
    t = Sub(t, Mul(a2[j], y2));
    t = Add(t, Mul(b0[j], in));
    return RoundToSingle(t, Used(j));
  }

  // Every band busy, and busy the two steps before: the outputs of two steps
  // ago are the older slot, read here before each register overwrites it.
  // Registers from the top down, so that the one below is read first.
  template <int P>
  [[gnu::always_inline]] inline void FullStep(const float* src, float* dst, ptrdiff_t s) {
    const Vec frame = FrameInput(src + 2 * s);
#pragma GCC unroll 2
    for (int j = NR - 1; j >= 0; --j) {
      const Vec in = Inputs(y[j][1 - P], j == 0 ? frame : y[j - 1][1 - P]);
      y[j][1 - P] = Sum(j, in, x[j][P], x[j][1 - P], y[j][P], y[j][1 - P]);
      x[j][1 - P] = in;
    }
    StoreFrame(dst + 2 * (s - Skew * (K - 1)), LastBand(y[NR - 1][1 - P]));
  }
  // After full steps the slots hold the last two outputs.
  void OutputsFromSlots() {
    for (int j = 0; j < NR; ++j) { out1[j] = y[j][0]; out2[j] = y[j][1]; }
  }

  // One step with newest values in slot 0, for any set of bands: those without
  // a frame keep their history. A band that runs here had the band below run
  // two steps ago. It takes the odd step after the pairs.
  void PartialStep(const float* src, float* dst, ptrdiff_t s, int32_t frames) {
    const Vec frame = s < frames ? FrameInput(src + 2 * s) : _mm512_setzero_pd();
    for (int j = NR - 1; j >= 0; --j) {
      unsigned active = 0;
      for (int i = 0; i < 4; ++i) {
        const ptrdiff_t n = s - Skew * (4 * j + i);
        if (4 * j + i < K && n >= 0 && n < frames) active |= 3u << (2 * i);
      }
      const __mmask8 a = __mmask8(active);
      const Vec in = Inputs(out2[j], j == 0 ? frame : out2[j - 1]);
      const Vec out = active ? Sum(j, in, x[j][0], x[j][1], y[j][0], y[j][1]) : _mm512_setzero_pd();
      x[j][1] = _mm512_mask_mov_pd(x[j][1], a, x[j][0]); x[j][0] = _mm512_mask_mov_pd(x[j][0], a, in);
      y[j][1] = _mm512_mask_mov_pd(y[j][1], a, y[j][0]); y[j][0] = _mm512_mask_mov_pd(y[j][0], a, out);
      out2[j] = out1[j];
      out1[j] = out;
    }
    const ptrdiff_t last = s - Skew * (K - 1);
    if (last >= 0 && last < frames) StoreFrame(dst + 2 * last, LastBand(y[NR - 1][0]));
  }
  // The same steps where the block is longer than the wavefront: step T of
  // the filling (Lead) or of the draining, its bands known when compiled.
  static constexpr unsigned ActiveLanes(bool lead, int t, int j) {
    unsigned active = 0;
    for (int i = 0; i < 4; ++i) {
      const int k = 4 * j + i;
      if (k < K && (lead ? t >= Skew * k : t < Skew * k)) active |= 3u << (2 * i);
    }
    return active;
  }
  template <bool Lead, int T, int J>
  [[gnu::always_inline]] inline void KnownRegisterStep(Vec frame) {
    constexpr unsigned active = ActiveLanes(Lead, T, J);
    Vec out = _mm512_setzero_pd();
    if constexpr (active != 0) {
      const Vec in = Inputs(out2[J], J == 0 ? frame : out2[J > 0 ? J - 1 : 0]);
      out = Sum(J, in, x[J][0], x[J][1], y[J][0], y[J][1]);
      if constexpr (active == Used(J)) {
        x[J][1] = x[J][0]; x[J][0] = in; y[J][1] = y[J][0]; y[J][0] = out;
      } else {
        const __mmask8 a = __mmask8(active);
        x[J][1] = _mm512_mask_mov_pd(x[J][1], a, x[J][0]); x[J][0] = _mm512_mask_mov_pd(x[J][0], a, in);
        y[J][1] = _mm512_mask_mov_pd(y[J][1], a, y[J][0]); y[J][0] = _mm512_mask_mov_pd(y[J][0], a, out);
      }
    }
    out2[J] = out1[J];
    out1[J] = out;
  }
  template <bool Lead, int T>
  [[gnu::always_inline]] inline void KnownStep(const float* src, float* dst, ptrdiff_t s) {
    const Vec frame = Lead ? FrameInput(src + 2 * s) : _mm512_setzero_pd();
    // From the top down: each register reads the one below as it was.
    if constexpr (NR == 2) KnownRegisterStep<Lead, T, 1>(frame);
    KnownRegisterStep<Lead, T, 0>(frame);
    if constexpr (!Lead) StoreFrame(dst + 2 * (s - Skew * (K - 1)), LastBand(y[NR - 1][0]));
  }
  template <bool Lead, int... T>
  [[gnu::always_inline]] inline void KnownSteps(const float* src, float* dst, ptrdiff_t s,
                                                std::integer_sequence<int, T...>) {
    (KnownStep<Lead, T>(src, dst, s + T), ...);
  }
};

template <int K>
void CascadeK(TEqBand* const* bands, const float* src, float* dst, int32_t frames) {
  using W = Wavefront<K>;
  W w;
  w.Load(bands);
  constexpr ptrdiff_t Fill = W::Skew * (K - 1);  // steps before the last band starts
  // Blocks longer than the filling and draining only: every step's bands known.
  static_assert(W::Skew * (K - 1) + 2 <= CascadeAvx512MinFrames);
  constexpr auto steps = std::make_integer_sequence<int, int(Fill)>();
  w.template KnownSteps<true>(src, dst, 0, steps);
  ptrdiff_t s = Fill;
  for (; s + 1 < frames; s += 2) {
    w.template FullStep<0>(src, dst, s);
    w.template FullStep<1>(src, dst, s + 1);
  }
  w.OutputsFromSlots();
  if (s < frames) w.PartialStep(src, dst, s++, frames);
  w.template KnownSteps<false>(src, dst, s, steps);
  w.Store(bands);
}

using CascadeFn = void (*)(TEqBand* const*, const float*, float*, int32_t);
constexpr CascadeFn CascadeTable[9] = {
    nullptr, CascadeK<1>, CascadeK<2>, CascadeK<3>, CascadeK<4>, CascadeK<5>, CascadeK<6>, CascadeK<7>, CascadeK<8>,
};
}  // namespace

bool CascadeStereoAvx512(TEqBand* const* bands, int count, const float* source, float* destination,
                         int32_t frames) {
  if (frames < CascadeAvx512MinFrames || (_mm_getcsr() & _MM_ROUND_MASK)) return false;
  CascadeTable[count](bands, source, destination, frames);
  return true;
}
#endif

#include "dsp/DSP_Filters.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>

#include "dsp/CascadeAvx2.h"
#include "dsp/CascadeAvx512.h"
#include "dsp/SoundProcs.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

TBiquadStereoProc BiquadStereoProc = BiquadStereo;

namespace {
TCascadeIsa WidestCascadeIsa() {
  for (TCascadeIsa isa : {TCascadeIsa::Avx512, TCascadeIsa::Avx2, TCascadeIsa::Sse2})
    if (CascadeIsaSupported(isa)) return isa;
  return TCascadeIsa::Portable;
}
TCascadeIsa SelectedIsa = WidestCascadeIsa();
}  // namespace

void DSP_FiltersStartup() {
  BiquadStereoProc = BiquadStereo;
  SelectedIsa = WidestCascadeIsa();
}

bool CascadeIsaSupported(TCascadeIsa isa) {
  switch (isa) {
    case TCascadeIsa::Portable:
      return true;
    case TCascadeIsa::Sse2:
#if defined(__SSE2__)
      return true;
#else
      return false;
#endif
    case TCascadeIsa::Avx2:
#if defined(TAMBER_CASCADE_AVX2)
      __builtin_cpu_init();  // may run before the library's own initialiser
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
    case TCascadeIsa::Avx512:
#if defined(TAMBER_CASCADE_AVX512)
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
#else
      return false;
#endif
  }
  return false;
}

TCascadeIsa CascadeIsa() { return SelectedIsa; }

bool SetCascadeIsa(TCascadeIsa isa) {
  if (!CascadeIsaSupported(isa)) return false;
  SelectedIsa = isa;
  return true;
}

namespace {
// A single-precision sin, cos or 10^x is the double result rounded once:
// the float library routines differ from that in the last bit for some inputs.
inline float RoundedSin(float x) { return float(std::sin(double(x))); }
inline float RoundedCos(float x) { return float(std::cos(double(x))); }
inline float RoundedPow10(float x) { return float(std::pow(10.0, double(x))); }
}  // namespace

void DesignBand(TEqBand& band) {
  const float w0 = (TwoPiSingle * band.Frequency) / float(DesignSampleRate);
  const float sn = RoundedSin(w0);
  const float cs = RoundedCos(w0);
  const float A = RoundedPow10(band.GainDb / 40.0f);  // pow(10, +-0) is exactly 1
  float c;
  if (band.Kind == fkPeaking) {
    const double y = Ln2Half * double(band.BandWidth) * double(w0) / double(sn);
    const double sh = std::fabs(y) <= 1e-12 ? 0.0 : std::sinh(y);
    c = float(double(sn) * sh);
  } else {
    const float S = band.BandWidth;
    const float inner = (A * A + 1.0f) / S - (A - 1.0f) * (A - 1.0f);
    c = float(std::sqrt(double(inner)));
  }
  SetCoefficients(band, A, c, sn, cs);
}

void SetCoefficients(TEqBand& band, double A, double c, double sn, double cs) {
  switch (band.Kind) {
    case fkLowPass:
    case fkBandPass:
    case fkHighPass:
    case fkNotch:
    case fkAllPass: {
      const double e = 1.0 / (c + 1.0);
      band.A1 = float(e * cs * -2.0);
      band.A2 = float(e * (1.0 - c));
      switch (band.Kind) {
        case fkLowPass:
          band.B1 = float(e * (1.0 - cs));
          band.B0 = band.B1 * 0.5f;
          band.B2 = band.B0;
          break;
        case fkBandPass:
          band.B0 = float(e * c);
          band.B1 = 0.0f;
          band.B2 = float(e * (0.0 - c));
          break;
        case fkHighPass:
          band.B1 = float(e * (0.0 - (cs + 1.0)));
          band.B0 = (0.0f - band.B1) * 0.5f;
          band.B2 = band.B0;
          break;
        case fkNotch:
          band.B0 = float(e);
          band.B1 = band.A1;
          band.B2 = float(e);
          break;
        default:  // fkAllPass
          band.B0 = band.A2;
          band.B1 = band.A1;
          band.B2 = 1.0f;
          break;
      }
      break;
    }
    case fkLowShelf: {
      const double h = (A - 1.0) * cs, k = c * sn, m = (A + 1.0) * cs;
      const double r = 1.0 / (A + h + k + 1.0);
      band.A1 = float(r * (A + m - 1.0) * -2.0);
      band.A2 = float(r * (A + h - k + 1.0));
      band.B1 = float(r * (2.0 * A * (A - m - 1.0)));
      band.B0 = float(r * (A * (A - h + k + 1.0)));
      band.B2 = float(r * (A * (A - h - k + 1.0)));
      break;
    }
    case fkPeaking: {
      const double t = 1.0 / (c / A + 1.0);
      band.A1 = float(t * cs * -2.0);
      band.A2 = float(t * (1.0 - c / A));
      band.B1 = band.A1;
      band.B0 = float(t * (c * A + 1.0));
      band.B2 = float(t * (1.0 - c * A));
      break;
    }
    case fkHighShelf: {
      const double h = (A - 1.0) * cs, k = c * sn, m = (A + 1.0) * cs;
      const double r = 1.0 / (A - h + k + 1.0);
      band.A1 = float(r * (A - m - 1.0) * 2.0);
      band.A2 = float(r * (A - h - k + 1.0));
      band.B1 = float(r * (-2.0 * A * (A + m - 1.0)));
      band.B0 = float(r * (A * (A + h + k + 1.0)));
      band.B2 = float(r * (A * (A + h - k + 1.0)));
      break;
    }
    default:
      break;  // unknown kinds leave the coefficients as they were
  }
}

void BiquadStereo(const TEqBand& co, float* history, const float* source, float* destination, int32_t frames) {
  const double b0 = co.B0, b1 = co.B1, b2 = co.B2, a1 = co.A1, a2 = co.A2;
  float x1l = history[0], x1r = history[1], x2l = history[2], x2r = history[3];
  float y1l = history[4], y1r = history[5], y2l = history[6], y2r = history[7];
  for (ptrdiff_t n = 0; n < frames; ++n) {  // wide: 2 * n must not overflow
    const float xl = source[2 * n];
    const float yl = float(b1 * x1l + b2 * x2l - a1 * y1l - a2 * y2l + b0 * xl);
    x2l = x1l; x1l = xl; y2l = y1l; y1l = yl;
    destination[2 * n] = yl;
    const float xr = source[2 * n + 1];
    const float yr = float(b1 * x1r + b2 * x2r - a1 * y1r - a2 * y2r + b0 * xr);
    x2r = x1r; x1r = xr; y2r = y1r; y1r = yr;
    destination[2 * n + 1] = yr;
  }
  history[0] = x1l; history[1] = x1r; history[2] = x2l; history[3] = x2r;
  history[4] = y1l; history[5] = y1r; history[6] = y2l; history[7] = y2r;
  FlushDenormals(history);
}

#if defined(__SSE2__)
namespace {

// Left and right in the two lanes of one register, held as doubles; every value
// is an exact f32, so the lane arithmetic is that of the scalar kernel.
using Vec = __m128d;
inline Vec Broadcast(float v) { return _mm_set1_pd(double(v)); }
inline Vec Mul(Vec a, Vec b) { return _mm_mul_pd(a, b); }
inline Vec Add(Vec a, Vec b) { return _mm_add_pd(a, b); }
inline Vec Sub(Vec a, Vec b) { return _mm_sub_pd(a, b); }
inline Vec RoundToSingle(Vec v) { return _mm_cvtps_pd(_mm_cvtpd_ps(v)); }
inline Vec LoadFrame(const float* p) { return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))); }
inline void StoreFrame(float* p, Vec v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v))); }
inline Vec LoadPair(const float* p) { return _mm_set_pd(double(p[1]), double(p[0])); }
inline void StorePair(float* p, Vec v) {
  p[0] = float(_mm_cvtsd_f64(v));
  p[1] = float(_mm_cvtsd_f64(_mm_unpackhi_pd(v, v)));
}

struct BandState {
  Vec b0, b1, b2, a1, a2;
  // Slot P holds the previous input and output, slot 1 - P the ones before.
  Vec x[2], y[2];

  void Load(const TEqBand& band) {
    b0 = Broadcast(band.B0); b1 = Broadcast(band.B1); b2 = Broadcast(band.B2);
    a1 = Broadcast(band.A1); a2 = Broadcast(band.A2);
    x[0] = LoadPair(&band.History[0]); x[1] = LoadPair(&band.History[2]);
    y[0] = LoadPair(&band.History[4]); y[1] = LoadPair(&band.History[6]);
  }
  void Store(TEqBand& band) const {
    StorePair(&band.History[0], x[0]); StorePair(&band.History[2], x[1]);
    StorePair(&band.History[4], y[0]); StorePair(&band.History[6], y[1]);
    FlushDenormals(band.History);
  }
  // One frame, the scalar kernel's sum in its order. The new values overwrite
  // the older slot, so successive steps alternate P and the history never moves.
  template <int P>
  inline Vec Step(Vec in) {
    Vec t = Add(Mul(b1, x[P]), Mul(b2, x[1 - P]));
    t = Sub(t, Mul(a1, y[P]));
    t = Sub(t, Mul(a2, y[1 - P]));
    t = Add(t, Mul(b0, in));
    const Vec out = RoundToSingle(t);
    x[1 - P] = in; y[1 - P] = out;
    return out;
  }
  // One frame that leaves the newest values in slot 0.
  inline Vec StepAndShift(Vec in) {
    const Vec out = Step<0>(in);
    std::swap(x[0], x[1]);
    std::swap(y[0], y[1]);
    return out;
  }
};

// A wavefront over the bands: at step s band k filters frame s - k, so the K
// feedback chains are independent and run side by side. Band k's input is what
// band k - 1 produced one step earlier, kept in pipe[k]. High bands go first:
// each consumes its pipe before the band below refills it, and the last band
// writes frame s - K + 1, which band 0 read K - 1 steps ago (in place is exact).
template <int P, int K>
inline void FullStep(BandState (&st)[K], Vec (&pipe)[K], const float* src, float* dst, ptrdiff_t s) {
#pragma GCC unroll 8
  for (int k = K - 1; k >= 0; --k) {
    const Vec x = k == 0 ? LoadFrame(src + 2 * s) : pipe[k];
    const Vec y = st[k].template Step<P>(x);
    if (k == K - 1)
      StoreFrame(dst + 2 * (s - k), y);
    else
      pipe[k + 1] = y;
  }
}

template <int K>
void CascadeK(TEqBand* const* bands, const float* src, float* dst, int32_t frames) {
  BandState st[K];
  Vec pipe[K] = {};
#pragma GCC unroll 8
  for (int k = 0; k < K; ++k) st[k].Load(*bands[k]);

  // A step at either end of the block, where some bands have no frame.
  auto partialStep = [&](ptrdiff_t s) {
#pragma GCC unroll 8
    for (int k = K - 1; k >= 0; --k) {
      const ptrdiff_t n = s - k;
      if (n < 0 || n >= frames) continue;
      const Vec x = k == 0 ? LoadFrame(src + 2 * n) : pipe[k];
      const Vec y = st[k].StepAndShift(x);
      if (k == K - 1)
        StoreFrame(dst + 2 * n, y);
      else
        pipe[k + 1] = y;
    }
  };

  const ptrdiff_t total = ptrdiff_t(frames) + K - 1;  // steps
  ptrdiff_t s = 0;
  for (; s < K - 1 && s < total; ++s) partialStep(s);
  // Every band busy, two steps at a time so that the slots come back to 0.
  for (; s + 1 < frames; s += 2) {
    FullStep<0>(st, pipe, src, dst, s);
    FullStep<1>(st, pipe, src, dst, s + 1);
  }
  for (; s < total; ++s) partialStep(s);
#pragma GCC unroll 8
  for (int k = 0; k < K; ++k) st[k].Store(*bands[k]);
}

using CascadeFn = void (*)(TEqBand* const*, const float*, float*, int32_t);
constexpr CascadeFn CascadeTable[9] = {
    nullptr, CascadeK<1>, CascadeK<2>, CascadeK<3>, CascadeK<4>,
    CascadeK<5>, CascadeK<6>, CascadeK<7>, CascadeK<8>,
};
}  // namespace
#endif

void BiquadCascadeStereo(TEqBand* const* bands, int count, const float* source, float* destination,
                         int32_t frames) {
  if (frames < 0) frames = 0;
  if (count <= 0) {
    if (source != destination && frames > 0)
      std::memmove(destination, source, sizeof(float) * 2 * size_t(frames));
    return;
  }
  if (SelectedIsa == TCascadeIsa::Portable) {
    // Band after band, which is the result by definition.
    for (int k = 0; k < count; ++k)
      BiquadStereo(*bands[k], bands[k]->History, k == 0 ? source : destination, destination, frames);
    return;
  }
  // More bands than one wavefront holds: the rest run over the result in place.
  constexpr int MaxWavefront = 8;
  for (int done = 0; done < count;) {
    const int k = count - done < MaxWavefront ? count - done : MaxWavefront;
    const float* in = done == 0 ? source : destination;
#if defined(TAMBER_CASCADE_AVX512)
    if (SelectedIsa == TCascadeIsa::Avx512 && CascadeStereoAvx512(bands + done, k, in, destination, frames)) {
      done += k;
      continue;
    }
#endif
#if defined(TAMBER_CASCADE_AVX2)
    // Also where the AVX-512 cascade declines the rounding mode.
    if (SelectedIsa == TCascadeIsa::Avx2 || SelectedIsa == TCascadeIsa::Avx512) {
      CascadeStereoAvx2(bands + done, k, in, destination, frames);
      done += k;
      continue;
    }
#endif
#if defined(__SSE2__)
    CascadeTable[k](bands + done, in, destination, frames);
#endif
    done += k;
  }
}

TBiquadCoefficients CoefficientsOf(const TEqBand& band) { return {band.B0, band.B1, band.B2, band.A1, band.A2}; }

void ApplyCoefficients(TEqBand& band, const TBiquadCoefficients& c) {
  band.B0 = c.B0; band.B1 = c.B1; band.B2 = c.B2; band.A1 = c.A1; band.A2 = c.A2;
}

// A sequence lock: odd while a write is in flight. Release on each value means
// a reader that sees any new value also sees the odd count; acquire on each
// value keeps the reader's second look at the count after its reads. No fences,
// so ThreadSanitizer follows every step.
void TCoefficientCell::Publish(const TBiquadCoefficients& c) {
  const uint32_t seq = FSeq.load(std::memory_order_relaxed);  // the only writer
  FSeq.store(seq + 1, std::memory_order_relaxed);
  const float v[5] = {c.B0, c.B1, c.B2, c.A1, c.A2};
  for (int i = 0; i < 5; ++i) {
    FValues[i].store(v[i], std::memory_order_release);
    if (StepHook && i < 4) [[unlikely]] StepHook(*this, true, i + 1);
  }
  FSeq.store(seq + 2, std::memory_order_release);
}

bool TCoefficientCell::TryRead(TBiquadCoefficients& out) const {
  const uint32_t before = FSeq.load(std::memory_order_acquire);
  if (before & 1u) return false;
  if (StepHook) [[unlikely]] StepHook(*this, false, 0);
  float v[5];
  for (int i = 0; i < 5; ++i) {
    v[i] = FValues[i].load(std::memory_order_acquire);
    if (StepHook) [[unlikely]] StepHook(*this, false, i + 1);
  }
  if (FSeq.load(std::memory_order_relaxed) != before) return false;
  out = {v[0], v[1], v[2], v[3], v[4]};
  return true;
}

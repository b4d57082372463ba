#pragma once
// Band filters: cookbook biquad design, the stereo kernel, the cascade of
// several bands in one pass, and lock-free publishing of coefficient sets.
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

// Filter kind codes.
enum : int32_t {
  fkLowPass = 1,
  fkBandPass = 2,  // 0 dB peak gain
  fkHighPass = 3,
  fkNotch = 4,
  fkLowShelf = 5,
  fkPeaking = 6,
  fkHighShelf = 7,
  fkAllPass = 8,
};

// One band. The kernel keeps eight f32 in the first 32 bytes of History:
// x1 L, x1 R, x2 L, x2 R, y1 L, y1 R, y2 L, y2 R.
struct TEqBand {
  int32_t Kind = 0;
  float Frequency = 0;
  float BandWidth = 0;  // octaves for fkPeaking, shelf slope S for the shelves
  float GainDb = 0;
  float B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;  // normalised so that a0 = 1
  float History[16] = {};
};
static_assert(offsetof(TEqBand, Frequency) == 4 && offsetof(TEqBand, GainDb) == 12);
static_assert(offsetof(TEqBand, B0) == 16 && offsetof(TEqBand, A2) == 32);
static_assert(offsetof(TEqBand, History) == 36 && sizeof(TEqBand::History) == 64);

// Every band is designed for this rate, whatever the host runs at.
inline constexpr int32_t DesignSampleRate = 44100;
inline constexpr float TwoPiSingle = 6.2831855f;
inline constexpr double Ln2Half = 0.34657359027997264;  // ln(2) / 2
inline constexpr float DenormalThreshold = 0x1p-24f;
// The flush compares bit patterns: 0x33800000.
inline constexpr uint32_t DenormalThresholdBits = std::bit_cast<uint32_t>(DenormalThreshold);

void DesignBand(TEqBand& band);
void SetCoefficients(TEqBand& band, double A, double c, double sinW0, double cosW0);

// Filters `frames` interleaved stereo frames; source and destination may be the
// same buffer. Flushes the history afterwards.
void BiquadStereo(const TEqBand& coefficients, float* history, const float* source, float* destination,
                  int32_t frames);

using TBiquadStereoProc = void (*)(const TEqBand&, float*, const float*, float*, int32_t);
// The routine the equalizer runs its bands through; set by DSP_FiltersStartup.
extern TBiquadStereoProc BiquadStereoProc;
void DSP_FiltersStartup();

// Filters a block through `count` bands in series, in one pass over the block
// for up to eight bands: the result is bit for bit that of BiquadStereo band
// after band, history and flush included. The bands are distinct; source and
// destination are the same buffer or do not overlap.
void BiquadCascadeStereo(TEqBand* const* bands, int count, const float* source, float* destination,
                         int32_t frames);

// What the cascade runs on: band after band, two lanes (SSE2), four (AVX2,
// two bands' stereo pairs to a register) or eight (AVX-512, four bands). The
// widest the processor offers is chosen at load and by DSP_FiltersStartup;
// tests and benchmarks force one.
enum class TCascadeIsa { Portable, Sse2, Avx2, Avx512 };
bool CascadeIsaSupported(TCascadeIsa isa);
TCascadeIsa CascadeIsa();
// False, and nothing changed, when this build or processor lacks `isa`.
bool SetCascadeIsa(TCascadeIsa isa);

// The five coefficients of a band as one unit.
struct TBiquadCoefficients {
  float B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;
  friend bool operator==(const TBiquadCoefficients&, const TBiquadCoefficients&) = default;
};
TBiquadCoefficients CoefficientsOf(const TEqBand& band);
void ApplyCoefficients(TEqBand& band, const TBiquadCoefficients& c);

// Hands coefficient sets from the user-interface thread to the audio thread.
// One writer, any number of readers. A reader never waits and never sees a mix
// of two sets: when a write is in flight it is told so and keeps what it had.
class TCoefficientCell {
 public:
  void Publish(const TBiquadCoefficients& c);
  // True and `out` set when a complete set was read; false leaves `out` alone.
  bool TryRead(TBiquadCoefficients& out) const;
  // Publication count times two, odd while a write is in flight; a reader may
  // compare it with the value it last read to skip an unchanged cell.
  uint32_t Version() const { return FSeq.load(std::memory_order_acquire); }

  // Test seam, null outside tests: called by Publish after each of the first
  // four value stores (writer true, `values` stored so far) and by TryRead
  // after reading the count and after each value (writer false, 0..5 read).
  // Tests put the other side's whole operation there, so that every
  // interleaving of a read and a write is tried in one thread.
  using TStepHook = void (*)(const TCoefficientCell& cell, bool writer, int values);
  static inline TStepHook StepHook = nullptr;

 private:
  static_assert(std::atomic<float>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);
  std::atomic<uint32_t> FSeq{0};
  std::atomic<float> FValues[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
};

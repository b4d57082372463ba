/*
 * Builds stereo float blocks of 2 * frames values, left before right, and equalizer bands that are
 * ready to run. MakeBand stores the parameters before it calls DesignBand, which needs them;
 * SevenBands goes through it and scales the gains alone. Bits gives a float's raw pattern for
 * exact comparison.
 */
#pragma once
// Test signals: interleaved stereo blocks.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "dsp/DSP_Filters.h"

inline std::vector<float> Noise(int frames, uint32_t seed, float level = 0.9f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-level, level);
  std::vector<float> v(size_t(2 * frames));
  for (float& x : v) x = d(rng);
  return v;
}

inline std::vector<float> Sweep(int frames) {
  std::vector<float> v(size_t(2 * frames));
  double phase = 0;
  for (int n = 0; n < frames; ++n) {
    const double f = 20.0 * std::pow(1000.0, double(n) / std::max(1, frames));  // 20 Hz .. 20 kHz
    // The phase is summed step by step, so the wave stays continuous while the frequency rises;
    // computing it as f times n would sweep too fast.
    phase += 2 * 3.14159265358979 * f / 44100.0;
    v[size_t(2 * n)] = float(0.8 * std::sin(phase));
    v[size_t(2 * n + 1)] = float(-0.5 * std::cos(phase));
  }
  return v;
}

inline std::vector<float> Impulse(int frames) {
  std::vector<float> v(size_t(2 * frames), 0.0f);
  if (frames > 0) { v[0] = 1.0f; v[1] = -1.0f; }
  return v;
}

inline uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

inline TEqBand MakeBand(int32_t kind, float freq, float width, float gain) {
  TEqBand b;
  b.Kind = kind;
  b.Frequency = freq;
  b.BandWidth = width;
  b.GainDb = gain;
  DesignBand(b);
  return b;
}

// The equalizer's seven bands at assorted levels.
inline std::vector<TEqBand> SevenBands(float gainScale = 1.0f) {
  // A gainScale of 0 makes every band flat, and -1 turns boosts into cuts.
  const struct { int32_t kind; float freq, width, gain; } d[] = {
      {fkLowShelf, 63, 0.5f, 9}, {fkPeaking, 250, 2, -7.5f}, {fkPeaking, 500, 2, 4}, {fkPeaking, 1500, 2, 12},
      {fkPeaking, 3000, 1, -18}, {fkPeaking, 5000, 1, 6.25f}, {fkHighShelf, 8000, 0.5f, -3}};
  std::vector<TEqBand> bands;
  for (const auto& x : d) bands.push_back(MakeBand(x.kind, x.freq, x.width, x.gain * gainScale));
  return bands;
}

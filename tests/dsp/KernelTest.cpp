/*
 * Pins down the stereo band filter and its upkeep: flushing tiny history values, filtering in
 * place or into another buffer, clearing a band's state and restoring the start-up choice of
 * routines. Most tests run a band from SevenBands over a short interleaved block and then look at
 * both the samples and the band's History, which carries the state from one call to the next.
 * Comparisons go through Bits where the sign of a zero or an exact match matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Signals.h"
#include "dsp/SoundProcs.h"

namespace {

TEST(FlushDenormals, ClearsBelowTwoToMinus24AndKeepsTheRest) {
  const float tiny = std::ldexp(1.0f, -24);
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The neighbours of 2^-24 on both sides of zero fix the limit: the value itself stays, the next
  // one towards zero is cleared.
  float v[8] = {std::nextafter(tiny, 0.0f), tiny, -std::nextafter(tiny, 0.0f), -tiny, 1e-40f, -0.0f, inf, nan};
  FlushDenormals(v);
  EXPECT_EQ(Bits(v[0]), 0u);
  EXPECT_EQ(v[1], tiny);
  EXPECT_EQ(Bits(v[2]), 0u) << "negative tiny values become +0.0";
  EXPECT_EQ(v[3], -tiny);
  EXPECT_EQ(Bits(v[4]), 0u);
  EXPECT_EQ(Bits(v[5]), 0u);
  EXPECT_EQ(v[6], inf);
  EXPECT_TRUE(std::isnan(v[7]));
}

TEST(BiquadStereo, ZeroFramesChangesNoSampleAndOnlyFlushes) {
  TEqBand b = SevenBands()[3];
  // 1e-9, -1e-30 and 3e-8 lie below 2^-24, about 5.96e-8, and are flushed even though no frame is
  // filtered.
  const float h[8] = {0.5f, 1e-9f, -0.25f, -1e-30f, 0.125f, 3e-8f, -0.75f, 1.0f};
  std::memcpy(b.History, h, sizeof h);
  float buf[4] = {1, 2, 3, 4};
  BiquadStereo(b, b.History, buf, buf, 0);
  EXPECT_EQ(buf[0], 1); EXPECT_EQ(buf[1], 2); EXPECT_EQ(buf[2], 3); EXPECT_EQ(buf[3], 4);
  const float want[8] = {0.5f, 0, -0.25f, 0, 0.125f, 0, -0.75f, 1.0f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Bits(b.History[i]), Bits(want[i])) << i;
}

TEST(BiquadStereo, InPlaceEqualsOutOfPlace) {
  for (TEqBand proto : SevenBands()) {
    std::vector<float> in = Noise(333, 7);
    TEqBand a = proto, b = proto;
    std::vector<float> out(in.size());
    // This call must come first, because the next one overwrites the input with its own output.
    BiquadStereo(a, a.History, in.data(), out.data(), 333);
    BiquadStereo(b, b.History, in.data(), in.data(), 333);
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(Bits(in[i]), Bits(out[i])) << i;
    // 32 bytes are the eight history values that one band uses in BiquadStereo.
    EXPECT_EQ(0, std::memcmp(a.History, b.History, 32));
  }
}

TEST(BiquadStereo, ChannelsAreIndependentAndFollowTheRecurrence) {
  TEqBand b = SevenBands()[1];
  // Only the left channel gets signal: the right must stay exactly silent.
  std::vector<float> in(2 * 64, 0.0f);
  in[0] = 1.0f;
  std::vector<float> out(in.size());
  BiquadStereo(b, b.History, in.data(), out.data(), 64);
  for (int n = 0; n < 64; ++n) EXPECT_EQ(Bits(out[size_t(2 * n + 1)]), 0u);
  // First samples of the impulse response: B0, then B1 - A1*B0.
  EXPECT_EQ(out[0], b.B0);
  // The second left sample is B1 * x0 - A1 * y0 with x0 = 1 and y0 = B0, summed in double and
  // rounded once.
  EXPECT_EQ(out[2], float(double(b.B1) - double(b.A1) * double(b.B0)));
}

TEST(BiquadStereo, SilenceAfterLoudInputLeavesExactZeros) {
  TEqBand b = SevenBands()[0];  // the 63 Hz shelf rings longest
  std::vector<float> loud = Noise(4096, 3, 1.0f);
  BiquadStereo(b, b.History, loud.data(), loud.data(), 4096);
  std::vector<float> silence(2 * 4096, 0.0f);
  bool reachedZero = false;
  for (int block = 0; block < 200 && !reachedZero; ++block) {
    // The previous round filtered in place, so the buffer holds the tail and has to be silenced
    // again.
    std::fill(silence.begin(), silence.end(), 0.0f);
    BiquadStereo(b, b.History, silence.data(), silence.data(), 4096);
    for (int i = 0; i < 8; ++i) {
      const float v = b.History[i];
      // After each block a history value is either +0.0 or at least 2^-24 in size; nothing in
      // between may survive.
      ASSERT_TRUE(Bits(v) == 0 || std::fabs(v) >= std::ldexp(1.0f, -24)) << "value " << v << " at " << i;
    }
    reachedZero = true;
    for (int i = 0; i < 8; ++i) reachedZero = reachedZero && Bits(b.History[i]) == 0;
  }
  EXPECT_TRUE(reachedZero) << "the tail must decay to exact zeros";
}

TEST(ResetBandState, ClearsAllSixtyFourBytes) {
  TEqBand b;
  // The pattern makes every value nonzero, so one that the reset missed would show.
  std::memset(b.History, 0x5A, sizeof b.History);
  b.B0 = 0.5f;
  ResetBandState(b);
  for (float v : b.History) EXPECT_EQ(Bits(v), 0u);
  EXPECT_EQ(b.B0, 0.5f);
}

// Start-up restores what a test or an earlier run may have changed: the band
// routine filters, and the cascade runs on the widest instruction set there is.
TEST(DSP_FiltersStartup, RestoresTheBandRoutineAndTheWidestCascade) {
  // Both settings are spoiled first, so that the checks below can only pass through the start-up.
  BiquadStereoProc = nullptr;
  ASSERT_TRUE(SetCascadeIsa(TCascadeIsa::Portable));
  DSP_FiltersStartup();
  ASSERT_NE(BiquadStereoProc, nullptr);
  // Two copies, because filtering changes the history and both runs need the same starting state.
  TEqBand viaProc = SevenBands()[3], direct = viaProc;
  std::vector<float> a = Noise(50, 4), b = a;
  BiquadStereoProc(viaProc, viaProc.History, a.data(), a.data(), 50);
  BiquadStereo(direct, direct.History, b.data(), b.data(), 50);
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(Bits(a[i]), Bits(b[i])) << i;
  // Asked from widest to narrowest, so the first supported set is the one start-up must have
  // chosen on this processor.
  const TCascadeIsa widest = CascadeIsaSupported(TCascadeIsa::Avx512) ? TCascadeIsa::Avx512
                             : CascadeIsaSupported(TCascadeIsa::Avx2) ? TCascadeIsa::Avx2
                             : CascadeIsaSupported(TCascadeIsa::Sse2) ? TCascadeIsa::Sse2
                                                                      : TCascadeIsa::Portable;
  EXPECT_EQ(CascadeIsa(), widest);
}

}  // namespace

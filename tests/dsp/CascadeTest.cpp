#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "Signals.h"

namespace {

struct Case {
  const char* signal;
  int frames;
};

std::vector<float> MakeSignal(const std::string& kind, int frames, int block) {
  if (kind == "noise") return Noise(frames, 100 + uint32_t(block));
  if (kind == "sweep") return Sweep(frames);
  return block == 0 ? Impulse(frames) : std::vector<float>(size_t(2 * frames), 0.0f);
}

// Runs three consecutive blocks both ways and compares every bit of output and history.
void CompareCascade(const std::string& signal, int frames, int bandCount, bool inPlace) {
  std::vector<TEqBand> proto = SevenBands();
  while (int(proto.size()) < bandCount) proto.push_back(SevenBands(0.5f)[proto.size() % 7]);
  proto.resize(size_t(bandCount));
  std::vector<TEqBand> serial = proto, cascade = proto;
  std::vector<TEqBand*> ptrs;
  for (TEqBand& b : cascade) ptrs.push_back(&b);

  for (int block = 0; block < 3; ++block) {
    std::vector<float> in = MakeSignal(signal, frames, block);
    std::vector<float> want = in;
    for (TEqBand& b : serial) BiquadStereo(b, b.History, want.data(), want.data(), frames);
    std::vector<float> got(in.size() + 2, 12345.0f);  // a guard frame past the end
    if (inPlace) {
      std::copy(in.begin(), in.end(), got.begin());
      BiquadCascadeStereo(ptrs.data(), bandCount, got.data(), got.data(), frames);
    } else {
      BiquadCascadeStereo(ptrs.data(), bandCount, in.data(), got.data(), frames);
    }
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(Bits(want[i]), Bits(got[i])) << "sample " << i << " block " << block;
    ASSERT_EQ(got[want.size()], 12345.0f) << "wrote past the block";
    for (int k = 0; k < bandCount; ++k)
      ASSERT_EQ(0, std::memcmp(serial[size_t(k)].History, cascade[size_t(k)].History, 64)) << "band " << k;
  }
}

// Each instruction set the cascade can run on, forced in turn.
class Cascade : public testing::TestWithParam<TCascadeIsa> {
 protected:
  void SetUp() override {
    if (!SetCascadeIsa(GetParam())) GTEST_SKIP() << "this processor or build lacks it";
  }
  void TearDown() override { DSP_FiltersStartup(); }
};

INSTANTIATE_TEST_SUITE_P(Isa, Cascade,
                         testing::Values(TCascadeIsa::Sse2, TCascadeIsa::Avx2, TCascadeIsa::Avx512, TCascadeIsa::Portable),
                         [](const testing::TestParamInfo<TCascadeIsa>& i) {
                           switch (i.param) {
                             case TCascadeIsa::Sse2: return "Sse2";
                             case TCascadeIsa::Avx2: return "Avx2";
                             case TCascadeIsa::Avx512: return "Avx512";
                             default: return "Portable";
                           }
                         });

TEST_P(Cascade, BitIdenticalToBandAfterBand) {
  for (const char* signal : {"noise", "sweep", "impulse"})
    for (int frames : {0, 1, 7, 64, 4096})
      for (bool inPlace : {true, false}) {
        SCOPED_TRACE(testing::Message() << signal << " frames " << frames << (inPlace ? " in place" : " out of place"));
        CompareCascade(signal, frames, 7, inPlace);
      }
}

TEST_P(Cascade, AnyNumberOfBands) {
  // Fewer frames than bands leave the wavefront partly filled; more than eight
  // bands spill over one wavefront.
  for (int bands = 1; bands <= 17; ++bands)
    for (int frames : {0, 1, 5, 9, 16, 17, 301})
      for (bool inPlace : {true, false}) {
        SCOPED_TRACE(testing::Message() << bands << " bands, " << frames << " frames" << (inPlace ? " in place" : ""));
        CompareCascade(bands % 2 ? "noise" : "impulse", frames, bands, inPlace);
      }
}

// Sums that round to single precision at its edges: halves, carries into the
// exponent, results below the normal range, overflow, NaN and signed zeros,
// also in other rounding modes and with denormals flushed. Each band's sum is
// x1 + x (B1 = B0 = 1), so the history sets up the sum exactly.
TEST_P(Cascade, RoundsToSingleAsTheKernelDoes) {
  const float tiny = std::ldexp(1.0f, -24), sub = std::ldexp(1.0f, -130), max = 3.4028235e38f;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct { float x1, x; } sums[] = {
      {tiny, 1},                          // a half: stays even
      {tiny, 1 + 2 * tiny},               // a half: up to even
      {std::nextafter(tiny, 1.0f), 1},    // just over a half
      {-tiny, -2 + tiny},                 // negative, to even
      {tiny, 2 - 2 * tiny},               // carries into the exponent
      {sub, std::ldexp(1.0f, -127)},      // below the normal range
      {-std::ldexp(1.0f, -149), std::ldexp(1.0f, -126)},  // a half just under it
      {std::ldexp(1.0f, -149), -std::ldexp(1.0f, -149)},  // an exact zero
      {-0.0f, -0.0f},                     // a negative zero
      {max, std::ldexp(1.0f, 103)},       // a half above FLT_MAX: infinity
      {max, std::ldexp(1.0f, 102)},       // under the half: FLT_MAX
      {max, max},                         // overflow
      {inf, -inf},                        // NaN
      {nan, 1},
      {0, 0},
  };
  const unsigned modes[] = {_MM_ROUND_NEAREST, _MM_ROUND_TOWARD_ZERO, _MM_ROUND_UP,
                            _MM_ROUND_NEAREST | _MM_FLUSH_ZERO_ON | 0x40 /* denormals are zero */};
  const unsigned saved = _mm_getcsr();
  for (unsigned mode : modes)
    for (int bands : {1, 4, 7, 8}) {
      SCOPED_TRACE(testing::Message() << bands << " bands, MXCSR mode " << std::hex << mode);
      // Every sum in every band: each band starts from a different case.
      std::vector<TEqBand> serial(static_cast<size_t>(bands)), cascade;
      for (int k = 0; k < bands; ++k) {
        TEqBand& b = serial[size_t(k)];
        b.B0 = 1; b.B1 = 1; b.B2 = 0; b.A1 = 0; b.A2 = 0;
        const auto& c = sums[size_t(k) * 2 % std::size(sums)];
        const float h[8] = {c.x1, -c.x1, 0, 0, 0, 0, 0, 0};
        std::memcpy(b.History, h, sizeof h);
      }
      cascade = serial;
      std::vector<TEqBand*> ptrs;
      for (TEqBand& b : cascade) ptrs.push_back(&b);
      // Frame n feeds band 0 the sum's x; its x1 is the frame before.
      std::vector<float> in;
      // Twice over: long enough for the widest cascade to take the block.
      for (int r = 0; r < 2; ++r)
        for (const auto& c : sums) in.insert(in.end(), {c.x1, -c.x1, c.x, -c.x});
      std::vector<float> want = in, got = in;
      const int frames = int(in.size() / 2);
      _mm_setcsr((saved & ~0xE040u) | mode);
      for (TEqBand& b : serial) BiquadStereo(b, b.History, want.data(), want.data(), frames);
      BiquadCascadeStereo(ptrs.data(), bands, got.data(), got.data(), frames);
      _mm_setcsr(saved);
      // Which of two NaNs a sum passes on is the compiler's choice of operand
      // order: a NaN matches any NaN.
      auto same = [](float a, float b) { return Bits(a) == Bits(b) || (std::isnan(a) && std::isnan(b)); };
      for (size_t i = 0; i < want.size(); ++i)
        ASSERT_PRED2(same, want[i], got[i]) << "sample " << i;
      for (int k = 0; k < bands; ++k)
        for (int i = 0; i < 16; ++i)
          ASSERT_PRED2(same, serial[size_t(k)].History[i], cascade[size_t(k)].History[i]) << "band " << k << " value " << i;
    }
}

TEST_P(Cascade, NoBandsCopiesOrLeavesTheBlock) {
  std::vector<float> in = Noise(16, 1), out(in.size(), 0.0f);
  BiquadCascadeStereo(nullptr, 0, in.data(), out.data(), 16);
  EXPECT_EQ(in, out);
  BiquadCascadeStereo(nullptr, 0, in.data(), in.data(), 16);
  EXPECT_EQ(in, out);
}

}  // namespace

#include <gtest/gtest.h>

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

INSTANTIATE_TEST_SUITE_P(Isa, Cascade, testing::Values(TCascadeIsa::Sse2, TCascadeIsa::Avx2, TCascadeIsa::Portable),
                         [](const testing::TestParamInfo<TCascadeIsa>& i) {
                           return i.param == TCascadeIsa::Avx2 ? "Avx2" : i.param == TCascadeIsa::Sse2 ? "Sse2" : "Portable";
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
    for (int frames : {0, 1, 5, 9, 300})
      for (bool inPlace : {true, false}) {
        SCOPED_TRACE(testing::Message() << bands << " bands, " << frames << " frames" << (inPlace ? " in place" : ""));
        CompareCascade(bands % 2 ? "noise" : "impulse", frames, bands, inPlace);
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

// The equalizer module from outside, as a host loads it: construction, the
// parameters, the state blob, the messages and the audio, the last compared
// bit for bit with the reference of EqSupport.h.
#include <random>
#include <thread>

#include "host/MemoryStream.h"
#include "tests/host/EqSupport.h"

namespace {

std::string Name(TTamberPlug* Plug, int32_t Index) {
  char buf[256];
  std::memset(buf, 0x55, sizeof buf);
  Plug->QueryText(qtParamName, Index, 0, buf);
  return buf[0] == 0x55 ? "<untouched>" : std::string(buf);
}

}  // namespace

TEST_F(Eq7Fixture, ConstructionInfoNamesAndTheHostsMessages) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 9);
  EXPECT_EQ(MessageIds(host.Calls()), (std::vector<int32_t>{13, 46, 71, 29, 33}));
  EXPECT_EQ(host.Calls().back().Value, 1);
  const TPlugInfoRecord* info = plug->Info;
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->InterfaceVersion, 1);
  EXPECT_STREQ(info->FullName, "Tamber 7 Band Equalizer");
  EXPECT_STREQ(info->ShortName, "7 Band EQ");
  EXPECT_EQ(info->InfoFlags, 0x400000);
  EXPECT_EQ(info->ParamCount, 7);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(Name(plug.get(), i), "^b^aBand " + std::to_string(i + 1) + " level");
    EXPECT_EQ(plug->AccessParameter(i, 77, pfGet), 0) << "every level starts at 0";
  }
  EXPECT_EQ(Name(plug.get(), 7), "<untouched>");
  EXPECT_EQ(Name(plug.get(), -1), "<untouched>");
  char buf[8] = "xyz";
  plug->QueryText(1, 0, 0, buf);
  EXPECT_STREQ(buf, "xyz") << "other kinds write nothing";
}

TEST_F(Eq7Fixture, AccessParameterConvertsClampsAndShows) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  struct Case {
    int32_t Index, Value, Flags, Answer, Stored;
    const char* Hint;  // nullptr: no hint text
  };
  const Case cases[] = {
      {0, 65536, pfFromNormalized | pfSet, 1800, 1800, nullptr},
      {1, 0, pfFromNormalized | pfSet, -1800, -1800, nullptr},
      {2, 32768, pfFromNormalized | pfSet, 0, 0, nullptr},
      {3, 16384, pfFromNormalized | pfSet | pfShowText, -900, -900, "-9.0dB"},
      {3, 1, pfFromNormalized | pfSet, -1800, -1800, nullptr},  // 0.05 rounds to 0
      {3, 2048, pfFromNormalized | pfSet, -1688, -1688, nullptr},  // 112.5: halves go to even
      {3, 6144, pfFromNormalized | pfSet, -1462, -1462, nullptr},  // 337.5
      {4, -350, pfShowText, -350, 0, "-3.5dB"},                 // shows, stores nothing
      {4, 1200, pfSet | pfShowText, 1200, 1200, "12.0dB"},
      {5, 5000, pfSet | pfShowText, 1800, 1800, "18.0dB"},      // clamped before it is stored
      {5, -99999, pfSet, -1800, -1800, nullptr},
      {6, 70000, pfFromNormalized | pfSet, 1800, 1800, nullptr},
      {6, 123, pfGet | pfSet, 123, 123, nullptr},  // set wins over get
      {6, 55, pfGet, 123, 123, nullptr},
  };
  for (const Case& c : cases) {
    host.ClearCalls();
    EXPECT_EQ(plug->AccessParameter(c.Index, c.Value, c.Flags), c.Answer) << c.Index << " " << c.Value;
    EXPECT_EQ(plug->AccessParameter(c.Index, 0, pfGet), c.Stored) << c.Index << " " << c.Value;
    const std::vector<THostCall> calls = host.Calls();
    if (c.Hint) {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].Op, THostOp::HintText);
      EXPECT_EQ(calls[0].Text, c.Hint);
    } else {
      EXPECT_TRUE(calls.empty());
    }
  }
  for (int32_t index : {7, 100, -1, INT32_MIN}) {
    EXPECT_EQ(plug->AccessParameter(index, 123, pfGet), 123);
    EXPECT_EQ(plug->AccessParameter(index, 123, pfSet | pfShowText), 123);
  }
  EXPECT_TRUE(host.Calls().empty());
}

TEST_F(Eq7Fixture, StateBlobSavesLoadsAndKeepsWhatItCannotRead) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  THostMemoryStream zero;
  plug->TransferState(&zero, true);
  std::vector<uint8_t> expect(32, 0);
  expect[0] = 1;
  EXPECT_EQ(zero.Data(), expect);

  const int32_t levels[7] = {-1800, -350, 0, 1, 600, 1200, 1800};
  for (int i = 0; i < 7; ++i) plug->AccessParameter(i, levels[i], pfSet);
  THostMemoryStream saved;
  plug->TransferState(&saved, true);
  ASSERT_EQ(saved.Data().size(), 32u);
  std::vector<uint8_t> blob = saved.Data();
  for (int i = 0; i < 7; ++i) {
    int32_t v;
    std::memcpy(&v, blob.data() + 4 + 4 * i, 4);
    EXPECT_EQ(v, levels[i]);
  }

  auto with = [&](int Offset, int32_t Word) {
    std::vector<uint8_t> b = blob;
    std::memcpy(b.data() + Offset, &Word, 4);
    return b;
  };
  struct Case {
    std::vector<uint8_t> Data;
    uint64_t Limit;
    int32_t Band1;  // level of band 2 afterwards; it starts at 100
    int32_t Band7;
  };
  const Case cases[] = {
      {with(0, 2), ~0ull, 100, 100},              // a later version changes nothing
      {blob, 31, 100, 100},                       // the values end early
      {blob, 3, 100, 100},                        // so does the version
      {with(0, 0), ~0ull, -350, 1800},            // versions 0 and below load as 1
      {with(0, -5), ~0ull, -350, 1800},
      {with(28, 99999), ~0ull, -350, 1800},       // clamped to the range
      {with(8, INT32_MIN), ~0ull, -1800, 1800},
      {blob, ~0ull, -350, 1800},
  };
  TPlugPtr other = Create(host, 2);
  for (const Case& c : cases) {
    for (int i = 0; i < 7; ++i) other->AccessParameter(i, 100, pfSet);
    THostMemoryStream in(c.Data);
    in.SetReadLimit(c.Limit);
    other->TransferState(&in, false);
    EXPECT_EQ(other->AccessParameter(1, 0, pfGet), c.Band1) << c.Limit;
    EXPECT_EQ(other->AccessParameter(6, 0, pfGet), c.Band7) << c.Limit;
  }
  other->TransferState(nullptr, false);
  other->TransferState(nullptr, true);
}

// A band moved to +6 dB and back: 47 more blocks still carry its decay, the
// 48th starts with a cleared history (its output is then the input exactly),
// and from then on the band leaves the signal alone.
TEST_F(Eq7Fixture, ABandBackAtZeroRunsExactly48MoreBlocks) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  std::vector<float> buf = Noise(256, 3);
  plug->AccessParameter(0, 600, pfSet);
  plug->RenderEffect(buf.data(), buf.data(), 256);
  plug->AccessParameter(0, 0, pfSet);
  for (int block = 1; block <= 60; ++block) {
    const float in[2] = {0.25f, -0.25f};
    float out[2];
    plug->RenderEffect(in, out, 1);
    const bool exact = out[0] == in[0] && out[1] == in[1];
    EXPECT_EQ(exact, block >= 48) << "block " << block;
  }
}

TEST_F(Eq7Fixture, RenderCopiesInPlaceOrAsideAndStopsAtBadArguments) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1), twin = Create(host, 2);
  std::vector<float> in = Noise(300, 4);
  // Every band is in its first tail after construction; after it, all are idle.
  for (TTamberPlug* p : {plug.get(), twin.get()}) {
    std::vector<float> scratch = in;
    for (int i = 0; i < 48; ++i) p->RenderEffect(scratch.data(), scratch.data(), 300);
  }
  std::vector<float> out(in.size(), 7.0f);
  plug->RenderEffect(in.data(), out.data(), 300);
  EXPECT_TRUE(SameBits(in, out)) << "idle bands: the output is the input";
  std::vector<float> same = in;
  plug->RenderEffect(same.data(), same.data(), 300);
  EXPECT_TRUE(SameBits(in, same));

  // Overlapping buffers a frame apart give what a copy first would.
  plug->AccessParameter(3, 900, pfSet);
  twin->AccessParameter(3, 900, pfSet);
  std::vector<float> a(in.size() + 2), b = in;
  std::memcpy(a.data() + 2, in.data(), in.size() * sizeof(float));
  plug->RenderEffect(a.data() + 2, a.data(), 300);
  twin->RenderEffect(b.data(), b.data(), 300);
  EXPECT_TRUE(SameBits(std::vector<float>(a.begin(), a.end() - 2), b));

  std::vector<float> keep = in;
  plug->RenderEffect(nullptr, keep.data(), 300);
  plug->RenderEffect(keep.data(), nullptr, 300);
  plug->RenderEffect(keep.data(), keep.data(), -5);
  plug->RenderEffect(keep.data(), keep.data(), 0);
  EXPECT_TRUE(SameBits(in, keep));
}

// The whole chain against the reference, bit for bit: at each host rate
// (the bands keep their 44100 Hz design), at several block sizes, with levels
// moving between blocks, bands going idle and coming back.
TEST_F(Eq7Fixture, RenderMatchesTheReferenceBitForBit) {
  const int blockSizes[] = {1, 7, 64, 4096};
  for (int rate : {44100, 48000, 96000}) {
    for (int frames : blockSizes) {
      TReferenceHost host;
      TPlugPtr plug = Create(host, 1);
      plug->HandleMessage(pmSampleRate, 0, rate);
      TRefEq ref;
      std::mt19937 rng(unsigned(rate + frames));
      std::uniform_int_distribution<int> level(-1800, 1800), band(0, 6), coin(0, 3);
      const int blocks = frames >= 4096 ? 12 : 120;
      for (int k = 0; k < blocks; ++k) {
        if (k % 3 == 0) {
          for (int n = coin(rng); n >= 0; --n) {
            const int i = band(rng);
            const int32_t v = coin(rng) == 0 ? 0 : level(rng);
            plug->AccessParameter(i, v, pfSet);
            ref.SetLevel(i, v);
          }
        }
        std::vector<float> in = Noise(frames, unsigned(k * 7 + frames)), out(in.size());
        plug->RenderEffect(in.data(), out.data(), frames);
        ref.Render(in.data(), frames);
        ASSERT_TRUE(SameBits(in, out)) << "rate " << rate << ", block size " << frames << ", block " << k;
      }
    }
  }
}

TEST_F(Eq7Fixture, ANonFiniteSampleClearsTheBandAtTheEndOfItsBlock) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1), fresh = Create(host, 2);
  for (TTamberPlug* p : {plug.get(), fresh.get()})
    for (int i = 0; i < 7; ++i) p->AccessParameter(i, 300 * (i - 3), pfSet);
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    std::vector<float> block = Noise(64, 5);
    block[21] = bad;
    plug->RenderEffect(block.data(), block.data(), 64);
    // The next block starts from cleared histories, like a plugin that never
    // saw the bad sample and was reset.
    fresh->HandleMessage(pmReset, 0, 0);
    std::vector<float> a = Noise(64, 6), b = a;
    plug->RenderEffect(a.data(), a.data(), 64);
    fresh->RenderEffect(b.data(), b.data(), 64);
    EXPECT_TRUE(SameBits(a, b));
    for (float v : a) ASSERT_TRUE(std::isfinite(v));
  }
}

TEST_F(Eq7Fixture, ResetClearsHistoriesUnderTheHostsLockAndKeepsTheTails) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 4);
  plug->AccessParameter(0, 900, pfSet);
  std::vector<float> loud = Noise(128, 8);
  plug->RenderEffect(loud.data(), loud.data(), 128);
  plug->AccessParameter(0, 0, pfSet);
  for (int i = 0; i < 10; ++i) plug->RenderEffect(loud.data(), loud.data(), 128);  // 38 blocks of tail left
  host.ClearCalls();
  EXPECT_EQ(plug->HandleMessage(pmReset, 0, 0), 0);
  std::vector<THostCall> calls = host.Calls();
  ASSERT_EQ(calls.size(), 14u);
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Op, i % 2 ? THostOp::UnlockProcessing : THostOp::LockProcessing);
    EXPECT_EQ(calls[i].Tag, 4);
  }
  // With cleared histories a band at 0 dB gives the input back at once, and
  // the tail still ends on schedule: nothing tells the blocks apart from outside
  // but the count of lock pairs, so check that rendering goes on unchanged.
  std::vector<float> in = Noise(32, 9), out(in.size());
  plug->RenderEffect(in.data(), out.data(), 32);
  EXPECT_TRUE(SameBits(in, out));
  EXPECT_EQ(plug->HandleMessage(pmSampleRate, 0, 48000), 0);
  EXPECT_EQ(plug->HandleMessage(999, 1, 2), 0);
}

// A host that automates on its audio thread sets levels there while its
// user-interface thread moves them too; the last write wins and every block
// is filtered with one complete coefficient set (ThreadSanitizer checks the
// hand-over in its build).
TEST_F(Eq7Fixture, LevelsSetFromTwoThreadsWhileAudioRenders) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> buf = Noise(64, 10);
    for (int k = 0; !stop.load(); ++k) {
      plug->AccessParameter(k % 7, (k * 37) % 3601 - 1800, pfSet);
      plug->RenderEffect(buf.data(), buf.data(), 64);
      for (float& v : buf) v = std::isfinite(v) ? v * 0.5f : 0.0f;
      buf[0] = 0.5f;
    }
  });
  for (int k = 0; k < 3000; ++k) plug->AccessParameter(k % 7, (k * 53) % 3601 - 1800, pfSet | pfShowText | pfUpdateControl);
  stop = true;
  audio.join();
  plug->AccessParameter(2, 1234, pfSet);
  EXPECT_EQ(plug->AccessParameter(2, 0, pfGet), 1234);
}

// Started and used under a locale whose decimal separator is a comma, the
// module still writes its texts with a point.
TEST_F(Eq7Fixture, TextsUseAPointUnderAnyProcessLocale) {
  CommaLocale comma;
  if (!comma.C()) GTEST_SKIP() << "no comma-decimal C locale here (no de_DE and no localedef); install 'locales'";
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  host.ClearCalls();
  plug->AccessParameter(4, -350, pfShowText);
  plug->AccessParameter(4, 1234, pfSet | pfShowText);
  const std::vector<THostCall> calls = host.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Text, "-3.5dB");
  EXPECT_EQ(calls[1].Text, "12.3dB");
}

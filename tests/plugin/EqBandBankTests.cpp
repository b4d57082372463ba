// The equalizer's bands as the audio thread runs them: the tail, the
// hand-over of levels from other threads, the clearing of a band gone
// non-finite, and the cascade against the reference band after band.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>

#include "plugin/EqBandBank.h"
#include "tests/EqReference.h"
#include "tests/HeapHooks.h"

// Allocations made by a thread that asked to be watched.
namespace {
thread_local bool Watched = false;
thread_local int Allocations = 0;
}  // namespace
void OnHeapAllocate(void*) noexcept {
  if (Watched) ++Allocations;
}
void OnHeapFree(void*) noexcept {}

namespace {

const struct {
  int32_t Kind;
  float F, W;
} Setup[7] = {{fkLowShelf, 63, 0.5f}, {fkPeaking, 250, 2}, {fkPeaking, 500, 2},      {fkPeaking, 1500, 2},
              {fkPeaking, 3000, 1},   {fkPeaking, 5000, 1}, {fkHighShelf, 8000, 0.5f}};

// A bank set up as the plugin does it, with its levels in slider units.
struct TBank : TEqBandBank {
  TBank() {
    for (int i = 0; i < BandCount; ++i) {
      Setup(i, ::Setup[i].Kind, ::Setup[i].F, ::Setup[i].W);
      Set(i, 0);
    }
  }
  void Set(int i, int32_t Level) {
    const float x = float((double(Level) + 1800.0) * (1.0 / 3600.0));
    SetLevel(i, Level, x * 36.0f - 18.0f);
  }
};

bool HistoryIsZero(const TEqBand& b) {
  for (float v : b.History)
    if (v != 0.0f) return false;
  return true;
}

}  // namespace

TEST(EqBandBank, LevelsAreDesignedAtTheStartOfTheNextBlock) {
  TBank bank;
  bank.Set(3, 1200);
  EXPECT_EQ(bank.Level(3), 1200);
  EXPECT_EQ(bank.Band(3).GainDb, 0.0f) << "nothing designed before a block";
  std::vector<float> buf = Noise(16, 1);
  bank.Render(buf.data(), buf.data(), 16);
  EXPECT_EQ(bank.Band(3).GainDb, 12.0f);
  EXPECT_EQ(bank.TailBlocks(3), -1);
  TRefBand ref{6, 1500, 2};
  ref.Design(12.0f);
  EXPECT_EQ(bank.Band(3).B0, ref.B0);
  EXPECT_EQ(bank.Band(3).A2, ref.A2);
}

// The tail: 48 blocks after the level went back to 0 dB, the last one with a
// cleared history, then skipped (its history untouched by the next blocks).
TEST(EqBandBank, TailCountsDown48BlocksClearsOnTheLastAndThenSkips) {
  TBank bank;
  std::vector<float> buf = Noise(32, 2);
  bank.Render(buf.data(), buf.data(), 32);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bank.TailBlocks(i), 47) << "construction leaves every band in its tail";
  bank.Set(1, 600);
  bank.Render(buf.data(), buf.data(), 32);
  bank.Set(1, 0);
  float last[16];
  for (int block = 1; block <= 50; ++block) {
    buf = Noise(32, unsigned(block));
    bank.Render(buf.data(), buf.data(), 32);
    EXPECT_EQ(bank.TailBlocks(1), std::max(48 - block, 0)) << block;
    if (block == 48) {
      // Cleared, then this block ran: the history holds this block's last frames only.
      EXPECT_EQ(bank.Band(1).History[0], buf[62]);
      EXPECT_EQ(bank.Band(1).History[2], buf[60]);
      std::memcpy(last, bank.Band(1).History, sizeof last);
    }
    if (block > 48) {
      EXPECT_EQ(std::memcmp(last, bank.Band(1).History, sizeof last), 0) << "skipped: " << block;
    }
  }
  // Any level, 0 included, restarts it.
  bank.Set(1, 0);
  bank.Render(buf.data(), buf.data(), 32);
  EXPECT_EQ(bank.TailBlocks(1), 47);
  // A cleared history keeps the countdown going.
  bank.ResetHistory(1);
  EXPECT_TRUE(HistoryIsZero(bank.Band(1)));
  bank.Render(buf.data(), buf.data(), 32);
  EXPECT_EQ(bank.TailBlocks(1), 46);
}

TEST(EqBandBank, CascadeOfActiveBandsIsTheReferenceBandAfterBand) {
  for (int frames : {1, 7, 64, 1000}) {
    TBank bank;
    TRefEq ref;
    std::mt19937 rng{unsigned(frames)};
    std::uniform_int_distribution<int> level(-1800, 1800), band(0, 6), coin(0, 2);
    for (int k = 0; k < 150; ++k) {
      if (coin(rng) == 0) {
        const int i = band(rng);
        const int32_t v = coin(rng) == 0 ? 0 : level(rng);
        bank.Set(i, v);
        ref.SetLevel(i, v);
      }
      std::vector<float> in = Noise(frames, unsigned(k)), out(in.size());
      bank.Render(in.data(), out.data(), frames);
      ref.Render(in.data(), frames);
      ASSERT_TRUE(SameBits(in, out)) << frames << " frames, block " << k;
    }
  }
}

TEST(EqBandBank, NonFiniteHistoryIsClearedAtTheEndOfItsBlockOnly) {
  TBank bank;
  for (int i = 0; i < 7; ++i) bank.Set(i, 500);
  std::vector<float> buf = Noise(64, 3);
  bank.Render(buf.data(), buf.data(), 64);
  for (int i = 0; i < 7; ++i) EXPECT_FALSE(HistoryIsZero(bank.Band(i)));
  buf = Noise(64, 4);
  buf[63 * 2] = NAN;  // the left sample of the last frame: every band's history sees it
  bank.Render(buf.data(), buf.data(), 64);
  EXPECT_TRUE(std::isnan(buf[126]));
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(HistoryIsZero(bank.Band(i))) << i;
  buf = Noise(64, 5);
  bank.Render(buf.data(), buf.data(), 64);
  for (float v : buf) ASSERT_TRUE(std::isfinite(v));
  // A huge but finite signal keeps its history as it is.
  std::vector<float> big(128, 3e38f);
  bank.Render(big.data(), big.data(), 64);
  bool anyInf = false;
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 8; ++j) anyInf |= !std::isfinite(bank.Band(i).History[j]);
  EXPECT_FALSE(anyInf);
}

// Two setters (a user-interface thread and the audio thread itself) and the
// audio thread's blocks, at once: the last write wins, every block is filtered
// with complete coefficients, and the audio thread allocates nothing.
TEST(EqBandBank, SettersOnTwoThreadsWhileRenderingLastWriteWins) {
  TBank bank;
  std::atomic<bool> stop{false};
  std::atomic<int> audioAllocations{-1};
  std::thread audio([&] {
    std::vector<float> buf = Noise(64, 6);
    Watched = true;
    for (int k = 0; !stop.load(std::memory_order_relaxed) || k < 200; ++k) {
      bank.Set(k % 7, (k * 37) % 3601 - 1800);
      bank.Render(buf.data(), buf.data(), 64);
      for (float& v : buf) v = std::isfinite(v) ? v * 0.25f : 0.0f;
      buf[0] = 0.5f;
    }
    Watched = false;
    audioAllocations = Allocations;
  });
  for (int k = 0; k < 20000; ++k) bank.Set(k % 7, (k * 53) % 3601 - 1800);
  stop = true;
  audio.join();
  EXPECT_EQ(audioAllocations.load(), 0);
  // After both threads stopped, one more write each way is what the next block designs.
  bank.Set(2, 900);
  std::vector<float> buf = Noise(8, 7);
  bank.Render(buf.data(), buf.data(), 8);
  EXPECT_EQ(bank.Level(2), 900);
  EXPECT_EQ(bank.Band(2).GainDb, 9.0f);
  TRefBand ref{6, 500, 2};
  ref.Design(9.0f);
  EXPECT_EQ(bank.Band(2).B0, ref.B0);
  EXPECT_EQ(bank.Band(2).B2, ref.B2);
}

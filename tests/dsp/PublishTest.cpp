#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "Signals.h"

namespace {

TEST(TCoefficientCell, ReadsWhatWasPublished) {
  TCoefficientCell cell;
  TBiquadCoefficients c;
  ASSERT_TRUE(cell.TryRead(c));
  EXPECT_EQ(c, TBiquadCoefficients{});  // starts as the identity
  const TBiquadCoefficients set{0.5f, -1.25f, 0.75f, -1.5f, 0.5625f};
  cell.Publish(set);
  ASSERT_TRUE(cell.TryRead(c));
  EXPECT_EQ(c, set);
  EXPECT_EQ(cell.Version() % 2, 0u);
}

// One thread redesigns a band and publishes it while another filters with it:
// every block must run with exactly one of the designed sets.
TEST(TCoefficientCell, AudioThreadNeverSeesAMixedSet) {
  std::vector<TBiquadCoefficients> designs;
  for (int g = -1800; g <= 1800; g += 50) {
    TEqBand b;
    b.Kind = fkPeaking;
    b.Frequency = 1500;
    b.BandWidth = 2;
    b.GainDb = float(g) / 100.0f;
    DesignBand(b);
    designs.push_back(CoefficientsOf(b));
  }
  TCoefficientCell cell;
  cell.Publish(designs[0]);
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    for (int round = 0; round < 200; ++round)
      for (const TBiquadCoefficients& d : designs) cell.Publish(d);
    stop = true;
  });

  TEqBand audio;
  audio.Kind = fkPeaking;
  ApplyCoefficients(audio, designs[0]);
  std::vector<float> block = Noise(64, 9);
  int blocks = 0, mixed = 0;
  while (!stop.load() || blocks < 100) {
    TBiquadCoefficients c;
    if (cell.TryRead(c)) ApplyCoefficients(audio, c);
    const TBiquadCoefficients used = CoefficientsOf(audio);
    if (std::find(designs.begin(), designs.end(), used) == designs.end()) ++mixed;
    BiquadStereo(audio, audio.History, block.data(), block.data(), 64);
    ++blocks;
  }
  ui.join();
  EXPECT_EQ(mixed, 0);
  TBiquadCoefficients last;
  ASSERT_TRUE(cell.TryRead(last));
  EXPECT_EQ(last, designs.back());
}

}  // namespace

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
// every block must run with exactly one of the designed sets. The writer keeps
// publishing until the reader is done, so the two overlap throughout.
TEST(TCoefficientCell, AudioThreadNeverSeesAMixedSet) {
  std::vector<TBiquadCoefficients> designs;
  for (int g = -1800; g <= 1800; g += 50) designs.push_back(CoefficientsOf(MakeBand(fkPeaking, 1500, 2, float(g) / 100.0f)));
  TCoefficientCell cell;
  cell.Publish(designs[0]);
  std::atomic<bool> stop{false};
  std::thread ui([&] {
    for (size_t i = 1; !stop.load(std::memory_order_relaxed); ++i) {
      cell.Publish(designs[i % designs.size()]);
      // A short pause: back-to-back writes would fail every read (a reader keeps its old set).
      for (int spin = 0; spin < 64 && !stop.load(std::memory_order_relaxed); ++spin) {
      }
    }
    cell.Publish(designs.back());
  });

  TEqBand audio;
  audio.Kind = fkPeaking;
  ApplyCoefficients(audio, designs[0]);
  std::vector<float> block = Noise(4, 9);
  int mixed = 0, changes = 0;
  // Until many sets went through, however the two threads are scheduled (bounded).
  for (int n = 0; n < 100000 || (changes < 200 && n < 4000000); ++n) {
    TBiquadCoefficients c;
    if (cell.TryRead(c)) {
      changes += c != CoefficientsOf(audio);
      ApplyCoefficients(audio, c);
    }
    if (std::find(designs.begin(), designs.end(), CoefficientsOf(audio)) == designs.end()) ++mixed;
    BiquadStereo(audio, audio.History, block.data(), block.data(), 4);
  }
  stop = true;
  ui.join();
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(changes, 0) << "the reader never saw a new set";
  TBiquadCoefficients last;
  ASSERT_TRUE(cell.TryRead(last));
  EXPECT_EQ(last, designs.back());
}

}  // namespace

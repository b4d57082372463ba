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

// Every interleaving of one read and one write, in one thread through the
// cell's step seam: the other side's whole operation runs at each step. The
// reader must either be told a write was in flight (and keep what it had) or
// get one complete set, old or new.
constexpr TBiquadCoefficients Old{0.5f, -1.25f, 0.75f, -1.5f, 0.5625f};
constexpr TBiquadCoefficients New{0.25f, 1.5f, -0.125f, 1.75f, -0.375f};
constexpr TBiquadCoefficients Untouched{9, 9, 9, 9, 9};

struct Seam {
  bool writer = false;  // which side's step the other side runs at
  int at = 0;
  bool ran = false;
  bool readOk = false;
  TBiquadCoefficients read = Untouched;
};
Seam seam;

class CellInterleaving : public testing::Test {
 protected:
  static void Hook(const TCoefficientCell& c, bool writer, int values) {
    if (seam.ran || writer != seam.writer || values != seam.at) return;
    seam.ran = true;
    auto& cell = const_cast<TCoefficientCell&>(c);
    if (writer) {
      EXPECT_EQ(cell.Version() % 2, 1u) << "a write in flight shows an odd count";
      seam.readOk = cell.TryRead(seam.read);
    } else {
      cell.Publish(New);
    }
  }
  void SetUp() override { TCoefficientCell::StepHook = Hook; }
  void TearDown() override { TCoefficientCell::StepHook = nullptr; }

  static void ExpectOneWholeSet(bool ok, const TBiquadCoefficients& got) {
    if (ok)
      EXPECT_TRUE(got == Old || got == New) << "a mixed set was read";
    else
      EXPECT_EQ(got, Untouched) << "a failed read changed its output";
  }
};

TEST_F(CellInterleaving, ReadDuringEveryStepOfAWrite) {
  for (int at = 1; at <= 4; ++at) {
    SCOPED_TRACE(testing::Message() << "after " << at << " values stored");
    TCoefficientCell cell;
    cell.Publish(Old);
    seam = {true, at};
    cell.Publish(New);
    ASSERT_TRUE(seam.ran);
    ExpectOneWholeSet(seam.readOk, seam.read);
    TBiquadCoefficients after;
    ASSERT_TRUE(cell.TryRead(after));
    EXPECT_EQ(after, New);
  }
}

TEST_F(CellInterleaving, WriteDuringEveryStepOfARead) {
  for (int at = 0; at <= 5; ++at) {
    SCOPED_TRACE(testing::Message() << "after " << at << " values read");
    TCoefficientCell cell;
    cell.Publish(Old);
    seam = {false, at};
    TBiquadCoefficients got = Untouched;
    const bool ok = cell.TryRead(got);
    ASSERT_TRUE(seam.ran);
    ExpectOneWholeSet(ok, got);
    seam.ran = true;  // no second write
    TBiquadCoefficients after;
    ASSERT_TRUE(cell.TryRead(after));
    EXPECT_EQ(after, New);
  }
}

// One thread redesigns a band and publishes it while another filters with it:
// every block must run with exactly one of the designed sets. The writer keeps
// publishing until the reader is done, so the two overlap throughout. The
// interleavings above are exact; this one checks the memory ordering, under
// ThreadSanitizer above all.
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

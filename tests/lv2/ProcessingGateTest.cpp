// The wrapper's processing lock: no block renders while it is held, a block
// that meets it passes without waiting, and only its holder leaves it.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "lv2/Eq7Lv2.h"

namespace {

using lv2eq7::TProcessingGate;

TEST(ProcessingGate, HeldItTurnsBlocksAwayNestedOnOneThreadAndOnlyItsHolderLeavesIt) {
  TProcessingGate gate;
  ASSERT_TRUE(gate.EnterBlock());
  gate.LeaveBlock();
  gate.Lock();
  gate.Lock();
  EXPECT_FALSE(gate.EnterBlock());
  gate.Unlock();
  EXPECT_FALSE(gate.EnterBlock()) << "still held once";
  std::thread([&] { gate.Unlock(); }).join();
  EXPECT_FALSE(gate.EnterBlock()) << "another thread cannot leave it";
  gate.Unlock();
  EXPECT_TRUE(gate.EnterBlock());
  gate.LeaveBlock();
}

// An audio thread renders block after block while another takes and leaves
// the lock: no block is inside while the lock is held, and the audio thread
// got blocks through in between.
TEST(ProcessingGate, NoBlockRunsWhileTheLockIsHeld) {
  TProcessingGate gate;
  std::atomic<bool> stop{false};
  std::atomic<int> inside{0};
  std::atomic<long> rendered{0}, turnedAway{0};
  std::thread audio([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      if (gate.EnterBlock()) {
        inside.store(1, std::memory_order_relaxed);
        ++rendered;
        inside.store(0, std::memory_order_relaxed);
        gate.LeaveBlock();
      } else {
        ++turnedAway;
      }
    }
  });
  int overlaps = 0;
  for (int i = 0; i < 2000; ++i) {
    gate.Lock();
    overlaps += inside.load(std::memory_order_relaxed);
    gate.Unlock();
    // Let the audio thread through once before locking again (it never waits).
    const long seen = rendered.load();
    for (int spin = 0; spin < 1000000 && rendered.load() == seen; ++spin) std::this_thread::yield();
  }
  stop = true;
  audio.join();
  EXPECT_EQ(overlaps, 0);
  EXPECT_GE(rendered.load(), 2000);
}

}  // namespace

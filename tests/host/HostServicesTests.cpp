// The reference host's own answers and its processing lock.
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <vector>

#include "host/MemoryStream.h"
#include "tests/host/HostTestSupport.h"
#include "tests/Sanitizers.h"

// Tests the host side alone, with no plugin loaded: the menu answers and trace lines of the
// reference host, its processing lock, and the memory stream's refusals.
TEST(ReferenceHost, AnswersMenuEntriesUntilTheLast) {
  THostAnswers answers;
  answers.MenuEntries = {{"Edit events", 0}, {"Automate", pmeChecked}, {"Grey", pmeDisabled}};
  TReferenceHost host(answers);
  for (intptr_t n = 0; n < 3; ++n) {
    // The answer is a pointer carried in an intptr_t; 0 ends the list, both just past the last
    // entry and for a negative index.
    const auto* e = reinterpret_cast<const TPlugMenuEntry*>(host.HostMessage(7, hmMenuEntry, 2, n));
    ASSERT_NE(e, nullptr) << n;
    EXPECT_EQ(std::string(e->Caption), answers.MenuEntries[size_t(n)].Caption);
    EXPECT_EQ(e->Flags, answers.MenuEntries[size_t(n)].Flags);
  }
  EXPECT_EQ(host.HostMessage(7, hmMenuEntry, 2, 3), 0);
  EXPECT_EQ(host.HostMessage(7, hmMenuEntry, 2, -1), 0);
  const std::vector<THostCall> calls = host.Calls();
  // Three hits and two misses: calls that found no entry are recorded too.
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_TRUE(FormatHostCall(calls[1]).starts_with("host: HostMessage tag=7 id=18 index=2 value=1 -> 0x"));
  EXPECT_TRUE(FormatHostCall(calls[1]).ends_with(" \"Automate\"")) << "the trace shows the entry's caption";
  EXPECT_TRUE(FormatHostCall(calls[3]).ends_with("value=3 -> 0x0"));
}

TEST(ReferenceHost, ProcessingLockExcludesTheAudioThread) {
  TReferenceHost host;
  host.LockProcessing(1);
  host.LockProcessing(1);  // nested on one thread: no deadlock
  std::atomic<bool> rendered{false};
  std::thread audio([&] {
    std::lock_guard g(host.ProcessingMutex());
    rendered = true;
  });
  host.UnlockProcessing(1);
  // Gives the audio thread time to get through if the first unlock had wrongly released the mutex.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(rendered) << "still locked once";
  std::thread([&] { host.UnlockProcessing(1); }).join();  // not the owner: ignored
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(rendered);
  // The second unlock by the owner matches the second lock; only now can the audio thread finish
  // and the join return.
  host.UnlockProcessing(1);
  audio.join();
  EXPECT_TRUE(rendered);
}

TEST(ReferenceHost, MemoryStreamRefusesPositionsAndSizesItCannotHold) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  THostMemoryStream s(std::vector<uint8_t>{1, 2, 3, 4});
  uint64_t pos = 0;
  ASSERT_EQ(s.Seek(2, STREAM_SEEK_SET, &pos), S_OK);
  // 2 + kMax overflows, as does 4 + kMax from the end, and the minimum from the end lands below
  // zero. None of them may move the position from 2.
  EXPECT_EQ(s.Seek(kMax, STREAM_SEEK_CUR, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s.Seek(kMax, STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s.Seek(std::numeric_limits<int64_t>::min(), STREAM_SEEK_END, &pos), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(s.Position(), 2u);
  // A write far past the end cannot be held: a failure answer, not an exception into the plugin.
  ULONG written = 7;
  // Adding the two bytes to either position passes the largest int64_t, so the end cannot even be
  // computed.
  std::vector<int64_t> far = {kMax, kMax - 1};
  // Sizes that only fail at the allocation.
  if (!kFailedAllocationEndsTheProcess) far.insert(far.end(), {kMax / 2, int64_t(1) << 50});
  for (int64_t at : far) {
    // Seeking past the end succeeds by itself; only the write needs the room and fails.
    ASSERT_EQ(s.Seek(at, STREAM_SEEK_SET, &pos), S_OK);
    EXPECT_EQ(s.Write("xy", 2, &written), STG_E_MEDIUMFULL) << at;
    EXPECT_EQ(written, 0u);
  }
  EXPECT_EQ(s.SetSize(~0ull), STG_E_MEDIUMFULL);
  EXPECT_EQ(s.Data(), (std::vector<uint8_t>{1, 2, 3, 4}));
}

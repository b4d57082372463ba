// The reference host's own answers and its processing lock.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/host/HostTestSupport.h"

TEST(ReferenceHost, AnswersMenuEntriesUntilTheLast) {
  THostAnswers answers;
  answers.MenuEntries = {{"Edit events", 0}, {"Automate", pmeChecked}, {"Grey", pmeDisabled}};
  TReferenceHost host(answers);
  for (intptr_t n = 0; n < 3; ++n) {
    const auto* e = reinterpret_cast<const TPlugMenuEntry*>(host.HostMessage(7, hmMenuEntry, 2, n));
    ASSERT_NE(e, nullptr) << n;
    EXPECT_EQ(std::string(e->Caption), answers.MenuEntries[size_t(n)].Caption);
    EXPECT_EQ(e->Flags, answers.MenuEntries[size_t(n)].Flags);
  }
  EXPECT_EQ(host.HostMessage(7, hmMenuEntry, 2, 3), 0);
  EXPECT_EQ(host.HostMessage(7, hmMenuEntry, 2, -1), 0);
  const std::vector<THostCall> calls = host.Calls();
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
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(rendered) << "still locked once";
  std::thread([&] { host.UnlockProcessing(1); }).join();  // not the owner: ignored
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(rendered);
  host.UnlockProcessing(1);
  audio.join();
  EXPECT_TRUE(rendered);
}

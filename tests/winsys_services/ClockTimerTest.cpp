/*
 * Exercises the switchable clock, the timer queue that runs on it, the timer period requests and
 * the frame clock. On the virtual clock a test moves time by hand and due callbacks run inside the
 * advance call, so logs can be compared tick by tick. On the real clock callbacks come from a
 * separate timer thread, so those tests share state through atomics, locks and futures and poll
 * with a time limit. Clock mode and timer queue outlive a single test: the fixture shuts the queue
 * down before going back to real time, and the tests that arm real timers end with a shutdown.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/winsys/Clock.h"
#include "platform/winsys/TimerQueue.h"
#include "tests/TestThreads.h"

namespace {

using namespace std::chrono_literals;

// Waits (really) until pred holds or the generous limit passes.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = 3000ms) {
  // Measured on the standard steady clock, not on the clock under test, so a fault or a mode
  // switch there cannot stretch or freeze the limit.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    // The limit is looked at only after pred has failed, so a condition that already holds
    // succeeds whatever the limit is.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Starts each test at a virtual time of 1000 ms, which tells absolute times from elapsed ones: a
// timer due in 10 ms shows up as due at 1010.
class VirtualClockTest : public ::testing::Test {
 protected:
  // LogTick and SelfEditingTick subtract this same 1000, so the three must change together.
  void SetUp() override { SetClockMode(TClockMode::Virtual, 1000); }
  void TearDown() override {
    // Timers still armed here point to locals of a test body that has ended. They are dropped
    // while time stands still; going back to real time first could let one fire into dead memory.
    TimerQueueShutdown();
    SetClockMode(TClockMode::Real);
  }
};

// One log may be shared by several timers, which makes the order of its entries the order in which
// they fired.
struct TLog {
  std::vector<std::string> Events;
};

// The argument of LogTick. The queue is handed its bare address, so both this record and the log
// must outlive the timer.
struct TNamed {
  TLog* Log;
  std::string Name;
};

// Reads the clock from inside the callback, which shows where time stands while a timer runs:
// "A@10" means A ran with the clock at 1010.
void LogTick(void* p, BOOLEAN) {
  auto* n = static_cast<TNamed*>(p);
  n->Log->Events.push_back(n->Name + "@" + std::to_string(GetTickCount64() - 1000));
}

// The due time counts from now in milliseconds, and a period of 0 makes the timer fire once. The
// check is an EXPECT because a fatal gtest assertion cannot be used in a function that returns a
// value.
HANDLE MakeTimer(TNamed& n, DWORD due, DWORD period) {
  HANDLE h = nullptr;
  EXPECT_TRUE(CreateTimerQueueTimer(&h, nullptr, &LogTick, &n, due, period, WT_EXECUTEINTIMERTHREAD));
  return h;
}

TEST_F(VirtualClockTest, TimersFireInDueOrderWithTheClockAtTheirDueTime) {
  TLog log;
  TNamed a{&log, "A"}, b{&log, "B"}, c{&log, "C"};
  MakeTimer(a, 10, 10);
  MakeTimer(b, 15, 0);
  MakeTimer(c, 10, 0);  // same due time as A: armed later, runs later
  EXPECT_TRUE(log.Events.empty());
  // A single advance stops at 10, 15, 20 and 30 on its way. The end point is included, so the tick
  // of A due at exactly 30 still runs.
  ASSERT_TRUE(AdvanceVirtualClock(30));
  EXPECT_EQ(log.Events, (std::vector<std::string>{"A@10", "C@10", "B@15", "A@20", "A@30"}));
  EXPECT_EQ(GetTickCount64(), 1030u);
  // Only the periodic timer stays armed, due next at 40.
  EXPECT_EQ(TimerQueueTimerCount(), 1);
  EXPECT_EQ(NextTimerDueMs(), std::optional<uint64_t>(1040));
}

TEST_F(VirtualClockTest, AdvanceToNextTimerJumpsToItsDueTime) {
  TLog log;
  TNamed a{&log, "A"};
  EXPECT_FALSE(AdvanceVirtualClockToNextTimer());  // nothing armed
  MakeTimer(a, 250, 0);
  EXPECT_TRUE(AdvanceVirtualClockToNextTimer());
  EXPECT_EQ(log.Events, std::vector<std::string>{"A@250"});
  EXPECT_EQ(GetTickCount64(), 1250u);
  // The one-shot timer was used up by its run, so there is no due time left to jump to.
  EXPECT_FALSE(AdvanceVirtualClockToNextTimer());
}

TEST_F(VirtualClockTest, CounterAndSleepFollowTheVirtualClock) {
  int64_t f = 0, c0 = 0, c1 = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&f));
  EXPECT_EQ(f, kPerformanceFrequency);
  ASSERT_TRUE(QueryPerformanceCounter(&c0));
  // Counter and tick count share one origin: 1000 ms reads as exactly one second of counter ticks.
  EXPECT_EQ(c0, 1000 * (kPerformanceFrequency / 1000));
  Sleep(3);  // virtual: advances instead of blocking
  ASSERT_TRUE(QueryPerformanceCounter(&c1));
  EXPECT_EQ(c1 - c0, 3 * (kPerformanceFrequency / 1000));
  EXPECT_EQ(GetTickCount(), 1003u);
  // A null result pointer is answered with FALSE.
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST_F(VirtualClockTest, SwitchingModesKeepsRemainingTime) {
  TLog log;
  TNamed a{&log, "A"};
  MakeTimer(a, 100, 0);
  AdvanceVirtualClock(40);
  // The timer was due at 1100 and the clock stood at 1040, so 60 ms remained. Restarting at 5000
  // keeps those 60 and moves the due time to 5060.
  SetClockMode(TClockMode::Virtual, 5000);
  EXPECT_EQ(NextTimerDueMs(), std::optional<uint64_t>(5060));
  // Stops at 5059, one millisecond short, so the next step of 1 pins the exact moment of firing.
  AdvanceVirtualClock(59);
  EXPECT_TRUE(log.Events.empty());
  AdvanceVirtualClock(1);
  EXPECT_EQ(log.Events.size(), 1u);
}

// A callback that works on timers from inside itself.
struct TSelfEditing {
  // Filled in by the create call. On the virtual clock nothing runs before the first advance, so
  // the callback finds it set.
  HANDLE Self = nullptr;
  enum { DeleteSelf, ChangeSelf, SpawnOther, AdvanceNested } Action;
  std::vector<uint64_t> Times;
  TLog OtherLog;
  // Points at OtherLog of this very object; a copy of the struct would go on logging into the
  // original.
  TNamed Other{&OtherLog, "O"};
  // Starts as true so that a false afterwards proves the nested advance was both made and refused.
  bool NestedAnswer = true;
};

// Notes the elapsed time before acting, so a run is recorded whatever the action then does to the
// timer.
void SelfEditingTick(void* p, BOOLEAN) {
  auto* s = static_cast<TSelfEditing*>(p);
  s->Times.push_back(GetTickCount64() - 1000);
  switch (s->Action) {
    case TSelfEditing::DeleteSelf:
      // INVALID_HANDLE_VALUE asks the delete to wait for a running callback. Here that callback is
      // the caller, so waiting would never end.
      EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, s->Self, INVALID_HANDLE_VALUE));
      break;
    case TSelfEditing::ChangeSelf:
      // Changes only on the first run: at 10 it asks for 25 ms and no period, so the second run
      // comes at 35 and is the last.
      if (s->Times.size() == 1) {
        EXPECT_TRUE(ChangeTimerQueueTimer(nullptr, s->Self, 25, 0));
      }
      break;
    case TSelfEditing::SpawnOther:
      // Spawns once, although its own timer ticks four times. With a due time of 0 the new timer
      // runs at 10, inside the advance already under way.
      if (s->Times.size() == 1) {
        HANDLE h;
        EXPECT_TRUE(CreateTimerQueueTimer(&h, nullptr, &LogTick, &s->Other, 0, 0, 0));
      }
      break;
    case TSelfEditing::AdvanceNested:
      s->NestedAnswer = AdvanceVirtualClock(1000);
      break;
  }
}

TEST_F(VirtualClockTest, CallbacksMayDeleteChangeOrCreateTimers) {
  struct TCase {
    // The enum has no name of its own, so its type is taken from the member.
    decltype(TSelfEditing::Action) Action;
    std::vector<uint64_t> Times;
  };
  const TCase cases[] = {
      {TSelfEditing::DeleteSelf, {10}},            // deleting itself never waits, never fires again
      {TSelfEditing::ChangeSelf, {10, 35}},        // the change wins over the period
      {TSelfEditing::SpawnOther, {10, 20, 30, 40}},
  };
  for (const TCase& c : cases) {
    TSelfEditing s;
    s.Action = c.Action;
    ASSERT_TRUE(CreateTimerQueueTimer(&s.Self, nullptr, &SelfEditingTick, &s, 10, 10, 0));
    AdvanceVirtualClock(40);
    EXPECT_EQ(s.Times, c.Times) << int(c.Action);
    // The result is not checked, as the DeleteSelf case has already deleted its timer. In the
    // SpawnOther case a periodic timer is still armed and must go before s leaves scope.
    DeleteTimerQueueTimer(nullptr, s.Self, INVALID_HANDLE_VALUE);
    if (c.Action == TSelfEditing::SpawnOther) {
      EXPECT_EQ(s.OtherLog.Events, std::vector<std::string>{"O@10"});
    }
    // Puts the clock back from 1040 to 1000; otherwise the next case would record its first run as
    // 50 instead of 10.
    SetClockMode(TClockMode::Virtual, 1000);
  }
}

TEST_F(VirtualClockTest, TimeMovesOnlyFromOutsideTheCallbacks) {
  TSelfEditing s;
  s.Action = TSelfEditing::AdvanceNested;
  ASSERT_TRUE(CreateTimerQueueTimer(&s.Self, nullptr, &SelfEditingTick, &s, 5, 0, 0));
  AdvanceVirtualClock(10);
  EXPECT_FALSE(s.NestedAnswer);
  // Only the outer 10 ms count; the 1000 asked for from inside the callback add nothing.
  EXPECT_EQ(GetTickCount64(), 1010u);
}

TEST_F(VirtualClockTest, AThrowingCallbackReachesTheAdvanceAndLeavesTheQueueWorking) {
  auto throwing = [](void*, BOOLEAN) { throw std::runtime_error("tick"); };
  HANDLE h = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&h, nullptr, throwing, nullptr, 5, 0, 0));
  // On the virtual clock the callback runs on the caller's stack, so its exception comes out of
  // the advance itself.
  EXPECT_THROW(AdvanceVirtualClock(10), std::runtime_error);
  TLog log;
  TNamed a{&log, "A"};
  // Due times are relative to the present, so this works wherever the interrupted advance left the
  // clock.
  MakeTimer(a, 1, 0);
  EXPECT_TRUE(AdvanceVirtualClock(5));
  EXPECT_EQ(log.Events.size(), 1u);
  // A one-shot timer that has fired, even one that threw, keeps a valid handle until it is
  // deleted.
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, h, INVALID_HANDLE_VALUE));
}

TEST_F(VirtualClockTest, BadArgumentsAreRefused) {
  TLog log;
  TNamed a{&log, "A"};
  // Starts as a non-null value, so the null seen after the failed call must have been written by
  // it.
  HANDLE h = reinterpret_cast<HANDLE>(1);
  EXPECT_FALSE(CreateTimerQueueTimer(&h, nullptr, nullptr, nullptr, 1, 1, 0));
  EXPECT_EQ(h, nullptr);
  EXPECT_FALSE(CreateTimerQueueTimer(nullptr, nullptr, &LogTick, &a, 1, 1, 0));
  EXPECT_FALSE(CreateTimerQueueTimer(&h, reinterpret_cast<HANDLE>(7), &LogTick, &a, 1, 1, 0));
  HANDLE t = MakeTimer(a, 5, 5);
  // A null last argument deletes without waiting. From then on the handle is dead, and both a
  // second delete and a change are refused.
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, t, nullptr));
  EXPECT_FALSE(DeleteTimerQueueTimer(nullptr, t, nullptr));
  EXPECT_FALSE(ChangeTimerQueueTimer(nullptr, t, 1, 1));
  // Enough for four ticks at a period of 5, had the deleted timer still been armed.
  AdvanceVirtualClock(20);
  EXPECT_TRUE(log.Events.empty());
  // Makes creation fail on demand. It is switched on again at once because the last part of the
  // test needs a timer.
  SetTimerCreationAvailable(false);
  EXPECT_FALSE(CreateTimerQueueTimer(&h, nullptr, &LogTick, &a, 1, 1, 0));
  EXPECT_EQ(h, nullptr);
  SetTimerCreationAvailable(true);
  // WT_EXECUTEONLYONCE ignores the period.
  ASSERT_TRUE(CreateTimerQueueTimer(&h, nullptr, &LogTick, &a, 5, 5, WT_EXECUTEONLYONCE));
  AdvanceVirtualClock(20);
  // Had the period of 5 counted, the 20 ms would have given four events.
  EXPECT_EQ(log.Events.size(), 1u);
}

TEST(RealClockTest, AdvancingIsRefusedInRealMode) {
  {
    // Leaving the block ends the scope and brings back real mode, on which the rest of the test
    // relies.
    TVirtualClockScope scope(77);
    EXPECT_EQ(GetTickCount64(), 77u);
  }
  ASSERT_FALSE(IsVirtualClock());
  EXPECT_FALSE(AdvanceVirtualClock(10));
  EXPECT_FALSE(AdvanceVirtualClockToNextTimer());
  const uint64_t t0 = GetTickCount64();
  int64_t c0, c1;
  QueryPerformanceCounter(&c0);
  std::this_thread::sleep_for(2ms);
  QueryPerformanceCounter(&c1);
  // The millisecond count need only not run backwards, while the finer counter must have moved
  // during the 2 ms sleep.
  EXPECT_GE(GetTickCount64(), t0);
  EXPECT_GT(c1, c0);
}

TEST(RealTimerTest, PeriodicTimerTicksOnTheTimerThread) {
  // Ticks is atomic because the test polls it without the lock; Thread is a plain field, written
  // and read under M.
  struct TState {
    std::atomic<int> Ticks{0};
    std::thread::id Thread;
    std::mutex M;
  } state;
  auto cb = [](void* p, BOOLEAN) {
    auto* s = static_cast<TState*>(p);
    std::lock_guard lock(s->M);
    s->Thread = std::this_thread::get_id();
    s->Ticks++;
  };
  HANDLE h = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&h, nullptr, cb, &state, 1, 5, WT_EXECUTEINTIMERTHREAD));
  EXPECT_TRUE(WaitFor([&] { return state.Ticks.load() >= 3; }));
  // Returns only once no callback is running, so the count read next is final.
  ASSERT_TRUE(DeleteTimerQueueTimer(nullptr, h, INVALID_HANDLE_VALUE));
  const int after = state.Ticks.load();
  // Room for about six more ticks at a period of 5 ms.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(state.Ticks.load(), after);  // nothing after delete-and-wait returned
  std::lock_guard lock(state.M);
  EXPECT_NE(state.Thread, std::this_thread::get_id());
  TimerQueueShutdown();
}

TEST(RealTimerTest, AThrowingCallbackDoesNotStopTheTimerThread) {
  std::atomic<int> runs{0};
  auto throwing = [](void* p, BOOLEAN) {
    // Counts before throwing, so three runs prove that the thread outlived at least two
    // exceptions.
    ++*static_cast<std::atomic<int>*>(p);
    throw std::runtime_error("tick");
  };
  HANDLE h = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&h, nullptr, throwing, &runs, 1, 2, 0));
  EXPECT_TRUE(WaitFor([&] { return runs.load() >= 3; }));
  EXPECT_TRUE(DeleteTimerQueueTimer(nullptr, h, INVALID_HANDLE_VALUE));
  TimerQueueShutdown();
}

TEST(RealTimerTest, DeleteWaitsForARunningCallback) {
  struct TState {
    std::atomic<bool> Entered{false}, Finished{false};
  } state;
  auto cb = [](void* p, BOOLEAN) {
    auto* s = static_cast<TState*>(p);
    s->Entered = true;
    // Long enough for the delete to arrive while the callback is still running; a delete that did
    // not wait would find Finished false.
    std::this_thread::sleep_for(100ms);
    s->Finished = true;
  };
  HANDLE h = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&h, nullptr, cb, &state, 0, 1, 0));
  ASSERT_TRUE(WaitFor([&] { return state.Entered.load(); }));
  ASSERT_TRUE(DeleteTimerQueueTimer(nullptr, h, INVALID_HANDLE_VALUE));
  EXPECT_TRUE(state.Finished.load());
  TimerQueueShutdown();
}

TEST(RealTimerTest, DeleteWithoutWaitingReturnsWhileTheCallbackRuns) {
  struct TState {
    std::atomic<bool> Entered{false};
    std::promise<void> Release;
    std::atomic<int> Runs{0};
    bool TimedOut = false;
  } state;
  std::shared_future<void> released = state.Release.get_future().share();
  // A callback gets a single pointer, and a lambda with captures cannot become a plain function
  // pointer, so state and future travel together.
  struct TArg {
    TState* S;
    std::shared_future<void> F;
  } arg{&state, released};
  auto cb = [](void* p, BOOLEAN) {
    auto* a = static_cast<TArg*>(p);
    // With a period of 1 ms a second run could follow. It would be counted but must not block on
    // the future again.
    if (a->S->Runs++ > 0) return;
    a->S->Entered = true;
    // Would deadlock if the delete below waited for us.
    a->S->TimedOut = a->F.wait_for(3s) != std::future_status::ready;
  };
  HANDLE h = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&h, nullptr, cb, &arg, 0, 1, 0));
  ASSERT_TRUE(WaitFor([&] { return state.Entered.load(); }));
  // Must return while the callback is still blocked, since only the next line releases it. A
  // delete that waited would show up as TimedOut after 3 s instead of hanging the whole run.
  ASSERT_TRUE(DeleteTimerQueueTimer(nullptr, h, nullptr));
  state.Release.set_value();
  TimerQueueShutdown();  // waits for the callback
  // A plain bool can be read here because the shutdown has waited for the callback that writes it.
  EXPECT_FALSE(state.TimedOut);
  EXPECT_EQ(state.Runs.load(), 1);
}

TEST(RealTimerTest, CallbackDeletingItselfDoesNotDeadlock) {
  struct TState {
    std::atomic<HANDLE> Self{nullptr};
    std::atomic<int> Runs{0};
    std::atomic<bool> Deleted{false};
  } state;
  auto cb = [](void* p, BOOLEAN) {
    auto* s = static_cast<TState*>(p);
    while (!s->Self.load()) std::this_thread::yield();
    s->Runs++;
    s->Deleted = DeleteTimerQueueTimer(nullptr, s->Self.load(), INVALID_HANDLE_VALUE) != FALSE;
  };
  HANDLE h = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&h, nullptr, cb, &state, 1, 1, 0));
  // The callback may already be running before the create call returns, so it spins until the
  // handle is stored here.
  state.Self = h;
  ASSERT_TRUE(WaitFor([&] { return state.Deleted.load(); }));
  // Room for about twenty further runs at a period of 1 ms, had the delete not taken hold.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(state.Runs.load(), 1);
  EXPECT_EQ(TimerQueueTimerCount(), 0);
  TimerQueueShutdown();
}

TEST(RealTimerTest, ShutdownFromACallbackThenNewTimersStillRunOneAtATime) {
  struct TState {
    std::atomic<bool> ShutDown{false};
    std::atomic<int> Inside{0}, MaxInside{0}, Ticks{0};
  } state;
  auto tick = [](void* p, BOOLEAN) {
    auto* s = static_cast<TState*>(p);
    const int now = ++s->Inside;
    int seen = s->MaxInside.load();
    // Raises the recorded maximum without a lock: a failed exchange reloads seen, and the loop
    // ends once the maximum is at least now.
    while (now > seen && !s->MaxInside.compare_exchange_weak(seen, now)) {
    }
    // Stretches the time spent inside, so that two callbacks running at once would be likely to
    // overlap and be noticed.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    s->Ticks++;
    s->Inside--;
  };
  auto stopper = [](void* p, BOOLEAN) {
    TimerQueueShutdown();  // from the timer thread itself: must not wait for itself
    static_cast<TState*>(p)->ShutDown = true;
    std::this_thread::sleep_for(20ms);  // still inside the module's code
  };
  // Taken before a timer is created, as the baseline for the comparison at the end.
  const int threads = ThreadCount();
  HANDLE h = nullptr;
  ASSERT_TRUE(CreateTimerQueueTimer(&h, nullptr, stopper, &state, 0, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return state.ShutDown.load(); }));
  HANDLE a = nullptr, b = nullptr;
  // Armed while the stopper may still be sleeping on the old timer thread, the moment at which two
  // threads could end up running callbacks side by side.
  ASSERT_TRUE(CreateTimerQueueTimer(&a, nullptr, tick, &state, 0, 1, 0));
  ASSERT_TRUE(CreateTimerQueueTimer(&b, nullptr, tick, &state, 0, 1, 0));
  EXPECT_TRUE(WaitFor([&] { return state.Ticks.load() >= 20; }));
  TimerQueueShutdown();
  EXPECT_EQ(state.MaxInside.load(), 1);
  // The clean-up from outside waits for the thread, which is not left to end
  // on its own.
  state.ShutDown = false;
  ASSERT_TRUE(CreateTimerQueueTimer(&h, nullptr, stopper, &state, 0, 0, 0));
  ASSERT_TRUE(WaitFor([&] { return state.ShutDown.load(); }));
  TimerQueueShutdown();
  EXPECT_EQ(ThreadCount(), threads);
}

TEST(TimerPeriodTest, RequestsAreStoredWithinTheStatedRange) {
  ResetTimerPeriods();
  TIMECAPS caps{};
  ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
  EXPECT_EQ(caps.wPeriodMin, kTimerPeriodMin);
  EXPECT_EQ(caps.wPeriodMax, kTimerPeriodMax);
  // A size too small for the structure is refused.
  EXPECT_EQ(timeGetDevCaps(&caps, 3), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(0), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(kTimerPeriodMax + 1), TIMERR_NOCANDO);
  EXPECT_EQ(timeBeginPeriod(5), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(5), TIMERR_NOERROR);
  EXPECT_EQ(timeBeginPeriod(2), TIMERR_NOERROR);
  // Requests are counted per value, and the smallest one in force wins. With 5, 5 and 2 that is 2;
  // once the 2 is ended, and one of the 5s, a single 5 remains.
  EXPECT_EQ(ActiveTimerPeriod(), 2u);
  EXPECT_EQ(timeEndPeriod(2), TIMERR_NOERROR);
  // The only request for 2 has been ended, so there is nothing left to match.
  EXPECT_EQ(timeEndPeriod(2), TIMERR_NOCANDO);
  EXPECT_EQ(timeEndPeriod(5), TIMERR_NOERROR);
  EXPECT_EQ(ActiveTimerPeriodCount(5), 1);
  EXPECT_EQ(ActiveTimerPeriod(), 5u);
  SetTimerDevCapsAvailable(false);
  EXPECT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOCANDO);
  ResetTimerPeriods();
  // The outstanding request for 5 is gone after the reset, and 0 stands for no request.
  EXPECT_EQ(ActiveTimerPeriod(), 0u);
}

// Holds one entry per delivered frame: the number of ticks swallowed before it.
struct TFrames {
  std::vector<uint32_t> Missed;
};

void OnFrame(void* p, uint32_t missed) { static_cast<TFrames*>(p)->Missed.push_back(missed); }

TEST_F(VirtualClockTest, FrameClockCoalescesUnacknowledgedTicks) {
  TFrames frames;
  TFrameClock clock(&OnFrame, &frames);
  ASSERT_TRUE(clock.Start(16));
  EXPECT_TRUE(clock.Running());
  AdvanceVirtualClock(16);
  EXPECT_EQ(frames.Missed, std::vector<uint32_t>{0});
  // The ticks at 32, 48 and 64 are counted, not delivered, because the frame of 16 has not been
  // acknowledged with Done.
  AdvanceVirtualClock(48);  // three ticks while the first is still pending
  EXPECT_EQ(frames.Missed.size(), 1u);
  clock.Done();
  // Done delivers nothing by itself; the tick at 80 brings the next frame, along with the 3 that
  // were missed.
  AdvanceVirtualClock(16);
  EXPECT_EQ(frames.Missed, (std::vector<uint32_t>{0, 3}));
  clock.Stop();
  EXPECT_FALSE(clock.Running());
  AdvanceVirtualClock(100);
  EXPECT_EQ(frames.Missed.size(), 2u);
  // A restart after Stop begins clean, with the new period.
  ASSERT_TRUE(clock.Start(8));
  // The last frame before Stop was left unacknowledged, yet the first tick of the new run is
  // delivered and reports 0 missed.
  AdvanceVirtualClock(8);
  EXPECT_EQ(frames.Missed, (std::vector<uint32_t>{0, 3, 0}));
  EXPECT_EQ(clock.PeriodMs(), 8);
  EXPECT_EQ(TFrameClock::NowMs(), GetTickCount64());
}

TEST(RealFrameClockTest, TicksArriveAndStopWaits) {
  struct TState {
    std::atomic<int> Ticks{0};
    TFrameClock* Clock = nullptr;
  } state;
  auto cb = [](void* p, uint32_t) {
    auto* s = static_cast<TState*>(p);
    s->Ticks++;
    // Without this the first frame would stay pending, later ticks would be merged into it, and
    // the count would stop at 1.
    s->Clock->Done();
  };
  TFrameClock clock(cb, &state);
  // Has to be set before Start, since the callback follows this pointer from the timer thread.
  state.Clock = &clock;
  ASSERT_TRUE(clock.Start(2));
  EXPECT_TRUE(WaitFor([&] { return state.Ticks.load() >= 3; }));
  // Also waits for a callback in progress, so the count read next is final and the locals may go
  // away.
  clock.Stop();
  const int after = state.Ticks.load();
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(state.Ticks.load(), after);
  TimerQueueShutdown();
}

}  // namespace

#include "controls/framework/QuickTimers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "platform/winsys/Clock.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/TimerQueue.h"
#include "platform/winsys/Window.h"

namespace {

using namespace std::chrono_literals;

// Dispatches until the condition holds or a generous deadline passes.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 3000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  MSG m;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessage(&m);
    else
      std::this_thread::sleep_for(1ms);
  }
  return true;
}

void PumpFor(std::chrono::milliseconds d) {
  PumpUntil([] { return false; }, d);
}

// Takes every tick message out of the tick window's queue.
std::vector<MSG> TakeTicks() {
  std::vector<MSG> out;
  MSG m;
  while (PeekMessage(&m, TimerWindow(), WM_QUICKTIMER, WM_QUICKTIMER, PM_REMOVE)) out.push_back(m);
  return out;
}

int CountTicksOf(const std::vector<MSG>& msgs, const void* timer) {
  int n = 0;
  for (const MSG& m : msgs) n += m.message == WM_QUICKTIMER && m.wParam == reinterpret_cast<WPARAM>(timer);
  return n;
}

struct Probe {
  int ticks = 0;
  std::vector<int> missed;
  std::function<void(TQuickTimer*)> body;
  void Tick(TObject* Sender) {
    auto* t = static_cast<TQuickTimer*>(Sender);
    ++ticks;
    missed.push_back(t->MissedTicks());
    EXPECT_TRUE(t->Pending() || !t->NoOverflow());
    if (body) body(t);
  }
  void Other(TObject*) {}
  TNotifyEvent Ref() { return Method<&Probe::Tick>(this); }
};

struct TimerFixture : ::testing::Test {
  void SetUp() override {
    ResetDesktopConfig();
    QuickTimersStartup();
  }
  void TearDown() override {
    QuickTimersCleanup();
    ResetDesktopConfig();
    ResetTimerPeriods();
    SetTimerDevCapsAvailable(true);
    SetTimerCreationAvailable(true);
    // Leave no stray ticks for the next test.
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

LRESULT ForeignProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

TEST_F(TimerFixture, TicksRunOnThisThreadThroughTheTickWindow) {
  // A class of the same name with another procedure is replaced on first use.
  QuickTimersCleanup();
  WNDCLASS foreign;
  foreign.lpfnWndProc = &ForeignProc;
  foreign.lpszClassName = "TTimerWindow";
  ASSERT_NE(RegisterClass(&foreign), 0);
  Probe p;
  TQuickTimer t(nullptr);
  t.OnTimer = p.Ref();
  t.SetInterval(5);
  t.SetEnabled(true);
  ASSERT_TRUE(t.Enabled());
  EXPECT_NE(t.TickWindow(), nullptr);
  char name[32] = {};
  GetClassName(t.TickWindow(), name, sizeof name);
  EXPECT_STREQ(name, "TTimerWindow");
  const auto main = std::this_thread::get_id();
  p.body = [&](TQuickTimer*) { EXPECT_EQ(std::this_thread::get_id(), main); };
  EXPECT_TRUE(PumpUntil([&] { return p.ticks >= 3; }));
  WNDCLASS now;
  ASSERT_TRUE(GetClassInfo(nullptr, "TTimerWindow", &now));
  EXPECT_NE(now.lpfnWndProc, &ForeignProc);
  EXPECT_FALSE(t.Pending());
  EXPECT_EQ(t.MissedTicks(), 0);  // valid only inside OnTimer
}

// A handler slower than the interval: coalescing keeps one message per timer
// and reports the ticks that fell due; the plain mode lets them queue up.
TEST_F(TimerFixture, SlowHandlerWithAndWithoutNoOverflow) {
  for (bool noOverflow : {true, false}) {
    SCOPED_TRACE(noOverflow);
    Probe p;
    TQuickTimer t(nullptr);
    t.OnTimer = p.Ref();
    t.SetNoOverflow(noOverflow);
    t.SetInterval(5);
    int queuedDuringSlowTick = -1;
    int lostAtRelease = -1;
    p.body = [&](TQuickTimer* self) {
      if (p.ticks != 1) return;
      // Held until several ticks fell due, however slowly the timer thread is
      // scheduled: counted ones with NoOverflow, queued ones without.
      std::vector<MSG> held;
      const auto end = std::chrono::steady_clock::now() + 3s;
      auto enough = [&] { return noOverflow ? self->LostTicks() >= 4 : CountTicksOf(held, self) >= 3; };
      while (!enough() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(2ms);
        for (const MSG& m : TakeTicks()) held.push_back(m);
      }
      queuedDuringSlowTick = CountTicksOf(held, self);
      lostAtRelease = self->LostTicks();
      for (const MSG& m : held) PostMessage(m.hwnd, m.message, m.wParam, m.lParam);
    };
    t.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return p.ticks >= 2; }));
    t.SetEnabled(false);
    if (noOverflow) {
      EXPECT_EQ(queuedDuringSlowTick, 0);
      EXPECT_EQ(p.missed[0], 0);
      EXPECT_GE(lostAtRelease, 4);
      EXPECT_GE(p.missed[1], lostAtRelease);  // every tick counted while the first was handled
    } else {
      EXPECT_GE(queuedDuringSlowTick, 3);
      EXPECT_EQ(p.missed[1], 0);
    }
  }
}

TEST_F(TimerFixture, DisablingRemovesItsQueuedTicksAndKeepsTheRestInOrder) {
  Probe pa, pb, pc;
  TQuickTimer a(nullptr), b(nullptr), c(nullptr);
  a.OnTimer = pa.Ref();
  b.OnTimer = pb.Ref();
  c.OnTimer = pc.Ref();
  a.SetInterval(1000);
  a.SetEnabled(true);
  HWND w = TimerWindow();
  ASSERT_NE(w, nullptr);
  auto post = [&](TQuickTimer* t, LPARAM n) { PostMessage(w, WM_QUICKTIMER, reinterpret_cast<WPARAM>(t), n); };
  post(&b, 1);
  PostMessage(w, WM_USER, 0, 0);
  post(&a, 0);
  post(&c, 2);
  post(&a, 0);
  post(&b, 3);
  PostQuitMessage(7);

  a.SetEnabled(false);

  // Taken out in place: the rest keep their order among all the posts.
  std::vector<MSG> q;
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) q.push_back(m);
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q[0].wParam, reinterpret_cast<WPARAM>(&b));
  EXPECT_EQ(q[0].lParam, 1);
  EXPECT_EQ(q[1].message, UINT(WM_USER));
  EXPECT_EQ(q[2].wParam, reinterpret_cast<WPARAM>(&c));
  EXPECT_EQ(q[3].wParam, reinterpret_cast<WPARAM>(&b));
  EXPECT_EQ(q[3].lParam, 3);
  EXPECT_EQ(q[4].message, WM_QUIT);
  EXPECT_EQ(q[4].wParam, 7u);
  EXPECT_EQ(pa.ticks, 0);

  // The real thread: ticks queued while nobody pumps are gone after disabling.
  a.SetInterval(2);
  a.SetEnabled(true);
  std::this_thread::sleep_for(30ms);
  a.SetEnabled(false);
  PumpFor(40ms);
  EXPECT_EQ(pa.ticks, 0);
  EXPECT_FALSE(a.Pending());
  EXPECT_EQ(a.LostTicks(), 0);
}

TEST_F(TimerFixture, IntervalChangesRestartAndFailedStartsLeaveItDisabled) {
  Probe p;
  TQuickTimer t(nullptr);
  EXPECT_EQ(t.Interval(), 100);
  EXPECT_EQ(t.Resolution(), -1);
  t.OnTimer = p.Ref();
  t.SetEnabled(true);
  EXPECT_TRUE(t.Running());
  t.SetInterval(3);
  EXPECT_TRUE(t.Enabled());
  EXPECT_TRUE(PumpUntil([&] { return p.ticks >= 2; }));
  t.SetInterval(0);
  EXPECT_FALSE(t.Enabled());
  EXPECT_FALSE(t.Running());
  t.SetEnabled(false);
  t.SetInterval(4);
  EXPECT_FALSE(t.Running());  // stays disabled

  // No timer-queue timer to be had: Enabled reads false.
  SetTimerCreationAvailable(false);
  t.SetEnabled(true);
  EXPECT_FALSE(t.Enabled());
  EXPECT_FALSE(t.Running());
  SetTimerCreationAvailable(true);
  t.SetEnabled(true);
  EXPECT_TRUE(t.Enabled());
}

TEST_F(TimerFixture, AHandlerMayFreeItsOwnTimer) {
  Probe p;
  auto* t = new TQuickTimer(nullptr);
  t->OnTimer = p.Ref();
  t->SetInterval(2);
  p.body = [](TQuickTimer* self) { self->Free(); };
  t->SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return p.ticks >= 1; }));
  PumpFor(20ms);
  EXPECT_EQ(p.ticks, 1);
}

TEST_F(TimerFixture, ResolutionIsClampedToTheSystemRange) {
  TQuickTimer t(nullptr);
  t.SetResolution(0);
  EXPECT_EQ(t.ActivePeriod(), int(kTimerPeriodMin));
  EXPECT_EQ(ActiveTimerPeriodCount(kTimerPeriodMin), 1);
  t.SetResolution(4);
  EXPECT_EQ(ActiveTimerPeriodCount(kTimerPeriodMin), 0);  // the old request released
  EXPECT_EQ(t.ActivePeriod(), 4);
  SetTimerDevCapsAvailable(false);
  t.SetResolution(0);  // unreadable capabilities: asked as is, and refused
  EXPECT_EQ(t.ActivePeriod(), -1);
  EXPECT_EQ(ActiveTimerPeriodCount(4), 0);
  SetTimerDevCapsAvailable(true);
  t.SetResolution(2'000'000);
  EXPECT_EQ(t.ActivePeriod(), int(kTimerPeriodMax));
  t.SetResolution(-1);
  EXPECT_EQ(t.ActivePeriod(), -1);
  EXPECT_EQ(ActiveTimerPeriod(), 0u);
  {
    TQuickTimer u(nullptr);
    u.SetResolution(3);
    EXPECT_EQ(ActiveTimerPeriodCount(3), 1);
  }
  EXPECT_EQ(ActiveTimerPeriodCount(3), 0);  // destruction releases it
}

TEST_F(TimerFixture, RepeatTimerIsSharedAndStopsOnlyForItsMethod) {
  Probe p1, p2;
  EXPECT_FALSE(StopRepeatTimer(p1.Ref()));
  EXPECT_FALSE(StopRepeatTimerFor(&p1));
  StartRepeatTimer(3, p1.Ref());
  TQuickTimer* rt = RepeatTimer();
  ASSERT_NE(rt, nullptr);
  EXPECT_TRUE(rt->NoOverflow());
  EXPECT_EQ(rt->Interval(), 3);
  EXPECT_FALSE(StopRepeatTimer(p2.Ref()));                  // another object's method
  EXPECT_FALSE(StopRepeatTimer(Method<&Probe::Other>(&p1)));  // another method of the object
  EXPECT_FALSE(StopRepeatTimerFor(&p2));
  EXPECT_TRUE(rt->Enabled());
  EXPECT_TRUE(PumpUntil([&] { return p1.ticks >= 2; }));

  // Taking it over replaces the handler.
  StartRepeatTimer(4, p2.Ref());
  EXPECT_EQ(RepeatTimer(), rt);
  EXPECT_EQ(rt->Interval(), 4);
  const int before = p1.ticks;
  EXPECT_TRUE(PumpUntil([&] { return p2.ticks >= 2; }));
  EXPECT_LE(p1.ticks, before + 1);  // at most a tick already queued for the old owner
  EXPECT_FALSE(StopRepeatTimer(p1.Ref()));
  EXPECT_TRUE(StopRepeatTimerFor(&p2));
  EXPECT_FALSE(rt->Enabled());
  StartRepeatTimer(4, p1.Ref());
  EXPECT_TRUE(StopRepeatTimer(p1.Ref()));
  EXPECT_FALSE(rt->Enabled());
}

// Counts ticks of any timer (a Probe expects a TQuickTimer).
struct TickCounter {
  int ticks = 0;
  void Tick(TObject*) { ++ticks; }
  TNotifyEvent Ref() { return Method<&TickCounter::Tick>(this); }
};

// Advances the virtual clock one period at a time, handling the ticks after each.
void RunPeriods(int periods, int periodMs) {
  MSG m;
  for (int i = 0; i < periods; ++i) {
    AdvanceVirtualClock(uint64_t(periodMs));
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
}

TEST_F(TimerFixture, ALinkNeverStartedTicksWithItsMasterAndUnlinksWhenEitherGoes) {
  TVirtualClockScope clock;
  Probe pm, pl;
  TickCounter pk;
  TQuickTimer master(nullptr);
  master.OnTimer = pm.Ref();
  master.SetNoOverflow(true);
  master.SetInterval(5);
  auto* link = new TQuickTimer(nullptr);  // never started: no tick window of its own
  link->OnTimer = pl.Ref();
  TQuickBaseTimer kept(nullptr);
  kept.OnTimer = pk.Ref();
  master.LinkTimer(link);
  master.LinkTimer(link);  // once only
  master.LinkTimer(&kept);
  master.LinkTimer(&master);  // never itself
  EXPECT_EQ(master.LinkedTimers().Count(), 2);
  master.SetEnabled(true);
  RunPeriods(20, 5);
  EXPECT_EQ(pm.ticks, 20);
  EXPECT_EQ(pl.ticks, 20);
  EXPECT_EQ(pk.ticks, 20);
  EXPECT_FALSE(link->Pending());
  EXPECT_EQ(link->LostTicks(), 0);

  // Freed with a tick queued: the tick goes with it and the master walks on.
  AdvanceVirtualClock(5);
  link->Free();
  EXPECT_EQ(master.LinkedTimers().Count(), 1);
  RunPeriods(1, 0);
  RunPeriods(3, 5);
  EXPECT_EQ(pl.ticks, 20);
  EXPECT_EQ(pk.ticks, 24);

  // A master freed first leaves its link unticked and unharmed.
  {
    TQuickTimer other(nullptr);
    other.SetNoOverflow(true);
    other.SetInterval(5);
    other.LinkTimer(&kept);
    other.SetEnabled(true);
    master.UnlinkTimer(&kept);
    RunPeriods(2, 5);
    EXPECT_EQ(pk.ticks, 26);
  }
  RunPeriods(2, 5);
  EXPECT_EQ(pk.ticks, 26);
}

// The timer thread walks the links while this thread links, unlinks and frees
// them (run under the thread sanitizer too).
TEST_F(TimerFixture, LinksComeAndGoWhileTheMasterTicks) {
  ASSERT_FALSE(IsVirtualClock());
  TQuickTimer master(nullptr);
  master.SetNoOverflow(true);
  master.SetInterval(1);
  master.SetEnabled(true);
  TickCounter counter;
  int& ticks = counter.ticks;
  for (int round = 0; round < 40; ++round) {
    auto* a = new TQuickTimer(nullptr);
    auto* b = new TQuickBaseTimer(nullptr);
    a->OnTimer = counter.Ref();
    b->OnTimer = counter.Ref();
    master.LinkTimer(a);
    master.LinkTimer(b);
    const int before = ticks;
    EXPECT_TRUE(PumpUntil([&] { return ticks > before; }));
    if (round % 2) master.UnlinkTimer(a);
    a->Free();
    delete b;
  }
  EXPECT_EQ(master.LinkedTimers().Count(), 0);
}

TEST_F(TimerFixture, FramePeriodFromTheDesktop) {
  struct Case { bool composited; DWORD hz; int want; } cases[] = {
      {true, 60, 16}, {true, 240, 8}, {false, 200, -10}, {false, 60, -16}, {true, 144, 12},
  };
  for (auto c : cases) {
    TDesktopConfig cfg = GetDesktopConfig();
    cfg.CompositionEnabled = c.composited;
    cfg.DisplayFrequency = c.hz;
    SetDesktopConfig(cfg);
    EXPECT_EQ(FramePeriodMs(0), c.want) << c.hz;
    QuickTimersCleanup();
    QuickTimersStartup();
    EXPECT_EQ(FrameIntervalMs(), std::abs(c.want));
  }
}

// Video mode aims each tick a little after a vertical blank (virtual clock).
TEST_F(TimerFixture, VideoModeAlignsTicksToTheVerticalBlank) {
  TDesktopConfig cfg = GetDesktopConfig();
  cfg.CompositionEnabled = true;
  cfg.DisplayFrequency = 60;
  SetDesktopConfig(cfg);
  SetClockMode(TClockMode::Virtual);
  std::vector<uint64_t> at;
  struct Rec {
    std::vector<uint64_t>* at;
    void Tick(TObject*) { at->push_back(GetTickCount64()); }
  } rec{&at};
  {
    TQuickTimer t(nullptr);
    t.OnTimer = Method<&Rec::Tick>(&rec);
    t.SetMode(QT_Video);
    t.SetNoOverflow(true);
    t.SetInterval(16);
    t.SetEnabled(true);
    EXPECT_EQ(t.IntervalTicks(), 16 * kPerformanceFrequency / 1000);
    for (int i = 0; i < 200 && at.size() < 6; ++i) {
      AdvanceVirtualClock(1);
      MSG m;
      while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    t.SetEnabled(false);
  }
  SetClockMode(TClockMode::Real);
  ASSERT_GE(at.size(), 6u);
  const double period = 1000.0 / 60;
  for (size_t i = 1; i < at.size(); ++i) {
    const double phase = std::fmod(double(at[i]), period);
    EXPECT_GE(phase, 0.9) << i;
    EXPECT_LE(phase, 3.1) << i;
    EXPECT_LE(at[i] - at[i - 1], 24u);
  }
}

}  // namespace

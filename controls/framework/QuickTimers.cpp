/*
 * Delivers periodic ticks to timer objects and works out the frame interval and smoothing factor
 * for animation. Timer-queue callbacks run on a system thread and post a message to a hidden
 * window; the window procedure then calls the handler on the thread that owns the window. Merged
 * ticks share a pending flag and a lost-tick count between the two threads, and a lock guards the
 * list of linked timers. Stopping waits for the callback and then removes queued messages, because
 * a message carries the bare address of its timer.
 */
#include "controls/framework/QuickTimers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "controls/framework/QuickDispMetrics.h"
#include "platform/winsys/Clock.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/TimerQueue.h"
#include "platform/winsys/Window.h"

// ---- display frame period

int32_t FramePeriodMsFrom(int32_t frames, const TCompositorRate* compositor, int32_t displayRefreshHz) {
  // The sign tells the source: positive when taken from the compositor, negative when from the
  // display mode or the 60 Hz default. Start relies on this to choose video mode.
  const int64_t n1 = int64_t(frames) + 1;
  int64_t C = 0;
  if (compositor && compositor->Numerator > 0) {
    // For one frame 60/1 gives 16, 240/1 gives 4 and is doubled to 8, and 30/1 gives 33, which is
    // over 20 and falls through to the display rate.
    C = int64_t(std::floor(double(n1) * 1000.0 * double(compositor->Denominator) / double(compositor->Numerator)));
    if (C > 0) {
      // Very fast displays: animate every second (or fourth ...) refresh.
      while (C < 8 * n1) C *= 2;
      if (C > 20 * n1) C = 0;
    }
  }
  if (C == 0 && displayRefreshHz >= 50) {
    int32_t F = displayRefreshHz;
    while (F >= 120) F /= 2;
    C = -int64_t(std::floor(1000.0 / double(F) * double(n1)));
  }
  if (C == 0) C = -int64_t(std::floor(double(n1) * 16.666666666666668));
  if (C > std::numeric_limits<int32_t>::max()) C = std::numeric_limits<int32_t>::max();
  if (C < std::numeric_limits<int32_t>::min()) C = std::numeric_limits<int32_t>::min();
  return int32_t(C);
}

// ---- frame interval and smoothing factor

namespace {
int32_t GFrameInterval = 0;
double GSmoothingFactor = 1;
IAnimTimer* GAnimService = nullptr;
// While a step runs without a service, the answers that take it to its end.
bool GRunningWithoutService = false;
}  // namespace

int32_t FrameIntervalMs() { return GFrameInterval; }
double SmoothingFactor() { return GSmoothingFactor; }

void SetFrameIntervalMs(int32_t ms) {
  GFrameInterval = ms;
  if (GAnimService) GAnimService->SetFrameInterval(ms);
  const double T = DispSettings.SmoothingTime;
  // The default 128 ms makes the divisor 137.5, so a 16 ms interval is 0.116 of it. A smoothing
  // time of zero or less gives a factor of 1.
  GSmoothingFactor = T > 0 ? 1.0 - std::exp(LnOnePercent * double(ms) / (T * 1.07421875)) : 1.0;
}

// ---- animation service access

IAnimTimer* AnimService() { return GAnimService; }

int32_t AnimRegisterStep(TAnimStep step, bool runNow) {
  if (!GAnimService) GAnimService = AcquireSharedAnimTimer();
  int32_t code = 0;
  if (GAnimService) {
    code = GAnimService->RegisterStep(step);
  }
  // A code of 2 suppresses the immediate run. With no service the step runs once with the flag
  // set, and AnimFramesDue and AnimFrameTimeMs then answer 10000 frames and 1000000 ms.
  if (runNow && code != 2 && step) {
    if (GAnimService) {
      step();
    } else {
      GRunningWithoutService = true;
      try {
        step();
      } catch (...) {
        GRunningWithoutService = false;
        throw;
      }
      GRunningWithoutService = false;
    }
  }
  return code;
}

bool AnimUnregisterStep(TAnimStep step) { return GAnimService && GAnimService->UnregisterStep(step); }
bool AnimForgetObject(const void* object) { return GAnimService && GAnimService->ForgetObject(object); }

int32_t AnimFramesDue() {
  if (GAnimService) return GAnimService->FramesDue();
  return GRunningWithoutService ? 10000 : 1;
}

int32_t AnimFrameTimeMs() {
  if (GAnimService) return GAnimService->FrameTimeMs();
  return GRunningWithoutService ? 1000000 : 0;
}

void AnimWake() {
  if (GAnimService) GAnimService->Wake();
}

// ---- frame period from the desktop

int32_t FramePeriodMs(int32_t frames) {
  TCompositorRate rate;
  const TCompositorRate* measured = nullptr;
  BOOL composited = FALSE;
  if (DwmIsCompositionEnabled(&composited) == S_OK && composited) {
    DWM_TIMING_INFO info{};
    info.cbSize = sizeof(info);
    if (DwmGetCompositionTimingInfo(nullptr, &info) == S_OK) {
      rate = {info.rateRefresh.uiNumerator, info.rateRefresh.uiDenominator};
      measured = &rate;
    }
  }
  int32_t hz = 0;
  DEVMODE mode;
  if (EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode)) hz = int32_t(mode.dmDisplayFrequency);
  return FramePeriodMsFrom(frames, measured, hz);
}

// ---- the tick window

namespace {

HWND GTimerWindow = nullptr;
bool GClassRegistered = false;
TQuickTimer* GRepeatTimer = nullptr;

LRESULT TimerWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_QUICKTIMER) {
    // A failing OnTimer must not unwind through the window system and end the
    // loop that dispatched the tick (a modal menu loop, say); the timer goes on.
    try {
      // wParam is the timer's address and lParam the number of merged ticks; destructors purge
      // these messages so that no address outlives its timer.
      if (auto* timer = reinterpret_cast<TQuickBaseTimer*>(wParam)) timer->HandleTick(lParam);
    } catch (...) {
    }
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void RegisterTimerWindowClass() {
  WNDCLASS existing;
  if (GetClassInfo(nullptr, kTimerWindowClass, &existing)) {
    if (existing.lpfnWndProc == &TimerWindowProc) {
      GClassRegistered = true;
      return;
    }
    // A class of that name from elsewhere would receive our ticks.
    UnregisterClass(kTimerWindowClass, nullptr);
  }
  WNDCLASS wc;
  wc.lpfnWndProc = &TimerWindowProc;
  wc.lpszClassName = kTimerWindowClass;
  GClassRegistered = RegisterClass(&wc) != 0;
}

HWND EnsureTimerWindow() {
  if (GTimerWindow && IsWindow(GTimerWindow)) return GTimerWindow;
  RegisterTimerWindowClass();
  GTimerWindow = CreateWindowEx(0, kTimerWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  return GTimerWindow;
}

}  // namespace

HWND TimerWindow() { return GTimerWindow; }

// ---- published properties

namespace {
const TIdentMapEntry QuickTimerModeEntries[] = {{"QT_Normal", QT_Normal}, {"QT_Video", QT_Video}};
const TPropInfo QuickCustomTimerProps[] = {
    IntProp<TQuickCustomTimer, &TQuickCustomTimer::Interval, &TQuickCustomTimer::SetInterval>("Interval", 100),
    // Stored against 4, while a timer made in code starts at -1.
    IntProp<TQuickCustomTimer, &TQuickCustomTimer::Resolution, &TQuickCustomTimer::SetResolution>("Resolution", 4),
    BoolProp<TQuickCustomTimer, &TQuickCustomTimer::NoOverflow, &TQuickCustomTimer::SetNoOverflow>("NoOverflow", false),
    EnumProp<TQuickCustomTimer, &TQuickCustomTimer::Mode, &TQuickCustomTimer::SetMode>("Mode", &QuickTimerModeIdents,
                                                                                      QT_Normal),
};
const TPropInfo QuickTimerProps[] = {
    EventProp<TQuickTimer, &TQuickTimer::OnTimer>("OnTimer"),
    BoolProp<TQuickTimer, &TQuickTimer::Enabled, &TQuickTimer::SetEnabled>("Enabled", false),
};
}  // namespace

const TIdentMap QuickTimerModeIdents{QuickTimerModeEntries};
const TClassInfo TQuickBaseTimer::StaticClass{.ClassName = "TQuickBaseTimer", .Parent = &TComponent::StaticClass};
const TClassInfo TQuickCustomTimer::StaticClass{
    .ClassName = "TQuickCustomTimer", .Parent = &TQuickBaseTimer::StaticClass, .Props = QuickCustomTimerProps};
const TClassInfo TQuickTimer::StaticClass{.ClassName = "TQuickTimer",
                                          .Parent = &TQuickCustomTimer::StaticClass,
                                          .Props = QuickTimerProps,
                                          .Create = &ComponentFactory<TQuickTimer>};

// ---- TQuickBaseTimer

TQuickBaseTimer::~TQuickBaseTimer() {
  UnlinkFromMasters();
  // A HandleTick of this timer may still be on the stack; the flag tells it not to touch the
  // object again.
  if (FDestroyedFlag) *FDestroyedFlag = true;
}

void TQuickBaseTimer::UnlinkFromMasters() {
  // UnlinkTimer removes the master from this list, which is what ends the loop; both lists must
  // therefore stay in step. Purging comes after, when no master can post to this timer any more.
  while (FLinkMasters.Count() > 0)
    FLinkMasters.Get<TQuickCustomTimer>(FLinkMasters.Count() - 1)->UnlinkTimer(this);
  PurgeQueuedTicks();
}

void TQuickBaseTimer::PurgeQueuedTicks() {
  const HWND window = TickWindow();
  if (!window) return;
  // In place: the other timers' ticks keep their order and stamps.
  RemovePostedMessages(window, WM_QUICKTIMER, WM_QUICKTIMER,
                       [](const MSG& m, void* self) { return m.wParam == reinterpret_cast<WPARAM>(self); }, this);
}

void TQuickBaseTimer::HandleTick(LPARAM Coalesced) {
  bool destroyed = false;
  // The flag pointer leads to a local of the innermost call. A handler that pumps messages can
  // nest a second tick, so the outer pointer is saved, restored, and told as well when the timer
  // is destroyed inside.
  bool* const outer = FDestroyedFlag;
  FDestroyedFlag = &destroyed;
  FMissedTicks = int32_t(Coalesced);
  auto finish = [&] {
    if (destroyed) {
      if (outer) *outer = true;
      return;
    }
    FDestroyedFlag = outer;
    // Cleared only now, so ticks during a slow handler merge into the next message.
    FPending.store(false, std::memory_order_relaxed);
    FMissedTicks = 0;
  };
  try {
    if (OnTimer) OnTimer(this);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// ---- TQuickCustomTimer

TQuickCustomTimer::TQuickCustomTimer(TComponent* AOwner) : TQuickBaseTimer(AOwner) {}

TQuickCustomTimer::~TQuickCustomTimer() {
  // The callback must be gone before the rest is torn down, since it reads this object on the
  // timer thread.
  Stop();
  SetResolution(-1);
  {
    std::lock_guard<std::mutex> guard(FLock);
    for (int i = 0; i < FLinkedTimers.Count(); ++i) FLinkedTimers.Get<TQuickBaseTimer>(i)->FLinkMasters.Remove(this);
    FLinkedTimers.Clear();
  }
  // A master of this one must not walk into the part already destroyed.
  UnlinkFromMasters();
}

void TQuickCustomTimer::LinkTimer(TQuickBaseTimer* Timer) {
  if (!Timer || Timer == this) return;
  // CoalesceOne posts to the linked timer's own window, so a timer that was never started needs
  // one too.
  const HWND window = Timer->TickWindow();
  if (!window || !IsWindow(window)) Timer->FTickWindow.store(EnsureTimerWindow(), std::memory_order_release);
  std::lock_guard<std::mutex> guard(FLock);
  if (FLinkedTimers.IndexOf(Timer) >= 0) return;
  FLinkedTimers.Add(Timer);
  Timer->FLinkMasters.Add(this);
}

void TQuickCustomTimer::UnlinkTimer(TQuickBaseTimer* Timer) {
  std::lock_guard<std::mutex> guard(FLock);
  if (FLinkedTimers.Remove(Timer) >= 0) Timer->FLinkMasters.Remove(this);
}

bool TQuickCustomTimer::Start() {
  // At design time this reports success without creating a timer, so Enabled can be set.
  if (HasState(csDesigning)) return true;
  Stop();
  FTickWindow.store(EnsureTimerWindow(), std::memory_order_release);
  FLostTicks.store(0, std::memory_order_relaxed);
  if (!TickWindow() || FInterval <= 0) return false;

  // The plain callback does not tick linked timers; the other two do. Video mode merges ticks
  // whatever FNoOverflow says.
  WAITORTIMERCALLBACK callback = FNoOverflow ? &CoalescingCallback : &PlainCallback;
  int64_t frequency = 0;
  if (FMode == QT_Video && QueryPerformanceFrequency(&frequency) && frequency > 0 && FramePeriodMs(0) > 0) {
    FIntervalTicks = int64_t(FInterval) * frequency / 1000;
    callback = &VideoCallback;
  }
  HANDLE handle = nullptr;
  if (!CreateTimerQueueTimer(&handle, nullptr, callback, this, DWORD(FInterval), DWORD(FInterval),
                             WT_EXECUTEINTIMERTHREAD))
    return false;
  FTimerHandle = handle;
  return true;
}

void TQuickCustomTimer::Stop() {
  if (HANDLE handle = FTimerHandle.load()) {
    // INVALID_HANDLE_VALUE makes the call wait for a running callback, after which this timer's
    // own callback posts nothing more and the purge can follow. Do not call Stop while holding
    // FLock: the callback may be waiting for that lock, and both would hang.
    DeleteTimerQueueTimer(nullptr, handle, INVALID_HANDLE_VALUE);
    FTimerHandle = nullptr;
  }
  PurgeQueuedTicks();
  // The purged message can no longer clear this flag, and left set it would block later merged
  // ticks.
  FPending.store(false, std::memory_order_relaxed);
  FLostTicks.store(0, std::memory_order_relaxed);
}

void TQuickCustomTimer::SetInterval(int32_t Value) {
  if (Value == FInterval) return;
  Stop();
  FInterval = Value;
  // A failed restart, with an interval of 0 for example, turns the timer off; a valid interval
  // later does not turn it back on by itself.
  if (FEnabled) FEnabled = Start();
}

void TQuickCustomTimer::SetResolution(int32_t Value) {
  if (Value == FResolution) return;
  FResolution = Value;
  // timeEndPeriod must get the same value as the matching timeBeginPeriod, so the clamped period
  // is remembered, not the requested one.
  if (FActivePeriod >= 0) {
    timeEndPeriod(UINT(FActivePeriod));
    FActivePeriod = -1;
  }
  if (Value < 0) return;
  int32_t period = Value;
  TIMECAPS caps;
  if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
    period = std::clamp<int64_t>(period, caps.wPeriodMin, caps.wPeriodMax);
  if (timeBeginPeriod(UINT(period)) == TIMERR_NOERROR) FActivePeriod = period;
}

void TQuickCustomTimer::CoalesceOne(TQuickBaseTimer* t) {
  if (t->FPending.load(std::memory_order_relaxed)) {
    t->FLostTicks.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  // If three ticks fall while a message is pending, the next one posted carries 3.
  const int32_t n = t->FLostTicks.exchange(0, std::memory_order_relaxed);
  // Set before posting: the window thread may handle the message at once and clear the flag, and a
  // later store would leave it stuck.
  t->FPending.store(true, std::memory_order_relaxed);
  if (!PostMessage(t->TickWindow(), WM_QUICKTIMER, reinterpret_cast<WPARAM>(t), LPARAM(n)))
    t->FPending.store(false, std::memory_order_relaxed);
}

void TQuickCustomTimer::TickLinked() {
  std::lock_guard<std::mutex> guard(FLock);
  if (FLinkedTimers.Count() == 0) return;
  for (int i = FLinkedTimers.Count() - 1; i >= 0; --i) CoalesceOne(FLinkedTimers.Get<TQuickBaseTimer>(i));
}

void TQuickCustomTimer::PlainCallback(void* Param, BOOLEAN) {
  auto* self = static_cast<TQuickCustomTimer*>(Param);
  // Never merged: a slow handler lets these queue up.
  PostMessage(self->TickWindow(), WM_QUICKTIMER, reinterpret_cast<WPARAM>(self), 0);
}

void TQuickCustomTimer::CoalescingCallback(void* Param, BOOLEAN) {
  auto* self = static_cast<TQuickCustomTimer*>(Param);
  CoalesceOne(self);
  // The emptiness test too is taken under the lock: the list may change meanwhile.
  self->TickLinked();
}

void TQuickCustomTimer::VideoCallback(void* Param, BOOLEAN fired) {
  auto* self = static_cast<TQuickCustomTimer*>(Param);
  CoalescingCallback(Param, fired);
  self->AimAtVerticalBlank();
}

void TQuickCustomTimer::AimAtVerticalBlank() {
  DWM_TIMING_INFO info{};
  info.cbSize = sizeof(info);
  int64_t now = 0, frequency = 0;
  ULONG due = ULONG(FInterval);
  if (DwmGetCompositionTimingInfo(nullptr, &info) == S_OK && QueryPerformanceCounter(&now) &&
      QueryPerformanceFrequency(&frequency) && frequency > 0 && info.qpcRefreshPeriod > 0) {
    const int64_t P = int64_t(info.qpcRefreshPeriod);
    // At 10 MHz with a period of 166667, a 160000-tick interval and the last blank 50000 ago, B is
    // -50000; one period is added and B becomes 116667, about 11 ms ahead.
    int64_t B = int64_t(info.qpcVBlank) - now;
    // The blank nearest to one interval from now.
    B += P * ((FIntervalTicks + P / 2 - B) / P);
    // Two milliseconds past the blank makes 13 here. The result is then kept between 1 ms and one
    // and a half intervals, 24 for an interval of 16.
    int64_t ms = B * 1000 / frequency + 2;
    if (ms < 0 || ms >= 0x7FFFFFFE) ms = 1;
    ms = std::min<int64_t>(ms, int64_t(FInterval) * 3 / 2);
    due = ULONG(std::max<int64_t>(ms, 1));
  }
  // The handle may still be null if this callback runs before Start has stored it; the timer then
  // keeps its period until the next tick.
  if (HANDLE handle = FTimerHandle.load()) ChangeTimerQueueTimer(nullptr, handle, due, due);
}

// ---- TQuickTimer

void TQuickTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  if (Value) {
    FPending.store(false, std::memory_order_relaxed);
    FEnabled = Start();
  } else {
    Stop();
    FEnabled = false;
  }
}

// ---- the repeat timer

TQuickTimer* RepeatTimer() { return GRepeatTimer; }

void StartRepeatTimer(int32_t IntervalMs, TNotifyEvent Method) {
  if (!GRepeatTimer) {
    GRepeatTimer = new TQuickTimer(nullptr);
    GRepeatTimer->SetNoOverflow(true);
  }
  // One timer is shared, so a new caller replaces the previous handler. With the same interval and
  // the timer running, the current period simply goes on.
  GRepeatTimer->SetInterval(IntervalMs);
  GRepeatTimer->OnTimer = Method;
  GRepeatTimer->SetEnabled(true);
}

bool StopRepeatTimer(TNotifyEvent Method) {
  // A caller whose method is not the current one cannot stop another's repeat. The handler stays
  // set, so a second matching call answers true again.
  if (!GRepeatTimer || !(GRepeatTimer->OnTimer == Method)) return false;
  GRepeatTimer->SetEnabled(false);
  return true;
}

bool StopRepeatTimerFor(const void* Object) {
  if (!GRepeatTimer || !GRepeatTimer->OnTimer || GRepeatTimer->OnTimer.Data() != Object) return false;
  GRepeatTimer->SetEnabled(false);
  return true;
}

// ---- unit start-up and clean-up

void QuickTimersStartup() {
  RegisterTimerWindowClass();
  SetFrameIntervalMs(std::abs(FramePeriodMs(0)));
}

void QuickTimersCleanup() {
  // Freed first because its destructor purges messages from the window destroyed next.
  if (GRepeatTimer) {
    GRepeatTimer->Free();
    GRepeatTimer = nullptr;
  }
  if (GTimerWindow) {
    DestroyWindow(GTimerWindow);
    GTimerWindow = nullptr;
  }
  if (GClassRegistered) {
    UnregisterClass(kTimerWindowClass, nullptr);
    GClassRegistered = false;
  }
  GAnimService = nullptr;
  GFrameInterval = 0;
  GSmoothingFactor = 1;
}

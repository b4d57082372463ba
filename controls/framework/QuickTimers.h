#pragma once
// Timers whose ticks come from the system's timer-queue thread but whose
// OnTimer runs on the user-interface thread; the process-wide repeat timer; the
// display frame period, frame interval and smoothing factor; and the controls'
// access to the shared animation service.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "controls/framework/QuickLists.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/TypInfo.h"
#include "platform/fontcache/AnimTimer.h"
#include "platform/winsys/WinTypes.h"

// ---- display frame period

// What the compositor's timing record says (refresh rate as a fraction).
struct TCompositorRate {
  uint32_t Numerator = 0;
  uint32_t Denominator = 0;
};

// The frame period for frames + 1 frames: positive when measured from the
// compositor (rate given), negative when estimated from the display mode's
// refresh frequency (0 = unknown) or from 60 Hz.
int32_t FramePeriodMsFrom(int32_t frames, const TCompositorRate* compositor, int32_t displayRefreshHz);
// The same from the desktop's compositor and display mode.
int32_t FramePeriodMs(int32_t frames);

// ---- process-wide frame interval and smoothing factor

// ln 0.01: exponential approaches to within 1 % use it.
inline const double LnOnePercent = -4.605170185988091;

int32_t FrameIntervalMs();
// Stores the interval, hands it to the animation service when one has been
// obtained, and recomputes the smoothing factor from the smoothing time.
void SetFrameIntervalMs(int32_t ms);
// 1 - exp(L * I / (T * 1.07421875)) for smoothing time T > 0, else 1.
double SmoothingFactor();

// ---- the animation service, as the controls use it

// The service, or null until the first registration obtained it.
IAnimTimer* AnimService();
// Obtains the service on first use and registers the step; with runNow the step
// is then called at once unless the answer is 2 (already registered). Without a
// service the answer is 0, and a step asked to run at once runs with
// AnimFrameTimeMs() and AnimFramesDue() large enough to reach its end state.
int32_t AnimRegisterStep(TAnimStep step, bool runNow);
// false while no service has been obtained.
bool AnimUnregisterStep(TAnimStep step);
bool AnimForgetObject(const void* object);
int32_t AnimFramesDue();
int32_t AnimFrameTimeMs();
void AnimWake();

// ---- timers

enum TQuickTimerMode { QT_Normal, QT_Video };

inline constexpr UINT WM_QUICKTIMER = 0x8FFC;
inline constexpr const char* kTimerWindowClass = "TTimerWindow";

class TQuickBaseTimer : public TComponent {
  TAMBER_CLASS(TQuickBaseTimer)
  explicit TQuickBaseTimer(TComponent* AOwner) : TComponent(AOwner) {}
  ~TQuickBaseTimer() override;

  TNotifyEvent OnTimer;
  int32_t Interval() const { return FInterval; }
  // Coalesced ticks reported with the tick being handled; valid inside OnTimer.
  int32_t MissedTicks() const { return FMissedTicks; }
  bool Pending() const { return FPending.load(std::memory_order_relaxed); }
  int32_t LostTicks() const { return FLostTicks.load(std::memory_order_relaxed); }
  HWND TickWindow() const { return FTickWindow.load(std::memory_order_acquire); }

  virtual uint8_t SetTagByte(uint8_t Value) { FTagByte = Value; return Value; }

  // The tick window's handling of one tick message.
  void HandleTick(LPARAM Coalesced);

 protected:
  friend class TQuickCustomTimer;
  int32_t FInterval = 100;
  // Takes this timer out of every master it is linked to, then its queued
  // ticks out of the tick window's queue: after it, nothing ticks this timer.
  void UnlinkFromMasters();
  void PurgeQueuedTicks();

  // Shared with the timer thread without a lock: an occasional lost or extra
  // count is accepted, a torn value is not, hence relaxed atomics.
  std::atomic<int32_t> FLostTicks{0};
  std::atomic<bool> FPending{false};
  // Read by the masters' timer-thread walks while a restart may set it.
  std::atomic<HWND> FTickWindow{nullptr};
  // The timers this one is linked to (user-interface thread only).
  TQuickList FLinkMasters;
  uint8_t FTagByte = 0;
  int32_t FMissedTicks = 0;
  // Set while HandleTick runs, so a handler that frees its timer is survived.
  bool* FDestroyedFlag = nullptr;
};

extern const TIdentMap QuickTimerModeIdents;

class TQuickCustomTimer : public TQuickBaseTimer {
  TAMBER_CLASS(TQuickCustomTimer)
  explicit TQuickCustomTimer(TComponent* AOwner);
  ~TQuickCustomTimer() override;

  // Creates the timer-queue timer; answers whether it runs.
  virtual bool Start();
  // Deletes the timer-queue timer, waiting for a running callback, then takes
  // this timer's ticks out of the tick window's queue.
  virtual void Stop();

  void SetInterval(int32_t Value);
  int32_t Resolution() const { return FResolution; }
  void SetResolution(int32_t Value);
  int32_t ActivePeriod() const { return FActivePeriod; }
  bool NoOverflow() const { return FNoOverflow; }
  void SetNoOverflow(bool Value) { FNoOverflow = Value; }
  TQuickTimerMode Mode() const { return FMode; }
  void SetMode(TQuickTimerMode Value) { FMode = Value; }
  bool Running() const { return FTimerHandle.load() != nullptr; }
  int64_t IntervalTicks() const { return FIntervalTicks; }

  // Further timers ticked whenever this one ticks (coalescing and video modes),
  // last linked first. Linking gives the timer the tick window, so a timer
  // that was never started receives its ticks; destroying either side unlinks.
  // User-interface thread; each change waits for a running walk.
  void LinkTimer(TQuickBaseTimer* Timer);
  void UnlinkTimer(TQuickBaseTimer* Timer);
  const TQuickList& LinkedTimers() const { return FLinkedTimers; }

 protected:
  bool FEnabled = false;

 private:
  static void PlainCallback(void* Param, uint8_t Fired);
  static void CoalescingCallback(void* Param, uint8_t Fired);
  static void VideoCallback(void* Param, uint8_t Fired);
  static void CoalesceOne(TQuickBaseTimer* Timer);
  void TickLinked();
  void AimAtVerticalBlank();

  // Read by the video callback on the timer thread.
  std::atomic<HANDLE> FTimerHandle{nullptr};
  TQuickTimerMode FMode = QT_Normal;
  int32_t FResolution = -1;
  int32_t FActivePeriod = -1;
  int64_t FIntervalTicks = 0;
  bool FNoOverflow = false;
  // Guards FLinkedTimers against the timer thread's walk.
  std::mutex FLock;
  TQuickList FLinkedTimers;
};

class TQuickTimer : public TQuickCustomTimer {
  TAMBER_CLASS(TQuickTimer)
  explicit TQuickTimer(TComponent* AOwner) : TQuickCustomTimer(AOwner) {}
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
};

// ---- the process-wide repeat timer (auto-repeat of zones and buttons)

// Takes the shared timer over for the method (creating it on first use).
void StartRepeatTimer(int32_t IntervalMs, TNotifyEvent Method);
// Stops it when its OnTimer is exactly that method.
bool StopRepeatTimer(TNotifyEvent Method);
// Stops it when its OnTimer belongs to that object.
bool StopRepeatTimerFor(const void* Object);
// The shared timer, or null before its first use.
TQuickTimer* RepeatTimer();

// ---- unit start-up and clean-up

// Registers the tick window class and sets the frame interval from the display.
void QuickTimersStartup();
// Frees the repeat timer, destroys the tick window and unregisters its class.
void QuickTimersCleanup();
// The hidden tick window (created on the first Start), or null.
HWND TimerWindow();

#pragma once
// Timer-queue timers on one worker thread (real clock) or on the virtual
// scheduler (virtual clock, see Clock.h), the multimedia timer-period
// requests, and a frame clock for the animation service.
//
// Callbacks never overlap: in real mode they all run on the one timer
// thread, in virtual mode on the thread that advances the clock. A periodic
// timer's next due time is its previous due time plus the period, so ticks
// do not drift; after a real-mode stall of more than a period it fires once
// at once and resumes from there.
#include <cstdint>

#include "platform/winsys/WinTypes.h"

using BOOLEAN = uint8_t;
using ULONG = uint32_t;
using WAITORTIMERCALLBACK = void (*)(void* parameter, BOOLEAN timerOrWaitFired);

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(intptr_t(-1));

// Flags: callbacks always run in the timer thread; the only flag with an
// effect is WT_EXECUTEONLYONCE (period ignored).
inline constexpr ULONG WT_EXECUTEDEFAULT = 0x00;
inline constexpr ULONG WT_EXECUTEONLYONCE = 0x08;
inline constexpr ULONG WT_EXECUTEINTIMERTHREAD = 0x20;

// queue must be 0 (the default queue). dueTime and period in ms; period 0 is
// a one-shot timer. FALSE (and *timer = 0) for a null out pointer or
// callback, or another queue. Handles are never reused.
BOOL CreateTimerQueueTimer(HANDLE* timer, HANDLE queue, WAITORTIMERCALLBACK callback, void* parameter,
                           DWORD dueTime, DWORD period, ULONG flags);
// Re-arms: next due dueTime ms from now, then every period ms (0: once).
// Works from inside the timer's own callback (the new due time wins over the
// period re-arm). FALSE for an unknown or deleted timer.
BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG dueTime, ULONG period);
// completionEvent INVALID_HANDLE_VALUE: wait until a running callback of this
// timer has returned; 0: do not wait. After this returns, the callback is not
// started again. Called from inside a callback (the timer thread, or the
// thread advancing the virtual clock) it never waits — no other callback can
// be running then — so a callback may delete its own timer. FALSE for an
// unknown timer.
BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent);

// Test switch: false makes CreateTimerQueueTimer fail (no timer is made), so
// the "timer could not be created" branches can run.
void SetTimerCreationAvailable(bool available);

// Timers armed right now (tests and diagnostics).
int TimerQueueTimerCount();

// Unit clean-up: deletes every timer (waiting for a running callback) and
// stops the timer thread. Timers made afterwards start a new thread.
void TimerQueueShutdown();

// ---- Multimedia timer periods ----
// No effect on scheduling; the requests are stored and counted.
struct TIMECAPS {
  UINT wPeriodMin;
  UINT wPeriodMax;
};
inline constexpr UINT TIMERR_NOERROR = 0;
inline constexpr UINT TIMERR_NOCANDO = 97;
inline constexpr UINT kTimerPeriodMin = 1;
inline constexpr UINT kTimerPeriodMax = 1'000'000;

// TIMERR_NOCANDO for a null pointer, a wrong size, or while the test switch
// below makes the capabilities unreadable.
UINT timeGetDevCaps(TIMECAPS* caps, UINT size);
// TIMERR_NOCANDO outside kTimerPeriodMin..kTimerPeriodMax.
UINT timeBeginPeriod(UINT period);
// TIMERR_NOCANDO when no request of that period is active.
UINT timeEndPeriod(UINT period);
// The finest active request, 0 when none.
UINT ActiveTimerPeriod();
// Number of active requests of exactly that period.
int ActiveTimerPeriodCount(UINT period);
// Test switch: false makes timeGetDevCaps fail.
void SetTimerDevCapsAvailable(bool available);
void ResetTimerPeriods();

// ---- Frame clock ----
// A periodic source for per-frame work. Ticks are coalesced: the callback
// runs (on the timer thread, or the virtual-clock advancing thread) only when
// the previous tick has been acknowledged with Done(); ticks that fall due in
// between are counted and handed to the next callback as `missed`. The usual
// callback posts a message to a window; its handler runs the frame and calls
// Done(). Start/Stop/SetPeriod belong to one owner thread.
class TFrameClock {
 public:
  using Callback = void (*)(void* data, uint32_t missed);

  TFrameClock(Callback callback, void* data);
  ~TFrameClock();
  TFrameClock(const TFrameClock&) = delete;
  TFrameClock& operator=(const TFrameClock&) = delete;

  // (Re)starts ticking every periodMs (at least 1), first after one period.
  // A pending tick stays pending. Answers whether the timer was made.
  bool Start(int32_t periodMs);
  // Stops and waits for a running callback; clears the pending state.
  void Stop();
  bool Running() const;
  int32_t PeriodMs() const;
  // Acknowledges the last tick so the next one is delivered.
  void Done();
  // The clock's time in ms, for frame-time measurements.
  static uint64_t NowMs();

 private:
  static void Tick(void* self, BOOLEAN);
  Callback FCallback;
  void* FData;
  HANDLE FTimer = nullptr;
  int32_t FPeriod = 0;
  // Shared with the timer thread.
  struct State;
  State* FState;
};

// Shared with Clock.cpp: the clock's mode changes under the scheduler's lock
// so armed timers keep their remaining time.
namespace timerqueue_detail {
void SwitchClockMode(bool toVirtual, uint64_t startMs);
bool AdvanceBy(uint64_t ms);
bool AdvanceToNext();
bool NextDue(uint64_t* due);
}  // namespace timerqueue_detail

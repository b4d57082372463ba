#pragma once
// The one clock of the window system. Real mode reads monotonic time; virtual
// mode stands still until the harness advances it, and advancing runs every
// timer-queue callback that falls due, one at a time, in due order, on the
// advancing thread, with the clock reading that callback's due time. Message
// times, timer due times, the performance counter and frame times all come
// from here, so a test in virtual mode is deterministic end to end.
#include <cstdint>
#include <optional>

#include "platform/winsys/WinTypes.h"

enum class TClockMode { Real, Virtual };

// Where a virtual clock starts unless told otherwise: far enough from zero
// that "time 0" never looks like a recent event (double clicks, fades).
inline constexpr uint64_t kVirtualClockStartMs = 1'000'000;

// Switching keeps every armed timer's remaining time. Entering virtual mode
// sets the clock to startMs. Thread-safe, meant for test set-up.
void SetClockMode(TClockMode mode, uint64_t startMs = kVirtualClockStartMs);
TClockMode GetClockMode();
bool IsVirtualClock();

// Milliseconds. GetTickCount wraps after 49.7 days as the system's does.
uint64_t GetTickCount64();
DWORD GetTickCount();
DWORD timeGetTime();

// The performance counter: 10 MHz in both modes (virtual: 10,000 ticks per
// virtual millisecond). Both answer TRUE; FALSE only for a null pointer.
inline constexpr int64_t kPerformanceFrequency = 10'000'000;
BOOL QueryPerformanceCounter(int64_t* count);
BOOL QueryPerformanceFrequency(int64_t* frequency);

// Real mode: sleeps the calling thread. Virtual mode: advances the clock by
// ms (running due timers) and returns at once.
void Sleep(DWORD ms);

// ---- Virtual mode only (answer false / nothing in real mode) ----

// Advances by ms, running every timer callback due up to the new time. A
// callback may create, change or delete timers (its own included); one made
// due within the window runs within this call. Answers false in real mode or
// when called from inside a callback this advance is running (the nested call
// does nothing: time moves only from the outside).
bool AdvanceVirtualClock(uint64_t ms);

// Moves the clock to the earliest armed timer's due time (never backwards)
// and runs what is due then. Answers false when no timer is armed. This is
// what a message loop that would block calls in virtual mode.
bool AdvanceVirtualClockToNextTimer();

// Due time (clock ms) of the earliest armed timer, in either mode.
std::optional<uint64_t> NextTimerDueMs();

// Test scope: virtual mode while alive, the previous mode afterwards.
class TVirtualClockScope {
 public:
  explicit TVirtualClockScope(uint64_t startMs = kVirtualClockStartMs) : FWasVirtual(IsVirtualClock()) {
    SetClockMode(TClockMode::Virtual, startMs);
  }
  ~TVirtualClockScope() {
    if (!FWasVirtual) SetClockMode(TClockMode::Real);
  }
  TVirtualClockScope(const TVirtualClockScope&) = delete;
  TVirtualClockScope& operator=(const TVirtualClockScope&) = delete;

 private:
  bool FWasVirtual;
};

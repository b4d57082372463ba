/*
 * Answers time queries from one of two sources picked by gVirtual: the steady clock, or a stored
 * millisecond count that stands still until it is advanced. Mode switches and advances are handed
 * to timerqueue_detail, so the clock and the armed timers move together. The readers just load the
 * atomics and take no lock here.
 */
#include "platform/winsys/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/winsys/TimerQueue.h"

namespace clock_detail {
// Written only by timerqueue_detail::SwitchClockMode (under the scheduler's
// lock) and by the virtual advance; read from any thread.
std::atomic<bool> gVirtual{false};
std::atomic<uint64_t> gVirtualNowMs{kVirtualClockStartMs};

uint64_t RealNowNs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}
uint64_t RealNowMs() { return RealNowNs() / 1'000'000; }
}  // namespace clock_detail

using namespace clock_detail;

void SetClockMode(TClockMode mode, uint64_t startMs) {
  timerqueue_detail::SwitchClockMode(mode == TClockMode::Virtual, startMs);
}

TClockMode GetClockMode() { return gVirtual.load() ? TClockMode::Virtual : TClockMode::Real; }
bool IsVirtualClock() { return gVirtual.load(); }

uint64_t GetTickCount64() { return gVirtual.load() ? gVirtualNowMs.load() : RealNowMs(); }
// Keeps the low 32 bits. Unsigned subtraction of two readings still gives the elapsed time across
// one wrap.
DWORD GetTickCount() { return DWORD(GetTickCount64()); }
DWORD timeGetTime() { return DWORD(GetTickCount64()); }

// Both branches count 10 MHz ticks: a virtual clock at 1,000,000 ms reads 10,000,000,000, and real
// nanoseconds are divided by 100.
BOOL QueryPerformanceCounter(int64_t* count) {
  if (!count) return FALSE;
  *count = gVirtual.load() ? int64_t(gVirtualNowMs.load() * (kPerformanceFrequency / 1000))
                           : int64_t(RealNowNs() / (1'000'000'000 / kPerformanceFrequency));
  return TRUE;
}

BOOL QueryPerformanceFrequency(int64_t* frequency) {
  if (!frequency) return FALSE;
  *frequency = kPerformanceFrequency;
  return TRUE;
}

// In virtual mode the due timer callbacks run on the calling thread, before this returns.
void Sleep(DWORD ms) {
  if (gVirtual.load())
    AdvanceVirtualClock(ms);
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool AdvanceVirtualClock(uint64_t ms) {
  if (!gVirtual.load()) return false;
  return timerqueue_detail::AdvanceBy(ms);
}

bool AdvanceVirtualClockToNextTimer() {
  if (!gVirtual.load()) return false;
  return timerqueue_detail::AdvanceToNext();
}

std::optional<uint64_t> NextTimerDueMs() {
  uint64_t due = 0;
  if (!timerqueue_detail::NextDue(&due)) return std::nullopt;
  return due;
}

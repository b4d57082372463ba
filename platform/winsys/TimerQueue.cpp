#include "platform/winsys/TimerQueue.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/winsys/Clock.h"

namespace clock_detail {
extern std::atomic<bool> gVirtual;
extern std::atomic<uint64_t> gVirtualNowMs;
uint64_t RealNowMs();
}  // namespace clock_detail

namespace {

struct TTimer {
  WAITORTIMERCALLBACK Callback = nullptr;
  void* Parameter = nullptr;
  uint64_t Due = 0;     // clock ms
  uint32_t Period = 0;  // 0: once
  bool Armed = false;
  uint64_t Seq = 0;     // orders timers due at the same time: armed first, runs first
};

// False once the scheduler has been destroyed at unload: a timer component
// freed later in the clean-up must find "no such timer", not freed memory.
std::atomic<bool> gSchedulerAlive{true};
std::atomic<bool> gCreationAvailable{true};

class TScheduler {
 public:
  ~TScheduler() {
    Shutdown();
    gSchedulerAlive.store(false);
  }

  HANDLE Create(WAITORTIMERCALLBACK cb, void* param, DWORD due, DWORD period) {
    std::unique_lock lock(FMutex);
    const uint64_t id = FNextId++;
    TTimer& t = FTimers[id];
    t.Callback = cb;
    t.Parameter = param;
    Arm(t, NowLocked() + due, period);
    if (!FWorker.joinable()) {
      FStop = false;
      FWorker = std::thread([this, generation = FGeneration] { WorkerLoop(generation); });
    }
    FWake.notify_all();
    return reinterpret_cast<HANDLE>(uintptr_t(id));
  }

  bool Change(HANDLE h, ULONG due, ULONG period) {
    std::unique_lock lock(FMutex);
    auto it = FTimers.find(Id(h));
    if (it == FTimers.end()) return false;
    Arm(it->second, NowLocked() + due, period);
    FWake.notify_all();
    return true;
  }

  bool Delete(HANDLE h, bool wait) {
    std::unique_lock lock(FMutex);
    const uint64_t id = Id(h);
    if (FTimers.erase(id) == 0) return false;
    FWake.notify_all();
    // The thread running callbacks never waits: the callback it runs (maybe
    // this very timer's) is its caller, and no other one can be running.
    if (wait && FRunningId == id && std::this_thread::get_id() != FRunner)
      FDone.wait(lock, [&] { return FRunningId != id; });
    return true;
  }

  int Count() {
    std::unique_lock lock(FMutex);
    int n = 0;
    for (auto& [id, t] : FTimers) n += t.Armed ? 1 : 0;
    return n;
  }

  void Shutdown() {
    std::thread worker;
    {
      std::unique_lock lock(FMutex);
      FTimers.clear();
      // The worker cannot wait for itself: shut down from one of its
      // callbacks, the timers go but the thread stays for the next shutdown
      // from another thread (the unit's clean-up), which joins it. A thread
      // left running on its own could outlive the module's code.
      if (FWorker.joinable() && FWorker.get_id() == std::this_thread::get_id()) return;
      if (FRunningId != 0 && std::this_thread::get_id() != FRunner)
        FDone.wait(lock, [&] { return FRunningId == 0; });
      FStop = true;
      ++FGeneration;  // a worker started meanwhile is a new one; this one ends
      FWake.notify_all();
      worker = std::move(FWorker);
    }
    if (worker.joinable()) worker.join();
  }

  void SwitchMode(bool toVirtual, uint64_t startMs) {
    std::unique_lock lock(FMutex);
    const uint64_t oldNow = NowLocked();
    if (toVirtual) clock_detail::gVirtualNowMs.store(startMs);
    clock_detail::gVirtual.store(toVirtual);
    const uint64_t newNow = NowLocked();
    for (auto& [id, t] : FTimers) {
      const uint64_t remaining = t.Due > oldNow ? t.Due - oldNow : 0;
      t.Due = newNow + remaining;
    }
    FWake.notify_all();
  }

  bool AdvanceBy(uint64_t ms) {
    std::unique_lock lock(FMutex);
    if (!BeginAdvance(lock)) return false;
    TAdvanceEnd end{this};
    RunVirtualUntil(lock, clock_detail::gVirtualNowMs.load() + ms);
    return true;
  }

  bool AdvanceToNext() {
    std::unique_lock lock(FMutex);
    if (!BeginAdvance(lock)) return false;
    TAdvanceEnd end{this};
    TTimer* next = Earliest(nullptr);
    if (next) RunVirtualUntil(lock, std::max(next->Due, clock_detail::gVirtualNowMs.load()));
    return next != nullptr;
  }

  bool NextDue(uint64_t* due) {
    std::unique_lock lock(FMutex);
    TTimer* t = Earliest(nullptr);
    if (t) *due = t->Due;
    return t != nullptr;
  }

 private:
  static uint64_t Id(HANDLE h) { return uint64_t(reinterpret_cast<uintptr_t>(h)); }
  static uint64_t NowLocked() {
    return clock_detail::gVirtual.load() ? clock_detail::gVirtualNowMs.load() : clock_detail::RealNowMs();
  }

  void Arm(TTimer& t, uint64_t due, uint32_t period) {
    t.Due = due;
    t.Period = period;
    t.Armed = true;
    t.Seq = FNextSeq++;
  }

  TTimer* Earliest(uint64_t* id) {
    TTimer* best = nullptr;
    for (auto& [tid, t] : FTimers) {
      if (!t.Armed) continue;
      if (!best || t.Due < best->Due || (t.Due == best->Due && t.Seq < best->Seq)) {
        best = &t;
        if (id) *id = tid;
      }
    }
    return best;
  }

  // Runs one callback with the lock released. The timer is re-armed first,
  // so a Change or Delete from inside the callback has the last word.
  void Fire(std::unique_lock<std::mutex>& lock, uint64_t id, TTimer& t, uint64_t now) {
    const WAITORTIMERCALLBACK cb = t.Callback;
    void* const param = t.Parameter;
    if (t.Period == 0) {
      t.Armed = false;
    } else {
      uint64_t next = t.Due + t.Period;
      // Real clock only: after a stall of more than a period, one catch-up
      // tick now instead of a burst.
      if (!clock_detail::gVirtual.load() && next + t.Period <= now) next = now;
      Arm(t, next, t.Period);
    }
    FRunningId = id;
    FRunner = std::this_thread::get_id();
    lock.unlock();
    std::exception_ptr failure;
    try {
      cb(param, 1);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    FRunningId = 0;
    FRunner = {};
    FDone.notify_all();
    // The timer thread has no one to report to; a virtual advance hands the
    // failure to whoever moved the clock.
    if (failure && clock_detail::gVirtual.load() && FAdvancing && FAdvancer == std::this_thread::get_id())
      std::rethrow_exception(failure);
  }

  void WorkerLoop(uint64_t generation) {
    std::unique_lock lock(FMutex);
    while (!FStop && generation == FGeneration) {
      uint64_t id = 0;
      TTimer* t = clock_detail::gVirtual.load() ? nullptr : Earliest(&id);
      if (!t) {
        FWake.wait(lock);
        continue;
      }
      const uint64_t now = clock_detail::RealNowMs();
      if (t->Due > now) {
        FWake.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(t->Due)));
        continue;
      }
      Fire(lock, id, *t, now);
    }
  }

  bool BeginAdvance(std::unique_lock<std::mutex>& lock) {
    if (!clock_detail::gVirtual.load()) return false;
    // Time moves only from the outside: a callback cannot advance it again.
    if (FAdvancing && FAdvancer == std::this_thread::get_id()) return false;
    FAdvanceDone.wait(lock, [&] { return !FAdvancing; });
    FAdvancing = true;
    FAdvancer = std::this_thread::get_id();
    return true;
  }

  // Ends the advance (with the lock held) however it leaves.
  struct TAdvanceEnd {
    TScheduler* S;
    ~TAdvanceEnd() {
      S->FAdvancing = false;
      S->FAdvancer = {};
      S->FAdvanceDone.notify_all();
    }
  };

  void RunVirtualUntil(std::unique_lock<std::mutex>& lock, uint64_t target) {
    for (;;) {
      if (!clock_detail::gVirtual.load()) return;  // switched to real meanwhile
      uint64_t id = 0;
      TTimer* t = Earliest(&id);
      if (!t || t->Due > target) break;
      if (t->Due > clock_detail::gVirtualNowMs.load()) clock_detail::gVirtualNowMs.store(t->Due);
      Fire(lock, id, *t, clock_detail::gVirtualNowMs.load());
    }
    if (clock_detail::gVirtual.load() && target > clock_detail::gVirtualNowMs.load())
      clock_detail::gVirtualNowMs.store(target);
  }

  std::mutex FMutex;
  std::condition_variable FWake;         // the worker: timers changed or stop
  std::condition_variable FDone;         // a callback returned
  std::condition_variable FAdvanceDone;  // a virtual advance ended
  std::map<uint64_t, TTimer> FTimers;
  uint64_t FNextId = 1;
  uint64_t FNextSeq = 1;
  uint64_t FRunningId = 0;
  std::thread::id FRunner;
  bool FAdvancing = false;
  std::thread::id FAdvancer;
  std::thread FWorker;
  bool FStop = false;
  uint64_t FGeneration = 0;
};

TScheduler gScheduler;

struct TPeriods {
  std::mutex Mutex;
  std::multiset<UINT> Active;
  bool CapsAvailable = true;
};
TPeriods gPeriods;

}  // namespace

namespace timerqueue_detail {
void SwitchClockMode(bool toVirtual, uint64_t startMs) {
  if (gSchedulerAlive.load()) gScheduler.SwitchMode(toVirtual, startMs);
}
bool AdvanceBy(uint64_t ms) { return gSchedulerAlive.load() && gScheduler.AdvanceBy(ms); }
bool AdvanceToNext() { return gSchedulerAlive.load() && gScheduler.AdvanceToNext(); }
bool NextDue(uint64_t* due) { return gSchedulerAlive.load() && gScheduler.NextDue(due); }
}  // namespace timerqueue_detail

BOOL CreateTimerQueueTimer(HANDLE* timer, HANDLE queue, WAITORTIMERCALLBACK callback, void* parameter,
                           DWORD dueTime, DWORD period, ULONG flags) {
  if (timer) *timer = nullptr;
  if (!timer || !callback || queue || !gSchedulerAlive.load() || !gCreationAvailable.load()) return FALSE;
  if (flags & WT_EXECUTEONLYONCE) period = 0;
  *timer = gScheduler.Create(callback, parameter, dueTime, period);
  return TRUE;
}

BOOL ChangeTimerQueueTimer(HANDLE queue, HANDLE timer, ULONG dueTime, ULONG period) {
  if (queue || !timer || !gSchedulerAlive.load()) return FALSE;
  return gScheduler.Change(timer, dueTime, period) ? TRUE : FALSE;
}

BOOL DeleteTimerQueueTimer(HANDLE queue, HANDLE timer, HANDLE completionEvent) {
  if (queue || !timer || !gSchedulerAlive.load()) return FALSE;
  return gScheduler.Delete(timer, completionEvent == INVALID_HANDLE_VALUE) ? TRUE : FALSE;
}

void SetTimerCreationAvailable(bool available) { gCreationAvailable.store(available); }

int TimerQueueTimerCount() { return gSchedulerAlive.load() ? gScheduler.Count() : 0; }

void TimerQueueShutdown() {
  if (gSchedulerAlive.load()) gScheduler.Shutdown();
  ResetTimerPeriods();
}

// ---- Multimedia timer periods ----

UINT timeGetDevCaps(TIMECAPS* caps, UINT size) {
  std::lock_guard lock(gPeriods.Mutex);
  if (!caps || size != sizeof(TIMECAPS) || !gPeriods.CapsAvailable) return TIMERR_NOCANDO;
  caps->wPeriodMin = kTimerPeriodMin;
  caps->wPeriodMax = kTimerPeriodMax;
  return TIMERR_NOERROR;
}

UINT timeBeginPeriod(UINT period) {
  if (period < kTimerPeriodMin || period > kTimerPeriodMax) return TIMERR_NOCANDO;
  std::lock_guard lock(gPeriods.Mutex);
  gPeriods.Active.insert(period);
  return TIMERR_NOERROR;
}

UINT timeEndPeriod(UINT period) {
  std::lock_guard lock(gPeriods.Mutex);
  auto it = gPeriods.Active.find(period);
  if (it == gPeriods.Active.end()) return TIMERR_NOCANDO;
  gPeriods.Active.erase(it);
  return TIMERR_NOERROR;
}

UINT ActiveTimerPeriod() {
  std::lock_guard lock(gPeriods.Mutex);
  return gPeriods.Active.empty() ? 0 : *gPeriods.Active.begin();
}

int ActiveTimerPeriodCount(UINT period) {
  std::lock_guard lock(gPeriods.Mutex);
  return int(gPeriods.Active.count(period));
}

void SetTimerDevCapsAvailable(bool available) {
  std::lock_guard lock(gPeriods.Mutex);
  gPeriods.CapsAvailable = available;
}

void ResetTimerPeriods() {
  std::lock_guard lock(gPeriods.Mutex);
  gPeriods.Active.clear();
  gPeriods.CapsAvailable = true;
}

// ---- Frame clock ----

struct TFrameClock::State {
  std::atomic<bool> Pending{false};
  std::atomic<uint32_t> Missed{0};
};

TFrameClock::TFrameClock(Callback callback, void* data) : FCallback(callback), FData(data), FState(new State) {}

TFrameClock::~TFrameClock() {
  Stop();
  delete FState;
}

bool TFrameClock::Start(int32_t periodMs) {
  if (FTimer) DeleteTimerQueueTimer(nullptr, FTimer, INVALID_HANDLE_VALUE);
  FTimer = nullptr;
  FPeriod = std::max<int32_t>(periodMs, 1);
  if (!FCallback) return false;
  return CreateTimerQueueTimer(&FTimer, nullptr, &TFrameClock::Tick, this, DWORD(FPeriod), DWORD(FPeriod),
                               WT_EXECUTEINTIMERTHREAD) != FALSE;
}

void TFrameClock::Stop() {
  if (FTimer) DeleteTimerQueueTimer(nullptr, FTimer, INVALID_HANDLE_VALUE);
  FTimer = nullptr;
  FState->Pending.store(false);
  FState->Missed.store(0);
}

bool TFrameClock::Running() const { return FTimer != nullptr; }
int32_t TFrameClock::PeriodMs() const { return FPeriod; }
void TFrameClock::Done() { FState->Pending.store(false); }
uint64_t TFrameClock::NowMs() { return GetTickCount64(); }

void TFrameClock::Tick(void* self, BOOLEAN) {
  auto* clock = static_cast<TFrameClock*>(self);
  if (clock->FState->Pending.exchange(true)) {
    clock->FState->Missed.fetch_add(1);
    return;
  }
  clock->FCallback(clock->FData, clock->FState->Missed.exchange(0));
}

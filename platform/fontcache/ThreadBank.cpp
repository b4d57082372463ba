#include "platform/fontcache/ThreadBank.h"

#include <algorithm>
#include <system_error>

TThreadBank::TThreadBank(unsigned threads) {
  threads = std::clamp(threads, 1u, 64u);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      FThreads.emplace_back([this] { Run(); });
    } catch (const std::system_error&) {
      // The system has no more threads: work with those started; with none, fail whole.
      if (FThreads.empty()) throw;
      break;
    }
  }
}

TThreadBank::~TThreadBank() {
  {
    std::lock_guard g(FLock);
    FStop = true;
  }
  FWake.notify_all();
  for (auto& t : FThreads) t.join();
}

void TThreadBank::Submit(std::function<void()> job) {
  if (!job) return;
  {
    std::lock_guard g(FLock);
    FJobs.push_back(std::move(job));
  }
  FWake.notify_one();
}

void TThreadBank::Wait() {
  std::unique_lock g(FLock);
  FIdle.wait(g, [this] { return FJobs.empty() && FBusy == 0; });
}

void TThreadBank::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock g(FLock);
      FWake.wait(g, [this] { return FStop || !FJobs.empty(); });
      if (FJobs.empty()) return;  // stopping and drained
      job = std::move(FJobs.front());
      FJobs.pop_front();
      ++FBusy;
    }
    // A job's exception must not end the worker (nor the process).
    try {
      job();
    } catch (...) {
    }
    {
      std::lock_guard g(FLock);
      --FBusy;
    }
    FIdle.notify_all();
  }
}

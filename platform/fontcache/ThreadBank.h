#pragma once
// The shared thread bank: a few worker threads that run queued jobs in order
// of submission. Handed out by the font-cache module; Wait blocks until every
// job submitted so far has finished.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TThreadBank {
 public:
  explicit TThreadBank(unsigned threads);
  ~TThreadBank();  // finishes queued jobs, then joins
  TThreadBank(const TThreadBank&) = delete;
  TThreadBank& operator=(const TThreadBank&) = delete;

  void Submit(std::function<void()> job);
  void Wait();
  unsigned ThreadCount() const { return unsigned(FThreads.size()); }

 private:
  void Run();

  std::mutex FLock;
  std::condition_variable FWake, FIdle;
  std::deque<std::function<void()>> FJobs;
  size_t FBusy = 0;
  bool FStop = false;
  std::vector<std::thread> FThreads;
};

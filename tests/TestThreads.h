#pragma once
// The process's thread count, for tests that check a clean-up stops what it started.
#include <chrono>
#include <filesystem>
#include <thread>

// Threads of this process right now. One thread is started and joined first:
// a sanitizer starts its helper thread with the first one.
inline int ThreadCount() {
  std::thread([] {}).join();
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The thread count once it has come back to Expected, or after two seconds:
// a joined thread can still be listed for a moment on a loaded machine.
inline int ThreadCountSettledAt(int Expected) {
  int n = ThreadCount();
  for (int i = 0; i < 200 && n != Expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = ThreadCount();
  }
  return n;
}

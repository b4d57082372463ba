#include "platform/fontcache/AnimTimer.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include <chrono>

namespace animtimer_detail {
void RunFrame(void* service);
// TEMPORARY until the platform timer exists.
class TFrameTicker {
 public:
  explicit TFrameTicker(void* service) : FService(service) {}
  bool Running() const { return FRunning; }
  void Start(int32_t) { FRunning = true; }
  void Stop() { FRunning = false; }
  int64_t NowMs() const { return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
 private:
  void* FService; bool FRunning = false;
};
}  // namespace animtimer_detail

namespace {

class TAnimTimer final : public IAnimTimer {
 public:
  TAnimTimer() : FTicker(this) {}
  ~TAnimTimer() { FTicker.Stop(); }

  int32_t FramesDue() override { return FCurFrames; }
  int32_t FrameTimeMs() override { return FCurTime; }

  void SetFrameInterval(int32_t ms) override {
    FInterval = std::max(ms, 1);
    if (FTicker.Running()) FTicker.Start(FInterval);
  }

  void Wake() override {
    if (!FTicker.Running()) FTicker.Start(FInterval);
  }

  int32_t RegisterStep(TAnimStep step) override {
    if (!step) return 0;
    if (Find(step) >= 0) return 2;
    FSteps.push_back({step, FTicker.NowMs(), true});
    Wake();
    return 1;
  }

  bool UnregisterStep(TAnimStep step) override {
    const int i = Find(step);
    if (i < 0) return false;
    Remove(i);
    return true;
  }

  bool ForgetObject(const void* object) override {
    bool any = false;
    for (int i = int(FSteps.size()) - 1; i >= 0; --i)
      if (FSteps[size_t(i)].Alive && FSteps[size_t(i)].Step.Data() == object) {
        Remove(i);
        any = true;
      }
    return any;
  }

  // One frame: every step registered before it began and still registered runs once.
  void Frame() {
    if (FInFrame) return;  // a step's nested message loop must not start another
    FInFrame = true;
    ++FFrames;
    const int64_t now = FTicker.NowMs();
    const size_t n = FSteps.size();
    for (size_t i = 0; i < n; ++i) {
      if (!FSteps[i].Alive) continue;
      const int64_t elapsed = std::max<int64_t>(0, now - FSteps[i].LastMs);
      FSteps[i].LastMs = now;
      FCurTime = int32_t(std::min<int64_t>(elapsed, std::numeric_limits<int32_t>::max()));
      FCurFrames = int32_t(std::clamp<int64_t>((elapsed + FInterval / 2) / FInterval, 1, 1 << 20));
      // Copied: the step may register steps and so move the vector.
      const TAnimStep step = FSteps[i].Step;
      try {
        step();
      } catch (...) {
        // A failing step must not stop the others or escape into the host's loop.
      }
    }
    FCurTime = 0;
    FCurFrames = 1;
    std::erase_if(FSteps, [](const Entry& e) { return !e.Alive; });
    FInFrame = false;
    if (FSteps.empty()) FTicker.Stop();
  }

  int64_t Frames() const { return FFrames; }

 private:
  struct Entry {
    TAnimStep Step;
    int64_t LastMs;
    bool Alive;
  };

  int Find(const TAnimStep& step) const {
    for (size_t i = 0; i < FSteps.size(); ++i)
      if (FSteps[i].Alive && FSteps[i].Step == step) return int(i);
    return -1;
  }

  void Remove(int i) {
    // During a frame the walk holds indices: mark now, compact after the frame.
    if (FInFrame)
      FSteps[size_t(i)].Alive = false;
    else
      FSteps.erase(FSteps.begin() + i);
  }

  std::vector<Entry> FSteps;
  int32_t FInterval = 16;
  int32_t FCurFrames = 1;
  int32_t FCurTime = 0;
  bool FInFrame = false;
  int64_t FFrames = 0;
  animtimer_detail::TFrameTicker FTicker;
};

TAnimTimer* GService = nullptr;
bool GAvailable = true;

}  // namespace

namespace animtimer_detail {
void RunFrame(void* service) { static_cast<TAnimTimer*>(service)->Frame(); }
}  // namespace animtimer_detail

IAnimTimer* AcquireSharedAnimTimer() {
  if (!GService && GAvailable) GService = new TAnimTimer;
  return GService;
}

void SetAnimTimerAvailable(bool available) { GAvailable = available; }

void AnimTimerCleanup() {
  delete GService;
  GService = nullptr;
  GAvailable = true;
}

int64_t AnimTimerFrameCount() { return GService ? GService->Frames() : 0; }

#include "platform/fontcache/AnimTimer.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <vector>

#include "platform/winsys/Messages.h"
#include "platform/winsys/TimerQueue.h"
#include "platform/winsys/Window.h"

namespace animtimer_detail {

inline constexpr UINT WM_ANIMFRAME = WM_APP + 0xFFD;
inline constexpr const char* kAnimWindowClass = "TAnimTimerWindow";

void RunFrame(void* service);

LRESULT AnimWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_ANIMFRAME) {
    if (void* service = reinterpret_cast<void*>(GetWindowLongPtr(hwnd, GWLP_USERDATA))) RunFrame(service);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Frame ticks from the platform's frame clock, posted to a hidden window on the
// thread that created the service, so steps run on the user-interface thread.
class TFrameTicker {
 public:
  explicit TFrameTicker(void* service) : FClock(&Posted, this) {
    WNDCLASS existing;
    if (!GetClassInfo(nullptr, kAnimWindowClass, &existing) || existing.lpfnWndProc != &AnimWindowProc) {
      if (GetClassInfo(nullptr, kAnimWindowClass, &existing)) UnregisterClass(kAnimWindowClass, nullptr);
      WNDCLASS wc;
      wc.lpfnWndProc = &AnimWindowProc;
      wc.lpszClassName = kAnimWindowClass;
      RegisterClass(&wc);
    }
    FWindow = CreateWindowEx(0, kAnimWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    if (FWindow) SetWindowLongPtr(FWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(service));
  }
  ~TFrameTicker() {
    FClock.Stop();
    if (FWindow) DestroyWindow(FWindow);
    UnregisterClass(kAnimWindowClass, nullptr);
  }
  bool Running() const { return FClock.Running(); }
  void Start(int32_t periodMs) {
    if (FWindow) FClock.Start(periodMs);
  }
  void Stop() { FClock.Stop(); }
  // After a frame, so ticks during a slow frame merge into the next one.
  void Done() { FClock.Done(); }
  int64_t NowMs() const { return int64_t(TFrameClock::NowMs()); }
  HWND Window() const { return FWindow; }

 private:
  static void Posted(void* self, uint32_t) {
    auto* t = static_cast<TFrameTicker*>(self);
    if (!PostMessage(t->FWindow, WM_ANIMFRAME, 0, 0)) t->FClock.Done();
  }
  TFrameClock FClock;
  HWND FWindow = nullptr;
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
    if (FSteps.empty())
      FTicker.Stop();
    else
      FTicker.Done();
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

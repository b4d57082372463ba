#include "controls/framework/QuickTimers.h"

#include <cmath>
#include <limits>

#include "controls/framework/QuickDispMetrics.h"

// ---- display frame period

int32_t FramePeriodMsFrom(int32_t frames, const TCompositorRate* compositor, int32_t displayRefreshHz) {
  const int64_t n1 = int64_t(frames) + 1;
  int64_t C = 0;
  if (compositor && compositor->Numerator > 0) {
    C = int64_t(std::floor(double(n1) * 1000.0 * double(compositor->Denominator) / double(compositor->Numerator)));
    if (C > 0) {
      // Very fast displays: animate every second (or fourth ...) refresh.
      while (C < 8 * n1) C *= 2;
      if (C > 20 * n1) C = 0;
    }
  }
  if (C == 0 && displayRefreshHz >= 50) {
    int32_t F = displayRefreshHz;
    while (F >= 120) F /= 2;
    C = -int64_t(std::floor(1000.0 / double(F) * double(n1)));
  }
  if (C == 0) C = -int64_t(std::floor(double(n1) * 16.666666666666668));
  if (C > std::numeric_limits<int32_t>::max()) C = std::numeric_limits<int32_t>::max();
  if (C < std::numeric_limits<int32_t>::min()) C = std::numeric_limits<int32_t>::min();
  return int32_t(C);
}

// ---- frame interval and smoothing factor

namespace {
int32_t GFrameInterval = 0;
double GSmoothingFactor = 1;
IAnimTimer* GAnimService = nullptr;
// While a step runs without a service, the answers that take it to its end.
bool GRunningWithoutService = false;
}  // namespace

int32_t FrameIntervalMs() { return GFrameInterval; }
double SmoothingFactor() { return GSmoothingFactor; }

void SetFrameIntervalMs(int32_t ms) {
  GFrameInterval = ms;
  if (GAnimService) GAnimService->SetFrameInterval(ms);
  const double T = DispSettings.SmoothingTime;
  GSmoothingFactor = T > 0 ? 1.0 - std::exp(LnOnePercent * double(ms) / (T * 1.07421875)) : 1.0;
}

// ---- animation service access

IAnimTimer* AnimService() { return GAnimService; }

int32_t AnimRegisterStep(TAnimStep step, bool runNow) {
  if (!GAnimService) GAnimService = AcquireSharedAnimTimer();
  int32_t code = 0;
  if (GAnimService) {
    code = GAnimService->RegisterStep(step);
  }
  if (runNow && code != 2 && step) {
    if (GAnimService) {
      step();
    } else {
      GRunningWithoutService = true;
      try {
        step();
      } catch (...) {
        GRunningWithoutService = false;
        throw;
      }
      GRunningWithoutService = false;
    }
  }
  return code;
}

bool AnimUnregisterStep(TAnimStep step) { return GAnimService && GAnimService->UnregisterStep(step); }
bool AnimForgetObject(const void* object) { return GAnimService && GAnimService->ForgetObject(object); }

int32_t AnimFramesDue() {
  if (GAnimService) return GAnimService->FramesDue();
  return GRunningWithoutService ? 10000 : 1;
}

int32_t AnimFrameTimeMs() {
  if (GAnimService) return GAnimService->FrameTimeMs();
  return GRunningWithoutService ? 1000000 : 0;
}

void AnimWake() {
  if (GAnimService) GAnimService->Wake();
}

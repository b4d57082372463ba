#pragma once
// The shared animation service: short per-frame steps of animated controls,
// called on the user-interface thread once per frame while registered. Frames
// come from a frame timer whose ticks are posted to the service's hidden window
// on the thread that first acquired it.
#include <cstdint>

#include "platform/classlib/Events.h"

// A step: a method of the animated object, called once per frame.
using TAnimStep = TMethodRef<void()>;

class IAnimTimer {
 public:
  // Frames that elapsed for the step now running; at least 1.
  virtual int32_t FramesDue() = 0;
  // Milliseconds since the step now running was last called (or registered);
  // 0 outside a frame.
  virtual int32_t FrameTimeMs() = 0;
  // The tick period in ms.
  virtual void SetFrameInterval(int32_t ms) = 0;
  // Restarts ticking when idle.
  virtual void Wake() = 0;
  // 1 when the step is new, 2 when it is already registered (the caller must then
  // not run it at once), 0 when it cannot be registered.
  virtual int32_t RegisterStep(TAnimStep step) = 0;
  // Removes exactly that step (same code and object).
  virtual bool UnregisterStep(TAnimStep step) = 0;
  // Removes every step of that object.
  virtual bool ForgetObject(const void* object) = 0;

 protected:
  ~IAnimTimer() = default;
};

// The process-wide service, created on the first request on the calling (user
// interface) thread; null while the service is switched off for tests.
IAnimTimer* AcquireSharedAnimTimer();

// Test switch: with false the service cannot be acquired (the "no font-cache
// library" case); an existing service is not affected.
void SetAnimTimerAvailable(bool available);

// Unit clean-up: stops the frame timer, destroys the window and the service,
// and switches the service back on for the next start-up.
void AnimTimerCleanup();

// Frames the service ran since creation (for tests and diagnostics).
int64_t AnimTimerFrameCount();

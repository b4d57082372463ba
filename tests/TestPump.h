#pragma once
// Runs what the window system has queued for this thread, as a plain message
// loop would, for tests and benchmarks that drive windows without a loop.
#include "platform/winsys/Messages.h"

namespace testpump {

inline void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

}  // namespace testpump

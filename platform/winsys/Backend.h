#pragma once
// What the window system needs from its display: to learn of top-level
// surfaces and of pixels ready to show, to move and shape the pointer, and to
// wait for input. One interface, implemented once per backend (Headless.cpp,
// X11.cpp); the choice is made per top-level surface (Backend.cpp) and nothing
// else in the window system knows which one runs.
#include "platform/winsys/WinTypes.h"

namespace winsys {
struct Queue;
}  // namespace winsys

namespace winsys_backend {

class TBackend {
 public:
  virtual ~TBackend() = default;
  virtual void SurfaceCreated(HWND topLevel) = 0;
  virtual void SurfaceDestroyed(HWND topLevel) = 0;
  // The window's backing store changed inside r (window coordinates); also
  // called when the window moved, resized or was shown.
  virtual void Present(HWND topLevel, const RECT& r) = 0;
  // The pointer was put at p (screen coordinates) by the program.
  virtual void PointerWarped(POINT) {}
  // The pointer's confinement (0: none), shape or show count changed.
  virtual void PointerClipped(const RECT*) {}
  virtual void PointerChanged() {}
  // Turns what the display has into input; answers whether anything came.
  virtual bool Drain() { return false; }
  // The UI thread's queue is empty: block until display input, a post or the
  // next timer. False: this backend has nothing to wait on.
  virtual bool Wait(winsys::Queue&) { return false; }
};

TBackend& Headless();
// The X11 backend when hostHandle names a window on the display of DISPLAY
// (its connection opened on first use), else 0.
TBackend* X11ForForeign(uintptr_t hostHandle);
// The X11 backend while it shows any surface, else 0.
TBackend* X11InUse();

// ---- Dispatch, called by the window system ----
void SurfaceCreated(HWND topLevel);
void SurfaceDestroyed(HWND topLevel);
void Present(HWND topLevel, const RECT& r);
// A foreign proxy was made for hostHandle: its surface moves to the backend
// that owns that handle (X11 when it is a window there; else it stays).
void ForeignWrapped(HWND proxy, uintptr_t hostHandle);
void PointerWarped(POINT p);
void PointerClipped(const RECT* clip);
void PointerChanged();
bool Drain();
bool Wait(winsys::Queue& q);

}  // namespace winsys_backend

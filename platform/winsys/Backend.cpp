// The choice of backend per top-level surface: a foreign proxy whose host
// handle is a window on the display goes to X11, and so do the module's own
// top-level windows (menus) made while X11 shows a surface; everything else
// stays headless.
#include "platform/winsys/Backend.h"

#include "platform/winsys/WinInternal.h"

using namespace winsys;

namespace winsys_backend {
namespace {
TBackend& Of(Window* w) { return w && w->backend ? *w->backend : Headless(); }
TBackend* X11IfMade() {
  System* s = SysIfMade();
  return s ? s->x11.get() : nullptr;
}
}  // namespace

void SurfaceCreated(HWND topLevel) {
  Window* w = Win(topLevel);
  if (!w) return;
  w->backend = w->foreignHandle ? nullptr : X11InUse();
  Of(w).SurfaceCreated(topLevel);
}

// The window may already be out of the handle table: every backend hears it
// and forgets what it keeps for that handle.
void SurfaceDestroyed(HWND topLevel) {
  Headless().SurfaceDestroyed(topLevel);
  if (TBackend* x = X11IfMade()) x->SurfaceDestroyed(topLevel);
  if (Window* w = Win(topLevel)) w->backend = nullptr;
}

void Present(HWND topLevel, const RECT& r) {
  Window* w = Win(topLevel);
  if (w) Of(w).Present(topLevel, r);
}

void ForeignWrapped(HWND proxy, uintptr_t hostHandle) {
  Window* w = Win(proxy);
  if (!w) return;
  TBackend* want = X11ForForeign(hostHandle);
  TBackend& had = Of(w);
  if (&had == (want ? want : &Headless())) return;
  had.SurfaceDestroyed(proxy);
  w->backend = want;
  Of(w).SurfaceCreated(proxy);
}

void PointerWarped(POINT p) {
  if (TBackend* x = X11IfMade()) x->PointerWarped(p);
}
void PointerClipped(const RECT* clip) {
  if (TBackend* x = X11IfMade()) x->PointerClipped(clip);
}
void PointerChanged() {
  if (TBackend* x = X11IfMade()) x->PointerChanged();
}
bool Drain() {
  TBackend* x = X11IfMade();
  return x && x->Drain();
}
bool Wait(Queue& q) {
  TBackend* x = X11IfMade();
  return x && x->Wait(q);
}
}  // namespace winsys_backend

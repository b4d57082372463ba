#pragma once
// What the window system needs from its display: to learn of top-level
// surfaces and of pixels ready to show. Implemented once per backend
// (Headless.cpp now); nothing else in the window system knows which runs.
#include "platform/winsys/WinTypes.h"

namespace winsys_backend {
void SurfaceCreated(HWND topLevel);
void SurfaceDestroyed(HWND topLevel);
// The window's backing store changed inside r (window coordinates).
void Present(HWND topLevel, const RECT& r);
}  // namespace winsys_backend

#pragma once
// The X11 backend as the rest of the module sees it. A host handle that names
// a window on the display of DISPLAY makes its proxy a real child window of
// it (ForeignWindow.h); the backend keeps its own display connection.
#include "platform/winsys/WinTypes.h"

// Turns what the display connection holds into the window system's input
// and shows what was drawn outside a paint. The host-driven pump calls it
// before it pumps the queue. False without a display or with nothing new.
bool PumpDisplay();

// The X11 window that shows a top-level surface; 0 for headless ones and
// before the surface was first shown.
unsigned long GetX11Window(HWND topLevel);
// Whether the surface's pixels travel through shared memory. Refusing it
// (benchmarks, tests) affects the images made from then on.
bool X11UsesSharedMemory(HWND topLevel);
void SetX11SharedMemoryAllowed(bool allowed);

#pragma once
// Windows that belong to the host. With the headless backend a host's handle
// is wrapped in a stand-in top-level window of a given size that records what
// is sent and posted to it, so that "keys reach the host window" and parenting
// the editor into it can be tested.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/winsys/WinTypes.h"

// The proxy of a host handle; made on first use (later calls answer the same
// window and keep its size). hostHandle 0 gives 0. The stand-in is a visible,
// not activated top-level window at (x, y) with WS_CLIPCHILDREN and a dark
// grey background, so snapshots show where the host's window is.
HWND WrapForeignWindow(uintptr_t hostHandle, int width, int height, int x = 0, int y = 0);
HWND FindForeignWindow(uintptr_t hostHandle);
uintptr_t GetForeignHandle(HWND proxy);  // 0 for our own windows
bool IsForeignWindow(HWND hwnd);
// What the proxy received, in order (sent and dispatched posted messages): at
// least the latest kForeignLogKept, never more than twice that.
inline constexpr size_t kForeignLogKept = 256;
std::vector<MSG> GetForeignMessages(HWND proxy);
void ClearForeignMessages(HWND proxy);
// Destroys the proxy (the host's window went away); children are destroyed too.
void ReleaseForeignWindow(uintptr_t hostHandle);

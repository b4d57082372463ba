#pragma once
// The headless backend: an in-memory desktop composited from the top-level
// backing stores in z-order, read back as pixels or written as PNG, and the
// input injector that produces the messages a real backend would.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/winsys/WinTypes.h"

// ---- Desktop image ----
struct TDesktopImage {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // BGRA, top-down, alpha 255 everywhere
  uint32_t Pixel(int x, int y) const {
    return (x < 0 || y < 0 || x >= width || y >= height) ? 0 : pixels[size_t(y) * width + x];
  }
};

// The colour behind every window (BGRA; opaque black by default).
void SetDesktopBackground(uint32_t bgra);
uint32_t GetDesktopBackground();
// Composites the visible top-level windows bottom to top: opaque windows
// cover, layered ones (WS_EX_LAYERED) blend with their per-pixel alpha and
// constant alpha; window regions clip. With drawCursor the current cursor is
// drawn at the pointer when shown.
TDesktopImage ComposeDesktop(bool drawCursor = false);
uint32_t ReadDesktopPixel(int x, int y);  // composes, then reads one pixel
// An 8-bit RGB PNG (libpng). FALSE when the file cannot be written.
bool WriteDesktopPng(const std::string& path, bool drawCursor = false);
bool WriteImagePng(const std::string& path, const TDesktopImage& image);

// The backing store of a top-level window as it stands (window coordinates,
// premultiplied BGRA). 0 for windows without one or outside it.
uint32_t ReadWindowPixel(HWND topLevel, int x, int y);

// ---- Input injection ----
// Run on the UI thread. Routing: the capture window, else the window under the
// pointer by hit test (HTTRANSPARENT passes on). Then WM_MOUSEACTIVATE (clicks
// on windows other than the active one; answers 3 and 4 keep the activation,
// 2 and 4 eat the click), WM_SETCURSOR, double-click synthesis for classes
// with CS_DBLCLKS, leave tracking, WM_NC* messages for non-client hit codes.
// Mouse and key messages are queued as posted messages in arrival order, each
// with the clock's time and the given extra information.
void InjectMouseMove(int x, int y, LPARAM extraInfo = 0);
// button: VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2. Acts
// at the current pointer position.
void InjectMouseButton(int button, bool down, LPARAM extraInfo = 0);
// Move, press and release.
void InjectClick(int x, int y, int button = 0x01, LPARAM extraInfo = 0);
// WM_MOUSEWHEEL (or WM_MOUSEHWHEEL) to the window under the pointer when that
// is the focus window or inside it, else to the focus window, else to the
// window under the pointer; lParam is the screen point.
void InjectMouseWheel(int delta, bool horizontal = false);
// WM_KEYDOWN/UP (WM_SYSKEYDOWN/UP for Alt and keys pressed with Alt held, and
// F10) to the focus window, else the active window. Left/right modifier codes
// are reported as the generic ones and set both states.
void InjectKey(int vk, bool down);
// Sends WM_ACTIVATEAPP to every top-level window of the calling thread.
void InjectActivateApp(bool active);
// Forget button, key and double-click state and the pointer position (tests).
void ResetInputState();

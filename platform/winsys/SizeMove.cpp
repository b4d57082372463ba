// The system's move and size loop: a press on a window's caption or sizing
// frame (WM_NCLBUTTONDOWN reaching the default procedure) tracks the pointer
// until the button goes up, asking the window at each step (WM_MOVING,
// WM_SIZING) before it moves. Like the system's, the loop is modal: it pumps
// the queue itself, so timers and painting go on meanwhile.
#include <algorithm>

#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/WinInternal.h"
#include "platform/winsys/Window.h"

namespace winsys {

void SizeMoveLoop(HWND hwnd, LRESULT hit, POINT start) {
  Window* w = Win(hwnd);
  if (!w || (w->style & (WS_MAXIMIZE | WS_MINIMIZE))) return;
  const bool moving = hit == HTCAPTION;
  if (!moving && (hit < HTLEFT || hit > HTBOTTOMRIGHT)) return;
  // The sizing codes follow the hit codes in the same order.
  const WPARAM edge = moving ? 0 : WPARAM(hit - HTLEFT + WMSZ_LEFT);
  const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
  const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
  const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
  const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
  const RECT orig = w->rect;
  SetCapture(hwnd);
  Deliver(hwnd, WM_ENTERSIZEMOVE, 0, 0);
  auto place = [&](RECT r) {
    if (Win(hwnd)) SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  };
  auto step = [&](POINT pt) {
    const int dx = pt.x - start.x, dy = pt.y - start.y;
    RECT r = orig;
    if (moving) {
      r = RECT{orig.left + dx, orig.top + dy, orig.right + dx, orig.bottom + dy};
    } else {
      if (left) r.left = std::min(orig.left + dx, orig.right);
      if (right) r.right = std::max(orig.right + dx, orig.left);
      if (top) r.top = std::min(orig.top + dy, orig.bottom);
      if (bottom) r.bottom = std::max(orig.bottom + dy, orig.top);
    }
    Deliver(hwnd, moving ? WM_MOVING : WM_SIZING, edge, reinterpret_cast<LPARAM>(&r));
    place(r);
  };
  MSG m;
  for (;;) {
    if (!Win(hwnd) || GetCapture() != hwnd) break;
    if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      // A release that reached no window still ends the loop, where the pointer is.
      if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) {
        POINT pt;
        GetCursorPos(&pt);
        step(pt);
        break;
      }
      WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {  // the outer loop must still see it
      PostQuitMessage(int(m.wParam));
      break;
    }
    // The pointer counts wherever input queued before the capture went.
    if (m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) {
      step(m.pt);
      continue;
    }
    if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
      step(m.pt);
      break;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE) {
      place(orig);
      break;
    }
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) continue;
    DispatchMessage(&m);
  }
  if (GetCapture() == hwnd) ReleaseCapture();
  if (Win(hwnd)) Deliver(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

}  // namespace winsys

/*
 * Records each message sent to windows of the test classes and lets a test script some answers
 * window by window. RecProc writes to Log() before it looks at Behave(), so a swallowed message
 * still counts in Count(). Both stores are statics shared by the whole process, which is why SetUp
 * clears them. Windows made with Make() are destroyed in TearDown, followed by the messages still
 * queued.
 */
#pragma once
// A recording window class and a fixture that leaves no window, message or
// input state behind.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "platform/winsys/Clock.h"
#include "platform/winsys/Gdi.h"
#include "platform/winsys/Headless.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/Window.h"
#include "tests/TestPump.h"

namespace wintest {

struct Rec {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Per-window behaviour of the test class.
struct Behaviour {
  COLORREF paint = CLR_INVALID;  // fill the paint area with it
  LRESULT hit = HTCLIENT;        // WM_NCHITTEST answer
  LRESULT mouseActivate = -1;    // -1: default processing
  bool swallowContextMenu = false;
};

inline std::vector<Rec>& Log() {
  static std::vector<Rec> log;
  return log;
}
inline std::map<HWND, Behaviour>& Behave() {
  static std::map<HWND, Behaviour> b;
  return b;
}

inline LRESULT RecProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Log().push_back({h, m, w, l});
  // Indexing adds a default entry for an unknown window, so messages sent during creation, before
  // a test has the handle, get default behaviour.
  Behaviour b = Behave()[h];
  switch (m) {
    case WM_NCHITTEST:
      if (b.hit != HTCLIENT) return b.hit;
      break;
    case WM_MOUSEACTIVATE:
      if (b.mouseActivate >= 0) return b.mouseActivate;
      break;
    case WM_PAINT:
      if (b.paint != CLR_INVALID) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        RECT r;
        GetClientRect(h, &r);
        HBRUSH br = CreateSolidBrush(b.paint);
        FillRect(dc, &r, br);
        DeleteObject(br);
        EndPaint(h, &ps);
        return 0;
      }
      break;
    case WM_CONTEXTMENU:
      if (b.swallowContextMenu) return 0;
      break;
  }
  return DefWindowProc(h, m, w, l);
}

inline const char* kClass = "WinTestRec";
inline const char* kDblClass = "WinTestRecDbl";

// Registers a class once per process (tests may run in any order).
inline void EnsureClass(const char* name, WNDPROC proc, UINT style = 0) {
  WNDCLASSEX wc;
  if (GetClassInfoEx(nullptr, name, &wc)) return;
  wc.style = style;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  RegisterClassEx(&wc);
}

inline void RegisterClasses() {
  EnsureClass(kClass, RecProc);
  EnsureClass(kDblClass, RecProc, CS_DBLCLKS);
}

// COLORREF keeps red in the low byte, while pixels here keep blue there, so the two are swapped
// and the alpha is made opaque: RGB(1, 2, 3) is 0x030201 and becomes 0xFF010203.
inline uint32_t Bgra(COLORREF c) {
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// A null window counts the message over all recorded windows.
inline int Count(UINT msg, HWND h = nullptr) {
  int n = 0;
  for (const Rec& r : Log())
    if (r.msg == msg && (!h || r.hwnd == h)) ++n;
  return n;
}

using testpump::Pump;

class WinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterClasses();
    Log().clear();
    Behave().clear();
    ResetInputState();
  }
  void TearDown() override {
    ReleaseCapture();
    // Newest first, so children go before parents made earlier. IsWindow skips those already
    // destroyed by the test or along with a parent.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (IsWindow(*it)) DestroyWindow(*it);
    MSG m;
    // Drained after the windows are gone, so that nothing they left in the queue reaches the next
    // test.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    SetActiveWindow(nullptr);
    SetFocus(nullptr);
    ResetInputState();
    Log().clear();
  }
  HWND Make(int x, int y, int w, int h, HWND parent = nullptr, DWORD style = WS_VISIBLE, DWORD ex = 0,
            const char* cls = nullptr) {
    // HWND_MESSAGE is a marker and not a window to be a child of, so such windows become popups
    // too.
    if (parent && parent != HWND_MESSAGE) style |= WS_CHILD;
    else style |= WS_POPUP;
    HWND hwnd = CreateWindowEx(ex, cls ? cls : kClass, "", style, x, y, w, h, parent, nullptr, nullptr, nullptr);
    EXPECT_NE(hwnd, nullptr);
    made_.push_back(hwnd);
    return hwnd;
  }
  std::vector<HWND> made_;
};

}  // namespace wintest

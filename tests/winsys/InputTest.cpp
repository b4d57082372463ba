// Input routing: capture, hit testing, activation, double clicks, the
// context menu, leave tracking, keys, the pointer and cursors, and the
// foreign-window proxy.
#include <algorithm>

#include "platform/winsys/Cursor.h"
#include "platform/winsys/Headless.h"
#include "platform/winsys/ForeignWindow.h"
#include "tests/winsys/WinTest.h"

using namespace wintest;

namespace {
class Input : public WinTest {};

std::vector<Rec> Mouse(HWND h = nullptr) {
  std::vector<Rec> out;
  for (const Rec& r : Log())
    if (((r.msg >= WM_MOUSEFIRST && r.msg <= WM_MOUSELAST) || r.msg == WM_MOUSELEAVE ||
         (r.msg >= WM_NCMOUSEMOVE && r.msg <= WM_NCXBUTTONDBLCLK)) &&
        (!h || r.hwnd == h))
      out.push_back(r);
  return out;
}

TEST_F(Input, CaptureRoutesMovesOutsideTheWindow) {
  HWND a = Make(0, 0, 50, 50);
  HWND b = Make(100, 0, 50, 50);
  Pump();
  InjectMouseMove(10, 10);
  InjectMouseButton(VK_LBUTTON, true);
  Pump();
  Log().clear();
  EXPECT_EQ(SetCapture(a), nullptr);
  InjectMouseMove(120, 10);  // over b
  Pump();
  auto m = Mouse();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].hwnd, a);
  EXPECT_EQ(m[0].lParam, MAKELPARAM(120, 10));  // a's client coordinates
  EXPECT_EQ(m[0].wParam & MK_LBUTTON, MK_LBUTTON);
  // Capture moving to b tells a, with b in lParam; releasing tells b.
  Log().clear();
  SetCapture(b);
  ASSERT_EQ(Count(WM_CAPTURECHANGED, a), 1);
  EXPECT_EQ(Log().back().lParam, reinterpret_cast<LPARAM>(b));
  ReleaseCapture();
  EXPECT_EQ(Count(WM_CAPTURECHANGED, b), 1);
  EXPECT_EQ(GetCapture(), nullptr);
  Log().clear();
  InjectMouseMove(10, 10);
  Pump();
  ASSERT_EQ(Mouse().size(), 1u);
  EXPECT_EQ(Mouse()[0].hwnd, a);
}

TEST_F(Input, TransparentHitTestPassesTheClickBelow) {
  HWND below = Make(0, 0, 100, 100);
  HWND child = Make(10, 10, 50, 50, below);
  HWND above = Make(0, 0, 100, 100);
  Behave()[above].hit = HTTRANSPARENT;
  Pump();
  EXPECT_EQ(WindowFromPoint(POINT{20, 20}), child);
  Behave()[child].hit = HTTRANSPARENT;  // a transparent child passes on to its parent
  EXPECT_EQ(WindowFromPoint(POINT{20, 20}), below);
  Log().clear();
  InjectClick(20, 20, VK_LBUTTON);
  Pump();
  auto m = Mouse();
  ASSERT_EQ(m.size(), 3u);
  for (const Rec& r : m) EXPECT_EQ(r.hwnd, below);
  EXPECT_EQ(m[1].msg, WM_LBUTTONDOWN);
  EXPECT_EQ(m[1].lParam, MAKELPARAM(20, 20));
  // A non-client answer produces the non-client messages with screen points.
  Behave()[below].hit = HTCAPTION;
  Log().clear();
  InjectMouseButton(VK_RBUTTON, true);
  Pump();
  ASSERT_EQ(Mouse().size(), 1u);
  EXPECT_EQ(Mouse()[0].msg, WM_NCRBUTTONDOWN);
  EXPECT_EQ(Mouse()[0].wParam, WPARAM(HTCAPTION));
  InjectMouseButton(VK_RBUTTON, false);
}

TEST_F(Input, EveryButtonHasItsMessagesFlagsAndKeyState) {
  HWND w = Make(0, 0, 50, 50);
  Pump();
  InjectMouseMove(5, 6);
  struct Case { int vk; UINT down, up; WPARAM mk; WORD x; } cases[] = {
      {VK_LBUTTON, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, 0},
      {VK_RBUTTON, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, 0},
      {VK_MBUTTON, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, 0},
      {VK_XBUTTON1, WM_XBUTTONDOWN, WM_XBUTTONUP, MK_XBUTTON1, XBUTTON1},
      {VK_XBUTTON2, WM_XBUTTONDOWN, WM_XBUTTONUP, MK_XBUTTON2, XBUTTON2},
  };
  for (const Case& c : cases) {
    Behave()[w].swallowContextMenu = true;
    Pump();
    Log().clear();
    InjectMouseButton(c.vk, true);
    EXPECT_LT(GetAsyncKeyState(c.vk), 0);
    InjectMouseButton(c.vk, false);
    EXPECT_GE(GetAsyncKeyState(c.vk), 0);
    Pump();
    auto m = Mouse(w);
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m[0].msg, c.down);
    EXPECT_EQ(m[0].wParam, c.mk | (WPARAM(c.x) << 16));  // the button is down during its press
    EXPECT_EQ(m[1].msg, c.up);
    EXPECT_EQ(m[1].wParam, WPARAM(c.x) << 16);
    EXPECT_EQ(m[1].lParam, MAKELPARAM(5, 6));
  }
}

TEST_F(Input, DoubleClicksOnlyForClassesThatAskAndOnlyInTime) {
  SetClockMode(TClockMode::Virtual);
  HWND plain = Make(0, 0, 50, 50);
  HWND dbl = Make(100, 0, 50, 50, nullptr, WS_VISIBLE, 0, kDblClass);
  Pump();
  struct Case { HWND w; int x; DWORD gapMs; UINT second; } cases[] = {
      {plain, 10, 10, WM_LBUTTONDOWN},
      {dbl, 110, 10, WM_LBUTTONDBLCLK},
      {dbl, 110, 600, WM_LBUTTONDOWN},  // too late
  };
  for (const Case& c : cases) {
    AdvanceVirtualClock(2000);
    InjectClick(c.x, 10, VK_LBUTTON);
    Pump();
    AdvanceVirtualClock(c.gapMs);
    Log().clear();
    InjectClick(c.x, 10, VK_LBUTTON);
    Pump();
    auto m = Mouse(c.w);
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[1].msg, c.second) << c.gapMs;
  }
  // A third quick click is a plain press again.
  AdvanceVirtualClock(2000);
  Log().clear();
  InjectClick(110, 10, VK_LBUTTON);
  AdvanceVirtualClock(10);
  InjectClick(110, 10, VK_LBUTTON);
  AdvanceVirtualClock(10);
  InjectClick(110, 10, VK_LBUTTON);
  Pump();
  std::vector<UINT> downs;
  for (const Rec& r : Mouse(dbl))
    if (r.msg != WM_MOUSEMOVE && r.msg != WM_LBUTTONUP) downs.push_back(r.msg);
  EXPECT_EQ(downs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}));
  SetClockMode(TClockMode::Real);
}

TEST_F(Input, RightReleaseBringsTheContextMenuThroughTheDefaultProcedure) {
  HWND p = Make(50, 50, 100, 100);
  HWND c = Make(10, 10, 30, 30, p);
  Pump();
  Log().clear();
  InjectClick(65, 65, VK_RBUTTON);
  Pump();
  std::vector<Rec> menus;
  for (const Rec& r : Log())
    if (r.msg == WM_CONTEXTMENU) menus.push_back(r);
  ASSERT_EQ(menus.size(), 2u);  // the child, then unhandled to its parent
  EXPECT_EQ(menus[0].hwnd, c);
  EXPECT_EQ(menus[1].hwnd, p);
  EXPECT_EQ(menus[1].wParam, WPARAM(reinterpret_cast<uintptr_t>(c)));
  EXPECT_EQ(menus[1].lParam, MAKELPARAM(65, 65));  // screen point
  Behave()[c].swallowContextMenu = true;
  Log().clear();
  InjectClick(65, 65, VK_RBUTTON);
  Pump();
  EXPECT_EQ(Count(WM_CONTEXTMENU, p), 0);
}

TEST_F(Input, MouseActivateAndSetCursor) {
  HWND a = Make(0, 0, 50, 50);
  HWND b = Make(100, 0, 50, 50, nullptr, WS_VISIBLE, WS_EX_NOACTIVATE);
  SetActiveWindow(nullptr);
  Behave()[a].mouseActivate = MA_NOACTIVATE;
  Pump();
  Log().clear();
  InjectClick(10, 10, VK_LBUTTON);
  Pump();
  ASSERT_EQ(Count(WM_MOUSEACTIVATE, a), 1);
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(Count(WM_LBUTTONDOWN, a), 1);
  // Set-cursor goes with every mouse message: hit code low, message high.
  int setCursor = 0;
  for (const Rec& r : Log())
    if (r.msg == WM_SETCURSOR) {
      ++setCursor;
      EXPECT_EQ(LOWORD(r.lParam), HTCLIENT);
    }
  EXPECT_EQ(setCursor, 3);
  Behave()[a].mouseActivate = MA_NOACTIVATEANDEAT;
  Log().clear();
  InjectClick(10, 10, VK_LBUTTON);
  Pump();
  EXPECT_EQ(Count(WM_LBUTTONDOWN, a), 0);  // eaten
  EXPECT_EQ(Count(WM_LBUTTONUP, a), 1);
  Behave()[a].mouseActivate = -1;
  InjectClick(10, 10, VK_LBUTTON);
  EXPECT_EQ(GetActiveWindow(), a);
  InjectClick(110, 10, VK_LBUTTON);
  EXPECT_EQ(GetActiveWindow(), a);  // no-activate windows leave it
  (void)b;
}

TEST_F(Input, LeaveTrackingFiresOnceWhenThePointerLeaves) {
  HWND p = Make(0, 0, 100, 100);
  HWND c = Make(50, 50, 20, 20, p);
  Pump();
  InjectMouseMove(10, 10);
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = p;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  Log().clear();
  InjectMouseMove(20, 20);
  Pump();
  EXPECT_EQ(Count(WM_MOUSELEAVE), 0);
  InjectMouseMove(55, 55);  // onto the child: the parent is left
  InjectMouseMove(200, 200);
  Pump();
  EXPECT_EQ(Count(WM_MOUSELEAVE, p), 1);
  // Asking while already outside answers at once.
  tme.hwndTrack = c;
  Log().clear();
  TrackMouseEvent(&tme);
  Pump();
  EXPECT_EQ(Count(WM_MOUSELEAVE, c), 1);
}

TEST_F(Input, KeysGoToTheFocusAndSetTheKeyState) {
  HWND a = Make(0, 0, 50, 50);
  HWND c = Make(0, 0, 10, 10, a);
  Pump();
  SetFocus(c);
  EXPECT_EQ(GetActiveWindow(), a);
  Log().clear();
  InjectKey(VK_RCONTROL, true);
  EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
  EXPECT_LT(GetAsyncKeyState(VK_RCONTROL), 0);
  EXPECT_GE(GetAsyncKeyState(VK_LCONTROL), 0);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);  // the thread has not taken the key out yet
  InjectKey('A', true);
  InjectKey('A', false);
  InjectKey(VK_RCONTROL, false);
  InjectKey(VK_MENU, true);
  InjectKey(VK_F3, true);
  InjectKey(VK_F3, false);
  InjectKey(VK_MENU, false);
  EXPECT_GE(GetAsyncKeyState(VK_CONTROL), 0);
  // Each message, as it is taken out, brings the key state of its moment.
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  DispatchMessage(&msg);
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  EXPECT_LT(GetKeyState(VK_RCONTROL), 0);
  EXPECT_GE(GetKeyState(VK_MENU), 0);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessage(&msg);
  }
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  EXPECT_LT(GetKeyState(VK_MENU), 0);
  Pump();
  EXPECT_GE(GetKeyState(VK_MENU), 0);
  std::vector<std::pair<UINT, WPARAM>> seq;
  for (const Rec& r : Log())
    if (r.msg >= WM_KEYFIRST && r.msg <= WM_KEYLAST) {
      EXPECT_EQ(r.hwnd, c);
      seq.emplace_back(r.msg, r.wParam);
    }
  EXPECT_EQ(seq, (std::vector<std::pair<UINT, WPARAM>>{
                     {WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}, {WM_KEYUP, VK_CONTROL},
                     {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_F3}, {WM_SYSKEYUP, VK_F3}, {WM_SYSKEYUP, VK_MENU}}));
  // The wheel goes to the focus window; unhandled, it climbs to the parent.
  Log().clear();
  InjectMouseMove(300, 300);
  InjectMouseWheel(-WHEEL_DELTA);
  Pump();
  ASSERT_EQ(Count(WM_MOUSEWHEEL, c), 1);
  EXPECT_EQ(Count(WM_MOUSEWHEEL, a), 1);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(Log().back().wParam), -WHEEL_DELTA);
  // Over a window inside the focus window it starts there and still climbs.
  SetFocus(a);
  InjectMouseMove(5, 5);
  Pump();
  Log().clear();
  InjectMouseWheel(WHEEL_DELTA);
  Pump();
  EXPECT_EQ(Count(WM_MOUSEWHEEL, c), 1);
  EXPECT_EQ(Count(WM_MOUSEWHEEL, a), 1);
}

// Key presses become characters by the key state of their own moment: a
// press typed with Shift gives the shifted character even when Shift is up by
// the time the loop takes it out.
TEST_F(Input, TranslateMessageMakesTheCharactersOfKeyPresses) {
  HWND a = Make(0, 0, 50, 50);
  Pump();
  SetFocus(a);
  struct TStroke {
    std::vector<int> held;  // pressed before the key, released after it
    int vk;
    std::vector<std::pair<UINT, WPARAM>> chars;
  };
  const TStroke strokes[] = {
      {{}, 'R', {{WM_CHAR, 'r'}}},
      {{VK_SHIFT}, 'R', {{WM_CHAR, 'R'}}},
      {{VK_CAPITAL}, 'R', {{WM_CHAR, 'R'}}},  // Caps Lock toggled on by its press
      {{VK_SHIFT}, 'R', {{WM_CHAR, 'r'}}},    // and inverted by Shift
      {{VK_CAPITAL}, 'R', {{WM_CHAR, 'r'}}},  // toggled off again
      {{VK_MENU}, 'R', {{WM_SYSCHAR, 'r'}}},
      {{VK_CONTROL}, 'A', {{WM_CHAR, 1}}},
      {{VK_CONTROL, VK_MENU}, 'A', {}},
      {{VK_LSHIFT}, '1', {{WM_CHAR, '!'}}},
      {{}, 0xBD, {{WM_CHAR, '-'}}},
      {{}, VK_RETURN, {{WM_CHAR, '\r'}}},
      {{}, VK_SPACE, {{WM_CHAR, ' '}}},
      {{}, VK_NUMPAD5, {}},  // Num Lock off
      {{}, VK_F5, {}},
      {{}, VK_LEFT, {}},
  };
  for (const TStroke& k : strokes) {
    SCOPED_TRACE(k.vk);
    Log().clear();
    for (int h : k.held) InjectKey(h, true);
    InjectKey(k.vk, true);
    InjectKey(k.vk, false);
    for (auto it = k.held.rbegin(); it != k.held.rend(); ++it) InjectKey(*it, false);
    MSG m;
    std::vector<std::pair<UINT, WPARAM>> got;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      const bool key = m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP && m.message != WM_CHAR &&
                       m.message != WM_SYSCHAR && m.message != WM_DEADCHAR;
      EXPECT_EQ(TranslateMessage(&m), key ? TRUE : FALSE);
      if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
        got.emplace_back(m.message, m.wParam);
        EXPECT_EQ(m.hwnd, a);
        EXPECT_EQ(m.lParam & 0xFFFF, 1);  // the press's repeat count
      }
      DispatchMessage(&m);
    }
    EXPECT_EQ(got, k.chars);
  }
  // The character comes right after its press, before later input.
  InjectKey('Q', true);
  InjectKey('Q', false);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(m.message, UINT(WM_KEYDOWN));
  TranslateMessage(&m);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, UINT(WM_CHAR));
  EXPECT_EQ(m.wParam, WPARAM('q'));
  Pump();
  EXPECT_EQ(TranslateMessage(nullptr), FALSE);
}

TEST_F(Input, PointerClipShowCountAndCursorImages) {
  RECT clip{10, 10, 20, 20};
  ClipCursor(&clip);
  InjectMouseMove(500, 0);
  POINT pt;
  GetCursorPos(&pt);
  EXPECT_EQ(pt, (POINT{19, 10}));
  ClipCursor(nullptr);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  // A cursor from a 32-bit image and an empty mask keeps image and hot spot.
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 4;
  bi.bmiHeader.biHeight = -4;
  bi.bmiHeader.biBitCount = 32;
  void* bits;
  HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  static_cast<uint32_t*>(bits)[5] = 0xFF112233u;
  HBITMAP mask = CreateBitmap(4, 4, 1, 1, nullptr);
  ICONINFO ii{FALSE, 2, 3, mask, color};
  HCURSOR cur = CreateIconIndirect(&ii);
  DeleteObject(color);
  DeleteObject(mask);
  ASSERT_NE(cur, nullptr);
  TCursorImage img;
  ASSERT_TRUE(GetCursorImage(cur, &img));
  EXPECT_EQ(img.hotSpot, (POINT{2, 3}));
  EXPECT_EQ(img.pixels[5], 0xFF112233u);
  // The class cursor is applied through WM_SETCURSOR's default processing.
  EnsureClass("WinTestCursor", RecProc);
  HWND w = Make(0, 0, 50, 50, nullptr, WS_VISIBLE, 0, "WinTestCursor");
  SetClassLongPtr(w, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cur));
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  InjectMouseMove(5, 5);
  EXPECT_EQ(GetCursor(), cur);
  SetClassLongPtr(w, GCLP_HCURSOR, 0);
  SetCursor(nullptr);
  EXPECT_TRUE(DestroyCursor(cur));
  EXPECT_FALSE(DestroyCursor(cur));
}

// What a drag with a hidden pointer relies on: a hidden pointer is not drawn
// but still moves, and moving it tells the capture window where it went.
TEST_F(Input, HiddenPointerMovesUndrawnAndReportsTheMove) {
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 2;
  bi.bmiHeader.biHeight = -2;
  bi.bmiHeader.biBitCount = 32;
  void* bits;
  HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::fill_n(static_cast<uint32_t*>(bits), 4, 0xFFFF0000u);
  HBITMAP mask = CreateBitmap(2, 2, 1, 1, nullptr);
  ICONINFO ii{FALSE, 0, 0, mask, color};
  HCURSOR cur = CreateIconIndirect(&ii);
  DeleteObject(color);
  DeleteObject(mask);
  SetCursor(cur);
  HWND w = Make(0, 0, 200, 200);
  Pump();
  SetCapture(w);
  InjectMouseMove(50, 50);
  Pump();
  const uint32_t under = ComposeDesktop(false).Pixel(50, 50);
  EXPECT_EQ(ComposeDesktop(true).Pixel(50, 50), 0xFFFF0000u);
  EXPECT_EQ(ShowCursor(FALSE), -1);
  EXPECT_EQ(ComposeDesktop(true).Pixel(50, 50), under);
  Log().clear();
  EXPECT_TRUE(SetPhysicalCursorPos(120, 30));
  Pump();
  auto m = Mouse(w);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].msg, WM_MOUSEMOVE);
  EXPECT_EQ(m[0].lParam, MAKELPARAM(120, 30));
  POINT p;
  GetPhysicalCursorPos(&p);
  EXPECT_EQ(p, (POINT{120, 30}));
  EXPECT_EQ(ComposeDesktop(true).Pixel(120, 30), ComposeDesktop(false).Pixel(120, 30));
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(ComposeDesktop(true).Pixel(120, 30), 0xFFFF0000u);
  ReleaseCapture();
  SetCursor(nullptr);
  DestroyCursor(cur);
}

TEST_F(Input, ForeignProxyTakesThePanelAndRecordsKeys) {
  HWND proxy = WrapForeignWindow(0xABC, 200, 100, 300, 300);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(WrapForeignWindow(0xABC, 5, 5), proxy);
  EXPECT_EQ(GetForeignHandle(proxy), 0xABCu);
  EXPECT_EQ(GetActiveWindow(), nullptr);  // shown without activation
  RECT r;
  GetClientRect(proxy, &r);
  EXPECT_EQ(r, (RECT{0, 0, 200, 100}));
  // The panel: a hidden top-level window first, then a child of the host's window.
  HWND panel = Make(0, 0, 50, 40, nullptr, 0);
  Behave()[panel].paint = RGB(0, 255, 0);
  SetWindowLongPtr(panel, GWL_STYLE, (GetWindowLongPtr(panel, GWL_STYLE) & ~WS_POPUP) | WS_CHILD);
  EXPECT_NE(SetParent(panel, proxy), nullptr);
  SetWindowPos(panel, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  Pump();
  EXPECT_EQ(GetParent(panel), proxy);
  EXPECT_EQ(ReadDesktopPixel(315, 315), Bgra(RGB(0, 255, 0)));
  EXPECT_EQ(ReadDesktopPixel(305, 305), Bgra(RGB(64, 64, 64)));
  // Keys the panel forwards reach the host's window.
  ClearForeignMessages(proxy);
  SendMessage(GetParent(panel), WM_KEYDOWN, VK_SPACE, 0);
  PostMessage(proxy, WM_KEYUP, VK_SPACE, 0);
  Pump();
  auto log = GetForeignMessages(proxy);
  std::vector<UINT> keys;
  for (const MSG& m : log)
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) keys.push_back(m.message);
  EXPECT_EQ(keys, (std::vector<UINT>{WM_KEYDOWN, WM_KEYUP}));
  // And back out: the host's window no longer shows it.
  SetParent(panel, nullptr);
  ShowWindow(panel, SW_HIDE);
  Pump();
  EXPECT_EQ(ReadDesktopPixel(315, 315), Bgra(RGB(64, 64, 64)));
  ReleaseForeignWindow(0xABC);
  EXPECT_FALSE(IsWindow(proxy));
  EXPECT_EQ(FindForeignWindow(0xABC), nullptr);
}

// A host keeps its window for the whole session: the proxy's record of what
// reached it must not grow with every message.
TEST_F(Input, ForeignProxyKeepsOnlyTheLatestMessages) {
  HWND proxy = WrapForeignWindow(0xABD, 20, 10);
  ClearForeignMessages(proxy);
  const UINT count = 5 * kForeignLogKept + 3;
  for (UINT i = 0; i < count; ++i) SendMessage(proxy, WM_USER, i, 0);
  const std::vector<MSG> log = GetForeignMessages(proxy);
  ReleaseForeignWindow(0xABD);
  ASSERT_GE(log.size(), kForeignLogKept);
  ASSERT_LE(log.size(), 2 * kForeignLogKept);
  for (size_t k = 0; k < log.size(); ++k)
    EXPECT_EQ(log[k].wParam, count - log.size() + k) << "the latest, in order";
}
}  // namespace

namespace {
UINT destroyOn = 0;
LRESULT SelfDestroyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == destroyOn) {
    DestroyWindow(h);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

TEST_F(Input, WindowsMayDestroyThemselvesInTheirHandlers) {
  EnsureClass("WinTestSelfDestroy", SelfDestroyProc);
  const UINT moments[] = {WM_MOUSEACTIVATE, WM_SETCURSOR, WM_NCHITTEST, WM_LBUTTONDOWN, WM_WINDOWPOSCHANGING,
                          WM_NCCALCSIZE, WM_PAINT, WM_ERASEBKGND, WM_CAPTURECHANGED, WM_KILLFOCUS};
  for (UINT when : moments) {
    destroyOn = 0;
    HWND host = Make(0, 0, 100, 100);
    HWND w = CreateWindowEx(0, "WinTestSelfDestroy", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, host, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    Pump();
    SetActiveWindow(nullptr);
    SetCapture(w);
    SetFocus(w);
    destroyOn = when;
    ReleaseCapture();
    SetFocus(host);
    InjectClick(20, 20, VK_LBUTTON);
    SetWindowPos(w, nullptr, 0, 0, 30, 30, SWP_NOZORDER | SWP_NOACTIVATE);
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    Pump();
    EXPECT_FALSE(IsWindow(w)) << when;
    EXPECT_TRUE(IsWindow(host));
    destroyOn = 0;
    DestroyWindow(host);
  }
}
}  // namespace

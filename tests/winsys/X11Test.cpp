// The X11 backend against a private Xvfb: the test plays the host, with its
// own connection and top-level window, and hands that window to the window
// system as a foreign handle.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/winsys/Cursor.h"
#include "platform/winsys/ForeignWindow.h"
#include "platform/winsys/X11.h"
#include "tests/X11Suite.h"
#include "tests/winsys/WinTest.h"

using namespace wintest;

namespace {

// A pattern no two neighbouring pixels share, so a shifted or partial copy shows.
LRESULT PatternProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Painting is handled here and so never reaches the log; everything else goes on to RecProc and
  // is recorded.
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    for (int y = 0; y < r.bottom; y += 3)
      for (int x = 0; x < r.right; x += 5) {
        // Cells are 5 by 3 pixels and coloured by their corner: the one at (5, 3) gets RGB(35, 33,
        // 8).
        RECT c{x, y, x + 5, y + 3};
        HBRUSH b = CreateSolidBrush(RGB((x * 7) & 255, (y * 11) & 255, (x + y) & 255));
        FillRect(dc, &c, b);
        DeleteObject(b);
      }
    EndPaint(h, &ps);
    return 0;
  }
  return RecProc(h, m, w, l);
}

// Every byte times a / 255, rounded, as premultiplied pixels are scaled.
uint32_t ScaleForTest(uint32_t p, uint32_t a) {
  uint32_t o = 0;
  // Adding 127 before the division rounds to the nearest value: a byte of 3 with a = 128 gives 384
  // + 127 = 511, and 511 / 255 is 2, where plain truncation would give 1. The alpha byte is scaled
  // like the colours.
  for (int sh = 0; sh < 32; sh += 8) o |= ((((p >> sh) & 0xFF) * a + 127) / 255) << sh;
  return o;
}

// Each test gets a fresh 340 by 150 host window placed at (100, 80) on the screen. Subtracting
// that origin from a pointer position gives the client position in a panel made by Embed().
// X->Host is the host's side of the display, and X->Server runs the tools that move the pointer
// and press keys.
class X11Test : public TX11Suite<WinTest> {
 protected:
  void SetUp() override {
    // The skip only leaves SetUp; googletest still calls TearDown, which therefore repeats this
    // check.
    if (!X->Host.IsOpen()) GTEST_SKIP() << "Xvfb cannot start here";
    WinTest::SetUp();
    EnsureClass("X11Pattern", PatternProc);
    EnsureClass("X11PatternDbl", PatternProc, CS_DBLCLKS);
    // TearDown expects a count of zero, so errors from earlier tests must not be carried over.
    X->Host.ClearErrors();
    HostWin = X->Host.MakeWindow(100, 80, 340, 150);
  }
  void TearDown() override {
    if (!X->Host.IsOpen()) return;
    // The proxy is released while the host window still exists. Destroying the host window first
    // would leave the proxy attached to a window that is gone, which is a case with a test of its
    // own.
    ReleaseForeignWindow(HostWin);
    WinTest::TearDown();
    X->Host.Destroy(HostWin);
    PumpDisplay();
    EXPECT_EQ(X->Host.Errors(), 0) << "an X error reached the host";
  }

  // Display events in, posted messages out, until Done or two seconds.
  template <class F>
  bool PumpUntil(F Done) {
    // Done is asked after a round of pumping, so a condition that already holds costs one round
    // and no sleep. The limit comes from 1000 sleeps of 2 ms; the pumping adds to it.
    for (int i = 0; i < 1000; ++i) {
      X->Host.Sync();
      PumpDisplay();
      Pump();
      if (Done()) return true;
      usleep(2000);
    }
    return false;
  }
  // For checks with no condition to wait for, such as that nothing arrived. Several rounds are run
  // because handling one event can cause requests whose replies or events only a later round sees.
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      X->Host.Sync();
      PumpDisplay();
      Pump();
    }
  }

  // The proxy of the host window with a pattern child filling it.
  HWND Embed(const char* Cls = "X11Pattern") {
    // The proxy is not put in made_; releasing the foreign window disposes of it. The panel is
    // listed, and the IsWindow check in WinTest::TearDown covers the case that it went with its
    // proxy.
    HWND proxy = WrapForeignWindow(HostWin, 340, 150);
    HWND panel = CreateWindowEx(0, Cls, "", WS_CHILD | WS_VISIBLE, 0, 0, 340, 150, proxy, nullptr, nullptr, nullptr);
    made_.push_back(panel);
    UpdateWindow(proxy);
    Settle();
    return panel;
  }

  // Pixels of an X window that differ from a top-level's backing store.
  int Mismatches(HWND top, unsigned long win, int w, int h) {
    std::vector<uint32_t> got = X->Host.Pixels(win, w, h);
    // A failed or short read counts as every pixel wrong, which also keeps the loop below from
    // indexing past the end.
    if (got.size() != size_t(w) * h) return w * h;
    int bad = 0;
    TDesktopImage pic;
    pic.width = w;
    pic.height = h;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint32_t p = got[size_t(y) * w + x];
        pic.pixels.push_back(p | 0xFF000000u);
        // Only colour is compared: the store's alpha is masked off, and the pixels read from the
        // display must come with a zero top byte to match.
        if (p != (ReadWindowPixel(top, x, y) & 0xFFFFFF)) ++bad;
      }
    // The picture is written whether or not pixels differ. Its name depends on the size alone, so
    // a later comparison of the same size replaces it. Without the variable it lands in the
    // current directory.
    const char* dir = getenv("TAMBER_BUILD_DIR");
    WriteImagePng(std::string(dir ? dir : ".") + "/x11-embedded-" + std::to_string(w) + "x" + std::to_string(h) +
                      ".png",
                  pic);
    return bad;
  }

  // TearDown releases and destroys whatever this names, so a test that destroys the window itself
  // must put a new one here.
  unsigned long HostWin = 0;
};

TEST_F(X11Test, EmbeddedPanelShowsItsBackingStoreWithAndWithoutSharedMemory) {
  for (bool shm : {true, false}) {
    SCOPED_TRACE(shm ? "shared memory" : "XPutImage");
    HWND panel = Embed();
    HWND proxy = GetParent(panel);
    // Embed() has already painted once, so the panel is invalidated after the switch to make the
    // pixels travel by the chosen path.
    SetX11SharedMemoryAllowed(shm);
    InvalidateRect(panel, nullptr, TRUE);
    UpdateWindow(panel);
    unsigned long ours = GetX11Window(proxy);
    ASSERT_NE(ours, 0u);
    EXPECT_EQ(X11UsesSharedMemory(proxy), shm);
    EXPECT_EQ(X->Host.ParentOf(ours), HostWin) << "the panel is a child window of the host's";
    EXPECT_EQ(Mismatches(proxy, HostWin, 340, 150), 0);
    // Lost pixels come back on Expose.
    X->Host.Unmap(HostWin);
    // Unmapping may cost the window its contents, so a match after mapping again shows that the
    // panel was sent anew from the backing store.
    X->Host.Map(HostWin);
    Settle();
    EXPECT_EQ(Mismatches(proxy, HostWin, 340, 150), 0);
    // The proxy sits where the host window is on the screen.
    RECT r;
    GetWindowRect(proxy, &r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 80);
    // Released within the round so that the next Embed() wraps the same host window from scratch.
    ReleaseForeignWindow(HostWin);
  }
  // Neither SetUp nor TearDown touches this switch, so the test puts it back for those that
  // follow.
  SetX11SharedMemoryAllowed(true);
}

TEST_F(X11Test, HandlesThatAreNoWindowOfTheDisplayStayHeadlessBesideAnEmbeddedOne) {
  HWND panel = Embed();
  // The first value is small enough for an X id but names no window; the second needs more than
  // the 32 bits an X id has.
  for (uintptr_t fake : {uintptr_t(0xC0FFEE), uintptr_t(0x7FFFFFFF0000)}) {
    HWND stand = WrapForeignWindow(fake, 200, 100);
    ASSERT_NE(stand, nullptr);
    UpdateWindow(stand);
    Settle();
    EXPECT_EQ(GetX11Window(stand), 0u);
    EXPECT_EQ(ReadWindowPixel(stand, 10, 10) & 0xFFFFFF, 0x404040u) << "the headless stand-in paints as before";
    ReleaseForeignWindow(fake);
  }
  // The failed lookups must not have cost the real panel its X window.
  EXPECT_NE(GetX11Window(GetParent(panel)), 0u);
}

TEST_F(X11Test, PointerAndKeysReachTheWindowSystemsRouting) {
  HWND panel = Embed("X11PatternDbl");
  HWND proxy = GetParent(panel);
  SetFocus(panel);
  Log().clear();
  // The message is captured by value because the parameter is gone by the time the returned
  // predicate runs.
  auto posted = [&](UINT msg) { return [&, msg] { return Count(msg, panel) > 0; }; };
  ASSERT_EQ(X->Server.Run("xdotool mousemove 130 100"), 0);
  ASSERT_TRUE(PumpUntil(posted(WM_MOUSEMOVE)));
  POINT p;
  GetCursorPos(&p);
  EXPECT_EQ(p.x, 130);
  EXPECT_EQ(p.y, 100);
  // Searches backwards for the newest record of the panel, and gives a zeroed one if there is
  // none.
  auto last = [&](UINT msg) {
    for (auto it = Log().rbegin(); it != Log().rend(); ++it)
      if (it->msg == msg && it->hwnd == panel) return *it;
    return Rec{};
  };
  // The pointer is at (130, 100) and the panel starts at (100, 80), which leaves (30, 20).
  EXPECT_EQ(last(WM_MOUSEMOVE).lParam, MAKELPARAM(30, 20)) << "client coordinates of the panel";

  // The second press arrives as WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, hence one down but
  // two ups. This needs the class registered with CS_DBLCLKS.
  ASSERT_EQ(X->Server.Run("xdotool click --repeat 2 --delay 10 1"), 0);
  ASSERT_TRUE(PumpUntil(posted(WM_LBUTTONDBLCLK)));
  EXPECT_EQ(Count(WM_LBUTTONDOWN, panel), 1);
  EXPECT_EQ(Count(WM_LBUTTONUP, panel), 2);

  struct TWheel {
    const char* Button;
    UINT Msg;
    int Delta;
  };
  // X reports wheel steps as buttons 4 to 7: up, down, left and right. One step is a delta of 120,
  // positive for up and for right.
  for (const TWheel& t : {TWheel{"4", WM_MOUSEWHEEL, 120}, TWheel{"5", WM_MOUSEWHEEL, -120},
                          TWheel{"6", WM_MOUSEHWHEEL, -120}, TWheel{"7", WM_MOUSEHWHEEL, 120}}) {
    SCOPED_TRACE(t.Button);
    Log().clear();
    ASSERT_EQ(X->Server.Run(std::string("xdotool click ") + t.Button), 0);
    ASSERT_TRUE(PumpUntil(posted(t.Msg)));
    // The delta is a signed value in the high word: 0xFF88 has to be read as 16 bits with a sign
    // to give -120.
    EXPECT_EQ(int16_t(HIWORD(last(t.Msg).wParam)), t.Delta);
    // Counted over all windows: a wheel step must not also show up as a button press.
    EXPECT_EQ(Count(WM_LBUTTONDOWN) + Count(WM_RBUTTONDOWN) + Count(WM_MBUTTONDOWN), 0);
  }

  // The right button ends in the context menu request, as injected clicks do.
  Log().clear();
  ASSERT_EQ(X->Server.Run("xdotool click 3"), 0);
  ASSERT_TRUE(PumpUntil(posted(WM_CONTEXTMENU)));
  EXPECT_EQ(Count(WM_RBUTTONDOWN, panel), 1);

  // The press gave the panel the keyboard.
  struct TKey {
    const char* Name;
    WPARAM Vk;
  };
  for (const TKey& k : {TKey{"a", 'A'}, TKey{"Return", VK_RETURN}, TKey{"Left", VK_LEFT}, TKey{"F5", VK_F5},
                        TKey{"minus", 0xBD}, TKey{"Shift_L", VK_SHIFT}}) {
    SCOPED_TRACE(k.Name);
    Log().clear();
    ASSERT_EQ(X->Server.Run(std::string("xdotool key ") + k.Name), 0);
    // Waiting for the release means that the press before it is already in the log. The system
    // variants are accepted as well, as some keys may come that way.
    ASSERT_TRUE(PumpUntil([&] { return Count(WM_KEYUP, panel) + Count(WM_SYSKEYUP, panel) > 0; }));
    // Stays zero if no press was recorded, which matches none of the expected codes.
    Rec down{};
    for (const Rec& r : Log())
      if (r.hwnd == panel && (r.msg == WM_KEYDOWN || r.msg == WM_SYSKEYDOWN)) down = r;
    EXPECT_EQ(down.wParam, k.Vk);
  }

  // Leave tracking ends when the pointer goes out of the host's window.
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = panel;
  ASSERT_TRUE(TrackMouseEvent(&tme));
  Log().clear();
  // The host window covers 100 to 440 by 80 to 230, so this point is outside it.
  ASSERT_EQ(X->Server.Run("xdotool mousemove 700 600"), 0);
  ASSERT_TRUE(PumpUntil(posted(WM_MOUSELEAVE)));
  (void)proxy;
}

TEST_F(X11Test, TheCursorAndItsHidingShowOnTheDisplay) {
  if (X->Host.Cursor().Width == 0) GTEST_SKIP() << "no XFixes to read the pointer back";
  // A cursor no system set has: a 9 x 7 block, its hot spot at (4, 3).
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 9;
  // A negative height makes the rows run from top to bottom.
  bi.bmiHeader.biHeight = -7;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(color, nullptr);
  // With full alpha, premultiplying leaves the colour as it is, so the value read back can be
  // compared exactly.
  std::fill_n(static_cast<uint32_t*>(bits), 9 * 7, 0xFF20C040u);
  ICONINFO ii;
  ii.xHotspot = 4;
  ii.yHotspot = 3;
  ii.hbmColor = color;
  HCURSOR mine = CreateIconIndirect(&ii);
  // CreateIconIndirect makes its own copy of the bitmap, so the source can go right away.
  DeleteObject(color);
  ASSERT_NE(mine, nullptr);

  HWND panel = Embed();
  // Size, hot spot and middle pixel in one comparable list. For 9 x 7 the middle is index 63 / 2 =
  // 31, which is row 3, column 4: the hot spot itself.
  auto shape = [&] {
    TXHost::TCursorShot c = X->Host.Cursor();
    return std::vector<uint32_t>{uint32_t(c.Width), uint32_t(c.Height), uint32_t(c.HotX), uint32_t(c.HotY),
                                 c.Pixels.empty() ? 0u : c.Pixels[c.Pixels.size() / 2]};
  };
  const std::vector<uint32_t> want{9, 7, 4, 3, 0xFF20C040u};
  ASSERT_EQ(X->Server.Run("xdotool mousemove 200 150"), 0);
  // The pointer's arrival brings WM_SETCURSOR, whose default handling may choose a cursor; waiting
  // for it keeps that from replacing the one set next.
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_SETCURSOR, panel) > 0; }));
  SetCursor(mine);
  Settle();
  EXPECT_EQ(shape(), want);
  // Hidden: no pixel shows, whatever the shape; shown again: the shape.
  ShowCursor(FALSE);
  Settle();
  EXPECT_EQ(shape()[4] >> 24, 0u) << "a hidden pointer shows no pixel";
  ShowCursor(TRUE);
  Settle();
  EXPECT_EQ(shape(), want);
  // The cursor is deselected before it is destroyed, so that the one in use is never a dead
  // handle.
  SetCursor(nullptr);
  DestroyCursor(mine);
}

TEST_F(X11Test, WarpAndConfinementMoveTheRealPointer) {
  HWND panel = Embed();
  // The button stays down until the end of the test, as in a drag, and is let go only after clip
  // and capture are.
  ASSERT_EQ(X->Server.Run("xdotool mousemove 150 120 mousedown 1"), 0);
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_LBUTTONDOWN, panel) > 0; }));
  SetCapture(panel);
  // The panel's own rectangle on the screen: 100 + 340 = 440 and 80 + 150 = 230. Right and bottom
  // are exclusive, so the pointer must stay below them.
  RECT clip{100, 80, 440, 230};
  ClipCursor(&clip);
  SetCursorPos(300, 200);
  Settle();
  auto pointer = [&] { return X->Host.Pointer(); };
  EXPECT_EQ(pointer(), (std::pair{300, 200}));
  // Moved far away by someone else, it stays inside the clip.
  ASSERT_EQ(X->Server.Run("xdotool mousemove 900 900"), 0);
  Settle();
  auto [x, y] = pointer();
  EXPECT_LT(x, 440);
  EXPECT_LT(y, 230);
  ClipCursor(nullptr);
  ReleaseCapture();
  ASSERT_EQ(X->Server.Run("xdotool mouseup 1 mousemove 900 900"), 0);
  Settle();
  EXPECT_EQ(pointer(), (std::pair{900, 900})) << "the grab ended with the clip";
}

TEST_F(X11Test, ShowingAndHidingTwiceLeavesNoWindowBehind) {
  const int before = X->Host.CountWindows();
  for (int round = 0; round < 2; ++round) {
    HWND panel = Embed();
    // Only one more: the panel is drawn into the proxy's X window and has none of its own.
    EXPECT_EQ(X->Host.CountWindows(), before + 1);
    // A module top-level shown meanwhile is an override-redirect window of its own.
    HWND menu = CreateWindowEx(WS_EX_LAYERED | WS_EX_NOACTIVATE, "X11Pattern", "", WS_POPUP, 150, 120, 80, 60,
                               nullptr, nullptr, nullptr, nullptr);
    ShowWindow(menu, SW_SHOWNA);
    UpdateWindow(menu);
    Settle();
    unsigned long x = GetX11Window(menu);
    ASSERT_NE(x, 0u);
    TXHost::TAttributes a = X->Host.Attributes(x);
    EXPECT_TRUE(a.OverrideRedirect);
    EXPECT_TRUE(a.Viewable);
    EXPECT_EQ(a.X, 150);
    EXPECT_EQ(a.Depth, 24) << "opaque without a compositing manager";
    EXPECT_EQ(Mismatches(menu, x, 80, 60), 0);
    EXPECT_EQ(X->Host.CountWindows(), before + 2);
    ShowWindow(menu, SW_HIDE);
    Settle();
    // Hiding only unmaps: the X window can still be asked for its attributes until DestroyWindow.
    EXPECT_FALSE(X->Host.Attributes(x).Viewable);
    DestroyWindow(menu);
    DestroyWindow(panel);
    ReleaseForeignWindow(HostWin);
    Settle();
    EXPECT_EQ(X->Host.CountWindows(), before);
  }
}

TEST_F(X11Test, WithACompositingManagerLayeredTopLevelsCarryTheirAlpha) {
  Embed();
  // Claimed before the menu is created, so that the menu finds a compositing manager from the
  // start.
  X->Host.ClaimCompositor();
  HWND menu = CreateWindowEx(WS_EX_LAYERED | WS_EX_NOACTIVATE, "X11Pattern", "", WS_POPUP, 150, 120, 80, 60,
                             nullptr, nullptr, nullptr, nullptr);
  made_.push_back(menu);
  SetLayeredWindowAttributes(menu, 0, 128, LWA_ALPHA);
  ShowWindow(menu, SW_SHOWNA);
  Settle();
  unsigned long x = GetX11Window(menu);
  ASSERT_NE(x, 0u);
  if (X->Host.Attributes(x).Depth != 32) GTEST_SKIP() << "this server offers no 32-bit visual";
  std::vector<uint32_t> got = X->Host.Pixels(x, 80, 60, true);
  ASSERT_EQ(got.size(), 80u * 60u);
  // Premultiplied, times the window's constant alpha, as a compositor blends it.
  for (int i : {0, 1234, 4799}) {
    const uint32_t store = ReadWindowPixel(menu, i % 80, i / 80);
    EXPECT_EQ(got[size_t(i)], ScaleForTest(store, 128)) << i;
  }
}

TEST_F(X11Test, AMenuWithTheCaptureHearsClicksAnywhereOnTheDisplay) {
  Embed();
  HWND menu = CreateWindowEx(WS_EX_LAYERED | WS_EX_NOACTIVATE, "X11Pattern", "", WS_POPUP, 150, 120, 80, 60,
                             nullptr, nullptr, nullptr, nullptr);
  made_.push_back(menu);
  ShowWindow(menu, SW_SHOWNA);
  SetCapture(menu);
  Settle();
  Log().clear();
  ASSERT_EQ(X->Server.Run("xdotool mousemove 900 700 click 1"), 0);  // far from every window of ours
  ASSERT_TRUE(PumpUntil([&] { return Count(WM_LBUTTONUP, menu) > 0; }));
  // Positions stay relative to the menu even far outside it, here (750, 580).
  for (const Rec& r : Log())
    if (r.msg == WM_LBUTTONDOWN) EXPECT_EQ(r.lParam, MAKELPARAM(900 - 150, 700 - 120));
  // Without the capture the display's pointer is free again.
  ReleaseCapture();
  Settle();
  Log().clear();
  ASSERT_EQ(X->Server.Run("xdotool mousemove 910 710 click 1"), 0);
  // No click is expected, so there is nothing to wait for and a fixed number of rounds has to do.
  Settle();
  EXPECT_EQ(Count(WM_LBUTTONDOWN), 0);
}

TEST_F(X11Test, AHostWindowDestroyedWithThePanelInsideTakesTheProxyAlongQuietly) {
  HWND panel = Embed();
  HWND proxy = GetParent(panel);
  X->Host.Destroy(HostWin);
  // Painting before the news arrives talks to a window that is gone.
  InvalidateRect(panel, nullptr, TRUE);
  // The X window died with its parent, but the proxy does not know yet. Requests sent in this gap
  // fail on the server, and those failures must not count as errors of the host.
  UpdateWindow(panel);
  SetCursor(LoadCursor(nullptr, IDC_HAND));
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(proxy); }));
  EXPECT_FALSE(IsWindow(panel));
  EXPECT_EQ(FindForeignWindow(HostWin), nullptr);
  EXPECT_EQ(X->Host.Errors(), 0);
  HostWin = X->Host.MakeWindow(100, 80, 340, 150);  // for the tear-down
}

TEST_F(X11Test, AModalLoopWaitsForDisplayInputAndForPostsTogether) {
  HWND panel = Embed();
  Log().clear();
  // Display input: the click arrives while GetMessage waits.
  std::thread clicker([] { X->Server.Run("xdotool mousemove 150 120 click 1"); });
  MSG m;
  bool clicked = false;
  // Leaves on the release, or after 50 messages if unrelated ones keep coming.
  for (int i = 0; i < 50 && !clicked && GetMessage(&m, nullptr, 0, 0); ++i) {
    clicked = m.message == WM_LBUTTONUP;
    DispatchMessage(&m);
  }
  clicker.join();
  EXPECT_TRUE(clicked);
  // A post from another thread wakes the same wait.
  std::thread poster([panel] {
    // The delay gives the main thread time to enter its wait, so that the post has to wake it.
    usleep(20000);
    PostMessage(panel, WM_USER + 7, 0, 0);
  });
  bool got = false;
  for (int i = 0; i < 50 && !got && GetMessage(&m, nullptr, 0, 0); ++i) got = m.message == WM_USER + 7;
  poster.join();
  EXPECT_TRUE(got);
}

}  // namespace

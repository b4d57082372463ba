// Window states (maximized, minimized, the normal position kept meanwhile)
// and the system's move and size loop driven by injected input.
#include <functional>

#include "platform/winsys/Desktop.h"
#include "tests/winsys/WinTest.h"

using namespace wintest;

namespace {
class WindowState : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    TDesktopConfig c;
    TMonitorConfig second;
    second.Bounds = {1920, 0, 3200, 1024};
    second.WorkArea = {1920, 30, 3200, 1024};  // a bar at its top
    c.Monitors.push_back(second);
    SetDesktopConfig(c);
  }
  void TearDown() override {
    WinTest::TearDown();
    ResetDesktopConfig();
  }
  static RECT Rect(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return r;
  }
};

TEST_F(WindowState, MaximizeFillsTheWorkAreaOfTheWindowsMonitorAndRestores) {
  HWND w = Make(2000, 100, 300, 200);
  Pump();
  Log().clear();
  ShowWindow(w, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(w));
  EXPECT_EQ(Rect(w), (RECT{1920, 30, 3200, 1024}));
  ASSERT_GE(Count(WM_SIZE, w), 1);
  EXPECT_EQ(Log().back().msg == WM_SIZE ? Log().back().wParam : SIZE_MAXIMIZED, SIZE_MAXIMIZED);
  WINDOWPLACEMENT wp;
  GetWindowPlacement(w, &wp);
  EXPECT_EQ(wp.showCmd, UINT(SW_SHOWMAXIMIZED));
  EXPECT_EQ(wp.rcNormalPosition, (RECT{2000, 100, 2300, 300}));
  // A new normal position leaves the window maximized; restoring goes there.
  wp.rcNormalPosition = RECT{2100, 200, 2500, 400};
  wp.showCmd = SW_SHOWNA;
  SetWindowPlacement(w, &wp);
  EXPECT_TRUE(IsZoomed(w));
  EXPECT_EQ(Rect(w), (RECT{1920, 30, 3200, 1024}));
  ShowWindow(w, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(w));
  EXPECT_EQ(Rect(w), (RECT{2100, 200, 2500, 400}));
  // Minimized windows are parked and come back the same way.
  ShowWindow(w, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(w));
  EXPECT_LT(Rect(w).left, -10000);
  ShowWindow(w, SW_SHOWNORMAL);
  EXPECT_FALSE(IsIconic(w));
  EXPECT_EQ(Rect(w), (RECT{2100, 200, 2500, 400}));
}

TEST_F(WindowState, AMaximizedChildFillsItsParentsClientArea) {
  HWND p = Make(10, 10, 400, 300);
  HWND c = Make(20, 20, 50, 50, p);
  ShowWindow(c, SW_SHOWMAXIMIZED);
  EXPECT_EQ(Rect(c), (RECT{10, 10, 410, 310}));
  ShowWindow(c, SW_SHOWNORMAL);
  EXPECT_EQ(Rect(c), (RECT{30, 30, 80, 80}));
}

// Sizing steps are offered to the window, which snaps heights to tens.
LRESULT SnappingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  Log().push_back({h, m, w, l});
  if (m == WM_NCHITTEST) return Behave()[h].hit;
  if (m == WM_SIZING) {
    auto* r = reinterpret_cast<RECT*>(l);
    r->bottom = r->top + (r->bottom - r->top) / 10 * 10;
    return TRUE;
  }
  return DefWindowProc(h, m, w, l);
}

TEST_F(WindowState, TheSizeLoopFollowsThePointerAsTheWindowAllows) {
  EnsureClass("WinTestSnap", SnappingProc);
  HWND w = Make(100, 100, 200, 100, nullptr, WS_VISIBLE, 0, "WinTestSnap");
  Behave()[w].hit = HTBOTTOMRIGHT;
  Pump();
  Log().clear();
  // All input queued first: the loop reads it as the system's does.
  InjectMouseMove(299, 199);
  InjectMouseButton(VK_LBUTTON, true);
  InjectMouseMove(330, 226);
  InjectMouseButton(VK_LBUTTON, false);
  Pump();
  EXPECT_EQ(Rect(w), (RECT{100, 100, 331, 220}));
  EXPECT_EQ(Count(WM_ENTERSIZEMOVE, w), 1);
  EXPECT_EQ(Count(WM_EXITSIZEMOVE, w), 1);
  ASSERT_EQ(Count(WM_SIZING, w), 1);
  for (const Rec& r : Log())
    if (r.msg == WM_SIZING) EXPECT_EQ(r.wParam, WMSZ_BOTTOMRIGHT);
  EXPECT_EQ(GetCapture(), nullptr);

  // Moving from the caption, input scripted while the loop waits.
  Behave()[w].hit = HTCAPTION;
  InjectMouseMove(150, 110);
  InjectMouseButton(VK_LBUTTON, true);
  std::vector<std::function<void()>> script{[] { InjectMouseMove(170, 150); }, [] { InjectMouseMove(200, 160); },
                                            [] { InjectMouseButton(VK_LBUTTON, false); }};
  size_t next = 0;
  TWaitHook old = SetWaitHook([&] {
    if (next >= script.size()) return false;
    script[next++]();
    return true;
  });
  Log().clear();
  Pump();
  SetWaitHook(old);
  EXPECT_EQ(next, script.size());
  EXPECT_EQ(Count(WM_MOVING, w), 3);  // two moves and the release
  EXPECT_EQ(Rect(w), (RECT{150, 150, 381, 270}));

  // Escape puts the window back.
  InjectMouseMove(160, 160);
  InjectMouseButton(VK_LBUTTON, true);
  InjectMouseMove(170, 170);
  InjectKey(VK_ESCAPE, true);
  InjectMouseButton(VK_LBUTTON, false);
  Pump();
  EXPECT_EQ(Rect(w), (RECT{150, 150, 381, 270}));
  InjectKey(VK_ESCAPE, false);
}

TEST_F(WindowState, NoActivateWindowsAreShownAndClickedWithoutTakingTheActivation) {
  HWND main = Make(0, 0, 100, 100);
  SetActiveWindow(main);
  HWND pop = Make(50, 50, 100, 100, nullptr, 0, WS_EX_NOACTIVATE | WS_EX_TOPMOST);
  ShowWindow(pop, SW_SHOW);
  HWND later = Make(60, 60, 20, 20);  // a normal window stays below the top-most one
  EXPECT_EQ(GetActiveWindow(), later);
  EXPECT_EQ(WindowFromPoint(POINT{65, 65}), pop);
  SetActiveWindow(main);
  InjectClick(120, 120);
  Pump();
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(Count(WM_LBUTTONDOWN, pop), 1);
}
}  // namespace

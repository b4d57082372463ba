// Windows, invalidation and the paint cycle, down to the desktop pixels.
#include <png.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "platform/winsys/Desktop.h"
#include "tests/winsys/WinTest.h"

using namespace wintest;

namespace {
// Uncovered places read back as opaque black, because the background is set after the base set-up;
// several tests compare such pixels with 0xFF000000.
class Paint : public WinTest {
 protected:
  void SetUp() override {
    WinTest::SetUp();
    SetDesktopBackground(0xFF000000u);
  }
};

// A COLORREF has red in its low byte, while desktop pixels read as 0xAARRGGBB, so comparisons with
// pixels go through Bgra(): kRed is 0x000000FF here and 0xFFFF0000 on the desktop.
const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

TEST_F(Paint, ExtremeGeometryIsKeptWithinTheWindowLimits) {
  constexpr LONG kMax = std::numeric_limits<LONG>::max(), kMin = std::numeric_limits<LONG>::min();
  // Extents of any rectangle, in 64 bits.
  EXPECT_EQ((RECT{kMin, kMin, kMax, kMax}.Width()), kMax);
  // Bottom minus top is kMin - kMax, far below what a LONG holds, so the result stops at kMin
  // instead of wrapping round to a small positive number.
  EXPECT_EQ((RECT{kMax, kMax, kMin, kMin}.Height()), kMin);
  EXPECT_EQ((RECT{-5, 0, 5, 0}.Width()), 10);
  HWND top = Make(0, 0, 50, 50);
  HWND child = Make(kMax, kMin, kMax, kMax, top);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.Width(), kMaxWindowExtent);
  EXPECT_EQ(r.Height(), kMaxWindowExtent);
  // The two sizes fail in opposite directions: the negative width becomes 0, the huge height is
  // cut to kMaxWindowExtent.
  ASSERT_TRUE(SetWindowPos(child, nullptr, kMin, kMax, kMin, kMax, SWP_NOZORDER));
  GetClientRect(child, &r);
  EXPECT_EQ(r, (RECT{0, 0, 0, kMaxWindowExtent}));
  // A top-level window far out keeps a store of its own size.
  ASSERT_TRUE(SetWindowPos(top, nullptr, kMax, kMax, 20, 10, SWP_NOZORDER));
  GetWindowRect(top, &r);
  // The limit applies to the position alone. The size stays 20 by 10, so the right and bottom
  // edges may lie beyond kMaxWindowCoord.
  EXPECT_EQ(r, (RECT{kMaxWindowCoord, kMaxWindowCoord, kMaxWindowCoord + 20, kMaxWindowCoord + 10}));
  // Painting has to get through with these extreme rectangles as well.
  Pump();
}

TEST_F(Paint, InvalidationCollectsTheUnionAndBeginPaintTakesIt) {
  // The first pump uses up the paint that creation causes, so the update region holds nothing but
  // what the test adds.
  HWND w = Make(0, 0, 100, 100);
  Pump();
  RECT a{10, 10, 20, 20}, b{50, 0, 60, 100}, outside{90, 90, 200, 200};
  InvalidateRect(w, &a, FALSE);
  InvalidateRect(w, &b, FALSE);
  InvalidateRect(w, &outside, FALSE);
  // The expected region is built separately from the same rectangles. They do not touch one
  // another, which is why the result must be COMPLEXREGION.
  TRegion expect(a);
  expect.Or(b);
  expect.Or(RECT{90, 90, 100, 100});  // clipped to the client area
  TRegion got;
  EXPECT_EQ(GetUpdateRgn(w, got.Handle(), FALSE), COMPLEXREGION);
  EXPECT_TRUE(got == expect);
  ValidateRect(w, &a);
  expect.Diff(a);
  GetUpdateRgn(w, got.Handle(), FALSE);
  EXPECT_TRUE(got == expect);

  Log().clear();
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(w, &ps);
  ASSERT_NE(dc, nullptr);
  // With a validated, the strip b and the corner remain, so the box is {50, 0, 100, 100}.
  EXPECT_EQ(ps.rcPaint, expect.Box());
  TRegion clip;
  GetEffectiveClipRgn(dc, clip.Handle());
  // The DC is clipped to the exact region, not to the larger rcPaint box, so drawing between the
  // strip and the corner has no effect.
  EXPECT_TRUE(clip == expect);
  EXPECT_EQ(Count(WM_ERASEBKGND), 0);  // no erase was asked for
  EXPECT_FALSE(ps.fErase);
  EndPaint(w, &ps);
  RECT r;
  // BeginPaint has taken the whole update region; without that the window would be asked to paint
  // again and again.
  EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
  // With erasing requested, BeginPaint sends WM_ERASEBKGND with its DC.
  InvalidateRect(w, &a, TRUE);
  dc = BeginPaint(w, &ps);
  ASSERT_EQ(Count(WM_ERASEBKGND), 1);
  // This relies on the erase being the last message recorded: a handler that logged another one
  // during BeginPaint would break the check.
  EXPECT_EQ(reinterpret_cast<HDC>(Log().back().wParam), dc);
  EXPECT_TRUE(ps.fErase);  // the default procedure had no brush to erase with
  EndPaint(w, &ps);
}

// One row of the table: how the parent is styled and invalidated, then what must happen to its
// child.
struct ClipCase {
  DWORD parentStyle;
  UINT redrawFlags;  // 0: InvalidateRect
  bool childRepaints;
  uint32_t insideChild;  // colour at the child's place afterwards
};

TEST_F(Paint, ChildrenFollowClipChildrenAndTheRedrawFlags) {
  // The child covers 20 to 40 both ways, so (25, 25) lies inside it. It stays green either because
  // WS_CLIPCHILDREN keeps the parent's red out, or because the child repaints after its parent.
  // The third row has neither, so red remains.
  const ClipCase cases[] = {
      {WS_CLIPCHILDREN, 0, false, Bgra(kGreen)},
      {0, 0, true, Bgra(kGreen)},
      {0, RDW_INVALIDATE | RDW_NOCHILDREN, false, Bgra(kRed)},  // the parent paints over it
      {WS_CLIPCHILDREN, RDW_INVALIDATE | RDW_ALLCHILDREN, true, Bgra(kGreen)},
      {WS_CLIPCHILDREN, RDW_INVALIDATE | RDW_NOCHILDREN, false, Bgra(kGreen)},
  };
  for (const ClipCase& c : cases) {
    HWND p = Make(0, 0, 100, 100, nullptr, WS_VISIBLE | c.parentStyle);
    HWND ch = Make(20, 20, 20, 20, p);
    Behave()[p].paint = kRed;
    Behave()[ch].paint = kGreen;
    Pump();
    ASSERT_EQ(ReadDesktopPixel(25, 25), Bgra(kGreen));
    // The first paint of both windows must not count towards the numbers below.
    Log().clear();
    if (c.redrawFlags) RedrawWindow(p, nullptr, nullptr, c.redrawFlags);
    else InvalidateRect(p, nullptr, TRUE);
    Pump();
    EXPECT_EQ(Count(WM_PAINT, p), 1);
    EXPECT_EQ(Count(WM_PAINT, ch), c.childRepaints ? 1 : 0) << c.parentStyle << " " << c.redrawFlags;
    EXPECT_EQ(ReadDesktopPixel(25, 25), c.insideChild) << c.parentStyle << " " << c.redrawFlags;
    EXPECT_EQ(ReadDesktopPixel(5, 5), Bgra(kRed));
    // Takes the child along, so the next row starts without windows from this one at the same
    // place.
    DestroyWindow(p);
  }
}

TEST_F(Paint, WindowPaintedRedReadsBackRedThereAndNowhereElse) {
  HWND w = Make(10, 10, 10, 10);
  Behave()[w].paint = kRed;
  Pump();
  TDesktopImage img = ComposeDesktop();
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Right and bottom edges are exclusive: column 19 belongs to the window, column 20 to the
      // background.
      bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
      ASSERT_EQ(img.Pixel(x, y), inside ? Bgra(kRed) : 0xFF000000u) << x << "," << y;
      // The composed picture and the single-pixel read must agree at each point.
      ASSERT_EQ(ReadDesktopPixel(x, y), img.Pixel(x, y));
    }
}

TEST_F(Paint, ASiblingCoversAClipSiblingsChild) {
  HWND p = Make(0, 0, 100, 100, nullptr, WS_VISIBLE | WS_CLIPCHILDREN);
  // This child spans x 40 to 90 and the next one 0 to 60. So x = 45 probes the overlap, x = 70
  // this child alone and x = 10 the other alone.
  HWND upper = Make(40, 0, 50, 50, p);
  HWND lower = Make(0, 0, 60, 50, p, WS_VISIBLE | WS_CLIPSIBLINGS);
  ASSERT_EQ(GetWindow(p, GW_CHILD), upper);  // created first: on top
  Behave()[p].paint = kRed;
  Behave()[upper].paint = kGreen;
  Behave()[lower].paint = kBlue;
  Pump();
  // The lower window now paints last, so the overlap would turn blue if WS_CLIPSIBLINGS did not
  // cut it out of the drawing area.
  InvalidateRect(lower, nullptr, FALSE);  // only the covered one repaints
  Pump();
  EXPECT_EQ(ReadDesktopPixel(45, 10), Bgra(kGreen));
  EXPECT_EQ(ReadDesktopPixel(10, 10), Bgra(kBlue));
  // Raising it puts it on top and repaints the place.
  SetWindowPos(lower, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Pump();
  EXPECT_EQ(ReadDesktopPixel(45, 10), Bgra(kBlue));
  EXPECT_EQ(ReadDesktopPixel(70, 10), Bgra(kGreen));
  // Now "upper" lies below; with clip-siblings it stays out of the overlap,
  // unless the sibling above is transparent, which hides nothing.
  SetWindowLongPtr(upper, GWL_STYLE, GetWindowLongPtr(upper, GWL_STYLE) | WS_CLIPSIBLINGS);
  InvalidateRect(upper, nullptr, FALSE);
  Pump();
  EXPECT_EQ(ReadDesktopPixel(45, 10), Bgra(kBlue));
  SetWindowLongPtr(lower, GWL_EXSTYLE, WS_EX_TRANSPARENT);
  InvalidateRect(upper, nullptr, FALSE);
  Pump();
  // Nothing has asked the transparent window above to repaint, so the green just drawn into the
  // overlap stays visible.
  EXPECT_EQ(ReadDesktopPixel(45, 10), Bgra(kGreen));
  SetWindowLongPtr(lower, GWL_EXSTYLE, 0);
  // Hiding uncovers the parent and the sibling below.
  ShowWindow(lower, SW_HIDE);
  Pump();
  EXPECT_EQ(ReadDesktopPixel(10, 10), Bgra(kRed));
  EXPECT_EQ(ReadDesktopPixel(45, 10), Bgra(kGreen));
}

TEST_F(Paint, SetWindowPosSendsItsMessagesInOrder) {
  HWND p = Make(0, 0, 200, 200);
  HWND w = Make(10, 10, 50, 50, p);
  Pump();
  Log().clear();
  SetWindowPos(w, nullptr, 20, 30, 60, 70, SWP_NOZORDER | SWP_NOACTIVATE);
  std::vector<UINT> seq;
  // The log also holds other windows' messages, hence the filter. Hit tests are left out because
  // they are not part of the positioning sequence.
  for (const Rec& r : Log())
    if (r.hwnd == w && r.msg != WM_NCHITTEST) seq.push_back(r.msg);
  EXPECT_EQ(seq, (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_NCCALCSIZE, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE}));
  RECT r;
  GetWindowRect(w, &r);
  // The parent stands at the screen origin, so parent and screen coordinates coincide: 20 + 60 =
  // 80 and 30 + 70 = 100.
  EXPECT_EQ(r, (RECT{20, 30, 80, 100}));
  // A pure move: no size message, no WM_NCCALCSIZE; no-send-changing skips the first.
  Log().clear();
  SetWindowPos(w, nullptr, 25, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOSENDCHANGING);
  seq.clear();
  for (const Rec& rec : Log())
    if (rec.hwnd == w) seq.push_back(rec.msg);
  EXPECT_EQ(seq, (std::vector<UINT>{WM_WINDOWPOSCHANGED, WM_MOVE}));
  // The frame-changed path of the forms: only WM_NCCALCSIZE and the changed notice.
  Log().clear();
  SetWindowPos(w, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOSENDCHANGING);
  seq.clear();
  for (const Rec& rec : Log())
    if (rec.hwnd == w) seq.push_back(rec.msg);
  EXPECT_EQ(seq, (std::vector<UINT>{WM_NCCALCSIZE, WM_WINDOWPOSCHANGED}));
  POINT pt{0, 0};
  ClientToScreen(w, &pt);
  EXPECT_EQ(pt, (POINT{25, 30}));
  POINT q{1, 2};
  MapWindowPoints(w, p, &q, 1);
  // The window's client origin is at (25, 30) in its parent, so (1, 2) becomes (26, 32).
  EXPECT_EQ(q, (POINT{26, 32}));
}

// Steps in at the two points where a window can change its own geometry: the proposed size before
// it is applied, and the client area within the resulting window.
LRESULT ClampingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_WINDOWPOSCHANGING) {
    auto* wp = reinterpret_cast<WINDOWPOS*>(l);
    wp->cx = std::min(wp->cx, 40);
  }
  // A nonzero wParam means lParam points to NCCALCSIZE_PARAMS; with zero it is a plain RECT.
  // rgrc[0] comes in as the window rectangle and goes back as the client rectangle. Returning here
  // keeps RecProc from recording or altering it.
  if (m == WM_NCCALCSIZE && w) {
    auto* p = reinterpret_cast<NCCALCSIZE_PARAMS*>(l);
    p->rgrc[0].left += 2;
    p->rgrc[0].top += 3;
    p->rgrc[0].right -= 2;
    p->rgrc[0].bottom -= 3;
    return 0;
  }
  return RecProc(h, m, w, l);
}

TEST_F(Paint, PositionHandlersChangeTheOutcome) {
  WNDCLASSEX wc;
  // Classes outlive a single test, so a repeated run in the same process finds the name taken and
  // skips the registration.
  if (!GetClassInfoEx(nullptr, "WinTestClamp", &wc)) {
    wc.lpfnWndProc = ClampingProc;
    wc.lpszClassName = "WinTestClamp";
    ASSERT_NE(RegisterClassEx(&wc), 0);
    EXPECT_EQ(RegisterClassEx(&wc), 0);  // one class per name
  }
  HWND w = Make(0, 0, 30, 30, nullptr, WS_VISIBLE, 0, "WinTestClamp");
  SetWindowPos(w, nullptr, 0, 0, 100, 60, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT r, c;
  GetWindowRect(w, &r);
  GetClientRect(w, &c);
  EXPECT_EQ(r, (RECT{0, 0, 40, 60}));
  // The requested width of 100 is clamped to 40, then the frame takes 2 + 2 across and 3 + 3 down:
  // 40 - 4 = 36 and 60 - 6 = 54.
  EXPECT_EQ(c, (RECT{0, 0, 36, 54}));
  POINT o{0, 0};
  ClientToScreen(w, &o);
  EXPECT_EQ(o, (POINT{2, 3}));
  // The window DC covers the frame too; the client DC starts inside it.
  HDC wdc = GetWindowDC(w), cdc = GetDC(w);
  RECT wb, cb;
  GetClipBox(wdc, &wb);
  GetClipBox(cdc, &cb);
  EXPECT_EQ(wb, (RECT{0, 0, 40, 60}));
  EXPECT_EQ(cb, (RECT{0, 0, 36, 54}));
  ReleaseDC(w, wdc);
  ReleaseDC(w, cdc);
  // A class cannot be unregistered while a window of it exists, so the window goes first.
  DestroyWindow(w);
  EXPECT_FALSE(UnregisterClass("WinTestNone", nullptr));
  EXPECT_TRUE(UnregisterClass("WinTestClamp", nullptr));
}

// Edits styleNew before it is stored, which is how a window refuses part of a style change. The
// wParam test matters because the same message announces extended styles, where the bit has
// another meaning.
LRESULT NoClipChildrenProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_STYLECHANGING && w == WPARAM(GWL_STYLE))
    reinterpret_cast<STYLESTRUCT*>(l)->styleNew &= ~WS_CLIPCHILDREN;
  return RecProc(h, m, w, l);
}

TEST_F(Paint, StyleChangesAreAnnouncedAndMayBeAdjusted) {
  HWND w = Make(0, 0, 10, 10);
  SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NoClipChildrenProc));
  Log().clear();
  LONG_PTR before = GetWindowLongPtr(w, GWL_STYLE);
  // The return value is the style before the call, not the adjusted one.
  EXPECT_EQ(SetWindowLongPtr(w, GWL_STYLE, before | WS_CLIPCHILDREN | WS_CLIPSIBLINGS), before);
  EXPECT_EQ(GetWindowLongPtr(w, GWL_STYLE), before | WS_CLIPSIBLINGS);
  EXPECT_EQ(Count(WM_STYLECHANGING, w), 1);
  EXPECT_EQ(Count(WM_STYLECHANGED, w), 1);
}

// Asks for a minimum of 50 by 40 and then passes the message on, so the limits must survive
// whatever RecProc does with them.
LRESULT MinTrackProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = POINT{50, 40};
  return RecProc(h, m, w, l);
}

TEST_F(Paint, SizableWindowsKeepTheirTrackingLimits) {
  HWND w = Make(0, 0, 100, 100, nullptr, WS_VISIBLE | WS_THICKFRAME);
  HWND plain = Make(0, 0, 100, 100);
  SetWindowLongPtr(w, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MinTrackProc));
  // Both windows share the procedure, so the sizing frame alone accounts for the different
  // results.
  SetWindowLongPtr(plain, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MinTrackProc));
  SetWindowPos(w, nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(plain, nullptr, 0, 0, 10, 10, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r, (RECT{0, 0, 50, 40}));
  GetWindowRect(plain, &r);
  EXPECT_EQ(r, (RECT{0, 0, 10, 10}));  // no sizing frame: not asked
}

TEST_F(Paint, ZOrderAndTheTopMostBand) {
  HWND a = Make(0, 0, 10, 10, nullptr, WS_VISIBLE, WS_EX_TOPMOST);
  HWND b = Make(0, 0, 10, 10);
  HWND c = Make(0, 0, 10, 10);
  // Newer top-level windows go on top, but below the top-most band.
  EXPECT_EQ(GetTopWindow(nullptr), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), c);
  EXPECT_EQ(GetWindow(c, GW_HWNDNEXT), b);
  SetWindowPos(b, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Entering the band puts b at its head, above a, which was there before.
  EXPECT_EQ(GetTopWindow(nullptr), b);
  SetWindowPos(b, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Going to the bottom also takes b out of the top-most band; otherwise it would still lie above
  // c.
  EXPECT_FALSE(GetWindowLongPtr(b, GWL_EXSTYLE) & WS_EX_TOPMOST);
  Behave()[a].paint = kRed;
  Behave()[b].paint = kBlue;
  Behave()[c].paint = kGreen;
  Pump();
  EXPECT_EQ(ReadDesktopPixel(5, 5), Bgra(kRed));
  ShowWindow(a, SW_HIDE);
  // The order is now a, c, b. Hiding a shows c at once, without a pump, because c's pixels were
  // already painted while it was covered.
  EXPECT_EQ(ReadDesktopPixel(5, 5), Bgra(kGreen));
}

TEST_F(Paint, VisibilityNeedsEveryAncestor) {
  HWND p = Make(0, 0, 50, 50, nullptr, 0);
  HWND ch = Make(0, 0, 10, 10, p);
  EXPECT_FALSE(IsWindowVisible(ch));
  InvalidateRect(ch, nullptr, FALSE);
  MSG m;
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));  // hidden windows do not paint
  ShowWindow(p, SW_SHOWNA);
  EXPECT_TRUE(IsWindowVisible(ch));
  EXPECT_EQ(GetActiveWindow(), nullptr);  // shown without activation
  // The window is already visible, yet SW_SHOW still activates it, which SW_SHOWNA did not.
  ShowWindow(p, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), p);
  Log().clear();
  DestroyWindow(p);
  // WM_DESTROY parent first; WM_NCDESTROY children first.
  std::vector<std::pair<HWND, UINT>> seq;
  for (const Rec& r : Log())
    if (r.msg == WM_DESTROY || r.msg == WM_NCDESTROY) seq.emplace_back(r.hwnd, r.msg);
  EXPECT_EQ(seq, (std::vector<std::pair<HWND, UINT>>{{p, WM_DESTROY}, {ch, WM_DESTROY}, {ch, WM_NCDESTROY}, {p, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(ch));
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(Paint, FrameRedrawSendsNcPaintBeforeThePaint) {
  HWND w = Make(0, 0, 20, 20);
  Pump();
  Log().clear();
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE);
  Pump();
  std::vector<UINT> seq;
  for (const Rec& r : Log())
    if (r.msg == WM_NCPAINT || r.msg == WM_PAINT || r.msg == WM_ERASEBKGND) seq.push_back(r.msg);
  EXPECT_EQ(seq, (std::vector<UINT>{WM_PAINT, WM_NCPAINT, WM_ERASEBKGND}));  // both from inside BeginPaint
  Log().clear();
  // RDW_ERASENOW sends the frame and erase messages immediately but leaves WM_PAINT for later. The
  // unchanged count after the pump shows that the frame is not painted a second time.
  RedrawWindow(w, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASENOW);
  EXPECT_EQ(Count(WM_NCPAINT), 1);  // at once
  Pump();
  EXPECT_EQ(Count(WM_NCPAINT), 1);
}

TEST_F(Paint, SetRedrawOffStopsPainting) {
  HWND w = Make(0, 0, 20, 20);
  Behave()[w].paint = kRed;
  Pump();
  SendMessage(w, WM_SETREDRAW, FALSE, 0);
  // Invalidating while redraw is off must not lead to a WM_PAINT during the pump.
  InvalidateRect(w, nullptr, FALSE);
  Log().clear();
  Pump();
  EXPECT_EQ(Count(WM_PAINT), 0);
  SendMessage(w, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(Count(WM_PAINT), 1);  // at once, without a pump
}

TEST_F(Paint, LayeredWindowsBlendWithTheirOwnAlpha) {
  HWND under = Make(0, 0, 20, 20);
  Behave()[under].paint = kRed;
  HWND glass = Make(0, 0, 20, 20, nullptr, WS_VISIBLE, WS_EX_LAYERED);
  Pump();
  // Half-transparent white, premultiplied, written straight into the window.
  HDC dc = GetDC(glass);
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = 1;
  bi.bmiHeader.biHeight = -1;
  bi.bmiHeader.biBitCount = 32;
  uint32_t px = 0x80808080u;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) SetDIBitsToDevice(dc, x, y, 1, 1, 0, 0, 0, 1, &px, &bi, DIB_RGB_COLORS);
  ReleaseDC(glass, dc);
  // The window keeps the pixel exactly as written; blending happens when the desktop is read.
  EXPECT_EQ(ReadWindowPixel(glass, 3, 3), 0x80808080u);
  uint32_t d = ReadDesktopPixel(3, 3);
  EXPECT_EQ(d, 0xFFFF8080u);  // red: 0x80 + 0xFF * 0x7F / 255; green, blue: 0x80
  EXPECT_EQ(ComposeDesktop().Pixel(3, 3), d);
  // The constant alpha multiplies the pixels' own alpha, so 0 hides the window completely,
  // whatever was drawn in it.
  SetLayeredWindowAttributes(glass, 0, 0, LWA_ALPHA);
  EXPECT_EQ(ReadDesktopPixel(3, 3), Bgra(kRed));
  // Window regions cut what the desktop shows and what the pointer hits.
  SetLayeredWindowAttributes(glass, 0, 255, LWA_ALPHA);
  // SetWindowRgn takes ownership of the region, so it is not deleted here.
  SetWindowRgn(glass, CreateRectRgn(0, 0, 5, 5), TRUE);
  EXPECT_EQ(ReadDesktopPixel(10, 10), Bgra(kRed));
  EXPECT_EQ(WindowFromPoint(POINT{10, 10}), under);
  EXPECT_EQ(WindowFromPoint(POINT{2, 2}), glass);
}

TEST_F(Paint, ScrollingMovesPixelsAndInvalidatesTheUncoveredPart) {
  HWND w = Make(0, 0, 40, 40);
  // Empties the update region first; the last check needs the scroll to be its sole source.
  Pump();
  HDC dc = GetDC(w);
  HBRUSH g = CreateSolidBrush(kGreen);
  RECT band{0, 10, 40, 20};
  FillRect(dc, &band, g);
  DeleteObject(g);
  ReleaseDC(w, dc);
  RECT scroll{0, 0, 40, 40};
  TRegion upd;
  EXPECT_NE(ScrollWindowEx(w, 0, 5, &scroll, nullptr, upd.Handle(), nullptr, SW_INVALIDATE), ERROR);
  EXPECT_TRUE(upd.Equals(RECT{0, 0, 40, 5}));
  EXPECT_EQ(ReadWindowPixel(w, 5, 15), Bgra(kGreen));
  // The green band moves from rows 10-19 to 15-24. Row 24 proves that it arrived and row 12, which
  // now shows old row 7, that it did not stay behind.
  EXPECT_EQ(ReadWindowPixel(w, 5, 24), Bgra(kGreen));
  EXPECT_NE(ReadWindowPixel(w, 5, 12), Bgra(kGreen));
  TRegion pending;
  GetUpdateRgn(w, pending.Handle(), FALSE);
  EXPECT_TRUE(pending == upd);
}

// Scrolls inside a child window, against a model of the whole top-level
// store: pixels of the scroll area move when source and target are both in
// the area and the clip, everything else (the parent around the child too)
// stays as it was.
TEST_F(Paint, ScrolledPixelsMoveAndNothingElseChanges) {
  // An offset with its scroll area and clip, both in the child's client coordinates.
  struct Case {
    int dx, dy;
    RECT scroll, clip;
  } cases[] = {
      {3, -2, {0, 0, 24, 20}, {0, 0, 24, 20}},
      {-5, 4, {2, 3, 20, 15}, {0, 0, 24, 20}},
      {7, 0, {0, 0, 24, 20}, {4, 2, 18, 19}},
      {0, 30, {0, 0, 24, 20}, {0, 0, 24, 20}},  // everything leaves
  };
  HWND top = Make(0, 0, 40, 36);
  // The child ends at (30, 29) within a parent of 40 by 36, so there is a margin on all sides
  // where a stray write would show.
  HWND child = Make(6, 9, 24, 20, top);
  Pump();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    HDC dc = GetDC(top);
    // Red grows by 6 per column and green by 7 per row, reaching 234 and 245. Neither wraps, so
    // each pixel has its own colour and a copy from the wrong place is noticed.
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 40; ++x) SetPixel(dc, x, y, RGB(x * 6, y * 7, (x + y) & 0xFF));
    ReleaseDC(top, dc);
    std::vector<uint32_t> before(40 * 36);
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 40; ++x) before[y * 40 + x] = ReadWindowPixel(top, x, y);
    ScrollWindowEx(child, c.dx, c.dy, &c.scroll, &c.clip, nullptr, nullptr, 0);
    auto inside = [](const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 40; ++x) {
        const int cx = x - 6, cy = y - 9;  // the child's client coordinates
        uint32_t want = before[y * 40 + x];
        // For the offset (7, 0) with the clip from 4 to 18, column 12 takes its colour from column
        // 5, but column 10 keeps its own because column 3 lies outside the clip. With (0, 30) each
        // source row falls outside the area, so nothing changes.
        if (inside(c.scroll, cx - c.dx, cy - c.dy) && inside(c.clip, cx, cy) && inside(c.clip, cx - c.dx, cy - c.dy))
          want = before[(y - c.dy) * 40 + (x - c.dx)];
        ASSERT_EQ(ReadWindowPixel(top, x, y), want) << x << "," << y;
      }
    ValidateRect(child, nullptr);
  }
}

TEST_F(Paint, TheDesktopWritesAPng) {
  TDesktopConfigScope keep;
  TDesktopConfig cfg = GetDesktopConfig();
  // A single monitor at the origin fixes the size of the picture and makes image and screen
  // coordinates the same.
  cfg.Monitors = {TMonitorConfig{RECT{0, 0, 200, 150}, RECT{0, 0, 200, 150}}};
  SetDesktopConfig(cfg);
  HWND a = Make(20, 20, 120, 80);
  HWND b = Make(60, 50, 120, 80);
  HWND ch = Make(10, 10, 40, 30, b);
  Behave()[a].paint = kRed;
  Behave()[b].paint = kBlue;
  Behave()[ch].paint = kGreen;
  Pump();
  const char* dir = std::getenv("TAMBER_BUILD_DIR");
  // TempDir() already ends in a separator; the environment value gets one added.
  std::string path = (dir ? std::string(dir) + "/" : ::testing::TempDir()) + "winsys_desktop.png";
  ASSERT_TRUE(WriteDesktopPng(path));
  // Read back as a viewer would: RGB bytes, the same picture.
  png_image png{};
  // libpng's simplified reader wants a zeroed struct with the version set before the first call.
  png.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&png, path.c_str())) << png.message;
  // Must come between the two read calls: it selects three bytes per pixel without alpha, and
  // PNG_IMAGE_SIZE computes the buffer size from it.
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  ASSERT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) << png.message;
  TDesktopImage img = ComposeDesktop();
  ASSERT_EQ(int(png.width), img.width);
  ASSERT_EQ(int(png.height), img.height);
  // Rows are packed without padding, since the read passed a row stride of 0. Pixel (x, y)
  // therefore starts at byte (y * width + x) * 3.
  auto at = [&](int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * png.width + size_t(x)) * 3];
    return RGB(p[0], p[1], p[2]);
  };
  EXPECT_EQ(at(30, 30), kRed);
  // Row 100 is just past the bottom of a and below ch, which spans 70 to 110 by 60 to 90 on the
  // screen, so b shows here.
  EXPECT_EQ(at(100, 100), kBlue);
  EXPECT_EQ(at(75, 65), kGreen);
  EXPECT_EQ(at(5, 5), RGB(0, 0, 0));
  // A file that cannot be created is reported through the return value.
  EXPECT_FALSE(WriteDesktopPng("/nonexistent-dir/x.png"));
}
}  // namespace

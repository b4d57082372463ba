// The bordered control's non-client border: its width, its pixels from the
// parent's colour, when a non-client paint draws it, and embedded controls.
#include <gtest/gtest.h>

#include "controls/value/BorderedControl.h"
#include "tests/controls/ControlsTestEnv.h"

namespace {

using qctest::QuickEnv;

class Bordered : public QuickEnv {
 protected:
  // A window root of its own, so its border is painted as a window frame.
  TQuickBorderedControl* MakeFramed(TQuickBorderStyle Style) {
    auto* b = new TQuickBorderedControl(Form);
    b->SetBounds(20, 10, 40, 30);
    SetWindowRoot(b, true);
    b->SetParent(Form);
    b->SetBorderStyle(Style);
    b->HandleNeeded();
    qctest::Pump();
    return b;
  }
  static uint32_t WindowPixel(HWND H, int X, int Y) {
    HDC dc = GetWindowDC(H);
    const COLORREF c = GetPixel(dc, X, Y);
    ReleaseDC(H, dc);
    return c;
  }
  static void Scribble(HWND H, uint32_t Color) {
    HDC dc = GetWindowDC(H);
    FillSolid(dc, RECT{0, 0, 40, 30}, Color);
    ReleaseDC(H, dc);
  }
};

}  // namespace

TEST_F(Bordered, BorderTakesItsWidthFromTheClientArea) {
  TQuickBorderedControl* b = MakeFramed(TQuickBorderStyle::bsDouble);
  EXPECT_EQ(b->ClientWidth(), 36);
  EXPECT_EQ(b->ClientHeight(), 26);
  b->SetBorderStyle(TQuickBorderStyle::bsSingle);
  EXPECT_EQ(b->ClientWidth(), 38);
  b->SetBorderStyle(TQuickBorderStyle::bsNone);
  EXPECT_EQ(b->ClientWidth(), 40);
  // The border is part of the control for hit tests.
  b->SetBorderStyle(TQuickBorderStyle::bsDouble);
  EXPECT_EQ(b->Perform(WM_NCHITTEST, 0, MAKELPARAM(qctest::QuickEnv::kFormX + 21, qctest::QuickEnv::kFormY + 11)),
            HTCLIENT);
}

TEST_F(Bordered, BevelFollowsTheParentsColour) {
  Form->SetColor(0x808080);
  TQuickBorderedControl* b = MakeFramed(TQuickBorderStyle::bsDouble);
  EXPECT_EQ(b->Bevel().Base, 0x808080u);
  EXPECT_EQ(b->Bevel().Dark, 0x555555u);
  Form->SetColor(0x000000);
  EXPECT_EQ(b->Bevel().Base, 0u);
  EXPECT_EQ(b->Bevel().Level, 0.0f);
  Form->SetColor(0x808080);
  b->SetBevelDepth(0);
  EXPECT_EQ(b->Bevel().Dark, 0x808080u);
}

TEST_F(Bordered, NonClientPaintDrawsTheBorderOutsideTheClientOnly) {
  Form->SetColor(0x808080);
  TQuickBorderedControl* b = MakeFramed(TQuickBorderStyle::bsDouble);
  const HWND h = b->Handle();
  const TBevelColors bv = b->Bevel();
  b->Perform(WM_NCPAINT, 1, 0);
  EXPECT_EQ(WindowPixel(h, 0, 0), bv.Dark);
  EXPECT_EQ(WindowPixel(h, 39, 29), bv.Shade(1.75));
  EXPECT_EQ(WindowPixel(h, 1, 1), 0u);
  EXPECT_EQ(WindowPixel(h, 38, 15), 0u);

  RECT screen;
  GetWindowRect(h, &screen);
  // An update region inside the client area: nothing of the border to paint.
  Scribble(h, 0x0000FF);
  TRegion inside(screen.left + 5, screen.top + 5, screen.left + 20, screen.top + 20);
  b->Perform(WM_NCPAINT, WPARAM(inside.Handle()), 0);
  EXPECT_EQ(WindowPixel(h, 0, 0), 0x0000FFu);
  EXPECT_EQ(WindowPixel(h, 1, 1), 0x0000FFu);
  // One that reaches the border: the border is painted, the client left alone.
  TRegion edge(screen.left, screen.top, screen.left + 20, screen.top + 20);
  b->Perform(WM_NCPAINT, WPARAM(edge.Handle()), 0);
  EXPECT_EQ(WindowPixel(h, 0, 0), bv.Dark);
  EXPECT_EQ(WindowPixel(h, 1, 1), 0u);
  EXPECT_EQ(WindowPixel(h, 10, 10), 0x0000FFu);
  // One on the border alone (the top row): painted too.
  Scribble(h, 0x0000FF);
  TRegion top(screen.left, screen.top, screen.right, screen.top + 1);
  b->Perform(WM_NCPAINT, WPARAM(top.Handle()), 0);
  EXPECT_EQ(WindowPixel(h, 0, 0), bv.Dark);
  EXPECT_EQ(WindowPixel(h, 10, 10), 0x0000FFu);
}

TEST_F(Bordered, EmbeddedControlHasNoFrame) {
  auto* root = MakeRoot();
  auto* b = new TQuickBorderedControl(Form);
  b->SetBounds(5, 5, 40, 30);
  b->SetParent(root);
  b->SetBorderStyle(TQuickBorderStyle::bsDouble);
  b->HandleNeeded();
  qctest::Pump();  // painted by its root
  EXPECT_TRUE(IsEmbedded(b));
  EXPECT_EQ(b->ClientWidth(), 40);
  b->Perform(WM_NCPAINT, 1, 0);  // nothing drawn, nothing broken
  SetWindowPos(b->Handle(), nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(b->ClientWidth(), 40);
}

// The menu window: the appearance record, layout in columns with the scroll
// bar, the side submenus open to, the hit test, the highlight animation, the
// fly-away, the pan gesture, and the editor's slider menu pictured over the
// panel at 96 and 192 pixels per inch.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/menus/MenuTestEnv.h"

namespace {

using menutest::kPanel;
using menutest::MenuEnv;

// Checks menu windows by opening real popup menus on the headless desktop and inspecting them
// while their modal loop is still running. A test builds a menu, opens it through a script whose
// steps run whenever the loop would wait, reads sizes, selection, scroll position or pixels from
// the live window, and closes the menu so that the popup call returns. Input injected in one step
// takes effect after that step ends, so its result is read in a later one. Values needed after
// closing are copied into locals of the test. Work area, transparency, animation level and density
// are shared settings, so they are set before the menu opens.
class MenuWindow : public MenuEnv {
 protected:
  // Opens the menu, runs Check while it is shown, then closes it.
  void WhileShown(TQuickPopupMenu* M, int X, int Y, const std::function<void()>& Check) {
    // Check is a separate call, so an ASSERT that returns early from it still reaches
    // CloseAnyMenu, and the menu loop ends.
    Run(M, X, Y, {[&] {
          Check();
          CloseAnyMenu();
        }});
  }
  TQuickPopupMenu* TallMenu(int Count) {
    auto* m = new TQuickPopupMenu(Form);
    for (int i = 0; i < Count; ++i) AddItem(m->Items(), "Entry number " + std::to_string(i));
    return m;
  }
  static void SetWorkArea(RECT Work) {
    // The configuration is copied, changed and set again whole, which keeps the monitor's Bounds
    // and the other settings as they were.
    TDesktopConfig c = GetDesktopConfig();
    c.Monitors[0].WorkArea = Work;
    SetDesktopConfig(c);
  }
};

TEST_F(MenuWindow, MetricsAtScaleOne) {
  const TQuickMenuProp& p = *DefaultMenuProp();
  EXPECT_FLOAT_EQ(p.Scale, 1.0f);
  EXPECT_EQ(p.Border, 2);
  EXPECT_EQ(p.Margins.left, 2);
  EXPECT_EQ(p.Margins.bottom, 2);
  EXPECT_EQ(p.SeparatorMargin, 3);
  EXPECT_EQ(p.SeparatorThickness, 1);
  // A separator with its margin above and below takes 2 * 3 + 1 = 7 pixels.
  EXPECT_EQ(2 * p.SeparatorMargin + p.SeparatorThickness, 7);
  EXPECT_FLOAT_EQ(p.Fonts[0]->Height(), 11);
  EXPECT_FLOAT_EQ(p.Fonts[1]->Height(), 11);
  EXPECT_FLOAT_EQ(p.Fonts[2]->Height(), 9);
  EXPECT_FLOAT_EQ(p.Fonts[4]->Height(), 16);
  EXPECT_EQ(p.GutterWidth, 16);
  EXPECT_EQ(p.NoArrowWidth, 8);
  const int line = RoundEven(p.Fonts[0]->LineHeight());
  // The remainder is 1 only for a positive odd difference, so a row lower than its line of text
  // fails here too.
  EXPECT_EQ((p.ItemHeight - line) % 2, 1) << "row and line differ by an odd count";
  // With a line height of 14 the target is 17.5, which allows 16 to 19; the odd difference above
  // then leaves 17 or 19.
  EXPECT_NEAR(p.ItemHeight, 1.25 * p.Fonts[0]->LineHeight(), 1.5);
  // The default colours.
  EXPECT_EQ(p.Background, 13091513u);
  EXPECT_EQ(p.FrameColor, Brighten(13091513, -168));
  EXPECT_EQ(p.DisabledText, Blend(7695454, 13091513, 110));
}

TEST_F(MenuWindow, SetTintWithGreyKeepsLightnessAndDropsSaturation) {
  TQuickMenuProp p;
  p.Reset(1.0, false);
  double h, lBack, s, lHigh;
  // Only the two lightness values are kept; h and s are scratch outputs that the later calls
  // overwrite.
  RGBToHLS(p.Background, h, lBack, s);
  RGBToHLS(p.Highlight, h, lHigh, s);
  // Grey has no saturation, so the tinted colours must have three equal channels, which the loop
  // checks byte by byte.
  p.SetTint(0x808080);
  for (uint32_t c : {p.Background, p.Highlight}) {
    EXPECT_EQ(c & 0xFF, (c >> 8) & 0xFF) << std::hex << c;
    EXPECT_EQ(c & 0xFF, (c >> 16) & 0xFF) << std::hex << c;
  }
  double l2;
  RGBToHLS(p.Background, h, l2, s);
  // The colour is rounded to 8 bits per channel, so the lightness may move by one step of 1/255.
  EXPECT_NEAR(l2, lBack, 1.0 / 255);
  RGBToHLS(p.Highlight, h, l2, s);
  EXPECT_NEAR(l2, lHigh, 1.0 / 255);
  // The frame must be computed from the tinted background, not left at the value it had from
  // Reset.
  EXPECT_EQ(p.FrameColor, Brighten(p.Background, -168)) << "derived colours follow";
  // The editor's tint keeps its hue, saturation at most 0.3.
  p.Reset(1.0, false);
  // The tint goes onto fresh defaults; without the Reset above it would start from the colours the
  // grey tint left behind.
  p.SetTint(8946554);
  double hb, lb, sb, ht, lt, st;
  RGBToHLS(p.Background, hb, lb, sb);
  RGBToHLS(8946554, ht, lt, st);
  EXPECT_NEAR(hb, ht, 0.02);
  // A tint with saturation 0.5 may give at most 0.31, one with 0.2 at most 0.21; the extra 0.01 is
  // for rounding.
  EXPECT_LE(sb, std::min(st, 0.3) + 0.01);
}

TEST_F(MenuWindow, TallMenuWrapsIntoColumnsAndTooWideColumnsGetTheScrollBar) {
  TQuickPopupMenu* m = TallMenu(30);
  // A work area for a handful of rows.
  SetWorkArea(RECT{0, 0, 1920, 260});
  int firstHeight = 0;
  WhileShown(m, 100, 10, [&] {
    TQuickPopupMenuWindow* w = m->TopWindow();
    EXPECT_GE(w->ColumnCount, 2);
    EXPECT_FALSE(w->ScrollBar->Visible());
    EXPECT_LE(w->Height(), 260 - 13);
    // Kept outside the check because the second opening compares its height with this one, when
    // this window is gone.
    firstHeight = w->Height();
    // Items of the second column start at the top again.
    const TQuickMenuItemRec& second = w->Items[size_t(w->Columns[1].FirstItem)];
    // Top counts from the window's edge, so at scale one this is 2 + 2 = 4, the same start as in
    // the first column.
    EXPECT_EQ(second.Top, w->Props->Border + w->Props->Margins.top);
    EXPECT_EQ(second.Column, 1);
  });
  // Narrow too: the bar shows, the window grows by its height - 1.
  SetWorkArea(RECT{0, 0, 300, 260});
  WhileShown(m, 100, 10, [&] {
    TQuickPopupMenuWindow* w = m->TopWindow();
    ASSERT_TRUE(w->ScrollBar->Visible());
    // The work area is 300 wide and the window keeps one pixel free on each side, hence 298.
    EXPECT_EQ(w->Width(), 298);
    EXPECT_EQ(w->Height(), firstHeight + w->ScrollBar->Height() - 1);
    EXPECT_GT(w->ScrollBar->Max(), 0);
    EXPECT_EQ(w->ScrollBar->LineSize(), 50);
    EXPECT_EQ(w->ScrollBar->PageSize(), 200);
  });
  // The selection scrolls into view; the wheel scrolls the bar smoothly by a line.
  int afterEnd = -1, afterHome = -1, afterWheel = -1, max = 0;
  // Each key's effect is read one step later, since the loop has to handle the key before ScrollX
  // changes.
  Run(m, 100, 10, {[&] { Key(VK_END); },
                   [&] {
                     TQuickPopupMenuWindow* w = m->TopWindow();
                     max = w->ScrollBar->Max();
                     afterEnd = w->ScrollX;
                     Key(VK_HOME);
                   },
                   [&] {
                     afterHome = m->TopWindow()->ScrollX;
                     // The pointer is put over the menu window first, so that the wheel turn lands
                     // there. A negative delta scrolls towards the end.
                     InjectMouseMove(150, 50);
                     InjectMouseWheel(-WHEEL_DELTA);
                   },
                   [&] { AdvanceVirtualClock(1500); },
                   [&] {
                     afterWheel = m->TopWindow()->ScrollX;
                     CloseAnyMenu();
                   }});
  EXPECT_EQ(afterEnd, max);
  // The first column's left edge as the selection rule measures it: Left + margin - border.
  EXPECT_EQ(afterHome, 2 + 2 + 2 - 2);
  EXPECT_EQ(afterWheel, afterHome + 50);
  // One column wide with poSingleColumn, bar shown whenever there are columns.
  m->SetOptions(TQuickPopupOptions(m->Options() | QPO(poSingleColumn)));
  // This is the wide work area that needed no bar above, so a bar now comes from the single-column
  // option and not from lack of room.
  SetWorkArea(RECT{0, 0, 1920, 260});
  WhileShown(m, 100, 10, [&] {
    TQuickPopupMenuWindow* w = m->TopWindow();
    int widest = 0;
    for (const auto& c : w->Columns) widest = std::max(widest, c.Width);
    // At scale one the frame and margins add 2 * 2 + 2 + 2 = 8 pixels to the widest column.
    EXPECT_EQ(w->Width(), widest + 2 * w->Props->Border + w->Props->Margins.left + w->Props->Margins.right);
    EXPECT_TRUE(w->ScrollBar->Visible());
  });
}

TEST_F(MenuWindow, RootWindowStaysInsideTheWorkAreaOfItsMonitor) {
  TDesktopConfig c = GetDesktopConfig();
  TMonitorConfig second;
  second.Bounds = RECT{1920, 0, 3840, 1080};
  // The work area starts 100 below the monitor's top, so the point (3830, 50) lies above it and
  // close to the right edge; the window has to be moved both down and left.
  second.WorkArea = RECT{1920, 100, 3840, 1080};
  c.Monitors.push_back(second);
  SetDesktopConfig(c);
  TQuickPopupMenu* m = SliderMenu();
  WhileShown(m, 3830, 50, [&] {
    const RECT r = m->TopWindow()->BoundsRect();
    EXPECT_LE(r.right, 3840 - 1);
    EXPECT_GE(r.left, 1920 + 1);
    // One pixel is kept free inside the work area, so the top is 101 and not 100.
    EXPECT_EQ(r.top, 100 + 1);
  });
  // Right alignment puts the right edge at the point; PopupSide 4 opens above it.
  m->SetAlignment(paRight);
  m->SetPopupSide(4);
  WhileShown(m, 1000, 800, [&] {
    const RECT r = m->TopWindow()->BoundsRect();
    // The right edge of a RECT is exclusive: 1001 means that the last pixel column is the one at x
    // = 1000. In the same way a bottom of 800 ends the window on row 799, just above the point.
    EXPECT_EQ(r.right, 1001);
    EXPECT_EQ(r.bottom, 800);
  });
}

TEST_F(MenuWindow, ScrolledContentMatchesAFullRepaint) {
  TQuickPopupMenu* m = TallMenu(30);
  SetWorkArea(RECT{0, 0, 300, 260});
  WhileShown(m, 100, 10, [&] {
    TQuickPopupMenuWindow* w = m->TopWindow();
    ASSERT_TRUE(w->ScrollBar->Visible());
    // Paints whatever is still pending from opening, so that PaintedArea later counts only what
    // scrolling causes.
    UpdateWindow(w->Handle());
    // Reads the content area alone; the frame and the scroll bar do not move with the content.
    auto grab = [&] {
      std::vector<uint32_t> px;
      const RECT c = w->ContentRect();
      for (int y = c.top; y < c.bottom; ++y)
        for (int x = c.left; x < c.right; ++x) px.push_back(ReadWindowPixel(w->Handle(), x, y));
      return px;
    };
    // A short move, a jump to the end and a long way back cover both directions.
    for (int pos : {37, w->ScrollBar->Max(), 5}) {
      // Taken before SetPosition changes ScrollX. Going from 0 to 37 gives a step of 37, so at
      // most 37 pixel columns of content may be painted.
      const int step = std::abs(pos - w->ScrollX);
      w->PaintedArea = 0;
      w->ScrollBar->SetPosition(pos);
      ASSERT_EQ(w->ScrollX, pos);
      UpdateWindow(w->Handle());
      // Only the uncovered strip is painted again; the rest moved.
      const RECT c = w->ContentRect();
      EXPECT_GT(w->PaintedArea, 0);
      EXPECT_LE(w->PaintedArea, int64_t(step) * c.Height()) << "at " << pos;
      // The scrolled pixels must be grabbed before Invalidate, which makes the window paint
      // everything afresh for the comparison.
      const std::vector<uint32_t> scrolled = grab();
      w->Invalidate();
      UpdateWindow(w->Handle());
      EXPECT_EQ(scrolled, grab()) << "at " << pos;
    }
  });
}

TEST_F(MenuWindow, GutterAndArrowColumnsShowWhenAskedOrNeededAndHideIfChildItemsOnlyAtTheRoot) {
  struct TCase {
    bool HideGutter, HideArrows, Checked, Children;
    bool Gutter, Arrows;
  };
  // A hide option gives way when an item needs the column: in the third case the check mark brings
  // the gutter back, in the fourth the child item brings the arrows back.
  const TCase cases[] = {
      {false, false, false, false, true, true},  {true, true, false, false, false, false},
      {true, true, true, false, true, false},    {true, true, false, true, false, true},
  };
  for (const TCase& c : cases) {
    auto* m = new TQuickPopupMenu(Form);
    TQuickMenuItem* a = AddItem(m->Items(), "&Alpha");
    AddItem(m->Items(), "&Beta")->SetChecked(c.Checked);
    if (c.Children) AddItem(a, "Inner");
    m->SetOptions(TQuickPopupOptions((c.HideGutter ? QPO(poHideGutter) : 0) | (c.HideArrows ? QPO(poHideSubArrows) : 0)));
    WhileShown(m, 200, 150, [&] {
      TQuickPopupMenuWindow* w = m->TopWindow();
      EXPECT_EQ(w->HasGutter, c.Gutter);
      EXPECT_EQ(w->HasArrows, c.Arrows);
      const TQuickMenuProp& p = *w->Props;
      // At scale one the third case gives 16 for the gutter and 8 for the missing arrows, 24 in
      // all. The column may be wider because of other items, so this is a lower bound.
      const int extra = (c.Gutter ? p.GutterWidth : p.NoGutterWidth) + (c.Arrows ? p.ArrowWidth : p.NoArrowWidth);
      const int text = p.Fonts[0]->TextExtent("&Alpha").cx + 1;
      EXPECT_GE(w->Columns[0].Width, text + extra);
    });
    m->Free();
  }
  // An item kept for the root window only.
  auto* m = new TQuickPopupMenu(Form);
  TQuickMenuItem* sub = AddItem(m->Items(), "&Sub");
  // AddItem gave the item the click counter; it is removed so that this one serves just as the
  // parent of a submenu.
  sub->OnClick = {};
  AddItem(m->Items(), "&Root only", QMF(qmfHideIfChild));
  AddItem(sub, "&Shown");
  AddItem(sub, "&Hidden here", QMF(qmfHideIfChild));
  Run(m, 200, 150, {[&] { Key(VK_DOWN); Key(VK_RIGHT); },
                    [&] {
                      ASSERT_EQ(m->Windows().size(), 2u);
                      TQuickPopupMenuWindow* root = m->Windows()[0];
                      TQuickPopupMenuWindow* w = m->Windows()[1];
                      EXPECT_FALSE(root->ItemRect(m->Items()->Items(1)).IsEmpty());
                      // A hidden item has an empty rectangle, while the item with the same flag in
                      // the root window has a real one.
                      EXPECT_TRUE(w->ItemRect(sub->Items(1)).IsEmpty());
                      // The submenu has a single visible item, so however the selection wraps, two
                      // presses must end on it; landing on the hidden item would show up in the
                      // next step.
                      Key(VK_DOWN);
                      Key(VK_DOWN);
                    },
                    [&] {
                      EXPECT_EQ(m->TopWindow()->Selection, sub->Items(0)) << "the hidden item is skipped";
                      CloseAnyMenu();
                    }});
}

TEST_F(MenuWindow, GapBetweenColumnsBelongsToTheColumnBefore) {
  TQuickPopupMenu* m = TallMenu(6);
  // The break puts items 0 to 2 in the first column and 3 to 5 in the second.
  m->Items()->Items(3)->SetBreak(mbBarBreak);
  WhileShown(m, 100, 10, [&] {
    TQuickPopupMenuWindow* w = m->TopWindow();
    ASSERT_EQ(w->ColumnCount, 2);
    const TQuickMenuItemRec& a = w->Items[0];
    const TQuickMenuItemRec& b = w->Items[3];
    // Both columns start at the same top, so this height runs through row 0 and row 3 alike and
    // only x decides the hit.
    const int y = (a.Top + a.Bottom) / 2;
    EXPECT_EQ(w->ItemAt(a.Right + 1, y), m->Items()->Items(0)) << "in the gap";
    // The last pixel before the second column's left margin still counts as part of the gap.
    EXPECT_EQ(w->ItemAt(b.Left - 1 - w->Props->Margins.left, y), m->Items()->Items(0));
    EXPECT_EQ(w->ItemAt(b.Left + 1, y), m->Items()->Items(3));
    EXPECT_EQ(w->ItemAt(a.Left, w->Items[2].Bottom + 1), nullptr) << "below the column's last item";
    // The frame is 2 pixels wide at scale one, so x = 1 lies on it.
    EXPECT_EQ(w->ItemAt(1, y), nullptr) << "on the frame";
  });
}

TEST_F(MenuWindow, SubmenusNearTheRightEdgeOpenLeftAndKeepThatSide) {
  auto* m = new TQuickPopupMenu(Form);
  TQuickMenuItem* a = AddItem(m->Items(), "&Submenu here");
  TQuickMenuItem* b = AddItem(a, "Deeper &level");
  AddItem(b, "Leaf &one");
  AddItem(a, "Other");
  a->OnClick = {};
  b->OnClick = {};
  for (bool nearEdge : {false, true}) {
    // At x = 1860 there are 60 pixels left to the screen's edge, too few for a submenu to the
    // right of the root window.
    const int x = nearEdge ? 1920 - 60 : 300;
    Run(m, x, 100, {[&] { Key(VK_DOWN); Key(VK_RIGHT); },
                    [&] { Key(VK_DOWN); Key(VK_RIGHT); },
                    [&] {
                      ASSERT_EQ(m->Windows().size(), 3u);
                      auto* w0 = m->Windows()[0];
                      auto* w1 = m->Windows()[1];
                      auto* w2 = m->Windows()[2];
                      if (nearEdge) {
                        EXPECT_LT(w1->Left(), w0->Left());
                        // The second submenu goes left as well, so the side chosen for the first
                        // is carried on instead of the windows folding back over each other.
                        EXPECT_LT(w2->Left(), w1->Left());
                        EXPECT_EQ(w1->Props->OpenLeft, 1);
                        EXPECT_EQ(w2->Props->OpenLeft, 1);
                      } else {
                        // A submenu may overlap its parent by twice the border and one pixel more,
                        // 5 pixels at scale one.
                        EXPECT_GE(w1->Left(), w0->Left() + w0->Width() - 2 * w0->Props->Border - 1);
                        EXPECT_GT(w2->Left(), w1->Left());
                        EXPECT_EQ(w2->Props->OpenLeft, 0);
                      }
                      EXPECT_LE(w0->Left() + w0->Width(), 1920 - 1);
                      CloseAnyMenu();
                    }});
  }
}

TEST_F(MenuWindow, KnobWidthGrowsWithTheTrackUpTo127ThenIs128) {
  // The window is a local, so it is destroyed before TearDown frees the form that owns it.
  TQuickPopupMenuWindow w(Form);
  struct TCase {
    int Track, Knob;
  };
  // The expected widths fit Track / 4 + 2 in whole numbers with a ceiling of 128: 100 gives 25 + 2
  // = 27, 503 gives 125 + 2 = 127, and 504 gives 126 + 2 = 128.
  for (const TCase c : {TCase{0, 2}, TCase{100, 27}, TCase{503, 127}, TCase{504, 128}, TCase{2000, 128}}) {
    w.ScrollBar->SetArrowsWidth(23);
    // The two arrows take 2 * 23 = 46 pixels, so the track that remains is exactly c.Track.
    w.ScrollBar->SetBounds(0, 0, c.Track + 46, 17);
    ASSERT_EQ(w.ScrollBar->TrackLength(), c.Track);
    // Starts at a value no case expects, so a call that leaves it unset fails.
    int k = -1;
    w.ScrollBarSetKnobWidth(w.ScrollBar, k);
    EXPECT_EQ(k, c.Knob) << c.Track;
  }
}

TEST_F(MenuWindow, HighlightBlendStartsAt176AndReaches256AsHoverSettles) {
  // SetUp chose 2; the animation tests raise it to 3 before the menu opens, and TearDown puts 2
  // back.
  DispSettings.FancyAnimations = 3;
  TQuickPopupMenu* m = SliderMenu();
  TMenuItem* reset = m->Items()->Items(0);
  TMenuItem* edit = m->Items()->Items(2);
  WhileShown(m, 200, 150, [&] {
    TQuickPopupMenuWindow* w = m->TopWindow();
    const TQuickMenuProp& p = *w->Props;
    // Ends the opening animation by hand, as its fade would otherwise mix into the pixels compared
    // below.
    w->Appear = 0;
    w->SelectItem(reset, false, false);
    auto rowPixel = [&](TMenuItem* it) {
      UpdateWindow(w->Handle());
      const RECT r = w->ItemRect(it);
      return ReadWindowPixel(w->Handle(), r.right - 3, r.top + 2);
    };
    // A weight of 176 out of 256 is 0.6875, so a row is clearly marked in its first frame.
    EXPECT_EQ(rowPixel(reset), ControlColorToSurface(Blend(p.Highlight, p.Background, 176)));
    // Frames by hand: Hover approaches 1.75 x Scale.
    for (int i = 0; i < 200; ++i) w->AnimStep();
    EXPECT_FLOAT_EQ(w->Items[0].Hover, 1.75f * p.Scale);
    EXPECT_EQ(rowPixel(reset), ControlColorToSurface(Blend(p.Highlight, p.Background, 256)));
    // Moving on: the old row is plain at once while its Hover decays.
    w->SelectItem(edit, false, false);
    w->AnimStep();
    EXPECT_GT(w->Items[0].Hover, 0);
    EXPECT_LT(w->Items[0].Hover, 1.75f * p.Scale);
    // One step multiplies the settled value by MidFactor, so exactly one AnimStep may run between
    // the new selection and this line.
    EXPECT_NEAR(w->Items[0].Hover, 1.75f * p.Scale * w->MidFactor, 1e-4);
    EXPECT_EQ(rowPixel(reset), ControlColorToSurface(p.Background));
  });
}

TEST_F(MenuWindow, ItemsAppearLowerOnesLaterAndTheAnimationEnds) {
  DispSettings.FancyAnimations = 3;
  TQuickPopupMenu* m = SliderMenu();
  TMenuItem* low = m->Items()->Items(3);
  auto ink = [&](TQuickPopupMenuWindow* w) {
    UpdateWindow(w->Handle());
    const RECT r = w->ItemRect(low);
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left + 20; x < r.right; ++x)
        n += (ReadWindowPixel(w->Handle(), x, y) & 0xFF) < 0x60;  // dark text on the light background
    return n;
  };
  int atOpen = 0, settled = 0;
  // Both start at the opposite of what is expected, so a step that did not run cannot pass the
  // checks.
  float appearAtOpen = 0, appearSettled = 1;
  Run(m, 200, 150, {[&] {
                      TQuickPopupMenuWindow* w = m->TopWindow();
                      appearAtOpen = w->Appear;
                      atOpen = ink(w);
                      // The frames due in this second are handled after the step returns, so the
                      // settled state is read in the next step.
                      AdvanceVirtualClock(1000);
                    },
                    [&] {
                      TQuickPopupMenuWindow* w = m->TopWindow();
                      appearSettled = w->Appear;
                      settled = ink(w);
                      CloseAnyMenu();
                    }});
  EXPECT_FLOAT_EQ(appearAtOpen, 1.0f);
  EXPECT_EQ(appearSettled, 0.0f);
  // Makes sure the row really has text to count, as the comparison below is made against half of
  // this number.
  EXPECT_GT(settled, 30);
  EXPECT_LT(atOpen, settled / 2) << "the lower rows are still faint when the window opens";
}

TEST_F(MenuWindow, HighlightFrameRepaintsOnlyTheRowsThatMove) {
  DispSettings.FancyAnimations = 3;
  TQuickPopupMenu* m = SliderMenu();
  WhileShown(m, 200, 150, [&] {
    TQuickPopupMenuWindow* w = m->TopWindow();
    w->Appear = 0;
    w->SelectItem(m->Items()->Items(0), false, false);
    UpdateWindow(w->Handle());
    // A few frames raise the first row's Hover above zero, so that it has something to decay from
    // once the selection moves.
    for (int i = 0; i < 3; ++i) w->AnimStep(), UpdateWindow(w->Handle());
    w->SelectItem(m->Items()->Items(2), false, false);
    // Paints the change of selection itself, which must not count towards the frame measured next.
    UpdateWindow(w->Handle());
    w->PaintedArea = 0;
    w->AnimStep();
    UpdateWindow(w->Handle());
    const RECT a = w->ItemRect(m->Items()->Items(0)), b = w->ItemRect(m->Items()->Items(2));
    // The sum is exact: the row that fades out and the row that lights up, with nothing between or
    // around them.
    EXPECT_EQ(w->PaintedArea, int64_t(a.Width()) * a.Height() + int64_t(b.Width()) * b.Height());
  });
}

TEST_F(MenuWindow, WindowsBelowTheHoverWindowFadeDownByTheAlphaStep) {
  TDesktopConfig c = GetDesktopConfig();
  c.CompositionEnabled = true;
  SetDesktopConfig(c);
  DispSettings.MenuTransparency = 1;
  // Comes after both settings are changed, so the menu properties are rebuilt under them.
  ResetMenuProps();
  ASSERT_EQ(MenuTransparencyMode(), 2);
  auto* m = new TQuickPopupMenu(Form);
  TQuickMenuItem* sub = AddItem(m->Items(), "&Sub");
  sub->OnClick = {};
  TQuickMenuItem* leaf = AddItem(sub, "&Leaf");
  AddItem(m->Items(), "&Other");
  int rootAlpha = 0, subAlpha = 0, rootBack = 0;
  Run(m, 200, 150,
      {[&] { Key(VK_DOWN); Key(VK_RIGHT); },
       [&] {
         const POINT p = ItemCentre(m, leaf);
         // The pointer comes in from 20 pixels to the right, so the second message is a real
         // movement onto the item.
         InjectMouseMove(p.x + 20, p.y);
         InjectMouseMove(p.x, p.y);
       },
       [&] {
         EXPECT_EQ(m->HoverWindow(), m->Windows()[1]);
         AdvanceVirtualClock(3000);  // the fades run on the animation frames
       },
       [&] {
         rootAlpha = m->Windows()[0]->Alpha();
         subAlpha = m->Windows()[1]->Alpha();
         // Back on the root window: it fades up again.
         const POINT p = ItemCentre(m, m->Items()->Items(1));
         InjectMouseMove(p.x, p.y);
       },
       [&] { AdvanceVirtualClock(2000); },
       [&] {
         // With no window left this gives 0, which fails the check below instead of reading past
         // the end of an empty list.
         rootBack = m->Windows().empty() ? 0 : m->Windows()[0]->Alpha();
         CloseAnyMenu();
       }});
  EXPECT_EQ(subAlpha, 251);
  // The root window is one level below the hovered submenu and loses one step: 251 - 40 = 211.
  EXPECT_EQ(rootAlpha, 251 - 40);
  EXPECT_EQ(rootBack, 251);
}

TEST_F(MenuWindow, FlyAwayWindowOutlivesItsMenuAndFreesItselfAfterItsFade) {
  TDesktopConfig c = GetDesktopConfig();
  c.CompositionEnabled = true;
  c.MinimizeAnimation = true;
  SetDesktopConfig(c);
  TQuickPopupMenu* m = SliderMenu();
  const int before = Application->ComponentCount();
  // Return picks the first item and closes the menu, so the script needs no closing step.
  Run(m, 200, 150, {[&] { Key(VK_DOWN); Key(VK_RETURN); }});
  EXPECT_FALSE(IsMenuOpen());
  ASSERT_EQ(Application->ComponentCount(), before + 1) << "the flying window belongs to the application";
  // Components are numbered from 0 in order of insertion, so the old count is the index of the new
  // one.
  auto* fly = dynamic_cast<TQuickPopupMenuWindow*>(Application->Components(before));
  ASSERT_NE(fly, nullptr);
  EXPECT_EQ(fly->Menu, nullptr);
  EXPECT_NE(fly->Snapshot, nullptr);
  // Gives the fade at most 100 * 20 = 2000 ms of virtual time and stops as soon as the window is
  // gone. The fly pointer must not be used after this loop.
  for (int i = 0; i < 100 && Application->ComponentCount() > before; ++i) {
    AdvanceVirtualClock(20);
    // Lets the messages that follow from the advanced clock be handled, as no menu loop is running
    // any more to do it.
    qctest::Pump();
  }
  EXPECT_EQ(Application->ComponentCount(), before);
  EXPECT_EQ(Clicks.Count, 1);
}

TEST_F(MenuWindow, PanGestureScrollsByTheFingersTravel) {
  TQuickPopupMenu* m = TallMenu(30);
  SetWorkArea(RECT{0, 0, 300, 260});
  WhileShown(m, 100, 10, [&] {
    TQuickPopupMenuWindow* w = m->TopWindow();
    ASSERT_TRUE(w->ScrollBar->Visible());
    w->ScrollBar->SetSmoothingTime(0);  // at once, so the position reads back directly
    // Through the window system, as a touch screen delivers it.
    auto pan = [&](int x, int y, DWORD flags) {
      // A gesture carries screen coordinates, while the finger positions are easier to give
      // relative to the window.
      const POINT at = w->ClientToScreen(POINT{x, y});
      GESTUREINFO g;
      g.dwID = GID_PAN;
      g.dwFlags = flags;
      g.ptsLocation = {int16_t(at.x), int16_t(at.y)};
      ASSERT_NE(InjectGesture(w->Handle(), g), nullptr);
      qctest::Pump();
    };
    pan(200, 50, GF_BEGIN);
    pan(140, 52, 0);
    // The finger went left from 200 to 140, which moves the content on by 60; the 2 pixels of
    // vertical drift do not count.
    EXPECT_EQ(w->ScrollX, 60);
    // Each gesture message brings a handle that its receiver has to close; a count above zero
    // means one was leaked.
    EXPECT_EQ(OpenGestureInfoHandleCount(), 0);
    bool handled = false;
    // Called directly, since this checks the handler's answer alone: handled has to stay false so
    // that others may deal with the gesture.
    w->FormGesture(w, TGestureEventInfo{igiPan + 1, POINT{0, 0}, 0}, handled);
    EXPECT_FALSE(handled) << "other gestures are not handled";
  });
}

// ---- pictures

struct TPictureCase {
  int PPI;
  const char* Name;
};
// GoogleTest finds this by overload and prints the density instead of the raw bytes of the struct.
void PrintTo(const TPictureCase& c, std::ostream* os) { *os << c.PPI << " ppi"; }

class MenuPicture : public MenuWindow, public ::testing::WithParamInterface<TPictureCase> {};

TEST_P(MenuPicture, SliderMenuOverThePanel) {
  const TPictureCase pc = GetParam();
  DispSettings.MenuTransparency = 1;
  ApplyDensities(96, pc.PPI, 96, 96, pc.PPI);
  ResetMenuProps();
  // Has to follow ResetMenuProps, which would replace the tint with the default colours.
  DefaultMenuProp()->SetTint(8946554);
  // Composition is left as the desktop has it here; the fade test turns it on and gets mode 2 from
  // the same setting.
  ASSERT_EQ(MenuTransparencyMode(), 1);
  Form->SetBounds(kFormX, kFormY, 600, 600);
  Panel->SetBounds(0, 0, 600, 600);
  TQuickPopupMenu* m = SliderMenu();
  const POINT at{kFormX + 40, kFormY + 30};
  TDesktopImage img;
  RECT wr{};
  std::vector<RECT> rows;
  uint32_t frame = 0, back = 0;
  int alpha = 0;
  Run(m, at.x, at.y, {[&] { Key(VK_DOWN); },
                      [&] {
                        TQuickPopupMenuWindow* w = m->TopWindow();
                        UpdateWindow(w->Handle());
                        wr = w->BoundsRect();
                        for (int i = 0; i < m->Items()->Count(); ++i) {
                          RECT r = w->ItemRect(m->Items()->Items(i));
                          // Item rectangles are relative to the window; the window's origin is
                          // added because the desktop picture is read later in screen coordinates.
                          rows.push_back(RECT{r.left + wr.left, r.top + wr.top, r.right + wr.left, r.bottom + wr.top});
                        }
                        frame = w->Props->FrameColor;
                        back = w->Props->Background;
                        alpha = w->Alpha();
                        // Taken inside the step, while the menu is still on the screen; Escape
                        // closes it afterwards.
                        img = ComposeDesktop();
                        Key(VK_ESCAPE);
                      }});
  ASSERT_FALSE(rows.empty());
  // The picture: the menu and a margin of panel around it.
  TDesktopImage crop;
  crop.width = wr.Width() + 40;
  crop.height = wr.Height() + 40;
  for (int y = 0; y < crop.height; ++y)
    for (int x = 0; x < crop.width; ++x) crop.pixels.push_back(img.Pixel(wr.left - 20 + x, wr.top - 20 + y));
  EXPECT_TRUE(WriteImagePng(PngPath(pc.Name), crop));
  EXPECT_EQ(alpha, 251);
  // The translucent window mixes with the panel below, at its frame and inside.
  const uint32_t panel = ControlColorToSurface(kPanel) & 0xFFFFFFu;
  auto expectMix = [&](POINT p, uint32_t own) {
    const uint32_t got = img.Pixel(p.x, p.y) & 0xFFFFFFu;
    own = ControlColorToSurface(own) & 0xFFFFFFu;
    for (int ch = 0; ch < 24; ch += 8) {
      const int o = (own >> ch) & 0xFF, b = (panel >> ch) & 0xFF, g = (got >> ch) & 0xFF;
      // At alpha 251 the window gives 251 parts and the panel 4. With 200 over 50 that is (50200 +
      // 200) / 255, about 197.6.
      EXPECT_NEAR(g, (o * 251 + b * 4) / 255.0, 1.5) << "channel " << ch << " at " << p.x << "," << p.y;
    }
    return got != own;
  };
  expectMix(POINT{wr.left, wr.top + wr.Height() / 2}, frame);
  EXPECT_TRUE(expectMix(POINT{rows[2].right - 3, rows[2].top + 2}, back)) << "the background is not opaque";
  // The highlighted row ("&Reset") differs from a plain one at a spot without text.
  auto at2 = [&](const RECT& r) { return img.Pixel(r.right - 3, r.top + 2); };
  EXPECT_NE(at2(rows[0]), at2(rows[2]));
  EXPECT_NE(at2(rows[2]) & 0xFFFFFFu, ControlColorToSurface(kPanel) & 0xFFFFFFu);
  // Ink of every text row lies inside its row, and there is ink.
  for (size_t i : {size_t(0), size_t(2), size_t(3), size_t(4)}) {
    const RECT r = rows[i];
    // Each row is compared with its own background, because the first one is highlighted.
    const uint32_t rb = at2(r);
    // The start values are crossed, so a row without ink ends with inkBottom below inkTop and
    // fails.
    int inkTop = 1 << 30, inkBottom = -1;
    const RECT wide{r.left, r.top - 6, r.right - 20, r.bottom + 6};
    for (int y = wide.top; y < wide.bottom; ++y)
      for (int x = wide.left + 20; x < wide.right; ++x) {
        if (y >= r.top && y < r.bottom) {
          if (img.Pixel(x, y) != rb) inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y);
        }
      }
    EXPECT_GE(inkBottom, inkTop) << "row " << i << " has no ink";
    // Ink on the first or last pixel row would suggest text cut off at the edge, so both have to
    // stay clear.
    EXPECT_GT(inkTop, r.top) << "row " << i;
    EXPECT_LT(inkBottom, r.bottom - 1) << "row " << i;
  }
}

TEST_F(MenuWindow, TitlesRadioItemsShortcutsAndSubmenuArrowsArePainted) {
  Form->SetBounds(kFormX, kFormY, 600, 600);
  Panel->SetBounds(0, 0, 600, 600);
  auto* m = new TQuickPopupMenu(Form);
  // A dash with text after it makes a title, while the bare dash in WheelMenu makes a separator;
  // the height check below confirms the title.
  AddItem(m->Items(), "-Band settings");
  TQuickMenuItem* r1 = AddItem(m->Items(), "&Low shelf");
  TQuickMenuItem* r2 = AddItem(m->Items(), "&Peaking");
  r1->SetRadioItem(true);
  r2->SetRadioItem(true);
  r2->SetChecked(true);
  AddItem(m->Items(), "&Copy")->SetShortCut(TShortCut(scCtrl | 'C'));
  TQuickMenuItem* more = AddItem(m->Items(), "&More");
  AddItem(more, "Inner");
  TDesktopImage img;
  RECT wr{}, title{}, shortcut{}, arrow{};
  uint32_t titleBack = 0;
  WhileShown(m, kFormX + 40, kFormY + 30, [&] {
    TQuickPopupMenuWindow* w = m->TopWindow();
    UpdateWindow(w->Handle());
    wr = w->BoundsRect();
    auto screen = [&](TMenuItem* it) {
      RECT r = w->ItemRect(it);
      return RECT{r.left + wr.left, r.top + wr.top, r.right + wr.left, r.bottom + wr.top};
    };
    title = screen(m->Items()->Items(0));
    shortcut = screen(m->Items()->Items(3));
    arrow = screen(more);
    EXPECT_EQ(title.bottom - title.top, w->Props->TitleHeight);
    titleBack = ControlColorToSurface(w->Props->TitleBackground);
    img = ComposeDesktop();
  });
  TDesktopImage crop;
  crop.width = wr.Width() + 40;
  crop.height = wr.Height() + 40;
  for (int y = 0; y < crop.height; ++y)
    for (int x = 0; x < crop.width; ++x) crop.pixels.push_back(img.Pixel(wr.left - 20 + x, wr.top - 20 + y));
  EXPECT_TRUE(WriteImagePng(PngPath("menu_features_96"), crop));
  auto inkIn = [&](RECT r, uint32_t back) {
    int n = 0;
    // The top byte is masked out, so pixels count as different by colour alone.
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += (img.Pixel(x, y) & 0xFFFFFFu) != (back & 0xFFFFFFu);
    return n;
  };
  EXPECT_EQ(img.Pixel(title.right - 2, title.top + 1) & 0xFFFFFFu, titleBack & 0xFFFFFFu) << "title background";
  // Sampled near the top right corner of a row, away from its text, and used for the arrow's row
  // as well.
  const uint32_t back = img.Pixel(shortcut.right - 2, shortcut.top + 1);
  // The shortcut text sits at the right of its row, the arrow in the last column.
  EXPECT_GT(inkIn(RECT{shortcut.right - 60, shortcut.top, shortcut.right - 16, shortcut.bottom}, back), 10);
  EXPECT_GT(inkIn(RECT{arrow.right - 16, arrow.top, arrow.right, arrow.bottom}, back), 10);
  // The row without children must be plain in the same place, which shows that the ink counted
  // above comes from the arrow and not from something drawn in every row.
  EXPECT_EQ(inkIn(RECT{shortcut.right - 12, shortcut.top, shortcut.right, shortcut.bottom}, back), 0)
      << "no arrow without children";
}

// The density also becomes the test's name suffix, so two cases with the same PPI would clash;
// separate picture names keep one case from overwriting the other's file.
INSTANTIATE_TEST_SUITE_P(Densities, MenuPicture,
                         ::testing::Values(TPictureCase{96, "menu_slider_96"}, TPictureCase{192, "menu_slider_192"}),
                         [](const auto& info) { return std::to_string(info.param.PPI); });

}  // namespace

// The paint list: what gets an item, what each item's region is, what an
// invalidation reaches, and the pixels a root paint produces.
#include <gtest/gtest.h>

#include <memory>

#include "tests/controls/ControlsTestEnv.h"

namespace qctest {
namespace {

class PaintList : public QuickEnv {
 protected:
  // The item of a control in a container's list, or none.
  static const TQuickPaintItem* ItemOf(TWinControl* container, TControl* c) {
    TQuickPaintList* l = QuickCanvasOf(container)->PaintList();
    for (int i = 0; i < l->Count(); ++i)
      if (l->Item(i)->Control == c) return l->Item(i);
    return nullptr;
  }
  static void Rebuild(TWinControl* root) {
    TQuickPaintList* l = QuickCanvasOf(root)->PaintList();
    l->Valid = 0;
    RECT r{};
    HRGN none = nullptr;
    l->FindItemClip(nullptr, r, none);  // reading never rebuilds
    InvalidateChildRect(root, root, RECT{0, 0, 0, 0});  // a redraw request rebuilds
  }
  static TRegion ItemRegion(const TQuickPaintItem* it) {
    if (!it->Region) return TRegion(it->Bounds);
    TRegion r;
    CombineRgn(r.Handle(), it->Region, nullptr, RGN_COPY);
    return r;
  }
};

TEST_F(PaintList, RootPaintsChildrenIntoItsWindow) {
  auto* root = MakeRoot(0xFF202020u);
  Add(root, 10, 10, 50, 30, 0xFFFF0000u);
  Add(root, 40, 20, 50, 30, 0xFF00FF00u);
  EXPECT_EQ(Pixel(5, 5), 0xFF202020u);
  EXPECT_EQ(Pixel(15, 15), 0xFFFF0000u);
  EXPECT_EQ(Pixel(45, 25), 0xFF00FF00u);  // the later child is on top
  EXPECT_EQ(Pixel(85, 45), 0xFF00FF00u);
}

TEST_F(PaintList, ItemsAreTopMostFirstAndClippedByOpaqueControlsAbove) {
  auto* root = MakeRoot();
  auto* a = Add(root, 10, 10, 50, 30, 0xFFFF0000u);
  auto* b = Add(root, 40, 20, 50, 30, 0xFF00FF00u);
  Pump();
  TQuickPaintList* l = QuickCanvasOf(root)->PaintList();
  ASSERT_EQ(l->Count(), 3);
  EXPECT_EQ(l->Item(0)->Control, b);
  EXPECT_EQ(l->Item(1)->Control, a);
  EXPECT_EQ(l->Item(2)->Control, root);
  EXPECT_EQ(l->Item(0)->Kind, pkWindowless);
  EXPECT_EQ(l->Item(2)->Kind, pkBackground);
  // b is whole: no region. a is an L: a region without b's part.
  EXPECT_EQ(l->Item(0)->Region, nullptr);
  TRegion ra = ItemRegion(l->Item(1));
  TRegion want(10, 10, 60, 40);
  want.Diff(RECT{40, 20, 90, 50});
  EXPECT_TRUE(ra == want);
  EXPECT_EQ(l->Item(1)->OffsetX, 10);
  EXPECT_EQ(l->Item(1)->OffsetY, 10);
  // The background excludes both.
  TRegion bg = ItemRegion(l->Item(2));
  TRegion wantBg(0, 0, 200, 100);
  wantBg.Diff(RECT{10, 10, 60, 40});
  wantBg.Diff(RECT{40, 20, 90, 50});
  EXPECT_TRUE(bg == wantBg);
}

// What hides what: an opaque sibling above hides, a translucent, transparent,
// unpainted or hidden one does not.
TEST_F(PaintList, CoveredChildrenGetNoItemAndTheirInvalidateReachesNoWindow) {
  struct Case {
    const char* name;
    int alpha;
    uint32_t extraFlags;
    bool visible;
    bool covered;
  } cases[] = {
      {"opaque", 256, 0, true, true},
      {"translucent", 128, 0, true, false},
      {"transparent", 256, qfTransparent, true, false},
      {"unpainted", 256, qfUnpainted, true, false},
      {"hidden", 256, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* root = MakeRoot();
    auto* below = Add(root, 20, 20, 40, 30, 0xFFFF0000u);
    auto* above = Add(root, 10, 10, 100, 60, 0xFF0000FFu);
    above->SetQuickFlags(above->QuickFlags() | c.extraFlags);
    SetPaintAlpha(above, c.alpha);
    above->SetVisible(c.visible);
    Pump();
    HWND h = root->WindowHandle();
    ASSERT_TRUE(UpdateRegion(h).IsEmpty());
    EXPECT_EQ(ItemOf(root, below) == nullptr, c.covered);
    below->Invalidate();
    EXPECT_EQ(UpdateRegion(h).IsEmpty(), c.covered);
    if (!c.covered) {
      EXPECT_TRUE(UpdateRegion(h) == TRegion(20, 20, 60, 50));
    }
    Pump();
    root->Free();
  }
}

TEST_F(PaintList, InvalidateOfAWindowlessControlIsItsOwnRectangle) {
  // The whole-control rectangle is limited to the control before it moves.
  auto* root = MakeRoot();
  auto* c = Add(root, 150, 70, 30, 20, 0xFFFF0000u);
  Pump();
  c->Invalidate();
  EXPECT_TRUE(UpdateRegion(root->WindowHandle()) == TRegion(150, 70, 180, 90));
}

TEST_F(PaintList, TranslucentEmbeddedChildHidesNothingAndAtZeroPaintsNothing) {
  auto* root = MakeRoot(0xFF202020u);
  auto* emb = Add<TFillCustom>(root, 20, 20, 60, 40, 0xFF00FF00u);
  auto* inner = Add(emb, 5, 5, 10, 10, 0xFFFF0000u);
  Pump();
  const TQuickPaintItem* e = ItemOf(root, emb);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Kind, pkEmbedded);
  // Opaque: the root's background loses the child's area; the child's own
  // list holds its background and the inner child.
  TRegion bg = ItemRegion(ItemOf(root, root));
  EXPECT_FALSE(bg.Meets(RECT{20, 20, 80, 60}));
  ASSERT_NE(ItemOf(emb, inner), nullptr);
  EXPECT_EQ(ItemOf(emb, emb)->Kind, pkBackground);
  EXPECT_EQ(Pixel(50, 50), 0xFF00FF00u);
  EXPECT_EQ(Pixel(30, 30), 0xFFFF0000u);

  SetPaintAlpha(emb, 128);
  Pump();
  bg = ItemRegion(ItemOf(root, root));
  EXPECT_TRUE(bg == TRegion(0, 0, 200, 100));
  SetPaintAlpha(emb, 0);
  EXPECT_EQ(Pixel(50, 50), 0xFF202020u);
  EXPECT_EQ(Pixel(30, 30), 0xFF202020u);
}

TEST_F(PaintList, ChildWindowRootIsLeftOutOfItsContainersRegions) {
  auto* root = MakeRoot(0xFF202020u);
  auto* sub = Add<TFillCustom>(root, 100, 10, 50, 50, 0xFF00FFFFu);
  SetWindowRoot(sub, true);
  Pump();
  EXPECT_EQ(ItemOf(root, sub), nullptr);
  TRegion bg = ItemRegion(ItemOf(root, root));
  TRegion want(0, 0, 200, 100);
  want.Diff(RECT{100, 10, 150, 60});
  EXPECT_TRUE(bg == want);
  TQuickPaintList* l = QuickCanvasOf(root)->PaintList();
  ASSERT_NE(l->BaseClip, nullptr);  // the root paints around the child window
  EXPECT_TRUE(TRegion::Adopt(nullptr).IsEmpty());
  EXPECT_EQ(Pixel(120, 30), 0xFF00FFFFu);
  EXPECT_EQ(Pixel(50, 30), 0xFF202020u);
  // The child's paint does not go through the container.
  const int rootPaints = root->Paints;
  sub->Invalidate();
  Pump();
  EXPECT_EQ(root->Paints, rootPaints);
}

TEST_F(PaintList, SetPaintAlphaInvalidatesTheListOnlyAtThresholds) {
  struct Case {
    int from, to;
    bool invalidates;
  } cases[] = {
      {300, 256, false}, {256, 255, true}, {255, 1, false}, {1, 0, true}, {0, -5, false}, {-5, 256, true},
  };
  auto* root = MakeRoot();
  auto* c = Add(root, 10, 10, 20, 20, 0xFFFF0000u);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.from) + " -> " + std::to_string(k.to));
    SetPaintAlpha(c, k.from);
    Pump();
    TQuickPaintList* l = QuickCanvasOf(root)->PaintList();
    ASSERT_EQ(l->Valid, 1);
    SetPaintAlpha(c, k.to);
    EXPECT_EQ(l->Valid == 0, k.invalidates);
    EXPECT_EQ(c->PaintAlpha(), k.to);
    // Any change of value redraws the control.
    EXPECT_TRUE(UpdateRegion(root->WindowHandle()) == TRegion(10, 10, 30, 30));
  }
  // The same value again changes nothing at all.
  Pump();
  SetPaintAlpha(c, 256);
  EXPECT_TRUE(UpdateRegion(root->WindowHandle()).IsEmpty());
}

TEST_F(PaintList, SetWindowRootTwiceDoesNotInvalidate) {
  auto* root = MakeRoot();
  Pump();
  EXPECT_EQ(GetQuickFlags(root) & (qfNoFlicker | qfWindowRoot), qfNoFlicker | qfWindowRoot);
  TQuickPaintList* l = QuickCanvasOf(root)->PaintList();
  ASSERT_EQ(l->Valid, 1);
  SetWindowRoot(root, true);
  EXPECT_EQ(l->Valid, 1);
  EXPECT_TRUE(UpdateRegion(root->WindowHandle()).IsEmpty());
  SetWindowRoot(root, false);
  EXPECT_EQ(l->Valid, 0);
  EXPECT_EQ(GetQuickFlags(root) & qfWindowRoot, 0u);
  EXPECT_NE(GetQuickFlags(root) & qfNoFlicker, 0u);  // clearing leaves NoFlicker
}

// Counts every pixel write of one full root paint.
TEST_F(PaintList, EveryPixelUnderAnOpaqueItemIsPaintedOnce) {
  TOverdraw od;
  od.Reset(200, 100);
  auto* root = MakeRoot();
  root->Overdraw = &od;
  auto* a = Add(root, 10, 10, 80, 50, 0xFFFF0000u);
  auto* b = Add(root, 50, 30, 80, 50, 0xFF00FF00u);
  auto* t = Add(root, 30, 20, 100, 40, 0xFF0000FFu);  // transparent, above both
  t->SetTransparent(true);
  auto* s = Add(root, 120, 5, 60, 60, 0xFFFFFF00u);  // translucent, on top
  SetPaintAlpha(s, 128);
  auto* hidden = Add(root, 60, 40, 10, 10, 0xFFFFFFFFu);  // under b
  hidden->SendToBack();
  for (auto* c : {a, b, t, s, hidden}) c->Overdraw = &od;
  Pump();
  od.Reset(200, 100);
  root->Invalidate();
  Pump();
  EXPECT_EQ(hidden->Paints, 0);
  // Expected writes: the top-most opaque control (or the background) once,
  // plus once for every non-opaque control above it.
  struct R {
    RECT r;
    bool opaque;
  } stack[] = {{{60, 40, 70, 50}, true}, {{10, 10, 90, 60}, true}, {{50, 30, 130, 80}, true},
               {{30, 20, 130, 60}, false}, {{120, 5, 180, 65}, false}};
  int bad = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      int want = 1;
      for (const R& k : stack) {
        const bool in = x >= k.r.left && x < k.r.right && y >= k.r.top && y < k.r.bottom;
        if (!in) continue;
        want = k.opaque ? 1 : want + 1;
      }
      if (od.At(x, y) != want && bad++ < 5) ADD_FAILURE() << x << "," << y << ": " << od.At(x, y) << " writes, want " << want;
    }
  EXPECT_EQ(bad, 0);
}

// Translucent children mixed with the surface's straight blend; the picture
// is written to the build folder.
TEST_F(PaintList, TranslucentChildrenBlendOverWhatLiesBelow) {
  auto* root = MakeRoot(0xFF204060u, 200, 100);
  Add(root, 10, 10, 80, 60, 0xFFFF0000u);
  auto* half = Add(root, 50, 30, 100, 50, 0xFF00FF00u);
  SetPaintAlpha(half, 128);
  auto* quarter = Add<TFillCustom>(root, 120, 20, 60, 60, 0xFF0000FFu);
  SetPaintAlpha(quarter, 64);
  Pump();
  // The reference: the same mix through the surface's own blend.
  auto mix = [](uint32_t below, uint32_t over, int alpha) {
    std::unique_ptr<TDIB> d(new TDIB(1, 1)), s(new TDIB(1, 1));
    d->FillRect({0, 0, 1, 1}, below, 256);
    s->FillRect({0, 0, 1, 1}, over, 256);
    s->BlendTo(d.get(), 0, 0, {0, 0, 1, 1}, -alpha);
    return d->GetPixel(0, 0);
  };
  struct P {
    int x, y;
    uint32_t want;
  } pts[] = {
      {5, 5, 0xFF204060u},
      {20, 20, 0xFFFF0000u},
      {60, 40, mix(0xFFFF0000u, 0xFF00FF00u, 128)},
      {100, 60, mix(0xFF204060u, 0xFF00FF00u, 128)},
      {130, 70, mix(mix(0xFF204060u, 0xFF00FF00u, 128), 0xFF0000FFu, 64)},
      {170, 30, mix(0xFF204060u, 0xFF0000FFu, 64)},
  };
  bool ok = true;
  for (const P& p : pts) {
    const uint32_t got = Pixel(p.x, p.y);
    EXPECT_EQ(got, p.want) << p.x << "," << p.y;
    ok = ok && got == p.want;
  }
  WriteDesktopPng(PngPath(ok ? "controls_translucent" : "controls_translucent_FAILED"));
}

// The overlay pass stays an overlay pass when the container paints per clip
// rectangle, and comes after the children.
TEST_F(PaintList, OverlayPassKeepsItsMarkerInPerRectangleMode) {
  class TOverlayRoot : public TFillCustom {
   public:
    using TFillCustom::TFillCustom;
    std::vector<bool> Passes;
    void Paint() override {
      Passes.push_back(QuickCanvas()->OverlayPass);
      TFillCustom::Paint();
    }
  };
  auto* root = new TOverlayRoot(Form, 0xFF202020u);
  root->SetBounds(0, 0, 200, 100);
  SetWindowRoot(root, true);
  root->SetQuickFlags(root->QuickFlags() | qfOverlay | qfClipRects);
  root->SetParent(Form);
  Add(root, 50, 30, 40, 40, 0xFFFF0000u);
  Pump();
  root->Passes.clear();
  root->Invalidate();
  Pump();
  // The background is an L-free frame of four rectangles around the child;
  // the overlay covers the whole root: both passes happen, overlay last.
  ASSERT_FALSE(root->Passes.empty());
  EXPECT_TRUE(root->Passes.back());
  EXPECT_NE(std::find(root->Passes.begin(), root->Passes.end(), false), root->Passes.end());
  const auto firstOverlay = std::find(root->Passes.begin(), root->Passes.end(), true);
  EXPECT_EQ(std::find(firstOverlay, root->Passes.end(), false), root->Passes.end());
  // The overlay painted over the child.
  EXPECT_EQ(Pixel(60, 40), 0xFF202020u);
}

TEST_F(PaintList, MovingAChildRedrawsOldAndNewPlaces) {
  auto* root = MakeRoot(0xFF202020u);
  auto* c = Add(root, 10, 10, 20, 20, 0xFFFF0000u);
  Pump();
  c->SetBounds(100, 50, 20, 20);
  TRegion want(10, 10, 30, 30);
  want.Or(RECT{100, 50, 120, 70});
  EXPECT_TRUE(UpdateRegion(root->WindowHandle()) == want);
  EXPECT_EQ(QuickCanvasOf(root)->PaintList()->Valid, 0);
  EXPECT_EQ(Pixel(15, 15), 0xFF202020u);
  EXPECT_EQ(Pixel(105, 55), 0xFFFF0000u);
}

TEST_F(PaintList, PaintRootToDIBRendersTheRootAtTheGivenPlace) {
  auto* root = MakeRoot(0xFF202020u);
  auto* c = Add(root, 10, 10, 20, 20, 0xFFFF0000u);
  Pump();
  std::unique_ptr<TDIB> d(new TDIB(60, 60));
  d->FillRect({0, 0, 60, 60}, 0xFF000000u, 256);
  // The child's top-left lands at (5, 5); the root around it shows too.
  PaintRootToDIB(c, d.get(), 5, 5);
  EXPECT_EQ(d->GetPixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(d->GetPixel(24, 24), 0xFFFF0000u);
  EXPECT_EQ(d->GetPixel(25, 25), 0xFF202020u);
  EXPECT_EQ(d->GetPixel(0, 0), 0xFF202020u);
  EXPECT_EQ(d->OriginX(), 0);
  // One windowless control alone.
  d->FillRect({0, 0, 60, 60}, 0xFF000000u, 256);
  PaintGraphicToDIB(c, d.get(), 30, 30);
  EXPECT_EQ(d->GetPixel(30, 30), 0xFFFF0000u);
  EXPECT_EQ(d->GetPixel(29, 30), 0xFF000000u);
  EXPECT_EQ(d->GetPixel(50, 50), 0xFF000000u);
}

TEST_F(PaintList, AScratchSurfaceServesEachTranslucentItemAndIsGivenBack) {
  auto* root = MakeRoot();
  for (int i = 0; i < 4; ++i) SetPaintAlpha(Add(root, 10 + 20 * i, 10, 15, 15, 0xFFFF0000u), 100);
  Pump();
  const int pooled = ScratchDIBCount();
  root->Invalidate();
  Pump();
  root->Invalidate();
  Pump();
  EXPECT_EQ(ScratchDIBCount(), pooled);  // recycled, not grown
}

}  // namespace
}  // namespace qctest

namespace qctest {
namespace {

// A control that draws through its canvas's DC, overreaching its bounds.
class TDCPainter : public TQuickGraphicControl {
 public:
  explicit TDCPainter(TComponent* o, TColor c = TColor(0x0000FF)) : TQuickGraphicControl(o), Color(c) {}
  TColor Color;
  void Paint() override {
    Canvas()->Brush()->SetColor(Color);
    Canvas()->FillRect(RECT{-10, -10, Width() + 10, Height() + 10});
  }
};

TEST_F(PaintList, ControlsDrawingThroughTheDCGetTheirOriginAndClip) {
  auto* root = MakeRoot(0xFF202020u);
  auto* dc = new TDCPainter(Form);
  dc->SetBounds(20, 20, 40, 30);
  dc->SetParent(root);
  auto* above = Add(root, 50, 30, 30, 30, 0xFF00FF00u);  // covers part of it
  (void)above;
  EXPECT_EQ(Pixel(21, 21), 0xFFFF0000u);
  EXPECT_EQ(Pixel(59, 49), 0xFF00FF00u);
  EXPECT_EQ(Pixel(45, 49), 0xFFFF0000u);
  EXPECT_EQ(Pixel(15, 15), 0xFF202020u);  // clipped to its bounds
  EXPECT_EQ(Pixel(61, 25), 0xFF202020u);
  // Translucent: drawn through the scratch surface's DC and blended.
  SetPaintAlpha(dc, 128);
  const uint32_t p = Pixel(25, 25);
  EXPECT_NE(p, 0xFFFF0000u);
  EXPECT_NE(p, 0xFF202020u);
  EXPECT_EQ(Pixel(15, 15), 0xFF202020u);
}

}  // namespace
}  // namespace qctest

namespace qctest {
namespace {

TEST_F(PaintList, AQuickControlWithNoRootAbovePaintsItsOwnWindow) {
  auto* lone = new TFillCustom(Form, 0xFF0000FFu);
  lone->SetBounds(20, 20, 60, 40);
  lone->SetParent(Form);  // a plain form: no root
  auto* inner = Add(lone, 10, 10, 10, 10, 0xFFFF0000u);
  EXPECT_EQ(Pixel(50, 50), 0xFF0000FFu);
  EXPECT_EQ(Pixel(35, 35), 0xFFFF0000u);
  inner->Color32 = 0xFF00FF00u;
  inner->Invalidate();
  EXPECT_EQ(Pixel(35, 35), 0xFF00FF00u);
  lone->Color32 = 0xFFFFFFFFu;
  lone->Invalidate();
  EXPECT_EQ(Pixel(50, 50), 0xFFFFFFFFu);
}

}  // namespace
}  // namespace qctest

namespace qctest {
namespace {

// A windowless Quick control in a parent of the class library paints itself
// on its WM_PAINT: buffered through a surface of its own with NoFlicker.
TEST_F(PaintList, WindowlessControlInAPlainParentPaintsThroughItsOwnSurface) {
  Form->SetColor(TColor(0x00FF00));  // the parent's background: green
  auto* plain = Add<TFillGraphic>(Form, 10, 10, 30, 20, 0xFFFF0000u);
  EXPECT_EQ(Pixel(20, 20), 0xFF00FF00u);  // without NoFlicker it has no surface to draw on
  plain->SetNoFlicker(true);
  plain->Invalidate();
  Form->Invalidate();
  EXPECT_EQ(Pixel(20, 20), 0xFFFF0000u);
  EXPECT_EQ(Pixel(45, 20), 0xFF00FF00u);
  // Translucent over the parent's background, painted first into the surface.
  SetPaintAlpha(plain, 128);
  plain->SetTransparent(true);
  Form->Invalidate();
  const uint32_t p = Pixel(20, 20);
  EXPECT_EQ(p & 0xFF, 0u);
  EXPECT_GT((p >> 8) & 0xFF, 0x60u);   // green from below
  EXPECT_GT((p >> 16) & 0xFF, 0x60u);  // red from the control
}

}  // namespace
}  // namespace qctest

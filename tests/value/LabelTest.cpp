// The label: options to text flags and mouse flags, auto size by alignment,
// the text rectangle, the editor's labels drawn and read back, clicks passing
// through, and a picture of the editor's labels at three densities.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "controls/value/ColourOps.h"
#include "controls/value/QuickLabel.h"
#include "graphics/QuickFont.h"
#include "platform/classlib/FormReader.h"
#include "tests/controls/ControlsTestEnv.h"
#include "tests/graphics/RefImages.h"

namespace {

using qctest::QuickEnv;
using qctest::TFillCustom;

// These are control colours with red in the low byte. Pixels hold surface colours, so the tests
// convert with ControlColorToSurface before comparing.
constexpr TColor kPanel = 3880753;      // the editor panel
constexpr TColor kLabelBack = 7630693;  // the labels' background
constexpr TColor kLabelInk = 1776411;

// Gives each test a form with a filled root of 340 x 150 and a running font service. Labels are
// owned by Form and parented to Root, so a test may leave them behind and let the form free them.
class Label : public QuickEnv {
 protected:
  void SetUp() override {
    QuickEnv::SetUp();
    QuickFontStartup();
    Root = MakeRoot(ControlColorToSurface(kPanel), 340, 150);
  }
  // Undoes SetUp in reverse: the form goes first, so its labels and their fonts are gone before
  // the font service stops. Form is cleared so that the rest of the teardown does not see a freed
  // pointer.
  void TearDown() override {
    if (Form) Form->Free();
    Form = nullptr;
    QuickFontShutdown();
    QuickEnv::TearDown();
  }
  TQuickLabel* Make(const std::string& Caption, TQuickLabelOptions Options, TAlignment A = taLeftJustify) {
    auto* l = new TQuickLabel(Form);
    l->SetParent(Root);
    // Sized from (100, 20, 64, 16) when the options are applied last.
    l->SetCaption(Caption);
    // A new label starts with loAutoSize, so setting the caption can already resize it; this
    // restores known bounds for the options to work from.
    l->SetBounds(100, 20, 64, 16);
    l->SetAlignment(A);
    l->SetOptions(Options);
    return l;
  }
  // One of the editor's frequency labels as its form resource sets it.
  TQuickLabel* EditorLabel(const std::string& Caption, int Left) {
    auto* l = new TQuickLabel(Form);
    l->SetParent(Root);
    // Replaces the default loAutoSize before the bounds are set, so the 29 x 14 box is not fitted
    // to the caption.
    l->SetOptions(LabelOptions({loVCenter, loNoFlicker, loNoClicks, loNoMoveUp, loHCenter}));
    l->SetBounds(Left, 128, 29, 14);
    l->SetAlignment(taCenter);
    TQuickFont* f = l->QuickFont();
    f->SetName("Arial");
    f->SetHeight(9);
    f->SetAspect(0.9f);
    f->SetWeight(0.5f);
    f->SetSharpness(1);
    f->SetXSpacing(0.1);
    f->SetYSpacing(1);
    f->SetMaxXSpacing(8);
    f->SetColor(kLabelInk);
    l->SetColor(kLabelBack);
    // With both parent links off, the label keeps its own colour and font whatever the parent has.
    l->SetParentColor(false);
    l->SetParentFont(false);
    l->SetEnabled(false);
    l->SetCaption(Caption);
    return l;
  }
  TFillCustom* Root = nullptr;
};

// The box of pixels that differ from the background; empty when none.
struct TInk {
  // The box starts inside out, so the first differing pixel sets all four sides. R and B are
  // exclusive: a single pixel at (5, 3) gives L 5, T 3, R 6, B 4.
  int L = 1 << 30, T = 1 << 30, R = -1, B = -1;
  bool Empty() const { return R < L; }
};
// Scans the half-open Area and returns coordinates of the whole surface, not relative to Area.
// Back is compared as a full 32-bit pixel, so it must be a surface colour with its top byte, and
// faint anti-aliased edges count as ink.
TInk InkOf(const TDIB& d, RECT Area, uint32_t Back) {
  TInk k;
  for (int y = Area.top; y < Area.bottom; ++y)
    for (int x = Area.left; x < Area.right; ++x)
      if (d.GetPixel(x, y) != Back) {
        k.L = std::min(k.L, x);
        k.T = std::min(k.T, y);
        k.R = std::max(k.R, x + 1);
        k.B = std::max(k.B, y + 1);
      }
  return k;
}

}  // namespace

// Applies option sets to fresh labels and checks the derived text flags, hit testing and control
// style together. In the expected flags the horizontal alignment sits in the low bits: right adds
// 1, centre adds 2, and loHCenter gives 2 even when the alignment passed in is left.
TEST_F(Label, OptionsBecomeTextAndMouseFlags) {
  struct Case {
    TQuickLabelOptions Options;
    TAlignment Align;
    uint32_t Flags;
    bool Solid, Transparent;
  } cases[] = {
      {0, taLeftJustify, 0x8000, true, false},
      {LabelOptions({loVCenter}), taLeftJustify, 0x8018, true, false},
      {LabelOptions({loVCenter, loVCenterUpper}), taRightJustify, 0x8021, true, false},
      {LabelOptions({loKeepInside}), taLeftJustify, 0x2008000, true, false},
      {LabelOptions({loKeepInside}), taCenter, 0x8002, true, false},  // centred text is never kept inside
      {LabelOptions({loWordWrap, loEndEllipsis, loPathEllipsis}), taRightJustify, 0x8941, true, false},
      {LabelOptions({loNoClicks, loNoFlicker, loNoMoveUp}), taLeftJustify, 0x8000, false, false},
      {LabelOptions({loTransparent}), taLeftJustify, 0x8000, true, true},
      {LabelOptions({loHCenter, loKeepInside}), taLeftJustify, 0x8002, true, false},
  };
  for (const Case& c : cases) {
    TQuickLabel* l = Make("x", c.Options, c.Align);
    EXPECT_EQ(l->TextFlags(), c.Flags) << std::hex << c.Options;
    EXPECT_EQ(l->Solid(), c.Solid) << std::hex << c.Options;
    // The hit test must agree with Solid(). The message goes straight to the label, so the labels
    // from earlier cases at the same place do not interfere.
    EXPECT_EQ(l->Perform(CM_HITTEST, 0, MAKELPARAM(2, 2)) != 0, c.Solid) << std::hex << c.Options;
    EXPECT_EQ(l->Transparent(), c.Transparent) << std::hex << c.Options;
    EXPECT_EQ((l->ControlStyle() & csQuickTransparent) != 0, c.Transparent);
    // An opaque control promises to cover its whole area, so csOpaque has to be off as soon as the
    // parent shows through.
    EXPECT_EQ((l->ControlStyle() & csOpaque) != 0, !c.Transparent);
  }
  // loHCenter wins over a later alignment.
  TQuickLabel* l = Make("x", LabelOptions({loHCenter}));
  l->SetAlignment(taRightJustify);
  EXPECT_EQ(l->Alignment(), taCenter);
  EXPECT_EQ(l->TextFlags() & FCT_AlignMask, uint32_t(FCT_Center));
}

TEST_F(Label, ConstructionDefaults) {
  auto* l = new TQuickLabel(Form);
  EXPECT_EQ(l->Width(), 64);
  EXPECT_EQ(l->Height(), 16);
  EXPECT_EQ(l->Options(), LabelOptions({loAutoSize}));
  EXPECT_EQ(l->TextOpacity(), 272);
  EXPECT_TRUE(l->HasQuickFont());
  // True although loNoFlicker is not in the default options, so the property is not a plain copy
  // of that option.
  EXPECT_TRUE(l->NoFlicker());
}

TEST_F(Label, AutoSizeKeepsTheAlignedEdge) {
  const std::string shortText = "Gain", longText = "Gain of the band";
  for (TAlignment a : {taLeftJustify, taRightJustify, taCenter}) {
    TQuickLabel* l = Make(shortText, LabelOptions({loAutoSize}), a);
    // Measured with the label's own font, so the expected sizes hold for whatever font the machine
    // supplies.
    const SIZE s1 = l->QuickFont()->TextExtent(shortText, 0x308000);
    const int left0 = 100, w0 = 64;
    // Starting from left 100 and width 64, a text 31 wide ends up at 100 when left aligned, at 133
    // when right aligned, and at 100 + 16 = 116 when centred: -33 / 2 truncates to -16, which
    // leaves the odd pixel of shrinkage on the right.
    int want = a == taLeftJustify ? left0 : a == taRightJustify ? left0 + w0 - s1.cx : left0 - (s1.cx - w0) / 2;
    EXPECT_EQ(l->Left(), want) << a;
    EXPECT_EQ(l->Width(), s1.cx) << a;
    EXPECT_EQ(l->Height(), s1.cy) << a;

    const RECT before = l->BoundsRect();
    // Changing the caption alone must measure again, now starting from the fitted bounds rather
    // than from 64 x 16.
    l->SetCaption(longText);
    const SIZE s2 = l->QuickFont()->TextExtent(longText, 0x308000);
    ASSERT_GT(s2.cx, s1.cx);
    EXPECT_EQ(l->Width(), s2.cx);
    const int excess = s2.cx - s1.cx;
    if (a == taLeftJustify) {
      EXPECT_EQ(l->Left(), before.left);
    }
    if (a == taRightJustify) {
      EXPECT_EQ(l->Left() + l->Width(), before.right);
    }
    // With an excess of 7 the left edge moves out by 3 and the right edge by 4.
    if (a == taCenter) {
      // Equal growth; an odd excess puts the extra pixel on the right.
      EXPECT_EQ(before.left - l->Left(), excess / 2);
      EXPECT_EQ(l->Left() + l->Width() - before.right, excess - excess / 2);
    }
  }
}

TEST_F(Label, EngravedLookAddsItsRowOnlyToAMeasuredHeight) {
  // loAutoWidth fits the width alone, so the height set next belongs to the caller and must
  // survive each later adjustment.
  TQuickLabel* w = Make("Gain", LabelOptions({loAutoWidth, loShowDisabled}));
  w->SetHeight(20);
  for (int i = 0; i < 4; ++i) {
    w->SetOptions(w->Options());  // each application adjusts the size again
    // The label starts as "Gain" and the first pass sets "Gains", so the text really changes in
    // each pass. If the extra row were added at each adjustment, the height would creep up from
    // 20.
    w->SetCaption(i % 2 ? "Gain" : "Gains");
  }
  EXPECT_EQ(w->Height(), 20);

  TQuickLabel* a = Make("Gain", LabelOptions({loAutoSize, loShowDisabled}));
  const int h = a->QuickFont()->TextExtent(std::string("Gain"), 0x308000).cy;
  for (int i = 0; i < 3; ++i) a->SetOptions(a->Options());
  // One row more than the text however often the options are applied: the height is measured
  // afresh, not built on the previous one.
  EXPECT_EQ(a->Height(), h + 1);
}

TEST_F(Label, TextRectCoversTextAndClient) {
  TQuickLabel* e = Make("", LabelOptions({loAutoSize}));
  // With no text to measure, the rectangle falls back to the client area.
  EXPECT_EQ(e->TextRect(), e->ClientRect());

  // A fixed height too small for the text, centred vertically: the text spills
  // above and below, and the painting area follows it.
  TQuickLabel* o = Make("Gain", LabelOptions({loAutoWidth, loVCenter}));
  o->SetHeight(4);
  const RECT t = o->TextRect(), c = o->ClientRect();
  EXPECT_LT(t.top, c.top);
  EXPECT_GT(t.bottom, c.bottom);
  EXPECT_LE(t.left, c.left);
  EXPECT_GE(t.right, c.right);
  // The painting area has to include the spill, or the rows above and below the control would be
  // cut off or left stale.
  EXPECT_EQ(o->GetRect_Outside(), t);

  // Transparent: only the text, not the client rectangle.
  TQuickLabel* tr = Make("Gain", LabelOptions({loAutoWidth, loVCenter, loTransparent}));
  // Taller than the text, so a rectangle that still covered the client area would show up as top 0
  // and bottom 40.
  tr->SetHeight(40);
  EXPECT_GT(tr->TextRect().top, 0) << tr->TextRect().top << ".." << tr->TextRect().bottom;
  EXPECT_LT(tr->TextRect().bottom, 40);

  // Without auto size: the client rectangle, however long the caption.
  TQuickLabel* f = Make(std::string(400, 'W'), 0);
  EXPECT_EQ(f->TextRect(), f->ClientRect());
}

TEST_F(Label, EditorLabelIsCentredOnItsBackground) {
  TQuickLabel* l = EditorLabel("1500", 157);
  EXPECT_EQ(l->Width(), 29);
  EXPECT_EQ(l->Height(), 14);
  TDIB d(29, 14);
  PaintGraphicToDIB(l, &d, 0, 0);
  const uint32_t back = ControlColorToSurface(kLabelBack);
  const TInk k = InkOf(d, RECT{0, 0, 29, 14}, back);
  ASSERT_FALSE(k.Empty());
  // Half of 29 and half of 14 are the centres expected. R and B are exclusive, so ink from 4 to 25
  // has its centre at exactly 14.5.
  EXPECT_NEAR((k.L + k.R) / 2.0, 14.5, 1.0) << k.L << ".." << k.R;
  EXPECT_NEAR((k.T + k.B) / 2.0, 7.0, 1.0) << k.T << ".." << k.B;
  // The darkest ink is the font colour.
  uint32_t darkest = 0xFFFFFFFF;
  for (int y = k.T; y < k.B; ++y)
    for (int x = k.L; x < k.R; ++x) darkest = std::min(darkest, Luma16(d.GetPixel(x, y)));
  // Luma16 scales brightness by 65536, so this allows 40 levels out of 255: thin anti-aliased
  // strokes need not reach the full font colour.
  EXPECT_LT(darkest, Luma16(ControlColorToSurface(kLabelInk)) + 40 * 65536u);
  // Everything outside the ink is the background, opaque.
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 29; ++x)
      if (x < k.L || x >= k.R || y < k.T || y >= k.B) {
        ASSERT_EQ(d.GetPixel(x, y), back) << x << "," << y;
      }
  if (HasFailure()) WriteReferencePng("value-label-1500", d.Bits(), 29, 14, d.Stride());
}

TEST_F(Label, EditorLabelFromItsFormResource) {
  // The reader finds classes by name, so the label's class must be registered before the text is
  // read.
  RegisterClass(TQuickLabel::StaticClass);
  auto* f = CreateComponent<TForm>(nullptr);
  ReadComponentResText(f, R"(object Panel: TForm
  object FreqLabel4: TQuickLabel
    Tag = 3
    Left = 157
    Top = 128
    Width = 29
    Height = 14
    Alignment = taCenter
    Caption = '1500'
    Color = 7630693
    Enabled = False
    Options = [loVCenter, loNoFlicker, loNoClicks, loNoMoveUp, loHCenter]
    ParentColor = False
    ParentFont = False
    QuickFont.Name = 'Arial'
    QuickFont.Height = 9.0
    QuickFont.Color = 1776411
  end
end
)");
  auto* l = dynamic_cast<TQuickLabel*>(f->FindComponent("FreqLabel4"));
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->Parent(), f);
  // The stored left, top, width and height become edges: 157 + 29 = 186 and 128 + 14 = 142.
  EXPECT_EQ(l->BoundsRect(), (RECT{157, 128, 186, 142}));  // no auto size: the stored bounds stay
  EXPECT_EQ(l->TextFlags(), 0x8000u | FCT_Center | FCT_VCenter);
  EXPECT_FALSE(l->Solid());
  EXPECT_EQ(l->QuickFont()->Color(), kLabelInk);
  EXPECT_EQ(l->TextRect(), (RECT{0, 0, 29, 14}));
  // Writing the form back checks the other direction: the set must come out with the same names in
  // the same order.
  const std::string text = WriteComponentResText(f);
  EXPECT_NE(text.find("Options = [loVCenter, loNoFlicker, loNoClicks, loNoMoveUp, loHCenter]"), std::string::npos)
      << text;
  // This form is separate from the fixture's, so it is freed here, and its label with it, before
  // the class is unregistered.
  f->Free();
  UnRegisterClass(TQuickLabel::StaticClass);
}

// A caption of 3000 letters makes the label over 10000 pixels wide while the surface stays 29 x
// 14, so drawing has to clip to the surface and not to the label's bounds.
TEST_F(Label, LongCaptionDrawsClippedToTheSurface) {
  TQuickLabel* l = Make(std::string(3000, 'W'), LabelOptions({loAutoWidth, loVCenter}), taCenter);
  EXPECT_GT(l->Width(), 10000);
  TDIB d(29, 14);
  d.FillRect(RECT{0, 0, 29, 14}, 0xFF000000u);
  PaintGraphicToDIB(l, &d, 0, 0);  // the surface is far smaller than the text: only its pixels change
  int ink = 0;
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 29; ++x) ink += d.GetPixel(x, y) != 0xFF000000u;
  EXPECT_GT(ink, 0);
}

TEST_F(Label, ClicksPassThroughToTheParent) {
  // Both click-through labels and the solid one report to the same Label counter, so a single zero
  // check covers the first two. The counts add up over the whole test.
  struct TCounter {
    int Root = 0, Label = 0;
    void RootDown(TObject*, TMouseButton, TShiftState, int, int) { ++Root; }
    void LabelDown(TObject*, TMouseButton, TShiftState, int, int) { ++Label; }
  } n;
  Root->OnMouseDown = Method<&TCounter::RootDown>(&n);
  TQuickLabel* editor = EditorLabel("1500", 157);
  editor->OnMouseDown = Method<&TCounter::LabelDown>(&n);
  // The editor's label is disabled as well; this enabled one shows that loNoClicks is enough by
  // itself to pass a click on.
  TQuickLabel* enabled = Make("Gain", LabelOptions({loNoClicks}));
  enabled->OnMouseDown = Method<&TCounter::LabelDown>(&n);
  TQuickLabel* solid = Make("Solid", 0);
  // Make puts its labels at the same place, so this one moves down to keep it from covering the
  // label above.
  solid->SetTop(60);
  solid->OnMouseDown = Method<&TCounter::LabelDown>(&n);
  qctest::Pump();

  // Aims at the middle of the 29 x 14 label, with the form's position added.
  InjectClick(kFormX + 157 + 14, kFormY + 128 + 7);
  qctest::Pump();
  EXPECT_EQ(n.Root, 1);
  InjectClick(kFormX + enabled->Left() + 2, kFormY + enabled->Top() + 2);
  qctest::Pump();
  EXPECT_EQ(n.Root, 2);
  EXPECT_EQ(n.Label, 0);
  // A label that takes clicks keeps them.
  InjectClick(kFormX + solid->Left() + 2, kFormY + solid->Top() + 2);
  qctest::Pump();
  EXPECT_EQ(n.Root, 2);
  EXPECT_EQ(n.Label, 1);
}

TEST_F(Label, EditorLabelsAtThreeDensities) {
  const char* captions[] = {"63", "250", "500", "1500", "3000", "5000", "8000"};
  const int lefts[] = {15, 62, 110, 157, 205, 252, 300};
  const int ppis[] = {96, 144, 192};
  // Sized for the largest density, twice 96: a label 14 high becomes 28, which fits a row of 36
  // when drawn 2 pixels down.
  constexpr int W = 340 * 2, RowH = 16 * 2 + 4;
  TDIB pic(W, RowH * 3);
  pic.FillRect(RECT{0, 0, W, RowH * 3}, ControlColorToSurface(kPanel));
  const uint32_t back = ControlColorToSurface(kLabelBack);
  for (int row = 0; row < 3; ++row) {
    // The labels of this row point at m, so it has to outlive their use of it.
    TDispMetrics m;
    m.SetPPI(ppis[row]);
    for (int i = 0; i < 7; ++i) {
      TQuickLabel* l = EditorLabel(captions[i], lefts[i]);
      l->ScaleControl(ppis[row], 96);
      l->QuickCanvas()->DispMetrics = &m;
      // Read after scaling, so the labels spread across the picture in proportion to the density.
      const int x = l->Left(), y = row * RowH + 2;
      PaintGraphicToDIB(l, &pic, x, y);
      // The background fills the scaled label; the ink sits in its middle.
      EXPECT_NEAR(l->Width(), 29 * ppis[row] / 96.0, 1);
      EXPECT_NEAR(l->Height(), 14 * ppis[row] / 96.0, 1);
      const RECT area{x, y, x + l->Width(), y + l->Height()};
      // Two opposite corners in the background colour show that the fill reaches the scaled
      // bounds; the ink box is then measured inside that area.
      EXPECT_EQ(pic.GetPixel(area.left, area.top), back);
      EXPECT_EQ(pic.GetPixel(area.right - 1, area.bottom - 1), back);
      const TInk k = InkOf(pic, area, back);
      ASSERT_FALSE(k.Empty()) << captions[i] << " at " << ppis[row];
      EXPECT_NEAR((k.L + k.R) / 2.0, (area.left + area.right) / 2.0, 1.0) << captions[i] << " at " << ppis[row];
      EXPECT_NEAR((k.T + k.B) / 2.0, (area.top + area.bottom) / 2.0, 1.0) << captions[i] << " at " << ppis[row];
      // Unhooks the metrics before the label is freed, so the canvas does not keep a pointer to a
      // local of this loop.
      l->QuickCanvas()->DispMetrics = nullptr;
      l->Free();
    }
  }
  const std::string path = WriteReferencePng("value-editor-labels", pic.Bits(), W, RowH * 3, pic.Stride());
  EXPECT_FALSE(path.empty());
  std::printf("editor labels: %s\n", path.c_str());
}

/*
 * Draws a caption over an optional filled background and keeps three derived things in step with
 * the properties: the text flags, the bounds and the rectangle its painting may touch.
 * ApplyOptions turns options and alignment into flags, then calls AdjustSize, which fits the
 * bounds to the caption and ends in UpdateTextRect. A new caption or font enters at AdjustSize, a
 * plain resize at UpdateTextRect. Paint draws with the same flags and bounds, while
 * GetRect_Outside reports the rectangle stored last.
 */
#include "controls/value/QuickLabel.h"

#include <cmath>

#include "controls/value/ColourOps.h"
#include "platform/classlib/SysUtils.h"

const TIdentMapEntry QuickLabelStyleEntries[] = {{"QL_Square", QL_Square},
                                                 {"QL_Rounded", QL_Rounded},
                                                 {"QL_RoundedTop", QL_RoundedTop},
                                                 {"QL_RoundedBottom", QL_RoundedBottom},
                                                 {"QL_RoundedSubtle", QL_RoundedSubtle}};
const TIdentMap QuickLabelStyleIdents{QuickLabelStyleEntries};

const TIdentMapEntry QuickLabelOptionEntries[] = {
    {"loAutoSize", loAutoSize},         {"loAutoWidth", loAutoWidth},     {"loKeepInside", loKeepInside},
    {"loVCenter", loVCenter},           {"loVCenterUpper", loVCenterUpper}, {"loWordWrap", loWordWrap},
    {"loEndEllipsis", loEndEllipsis},   {"loPathEllipsis", loPathEllipsis}, {"loTransparent", loTransparent},
    {"loNoFlicker", loNoFlicker},       {"loNoClicks", loNoClicks},       {"loShowDisabled", loShowDisabled},
    {"loNoMoveUp", loNoMoveUp},         {"loHCenter", loHCenter}};
const TIdentMap QuickLabelOptionIdents{QuickLabelOptionEntries};

// The defaults equal what a new label holds (QL_Square, taLeftJustify, tlTop, loAutoSize), so a
// change here goes with one in the constructor or the field initialisers.
const TPropInfo TQuickLabel::Published[] = {
    EnumProp<TQuickLabel, &TQuickLabel::Style, &TQuickLabel::SetStyle>("Style", &QuickLabelStyleIdents, QL_Square),
    EnumProp<TQuickLabel, &TQuickLabel::Alignment, &TQuickLabel::SetAlignment>("Alignment", &AlignmentIdents,
                                                                                taLeftJustify),
    EnumProp<TQuickLabel, &TQuickLabel::Layout, &TQuickLabel::SetLayout>("Layout", &TextLayoutIdents, tlTop),
    SetProp<TQuickLabel, &TQuickLabel::Options, &TQuickLabel::SetOptions>("Options", &QuickLabelOptionIdents,
                                                                          LabelOptions({loAutoSize})),
    StoredIf<TQuickGraphicControl, &TQuickGraphicControl::QuickFontStored>(
        ClassProp<TQuickLabel, &TQuickGraphicControl::QuickFont>("QuickFont")),
};
const TClassInfo TQuickLabel::StaticClass{.ClassName = "TQuickLabel",
                                          .Parent = &TQuickGraphicControl::StaticClass,
                                          .Props = TQuickLabel::Published,
                                          .Create = &ComponentFactory<TQuickLabel>};

namespace {

// 2^20 is far beyond a caption's extent, yet a double still holds fractions of a pixel at that
// distance.
constexpr int Open = 1048576;  // the far side of a rectangle the text may grow into

}  // namespace

TQuickLabel::TQuickLabel(TComponent* AOwner) : TQuickGraphicControl(AOwner) {
  // The options first: a label sizes itself only once it has a caption to fit.
  SetQuickFlags(QuickFlags() | qfNoFlicker);
  SetBounds(Left(), Top(), 64, 16);
  SetOptions(LabelOptions({loAutoSize}));
  QuickFont();
}

// The style matters only to the fill in Paint, so neither the flags nor the size are worked out
// again.
void TQuickLabel::SetStyle(TQuickLabelStyle V) {
  if (V == FStyle) return;
  FStyle = V;
  Invalidate();
}

void TQuickLabel::SetLayout(TTextLayout V) {
  if (V == FLayout) return;
  FLayout = V;
  Invalidate();
}

// Goes through ApplyOptions because the alignment is part of FTextFlags. With loHCenter set, that
// call puts taCenter back whatever V was.
void TQuickLabel::SetAlignment(TAlignment V) {
  if (V == FAlignment) return;
  FAlignment = V;
  ApplyOptions();
}

void TQuickLabel::SetOptions(TQuickLabelOptions V) {
  FOptions = V;
  ApplyOptions();
}

// Rebuilds the flags from nothing, so an option taken out leaves no bit behind. loHCenter has to
// act before the flags are built, as they read FAlignment. loVCenterUpper wins over loVCenter when
// both are set, and loKeepInside has no effect on centred text.
void TQuickLabel::ApplyOptions() {
  uint32_t q = QuickFlags();
  q = HasOption(loTransparent) ? q | qfTransparent : q & ~qfTransparent;
  q = HasOption(loNoClicks) ? q & ~qfSolid : q | qfSolid;
  SetQuickFlags(q);
  if (HasOption(loHCenter)) FAlignment = taCenter;
  uint32_t f = FCT_NoPrefix | (FAlignment == taRightJustify ? uint32_t(FCT_Right) : FAlignment == taCenter ? uint32_t(FCT_Center) : 0u);
  if (HasOption(loWordWrap)) f |= FCT_WordWrap;
  if (HasOption(loEndEllipsis)) f |= FCT_EndEllipsis;
  if (HasOption(loPathEllipsis)) f |= FCT_PathEllipsis;
  if (HasOption(loVCenterUpper)) f |= FCT_VCenterCaps;
  else if (HasOption(loVCenter)) f |= FCT_VCenter;
  if (HasOption(loKeepInside) && FAlignment != taCenter) f |= FCT_KeepInside;
  FTextFlags = f;
  // Without a font there is nothing to measure, so only the flags are stored.
  if (HasQuickFont()) {
    Invalidate();
    AdjustSize();
  }
}

// Fits the width, and with loAutoSize the height too, while the edge or centre named by the
// alignment stays put. An early return leaves FTextRect as it was; Loaded calls again once loading
// is over.
void TQuickLabel::AdjustSize() {
  if ((ComponentState() & csLoading) || !HasQuickFont() || !QuickFontStarted()) return;
  if (Auto()) {
    const SIZE ext = QuickFont()->TextExtent(Caption(), (FTextFlags & FCT_KeepInside) | 0x308000);
    const int wt = ext.cx;
    // The engraved look needs a row more than the text; only a measured height grows by
    // it, or every adjustment of a fixed height would add another.
    const int ht = HasOption(loAutoSize) ? ext.cy + (HasOption(loShowDisabled) ? 1 : 0) : Height();
    int left = Left();
    // Growing from 64 to 100 pixels moves Left by -36 when right-aligned and by -18 when centred.
    if (FAlignment == taRightJustify) left = Left() + Width() - wt;
    else if (FAlignment == taCenter) left = Left() - (wt - Width()) / 2;
    if (left != Left() || wt != Width() || ht != Height()) SetBounds(left, Top(), wt, ht);
  }
  // Comes after SetBounds because the rectangle is measured from the new client area.
  UpdateTextRect();
}

// Works out the area painting may touch. With automatic sizing the box is opened on the sides the
// alignment lets text grow into, and DrawText measures the caption there without drawing;
// otherwise the client rectangle serves.
void TQuickLabel::UpdateTextRect() {
  const RECT c = ClientRect();
  RECT r = c;
  if (Auto() && !Caption().empty() && HasQuickFont()) {
    // Each open side moves out by the same amount, so centred text keeps its centre.
    TRectF t{double(c.left), double(c.top), double(c.right), double(c.bottom)};
    if (FAlignment != taLeftJustify) t.Left -= Open;
    if (FAlignment != taRightJustify) t.Right += Open;
    const uint32_t v = FTextFlags & FCT_VMask;
    if (v != 0) t.Top -= Open;
    if (v != FCT_Bottom) t.Bottom += Open;
    // Both edges come back in both modes: a width-only measure would answer the opened
    // vertical edges, and the painting area would reach a million rows up and down.
    TDIB measure;
    DrawText(measure, *QuickFont(), std::u16string_view(Utf8ToUtf16(Caption())), t,
             FTextFlags | FCT_MeasureOnly | FCT_BoundsMask, 0, 256);
    // Rounds outward so that partly covered pixels count: 3.2 to 40.1 becomes 3 to 41.
    r = RECT{LONG(std::floor(t.Left)), LONG(std::floor(t.Top)), LONG(std::ceil(t.Right)), LONG(std::ceil(t.Bottom))};
    if (HasOption(loShowDisabled)) r.bottom += 1;
  }
  // An opaque label also fills its whole client area, so the rectangle must cover that as well as
  // the text.
  if (!HasOption(loTransparent)) {
    r.left = std::min(r.left, c.left);
    r.top = std::min(r.top, c.top);
    r.right = std::max(r.right, c.right);
    r.bottom = std::max(r.bottom, c.bottom);
  }
  if (r == FTextRect) return;
  // Redraws once with the old rectangle, to clear what was painted there, and once with the new
  // one. GetRect_Outside answers FTextRect, so the assignment has to stand between the two calls.
  RedrawInRoot(this);
  FTextRect = r;
  InvalidatePaintList(this);
  RedrawInRoot(this);
}

void TQuickLabel::Paint() {
  TQuickControlCanvasEx* canvas = QuickCanvas();
  TDIB* dib = canvas ? canvas->DIB() : nullptr;
  if (!dib) return;
  const uint32_t B = ResolveColor(Color());
  const RECT c = ClientRect();
  if (!HasOption(loTransparent)) {
    // Corner radii scale with the display's line width: at 2, the usual radius is 8 pixels and the
    // subtle one 4.
    const int U = canvas->DispMetrics ? canvas->DispMetrics->LineWidth : 1;
    const uint32_t sb = ControlColorToSurface(B);
    switch (FStyle) {
      case QL_Square: dib->FillRect(c, sb, 256); break;
      case QL_Rounded: dib->FillRoundRect(c, 4 * U, sb, 256, true, true, true, true); break;
      case QL_RoundedTop: dib->FillRoundRect(c, 4 * U, sb, 256, true, true, false, false); break;
      case QL_RoundedBottom: dib->FillRoundRect(c, 4 * U, sb, 256, false, false, true, true); break;
      case QL_RoundedSubtle: dib->FillRoundRect(c, 2 * U, sb, 256, true, true, true, true); break;
    }
  }
  if (Caption().empty()) return;
  TRectF t{double(c.left), double(c.top), double(c.right), double(c.bottom)};
  if (Auto()) {
    if (FAlignment == taLeftJustify) t.Right = Open;
    else if (FAlignment == taRightJustify) t.Left = -Open;
  }
  // Leaves the bottom row to the light copy of the engraved look. In a client area 17 high the
  // dark text gets -1 to 16 and the light copy 0 to 17.
  if (HasOption(loShowDisabled)) t.Bottom -= 1;
  if (!HasOption(loNoMoveUp)) t.Top -= 1;
  t.Left += FTextOffsetX;
  t.Right += FTextOffsetX;
  TQuickFont& font = *QuickFont();
  TColor fc = font.Color();
  // -1 means the vector font has no colour of its own, and the control's font supplies it.
  if (fc == -1) fc = Font()->Color();
  uint32_t textColor = ColorToSurface(fc);
  const std::u16string text = Utf8ToUtf16(Caption());
  if (HasOption(loShowDisabled)) {
    // The shades come from the background, not the font colour. On grey 128 the luminance is 0.5,
    // giving dark 128 - 43 = 85 and light 128 + 30 = 158. The light copy is drawn first so that
    // the dark text lies on top.
    const TBevelPair p = BevelPair(B, 86, 60);
    TRectF lit{t.Left + 2.0 / 3, t.Top + 1, t.Right + 2.0 / 3, t.Bottom + 1};
    DrawText(*dib, font, text, lit, FTextFlags, ControlColorToSurface(p.Light), 256);
    textColor = ControlColorToSurface(p.Dark);
  }
  DrawText(*dib, font, text, t, FTextFlags, textColor, FTextOpacity);
}

void TQuickLabel::Loaded() {
  TQuickGraphicControl::Loaded();
  AdjustSize();
}

void TQuickLabel::Resize() {
  TQuickGraphicControl::Resize();
  UpdateTextRect();
}

// Auto() is false during the inherited scaling, so the bounds scale plainly instead of being
// refitted halfway. FOptions is written directly because SetOptions would run ApplyOptions; one
// fit follows with the saved options.
void TQuickLabel::ChangeScale(int M, int D, bool ScaleFont) {
  const TQuickLabelOptions saved = FOptions;
  FOptions &= TQuickLabelOptions(~LabelOptions({loAutoSize, loAutoWidth}));
  TQuickGraphicControl::ChangeScale(M, D, ScaleFont);
  FOptions = saved;
  AdjustSize();
}

// The inherited handler runs first, so the measurement sees the new caption or font.
void TQuickLabel::WndProc(TMessage& Message) {
  TQuickGraphicControl::WndProc(Message);
  if ((Message.Msg == CM_TEXTCHANGED || Message.Msg == CM_FONTCHANGED) && HasQuickFont()) {
    Invalidate();
    AdjustSize();
  }
}

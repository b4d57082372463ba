/*
 * Draws control borders and button frames, and works out the corner geometry that vector buttons
 * need. Borders and raster frames are built from one-colour rectangles sent to a TFrameTarget, so
 * the same code serves a device context and a DIB. Vector frames go another way: CornerGeometry
 * gives each corner its radii, ShapeOutline assembles them into a path, and DrawVectorBtnFrame
 * fills and strokes that path with the DIB's vector engine. ShapeContent repeats some of the
 * corner proportions to find the room left for content, so the two have to change together.
 */
#include "controls/value/BtnFrames.h"

#include <algorithm>
#include <cmath>

#include "controls/framework/QuickDispMetrics.h"
#include "platform/classlib/SysUtils.h"

#define TAMBER_IDENT(x) {#x, x}
// TQuickBorderStyle is a scoped enum, so its values need the qualified name and an explicit cast,
// which TAMBER_IDENT does not supply. In both macros the text comes from the enumerator's
// spelling, so renaming an enumerator also changes its identifier string.
#define TAMBER_BORDER(x) {#x, int64_t(TQuickBorderStyle::x)}

const TIdentMapEntry QuickBorderStyleEntries[] = {
    TAMBER_BORDER(bsNone), TAMBER_BORDER(bsUnknown), TAMBER_BORDER(bsRaised), TAMBER_BORDER(bsRounded),
    TAMBER_BORDER(bsBlack), TAMBER_BORDER(bsSingle), TAMBER_BORDER(bsFlatSingle), TAMBER_BORDER(bsOpaqueSingle),
    TAMBER_BORDER(bsMiterSingle), TAMBER_BORDER(bsOpaqueMiterSingle), TAMBER_BORDER(bsColorSingle),
    TAMBER_BORDER(bsColorMiterSingle), TAMBER_BORDER(bsRoomSingle), TAMBER_BORDER(bsDouble),
    TAMBER_BORDER(bsFlatDouble), TAMBER_BORDER(bsOpaqueDouble), TAMBER_BORDER(bsMiterDouble),
    TAMBER_BORDER(bsColorDouble), TAMBER_BORDER(bsOutlineDouble), TAMBER_BORDER(bsOpaqueDoubleAlt)};
const TIdentMap QuickBorderStyleIdents{QuickBorderStyleEntries};

const TIdentMapEntry QuickBorderStyleExEntries[] = {
    TAMBER_IDENT(bsxSingle), TAMBER_IDENT(bsxDouble), TAMBER_IDENT(bsxDoubleAlt), TAMBER_IDENT(bsxDoubleOutline),
    TAMBER_IDENT(bsxRoom), TAMBER_IDENT(bsxOpaque), TAMBER_IDENT(bsxColor), TAMBER_IDENT(bsxMiter),
    TAMBER_IDENT(bsxBlackFill), TAMBER_IDENT(bsxGradient), TAMBER_IDENT(bsxOldRaised), TAMBER_IDENT(bsxOldFlat),
    TAMBER_IDENT(bsxOldRounded)};
const TIdentMap QuickBorderStyleExIdents{QuickBorderStyleExEntries};

const TIdentMapEntry TextAlignEntries[] = {
    TAMBER_IDENT(ttaTopLeft), TAMBER_IDENT(ttaTop), TAMBER_IDENT(ttaTopRight), TAMBER_IDENT(ttaRight),
    TAMBER_IDENT(ttaBottomRight), TAMBER_IDENT(ttaBottom), TAMBER_IDENT(ttaBottomLeft), TAMBER_IDENT(ttaLeft),
    TAMBER_IDENT(ttaCenter), TAMBER_IDENT(ttaBitmapLeft), TAMBER_IDENT(ttaBitmapRight), TAMBER_IDENT(ttaBitmapTop),
    TAMBER_IDENT(ttaBitmapBottom)};
const TIdentMap TextAlignIdents{TextAlignEntries};

const TIdentMapEntry BtnFrameStyleEntries[] = {
    TAMBER_IDENT(FS_Bitmap), TAMBER_IDENT(FS_Transparent), TAMBER_IDENT(FS_Gol3D), TAMBER_IDENT(FS_Gol3D2),
    TAMBER_IDENT(FS_GolFlat), TAMBER_IDENT(FS_GolFlat2), TAMBER_IDENT(FS_GolGradient), TAMBER_IDENT(FS_Raised),
    TAMBER_IDENT(FS_Engraved), TAMBER_IDENT(FS_Plain), TAMBER_IDENT(FS_FlatBorder), TAMBER_IDENT(FS_Glass),
    TAMBER_IDENT(FS_Glass2), TAMBER_IDENT(FS_GolFlatOld), TAMBER_IDENT(FS_VectorTransparent), TAMBER_IDENT(FS_Sober),
    TAMBER_IDENT(FS_SoberCombo), TAMBER_IDENT(FS_SoberDarkBottom), TAMBER_IDENT(FS_SoberFlat),
    TAMBER_IDENT(FS_SoberLight), TAMBER_IDENT(FS_SoberLightFill), TAMBER_IDENT(FS_SoberGlass),
    TAMBER_IDENT(FS_SoberPlain), TAMBER_IDENT(FS_Pad), TAMBER_IDENT(FS_TitleBar), TAMBER_IDENT(FS_DigiWheel),
    TAMBER_IDENT(FS_SoberSunken), TAMBER_IDENT(FS_SoberOutline), TAMBER_IDENT(FS_SoberOutlineColor),
    TAMBER_IDENT(FS_SoberOutlineTransparent), TAMBER_IDENT(FS_SoberOutlineSwitch), TAMBER_IDENT(FS_SoberOutlineFill),
    TAMBER_IDENT(FS_SoberPlainFadeIn), TAMBER_IDENT(FS_Channel), TAMBER_IDENT(FS_PanelTab),
    TAMBER_IDENT(FS_DistinctArrow), TAMBER_IDENT(FS_ColorBtn), TAMBER_IDENT(FS_Pad2Color)};
const TIdentMap BtnFrameStyleIdents{BtnFrameStyleEntries};

const TIdentMapEntry BtnCornerStyleEntries[] = {
    TAMBER_IDENT(BC_Square), TAMBER_IDENT(BC_Rounded_Light), TAMBER_IDENT(BC_Rounded_Medium),
    TAMBER_IDENT(BC_Rounded_Full), TAMBER_IDENT(BC_Rounded_Full_MoreRoom), TAMBER_IDENT(BC_Rounded_Full_H),
    TAMBER_IDENT(BC_Rounded_Full_V), TAMBER_IDENT(BC_Rounded_Rel_Light), TAMBER_IDENT(BC_Balloon_Light),
    TAMBER_IDENT(BC_Balloon_Medium), TAMBER_IDENT(BC_Balloon_Full), TAMBER_IDENT(BC_CRT), TAMBER_IDENT(BC_Pad_Soft),
    TAMBER_IDENT(BC_Pad_Light), TAMBER_IDENT(BC_Pad_Medium), TAMBER_IDENT(BC_Pad_Full), TAMBER_IDENT(BC_Pad_Cut),
    TAMBER_IDENT(BC_Bulge_H), TAMBER_IDENT(BC_Bulge_V), TAMBER_IDENT(BC_Drop_H), TAMBER_IDENT(BC_Drop_V),
    TAMBER_IDENT(BC_Bean), TAMBER_IDENT(BC_Bean_H), TAMBER_IDENT(BC_Bean_V), TAMBER_IDENT(BC_Bean_Alt_H),
    TAMBER_IDENT(BC_Cushion_Light_H), TAMBER_IDENT(BC_Cushion_Medium_H), TAMBER_IDENT(BC_Drop_In_H),
    TAMBER_IDENT(BC_Arrow_In_H), TAMBER_IDENT(BC_Arrow_In_V), TAMBER_IDENT(BC_Arrow_Out_H),
    TAMBER_IDENT(BC_Arrow_Out_V), TAMBER_IDENT(BC_Skew_H), TAMBER_IDENT(BC_Skew_V), TAMBER_IDENT(BC_AltSkew_H),
    TAMBER_IDENT(BC_AltSkew_V), TAMBER_IDENT(BC_SharpSkew_H), TAMBER_IDENT(BC_SharpSkew_V)};
const TIdentMap BtnCornerStyleIdents{BtnCornerStyleEntries};

#undef TAMBER_IDENT
#undef TAMBER_BORDER

// ------------------------------------------------------------ targets and primitives

void FillSolid(HDC DC, const RECT& R, uint32_t Color) {
  // ExtTextOut with ETO_OPAQUE and no text fills the rectangle with the background colour, which
  // avoids creating a brush. The top byte is masked off because a COLORREF with a nonzero high
  // byte is not read as plain RGB. The previous background colour is put back for the caller.
  const COLORREF old = SetBkColor(DC, Color & 0xFFFFFFu);
  ExtTextOut(DC, 0, 0, ETO_OPAQUE, &R, nullptr, 0, nullptr);
  SetBkColor(DC, old);
}

void TDCFrameTarget::Fill(const RECT& R, uint32_t Color) {
  if (R.right > R.left && R.bottom > R.top) FillSolid(FDC, R, Color);
}

// Frame colours are control colours with red in the low byte, so they are converted to the
// surface's layout here. Drawing code above this level can then ignore which target it has.
void TDIBFrameTarget::Fill(const RECT& R, uint32_t Color) { FDib.FillRect(R, ControlColorToSurface(Color), 256); }

namespace {

bool HasArea(const RECT& R) { return R.right > R.left && R.bottom > R.top; }
RECT Inset(const RECT& R, int D) { return RECT{R.left + D, R.top + D, R.right - D, R.bottom - D}; }
void Pixel(TFrameTarget& T, int X, int Y, uint32_t C) { T.Fill(RECT{X, Y, X + 1, Y + 1}, C); }
// The top row includes both of its corners and the left column starts one pixel lower, so the
// shared corner is filled once.
void TopLeftLines(TFrameTarget& T, const RECT& R, uint32_t C) {
  T.Fill(RECT{R.left, R.top, R.right, R.top + 1}, C);
  T.Fill(RECT{R.left, R.top + 1, R.left + 1, R.bottom}, C);
}
void BottomRightLines(TFrameTarget& T, const RECT& R, uint32_t C) {
  T.Fill(RECT{R.left, R.bottom - 1, R.right, R.bottom}, C);
  T.Fill(RECT{R.right - 1, R.top, R.right, R.bottom - 1}, C);
}
// Draws a frame W pixels thick inside R without overlapping strips, even when R is too small for
// it. With height 3 and W 2, the top strip takes rows 0 and 1, the bottom strip starts at max(1,
// 2) and takes row 2, and no middle part remains for the sides.
void Frame(TFrameTarget& T, const RECT& R, uint32_t C, int W = 1) {
  if (!HasArea(R)) return;
  const int h = std::min<int>(W, R.bottom - R.top);
  T.Fill(RECT{R.left, R.top, R.right, R.top + h}, C);
  T.Fill(RECT{R.left, std::max(R.bottom - W, R.top + h), R.right, R.bottom}, C);
  const RECT mid{R.left, R.top + W, R.right, R.bottom - W};
  if (!HasArea(mid)) return;
  T.Fill(RECT{mid.left, mid.top, std::min(mid.left + W, mid.right), mid.bottom}, C);
  T.Fill(RECT{std::max(mid.right - W, mid.left + W), mid.top, mid.right, mid.bottom}, C);
}

}  // namespace

// C1 takes the top and left sides, and C2 the bottom and right ones including the top-right and
// bottom-left corners. In a 4 by 4 rectangle C1 covers 5 pixels and C2 the other 7. Callers that
// want a different corner pixel must set it afterwards, since this call paints over it.
void Edge(TFrameTarget& T, const RECT& R, uint32_t C1, uint32_t C2) {
  if (!HasArea(R)) return;
  T.Fill(RECT{R.left, R.top, R.right - 1, R.top + 1}, C1);
  T.Fill(RECT{R.left, R.top + 1, R.left + 1, R.bottom - 1}, C1);
  BottomRightLines(T, R, C2);
}

void FrameColour(TFrameTarget& T, const RECT& R, uint32_t C, uint32_t F) {
  if (!HasArea(R)) return;
  Frame(T, R, C);
  const RECT in = Inset(R, 1);
  if (HasArea(in)) T.Fill(in, F);
}

void VerticalGradient(TFrameTarget& T, const RECT& R, uint32_t C1, uint32_t C2) {
  if (!HasArea(R)) return;
  const int H = R.bottom - R.top;
  // A single row would make H - 1 zero in the division below, so it takes C1 directly.
  if (H == 1) {
    T.Fill(R, C1);
    return;
  }
  // Dividing by H - 1 lets the last row reach the full weight of 256. Five rows get the weights 0,
  // 64, 128, 192 and 256.
  for (int i = 0; i < H; ++i) T.Fill(RECT{R.left, R.top + i, R.right, R.top + i + 1}, Blend(C1, C2, i * 256 / (H - 1)));
}

// ------------------------------------------------------------ borders

void DrawBorder(TQuickBorderStyle Style, TFrameTarget& T, const RECT& R, const TBevelColors& Bevel) {
  using enum TQuickBorderStyle;
  // The switch draws the outermost pixel ring, and the test after it adds the black parts: a ring
  // on the edge itself for bsBlack, or a second ring one pixel further in for bsDouble and
  // bsFlatDouble. A style that neither part names leaves the target untouched.
  if (!HasArea(R)) return;
  switch (Style) {
    case bsRaised:
      // Light above and dark below makes the rectangle stand out; bsSingle and bsDouble swap the
      // two colours and look sunken. The brighter pixel goes on the corner where the two light
      // sides meet, after Edge has painted it.
      Edge(T, R, Bevel.Light, Bevel.Dark);
      Pixel(T, R.left, R.top, Bevel.Shade(1.75));
      break;
    case bsSingle:
    case bsDouble:
      Edge(T, R, Bevel.Dark, Bevel.Light);
      Pixel(T, R.right - 1, R.bottom - 1, Bevel.Shade(1.75));
      break;
    case bsFlatSingle:
    case bsFlatDouble:
      Edge(T, R, Bevel.Light, Bevel.Light);
      break;
    default:
      break;
  }
  // The inner ring fills the second pixel of the two that BorderWidth reserves for these double
  // styles.
  if (Style == bsBlack) Frame(T, R, 0);
  else if (Style == bsDouble || Style == bsFlatDouble) Frame(T, Inset(R, 1), 0);
}

void DrawBorder(TQuickBorderStyle Style, HDC DC, const RECT& R, const TBevelColors& Bevel) {
  TDCFrameTarget t(DC);
  DrawBorder(Style, t, R, Bevel);
}

void DrawBorder(TQuickBorderStyle Style, TDIB& Dib, const RECT& R, const TBevelColors& Bevel) {
  TDIBFrameTarget t(Dib);
  DrawBorder(Style, t, R, Bevel);
}

int BorderWidth(TQuickBorderStyle Style) {
  using enum TQuickBorderStyle;
  // The comparisons rely on the declaration order of TQuickBorderStyle: values up to bsRaised
  // reserve nothing, those before bsDouble one pixel, and the rest two. A new enumerator has to be
  // placed with this in mind.
  if (Style <= bsRaised) return 0;
  return Style < bsDouble ? 1 : 2;
}

// ------------------------------------------------------------ corner geometry

TCornerGeometry CornerGeometry(TBtnCornerStyle Style, float W2, float H2, const TDispMetrics& Mx) {
  // W2 and H2 are half the width and half the height, so M is the largest circular radius that
  // fits the box. Styles built on M keep their proportions as the button grows, while those built
  // on S follow the display scale instead.
  const float M = std::min(W2, H2);
  const float S = Mx.Scale;
  const float one = float(Mx.ScaledRound(1)), four = float(Mx.ScaledRound(4));
  auto same = [](float R, uint8_t Kind, float Soft = 1) { return TCornerGeometry{R, R, Kind, Soft}; };
  auto pair = [](float RX, float RY, uint8_t Kind, float Soft = 1) { return TCornerGeometry{RX, RY, Kind, Soft}; };
  // The drop corners are two thirds as long as the other half side, but no longer than their own
  // half. With H2 12 and W2 50, dropH is 8; with W2 5 it is held at 5.
  const float dropH = std::min(H2 * 2 / 3, W2), dropV = std::min(W2 * 2 / 3, H2);
  switch (Style) {
    case BC_Square: return same(0, 0);
    case BC_Rounded_Light: return same(S / 3, 1);
    case BC_Rounded_Medium: return same(S * 3.5f, 1);
    case BC_Rounded_Full:
    case BC_Rounded_Full_MoreRoom: return same(M, 1);
    case BC_Rounded_Full_H: return same(H2, 1);
    case BC_Rounded_Full_V: return same(W2, 1);
    case BC_Rounded_Rel_Light: return same(M * 0.0625f, 1);
    case BC_Balloon_Light: return same(M / 3, 1, 0);
    case BC_Balloon_Medium: return same(M * 2 / 3, 1, 0);
    case BC_Balloon_Full: return pair(W2, H2, 1, 0.5f);
    case BC_CRT: return pair(W2, H2, 1, 0);
    case BC_Pad_Soft: return same(M - one, 12, 0.92f);
    case BC_Pad_Light: return same(M - one, 13, 0.92f);
    case BC_Pad_Medium: return same(M - one, 13, 0.84f);
    case BC_Pad_Full: return same(M - one, 13, 0.76f);
    case BC_Pad_Cut: return same(M * 0.4f, 12, 1.0f / 3);
    case BC_Bulge_H: return pair(four, M, 1, 2.0f / 3);
    case BC_Bulge_V: return pair(M, four, 1, 2.0f / 3);
    case BC_Drop_H: return pair(dropH, H2, 1);
    case BC_Drop_V: return pair(W2, dropV, 1);
    case BC_Bean: return pair(W2, H2, 1, 0.15f);
    case BC_Bean_H: return pair(dropH, H2, 1, 0.15f);
    case BC_Bean_V: return pair(W2, dropV, 1, 0.15f);
    case BC_Bean_Alt_H: return pair(std::min(M, 11 * S), std::min(H2, 11 * S), 1, 0.15f);
    case BC_Cushion_Light_H: return pair(std::min(H2 * 0.4f, W2), H2, 1, 0);
    case BC_Cushion_Medium_H: return pair(std::min(H2 * 0.5f, W2), H2, 1, 0.1f);
    // A negative radius marks a corner that cuts into the shape. ShapeOutline relies on this sign
    // to move the side inward, so the inward styles have to keep it.
    case BC_Drop_In_H: return pair(-dropH, H2, 1);
    // The depth is rounded to whole pixels before 0.15 is added. With H2 10, -3.709 rounds to -4
    // and the radius becomes -3.85.
    case BC_Arrow_In_H: return pair(float(RoundEven(H2 * -0.37091717720031736)) + 0.15f, H2, 4, 0.45f);
    case BC_Arrow_In_V: return pair(W2, float(RoundEven(W2 * -0.37091717720031736)) + 0.15f, 5, 0.45f);
    case BC_Arrow_Out_H: return pair(float(RoundEven(H2 * 0.824260393778483)), H2, 2, 0.225f);
    case BC_Arrow_Out_V: return pair(W2, float(RoundEven(W2 * 0.824260393778483)), 3, 0.225f);
    // Skewed corners span the full side, hence the doubled half sizes. With H2 10 the slant is 20
    // high and about 13.18 wide.
    case BC_Skew_H: return pair(2 * H2 * 0.6590990320875273f, 2 * H2, 8, 0.3f);
    case BC_Skew_V: return pair(2 * W2, 2 * W2 * 0.6590990320875273f, 9, 0.3f);
    case BC_AltSkew_H: return pair(2 * H2 * 0.7121320427833697f, 2 * H2, 10, 0.3f);
    case BC_AltSkew_V: return pair(2 * W2, 2 * W2 * 0.7121320427833697f, 11, 0.3f);
    case BC_SharpSkew_H: return pair(H2, 2 * H2, 0);
    case BC_SharpSkew_V: return pair(2 * W2, W2, 0);
  }
  return {};
}

namespace {

// Covers the corners that cut in horizontally. BC_Arrow_In_V cuts in vertically and is tested
// separately in ShapeOutline, because it moves the top or bottom instead of the left or right.
bool Inward(TBtnCornerStyle S) { return S == BC_Drop_In_H || S == BC_Arrow_In_H; }

const TDispMetrics& MetricsOf(const TBtnShape& Shape, const TDispMetrics& Fallback) {
  // The shape's own metrics come first, then the process-wide ones, then Fallback. The result is a
  // reference, so the caller's Fallback must stay alive as long as the result is used; callers
  // keep it in a local for that reason.
  return Shape.Metrics ? *Shape.Metrics : DefaultMetrics ? *DefaultMetrics : Fallback;
}

}  // namespace

TButtonShape ShapeOutline(const TBtnShape& Shape) {
  const TDispMetrics fallback;
  const TDispMetrics& Mx = MetricsOf(Shape, fallback);
  // The half sizes come from the full rectangle, before any side is narrowed, so that the corners'
  // order cannot influence their radii.
  const float W2 = (Shape.Right - Shape.Left) / 2, H2 = (Shape.Bottom - Shape.Top) / 2;
  TButtonShape out{Shape.Left, Shape.Top, Shape.Right, Shape.Bottom, {}, {}, {}, {}};
  for (int i = 0; i < 4; ++i) {
    const TCornerGeometry g = CornerGeometry(Shape.Corners[i], W2, H2, Mx);
    out.RX[i] = g.RX;
    out.RY[i] = g.RY;
    out.Kind[i] = g.Kind;
    out.Softness[i] = g.Softness;
  }
  // Inward corners narrow their side; the corners are 0 TL, 1 TR, 2 BR, 3 BL.
  for (int i : {0, 3})
    if (Inward(Shape.Corners[i])) out.Left = std::max(out.Left, Shape.Left - out.RX[i]);
  // RX is negative for these corners, so adding it moves the right side inward. The min keeps the
  // larger inset when both corners of the side cut in: with Right 100 and RX -3.85 the side ends
  // at 96.15.
  for (int i : {1, 2})
    if (Inward(Shape.Corners[i])) out.Right = std::min(out.Right, Shape.Right + out.RX[i]);
  for (int i : {0, 1})
    if (Shape.Corners[i] == BC_Arrow_In_V) out.Top = std::max(out.Top, Shape.Top - out.RY[i]);
  for (int i : {2, 3})
    if (Shape.Corners[i] == BC_Arrow_In_V) out.Bottom = std::min(out.Bottom, Shape.Bottom + out.RY[i]);
  return out;
}

// Finds the rectangle inside the corners that content may use. Each corner asks for an inset in x,
// y or both, and a side takes the larger request of its two corners. A 100 by 20 shape with four
// BC_Rounded_Full corners has M 10, so each side moves in by 2.5, apart from a tiny extra margin.
TRectS ShapeContent(const TBtnShape& Shape) {
  const float W = Shape.Right - Shape.Left, H = Shape.Bottom - Shape.Top;
  const float W2 = W / 2, H2 = H / 2, M = std::min(W2, H2);
  float X[4], Y[4];
  for (int i = 0; i < 4; ++i) {
    float x = 0, y = 0;
    switch (Shape.Corners[i]) {
      case BC_Rounded_Full: x = y = M * 0.25f; break;
      case BC_Rounded_Full_MoreRoom: x = y = M * 0.1f; break;
      case BC_Rounded_Full_H:
      case BC_Arrow_Out_H: x = H2 * 0.25f; break;
      case BC_Rounded_Full_V:
      case BC_Arrow_Out_V: y = W2 / 3; break;
      case BC_Drop_H: x = M * 2 / 3 * 0.25f; break;
      case BC_Drop_V: y = M * 2 / 3 * 0.25f; break;
      case BC_Drop_In_H: x = M * 2 / 3; break;
      // Uses the same factor as the negative radius in CornerGeometry but without the 0.15. With
      // H2 10 the content starts 4 pixels in, just past the outline's 3.85.
      case BC_Arrow_In_H: x = float(RoundEven(H2 * 0.37091717720031736)); break;
      case BC_Arrow_In_V: y = float(RoundEven(W2 * 0.37091717720031736)); break;
      case BC_Skew_H:
      case BC_AltSkew_H:
      case BC_SharpSkew_H: x = H * 0.3f; break;
      case BC_Skew_V:
      case BC_AltSkew_V:
      case BC_SharpSkew_V: y = W * 0.3f; break;
      // The remaining styles ask for no inset, so content may reach into their corners.
      default: break;
    }
    X[i] = x;
    Y[i] = y;
  }
  constexpr float e = 1.0f / 65536;
  return TRectS{Shape.Left + std::max(X[0], X[3]) + e, Shape.Top + std::max(Y[0], Y[1]) + e,
                Shape.Right - std::max(X[1], X[2]) - e, Shape.Bottom - std::max(Y[2], Y[3]) - e};
}

// ------------------------------------------------------------ arrow

void DrawArrow(TDIB& Dib, double X, double Y, double Size, double Aspect, double D, double Angle,
               uint32_t Color, int Flags) {
  double V, G;
  // V is the distance from base to tip and G the base's offset from the centre. In the exact form
  // G is -V / 2, which centres the arrow without any rounding.
  if (Flags & DA_ExactSize) {
    V = Size / 2;
    G = -V / 2;
  } else {
    // V becomes a whole number and G ends in .5, which the 0.5 added in px and py turns into a
    // pixel boundary for an upright arrow. Size 5 gives V 3 and G -1.5, so the arrow runs from Y -
    // 1 to Y + 2. The integer division in G is intended to drop the half for even V: V 4 also
    // gives -1.5.
    const int v = RoundEven(Size + 1) / 2;
    V = v;
    G = -0.5 - (v - 1) / 2;
  }
  const double Hh = V * Aspect;
  // The arrow is built pointing along positive v and then turned. Angle 0 puts the tip on the
  // right, and 3π/2 means no rotation, with the tip at larger Y.
  const double phi = Angle - 3 * M_PI / 2, c = std::cos(phi), s = std::sin(phi);
  auto px = [&](double u, double v) { return X + 0.5 - u * c + v * s; };
  auto py = [&](double u, double v) { return Y + 0.5 + u * s + v * c; };
  TVectorEngine* e = Dib.Engine();
  e->BeginPath();
  e->MoveTo(px(Hh, G), py(Hh, G));
  const double tip = G + V;
  // Both control points of each curve lie level with the tip at 0.12 of the half width. The sides
  // therefore run nearly straight and arrive level at the tip, which rounds it slightly.
  e->CubicTo(px(0.12 * Hh, tip), py(0.12 * Hh, tip), px(0.12 * Hh, tip), py(0.12 * Hh, tip), px(0, tip), py(0, tip));
  e->CubicTo(px(-0.12 * Hh, tip), py(-0.12 * Hh, tip), px(-0.12 * Hh, tip), py(-0.12 * Hh, tip), px(-Hh, G), py(-Hh, G));
  // D has two meanings. For a stroke it is the line width and the path stays open at the base; for
  // a filled arrow it is the depth of the hollow in the base, as a fraction of V.
  if (Flags & DA_Stroke) {
    if (!(Flags & DA_KeepColor)) e->SetLineColor(Color);
    e->SetLineWidth(D);
    e->DrawPath(1);
    return;
  }
  // The base curve's control point lies V * D above the base, so the curve itself reaches half of
  // that: V 4 and D 0.5 hollow the base by 1 pixel.
  if (D != 0) e->QuadTo(px(0, G + V * D), py(0, G + V * D), px(Hh, G), py(Hh, G));
  else e->LineTo(px(Hh, G), py(Hh, G));
  e->ClosePolygon();
  if (!(Flags & DA_KeepColor)) e->SetFillColor(Color);
  // The fill runs in path mode 1 and leaves the engine in mode 2 for the next drawing. The stroke
  // branch above does not touch the mode.
  e->SetPathMode(1);
  e->DrawPath(0);
  e->SetPathMode(2);
}

// ------------------------------------------------------------ raster button frames

namespace {

// The Gol bevel (up: a light-dark edge with a bright corner and a dark inner
// edge; down: a sunken edge) and the three horizontal bands of the face.
void GolBevelAndBands(TFrameTarget& T, RECT R, const TBevelColors& B, bool Down) {
  // The light band's rows come from the bevelled rectangle's height, so it
  // covers the upper half of the face inside the bevel.
  const int upperRows = RoundEven((R.bottom - R.top - 3) / 2.0) + (Down ? 1 : 0);
  if (!Down) {
    Edge(T, R, B.Light, B.Dark);
    Pixel(T, R.left, R.top, B.Shade(1.65));
    R = Inset(R, 1);
    Edge(T, R, 0, B.Shade(0.25));
    Pixel(T, R.right - 1, R.bottom - 1, B.Shade(0.55));
  } else {
    Edge(T, R, B.Dark, B.Shade(-0.72));
  }
  R = Inset(R, 1);
  if (!HasArea(R)) return;
  const int h = R.bottom - R.top;
  // The upper band, a single middle row and the lower band share the face. For a raised rectangle
  // 20 high, 8.5 rounds to the even 8 and two insets leave 16 rows, split 8, 1 and 7. Pressed, one
  // inset leaves 18 rows, split 9, 1 and 8. The clamp and the tests below drop bands that a low
  // button has no room for.
  const int upper = std::clamp(upperRows, 0, h);
  T.Fill(RECT{R.left, R.top, R.right, R.top + upper}, Brighten(B.Base, Down ? 4 : 5));
  if (upper < h) T.Fill(RECT{R.left, R.top + upper, R.right, R.top + upper + 1}, Brighten(B.Base, -2));
  if (upper + 1 < h) T.Fill(RECT{R.left, R.top + upper + 1, R.right, R.bottom}, Brighten(B.Base, -4));
}

void GolFlatUp(TFrameTarget& T, RECT R, const TBevelColors& B) {
  Edge(T, R, B.Light, B.Dark);
  Pixel(T, R.left, R.top, B.Shade(1.75));
  R = Inset(R, 1);
  if (!HasArea(R)) return;
  Edge(T, R, B.Shade(-0.3), B.Shade(0.25));
  const RECT face = Inset(R, 1);
  if (HasArea(face)) T.Fill(face, B.Base);
  // Set after the inner Edge, which has already given this corner its own shade.
  Pixel(T, R.right - 1, R.bottom - 1, B.Shade(0.55));
}

// The glass looks: a bevel over a face whose upper half is a bright sheen.
void Glass(TFrameTarget& T, RECT R, const TBevelColors& B, bool Down, bool BlackFrame) {
  if (BlackFrame) {
    Frame(T, R, 0);
    R = Inset(R, 1);
  }
  if (!HasArea(R)) return;
  Edge(T, R, Down ? B.Dark : B.Light, Down ? B.Light : B.Dark);
  R = Inset(R, 1);
  if (!HasArea(R)) return;
  // An odd row goes to the lower half: 15 rows split into 7 and 8. With a single row the upper
  // rectangle is empty and VerticalGradient skips it.
  const int mid = R.top + (R.bottom - R.top) / 2;
  const double lift = Down ? 0.2 : 0.6;
  // The two ramps do not meet at the middle. Raised, the upper one runs from shade 0.3 to 1.0 and
  // the lower one restarts at -0.1, and that jump forms the lower border of the sheen.
  VerticalGradient(T, RECT{R.left, R.top, R.right, mid}, B.Shade(lift * 0.5), B.Shade(lift + 0.4));
  VerticalGradient(T, RECT{R.left, mid, R.right, R.bottom}, B.Shade(-0.1), B.Shade(Down ? -0.5 : -0.3));
}

}  // namespace

void DrawRasterBtnFrame(TBtnFrameStyle Style, TFrameTarget& T, RECT R, const TBevelColors& B, bool Down,
                        int LineWidth) {
  // R is a copy that the cases shrink ring by ring, testing for remaining area as they go. Styles
  // without a case, the vector ones among them, draw nothing here.
  if (!HasArea(R)) return;
  LineWidth = std::max(LineWidth, 1);
  switch (Style) {
    case FS_Gol3D:
    case FS_Gol3D2:
      // A pressed button is drawn one pixel smaller on each side. The ring around it is not
      // painted, so whatever the target held there stays visible.
      if (Down) R = Inset(R, 1);
      Frame(T, R, 0);
      GolBevelAndBands(T, Inset(R, 1), B, Down);
      break;
    case FS_GolFlat2:
      GolBevelAndBands(T, R, B, Down);
      break;
    case FS_GolFlat:
      if (!Down) {
        GolFlatUp(T, R, B);
      } else {
        TopLeftLines(T, R, 0);
        FrameColour(T, RECT{R.left + 1, R.top + 1, R.right, R.bottom}, B.Dark, B.Base);
      }
      break;
    case FS_GolFlatOld:
      if (!Down) {
        GolFlatUp(T, R, B);
      } else {
        TopLeftLines(T, R, B.Dark);
        T.Fill(RECT{R.left + 1, R.top + 1, R.right, R.bottom}, B.Base);
      }
      break;
    case FS_GolGradient:
      if (!Down) {
        // The black lines lie on the right and bottom edges, and R then gives up that column and
        // row so the bevel cannot cover them.
        BottomRightLines(T, R, 0);
        R.right -= 1;
        R.bottom -= 1;
        if (!HasArea(R)) break;
        Edge(T, R, B.Light, B.Dark);
        R = Inset(R, 1);
        if (!HasArea(R)) break;
        Edge(T, R, B.Shade(-0.3), B.Shade(0.25));
        VerticalGradient(T, Inset(R, 1), B.Shade(-0.1), B.Shade(0.55));
        Pixel(T, R.right - 1, R.bottom - 1, B.Shade(0.5));
      } else {
        Frame(T, R, 0);
        R = Inset(R, 1);
        if (!HasArea(R)) break;
        TopLeftLines(T, R, B.Dark);
        VerticalGradient(T, RECT{R.left + 1, R.top + 1, R.right, R.bottom}, B.Shade(-0.5), B.Shade(0.5));
      }
      break;
    case FS_Raised:
      Edge(T, R, Down ? B.Dark : B.Light, Down ? B.Light : B.Dark);
      if (HasArea(Inset(R, 1))) T.Fill(Inset(R, 1), B.Base);
      break;
    case FS_Engraved:
      Edge(T, R, B.Dark, B.Light);
      R = Inset(R, 1);
      if (!HasArea(R)) break;
      if (Down) {
        TopLeftLines(T, R, 0);
        // The face moves past the black lines just drawn. That can use up the last row or column,
        // which is why the area is tested again before the fill.
        R.left += 1;
        R.top += 1;
      }
      if (HasArea(R)) T.Fill(R, B.Base);
      break;
    case FS_Plain:
      T.Fill(R, B.Base);
      break;
    case FS_FlatBorder:
      Frame(T, R, 0, LineWidth);
      R = Inset(R, LineWidth);
      if (!HasArea(R)) break;
      if (Down) {
        T.Fill(R, B.Base);
        // The pressed look lays dark strips of LineWidth over the filled face. The min keeps them
        // within R when the line is thicker than what is left.
        T.Fill(RECT{R.left, R.top, R.right, std::min(R.top + LineWidth, R.bottom)}, B.Dark);
        T.Fill(RECT{R.left, R.top, std::min(R.left + LineWidth, R.right), R.bottom}, B.Dark);
      } else {
        Frame(T, R, B.Shade(1.4), LineWidth);
        if (HasArea(Inset(R, LineWidth))) T.Fill(Inset(R, LineWidth), B.Base);
      }
      break;
    case FS_Glass:
      Glass(T, R, B, Down, false);
      break;
    case FS_Glass2:
      Glass(T, R, B, Down, true);
      break;
    default:
      break;
  }
}

// ------------------------------------------------------------ vector button frames

namespace {

enum TVecMode : uint8_t { vmNone, vmShaded, vmOutline, vmPad };

// Outline width (line widths), shade offsets of the face's top and bottom and
// the frame's darkness (colour levels before the brightness factor).
struct TVecStyle {
  TVecMode Mode;
  float Outline, Top, Bottom, FrameDark;
};

// Press changes the table values just for FS_SoberCombo and FS_DistinctArrow, whose top offset
// goes from 43.44 to 59.44 as it rises from 0 to 1. An Outline of 0 means a frame without a
// stroke, and vmNone tells the caller to draw nothing.
TVecStyle VecStyle(TBtnFrameStyle S, float Press) {
  switch (S) {
    case FS_Sober: return {vmShaded, 1, 16, -12, 40};
    case FS_SoberCombo: return {vmShaded, 1, 16 * Press + 43.44f, 16 * Press + 19.7f, 48};
    case FS_DistinctArrow: return {vmShaded, 1, 16 * Press + 43.44f, 16 * Press + 19.7f, 56};
    case FS_SoberDarkBottom: return {vmShaded, 1.1f, 12, -28, 44};
    case FS_SoberFlat: return {vmShaded, 1, 0, 0, 36};
    case FS_SoberLight: return {vmShaded, 1, 28, 8, 24};
    case FS_SoberLightFill: return {vmShaded, 1, 20, 4, 20};
    case FS_SoberGlass: return {vmShaded, 1, 40, -16, 40};
    case FS_SoberPlain:
    case FS_SoberPlainFadeIn: return {vmShaded, 0, 0, 0, 0};
    case FS_TitleBar: return {vmShaded, 0, 10, -10, 0};
    case FS_DigiWheel: return {vmShaded, 1, -20, 20, 48};
    case FS_SoberSunken: return {vmShaded, 1, -16, 8, 52};
    case FS_Channel: return {vmShaded, 1, -8, -8, 60};
    case FS_PanelTab: return {vmShaded, 1, 12, 0, 32};
    case FS_ColorBtn: return {vmShaded, 1, 8, -8, 64};
    case FS_SoberOutline:
    case FS_SoberOutlineColor:
    case FS_SoberOutlineTransparent:
    case FS_SoberOutlineSwitch:
    case FS_SoberOutlineFill: return {vmOutline, 1, 0, 0, 0};
    case FS_Pad:
    case FS_Pad2Color: return {vmPad, 1, 12, -12, 0};
    default: return {vmNone, 0, 0, 0, 0};
  }
}

// An opaque surface colour at opacity A (0..255), premultiplied.
uint32_t WithAlpha(uint32_t Surface, int A) {
  A = std::clamp(A, 0, 255);
  // A + (A >> 7) stretches 0..255 to 0..256, so 127 stays 127, 128 becomes 129 and 255 becomes
  // 256. The product's own alpha byte is discarded and replaced by A.
  return (Multiply(Surface | 0xFF000000u, A + (A >> 7)) & 0xFFFFFFu) | (uint32_t(A) << 24);
}

}  // namespace

void DrawVectorBtnFrame(TBtnFrameStyle Style, TDIB& Dib, const TBtnShape& Shape, const TBtnFrameState& St) {
  const TVecStyle v = VecStyle(Style, St.Press);
  if (v.Mode == vmNone) return;
  if (v.Mode == vmOutline && St.OutlineFlags == 0) return;
  const TDispMetrics fallback;
  const TDispMetrics& Mx = MetricsOf(Shape, fallback);
  uint32_t fill = St.Color & 0xFFFFFFu;
  if (Style == FS_Pad) {
    // While Hover is above 0 it alone sets the pad's colour and Press is ignored; the blend
    // towards Color applies once the hover has faded out.
    fill = St.Hover > 0 ? Brighten(St.Color2, RoundEven(96 * St.Hover))
                        : Blend(St.Color2, St.Color, RoundEven(St.Press * 256));
  } else if (Style == FS_SoberLightFill) {
    fill = Multiply(fill, RoundEven(St.Press * 128 + 256));
  } else if (Style == FS_Pad2Color) {
    fill = Blend(St.Color2, St.Color, RoundEven(St.Press * 256));
  }
  // Scales the shade offsets and the frame's darkness with the fill's brightness, so a dark fill
  // gets a weaker gradient and a line closer to its own colour.
  const float K = float(3.85 * (Luma16(fill) / 65536.0) / 256);
  const float lw = std::max(v.Outline * float(Mx.LineWidth), Style == FS_SoberDarkBottom ? 1.1f : 0.0f);
  // The stroke runs on the outline's centre: inset the shape by half of it.
  TBtnShape inner = Shape;
  inner.Left += lw / 2;
  inner.Top += lw / 2;
  inner.Right -= lw / 2;
  inner.Bottom -= lw / 2;
  TVectorEngine* e = Dib.Engine();
  const uint32_t sfill = ControlColorToSurface(fill);
  uint32_t line = Style == FS_Pad2Color ? 0xFF3C3C3Cu : ControlColorToSurface(Brighten(fill, -RoundEven(v.FrameDark * K)));
  if (v.Mode == vmOutline) {
    // FS_SoberOutline fades from opacity 255 to 95 as Press goes from 0 to 1, while the other
    // outline styles grow stronger, from 96 to 255.
    const int a = Style == FS_SoberOutline ? 255 - RoundEven(160 * St.Press) : 96 + RoundEven(159 * St.Press);
    line = WithAlpha(Style == FS_SoberOutlineColor ? sfill : 0xFFC8C8C8u, a);
    if (Style == FS_SoberOutlineFill && St.Press > 0) e->SetFillColor(WithAlpha(sfill, RoundEven(255 * St.Press)));
    else e->NoFill();
  } else {
    const float press = St.Down ? 1 : St.Press;
    // Pressing replaces the top offset with a fixed darkening and leaves the bottom as it is. For
    // FS_Sober the top goes from 16K through 8K - 4 at half press to -8. Down counts as a full
    // press whatever Press holds.
    Dib.SetShadeGradient(sfill, v.Top * K * (1 - press) - 8 * press, v.Bottom * K, 0, 0, 1);
    // The ramp spans the whole shape and not the inset outline, so its ends do not shift with the
    // line width.
    e->LinearGradient(0, Shape.Top, 0, Shape.Bottom, 1);
  }
  if (lw > 0) {
    e->SetLineColor(line);
    e->SetLineWidth(lw);
  } else {
    e->NoLine();
  }
  // The outline is computed from the inset copy, so the radii that depend on the box shrink with
  // it and the stroke's outer edge stays within Shape.
  Dib.ShapePath(ShapeOutline(inner));
  e->SetPathMode(1);
  e->DrawPath(lw > 0 ? 5 : 0);
  e->SetPathMode(2);
  // Later callers fill solid again, not with this frame's ramp.
  e->SetFillColor(0xFF000000u);
}

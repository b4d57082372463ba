// Geometry and drawing of the vector slider. The engine's pixel (i, j) is the
// square [i, i + 1) x [j, j + 1), so the geometry's whole numbers are pixel
// edges: a 3-pixel rail from 13 to 16 and a 19-pixel handle from 5 to 24 come
// out crisp, and only curves and sub-pixel offsets are anti-aliased.
#include "controls/value/VectorSliderPaint.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "controls/value/ColourOps.h"
#include "controls/value/VectorSlider.h"
#include "platform/classlib/SysUtils.h"

// Stringises the enumerator and pairs the text with its value, so a stored name cannot drift from
// the constant it stands for.
#define TAMBER_IDENT(x) {#x, x}

namespace {
const TIdentMapEntry PauseStepStyleEntries[] = {TAMBER_IDENT(VSPS_InRuler), TAMBER_IDENT(VSPS_None),
                                                TAMBER_IDENT(VSPS_Dot),     TAMBER_IDENT(VSPS_Bar),
                                                TAMBER_IDENT(VSPS_Ruler),   TAMBER_IDENT(VSPS_HorseShoe)};
const TIdentMapEntry RulerStyleEntries[] = {TAMBER_IDENT(VSRU_None),      TAMBER_IDENT(VSRU_Transparent),
                                            TAMBER_IDENT(VSRU_RulerIn),   TAMBER_IDENT(VSRU_RulerOut),
                                            TAMBER_IDENT(VSRU_InterFillIn), TAMBER_IDENT(VSRU_InterFill)};
const TIdentMapEntry RailStyleEntries[] = {TAMBER_IDENT(VSR_None),   TAMBER_IDENT(VSR_Line),
                                           TAMBER_IDENT(VSR_Gauge),  TAMBER_IDENT(VSR_AltGauge),
                                           TAMBER_IDENT(VSR_Carved), TAMBER_IDENT(VSR_GaugeDarkCenter),
                                           TAMBER_IDENT(VSR_GaugeDarkCenterAlt)};
const TIdentMapEntry HandleStyleEntries[] = {
    TAMBER_IDENT(VSH_None),       TAMBER_IDENT(VSH_Classic),     TAMBER_IDENT(VSH_ClassicAlt),
    TAMBER_IDENT(VSH_ClassicChromed), TAMBER_IDENT(VSH_Mixer),   TAMBER_IDENT(VSH_Flat),
    TAMBER_IDENT(VSH_SoftBumpKnob), TAMBER_IDENT(VSH_ChromeKnob), TAMBER_IDENT(VSH_ChromeKnob2),
    TAMBER_IDENT(VSH_SimpleEqKnob), TAMBER_IDENT(VSH_PointUp)};
const TIdentMapEntry PointerStyleEntries[] = {
    TAMBER_IDENT(VSP_None),    TAMBER_IDENT(VSP_CarvedLine), TAMBER_IDENT(VSP_FullCarvedLine),
    TAMBER_IDENT(VSP_CarvedLine2), TAMBER_IDENT(VSP_Band),   TAMBER_IDENT(VSP_FullBand),
    TAMBER_IDENT(VSP_Opening), TAMBER_IDENT(VSP_Opening2),   TAMBER_IDENT(VSP_SideDots),
    TAMBER_IDENT(VSP_Grid),    TAMBER_IDENT(VSP_Holes),      TAMBER_IDENT(VSP_ColorLine),
    TAMBER_IDENT(VSP_ColorDots)};
}  // namespace

const TIdentMap VectorSliderPauseStepStyleIdents{PauseStepStyleEntries};
const TIdentMap VectorSliderRulerStyleIdents{RulerStyleEntries};
const TIdentMap VectorSliderRailStyleIdents{RailStyleEntries};
const TIdentMap VectorSliderHandleStyleIdents{HandleStyleEntries};
const TIdentMap VectorSliderPointerStyleIdents{PointerStyleEntries};

namespace {

constexpr double kPi = 3.14159265358979323846;

int Rnd(double x) { return RoundEven(x); }

// Without metrics the value goes through TDispMetrics::R instead, so it is rounded but not scaled.
int ScaledRound(const TDispMetrics* M, double x) { return M ? M->ScaledRound(x) : TDispMetrics::R(x); }

// Byte K of a packed colour, counted from the lowest: Chan(0x112233, 0) is 0x33 and Chan(0x112233,
// 2) is 0x11.
inline int Chan(uint32_t C, int K) { return int((C >> (8 * K)) & 0xFF); }

// Replaces the top byte and keeps the three colour bytes. The clamp stops an amount beyond 0 to
// 255 from wrapping round to an unrelated alpha.
uint32_t WithAlpha(uint32_t C, int A) { return (C & 0x00FFFFFFu) | (uint32_t(std::clamp(A, 0, 255)) << 24); }

// Frame coordinates to control coordinates. Vertical sliders: the same;
// horizontal ones: frame (u, v) is control (Width - v, u).
struct TMap {
  bool Vertical;
  double Width;
  void Point(double u, double v, double& x, double& y) const {
    if (Vertical) {
      x = u;
      y = v;
    } else {
      // A quarter turn: going down the frame becomes going left in the control, so the bottom of
      // the frame, where the minimum lies, lands at the left.
      x = Width - v;
      y = u;
    }
  }
  TFrameRect Rect(double l, double t, double r, double b) const {
    if (Vertical) return {l, t, r, b};
    // The frame's bottom edge becomes the left one, which keeps left below right. With Width 100,
    // the frame rectangle (2, 10, 5, 30) becomes (70, 2, 90, 5).
    return {Width - b, l, Width - t, r};
  }
};


}  // namespace

// Decides how the geometry sizes the handle across the rail: true keeps it as wide as HandleSize
// and ignores HandleSizeAspect. It says nothing about how the style is drawn; VSH_PointUp is a
// pentagon and still counts here.
bool RoundHandleStyle(TVectorSliderHandleStyle S) {
  switch (S) {
    case VSH_None: case VSH_SoftBumpKnob: case VSH_ChromeKnob: case VSH_ChromeKnob2: case VSH_SimpleEqKnob:
    case VSH_PointUp:
      return true;
    default:
      return false;
  }
}

// Forces the size to the parity of the rounded thin line, so that the same number of whole pixels
// lies on either side of that line. With a line of 1, both 18 and 19 are stored as 19; with a line
// of 2, 19 becomes 18.
int32_t StoredHandleSize(int32_t Value, double ThinLineWidth) {
  return (Value & ~1) | (Rnd(ThinLineWidth) & 1);
}

bool VectorSliderAutoSize(const TVectorSliderGeometry& G, std::span<const TRulerTick> Ruler, int& Delta, int& Shift) {
  Delta = Shift = 0;
  if (Ruler.size() < 2 || !(Ruler[1].Position > 0)) return false;
  const double spacing = Ruler[1].Position;
  // RailLength runs upwards and is normally negative, hence the absolute value.
  const int L = Rnd(std::fabs(G.RailLength));
  const int T = Rnd(spacing * L);
  const int N = Rnd(1 / spacing);
  Delta = T * N - L;
  Shift = Rnd(-0.5 * Delta);
  return true;
}

// Scales the sizes while keeping their parity, because an edge would fall on half a pixel if it
// changed. The handle takes its parity from the thin line, the rail sizes keep their own: at 3/2 a
// handle of 19 with a line of 1 goes 18, 27, 26, 27, and a rail of 3 becomes 5. A zero divisor
// leaves the look untouched.
void ScaleVectorSliderLook(TVectorSliderLook& L, int M, int D, double ThinLineWidth) {
  if (M == D || D == 0) return;
  const double Q = double(M) / D;
  L.HandleSize = (Rnd((L.HandleSize & ~1) * Q) & ~1) | (Rnd(ThinLineWidth) & 1);
  L.RailSize = (Rnd(L.RailSize * Q) & ~1) | (L.RailSize & 1);
  L.RailPressedSize = (Rnd(L.RailPressedSize * Q) & ~1) | (L.RailPressedSize & 1);
}

// Takes off a number of levels in proportion to the colour's own luma, so one K gives a mild step
// on a dark colour and a strong one on a light colour. The product is formed in 64 bits so that it
// cannot overflow before the shift.
uint32_t DarkenByLuma(uint32_t C, int K) {
  const int64_t r = (int64_t(Luma16(C)) * K) >> 24;
  return Brighten(C, -int(r));
}

uint32_t BrightenByLuma(uint32_t C, int K) {
  const int64_t r = (int64_t(Luma16(C)) * K) >> 24;
  return Brighten(C, int(r));
}

// Works in the frame of a vertical slider, with W across the rail and H along it, so a horizontal
// slider only swaps the two sizes here. OutsideRect is the exception: it is kept in control
// coordinates, which is why the code below picks its edges by orientation. The handle's offsets
// are relative to the value's position and to the rail's centre.
TVectorSliderGeometry ComputeVectorSliderGeometry(const TVectorSliderLook& L, const TVectorSliderFrame& F) {
  TVectorSliderGeometry G;
  const int W = F.Vertical ? F.Width : F.Height;  // across the rail
  const int H = F.Vertical ? F.Height : F.Width;  // along it
  G.OutsideRect = RECT{0, 0, F.Width, F.Height};

  int hw = L.HandleSize;
  // The width takes the parity of W, so a centred handle has both side edges on whole pixels: W =
  // 29 and a width of 19 give 5 and 24.
  if (!RoundHandleStyle(L.HandleStyle)) hw = (Rnd(double(L.HandleSize) * double(L.HandleSizeAspect)) & ~1) | (W & 1);
  G.HandleWidth = hw;
  // The odd pixel goes below: size 19 with a thin line of 1 runs from -9 to 10, which makes the
  // value's own pixel row the middle one. Size 18 with a line of 2 runs from -9 to 9.
  G.HandleTop = -((L.HandleSize - (Rnd(F.ThinLineWidth) & 1)) / 2);
  G.HandleBottom = G.HandleTop + L.HandleSize;
  G.HandleLeft = -hw / 2.0;
  G.HandleRight = hw / 2.0;
  G.ShadowPixels = Rnd(double(std::max(L.HandleSize, hw)) * double(L.ShadowSize));
  G.RailLeft = (W - L.RailSize) / 2.0;
  G.RailRight = G.RailLeft + L.RailSize;
  // On a vertical slider the shadow falls along the rail, past the control's bottom edge. The
  // floor of 0 stops a negative ShadowSize from shrinking the rectangle.
  if (F.Vertical) G.OutsideRect.bottom += LONG(std::max(G.ShadowPixels, 0.0));

  int M = 0, Inset = 0, Edge = 0;
  if (L.RailStyle == VSR_Carved) {
    // The carved plate takes 15% of the cross size at both ends, and the rail is shortened by that
    // much. Rail() repeats this figure to get back to the plate's full extent, so the two must
    // change together.
    M = Rnd(W * 0.15);
    Inset = std::max(M, 0);
    if (M < 1) M = 0;
    Edge = ScaledRound(F.Metrics, 3);
  }
  // The rail ends where the handle would otherwise leave the control. With H = 200 and a handle
  // from -9 to 10, RailFirstEnd is 9 and RailLastEnd 191; at those ends the handle covers 0 to 19
  // and 181 to 200.
  G.RailFirstEnd = -G.HandleTop + M;
  G.RailLastEnd = H - G.HandleBottom - Inset + 1;
  G.RulerLeft = 0;
  G.RulerRight = W;

  const double pan = L.RulerPan;
  const double sgn = pan > 0 ? 1 : pan < 0 ? -1 : 0;
  // The panning distance is a share of half the free space left beside the rail, its outline, a
  // margin of line widths and the carved edge. W = 60, a rail of 4, line width 1 and no outline
  // leave 50, so a pan of 0.4 gives S = 10. A positive pan moves the rail towards higher
  // coordinates and takes room from the ruler on that side.
  const double S = sgn * std::min(std::fabs(pan), 1.0) *
                   (W - L.RailSize - 2.0 * L.RailOutline - 6.0 * F.LineWidth - 2.0 * Edge) / 2;
  const double C = G.RailCentre();
  // These bounds keep the handle inside the control after panning. With W = 60 and a handle of 20
  // they are 10 and 50, so a full pan of S = 25 is cut to D = 20 and the handle ends exactly at
  // the edge.
  const double lo = hw / 2.0 + Edge, hi = W - hw / 2.0 - Edge;
  // std::clamp needs its lower bound not to exceed the upper one. A handle wider than the control
  // breaks that, so the shift is then used unclamped.
  const double D = C - (lo <= hi ? std::clamp(C - S, lo, hi) : C - S);
  if (pan < 0) {
    // A full pan puts the ruler's edge on the far side of the control, which makes the space on
    // this side negative, and Ruler() then skips it.
    if (pan <= -1) G.RulerLeft = W;
    else G.RulerLeft -= std::min(Rnd(S), 0);
  } else {
    if (pan >= 1) G.RulerRight = 0;
    else G.RulerRight -= std::max(Rnd(S), 0);
  }
  // With AltRulerPan the rail and the handle stay centred and only the ruler's bounds move.
  if (!F.AltRulerPan) {
    G.RailLeft += Rnd(D);
    G.RailRight += Rnd(D);
  }
  if (!F.Vertical)
    G.OutsideRect.bottom =
        std::max<LONG>(G.OutsideRect.bottom, Rnd(G.RailCentre() + hw / 2.0 + G.ShadowPixels + 0.5));
  // A handle wider than the control (random looks, narrow sliders) is drawn
  // whole: the outside rectangle covers it across, with the classic cap's hover growth.
  {
    // The same 5% of the shorter side by which ClassicHandle grows at full highlight. The range
    // test needs the classic styles to be consecutive enumerators.
    const double grow = (L.HandleStyle >= VSH_Classic && L.HandleStyle <= VSH_ClassicChromed)
                            ? Rnd(0.05 * std::min<double>(L.HandleSize, hw))
                            : 0;
    // Rounded outwards, so a partly covered pixel at either side still lies within the rectangle.
    const LONG a = LONG(std::floor(G.RailCentre() - hw / 2.0 - grow)), b = LONG(std::ceil(G.RailCentre() + hw / 2.0 + grow));
    LONG& start = F.Vertical ? G.OutsideRect.left : G.OutsideRect.top;
    LONG& end = F.Vertical ? G.OutsideRect.right : G.OutsideRect.bottom;
    start = std::min(start, a);
    end = std::max(end, b);
  }

  // RailStart is the pixel row of the minimum; RailLastEnd is the exclusive edge just below it.
  // Positions are RailStart + P * RailLength, and the negative length makes them climb: with ends
  // at 9 and 191, P = 0 is row 190, P = 1 is row 9 and the length is -181.
  G.RailStart = G.RailLastEnd - 1;
  G.RailLength = G.RailFirstEnd - G.RailStart;

  // The comparison, here and in PauseMarks, needs VSPS_InRuler and VSPS_None to be declared before
  // VSPS_Dot.
  if (F.PausesExist && L.PauseStepStyle >= VSPS_Dot) {
    // The marks sit one gap D1 outside the ruler and are P wide.
    const int D1 = ScaledRound(F.Metrics, 1);
    int P = ScaledRound(F.Metrics, 3);
    if (L.PauseStepStyle == VSPS_Bar) P = ScaledRound(F.Metrics, 1);
    if (L.PauseStepStyle == VSPS_Ruler) P = ScaledRound(F.Metrics, 2);
    // The horseshoe gets no added gap because its arc straddles the ruler's edge. In unscaled
    // pixels its centre lies 0.5 outside and the stroke reaches 2.5 further, which makes the 3
    // already in P; a dot needs 3 + 1 = 4.
    if (L.PauseStepStyle != VSPS_HorseShoe) P += D1;
    LONG& start = F.Vertical ? G.OutsideRect.left : G.OutsideRect.top;
    LONG& end = F.Vertical ? G.OutsideRect.right : G.OutsideRect.bottom;
    const LONG clientEnd = F.Vertical ? F.Width : F.Height;
    // Marks appear on the start side unless the pan is negative and on the end side unless it is
    // positive, the same choice PauseMarks makes. Without this growth they would lie outside the
    // rectangle.
    if (pan >= 0) start = std::min<LONG>(start, -P);
    if (pan <= 0) end = std::max<LONG>(end, clientEnd + P);
  }
  return G;
}

// A pause counts only when it equals the value exactly; being near one is not enough.
bool TVectorSliderPaintInput::OnPause() const {
  return std::find(Pauses.begin(), Pauses.end(), Value) != Pauses.end();
}

// Mixes the colours in control colour order and converts each to the surface's order last. The
// disabled dimming comes before the hover blend, so that the blend starts from the dimmed colour.
TVectorSliderColours VectorSliderColours(const TVectorSliderPaintInput& In) {
  const TVectorSliderLook& L = *In.Look;
  TVectorSliderColours c;
  c.RailDark = ControlColorToSurface(DarkenByLuma(ResolveColor(In.RailColor), 80));
  // The hover amount serves the fill and the handle alike: on a pause the
  // fill keeps its colour, the handle still fades.
  c.Amount = Rnd(double(In.HighlightAmount) * 256);
  uint32_t fill = ResolveColor(L.FillColor);
  if (In.Has(wwShowDisabled)) fill = Brighten(fill, -96);
  if (c.Amount > 0 && (!In.OnPause() || In.IgnorePauses)) fill = Blend(ResolveColor(L.FillPressedColor), fill, c.Amount);
  c.Fill = ControlColorToSurface(fill);
  uint32_t handle = ResolveColor(L.HandleColor);
  // VSNoColor means that the handle has no hover colour of its own and keeps its normal one.
  if (L.HandlePressedColor != VSNoColor) handle = Blend(ResolveColor(L.HandlePressedColor), handle, c.Amount);
  // K follows the handle's luma and scales its shading, so a dark handle gets gentler steps than a
  // light one. The weights add up to 1/256: a grey of 128 gives 0.9 and white about 1.79. They
  // treat the lowest byte as red, so K must be taken before ControlColorToSurface.
  c.K = 1.8 * (0.0011679687 * Chan(handle, 0) + 0.0022929688 * Chan(handle, 1) + 0.00044531250 * Chan(handle, 2));
  c.Handle = ControlColorToSurface(handle);
  return c;
}

// Gives the filled stretch as a half-open range along the rail. With RailStart 190, RailLength
// -180 and P = 0.25 the value lies at 145: the plain fill is 145 to 191, a centred one 100 to 146
// and wwRight 10 to 146.
void VectorSliderFillRange(const TVectorSliderPaintInput& In, double P, double& From, double& To) {
  const TVectorSliderGeometry& G = *In.Geometry;
  const double pos = G.RailStart + P * G.RailLength;
  if (In.Has(wwCentered)) {
    From = G.RailStart + G.RailLength / 2;
    To = pos;
    if (From > To) std::swap(From, To);
  } else if (In.Has(wwRight)) {
    From = G.RailStart + G.RailLength;
    To = pos;
  } else {
    From = pos;
    To = G.RailStart;
  }
  // Rounding comes before the final + 1, so a snapped range keeps whole edges and still includes
  // its last row.
  if (In.HasV(vwSnapRuler)) {
    From = Rnd(From);
    To = Rnd(To);
  }
  // To was a pixel row up to here and becomes the edge below it. As a result the fill is still one
  // row high at the minimum.
  To += 1;
}

// Snapping rounds the centre rather than the edges. The offsets from the geometry are whole along
// the rail, so the handle's height cannot change by a pixel as it moves.
TFrameRect VectorSliderHandleRect(const TVectorSliderGeometry& G, double P, bool Snap) {
  double c = G.RailStart + P * G.RailLength;
  if (Snap) c = Rnd(c);
  const double x = G.RailCentre();
  return {x + G.HandleLeft, c + G.HandleTop, x + G.HandleRight, c + G.HandleBottom};
}

namespace {

// One paint's working set.
struct TPainter {
  TDIB& Dib;
  TVectorEngine* E;
  const TVectorSliderPaintInput& In;
  const TVectorSliderLook& L;
  const TVectorSliderGeometry& G;
  TVectorSliderColours C;
  TMap Map;
  double LW, TLW, d;
  double RailL, RailR;  // widened by the hover
  TParams_VectorSlider Params{};
  // Set by DrawFill and read by Reflection together with the two edges below, so the rail has to
  // be painted before the handle.
  bool FillDrawn = false;
  double FillTop = 0, FillBottom = 0;

  TPainter(TDIB& dib, const TVectorSliderPaintInput& in)
      : Dib(dib), E(dib.Engine()), In(in), L(*in.Look), G(*in.Geometry),
        Map{in.Frame.Vertical, double(in.Frame.Width)} {
    LW = in.Frame.LineWidth;
    TLW = in.Frame.ThinLineWidth;
    // Half a pixel for a thin line of even width, which has to straddle a pixel edge: a line of 2
    // at y covers y - 1 to y + 1, while a line of 1 covers y to y + 1. Rail, fill and ticks
    // subtract the same d and so stay aligned.
    d = (Rnd(TLW) % 2 == 0) ? 0.5 : 0;
  }

  int SR(double x) const { return ScaledRound(In.Frame.Metrics, x); }
  uint32_t Shade(uint32_t c, double levels) const { return Brighten(c, Rnd(levels)); }

  // A rectangle given in the frame, filled in control coordinates; those
  // outside the clip (a handle-only repaint) are passed over at once.
  void FrameRect(double l, double t, double r, double b, uint32_t colour, int opacity) {
    const TFrameRect m = Map.Rect(l, t, r, b);
    const RECT& c = Dib.ClipRect();
    if (m.Right <= c.left || m.Left >= c.right || m.Bottom <= c.top || m.Top >= c.bottom) return;
    Dib.FillSubpixelRect(float(m.Left), float(m.Top), float(m.Right), float(m.Bottom), colour, opacity);
  }
  void FrameMoveTo(double u, double v) {
    double x, y;
    Map.Point(u, v, x, y);
    E->MoveTo(x, y);
  }
  void FrameLineTo(double u, double v) {
    double x, y;
    Map.Point(u, v, x, y);
    E->LineTo(x, y);
  }

  // The differences are taken in double, since Max - Min may exceed the integer range. An empty
  // range uses a factor of 0, which puts any value at RailStart instead of dividing by zero.
  double PosOf(int32_t V) const {
    return G.RailStart + (double(V) - In.Min) * (In.Max > In.Min ? 1.0 / (double(In.Max) - In.Min) : 0.0) * G.RailLength;
  }

  // Paints from back to front: rail and fill, pause marks, ruler, handle. The colours and the fill
  // range come first because Params is built from them, and the later steps read Params as the
  // event handler left it.
  void Run() {
    Dib.ResetEngineTransform();
    E->SetBlendMode(BM_Normal);
    E->SetPathMode(2);
    E->NoLine();
    C = VectorSliderColours(In);
    double from, to;
    VectorSliderFillRange(In, In.VisualPos, from, to);
    Params = {C.Fill, float(from - d), float(to - d), float(G.ShadowPixels)};
    // A changed fill colour reaches the rail fill, the reflection and the pointers. Pause marks
    // and lit ticks use C.Fill and do not follow it.
    if (In.OnAdjustParams) In.OnAdjustParams(In.Sender, Params);
    // Makes the colour opaque whatever the handler stored, because the drawing code reads the top
    // byte as opacity.
    Params.FillColour |= 0xFF000000u;
    // Half of the growth goes to each side, so the rail stays centred: from 4 to 8 at half
    // highlight it is widened by 1 per side and drawn 6 wide.
    const double widen = In.HighlightAmount * (L.RailPressedSize - L.RailSize) / 2.0;
    RailL = G.RailLeft - widen;
    RailR = G.RailRight + widen;

    // Turns the engine so that Rail() can draw a horizontal slider in frame coordinates. The
    // transform is reset straight afterwards, because the later steps map their points through
    // TMap or work in control coordinates, and would otherwise be turned twice.
    if (!In.Frame.Vertical) Dib.RotateAbout(0, 0, kPi / 2, In.Frame.Width, 0);
    Rail();
    Dib.ResetEngineTransform();
    PauseMarks();
    if (L.RulerStyle != VSRU_None) Ruler();
    // An empty range has no position to show, so the rail and the ruler appear without a handle.
    if (In.Min >= In.Max) return;
    Handle();
  }

  // ---- rail and fill

  // The rail's outline: straight sides from Top to Bottom, each end a
  // quadratic curve whose control point lies R beyond it on the centre line.
  // On a vertical rail with whole-pixel edges the straight part is a plain
  // rectangle and each curved end a shape of its own, drawn only where the
  // clip reaches it (the seam is a pixel edge, so nothing shows).
  void RailShape(uint32_t colour, double L, double Rt, double Top, double Bottom, double R) {
    const double c = (L + Rt) / 2;
    // A horizontal rail always takes the path route: it relies on the engine's rotation, which a
    // rectangle written straight to the surface would not get.
    if (!In.Frame.Vertical || !Whole(L, Top, Rt, Bottom) || !(Bottom > Top)) {
      E->SetFillColor(colour);
      E->BeginPath();
      E->MoveTo(L, Top);
      E->QuadTo(c, Top - R, Rt, Top);
      E->LineTo(Rt, Bottom);
      E->QuadTo(c, Bottom + R, L, Bottom);
      E->ClosePolygon();
      E->DrawPath(DP_Fill);
      return;
    }
    const RECT& clip = Dib.ClipRect();
    const bool across = Rt > clip.left && L < clip.right;
    E->SetFillColor(colour);
    // A quadratic curve reaches only halfway to its control point, so the end extends R / 2 beyond
    // Top: R = 4 needs 2 pixels of clip.
    if (R > 0 && across && Top - R / 2 < clip.bottom && Top > clip.top) {
      E->BeginPath();
      E->MoveTo(L, Top);
      E->QuadTo(c, Top - R, Rt, Top);
      E->ClosePolygon();
      E->DrawPath(DP_Fill);
    }
    if (R > 0 && across && Bottom + R / 2 > clip.top && Bottom < clip.bottom) {
      E->BeginPath();
      E->MoveTo(Rt, Bottom);
      E->QuadTo(c, Bottom + R, L, Bottom);
      E->ClosePolygon();
      E->DrawPath(DP_Fill);
    }
    Rect(L, Top, Rt, Bottom, colour);
  }
  // Draws the filled part over the rail and records its edges for Reflection. On a plain line rail
  // a handler may first change the colour and the two ends; the widths it returns are not used.
  void DrawFill(double depth) {
    if (!In.HasV(vwFillRail)) return;
    double top = Params.FillFrom, bottom = Params.FillTo;
    uint32_t colour = Params.FillColour;
    if (L.RailStyle == VSR_Line && In.OnAdjustFilling) {
      const RECT r0{LONG(RailL), LONG(top), LONG(RailR), LONG(bottom)};
      RECT r = r0;
      // Control colours cross the event; the surface colour comes back opaque.
      TColor c = TColor(ControlColorToSurface(colour) & 0xFFFFFF), pc = L.FillPressedColor;
      // The handler sees edges cut to whole pixels. Comparing its answer with r0 shows which ones
      // it moved, and only those replace the exact values.
      In.OnAdjustFilling(In.Sender, c, pc, r);
      colour = ControlColorToSurface(ResolveColor(c));
      // Unchanged edges keep their sub-pixel place.
      if (r.top != r0.top) top = r.top;
      if (r.bottom != r0.bottom) bottom = r.bottom;
    }
    // An empty fill returns before FillDrawn is set, so the handle shows no reflection either.
    if (top == bottom) return;
    RailShape(colour, RailL, RailR, top, bottom, depth);
    FillDrawn = true;
    FillTop = top;
    FillBottom = bottom;
  }

  void Rail() {
    const double top = G.RailFirstEnd - d, bottom = G.RailLastEnd - d;
    const double railW = RailR - RailL;
    const uint32_t railRGB = ResolveColor(In.RailColor);
    switch (L.RailStyle) {
      case VSR_None:
        return;
      case VSR_Line: {
        // The end curve is limited to half the rail's width, so a thin rail does not grow a long
        // tip: with a line width of 1, a rail of 4 gets R = 2 and one of 20 gets 4.
        const double R = std::min(4 * LW, double(Rnd(railW / 2)));
        RailShape(C.RailDark, RailL, RailR, top, bottom, R);
        DrawFill(R);
        return;
      }
      case VSR_Carved: {
        const int W = In.Frame.Vertical ? In.Frame.Width : In.Frame.Height;
        const int M = std::max(Rnd(W * 0.15), 0);
        E->SetFillColor(C.RailDark);
        // Undoes the insets of the geometry to cover the whole length. With W = 20, H = 200 and a
        // handle from -9 to 10, the rail runs from 12 to 188 and the plate from 12 - 9 - 3 = 0 to
        // 188 + 10 + 3 - 1 = 200.
        E->RoundedRect(0, G.RailFirstEnd + G.HandleTop - M + d, W, G.RailLastEnd + G.HandleBottom + M + d - 1, M);
        RailShape(ControlColorToSurface(BrightenByLuma(DarkenByLuma(railRGB, 80), 120)), RailL, RailR, top, bottom,
                  2 * LW);
        DrawFill(2 * LW);
        return;
      }
      default: {
        // The gauges are two shapes, an outer one larger by the outline and the rail's face on
        // top, so the outline is whatever the face leaves uncovered.
        const double O = LW * L.RailOutline;
        uint32_t outer = C.RailDark;
        if (L.RailStyle == VSR_GaugeDarkCenterAlt) outer = ControlColorToSurface(DarkenByLuma(DarkenByLuma(railRGB, 80), 160));
        if (L.RailStyle == VSR_Gauge) {
          E->SetFillColor(outer);
          // At least half the rail's width, so that the rounded ends lie beyond the straight part
          // and do not cut into its corners. For a handle of 19 and a rail of 4 this is max(3, 2)
          // = 3.
          const double ext = std::max(double(Rnd((G.HandleBottom - G.HandleTop) * 0.15)), railW / 2);
          E->RoundedRect(RailL - O, top - ext - O, RailR + O, bottom + ext + O, railW / 2 + O);
        } else {
          RailShape(outer, RailL - O, RailR + O, top - O, bottom + O, LW);
        }
        // A larger factor gives a darker face, so the two dark-centre styles raise it from the
        // plain gauge's 32.
        int k = 32;
        if (L.RailStyle == VSR_GaugeDarkCenter) k = 255;
        if (L.RailStyle == VSR_GaugeDarkCenterAlt) k = 170;
        if (railW > 0 && bottom > top) {
          RailShape(ControlColorToSurface(DarkenByLuma(railRGB, k)), RailL, RailR, top, bottom, LW);
        }
        DrawFill(LW);
        return;
      }
    }
  }

  // ---- pause marks
  void PauseMarks() {
    if (In.PauseMarkState != 2 || L.PauseStepStyle < VSPS_Dot) return;
    const int D3 = SR(3), D1 = SR(1);
    for (int32_t p : In.Pauses) {
      double y = PosOf(p);
      if (In.HasV(vwSnapRuler)) y = Rnd(y);
      const double cy = y + 0.5 - d;  // the line a one-pixel tick at y covers
      // The mark of the pause that the value rests on takes the fill colour, unless the slider is
      // shown disabled.
      const uint32_t colour = (p == In.Value && !In.Has(wwShowDisabled)) ? C.Fill : C.RailDark;
      for (int side = 0; side < 2; ++side) {
        // Side 0 is the ruler's start edge and side 1 its end edge. A panned ruler keeps marks
        // only on the side with room, as the outside rectangle assumes.
        if (side == 0 && L.RulerPan < 0) continue;
        if (side == 1 && L.RulerPan > 0) continue;
        const double edge = side == 0 ? G.RulerLeft : G.RulerRight;
        const double out = side == 0 ? -1 : 1;  // outwards across the frame
        switch (L.PauseStepStyle) {
          case VSPS_Dot: {
            const double r = D3 / 2.0, cx = edge + out * (D3 / 2.0 + D1);
            double x, yy;
            Map.Point(cx, cy, x, yy);
            E->SetFillColor(colour);
            E->Ellipse(x, yy, r, r);
            break;
          }
          case VSPS_Bar: {
            const double len = 2 * (In.Frame.Metrics ? In.Frame.Metrics->ScaledFloat(2.5) : 2.5);
            const double a = edge + out * D1, b = a + out * D1;
            FrameRect(std::min(a, b), cy - len / 2, std::max(a, b), cy + len / 2, colour, 256);
            break;
          }
          case VSPS_Ruler: {
            const double a = edge + out * D1, b = a + out * SR(2);
            FrameRect(std::min(a, b), cy - TLW / 2, std::max(a, b), cy + TLW / 2, colour, 256);
            break;
          }
          case VSPS_HorseShoe: {
            const double R = SR(5) / 2.0 - LW / 2;
            const double cx = edge - out * (SR(5) / 2.0 - D3);
            double x, yy;
            Map.Point(cx, cy, x, yy);
            double start = side == 0 ? kPi / 2 : 3 * kPi / 2;
            double rx = R, ry = 1.5 * R;
            if (!In.Frame.Vertical) {
              // Map.Point turns only the centre. The arc's start angle and its two radii are in
              // control coordinates, so they need the quarter turn here.
              start += kPi / 2;
              std::swap(rx, ry);
            }
            E->NoFill();
            E->SetLineColor(colour);
            E->SetLineWidth(LW);
            E->Arc(x, yy, rx, ry, start, kPi);
            // The stroke has to be switched off again, or the shapes filled later would get an
            // outline.
            E->NoLine();
            break;
          }
          default:
            break;
        }
      }
    }
  }

  // ---- ruler
  void Ruler() {
    // Draws ticks on both sides of the rail. Outward styles start beside the rail and grow away
    // from it, inward ones start at the ruler's edge and grow towards it. The interfill styles
    // also fill the area between the baseline and the tips.
    double rulerL = G.RulerLeft, rulerR = G.RulerRight;
    if (L.RailStyle == VSR_Carved) {
      rulerL += 3 * LW;
      rulerR -= 3 * LW;
    }
    const double gap = LW * 2.0;
    // Measured from the resting rail, not from RailL and RailR, so the ticks keep their place and
    // length while the rail widens on hover.
    const double X0 = G.RailLeft - gap, X1 = G.RailRight + gap;
    const double AL = X0 - rulerL, AR = rulerR - X1;
    const bool inward = L.RulerStyle == VSRU_RulerIn || L.RulerStyle == VSRU_InterFillIn;
    const bool inter = L.RulerStyle == VSRU_InterFillIn || L.RulerStyle == VSRU_InterFill;
    const double smallF = L.RulerStyle == VSRU_Transparent ? 1.0 : inward ? 0.5 : 2.0 / 3.0;
    const int smallOpacity = L.RulerStyle == VSRU_Transparent ? 96 : 256;

    // The highlight range along the rail.
    double hiFrom = 1, hiTo = 0;
    // Lit ticks are those within hiFrom to hiTo, and the starting values 1 and 0 form an empty
    // range. vwFillRuler takes over the range of the fill; otherwise a value resting on a pause
    // opens a window of half a pixel either way, which lights just its own tick.
    if (In.HasV(vwFillRuler)) {
      VectorSliderFillRange(In, In.VisualPos, hiFrom, hiTo);
      hiFrom -= d;
      hiTo -= d;
    } else if (L.PauseStepStyle == VSPS_InRuler && !In.IgnorePauses && In.OnPause()) {
      hiFrom = PosOf(In.Value);
      if (In.HasV(vwSnapRuler)) hiFrom = Rnd(hiFrom);
      hiTo = hiFrom + 0.5;
      hiFrom -= 0.5;
    }

    for (int side = 0; side < 2; ++side) {
      const double avail = side == 0 ? AL : AR;
      if (side == 0 ? avail < 0 : avail <= 0) continue;
      // Ticks grow from Base in direction Dir.
      double base, dir;
      if (side == 0) {
        base = inward ? rulerL : X0;
        dir = inward ? 1 : -1;
      } else {
        base = inward ? rulerR : X1;
        dir = inward ? -1 : 1;
      }
      bool first = true;
      for (const TRulerTick& t : In.Ruler) {
        double y = G.RailStart + double(t.Position) * G.RailLength;
        if (In.HasV(vwSnapRuler)) y = Rnd(y);
        // The sign of Size carries the kind of tick: negative is a big one at its full share of
        // the space, others are shortened by smallF. With 26 pixels free, a Size of -1 is 26 long,
        // and a Size of 1 is 13 in the inward styles.
        const bool big = t.Size < 0;
        const double len = std::fabs(t.Size) * (big ? 1.0 : smallF) * avail;
        // Keeps ticks on whole pixels for whole widths: at y = 50 a line of 1 covers 50 to 51, and
        // a line of 2, where d is 0.5, covers 49 to 51.
        const double a = y + (TLW - 1) * -0.5 - d, b = a + TLW;
        const bool lit = y >= hiFrom && y < hiTo;
        const double tip = base + dir * len;
        FrameRect(std::min(base, tip), a, std::max(base, tip), b, lit ? C.Fill : C.RailDark,
                  big ? 256 : smallOpacity);
        if (inter) {
          // The polygon starts on the baseline at the first tick, runs through the tips in ruler
          // order and returns to the baseline at the last tick, so the ticks have to be in order
          // along the rail.
          if (first) {
            E->BeginPath();
            FrameMoveTo(base, a + TLW / 2);
          }
          FrameLineTo(tip, a + TLW / 2);
        }
        first = false;
      }
      // first is still true when the ruler is empty, so this test also protects the call to
      // back().
      if (inter && !first) {
        const TRulerTick& last = In.Ruler.back();
        double y = G.RailStart + double(last.Position) * G.RailLength;
        if (In.HasV(vwSnapRuler)) y = Rnd(y);
        FrameLineTo(base, y + (TLW - 1) * -0.5 - d + TLW / 2);
        E->ClosePolygon();
        E->SetFillColor(WithAlpha(C.RailDark, 0x38));
        E->DrawPath(DP_Fill);
      }
    }
  }

  // ---- handle
  void Handle() {
    if (L.HandleStyle == VSH_None) return;
    // The rectangle is placed in the frame and then mapped once. The handle painters work in
    // control coordinates, so light still comes from above and shadows fall downwards on a
    // horizontal slider.
    const TFrameRect f = VectorSliderHandleRect(G, In.VisualPos, In.HasV(vwSnapHandle));
    const TFrameRect h = Map.Rect(f.Left, f.Top, f.Right, f.Bottom);
    switch (L.HandleStyle) {
      case VSH_Flat: case VSH_Mixer: case VSH_PointUp:
        FlatHandle(h);
        break;
      case VSH_Classic: case VSH_ClassicAlt: case VSH_ClassicChromed:
        ClassicHandle(h);
        break;
      case VSH_SoftBumpKnob: case VSH_ChromeKnob: case VSH_ChromeKnob2:
        KnobHandle(h);
        break;
      case VSH_SimpleEqKnob: {
        // Uses the plain HandleColor instead of C.Handle, so this style does not change colour on
        // hover.
        E->SetFillColor(ControlColorToSurface(ResolveColor(L.HandleColor)));
        E->RoundedRect(Rnd(h.Left), Rnd(h.Top), Rnd(h.Right), Rnd(h.Bottom), SR(2));
        break;
      }
      default:
        break;
    }
  }

  void Shadow(const TFrameRect& h, double PX) {
    // Read from Params, since the event handler may have changed or removed the shadow.
    const double SP = Params.ShadowPixels;
    if (SP <= 0) return;
    const double Wd = h.Right - h.Left;
    // Aa insets the ends of the shadow's foot and stops at half the width, where they meet; beyond
    // that the outline would cross itself. With a width of 20 and PX = 2, Aa is 6 and Df 4, so the
    // foot is 8 wide and the sides curve in towards it.
    const double Aa = std::min(Wd / 2, PX + 0.2 * Wd), Df = Aa - 0.1 * Wd;
    const double b = h.Bottom, l = h.Left, r = h.Right;
    E->SetFillColor(0x48000000u);
    E->BeginPath();
    E->MoveTo(l, b);
    E->LineTo(r, b);
    E->CubicTo(r - Df, b + SP, r - Df, b + SP, r - Aa, b + SP);
    E->LineTo(l + Aa, b + SP);
    E->CubicTo(l + Df, b + SP, l + Df, b + SP, l, b);
    E->ClosePolygon();
    E->DrawPath(DP_Fill);
  }

  // Rectangles on whole pixels go straight to the surface: a handle-only
  // repaint is mostly such rectangles, and the rasteriser's set-up per shape
  // would cost more than their pixels. Others are the engine's.
  static bool Whole(double v) { return v == std::floor(v) && std::fabs(v) < 1e6; }
  static bool Whole(double l, double t, double r, double b) { return Whole(l) && Whole(t) && Whole(r) && Whole(b); }
  // Converts an alpha of 0 to 255 into an opacity of 0 to 256: 0 stays 0, 128 becomes 129 and 255
  // becomes 256.
  static int OpacityOf(uint32_t c) { return int(((c >> 24) * 256 + 127) / 255); }
  void Rect(double l, double t, double r, double b, uint32_t colour) {
    // Whole also rejects very large values, which keeps the conversions to LONG in range. Only
    // whole coordinates may take the direct route, as it has no partial coverage.
    if (!Whole(l, t, r, b)) {
      E->SetFillColor(colour);
      E->Rectangle(l, t, r, b);
    } else if (r > l && b > t) {
      Dib.FillRect(RECT{LONG(l), LONG(t), LONG(r), LONG(b)}, colour | 0xFF000000u, OpacityOf(colour));
    }
  }
  // The rectangle in the vertical shade from y1 (the ramp's start) to y2,
  // each row in the ramp's colour at its centre, as the engine samples it.
  void ShadeRect(uint32_t colour, double from, double to, float profile, double y1, double y2, double l, double t,
                 double r, double b) {
    // Equal ramp ends would divide by zero in the row loop, so that case is left to the engine as
    // well.
    if (!Whole(l, t, r, b) || y1 == y2) {
      VerticalShade(colour, from, to, profile, y1, y2);
      E->Rectangle(l, t, r, b);
      return;
    }
    Dib.SetShadeGradient(colour, float(from), float(to), profile, 0, GS_Fill);
    const TGradientEntry* ramp = E->GradientRamp(GS_Fill);
    // The ramp stores levels with 7 fraction bits; adding 64 rounds to the nearest: 12800 gives
    // 100. The clamp catches entries that overshoot a byte.
    auto level = [](int16_t v) { return uint32_t(std::clamp((int(v) + 64) >> 7, 0, 255)); };
    for (LONG y = LONG(t); y < LONG(b); ++y) {
      // Samples at the row's centre: for a ramp from 0 to 10, row 0 gives 0.5 / 10 * 255 = 12.75
      // and so entry 13. Rows outside the ramp take its first or last entry.
      const double v = ((y + 0.5) - y1) / (y2 - y1) * 255.0;
      const int i = v > 0 ? (v < 255 ? int(std::nearbyint(v)) : 255) : 0;
      const TGradientEntry& e = ramp[i];
      const uint32_t c = level(e.A) << 24 | level(e.R) << 16 | level(e.G) << 8 | level(e.B);
      Dib.FillRect(RECT{LONG(l), y, LONG(r), y + 1}, c | 0xFF000000u, OpacityOf(c));
    }
  }

  // Only prepares the engine's fill; the shape drawn next by the caller receives it.
  void VerticalShade(uint32_t colour, double from, double to, float profile, double y1, double y2) {
    Dib.SetShadeGradient(colour, float(from), float(to), profile, 0, GS_Fill);
    E->LinearGradient(0, y1, 0, y2, GS_Fill);
  }

  // Where the fill runs on past the handle's edge, its light shows on the cap.
  void Reflection(const TFrameRect& h, double topCap, double bottomCap) {
    if (!In.HasV(vwReflection) || !In.Frame.Vertical || !FillDrawn) return;
    const double R = std::min(4 * LW, double(Rnd((RailR - RailL) / 2)));
    const uint32_t on = WithAlpha(Params.FillColour, 0x40), off = WithAlpha(Params.FillColour, 0);
    // The light reaches in only as far as the fill runs past the handle, and no further than the
    // cap. With the handle's top at 50, the fill's at 47 and a cap of 6, the depth is 3.
    if (FillTop < h.Top) {
      const double depth = std::min(topCap, h.Top - FillTop);
      if (depth > 0) {
        Dib.SetGradient2(on, off, -0.5f, 0, GS_Fill);
        E->LinearGradient(0, h.Top, 0, h.Top + depth, GS_Fill);
        E->BeginPath();
        E->MoveTo(RailL, h.Top);
        E->LineTo(RailR, h.Top);
        E->LineTo(RailR, h.Top + depth);
        E->QuadTo((RailL + RailR) / 2, h.Top + depth + R, RailL, h.Top + depth);
        E->ClosePolygon();
        E->DrawPath(DP_Fill);
      }
    }
    if (FillBottom > h.Bottom) {
      const double depth = std::min(bottomCap, FillBottom - h.Bottom);
      if (depth > 0) {
        Dib.SetGradient2(on, off, -0.5f, 0, GS_Fill);
        // The gradient runs upwards from the bottom edge, so the strongest light again lies where
        // the fill meets the handle.
        E->LinearGradient(0, h.Bottom, 0, h.Bottom - depth, GS_Fill);
        E->BeginPath();
        E->MoveTo(RailL, h.Bottom);
        E->LineTo(RailR, h.Bottom);
        E->LineTo(RailR, h.Bottom - depth);
        E->QuadTo((RailL + RailR) / 2, h.Bottom - depth - R, RailL, h.Bottom - depth);
        E->ClosePolygon();
        E->DrawPath(DP_Fill);
      }
    }
  }

  // A bar with the carved vertical gradient around Ic.
  void CarvedBar(double l, double t, double r, double b, double ic) {
    const double s = TLW - 0.5;
    Dib.SetGradient2(0xB0000000u, 0x30000000u, 0, 0, GS_Fill);
    E->LinearGradient(0, ic - s, 0, ic + s, GS_Fill);
    E->Rectangle(l, t, r, b);
  }

  // Builds the flat, mixer and pointing handles from layers: shadow, top and bottom caps, middle
  // face, reflection, side faces, highlight and pointer. The order matters, since the caps overlap
  // the middle by a pixel and the side faces cover the slanted edges of both.
  void FlatHandle(const TFrameRect& h) {
    const bool vertical = In.Frame.Vertical;
    const uint32_t H = C.Handle;
    const double K = C.K;
    const double left = h.Left, top = h.Top, right = h.Right, bottom = h.Bottom;
    const double Wd = right - left, Ht = bottom - top;
    const double amount = In.HighlightAmount;
    double PX = Rnd(Wd * L.HandlePinch), PY = Rnd(Ht * L.HandleMiddle * 0.5);
    // On hover the inner face narrows across the rail, which is horizontal on a vertical slider
    // and vertical on a horizontal one.
    if (vertical) PX += amount * Rnd(Wd * 0.05);
    else PY += amount * Rnd(Ht * 0.05);
    const double iL = left + PX, iT = top + PY, iR = right - PX, iB = bottom - PY;
    const bool mixer = L.HandleStyle == VSH_Mixer, pointUp = L.HandleStyle == VSH_PointUp;

    Shadow(h, PX);

    if (!pointUp) {
      // The cap goes one pixel past iT, and the face drawn afterwards covers the extra row, so no
      // gap can show at the seam.
      if (mixer) ShadeRect(H, 8 * K, 96 * K, -0.4f, top, iT, left, top, right, iT + 1);
      else ShadeRect(H, 8 * K, 104 * K, 0, top, iT, left, top, right, iT + 1);
      ShadeRect(H, -24 * K, -80 * K, 0.25f, iB, bottom, left, iB - 1, right, bottom);
    }
    if (L.HandleStyle == VSH_Flat) {
      // One pixel wider at each side, so the slanted faces drawn later overlap it. The limits stop
      // it from leaving the handle when there is no pinch.
      Rect(std::max(left, iL - 1), iT, std::min(right, iR + 1), iB, Shade(H, 48 * K));
    } else if (mixer) {
      ShadeRect(H, -16 * K, 48 * K, 0.8f, iT, iB, iL, iT, iR, iB);
    } else {
      // A pentagon pointing to the top.
      const double is = 2 * (In.Frame.Metrics ? In.Frame.Metrics->IntScale : 1);
      const double sh = top + 0.4 * Ht;
      Dib.SetShadeGradient(H, -4, -52, 0, 0, GS_Fill);
      E->LinearGradient(left, 0, right, 0, GS_Fill);
      E->SetLineColor(Shade(H, -16));
      E->SetLineWidth(LW);
      // The outline's stroke stays inside the handle: the apex sits a line width in.
      E->BeginPath();
      E->MoveTo((left + right) / 2, top + LW);
      E->LineTo(right - is, sh);
      E->LineTo(right - is, bottom - is);
      E->LineTo(left + is, bottom - is);
      E->LineTo(left + is, sh);
      E->ClosePolygon();
      E->DrawPath(DP_FillStroke);
      E->NoLine();
    }

    Reflection(h, iT - top, bottom - iB);

    if (!pointUp) {
      // Side faces, each lit from its outer bottom corner to its inner top.
      const double from = mixer ? -24 * K : -32 * K, to = mixer ? 24 * K : 8 * K;
      // The curve moves only half as far as its control point, hence the factor 2. With PX = 6 and
      // a border of 0.5 the control point moves by 6 and the edge by 3, the same amount that
      // widens Xl and Xr for the pointer below.
      const double bulge = 2 * PX * L.HandleBorder;
      for (int s = 0; s < 2; ++s) {
        const double o = s == 0 ? left : right, i = s == 0 ? iL : iR, out = s == 0 ? -1 : 1;
        Dib.SetShadeGradient(H, float(from), float(to), 0, 0, GS_Fill);
        E->LinearGradient(o, bottom, i, top, GS_Fill);
        E->BeginPath();
        E->MoveTo(o, top);
        E->LineTo(i, iT);
        if (mixer) E->QuadTo(i + out * bulge, (iT + iB) / 2, i, iB);
        else E->LineTo(i, iB);
        E->LineTo(o, bottom);
        E->ClosePolygon();
        E->DrawPath(DP_Fill);
      }
      // The highlight along the top edge and the inner frame.
      E->SetFillColor(0x1AFFFFFFu);
      E->BeginPath();
      E->MoveTo(left, top);
      E->LineTo(iL + LW, iT - LW);
      E->LineTo(iR - LW, iT - LW);
      E->LineTo(right, top);
      E->LineTo(iR, iT);
      // The flat style runs down both inner edges and back one pixel further in, which adds a thin
      // sliver of light along each.
      if (L.HandleStyle == VSH_Flat) {
        E->LineTo(iR, iB);
        E->LineTo(iR - 1, iT);
        E->LineTo(iL + 1, iT);
        E->LineTo(iL, iB);
      }
      E->LineTo(iL, iT);
      E->ClosePolygon();
      E->DrawPath(DP_Fill);
      if (mixer) {
        E->SetFillColor(0x10FFFFFFu);
        E->Rectangle(iL, iB - 1, iR, iB);
      }
    }

    // The pointer across the centre line.
    double Xl = iL, Xr = iR;
    if (mixer) {
      Xl -= PX * L.HandleBorder;
      Xr += PX * L.HandleBorder;
    }
    // A horizontal handle knows just two pointer styles, drawn here as upright strokes; other
    // styles leave its face bare.
    if (vertical) {
      Pointer(left, top, right, Ht, PX, Xl, Xr);
      return;
    }
    const double cx = (left + right) / 2;
    if (L.PointerStyle == VSP_FullCarvedLine) {
      const double w = 0.2 * TLW + TLW;
      E->SetFillColor(Shade(H, -48));
      E->Rectangle(cx - w / 2, iT - 2 * TLW, cx + w / 2, iB + 2 * TLW);
    } else if (L.PointerStyle == VSP_ColorLine) {
      const double is = In.Frame.Metrics ? In.Frame.Metrics->IntScale : 1;
      E->SetFillColor(pointUp ? 0xFF000000u : Params.FillColour);
      E->Rectangle(cx - TLW / 2, iT + is, cx + TLW / 2, iB - is);
    }
  }

  // The pointer styles of a vertical handle whose centre line runs from left to right.
  void Pointer(double left, double top, double right, double Ht, double PX, double Xl, double Xr,
               bool Classic = false) {
    // The division is between integers, which keeps the line on a whole row. With a height of 19
    // and a line of 1, Ic is top + 9, the row of the value itself.
    double Ic = top + Rnd(Ht - TLW) / 2;
    const double Hp = std::min(PX, 2 * TLW);
    // Bars reaching past the inner face stop at the handle's sides (a mixer's
    // widened face plus Hp would pass them).
    const double barL = std::max(left, Xl - Hp), barR = std::min(right, Xr + Hp);
    switch (L.PointerStyle) {
      case VSP_CarvedLine: case VSP_CarvedLine2: {
        // Moves Ic from the top of the line to the middle of a bar twice as high. For a line of 1
        // it goes from top + 9 to top + 10, and the bar covers top + 9 to top + 11.
        Ic += Rnd(TLW + 0.5) / 2;
        if (L.PointerStyle == VSP_CarvedLine2) {
          E->SetBlendMode(BM_Overlay);
          Dib.SetShadeGradient(0xFF808080u, float(-128 * C.K), float(48 * C.K), 0, 0, GS_Fill);
          E->LinearGradient(0, Ic - (TLW - 0.5), 0, Ic + (TLW - 0.5), GS_Fill);
          E->Rectangle(barL, Ic - TLW, barR, Ic + TLW);
          // The blend mode belongs to the engine and outlives this shape, so it must be restored
          // before anything else is drawn.
          E->SetBlendMode(BM_Normal);
        } else {
          CarvedBar(barL, Ic - TLW, barR, Ic + TLW, Ic);
        }
        break;
      }
      case VSP_FullCarvedLine: {
        const double hh = Hp / 2;
        // A dark row above the line gives the carved edge. The line itself crosses the handle at
        // half strength and is painted again at full strength over the inner face.
        Rect(left + hh, Ic - 1, right - hh, Ic, 0x80000000u);
        Rect(left + hh, Ic, right - hh, Ic + TLW, WithAlpha(Params.FillColour, 0x80));
        Rect(Xl, Ic, Xr, Ic + TLW, Params.FillColour);
        break;
      }
      case VSP_SideDots: {
        const double w = 0.1 * (Xr - Xl);
        CarvedBar(barL, Ic - TLW, Xl + w, Ic + TLW, Ic);
        CarvedBar(Xr - w, Ic - TLW, barR, Ic + TLW, Ic);
        break;
      }
      case VSP_ColorLine:
        Rect(Xl, Ic, Xr, Ic + TLW, Params.FillColour);
        break;
      default:
        // Flat handles draw nothing for the remaining styles; only a classic cap passes them on.
        if (Classic) OtherPointer(left, right, Ic, Xl, Xr);
        break;
    }
  }

  // The pointers only the classic caps carry.
  void OtherPointer(double left, double right, double Ic, double Xl, double Xr) {
    const double mid = Ic + TLW / 2;
    switch (L.PointerStyle) {
      case VSP_Band: case VSP_FullBand: {
        // A band of the fill colour, its edges carved in.
        const double l = L.PointerStyle == VSP_FullBand ? left : Xl, r = L.PointerStyle == VSP_FullBand ? right : Xr;
        // The band is three thin lines high, and its dark upper edge and light lower edge are
        // painted over it, inside that height.
        Rect(l, mid - 1.5 * TLW, r, mid + 1.5 * TLW, WithAlpha(Params.FillColour, 0xA0));
        Rect(l, mid - 1.5 * TLW, r, mid - 0.5 * TLW, 0x40000000u);
        Rect(l, mid + 1.5 * TLW - LW, r, mid + 1.5 * TLW, 0x30FFFFFFu);
        break;
      }
      case VSP_Opening: case VSP_Opening2: {
        // A dark slot with the fill's light at its bottom.
        E->SetFillColor(0xA0000000u);
        if (L.PointerStyle == VSP_Opening2) E->RoundedRect(Xl, mid - TLW, Xr, mid + TLW, TLW);
        else E->Rectangle(Xl, mid - TLW, Xr, mid + TLW);
        Rect(Xl + TLW, mid, Xr - TLW, mid + TLW / 2, WithAlpha(Params.FillColour, 0xC0));
        break;
      }
      case VSP_Grid:
        for (int k = -1; k <= 1; ++k) {
          const double y = Ic + k * 3 * TLW;
          CarvedBar(Xl, y - TLW / 2, Xr, y + TLW / 2, y);
        }
        break;
      case VSP_Holes: case VSP_ColorDots: {
        const double r = std::max(TLW, 1.0), w = Xr - Xl;
        const bool colour = L.PointerStyle == VSP_ColorDots;
        E->SetFillColor(colour ? Params.FillColour : 0x90000000u);
        const int n = colour ? 2 : 3;
        for (int k = 0; k < n; ++k) {
          // Two colour dots sit two radii in from the ends, while three holes split the width into
          // quarters: at a width of 20 they lie at 5, 10 and 15.
          const double x = colour ? (k == 0 ? Xl + 2 * r : Xr - 2 * r) : Xl + w * (k + 1) / 4;
          E->Ellipse(x, mid, r, r);
        }
        break;
      }
      default:
        break;
    }
  }

  // The classic cap: a rounded body with a raised inner face.
  void ClassicHandle(const TFrameRect& h) {
    const uint32_t H = C.Handle;
    const double K = C.K;
    // Grown across a vertical rail only: a horizontal one has no room for it
    // beyond the shadow, and the rail's ends none along it.
    const double grow =
        In.Frame.Vertical ? In.HighlightAmount * Rnd(0.05 * std::min(h.Right - h.Left, h.Bottom - h.Top)) : 0;
    const double left = h.Left - grow, right = h.Right + grow, top = h.Top, bottom = h.Bottom;
    const double Wd = right - left, Ht = bottom - top;
    const double corner = L.HandleCornerSize * std::min(Wd, Ht);
    const double rx = corner, ry = corner * L.HandleCornerAspect;
    const double PX = Rnd(Wd * L.HandlePinch);
    Shadow(TFrameRect{left, top, right, bottom}, PX);

    auto body = [&](double l, double t, double r, double b, double cx, double cy) {
      // A radius is held to half its side, so opposite corners can meet but not overlap on a small
      // handle.
      cx = std::min(cx, (r - l) / 2);
      cy = std::min(cy, (b - t) / 2);
      const double k = DIBControlFactor();
      E->BeginPath();
      E->MoveTo(l, t + cy);
      E->CubicTo(l, t + cy * k, l + cx * k, t, l + cx, t);
      E->LineTo(r - cx, t);
      E->CubicTo(r - cx * k, t, r, t + cy * k, r, t + cy);
      E->LineTo(r, b - cy);
      E->CubicTo(r, b - cy * k, r - cx * k, b, r - cx, b);
      E->LineTo(l + cx, b);
      E->CubicTo(l + cx * k, b, l, b - cy * k, l, b - cy);
      E->ClosePolygon();
      E->DrawPath(DP_Fill);
    };
    VerticalShade(H, 0, -48 * K, -0.5f, top, bottom);
    body(left, top, right, bottom, rx, ry);
    // The middle band and the border narrow the inner face.
    const double border = std::max(LW, double(Rnd(std::min(Wd, Ht) * std::max(L.HandleBorder, 0.05f))));
    // HandleMiddle is the share of the height left to the groove before the borders are counted:
    // 0.6 of a height of 20 gives a band of 4 at either end.
    const double band = Ht * (1 - L.HandleMiddle) / 2;
    const double fl = left + border + PX, fr = right - border - PX;
    const double ft = top + border, fb = bottom - border;
    const bool chromed = L.HandleStyle == VSH_ClassicChromed;
    // The alternative cap runs the same two levels in the opposite direction, so its face gets
    // lighter downwards instead of darker.
    if (L.HandleStyle == VSH_ClassicAlt) VerticalShade(H, -8 * K, 56 * K, 0, ft, fb);
    else VerticalShade(H, chromed ? 60 * K : 56 * K, chromed ? 24 * K : -8 * K, 0, ft, fb);
    // Corner radii shrink by the border's width, which keeps the face's corners parallel to the
    // body's; a border wider than the radius gives square ones.
    body(fl, ft, fr, fb, std::max(rx - border, 0.0), std::max(ry - border, 0.0));
    // A darker groove band across the middle.
    if (band > 0 && fb - ft > 2 * band) {
      E->SetFillColor(0x18000000u);
      E->Rectangle(fl, ft + band, fr, fb - band);
    }
    // Edges caught by the light.
    E->SetFillColor(0x30FFFFFFu);
    // Runs only between the corner curves, as a full-width strip would stick out past the rounded
    // ends.
    E->Rectangle(left + rx, top, right - rx, top + LW);
    E->SetFillColor(0x20FFFFFFu);
    E->Rectangle(fl + std::max(rx - border, 0.0), ft, fr - std::max(rx - border, 0.0), ft + LW);
    // The pointer's bars may reach past the face by up to PX, so it is raised to at least the
    // border for caps with little or no pinch.
    if (In.Frame.Vertical) Pointer(left, top, right, Ht, std::max(PX, border), fl, fr, true);
  }

  // Draws a circle whose radius comes from the handle's width and shrinks on hover: a width of 40
  // goes from 20 to 18 at full highlight. Body, shaded face and a smaller dome are laid over one
  // another, with a chrome ring between the last two radii where the style has one.
  void KnobHandle(const TFrameRect& h) {
    const double HW = G.HandleWidth;
    const double r = HW / 2 - In.HighlightAmount * Rnd(0.05 * HW);
    if (r <= 0) return;
    const double cx = (h.Left + h.Right) / 2, cy = (h.Top + h.Bottom) / 2;
    const double SP = Params.ShadowPixels;
    if (SP > 0) {
      // Cast downwards only: the knob may fill the control's width.
      E->SetFillColor(0x48000000u);
      E->Ellipse(cx, cy + SP / 2, r, r);
    }
    const uint32_t base = Blend(C.Handle, C.RailDark, 192);
    const bool chrome = L.HandleStyle != VSH_SoftBumpKnob;
    E->SetFillColor(base);
    E->Ellipse(cx, cy, r, r);
    Dib.SetShadeGradient(base, chrome ? 20 : 24, chrome ? -32 : -28, 0, 0, GS_Fill);
    E->RadialGradient(cx - r * 0.3, cy - r * 0.3, r * 1.3, GS_Fill);
    E->Ellipse(cx, cy, r - LW, r - LW);
    Dib.SetShadeGradient(base, chrome ? 56 : 60, chrome ? -12 : -8, 0, 0, GS_Fill);
    E->RadialGradient(cx - r * 0.2, cy - r * 0.25, r * 0.8, GS_Fill);
    E->Ellipse(cx, cy, r * 0.62, r * 0.62);
    if (chrome) {
      // Engine pixels are squares; the ring's centre convention is the pixel centre.
      Dib.AngularRing(float(cx - 0.5), float(cy - 0.5), float(r * 0.62), float(r - LW), 0xFFFFFFFFu, 0.25f,
                      L.HandleStyle == VSH_ChromeKnob2 ? 12 : 10, 12, 0, 1, 0.2f, 0);
    }
    E->SetLineColor(Shade(base, -40));
    E->SetLineWidth(LW);
    E->NoFill();
    // The rim's stroke is centred half a line width inside the radius, so its outer edge ends
    // exactly on the knob.
    E->Ellipse(cx, cy, r - LW / 2, r - LW / 2);
    E->NoLine();
    if (In.Frame.Vertical && L.PointerStyle == VSP_ColorLine) {
      E->SetFillColor(Params.FillColour);
      E->Rectangle(cx - r * 0.55, cy - TLW / 2, cx + r * 0.55, cy + TLW / 2);
    }
  }
};

}  // namespace

// Does nothing without a look, a geometry or a surface. The transform is reset once more at the
// end, so that whatever draws next on this surface starts from plain coordinates.
void PaintVectorSlider(TDIB& Dib, const TVectorSliderPaintInput& In) {
  if (!In.Look || !In.Geometry || Dib.Empty()) return;
  TPainter p(Dib, In);
  p.Run();
  Dib.ResetEngineTransform();
}

// ---------------------------------------------------------------- TVectorSlider

void TVectorSlider::SetLookColour(TColor& Field, TColor V) {
  if (Field == V) return;
  Field = V;
  Invalidate();
}

// The size is stored with the parity of the thin line, so reading it back may give a neighbour of
// V. It also sets how far the rail can run, hence the new geometry.
void TVectorSlider::SetHandleSize(int32_t V) {
  const TDispMetrics* m = Metrics();
  FLook.HandleSize = StoredHandleSize(V, m ? m->ThinLineWidth : 1);
  Invalidate();
  GeometryChanged();
}

void TVectorSlider::SetHandleStyle(TVectorSliderHandleStyle V) {
  FLook.HandleStyle = V;
  Invalidate();
  GeometryChanged();
}

void TVectorSlider::SetPointerStyle(TVectorSliderPointerStyle V) {
  FLook.PointerStyle = V;
  Invalidate();
}

// The pause style is held in its own field and copied into the look on every call, so read the
// look through here rather than from FLook. The result refers to the member itself, and PaintInput
// keeps its address.
const TVectorSliderLook& TVectorSlider::Look() {
  FLook.PauseStepStyle = FPauseStepStyle;
  return FLook;
}

TVectorSliderFrame TVectorSlider::Frame() {
  TVectorSliderFrame f;
  f.Width = Width();
  f.Height = Height();
  f.Vertical = Vertical();
  f.PausesExist = !FPauses.empty();
  f.AltRulerPan = HasVectorOption(vwAltRulerPan);
  const TDispMetrics* m = Metrics();
  f.Metrics = m;
  f.ThinLineWidth = m ? m->ThinLineWidth : 1;
  f.LineWidth = m ? m->LineWidth : 1;
  return f;
}

// Has to run after any change to the size, the look, the options or the pauses that the geometry
// depends on, because painting uses the stored result and does not recompute it. The separate
// fields below are narrower copies of it, and the integer ones drop fractions.
void TVectorSlider::GeometryChanged() {
  FGeometry = ComputeVectorSliderGeometry(Look(), Frame());
  const TVectorSliderGeometry& g = FGeometry;
  FHandleWidth = int32_t(g.HandleWidth);
  FHandleTop = int32_t(g.HandleTop);
  FHandleBottom = int32_t(g.HandleBottom);
  FHandleLeft = float(g.HandleLeft);
  FHandleRight = float(g.HandleRight);
  FShadowPixels = int32_t(g.ShadowPixels);
  FRailLeft = float(g.RailLeft);
  FRailRight = float(g.RailRight);
  FRailFirstEnd = int32_t(g.RailFirstEnd);
  FRailLastEnd = int32_t(g.RailLastEnd);
  FRailStart = int32_t(g.RailStart);
  FRailLength = int32_t(g.RailLength);
  FRulerLeft = int32_t(g.RulerLeft);
  FRulerRight = int32_t(g.RulerRight);
  FOutsideRect = g.OutsideRect;
}

// Collects the state for one paint. Look and Geometry point into this object, so the input must
// not outlive the slider.
TVectorSliderPaintInput TVectorSlider::PaintInput() {
  TVectorSliderPaintInput in;
  in.Look = &Look();
  in.Geometry = &FGeometry;
  in.Frame = Frame();
  in.Sender = this;
  in.Min = FMin;
  in.Max = FMax;
  in.Value = FValue;
  in.VisualPos = FVisualPos;
  in.HighlightAmount = FHighlightAmount;
  in.IgnorePauses = FIgnorePauses;
  in.PauseMarkState = PauseMarkState();
  in.Pauses = FPauses;
  in.Ruler = FRuler;
  in.Options = FOptions;
  in.VectorOptions = FVectorOptions;
  in.RailColor = FRailColor;
  in.OnAdjustParams = OnAdjustParams;
  in.OnAdjustFilling = OnAdjustFilling;
  return in;
}

void TVectorSlider::Paint() {
  TQuickControlCanvasEx* canvas = QuickCanvas();
  TDIB* dib = canvas ? canvas->DIB() : nullptr;
  if (!dib) return;
  PaintVectorSlider(*dib, PaintInput());
}

void TVectorSlider::RulerChanged() {
  TBaseVectorWheel::RulerChanged();
  if (!HasOption(wwAutoSize) || HasState(csLoading) || FRuler.size() < 2) return;
  // The auto-size works from the rail's current length, so the geometry is refreshed first. Once
  // the bounds are adjusted, the rail is a whole number of tick spacings long and a further call
  // finds a delta of 0 and stops.
  GeometryChanged();
  int delta, shift;
  if (!VectorSliderAutoSize(FGeometry, FRuler, delta, shift) || delta == 0) return;
  if (Vertical()) SetBounds(Left(), Top() + shift, Width(), Height() + delta);
  else SetBounds(Left() + shift, Top(), Width() + delta, Height());
}

void TVectorSlider::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // The comparison has to be made before the base class takes over the new bounds.
  const bool changed = ALeft != Left() || ATop != Top() || AWidth != Width() || AHeight != Height();
  TBaseVectorWheel::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (changed) GeometryChanged();
}

void TVectorSlider::ChangeScale(int M, int D, bool ScaleFont) {
  if (M == D || D == 0) {
    TBaseVectorWheel::ChangeScale(M, D, ScaleFont);
    return;
  }
  const TDispMetrics* m = Metrics();
  ScaleVectorSliderLook(FLook, M, D, m ? m->ThinLineWidth : 1);
  // Taken before the base class rescales the control, since the parity check below needs the old
  // cross size.
  const int oldCross = Vertical() ? Width() : Height();
  TBaseVectorWheel::ChangeScale(M, D, ScaleFont);
  RulerChanged();
  // The cross size keeps its parity, so the rail and the handle keep theirs.
  const int cross = Vertical() ? Width() : Height();
  // For example, 29 scaled to 36 is brought back to 35. Otherwise W and the rail size would differ
  // in parity and the rail's edges would fall on half pixels.
  if ((cross & 1) != (oldCross & 1)) {
    if (Vertical()) SetBounds(Left(), Top(), cross - 1, Height());
    else SetBounds(Left(), Top(), Width(), cross - 1);
  }
  GeometryChanged();
}

void TVectorSlider::Loaded() {
  TBaseVectorWheel::Loaded();
  // The step count is applied again after the base class has finished, because RulerChanged skips
  // auto-sizing while csLoading is set.
  SetRulerBigSteps(FRulerBigSteps);
  GeometryChanged();
}

// The base class handles the message first; only then does the rail follow the parent's colour, if
// that option is on. A non-zero WParam means that LParam already carries the new colour, otherwise
// the parent is asked for it.
void TVectorSlider::WndProc(TMessage& Message) {
  TBaseVectorWheel::WndProc(Message);
  if (Message.Msg != CM_PARENTCOLORCHANGED || !HasVectorOption(vwAutoRailColor) || !Parent()) return;
  // The parent's background, a shade darker by its own luminance.
  const TColor c = Message.WParam ? TColor(Message.LParam) : Parent()->Color();
  SetRailColor(TColor(DarkenByLuma(ResolveColor(c), 8)));
}

// Picks a random look within limits that still give a usable slider. The fields are written
// directly, without their setters, so the geometry and the repaint follow once at the end.
void TVectorSlider::Randomize() {
  std::minstd_rand gen{std::random_device{}()};
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  auto rnd = [&] { return uni(gen); };
  // Returns 0 to n - 1, and 0 when n is not positive. The guard matters for the rail size, where
  // cross / 4 is 0 on a control under 4 pixels.
  auto random = [&](int n) { return n > 0 ? int(gen() % uint32_t(n)) : 0; };
  auto atLeast1 = [](int v) { return v < 1 ? 1 : v; };
  // The bounds here and in the next four picks equal the numbers of entries in the style tables
  // above, so a new style needs its bound raised. atLeast1 turns 0 into 1, which rules out the
  // first style and makes the second twice as likely.
  FPauseStepStyle = TVectorSliderPauseStepStyle(random(6));
  FLook.RulerStyle = TVectorSliderRulerStyle(atLeast1(random(6)));
  FLook.RailStyle = TVectorSliderRailStyle(atLeast1(random(7)));
  FLook.HandleStyle = TVectorSliderHandleStyle(atLeast1(random(11)));
  FLook.PointerStyle = TVectorSliderPointerStyle(random(13));
  FLook.HandlePinch = float(rnd() * 0.2);
  FLook.HandleMiddle = float(rnd() * 0.4 + 0.6);
  FLook.HandleCornerSize = float(rnd() * 0.25);
  // Two to a power between -2 and 2, so the aspect lies between 1/4 and 4, and flattened corners
  // are as likely as stretched ones.
  FLook.HandleCornerAspect = float(std::exp((4 * rnd() - 2) * std::log(2.0)));
  FLook.HandleBorder = float(rnd() * 0.1);
  const int cross = Vertical() ? Width() : Height();
  FLook.RailSize = random(cross / 4);
  FLook.RailPressedSize = std::max(FLook.RailSize + random(3) - 1, 0);
  if (FLook.HandleStyle == VSH_Flat) {
    FLook.HandleSize = std::max(Rnd(cross * (0.25 * rnd() + 0.25)), cross / 2);
    FLook.HandleSizeAspect = float(1 + rnd());
  } else {
    const double aspect = 1.0 / 3 + 2.0 / 3 * rnd();
    FLook.HandleSizeAspect = float(aspect);
    // The lower bound keeps the handle about 40% of the control wide after the aspect is applied:
    // a cross size of 30 and an aspect of 0.5 need a size of 24, which is 12 wide. The cap of 90%
    // wins when the two conflict.
    FLook.HandleSize = std::min(Rnd(0.9 * cross), std::max(Rnd(cross * (0.5 * rnd() + 0.25)), Rnd(cross / (aspect * 2.5))));
  }
  FLook.RulerPan = float(random(2) * (2 * rnd() - 1));
  // vwFillRail is a bit number, not a mask, hence the shift.
  FVectorOptions = random(2) ? TVectorWheelOptions(FVectorOptions | (1u << vwFillRail))
                             : TVectorWheelOptions(FVectorOptions & ~(1u << vwFillRail));
  const int big = random(8) + 1;
  // Keeps the ruler near 32 steps however many big ones there are: 5 big steps get 6 small ones
  // each, 30 together. The interfill styles use one, so their outline runs through big steps
  // alone.
  const int small = (FLook.RulerStyle == VSRU_InterFillIn || FLook.RulerStyle == VSRU_InterFill) ? 1 : 32 / big;
  const int t = random(6);
  FRulerBigSteps = big;
  FRulerSmallSteps = small;
  BuildRuler(big, small, t == 0 ? 1 : t == 1 ? 2 : 0);
  FLook.FillColor = TColor(HLSToRGB(rnd(), 0.3 * rnd() + 0.5, 0.9));
  FLook.FillPressedColor = TColor(Brighten(uint32_t(FLook.FillColor), 64));
  if (FLook.HandleStyle == VSH_SimpleEqKnob) FLook.ShadowSize = 0;
  GeometryChanged();
  Invalidate();
}

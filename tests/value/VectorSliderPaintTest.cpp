// The vector slider's look: the editor's geometry as numbers, the ruler, the
// colour arithmetic at its widths, the handle's colours read back from the
// drawing, the drawing's bounds, the densities against each other, every
// style drawn once, and a contact sheet of the editor's slider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "controls/framework/QuickTimers.h"
#include "controls/value/ColourOps.h"
#include "controls/value/VectorSlider.h"
#include "controls/value/VectorSliderPaint.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/FormReader.h"
#include "tests/controls/ControlsTestEnv.h"
#include "tests/graphics/RefImages.h"
#include "tests/value/EditorSlider.h"

namespace {

constexpr uint32_t kPanel = 0xFF31373Bu;  // the editor panel as a surface colour
constexpr uint32_t kSentinel = 0xFF00FF00u;

TVectorSliderLook EditorLook() {
  TVectorSliderLook l;
  l.FillColor = l.FillPressedColor = 15058099;
  l.HandleColor = 3815216;
  l.HandlePressedColor = 4867904;
  l.RailSize = l.RailPressedSize = 3;
  l.RailOutline = 1;
  l.HandleSize = 15;
  l.HandleSizeAspect = 1.2f;
  l.HandlePinch = 0.1f;
  l.HandleMiddle = 0.7f;
  l.HandleBorder = 0.05f;
  l.HandleCornerSize = 0.1f;
  l.HandleCornerAspect = 1;
  l.ShadowSize = 0.3f;
  l.PauseStepStyle = VSPS_None;
  l.HandleStyle = VSH_Flat;
  l.PointerStyle = VSP_FullCarvedLine;
  return l;
}

// The tick list a ruler of Big big steps and Small small steps gets.
std::vector<TRulerTick> Ticks(int Big, int Small) {
  std::vector<TRulerTick> t;
  const int c = std::max(Small, 1), n = c * std::max(Big, 1);
  for (int i = 0; i <= n; ++i) t.push_back({float(i) / float(n), (Big >= 1 && i % c == 0) ? -1.0f : 1.0f});
  return t;
}

// The editor's slider, scaled to a density as the form scales it.
struct TSlider {
  TDispMetrics M;
  TVectorSliderLook Look = EditorLook();
  TVectorSliderFrame Frame;
  TVectorSliderGeometry G;
  std::vector<TRulerTick> Ruler = Ticks(2, 9);
  std::vector<int32_t> Pauses{0};
  TVectorSliderPaintInput In;

  explicit TSlider(int ppi = 96, int w = 29, int h = 123, bool vertical = true) {
    M.SetPPI(ppi);
    Frame.Width = vertical ? w : h;
    Frame.Height = vertical ? h : w;
    Frame.Vertical = vertical;
    Frame.ThinLineWidth = M.ThinLineWidth;
    Frame.LineWidth = M.LineWidth;
    Frame.Metrics = &M;
    if (ppi != 96) {
      ScaleVectorSliderLook(Look, ppi, 96, M.ThinLineWidth);
      int& cross = vertical ? Frame.Width : Frame.Height;
      int& along = vertical ? Frame.Height : Frame.Width;
      cross = int(std::lround(cross * ppi / 96.0));
      if ((cross & 1) != (w & 1)) --cross;
      along = int(std::lround(along * ppi / 96.0));
      Update();
      int delta, shift;
      if (VectorSliderAutoSize(G, Ruler, delta, shift)) along += delta;
    }
    Update();
    In.Min = -1800;
    In.Max = 1800;
    In.Options = WheelOptions({wwAutoSize, wwCentered, wwPause, wwSmoothing});
    In.VectorOptions = VectorWheelOptions({vwReflection, vwSnapRuler, vwSnapHandle, vwFillRail});
    In.RailColor = 7630693;
    In.PauseMarkState = 0;
  }
  void Update() {
    Frame.PausesExist = !Pauses.empty();
    G = ComputeVectorSliderGeometry(Look, Frame);
  }
  TVectorSliderPaintInput& At(int32_t value, float amount = 0) {
    In.Look = &Look;
    In.Geometry = &G;
    In.Frame = Frame;
    In.Value = value;
    In.VisualPos = (double(value) - In.Min) / (double(In.Max) - In.Min);
    In.HighlightAmount = amount;
    In.Pauses = Pauses;
    In.Ruler = Ruler;
    return In;
  }
  // A surface of the outside rectangle plus a border, filled with Back, the
  // slider painted at (Border, Border).
  TDIB* Paint(int32_t value, float amount, uint32_t back, int border = 8) {
    const RECT o = G.OutsideRect;
    auto* d = new TDIB(o.right - o.left + 2 * border, o.bottom - o.top + 2 * border);
    d->FillRect(RECT{0, 0, d->Width(), d->Height()}, back);
    d->MoveOrigin(border - o.left, border - o.top, 1);
    PaintVectorSlider(*d, At(value, amount));
    d->MoveOrigin(o.left - border, o.top - border, 1);
    return d;
  }
};

uint32_t Rgb(uint32_t surface) {  // surface colour to (R << 16 | G << 8 | B)
  return surface & 0xFFFFFFu;
}
uint32_t SurfaceRgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

class VectorSliderPaint : public ::testing::Test {
 protected:
  void SetUp() override { DIBmpStartup(); }
  void TearDown() override { DIBmpCleanup(); }
};

TEST_F(VectorSliderPaint, EditorGeometry) {
  TSlider s;
  const TVectorSliderGeometry& g = s.G;
  EXPECT_EQ(g.HandleWidth, 19);
  EXPECT_EQ(g.HandleTop, -7);
  EXPECT_EQ(g.HandleBottom, 8);
  EXPECT_EQ(g.ShadowPixels, 6);
  EXPECT_EQ(g.RailLeft, 13);
  EXPECT_EQ(g.RailRight, 16);
  EXPECT_EQ(g.RailFirstEnd, 7);
  EXPECT_EQ(g.RailLastEnd, 116);
  EXPECT_EQ(g.RailStart, 115);
  EXPECT_EQ(g.RailLength, -108);
  EXPECT_EQ(g.RulerLeft, 0);
  EXPECT_EQ(g.RulerRight, 29);
  EXPECT_EQ(g.OutsideRect, (RECT{0, 0, 29, 129}));
  // The handle centre for 0, 1800 and -1800.
  const struct {
    int32_t Value;
    double Centre;
  } cases[] = {{0, 61}, {1800, 7}, {-1800, 115}};
  for (const auto& c : cases) {
    const TFrameRect r = VectorSliderHandleRect(g, s.At(c.Value).VisualPos, true);
    EXPECT_EQ(r.Top - g.HandleTop, c.Centre) << c.Value;
    EXPECT_EQ(r.Left, 5);
    EXPECT_EQ(r.Right, 24);
  }
  // Auto size keeps the editor's slider: 18 intervals of 6 pixels fill its rail.
  int delta = 1, shift = 1;
  EXPECT_TRUE(VectorSliderAutoSize(g, s.Ruler, delta, shift));
  EXPECT_EQ(delta, 0);
  EXPECT_EQ(shift, 0);
  // Two pixels more of rail: the slider shrinks by 2 and moves down by 1.
  TSlider t(96, 29, 125);
  EXPECT_EQ(t.G.RailLength, -110);
  EXPECT_TRUE(VectorSliderAutoSize(t.G, t.Ruler, delta, shift));
  EXPECT_EQ(delta, -2);
  EXPECT_EQ(shift, 1);
}

TEST_F(VectorSliderPaint, SizesPanAndMarksInTheGeometry) {
  // HandleSize 30 at a line width of 1 is stored as 31; at 2 it stays even.
  EXPECT_EQ(StoredHandleSize(30, 1), 31);
  EXPECT_EQ(StoredHandleSize(31, 2), 30);
  // RulerPan -1 removes the left ruler and moves the rail left by half the free width.
  TSlider s;
  s.Look.RulerPan = -1;
  s.Update();
  EXPECT_EQ(s.G.RulerLeft, 29);
  EXPECT_EQ(s.G.RailLeft, 13 - 5);  // stopped where the handle meets the edge
  EXPECT_EQ(s.G.RailCentre() + s.G.HandleLeft, 0);
  s.Look.RulerPan = -0.5f;
  s.Update();
  EXPECT_EQ(s.G.RailLeft, 13 - 4);  // S = -0.5 * 18 / 2 = -4.5 -> -4
  EXPECT_EQ(s.G.RulerLeft, 4);
  EXPECT_EQ(s.G.RulerRight, 29);
  // The alternative pan keeps the rail in place.
  s.Frame.AltRulerPan = true;
  s.Update();
  EXPECT_EQ(s.G.RailLeft, 13);
  EXPECT_EQ(s.G.RulerLeft, 4);
  // Pause marks need room outside the control, on the sides the pan leaves.
  TSlider m;
  m.Look.PauseStepStyle = VSPS_Dot;
  m.Update();
  EXPECT_EQ(m.G.OutsideRect, (RECT{-4, 0, 33, 129}));
  m.Look.RulerPan = 0.5f;
  m.Update();
  EXPECT_EQ(m.G.OutsideRect, (RECT{-4, 0, 29, 129}));
  m.Pauses.clear();
  m.Update();
  EXPECT_EQ(m.G.OutsideRect, (RECT{0, 0, 29, 129}));
  // A horizontal slider: the frame is turned, the shadow grows the bottom.
  TSlider h(96, 29, 123, false);
  EXPECT_EQ(h.G.RailLength, -108);
  EXPECT_EQ(h.G.OutsideRect, (RECT{0, 0, 123, 30}));  // rail centre 14.5 + 9.5 + 6 + 0.5
  // Round handle styles take the size across as it is.
  TSlider k;
  k.Look.HandleStyle = VSH_SoftBumpKnob;
  k.Update();
  EXPECT_EQ(k.G.HandleWidth, 15);
}

TEST_F(VectorSliderPaint, LumaProductsAreComputedWide) {
  // White: luma 16711680; times 255 passes 2^31 and must not wrap.
  const struct {
    int K;
    uint32_t Dark, Light;
  } cases[] = {{80, 0xB0B0B0u, 0xFFFFFFu}, {160, 0x606060u, 0xFFFFFFu}, {170, 0x565656u, 0xFFFFFFu},
               {255, 0x010101u, 0xFFFFFFu}};
  for (const auto& c : cases) {
    EXPECT_EQ(DarkenByLuma(0xFFFFFFu, c.K), c.Dark) << c.K;
    EXPECT_EQ(BrightenByLuma(0xFFFFFFu, c.K), c.Light) << c.K;
  }
  EXPECT_EQ(BrightenByLuma(0x404040u, 255), 0x7F7F7Fu);
  // The editor's rail: (101, 111, 116) darkened by 33.
  TSlider s;
  EXPECT_EQ(Rgb(VectorSliderColours(s.At(0)).RailDark), 0x444E53u);
}

TEST_F(VectorSliderPaint, HoverBlendsFillAndHandleAlsoOnAPause) {
  TSlider s;
  s.Look.FillPressedColor = 0x0000FF;  // red, so the fill's blend shows
  const struct {
    int32_t Value;
    float Amount;
    bool IgnorePauses;
    uint32_t Handle, Fill;
  } cases[] = {
      {0, 0, false, 0x30373A, 0xB3C4E5},    // idle
      {0, 1, false, 0x40474A, 0xB3C4E5},    // on the pause the fill holds, the handle fades
      {0, 1, true, 0x40474A, 0xFF0000},     // pauses ignored: both fade
      {900, 1, false, 0x40474A, 0xFF0000},  // off the pause: both fade
      {900, 0.5f, false, 0x383F42, 0xD96272},
  };
  for (const auto& c : cases) {
    TVectorSliderPaintInput& in = s.At(c.Value, c.Amount);
    in.IgnorePauses = c.IgnorePauses;
    const TVectorSliderColours col = VectorSliderColours(in);
    EXPECT_EQ(Rgb(col.Handle), c.Handle) << c.Value << " " << c.Amount;
    EXPECT_EQ(Rgb(col.Fill), c.Fill) << c.Value << " " << c.Amount;
  }
  // The no-colour pressed colour keeps the handle's colour.
  s.Look.HandlePressedColor = VSNoColor;
  EXPECT_EQ(Rgb(VectorSliderColours(s.At(900, 1)).Handle), 0x30373Au);
}

// The flat handle's middle face is the handle colour brightened by 48 K,
// K = 1.8 x luma / 256 of the handle colour: read it back from the drawing.
TEST_F(VectorSliderPaint, HandleBodyColourIdleAndHovered) {
  const struct {
    float Amount;
    int R, G, B;
  } cases[] = {{0, 48, 55, 58}, {1, 64, 71, 74}};
  for (const auto& c : cases) {
    TSlider s;
    const double K = 1.8 * (0.0011679687 * c.R + 0.0022929688 * c.G + 0.00044531250 * c.B);
    const int up = int(std::nearbyint(48 * K));
    std::unique_ptr<TDIB> d(s.Paint(0, c.Amount, kPanel, 0));
    const TVectorSliderColours col = VectorSliderColours(s.At(0, c.Amount));
    EXPECT_EQ(col.Handle, SurfaceRgb(c.R, c.G, c.B));
    // Below the pointer, clear of the highlight's slivers.
    for (int x = 11; x <= 18; ++x)
      EXPECT_EQ(d->GetPixel(x, 63), SurfaceRgb(c.R + up, c.G + up, c.B + up)) << x << " amount " << c.Amount;
  }
}

TEST_F(VectorSliderPaint, RulerTicks) {
  TSlider s;
  s.Look.HandleStyle = VSH_None;
  s.Look.RailStyle = VSR_None;
  std::unique_ptr<TDIB> d(s.Paint(0, 0, 0xFF000000u, 0));
  const uint32_t dark = VectorSliderColours(s.At(0)).RailDark;
  // Column 10 (the tick's root on the left) shows every tick: 19, 6 apart.
  std::vector<int> rows;
  for (int y = 0; y < 129; ++y)
    if (d->GetPixel(10, y) == dark) rows.push_back(y);
  ASSERT_EQ(rows.size(), 19u);
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], 7 + 6 * int(i));
  // Big ticks (every ninth) run 11 pixels to the edge; small ones 7 1/3, the
  // partial pixel anti-aliased; nothing between the ticks.
  for (int y : {7, 61, 115}) EXPECT_EQ(d->GetPixel(0, y), dark) << y;
  EXPECT_EQ(d->GetPixel(0, 13), 0xFF000000u);
  EXPECT_EQ(d->GetPixel(4, 13), dark);
  const uint32_t partial = d->GetPixel(3, 13);
  EXPECT_NE(partial, dark);
  EXPECT_NE(partial, 0xFF000000u);
  EXPECT_EQ(d->GetPixel(10, 14), 0xFF000000u);
  // The right side mirrors it from the rail's right edge plus the gap.
  EXPECT_EQ(d->GetPixel(18, 13), dark);
  EXPECT_EQ(d->GetPixel(17, 13), 0xFF000000u);
  EXPECT_EQ(d->GetPixel(28, 61), dark);
  EXPECT_EQ(d->GetPixel(28, 13), 0xFF000000u);
}

// Ticks light up in the fill colour where the fill runs (vwFillRuler), or at
// the value when it rests on a pause marked in the ruler.
TEST_F(VectorSliderPaint, LitTicks) {
  const struct {
    const char* Name;
    int32_t Value;
    bool FillRuler, InRuler, IgnorePauses;
    std::vector<int> Lit;  // rows of lit ticks
  } cases[] = {
      {"plain", 0, false, false, false, {}},
      {"pause in the ruler", 0, false, true, false, {61}},
      {"pauses ignored", 0, false, true, true, {}},
      {"off the pause", 900, false, true, false, {}},
      {"fill ruler", 900, true, false, false, {37, 43, 49, 55, 61}},
  };
  for (const auto& c : cases) {
    TSlider s;
    s.Look.HandleStyle = VSH_None;
    s.Look.RailStyle = VSR_None;
    if (c.InRuler) s.Look.PauseStepStyle = VSPS_InRuler;
    TVectorSliderPaintInput& in = s.At(c.Value);
    if (c.FillRuler) in.VectorOptions = TVectorWheelOptions(in.VectorOptions | (1u << vwFillRuler));
    in.IgnorePauses = c.IgnorePauses;
    TDIB d(29, 129);
    PaintVectorSlider(d, in);
    const TVectorSliderColours col = VectorSliderColours(in);
    std::vector<int> lit;
    for (int y = 0; y < 129; ++y) {
      if (d.GetPixel(10, y) == col.Fill) lit.push_back(y);
      else if (d.GetPixel(10, y) != 0) EXPECT_EQ(d.GetPixel(10, y), col.RailDark) << c.Name << " " << y;
    }
    EXPECT_EQ(lit, c.Lit) << c.Name;
  }
}

TEST_F(VectorSliderPaint, RailAndCentredFill) {
  TSlider s;
  s.Look.HandleStyle = VSH_None;
  s.Look.RulerStyle = VSRU_None;
  const uint32_t back = 0xFF000000u;
  std::unique_ptr<TDIB> d(s.Paint(0, 0, back, 0));
  const TVectorSliderColours c = VectorSliderColours(s.At(0));
  // Rows 7..115 are rail, three columns wide; its ends curve one pixel out.
  for (int y = 7; y <= 115; ++y) {
    if (y >= 60 && y <= 62) continue;  // the fill at the default value
    EXPECT_EQ(d->GetPixel(14, y), c.RailDark) << y;
    EXPECT_EQ(d->GetPixel(13, y), c.RailDark) << y;
    EXPECT_EQ(d->GetPixel(15, y), c.RailDark) << y;
    EXPECT_EQ(d->GetPixel(12, y), back) << y;
    EXPECT_EQ(d->GetPixel(16, y), back) << y;
  }
  EXPECT_NE(d->GetPixel(14, 6), back);
  EXPECT_EQ(d->GetPixel(14, 5), back);
  EXPECT_NE(d->GetPixel(14, 116), back);
  EXPECT_EQ(d->GetPixel(14, 117), back);
  // At the default the fill spans the pixel of the middle plus its curved ends.
  EXPECT_EQ(d->GetPixel(14, 61), c.Fill);
  EXPECT_NE(d->GetPixel(14, 60), c.RailDark);
  EXPECT_NE(d->GetPixel(14, 62), c.RailDark);
  // At 900 it runs from the middle up to the handle's centre, in either direction.
  for (int32_t v : {900, -900}) {
    std::unique_ptr<TDIB> f(s.Paint(v, 0, back, 0));
    const int centre = v > 0 ? 34 : 88;
    for (int y = std::min(centre, 61); y <= std::max(centre, 61); ++y) EXPECT_EQ(f->GetPixel(14, y), c.Fill) << v << " " << y;
    EXPECT_EQ(f->GetPixel(14, v > 0 ? 31 : 91), c.RailDark) << v;
  }
}

// Nothing outside the outside rectangle, for every value and state, vertical and horizontal.
TEST_F(VectorSliderPaint, StaysInsideTheOutsideRect) {
  for (bool vertical : {true, false})
    for (int ppi : {96, 192})
      for (int32_t v : {-1800, -600, 0, 900, 1800})
        for (float a : {0.0f, 1.0f}) {
          TSlider s(ppi, 29, 123, vertical);
          constexpr int B = 6;
          std::unique_ptr<TDIB> d(s.Paint(v, a, kSentinel, B));
          const RECT o = s.G.OutsideRect;
          int outside = 0, inside = 0;
          for (int y = 0; y < d->Height(); ++y)
            for (int x = 0; x < d->Width(); ++x) {
              const int lx = x - B + o.left, ly = y - B + o.top;
              const bool in = lx >= o.left && lx < o.right && ly >= o.top && ly < o.bottom;
              const bool touched = d->GetPixel(x, y) != kSentinel;
              if (touched) (in ? inside : outside)++;
            }
          EXPECT_EQ(outside, 0) << vertical << " " << ppi << " " << v << " " << a;
          EXPECT_GT(inside, 300);
        }
}

// The 192 ppi drawing, halved, is the 96 ppi drawing within anti-aliasing.
TEST_F(VectorSliderPaint, DoubleDensityMatchesAfterDownscaling) {
  for (int32_t v : {-1800, 0, 900}) {
    TSlider lo(96), hi(192);
    std::unique_ptr<TDIB> a(lo.Paint(v, 1, kPanel, 0)), b(hi.Paint(v, 1, kPanel, 0));
    int over = 0, n = 0;
    double sum = 0;
    const int W = std::min(a->Width(), b->Width() / 2), H = std::min(a->Height(), b->Height() / 2);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t p = a->GetPixel(x, y);
        int worst = 0;
        for (int k = 0; k < 3; ++k) {
          int q = 0;
          for (int j = 0; j < 4; ++j) q += (b->GetPixel(2 * x + (j & 1), 2 * y + (j >> 1)) >> (8 * k)) & 0xFF;
          const int diff = std::abs(int((p >> (8 * k)) & 0xFF) - (q + 2) / 4);
          worst = std::max(worst, diff);
          sum += diff;
        }
        if (worst > 64) ++over;
        ++n;
      }
    // Edges may differ by a pixel's coverage; the picture as a whole may not.
    EXPECT_LT(sum / (3.0 * n), 3.0) << v;
    EXPECT_LT(over, n / 50) << v;
  }
}

// Every style draws something inside its bounds and nothing outside.
TEST_F(VectorSliderPaint, EveryStyleDraws) {
  struct TCase {
    const char* Name;
    void (*Set)(TVectorSliderLook&);
  };
  const TCase cases[] = {
      {"carved rail", [](TVectorSliderLook& l) { l.RailStyle = VSR_Carved; }},
      {"gauge", [](TVectorSliderLook& l) { l.RailStyle = VSR_Gauge; }},
      {"alt gauge", [](TVectorSliderLook& l) { l.RailStyle = VSR_AltGauge; }},
      {"dark centre", [](TVectorSliderLook& l) { l.RailStyle = VSR_GaugeDarkCenter; }},
      {"dark centre alt", [](TVectorSliderLook& l) { l.RailStyle = VSR_GaugeDarkCenterAlt; }},
      {"transparent ruler", [](TVectorSliderLook& l) { l.RulerStyle = VSRU_Transparent; }},
      {"ruler in", [](TVectorSliderLook& l) { l.RulerStyle = VSRU_RulerIn; }},
      {"inter fill in", [](TVectorSliderLook& l) { l.RulerStyle = VSRU_InterFillIn; }},
      {"inter fill", [](TVectorSliderLook& l) { l.RulerStyle = VSRU_InterFill; }},
      {"dots", [](TVectorSliderLook& l) { l.PauseStepStyle = VSPS_Dot; }},
      {"bars", [](TVectorSliderLook& l) { l.PauseStepStyle = VSPS_Bar; }},
      {"ruler marks", [](TVectorSliderLook& l) { l.PauseStepStyle = VSPS_Ruler; }},
      {"horse shoe", [](TVectorSliderLook& l) { l.PauseStepStyle = VSPS_HorseShoe; }},
      {"classic", [](TVectorSliderLook& l) { l.HandleStyle = VSH_Classic; l.PointerStyle = VSP_CarvedLine; }},
      {"classic alt", [](TVectorSliderLook& l) { l.HandleStyle = VSH_ClassicAlt; l.PointerStyle = VSP_SideDots; }},
      {"chromed", [](TVectorSliderLook& l) { l.HandleStyle = VSH_ClassicChromed; l.PointerStyle = VSP_CarvedLine2; }},
      {"classic band", [](TVectorSliderLook& l) { l.HandleStyle = VSH_Classic; l.PointerStyle = VSP_Band; }},
      {"classic full band", [](TVectorSliderLook& l) { l.HandleStyle = VSH_Classic; l.PointerStyle = VSP_FullBand; }},
      {"classic opening", [](TVectorSliderLook& l) { l.HandleStyle = VSH_Classic; l.PointerStyle = VSP_Opening; }},
      {"classic opening 2", [](TVectorSliderLook& l) { l.HandleStyle = VSH_Classic; l.PointerStyle = VSP_Opening2; }},
      {"classic grid", [](TVectorSliderLook& l) { l.HandleStyle = VSH_Classic; l.PointerStyle = VSP_Grid; }},
      {"classic holes", [](TVectorSliderLook& l) { l.HandleStyle = VSH_Classic; l.PointerStyle = VSP_Holes; }},
      {"classic colour dots", [](TVectorSliderLook& l) { l.HandleStyle = VSH_Classic; l.PointerStyle = VSP_ColorDots; }},
      {"mixer", [](TVectorSliderLook& l) { l.HandleStyle = VSH_Mixer; l.PointerStyle = VSP_ColorLine; }},
      {"point up", [](TVectorSliderLook& l) { l.HandleStyle = VSH_PointUp; }},
      {"bump knob", [](TVectorSliderLook& l) { l.HandleStyle = VSH_SoftBumpKnob; l.PointerStyle = VSP_ColorLine; }},
      {"chrome knob", [](TVectorSliderLook& l) { l.HandleStyle = VSH_ChromeKnob; }},
      {"chrome knob 2", [](TVectorSliderLook& l) { l.HandleStyle = VSH_ChromeKnob2; }},
      {"eq knob", [](TVectorSliderLook& l) { l.HandleStyle = VSH_SimpleEqKnob; }},
      {"carved line", [](TVectorSliderLook& l) { l.PointerStyle = VSP_CarvedLine; }},
      {"carved line 2", [](TVectorSliderLook& l) { l.PointerStyle = VSP_CarvedLine2; }},
      {"side dots", [](TVectorSliderLook& l) { l.PointerStyle = VSP_SideDots; }},
      {"colour line", [](TVectorSliderLook& l) { l.PointerStyle = VSP_ColorLine; }},
  };
  constexpr int B = 6, Cell = 29 + 2 * B + 6;
  for (bool vertical : {true, false}) {
    const int n = int(std::size(cases));
    TDIB sheet(vertical ? Cell * n : 123 + 2 * B + 8, vertical ? 129 + 2 * B : Cell * n);
    sheet.FillRect(RECT{0, 0, sheet.Width(), sheet.Height()}, kPanel);
    for (int i = 0; i < n; ++i) {
      TSlider s(96, 29, 123, vertical);
      cases[i].Set(s.Look);
      s.Update();
      std::unique_ptr<TDIB> plain(s.Paint(600, 0, kSentinel, B));
      TSlider e(96, 29, 123, vertical);
      e.Update();
      std::unique_ptr<TDIB> editor(e.Paint(600, 0, kSentinel, B));
      s.In.PauseMarkState = 2;
      std::unique_ptr<TDIB> d(s.Paint(0, 0.5f, kSentinel, B));
      const RECT o = s.G.OutsideRect;
      int outside = 0;
      for (int y = 0; y < d->Height(); ++y)
        for (int x = 0; x < d->Width(); ++x) {
          const int lx = x - B + o.left, ly = y - B + o.top;
          const bool in = lx >= o.left && lx < o.right && ly >= o.top && ly < o.bottom;
          if (!in && d->GetPixel(x, y) != kSentinel) ++outside;
        }
      EXPECT_EQ(outside, 0) << cases[i].Name << " vertical " << vertical;
      // The style changes the picture.
      int changed = 0;
      const int w = std::min(plain->Width(), editor->Width()), h = std::min(plain->Height(), editor->Height());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) changed += plain->GetPixel(x, y) != editor->GetPixel(x, y);
      if (s.Look.PauseStepStyle == VSPS_None) {
        EXPECT_GT(changed, 0) << cases[i].Name << " vertical " << vertical;
      }
      std::unique_ptr<TDIB> shown(s.Paint(0, 0.5f, kPanel, B));
      shown->DrawTo(&sheet, vertical ? i * Cell : 0, vertical ? 0 : i * Cell,
                    RECT{0, 0, shown->Width(), shown->Height()});
    }
    const std::string path = WriteReferencePng(vertical ? "value-slider-styles" : "value-slider-styles-horizontal",
                                               sheet.Bits(), sheet.Width(), sheet.Height(), sheet.Stride());
    EXPECT_FALSE(path.empty());
  }
}

TEST_F(VectorSliderPaint, EmptyRangeDrawsNoHandle) {
  TSlider s;
  std::unique_ptr<TDIB> with(s.Paint(0, 0, kPanel, 0));
  s.In.Max = s.In.Min;
  s.Look.HandleStyle = VSH_Flat;
  TVectorSliderPaintInput& in = s.At(-1800);
  in.VisualPos = 0;
  TDIB d(with->Width(), with->Height());
  d.FillRect(RECT{0, 0, d.Width(), d.Height()}, kPanel);
  PaintVectorSlider(d, in);
  // Rail and ruler stay; no handle body, no shadow.
  EXPECT_EQ(d.GetPixel(14, 30), VectorSliderColours(in).RailDark);
  EXPECT_EQ(d.GetPixel(0, 7), VectorSliderColours(in).RailDark);
  for (int y = 100; y < 129; ++y) EXPECT_EQ(d.GetPixel(12, y), kPanel) << y;
}

TEST_F(VectorSliderPaint, AdjustEventsSteerTheFill) {
  struct TSink {
    int Params = 0, Filling = 0;
    void AdjustParams(TObject*, TParams_VectorSlider& p) {
      ++Params;
      p.FillColour = 0xFF0000FFu;  // blue
    }
    void AdjustFilling(TObject*, TColor& c, TColor&, RECT& r) {
      ++Filling;
      EXPECT_EQ(c, TColor(0xFF0000));  // the blue from above, as a control colour
      c = 0x00FF00;
      r.top = 20;
      r.bottom = 30;
    }
  } sink;
  TSlider s;
  s.Look.HandleStyle = VSH_None;
  TVectorSliderPaintInput& in = s.At(0);
  in.OnAdjustParams = Method<&TSink::AdjustParams>(&sink);
  in.OnAdjustFilling = Method<&TSink::AdjustFilling>(&sink);
  TDIB d(29, 129);
  PaintVectorSlider(d, in);
  EXPECT_EQ(sink.Params, 1);
  EXPECT_EQ(sink.Filling, 1);
  EXPECT_EQ(d.GetPixel(14, 25), 0xFF00FF00u);
  EXPECT_EQ(d.GetPixel(14, 61), VectorSliderColours(s.At(0)).RailDark);
}

// ---------------------------------------------------------------- the control

// Counts its paints.
class TCountingSlider : public TVectorSlider {
 public:
  using TVectorSlider::TVectorSlider;
  int Paints = 0;
  // As the form reader does around the properties of a resource.
  void BeginLoading() { SetComponentStateBits(csLoading | csReading, true); }
  void Paint() override {
    ++Paints;
    TVectorSlider::Paint();
  }
};

class VectorSlider : public qctest::QuickEnv {
 protected:
  void SetUp() override {
    QuickEnv::SetUp();
    Root = MakeRoot(kPanel, 340, 150);
  }
  // One of the editor's sliders as its form resource sets it, loaded.
  TCountingSlider* Editor(int Left = 15) {
    auto* s = new TCountingSlider(Form);
    s->BeginLoading();
    s->SetParent(Root);
    SetEditorSliderProperties(s, Left);
    s->Loaded();
    return s;
  }
  // Runs the animation service for Ms of virtual time in frames.
  static void Run(int Ms) {
    for (int t = 0; t < Ms; t += 16) {
      AdvanceVirtualClock(16);
      qctest::Pump();
    }
  }
  // The slider alone, painted as its window root paints it, onto the panel colour.
  static TDIB* Picture(TVectorSlider* s, int border) {
    const RECT o = s->GetRect_Outside();
    auto* d = new TDIB(o.right - o.left + 2 * border, o.bottom - o.top + 2 * border);
    d->FillRect(RECT{0, 0, d->Width(), d->Height()}, kPanel);
    PaintGraphicToDIB(s, d, o.left - border, o.top - border);  // the surface point of the control's origin, negated
    return d;
  }
  qctest::TFillCustom* Root = nullptr;
};

// The client rectangle is the hot rectangle; the geometry is laid out in the bounds.
TEST_F(VectorSlider, EditorSliderGeometry) {
  TVectorSlider* s = Editor();
  EXPECT_EQ(s->HotRect(), (RECT{-4, 0, 33, 123}));
  EXPECT_EQ(s->GetRect_Outside(), (RECT{0, 0, 29, 129}));
  EXPECT_EQ(s->Top(), 4);
  EXPECT_EQ(s->Height(), 123);  // auto size found nothing to change
  EXPECT_EQ(s->RailFirstEnd(), 7);
  EXPECT_EQ(s->RailLastEnd(), 116);
  EXPECT_EQ(s->RailStart(), 115);
  EXPECT_EQ(s->RailLength(), -108);
  EXPECT_EQ(s->Geometry().RailLeft, 13);
  EXPECT_EQ(s->Geometry().HandleWidth, 19);
  EXPECT_EQ(s->Ruler().size(), 19u);
  EXPECT_EQ(s->Pauses(), std::vector<int32_t>{0});
  // Writing the handle size follows the thin line width's parity.
  s->SetHandleSize(30);
  EXPECT_EQ(s->HandleSize(), 31);
  EXPECT_EQ(s->Geometry().HandleTop, -15);
  // Resizing lays the geometry out again; so does a ruler change under auto size.
  s->SetHandleSize(15);
  s->SetBounds(15, 4, 29, 125);
  EXPECT_EQ(s->RailLength(), -110);
  s->SetRulerBigSteps(2);
  EXPECT_EQ(s->Height(), 123);
  EXPECT_EQ(s->Top(), 5);
  EXPECT_EQ(s->RailLength(), -108);
}

TEST_F(VectorSlider, AutoRailColourFollowsTheParent) {
  TVectorSlider* s = Editor();
  s->SetVectorOptions(TVectorWheelOptions(s->VectorOptions() | (1u << vwAutoRailColor)));
  Root->SetColor(TColor(0x746F65));  // (101, 111, 116): luma 7115901, x 8 >> 24 = 3
  EXPECT_EQ(s->RailColor(), TColor(0x716C62));
  // Without the option the rail keeps its colour.
  TVectorSlider* t = Editor(62);
  Root->SetColor(TColor(0xFFFFFF));
  EXPECT_EQ(s->RailColor(), TColor(0xF8F8F8));
  EXPECT_EQ(t->RailColor(), TColor(7630693));
}

// Random looks (for previews) keep every drawing inside the outside rectangle.
TEST_F(VectorSlider, RandomLooksStayInsideTheirBounds) {
  TVectorSlider* s = Editor();
  for (int i = 0; i < 40; ++i) {
    s->SetOrientation(i % 2 ? trHorizontal : trVertical);
    if (i % 2) s->SetBounds(15, 4, 123, 29);
    else s->SetBounds(15, 4, 29, 123);
    s->Randomize();
    s->SetValue(-1800 + 90 * i);
    s->StopSmoothing();
    const RECT o = s->GetRect_Outside();
    constexpr int B = 6;
    TDIB d(o.right - o.left + 2 * B, o.bottom - o.top + 2 * B);
    d.FillRect(RECT{0, 0, d.Width(), d.Height()}, kSentinel);
    d.MoveOrigin(B - o.left, B - o.top, 1);
    TQuickControlCanvasEx* cv = s->QuickCanvas();
    TDIB* old = cv->DIB();
    cv->SetDIB(&d);
    s->Paint();
    cv->SetDIB(old);
    d.MoveOrigin(o.left - B, o.top - B, 1);
    int outside = 0, fx = 0, fy = 0;
    for (int y = 0; y < d.Height(); ++y)
      for (int x = 0; x < d.Width(); ++x) {
        const bool in = x >= B && x < d.Width() - B && y >= B && y < d.Height() - B;
        if (!in && d.GetPixel(x, y) != kSentinel && !outside++) fx = x - B + o.left, fy = y - B + o.top;
      }
    EXPECT_EQ(outside, 0) << "at " << fx << "," << fy << " outside " << o.left << "," << o.top << "," << o.right << ","
                          << o.bottom << " hw " << s->Geometry().HandleWidth << " size " << s->HandleSize() << " look " << i << ": rail " << int(s->RailStyle()) << " handle " << int(s->HandleStyle())
                          << " pointer " << int(s->PointerStyle()) << " marks " << int(s->PauseStepStyle());
  }
}

// The published defaults are the construction values: a new slider writes none
// of its look; the editor's look is written and read back whole.
TEST_F(VectorSlider, LookPropertiesStreamWithTheirDefaults) {
  const char* names[] = {"FillColor",   "FillPressedColor", "HandleColor",      "HandlePressedColor", "RailSize",
                         "RailPressedSize", "RailOutline", "HandleSize",       "HandleSizeAspect",   "HandlePinch",
                         "HandleMiddle", "HandleBorder",  "HandleCornerSize", "HandleCornerAspect", "RulerPan",
                         "ShadowSize",  "RulerStyle",     "RailStyle",        "HandleStyle",        "PointerStyle"};
  auto text = [&](TVectorSlider* s) {
    TForm* f = CreateComponent<TForm>(nullptr);
    f->InsertComponent(s);
    s->SetParent(f);
    const std::string t = WriteComponentResText(f);
    s->SetParent(nullptr);
    f->RemoveComponent(s);
    f->Free();
    return t;
  };
  auto* fresh = new TVectorSlider(nullptr);
  fresh->SetName("Fresh");
  const std::string plain = text(fresh);
  for (const char* n : names) EXPECT_EQ(plain.find(std::string(" ") + n + " = "), std::string::npos) << n << "\n" << plain;
  TVectorSlider* e = Editor();
  e->SetName("Band");
  e->SetRailStyle(VSR_Carved);
  e->SetRulerStyle(VSRU_InterFill);
  e->SetRulerPan(0.5f);
  e->Owner()->RemoveComponent(e);
  const std::string written = text(e);
  for (const char* n : {"FillColor", "HandleColor", "HandleSize", "HandleStyle", "PointerStyle", "RailStyle",
                        "RulerStyle", "RulerPan", "ShadowSize"})
    EXPECT_NE(written.find(std::string(" ") + n + " = "), std::string::npos) << n << "\n" << written;
  RegisterClass(TVectorSlider::StaticClass);
  TForm* back = CreateComponent<TForm>(nullptr);
  ReadComponentResText(back, written);
  UnRegisterClass(TVectorSlider::StaticClass);
  auto* r = dynamic_cast<TVectorSlider*>(back->FindComponent("Band"));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(e->Look() == r->Look());
  back->Free();
  fresh->Free();
  e->Free();
}

TEST_F(VectorSlider, ScalingKeepsTheHandleOnWholePixels) {
  const struct {
    int Ppi, HandleSize, RailSize, Width, Height, RailLength;
  } cases[] = {{144, 21, 5, 43, 183, -162}, {192, 29, 7, 57, 245, -216}};
  for (const auto& c : cases) {
    TDispMetrics m;
    m.SetPPI(c.Ppi);
    TVectorSlider* s = Editor();
    s->QuickCanvas()->DispMetrics = &m;
    s->ScaleControl(c.Ppi, 96);
    EXPECT_EQ(s->HandleSize(), c.HandleSize) << c.Ppi;
    EXPECT_EQ(s->RailSize(), c.RailSize) << c.Ppi;
    EXPECT_EQ(s->Width(), c.Width) << c.Ppi;
    EXPECT_EQ(s->Height(), c.Height) << c.Ppi;
    EXPECT_EQ(s->RailLength(), c.RailLength) << c.Ppi;
    // The ruler's 18 intervals are whole pixels.
    EXPECT_EQ(-c.RailLength % 18, 0) << c.Ppi;
    s->QuickCanvas()->DispMetrics = nullptr;
    s->Free();
  }
}

// The hover fade reaches the pressed colour, then leaves the animation service:
// no more paints while nothing changes.
TEST_F(VectorSlider, HoverFadeConvergesAndUnregisters) {
  TCountingSlider* s = Editor();
  s->StopSmoothing();
  qctest::Pump();
  s->SwitchHighlight(true);
  Run(1000);
  EXPECT_EQ(s->HighlightAmount(), 1.0f);
  const TAnimStep fade = Method<&TCustomWheel::HighlightStep>(static_cast<TCustomWheel*>(s));
  EXPECT_FALSE(AnimUnregisterStep(fade));
  std::unique_ptr<TDIB> d(Picture(s, 0));
  const double K = 1.8 * (0.0011679687 * 64 + 0.0022929688 * 71 + 0.00044531250 * 74);
  const int up = int(std::nearbyint(48 * K));
  EXPECT_EQ(d->GetPixel(14, 63), SurfaceRgb(64 + up, 71 + up, 74 + up));
  const int paints = s->Paints;
  Run(500);
  EXPECT_EQ(s->Paints, paints);
  // And back.
  s->SwitchHighlight(false);
  Run(3000);
  EXPECT_EQ(s->HighlightAmount(), 0.0f);
  EXPECT_FALSE(AnimUnregisterStep(fade));
  std::unique_ptr<TDIB> e(Picture(s, 0));
  const double K0 = 1.8 * (0.0011679687 * 48 + 0.0022929688 * 55 + 0.00044531250 * 58);
  const int up0 = int(std::nearbyint(48 * K0));
  EXPECT_EQ(e->GetPixel(14, 63), SurfaceRgb(48 + up0, 55 + up0, 58 + up0));
}

// The editor's slider at five values, idle, hovered and pressed, at three densities.
TEST_F(VectorSlider, EditorContactSheet) {
  const int32_t values[] = {-1800, -600, 0, 900, 1800};
  const int ppis[] = {96, 144, 192};
  int width = 0, height = 0;
  for (int ppi : ppis) {
    const double sc = ppi / 96.0;
    width = std::max(width, int(15 * (29 + 14) * sc));
    height += int((129 + 12) * sc);
  }
  TDIB sheet(width, height);
  sheet.FillRect(RECT{0, 0, width, height}, kPanel);
  int y = 0;
  for (int ppi : ppis) {
    const double sc = ppi / 96.0;
    TDispMetrics m;
    m.SetPPI(ppi);
    int x = 0;
    for (int state = 0; state < 3; ++state)
      for (int32_t v : values) {
        TVectorSlider* s = Editor();
        s->QuickCanvas()->DispMetrics = &m;
        if (ppi != 96) s->ScaleControl(ppi, 96);
        s->SetValue(v);
        s->StopSmoothing();
        if (state > 0) {
          s->SwitchHighlight(true);
          Run(1000);
        }
        if (state == 2) s->SetPressed(true);
        std::unique_ptr<TDIB> d(Picture(s, int(6 * sc)));
        d->DrawTo(&sheet, x, y, RECT{0, 0, d->Width(), d->Height()});
        x += int((29 + 14) * sc);
        if (state == 2) s->SetPressed(false);
        s->QuickCanvas()->DispMetrics = nullptr;
        s->Free();
      }
    y += int((129 + 12) * sc);
  }
  const std::string path = WriteReferencePng("value-editor-slider", sheet.Bits(), width, height, sheet.Stride());
  ASSERT_FALSE(path.empty());
  std::printf("editor slider: %s\n", path.c_str());
}

}  // namespace

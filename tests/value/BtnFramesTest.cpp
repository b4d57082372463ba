// Borders, frames, gradients and corner geometry: against pixel models, and
// the device-context path against the surface path.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "controls/framework/QuickDispMetrics.h"
#include "controls/value/BtnFrames.h"
#include "tests/graphics/RefImages.h"

using enum TQuickBorderStyle;

namespace {

// The three bytes differ, so a mix-up of red and blue shows: swapped, this colour would read back
// as 0x563412.
constexpr uint32_t Sentinel = 0x123456;  // control colour of untouched pixels

class Frames : public ::testing::Test {
 protected:
  // Tests that create surfaces use this fixture, so each one runs between a startup and its
  // matching cleanup. The CornerGeometry tests only compute numbers and do without it.
  void SetUp() override { DIBmpStartup(); }
  void TearDown() override { DIBmpCleanup(); }
};

// A surface filled with the sentinel; pixels read back as control colours.
struct TSurface {
  TDIB Dib;
  TSurface(int W, int H) : Dib(W, H) { Dib.FillRect(RECT{0, 0, W, H}, ControlColorToSurface(Sentinel)); }
  uint32_t At(int X, int Y) const {
    const uint32_t p = Dib.GetPixel(X, Y);
    // Swaps the lowest and third bytes and drops the top one: a surface pixel with colour bits
    // 0x563412 comes back as 0x123456. Comparisons made through At therefore say nothing about
    // alpha.
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
  }
};

// Draws once on the surface and once through its device context: both must agree pixel for pixel.
void ExpectSameOnDC(int W, int H, const std::function<void(TFrameTarget&)>& Draw, const char* What) {
  TSurface a(W, H);
  TDIBFrameTarget ta(a.Dib);
  Draw(ta);
  TSurface b(W, H);
  b.Dib.ToGDIImage();
  TDCFrameTarget tb(b.Dib.DC());
  Draw(tb);
  // A failed ASSERT_EQ returns from this helper only, so the first differing pixel ends this
  // comparison while the calling test goes on with its next case.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) ASSERT_EQ(a.At(x, y), b.At(x, y)) << What << " at " << x << "," << y;
}

}  // namespace

TEST_F(Frames, BordersFollowTheirPixelModel) {
  const TBevelColors bv = MakeBevelColors(0x808080);
  constexpr int W = 7, H = 6;
  // Ring 0 is the outline, ring 1 the next one in; "tl" the top row (but its
  // last pixel) and the left column, as the surface's edge draws them.
  auto ring = [](int x, int y) { return std::min({x, y, W - 1 - x, H - 1 - y}); };
  // The far end of each side is left out. With W = 7, H = 6 and r = 0, pixels (5,0) and (0,4)
  // count as top-left, but corners (6,0) and (0,5) belong to the bottom-right side.
  auto tl = [](int x, int y, int r) { return (y == r && x < W - 1 - r) || (x == r && y < H - 1 - r); };
  struct Case {
    TQuickBorderStyle Style;
    std::function<uint32_t(int, int)> Want;
  } cases[] = {
      {bsRaised, [&](int x, int y) {
         if (ring(x, y) != 0) return Sentinel;
         // This test has to come before tl, which is also true at (0,0) and would give Light.
         if (x == 0 && y == 0) return bv.Shade(1.75);
         return tl(x, y, 0) ? bv.Light : bv.Dark;
       }},
      {bsSingle, [&](int x, int y) {
         if (ring(x, y) != 0) return Sentinel;
         // For the sunken styles the highlight pixel sits in the opposite corner, (6,5) here.
         // Without this line tl would be false there and the model would want Light.
         if (x == W - 1 && y == H - 1) return bv.Shade(1.75);
         return tl(x, y, 0) ? bv.Dark : bv.Light;
       }},
      {bsDouble, [&](int x, int y) {
         // Ring 1 is asked about first, because the next line hands every pixel off the outline
         // back as untouched.
         if (ring(x, y) == 1) return 0u;
         if (ring(x, y) != 0) return Sentinel;
         if (x == W - 1 && y == H - 1) return bv.Shade(1.75);
         return tl(x, y, 0) ? bv.Dark : bv.Light;
       }},
      {bsFlatSingle, [&](int x, int y) { return ring(x, y) == 0 ? bv.Light : Sentinel; }},
      {bsFlatDouble, [&](int x, int y) { return ring(x, y) == 0 ? bv.Light : ring(x, y) == 1 ? 0u : Sentinel; }},
      {bsBlack, [&](int x, int y) { return ring(x, y) == 0 ? 0u : Sentinel; }},
      {bsNone, [&](int, int) { return Sentinel; }},
      {bsRounded, [&](int, int) { return Sentinel; }},
      {bsOpaqueDoubleAlt, [&](int, int) { return Sentinel; }},
  };
  for (const Case& c : cases) {
    TSurface s(W + 2, H + 2);
    s.Dib.MoveOrigin(1, 1);  // local coordinates; the surface border stays untouched
    DrawBorder(c.Style, s.Dib, RECT{0, 0, W, H}, bv);
    // The loops run one pixel past the rectangle on each side, from -1 to W and H, so a border
    // that spills outside its rectangle is caught as a changed sentinel.
    for (int y = -1; y <= H; ++y)
      for (int x = -1; x <= W; ++x) {
        const bool inside = x >= 0 && y >= 0 && x < W && y < H;
        ASSERT_EQ(s.At(x, y), inside ? c.Want(x, y) : Sentinel)
            << QuickBorderStyleIdents.ToName(int64_t(c.Style)) << " at " << x << "," << y;
      }
    // The device-context comparison has no margin: the border fills the surface exactly, and both
    // surfaces start from the same sentinel, so pixels that one path alone paints show up as
    // differences.
    ExpectSameOnDC(W, H, [&](TFrameTarget& t) { DrawBorder(c.Style, t, RECT{0, 0, W, H}, bv); },
                   QuickBorderStyleIdents.ToName(int64_t(c.Style)));
  }
}

TEST_F(Frames, BorderWidthsBySide) {
  EXPECT_EQ(BorderWidth(bsNone), 0);
  EXPECT_EQ(BorderWidth(bsUnknown), 0);
  // The width does not follow from what DrawBorder paints: bsRaised paints its outer ring yet
  // counts 0, while bsRounded paints nothing there and counts 1.
  EXPECT_EQ(BorderWidth(bsRaised), 0);
  EXPECT_EQ(BorderWidth(bsRounded), 1);
  EXPECT_EQ(BorderWidth(bsRoomSingle), 1);
  EXPECT_EQ(BorderWidth(bsDouble), 2);
  EXPECT_EQ(BorderWidth(bsOpaqueDoubleAlt), 2);
}

TEST_F(Frames, VerticalGradientRunsFromTheSecondColourDownToTheFirst) {
  const uint32_t C1 = 0x102030, C2 = 0xF0E0D0;
  for (int h : {1, 2, 3, 7, 40}) {
    // The extra row below the rectangle shows whether the gradient stops at its exclusive bottom
    // edge.
    TSurface s(3, h + 1);
    TDIBFrameTarget t(s.Dib);
    VerticalGradient(t, RECT{0, 0, 3, h}, C1, C2);
    for (int i = 0; i < h; ++i) {
      // Weight 0 gives C2 and 256 gives C1, with integer division in between: for h = 7, row 1 has
      // 256 / 6 = 42 and row 6 has 256. A single row is C1, handled apart because h - 1 would be a
      // zero divisor.
      const uint32_t want = h == 1 ? C1 : Blend(C1, C2, i * 256 / (h - 1));
      ASSERT_EQ(s.At(1, i), want) << "h " << h << " row " << i;
    }
    EXPECT_EQ(s.At(1, h), Sentinel);
    if (h > 1) {
      EXPECT_EQ(s.At(0, 0), C2);
      EXPECT_EQ(s.At(2, h - 1), C1);
    }
  }
  TSurface s(3, 3);
  TDIBFrameTarget t(s.Dib);
  VerticalGradient(t, RECT{0, 1, 3, 1}, C1, C2);  // no rows
  EXPECT_EQ(s.At(1, 1), Sentinel);
}

TEST_F(Frames, FrameColourFillsOnlyWhatTheFrameLeaves) {
  TSurface s(6, 6);
  TDIBFrameTarget t(s.Dib);
  // Right and bottom are exclusive, so the frame runs through columns 0 and 4 and rows 0 and 3.
  // The fill gets columns 1 to 3 and rows 1 to 2, and column 5 stays untouched.
  FrameColour(t, RECT{0, 0, 5, 4}, 0x0000FF, 0x00FF00);
  EXPECT_EQ(s.At(0, 0), 0x0000FFu);
  EXPECT_EQ(s.At(4, 3), 0x0000FFu);
  EXPECT_EQ(s.At(1, 1), 0x00FF00u);
  EXPECT_EQ(s.At(3, 2), 0x00FF00u);
  EXPECT_EQ(s.At(5, 0), Sentinel);
  TSurface n(3, 3);
  TDIBFrameTarget tn(n.Dib);
  // In a 2 x 2 rectangle the frame alone covers all four pixels, so the fill colour must not
  // appear anywhere.
  FrameColour(tn, RECT{0, 0, 2, 2}, 0x0000FF, 0x00FF00);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(n.At(x, y), 0x0000FFu);
}

TEST_F(Frames, RasterButtonFramesAgreeOnBothTargetsAndShowTheirBevel) {
  const TBevelColors bv = MakeBevelColors(0x6080A0);
  // The loop walks the enumerators by value, so it depends on the raster styles lying together
  // between these two.
  for (int st = FS_Bitmap; st <= FS_GolFlatOld; ++st)
    for (bool down : {false, true})
      ExpectSameOnDC(14, 11, [&](TFrameTarget& t) { DrawRasterBtnFrame(TBtnFrameStyle(st), t, RECT{0, 0, 14, 11}, bv, down, 2); },
                     BtnFrameStyleIdents.ToName(st));

  // The frame target lives only during the call. The surface is returned on the heap so that its
  // pixels can be read afterwards.
  auto draw = [&](TBtnFrameStyle st, bool down) {
    auto s = std::make_unique<TSurface>(14, 11);
    TDIBFrameTarget t(s->Dib);
    DrawRasterBtnFrame(st, t, RECT{0, 0, 14, 11}, bv, down);
    return s;
  };
  auto plain = draw(FS_Plain, false);
  EXPECT_EQ(plain->At(0, 0), bv.Base);
  EXPECT_EQ(plain->At(13, 10), bv.Base);
  auto raised = draw(FS_Raised, false);
  // Up, the light edge is at the top left and the dark one at the bottom right; pressed, the
  // top-left corner turns dark.
  EXPECT_EQ(raised->At(0, 0), bv.Light);
  EXPECT_EQ(raised->At(13, 10), bv.Dark);
  EXPECT_EQ(raised->At(6, 5), bv.Base);
  EXPECT_EQ(draw(FS_Raised, true)->At(0, 0), bv.Dark);
  // Gol3D up: black frame, two bevel rows, then the face (rows 3..7) in bands:
  // Round((9 - 3) / 2) = 3 rows light (9 rows inside the frame), one -2, the rest -4.
  auto gol = draw(FS_Gol3D, false);
  EXPECT_EQ(gol->At(0, 0), 0u);
  EXPECT_EQ(gol->At(1, 1), bv.Shade(1.65));
  EXPECT_EQ(gol->At(5, 3), Brighten(bv.Base, 5));
  EXPECT_EQ(gol->At(5, 5), Brighten(bv.Base, 5));
  EXPECT_EQ(gol->At(5, 6), Brighten(bv.Base, -2));
  EXPECT_EQ(gol->At(5, 7), Brighten(bv.Base, -4));
  // Row 8 lies just below the face, whose last row is 7, so it takes a bevel shade and not a
  // brightened base.
  EXPECT_EQ(gol->At(5, 8), bv.Shade(0.25));
  // Down: the frame moves in one pixel and leaves the outer ring.
  auto golDown = draw(FS_Gol3D, true);
  EXPECT_EQ(golDown->At(0, 0), Sentinel);
  EXPECT_EQ(golDown->At(1, 1), 0u);
  EXPECT_EQ(draw(FS_Transparent, false)->At(5, 5), Sentinel);
  EXPECT_EQ(draw(FS_Sober, false)->At(5, 5), Sentinel);  // vector styles are not raster frames
}

TEST(CornerGeometry, RoundedFullIsACapsuleWithAQuarterRadiusInset) {
  TDispMetrics m;
  // The shape is 40 wide and 10 high. The full radius is half the smaller side, 5, and the content
  // is inset by a quarter of that: 10 + 1.25 = 11.25 on the left, 50 - 1.25 = 48.75 on the right.
  TBtnShape s{10, 20, 50, 30, {BC_Rounded_Full, BC_Rounded_Full, BC_Rounded_Full, BC_Rounded_Full}, &m};
  const TButtonShape o = ShapeOutline(s);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(o.RX[i], 5);
    EXPECT_FLOAT_EQ(o.RY[i], 5);
    EXPECT_EQ(o.Kind[i], 1);
    EXPECT_FLOAT_EQ(o.Softness[i], 1);
  }
  EXPECT_EQ(o.Left, 10);
  EXPECT_EQ(o.Right, 50);
  const TRectS c = ShapeContent(s);
  EXPECT_NEAR(c.Left, 11.25, 1e-4);
  EXPECT_NEAR(c.Right, 48.75, 1e-4);
  EXPECT_NEAR(c.Top, 21.25, 1e-4);
  EXPECT_NEAR(c.Bottom, 28.75, 1e-4);
  // 1/65536 is about 0.000015, well inside the 1e-4 tolerance above, so only this strict
  // comparison can notice the extra shift.
  EXPECT_GT(c.Left, 11.25f);  // moved inwards by a further 1/65536
}

TEST(CornerGeometry, InwardArrowNarrowsItsSide) {
  TDispMetrics m;
  // Corners are listed clockwise from the top left. Entries 0 and 3 shape the left edge, 1 and 2
  // the right edge, and 0 and 1 the top edge, as the three shapes in this test show.
  TBtnShape s{0, 0, 60, 20, {BC_Arrow_In_H, BC_Square, BC_Square, BC_Arrow_In_H}, &m};
  const TButtonShape o = ShapeOutline(s);
  // RX = Round(10 * -0.3709...) + 0.15 = -3.85: the left edge moves in by 3.85.
  EXPECT_FLOAT_EQ(o.RX[0], -3.85f);
  EXPECT_EQ(o.Kind[0], 4);
  EXPECT_FLOAT_EQ(o.Softness[0], 0.45f);
  EXPECT_FLOAT_EQ(o.Left, 3.85f);
  EXPECT_EQ(o.Right, 60);
  EXPECT_NEAR(ShapeContent(s).Left, 4, 1e-4);
  // Drop-in on the right corners pulls the right edge.
  TBtnShape d{0, 0, 60, 20, {BC_Square, BC_Drop_In_H, BC_Drop_In_H, BC_Square}, &m};
  // The right edge moves in by 20 / 3, about 6.67, to 53.33.
  EXPECT_NEAR(ShapeOutline(d).Right, 60 - 20.0f / 3, 1e-4);
  TBtnShape v{0, 0, 20, 60, {BC_Arrow_In_V, BC_Arrow_In_V, BC_Square, BC_Square}, &m};
  EXPECT_FLOAT_EQ(ShapeOutline(v).Top, 3.85f);
}

TEST(CornerGeometry, TableRowsScaleWithTheMetrics) {
  TDispMetrics m;
  m.SetPPI(192);  // Scale 2
  struct Case {
    TBtnCornerStyle Style;
    float RX, RY;
    int Kind;
    float Soft;
  } cases[] = {
      {BC_Square, 0, 0, 0, 1},
      {BC_Rounded_Light, 2.0f / 3, 2.0f / 3, 1, 1},
      {BC_Rounded_Medium, 7, 7, 1, 1},
      {BC_Rounded_Full_H, 8, 8, 1, 1},
      {BC_Rounded_Full_V, 20, 20, 1, 1},
      {BC_Balloon_Full, 20, 8, 1, 0.5f},
      {BC_Pad_Soft, 6, 6, 12, 0.92f},          // M - ScaledRound(1)
      {BC_Bulge_H, 8, 8, 1, 2.0f / 3},          // ScaledRound(4), M
      {BC_Drop_H, 16.0f / 3, 8, 1, 1},
      {BC_Bean_Alt_H, 8, 8, 1, 0.15f},
      {BC_Arrow_Out_H, 7, 8, 2, 0.225f},        // Round(8 * 0.824)
      {BC_Skew_H, 16 * 0.6590990320875273f, 16, 8, 0.3f},
      {BC_SharpSkew_V, 40, 20, 0, 1},
  };
  for (const Case& c : cases) {
    // 20 and 8 act as half the width and half the height. The full rounding takes 8 in its H form
    // and 20 in its V form, and BC_Arrow_Out_H gets Round(8 * 0.824) = Round(6.592) = 7.
    const TCornerGeometry g = CornerGeometry(c.Style, 20, 8, m);
    EXPECT_NEAR(g.RX, c.RX, 1e-5) << BtnCornerStyleIdents.ToName(c.Style);
    EXPECT_NEAR(g.RY, c.RY, 1e-5) << BtnCornerStyleIdents.ToName(c.Style);
    EXPECT_EQ(g.Kind, c.Kind) << BtnCornerStyleIdents.ToName(c.Style);
    EXPECT_FLOAT_EQ(g.Softness, c.Soft) << BtnCornerStyleIdents.ToName(c.Style);
  }
}

TEST_F(Frames, ArrowPointsWhereItsAngleSays) {
  // Ink balance of a filled arrow at the centre of a 21 x 21 surface.
  auto balance = [](double angle) {
    TDIB d(21, 21);
    DrawArrow(d, 10, 10, 9, 1, 0.5, angle, 0xFFFFFFFF, 0);
    double sx = 0, sy = 0, s = 0;
    for (int y = 0; y < 21; ++y)
      for (int x = 0; x < 21; ++x) {
        // Alpha is the weight, so soft edge pixels count in part. The result is the ink's mean
        // offset from the centre pixel (10,10), with y growing downwards.
        const double a = d.GetPixel(x, y) >> 24;
        s += a;
        sx += a * (x - 10);
        sy += a * (y - 10);
      }
    // Asks for more ink than ten opaque pixels. If nothing were drawn, the division below would
    // give NaN, and the comparisons on it would fail as well.
    EXPECT_GT(s, 255 * 10);
    return std::pair{sx / s, sy / s};
  };
  // The tail is the wide end, so the ink's centre lies against the tip direction.
  auto down = balance(3 * M_PI / 2), up = balance(M_PI / 2), right = balance(0), left = balance(M_PI);
  // An arrow pointing down has its wide tail above the centre, hence the smaller y; one pointing
  // right has its tail to the left, hence the smaller x.
  EXPECT_LT(down.second, up.second);
  EXPECT_LT(right.first, left.first);
  EXPECT_NEAR(down.first, 0, 0.01);
  EXPECT_NEAR(right.second, 0, 0.01);
}

TEST_F(Frames, VectorFramesFillTheShapeAndOutlinesNeedTheirFlags) {
  TDispMetrics m;
  TBtnShape shape{2, 2, 38, 18, {BC_Rounded_Medium, BC_Rounded_Medium, BC_Rounded_Medium, BC_Rounded_Medium}, &m};
  for (int st = FS_VectorTransparent; st <= FS_Pad2Color; ++st) {
    TDIB d(40, 20);
    DrawVectorBtnFrame(TBtnFrameStyle(st), d, shape, TBtnFrameState{});
    // Relies on enumerator order: a style inserted between these two would be expected to have an
    // empty centre and a visible edge.
    const bool outline = st >= FS_SoberOutline && st <= FS_SoberOutlineFill;
    // Only alpha is looked at. The shape spans 2 to 38 by 2 to 18, so (20,10) is its middle, (0,0)
    // lies outside it, and (2,10) is in its leftmost column at mid height, away from the rounded
    // corners.
    const uint32_t centre = d.GetPixel(20, 10) >> 24, corner = d.GetPixel(0, 0) >> 24, edge = d.GetPixel(2, 10) >> 24;
    EXPECT_EQ(corner, 0u) << BtnFrameStyleIdents.ToName(st);
    if (st == FS_VectorTransparent) {
      // Both values are unsigned bytes, so a zero sum means that both are zero.
      EXPECT_EQ(centre + edge, 0u);
    } else if (outline) {
      EXPECT_EQ(centre, 0u) << BtnFrameStyleIdents.ToName(st);
      EXPECT_GT(edge, 0u) << BtnFrameStyleIdents.ToName(st);
    } else {
      EXPECT_EQ(centre, 255u) << BtnFrameStyleIdents.ToName(st);
    }
  }
  TBtnFrameState none;
  none.OutlineFlags = 0;
  TDIB d(40, 20);
  DrawVectorBtnFrame(FS_SoberOutline, d, shape, none);
  // The whole pixel is compared here, not just its alpha. The same style with a default state must
  // show an edge at this spot, as the loop above checks.
  EXPECT_EQ(d.GetPixel(2, 10), 0u);
  // The plain outline fades as the button is pressed.
  TBtnFrameState pressed;
  pressed.Press = 1;
  TDIB p(40, 20);
  DrawVectorBtnFrame(FS_SoberOutline, p, shape, pressed);
  TDIB u(40, 20);
  DrawVectorBtnFrame(FS_SoberOutline, u, shape, TBtnFrameState{});
  // Compared in the middle of the top edge. The strict comparison also requires the unpressed
  // outline to be visible there.
  EXPECT_LT(p.GetPixel(20, 2) >> 24, u.GetPixel(20, 2) >> 24);
}

TEST_F(Frames, PictureOfTheFrames) {
  // Raster frames up and down, vector frames on assorted corners, and arrows: for a person to look at.
  constexpr int Cell = 40, Cols = 12;
  // The grid has 12 by 5 cells of 40 pixels: rows 0 and 1 for raster frames up and down, rows 2
  // onwards for vector frames, and the last four cells of row 4 for arrows. That leaves room for
  // 32 vector styles before they would run into the arrows.
  TDIB pic(Cell * Cols, Cell * 5);
  pic.FillRect(RECT{0, 0, Cell * Cols, Cell * 5}, ControlColorToSurface(0x3B3731));
  const TBevelColors bv = MakeBevelColors(0x9A8A7A);
  TDIBFrameTarget t(pic);
  for (int st = FS_Gol3D; st <= FS_GolFlatOld; ++st)
    for (int down = 0; down < 2; ++down) {
      const int x = (st - FS_Gol3D) * Cell + 4, y = down * Cell + 8;
      DrawRasterBtnFrame(TBtnFrameStyle(st), t, RECT{x, y, x + 32, y + 22}, bv, down != 0);
    }
  TDispMetrics m;
  const TBtnCornerStyle corners[] = {BC_Rounded_Medium, BC_Rounded_Full, BC_Pad_Light, BC_Bean, BC_Arrow_Out_H,
                                     BC_Rounded_Full_H, BC_Drop_H, BC_Rounded_Light, BC_Balloon_Medium, BC_CRT,
                                     BC_Bulge_H, BC_Cushion_Medium_H};
  int i = 0;
  for (int st = FS_Sober; st <= FS_Pad2Color; ++st, ++i) {
    // Fills row by row: style 13 lands in column 1 of row 3, at x = 43, y = 126.
    const int x = (i % Cols) * Cell + 3, y = (2 + i / Cols) * Cell + 6;
    // The 12 must match the length of the corners array. As Cols is 12 too, each column keeps one
    // corner style.
    const TBtnCornerStyle c = corners[i % 12];
    TBtnShape s{float(x), float(y), float(x + 34), float(y + 24), {c, c, c, c}, &m};
    TBtnFrameState state;
    state.Color = 0x9A8A7A;
    // Cycles through released, half pressed and fully pressed: 0, 0.5, 1.
    state.Press = (i % 3) * 0.5f;
    DrawVectorBtnFrame(TBtnFrameStyle(st), pic, s, state);
  }
  // Quarter turns starting at 0, so the arrows point right, up, left and down, centred at x = 340,
  // 380, 420 and 460.
  for (int a = 0; a < 4; ++a) DrawArrow(pic, 20 + a * Cell + 8 * Cell, 4 * Cell + 20, 11, 1, 0.5, a * M_PI / 2, 0xFFE0E0E0, 0);
  const std::string path = WriteReferencePng("value-button-frames", pic.Bits(), pic.Width(), pic.Height(), pic.Stride());
  // The test can fail only when no file path comes back; the picture's pixels are not compared
  // with anything.
  EXPECT_FALSE(path.empty());
}

// The vector engine against analytic coverage and the compositing formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>

#include "platform/vector/VectorEngine.h"
#include "tests/graphics/RefImages.h"

namespace {

// Draws shapes through the vector engine into small in-memory buffers and checks the pixels
// against known areas, blend formulas or a second rendering. A TBuffer owns the pixels and an
// engine attached to them; a test sets colours, line and mode on E, draws, then reads the pixels
// back. Pixels are 32-bit words with alpha in the top byte and premultiplied colour, while solid
// colours given to the engine have straight alpha. The engine writes directly into Px, so tests
// clear it in place and must not resize it while it is attached.
struct TBuffer {
  int W, H;
  std::vector<uint32_t> Px;
  TVectorEngine* E;
  // The default fill of 0 is transparent black, so after one opaque fill a pixel's alpha is its
  // coverage.
  TBuffer(int w, int h, uint32_t fill = 0) : W(w), H(h), Px(size_t(w * h), fill), E(AggCreateInstance()) {
    // The stride is in bytes, four per pixel.
    E->Attach(Px.data(), W, H, ptrdiff_t(W) * 4);
    E->SetClipBox(0, 0, W, H);
    // With no line, closed shapes such as Ellipse and Rectangle are only filled until a test sets
    // a line colour.
    E->NoLine();
  }
  ~TBuffer() { E->Release(); }
  uint32_t At(int x, int y) const { return Px[size_t(y * W + x)]; }
  int Alpha(int x, int y) const { return int(At(x, y) >> 24); }
  // Sums alpha as fractions of a pixel, which gives the drawn area when an opaque colour goes onto
  // a transparent buffer. A half covered pixel adds about 0.5.
  double TotalAlpha() const {
    double s = 0;
    for (uint32_t p : Px) s += (p >> 24) / 255.0;
    return s;
  }
  // Records a test failure along with the image path, so call it only once a check has already
  // failed.
  void Dump(const char* name) const {
    const std::string path = WriteReferencePng(name, reinterpret_cast<const uint8_t*>(Px.data()), W, H, W * 4);
    ADD_FAILURE() << "reference image: " << path;
  }
};

TEST(VectorEngine, FilledCircleCoversItsArea) {
  for (double r : {6.0, 17.5, 40.0}) {
    TBuffer b(100, 100);
    b.E->SetFillColor(0xFFFFFFFF);
    // The centre is off the pixel grid, so the edge pixels on opposite sides get different
    // coverage. At radius 6 the area is 113.1 and the 0.5% limit allows an error of about 0.57
    // pixel.
    b.E->Ellipse(50.3, 49.6, r, r);
    const double area = M_PI * r * r;
    const double err = std::fabs(b.TotalAlpha() - area) / area;
    EXPECT_LT(err, 0.005) << "radius " << r;
    if (err >= 0.005) b.Dump("engine-circle");
  }
}

TEST(VectorEngine, ShapesCoverTheirAreas) {
  struct TCase {
    const char* Name;
    std::function<void(TVectorEngine*)> Draw;
    double Area;
  };
  const TCase cases[] = {
      {"rectangle", [](TVectorEngine* e) { e->Rectangle(10.25, 12.5, 60.75, 40); }, 50.5 * 27.5},
      {"rounded rect", [](TVectorEngine* e) { e->RoundedRect(10, 10, 70, 50, 8); }, 60 * 40 - (4 - M_PI) * 64},
      {"ellipse", [](TVectorEngine* e) { e->Ellipse(40, 30, 25, 12); }, M_PI * 25 * 12},
      {"half disc by ArcTo",
       [](TVectorEngine* e) {
         e->BeginPath();
         e->MoveTo(15, 30);
         // The chord from x 15 to x 55 is 40 long, the diameter for radius 20, so the arc cuts off
         // exactly half a disc whichever way it bends: 628.3 pixels.
         e->ArcTo(20, 20, 0, 0, 1, 55, 30);
         e->ClosePolygon();
         e->DrawPath(DP_Fill);
       },
       M_PI * 400 / 2},
      {"quadratic segment",  // area between chord and parabola: 2/3 of the bounding triangle's base x height
       [](TVectorEngine* e) {
         e->BeginPath();
         e->MoveTo(10, 50);
         // The control point lies 40 above the chord but the curve rises only half as far, 20, so
         // the area is 2/3 * 60 * 20 = 800.
         e->QuadTo(40, 10, 70, 50);
         e->ClosePolygon();
         e->DrawPath(DP_Fill);
       },
       2.0 / 3 * 60 * 20},
  };
  for (const TCase& c : cases) {
    TBuffer b(80, 60);
    b.E->SetFillColor(0xFFFFFFFF);
    c.Draw(b.E);
    EXPECT_NEAR(b.TotalAlpha(), c.Area, c.Area * 0.005) << c.Name;
  }
}

TEST(VectorEngine, StrokeBandSitsBetweenItsDistances) {
  // A band from 0 to 2 outside a 20 x 20 square adds a 2-pixel frame around it.
  TBuffer b(40, 40);
  b.E->NoFill();
  b.E->SetLineColor(0xFFFFFFFF);
  // The two distances are measured from the path, so this stroke starts on the outline instead of
  // straddling it.
  b.E->SetStrokeBand(0, 2);
  b.E->BeginPath();
  b.E->MoveTo(10, 10);
  b.E->LineTo(30, 10);
  b.E->LineTo(30, 30);
  b.E->LineTo(10, 30);
  b.E->ClosePolygon();
  b.E->DrawPath(DP_Stroke);
  // The top edge is at y = 10, so the band covers y 8 to 10: rows 8 and 9 are full, rows 7 and 10
  // stay empty. On the right it covers x 30 to 32, so column 31 is full and column 29 empty.
  EXPECT_EQ(b.Alpha(20, 8), 255);
  EXPECT_EQ(b.Alpha(20, 9), 255);
  EXPECT_EQ(b.Alpha(20, 10), 0);
  EXPECT_EQ(b.Alpha(20, 7), 0);
  EXPECT_EQ(b.Alpha(31, 20), 255);
  EXPECT_EQ(b.Alpha(29, 20), 0);
  // SetLineWidth ends the band: a centred stroke again.
  b.E->SetLineWidth(2);
  // Clears the pixels in place; assigning a new vector could move the storage the engine is
  // attached to.
  std::fill(b.Px.begin(), b.Px.end(), 0u);
  // The path outlives DrawPath, so the same square is stroked again without rebuilding it. Width 2
  // centred on y = 10 covers y 9 to 11, hence rows 9 and 10.
  b.E->DrawPath(DP_Stroke);
  EXPECT_EQ(b.Alpha(20, 10), 255);
  EXPECT_EQ(b.Alpha(20, 9), 255);
  EXPECT_EQ(b.Alpha(20, 8), 0);
}

TEST(VectorEngine, ArcStrokesHalfARing) {
  TBuffer b(60, 60);
  b.E->NoFill();
  b.E->SetLineColor(0xFFFFFFFF);
  b.E->SetLineWidth(2);
  b.E->Arc(30, 30, 20, 20, 0, M_PI);  // y grows downwards: the lower half
  // The ring spans radii 19 to 21. At the bottom that is y 49 to 51, so row 49 is full; the
  // matching row 9 at the top stays empty because only half the circle is drawn.
  EXPECT_EQ(b.Alpha(30, 49), 255);
  EXPECT_EQ(b.Alpha(30, 9), 0);
  // Half the circumference times the width: pi * 20 * 2 = 125.7, with 3% allowed.
  EXPECT_NEAR(b.TotalAlpha(), M_PI * 20 * 2, M_PI * 40 * 0.03);
}

TEST(VectorEngine, RingFromOppositeEllipsesCoversTheAnnulus) {
  TBuffer b(80, 80);
  b.E->SetFillColor(0xFF204080);
  b.E->BeginPath();
  b.E->AddEllipse(40, 40, 30, 30, 1);
  // The last argument sets the direction. Running against the outer ellipse, the inner one cancels
  // its winding, so the middle counts as outside.
  b.E->AddEllipse(40, 40, 20, 20, 0);
  b.E->DrawPath(DP_Fill);
  const double area = M_PI * (900 - 400);
  EXPECT_LT(std::fabs(b.TotalAlpha() - area) / area, 0.005);
  EXPECT_EQ(b.Alpha(40, 40), 0);   // the hole
  // The pixel is about 25 from the centre, between the radii 20 and 30.
  EXPECT_EQ(b.Alpha(40, 15), 255);  // inside the band
}

TEST(VectorEngine, HalfPixelEdgesGetHalfCoverage) {
  TBuffer b(32, 32);
  b.E->SetFillColor(0xFFFFFFFF);
  // The left and right edges cut columns 10 and 20 in half, while top and bottom fall on pixel
  // borders. The ends of those columns therefore get the same 127.5, rounded, as the rest.
  b.E->Rectangle(10.5, 8, 20.5, 16);
  for (int y = 8; y < 16; ++y) {
    EXPECT_NEAR(b.Alpha(10, y), 128, 1);
    EXPECT_NEAR(b.Alpha(20, y), 128, 1);
    for (int x = 11; x < 20; ++x) EXPECT_EQ(b.Alpha(x, y), 255);
    EXPECT_EQ(b.Alpha(9, y), 0);
    EXPECT_EQ(b.Alpha(21, y), 0);
  }
  EXPECT_EQ(b.Alpha(15, 7), 0);
  EXPECT_EQ(b.Alpha(15, 16), 0);
}

TEST(VectorEngine, NothingIsWrittenOutsideTheClipBox) {
  // A background that is not zero also reveals stray writes of zero outside the box.
  TBuffer b(40, 30, 0x11223344);
  b.E->SetClipBox(5, 7, 25, 19);
  b.E->SetFillColor(0xFFFFFFFF);
  // Radius 30 about (15, 13) covers the whole clip box, so each pixel inside it must change. The
  // ellipse is drawn before the line colour is set and so has no outline.
  b.E->Ellipse(15, 13, 30, 30);
  b.E->SetLineColor(0xFF0000FF);
  b.E->SetLineWidth(3);
  b.E->BeginPath();
  // The line starts and ends outside the buffer, so the stroke has to be cut at both ends.
  b.E->MoveTo(-5, -5);
  b.E->LineTo(45, 35);
  b.E->DrawPath(DP_Stroke);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // The clip box is half open: columns 5 to 24 and rows 7 to 18 may be written.
      const bool inside = x >= 5 && x < 25 && y >= 7 && y < 19;
      if (!inside) ASSERT_EQ(b.At(x, y), 0x11223344u) << x << "," << y;
      else ASSERT_NE(b.At(x, y), 0x11223344u) << x << "," << y;
    }
}

// Straight source colours are premultiplied before they meet the buffer.
TEST(VectorEngine, SolidColoursAreStraightAlpha) {
  TBuffer b(4, 4);
  b.E->SetFillColor(0x80FF8040);  // alpha 128
  b.E->Rectangle(0, 0, 4, 4);
  const uint32_t p = b.At(1, 1);
  EXPECT_EQ(p >> 24, 128u);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 128, 1);  // 255 * 128 / 255
  // 128 * 128 / 255 = 64.25 for green and 64 * 128 / 255 = 32.1 for blue. The buffer starts
  // transparent, so the background adds nothing.
  EXPECT_NEAR(int((p >> 8) & 0xFF), 64, 1);
  EXPECT_NEAR(int(p & 0xFF), 32, 1);
}

// Normalised premultiplied channel formulas (Sca, Sa, Dca, Da) -> Dca'.
struct TModeCase {
  // Passed to SetBlendMode as it stands, so these numbers must agree with the engine's own mode
  // values.
  int Mode;
  const char* Name;
  std::function<double(double, double, double, double)> Color;
  std::function<double(double, double)> Alpha = nullptr;  // default: Sa + Da - Sa.Da
};

double UnionAlpha(double sa, double da) { return sa + da - sa * da; }

// Fills a whole buffer once per mode and colour pair, at full coverage, so that a pixel depends on
// the blend formula alone. Modes without an Alpha function are held to the union formula;
// contrast, clear, src, dst and xor bring their own.
TEST(VectorEngine, BlendModesFollowTheirFormulas) {
  const std::vector<TModeCase> modes = {
      {28, "normal", [](double s, double sa, double d, double) { return s + d * (1 - sa); }},
      {15, "screen", [](double s, double, double d, double) { return s + d - s * d; }},
      {16, "overlay",
       [](double s, double sa, double d, double da) {
         // Overlay picks its branch by the destination, multiplying dark values and screening
         // light ones. At 2 * d = da both branches give the same value, so which side takes the
         // equality does not matter.
         return 2 * d <= da ? 2 * s * d + s * (1 - da) + d * (1 - sa)
                            : sa * da - 2 * (da - d) * (sa - s) + s * (1 - da) + d * (1 - sa);
       }},
      {21, "hard light",
       [](double s, double sa, double d, double da) {
         // The same two branches as overlay, but chosen by the source colour.
         return 2 * s < sa ? 2 * s * d + s * (1 - da) + d * (1 - sa)
                           : sa * da - 2 * (da - d) * (sa - s) + s * (1 - da) + d * (1 - sa);
       }},
      {14, "multiply", [](double s, double sa, double d, double da) { return s * d + s * (1 - da) + d * (1 - sa); }},
      {13, "minus", [](double s, double, double d, double) { return std::max(d - s, 0.0); }},
      {26, "invert", [](double, double sa, double d, double da) { return (da - d) * sa + d * (1 - sa); }},
      {27, "invert-rgb", [](double s, double sa, double d, double da) { return (da - d) * s + d * (1 - sa); }},
      {25, "contrast",
       [](double s, double sa, double d, double da) {
         // Stretches the destination about its own midpoint da / 2. A source at sa / 2 gives
         // factor 1 and changes nothing; the clamp to da keeps the colour a valid premultiplied
         // value under the unchanged alpha.
         return std::clamp((d - da / 2) * ((s - sa / 2) * 2 + 1) + da / 2, 0.0, da);
       },
       [](double, double da) { return da; }},
      {3, "src-over", [](double s, double sa, double d, double) { return s + d * (1 - sa); }},
      {17, "darken",
       [](double s, double sa, double d, double da) { return std::min(s * da, d * sa) + s * (1 - da) + d * (1 - sa); }},
      {18, "lighten",
       [](double s, double sa, double d, double da) { return std::max(s * da, d * sa) + s * (1 - da) + d * (1 - sa); }},
      {23, "difference",
       [](double s, double sa, double d, double da) { return s + d - 2 * std::min(s * da, d * sa); }},
      {24, "exclusion",
       [](double s, double sa, double d, double da) { return (s * da + d * sa - 2 * s * d) + s * (1 - da) + d * (1 - sa); }},
      {0, "clear", [](double, double, double, double) { return 0.0; }, [](double, double) { return 0.0; }},
      {1, "src", [](double s, double, double, double) { return s; }, [](double sa, double) { return sa; }},
      {2, "dst", [](double, double, double d, double) { return d; }, [](double, double da) { return da; }},
      {11, "xor", [](double s, double sa, double d, double da) { return s * (1 - da) + d * (1 - sa); },
       [](double sa, double da) { return sa + da - 2 * sa * da; }},
  };
  struct TPair {
    uint32_t Dest;  // premultiplied
    uint32_t Src;   // straight
  };
  // The pairs cover a translucent source on an opaque destination, the reverse, and a faint white
  // on near black. Dest colour bytes must not exceed the alpha byte, since they are premultiplied.
  const TPair pairs[] = {{0xFFE69933, 0x99CC4D80}, {0x80402010, 0xFF20C0F0}, {0xFF101010, 0x40FFFFFF}};
  for (const TModeCase& m : modes)
    for (const TPair& pr : pairs) {
      TBuffer b(4, 4, pr.Dest);
      b.E->SetBlendMode(m.Mode);
      b.E->SetFillColor(pr.Src);
      b.E->Rectangle(0, 0, 4, 4);
      const uint32_t got = b.At(2, 2);
      const double sa = (pr.Src >> 24) / 255.0, da = (pr.Dest >> 24) / 255.0;
      for (int k = 0; k < 3; ++k) {
        // The source is premultiplied and rounded to a whole byte before the formula sees it. For
        // 0x99CC4D80, sa is 0.6 and red 204 becomes 122; src-over onto red 230 then expects 122 +
        // 230 * 0.4 = 214.
        const double s = std::round(((pr.Src >> (8 * k)) & 0xFF) * sa) / 255.0;
        const double d = ((pr.Dest >> (8 * k)) & 0xFF) / 255.0;
        const double want = std::clamp(m.Color(s, sa, d, da), 0.0, 1.0) * 255.0;
        // The margin of 1.5 leaves room for the rounding of byte arithmetic.
        EXPECT_NEAR(double((got >> (8 * k)) & 0xFF), want, 1.5) << m.Name << " channel " << k;
      }
      EXPECT_NEAR(double(got >> 24), (m.Alpha ? m.Alpha(sa, da) : UnionAlpha(sa, da)) * 255.0, 1.5)
          << m.Name << " alpha";
    }
}

TEST(VectorEngine, UnknownModesFallBackToPlainBlending) {
  TBuffer b(2, 2);
  // One value below zero, the one right after 28, the highest mode in the formula test, and one
  // far beyond.
  for (int mode : {-1, 29, 1000}) {
    b.E->SetBlendMode(mode);
    EXPECT_EQ(b.E->BlendMode(), BM_Normal);
  }
}

TEST(VectorEngine, LinearGradientReadsTheRampClamped) {
  TBuffer b(256, 4);
  TGradientEntry* ramp = b.E->GradientRamp(GS_Fill);
  for (int i = 0; i < 256; ++i) {
    // Ramp channels hold the byte value times 128, so 255 is stored as 32640. Entry i therefore
    // stands for level i.
    const int16_t v = int16_t(i * 128);
    ramp[i] = TGradientEntry{v, v, v, 32640};
  }
  // The overshoots sit in blue and green, so the red channel stays an even ramp for the loop
  // below.
  ramp[0].B = -500;             // clamps to 0
  ramp[255].G = 32767;          // clamps to 255
  // The gradient is 256 long on a 256 pixel row, so column x reads roughly entry x.
  b.E->LinearGradient(0, 0, 256, 0, GS_Fill);
  // Reaches past both sides so that no column is a partly covered edge.
  b.E->Rectangle(-10, 0, 266, 4);
  EXPECT_EQ(b.At(0, 1) & 0xFF, 0u);
  EXPECT_EQ((b.At(255, 1) >> 8) & 0xFF, 255u);
  int prev = -1;
  for (int x = 0; x < 256; ++x) {
    const int v = int((b.At(x, 2) >> 16) & 0xFF);
    EXPECT_GE(v, prev);
    EXPECT_NEAR(v, x, 1);
    prev = v;
  }
  EXPECT_TRUE(b.E->FillVisible());
  // A solid colour replaces the gradient as the fill, and with alpha 0 it counts as invisible.
  b.E->SetFillColor(0x00FFFFFF);
  EXPECT_FALSE(b.E->FillVisible());
  b.E->NoFill();
  EXPECT_FALSE(b.E->FillVisible());
}

TEST(VectorEngine, RadialGradientRunsFromCentreToRadius) {
  TBuffer b(64, 64);
  TGradientEntry* ramp = b.E->GradientRamp(GS_Fill);
  // Only the third field, red, varies: entry i holds 255 - i, so the red value read back tells
  // which entry was used.
  for (int i = 0; i < 256; ++i) ramp[i] = TGradientEntry{0, 0, int16_t(32640 - i * 128), 32640};
  b.E->RadialGradient(32, 32, 20, GS_Fill);
  b.E->Rectangle(0, 0, 64, 64);
  // Pixel (32, 32) samples at its centre, 0.707 px out: entry round(255 * 0.707 / 20) = 9.
  EXPECT_NEAR(int((b.At(32, 32) >> 16) & 0xFF), 246, 1);
  // The pixel's centre is 10.51 out, which is entry 134 and red 121, within the margin.
  EXPECT_NEAR(int((b.At(42, 32) >> 16) & 0xFF), 128, 8);  // half way
  EXPECT_EQ((b.At(60, 32) >> 16) & 0xFF, 0u);            // clamped beyond the end
}

TEST(VectorEngine, TransformAppliesInCallOrder) {
  TBuffer b(40, 40);
  b.E->SetFillColor(0xFFFFFFFF);
  // Rotate a quarter turn about the origin, then move: (0..10, 0..2) lands on x in -2..0 + 20.
  b.E->Rotate(M_PI / 2);
  b.E->Translate(20, 5);
  // After the turn the rectangle spans x -2 to 0 and y 0 to 10; after the move, x 18 to 20 and y 5
  // to 15. Moving first would put it at negative x, outside the buffer.
  b.E->Rectangle(0, 0, 10, 2);
  EXPECT_EQ(b.Alpha(19, 10), 255);
  EXPECT_EQ(b.Alpha(18, 10), 255);
  EXPECT_EQ(b.Alpha(21, 10), 0);
  EXPECT_EQ(b.Alpha(19, 16), 0);
  b.E->ResetTransform();
  // Covers exactly one pixel, and only if the reset worked: the old transform would place it left
  // of the buffer.
  b.E->Rectangle(30, 30, 31, 31);
  EXPECT_EQ(b.Alpha(30, 30), 255);
}

TEST(VectorEngine, StrokeCoversItsWidth) {
  TBuffer b(30, 30);
  b.E->NoFill();
  b.E->SetLineColor(0xFFFFFFFF);
  b.E->SetLineWidth(2);
  b.E->BeginPath();
  b.E->MoveTo(5, 10);
  b.E->HorLineTo(25);
  b.E->DrawPath(DP_Stroke);
  // Width 2 centred on y = 10 covers y 9 to 11, so rows 9 and 10 are full and their neighbours
  // empty.
  EXPECT_EQ(b.Alpha(15, 9), 255);
  EXPECT_EQ(b.Alpha(15, 10), 255);
  EXPECT_EQ(b.Alpha(15, 8), 0);
  EXPECT_EQ(b.Alpha(15, 11), 0);
  // DrawPath(0) with no fill draws nothing; mode 3 fills with the line colour.
  std::fill(b.Px.begin(), b.Px.end(), 0u);
  b.E->BeginPath();
  b.E->MoveTo(2, 2);
  b.E->LineTo(12, 2);
  b.E->QuadTo(14, 7, 12, 12);
  b.E->CubicTo(9, 14, 5, 14, 2, 12);
  b.E->ClosePolygon();
  b.E->DrawPath(DP_Fill);
  EXPECT_EQ(b.TotalAlpha(), 0);
  // Draws the path kept from the call above, now with the line colour, although the fill is still
  // off.
  b.E->DrawPath(DP_FillLineColor);
  EXPECT_EQ(b.Alpha(7, 7), 255);
}

TEST(VectorEngine, EvenOddPathModeMakesHoles) {
  TBuffer b(40, 40);
  b.E->SetFillColor(0xFFFFFFFF);
  b.E->SetPathMode(1);
  b.E->BeginPath();
  b.E->AddEllipse(20, 20, 15, 15, 1);
  b.E->AddEllipse(20, 20, 5, 5, 1);  // same direction: only even-odd leaves a hole
  b.E->DrawPath(DP_Fill);
  EXPECT_EQ(b.Alpha(20, 20), 0);
  b.E->SetPathMode(2);
  // Draws the same path over the first result. The centre has winding number 2, which is even and
  // so a hole before, but not zero and so filled now.
  b.E->DrawPath(DP_Fill);
  EXPECT_EQ(b.Alpha(20, 20), 255);
  EXPECT_EQ(b.E->Query(EQ_PathMode), 2);
}

// The engine fills runs and edges its own way; every pixel must still be what
// AGG's plain pipeline (unpacked scanlines, the solid renderer) makes of the
// same polygon, over a background that is not uniform.
TEST(VectorEngine, SolidFillsMatchThePlainAggPipeline) {
  const int w = 90, h = 70;
  // A wobbly disc (long runs, every kind of edge) and a bar whose top and bottom
  // rows are partly covered runs.
  auto polygon = [](auto&& to) {
    // The callback receives the point's index within its figure, and index 0 starts a new figure.
    // The radius swings between 25 and 31 in five lobes.
    for (int i = 0; i < 57; ++i) {
      const double a = 2 * M_PI * i / 57, r = 28 + 3 * std::sin(5 * a);
      to(i, 45.3 + r * std::cos(a), 34.8 + r * std::sin(a));
    }
    // The top row gets 0.75 coverage and the bottom row 0.6. The disc's lowest lobe reaches into
    // the bar, and both figures run the same way round, so the overlap stays filled under the
    // non-zero rule.
    const double bar[4][2] = {{3.5, 62.25}, {86.75, 62.25}, {86.75, 66.6}, {3.5, 66.6}};
    for (int i = 0; i < 4; ++i) to(i, bar[i][0], bar[i][1]);
  };
  for (uint32_t colour : {0xFF2080C0u, 0x80402010u, 0xFFFFFFFFu, 0x10FF0000u}) {
    TBuffer b(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t a = uint32_t(x * 3 + y) & 0xFF;
        // Each colour byte is a fraction of a, so no channel exceeds its alpha and the background
        // is valid premultiplied data.
        b.Px[size_t(y * w + x)] = a << 24 | (a * 7 / 8) << 16 | (a / 2) << 8 | (a / 3);
      }
    // Must be copied after the background is painted and before the engine draws, so both
    // renderers start from the same pixels.
    std::vector<uint32_t> ref = b.Px;
    b.E->SetFillColor(colour);
    b.E->BeginPath();
    polygon([&](int i, double x, double y) {
      // Closes the figure before this one, here the disc when the bar begins. The last figure is
      // closed after the callback has run.
      if (i == 0) b.E->ClosePolygon();
      i ? b.E->LineTo(x, y) : b.E->MoveTo(x, y);
    });
    b.E->ClosePolygon();
    b.E->DrawPath(DP_Fill);

    agg::rendering_buffer rbuf(reinterpret_cast<agg::int8u*>(ref.data()), w, h, w * 4);
    // The BGRA byte order matches the 0xAARRGGBB words on a little-endian machine.
    agg::pixfmt_bgra32_pre pf(rbuf);
    agg::renderer_base<agg::pixfmt_bgra32_pre> ren(pf);
    agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> ras;
    ras.clip_box(0, 0, w, h);
    agg::path_storage p;
    polygon([&](int i, double x, double y) {
      if (i == 0) p.close_polygon();
      i ? p.line_to(x, y) : p.move_to(x, y);
    });
    p.close_polygon();
    ras.add_path(p);
    agg::scanline_u8 sl;
    agg::rgba8 c(agg::int8u(colour >> 16), agg::int8u(colour >> 8), agg::int8u(colour), agg::int8u(colour >> 24));
    // This pixel format expects premultiplied colour, while the engine was given the straight one,
    // so the conversion happens here.
    agg::render_scanlines_aa_solid(ras, sl, ren, c.premultiply());
    for (int i = 0; i < w * h; ++i)
      ASSERT_EQ(b.Px[size_t(i)], ref[size_t(i)]) << std::hex << colour << std::dec << " at " << i % w << "," << i / w;
  }
}

// Rectangles and rounded rectangles draw the rows between their straight sides
// from one row AGG made; under a turn too small to move any pixel (which turns
// that off) every pixel must come out the same.
TEST(VectorEngine, RowsBetweenStraightSidesMatchTheRasteriser) {
  struct TCase {
    const char* Name;
    std::function<void(TVectorEngine*)> Draw;
  };
  const TCase cases[] = {
      {"rounded", [](TVectorEngine* e) { e->RoundedRect(3.3, 2.6, 70.8, 50.2, 9.5); }},
      {"rect", [](TVectorEngine* e) { e->Rectangle(5.25, 60.4, 60.5, 7.75); }},
      {"translucent", [](TVectorEngine* e) {
         e->SetFillColor(0x80402010);
         e->RoundedRect(10, 10, 60, 45, 6);
       }},
      {"clipped", [](TVectorEngine* e) {
         // The corners end at y 14.5 and 38.5, so this clip box begins and ends among the straight
         // rows.
         e->SetClipBox(8, 20, 50, 31);
         e->RoundedRect(3.5, 2.5, 70.5, 50.5, 12);
       }},
      {"screen", [](TVectorEngine* e) {
         e->SetBlendMode(BM_Screen);
         e->RoundedRect(4.5, 6.25, 66.5, 44.75, 7);
       }},
      {"vertical ramp", [](TVectorEngine* e) {
         TGradientEntry* r = e->GradientRamp(GS_Fill);
         for (int i = 0; i < 256; ++i) r[i] = {int16_t(i * 100), int16_t(i * 40), 0, 32640};
         // The colour changes from row to row, so repeating the pixels of one row would be wrong
         // here; only the coverage can be shared.
         e->LinearGradient(0, 5, 0, 55, GS_Fill);
         e->RoundedRect(6.5, 5.5, 66, 55.5, 10);
       }},
      {"stroked", [](TVectorEngine* e) {
         e->SetLineColor(0xFFFF0000);
         e->SetLineWidth(1.5);
         e->RoundedRect(12.5, 8.5, 50.5, 40.5, 5);
       }},
  };
  for (const TCase& c : cases) {
    TBuffer banded(80, 64, 0x40302010), plain(80, 64, 0x40302010);
    // Set before Draw so that a case can choose its own colour.
    for (TBuffer* b : {&banded, &plain}) b->E->SetFillColor(0xFF2080C0);
    plain.E->Rotate(1e-300);
    c.Draw(banded.E);
    c.Draw(plain.E);
    // Guards against a false pass, since two untouched buffers would also be equal.
    EXPECT_NE(banded.Px, std::vector<uint32_t>(banded.Px.size(), 0x40302010)) << c.Name;
    for (size_t i = 0; i < banded.Px.size(); ++i)
      ASSERT_EQ(banded.Px[i], plain.Px[i]) << c.Name << " at " << i % 80 << "," << i / 80;
  }
}

TEST(VectorEngine, QueriesAnswerTheState) {
  TBuffer b(2, 2);
  b.E->SetPathMode(1);
  b.E->SetBlendMode(BM_Screen);
  b.E->SetLineWidth(1.5);
  EXPECT_EQ(b.E->Query(EQ_PathMode), 1);
  EXPECT_EQ(b.E->Query(EQ_BlendMode), BM_Screen);
  // The answer is an integer in 1/256 units: 1.5 * 256 = 384.
  EXPECT_EQ(b.E->Query(EQ_LineWidth), 384);
  // An unknown query answers 0.
  EXPECT_EQ(b.E->Query(TEngineQuery(7)), 0);
}

TEST(VectorEngine, WildCoordinatesAreSafe) {
  TBuffer b(16, 16, 0x01020304);
  b.E->SetFillColor(0xFFFFFFFF);
  // The corners are far beyond any integer coordinate, yet the visible part must still come out
  // fully covered.
  b.E->Rectangle(-1e300, -1e300, 1e300, 1e300);
  EXPECT_EQ(b.Alpha(3, 3), 255);
  std::fill(b.Px.begin(), b.Px.end(), 0u);
  b.E->Rectangle(NAN, 0, 5, 5);
  b.E->Ellipse(8, 8, INFINITY, 3);
  b.E->BeginPath();
  b.E->MoveTo(0, 0);
  b.E->LineTo(NAN, 4);
  b.E->LineTo(1e200, 1e200);
  b.E->LineTo(0, 16);
  b.E->DrawPath(DP_Fill);
  b.E->Translate(NAN, 0);
  // Lands on pixel (0, 0) only if the NaN move left the transform as it was.
  b.E->Rectangle(0, 0, 1, 1);
  EXPECT_EQ(b.Alpha(0, 0), 255);  // the transform stayed usable
}

TEST(VectorEngine, DetachedEngineDrawsNothing) {
  // Detached, or attached at an empty size, drawing must not reach the old pixels.
  TBuffer b(16, 16, 0x11223344);
  b.E->SetFillColor(0xFFFFFFFF);
  b.E->Attach(nullptr, 0, 0, 0);
  b.E->Rectangle(0, 0, 10, 10);
  // The pointer is valid this time but the width is 0, so the empty size alone must stop the
  // drawing.
  b.E->Attach(b.Px.data(), 0, 16, 64);
  b.E->Rectangle(0, 0, 10, 10);
  for (uint32_t p : b.Px) ASSERT_EQ(p, 0x11223344u);
  // Attached again, the same calls draw: the checks above are not vacuous.
  b.E->Attach(b.Px.data(), 16, 16, 64);
  b.E->Rectangle(0, 0, 10, 10);
  // The fill colour set before detaching still applies.
  EXPECT_EQ(b.At(5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(b.At(12, 12), 0x11223344u);
}

}  // namespace

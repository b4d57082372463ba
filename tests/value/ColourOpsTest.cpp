// The colour arithmetic against independent references over every byte value,
// the bevel shades, the HLS conversions both ways and colour resolution.
#include <gtest/gtest.h>

#include <cmath>

#include "controls/value/ColourOps.h"

namespace {

// Channel k counts bytes from the low end: 0 is red, 1 green, 2 blue and 3 the top byte.
int Ch(uint32_t c, int k) { return int((c >> (8 * k)) & 0xFF); }
// Clamps before converting, so int() sees 0 to 255, where dropping the fraction is the same as
// rounding down.
int Sat(double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); }

// Three channels that differ and a top byte that must survive.
uint32_t Probe(int v, uint32_t top) { return uint32_t(v) | uint32_t(255 - v) << 8 | uint32_t(v ^ 0x5A) << 16 | top; }

}  // namespace

// Offsets past 255 in both directions drive each channel into both clamps, and a carry out of blue
// would show in the 0x7F above it.
TEST(ColourOps, BrightenClampsEachChannelAndKeepsTheTopByte) {
  for (int v = 0; v < 256; ++v)
    for (int d = -300; d <= 300; d += 3) {
      // For v = 10 the channels are 10, 245 and 80; with d = 30 they become 40, 255 (clamped from
      // 275) and 110.
      const uint32_t c = Probe(v, 0x7F000000u), got = Brighten(c, d);
      for (int k = 0; k < 3; ++k) ASSERT_EQ(Ch(got, k), Sat(Ch(c, k) + double(d))) << v << " " << d << " ch" << k;
      ASSERT_EQ(got >> 24, 0x7Fu);
    }
  EXPECT_EQ(Brighten(0xFFFFFF, 10), 0xFFFFFFu);
  EXPECT_EQ(Brighten(0x000000, -10), 0u);
}

TEST(ColourOps, BlendIsFlooredPerChannelWithTheSecondColoursTopByte) {
  // t is the first colour's weight in 256ths: 0 gives B, 256 gives A, and -64 and 300 extrapolate
  // past them, where the clamp is needed.
  const int ts[] = {-64, 0, 1, 77, 128, 129, 200, 255, 256, 300};
  for (int t : ts)
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        const uint32_t A = uint32_t(a) | uint32_t(b) << 8 | 0x11000000u;  // green runs the other way
        // Blue runs from a in B to 0 in A. The top bytes differ so that the result shows which
        // colour supplied it.
        const uint32_t B = uint32_t(b) | uint32_t(a) << 8 | uint32_t(a) << 16 | 0xEE000000u;
        const uint32_t got = Blend(A, B, t);
        // Dividing by 256.0 is exact, so floor decides the rounding. With a = 10, b = 13, t = 77
        // the step is -231 / 256 = -0.9, floored to -1, giving 12; truncation would give 13.
        ASSERT_EQ(Ch(got, 0), Sat(b + std::floor((a - b) * t / 256.0))) << a << " " << b << " t" << t;
        ASSERT_EQ(Ch(got, 1), Sat(a + std::floor((b - a) * t / 256.0))) << a << " " << b << " t" << t;
        ASSERT_EQ(Ch(got, 2), Sat(a + std::floor((0 - a) * t / 256.0))) << a << " " << b << " t" << t;
        ASSERT_EQ(got >> 24, 0xEEu);
      }
  EXPECT_EQ(Blend(0x000000, 0xFFFFFF, 128), 0x7F7F7Fu);  // -127.5 rounds down
}

// Unlike Brighten and Blend, the top byte is scaled too. Negative factors end at 0, and at 512 a
// byte of 200 doubles to 400 and is held at 255.
TEST(ColourOps, MultiplyScalesAllFourBytesDownAndSaturates) {
  for (int f = -8; f <= 520; f += 4)
    for (int v = 0; v < 256; ++v) {
      const uint32_t c = Probe(v, uint32_t(255 - v) << 24), got = Multiply(c, f);
      for (int k = 0; k < 4; ++k) ASSERT_EQ(Ch(got, k), Sat(std::floor(Ch(c, k) * f / 256.0))) << v << " f" << f;
    }
  EXPECT_EQ(Multiply(0x80FF4020u, 256), 0x80FF4020u);
}

TEST(ColourOps, LumaWeightsSpanTheirRanges) {
  // The weights 19595, 38470 and 7471 add up to 65536, so white gives 65536 * 255.
  EXPECT_EQ(Luma16(0xFFFFFF), 16711680u);
  EXPECT_EQ(Luma16(0x0000FF), 19595u * 255);  // red is the low byte
  EXPECT_EQ(Luma16(0xFF0000), 7471u * 255);
  EXPECT_EQ(Luma16(0xFF000000u), 0u);         // the top byte is no channel
  EXPECT_EQ(Luma14(0xFFFFFF), 16384u * 255);
  EXPECT_EQ(Luma14(0x00FF00), 9617u * 255);
}

// The bevel offset is proportional to luminance, so black gets no bevel at all. For the grey, the
// level 43 gives 128 - 43 = 0x55 and 128 + 43 = 0xAB.
TEST(ColourOps, BevelShadesFollowLuminance) {
  const TBevelColors black = MakeBevelColors(0x000000);
  EXPECT_EQ(black.Level, 0.0f);
  for (uint32_t c : {black.Dark, black.Light, black.Shade(1.75), black.Shade(-0.72)}) EXPECT_EQ(c, 0u);

  // Mid grey 0x808080: Y = 65536 * 128, Level = 86 * 128 / 256 = 43.
  const TBevelColors g = MakeBevelColors(0x808080);
  EXPECT_FLOAT_EQ(g.Level, 43.0f);
  EXPECT_EQ(g.Dark, 0x555555u);
  EXPECT_EQ(g.Light, 0xABABABu);
  EXPECT_EQ(g.Shade(0.5), Brighten(0x808080, 22));  // 21.5 rounds to even
  EXPECT_EQ(g.Shade(-0.3), Brighten(0x808080, -13));

  // The label's pair (86, 60) from its background 7630693 (0x746F65).
  const uint32_t bg = 7630693;
  // The sum is 7115901, so x is about 0.424: the dark shade goes down by 36 (36.48) and the light
  // one up by 25 (25.45).
  const double x = (19595.0 * 0x65 + 38470.0 * 0x6F + 7471.0 * 0x74) / 16777216.0;
  const TBevelPair p = BevelPair(bg, 86, 60);
  EXPECT_EQ(p.Dark, Brighten(bg, -int(std::lround(x * 86))));
  EXPECT_EQ(p.Light, Brighten(bg, int(std::lround(x * 60))));
  EXPECT_NE(p.Dark, p.Light);
}

TEST(ColourOps, HLSKnownColours) {
  struct Case {
    // All three are fractions; a hue of 1 is a full turn, so the primaries lie a third apart.
    double H, L, S;
    uint32_t Want;
  } cases[] = {
      {0, 0.5, 1, 0x0000FF},       {1.0 / 3, 0.5, 1, 0x00FF00}, {2.0 / 3, 0.5, 1, 0xFF0000},
      {1.0 / 6, 0.5, 1, 0x00FFFF}, {0.5, 0.5, 1, 0xFFFF00},      {0.3, 0.4, 0, 0x666666},
      {0, 1, 0.7, 0xFFFFFF},       {0.9, 0, 0.7, 0x000000},
  };
  for (const Case& c : cases) EXPECT_EQ(HLSToRGB(c.H, c.L, c.S), c.Want) << c.H << " " << c.L << " " << c.S;
}

TEST(ColourOps, HueWrapsAround) {
  // Quarters are exact in binary, so removing the whole turn leaves exactly 0.25 and the results
  // can be compared for equality.
  EXPECT_EQ(HLSToRGB(1.25, 0.5, 1), HLSToRGB(0.25, 0.5, 1));
  EXPECT_EQ(HLSToRGB(-0.75, 0.4, 0.6), HLSToRGB(0.25, 0.4, 0.6));
}

TEST(ColourOps, HLSRoundTripsReturnTheSameBytes) {
  for (int r = 0; r < 256; r += 3)
    for (int g = 0; g < 256; g += 5)
      for (int b = 0; b < 256; b += 7) {
        const uint32_t c = uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16;
        double h, l, s;
        RGBToHLS(c, h, l, s);
        // The hue range is half open: a full turn has to come back as 0, not 1.
        ASSERT_TRUE(h >= 0 && h < 1 && l >= 0 && l <= 1 && s >= 0 && s <= 1) << std::hex << c;
        ASSERT_EQ(HLSToRGB(h, l, s), c) << std::hex << c;
      }
  // Greys have no hue or saturation.
  double h, l, s;
  RGBToHLS(0x404040, h, l, s);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_DOUBLE_EQ(l, 64 / 255.0);
  // And from the other side: pure hues on a grid of lightness.
  for (int i = 0; i < 24; ++i) {
    const uint32_t c = HLSToRGB(i / 24.0, 0.5, 1);
    RGBToHLS(c, h, l, s);
    EXPECT_EQ(HLSToRGB(h, l, s), c);
    // A channel covers 255 steps in a sixth of a turn, so rounding to bytes shifts the hue by much
    // less than this tolerance.
    EXPECT_NEAR(h, i / 24.0, 1.0 / 255);
  }
}

TEST(ColourOps, MinusOneIsWhiteAndSymbolicColoursResolve) {
  EXPECT_EQ(ResolveColor(-1), 0xFFFFFFu);
  EXPECT_EQ(ColorToSurface(-1), 0xFFFFFFFFu);
  // 3880753 is 0x3B3731 with red low; the surface form swaps red and blue and sets an opaque top
  // byte.
  EXPECT_EQ(ColorToSurface(3880753), 0xFF31373Bu);
  ResetSysColors();
  EXPECT_EQ(ResolveColor(clBtnFace), GetSysColor(COLOR_BTNFACE) & 0xFFFFFF);
  // A symbolic colour must reach the system lookup and not the white case of -1.
  EXPECT_NE(ResolveColor(clBtnFace), 0xFFFFFFu);
}

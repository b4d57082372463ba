// The anti-aliased raster primitives against their stated arithmetic.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/DIBmp.h"
#include "tests/graphics/DIBTestEnv.h"

namespace {

using Primitives = DIBTest;

// In wmAdd onto zero, white gives each byte floor(255 * w / 256): w - 1 for w >= 1.
int WeightAt(const TDIB& d, int x, int y) {
  const int v = Byte(Px(d, x, y), 0);
  return v == 0 ? 0 : v + 1;
}

TEST_F(Primitives, DiscWeights) {
  TDIB d(21, 21, 32);
  d.SetWriteMode(wmAdd);
  d.DrawDisc(10, 10, 0, 5, 0xFFFFFFFF, 1);
  EXPECT_EQ(WeightAt(d, 10, 10), 256);  // distance 0
  EXPECT_EQ(WeightAt(d, 14, 10), 230);  // distance 4: (25 - 16) / 10 = 0.9
  EXPECT_EQ(WeightAt(d, 10, 6), 230);
  EXPECT_EQ(WeightAt(d, 15, 10), 0);    // distance 5
  EXPECT_EQ(WeightAt(d, 14, 13), 0);    // distance 5
  // Every pixel follows min(1, (R^2 - d^2) / 2R), rounded (span evaluation).
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      const float d2 = float((x - 10) * (x - 10) + (y - 10) * (y - 10));
      const float c = std::clamp((25.0f - d2) / 10.0f, 0.0f, 1.0f);
      ASSERT_EQ(WeightAt(d, x, y), int(std::nearbyintf(c * 256))) << x << "," << y;
    }
  DumpIfFailed(d, "raster-disc");
}

TEST_F(Primitives, RingCoversTheBandBetweenItsRadii) {
  TDIB d(21, 21, 32);
  d.SetWriteMode(wmAdd);
  d.DrawDisc(10, 10, 4, 6, 0xFFFFFFFF, 1);  // inner * 1.25 <= outer: row evaluation, truncated
  EXPECT_EQ(Px(d, 10, 10), 0u);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      const int d2 = (x - 10) * (x - 10) + (y - 10) * (y - 10);
      const float co = std::clamp((36.0f - float(d2)) / 12.0f, 0.0f, 1.0f);
      const float ci = std::clamp((float(d2) - 9.0f) / 6.0f, 0.0f, 1.0f);
      ASSERT_EQ(WeightAt(d, x, y), int(co * ci * 256)) << x << "," << y;
      if (d2 >= 15 && d2 <= 24) {
        ASSERT_EQ(WeightAt(d, x, y), 256);
      }
    }
  // A thin ring takes the span evaluation, rounding; the two agree but for rounding.
  TDIB a(21, 21, 32), b(21, 21, 32);
  a.SetWriteMode(wmAdd);
  b.SetWriteMode(wmAdd);
  a.DrawDisc(10, 10, 5.5f, 6.5f, 0xFFFFFFFF, 0.7f);
  for (int y = 0; y < 21; ++y)
    for (int x = 0; x < 21; ++x) {
      const float d2 = float((x - 10) * (x - 10) + (y - 10) * (y - 10));
      const float co = std::clamp((42.25f - d2) / 13.0f, 0.0f, 1.0f);
      const float ci = std::clamp((d2 - 20.25f) / 9.0f, 0.0f, 1.0f);
      ASSERT_EQ(WeightAt(a, x, y), int(std::nearbyintf(co * ci * 0.7f * 256))) << x << "," << y;
    }
}

TEST_F(Primitives, DiscHonoursClipAndOpacity) {
  TDIB d(21, 21, 32);
  d.SetClipRect(RECT{0, 0, 10, 21});
  d.DrawDisc(10, 10, 0, 6, 0xFFFFFFFF, 0.5f);
  EXPECT_EQ(Px(d, 10, 10), 0u);
  EXPECT_EQ(Px(d, 9, 10), 0x7F7F7F7Fu);  // 255 * 128 / 256
  d.DrawDisc(10, 10, 0, 6, 0xFFFFFFFF, 0);  // nothing
  EXPECT_EQ(Px(d, 9, 10), 0x7F7F7F7Fu);
}

TEST_F(Primitives, WildCoordinatesStayInsideTheSurface) {
  TDIB d(8, 8, 32);
  d.DrawDisc(4, 4, 0, 1e12f, 0xFFFFFFFF, 1);
  EXPECT_EQ(Px(d, 7, 7), 0xFFFFFFFFu);
  d.DrawDisc(std::nanf(""), 4, 0, 5, 0, 1);
  d.DrawDisc(-1e20f, 1e20f, 2, 3e20f, 0, 1);
  d.Glow(1e15f, 0, 1e15f, 1, 0, 1, 1);
  d.FillSubpixelRect(-1e10f, -1e10f, 1e10f, 1e10f, 0xFF0000FF, 256);
  EXPECT_EQ(Px(d, 0, 0), 0xFF0000FFu);
  d.AngularRing(4, 4, 0, 1e30f, 0, 1, 2, 1, 0, 1, 0, 0);
}

TEST_F(Primitives, RoundRectsClampTheRadiusAndRestoreTheClip) {
  TDIB a(12, 8, 32), b(12, 8, 32);
  a.SetClipRect(RECT{1, 0, 12, 8});
  b.SetClipRect(RECT{1, 0, 12, 8});
  a.FillRoundRect(RECT{0, 0, 12, 8}, 3, 0xFF00FF00, 200, false, false, false, false);
  b.FillRect(RECT{0, 0, 12, 8}, 0xFF00FF00, 200);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(Px(a, x, y), Px(b, x, y));
  EXPECT_EQ(a.ClipRect(), (RECT{1, 0, 12, 8}));
  // A radius beyond half the shorter side is half of it: corners clear, edges' middles full.
  TDIB c(20, 10, 32), e(20, 10, 32);
  c.FillRoundRect(RECT{0, 0, 20, 10}, 50, 0xFFFFFFFF, 256, true, true, true, true);
  e.FillRoundRect(RECT{0, 0, 20, 10}, 5, 0xFFFFFFFF, 256, true, true, true, true);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(Px(c, x, y), Px(e, x, y));
  EXPECT_EQ(Px(c, 0, 0), 0u);
  EXPECT_EQ(Px(c, 10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(Px(c, 2, 4), 0xFFFFFFFFu);
  // Corners are mirror images of each other.
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      ASSERT_EQ(Px(c, x, y), Px(c, 19 - x, y));
      ASSERT_EQ(Px(c, x, y), Px(c, x, 9 - y));
    }
  DumpIfFailed(c, "round-rect");
}

TEST_F(Primitives, FrameRoundRect) {
  TDIB d(10, 6, 32);
  d.FrameRoundRect(RECT{1, 2, 9, 3}, 3, 1, 0xFFFFFFFF, 256, true, true, true, true);  // 1 pixel high: filled
  for (int x = 0; x < 10; ++x) EXPECT_EQ(Px(d, x, 2), (x >= 1 && x < 9) ? 0xFFFFFFFFu : 0u);
  TDIB f(16, 12, 32);
  f.FrameRoundRect(RECT{0, 0, 16, 12}, 4, 2, 0xFFFFFFFF, 256, true, true, false, false);
  EXPECT_EQ(Px(f, 8, 0), 0xFFFFFFFFu);   // top band
  EXPECT_EQ(Px(f, 8, 1), 0xFFFFFFFFu);
  EXPECT_EQ(Px(f, 8, 2), 0u);            // inside
  EXPECT_EQ(Px(f, 0, 6), 0xFFFFFFFFu);   // left band
  EXPECT_EQ(Px(f, 2, 6), 0u);
  EXPECT_EQ(Px(f, 0, 11), 0xFFFFFFFFu);  // square bottom corner: an L
  EXPECT_EQ(Px(f, 3, 10), 0xFFFFFFFFu);
  EXPECT_EQ(Px(f, 3, 9), 0u);
  EXPECT_EQ(Px(f, 0, 0), 0u);            // rounded top corner
  EXPECT_EQ(Px(f, 6, 6), 0u);
  // Square corners make the plain frame, every pixel blended once.
  struct { int r, w; } cases[] = {{4, 2}, {2, 4}, {3, 3}};
  for (auto c : cases) {
    TDIB a(16, 12, 32), b(16, 12, 32);
    a.FrameRoundRect(RECT{1, 1, 15, 11}, c.r, c.w, 0xFFFFFFFF, 128, false, false, false, false);
    b.FrameRect(RECT{1, 1, 15, 11}, 0xFFFFFFFF, 128, c.w);
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) ASSERT_EQ(Px(a, x, y), Px(b, x, y)) << "r " << c.r << " w " << c.w << " at " << x << "," << y;
  }
}

TEST_F(Primitives, SubpixelRectCoverages) {
  TDIB d(4, 4, 32);
  d.FillSubpixelRect(0.3f, 0.3f, 2.3f, 2.3f, 0xFFFFFFFF, 256);
  auto filled = [](int a) { return (255 * a) >> 8; };  // FillRect onto zero at opacity a
  const int edge179 = 256 * 179 / 255, edge76 = 256 * 76 / 255;
  EXPECT_EQ(Byte(Px(d, 1, 1), 0), 255);                          // interior at 256
  EXPECT_EQ(Byte(Px(d, 0, 1), 0), filled(edge179));              // left column 179
  EXPECT_EQ(Byte(Px(d, 1, 0), 0), filled(edge179));              // top row 179
  EXPECT_EQ(Byte(Px(d, 2, 1), 0), filled(edge76));               // right column 76
  EXPECT_EQ(Byte(Px(d, 1, 2), 0), filled(edge76));               // bottom row 76
  EXPECT_EQ(Byte(Px(d, 0, 0), 0), filled(256 * 179 * 179 / 65025));  // corner: product
  EXPECT_EQ(Byte(Px(d, 2, 2), 0), filled(256 * 76 * 76 / 65025));
  EXPECT_EQ(Px(d, 3, 1), 0u);
  EXPECT_EQ(Px(d, 1, 3), 0u);
  EXPECT_EQ(edge179, 179);
  EXPECT_EQ(edge76, 76);
  // Both edges in one pixel; an empty rectangle draws nothing.
  TDIB n(3, 3, 32);
  n.FillSubpixelRect(1.2f, 1.0f, 1.7f, 2.0f, 0xFFFFFFFF, 256);
  EXPECT_EQ(Px(n, 2, 1), 0u);
  EXPECT_GT(Byte(Px(n, 1, 1), 0), 100);
  EXPECT_LT(Byte(Px(n, 1, 1), 0), 140);
  n.FillSubpixelRect(2.5f, 0, 2.5f, 3, 0xFFFFFFFF, 256);
  EXPECT_EQ(Px(n, 2, 0), 0u);
  n.FillSubpixelRect(0, 0.5f, 3, 0.501f, 0xFFFFFFFF, 256);  // thinner than 1/256: nothing
  EXPECT_EQ(Px(n, 0, 0), 0u);
}

TEST_F(Primitives, ZeroGradientWritesOnlyRoundedDitherOffsets) {
  TDIB d(9, 7, 32);
  d.FillRect(RECT{0, 0, 9, 7}, 0x55555555, 256);
  d.DitherGradient(RECT{1, 1, 8, 6}, 0, 0, 256, 0);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 9; ++x) {
      const bool in = x >= 1 && x < 8 && y >= 1 && y < 6;
      ASSERT_EQ(Px(d, x, y), in ? 0u : 0x55555555u) << x << "," << y;
    }
  EXPECT_EQ(d.DitherOriginX(), 0);  // reset after the call
}

TEST_F(Primitives, DitherGradientFollowsItsFormula) {
  TDIB d(8, 16, 32);
  const uint32_t A = 0xFF000000, B = 0xFF3C7896;
  d.DitherGradient(RECT{0, 0, 8, 16}, A, B, 256, DG_Outside);
  static constexpr float T[4] = {0.25f, 0, 0.75f, 0.5f};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      for (int k = 0; k < 4; ++k) {
        const float t = float(y + 1) / 17.0f;
        const float v = float(Byte(A, k)) + float(Byte(B, k) - Byte(A, k)) * t;
        const int e = (k + y) % 4, f = (2 * e) % 256;
        const int want = std::clamp(int(std::nearbyintf(v + float(e) / 16 - 0.4999999701976776f + T[(x + f) % 4])), 0, 255);
        ASSERT_EQ(Byte(Px(d, x, y), k), want) << x << "," << y << " channel " << k;
      }
  // Channels average to the row colour over the 4-pixel pattern.
  int sum = 0;
  for (int x = 0; x < 4; ++x) sum += Byte(Px(d, x, 7), 2);
  EXPECT_NEAR(sum / 4.0, 0x3C * 8 / 17.0, 0.75);
}

TEST_F(Primitives, GlowFalloffAndAddShortcut) {
  TDIB d(21, 11, 32);
  d.SetWriteMode(wmAdd);
  d.Glow(10, 5, 8, 0.5f, 0x40404040, 1, 1);  // equal bytes: the shortcut
  EXPECT_EQ(Byte(Px(d, 10, 5), 0), 0x40);      // f = 1 at the centre
  const float u = 1 - 4.0f / 8, f = (std::exp(u * std::log(2.0f)) - 1);
  EXPECT_EQ(Byte(Px(d, 14, 5), 1), int(std::nearbyintf(f * 64)));
  EXPECT_EQ(Px(d, 18, 5), 0u);  // on the ellipse
  EXPECT_EQ(Px(d, 10, 9), 0u);  // R * aspect = 4 along y
  TDIB e(21, 11, 32);
  e.Glow(10, 5, 8, 0.5f, 0xFFFFFFFF, 1, 0);  // linear falloff through BlendPixel
  EXPECT_EQ(Byte(Px(e, 14, 5), 3), (255 * 128) >> 8);
  e.Glow(10, 5, 0, 1, 0xFFFFFFFF, 1, 0);  // no radius: nothing
}

TEST_F(Primitives, GradientRoundRectIsSymmetricAndBlendsRows) {
  TDIB d(24, 16, 32);
  d.GradientRoundRect(RECT{0, 0, 24, 16}, 4, 0xFF202020, 0xFFE0E0E0, 256, true, true, true, true);
  EXPECT_EQ(Px(d, 0, 0), 0u);
  EXPECT_LT(Byte(Px(d, 12, 1), 0), Byte(Px(d, 12, 14), 0));
  for (int y = 0; y < 16; ++y) EXPECT_EQ(Px(d, 0, y) >> 24, Px(d, 23, y) >> 24);
  DumpIfFailed(d, "gradient-round-rect");
  // Square corners continue the band between them, dither phase included.
  TDIB g(26, 18, 32), ref(26, 18, 32);
  const RECT R{1, 1, 25, 17};
  g.GradientRoundRect(R, 4, 0xFF102030, 0xFFC0D0E0, 256, false, false, false, false);
  ref.DitherGradient(R, 0xFF102030, 0xFFC0D0E0, 256, DG_Outside);  // same phase: 4 columns apart
  for (int y = 1; y < 5; ++y)
    for (int x = 1; x < 25; ++x) ASSERT_EQ(Px(g, x, y), Px(ref, x, y)) << x << "," << y;
}

TEST_F(Primitives, AngularRingShapesWeightByAngle) {
  TDIB d(41, 41, 32);
  d.SetWriteMode(wmAdd);
  d.AngularRing(20, 20, 10, 16, 0xFFFFFFFF, 1, 2, 2, 0, 1, 0, 0);
  // Two cosine segments from angle 0: dark at 0 and pi, bright at pi/2.
  EXPECT_LT(WeightAt(d, 33, 20), 10);
  EXPECT_GT(WeightAt(d, 20, 33), 240);
  EXPECT_EQ(Px(d, 20, 20), 0u);
}

}  // namespace

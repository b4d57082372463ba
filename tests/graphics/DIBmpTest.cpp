// The surface: construction, clip and origin, write modes, fills and
// compositing to the exact arithmetic, copies, strips and the scratch pool.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "graphics/BmpLists.h"
#include "graphics/DIBmp.h"
#include "tests/graphics/DIBTestEnv.h"

namespace {

using Surface = DIBTest;

// A 1-row surface whose bytes run through many values.
std::unique_ptr<TDIB> Ramp(int w, int bits = 32, uint32_t seed = 1) {
  // The seed fixes the byte sequence, so a failing byte index can be reproduced by running the
  // test again with the same width and seed.
  std::unique_ptr<TDIB> d(new TDIB(w, 1, bits));
  std::mt19937 rng(seed);
  uint8_t* p = d->ScanLine(0);
  // The loop covers pixel bytes and stops before the row padding: 13 pixels at 24 bits are 39
  // bytes in a 40-byte row.
  for (int i = 0; i < w * d->BytesPerPixel(); ++i) p[i] = uint8_t(rng());
  return d;
}

TEST_F(Surface, SizeRulesAndEmptiness) {
  // The constructor raises a zero size to 1, whereas SetFormat below accepts a zero width and
  // leaves an empty surface without bits.
  TDIB d(0, 0, 32);
  EXPECT_EQ(d.Width(), 1);
  EXPECT_EQ(d.Height(), 1);
  EXPECT_FALSE(d.Empty());
  EXPECT_EQ(d.PPI(), 96);
  EXPECT_TRUE(d.Premultiplied());
  d.SetFormat(0, 10, 32);
  EXPECT_TRUE(d.Empty());
  EXPECT_EQ(d.Bits(), nullptr);
  // Stride: rows padded to 4 bytes.
  struct { int w, bits, stride; } cases[] = {{3, 24, 12}, {33, 1, 8}, {5, 8, 8}, {3, 16, 8}, {7, 32, 28}};
  // Widths are counted in bits, then rounded up to whole 4-byte units: 3 pixels at 24 bits need 9
  // bytes and take 12, while 33 pixels at 1 bit need 5 bytes and take 8.
  for (auto c : cases) {
    TDIB s(c.w, 2, c.bits);
    EXPECT_EQ(s.Stride(), c.stride) << c.w << "x" << c.bits;
    EXPECT_EQ(s.Size(), 2 * c.stride);
  }
  TDIB s(4, 4, 32);
  TDIBSharedImage* img = s.SharedImage();
  s.SetFormat(4, 4, 32);  // unchanged: same image
  EXPECT_EQ(s.SharedImage(), img);
  s.SetFormat(5, 4, 32);
  EXPECT_NE(s.SharedImage(), img);
  // Without arguments there is no rounding up to 1: a default surface has width 0 and is empty.
  EXPECT_EQ(TDIB().Width(), 0);
  EXPECT_TRUE(TDIB().Empty());
}

TEST_F(Surface, PixelFormatPacksAndWidens) {
  const TDIBPixelFormat f = MakeDIBPixelFormat(5, 5, 5);
  EXPECT_EQ(f.RMask, 0x7C00u);
  EXPECT_EQ(f.GMask, 0x03E0u);
  EXPECT_EQ(f.BMask, 0x001Fu);
  // Each channel keeps its top 5 bits: 255 becomes 31, and 31 << 10 together with 31 gives 0x7C1F.
  EXPECT_EQ(PackDIBColor(f, 255, 0, 255), 0x7C1Fu);
  uint8_t r, g, b;
  UnpackDIBColor(f, 0x7FFF, r, g, b);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, 255);
  const TDIBPixelFormat m = DIBPixelFormatFromMasks(0xF800, 0x07E0, 0x001F);
  EXPECT_EQ(m.GCount, 6);
  UnpackDIBColor(m, PackDIBColor(m, 200, 100, 50), r, g, b);
  // 200 >> 3 is 25; widening gives 25 << 3 | 25 >> 2, which is 200 + 6. Green has 6 bits, so 100
  // becomes 25 << 2 | 25 >> 4, which is 101.
  EXPECT_EQ(r, 206);  // 200 keeps its top 5 bits, which repeat below them
  EXPECT_EQ(g, 101);
  EXPECT_EQ(b, 49);
  UnpackDIBColor(f, PackDIBColor(f, 128, 128, 128), r, g, b);
  // 128 packs to 16 and widens to 128 | 4. Repeating the high bits lets 31 reach 255, at the price
  // of such small shifts in between.
  EXPECT_EQ(r, 132);
  // Channel values keep their order: the bits repeat below themselves (5-bit 21 and 22).
  UnpackDIBColor(f, 21u << 10 | 22u << 5, r, g, b);
  // 21 widens to 168 | 5 = 173 and 22 to 176 | 5 = 181.
  EXPECT_LT(r, g);
  EXPECT_THROW(DIBPixelFormatFromMasks(0xFFFFFFFF, 0xFFFF, 0xFF), EInvalidGraphic);
}

// Every byte of the filled row is compared with a plain scalar formula, for each mix of depth,
// width, mode and opacity, so a faster path inside FillRect has to agree with it bit for bit.
TEST_F(Surface, FillRectFollowsTheWriteModeArithmetic) {
  // The four bytes differ (254, 127, 64 and 192 from the lowest up), so a channel mix-up changes
  // the result. At 24 bits the top byte is not used.
  const uint32_t C = 0xC0407FFE;
  for (int bits : {32, 24})
    for (int w : {13, 64})  // odd widths exercise any batch remainder
      for (TWriteMode mode : {wmNormal, wmAdd, wmSubtract, wmChannel})
        for (int a : {-5, 0, 1, 128, 255, 256, 300}) {
          auto d = Ramp(w, bits, uint32_t(w + a));
          // FillRect overwrites its destination, so the old bytes are kept as input for the
          // expected values.
          std::vector<uint8_t> before(d->ScanLine(0), d->ScanLine(0) + w * d->BytesPerPixel());
          d->SetWriteMode(mode);
          d->SetWriteChannel(1);
          d->FillRect(RECT{0, 0, w, 1}, C, a);
          const uint8_t* p = d->ScanLine(0);
          const int bpp = d->BytesPerPixel();
          for (int i = 0; i < w * bpp; ++i) {
            const int D = before[size_t(i)], c = Byte(C, i % bpp), k = i % bpp;
            int want = D;
            // Opacity of zero or less leaves the surface alone in all four modes, which is why -5
            // must not wrap into a large weight.
            if (a > 0) {
              switch (mode) {
                // Weights are in 256ths, so 255 is not yet a full copy: c = 254 over D = 0 gives
                // 254 * 255 >> 8 = 253, and 256 gives 254.
                case wmNormal: want = a >= 256 ? c : (c * a + D * (256 - a)) >> 8; break;
                // The scaled colour is capped before it is added, since opacities above 256
                // enlarge it: 254 * 300 / 256 is 297 and counts as 255.
                case wmAdd: want = std::min(255, D + std::min(255, c * a / 256)); break;
                case wmSubtract: want = std::max(0, D - std::min(255, c * a / 256)); break;
                case wmChannel:
                  // Bytes other than the write channel keep their old value, alpha included.
                  if (k == 1) want = a >= 256 ? c : (c * a + D * (256 - a)) >> 8;
                  break;
              }
            }
            ASSERT_EQ(p[i], want) << "bits " << bits << " mode " << int(mode) << " a " << a << " byte " << i;
          }
        }
}

TEST_F(Surface, BlendPixelTable) {
  struct { TWriteMode mode; int d, c, w, want; } cases[] = {
      {wmNormal, 100, 200, 128, 150},   {wmNormal, 200, 100, 128, 150},  // floor of -50
      {wmNormal, 200, 101, 1, 199},     {wmNormal, 10, 250, 256, 250},
      {wmAdd, 250, 100, 256, 255},      {wmAdd, 10, 100, 64, 35},
      {wmSubtract, 10, 100, 256, 0},    {wmSubtract, 100, 100, 128, 50},
      {wmChannel, 200, 100, 128, 150},  {wmChannel, 100, 200, 128, 150},
      {wmChannel, 100, 200, 1, 100},    {wmChannel, 200, 100, 1, 199},
  };
  // Steps are rounded down, not toward zero. From 100 to 200 at weight 1 the step is 100 / 256,
  // which adds 0; from 200 to 100 it is -100 / 256, which becomes -1 and gives 199.
  for (auto c : cases) {
    TDIB d(2, 1, 32);
    // The background has to go in before the mode is set: under wmSubtract this fill would leave
    // the new surface at zero. Multiplying by 0x01010101 puts the value into all four bytes.
    d.FillRect(RECT{0, 0, 2, 1}, uint32_t(c.d) * 0x01010101u, 256);
    d.SetWriteMode(c.mode);
    d.SetWriteChannel(2);
    d.BlendPixel(1, 0, uint32_t(c.c) * 0x01010101u, c.w);
    const uint32_t v = Px(d, 1, 0);
    for (int k = 0; k < 4; ++k) {
      const int want = (c.mode == wmChannel && k != 2) ? c.d : c.want;
      EXPECT_EQ(Byte(v, k), want) << "mode " << int(c.mode) << " d " << c.d << " c " << c.c << " w " << c.w;
    }
    // The left neighbour must keep its background, which shows that one pixel alone was written.
    EXPECT_EQ(Px(d, 0, 0), uint32_t(c.d) * 0x01010101u);
  }
}

// Premultiplied source and destination pixels.
std::unique_ptr<TDIB> RandomPremultiplied(int w, uint32_t seed) {
  std::unique_ptr<TDIB> d(new TDIB(w, 1, 32));
  std::mt19937 rng(seed);
  for (int x = 0; x < w; ++x) {
    const uint32_t a = rng() & 0xFF;
    uint32_t v = a << 24;
    // Each colour is drawn from 0 to a, which keeps the premultiplied rule that no colour exceeds
    // its alpha. Alpha 0 therefore forces colour 0.
    for (int k = 0; k < 3; ++k) v |= (a ? rng() % (a + 1) : 0) << (8 * k);
    d->PutPixel(x, 0, v);
  }
  return d;
}

// The sign of the opacity selects the formula. Positive values composite the source over the
// destination by its alpha, 0 does nothing, and negative values mix toward the source by a fixed
// weight without regard to its alpha. Values beyond 256 in either direction act like 256.
TEST_F(Surface, BlendToHasThreeExactRegimes) {
  const int w = 37;
  for (int a : {256, 400, 255, 128, 1, 0, -1, -100, -256, -999}) {
    auto s = RandomPremultiplied(w, 7), d = RandomPremultiplied(w, uint32_t(9 + a));
    std::vector<uint32_t> before(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x) before[size_t(x)] = Px(*d, x, 0);
    s->BlendTo(d.get(), 0, 0, RECT{0, 0, w, 1}, a);
    for (int x = 0; x < w; ++x) {
      const uint32_t S = Px(*s, x, 0), D = before[size_t(x)], got = Px(*d, x, 0);
      for (int k = 0; k < 4; ++k) {
        const int sb = Byte(S, k), db = Byte(D, k);
        int want = db;
        if (a >= 256) {
          // With source byte 64, source alpha 128 and destination 200 this is 64 + 201 * 127 / 256
          // = 64 + 99 = 163.
          want = sb + ((db + 1) * (255 - Byte(S, 3))) / 256;
        } else if (a >= 1) {
          // Source byte and source alpha are both scaled and truncated before compositing. Scaling
          // the finished sum instead would differ in the low bits.
          const int s2 = sb * a / 256, sa2 = Byte(S, 3) * a / 256;
          want = s2 + ((db + 1) * (255 - sa2)) / 256;
        } else if (a <= -1) {
          const int m = std::min(-a, 256);
          const int diff = (sb - db) * m;
          // C++ division truncates toward zero, so negative differences are floored by hand: -50
          // gives -((50 + 255) / 256) = -1, where plain division would give 0.
          want = db + (diff >= 0 ? diff / 256 : -((-diff + 255) / 256));
        }
        ASSERT_EQ(Byte(got, k), std::clamp(want, 0, 255)) << "a " << a << " x " << x << " byte " << k;
      }
    }
  }
}

TEST_F(Surface, BlendToEdgeCases) {
  // A fully transparent source leaves every destination value as it was.
  TDIB s(256, 1, 32), d(256, 1, 32);
  for (int x = 0; x < 256; ++x) d.PutPixel(x, 0, uint32_t(x) * 0x01010101u);
  // With source alpha 0 the formula is (D + 1) * 255 / 256, which truncates back to D: 100 gives
  // 25755 / 256 = 100. Without the + 1 it would drop to 99, so every value from 0 to 255 is tried.
  s.BlendTo(&d, 0, 0, RECT{0, 0, 256, 1}, 256);
  for (int x = 0; x < 256; ++x) ASSERT_EQ(Px(d, x, 0), uint32_t(x) * 0x01010101u);
  // -256 copies exactly, alpha included.
  auto src = RandomPremultiplied(19, 3);
  TDIB dst(19, 1, 32);
  // A white background makes any remainder of the old destination visible after the copy.
  dst.FillRect(RECT{0, 0, 19, 1}, 0xFFFFFFFF, 256);
  src->BlendTo(&dst, 0, 0, RECT{0, 0, 19, 1}, -256);
  for (int x = 0; x < 19; ++x) ASSERT_EQ(Px(dst, x, 0), Px(*src, x, 0));
}

TEST_F(Surface, ClipAndOriginKeepDrawingOnTheSamePixels) {
  TDIB d(20, 10, 32);
  d.SetClipRect(RECT{5, 2, 15, 8});
  d.FillRect(RECT{0, 0, 10, 5}, 0xFF0000FF, 256);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      // The fill covers columns 0 to 9 and rows 0 to 4, the clip columns 5 to 14 and rows 2 to 7;
      // their overlap is what may change.
      const bool in = x >= 5 && x < 10 && y >= 2 && y < 5;
      ASSERT_EQ(Px(d, x, y), in ? 0xFF0000FFu : 0u) << x << "," << y;
    }
  d.MoveOrigin(3, 1);
  // The clip is held relative to the origin, so moving the origin by (3, 1) subtracts that from
  // its edges. It still covers the same buffer pixels.
  EXPECT_EQ(d.ClipRect(), (RECT{2, 1, 12, 7}));
  d.FillRect(RECT{-100, -100, 100, 100}, 0xFF00FF00, 256);
  // Moving back makes coordinates equal to buffer positions again, so the checks below can name
  // the original clip corners.
  d.MoveOrigin(-3, -1);
  EXPECT_EQ(Px(d, 5, 2), 0xFF00FF00u);
  EXPECT_EQ(Px(d, 14, 7), 0xFF00FF00u);
  EXPECT_EQ(Px(d, 15, 7), 0u);
  EXPECT_EQ(Px(d, 4, 2), 0u);
  // A clip reaching beyond the surface never writes outside the buffer.
  d.SetClipRect(RECT{-50, -50, 500, 500});
  d.FillRect(RECT{-50, -50, 500, 500}, 0xFFFFFFFF, 256);
  RECT r{-3, -3, 4, 4};
  EXPECT_TRUE(d.ClipToSurface(r));
  // ClipToSurface cuts against the clip rectangle, here -50 to 500, so the result may still reach
  // outside the buffer and is no proof that a pixel exists.
  EXPECT_EQ(r, (RECT{-3, -3, 4, 4}));
  d.SetClipRect(RECT{INT32_MIN, 0, INT32_MAX, 10});  // limits, not wrap-around
  // Moving by -3 shifts the horizontal edges by +3, which would overflow a right edge already at
  // INT32_MAX.
  d.MoveOrigin(-3, 0, 1);
  EXPECT_EQ(d.ClipRect().right, INT32_MAX);
  d.MoveOrigin(3, 0, 1);
  EXPECT_EQ(d.ClipRect().left, INT32_MIN);
  d.ResetClip();
  EXPECT_EQ(d.ClipRect(), (RECT{0, 0, 20, 10}));
  EXPECT_FALSE(d.IntersectClip(RECT{30, 30, 40, 40}));
  EXPECT_TRUE(d.ClipIsEmpty());
  d.FillRect(RECT{0, 0, 20, 10}, 0, 256);  // nothing
  // The pixel is still opaque from the white fill above; had the fill with 0 got through the empty
  // clip, its alpha would be 0.
  EXPECT_EQ(Px(d, 0, 0) >> 24, 0xFFu);
}

TEST_F(Surface, CopiesClipAndConvertDepths) {
  TDIB s24(4, 3, 24);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) s24.PutPixel(x, y, uint32_t(0x102030 + x * 0x10101 + y));
  TDIB d32(6, 6, 32);
  d32.SetClipRect(RECT{2, 0, 6, 2});
  s24.DrawTo(&d32, 1, 0, RECT{0, 0, 4, 3});  // column 1 and row 2 clipped away
  EXPECT_EQ(Px(d32, 1, 0), 0u);
  // Target column 2 holds source column 1 because the copy starts at column 1. A 24-bit source has
  // no alpha, so the copy sets it to 255.
  EXPECT_EQ(Px(d32, 2, 0), 0xFF000000u | Px(s24, 1, 0));
  EXPECT_EQ(Px(d32, 4, 1), 0xFF000000u | Px(s24, 3, 1));
  EXPECT_EQ(Px(d32, 2, 2), 0u);
  // 32 -> 24 drops alpha; a source rectangle beyond the source is cut to it.
  TDIB s32(3, 1, 32), d24(5, 1, 24);
  for (int x = 0; x < 3; ++x) s32.PutPixel(x, 0, 0x80000000u | uint32_t(x + 1) * 0x10101u);
  // Cutting the source on the left moves the target by the same amount: source column -2 belongs
  // to target column 0, so source column 0 lands in column 2.
  s32.DrawTo(&d24, 0, 0, RECT{-2, 0, 10, 1});
  EXPECT_EQ(Px(d24, 1, 0), 0u);
  EXPECT_EQ(Px(d24, 2, 0), 0x010101u);
  EXPECT_EQ(Px(d24, 4, 0), 0x030303u);
  // Indexed pixels through the colour table.
  TDIB s8(2, 1, 8), t32(2, 1, 32);
  s8.PutPixel(0, 0, 0);
  s8.PutPixel(1, 0, 255);
  s8.DrawTo(&t32, 0, 0, RECT{0, 0, 2, 1});
  // No colour table was set, so this relies on the default one for 8 bits, where index 0 is black
  // and index 255 white.
  EXPECT_EQ(Px(t32, 0, 0), 0xFF000000u);
  EXPECT_EQ(Px(t32, 1, 0), 0xFFFFFFFFu);
  // CreateCopy copies the whole image; like every new surface it starts at 96 PPI.
  s24.SetPPI(144);
  std::unique_ptr<TDIB> c(s24.CreateCopy(true));
  EXPECT_EQ(c->BitCount(), 24);
  EXPECT_EQ(c->PPI(), 96);
  EXPECT_EQ(Px(*c, 3, 2), Px(s24, 3, 2));
}

TEST_F(Surface, SharingAndUnique) {
  TDIB a(4, 4, 32), b;
  a.FillRect(RECT{0, 0, 4, 4}, 0xFF112233, 256);
  // Assign shares the image and raises its reference count instead of copying pixels.
  b.Assign(&a);
  EXPECT_EQ(a.SharedImage(), b.SharedImage());
  EXPECT_EQ(a.SharedImage()->RefCount(), 2);
  // Unique(true) gives b an image of its own with the same pixels, so clearing b afterwards does
  // not reach a.
  b.Unique(true);
  EXPECT_NE(a.SharedImage(), b.SharedImage());
  EXPECT_EQ(Px(b, 3, 3), 0xFF112233u);
  b.FillRect(RECT{0, 0, 4, 4}, 0, 256);
  EXPECT_EQ(Px(a, 3, 3), 0xFF112233u);
  b.Assign(nullptr);
  EXPECT_TRUE(b.Empty());
}

TEST_F(Surface, EdgeRectLayout) {
  const uint32_t A = 0xFF0000AA, B = 0xFF00BB00;
  TDIB d(4, 3, 32);
  d.EdgeRect(RECT{0, 0, 4, 3}, A, B, 256);
  // A goes along the top and left, B along the right and bottom. B wins the two corners where they
  // meet, top right and bottom left.
  const uint32_t want[3][4] = {{A, A, A, B}, {A, 0, 0, B}, {B, B, B, B}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(d, x, y), want[y][x]) << x << "," << y;
  TDIB r(4, 1, 32);  // one row: the bottom row covers it whole
  r.EdgeRect(RECT{0, 0, 4, 1}, A, B, 256);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(r, x, 0), B) << x;
}

TEST_F(Surface, PremultiplyAndUnpremultiply) {
  TDIB d(4, 1, 32);
  d.PutPixel(0, 0, 0x80404040);  // alpha 128, colour 64
  d.PutPixel(1, 0, 0x00102030);  // alpha 0: untouched
  d.PutPixel(2, 0, 0xFF102030);  // alpha 255: untouched
  d.PutPixel(3, 0, 0x40000000);  // colour 0: untouched
  d.Unpremultiply(RECT{0, 0, 4, 1});
  EXPECT_EQ(Px(d, 0, 0), 0x807F7F7Fu);  // 64 * 255 div 128 = 127
  EXPECT_EQ(Px(d, 1, 0), 0x00102030u);
  EXPECT_EQ(Px(d, 2, 0), 0xFF102030u);
  EXPECT_EQ(Px(d, 3, 0), 0x40000000u);
  // 127 * 128 / 255 is about 63.7, so getting back to 64 depends on rounding; truncation would
  // lose one step.
  d.Premultiply(RECT{0, 0, 1, 1});
  EXPECT_EQ(Px(d, 0, 0), 0x80404040u);
}

TEST_F(Surface, ScaleRectSaturates) {
  TDIB d(2, 1, 32), e(2, 1, 24);
  d.PutPixel(0, 0, 0x80FF4010);
  d.ScaleRect(RECT{0, 0, 1, 1}, 1.5);
  // Alpha is scaled like the colours: 0x80 becomes 0xC0, while 0xFF would be 382 and stops at 255.
  EXPECT_EQ(Px(d, 0, 0), 0xC0FF6018u);
  d.ScaleRect(RECT{0, 0, 1, 1}, 0.5);
  // Fractions are cut off: 255 * 0.5 is 127.5 and becomes 0x7F. The red value lost to saturation
  // does not come back.
  EXPECT_EQ(Px(d, 0, 0), 0x607F300Cu);
  e.PutPixel(0, 0, 0xFF4010);
  e.ScaleRect(RECT{0, 0, 1, 1}, 1.5);
  EXPECT_EQ(Px(e, 0, 0), 0xFF6018u);
}

TEST_F(Surface, GrowAndTrim) {
  TDIB d(2, 2, 32);
  d.PutPixel(0, 0, 1);
  d.PutPixel(1, 0, 2);
  d.PutPixel(0, 1, 3);
  d.PutPixel(1, 1, 4);
  TDIB e;
  e.Assign(&d);
  // e needs its own pixels here, because d is grown in a different way further down from the same
  // starting image.
  e.Unique(true);
  // The rectangle holds margins, not coordinates: 1 left, 2 top, 1 right and 1 bottom turn 2 x 2
  // into 4 x 5. Here the new pixels repeat the nearest edge pixel, while the call on d fills them
  // with a colour.
  e.Grow(RECT{1, 2, 1, 1}, 1, 0);
  ASSERT_EQ(e.Width(), 4);
  ASSERT_EQ(e.Height(), 5);
  const uint32_t want1[5][4] = {{1, 1, 2, 2}, {1, 1, 2, 2}, {1, 1, 2, 2}, {3, 3, 4, 4}, {3, 3, 4, 4}};
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Px(e, x, y), want1[y][x]) << x << "," << y;
  d.Grow(RECT{-1, 1, 0, 0}, 0, 0xFFAAAAAA);  // cut one column on the left, add a row on top
  ASSERT_EQ(d.Width(), 1);
  ASSERT_EQ(d.Height(), 3);
  EXPECT_EQ(Px(d, 0, 0), 0xFFAAAAAAu);
  EXPECT_EQ(Px(d, 0, 1), 2u);
  EXPECT_EQ(Px(d, 0, 2), 4u);
  TDIB t(6, 5, 32);
  t.PutPixel(2, 1, 0xFF000000);
  t.PutPixel(3, 3, 0x01000000);
  // The kept box spans columns 2 to 3 and rows 1 to 3. An alpha of 1 is enough to hold a pixel,
  // and TrimLeft and TrimTop report how much was cut off in front.
  t.Trim();
  EXPECT_EQ(t.Width(), 2);
  EXPECT_EQ(t.Height(), 3);
  EXPECT_EQ(t.TrimLeft(), 2);
  EXPECT_EQ(t.TrimTop(), 1);
  EXPECT_EQ(Px(t, 0, 0), 0xFF000000u);
}

TEST_F(Surface, StretchToResamplesIntoTheClip) {
  TDIB s(2, 2, 32), d(6, 4, 32);
  s.PutPixel(0, 0, 0xFF0000FF);
  s.PutPixel(1, 0, 0xFF00FF00);
  s.PutPixel(0, 1, 0xFFFF0000);
  s.PutPixel(1, 1, 0xFFFFFFFF);
  d.SetClipRect(RECT{0, 0, 3, 4});
  s.StretchTo(&d, RECT{0, 0, 4, 4}, RECT{0, 0, 2, 2}, 2, 2, 0, 0, 1);
  // Each source pixel covers a 2 x 2 block of the target, and the expected values are pure source
  // colours without mixing across the block borders.
  EXPECT_EQ(Px(d, 1, 1), 0xFF0000FFu);
  EXPECT_EQ(Px(d, 2, 1), 0xFF00FF00u);
  EXPECT_EQ(Px(d, 2, 3), 0xFFFFFFFFu);
  EXPECT_EQ(Px(d, 3, 0), 0u);  // outside the clip
}

TEST_F(Surface, BoxBlurOnlyWhenTheMaskFits) {
  TDIB d(5, 5, 32);
  d.PutPixel(2, 2, 0xFFFFFFFF);
  d.BoxBlur(RECT{0, 0, 5, 5}, SIZE{3, 3}, POINT{1, 1});  // would reach outside: nothing
  EXPECT_EQ(Px(d, 2, 1), 0u);
  d.BoxBlur(RECT{1, 1, 4, 4}, SIZE{3, 3}, POINT{1, 1});
  // Each of the nine pixels in the rectangle has the white centre under its mask, so each averages
  // 255 / 9 = 28. The centre gets 28 too, so the sums must use the values from before the blur.
  EXPECT_EQ(Px(d, 1, 1), 0x1C1C1C1Cu);  // 255 / 9 rounded
  EXPECT_EQ(Px(d, 2, 2), 0x1C1C1C1Cu);
}

TEST_F(Surface, FramesOfAStrip) {
  struct { int width, vr, frame, left, w; } cases[] = {
      {1, 3, 0, 0, 1}, {9, 2, 0, 0, 5}, {9, 2, 1, 5, 5}, {30, 3, 2, 20, 10}, {30, -10, 2, 20, 10}, {10, 3, 1, 4, 4},
  };
  // A positive count divides the width and rounds up: 9 pixels in 2 frames give 5 each, so frame 1
  // spans 5 to 10 and passes the strip's end. A negative count is the frame width itself, so -10
  // puts frame 2 at 20.
  for (auto c : cases) {
    TDIBmp b(c.width, 4, 32);
    b.SetVRCount(c.vr);
    const RECT r = b.FrameRect(c.frame);
    EXPECT_EQ(r.left, c.left) << c.width << "/" << c.vr << " frame " << c.frame;
    EXPECT_EQ(r.Width(), c.w) << c.width << "/" << c.vr << " frame " << c.frame;
    EXPECT_EQ(r.Height(), 4);
  }
  TDIBmp n(30, 2, 32);
  n.SetVRCount(-7);
  // With a given frame width only whole frames count: 30 / 7 is 4, and the last 2 columns belong
  // to none.
  EXPECT_EQ(n.FrameCount(), 4);
}

TEST_F(Surface, RescaleKeepsFramesApart) {
  TDIBmp b(4, 2, 32);
  b.SetVRCount(2);
  b.FillRect(RECT{0, 0, 2, 2}, 0xFF0000FF, 256);
  b.FillRect(RECT{2, 0, 4, 2}, 0xFFFF0000, 256);
  // Lanczos reads several neighbours on each side, so filtering the strip in one go would mix blue
  // and red at the frame border.
  b.Rescale(2.5, 2.5, 0);  // Lanczos, frame by frame
  ASSERT_EQ(b.Width(), 10);
  ASSERT_EQ(b.Height(), 5);
  EXPECT_EQ(b.VRCount(), 2);
  for (int y = 0; y < 5; ++y) {
    EXPECT_EQ(Px(b, 4, y), 0xFF0000FFu);  // frame 0's last column, no red bleeding in
    EXPECT_EQ(Px(b, 5, y), 0xFFFF0000u);
  }
  TDIBmp p(8, 8, 32);
  // The image is resized with its resolution: 8 * 144 / 96 = 12.
  p.SetImagePPI(144, 1);
  EXPECT_EQ(p.PPI(), 144);
  EXPECT_EQ(p.Width(), 12);
  p.SetImagePPI(50, 1);  // below 96: 96
  EXPECT_EQ(p.PPI(), 96);
  EXPECT_EQ(p.Width(), 8);
  // Scales that give no surface fail and leave it as it was.
  EXPECT_THROW(p.Rescale(0, 1, 0), EInvalidOperation);
  EXPECT_THROW(p.Rescale(std::nan(""), 1, 0), EInvalidOperation);
  EXPECT_THROW(p.Rescale(1e12, 1e12, 0), EOutOfResources);
  EXPECT_EQ(p.Width(), 8);
  EXPECT_EQ(p.Height(), 8);
}

TEST_F(Surface, StripsDrawByTheirMode) {
  TDIBmp b(2, 1, 32);
  b.PutPixel(0, 0, 0x80000080);  // half-transparent blue, premultiplied
  b.PutPixel(1, 0, 0x00000000);
  TDIB d32(2, 1, 32), d24(2, 1, 24);
  d32.FillRect(RECT{0, 0, 2, 1}, 0xFF00FF00, 256);
  d24.FillRect(RECT{0, 0, 2, 1}, 0x00FF00, 256);
  b.DrawOnto(&d32, 0, 0, RECT{0, 0, 2, 1});  // dmNormal copies
  EXPECT_EQ(Px(d32, 0, 0), 0x80000080u);
  // The plain copy has replaced the green background, so it is filled again before blending.
  d32.FillRect(RECT{0, 0, 2, 1}, 0xFF00FF00, 256);
  b.SetDrawMode(dmAlphaBlend);
  b.DrawOnto(&d32, 0, 0, RECT{0, 0, 2, 1});
  b.DrawOnto(&d24, 0, 0, RECT{0, 0, 2, 1});
  EXPECT_EQ(Px(d32, 0, 0), 0xFF007F80u);  // 128 + 0, 0 + 256 * 127 / 256, alpha 128 + 127
  EXPECT_EQ(Px(d32, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(Px(d24, 0, 0), 0x007F80u);
  EXPECT_EQ(Px(d24, 1, 0), 0x00FF00u);
}

TEST_F(Surface, BitmapListTakesFrameSizes) {
  TDIBmpList list(nullptr);
  TDIBmp strip(30, 7, 32);
  strip.SetVRCount(3);
  list.SetGlyph(&strip);
  EXPECT_EQ(list.Glyph()->VRCount(), 3);
  // The default size is that of one frame, 30 / 3 = 10 by 7, and not that of the strip. The frame
  // count must therefore be set before SetGlyph.
  EXPECT_EQ(list.DefaultWidth(), 10);
  EXPECT_EQ(list.DefaultHeight(), 7);
  EXPECT_EQ(list.Glyph()->SharedImage(), strip.SharedImage());
}

TEST_F(Surface, ScratchPoolReusesFreeSurfaces) {
  TDIB* a = AcquireScratchDIB(100, 50, true);
  EXPECT_GE(a->Width(), 100);
  // A pooled surface may be larger than requested, so the clip, not Width or Height, tells the
  // borrower which area was asked for.
  EXPECT_EQ(a->ClipRect(), (RECT{0, 0, 100, 50}));
  ReleaseScratchDIB(a);
  EXPECT_EQ(a->ClipRect().left, 2147483647);
  EXPECT_EQ(a->Bits(), nullptr);  // a memory image gives its pixels back
  TDIB* b = AcquireScratchDIB(10, 10, true);
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->ClipRect(), (RECT{0, 0, 10, 10}));
  // The pixels dropped on release are made again when the surface is lent out.
  EXPECT_NE(b->Bits(), nullptr);
  TDIB* c = AcquireScratchDIB(0, -3, true);  // a new one while b is lent; sizes at least 1
  EXPECT_NE(c, b);
  EXPECT_EQ(c->ClipRect(), (RECT{0, 0, 1, 1}));
  EXPECT_EQ(ScratchDIBCount(), 2);
  // A lent surface stays lent whatever clip its user gives it.
  c->SetClipRect(RECT{2147483647, 0, 2147483647, 1}, 0);
  // The clip just set on c has the same left edge as a released surface, so the pool must not tell
  // free from lent by the clip.
  TDIB* d = AcquireScratchDIB(1, 1, true);
  EXPECT_NE(d, c);
  ReleaseScratchDIB(d);
  ReleaseScratchDIB(c);
  ReleaseScratchDIB(c);  // given back twice: the second does nothing
  EXPECT_EQ(AcquireScratchDIB(1, 1, true), c);
  // If the double release had entered c twice, this call would hand c out again to a second user.
  EXPECT_EQ(AcquireScratchDIB(1, 1, true), d);
  ReleaseScratchDIB(c);
  ReleaseScratchDIB(d);
  ReleaseScratchDIB(nullptr);
  ClearScratchDIBs();  // b is still lent: it stays valid until given back
  EXPECT_EQ(ScratchDIBCount(), 0);
  b->FillRect(RECT{0, 0, 10, 10}, 0xFFFFFFFF, 256);
  ReleaseScratchDIB(b);
  // A pooled surface that cannot be made.
  try {
    // At 4 bytes a pixel this asks for 19.6 billion bytes. The pool reports it as EInvalidGraphic,
    // while the constructor throws EOutOfResources for the same size.
    AcquireScratchDIB(70000, 70000, true);
    FAIL() << "no exception";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Invalid DIB");
  }
  // The failed request must not leave a half-made entry behind in the pool.
  EXPECT_EQ(ScratchDIBCount(), 0);
}

TEST_F(Surface, FailuresCarryTheLibraryTexts) {
  try {
    TDIB d(70000, 70000, 32);
    FAIL() << "no exception";
  } catch (const EOutOfResources& e) {
    EXPECT_STREQ(e.what(), "DIB cannot be made");
  }
  EXPECT_THROW(TDIB(2, 2, 7), EInvalidGraphic);
  // A failed new image leaves the surface as it was.
  TDIB d(3, 3, 32);
  d.PutPixel(1, 1, 42);
  // The new image has to exist before the old one is let go; otherwise size and pixels would be
  // lost on failure.
  EXPECT_THROW(d.SetFormat(70000, 70000, 32), EOutOfResources);
  EXPECT_EQ(d.Width(), 3);
  EXPECT_EQ(Px(d, 1, 1), 42u);
}

TEST_F(Surface, SurfaceOverCallerMemory) {
  std::vector<uint32_t> mem(4 * 3, 0);
  // The stride of 16 bytes is 4 pixels of 4 bytes. The surface works directly on mem, which must
  // outlive it.
  std::unique_ptr<TDIB> d(TDIB::CreateOnBits(mem.data(), 4, 3, 16, 32));
  EXPECT_TRUE(d->External());
  d->FillRect(RECT{1, 1, 3, 2}, 0xFFABCDEF, 256);
  // Column 1 of row 1 is element 1 * 4 + 1 = 5; the fill also covers element 6 and leaves 4 alone.
  EXPECT_EQ(mem[5], 0xFFABCDEFu);
  EXPECT_EQ(mem[4], 0u);
  std::unique_ptr<TDIB> e(TDIB::CreateOnBits(mem.data(), 4, 3, 16, 32));
  e->SetFormat(5, 5, 32);  // pixels of its own now
  EXPECT_FALSE(e->External());
  e.reset();
  d.reset();
  EXPECT_EQ(mem[6], 0xFFABCDEFu);  // still the caller's
}

}  // namespace

namespace {

using SystemImages = DIBTest;

TEST_F(SystemImages, DeviceContextCopiesAndBlends) {
  TDIB g(8, 4, 32, false);
  ASSERT_FALSE(g.MemoryImage());
  ASSERT_NE(g.DC(), nullptr);
  TDIB m(8, 4, 32, true);
  m.FillRect(RECT{0, 0, 8, 4}, 0x80402010, 256);
  m.PutPixel(0, 0, 0xFF0000FF);
  // A memory image reaches a device context row by row.
  m.DrawToDC(g.DC(), 2, 1, RECT{0, 0, 3, 2});
  EXPECT_EQ(Px(g, 2, 1), 0xFF0000FFu);
  EXPECT_EQ(Px(g, 3, 2), 0x80402010u);
  EXPECT_EQ(Px(g, 5, 1), 0u);
  EXPECT_EQ(Px(g, 1, 1), 0u);
  // Premultiplied alpha blending with a constant on top.
  TDIB dst(8, 4, 32, false);
  dst.FillRect(RECT{0, 0, 8, 4}, 0xFFFFFFFF, 256);
  // The source starts at (1, 1) to leave out the opaque pixel at (0, 0), so the result comes from
  // the half-transparent colour alone.
  m.AlphaBlendToDC(dst.DC(), 0, 0, RECT{1, 1, 3, 3}, 255);
  const uint32_t v = Px(dst, 0, 0);
  // 16 from the source plus 127 left of the white gives 143. The system does this blend, so a
  // rounding difference of 1 is accepted.
  EXPECT_NEAR(Byte(v, 0), 0x10 + 255 * 127 / 255, 1);
  EXPECT_EQ(Byte(v, 3), 255);
  EXPECT_EQ(Px(dst, 2, 0), 0xFFFFFFFFu);
  // A system image copies through BitBlt.
  g.DrawToDC(dst.DC(), 0, 0, RECT{0, 0, 8, 4});
  EXPECT_EQ(Px(dst, 2, 1), 0xFF0000FFu);
  // Nothing for opacity 0 or an empty rectangle.
  m.AlphaBlendToDC(dst.DC(), 0, 0, RECT{0, 0, 0, 0}, 255);
  m.AlphaBlendToDC(dst.DC(), 0, 0, RECT{0, 0, 8, 4}, 0);
  EXPECT_EQ(Px(dst, 2, 1), 0xFF0000FFu);
}

TEST_F(SystemImages, KindConversionsKeepPixels) {
  TDIB m(5, 3, 32, true);
  m.PutPixel(4, 2, 0x12345678);
  m.ToGDIImage();
  EXPECT_FALSE(m.MemoryImage());
  EXPECT_EQ(Px(m, 4, 2), 0x12345678u);
  m.ToMemoryImage();
  EXPECT_TRUE(m.MemoryImage());
  EXPECT_EQ(Px(m, 4, 2), 0x12345678u);
  // The scratch pool never hands a memory image out for a system request.
  TDIB* a = AcquireScratchDIB(4, 4, true);
  ReleaseScratchDIB(a);
  TDIB* g = AcquireScratchDIB(4, 4, false);
  EXPECT_NE(g, a);
  EXPECT_FALSE(g->MemoryImage());
  ReleaseScratchDIB(g);
  EXPECT_NE(g->Bits(), nullptr);  // system images keep their pixels in the pool
  TDIB* again = AcquireScratchDIB(2, 2, true);  // a memory request takes either
  EXPECT_TRUE(again == a || again == g);
  ReleaseScratchDIB(again);
}

TEST_F(SystemImages, CanvasIsBoundToTheImage) {
  TDIB d(4, 4, 32, true);
  // Drawing through a canvas needs a device context, so asking for one turns the memory image into
  // a system image.
  TCanvas* c = d.Canvas();
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(d.MemoryImage());
  EXPECT_EQ(c->Handle(), d.DC());
  d.SetFormat(6, 6, 32);  // a new image: the canvas follows it
  // The pointer c was taken before the format change and must stay usable, now with the new
  // image's device context.
  EXPECT_EQ(c->Handle(), d.SharedImage()->DC);
}

TEST_F(SystemImages, DrawStretchesOntoACanvas) {
  TDIB target(8, 8, 32, false);
  TDIB src(2, 2, 32, true);  // a memory image goes through a system copy
  src.PutPixel(0, 0, 0xFF0000FF);
  src.PutPixel(1, 0, 0xFF00FF00);
  src.PutPixel(0, 1, 0xFFFF0000);
  src.PutPixel(1, 1, 0xFFFFFFFF);
  src.MoveOrigin(1, 1);  // the whole image is drawn, whatever the origin
  src.Draw(target.Canvas(), RECT{2, 2, 6, 6});
  EXPECT_EQ(Px(target, 2, 2), 0xFF0000FFu);
  EXPECT_EQ(Px(target, 5, 2), 0xFF00FF00u);
  EXPECT_EQ(Px(target, 5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(Px(target, 1, 1), 0u);
  EXPECT_EQ(Px(target, 6, 6), 0u);
  TDIB().Draw(target.Canvas(), RECT{0, 0, 8, 8});  // empty: nothing
  EXPECT_EQ(Px(target, 0, 0), 0u);
}

}  // namespace

namespace {

// This test stands outside the fixture because the fixture's own DIBmpStartup would keep the count
// above zero, and the final cleanup would never be reached.
TEST(DIBmpUnit, StartupIsCountedAndSurfacesOutliveIt) {
  DIBmpStartup();
  DIBmpStartup();
  // This undoes one of two startups, so the unit stays up.
  DIBmpCleanup();
  EXPECT_TRUE(DIBmpStarted());
  auto kept = std::make_unique<TDIB>();
  TDIB* lent = AcquireScratchDIB(3, 3, true);
  DIBmpCleanup();  // the last user: pool and empty image go; the surface keeps its own reference
  EXPECT_FALSE(DIBmpStarted());
  EXPECT_TRUE(kept->Empty());
  // Destroying the surface after the last cleanup must still work, as it releases an image the
  // unit itself no longer holds.
  kept.reset();
  (void)lent;  // freed with the pool
  EXPECT_THROW(TDIB(), EInvalidOperation);
  // The pool reports the stopped unit with its own exception type, unlike the constructor above.
  EXPECT_THROW(AcquireScratchDIB(1, 1, true), EInvalidGraphic);
}

}  // namespace

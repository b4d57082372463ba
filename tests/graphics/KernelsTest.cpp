// Row kernels: exact results whatever the row length.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/vector/PixelKernels.h"

namespace {

// Runs the pixel kernels on small buffers and compares the bytes with values worked out by hand or
// by a simple formula in the test. Images are passed as a pointer with a stride in bytes, and
// single-row calls can pass 0 for the stride. Resize also reports by its result whether it
// accepted the arguments.
TEST(PixelKernels, DepthCopiesDropOrSetAlpha) {
  // Odd widths catch any batch-remainder fault.
  for (int w : {1, 7, 33}) {
    // The 9s in d32 make sure the alpha of 255 is really written by the copy.
    std::vector<uint8_t> s32(size_t(w) * 4), d24(size_t(w) * 3), d32(size_t(w) * 4, 9);
    for (size_t i = 0; i < s32.size(); ++i) s32[i] = uint8_t(i * 37 + 1);
    pk::CopyRows32To24({s32.data(), 0}, {d24.data(), 0}, w, 1);
    // Reads the output of the first copy, so the colours must survive the whole round trip.
    pk::CopyRows24To32({d24.data(), 0}, {d32.data(), 0}, w, 1);
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(d24[size_t(3 * x + c)], s32[size_t(4 * x + c)]);
        EXPECT_EQ(d32[size_t(4 * x + c)], s32[size_t(4 * x + c)]);
      }
      EXPECT_EQ(d32[size_t(4 * x + 3)], 255);
    }
  }
}

TEST(PixelKernels, PremultiplyRoundsToNearest) {
  std::vector<uint8_t> px;
  for (int a = 0; a < 256; a += 5)
    for (int v : {0, 1, 127, 128, 200, 255}) px.insert(px.end(), {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(a)});
  std::vector<uint8_t> out = px;
  pk::Premultiply32({out.data(), 0}, int(px.size() / 4), 1);
  // The three colour bytes are equal, so checking the first is enough. For example, 127 at alpha 5
  // is 2.49 and gives 2.
  for (size_t i = 0; i < px.size(); i += 4)
    EXPECT_EQ(out[i], uint8_t(std::lround(px[i] * px[i + 3] / 255.0))) << int(px[i]) << " a " << int(px[i + 3]);
}

TEST(PixelKernels, ConstantMultiplyWithShift) {
  std::vector<uint8_t> px = {10, 100, 200, 255, 0, 1};
  // The factor is 192 / 2^7. The 200 becomes 300 and is held at 255; the 1 becomes 1.5 and rounds
  // up to 2.
  pk::MulCScale24({px.data(), 0}, 2, 1, 192, 7);  // x 1.5, saturating
  EXPECT_EQ((std::vector<uint8_t>{15, 150, 255, 255, 0, 2}), px);
}

TEST(PixelKernels, NearestResizeReplicatesPixels) {
  const uint8_t src[4] = {10, 20, 30, 40};  // 2 x 2, one channel
  std::vector<uint8_t> dst(16);
  ASSERT_TRUE(pk::Resize({src, 2}, 0, 0, 2, 2, {dst.data(), 4}, 0, 0, 4, 4, 1, 2, 2, 0, 0, pk::RS_Nearest));
  EXPECT_EQ((std::vector<uint8_t>{10, 10, 20, 20, 10, 10, 20, 20, 30, 30, 40, 40, 30, 30, 40, 40}), dst);
}

TEST(PixelKernels, SuperSamplingAveragesBlocks) {
  std::vector<uint8_t> src(4 * 4 * 4);
  // Four flat 2 x 2 blocks: 100 and 200 on top, 120 and 220 below.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 4; ++c) src[size_t((y * 4 + x) * 4 + c)] = uint8_t((x < 2 ? 100 : 200) + (y < 2 ? 0 : 20));
  std::vector<uint8_t> dst(2 * 2 * 4);
  ASSERT_TRUE(pk::Resize({src.data(), 16}, 0, 0, 4, 4, {dst.data(), 8}, 0, 0, 2, 2, 4, 0.5, 0.5, 0, 0, pk::RS_Super));
  EXPECT_EQ(dst[0], 100);
  EXPECT_EQ(dst[4], 200);
  EXPECT_EQ(dst[8], 120);
  EXPECT_EQ(dst[12 + 3], 220);
  // Uneven factor: each output is a weighted mean, never outside the input range.
  std::vector<uint8_t> d3(3 * 3 * 4);
  ASSERT_TRUE(pk::Resize({src.data(), 16}, 0, 0, 4, 4, {d3.data(), 12}, 0, 0, 3, 3, 4, 0.75, 0.75, 0, 0, pk::RS_Super));
  EXPECT_EQ(d3[0], 100);
  // An output pixel spans 4/3 source pixels. The middle one covers 1.33 to 2.67, two thirds of a
  // pixel from each column, so 100 and 200 average to 150.
  EXPECT_EQ(d3[4], 150);  // straddles the two columns equally
}

TEST(PixelKernels, LanczosKeepsFlatImagesFlatAndStaysInsideTheSource) {
  std::vector<uint8_t> src(8 * 8 * 3, 77);
  // A bright neighbour outside the source rectangle must not bleed in.
  for (int y = 0; y < 8; ++y)
    for (int c = 0; c < 3; ++c) src[size_t((y * 8 + 7) * 3 + c)] = 255;
  std::vector<uint8_t> dst(13 * 13 * 3);
  // The source rectangle is 7 wide, which leaves out the bright column 7. A flat result also needs
  // filter weights that add up to one at the borders.
  ASSERT_TRUE(pk::Resize({src.data(), 24}, 0, 0, 7, 8, {dst.data(), 39}, 0, 0, 13, 13, 3, 13.0 / 7, 13.0 / 8, 0, 0,
                         pk::RS_Lanczos | pk::RS_SubpixelEdge));
  for (uint8_t v : dst) ASSERT_EQ(v, 77);
}

// Each call has one bad argument: 2 channels, a zero scale factor, and an unknown mode 3.
TEST(PixelKernels, ResizeRejectsBadArguments) {
  uint8_t px[4] = {};
  EXPECT_FALSE(pk::Resize({px, 4}, 0, 0, 1, 1, {px, 4}, 0, 0, 1, 1, 2, 1, 1, 0, 0, pk::RS_Nearest));
  EXPECT_FALSE(pk::Resize({px, 4}, 0, 0, 1, 1, {px, 4}, 0, 0, 1, 1, 4, 0, 1, 0, 0, pk::RS_Nearest));
  EXPECT_FALSE(pk::Resize({px, 4}, 0, 0, 1, 1, {px, 4}, 0, 0, 1, 1, 4, 1, 1, 0, 0, 3));
}

TEST(PixelKernels, BoxFilterIsTheRoundedWindowMean) {
  // 5 x 3 image, filter the middle 3 x 1 with a 3 x 3 mask anchored at its centre.
  std::vector<uint8_t> px(5 * 3 * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i);
  // The filter works in place, so the expected means need the untouched pixels.
  const std::vector<uint8_t> orig = px;
  pk::BoxFilter32({px.data(), 20}, 1, 1, 3, 1, 3, 3, 1, 1);
  for (int x = 1; x < 4; ++x)
    for (int c = 0; c < 4; ++c) {
      int sum = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += orig[size_t(((1 + dy) * 5 + x + dx) * 4 + c)];
      // Adding 4 before dividing by 9 rounds the mean to the nearest integer.
      EXPECT_EQ(px[size_t((5 + x) * 4 + c)], (sum + 4) / 9);
    }
  EXPECT_EQ(px[0], orig[0]);  // outside the rectangle untouched
}

}  // namespace

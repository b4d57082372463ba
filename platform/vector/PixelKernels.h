#pragma once
// Row kernels of the bitmap surfaces: copies between depths, solid sets, the
// constant-alpha composite, premultiplication, the 24-bit constant multiply,
// resampling and the in-place box filter. Plain loops over whole rows written
// for the compiler's vectoriser; every result is exact per pixel, whatever the
// number of pixels processed together.
#include <cstddef>
#include <cstdint>

namespace pk {

// A block of rows: address of the first pixel, bytes between rows.
struct TRows {
  uint8_t* Bits;
  ptrdiff_t Stride;
};
struct TConstRows {
  const uint8_t* Bits;
  ptrdiff_t Stride;
};

// Same-depth copy of `rowBytes` bytes in each of `height` rows (1, 3, 4 bytes per pixel alike).
void CopyRows(TConstRows src, TRows dst, int rowBytes, int height);
// 32 -> 24: alpha dropped.
void CopyRows32To24(TConstRows src, TRows dst, int width, int height);
// 24 -> 32: alpha := 255.
void CopyRows24To32(TConstRows src, TRows dst, int width, int height);

// Fill with one colour: 32-bit words, or the low three bytes of `color` at 24 bits.
void SetRows32(TRows dst, int width, int height, uint32_t color);
void SetRows24(TRows dst, int width, int height, uint32_t color);

// Premultiplied "over" with constant alpha: the source weighted by alpha / 255,
// the destination by 255 (its own alpha is kept in the sum). 32-bit only.
void OverConstAlpha32(TConstRows src, TRows dst, int width, int height, int alpha);

// Each of blue, green, red := round(byte * alpha / 255).
void Premultiply32(TRows rows, int width, int height);

// byte := round(byte * w / 2^shift) saturated (w < 256), on `width` 3-byte pixels.
void MulCScale24(TRows rows, int width, int height, int w, int shift);

// Interpolation kinds, numbered as the image library numbers them.
enum : int {
  RS_Nearest = 1,
  RS_Super = 8,
  RS_Lanczos = 16,
  RS_SubpixelEdge = 0x40000000,
};

// Resamples the source rectangle (sx, sy, sw, sh) into the destination
// rectangle (dx, dy, dw, dh) of 1-, 3- or 4-channel 8-bit pixels. A
// destination column X maps back to source position (X - offsetX) / scaleX
// (the same in y): destination x = source x * scale + offset. Samples never
// leave the source rectangle (edges replicate), so neighbouring frames of a
// strip do not bleed. Answers false on bad arguments (nothing written).
bool Resize(TConstRows src, int sx, int sy, int sw, int sh, TRows dst, int dx, int dy, int dw,
            int dh, int channels, double scaleX, double scaleY, double offsetX, double offsetY,
            int interpolation);

// In-place box filter over (x, y, w, h) of 4-channel pixels: each pixel becomes
// the rounded mean of the mask window placed with `anchor` on it. The caller
// makes sure the window never leaves the buffer.
void BoxFilter32(TRows rows, int x, int y, int w, int h, int maskW, int maskH, int anchorX,
                 int anchorY);

}  // namespace pk

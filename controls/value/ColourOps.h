#pragma once
// The colour arithmetic every control shares. Colours are control colours (red
// in the low byte, blue in bits 16..23); "per channel" means red, green and
// blue, whose arithmetic is symmetric, so Brighten, Blend and Multiply serve
// surface colours (blue low, alpha on top) as well. Luma16 and the HLS
// conversions read the control layout.
#include <cstdint>

#include "platform/classlib/Graphics.h"

// Each channel + Delta, clamped to 0..255; the top byte unchanged.
uint32_t Brighten(uint32_t C, int Delta);
// Per channel B + floor((A - B) * T / 256), clamped; the top byte of B.
// T = 0 gives B, 256 gives A.
uint32_t Blend(uint32_t A, uint32_t B, int T);
// Each of the four bytes * F / 256 rounded down, clamped to 0..255.
uint32_t Multiply(uint32_t C, int F);
// 19595 R + 38470 G + 7471 B: 0..16711680 (white), luminance in units of 2^-24.
uint32_t Luma16(uint32_t C);
// 4899 R + 9617 G + 1868 B (weights sum to 16384): the contrast-mixing luma.
uint32_t Luma14(uint32_t C);

// Dark and light shades of C whose distance grows with C's luminance:
// X = Luma16(C) / 2^24; Dark = Brighten(C, -Round(X * Down)), Light = Brighten(C, Round(X * Up)).
struct TBevelPair {
  uint32_t Dark, Light;
};
TBevelPair BevelPair(uint32_t C, int Down, int Up);

// The bevel colours of borders and frames (16 bytes): Level = Depth * Luma16(Base) / 2^24.
struct TBevelColors {
  uint32_t Base = 0, Dark = 0, Light = 0;
  float Level = 0;
  // Brighten(Base, Round(Level * F)).
  uint32_t Shade(double F) const;
};
static_assert(sizeof(TBevelColors) == 16);
inline constexpr int DefaultBevelDepth = 86;
TBevelColors MakeBevelColors(uint32_t Base, int Depth = DefaultBevelDepth);

// Hue, lightness and saturation in 0..1. S = 0 gives grey L; channels Round(x * 255).
uint32_t HLSToRGB(double H, double L, double S);
void RGBToHLS(uint32_t C, double& H, double& L, double& S);

// A control colour resolved to red-low RGB: system colours through the colour
// table; -1 is white (the "full" colour of colour properties that default to it).
uint32_t ResolveColor(TColor C);
// The same as an opaque surface colour.
uint32_t ColorToSurface(TColor C);

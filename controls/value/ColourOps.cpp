/*
 * Does arithmetic on packed colours with red in the low byte and keeps no state between calls.
 * Channels are widened, changed and clamped to 0..255, so none spills into its neighbour. Bevel
 * depths are scaled by the base colour's brightness before reaching Brighten, so darker colours
 * get shallower edges.
 */
#include "controls/value/ColourOps.h"

#include <algorithm>
#include <cmath>

#include "controls/framework/QuickDispMetrics.h"
#include "platform/classlib/SysUtils.h"

namespace {

inline int Chan(uint32_t C, int K) { return int((C >> (8 * K)) & 0xFF); }
inline uint32_t Clamp255(int64_t V) { return uint32_t(std::clamp<int64_t>(V, 0, 255)); }

}  // namespace

uint32_t Brighten(uint32_t C, int Delta) {
  uint32_t out = C & 0xFF000000u;
  for (int k = 0; k < 3; ++k) out |= Clamp255(int64_t(Chan(C, k)) + Delta) << (8 * k);
  return out;
}

// T = 256 gives A and T = 0 gives B, whose top byte is kept throughout. Flooring shows on falling
// channels: A = 0, B = 255, T = 128 gives 255 - 128 = 127.
uint32_t Blend(uint32_t A, uint32_t B, int T) {
  uint32_t out = B & 0xFF000000u;
  for (int k = 0; k < 3; ++k) {
    const int64_t b = Chan(B, k), d = (int64_t(Chan(A, k)) - b) * T;
    out |= Clamp255(b + (d >> 8)) << (8 * k);  // arithmetic shift: floor
  }
  return out;
}

// F = 256 leaves C unchanged; unlike in Brighten, the top byte is scaled too.
uint32_t Multiply(uint32_t C, int F) {
  uint32_t out = 0;
  for (int k = 0; k < 4; ++k) out |= Clamp255((int64_t(Chan(C, k)) * F) >> 8) << (8 * k);
  return out;
}

uint32_t Luma16(uint32_t C) { return 19595u * uint32_t(Chan(C, 0)) + 38470u * uint32_t(Chan(C, 1)) + 7471u * uint32_t(Chan(C, 2)); }

uint32_t Luma14(uint32_t C) { return 4899u * uint32_t(Chan(C, 0)) + 9617u * uint32_t(Chan(C, 1)) + 1868u * uint32_t(Chan(C, 2)); }

TBevelPair BevelPair(uint32_t C, int Down, int Up) {
  const double X = Luma16(C) / 16777216.0;
  return {Brighten(C, -RoundEven(X * Down)), Brighten(C, RoundEven(X * Up))};
}

uint32_t TBevelColors::Shade(double F) const { return Brighten(Base, RoundEven(double(Level) * F)); }

TBevelColors MakeBevelColors(uint32_t Base, int Depth) {
  TBevelColors b;
  b.Base = Base;
  // Level stays unrounded so that Shade rounds only once, after applying its factor. White with
  // Depth 64 gives 63.75, hence Dark channels of 191.
  b.Level = float(double(Depth) * Luma16(Base) / 16777216.0);
  b.Dark = Brighten(Base, -RoundEven(b.Level));
  b.Light = Brighten(Base, RoundEven(b.Level));
  return b;
}

namespace {

double HueChannel(double M1, double M2, double H) {
  // Wraps the hue into 0..1, since the caller's shifts by a third can leave that range.
  H -= std::floor(H);
  if (H < 1.0 / 6) return M1 + (M2 - M1) * H * 6;
  if (H < 0.5) return M2;
  if (H < 2.0 / 3) return M1 + (M2 - M1) * (2.0 / 3 - H) * 6;
  return M1;
}

uint32_t Channel255(double V) { return Clamp255(RoundEven(V * 255)); }

}  // namespace

uint32_t HLSToRGB(double H, double L, double S) {
  double r = L, g = L, b = L;
  if (S != 0) {
    const double m2 = L <= 0.5 ? L * (1 + S) : L + S - L * S;
    const double m1 = 2 * L - m2;
    r = HueChannel(m1, m2, H + 1.0 / 3);
    g = HueChannel(m1, m2, H);
    b = HueChannel(m1, m2, H - 1.0 / 3);
  }
  return Channel255(r) | (Channel255(g) << 8) | (Channel255(b) << 16);
}

void RGBToHLS(uint32_t C, double& H, double& L, double& S) {
  const double r = Chan(C, 0) / 255.0, g = Chan(C, 1) / 255.0, b = Chan(C, 2) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  L = (mx + mn) / 2;
  H = S = 0;
  // Greys leave with zero hue and saturation, before d = 0 would be a divisor.
  if (mx == mn) return;
  const double d = mx - mn;
  S = L <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double h;
  if (r == mx) h = (g - b) / d;
  else if (g == mx) h = 2 + (b - r) / d;
  else h = 4 + (r - g) / d;
  h /= 6;
  // Red hues leaning to blue come out negative and wrap to just below 1.
  H = h - std::floor(h);
}

uint32_t ResolveColor(TColor C) {
  // -1 becomes white here, before ColorToRGB sees it.
  if (C == -1) return 0xFFFFFFu;
  return ColorToRGB(C) & 0xFFFFFFu;
}

uint32_t ColorToSurface(TColor C) { return ControlColorToSurface(ResolveColor(C)); }

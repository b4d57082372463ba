/*
 * Runs per-pixel loops over blocks of 8-bit pixels given as a base address and a byte stride, so a
 * caller can point at a sub-rectangle of a larger surface. Nothing is kept between calls, and a
 * zero or negative size writes nothing. Resize works one axis at a time: BuildTaps turns each axis
 * into source positions with weights, a horizontal pass stores weighted rows as floats, and a
 * vertical pass mixes those rows and rounds once at the end. BoxFilter32 sums columns first and
 * then adds neighbouring column sums.
 */
#include "platform/vector/PixelKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <vector>

// Row loops are written for the vectoriser; let it weigh them by cost, not only the cheapest cases.
#pragma GCC optimize("vect-cost-model=dynamic")

namespace pk {

void CopyRows(TConstRows src, TRows dst, int rowBytes, int height) {
  // A negative count would turn into a huge size_t in the memmove below.
  if (rowBytes <= 0) return;
  for (int y = 0; y < height; ++y)
    std::memmove(dst.Bits + y * dst.Stride, src.Bits + y * src.Stride, size_t(rowBytes));
}

// __restrict promises the compiler that the two rows do not overlap, so this cannot convert a row
// in place.
static void Row32To24(const uint8_t* __restrict s, uint8_t* __restrict d, int width) {
  for (int x = 0; x < width; ++x) {
    d[3 * x] = s[4 * x];
    d[3 * x + 1] = s[4 * x + 1];
    d[3 * x + 2] = s[4 * x + 2];
  }
}

void CopyRows32To24(TConstRows src, TRows dst, int width, int height) {
  for (int y = 0; y < height; ++y) Row32To24(src.Bits + y * src.Stride, dst.Bits + y * dst.Stride, width);
}

static void Row24To32(const uint8_t* __restrict s, uint8_t* __restrict d, int width) {
  for (int x = 0; x < width; ++x) {
    d[4 * x] = s[3 * x];
    d[4 * x + 1] = s[3 * x + 1];
    d[4 * x + 2] = s[3 * x + 2];
    d[4 * x + 3] = 255;
  }
}

void CopyRows24To32(TConstRows src, TRows dst, int width, int height) {
  for (int y = 0; y < height; ++y) Row24To32(src.Bits + y * src.Stride, dst.Bits + y * dst.Stride, width);
}

// A row of one 32-bit word is wmemset's job (wchar_t is 32 bits here): the C
// library picks the widest stores the processor has.
static_assert(sizeof(wchar_t) == sizeof(uint32_t));
// The width test keeps a negative width from becoming a huge size_t count.
static void SetRow32(uint32_t* d, int width, uint32_t color) {
  if (width > 0) std::wmemset(reinterpret_cast<wchar_t*>(d), wchar_t(color), size_t(width));
}

void SetRows32(TRows dst, int width, int height, uint32_t color) {
  for (int y = 0; y < height; ++y)
    SetRow32(reinterpret_cast<uint32_t*>(dst.Bits + y * dst.Stride), width, color);
}

void SetRows24(TRows dst, int width, int height, uint32_t color) {
  const uint8_t b = uint8_t(color), g = uint8_t(color >> 8), r = uint8_t(color >> 16);
  for (int y = 0; y < height; ++y) {
    uint8_t* __restrict d = dst.Bits + y * dst.Stride;
    for (int x = 0; x < width; ++x) {
      d[3 * x] = b;
      d[3 * x + 1] = g;
      d[3 * x + 2] = r;
    }
  }
}

// round(v / 255) for v in 0..65025, exactly.
static inline uint32_t Div255Round(uint32_t v) {
  // Adding 128 rounds to nearest, and v >> 8 corrects for dividing by 256 instead of 255. For v =
  // 65025: 65153 + 254 = 65407, and 65407 >> 8 = 255.
  v += 128;
  return (v + (v >> 8)) >> 8;
}

static void OverRow(const uint8_t* __restrict s, uint8_t* __restrict d, int width, uint32_t alpha) {
  for (int x = 0; x < width; ++x) {
    // The source's effective alpha, which decides how much of the destination stays. With pixel
    // alpha 255, constant alpha 128, source byte 200 and destination byte 100: sa = 128, and the
    // result is 100 + 50 = 150.
    const uint32_t sa = Div255Round(s[4 * x + 3] * alpha);
    for (int c = 0; c < 4; ++c) {
      const uint32_t v = Div255Round(s[4 * x + c] * alpha) + Div255Round(d[4 * x + c] * (255 - sa));
      // A premultiplied source cannot pass 255 here; the clamp stops a wrap where a colour byte
      // exceeds its own alpha.
      d[4 * x + c] = uint8_t(v > 255 ? 255 : v);
    }
  }
}

void OverConstAlpha32(TConstRows src, TRows dst, int width, int height, int alpha) {
  if (alpha <= 0) return;
  const uint32_t a = uint32_t(std::min(alpha, 255));
  for (int y = 0; y < height; ++y) OverRow(src.Bits + y * src.Stride, dst.Bits + y * dst.Stride, width, a);
}

// Alpha itself is left as it was, so a second run over the same row would scale the colours again.
static void PremulRow(uint8_t* __restrict p, int width) {
  for (int x = 0; x < width; ++x) {
    const uint32_t a = p[4 * x + 3];
    p[4 * x] = uint8_t(Div255Round(p[4 * x] * a));
    p[4 * x + 1] = uint8_t(Div255Round(p[4 * x + 1] * a));
    p[4 * x + 2] = uint8_t(Div255Round(p[4 * x + 2] * a));
  }
}

void Premultiply32(TRows rows, int width, int height) {
  for (int y = 0; y < height; ++y) PremulRow(rows.Bits + y * rows.Stride, width);
}

void MulCScale24(TRows rows, int width, int height, int w, int shift) {
  if (shift < 0) shift = 0;
  // Half of the divisor, so the shift rounds to nearest; a shift of 0 needs none. With w = 3,
  // shift = 2 and byte 101: (303 + 2) >> 2 = 76.
  const uint32_t half = shift > 0 ? 1u << (shift - 1) : 0;
  const uint32_t uw = uint32_t(std::clamp(w, 0, 255));
  for (int y = 0; y < height; ++y) {
    uint8_t* __restrict p = rows.Bits + y * rows.Stride;
    for (int i = 0; i < 3 * width; ++i) {
      const uint32_t v = (p[i] * uw + half) >> shift;
      p[i] = uint8_t(v > 255 ? 255 : v);
    }
  }
}

// ---------------------------------------------------------------- resampling

namespace {

// Weights of one output position: source indices first..first+count-1.
struct TTap {
  int First = 0;
  int Count = 0;
  // An index rather than a pointer, because the weight array may reallocate while taps are still
  // being added.
  size_t Offset = 0;  // into the weight array
};

double Lanczos3(double t) {
  t = std::fabs(t);
  // The formula below would be 0 / 0 at the centre, where its limit is 1.
  if (t < 1e-9) return 1.0;
  if (t >= 3.0) return 0.0;
  const double pt = M_PI * t;
  return 3.0 * std::sin(pt) * std::sin(pt / 3.0) / (pt * pt);
}

// Builds the taps of `n` output positions starting at output index `o0`,
// sampling source indices lo..hi-1.
void BuildTaps(int o0, int n, int lo, int hi, double scale, double offset, int kind,
               std::vector<TTap>& taps, std::vector<float>& weights) {
  taps.assign(size_t(n), TTap{});
  weights.clear();
  std::vector<double> w;
  for (int k = 0; k < n; ++k) {
    const int o = o0 + k;
    TTap& tap = taps[size_t(k)];
    tap.Offset = weights.size();
    if (kind == RS_Nearest) {
      // Maps the centre of the output pixel back to the source. With scale 2 and offset 0, output
      // 3 gives 3.5 / 2 = 1.75, so source pixel 1.
      const double u = (o + 0.5 - offset) / scale;
      tap.First = std::clamp(int(std::floor(u)), lo, hi - 1);
      tap.Count = 1;
      weights.push_back(1.0f);
      continue;
    }
    int first, last;
    w.clear();
    if (kind == RS_Super) {
      // The source interval this output pixel covers; each source pixel weighs as much as its
      // overlap with it. With scale 0.4 and offset 0, output 1 covers 2.5 to 5, so pixels 2, 3 and
      // 4 weigh 0.5, 1 and 1.
      double a = (o - offset) / scale, b = (o + 1 - offset) / scale;
      // A negative scale mirrors the axis and reverses the interval's ends.
      if (a > b) std::swap(a, b);
      first = int(std::floor(a));
      // ceil(b) - 1 leaves out a pixel that starts exactly at b.
      last = std::max(first, int(std::ceil(b)) - 1);
      for (int i = first; i <= last; ++i)
        w.push_back(std::max(0.0, std::min(b, i + 1.0) - std::max(a, double(i))));
    } else {
      const double u = (o + 0.5 - offset) / scale;
      // When shrinking, the kernel widens so that every source pixel still contributes: scale 0.5
      // gives fs = 2 and a reach of 6 pixels each way. Enlarging keeps the plain reach of 3.
      const double fs = std::max(1.0, 1.0 / std::fabs(scale));
      const double support = 3.0 * fs;
      first = int(std::floor(u - support));
      last = int(std::ceil(u + support));
      for (int i = first; i <= last; ++i) w.push_back(Lanczos3((i + 0.5 - u) / fs));
    }
    // Fold samples outside the source rectangle onto its edge pixels.
    const int cf = std::clamp(first, lo, hi - 1), cl = std::clamp(last, lo, hi - 1);
    std::vector<double> folded(size_t(cl - cf + 1), 0.0);
    double sum = 0;
    for (int i = first; i <= last; ++i) {
      const double wi = w[size_t(i - first)];
      // With lo = 0, the weights of samples -2, -1 and 0 all add up in the entry for pixel 0.
      folded[size_t(std::clamp(i, lo, hi - 1) - cf)] += wi;
      sum += wi;
    }
    // Weights that sum to almost nothing cannot be normalised, so the pixel under the output
    // centre takes the full weight.
    if (std::fabs(sum) < 1e-12) {
      folded.assign(folded.size(), 0.0);
      folded[size_t(std::clamp(int(std::floor((o + 0.5 - offset) / scale)), cf, cl) - cf)] = 1.0;
      sum = 1.0;
    }
    tap.First = cf;
    tap.Count = cl - cf + 1;
    // Dividing by the sum makes the weights add up to 1, so a flat area keeps its value.
    for (double f : folded) weights.push_back(float(f / sum));
  }
}

}  // namespace

bool Resize(TConstRows src, int sx, int sy, int sw, int sh, TRows dst, int dx, int dy, int dw,
            int dh, int channels, double scaleX, double scaleY, double offsetX, double offsetY,
            int interpolation) {
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;
  if (channels != 1 && channels != 3 && channels != 4) return false;
  if (!(std::isfinite(scaleX) && std::isfinite(scaleY)) || scaleX == 0 || scaleY == 0) return false;
  // The flag is stripped before the check, so it does not affect the result.
  int kind = interpolation & ~RS_SubpixelEdge;
  if (kind != RS_Nearest && kind != RS_Super && kind != RS_Lanczos) return false;

  std::vector<TTap> tx, ty;
  std::vector<float> wx, wy;
  // Taps are built for absolute destination positions, so dx and dy affect the mapping as well as
  // the place written.
  BuildTaps(dx, dw, sx, sx + sw, scaleX, offsetX, kind, tx, wx);
  BuildTaps(dy, dh, sy, sy + sh, scaleY, offsetY, kind, ty, wy);

  // Horizontal pass over every source row any output row needs.
  int rowLo = sy + sh, rowHi = sy;
  // The range starts out inverted, so the first tap sets both ends.
  for (const TTap& t : ty) {
    rowLo = std::min(rowLo, t.First);
    rowHi = std::max(rowHi, t.First + t.Count);
  }
  const size_t rowLen = size_t(dw) * size_t(channels);
  // Floats keep fractions, negatives and values above 255 until the end; Lanczos weights can
  // produce all three, and clamping between passes would change the result.
  std::vector<float> tmp(size_t(rowHi - rowLo) * rowLen);
  for (int r = rowLo; r < rowHi; ++r) {
    const uint8_t* s = src.Bits + r * src.Stride;
    float* out = tmp.data() + size_t(r - rowLo) * rowLen;
    for (int k = 0; k < dw; ++k) {
      const TTap& t = tx[size_t(k)];
      const float* w = wx.data() + t.Offset;
      for (int c = 0; c < channels; ++c) {
        float acc = 0;
        for (int i = 0; i < t.Count; ++i) acc += w[i] * float(s[(t.First + i) * channels + c]);
        out[size_t(k) * size_t(channels) + size_t(c)] = acc;
      }
    }
  }
  // Vertical pass.
  std::vector<float> acc(rowLen);
  // All source reading is finished by now, so writing the destination cannot disturb it.
  for (int k = 0; k < dh; ++k) {
    const TTap& t = ty[size_t(k)];
    const float* w = wy.data() + t.Offset;
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int i = 0; i < t.Count; ++i) {
      const float* in = tmp.data() + size_t(t.First + i - rowLo) * rowLen;
      const float wi = w[i];
      for (size_t j = 0; j < rowLen; ++j) acc[j] += wi * in[j];
    }
    uint8_t* d = dst.Bits + (dy + k) * dst.Stride + ptrdiff_t(dx) * channels;
    for (size_t j = 0; j < rowLen; ++j) {
      const float v = std::nearbyint(acc[j]);
      // Negative Lanczos weights can overshoot at sharp edges, so the value is clamped before the
      // conversion to a byte.
      d[j] = uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
  return true;
}

void BoxFilter32(TRows rows, int x, int y, int w, int h, int maskW, int maskH, int anchorX,
                 int anchorY) {
  if (w <= 0 || h <= 0 || maskW <= 0 || maskH <= 0) return;
  // Work on a copy of the window so the in-place result reads original pixels only.
  const int cx = x - anchorX, cy = y - anchorY;
  // The window plus the margin the mask reaches: w = 10 with maskW = 3 needs 12 columns. Row and
  // column 0 of the copy lie at (cx, cy), so output pixel k uses copy columns k to k + maskW - 1.
  const int cw = w + maskW - 1, ch = h + maskH - 1;
  std::vector<uint32_t> colSum(size_t(cw) * 4);
  std::vector<uint8_t> copy(size_t(cw) * size_t(ch) * 4);
  for (int r = 0; r < ch; ++r)
    std::memcpy(copy.data() + size_t(r) * size_t(cw) * 4, rows.Bits + (cy + r) * rows.Stride + cx * 4,
                size_t(cw) * 4);
  const uint32_t n = uint32_t(maskW * maskH);
  for (int r = 0; r < h; ++r) {
    // Column sums are rebuilt for each output row, one per channel, and shared by all pixels of
    // that row.
    std::fill(colSum.begin(), colSum.end(), 0u);
    for (int m = 0; m < maskH; ++m) {
      const uint8_t* s = copy.data() + size_t(r + m) * size_t(cw) * 4;
      for (size_t j = 0; j < size_t(cw) * 4; ++j) colSum[j] += s[j];
    }
    uint8_t* d = rows.Bits + (y + r) * rows.Stride + x * 4;
    for (int k = 0; k < w; ++k)
      for (int c = 0; c < 4; ++c) {
        uint32_t sum = 0;
        for (int m = 0; m < maskW; ++m) sum += colSum[size_t(k + m) * 4 + size_t(c)];
        // Adding n / 2 rounds to nearest: a 3 by 3 mask with sum 1004 gives (1004 + 4) / 9 = 112.
        d[k * 4 + c] = uint8_t((sum + n / 2) / n);
      }
  }
}

}  // namespace pk

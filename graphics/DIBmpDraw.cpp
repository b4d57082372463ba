// The anti-aliased raster primitives of TDIB and its operations around the
// vector engine: engine lifetime and coordinates, button outlines, gradient
// ramps, rotation about a point and the outlined disc.
#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstring>

#include "graphics/DIBmp.h"

// Row loops are written for the vectoriser; let it weigh them by cost, not only the cheapest cases.
#pragma GCC optimize("vect-cost-model=dynamic")

namespace {

// Rounding to nearest even, saturated so that wild coordinates stay integers.
inline int RoundF(float v) {
  // The negated test also catches NaN, which would otherwise reach an undefined float-to-int
  // conversion; it comes out as the low limit.
  if (!(v > -1e9f)) return -1000000000;
  if (v > 1e9f) return 1000000000;
  return int(std::nearbyintf(v));
}
// Remainder that stays in 0..m-1 for negative v too, so patterns continue across the origin:
// Mod(-1, 4) is 3 where plain % gives -1.
inline int Mod(int v, int m) { return ((v % m) + m) % m; }
inline uint8_t Sat(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Narrows the clip for one call and restores it, whatever happens.
// Bounding pixels of an ellipse of radii RX, RY around (CX, CY), integer
// coordinates being pixel centres.
RECT EllipseBounds(float CX, float CY, float RX, float RY) {
  // Left and top are inclusive, right and bottom exclusive. CX = 10 and RX = 3 give RoundF(6.5) +
  // 1 = 7 and RoundF(13.5) = 14, so columns 7 to 13. Ties may drop a pixel lying exactly on the
  // radius, which has no coverage anyway.
  return RECT{RoundF(CX - RX - 0.5f) + 1, RoundF(CY - RY - 0.5f) + 1, RoundF(CX + RX + 0.5f),
              RoundF(CY + RY + 0.5f)};
}

// The four corners of a rounded rectangle of radius r, in the order top-left,
// top-right, bottom-left, bottom-right: each corner's r x r square and the
// centre of the disc (radius r + 1) that rounds it.
struct TCorners {
  RECT Square[4];
  float CX[4], CY[4];
  // Each centre is the first pixel just outside its square, towards the middle of the rectangle,
  // which is why the right and bottom ones carry an extra -1. With r = 1 the single corner pixel
  // lies at squared distance 2 from a disc of radius 2 and gets (4 - 2) / 4 = 0.5 coverage.
  TCorners(const RECT& R, int r)
      : Square{{R.left, R.top, R.left + r, R.top + r},
               {R.right - r, R.top, R.right, R.top + r},
               {R.left, R.bottom - r, R.left + r, R.bottom},
               {R.right - r, R.bottom - r, R.right, R.bottom}},
        CX{float(R.left + r), float(R.right - r - 1), float(R.left + r), float(R.right - r - 1)},
        CY{float(R.top + r), float(R.top + r), float(R.bottom - r - 1), float(R.bottom - r - 1)} {}
};

// Scoped clip: the constructor saves the caller's clip before intersecting it, and the destructor
// puts it back. Made inside the corner loops, so each corner starts from the caller's clip and not
// from the previous corner's square. It passes no flags, so the engine's clip box is not asked to
// follow.
class TClipScope {
 public:
  TClipScope(TDIB& D, const RECT& R) : FD(D), FSaved(D.ClipRect()) { D.IntersectClip(R); }
  ~TClipScope() { FD.SetClipRect(FSaved); }
  TClipScope(const TClipScope&) = delete;
  TClipScope& operator=(const TClipScope&) = delete;

 private:
  TDIB& FD;
  RECT FSaved;
};

}  // namespace

// ---------------------------------------------------------------- discs and rings

void TDIB::DrawDisc(float CX, float CY, float Inner, float Outer, uint32_t Color, float Opacity) {
  // Written as negations so that a NaN radius or opacity also returns here.
  if (!(Outer > 0) || !(Opacity > 0)) return;
  RECT c;
  if (!EffectiveClip(c)) return;
  const RECT B = Intersect(EllipseBounds(CX, CY, Outer, Outer), c);
  if (B.IsEmpty()) return;
  // Rings whose hole reaches at most 4/5 of the outer radius are scanned row by row; solid discs
  // and thinner rings go through the span version. Inner 8 with Outer 10 takes the first way,
  // Inner 9 the second. The two round weights differently (truncation against nearest), so moving
  // this limit can change edge pixels by one step of 256.
  if (Inner > 0 && Inner * 1.25f <= Outer) DrawDiscRows(CX, CY, Inner, Outer, Color, Opacity, B);
  else DrawDiscSpans(CX, CY, Inner, Outer, Color, Opacity, B);
}

namespace {
// Coverage of a pixel at squared distance d2 from the centre: the outer band,
// times the inner band when the inner radius exceeds 1 (a ring).
struct TDiscCoverage {
  // Near the edge (R2 - d2) / (2R) is close to R - d, which gives a ramp about one pixel wide
  // without a square root. For Outer = 5, a distance of 4.5 gives (25 - 20.25) / 10 = 0.475, and
  // the centre gives 2.5, limited to 1. The inner band works the same way, rising from zero at
  // Inner - 1.
  float R2, TwoR, Ri2, TwoRi;
  bool Ring;
  TDiscCoverage(float Inner, float Outer) : R2(Outer * Outer), TwoR(2 * Outer), Ring(Inner > 1) {
    // The floor keeps TwoRi above zero; for Inner up to 1 the value goes unused, because Ring is
    // false.
    const float ri = std::max(Inner - 1, 1.0f / 1024);
    Ri2 = ri * ri;
    TwoRi = 2 * ri;
  }
  float operator()(float d2) const {
    float co = (R2 - d2) / TwoR;
    if (!(co > 0)) return 0;  // NaN too
    if (co > 1) co = 1;
    if (!Ring) return co;
    float ci = (d2 - Ri2) / TwoRi;
    if (!(ci > 0)) return 0;
    if (ci > 1) ci = 1;
    return co * ci;
  }
};
}  // namespace

void TDIB::DrawDiscRows(float CX, float CY, float Inner, float Outer, uint32_t Color,
                        float Opacity, const RECT& B) {
  const TDiscCoverage coverage(Inner, Outer);
  const float scale = Opacity * 256;
  // Squared horizontal distances once; each row adds its own vertical one.
  std::vector<float> dx2(size_t(B.Width()));
  for (int x = B.left; x < B.right; ++x) dx2[size_t(x - B.left)] = (float(x) - CX) * (float(x) - CX);
  for (int y = B.top; y < B.bottom; ++y) {
    const float dy2 = (float(y) - CY) * (float(y) - CY);
    for (int x = B.left; x < B.right; ++x) {
      const float cov = coverage(dx2[size_t(x - B.left)] + dy2);
      // The cap matters when Opacity is above 1, as blend weights end at 256.
      const int w = std::min(256, int(cov * scale));  // truncated toward zero
      if (w > 0) BlendPixel(x, y, Color, w);
    }
  }
}

// Draws a disc or thin ring row by row, limiting each row to the columns the outer circle can
// reach. Pixels at full weight are gathered into runs for FillRect and the edge pixels are blended
// singly, so the result depends on FillRect and BlendPixel agreeing in every write mode.
void TDIB::DrawDiscSpans(float CX, float CY, float Inner, float Outer, uint32_t Color,
                         float Opacity, const RECT& B) {
  const TDiscCoverage coverage(Inner, Outer);
  const float R2 = coverage.R2;
  const float scale = Opacity * 256;
  const int full = std::min(256, RoundF(scale));
  for (int y = B.top; y < B.bottom; ++y) {
    const float dy = float(y) - CY, dy2 = dy * dy;
    // Such rows have no coverage, and the square root below would get a negative argument.
    if (dy2 >= R2) continue;
    // The row's extent from the exact square root, one pixel of margin either side.
    const float half = std::sqrt(R2 - dy2);
    // Clamping happens while the values are still floats, so a huge radius cannot overflow the
    // conversion to int.
    const float lo = std::clamp(std::floor(CX - half) - 1, float(B.left), float(B.right));
    const float hi = std::clamp(std::ceil(CX + half) + 2, float(B.left), float(B.right));
    const int x0 = int(lo), x1 = int(hi);
    int runStart = -1;
    // The loop runs one step past the last column: at x == x1 the weight stays 0, which flushes a
    // run that reaches the row's end.
    for (int x = x0; x <= x1; ++x) {
      int w = 0;
      if (x < x1) {
        const float dx = float(x) - CX;
        const float cov = coverage(dx * dx + dy2);
        w = cov >= 1 ? full : std::min(256, RoundF(cov * scale));
      }
      // Without w > 0, an opacity so small that full rounds to 0 would turn every uncovered pixel
      // into part of a run.
      const bool interior = x < x1 && w == full && w > 0;
      if (interior) {
        if (runStart < 0) runStart = x;
        continue;
      }
      // Fully covered runs go out as one rectangle fill.
      if (runStart >= 0) {
        FillRect(RECT{runStart, y, x, y + 1}, Color, full);
        runStart = -1;
      }
      if (w > 0) BlendPixel(x, y, Color, w);
    }
  }
}

// ---------------------------------------------------------------- rounded rectangles

void TDIB::FillRoundRect(const RECT& R, int Radius, uint32_t Color, int Opacity, bool TL, bool TR,
                         bool BL, bool BR) {
  if (R.IsEmpty() || Opacity <= 0) return;
  // The radius is limited to half the shorter side so that opposite corner squares cannot overlap:
  // a 10 x 7 rectangle with Radius 5 gets r = 3.
  const int r = std::clamp(Radius, 0, std::min(R.Width(), R.Height()) / 2);
  // The body is cut into a full-width middle band and two strips between the corner squares. These
  // and the four squares do not overlap, so a partial opacity is applied once to each pixel.
  FillRect(RECT{R.left, R.top + r, R.right, R.bottom - r}, Color, Opacity);
  if (r == 0) return;
  FillRect(RECT{R.left + r, R.top, R.right - r, R.top + r}, Color, Opacity);
  FillRect(RECT{R.left + r, R.bottom - r, R.right - r, R.bottom}, Color, Opacity);
  const TCorners k(R, r);
  const bool round[4] = {TL, TR, BL, BR};
  for (int i = 0; i < 4; ++i) {
    if (!round[i]) {
      FillRect(k.Square[i], Color, Opacity);
      continue;
    }
    // The disc reaches beyond its corner into areas already filled; the clip keeps those from
    // being blended again.
    TClipScope clip(*this, k.Square[i]);
    DrawDisc(k.CX[i], k.CY[i], 0, float(r + 1), Color, float(Opacity) / 256);
  }
}

namespace {
// The colour of a row of a flag-1 gradient, channels rounded and clamped.
uint32_t GradientRowColor(uint32_t A, uint32_t B, int Row, int Top, int Height) {
  // The end colours lie one row outside the rectangle on either side, as with DG_Outside in
  // DitherGradient, and the two formulas have to stay in step. With Height = 9 the first row gets
  // t = 0.1 and the last 0.9.
  const float t = float(Row - Top + 1) / float(Height + 1);
  uint32_t c = 0;
  for (int k = 0; k < 4; ++k) {
    const float a = float((A >> (8 * k)) & 0xFF), b = float((B >> (8 * k)) & 0xFF);
    c |= uint32_t(Sat(RoundF(a + (b - a) * t))) << (8 * k);
  }
  return c;
}
}  // namespace

void TDIB::GradientRoundRect(const RECT& R, int Radius, uint32_t TopColor, uint32_t BottomColor,
                             int Opacity, bool TL, bool TR, bool BL, bool BR) {
  if (R.IsEmpty() || Opacity <= 0) return;
  const int r = std::clamp(Radius, 0, std::min(R.Width(), R.Height()) / 2);
  // Without corners a single dithered gradient does the whole job, and the corner squares would be
  // empty.
  if (r == 0) {
    DitherGradient(R, TopColor, BottomColor, Opacity, DG_Outside);
    return;
  }
  DitherGradient(RECT{R.left + r, R.top, R.right - r, R.bottom}, TopColor, BottomColor, Opacity, DG_Outside);
  // c1 and c2 are the undithered gradient colours at rows R.top + r and R.bottom - r. Rounded
  // corners are drawn flat with them, c1 at the top and c2 at the bottom, because DrawDisc takes a
  // single colour.
  const uint32_t c1 = GradientRowColor(TopColor, BottomColor, R.top + r, R.top, R.Height());
  const uint32_t c2 = GradientRowColor(TopColor, BottomColor, R.bottom - r, R.top, R.Height());
  DitherGradient(RECT{R.left, R.top + r, R.right, R.bottom - r}, c1, c2, Opacity, DG_Outside);
  const TCorners k(R, r);
  const bool round[4] = {TL, TR, BL, BR};
  for (int i = 0; i < 4; ++i) {
    TClipScope clip(*this, k.Square[i]);
    if (round[i]) {
      DrawDisc(k.CX[i], k.CY[i], 0, float(r + 1), i < 2 ? c1 : c2, float(Opacity) / 256);
    } else {
      // The full-height gradient, in the dither phase of the band between the
      // corner columns, so that the corner continues that band exactly.
      const uint8_t ox = FDitherOriginX, oy = FDitherOriginY;
      // The rectangle passed next spans the full height so that each row gets the same gradient
      // position as the centre band; the clip scope cuts it down to the corner square.
      // DG_KeepOrigin stops DitherGradient from replacing this origin with the rectangle's own
      // corner.
      SetDitherOrigin(R.left + r, R.top);
      DitherGradient(RECT{k.Square[i].left, R.top, k.Square[i].right, R.bottom}, TopColor, BottomColor,
                     Opacity, DG_Outside | DG_KeepOrigin);
      SetDitherOrigin(ox, oy);
    }
  }
}

void TDIB::FrameRoundRect(const RECT& R, int Radius, int W, uint32_t Color, int Opacity, bool TL,
                          bool TR, bool BL, bool BR) {
  if (R.IsEmpty() || Opacity <= 0 || W <= 0) return;
  // A shape one pixel thick is all frame, and its two edges would fall on the same pixels.
  if (std::min(R.Width(), R.Height()) <= 1) {
    FillRect(R, Color, Opacity);
    return;
  }
  const int r = std::clamp(Radius, 0, std::min(R.Width(), R.Height()) / 2);
  // The upright sides start below whichever is taller, the corner squares or the top strip. With r
  // = 3 and W = 5 they begin at row 5: rows 0 to 2 hold the corners and the strip between them,
  // and rows 3 and 4 are filled across the full width by the W > r case. For rectangles at least 2
  // * W in each direction the pieces stay disjoint.
  const int m = std::max(r, W);
  FillRect(RECT{R.left, R.top + m, R.left + W, R.bottom - m}, Color, Opacity);
  FillRect(RECT{R.right - W, R.top + m, R.right, R.bottom - m}, Color, Opacity);
  const int h = std::min(r, W);
  FillRect(RECT{R.left + r, R.top, R.right - r, R.top + h}, Color, Opacity);
  FillRect(RECT{R.left + r, R.bottom - h, R.right - r, R.bottom}, Color, Opacity);
  if (W > r) {
    FillRect(RECT{R.left, R.top + r, R.right, R.top + W}, Color, Opacity);
    FillRect(RECT{R.left, R.bottom - W, R.right, R.bottom - r}, Color, Opacity);
  }
  if (r == 0) return;
  const TCorners k(R, r);
  const bool round[4] = {TL, TR, BL, BR};
  for (int i = 0; i < 4; ++i) {
    TClipScope clip(*this, k.Square[i]);
    if (round[i]) {
      // The ring's outer radius matches FillRoundRect, so a frame follows the edge of a fill with
      // the same radius. When W exceeds r the inner radius is zero or less and DrawDisc draws a
      // solid disc.
      DrawDisc(k.CX[i], k.CY[i], float(r + 1 - W), float(r + 1), Color, float(Opacity) / 256);
    } else {
      // An L: the W-high strip along the outer edge, then the W-wide strip
      // beside it without the rows already drawn, so that no pixel blends twice.
      const bool top = i < 2, left = (i % 2) == 0;
      const RECT& s = k.Square[i];
      const int h = std::min(W, r);
      const RECT strip = top ? RECT{s.left, s.top, s.right, s.top + h} : RECT{s.left, s.bottom - h, s.right, s.bottom};
      FillRect(strip, Color, Opacity);
      // Where W exceeds r this strip is wider than the square, but the clip scope trims it, and
      // the strip above has already taken all its rows.
      const int x0 = left ? s.left : s.right - W, x1 = left ? s.left + W : s.right;
      FillRect(top ? RECT{x0, strip.bottom, x1, s.bottom} : RECT{x0, s.top, x1, strip.top}, Color, Opacity);
    }
  }
}

// ---------------------------------------------------------------- sub-pixel rectangle

void TDIB::FillSubpixelRect(float Left, float Top, float Right, float Bottom, uint32_t Color,
                            int Opacity) {
  if (Opacity <= 0) return;
  constexpr float kDown = 0.4999999701976776f;
  // The edges become fixed-point numbers with 8 fraction bits, biased downwards by just under half
  // a step. Left = 2.5 gives 640, pixel 2 with fraction 128; Right = 5.25 gives 1344, pixel 5 with
  // fraction 64. Column 2 then has coverage 127 of 255, columns 3 and 4 are full and column 5 has
  // 64.
  const int nl = RoundF(Left * 256.0f - kDown), nt = RoundF(Top * 256.0f - kDown);
  const int nr = RoundF(Right * 256.0f - kDown), nb = RoundF(Bottom * 256.0f - kDown);
  // No area at 1/256 of a pixel draws nothing (one pixel's edges folded
  // together would otherwise read as full coverage).
  if (!(nr > nl) || !(nb > nt)) return;
  // The arithmetic shift rounds towards minus infinity and the mask keeps the fraction positive,
  // so the split also holds left of the origin: -64 becomes pixel -1 with fraction 192.
  const int lp = nl >> 8, lf = nl & 255, tp = nt >> 8, tf = nt & 255;
  const int rp = nr >> 8, rf = nr & 255, bp = nb >> 8, bf = nb & 255;
  int cl = 255 - lf, cr = rf, ct = 255 - tf, cb = bf;
  bool hasRight = true, hasBottom = true;
  // Both edges fall in one pixel column, so their fractions fold into one coverage and the right
  // column is dropped. From 2.25 to 2.75 this is (255 - 64 + 192) & 255 = 127, about half.
  if (rp == lp) {
    cl = (255 - lf + rf) & 255;
    hasRight = false;
  }
  if (bp == tp) {
    ct = (255 - tf + bf) & 255;
    hasBottom = false;
  }
  // Opacity scaled by coverage in 0..255 (255 is full).
  auto op1 = [&](int cov) { return Opacity * cov / 255; };
  // A corner pixel is covered by the product of its column and row coverage: two halves of 127
  // leave about a quarter of the opacity.
  auto op2 = [&](int a, int b) { return int(int64_t(Opacity) * a * b / (255 * 255)); };
  // Nine disjoint pieces: the inside, four edges and four corners. When the shape lies within one
  // pixel column or row, some of these rectangles have right <= left or bottom <= top, and the
  // code relies on FillRect drawing nothing for them.
  FillRect(RECT{lp + 1, tp + 1, rp, bp}, Color, Opacity);
  FillRect(RECT{lp, tp + 1, lp + 1, bp}, Color, op1(cl));
  FillRect(RECT{lp + 1, tp, rp, tp + 1}, Color, op1(ct));
  if (hasRight) FillRect(RECT{rp, tp + 1, rp + 1, bp}, Color, op1(cr));
  if (hasBottom) FillRect(RECT{lp + 1, bp, rp, bp + 1}, Color, op1(cb));
  FillRect(RECT{lp, tp, lp + 1, tp + 1}, Color, op2(cl, ct));
  if (hasRight) FillRect(RECT{rp, tp, rp + 1, tp + 1}, Color, op2(cr, ct));
  if (hasBottom) FillRect(RECT{lp, bp, lp + 1, bp + 1}, Color, op2(cl, cb));
  if (hasRight && hasBottom) FillRect(RECT{rp, bp, rp + 1, bp + 1}, Color, op2(cr, cb));
}

// ---------------------------------------------------------------- dithered gradient

void TDIB::DitherGradient(const RECT& R, uint32_t A, uint32_t B, int Opacity, int Flags) {
  // Only byte-per-channel depths can be written by the loop below. All the early returns come
  // before the dither origin is touched.
  if (R.IsEmpty() || Opacity <= 0 || (FBitCount != 32 && FBitCount != 24)) return;
  if (FWriteMode == wmChannel) return;
  RECT c;
  if (!EffectiveClip(c)) return;
  const RECT W = Intersect(R, c);
  if (W.IsEmpty()) return;
  // The pattern is anchored at the unclipped rectangle, so repainting a part of it gives the same
  // pixels as painting it whole. The matching reset at the end sets the origin to zero and does
  // not bring back an earlier one; callers who need theirs kept pass DG_KeepOrigin.
  if (!(Flags & DG_KeepOrigin)) SetDitherOrigin(R.left, R.top);
  static constexpr float T[4] = {0.25f, 0.0f, 0.75f, 0.5f};
  constexpr float kDown = 0.4999999701976776f;
  const int height = R.Height();
  const int bpp = FBytesPerPixel;
  float a[4], d[4];
  for (int k = 0; k < 4; ++k) {
    a[k] = float((A >> (8 * k)) & 0xFF);
    d[k] = float((B >> (8 * k)) & 0xFF) - a[k];
  }
  const float op = float(std::min(Opacity, 256)) / 256.0f;
  for (int y = W.top; y < W.bottom; ++y) {
    // With DG_Outside the pure end colours fall just beyond the first and last rows, otherwise
    // exactly on them. The max avoids a division by zero for a single row, which then takes colour
    // A.
    float t = (Flags & DG_Outside) ? float(y - R.top + 1) / float(height + 1)
                                   : float(y - R.top) / float(std::max(height - 1, 1));
    if (Flags & DG_Quadratic) t = t * t;
    // The row's 4-pixel pattern.
    uint8_t pat[4][4];
    // Each channel takes its dither row e shifted by its index, so the channels do not all step up
    // at the same pixels. The threshold e / 16 + T runs through sixteen steps from 0 to 15/16 over
    // a 4 x 4 tile. A constant level of 100.3 at full opacity becomes 101 where the threshold is
    // 0.75 or more, which is 4 pixels of 16, and 100 elsewhere.
    for (int k = 0; k < 4; ++k) {
      const float v = a[k] + d[k] * t;
      const int e = Mod(k + y - FDitherOriginY, 4);
      // R.left is added here because the pattern is indexed from R.left; together they make the
      // phase depend on x and the dither origin alone, which lets neighbouring rectangles join up.
      // The modulus 256 is a multiple of 4, so it does not disturb the four-column cycle.
      const int f = Mod(R.left + 2 * e - FDitherOriginX, 256);
      for (int j = 0; j < 4; ++j)
        pat[j][k] = Sat(RoundF(v * op + float(e) / 16.0f - kDown + T[(j + f) % 4]));
    }
    uint8_t* p = PixelAddr(W.left, y);
    for (int x = W.left; x < W.right; ++x, p += bpp) {
      const uint8_t* q = pat[Mod(x - R.left, 4)];
      // The pixels are written directly as bytes, bypassing PutPixel, so the write modes have to
      // be handled here. At 24 bits the fourth channel of the pattern is computed but not stored.
      for (int k = 0; k < bpp; ++k) {
        switch (FWriteMode) {
          case wmAdd: p[k] = Sat(p[k] + q[k]); break;
          case wmSubtract: p[k] = Sat(p[k] - q[k]); break;
          default:
            // The pattern already carries the opacity through op, so only the destination is
            // scaled here.
            p[k] = Opacity >= 256 ? q[k] : Sat(p[k] * (256 - Opacity) / 256 + q[k]);
            break;
        }
      }
    }
  }
  if (!(Flags & DG_KeepOrigin)) ResetDitherOrigin();
}

// ---------------------------------------------------------------- pattern, glow, angular ring

void TDIB::PatternFill(const RECT& R, uint32_t C1, uint32_t C2, uint32_t C3, int Type) {
  // Each row lists colour indices for one Type over four steps of x + y, which makes diagonal
  // stripes shifting one pixel left per row. Type 2 repeats C1, C2, C3, C2; type 1 alternates C1
  // and C2 and so gives a checkerboard.
  static constexpr uint8_t Patterns[4][4] = {{0, 1, 0, 1}, {0, 1, 2, 1}, {0, 0, 1, 1}, {0, 1, 1, 2}};
  if (Type < 1 || Type > 4) return;
  RECT c;
  if (!EffectiveClip(c)) return;
  const RECT W = Intersect(R, c);
  const uint32_t colors[3] = {C1, C2, C3};
  for (int y = W.top; y < W.bottom; ++y)
    for (int x = W.left; x < W.right; ++x)
      PutPixel(x, y, colors[Patterns[Type - 1][Mod(x - FDitherOriginX + y - FDitherOriginY, 4)]]);
}

void TDIB::Glow(float CX, float CY, float R, float Aspect, uint32_t Color, float Opacity, float S) {
  if (!(R > 0) || !(Aspect > 0) || !(Opacity > 0)) return;
  RECT c;
  if (!EffectiveClip(c)) return;
  const RECT B = Intersect(EllipseBounds(CX, CY, R, R * Aspect), c);
  if (B.IsEmpty()) return;
  const uint8_t a0 = uint8_t(Color);
  // When all four bytes of the colour are equal, one rounded amount serves every channel, and the
  // saturating add can go straight to the pixel without BlendPixel.
  const bool addShortcut = FBitCount == 32 && FWriteMode == wmAdd && Color == a0 * 0x01010101u;
  // The falloff is ((S + 1)^u - 1) / S, which is 0 at the rim and 1 in the centre for any usable
  // S. With S = 3 and u = 0.5 it gives (2 - 1) / 3 = 0.33, so larger values draw the light towards
  // the centre. S = 0 would divide by zero and takes the linear limit u instead; S must stay above
  // -1 for the logarithm.
  const float lnS = S != 0 ? std::log(S + 1) : 0;
  std::vector<float> dx2(size_t(B.Width()));
  for (int x = B.left; x < B.right; ++x) dx2[size_t(x - B.left)] = (float(x) - CX) * (float(x) - CX);
  for (int y = B.top; y < B.bottom; ++y) {
    // Dividing by Aspect turns the ellipse into a circle of radius R, so one distance formula
    // serves both axes.
    const float dy = (float(y) - CY) / Aspect, dy2 = dy * dy;
    for (int x = B.left; x < B.right; ++x) {
      const float u = 1 - std::sqrt(dx2[size_t(x - B.left)] + dy2) / R;
      if (!(u > 0)) continue;
      const float f = S == 0 ? u : std::min(1.0f, (std::exp(u * lnS) - 1) / S);
      if (addShortcut) {
        const int add = std::clamp(RoundF(f * Opacity * float(a0)), 0, 255);
        if (add > 0) {
          uint8_t* p = PixelAddr(x, y);
          for (int k = 0; k < 4; ++k) p[k] = Sat(p[k] + add);
        }
        continue;
      }
      const int w = std::min(256, RoundF(f * Opacity * 256));
      if (w > 0) BlendPixel(x, y, Color, w);
    }
  }
}

void TDIB::AngularRing(float CX, float CY, float Inner, float Outer, uint32_t Color, float Opacity,
                       int Segments, int Flags, float StartAngle, float Shape1, float Shape2,
                       float Bias) {
  if (!(Outer > 0) || !(Opacity > 0) || Segments <= 0) return;
  RECT c;
  if (!EffectiveClip(c)) return;
  const RECT B = Intersect(EllipseBounds(CX, CY, Outer, Outer), c);
  const TDiscCoverage coverage(Inner, Outer);
  constexpr float kTwoPi = 6.28318530717958647692f;
  for (int y = B.top; y < B.bottom; ++y)
    for (int x = B.left; x < B.right; ++x) {
      const float dx = float(x) - CX, dy = float(y) - CY;
      const float cov = coverage(dx * dx + dy * dy);
      if (cov <= 0) continue;
      // The phase counts segments from StartAngle, clockwise on screen because y grows downwards.
      // With 12 segments and no offsets, a pixel straight below the centre gets 3.0, the start of
      // segment 3 where the triangle taper is 0; at 45 degrees it gets 1.5, the middle of segment
      // 1 where it is 1.
      const float phase = (std::atan2(dy, dx) - StartAngle) / kTwoPi * float(Segments) + Bias;
      // floor, unlike a cast, keeps the fraction in 0..1 for negative phases: -0.25 is segment -1
      // at 0.75.
      const float seg = std::floor(phase), frac = phase - seg;
      float p;
      if (Flags & 1) p = 1;
      else if (Flags & 2) p = 0.5f - 0.5f * std::cos(kTwoPi * frac);
      else p = 1 - std::fabs(2 * frac - 1);
      // Only the taper is cleared in odd segments, so they still show with weight Shape2 when that
      // is above zero.
      if ((Flags & 4) && (int64_t(seg) & 1)) p = 0;
      if (Flags & 8) p *= p;
      const float g = std::clamp(Shape2 + Shape1 * p, 0.0f, 1.0f);
      const int w = std::min(256, int(cov * g * Opacity * 256));
      if (w > 0) BlendPixel(x, y, Color, w);
    }
}

// ---------------------------------------------------------------- the engine

void TDIB::ResetEngineTransform() {
  // Unlike the drawing methods this does not create an engine just to reset it. The translation
  // makes local coordinates land on the right buffer pixels, so it has to follow the reset.
  if (!FEngine) return;
  FEngine->ResetTransform();
  FEngine->Translate(FOriginX, FOriginY);
}

void TDIB::ReleaseEngine() { FEngine.reset(); }

void TDIB::RotateAbout(double X, double Y, double Angle, double DX, double DY) {
  TVectorEngine* e = Engine();
  // The pivot is given in local coordinates, but the transform already includes the surface
  // origin, so the origin is added to work in buffer coordinates. The pivot is moved to zero,
  // turned, and moved back with the extra shift DX, DY. Nothing is reset here;
  // ResetEngineTransform ends the rotation.
  e->Translate(-(X + FOriginX), -(Y + FOriginY));
  e->Rotate(Angle);
  e->Translate(X + FOriginX + DX, Y + FOriginY + DY);
}

namespace {

struct TCornerRow {
  float T[6];
};
// Row kind - 2 holds factors of the corner length h, used by ShapePath to place two joined cubics.
// In every row but the last, T[4] equals T[0] and T[5] equals T[1], so both control points of each
// curve coincide; the last row keeps them apart.
constexpr TCornerRow CornerTable[12] = {
    {{1, 0.5f, 0, 0, 1, 0.5f}}, {{0.5f, 1, 0, 0, 0.5f, 1}}, {{0, 1, 0, -1, 0, 1}},
    {{1, 0, -1, 0, 1, 0}},      {{0, 0, 1, -1, 0, 0}},      {{0, 0, -1, 1, 0, 0}},
    {{1, 0.5f, 0, 0, 1, 0.5f}}, {{0.5f, 1, 0, 0, 0.5f, 1}}, {{1, 0, 0, 0, 1, 0}},
    {{0, 1, 0, 0, 0, 1}},       {{1, 1, 0, 0, 1, 1}},       {{1, 1, 0, 0, 0, 0}},
};

constexpr double kSame = 1.0 / 65536;

// Adds the outline to the engine path, skipping segments that end where they start.
class TOutline {
 public:
  // Move has to come first, since the remembered point starts at (0, 0) and a segment ending there
  // would be taken for an empty one.
  explicit TOutline(TVectorEngine* E) : FE(E) {}
  void Move(double x, double y) {
    FE->MoveTo(x, y);
    FX = x;
    FY = y;
  }
  void Line(double x, double y) {
    if (Same(x, y)) return;
    FE->LineTo(x, y);
    FX = x;
    FY = y;
  }
  void Cubic(double x1, double y1, double x2, double y2, double x, double y) {
    // Only the end point counts, so a corner with both radii zero disappears whatever its control
    // points are.
    if (Same(x, y)) return;
    FE->CubicTo(x1, y1, x2, y2, x, y);
    FX = x;
    FY = y;
  }

 private:
  bool Same(double x, double y) const { return std::fabs(x - FX) <= kSame && std::fabs(y - FY) <= kSame; }
  TVectorEngine* FE;
  double FX = 0, FY = 0;
};

}  // namespace

void TDIB::ShapePath(const TButtonShape& S) {
  TVectorEngine* e = Engine();
  e->BeginPath();
  TOutline out(e);
  const double K = DIBControlFactor();
  const double L = S.Left, T = S.Top, R = S.Right, B = S.Bottom;
  // Corner i in its own frame: (u, v) measured inwards from the rectangle's corner.
  auto toWorld = [&](int i, double u, double v, double& x, double& y) {
    x = (i == 0 || i == 3) ? L + u : R - u;
    y = (i == 0 || i == 1) ? T + v : B - v;
  };
  // The outline starts at the lower end of the top-left corner and runs clockwise: corner,
  // straight side, next corner. The left side is never added explicitly; ClosePolygon supplies it.
  out.Move(L, T + S.RY[0]);
  for (int i = 0; i < 4; ++i) {
    const double rx = S.RX[i], ry = S.RY[i], soft = S.Softness[i];
    // Points after the start (0, ry), towards the end (rx, 0); corners 1 and 3 run the other way.
    double pts[7][2];
    int n;
    const int kind = S.Kind[i];
    pts[0][0] = 0;
    pts[0][1] = ry;
    if (kind == 0) {
      pts[1][0] = rx;
      pts[1][1] = 0;
      n = 2;
    } else if (kind == 1 || kind > 13) {
      // With Softness 1 the control points lie K, about 0.448, of the radius away from the corner,
      // the usual cubic approximation of a quarter ellipse. Smaller values pull them into the
      // corner and sharpen it. Kinds above 13 also land here, which keeps the table index below
      // within its twelve rows.
      const double pts1[3][2] = {{0, ry * soft * K}, {rx * soft * K, 0}, {rx, 0}};
      std::memcpy(pts[1], pts1, sizeof pts1);
      n = 4;
    } else {
      const float* t = CornerTable[kind - 2].T;
      // The smaller radius sets the length for both arms, so an uneven corner keeps equal offsets
      // along its two sides.
      const double h = std::min(std::fabs(rx), std::fabs(ry)) * soft;
      const double P[2] = {-h * t[2], ry - h * t[5]};
      const double Q[2] = {-h * t[2], ry - h * t[1]};
      const double U[2] = {rx - h * t[0], -h * t[3]};
      const double V[2] = {rx - h * t[4], -h * t[3]};
      // The two cubics meet halfway between their neighbouring control points, so Q, M and U lie
      // on one line and the join has no kink. Kind 13 with radii 8 and Softness 0.5 has h = 4, Q =
      // (0, 4), U = (4, 0) and M = (2, 2).
      const double M[2] = {(Q[0] + U[0]) / 2, (Q[1] + U[1]) / 2};
      const double seq[6][2] = {{P[0], P[1]}, {Q[0], Q[1]}, {M[0], M[1]},
                                {U[0], U[1]}, {V[0], V[1]}, {rx, 0}};
      std::memcpy(pts[1], seq, sizeof seq);
      n = 7;
    }
    const bool reversed = (i == 1 || i == 3);
    // Reversing the whole list also swaps the control points of each cubic, so the same curve is
    // travelled backwards.
    if (reversed) std::reverse(pts, pts + n);
    double w[7][2];
    for (int k = 0; k < n; ++k) toWorld(i, pts[k][0], pts[k][1], w[k][0], w[k][1]);
    if (i == 3) {
      // The outline closes where it started.
      const double startY = T + S.RY[0];
      // Rounding in B - v can leave the last point a hair off the start; snapping it avoids a tiny
      // extra closing edge.
      if (std::fabs(w[n - 1][1] - startY) <= kSame) w[n - 1][1] = startY;
    }
    if (n == 2) {
      out.Line(w[1][0], w[1][1]);
    } else {
      // Three points make one cubic, the previous end being its start: n = 4 gives one curve, n =
      // 7 gives two.
      for (int k = 1; k + 2 < n; k += 3) out.Cubic(w[k][0], w[k][1], w[k + 1][0], w[k + 1][1], w[k + 2][0], w[k + 2][1]);
    }
    // The straight side to where the next corner starts: corners 1 and 3 at
    // their (rx, 0) end, corner 2 at its (0, ry) end.
    if (i < 3) {
      double nx, ny;
      const int j = i + 1;
      if (j == 2) toWorld(j, 0, S.RY[j], nx, ny);
      else toWorld(j, S.RX[j], 0, nx, ny);
      out.Line(nx, ny);
    }
  }
  e->ClosePolygon();
}

void TDIB::FillRampEntries(TGradientEntry* Ramp, int First, int N, const float S[4],
                           const float D[4], float Profile, int Flags) {
  // Reached by SetGradient3 when Split is 0 or 256 and one half has no entries.
  if (N <= 0) return;
  if (Profile != Profile) {  // no positions: every level saturates low
    for (int i = 0; i < N; ++i) Ramp[First + i] = TGradientEntry{-32768, -32768, -32768, -32768};
    return;
  }
  // Positions first, with the profile's branch outside the loop; then the
  // channels as plain arrays the compiler can vectorise.
  float t[256];
  N = std::min(N, 256);
  const float s = N > 1 ? 1.0f / float(N - 1) : 0.0f;
  // A zero profile would make the exponential 0 / 0, and a single entry has no length to spread
  // over; both fall through to the other branches.
  const bool expo = (Flags & 2) && Profile != 0 && N > 1;
  if (expo) {
    // The positions follow a geometric series scaled to run from 0 to 1, and bEnd equals exp(4 *
    // Profile). Profile = 1 puts the halfway entry at about 0.12, so positive values hold the
    // change back and negative ones hurry it.
    const double b = std::exp(4.0 * double(Profile) * double(s));
    const double bEnd = std::pow(b, N - 1);
    for (int i = 0; i < N; ++i) t[i] = float((1.0 - std::pow(b, i)) / (1.0 - bEnd));
  } else if (Profile > 0) {
    for (int i = 0; i < N; ++i) {
      const float u = float(i) * s;
      t[i] = u + Profile * (u * u * u - u);
    }
  } else if (Profile < 0) {
    // The cubic curve of the positive case turned about its middle: a half-way position becomes
    // 0.125 for Profile 1 and 0.875 for Profile -1.
    const float x = -Profile;
    for (int i = 0; i < N; ++i) {
      const float v = 1 - float(i) * s;
      t[i] = 1 - (v + x * (v * v * v - v));
    }
  } else {
    for (int i = 0; i < N; ++i) t[i] = float(i) * s;
  }
  // Squares t * (2 - t), which leaves the ends at 0 and 1 and moves 0.5 to 0.5625.
  if (Flags & 1)
    for (int i = 0; i < N; ++i) t[i] = t[i] * t[i] * (t[i] - 2) * (t[i] - 2);
#if defined(__SSE2__)
  // Measured: ramps are rebuilt for every gradient shape, several per control
  // paint. The conversion rounds to nearest with ties to even (the default
  // mode) and the pack saturates to 16 bits, four channels at once.
  const __m128 a = _mm_loadu_ps(S), d = _mm_loadu_ps(D);
  // Limiting before the conversion matters: an out-of-range float converts to the most negative
  // integer, so a channel that is too bright would turn dark.
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  for (int i = 0; i < N; ++i) {
    const __m128 v = _mm_max_ps(_mm_min_ps(_mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(t[i]), d)), hi), lo);
    const __m128i w = _mm_cvtps_epi32(v);
    // The low eight bytes of the pack are the four 16-bit channels, exactly one ramp entry.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&Ramp[First + i]), _mm_packs_epi32(w, w));
  }
#else
  // Round to nearest, ties to even, saturated to 16 bits: adding and taking
  // away 1.5 * 2^23 leaves the float rounded in the current (nearest) mode.
  constexpr float kBig = 12582912.0f;
  for (int i = 0; i < N; ++i) {
    int16_t ch[4];
    for (int k = 0; k < 4; ++k) {
      const float v = std::max(std::min(S[k] + t[i] * D[k], 32767.0f), -32768.0f);
      ch[k] = int16_t(int((v + kBig) - kBig));
    }
    Ramp[First + i] = TGradientEntry{ch[0], ch[1], ch[2], ch[3]};
  }
#endif
}

namespace {
void ColorLevels(uint32_t C, float out[4]) {
  // Levels carry 7 fraction bits, so 255 becomes 32640 and still fits a signed 16-bit entry.
  for (int k = 0; k < 4; ++k) out[k] = float((C >> (8 * k)) & 0xFF) * 128.0f;
}
}  // namespace

void TDIB::SetGradient2(uint32_t C1, uint32_t C2, float Profile, int Flags, int Slot) {
  TGradientEntry* ramp = Engine()->GradientRamp(Slot);
  float s[4], e[4], d[4];
  ColorLevels(C1, s);
  ColorLevels(C2, e);
  for (int k = 0; k < 4; ++k) d[k] = e[k] - s[k];
  FillRampEntries(ramp, 0, 256, s, d, Profile, Flags);
}

void TDIB::SetGradient3(uint32_t C1, uint32_t C2, uint32_t C3, int Split, float Profile1,
                        float Profile2, int Flags, int Slot) {
  TGradientEntry* ramp = Engine()->GradientRamp(Slot);
  Split = std::clamp(Split, 0, 256);
  float a[4], b[4], c[4], d1[4], d2[4];
  ColorLevels(C1, a);
  ColorLevels(C2, b);
  ColorLevels(C3, c);
  for (int k = 0; k < 4; ++k) {
    d1[k] = b[k] - a[k];
    d2[k] = c[k] - b[k];
  }
  // The middle colour ends the first part and starts the second: with Split = 128, entries 127 and
  // 128 both hold C2. Each part has its own profile, but the flags apply to both.
  FillRampEntries(ramp, 0, Split, a, d1, Profile1, Flags);
  FillRampEntries(ramp, Split, 256 - Split, b, d2, Profile2, Flags);
}

namespace {
void ShadeStart(uint32_t C, float From, float To, float s[4], float d[4]) {
  for (int k = 0; k < 3; ++k) {
    // From and To are offsets in colour levels added to blue, green and red alike, while alpha
    // stays constant. Sums outside 0..255 are kept; only the 16-bit limit in FillRampEntries cuts
    // them.
    s[k] = (float((C >> (8 * k)) & 0xFF) + From) * 128.0f;
    d[k] = (To - From) * 128.0f;
  }
  s[3] = float(C >> 24) * 128.0f;
  d[3] = 0;
}
}  // namespace

void TDIB::SetShadeGradient(uint32_t Color, float From, float To, float Profile, int Flags, int Slot) {
  TGradientEntry* ramp = Engine()->GradientRamp(Slot);
  float s[4], d[4];
  ShadeStart(Color, From, To, s, d);
  FillRampEntries(ramp, 0, 256, s, d, Profile, Flags);
}

void TDIB::SetShadeGradientTail(uint32_t Color, float From, float To, int Split, float Profile, int Slot) {
  TGradientEntry* ramp = Engine()->GradientRamp(Slot);
  // The limit is 255 rather than 256 because ramp[Split] is copied into the entries before it and
  // so must be one that was just filled.
  Split = std::clamp(Split, 0, 255);
  float s[4], d[4];
  ShadeStart(Color, From, To, s, d);
  FillRampEntries(ramp, Split, 256 - Split, s, d, Profile, 2);
  // The entries before Split hold the start shade, so the change begins only there; this has to
  // run after the fill.
  for (int i = 0; i < Split; ++i) ramp[i] = ramp[Split];
}

void TDIB::DiscWithOutline(double X, double Y, double Radius, double Width) {
  TVectorEngine* e = Engine();
  e->BeginPath();
  e->AddEllipse(X, Y, Radius + Width, Radius + Width, 1);
  // The outline is a filled ring, not a stroke. Its hole is about 0.7 pixel smaller than the disc,
  // so the disc painted afterwards overlaps it and no background shows through the anti-aliased
  // seam. Radius 10 and Width 2 give a ring from about 9.3 to 12.
  e->AddEllipse(X, Y, Radius - 0.70710678118, Radius - 0.70710678118, 0);
  e->DrawPath(DP_FillLineColor);
  // A new path is needed so that the second fill covers the disc alone and not the ring again.
  e->BeginPath();
  e->AddEllipse(X, Y, Radius, Radius, 1);
  e->DrawPath(DP_Fill);
}

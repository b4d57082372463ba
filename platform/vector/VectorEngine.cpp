// The vector engine on Anti-Grain Geometry: path storage with curve
// conversion, an affine transform, the anti-aliased scanline rasteriser and a
// premultiplied BGRA pixel format with the compositing operations.
#include "platform/vector/VectorEngine.h"

#include "platform/vector/PixelKernels.h"

#include <agg_basics.h>
#include <agg_conv_contour.h>
#include <agg_conv_curve.h>
#include <agg_conv_stroke.h>
#include <agg_conv_transform.h>
#include <agg_path_storage.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_p.h>
#include <agg_span_allocator.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using TColor = agg::rgba8;
using TOrder = agg::order_bgra;
using TValue = agg::int8u;
using TCompFn = void (*)(TValue* p, TValue r, TValue g, TValue b, TValue a, agg::cover_type cover);

// The three classic operations this AGG build leaves out entirely, on
// premultiplied values in 0..1 (the same formulas the classic list uses).
struct TMissingOps : agg::blender_base<TColor, TOrder> {
  static double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

  // Dca' = (Dca - Da/2) * ((Sca - Sa/2) * 2 + 1) + Da/2, within 0..Da; Da' = Da.
  static void Contrast(TValue* p, TValue r, TValue g, TValue b, TValue a, agg::cover_type cover) {
    agg::rgba s = get(r, g, b, a, cover);
    agg::rgba d = get(p);
    auto calc = [&](double dca, double sca) {
      const double v = (dca - d.a / 2) * ((sca - s.a / 2) * 2 + 1) + d.a / 2;
      return v < 0 ? 0 : v > d.a ? d.a : v;
    };
    d.r = calc(d.r, s.r);
    d.g = calc(d.g, s.g);
    d.b = calc(d.b, s.b);
    set(p, d);
  }
  // Invert: Dca' = (Da - Dca) * Sa + Dca * (1 - Sa); invert-rgb: the same with
  // Sca per channel in place of Sa. Both: Da' = Sa + Da - Sa * Da.
  template <bool PerChannel>
  static void InvertOp(TValue* p, TValue r, TValue g, TValue b, TValue a, agg::cover_type cover) {
    agg::rgba s = get(r, g, b, a, cover);
    if (s.a <= 0) return;
    agg::rgba d = get(p);
    auto calc = [&](double dca, double sca) {
      return Clamp01((d.a - dca) * (PerChannel ? sca : s.a) + dca * (1 - s.a));
    };
    set(p, agg::rgba(calc(d.r, s.r), calc(d.g, s.g), calc(d.b, s.b), Clamp01(s.a + d.a - s.a * d.a)));
  }
};

// Indexed by the classic numbers; this AGG's own enumeration skips minus,
// contrast, invert and invert-rgb, so its values are never used here.
template <template <class, class> class Op>
constexpr TCompFn Fn() {
  return &Op<TColor, TOrder>::blend_pix;
}
const std::array<TCompFn, 29> kCompOps = {
    Fn<agg::comp_op_rgba_clear>(),       Fn<agg::comp_op_rgba_src>(),
    Fn<agg::comp_op_rgba_dst>(),         Fn<agg::comp_op_rgba_src_over>(),
    Fn<agg::comp_op_rgba_dst_over>(),    Fn<agg::comp_op_rgba_src_in>(),
    Fn<agg::comp_op_rgba_dst_in>(),      Fn<agg::comp_op_rgba_src_out>(),
    Fn<agg::comp_op_rgba_dst_out>(),     Fn<agg::comp_op_rgba_src_atop>(),
    Fn<agg::comp_op_rgba_dst_atop>(),    Fn<agg::comp_op_rgba_xor>(),
    Fn<agg::comp_op_rgba_plus>(),        Fn<agg::comp_op_rgba_minus>(),
    Fn<agg::comp_op_rgba_multiply>(),    Fn<agg::comp_op_rgba_screen>(),
    Fn<agg::comp_op_rgba_overlay>(),     Fn<agg::comp_op_rgba_darken>(),
    Fn<agg::comp_op_rgba_lighten>(),     Fn<agg::comp_op_rgba_color_dodge>(),
    Fn<agg::comp_op_rgba_color_burn>(),  Fn<agg::comp_op_rgba_hard_light>(),
    Fn<agg::comp_op_rgba_soft_light>(),  Fn<agg::comp_op_rgba_difference>(),
    Fn<agg::comp_op_rgba_exclusion>(),   &TMissingOps::Contrast,
    &TMissingOps::InvertOp<false>,       &TMissingOps::InvertOp<true>,
    Fn<agg::comp_op_rgba_src_over>(),  // 28: plain blending
};

// Premultiplied colours in, the operation chosen by classic number.
struct TCompBlender {
  typedef TColor color_type;
  typedef TOrder order_type;
  typedef TValue value_type;
  typedef TColor::calc_type calc_type;
  typedef TColor::long_type long_type;
  static void blend_pix(unsigned op, TValue* p, TValue r, TValue g, TValue b, TValue a,
                        agg::cover_type cover) {
    kCompOps[op](p, r, g, b, a, cover);
  }
};

using TPixPlain = agg::pixfmt_alpha_blend_rgba<agg::blender_rgba_pre<TColor, TOrder>,
                                               agg::rendering_buffer>;
using TPixComp = agg::pixfmt_custom_blend_rgba<TCompBlender, agg::rendering_buffer>;

TColor Premultiplied(uint32_t c) {
  TColor col(TValue(c >> 16), TValue(c >> 8), TValue(c), TValue(c >> 24));
  col.premultiply();
  return col;
}

int Level(int16_t v) {
  const int l = (int(v) + 64) >> 7;
  return l < 0 ? 0 : l > 255 ? 255 : l;
}

// Device coordinates limited to a million pixels either way: far beyond any
// surface, near enough that the rasteriser's arithmetic cannot overflow.
template <class VS>
class TClampVertices {
 public:
  explicit TClampVertices(VS& source) : FSource(source) {}
  void rewind(unsigned id) { FSource.rewind(id); }
  unsigned vertex(double* x, double* y) {
    const unsigned cmd = FSource.vertex(x, y);
    if (agg::is_vertex(cmd)) {  // other commands leave the coordinates unset
      *x = Clamp(*x);
      *y = Clamp(*y);
    }
    return cmd;
  }

 private:
  static double Clamp(double v) {
    constexpr double kLimit = 1e6;
    return v > kLimit ? kLimit : v < -kLimit ? -kLimit : v == v ? v : 0;
  }
  VS& FSource;
};

enum class TPaint { None, Solid, Gradient };

// Non-finite coordinates are ignored: the rasteriser converts to integers.
template <class... T>
bool Finite(T... v) {
  return (std::isfinite(double(v)) && ...);
}

// Gradient geometry: device pixel centre -> gradient space (u along the
// ramp for linear ramps, radius 1 at the end for radial ones).
struct TGradient {
  bool Radial = false;
  bool Degenerate = false;
  double Start = 0;  // radial: normalised radius of entry 0
  agg::trans_affine Inverse;
  std::array<TGradientEntry, 256> Ramp{};
};

// Ramp entries become premultiplied colours on first use within one shape: a
// small shape's ramp (a slider handle's cap) reads a dozen of the 256.
class TGradientSpan {
 public:
  TGradientSpan(const TGradient& g) : G(g) {}
  void prepare() {}
  // Whether every pixel of a row reads the same entry: a linear ramp that does
  // not change along device rows.
  bool RowConstant() const { return G.Degenerate || (!G.Radial && G.Inverse.sx == 0); }
  TColor RowColor(int y) const {
    return G.Degenerate ? Lut(255) : Lut(Index(0.5 * G.Inverse.sx + (y + 0.5) * G.Inverse.shx + G.Inverse.tx));
  }
  void generate(TColor* span, int x, int y, unsigned len) {
    if (G.Degenerate) {
      std::fill(span, span + len, Lut(255));
      return;
    }
    const agg::trans_affine& m = G.Inverse;
    const double py = y + 0.5;
    if (!G.Radial) {
      // t is the first coordinate of the inverse transform, as trans_affine::transform
      // computes it; a ramp that does not change along the row has one colour for it.
      for (unsigned i = 0; i < len; ++i) span[i] = Lut(Index(double(x + i + 0.5) * m.sx + py * m.shx + m.tx));
      return;
    }
    for (unsigned i = 0; i < len; ++i) {
      double px = x + i + 0.5, qy = py;
      m.transform(&px, &qy);
      double t = std::sqrt(px * px + qy * qy);
      if (G.Start > 0) t = G.Start < 1 ? (t - G.Start) / (1 - G.Start) : 1;
      span[i] = Lut(Index(t));
    }
  }

 private:
  // Ramp entry of position t: round(t * 255) to even, clamped; NaN reads entry 0.
  static size_t Index(double t) {
    double v = t * 255.0;
    v = v > 255 ? 255 : v >= 0 ? v : 0;
    // Adding and taking away 2^52 + 2^51 rounds a value this small to an integer, ties to even.
    constexpr double kRound = 6755399441055744.0;
    return size_t(int((v + kRound) - kRound));
  }
  TColor Lut(size_t i) const {
    if (!(Built[i >> 6] >> (i & 63) & 1u)) {
      const TGradientEntry& e = G.Ramp[i];
      TColor c(TValue(Level(e.R)), TValue(Level(e.G)), TValue(Level(e.B)), TValue(Level(e.A)));
      c.premultiply();
      Colors[i] = c;
      Built[i >> 6] |= uint64_t(1) << (i & 63);
    }
    return Colors[i];
  }

  const TGradient& G;
  mutable std::array<uint64_t, 4> Built{};
  mutable std::array<TColor, 256> Colors;
};

#if defined(__SSE2__)
// AGG's multiply (value * value / 255, rounded) in every 16-bit lane.
inline __m128i MultiplyLanes(__m128i a, __m128i b) {
  const __m128i t = _mm_add_epi16(_mm_mullo_epi16(a, b), _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}
#endif

// What AGG's premultiplied blender does to each pixel of a span in one colour:
// q = multiply(colour, cover) per channel, then p := p + q - multiply(p, q.alpha)
// in 8 bits. Covers step by coverStep (0: one cover for the whole span).
void BlendSpan(uint32_t* d, int len, const TColor& c, const agg::int8u* covers, int coverStep) {
  if (c.a == 0) return;  // AGG leaves the span alone
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), low = _mm_set1_epi16(255);
  const __m128i c1 = _mm_unpacklo_epi8(
      _mm_cvtsi32_si128(int(uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | uint32_t(c.a) << 24)), zero);
  const __m128i col = _mm_unpacklo_epi64(c1, c1);
  // Pixels p (two, or one in the low half) under covers cv (each in its pixel's four lanes).
  auto blend = [&](__m128i p, __m128i cv) {
    const __m128i q = MultiplyLanes(col, cv);
    const __m128i qa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(q, 0xFF), 0xFF);
    const __m128i p16 = _mm_unpacklo_epi8(p, zero);
    const __m128i r = _mm_and_si128(_mm_sub_epi16(_mm_add_epi16(p16, q), MultiplyLanes(p16, qa)), low);
    return _mm_packus_epi16(r, r);
  };
  int i = 0;
  for (; i + 2 <= len; i += 2) {
    __m128i cv = _mm_cvtsi32_si128(int(covers[i * coverStep] | unsigned(covers[(i + 1) * coverStep]) << 16));
    cv = _mm_unpacklo_epi16(cv, cv);
    cv = _mm_unpacklo_epi32(cv, cv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i),
                     blend(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i)), cv));
  }
  if (i < len) {
    __m128i cv = _mm_set1_epi16(short(covers[i * coverStep]));
    d[i] = uint32_t(_mm_cvtsi128_si32(blend(_mm_cvtsi32_si128(int(d[i])), cv)));
  }
#else
  for (int i = 0; i < len; ++i) {
    const unsigned cover = covers[i * coverStep], qa = TColor::multiply(c.a, TValue(cover));
    auto ch = [&](int s, unsigned cv) {
      const unsigned p = d[i] >> s & 255;
      return (p + TColor::multiply(TValue(cv), TValue(cover)) - TColor::multiply(TValue(p), TValue(qa))) & 255;
    };
    d[i] = ch(0, c.b) | ch(8, c.g) << 8 | ch(16, c.r) << 16 | ch(24, c.a) << 24;
  }
#endif
}

class TAggEngine final : public TVectorEngine {
 public:
  TAggEngine() : PixPlain(Buffer), PixComp(Buffer) {}

  void Release() override { delete this; }

  void Attach(void* pixels, int width, int height, ptrdiff_t stride) override {
    if (!pixels || width <= 0 || height <= 0) {
      Buffer.attach(nullptr, 0, 0, 0);
      Width = Height = 0;
    } else {
      Buffer.attach(static_cast<agg::int8u*>(pixels), unsigned(width), unsigned(height), int(stride));
      Width = width;
      Height = height;
    }
    Clip = {0, 0, Width, Height};
  }

  void SetBlendMode(int mode) override { Mode = (mode >= 0 && mode < 28) ? mode : BM_Normal; }
  int BlendMode() const override { return Mode; }

  void SetFillColor(uint32_t color) override {
    FillKind = TPaint::Solid;
    FillColor = color;
  }
  bool FillVisible() const override {
    if (FillKind == TPaint::Solid) return (FillColor >> 24) != 0;
    if (FillKind == TPaint::Gradient)
      return std::any_of(Grad[GS_Fill].Ramp.begin(), Grad[GS_Fill].Ramp.end(),
                         [](const TGradientEntry& e) { return Level(e.A) > 0; });
    return false;
  }
  void NoFill() override { FillKind = TPaint::None; }
  void SetLineColor(uint32_t color) override {
    LineKind = TPaint::Solid;
    LineColor = color;
  }
  void NoLine() override { LineKind = TPaint::None; }
  void SetLineWidth(double width) override {
    LineWidth = Finite(width) ? width : 0;
    BandSet = false;
  }
  void SetPathMode(int mode) override { PathMode = mode; }

  void ResetTransform() override { Mtx.reset(); }
  void Rotate(double angle) override {
    if (Finite(angle)) Mtx *= agg::trans_affine_rotation(angle);
  }
  void Translate(double dx, double dy) override {
    if (Finite(dx, dy)) Mtx *= agg::trans_affine_translation(dx, dy);
  }

  void Rectangle(double x1, double y1, double x2, double y2) override {
    if (!Finite(x1, y1, x2, y2)) return;
    agg::path_storage& p = ShapePath();
    p.move_to(x1, y1);
    p.line_to(x2, y1);
    p.line_to(x2, y2);
    p.line_to(x1, y2);
    p.close_polygon();
    DrawShape(p, std::min(y1, y2), std::max(y1, y2));
  }
  // Clockwise from the top-left corner's arc; the radius is limited to half the shorter side.
  void RoundedRect(double x1, double y1, double x2, double y2, double radius) override {
    if (!Finite(x1, y1, x2, y2, radius)) return;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    const double r = std::min({std::max(0.0, radius), (x2 - x1) / 2, (y2 - y1) / 2});
    if (r <= 0) return Rectangle(x1, y1, x2, y2);
    agg::path_storage& p = ShapePath();
    const int n = std::max(1, int(std::ceil(EllipseSteps(r, r) / 4)));
    AppendArc(p, x1 + r, y1 + r, r, r, M_PI, M_PI / 2, n, false);
    AppendArc(p, x2 - r, y1 + r, r, r, -M_PI / 2, M_PI / 2, n, true);
    AppendArc(p, x2 - r, y2 - r, r, r, 0, M_PI / 2, n, true);
    AppendArc(p, x1 + r, y2 - r, r, r, M_PI / 2, M_PI / 2, n, true);
    p.close_polygon();
    DrawShape(p, y1 + r, y2 - r);
  }
  void Ellipse(double cx, double cy, double rx, double ry) override {
    if (!Finite(cx, cy, rx, ry)) return;
    agg::path_storage& p = ShapePath();
    AppendEllipse(p, cx, cy, rx, ry, 1);
    DrawShape(p);
  }
  void Arc(double cx, double cy, double rx, double ry, double start, double sweep) override {
    if (!Finite(cx, cy, rx, ry, start, sweep)) return;
    agg::path_storage& p = ShapePath();
    const int n = std::max(2, int(std::ceil(EllipseSteps(rx, ry) * std::fabs(sweep) / (2 * M_PI))));
    AppendArc(p, cx, cy, rx, ry, start, sweep, n, false);
    DrawShape(p);
  }

  void BeginPath() override { Path.remove_all(); }
  void MoveTo(double x, double y) override {
    if (Finite(x, y)) Path.move_to(x, y);
  }
  void LineTo(double x, double y) override {
    if (Finite(x, y)) Path.line_to(x, y);
  }
  void HorLineTo(double x) override {
    if (Finite(x)) Path.hline_to(x);
  }
  void ArcTo(double rx, double ry, double rotation, int largeArc, int sweep, double x,
             double y) override {
    if (Finite(rx, ry, rotation, x, y)) Path.arc_to(rx, ry, rotation, largeArc != 0, sweep != 0, x, y);
  }
  void QuadTo(double cx, double cy, double x, double y) override {
    if (Finite(cx, cy, x, y)) Path.curve3(cx, cy, x, y);
  }
  void CubicTo(double x1, double y1, double x2, double y2, double x, double y) override {
    if (Finite(x1, y1, x2, y2, x, y)) Path.curve4(x1, y1, x2, y2, x, y);
  }
  void AddEllipse(double cx, double cy, double rx, double ry, int direction) override {
    if (Finite(cx, cy, rx, ry)) AppendEllipse(Path, cx, cy, rx, ry, direction);
  }
  void ClosePolygon() override { Path.close_polygon(); }

  void DrawPath(int mode) override {
    switch (mode) {
      case DP_Fill: Fill(Path, FillKind, FillColor, GS_Fill); break;
      case DP_Stroke: Stroke(Path); break;
      case DP_FillLineColor: Fill(Path, LineKind, LineColor, GS_Line); break;
      case DP_FillStroke:
        Fill(Path, FillKind, FillColor, GS_Fill);
        Stroke(Path);
        break;
      default: break;
    }
  }

  TGradientEntry* GradientRamp(int slot) override { return Grad[SlotIndex(slot)].Ramp.data(); }

  void LinearGradient(double x1, double y1, double x2, double y2, int slot) override {
    const double dx = x2 - x1, dy = y2 - y1;
    // Gradient space -> user: u along (dx, dy), v across it.
    SetGeometry(slot, agg::trans_affine(dx, dy, -dy, dx, x1, y1), false, 0);
  }
  void RadialGradient(double cx, double cy, double radius, int slot) override {
    SetGeometry(slot, agg::trans_affine(radius, 0, 0, radius, cx, cy), true, 0);
  }
  void EllipticGradient(double cx, double cy, double radius, double start, double aspect,
                        int slot) override {
    SetGeometry(slot, agg::trans_affine(radius * aspect, 0, 0, radius, cx, cy), true,
                radius != 0 ? start / radius : 0);
  }

  void SetClipBox(int x1, int y1, int x2, int y2) override { Clip = {x1, y1, x2, y2}; }
  void SetQuality(double factor) override {
    if (factor > 0 && std::isfinite(factor)) Quality = factor;
  }
  void SetStrokeBand(double a, double b) override {
    BandSet = true;
    BandA = std::min(a, b);
    BandB = std::max(a, b);
  }
  int Query(TEngineQuery what, int) const override {
    switch (what) {
      case EQ_PathMode: return PathMode;
      case EQ_BlendMode: return Mode;
      case EQ_LineWidth: return int(std::lround(LineWidth * 256));
    }
    return 0;
  }

 private:
  int SlotIndex(int slot) const { return slot == GS_Line ? GS_Line : GS_Fill; }

  double TransformScale() const { return std::max(1e-6, std::sqrt(std::fabs(Mtx.determinant()))); }
  // Curve flattening tolerance in device pixels; quality factors below 1 refine it.
  double CurveScale() const { return TransformScale() * 4.0 / Quality; }

  double EllipseSteps(double rx, double ry) const {
    const double r = (std::fabs(rx) + std::fabs(ry)) / 2 * TransformScale();
    const double tol = Quality / 64.0;
    if (r <= tol) return 8;
    const double da = 2 * std::acos(1 - tol / r);
    return std::clamp(std::ceil(2 * M_PI / da), 8.0, 4096.0);
  }

  void AppendEllipse(agg::path_storage& p, double cx, double cy, double rx, double ry, int dir) {
    const int n = int(EllipseSteps(rx, ry));
    AppendArc(p, cx, cy, rx, ry, 0, (dir ? 2 : -2) * M_PI * (n - 1) / n, n - 1, false);
    p.close_polygon();
  }

  // The n + 1 points of an elliptic arc from angle start over sweep, the first
  // one joined by a line or starting a sub-path. Each point is the last one
  // turned by a fixed rotation: one sine and cosine per arc, not per point.
  static void AppendArc(agg::path_storage& p, double cx, double cy, double rx, double ry, double start,
                        double sweep, int n, bool join) {
    const double dc = std::cos(sweep / n), ds = std::sin(sweep / n);
    double c = std::cos(start), s = std::sin(start);
    for (int i = 0; i <= n; ++i) {
      const double x = cx + c * rx, y = cy + s * ry;
      if (i == 0 && !join) p.move_to(x, y); else p.line_to(x, y);
      const double t = c * dc - s * ds;
      s = s * dc + c * ds;
      c = t;
    }
  }

  // The curve flattener, kept so that its point buffers outlive one shape:
  // a paint of curved shapes allocates nothing once they exist.
  agg::conv_curve<agg::path_storage>& Curves(agg::path_storage& p) {
    Curve.attach(p);
    Curve.approximation_scale(CurveScale());
    return Curve;
  }

  // The path the ready-made shapes build, emptied for each: its storage stays.
  agg::path_storage& ShapePath() {
    Shape.remove_all();
    return Shape;
  }

  void SetGeometry(int slot, agg::trans_affine toUser, bool radial, double start) {
    TGradient& g = Grad[SlotIndex(slot)];
    agg::trans_affine full = toUser;
    full *= Mtx;
    g.Radial = radial;
    g.Start = start;
    g.Degenerate = std::fabs(full.determinant()) < 1e-12;
    g.Inverse = full;
    if (!g.Degenerate) g.Inverse.invert();
    if (slot == GS_Line) LineKind = TPaint::Gradient; else FillKind = TPaint::Gradient;
  }

  // The ready-made shapes: straight segments only, so their fill needs no curve
  // conversion; with bandTop < bandBottom the rows between meet only vertical
  // edges (FillBanded).
  void DrawShape(agg::path_storage& p, double bandTop = 0, double bandBottom = 0) {
    if (FillKind != TPaint::None && Width != 0) {
      agg::conv_transform<agg::path_storage> shape(p, Mtx);
      if (bandTop < bandBottom) FillBanded(shape, FillKind, FillColor, GS_Fill, bandTop, bandBottom);
      else Rasterise(shape, FillKind, FillColor, GS_Fill);
    }
    Stroke(p);
  }

  void Fill(agg::path_storage& p, TPaint kind, uint32_t color, int slot) {
    if (kind == TPaint::None || Width == 0) return;
    agg::conv_curve<agg::path_storage>& curve = Curves(p);
    agg::conv_transform<agg::conv_curve<agg::path_storage>> shape(curve, Mtx);
    Rasterise(shape, kind, color, slot);
  }

  void Stroke(agg::path_storage& p) {
    if (LineKind == TPaint::None || Width == 0) return;
    agg::conv_curve<agg::path_storage>& curve = Curves(p);
    if (BandSet) {
      // The band's middle line is the outline moved outwards by (a + b) / 2.
      agg::conv_contour<agg::conv_curve<agg::path_storage>> contour(curve);
      contour.width(BandA + BandB);  // AGG's contour width is twice the offset
      contour.auto_detect_orientation(true);
      agg::conv_stroke<decltype(contour)> stroke(contour);
      stroke.width(BandB - BandA);
      stroke.approximation_scale(CurveScale());
      agg::conv_transform<decltype(stroke)> shape(stroke, Mtx);
      Rasterise(shape, LineKind, LineColor, GS_Line);
    } else {
      if (LineWidth <= 0) return;
      agg::conv_stroke<agg::conv_curve<agg::path_storage>> stroke(curve);
      stroke.width(LineWidth);
      stroke.approximation_scale(CurveScale());
      agg::conv_transform<decltype(stroke)> shape(stroke, Mtx);
      Rasterise(shape, LineKind, LineColor, GS_Line);
    }
  }

  template <class VS>
  void Rasterise(VS& shape, TPaint kind, uint32_t color, int slot) {
    int x1, y1, x2, y2;
    if (!ClipRows(x1, y1, x2, y2)) return;
    Ras.reset();
    Ras.filling_rule(PathMode == 1 ? agg::fill_even_odd : agg::fill_non_zero);
    Ras.clip_box(x1, y1, x2, y2);
    TClampVertices<VS> clamped(shape);
    Ras.add_path(clamped);
    WithRenderer([&](auto& rb) { Render(rb, kind, color, slot); });
  }

  // The clip box within the surface; false when empty.
  bool ClipRows(int& x1, int& y1, int& x2, int& y2) const {
    x1 = std::max(Clip[0], 0), y1 = std::max(Clip[1], 0);
    x2 = std::min(Clip[2], Width), y2 = std::min(Clip[3], Height);
    return x1 < x2 && y1 < y2;
  }

  // f(renderer) with the renderer of the blend mode, clipped to the clip box.
  template <class F>
  void WithRenderer(F f) {
    int x1, y1, x2, y2;
    if (!ClipRows(x1, y1, x2, y2)) return;
    if (Mode == BM_Normal) {
      agg::renderer_base<TPixPlain> rb(PixPlain);
      rb.clip_box(x1, y1, x2 - 1, y2 - 1);
      f(rb);
    } else {
      PixComp.comp_op(unsigned(Mode));
      agg::renderer_base<TPixComp> rb(PixComp);
      rb.clip_box(x1, y1, x2 - 1, y2 - 1);
      f(rb);
    }
  }

  // The paint of a row: one colour for solid fills and for ramps that do not
  // change along rows; false for other ramps.
  template <class F>
  bool WithRowColor(TPaint kind, uint32_t color, int slot, F f) {
    if (kind == TPaint::Solid) {
      const TColor c = Premultiplied(color);
      f([&c](int) { return c; });
      return true;
    }
    TGradientSpan span(Grad[SlotIndex(slot)]);
    if (!span.RowConstant()) return false;
    f([&span](int y) { return span.RowColor(y); });
    return true;
  }

  template <class RB>
  void Render(RB& rb, TPaint kind, uint32_t color, int slot) {
    if (kind == TPaint::Solid && (color >> 24) == 0 && Mode == BM_Normal) return;
    if (!WithRowColor(kind, color, slot, [&](auto rowColor) { RenderRows(rb, rowColor); })) {
      TGradientSpan span(Grad[SlotIndex(slot)]);
      agg::render_scanlines_aa(Ras, Scan, rb, Alloc, span);
    }
  }

  // The scanlines in one colour per row, blended as AGG's solid renderer blends
  // them. The row KeepY is also kept in Keep.
  template <class RB, class RowColor>
  void RenderRows(RB& rb, RowColor rowColor) {
    if (!Ras.rewind_scanlines()) return;
    Scan.reset(Ras.min_x(), Ras.max_x());
    while (Ras.sweep_scanline(Scan)) {
      const int y = Scan.y();
      unsigned n = Scan.num_spans();
      if (Keep && y == KeepY) {
        Keep->Found = true;
        for (auto span = Scan.begin(); n > 0; --n, ++span) {
          const int len = span->len > 0 ? span->len : 1;
          Keep->Spans.push_back({span->x, span->len, int(Keep->Covers.size())});
          Keep->Covers.insert(Keep->Covers.end(), span->covers, span->covers + len);
        }
        n = Scan.num_spans();
      }
      const TColor c = rowColor(y);
      for (auto span = Scan.begin(); n > 0; --n, ++span) RenderSpan(rb, y, c, span->x, span->len, span->covers);
    }
  }

  // One span as AGG's solid renderer blends it (negative length: a run of one
  // cover); on plain blending through BlendSpan, and runs an opaque colour
  // covers fully set as words.
  template <class RB>
  void RenderSpan(RB& rb, int y, const TColor& c, int x, int len, const agg::int8u* covers) {
    if constexpr (std::is_same_v<RB, agg::renderer_base<TPixPlain>>) {
      if (y < rb.ymin() || y > rb.ymax()) return;
      auto* row = reinterpret_cast<uint32_t*>(Buffer.row_ptr(y));
      const int last = len > 0 ? x + len - 1 : x - len - 1;
      const int x1 = std::max(x, rb.xmin()), x2 = std::min(last, rb.xmax());
      if (x1 > x2) return;
      if (len > 0)
        BlendSpan(row + x1, x2 - x1 + 1, c, covers + (x1 - x), 1);
      else if (c.a == 255 && *covers == agg::cover_full)
        pk::SetRows32(pk::TRows{reinterpret_cast<uint8_t*>(row + x1), Buffer.stride()}, x2 - x1 + 1, 1,
                      uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | uint32_t(c.a) << 24);
      else
        BlendSpan(row + x1, x2 - x1 + 1, c, covers, 0);
    } else {
      if (len > 0) rb.blend_solid_hspan(x, y, len, c, covers);
      else rb.blend_hline(x, y, x - len - 1, c, *covers);
    }
  }

  // The spans of one scanline, kept to be drawn again on other rows.
  struct TKeptRow {
    struct TSpan {
      int X, Len, Cover;
      bool operator==(const TSpan&) const = default;
    };
    std::vector<TSpan> Spans;
    std::vector<agg::int8u> Covers;
    bool Found = false;
    void Clear() {
      Spans.clear();
      Covers.clear();
      Found = false;
    }
    bool SameAs(const TKeptRow& o) const { return Found && o.Found && Spans == o.Spans && Covers == o.Covers; }
  };

  // Fills a shape whose device rows between bandTop and bandBottom (user
  // coordinates) meet only vertical edges, so that every such row has the
  // same spans. AGG makes the rows above and below and the band's first and
  // last rows; when those two agree, the rows between are drawn from them
  // without the rasteriser. Any doubt (a transform with turns, a ramp along the rows,
  // unlike rows) draws it all through AGG.
  template <class VS>
  void FillBanded(VS& shape, TPaint kind, uint32_t color, int slot, double bandTop, double bandBottom) {
    int cx1, cy1, cx2, cy2;
    if (!ClipRows(cx1, cy1, cx2, cy2)) return;
    double top = bandTop * Mtx.sy + Mtx.ty, bottom = bandBottom * Mtx.sy + Mtx.ty;
    if (top > bottom) std::swap(top, bottom);
    const bool rows = kind == TPaint::Solid || TGradientSpan(Grad[SlotIndex(slot)]).RowConstant();
    if (Mtx.shx != 0 || Mtx.shy != 0 || !rows || !(top > -1e6 && bottom < 1e6))
      return Rasterise(shape, kind, color, slot);
    const int j1 = std::max(int(std::ceil(top)), cy1), j2 = std::min(int(std::floor(bottom)), cy2);
    if (j2 - j1 < 3) return Rasterise(shape, kind, color, slot);
    const std::array<int, 4> saved = Clip;
    auto rowsOf = [&](int y1, int y2) { Clip = {saved[0], std::max(saved[1], y1), saved[2], std::min(saved[3], y2)}; };
    First.Clear();
    Last.Clear();
    // Above the band and its first row, then its last row and below, keeping both rows.
    rowsOf(INT_MIN, j1 + 1);
    Keep = &First, KeepY = j1;
    Rasterise(shape, kind, color, slot);
    rowsOf(j2 - 1, INT_MAX);
    Keep = &Last, KeepY = j2 - 1;
    Rasterise(shape, kind, color, slot);
    Keep = nullptr;
    rowsOf(j1 + 1, j2 - 1);
    if (First.SameAs(Last)) {
      WithRenderer([&](auto& rb) {
        WithRowColor(kind, color, slot, [&](auto rowColor) {
          for (int y = j1 + 1; y < j2 - 1; ++y) {
            const TColor c = rowColor(y);
            for (const auto& sp : First.Spans) RenderSpan(rb, y, c, sp.X, sp.Len, First.Covers.data() + sp.Cover);
          }
        });
      });
    } else {
      Rasterise(shape, kind, color, slot);
    }
    Clip = saved;
  }

  agg::rendering_buffer Buffer;
  TPixPlain PixPlain;
  TPixComp PixComp;
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> Ras;
  // Packed scanlines: a fully covered run arrives as one span with one cover,
  // so interiors are filled a run at a time rather than pixel by pixel.
  agg::scanline_p8 Scan;
  agg::span_allocator<TColor> Alloc;
  agg::path_storage Path;
  agg::path_storage Shape;
  agg::conv_curve<agg::path_storage> Curve{Path};
  TKeptRow First, Last;
  TKeptRow* Keep = nullptr;
  int KeepY = 0;
  agg::trans_affine Mtx;
  int Width = 0, Height = 0;
  std::array<int, 4> Clip{0, 0, 0, 0};
  int Mode = BM_Normal;
  int PathMode = 2;
  TPaint FillKind = TPaint::Solid, LineKind = TPaint::None;
  uint32_t FillColor = 0xFF000000, LineColor = 0xFF000000;
  double LineWidth = 1.0;
  bool BandSet = false;
  double BandA = 0, BandB = 0;
  double Quality = 1.0;
  std::array<TGradient, 2> Grad;
};

}  // namespace

TVectorEngine* AggCreateInstance() { return new TAggEngine(); }

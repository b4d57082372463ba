// The vector engine on Anti-Grain Geometry: path storage with curve
// conversion, an affine transform, the anti-aliased scanline rasteriser and a
// premultiplied BGRA pixel format with the compositing operations.
#include "platform/vector/VectorEngine.h"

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
#include <agg_rounded_rect.h>
#include <agg_scanline_u.h>
#include <agg_span_allocator.h>
#include <agg_trans_affine.h>

#include <algorithm>
#include <array>
#include <cmath>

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
    *x = Clamp(*x);
    *y = Clamp(*y);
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

// Ramp entries become premultiplied colours on first use within one shape:
// a small handle's vertical ramp reads a dozen of the 256.
class TGradientSpan {
 public:
  explicit TGradientSpan(const TGradient& g) : G(g) {}
  void prepare() {}
  void generate(TColor* span, int x, int y, unsigned len) {
    for (unsigned i = 0; i < len; ++i) {
      double px = x + i + 0.5, py = y + 0.5, t;
      if (G.Degenerate) {
        t = 1;
      } else {
        G.Inverse.transform(&px, &py);
        if (G.Radial) {
          t = std::sqrt(px * px + py * py);
          if (G.Start > 0) t = G.Start < 1 ? (t - G.Start) / (1 - G.Start) : 1;
        } else {
          t = px;
        }
      }
      span[i] = Entry(Index(t));
    }
  }

 private:
  // Nearest entry, ties to even; NaN reads entry 0. Adding and taking away
  // 1.5 * 2^52 rounds in the current (nearest) mode without a library call.
  static unsigned Index(double t) {
    const double v = t * 255.0;
    if (!(v > 0)) return 0;
    if (v >= 255) return 255;
    constexpr double kBig = 6755399441055744.0;
    return unsigned((v + kBig) - kBig);
  }
  TColor Entry(unsigned i) {
    if (!(Built[i >> 6] >> (i & 63) & 1u)) {
      const TGradientEntry& e = G.Ramp[i];
      TColor c(TValue(Level(e.R)), TValue(Level(e.G)), TValue(Level(e.B)), TValue(Level(e.A)));
      c.premultiply();
      Lut[i] = c;
      Built[i >> 6] |= uint64_t(1) << (i & 63);
    }
    return Lut[i];
  }
  const TGradient& G;
  std::array<uint64_t, 4> Built{};
  std::array<TColor, 256> Lut;
};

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
    agg::path_storage& p = ScratchPath();
    p.move_to(x1, y1);
    p.line_to(x2, y1);
    p.line_to(x2, y2);
    p.line_to(x1, y2);
    p.close_polygon();
    DrawShape(p);
  }
  void RoundedRect(double x1, double y1, double x2, double y2, double radius) override {
    if (!Finite(x1, y1, x2, y2, radius)) return;
    agg::rounded_rect rr(x1, y1, x2, y2, std::max(0.0, radius));
    rr.normalize_radius();
    rr.approximation_scale(CurveScale());
    agg::path_storage& p = ScratchPath();
    p.concat_path(rr);
    DrawShape(p);
  }
  void Ellipse(double cx, double cy, double rx, double ry) override {
    if (!Finite(cx, cy, rx, ry)) return;
    agg::path_storage& p = ScratchPath();
    AppendEllipse(p, cx, cy, rx, ry, 1);
    DrawShape(p);
  }
  void Arc(double cx, double cy, double rx, double ry, double start, double sweep) override {
    if (!Finite(cx, cy, rx, ry, start, sweep)) return;
    agg::path_storage& p = ScratchPath();
    const int n = std::max(2, int(std::ceil(EllipseSteps(rx, ry) * std::fabs(sweep) / (2 * M_PI))));
    for (int i = 0; i <= n; ++i) {
      const double a = start + sweep * i / n;
      const double x = cx + std::cos(a) * rx, y = cy + std::sin(a) * ry;
      if (i == 0) p.move_to(x, y); else p.line_to(x, y);
    }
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
  int Query(int what, int) const override {
    switch (what) {
      case 0: return PathMode;
      case 1: return Mode;
      case 2: return int(std::lround(LineWidth * 256));
      default: return 0;
    }
  }

 private:
  // The ready-made shapes' path: emptied, not freed, so that shapes drawn
  // every paint allocate nothing once its blocks exist.
  agg::path_storage& ScratchPath() {
    Shape.remove_all();
    return Shape;
  }
  // The curve flattener, kept so that its point buffers outlive one shape.
  agg::conv_curve<agg::path_storage>& Curves(agg::path_storage& p) {
    Curve.attach(p);
    Curve.approximation_scale(CurveScale());
    return Curve;
  }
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
    const double sign = dir ? 1.0 : -1.0;
    for (int i = 0; i < n; ++i) {
      const double a = sign * 2 * M_PI * i / n;
      const double x = cx + std::cos(a) * rx, y = cy + std::sin(a) * ry;
      if (i == 0) p.move_to(x, y); else p.line_to(x, y);
    }
    p.close_polygon();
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

  void DrawShape(agg::path_storage& p) {
    Fill(p, FillKind, FillColor, GS_Fill);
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
    const int x1 = std::max(Clip[0], 0), y1 = std::max(Clip[1], 0);
    const int x2 = std::min(Clip[2], Width), y2 = std::min(Clip[3], Height);
    if (x1 >= x2 || y1 >= y2) return;
    Ras.reset();
    Ras.filling_rule(PathMode == 1 ? agg::fill_even_odd : agg::fill_non_zero);
    Ras.clip_box(x1, y1, x2, y2);
    TClampVertices<VS> clamped(shape);
    Ras.add_path(clamped);
    if (Mode == BM_Normal) {
      agg::renderer_base<TPixPlain> rb(PixPlain);
      rb.clip_box(x1, y1, x2 - 1, y2 - 1);
      Render(rb, kind, color, slot);
    } else {
      PixComp.comp_op(unsigned(Mode));
      agg::renderer_base<TPixComp> rb(PixComp);
      rb.clip_box(x1, y1, x2 - 1, y2 - 1);
      Render(rb, kind, color, slot);
    }
  }

  template <class RB>
  void Render(RB& rb, TPaint kind, uint32_t color, int slot) {
    if (kind == TPaint::Solid) {
      if ((color >> 24) == 0 && Mode == BM_Normal) return;
      agg::render_scanlines_aa_solid(Ras, Scan, rb, Premultiplied(color));
    } else {
      TGradientSpan span(Grad[SlotIndex(slot)]);
      agg::render_scanlines_aa(Ras, Scan, rb, Alloc, span);
    }
  }

  agg::rendering_buffer Buffer;
  TPixPlain PixPlain;
  TPixComp PixComp;
  agg::rasterizer_scanline_aa<agg::rasterizer_sl_clip_dbl> Ras;
  agg::scanline_u8 Scan;
  agg::span_allocator<TColor> Alloc;
  agg::path_storage Path;
  agg::path_storage Shape;
  agg::conv_curve<agg::path_storage> Curve{Path};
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

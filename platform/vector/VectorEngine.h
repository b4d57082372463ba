#pragma once
// The 2-D vector engine a bitmap surface draws its anti-aliased shapes with:
// paths with lines, curves and arcs, ready-made shapes, solid and ramp
// gradients, strokes, compositing modes, an affine transform and a clip box,
// rendered into a premultiplied 32-bit BGRA buffer with top-down rows.
//
// Conventions of this engine: pixel (i, j) covers the square [i, i + 1) x
// [j, j + 1), so a shape edge at x = 10.5 half-covers column 10 and shapes
// laid out on whole numbers (rails, handles, bars) come out crisp. Colours are
// 32-bit surface colours (blue in the low byte, alpha in the top byte) read as
// straight alpha: the engine premultiplies them before blending.
#include <cstddef>
#include <cstdint>

// One entry of a gradient ramp: blue, green, red, alpha in 1/128 of a level.
struct TGradientEntry {
  int16_t B, G, R, A;
};
static_assert(sizeof(TGradientEntry) == 8);

// Compositing modes, numbered as Anti-Grain Geometry's classic list numbers them.
enum TBlendMode : int {
  BM_Clear = 0, BM_Src, BM_Dst, BM_SrcOver, BM_DstOver, BM_SrcIn, BM_DstIn, BM_SrcOut,
  BM_DstOut, BM_SrcAtop, BM_DstAtop, BM_Xor, BM_Plus, BM_Minus, BM_Multiply, BM_Screen,
  BM_Overlay, BM_Darken, BM_Lighten, BM_ColorDodge, BM_ColorBurn, BM_HardLight, BM_SoftLight,
  BM_Difference, BM_Exclusion, BM_Contrast, BM_Invert, BM_InvertRGB,
  BM_Normal = 28,  // plain alpha blending, the default
};

// DrawPath modes.
enum : int { DP_Fill = 0, DP_Stroke = 1, DP_FillLineColor = 3, DP_FillStroke = 5 };

// Gradient slots.
enum : int { GS_Line = 0, GS_Fill = 1 };

// The engine state Query answers.
enum TEngineQuery : int {
  EQ_PathMode = 0,   // the SetPathMode value
  EQ_BlendMode = 1,  // the compositing mode in force (BlendMode)
  EQ_LineWidth = 2,  // the line width in 1/256 pixel
};

class TVectorEngine {
 public:
  // Frees the instance.
  virtual void Release() = 0;
  // Renders into that buffer from now on; stride in bytes (positive, top-down rows).
  virtual void Attach(void* pixels, int width, int height, ptrdiff_t stride) = 0;

  // Unknown numbers fall back to plain blending.
  virtual void SetBlendMode(int mode) = 0;
  virtual int BlendMode() const = 0;
  // Solid fill colour; also ends gradient filling.
  virtual void SetFillColor(uint32_t color) = 0;
  // Whether a fill now would draw anything.
  virtual bool FillVisible() const = 0;
  virtual void NoFill() = 0;
  // Solid line colour; also ends gradient stroking.
  virtual void SetLineColor(uint32_t color) = 0;
  virtual void NoLine() = 0;
  virtual void SetLineWidth(double width) = 0;
  // 0 and 2: non-zero winding (2 is the default); 1: even-odd.
  virtual void SetPathMode(int mode) = 0;

  // Transform: identity, then each call appends (applies after what is there).
  virtual void ResetTransform() = 0;
  virtual void Rotate(double angle) = 0;
  virtual void Translate(double dx, double dy) = 0;

  // Shapes drawn at once with the current fill and line; the path is left alone.
  virtual void Rectangle(double x1, double y1, double x2, double y2) = 0;
  virtual void RoundedRect(double x1, double y1, double x2, double y2, double radius) = 0;
  virtual void Ellipse(double cx, double cy, double rx, double ry) = 0;
  virtual void Arc(double cx, double cy, double rx, double ry, double start, double sweep) = 0;

  // The path.
  virtual void BeginPath() = 0;
  virtual void MoveTo(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void HorLineTo(double x) = 0;
  virtual void ArcTo(double rx, double ry, double rotation, int largeArc, int sweep, double x,
                     double y) = 0;
  virtual void QuadTo(double cx, double cy, double x, double y) = 0;
  virtual void CubicTo(double x1, double y1, double x2, double y2, double x, double y) = 0;
  // Closed ellipse, one way round (1) or the other (0).
  virtual void AddEllipse(double cx, double cy, double rx, double ry, int direction) = 0;
  virtual void ClosePolygon() = 0;
  virtual void DrawPath(int mode) = 0;

  // 256 entries; slot GS_Fill or GS_Line. Read when drawing, so callers fill it in place.
  virtual TGradientEntry* GradientRamp(int slot) = 0;
  virtual void LinearGradient(double x1, double y1, double x2, double y2, int slot) = 0;
  virtual void RadialGradient(double cx, double cy, double radius, int slot) = 0;
  // Radial ramp whose horizontal extent is radius * aspect; entry 0 at distance start.
  virtual void EllipticGradient(double cx, double cy, double radius, double start, double aspect,
                                int slot) = 0;

  // Half-open box in buffer pixels; nothing outside it is written.
  virtual void SetClipBox(int x1, int y1, int x2, int y2) = 0;
  // Curve and arc approximation: factor < 1 gives finer approximation.
  virtual void SetQuality(double factor) = 0;
  // Strokes cover the band from distance a to distance b across the path
  // (positive outwards of a clockwise outline); reset by SetLineWidth.
  virtual void SetStrokeBand(double a, double b) = 0;
  // Engine state; any other query answers 0. The second value is unused (callers pass 0).
  virtual int Query(TEngineQuery what, int arg = 0) const = 0;

 protected:
  // Instances are freed with Release only.
  ~TVectorEngine() = default;
};

// The engine factory: a new instance, attached to nothing.
TVectorEngine* AggCreateInstance();

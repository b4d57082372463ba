// The vector engine against cairo: the same shapes at the same anti-aliasing
// into a surface of the editor's panel size, each timed for both in the same
// run, after a check that both drew the same picture.
#include <benchmark/benchmark.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "bench/BenchRatios.h"
#include "bench/CairoPeer.h"
#include "platform/vector/VectorEngine.h"

namespace {

using bench::kPanelH;
using bench::kPanelW;

constexpr uint32_t kShapeColor = 0xFF2080C0;
constexpr uint32_t kTopColor = 0xFF204060, kBottomColor = 0xFFC0D0E0;
// How far apart the two pictures may be: per channel at any pixel (cairo
// samples edges on sub-rows, the engine takes exact areas), on average over
// the pixels either touched, and in total ink.
constexpr int kMaxLevels = 32;
constexpr double kMaxMeanLevels = 1.5, kMaxInkShare = 0.01;

void CairoColor(cairo_t* cr, uint32_t c) {
  cairo_set_source_rgba(cr, (c >> 16 & 255) / 255.0, (c >> 8 & 255) / 255.0, (c & 255) / 255.0,
                        (c >> 24) / 255.0);
}

struct TEngineSurface {
  std::vector<uint32_t> Px;
  TVectorEngine* E;
  TEngineSurface() : Px(size_t(kPanelW) * kPanelH, 0), E(AggCreateInstance()) {
    E->Attach(Px.data(), kPanelW, kPanelH, kPanelW * 4);
    E->SetClipBox(0, 0, kPanelW, kPanelH);
    E->NoLine();
    E->SetFillColor(kShapeColor);
    // The gradient's ramp: the two colours, linear, in 1/128 of a level.
    TGradientEntry* ramp = E->GradientRamp(GS_Fill);
    for (int i = 0; i < 256; ++i) {
      auto lerp = [i](int s) {
        const int a = int(kTopColor >> s & 255), b = int(kBottomColor >> s & 255);
        return int16_t(std::lround((a + (b - a) * i / 255.0) * 128));
      };
      ramp[i] = {lerp(0), lerp(8), lerp(16), lerp(24)};
    }
  }
  ~TEngineSurface() { E->Release(); }
};

// The polyline: 100 segments across the panel, like a response curve.
double CurveX(int i) { return 10 + 3.2 * i; }
double CurveY(int i) { return 75 + 55 * std::sin(i * 0.19) * std::cos(i * 0.031); }

struct TShape {
  const char* Name;
  std::function<void(TVectorEngine*)> Engine;
  std::function<void(cairo_t*, cairo_pattern_t*)> Cairo;
};

void CairoRoundedRect(cairo_t* cr, double x1, double y1, double x2, double y2, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x2 - r, y1 + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x2 - r, y2 - r, r, 0, M_PI / 2);
  cairo_arc(cr, x1 + r, y2 - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x1 + r, y1 + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

const TShape kShapes[] = {
    {"RoundedRect",
     [](TVectorEngine* e) {
       e->SetFillColor(kShapeColor);
       e->RoundedRect(10, 10, 330, 140, 12);
     },
     [](cairo_t* cr, cairo_pattern_t*) {
       CairoColor(cr, kShapeColor);
       CairoRoundedRect(cr, 10, 10, 330, 140, 12);
       cairo_fill(cr);
     }},
    // A disc across 75 % of the panel's height.
    {"Disc",
     [](TVectorEngine* e) {
       e->SetFillColor(kShapeColor);
       e->Ellipse(170, 75, 56.25, 56.25);
     },
     [](cairo_t* cr, cairo_pattern_t*) {
       CairoColor(cr, kShapeColor);
       cairo_arc(cr, 170, 75, 56.25, 0, 2 * M_PI);
       cairo_fill(cr);
     }},
    {"Polyline",
     [](TVectorEngine* e) {
       e->SetLineColor(kShapeColor);
       e->SetLineWidth(1.5);
       e->BeginPath();
       e->MoveTo(CurveX(0), CurveY(0));
       for (int i = 1; i <= 100; ++i) e->LineTo(CurveX(i), CurveY(i));
       e->DrawPath(DP_Stroke);
       e->NoLine();
     },
     [](cairo_t* cr, cairo_pattern_t*) {
       CairoColor(cr, kShapeColor);
       cairo_move_to(cr, CurveX(0), CurveY(0));
       for (int i = 1; i <= 100; ++i) cairo_line_to(cr, CurveX(i), CurveY(i));
       cairo_set_line_width(cr, 1.5);
       cairo_stroke(cr);
     }},
    {"Gradient",
     [](TVectorEngine* e) {
       e->LinearGradient(0, 10, 0, 140, GS_Fill);
       e->Rectangle(10, 10, 330, 140);
     },
     [](cairo_t* cr, cairo_pattern_t* g) {
       cairo_set_source(cr, g);
       cairo_rectangle(cr, 10, 10, 320, 130);
       cairo_fill(cr);
     }},
};

struct TPeers {
  TEngineSurface Engine;
  bench::TCairoSurface Cairo;
  cairo_pattern_t* Ramp;
  TPeers() {
    cairo_set_miter_limit(Cairo.Cr, 4);  // the engine's
    Ramp = cairo_pattern_create_linear(0, 10, 0, 140);
    for (auto [at, c] : {std::pair{0.0, kTopColor}, std::pair{1.0, kBottomColor}})
      cairo_pattern_add_color_stop_rgba(Ramp, at, (c >> 16 & 255) / 255.0, (c >> 8 & 255) / 255.0,
                                        (c & 255) / 255.0, (c >> 24) / 255.0);
  }
  ~TPeers() { cairo_pattern_destroy(Ramp); }
  TPeers(const TPeers&) = delete;
  TPeers& operator=(const TPeers&) = delete;
};

// Both draw the shape once on clear surfaces; a difference beyond a few
// levels means the figures would not compare like with like.
bool SamePicture(benchmark::State& st, TPeers& p, const TShape& s) {
  std::fill(p.Engine.Px.begin(), p.Engine.Px.end(), 0u);
  p.Cairo.Clear();
  s.Engine(p.Engine.E);
  s.Cairo(p.Cairo.Cr, p.Ramp);
  cairo_surface_flush(p.Cairo.Surface);
  const bench::TPictureDiff d = bench::ComparePictures(p.Engine.Px, p.Cairo.Px);
  st.SetLabel(d.Text());
  if (d.Max > kMaxLevels || d.Mean > kMaxMeanLevels || std::fabs(d.InkA - d.InkB) > kMaxInkShare * d.InkB) {
    // Both pictures, to look at, in the working folder.
    cairo_surface_write_to_png(p.Cairo.Surface, (std::string("cairo-") + s.Name + ".png").c_str());
    cairo_surface_t* e = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(p.Engine.Px.data()),
                                                             CAIRO_FORMAT_ARGB32, kPanelW, kPanelH, kPanelW * 4);
    cairo_surface_write_to_png(e, (std::string("engine-") + s.Name + ".png").c_str());
    cairo_surface_destroy(e);
    st.SkipWithError(("not the same picture: " + d.Text()).c_str());
    return false;
  }
  return true;
}

void Engine(benchmark::State& st, const TShape* s) {
  TPeers p;
  if (!SamePicture(st, p, *s)) return;
  for (auto _ : st) {
    s->Engine(p.Engine.E);
    benchmark::DoNotOptimize(p.Engine.Px.data());
  }
}
void Cairo(benchmark::State& st, const TShape* s) {
  TPeers p;
  if (!SamePicture(st, p, *s)) return;
  for (auto _ : st) {
    s->Cairo(p.Cairo.Cr, p.Ramp);
    cairo_surface_flush(p.Cairo.Surface);
    benchmark::DoNotOptimize(p.Cairo.Px.data());
  }
}

const bool kRegistered = [] {
  bench::TRatioGroup g{"Engine time against cairo's (same run, 340 x 150; goal: 1 or less)", false, {}};
  for (const TShape& s : kShapes) {
    const std::string e = std::string("Engine/") + s.Name, c = std::string("Cairo/") + s.Name;
    benchmark::RegisterBenchmark(e.c_str(), Engine, &s);
    benchmark::RegisterBenchmark(c.c_str(), Cairo, &s);
    g.Lines.push_back({e, c});
  }
  bench::AddRatioGroup(std::move(g));
  return true;
}();

}  // namespace

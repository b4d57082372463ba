// Text drawing as the editor and its menu do it: a row of 7 short label captions
// and the text of a 20-item menu, with glyphs cached and with every glyph
// rendered anew, each against a plain reference measured in the same run:
// FreeType renders and blits every glyph directly (no cache, no layout beyond
// advancing the pen). And one cached label, "1500 Hz" at 11 px, against
// cairo_show_text drawing it into the same surface from the same face.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bench/BenchRatios.h"
#include "bench/CairoPeer.h"
#include "platform/fontcache/FontCache.h"

namespace {

const char* kLabelFace = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* kMenuFace = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";

struct TJob {
  const char* Face;
  float Height;
  int Width, Height_, CellW, CellH;
  std::vector<std::u16string> Texts;
  uint32_t Flags;
};

TJob LabelRow() {
  return {kLabelFace, 12, 340, 24, 46, 24, {u"63", u"250", u"500", u"1500", u"3000", u"5000", u"8000"}, 0x801A};
}

TJob MenuText() {
  TJob j{kMenuFace, 11, 186, 20 * 22, 186, 22, {}, 0x18 | 0x40};
  const char16_t* names[] = {u"&Reset", u"Automation", u"Learn controller", u"Forget controller", u"Copy value",
                             u"Paste value", u"Default value", u"Edit value…", u"Show automation", u"Record"};
  for (int i = 0; i < 20; ++i) j.Texts.push_back(std::u16string(names[i % 10]) + (i >= 10 ? u" (band 2)" : u""));
  return j;
}

void RunCache(TFontObject& font, const TJob& job, std::vector<uint32_t>& px) {
  for (size_t i = 0; i < job.Texts.size(); ++i) {
    TFontTextRecord rec;
    rec.Bits = reinterpret_cast<uint8_t*>(px.data());
    rec.Stride = job.Width * 4;
    rec.ClipWidth = job.Width;
    rec.ClipHeight = job.Height_;
    bool row = job.CellW < job.Width;
    rec.Left = row ? double(i) * job.CellW : 0;
    rec.Top = row ? 0 : double(i) * job.CellH;
    rec.Right = rec.Left + job.CellW;
    rec.Bottom = rec.Top + job.CellH;
    rec.Text = job.Texts[i].c_str();
    rec.Flags = job.Flags;
    rec.Color = 0xFF1B1B1B;
    rec.Opacity = 272;
    font.Text(rec);
  }
}

// The plain reference: render each glyph with FreeType and blend it at the pen.
void RunReference(FT_Face face, const TJob& job, std::vector<uint32_t>& px) {
  for (size_t i = 0; i < job.Texts.size(); ++i) {
    bool row = job.CellW < job.Width;
    double pen = row ? double(i) * job.CellW + 4 : 4;
    int baseline = (row ? 0 : int(i) * job.CellH) + int(job.Height);
    for (char16_t c : job.Texts[i]) {
      if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0) continue;
      FT_GlyphSlot g = face->glyph;
      int x0 = int(pen) + g->bitmap_left, y0 = baseline - g->bitmap_top;
      for (unsigned r = 0; r < g->bitmap.rows; ++r) {
        int y = y0 + int(r);
        if (y < 0 || y >= job.Height_) continue;
        for (unsigned k = 0; k < g->bitmap.width; ++k) {
          int x = x0 + int(k);
          if (x < 0 || x >= job.Width) continue;
          uint32_t a = g->bitmap.buffer[r * unsigned(g->bitmap.pitch) + k];
          uint32_t& d = px[size_t(y) * size_t(job.Width) + size_t(x)];
          uint32_t inv = 255 - a;
          uint32_t out = 0;
          for (int s = 0; s < 32; s += 8) out |= (((0xFF1B1B1Bu >> s & 255) * a + (d >> s & 255) * inv) / 255) << s;
          d = out;
        }
      }
      pen += g->advance.x / 64.0;
    }
  }
}

// FreeType at the job's size, for the plain reference and for cairo.
struct TFtFace {
  FT_Library Lib = nullptr;
  FT_Face Face = nullptr;
  TFtFace(const char* file, float height) {
    FT_Init_FreeType(&Lib);
    if (FT_New_Face(Lib, file, 0, &Face) != 0) Face = nullptr;
    if (Face) FT_Set_Char_Size(Face, 0, FT_F26Dot6(height * 64), 72, 72);
  }
  ~TFtFace() {
    if (Face) FT_Done_Face(Face);
    FT_Done_FreeType(Lib);
  }
  TFtFace(const TFtFace&) = delete;
  TFtFace& operator=(const TFtFace&) = delete;
};

void Reference(benchmark::State& state, const TJob& job) {
  TFtFace ft(job.Face, job.Height);
  if (!ft.Face) return state.SkipWithError("face missing");
  std::vector<uint32_t> px(size_t(job.Width) * size_t(job.Height_));
  for (auto _ : state) {
    RunReference(ft.Face, job, px);
    benchmark::DoNotOptimize(px.data());
  }
}

void Cache(benchmark::State& state, const TJob& job, bool cached) {
  TFontCache cache;
  TFontRenderParams p;
  p.Height = job.Height;
  TFontObject* font = cache.AcquireFont(job.Face, p);
  std::vector<uint32_t> px(size_t(job.Width) * size_t(job.Height_));
  RunCache(*font, job, px);
  for (auto _ : state) {
    if (!cached) cache.CleanUp();
    RunCache(*font, job, px);
    benchmark::DoNotOptimize(px.data());
  }
  font->Release();
}

void BM_LabelRow_Cached(benchmark::State& s) { Cache(s, LabelRow(), true); }
void BM_LabelRow_Uncached(benchmark::State& s) { Cache(s, LabelRow(), false); }
void BM_LabelRow_Reference(benchmark::State& s) { Reference(s, LabelRow()); }
void BM_MenuText_Cached(benchmark::State& s) { Cache(s, MenuText(), true); }
void BM_MenuText_Uncached(benchmark::State& s) { Cache(s, MenuText(), false); }
void BM_MenuText_Reference(benchmark::State& s) { Reference(s, MenuText()); }

// --- "1500 Hz" at 11 px Open Sans into the editor's panel, cached glyphs both.

constexpr double kLabelX = 100, kLabelTop = 60;
constexpr uint32_t kLabelColor = 0xFF1B1B1B;

// Where the ink lies: the box of pixels with any alpha.
struct TInkBox {
  int L = 1 << 30, T = 1 << 30, R = -1, B = -1;
  explicit TInkBox(const std::vector<uint32_t>& px) {
    for (int y = 0; y < bench::kPanelH; ++y)
      for (int x = 0; x < bench::kPanelW; ++x)
        if (px[size_t(y * bench::kPanelW + x)] >> 24) {
          L = std::min(L, x), T = std::min(T, y), R = std::max(R, x + 1), B = std::max(B, y + 1);
        }
  }
  int Distance(const TInkBox& o) const {
    return std::max({std::abs(L - o.L), std::abs(T - o.T), std::abs(R - o.R), std::abs(B - o.B)});
  }
};

struct TLabelPeers {
  TFontCache Cache;
  TFontObject* Font = nullptr;
  std::vector<uint32_t> Px = std::vector<uint32_t>(size_t(bench::kPanelW) * bench::kPanelH);
  TFontTextRecord Rec;
  TFtFace Ft{kMenuFace, 11};
  bench::TCairoSurface Cairo;
  cairo_font_face_t* CairoFace = nullptr;
  double Baseline = 0;

  TLabelPeers() {
    TFontRenderParams p;
    p.Height = 11;
    Font = Cache.AcquireFont(kMenuFace, p);
    Rec.Bits = reinterpret_cast<uint8_t*>(Px.data());
    Rec.Stride = bench::kPanelW * 4;
    Rec.ClipWidth = bench::kPanelW;
    Rec.ClipHeight = bench::kPanelH;
    Rec.Left = kLabelX;
    Rec.Top = kLabelTop;
    Rec.Right = kLabelX + 120;
    Rec.Bottom = kLabelTop + 20;
    Rec.Text = u"1500 Hz";
    Rec.Color = kLabelColor;
    TFontMetrics m;
    Font->Metrics(m);
    Baseline = std::floor(kLabelTop + m.Ascent + 0.5);  // where the text operation puts it
    if (!Ft.Face) return;
    // The same face and rendering: grey coverage, light hinting, unhinted advances.
    CairoFace = cairo_ft_font_face_create_for_ft_face(Ft.Face, 0);
    cairo_set_font_face(Cairo.Cr, CairoFace);
    cairo_set_font_size(Cairo.Cr, 11);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(Cairo.Cr, o);
    cairo_font_options_destroy(o);
    cairo_set_source_rgba(Cairo.Cr, 0x1B / 255.0, 0x1B / 255.0, 0x1B / 255.0, 1);
  }
  ~TLabelPeers() {
    Font->Release();
    // cairo holds the face until its caches let go; it outlives the FreeType face otherwise.
    cairo_destroy(Cairo.Cr);
    Cairo.Cr = cairo_create(Cairo.Surface);
    if (CairoFace) cairo_font_face_destroy(CairoFace);
    cairo_debug_reset_static_data();
  }
  TLabelPeers(const TLabelPeers&) = delete;
  TLabelPeers& operator=(const TLabelPeers&) = delete;

  void DrawCache() {
    TFontTextRecord r = Rec;
    Font->Text(r);
  }
  void DrawCairo() {
    cairo_move_to(Cairo.Cr, kLabelX, Baseline);
    cairo_show_text(Cairo.Cr, "1500 Hz");
  }

  // Glyphs sit on whole pixels in cairo and on quarter pixels here, so the
  // pictures differ pixel by pixel; the same text has the same ink and box.
  bool SameText(benchmark::State& st) {
    if (!CairoFace) {
      st.SkipWithError("face missing");
      return false;
    }
    std::fill(Px.begin(), Px.end(), 0u);
    Cairo.Clear();
    DrawCache();
    DrawCairo();
    cairo_surface_flush(Cairo.Surface);
    const bench::TPictureDiff d = bench::ComparePictures(Px, Cairo.Px);
    const int box = TInkBox(Px).Distance(TInkBox(Cairo.Px));
    st.SetLabel(d.Text() + ", ink boxes " + std::to_string(box) + " px apart");
    if (std::fabs(d.InkA - d.InkB) > 0.05 * d.InkB || box > 1 || d.InkB < 20) {
      st.SkipWithError(("not the same text: " + d.Text()).c_str());
      return false;
    }
    return true;
  }
};

void BM_Label1500_Cache(benchmark::State& st) {
  TLabelPeers p;
  if (!p.SameText(st)) return;
  for (auto _ : st) {
    p.DrawCache();
    benchmark::DoNotOptimize(p.Px.data());
  }
}
void BM_Label1500_Cairo(benchmark::State& st) {
  TLabelPeers p;
  if (!p.SameText(st)) return;
  for (auto _ : st) {
    p.DrawCairo();
    cairo_surface_flush(p.Cairo.Surface);
    benchmark::DoNotOptimize(p.Cairo.Px.data());
  }
}

}  // namespace

BENCHMARK(BM_LabelRow_Cached);
BENCHMARK(BM_LabelRow_Uncached);
BENCHMARK(BM_LabelRow_Reference);
BENCHMARK(BM_MenuText_Cached);
BENCHMARK(BM_MenuText_Uncached);
BENCHMARK(BM_MenuText_Reference);
BENCHMARK(BM_Label1500_Cache);
BENCHMARK(BM_Label1500_Cairo);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::AddRatioGroup({"Time against the plain FreeType loop (same run)",
                        false,
                        {{"BM_LabelRow_Cached", "BM_LabelRow_Reference"},
                         {"BM_LabelRow_Uncached", "BM_LabelRow_Reference"},
                         {"BM_MenuText_Cached", "BM_MenuText_Reference"},
                         {"BM_MenuText_Uncached", "BM_MenuText_Reference"}}});
  bench::AddRatioGroup({"Time against cairo_show_text (same run; goal: 1 or less)",
                        false,
                        {{"BM_Label1500_Cache", "BM_Label1500_Cairo"}}});
  bench::RunWithRatios();
  return 0;
}

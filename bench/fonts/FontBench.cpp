// Text drawing as the editor and its menu do it: a row of 7 short label captions
// and the text of a 20-item menu, with glyphs cached and with every glyph
// rendered anew. Each benchmark also reports its time as a ratio to a plain
// reference measured in the same run: FreeType renders and blits every glyph
// directly (no cache, no layout beyond advancing the pen).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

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

double ReferenceSeconds(const TJob& job) {
  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, job.Face, 0, &face);
  FT_Set_Char_Size(face, 0, FT_F26Dot6(job.Height * 64), 72, 72);
  std::vector<uint32_t> px(size_t(job.Width) * size_t(job.Height_));
  const int reps = 200;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < reps; ++i) RunReference(face, job, px);
  auto t1 = std::chrono::steady_clock::now();
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return std::chrono::duration<double>(t1 - t0).count() / reps;
}

void Bench(benchmark::State& state, const TJob& job, bool cached) {
  const double ref = ReferenceSeconds(job);
  TFontCache cache;
  TFontRenderParams p;
  p.Height = job.Height;
  TFontObject* font = cache.AcquireFont(job.Face, p);
  std::vector<uint32_t> px(size_t(job.Width) * size_t(job.Height_));
  RunCache(*font, job, px);
  auto t0 = std::chrono::steady_clock::now();
  int64_t n = 0;
  for (auto _ : state) {
    if (!cached) cache.CleanUp();
    RunCache(*font, job, px);
    benchmark::DoNotOptimize(px.data());
    ++n;
  }
  auto t1 = std::chrono::steady_clock::now();
  double per = std::chrono::duration<double>(t1 - t0).count() / double(std::max<int64_t>(n, 1));
  state.counters["ratio_to_reference"] = per / ref;
  state.counters["reference_us"] = ref * 1e6;
  font->Release();
}

void BM_LabelRow_Cached(benchmark::State& s) { Bench(s, LabelRow(), true); }
void BM_LabelRow_Uncached(benchmark::State& s) { Bench(s, LabelRow(), false); }
void BM_MenuText_Cached(benchmark::State& s) { Bench(s, MenuText(), true); }
void BM_MenuText_Uncached(benchmark::State& s) { Bench(s, MenuText(), false); }

}  // namespace

BENCHMARK(BM_LabelRow_Cached);
BENCHMARK(BM_LabelRow_Uncached);
BENCHMARK(BM_MenuText_Cached);
BENCHMARK(BM_MenuText_Uncached);
BENCHMARK_MAIN();

/*
 * Turns a font file name and render parameters into a shared, cached font that renders glyph
 * coverage for the text layout. AcquireFont normalises the parameters, resolves the name to a file
 * (through fontconfig only when the path itself is no file), opens or reuses the FreeType face,
 * and hands out a handle on the sized font. Sized fonts of one face share it and serialise on its
 * lock, while each keeps its own glyph, advance and index maps under a second lock that a handle
 * takes for a whole text operation. Shared pointers decide lifetime: a font whose only owner is
 * the cache map counts as unused.
 */
#include "platform/fontcache/FontCache.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <tuple>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/fontcache/TextLayout.h"

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  // The cast matters: std::tolower has undefined behaviour for a negative char, and bytes above
  // 127 are negative where char is signed.
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

bool IsRegularFile(const std::string& path) {
  // The error_code overload reports an unreadable or missing path as false instead of throwing, so
  // any name may be probed.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

struct TFTLib {
  FT_Library Lib = nullptr;
  // FT_New_Face and FT_Done_Face change the library's face lists; a face may be
  // done with on whichever thread drops its last font.
  std::mutex FaceListLock;
  TFTLib() {
    // A null Lib makes OpenFace return no face, so fonts still come out with estimated metrics and
    // empty glyphs.
    if (FT_Init_FreeType(&Lib) != 0) Lib = nullptr;
  }
  ~TFTLib() {
    if (Lib) FT_Done_FreeType(Lib);
  }
};

// One open face. FreeType faces are not re-entrant: every use holds Lock.
struct TFace {
  // Keeps the library alive until its last face is done, even when a handle outlives the cache.
  std::shared_ptr<TFTLib> Lib;
  FT_Face Face = nullptr;
  std::mutex Lock;
  std::string File;
  ~TFace() {
    if (!Face) return;
    std::lock_guard g(Lib->FaceListLock);
    FT_Done_Face(Face);
  }
};

// One set per cache, shared by its fonts and handles. The counts are atomic because fonts change
// them under their own separate locks while GetStats reads them without taking those.
struct TCounters {
  std::atomic<uint32_t> Handles{0}, Glyphs{0};
  std::atomic<uint64_t> GlyphBytes{0}, Hits{0}, Misses{0};
};

// Bounds of what a font keeps: rendered coverage (a 16-px face needs a few
// hundred bytes a glyph, so this holds thousands) and the character-to-glyph map.
constexpr size_t kGlyphBudgetBytes = size_t(4) << 20;
// On reaching this size the map is emptied and refilled on demand; nothing is evicted singly.
constexpr size_t kMaxIndexEntries = 65536;
// Fonts no handle uses are kept for a later equal request, at most this many.
constexpr size_t kMaxUnusedFonts = 32;

// Coverage curve: an S-shaped contrast around half coverage, k = 1 keeps the rasteriser's own.
std::array<uint8_t, 256> MakeCoverageCurve(double k) {
  // The two halves mirror each other around 0.5, so dark and light edges change alike. With k = 2,
  // input 64 gives 0.5 * (2 * 0.251)^2 = 0.126, stored as 32, and input 192 gives 224. A k below 1
  // pulls values towards the middle instead.
  std::array<uint8_t, 256> lut{};
  for (int i = 0; i < 256; ++i) {
    double c = i / 255.0, r;
    if (c < 0.5)
      r = 0.5 * std::pow(2 * c, k);
    else
      r = 1 - 0.5 * std::pow(2 * (1 - c), k);
    lut[size_t(i)] = uint8_t(std::clamp(std::lround(r * 255), 0L, 255L));
  }
  return lut;
}

// A face at one parameter set: its size object, metrics and rendered glyphs.
class TSizedFont final : public fontcache_detail::TGlyphSource {
 public:
  TSizedFont(std::shared_ptr<TFace> face, const TFontRenderParams& p, std::shared_ptr<TCounters> counters)
      : FFace(std::move(face)), FParams(p), FCounters(std::move(counters)) {
    double k = std::clamp(double(p.Sharpness), 0.25, 4.0);
    if (!std::isfinite(p.Sharpness) || p.Sharpness <= 0) k = 1;
    // The filter scales the exponent after the clamp, so k can run from 0.175 (0.25 * 0.7) to 6 (4
    // * 1.5).
    if (p.Filter == QFF_Sharper) k *= 1.5;
    if (p.Filter == QFF_Smoother) k *= 0.7;
    FCurve = MakeCoverageCurve(k);
    // With k exactly 1 the curve maps each value to itself, so Render skips the pass over the
    // pixels.
    FIdentity = (k == 1.0);
    double h = FParams.Height;
    // Weight is in pixels and Normalise leaves its size open, so it is bounded here to 30% of the
    // height either way: at 16 px, from -4.8 to 4.8. Negative values thin the strokes.
    double weightLimit = h * 0.3;
    FEmboldenX = std::clamp(double(FParams.Weight), -weightLimit, weightLimit);
    FEmboldenY = FEmboldenX * std::max(0.0, double(FParams.WeightAspect));
    FShear = FParams.Italic * 0.3;
    switch (FParams.Hinting) {
      case QFH_None: FLoadFlags = FT_LOAD_NO_HINTING; break;
      case QFH_Light: FLoadFlags = FT_LOAD_TARGET_LIGHT | FT_LOAD_FORCE_AUTOHINT; break;
      case QFH_Internal: FLoadFlags = FT_LOAD_NO_AUTOHINT; break;
      case QFH_LCD: FLoadFlags = FT_LOAD_TARGET_LIGHT; break;
      default: FLoadFlags = FT_LOAD_TARGET_LIGHT; break;
    }
    // Embedded bitmaps are refused because Render accepts outlines only; a strike would otherwise
    // leave its glyph blank.
    FLoadFlags |= FT_LOAD_NO_BITMAP;
    InitMetrics();
  }
  ~TSizedFont() override {
    // Gives this font's share back to the common counters, which live on after the font.
    ForgetGlyphs();
    if (FSize) {
      // The size object belongs to the face, so it goes while FFace still holds the face open, and
      // under the face lock because other fonts may be using that face.
      std::lock_guard g(FFace->Lock);
      FT_Done_Size(FSize);
    }
  }

  std::mutex& Lock() { return FLock; }
  // Needs no lock: the metrics are written only during construction.
  const TFontMetrics& GetMetrics() const { return FMetrics; }
  std::string FaceFile() const { return FFace ? FFace->File : std::string(); }

  void DropGlyphs() {
    std::lock_guard g(FLock);
    ForgetGlyphs();
  }

  // TGlyphSource
  uint32_t GlyphIndex(char32_t c) override {
    if (!FFace) return 0;
    auto it = FIndex.find(c);
    if (it != FIndex.end()) return it->second;
    uint32_t gi = FT_Get_Char_Index(FFace->Face, c);
    // Clearing is harmless to results, since a dropped entry is simply looked up again. Glyph
    // index 0, a character the face lacks, is remembered like any other.
    if (FIndex.size() >= kMaxIndexEntries) FIndex.clear();
    FIndex.emplace(c, gi);
    return gi;
  }
  fontcache_detail::TAdvance Advance(uint32_t gi) override {
    auto it = FAdvances.find(gi);
    if (it != FAdvances.end()) return it->second;
    fontcache_detail::TAdvance a{};
    if (FFace && Load(gi)) {
      FT_GlyphSlot s = FFace->Face->glyph;
      // linearHoriAdvance is the unhinted advance in 16.16 fixed point, so it is divided by 65536;
      // the metrics are in 26.6, hence 64. The bearing moves left by half the emboldening,
      // matching the shift Render applies to the outline.
      a.Advance = float(double(s->linearHoriAdvance) / 65536.0);
      a.BearingX = float(s->metrics.horiBearingX / 64.0 - FEmboldenX / 2);
    }
    // A glyph that fails to load is stored too, with a zero advance, so the load is not tried
    // again.
    FAdvances.emplace(gi, a);
    return a;
  }
  const fontcache_detail::TGlyph& Glyph(uint32_t gi, int phase) override {
    // The phase takes the two low bits: glyph 5 at phase 2 has key 22. Callers should pass 0 to 3,
    // as Render shifts by the full value while the key keeps only these bits.
    uint64_t key = (uint64_t(gi) << 2) | uint64_t(phase & 3);
    auto it = FGlyphs.find(key);
    if (it != FGlyphs.end()) {
      ++FCounters->Hits;
      return it->second;
    }
    ++FCounters->Misses;
    fontcache_detail::TGlyph g;
    // If rendering yields nothing, as for a space, g stays empty and is cached all the same, so
    // blank glyphs do not reach the rasteriser on each use.
    Render(gi, phase, g);
    // Over budget: start afresh. Callers hold a glyph only until their next call.
    if (FGlyphBytes + g.Coverage.size() > kGlyphBudgetBytes) ForgetGlyphs();
    // Must follow the budget check, because ForgetGlyphs resets this sum and subtracts it from the
    // shared counters. One glyph larger than the whole budget is still stored, alone.
    FGlyphBytes += g.Coverage.size();
    FCounters->GlyphBytes += g.Coverage.size();
    ++FCounters->Glyphs;
    return FGlyphs.emplace(key, std::move(g)).first->second;
  }
  const TFontMetrics& FontMetrics() override { return FMetrics; }
  // The shadow filters leave the coverage untouched; they take effect only through the values
  // returned here.
  fontcache_detail::TShadow Shadow() override {
    if (FParams.Filter == QFF_LightShadow) return {80, 1, 1};
    if (FParams.Filter == QFF_StrongShadow) return {160, 1, 1};
    return {};
  }

 private:
  void ForgetGlyphs() {
    FCounters->Glyphs -= uint32_t(FGlyphs.size());
    FCounters->GlyphBytes -= FGlyphBytes;
    FGlyphs.clear();
    FGlyphBytes = 0;
  }

  bool Load(uint32_t gi) {
    std::lock_guard g(FFace->Lock);
    if (!FSize) return false;
    // Fonts of different sizes share one face, and another may have activated its own size since
    // the last call. Without this the glyph would load at that other size.
    FT_Activate_Size(FSize);
    return FT_Load_Glyph(FFace->Face, gi, FLoadFlags) == 0;
  }

  void InitMetrics() {
    double h = FParams.Height;
    TFontMetrics& m = FMetrics;
    // Set before the early returns, so the em height is right even without a face.
    m.EmHeight = float(h);
    // No face (or no size for it): keep line metrics sensible so callers laying out boxes still get sizes.
    auto sansFace = [&] {
      m.Ascent = float(h * 0.8);
      m.Descent = float(h * 0.2);
      m.LineHeight = float(h * 1.2);
      m.CapHeight = float(h * 0.7);
      m.XHeight = float(h * 0.5);
      m.UnderlinePosition = float(h * 0.1);
      m.UnderlineThickness = float(std::max(1.0, h / 16));
    };
    if (!FFace) return sansFace();
    std::lock_guard g(FFace->Lock);
    FT_Face f = FFace->Face;
    if (FT_New_Size(f, &FSize) != 0) {
      // A null FSize is the mark that Load and Render test before they touch the face.
      FSize = nullptr;
      return sansFace();
    }
    FT_Activate_Size(FSize);
    double xppem = h * FParams.Aspect;
    // At 72 dpi a point equals a pixel, so the size is simply pixels times 64: height 16 gives
    // 1024. The call sets the active size, hence the activation first. Aspect stretches the width
    // alone.
    FT_Set_Char_Size(f, FT_F26Dot6(std::lround(std::max(1.0, xppem) * 64)), FT_F26Dot6(std::lround(h * 64)), 72, 72);
    double upm = f->units_per_EM ? f->units_per_EM : 1000;
    // Scales from font units to pixels: with 2048 units per em and a height of 16, ys is
    // 0.0078125, so an ascender of 1900 becomes about 14.8. FreeType's descender and underline
    // position are negative below the baseline, so both are negated to give distances downwards.
    double ys = h / upm, xs = std::max(1.0, xppem) / upm;
    m.Ascent = float(f->ascender * ys);
    m.Descent = float(-f->descender * ys);
    m.LineHeight = float(f->height * ys);
    if (m.LineHeight <= 0) m.LineHeight = m.Ascent + m.Descent;
    if (m.LineHeight <= 0) m.LineHeight = float(h * 1.2);
    m.UnderlinePosition = float(-f->underline_position * ys);
    m.UnderlineThickness = float(std::max(1.0, f->underline_thickness * ys));
    m.MaxAdvance = float(f->max_advance_width * xs);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
    // Version 0xFFFF is how FreeType marks a missing OS/2 table, and the cap and x heights exist
    // only from version 2 on. Heights left at zero are measured from the letters H and x, then
    // estimated from the ascent.
    if (os2 && os2->version != 0xFFFF) {
      if (os2->version >= 2) {
        m.CapHeight = float(os2->sCapHeight * ys);
        m.XHeight = float(os2->sxHeight * ys);
      }
      m.AverageWidth = float(os2->xAvgCharWidth * xs);
    }
    auto outlineTop = [&](char32_t c) -> float {
      FT_UInt gi = FT_Get_Char_Index(f, c);
      // FT_LOAD_NO_SCALE gives the bearing in font units, which is why ys is applied to it
      // afterwards.
      if (!gi || FT_Load_Glyph(f, gi, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) != 0) return 0;
      return float(f->glyph->metrics.horiBearingY * ys);
    };
    if (m.CapHeight <= 0) m.CapHeight = outlineTop('H');
    if (m.CapHeight <= 0) m.CapHeight = m.Ascent * 0.72f;
    if (m.XHeight <= 0) m.XHeight = outlineTop('x');
    if (m.XHeight <= 0) m.XHeight = m.CapHeight * 0.7f;
  }

  void Render(uint32_t gi, int phase, fontcache_detail::TGlyph& out) {
    // The result is written only at the end, so each early return leaves the glyph empty.
    if (!FFace) return;
    std::lock_guard g(FFace->Lock);
    if (!FSize) return;
    FT_Activate_Size(FSize);
    FT_Face f = FFace->Face;
    if (FT_Load_Glyph(f, gi, FLoadFlags) != 0 || f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return;
    FT_Outline* o = &f->glyph->outline;
    if (o->n_points == 0) return;
    if (FEmboldenX != 0 || FEmboldenY != 0) {
      auto xs = FT_Pos(std::lround(FEmboldenX * 64)), ys = FT_Pos(std::lround(FEmboldenY * 64));
      // The outline grows by the full strength to the right and upwards. A weight of 1 px gives xs
      // = 64, and moving back by 32 leaves half a pixel on each side.
      FT_Outline_EmboldenXY(o, xs, ys);
      // Grow evenly on both sides so the glyph keeps its place in its advance.
      FT_Outline_Translate(o, -xs / 2, -ys / 2);
    }
    if (FShear != 0) {
      // Computes x' = x + shear * y, so points on the baseline stay put. Italic 1 leans 0.3 px for
      // each pixel of height.
      FT_Matrix m{0x10000, FT_Fixed(std::lround(FShear * 65536)), 0, 0x10000};
      FT_Outline_Transform(o, &m);
    }
    // One phase step is 16/64, a quarter of a pixel. The shift comes before the box is measured so
    // that the bitmap has room for it.
    FT_Outline_Translate(o, phase * 16, 0);
    FT_BBox cb;
    FT_Outline_Get_CBox(o, &cb);
    // Rounds the box outwards to whole pixels: xMin 70 and xMax 650 (1.09 and 10.16 px) give x0 =
    // 1, x1 = 11 and a width of 10.
    long x0 = long(std::floor(cb.xMin / 64.0)), y0 = long(std::floor(cb.yMin / 64.0));
    long x1 = long(std::ceil(cb.xMax / 64.0)), y1 = long(std::ceil(cb.yMax / 64.0));
    long w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0 || w > 4096 || h > 4096) return;
    // Moves the box's lower left corner to the origin, where the bitmap starts. x0 and y1 remember
    // the real position for Left and Top.
    FT_Outline_Translate(o, -x0 * 64, -y0 * 64);
    std::vector<uint8_t> cov(size_t(w * h), 0);
    FT_Bitmap bm{};
    bm.rows = unsigned(h);
    bm.width = unsigned(w);
    // A positive pitch stores the top row first, which is the order the filter below and Top rely
    // on.
    bm.pitch = int(w);
    bm.buffer = cov.data();
    bm.num_grays = 256;
    bm.pixel_mode = FT_PIXEL_MODE_GRAY;
    if (FT_Outline_Get_Bitmap(FFace->Lib->Lib, o, &bm) != 0) return;
    if (FParams.Filter == QFF_Blur || FParams.Filter == QFF_Glow || FParams.Filter == QFF_OutGlow) {
      // Blur replaces the coverage by its 3 x 3 average; the glows keep the glyph and
      // add a softer halo of its own colour around it (wider for the outer glow).
      const long radius = FParams.Filter == QFF_Blur ? 1 : FParams.Filter == QFF_Glow ? 2 : 3;
      const int halo = FParams.Filter == QFF_Blur ? 0 : FParams.Filter == QFF_Glow ? 140 : 190;
      const long bw = w + 2 * radius, bh = h + 2 * radius, side = 2 * radius + 1;
      // Hides the parameter of the same name until the block ends; the swap passes the pixels on
      // to cov. The bitmap gains radius pixels on each side so the spread is not cut off.
      std::vector<uint8_t> out(size_t(bw * bh), 0);
      for (long y = 0; y < bh; ++y)
        for (long x = 0; x < bw; ++x) {
          int sum = 0;
          for (long dy = -radius; dy <= radius; ++dy)
            for (long dx = -radius; dx <= radius; ++dx) {
              long sx = x - radius + dx, sy = y - radius + dy;
              if (sx >= 0 && sy >= 0 && sx < w && sy < h) sum += cov[size_t(sy * w + sx)];
            }
          // Rounded average over side * side pixels, with those outside the glyph counting as 0. A
          // lone pixel of 255 gives (255 + 4) / 9 = 28 under Blur.
          int blurred = int((sum + side * side / 2) / (side * side));
          long ox = x - radius, oy = y - radius;
          int own = (ox >= 0 && oy >= 0 && ox < w && oy < h) ? cov[size_t(oy * w + ox)] : 0;
          // The halo fills only what the glyph leaves uncovered, so the sum stays within 255.
          // Beside a lone full pixel, the narrower glow averages 267 / 25 = 10, then 10 * 140 / 64
          // = 21.
          out[size_t(y * bw + x)] =
              uint8_t(halo == 0 ? blurred : own + (255 - own) * std::min(255, blurred * halo / 64) / 255);
        }
      cov.swap(out);
      w = bw;
      h = bh;
      x0 -= radius;
      y1 += radius;
    }
    if (!FIdentity)
      for (auto& c : cov) c = FCurve[c];
    out.Left = int(x0);
    out.Top = int(y1);
    out.Width = int(w);
    out.Height = int(h);
    out.Coverage = std::move(cov);
  }

  std::shared_ptr<TFace> FFace;
  TFontRenderParams FParams;
  std::shared_ptr<TCounters> FCounters;
  FT_Size FSize = nullptr;
  FT_Int32 FLoadFlags = 0;
  double FEmboldenX = 0, FEmboldenY = 0, FShear = 0;
  std::array<uint8_t, 256> FCurve{};
  bool FIdentity = true;
  TFontMetrics FMetrics;
  std::mutex FLock;
  std::unordered_map<char32_t, uint32_t> FIndex;
  std::unordered_map<uint32_t, fontcache_detail::TAdvance> FAdvances;
  std::unordered_map<uint64_t, fontcache_detail::TGlyph> FGlyphs;
  size_t FGlyphBytes = 0;
};

class THandle final : public TFontObject {
 public:
  // A handle shares ownership of its font, and through it of the face and library, so it may be
  // released after the cache is gone.
  THandle(std::shared_ptr<TSizedFont> font, std::shared_ptr<TCounters> counters)
      : FFont(std::move(font)), FCounters(std::move(counters)) {
    ++FCounters->Handles;
  }
  void Release() override {
    --FCounters->Handles;
    // The private destructor leaves Release as the one way to end a handle. The font itself stays
    // in the cache map for a later equal request.
    delete this;
  }
  void Text(TFontTextRecord& Rec) override {
    // Handles for equal requests share one font. Holding its lock for the whole operation protects
    // the maps and keeps a glyph reference from being dropped midway by DropGlyphs.
    std::lock_guard g(FFont->Lock());
    fontcache_detail::RunTextOperation(*FFont, Rec);
  }
  void Metrics(TFontMetrics& M) override { M = FFont->GetMetrics(); }
  std::string FaceFile() const override { return FFont->FaceFile(); }

 private:
  ~THandle() = default;
  std::shared_ptr<TSizedFont> FFont;
  std::shared_ptr<TCounters> FCounters;
};

// Windows font files the presets and forms name, and the installed faces that stand in for them.
struct TSubstitute {
  // Must be lower case, because Resolve compares it with a lowered stem.
  const char* Stem;
  const char* Family;
  bool Bold, Italic;
  const char* Style;  // fontconfig style to prefer, or none
};
constexpr TSubstitute kSubstitutes[] = {
    {"arial", "Liberation Sans", false, false, nullptr},
    {"arialbd", "Liberation Sans", true, false, nullptr},
    {"ariali", "Liberation Sans", false, true, nullptr},
    {"arialbi", "Liberation Sans", true, true, nullptr},
    {"times", "Liberation Serif", false, false, nullptr},
    {"timesbd", "Liberation Serif", true, false, nullptr},
    {"cour", "Liberation Mono", false, false, nullptr},
    {"courbd", "Liberation Mono", true, false, nullptr},
    {"segoeui", "Open Sans", false, false, nullptr},
    {"segoeuib", "Open Sans", true, false, nullptr},
    {"segoeuii", "Open Sans", false, true, nullptr},
    {"segoeuiz", "Open Sans", true, true, nullptr},
    {"segoeuisl", "Open Sans", false, false, "Light"},
    {"segoeuil", "Open Sans", false, false, "Light"},
    {"tahoma", "DejaVu Sans", false, false, nullptr},
    {"tahomabd", "DejaVu Sans", true, false, nullptr},
    {"verdana", "DejaVu Sans", false, false, nullptr},
    {"consola", "DejaVu Sans Mono", false, false, nullptr},
    {"consolab", "DejaVu Sans Mono", true, false, nullptr},
    {"lucon", "DejaVu Sans Mono", false, false, nullptr},
    {"msgothic", "DejaVu Sans", false, false, nullptr},
};

// Keeps only lowered letters and digits, so "DejaVuSans-Bold" and family "DejaVu Sans" with style
// "Bold" both become "dejavusansbold".
std::string Normalised(std::string_view s) {
  std::string r;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) r += char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

struct TFontCache::TImpl {
  std::shared_ptr<TFTLib> Lib = std::make_shared<TFTLib>();
  FcConfig* Config = nullptr;
  std::shared_ptr<TCounters> Counters = std::make_shared<TCounters>();
  mutable std::mutex Lock;
  std::map<std::string, std::shared_ptr<TFace>> Faces;       // "file\0index"
  struct TFontEntry {
    std::shared_ptr<TSizedFont> Font;
    uint64_t LastUse = 0;
  };
  std::map<std::string, TFontEntry> Fonts;  // face key + parameters
  uint64_t UseClock = 0;
  std::vector<TInstalledFontFile> Installed;
  std::unordered_map<std::string, size_t> ByBaseName;        // lower-case file name -> Installed
  std::once_flag ConfigOnce;
  std::atomic<bool> ConfigStarted{false};

  ~TImpl() {
    Fonts.clear();
    Faces.clear();
    if (Config) FcConfigDestroy(Config);
  }

  // fontconfig's start-up (reading its configuration and font caches) costs
  // milliseconds: it runs at the first look-up that needs it, not with the cache.
  // The configuration is this cache's own, never the process's current one, so
  // the host's use of fontconfig is neither changed nor torn down.
  void EnsureConfig() {
    // call_once is needed besides Lock, because InstalledFonts comes here without holding it.
    std::call_once(ConfigOnce, [this] {
      KeepFontconfigLoaded();
      Config = FcInitLoadConfigAndFonts();
      ListInstalled();
      ConfigStarted = true;
    });
  }

  // fontconfig keeps process-wide tables that only FcFini frees, and FcFini must
  // not be called where the host may use fontconfig too. Unloaded with this
  // module, the library would lose those tables at every unload; kept loaded,
  // they are made once per process.
  static void KeepFontconfigLoaded() {
    // RTLD_NOLOAD loads nothing new; it only adds RTLD_NODELETE to the library already in memory,
    // found through the address of one of its functions.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&FcInitLoadConfigAndFonts), &info) && info.dli_fname)
      dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  }

  void ListInstalled() {
    if (!Config) return;
    FcPattern* pat = FcPatternCreate();
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, nullptr);
    FcFontSet* fs = FcFontList(Config, pat, os);
    if (fs) {
      for (int i = 0; i < fs->nfont; ++i) {
        FcPattern* p = fs->fonts[i];
        FcChar8 *family = nullptr, *style = nullptr, *file = nullptr;
        // These defaults stand when the pattern lacks the property, so such a face counts as
        // regular and upright.
        int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
        if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
        if (FcPatternGetString(p, FC_FAMILY, 0, &family) != FcResultMatch) continue;
        FcPatternGetString(p, FC_STYLE, 0, &style);
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(p, FC_SLANT, 0, &slant);
        TInstalledFontFile r;
        // The strings belong to the font set, so they are copied before it is destroyed.
        r.Family = reinterpret_cast<const char*>(family);
        r.Style = style ? reinterpret_cast<const char*>(style) : "";
        r.File = reinterpret_cast<const char*>(file);
        r.Index = index;
        r.Bold = weight >= FC_WEIGHT_BOLD;
        r.Italic = slant != FC_SLANT_ROMAN;
        Installed.push_back(std::move(r));
      }
      FcFontSetDestroy(fs);
    }
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    // A stable order, so that equal machines give equal lists.
    std::sort(Installed.begin(), Installed.end(), [](const auto& a, const auto& b) {
      return std::tie(a.Family, a.File, a.Index) < std::tie(b.Family, b.File, b.Index);
    });
    for (size_t i = 0; i < Installed.size(); ++i) {
      std::string base = Lower(std::filesystem::path(Installed[i].File).filename().string());
      // Runs after the sort because it stores positions in Installed. Emplace keeps the first of
      // two files with equal names, and only face 0 is entered, which fits the index of 0 that
      // Resolve reports for this hit.
      if (Installed[i].Index == 0) ByBaseName.emplace(base, i);
    }
  }

  // An installed face of exactly that family (any of its names), closest in style.
  std::string MatchFamily(const std::string& family, bool bold, bool italic, const char* style, int* index) const {
    if (!Config) return {};
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (style) FcPatternAddString(p, FC_STYLE, reinterpret_cast<const FcChar8*>(style));
    FcPatternAddInteger(p, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(p, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(Config, p, FcMatchPattern);
    // fontconfig expects both substitutions before a match is asked for.
    FcDefaultSubstitute(p);
    FcResult res;
    FcPattern* m = FcFontMatch(Config, p, &res);
    std::string out;
    if (m) {
      // FcFontMatch returns the nearest font even from another family, so the answer counts only
      // if one of its family names equals the request. Otherwise the result is empty and Resolve
      // goes on to its next step.
      bool same = false;
      FcChar8* s = nullptr;
      for (int i = 0; FcPatternGetString(m, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        if (Lower(reinterpret_cast<const char*>(s)) == Lower(family)) same = true;
      FcChar8* file = nullptr;
      if (same && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
        out = reinterpret_cast<const char*>(file);
        int idx = 0;
        FcPatternGetInteger(m, FC_INDEX, 0, &idx);
        if (index) *index = idx;
      }
      FcPatternDestroy(m);
    }
    FcPatternDestroy(p);
    return out;
  }

  std::string Resolve(std::string_view name, uint32_t options, int* index) const {
    if (index) *index = 0;
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    // An existing path returns before fontconfig is started. Otherwise the steps run from exact to
    // loose: "C:\\Fonts\\Arial.ttf" is first sought as the installed file "arial.ttf", then by its
    // stem "arial" among the substitutes, then as a family name, and last as any plain face.
    if (IsRegularFile(path)) return path;
    const_cast<TImpl*>(this)->EnsureConfig();
    std::filesystem::path fp(path);
    std::string base = Lower(fp.filename().string());
    if (auto it = ByBaseName.find(base); it != ByBaseName.end()) return Installed[it->second].File;
    // A glyph font has no stand-in: another face would draw letters where symbols belong.
    if (options & (FCO_SymbolFont | FCO_WebSymbolFont)) return {};
    std::string stem = Lower(fp.stem().string());
    for (const auto& s : kSubstitutes)
      if (stem == s.Stem) {
        std::string f = MatchFamily(s.Family, s.Bold, s.Italic, s.Style, index);
        if (!f.empty()) return f;
      }
    // A family or family-and-style spelt as a file name ("DejaVuSans-Bold", "liberation sans").
    std::string key = Normalised(fp.stem().string());
    if (!key.empty()) {
      const TInstalledFontFile* best = nullptr;
      for (const auto& r : Installed) {
        if (r.Index != 0) continue;
        if (Normalised(r.Family + r.Style) == key) {
          best = &r;
          break;
        }
        // A family-only match is held back while the scan goes on, since a later entry may match
        // family and style together.
        if (!best && Normalised(r.Family) == key && !r.Bold && !r.Italic) best = &r;
      }
      if (best) return best->File;
    }
    std::string f = MatchFamily("DejaVu Sans", false, false, nullptr, index);
    if (!f.empty()) return f;
    for (const auto& r : Installed)
      if (!r.Bold && !r.Italic && r.Index == 0) return r.File;
    return {};
  }

  // Only the map holds it: no handle uses the font or face (none can appear
  // meanwhile, handles are made under Lock).
  template <class T>
  static bool Unused(const std::shared_ptr<T>& p) {
    return p.use_count() == 1;
  }

  void EraseUnusedFaces() {
    std::erase_if(Faces, [](const auto& f) { return Unused(f.second); });
  }

  // Forgets the least recently acquired unused fonts beyond kMaxUnusedFonts.
  void TrimUnusedFonts() {
    // Each pass counts the unused fonts and drops the oldest: with 34 of them, two passes erase
    // and the third stops. Faces are swept afterwards, because a face becomes unused only once its
    // fonts are gone.
    bool erased = false;
    for (;;) {
      size_t unused = 0;
      auto oldest = Fonts.end();
      for (auto it = Fonts.begin(); it != Fonts.end(); ++it)
        if (Unused(it->second.Font)) {
          ++unused;
          if (oldest == Fonts.end() || it->second.LastUse < oldest->second.LastUse) oldest = it;
        }
      if (unused <= kMaxUnusedFonts) break;
      Fonts.erase(oldest);
      erased = true;
    }
    if (erased) EraseUnusedFaces();
  }

  std::shared_ptr<TFace> OpenFace(const std::string& file, int index) {
    // A file name cannot contain a null character, so path and index cannot run together into the
    // key of another face.
    std::string key = file + '\0' + std::to_string(index);
    if (auto it = Faces.find(key); it != Faces.end()) return it->second;
    if (!Lib->Lib) return nullptr;
    auto face = std::make_shared<TFace>();
    face->Lib = Lib;
    face->File = file;
    {
      std::lock_guard g(Lib->FaceListLock);
      if (FT_New_Face(Lib->Lib, file.c_str(), index, &face->Face) != 0 || !FT_IS_SCALABLE(face->Face)) {
        if (face->Face) FT_Done_Face(face->Face);
        // Cleared so that ~TFace does not finish the same face twice. Failures are not stored, so
        // a later request tries the file again.
        face->Face = nullptr;
        return nullptr;
      }
    }
    if (!face->Face->charmap) {
      // Symbol fonts may carry only a symbol cmap; take whatever map there is.
      if (face->Face->num_charmaps > 0) FT_Set_Charmap(face->Face, face->Face->charmaps[0]);
    }
    Faces.emplace(key, face);
    return face;
  }
};

namespace {

// Brings requests into the ranges the font code relies on and makes equal ones equal byte for
// byte: heights -16, 16 and NaN all become 16, and 0 becomes 1. Reserved is zeroed because the
// whole struct goes into the cache key.
TFontRenderParams Normalise(const TFontRenderParams& in) {
  TFontRenderParams p = in;
  p.Reserved = 0;
  auto fin = [](float v, float d) { return std::isfinite(v) ? v : d; };
  p.Height = std::clamp(std::fabs(fin(p.Height, 16)), 1.0f, 1000.0f);
  p.Aspect = std::clamp(std::fabs(fin(p.Aspect, 1)), 0.05f, 20.0f);
  p.Weight = fin(p.Weight, 0);
  p.WeightAspect = std::max(0.0f, fin(p.WeightAspect, 0));
  p.Italic = std::clamp(fin(p.Italic, 0), -4.0f, 4.0f);
  p.Sharpness = fin(p.Sharpness, 1);
  return p;
}

}  // namespace

TFontCache::TFontCache() : FImpl(std::make_shared<TImpl>()) {}
TFontCache::~TFontCache() = default;

TFontObject* TFontCache::AcquireFont(std::string_view FileName, const TFontRenderParams& Params) {
  TFontRenderParams p = Normalise(Params);
  std::lock_guard g(FImpl->Lock);
  int index = 0;
  std::string file = FImpl->Resolve(FileName, p.Options, &index);
  std::shared_ptr<TFace> face = file.empty() ? nullptr : FImpl->OpenFace(file, index);
  // Symbol fonts are left out, so they end up without a face instead of drawing letters.
  if (!face && !file.empty() && !(p.Options & (FCO_SymbolFont | FCO_WebSymbolFont))) {
    // The file exists but is no usable font: fall back like a missing one.
    file = FImpl->Resolve("", p.Options, &index);
    if (!file.empty()) face = FImpl->OpenFace(file, index);
  }
  // Without a face, requests with equal parameters share one entry whatever name they gave. The
  // explicit length 5 is needed because the text begins with a null character.
  std::string key = face ? face->File + '\0' + std::to_string(index) : std::string("\0none", 5);
  key.append(reinterpret_cast<const char*>(&p), sizeof p);
  auto& slot = FImpl->Fonts[key];
  if (!slot.Font) slot.Font = std::make_shared<TSizedFont>(face, p, FImpl->Counters);
  slot.LastUse = ++FImpl->UseClock;
  // Made before trimming: the handle's reference keeps the new font from counting as unused and
  // being erased at once.
  auto* handle = new THandle(slot.Font, FImpl->Counters);
  FImpl->TrimUnusedFonts();
  return handle;
}

void TFontCache::CleanUp() {
  std::lock_guard g(FImpl->Lock);
  // Fonts still in use lose their glyphs too and render them again when needed. Fonts are erased
  // before faces because each font holds its face.
  for (auto& [key, entry] : FImpl->Fonts) entry.Font->DropGlyphs();
  std::erase_if(FImpl->Fonts, [](const auto& f) { return TImpl::Unused(f.second.Font); });
  FImpl->EraseUnusedFaces();
}

TFontCacheStats TFontCache::GetStats() const {
  std::lock_guard g(FImpl->Lock);
  TFontCacheStats s;
  s.Faces = uint32_t(FImpl->Faces.size());
  s.Fonts = uint32_t(FImpl->Fonts.size());
  s.Handles = FImpl->Counters->Handles;
  s.Glyphs = FImpl->Counters->Glyphs;
  s.GlyphBytes = FImpl->Counters->GlyphBytes;
  s.GlyphHits = FImpl->Counters->Hits;
  s.GlyphMisses = FImpl->Counters->Misses;
  return s;
}

const std::vector<TInstalledFontFile>& TFontCache::InstalledFonts() const {
  FImpl->EnsureConfig();
  // The list is filled once inside EnsureConfig and not changed afterwards, so the reference can
  // be read without the lock while the cache lives.
  return FImpl->Installed;
}

// Only reports and starts nothing. It is also true when start-up ran but produced no
// configuration.
bool TFontCache::FontconfigStarted() const { return FImpl->ConfigStarted; }

std::string TFontCache::ResolveFile(std::string_view FileName, uint32_t Options, int* FaceIndex) const {
  std::lock_guard g(FImpl->Lock);
  return FImpl->Resolve(FileName, Options, FaceIndex);
}

/*
 * Checks a font cache and its text layout by running real calls and comparing the pixels drawn or
 * the rectangle handed back. The drawing and measuring helpers fill a text record and pass it to a
 * font's Text call, which reads the flags and rectangle and writes the bounds into that same
 * record. Cache tests work on installed font files and compare with FreeType, with a reference
 * drawing or with the cache's own counters. Layout tests replace the font by a source of fixed
 * advances, so the expected positions can be worked out by hand. The last test recomputes the row
 * blend one channel at a time.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <thread>
#include <string>

#include "platform/fontcache/FontCache.h"
#include "platform/fontcache/TextLayout.h"
#include "tests/fonts/FontTestUtil.h"

namespace {

// The cache and the direct FreeType reference both load this file, so measured widths can be
// compared to a thousandth of a pixel.
const char* kSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// A handle is given back with Release rather than deleted, because several handles may stand for
// one font held by the cache.
struct TFontDeleter {
  void operator()(TFontObject* f) const { if (f) f->Release(); }
};
using TFontPtr = std::unique_ptr<TFontObject, TFontDeleter>;

// GoogleTest builds a new fixture for each test, so the counters in Cache start afresh. Handles
// are locals of the test body and so are released before the Cache member is destroyed.
class FontCacheTest : public ::testing::Test {
 protected:
  TFontCache Cache;
  TFontPtr Acquire(const std::string& file, TFontRenderParams p = {}) {
    return TFontPtr(Cache.AcquireFont(file, p));
  }
  static TFontRenderParams Params(float height) {
    TFontRenderParams p;
    p.Height = height;
    return p;
  }
};

// Draws text into a fresh transparent buffer with the rectangle given relative to it.
TPixels Draw(TFontObject& f, const std::u16string& text, int w, int h, uint32_t flags, double l, double t,
             double r, double b, int opacity = 256, uint32_t colour = 0xFF000000) {
  // The clip is the whole buffer and is independent of the layout rectangle, so text that
  // overflows its rectangle can still show up in the pixels.
  TPixels px(w, h);
  TFontTextRecord rec;
  rec.Bits = px.Bits();
  rec.Stride = px.Stride();
  rec.ClipWidth = w;
  rec.ClipHeight = h;
  rec.Left = l; rec.Top = t; rec.Right = r; rec.Bottom = b;
  rec.Text = text.c_str();
  rec.Flags = flags;
  rec.Color = colour;
  rec.Opacity = opacity;
  f.Text(rec);
  return px;
}

// Needs no pixel buffer, since measuring is forced on. FCT_Bounds is added only when the caller
// passed no bit of FCT_BoundsMask, so asking for FCT_BoundsX or the full mask is left as it is.
// The rectangle starts at the record's default left and top, and the default size of 1048576
// leaves ordinary text unconstrained.
TFontTextRecord Measure(TFontObject& f, const std::u16string& text, uint32_t flags = 0,
                        double w = 1048576, double h = 1048576) {
  TFontTextRecord rec;
  rec.Right = w;
  rec.Bottom = h;
  rec.Text = text.c_str();
  rec.Flags = flags | FCT_MeasureOnly | ((flags & FCT_BoundsMask) ? 0u : uint32_t(FCT_Bounds));
  f.Text(rec);
  // The text may be a temporary built from a literal at the call, so the pointer is cleared before
  // the record outlives it. A caller that reuses the record must set Text again.
  rec.Text = nullptr;
  return rec;
}

TEST_F(FontCacheTest, MissingFilesResolveToInstalledStandIns) {
  struct Case { const char* Name; uint32_t Options; const char* Expected; };
  const Case cases[] = {
      {kSans, 0, "LiberationSans-Regular.ttf"},
      {"C:\\Windows\\Fonts\\arial.ttf", 0, "LiberationSans-Regular.ttf"},
      {"/nowhere/ARIALBD.TTF", 0, "LiberationSans-Bold.ttf"},
      {"/usr/share/fonts/segoeui.ttf", 0, "OpenSans-Regular.ttf"},
      {"/usr/share/fonts/OpenSans-Regular.ttf", 0, "OpenSans-Regular.ttf"},  // found by file name
      {"/usr/share/fonts/opensans-condlight.TTF", 0, "OpenSans-CondLight.ttf"},
      {"/usr/share/fonts/lucon.ttf", 0, "DejaVuSansMono.ttf"},
      {"/usr/share/fonts/nosuchface.ttf", 0, "DejaVuSans.ttf"},
      {"", 0, "DejaVuSans.ttf"},
      {"/usr/share/fonts/VRGlyphsEx.vrfont", FCO_SymbolFont, ""},  // no stand-in for glyph fonts
  };
  for (const auto& c : cases) {
    std::string file = Cache.ResolveFile(c.Name, c.Options);
    // Comparing the file name alone keeps the test independent of the directory a font is
    // installed in. An empty result has an empty file name, which is how "no file" is expected.
    EXPECT_EQ(std::filesystem::path(file).filename().string(), c.Expected) << c.Name;
  }
}

TEST_F(FontCacheTest, BrokenFontFilesFallBackOrDrawWithoutFailing) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that happen at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("tamber_broken_fonts_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string sans;
  {
    std::ifstream in(kSans, std::ios::binary);
    sans.assign(std::istreambuf_iterator<char>(in), {});
  }
  // A file that could not be opened reads as an empty string. Stopping here keeps the truncated
  // and scrambled copies below from being built out of nothing.
  ASSERT_GT(sans.size(), 10000u);
  std::string scrambled = sans;
  // Overwrites the middle third, for example bytes 10000 to 19999 of a 30000 byte file. The start,
  // where a TrueType file keeps its table directory, stays intact, so the damage lies deeper than
  // the header.
  for (size_t i = sans.size() / 3; i < 2 * sans.size() / 3; ++i) scrambled[i] = char(i * 131 + 7);
  auto write = [&](const char* name, const std::string& bytes) {
    // The temporary stream is destroyed at the end of this statement, so the bytes are flushed and
    // the file is closed before its path is returned.
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return (dir / name).string();
  };
  fs::create_directories(dir / "folder.ttf");
  // FallsBack marks input that must be replaced by the fallback face. Where it is false, the face
  // in use is left open, and the calls need only complete with a finite line height.
  struct Case { std::string File; bool FallsBack; };
  const Case cases[] = {
      {write("junk.ttf", "this is not a font"), true},
      {write("empty.ttf", ""), true},
      {(dir / "folder.ttf").string(), true},
      {write("truncated.ttf", sans.substr(0, 3000)), false},
      {write("scrambled.ttf", scrambled), false},
  };
  for (const auto& c : cases) {
    auto font = Acquire(c.File, Params(14));
    ASSERT_NE(font, nullptr) << c.File;
    if (c.FallsBack) {
      EXPECT_EQ(fs::path(font->FaceFile()).filename(), "DejaVuSans.ttf") << c.File;
      EXPECT_GT(Draw(*font, u"ok", 40, 20, 0, 0, 0, 40, 20).AlphaSum(), 0u) << c.File;
    }
    // The pixels are not compared: the call sends damaged outlines through centring, shortening
    // and non-ASCII characters, and returning normally is what counts.
    Draw(*font, u"Band 63 Hz \u00e9\u2026", 120, 24, FCT_Center | FCT_VCenter | FCT_EndEllipsis, 0, 0, 60, 24);
    Measure(*font, u"Band 63 Hz", FCT_Bounds | FCT_InkBounds);
    TFontMetrics m;
    font->Metrics(m);
    EXPECT_TRUE(std::isfinite(m.LineHeight)) << c.File;
    // A glyph font has no stand-in: broken, it draws nothing.
    TFontRenderParams symbol = Params(14);
    symbol.Options = FCO_SymbolFont;
    auto glyphs = Acquire(c.File, symbol);
    if (c.FallsBack) {
      EXPECT_EQ(glyphs->FaceFile(), "") << c.File;
    }
    Draw(*glyphs, u"abc", 40, 20, 0, 0, 0, 40, 20);
  }
  fs::remove_all(dir);
}

// Builds the expected width straight from FreeType as the plain sum of unhinted advances, then
// holds the cache to it. Kerning or advances rounded to whole pixels would break the match.
TEST_F(FontCacheTest, MeasuresWithFreeTypeAdvancesAndLineHeight) {
  const float height = 20;
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, kSans, 0, &face), 0);
  // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel. A height of 20 becomes
  // 1280, which is an em of 20 pixels.
  FT_Set_Char_Size(face, FT_F26Dot6(height * 64), FT_F26Dot6(height * 64), 72, 72);
  const std::u16string text = u"Hello World";
  double expected = 0;
  for (char16_t c : text) {
    FT_Load_Char(face, c, FT_LOAD_NO_HINTING);
    // linearHoriAdvance is a 16.16 fixed-point number, so dividing by 65536 gives fractional
    // pixels.
    expected += face->glyph->linearHoriAdvance / 65536.0;
  }
  // Scaled from font units instead of being read from the sized face, whose line metrics FreeType
  // may round to whole pixels.
  const double lineHeight = face->height * double(height) / face->units_per_EM;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  auto font = Acquire(kSans, Params(height));
  TFontTextRecord r = Measure(*font, text);
  EXPECT_NEAR(r.Left, 0, 1e-9);
  EXPECT_NEAR(r.Right, expected, 1e-3);
  EXPECT_NEAR(r.Bottom, lineHeight, 1e-3);
  TFontMetrics m;
  font->Metrics(m);
  EXPECT_NEAR(m.LineHeight, lineHeight, 1e-3);

  // Extra spacing goes between characters only; a wider aspect scales the advances.
  TFontTextRecord spaced;
  spaced.Right = spaced.Bottom = 1e6;
  spaced.Text = text.c_str();
  spaced.Flags = FCT_MeasureOnly | FCT_Bounds;
  spaced.XSpacing = 1.5;
  font->Text(spaced);
  // "Hello World" has 11 characters and so 10 gaps: the width grows by 15 pixels, with nothing
  // added after the last letter.
  EXPECT_NEAR(spaced.Right, expected + 1.5 * double(text.size() - 1), 1e-3);
  // The previous call wrote its bounds into Left and Right, so the rectangle has to be opened up
  // again. With the limit at 0.5 the ten gaps add 5 pixels instead of 15.
  spaced.Left = 0; spaced.Right = 1e6; spaced.MaxXSpacing = 0.5;  // the stretch is bounded
  font->Text(spaced);
  EXPECT_NEAR(spaced.Right, expected + 0.5 * double(text.size() - 1), 1e-3);

  TFontRenderParams wide = Params(height);
  wide.Aspect = 2;
  // The temporary handle lives until the end of the full expression, so the font is still held
  // while it is measured.
  EXPECT_NEAR(Measure(*Acquire(kSans, wide), text).Right, 2 * expected, 0.05);
  // Two lines: one line advance plus one line height.
  EXPECT_NEAR(Measure(*font, u"ab\ncd").Bottom, 2 * lineHeight, 1e-3);
}

TEST_F(FontCacheTest, CentredTextLandsCentredWithinAPixel) {
  auto font = Acquire(kSans, Params(18));
  // Centre horizontally and on the capital height: the ink of "H" sits in the middle.
  TPixels px = Draw(*font, u"HEH", 120, 50, FCT_Center | FCT_VCenterCaps, 10, 5, 110, 45);
  px.Dump("centred_caps");
  auto ink = px.Ink();
  ASSERT_FALSE(ink.Empty());
  // The rectangle runs from 10 to 110 and from 5 to 45, which puts its centre at 60, 25. "HEH"
  // reads the same from both ends, so its ink should balance around that point to within a pixel.
  EXPECT_NEAR((ink.L + ink.R) / 2.0, 60, 1.0);
  EXPECT_NEAR((ink.T + ink.B) / 2.0, 25, 1.0);
  // 0x1A centres the line box: its bounds come back centred on the rectangle.
  TFontTextRecord r = Measure(*font, u"63", FCT_Center | FCT_VCenter | FCT_Bounds, 0, 0);
  // Only the record is reused here; the rectangle just measured is replaced. Its centre is (3 +
  // 32) / 2 = 17.5 across and (7 + 21) / 2 = 14 down, and the half pixel shows that bounds are not
  // snapped to whole pixels.
  r.Left = 3; r.Top = 7; r.Right = 32; r.Bottom = 21;
  std::u16string t = u"63";
  r.Text = t.c_str();
  r.Flags = FCT_Center | FCT_VCenter | FCT_Bounds | FCT_MeasureOnly;
  font->Text(r);
  EXPECT_NEAR((r.Left + r.Right) / 2, 17.5, 1e-9);
  EXPECT_NEAR((r.Top + r.Bottom) / 2, 14, 1e-9);
}

TEST_F(FontCacheTest, RightAlignmentEndsAtTheRightEdge) {
  auto font = Acquire(kSans, Params(16));
  TPixels px = Draw(*font, u"1500 Hz", 200, 30, FCT_Right, 0, 0, 150, 30);
  auto ink = px.Ink();
  ASSERT_FALSE(ink.Empty());
  EXPECT_LE(ink.R, 151);
  EXPECT_GE(ink.R, 148);  // the last glyph's right bearing is under two pixels here
  // Left-aligned text would begin near 0, so this proves that the whole string moved and was not
  // merely stretched to the edge.
  EXPECT_GT(ink.L, 90);
}

// An opacity of 256 means unchanged, so 128 halves the alpha and 272 raises it by a sixteenth.
TEST_F(FontCacheTest, OpacityScalesAlphaAndNothingIsWrittenAtZero) {
  auto font = Acquire(kSans, Params(20));
  const std::u16string text = u"O";  // one glyph: no overlapping coverage compounds
  TPixels full = Draw(*font, text, 100, 30, 0, 2, 2, 98, 28, 256, 0xFF204080);
  TPixels half = Draw(*font, text, 100, 30, 0, 2, 2, 98, 28, 128, 0xFF204080);
  TPixels none = Draw(*font, text, 100, 30, 0, 2, 2, 98, 28, 0, 0xFF204080);
  TPixels boost = Draw(*font, text, 100, 30, 0, 2, 2, 98, 28, 272, 0xFF204080);
  EXPECT_EQ(none.AlphaSum(), 0u);
  // Without real ink in the reference, the pixel comparisons below would pass on blank buffers.
  ASSERT_GT(full.AlphaSum(), 1000u);
  int partial = 0, boosted = 0;
  for (size_t i = 0; i < full.Px.size(); ++i) {
    int a = int(full.Px[i] >> 24), h = int(half.Px[i] >> 24), b = int(boost.Px[i] >> 24);
    EXPECT_NEAR(h, a / 2.0, 1.0) << i;
    // Above 256 only partly covered pixels gain; full coverage stays the text colour.
    EXPECT_GE(b, a);
    if (a == 255) {
      EXPECT_EQ(boost.Px[i], full.Px[i]);
    }
    // Very faint pixels are left out because the gain can be lost in rounding: coverage 7 at 272
    // gives (7 * 272 + 128) >> 8 = 7, while 8 gives 9. Nearly opaque ones are left out because
    // little room remains above them.
    if (a > 16 && a < 200) {
      ++partial;
      boosted += b > a;
    }
  }
  // The strict comparison also fails when no partly covered pixel was found, since 0 is not
  // greater than 0.
  EXPECT_GT(boosted, partial / 2);
}

TEST_F(FontCacheTest, WritesOnlyInsideTheClip) {
  auto font = Acquire(kSans, Params(24));
  const uint32_t sentinel = 0x11223344;
  TPixels px(80, 40, sentinel);
  const int cx = 20, cy = 10, cw = 30, ch = 12;
  std::u16string text = u"WWWWWWWW";
  TFontTextRecord rec;
  // Bits points at the clip's corner while the stride stays that of the whole buffer. The
  // rectangle counts from that corner, so a left of -15 is buffer column 5 and a right of 60 is
  // column 80.
  rec.Bits = px.Bits(cx, cy);
  rec.Stride = px.Stride();
  rec.ClipWidth = cw;
  rec.ClipHeight = ch;
  rec.Left = -15; rec.Top = -8; rec.Right = 60; rec.Bottom = 30;  // overflows on every side
  rec.Text = text.c_str();
  rec.Color = 0xFF000000;
  font->Text(rec);
  int inside = 0;
  for (int y = 0; y < px.H; ++y)
    for (int x = 0; x < px.W; ++x) {
      bool in = x >= cx && x < cx + cw && y >= cy && y < cy + ch;
      if (!in) {
        EXPECT_EQ(px.At(x, y), sentinel) << x << "," << y;
      } else {
        inside += px.At(x, y) != sentinel;
      }
    }
  // Drawing nothing would also leave the outside untouched, so some ink inside the clip is
  // required.
  EXPECT_GT(inside, 20);
}

// The counters separate three levels: handles count acquisitions still held, fonts count distinct
// parameter sets, and faces count the underlying files.
TEST_F(FontCacheTest, EqualRequestsShareOneFontAndItsGlyphs) {
  auto a = Acquire(kSans, Params(13));
  auto b = Acquire(kSans, Params(13));
  TFontCacheStats s = Cache.GetStats();
  EXPECT_EQ(s.Fonts, 1u);
  EXPECT_EQ(s.Faces, 1u);
  EXPECT_EQ(s.Handles, 2u);
  Draw(*a, u"shared", 80, 20, 0, 0, 0, 80, 20);
  TFontCacheStats first = Cache.GetStats();
  Draw(*b, u"shared", 80, 20, 0, 0, 0, 80, 20);
  TFontCacheStats second = Cache.GetStats();
  // The second drawing goes through the other handle, yet it must find every glyph already
  // rendered: misses stand still while hits rise.
  EXPECT_EQ(second.GlyphMisses, first.GlyphMisses);
  EXPECT_GT(second.GlyphHits, first.GlyphHits);
  EXPECT_GT(second.Glyphs, 0u);

  TFontRenderParams bold = Params(13);
  bold.Weight = 0.5;
  auto c = Acquire(kSans, bold);
  // A different weight needs its own font and glyphs but reads the same file, so fonts go to two
  // while faces stay at one.
  EXPECT_EQ(Cache.GetStats().Fonts, 2u);
  EXPECT_EQ(Cache.GetStats().Faces, 1u);
  // The handle has to go first, as the clean-up keeps any font that is still held.
  c.reset();
  Cache.CleanUp();  // drops the glyphs and the font nobody holds
  s = Cache.GetStats();
  EXPECT_EQ(s.Fonts, 1u);
  EXPECT_EQ(s.Glyphs, 0u);
  EXPECT_EQ(s.Handles, 2u);
  // A held font still draws after the clean-up.
  EXPECT_GT(Draw(*a, u"again", 80, 20, 0, 0, 0, 80, 20).AlphaSum(), 0u);
}

TEST_F(FontCacheTest, StaysBoundedWithoutCleanUp) {
  // Large glyphs: the printable ASCII set at 400 px is several times one font's glyph budget.
  std::u16string all;
  // Codes 0x21 to 0x7E give 94 characters.
  for (char16_t c = 0x21; c < 0x7F; ++c) all += c;
  auto big = Acquire(kSans, Params(400));
  const TFontTextRecord first = Measure(*big, all, FCT_Bounds | FCT_InkBounds);
  const TFontTextRecord again = Measure(*big, all, FCT_Bounds | FCT_InkBounds);
  TFontCacheStats s = Cache.GetStats();
  EXPECT_GT(s.GlyphBytes, 0u);
  // The limit is 4 MiB, or 4194304 bytes, and it is checked without any clean-up having been
  // called.
  EXPECT_LE(s.GlyphBytes, uint64_t(4) << 20);
  // Two passes over 94 glyphs make at least 188 lookups, and more than 178 of them must miss.
  // Nearly every glyph was therefore evicted before the second pass came back to it.
  EXPECT_GT(s.GlyphMisses, 2 * all.size() - 10);  // evicted glyphs are rendered again...
  EXPECT_EQ(again.Left, first.Left);              // ...to the same ink
  EXPECT_EQ(again.Right, first.Right);
  EXPECT_EQ(again.Bottom, first.Bottom);

  // Parameter sets nobody holds any more are forgotten beyond a few dozen; held ones stay.
  auto held = Acquire(kSans, Params(12));
  // Sizes run from 13 to 62.75 in quarter steps, none equal to the held 12 or 400. Each handle is
  // a temporary released at the end of its statement, so 200 unused fonts pass through the cache.
  for (int i = 0; i < 200; ++i) Acquire(kSans, Params(13 + float(i) / 4));
  s = Cache.GetStats();
  EXPECT_LE(s.Fonts, 2u + 33u);  // the two held, a few dozen unused
  EXPECT_EQ(s.Handles, 2u);
  EXPECT_GT(Draw(*held, u"held", 60, 20, 0, 0, 0, 60, 20).AlphaSum(), 0u);
  big.reset();
  // Both handles must be released before the clean-up for the counts of fonts and faces to reach
  // zero.
  held.reset();
  Cache.CleanUp();
  s = Cache.GetStats();
  EXPECT_EQ(s.Fonts, 0u);
  EXPECT_EQ(s.Faces, 0u);
  EXPECT_EQ(s.GlyphBytes, 0u);
}

TEST_F(FontCacheTest, ThreadsSharingAFontDrawTheSame) {
  auto reference = Acquire(kSans, Params(15));
  const TPixels expected = Draw(*reference, u"Shared glyphs 0123", 160, 24, 0, 0, 0, 160, 24);
  // Each thread adds to its own element, so the counts need no lock. They are read after the
  // joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        auto font = Acquire(kSans, Params(15));
        // Runs at rounds 0, 5, 10 and 15 of each thread, after acquiring and before drawing, so a
        // thread may lose glyphs that it or another thread is about to use.
        if (i % 5 == 0) Cache.CleanUp();  // glyphs dropped under the other threads' feet
        mismatches[size_t(t)] += Draw(*font, u"Shared glyphs 0123", 160, 24, 0, 0, 0, 160, 24).Px != expected.Px;
      }
    });
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
  // The threads' 80 handles have gone out of scope, leaving just the reference. A higher count
  // would mean that a release was lost in a race.
  EXPECT_EQ(Cache.GetStats().Handles, 1u);
}

TEST_F(FontCacheTest, RenderParametersChangeTheInk) {
  const std::u16string text = u"Ilmn";
  TFontRenderParams base = Params(24);
  TPixels ref = Draw(*Acquire(kSans, base), text, 140, 40, 0, 4, 4, 140, 40);
  const auto refInk = ref.Ink();
  // Starts from a fresh copy of the base parameters, so changes do not add up between calls. The
  // returned pixels outlive the temporary font handle.
  auto with = [&](auto change) {
    TFontRenderParams p = base;
    change(p);
    return Draw(*Acquire(kSans, p), text, 140, 40, 0, 4, 4, 140, 40);
  };
  // Weight widens stems (more alpha), negative weight thins them.
  EXPECT_GT(with([](auto& p) { p.Weight = 1; }).AlphaSum(), ref.AlphaSum() * 11 / 10);
  EXPECT_LT(with([](auto& p) { p.Weight = -0.5; }).AlphaSum(), ref.AlphaSum() * 95 / 100);
  // WeightAspect also thickens horizontally drawn parts: more ink than the same weight without it.
  EXPECT_GT(with([](auto& p) { p.Weight = 1; p.WeightAspect = 1; }).AlphaSum(),
            with([](auto& p) { p.Weight = 1; }).AlphaSum());
  // Slant moves the tops to the right.
  EXPECT_GE(with([](auto& p) { p.Italic = 1; }).Ink().R, refInk.R + 3);
  // Aspect stretches horizontally only.
  auto wide = with([](auto& p) { p.Aspect = 1.5; }).Ink();
  // The bound is 1.3 rather than the full 1.5, since ink edges fall on whole pixels and stems need
  // not scale exactly.
  EXPECT_GT(wide.R - wide.L, (refInk.R - refInk.L) * 13 / 10);
  EXPECT_EQ(wide.B - wide.T, refInk.B - refInk.T);
  // Sharpness and the sharper filter leave fewer half-covered pixels; blur more.
  auto mids = [](const TPixels& px) {
    // Counts alpha from 41 to 214, the soft edge between clear and solid. A crisper rendering has
    // fewer such pixels.
    int n = 0;
    for (uint32_t p : px.Px) n += (p >> 24) > 40 && (p >> 24) < 215;
    return n;
  };
  EXPECT_LT(mids(with([](auto& p) { p.Sharpness = 2.5; })), mids(ref));
  EXPECT_LT(mids(with([](auto& p) { p.Filter = QFF_Sharper; })), mids(ref));
  EXPECT_GT(mids(with([](auto& p) { p.Filter = QFF_Blur; })), mids(ref));
  // Glows spread ink outwards in the text colour; shadows add black one pixel down and right.
  auto glow = with([](auto& p) { p.Filter = QFF_Glow; }), outGlow = with([](auto& p) { p.Filter = QFF_OutGlow; });
  EXPECT_GT(glow.AlphaSum(), ref.AlphaSum() * 3 / 2);
  EXPECT_GT(outGlow.AlphaSum(), glow.AlphaSum());
  EXPECT_EQ(glow.Ink().L, refInk.L - 2);
  // Red text lets the black shadow be told apart, because a pixel with alpha but no red can only
  // come from the shadow.
  const uint32_t red = 0xFFFF0000;
  auto shadowed = [&](TQFFilter filter) {
    TFontRenderParams p = base;
    p.Filter = filter;
    return Draw(*Acquire(kSans, p), text, 140, 40, 0, 4, 4, 140, 40, 256, red);
  };
  TPixels light = shadowed(QFF_LightShadow), strong = shadowed(QFF_StrongShadow);
  EXPECT_EQ(light.Ink().R, refInk.R + 1);
  EXPECT_EQ(light.Ink().B, refInk.B + 1);
  auto darkOnly = [](const TPixels& px) {  // alpha where there is no red: shadow alone
    uint64_t s = 0;
    // Pixels where text and shadow mix carry some red and are skipped, and transparent ones add an
    // alpha of zero.
    for (uint32_t v : px.Px) s += ((v >> 16) & 255) == 0 ? (v >> 24) : 0;
    return s;
  };
  EXPECT_GT(darkOnly(light), 0u);
  EXPECT_GT(darkOnly(strong), darkOnly(light) * 3 / 2);
  // Slanted text overhangs its advances: the covering bounds (0x300000) take that in.
  TFontRenderParams slanted = base;
  slanted.Italic = 1;
  auto italic = Acquire(kSans, slanted);
  TFontTextRecord layout = Measure(*italic, u"Ilmf", FCT_Bounds);
  TFontTextRecord covering = Measure(*italic, u"Ilmf", FCT_BoundsMask);
  EXPECT_GT(covering.Right, layout.Right + 2);
  EXPECT_LE(covering.Left, layout.Left);
  EXPECT_LE(covering.Top, layout.Top);
  EXPECT_GE(covering.Bottom, layout.Bottom);
  // Hinting off and on give different pixels but the same advances.
  TPixels unhinted = with([](auto& p) { p.Hinting = QFH_None; });
  EXPECT_NE(unhinted.Px, ref.Px);
  TFontRenderParams nh = base;
  nh.Hinting = QFH_None;
  // Advances must not depend on hinting, or switching it would change wrapping and alignment.
  EXPECT_DOUBLE_EQ(Measure(*Acquire(kSans, nh), text).Right, Measure(*Acquire(kSans, base), text).Right);
}

TEST_F(FontCacheTest, GlyphFontsHaveOutlinesForEveryCodeInUse) {
  struct Font { const char* File; const char* Codes; };
  const Font fonts[] = {
      {"VRGlyphsEx.vrfont", "abcdjlm"},
      {"DIDaredid.idudir", "CDEFVmWQRPtuvMUlsJIqnGONHAZ"},
  };
  for (const auto& f : fonts) {
    std::string path = DataFontDir() + "/" + f.File;
    TFontRenderParams p = Params(16);
    p.Options = FCO_SymbolFont;
    auto font = Acquire(path, p);
    // The exact path proves that the glyph font itself was loaded, as these codes would show plain
    // letters in a text face.
    EXPECT_EQ(font->FaceFile(), path);
    for (const char* c = f.Codes; *c; ++c) {
      std::u16string t(1, char16_t(*c));
      // One code is measured at a time by its ink. An advance alone could be wide even for a glyph
      // without an outline.
      TFontTextRecord ink = Measure(*font, t, FCT_Bounds | FCT_InkBounds);
      EXPECT_GT(ink.Right - ink.Left, 2) << f.File << " '" << *c << "'";
      EXPECT_GT(ink.Bottom - ink.Top, 2) << f.File << " '" << *c << "'";
    }
  }
  // A missing glyph font draws nothing rather than letters of some other face.
  TFontRenderParams p = Params(16);
  p.Options = FCO_SymbolFont;
  auto missing = Acquire("/nowhere/VRGlyphsEx.vrfont", p);
  EXPECT_EQ(missing->FaceFile(), "");
  EXPECT_EQ(Draw(*missing, u"abc", 60, 20, 0, 0, 0, 60, 20).AlphaSum(), 0u);
  TFontMetrics m;
  missing->Metrics(m);
  // Even without a face the line height stays positive, so callers that lay out rows by it do not
  // collapse them.
  EXPECT_GT(m.LineHeight, 0);
}

TEST_F(FontCacheTest, MenuGlyphsDrawCentredInTheirBox) {
  TFontRenderParams p = Params(16);
  p.Options = FCO_SymbolFont;
  p.Filter = QFF_Sharper;
  auto font = Acquire(DataFontDir() + "/VRGlyphsEx.vrfont", p);
  // Seven cells of 24 pixels, one for each code: glyph 2, for example, gets columns 48 to 71.
  TPixels row(7 * 24, 24);
  const std::u16string codes = u"abcdjlm";
  for (size_t i = 0; i < codes.size(); ++i) {
    std::u16string t(1, codes[i]);
    TFontTextRecord rec;
    rec.Bits = row.Bits();
    rec.Stride = row.Stride();
    rec.ClipWidth = row.W;
    rec.ClipHeight = row.H;
    rec.Left = double(i) * 24; rec.Right = rec.Left + 24; rec.Top = 0; rec.Bottom = 24;
    rec.Text = t.c_str();
    rec.Flags = 0x10801A;
    rec.Color = 0xFF000000;
    font->Text(rec);
    // The cell is copied out so that its centroid is measured in its own coordinates, where the
    // middle is 12 whatever the column.
    TPixels one(24, 24);
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < 24; ++x) one.Px[size_t(y * 24 + x)] = row.At(int(i) * 24 + x, y);
    double cx, cy;
    one.Centroid(cx, cy);
    if (codes[i] != 'b' && codes[i] != 'm') {  // the check mark and the picture are not symmetric
      EXPECT_NEAR(cx, 12, 1.0) << char(codes[i]);
      EXPECT_NEAR(cy, 12, 1.0) << char(codes[i]);
    }
  }
  row.Dump("menu_glyphs");
}

// A glyph source with fixed advances, for the line-breaking rules alone.
class TFixedSource : public fontcache_detail::TGlyphSource {
 public:
  // The index is the character code itself for ASCII and the ellipsis, and 0 for everything else.
  uint32_t GlyphIndex(char32_t c) override { return c == U'\u2026' || c < 0x80 ? uint32_t(c) : 0; }
  // Every glyph advances 10 pixels, so widths in the tests below read as character counts: 80
  // pixels hold 8 characters.
  fontcache_detail::TAdvance Advance(uint32_t) override { return {10, 1}; }
  const fontcache_detail::TGlyph& Glyph(uint32_t, int) override { return FGlyph; }
  const TFontMetrics& FontMetrics() override { return FMetrics; }
  TFixedSource() {
    // Ascent and descent add up to the line height, which puts the baseline 16 below the top of a
    // line with no gap between lines.
    FMetrics.Ascent = 16; FMetrics.Descent = 4; FMetrics.LineHeight = 20; FMetrics.CapHeight = 12;
    // The ink is a solid block that stands on the baseline and covers columns 1 to 8 of its 10
    // pixel advance. Its 8 by 12 pixels need the 96 coverage bytes below.
    FGlyph.Left = 1; FGlyph.Top = 12; FGlyph.Width = 8; FGlyph.Height = 12;
    FGlyph.Coverage.assign(96, 255);
  }
 private:
  TFontMetrics FMetrics;
  fontcache_detail::TGlyph FGlyph;
};

TEST(TextLayoutTest, PrefixWrapAndEllipsisRules) {
  struct Case {
    const char16_t* Text;
    uint32_t Flags;
    double Width;
    std::vector<std::u32string> Lines;
    int Hotkey;  // of the first line
  };
  // Hotkey counts characters after the prefixes are removed: in "Save & Exit" the x is at index 8.
  // At 140 pixels the path case has 14 places, filled by five leading characters, the ellipsis and
  // the eight of "\mix.wav". In the last case the file name alone is too long, so it is cut with a
  // second ellipsis to make 10 places.
  const Case cases[] = {
      {u"&Reset", 0, 1000, {U"Reset"}, 0},
      {u"&Reset", FCT_NoPrefix, 1000, {U"&Reset"}, -1},
      {u"Save && E&xit", 0, 1000, {U"Save & Exit"}, 8},
      {u"trailing&", 0, 1000, {U"trailing"}, -1},
      {u"alpha beta gamma", FCT_WordWrap, 100, {U"alpha beta", U"gamma"}, -1},   // 10 chars = 100 px fits
      {u"alpha beta gamma", FCT_WordWrap, 99, {U"alpha", U"beta", U"gamma"}, -1},
      {u"alpha  beta", FCT_WordWrap, 60, {U"alpha", U"beta"}, -1},               // spaces at the break go
      {u"unbreakable word", FCT_WordWrap, 50, {U"unbreakable", U"word"}, -1},    // no break inside a word
      {u"one\ntwo", 0, 1000, {U"one", U"two"}, -1},
      {u"Automation entry", FCT_EndEllipsis, 80, {U"Automat\u2026"}, -1},
      {u"Automation entry", FCT_EndEllipsis | FCT_StartEllipsis, 80, {U"\u2026n entry"}, -1},
      {u"fits", FCT_EndEllipsis, 40, {U"fits"}, -1},
      {u"word more", FCT_EndEllipsis, 60, {U"word\u2026"}, -1},                  // no space before the ellipsis
      {u"C:\\Audio\\Projects\\mix.wav", FCT_PathEllipsis, 140, {U"C:\\Au\u2026\\mix.wav"}, -1},
      {u"\\\\server\\x\\averyverylongname.wav", FCT_PathEllipsis, 100, {U"\u2026\\averyve\u2026"}, -1},
  };
  TFixedSource src;
  for (const auto& c : cases) {
    TFontTextRecord rec;
    rec.Right = c.Width;
    rec.Bottom = 100;
    rec.Text = c.Text;
    rec.Flags = c.Flags;
    auto lines = fontcache_detail::LayoutLines(src, rec);
    std::vector<std::u32string> got;
    for (auto& l : lines) {
      got.push_back(l.Text);
      // Only shortened lines are bound to the width. A word that cannot be broken may exceed it,
      // as "unbreakable" takes 110 pixels where 50 are allowed.
      if (c.Flags & (FCT_EndEllipsis | FCT_PathEllipsis)) {
        EXPECT_LE(l.Width, c.Width);
      }
    }
    EXPECT_EQ(got, c.Lines) << "case with flags " << std::hex << c.Flags << " width " << c.Width;
    EXPECT_EQ(lines[0].Hotkey, c.Hotkey);
  }
}

TEST(TextLayoutTest, EllipsesOfAVeryLongLineTakeLinearTime) {
  TFixedSource src;
  // With 100000 characters, measuring the remaining text again after each dropped letter would
  // take billions of steps, while one pass is instant.
  const std::u16string text(100000, u'a');
  for (uint32_t flags : {uint32_t(FCT_EndEllipsis), FCT_EndEllipsis | FCT_StartEllipsis, uint32_t(FCT_PathEllipsis)}) {
    TFontTextRecord rec;
    rec.Right = 50;
    rec.Bottom = 20;
    rec.Text = text.c_str();
    rec.Flags = flags;
    auto lines = fontcache_detail::LayoutLines(src, rec);
    ASSERT_EQ(lines.size(), 1u);
    // A width of 50 at 10 per character leaves 5 places.
    EXPECT_EQ(lines[0].Text.size(), 5u) << std::hex << flags;  // four letters and the ellipsis
    EXPECT_LE(lines[0].Width, 50);
  }
}

TEST(TextLayoutTest, PlacementBoundsAndKeepInside) {
  TFixedSource src;
  struct Case {
    uint32_t Flags;
    const char16_t* Text;
    double L, T, R, B;          // rectangle
    double EL, ET, ER, EB;      // bounds that come back
  };
  // "abc" is 30 wide and 20 high, so right alignment in 100 gives 70 to 100 and centring gives 35
  // to 65. Eight letters right-aligned in 50 would start at -30; FCT_KeepInside moves them to 0,
  // keeping the start visible and letting the end overflow. Two letters have ink from 1 to 10 + 1
  // + 8 = 19 across and from 16 - 12 = 4 to 16 down. Empty text collapses to the rectangle's top
  // left corner even when centred.
  const Case cases[] = {
      {FCT_Bounds, u"abc", 0, 0, 100, 50, 0, 0, 30, 20},
      {FCT_Bounds | FCT_Right, u"abc", 0, 0, 100, 50, 70, 0, 100, 20},
      {FCT_Bounds | FCT_Center | FCT_VCenter, u"abc", 0, 0, 100, 50, 35, 15, 65, 35},
      {FCT_Bounds | FCT_Bottom, u"abc", 0, 0, 100, 50, 0, 30, 30, 50},
      // Capital height 12 centred in 50: baseline at 31, line top 15.
      {FCT_Bounds | FCT_VCenterCaps, u"abc", 0, 0, 100, 50, 0, 15, 30, 35},
      {FCT_Bounds | FCT_Right, u"abcdefgh", 0, 0, 50, 50, -30, 0, 50, 20},
      {FCT_Bounds | FCT_Right | FCT_KeepInside, u"abcdefgh", 0, 0, 50, 50, 0, 0, 80, 20},
      {FCT_Bounds | FCT_Bottom | FCT_KeepInside, u"a\nb\nc", 0, 0, 50, 50, 0, 0, 10, 60},
      {FCT_BoundsX | FCT_Center, u"abc", 0, 5, 100, 45, 35, 5, 65, 45},           // width only
      {FCT_Bounds | FCT_InkLeft, u"abc", 0, 0, 100, 50, 1, 0, 30, 20},
      {FCT_Bounds | FCT_InkBounds, u"ab", 0, 0, 100, 50, 1, 4, 19, 16},
      {FCT_Bounds | FCT_Center, u"", 10, 10, 100, 50, 10, 10, 10, 10},
  };
  for (const auto& c : cases) {
    TFontTextRecord rec;
    rec.Left = c.L; rec.Top = c.T; rec.Right = c.R; rec.Bottom = c.B;
    rec.Text = c.Text;
    rec.Flags = c.Flags | FCT_MeasureOnly;
    fontcache_detail::RunTextOperation(src, rec);
    // The expected values are small whole numbers, so the comparison can be exact.
    EXPECT_DOUBLE_EQ(rec.Left, c.EL) << std::hex << c.Flags;
    EXPECT_DOUBLE_EQ(rec.Top, c.ET) << std::hex << c.Flags;
    EXPECT_DOUBLE_EQ(rec.Right, c.ER) << std::hex << c.Flags;
    EXPECT_DOUBLE_EQ(rec.Bottom, c.EB) << std::hex << c.Flags;
  }
}

TEST(TextLayoutTest, HotkeyIsUnderlined) {
  TFixedSource src;
  auto draw = [&](uint32_t flags) {
    TPixels px(60, 30);
    std::u16string t = u"&ab";
    TFontTextRecord rec;
    rec.Bits = px.Bits(); rec.Stride = px.Stride(); rec.ClipWidth = 60; rec.ClipHeight = 30;
    rec.Right = 60; rec.Bottom = 30;
    rec.Text = t.c_str();
    rec.Flags = flags;
    rec.Color = 0xFF000000;
    fontcache_detail::RunTextOperation(src, rec);
    return px;
  };
  TPixels marked = draw(0), plain = draw(FCT_NoPrefix);
  // Underline one pixel below the baseline (16) under the first character only.
  EXPECT_EQ(marked.At(5, 17) >> 24, 255u);
  // With the prefix removed, "a" covers columns 0 to 9 and "b" 10 to 19, so column 15 tests the
  // second letter. Glyph ink ends at row 15, so anything in row 17 is underline.
  EXPECT_EQ(marked.At(15, 17) >> 24, 0u);
  EXPECT_EQ(plain.At(5, 17) >> 24, 0u);
}

}  // namespace

// The row blend works on all four channels at once; every pixel must still be
// the per-channel premultiplied "over" of the scaled coverage, saturated.
TEST(TextLayoutTest, CoverageBlendIsExactPerChannel) {
  // Divides by 255 with rounding, using integers alone: for 255 * 128 = 32640 it gives exactly
  // 128.
  auto div255 = [](uint32_t x) { return (x + 128 + ((x + 128) >> 8)) >> 8; };
  // The colours are taken as already premultiplied. 0x40FF80FF has channels above its alpha on
  // purpose: over white, red at full coverage sums to 255 + 191 and must stop at 255 without
  // carrying into its neighbour.
  const uint32_t colours[] = {0xFF1B1B1B, 0x80402010, 0x40FF80FF, 0xFFFFFFFF, 0x00000000};
  const uint32_t dests[] = {0x00000000, 0xFFFFFFFF, 0x80808080, 0xC0103050, 0x7F7F0000};
  std::vector<uint8_t> cov(256);
  // Each index equals its coverage, so one row runs through all 256 values.
  for (int i = 0; i < 256; ++i) cov[size_t(i)] = uint8_t(i);
  for (int op : {1, 100, 256, 272, 600, 1024})
    for (uint32_t c : colours)
      for (uint32_t d : dests) {
        // An odd count leaves one pixel to the single-pixel path (and the last one alone).
        std::vector<uint32_t> row(256, d), odd(256, d);
        fontcache_detail::BlendCoverageRow(row.data(), cov.data(), 256, c, op);
        fontcache_detail::BlendCoverageRow(odd.data(), cov.data(), 255, c, op);
        // Only 255 pixels were asked for, so the last one must keep the destination colour.
        ASSERT_EQ(odd[255], d);
        // Filling in the one pixel that was not blended lets both rows be compared whole.
        odd[255] = row[255];
        ASSERT_EQ(odd, row);
        for (uint32_t k = 0; k < 256; ++k) {
          // Scales coverage by opacity with 256 as one, rounded and capped at 255. At 1024,
          // coverage 63 becomes 252 and 64 reaches the cap; at 1, coverage below 128 rounds to 0.
          const uint32_t w = std::min<uint32_t>(255, (k * uint32_t(op) + 128) >> 8);
          const uint32_t sa = div255((c >> 24) * w);
          uint32_t want = 0;
          for (int s = 0; s < 32; s += 8) {
            const uint32_t v = div255((c >> s & 255) * w) + div255((d >> s & 255) * (255 - sa));
            want |= std::min<uint32_t>(v, 255) << s;
          }
          // Zero coverage must leave the destination exactly as it was.
          if (k == 0) want = d;
          ASSERT_EQ(row[k], want) << std::hex << "colour " << c << " dest " << d << std::dec << " cover " << k
                                  << " opacity " << op;
        }
      }
}

// The cursor set rendered from the project's cursor font and installed in the
// screen's cursor table, checked on the cursor images the window system keeps.
#include "controls/framework/QuickCursors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "controls/framework/QuickDispMetrics.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Forms.h"
#include "platform/fontcache/FontCache.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Settings.h"
#include "tests/framework/CursorSetUnits.h"
#include "tests/graphics/RefImages.h"

namespace {

struct TInk {
  int L = 0, T = 0, R = 0, B = 0;  // half-open; empty when R <= L
  uint64_t Alpha = 0;
};
TInk InkOf(const TCursorImage& im, int minAlpha = 1) {
  TInk k{im.width, im.height, 0, 0, 0};
  for (int y = 0; y < im.height; ++y)
    for (int x = 0; x < im.width; ++x) {
      int a = int(im.pixels[size_t(y * im.width + x)] >> 24);
      k.Alpha += unsigned(a);
      if (a < minAlpha) continue;
      k.L = std::min(k.L, x), k.T = std::min(k.T, y), k.R = std::max(k.R, x + 1), k.B = std::max(k.B, y + 1);
    }
  if (k.R <= k.L) k.L = k.T = k.R = k.B = 0;
  return k;
}

TCursorImage ImageOf(HCURSOR h) {
  TCursorImage im;
  EXPECT_TRUE(GetCursorImage(h, &im));
  return im;
}

// The units the cursor set stands on, started as the module starts them, over
// an empty settings store and a desktop with the given cursor size and shadow.
class CursorSetTest : public ::testing::Test {
 protected:
  void Start(int cursorsPPI = 0, bool shadow = false, bool fonts = true) {
    Settings.emplace();
    Running = true;
    TDesktopConfig c = GetDesktopConfig();
    c.CursorSize = 32;
    c.CursorShadow = shadow;
    SetDesktopConfig(c);
    if (cursorsPPI) SettingsWriteInteger(THive::CurrentUser, kGeneralSettingsKey, "Cursors PPI", cursorsPPI);
    const char* path = std::getenv(FontPathVariable);
    if (path) SavedFontPath = path;
    // The glyph fonts the build copies next to the modules, named through the font-path setting.
    const char* build = std::getenv("TAMBER_BUILD_DIR");
    if (fonts)
      setenv(FontPathVariable, (std::string(build ? build : "..") + "/data/fonts").c_str(), 1);
    else
      unsetenv(FontPathVariable);
    StartCursorSetUnits();
    ASSERT_FALSE(fonts && FindFontFolder().empty()) << "the cursor font is not in the build's data folder";
  }
  void TearDown() override { Stop(); }
  void Stop() {
    if (!Running) return;
    Running = false;
    StopCursorSetUnits();
    if (SavedFontPath)
      setenv(FontPathVariable, SavedFontPath->c_str(), 1);
    else
      unsetenv(FontPathVariable);
    Settings.reset();
  }
  static std::string FindFontFolder() {
    for (const auto& f : FontFolders())
      if (FILE* file = std::fopen((f + CursorFontFile).c_str(), "rb")) {
        std::fclose(file);
        return f;
      }
    return {};
  }
  TDesktopConfigScope Desktop;
  std::optional<TSettingsOverride> Settings;
  std::optional<std::string> SavedFontPath;
  bool Running = false;
};

// The arrow glyph's outline in em units of the font (tests/../make_glyph_fonts.py):
// 0.4092 em wide and 0.6882 em tall, its tip on the line box's top-left corner.
TEST_F(CursorSetTest, ArrowHasTheGlyphsExtentAndHotSpotAtBothDensities) {
  struct Case { int CursorsPPI, Size, GlyphHeight; };
  for (const Case c : {Case{0, 32, 16}, Case{192, 64, 32}}) {
    SCOPED_TRACE(c.CursorsPPI);
    Start(c.CursorsPPI);
    EXPECT_EQ(CursorSize(), c.Size);
    EXPECT_EQ(CursorGlyphHeight(), c.GlyphHeight);
    const TCursorImage im = ImageOf(Screen->Cursors(crArrow));
    EXPECT_EQ(im.width, im.height);
    EXPECT_EQ(im.width % 16, 0);
    EXPECT_GE(im.width, c.GlyphHeight);
    const TInk ink = InkOf(im, 128);
    const double h = c.GlyphHeight, outline = 1.25;  // the black outline adds half of it on each side
    EXPECT_NEAR(ink.R - ink.L, 0.4092 * h + outline, 1.0);
    EXPECT_NEAR(ink.B - ink.T, 0.6882 * h + outline, 1.0);
    // The hot spot is the tip's first white pixel (the fill inside the black outline).
    TInk fill{im.width, im.height, 0, 0, 0};
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x)
        if (((im.pixels[size_t(y * im.width + x)] >> 8) & 255) >= 128) {
          if (y < fill.T || (y == fill.T && x < fill.L)) fill.T = y, fill.L = x;
        }
    EXPECT_EQ(im.hotSpot.x, fill.L);
    EXPECT_EQ(im.hotSpot.y, fill.T);
    // The fill is white inside the black outline.
    const int cx = ink.L + (ink.R - ink.L) / 4, cy = ink.T + (ink.B - ink.T) / 2;
    EXPECT_EQ(im.pixels[size_t(cy * im.width + cx)], 0xFFFFFFFFu);
    EXPECT_EQ(im.pixels[size_t(ink.T * im.width + ink.L)] & 0x00FFFFFFu, 0u) << "the tip is outline, black";
    Stop();
  }
}

TEST_F(CursorSetTest, StartUpInstallsTheSetAndTheInputDeviceTypeRebuildsIt) {
  Start();
  for (TCursor id = crFirstCustom; id <= crLastCustom; ++id)
    EXPECT_EQ(Screen->HasCursor(id), id != 204) << id;
  // Identifiers without a glyph keep the system's cursor.
  EXPECT_EQ(Screen->Cursors(crIBeam), LoadCursor(nullptr, IDC_IBEAM));
  EXPECT_EQ(Screen->Cursors(crHourGlass), LoadCursor(nullptr, IDC_WAIT));
  auto sameImage = [](HCURSOR a, HCURSOR b) {
    TCursorImage x = ImageOf(a), y = ImageOf(b);
    return x.width == y.width && x.hotSpot.x == y.hotSpot.x && x.hotSpot.y == y.hotSpot.y && x.pixels == y.pixels;
  };
  EXPECT_TRUE(sameImage(Screen->DefaultCursor(), Screen->Cursors(crArrow))) << "mouse: the default is the arrow";
  EXPECT_FALSE(SharedFontCache()->FontconfigStarted()) << "the cursor font is a file: no font look-up at start-up";

  const HCURSOR ring = MakeCursor(u'u', crNoInstall, -1, *CursorFont());
  SetInputDeviceType(idtTouch, false);
  EXPECT_TRUE(sameImage(Screen->DefaultCursor(), ring)) << "touch: the default is the ring";
  EXPECT_TRUE(sameImage(Screen->Cursors(212), ring));
  SetInputDeviceType(idtMouse, true);  // asked to keep the cursors
  EXPECT_TRUE(sameImage(Screen->DefaultCursor(), ring));
  DestroyCursor(ring);

  UnloadCursorSet();
  EXPECT_FALSE(Screen->HasCursor(200));
  EXPECT_EQ(Screen->DefaultCursor(), LoadCursor(nullptr, IDC_ARROW));
}

TEST_F(CursorSetTest, ShadowMovesTheGlyphAndFadesBelowRight) {
  Start(0, false);
  const TCursorImage plain = ImageOf(Screen->Cursors(crArrow));
  SetDesktopConfig([] { TDesktopConfig c = GetDesktopConfig(); c.CursorShadow = true; return c; }());
  LoadCursorSet();
  const TCursorImage shadowed = ImageOf(Screen->Cursors(crArrow));
  EXPECT_EQ(shadowed.hotSpot.x, plain.hotSpot.x + 1);
  EXPECT_EQ(shadowed.hotSpot.y, plain.hotSpot.y + 1);
  const TInk a = InkOf(plain), b = InkOf(shadowed);
  EXPECT_GE(b.R, a.R + 3) << "the shadow reaches past the glyph to the right";
  EXPECT_GE(b.B, a.B + 2) << "and below it";
  EXPECT_GT(b.Alpha, a.Alpha);
  // The shadow is soft: no pixel beyond the outline's own box is more than faint.
  for (int y = 0; y < shadowed.height; ++y)
    for (int x = a.R + 2; x < shadowed.width; ++x)
      EXPECT_LT(shadowed.pixels[size_t(y * shadowed.width + x)] >> 24, 64u) << x << "," << y;
}

TEST_F(CursorSetTest, WithoutTheFontTheSetIsInstalledBlank) {
  Start(0, false, false);
  ASSERT_TRUE(FindFontFolder().empty());
  ASSERT_TRUE(Screen->HasCursor(200));
  const TCursorImage im = ImageOf(Screen->Cursors(crArrow));
  EXPECT_EQ(im.width % 16, 0);
  EXPECT_EQ(InkOf(im).Alpha, 0u);
}

// The whole set at both densities, with and without shadow, on grey, the hot
// spot marked red: <build>/tests/graphics-ref/cursor-set.png.
TEST_F(CursorSetTest, ContactSheet) {
  std::vector<TCursor> ids;
  for (TCursor id = crFirstCustom; id <= crLastCustom; ++id)
    if (CursorGlyph(id)) ids.push_back(id);
  for (TCursor id = crSizeAll; id <= crDefault; ++id)
    if (CursorGlyph(id)) ids.push_back(id);
  const int cell = 72, cols = int(ids.size());
  struct Row { int PPI; bool Shadow; };
  const Row rows[] = {{0, false}, {0, true}, {192, false}, {192, true}};
  std::vector<uint32_t> sheet(size_t(cols * cell) * size_t(4 * cell), 0xFF808080u);
  const int W = cols * cell;
  for (int r = 0; r < 4; ++r) {
    Start(rows[r].PPI, rows[r].Shadow);
    for (int i = 0; i < cols; ++i) {
      const TCursorImage im = ImageOf(Screen->Cursors(ids[size_t(i)]));
      const int x0 = i * cell + 4, y0 = r * cell + 4;
      for (int y = 0; y < std::min(im.height, cell - 4); ++y)
        for (int x = 0; x < std::min(im.width, cell - 4); ++x) {
          uint32_t s = im.pixels[size_t(y * im.width + x)], a = s >> 24;
          uint32_t& d = sheet[size_t((y0 + y) * W + x0 + x)];
          uint32_t out = 0xFF000000u;
          for (int k = 0; k < 24; k += 8)
            out |= std::min(255u, ((s >> k) & 255) + ((d >> k) & 255) * (255 - a) / 255) << k;
          d = out;
        }
      sheet[size_t((y0 + im.hotSpot.y) * W + x0 + im.hotSpot.x)] = 0xFFFF0000u;
    }
    Stop();
  }
  const std::string path =
      WriteReferencePng("cursor-set", reinterpret_cast<const uint8_t*>(sheet.data()), W, 4 * cell, W * 4);
  EXPECT_FALSE(path.empty());
}

}  // namespace

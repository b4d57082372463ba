/*
 * Exercises the font unit from property setters, presets and name look-up through measuring and
 * drawing to start-up and shutdown. Fixture tests run between QuickFontStartup and
 * QuickFontShutdown over a temporary settings store, while the plain TEST cases either parse font
 * lists or start and stop the unit themselves because they need other settings. Drawing is judged
 * by reading pixels back from 32-bit surfaces and looking at ink boxes or counts of changed
 * pixels, not at exact images. Expected paths and metrics depend on fonts installed on the
 * machine, such as Liberation Sans, and on the files of the data folder.
 */
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "graphics/DIBmp.h"
#include "graphics/QuickFont.h"
#include "platform/fontcache/ThreadBank.h"
#include "platform/winsys/Modules.h"
#include "platform/winsys/Settings.h"
#include "tests/fonts/FontTestUtil.h"

namespace {

// Comparing the last path component lets a table name a face without fixing the folder it was
// found in.
std::string FilePart(const std::string& p) { return std::filesystem::path(p).filename().string(); }

// The unit started over an empty settings store, with the glyph fonts found through the
// environment; a system font key value "Tahoma (TrueType)" = "tahoma.ttf" stands in for
// a machine that has that font.
class QuickFontTest : public ::testing::Test {
 protected:
  // The settings value and the environment variable are written before QuickFontStartup, so that
  // start-up already finds them.
  void SetUp() override {
    Override = std::make_unique<TSettingsOverride>();
    SettingsWriteString(THive::LocalMachine, InstalledFontsKey, "Tahoma (TrueType)", "tahoma.ttf");
    setenv(FontPathVariable, DataFontDir().c_str(), 1);
    DIBmpStartup();
    QuickFontStartup();
  }
  // Undoes SetUp backwards: the font unit goes before the bitmap support, and the settings
  // override is dropped last so that both shutdowns still run over the test store.
  void TearDown() override {
    QuickFontShutdown();
    DIBmpCleanup();
    unsetenv(FontPathVariable);
    Override.reset();
  }
  // Held by pointer so that TearDown can end the override at a chosen moment, after the shutdown
  // calls.
  std::unique_ptr<TSettingsOverride> Override;
};

// A copy of a 32-bit surface's pixels, in buffer coordinates.
TPixels PixelsOf(const TDIB& dib) {
  TPixels px(dib.Width(), dib.Height());
  // ScanLine and the x offset count from the surface's origin, so the origin is subtracted to
  // reach buffer coordinates. With the origin at (10, 5), buffer pixel (0, 0) is ScanLine(-5)
  // minus 40 bytes.
  for (int y = 0; y < px.H; ++y)
    for (int x = 0; x < px.W; ++x)
      px.Px[size_t(y * px.W + x)] = *reinterpret_cast<const uint32_t*>(dib.ScanLine(y - dib.OriginY()) + (x - dib.OriginX()) * 4);
  return px;
}

// Receives owner and change notifications through Method<&TCounter::Hit>, so a test can tell how
// many times a setter notified and not just that it did.
struct TCounter {
  int Count = 0;
  void Hit(TObject*) { ++Count; }
};

TEST_F(QuickFontTest, SizeAndHeightConvertAndClamp) {
  struct Case { bool Size; float Value; float Height; };
  // A size relates to a height as points to pixels at 96 per inch: 9 * 4 / 3 = 12. The sign is
  // dropped, and the height is held to 1..1000, so 0.25 becomes 1 and 5000 becomes 1000.
  const Case cases[] = {
      {true, 9, 12}, {true, -9, 12}, {false, -11, 11}, {false, 5000, 1000}, {false, 0.25f, 1}, {true, 12, 16},
  };
  for (const auto& c : cases) {
    TQuickFont f;
    if (c.Size) f.SetSize(c.Value); else f.SetHeight(c.Value);
    EXPECT_FLOAT_EQ(f.Height(), c.Height) << c.Value;
  }
  // A default font has size 12, which is height 16. The next test relies on this when it expects
  // SetHeight(16) to change nothing.
  TQuickFont f;
  EXPECT_FLOAT_EQ(f.Size(), 12);
  EXPECT_EQ(f.Name(), "arial");
  EXPECT_EQ(f.FileName(), FontFolders().front() + "arial.ttf");
  EXPECT_EQ(TQuickFont(nullptr).Name(), "");
}

TEST_F(QuickFontTest, SettersCompareMarkDirtyAndNotify) {
  TQuickFont f;
  TCounter owner, change;
  f.SetOwnerNotify(Method<&TCounter::Hit>(&owner));
  f.OnChange = Method<&TCounter::Hit>(&change);
  // Handle() brings the font up to date and clears the dirty mark, so a mark seen later must come
  // from a setter.
  f.Handle();
  ASSERT_FALSE(f.Dirty());
  f.SetWeight(0);  // equal: nothing
  f.SetHeight(16);
  EXPECT_FALSE(f.Dirty());
  EXPECT_EQ(owner.Count, 0);
  f.SetWeight(0.5f);
  EXPECT_TRUE(f.Dirty());
  EXPECT_EQ(owner.Count, 1);
  EXPECT_EQ(change.Count, 1);
  // Clears the mark left by SetWeight; otherwise the colour check below could not tell who set it.
  f.Handle();
  f.SetColor(clRed);  // colour only notifies
  EXPECT_FALSE(f.Dirty());
  EXPECT_EQ(owner.Count, 2);
  f.SetWeightAspect(-3);
  EXPECT_FLOAT_EQ(f.WeightAspect(), 0);
  EXPECT_EQ(owner.Count, 2);  // -3 becomes 0, which it already was
}

TEST_F(QuickFontTest, PresetsOfAMachineWithoutSegoe) {
  ASSERT_FALSE(ModernFonts());
  // The comparison is of whole vectors, so the order of the presets counts as well as their names.
  const std::vector<std::string> expected = {P_SmallBold, P_Small, P_Tiny, P_Tiny2, P_Normal, P_NormalLight,
                                             P_NormalBold, P_Large, P_LargeBold, P_TitleBar, P_LargeTitleBar,
                                             P_DigitWheel, P_Monospaced, P_VRGlyphs, P_WebSymbols};
  EXPECT_EQ(PresetNames(), expected);
  struct Case { const char* Name; float Height, Weight, Aspect; double XSpacing; const char* File; };
  // The P_Tiny and P_Tiny2 rows expect tahoma.ttf, the file the fixture's settings value gives for
  // Tahoma. P_WebSymbols has no row; its options are checked separately below.
  const Case cases[] = {
      {P_SmallBold, 9, 0.65f, 1, 0.65, "OpenSans-Regular.ttf"},
      {P_Small, 9, 0.1f, 1, 0.3, "OpenSans-Regular.ttf"},
      {P_Tiny, 7, 0.7f, 0.8f, 1.7, "tahoma.ttf"},
      {P_Tiny2, 7, 0.7f, 0.9f, 1.7, "tahoma.ttf"},
      {P_Normal, 11, 0, 1, 0, "OpenSans-Regular.ttf"},
      {P_NormalLight, 11, -0.2f, 1, -0.2, "OpenSans-Regular.ttf"},
      {P_NormalBold, 11, 0.5f, 1, 0.5, "OpenSans-Regular.ttf"},
      {P_Large, 13, 0, 1, 0, "OpenSans-Regular.ttf"},
      {P_LargeBold, 13, 0.5f, 1, 0.5, "OpenSans-Regular.ttf"},
      {P_TitleBar, 11, 0.5f, 1, 0.5, "OpenSans-Regular.ttf"},
      {P_LargeTitleBar, 13, 0.5f, 1, 0.5, "OpenSans-Regular.ttf"},
      {P_DigitWheel, 18, 0.2f, 1, 0.2, "OpenSans-CondLight.ttf"},
      {P_Monospaced, 11, 0, 1, 0, "lucon.ttf"},
      {P_VRGlyphs, 16, 0, 1, 0, "VRGlyphsEx.vrfont"},
  };
  for (const auto& c : cases) {
    const TQuickFont* p = FindPreset(c.Name);
    ASSERT_NE(p, nullptr) << c.Name;
    EXPECT_FLOAT_EQ(p->Height(), c.Height) << c.Name;
    EXPECT_FLOAT_EQ(p->Weight(), c.Weight) << c.Name;
    EXPECT_FLOAT_EQ(p->Aspect(), c.Aspect) << c.Name;
    EXPECT_DOUBLE_EQ(p->XSpacing(), c.XSpacing) << c.Name;
    EXPECT_EQ(FilePart(p->FileName()), c.File) << c.Name;
  }
  EXPECT_FLOAT_EQ(FindPreset(P_Tiny2)->Sharpness(), 1.5f);  // copied from P_Tiny
  const TQuickFont* glyphs = FindPreset(P_VRGlyphs);
  EXPECT_EQ(glyphs->FileName(), DataFontDir() + "/VRGlyphsEx.vrfont");  // found through the folders
  EXPECT_EQ(glyphs->Options(), FCO_SymbolFont);
  EXPECT_EQ(glyphs->Filter(), QFF_Sharper);
  EXPECT_EQ(glyphs->Hinting(), QFH_Internal);
  EXPECT_EQ(FindPreset(P_WebSymbols)->Options(), 0x120u);

  // Re-registering a name replaces the entry in place; names compare without case.
  auto* replacement = new TQuickFont;
  replacement->SetName(P_Small);
  replacement->SetHeight(20);
  // FindPreset hands back this same pointer afterwards, so the registry keeps the object itself
  // and not a copy. That is why it comes from new and is not deleted here.
  RegisterPreset(replacement);
  EXPECT_EQ(PresetNames(), expected);
  EXPECT_EQ(FindPreset("p_SMALL"), replacement);
  EXPECT_FLOAT_EQ(FindPreset(P_Small)->Height(), 20);
}

TEST_F(QuickFontTest, NameResolution) {
  const std::string first = FontFolders().front();
  struct Case { const char* Name; std::string FileName; std::string NameAfter; };
  // Of these rows only the preset rewrites the name to its registered spelling; a family keeps the
  // caller's case. A name found nowhere still gets a path made of the first folder and ".ttf", so
  // a non-empty FileName() does not prove that the file exists.
  const Case cases[] = {
      {"p_normal", first + "OpenSans-Regular.ttf", P_Normal},                   // preset, any case
      {"Liberation Sans", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "Liberation Sans"},
      {"liberation SANS", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", "liberation SANS"},
      {"Tahoma", first + "tahoma.ttf", "Tahoma"},                                // from the system font key
      {"OpenSans-CondLight", first + "OpenSans-CondLight.ttf", "OpenSans-CondLight"},  // ".ttf" added
      {"DIDaredid.idudir", DataFontDir() + "/DIDaredid.idudir", "DIDaredid.idudir"},    // a later folder has it
      {"No Such Family", first + "No Such Family.ttf", "No Such Family"},
  };
  for (const auto& c : cases) {
    TQuickFont f;
    f.SetName(c.Name);
    EXPECT_EQ(f.FileName(), c.FileName) << c.Name;
    EXPECT_EQ(f.Name(), c.NameAfter) << c.Name;
  }
  // Naming the preset again restores it; naming the same family again changes nothing.
  TQuickFont p;
  p.SetName(P_Normal);
  p.SetHeight(20);
  p.SetName(P_Normal);
  EXPECT_FLOAT_EQ(p.Height(), 11);
  p.SetName("Liberation Sans");
  // Without this the font would still be dirty from the first naming, and the check below could
  // not show that the second one does nothing.
  p.Handle();
  p.SetName("Liberation Sans");
  EXPECT_FALSE(p.Dirty());
  // What gets drawn: a missing file falls back to an installed face, never to nothing.
  struct Face { const char* Name; const char* Face; };
  // FaceFile() is the file really in use and can differ from FileName(): "No Such Family" resolves
  // to a path of its own name but is drawn with DejaVu Sans.
  const Face faces[] = {
      {"Arial", "LiberationSans-Regular.ttf"},
      {P_Normal, "OpenSans-Regular.ttf"},
      {"OpenSans-CondLight", "OpenSans-CondLight.ttf"},
      {"No Such Family", "DejaVuSans.ttf"},
  };
  for (const auto& c : faces) {
    TQuickFont f;
    f.SetName(c.Name);
    // An assertion and not an expectation, because the next line dereferences the handle.
    ASSERT_NE(f.Handle(), nullptr) << c.Name;
    EXPECT_EQ(FilePart(f.Handle()->FaceFile()), c.Face) << c.Name;
    EXPECT_GT(f.LineHeight(), 0) << c.Name;
  }
}

TEST_F(QuickFontTest, PublishedPropertiesOfPresetsAreNotStored) {
  TQuickFont p;
  p.SetName(P_Normal);
  auto props = GetPropList(TQuickFont::StaticClass);
  // A property without a Stored function counts as stored. An unknown name is reported as a
  // failure, since the false returned for it would otherwise pass as "not stored".
  auto stored = [&](const char* name) {
    for (const TPropInfo* info : props)
      if (std::string_view(info->Name) == name) return !info->Stored || info->Stored(&p);
    ADD_FAILURE() << name;
    return false;
  };
  // Setting the preset's name brings these values back, so they need not be written next to it.
  for (const char* name : {"Height", "Aspect", "Weight", "Italic", "Filter", "XSpacing", "YOffset"})
    EXPECT_FALSE(stored(name)) << name;
  EXPECT_TRUE(stored("Name"));
  EXPECT_TRUE(stored("Color"));
  EXPECT_FALSE(stored("Size"));
  // Stored functions look at the font's present state: the same Height property becomes stored as
  // soon as the name is no longer a preset.
  p.SetName("Liberation Sans");
  EXPECT_TRUE(stored("Height"));
  // The reader's path: setting by name goes through the same setters.
  for (const TPropInfo* info : props)
    if (std::string_view(info->Name) == "Height") info->SetFloat(&p, -5000);
  // The sign is dropped and 5000 is cut to 1000, the same limits SetHeight applies.
  EXPECT_FLOAT_EQ(p.Height(), 1000);
}

TEST(InstalledFontsTest, ParsesTheSystemFontKey) {
  // A value name holds one or more families joined by "&", then style words, then the kind in
  // brackets. "Arial Bold Italic (TrueType)" loses its kind and its two style words, leaving
  // family "Arial" with two flags. "Semilight" is not a style word and stays in the family.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"Arial (TrueType)", "arial.ttf"},
      {"Arial Bold Italic (TrueType)", "arialbi.ttf"},
      {"Cambria & Cambria Math (TrueType)", "cambria.TTC"},
      {"Segoe UI Semilight (OpenType)", "segoeuisl.otf"},
      {"Deco Underline Strikeout (TrueType)", "deco.ttf"},
      {"Courier 10,12,15", "coure.fon"},        // no kind: skipped
      {"Modern (TrueType)", "modern.fon"},      // wrong extension: skipped
  };
  // Seven values give six records: two are skipped, and the Cambria value yields one record for
  // each of its two families, both with the same file.
  const std::vector<TInstalledFont> expected = {
      {"Arial", 0, "arial.ttf"},
      {"Arial", ifsBold | ifsItalic, "arialbi.ttf"},
      {"Cambria", 0, "cambria.TTC"},
      {"Cambria Math", 0, "cambria.TTC"},
      {"Segoe UI Semilight", 0, "segoeuisl.otf"},
      {"Deco", ifsUnderline | ifsStrikeout, "deco.ttf"},
  };
  EXPECT_EQ(ParseInstalledFonts(values), expected);
}

TEST(InstalledFontsTest, FontconfigFacesBecomeTheSystemFontKey) {
  // The last field is the index of the face inside its file; the two Noto entries are faces 0 and
  // 1 of one collection.
  const std::vector<TInstalledFontFile> files = {
      {"Liberation Sans", "Regular", false, false, "/f/LiberationSans-Regular.ttf", 0},
      {"DejaVu Sans", "Book", false, false, "/f/DejaVuSans.ttf", 0},
      {"DejaVu Sans", "Bold Oblique", true, true, "/f/DejaVuSans-BoldOblique.ttf", 0},
      {"Roboto", "Medium", false, false, "/f/Roboto-Medium.ttf", 0},
      {"Noto Sans CJK JP", "Regular", false, false, "/f/NotoSansCJK.ttc", 0},
      {"Noto Sans CJK KR", "Regular", false, false, "/f/NotoSansCJK.ttc", 1},
      {"Cantarell", "Regular", false, false, "/f/Cantarell.OTF", 0},
      {"Fixed", "Regular", false, false, "/f/fixed.pcf.gz", 0},
  };
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& v : SynthesiseFontKey(files)) got.emplace_back(v.Name, v.Str);
  // Eight faces become six values. The two collection faces share one value, and the .pcf.gz file
  // gets none. Oblique is written as Italic, Regular and Book are left out, and Medium joins the
  // family name because no style flag can carry it. The kind follows the extension whatever its
  // case: .OTF gives OpenType, .ttf and .ttc give TrueType.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Liberation Sans (TrueType)", "/f/LiberationSans-Regular.ttf"},
      {"DejaVu Sans (TrueType)", "/f/DejaVuSans.ttf"},
      {"DejaVu Sans Bold Italic (TrueType)", "/f/DejaVuSans-BoldOblique.ttf"},
      {"Roboto Medium (TrueType)", "/f/Roboto-Medium.ttf"},  // not a second regular Roboto
      {"Noto Sans CJK JP & Noto Sans CJK KR (TrueType)", "/f/NotoSansCJK.ttc"},
      {"Cantarell (OpenType)", "/f/Cantarell.OTF"},
  };
  EXPECT_EQ(got, expected);
  // Read back, every face is one record of its family and style.
  const auto parsed = ParseInstalledFonts(got);
  // Six values make seven records because the Noto value names two families. The lines below index
  // into the vector, so a wrong size has to stop the test here.
  ASSERT_EQ(parsed.size(), 7u);
  EXPECT_EQ(parsed[2], (TInstalledFont{"DejaVu Sans", ifsBold | ifsItalic, "/f/DejaVuSans-BoldOblique.ttf"}));
  EXPECT_EQ(parsed[3].Family, "Roboto Medium");
}

TEST_F(QuickFontTest, InstalledFontListComesFromFontconfig) {
  // Both start false, so a record that is absent fails the test just as one with the wrong file
  // does.
  bool regular = false, bold = false;
  for (const auto& r : InstalledFonts()) {
    if (r.Family == "Liberation Sans" && r.Style == 0) regular = FilePart(r.File) == "LiberationSans-Regular.ttf";
    if (r.Family == "Liberation Sans" && r.Style == ifsBold) bold = FilePart(r.File) == "LiberationSans-Bold.ttf";
  }
  EXPECT_TRUE(regular);
  EXPECT_TRUE(bold);
  auto key = TSettingsKey::Open(THive::LocalMachine, InstalledFontsKey);
  ASSERT_TRUE(key.has_value());
  // The fixture wrote only a Tahoma value, so this entry must have been supplied by the unit. A
  // missing value turns into "" and fails the comparison.
  EXPECT_EQ(key->ReadString("Liberation Sans Bold Italic (TrueType)").value_or(""),
            "/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf");
}

TEST_F(QuickFontTest, FontconfigStartsAtTheFirstTextNotAtStartUp) {
  // The cache is dereferenced below, so a null pointer has to end the test here.
  ASSERT_NE(SharedFontCache(), nullptr);
  ASSERT_NE(FindPreset(P_Normal), nullptr);
  TQuickFont glyphs;  // a file found through the folders needs no look-up either
  glyphs.SetName(P_VRGlyphs);
  EXPECT_GT(glyphs.LineHeight(), 0);
  // This check must stay ahead of the first measurement of a text preset, which is what starts
  // fontconfig.
  EXPECT_FALSE(SharedFontCache()->FontconfigStarted()) << "start-up, presets and glyph files need no fontconfig";
  TQuickFont text;
  text.SetName(P_Normal);
  EXPECT_GT(text.TextExtent("1500 Hz").cx, 10);
  EXPECT_TRUE(SharedFontCache()->FontconfigStarted());
}

TEST_F(QuickFontTest, AssignFromFontMapsToPresets) {
  struct Case {
    // Style is a bit set indexed by the style enumeration, hence the shifts in the table.
    const char* Name; int Height; TFontStyles Style;
    const char* QuickName; float QuickHeight, Weight, Aspect, Italic;
  };
  // Common interface faces at small heights turn into presets, and the preset's own height wins:
  // Tahoma at -10 becomes P_Small with height 9. Arial at -16 is too large for that and keeps its
  // name and height, with bold expressed as a weight of one third. Italic on a font that is no
  // preset becomes a slant of 0.5.
  const Case cases[] = {
      {"Tahoma", -11, 0, P_Normal, 11, 0, 1, 0},
      {"Tahoma", -9, 1 << fsBold, P_SmallBold, 9, 0.65f, 1, 0},
      {"Tahoma", -10, 0, P_Small, 9, 0.1f, 1, 0},
      {"MS Sans Serif", -13, 0, P_Normal, 11, 0, 1, 0},
      {"Arial", -12, 1 << fsBold, P_NormalBold, 11, 0.5f, 1, 0},
      {"Liberation Serif", -12, 0, "Liberation Serif", 13, 0, 0.96f, 0},
      {"Segoe UI", -10, 1 << fsItalic, "segoeui", 9, 0, 0.96f, 0.5f},
      {"Arial", -16, 1 << fsBold, "Arial", 16, 0.33333334f, 1, 0},
  };
  for (const auto& c : cases) {
    TFont font;
    font.SetName(c.Name);
    font.SetHeight(c.Height);
    font.SetStyle(c.Style);
    font.SetColor(clRed);
    TQuickFont q;
    q.AssignFromFont(font);
    EXPECT_EQ(q.Name(), c.QuickName) << c.Name << c.Height;
    EXPECT_FLOAT_EQ(q.Height(), c.QuickHeight) << c.Name << c.Height;
    EXPECT_FLOAT_EQ(q.Weight(), c.Weight) << c.Name << c.Height;
    EXPECT_FLOAT_EQ(q.Aspect(), c.Aspect) << c.Name << c.Height;
    EXPECT_FLOAT_EQ(q.Italic(), c.Italic) << c.Name << c.Height;
    EXPECT_EQ(q.Color(), clRed);
  }
  // FollowFont: an unnamed font copies the library font, a named one only its colour, once.
  TFont font;
  font.SetName("Tahoma");
  font.SetHeight(-11);
  font.SetColor(clBlue);
  // Constructed with nullptr the font has an empty name, which is what makes FollowFont take over
  // the whole font and not just its colour.
  TQuickFont owned(nullptr);
  owned.FollowFont(&font);
  EXPECT_EQ(owned.Name(), P_Normal);
  TQuickFont named;
  named.SetName("Liberation Sans");
  // A null font leaves the colour at -1, the unset value, so the following call can still take
  // clBlue. Once a colour is set, the later change to clRed is not followed.
  named.FollowFont(nullptr);
  EXPECT_EQ(named.Color(), -1);
  named.FollowFont(&font);
  EXPECT_EQ(named.Color(), clBlue);
  font.SetColor(clRed);
  named.FollowFont(&font);
  EXPECT_EQ(named.Color(), clBlue);
  EXPECT_EQ(named.Name(), "Liberation Sans");
}

TEST_F(QuickFontTest, CopiesAndColours) {
  TQuickFont a;
  a.SetName("Liberation Sans");
  a.SetHeight(20);
  a.SetItalic(0.25f);
  a.SetYOffset(1.5);
  a.SetColor(0x123456);
  TQuickFont b;
  TCounter changes;
  b.OnChange = Method<&TCounter::Hit>(&changes);
  // AssignFont copies the name, file and shape but leaves the colour at -1; Assign, further down,
  // takes the colour too.
  b.AssignFont(a);
  EXPECT_EQ(b.Name(), a.Name());
  EXPECT_EQ(b.FileName(), a.FileName());
  EXPECT_FLOAT_EQ(b.Italic(), 0.25f);
  EXPECT_DOUBLE_EQ(b.YOffset(), 1.5);
  EXPECT_EQ(b.Color(), -1);
  // Several properties changed, yet the copy notifies once as a whole.
  EXPECT_EQ(changes.Count, 1);
  b.Assign(&a);
  EXPECT_EQ(b.Color(), 0x123456);

  struct Case { TColor Color; uint32_t ARGB; };
  // A TColor keeps red in its lowest byte and ARGB keeps blue there, so the two swap places and
  // alpha becomes 255: 0x123456 has blue 12, green 34 and red 56, giving 0xFF563412. The unset
  // colour -1 comes out as opaque white.
  const Case colours[] = {{0x0000FF, 0xFFFF0000}, {0x123456, 0xFF563412}, {-1, 0xFFFFFFFF}};
  for (const auto& c : colours) {
    a.SetColor(c.Color);
    EXPECT_EQ(a.ColorARGB(), c.ARGB) << c.Color;
  }
  a.SetColor(clWindowText);
  // A system colour constant carries no RGB value of its own, so ColorARGB() has to look it up.
  // The expectation is built from the same system colour with red and blue swapped.
  COLORREF sys = GetSysColor(COLOR_WINDOWTEXT);
  EXPECT_EQ(a.ColorARGB(), 0xFF000000u | ((sys & 0xFF) << 16) | (sys & 0xFF00) | ((sys >> 16) & 0xFF));
}

TEST_F(QuickFontTest, MeasuresTextLineHeightAndGlyphBox) {
  TQuickFont f;
  f.SetName("Liberation Sans");
  f.SetHeight(20);
  // FreeType is asked directly for reference values, so the expectations do not come from the code
  // under test.
  FT_Library lib;
  ASSERT_EQ(FT_Init_FreeType(&lib), 0);
  FT_Face face;
  ASSERT_EQ(FT_New_Face(lib, f.FileName().c_str(), 0, &face), 0);
  // Sizes are in 1/64 point, and at 72 dots per inch a point is a pixel, so this asks for an em of
  // exactly 20 pixels.
  FT_Set_Char_Size(face, 20 * 64, 20 * 64, 72, 72);
  double advances = 0;
  for (char c : std::string("Band 63")) {
    FT_Load_Char(face, FT_ULong(c), FT_LOAD_NO_HINTING);
    // linearHoriAdvance is the unhinted advance in 16.16 fixed point, hence the division by 65536.
    // The plain sum also means that no kerning is expected.
    advances += face->glyph->linearHoriAdvance / 65536.0;
  }
  // The face's height is in font units; dividing by units_per_EM and multiplying by 20 turns it
  // into pixels at this size.
  const double lineHeight = face->height * 20.0 / face->units_per_EM;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);

  TTextExtentF e = f.TextExtentF("Band 63");
  EXPECT_NEAR(e.Width, advances, 1e-3);
  EXPECT_NEAR(e.Height, lineHeight, 1e-3);
  SIZE s = f.TextExtent("Band 63");
  // The integer width is rounded up so that the text fits into it, while the height goes to the
  // nearest pixel.
  EXPECT_EQ(s.cx, LONG(std::ceil(advances)));
  EXPECT_EQ(s.cy, LONG(std::lround(lineHeight)));
  // Alignment, wrap and ellipsis bits do not reach the measurement.
  SIZE flagged = f.TextExtent("Band 63", 0x2DFB);
  EXPECT_EQ(flagged.cx, s.cx);
  EXPECT_EQ(flagged.cy, s.cy);
  // Without the left bearing of the "B".
  TTextExtentF nb = f.TextExtentF("Band 63", 0, 1);
  // The bearing depends on the font, so it is only bounded: more than half a pixel and less than
  // four.
  EXPECT_LT(nb.Width, e.Width - 0.5);
  EXPECT_GT(nb.Width, e.Width - 4);
  f.SetXSpacing(1);
  // Spacing goes between characters and not after the last one, so seven characters gain 6 pixels.
  EXPECT_NEAR(f.TextExtentF("Band 63").Width, advances + 6, 1e-3);

  EXPECT_NEAR(f.LineHeight(), lineHeight, 1e-3);
  for (double scale : {1.0, 1.5, 2.0}) {
    int a = int(std::lround(lineHeight));
    int box = f.GlyphBox(scale);
    // The box is about two and a half line heights times the scale, but it must differ from the
    // rounded line height by an odd number; the check after this one allows a pixel for that
    // adjustment.
    EXPECT_EQ((box - a) % 2 != 0, true) << scale;
    EXPECT_LE(std::abs(box - int(std::lround(lineHeight * 2.5 * scale))), 1) << scale;
  }
  // The menu's item height: the true line height of 11-px Open Sans is 14.98 px, which makes 48.
  TQuickFont menu;
  menu.SetName(P_Normal);
  EXPECT_NEAR(menu.LineHeight(), 11 * (2189.0 + 600) / 2048, 1e-3);
  // 14.98 * 2.5 * 1.25 is 46.8, which rounds to 47. The line height rounds to 15, and 47 - 15 is
  // even, which the parity rule above does not allow, so the box is 48.
  EXPECT_EQ(menu.GlyphBox(1.25), 48);
}

TEST_F(QuickFontTest, DrawsIntoTheSurfaceClipAndOrigin) {
  TQuickFont f;
  f.SetName("Liberation Sans");
  f.SetHeight(16);
  // A value that is neither zero nor the text colour, so a stray write or a cleared pixel shows up
  // in the comparison.
  const uint32_t sentinel = 0x10203040;
  TDIB dib(120, 40, 32, true);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) *reinterpret_cast<uint32_t*>(dib.ScanLine(y) + x * 4) = sentinel;
  // The clip rectangle counts from the origin, so the origin is moved first. MoveOrigin is
  // relative, which is why the opposite move later restores buffer coordinates.
  dib.MoveOrigin(10, 5);
  dib.SetClipRect(RECT{0, 0, 60, 20});  // buffer (10, 5) .. (70, 25)
  RECT r{-20, -10, 100, 30};            // larger than the clip on every side
  DrawText(dib, f, "WWWWWWWWWWWWWW", r, FCT_Center | FCT_VCenter, 0xFF000000, 256);
  dib.MoveOrigin(-10, -5);  // read back in buffer coordinates
  int inside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 120; ++x) {
      uint32_t p = *reinterpret_cast<const uint32_t*>(dib.ScanLine(y) + x * 4);
      bool in = x >= 10 && x < 70 && y >= 5 && y < 25;
      if (!in) {
        // Stops at the first stray pixel; an expectation could report thousands of them.
        ASSERT_EQ(p, sentinel) << x << "," << y;
      } else {
        inside += p != sentinel;
      }
    }
  // A loose lower bound: it shows that text was drawn at all, without which the clipping check
  // would pass on an untouched surface.
  EXPECT_GT(inside, 100);

  // Measuring answers surface coordinates: centred bounds around the rectangle's centre.
  dib.MoveOrigin(10, 5);
  RECT m{4, 2, 44, 18};
  // The bounds come back in m, which is both input and output. The input's centre is ((4 + 44) /
  // 2, (2 + 18) / 2) = (24, 10), counted from the moved origin, and one pixel is allowed for
  // rounding.
  DrawText(dib, f, "63", m, FCT_Center | FCT_VCenter | FCT_Bounds | FCT_MeasureOnly, 0xFF000000, 256);
  EXPECT_NEAR((m.left + m.right) / 2.0, 24, 1.0);
  EXPECT_NEAR((m.top + m.bottom) / 2.0, 10, 1.0);
  EXPECT_EQ(m.bottom - m.top, LONG(std::lround(f.LineHeight())));
}

TEST_F(QuickFontTest, AClipLargerThanTheSurfaceStopsAtItsEdges) {
  // A 20 x 10 surface inside a larger buffer: nothing of the buffer around it is written.
  TPixels buffer(60, 40, 0x10203040);
  // The surface borrows the buffer's memory and uses its full stride of 240 bytes, so a write past
  // the surface's edge lands in the buffer around it, where the loop below can see it.
  std::unique_ptr<TDIB> dib(TDIB::CreateOnBits(buffer.Bits(20, 15), 20, 10, buffer.Stride(), 32));
  // In buffer coordinates this clip is exactly the whole 60 x 40 buffer: -20 + 20 = 0 up to 40 +
  // 20 = 60, and -15 + 15 = 0 up to 25 + 15 = 40. Drawing that relied on the clip alone would
  // therefore spill visibly but stay within allocated memory.
  dib->SetClipRect(RECT{-20, -15, 40, 25});
  TQuickFont f;
  f.SetName("Liberation Sans");
  f.SetHeight(30);
  RECT r{-20, -15, 40, 25};
  DrawText(*dib, f, "WWW", r, FCT_Center | FCT_VCenter, 0xFF000000, 256);
  int inside = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      if (x >= 20 && x < 40 && y >= 15 && y < 25)
        inside += buffer.At(x, y) != 0x10203040;
      else
        ASSERT_EQ(buffer.At(x, y), 0x10203040u) << x << "," << y;
    }
  EXPECT_GT(inside, 50);
}

TEST_F(QuickFontTest, NothingHappensAtOpacityZeroOrOutsideAClipRectangle) {
  TQuickFont f;
  f.SetName("Liberation Sans");
  TDIB dib(60, 30, 32, true);
  RECT r{0, 0, 60, 30};
  DrawText(dib, f, "zero", r, 0, 0xFF000000, 0);
  // The dirty mark serves as a probe: acquiring the font would have cleared it.
  EXPECT_TRUE(f.Dirty());  // not even acquired
  RECT outside{100, 100, 160, 130};
  DrawText(dib, f, "far", outside, FCT_Clip, 0xFF000000, 256);
  EXPECT_TRUE(f.Dirty());
  RECT measured{100, 100, 160, 130};
  DrawText(dib, f, "far", measured, FCT_Clip | FCT_Bounds, 0xFF000000, 256);
  // When bounds are asked for and nothing is visible, the rectangle is emptied and not left at its
  // input.
  EXPECT_EQ(measured, (RECT{0, 0, 0, 0}));
  // A new surface starts out all zero, and the three calls above must leave it so.
  EXPECT_EQ(PixelsOf(dib).Px, std::vector<uint32_t>(60 * 30, 0u));
  // The clip rectangle is restored after a clipped call.
  RECT inside{5, 5, 30, 20};
  DrawText(dib, f, "in", inside, FCT_Clip, 0xFF000000, 256);
  // The text rectangle was the clip only during the call; afterwards the clip is the full surface
  // again.
  EXPECT_EQ(dib.ClipRect(), (RECT{0, 0, 60, 30}));
  TPixels view = PixelsOf(dib);
  auto ink = view.Ink();
  EXPECT_FALSE(ink.Empty());
  EXPECT_GE(ink.L, 5);
  EXPECT_LE(ink.R, 30);
  EXPECT_GE(ink.T, 5);
  EXPECT_LE(ink.B, 20);
}

TEST_F(QuickFontTest, CursorGlyphsHaveTheirHotSpotAtTheOrigin) {
  // As the cursor set uses the font: a file name found through the folders, glyph height 16.
  TQuickFont cursor;
  // The cursor font is named by its whole file name, extension included.
  cursor.SetName("DIDaredid.idudir");
  cursor.SetOptions(cursor.Options() | FCO_SymbolFont);
  cursor.SetWeightAspect(1);
  cursor.SetHeight(16);
  cursor.SetHinting(QFH_Internal);
  struct Case { char16_t Glyph; bool Centred; };
  const Case cases[] = {{u'Z', false}, {u'P', false}, {u'U', false}, {u'A', true}, {u'M', true}, {u'G', true}};
  for (const auto& c : cases) {
    // Ink bounds are relative to the drawing origin, so coordinate 0 stands for the hot spot in
    // the checks below.
    TRectF b = cursor.InkBounds(std::u16string(1, c.Glyph));
    // Also catches a glyph the font does not have: an empty box would satisfy the centring checks.
    ASSERT_GT(b.Right - b.Left, 3) << char(c.Glyph);
    if (c.Centred) {  // sizing arrows and crosses sit around the hot spot
      EXPECT_NEAR((b.Left + b.Right) / 2, 0, 1.5) << char(c.Glyph);
      EXPECT_NEAR((b.Top + b.Bottom) / 2, 0, 1.5) << char(c.Glyph);
    } else {  // pointers: the tip is the hot spot, the shape hangs below it
      EXPECT_NEAR(b.Top, 0, 1.0) << char(c.Glyph);
      EXPECT_GT(b.Bottom, 10) << char(c.Glyph);
      EXPECT_LE(b.Left, 0.5) << char(c.Glyph);
      EXPECT_GE(b.Right, 3) << char(c.Glyph);
    }
  }
  EXPECT_NEAR(cursor.InkBounds(u"Z").Left, 0, 1.0);
  // A blank has a box of no width, which callers can tell apart from real ink.
  EXPECT_EQ(cursor.InkBounds(u" ").Right, cursor.InkBounds(u" ").Left);  // no ink
}

TEST_F(QuickFontTest, YOffsetMovesTheTextDown) {
  TQuickFont f;
  f.SetName("Liberation Sans");
  f.SetHeight(16);
  // Takes the font by reference and draws on a fresh surface, so the second call sees the new
  // offset and no ink from the first. Comparing two tops avoids having to know the font's ascent.
  auto inkTop = [&] {
    TDIB dib(60, 40, 32, true);
    RECT r{0, 0, 60, 40};
    DrawText(dib, f, "Ty", r, 0, 0xFF000000, 256);
    TPixels view = PixelsOf(dib);
    return view.Ink().T;
  };
  int before = inkTop();
  f.SetYOffset(3);
  EXPECT_EQ(inkTop(), before + 3);
}

TEST(QuickFontUnitTest, WithoutTheFontCacheLibraryNothingIsDrawnAndNothingFails) {
  TSettingsOverride settings;
  // Must come before QuickFontStartup, so that start-up already meets the missing library.
  SetModuleMissing("GlyphDepot.dll", true);
  DIBmpStartup();
  QuickFontStartup();
  {
    // The inner block destroys the font and the surface before the units they use are shut down.
    TQuickFont f;
    f.SetName(P_Normal);  // the presets still exist
    EXPECT_FLOAT_EQ(f.Height(), 11);
    EXPECT_EQ(f.Handle(), nullptr);
    EXPECT_EQ(f.LineHeight(), 0);
    EXPECT_EQ(f.TextExtent("text").cx, 0);
    TDIB dib(20, 20, 32, true);
    RECT r{0, 0, 20, 20};
    DrawText(dib, f, "x", r, 0, 0xFF000000, 256);
    // Samples pixel (10, 10), since 40 bytes are ten 32-bit pixels; it must still hold the zero of
    // a new surface.
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(dib.ScanLine(10) + 40), 0u);
  }
  QuickFontShutdown();
  DIBmpCleanup();
  // The mark outlasts the unit's shutdown, so without this later tests in the same process would
  // run without the font cache library.
  SetModuleMissing("GlyphDepot.dll", false);
}

TEST(QuickFontUnitTest, TheSharedDataFolderAddsItsArtworkFonts) {
  struct Case { THive Hive; const char* Value; const char* Folder; };
  // Either hive can hold the value. Backslashes become slashes and a trailing one is not doubled:
  // "C:\Velmora\Shared\" gives "C:/Velmora/Shared/" before the artwork folders are added.
  const Case cases[] = {
      {THive::CurrentUser, "/opt/velmora/shared", "/opt/velmora/shared/Artwork/Fonts/"},
      {THive::LocalMachine, "C:\\Velmora\\Shared\\", "C:/Velmora/Shared/Artwork/Fonts/"},
  };
  for (const auto& c : cases) {
    // Made anew on each pass, so the first hive's value cannot satisfy the check for the second.
    TSettingsOverride settings;
    SettingsWriteString(c.Hive, "Software\\Velmora\\Shared\\Paths", "Shared DLLs", c.Value);
    QuickFontStartup();
    const auto& folders = FontFolders();
    EXPECT_EQ(folders.front(), "/usr/share/fonts/");
    EXPECT_NE(std::find(folders.begin(), folders.end(), c.Folder), folders.end()) << c.Value;
    // Start-ups are counted, so each pass has to shut down before the next one can start over with
    // its own settings.
    QuickFontShutdown();
  }
}

TEST(QuickFontUnitTest, FoldersComeFromTheModuleAndTheFontPathSettingOnly) {
  // Build-tree variables are the test runner's, never a shipped module's data folders.
  TSettingsOverride settings;
  // Read before the variables are changed, because DataFontDir() itself looks at
  // TAMBER_SOURCE_DIR.
  const std::string data = DataFontDir();
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  for (const char* var : {"TAMBER_BUILD_DIR", "TAMBER_SOURCE_DIR", FontPathVariable}) {
    const char* v = std::getenv(var);
    // The value is copied because setenv may invalidate the pointer from getenv, and the optional
    // keeps a variable that was unset apart from one set to an empty text.
    saved.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
  }
  setenv("TAMBER_BUILD_DIR", (data + "/../..").c_str(), 1);
  setenv("TAMBER_SOURCE_DIR", (data + "/../..").c_str(), 1);
  setenv(FontPathVariable, "/opt/a:/opt/b", 1);
  QuickFontStartup();
  // A copy, since the list is still examined after the shutdown.
  std::vector<std::string> folders = FontFolders();
  QuickFontShutdown();
  // The environment is put back before the first assertion: a failing ASSERT leaves the function
  // at once and would pass the changed variables on to later tests.
  for (const auto& [var, value] : saved)
    if (value) setenv(var, value->c_str(), 1); else unsetenv(var);
  // The indexes below subtract up to 3 from an unsigned size, which would wrap around on a shorter
  // list.
  ASSERT_GE(folders.size(), 3u);
  // The module's own folder comes just before the entries of the font path variable, which keep
  // their order and gain a closing slash.
  EXPECT_EQ(folders[folders.size() - 3], ModuleFontFolder());
  EXPECT_EQ(folders[folders.size() - 2], "/opt/a/");
  EXPECT_EQ(folders.back(), "/opt/b/");
  for (const auto& f : folders) EXPECT_EQ(f.find(data), std::string::npos) << f;
}

TEST(QuickFontUnitTest, StartUpIsCountedAndTheThreadBankRunsJobs) {
  TSettingsOverride settings;
  QuickFontStartup();
  QuickFontStartup();
  // Two starts and one stop leave the count at one, so the unit must still be running below.
  QuickFontShutdown();
  ASSERT_TRUE(QuickFontStarted());
  ASSERT_NE(FindPreset(P_Normal), nullptr);
  // The folders: the system's first, the one next to this program among the rest.
  const std::string exeFolder = std::filesystem::canonical("/proc/self/exe").parent_path().string();
  EXPECT_EQ(ModuleFontFolder(), exeFolder + "/data/fonts/");
  EXPECT_EQ(FontFolders().front(), "/usr/share/fonts/");
  EXPECT_NE(std::find(FontFolders().begin(), FontFolders().end(), ModuleFontFolder()), FontFolders().end());
  // The maker's libraries load by the 64-bit name rule, with or without extension.
  HMODULE glyphDepot = LoadSharedLibrary("GlyphDepot");
  EXPECT_NE(glyphDepot, HMODULE(0));
  EXPECT_NE(GetProcAddress(glyphDepot, "FontCache_AcquireFont"), nullptr);
  FreeLibrary(glyphDepot);
  EXPECT_EQ(LoadSharedLibrary("NoSuchLibrary.dll"), HMODULE(0));
  EXPECT_EQ(GetDllDirectory(), "");
  TThreadBank* bank = SharedThreadBank();
  ASSERT_NE(bank, nullptr);
  // Workers raise the counter concurrently, so it is atomic. The jobs hold it by reference, so
  // Wait() must return before it goes out of scope.
  std::atomic<int> done{0};
  for (int i = 0; i < 50; ++i) bank->Submit([&] { ++done; });
  bank->Submit([] { throw 1; });  // a failing job does not take a worker down
  for (int i = 0; i < 50; ++i) bank->Submit([&] { ++done; });
  bank->Wait();
  // 50 jobs before the throwing one and 50 after it make 100; the throwing job adds nothing.
  EXPECT_EQ(done.load(), 100);
  // Matches the second start. After it the look-ups answer null, not pointers to released objects.
  QuickFontShutdown();
  EXPECT_FALSE(QuickFontStarted());
  EXPECT_EQ(FindPreset(P_Normal), nullptr);
  EXPECT_EQ(SharedThreadBank(), nullptr);
}

TEST_F(QuickFontTest, LabelRowAndMenuLookRight) {
  // One picture of what the editor and its menu draw, for looking at (TAMBER_FONT_DUMP_DIR).
  TDIB dib(340, 120, 32, true);
  TQuickFont label;
  label.SetName("Arial");
  label.SetSize(9);
  const char* captions[] = {"63", "250", "500", "1500", "3000", "5000", "8000"};
  for (int i = 0; i < 7; ++i) {
    // Each cell is 29 pixels wide and starts 46 after the one before, so the seventh ends at 39 +
    // 276 = 315, within the 340-pixel surface.
    RECT cell{10 + i * 46, 8, 39 + i * 46, 22};
    dib.FillRect(cell, 0xFF656F74);
    DrawText(dib, label, captions[i], cell, 0x8000 | FCT_Center | FCT_VCenter, 0xFF1B1B1B, 272);
  }
  TQuickFont menu;
  menu.SetName(P_Normal);
  TQuickFont glyphs;
  glyphs.SetName(P_VRGlyphs);
  const char* items[] = {"&Reset", "Automation: Band 63 Hz", "A very long menu entry that does not fit"};
  for (int i = 0; i < 3; ++i) {
    RECT box{10, 34 + i * 26, 36, 60 + i * 26};
    // The nested choice picks the letters 'b', 'j' and 'a' for rows 0, 1 and 2.
    DrawText(dib, glyphs, std::string(1, char('a' + (i == 0 ? 1 : i == 1 ? 9 : 0))), box, 0x1A, 0xFF000000, 256);
    RECT text{40, 34 + i * 26, 200, 60 + i * 26};
    DrawText(dib, menu, items[i], text, 0x18 | FCT_EndEllipsis, 0xFF000000, 272);
  }
  TPixels view = PixelsOf(dib);
  view.Dump("label_row_and_menu");
  // The ellipsis keeps the long entry inside its 160-pixel box.
  ASSERT_GT(menu.TextExtent("A very long menu entry that does not fit").cx, 160);
  int right = 0;
  // Rows 86 to 111 are the third menu row, 34 + 2 * 26 onwards. The scan runs to the surface's
  // right edge and not to 200, so that text leaving its box is found.
  for (int y = 86; y < 112; ++y)
    for (int x = 40; x < 340; ++x)
      if (view.At(x, y) >> 24) right = std::max(right, x + 1);
  // The lower bound shows that the entry is cut close to the edge and not dropped or shortened far
  // too early.
  EXPECT_GT(right, 150);
  EXPECT_LE(right, 200);
}

}  // namespace

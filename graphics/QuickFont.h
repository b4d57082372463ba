#pragma once
// TQuickFont: a font file plus rendering parameters and a colour, drawn and
// measured through the font cache; the process-wide preset table (P_Normal,
// P_Small, ...), the font folders, the installed-font list, and text drawing
// into TDIB surfaces.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Graphics.h"
#include "platform/fontcache/FontCache.h"
#include "platform/winsys/Settings.h"
#include "platform/winsys/WinTypes.h"

class TDIB;

inline constexpr const char* P_SmallBold = "P_SmallBold";
inline constexpr const char* P_Small = "P_Small";
inline constexpr const char* P_Tiny = "P_Tiny";
inline constexpr const char* P_Tiny2 = "P_Tiny2";
inline constexpr const char* P_Normal = "P_Normal";
inline constexpr const char* P_NormalLight = "P_NormalLight";
inline constexpr const char* P_NormalBold = "P_NormalBold";
inline constexpr const char* P_Large = "P_Large";
inline constexpr const char* P_LargeBold = "P_LargeBold";
inline constexpr const char* P_TitleBar = "P_TitleBar";
inline constexpr const char* P_LargeTitleBar = "P_LargeTitleBar";
inline constexpr const char* P_DigitWheel = "P_DigitWheel";
inline constexpr const char* P_Monospaced = "P_Monospaced";
inline constexpr const char* P_VRGlyphs = "P_VRGlyphs";
inline constexpr const char* P_WebSymbols = "P_WebSymbols";

extern const TIdentMap QFFilterIdents;
extern const TIdentMap QFHintingIdents;

// Points to pixels.
inline constexpr double QuickFontSizeFactor = 1.3333333333333333;

struct TRectF {
  double Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TTextExtentF {
  double Width = 0, Height = 0;
};

class TQuickFont : public TPersistent {
  TAMBER_CLASS(TQuickFont)
  // A new font: defaults, file = first font folder + "arial.ttf".
  TQuickFont();
  // The font of a control: as above but with an empty Name, so the control's
  // library font is followed (FollowFont).
  explicit TQuickFont(TComponent* AOwnerControl);
  ~TQuickFont() override;
  TQuickFont(const TQuickFont&) = delete;
  TQuickFont& operator=(const TQuickFont&) = delete;

  // --- Published properties.
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  // Names a font file of the program's own (a glyph font): Name := File, found
  // through the font folders like any file name, without the preset and
  // installed-family look-ups (which would start fontconfig).
  void SetFontFile(const std::string& File);
  float Height() const { return FParams.Height; }
  void SetHeight(float Value);
  float Size() const { return float(FParams.Height / QuickFontSizeFactor); }
  void SetSize(float Value);
  float Aspect() const { return FParams.Aspect; }
  void SetAspect(float Value);
  float Weight() const { return FParams.Weight; }
  void SetWeight(float Value);
  float WeightAspect() const { return FParams.WeightAspect; }
  void SetWeightAspect(float Value);
  float Italic() const { return FParams.Italic; }
  void SetItalic(float Value);
  float Sharpness() const { return FParams.Sharpness; }
  void SetSharpness(float Value);
  TQFFilter Filter() const { return TQFFilter(FParams.Filter); }
  void SetFilter(TQFFilter Value);
  TQFHinting Hinting() const { return TQFHinting(FParams.Hinting); }
  void SetHinting(TQFHinting Value);
  double XSpacing() const { return FXSpacing; }
  void SetXSpacing(double Value);
  double YSpacing() const { return FYSpacing; }
  void SetYSpacing(double Value);
  double MaxXSpacing() const { return FMaxXSpacing; }
  void SetMaxXSpacing(double Value);
  double YOffset() const { return FYOffset; }
  void SetYOffset(double Value);
  // −1: take the owning control's font colour.
  TColor Color() const { return FColor; }
  void SetColor(TColor Value);
  TNotifyEvent OnChange;

  // --- Other state.
  uint32_t Options() const { return FParams.Options; }
  void SetOptions(uint32_t Value);
  const std::string& FileName() const { return FFileName; }
  const TFontRenderParams& RenderParams() const { return FParams; }
  bool Dirty() const { return FDirty; }
  // Called on every change (before OnChange); the owning control repaints through it.
  void SetOwnerNotify(TNotifyEvent Notify) { FOwnerNotify = Notify; }
  // The rendering properties are written only for fonts that are not presets.
  bool RenderStored() const;

  // --- Copies.
  // Name, FileName, render parameters, Options, spacings and YOffset; then marks changed.
  void AssignFont(const TQuickFont& Source);
  // The same and Color.
  void AssignFontAndColor(const TQuickFont& Source);
  void Assign(TPersistent* Source) override;  // a TQuickFont: AssignFontAndColor
  void AssignFromFont(const TFont& Font);
  void FollowFont(const TFont* Font);

  // --- Measuring and colour.
  uint32_t ColorARGB() const;
  float LineHeight();
  int GlyphBox(double Scale);
  SIZE TextExtent(std::string_view Text, uint32_t Flags = 0);
  // Option bit 0: the width without the first glyph's left bearing.
  TTextExtentF TextExtentF(std::string_view Text, uint32_t Flags = 0, uint32_t Options = 0);
  SIZE TextExtent(std::u16string_view Text, uint32_t Flags = 0);
  TTextExtentF TextExtentF(std::u16string_view Text, uint32_t Flags = 0, uint32_t Options = 0);

  // The box of the ink of Text laid out from (0, 0) (pen at x 0, line top at y 0),
  // in pixels; empty at (0, 0) without ink. The cursor glyphs put their hot spot at (0, 0).
  TRectF InkBounds(std::u16string_view Text);

  // The font-cache handle, acquired when Dirty; none when the cache is not running.
  TFontObject* Handle();
  // Runs the text operation (after acquiring).
  void TextOperation(TFontTextRecord& Rec);

 private:
  friend struct TQuickFontUnit;
  static const TPropInfo Published[];
  void ResetDefaults();
  void Changed(bool Render);
  // Name resolution steps 3 and 4: F to a file of the font folders.
  void SetFileFrom(std::string F);
  void SetNameRaw(const std::string& Value) { FName = Value; }
  void ReleaseHandle();
  // The text operation on the measuring rectangle (0, 0, 1048576, 1048576); false without a font.
  bool MeasureRecord(std::u16string_view Text, uint32_t Flags, TFontTextRecord& Rec);
  TTextExtentF Measure(std::u16string_view Text, uint32_t Flags, bool NoBearing);

  std::string FName = "arial";
  TFontObject* FHandle = nullptr;
  std::string FFileName;
  TFontRenderParams FParams;
  bool FDirty = true;
  TNotifyEvent FOwnerNotify;
  double FXSpacing = 0, FYSpacing = 1.0, FMaxXSpacing = 8.0, FYOffset = 0;
  TColor FColor = -1;
};

// --- Text into surfaces (local coordinates; the surface's origin and clip apply, the clip
// never reaching past the surface).
// With a measuring flag (0x100000/0x200000) the rectangle comes back as the text's bounds.
// Only 32-bit surfaces are drawn into; on others (and empty ones) the call only measures.
// Colour is a surface colour (ColorARGB), opacity 0..256, more boosting the edges (FontCache.h).
void DrawText(TDIB& Dib, TQuickFont& Font, std::string_view Text, RECT& Rect, uint32_t Flags, uint32_t Color,
              int Opacity);
void DrawText(TDIB& Dib, TQuickFont& Font, std::u16string_view Text, RECT& Rect, uint32_t Flags, uint32_t Color,
              int Opacity);
void DrawText(TDIB& Dib, TQuickFont& Font, std::u16string_view Text, TRectF& Rect, uint32_t Flags, uint32_t Color,
              int Opacity);

// --- The installed-font list.
enum : uint8_t { ifsBold = 1, ifsItalic = 2, ifsUnderline = 4, ifsStrikeout = 8 };
struct TInstalledFont {
  std::string Family;
  uint8_t Style = 0;
  std::string File;
  friend bool operator==(const TInstalledFont&, const TInstalledFont&) = default;
};
// Parses the values of the system's font key: "Family Style & Other (TrueType)" = file.
std::vector<TInstalledFont> ParseInstalledFonts(const std::vector<std::pair<std::string, std::string>>& Values);
inline constexpr const char* InstalledFontsKey = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
// The values of that key as fontconfig's faces fill it in at start-up: one per outline-font
// file, "Family Style & Other Style (TrueType|OpenType)" = file; regular style names dropped.
std::vector<TSettingsValue> SynthesiseFontKey(const std::vector<TInstalledFontFile>& Files);

// --- The unit's process-wide state: counted start-up and shutdown, from the module's start-up list.
// Start-up starts the font cache, binds its exports, builds the font folders, the
// installed-font list and the presets; shutdown frees the presets and lets the cache go.
void QuickFontStartup();
void QuickFontShutdown();
bool QuickFontStarted();

// Presets: case-insensitive names; registering an existing name replaces (and frees) it.
// The table takes ownership.
void RegisterPreset(TQuickFont* Font);
const TQuickFont* FindPreset(std::string_view Name);
std::vector<std::string> PresetNames();

// Font folders, each ending in "/", in this order: the system's fonts folder, the other
// system font folders that exist, the shared data folder + "Artwork/Fonts", then the ones below.
// A file not in the first is looked for from the last folder to the first.
void AddFontFolder(std::string Path);
const std::vector<std::string>& FontFolders();
// Environment variable with extra font folders (":"-separated), searched first;
// before them comes "<module dir>/data/fonts/", where an installed module keeps
// its glyph fonts.
inline constexpr const char* FontPathVariable = "TAMBER_FONT_PATH";
// The folder next to the module the glyph fonts are installed in ("<module dir>/data/fonts/").
std::string ModuleFontFolder();

// Read from the font key at the first use after start-up (fontconfig starts then).
const std::vector<TInstalledFont>& InstalledFonts();
// Whether "segoeui.ttf" was found in the first folder at start-up.
bool ModernFonts();

// Loads one of the maker's shared libraries ("GlyphDepot.dll", "simdworks.dll") by the
// 64-bit name rule from the first of the shared data folder (else the engine's),
// the engine's and the host's folders that has the file, else by the bare name;
// that folder is the DLL search folder during the load. 0 when it cannot be loaded.
HMODULE LoadSharedLibrary(const char* FileName);

// The other services the font-cache library hands out, bound at start-up (none before).
TThreadBank* SharedThreadBank();

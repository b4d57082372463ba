#pragma once
// The font cache: outline fonts on FreeType, located through fontconfig, with
// rendered glyphs shared by every request for the same face and parameters,
// and the one text operation that lays out, measures and composites text into
// premultiplied 32-bit pixels (blue in the low byte, alpha in the top byte).
//
// The records below are the binary shape callers fill in; their offsets are
// fixed and checked, the operations on them are plain C++.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Filters: Sharper and Smoother steepen or soften the anti-aliased edge, Blur
// averages 3 x 3, the shadows draw the text in black under itself one pixel down
// and right (light: 80/256, strong: 160/256 of its opacity), the glows add a halo
// of the text colour (radius 2 and 3). None, Default and Greyscale draw the
// rasteriser's coverage as it is.
enum TQFFilter : uint16_t {
  QFF_None, QFF_Default, QFF_Sharper, QFF_Smoother, QFF_Greyscale,
  QFF_Blur, QFF_LightShadow, QFF_StrongShadow, QFF_Glow, QFF_OutGlow,
};
// Hinting: None unhinted outlines; Default and LCD FreeType's light (vertical-only)
// hinting, drawn in grey; Light the auto-hinter's light mode; Internal the font's
// own hinter. Advances are unhinted in every mode, so layout does not change.
enum TQFHinting : uint16_t { QFH_None, QFH_Default, QFH_Light, QFH_Internal, QFH_LCD };

// Render-parameter Options bits.
inline constexpr uint32_t FCO_SymbolFont = 0x20;     // glyph font: no substitute face when missing
inline constexpr uint32_t FCO_WebSymbolFont = 0x100;

// Text-operation flags.
enum : uint32_t {
  FCT_Right = 0x1,
  FCT_Center = 0x2,
  FCT_AlignMask = 0x3,
  FCT_Bottom = 0x10,
  FCT_VCenter = 0x18,
  FCT_VCenterCaps = 0x20,
  FCT_VMask = 0x38,
  FCT_EndEllipsis = 0x40,
  FCT_StartEllipsis = 0x80,  // only together with FCT_EndEllipsis
  FCT_PathEllipsis = 0x100,
  FCT_WordWrap = 0x800,
  FCT_NoPrefix = 0x8000,
  FCT_Clip = 0x40000,        // the surface narrows its clip; the cache ignores it
  FCT_MeasureOnly = 0x80000,
  FCT_Bounds = 0x100000,     // rectangle comes back as the layout box
  FCT_BoundsX = 0x200000,    // only the horizontal edges come back
  FCT_BoundsMask = 0x300000, // both: the layout box grown by overhanging ink
  FCT_InkLeft = 0x1000000,   // bounds start at the first glyph's ink, not its origin
  FCT_KeepInside = 0x2000000,
  FCT_InkBounds = 0x4000000, // with a bounds flag: the box of the glyphs' ink instead
};

struct TFontRenderParams {
  int32_t Reserved = 0;
  float Height = 16;        // em height in pixels
  float Aspect = 1;         // horizontal scale
  float Weight = 0;         // stem widening in pixels; negative thins
  float WeightAspect = 0;   // vertical widening as a fraction of the horizontal one
  float Italic = 0;         // slant: x moves by Italic * 0.3 per unit of height
  float Sharpness = 1;      // contrast of the anti-aliased edge; 1 is the rasteriser's own
  uint16_t Filter = QFF_Default;
  uint16_t Hinting = QFH_Default;
  uint32_t Options = 0;
};
static_assert(sizeof(TFontRenderParams) == 36);
static_assert(offsetof(TFontRenderParams, Height) == 4);
static_assert(offsetof(TFontRenderParams, Sharpness) == 24);
static_assert(offsetof(TFontRenderParams, Filter) == 28);
static_assert(offsetof(TFontRenderParams, Hinting) == 30);
static_assert(offsetof(TFontRenderParams, Options) == 32);

#pragma pack(push, 4)
struct TFontTextRecord {
  int32_t Reserved = 0;
  uint8_t* Bits = nullptr;    // the clip's top-left pixel; none: measure only
  int32_t Stride = 0;         // bytes per row
  int32_t ClipWidth = 0, ClipHeight = 0;
  double Left = 0, Top = 0, Right = 0, Bottom = 0;  // relative to the clip's top-left
  const char16_t* Text = nullptr;  // zero-terminated UTF-16
  uint32_t Flags = 0;
  uint32_t Color = 0;         // surface format, premultiplied
  int32_t Opacity = 256;      // 256 = as rendered; above: edge boost up to full coverage (TextLayout.cpp)
  double XSpacing = 0, YSpacing = 1, MaxXSpacing = 8;
};
#pragma pack(pop)
static_assert(offsetof(TFontTextRecord, Bits) == 4);
static_assert(offsetof(TFontTextRecord, Stride) == 12);
static_assert(offsetof(TFontTextRecord, ClipWidth) == 16);
static_assert(offsetof(TFontTextRecord, ClipHeight) == 20);
static_assert(offsetof(TFontTextRecord, Left) == 24);
static_assert(offsetof(TFontTextRecord, Top) == 32);
static_assert(offsetof(TFontTextRecord, Right) == 40);
static_assert(offsetof(TFontTextRecord, Bottom) == 48);
static_assert(offsetof(TFontTextRecord, Text) == 56);
static_assert(offsetof(TFontTextRecord, Flags) == 64);
static_assert(offsetof(TFontTextRecord, Color) == 68);
static_assert(offsetof(TFontTextRecord, Opacity) == 72);
static_assert(offsetof(TFontTextRecord, XSpacing) == 76);
static_assert(offsetof(TFontTextRecord, YSpacing) == 84);
static_assert(offsetof(TFontTextRecord, MaxXSpacing) == 92);
static_assert(sizeof(TFontTextRecord) == 100);

// Pixel metrics of an acquired font; callers rely on the fourth single being the line height.
struct TFontMetrics {
  float Ascent = 0;       // baseline below the line top
  float Descent = 0;      // line bottom below the baseline (positive)
  float EmHeight = 0;
  float LineHeight = 0;   // distance from one baseline to the next at YSpacing 1
  float CapHeight = 0;
  float XHeight = 0;
  float UnderlinePosition = 0;   // below the baseline (positive)
  float UnderlineThickness = 0;
  float AverageWidth = 0;
  float MaxAdvance = 0;
};
static_assert(offsetof(TFontMetrics, LineHeight) == 12);

// A font as the cache hands it out. Every acquire yields its own handle;
// equal requests share the face and the rendered glyphs behind them.
class TFontObject {
 public:
  virtual void Release() = 0;
  // Draws (unless FCT_MeasureOnly or no Bits) and, with FCT_BoundsMask, answers the bounds in Rec.
  virtual void Text(TFontTextRecord& Rec) = 0;
  virtual void Metrics(TFontMetrics& M) = 0;
  // The file the glyphs come from after substitution; empty when the font has no face.
  virtual std::string FaceFile() const = 0;

 protected:
  ~TFontObject() = default;
};

struct TFontCacheStats {
  uint32_t Faces = 0;       // open FreeType faces
  uint32_t Fonts = 0;       // distinct face + parameter sets
  uint32_t Handles = 0;     // live handles
  uint32_t Glyphs = 0;      // rendered glyph bitmaps held
  uint64_t GlyphBytes = 0;  // their coverage, bounded per font
  uint64_t GlyphHits = 0, GlyphMisses = 0;
};

// One face of an installed font, as fontconfig lists it.
struct TInstalledFontFile {
  std::string Family;   // first family name
  std::string Style;    // fontconfig's style name ("Bold Italic", "Book", ...)
  bool Bold = false, Italic = false;
  std::string File;
  int Index = 0;        // face index within the file
};

class TFontCache {
 public:
  TFontCache();
  ~TFontCache();
  TFontCache(const TFontCache&) = delete;
  TFontCache& operator=(const TFontCache&) = delete;

  // Never fails: a missing file is replaced by the best installed match, then by
  // a default face; a missing symbol font gives a font without glyphs.
  TFontObject* AcquireFont(std::string_view FileName, const TFontRenderParams& Params);
  // Drops every rendered glyph and every face no live font uses. Without it the
  // cache stays bounded: each font's glyphs by a byte budget, the fonts no handle
  // uses by number (the least recently acquired go first).
  void CleanUp();
  TFontCacheStats GetStats() const;
  // Starts fontconfig on first use, like every look-up of a name that is no file.
  const std::vector<TInstalledFontFile>& InstalledFonts() const;
  // Whether fontconfig has been started (a look-up needed it).
  bool FontconfigStarted() const;
  // The file and face index that AcquireFont would load; empty when none.
  std::string ResolveFile(std::string_view FileName, uint32_t Options, int* FaceIndex = nullptr) const;

  struct TImpl;

 private:
  std::shared_ptr<TImpl> FImpl;
};

// The process-wide cache behind the module's exports: counted start-up and shutdown,
// called from the module's start-up list. Handles outlive a shutdown safely.
void FontCacheStartup();
void FontCacheShutdown();
TFontCache* SharedFontCache();  // none outside start-up .. shutdown

// The folder of the module (shared object or program) this code is linked into,
// with a trailing "/"; empty when the system cannot tell.
std::string ModuleFolderPath();

// The module's exports, resolved by name.
TFontObject* FontCache_AcquireFont(const char* FileName, const TFontRenderParams* Params);
void FontCache_CleanUp();
void FontCache_GetStats(TFontCacheStats* Stats);
class TThreadBank;
TThreadBank* AcquireSharedThreadBank();
// Registers the exports above with the module resolver when it is present.
void FontCacheRegisterExports();

/*
 * Turns a font name or file into a font that can measure text and draw it into a bitmap. A name is
 * tried as a preset, then as an installed family, then as a file in the font folders, and the
 * outcome is a file path plus render parameters. Setters only mark the font dirty; the next
 * measuring or drawing call acquires a handle from a library loaded at run time, and the text goes
 * through that handle. Presets, folders, the installed list and the library's entry points live in
 * one shared unit object, which start and stop calls count. Fonts get no handle until the unit has
 * started.
 */
#include "graphics/QuickFont.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "graphics/DIBmp.h"
#include "platform/winsys/Modules.h"
#include "platform/winsys/Settings.h"

namespace {

bool FileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes an unreadable or malformed path answer false instead of
  // throwing.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

bool HasFolder(std::string_view f) { return f.find_first_of("/\\") != std::string_view::npos; }

std::string_view FilePart(std::string_view f) {
  size_t p = f.find_last_of("/\\");
  return p == std::string_view::npos ? f : f.substr(p + 1);
}

// Looks at the part after the last separator only, so "a.b/arial" counts as having no extension.
bool HasExtension(std::string_view f) { return FilePart(f).find('.') != std::string_view::npos; }

// ".ttf", ".ttc" or ".otf" (lower-cased) when the file has one of them, else "".
std::string OutlineFontExtension(std::string_view file) {
  std::string_view part = FilePart(file);
  // The last dot decides: "My.Font.TTF" gives ".ttf", while a name without a dot gives the empty
  // string.
  size_t dot = part.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string ext = LowerCase(part.substr(dot));
  return ext == ".ttf" || ext == ".ttc" || ext == ".otf" ? ext : std::string();
}

using TAcquireFn = TFontObject* (*)(const char*, const TFontRenderParams*);
using TCleanUpFn = void (*)();
using TGetStatsFn = void (*)(TFontCacheStats*);
using TThreadBankFn = TThreadBank* (*)();

}  // namespace

// The unit's process-wide objects, with their one owner.
struct TQuickFontUnit {
  // Counts nested starts; the unit is set up on the step from 0 to 1 and torn down on the step
  // back to 0.
  int StartCount = 0;
  HMODULE Library = 0;
  TAcquireFn Acquire = nullptr;
  TCleanUpFn CleanUp = nullptr;
  TGetStatsFn GetStats = nullptr;
  TThreadBankFn ThreadBankFn = nullptr;
  FARPROC AnimTimerFn = nullptr;
  std::vector<std::string> Folders;
  std::vector<TInstalledFont> Installed;
  bool InstalledRead = false;  // the list is read at its first use
  // Owns the presets. FindPreset hands out bare pointers into this list, which hold only until
  // that preset is replaced or the unit stops.
  std::vector<std::unique_ptr<TQuickFont>> Presets;
  bool Modern = false;
  int ProviderId = 0;

  void Start();
  void Stop();
  void BuildPresets();
  const std::vector<TInstalledFont>& InstalledList();
};

namespace {
TQuickFontUnit gUnit;
}

// ---- Identifier maps ----

namespace {
constexpr TIdentMapEntry kFilterEntries[] = {
    {"QFF_None", QFF_None},           {"QFF_Default", QFF_Default},   {"QFF_Sharper", QFF_Sharper},
    {"QFF_Smoother", QFF_Smoother},   {"QFF_Greyscale", QFF_Greyscale}, {"QFF_Blur", QFF_Blur},
    {"QFF_LightShadow", QFF_LightShadow}, {"QFF_StrongShadow", QFF_StrongShadow}, {"QFF_Glow", QFF_Glow},
    {"QFF_OutGlow", QFF_OutGlow},
};
constexpr TIdentMapEntry kHintingEntries[] = {
    {"QFH_None", QFH_None}, {"QFH_Default", QFH_Default}, {"QFH_Light", QFH_Light},
    {"QFH_Internal", QFH_Internal}, {"QFH_LCD", QFH_LCD},
};
}  // namespace
const TIdentMap QFFilterIdents{kFilterEntries};
const TIdentMap QFHintingIdents{kHintingEntries};

// ---- TQuickFont ----

const TPropInfo TQuickFont::Published[] = {
    StrProp<TQuickFont, &TQuickFont::Name, &TQuickFont::SetName>("Name", "arial"),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::Height, &TQuickFont::SetHeight>("Height", 16)),
    NotStored(FloatProp<TQuickFont, &TQuickFont::Size, &TQuickFont::SetSize>("Size", 12)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::Aspect, &TQuickFont::SetAspect>("Aspect", 1)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::Weight, &TQuickFont::SetWeight>("Weight", 0)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::WeightAspect, &TQuickFont::SetWeightAspect>("WeightAspect", 0)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::Italic, &TQuickFont::SetItalic>("Italic", 0)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::Sharpness, &TQuickFont::SetSharpness>("Sharpness", 1)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        EnumProp<TQuickFont, &TQuickFont::Filter, &TQuickFont::SetFilter>("Filter", &QFFilterIdents, QFF_Default)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        EnumProp<TQuickFont, &TQuickFont::Hinting, &TQuickFont::SetHinting>("Hinting", &QFHintingIdents,
                                                                           QFH_Default)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::XSpacing, &TQuickFont::SetXSpacing>("XSpacing", 0)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::YSpacing, &TQuickFont::SetYSpacing>("YSpacing", 1.0)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::MaxXSpacing, &TQuickFont::SetMaxXSpacing>("MaxXSpacing", 8.0)),
    StoredIf<TQuickFont, &TQuickFont::RenderStored>(
        FloatProp<TQuickFont, &TQuickFont::YOffset, &TQuickFont::SetYOffset>("YOffset", 0)),
    IntProp<TQuickFont, &TQuickFont::Color, &TQuickFont::SetColor>("Color", -1, &ColorIdents),
    EventProp<TQuickFont, &TQuickFont::OnChange>("OnChange"),
};
const TClassInfo TQuickFont::StaticClass{
    .ClassName = "TQuickFont", .Parent = &TPersistent::StaticClass, .Props = TQuickFont::Published,
    .New = &PersistentFactory<TQuickFont>};

TQuickFont::TQuickFont() { ResetDefaults(); }

// Leaves the name empty though the file is already the default one. The empty name is the mark by
// which FollowFont knows that it may take over everything from another font.
TQuickFont::TQuickFont(TComponent*) {
  ResetDefaults();
  FName.clear();
}

TQuickFont::~TQuickFont() { ReleaseHandle(); }

// Writes the fields directly and raises no change notice, so a caller that needs one has to call
// Changed itself, as AssignFromFont does. With no folders known the file is plain "arial.ttf".
void TQuickFont::ResetDefaults() {
  FName = "arial";
  FParams = TFontRenderParams{};
  FXSpacing = 0;
  FYSpacing = 1.0;
  FMaxXSpacing = 8.0;
  FYOffset = 0;
  FColor = -1;
  std::string first = gUnit.Folders.empty() ? std::string() : gUnit.Folders.front();
  FFileName = first + "arial.ttf";
  FDirty = true;
}

// Gives back the one reference that Handle acquired. Clearing the pointer makes a second call
// harmless.
void TQuickFont::ReleaseHandle() {
  if (FHandle) FHandle->Release();
  FHandle = nullptr;
}

// Render is true when the cached handle no longer fits and must be acquired again. A colour change
// passes false, because the colour goes along with each text record and is no part of the handle's
// parameters. The owner hears of the change before the OnChange handler.
void TQuickFont::Changed(bool Render) {
  if (Render) FDirty = true;
  if (FOwnerNotify) FOwnerNotify(this);
  if (OnChange) OnChange(this);
}

// A font that carries a preset's name need not store its render properties, since SetName copies
// them from the preset again. For any other name they have to be stored one by one.
bool TQuickFont::RenderStored() const { return FindPreset(FName) == nullptr; }

namespace {
// Drops the sign and keeps the result within 1 to 1000: -12 gives 12, 0 gives 1 and 5000 gives
// 1000. NaN and infinities become 16, as clamp could not bring a NaN into range.
float LimitHeight(double v) {
  if (!std::isfinite(v)) return 16;
  return float(std::clamp(std::fabs(v), 1.0, 1000.0));
}
}  // namespace

void TQuickFont::SetHeight(float Value) {
  // Limited before the comparison, so setting 5000 on a font that is already at 1000 counts as no
  // change and keeps the handle.
  float h = LimitHeight(Value);
  if (h == FParams.Height) return;
  FParams.Height = h;
  Changed(true);
}

// Size is only another way to set Height; it is not kept in a field of its own.
void TQuickFont::SetSize(float Value) { SetHeight(LimitHeight(double(Value) * QuickFontSizeFactor)); }

// Each generated setter ignores an equal value and otherwise marks the handle for renewal. This
// includes the spacings and the offset, although they lie outside the parameters passed to
// Acquire. Values are taken as given, without a range check.
#define QF_SETTER(Fn, Field, Type)     \
  void TQuickFont::Fn(Type Value) {    \
    if (Field == Value) return;        \
    Field = Value;                     \
    Changed(true);                     \
  }
QF_SETTER(SetAspect, FParams.Aspect, float)
QF_SETTER(SetWeight, FParams.Weight, float)
QF_SETTER(SetItalic, FParams.Italic, float)
QF_SETTER(SetSharpness, FParams.Sharpness, float)
QF_SETTER(SetOptions, FParams.Options, uint32_t)
QF_SETTER(SetXSpacing, FXSpacing, double)
QF_SETTER(SetYSpacing, FYSpacing, double)
QF_SETTER(SetMaxXSpacing, FMaxXSpacing, double)
QF_SETTER(SetYOffset, FYOffset, double)
QF_SETTER(SetFilter, FParams.Filter, TQFFilter)
QF_SETTER(SetHinting, FParams.Hinting, TQFHinting)
#undef QF_SETTER

void TQuickFont::SetWeightAspect(float Value) {
  // Negative values become 0 before the comparison, so -1 on a font that already has 0 raises no
  // change.
  if (Value < 0) Value = 0;
  if (FParams.WeightAspect == Value) return;
  FParams.WeightAspect = Value;
  Changed(true);
}

void TQuickFont::SetColor(TColor Value) {
  if (FColor == Value) return;
  FColor = Value;
  Changed(false);
}

// Resolves a file name to a path. A name with a folder is kept as it is, while a bare one is
// looked for in the font folders: "OpenSans-Regular" first becomes "OpenSans-Regular.ttf".
void TQuickFont::SetFileFrom(std::string F) {
  if (!HasExtension(F)) F += ".ttf";
  if (!HasFolder(F) && !gUnit.Folders.empty()) {
    // The first folder has priority. After it the search runs from the last folder back, so
    // folders added later win over those in between. If no folder has the file, the path in the
    // first folder stays, and the name still resolves to something definite.
    std::string candidate = gUnit.Folders.front() + F;
    if (!FileExists(candidate)) {
      for (auto it = gUnit.Folders.rbegin(); it != gUnit.Folders.rend(); ++it)
        if (FileExists(*it + F)) {
          candidate = *it + F;
          break;
        }
    }
    F = candidate;
  }
  if (F != FFileName) {
    FFileName = F;
    Changed(true);
  }
}

void TQuickFont::SetName(const std::string& Value) {
  // No early return on an equal name: naming a preset again restores its values,
  // and a file that resolves as before changes nothing (SetFileFrom compares).
  if (Value.empty()) {
    // An empty name clears just the name; file, parameters and handle stay, and no change is
    // reported.
    FName.clear();
    return;
  }
  // The preset wins over an installed family of the same name. All its settings are copied,
  // including its own spelling of the name, but the colour of this font stays.
  if (const TQuickFont* preset = FindPreset(Value)) {
    AssignFont(*preset);
    return;
  }
  std::string file = Value;
  const TInstalledFont* best = nullptr;
  // Higher than the largest possible difference of 2, so the first face of the family is accepted
  // at once. After that only a strictly better one replaces it: with "Bold Italic" (2) followed by
  // "Bold" (1), "Bold" is taken. A face without style ends the search.
  int bestDiff = 99;
  for (const auto& r : gUnit.InstalledList()) {
    if (!SameText(r.Family, Value)) continue;
    if (r.Style == 0) {
      best = &r;
      break;
    }
    int diff = ((r.Style & ifsBold) ? 1 : 0) + ((r.Style & ifsItalic) ? 1 : 0);
    if (diff < bestDiff) {
      best = &r;
      bestDiff = diff;
    }
  }
  // Without a matching family the name itself is treated as a file name, so "arial" leads to
  // "arial.ttf". On this path only the file changes; height, weight and the other parameters keep
  // their values.
  if (best) file = best->File;
  SetFileFrom(file);
  FName = Value;
}

// Skips presets and installed families, and keeps the text as given, not the resolved path, as the
// font's name.
void TQuickFont::SetFontFile(const std::string& File) {
  SetFileFrom(File);
  FName = File;
}

// Copies the description but not the handle: the font is marked dirty and acquires its own at the
// next use. The colour is left out on purpose, as SetName relies on this when it applies a preset.
void TQuickFont::AssignFont(const TQuickFont& Source) {
  if (&Source == this) return;
  FName = Source.FName;
  FFileName = Source.FFileName;
  FParams = Source.FParams;
  FXSpacing = Source.FXSpacing;
  FYSpacing = Source.FYSpacing;
  FMaxXSpacing = Source.FMaxXSpacing;
  FYOffset = Source.FYOffset;
  Changed(true);
}

void TQuickFont::AssignFontAndColor(const TQuickFont& Source) {
  // Set straight into the field ahead of AssignFont, so that the single notice raised there covers
  // the colour as well.
  FColor = Source.FColor;
  AssignFont(Source);
}

void TQuickFont::Assign(TPersistent* Source) {
  // The cast yields null for a null source and for other classes, and both are left to the base
  // class.
  if (auto* q = dynamic_cast<TQuickFont*>(Source)) {
    AssignFontAndColor(*q);
    return;
  }
  TPersistent::Assign(Source);
}

// Converts a system font. The settings are first taken over one by one, and then well-known family
// and size pairs are replaced by presets. Since a preset overwrites name, height, weight and the
// rest, this mapping has to come last.
void TQuickFont::AssignFromFont(const TFont& Font) {
  ResetDefaults();
  const std::string name = Font.Name();
  SetName(name);
  SetSize(float(Font.Size()));
  // The sign is dropped because a negative font height is the usual way to give the character
  // height. This value replaces the one derived from the size.
  SetHeight(float(std::abs(Font.Height())));
  // Bold and italic are expressed as weight and slant parameters on the resolved file, not by
  // picking a bold or italic file.
  const bool bold = Font.Style() & (1 << fsBold);
  if (bold)
    SetWeight(0.33333334f);
  else
    SetAspect(0.96f);
  if (Font.Style() & (1 << fsItalic)) SetItalic(0.5f);
  const float h = Height();
  // The tests run from narrow to wide, so their order matters: bold Tahoma at 9 becomes
  // P_SmallBold, plain Tahoma at 9 or any Tahoma at 10 becomes P_Small, and at 12 P_Normal. MS
  // Sans Serif maps to P_Normal at any height. They compare the source's name, not the name this
  // font has by now.
  if (SameText(name, "Tahoma") && h == 9 && bold) {
    SetName(P_SmallBold);
  } else if (SameText(name, "Tahoma") && h <= 10) {
    SetName(P_Small);
  } else if ((SameText(name, "Tahoma") && h <= 12) || SameText(name, "MS Sans Serif")) {
    SetName(P_Normal);
  } else if (SameText(name, "Arial") && h <= 12 && bold) {
    SetName(P_NormalBold);
  } else {
    if (SameText(name, "Segoe UI")) SetName("segoeui");
    // Only fonts that matched no preset are nudged: 10 becomes 9 and 12 becomes 13. The height was
    // read before the branches, so one adjustment cannot trigger the other.
    if (h == 10) SetHeight(9);
    if (h == 12) SetHeight(13);
  }
  SetColor(Font.Color());
  // Needed because the silent reset at the top may already have produced the final values, in
  // which case the setters see no difference and report nothing.
  Changed(true);
}

// An unnamed font takes over everything. A named one takes only the colour, and that only while
// its own is still -1, so an explicit choice is never overwritten.
void TQuickFont::FollowFont(const TFont* Font) {
  if (!Font) return;
  if (FName.empty())
    AssignFromFont(*Font);
  else if (FColor == -1)
    SetColor(Font->Color());
}

uint32_t TQuickFont::ColorARGB() const {
  uint32_t c = uint32_t(FColor);
  // System colours resolve through the colour table; −1 (and other symbols) keep their low bytes.
  if ((c & 0xFF000000u) == 0xFF000000u && (c & 0x00FFFF00u) == 0) c = ColorToRGB(FColor);
  // Swaps red and blue and forces full alpha: 0x000080FF (red in the low byte) becomes 0xFFFF8000.
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// Acquires the handle on first use after a change, so a run of setter calls costs one acquisition.
// Callers must expect null.
TFontObject* TQuickFont::Handle() {
  if (FDirty) {
    ReleaseHandle();
    if (gUnit.Acquire) FHandle = gUnit.Acquire(FFileName.c_str(), &FParams);
    // Cleared even when no handle was obtained, so a failed attempt is not repeated on every call
    // but only after the next render change.
    FDirty = false;
  }
  return FHandle;
}

void TQuickFont::TextOperation(TFontTextRecord& Rec) {
  if (TFontObject* h = Handle()) h->Text(Rec);
}

float TQuickFont::LineHeight() {
  TFontObject* h = Handle();
  if (!h) return 0;
  TFontMetrics m;
  h->Metrics(m);
  return m.LineHeight;
}

int TQuickFont::GlyphBox(double Scale) {
  double lh = LineHeight();
  int a = RoundEven(lh);
  // Setting the low bit makes the difference between box and rounded line height odd. With a line
  // height of 12 and Scale 1 this is 30 - 12 = 18, raised to 19, which gives 31. A line height of
  // 0 gives 1.
  return a + ((RoundEven(lh * 2.5 * Scale) - a) | 1);
}

// Shared core of the measuring calls. It returns false and leaves the record alone when there is
// no handle.
bool TQuickFont::MeasureRecord(std::u16string_view Text, uint32_t Flags, TFontTextRecord& Rec) {
  TFontObject* h = Handle();
  if (!h) return false;
  // A string view need not end in a zero, but the record takes a bare pointer, so the text is
  // copied first.
  const std::u16string text(Text);
  // Puts the right and bottom edges so far out that ordinary text is not limited by the box while
  // it is being measured.
  Rec.Right = Rec.Bottom = 1048576;
  Rec.Text = text.c_str();
  Rec.Flags = Flags;
  Rec.XSpacing = FXSpacing;
  Rec.YSpacing = FYSpacing;
  Rec.MaxXSpacing = FMaxXSpacing;
  h->Text(Rec);
  // The copy dies on return, and the record must not carry a pointer to it back to the caller.
  Rec.Text = nullptr;
  return true;
}

TTextExtentF TQuickFont::Measure(std::u16string_view Text, uint32_t Flags, bool NoBearing) {
  if (!(Flags & (FCT_Bounds | FCT_BoundsX))) Flags |= FCT_Bounds;
  TFontTextRecord rec;
  // The mask clears bits of the caller's flags first and the measuring flags are added afterwards,
  // so it cannot remove those.
  if (!MeasureRecord(Text, (Flags & ~0x2DFBu) | FCT_MeasureOnly | (NoBearing ? FCT_InkLeft : 0u), rec)) return {};
  // With NoBearing the width runs from the reported left edge to the right one; otherwise it is
  // the right edge alone, counted from the origin.
  return {NoBearing ? rec.Right - rec.Left : rec.Right, rec.Bottom};
}

TRectF TQuickFont::InkBounds(std::u16string_view Text) {
  TFontTextRecord rec;
  if (!MeasureRecord(Text, FCT_MeasureOnly | FCT_Bounds | FCT_InkBounds | FCT_NoPrefix, rec)) return {};
  return {rec.Left, rec.Top, rec.Right, rec.Bottom};
}

SIZE TQuickFont::TextExtent(std::u16string_view Text, uint32_t Flags) {
  TTextExtentF e = Measure(Text, Flags, false);
  // The width is rounded up so that the text fits, less a tiny slack for rounding noise: 12.3
  // gives 13, but 12.0000000001 stays 12. The height is rounded to the nearest integer instead.
  return SIZE{LONG(std::ceil(e.Width - 1e-9)), LONG(RoundEven(e.Height))};
}
TTextExtentF TQuickFont::TextExtentF(std::u16string_view Text, uint32_t Flags, uint32_t Options) {
  // Only the lowest bit of Options is looked at; it selects the width without bearing.
  return Measure(Text, Flags, Options & 1);
}
SIZE TQuickFont::TextExtent(std::string_view Text, uint32_t Flags) { return TextExtent(Utf8ToUtf16(Text), Flags); }
TTextExtentF TQuickFont::TextExtentF(std::string_view Text, uint32_t Flags, uint32_t Options) {
  // The converted string is a temporary that lives until the end of the full expression, so the
  // view stays valid throughout the call.
  return TextExtentF(std::u16string_view(Utf8ToUtf16(Text)), Flags, Options);
}

// ---- Drawing into surfaces ----

void DrawText(TDIB& Dib, TQuickFont& Font, std::u16string_view Text, TRectF& Rect, uint32_t Flags, uint32_t Color,
              int Opacity) {
  const bool measuring = (Flags & (FCT_Bounds | FCT_BoundsX)) != 0;
  // Fully transparent text can be skipped only when nobody waits for its bounds.
  if (Opacity <= 0 && !measuring) return;
  // A copy, not a reference, because clipping to Rect alters the surface's own rectangle and every
  // way out has to put the old one back.
  const RECT saved = Dib.ClipRect();
  if (Flags & FCT_Clip) {
    RECT r{LONG(RoundEven(Rect.Left)), LONG(RoundEven(Rect.Top)), LONG(RoundEven(Rect.Right)),
           LONG(RoundEven(Rect.Bottom))};
    if (!Dib.IntersectClip(r)) {
      Dib.SetClipRect(saved);
      if (measuring) Rect = {};
      return;
    }
  }
  // The cache writes every pixel of the clip it is given: never let that reach past the surface.
  const RECT& c = Dib.ClipRect();
  // The clip is in coordinates relative to the origin, so the surface spans -OriginX to Width -
  // OriginX: for a width of 100 and an origin of 10 that is -10 to 90.
  RECT clip{std::max(c.left, -Dib.OriginX()), std::max(c.top, -Dib.OriginY()),
            std::min(c.right, Dib.Width() - Dib.OriginX()), std::min(c.bottom, Dib.Height() - Dib.OriginY())};
  // A clip that lies wholly outside the surface would get a negative size here; this makes it
  // empty instead.
  clip.right = std::max(clip.right, clip.left);
  clip.bottom = std::max(clip.bottom, clip.top);
  std::u16string text(Text);
  TFontTextRecord rec;
  // Without a 32-bit pixel buffer or a visible area the target fields keep their defaults, yet the
  // text operation still runs, as bounds may be wanted.
  if (Dib.BitCount() == 32 && Dib.Bits() && !clip.IsEmpty()) {
    rec.Bits = Dib.PixelAddr(clip.left, clip.top);
    rec.Stride = int32_t(Dib.Stride());
    rec.ClipWidth = clip.Width();
    rec.ClipHeight = clip.Height();
  }
  const double yoff = Font.YOffset();
  // The pixel pointer refers to the clip's top left corner, so the text box is shifted to match:
  // Left 30 with a clip starting at 20 becomes 10. The font's vertical offset is added on the way
  // in and taken off again when bounds are returned.
  rec.Left = Rect.Left - clip.left;
  rec.Right = Rect.Right - clip.left;
  rec.Top = Rect.Top - clip.top + yoff;
  rec.Bottom = Rect.Bottom - clip.top + yoff;
  rec.Text = text.c_str();
  rec.Flags = Flags;
  rec.Color = Color;
  rec.Opacity = Opacity;
  rec.XSpacing = Font.XSpacing();
  rec.YSpacing = Font.YSpacing();
  rec.MaxXSpacing = Font.MaxXSpacing();
  Font.TextOperation(rec);
  if (Flags & FCT_Clip) Dib.SetClipRect(saved);
  if (measuring) {
    // Bits 20..21 = 2 measure the width only: the vertical edges are the clip-relative ones.
    const double back = ((Flags >> 20) & 3) == 2 ? 0 : yoff;
    Rect.Left = rec.Left + clip.left;
    Rect.Right = rec.Right + clip.left;
    Rect.Top = rec.Top + clip.top - back;
    Rect.Bottom = rec.Bottom + clip.top - back;
  }
}

void DrawText(TDIB& Dib, TQuickFont& Font, std::u16string_view Text, RECT& Rect, uint32_t Flags, uint32_t Color,
              int Opacity) {
  TRectF r{double(Rect.left), double(Rect.top), double(Rect.right), double(Rect.bottom)};
  DrawText(Dib, Font, Text, r, Flags, Color, Opacity);
  // The rectangle is written back, rounded, only when bounds were asked for; after plain drawing
  // the caller's values are untouched.
  if (Flags & (FCT_Bounds | FCT_BoundsX))
    Rect = RECT{LONG(RoundEven(r.Left)), LONG(RoundEven(r.Top)), LONG(RoundEven(r.Right)), LONG(RoundEven(r.Bottom))};
}

void DrawText(TDIB& Dib, TQuickFont& Font, std::string_view Text, RECT& Rect, uint32_t Flags, uint32_t Color,
              int Opacity) {
  DrawText(Dib, Font, std::u16string_view(Utf8ToUtf16(Text)), Rect, Flags, Color, Opacity);
}

// ---- The installed-font list ----

std::vector<TInstalledFont> ParseInstalledFonts(const std::vector<std::pair<std::string, std::string>>& Values) {
  std::vector<TInstalledFont> out;
  for (const auto& [name, file] : Values) {
    // Expects names such as "Arial Bold (TrueType)". Entries without one of the two tags, or whose
    // file is no outline font, are left out.
    size_t kind = name.find("(TrueType)");
    if (kind == std::string::npos) kind = name.find("(OpenType)");
    if (kind == std::string::npos) continue;
    if (OutlineFontExtension(file).empty()) continue;
    std::string faces = name.substr(0, kind);
    size_t start = 0;
    // One value may list several faces of a collection, as in "Cambria & Cambria Math (TrueType)";
    // each becomes an entry of its own with the same file.
    while (start <= faces.size()) {
      size_t amp = faces.find('&', start);
      std::string face = faces.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
      // Moved on before the face is examined, so the continue for a blank face cannot loop
      // forever. One past the end marks the last face as done.
      start = amp == std::string::npos ? faces.size() + 1 : amp + 1;
      TInstalledFont r;
      r.File = file;
      constexpr std::pair<const char*, uint8_t> kWords[] = {
          {" Bold", ifsBold}, {" Italic", ifsItalic}, {" Underline", ifsUnderline}, {" Strikeout", ifsStrikeout}};
      // Each style word is cut out and remembered as a bit, so "Arial Bold Italic" yields the
      // family "Arial" with both bits. The leading blank in the words keeps a family that begins
      // with "Bold" whole.
      for (const auto& [word, bit] : kWords) {
        size_t p = face.find(word);
        if (p != std::string::npos) {
          r.Style |= bit;
          face.erase(p, std::char_traits<char>::length(word));
        }
      }
      size_t b = face.find_first_not_of(' '), e = face.find_last_not_of(' ');
      if (b == std::string::npos) continue;
      r.Family = face.substr(b, e - b + 1);
      out.push_back(std::move(r));
    }
  }
  return out;
}

// The system's font key as fontconfig knows the faces: one value per file,
// its faces joined by " & ", the style words the key uses. Medium, like the
// other named weights, stays part of the face name, as the system lists it.
std::vector<TSettingsValue> SynthesiseFontKey(const std::vector<TInstalledFontFile>& files) {
  std::map<std::string, std::vector<std::string>> byFile;
  // Keeps the files in the order they were first seen, since the map would sort them by path.
  std::vector<std::string> order;
  for (const auto& f : files) {
    // The same test as in ParseInstalledFonts, which reads these values back and would drop such
    // files anyway.
    if (OutlineFontExtension(f.File).empty()) continue;
    std::string face = f.Family;
    std::string style = f.Style;
    // These words must match the whole style. A plain face then carries no style word, which gives
    // it Style 0 when parsed, the face SetName prefers.
    for (const char* plain : {"Regular", "Book", "Normal", "Roman"})
      if (style == plain) style.clear();
    // The parser knows only "Italic", so "DejaVu Sans" with "Bold Oblique" is listed as "DejaVu
    // Sans Bold Italic".
    for (const char* word : {"Oblique"}) {
      size_t p = style.find(word);
      if (p != std::string::npos) style.replace(p, std::char_traits<char>::length(word), "Italic");
    }
    if (!style.empty()) face += " " + style;
    if (!byFile.count(f.File)) order.push_back(f.File);
    auto& list = byFile[f.File];
    if (std::find(list.begin(), list.end(), face) == list.end()) list.push_back(face);
  }
  std::vector<TSettingsValue> values;
  for (const auto& file : order) {
    std::string name;
    for (const auto& face : byFile[file]) name += (name.empty() ? "" : " & ") + face;
    // Collections (.ttc) are tagged as TrueType along with .ttf files; the parser accepts either
    // tag.
    bool otf = OutlineFontExtension(file) == ".otf";
    TSettingsValue v;
    v.Name = name + (otf ? " (OpenType)" : " (TrueType)");
    v.Type = TSettingsType::String;
    v.Str = file;
    values.push_back(std::move(v));
  }
  return values;
}

namespace {

std::string WithSlash(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  // An empty path stays empty; a slash added to it would turn it into the root folder.
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// A value of the shared paths key, the current user's before the machine's.
std::optional<std::string> SharedPathsValue(const char* name) {
  // A value that exists but is empty counts as absent, so the search goes on to the next hive.
  for (THive hive : {THive::CurrentUser, THive::LocalMachine}) {
    auto key = TSettingsKey::Open(hive, "Software\\Velmora\\Shared\\Paths", KEY_READ | KEY_WOW64_64KEY);
    if (!key) continue;
    if (auto v = key->ReadString(name); v && !v->empty()) return v;
  }
  return std::nullopt;
}

std::optional<std::string> SharedDataFolder() {
  if (auto v = SharedPathsValue("Shared DLLs")) return WithSlash(*v);
  return std::nullopt;
}

}  // namespace

// Picks the module's path from the candidate folders and loads it from there. The result is 0 when
// loading fails, which the caller has to check.
HMODULE LoadSharedLibrary(const char* FileName) {
  const std::string file = ModuleFileName(FileName ? FileName : "");
  const auto folders =
      ModuleSearchFolders(SharedPathsValue("Shared DLLs"), SharedPathsValue("Korvo engine"), HostExecutableFolder());
  const std::string path = ChooseModulePath(file, folders, [](const std::string& p) {
    // The slashes are converted for the existence test only; the chosen path keeps its own form.
    std::string native = p;
    std::replace(native.begin(), native.end(), '\\', '/');
    return FileExists(native);
  });
  const std::string previousFolder = GetDllDirectory();
  // Points the library search at the module's own folder while it loads, so that libraries it
  // depends on can be found beside it. This setting and the error mode apply to the whole process,
  // hence both are put back right after the load.
  SetDllDirectory(std::string(ModuleFolder(path)).c_str());
  // Keeps the system from opening a message box when the library or its disk cannot be read.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE h = LoadLibrary(path.c_str());
  SetErrorMode(previousMode);
  SetDllDirectory(previousFolder.c_str());
  return h;
}

std::string ModuleFontFolder() {
  std::string folder = ModuleFolderPath();
  return folder.empty() ? folder : WithSlash(folder + "data/fonts");
}

// ---- Unit start-up and shutdown ----

void TQuickFontUnit::Start() {
  // 1. The font-cache library, through the module resolver.
  FontCacheStartup();
  FontCacheRegisterExports();
  Library = LoadSharedLibrary("GlyphDepot.dll");
  // If the library does not load, the unit starts all the same: folders and presets exist, but
  // Handle returns null, so nothing is drawn and measurements come back empty.
  if (Library) {
    Acquire = reinterpret_cast<TAcquireFn>(GetProcAddress(Library, "FontCache_AcquireFont"));
    CleanUp = reinterpret_cast<TCleanUpFn>(GetProcAddress(Library, "FontCache_CleanUp"));
    GetStats = reinterpret_cast<TGetStatsFn>(GetProcAddress(Library, "FontCache_GetStats"));
    ThreadBankFn = reinterpret_cast<TThreadBankFn>(GetProcAddress(Library, "AcquireSharedThreadBank"));
    AnimTimerFn = GetProcAddress(Library, "AcquireSharedAnimTimer");
  }
  // 2. Font folders: the system's, the shared data folder's, the module's, then the font-path setting's.
  Folders.clear();
  // Added without a check, so the folder list is not empty below, where Folders.front() is used.
  // Order matters too, since SetFileFrom favours the first folder and then the latest ones.
  AddFontFolder("/usr/share/fonts");
  for (std::string extra : {std::string("/usr/local/share/fonts"),
                            std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/.local/share/fonts"}) {
    std::error_code ec;
    // Without HOME the second path is "/.local/share/fonts", which is normally no directory and is
    // then skipped.
    if (extra.front() == '/' && std::filesystem::is_directory(extra, ec)) AddFontFolder(extra);
  }
  if (auto shared = SharedDataFolder()) AddFontFolder(*shared + "Artwork/Fonts");
  if (std::string module = ModuleFontFolder(); !module.empty()) AddFontFolder(module);
  if (const char* env = std::getenv(FontPathVariable)) {
    std::string list = env;
    size_t start = 0;
    // Splits at colons and skips empty parts, so "a::b" adds a and b.
    while (start <= list.size()) {
      size_t colon = list.find(':', start);
      std::string folder = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      if (!folder.empty()) AddFontFolder(folder);
      start = colon == std::string::npos ? list.size() + 1 : colon + 1;
    }
  }
  // The system's font key, filled in from fontconfig's faces when it is read:
  // fontconfig starts only when a name has to be looked up.
  if (SharedFontCache())
    ProviderId = SettingsRegisterKeyProvider(THive::LocalMachine, InstalledFontsKey, [] {
      TFontCache* cache = SharedFontCache();
      // Asked for again at read time, because this runs later, when the list is first needed.
      return cache ? SynthesiseFontKey(cache->InstalledFonts()) : std::vector<TSettingsValue>{};
    });
  Installed.clear();
  InstalledRead = false;
  // 3. and 4.
  Modern = FileExists(Folders.front() + "segoeui.ttf");
  BuildPresets();
}

namespace {

// One preset: built new (or as a copy of CopyOf), then its height, file and the
// settings given, in this order.
struct TPresetRow {
  const char* Name;
  const char* CopyOf = nullptr;
  float Height = 0;
  const char* File = nullptr;  // none: the copied preset's
  std::optional<float> Sharpness{}, Aspect{}, Weight{};
  std::optional<double> XSpacing{};
  uint32_t Options = 0;        // added to the font's
  std::optional<TQFFilter> Filter{};
  std::optional<TQFHinting> Hinting{};
};

// The order of the rows counts: a row naming CopyOf must stand after the row it copies, because
// BuildPresets looks that one up among the presets registered so far.
std::vector<TPresetRow> PresetRows(bool modern, bool semilight) {
  const char* text = modern ? "segoeui" : "OpenSans-Regular";
  const std::optional<float> modernAspect = modern ? std::optional(0.96f) : std::nullopt;
  return {
      {.Name = P_SmallBold, .Height = 9, .File = text, .Weight = 0.65f, .XSpacing = 0.65},
      {.Name = P_Small, .Height = 9, .File = text, .Weight = 0.1f, .XSpacing = modern ? 0.1 : 0.3},
      {.Name = P_Tiny, .Height = 7, .File = modern ? "segoeui" : "tahoma", .Sharpness = 1.5f, .Aspect = 0.8f,
       .Weight = modern ? 1.0f : 0.7f, .XSpacing = modern ? 2.0 : 1.7},
      {.Name = P_Tiny2, .CopyOf = P_Tiny, .Height = 7, .Aspect = 0.9f},
      {.Name = P_Normal, .Height = 11, .File = text, .Aspect = modernAspect,
       .Weight = modern ? std::optional(-0.075f) : std::nullopt},
      semilight ? TPresetRow{.Name = P_NormalLight, .CopyOf = P_Normal, .Height = 11, .File = "segoeuisl"}
                : TPresetRow{.Name = P_NormalLight, .CopyOf = P_Normal, .Height = 11, .Weight = -0.2f,
                             .XSpacing = -0.2},
      {.Name = P_NormalBold, .Height = 11, .File = text, .Aspect = modernAspect, .Weight = 0.5f, .XSpacing = 0.5},
      {.Name = P_Large, .CopyOf = P_Normal, .Height = 13},
      {.Name = P_LargeBold, .CopyOf = P_NormalBold, .Height = 13},
      {.Name = P_TitleBar, .Height = 11, .File = text, .Aspect = modernAspect, .Weight = 0.5f, .XSpacing = 0.5},
      {.Name = P_LargeTitleBar, .CopyOf = P_TitleBar, .Height = 13},
      {.Name = P_DigitWheel, .Height = 18, .File = "OpenSans-CondLight", .Weight = 0.2f, .XSpacing = 0.2},
      {.Name = P_Monospaced, .Height = 11, .File = modern ? "consola" : "lucon"},
      {.Name = P_VRGlyphs, .Height = 16, .File = "VRGlyphsEx.vrfont", .Options = FCO_SymbolFont,
       .Filter = QFF_Sharper, .Hinting = QFH_Internal},
      {.Name = P_WebSymbols, .Height = 16, .File = "WebSymbols-Regular.otf",
       .Options = FCO_SymbolFont | FCO_WebSymbolFont, .Filter = QFF_Sharper, .Hinting = QFH_Internal},
  };
}

}  // namespace

void TQuickFontUnit::BuildPresets() {
  // With a semilight file at hand the light preset uses it; otherwise it thins the normal face
  // with a weight of -0.2 and tightens the spacing to match.
  const bool semilight = FileExists(Folders.front() + "segoeuisl.ttf");
  for (const TPresetRow& row : PresetRows(Modern, semilight)) {
    auto f = std::make_unique<TQuickFont>();
    if (row.CopyOf) f->SetName(row.CopyOf);
    f->SetHeight(row.Height);
    // Goes straight to the file and so avoids a search of the installed list, which would start
    // fontconfig during start-up.
    if (row.File) f->SetFileFrom(row.File);
    if (row.Sharpness) f->SetSharpness(*row.Sharpness);
    if (row.Aspect) f->SetAspect(*row.Aspect);
    if (row.Weight) f->SetWeight(*row.Weight);
    if (row.XSpacing) f->SetXSpacing(*row.XSpacing);  // after the weight it often equals
    if (row.Options) f->SetOptions(f->Options() | row.Options);
    if (row.Filter) f->SetFilter(*row.Filter);
    if (row.Hinting) f->SetHinting(*row.Hinting);
    // SetName would treat the still unknown preset name as a font file and replace the file just
    // set. The name must be in place before registration, which compares names.
    f->SetNameRaw(row.Name);
    // Ownership passes to the preset list.
    RegisterPreset(f.release());
  }
}

const std::vector<TInstalledFont>& TQuickFontUnit::InstalledList() {
  // Before the unit starts the empty list is returned without setting the flag, so that a later
  // call can still read it.
  if (InstalledRead || StartCount == 0) return Installed;
  // Set before the key is opened: if that fails, the list stays empty and is not tried again until
  // a restart.
  InstalledRead = true;
  if (auto key = TSettingsKey::Open(THive::LocalMachine, InstalledFontsKey)) {
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& v : key->Values())
      if (v.Type == TSettingsType::String) values.emplace_back(v.Name, v.Str);
    Installed = ParseInstalledFonts(values);
  }
  return Installed;
}

void TQuickFontUnit::Stop() {
  // Presets go first because their destructors release handles that came from the library, which
  // is freed further down. The font cache, started first, is shut down last.
  Presets.clear();
  if (ProviderId) SettingsUnregisterKeyProvider(ProviderId);
  ProviderId = 0;
  Installed.clear();
  InstalledRead = false;
  Folders.clear();
  if (Library) FreeLibrary(Library);
  Library = 0;
  Acquire = nullptr;
  CleanUp = nullptr;
  GetStats = nullptr;
  ThreadBankFn = nullptr;
  AnimTimerFn = nullptr;
  FontCacheShutdown();
}

void QuickFontStartup() {
  // The count is already 1 while Start runs, so the installed list can be read during start-up.
  if (gUnit.StartCount++ == 0) gUnit.Start();
}

void QuickFontShutdown() {
  // A surplus shutdown call is ignored rather than taking the count below zero.
  if (gUnit.StartCount == 0 || --gUnit.StartCount > 0) return;
  gUnit.Stop();
}

bool QuickFontStarted() { return gUnit.StartCount > 0; }

// Takes ownership of the font. One with the same name, ignoring case, is destroyed and replaced in
// its place, so pointers obtained earlier from FindPreset for that name become invalid.
void RegisterPreset(TQuickFont* Font) {
  if (!Font) return;
  std::unique_ptr<TQuickFont> owned(Font);
  for (auto& p : gUnit.Presets)
    if (p.get() != Font && SameText(p->Name(), Font->Name())) {
      p = std::move(owned);
      return;
    }
  // A font that is already in the list has an owner, so the local one must let go of it, or it
  // would be deleted twice.
  for (auto& p : gUnit.Presets)
    if (p.get() == Font) {
      (void)owned.release();  // already registered
      return;
    }
  gUnit.Presets.push_back(std::move(owned));
}

const TQuickFont* FindPreset(std::string_view Name) {
  // An unnamed font must not match a preset; RenderStored relies on this to report its properties
  // as stored.
  if (Name.empty()) return nullptr;
  for (const auto& p : gUnit.Presets)
    if (SameText(p->Name(), Name)) return p.get();
  return nullptr;
}

std::vector<std::string> PresetNames() {
  std::vector<std::string> names;
  for (const auto& p : gUnit.Presets) names.push_back(p->Name());
  return names;
}

// Appends without checking that the folder exists or is already listed. Fonts resolved earlier
// keep their paths; only later look-ups see the new folder.
void AddFontFolder(std::string Path) {
  if (Path.empty()) return;
  gUnit.Folders.push_back(WithSlash(std::move(Path)));
}

const std::vector<std::string>& FontFolders() { return gUnit.Folders; }
// The first call may read the font key and thereby start fontconfig, so it can take noticeably
// longer than later ones.
const std::vector<TInstalledFont>& InstalledFonts() { return gUnit.InstalledList(); }
bool ModernFonts() { return gUnit.Modern; }
// Null when the library or its export could not be found.
TThreadBank* SharedThreadBank() { return gUnit.ThreadBankFn ? gUnit.ThreadBankFn() : nullptr; }

/*
 * Draws mouse cursors from font glyphs and installs them in the screen's cursor table. Two tables
 * pair cursor identifiers with glyphs; LoadCursorSet walks both and hands each entry to
 * MakeCursor, which renders into a 32-bit surface and turns the pixels into a cursor. Size, font
 * and start-up state sit in one shared record. QuickCursorsStartup must run first, because the
 * shared font is refused until then, and QuickCursorsCleanup resets the record so that a later
 * start measures afresh.
 */
#include "controls/framework/QuickCursors.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "controls/framework/QuickDispMetrics.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/Forms.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Gdi.h"

namespace {

struct TCursorGlyph {
  TCursor Id;
  char16_t Glyph;
};
// Custom identifiers first, then the standard ones; crDefault's glyph follows the input device.
constexpr TCursorGlyph kCustomGlyphs[] = {
    {200, u'C'}, {201, u'D'}, {202, u'E'}, {203, u'F'}, {205, u'V'}, {206, u'm'}, {207, u'W'},
    {208, u'Q'}, {209, u'R'}, {210, u'P'}, {211, u't'}, {212, u'u'}, {213, u'v'},
};
// The 0 for crDefault is a placeholder: CursorGlyph answers that identifier before it searches,
// and LoadCursorSet puts the arrow in its place.
constexpr TCursorGlyph kStandardGlyphs[] = {
    {crSizeAll, u'M'}, {crHandPoint, u'U'}, {crHelp, u'R'},    {crNo, u'l'},     {crMultiDrag, u's'},
    {crVSplit, u'J'},  {crHSplit, u'I'},    {crNoDrop, u'q'},  {crDrag, u'n'},   {crUpArrow, u'P'},
    {crSizeWE, u'G'},  {crSizeNWSE, u'O'},  {crSizeNS, u'H'},  {crSizeNESW, u'N'}, {crCross, u'A'},
    {crArrow, u'Z'},   {crDefault, 0},
};

struct TCursorUnit {
  int Width = 0, Height = 0;  // 0: not yet computed
  std::unique_ptr<TQuickFont> Font;
  bool Loaded = false;
  bool Started = false;
};
TCursorUnit gCursors;

int RoundUp(double v) { return int(std::ceil(v)); }

}  // namespace

char16_t CursorGlyph(TCursor Id) {
  if (Id == crDefault) return DispSettings.InputDeviceType != idtMouse ? u'u' : u'Z';
  for (const auto& g : kCustomGlyphs)
    if (g.Id == Id) return g.Glyph;
  for (const auto& g : kStandardGlyphs)
    if (g.Id == Id) return g.Glyph;
  return 0;
}

// A CursorsPPI above 95 overrides the system metrics: 144 gives 144 * 32 / 96 = 48, hence a glyph
// height of 24. The result stays cached until clean-up, so a reload of the set renders at the same
// size.
int CursorSize() {
  if (gCursors.Width == 0) {
    gCursors.Width = GetSystemMetrics(SM_CXCURSOR);
    gCursors.Height = GetSystemMetrics(SM_CYCURSOR);
    if (DispSettings.CursorsPPI > 95) gCursors.Width = gCursors.Height = DispSettings.CursorsPPI * 32 / 96;
  }
  return std::min(gCursors.Width, gCursors.Height);
}

int CursorGlyphHeight() { return std::clamp(CursorSize() / 2, 16, 64); }

TQuickFont* CursorFont() {
  if (!gCursors.Font && gCursors.Started) {
    auto f = std::make_unique<TQuickFont>();
    f->SetFontFile(CursorFontFile);
    f->SetOptions(f->Options() | FCO_SymbolFont);
    f->SetWeightAspect(1);
    f->SetHeight(16);
    f->SetHinting(QFH_Internal);
    gCursors.Font = std::move(f);
  }
  return gCursors.Font.get();
}

// Overwrites the font's weight, filter and height and leaves them changed; only the colour is put
// back. Each call sets all three again, so one font can serve the whole set.
HCURSOR MakeCursor(char16_t Glyph, TCursor Id, TColor Color, TQuickFont& Font) {
  BOOL shadowOn = FALSE;
  SystemParametersInfo(SPI_GETCURSORSHADOW, 0, &shadowOn, 0);
  const int S = shadowOn ? 1 : 0;
  const std::u16string text(1, Glyph);

  // Set before measuring, so that the ink box includes the emboldened outline and not just the
  // thinner fill.
  Font.SetWeight(1.25f);
  Font.SetFilter(QFF_None);
  Font.SetHeight(float(CursorGlyphHeight()));
  // The ink box relative to the line box's top-left, which is the hot spot.
  const TRectF ink = Font.InkBounds(text);
  // Shifts the glyph so that ink left of or above the origin still lands on the surface: ink.Left
  // of -1.25 with a shadow gives 2 + 1 = 3.
  const int ox = RoundUp(-ink.Left) + S, oy = RoundUp(-ink.Top) + S;
  const int width = RoundUp(ink.Right - ink.Left) + ox + 4 * S;
  const int height = RoundUp(ink.Bottom - ink.Top) + oy + 4 * S;
  // Sides in multiples of 16; a font without glyphs still gives a (blank) cursor.
  const int side = std::max(16, (std::max(width, height) + 15) / 16 * 16);

  TDIB dib(side, side, 32);
  for (int y = 0; y < side; ++y) std::memset(dib.ScanLine(y), 0, size_t(side) * 4);
  auto draw = [&](int x, int y, uint32_t colour, int opacity) {
    TRectF r{double(x), double(y), double(side), double(side)};
    DrawText(dib, Font, std::u16string_view(text), r, FCT_NoPrefix, colour, opacity);
  };
  if (S) {
    // Two faint copies, the second moved right and down, are blurred together before the glyph is
    // drawn, which keeps the outline and fill sharp.
    draw(ox, oy, 0xFF000000u, 64);
    draw(ox + 2, oy + 1, 0xFF000000u, 64);
    const RECT all{0, 0, side, side};
    for (int pass = 0; pass < 2; ++pass) dib.BoxBlur(all, SIZE{3, 3}, POINT{1, 1});
  }
  draw(ox, oy, 0xFF000000u, 256);  // the outline: the glyph emboldened
  Font.SetWeight(0);
  Font.SetFilter(QFF_Sharper);
  // The colour is swapped in only to have the font convert it to ARGB.
  const TColor saved = Font.Color();
  Font.SetColor(Color);
  const uint32_t fill = Font.ColorARGB();
  Font.SetColor(saved);
  draw(ox, oy, fill, 256);

  // The window system's cursors take premultiplied pixels, as the surface holds them.
  std::vector<uint32_t> pixels(size_t(side) * size_t(side));
  for (int y = 0; y < side; ++y) std::memcpy(&pixels[size_t(y) * size_t(side)], dib.ScanLine(y), size_t(side) * 4);
  HBITMAP color = CreateBitmap(side, side, 1, 32, pixels.data());
  HBITMAP mask = CreateBitmap(side, side, 1, 1, nullptr);
  ICONINFO info;
  info.fIcon = FALSE;
  info.xHotspot = DWORD(ox);
  info.yHotspot = DWORD(oy + 1);
  info.hbmMask = mask;
  info.hbmColor = color;
  HCURSOR cursor = CreateIconIndirect(&info);
  // CreateIconIndirect copies both bitmaps, so they are still owned here and must be deleted even
  // when it fails.
  DeleteObject(color);
  DeleteObject(mask);
  if (cursor && Id != crNoInstall && Screen) Screen->SetCursors(Id, cursor);
  return cursor;
}

void LoadCursorSet() {
  TQuickFont* font = CursorFont();
  if (!font || !Screen) return;
  for (const auto& g : kCustomGlyphs) MakeCursor(g.Glyph, g.Id, -1, *font);
  const char16_t arrow = CursorGlyph(crDefault);
  for (const auto& g : kStandardGlyphs) MakeCursor(g.Id == crDefault ? arrow : g.Glyph, g.Id, -1, *font);
  gCursors.Loaded = true;
}

void UnloadCursorSet() {
  if (!Screen) return;
  for (const auto& g : kCustomGlyphs) Screen->SetCursors(g.Id, nullptr);
  for (const auto& g : kStandardGlyphs) Screen->SetCursors(g.Id, nullptr);
  gCursors.Loaded = false;
}

void QuickCursorsStartup() {
  if (gCursors.Started) return;
  // Must precede LoadCursorSet, since CursorFont makes no font while this is false.
  gCursors.Started = true;
  DispMetricsHooks.ReloadCursors = LoadCursorSet;
  LoadCursorSet();
}

void QuickCursorsCleanup() {
  if (!gCursors.Started) return;
  // Cleared only if it still points here, so a hook set by other code survives.
  if (DispMetricsHooks.ReloadCursors == LoadCursorSet) DispMetricsHooks.ReloadCursors = nullptr;
  UnloadCursorSet();
  gCursors = TCursorUnit();
}

#pragma once
// The library's own mouse cursors: rendered from the glyphs of the project's
// cursor font at a size that follows the cursor density, with an optional soft
// shadow, and installed in the screen's cursor table (the standard identifiers
// replaced, the custom identifiers 200..213 added). Rebuilt when the input
// device type changes. User-interface thread only.
#include <cstdint>
#include <limits>

#include "graphics/QuickFont.h"
#include "platform/classlib/Controls.h"

// The cursor font's file, found through the font folders (QuickFont.h).
inline constexpr const char* CursorFontFile = "DIDaredid.idudir";
// MakeCursor's identifier meaning "render only, do not install".
inline constexpr TCursor crNoInstall = std::numeric_limits<TCursor>::max();
// The custom identifiers the set adds.
inline constexpr TCursor crFirstCustom = 200, crLastCustom = 213;

// The glyph of an identifier (crDefault: the arrow "Z", or "u" for pen and touch
// input), or 0 when it keeps the system's cursor.
char16_t CursorGlyph(TCursor Id);

// Renders one glyph in Color (a library colour; the set uses -1, white) with the
// black outline and, when the system asks for cursor shadows, the soft shadow;
// installs it under Id unless Id is crNoInstall. Answers the cursor; an installed
// one belongs to the screen, another one to the caller (DestroyCursor).
HCURSOR MakeCursor(char16_t Glyph, TCursor Id, TColor Color, TQuickFont& Font);

// Renders and installs every identifier with a glyph: 200..213, then -22..0.
void LoadCursorSet();
// Gives every identifier with a glyph back to the library's default.
void UnloadCursorSet();

// The cursor side from the system's cursor size and "Cursors PPI", fixed at
// the first use; the glyph height is half of it, within 16..64.
int CursorSize();
int CursorGlyphHeight();
// The shared cursor font, made on first use (none outside start-up .. clean-up).
TQuickFont* CursorFont();

// Unit start-up and clean-up, after the display metrics, the screen and the
// font unit: start-up loads the set and makes the display metrics reload it
// when the input device type changes; clean-up unloads it and frees the font.
void QuickCursorsStartup();
void QuickCursorsCleanup();

#pragma once
// The text operation behind every font handle: prefix ("&") handling, line
// breaking, ellipses, placement in the rectangle, bounds, and premultiplied
// compositing of glyph coverage. Glyphs come from a TGlyphSource, so the
// layout rules can be exercised without FreeType.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/fontcache/FontCache.h"

namespace fontcache_detail {

struct TAdvance {
  float Advance = 0;   // pixels, unhinted
  float BearingX = 0;  // ink left edge from the pen position
};

// Coverage of one glyph at one horizontal sub-pixel phase (quarter pixels).
struct TGlyph {
  int Left = 0, Top = 0;  // bitmap's top-left from (pen x, baseline); Top counts upwards
  int Width = 0, Height = 0;
  std::vector<uint8_t> Coverage;  // Width * Height, top row first
};

// A drop shadow drawn under the text: black at Opacity/256 of the text's opacity.
struct TShadow {
  int Opacity = 0;
  int DX = 0, DY = 0;
};

class TGlyphSource {
 public:
  virtual ~TGlyphSource() = default;
  virtual uint32_t GlyphIndex(char32_t c) = 0;  // 0: missing
  virtual TAdvance Advance(uint32_t glyph) = 0;
  // Valid until the next call: a source may evict what it rendered before.
  virtual const TGlyph& Glyph(uint32_t glyph, int phase) = 0;
  virtual const TFontMetrics& FontMetrics() = 0;
  virtual TShadow Shadow() { return {}; }
};

// Composites coverage at colour (premultiplied surface format) and opacity onto one row,
// or onto a block of rows (strides in bytes).
void BlendCoverageRow(uint32_t* dst, const uint8_t* cov, int count, uint32_t colour, int opacity);
void BlendCoverageRows(uint8_t* dst, ptrdiff_t dstStride, const uint8_t* cov, ptrdiff_t covStride, int count,
                       int rows, uint32_t colour, int opacity);

void RunTextOperation(TGlyphSource& src, TFontTextRecord& rec);

// The lines the text operation would place, after prefixes, wrapping and ellipses.
struct TLaidOutLine {
  std::u32string Text;
  int Hotkey = -1;  // index of the first underlined character
  double Width = 0;
};
std::vector<TLaidOutLine> LayoutLines(TGlyphSource& src, const TFontTextRecord& rec);

}  // namespace fontcache_detail

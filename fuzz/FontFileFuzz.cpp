// A font file given to the font cache: whatever the file holds, acquiring it
// answers a font that measures, draws inside its clip and releases. The file
// is taken as a glyph font, so that a bad one is not replaced by an installed
// face (which would test that face, not the file).
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/fontcache/FontCache.h"

namespace {

constexpr int kW = 48, kH = 24, kGuard = 16;

void Exercise(TFontObject* Font, uint32_t Flags) {
  TFontMetrics m;
  Font->Metrics(m);
  FUZZ_CHECK(std::isfinite(m.Ascent) && std::isfinite(m.Descent) && std::isfinite(m.LineHeight),
             "metrics that are not numbers");
  // The clip sits inside guard rows and columns that must stay untouched.
  const int stride = (kW + 2 * kGuard) * 4;
  std::vector<uint8_t> pixels(size_t(stride) * (kH + 2 * kGuard), 0xA5);
  TFontTextRecord rec;
  rec.Bits = pixels.data() + size_t(kGuard) * stride + kGuard * 4;
  rec.Stride = stride;
  rec.ClipWidth = kW;
  rec.ClipHeight = kH;
  rec.Left = -3;
  rec.Top = -2;
  rec.Right = kW + 5;
  rec.Bottom = kH + 3;
  static const char16_t text[] = u"Ag\u00e9 \u2192W\U0001F600\u0000";
  rec.Text = text;
  rec.Flags = Flags;
  rec.Color = 0xFF204080;
  Font->Text(rec);
  for (int y = 0; y < kH + 2 * kGuard; ++y)
    for (int x = 0; x < kW + 2 * kGuard; ++x) {
      if (y >= kGuard && y < kGuard + kH && x >= kGuard && x < kGuard + kW) continue;
      for (int k = 0; k < 4; ++k)
        FUZZ_CHECK(pixels[size_t(y) * stride + x * 4 + k] == 0xA5, "text drawn outside its clip");
    }
  FUZZ_CHECK(std::isfinite(rec.Left) && std::isfinite(rec.Right) && std::isfinite(rec.Top) && std::isfinite(rec.Bottom),
             "bounds that are not numbers");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFontCache cache;
  static unsigned serial = 0;
  // A new name each time: the cache keeps faces by file name.
  const std::string path = FuzzScratchDir() + "/font" + std::to_string(serial++) + ".ttf";
  FuzzWriteFile(path, Data, Size);
  TFontRenderParams plain;
  plain.Height = 13;
  plain.Options = FCO_SymbolFont;
  TFontRenderParams styled = plain;
  styled.Height = 29.5f;
  styled.Italic = 1;
  styled.Weight = 1.5f;
  styled.Filter = QFF_Glow;
  styled.Hinting = QFH_Internal;
  for (const TFontRenderParams& p : {plain, styled}) {
    TFontObject* font = cache.AcquireFont(path, p);
    FUZZ_CHECK(font != nullptr, "no font answered");
    Exercise(font, FCT_Bounds | FCT_EndEllipsis);
    Exercise(font, FCT_WordWrap | FCT_Center | FCT_VCenter | FCT_BoundsMask | FCT_InkBounds);
    font->Release();
  }
  std::error_code ec;
  std::filesystem::remove(path, ec);
  cache.CleanUp();
  return 0;
}

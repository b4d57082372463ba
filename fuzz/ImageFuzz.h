#pragma once
// The bitmap readers' targets: bytes in a memory stream, read by one reader.
// Bad data raises EInvalidGraphic and keeps the surface as it was; an image read
// is complete: every pixel can be read, and it survives the BMP writer and
// reader unchanged.
#include <cstdint>
#include <memory>

#include "fuzz/FuzzSupport.h"
#include "graphics/DIBFiles.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/SysUtils.h"

class TFuzzBytesStream : public TMemoryStream {
 public:
  TFuzzBytesStream(const uint8_t* Data, size_t Size) { SetPointer(Data, int64_t(Size)); }
};

// Images beyond this many pixels are only read, not compared: the reader's own
// limits are far larger and a single input would slow the whole run.
inline constexpr int64_t kFuzzComparePixels = int64_t(1) << 20;

template <typename TLoad>
int FuzzImageReader(const uint8_t* Data, size_t Size, TLoad Load) {
  static const bool started = (DIBmpStartup(), true);
  (void)started;
  TDIB dib(3, 2, 32);
  const TDIBSharedImage* before = dib.SharedImage();
  TFuzzBytesStream stream(Data, Size);
  try {
    Load(dib, stream);
  } catch (const EInvalidGraphic&) {
    FUZZ_CHECK(dib.Width() == 3 && dib.Height() == 2 && dib.BitCount() == 32 && dib.SharedImage() == before,
               "a refused file changed the surface");
    return 0;
  }
  if (dib.Empty()) return 0;
  FUZZ_CHECK(dib.Width() > 0 && dib.Height() > 0, "an image without pixels is not empty");
  if (int64_t(dib.Width()) * dib.Height() > kFuzzComparePixels) return 0;

  TMemoryStream bmp;
  dib.SaveToStream(bmp);
  bmp.SetPosition(0);
  TDIB back;
  back.LoadFromStream(bmp);
  FUZZ_CHECK(back.Width() == dib.Width() && back.Height() == dib.Height(), "the BMP copy has another size");
  FUZZ_CHECK(back.BitCount() == dib.BitCount(), "the BMP copy has another depth");
  TDIB a(dib.Width(), dib.Height(), 32), b(dib.Width(), dib.Height(), 32);
  dib.DrawTo(&a, 0, 0, dib.Width(), dib.Height());
  back.DrawTo(&b, 0, 0, back.Width(), back.Height());
  for (int y = 0; y < dib.Height(); ++y)
    for (int x = 0; x < dib.Width(); ++x)
      FUZZ_CHECK(a.GetPixel(x, y) == b.GetPixel(x, y), "the BMP copy has other pixels");
  return 0;
}

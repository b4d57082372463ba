// The PNG reader (libpng underneath; the colour types, depths and pHYs).
#include "fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return FuzzImageReader(Data, Size, [](TDIB& D, TStream& S) { D.LoadFromPNG(S); });
}

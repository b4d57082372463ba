// The BMP file reader (file header, bitmap-info block, colour table, RLE).
#include "fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return FuzzImageReader(Data, Size, [](TDIB& D, TStream& S) { D.LoadFromStream(S); });
}

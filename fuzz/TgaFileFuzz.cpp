// The TGA reader (uncompressed true colour, both row orders and directions).
#include "fuzz/ImageFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  return FuzzImageReader(Data, Size, [](TDIB& D, TStream& S) { D.LoadFromTGA(S); });
}

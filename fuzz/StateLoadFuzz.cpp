// The equalizer's state loader: any bytes handed to TransferState, through the
// host's memory stream, leave levels within the bands' range, a state that
// saves and reloads unchanged, and audio that stays finite.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "host/MemoryStream.h"
#include "plugin/TP_Units.h"
#include "plugin/TestPlug.h"
#include "tests/QuietHost.h"

namespace {

TTestPlug& Plug() {
  static TQuietHost host;
  static TTestPlug* plug = [] {
    EnsureModuleStarted(TTestPlug::ClassUnits);
    return new TTestPlug(&host, 1);
  }();
  return *plug;
}

std::vector<uint8_t> Save(TTestPlug& P) {
  THostMemoryStream s;
  P.TransferState(&s, true);
  return s.Data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TTestPlug& plug = Plug();
  THostMemoryStream in(std::vector<uint8_t>(Data, Data + Size));
  plug.TransferState(&in, false);
  for (int i = 0; i < TTestPlug::BandCount; ++i) {
    const int32_t level = plug.AccessParameter(i, 0, pfGet);
    FUZZ_CHECK(level >= -1800 && level <= 1800, "a loaded level outside the band's range");
  }
  const std::vector<uint8_t> saved = Save(plug);
  FUZZ_CHECK(saved.size() == 32, "a saved state that is not 32 bytes");
  THostMemoryStream again(saved);
  plug.TransferState(&again, false);
  FUZZ_CHECK(Save(plug) == saved, "a saved state reloads differently");

  float block[2 * 64];
  for (int i = 0; i < 64; ++i) block[2 * i] = block[2 * i + 1] = (i % 16 < 8 ? 0.9f : -0.9f);
  plug.RenderEffect(block, block, 64);
  for (float v : block) FUZZ_CHECK(std::isfinite(v), "audio that is not finite after a load");
  plug.HandleMessage(pmReset, 0, 0);  // clears the bands' memory for the next input
  return 0;
}

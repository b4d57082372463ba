#include "dsp/SoundProcs.h"

#include <cstring>

void ResetBandState(TEqBand& band) { std::memset(band.History, 0, sizeof band.History); }

void FlushDenormals(float* values) {
  for (int i = 0; i < 8; ++i) {
    uint32_t bits;
    std::memcpy(&bits, &values[i], 4);
    // By bit pattern: zeros, denormals and tiny normals all fall below the threshold.
    if ((bits & 0x7FFFFFFFu) < DenormalThresholdBits) values[i] = 0.0f;
  }
}

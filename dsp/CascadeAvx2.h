#pragma once
// The cascade with four doubles to a register: two bands' stereo pairs side by
// side. Only the cascade's dispatcher calls it, on processors with AVX2.
#include "dsp/DSP_Filters.h"

// One wavefront of 1..8 bands, bit for bit BiquadStereo band after band.
void CascadeStereoAvx2(TEqBand* const* bands, int count, const float* source, float* destination,
                       int32_t frames);

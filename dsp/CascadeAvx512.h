#pragma once
// The cascade with eight doubles to a register: four bands' stereo pairs side
// by side. Only the cascade's dispatcher calls it, on processors with
// AVX-512 F, DQ and VL.
#include "dsp/DSP_Filters.h"

// One wavefront of 1..8 bands, bit for bit BiquadStereo band after band.
// False, and nothing done, for a block shorter than the filling and draining
// of eight bands (the four-lane cascade takes those), or when the rounding
// mode is not to nearest: its rounding to single precision assumes it.
inline constexpr int32_t CascadeAvx512MinFrames = 16;
bool CascadeStereoAvx512(TEqBand* const* bands, int count, const float* source, float* destination,
                         int32_t frames);

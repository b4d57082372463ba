#pragma once
// Clearing a band's memory and flushing tiny values out of it.
#include "dsp/DSP_Filters.h"

// All 64 bytes of History := 0.
void ResetBandState(TEqBand& band);
// Each of the eight values below 2^-24 in magnitude becomes +0.0; infinities and NaNs stay.
void FlushDenormals(float* values);

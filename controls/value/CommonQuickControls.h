#pragma once
// The value controls' unit: one header per class family.
#include "controls/value/BtnFrames.h"
#include "controls/value/ColourOps.h"

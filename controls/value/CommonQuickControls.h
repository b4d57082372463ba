#pragma once
// The value controls' unit: one header per class family.
#include "controls/value/BorderedControl.h"
#include "controls/value/BtnFrames.h"
#include "controls/value/ColourOps.h"
#include "controls/value/QuickLabel.h"
#include "controls/value/Selector.h"
#include "controls/value/VectorSlider.h"
#include "controls/value/Wheel.h"

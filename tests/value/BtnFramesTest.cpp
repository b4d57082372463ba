// Borders, frames and corner geometry.
#include <gtest/gtest.h>

#include "controls/value/BtnFrames.h"

#pragma once
// The units the cursor set stands on, started and cleaned up in the module's order.
#include "controls/framework/QuickCursors.h"
#include "controls/framework/QuickDispMetrics.h"
#include "graphics/DIBmp.h"
#include "graphics/QuickFont.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Forms.h"

inline void StartCursorSetUnits() {
  ApplicationStartup();
  FormsStartup();
  DIBmpStartup();
  DispMetricsStartup();
  QuickFontStartup();
  QuickCursorsStartup();
}

inline void StopCursorSetUnits() {
  QuickCursorsCleanup();
  QuickFontShutdown();
  DispMetricsCleanup();
  DIBmpCleanup();
  FormsCleanup();
  ApplicationCleanup();
}

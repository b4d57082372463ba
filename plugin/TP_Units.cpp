#include "plugin/TP_Units.h"

#include <cstddef>
#include <iterator>

#include "controls/framework/QuickCursors.h"
#include "controls/framework/QuickDispMetrics.h"
#include "controls/framework/QuickTimers.h"
#include "controls/framework/TouchTools.h"
#include "controls/menus/QuickPopup.h"
#include "controls/value/Wheel.h"
#include "dsp/DSP_Filters.h"
#include "graphics/DIBmp.h"
#include "graphics/QuickFont.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Forms.h"
#include "platform/fontcache/AnimTimer.h"
#include "platform/fontcache/FontCache.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Modules.h"
#include "platform/winsys/Settings.h"
#include "platform/winsys/TimerQueue.h"
#include "platform/winsys/TouchInput.h"
#include "platform/winsys/Window.h"
#include "plugin/TP_NativePlug.h"

// The C++ ABI's exit-handler registration and this module's handle.
extern "C" int __cxa_atexit(void (*Func)(void*), void* Arg, void* Dso);
extern "C" void* __dso_handle;

namespace {

// The framework forgets animation steps only of a service that already exists;
// the query answers none again once the service is freed.
void AnimTimerStartup() { SetAnimTimerQuery(&AnimService); }

// In link order, bottom layer first. Other layers add their units here.
const TUnitEntry ModuleUnits[] = {
    // Cleaned up last: every other unit may still destroy windows and cursors.
    {"WinSys", nullptr, WinSysCleanup},
    // Its thread ends after every unit that runs timers has stopped them.
    {"TimerQueue", nullptr, TimerQueueShutdown},
    {"Modules", nullptr, ModulesCleanup},
    {"Desktop", nullptr, DesktopCleanup},
    {"TouchInput", nullptr, TouchInputCleanup},
    {"Settings", SettingsStartup, SettingsCleanup},
    {"Forms", ApplicationStartup, ApplicationCleanup},
    {"Forms.Screen", FormsStartup, FormsCleanup},
    {"TP_NativePlug", NativePlugStartup, NativePlugCleanup},
    {"DSP_Filters", DSP_FiltersStartup, nullptr},
    // The font cache and its thread bank; fontconfig starts at the first look-up.
    {"FontCache", FontCacheStartup, FontCacheShutdown},
    {"DIBmp", DIBmpStartup, DIBmpCleanup},
    // Cleaned up after the timers, whose clean-up may still unregister steps.
    {"AnimTimer", AnimTimerStartup, AnimTimerCleanup},
    {"QuickDispMetrics", DispMetricsStartup, DispMetricsCleanup},
    {"QuickTimers", QuickTimersStartup, QuickTimersCleanup},
    {"TouchTools", TouchToolsStartup, TouchToolsCleanup},
    {"QuickFont", QuickFontStartup, QuickFontShutdown},
    // After the screen, the display metrics and the font folders it renders from.
    {"QuickCursors", QuickCursorsStartup, QuickCursorsCleanup},
    // Ends a drag's pointer relocation the module is unloaded in the middle of.
    {"CommonQuickControls", WheelStartup, WheelCleanup},
    // The default menu look is built from the popup metrics and the font presets.
    {"QuickPopup", QuickPopupStartup, QuickPopupCleanup},
};

// The plugin class's units follow the list; how many of both have been started.
std::span<const TUnitEntry> ClassList;
size_t StartedUnits = 0;
bool Started = false;
bool ExitHandlerRegistered = false;

void CleanupAtExit(void*) { ModuleCleanup(); }

const TUnitEntry& UnitAt(size_t Index) {
  return Index < std::size(ModuleUnits) ? ModuleUnits[Index] : ClassList[Index - std::size(ModuleUnits)];
}

}  // namespace

void ModuleStartup(std::span<const TUnitEntry> ClassUnits) {
  if (Started) return;
  ClassList = ClassUnits;
  const size_t total = std::size(ModuleUnits) + ClassList.size();
  try {
    for (; StartedUnits < total; ++StartedUnits)
      if (UnitAt(StartedUnits).Startup) UnitAt(StartedUnits).Startup();
  } catch (...) {
    Started = true;
    ModuleCleanup();
    throw;
  }
  Started = true;
  // Exit handlers run in reverse order of registration, so this one runs before
  // the destructors of every static object the start-ups brought to life, both
  // at process exit and when the module is unloaded. It is registered for this
  // module's own handle, as the compiler registers a static destructor: a plain
  // atexit may be kept by the process (the thread sanitizer's is) and then call
  // into a module already unloaded.
  if (!ExitHandlerRegistered) {
    ExitHandlerRegistered = true;
    __cxa_atexit(CleanupAtExit, nullptr, &__dso_handle);
  }
}

void ModuleCleanup() {
  if (!Started) return;
  while (StartedUnits > 0) {
    --StartedUnits;
    if (UnitAt(StartedUnits).Cleanup) {
      try {
        UnitAt(StartedUnits).Cleanup();
      } catch (...) {
        // The module is going away; the remaining units still clean up.
      }
    }
  }
  Started = false;
}

bool ModuleStarted() { return Started; }

void EnsureModuleStarted(std::span<const TUnitEntry> ClassUnits) { ModuleStartup(ClassUnits); }

// The loader's detach notification. The start-up runs at the first call into
// the module instead of at attach: by then every static initialiser of every
// unit has run, whatever the link order. The clean-up runs before the C++
// static destructors of the module (those run last of its finalisers).
__attribute__((destructor)) static void ModuleDetach() { ModuleCleanup(); }

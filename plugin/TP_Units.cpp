#include "plugin/TP_Units.h"

#include <cstddef>
#include <iterator>

#include "platform/classlib/Application.h"
#include "plugin/TP_NativePlug.h"

namespace {

// In link order, bottom layer first. Other layers add their units here.
const TUnitEntry ModuleUnits[] = {
    {"Forms", ApplicationStartup, ApplicationCleanup},
    {"TP_NativePlug", NativePlugStartup, NativePlugCleanup},
};

// How many units of the list have been started.
size_t StartedUnits = 0;
bool Started = false;

}  // namespace

void ModuleStartup() {
  if (Started) return;
  try {
    for (; StartedUnits < std::size(ModuleUnits); ++StartedUnits)
      if (ModuleUnits[StartedUnits].Startup) ModuleUnits[StartedUnits].Startup();
  } catch (...) {
    Started = true;
    ModuleCleanup();
    throw;
  }
  Started = true;
}

void ModuleCleanup() {
  if (!Started) return;
  while (StartedUnits > 0) {
    --StartedUnits;
    if (ModuleUnits[StartedUnits].Cleanup) {
      try {
        ModuleUnits[StartedUnits].Cleanup();
      } catch (...) {
        // The module is going away; the remaining units still clean up.
      }
    }
  }
  Started = false;
}

bool ModuleStarted() { return Started; }

void EnsureModuleStarted() { ModuleStartup(); }

// The loader's attach and detach notifications.
__attribute__((constructor)) static void ModuleAttach() {
  try {
    ModuleStartup();
  } catch (...) {
    // Left unstarted: the first CreatePlugInstance tries again and answers no object.
  }
}

__attribute__((destructor)) static void ModuleDetach() { ModuleCleanup(); }

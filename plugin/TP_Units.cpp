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

// The loader's detach notification. The start-up runs at the first call into
// the module instead of at attach: by then every static initialiser of every
// unit has run, whatever the link order. The clean-up runs before the C++
// static destructors of the module (those run last of its finalisers).
__attribute__((destructor)) static void ModuleDetach() { ModuleCleanup(); }

#pragma once
// The module's unit list: each unit's start-up runs once, in list order, at
// the module's first call (CreatePlugInstance); the clean-ups run in reverse
// order when it is unloaded.
// Process-wide objects are created and freed here and nowhere else; the order
// of C++ static initialisation is never relied on.

#include <span>

struct TUnitEntry {
  const char* Name;
  void (*Startup)();  // may be null
  void (*Cleanup)();  // may be null
};

// Runs every start-up in order, once, then those of ClassUnits (the plugin
// class's own units, above the framework); a second call does nothing. When a
// start-up throws, the units already started are cleaned up in reverse and the
// exception passes on.
void ModuleStartup(std::span<const TUnitEntry> ClassUnits = {});
// Runs the clean-ups of the started units in reverse order, once.
void ModuleCleanup();
bool ModuleStarted();

// What the entry point calls first: starts the module unless it is started.
void EnsureModuleStarted(std::span<const TUnitEntry> ClassUnits = {});

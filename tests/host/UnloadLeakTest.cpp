// Loading and unloading the module again and again must leave nothing behind:
// whatever its units made (fonts, their fontconfig and FreeType state, timers)
// is freed at the unload, checked by LeakSanitizer in the same process.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "host/HostServices.h"
#include "host/PluginModule.h"
#include "tests/host/HostTestSupport.h"

#if defined(__SANITIZE_ADDRESS__) || defined(TAMBER_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#define TAMBER_HAS_LSAN 1
#endif

namespace {

// pixman allocates its implementation table when it is loaded and never frees
// it; kept loaded, the table stays reachable and only what the module leaks is
// reported. fontconfig is not pinned here: the module keeps it loaded itself.
void PinSharedLibraries() { dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NODELETE); }

}  // namespace

TEST(ModuleUnload, TenLoadsWithTextLeaveNoLeak) {
#ifndef TAMBER_HAS_LSAN
  GTEST_SKIP() << "built without a leak checker";
#else
  PinSharedLibraries();
  TReferenceHost host;
  for (int round = 0; round < 10; ++round) {
    TPluginModule module(TestPlugPath());
    TPlugPtr plug = CreatePlug(module, host, round + 1);
    plug->IdleTick();
    // Text measured: the font cache opens fontconfig, a face and renders glyphs.
    EXPECT_GT(plug->HandleMessage(tmMeasureText, 0, reinterpret_cast<intptr_t>("1500 Hz")), 10) << round;
    plug.reset();
  }
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "see the leak report above";
#endif
}

#pragma once
// What the host-level tests share: the module's path, a loaded module per
// test, and reading the test module's state lines.
#include <dlfcn.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/HostServices.h"
#include "host/PluginModule.h"

// pixman allocates its implementation table when it is loaded, and fontconfig
// keeps process-wide tables that only its final clean-up frees (which a module
// must not call: the host may use fontconfig too). Unloading them with the
// module looks like a leak to LeakSanitizer; keeping them resident leaves only
// the module's own leaks to be reported.
class PinLeakyDependencies : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* lib : {"libpixman-1.so.0", "libfontconfig.so.1"}) dlopen(lib, RTLD_NOW | RTLD_NODELETE);
  }
};
inline ::testing::Environment* const PinEnvironment = ::testing::AddGlobalTestEnvironment(new PinLeakyDependencies);

inline std::string BuildDir() {
  const char* dir = std::getenv("TAMBER_BUILD_DIR");
  return dir ? dir : "..";
}
inline std::string TestPlugPath() { return BuildDir() + "/tests/tamber-testplug.so"; }

// The test module's own QueryText kinds and HandleMessage ids (tests/testplug).
enum : int32_t {
  qtSubfolder = 1000, qtHostText, qtInstances, qtProgressHook, qtMainWindow,
  qtPathManager, qtHostEvent, qtApplication, qtRenderer, qtTimerTicks,
};
enum : int32_t { tmReportProgress = 1000, tmSetCaption, tmThrow, tmHint, tmMeasureText, tmStartTimers };

inline std::string Query(TTamberPlug* Plug, int32_t Kind, int32_t Index = 0) {
  char buf[256] = {};
  Plug->QueryText(Kind, Index, 0, buf);
  buf[255] = 0;
  return buf;
}

inline std::string PtrText(const void* p) { return std::to_string(reinterpret_cast<uintptr_t>(p)); }

inline std::vector<int32_t> MessageIds(const std::vector<THostCall>& Calls) {
  std::vector<int32_t> ids;
  for (const THostCall& c : Calls)
    if (c.Op == THostOp::HostMessage) ids.push_back(c.Id);
  return ids;
}

// Every test gets the module freshly loaded: its units start at load and are
// cleaned up when the test closes it.
class TestPlugFixture : public ::testing::Test {
 protected:
  void SetUp() override { Module = std::make_unique<TPluginModule>(TestPlugPath()); }
  void TearDown() override { Module.reset(); }

  TPlugPtr Create(TReferenceHost& Host, intptr_t Tag) { return CreatePlug(*Module, Host, Tag); }

  std::unique_ptr<TPluginModule> Module;
};

// A locale whose decimal separator is a comma, for the C library and for C++
// streams; restored afterwards.
class CommaLocale {
 public:
  CommaLocale() {
    struct Comma : std::numpunct<char> {
      char do_decimal_point() const override { return ','; }
    };
    FCxx = std::locale::global(std::locale(std::locale::classic(), new Comma));
    FOld = std::setlocale(LC_NUMERIC, nullptr);
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name)) return;
    // No comma locale installed: build one in a temporary folder.
    const std::string dir = testing::TempDir() + "tamber-locale-" + std::to_string(getpid());
    const std::string src = dir + "/comma.src";
    const std::string cmd = "mkdir -p '" + dir + "' && printf 'LC_NUMERIC\\ndecimal_point \",\"\\nthousands_sep \".\"\\n"
                            "grouping 3;3\\nEND LC_NUMERIC\\n' > '" + src + "' && localedef -c -i '" + src +
                            "' -f ANSI_X3.4-1968 '" + dir + "/comma' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    setenv("LOCPATH", dir.c_str(), 1);
    std::setlocale(LC_NUMERIC, "comma");
    unsetenv("LOCPATH");
    FMade = dir;
  }
  ~CommaLocale() {
    std::setlocale(LC_NUMERIC, FOld.c_str());
    std::locale::global(FCxx);
    if (!FMade.empty()) (void)std::system(("rm -rf '" + FMade + "'").c_str());
  }
  // The C library formats with a comma (else only the C++ locale is set).
  bool C() const {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 1.5);
    return std::string(buf) == "1,5";
  }

 private:
  std::locale FCxx;
  std::string FOld;
  std::string FMade;  // the folder of a locale built for the test
};

// The reference host's command line: the input is its words, NUL apart, and
// RunHost answers one of its exit codes. The module loader is cut off (no
// word may name a library to load) and every word is a name inside the
// scratch folder, so that no command reads or writes anything outside it.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "host/HostCommands.h"
#include "host/PluginModule.h"

// Linked with --wrap=dlopen: the host's loader checks a file and stops at the load.
extern "C" void* __wrap_dlopen(const char*, int) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static std::FILE* sink = [] {
    FUZZ_CHECK(::chdir(FuzzScratchDir().c_str()) == 0, "cannot enter the scratch folder");
    return std::fopen("/dev/null", "w");
  }();
  std::vector<std::string> words{"tamber-host"};
  const char* p = reinterpret_cast<const char*>(Data);
  const char* end = p + Size;
  while (p < end && words.size() < 64) {
    const char* stop = static_cast<const char*>(std::memchr(p, 0, size_t(end - p)));
    if (!stop) stop = end;
    words.emplace_back(p, stop);
    p = stop + 1;
  }
  for (const std::string& w : words)
    if (w.find('/') != std::string::npos) return -1;  // not kept in the corpus
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int code = RunHost(int(words.size()), argv.data(), sink, sink);
  FUZZ_CHECK(code >= heOk && code <= 64, "an exit code outside the host's table");
  return 0;
}

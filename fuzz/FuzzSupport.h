#pragma once
// What the fuzz targets share: a check that stops the run with a message (the
// fuzzer then keeps the input), a private scratch folder for readers that take
// file names, and whole-file helpers.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

[[noreturn]] inline void FuzzFail(const char* File, int Line, const char* What) {
  std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", File, Line, What);
  std::abort();
}
#define FUZZ_CHECK(Condition, What) \
  do {                              \
    if (!(Condition)) FuzzFail(__FILE__, __LINE__, What); \
  } while (0)

// A folder of this process's own, removed at exit; parallel workers never share one.
inline const std::string& FuzzScratchDir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tamber-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) FuzzFail(__FILE__, __LINE__, "no scratch folder");
    static std::string removeAtExit;
    removeAtExit = pattern;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(removeAtExit, ec);
    });
    return pattern;
  }();
  return dir;
}

inline void FuzzWriteFile(const std::string& Path, const uint8_t* Data, size_t Size) {
  std::ofstream f(Path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(Data), std::streamsize(Size));
  FUZZ_CHECK(f.good(), "cannot write a scratch file");
}

inline std::string FuzzReadFile(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// The settings file: any file loads or gives an empty store with a reason,
// and a loaded store saves to a file that loads back and saves the same.
#include <string>

#include "fuzz/FuzzSupport.h"
#include "platform/winsys/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static const std::string input = FuzzScratchDir() + "/settings.ini";
  static const std::string saved = FuzzScratchDir() + "/saved.ini";
  static const std::string resaved = FuzzScratchDir() + "/resaved.ini";
  FuzzWriteFile(input, Data, Size);
  if (!SettingsLoadFile(input)) {
    FUZZ_CHECK(!SettingsLoadError().empty(), "a refused file without a reason");
    FUZZ_CHECK(!TSettingsKey::Open(THive::CurrentUser, "Software").has_value(), "a refused file left keys behind");
    return 0;
  }
  FUZZ_CHECK(SettingsSave(saved), "a loaded store cannot be saved");
  const std::string first = FuzzReadFile(saved);
  FUZZ_CHECK(SettingsLoadFile(saved), "the saved store does not load");
  FUZZ_CHECK(SettingsSave(resaved), "a reloaded store cannot be saved");
  FUZZ_CHECK(FuzzReadFile(resaved) == first, "the saved store reads back differently");
  return 0;
}

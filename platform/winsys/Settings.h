#pragma once
// The settings store that stands in for the system registry: two hives of
// keys addressed by "\"-separated paths, each key holding named integer and
// string values. Key paths and value names compare case-insensitively (ASCII),
// keep the spelling they were first written with, and ignore empty
// components ("\A\\B\" is "A\B"). There is one view: the 64-bit view flag is
// accepted and changes nothing.
//
// Backing file: $TAMBER_SETTINGS when set, else $XDG_CONFIG_HOME/tamber/
// settings.ini, else ~/.config/tamber/settings.ini. It is read on first use
// (or at SettingsStartup); a missing, unreadable or corrupt file gives an
// empty store (every reader then falls back to its defaults) and is never
// overwritten without a backup. Writes change memory; SettingsSave writes
// the file. File format, one value per line under a section per key:
//   [HKEY_CURRENT_USER\Software\Velmora\Shared\General]
//   "Main PPI"=dword:00000090
//   "Shared DLLs"="/opt/velmora/shared"
// Names and strings are UTF-8 with \\, \", and line breaks and NULs (\n, \r,
// \0) escaped; lines starting with ';' or '#' and blank lines are ignored.
//
// Key providers synthesise the values of one key at read time (the fonts
// layer supplies the installed-font list this way); stored values of the same
// name win over provided ones.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class THive { CurrentUser, LocalMachine };

inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_WOW64_64KEY = 0x0100;
inline constexpr uint32_t KEY_WOW64_32KEY = 0x0200;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;

enum class TSettingsType { Integer, String };

struct TSettingsValue {
  std::string Name;
  TSettingsType Type = TSettingsType::Integer;
  int32_t Int = 0;       // Integer values
  std::string Str;       // String values
  friend bool operator==(const TSettingsValue&, const TSettingsValue&) = default;
};

// An open key, read-only. It reads the store live (later writes are seen).
class TSettingsKey {
 public:
  // Empty when neither the store nor a provider has that key.
  static std::optional<TSettingsKey> Open(THive hive, std::string_view path, uint32_t access = KEY_READ);

  bool ValueExists(std::string_view name) const;
  // Empty when the value is missing or of the other type.
  std::optional<int32_t> ReadInteger(std::string_view name) const;
  std::optional<std::string> ReadString(std::string_view name) const;
  // Every value with its data: stored ones in the order written, then the
  // providers' values whose names are not stored.
  std::vector<TSettingsValue> Values() const;

  THive Hive() const { return FHive; }
  const std::string& Path() const { return FPath; }

 private:
  TSettingsKey(THive hive, std::string path) : FHive(hive), FPath(std::move(path)) {}
  THive FHive;
  std::string FPath;
};

// ---- Writing (tests and tools); keys are created as needed ----
// False for an empty path or value name, or a path holding a line break or a
// NUL (the store is left unchanged).
bool SettingsWriteInteger(THive hive, std::string_view path, std::string_view name, int32_t value);
bool SettingsWriteString(THive hive, std::string_view path, std::string_view name, std::string_view value);
bool SettingsDeleteValue(THive hive, std::string_view path, std::string_view name);
// Deletes the key and every key below it.
bool SettingsDeleteKey(THive hive, std::string_view path);

// ---- Key providers ----
using TKeyProvider = std::function<std::vector<TSettingsValue>()>;
// Answers an id > 0. Several providers may serve one key; their values are
// listed in registration order (the first of a name wins).
int SettingsRegisterKeyProvider(THive hive, std::string_view path, TKeyProvider provider);
void SettingsUnregisterKeyProvider(int id);

// ---- The backing file ----
// The file the store uses ("" when no location can be found).
std::string SettingsFilePath();
// Unit start-up: loads the backing file once (later calls do nothing).
void SettingsStartup();
// Unit clean-up: frees the store (unsaved changes are dropped) and the key
// providers; the next use reads the file again.
void SettingsCleanup();
// Reads the given file in place of everything stored. False (and an empty
// store) for a missing, unreadable or corrupt file; see SettingsLoadError.
bool SettingsLoadFile(const std::string& path);
// Why the last load gave an empty store ("" after a good load).
std::string SettingsLoadError();
// Writes the store to its backing file (or the given one) through a temporary
// file and a rename. A file that failed to load as corrupt is first kept as
// "<file>.corrupt". False when nothing could be written.
bool SettingsSave(const std::string& path = {});

// Test override: while alive the store is an empty in-memory one that never
// touches a file; the previous store comes back on destruction. Providers are
// not affected. Overrides nest.
class TSettingsOverride {
 public:
  TSettingsOverride();
  ~TSettingsOverride();
  TSettingsOverride(const TSettingsOverride&) = delete;
  TSettingsOverride& operator=(const TSettingsOverride&) = delete;

 private:
  void* FSaved;
};

// Pure helpers, exposed for tests.
// Components of a path with empty ones dropped.
std::vector<std::string> SettingsSplitPath(std::string_view path);
bool SettingsNameEquals(std::string_view a, std::string_view b);

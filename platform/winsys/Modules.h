#pragma once
// Library loading. The maker's shared libraries are linked into the module;
// each layer that replaces one registers its export table at start-up, and
// LoadLibrary/GetProcAddress/FreeLibrary resolve against those tables. A
// library is known by its file name alone (folder stripped, "\" or "/"),
// compared case-insensitively after the 64-bit name rule, so "GlyphDepot",
// "GlyphDepot.dll", "GlyphDepot_x64.dll" and "C:\x\GlyphDepot_x64.dll" are one
// library. The system libraries "user32.dll" and "shcore.dll" are always
// present and offer the run-time looked-up functions of TouchInput.h and
// Desktop.h (null while their test switches report them missing).
// Thread-safe.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winsys/WinTypes.h"

using FARPROC = void*;

struct TModuleExport {
  const char* Name;
  FARPROC Proc;
};

// Registers (or replaces) the export table of a library. The names are
// copied. Call from the layer's start-up step.
void RegisterModuleExports(std::string_view library, std::span<const TModuleExport> exports);
void UnregisterModuleExports(std::string_view library);

// A handle per loaded library, counted: every LoadLibrary needs a
// FreeLibrary. 0 for an unknown or missing library (see GetLastModuleError).
HMODULE LoadLibrary(const char* fileName);
// A loaded library's handle without counting a load; 0 when not loaded.
// The system libraries are always loaded.
HMODULE GetModuleHandle(const char* fileName);
// Exact export name; null when absent or the handle is not loaded.
FARPROC GetProcAddress(HMODULE module, const char* procName);
// FALSE for a handle that is not loaded. The last free unloads it.
BOOL FreeLibrary(HMODULE module);
// Why the last LoadLibrary on this thread failed ("" after a success).
std::string GetLastModuleError();

// Kept for the load, as the system keeps them; nothing here depends on them.
BOOL SetDllDirectory(const char* folder);
std::string GetDllDirectory();
inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;
UINT SetErrorMode(UINT mode);  // answers the previous mode

// Test switch: a missing library cannot be loaded (handles already loaded
// stay valid).
void SetModuleMissing(std::string_view library, bool missing);
// Drops every missing mark, load count and registered table.
void ResetModules();
// Unit clean-up: the same; cleaned up after every unit that registers tables.
void ModulesCleanup();

// ---- Name rules and search order (pure) ----
// Adds ".dll" to a name without extension; for 64-bit builds the extension
// is then replaced by "_x64.dll" unless the name already ends so (any case).
// Only the file part of a path is looked at; the folder is kept.
std::string ModuleFileName(std::string_view name, bool build64 = true);
// The file part of a path, split at the last "\" or "/".
std::string_view ModuleBaseName(std::string_view path);
// The folder part including its trailing separator ("" when there is none).
std::string_view ModuleFolder(std::string_view path);
// Candidate folders, in order: the shared data folder (when that setting is
// missing or empty, the engine folder), the folder of the engine library,
// the host executable's folder. Empty candidates are left out; each folder
// ends with a separator ("\" added when it has none).
std::vector<std::string> ModuleSearchFolders(const std::optional<std::string>& sharedDataFolder,
                                             const std::optional<std::string>& engineLibrary,
                                             const std::string& hostFolder);
// The first folder + fileName for which exists(path) answers true, else the
// bare fileName.
template <class Exists>
std::string ChooseModulePath(const std::string& fileName, const std::vector<std::string>& folders, Exists exists) {
  for (const std::string& folder : folders) {
    std::string path = folder + fileName;
    if (exists(path)) return path;
  }
  return fileName;
}
// The folder of the running executable with a trailing separator (from the
// system; "" when it cannot be read).
std::string HostExecutableFolder();

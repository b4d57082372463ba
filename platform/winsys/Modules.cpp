/*
 * Resolves library and function names against export tables that other layers register, plus three
 * system libraries whose functions come from resolver code instead of a table. LibraryKey reduces
 * each name to one key, under which the shared state holds table, handle and load count, guarded
 * by one mutex. A table must be registered before LoadLibrary can find it; GetProcAddress then
 * looks names up through the handle until the last FreeLibrary makes it invalid. The functions at
 * the end work out file names and candidate folders and touch no shared state.
 */
#include "platform/winsys/Modules.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include <map>
#include <mutex>
#include <set>

#include "platform/winsys/Desktop.h"
#include "platform/winsys/TouchInput.h"

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

std::string FoldString(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Fold(c);
  return r;
}

// Only s is folded, so suffix must be given in lower case. The size test keeps the substring from
// starting before the text.
bool EndsWithFolded(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && FoldString(s.substr(s.size() - suffix.size())) == suffix;
}

// One key per library: file part, ".dll" added, case folded, "_x64.dll" read
// as ".dll" (the name rule's two spellings of one library).
std::string LibraryKey(std::string_view name) {
  std::string base(ModuleBaseName(name));
  if (base.empty()) return {};
  // Any dot counts as an extension: "glyph.bin" stays as it is, "glyph" becomes "glyph.dll".
  if (base.find('.') == std::string::npos) base += ".dll";
  std::string key = FoldString(base);
  // "GlyphDepot_x64.dll" is folded to 18 characters here; the last 8 are replaced from position
  // 10, giving "glyphdepot.dll".
  if (EndsWithFolded(key, "_x64.dll")) key.replace(key.size() - 8, 8, ".dll");
  return key;
}

using TSystemResolver = FARPROC (*)(std::string_view proc);

FARPROC ResolveUser32(std::string_view proc) {
  const TTouchFunctions touch = LookupTouchFunctions();
  if (proc == "GetTouchInputInfo") return reinterpret_cast<FARPROC>(touch.GetTouchInputInfo);
  if (proc == "CloseTouchInputHandle") return reinterpret_cast<FARPROC>(touch.CloseTouchInputHandle);
  if (proc == "RegisterTouchWindow") return reinterpret_cast<FARPROC>(touch.RegisterTouchWindow);
  if (proc == "UnregisterTouchWindow") return reinterpret_cast<FARPROC>(touch.UnregisterTouchWindow);
  if (proc == "IsTouchWindow") return reinterpret_cast<FARPROC>(touch.IsTouchWindow);
  if (proc == "IsProcessDPIAware") return reinterpret_cast<FARPROC>(LookupIsProcessDPIAware());
  // From here on the names exist only as a group: without touch functions each answers null, just
  // as an unknown name does.
  if (!TouchFunctionsAvailable()) return nullptr;
  if (proc == "RegisterTouchHitTestingWindow") return reinterpret_cast<FARPROC>(&RegisterTouchHitTestingWindow);
  if (proc == "EvaluateProximityToRect") return reinterpret_cast<FARPROC>(&EvaluateProximityToRect);
  if (proc == "PackTouchHitTestingProximityEvaluation")
    return reinterpret_cast<FARPROC>(&PackTouchHitTestingProximityEvaluation);
  if (proc == "SetGestureConfig") return reinterpret_cast<FARPROC>(&SetGestureConfig);
  if (proc == "GetGestureInfo") return reinterpret_cast<FARPROC>(&GetGestureInfo);
  if (proc == "CloseGestureInfoHandle") return reinterpret_cast<FARPROC>(&CloseGestureInfoHandle);
  return nullptr;
}

FARPROC ResolveShcore(std::string_view proc) {
  if (proc == "GetDpiForMonitor") return reinterpret_cast<FARPROC>(LookupGetDpiForMonitor());
  return nullptr;
}

FARPROC ResolveDwmapi(std::string_view proc) {
  if (proc == "DwmIsCompositionEnabled") return reinterpret_cast<FARPROC>(&DwmIsCompositionEnabled);
  if (proc == "DwmGetCompositionTimingInfo") return reinterpret_cast<FARPROC>(&DwmGetCompositionTimingInfo);
  return nullptr;
}

struct TLibrary {
  std::map<std::string, FARPROC> Exports;
  TSystemResolver System = nullptr;
  uintptr_t Handle = 0;  // 0 while not loaded
  int Loads = 0;
};

struct TModulesState {
  std::mutex Mutex;
  std::map<std::string, TLibrary> Libraries;  // by LibraryKey
  std::set<std::string> Missing;
  // Only counts up, and ResetModules leaves it alone, so an old handle does not come to mean a
  // library loaded later.
  uintptr_t NextHandle = 0x7A0000;
  std::string DllDirectory;
  UINT ErrorMode = 0;
};
TModulesState gModules;

// A fixed buffer: a thread_local with a destructor would keep the module
// loaded until the thread ends, so its clean-up could not run at unload.
thread_local char tLastError[256] = "";

void SetLastModuleError(const std::string& text) {
  // Keeps at most 255 characters, leaving room for the terminating zero.
  const size_t n = std::min(text.size(), sizeof tLastError - 1);
  std::memcpy(tLastError, text.data(), n);
  tLastError[n] = 0;
}

// Needs the mutex held. Lookups call it first because ResetModules empties the map; an entry that
// already has its resolver keeps its handle, so repeated calls change nothing.
void AddSystemLibrariesLocked() {
  const std::pair<const char*, TSystemResolver> kSystem[] = {
      {"user32.dll", &ResolveUser32}, {"shcore.dll", &ResolveShcore}, {"dwmapi.dll", &ResolveDwmapi}};
  for (const auto& [name, resolver] : kSystem) {
    TLibrary& lib = gModules.Libraries[LibraryKey(name)];
    if (lib.System) continue;
    lib.System = resolver;
    lib.Handle = gModules.NextHandle++;
  }
}

TLibrary* FindLoadedLocked(HMODULE module) {
  const uintptr_t h = reinterpret_cast<uintptr_t>(module);
  // Unloaded libraries hold handle 0, so a null module would otherwise match one of them.
  if (h == 0) return nullptr;
  AddSystemLibrariesLocked();
  for (auto& [key, lib] : gModules.Libraries)
    if (lib.Handle == h) return &lib;
  return nullptr;
}

}  // namespace

void RegisterModuleExports(std::string_view library, std::span<const TModuleExport> exports) {
  const std::string key = LibraryKey(library);
  if (key.empty()) return;
  std::lock_guard lock(gModules.Mutex);
  TLibrary& lib = gModules.Libraries[key];
  // Only the table is replaced: a library already loaded keeps its handle and load count. Of
  // duplicate names the last one counts.
  lib.Exports.clear();
  for (const TModuleExport& e : exports)
    if (e.Name && e.Proc) lib.Exports[e.Name] = e.Proc;
}

void UnregisterModuleExports(std::string_view library) {
  std::lock_guard lock(gModules.Mutex);
  auto it = gModules.Libraries.find(LibraryKey(library));
  // A system entry stays. Any other entry goes together with its handle and load count, so handles
  // to it are no longer found.
  if (it != gModules.Libraries.end() && !it->second.System) gModules.Libraries.erase(it);
}

HMODULE LoadLibrary(const char* fileName) {
  const std::string key = fileName ? LibraryKey(fileName) : std::string();
  std::lock_guard lock(gModules.Mutex);
  AddSystemLibrariesLocked();
  if (key.empty()) {
    SetLastModuleError("no library name");
    return nullptr;
  }
  auto it = gModules.Libraries.find(key);
  if (it == gModules.Libraries.end()) {
    SetLastModuleError(std::string("library not found: ") + fileName);
    return nullptr;
  }
  TLibrary& lib = it->second;
  // System libraries count no loads and are answered before the missing marks are looked at, so
  // SetModuleMissing does not affect them.
  if (lib.System) {
    tLastError[0] = 0;
    return reinterpret_cast<HMODULE>(lib.Handle);
  }
  if (gModules.Missing.count(key)) {
    SetLastModuleError(std::string("library missing: ") + fileName);
    return nullptr;
  }
  // Later loads share the first one's handle: two loads leave Loads at 2, and two FreeLibrary
  // calls bring it back to 0.
  if (lib.Loads == 0) lib.Handle = gModules.NextHandle++;
  ++lib.Loads;
  tLastError[0] = 0;
  return reinterpret_cast<HMODULE>(lib.Handle);
}

HMODULE GetModuleHandle(const char* fileName) {
  if (!fileName) return nullptr;
  const std::string key = LibraryKey(fileName);
  std::lock_guard lock(gModules.Mutex);
  AddSystemLibrariesLocked();
  auto it = gModules.Libraries.find(key);
  if (it == gModules.Libraries.end() || it->second.Handle == 0) return nullptr;
  return reinterpret_cast<HMODULE>(it->second.Handle);
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  if (!procName) return nullptr;
  TSystemResolver resolver = nullptr;
  {
    std::lock_guard lock(gModules.Mutex);
    TLibrary* lib = FindLoadedLocked(module);
    if (!lib) return nullptr;
    if (!lib->System) {
      auto it = lib->Exports.find(procName);
      return it == lib->Exports.end() ? nullptr : it->second;
    }
    // Only the resolver pointer leaves the lock, so the lookups it calls run without this mutex
    // held.
    resolver = lib->System;
  }
  return resolver(procName);
}

BOOL FreeLibrary(HMODULE module) {
  std::lock_guard lock(gModules.Mutex);
  TLibrary* lib = FindLoadedLocked(module);
  if (!lib) return FALSE;
  if (lib->System) return TRUE;
  // The handle goes with the last load; loading again gives a new number, so the old one stays
  // invalid.
  if (--lib->Loads == 0) lib->Handle = 0;
  return TRUE;
}

std::string GetLastModuleError() { return std::string(tLastError); }

BOOL SetDllDirectory(const char* folder) {
  std::lock_guard lock(gModules.Mutex);
  gModules.DllDirectory = folder ? folder : "";
  return TRUE;
}

std::string GetDllDirectory() {
  std::lock_guard lock(gModules.Mutex);
  return gModules.DllDirectory;
}

UINT SetErrorMode(UINT mode) {
  std::lock_guard lock(gModules.Mutex);
  const UINT old = gModules.ErrorMode;
  gModules.ErrorMode = mode;
  return old;
}

void SetModuleMissing(std::string_view library, bool missing) {
  const std::string key = LibraryKey(library);
  std::lock_guard lock(gModules.Mutex);
  // The mark is kept by key and needs no registered table, so it can be set before registration.
  if (missing)
    gModules.Missing.insert(key);
  else
    gModules.Missing.erase(key);
}

void ResetModules() {
  std::lock_guard lock(gModules.Mutex);
  gModules.Libraries.clear();
  gModules.Missing.clear();
  std::string().swap(gModules.DllDirectory);
  gModules.ErrorMode = 0;
}

void ModulesCleanup() { ResetModules(); }

// ---- Name rules and search order ----

std::string_view ModuleBaseName(std::string_view path) {
  // Whichever separator comes last counts: "a/b\c" gives "c", and a path ending in a separator
  // gives an empty name.
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

std::string_view ModuleFolder(std::string_view path) {
  const size_t sep = path.find_last_of("\\/");
  return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

std::string ModuleFileName(std::string_view name, bool build64) {
  const std::string_view folder = ModuleFolder(name);
  std::string base(ModuleBaseName(name));
  if (base.empty()) return std::string(name);
  size_t dot = base.rfind('.');
  if (dot == std::string::npos) {
    base += ".dll";
    dot = base.size() - 4;
  }
  // For "C:\x\Glyph.bin" dot is 5, so the result is "C:\x\Glyph_x64.dll". A name already ending in
  // "_X64.DLL" keeps its spelling.
  if (build64 && !EndsWithFolded(base, "_x64.dll")) base = base.substr(0, dot) + "_x64.dll";
  return std::string(folder) + base;
}

std::vector<std::string> ModuleSearchFolders(const std::optional<std::string>& sharedDataFolder,
                                             const std::optional<std::string>& engineLibrary,
                                             const std::string& hostFolder) {
  auto withSeparator = [](std::string f) {
    if (!f.empty() && f.back() != '\\' && f.back() != '/') f += '\\';
    return f;
  };
  const std::string engineFolder = engineLibrary ? std::string(ModuleFolder(*engineLibrary)) : std::string();
  // When the engine folder stands in for the shared one it is listed twice, which does not change
  // the path ChooseModulePath picks.
  const std::string shared = sharedDataFolder && !sharedDataFolder->empty() ? *sharedDataFolder : engineFolder;
  std::vector<std::string> folders;
  for (const std::string& f : {shared, engineFolder, hostFolder})
    if (!f.empty()) folders.push_back(withSeparator(f));
  return folders;
}

std::string HostExecutableFolder() {
  char buf[4096];
  // readlink adds no terminating zero, so its answer n is what marks the end of the text.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return std::string(ModuleFolder(std::string_view(buf, size_t(n))));
}

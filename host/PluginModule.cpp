#include "host/PluginModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

TPluginModule::TPluginModule(const std::string& Path) : FPath(Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0)
    throw THostError(heNoModule, "cannot open module " + Path + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw THostError(heNoModule, "module " + Path + " is not a file");
  // A name without a slash would be searched for on the library path, not opened as given.
  std::string open = Path.find('/') == std::string::npos ? "./" + Path : Path;
  ::dlerror();
  FHandle = ::dlopen(open.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char* why = ::dlerror();
    throw THostError(heNoModule, "cannot load module " + Path + ": " + (why ? why : "unknown error"));
  }
  ::dlerror();
  void* entry = ::dlsym(FHandle, CreatePlugInstanceName);
  if (!entry) {
    ::dlclose(FHandle);
    FHandle = nullptr;
    throw THostError(heNoEntry, "module " + Path + " does not export " + CreatePlugInstanceName);
  }
  FEntry = reinterpret_cast<TCreatePlugInstance>(entry);
}

TPluginModule::~TPluginModule() {
  if (FHandle) ::dlclose(FHandle);
}

TPlugPtr CreatePlug(const TPluginModule& Module, THostServices& Host, intptr_t Tag) {
  TTamberPlug* plug = Module.Entry()(&Host, Tag);
  if (!plug) throw THostError(heNoObject, "module " + Module.Path() + " answered no plugin object");
  return TPlugPtr(plug);
}

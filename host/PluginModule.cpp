/*
 * Loads a plugin module from disk and makes plugin objects from it. The file is vetted first, then
 * opened with dlopen, and its entry function is looked up once and kept for CreatePlug. Each
 * failure raises THostError with its own reason, and the library stays loaded for as long as the
 * TPluginModule lives.
 */
#include "host/PluginModule.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The loader maps every loadable segment of the file; one that reaches past the
// end (a truncated copy) faults inside dlopen instead of failing. Answers why the
// file cannot be a module, or "" when its program headers lie inside it.
std::string CheckElfSegments(const std::string& Path, uint64_t FileSize) {
  const int fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  auto readAt = [fd](void* Buffer, size_t Count, uint64_t Offset) {
    // A short read counts as a failure, so a header is used only when it was read whole.
    return ::pread(fd, Buffer, Count, off_t(Offset)) == ssize_t(Count);
  };
  std::string why;
  Elf64_Ehdr eh{};
  if (FileSize < sizeof eh || !readAt(&eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0) {
    why = "not an ELF file";
  } else if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB) {
    why = "not a 64-bit little-endian ELF file";
  } else if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 ||
             eh.e_phoff > FileSize || uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr) > FileSize - eh.e_phoff) {
    why = "its program headers lie outside the file (truncated?)";
  } else {
    for (unsigned i = 0; i < eh.e_phnum && why.empty(); ++i) {
      Elf64_Phdr ph{};
      if (!readAt(&ph, sizeof ph, eh.e_phoff + uint64_t(i) * sizeof ph)) {
        why = "its program headers cannot be read";
      } else if (ph.p_type == PT_LOAD && (ph.p_offset > FileSize || ph.p_filesz > FileSize - ph.p_offset)) {
        why = "loadable segment " + std::to_string(i) + " lies outside the file (truncated?)";
      }
    }
  }
  ::close(fd);
  return why;
}

}  // namespace

TPluginModule::TPluginModule(const std::string& Path) : FPath(Path) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0)
    throw THostError(heNoModule, "cannot open module " + Quoted(Path) + ": " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw THostError(heNoModule, "module " + Quoted(Path) + " is not a file");
  // Must come before dlopen, which runs the module's initializers and can fault on a truncated
  // file.
  if (const std::string why = CheckElfSegments(Path, uint64_t(st.st_size)); !why.empty())
    throw THostError(heNoModule, Quoted(Path) + " is not a module: " + why);
  // A name without a slash would be searched for on the library path, not opened as given.
  std::string open = Path.find('/') == std::string::npos ? "./" + Path : Path;
  ::dlerror();
  // RTLD_NOW makes unresolved symbols fail here with a message instead of at some later call;
  // RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later.
  FHandle = ::dlopen(open.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!FHandle) {
    const char* why = ::dlerror();
    throw THostError(heNoModule, "cannot load module " + Quoted(Path) + ": " + (why ? why : "unknown error"));
  }
  ::dlerror();
  void* entry = ::dlsym(FHandle, CreatePlugInstanceName);
  if (!entry) {
    ::dlclose(FHandle);
    // The destructor does not run when a constructor throws, so the library is closed here by
    // hand.
    FHandle = nullptr;
    throw THostError(heNoEntry, "module " + Quoted(Path) + " does not export " + CreatePlugInstanceName);
  }
  FEntry = reinterpret_cast<TCreatePlugInstance>(entry);
}

TPluginModule::~TPluginModule() {
  if (FHandle) ::dlclose(FHandle);
}

TPlugPtr CreatePlug(const TPluginModule& Module, THostServices& Host, intptr_t Tag) {
  // The plugin receives a pointer to Host, so Host must outlive the object, and so must Module,
  // whose library holds its code.
  TTamberPlug* plug = Module.Entry()(&Host, Tag);
  if (!plug) throw THostError(heNoObject, "module " + Quoted(Module.Path()) + " answered no plugin object");
  return TPlugPtr(plug);
}

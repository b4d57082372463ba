// The module's dynamic symbol table holds exactly one definition a host can
// bind to: the function CreatePlugInstance. Undefined entries (what the module
// imports from libc, libstdc++ and, in sanitizer builds, the sanitizer runtime)
// are not exports and are not counted; neither are local entries (the section
// symbols the linker may keep). Every defined global, weak or unique entry is.
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/host/HostTestSupport.h"

namespace {

struct TDynSym {
  std::string Name;
  unsigned Bind, Type;
};

// The defined, non-local entries of .dynsym of a 64-bit little-endian ELF file.
std::vector<TDynSym> DefinedDynamicSymbols(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<TDynSym> out;
  if (file.size() < sizeof(Elf64_Ehdr)) return out;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return out;
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
  for (unsigned i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNSYM) continue;
    const char* names = file.data() + sh[sh[i].sh_link].sh_offset;
    const auto* syms = reinterpret_cast<const Elf64_Sym*>(file.data() + sh[i].sh_offset);
    for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Sym); ++k) {
      const Elf64_Sym& s = syms[k];
      const unsigned bind = ELF64_ST_BIND(s.st_info);
      if (s.st_shndx == SHN_UNDEF || bind == STB_LOCAL) continue;
      out.push_back({names + s.st_name, bind, unsigned(ELF64_ST_TYPE(s.st_info))});
    }
  }
  return out;
}

}  // namespace

class ModuleExports : public ::testing::TestWithParam<const char*> {};

// The framework's test module and the equalizer.
TEST_P(ModuleExports, ExactlyCreatePlugInstance) {
  const std::vector<TDynSym> syms = DefinedDynamicSymbols(BuildDir() + GetParam());
  std::string all;
  for (const TDynSym& s : syms) all += s.Name + " ";
  ASSERT_EQ(syms.size(), 1u) << "defined dynamic symbols: " << all;
  EXPECT_EQ(syms[0].Name, "CreatePlugInstance");
  EXPECT_EQ(syms[0].Type, unsigned(STT_FUNC));
  EXPECT_EQ(syms[0].Bind, unsigned(STB_GLOBAL));
}
INSTANTIATE_TEST_SUITE_P(Modules, ModuleExports, ::testing::Values("/tests/tamber-testplug.so", "/tamber-eq7.so"),
                         [](const auto& info) { return info.index == 0 ? "TestPlug" : "Eq7"; });

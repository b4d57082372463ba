// The equalizer's editor as a host sees it: shown in a window of the host's
// (a handle the module wraps), pictured through message 35, several editors
// at once, and the module working from a folder of its own.
#include <elf.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/host/EqSupport.h"

namespace {

// The editor's picture: width x height pixels, 3 bytes each, bottom-up.
struct TPicture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Bytes;
  // Blue, green, red of editor pixel (x, y).
  uint32_t At(int x, int y) const {
    const uint8_t* p = &Bytes[size_t((Height - 1 - y) * Width + x) * 3];
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  }
};

TPicture Picture(TTamberPlug* Plug, int MaxW, int MaxH) {
  TPicture pic;
  pic.Bytes.assign(size_t(std::max(MaxW, 1)) * size_t(std::max(MaxH, 1)) * 3 + 16, 0xCD);
  PreviewRecord rec{pic.Bytes.data(), MaxW, MaxH, 0, 0, 0};
  EXPECT_EQ(Plug->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&rec)), 0);
  pic.Width = rec.Width;
  pic.Height = rec.Height;
  return pic;
}

constexpr uint32_t PanelBgr = 0x31373B;  // red 49, green 55, blue 59 as blue, green, red bytes

void Show(TTamberPlug* Plug, intptr_t Window) {
  EXPECT_EQ(Plug->HandleMessage(pmEditorWindow, 0, Window), 0);
  Plug->IdleTick();
}

}  // namespace

TEST_F(Eq7Fixture, EditorShownInTheHostsWindowAndPictured) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  EXPECT_EQ(plug->EditorHandle, nullptr) << "no editor window before the host asks";
  TPicture none = Picture(plug.get(), 100, 100);
  EXPECT_EQ(none.Width, 0) << "no editor handle: the record stays";

  Show(plug.get(), 0x5EED);
  ASSERT_NE(plug->EditorHandle, nullptr);
  const TPicture whole = Picture(plug.get(), 1000, 1000);
  ASSERT_EQ(whole.Width, 340);
  ASSERT_EQ(whole.Height, 150);
  EXPECT_EQ(whole.Bytes[340 * 150 * 3], 0xCD) << "nothing written past the picture";
  EXPECT_EQ(whole.At(2, 2), PanelBgr);
  EXPECT_EQ(whole.At(337, 147), PanelBgr);

  // 100 x 100 of the 340 x 150 editor: its top-left corner, the buffer's last
  // row holding the editor's top row.
  TPicture part = Picture(plug.get(), 100, 100);
  ASSERT_EQ(part.Width, 100);
  ASSERT_EQ(part.Height, 100);
  EXPECT_EQ(std::memcmp(&part.Bytes[99 * 100 * 3], &whole.Bytes[size_t(149 * 340 * 3)], 300), 0);
  bool same = true;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) same &= part.At(x, y) == whole.At(x, y);
  EXPECT_TRUE(same);
  EXPECT_EQ(part.Bytes[100 * 100 * 3], 0xCD);

  // A record that cannot be drawn into stays as the host gave it.
  for (PreviewRecord bad : {PreviewRecord{part.Bytes.data(), 0, 100, 0, 0, 0},
                            PreviewRecord{part.Bytes.data(), 100, -1, 0, 0, 0},
                            PreviewRecord{part.Bytes.data(), 100, 100, 0, 5, 0}}) {
    const PreviewRecord before = bad;
    EXPECT_EQ(plug->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&bad)), 0);
    EXPECT_EQ(std::memcmp(&before, &bad, sizeof bad), 0);
  }
  EXPECT_EQ(plug->HandleMessage(pmEditorPicture, 0, 0), 0);
  EXPECT_EQ(plug->HandleMessage(pmMenuNavigate, 10, 1), 0) << "no menu open";

  // Hidden again: the panel goes back into its form; the handle stays known.
  EXPECT_EQ(plug->HandleMessage(pmEditorWindow, 0, 0), 0);
  EXPECT_NE(plug->EditorHandle, nullptr);
}

TEST_F(Eq7Fixture, TwoEditorsAtOnceShareTheModule) {
  TReferenceHost host1, host2;
  TPlugPtr a = Create(host1, 1), b = Create(host2, 2);
  // Set before the editor is shown, the slider stands at its value at once.
  b->AccessParameter(0, -1800, pfSet | pfUpdateControl);
  Show(a.get(), 0xA1);
  Show(b.get(), 0xB2);
  EXPECT_NE(a->EditorHandle, b->EditorHandle);
  const TPicture pa = Picture(a.get(), 340, 150), pb = Picture(b.get(), 340, 150);
  ASSERT_EQ(pa.Width, 340);
  ASSERT_EQ(pb.Width, 340);
  EXPECT_NE(pa.Bytes, pb.Bytes) << "each editor shows its own levels";
  EXPECT_EQ(a->HandleMessage(pmEditorWindow, 0, 0), 0);
  const TPicture still = Picture(b.get(), 340, 150);
  EXPECT_EQ(still.Bytes, pb.Bytes);
  a.reset();  // disposed while the other editor is shown
  EXPECT_EQ(Picture(b.get(), 340, 150).Bytes, pb.Bytes);
  EXPECT_EQ(b->HandleMessage(pmEditorWindow, 0, 0), 0);
}

// The module's imports are system libraries found by name, with no search
// path of its own; copied alone with its data folder it works the same.
TEST(Eq7Module, SelfContainedInAFolderOfItsOwn) {
  std::ifstream in(Eq7Path(), std::ios::binary);
  const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(file.size(), sizeof(Elf64_Ehdr));
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(file.data());
  const auto* sh = reinterpret_cast<const Elf64_Shdr*>(file.data() + eh->e_shoff);
  std::vector<std::string> needed;
  for (unsigned i = 0; i < eh->e_shnum; ++i) {
    if (sh[i].sh_type != SHT_DYNAMIC) continue;
    const char* names = file.data() + sh[sh[i].sh_link].sh_offset;
    const auto* d = reinterpret_cast<const Elf64_Dyn*>(file.data() + sh[i].sh_offset);
    for (size_t k = 0; k < sh[i].sh_size / sizeof(Elf64_Dyn); ++k) {
      EXPECT_NE(d[k].d_tag, DT_RPATH);
      EXPECT_NE(d[k].d_tag, DT_RUNPATH);
      if (d[k].d_tag == DT_NEEDED) needed.emplace_back(names + d[k].d_un.d_val);
    }
  }
  ASSERT_FALSE(needed.empty());
  for (const std::string& n : needed) {
    EXPECT_EQ(n.find('/'), std::string::npos) << n;
    EXPECT_EQ(n.find("tamber"), std::string::npos) << n;
  }

  namespace fs = std::filesystem;
  const fs::path dir = fs::path(testing::TempDir()) / ("tamber-eq7-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "data");
  fs::copy_file(Eq7Path(), dir / "tamber-eq7.so");
  fs::copy(fs::path(BuildDir()) / "data", dir / "data", fs::copy_options::recursive);
  {
    TPluginModule module((dir / "tamber-eq7.so").string());
    TReferenceHost host;
    TPlugPtr plug = CreatePlug(module, host, 1);
    std::vector<float> buf(64, 0.5f);
    plug->AccessParameter(3, 600, pfSet);
    plug->RenderEffect(buf.data(), buf.data(), 32);
    EXPECT_NE(buf[62], 0.5f);
    Show(plug.get(), 0xC3);
    EXPECT_EQ(Picture(plug.get(), 340, 150).Width, 340);
    plug->HandleMessage(pmEditorWindow, 0, 0);
  }
  fs::remove_all(dir);
}

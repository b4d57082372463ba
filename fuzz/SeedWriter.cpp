// Writes the seed corpora, fuzz/corpus/<target>/seed-*, with the project's own
// writers: the form writer, the settings store, the BMP and PNG writers, the
// equalizer's state. TGA has no writer here: its seeds are a DIB's rows behind
// the 18-byte header. The font seeds are the glyph fonts of data/fonts/, which
// data/fonts/make_glyph_fonts.py makes. Usage: fuzz_seeds CORPUS_DIR SOURCE_DIR
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "editor/SynthForm.h"
#include "editor/SynthRes.h"
#include "graphics/DIBFiles.h"
#include "graphics/DIBmp.h"
#include "host/MemoryStream.h"
#include "platform/classlib/FormReader.h"
#include "platform/winsys/Settings.h"
#include "plugin/TP_Units.h"
#include "plugin/TestPlug.h"
#include "tests/QuietHost.h"

namespace fs = std::filesystem;

namespace {

// Set once by main before the first seed is written. Put resolves each target folder against it,
// so nothing may call Put earlier.
fs::path Corpus;

// Makes the target folder on demand and writes Corpus/Target/seed-Name. "wb" truncates, so a
// second run replaces a seed of the same name. Any failure ends the program with status 1.
void Put(const std::string& Target, const std::string& Name, const void* Data, size_t Size) {
  const fs::path dir = Corpus / Target;
  fs::create_directories(dir);
  std::FILE* f = std::fopen((dir / ("seed-" + Name)).c_str(), "wb");
  // fclose is part of the test because buffered bytes may reach the disk only there, and a full
  // disk would otherwise go unnoticed.
  if (!f || std::fwrite(Data, 1, Size, f) != Size || std::fclose(f) != 0) {
    std::fprintf(stderr, "fuzz_seeds: cannot write %s/%s\n", Target.c_str(), Name.c_str());
    std::exit(1);
  }
}
// Passes the string's size and not a C string, so the NUL bytes in the command line seeds are
// written too.
void Put(const std::string& Target, const std::string& Name, const std::string& Text) {
  Put(Target, Name, Text.data(), Text.size());
}
void Put(const std::string& Target, const std::string& Name, const std::vector<uint8_t>& Bytes) {
  Put(Target, Name, Bytes.data(), Bytes.size());
}

// Writes forms the program already has, then a tree built by hand. It needs a constructed plug,
// because Plug.Form() supplies the first form.
void FormSeeds(TTestPlug& Plug) {
  Put("form_text", "editor.txt", WriteComponentResText(Plug.Form()));
  if (SynthResModule) Put("form_text", "resmodule.txt", WriteComponentResText(SynthResModule));
  // Every kind of value the syntax has, through the tree writer.
  TFormObject root;
  root.Name = "Root";
  root.ClassName = "TRoot";
  auto prop = [](std::string Name, TFormValue V) { return TFormProperty{std::move(Name), std::move(V), 0}; };
  TFormValue set;
  set.Type = TValueType::Set;
  set.Set = {"akLeft", "akTop"};
  TFormValue list;
  list.Type = TValueType::List;
  list.List = {TFormValue::String("one"), TFormValue::Integer(-2)};
  TFormValue binary;
  binary.Type = TValueType::Binary;
  binary.Binary = {0x00, 0x7F, 0xFF, 0x42};
  TFormValue items;
  items.Type = TValueType::Collection;
  // The caption mixes an apostrophe with the two UTF-8 bytes of one accented letter. The second
  // item has no properties, which covers the empty collection item.
  items.Items.push_back({{prop("Caption", TFormValue::String("It's \xC3\xA9")), prop("Tag", TFormValue::Integer(7))}});
  items.Items.push_back({});
  // The integer is one above the 32-bit minimum. The caption holds a tab, a quote and a newline,
  // characters that a quoted text value has to treat specially.
  root.Props = {prop("Left", TFormValue::Integer(-2147483647)), prop("Scale", TFormValue::FloatValue(1.25e-3)),
                prop("Caption", TFormValue::String("a\tb'c\n")), prop("Font.Style", set),
                prop("OnClick", TFormValue::Ident("Module.Handler")), prop("Strings", list),
                prop("Data", binary), prop("Items", items)};
  // An inherited object holding an inline one puts both kinds into the text and gives a nesting
  // two levels below the root.
  TFormObject child;
  child.Kind = TFormObjectKind::Inherited;
  child.Name = "Child";
  child.ClassName = "TChild";
  child.Props = {prop("Color", TFormValue::Integer(0x3B3631))};
  TFormObject inner;
  inner.Kind = TFormObjectKind::Inline;
  inner.Name = "Inner";
  inner.ClassName = "TInner";
  child.Children.push_back(inner);
  root.Children.push_back(child);
  Put("form_text", "values.txt", FormObjectToText(root));
}

// Works on the process-wide settings store: load a file that is not there to start empty, fill it,
// save it, copy the saved bytes into the corpus, then clean the store up.
void SettingsSeeds(const fs::path& Scratch) {
  const std::string path = (Scratch / "settings.ini").string();
  SettingsLoadFile((Scratch / "none.ini").string());  // an empty store
  SettingsWriteInteger(THive::CurrentUser, "Software\\Velmora\\Shared\\General", "Main PPI", 144);
  SettingsWriteString(THive::CurrentUser, "Software\\Velmora\\Shared\\General", "Shared DLLs", "/opt/velmora/shared");
  // Name and value carry characters that need escaping: quote, backslash, line feed, carriage
  // return and NUL. The length 15 is given because a plain C string would end at the NUL after 11
  // characters.
  SettingsWriteString(THive::LocalMachine, "Software\\Tamber\\7 Band EQ", "Quote \"and\\ back",
                      std::string("line\nbreak\r\0nul", 15));
  // The smallest 32-bit integer, written as a subtraction because 2147483648 does not fit an int
  // literal.
  SettingsWriteInteger(THive::LocalMachine, "Software\\Tamber\\7 Band EQ", "Negative", -2147483647 - 1);
  if (!SettingsSave(path)) {
    std::fprintf(stderr, "fuzz_seeds: the settings store cannot be saved\n");
    std::exit(1);
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::string text;
  // c is an int so that a byte 0xFF stays distinct from EOF.
  for (int c; (c = std::fgetc(f)) != EOF;) text += char(c);
  std::fclose(f);
  Put("settings_file", "store.ini", text);
  SettingsCleanup();
}

// A small picture with every channel varying, at 32 bits.
std::unique_ptr<TDIB> Pattern(int W, int H) {
  // Fills blue, green, red and alpha in that byte order. With the sizes used here no product
  // leaves a byte: x = 4, y = 2 gives 160, 120, 102 and 135.
  std::unique_ptr<TDIB> d(new TDIB(W, H, 32));
  const TDIBSharedImage* img = d->SharedImage();
  for (int y = 0; y < H; ++y) {
    uint8_t* row = img->PixelData + y * d->Stride();
    for (int x = 0; x < W; ++x) {
      row[4 * x + 0] = uint8_t(40 * x);
      row[4 * x + 1] = uint8_t(60 * y);
      row[4 * x + 2] = uint8_t(17 * (x + y));
      row[4 * x + 3] = uint8_t(255 - 30 * x);
    }
  }
  return d;
}

std::vector<uint8_t> Bytes(TMemoryStream& S) { return S.Bytes(); }

// Draws the same kind of pattern for each seed and converts it with SetBitCount before saving. The
// surface unit has to be started before the first TDIB and is shut down after the last one is
// gone.
void ImageSeeds() {
  DIBmpStartup();
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    std::unique_ptr<TDIB> d = Pattern(5, 3);
    d->SetBitCount(bits);
    TMemoryStream s;
    d->SaveToStream(s);
    Put("bmp_file", std::to_string(bits) + "bit.bmp", Bytes(s));
  }
  for (int bits : {24, 32})
    for (int flags : {0, 1}) {
      std::unique_ptr<TDIB> d = Pattern(4, 3);
      d->SetBitCount(bits);
      TMemoryStream s;
      // Bit 0 of the flags selects compression level 0, hence "-stored". SaveToPNG writes RGB for
      // both depths, so the depth in the name is the source surface's.
      d->SaveToPNG(s, flags);
      Put("png_file", std::to_string(bits) + "bit" + (flags ? "-stored" : "") + ".png", Bytes(s));
    }
  // Type 2 TGA: the DIB's rows bottom-up (descriptor 0) or top-down (0x20), a 3-byte identifier.
  for (int bits : {16, 24, 32})
    for (uint8_t desc : {uint8_t(0x00), uint8_t(0x20 | 0x10)}) {
      std::unique_ptr<TDIB> d = Pattern(3, 2);
      d->SetBitCount(bits);
      const int w = d->Width(), h = d->Height(), bpp = bits / 8;
      // Fields not set below stay zero. Width and height need only their low bytes, as the pattern
      // is 3 by 2.
      std::vector<uint8_t> f(18, 0);
      f[0] = 3;
      f[2] = 2;
      f[12] = uint8_t(w);
      f[14] = uint8_t(h);
      // 16-bit pixels are declared as depth 15; the reader treats 15 and 16 alike, as two bytes
      // per pixel.
      f[16] = uint8_t(bits == 16 ? 15 : bits);
      f[17] = desc;
      f.insert(f.end(), {'i', 'd', '!'});
      // DIB rows are stored bottom-up.
      for (int r = 0; r < h; ++r) {
        // Steps by the stride but copies only w * bpp bytes, since TGA rows have no padding: at 24
        // bits that is 9 bytes of a 12-byte row.
        const uint8_t* row = d->SharedImage()->PixelData + (desc & 0x20 ? h - 1 - r : r) * d->Stride();
        f.insert(f.end(), row, row + w * bpp);
      }
      Put("tga_file", std::to_string(bits) + "bit" + (desc ? "-topright" : "") + ".tga", f);
    }
  DIBmpCleanup();
}

// Takes just the two font extensions and keeps the whole file name in the seed's name, so fonts
// that differ only in extension do not overwrite each other.
void FontSeeds(const fs::path& Source) {
  for (const fs::directory_entry& e : fs::directory_iterator(Source / "data" / "fonts")) {
    const std::string ext = e.path().extension().string();
    if (ext != ".vrfont" && ext != ".idudir") continue;
    std::FILE* f = std::fopen(e.path().c_str(), "rb");
    std::vector<uint8_t> b;
    for (int c; (c = std::fgetc(f)) != EOF;) b.push_back(uint8_t(c));
    std::fclose(f);
    Put("font_file", e.path().filename().string(), b);
  }
}

void HostCliSeeds() {
  const std::vector<std::pair<std::string, std::vector<std::string>>> lines = {
      {"help", {"--help"}},
      {"info", {"info", "tamber-eq7.so"}},
      {"options", {"--trace", "--answer", "13=5", "--answer", "29=", "--answer", "46=0x10", "--menu-entry",
                   "3:Learn", "info", "m.so"}},
      {"bad-answer", {"--answer", "71", "info", "m.so"}},
      {"state", {"state", "m.so", "--load", "s.state"}},
      {"process", {"process", "m.so", "in.wav", "out.wav", "--band", "3=-4.5", "--block", "64"}},
  };
  for (const auto& [name, words] : lines) {
    std::string joined;
    // Joins the words with NUL, which cannot occur inside a command line argument, and puts none
    // before the first or after the last: "info", NUL, "tamber-eq7.so".
    for (size_t i = 0; i < words.size(); ++i) joined += (i ? std::string(1, '\0') : "") + words[i];
    Put("host_cli", name, joined);
  }
}

void StateSeeds(TTestPlug& Plug) {
  const std::vector<std::pair<std::string, std::vector<int32_t>>> sets = {
      {"flat", {0, 0, 0, 0, 0, 0, 0}},
      {"curve", {-1800, -600, 250, 1800, 5, -1, 1200}},
  };
  for (const auto& [name, levels] : sets) {
    // Each set must hold at least BandCount levels, because they are indexed by band. "curve"
    // includes both ends of the range, -1800 and 1800.
    for (int i = 0; i < TTestPlug::BandCount; ++i) Plug.AccessParameter(i, levels[size_t(i)], pfSet);
    THostMemoryStream s;
    Plug.TransferState(&s, true);
    Put("state_load", name + ".state", s.Data());
    // Also cuts this state after 19 bytes, so that the loader meets one that ends too early.
    if (name == "curve")
      Put("state_load", "truncated.state", std::vector<uint8_t>(s.Data().begin(), s.Data().begin() + 19));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fuzz_seeds CORPUS_DIR SOURCE_DIR\n");
    return 2;
  }
  Corpus = argv[1];
  // The process id keeps the scratch folders of simultaneous runs apart.
  const fs::path scratch = fs::temp_directory_path() / ("tamber-seeds-" + std::to_string(::getpid()));
  fs::create_directories(scratch);
  // Comes before the first settings call and the module start; the 1 replaces a value inherited
  // from the environment.
  setenv("TAMBER_SETTINGS", (scratch / "module-settings.ini").c_str(), 1);
  SettingsSeeds(scratch);
  ImageSeeds();
  FontSeeds(argv[2]);
  HostCliSeeds();
  {
    // The host is declared before the plug that keeps its address, and outlives it: the plug is
    // disposed of and the module cleaned up before the block ends.
    TQuietHost host;
    EnsureModuleStarted(TTestPlug::ClassUnits);
    TTestPlug* plug = new TTestPlug(&host, 1);
    FormSeeds(*plug);
    StateSeeds(*plug);
    plug->Dispose();
    ModuleCleanup();
  }
  fs::remove_all(scratch);
  return 0;
}

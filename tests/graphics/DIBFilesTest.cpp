// The surface's files: BMP, PNG and TGA read pixel for pixel against what
// another program decodes, written files read back by that program, bad
// files refused with the surface kept, depth conversion, shared palettes,
// form data and the clipboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/DIBFiles.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/Clipbrd.h"
#include "platform/classlib/Canvas.h"
#include "platform/winsys/Gdi.h"
#include "tests/graphics/DIBTestEnv.h"

namespace {

using Files = DIBTest;

std::vector<uint8_t> ReadAll(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void WriteAll(const std::string& Path, const std::vector<uint8_t>& Data) {
  std::ofstream f(Path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(Data.data()), std::streamsize(Data.size()));
}

std::string TempPath(const std::string& Name) {
  return ::testing::TempDir() + "dibfiles_" + std::to_string(getpid()) + "_" + Name;
}

bool Shell(const std::string& Command) { return std::system(Command.c_str()) == 0; }

const char* kConvert = "/usr/bin/convert-im6.q16";
const char* kPython = "/usr/bin/python3";

bool HaveOtherPrograms() {
  return access(kConvert, X_OK) == 0 &&
         Shell(std::string(kPython) + " -c 'import PIL' >/dev/null 2>&1");
}

// A copy at 32 bits: indexed and packed pixels through the table and the masks.
std::unique_ptr<TDIB> As32(TDIB& D) {
  std::unique_ptr<TDIB> c(new TDIB(D.Width(), D.Height(), 32));
  D.DrawTo(c.get(), 0, 0, RECT{0, 0, D.Width(), D.Height()});
  return c;
}

// Straight RGBA bytes of the surface's pixels, as ImageMagick's RGBA output lays them.
std::vector<uint8_t> Rgba(TDIB& D) {
  auto c = As32(D);
  std::vector<uint8_t> out;
  for (int y = 0; y < c->Height(); ++y)
    for (int x = 0; x < c->Width(); ++x) {
      const uint32_t v = c->GetPixel(x, y);
      out.insert(out.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)});
    }
  return out;
}

// What ImageMagick decodes from a file, straight RGBA.
std::vector<uint8_t> Decoded(const std::string& Path) {
  const std::string ref = Path + ".ref";
  if (!Shell(std::string(kConvert) + " '" + Path + "' -depth 8 RGBA:'" + ref + "' 2>/dev/null")) return {};
  auto v = ReadAll(ref);
  std::remove(ref.c_str());
  return v;
}

// --- Bitmap-info blocks built by hand for the refusals.
struct TBmp {
  int32_t W = 3, H = 2;
  uint16_t Bits = 8;
  uint32_t Compression = 0, Used = 0, SizeImage = 0;
  uint32_t HeaderSize = 40;
  std::vector<uint32_t> Masks;
  int Colors = 256;
  std::vector<uint8_t> Pixels;  // empty: zero rows of the right size
};

void Le(std::vector<uint8_t>& v, uint32_t x, int n) {
  for (int i = 0; i < n; ++i) v.push_back(uint8_t(x >> (8 * i)));
}

std::vector<uint8_t> BmpFile(const TBmp& b) {
  std::vector<uint8_t> info;
  Le(info, b.HeaderSize, 4);
  if (b.HeaderSize == 12) {
    Le(info, uint32_t(b.W), 2);
    Le(info, uint32_t(b.H), 2);
    Le(info, 1, 2);
    Le(info, b.Bits, 2);
  } else {
    Le(info, uint32_t(b.W), 4);
    Le(info, uint32_t(b.H), 4);
    Le(info, 1, 2);
    Le(info, b.Bits, 2);
    Le(info, b.Compression, 4);
    Le(info, b.SizeImage, 4);
    Le(info, 0, 4);  // densities
    Le(info, 0, 4);
    Le(info, b.Used, 4);
    Le(info, 0, 4);
    info.resize(b.HeaderSize, 0);
  }
  for (uint32_t m : b.Masks) Le(info, m, 4);
  for (int i = 0; i < b.Colors; ++i) Le(info, uint32_t(i * 0x010101), b.HeaderSize == 12 ? 3 : 4);
  std::vector<uint8_t> px = b.Pixels;
  if (px.empty()) px.assign(size_t((b.W * b.Bits + 31) / 32 * 4 * std::abs(b.H)), 0x11);
  std::vector<uint8_t> f = {'B', 'M'};
  Le(f, uint32_t(14 + info.size() + px.size()), 4);
  Le(f, 0, 4);
  Le(f, uint32_t(14 + info.size()), 4);
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), px.begin(), px.end());
  return f;
}

void LoadBytes(TDIB& D, const std::vector<uint8_t>& Bytes) {
  TReadOnlyMemoryStream s(Bytes.data(), int64_t(Bytes.size()));
  D.LoadFromStream(s);
}

std::vector<uint8_t> SaveBytes(TDIB& D) {
  TMemoryStream m;
  D.SaveToStream(m);
  return m.Bytes();
}

// A surface with every byte of its rows random (padding left zero).
std::unique_ptr<TDIB> Noise(int W, int H, int Bits, uint32_t Seed) {
  std::unique_ptr<TDIB> d(new TDIB(W, H, Bits));
  std::mt19937 rng(Seed);
  const int rowBytes = (W * Bits + 7) / 8;
  for (int y = 0; y < H; ++y) {
    uint8_t* p = d->SharedImage()->PixelData + y * d->Stride();
    for (int i = 0; i < rowBytes; ++i) p[i] = uint8_t(rng());
    if (Bits < 8 && (W * Bits) % 8) p[rowBytes - 1] &= uint8_t(0xFF << (8 - (W * Bits) % 8));
    if (Bits == 16)
      for (int x = 0; x < W; ++x) p[2 * x + 1] &= 0x7F;  // 5-5-5 leaves the top bit clear
  }
  return d;
}

// --- Files made by other programs.

class ExternalFixtures : public Files {
 protected:
  static void SetUpTestSuite() {
    if (!HaveOtherPrograms()) return;
    const char* src = std::getenv("TAMBER_SOURCE_DIR");
    const std::string script = std::string(src ? src : TAMBER_SOURCE_DIR_FALLBACK) +
                               "/tests/graphics/make_bitmap_fixtures.py";
    Dir = TempPath("fixtures");
    Made = Shell("rm -rf '" + Dir + "' && mkdir -p '" + Dir + "' && " + kPython + " '" + script + "' '" + Dir +
               "' >'" + Dir + ".log' 2>&1");
  }
  static void TearDownTestSuite() {
    if (!Dir.empty()) Shell("rm -rf '" + Dir + "' '" + Dir + ".log'");
  }
  void SetUp() override {
    Files::SetUp();
    if (!HaveOtherPrograms()) GTEST_SKIP() << "ImageMagick (convert-im6.q16) or Pillow is not installed";
    ASSERT_TRUE(Made) << "the fixture generator failed, see " << Dir << ".log";
  }
  static inline std::string Dir;
  static inline bool Made = false;
};

TEST_F(ExternalFixtures, EveryFileReadsAsTheOtherProgramDecodesIt) {
  std::ifstream manifest(Dir + "/manifest.txt");
  std::string name, compare;
  int w, h, count = 0;
  while (manifest >> name >> w >> h >> compare) {
    SCOPED_TRACE(name);
    ++count;
    TDIB d;
    d.SetPremultiplied(false);
    ASSERT_NO_THROW(d.LoadFromFile(Dir + "/" + name));
    ASSERT_EQ(d.Width(), w);
    ASSERT_EQ(d.Height(), h);
    const std::vector<uint8_t> ref = ReadAll(Dir + "/" + name + ".ref"), got = Rgba(d);
    ASSERT_EQ(ref.size(), got.size());
    // Packed 16-bit channels are compared at the file's precision: programs widen them differently.
    const int keep[3] = {compare == "rgb565" || compare == "rgb555" ? 5 : 8,
                         compare == "rgb565" ? 6 : compare == "rgb555" ? 5 : 8,
                         compare == "rgb565" || compare == "rgb555" ? 5 : 8};
    int bad = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      const int k = int(i % 4);
      if (k == 3 && compare != "rgba") continue;
      const int shift = k == 3 ? 0 : 8 - keep[k];
      if ((ref[i] >> shift) != (got[i] >> shift) && bad++ < 5)
        ADD_FAILURE() << "pixel " << i / 4 << " channel " << k << ": " << int(ref[i]) << " vs " << int(got[i]);
    }
    EXPECT_EQ(bad, 0);
    if (name.rfind("rle", 0) == 0) { EXPECT_TRUE(d.SharedImage()->Compressed) << "kept encoded"; }
    if (compare == "rgba") { EXPECT_EQ(d.BitCount(), 32); }
  }
  EXPECT_EQ(count, 18);
}

TEST_F(ExternalFixtures, AlphaPngIsPremultipliedWhenAsked) {
  TDIB d;  // Premultiplied by default
  d.LoadFromFile(Dir + "/alpha.png");
  const std::vector<uint8_t> ref = ReadAll(Dir + "/alpha.png.ref");
  ASSERT_EQ(d.BitCount(), 32);
  for (int i = 0; i < d.Width() * d.Height(); ++i) {
    const uint32_t v = d.GetPixel(i % d.Width(), i / d.Width());
    const int a = ref[4 * i + 3];
    ASSERT_EQ(int(v >> 24), a);
    for (int k = 0; k < 3; ++k)
      ASSERT_EQ(int((v >> (16 - 8 * k)) & 0xFF), int(std::lround(ref[4 * i + k] * a / 255.0))) << i;
  }
  // Saved back, alpha is gone: the other program sees an opaque RGB file of the stored colours.
  const std::string out = TempPath("alpha_out.png");
  d.SaveToFile(out);
  const std::vector<uint8_t> back = Decoded(out), stored = Rgba(d);
  ASSERT_EQ(back.size(), stored.size());
  for (size_t i = 0; i < back.size(); ++i) {
    const int k = int(i % 4);
    ASSERT_EQ(back[i], k == 3 ? 255 : stored[i]) << i;
  }
  std::remove(out.c_str());
}

// Damaged copies of real files: each loads completely or is refused, and
// never reads or writes outside a buffer (the sanitizer build watches).
TEST_F(ExternalFixtures, DamagedFilesLoadWhollyOrNotAtAll) {
  std::ifstream manifest(Dir + "/manifest.txt");
  std::string name, compare;
  int w, h;
  std::mt19937 rng(42);
  int refused = 0, loaded = 0;
  while (manifest >> name >> w >> h >> compare) {
    const std::vector<uint8_t> file = ReadAll(Dir + "/" + name);
    const std::string ext = name.substr(name.size() - 3);
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> b = file;
      if (round % 4 == 0) {
        b.resize(rng() % b.size());
      } else {
        // A few bytes of the headers and the first data changed.
        const size_t span = std::min<size_t>(b.size(), 120);
        for (int k = 0; k < 1 + round % 3; ++k) b[rng() % span] = uint8_t(rng());
      }
      TDIB d(1, 1, 32);
      TDIBSharedImage* before = d.SharedImage();
      TReadOnlyMemoryStream s(b.data(), int64_t(b.size()));
      try {
        if (ext == "png") d.LoadFromPNG(s);
        else if (ext == "tga") d.LoadFromTGA(s);
        else d.LoadFromStream(s);
        ++loaded;
        if (!b.empty()) {
          ASSERT_NE(d.SharedImage(), before) << name << " round " << round;
          Rgba(d);  // every pixel readable
        }
      } catch (const EInvalidGraphic& e) {
        ++refused;
        ASSERT_EQ(d.SharedImage(), before) << name << " round " << round << ": " << e.what();
      }
    }
  }
  EXPECT_GT(refused, 100);
  EXPECT_GT(loaded, 100);
}

// Written by this code at every depth, read by the other program and by this code again.
TEST_F(ExternalFixtures, WrittenBmpsReadBackUnchangedHereAndElsewhere) {
  // 5-6-5 exists only as read from a file's masks.
  std::unique_ptr<TDIB> d565(new TDIB());
  d565->LoadFromFile(Dir + "/bf565.bmp");
  ASSERT_EQ(d565->PixelFormat().GCount, 6);
  struct TCase {
    const char* Name;
    std::unique_ptr<TDIB> D;
  } cases[] = {{"1", Noise(13, 5, 1, 1)},   {"4", Noise(13, 5, 4, 2)},   {"8", Noise(13, 5, 8, 3)},
               {"555", Noise(13, 5, 16, 4)}, {"565", std::move(d565)},  {"24", Noise(13, 5, 24, 5)},
               {"32", Noise(13, 5, 32, 6)}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDIB& d = *c.D;
    if (d.BitCount() == 32) d.MakeOpaque(RECT{0, 0, 13, 5});  // the other program reads 32-bit BMP3 as opaque
    const std::vector<uint8_t> file = SaveBytes(d);
    ASSERT_GE(file.size(), 54u);
    int32_t height;
    std::memcpy(&height, &file[22], 4);
    EXPECT_EQ(height, -d.Height()) << "rows top-down";
    TDIB back;
    LoadBytes(back, file);
    EXPECT_EQ(back.BitCount(), d.BitCount());
    EXPECT_TRUE(back.PixelFormat() == d.PixelFormat());
    for (int y = 0; y < d.Height(); ++y)
      ASSERT_EQ(std::memcmp(back.ScanLine(y), d.ScanLine(y), size_t((d.Width() * d.BitCount() + 7) / 8)), 0) << y;
    if (d.BitCount() <= 8) { EXPECT_EQ(std::memcmp(back.ColorTable(), d.ColorTable(), size_t(4 << d.BitCount())), 0); }
    EXPECT_EQ(SaveBytes(back), file);
    const std::string path = TempPath(std::string("w") + c.Name + ".bmp");
    WriteAll(path, file);
    const std::vector<uint8_t> seen = Decoded(path), ours = Rgba(d);
    std::remove(path.c_str());
    EXPECT_EQ(seen, ours);
  }
}

// --- Refused files: "DIB is invalid", the previous image kept.

struct TBad {
  const char* What;
  std::vector<uint8_t> Bytes;
};

std::vector<TBad> BadBmps() {
  std::vector<TBad> v;
  auto add = [&](const char* what, TBmp b) { v.push_back({what, BmpFile(b)}); };
  auto edit = [&](const char* what, std::function<void(std::vector<uint8_t>&)> f) {
    std::vector<uint8_t> b = BmpFile(TBmp{});
    f(b);
    v.push_back({what, b});
  };
  edit("not BM", [](auto& b) { b[0] = 'X'; });
  edit("file header cut short", [](auto& b) { b.resize(10); });
  edit("info header cut short", [](auto& b) { b.resize(30); });
  edit("colour table cut short", [](auto& b) { b.resize(54 + 100); });
  edit("pixels cut short", [](auto& b) { b.pop_back(); });
  edit("pixel offset inside the header", [](auto& b) { b[10] = 20; });
  add("64-byte header", {.HeaderSize = 64});
  add("108-byte header", {.HeaderSize = 108});
  add("zero width", {.W = 0});
  add("zero height", {.H = 0});
  add("width above 32768", {.W = 32769, .Bits = 1, .Colors = 2, .Pixels = {0}});
  add("height below -32768", {.H = -32769, .Bits = 1, .Colors = 2, .Pixels = {0}});
  add("most negative height", {.H = INT32_MIN, .Bits = 1, .Colors = 2, .Pixels = {0}});
  add("pixels above 512 MiB", {.W = 32768, .H = 32768, .Bits = 32, .Colors = 0, .Pixels = {0}});
  add("257 colours", {.Used = 257, .Colors = 257});
  add("bit count 7", {.Bits = 7});
  add("compression 4", {.Compression = 4});
  add("RLE8 at 4 bits", {.Bits = 4, .Compression = 1, .Colors = 16, .Pixels = {0, 1}});
  add("RLE top-down", {.H = -2, .Compression = 1, .Pixels = {0, 1}});
  add("bit fields at 8 bits", {.Compression = 3, .Masks = {0xE0, 0x1C, 0x3}});
  add("bit fields with gaps", {.Bits = 16, .Compression = 3, .Masks = {0xF000, 0x0F00, 0x00F0}, .Colors = 0});
  add("a zero mask", {.Bits = 16, .Compression = 3, .Masks = {0x7C00, 0, 0x1F}, .Colors = 0});
  add("a zero red mask beside two 16-bit fields", {.Bits = 32, .Compression = 3, .Masks = {0, 0xFFFF0000, 0xFFFF}, .Colors = 0});
  add("32-bit masks that are not 8-8-8", {.Bits = 32, .Compression = 3, .Masks = {0x3FF00000, 0xFFC00, 0x3FF}, .Colors = 0});
  add("OS/2 colour table cut short", {.Bits = 8, .HeaderSize = 12, .Colors = 20});
  // Run-length data on a 3 x 2 image: rows of 4 (8 bits) or 8 (4 bits) pixels with their padding.
  auto rle = [&](const char* what, std::vector<uint8_t> data, uint16_t bits = 8) {
    add(what, {.Bits = bits, .Compression = bits == 8 ? 1u : 2u, .Colors = 1 << bits, .Pixels = data});
  };
  rle("run past the row's padding", {5, 7, 0, 1});
  rle("run on a second line past the row", {3, 7, 0, 0, 3, 1, 2, 1, 0, 1});
  rle("literal past the row", {0, 5, 1, 2, 3, 4, 5, 0, 0, 1});
  rle("literal cut short", {0, 3, 1, 2});
  rle("delta past the row", {0, 2, 5, 0, 0, 1});
  rle("delta past the image", {0, 2, 0, 2, 0, 1});
  rle("run after the last line", {3, 1, 0, 0, 3, 1, 0, 0, 1, 1, 0, 1});
  rle("no end and lines missing", {3, 1});
  rle("RLE4 run past the row", {9, 0x12, 0, 1}, 4);
  rle("RLE4 literal past the row", {0, 9, 0x12, 0x34, 0x56, 0x78, 0x90, 0, 0, 1}, 4);
  edit("RLE image size beyond the data", [](auto& b) {
    b = BmpFile({.Compression = 1, .SizeImage = 100, .Pixels = {3, 1, 0, 1}});
  });
  return v;
}

TEST_F(Files, BadBmpDataIsRefusedAndTheImageKept) {
  for (const TBad& c : BadBmps()) {
    SCOPED_TRACE(c.What);
    TDIB d(2, 2, 32);
    d.FillRect(RECT{0, 0, 2, 2}, 0xFF123456u, 256);
    TDIBSharedImage* before = d.SharedImage();
    try {
      LoadBytes(d, c.Bytes);
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "DIB is invalid");
    }
    EXPECT_EQ(d.SharedImage(), before);
    EXPECT_EQ(d.BitCount(), 32);
    EXPECT_EQ(d.GetPixel(1, 1), 0xFF123456u);
  }
}

TEST_F(Files, GoodEdgesOfTheBmpReader) {
  TDIB d;
  LoadBytes(d, {});  // an empty stream changes nothing
  EXPECT_TRUE(d.Empty());
  // OS/2 header with a three-byte table; 8-bit run-length data with a delta and an odd literal.
  LoadBytes(d, BmpFile({.W = 2, .H = 1, .Bits = 8, .HeaderSize = 12, .Colors = 256, .Pixels = {5, 9, 0, 0}}));
  EXPECT_EQ(d.GetPixel(1, 0), 9u);
  EXPECT_EQ(d.ColorTable()[4 * 9], 9);
  LoadBytes(d, BmpFile({.W = 5, .H = 2, .Bits = 8, .Compression = 1,
                        .Pixels = {2, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 0, 1, 8, 0, 1}}));
  ASSERT_EQ(d.Width(), 5);
  const uint32_t bottom[5] = {7, 7, 1, 2, 3}, top[5] = {0, 8, 0, 0, 0};
  for (int x = 0; x < 5; ++x) {
    EXPECT_EQ(d.GetPixel(x, 1), bottom[x]) << x;
    EXPECT_EQ(d.GetPixel(x, 0), top[x]) << x;
  }
  // The run-length data as read goes back out as read, until something makes the image private.
  TDIB copy;
  copy.Assign(&d);
  TMemoryStream m;
  d.WriteData(m);
  const std::vector<uint8_t> encoded = {2, 7, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 0, 1, 8, 0, 1};
  ASSERT_EQ(m.Size(), int64_t(40 + 1024 + encoded.size()));
  EXPECT_EQ(std::vector<uint8_t>(m.Memory() + 1064, m.Memory() + m.Size()), encoded);
  EXPECT_EQ(m.Memory()[16], 1) << "compression RLE8";
  d.Unique(true);
  EXPECT_FALSE(d.SharedImage()->Compressed);
  EXPECT_TRUE(copy.SharedImage()->Compressed);
  EXPECT_EQ(d.GetPixel(4, 1), 3u);
  TMemoryStream plain;
  d.WriteData(plain);
  EXPECT_EQ(plain.Memory()[16], 0);
  EXPECT_EQ(plain.Size(), 40 + 1024 + 8 * 2);
}

TEST_F(Files, BadTgaAndPngAreRefusedAndTheImageKept) {
  auto tga = [](uint8_t type, uint16_t w, uint16_t h, uint8_t depth, size_t pixels, uint8_t id = 0) {
    std::vector<uint8_t> b(18, 0);
    b[0] = id;
    b[2] = type;
    b[12] = uint8_t(w);
    b[13] = uint8_t(w >> 8);
    b[14] = uint8_t(h);
    b[15] = uint8_t(h >> 8);
    b[16] = depth;
    b.resize(b.size() + id + pixels, 0x40);
    return b;
  };
  TDIB good(1, 1, 24);
  TMemoryStream png;
  good.SaveToPNG(png);
  const std::vector<uint8_t> pngBytes = png.Bytes();
  struct TCase {
    const char* What;
    bool Png;
    std::vector<uint8_t> Bytes;
  } cases[] = {
      {"TGA run-length type", false, tga(10, 2, 2, 24, 12)},
      {"TGA colour-mapped type", false, tga(1, 2, 2, 8, 4)},
      {"TGA 8-bit true colour", false, tga(2, 2, 2, 8, 4)},
      {"TGA zero width", false, tga(2, 0, 2, 24, 0)},
      {"TGA pixels cut short", false, tga(2, 2, 2, 24, 11)},
      {"TGA identifier beyond the data", false, [&] { auto b = tga(2, 1, 1, 24, 0); b[0] = 200; return b; }()},
      {"TGA header cut short", false, std::vector<uint8_t>(17, 0)},
      {"PNG empty", true, {}},
      {"PNG signature", true, {'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0}},
      {"PNG cut short", true, std::vector<uint8_t>(pngBytes.begin(), pngBytes.end() - 20)},
      {"PNG header damaged", true, [&] { auto b = pngBytes; b[18] ^= 0x40; return b; }()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TDIB d(2, 2, 32);
    d.FillRect(RECT{0, 0, 2, 2}, 0xFF654321u, 256);
    TDIBSharedImage* before = d.SharedImage();
    TReadOnlyMemoryStream s(c.Bytes.data(), int64_t(c.Bytes.size()));
    try {
      if (c.Png) d.LoadFromPNG(s);
      else d.LoadFromTGA(s);
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_STREQ(e.what(), "DIB is invalid");
    }
    EXPECT_EQ(d.SharedImage(), before);
    EXPECT_EQ(d.GetPixel(0, 0), 0xFF654321u);
  }
  // An identifier and a colour map before the pixels are skipped by their lengths.
  std::vector<uint8_t> b = tga(2, 1, 1, 24, 0, 3);
  b[1] = 1;  // a colour map of 2 entries of 24 bits
  b[5] = 2;
  b[7] = 24;
  b.insert(b.end(), {1, 1, 1, 2, 2, 2, 0x10, 0x20, 0x30});
  TDIB d;
  TReadOnlyMemoryStream s(b.data(), int64_t(b.size()));
  d.LoadFromTGA(s);
  EXPECT_EQ(d.GetPixel(0, 0), 0x302010u);
}

TEST_F(Files, PngDensityBothWaysAndTheStoredFlag) {
  TDIB d(40, 30, 32);
  d.FillRect(RECT{0, 0, 40, 30}, 0xFF808080u, 256);
  auto phys = [](const std::vector<uint8_t>& f) {
    for (size_t i = 0; i + 12 < f.size(); ++i)
      if (std::memcmp(&f[i], "pHYs", 4) == 0) return uint32_t(f[i + 4]) << 24 | f[i + 5] << 16 | f[i + 6] << 8 | f[i + 7];
    return 0u;
  };
  struct {
    int Ppi, Ppm, ReadBack;
  } cases[] = {{96, 3780, 96}, {144, 5669, 144}, {50, 3780, 96}, {300, 11811, 300}};
  for (auto c : cases) {
    d.SetPPI(c.Ppi);
    TMemoryStream m;
    d.SaveToPNG(m);
    EXPECT_EQ(phys(m.Bytes()), uint32_t(c.Ppm)) << c.Ppi;
    TDIB back;
    m.SetPosition(0);
    back.LoadFromPNG(m);
    EXPECT_EQ(back.PPI(), c.ReadBack);
    EXPECT_EQ(back.BitCount(), 24);
    EXPECT_EQ(back.GetPixel(39, 29), 0x808080u);
  }
  // A file without a density reads as 96, whatever the surface had.
  const std::string plain = WriteReferencePng("dibfiles_no_density", d.SharedImage()->PixelData, 40, 30, d.Stride());
  TDIB other;
  other.SetPPI(200);
  other.LoadFromFile(plain);
  EXPECT_EQ(other.PPI(), 96);
  EXPECT_EQ(other.GetPixel(5, 5), 0x808080u);
  std::remove(plain.c_str());
  TMemoryStream packed, stored;
  d.SaveToPNG(packed, 0);
  d.SaveToPNG(stored, 1);
  EXPECT_GT(stored.Size(), 40 * 30 * 3) << "level 0 stores the rows";
  EXPECT_LT(packed.Size(), 40 * 30);
}

// --- Depth conversion.

TEST_F(Files, DepthConversion) {
  // 24 -> 32: alpha 255, colours kept.
  auto d = Noise(7, 3, 24, 9);
  std::vector<uint8_t> before = Rgba(*d);
  d->SetBitCount(32);
  EXPECT_EQ(d->BitCount(), 32);
  EXPECT_EQ(Rgba(*d), before);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(d->GetPixel(i % 7, i / 7) >> 24, 255u);
  // 32 -> 16 -> 24 through the 5-5-5 masks.
  d->SetBitCount(16);
  d->SetBitCount(24);
  std::vector<uint8_t> now = Rgba(*d);
  for (size_t i = 0; i < now.size(); ++i)
    if (i % 4 != 3) ASSERT_EQ(now[i] >> 3, before[i] >> 3) << i;
  // 8 -> 24 through the colour table.
  auto p = Noise(5, 2, 8, 10);
  uint8_t* table = const_cast<uint8_t*>(p->ColorTable());
  for (int i = 0; i < 256; ++i) table[4 * i] = uint8_t(255 - i), table[4 * i + 1] = uint8_t(i), table[4 * i + 2] = uint8_t(i * 3);
  const uint32_t index = p->GetPixel(3, 1);
  p->SetBitCount(24);
  EXPECT_EQ(p->GetPixel(3, 1), uint32_t(255 - index) | index << 8 | uint32_t(uint8_t(index * 3)) << 16);
  // 4 -> 8: indices and table kept.
  auto q = Noise(5, 2, 4, 11);
  const uint32_t i4 = q->GetPixel(4, 1);
  q->SetBitCount(8);
  EXPECT_EQ(q->GetPixel(4, 1), i4);
  EXPECT_EQ(q->ColorTable()[4 * i4], uint8_t(i4 * 255 / 15));
  // 32 -> 8 through the uniform 3-3-2 table: the nearest entry, within half a step of each channel.
  auto t = Noise(16, 16, 32, 12);
  std::vector<uint8_t> src = Rgba(*t);
  t->SetBitCount(8);
  std::vector<uint8_t> got = Rgba(*t);
  const int step[3] = {255 / 7, 255 / 7, 255 / 3};
  for (size_t i = 0; i < got.size(); ++i)
    if (i % 4 != 3) ASSERT_LE(std::abs(got[i] - src[i]), step[i % 4] / 2 + 1) << i;
  EXPECT_EQ(t->ColorTable()[4 * 0xFF + 2], 255);  // red 7, green 7, blue 3: white
  // 24 -> 1: black and white by nearness.
  TDIB bw(2, 1, 24);
  bw.PutPixel(0, 0, 0x303030);
  bw.PutPixel(1, 0, 0xA0C0B0);
  bw.SetBitCount(1);
  EXPECT_EQ(bw.GetPixel(0, 0), 0u);
  EXPECT_EQ(bw.GetPixel(1, 0), 1u);
  // An unknown depth changes nothing.
  TDIBSharedImage* img = bw.SharedImage();
  EXPECT_THROW(bw.SetBitCount(7), EInvalidGraphic);
  EXPECT_EQ(bw.SharedImage(), img);
}

// --- Palettes.

TEST_F(Files, EqualTablesShareOnePaletteUntilTheLastUserGoes) {
  auto a = Noise(4, 4, 4, 1), b = Noise(4, 4, 4, 2);
  EXPECT_EQ(TDIB(2, 2, 32).Palette(), nullptr) << "no colour table, no palette";
  HPALETTE pa = a->Palette();
  ASSERT_NE(pa, nullptr);
  EXPECT_EQ(b->Palette(), pa);
  EXPECT_EQ(a->Palette(), pa) << "asked again without a change";
  EXPECT_EQ(PaletteManager().UseCount(pa), 2);
  PALETTEENTRY e[16];
  ASSERT_EQ(GetPaletteEntries(pa, 0, 16, e), 16u);
  EXPECT_EQ(e[15].peRed, 255);
  a.reset();
  EXPECT_EQ(PaletteManager().UseCount(pa), 1);
  EXPECT_EQ(PaletteManager().ItemCount(), 1);
  b.reset();
  EXPECT_EQ(PaletteManager().ItemCount(), 0);
}

TEST_F(Files, SetPaletteTakesTheEntriesIntoAPrivateTable) {
  auto a = Noise(4, 4, 8, 3);
  TDIB shared;
  shared.Assign(a.get());
  HPALETTE old = a->Palette();
  std::vector<uint16_t> buf(2 + 2 * 256);
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  auto* entries = reinterpret_cast<PALETTEENTRY*>(buf.data() + 2);
  for (int i = 0; i < 256; ++i) entries[i] = PALETTEENTRY{uint8_t(i), 10, uint8_t(255 - i), 0};
  a->SetPalette(CreatePalette(lp));
  EXPECT_NE(a->SharedImage(), shared.SharedImage());
  EXPECT_TRUE(a->PaletteModified());
  EXPECT_EQ(a->ColorTable()[4 * 7], 248);  // blue
  EXPECT_EQ(a->ColorTable()[4 * 7 + 2], 7);  // red
  EXPECT_EQ(shared.ColorTable()[4 * 7], 7) << "the other holder keeps its table";
  HPALETTE now = a->Palette();
  EXPECT_NE(now, old);
  PALETTEENTRY e;
  GetPaletteEntries(now, 7, 1, &e);
  EXPECT_EQ(e.peRed, 7);
  EXPECT_EQ(e.peBlue, 248);
  TMemoryStream m;
  a->WriteData(m);
  EXPECT_EQ(m.Memory()[40 + 4 * 7], 248) << "the header's table follows";
}

// --- Form data, the clipboard, pictures and other graphics.

class TCaptureFiler : public TFiler {
 public:
  void DefineProperty(const std::string&, TValueReader, TValueWriter, bool) override {}
  void DefineBinaryProperty(const std::string& Name, TStreamProc Read, TStreamProc Write, bool HasData) override {
    Names.push_back(Name);
    if (Reading) Read(Data);
    else if (HasData) Write(Data);
  }
  std::vector<std::string> Names;
  TMemoryStream Data;
  bool Reading = false;
};

TEST_F(Files, FormDataIsTheBinaryPropertyDIB) {
  auto d = Noise(6, 3, 24, 4);
  TCaptureFiler w;
  d->DefineProperties(w);
  EXPECT_EQ(w.Names, std::vector<std::string>{"DIB"});
  ASSERT_GT(w.Data.Size(), 40);
  w.Data.SetPosition(0);
  w.Reading = true;
  TDIB back;
  back.DefineProperties(w);
  EXPECT_EQ(Rgba(back), Rgba(*d));
}

TEST_F(Files, ClipboardRoundTripAndRegistration) {
  ResetClipboard();
  EXPECT_EQ(TPicture::FileFormatClass("dib"), &TDIB::StaticClass);
  EXPECT_EQ(TPicture::ClipboardFormatClass(CF_DIB), &TDIB::StaticClass);
  auto d = Noise(5, 4, 32, 7);
  TClipboard cb;
  cb.Assign(d.get());
  ASSERT_TRUE(cb.HasFormat(CF_DIB));
  TDIB back;
  back.Assign(&cb);
  EXPECT_EQ(Rgba(back), Rgba(*d));
  // The picture finds the surface class for format 8.
  TPicture pic;
  cb.Open();
  HANDLE h = cb.GetAsHandle(CF_DIB);
  pic.LoadFromClipboardFormat(CF_DIB, h, nullptr);
  cb.Close();
  EXPECT_EQ(GlobalLockCount(h), 0) << "the block is unlocked after reading";
  ASSERT_NE(dynamic_cast<TDIB*>(pic.Graphic()), nullptr);
  EXPECT_EQ(pic.Width(), 5);
  // A surface taken from a picture; an empty clipboard changes nothing.
  TDIB fromPic;
  fromPic.Assign(&pic);
  EXPECT_EQ(Rgba(fromPic), Rgba(*d));
  cb.Clear();
  TDIBSharedImage* img = back.SharedImage();
  EXPECT_THROW(back.Assign(&cb), EInvalidGraphic);
  EXPECT_EQ(back.SharedImage(), img);
  TPicture none;
  back.Assign(&none);
  EXPECT_TRUE(back.Empty());
  ResetClipboard();
}

// A graphic that is not a surface: it paints one colour through the canvas.
class TSolidGraphic : public TGraphic {
  TAMBER_CLASS(TSolidGraphic)
  bool Empty() const override { return false; }
  int Width() const override { return 3; }
  void SetWidth(int) override {}
  int Height() const override { return 2; }
  void SetHeight(int) override {}
  void Draw(TCanvas* C, const RECT& R) override {
    HBRUSH b = CreateSolidBrush(RGB(10, 20, 30));
    ::FillRect(C->Handle(), &R, b);
    DeleteObject(b);
  }
  void LoadFromStream(TStream&) override {}
  void SaveToStream(TStream&) override {}
  void LoadFromClipboardFormat(WORD, HANDLE, HPALETTE) override {}
  void SaveToClipboardFormat(WORD&, HANDLE&, HPALETTE&) override {}
};
const TClassInfo TSolidGraphic::StaticClass{.ClassName = "TSolidGraphic", .Parent = &TGraphic::StaticClass};

TEST_F(Files, OtherGraphicsAreDrawnInAt24Bits) {
  TSolidGraphic g;
  TDIB d;
  d.Assign(&g);
  ASSERT_EQ(d.BitCount(), 24);
  EXPECT_EQ(d.Width(), 3);
  EXPECT_EQ(d.GetPixel(2, 1), uint32_t(30 | 20 << 8 | 10 << 16));
}

TEST_F(Files, FilesByExtension) {
  auto d = Noise(4, 3, 24, 8);
  const std::string dib = TempPath("x.DIB"), bmp = TempPath("x.bmp"), png = TempPath("x.Png");
  d->SaveToFile(dib);
  d->SaveToFile(bmp);
  d->SaveToFile(png);
  EXPECT_EQ(ReadAll(dib), ReadAll(bmp)) << "anything but .png is a BMP file";
  EXPECT_EQ(ReadAll(png)[1], 'P');
  for (const std::string& f : {dib, bmp, png}) {
    TDIB back;
    back.LoadFromFile(f);
    EXPECT_EQ(Rgba(back), Rgba(*d)) << f;
    std::remove(f.c_str());
  }
  TDIB e;
  EXPECT_THROW(e.LoadFromFile(TempPath("x.xyz")), EInvalidGraphic);
}

}  // namespace

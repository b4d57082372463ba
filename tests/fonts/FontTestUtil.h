#pragma once
// Small helpers of the font tests: a premultiplied 32-bit pixel buffer, ink
// boxes, and a PNG dump (when TAMBER_FONT_DUMP_DIR is set) for looking at results.
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct TPixels {
  int W, H;
  std::vector<uint32_t> Px;
  TPixels(int w, int h, uint32_t fill = 0) : W(w), H(h), Px(size_t(w) * size_t(h), fill) {}
  uint32_t At(int x, int y) const { return Px[size_t(y) * size_t(W) + size_t(x)]; }
  uint8_t* Bits(int x = 0, int y = 0) { return reinterpret_cast<uint8_t*>(&Px[size_t(y) * size_t(W) + size_t(x)]); }
  int Stride() const { return W * 4; }
  uint64_t AlphaSum() const {
    uint64_t s = 0;
    for (uint32_t p : Px) s += p >> 24;
    return s;
  }
  // Ink box (half-open) of pixels whose alpha is at least `min`; empty when none.
  struct TBox { int L = 0, T = 0, R = 0, B = 0; bool Empty() const { return R <= L; } };
  TBox Ink(int min = 1) const {
    TBox b{W, H, 0, 0};
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        if (int(At(x, y) >> 24) >= min) {
          b.L = std::min(b.L, x); b.T = std::min(b.T, y);
          b.R = std::max(b.R, x + 1); b.B = std::max(b.B, y + 1);
        }
    if (b.R <= b.L) b = {};
    return b;
  }
  // Alpha-weighted centre of the ink.
  void Centroid(double& cx, double& cy) const {
    double s = 0; cx = cy = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        double a = At(x, y) >> 24;
        s += a; cx += a * (x + 0.5); cy += a * (y + 0.5);
      }
    if (s > 0) { cx /= s; cy /= s; }
  }
  // Composited over white, written as an 8-bit RGB PNG.
  void Dump(const std::string& name) const {
    const char* dir = std::getenv("TAMBER_FONT_DUMP_DIR");
    if (!dir) return;
    std::string path = std::string(dir) + "/" + name + ".png";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(W), png_uint_32(H), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(W) * 3);
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        uint32_t p = At(x, y), a = p >> 24;
        uint32_t c[3] = {(p >> 16) & 255, (p >> 8) & 255, p & 255};
        for (int k = 0; k < 3; ++k) row[size_t(x) * 3 + size_t(k)] = uint8_t(c[k] + (255 - a));
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
  }
};

inline std::string DataFontDir() {
  const char* src = std::getenv("TAMBER_SOURCE_DIR");
  return std::string(src ? src : TAMBER_SOURCE_DIR_FALLBACK) + "/data/fonts";
}

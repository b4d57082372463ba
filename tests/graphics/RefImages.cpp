/*
 * Flattens a 32-bit image onto white and streams it through libpng as 8-bit RGB, one row at a
 * time, reusing a single row buffer. An empty path tells the caller that the file could not be
 * opened or libpng failed.
 */
#include "tests/graphics/RefImages.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

std::string WriteReferencePng(const std::string& name, const uint8_t* bgra, int width, int height,
                              ptrdiff_t stride) {
  const char* build = std::getenv("TAMBER_BUILD_DIR");
  std::filesystem::path dir = build ? std::filesystem::path(build) / "tests" / "graphics-ref"
                                    : std::filesystem::path("graphics-ref");
  std::error_code ec;
  // A failure here goes unchecked because fopen below then fails and returns the empty path.
  std::filesystem::create_directories(dir, ec);
  const std::string path = (dir / (name + ".png")).string();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return "";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports later errors by jumping back to this setjmp, so one branch covers both failed
  // creation and failed writes.
  if (!png || !info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return "";
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    // The stride counts bytes and is signed, so rows may be padded or, with a negative stride, run
    // upwards from bgra.
    const uint8_t* s = bgra + y * stride;
    for (int x = 0; x < width; ++x) {
      const int a = s[4 * x + 3];
      // Premultiplied over white: C + (255 - a).
      for (int c = 0; c < 3; ++c) {
        // Index 2 - c turns BGR into RGB. Colour 64 at alpha 128 gives 64 + 127 = 191; the cap
        // matters only when a colour exceeds its alpha.
        const int v = s[4 * x + 2 - c] + 255 - a;
        row[size_t(3 * x + c)] = uint8_t(v > 255 ? 255 : v);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return path;
}

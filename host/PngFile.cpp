/*
 * Turns rows of RGB pixels into PNG bytes in memory and back again through libpng. EncodePng and
 * DecodePng own the buffers and hand a small struct pointing at them to Encode or Decode, which
 * drive libpng; libpng then calls WriteToSink or ReadFromSource whenever it wants to move bytes. A
 * libpng error jumps back into Encode or Decode, which destroy the libpng structures and answer
 * false, and the outer function turns that into a THostError.
 */
#include "host/PngFile.h"

#include <png.h>

#include <cmath>
#include <cstring>

#include "host/PluginModule.h"

namespace {

struct TSink {
  std::vector<uint8_t>* Data;
  bool Failed;
};

void WriteToSink(png_structp Png, png_bytep Bytes, png_size_t Size) {
  auto* sink = static_cast<TSink*>(png_get_io_ptr(Png));
  try {
    // libpng delivers the file in pieces and in order, so appending each one builds the whole
    // stream.
    sink->Data->insert(sink->Data->end(), Bytes, Bytes + Size);
  } catch (...) {
    sink->Failed = true;
    png_error(Png, "out of memory");
  }
}

void FlushSink(png_structp) {}

// libpng reports errors by a long jump; nothing with a destructor lives in
// the frames it jumps over.
bool Encode(TSink* Sink, const uint8_t* Rgb, int Width, int Height, int Ppi) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // Reached twice when something fails: setjmp answers 0 at first, and nonzero when png_error
  // jumps back here from any later call.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, Sink, WriteToSink, FlushSink);
  png_set_IHDR(png, info, png_uint_32(Width), png_uint_32(Height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (Ppi > 0) {
    // PNG stores density per metre and an inch is 0.0254 m: 300 becomes 11811, which Decode turns
    // back into 299.9994 and rounds to 300.
    const auto perMetre = png_uint_32(std::lround(Ppi / 0.0254));
    png_set_pHYs(png, info, perMetre, perMetre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, info);
  for (int y = 0; y < Height; ++y) png_write_row(png, const_cast<png_bytep>(Rgb + size_t(y) * size_t(Width) * 3));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct TSource {
  const std::vector<uint8_t>* Data;
  size_t Pos;
};

void ReadFromSource(png_structp Png, png_bytep Bytes, png_size_t Size) {
  auto* src = static_cast<TSource*>(png_get_io_ptr(Png));
  // Pos never passes the end, so the subtraction cannot wrap; adding Size to Pos instead could
  // overflow.
  if (Size > src->Data->size() - src->Pos) png_error(Png, "the data ends early");
  std::memcpy(Bytes, src->Data->data() + src->Pos, Size);
  src->Pos += Size;
}

bool Decode(TSource* Source, TPngPicture* Picture) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, Source, ReadFromSource);
  png_read_info(png, info);
  // These four requests bring palette, grey, 16-bit and alpha pictures to 3 bytes a pixel. They
  // must come before png_read_update_info, which makes the row size checked below reflect them.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_strip_alpha(png);
  png_set_gray_to_rgb(png);
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  // Checked before the buffer is sized: it caps the pixels at 16384 x 16384 x 3 bytes, about 805
  // MB, and makes sure that a row libpng writes is as long as the row reserved for it.
  if (w == 0 || h == 0 || w > 16384 || h > 16384 || png_get_rowbytes(png, info) != size_t(w) * 3) png_error(png, "size");
  Picture->Width = int(w);
  Picture->Height = int(h);
  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  if (png_get_pHYs(png, info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER)
    Picture->Ppi = int(std::lround(xres * 0.0254));
  Picture->Rgb.resize(size_t(w) * h * 3);
  for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, Picture->Rgb.data() + size_t(y) * w * 3, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

std::vector<uint8_t> EncodePng(const uint8_t* Rgb, int Width, int Height, int Ppi) {
  std::vector<uint8_t> data;
  TSink sink{&data, false};
  // Sizes of zero or less stop here, since Encode's cast to unsigned would turn a negative one
  // into a huge picture.
  if (Width <= 0 || Height <= 0 || !Encode(&sink, Rgb, Width, Height, Ppi))
    throw THostError(heFailure, "cannot encode the picture as PNG");
  return data;
}

TPngPicture DecodePng(const std::vector<uint8_t>& Data) {
  TPngPicture picture;
  TSource source{&Data, 0};
  if (!Decode(&source, &picture)) throw THostError(heBadFormat, "not a PNG picture");
  return picture;
}

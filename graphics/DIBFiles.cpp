/*
 * Turns BMP, PNG and TGA data into images and writes surfaces back as BMP or PNG. A reader checks
 * sizes and limits, makes the image, fills it under a TImagePtr and returns the bare pointer;
 * AdoptImage then puts it into the surface, so a reader that throws leaves the old picture in
 * place. Form streams and the clipboard share ReadData and WriteData, which handle a DIB without a
 * file header; the BMP stream methods add the 14 bytes before it. Rows are held top-down with blue
 * first, so bottom-up formats are turned over on reading.
 */
#include "graphics/DIBFiles.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "platform/classlib/Clipbrd.h"
#include "platform/vector/PixelKernels.h"
#include "platform/winsys/Gdi.h"

namespace {

[[noreturn]] void Invalid() { throw EInvalidGraphic("DIB is invalid"); }

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutLe32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A position beyond the end counts as nothing left, not as a negative number.
int64_t Remaining(TStream& S) { return std::max<int64_t>(0, S.Size() - S.Position()); }

// Compares with what is left before reading, and refuses a short read too, so a caller can rely on
// the whole buffer being filled.
void ReadExact(TStream& S, void* Buffer, int64_t Count) {
  if (Count > Remaining(S) || S.Read(Buffer, Count) != Count) Invalid();
}

// Checks first, because a seek by itself need not object to a position past the end.
void Skip(TStream& S, int64_t Count) {
  if (Count > Remaining(S)) Invalid();
  S.Seek(Count, soCurrent);
}

// Side, row and image limits shared by every reader.
int64_t CheckedStride(int64_t W, int64_t H, int Bits) {
  // The sides are limited before anything is multiplied, which keeps the 64-bit products below
  // from overflowing.
  if (W < 1 || H < 1 || W > kMaxDIBSide || H > kMaxDIBSide) Invalid();
  // Rows are rounded up to four bytes: 5 pixels at 24 bits are 120 bits, so 16 bytes.
  const int64_t stride = ((W * Bits + 31) / 32) * 4;
  if (stride * H > kMaxDIBPixelBytes) Invalid();
  return stride;
}

struct TImageDelete {
  void operator()(TDIBSharedImage* I) const { delete I; }
};
using TImagePtr = std::unique_ptr<TDIBSharedImage, TImageDelete>;

// The true asks for a memory image, the argument SetBitCount fills from MemoryImage(). Table may
// be null for true colour.
TImagePtr NewImage(int W, int H, int Bits, const TDIBPixelFormat& F, const uint8_t* Table) {
  return TImagePtr(TDIBSharedImage::Make(W, H, Bits, true, F, Table));
}

uint8_t* Row(TDIBSharedImage& I, int Y) { return I.PixelData + int64_t(Y) * I.WidthBytes; }

// Run-length data (bottom-up lines) into the image's top-down rows. Runs,
// literals and deltas that would leave a row's storage or the image are
// refused. Writers encode whole padded rows, so a line may reach into its
// padding; what lands there is dropped.
void DecodeRLE(const std::vector<uint8_t>& E, TDIBSharedImage& I) {
  const int H = I.Height, visible = int(I.Width);
  const bool four = I.BitCount == 4;
  // The row's storage in pixels, padding included: a 4-bit picture 5 wide has 4 bytes, hence room
  // for 8. Runs are checked against W, writes against visible.
  const int W = int(I.WidthBytes * (four ? 2 : 1));
  const size_t n = E.size();
  size_t i = 0;
  int x = 0, line = 0;
  auto put = [&](int v) {
    if (x >= visible) {
      ++x;
      return;
    }
    uint8_t* r = Row(I, H - 1 - line);
    if (four) {
      const int shift = (x & 1) ? 0 : 4;
      r[x >> 1] = uint8_t((r[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
    } else {
      r[x] = uint8_t(v);
    }
    ++x;
  };
  for (;;) {
    if (i + 2 > n) {
      // Data that stops after its last line needs no end mark; anything shorter is cut off.
      if (i == n && line >= H) return;
      Invalid();
    }
    // Each code is a byte pair. A first byte above 0 is a run of c pixels; 0 starts an escape
    // chosen by v: end of line, end of picture, delta, or v literal pixels from 3 up.
    const int c = E[i], v = E[i + 1];
    i += 2;
    if (c > 0) {
      if (line >= H || x + c > W) Invalid();
      // At 4 bits the two halves of v alternate, high half first: c = 3 with v = 0x1F gives 1, 15,
      // 1.
      for (int k = 0; k < c; ++k) put(four ? ((k & 1) ? v & 0xF : v >> 4) : v);
    } else if (v == 0) {
      x = 0;
      // line may reach H, since the top line can have its own end mark; pixels after that are
      // refused by the line >= H tests.
      if (++line > H) Invalid();
    } else if (v == 1) {
      // The end mark stops the decoding wherever it stands. Bytes after it are ignored, and pixels
      // not reached keep what the new image held.
      return;
    } else if (v == 2) {
      if (i + 2 > n) Invalid();
      // A delta moves right and up from the current place; x is not reset.
      x += E[i];
      line += E[i + 1];
      i += 2;
      if (x > W || line >= H) Invalid();
    } else {
      // Literals are padded to an even count of bytes: 5 pixels at 4 bits use 3 bytes and the
      // position moves by 4.
      const size_t bytes = four ? size_t(v + 1) / 2 : size_t(v);
      if (i + bytes > n || line >= H || x + v > W) Invalid();
      for (int k = 0; k < v; ++k) put(four ? ((k & 1) ? E[i + k / 2] & 0xF : E[i + k / 2] >> 4) : E[i + k]);
      i += (bytes + 1) & ~size_t(1);
      // The pad byte may be missing at the very end. Holding i at n lets the end test at the top
      // of the loop recognise complete data.
      i = std::min(i, n);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- BMP

TDIBSharedImage* ReadDIBImage(TStream& S, int64_t Start, int64_t PixelOffset) {
  // Start is where the file header began, and PixelOffset counts from there; a negative one means
  // the pixels follow the tables directly. The caller owns the image returned.
  uint8_t h[40] = {};
  ReadExact(S, h, 4);
  const uint32_t headerSize = Le32(h);
  int64_t w, hgt;
  int bits;
  uint32_t comp = 0, sizeImage = 0, used = 0;
  bool topDown = false;
  const bool core = headerSize == 12;
  // The 12-byte header has unsigned 16-bit sides, so its rows are bottom-up and it has no
  // compression field.
  if (core) {
    ReadExact(S, h + 4, 8);
    w = Le16(h + 4);
    hgt = Le16(h + 6);
    bits = Le16(h + 10);
  } else if (headerSize == 40) {
    ReadExact(S, h + 4, 36);
    w = int32_t(Le32(h + 4));
    const int32_t rawH = int32_t(Le32(h + 8));
    topDown = rawH < 0;
    // Widened before abs, because the smallest 32-bit value has no positive counterpart. A height
    // of -3 means 3 rows stored top-down.
    hgt = std::abs(int64_t(rawH));
    bits = Le16(h + 14);
    comp = Le32(h + 16);
    sizeImage = Le32(h + 20);
    used = Le32(h + 32);
  } else {
    Invalid();
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) Invalid();
  const bool rle = comp == 1 || comp == 2;
  // Each compression fits certain depths only: 1 needs 8 bits, 2 needs 4, and 3 (channel masks)
  // needs 16 or 32. Run-length data must be bottom-up, as DecodeRLE counts its lines from the
  // bottom.
  if (comp > 3 || (comp == 1 && bits != 8) || (comp == 2 && bits != 4) || (comp == 3 && bits != 16 && bits != 32) ||
      (rle && topDown))
    Invalid();
  const int64_t stride = CheckedStride(w, hgt, bits);

  TDIBPixelFormat format = bits == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
  if (comp == 3) {
    // With the 40-byte header the three masks come after it and before any colour table, so they
    // are read here.
    uint8_t m[12];
    ReadExact(S, m, 12);
    const uint32_t r = Le32(m), g = Le32(m + 4), b = Le32(m + 8);
    // A refused mask set is reported with the same message as every other malformed DIB.
    try {
      format = DIBPixelFormatFromMasks(r, g, b);
    } catch (const EInvalidGraphic&) {
      Invalid();
    }
    // The surface keeps its channels packed red over green over blue; other layouts cannot be held.
    if (!r || !g || !b || format.RMask != r || format.GMask != g || format.BMask != b) Invalid();
    if (bits == 32 && !(format == MakeDIBPixelFormat(8, 8, 8))) Invalid();
  }

  int64_t colors = used;
  // A count of 0 stands for a full table, 16 entries at 4 bits. For true colour it means there is
  // none.
  if (colors == 0 && bits <= 8) colors = int64_t(1) << bits;
  // Keeps the read below within raw: 256 entries of 4 bytes are 1024.
  if (colors > 256) Invalid();
  const int entry = core ? 3 : 4;
  uint8_t table[1024] = {};
  {
    uint8_t raw[1024];
    // Reads the whole declared table to keep the stream in step, although only entries the depth
    // can index are copied: 16 entries at 1 bit leave 2.
    ReadExact(S, raw, colors * entry);
    // Tables of true-colour images only help palette devices: read past them.
    if (bits <= 8)
      for (int64_t i = 0; i < std::min<int64_t>(colors, int64_t(1) << bits); ++i)
        std::memcpy(table + 4 * i, raw + entry * i, 3);
  }

  if (PixelOffset >= 0) {
    // Files may leave a gap before the pixels, which is skipped. An offset pointing back into the
    // headers is refused.
    const int64_t at = S.Position(), target = Start + PixelOffset;
    if (target < at) Invalid();
    Skip(S, target - at);
  }

  TImagePtr img = NewImage(int(w), int(hgt), bits, format, bits <= 8 ? table : nullptr);
  const int H = int(hgt);
  if (!rle) {
    // The total is checked before the first row is read. Top-down data has the same layout as the
    // image and comes in one read; bottom-up rows are placed from the last one upward.
    if (stride * hgt > Remaining(S)) Invalid();
    if (topDown) {
      ReadExact(S, img->PixelData, stride * hgt);
    } else {
      for (int y = H - 1; y >= 0; --y) ReadExact(S, Row(*img, y), stride);
    }
    return img.release();
  }
  const int64_t avail = Remaining(S);
  // A size of 0 means that the run-length data takes all the rest of the stream.
  const int64_t encoded = sizeImage ? int64_t(sizeImage) : avail;
  if (encoded > avail || encoded > kMaxDIBPixelBytes) Invalid();
  // The encoded bytes are kept beside the decoded pixels, so that WriteData can write them back
  // without encoding again.
  img->Encoded.resize(size_t(encoded));
  ReadExact(S, img->Encoded.data(), encoded);
  DecodeRLE(img->Encoded, *img);
  img->Compressed = 1;
  // The header tells of the data as kept: run-length lines, bottom-up.
  PutLe32(img->Header.data() + 8, uint32_t(H));
  PutLe32(img->Header.data() + 16, comp);
  PutLe32(img->Header.data() + 20, uint32_t(encoded));
  return img.release();
}

void TDIB::AdoptImage(TDIBSharedImage* Image) {
  SetImage(Image);
  Changed(this);
}

// Reads a DIB without a file header. An empty stream is no error and leaves the surface unchanged.
void TDIB::ReadData(TStream& Stream) {
  if (Remaining(Stream) == 0) return;
  AdoptImage(ReadDIBImage(Stream, Stream.Position(), -1));
}

void TDIB::WriteData(TStream& Stream) {
  if (Empty()) return;
  if (FImage->DC) GdiFlush();
  // A compressed image keeps the header prepared on reading; a rebuilt one would not be the one
  // made to match the run-length data.
  if (!FImage->Compressed) FImage->BuildHeader();  // the colour table as it is now
  Stream.WriteBuffer(FImage->Header.data(), FImage->HeaderSize);
  if (FImage->Compressed)
    Stream.WriteBuffer(FImage->Encoded.data(), int64_t(FImage->Encoded.size()));
  else
    Stream.WriteBuffer(FImage->PixelData, FImage->Size);
}

void TDIB::LoadFromStream(TStream& Stream) {
  // Taken before the file header is read, since the pixel offset counts from it and the picture
  // need not begin at the start of the stream.
  const int64_t start = Stream.Position();
  if (Remaining(Stream) == 0) return;
  uint8_t f[14];
  ReadExact(Stream, f, 14);
  // The letters "BM" read as a little-endian word.
  if (Le16(f) != 0x4D42) Invalid();
  AdoptImage(ReadDIBImage(Stream, start, Le32(f + 10)));
}

void TDIB::SaveToStream(TStream& Stream) {
  if (Empty()) return;
  // Must come before HeaderSize is used for the offsets below.
  if (!FImage->Compressed) FImage->BuildHeader();
  const int64_t data = FImage->Compressed ? int64_t(FImage->Encoded.size()) : FImage->Size;
  uint8_t f[14] = {'B', 'M'};
  // File size and pixel offset. With a 40-byte header and 48 bytes of pixels these are 102 and 54.
  PutLe32(f + 2, uint32_t(14 + FImage->HeaderSize + data));
  PutLe32(f + 10, uint32_t(14 + FImage->HeaderSize));
  Stream.WriteBuffer(f, 14);
  WriteData(Stream);
}

void TDIB::DefineProperties(TFiler& Filer) {
  TPersistent::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "DIB", [this](TStream& s) { ReadData(s); }, [this](TStream& s) { WriteData(s); }, !Empty());
}

// ---------------------------------------------------------------- PNG

namespace {

// libpng reports failures by jumping back to the setjmp of the call in
// progress; the functions between hold no object that needs destroying.
struct TPngSource {
  const uint8_t* Data;
  size_t Size;
  size_t Pos;
};

void PngRead(png_structp Png, png_bytep Out, png_size_t Count) {
  auto* s = static_cast<TPngSource*>(png_get_io_ptr(Png));
  // Pos never passes Size, so the subtraction cannot wrap. png_error does not return, which keeps
  // the copy within the data.
  if (Count > s->Size - s->Pos) png_error(Png, "truncated");
  std::memcpy(Out, s->Data + s->Pos, Count);
  s->Pos += Count;
}

// libpng requires that an error handler does not return. The reason is dropped, and callers see
// only a false result.
void PngFail(png_structp Png, png_const_charp) { png_longjmp(Png, 1); }
void PngWarn(png_structp, png_const_charp) {}

struct TPngHead {
  png_uint_32 Width, Height;
  bool Alpha;  // 8-bit RGBA: kept as 32 bits
  bool HasDensity;
  png_uint_32 PixelsPerMetre;
  size_t RowBytes;
};

// Reads everything before the pixels and settles the output format: 32 bits for 8-bit RGBA, else
// 24. Head may be used only when this returns true.
bool PngReadHead(png_structp Png, png_infop Info, TPngSource* Src, TPngHead* Head) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_set_read_fn(Png, Src, &PngRead);
  // Set before the header is read, so an oversized picture is refused by libpng itself.
  png_set_user_limits(Png, kMaxDIBSide, kMaxDIBSide);
  png_read_info(Png, Info);
  int depth, type, interlace;
  png_get_IHDR(Png, Info, &Head->Width, &Head->Height, &depth, &type, &interlace, nullptr, nullptr);
  png_uint_32 xres = 0, yres = 0;
  int unit = 0;
  Head->HasDensity = png_get_pHYs(Png, Info, &xres, &yres, &unit) && unit == PNG_RESOLUTION_METER;
  Head->PixelsPerMetre = xres;
  Head->Alpha = type == PNG_COLOR_TYPE_RGB_ALPHA && depth == 8;
  if (!Head->Alpha) {
    // Everything else becomes opaque 8-bit RGB: tables and small greys expanded, alpha dropped.
    if (type == PNG_COLOR_TYPE_PALETTE || depth < 8 || png_get_valid(Png, Info, PNG_INFO_tRNS)) png_set_expand(Png);
    png_set_strip_16(Png);
    png_set_strip_alpha(Png);
    if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(Png);
  }
  png_set_bgr(Png);
  png_set_interlace_handling(Png);
  // After all conversions have been chosen; only then does the row size describe the converted
  // pixels.
  png_read_update_info(Png, Info);
  Head->RowBytes = png_get_rowbytes(Png, Info);
  return true;
}

// Arms its own jump target, since the one set in PngReadHead died when that function returned.
bool PngReadRows(png_structp Png, png_bytepp Rows) {
  if (setjmp(png_jmpbuf(Png))) return false;
  png_read_image(Png, Rows);
  return true;
}

struct TPngReader {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  // Frees the libpng structures on every way out, exceptions included. A null Png is accepted.
  ~TPngReader() { png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr); }
};

struct TPngSink {
  std::vector<uint8_t>* Out;
};

void PngWrite(png_structp Png, png_bytep Data, png_size_t Count) {
  auto* s = static_cast<TPngSink*>(png_get_io_ptr(Png));
  bool ok = true;
  try {
    // An exception must not pass through libpng's C code, so it is caught here. png_error is
    // called outside the handler, because jumping out of a catch block would skip its clean-up.
    s->Out->insert(s->Out->end(), Data, Data + Count);
  } catch (...) {
    ok = false;
  }
  if (!ok) png_error(Png, "out of memory");
}
void PngFlush(png_structp) {}

bool PngWriteImage(png_structp Png, png_infop Info, TPngSink* Sink, png_uint_32 W, png_uint_32 H,
                   png_uint_32 PixelsPerMetre, bool Store, png_bytepp Rows) {
  // The buffers and the writer belong to SaveToPNG, so a jump back to here skips no destructor.
  if (setjmp(png_jmpbuf(Png))) return false;
  png_set_write_fn(Png, Sink, &PngWrite, &PngFlush);
  png_set_IHDR(Png, Info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(Png, Info, PixelsPerMetre, PixelsPerMetre, PNG_RESOLUTION_METER);
  if (Store) png_set_compression_level(Png, 0);
  png_write_info(Png, Info);
  png_write_image(Png, Rows);
  png_write_end(Png, Info);
  return true;
}

struct TPngWriter {
  png_structp Png = nullptr;
  png_infop Info = nullptr;
  ~TPngWriter() { png_destroy_write_struct(&Png, Info ? &Info : nullptr); }
};

constexpr double kInchesPerMetre = 39.37007874015748;

}  // namespace

TDIBSharedImage* ReadPNGImage(TStream& S, bool Premultiply, int& PPI) {
  const int64_t size = Remaining(S);
  // 8 is the length of the signature. The upper limit bounds the buffer that takes the whole file.
  if (size < 8 || size > 2 * kMaxDIBPixelBytes) Invalid();
  std::vector<uint8_t> data(static_cast<size_t>(size));
  ReadExact(S, data.data(), size);
  if (png_sig_cmp(data.data(), 0, 8) != 0) Invalid();
  TPngReader r;
  r.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngFail, &PngWarn);
  if (!r.Png) throw EOutOfResources(FormatMsg("%s cannot be made", "DIB"));
  r.Info = png_create_info_struct(r.Png);
  if (!r.Info) throw EOutOfResources(FormatMsg("%s cannot be made", "DIB"));
  TPngSource src{data.data(), data.size(), 0};
  TPngHead head{};
  if (!PngReadHead(r.Png, r.Info, &src, &head)) Invalid();
  const int bits = head.Alpha ? 32 : 24;
  const int64_t stride = CheckedStride(head.Width, head.Height, bits);
  // libpng writes RowBytes into each row it is given, so they must match the chosen depth and fit
  // the image's stride.
  if (head.RowBytes != size_t(head.Width) * (bits / 8) || int64_t(head.RowBytes) > stride) Invalid();
  TImagePtr img = NewImage(int(head.Width), int(head.Height), bits, MakeDIBPixelFormat(8, 8, 8), nullptr);
  std::vector<png_bytep> rows(head.Height);
  for (png_uint_32 y = 0; y < head.Height; ++y) rows[y] = Row(*img, int(y));
  if (!PngReadRows(r.Png, rows.data())) Invalid();
  if (head.Alpha && Premultiply)
    pk::Premultiply32({img->PixelData, ptrdiff_t(img->WidthBytes)}, int(head.Width), int(head.Height));
  // No density (or one without a unit) counts as 0 pixels per metre.
  const double ppi = head.HasDensity ? std::nearbyint(head.PixelsPerMetre / kInchesPerMetre) : 0;
  // Never below 96, and capped before the conversion to int. 11811 pixels per metre give 300; 2835
  // give 72 and so become 96.
  PPI = std::max(96, int(std::min<double>(INT_MAX, ppi)));
  return img.release();
}

void TDIB::LoadFromPNG(TStream& Stream) {
  // Read into a local first: if the reader throws, the surface keeps both its density and its
  // image.
  int ppi = FPPI;
  TDIBSharedImage* img = ReadPNGImage(Stream, FPremultiplied, ppi);
  FPPI = ppi;
  AdoptImage(img);
}

// Writes 8-bit RGB without alpha; bit 0 of Flags stores the data uncompressed. Depths other than
// 24 and 32 go through a converted copy, so this surface does not change.
void TDIB::SaveToPNG(TStream& Stream, int Flags) {
  if (Empty()) return;
  const TDIB* src = this;
  std::unique_ptr<TDIB> tmp;
  if (FBitCount != 24 && FBitCount != 32) {
    tmp.reset(CreateCopy(true));
    tmp->SetBitCount(24);
    src = tmp.get();
  }
  if (src->FImage->DC) GdiFlush();
  const int w = src->FWidth, h = src->FHeight, bpp = src->FBytesPerPixel;
  // Rows of exactly w * 3 bytes in red, green, blue order, without the padding of the DIB rows.
  std::vector<uint8_t> rgb(size_t(w) * 3 * size_t(h));
  std::vector<png_bytep> rows(static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const uint8_t* p = src->FImage->PixelData + int64_t(y) * src->FStride;
    uint8_t* q = rgb.data() + size_t(y) * size_t(w) * 3;
    rows[size_t(y)] = q;
    for (int x = 0; x < w; ++x, p += bpp, q += 3) {
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
    }
  }
  // 96 per inch becomes 3780 per metre, which ReadPNGImage turns back into 96.
  const double ppm = std::nearbyint(std::max(FPPI, 96) * kInchesPerMetre);
  std::vector<uint8_t> out;
  TPngSink sink{&out};
  TPngWriter wr;
  wr.Png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &PngFail, &PngWarn);
  if (!wr.Png) throw EOutOfResources(FormatMsg("%s cannot be made", "PNG"));
  wr.Info = png_create_info_struct(wr.Png);
  if (!wr.Info) throw EOutOfResources(FormatMsg("%s cannot be made", "PNG"));
  if (!PngWriteImage(wr.Png, wr.Info, &sink, png_uint_32(w), png_uint_32(h),
                     png_uint_32(std::min<double>(ppm, INT32_MAX)), (Flags & 1) != 0, rows.data()))
    throw EInvalidGraphic("PNG cannot be written");
  // The stream is written only once the file is complete, so a failed encoding leaves nothing half
  // written in it.
  Stream.WriteBuffer(out.data(), int64_t(out.size()));
}

// ---------------------------------------------------------------- TGA

TDIBSharedImage* ReadTGAImage(TStream& S) {
  uint8_t h[18];
  ReadExact(S, h, 18);
  const int idLength = h[0], mapType = h[1], type = h[2];
  // Map entries take whole bytes: 256 entries of 15 bits make the skip below 512 bytes longer.
  const int mapLength = Le16(h + 5), mapEntryBits = h[7];
  const int w = Le16(h + 12), hgt = Le16(h + 14), depth = h[16], desc = h[17];
  // Uncompressed true colour only.
  if (type != 2 || mapType > 1) Invalid();
  int bits;
  switch (depth) {
    case 15: case 16: bits = 16; break;
    case 24: bits = 24; break;
    case 32: bits = 32; break;
    default: Invalid();
  }
  // Called for its limits only; the stride is not needed, because TGA rows are unpadded.
  CheckedStride(w, hgt, bits);
  // The image identifier and any colour map come before the pixels.
  Skip(S, idLength + (mapType ? int64_t(mapLength) * ((mapEntryBits + 7) / 8) : 0));
  const int bpp = bits / 8;
  const int64_t rowBytes = int64_t(w) * bpp;
  if (rowBytes * hgt > Remaining(S)) Invalid();
  TImagePtr img = NewImage(w, hgt, bits, bits == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8),
                           nullptr);
  // Without bit 0x20 the first row in the file is the bottom one; with 0x10 each row runs from
  // right to left.
  const bool topFirst = desc & 0x20, rightToLeft = desc & 0x10;
  for (int r = 0; r < hgt; ++r) {
    uint8_t* row = Row(*img, topFirst ? r : hgt - 1 - r);
    ReadExact(S, row, rowBytes);
    // Mirrors the row in place by swapping whole pixels from both ends inward; with an odd width
    // the middle one stays.
    if (rightToLeft)
      for (int a = 0, b = w - 1; a < b; ++a, --b) std::swap_ranges(row + a * bpp, row + a * bpp + bpp, row + b * bpp);
  }
  return img.release();
}

void TDIB::LoadFromTGA(TStream& Stream) { AdoptImage(ReadTGAImage(Stream)); }

// ---------------------------------------------------------------- files

namespace {
std::string UpperExtension(const std::string& Name) {
  const size_t slash = Name.find_last_of("/\\");
  const size_t dot = Name.find_last_of('.');
  // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string e = Name.substr(dot);
  for (char& c : e) c = char(std::toupper(static_cast<unsigned char>(c)));
  return e;
}
}  // namespace

void TDIB::LoadFromFile(const std::string& FileName) {
  const std::string ext = UpperExtension(FileName);
  // ".DIB" is this class's own registration: read as the BMP file it is, not through the picture.
  if (ext == ".BMP" || ext == ".DIB") {
    TGraphic::LoadFromFile(FileName);
  } else if (ext == ".PNG") {
    TFileStream f(FileName, fmOpenRead);
    LoadFromPNG(f);
  } else if (ext == ".TGA") {
    TFileStream f(FileName, fmOpenRead);
    LoadFromTGA(f);
  } else {
    TPicture p;
    p.LoadFromFile(FileName);
    Assign(p.Graphic());
    // Assign may bring in an image drawn through a system surface; files end up as memory images
    // either way.
    ToMemoryImage();
  }
}

void TDIB::SaveToFile(const std::string& FileName) {
  if (UpperExtension(FileName) == ".PNG") {
    TFileStream f(FileName, fmCreate);
    SaveToPNG(f);
  } else {
    TGraphic::SaveToFile(FileName);
  }
}

// ---------------------------------------------------------------- clipboard

TGlobalMemoryStream::TGlobalMemoryStream(HGLOBAL Block) : FBlock(Block) {
  // The block stays locked as long as the stream lives. If the lock fails, the constructor throws,
  // the destructor does not run, and no unlock is left unpaired.
  void* p = GlobalLock(Block);
  if (!p) throw EInvalidGraphic("DIB is invalid");
  SetPointer(p, int64_t(GlobalSize(Block)));
}

TGlobalMemoryStream::~TGlobalMemoryStream() { GlobalUnlock(FBlock); }

void TDIB::LoadFromClipboardFormat(WORD AFormat, HANDLE AData, HPALETTE) {
  if (AFormat != CF_DIB) throw EInvalidGraphic("Unsupported clipboard format");
  if (!AData) Invalid();
  TGlobalMemoryStream s(AData);
  // ReadData would take an empty block as nothing to do, so it is refused here. The handle is not
  // freed.
  if (s.Size() == 0) Invalid();
  ReadData(s);
}

void TDIB::SaveToClipboardFormat(WORD& AFormat, HANDLE& AData, HPALETTE& APalette) {
  // All three results are set first, so an empty surface reports the format with a null handle.
  AFormat = CF_DIB;
  AData = nullptr;
  APalette = nullptr;
  if (Empty()) return;
  TMemoryStream m;
  WriteData(m);
  HGLOBAL h = GlobalAlloc(GHND, size_t(m.Size()));
  void* p = h ? GlobalLock(h) : nullptr;
  if (!p) {
    if (h) GlobalFree(h);
    throw EOutOfResources(FormatMsg("%s cannot be made", "DIB"));
  }
  std::memcpy(p, m.Memory(), size_t(m.Size()));
  GlobalUnlock(h);
  // The block, movable as the clipboard needs it and already unlocked, now belongs to the caller.
  AData = h;
}

void TDIB::AssignTo(TPersistent* Dest) {
  if (auto* c = dynamic_cast<TClipboard*>(Dest)) {
    // The window system's clipboard holds memory blocks: the copy goes as format 8.
    c->Assign(this);
    return;
  }
  TGraphic::AssignTo(Dest);
}

// Returns false for a source of no known kind. An empty picture or graphic empties this surface
// and counts as assigned.
bool TDIB::AssignForeign(TPersistent* Source) {
  if (auto* c = dynamic_cast<TClipboard*>(Source)) {
    // Every path closes the clipboard again, including the one that throws.
    c->Open();
    try {
      HANDLE h = c->GetAsHandle(CF_DIB);
      if (!h) throw EInvalidGraphic("Unsupported clipboard format");
      LoadFromClipboardFormat(CF_DIB, h, nullptr);
    } catch (...) {
      c->Close();
      throw;
    }
    c->Close();
    return true;
  }
  if (auto* p = dynamic_cast<TPicture*>(Source)) {
    if (p->Graphic()) Assign(p->Graphic());
    else MakeEmpty();
    return true;
  }
  auto* g = dynamic_cast<TGraphic*>(Source);
  if (!g) return false;
  if (g->Empty() || g->Width() < 1 || g->Height() < 1) {
    MakeEmpty();
    return true;
  }
  // Drawn through a system surface (the canvas needs one), then kept at 24 bits.
  std::unique_ptr<TDIB> tmp(new TDIB(g->Width(), g->Height(), 32, false));
  g->Draw(tmp->Canvas(), RECT{0, 0, g->Width(), g->Height()});
  tmp->SetBitCount(24);
  AdoptImage(tmp->FImage);
  return true;
}

// ---------------------------------------------------------------- registration

void RegisterDIBGraphic() {
  TPicture::RegisterFileFormat("dib", "Device Independent Bitmap", &TDIB::StaticClass);
  TPicture::RegisterClipboardFormat(CF_DIB, &TDIB::StaticClass);
}

// Works by class, so the one call covers the registrations made above.
void UnregisterDIBGraphic() { TPicture::UnregisterGraphicClass(&TDIB::StaticClass); }

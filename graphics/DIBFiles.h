#pragma once
// The surface's exchange with the outside: the BMP reader and writer, the
// PNG codec (libpng), the TGA reader, the stream over clipboard blocks, and
// the process-wide palette manager handing out system palettes for colour
// tables. Every reader checks each size against the bytes it has and builds
// the new image aside: bad data raises "DIB is invalid" and the surface keeps
// its previous image.
#include <cstdint>
#include <memory>
#include <vector>

#include "graphics/DIBmp.h"
#include "platform/classlib/Streams.h"
#include "platform/winsys/Clipboard.h"

// Images beyond these are refused rather than attempted.
inline constexpr int kMaxDIBSide = 32768;
inline constexpr int64_t kMaxDIBPixelBytes = int64_t(512) << 20;

// A read stream over a locked global memory block: locked on creation, unlocked on destruction.
class TGlobalMemoryStream : public TMemoryStream {
 public:
  // Raises EInvalidGraphic "DIB is invalid" for a block that cannot be locked.
  explicit TGlobalMemoryStream(HGLOBAL Block);
  ~TGlobalMemoryStream() override;
  TGlobalMemoryStream(const TGlobalMemoryStream&) = delete;
  TGlobalMemoryStream& operator=(const TGlobalMemoryStream&) = delete;

 private:
  HGLOBAL FBlock;
};

// One shared system palette: its checksum, entries (blue, green, red, reserved) and users.
struct TPaletteItem {
  int32_t Checksum = 0;
  HPALETTE Palette = nullptr;
  uint8_t Entries[1024] = {};
  int32_t Count = 0;
  int32_t UseCount = 0;
};

// Palettes of equal colour tables are one palette, freed with its last user.
class TPaletteManager {
 public:
  TPaletteManager() = default;
  ~TPaletteManager();
  TPaletteManager(const TPaletteManager&) = delete;
  TPaletteManager& operator=(const TPaletteManager&) = delete;

  // A palette for Count (1..256) table entries; null when the system makes none.
  HPALETTE Request(const uint8_t* Table, int Count);
  // One user less; the palette goes with the last. Unknown handles are ignored.
  void Release(HPALETTE Palette);
  int ItemCount() const { return int(FItems.size()); }
  // The use count of a handle, 0 when it is not one of the manager's.
  int UseCount(HPALETTE Palette) const;

 private:
  std::vector<std::unique_ptr<TPaletteItem>> FItems;
};

// The process's palette manager, made on first use; freed by DIBmpCleanup.
TPaletteManager& PaletteManager();
bool PaletteManagerExists();

// --- Unit hooks of DIBmp (start-up and clean-up, the shared image's end).
void RegisterDIBGraphic();
void UnregisterDIBGraphic();
void FreePaletteManager();
void ReleaseDIBPalette(HPALETTE Palette);

// --- Readers. Each answers a complete image (use count 0) or raises "DIB is invalid".

// The bitmap-info block and pixels at the stream's position. A file's pixel
// offset, from Start (the file header's first byte), moves to its pixels; -1 for none.
TDIBSharedImage* ReadDIBImage(TStream& Stream, int64_t Start, int64_t PixelOffset);
// PPI receives the pHYs density, at least 96 (96 without one).
TDIBSharedImage* ReadPNGImage(TStream& Stream, bool Premultiply, int& PPI);
TDIBSharedImage* ReadTGAImage(TStream& Stream);

// Depth conversion (the bit count setter) and palettes: the process-wide
// palette manager and the surface's palette operations.
#include <algorithm>
#include <cstring>

#include "graphics/DIBFiles.h"
#include "platform/vector/PixelKernels.h"
#include "platform/winsys/Gdi.h"

namespace {

// Made on first use, freed by the surface unit's clean-up.
struct TPaletteUnit {
  TPaletteManager* Manager = nullptr;
};
TPaletteUnit Palettes;

// Reads a palette index; for depths up to 8 only. The leftmost pixel sits in the highest bits: at
// 4 bits X = 3 is the low half of byte 1, at 1 bit X = 10 is bit 5 of byte 1.
uint32_t IndexAt(const TDIBSharedImage& I, int X, int Y) {
  const uint8_t* r = I.PixelData + int64_t(Y) * I.WidthBytes;
  switch (I.BitCount) {
    case 8: return r[X];
    case 4: return (r[X >> 1] >> ((X & 1) ? 0 : 4)) & 0xF;
    default: return (r[X >> 3] >> (7 - (X & 7))) & 1;
  }
}

// The counterpart of IndexAt. Below 8 bits it rewrites only the pixel's own bits, because
// neighbours share the byte.
void SetIndex(TDIBSharedImage& I, int X, int Y, uint32_t V) {
  uint8_t* r = I.PixelData + int64_t(Y) * I.WidthBytes;
  switch (I.BitCount) {
    case 8: r[X] = uint8_t(V); break;
    case 4: {
      const int shift = (X & 1) ? 0 : 4;
      r[X >> 1] = uint8_t((r[X >> 1] & ~(0xF << shift)) | ((V & 0xF) << shift));
      break;
    }
    default: {
      const int shift = 7 - (X & 7);
      r[X >> 3] = uint8_t((r[X >> 3] & ~(1 << shift)) | ((V & 1) << shift));
    }
  }
}

// Blue in the low byte, red in bits 16..23.
uint32_t ColorAt(const TDIBSharedImage& I, int X, int Y) {
  const uint8_t* r = I.PixelData + int64_t(Y) * I.WidthBytes;
  switch (I.BitCount) {
    case 32: return (uint32_t(r[4 * X]) | uint32_t(r[4 * X + 1]) << 8 | uint32_t(r[4 * X + 2]) << 16);
    case 24: return (uint32_t(r[3 * X]) | uint32_t(r[3 * X + 1]) << 8 | uint32_t(r[3 * X + 2]) << 16);
    case 16: {
      uint8_t cr, cg, cb;
      UnpackDIBColor(I.PixelFormat, uint32_t(r[2 * X]) | uint32_t(r[2 * X + 1]) << 8, cr, cg, cb);
      return uint32_t(cb) | uint32_t(cg) << 8 | uint32_t(cr) << 16;
    }
    default: {
      // A table entry is four bytes, blue first, with the fourth ignored.
      const uint8_t* e = I.ColorTable + 4 * IndexAt(I, X, Y);
      return uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16;
    }
  }
}

// For 16, 24 and 32 bits; anything that is not 32 or 24 is packed as 16, so indexed images must go
// through SetIndex.
void PutColor(TDIBSharedImage& I, int X, int Y, uint32_t C) {
  uint8_t* r = I.PixelData + int64_t(Y) * I.WidthBytes;
  switch (I.BitCount) {
    case 32: {
      // C carries no alpha, so the pixel is made opaque.
      const uint32_t v = C | 0xFF000000u;
      std::memcpy(r + 4 * X, &v, 4);
      break;
    }
    case 24:
      r[3 * X] = uint8_t(C);
      r[3 * X + 1] = uint8_t(C >> 8);
      r[3 * X + 2] = uint8_t(C >> 16);
      break;
    default: {
      const uint32_t v = PackDIBColor(I.PixelFormat, uint8_t(C >> 16), uint8_t(C >> 8), uint8_t(C));
      r[2 * X] = uint8_t(v);
      r[2 * X + 1] = uint8_t(v >> 8);
    }
  }
}

// The index bits split among red, green and blue (8: 3-3-2, 4: 1-2-1).
struct TUniform {
  int R, G, B;
};
// Blue gets a third rounded down, red half of the rest, green what is left. One bit would leave
// red and blue with none, which is why that depth is handled apart.
TUniform UniformSplit(int Bits) {
  const int b = Bits / 3, r = (Bits - b) / 2;
  return {r, Bits - b - r, b};
}

// Scales 0..255 to the nearest of the channel's levels: 100 at 3 bits is (700 + 127) / 255 = 3.
// LevelValue turns 3 back into 109.
int Level(int C, int Bits) {
  const int max = (1 << Bits) - 1;
  return (C * max + 127) / 255;
}
uint8_t LevelValue(int L, int Bits) {
  const int max = (1 << Bits) - 1;
  // A channel without bits has max 0; the test avoids dividing by it.
  return max ? uint8_t((L * 255 + max / 2) / max) : 0;
}

// Packs red over green over blue, the order NearestIndex must share. At 8 bits entry 109 splits
// into levels 3, 3 and 1, that is red 109, green 109, blue 85. Table needs 4 bytes for each entry.
void UniformTable(int Bits, uint8_t* Table) {
  const TUniform u = UniformSplit(Bits);
  for (int i = 0; i < (1 << Bits); ++i) {
    Table[4 * i + 2] = LevelValue(i >> (u.G + u.B), u.R);
    Table[4 * i + 1] = LevelValue((i >> u.B) & ((1 << u.G) - 1), u.G);
    Table[4 * i] = LevelValue(i & ((1 << u.B) - 1), u.B);
  }
}

// The nearest entry of the table made for that depth: per channel on the
// uniform grid; the nearer of black and white for one bit.
uint32_t NearestIndex(uint32_t C, int Bits) {
  const int r = int(C >> 16) & 0xFF, g = int(C >> 8) & 0xFF, b = int(C) & 0xFF;
  if (Bits == 1) {
    // Squared distances; a tie goes to black. Grey 128 gives 49152 to black against 48387 to
    // white, so it turns white, while 127 stays black.
    const int toBlack = r * r + g * g + b * b;
    const int toWhite = (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b);
    return toWhite < toBlack ? 1 : 0;
  }
  const TUniform u = UniformSplit(Bits);
  return uint32_t(Level(r, u.R) << (u.G + u.B) | Level(g, u.G) << u.B | Level(b, u.B));
}

}  // namespace

// ---------------------------------------------------------------- depth conversion

void TDIB::SetBitCount(int Value) {
  // Zero or less empties the surface. An empty surface has nothing to convert and just gets the
  // format, at least 1 by 1 in size.
  if (Value <= 0) {
    MakeEmpty();
    return;
  }
  if (Empty()) {
    SetFormat(std::max(FWidth, 1), std::max(FHeight, 1), Value);
    return;
  }
  if (Value == FBitCount) return;
  if (Value != 1 && Value != 4 && Value != 8 && Value != 16 && Value != 24 && Value != 32)
    throw EInvalidGraphic("Invalid DIB");
  const TDIBSharedImage& old = *FImage;
  const int w = FWidth, h = FHeight;
  // Going from fewer index bits to more keeps both the indices and the table, so no colour
  // changes. Every other move to an indexed depth maps colours onto a fixed table.
  const bool widenIndices = old.BitCount <= 8 && Value <= 8 && Value > old.BitCount;
  uint8_t table[1024] = {};
  if (widenIndices) {
    std::memcpy(table, old.ColorTable, 1024);
  } else if (Value == 1) {
    // Entry 0 stays black and entry 1 becomes white, as NearestIndex assumes for one bit.
    table[4] = table[5] = table[6] = 255;
  } else if (Value <= 8) {
    UniformTable(Value, table);
  }
  // Built aside: the surface keeps its image until the new one is complete.
  std::unique_ptr<TDIBSharedImage> img(TDIBSharedImage::Make(
      w, h, Value, MemoryImage(), Value == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8),
      Value <= 8 ? table : nullptr));
  // System drawing may still be queued; it has to reach the old pixels before they are read.
  if (old.DC) GdiFlush();
  const pk::TConstRows src{old.PixelData, ptrdiff_t(old.WidthBytes)};
  const pk::TRows dst{img->PixelData, ptrdiff_t(img->WidthBytes)};
  if (old.BitCount == 24 && Value == 32) {
    pk::CopyRows24To32(src, dst, w, h);
  } else if (old.BitCount == 32 && Value == 24) {
    pk::CopyRows32To24(src, dst, w, h);
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (widenIndices) SetIndex(*img, x, y, IndexAt(old, x, y));
        else if (Value > 8) PutColor(*img, x, y, ColorAt(old, x, y));
        else SetIndex(*img, x, y, NearestIndex(ColorAt(old, x, y), Value));
      }
  }
  // Makes the next Palette() call ask for a palette that fits the new table.
  img->PaletteChanged = 1;
  // Last, because old refers to the image being replaced and must not be used afterwards.
  AdoptImage(img.release());
}

// ---------------------------------------------------------------- palette manager

TPaletteManager::~TPaletteManager() {
  // Deletes palettes whatever their use counts, so no handle given out earlier is valid after
  // this.
  for (auto& i : FItems) DeleteObject(i->Palette);
}

// Hands out one shared system palette per distinct set of colours. Each successful call adds a use
// that needs its own Release. Counts outside 1..256 give null.
HPALETTE TPaletteManager::Request(const uint8_t* Table, int Count) {
  if (!Table || Count < 1 || Count > 256) return nullptr;
  int32_t sum = Count;
  // A cheap filter before the full comparison. Different tables can have equal sums, so same()
  // still decides, on the three colour bytes alone.
  for (int i = 0; i < Count; ++i) sum += Table[4 * i] + Table[4 * i + 1] + Table[4 * i + 2];
  auto same = [&](const TPaletteItem& it) {
    for (int i = 0; i < Count; ++i)
      if (std::memcmp(it.Entries + 4 * i, Table + 4 * i, 3) != 0) return false;
    return true;
  };
  for (auto& it : FItems)
    if (it->Checksum == sum && it->Count == Count && same(*it)) {
      ++it->UseCount;
      return it->Palette;
    }
  // LOGPALETTE: version, count, then the entries in the system's red-green-blue order.
  std::vector<uint16_t> buf(2 + 2 * size_t(Count));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(Count);
  auto* entries = reinterpret_cast<PALETTEENTRY*>(buf.data() + 2);
  for (int i = 0; i < Count; ++i)
    entries[i] = PALETTEENTRY{Table[4 * i + 2], Table[4 * i + 1], Table[4 * i], 0};
  auto item = std::make_unique<TPaletteItem>();
  item->Checksum = sum;
  item->Count = Count;
  for (int i = 0; i < Count; ++i) std::memcpy(item->Entries + 4 * i, Table + 4 * i, 3);
  item->UseCount = 1;
  item->Palette = CreatePalette(lp);
  // Nothing has been added to the list yet, so a failed creation leaves no trace.
  if (!item->Palette) return nullptr;
  FItems.push_back(std::move(item));
  return FItems.back()->Palette;
}

// Deletes the palette with its last use. Null and handles the manager did not give out are
// ignored.
void TPaletteManager::Release(HPALETTE Palette) {
  if (!Palette) return;
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& i) { return i->Palette == Palette; });
  if (it == FItems.end()) return;
  if (--(*it)->UseCount > 0) return;
  DeleteObject((*it)->Palette);
  FItems.erase(it);
}

int TPaletteManager::UseCount(HPALETTE Palette) const {
  for (auto& i : FItems)
    if (i->Palette == Palette) return i->UseCount;
  return 0;
}

TPaletteManager& PaletteManager() {
  if (!Palettes.Manager) Palettes.Manager = new TPaletteManager();
  return *Palettes.Manager;
}

bool PaletteManagerExists() { return Palettes.Manager != nullptr; }

void FreePaletteManager() {
  delete Palettes.Manager;
  // Back to null, so that later releases do nothing and a later request starts a new manager.
  Palettes.Manager = nullptr;
}

void ReleaseDIBPalette(HPALETTE Palette) {
  // After the clean-up the manager has deleted every palette already.
  if (Palettes.Manager) Palettes.Manager->Release(Palette);
}

// ---------------------------------------------------------------- surface palettes

HPALETTE TDIB::Palette() const {
  if (Empty() || FImage->ColorCount == 0 || !DIBmpStarted()) return nullptr;
  // The palette is cached in the image and renewed after a table change. If the request fails, the
  // handle stays null and the next call tries again.
  if (FImage->PaletteChanged || !FImage->Palette) {
    HPALETTE old = FImage->Palette;
    FImage->Palette = nullptr;
    ReleaseDIBPalette(old);
    FImage->Palette = PaletteManager().Request(FImage->ColorTable, FImage->ColorCount);
    FImage->PaletteChanged = 0;
  }
  return FImage->Palette;
}

void TDIB::SetPalette(HPALETTE Value) {
  if (!Value) return;
  // Zeroed first, because a palette with fewer than 256 entries fills only the beginning; the rest
  // become black.
  PALETTEENTRY e[256] = {};
  GetPaletteEntries(Value, 0, 256, e);
  DeleteObject(Value);  // the surface was given it
  if (Empty()) return;
  Unique(MemoryImage());
  for (int i = 0; i < 256; ++i) {
    uint8_t* t = FImage->ColorTable + 4 * i;
    t[0] = e[i].peBlue;
    t[1] = e[i].peGreen;
    t[2] = e[i].peRed;
    t[3] = 0;
  }
  FImage->PaletteChanged = 1;
  // The header holds the colour table as well, so it is rebuilt after the table changes.
  FImage->BuildHeader();
  SetPaletteModified(true);
}

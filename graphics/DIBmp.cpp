/*
 * Implements a reference-counted pixel image, the surface that draws on it, a framed bitmap on top
 * of that surface and a pool of borrowed surfaces. A surface copies size, stride, depth and format
 * out of its image in ImageChanged and adds its own state: origin, clip, write mode and the pixel
 * routines chosen from them. Coordinates are relative to the origin; drawing is first cut by
 * EffectiveClip or ClipCopy, then goes to a row loop, a kernel or a pixel routine. Assigning
 * shares the image, and Unique splits it again. DIBmpStartup must run before a surface is made,
 * since even a blank one holds the unit's empty image.
 */
#include "graphics/DIBmp.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "graphics/DIBFiles.h"
#include "platform/vector/PixelKernels.h"
#include "platform/winsys/Gdi.h"

// Row loops are written for the vectoriser; let it weigh them by cost, not only the cheapest cases.
#pragma GCC optimize("vect-cost-model=dynamic")

// ---------------------------------------------------------------- the unit

struct TDIBScratchPool {
  // The pool owns Surface whether or not it is lent. Lent is what AcquireScratchDIB and
  // ReleaseScratchDIB go by, so it must change together with the hand-over.
  struct TEntry {
    TDIB* Surface;
    bool Lent;
  };
  // Free and lent surfaces together. A surface leaves this list only through ClearScratchDIBs,
  // which empties it as a whole.
  std::vector<TEntry> Items;
  // Surfaces that were lent when the pool was cleared; freed when given back.
  std::vector<TDIB*> Orphans;
};

namespace {

// The unit's process-wide objects, all made by DIBmpStartup and freed by the
// clean-up matching the last start-up.
struct TDIBmpUnit {
  // Start-ups not yet matched by a clean-up; the objects below live while it is above 0.
  int StartCount = 0;
  // Shared by surfaces without pixels. The unit holds one reference, so it survives when the last
  // such surface lets go.
  TDIBSharedImage* EmptyImage = nullptr;
  TDIBScratchPool* Pool = nullptr;
  // Read when a surface first needs its engine, so a change does not touch engines already made.
  TVectorEngine* (*EngineFactory)() = nullptr;
  double ControlFactor = 0;
  // At 144 or less Engine() leaves the engine's quality alone; see the sum there.
  int TruePPI = 96;
};
TDIBmpUnit Unit;

// A given-back surface's clip lies off every surface, so stray drawing into it
// draws nothing; whether it is free is the pool's own record.
constexpr LONG kFreeClipLeft = 2147483647;

// Throws instead of answering null, which makes it the check for a missing DIBmpStartup that both
// TDIB constructors rely on.
TDIBSharedImage* EmptyImage() {
  if (!Unit.EmptyImage) throw EInvalidOperation("DIBmp is not started");
  return Unit.EmptyImage;
}

int Popcount(uint32_t m) { return __builtin_popcount(m); }


}  // namespace

// Start-ups are counted: the first builds the objects and later ones just add to the count. Each
// needs its own DIBmpCleanup.
void DIBmpStartup() {
  if (Unit.StartCount++ > 0) return;
  try {
    // About 0.4477, which is 1 minus the 0.5523 used to approximate a quarter circle with a cubic
    // Bezier curve.
    Unit.ControlFactor = 1.0 - (std::sqrt(2.0) - 1.0) * 4.0 / 3.0;
    Unit.EngineFactory = &AggCreateInstance;
    Unit.Pool = new TDIBScratchPool();
    // Size stays at its initial value and no pixels are allocated, which is what TDIB::Empty tests
    // for.
    auto* empty = new TDIBSharedImage();
    empty->PixelFormat = MakeDIBPixelFormat(8, 8, 8);
    empty->BuildHeader();
    empty->Reference();  // the unit's own reference keeps it alive
    Unit.EmptyImage = empty;
    RegisterDIBGraphic();
  } catch (...) {
    // Puts the count at exactly 1 so that DIBmpCleanup runs its full course and frees what was
    // already built. It copes with a partial start because it tests the pool and the empty image
    // for null.
    Unit.StartCount = 1;
    DIBmpCleanup();
    throw;
  }
}

// Surplus calls with the count at 0 do nothing. On the last one the order matters: pool surfaces
// hold images, and images hand palettes back to the manager, so the surfaces go first, then the
// empty image, and the palette manager last.
void DIBmpCleanup() {
  if (Unit.StartCount == 0) return;
  if (--Unit.StartCount > 0) return;
  UnregisterDIBGraphic();
  if (Unit.Pool) {
    ClearScratchDIBs();
    // Surfaces still lent at this point were moved to Orphans by ClearScratchDIBs just above and
    // are deleted here, so a borrower must not use or return one after the last clean-up.
    for (TDIB* d : Unit.Pool->Orphans) delete d;
    delete Unit.Pool;
    Unit.Pool = nullptr;
  }
  if (Unit.EmptyImage) {
    // Drops just the unit's reference; a surface that still shows the empty image has its own.
    Unit.EmptyImage->Release();
    Unit.EmptyImage = nullptr;
  }
  Unit.EngineFactory = nullptr;
  FreePaletteManager();
}

bool DIBmpStarted() { return Unit.StartCount > 0; }

double DIBControlFactor() { return Unit.ControlFactor; }

// Takes effect for engines made afterwards, because Engine() reads the value once, at creation.
void SetDIBEngineTruePPI(int TruePPI) { Unit.TruePPI = TruePPI; }

// Answers the former factory so that a caller can put it back. DIBmpStartup installs the default
// again on a first start, and the last clean-up sets it to null.
TVectorEngineFactory SetDIBEngineFactory(TVectorEngineFactory Factory) {
  TVectorEngineFactory old = Unit.EngineFactory;
  Unit.EngineFactory = Factory;
  return old;
}

// ---------------------------------------------------------------- pixel format

TDIBPixelFormat MakeDIBPixelFormat(int r, int g, int b) {
  // Counts come from files' masks: fields that cannot lie in one 32-bit word are refused.
  if (r < 0 || g < 0 || b < 0 || r > 16 || g > 16 || b > 16 || r + g + b > 32)
    throw EInvalidGraphic("Invalid DIB");
  // The fields are packed without gaps, blue from bit 0, green above it, red on top. For 5, 5, 5
  // the masks are 7C00, 03E0 and 001F in hex.
  TDIBPixelFormat f{};
  // In 64 bits: an empty red field above 32 bits of green and blue shifts by 32.
  auto field = [](int count, int shift) { return uint32_t(((uint64_t(1) << count) - 1) << shift); };
  f.RMask = field(r, g + b);
  f.GMask = field(g, b);
  f.BMask = field(b, 0);
  f.RCount = r;
  f.GCount = g;
  f.BCount = b;
  // RShift and GShift are left shifts from an 8-bit value to its field, while BShift is a right
  // shift, so its sign is opposite. For 5, 5, 5 they are 7, 2 and 3: red 255 becomes 7F80 hex, and
  // the mask leaves 7C00. Negative values are valid and shift the other way through ShiftBy.
  f.RShift = r + g + b - 8;
  f.GShift = g + b - 8;
  f.BShift = 8 - b;
  f.RWiden = 8 - r;
  f.GWiden = 8 - g;
  f.BWiden = 8 - b;
  return f;
}

// Only the number of set bits in each mask is used; the positions come out as MakeDIBPixelFormat
// packs them. F800, 07E0 and 001F hex count as 5, 6, 5 and give the same three masks back.
TDIBPixelFormat DIBPixelFormatFromMasks(uint32_t RMask, uint32_t GMask, uint32_t BMask) {
  return MakeDIBPixelFormat(Popcount(RMask), Popcount(GMask), Popcount(BMask));
}

// A negative count shifts right, which lets one formula serve fields narrower and wider than 8
// bits.
static uint32_t ShiftBy(uint32_t v, int s) { return s >= 0 ? v << s : v >> -s; }

// Surplus low bits of a channel are cut, not rounded: with 5 bits, 7 becomes 0 and 8 becomes 1.
// BShift is negated because it counts to the right.
uint32_t PackDIBColor(const TDIBPixelFormat& F, uint8_t R, uint8_t G, uint8_t B) {
  return (ShiftBy(R, F.RShift) & F.RMask) | (ShiftBy(G, F.GShift) & F.GMask) |
         (ShiftBy(B, -F.BShift) & F.BMask);
}

void UnpackDIBColor(const TDIBPixelFormat& F, uint32_t W, uint8_t& R, uint8_t& G, uint8_t& B) {
  // Back to 8 bits, then the channel's bits repeated into the low ones (5-bit 31 -> 255,
  // 16 -> 132), so the full range maps onto 0..255 evenly.
  auto widen = [](uint32_t v, int count) {
    // Fields of 8 bits or more have already been cut to their top 8 by the shift, and an empty
    // field gives 0. Returning early also keeps a count of 0 out of the loop below, whose step it
    // would be.
    if (count <= 0 || count >= 8) return uint8_t(v & 0xFF);
    uint32_t r = v;
    // The value is aligned to the top of the byte, so copies shifted down by count fill the low
    // bits. With 5 bits, 31 arrives as F8 hex, F8 >> 5 adds 07, and the result is FF.
    for (int s = count; s < 8; s += count) r |= v >> s;
    return uint8_t(r & 0xFF);
  };
  R = widen(ShiftBy(W & F.RMask, -F.RShift) & 0xFF, F.RCount);
  G = widen(ShiftBy(W & F.GMask, -F.GShift) & 0xFF, F.GCount);
  B = widen(ShiftBy(W & F.BMask, F.BShift) & 0xFF, F.BCount);
}

// ---------------------------------------------------------------- shared image

namespace {
void Put16LE(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32LE(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

TDIBSharedImage::~TDIBSharedImage() { FreeHandle(); }

// Can run more than once, since each handle is nulled after its release. A section's pixels belong
// to its bitmap and go with DeleteObject, a caller's bits stay the caller's, and only memory this
// image owns is passed to delete.
void TDIBSharedImage::FreeHandle() {
  if (Palette) {
    ReleaseDIBPalette(Palette);
    Palette = nullptr;
  }
  if (DC) {
    // The section goes back out of its context before either is deleted.
    if (OldBitmap) SelectObject(DC, OldBitmap);
    DeleteDC(DC);
    DC = nullptr;
    OldBitmap = nullptr;
  }
  if (Bitmap) {
    DeleteObject(Bitmap);
    Bitmap = nullptr;
  }
  // Must match the 64-byte aligned new[] in Make; another form of delete would be undefined for
  // this memory. Make sets Size to 0 before deleting a failed image, which skips this line.
  if (PixelData && Size > 0 && OwnsPixels) ::operator delete[](PixelData, std::align_val_t(64));
  PixelData = nullptr;
  Size = 0;
}

// Lays the image's description out as a BITMAPINFO block in little-endian order. It holds copies
// of the size, the masks and the colour table, so it has to be built again after one of them
// changes.
void TDIBSharedImage::BuildHeader() {
  // With 16 bits the three masks follow the 40-byte header, 12 bytes in all, and push the table to
  // 52. An 8-bit image has 40 + 4 * 256 = 1064 bytes.
  ColorTableOffset = BitCount == 16 ? 52 : 40;
  HeaderSize = ColorTableOffset + 4 * ColorCount;
  Header.assign(size_t(HeaderSize), 0);
  uint8_t* h = Header.data();
  Put32LE(h, 40);
  Put32LE(h + 4, Width);
  Put32LE(h + 8, uint32_t(-Height));  // negative: rows top-down
  Put16LE(h + 12, 1);
  Put16LE(h + 14, uint16_t(BitCount));
  Put32LE(h + 16, BitCount == 16 ? 3u : 0u);  // bit fields for 16 bits
  Put32LE(h + 20, uint32_t(Size));
  Put32LE(h + 32, uint32_t(ColorCount));
  if (BitCount == 16) {
    Put32LE(h + 40, PixelFormat.RMask);
    Put32LE(h + 44, PixelFormat.GMask);
    Put32LE(h + 48, PixelFormat.BMask);
  }
  if (ColorCount > 0) std::memcpy(h + ColorTableOffset, ColorTable, size_t(4 * ColorCount));
}

// Answers a zeroed image with no reference yet; the caller's first Reference, normally in
// SetImage, takes ownership. A Table must have 1024 readable bytes whatever the depth, because the
// whole block is copied.
TDIBSharedImage* TDIBSharedImage::Make(int W, int H, int BC, bool Mem, const TDIBPixelFormat& F,
                                       const uint8_t* Table) {
  if (BC != 1 && BC != 4 && BC != 8 && BC != 16 && BC != 24 && BC != 32)
    throw EInvalidGraphic("Invalid DIB");
  // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3 words, so 12
  // bytes. The sum is done in 64 bits because the result is compared with INT32_MAX, the limit of
  // the 32-bit Size.
  const int64_t stride = ((int64_t(W) * BC + 31) / 32) * 4;
  const int64_t size = stride * int64_t(H);
  if (W < 1 || H < 1 || size > INT32_MAX) throw EOutOfResources(FormatMsg("%s cannot be made", "DIB"));
  auto* img = new TDIBSharedImage();
  img->BitCount = BC;
  img->Width = uint32_t(W);
  img->Height = H;
  img->WidthBytes = stride;
  img->Size = int32_t(size);
  img->MemoryImage = Mem ? 1 : 0;
  img->PixelFormat = F;
  img->ColorCount = BC <= 8 ? 1 << BC : 0;
  if (img->ColorCount > 0) {
    if (Table) {
      std::memcpy(img->ColorTable, Table, 1024);
    } else {
      // A grey ramp until a palette is given.
      for (int i = 0; i < img->ColorCount; ++i) {
        // Spreads the entries evenly from black to white: 16 colours step by 17, and 2 colours
        // give 0 and 255.
        const uint8_t v = uint8_t(i * 255 / (img->ColorCount - 1));
        img->ColorTable[4 * i] = img->ColorTable[4 * i + 1] = img->ColorTable[4 * i + 2] = v;
      }
    }
  }
  if (!Mem && BC == 32) {
    // A DIB section selected into its own memory DC.
    BITMAPINFO bmi{};
    bmi.bmiHeader.biWidth = W;
    // A negative height makes the section top-down, the same row order as images in process
    // memory, so row addresses are computed alike for both kinds.
    bmi.bmiHeader.biHeight = -H;
    bmi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    img->Bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    img->DC = img->Bitmap ? CreateCompatibleDC(nullptr) : nullptr;
    if (!img->Bitmap || !img->DC || !bits) {
      // Lets the destructor release whichever of the bitmap and the DC was made, without treating
      // the pixels as allocated memory.
      img->Size = 0;
      delete img;
      throw EOutOfResources(FormatMsg("%s cannot be made", "DIB"));
    }
    // Remembers the DC's original bitmap, because FreeHandle has to select it back before it
    // deletes the section.
    img->OldBitmap = reinterpret_cast<HBITMAP>(SelectObject(img->DC, img->Bitmap));
    img->PixelData = static_cast<uint8_t*>(bits);
    img->OwnsPixels = false;
    std::memset(img->PixelData, 0, size_t(size));
    img->BuildHeader();
    return img;
  }
  // System sections are 32-bit only here: other depths stay in process memory.
  img->MemoryImage = 1;
  // The nothrow form answers null on failure, so the half-built image can be deleted and the
  // failure reported as EOutOfResources like the other cases.
  img->PixelData = static_cast<uint8_t*>(::operator new[](size_t(size), std::align_val_t(64), std::nothrow));
  if (!img->PixelData) {
    img->Size = 0;
    delete img;
    throw EOutOfResources(FormatMsg("%s cannot be made", "DIB"));
  }
  std::memset(img->PixelData, 0, size_t(size));
  img->BuildHeader();
  return img;
}

// ---------------------------------------------------------------- TDIB

RECT TDIB::Intersect(const RECT& a, const RECT& b) {
  // Rectangles that do not meet give a zero extent, not a negative one: 0..10 with 20..30 becomes
  // 20..20. Callers can therefore use Width and Height of the result without a further check.
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

const TClassInfo TDIB::StaticClass{
    .ClassName = "TDIB", .Parent = &TGraphic::StaticClass, .New = &PersistentFactory<TDIB>};

// A surface always has an image; without pixels it shares the unit's empty one.
TDIB::TDIB() { SetImage(EmptyImage()); }

TDIB::TDIB(int AWidth, int AHeight, int ABitCount, bool AMemoryImage) {
  // The image is complete before this surface holds anything: a failure leaks nothing.
  EmptyImage();
  // Sizes below 1 are raised to 1 here, whereas SetFormat turns them into an empty surface.
  NewImage(std::max(AWidth, 1), std::max(AHeight, 1), ABitCount, AMemoryImage);
}

// The engine goes first since it points into the pixels. The canvas then drops its handler on this
// object and the image's DC, because releasing the image may delete that DC.
TDIB::~TDIB() {
  FEngine.reset();
  if (FCanvas) {
    FCanvas->OnChanging = TNotifyEvent();
    FCanvas->SetHandle(nullptr);
    FCanvas.reset();
  }
  if (FImage) FImage->Release();
}

TDIB* TDIB::CreateSize(int AWidth, int AHeight, int ABitCount, bool AMemoryImage) const {
  return new TDIB(AWidth, AHeight, ABitCount, AMemoryImage);
}

TDIB* TDIB::CreateCopy(bool CopyPixels) const {
  // Built through CreateSize so that a TDIBmp copies to a TDIBmp. The copy starts with origin 0
  // and a full clip.
  std::unique_ptr<TDIB> d(CreateSize(FWidth, FHeight, FBitCount ? FBitCount : 32, MemoryImage()));
  if (CopyPixels && !Empty()) {
    // A copy of the whole image, whatever this surface's origin and clip.
    if (FImage->ColorCount > 0) std::memcpy(d->FImage->ColorTable, FImage->ColorTable, 1024);
    // The header holds its own copy of the colour table and was built before the table was
    // replaced.
    d->FImage->BuildHeader();
    pk::CopyRows({FImage->PixelData, FStride}, {d->FImage->PixelData, d->FStride},
                 int(std::min(FStride, d->FStride)), FHeight);
  }
  return d.release();
}

// Wraps pixels that the caller keeps owning; they must outlive this surface and whatever shares
// its image. The stride must be positive and hold a full row, but needs no 4-byte padding: 3
// pixels of 24 bits may have 9 bytes.
TDIB* TDIB::CreateOnBits(void* ABits, int AWidth, int AHeight, ptrdiff_t AStride, int ABitCount) {
  if (!ABits || AWidth < 1 || AHeight < 1 || AStride <= 0 ||
      AStride < (ptrdiff_t(AWidth) * ABitCount + 7) / 8)
    throw EInvalidGraphic("Invalid DIB");
  if (ABitCount != 8 && ABitCount != 16 && ABitCount != 24 && ABitCount != 32)
    throw EInvalidGraphic("Invalid DIB");
  std::unique_ptr<TDIB> d(new TDIB());
  auto* img = new TDIBSharedImage();
  img->OwnsPixels = false;
  d->SetImage(img);  // held from here on, whatever follows
  img->BitCount = ABitCount;
  img->Width = uint32_t(AWidth);
  img->Height = AHeight;
  img->WidthBytes = AStride;
  // Capped rather than refused: a caller's buffer may be larger than the 32-bit Size can tell.
  img->Size = int32_t(std::min<int64_t>(INT32_MAX, int64_t(AStride) * AHeight));
  img->PixelFormat = ABitCount == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
  img->ColorCount = ABitCount <= 8 ? 1 << ABitCount : 0;
  img->PixelData = static_cast<uint8_t*>(ABits);
  img->BuildHeader();
  // SetImage above cached the fields while the image was still blank, so they are read again now
  // that it is filled in.
  d->ImageChanged();
  // Set last, because SetImage clears both marks.
  d->FExternal = true;
  d->FExternalBits = static_cast<uint8_t*>(ABits);
  return d.release();
}

bool TDIB::Empty() const { return !FImage || FImage->Size == 0; }

// Takes a reference on the new image before it drops the old one, so passing the image already
// held cannot destroy it. Origin and clip start afresh; Unique restores them afterwards because it
// keeps the same picture.
void TDIB::SetImage(TDIBSharedImage* Image) {
  Image->Reference();
  TDIBSharedImage* old = FImage;
  FImage = Image;
  if (old) old->Release();
  FOriginX = FOriginY = 0;
  // Any new image is the surface's own (CreateOnBits marks the caller's afterwards).
  FExternal = false;
  FExternalBits = nullptr;
  ImageChanged();
}

// Copies the image's description into the surface's own fields, so it must follow a change of the
// image or its layout. Canvas and engine, where they exist, are pointed at the new DC and pixels
// here too; otherwise they would go on using memory that may be freed.
void TDIB::ImageChanged() {
  FBitCount = FImage->BitCount;
  // 0 for 1 and 4 bits, so a column offset has no effect on FBits there; GetLow and PutLow work
  // out the column from the whole buffer instead.
  FBytesPerPixel = FBitCount / 8;
  FStride = ptrdiff_t(FImage->WidthBytes);
  FWidth = int32_t(FImage->Width);
  FHeight = FImage->Height;
  FPixelFormat = FImage->PixelFormat;
  FBits = FImage->PixelData ? FImage->PixelData + FOriginY * FStride + FOriginX * FBytesPerPixel : nullptr;
  FClipRect = LocalBounds();
  SelectRoutines();
  if (FCanvas && FCanvas->HandleAllocated() && FCanvas->Handle() != FImage->DC) FCanvas->SetHandle(FImage->DC);
  if (FEngine) {
    // The engine works on 32-bit pixels; for other depths it gets a width of 0 and so has no area
    // to draw on.
    FEngine->Attach(FImage->PixelData, FImage->PixelData && FBitCount == 32 ? FWidth : 0, FHeight, FStride);
    FEngine->SetClipBox(0, 0, FWidth, FHeight);
    ResetEngineTransform();
  }
}

void TDIB::NewImage(int AWidth, int AHeight, int ABitCount, bool AMemoryImage) {
  const TDIBPixelFormat f = ABitCount == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
  // Built completely before it replaces the current image.
  TDIBSharedImage* img = TDIBSharedImage::Make(AWidth, AHeight, ABitCount, AMemoryImage, f,
                                               FImage && FImage->ColorCount ? FImage->ColorTable : nullptr);
  SetImage(img);
}

// Replaces the image with a zeroed one and does not carry pixels over. Nothing happens when size,
// depth and channel layout already match; a 16-bit surface with 5, 6, 5 channels does not match,
// since 5, 5, 5 is what is set here.
void TDIB::SetFormat(int AWidth, int AHeight, int ABitCount) {
  const TDIBPixelFormat f = ABitCount == 16 ? MakeDIBPixelFormat(5, 5, 5) : MakeDIBPixelFormat(8, 8, 8);
  if (AWidth == FWidth && AHeight == FHeight && ABitCount == FBitCount && f == FPixelFormat && !Empty())
    return;
  if (AWidth < 1 || AHeight < 1) {
    MakeEmpty();
    return;
  }
  // Keeps the present kind, system section or process memory, as far as Make allows it for the
  // depth.
  NewImage(AWidth, AHeight, ABitCount, MemoryImage());
  FImage->PaletteChanged = 1;
  Changed(this);
}

void TDIB::SetWidth(int Value) {
  if (Value <= 0) {
    MakeEmpty();
    return;
  }
  SetFormat(Value, FHeight, Empty() ? 8 : FBitCount);
}

void TDIB::SetHeight(int Value) {
  if (Value <= 0) {
    MakeEmpty();
    return;
  }
  SetFormat(FWidth, Value, Empty() ? 8 : FBitCount);
}

// Notifies through Changed even when the surface was empty already.
void TDIB::MakeEmpty() {
  if (FImage != EmptyImage()) SetImage(EmptyImage());
  Changed(this);
}

bool TDIB::MemoryImage() const { return !FImage || FImage->MemoryImage != 0; }

// Gives this surface an image of its own, and of the wanted kind, before something writes to it.
// No copy is made when it is the sole holder, the image is not marked Compressed and the kind
// fits. A 24-bit memory image asked to become a system one therefore stays put, while a 32-bit one
// is copied into a section.
void TDIB::Unique(bool AMemoryImage) {
  if (Empty()) return;
  // Only 32-bit images can live in a system section.
  const bool otherKind = (FImage->MemoryImage != 0) != AMemoryImage && (AMemoryImage || FBitCount == 32);
  if (FImage->RefCount() <= 1 && !FImage->Compressed && !otherKind) return;
  TDIBSharedImage* img = TDIBSharedImage::Make(FWidth, FHeight, FBitCount, AMemoryImage, FPixelFormat,
                                               FImage->ColorCount ? FImage->ColorTable : nullptr);
  pk::CopyRows({FImage->PixelData, FStride}, {img->PixelData, ptrdiff_t(img->WidthBytes)}, int(FStride), FHeight);
  const int ox = FOriginX, oy = FOriginY;
  const RECT clip = FClipRect;
  SetImage(img);
  // Same pixels, same place: origin, clip and an engine's transform and clip box as they were.
  MoveOrigin(ox, oy, 1);
  // After MoveOrigin, which shifts the clip along with the origin; the other way round the saved
  // clip would end up displaced.
  SetClipRect(clip, 1);
}

void TDIB::ToMemoryImage() { Unique(true); }
void TDIB::ToGDIImage() { Unique(false); }

uint8_t* TDIB::ScanLine(int Y) const {
  // GDI may still be batching drawing into the section; the flush gets it into the pixels before
  // they are read or written directly. PixelAddr has no such flush.
  if (FImage && FImage->DC) GdiFlush();
  return FBits ? FBits + Y * FStride : nullptr;
}
// X and Y are not checked, and below 8 bits X has no effect because FBytesPerPixel is 0.
uint8_t* TDIB::PixelAddr(int X, int Y) const {
  return FBits ? FBits + Y * FStride + X * FBytesPerPixel : nullptr;
}
int TDIB::Size() const { return FImage ? FImage->Size : 0; }
int TDIB::ColorCount() const { return FImage ? FImage->ColorCount : 0; }
const uint8_t* TDIB::ColorTable() const { return FImage ? FImage->ColorTable : nullptr; }

void TDIB::Assign(TPersistent* Source) {
  if (!Source) {
    MakeEmpty();
    return;
  }
  // Shares the source's image rather than copying pixels, with origin and clip reset. Canvas
  // drawing splits the image through CanvasChanging, but FillRect and the pixel routines write
  // straight into it: call Unique first if the other holder must not see the change.
  if (auto* s = dynamic_cast<TDIB*>(Source)) {
    if (s != this) {
      SetImage(s->FImage);
      FPPI = s->FPPI;
    }
    Changed(this);
    return;
  }
  if (AssignForeign(Source)) return;
  TGraphic::Assign(Source);
}

// Stretches the whole image over Rect, whatever the surface's origin and clip. Both paths end in a
// StretchBlt from a DC: the image's own, or that of a temporary 32-bit section.
void TDIB::Draw(TCanvas* ACanvas, const RECT& Rect) {
  if (Empty() || !ACanvas) return;
  HDC dc = ACanvas->Handle();
  if (!dc || Rect.IsEmpty()) return;
  const TDIB* src = this;
  std::unique_ptr<TDIB> tmp;
  if (!FImage->DC) {
    // Memory pixels reach the device through a system copy of the whole image.
    tmp.reset(new TDIB(FWidth, FHeight, 32, false));
    const int ox = FOriginX, oy = FOriginY;
    TDIB* self = const_cast<TDIB*>(this);
    const RECT clip = FClipRect;
    // DrawTo reads relative to the origin, so the origin is moved to 0 for the copy and then put
    // back.
    self->MoveOrigin(-ox, -oy);
    self->FClipRect = RECT{0, 0, FWidth, FHeight};
    self->DrawTo(tmp.get(), 0, 0, RECT{0, 0, FWidth, FHeight});
    self->MoveOrigin(ox, oy);
    // The saved clip is restored directly because MoveOrigin limits extreme values, and moving
    // there and back need not give the same rectangle.
    self->FClipRect = clip;
    src = tmp.get();
  }
  GdiFlush();
  const int oldMode = SetStretchBltMode(dc, COLORONCOLOR);
  HPALETTE oldPal = nullptr;
  if (HPALETTE pal = Palette()) {
    oldPal = SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
  }
  StretchBlt(dc, Rect.left, Rect.top, Rect.Width(), Rect.Height(), src->FImage->DC, 0, 0, FWidth, FHeight, SRCCOPY);
  // The target DC belongs to the caller, so the palette and stretch mode go back to what they
  // were.
  if (oldPal) SelectPalette(dc, oldPal, FALSE);
  SetStretchBltMode(dc, oldMode);
}

// The canvas needs a DC, so a 32-bit memory image is moved into a system section first. Pixel
// addresses taken before this call may then point at the old image.
TCanvas* TDIB::Canvas() {
  if (!FCanvas) {
    FCanvas.reset(new TCanvas());
    FCanvas->OnChanging = Method<&TDIB::CanvasChanging>(this);
  }
  if (!Empty() && !FImage->DC) ToGDIImage();
  if (!Empty() && FCanvas->Handle() != FImage->DC) FCanvas->SetHandle(FImage->DC);
  return FCanvas.get();
}

void TDIB::CanvasChanging(TObject*) {
  // Drawing through the canvas must not show in other surfaces sharing the image.
  if (!Empty() && FImage->RefCount() > 1) {
    Unique(false);
    if (FCanvas->Handle() != FImage->DC) FCanvas->SetHandle(FImage->DC);
  }
}

// Make creates a DC just for 32-bit sections, so for other depths the answer is null even after
// ToGDIImage, as it is for an empty surface.
HDC TDIB::DC() {
  if (Empty()) return nullptr;
  if (!FImage->DC) ToGDIImage();
  GdiFlush();
  return FImage->DC;
}

// Cuts to the surface's bounds and not to FClipRect: the clip limits what is drawn into a surface,
// not what is read from it.
bool TDIB::ClipSource(RECT& Src) const {
  Src = Intersect(Src, LocalBounds());
  return !Src.IsEmpty();
}

void TDIB::DrawToDC(HDC DC, int X, int Y, const RECT& SourceRect) {
  RECT s = SourceRect;
  if (Empty() || !DC) return;
  const int sx0 = s.left, sy0 = s.top;
  if (!ClipSource(s)) return;
  // The target moves by whatever was cut from the source's left and top. With origin 0, a source
  // from -5 drawn at X = 100 starts at 0 and lands at 105.
  X += s.left - sx0;
  Y += s.top - sy0;
  if (FImage->DC) {
    GdiFlush();
    BitBlt(DC, X, Y, s.Width(), s.Height(), FImage->DC, s.left + FOriginX, s.top + FOriginY, SRCCOPY);
    return;
  }
  const TDIB* src = this;
  std::unique_ptr<TDIB> tmp;
  RECT r = s;
  if (FBitCount != 32) {
    // The device takes 32-bit rows.
    tmp.reset(new TDIB(s.Width(), s.Height(), 32, true));
    const_cast<TDIB*>(this)->DrawTo(tmp.get(), 0, 0, s);
    src = tmp.get();
    r = RECT{0, 0, s.Width(), s.Height()};
  }
  BITMAPINFO bmi{};
  bmi.bmiHeader.biWidth = src->FWidth;
  // Negative for top-down rows, matching how the images here are stored.
  bmi.bmiHeader.biHeight = -src->FHeight;
  bmi.bmiHeader.biBitCount = 32;
  SetDIBitsToDevice(DC, X, Y, DWORD(r.Width()), DWORD(r.Height()), r.left + src->FOriginX,
                    r.top + src->FOriginY, 0, UINT(src->FHeight), src->FImage->PixelData, &bmi,
                    DIB_RGB_COLORS);
}

// The sign of Opacity picks the kind of blend: above 0 a 32-bit source also uses its own alpha,
// below 0 only the constant counts. So -128 mixes the pixels at 128 / 255 and ignores their alpha
// byte. Sizes beyond 255 count as 255.
void TDIB::AlphaBlendToDC(HDC DC, int X, int Y, const RECT& SourceRect, int Opacity) {
  RECT s = SourceRect;
  if (Empty() || !DC || Opacity == 0 || s.IsEmpty()) return;
  const int sx0 = s.left, sy0 = s.top;
  if (!ClipSource(s)) return;
  X += s.left - sx0;
  Y += s.top - sy0;
  BLENDFUNCTION bf{};
  bf.SourceConstantAlpha = BYTE(std::min(std::abs(Opacity), 255));
  bf.AlphaFormat = (FBitCount == 32 && Opacity >= 0) ? AC_SRC_ALPHA : 0;
  if (FImage->DC) {
    GdiFlush();
    AlphaBlend(DC, X, Y, s.Width(), s.Height(), FImage->DC, s.left + FOriginX, s.top + FOriginY,
               s.Width(), s.Height(), bf);
    return;
  }
  // A memory image reaches the system through a borrowed system surface.
  TDIB* tmp = AcquireScratchDIB(s.Width(), s.Height(), false);
  try {
    // A reused scratch surface still has its last user's pixels, so the area is zeroed before the
    // source is drawn into it.
    tmp->FillRect(RECT{0, 0, s.Width(), s.Height()}, 0, 256);
    DrawTo(tmp, 0, 0, s);
    AlphaBlend(DC, X, Y, s.Width(), s.Height(), tmp->FImage->DC, 0, 0, s.Width(), s.Height(), bf);
  } catch (...) {
    // Without this the surface would stay marked as lent and could not be handed out again.
    ReleaseScratchDIB(tmp);
    throw;
  }
  ReleaseScratchDIB(tmp);
}

// Made on first use and kept until ReleaseEngine or the destructor. Later changes of image or clip
// are passed on by ImageChanged and SetEngineClip.
TVectorEngine* TDIB::Engine() {
  if (FEngine) return FEngine.get();
  TVectorEngine* (*factory)() = Unit.EngineFactory;
  if (!factory) throw EInvalidOperation("The vector engine is not available");
  FEngine.reset(factory());
  if (!FEngine) throw EInvalidOperation("The vector engine is not available");
  // Densities above 144 lower the quality in proportion: 192 gives x = 128 and a quality of 1.5,
  // while 144 gives exactly 96 and leaves the default.
  const double x = Unit.TruePPI * 2.0 / 3.0;
  if (x > 96) FEngine->SetQuality(192.0 / x);
  const bool drawable = FImage && FImage->PixelData && FBitCount == 32;
  FEngine->Attach(drawable ? FImage->PixelData : nullptr, drawable ? FWidth : 0, FHeight, FStride);
  SetEngineClip(FClipRect);
  ResetEngineTransform();
  return FEngine.get();
}

// ---------------------------------------------------------------- origin and clip

bool TDIB::EffectiveClip(RECT& R) const {
  if (!FBits) {
    R = {};
    return false;
  }
  // FClipRect is stored as given and may reach past the surface, so it is cut to the bounds here.
  // Code that writes pixels should use this rectangle; a false answer means there is nothing to
  // draw on.
  R = Intersect(FClipRect, LocalBounds());
  return !R.IsEmpty();
}

void TDIB::SetEngineClip(const RECT& R) {
  // In buffer pixels, limited to the surface so that no sum can overflow.
  const RECT b = Intersect(R, LocalBounds());
  FEngine->SetClipBox(b.left + FOriginX, b.top + FOriginY, b.right + FOriginX, b.bottom + FOriginY);
}

// Flag 1 passes the clip on to the engine as well; without it the engine keeps its earlier box.
void TDIB::SetClipRect(const RECT& R, int Flags) {
  FClipRect = R;
  if ((Flags & 1) && FEngine)
    SetEngineClip(R);
}

bool TDIB::IntersectClip(const RECT& R, int Flags) {
  SetClipRect(Intersect(FClipRect, R), Flags);
  return !FClipRect.IsEmpty();
}

void TDIB::ResetClip() {
  SetClipRect(LocalBounds(), 1);
}

bool TDIB::ClipToSurface(RECT& R) const {
  R = Intersect(R, FClipRect);
  return !R.IsEmpty();
}

bool TDIB::ClipToSurfaceTest(const RECT& R) const { return !Intersect(R, FClipRect).IsEmpty(); }

bool TDIB::ClipIsEmpty() const { return FClipRect.IsEmpty(); }

// Moves the zero point while the clip stays on the same pixels: with DX = 10 a clip from 0 to 50
// becomes -10 to 40. The engine's clip box needs no update because it is held in buffer pixels.
// Flag 1 also resets the engine's transform.
void TDIB::MoveOrigin(int DX, int DY, int Flags) {
  FOriginX += DX;
  FOriginY += DY;
  FBits = FImage && FImage->PixelData
              ? FImage->PixelData + FOriginY * FStride + FOriginX * FBytesPerPixel
              : nullptr;
  // Limited, not wrapped: a clip reaching far past the surface stays far past it.
  auto move = [](LONG v, int d) {
    return LONG(std::clamp<int64_t>(int64_t(v) - d, INT32_MIN, INT32_MAX));
  };
  FClipRect = {move(FClipRect.left, DX), move(FClipRect.top, DY), move(FClipRect.right, DX),
               move(FClipRect.bottom, DY)};
  if (Flags & 1) ResetEngineTransform();
}

// Just the low 8 bits are kept, so an origin of 256 is the same as 0.
void TDIB::SetDitherOrigin(int X, int Y) {
  FDitherOriginX = uint8_t(X);
  FDitherOriginY = uint8_t(Y);
}

// ---------------------------------------------------------------- pixel routines

namespace {
inline uint8_t Sat(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
}  // namespace

void TDIB::SetWriteMode(TWriteMode Mode) {
  FWriteMode = Mode;
  SelectRoutines();
}

void TDIB::SetWriteChannel(int Channel) {
  // The channel is a byte index into the pixel: 0 blue, 1 green, 2 red, 3 the fourth byte of a
  // 32-bit pixel. Values outside 0..3 are brought to the nearest end.
  FWriteChannel = uint8_t(std::clamp(Channel, 0, 3));
  SelectRoutines();
}

// Chooses the three routines once, so that a pixel access needs no test of depth or mode. It must
// run again whenever either changes, as ImageChanged and SetWriteMode do. At 16 bits and below the
// write mode plays no part.
void TDIB::SelectRoutines() {
  switch (FBitCount) {
    case 32:
      FGetPixel = &TDIB::Get32;
      switch (FWriteMode) {
        case wmAdd: FPutPixel = &TDIB::Put32Add; FBlendPixel = &TDIB::Blend32Add; break;
        case wmSubtract: FPutPixel = &TDIB::Put32Sub; FBlendPixel = &TDIB::Blend32Sub; break;
        case wmChannel: FPutPixel = &TDIB::Put32Chan; FBlendPixel = &TDIB::Blend32Chan; break;
        default: FPutPixel = &TDIB::Put32; FBlendPixel = &TDIB::Blend32; break;
      }
      break;
    case 24:
      FGetPixel = &TDIB::Get24;
      switch (FWriteMode) {
        case wmAdd: FPutPixel = &TDIB::Put24Add; FBlendPixel = &TDIB::Blend24Add; break;
        case wmSubtract: FPutPixel = &TDIB::Put24Sub; FBlendPixel = &TDIB::Blend24Sub; break;
        case wmChannel: FPutPixel = &TDIB::Put24Chan; FBlendPixel = &TDIB::Blend24Chan; break;
        default: FPutPixel = &TDIB::Put24; FBlendPixel = &TDIB::Blend24; break;
      }
      break;
    case 16:
      FGetPixel = &TDIB::Get16;
      FPutPixel = &TDIB::Put16;
      FBlendPixel = &TDIB::BlendThreshold;
      break;
    case 8:
      FGetPixel = &TDIB::Get8;
      FPutPixel = &TDIB::Put8;
      FBlendPixel = &TDIB::BlendThreshold;
      break;
    default:
      FGetPixel = &TDIB::GetLow;
      FPutPixel = &TDIB::PutLow;
      FBlendPixel = &TDIB::BlendThreshold;
      break;
  }
}

// Like the other direct routines, this expects X and Y on the surface and does not check;
// PutPixelClipped is the checked way in. The memcpy allows addresses that are not multiples of 4,
// which CreateOnBits accepts.
uint32_t TDIB::Get32(int X, int Y) const {
  uint32_t v;
  std::memcpy(&v, FBits + Y * FStride + X * 4, 4);
  return v;
}
uint32_t TDIB::Get24(int X, int Y) const {
  const uint8_t* p = FBits + Y * FStride + X * 3;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}
uint32_t TDIB::Get16(int X, int Y) const {
  const uint8_t* p = FBits + Y * FStride + X * 2;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
uint32_t TDIB::Get8(int X, int Y) const { return FBits[Y * FStride + X]; }
uint32_t TDIB::GetLow(int X, int Y) const {
  if (!FBits || FBitCount == 0) return 0;
  // 1 and 4 bits: the buffer's pixel column, MSB first within a byte.
  const int bx = X + FOriginX, by = Y + FOriginY;
  const uint8_t* row = FImage->PixelData + by * FStride;
  // With 4 bits, column 1 starts at bit 4: byte 0, shift 8 - 4 - 4 = 0, the low half. With 1 bit,
  // column 9 is byte 1 with a shift of 6.
  const int bit = bx * FBitCount;
  return (row[bit >> 3] >> (8 - FBitCount - (bit & 7))) & ((1u << FBitCount) - 1);
}

void TDIB::Put32(int X, int Y, uint32_t C) { std::memcpy(FBits + Y * FStride + X * 4, &C, 4); }
// The fourth byte is added like the colours, and each byte stops at 255: 200 + 100 gives 255.
void TDIB::Put32Add(int X, int Y, uint32_t C) {
  uint8_t* p = FBits + Y * FStride + X * 4;
  for (int i = 0; i < 4; ++i) p[i] = Sat(p[i] + int((C >> (8 * i)) & 0xFF));
}
void TDIB::Put32Sub(int X, int Y, uint32_t C) {
  uint8_t* p = FBits + Y * FStride + X * 4;
  for (int i = 0; i < 4; ++i) p[i] = Sat(p[i] - int((C >> (8 * i)) & 0xFF));
}
void TDIB::Put32Chan(int X, int Y, uint32_t C) {
  // Takes the byte of C at the channel's own position, so C is a full colour, not a bare channel
  // value.
  FBits[Y * FStride + X * 4 + FWriteChannel] = uint8_t(C >> (8 * FWriteChannel));
}
void TDIB::Put24(int X, int Y, uint32_t C) {
  uint8_t* p = FBits + Y * FStride + X * 3;
  p[0] = uint8_t(C);
  p[1] = uint8_t(C >> 8);
  p[2] = uint8_t(C >> 16);
}
void TDIB::Put24Add(int X, int Y, uint32_t C) {
  uint8_t* p = FBits + Y * FStride + X * 3;
  for (int i = 0; i < 3; ++i) p[i] = Sat(p[i] + int((C >> (8 * i)) & 0xFF));
}
void TDIB::Put24Sub(int X, int Y, uint32_t C) {
  uint8_t* p = FBits + Y * FStride + X * 3;
  for (int i = 0; i < 3; ++i) p[i] = Sat(p[i] - int((C >> (8 * i)) & 0xFF));
}
void TDIB::Put24Chan(int X, int Y, uint32_t C) {
  // A 24-bit pixel has no fourth byte; writing channel 3 would hit the next pixel's blue.
  if (FWriteChannel < 3) FBits[Y * FStride + X * 3 + FWriteChannel] = uint8_t(C >> (8 * FWriteChannel));
}
void TDIB::Put16(int X, int Y, uint32_t C) {
  uint8_t* p = FBits + Y * FStride + X * 2;
  p[0] = uint8_t(C);
  p[1] = uint8_t(C >> 8);
}
void TDIB::Put8(int X, int Y, uint32_t C) { FBits[Y * FStride + X] = uint8_t(C); }
void TDIB::PutLow(int X, int Y, uint32_t C) {
  if (!FBits || FBitCount == 0) return;
  const int bx = X + FOriginX, by = Y + FOriginY;
  uint8_t* row = FImage->PixelData + by * FStride;
  const int bit = bx * FBitCount;
  const int shift = 8 - FBitCount - (bit & 7);
  // The mask keeps the neighbouring pixels of the byte: with 4 bits, writing A hex to column 1 of
  // 35 hex gives 3A.
  const uint8_t mask = uint8_t(((1u << FBitCount) - 1) << shift);
  row[bit >> 3] = uint8_t((row[bit >> 3] & ~mask) | ((C << shift) & mask));
}

// D := D + floor((C - D) * w / 256), the shift being arithmetic.
static inline uint8_t BlendByte(int d, int c, int w) { return uint8_t(d + (((c - d) * w) >> 8)); }

void TDIB::Blend32(int X, int Y, uint32_t C, int W) {
  uint8_t* p = FBits + Y * FStride + X * 4;
  for (int i = 0; i < 4; ++i) p[i] = BlendByte(p[i], int((C >> (8 * i)) & 0xFF), W);
}
void TDIB::Blend32Add(int X, int Y, uint32_t C, int W) {
  uint8_t* p = FBits + Y * FStride + X * 4;
  for (int i = 0; i < 4; ++i) p[i] = Sat(p[i] + ((int((C >> (8 * i)) & 0xFF) * W) >> 8));
}
void TDIB::Blend32Sub(int X, int Y, uint32_t C, int W) {
  uint8_t* p = FBits + Y * FStride + X * 4;
  for (int i = 0; i < 4; ++i) p[i] = Sat(p[i] - ((int((C >> (8 * i)) & 0xFF) * W) >> 8));
}
void TDIB::Blend32Chan(int X, int Y, uint32_t C, int W) {
  uint8_t* p = FBits + Y * FStride + X * 4 + FWriteChannel;
  // Adding 255 before the shift rounds the subtracted part up, which equals rounding the change
  // down as BlendByte does: d = 1, c = 0, W = 128 gives (128 + 255) >> 8 = 1, so 0.
  const int d = *p, c = int((C >> (8 * FWriteChannel)) & 0xFF);
  *p = Sat(d - ((W * (d - c) + 255) >> 8));
}
void TDIB::Blend24(int X, int Y, uint32_t C, int W) {
  uint8_t* p = FBits + Y * FStride + X * 3;
  for (int i = 0; i < 3; ++i) p[i] = BlendByte(p[i], int((C >> (8 * i)) & 0xFF), W);
}
void TDIB::Blend24Add(int X, int Y, uint32_t C, int W) {
  uint8_t* p = FBits + Y * FStride + X * 3;
  for (int i = 0; i < 3; ++i) p[i] = Sat(p[i] + ((int((C >> (8 * i)) & 0xFF) * W) >> 8));
}
void TDIB::Blend24Sub(int X, int Y, uint32_t C, int W) {
  uint8_t* p = FBits + Y * FStride + X * 3;
  for (int i = 0; i < 3; ++i) p[i] = Sat(p[i] - ((int((C >> (8 * i)) & 0xFF) * W) >> 8));
}
void TDIB::Blend24Chan(int X, int Y, uint32_t C, int W) {
  if (FWriteChannel >= 3) return;
  uint8_t* p = FBits + Y * FStride + X * 3 + FWriteChannel;
  const int d = *p, c = int((C >> (8 * FWriteChannel)) & 0xFF);
  *p = Sat(d - ((W * (d - c) + 255) >> 8));
}
void TDIB::BlendThreshold(int X, int Y, uint32_t C, int W) {
  // Indexed and packed pixels have no partial weights.
  if (W >= 128) PutPixel(X, Y, C);
}

void TDIB::PutPixelClipped(int X, int Y, uint32_t Color) {
  RECT c;
  if (!EffectiveClip(c)) return;
  if (X >= c.left && X < c.right && Y >= c.top && Y < c.bottom) PutPixel(X, Y, Color);
}

// ---------------------------------------------------------------- row loops

namespace {

// Per byte (C * a + D * (256 - a)) >> 8 on two channels per 32-bit lane: each
// 16-bit field stays below 65536, so the packed result is exact.
void BlendRow32(uint32_t* __restrict d, int n, uint32_t c, uint32_t a) {
  const uint32_t ia = 256 - a;
  // The colour's share is the same for the whole row, so it is multiplied once. Weights a and 256
  // - a add up to 256, which is why a must not exceed 256.
  const uint32_t crb = (c & 0x00FF00FFu) * a, cga = ((c >> 8) & 0x00FF00FFu) * a;
  for (int x = 0; x < n; ++x) {
    const uint32_t v = d[x];
    const uint32_t rb = (((v & 0x00FF00FFu) * ia + crb) >> 8) & 0x00FF00FFu;
    // No shift here: these two channels belong 8 bits higher, so the product's high bytes are
    // already in place and just need masking.
    const uint32_t ga = (((v >> 8) & 0x00FF00FFu) * ia + cga) & 0xFF00FF00u;
    d[x] = rb | ga;
  }
}

// Saturating per-byte add or subtract of one colour.
void AddRow(uint8_t* __restrict d, int n, const uint8_t* c, int bpp) {
  for (int x = 0; x < n; ++x)
    for (int i = 0; i < bpp; ++i) {
      const int v = d[x * bpp + i] + c[i];
      d[x * bpp + i] = uint8_t(v > 255 ? 255 : v);
    }
}
void SubRow(uint8_t* __restrict d, int n, const uint8_t* c, int bpp) {
  for (int x = 0; x < n; ++x)
    for (int i = 0; i < bpp; ++i) {
      const int v = d[x * bpp + i] - c[i];
      d[x * bpp + i] = uint8_t(v < 0 ? 0 : v);
    }
}

// Premultiplied source-over, D := S + floor((D + 1) * (255 - Sa) / 256) per
// byte, saturated; two channels per lane (fields stay below 2^16, and the sum
// below 512 so bit 8 of each field flags the overflow).
inline uint32_t SatLanes(uint32_t t) {
  // A sum of 300 is 12C hex: bit 8 is set, so the lane is filled with FF and comes out as 255. A
  // sum of 200 has bit 8 clear and stays as it is.
  const uint32_t over = (t >> 8) & 0x00010001u;
  return (t | (over * 0xFFu)) & 0x00FF00FFu;
}
void OverRow(const uint32_t* __restrict s, uint32_t* __restrict d, int n) {
  for (int x = 0; x < n; ++x) {
    const uint32_t sv = s[x], dv = d[x];
    const uint32_t k = 255 - (sv >> 24);
    // The + 1 keeps an uncovered target unchanged: D = 255 under alpha 0 gives 256 * 255 >> 8 =
    // 255, where 255 * 255 >> 8 would lose one.
    const uint32_t rb = ((((dv & 0x00FF00FFu) + 0x00010001u) * k) >> 8) & 0x00FF00FFu;
    const uint32_t ga = (((((dv >> 8) & 0x00FF00FFu) + 0x00010001u) * k) >> 8) & 0x00FF00FFu;
    d[x] = SatLanes(rb + (sv & 0x00FF00FFu)) | (SatLanes(ga + ((sv >> 8) & 0x00FF00FFu)) << 8);
  }
}
// The same after scaling the source by a / 256 (all four bytes).
void OverRowScaled(const uint32_t* __restrict s, uint32_t* __restrict d, int n, uint32_t a) {
  for (int x = 0; x < n; ++x) {
    const uint32_t sv = s[x], dv = d[x];
    const uint32_t srb = ((sv & 0x00FF00FFu) * a >> 8) & 0x00FF00FFu;
    const uint32_t sga = (((sv >> 8) & 0x00FF00FFu) * a >> 8) & 0x00FF00FFu;
    // The upper lane of sga is the scaled alpha, so the target fades according to what is really
    // added: alpha 255 at a = 128 is 127, which leaves k = 128.
    const uint32_t k = 255 - (sga >> 16);
    const uint32_t rb = ((((dv & 0x00FF00FFu) + 0x00010001u) * k) >> 8) & 0x00FF00FFu;
    const uint32_t ga = (((((dv >> 8) & 0x00FF00FFu) + 0x00010001u) * k) >> 8) & 0x00FF00FFu;
    d[x] = SatLanes(rb + srb) | (SatLanes(ga + sga) << 8);
  }
}
// Straight mix D := D + floor((S - D) * w / 256) = (S * w + D * (256 - w)) >> 8.
void MixRow(const uint32_t* __restrict s, uint32_t* __restrict d, int n, uint32_t w) {
  const uint32_t iw = 256 - w;
  for (int x = 0; x < n; ++x) {
    const uint32_t sv = s[x], dv = d[x];
    const uint32_t rb = (((dv & 0x00FF00FFu) * iw + (sv & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu;
    const uint32_t ga = (((dv >> 8) & 0x00FF00FFu) * iw + ((sv >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u;
    d[x] = rb | ga;
  }
}

}  // namespace

// ---------------------------------------------------------------- rectangles

void TDIB::FillRect(const RECT& R0, uint32_t Color, int Opacity) {
  RECT c;
  if (Opacity <= 0 || !EffectiveClip(c)) return;
  const RECT R = Intersect(R0, c);
  if (R.IsEmpty()) return;
  const int w = R.Width(), h = R.Height();
  if (FBitCount == 32 || FBitCount == 24) {
    const int bpp = FBytesPerPixel;
    if (FWriteMode == wmNormal) {
      if (FBitCount == 32) {
        if (Opacity >= 256) {
          pk::SetRows32({PixelAddr(R.left, R.top), FStride}, w, h, Color);
        } else {
          for (int y = R.top; y < R.bottom; ++y)
            BlendRow32(reinterpret_cast<uint32_t*>(PixelAddr(R.left, y)), w, Color, uint32_t(Opacity));
        }
      } else if (Opacity >= 256) {
        pk::SetRows24({PixelAddr(R.left, R.top), FStride}, w, h, Color);
      } else {
        const uint32_t a = uint32_t(Opacity), ia = 256 - a;
        const uint8_t cb[3] = {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
        for (int y = R.top; y < R.bottom; ++y) {
          uint8_t* __restrict d = PixelAddr(R.left, y);
          for (int x = 0; x < w; ++x)
            for (int i = 0; i < 3; ++i) d[3 * x + i] = uint8_t((cb[i] * a + d[3 * x + i] * ia) >> 8);
        }
      }
      return;
    }
    if (FWriteMode == wmAdd || FWriteMode == wmSubtract) {
      uint8_t cs[4];
      // The colour is scaled before it is added or subtracted, so an Opacity above 256 strengthens
      // it up to saturation: 100 at 512 adds 200.
      for (int i = 0; i < 4; ++i) cs[i] = Sat(int(((Color >> (8 * i)) & 0xFF) * uint32_t(Opacity) / 256));
      for (int y = R.top; y < R.bottom; ++y) {
        if (FWriteMode == wmAdd) AddRow(PixelAddr(R.left, y), w, cs, bpp);
        else SubRow(PixelAddr(R.left, y), w, cs, bpp);
      }
      return;
    }
    // wmChannel: the normal blend on one byte only.
    if (FWriteChannel >= bpp) return;
    const uint32_t cbyte = (Color >> (8 * FWriteChannel)) & 0xFF;
    const uint32_t a = uint32_t(std::min(Opacity, 256));
    for (int y = R.top; y < R.bottom; ++y) {
      uint8_t* d = PixelAddr(R.left, y) + FWriteChannel;
      for (int x = 0; x < w; ++x) d[x * bpp] = uint8_t((cbyte * a + d[x * bpp] * (256 - a)) >> 8);
    }
    return;
  }
  for (int y = R.top; y < R.bottom; ++y)
    for (int x = R.left; x < R.right; ++x) PutPixel(x, y, Color);
}

// Paints four bands that do not overlap, so a translucent frame has even corners. With height 10
// and W = 3 the top is 0..3, the bottom 7..10 and the sides 3..7. With height 4 the bottom shrinks
// to 3..4 and the sides vanish.
void TDIB::FrameRect(const RECT& R, uint32_t Color, int Opacity, int W) {
  if (R.IsEmpty() || W <= 0) return;
  const int tb = std::min(W, R.Height());
  FillRect(RECT{R.left, R.top, R.right, R.top + tb}, Color, Opacity);
  const int bottomTop = std::max(R.top + tb, R.bottom - W);
  FillRect(RECT{R.left, bottomTop, R.right, R.bottom}, Color, Opacity);
  const int lw = std::min(W, R.Width());
  FillRect(RECT{R.left, R.top + tb, R.left + lw, bottomTop}, Color, Opacity);
  FillRect(RECT{std::max(R.left + lw, R.right - W), R.top + tb, R.right, bottomTop}, Color, Opacity);
}

// The top-right and bottom-left corners take the BR colour. From a size of 2 by 2 on, no pixel is
// painted twice, which matters for translucent colours.
void TDIB::EdgeRect(const RECT& R, uint32_t TL, uint32_t BR, int Opacity) {
  if (R.IsEmpty()) return;
  FillRect(RECT{R.left, R.top, R.right - 1, R.top + 1}, TL, Opacity);
  FillRect(RECT{R.left, R.top + 1, R.left + 1, R.bottom - 1}, TL, Opacity);
  FillRect(RECT{R.left, R.bottom - 1, R.right, R.bottom}, BR, Opacity);
  FillRect(RECT{R.right - 1, R.top, R.right, R.bottom - 1}, BR, Opacity);
}

void TDIB::FramedFill(const RECT& R, uint32_t FrameColor, uint32_t FillColor, int Opacity, int W) {
  FrameRect(R, FrameColor, Opacity, W);
  // When the frame leaves no interior, the rectangle is inverted or empty, and FillRect's
  // Intersect turns it into nothing.
  FillRect(RECT{R.left + W, R.top + W, R.right - W, R.bottom - W}, FillColor, Opacity);
}

void TDIB::MakeOpaque(const RECT& R0) {
  RECT c;
  if (FBitCount != 32 || !EffectiveClip(c)) return;
  const RECT R = Intersect(R0, c);
  for (int y = R.top; y < R.bottom; ++y) {
    uint32_t* __restrict d = reinterpret_cast<uint32_t*>(PixelAddr(R.left, y));
    for (int x = 0; x < R.Width(); ++x) d[x] |= 0xFF000000u;
  }
}

void TDIB::Premultiply(const RECT& R0) {
  RECT c;
  if (FBitCount != 32 || !EffectiveClip(c)) return;
  const RECT R = Intersect(R0, c);
  if (!R.IsEmpty()) pk::Premultiply32({PixelAddr(R.left, R.top), FStride}, R.Width(), R.Height());
}

// Divides the colours by alpha and rounds down: 64 at alpha 128 becomes 127. Alpha 0 is skipped,
// which avoids a division by zero, and 255 needs no change. A colour above its alpha is held at
// 255.
void TDIB::Unpremultiply(const RECT& R0) {
  RECT c;
  if (FBitCount != 32 || !EffectiveClip(c)) return;
  const RECT R = Intersect(R0, c);
  for (int y = R.top; y < R.bottom; ++y) {
    uint8_t* p = PixelAddr(R.left, y);
    for (int x = 0; x < R.Width(); ++x, p += 4) {
      const uint32_t a = p[3];
      if (a == 0 || a == 255 || (p[0] | p[1] | p[2]) == 0) continue;
      for (int i = 0; i < 3; ++i) p[i] = uint8_t(std::min<uint32_t>(255, p[i] * 255u / a));
    }
  }
}

void TDIB::ScaleRect(const RECT& R0, double Factor) {
  RECT c;
  if (!EffectiveClip(c)) return;
  const RECT R = Intersect(R0, c);
  if (R.IsEmpty()) return;
  // The factor as 8-bit fixed point: 1.0 is 256 and 0.5 is 128. Negative factors become 0, and the
  // limit of 65536 corresponds to 256 times.
  const double wf = std::nearbyint(Factor * 256.0);
  if (FBitCount == 32) {
    const uint32_t w = uint32_t(std::clamp(wf, 0.0, 65536.0));
    for (int y = R.top; y < R.bottom; ++y) {
      uint8_t* __restrict p = PixelAddr(R.left, y);
      // Covers all four bytes of each pixel, so alpha is scaled with the colours.
      for (int i = 0; i < 4 * R.Width(); ++i) {
        const uint32_t v = (p[i] * w) >> 8;
        p[i] = uint8_t(v > 255 ? 255 : v);
      }
    }
  } else if (FBitCount == 24) {
    int w = int(std::clamp(wf, 0.0, 65536.0)), shift = 8;
    // Halves multiplier and shift together, which keeps their ratio: 2.0 starts as 512 with shift
    // 8 and ends as 128 with shift 6. At shift 0 the halving stops.
    while (w >= 256 && shift > 0) {
      w >>= 1;
      --shift;
    }
    pk::MulCScale24({PixelAddr(R.left, R.top), FStride}, R.Width(), R.Height(), w, shift);
  }
}

// Margins add pixels when positive and cut when negative: width 100 with left -10 and right 5
// gives 95, of which the first 90 are old columns 10 to 99. It works on the whole buffer, and the
// new image comes with origin 0 and a full clip.
void TDIB::Grow(const RECT& M, int Mode, uint32_t Color) {
  if (Empty()) return;
  const int nw = FWidth + M.left + M.right, nh = FHeight + M.top + M.bottom;
  if (nw < 1 || nh < 1) {
    MakeEmpty();
    return;
  }
  // The part of the old image that stays, in old buffer coordinates.
  const RECT keep{std::max(-M.left, 0), std::max(-M.top, 0), FWidth - std::max(-M.right, 0),
                  FHeight - std::max(-M.bottom, 0)};
  std::unique_ptr<TDIB> d(new TDIB(nw, nh, FBitCount, MemoryImage()));
  const int dx = std::max<int>(M.left, 0), dy = std::max<int>(M.top, 0);
  const int kw = std::max(0, keep.right - keep.left), kh = std::max(0, keep.bottom - keep.top);
  if (FBitCount >= 8 && kw > 0 && kh > 0)
    pk::CopyRows({FImage->PixelData + keep.top * FStride + keep.left * FBytesPerPixel, FStride},
                 {d->FBits + dy * d->FStride + dx * FBytesPerPixel, d->FStride}, kw * FBytesPerPixel, kh);
  if (FImage->ColorCount) std::memcpy(d->FImage->ColorTable, FImage->ColorTable, 1024);
  const int top = dy, bottom = dy + kh, left = dx, right = dx + kw;
  if (Mode == 1 && FBitCount == 32 && kw > 0 && kh > 0) {
    for (int y = top; y < bottom; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(d->FBits + y * d->FStride);
      std::fill(row, row + left, row[left]);
      std::fill(row + right, row + nw, row[right - 1]);
    }
    // Needs the side margins finished first, because it copies complete rows and so fills the
    // corners too.
    for (int y = 0; y < top; ++y) std::memcpy(d->FBits + y * d->FStride, d->FBits + top * d->FStride, size_t(nw) * 4);
    for (int y = bottom; y < nh; ++y)
      std::memcpy(d->FBits + y * d->FStride, d->FBits + (bottom - 1) * d->FStride, size_t(nw) * 4);
  } else {
    d->FillRect(RECT{0, top, left, bottom}, Color, 256);
    d->FillRect(RECT{right, top, nw, bottom}, Color, 256);
    d->FillRect(RECT{0, 0, nw, top}, Color, 256);
    d->FillRect(RECT{0, bottom, nw, nh}, Color, 256);
  }
  // The surface takes its own reference here, so the image outlives the temporary surface that
  // made it.
  SetImage(d->FImage);
  Changed(this);
}

// Cuts away border rows and columns in which all four bytes of each pixel are 0. FTrimTop and
// FTrimLeft add up over calls, so they lead back to the position in the first untrimmed picture. A
// wholly blank image becomes empty and counts its full height as trimmed.
void TDIB::Trim() {
  if (FBitCount != 32 || Empty()) return;
  const uint8_t* base = FImage->PixelData;
  auto word = [&](int x, int y) {
    uint32_t v;
    std::memcpy(&v, base + y * FStride + x * 4, 4);
    return v;
  };
  auto rowEmpty = [&](int y) {
    for (int x = 0; x < FWidth; ++x)
      if (word(x, y)) return false;
    return true;
  };
  int top = 0;
  while (top < FHeight && rowEmpty(top)) ++top;
  if (top == FHeight) {
    FTrimTop += top;
    MakeEmpty();
    return;
  }
  // Needs no bound of its own, because the row at top is known to hold a pixel that is not 0.
  int bottom = 0;
  while (rowEmpty(FHeight - 1 - bottom)) ++bottom;
  auto colEmpty = [&](int x) {
    for (int y = top; y < FHeight - bottom; ++y)
      if (word(x, y)) return false;
    return true;
  };
  // The rows between top and bottom hold such a pixel as well, so both column loops stop inside
  // the image.
  int left = 0;
  while (colEmpty(left)) ++left;
  int right = 0;
  while (colEmpty(FWidth - 1 - right)) ++right;
  FTrimTop += top;
  FTrimLeft += left;
  if (top || bottom || left || right) Grow(RECT{-left, -top, -right, -bottom}, 0, 0);
}

void TDIB::BoxBlur(const RECT& R0, SIZE Mask, POINT Anchor) {
  RECT c;
  if (FBitCount != 32 || Mask.cx <= 0 || Mask.cy <= 0 || !EffectiveClip(c)) return;
  const RECT R = Intersect(R0, c);
  if (R.IsEmpty()) return;
  // The window is tested against the whole buffer and not the clip, since reading past the clip is
  // fine. With mask 5 and anchor 2, a rectangle from column 1 would read column -1, and then the
  // call leaves the surface untouched.
  const int bx = R.left + FOriginX, by = R.top + FOriginY;
  if (bx - Anchor.x < 0 || by - Anchor.y < 0 || bx + R.Width() - 1 - Anchor.x + Mask.cx > FWidth ||
      by + R.Height() - 1 - Anchor.y + Mask.cy > FHeight)
    return;
  pk::BoxFilter32({FImage->PixelData, FStride}, bx, by, R.Width(), R.Height(), Mask.cx, Mask.cy,
                  Anchor.x, Anchor.y);
}

// ---------------------------------------------------------------- copies

bool TDIB::ClipCopy(const TDIB* Dest, int& X, int& Y, RECT& Src) const {
  if (!Dest || Empty() || Dest->Empty()) return false;
  // Never read outside this surface.
  const RECT bounds = LocalBounds();
  RECT s = Intersect(Src, bounds);
  // Moves the target by what the bounds cut off the source; a second cut by the target's clip then
  // moves the source. X, Y and Src match on a true answer, but after a false one X and Y may
  // already have been altered.
  X += s.left - Src.left;
  Y += s.top - Src.top;
  RECT dc;
  if (!Dest->EffectiveClip(dc)) return false;
  const RECT d0{X, Y, X + s.Width(), Y + s.Height()};
  const RECT d = Intersect(d0, dc);
  if (d.IsEmpty()) return false;
  s.left += d.left - X;
  s.top += d.top - Y;
  s.right = s.left + d.Width();
  s.bottom = s.top + d.Height();
  X = d.left;
  Y = d.top;
  Src = s;
  return true;
}

void TDIB::DrawTo(TDIB* Dest, int X, int Y, int W, int H) { DrawTo(Dest, X, Y, RECT{0, 0, W, H}); }

// Converts between depths as it copies and ignores the target's write mode. Same depths are copied
// as bytes, so a 32-bit source brings its alpha along.
void TDIB::DrawTo(TDIB* Dest, int X, int Y, const RECT& SourceRect) {
  RECT s = SourceRect;
  if (!ClipCopy(Dest, X, Y, s)) return;
  const int w = s.Width(), h = s.Height();
  const pk::TConstRows src{PixelAddr(s.left, s.top), FStride};
  const pk::TRows dst{Dest->PixelAddr(X, Y), Dest->FStride};
  if (FBitCount == Dest->FBitCount && FBitCount >= 8) {
    pk::CopyRows(src, dst, w * FBytesPerPixel, h);
  } else if (FBitCount == 24 && Dest->FBitCount == 32) {
    pk::CopyRows24To32(src, dst, w, h);
  } else if (FBitCount == 32 && Dest->FBitCount == 24) {
    pk::CopyRows32To24(src, dst, w, h);
  } else if (FBitCount < 24 && Dest->FBitCount >= 24) {
    // Indexed and packed pixels through the colour table and the channel masks.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t v = GetPixel(s.left + x, s.top + y);
        uint32_t c;
        if (FBitCount == 16) {
          uint8_t r, g, b;
          UnpackDIBColor(FPixelFormat, v, r, g, b);
          c = uint32_t(b) | uint32_t(g) << 8 | uint32_t(r) << 16;
        } else {
          // Table entries are blue, green, red and a spare byte, the byte order of the target
          // pixel.
          const uint8_t* e = FImage->ColorTable + 4 * (v & 0xFF);
          c = uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16;
        }
        Dest->Put24Or32(X + x, Y + y, c);
      }
  } else {
    // Pairs that arrive here, such as 32 to 8 bits or 4 to 4, have differing depths or fewer than
    // 8 bits, and CopyTo leaves the target as it is for both.
    CopyTo(Dest, X, Y, s);
  }
}

void TDIB::Put24Or32(int X, int Y, uint32_t C) {
  // Sources of 16 bits or less carry no alpha, so the pixel is made opaque.
  if (FBitCount == 32) Put32(X, Y, C | 0xFF000000u); else Put24(X, Y, C);
}

void TDIB::CopyTo(TDIB* Dest, int X, int Y, const RECT& SourceRect, int) {
  RECT s = SourceRect;
  if (!ClipCopy(Dest, X, Y, s)) return;
  // Raw bytes only between surfaces whose rows have the same pixel size.
  if (FBitCount != Dest->FBitCount || FBitCount < 8) return;
  pk::CopyRows({PixelAddr(s.left, s.top), FStride}, {Dest->PixelAddr(X, Y), Dest->FStride},
               s.Width() * FBytesPerPixel, s.Height());
}

// Opacity selects the formula: 256 or more is premultiplied source-over, 1 to 255 scales the
// source first, and below 0 is a plain mix that ignores alpha, so -128 is half of each. Other
// depths than 32 on either side draw nothing.
void TDIB::BlendTo(TDIB* Dest, int X, int Y, const RECT& SourceRect, int Opacity) {
  if (Opacity == 0 || FBitCount != 32 || !Dest || Dest->FBitCount != 32) return;
  RECT s = SourceRect;
  if (!ClipCopy(Dest, X, Y, s)) return;
  const int w = s.Width();
  for (int y = 0; y < s.Height(); ++y) {
    const uint32_t* sr = reinterpret_cast<const uint32_t*>(PixelAddr(s.left, s.top + y));
    uint32_t* dr = reinterpret_cast<uint32_t*>(Dest->PixelAddr(X, Y + y));
    if (Opacity >= 256) OverRow(sr, dr, w);
    else if (Opacity > 0) OverRowScaled(sr, dr, w, uint32_t(Opacity));
    else MixRow(sr, dr, w, uint32_t(std::min(-Opacity, 256)));
  }
}

// Source-over like BlendTo, but a negative Opacity draws nothing here instead of selecting the
// plain mix.
void TDIB::OverTo(TDIB* Dest, int X, int Y, const RECT& SourceRect, int Opacity) {
  if (Opacity <= 0 || FBitCount != 32 || !Dest || Dest->FBitCount != 32) return;
  RECT s = SourceRect;
  if (!ClipCopy(Dest, X, Y, s)) return;
  pk::OverConstAlpha32({PixelAddr(s.left, s.top), FStride}, {Dest->PixelAddr(X, Y), Dest->FStride},
                       s.Width(), s.Height(), Opacity);
}

void TDIB::StretchTo(TDIB* Dest, const RECT& DestRect, const RECT& SourceRect, double ScaleX,
                     double ScaleY, double OffsetX, double OffsetY, int Flags) {
  if (!Dest || Empty() || Dest->Empty() || FBitCount != Dest->FBitCount) return;
  if (FBitCount != 8 && FBitCount != 24 && FBitCount != 32) return;
  RECT dc;
  if (!Dest->EffectiveClip(dc)) return;
  // Cutting the target does not shift the picture, because the mapping rests on scale and offset
  // and not on the size of the rectangles.
  const RECT d = Intersect(DestRect, dc);
  const RECT s = Intersect(SourceRect, LocalBounds());
  if (d.IsEmpty() || s.IsEmpty()) return;
  const int ch = FBytesPerPixel;
  const int kind = Flags & (pk::RS_Nearest | pk::RS_Super | pk::RS_Lanczos | pk::RS_SubpixelEdge);
  // Buffer coordinates on both sides: dest buffer x = source buffer x * scale + offset.
  double ox = OffsetX - FOriginX * ScaleX + Dest->FOriginX;
  // Offsets come relative to both origins and are turned into buffer offsets. With scale 2, a
  // source origin of 10 and no offset the result is -20, so buffer column 10 lands on 0.
  double oy = OffsetY - FOriginY * ScaleY + Dest->FOriginY;
  int sx = s.left + FOriginX, sy = s.top + FOriginY;
  const int sw = s.Width(), sh = s.Height();
  const pk::TRows dst{Dest->FImage->PixelData, Dest->FStride};
  if (Flags & (STF_ConstBorder | STF_ReplicateBorder)) {
    // Resample from a copy with 3 plausible pixels around every edge.
    const int bw = sw + 6, bh = sh + 6;
    const ptrdiff_t bs = ptrdiff_t(bw) * ch;
    std::vector<uint8_t> tmp(size_t(bs) * size_t(bh), 0);
    for (int y = 0; y < bh; ++y)
      for (int x = 0; x < bw; ++x) {
        const bool inside = x >= 3 && x < sw + 3 && y >= 3 && y < sh + 3;
        // The vector starts as zeros, so a constant border is simply left alone. It also wins when
        // both border flags are set; otherwise the clamp below repeats the nearest edge pixel.
        if (!inside && (Flags & STF_ConstBorder)) continue;
        const int cx = std::clamp(x - 3, 0, sw - 1) + sx, cy = std::clamp(y - 3, 0, sh - 1) + sy;
        std::memcpy(&tmp[size_t(y * bs + x * ch)], FImage->PixelData + cy * FStride + cx * ch, size_t(ch));
      }
    // Column 3 of the copy is source column sx, so the offset is moved to keep each pixel's target
    // place.
    ox += (sx - 3) * ScaleX;
    oy += (sy - 3) * ScaleY;
    pk::Resize({tmp.data(), bs}, 0, 0, bw, bh, dst, d.left + Dest->FOriginX, d.top + Dest->FOriginY,
               d.Width(), d.Height(), ch, ScaleX, ScaleY, ox, oy, kind);
    return;
  }
  pk::Resize({FImage->PixelData, FStride}, sx, sy, sw, sh, dst, d.left + Dest->FOriginX,
             d.top + Dest->FOriginY, d.Width(), d.Height(), ch, ScaleX, ScaleY, ox, oy, kind);
}

// ---------------------------------------------------------------- TDIBmp

const TIdentMapEntry DIBmpDrawModeEntries[] = {
    {"dmNormal", dmNormal}, {"dmTransparent", dmTransparent}, {"dmBlend", dmBlend}, {"dmAlphaBlend", dmAlphaBlend}};
const TIdentMap DIBmpDrawModeIdents{DIBmpDrawModeEntries};

const TPropInfo TDIBmp::Published[] = {
    IntProp<TDIBmp, &TDIBmp::VRCount, &TDIBmp::SetVRCount>("VRCount", 1),
    EnumProp<TDIBmp, &TDIBmp::FDrawMode>("DrawMode", &DIBmpDrawModeIdents, dmNormal),
};
const TClassInfo TDIBmp::StaticClass{.ClassName = "TDIBmp", .Parent = &TDIB::StaticClass,
                                     .Props = TDIBmp::Published, .New = &PersistentFactory<TDIBmp>};

TDIBmp::TDIBmp() = default;
TDIBmp::TDIBmp(int AWidth, int AHeight, int ABitCount, bool AMemoryImage)
    : TDIB(AWidth, AHeight, ABitCount, AMemoryImage) {}

// CreateCopy builds through this, and Rescale casts the result to TDIBmp, so it must answer that
// class.
TDIB* TDIBmp::CreateSize(int AWidth, int AHeight, int ABitCount, bool AMemoryImage) const {
  return new TDIBmp(AWidth, AHeight, ABitCount, AMemoryImage);
}

void TDIBmp::Assign(TPersistent* Source) {
  if (auto* b = dynamic_cast<TDIBmp*>(Source)) {
    // Copied before TDIB::Assign, which notifies through Changed; listeners then see frames and
    // mode that fit the new image.
    FVRCount = b->FVRCount;
    FDrawMode = b->FDrawMode;
  }
  TDIB::Assign(Source);
}

// A positive value is the number of frames side by side, a negative one a frame width in pixels.
// Zero becomes 1 because FrameCount and FrameRect divide by it.
void TDIBmp::SetVRCount(int Value) {
  if (Value == 0) Value = 1;
  if (Value != FVRCount) {
    FVRCount = Value;
    Changed(this);
  }
}

int TDIBmp::FrameCount() const {
  if (FVRCount > 0) return FVRCount;
  // Rounds down: width 70 with -16 gives 4 frames. An image narrower than one frame has 0, a case
  // Rescale handles apart.
  return FWidth / -FVRCount;
}

RECT TDIBmp::FrameRect(int I) const {
  constexpr double kUp = 0.4999999701976776;  // fractional edges move to the next whole pixel
  // Just under a half is added so that whole quotients stay whole: 64 / 4 gives 16, while 100 / 3
  // goes up to 34. Neighbouring frames can then share a column: for 100 / 3 the lefts are 0, 34
  // and 67.
  const int w = FVRCount < 0 ? -FVRCount : int(std::nearbyint(double(FWidth) / FVRCount + kUp));
  int left;
  // Zero or a negative index is a pixel offset instead of a frame number: -20 starts at column 20.
  if (I <= 0) left = -I;
  else if (FVRCount < 0) left = I * -FVRCount;  // frame-width strips: frames abut
  else left = int(std::nearbyint(double(I) * FWidth / FVRCount + kUp));
  return RECT{left, 0, left + w, FHeight};
}

void TDIBmp::Rescale(double ScaleX, double ScaleY, int Flags) {
  if (Empty()) return;
  if (!(ScaleX > 0 && ScaleY > 0 && std::isfinite(ScaleX) && std::isfinite(ScaleY)))
    throw EInvalidOperation("Invalid scale");
  // The new size first, so that nothing changes when it cannot be had.
  const int n = FrameCount();
  // Rounds the width of one frame and multiplies, so that frames stay equal: 4 frames of 16 at 1.3
  // become 21 each, 84 in total, where the whole strip would round to 83.
  const double nwD = n >= 1 ? n * std::nearbyint(FrameRect(0).Width() * ScaleX) : std::nearbyint(FWidth * ScaleX);
  const double nhD = std::nearbyint(FHeight * ScaleY);
  if (nwD > INT32_MAX || nhD > INT32_MAX) throw EOutOfResources(FormatMsg("%s cannot be made", "DIB"));
  const int nw = std::max(1, int(nwD)), nh = std::max(1, int(nhD));
  int kind;
  if (Flags & 1) {
    kind = pk::RS_Nearest;
    if (FBitCount < 8) SetBitCount(24);
  } else {
    // Shrinking in either direction uses the RS_Super filter unless flag 2 forbids it; everything
    // else uses RS_Lanczos. Both need real colour values, so indexed and 16-bit images become
    // 24-bit first.
    kind = (!(Flags & 2) && std::min(ScaleX, ScaleY) < 1) ? pk::RS_Super : pk::RS_Lanczos;
    if (FBitCount < 24) SetBitCount(24);
  }
  kind |= Flags & (STF_ConstBorder | STF_ReplicateBorder);
  std::unique_ptr<TDIBmp> copy(static_cast<TDIBmp*>(CreateCopy(true)));
  // CreateCopy does not bring the frame setting along, and the copy's FrameRect below needs it to
  // find the old frames.
  copy->FVRCount = FVRCount;
  const int oldW = FWidth, oldH = FHeight;
  // May discard the pixels, which is why the copy is taken first.
  SetFormat(nw, nh, FBitCount);
  // A negative setting held the old frame width, which no longer fits, so the count replaces it.
  if (n >= 1) FVRCount = n;
  if (!(Flags & 4)) {
    // Uses the scale that the rounded size really gives, so the picture reaches the edges; flag 4
    // keeps the caller's exact factors.
    ScaleX = double(nw) / oldW;
    ScaleY = double(nh) / oldH;
  }
  if (n < 2) {
    copy->StretchTo(this, RECT{0, 0, nw, nh}, RECT{0, 0, oldW, oldH}, ScaleX, ScaleY, 0, 0, kind);
  } else {
    for (int i = 0; i < n; ++i) {
      const RECT sr = copy->FrameRect(i), dr = FrameRect(i);
      // Frames are resampled one by one. The offset maps the old left edge onto the new one: from
      // 16 to 21 at scale 1.3125 it is 21 - 21 = 0.
      copy->StretchTo(this, dr, sr, ScaleX, ScaleY, dr.left - sr.left * ScaleX, 0,
                      kind | pk::RS_SubpixelEdge);
    }
  }
  Changed(this);
}

void TDIBmp::SetImagePPI(int Ppi, int Flags) {
  if (Ppi == FPPI) return;
  if (Ppi < 96) Ppi = 96;
  // A density below 96 counts as 96, so going from an unset value to 144 scales by 1.5.
  const int old = std::max(FPPI, 96);
  FPPI = Ppi;
  const double s = double(Ppi) / old;
  Rescale(s, s, Flags);
}

// The draw mode matters here just for 32-bit images in dmAlphaBlend; everything else is a copy
// through DrawTo. With alpha, targets other than 24 and 32 bits are left unchanged.
void TDIBmp::DrawOnto(TDIB* Dest, int X, int Y, const RECT& R) {
  if (!Dest) return;
  if (FDrawMode == dmAlphaBlend && FBitCount == 32) {
    if (Dest->BitCount() == 32) {
      BlendTo(Dest, X, Y, R, 256);
      return;
    }
    RECT s = R;
    if (Dest->BitCount() != 24 || !ClipCopy(Dest, X, Y, s)) return;
    // What the system's blend does onto a 24-bit target: premultiplied over, three bytes.
    for (int y = 0; y < s.Height(); ++y) {
      const uint8_t* p = PixelAddr(s.left, s.top + y);
      uint8_t* q = Dest->PixelAddr(X, Y + y);
      for (int x = 0; x < s.Width(); ++x, p += 4, q += 3)
        for (int k = 0; k < 3; ++k) q[k] = Sat(p[k] + ((q[k] + 1) * (255 - p[3])) / 256);
    }
    return;
  }
  DrawTo(Dest, X, Y, R);
}

void TDIBmp::DrawOntoDC(HDC DC, int X, int Y, const RECT& R) {
  if (FDrawMode == dmAlphaBlend && FBitCount == 32) AlphaBlendToDC(DC, X, Y, R, 255);
  else DrawToDC(DC, X, Y, R);
}

// ---------------------------------------------------------------- scratch pool

TDIB* AcquireScratchDIB(int AWidth, int AHeight, bool AMemoryImage) {
  if (!Unit.Pool) throw EInvalidGraphic("Invalid DIB");
  AWidth = std::max(AWidth, 1);
  AHeight = std::max(AHeight, 1);
  try {
    for (TDIBScratchPool::TEntry& e : Unit.Pool->Items) {
      if (e.Lent) continue;
      TDIB* d = e.Surface;
      // A memory image is never handed out for a system-surface request.
      // (A released memory image holds the empty image, itself of the memory kind.)
      if (!AMemoryImage && d->MemoryImage()) continue;
      // A failure here leaves the surface free and as it was.
      if (d->Empty() || d->FWidth < AWidth || d->FHeight < AHeight)
        d->NewImage(AWidth, AHeight, 32, d->Empty() ? AMemoryImage : d->MemoryImage());
      // Marked after the allocation that can fail, and before the surface is reset for its new
      // user.
      e.Lent = true;
      d->MoveOrigin(-d->FOriginX, -d->FOriginY, 1);
      d->SetWriteMode(wmNormal);
      d->ResetDitherOrigin();
      // The surface may be larger than requested, and the clip keeps drawing inside the requested
      // part.
      d->SetClipRect(RECT{0, 0, AWidth, AHeight}, 1);
      return d;
    }
    std::unique_ptr<TDIB> d(new TDIB(AWidth, AHeight, 32, AMemoryImage));
    d->SetClipRect(RECT{0, 0, AWidth, AHeight}, 1);
    // The unique_ptr still owns the surface here, so it is freed if the list cannot grow.
    Unit.Pool->Items.push_back({d.get(), true});
    return d.release();
  } catch (const EOutOfResources&) {
    // Callers get the same exception whether the pool is missing or the memory has run out.
    throw EInvalidGraphic("Invalid DIB");
  }
}

// Null, unknown and already returned surfaces are ignored, so a second release has no effect.
// System surfaces keep their pixels for the next user, which saves making the section again.
void ReleaseScratchDIB(TDIB* DIB) {
  if (!DIB || !Unit.Pool) return;
  auto& orphans = Unit.Pool->Orphans;
  if (auto it = std::find(orphans.begin(), orphans.end(), DIB); it != orphans.end()) {
    orphans.erase(it);
    delete DIB;
    return;
  }
  auto& items = Unit.Pool->Items;
  auto entry = std::find_if(items.begin(), items.end(), [DIB](const auto& e) { return e.Surface == DIB; });
  if (entry == items.end() || !entry->Lent) return;
  if (DIB->MemoryImage() && !DIB->Empty()) {
    // Keep the surface, give back its pixel memory; the empty image marks the kind.
    DIB->ReleaseEngine();
    DIB->SetImage(EmptyImage());
  }
  // Has to follow SetImage, which resets the clip to the surface's bounds.
  DIB->FClipRect.left = kFreeClipLeft;
  entry->Lent = false;
}

// Frees idle surfaces at once; lent ones stay valid for their borrowers until they are returned or
// the unit is cleaned up.
void ClearScratchDIBs() {
  if (!Unit.Pool) return;
  for (const TDIBScratchPool::TEntry& e : Unit.Pool->Items) {
    if (e.Lent) Unit.Pool->Orphans.push_back(e.Surface);  // freed when given back
    else delete e.Surface;
  }
  Unit.Pool->Items.clear();
}

// Counts lent and free surfaces alike, but not the ones orphaned by ClearScratchDIBs.
int ScratchDIBCount() { return Unit.Pool ? int(Unit.Pool->Items.size()) : 0; }

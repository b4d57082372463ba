#pragma once
// TDIB: the off-screen pixel surface every control, form and menu paints into.
// 32-bit surfaces hold premultiplied BGRA words (blue in the low byte, alpha
// on top), rows top-down. A surface has a local origin and a clip rectangle
// that all drawing honours, four per-pixel write modes, rectangle fills,
// copies, stretches and compositing, the anti-aliased raster primitives and,
// on request, a vector engine attached to the same pixels. Its files, depth
// conversion and palettes are in DIBFiles (the codecs) and DIBConvert.
//
// The unit's process-wide objects (the empty image, the scratch pool, the
// engine factory, the rounded-shape control factor) exist between
// DIBmpStartup and DIBmpCleanup; surfaces are made only in between.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/classlib/Canvas.h"
#include "platform/classlib/Classes.h"
#include "platform/classlib/Graphics.h"
#include "platform/vector/VectorEngine.h"
#include "platform/winsys/WinTypes.h"

// --- Unit start-up and clean-up, counted: the first start-up creates the
// process-wide objects, the clean-up matching the last start-up frees them.
void DIBmpStartup();
void DIBmpCleanup();
bool DIBmpStarted();

// The control-point factor of rounded shapes: 1 - (sqrt(2) - 1) * 4 / 3.
double DIBControlFactor();

// The vector engine factory surfaces create their engines with (AggCreateInstance
// after start-up); answers the previous one. Engines already made are kept.
using TVectorEngineFactory = TVectorEngine* (*)();
TVectorEngineFactory SetDIBEngineFactory(TVectorEngineFactory Factory);

// The true pixels per inch of the main display, which engines created from now
// on derive their quality from (the display-metrics unit keeps it current).
void SetDIBEngineTruePPI(int TruePPI);

// --- Pixel format.

// Channel masks and shifts of packed pixels (16 bits, or 8-8-8 by default).
struct TDIBPixelFormat {
  uint32_t RMask, GMask, BMask;
  int32_t RCount, GCount, BCount;
  int32_t RShift, GShift, BShift;
  int32_t RWiden, GWiden, BWiden;
  friend bool operator==(const TDIBPixelFormat&, const TDIBPixelFormat&) = default;
};
static_assert(sizeof(TDIBPixelFormat) == 48);

TDIBPixelFormat MakeDIBPixelFormat(int RBits, int GBits, int BBits);
// From channel masks (each mask's run of set bits gives its count).
TDIBPixelFormat DIBPixelFormatFromMasks(uint32_t RMask, uint32_t GMask, uint32_t BMask);
uint32_t PackDIBColor(const TDIBPixelFormat& F, uint8_t R, uint8_t G, uint8_t B);
void UnpackDIBColor(const TDIBPixelFormat& F, uint32_t Word, uint8_t& R, uint8_t& G, uint8_t& B);

// --- The shared pixel store.

class TDIBSharedImage : public TSharedImage {
 public:
  TDIBSharedImage() = default;
  ~TDIBSharedImage() override;
  TDIBSharedImage(const TDIBSharedImage&) = delete;
  TDIBSharedImage& operator=(const TDIBSharedImage&) = delete;

  int32_t BitCount = 0;
  // System bitmap-info block: 40-byte header, for 16 bits three masks, then the colour table.
  std::vector<uint8_t> Header;
  int32_t HeaderSize = 0;
  uint8_t ColorTable[1024] = {};  // 256 entries blue-green-red-reserved
  int32_t ColorTableOffset = 40;
  HDC DC = nullptr;
  HBITMAP Bitmap = nullptr;
  HBITMAP OldBitmap = nullptr;
  HPALETTE Palette = nullptr;
  int32_t ColorCount = 0;
  uint8_t* PixelData = nullptr;
  TDIBPixelFormat PixelFormat{};
  int32_t Size = 0;
  int64_t WidthBytes = 0;
  uint32_t Width = 0;
  int32_t Height = 0;
  uint8_t PaletteChanged = 0;
  uint8_t Compressed = 0;
  uint8_t MemoryImage = 1;
  // The run-length data as read, while Compressed (the pixels are decoded beside it).
  std::vector<uint8_t> Encoded;
  // False for surfaces over caller-owned memory.
  bool OwnsPixels = true;

  // A new image with its pixels (zeroed); bit count 1, 4, 8, 16, 24 or 32.
  // Raises EOutOfResources "DIB cannot be made" when the pixels cannot be had.
  static TDIBSharedImage* Make(int Width, int Height, int BitCount, bool MemoryImage,
                               const TDIBPixelFormat& Format, const uint8_t* ColorTable);
  // Rewrites the header block from the fields.
  void BuildHeader();

 protected:
  void FreeHandle() override;
};

enum TWriteMode : uint8_t { wmNormal = 0, wmAdd = 1, wmSubtract = 2, wmChannel = 3 };

// StretchTo flags besides the interpolation kind (1, 8, 16, 0x40000000).
enum : int { STF_ConstBorder = 0x10000, STF_ReplicateBorder = 0x20000 };

// Button outline record handed to ShapePath.
struct TButtonShape {
  float Left, Top, Right, Bottom;
  float RX[4];  // top-left, top-right, bottom-right, bottom-left
  float RY[4];
  float Softness[4];
  uint8_t Kind[4];  // 0 square, 1 elliptic, 2..13 rows of the corner table
};

// DitherGradient flags.
enum : int { DG_Outside = 1, DG_Quadratic = 2, DG_KeepOrigin = 4 };

class TDIB : public TGraphic {
  TAMBER_CLASS(TDIB)
  // The library's virtual constructor: an empty surface.
  TDIB();
  // CreateSize: a new image; sizes below 1 become 1.
  TDIB(int AWidth, int AHeight, int ABitCount = 32, bool AMemoryImage = true);
  ~TDIB() override;
  TDIB(const TDIB&) = delete;
  TDIB& operator=(const TDIB&) = delete;

  // Virtual constructors: a new surface of this object's class.
  virtual TDIB* CreateSize(int AWidth, int AHeight, int ABitCount, bool AMemoryImage) const;
  virtual TDIB* CreateCopy(bool CopyPixels) const;
  // A surface over caller-owned memory; the caller keeps ownership.
  static TDIB* CreateOnBits(void* ABits, int AWidth, int AHeight, ptrdiff_t AStride, int ABitCount);

  // --- TGraphic.
  bool Empty() const override;
  int Width() const override { return FWidth; }
  void SetWidth(int Value) override;
  int Height() const override { return FHeight; }
  void SetHeight(int Value) override;
  void Draw(TCanvas* ACanvas, const RECT& Rect) override;
  void Assign(TPersistent* Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) override;
  void LoadFromClipboardFormat(WORD AFormat, HANDLE AData, HPALETTE APalette) override;
  void SaveToClipboardFormat(WORD& AFormat, HANDLE& AData, HPALETTE& APalette) override;
  // By extension: .BMP and .DIB as BMP files, .PNG, .TGA; others through the picture classes.
  void LoadFromFile(const std::string& FileName) override;
  // .PNG as PNG, everything else as a BMP file.
  void SaveToFile(const std::string& FileName) override;
  // The bitmap-info block and the pixels (form files, the clipboard); "DIB is invalid" on bad data.
  void ReadData(TStream& Stream) override;
  void WriteData(TStream& Stream) override;
  void DefineProperties(TFiler& Filer) override;
  // A system palette for images with a colour table, from the palette manager; none otherwise.
  HPALETTE Palette() const override;
  // Takes ownership of the palette: its 256 entries become the colour table.
  void SetPalette(HPALETTE Value) override;
  void AssignTo(TPersistent* Dest) override;
  // PNG: colour type 6 at 8 bits becomes 32 bits (premultiplied when Premultiplied),
  // anything else 24 bits; PPI from pHYs. Writing: 8-bit RGB, flag bit 0 = no compression.
  void LoadFromPNG(TStream& Stream);
  void SaveToPNG(TStream& Stream, int Flags = 0);
  // Uncompressed true-colour TGA.
  void LoadFromTGA(TStream& Stream);

  // --- Size and storage.
  void SetFormat(int AWidth, int AHeight, int ABitCount);
  int BitCount() const { return FBitCount; }
  void SetBitCount(int Value);
  int BytesPerPixel() const { return FBytesPerPixel; }
  ptrdiff_t Stride() const { return FStride; }
  void MakeEmpty();
  // Replaces a shared, compressed or other-kind image by a private copy.
  void Unique(bool AMemoryImage);
  void ToMemoryImage();
  void ToGDIImage();
  bool MemoryImage() const;
  uint8_t* Bits() const { return FBits; }
  uint8_t* ScanLine(int Y) const;
  uint8_t* PixelAddr(int X, int Y) const;
  int Size() const;
  // The image's device context, converting a memory image to a system one first.
  HDC DC();
  // The library canvas on that context, made on first request; drawing through
  // it makes the image private first.
  TCanvas* Canvas();
  int ColorCount() const;
  const uint8_t* ColorTable() const;
  TDIBSharedImage* SharedImage() const { return FImage; }
  const TDIBPixelFormat& PixelFormat() const { return FPixelFormat; }
  bool External() const { return FExternal; }
  int PPI() const { return FPPI; }
  void SetPPI(int Value) { FPPI = Value; }
  bool Premultiplied() const { return FPremultiplied; }
  void SetPremultiplied(bool Value) { FPremultiplied = Value; }

  // --- Origin and clip (local coordinates: local (x, y) is buffer (x + OriginX, y + OriginY)).
  int OriginX() const { return FOriginX; }
  int OriginY() const { return FOriginY; }
  const RECT& ClipRect() const { return FClipRect; }
  // Flag bit 0: the engine's clip box follows.
  void SetClipRect(const RECT& R, int Flags = 0);
  bool IntersectClip(const RECT& R, int Flags = 0);
  void ResetClip();
  bool ClipToSurface(RECT& R) const;
  bool ClipToSurfaceTest(const RECT& R) const;
  bool ClipIsEmpty() const;
  // Flag bit 0: the engine's transform becomes a translation by the new origin.
  void MoveOrigin(int DX, int DY, int Flags = 0);
  void SetDitherOrigin(int X, int Y);
  void ResetDitherOrigin() { SetDitherOrigin(0, 0); }
  int DitherOriginX() const { return FDitherOriginX; }
  int DitherOriginY() const { return FDitherOriginY; }

  // --- Write modes and pixel routines (no clip test; local coordinates).
  TWriteMode WriteMode() const { return FWriteMode; }
  void SetWriteMode(TWriteMode Mode);
  int WriteChannel() const { return FWriteChannel; }
  void SetWriteChannel(int Channel);
  uint32_t GetPixel(int X, int Y) const { return (this->*FGetPixel)(X, Y); }
  void PutPixel(int X, int Y, uint32_t Color) { (this->*FPutPixel)(X, Y, Color); }
  void BlendPixel(int X, int Y, uint32_t Color, int W) { (this->*FBlendPixel)(X, Y, Color, W); }
  // PutPixel only inside ClipRect.
  void PutPixelClipped(int X, int Y, uint32_t Color);

  // --- Rectangles (surface colours, opacity 0..256).
  void FillRect(const RECT& R, uint32_t Color, int Opacity = 256);
  void FrameRect(const RECT& R, uint32_t Color, int Opacity, int Width);
  void EdgeRect(const RECT& R, uint32_t TopLeft, uint32_t BottomRight, int Opacity);
  void FramedFill(const RECT& R, uint32_t FrameColor, uint32_t FillColor, int Opacity, int Width);
  void MakeOpaque(const RECT& R);
  void Premultiply(const RECT& R);
  void Unpremultiply(const RECT& R);
  void ScaleRect(const RECT& R, double Factor);
  // Margins left, top, right, bottom; mode 0 fills new areas with Color, mode 1 repeats the edges.
  void Grow(const RECT& Margins, int Mode, uint32_t Color);
  void Trim();
  int TrimLeft() const { return FTrimLeft; }
  int TrimTop() const { return FTrimTop; }
  void BoxBlur(const RECT& R, SIZE MaskSize, POINT Anchor);

  // --- Copying and compositing (destination local coordinates, source rect in this surface's).
  void DrawTo(TDIB* Dest, int X, int Y, const RECT& SourceRect);
  void DrawTo(TDIB* Dest, int X, int Y, int W, int H);
  void CopyTo(TDIB* Dest, int X, int Y, const RECT& SourceRect, int Flags = 0);
  void BlendTo(TDIB* Dest, int X, int Y, const RECT& SourceRect, int Opacity);
  void OverTo(TDIB* Dest, int X, int Y, const RECT& SourceRect, int Opacity);
  void StretchTo(TDIB* Dest, const RECT& DestRect, const RECT& SourceRect, double ScaleX,
                 double ScaleY, double OffsetX, double OffsetY, int Flags);
  void DrawToDC(HDC DC, int X, int Y, const RECT& SourceRect);
  void AlphaBlendToDC(HDC DC, int X, int Y, const RECT& SourceRect, int Opacity);

  // --- Anti-aliased raster primitives.
  void DrawDisc(float CX, float CY, float Inner, float Outer, uint32_t Color, float Opacity);
  void FillRoundRect(const RECT& R, int Radius, uint32_t Color, int Opacity, bool TL, bool TR,
                     bool BL, bool BR);
  void GradientRoundRect(const RECT& R, int Radius, uint32_t TopColor, uint32_t BottomColor,
                         int Opacity, bool TL, bool TR, bool BL, bool BR);
  void FrameRoundRect(const RECT& R, int Radius, int Width, uint32_t Color, int Opacity, bool TL,
                      bool TR, bool BL, bool BR);
  void FillSubpixelRect(float Left, float Top, float Right, float Bottom, uint32_t Color,
                        int Opacity);
  void DitherGradient(const RECT& R, uint32_t TopColor, uint32_t BottomColor, int Opacity,
                      int Flags);
  void PatternFill(const RECT& R, uint32_t C1, uint32_t C2, uint32_t C3, int Type);
  void Glow(float CX, float CY, float R, float Aspect, uint32_t Color, float Opacity, float Shape);
  // Each segment's taper p runs 0 -> 1 -> 0 (triangle; bit 1: cosine; bit 0:
  // none, p = 1); bit 2 keeps every other segment only, bit 3 squares p. The
  // weight is multiplied by Shape2 + Shape1 * p limited to 0..1; Bias shifts
  // the phase in segments.
  void AngularRing(float CX, float CY, float Inner, float Outer, uint32_t Color, float Opacity,
                   int Segments, int Flags, float StartAngle, float Shape1, float Shape2,
                   float Bias);

  // --- The vector engine of this surface.
  TVectorEngine* Engine();
  bool HasEngine() const { return FEngine != nullptr; }
  void ResetEngineTransform();
  void ReleaseEngine();
  void RotateAbout(double X, double Y, double Angle, double DX = 0, double DY = 0);
  void ShapePath(const TButtonShape& Shape);
  void SetGradient2(uint32_t C1, uint32_t C2, float Profile, int Flags, int Slot);
  void SetGradient3(uint32_t C1, uint32_t C2, uint32_t C3, int Split, float Profile1,
                    float Profile2, int Flags, int Slot);
  void SetShadeGradient(uint32_t Color, float From, float To, float Profile, int Flags, int Slot);
  void SetShadeGradientTail(uint32_t Color, float From, float To, int Split, float Profile, int Slot);
  void DiscWithOutline(double X, double Y, double Radius, double Width);

 protected:
  // Every image change: bits, format, routines and the engine follow the new image.
  void SetImage(TDIBSharedImage* Image);
  void ImageChanged();
  // Clip ∩ surface in local coordinates.
  bool EffectiveClip(RECT& R) const;
  // Source rectangle ∩ this surface.
  bool ClipSource(RECT& Src) const;
  // Intersection; an empty result keeps its left and top.
  static RECT Intersect(const RECT& A, const RECT& B);
  // The whole surface in local coordinates.
  RECT LocalBounds() const { return RECT{-FOriginX, -FOriginY, FWidth - FOriginX, FHeight - FOriginY}; }

 private:
  friend TDIB* AcquireScratchDIB(int, int, bool);
  friend void ReleaseScratchDIB(TDIB*);
  friend void ClearScratchDIBs();
  friend class TDIBmp;

  void SelectRoutines();
  // Installs a completely built image in place of the current one and tells of the change.
  void AdoptImage(TDIBSharedImage* Image);
  // Assign from the clipboard, a picture or another graphic; false for anything else.
  bool AssignForeign(TPersistent* Source);
  // The engine's clip box from a local clip rectangle.
  void SetEngineClip(const RECT& R);
  void NewImage(int AWidth, int AHeight, int ABitCount, bool AMemoryImage);
  // Clips (X, Y, source rect) against Dest's clip and this surface; false when nothing is left.
  bool ClipCopy(const TDIB* Dest, int& X, int& Y, RECT& Src) const;
  void CopyPixelsFrom(const TDIB* Source, int X, int Y, const RECT& Src);
  void DrawDiscRows(float CX, float CY, float Inner, float Outer, uint32_t Color, float Opacity,
                    const RECT& B);
  void DrawDiscSpans(float CX, float CY, float Inner, float Outer, uint32_t Color, float Opacity,
                     const RECT& B);
  void FillRounded(const RECT& R, int r, bool TL, bool TR, bool BL, bool BR, uint32_t CTop,
                   uint32_t CBottom, int Opacity, int Mode, int W);
  void FillRampEntries(TGradientEntry* Ramp, int First, int N, const float S[4], const float D[4],
                       float Profile, int Flags);

  // Pixel routines per depth and mode.
  uint32_t Get32(int X, int Y) const;
  uint32_t Get24(int X, int Y) const;
  uint32_t Get16(int X, int Y) const;
  uint32_t Get8(int X, int Y) const;
  uint32_t GetLow(int X, int Y) const;
  void Put32(int X, int Y, uint32_t C);
  void Put32Add(int X, int Y, uint32_t C);
  void Put32Sub(int X, int Y, uint32_t C);
  void Put32Chan(int X, int Y, uint32_t C);
  void Put24(int X, int Y, uint32_t C);
  void Put24Add(int X, int Y, uint32_t C);
  void Put24Sub(int X, int Y, uint32_t C);
  void Put24Chan(int X, int Y, uint32_t C);
  void Put16(int X, int Y, uint32_t C);
  void Put8(int X, int Y, uint32_t C);
  void PutLow(int X, int Y, uint32_t C);
  void Blend32(int X, int Y, uint32_t C, int W);
  void Blend32Add(int X, int Y, uint32_t C, int W);
  void Blend32Sub(int X, int Y, uint32_t C, int W);
  void Blend32Chan(int X, int Y, uint32_t C, int W);
  void Blend24(int X, int Y, uint32_t C, int W);
  void Blend24Add(int X, int Y, uint32_t C, int W);
  void Blend24Sub(int X, int Y, uint32_t C, int W);
  void Blend24Chan(int X, int Y, uint32_t C, int W);
  void BlendThreshold(int X, int Y, uint32_t C, int W);
  void Put24Or32(int X, int Y, uint32_t C);

  struct TEngineRelease {
    void operator()(TVectorEngine* E) const { E->Release(); }
  };

  TDIBSharedImage* FImage = nullptr;
  uint8_t* FBits = nullptr;
  std::unique_ptr<TVectorEngine, TEngineRelease> FEngine;
  std::unique_ptr<TCanvas> FCanvas;
  void CanvasChanging(TObject* Sender);
  int32_t FOriginX = 0, FOriginY = 0;
  int32_t FBitCount = 0;
  int32_t FBytesPerPixel = 0;
  ptrdiff_t FStride = 0;
  int32_t FWidth = 0, FHeight = 0;
  TDIBPixelFormat FPixelFormat{};
  int32_t FPPI = 96;
  TWriteMode FWriteMode = wmNormal;
  uint8_t FWriteChannel = 3;
  bool FPremultiplied = true;
  uint8_t FDitherOriginX = 0, FDitherOriginY = 0;
  RECT FClipRect{};
  int32_t FTrimLeft = 0, FTrimTop = 0;
  bool FExternal = false;
  uint8_t* FExternalBits = nullptr;
  uint32_t (TDIB::*FGetPixel)(int, int) const = &TDIB::GetLow;
  void (TDIB::*FPutPixel)(int, int, uint32_t) = &TDIB::PutLow;
  void (TDIB::*FBlendPixel)(int, int, uint32_t, int) = &TDIB::BlendThreshold;
};

// --- A surface with a pixel density and a strip of equal frames.

enum TDIBmpDrawMode { dmNormal, dmTransparent, dmBlend, dmAlphaBlend };
extern const TIdentMap DIBmpDrawModeIdents;

class TDIBmp : public TDIB {
  TAMBER_CLASS(TDIBmp)
  TDIBmp();
  TDIBmp(int AWidth, int AHeight, int ABitCount = 32, bool AMemoryImage = true);

  TDIB* CreateSize(int AWidth, int AHeight, int ABitCount, bool AMemoryImage) const override;
  void Assign(TPersistent* Source) override;

  // Positive: that many equal frames; negative: -VRCount is one frame's width.
  int VRCount() const { return FVRCount; }
  void SetVRCount(int Value);
  TDIBmpDrawMode DrawMode() const { return FDrawMode; }
  void SetDrawMode(TDIBmpDrawMode Value) { FDrawMode = Value; }

  int FrameCount() const;
  RECT FrameRect(int Index) const;
  // Flags: bit 0 nearest, bit 1 no super-sampling, bit 2 keep the given scales;
  // STF_ConstBorder / STF_ReplicateBorder are passed on.
  void Rescale(double ScaleX, double ScaleY, int Flags);
  void SetImagePPI(int Ppi, int Flags);
  // Drawing by DrawMode onto a surface or a device context.
  void DrawOnto(TDIB* Dest, int X, int Y, const RECT& R);
  void DrawOntoDC(HDC DC, int X, int Y, const RECT& R);

 private:
  static const TPropInfo Published[];
  int FVRCount = 1;
  TDIBmpDrawMode FDrawMode = dmNormal;
};

// --- Scratch surfaces lent from the process-wide pool.
TDIB* AcquireScratchDIB(int AWidth, int AHeight, bool AMemoryImage);
void ReleaseScratchDIB(TDIB* DIB);
void ClearScratchDIBs();
// Pooled surfaces, free or lent.
int ScratchDIBCount();

#pragma once
// Device contexts, bitmaps and blits. A window DC targets the top-level
// window's backing store at the window's offset; a memory DC targets the
// bitmap selected into it. Pixels are 32-bit BGRA (blue in the low byte),
// premultiplied where alpha matters; every copy moves all four bytes.
//
// Coordinates follow the system's split: region calls (SelectClipRgn,
// ExtSelectClipRgn, GetClipRgn, GetRandomRgn, OffsetClipRgn) work in device
// coordinates; rectangle calls (IntersectClipRect, ExcludeClipRect), the clip
// box and all drawing work in logical coordinates:
//   device = logical - window origin + viewport origin.
#include "platform/winsys/Region.h"
#include "platform/winsys/WinTypes.h"

// ---- Bitmap records ----
inline constexpr DWORD BI_RGB = 0;
inline constexpr DWORD BI_BITFIELDS = 3;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;

#pragma pack(push, 2)
struct BITMAPINFOHEADER {
  DWORD biSize = sizeof(BITMAPINFOHEADER);
  LONG biWidth = 0;
  LONG biHeight = 0;  // negative: top-down rows
  WORD biPlanes = 1;
  WORD biBitCount = 0;
  DWORD biCompression = BI_RGB;
  DWORD biSizeImage = 0;
  LONG biXPelsPerMeter = 0;
  LONG biYPelsPerMeter = 0;
  DWORD biClrUsed = 0;
  DWORD biClrImportant = 0;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
  BYTE rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct BITMAP {
  LONG bmType = 0;
  LONG bmWidth = 0;
  LONG bmHeight = 0;
  LONG bmWidthBytes = 0;
  WORD bmPlanes = 1;
  WORD bmBitsPixel = 0;
  void* bmBits = nullptr;  // DIB sections only
};
struct DIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3] = {0, 0, 0};
  HANDLE dshSection = nullptr;
  DWORD dsOffset = 0;
};

// ---- Object kinds, stock objects ----
inline constexpr UINT OBJ_PEN = 1;
inline constexpr UINT OBJ_BRUSH = 2;
inline constexpr UINT OBJ_DC = 3;
inline constexpr UINT OBJ_PAL = 5;
inline constexpr UINT OBJ_FONT = 6;
inline constexpr UINT OBJ_BITMAP = 7;
inline constexpr UINT OBJ_REGION = 8;
inline constexpr UINT OBJ_MEMDC = 10;

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int LTGRAY_BRUSH = 1;
inline constexpr int GRAY_BRUSH = 2;
inline constexpr int DKGRAY_BRUSH = 3;
inline constexpr int BLACK_BRUSH = 4;
inline constexpr int NULL_BRUSH = 5;
inline constexpr int DC_BRUSH = 18;

// ---- Raster operations and modes ----
inline constexpr DWORD SRCCOPY = 0x00CC0020;
inline constexpr DWORD PATCOPY = 0x00F00021;
inline constexpr DWORD BLACKNESS = 0x00000042;
inline constexpr DWORD WHITENESS = 0x00FF0062;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr int BLACKONWHITE = 1;
inline constexpr int WHITEONBLACK = 2;
inline constexpr int COLORONCOLOR = 3;
inline constexpr int HALFTONE = 4;
inline constexpr UINT ETO_OPAQUE = 0x0002;
inline constexpr UINT ETO_CLIPPED = 0x0004;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// AlphaBlend.
inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
struct BLENDFUNCTION {
  BYTE BlendOp = AC_SRC_OVER;
  BYTE BlendFlags = 0;
  BYTE SourceConstantAlpha = 255;
  BYTE AlphaFormat = 0;
};

// GetRandomRgn.
inline constexpr INT CLIPRGN = 1;  // the application clip
inline constexpr INT METARGN = 2;
inline constexpr INT APIRGN = 3;   // the application clip (no meta regions here)
inline constexpr INT SYSRGN = 4;   // the system clip

// GetDCEx flags.
inline constexpr DWORD DCX_WINDOW = 0x00000001;
inline constexpr DWORD DCX_CACHE = 0x00000002;
inline constexpr DWORD DCX_CLIPCHILDREN = 0x00000008;
inline constexpr DWORD DCX_CLIPSIBLINGS = 0x00000010;
inline constexpr DWORD DCX_PARENTCLIP = 0x00000020;
inline constexpr DWORD DCX_EXCLUDERGN = 0x00000040;
inline constexpr DWORD DCX_INTERSECTRGN = 0x00000080;
inline constexpr DWORD DCX_INTERSECTUPDATE = 0x00000200;
inline constexpr DWORD DCX_VALIDATE = 0x00200000;

// GetDeviceCaps.
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
inline constexpr int PLANES = 14;
inline constexpr int NUMCOLORS = 24;
inline constexpr int RASTERCAPS = 38;
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int SIZEPALETTE = 104;
inline constexpr int VREFRESH = 116;
inline constexpr int DESKTOPVERTRES = 117;
inline constexpr int DESKTOPHORZRES = 118;
inline constexpr int SHADEBLENDCAPS = 120;
inline constexpr int RC_PALETTE = 0x0100;
inline constexpr int SB_PIXEL_ALPHA = 0x0002;
inline constexpr int SB_CONST_ALPHA = 0x0001;

// ---- DCs ----
HDC GetDC(HWND hwnd);        // client area; 0 gives a DC on the desktop image
HDC GetWindowDC(HWND hwnd);  // the whole window, non-client area included
// DCX_WINDOW, DCX_CLIPCHILDREN, DCX_CLIPSIBLINGS, DCX_INTERSECTRGN,
// DCX_EXCLUDERGN (the region, window/client coordinates, is owned by the
// system after the call, as the system does).
HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags);
int ReleaseDC(HWND hwnd, HDC hdc);
HWND WindowFromDC(HDC hdc);
// A memory DC holding a 1 x 1 stock bitmap until one is selected.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);                 // answers the new depth
BOOL RestoreDC(HDC hdc, int saved);  // negative: relative to the top
int GetDeviceCaps(HDC hdc, int index);

// ---- Objects ----
// 32 bits per pixel (BI_RGB, or BI_BITFIELDS with the standard masks).
// *bits receives the pixel memory; rows are bottom-up for a positive height.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* bmi, UINT usage, void** bits,
                         HANDLE section, DWORD offset);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);  // 32 bpp, zeroed
// 1 (masks) or 32 bits per pixel; bits (rows padded to 16 bits) may be 0.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
// BITMAP, or DIBSECTION for a DIB section asked with that size; answers bytes written.
int GetObject(HGDIOBJ obj, int size, void* out);
HBRUSH CreateSolidBrush(COLORREF color);
HGDIOBJ GetStockObject(int index);
// Bitmaps into memory DCs (answers the previous one), brushes, palettes;
// a region selects a copy as the clip region (answers the type cast).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj);
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
UINT GetObjectType(HGDIOBJ obj);

// ---- Clipping ----
int SelectClipRgn(HDC hdc, HRGN rgn);  // device coordinates; 0 removes it
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);  // logical
int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);    // logical
int OffsetClipRgn(HDC hdc, int dx, int dy);  // logical units, applied to the application clip
// Box of system clip ∩ application clip, in logical coordinates.
int GetClipBox(HDC hdc, RECT* r);
// The application clip (device coordinates): 1 and a copy in rgn, 0 when there
// is none, -1 on error.
int GetClipRgn(HDC hdc, HRGN rgn);
// CLIPRGN/APIRGN: as GetClipRgn. SYSRGN: the system clip, in device
// coordinates of this DC (not screen coordinates).
int GetRandomRgn(HDC hdc, HRGN rgn, INT which);
// Ours: system clip ∩ application clip ∩ the target's bounds, device coordinates.
int GetEffectiveClipRgn(HDC hdc, HRGN rgn);
BOOL PtVisible(HDC hdc, int x, int y);
BOOL RectVisible(HDC hdc, const RECT* r);

// ---- Coordinates ----
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetWindowOrgEx(HDC hdc, POINT* org);
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old);
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old);
BOOL GetViewportOrgEx(HDC hdc, POINT* org);
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old);
BOOL LPtoDP(HDC hdc, POINT* pts, int count);
BOOL DPtoLP(HDC hdc, POINT* pts, int count);
// Screen position of the DC's device origin (0, 0 for memory DCs).
BOOL GetDCOrgEx(HDC hdc, POINT* org);

// ---- Attributes ----
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetBkColor(HDC hdc);
int SetBkMode(HDC hdc, int mode);
int GetBkMode(HDC hdc);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetDCBrushColor(HDC hdc, COLORREF color);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);

// ---- Drawing ----
// Solid colours are written opaque (alpha 255).
int FillRect(HDC hdc, const RECT* r, HBRUSH brush);
BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush);  // rgn in logical coordinates
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);  // PATCOPY, BLACKNESS, WHITENESS
// With ETO_OPAQUE the rectangle is filled with the background colour. Glyphs
// are drawn by the font cache, not here: text given is not rendered.
BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* r, const char* text,
                UINT count, const int* dx);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);  // CLR_INVALID outside the clip

// SRCCOPY (all four bytes), BLACKNESS, WHITENESS, PATCOPY. Clipped by the
// destination's clip and the source's bounds.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop);
// Nearest-pixel scaling; a negative width or height mirrors.
BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop);
// Premultiplied source over destination, with the constant alpha on top;
// without AC_SRC_ALPHA the source counts as opaque.
BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh,
                BLENDFUNCTION blend);
// 32-bit memory pixels to the device. (xSrc, ySrc) is the image's lower-left
// corner for bottom-up images, its upper-left for top-down ones; startScan
// and lines select the band of rows given in bits. Answers the lines copied.
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* bmi,
                      UINT colorUse);
BOOL GdiFlush();  // drawing is immediate

// ---- Palettes (8-bit images and the clipboard) ----
struct PALETTEENTRY {
  BYTE peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};
struct LOGPALETTE {
  WORD palVersion = 0x300;
  WORD palNumEntries = 0;
  PALETTEENTRY palPalEntry[1];
};
HPALETTE CreatePalette(const LOGPALETTE* lp);
UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries);
UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries);
HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL forceBackground);
UINT RealizePalette(HDC hdc);  // true-colour devices: nothing to map, answers 0
// The colour table of a DIB section selected into the DC (8 bits and less).
UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors);
UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors);

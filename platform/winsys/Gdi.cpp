// Device contexts, bitmaps, brushes, palettes and the pixel operations on
// them. All pixel work goes through one clip: system clip ∩ application clip
// ∩ the target's bounds, in device coordinates.
#include "platform/winsys/Gdi.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_set>

#include "platform/winsys/Desktop.h"
#include "platform/winsys/WinInternal.h"

namespace winsys {

// Turns a handle into its bitmap, or null for another kind of object, so callers test the result
// instead of the kind.
BitmapObj* Bmp(HGDIOBJ h) { return IsGdi(h, OBJ_BITMAP) ? static_cast<BitmapObj*>(h) : nullptr; }

// Only 32-bit bitmaps have a surface to draw on. The others give an empty one, on which the
// drawing calls do nothing.
Surface SurfaceOf(BitmapObj* b) {
  Surface s;
  if (!b || b->bpp != 32 || !b->bits) return s;
  s.width = b->width;
  s.height = b->height;
  if (b->topDown) {
    s.base = b->bits;
    s.stride = b->strideBytes;
  } else {
    // Bottom-up bitmaps start at their last row in memory and step backwards, so row 0 is the top
    // one for both layouts. With 3 rows of 16 bytes, base is bits + 32 and row 1 is bits + 16.
    s.base = b->bits + ptrdiff_t(b->height - 1) * b->strideBytes;
    s.stride = -ptrdiff_t(b->strideBytes);
  }
  return s;
}

// What SaveDC and RestoreDC copy. The selected bitmap and the system clip live in DCObj instead,
// so a restore leaves them as they are.
struct DCState {
  std::optional<TRegion> appClip;  // device coordinates
  POINT winOrg, vpOrg;
  COLORREF bk = RGB(255, 255, 255), text = 0, dcBrush = RGB(255, 255, 255);
  int bkMode = OPAQUE, stretchMode = BLACKONWHITE;
  HBRUSH brush = nullptr;
  HPALETTE pal = nullptr;
};

struct DCObj {
  uint32_t magic = 0x44430000;
  bool memory = false;
  HWND hwnd = nullptr;
  // The top-level window whose store holds the pixels; a child paints into that store at
  // devOrigin.
  HWND top = nullptr;
  bool client = true;
  POINT devOrigin;  // device (0, 0) in target coordinates
  // Set by the code here and not by the application: the visible region of a window, the bounds of
  // the selected bitmap, or the desktop for a screen DC.
  TRegion sysClip;  // device coordinates
  DCState st;
  std::vector<DCState> saved;
  BitmapObj* bmp = nullptr;
  bool spare = false;  // released, waiting in spareDCs
};

// Spare DCs stay in liveDCs as well, so the loop frees them too and spareDCs just needs clearing.
// Deleting from both would free them twice.
void FreeGdiObjects(System& s) {
  std::lock_guard lk(s.gdiMx);
  for (DCObj* d : s.liveDCs) {
    if (d->bmp && !d->bmp->stock) d->bmp->selectedIn = nullptr;  // its owner may still delete it
    delete d;
  }
  s.liveDCs.clear();
  s.spareDCs.clear();
  for (BrushObj*& b : s.stockBrushes) {
    delete b;
    b = nullptr;
  }
  delete s.stockBitmap;
  s.stockBitmap = nullptr;
}

namespace {

// Indexed by the stock brush number, WHITE_BRUSH to NULL_BRUSH. The last entry is a filler, as the
// null brush paints nothing.
constexpr COLORREF kStockBrushColors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                          RGB(64, 64, 64), RGB(0, 0, 0), 0};

// A DC is used on one thread at a time, but memory DCs may live on any
// thread, so the registry of live ones and the stock objects are shared.
DCObj* DC(HDC h) {
  auto* d = reinterpret_cast<DCObj*>(h);
  System* s = SysIfMade();
  if (!d || !s) return nullptr;
  std::lock_guard lk(s->gdiMx);
  // The pointer is looked up before it is dereferenced, so an unknown handle answers null. A
  // released DC kept as a spare answers null too, until NewDC hands the same object out again.
  return s->liveDCs.count(d) && !d->spare ? d : nullptr;
}

// Every paint gets and releases a DC: a few released ones are kept, fresh,
// so that painting allocates nothing once they are there.
constexpr size_t kSpareDCs = 8;

// Ends the life of a DC handle. A bitmap selected into it must be detached before, since the link
// to it is lost here.
void Forget(DCObj* d) {
  System& s = Sys();
  {
    std::lock_guard lk(s.gdiMx);
    if (s.spareDCs.size() < kSpareDCs) {
      // Rebuilt in place: the address stays valid in liveDCs, while clips, saved states and
      // attributes return to their defaults. NewDC relies on this and resets nothing but the
      // brush.
      d->~DCObj();
      new (d) DCObj;
      d->spare = true;
      s.spareDCs.push_back(d);
      return;
    }
    // Taken out of the registry under the lock and deleted after it, so DC() on another thread
    // cannot find an object that is already gone.
    s.liveDCs.erase(d);
  }
  delete d;
}

// The 1x1 bitmap that a new memory DC holds, made on first use. Many DCs share it, which is why a
// stock bitmap never gets selectedIn set.
BitmapObj* StockBitmap() {
  System& s = Sys();
  std::lock_guard lk(s.gdiMx);
  if (!s.stockBitmap) {
    auto* b = new BitmapObj;
    b->gdiKind = GdiTag(OBJ_BITMAP);
    b->width = b->height = 1;
    b->strideBytes = 4;
    b->owned.assign(4, 0);
    b->bits = b->owned.data();
    b->topDown = true;
    b->stock = true;
    s.stockBitmap = b;
  }
  return s.stockBitmap;
}

// Pixels keep red in the high colour byte and a COLORREF keeps it in the low one: 0xFF102030
// becomes 0x302010. Alpha is dropped.
COLORREF ColorOf(uint32_t p) { return RGB(BYTE(p >> 16), BYTE(p >> 8), BYTE(p)); }

// Looked up anew for each operation and not stored in the DC, because the window can go away or
// its store can change while the DC is held. With no window or store the surface is empty.
Surface Target(DCObj* d) {
  if (d->memory) return SurfaceOf(d->bmp);
  Window* t = Win(d->top);
  Surface s;
  if (!t || t->store.empty()) return s;
  s.base = reinterpret_cast<uint8_t*>(t->store.data());
  s.width = t->storeW;
  s.height = t->storeH;
  s.stride = ptrdiff_t(t->storeW) * 4;
  return s;
}

// The clip everything is drawn through, device coordinates.
TRegion Effective(DCObj* d) {
  TRegion e = d->sysClip;
  if (d->st.appClip) e.And(*d->st.appClip);
  Surface s = Target(d);
  // The target's bounds moved into device coordinates. For a 100 x 80 surface with devOrigin (10,
  // 20) this is (-10, -20) to (90, 60). Drawing code depends on it: a point inside the result can
  // be written without a further bounds check, and an empty surface leaves nothing to draw.
  e.And(RECT{-d->devOrigin.x, -d->devOrigin.y, s.width - d->devOrigin.x, s.height - d->devOrigin.y});
  return e;
}

// Logical to device is a plain shift, without scaling. With winOrg.x 2 and vpOrg.x 10, logical x 5
// becomes 13.
POINT ToDev(DCObj* d, int x, int y) {
  return POINT{x - d->st.winOrg.x + d->st.vpOrg.x, y - d->st.winOrg.y + d->st.vpOrg.y};
}

RECT Norm(int l, int t, int r, int b) {
  return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// Both corners are mapped and then put in order, so a rectangle given with swapped corners covers
// the same pixels.
RECT DevRect(DCObj* d, int l, int t, int r, int b) {
  POINT a = ToDev(d, l, t), c = ToDev(d, r, b);
  return Norm(a.x, a.y, c.x, c.y);
}

// Fills the part of area, in device coordinates, that the effective clip lets through. Solid fills
// end up here.
void FillDev(DCObj* d, const TRegion& area, uint32_t px) {
  Surface s = Target(d);
  if (!s.Valid()) return;
  TRegion r = Effective(d);
  r.And(area);
  for (const RECT& b : Boxes(r.Handle()))
    for (int y = b.top; y < b.bottom; ++y) {
      // The row pointer is shifted by devOrigin.x so that it can be indexed with device x. With an
      // origin of 10, device x -10 is column 0 of the store.
      uint32_t* row = s.Row(y + d->devOrigin.y) + d->devOrigin.x;
      std::fill(row + b.left, row + b.right, px);
    }
}

// The complexity code the clipping calls return. It describes the effective clip and not just the
// region the application selected.
int ClipType(DCObj* d) {
  TRegion e = Effective(d);
  return e.Type();
}

BrushObj* NewBrush(COLORREF c, bool null, bool stock) {
  auto* b = new BrushObj;
  b->gdiKind = GdiTag(OBJ_BRUSH);
  b->color = c;
  b->null = null;
  b->stock = stock;
  return b;
}

// False both for a handle that is no brush and for the null brush, with px left unset. Callers
// tell the two apart with IsGdi.
bool BrushColor(DCObj* d, HBRUSH h, uint32_t* px) {
  if (!IsGdi(h, OBJ_BRUSH)) return false;
  auto* b = static_cast<BrushObj*>(h);
  if (b->null) return false;
  *px = PixelOf(b->dcBrush ? d->st.dcBrush : b->color);
  return true;
}

// Hands out a spare if there is one. A new object enters liveDCs under the lock; a spare is there
// already and just loses its mark.
DCObj* NewDC() {
  DCObj* d = nullptr;
  {
    System& s = Sys();
    std::lock_guard lk(s.gdiMx);
    if (!s.spareDCs.empty()) {
      d = s.spareDCs.back();
      s.spareDCs.pop_back();
      d->spare = false;
    } else {
      d = new DCObj;
      s.liveDCs.insert(d);
    }
  }
  // Done after the block above has let go of the lock, because GetStockObject takes the same one.
  d->st.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  return d;
}

// Nearest source index for destination index i of n, source span s0 .. s0+sn
// (sn may be negative: mirrored).
int MapNearest(int i, int n, int s0, int sn) {
  int an = std::abs(n), asn = std::abs(sn);
  // Samples at pixel centres. Stretching 2 pixels to 4 reads 0, 0, 1, 1; shrinking 4 to 2 reads 1
  // and 3. The 64-bit product keeps large sizes from overflowing, and n must not be 0.
  int j = int((int64_t(2 * i + 1) * asn) / (2 * int64_t(an)));
  // A negative span runs left from s0, whose own pixel is not part of it: with s0 4 and sn -4,
  // indexes 0 to 3 read 3, 2, 1, 0.
  return sn >= 0 ? s0 + j : s0 - 1 - j;
}

// Scaled copy with an operation per pixel; dst rectangle given in logical
// units (w, h may be negative to mirror).
template <class Op>
bool Scaled(DCObj* dd, int x, int y, int w, int h, DCObj* sd, int sx, int sy, int sw, int sh, Op op) {
  // An empty rectangle counts as success, and leaving here keeps a zero size out of the division
  // in MapNearest.
  if (w == 0 || h == 0 || sw == 0 || sh == 0) return true;
  Surface ds = Target(dd), ss = Target(sd);
  if (!ds.Valid() || !ss.Valid()) return true;
  POINT dp = ToDev(dd, x, y), sp = ToDev(sd, sx, sy);
  RECT dr = Norm(dp.x, dp.y, dp.x + w, dp.y + h);
  TRegion r = Effective(dd);
  r.And(dr);
  // Equal bases mean the same bitmap or the same top-level store, so two DCs of sibling windows
  // match here too.
  bool same = ds.base == ss.base;
  std::vector<uint32_t> copy;
  Surface src = ss;
  if (same) {  // blits inside one surface read the pixels as they were
    copy.resize(size_t(ss.width) * ss.height);
    for (int yy = 0; yy < ss.height; ++yy) std::memcpy(&copy[size_t(yy) * ss.width], ss.Row(yy), size_t(ss.width) * 4);
    // The copy is laid out top-down whatever the original was, so its stride is positive. Width
    // and height stay those of ss.
    src.base = reinterpret_cast<uint8_t*>(copy.data());
    src.stride = ptrdiff_t(ss.width) * 4;
  }
  for (const RECT& b : Boxes(r.Handle())) {
    for (int yy = b.top; yy < b.bottom; ++yy) {
      // With a negative height the rows are counted upwards from dp.y. For dp.y 10 and h -4 the
      // rows are 6 to 9: row 9 gets index 0 and row 6 gets index 3.
      int i = h > 0 ? yy - dp.y : dp.y - 1 - yy;
      int syy = MapNearest(i, h, sp.y, sh) + sd->devOrigin.y;
      // Where the source has no pixel, the destination keeps what it had. Columns are treated the
      // same way below.
      if (syy < 0 || syy >= src.height) continue;
      const uint32_t* srow = src.Row(syy);
      uint32_t* drow = ds.Row(yy + dd->devOrigin.y) + dd->devOrigin.x;
      for (int xx = b.left; xx < b.right; ++xx) {
        int k = w > 0 ? xx - dp.x : dp.x - 1 - xx;
        int sxx = MapNearest(k, w, sp.x, sw) + sd->devOrigin.x;
        if (sxx < 0 || sxx >= src.width) continue;
        drow[xx] = op(srow[sxx], drow[xx]);
      }
    }
  }
  return true;
}
// An unscaled copy between two surfaces moves whole row spans (the general
// path maps every pixel). False when the general path must run.
bool CopySpans(DCObj* dd, int x, int y, int w, int h, DCObj* sd, int sx, int sy) {
  Surface ds = Target(dd), ss = Target(sd);
  // A missing surface leaves nothing to copy, so the blit counts as done and the general path is
  // not tried.
  if (!ds.Valid() || !ss.Valid()) return true;
  // Within one surface the spans may overlap, which memcpy does not allow. The general path reads
  // from a copy instead.
  if (ds.base == ss.base) return false;
  POINT dp = ToDev(dd, x, y), sp = ToDev(sd, sx, sy);
  TRegion r = Effective(dd);
  r.And(RECT{dp.x, dp.y, dp.x + w, dp.y + h});
  // Destination device x maps to source buffer column x + ox.
  const int ox = sp.x - dp.x + sd->devOrigin.x, oy = sp.y - dp.y + sd->devOrigin.y;
  for (const RECT& b : Boxes(r.Handle())) {
    // Trims the span to columns the source has, so that l + ox is at least 0 and rr + ox at most
    // the width. With ox -5 and a source 20 wide, just device columns 5 to 24 are copied.
    const int l = std::max<int>(b.left, -ox), rr = std::min<int>(b.right, ss.width - ox);
    if (l >= rr) continue;
    for (int yy = b.top; yy < b.bottom; ++yy) {
      const int syy = yy + oy;
      if (syy < 0 || syy >= ss.height) continue;
      std::memcpy(ds.Row(yy + dd->devOrigin.y) + dd->devOrigin.x + l, ss.Row(syy) + l + ox, size_t(rr - l) * 4);
    }
  }
  return true;
}
}  // namespace

// Builds a DC for the client area or the whole window. The given region, in the DC's device
// coordinates, narrows the system clip. The DC has to be given back with ReleaseDC.
HDC MakeWindowDC(Window* w, bool client, const pixman_region32_t* intersect) {
  DCObj* d = NewDC();
  d->hwnd = w->handle;
  d->top = TopOf(w)->handle;
  d->client = client;
  d->devOrigin = StoreOffset(w, client);
  d->sysClip = VisibleRegion(w, client);
  if (intersect) {
    TRegion i;
    // Copied, so the caller's region is left unchanged and stays the caller's.
    pixman_region32_copy(Rgn(i.Handle()), const_cast<pixman_region32_t*>(intersect));
    d->sysClip.And(i);
  }
  return reinterpret_cast<HDC>(d);
}
}  // namespace winsys

using namespace winsys;

// ---- DCs ----

HDC GetDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, 0); }
HDC GetWindowDC(HWND hwnd) { return GetDCEx(hwnd, nullptr, DCX_WINDOW); }

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags) {
  if (!hwnd) {
    // The screen: answers queries; it has no pixels of its own to draw on.
    DCObj* d = NewDC();
    d->sysClip.SetRect(DesktopBounds());
    // No clip is applied to the screen, but the region is still consumed: the caller must not use
    // the handle after this call.
    if (clip) DeleteObject(clip);
    return reinterpret_cast<HDC>(d);
  }
  Window* w = Win(hwnd);
  // A window's DC is given just to the thread whose queue the window belongs to, and the root
  // window has none.
  if (!w || w->isRoot || w->queue.get() != &CurrentQueue()) return nullptr;
  bool client = !(flags & DCX_WINDOW);
  HDC h = MakeWindowDC(w, client, nullptr);
  DCObj* d = DC(h);
  if ((flags & DCX_CLIPCHILDREN) && !(w->style & WS_CLIPCHILDREN)) {
    POINT o = client ? POINT{w->client.left, w->client.top} : POINT{0, 0};
    for (Window* c : w->children)
      if (c->style & WS_VISIBLE) {
        RECT r = c->rect;
        d->sysClip.Diff(RECT{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y});
      }
  }
  // The region counts only together with one of the two flags; without them the clip stays as it
  // was.
  if (clip && Rgn(clip)) {
    TRegion c = TRegion::Adopt(clip);
    if (flags & DCX_INTERSECTRGN) d->sysClip.And(c);
    else if (flags & DCX_EXCLUDERGN) d->sysClip.Diff(c);
  }
  return h;
}

int ReleaseDC(HWND, HDC hdc) {
  DCObj* d = DC(hdc);
  // Memory DCs are refused here and belong to DeleteDC, which also detaches their bitmap.
  if (!d || d->memory) return 0;
  Forget(d);
  return 1;
}

HWND WindowFromDC(HDC hdc) {
  DCObj* d = DC(hdc);
  return d ? d->hwnd : nullptr;
}

HDC CreateCompatibleDC(HDC) {
  DCObj* d = NewDC();
  d->memory = true;
  d->bmp = StockBitmap();
  // The clip matches the 1x1 stock bitmap, so a new memory DC can draw a single pixel until
  // SelectObject puts in a real bitmap and widens the clip.
  d->sysClip.SetRect(RECT{0, 0, 1, 1});
  return reinterpret_cast<HDC>(d);
}

BOOL DeleteDC(HDC hdc) {
  DCObj* d = DC(hdc);
  if (!d) return FALSE;
  // The bitmap outlives the DC. It is detached so that it can be deleted or selected elsewhere,
  // and this comes before Forget, which wipes d.
  if (d->bmp && !d->bmp->stock) d->bmp->selectedIn = nullptr;
  Forget(d);
  return TRUE;
}

int SaveDC(HDC hdc) {
  DCObj* d = DC(hdc);
  if (!d) return 0;
  d->saved.push_back(d->st);
  // The new depth doubles as the level number RestoreDC takes: the first save answers 1, and 0
  // means failure.
  return int(d->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  DCObj* d = DC(hdc);
  if (!d) return FALSE;
  int n = int(d->saved.size());
  // Negative levels count back from the latest save. With 3 saved, -1 is level 3 and -2 is level
  // 2, while 0 and -4 fall out of range and change nothing.
  int level = saved < 0 ? n + 1 + saved : saved;
  if (level < 1 || level > n) return FALSE;
  d->st = d->saved[size_t(level - 1)];
  // Drops the restored level together with the ones saved after it, so a level can be restored
  // once.
  d->saved.resize(size_t(level - 1));
  return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
  if (!DC(hdc)) return 0;
  RECT b = DesktopBounds();
  TDesktopConfig cfg = GetDesktopConfig();
  switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return GetScreenPixelsPerInch();
    case HORZRES:
    case DESKTOPHORZRES: return b.Width();
    case VERTRES:
    case DESKTOPVERTRES: return b.Height();
    case BITSPIXEL: return 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0080 | 0x0200 | 0x0800;  // blits, DIBs, stretching
    case SIZEPALETTE: return 0;
    case VREFRESH: return int(cfg.DisplayFrequency);
    case SHADEBLENDCAPS: return SB_CONST_ALPHA | SB_PIXEL_ALPHA;
    default: return 0;
  }
}

// ---- Objects ----

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, UINT usage, void** bits, HANDLE, DWORD) {
  // Cleared before the checks, so a caller never sees an old pointer after a failure.
  if (bits) *bits = nullptr;
  if (!bmi) return nullptr;
  const BITMAPINFOHEADER& h = bmi->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return nullptr;
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  if (h.biCompression == BI_BITFIELDS) {
    if (bpp != 16 && bpp != 32) return nullptr;
    auto* masks = reinterpret_cast<const DWORD*>(reinterpret_cast<const uint8_t*>(bmi) + h.biSize);
    // The 32-bit pixel code knows one channel order, so masks that describe another are refused.
    if (bpp == 32 && (masks[0] != 0xFF0000 || masks[1] != 0xFF00 || masks[2] != 0xFF)) return nullptr;
  } else if (h.biCompression != BI_RGB) {
    return nullptr;
  }
  // Widened before the sign is turned, because the most negative 32-bit height has no positive
  // counterpart. A negative height marks a top-down image.
  int64_t height = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
  // Rows are rounded up to 4 bytes: 5 pixels of 24 bits are 120 bits and take 16 bytes.
  int64_t stride = ((int64_t(h.biWidth) * bpp + 31) / 32) * 4;
  if (stride * height > (int64_t(1) << 31)) return nullptr;
  auto* b = new BitmapObj;
  b->gdiKind = GdiTag(OBJ_BITMAP);
  b->width = h.biWidth;
  b->height = int(height);
  b->bpp = bpp;
  b->topDown = h.biHeight < 0;
  b->dib = true;
  b->strideBytes = int(stride);
  // Running out of memory is reported as a null handle, as for bad arguments, and does not throw
  // at callers of a C-style API.
  try {
    b->owned.assign(size_t(stride * height), 0);
  } catch (...) {
    delete b;
    return nullptr;
  }
  // bits, and the pointer given to the caller, point into owned, so that vector must not be
  // resized while the bitmap lives.
  b->bits = b->owned.data();
  b->header = h;
  b->header.biSize = sizeof(BITMAPINFOHEADER);
  b->header.biSizeImage = DWORD(stride * height);
  if (bpp <= 8 && usage == DIB_RGB_COLORS) {
    // A count of 0 stands for the full table, and larger counts are capped at it: at 4 bits, 0
    // gives 16 colours and 20 gives 16 as well.
    size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, size_t(1) << bpp) : size_t(1) << bpp;
    auto* tbl = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(bmi) + h.biSize);
    b->colors.assign(tbl, tbl + n);
  }
  if (bits) *bits = b->bits;
  return b;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height) {
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = std::max(1, width);
  // The negative height makes the bitmap top-down. Sizes below 1 are raised to 1, so they do not
  // fail in CreateDIBSection.
  bi.bmiHeader.biHeight = -std::max(1, height);
  bi.bmiHeader.biBitCount = 32;
  HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, nullptr, nullptr, 0);
  // Not a DIB section for the caller, so GetObject reports no pixel pointer and answers with the
  // plain BITMAP form.
  if (BitmapObj* b = Bmp(h)) b->dib = false;
  return h;
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits) {
  if (width <= 0 || height <= 0 || planes != 1 || (bitCount != 1 && bitCount != 32)) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biBitCount = WORD(bitCount);
  // DIB_PAL_COLORS keeps CreateDIBSection from reading a colour table. A 1-bit image would need
  // two entries, and BITMAPINFO has room for one.
  HBITMAP h = CreateDIBSection(nullptr, &bi, DIB_PAL_COLORS, nullptr, nullptr, 0);
  BitmapObj* b = Bmp(h);
  if (!b) return nullptr;
  b->dib = false;
  if (bits) {
    // Device-dependent rows are padded to 16 bits.
    int src = ((width * int(bitCount) + 15) / 16) * 2;
    // Copied row by row because the paddings differ: 9 pixels of 1 bit take 2 bytes in the source
    // and 4 here. The bytes beyond stay zero.
    for (int y = 0; y < height; ++y)
      std::memcpy(b->bits + size_t(y) * b->strideBytes, static_cast<const uint8_t*>(bits) + size_t(y) * src,
                  size_t(std::min(src, b->strideBytes)));
  }
  return h;
}

// Answers for bitmaps; other objects give 0. A null out asks for the size needed.
int GetObject(HGDIOBJ obj, int size, void* out) {
  if (BitmapObj* b = Bmp(obj)) {
    BITMAP bm;
    bm.bmWidth = b->width;
    bm.bmHeight = b->height;
    bm.bmWidthBytes = b->strideBytes;
    bm.bmBitsPixel = WORD(b->bpp);
    bm.bmBits = b->dib ? b->bits : nullptr;
    if (!out) return b->dib ? int(sizeof(DIBSECTION)) : int(sizeof(BITMAP));
    // A DIB section asked for with a smaller buffer falls through to the plain BITMAP, which still
    // carries its pixel pointer.
    if (b->dib && size >= int(sizeof(DIBSECTION))) {
      DIBSECTION ds;
      ds.dsBm = bm;
      ds.dsBmih = b->header;
      if (b->header.biCompression == BI_BITFIELDS) {
        ds.dsBitfields[0] = 0xFF0000;
        ds.dsBitfields[1] = 0xFF00;
        ds.dsBitfields[2] = 0xFF;
      }
      std::memcpy(out, &ds, sizeof ds);
      return int(sizeof ds);
    }
    if (size < int(sizeof(BITMAP))) return 0;
    std::memcpy(out, &bm, sizeof bm);
    return int(sizeof bm);
  }
  return 0;
}

HBRUSH CreateSolidBrush(COLORREF color) { return NewBrush(color & 0xFFFFFF, false, false); }

HGDIOBJ GetStockObject(int index) {
  if (index < 0 || (index > NULL_BRUSH && index != DC_BRUSH)) return nullptr;
  System& s = Sys();
  std::lock_guard lk(s.gdiMx);
  // A reference to the slot, so the brush made below is stored for later calls. They get the same
  // object, whatever the thread.
  BrushObj*& b = s.stockBrushes[index];
  if (!b) {
    b = NewBrush(index <= NULL_BRUSH ? kStockBrushColors[index] : 0, index == NULL_BRUSH, true);
    // This brush has no colour of its own: BrushColor takes the one set in the DC at the moment of
    // drawing.
    b->dcBrush = index == DC_BRUSH;
  }
  return b;
}

UINT GetObjectType(HGDIOBJ obj) {
  // DCs carry no GDI object tag and are found through the registry of live ones instead.
  if (!IsAnyGdi(obj)) {
    if (DC(reinterpret_cast<HDC>(obj))) return DC(reinterpret_cast<HDC>(obj))->memory ? OBJ_MEMDC : OBJ_DC;
    return 0;
  }
  return obj->gdiKind & 0xFFFF;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  DCObj* d = DC(hdc);
  if (!d || !obj) return nullptr;
  if (BitmapObj* b = Bmp(obj)) {
    if (!d->memory) return nullptr;
    // The owning DC is recorded in the bitmap, and a second DC is refused until the first selects
    // something else or is deleted.
    if (b->selectedIn && b->selectedIn != hdc) return nullptr;  // one DC at a time
    BitmapObj* old = d->bmp;
    // The old bitmap is released before the new one is marked. In the other order, selecting the
    // same bitmap again would leave it unmarked.
    if (old && !old->stock) old->selectedIn = nullptr;
    d->bmp = b;
    if (!b->stock) b->selectedIn = hdc;
    d->sysClip.SetRect(RECT{0, 0, b->width, b->height});
    // The application's clip was made for the old bitmap, so it does not carry over to the new
    // one.
    d->st.appClip.reset();
    return old;
  }
  if (IsGdi(obj, OBJ_BRUSH)) {
    HBRUSH old = d->st.brush;
    d->st.brush = static_cast<HBRUSH>(obj);
    return old;
  }
  if (IsGdi(obj, OBJ_PAL)) {
    HPALETTE old = d->st.pal;
    d->st.pal = static_cast<HPALETTE>(obj);
    return old;
  }
  // A region is copied into the clip, and the answer is the complexity code in the guise of a
  // handle, not a previous object.
  if (IsGdi(obj, OBJ_REGION)) return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(hdc, static_cast<HRGN>(obj))));
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  DCObj* d = DC(hdc);
  if (!d) return nullptr;
  switch (type) {
    case OBJ_BITMAP: return d->memory ? d->bmp : nullptr;
    case OBJ_BRUSH: return d->st.brush;
    case OBJ_PAL: return d->st.pal;
    default: return nullptr;
  }
}

BOOL DeleteObject(HGDIOBJ obj) {
  if (!IsAnyGdi(obj)) return FALSE;
  switch (obj->gdiKind & 0xFFFF) {
    case OBJ_REGION: {
      FreeRegionObj(static_cast<RegionObj*>(obj));
      return TRUE;
    }
    case OBJ_BITMAP: {
      auto* b = static_cast<BitmapObj*>(obj);
      // A bitmap still selected in a DC is kept, because that DC draws into its memory. Select
      // another one first, then delete it.
      if (b->stock || b->selectedIn) return FALSE;
      b->gdiKind = 0;
      delete b;
      return TRUE;
    }
    case OBJ_BRUSH: {
      auto* b = static_cast<BrushObj*>(obj);
      // Stock brushes are shared, so deleting one reports success and leaves it alone.
      if (b->stock) return TRUE;
      b->gdiKind = 0;
      delete b;
      return TRUE;
    }
    case OBJ_PAL: {
      auto* p = static_cast<PaletteObj*>(obj);
      p->gdiKind = 0;
      delete p;
      return TRUE;
    }
    default: return FALSE;
  }
}

// ---- Clipping ----

int SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

// The region is in device coordinates, unlike the rectangles of IntersectClipRect and
// ExcludeClipRect, which are logical.
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
  DCObj* d = DC(hdc);
  if (!d) return ERROR;
  // No region with RGN_COPY removes the application clip; the system clip still holds.
  if (!rgn) {
    if (mode != RGN_COPY) return ERROR;
    d->st.appClip.reset();
    return ClipType(d);
  }
  if (!Rgn(rgn)) return ERROR;
  TRegion r;
  // Works on a copy, so the caller keeps the region and may change or delete it afterwards.
  CombineRgn(r.Handle(), rgn, nullptr, RGN_COPY);
  if (mode == RGN_COPY || !d->st.appClip) {
    // Combining with "no clip" means combining with the whole surface.
    if (mode != RGN_COPY && !d->st.appClip) {
      TRegion all(RECT{-0x3FFFFFF, -0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF});
      if (mode == RGN_AND) { all.And(r); r = all; }
      else if (mode == RGN_OR) { r = all; }
      else if (mode == RGN_DIFF) { all.Diff(r); r = all; }
      else if (mode == RGN_XOR) { all.Xor(r); r = all; }
      else return ERROR;
    }
    d->st.appClip = r;
  } else {
    // Changed aside and stored at the end, so an unknown mode returns with the clip as it was.
    TRegion cur = *d->st.appClip;
    switch (mode) {
      case RGN_AND: cur.And(r); break;
      case RGN_OR: cur.Or(r); break;
      case RGN_DIFF: cur.Diff(r); break;
      case RGN_XOR: cur.Xor(r); break;
      default: return ERROR;
    }
    d->st.appClip = cur;
  }
  return ClipType(d);
}

int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
  DCObj* d = DC(hdc);
  if (!d) return ERROR;
  TRegion rr(DevRect(d, l, t, r, b));
  // With no clip set the rectangle becomes the clip. It may reach beyond the surface, since
  // Effective cuts it again.
  if (!d->st.appClip) d->st.appClip = rr;
  else d->st.appClip->And(rr);
  return ClipType(d);
}

int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
  DCObj* d = DC(hdc);
  if (!d) return ERROR;
  TRegion rr(DevRect(d, l, t, r, b));
  // Something must be there to cut from, so the clip starts as the system clip joined with the
  // whole target. Effective still applies the system clip afterwards.
  if (!d->st.appClip) {
    Surface s = Target(d);
    TRegion all = d->sysClip;
    all.Or(RECT{-d->devOrigin.x, -d->devOrigin.y, s.width - d->devOrigin.x, s.height - d->devOrigin.y});
    d->st.appClip = all;
  }
  d->st.appClip->Diff(rr);
  return ClipType(d);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
  DCObj* d = DC(hdc);
  if (!d) return ERROR;
  if (d->st.appClip) d->st.appClip->Offset(dx, dy);
  return ClipType(d);
}

int GetClipBox(HDC hdc, RECT* r) {
  DCObj* d = DC(hdc);
  if (!d || !r) return ERROR;
  TRegion e = Effective(d);
  RECT b = e.Box();
  // An empty clip gives a zero rectangle, not one shifted by the origins.
  if (e.IsEmpty()) {
    *r = RECT{};
    return NULLREGION;
  }
  // Back to logical units.
  int ox = d->st.winOrg.x - d->st.vpOrg.x, oy = d->st.winOrg.y - d->st.vpOrg.y;
  *r = RECT{b.left + ox, b.top + oy, b.right + ox, b.bottom + oy};
  return e.Type();
}

int GetClipRgn(HDC hdc, HRGN rgn) {
  DCObj* d = DC(hdc);
  if (!d || !Rgn(rgn)) return -1;
  // 0 means no application clip is set and rgn is left untouched; 1 means it was filled, -1 a bad
  // handle.
  if (!d->st.appClip) return 0;
  CombineRgn(rgn, d->st.appClip->Handle(), nullptr, RGN_COPY);
  return 1;
}

int GetRandomRgn(HDC hdc, HRGN rgn, INT which) {
  DCObj* d = DC(hdc);
  if (!d || !Rgn(rgn)) return -1;
  switch (which) {
    case CLIPRGN:
    case APIRGN: return GetClipRgn(hdc, rgn);
    case METARGN: return 0;
    // The system clip in the DC's own device coordinates, without the application's part.
    case SYSRGN: CombineRgn(rgn, d->sysClip.Handle(), nullptr, RGN_COPY); return 1;
    default: return -1;
  }
}

// Gives the region that drawing really uses, for code that puts pixels on the target by itself.
int GetEffectiveClipRgn(HDC hdc, HRGN rgn) {
  DCObj* d = DC(hdc);
  if (!d || !Rgn(rgn)) return ERROR;
  TRegion e = Effective(d);
  return CombineRgn(rgn, e.Handle(), nullptr, RGN_COPY);
}

BOOL PtVisible(HDC hdc, int x, int y) {
  DCObj* d = DC(hdc);
  if (!d) return FALSE;
  POINT p = ToDev(d, x, y);
  return Effective(d).Contains(p.x, p.y);
}

BOOL RectVisible(HDC hdc, const RECT* r) {
  DCObj* d = DC(hdc);
  if (!d || !r) return FALSE;
  return Effective(d).Meets(DevRect(d, r->left, r->top, r->right, r->bottom));
}

// ---- Coordinates ----

static BOOL SetOrg(HDC hdc, POINT DCState::*which, int x, int y, POINT* old, bool relative) {
  DCObj* d = DC(hdc);
  if (!d) return FALSE;
  // The member pointer picks the window or the viewport origin, so the four setters below share
  // this body.
  POINT& p = d->st.*which;
  if (old) *old = p;
  p = relative ? POINT{p.x + x, p.y + y} : POINT{x, y};
  return TRUE;
}
BOOL SetWindowOrgEx(HDC hdc, int x, int y, POINT* old) { return SetOrg(hdc, &DCState::winOrg, x, y, old, false); }
BOOL OffsetWindowOrgEx(HDC hdc, int dx, int dy, POINT* old) { return SetOrg(hdc, &DCState::winOrg, dx, dy, old, true); }
BOOL SetViewportOrgEx(HDC hdc, int x, int y, POINT* old) { return SetOrg(hdc, &DCState::vpOrg, x, y, old, false); }
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, POINT* old) { return SetOrg(hdc, &DCState::vpOrg, dx, dy, old, true); }
static BOOL GetOrg(HDC hdc, POINT DCState::*which, POINT* org) {
  DCObj* d = DC(hdc);
  if (!d || !org) return FALSE;
  *org = d->st.*which;
  return TRUE;
}
BOOL GetWindowOrgEx(HDC hdc, POINT* org) { return GetOrg(hdc, &DCState::winOrg, org); }
BOOL GetViewportOrgEx(HDC hdc, POINT* org) { return GetOrg(hdc, &DCState::vpOrg, org); }
BOOL LPtoDP(HDC hdc, POINT* pts, int count) {
  DCObj* d = DC(hdc);
  if (!d || !pts) return FALSE;
  for (int i = 0; i < count; ++i) pts[i] = ToDev(d, pts[i].x, pts[i].y);
  return TRUE;
}
// The reverse of ToDev: with winOrg.x 2 and vpOrg.x 10, device x 13 becomes logical 5.
BOOL DPtoLP(HDC hdc, POINT* pts, int count) {
  DCObj* d = DC(hdc);
  if (!d || !pts) return FALSE;
  for (int i = 0; i < count; ++i)
    pts[i] = POINT{pts[i].x + d->st.winOrg.x - d->st.vpOrg.x, pts[i].y + d->st.winOrg.y - d->st.vpOrg.y};
  return TRUE;
}
BOOL GetDCOrgEx(HDC hdc, POINT* org) {
  DCObj* d = DC(hdc);
  if (!d || !org) return FALSE;
  *org = POINT{0, 0};
  // Depends on the kind of DC: the client or the window corner. Without a window, as for memory
  // and screen DCs, the answer stays (0, 0).
  if (Window* w = Win(d->hwnd)) *org = d->client ? ClientOrigin(w) : WindowOrigin(w);
  return TRUE;
}

// ---- Attributes ----

namespace {
// Sets one attribute of the DC's state and answers the old value; `fail` for
// a bad DC or a value the attribute does not take.
template <class T>
T SwapAttr(HDC hdc, T DCState::*attr, T value, T fail, bool valid = true) {
  DCObj* d = DC(hdc);
  if (!d || !valid) return fail;
  T old = d->st.*attr;
  d->st.*attr = value;
  return old;
}
template <class T>
T GetAttr(HDC hdc, T DCState::*attr, T fail) {
  DCObj* d = DC(hdc);
  return d ? d->st.*attr : fail;
}
}  // namespace

COLORREF SetBkColor(HDC hdc, COLORREF c) { return SwapAttr(hdc, &DCState::bk, c, CLR_INVALID); }
COLORREF GetBkColor(HDC hdc) { return GetAttr(hdc, &DCState::bk, CLR_INVALID); }
int SetBkMode(HDC hdc, int mode) {
  // An unknown mode answers 0 and leaves the old one in place.
  return SwapAttr(hdc, &DCState::bkMode, mode, 0, mode == OPAQUE || mode == TRANSPARENT);
}
int GetBkMode(HDC hdc) { return GetAttr(hdc, &DCState::bkMode, 0); }
COLORREF SetTextColor(HDC hdc, COLORREF c) { return SwapAttr(hdc, &DCState::text, c, CLR_INVALID); }
COLORREF GetTextColor(HDC hdc) { return GetAttr(hdc, &DCState::text, CLR_INVALID); }
COLORREF SetDCBrushColor(HDC hdc, COLORREF c) { return SwapAttr(hdc, &DCState::dcBrush, c, CLR_INVALID); }
int SetStretchBltMode(HDC hdc, int mode) {
  return SwapAttr(hdc, &DCState::stretchMode, mode, 0, mode >= BLACKONWHITE && mode <= HALFTONE);
}
int GetStretchBltMode(HDC hdc) { return GetAttr(hdc, &DCState::stretchMode, 0); }

// ---- Drawing ----

int FillRect(HDC hdc, const RECT* r, HBRUSH brush) {
  DCObj* d = DC(hdc);
  if (!d || !r) return 0;
  uint32_t px;
  // The null brush succeeds without painting, while a handle that is no brush fails.
  if (!BrushColor(d, brush, &px)) return IsGdi(brush, OBJ_BRUSH) ? 1 : 0;
  FillDev(d, TRegion(DevRect(d, r->left, r->top, r->right, r->bottom)), px);
  return 1;
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  DCObj* d = DC(hdc);
  if (!d || !Rgn(rgn)) return FALSE;
  uint32_t px;
  if (!BrushColor(d, brush, &px)) return IsGdi(brush, OBJ_BRUSH);
  TRegion r;
  CombineRgn(r.Handle(), rgn, nullptr, RGN_COPY);
  // The region is in logical units. Mapping is a plain shift, so the device position of (0, 0) is
  // the distance to move the copy by.
  POINT o = ToDev(d, 0, 0);
  r.Offset(o.x, o.y);
  FillDev(d, r, px);
  return TRUE;
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  DCObj* d = DC(hdc);
  if (!d) return FALSE;
  uint32_t px;
  if (rop == BLACKNESS) px = 0xFF000000u;
  else if (rop == WHITENESS) px = 0xFFFFFFFFu;
  else if (rop == PATCOPY) {
    // A null brush leaves px unset, so this has to return before the fill.
    if (!BrushColor(d, d->st.brush, &px)) return TRUE;
  } else {
    return FALSE;
  }
  FillDev(d, TRegion(DevRect(d, x, y, x + w, y + h)), px);
  return TRUE;
}

BOOL ExtTextOut(HDC hdc, int, int, UINT options, const RECT* r, const char*, UINT, const int*) {
  DCObj* d = DC(hdc);
  if (!d) return FALSE;
  // Just the opaque background rectangle reaches the surface, in the background colour; the text
  // arguments are not used.
  if ((options & ETO_OPAQUE) && r) FillDev(d, TRegion(DevRect(d, r->left, r->top, r->right, r->bottom)), PixelOf(d->st.bk));
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  DCObj* d = DC(hdc);
  if (!d) return CLR_INVALID;
  POINT p = ToDev(d, x, y);
  // The effective clip lies within the target, so this test also keeps the write below in bounds
  // and rejects each point when there is no surface.
  if (!Effective(d).Contains(p.x, p.y)) return CLR_INVALID;
  Target(d).Row(p.y + d->devOrigin.y)[p.x + d->devOrigin.x] = PixelOf(color);
  return color & 0xFFFFFF;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  DCObj* d = DC(hdc);
  if (!d) return CLR_INVALID;
  POINT p = ToDev(d, x, y);
  if (!Effective(d).Contains(p.x, p.y)) return CLR_INVALID;
  return ColorOf(Target(d).Row(p.y + d->devOrigin.y)[p.x + d->devOrigin.x]);
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  DCObj* dd = DC(dst);
  if (!dd) return FALSE;
  // These operations need no source, so they are handled before src is looked at and it may be
  // null.
  if (rop == BLACKNESS || rop == WHITENESS || rop == PATCOPY) return PatBlt(dst, x, y, w, h, rop);
  if (rop != SRCCOPY) return FALSE;
  DCObj* sd = DC(src);
  if (!sd) return FALSE;
  // Sizes below 1 draw nothing here, whereas StretchBlt takes negative ones as mirroring.
  if (w <= 0 || h <= 0) return TRUE;
  if (CopySpans(dd, x, y, w, h, sd, sx, sy)) return TRUE;
  return Scaled(dd, x, y, w, h, sd, sx, sy, w, h, [](uint32_t s, uint32_t) { return s; });
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  DCObj* dd = DC(dst);
  DCObj* sd = DC(src);
  if (!dd || !sd || rop != SRCCOPY) return FALSE;
  return Scaled(dd, x, y, w, h, sd, sx, sy, sw, sh, [](uint32_t s, uint32_t) { return s; });
}

BOOL AlphaBlend(HDC dst, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, BLENDFUNCTION bf) {
  DCObj* dd = DC(dst);
  DCObj* sd = DC(src);
  // Unlike StretchBlt, negative sizes are refused, so a blend is never mirrored.
  if (!dd || !sd || w < 0 || h < 0 || sw < 0 || sh < 0 || bf.BlendOp != AC_SRC_OVER) return FALSE;
  uint32_t ca = bf.SourceConstantAlpha;
  bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
  return Scaled(dd, x, y, w, h, sd, sx, sy, sw, sh, [ca, perPixel](uint32_t s, uint32_t dpx) {
    // Without AC_SRC_ALPHA the source's alpha byte has no meaning, so the pixel is made opaque
    // before the constant alpha is applied.
    if (!perPixel) s |= 0xFF000000u;
    if (ca != 255) s = ScalePixel(s, ca);
    return Over(s, dpx);
  });
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan,
                      UINT lines, const void* bits, const BITMAPINFO* bmi, UINT) {
  DCObj* d = DC(hdc);
  if (!d || !bits || !bmi) return 0;
  const BITMAPINFOHEADER& hd = bmi->bmiHeader;
  if (hd.biBitCount != 32 || hd.biWidth <= 0 || hd.biHeight == 0 ||
      (hd.biCompression != BI_RGB && hd.biCompression != BI_BITFIELDS))
    return 0;
  Surface s = Target(d);
  if (!s.Valid()) return int(lines);
  int W = hd.biWidth, H = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight;
  bool topDown = hd.biHeight < 0;
  lines = std::min<UINT>(lines, UINT(std::max(0, H - int(startScan))));
  POINT dp = ToDev(d, xDest, yDest);
  TRegion r = Effective(d);
  r.And(RECT{dp.x, dp.y, dp.x + int(w), dp.y + int(h)});
  auto* base = static_cast<const uint32_t*>(bits);
  for (const RECT& b : Boxes(r.Handle())) {
    for (int yy = b.top; yy < b.bottom; ++yy) {
      // In a bottom-up image scan 0 is the lowest row, so the order is turned: with h 4 and ySrc
      // 0, the top row j 0 reads scan 3 and j 3 reads scan 0.
      int j = yy - dp.y;
      // Scan-line number in the image's own order.
      int scan = topDown ? ySrc + j : ySrc + int(h) - 1 - j;
      if (scan < int(startScan) || scan >= int(startScan + lines)) continue;
      // bits begins at scan startScan, not at scan 0, hence the subtraction. Rows of 32-bit pixels
      // need no padding, so W is the stride.
      const uint32_t* srow = base + size_t(scan - int(startScan)) * size_t(W);
      uint32_t* drow = s.Row(yy + d->devOrigin.y) + d->devOrigin.x;
      for (int xx = b.left; xx < b.right; ++xx) {
        int sxx = xSrc + (xx - dp.x);
        if (sxx < 0 || sxx >= W) continue;
        drow[xx] = srow[sxx];
      }
    }
  }
  return int(lines);
}

// Drawing writes straight to memory, so there is nothing queued to flush.
BOOL GdiFlush() { return TRUE; }

// ---- Palettes ----

HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) return nullptr;
  auto* p = new PaletteObj;
  p->gdiKind = GdiTag(OBJ_PAL);
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return p;
}

UINT GetPaletteEntries(HPALETTE pal, UINT start, UINT count, PALETTEENTRY* entries) {
  if (!IsGdi(pal, OBJ_PAL)) return 0;
  auto* p = static_cast<PaletteObj*>(pal);
  // Without a buffer the answer is the size of the palette, whatever start and count say.
  if (!entries) return UINT(p->entries.size());
  UINT n = 0;
  for (; n < count && start + n < p->entries.size(); ++n) entries[n] = p->entries[start + n];
  return n;
}

UINT SetPaletteEntries(HPALETTE pal, UINT start, UINT count, const PALETTEENTRY* entries) {
  if (!IsGdi(pal, OBJ_PAL) || !entries) return 0;
  auto* p = static_cast<PaletteObj*>(pal);
  UINT n = 0;
  // Stops at the end of the palette and never extends it; the answer is how many entries were
  // changed.
  for (; n < count && start + n < p->entries.size(); ++n) p->entries[start + n] = entries[n];
  return n;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE pal, BOOL) {
  return static_cast<HPALETTE>(SelectObject(hdc, pal));
}

UINT RealizePalette(HDC hdc) { return DC(hdc) ? 0 : UINT(-1); }

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
  DCObj* d = DC(hdc);
  if (!d || !d->memory || !d->bmp || d->bmp->bpp > 8 || !colors) return 0;
  auto& t = d->bmp->colors;
  // Brought to full size first, since the table may be short or absent after creation. At 4 bits
  // that is 16 entries, and start + count beyond them is ignored.
  t.resize(size_t(1) << d->bmp->bpp);
  UINT n = 0;
  for (; n < count && start + n < t.size(); ++n) t[start + n] = colors[n];
  return n;
}

UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors) {
  DCObj* d = DC(hdc);
  if (!d || !d->memory || !d->bmp || d->bmp->bpp > 8 || !colors) return 0;
  auto& t = d->bmp->colors;
  UINT n = 0;
  // Reads the table as it stands, so it can answer fewer entries than the bit depth allows.
  for (; n < count && start + n < t.size(); ++n) colors[n] = t[start + n];
  return n;
}

// Cursor objects and the system cursors.
#include "platform/winsys/Cursor.h"

#include <cstring>
#include <mutex>

#include "platform/winsys/Gdi.h"
#include "platform/winsys/WinInternal.h"

namespace winsys {
// The object behind a cursor handle. The handle is simply its address, so Cur checks it against
// liveCursors before anything reads through it. The system flag marks the shared shapes that
// DestroyCursor leaves alone.
struct CursorObj {
  TCursorImage img;
  bool system = false;
};

// systemCursors holds the same pointers as liveCursors, so it is cleared and not deleted from,
// which would free them twice. The current shape is reset so that it does not keep a freed handle.
void FreeCursors(System& s) {
  std::lock_guard lk(s.cursorMx);
  for (CursorObj* c : s.liveCursors) delete c;  // the system cursors are among them
  s.liveCursors.clear();
  s.systemCursors.clear();
  s.input.cursorShape = nullptr;
}
}  // namespace winsys

using winsys::CursorObj;

namespace {
// Cursor images are made on any thread (the cursor set loads them at start-up).
CursorObj* Cur(HCURSOR h) {
  // The address is only compared with the set's entries, never followed, so a stale or made-up
  // handle answers null. SysIfMade keeps a mere lookup from creating the system state.
  auto* c = reinterpret_cast<CursorObj*>(h);
  winsys::System* s = winsys::SysIfMade();
  if (!c || !s) return nullptr;
  std::lock_guard lk(s->cursorMx);
  return s->liveCursors.count(c) ? c : nullptr;
}

void Register(CursorObj* c) {
  winsys::System& s = winsys::Sys();
  std::lock_guard lk(s.cursorMx);
  s.liveCursors.insert(c);
}

HCURSOR Handle(CursorObj* c) { return reinterpret_cast<HCURSOR>(c); }

// Simple shapes for the system cursors: black with a white outline.
CursorObj* MakeSystem(int id) {
  auto* c = new CursorObj;
  c->system = true;
  TCursorImage& im = c->img;
  im.width = im.height = 32;
  im.pixels.assign(32 * 32, 0);
  // Drops points outside the 32 x 32 image, so the shape loops need no clipping of their own.
  auto put = [&](int x, int y, uint32_t p) {
    if (x >= 0 && y >= 0 && x < 32 && y < 32) im.pixels[size_t(y) * 32 + x] = p;
  };
  const uint32_t black = 0xFF000000u, white = 0xFFFFFFFFu;
  switch (id) {
    case IDC_IBEAM:
      im.hotSpot = POINT{16, 16};
      for (int y = 6; y < 26; ++y) put(16, y, black);
      for (int x = 13; x < 20; ++x) { put(x, 6, black); put(x, 25, black); }
      break;
    case IDC_CROSS:
    case IDC_SIZEALL:
    case IDC_SIZEWE:
    case IDC_SIZENS:
    case IDC_SIZENWSE:
    case IDC_SIZENESW:
      im.hotSpot = POINT{16, 16};
      // The cross and the size-all shape pass both of the first two tests and get a full plus; the
      // west-east and north-south shapes get one bar each. The diagonals fail both and draw their
      // own line: for IDC_SIZENESW, i = 4 sets (28, 4) and i = 28 sets (4, 28).
      for (int i = 4; i < 29; ++i) {
        if (id != IDC_SIZENS && id != IDC_SIZENWSE && id != IDC_SIZENESW) put(i, 16, black);
        if (id != IDC_SIZEWE && id != IDC_SIZENWSE && id != IDC_SIZENESW) put(16, i, black);
        if (id == IDC_SIZENWSE) put(i, i, black);
        if (id == IDC_SIZENESW) put(32 - i, i, black);
      }
      break;
    // Also serves the wait, up-arrow, no, hand, app-starting and help ids, which have no shape of
    // their own.
    default:  // the arrow
      im.hotSpot = POINT{0, 0};
      // Row y spans x = 0 to y, capped at 11. Row 5 is white at x = 0 and x = 5 with black
      // between; row 16 is all white and closes the shape.
      for (int y = 0; y < 17; ++y)
        for (int x = 0; x <= y && x < 12; ++x) put(x, y, (x == 0 || x == y || y == 16) ? white : black);
      break;
  }
  return c;
}
}  // namespace

HICON CreateIconIndirect(ICONINFO* info) {
  if (!info) return nullptr;
  auto* c = new CursorObj;
  TCursorImage& im = c->img;
  // A colour bitmap wins and the mask is then not looked at. The mask is used only when there is
  // no colour bitmap.
  if (winsys::BitmapObj* b = winsys::Bmp(info->hbmColor)) {
    winsys::Surface s = winsys::SurfaceOf(b);
    if (!s.Valid()) {
      delete c;
      return nullptr;
    }
    im.width = s.width;
    im.height = s.height;
    im.pixels.resize(size_t(s.width) * s.height);
    // Copied row by row through Row(y), so the pixels end up tightly packed and top-down whatever
    // the bitmap's own row layout.
    for (int y = 0; y < s.height; ++y) std::memcpy(&im.pixels[size_t(y) * s.width], s.Row(y), size_t(s.width) * 4);
  } else if (winsys::BitmapObj* m = winsys::Bmp(info->hbmMask); m && m->bpp == 1 && m->height >= 2) {
    // A monochrome cursor: the AND mask above the XOR mask.
    im.width = m->width;
    // The bitmap holds two stacked masks: 32 x 64 gives a 32 x 32 cursor.
    im.height = m->height / 2;
    im.pixels.assign(size_t(im.width) * im.height, 0);
    // The leftmost pixel is the high bit of its byte: x = 10 reads byte 1, shifted right by 5.
    // Bottom-up bitmaps have their rows counted from the end.
    auto bit = [&](int x, int y) {
      int row = m->topDown ? y : m->height - 1 - y;
      return (m->bits[size_t(row) * m->strideBytes + x / 8] >> (7 - x % 8)) & 1;
    };
    for (int y = 0; y < im.height; ++y)
      for (int x = 0; x < im.width; ++x) {
        // AND 0 gives an opaque pixel, white with XOR 1 and black with XOR 0. AND 1 with XOR 0
        // stays at 0, which is transparent.
        int a = bit(x, y), xr = bit(x, y + im.height);
        if (!a) im.pixels[size_t(y) * im.width + x] = xr ? 0xFFFFFFFFu : 0xFF000000u;
        else if (xr) im.pixels[size_t(y) * im.width + x] = 0xFF000000u;  // inverted: shown black
      }
  } else {
    delete c;
    return nullptr;
  }
  // Icons ignore the caller's hot spot and use the image centre.
  im.hotSpot = info->fIcon ? POINT{im.width / 2, im.height / 2} : POINT{LONG(info->xHotspot), LONG(info->yHotspot)};
  Register(c);
  return Handle(c);
}

BOOL GetIconInfo(HICON icon, ICONINFO* info) {
  CursorObj* c = Cur(icon);
  if (!c || !info) return FALSE;
  BITMAPINFO bi{};
  bi.bmiHeader.biWidth = c->img.width;
  // A negative height asks for a top-down bitmap, matching the order of img.pixels, so a single
  // copy fills it.
  bi.bmiHeader.biHeight = -c->img.height;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!color) return FALSE;
  std::memcpy(bits, c->img.pixels.data(), c->img.pixels.size() * 4);
  // Reported as a cursor even if it was created as an icon, so the stored hot spot counts when the
  // result is passed back to CreateIconIndirect.
  info->fIcon = FALSE;
  info->xHotspot = DWORD(c->img.hotSpot.x);
  info->yHotspot = DWORD(c->img.hotSpot.y);
  info->hbmColor = color;
  info->hbmMask = CreateBitmap(c->img.width, c->img.height, 1, 1, nullptr);
  return TRUE;
}

BOOL DestroyCursor(HCURSOR cursor) {
  CursorObj* c = Cur(cursor);
  if (!c) return FALSE;
  if (c->system) return TRUE;
  winsys::System& s = winsys::Sys();
  // The current shape is dropped first, so that GetCursor does not hand out a destroyed handle.
  if (s.input.cursorShape == cursor) s.input.cursorShape = nullptr;
  {
    std::lock_guard lk(s.cursorMx);
    s.liveCursors.erase(c);
  }
  delete c;
  return TRUE;
}

BOOL DestroyIcon(HICON icon) { return DestroyCursor(icon); }

HCURSOR LoadCursor(HINSTANCE inst, int id) {
  if (inst) return nullptr;
  switch (id) {
    case IDC_ARROW: case IDC_IBEAM: case IDC_WAIT: case IDC_CROSS: case IDC_UPARROW: case IDC_SIZENWSE:
    case IDC_SIZENESW: case IDC_SIZEWE: case IDC_SIZENS: case IDC_SIZEALL: case IDC_NO: case IDC_HAND:
    case IDC_APPSTARTING: case IDC_HELP:
      break;
    default:
      return nullptr;
  }
  winsys::System& s = winsys::Sys();
  // Held across lookup and creation, so two threads asking for the same id get one shared object.
  // The insertion is done here because Register takes this same lock.
  std::lock_guard lk(s.cursorMx);
  CursorObj*& c = s.systemCursors[id];
  if (!c) {
    c = MakeSystem(id);
    s.liveCursors.insert(c);
  }
  return Handle(c);
}

HCURSOR SetCursor(HCURSOR cursor) {
  winsys::System* s = winsys::SysIfMade();
  if (!s) return nullptr;
  HCURSOR old = s->input.cursorShape;
  // An unknown handle counts as null, meaning no cursor shape. The backend is told only when the
  // shape really changes.
  s->input.cursorShape = Cur(cursor) ? cursor : nullptr;
  if (s->input.cursorShape != old) winsys_backend::PointerChanged();
  return old;
}

HCURSOR GetCursor() {
  winsys::System* s = winsys::SysIfMade();
  return s ? s->input.cursorShape : nullptr;
}

BOOL GetCursorInfo(CURSORINFO* info) {
  if (!info) return FALSE;
  winsys::InputState& in = winsys::Sys().input;
  // The cursor counts as showing while the show count is zero or above.
  info->flags = in.showCount >= 0 ? CURSOR_SHOWING : 0;
  info->hCursor = in.cursorShape;
  info->ptScreenPos = in.cursor;
  return TRUE;
}

BOOL GetCursorImage(HCURSOR cursor, TCursorImage* image) {
  CursorObj* c = Cur(cursor);
  if (!c || !image) return FALSE;
  *image = c->img;
  return TRUE;
}

#pragma once
// The window system's own records: windows, classes, queues, DCs and GDI
// objects. Shared by the units of platform/winsys only.
#include <pixman.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/winsys/Backend.h"
#include "platform/winsys/Gdi.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Region.h"
#include "platform/winsys/Window.h"

namespace winsys {

// ---- GDI objects ----
inline constexpr uint32_t kGdiMagic = 0x6D470000;
inline uint32_t GdiTag(UINT objType) { return kGdiMagic | objType; }
// Values below 0x10000 are never objects (class brushes may be colour indexes).
inline bool IsAnyGdi(const HGDIOBJ__* o) {
  return reinterpret_cast<uintptr_t>(o) > 0xFFFF && (o->gdiKind & 0xFFFF0000u) == kGdiMagic;
}
inline bool IsGdi(const HGDIOBJ__* o, UINT objType) { return IsAnyGdi(o) && o->gdiKind == GdiTag(objType); }

struct RegionObj : HRGN__ {
  pixman_region32_t r;
};
pixman_region32_t* Rgn(HRGN h);  // 0 for a bad handle
// A region object holding an empty region, and its end (Region.cpp): a few
// ended ones are kept for reuse, since every clip and paint makes and frees
// temporary regions.
RegionObj* NewRegionObj();
void FreeRegionObj(RegionObj* r);
// A region's rectangles in place (TRegion::Rects copies them), for drawing
// loops that allocate nothing.
struct RegionBoxes {
  struct It {
    const pixman_box32_t* p;
    RECT operator*() const { return RECT{p->x1, p->y1, p->x2, p->y2}; }
    It& operator++() {
      ++p;
      return *this;
    }
    bool operator!=(const It& o) const { return p != o.p; }
  };
  const pixman_box32_t* b = nullptr;
  int n = 0;
  It begin() const { return {b}; }
  It end() const { return {b + n}; }
};
inline RegionBoxes Boxes(HRGN h) {
  RegionBoxes x;
  if (pixman_region32_t* r = Rgn(h)) x.b = pixman_region32_rectangles(r, &x.n);
  return x;
}

struct BitmapObj : HBITMAP__ {
  int width = 0, height = 0, bpp = 32;
  bool topDown = false;
  bool dib = false;
  int strideBytes = 0;
  std::vector<uint8_t> owned;
  uint8_t* bits = nullptr;
  BITMAPINFOHEADER header;
  std::vector<RGBQUAD> colors;
  HDC selectedIn = nullptr;
  bool stock = false;
};
BitmapObj* Bmp(HGDIOBJ h);

struct BrushObj : HBRUSH__ {
  COLORREF color = 0;
  bool null = false;
  bool stock = false;
  bool dcBrush = false;
};
struct PaletteObj : HPALETTE__ {
  std::vector<PALETTEENTRY> entries;
};

// A 32-bit pixel target; row(y) handles bottom-up memory.
struct Surface {
  uint8_t* base = nullptr;
  int width = 0, height = 0;
  ptrdiff_t stride = 0;
  uint32_t* Row(int y) const { return reinterpret_cast<uint32_t*>(base + y * stride); }
  bool Valid() const { return base != nullptr && width > 0 && height > 0; }
};
Surface SurfaceOf(BitmapObj* b);  // 32-bit bitmaps only

// ---- Pixels: 32-bit BGRA, premultiplied ----
inline uint32_t PixelOf(COLORREF c) {  // opaque
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline uint32_t Mul255(uint32_t a, uint32_t b) { return (a * b + 127) / 255; }
// Every byte, alpha too, times a / 255.
inline uint32_t ScalePixel(uint32_t s, uint32_t a) {
  uint32_t o = 0;
  for (int sh = 0; sh < 32; sh += 8) o |= Mul255((s >> sh) & 0xFF, a) << sh;
  return o;
}
// Source over destination, all four bytes, saturated.
inline uint32_t Over(uint32_t s, uint32_t d) {
  uint32_t sa = s >> 24;
  if (sa == 255) return s;
  if (s == 0) return d;
  uint32_t inv = 255 - sa, out = 0;
  for (int sh = 0; sh < 32; sh += 8) {
    uint32_t v = ((s >> sh) & 0xFF) + Mul255((d >> sh) & 0xFF, inv);
    out |= (v > 255 ? 255 : v) << sh;
  }
  return out;
}

// ---- Queues ----
struct Queue;
struct SentItem {
  MSG msg;
  std::promise<LRESULT> reply;
  std::shared_ptr<Queue> sender;  // woken when the reply is set
};

struct Hook {
  int id;
  HOOKPROC proc;
  HHOOK handle;
};

using TKeySnapshot = std::array<BYTE, 256>;

// A posted message; input carries the key state as it was when it happened.
struct Posted : MSG {
  std::shared_ptr<const TKeySnapshot> keys;
};

struct Queue {
  DWORD threadId = 0;
  std::mutex mx;
  std::condition_variable cv;
  std::deque<Posted> posted;                      // guarded by mx
  uint64_t postSeq = 0;                           // guarded by mx; counts posts
  std::deque<std::shared_ptr<SentItem>> sent;     // guarded by mx
  bool quitPending = false;                       // guarded by mx
  int quitCode = 0;                               // guarded by mx
  // Owner thread only:
  MSG last;
  TKeySnapshot keyState{};  // as of the last input message retrieved
  std::vector<Hook> hooks;
  std::vector<std::pair<int, TIdleCallback>> idle;
  int nextIdleId = 1;
  TWaitHook waitHook;
  // An eventfd a backend polls on beside its display; every wake-up of cv
  // also counts it up (set once, by the owner thread).
  std::atomic<int> wakeFd{-1};
  Queue() = default;
  ~Queue();
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
};
// Wakes the queue's owner, whether it waits on cv or polls wakeFd.
void WakeQueue(Queue& q);
Queue& CurrentQueue();
std::shared_ptr<Queue> CurrentQueuePtr();
void PostTo(Queue& q, const MSG& m, std::shared_ptr<const TKeySnapshot> keys = nullptr);

// ---- Classes and windows ----
struct WindowClass {
  std::string name;
  WNDCLASSEX wc;
  int windows = 0;
};

struct Window {
  HWND handle = nullptr;
  WindowClass* cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0, exStyle = 0;
  Window* parent = nullptr;       // desktop for top-level windows
  HWND owner = nullptr;
  std::vector<Window*> children;  // front = top of the z-order
  RECT rect;                      // parent client coordinates (screen for top-level)
  RECT client;                    // window coordinates
  std::shared_ptr<Queue> queue;
  std::string text;
  LONG_PTR userData = 0, id = 0;
  HINSTANCE inst = nullptr;
  std::vector<uint8_t> extra;
  std::map<std::string, HANDLE> props;
  // Painting.
  pixman_region32_t update;       // client coordinates
  bool erase = false, ncPaint = false, internalPaint = false;
  bool redrawOff = false;
  bool inPaint = false;
  std::optional<TRegion> windowRgn;  // window coordinates
  BYTE layeredAlpha = 255;
  DWORD layeredFlags = 0;
  COLORREF layeredKey = 0;
  // Top-level windows: the backing store covers the window rectangle.
  std::vector<uint32_t> store;
  int storeW = 0, storeH = 0;
  bool destroying = false;
  bool messageOnly = false;
  bool isRoot = false;            // the desktop and the message root
  uintptr_t foreignHandle = 0;
  std::vector<MSG> foreignLog;
  winsys_backend::TBackend* backend = nullptr;  // top-level surfaces; 0: headless
  WINDOWPLACEMENT placement;
  // Maximized and minimized windows (WS_MAXIMIZE, WS_MINIMIZE) return here.
  RECT normalRect{};

  Window() { pixman_region32_init(&update); }
  ~Window() { pixman_region32_fini(&update); }
  bool TopLevel() const;
  int Width() const { return rect.Width(); }
  int Height() const { return rect.Height(); }
  int ClientW() const { return client.Width(); }
  int ClientH() const { return client.Height(); }
};

struct InputState {
  POINT cursor;
  std::optional<RECT> clip;
  int showCount = 0;
  BYTE keys[256] = {};
  HWND capture = nullptr;
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND tracking = nullptr;        // leave tracking
  DWORD trackFlags = 0;
  HWND lastMouseWindow = nullptr;
  UINT doubleClickMs = 500;
  // Last button press, for double clicks.
  UINT lastDownMsg = 0;
  HWND lastDownWnd = nullptr;
  uint64_t lastDownTime = 0;
  POINT lastDownPt;
  bool lastWasDouble = false;
  HCURSOR cursorShape = nullptr;
};

// The id of the first thread to take a queue in a system.
inline constexpr DWORD kInputThreadId = 1;

struct DCObj;      // Gdi.cpp
struct CursorObj;  // Cursor.cpp

// The window system's process-wide state. It is made on first use and freed
// by WinSysCleanup, the module's last clean-up, with every window, class, DC,
// cursor and stock object still in it.
struct System {
  // Guarded by the system lock (SysLock):
  std::unordered_map<uintptr_t, Window*> table;
  // Every thread's queue, from its first use until the clean-up.
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  uint64_t generation = 0;  // tells threads' queue pointers of an older system apart
  // UI thread:
  DWORD nextThreadId = kInputThreadId;
  Window desktop;
  Window messageRoot;
  std::map<std::string, std::unique_ptr<WindowClass>> classes;  // lower-case names
  InputState input;
  uint32_t desktopBackground = 0xFF000000;
  std::map<uintptr_t, HWND> foreign;  // host handle -> proxy
  HWND lockedWindow = nullptr;        // LockWindowUpdate
  // DCs, stock objects and cursors are made on any thread.
  std::mutex gdiMx;
  std::unordered_set<DCObj*> liveDCs;      // guarded by gdiMx
  // Released DCs kept for reuse: still in liveDCs (so no node is freed and
  // made again per paint) but answered as bad handles. Guarded by gdiMx.
  std::vector<DCObj*> spareDCs;
  BrushObj* stockBrushes[DC_BRUSH + 1] = {};  // guarded by gdiMx
  BitmapObj* stockBitmap = nullptr;           // guarded by gdiMx
  std::mutex cursorMx;
  std::unordered_set<CursorObj*> liveCursors;  // guarded by cursorMx
  std::map<int, CursorObj*> systemCursors;     // guarded by cursorMx
  // UI thread: the X11 backend once a foreign handle named a window on the
  // display (it holds its own connection); freed after every window.
  std::unique_ptr<winsys_backend::TBackend> x11;
  System();
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;
};
// Guards making and freeing the system, its handle table and queue list.
std::mutex& SysLock();
System& Sys();         // made on first use
System* SysIfMade();   // 0 before the first use and after the clean-up
// Freeing the records each unit keeps (Gdi.cpp, Cursor.cpp).
void FreeGdiObjects(System& s);
void FreeCursors(System& s);

Window* Win(HWND h);  // 0 for a dead or foreign-thread-less handle
inline HWND H(const Window* w) { return w ? w->handle : nullptr; }
bool IsVisible(const Window* w);      // own flag and all ancestors'
Window* TopOf(Window* w);             // the top-level ancestor (or w)
POINT ClientOrigin(const Window* w);  // screen coordinates of client (0, 0)
POINT WindowOrigin(const Window* w);  // screen coordinates of window (0, 0)
// Offset of the client (or window) origin inside the top-level's store.
POINT StoreOffset(const Window* w, bool client);

// Message delivery with the call-window hooks.
LRESULT Deliver(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
uint64_t NowMs();
// A message stamped with the clock's time and, withPointer, the pointer
// position (which belongs to the UI thread; other threads' posts carry none).
MSG MakeMsg(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool withPointer = true);

// Painting (Paint.cpp).
TRegion VisibleRegion(Window* w, bool client);  // device coordinates of that DC
void InvalidateTree(Window* w, pixman_region32_t* rgnClient, UINT flags);
Window* FindPaintWindow(Queue& q, HWND filter);
void PaintNow(Window* w, bool children);
// The deepest window under a screen point, asking WM_NCHITTEST (Window.cpp).
Window* HitTest(POINT pt, LRESULT* code);

// DCs (Gdi.cpp).
HDC MakeWindowDC(Window* w, bool client, const pixman_region32_t* intersect);

// The system's move and size loop from a press at a hit code (SizeMove.cpp).
void SizeMoveLoop(HWND hwnd, LRESULT hit, POINT start);

// Input (Input.cpp).
void ForgetWindowInput(HWND h);
}  // namespace winsys

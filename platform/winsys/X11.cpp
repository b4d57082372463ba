// The X11 backend: a foreign proxy whose host handle is a window on the
// display becomes a child window of it, the module's other top-level windows
// (menus) become override-redirect windows, backing stores are shown with
// shared-memory images, and X events become the input the injector makes.
// It owns its display connection; every request it makes runs under an error
// trap that is installed for that call only and gives the host's handler
// back, so no error of ours ever reaches the host.
#include "platform/winsys/X11.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/winsys/Backend.h"
#include "platform/winsys/Clock.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/ForeignWindow.h"
#include "platform/winsys/Headless.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/WinInternal.h"

// Xlib last: its macros (None, True, Expose...) must not meet the headers above.
#include <X11/XKBlib.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>

namespace winsys_backend {
namespace {

using XWin = ::Window;
using winsys::Sys;
using winsys::SysIfMade;
using winsys::Win;

// ---- Error trap ----
// Xlib has one error handler per process, shared with the host. A trap puts
// ours in place, syncs our connection before it goes (so every error of the
// requests made under it has arrived) and puts the previous one back. Errors
// of other connections go on to the previous handler.
class TTrap;
thread_local TTrap* ActiveTrap = nullptr;  // the innermost trap of this thread

class TTrap {
 public:
  explicit TTrap(Display* D) : FDisplay(D), FOuter(ActiveTrap) {
    if (!FOuter || FOuter->FDisplay != D) FPrevious = XSetErrorHandler(&TTrap::Handler);
    ActiveTrap = this;
  }
  ~TTrap() {
    // Inside another trap of the same connection the outer one syncs once for both.
    if (FOuter && FOuter->FDisplay == FDisplay) {
      FOuter->FErrors += FErrors;
    } else {
      XSync(FDisplay, False);
      XSetErrorHandler(FPrevious);
    }
    ActiveTrap = FOuter;
  }
  TTrap(const TTrap&) = delete;
  TTrap& operator=(const TTrap&) = delete;
  // Whether a request since the trap was set (or since the last call) failed.
  bool Failed() {
    XSync(FDisplay, False);
    return std::exchange(FErrors, 0) != 0;
  }

 private:
  static int Handler(Display* D, XErrorEvent* E) {
    for (TTrap* t = ActiveTrap; t; t = t->FOuter)
      if (t->FDisplay == D) {
        ++t->FErrors;
        return 0;
      }
    // Not ours: the handler that was in place before the outermost trap.
    TTrap* outer = ActiveTrap;
    while (outer && outer->FOuter) outer = outer->FOuter;
    return outer && outer->FPrevious ? outer->FPrevious(D, E) : 0;
  }

  Display* FDisplay;
  TTrap* FOuter;
  XErrorHandler FPrevious = nullptr;
  int FErrors = 0;
};

// ---- Key codes ----
int VirtualKeyOf(KeySym k) {
  if (k >= XK_a && k <= XK_z) return int('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return int('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return int('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return int(VK_F1 + (k - XK_F1));
  if (k >= XK_KP_0 && k <= XK_KP_9) return int(VK_NUMPAD0 + (k - XK_KP_0));
  struct TPair {
    KeySym Sym;
    int Vk;
  };
  static constexpr TPair kKeys[] = {
      {XK_BackSpace, VK_BACK},     {XK_Tab, VK_TAB},          {XK_ISO_Left_Tab, VK_TAB},
      {XK_Return, VK_RETURN},      {XK_KP_Enter, VK_RETURN},  {XK_Escape, VK_ESCAPE},
      {XK_space, VK_SPACE},        {XK_Pause, VK_PAUSE},      {XK_Caps_Lock, VK_CAPITAL},
      {XK_Prior, VK_PRIOR},        {XK_Next, VK_NEXT},        {XK_End, VK_END},
      {XK_Home, VK_HOME},          {XK_Left, VK_LEFT},        {XK_Up, VK_UP},
      {XK_Right, VK_RIGHT},        {XK_Down, VK_DOWN},        {XK_Print, VK_SNAPSHOT},
      {XK_Insert, VK_INSERT},      {XK_Delete, VK_DELETE},    {XK_Help, VK_HELP},
      {XK_KP_Home, VK_HOME},       {XK_KP_End, VK_END},       {XK_KP_Prior, VK_PRIOR},
      {XK_KP_Next, VK_NEXT},       {XK_KP_Left, VK_LEFT},     {XK_KP_Up, VK_UP},
      {XK_KP_Right, VK_RIGHT},     {XK_KP_Down, VK_DOWN},     {XK_KP_Insert, VK_INSERT},
      {XK_KP_Delete, VK_DELETE},   {XK_KP_Multiply, VK_MULTIPLY}, {XK_KP_Add, VK_ADD},
      {XK_KP_Subtract, VK_SUBTRACT}, {XK_KP_Decimal, VK_DECIMAL}, {XK_KP_Divide, VK_DIVIDE},
      {XK_Num_Lock, VK_NUMLOCK},   {XK_Scroll_Lock, VK_SCROLL}, {XK_Shift_L, VK_LSHIFT},
      {XK_Shift_R, VK_RSHIFT},     {XK_Control_L, VK_LCONTROL}, {XK_Control_R, VK_RCONTROL},
      {XK_Alt_L, VK_LMENU},        {XK_Alt_R, VK_RMENU},      {XK_ISO_Level3_Shift, VK_RMENU},
      {XK_Super_L, VK_LWIN},       {XK_Super_R, VK_RWIN},     {XK_Menu, VK_APPS},
      {XK_semicolon, 0xBA},        {XK_equal, 0xBB},          {XK_comma, 0xBC},
      {XK_minus, 0xBD},            {XK_period, 0xBE},         {XK_slash, 0xBF},
      {XK_grave, 0xC0},            {XK_bracketleft, 0xDB},    {XK_backslash, 0xDC},
      {XK_bracketright, 0xDD},     {XK_apostrophe, 0xDE},
  };
  for (const TPair& p : kKeys)
    if (p.Sym == k) return p.Vk;
  return 0;
}

// ---- Surfaces ----
struct TSurface {
  HWND Hwnd = nullptr;
  XWin Host = 0;  // the host's window for an embedded proxy, else 0
  XWin X = 0;     // ours, made when first shown
  bool Mapped = false;
  bool Gone = false;  // the server destroyed X with the host's window
  bool Argb = false;  // a 32-bit visual with per-pixel alpha
  Visual* Vis = nullptr;
  int Depth = 0;
  Colormap Map = 0;
  RECT Geometry{};  // what X was last told: position (top-levels) and size
  ::Cursor Shown = 0;
  GC Gc = nullptr;  // of the window's depth
  // The image the pixels travel in; with Shm its data is the shared segment.
  XImage* Image = nullptr;
  XShmSegmentInfo Shm{};
  bool UsesShm = false;
};

struct TCursorEntry {
  TCursorImage Image;
  ::Cursor X = 0;
};

class TX11 final : public TBackend {
 public:
  static std::unique_ptr<TX11> Open(const char* Name);
  ~TX11() override;

  bool IsHostWindow(uintptr_t Handle);
  bool Embeds() const {
    for (auto& [h, s] : FSurfaces)
      if (s->Host) return true;
    return false;
  }
  TSurface* Find(HWND H) {
    auto it = FSurfaces.find(H);
    return it == FSurfaces.end() ? nullptr : it->second.get();
  }
  void SetShmAllowed(bool Allowed) { FShmAllowed = Allowed && FShmAvailable; }

  void SurfaceCreated(HWND H) override;
  void SurfaceDestroyed(HWND H) override;
  void Present(HWND H, const RECT& R) override;
  void PointerWarped(POINT P) override;
  void PointerClipped(const RECT* Clip) override;
  void PointerChanged() override;
  bool Drain() override;
  bool Wait(winsys::Queue& Q) override;

 private:
  TX11() = default;
  void Sync(TSurface& S);
  void Create(TSurface& S, winsys::Window* W);
  void FreeImage(TSurface& S);
  bool EnsureImage(TSurface& S, int W, int H);
  void Put(TSurface& S, winsys::Window* W, RECT R);
  void ShowChanges(TSurface& S, winsys::Window* W);
  void Handle(XEvent& E);
  void HostGone(XWin Host);
  void FollowHost(TSurface& S, int RootX, int RootY, int X, int Y);
  ::Cursor CursorFor(HCURSOR C);
  ::Cursor CurrentCursor();
  XWin GrabWindow();
  TSurface* SurfaceOfX(XWin X);
  void ReleaseGrab();
  void UpdateMenuGrab();
  bool CompositorRuns();

  Display* FDisplay = nullptr;
  int FScreen = 0;
  XWin FRoot = 0;
  bool FShmAvailable = false, FShmAllowed = false;
  std::map<HWND, std::unique_ptr<TSurface>> FSurfaces;
  std::map<XWin, HWND> FByX;  // our windows and the hosts' windows -> surface
  std::map<HCURSOR, TCursorEntry> FCursors;
  ::Cursor FInvisible = 0;
  XWin FConfine = 0;  // an input-only window the grab keeps the pointer in
  bool FGrabbed = false;
  XWin FGrabTarget = 0;
  XWin FMenuGrab = 0;
  bool FLastEventOnSurface = false;  // the event Handle works on came to the surface's window  // the grab is a menu's (UpdateMenuGrab), not a confinement
};

std::unique_ptr<TX11> TX11::Open(const char* Name) {
  Display* d = XOpenDisplay(Name);
  if (!d) return nullptr;
  std::unique_ptr<TX11> x(new TX11);
  x->FDisplay = d;
  x->FScreen = DefaultScreen(d);
  x->FRoot = RootWindow(d, x->FScreen);
  // Backing stores are BGRA in memory: the default visual must take them as they are.
  Visual* v = DefaultVisual(d, x->FScreen);
  if (DefaultDepth(d, x->FScreen) < 24 || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 ||
      v->blue_mask != 0xFF)
    return nullptr;
  TTrap trap(d);
  x->FShmAvailable = x->FShmAllowed = XShmQueryExtension(d) == True;
  Bool detectable = False;
  XkbSetDetectableAutoRepeat(d, True, &detectable);  // repeats come as presses only
  char blank[1] = {0};
  Pixmap p = XCreateBitmapFromData(d, x->FRoot, blank, 1, 1);
  XColor black{};
  x->FInvisible = XCreatePixmapCursor(d, p, p, &black, &black, 0, 0);
  XFreePixmap(d, p);
  return x;
}

TX11::~TX11() {
  {
    TTrap trap(FDisplay);
    ReleaseGrab();
    for (auto& [h, s] : FSurfaces) {
      FreeImage(*s);
      if (s->Gc) XFreeGC(FDisplay, s->Gc);
      if (s->X && !s->Gone) XDestroyWindow(FDisplay, s->X);
      if (s->Map) XFreeColormap(FDisplay, s->Map);
    }
    for (auto& [h, c] : FCursors) XFreeCursor(FDisplay, c.X);
    if (FInvisible) XFreeCursor(FDisplay, FInvisible);
  }
  XCloseDisplay(FDisplay);
}

bool TX11::IsHostWindow(uintptr_t Handle) {
  XWindowAttributes a;
  TTrap trap(FDisplay);
  Status ok = XGetWindowAttributes(FDisplay, XWin(Handle), &a);
  return !trap.Failed() && ok != 0;
}

bool TX11::CompositorRuns() {
  std::string name = "_NET_WM_CM_S" + std::to_string(FScreen);
  Atom a = XInternAtom(FDisplay, name.c_str(), False);
  return XGetSelectionOwner(FDisplay, a) != 0;
}

TSurface* TX11::SurfaceOfX(XWin X) {
  auto it = FByX.find(X);
  return it == FByX.end() ? nullptr : Find(it->second);
}

void TX11::SurfaceCreated(HWND H) {
  winsys::Window* w = Win(H);
  if (!w) return;
  auto s = std::make_unique<TSurface>();
  s->Hwnd = H;
  TSurface& S = *s;
  FSurfaces[H] = std::move(s);
  if (w->foreignHandle) {
    S.Host = XWin(w->foreignHandle);
    TTrap trap(FDisplay);
    // Its moves and its end are the host's; we hear of both.
    XSelectInput(FDisplay, S.Host, StructureNotifyMask);
    FByX[S.Host] = H;
    int rx = 0, ry = 0;
    XWin child;
    bool placed = XTranslateCoordinates(FDisplay, S.Host, FRoot, 0, 0, &rx, &ry, &child) != 0;
    if (!trap.Failed() && placed)
      SetWindowPos(H, nullptr, rx, ry, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Sync(S);
}

void TX11::SurfaceDestroyed(HWND H) {
  auto it = FSurfaces.find(H);
  if (it == FSurfaces.end()) return;
  std::unique_ptr<TSurface> s = std::move(it->second);
  FSurfaces.erase(it);
  TTrap trap(FDisplay);
  if (FGrabbed && s->X == FGrabTarget) ReleaseGrab();
  FreeImage(*s);
  if (s->Gc) XFreeGC(FDisplay, s->Gc);
  if (s->X) {
    FByX.erase(s->X);
    if (!s->Gone) XDestroyWindow(FDisplay, s->X);
  }
  if (s->Host) {
    FByX.erase(s->Host);
    if (!s->Gone) XSelectInput(FDisplay, s->Host, NoEventMask);
  }
  if (s->Map) XFreeColormap(FDisplay, s->Map);
}

void TX11::Create(TSurface& S, winsys::Window* W) {
  XSetWindowAttributes a{};
  unsigned long mask = CWEventMask | CWBackPixmap | CWBorderPixel;
  a.background_pixmap = 0;  // the store covers every pixel: no flash of a background
  a.border_pixel = 0;
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                 LeaveWindowMask | KeyPressMask | KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
  S.Vis = DefaultVisual(FDisplay, FScreen);
  S.Depth = DefaultDepth(FDisplay, FScreen);
  // Our own colormap entry: the host's window may have another visual.
  a.colormap = DefaultColormap(FDisplay, FScreen);
  mask |= CWColormap;
  XWin parent = S.Host ? S.Host : FRoot;
  int x = S.Host ? 0 : W->rect.left, y = S.Host ? 0 : W->rect.top;
  if (!S.Host) {
    a.override_redirect = True;
    mask |= CWOverrideRedirect;
    XVisualInfo vi;
    if ((W->exStyle & WS_EX_LAYERED) && CompositorRuns() &&
        XMatchVisualInfo(FDisplay, FScreen, 32, TrueColor, &vi)) {
      S.Argb = true;
      S.Vis = vi.visual;
      S.Depth = 32;
      S.Map = XCreateColormap(FDisplay, FRoot, vi.visual, AllocNone);
      a.colormap = S.Map;
      mask |= CWColormap;
    }
  }
  int w = std::max(1, W->storeW), h = std::max(1, W->storeH);
  S.X = XCreateWindow(FDisplay, parent, x, y, unsigned(w), unsigned(h), 0, S.Depth, InputOutput, S.Vis, mask, &a);
  S.Geometry = RECT{x, y, x + w, y + h};
  S.Gc = XCreateGC(FDisplay, S.X, 0, nullptr);
  FByX[S.X] = S.Hwnd;
  S.Shown = 0;
}

void TX11::FreeImage(TSurface& S) {
  if (!S.Image) return;
  if (S.UsesShm) {
    XShmDetach(FDisplay, &S.Shm);
    XSync(FDisplay, False);  // the server lets go before the segment does
    shmdt(S.Shm.shmaddr);
    S.Image->data = nullptr;
  }
  XDestroyImage(S.Image);  // frees the data of a plain image
  S.Image = nullptr;
  S.UsesShm = false;
}

bool TX11::EnsureImage(TSurface& S, int W, int H) {
  if (S.Image && S.Image->width == W && S.Image->height == H && S.UsesShm == FShmAllowed) return true;
  FreeImage(S);
  if (FShmAllowed) {
    XImage* img = XShmCreateImage(FDisplay, S.Vis, unsigned(S.Depth), ZPixmap, nullptr, &S.Shm, unsigned(W),
                                  unsigned(H));
    if (img) {
      S.Shm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * H, IPC_CREAT | 0600);
      void* addr = S.Shm.shmid >= 0 ? shmat(S.Shm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
      if (addr != reinterpret_cast<void*>(-1)) {
        S.Shm.shmaddr = img->data = static_cast<char*>(addr);
        S.Shm.readOnly = False;
        TTrap trap(FDisplay);
        bool attached = XShmAttach(FDisplay, &S.Shm) && !trap.Failed();
        shmctl(S.Shm.shmid, IPC_RMID, nullptr);  // goes when both sides detach
        if (attached) {
          S.Image = img;
          S.UsesShm = true;
          return true;
        }
        shmdt(addr);
        // A server that refuses shared memory (another machine) gets plain images.
        FShmAvailable = FShmAllowed = false;
      } else if (S.Shm.shmid >= 0) {
        shmctl(S.Shm.shmid, IPC_RMID, nullptr);
      }
      img->data = nullptr;
      XDestroyImage(img);
    }
  }
  char* data = static_cast<char*>(std::calloc(size_t(W) * H, 4));
  if (!data) return false;
  S.Image = XCreateImage(FDisplay, S.Vis, unsigned(S.Depth), ZPixmap, 0, data, unsigned(W), unsigned(H), 32, W * 4);
  if (!S.Image) {
    std::free(data);
    return false;
  }
  return true;
}

// What a store pixel looks like on the display: with per-pixel alpha the
// premultiplied pixel as it is (times the window's constant alpha), opaque
// otherwise (a layered window over black, which premultiplied pixels are).
inline uint32_t OnScreen(uint32_t P, bool Argb, BYTE Alpha) {
  if (!Argb) return P | 0xFF000000u;
  return Alpha == 255 ? P : winsys::ScalePixel(P, Alpha);
}

void TX11::Put(TSurface& S, winsys::Window* W, RECT R) {
  R = RECT{std::max<LONG>(R.left, 0), std::max<LONG>(R.top, 0), std::min<LONG>(R.right, W->storeW),
           std::min<LONG>(R.bottom, W->storeH)};
  if (R.IsEmpty() || !S.X || !S.Gc || S.Gone || !EnsureImage(S, W->storeW, W->storeH)) return;
  for (int y = R.top; y < R.bottom; ++y) {
    const uint32_t* src = &W->store[size_t(y) * W->storeW];
    auto* dst = reinterpret_cast<uint32_t*>(S.Image->data + size_t(y) * S.Image->bytes_per_line);
    for (int x = R.left; x < R.right; ++x) dst[x] = OnScreen(src[x], S.Argb, W->layeredAlpha);
  }
  TTrap trap(FDisplay);
  if (S.UsesShm)
    XShmPutImage(FDisplay, S.X, S.Gc, S.Image, R.left, R.top, R.left, R.top, unsigned(R.Width()),
                 unsigned(R.Height()), False);
  else
    XPutImage(FDisplay, S.X, S.Gc, S.Image, R.left, R.top, R.left, R.top, unsigned(R.Width()), unsigned(R.Height()));
  // The trap's sync also means the server is done with the segment before we write it again.
}

// Pixels drawn outside a paint (a DC taken with GetDC) reach the store
// without a Present: compare the store with what was shown last.
void TX11::ShowChanges(TSurface& S, winsys::Window* W) {
  if (!S.Image || S.Image->width != W->storeW || S.Image->height != W->storeH) return;
  RECT box{W->storeW, W->storeH, 0, 0};
  for (int y = 0; y < W->storeH; ++y) {
    const uint32_t* src = &W->store[size_t(y) * W->storeW];
    auto* img = reinterpret_cast<const uint32_t*>(S.Image->data + size_t(y) * S.Image->bytes_per_line);
    for (int x = 0; x < W->storeW; ++x)
      if (OnScreen(src[x], S.Argb, W->layeredAlpha) != img[x]) {
        box = RECT{std::min<LONG>(box.left, x), std::min<LONG>(box.top, y), std::max<LONG>(box.right, x + 1),
                   y + 1};
        int last = W->storeW - 1;
        while (last > x && OnScreen(src[last], S.Argb, W->layeredAlpha) == img[last]) --last;
        box.right = std::max<LONG>(box.right, last + 1);
        break;
      }
  }
  if (!box.IsEmpty()) Put(S, W, box);
}

// Brings the X window in line with the surface: made when first shown,
// moved, resized, mapped and unmapped as the window system has it.
void TX11::Sync(TSurface& S) {
  winsys::Window* w = Win(S.Hwnd);
  if (!w || S.Gone) return;
  bool visible = winsys::IsVisible(w) && w->storeW > 0 && w->storeH > 0;
  TTrap trap(FDisplay);
  if (S.Host) {
    // In the host's window we show the module's panel, not the stand-in:
    // with no panel shown there, our window goes (and is made anew later).
    visible = visible && std::any_of(w->children.begin(), w->children.end(),
                                     [](const winsys::Window* c) { return (c->style & WS_VISIBLE) != 0; });
    if (!visible && S.X) {
      if (FGrabbed && FGrabTarget == S.X) ReleaseGrab();
      FreeImage(S);
      if (S.Gc) XFreeGC(FDisplay, S.Gc);
      S.Gc = nullptr;
      FByX.erase(S.X);
      XDestroyWindow(FDisplay, S.X);
      S.X = 0;
      S.Mapped = false;
      return;
    }
  }
  if (!S.X) {
    if (!visible) return;
    Create(S, w);
    if (trap.Failed()) {  // a window we cannot make is shown nowhere
      FByX.erase(S.X);
      S.X = 0;
      S.Gone = true;
      return;
    }
  }
  int x = S.Host ? 0 : w->rect.left, y = S.Host ? 0 : w->rect.top;
  RECT g{x, y, x + std::max(1, w->storeW), y + std::max(1, w->storeH)};
  if (std::memcmp(&g, &S.Geometry, sizeof g) != 0) {
    XMoveResizeWindow(FDisplay, S.X, g.left, g.top, unsigned(g.Width()), unsigned(g.Height()));
    S.Geometry = g;
  }
  if (visible && !S.Mapped) {
    XMapRaised(FDisplay, S.X);
    S.Mapped = true;
    ::Cursor c = CurrentCursor();
    XDefineCursor(FDisplay, S.X, c);
    S.Shown = c;
  } else if (!visible && S.Mapped) {
    XUnmapWindow(FDisplay, S.X);
    S.Mapped = false;
  }
}

void TX11::Present(HWND H, const RECT& R) {
  TSurface* s = Find(H);
  if (!s) return;
  TTrap trap(FDisplay);  // one round trip for the whole present
  Sync(*s);
  winsys::Window* w = Win(H);
  if (w && s->Mapped) Put(*s, w, R);
}

// ---- Pointer ----
::Cursor TX11::CursorFor(HCURSOR C) {
  TCursorImage img;
  if (!C || !GetCursorImage(C, &img) || img.width <= 0 || img.height <= 0) return 0;
  auto it = FCursors.find(C);
  // A handle may be reused after its cursor went: the image tells.
  if (it != FCursors.end()) {
    const TCursorImage& had = it->second.Image;
    if (had.width == img.width && had.height == img.height && had.hotSpot.x == img.hotSpot.x &&
        had.hotSpot.y == img.hotSpot.y && had.pixels == img.pixels)
      return it->second.X;
    XFreeCursor(FDisplay, it->second.X);
    FCursors.erase(it);
  }
  XcursorImage* xi = XcursorImageCreate(img.width, img.height);
  if (!xi) return 0;
  xi->xhot = XcursorDim(std::clamp<LONG>(img.hotSpot.x, 0, img.width - 1));
  xi->yhot = XcursorDim(std::clamp<LONG>(img.hotSpot.y, 0, img.height - 1));
  // Premultiplied BGRA in memory is Xcursor's premultiplied ARGB word.
  std::copy(img.pixels.begin(), img.pixels.end(), xi->pixels);
  ::Cursor x = XcursorImageLoadCursor(FDisplay, xi);
  XcursorImageDestroy(xi);
  if (x) FCursors[C] = TCursorEntry{std::move(img), x};
  return x;
}

::Cursor TX11::CurrentCursor() {
  winsys::InputState& in = Sys().input;
  return in.showCount < 0 ? FInvisible : CursorFor(in.cursorShape);
}

void TX11::PointerChanged() {
  TTrap trap(FDisplay);
  ::Cursor c = CurrentCursor();
  for (auto& [h, s] : FSurfaces)
    if (s->X && !s->Gone && s->Shown != c) {
      XDefineCursor(FDisplay, s->X, c);
      s->Shown = c;
    }
  if (FGrabbed)
    XChangeActivePointerGrab(FDisplay, ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask |
                                           LeaveWindowMask,
                             c, CurrentTime);
}

// The surface that holds the capture, else the one under the pointer.
XWin TX11::GrabWindow() {
  winsys::InputState& in = Sys().input;
  for (HWND h : {in.capture, in.lastMouseWindow})
    if (winsys::Window* w = Win(h))
      if (TSurface* s = Find(winsys::TopOf(w)->handle); s && s->Mapped && !s->Gone) return s->X;
  return 0;
}

void TX11::PointerWarped(POINT P) {
  if (!GrabWindow()) return;  // the pointer is someone else's
  TTrap trap(FDisplay);
  XWarpPointer(FDisplay, 0, FRoot, 0, 0, 0, 0, P.x, P.y);
}

void TX11::ReleaseGrab() {
  if (FGrabbed) XUngrabPointer(FDisplay, CurrentTime);
  FGrabbed = false;
  FGrabTarget = FMenuGrab = 0;
  if (FConfine) XDestroyWindow(FDisplay, FConfine);
  FConfine = 0;
}

void TX11::PointerClipped(const RECT* Clip) {
  TTrap trap(FDisplay);
  if (!Clip) {
    ReleaseGrab();
    return;
  }
  XWin target = GrabWindow();
  if (!target) return;
  FMenuGrab = 0;
  // The pointer is kept inside a window: an input-only one over the clip
  // rectangle, at the bottom of the stack. Everything goes to the grabbing
  // surface, wherever the pointer is; the routing reads root coordinates.
  XSetWindowAttributes a{};
  a.override_redirect = True;
  if (!FConfine)
    FConfine = XCreateWindow(FDisplay, FRoot, Clip->left, Clip->top, unsigned(std::max(1, Clip->Width())),
                             unsigned(std::max(1, Clip->Height())), 0, 0, InputOnly, CopyFromParent,
                             CWOverrideRedirect, &a);
  else
    XMoveResizeWindow(FDisplay, FConfine, Clip->left, Clip->top, unsigned(std::max(1, Clip->Width())),
                      unsigned(std::max(1, Clip->Height())));
  XMapWindow(FDisplay, FConfine);
  XLowerWindow(FDisplay, FConfine);
  int r = XGrabPointer(FDisplay, target, False,
                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
                       GrabModeAsync, GrabModeAsync, FConfine, CurrentCursor(), CurrentTime);
  FGrabbed = r == GrabSuccess;
  FGrabTarget = FGrabbed ? target : 0;
}

// A menu holds the capture to hear of clicks anywhere; on a display the
// pointer is everyone's, so a shown top-level of ours with the capture takes
// it for as long as it keeps the capture.
void TX11::UpdateMenuGrab() {
  winsys::Window* c = Win(Sys().input.capture);
  TSurface* s = c ? Find(winsys::TopOf(c)->handle) : nullptr;
  const XWin want = s && !s->Host && s->Mapped && !s->Gone ? s->X : 0;
  if (FMenuGrab == want || (FGrabbed && !FMenuGrab)) return;  // a confinement grab stays as it is
  if (FGrabbed) {
    XUngrabPointer(FDisplay, CurrentTime);
    FGrabbed = false;
  }
  FMenuGrab = 0;
  if (!want) return;
  int r = XGrabPointer(FDisplay, want, False,
                       ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask,
                       GrabModeAsync, GrabModeAsync, 0, CurrentCursor(), CurrentTime);
  if (r == GrabSuccess) {
    FGrabbed = true;
    FGrabTarget = FMenuGrab = want;
  }
}

// ---- Events ----
void TX11::FollowHost(TSurface& S, int RootX, int RootY, int X, int Y) {
  if (!S.Host) return;
  // Only our own window's coordinates tell where the host's window is.
  if (!FLastEventOnSurface) return;
  winsys::Window* w = Win(S.Hwnd);
  int ox = RootX - X, oy = RootY - Y;
  if (w && (w->rect.left != ox || w->rect.top != oy))
    SetWindowPos(S.Hwnd, nullptr, ox, oy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The host's window went away with ours inside: the proxy goes, and the
// panel with it, as it does when a host says so (ReleaseForeignWindow).
void TX11::HostGone(XWin Host) {
  for (auto& [h, s] : FSurfaces)
    if (s->Host == Host) {
      s->Gone = true;
      uintptr_t handle = uintptr_t(Host);
      ReleaseForeignWindow(handle);
      return;
    }
}

void TX11::Handle(XEvent& E) {
  TSurface* s = SurfaceOfX(E.xany.window);
  // While we grab, what happens over the confinement window is the grab's.
  if (!s && FGrabbed && E.xany.window == FConfine) s = SurfaceOfX(FGrabTarget);
  if (!s) return;
  FLastEventOnSurface = E.xany.window == s->X || E.xany.window == s->Host;
  winsys::InputState& in = Sys().input;
  auto moveTo = [&](int x, int y) {
    if (in.cursor.x != x || in.cursor.y != y) InjectMouseMove(x, y);
  };
  switch (E.type) {
    case Expose:
      if (winsys::Window* w = Win(s->Hwnd); w && E.xexpose.window == s->X)
        Put(*s, w, RECT{E.xexpose.x, E.xexpose.y, E.xexpose.x + E.xexpose.width, E.xexpose.y + E.xexpose.height});
      break;
    case MotionNotify: {
      // Only the newest position of a burst matters.
      while (XCheckTypedWindowEvent(FDisplay, E.xany.window, MotionNotify, &E)) {
      }
      FollowHost(*s, E.xmotion.x_root, E.xmotion.y_root, E.xmotion.x, E.xmotion.y);
      moveTo(E.xmotion.x_root, E.xmotion.y_root);
      break;
    }
    case ButtonPress:
    case ButtonRelease: {
      const bool down = E.type == ButtonPress;
      FollowHost(*s, E.xbutton.x_root, E.xbutton.y_root, E.xbutton.x, E.xbutton.y);
      moveTo(E.xbutton.x_root, E.xbutton.y_root);
      const unsigned b = E.xbutton.button;
      if (b >= 4 && b <= 7) {
        if (down) InjectMouseWheel(b == 4 || b == 7 ? 120 : -120, b >= 6);
        break;
      }
      static constexpr int kButtons[] = {0, VK_LBUTTON, VK_MBUTTON, VK_RBUTTON, 0, 0, 0, 0, VK_XBUTTON1, VK_XBUTTON2};
      if (b < std::size(kButtons) && kButtons[b]) {
        // Keys typed next belong to the panel the user pressed on.
        if (down && s->Host) XSetInputFocus(FDisplay, s->X, RevertToParent, E.xbutton.time);
        InjectMouseButton(kButtons[b], down);
      }
      break;
    }
    case EnterNotify:
      FollowHost(*s, E.xcrossing.x_root, E.xcrossing.y_root, E.xcrossing.x, E.xcrossing.y);
      moveTo(E.xcrossing.x_root, E.xcrossing.y_root);
      break;
    case LeaveNotify:
      // Into a child of ours is not leaving; a grab's own crossings are not moves.
      if (E.xcrossing.detail != NotifyInferior && E.xcrossing.mode == NotifyNormal)
        moveTo(E.xcrossing.x_root, E.xcrossing.y_root);
      break;
    case KeyPress:
    case KeyRelease:
      if (int vk = VirtualKeyOf(XkbKeycodeToKeysym(FDisplay, KeyCode(E.xkey.keycode), 0, 0)))
        InjectKey(vk, E.type == KeyPress);
      break;
    case FocusOut:
      // Keys held while the focus leaves would never see their release.
      if (E.xfocus.detail != NotifyInferior && E.xfocus.mode == NotifyNormal)
        for (int vk = 8; vk < 256; ++vk)
          if (vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU && (in.keys[vk] & 0x80)) InjectKey(vk, false);
      break;
    case ConfigureNotify:
      if (E.xconfigure.window == s->Host) {
        int rx = 0, ry = 0;
        XWin child;
        if (XTranslateCoordinates(FDisplay, s->Host, FRoot, 0, 0, &rx, &ry, &child))
          FollowHost(*s, rx, ry, 0, 0);
      }
      break;
    case DestroyNotify:
      if (E.xdestroywindow.window == s->X || E.xdestroywindow.window == s->Host) {
        if (s->Host) {
          HostGone(s->Host);
        } else {
          s->Gone = true;
          s->X = 0;
        }
      }
      break;
    default:
      break;
  }
}

bool TX11::Drain() {
  bool any = false;
  TTrap trap(FDisplay);
  while (XPending(FDisplay)) {
    XEvent e;
    XNextEvent(FDisplay, &e);
    Handle(e);
    any = true;
  }
  UpdateMenuGrab();
  std::vector<HWND> hs;
  for (auto& [h, s] : FSurfaces) hs.push_back(h);
  for (HWND h : hs)
    if (TSurface* s = Find(h)) {
      Sync(*s);
      if (winsys::Window* w = Win(h); w && s->Mapped) ShowChanges(*s, w);
    }
  return any;
}

bool TX11::Wait(winsys::Queue& Q) {
  if (FSurfaces.empty()) return false;
  if (Q.wakeFd.load() < 0) Q.wakeFd.store(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), std::memory_order_release);
  const int wake = Q.wakeFd.load();
  if (Drain()) return true;
  {
    // Posted before the wake-up existed, or since the loop last looked.
    std::lock_guard lk(Q.mx);
    if (!Q.posted.empty() || !Q.sent.empty() || Q.quitPending) return true;
  }
  int timeout = -1;
  if (!IsVirtualClock())
    if (std::optional<uint64_t> due = NextTimerDueMs()) {
      uint64_t now = GetTickCount64();
      timeout = *due <= now ? 0 : int(std::min<uint64_t>(*due - now, 1000));
    }
  {
    TTrap trap(FDisplay);
    XFlush(FDisplay);
  }
  pollfd fds[2] = {{ConnectionNumber(FDisplay), POLLIN, 0}, {wake, POLLIN, 0}};
  poll(fds, wake >= 0 ? 2 : 1, timeout);
  if (wake >= 0 && (fds[1].revents & POLLIN)) {
    uint64_t n;
    [[maybe_unused]] ssize_t r = read(wake, &n, sizeof n);
  }
  Drain();
  return true;
}

TX11* X11Of(winsys::System* S) { return S ? static_cast<TX11*>(S->x11.get()) : nullptr; }

}  // namespace

TBackend* X11ForForeign(uintptr_t hostHandle) {
  // X resource ids have 29 bits; anything else is no window of a display.
  if (!hostHandle || hostHandle > 0x1FFFFFFF) return nullptr;
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return nullptr;
  winsys::System& s = Sys();
  if (!s.x11) s.x11 = TX11::Open(name);
  TX11* x = X11Of(&s);
  return x && x->IsHostWindow(hostHandle) ? x : nullptr;
}

TBackend* X11InUse() {
  TX11* x = X11Of(SysIfMade());
  return x && x->Embeds() ? x : nullptr;
}

}  // namespace winsys_backend

bool PumpDisplay() { return winsys_backend::Drain(); }

unsigned long GetX11Window(HWND topLevel) {
  auto* x = winsys_backend::X11Of(winsys::SysIfMade());
  winsys_backend::TSurface* s = x ? x->Find(topLevel) : nullptr;
  return s && !s->Gone ? s->X : 0;
}

bool X11UsesSharedMemory(HWND topLevel) {
  auto* x = winsys_backend::X11Of(winsys::SysIfMade());
  winsys_backend::TSurface* s = x ? x->Find(topLevel) : nullptr;
  return s && s->UsesShm;
}

void SetX11SharedMemoryAllowed(bool allowed) {
  if (auto* x = winsys_backend::X11Of(winsys::SysIfMade())) x->SetShmAllowed(allowed);
}

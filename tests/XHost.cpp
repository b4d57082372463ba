/*
 * Drives an X server through one Xlib connection and reads back what the server holds: windows,
 * pixels, pointer, cursor and names. Open() must succeed first, since the other calls use the
 * display without a check. Xlib has one error handler per process, so the count it keeps is a
 * file-level variable, reset by each Open() and not tied to one host. Most calls that change a
 * window end with XSync, so the server has handled them on return.
 */
#include "tests/XHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

namespace {
int HostErrors = 0;
// Stands in for Xlib's default handler, which prints the error and ends the process. With this one
// a request on a window that is gone just fails and is counted.
int CountError(Display*, XErrorEvent*) {
  ++HostErrors;
  return 0;
}
Display* D(void* p) { return static_cast<Display*>(p); }
// Counts the windows under w but not w itself. With two children, one of which has a child of its
// own, it gives 2 + 1 + 0 = 3. A window that vanishes during the walk counts as having none below
// it.
int CountBelow(Display* d, Window w) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  int total = int(n);
  for (unsigned i = 0; i < n; ++i) total += CountBelow(d, kids[i]);
  if (kids) XFree(kids);
  return total;
}
}  // namespace

TXHost::~TXHost() {
  if (!FDisplay) return;
  XSetErrorHandler(reinterpret_cast<XErrorHandler>(FPrevious));
  XCloseDisplay(D(FDisplay));
}

bool TXHost::Open(const std::string& Display) {
  FDisplay = XOpenDisplay(Display.c_str());
  if (FDisplay) FPrevious = reinterpret_cast<void*>(XSetErrorHandler(CountError));
  HostErrors = 0;
  return FDisplay != nullptr;
}

int TXHost::Errors() const {
  // Errors arrive asynchronously; the round trip brings in those of all earlier requests before
  // the count is read.
  XSync(D(FDisplay), False);
  return HostErrors;
}
void TXHost::ClearErrors() { HostErrors = 0; }
void TXHost::Sync() { XSync(D(FDisplay), False); }

unsigned long TXHost::MakeWindow(int X, int Y, int W, int H) {
  XSetWindowAttributes a{};
  a.override_redirect = True;
  a.background_pixel = 0x203040;
  Window w = XCreateWindow(D(FDisplay), DefaultRootWindow(D(FDisplay)), X, Y, unsigned(W), unsigned(H), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
  XMapWindow(D(FDisplay), w);
  XSync(D(FDisplay), False);
  return w;
}

void TXHost::Destroy(unsigned long Win) {
  XDestroyWindow(D(FDisplay), Win);
  XSync(D(FDisplay), False);
}
// Sends nothing by itself: the request waits in Xlib's buffer until the next flush or round trip,
// such as Sync().
void TXHost::Unmap(unsigned long Win) { XUnmapWindow(D(FDisplay), Win); }
void TXHost::Map(unsigned long Win) {
  XMapWindow(D(FDisplay), Win);
  XSync(D(FDisplay), False);
}

std::vector<uint32_t> TXHost::Pixels(unsigned long Win, int W, int H, bool WithAlpha) {
  std::vector<uint32_t> out;
  XImage* img = XGetImage(D(FDisplay), Win, 0, 0, unsigned(W), unsigned(H), AllPlanes, ZPixmap);
  if (!img) return out;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) out.push_back(uint32_t(XGetPixel(img, x, y)) & (WithAlpha ? 0xFFFFFFFFu : 0xFFFFFFu));
  XDestroyImage(img);
  return out;
}

int TXHost::CountWindows() {
  XSync(D(FDisplay), False);
  return CountBelow(D(FDisplay), DefaultRootWindow(D(FDisplay)));
}

unsigned long TXHost::ParentOf(unsigned long Win) {
  Window root, parent = 0, *kids = nullptr;
  unsigned n = 0;
  XQueryTree(D(FDisplay), Win, &root, &parent, &kids, &n);
  if (kids) XFree(kids);
  return parent;
}

TXHost::TAttributes TXHost::Attributes(unsigned long Win) {
  XWindowAttributes a{};
  TAttributes r;
  if (!XGetWindowAttributes(D(FDisplay), Win, &a)) return r;
  r.OverrideRedirect = a.override_redirect;
  r.Viewable = a.map_state == IsViewable;
  r.X = a.x;
  r.Y = a.y;
  r.Width = a.width;
  r.Height = a.height;
  r.Depth = a.depth;
  return r;
}

std::pair<int, int> TXHost::Pointer() {
  Window r, c;
  int rx = -1, ry = -1, wx, wy;
  unsigned m;
  XQueryPointer(D(FDisplay), DefaultRootWindow(D(FDisplay)), &r, &c, &rx, &ry, &wx, &wy, &m);
  return {rx, ry};
}

TXHost::TCursorShot TXHost::Cursor() {
  TCursorShot s;
  int ev, err;
  if (!XFixesQueryExtension(D(FDisplay), &ev, &err)) return s;
  XFixesCursorImage* c = XFixesGetCursorImage(D(FDisplay));
  if (!c) return s;
  s.Width = c->width;
  s.Height = c->height;
  s.HotX = c->xhot;
  s.HotY = c->yhot;
  // XFixes hands out each pixel in an unsigned long, 64 bits wide on 64-bit Linux, so the pixels
  // are narrowed one by one and not copied as a block.
  for (size_t i = 0; i < size_t(c->width) * c->height; ++i) s.Pixels.push_back(uint32_t(c->pixels[i]));
  XFree(c);
  return s;
}

std::string TXHost::WindowName(unsigned long Win) {
  XTextProperty t{};
  if (!XGetWMName(D(FDisplay), Win, &t) || !t.value) return {};
  std::string s(reinterpret_cast<const char*>(t.value));
  XFree(t.value);
  return s;
}

void TXHost::SendClose(unsigned long Win) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Win;
  e.xclient.message_type = XInternAtom(D(FDisplay), "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(D(FDisplay), "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created Win,
  // whatever events that client selected.
  XSendEvent(D(FDisplay), Win, False, NoEventMask, &e);
  XSync(D(FDisplay), False);
}

void TXHost::ClaimCompositor() {
  Display* d = D(FDisplay);
  Window owner = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  // One selection per screen; on screen 0 the name is _NET_WM_CM_S0. The owner window is left
  // alive, so the claim lasts until the connection closes.
  const std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
  XSetSelectionOwner(d, XInternAtom(d, name.c_str(), False), owner, CurrentTime);
  XSync(d, False);
}

std::vector<unsigned long> TXHost::TopLevels() {
  std::vector<unsigned long> out;
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(D(FDisplay), DefaultRootWindow(D(FDisplay)), &root, &parent, &kids, &n))
    out.assign(kids, kids + n);
  if (kids) XFree(kids);
  return out;
}

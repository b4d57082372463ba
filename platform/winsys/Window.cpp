// Windows and classes: the handle table, the tree and z-order, SetWindowPos,
// show/hide, activation, focus, geometry, hit testing, the default procedure.
#include "platform/winsys/Window.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <new>

#include "platform/winsys/Backend.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/WinInternal.h"

namespace winsys {

namespace {
// Guards the handle table, the handle and generation counters, and the making and freeing of the
// system. It is not recursive and Win takes it, so code holding it must not call Win, nor Sys
// while no system is made.
std::mutex sysMx;
// Published with release and read with acquire, so a thread that sees the pointer also sees the
// finished System behind it without taking the lock.
std::atomic<System*> sys{nullptr};
uint64_t generations = 0;  // guarded by sysMx
// Guarded by sysMx. Never reset, so no handle comes back after a clean-up.
uintptr_t nextHandle = 0x10010;

// The caller holds sysMx. Handles step by 4, so the first system's desktop gets 0x10010 and its
// message root 0x10014.
HWND NewHandle() {
  auto h = reinterpret_cast<HWND>(nextHandle);
  nextHandle += 4;
  return h;
}
}  // namespace

// Runs under sysMx, taken by Sys, so nothing in here may call Sys or Win: both would lock the same
// mutex again. Both roots go into the table so that Win resolves their handles like those of
// ordinary windows.
System::System() {
  desktop.isRoot = true;
  desktop.style = WS_VISIBLE;
  messageRoot.isRoot = true;
  messageRoot.messageOnly = true;
  desktop.handle = NewHandle();  // made under the system lock
  messageRoot.handle = NewHandle();
  table[reinterpret_cast<uintptr_t>(desktop.handle)] = &desktop;
  table[reinterpret_cast<uintptr_t>(messageRoot.handle)] = &messageRoot;
}

// The module is going away: what is left goes without messages, since the
// procedures' owners have already been cleaned up.
System::~System() {
  // The two roots are members of System and are destroyed with it; the other windows in the table
  // came from new and are freed here.
  for (auto& [id, w] : table)
    if (w != &desktop && w != &messageRoot) delete w;
  table.clear();
  FreeCursors(*this);
  // A class owns its background brush from registration on, so the brush goes with the class, here
  // as in UnregisterClass.
  for (auto& [name, c] : classes) DeleteObject(c->wc.hbrBackground);
  classes.clear();
  FreeGdiObjects(*this);
}

std::mutex& SysLock() { return sysMx; }

// Double-checked: the first load is the cheap path once a system exists. The check is repeated
// under the lock because another thread may have made the system while this one waited. The
// generation is set before the pointer is published, so no thread reads it unset.
System& Sys() {
  if (System* s = sys.load(std::memory_order_acquire)) return *s;
  std::lock_guard lk(sysMx);
  if (!sys.load(std::memory_order_relaxed)) {
    auto* s = new System;
    s->generation = ++generations;
    sys.store(s, std::memory_order_release);
  }
  return *sys.load(std::memory_order_relaxed);
}

// For callers that must not bring a system into being, such as a class lookup or a focus query
// after the clean-up.
System* SysIfMade() { return sys.load(std::memory_order_acquire); }

// True just for direct children of the desktop. Children of other windows, message-only windows
// and the roots themselves answer false.
bool Window::TopLevel() const { return parent == &Sys().desktop; }

// The pointer holds only while the window lives. Delivering a message can run a procedure that
// destroys the window, so callers keep the handle and call Win again after each Deliver before
// touching the record. The two roots are found as well, which is why many callers test isRoot.
Window* Win(HWND h) {
  if (!h) return nullptr;
  std::lock_guard lk(sysMx);
  System* s = sys.load(std::memory_order_relaxed);
  if (!s) return nullptr;
  auto it = s->table.find(reinterpret_cast<uintptr_t>(h));
  return it == s->table.end() ? nullptr : it->second;
}

// Climbs until a hidden window or a root. Ending at the message root gives false through its
// messageOnly flag, so message-only windows are not visible whatever their style says; a null
// window is not visible either.
bool IsVisible(const Window* w) {
  for (; w && !w->isRoot; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return false;
  return w && !w->messageOnly;
}

// Stops below either root, so a message-only window's tree ends at its own topmost window. A root
// passed in comes back unchanged, and null stays null.
Window* TopOf(Window* w) {
  while (w && w->parent && !w->parent->isRoot) w = w->parent;
  return w;
}

// Recurses with WindowOrigin up to a root, where both give (0, 0). With a top-level window at
// (100, 50) whose client area starts at (4, 24), a child at (10, 10) has its window origin at (100
// + 4 + 10, 50 + 24 + 10) = (114, 84).
POINT ClientOrigin(const Window* w) {
  if (!w || w->isRoot) return POINT{0, 0};
  POINT p = WindowOrigin(w);
  return POINT{p.x + w->client.left, p.y + w->client.top};
}

POINT WindowOrigin(const Window* w) {
  if (!w || w->isRoot) return POINT{0, 0};
  POINT p = ClientOrigin(w->parent);
  return POINT{p.x + w->rect.left, p.y + w->rect.top};
}

// Children draw into the store of their top-level window, whose pixel (0, 0) is that window's
// corner, frame included. In a top-level window at (100, 50), a child whose window origin is (114,
// 84) on the screen starts at (14, 34) in the store.
POINT StoreOffset(const Window* w, bool client) {
  Window* top = TopOf(const_cast<Window*>(w));
  POINT a = client ? ClientOrigin(w) : WindowOrigin(w);
  POINT b = WindowOrigin(top);
  return POINT{a.x - b.x, a.y - b.y};
}

namespace {
// Class names are stored and looked up in this form, so they match without regard to case. Null
// becomes the empty name, which RegisterClassEx refuses. The cast is needed because tolower is
// undefined for negative char values.
std::string Lower(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

ATOM nextAtom = 0xC000;

// The roots have no queue and belong to no thread, so they fail this test.
bool OwnThread(const Window* w) { return w && !w->isRoot && w->queue.get() == &CurrentQueue(); }

// The gate for calls that change a window or deliver messages to it: a dead handle, a root or
// another thread's window all give null, and the caller then fails without touching anything.
Window* Own(HWND h) {
  Window* w = Win(h);
  return OwnThread(w) ? w : nullptr;
}

// A top-level window's store follows its size. False when memory for it cannot
// be had: the previous store stays, and painting keeps to the store's extent.
bool ResizeStore(Window* w) {
  // Only top-level windows carry a store. One that SetParent turned into a child gives its memory
  // back, as it now draws into its ancestor's store.
  if (!w->TopLevel()) {
    w->store.clear();
    w->store.shrink_to_fit();
    w->storeW = w->storeH = 0;
    return true;
  }
  // With both sides held to 16384, the store is at most 16384 * 16384 * 4 bytes, which is 1 GiB.
  int nw = std::clamp(w->Width(), 0, kMaxWindowExtent), nh = std::clamp(w->Height(), 0, kMaxWindowExtent);
  if (nw == w->storeW && nh == w->storeH) return true;
  // Built aside and swapped in at the end, so a failed allocation leaves the old store and its
  // recorded size matching each other.
  std::vector<uint32_t> n;
  try {
    n.assign(size_t(nw) * size_t(nh), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // Keeps the picture in the part both sizes share; the rest stays zero. Going from 200 x 100 to
  // 300 x 80 copies 80 rows of 200 pixels, 800 bytes each, and each row lands at the new row
  // length.
  for (int y = 0; y < std::min(nh, w->storeH); ++y)
    std::memcpy(&n[size_t(y) * nw], &w->store[size_t(y) * w->storeW],
                size_t(std::min(nw, w->storeW)) * 4);
  w->store.swap(n);
  w->storeW = nw;
  w->storeH = nh;
  return true;
}

// Inserts w into its parent's list per insertAfter. Answers whether the order
// changed.
bool Reorder(Window* w, HWND after) {
  auto& list = w->parent->children;
  // Kept to compare at the end: SetWindowPos repaints a child window for a z-order change only
  // when the order really differs.
  std::vector<Window*> before = list;
  list.erase(std::remove(list.begin(), list.end(), w), list.end());
  bool top = w->TopLevel();
  // The first place w may take. For a list T1, T2, A with T1 and T2 top-most, an ordinary window
  // goes in before A, a top-most one before T1. It reads w's style when called, so the style must
  // be updated first.
  auto bandStart = [&] {
    // Top-most windows come first among top-level windows.
    if (!top || (w->exStyle & WS_EX_TOPMOST)) return list.begin();
    return std::find_if(list.begin(), list.end(), [](Window* c) { return !(c->exStyle & WS_EX_TOPMOST); });
  };
  // Top-most is an extended style as well as a position: the style is what keeps the window in the
  // front band on later calls.
  if (after == HWND_TOPMOST && top) {
    w->exStyle |= WS_EX_TOPMOST;
    list.insert(list.begin(), w);
  } else if (after == HWND_NOTOPMOST && top) {
    w->exStyle &= ~WS_EX_TOPMOST;
    list.insert(bandStart(), w);
  } else if (after == HWND_BOTTOM) {
    if (top) w->exStyle &= ~WS_EX_TOPMOST;
    list.push_back(w);
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    list.insert(bandStart(), w);
  } else {
    // The window goes directly behind the named sibling. An unknown handle, or w's own since w was
    // taken out above, falls back to the front of its band.
    auto it = std::find_if(list.begin(), list.end(), [after](Window* c) { return c->handle == after; });
    if (it == list.end()) {
      list.insert(bandStart(), w);
    } else {
      // Joining a sibling also means joining its band. Without this an ordinary window placed
      // behind a top-most one would sit among them unmarked, and bandStart relies on the top-most
      // windows forming one run at the front.
      if (top) {
        if ((*it)->exStyle & WS_EX_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        else w->exStyle &= ~WS_EX_TOPMOST;
      }
      list.insert(it + 1, w);
    }
  }
  return before != list;
}

// The rectangle is in the parent's client coordinates, as Window::rect is. A parent that is a root
// has no pixels of its own to repaint, so top-level windows end here.
void InvalidateParentArea(Window* w, const RECT& r) {
  Window* p = w->parent;
  if (!p || p->isRoot) return;
  RedrawWindow(p->handle, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// WM_DESTROY goes to the parent first, then the children.
void SendDestroy(HWND h) {
  Deliver(h, WM_DESTROY, 0, 0);
  Window* w = Win(h);
  if (!w) return;
  // Handles are gathered, not pointers, because a WM_DESTROY handler may itself destroy some of
  // the children; each is looked up again before use.
  std::vector<HWND> kids;
  for (Window* c : w->children) kids.push_back(c->handle);
  for (HWND k : kids) {
    if (Window* c = Win(k)) {
      // Set before the child hears of it, so a DestroyWindow call on that child from a handler
      // returns at once and does not start a second teardown.
      c->destroying = true;
      SendDestroy(k);
    }
  }
}

// WM_NCDESTROY goes to the children first; then the record goes.
void Finalize(HWND h) {
  Window* w = Win(h);
  if (!w) return;
  // Children are finalized while this window still exists, so their WM_NCDESTROY handlers can
  // still reach the parent.
  std::vector<HWND> kids;
  for (Window* c : w->children) kids.push_back(c->handle);
  for (HWND k : kids) Finalize(k);
  Deliver(h, WM_NCDESTROY, 0, 0);
  w = Win(h);
  if (!w) return;
  ForgetWindowInput(h);
  bool top = w->TopLevel();
  // Children a WM_NCDESTROY handler created late go too.
  while (!w->children.empty()) {
    HWND k = w->children.front()->handle;
    Finalize(k);
    // Finalize normally unlinks the child itself. When it returned early because the handle no
    // longer resolved, the entry is dropped here; otherwise this loop would never end.
    if (!w->children.empty() && w->children.front()->handle == k) w->children.erase(w->children.begin());
  }
  auto& sib = w->parent->children;
  sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  {
    // Fetched before the lock is taken, since Sys may need the same mutex.
    System& s = Sys();
    std::lock_guard lk(SysLock());
    // From here on Win no longer finds the window, so the record can be deleted below without
    // later lookups returning it.
    s.table.erase(reinterpret_cast<uintptr_t>(h));
  }
  // UnregisterClass refuses a class while this count is above zero, because windows hold a plain
  // pointer to the class record.
  if (w->cls) w->cls->windows--;
  if (top) winsys_backend::SurfaceDestroyed(h);
  delete w;
}

// Walks the children from the front of the z-order and goes into a child before asking the child
// itself, so the deepest window that accepts the point wins. Null means that nothing in this
// parent took it, and the caller then asks the parent.
Window* SearchPoint(Window* parent, POINT pt, LRESULT* code) {
  std::vector<HWND> kids;
  for (Window* c : parent->children) kids.push_back(c->handle);
  for (HWND k : kids) {
    Window* c = Win(k);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    // A top-level window with both styles lets the mouse through to whatever lies beneath it.
    if (c->TopLevel() && (c->exStyle & WS_EX_LAYERED) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
    POINT o = WindowOrigin(c);
    POINT local{pt.x - o.x, pt.y - o.y};
    if (local.x < 0 || local.y < 0 || local.x >= c->Width() || local.y >= c->Height()) continue;
    if (c->windowRgn && !c->windowRgn->Contains(local.x, local.y)) continue;
    // A disabled child ends the search at this level, so siblings behind it are not tried and the
    // parent receives the point. A disabled top-level window is returned itself, marked HTERROR.
    if (c->style & WS_DISABLED) {
      if (!c->TopLevel()) return nullptr;  // the parent takes it
      *code = HTERROR;
      return c;
    }
    bool inClient = local.x >= c->client.left && local.y >= c->client.top && local.x < c->client.right &&
                    local.y < c->client.bottom;
    // Children are placed in the client area, so a point on the frame cannot belong to one. The
    // nested search may have delivered messages, hence the new lookup after it.
    if (inClient) {
      if (Window* r = SearchPoint(c, pt, code)) return r;
      c = Win(k);
      if (!c) continue;
    }
    // Another thread's window is not sent a message from here; the point counts as its client
    // area.
    if (!OwnThread(c)) {
      *code = HTCLIENT;
      return c;
    }
    // The procedure gets screen coordinates packed into 16 bits each. HTTRANSPARENT, or a window
    // destroyed while answering, sends the search on to the next sibling behind.
    LRESULT hit = Deliver(k, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    c = Win(k);
    if (!c || hit == HTTRANSPARENT) continue;
    *code = hit;
    return c;
  }
  return nullptr;
}

// Activation passes to the owner when that is visible, so closing a dialog returns to the window
// it belongs to; otherwise no window is active.
void DeactivateIfHidden(Window* w) {
  InputState& in = Sys().input;
  if (in.active == w->handle) {
    Window* o = Win(w->owner);
    SetActiveWindow(o && IsVisible(o) ? o->handle : nullptr);
  }
}
}  // namespace

// The desktop itself is never the result: a point outside all windows gives null, with the code
// left at HTNOWHERE.
Window* HitTest(POINT pt, LRESULT* code) {
  *code = HTNOWHERE;
  return SearchPoint(&Sys().desktop, pt, code);
}
}  // namespace winsys

using namespace winsys;

// ---- Classes ----

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
  if (!wc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
  System& s = Sys();
  std::string key = Lower(wc->lpszClassName);
  // A name already taken, in whatever case, is refused and the registered class stays as it was.
  if (s.classes.count(key)) return 0;
  auto c = std::make_unique<WindowClass>();
  c->name = wc->lpszClassName;
  c->wc = *wc;
  // The stored copy must point at its own string, since the caller's may not outlive the call. The
  // record is held by unique_ptr, so neither this pointer nor the ones windows keep move when the
  // map changes.
  c->wc.lpszClassName = c->name.c_str();
  c->wc.lpszMenuName = nullptr;
  s.classes[key] = std::move(c);
  return nextAtom++;
}

namespace {
// The fields WNDCLASS and WNDCLASSEX share (no menu names are kept).
template <class From, class To>
void CopyClassFields(const From& f, To& t) {
  t.style = f.style;
  t.lpfnWndProc = f.lpfnWndProc;
  t.cbClsExtra = f.cbClsExtra;
  t.cbWndExtra = f.cbWndExtra;
  t.hInstance = f.hInstance;
  t.hIcon = f.hIcon;
  t.hCursor = f.hCursor;
  t.hbrBackground = f.hbrBackground;
  t.lpszMenuName = nullptr;
  t.lpszClassName = f.lpszClassName;
}
}  // namespace

// A null or empty class name passes through here and is refused by RegisterClassEx.
ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc) return 0;
  WNDCLASSEX x;
  CopyClassFields(*wc, x);
  return RegisterClassEx(&x);
}

// Fails while windows of the class exist, since they use its record. On success the background
// brush is deleted too, so the caller must not use or delete it afterwards.
BOOL UnregisterClass(const char* className, HINSTANCE) {
  System* s = SysIfMade();
  if (!s) return FALSE;
  auto it = s->classes.find(Lower(className));
  if (it == s->classes.end() || it->second->windows > 0) return FALSE;
  DeleteObject(it->second->wc.hbrBackground);
  s->classes.erase(it);
  return TRUE;
}

// The class name in the answer points into the class record and is valid until the class is
// unregistered; the same goes for GetClassInfo, which copies its fields from here.
BOOL GetClassInfoEx(HINSTANCE, const char* className, WNDCLASSEX* wc) {
  System* s = SysIfMade();
  if (!s) return FALSE;
  auto it = s->classes.find(Lower(className));
  if (it == s->classes.end() || !wc) return FALSE;
  *wc = it->second->wc;
  return TRUE;
}

BOOL GetClassInfo(HINSTANCE inst, const char* className, WNDCLASS* wc) {
  WNDCLASSEX x;
  if (!wc || !GetClassInfoEx(inst, className, &x)) return FALSE;
  CopyClassFields(x, *wc);
  return TRUE;
}

// Cuts the name to fit and ends it with a zero: for a class "Button" and maxCount 5 it writes
// "Butt" and returns 4. The roots have no class and give 0.
int GetClassName(HWND hwnd, char* buffer, int maxCount) {
  Window* w = Win(hwnd);
  if (!w || !w->cls || !buffer || maxCount <= 0) return 0;
  int n = std::min<int>(int(w->cls->name.size()), maxCount - 1);
  std::memcpy(buffer, w->cls->name.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

ULONG_PTR GetClassLongPtr(HWND hwnd, int index) {
  Window* w = Win(hwnd);
  if (!w || !w->cls) return 0;
  switch (index) {
    case GCLP_HCURSOR: return reinterpret_cast<ULONG_PTR>(w->cls->wc.hCursor);
    case GCLP_HBRBACKGROUND: return reinterpret_cast<ULONG_PTR>(w->cls->wc.hbrBackground);
    case GCLP_WNDPROC: return reinterpret_cast<ULONG_PTR>(w->cls->wc.lpfnWndProc);
    case GCL_STYLE: return w->cls->wc.style;
    default: return 0;
  }
}

// Changes the class for all its windows, with one exception: each window copied the procedure at
// creation, so a new GCLP_WNDPROC reaches only windows made later. A replaced brush is returned
// and not freed here.
ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Window* w = Win(hwnd);
  if (!w || !w->cls) return 0;
  ULONG_PTR old = GetClassLongPtr(hwnd, index);
  WNDCLASSEX& wc = w->cls->wc;
  switch (index) {
    case GCLP_HCURSOR: wc.hCursor = reinterpret_cast<HCURSOR>(value); break;
    case GCLP_HBRBACKGROUND: wc.hbrBackground = reinterpret_cast<HBRUSH>(value); break;
    case GCLP_WNDPROC: wc.lpfnWndProc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: wc.style = UINT(value); break;
    default: return 0;
  }
  return old;
}

// ---- Creation and destruction ----

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x,
                    int y, int width, int height, HWND parent, HMENU menu, HINSTANCE inst, void* param) {
  System& s = Sys();
  auto cit = s.classes.find(Lower(className));
  if (cit == s.classes.end()) return nullptr;
  Window* p = nullptr;
  HWND owner = nullptr;
  // The parent argument has three meanings: HWND_MESSAGE puts the window under the message root,
  // with WS_CHILD it names the real parent, and otherwise it names an owner while the desktop is
  // the parent. An owner given as a child window is raised to its top-level window.
  bool messageOnly = parent == HWND_MESSAGE;
  if (messageOnly) {
    p = &s.messageRoot;
  } else if (style & WS_CHILD) {
    p = Win(parent);
    // A child must share its parent's thread; only the roots, which belong to none, are exempt.
    if (!p || (!p->isRoot && !OwnThread(p))) return nullptr;
  } else {
    p = &s.desktop;
    if (Window* o = Win(parent); o && !o->isRoot) owner = TopOf(o)->handle;
  }
  // Asking for the default x drops y as well, and the default width drops height.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) width = height = 0;
  ClampWindowGeometry(x, y, width, height);

  auto* w = new Window;
  w->cls = cit->second.get();
  w->cls->windows++;
  w->proc = w->cls->wc.lpfnWndProc;
  // Visibility is held back until the end, so the creation messages reach a hidden window and the
  // first showing goes through ShowWindow with its usual messages.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->parent = p;
  w->owner = owner;
  w->messageOnly = messageOnly;
  w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
  // The client area is the whole window until WM_NCCALCSIZE has been answered below.
  w->client = RECT{0, 0, w->Width(), w->Height()};
  w->queue = CurrentQueuePtr();
  w->inst = inst;
  // For child windows the menu argument carries the control id and is no menu.
  w->id = (style & WS_CHILD) ? LONG_PTR(reinterpret_cast<uintptr_t>(menu)) : 0;
  w->extra.assign(size_t(std::max(0, w->cls->wc.cbWndExtra)), 0);
  {
    std::lock_guard lk(SysLock());
    // The handle is drawn and entered under one lock; from here Win finds the window, which
    // Deliver and the calls below rely on.
    w->handle = NewHandle();
    s.table[reinterpret_cast<uintptr_t>(w->handle)] = w;
  }
  HWND h = w->handle;
  if (w->TopLevel()) {
    Reorder(w, HWND_TOP);
  } else {
    p->children.push_back(w);  // new child windows go to the bottom, as the system does
  }
  if (!ResizeStore(w)) {
    DestroyWindow(h);
    return nullptr;
  }
  if (w->TopLevel()) winsys_backend::SurfaceCreated(h);

  // Shows the procedure the request after defaults and limits were applied, but with the style as
  // asked for, so WS_VISIBLE may be set here while the window is still hidden.
  CREATESTRUCT cs{param, inst, menu, p->isRoot ? owner : p->handle, height, width, y, x,
                  LONG(style), windowName, className, exStyle};
  // A procedure that answers 0 cancels the creation. The window text is taken from this message by
  // DefWindowProc, so a procedure that does not pass it on starts with no text.
  if (!Deliver(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!(w = Win(h))) return nullptr;
  RECT rc = w->rect;
  Deliver(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&rc));
  if (!(w = Win(h))) return nullptr;
  // The procedure was given the window rectangle in parent coordinates and shrank it to the client
  // area; this makes it relative to the window. A window (100, 50, 300, 200) answered with (104,
  // 74, 296, 196) gets the client rectangle (4, 24, 196, 146).
  w->client = RECT{rc.left - w->rect.left, rc.top - w->rect.top, rc.right - w->rect.left, rc.bottom - w->rect.top};
  // A frame larger than the window gives an empty client area, not an inverted one.
  if (w->client.right < w->client.left) w->client.right = w->client.left;
  if (w->client.bottom < w->client.top) w->client.bottom = w->client.top;
  if (Deliver(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!(w = Win(h))) return nullptr;
  // Sent directly, since no SetWindowPos has run yet whose WM_WINDOWPOSCHANGED would have produced
  // WM_SIZE and WM_MOVE.
  Deliver(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->ClientW(), w->ClientH()));
  if (!(w = Win(h))) return nullptr;
  Deliver(h, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top));
  if (!(w = Win(h))) return nullptr;
  if ((style & WS_VISIBLE) && !messageOnly)
    ShowWindow(h, (w->TopLevel() && !(exStyle & WS_EX_NOACTIVATE)) ? SW_SHOW : SW_SHOWNA);
  return Win(h) ? h : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  Window* w = Own(hwnd);
  // The flag makes a second call from within a handler fail, so a teardown runs once per window.
  if (!w || w->destroying) return FALSE;
  w->destroying = true;
  // Owned windows go first.
  std::vector<HWND> owned;
  // Collected first, because destroying a window changes the desktop's list being walked.
  for (Window* c : Sys().desktop.children)
    if (c->owner == hwnd) owned.push_back(c->handle);
  for (HWND o : owned) DestroyWindow(o);
  // Hiding comes first while the window is still whole: it repaints what a child covered and hands
  // activation on to the owner.
  if ((w = Win(hwnd)) && (w->style & WS_VISIBLE) && !w->messageOnly)
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!Win(hwnd)) return TRUE;
  ForgetWindowInput(hwnd);
  // Two passes over the tree: WM_DESTROY from the parent down while all records exist, then
  // WM_NCDESTROY from the children up, freeing each record. Finalize drops input state once more,
  // as handlers may have taken focus or capture in between.
  SendDestroy(hwnd);
  Finalize(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  Window* w = Win(hwnd);
  return w && !w->isRoot ? TRUE : FALSE;
}

// ---- Default procedure ----

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Window* w = Own(hwnd);
  if (!w) return 0;
  // False for top-level and message-only windows, so messages handed to the parent below stop at
  // the top of a tree.
  bool child = w->parent && !w->parent->isRoot;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      if (cs && cs->lpszName) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
    case WM_CREATE:
      return 0;
    case WM_NCHITTEST: {
      POINT o = WindowOrigin(w);
      // The coordinates are signed screen values, so a window left of or above the screen origin
      // works. Whatever lies inside the window but outside its client area is HTBORDER; a window
      // that wants sizing edges or a caption must answer with those codes itself.
      int x = GET_X_LPARAM(lParam) - o.x, y = GET_Y_LPARAM(lParam) - o.y;
      if (x < 0 || y < 0 || x >= w->Width() || y >= w->Height()) return HTNOWHERE;
      if (x >= w->client.left && y >= w->client.top && x < w->client.right && y < w->client.bottom)
        return HTCLIENT;
      return HTBORDER;
    }
    case WM_NCACTIVATE:
      return TRUE;
    case WM_NCLBUTTONDOWN:
      SizeMoveLoop(hwnd, LRESULT(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // Nothing is drawn, but the pair is needed: it marks the window as painted, and without it
      // WM_PAINT would keep coming.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH br = w->cls ? w->cls->wc.hbrBackground : nullptr;
      if (!br) return 0;
      RECT r;
      GetClipBox(reinterpret_cast<HDC>(wParam), &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, br);
      return 1;
    }
    case WM_SETCURSOR: {
      // The parent is asked first and may settle the cursor by returning nonzero; only then does
      // the window under the pointer apply its own.
      if (child && OwnThread(w->parent) && Deliver(w->parent->handle, WM_SETCURSOR, wParam, lParam))
        return TRUE;
      if (reinterpret_cast<HWND>(wParam) != hwnd) return FALSE;  // only the window itself applies its cursor
      // Signed, because HTERROR is negative and would not match the unsigned word.
      int16_t hit = int16_t(LOWORD(lParam));
      if (hit == HTCLIENT) {
        if (w->cls && w->cls->wc.hCursor) {
          SetCursor(w->cls->wc.hCursor);
          return TRUE;
        }
        return FALSE;
      }
      if (hit == HTERROR) return FALSE;
      int id = IDC_ARROW;
      switch (hit) {
        case HTLEFT: case HTRIGHT: id = IDC_SIZEWE; break;
        case HTTOP: case HTBOTTOM: id = IDC_SIZENS; break;
        case HTTOPLEFT: case HTBOTTOMRIGHT: id = IDC_SIZENWSE; break;
        case HTTOPRIGHT: case HTBOTTOMLEFT: id = IDC_SIZENESW; break;
        default: break;
      }
      SetCursor(LoadCursor(nullptr, id));
      return FALSE;
    }
    case WM_MOUSEACTIVATE:
      if (child && OwnThread(w->parent)) {
        // The first ancestor with a nonzero answer decides; the click activates when none objects.
        if (LRESULT r = Deliver(w->parent->handle, WM_MOUSEACTIVATE, wParam, lParam)) return r;
      }
      return MA_ACTIVATE;
    case WM_CONTEXTMENU:
      if (child && OwnThread(w->parent)) Deliver(w->parent->handle, WM_CONTEXTMENU, wParam, lParam);
      return 0;
    case WM_RBUTTONUP: {
      // WM_RBUTTONUP carries client coordinates and WM_CONTEXTMENU screen coordinates, so the
      // client origin is added. The menu message then climbs from child to parent through the case
      // above.
      POINT o = ClientOrigin(w);
      Deliver(hwnd, WM_CONTEXTMENU, WPARAM(reinterpret_cast<uintptr_t>(hwnd)),
              MAKELPARAM(GET_X_LPARAM(lParam) + o.x, GET_Y_LPARAM(lParam) + o.y));
      return 0;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
      if (child && OwnThread(w->parent)) return Deliver(w->parent->handle, msg, wParam, lParam);
      return 0;
    case WM_WINDOWPOSCHANGING: {
      // Sizable windows ask for their tracking limits and are held to them.
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp || (wp->flags & SWP_NOSIZE) || !(w->style & (WS_THICKFRAME | WS_CAPTION))) return 0;
      RECT d = DesktopBounds();
      int frame = GetDesktopConfig().SizingFrame;
      MINMAXINFO mmi{};
      // The largest size lets the frame hang outside the desktop on all sides: a 1920 x 1080
      // desktop with a frame of 4 allows 1928 x 1088, placed at (-4, -4).
      mmi.ptMaxSize = POINT{d.Width() + 2 * frame, d.Height() + 2 * frame};
      mmi.ptMaxPosition = POINT{-frame, -frame};
      mmi.ptMinTrackSize = POINT{0, 0};
      mmi.ptMaxTrackSize = mmi.ptMaxSize;
      Deliver(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
      // std::clamp needs its low bound not above the high one, so if a handler sets a maximum
      // below the minimum, the minimum wins.
      wp->cx = std::clamp<int>(wp->cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
      wp->cy = std::clamp<int>(wp->cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp) return 0;
      // WM_MOVE and WM_SIZE come from here after creation; a procedure that handles
      // WM_WINDOWPOSCHANGED without passing it on receives neither. The flags let through only
      // what really changed.
      if (!(wp->flags & SWP_NOMOVE))
        Deliver(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->client.left, w->rect.top + w->client.top));
      if ((w = Win(hwnd)) && !(wp->flags & SWP_NOSIZE))
        Deliver(hwnd, WM_SIZE,
                (w->style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED : SIZE_RESTORED,
                MAKELPARAM(w->ClientW(), w->ClientH()));
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SETREDRAW:
      w->redrawOff = wParam == 0;
      return 0;
    case WM_SETTEXT:
      w->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char*>(lParam);
      int max = int(wParam);
      if (!buf || max <= 0) return 0;
      int n = std::min<int>(int(w->text.size()), max - 1);
      std::memcpy(buf, w->text.data(), size_t(n));
      buf[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH:
      return LRESULT(w->text.size());
    case WM_ACTIVATE:
      // An activated window takes the focus unless it, or a window inside it, already has it.
      // SetActiveWindow has recorded the window as active before sending this, so SetFocus does
      // not activate it a second time.
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND f = Sys().input.focus;
        if (f != hwnd && !IsChild(hwnd, f)) SetFocus(hwnd);
      }
      return 0;
    default:
      return 0;
  }
}

// ---- Window longs, text, properties ----

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  Window* w = Win(hwnd);
  if (!w || w->isRoot) return 0;
  switch (index) {
    case GWL_STYLE: return LONG_PTR(w->style);
    case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA: return w->userData;
    case GWLP_ID: return w->id;
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->inst);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(GetParent(hwnd));
    default:
      // The whole value must fit: with 16 extra bytes and an 8-byte LONG_PTR, indexes 0 to 8 are
      // valid. It is copied by memcpy as the index need not be aligned.
      if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        LONG_PTR v;
        std::memcpy(&v, &w->extra[size_t(index)], sizeof v);
        return v;
      }
      return 0;
  }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Window* w = Own(hwnd);
  if (!w) return 0;
  LONG_PTR old = GetWindowLongPtr(hwnd, index);
  if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    STYLESTRUCT ss{DWORD(old), DWORD(value)};
    // The handler may edit the new style, and its version is the one stored. Only the bits change
    // here: no frame is recalculated and nothing is shown, moved or repainted until a SetWindowPos
    // or ShowWindow follows.
    Deliver(hwnd, WM_STYLECHANGING, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
    if (!(w = Win(hwnd))) return 0;
    (index == GWL_STYLE ? w->style : w->exStyle) = ss.styleNew;
    Deliver(hwnd, WM_STYLECHANGED, WPARAM(index), reinterpret_cast<LPARAM>(&ss));
    return old;
  }
  switch (index) {
    case GWLP_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); break;
    case GWLP_USERDATA: w->userData = value; break;
    case GWLP_ID: w->id = value; break;
    case GWLP_HINSTANCE: w->inst = reinterpret_cast<HINSTANCE>(value); break;
    case GWLP_HWNDPARENT:
      // Changes the owner of a top-level window, raised to a top-level one as at creation. For a
      // child the call has no effect; SetParent is what moves it.
      if (w->TopLevel()) {
        Window* o = Win(reinterpret_cast<HWND>(value));
        w->owner = o && !o->isRoot ? TopOf(o)->handle : nullptr;
      }
      break;
    default:
      if (index >= 0 && size_t(index) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&w->extra[size_t(index)], &value, sizeof value);
        break;
      }
      return 0;
  }
  return old;
}

LONG GetWindowLong(HWND hwnd, int index) {
  Window* w = Win(hwnd);
  if (w && index >= 0) {
    // Extra bytes are read as 4-byte values here and not through GetWindowLongPtr, whose wider
    // read would refuse the last slot: with 12 extra bytes, index 8 is valid for a LONG but not
    // for an 8-byte LONG_PTR.
    if (size_t(index) + sizeof(LONG) > w->extra.size()) return 0;
    LONG v;
    std::memcpy(&v, &w->extra[size_t(index)], sizeof v);
    return v;
  }
  return LONG(GetWindowLongPtr(hwnd, index));
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  Window* w = Own(hwnd);
  if (w && index >= 0) {
    if (size_t(index) + sizeof(LONG) > w->extra.size()) return 0;
    LONG old;
    std::memcpy(&old, &w->extra[size_t(index)], sizeof old);
    std::memcpy(&w->extra[size_t(index)], &value, sizeof value);
    return old;
  }
  if (index == GWL_STYLE || index == GWL_EXSTYLE) return LONG(SetWindowLongPtr(hwnd, index, LONG_PTR(DWORD(value))));
  return LONG(SetWindowLongPtr(hwnd, index, value));
}

BOOL SetWindowText(HWND hwnd, const char* text) {
  if (!Own(hwnd)) return FALSE;
  // The text travels as messages, here and in the two getters, so a procedure that keeps its own
  // text can answer for itself.
  return Deliver(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}
int GetWindowText(HWND hwnd, char* buffer, int maxCount) {
  if (!Own(hwnd)) return 0;
  return int(Deliver(hwnd, WM_GETTEXT, WPARAM(maxCount), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextLength(HWND hwnd) {
  if (!Own(hwnd)) return 0;
  return int(Deliver(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// A second call with the same name replaces the value. The window stores the handle without owning
// it, so whoever set it must release what it names before the window goes.
BOOL SetProp(HWND hwnd, const char* name, HANDLE data) {
  Window* w = Own(hwnd);
  if (!w || !name) return FALSE;
  w->props[name] = data;
  return TRUE;
}
// Null stands both for a missing property and for one stored as null.
HANDLE GetProp(HWND hwnd, const char* name) {
  Window* w = Own(hwnd);
  if (!w || !name) return nullptr;
  auto it = w->props.find(name);
  return it == w->props.end() ? nullptr : it->second;
}
HANDLE RemoveProp(HWND hwnd, const char* name) {
  Window* w = Own(hwnd);
  if (!w || !name) return nullptr;
  auto it = w->props.find(name);
  if (it == w->props.end()) return nullptr;
  HANDLE h = it->second;
  w->props.erase(it);
  return h;
}

// ---- Tree ----

HWND GetDesktopWindow() { return Sys().desktop.handle; }

HWND SetParent(HWND child, HWND newParent) {
  Window* w = Own(child);
  Window* np = newParent ? Win(newParent) : &Sys().desktop;
  if (!w || !np || np == w || (np->messageOnly && !np->isRoot)) return nullptr;
  // Walks up from the new parent: meeting the window there means it would become its own ancestor,
  // and the climbs to the root would then never end.
  for (Window* a = np; a; a = a->parent)
    if (a == w) return nullptr;  // no cycles
  Window* old = w->parent;
  if (old == np) return old->handle;
  // Must come before the move, while the window still has the old parent whose area it uncovers.
  if (IsVisible(w)) InvalidateParentArea(w, w->rect);
  bool wasTop = w->TopLevel();
  auto& sib = old->children;
  sib.erase(std::remove(sib.begin(), sib.end(), w), sib.end());
  w->parent = np;
  // The rectangle's numbers stay and now count from the new parent, and the style bits are left
  // alone. The window lands in front of its new siblings, unlike a newly created child, which
  // starts behind them.
  w->messageOnly = np == &Sys().messageRoot;
  if (w->TopLevel()) {
    w->owner = nullptr;
    Reorder(w, HWND_TOP);
  } else {
    np->children.insert(np->children.begin(), w);
  }
  ResizeStore(w);
  // The store is settled first, then the backend learns that the window lost or gained a surface
  // of its own.
  if (wasTop && !w->TopLevel()) winsys_backend::SurfaceDestroyed(child);
  if (!wasTop && w->TopLevel()) winsys_backend::SurfaceCreated(child);
  if (IsVisible(w)) RedrawWindow(child, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return old->handle;
}

// For a top-level window the answer is its owner, possibly none; GetAncestor with GA_PARENT gives
// the desktop in that case.
HWND GetParent(HWND hwnd) {
  Window* w = Win(hwnd);
  if (!w || w->isRoot) return nullptr;
  if (!w->parent->isRoot) return w->parent->handle;
  return w->owner;
}

HWND GetAncestor(HWND hwnd, UINT flags) {
  Window* w = Win(hwnd);
  if (!w || w->isRoot) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent->handle;
    case GA_ROOT: return TopOf(w)->handle;
    case GA_ROOTOWNER: {
      Window* r = TopOf(w);
      while (Window* o = Win(r->owner)) r = o;
      return r->handle;
    }
    default: return nullptr;
  }
}

// Starts at the parent, so a window is not its own child, and stops below the roots, so nothing
// counts as a child of the desktop here.
BOOL IsChild(HWND parent, HWND hwnd) {
  Window* w = Win(hwnd);
  Window* p = Win(parent);
  if (!w || !p) return FALSE;
  for (Window* a = w->parent; a && !a->isRoot; a = a->parent)
    if (a == p) return TRUE;
  return FALSE;
}

// Siblings are in z-order: next means further back, previous means nearer the front. The roots
// have no siblings.
HWND GetWindow(HWND hwnd, UINT cmd) {
  Window* w = Win(hwnd);
  if (!w) return nullptr;
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->handle;
  if (cmd == GW_OWNER) return w->owner;
  if (!w->parent) return nullptr;
  auto& l = w->parent->children;
  auto it = std::find(l.begin(), l.end(), w);
  switch (cmd) {
    case GW_HWNDFIRST: return l.front()->handle;
    case GW_HWNDLAST: return l.back()->handle;
    case GW_HWNDNEXT: return (it != l.end() && it + 1 != l.end()) ? (*(it + 1))->handle : nullptr;
    case GW_HWNDPREV: return (it != l.end() && it != l.begin()) ? (*(it - 1))->handle : nullptr;
    default: return nullptr;
  }
}

HWND GetTopWindow(HWND hwnd) {
  Window* w = hwnd ? Win(hwnd) : &Sys().desktop;
  return w && !w->children.empty() ? w->children.front()->handle : nullptr;
}

// Visits each window before its children, front to back. The callback may destroy windows, so
// handles are gathered per level and checked again before and after each call; false from the
// callback ends the whole walk.
static bool EnumTree(Window* w, WNDENUMPROC proc, LPARAM l) {
  std::vector<HWND> kids;
  for (Window* c : w->children) kids.push_back(c->handle);
  for (HWND k : kids) {
    if (!Win(k)) continue;
    if (!proc(k, l)) return false;
    if (Window* c = Win(k); c && !EnumTree(c, proc, l)) return false;
  }
  return true;
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  Window* w = parent ? Win(parent) : &Sys().desktop;
  if (!w || !proc) return FALSE;
  return EnumTree(w, proc, lParam) ? TRUE : FALSE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  std::vector<HWND> tops;
  for (Window* c : Sys().desktop.children) tops.push_back(c->handle);
  for (HWND t : tops)
    if (Win(t) && !proc(t, lParam)) return FALSE;
  return TRUE;
}

// Without SWP_NOACTIVATE this also activates a visible top-level window.
BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// ---- Position and visibility ----

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  // The order is: let the procedure adjust the request, apply the rectangle and store, recompute
  // the client area, change z-order and visibility, request repaints, activate, then report. The
  // window is looked up again after steps that may run its procedure.
  Window* w = Own(hwnd);
  if (!w) return FALSE;
  WINDOWPOS wp{hwnd, insertAfter, x, y, cx, cy, flags};
  // Fields the caller told us to ignore are filled with current values, so the
  // WM_WINDOWPOSCHANGING handler sees real numbers.
  if (flags & SWP_NOMOVE) { wp.x = w->rect.left; wp.y = w->rect.top; }
  if (flags & SWP_NOSIZE) { wp.cx = w->Width(); wp.cy = w->Height(); }
  if (!(flags & SWP_NOSENDCHANGING)) {
    Deliver(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!(w = Win(hwnd))) return FALSE;
  }
  // The handler may have changed the flags too; from here only its version counts. The limits are
  // applied after it, so they hold for its numbers as well.
  flags = wp.flags;
  ClampWindowGeometry(wp.x, wp.y, wp.cx, wp.cy);
  RECT oldRect = w->rect;
  RECT oldClient = w->client;
  bool wasVisible = IsVisible(w);
  RECT nr = oldRect;
  if (!(flags & SWP_NOMOVE)) nr = RECT{wp.x, wp.y, wp.x + oldRect.Width(), wp.y + oldRect.Height()};
  if (!(flags & SWP_NOSIZE)) {
    nr.right = nr.left + std::max(0, wp.cx);
    nr.bottom = nr.top + std::max(0, wp.cy);
  }
  bool moved = nr.left != oldRect.left || nr.top != oldRect.top;
  bool sized = (nr.right - nr.left) != (oldRect.right - oldRect.left) ||
               (nr.bottom - nr.top) != (oldRect.bottom - oldRect.top);
  w->rect = nr;
  if (w->TopLevel() && !ResizeStore(w)) {
    w->rect = oldRect;  // no store for the new size: the window stays as it was
    return FALSE;
  }
  if (sized || (flags & SWP_FRAMECHANGED)) {
    NCCALCSIZE_PARAMS p;
    // In parent coordinates: the new window rectangle, the old one and the old client area. The
    // procedure replaces the first with the new client area. A plain move skips this, as the
    // client rectangle is relative to the window.
    p.rgrc[0] = nr;
    p.rgrc[1] = oldRect;
    p.rgrc[2] = RECT{oldRect.left + oldClient.left, oldRect.top + oldClient.top, oldRect.left + oldClient.right,
                     oldRect.top + oldClient.bottom};
    p.lppos = &wp;
    Deliver(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    if (!(w = Win(hwnd))) return FALSE;
    RECT c = p.rgrc[0];
    w->client = RECT{c.left - nr.left, c.top - nr.top, std::max(c.left, c.right) - nr.left,
                     std::max(c.top, c.bottom) - nr.top};
  }
  bool clientChanged = !(w->client == oldClient);
  bool zChanged = false;
  if (!(flags & SWP_NOZORDER) && !w->messageOnly) zChanged = Reorder(w, wp.hwndInsertAfter);
  bool shown = false, hidden = false;
  if ((flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) { w->style |= WS_VISIBLE; shown = true; }
  if ((flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE)) { w->style &= ~WS_VISIBLE; hidden = true; }
  if (w->TopLevel()) ResizeStore(w);
  bool nowVisible = IsVisible(w);
  if (!(flags & SWP_NOREDRAW)) {
    // A child shares its top-level window's pixels, so the place it leaves must be redrawn by the
    // parent and the child drawn anew. A top-level window has its own store, so moving it or
    // changing its z-order needs no repaint.
    if (!w->TopLevel()) {
      if (wasVisible && (moved || sized || zChanged || hidden)) InvalidateParentArea(w, oldRect);
      if (nowVisible && (moved || sized || zChanged || shown || clientChanged))
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    } else if (nowVisible && (sized || shown || clientChanged)) {
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    if (nowVisible && (flags & SWP_FRAMECHANGED) && (w = Win(hwnd))) w->ncPaint = true;
  }
  if (!(w = Win(hwnd))) return FALSE;
  if (hidden && w->TopLevel()) DeactivateIfHidden(w);
  if (!(flags & SWP_NOACTIVATE) && w->TopLevel() && nowVisible && !(w->exStyle & WS_EX_NOACTIVATE))
    SetActiveWindow(hwnd);
  if (!(w = Win(hwnd))) return FALSE;
  wp.x = w->rect.left;
  wp.y = w->rect.top;
  wp.cx = w->Width();
  wp.cy = w->Height();
  // Reports what happened, not what was asked: a request for the present position or size gains
  // the matching flag, and DefWindowProc then sends no WM_MOVE or WM_SIZE for it.
  if (!moved) wp.flags |= SWP_NOMOVE;
  if (!sized) wp.flags |= SWP_NOSIZE;
  Deliver(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  if ((w = Win(hwnd)) && IsVisible(TopOf(w)))
    winsys_backend::Present(TopOf(w)->handle, RECT{0, 0, TopOf(w)->Width(), TopOf(w)->Height()});
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

namespace {
// SW_SHOW, SW_SHOWNA and SW_HIDE fall in none of these three groups, so they leave a maximized or
// minimized window in its state.
bool MaximizeCmd(int cmd) { return cmd == SW_SHOWMAXIMIZED; }
bool MinimizeCmd(int cmd) { return cmd == SW_SHOWMINIMIZED || cmd == SW_MINIMIZE || cmd == SW_SHOWMINNOACTIVE; }
bool RestoreCmd(int cmd) { return cmd == SW_SHOWNORMAL || cmd == SW_RESTORE || cmd == SW_SHOWDEFAULT; }

// Where a maximized window goes: its parent's client area (child windows) or
// the work area of its monitor, grown by the sizing frame for framed windows;
// WM_GETMINMAXINFO may move it.
RECT MaximizedRect(Window* w) {
  const int frame = (w->style & WS_THICKFRAME) ? GetDesktopConfig().SizingFrame : 0;
  RECT area;
  if (w->TopLevel()) {
    MONITORINFO mi;
    // The normal rectangle picks the monitor, so a window maximized from its minimized state,
    // parked off screen, returns to the monitor it came from. ChangeState must have stored it
    // before.
    const RECT r = w->normalRect;
    if (!GetMonitorInfo(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &mi)) return r;
    area = mi.rcWork;
  } else {
    area = RECT{0, 0, w->parent->ClientW(), w->parent->ClientH()};
  }
  MINMAXINFO mmi{};
  // With a work area of 1920 x 1040 at (0, 0) and a frame of 4, the window goes to (-4, -4) at
  // 1928 x 1048, which puts its frame just outside the visible area.
  mmi.ptMaxPosition = POINT{area.left - frame, area.top - frame};
  mmi.ptMaxSize = POINT{area.Width() + 2 * frame, area.Height() + 2 * frame};
  mmi.ptMaxTrackSize = mmi.ptMaxSize;
  Deliver(w->handle, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
              mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
}

// Moves a window into the state of a show command; answers whether it did.
bool ChangeState(HWND hwnd, int cmd, bool activate) {
  Window* w = Win(hwnd);
  const DWORD state = w->style & (WS_MAXIMIZE | WS_MINIMIZE);
  DWORD want;
  if (MaximizeCmd(cmd)) want = WS_MAXIMIZE;
  else if (MinimizeCmd(cmd)) want = WS_MINIMIZE;
  else if (RestoreCmd(cmd)) want = 0;
  else return false;
  // False tells ShowWindow that no change of state was needed and that showing or activating is
  // still its task.
  if (want == state) return false;
  // Saved only on leaving the normal state. Going from maximized to minimized must keep the older
  // value, or a later restore would return to the maximized rectangle.
  if (!state) w->normalRect = w->rect;
  // The style changes before the move because WM_SIZE reads it to report SIZE_MAXIMIZED or
  // SIZE_MINIMIZED.
  w->style = (w->style & ~(WS_MAXIMIZE | WS_MINIMIZE)) | want;
  RECT r = w->normalRect;
  if (want == WS_MAXIMIZE) {
    r = MaximizedRect(w);
    if (!(w = Win(hwnd))) return true;
  } else if (want == WS_MINIMIZE) {
    // Off screen, as the system parks minimized windows.
    r = RECT{-32000, -32000, -32000 + 160, -32000 + 28};
  }
  // The frame flag makes the procedure recompute its client area even if the size happens to be
  // equal, since a frame may differ by state. Showing is part of the same step.
  SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(),
               SWP_NOZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW | (activate ? 0 : SWP_NOACTIVATE));
  return true;
}
}  // namespace

BOOL ShowWindow(HWND hwnd, int cmd) {
  Window* w = Own(hwnd);
  if (!w || w->messageOnly) return FALSE;
  // The result is the earlier visibility, not success: showing a hidden window returns FALSE.
  bool was = (w->style & WS_VISIBLE) != 0;
  if (cmd == SW_HIDE) {
    if (!was) return FALSE;
    Deliver(hwnd, WM_SHOWWINDOW, FALSE, 0);
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return TRUE;
  }
  bool activate = !(cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE ||
                    cmd == SW_MINIMIZE);
  // Only top-level windows can be active, and WS_EX_NOACTIVATE overrules the command.
  if (!w->TopLevel() || (w->exStyle & WS_EX_NOACTIVATE)) activate = false;
  // SW_SHOWNOACTIVATE shows a maximized or minimized window in its normal state.
  const int stateCmd = cmd == SW_SHOWNOACTIVATE ? SW_SHOWNORMAL : cmd;
  if (!was) {
    Deliver(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!Win(hwnd)) return FALSE;
  }
  // A change of state already moves and shows the window. Otherwise a hidden window is shown where
  // it is, and a visible one is only activated.
  if (!ChangeState(hwnd, stateCmd, activate) && Win(hwnd)) {
    if (!was)
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (activate ? 0 : SWP_NOACTIVATE));
    else if (activate)
      SetActiveWindow(hwnd);
  }
  if ((w = Win(hwnd))) w->placement.showCmd = UINT(cmd);
  return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = Win(hwnd);
  return w && !w->isRoot && IsVisible(w) ? TRUE : FALSE;
}
BOOL IsIconic(HWND hwnd) {
  Window* w = Win(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}
BOOL IsZoomed(HWND hwnd) {
  Window* w = Win(hwnd);
  return w && (w->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
  Window* w = Win(hwnd);
  if (!w || !wp) return FALSE;
  *wp = w->placement;
  wp->length = sizeof(WINDOWPLACEMENT);
  // The normal rectangle is recorded only when a window leaves its normal state, so for a window
  // in that state the current rectangle is the right answer. The show command is likewise derived
  // from the style, not from the stored one.
  const bool restored = !(w->style & (WS_MAXIMIZE | WS_MINIMIZE));
  if (w->style & WS_MAXIMIZE) wp->showCmd = SW_SHOWMAXIMIZED;
  else if (w->style & WS_MINIMIZE) wp->showCmd = SW_SHOWMINIMIZED;
  else wp->showCmd = (w->style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
  wp->rcNormalPosition = restored ? w->rect : w->normalRect;
  return TRUE;
}

// The normal position is where a maximized or minimized window returns; the
// show command then applies (SW_SHOWNA and SW_HIDE keep the state).
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
  Window* w = Own(hwnd);
  if (!w || !wp) return FALSE;
  const RECT& r = wp->rcNormalPosition;
  w->placement.ptMaxPosition = wp->ptMaxPosition;
  w->placement.ptMinPosition = wp->ptMinPosition;
  // A maximized or minimized window does not move now; the rectangle takes effect when the show
  // command below, or a later one, restores it.
  if (w->style & (WS_MAXIMIZE | WS_MINIMIZE)) {
    w->normalRect = r;
  } else {
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (Win(hwnd)) ShowWindow(hwnd, int(wp->showCmd));
  return TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = Own(hwnd);
  if (!w) return FALSE;
  bool wasDisabled = (w->style & WS_DISABLED) != 0;
  // Already in the wanted state: no message is sent. The result tells whether the window was
  // disabled before the call, not whether the call worked.
  if (bool(enable) == !wasDisabled) return wasDisabled;
  if (enable) w->style &= ~WS_DISABLED;
  else w->style |= WS_DISABLED;
  if (!enable) {
    // A disabled window must not keep the keyboard, so the focus is dropped if it is on this
    // window or anywhere inside it.
    HWND f = Sys().input.focus;
    if (f == hwnd || IsChild(hwnd, f)) SetFocus(nullptr);
  }
  Deliver(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = Win(hwnd);
  return w && !w->isRoot && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw) {
  Window* w = Own(hwnd);
  if (!w) return 0;
  bool vis = IsVisible(w);
  // Asked for before the shape changes, since a smaller region uncovers parts of the parent.
  if (vis && redraw && !w->TopLevel()) InvalidateParentArea(w, w->rect);
  // The window takes over the region, so the caller must not use or delete the handle afterwards.
  // Null removes the shape and makes the window rectangular again.
  if (rgn) w->windowRgn = TRegion::Adopt(rgn);
  else w->windowRgn.reset();
  if (vis && redraw) RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return 1;
}

// Copies into a region the caller already made; the window's own handle is never given out. A
// window without a region gives ERROR.
int GetWindowRgn(HWND hwnd, HRGN rgn) {
  Window* w = Win(hwnd);
  if (!w || !w->windowRgn || !Rgn(rgn)) return ERROR;
  return CombineRgn(rgn, w->windowRgn->Handle(), nullptr, RGN_COPY);
}

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags) {
  Window* w = Own(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  w->layeredKey = key;
  // Without LWA_ALPHA the window counts as opaque whatever alpha was passed. The change is
  // presented from the existing store, with no repaint by the window.
  w->layeredAlpha = (flags & LWA_ALPHA) ? alpha : 255;
  w->layeredFlags = flags;
  if (IsVisible(w)) winsys_backend::Present(TopOf(w)->handle, RECT{0, 0, w->Width(), w->Height()});
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags) {
  Window* w = Win(hwnd);
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return FALSE;
  if (key) *key = w->layeredKey;
  if (alpha) *alpha = w->layeredAlpha;
  if (flags) *flags = w->layeredFlags;
  return TRUE;
}

// ---- Geometry ----

BOOL GetWindowRect(HWND hwnd, RECT* r) {
  Window* w = Win(hwnd);
  if (!w || !r) return FALSE;
  if (w->isRoot) {
    *r = w->messageOnly ? RECT{} : DesktopBounds();
    return TRUE;
  }
  POINT o = WindowOrigin(w);
  *r = RECT{o.x, o.y, o.x + w->Width(), o.y + w->Height()};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* r) {
  Window* w = Win(hwnd);
  if (!w || !r) return FALSE;
  if (w->isRoot) return GetWindowRect(hwnd, r);
  *r = RECT{0, 0, w->ClientW(), w->ClientH()};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  Window* w = Win(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOrigin(w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  Window* w = Win(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOrigin(w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  Window* a = from ? Win(from) : &Sys().desktop;
  Window* b = to ? Win(to) : &Sys().desktop;
  if (!a || !b) return 0;
  // A null window stands for the screen, whose origin is (0, 0). From origin (100, 50) to (30, 20)
  // each point gains (70, 30), and the result packs 70 into the low word and 30 into the high one.
  // Zero is returned both for a bad handle and for equal origins.
  POINT oa = ClientOrigin(a), ob = ClientOrigin(b);
  int dx = oa.x - ob.x, dy = oa.y - ob.y;
  for (UINT i = 0; pts && i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return int(MAKELPARAM(dx, dy));
}

// Asks the windows through WM_NCHITTEST, so it can run their procedures; ChildWindowFromPointEx
// decides from the stored rectangles alone.
HWND WindowFromPoint(POINT pt) {
  LRESULT code;
  Window* w = HitTest(pt, &code);
  return H(w);
}

// The point is in the parent's client coordinates, and only direct children are tried, front to
// back. Outside the client area the answer is null; inside it with no child hit, it is the parent
// itself.
HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags) {
  Window* p = Win(parent);
  if (!p) return nullptr;
  if (!p->isRoot && (pt.x < 0 || pt.y < 0 || pt.x >= p->ClientW() || pt.y >= p->ClientH())) return nullptr;
  for (Window* c : p->children) {
    if ((flags & CWP_SKIPINVISIBLE) && !(c->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (c->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (c->exStyle & WS_EX_TRANSPARENT)) continue;
    if (pt.x >= c->rect.left && pt.y >= c->rect.top && pt.x < c->rect.right && pt.y < c->rect.bottom) {
      if (c->windowRgn && !c->windowRgn->Contains(pt.x - c->rect.left, pt.y - c->rect.top)) continue;
      return c->handle;
    }
  }
  return parent;
}

HWND ChildWindowFromPoint(HWND parent, POINT pt) { return ChildWindowFromPointEx(parent, pt, CWP_ALL); }

// ---- Activation and focus ----

HWND SetActiveWindow(HWND hwnd) {
  if (!SysIfMade()) return nullptr;
  InputState& in = Sys().input;
  Window* w = nullptr;
  if (hwnd) {
    w = Own(hwnd);
    if (!w) return nullptr;
    // Activation belongs to whole top-level windows, so a child stands for the window it is in.
    w = TopOf(w);
    hwnd = w->handle;
  }
  HWND old = in.active;
  if (old == hwnd) return old;
  if (Own(old)) {
    Deliver(old, WM_NCACTIVATE, FALSE, 0);
    Deliver(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  }
  // Set between the two halves: the old window hears of its loss while it is still recorded, and
  // the new one is recorded before its messages, so a SetFocus from its WM_ACTIVATE finds it
  // active and does not come back here.
  in.active = hwnd;
  if (hwnd) {
    Deliver(hwnd, WM_NCACTIVATE, TRUE, 0);
    Deliver(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  } else if (in.focus) {
    SetFocus(nullptr);
  }
  // Null is also the answer when nothing was active before, so it does not prove failure;
  // SetForegroundWindow therefore compares the active window as well.
  return Win(old) ? old : nullptr;
}

HWND GetActiveWindow() {
  System* s = SysIfMade();
  return s && Win(s->input.active) ? s->input.active : nullptr;
}
BOOL SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) || GetActiveWindow() == hwnd; }
HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetFocus(HWND hwnd) {
  if (!SysIfMade()) return nullptr;
  InputState& in = Sys().input;
  if (hwnd) {
    Window* w = Own(hwnd);
    if (!w || (w->style & WS_DISABLED) || w->messageOnly) return nullptr;
    HWND top = TopOf(w)->handle;
    // Focus must lie in the active window. This may itself move the focus through WM_ACTIVATE, so
    // the old focus is read only afterwards.
    if (in.active != top) SetActiveWindow(top);
    if (!Win(hwnd)) return nullptr;
  }
  HWND old = Win(in.focus) ? in.focus : nullptr;
  if (old == hwnd) return old;
  if (old) Deliver(old, WM_KILLFOCUS, WPARAM(reinterpret_cast<uintptr_t>(hwnd)), 0);
  // During WM_KILLFOCUS GetFocus still names the old window. Its handler may have destroyed the
  // new one, in which case nobody gets the focus.
  in.focus = hwnd && Win(hwnd) ? hwnd : nullptr;
  if (in.focus) Deliver(in.focus, WM_SETFOCUS, WPARAM(reinterpret_cast<uintptr_t>(old)), 0);
  return old;
}

HWND GetFocus() {
  System* s = SysIfMade();
  return s && Win(s->input.focus) ? s->input.focus : nullptr;
}

void WinSysCleanup() {
  System* s;
  {
    std::lock_guard lk(sysMx);
    // The pointer is cleared under the lock, but the system is deleted outside it, so the
    // destructor may run code that takes the mutex. A later call to Sys would make a new system
    // with a higher generation.
    s = sys.exchange(nullptr);
  }
  delete s;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  Window* w = Win(hwnd);
  // There is a single process, numbered 1, and it is written even for a dead handle. The result is
  // the thread that created the window, or 0 for a dead handle or a root.
  if (processId) *processId = 1;
  return w && w->queue ? w->queue->threadId : 0;
}

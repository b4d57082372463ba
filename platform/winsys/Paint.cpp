// Update regions, visible regions and the paint cycle.
#include "platform/winsys/Paint.h"

#include <algorithm>
#include <cstring>

#include "platform/winsys/Backend.h"
#include "platform/winsys/WinInternal.h"

namespace winsys {

namespace {
// Walks from w up to, but not including, the root: one window with redraw turned off, or the
// locked one, stops drawing for everything below it.
bool DrawingOff(const Window* w) {
  HWND locked = Sys().lockedWindow;
  for (; w && !w->isRoot; w = w->parent)
    if (w->redrawOff || (locked && w->handle == locked)) return true;
  return false;
}

RECT WindowRectIn(const Window* w, POINT storeOrigin) {
  return RECT{storeOrigin.x, storeOrigin.y, storeOrigin.x + w->Width(), storeOrigin.y + w->Height()};
}

// The area a window covers in the top-level store: its rectangle, cut by its
// window region.
TRegion CoverIn(const Window* w) {
  POINT o = StoreOffset(w, false);
  TRegion r(WindowRectIn(w, o));
  if (w->windowRgn) {
    TRegion wr = *w->windowRgn;
    wr.Offset(o.x, o.y);
    r.And(wr);
  }
  return r;
}

bool NeedsPaint(const Window* w) {
  return IsVisible(w) && !DrawingOff(w) &&
         (pixman_region32_not_empty(&w->update) || w->internalPaint || w->ncPaint);
}

// Adds r to the update region of w or takes it away, sets the matching flags and passes r on to
// children. r is in client coordinates of w. This only marks work; the callers send the messages.
void Apply(Window* w, pixman_region32_t* r, UINT flags) {
  if (!IsVisible(w) || w->redrawOff) return;
  pixman_region32_t tmp;
  pixman_region32_init_rect(&tmp, 0, 0, unsigned(w->ClientW()), unsigned(w->ClientH()));
  pixman_region32_intersect(&tmp, &tmp, r);
  if (flags & RDW_INVALIDATE) {
    pixman_region32_union(&w->update, &w->update, &tmp);
    if (flags & RDW_ERASE) w->erase = true;
    if (flags & RDW_FRAME) w->ncPaint = true;
    if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
  } else {
    if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
  }
  if (flags & RDW_VALIDATE) {
    pixman_region32_subtract(&w->update, &w->update, &tmp);
    if (flags & RDW_NOFRAME) w->ncPaint = false;
  }
  if (flags & RDW_NOERASE) w->erase = false;
  if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
  // Once nothing is left to update, a pending erase is dropped unless this call itself
  // invalidates.
  if (!pixman_region32_not_empty(&w->update)) w->erase = w->erase && (flags & RDW_INVALIDATE);
  pixman_region32_fini(&tmp);
  // RDW_ALLCHILDREN wins over RDW_NOCHILDREN. With neither, children follow only if the parent
  // lacks WS_CLIPCHILDREN, since its painting then runs over them.
  bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  if (!children) return;
  std::vector<HWND> kids;
  for (Window* c : w->children) kids.push_back(c->handle);
  for (HWND k : kids) {
    Window* c = Win(k);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    pixman_region32_t cr;
    pixman_region32_init(&cr);
    pixman_region32_copy(&cr, r);
    // Into the child's client coordinates: for a child at (10, 20) whose client area starts at (2,
    // 2) in its window, the point (30, 40) becomes (18, 18).
    pixman_region32_translate(&cr, -(c->rect.left + c->client.left), -(c->rect.top + c->client.top));
    // Only windows the region reaches; the frame of a child counts as reached
    // when the region touches its window rectangle.
    pixman_box32_t wb{c->rect.left, c->rect.top, c->rect.right, c->rect.bottom};
    bool reached = pixman_region32_contains_rectangle(r, &wb) != PIXMAN_REGION_OUT;
    // A child reached only at its frame gains no update area, yet RDW_INVALIDATE with RDW_FRAME
    // still marks its frame.
    if (reached) Apply(c, &cr, flags);
    pixman_region32_fini(&cr);
  }
}

// Sends the background message outside BeginPaint. The flag is cleared first, so a nested call
// finds nothing to do; the update region stays, so WM_PAINT is still due.
void Erase(HWND hwnd) {
  Window* w = Win(hwnd);
  if (!w || !w->erase) return;
  w->erase = false;
  HDC dc = MakeWindowDC(w, true, &w->update);
  Deliver(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
  ReleaseDC(hwnd, dc);
}
}  // namespace

// Works in the coordinates of the top-level store, cuts away what is hidden, and shifts the rest
// back at the end to client or window coordinates. A window that is hidden, message-only or has
// drawing off gives an empty region.
TRegion VisibleRegion(Window* w, bool client) {
  if (!IsVisible(w) || DrawingOff(w) || w->messageOnly) return TRegion();
  Window* top = TopOf(w);
  POINT o = StoreOffset(w, client);
  RECT area = client ? RECT{o.x, o.y, o.x + w->ClientW(), o.y + w->ClientH()} : WindowRectIn(w, StoreOffset(w, false));
  TRegion vis(area);
  vis.And(CoverIn(w));
  // Each step up confines the area to the parent's client area and region. Siblings are cut at
  // every level that has WS_CLIPSIBLINGS, so a sibling of an ancestor can hide w too.
  for (Window* c = w; !c->TopLevel(); c = c->parent) {
    Window* p = c->parent;
    POINT po = StoreOffset(p, true);
    vis.And(RECT{po.x, po.y, po.x + p->ClientW(), po.y + p->ClientH()});
    if (p->windowRgn) vis.And(CoverIn(p));
    if (c->style & WS_CLIPSIBLINGS) {
      for (Window* s : p->children) {
        if (s == c) break;  // siblings above come first
        // A transparent sibling paints after the ones below it and hides nothing.
        if ((s->style & WS_VISIBLE) && !(s->exStyle & WS_EX_TRANSPARENT)) vis.Diff(CoverIn(s));
      }
    }
  }
  vis.And(RECT{0, 0, top->storeW, top->storeH});
  if (w->style & WS_CLIPCHILDREN)
    for (Window* c : w->children)
      if (c->style & WS_VISIBLE) vis.Diff(CoverIn(c));
  vis.Offset(-o.x, -o.y);
  return vis;
}

void InvalidateTree(Window* w, pixman_region32_t* rgnClient, UINT flags) { Apply(w, rgnClient, flags); }

// Changes nothing, so the same window can come up again until BeginPaint or a validation clears
// its reasons. With a filter only that window is tried, not its children.
Window* FindPaintWindow(Queue& q, HWND filter) {
  if (filter) {
    Window* w = Win(filter);
    return w && w->queue.get() == &q && NeedsPaint(w) ? w : nullptr;
  }
  // Parents before children, lower siblings before upper ones, so that upper
  // windows paint over what lower ones left.
  struct Finder {
    Queue& q;
    Window* Find(Window* w) {
      if (!(w->style & WS_VISIBLE) || w->redrawOff) return nullptr;
      if (w->queue.get() == &q && NeedsPaint(w)) return w;
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if (Window* r = Find(*it)) return r;
      return nullptr;
    }
  } f{q};
  for (Window* t : Sys().desktop.children)
    if (Window* r = f.Find(t)) return r;
  return nullptr;
}

// Sends WM_PAINT at once if w is due, then goes down the tree even where a parent had nothing to
// paint. Handlers may destroy windows, so handles are kept and looked up again before use.
void PaintNow(Window* w, bool children) {
  HWND h = w->handle;
  if (NeedsPaint(w)) Deliver(h, WM_PAINT, 0, 0);
  if (!children || !(w = Win(h))) return;
  std::vector<HWND> kids;
  for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) kids.push_back((*it)->handle);
  for (HWND k : kids)
    if (Window* c = Win(k)) PaintNow(c, true);
}
}  // namespace winsys

using namespace winsys;

namespace {
// Limits a call to windows of the current queue; the root and windows of other queues give null.
Window* Own(HWND h) {
  Window* w = Win(h);
  return w && !w->isRoot && w->queue.get() == &CurrentQueue() ? w : nullptr;
}
}  // namespace

// Takes over the pending work in order: frame, update region, background. The update region is
// cleared before WM_ERASEBKGND goes out, so what that handler invalidates is kept for the next
// paint.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  Window* w = Own(hwnd);
  if (!w || !ps) return nullptr;
  if (w->ncPaint) {
    w->ncPaint = false;
    Deliver(hwnd, WM_NCPAINT, 1, 0);
    if (!(w = Win(hwnd))) return nullptr;
  }
  pixman_region32_t u;
  pixman_region32_init_rect(&u, 0, 0, unsigned(w->ClientW()), unsigned(w->ClientH()));
  pixman_region32_intersect(&u, &u, &w->update);
  pixman_region32_clear(&w->update);
  w->internalPaint = false;
  bool erase = w->erase;
  w->erase = false;
  HDC dc = MakeWindowDC(w, true, &u);
  *ps = PAINTSTRUCT{};
  ps->hdc = dc;
  // An internal paint can come with an empty update region; rcPaint then stays empty.
  if (pixman_region32_not_empty(&u)) {
    const pixman_box32_t* e = pixman_region32_extents(&u);
    ps->rcPaint = RECT{e->x1, e->y1, e->x2, e->y2};
  }
  pixman_region32_fini(&u);
  w->inPaint = true;
  // Only a requested erase that the handler left undone leaves work to the painter.
  ps->fErase = erase && !Deliver(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? TRUE : FALSE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  Window* w = Win(hwnd);
  if (w) w->inPaint = false;
  if (ps && ps->hdc) ReleaseDC(hwnd, ps->hdc);
  if (w && !w->isRoot) {
    // What this paint touched, in the top-level's store.
    RECT r{0, 0, TopOf(w)->storeW, TopOf(w)->storeH};
    // Moves rcPaint into the store and cuts it to the bounds: with the client area at (10, 30) in
    // an 800 by 600 store, {0, 0, 100, 50} becomes {10, 30, 110, 80}. An empty rcPaint presents
    // nothing; without ps the whole store is presented.
    if (ps) {
      POINT o = StoreOffset(w, true);
      r = RECT{std::max(r.left, ps->rcPaint.left + o.x), std::max(r.top, ps->rcPaint.top + o.y),
               std::min(r.right, ps->rcPaint.right + o.x), std::min(r.bottom, ps->rcPaint.bottom + o.y)};
    }
    if (!r.IsEmpty()) winsys_backend::Present(TopOf(w)->handle, r);
  }
  return TRUE;
}

namespace {
// Initialises out with the area a redraw names: the region (a valid one),
// else the rectangle, else `whole`.
void RedrawArea(pixman_region32_t* out, const RECT* r, HRGN rgn, const RECT& whole) {
  if (rgn) {
    pixman_region32_init(out);
    pixman_region32_copy(out, Rgn(rgn));
    return;
  }
  const RECT& a = r ? *r : whole;
  // A reversed rectangle would turn into a huge unsigned size, so negative extents become 0.
  pixman_region32_init_rect(out, a.left, a.top, unsigned(std::max(0, a.Width())), unsigned(std::max(0, a.Height())));
}
}  // namespace

// Marks first, then sends messages. RDW_UPDATENOW takes precedence over RDW_ERASENOW, which sends
// frame and background messages but no WM_PAINT.
BOOL RedrawWindow(HWND hwnd, const RECT* r, HRGN rgn, UINT flags) {
  if (rgn && !Rgn(rgn)) return FALSE;
  if (!hwnd) {
    // The desktop: every top-level window the screen area reaches.
    std::vector<HWND> tops;
    for (Window* t : Sys().desktop.children)
      if (t->queue.get() == &CurrentQueue()) tops.push_back(t->handle);
    for (HWND t : tops) {
      Window* w = Win(t);
      if (!w) continue;
      pixman_region32_t reg;
      // The default stays at half the int range on each side, so its width, 0x7FFFFFFE, still fits
      // an int and moving it by a window origin leaves room.
      RedrawArea(&reg, r, rgn, RECT{-0x3FFFFFFF, -0x3FFFFFFF, 0x3FFFFFFF, 0x3FFFFFFF});
      POINT o = ClientOrigin(w);
      pixman_region32_translate(&reg, -o.x, -o.y);
      Apply(w, &reg, flags | RDW_ALLCHILDREN);
      pixman_region32_fini(&reg);
      if ((flags & RDW_UPDATENOW) && (w = Win(t))) PaintNow(w, true);
    }
    return TRUE;
  }
  Window* w = Own(hwnd);
  if (!w) return FALSE;
  pixman_region32_t reg;
  RedrawArea(&reg, r, rgn, RECT{0, 0, w->ClientW(), w->ClientH()});
  Apply(w, &reg, flags);
  pixman_region32_fini(&reg);
  if (flags & RDW_UPDATENOW) {
    PaintNow(w, !(flags & RDW_NOCHILDREN));
  } else if (flags & RDW_ERASENOW) {
    if (w->ncPaint) {
      w->ncPaint = false;
      Deliver(hwnd, WM_NCPAINT, 1, 0);
    }
    Erase(hwnd);
  }
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase) {
  return RedrawWindow(hwnd, r, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  return RedrawWindow(hwnd, nullptr, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}
// Validating the last of the update region also drops a pending erase, but a frame waiting to be
// painted stays marked.
BOOL ValidateRect(HWND hwnd, const RECT* r) { return RedrawWindow(hwnd, r, nullptr, RDW_VALIDATE); }
BOOL ValidateRgn(HWND hwnd, HRGN rgn) { return RedrawWindow(hwnd, nullptr, rgn, RDW_VALIDATE); }

// Sends WM_PAINT straight to this window and leaves its children alone. Answers TRUE even when
// nothing was due.
BOOL UpdateWindow(HWND hwnd) {
  Window* w = Own(hwnd);
  if (!w) return FALSE;
  if (NeedsPaint(w)) Deliver(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL erase) {
  Window* w = Own(hwnd);
  if (!w) return FALSE;
  // Read before Erase, whose handler may change the region or destroy the window, so the answer
  // describes the state on entry.
  bool any = pixman_region32_not_empty(&w->update);
  if (r) {
    *r = RECT{};
    if (any) {
      const pixman_box32_t* e = pixman_region32_extents(&w->update);
      *r = RECT{e->x1, e->y1, e->x2, e->y2};
    }
  }
  if (erase && any) Erase(hwnd);
  return any ? TRUE : FALSE;
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  Window* w = Own(hwnd);
  pixman_region32_t* out = Rgn(rgn);
  if (!w || !out) return ERROR;
  pixman_region32_copy(out, &w->update);
  if (erase && pixman_region32_not_empty(&w->update)) Erase(hwnd);
  int n = pixman_region32_n_rects(out);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Moves pixels inside the store, carries pending updates along and works out what needs
// repainting. For a fully visible 100 by 100 client area and dy = -20, dst is {0, 0, 100, 80} and
// the invalid strip {0, 80, 100, 100}. That strip is reported through update and updateRect even
// without SW_INVALIDATE.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   RECT* updateRect, UINT flags) {
  Window* w = Own(hwnd);
  if (!w) return ERROR;
  RECT cr{0, 0, w->ClientW(), w->ClientH()};
  TRegion area(scroll ? *scroll : cr);
  area.And(cr);
  TRegion clipR(clip ? *clip : cr);
  clipR.And(cr);
  area.And(clipR);
  // Pixels that can move: visible at the source and at the destination.
  TRegion vis = VisibleRegion(w, true);
  TRegion src = area;
  src.And(vis);
  TRegion dst = src;
  dst.Offset(dx, dy);
  dst.And(clipR);
  dst.And(vis);
  Window* top = TopOf(w);
  const POINT o = StoreOffset(w, true);
  const RECT storeBounds{0, 0, top->storeW, top->storeH};
  if (!dst.IsEmpty() && top->storeW > 0) {
    // Source and destination overlap: only the pixels that move are set aside.
    const RECT d = dst.Box();
    // The box of dst moved back to where its pixels come from. With the client area at (10, 30) in
    // the store, the example gives {10, 50, 110, 130}.
    TRegion from(RECT{d.left - dx + o.x, d.top - dy + o.y, d.right - dx + o.x, d.bottom - dy + o.y});
    from.And(storeBounds);
    const RECT s = from.Box();
    const int sw = s.right - s.left;
    if (sw > 0 && s.bottom > s.top) {
      std::vector<uint32_t> moved(size_t(sw) * size_t(s.bottom - s.top));
      for (int y = s.top; y < s.bottom; ++y)
        std::copy_n(&top->store[size_t(y) * top->storeW + s.left], sw, &moved[size_t(y - s.top) * sw]);
      for (const RECT& b : dst.Rects()) {
        // Client x whose source lies in the copy and whose target lies in the store.
        const int x0 = std::max({b.left, s.left - o.x + dx, int(-o.x)});
        const int x1 = std::min({b.right, s.right - o.x + dx, top->storeW - o.x});
        if (x0 >= x1) continue;
        for (int y = b.top; y < b.bottom; ++y) {
          const int sy = y - dy + o.y, ty = y + o.y;
          if (sy < s.top || sy >= s.bottom || ty < 0 || ty >= top->storeH) continue;
          std::copy_n(&moved[size_t(sy - s.top) * sw + (x0 - dx + o.x - s.left)], x1 - x0,
                      &top->store[size_t(ty) * top->storeW + (x0 + o.x)]);
        }
      }
    }
  }
  TRegion shown(area);
  shown.Offset(o.x, o.y);
  shown.And(storeBounds);
  const RECT presented = shown.Box();
  // The pending update region moves with the pixels.
  TRegion pend;
  pixman_region32_copy(Rgn(pend.Handle()), &w->update);
  TRegion moving = pend;
  // Only the pending part inside the scrolled area moves: with dy = -20, {0, 50, 100, 60} becomes
  // {0, 30, 100, 40}. Otherwise outdated pixels would move away from the mark that gets them
  // repainted.
  moving.And(area);
  pend.Diff(moving);
  moving.Offset(dx, dy);
  moving.And(clipR);
  pend.Or(moving);
  pixman_region32_copy(&w->update, Rgn(pend.Handle()));
  // Holds the strip the move uncovers and also places whose source pixels were hidden.
  TRegion invalid = area;
  invalid.Diff(dst);
  if (flags & SW_SCROLLCHILDREN) {
    std::vector<HWND> kids;
    RECT sr = scroll ? *scroll : cr;
    for (Window* c : w->children) {
      RECT k = c->rect;
      // With a scroll rectangle only children overlapping it move, and a shared edge is no
      // overlap; without one all of them move.
      if (scroll && (k.right <= sr.left || k.left >= sr.right || k.bottom <= sr.top || k.top >= sr.bottom)) continue;
      kids.push_back(c->handle);
    }
    for (HWND k : kids) {
      Window* c = Win(k);
      if (!c) continue;
      SetWindowPos(k, nullptr, c->rect.left + dx, c->rect.top + dy, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
  }
  if ((flags & SW_INVALIDATE) && !invalid.IsEmpty())
    RedrawWindow(hwnd, nullptr, invalid.Handle(),
                 RDW_INVALIDATE | ((flags & SW_ERASE) ? RDW_ERASE : 0) |
                     ((flags & SW_SCROLLCHILDREN) ? RDW_ALLCHILDREN : 0));
  if (update && Rgn(update)) CombineRgn(update, invalid.Handle(), nullptr, RGN_COPY);
  if (updateRect) *updateRect = invalid.Box();
  if ((w = Win(hwnd)) && !shown.IsEmpty()) winsys_backend::Present(TopOf(w)->handle, presented);
  return invalid.Type();
}

// One window at a time can be locked. Meanwhile its update region goes on collecting, but
// NeedsPaint answers false for it and its descendants.
BOOL LockWindowUpdate(HWND hwnd) {
  System* s = SysIfMade();
  if (!s) return FALSE;
  if (hwnd) {
    if (s->lockedWindow || !Own(hwnd)) return FALSE;
    s->lockedWindow = hwnd;
    return TRUE;
  }
  HWND was = s->lockedWindow;
  s->lockedWindow = nullptr;
  // The lock is already lifted here. The whole tree is invalidated because drawing was held back,
  // and painting waits for a later WM_PAINT.
  if (Win(was)) RedrawWindow(was, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  return TRUE;
}

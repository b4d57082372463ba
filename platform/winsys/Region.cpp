/*
 * Implements region handles on top of pixman's 32-bit regions and wraps them in the owning class
 * TRegion. A handle points to a RegionObj, and Rgn checks its kind before the handle functions
 * touch the pixman data. Freed objects go into a small pool shared by all threads, from which
 * NewRegionObj takes them again. TRegion does its work through the same handle functions; a
 * moved-from TRegion holds a null handle, which its reading methods treat as empty.
 */
#include "platform/winsys/Region.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/winsys/WinInternal.h"

namespace winsys {
// Gives null for a handle that is not a region, which the callers turn into their own failure
// result.
pixman_region32_t* Rgn(HRGN h) {
  return IsGdi(h, OBJ_REGION) ? &static_cast<RegionObj*>(h)->r : nullptr;
}

namespace {
// Shared by all threads rather than kept per thread: a module holding
// thread-exit destructors could not be unloaded.
struct RegionPool {
  // At most this many freed objects are kept; further ones are deleted at once.
  static constexpr int kSize = 32;
  std::mutex mx;
  RegionObj* spare[kSize] = {};
  int n = 0;
  bool ended = false;  // regions freed after the pool's end are deleted
  ~RegionPool() {
    std::lock_guard lk(mx);
    while (n > 0) delete spare[--n];
    ended = true;
  }
};
// Initialised at compile time, so regions made by other static initialisers find the pool ready
// whatever order they run in.
constinit RegionPool gRegions;
}  // namespace

RegionObj* NewRegionObj() {
  RegionObj* o = nullptr;
  {
    std::lock_guard lk(gRegions.mx);
    if (!gRegions.ended && gRegions.n > 0) o = gRegions.spare[--gRegions.n];
  }
  if (!o) o = new RegionObj;
  o->gdiKind = GdiTag(OBJ_REGION);
  // A pooled object had its pixman data released in FreeRegionObj, so it needs initialising just
  // like a new one.
  pixman_region32_init(&o->r);
  return o;
}

void FreeRegionObj(RegionObj* o) {
  // Pixman's storage is released before pooling; a spare object holds no rectangles.
  pixman_region32_fini(&o->r);
  o->gdiKind = 0;  // a stale handle stays a bad one while the object waits
  {
    std::lock_guard lk(gRegions.mx);
    if (!gRegions.ended && gRegions.n < RegionPool::kSize) {
      gRegions.spare[gRegions.n++] = o;
      return;
    }
  }
  delete o;
}
}  // namespace winsys

using winsys::Rgn;

namespace {
int TypeOf(pixman_region32_t* r) {
  int n = pixman_region32_n_rects(r);
  return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}
// The region must already be initialised, because its old contents are released first. A rectangle
// without width or height, or with its edges reversed, gives an empty region: left 10 and right 5
// do so.
void SetRect32(pixman_region32_t* r, int l, int t, int rr, int b) {
  pixman_region32_fini(r);
  if (rr > l && b > t)
    pixman_region32_init_rect(r, l, t, unsigned(rr - l), unsigned(b - t));
  else
    pixman_region32_init(r);
}
}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  winsys::RegionObj* o = winsys::NewRegionObj();
  SetRect32(&o->r, left, top, right, bottom);
  return o;
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  auto* r = Rgn(rgn);
  if (!r) return FALSE;
  SetRect32(r, left, top, right, bottom);
  return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  auto* d = Rgn(dst);
  auto* ra = Rgn(a);
  // RGN_COPY ignores b, which may then be null. Letting rb stand for ra keeps the check below from
  // failing on it.
  auto* rb = mode == RGN_COPY ? ra : Rgn(b);
  if (!d || !ra || !rb) return ERROR;
  switch (mode) {
    case RGN_COPY: pixman_region32_copy(d, ra); break;
    case RGN_AND: pixman_region32_intersect(d, ra, rb); break;
    case RGN_OR: pixman_region32_union(d, ra, rb); break;
    case RGN_DIFF: pixman_region32_subtract(d, ra, rb); break;
    // Builds the union and the intersection apart before writing d, since d may be one of the
    // operands. Spans 0 to 10 and 5 to 15 have the union 0 to 15 and the intersection 5 to 10,
    // leaving 0 to 5 and 10 to 15.
    case RGN_XOR: {
      pixman_region32_t u, i;
      pixman_region32_init(&u);
      pixman_region32_init(&i);
      pixman_region32_union(&u, ra, rb);
      pixman_region32_intersect(&i, ra, rb);
      pixman_region32_subtract(d, &u, &i);
      pixman_region32_fini(&u);
      pixman_region32_fini(&i);
      break;
    }
    default: return ERROR;
  }
  return TypeOf(d);
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  auto* r = Rgn(rgn);
  if (!r) return ERROR;
  pixman_region32_translate(r, dx, dy);
  return TypeOf(r);
}

// An empty region gives a zeroed box and NULLREGION, while a bad handle leaves the box as it was.
int GetRgnBox(HRGN rgn, RECT* box) {
  auto* r = Rgn(rgn);
  if (!r || !box) return ERROR;
  int t = TypeOf(r);
  if (t == NULLREGION) {
    *box = RECT{};
  } else {
    const pixman_box32_t* e = pixman_region32_extents(r);
    *box = RECT{e->x1, e->y1, e->x2, e->y2};
  }
  return t;
}

// Right and bottom edges lie outside: a region from 0,0 to 10,10 contains 9,9 but not 10,10.
BOOL PtInRegion(HRGN rgn, int x, int y) {
  auto* r = Rgn(rgn);
  return r && pixman_region32_contains_point(r, x, y, nullptr) ? TRUE : FALSE;
}

BOOL RectInRegion(HRGN rgn, const RECT* rc) {
  auto* r = Rgn(rgn);
  if (!r || !rc || rc->IsEmpty()) return FALSE;
  pixman_box32_t b{rc->left, rc->top, rc->right, rc->bottom};
  // Partial overlap is enough; the rectangle need not lie wholly inside.
  return pixman_region32_contains_rectangle(r, &b) != PIXMAN_REGION_OUT ? TRUE : FALSE;
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto* ra = Rgn(a);
  auto* rb = Rgn(b);
  if (!ra || !rb) return ERROR;
  if (pixman_region32_equal(ra, rb)) return TRUE;
  // pixman may band the same set differently (an in-place intersection keeps
  // bands a fresh one merges), so compare the sets themselves.
  pixman_region32_t d;
  pixman_region32_init(&d);
  // Two sets are equal when neither has a part outside the other, so both differences must be
  // empty. The second is computed only if the first is.
  pixman_region32_subtract(&d, ra, rb);
  bool same = !pixman_region32_not_empty(&d);
  if (same) {
    pixman_region32_subtract(&d, rb, ra);
    same = !pixman_region32_not_empty(&d);
  }
  pixman_region32_fini(&d);
  return same ? TRUE : FALSE;
}

DWORD GetRegionData(HRGN rgn, DWORD size, RGNDATA* data) {
  auto* r = Rgn(rgn);
  if (!r) return 0;
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(r, &n);
  DWORD need = DWORD(sizeof(RGNDATAHEADER) + size_t(n) * sizeof(RECT));
  // Call once without a buffer to learn the size, then again with one. A buffer that is too small
  // is left untouched and the needed size returned, so compare the result with the size passed.
  if (!data || size < need) return need;
  RGNDATAHEADER h;
  h.nCount = DWORD(n);
  h.nRgnSize = DWORD(size_t(n) * sizeof(RECT));
  GetRgnBox(rgn, &h.rcBound);
  std::memcpy(&data->rdh, &h, sizeof h);
  auto* out = reinterpret_cast<char*>(data) + sizeof(RGNDATAHEADER);
  for (int i = 0; i < n; ++i) {
    RECT rc{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2};
    std::memcpy(out + size_t(i) * sizeof(RECT), &rc, sizeof rc);
  }
  return need;
}

std::vector<RECT> GetRegionRects(HRGN rgn) {
  std::vector<RECT> out;
  auto* r = Rgn(rgn);
  if (!r) return out;
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(r, &n);
  out.reserve(size_t(n));
  for (int i = 0; i < n; ++i) out.push_back(RECT{boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2});
  return out;
}

// ---- TRegion ----

TRegion::TRegion() : rgn_(CreateRectRgn(0, 0, 0, 0)) {}
TRegion::TRegion(const RECT& r) : rgn_(CreateRectRgnIndirect(&r)) {}
TRegion::TRegion(int l, int t, int r, int b) : rgn_(CreateRectRgn(l, t, r, b)) {}
// Takes over ownership of a valid region, which the caller must no longer delete. Any other handle
// gives an empty region.
TRegion TRegion::Adopt(HRGN rgn) { return Rgn(rgn) ? TRegion(rgn) : TRegion(); }
// Starts from an empty region, so copying a moved-from object, whose handle is null, yields an
// empty one.
TRegion::TRegion(const TRegion& o) : rgn_(CreateRectRgn(0, 0, 0, 0)) {
  CombineRgn(rgn_, o.rgn_, nullptr, RGN_COPY);
}
TRegion::TRegion(TRegion&& o) noexcept : rgn_(o.rgn_) { o.rgn_ = nullptr; }
TRegion& TRegion::operator=(const TRegion& o) {
  if (this != &o) {
    if (!rgn_) rgn_ = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(rgn_, o.rgn_, nullptr, RGN_COPY);
  }
  return *this;
}
TRegion& TRegion::operator=(TRegion&& o) noexcept {
  // The old region passes to o and is freed when o is destroyed or reassigned by copy-free means
  // such as another move into a temporary.
  std::swap(rgn_, o.rgn_);
  return *this;
}
TRegion::~TRegion() {
  if (rgn_) DeleteObject(rgn_);
}
// Hands the region to the caller, who must delete it, and leaves a fresh empty one here.
HRGN TRegion::Release() {
  HRGN r = rgn_;
  rgn_ = CreateRectRgn(0, 0, 0, 0);
  return r;
}
// A moved-from region is revived on first use.
static HRGN Live(HRGN& r) {
  if (!r) r = CreateRectRgn(0, 0, 0, 0);
  return r;
}
void TRegion::Clear() { SetRectRgn(Live(rgn_), 0, 0, 0, 0); }
void TRegion::SetRect(const RECT& r) { SetRectRgn(Live(rgn_), r.left, r.top, r.right, r.bottom); }
int TRegion::And(const TRegion& o) { return CombineRgn(Live(rgn_), rgn_, o.rgn_, RGN_AND); }
int TRegion::Or(const TRegion& o) { return CombineRgn(Live(rgn_), rgn_, o.rgn_, RGN_OR); }
int TRegion::Diff(const TRegion& o) { return CombineRgn(Live(rgn_), rgn_, o.rgn_, RGN_DIFF); }
int TRegion::Xor(const TRegion& o) { return CombineRgn(Live(rgn_), rgn_, o.rgn_, RGN_XOR); }
int TRegion::And(const RECT& r) { return And(TRegion(r)); }
int TRegion::Or(const RECT& r) { return Or(TRegion(r)); }
int TRegion::Diff(const RECT& r) { return Diff(TRegion(r)); }
void TRegion::Offset(int dx, int dy) { OffsetRgn(Live(rgn_), dx, dy); }
int TRegion::Type() const {
  auto* r = Rgn(rgn_);
  return r ? TypeOf(r) : NULLREGION;
}
RECT TRegion::Box() const {
  RECT b{};
  if (rgn_) GetRgnBox(rgn_, &b);
  return b;
}
bool TRegion::IsEmpty() const { return Type() == NULLREGION; }
bool TRegion::Contains(int x, int y) const { return PtInRegion(rgn_, x, y); }
bool TRegion::Meets(const RECT& r) const { return RectInRegion(rgn_, &r); }
// An empty rectangle equals an empty region wherever it lies. Otherwise the region must be a
// single rectangle, for only then does its box describe it fully.
bool TRegion::Equals(const RECT& r) const {
  if (r.IsEmpty()) return IsEmpty();
  return Type() == SIMPLEREGION && Box() == r;
}
std::vector<RECT> TRegion::Rects() const { return GetRegionRects(rgn_); }
bool operator==(const TRegion& a, const TRegion& b) {
  // A moved-from object counts as empty, so it equals another moved-from or empty region.
  if (!a.rgn_ || !b.rgn_) return a.IsEmpty() && b.IsEmpty();
  return EqualRgn(a.rgn_, b.rgn_) == TRUE;
}

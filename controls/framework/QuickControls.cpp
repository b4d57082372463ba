/*
 * Paints trees of windowed and windowless controls through the window of one root, without
 * flicker. RebuildPaintList orders a container's items front to back and gives each only the area
 * that opaque items above it leave free; PaintWindowed walks that list from the back through
 * PaintListItem into a scratch surface and copies the result out. Moving, restacking or restyling
 * a control marks its root's list invalid, and the next paint or child invalidation rebuilds it
 * unless it is locked. The same lists trim invalidations and scrolls to what is visible.
 */
#include "controls/framework/QuickControls.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/framework/QuickTimers.h"
#include "controls/framework/TouchTools.h"
#include "platform/classlib/Forms.h"
#include "platform/classlib/TypInfo.h"
#include "platform/winsys/Clipboard.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Gdi.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/TouchInput.h"
#include "platform/winsys/Window.h"

namespace {

// The process-wide owners of the last genuine right press and of the Quick
// capture; cleared by a control that goes.
TControl* gRightClickOwner = nullptr;
TControl* gQuickCapture = nullptr;

// The negated value still fits in 32 bits, which Invalidate relies on when it limits a rectangle
// to plus or minus this.
constexpr int32_t kHuge = 2147483647;

// Disjoint input gives an empty rectangle, not an inverted one: {0,0,10,10} with {20,0,30,10}
// first yields {20,0,10,10} and is then collapsed to {20,0,20,0}.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.IsEmpty()) r = {r.left, r.top, r.left, r.top};
  return r;
}

// Right and bottom edges are exclusive, so {0,0,10,10} and {10,0,20,10} only touch and do not
// meet. An empty rectangle meets nothing.
bool Meets(const RECT& a, const RECT& b) {
  return !a.IsEmpty() && !b.IsEmpty() && a.left < b.right && b.left < a.right && a.top < b.bottom &&
         b.top < a.bottom;
}

RECT Moved(RECT r, int dx, int dy) {
  // Limited, not wrapped: the whole-control rectangle may be moved too.
  auto m = [](LONG v, int d) { return LONG(std::clamp<int64_t>(int64_t(v) + d, INT32_MIN, INT32_MAX)); };
  return {m(r.left, dx), m(r.top, dy), m(r.right, dx), m(r.bottom, dy)};
}

// The word a control holds itself (its canvas holds the copy).
uint32_t OwnQuickFlags(TControl* c) {
  if (auto* g = dynamic_cast<TQuickGraphicControl*>(c)) return g->QuickFlags();
  if (auto* w = dynamic_cast<TQuickWinControl*>(c)) return w->QuickFlags();
  // A control of neither Quick class can still carry flags through this interface; others read as
  // 0.
  if (auto* f = dynamic_cast<IQuickFlagsForm*>(c)) return f->FormQuickFlags();
  return 0;
}

// Asking creates the list if the canvas has none, and a canvas with a list is painted buffered by
// PaintWindowed. Code that must not cause this uses HasPaintList or PaintListIfAny.
TQuickPaintList* ListOf(TControl* c) {
  TQuickControlCanvasEx* cv = QuickCanvasOf(c);
  return cv ? cv->PaintList() : nullptr;
}

bool WindowShowing(TWinControl* w) {
  return w && w->HandleAllocated() && IsWindowVisible(w->WindowHandle());
}

// Rebuilds a root's list from its outside rectangle.
void RebuildRoot(TWinControl* root) {
  TQuickPaintList* list = ListOf(root);
  if (!list) return;
  RECT r = root->GetRect_Outside();
  // The remaining area begins as the whole outside rectangle and shrinks as opaque items are
  // listed. It needs a slot of its own, because RebuildPaintList empties slot 0 of this same list
  // for its scratch work.
  HRGN remaining = list->WorkRgn(3);
  SetRectRgn(remaining, r.left, r.top, r.right, r.bottom);
  RebuildPaintList(root, nullptr, remaining, r);
}

// The list of the root above a container, brought up to date unless locked.
TQuickPaintList* CurrentRootList(TControl* root) {
  auto* w = dynamic_cast<TWinControl*>(root);
  TQuickPaintList* list = w ? ListOf(w) : nullptr;
  // While the list is locked its items may be stale. Null tells the caller to do without it and
  // use the untrimmed rectangle.
  if (!list || list->LockCount > 0) return nullptr;
  if (!list->Valid) RebuildRoot(w);
  return list;
}

// For a hidden container: the lists of embedded descendants become empty but valid, so
// FindItemClip finds nothing visible there. Children with their own root are left alone, since
// their lists do not depend on this one.
void ClearListsBelow(TWinControl* container) {
  for (int i = container->ControlCount() - 1; i >= 0; --i) {
    auto* w = dynamic_cast<TWinControl*>(container->Controls(i));
    if (!w) break;  // windowed children come last
    if (!IsEmbedded(w)) continue;
    if (TQuickPaintList* l = ListOf(w)) {
      l->Clear();
      l->Valid = 1;
    }
    ClearListsBelow(w);
  }
}

// The rectangles of a region into a reused buffer.
std::span<const RECT> RegionRects(HRGN rgn, std::vector<uint8_t>& buffer) {
  // The first call only asks for the size. The buffer grows but does not shrink, and the returned
  // span points into it, so the span holds only until the buffer is next filled.
  DWORD need = GetRegionData(rgn, 0, nullptr);
  if (need == 0) return {};
  if (buffer.size() < need) buffer.resize(need);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  if (GetRegionData(rgn, DWORD(buffer.size()), data) == 0) return {};
  return {reinterpret_cast<const RECT*>(data->Buffer), data->rdh.nCount};
}

// A Quick canvas gets the surface and, unless it is surface-only, the DC. Another kind of canvas
// can take only the DC.
void AttachCanvas(TControl* c, TDIB* surf, HDC target) {
  if (TQuickControlCanvasEx* cv = QuickCanvasOf(c)) {
    cv->SetDIB(surf);
    cv->SetHandle((cv->QuickFlags & qfSurfaceOnly) ? nullptr : target);
  } else if (TCanvas* canvas = c->Canvas()) {
    canvas->SetHandle(target);
  }
}

void DetachCanvas(TControl* c) {
  if (TQuickControlCanvasEx* cv = QuickCanvasOf(c)) {
    cv->SetDIB(nullptr);
    // If the offered DC was taken, this puts back its origin and clip before the handle is cleared
    // below.
    cv->WithdrawDC();
  }
  if (TCanvas* canvas = c->Canvas()) canvas->SetHandle(nullptr);
}

// Points a control's canvas at a scratch surface and its DC (Into) and back.
// An offered DC that was taken keeps its state; only the handle is swapped.
void Retarget(TControl* c, TDIB* surf, HDC dc, bool Into) {
  TQuickControlCanvasEx* cv = QuickCanvasOf(c);
  if (!cv) {
    if (TCanvas* canvas = c->Canvas()) canvas->SetHandle(dc);
    return;
  }
  static_assert(sizeof(HDC) == sizeof(void*));
  cv->SetDIB(surf);
  // A surface-only canvas had its surface exchanged above and holds no DC that would need
  // swapping.
  if (cv->QuickFlags & qfSurfaceOnly) return;
  if (Into) {
    cv->SetSwappedHandle(dc);
  } else {
    cv->RestoreSwappedHandle();
  }
}

// The item itself at full opacity: a nested root paint, the overlay pass or Paint.
void PaintItemDirect(TControl* c, int32_t kind, TDIB* surf, HDC target) {
  if (kind == pkEmbedded) {
    // The nested control receives the DC and surface in its own coordinates and enters
    // PaintWindowed through its given-surface branch.
    c->Perform(WM_PAINT, WPARAM(target), LPARAM(surf));
  } else if (kind == pkOverlay) {
    TQuickControlCanvasEx* cv = QuickCanvasOf(c);
    // OverlayPass lets Paint tell the overlay pass from the background pass of the same control.
    // It is cleared on an exception too, or the next background pass would be mistaken for an
    // overlay.
    if (cv) cv->OverlayPass = true;
    try {
      c->Paint();
    } catch (...) {
      if (cv) cv->OverlayPass = false;
      throw;
    }
    if (cv) cv->OverlayPass = false;
  } else {
    c->Paint();
  }
}

// Scratch surfaces are reused, so an origin or clip left in the DC would shift or cut what the
// next user draws. Memory images are passed over, as PaintRootToDIB also takes no DC from them.
void ResetSurfaceDC(TDIB* d) {
  if (d->MemoryImage()) return;
  HDC dc = d->DC();
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SelectClipRgn(dc, nullptr);
}

// One item with the surface clipped to the current clip: full opacity paints
// straight, translucent ones go through a scratch surface blended back.
void PaintItem(TControl* c, int32_t kind, TDIB* surf, HDC target) {
  // From 256 up the item is opaque, 1 to 255 is blended, and below 1 nothing is drawn. A kind with
  // bit 2 set is painted directly whatever its alpha.
  const int32_t alpha = c->PaintAlpha();
  if (alpha > 255 || (kind & 2)) {
    PaintItemDirect(c, kind, surf, target);
    return;
  }
  // Blending needs pixels to mix with, so a translucent item is not drawn when there is no
  // surface.
  if (alpha < 1 || !surf) return;
  const RECT cr = surf->ClipRect();
  if (cr.IsEmpty()) return;
  TDIB* tmp = AcquireScratchDIB(cr.right - cr.left, cr.bottom - cr.top, false);
  HDC tdc = nullptr;
  try {
    // The scratch surface covers only the clip, and its origin is moved so that the item can go on
    // using its own coordinates: (cr.left, cr.top) is the scratch's first pixel.
    tmp->MoveOrigin(-cr.left, -cr.top, 1);
    // What lies below is copied in first. The item then paints over a real background, and pixels
    // it leaves alone blend back as they were.
    surf->DrawTo(tmp, cr.left, cr.top, cr);
    if (target) {
      tdc = tmp->DC();
      SetWindowOrgEx(tdc, cr.left, cr.top, nullptr);
    }
    Retarget(c, tmp, tdc, true);
    PaintItemDirect(c, kind, tmp, tdc);
  } catch (...) {
    // The canvas must stop pointing at the scratch surface before that surface is released.
    Retarget(c, surf, target, false);
    ResetSurfaceDC(tmp);
    ReleaseScratchDIB(tmp);
    throw;
  }
  Retarget(c, surf, target, false);
  tmp->BlendTo(surf, cr.left, cr.top, cr, -alpha);
  ResetSurfaceDC(tmp);
  ReleaseScratchDIB(tmp);
}

// Step 7 of the root paint for one item. The surface's local coordinates and
// the target's logical coordinates are the container's on entry.
void PaintListItem(TQuickPaintList* list, const TQuickPaintItem& it, const RECT& clip, TDIB* surf,
                   HDC target) {
  // Only the part of the item inside the area being painted matters; an empty part ends the work
  // before any DC or surface state is changed.
  const RECT box = Intersect(it.Bounds, clip);
  if (box.IsEmpty()) return;
  TControl* c = it.Control;
  POINT org{};
  HRGN savedClip = nullptr;
  int hadClip = 0;
  // Items with a Quick canvas, except embedded controls, are only offered the DC. The canvas sets
  // clip and origin when drawing code first asks for a handle, so a control that draws on the
  // surface alone costs no DC calls.
  TQuickControlCanvasEx* lazy = it.Kind != pkEmbedded ? QuickCanvasOf(c) : nullptr;
  if (target && lazy) {
    GetWindowOrgEx(target, &org);
    if (!(lazy->QuickFlags & qfSurfaceOnly)) lazy->OfferDC(target, org, {it.OffsetX, it.OffsetY}, it.Bounds, it.Region);
  } else if (target) {
    GetWindowOrgEx(target, &org);
    // No lazy offer is possible here, so the clip is saved now and narrowed at once.
    savedClip = list->WorkRgn(2);
    hadClip = GetClipRgn(target, savedClip);
    if (it.Region) {
      HRGN dev = list->WorkRgn(1);
      CombineRgn(dev, it.Region, nullptr, RGN_COPY);
      // The region is in the container's logical coordinates, but clip regions are in device
      // coordinates. With a window origin of (40, 20), a left edge at 50 becomes 10.
      OffsetRgn(dev, -org.x, -org.y);
      ExtSelectClipRgn(target, dev, RGN_AND);
    } else {
      IntersectClipRect(target, it.Bounds.left, it.Bounds.top, it.Bounds.right, it.Bounds.bottom);
    }
    // Makes the item's (0, 0) fall on its place in the container: origin 40 and offset 50 give
    // -10, so item x 0 lands on device x 10, where container x 50 was.
    SetWindowOrgEx(target, org.x - it.OffsetX, org.y - it.OffsetY, nullptr);
  }
  RECT savedSurfClip{};
  if (surf) {
    savedSurfClip = surf->ClipRect();
    surf->MoveOrigin(it.OffsetX, it.OffsetY, 1);
    // After the origin has moved, the surface speaks the item's coordinates, so the box must be
    // moved by the negative offset before the two are intersected.
    surf->SetClipRect(Intersect(surf->ClipRect(), Moved(box, -it.OffsetX, -it.OffsetY)), 1);
  }
  auto restore = [&] {
    DetachCanvas(c);
    if (surf) {
      // The origin goes back before the clip, because the saved clip was read in the container's
      // coordinates.
      surf->MoveOrigin(-it.OffsetX, -it.OffsetY, 1);
      surf->SetClipRect(savedSurfClip, 1);
    }
    if (lazy) {
      lazy->WithdrawDC();
    } else if (target) {
      SetWindowOrgEx(target, org.x, org.y, nullptr);
      // GetClipRgn answers 1 only when there was a clip region. Otherwise null removes the clip,
      // as there was none before.
      SelectClipRgn(target, hadClip == 1 ? savedClip : nullptr);
    }
  };
  try {
    const bool empty = surf ? surf->ClipIsEmpty() : box.IsEmpty();
    if (!empty) {
      if (lazy)
        lazy->SetDIB(surf);
      else
        AttachCanvas(c, surf, target);
      // Surface drawing honours one clip rectangle: a control that asks for it,
      // and every item whose visible part is not a rectangle, paints once per
      // rectangle so that nothing under an opaque control is written. Each
      // item keeps its own kind (an overlay stays an overlay).
      const bool perRect = it.Kind != pkEmbedded && surf &&
                           (it.Region || (GetQuickFlags(c) & qfClipRects) != 0);
      // One pass is enough when the visible part is a single rectangle and the control does not
      // ask for separate ones. A 100 x 100 control with an opaque 20 x 20 sibling over its middle
      // has a visible region of four rectangles, and so is painted four times.
      if (!perRect) {
        PaintItem(c, it.Kind, surf, target);
      } else {
        HRGN parts = list->WorkRgn(1);
        if (it.Region)
          CombineRgn(parts, it.Region, nullptr, RGN_COPY);
        else
          SetRectRgn(parts, it.Bounds.left, it.Bounds.top, it.Bounds.right, it.Bounds.bottom);
        HRGN boxRgn = list->WorkRgn(0);
        SetRectRgn(boxRgn, box.left, box.top, box.right, box.bottom);
        // The parts stay in the container's coordinates and are limited to the box, so rectangles
        // outside the current paint cost no Paint call.
        CombineRgn(parts, parts, boxRgn, RGN_AND);
        std::span<const RECT> rects = RegionRects(parts, list->RectBuffer());
        if (rects.empty()) {
          PaintItem(c, it.Kind, surf, target);  // unreadable: once in all
        } else {
          // Each pass starts from this unchanged clip. Intersecting with the clip of the pass
          // before would leave nothing for the second rectangle.
          const RECT itemClip = surf->ClipRect();
          // The buffer may be reused by nested lists only, never by this one.
          for (size_t i = 0; i < rects.size(); ++i) {
            const RECT r = Intersect(itemClip, Moved(rects[i], -it.OffsetX, -it.OffsetY));
            if (r.IsEmpty()) continue;
            surf->SetClipRect(r, 1);
            PaintItem(c, it.Kind, surf, target);
          }
        }
      }
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

}  // namespace

TOpenMenuGate OpenMenuGate;

// Returns true when the message has been answered here, and the caller must then not pass it on.
bool BlockGesturesForMenu(TWinControl* Control, TMessage& Message) {
  if (!OpenMenuGate.BlocksGestures || !Control->HandleAllocated() || !OpenMenuGate.BlocksGestures(Control))
    return false;
  // Id 0 with nothing wanted and the block flag set addresses all gestures of the window at once.
  const GESTURECONFIG all{0, 0, 1};
  SetGestureConfig(Control->WindowHandle(), 0, 1, &all, sizeof all);
  Message.Result = 0;
  return true;
}

// ---------------------------------------------------------------- paint list

TQuickPaintList::TQuickPaintList() : TBufList(int(sizeof(TQuickPaintItem)), true) {}

TQuickPaintList::~TQuickPaintList() {
  Clear();
  for (HRGN& r : FWork)
    if (r) DeleteObject(std::exchange(r, nullptr));
}

// Regions are created on first use and live as long as the list. The slots are shared by role: 0
// is scratch while building and the item box while painting, 1 holds shifted or split copies, 2 a
// saved clip or the update region, 3 the remaining area. Before borrowing one, check that no
// caller still needs its contents.
HRGN TQuickPaintList::WorkRgn(int Index) {
  HRGN& r = FWork[Index];
  if (!r) r = CreateRectRgn(0, 0, 0, 0);
  return r;
}

// The items own their regions, so these are deleted before the count drops and the handles are
// lost. Valid is not touched; the caller sets it.
void TQuickPaintList::Clear() {
  for (int i = 0; i < Count(); ++i)
    if (HRGN& r = Item(i)->Region) DeleteObject(std::exchange(r, nullptr));
  SetCount(0);
  if (BaseClip) DeleteObject(std::exchange(BaseClip, nullptr));
}

// Expects to be called front to back. The item gets the part of Rect that is still in Remaining,
// and its opaque area is then taken out of Remaining so that later items do not draw there. If an
// opaque sibling covers the right 40 of 100 columns, Bounds ends at column 60 and no region is
// needed; a covered corner gives a Region instead.
void TQuickPaintList::AddItem(TControl* Control, POINT Offset, const RECT& Rect, HRGN Remaining,
                              HRGN Scratch, int32_t Kind) {
  if (Rect.IsEmpty() || !RectInRegion(Remaining, &Rect)) return;
  SetRectRgn(Scratch, Rect.left, Rect.top, Rect.right, Rect.bottom);
  const int type = CombineRgn(Scratch, Scratch, Remaining, RGN_AND);
  // A wholly covered item is not listed, which FindItemClip later reads as nothing visible.
  if (type == NULLREGION || type == ERROR) return;
  auto* it = static_cast<TQuickPaintItem*>(NewItem());
  it->Control = Control;
  it->OffsetX = Offset.x;
  it->OffsetY = Offset.y;
  it->Kind = Kind;
  it->Region = nullptr;
  // With a null Region, Bounds is exactly the visible part; with a Region it is only the box
  // around it.
  GetRgnBox(Scratch, &it->Bounds);
  if (type != SIMPLEREGION) {
    it->Region = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(it->Region, Scratch, nullptr, RGN_COPY);
  }
  // Kinds with bit 1 or bit 8 hide nothing by themselves, so Remaining stays as it is.
  if (Kind & 9) return;
  // The opaque area comes in the control's own coordinates and is limited to Rect, so a control
  // cannot hide anything outside the rectangle it was listed with.
  RECT o = Intersect(Moved(Control->GetRect_Opacity(), Offset.x, Offset.y), Rect);
  if (o.IsEmpty()) return;
  SetRectRgn(Scratch, o.left, o.top, o.right, o.bottom);
  CombineRgn(Remaining, Remaining, Scratch, RGN_DIFF);
}

// Trims Rect, given in the container's coordinates, to what the control's first item shows. Only
// with icRegion is Region set, and the caller must then delete it; Rect is its bounding box. A
// control that is not listed gives icNothingVisible, so the list must be current when this is
// called.
TItemClip TQuickPaintList::FindItemClip(TControl* Control, RECT& Rect, HRGN& Region) const {
  Region = nullptr;
  for (int i = 0; i < Count(); ++i) {
    const TQuickPaintItem* it = Item(i);
    if (it->Control != Control) continue;
    if (!it->Region) {
      Rect = Intersect(Rect, it->Bounds);
      return Rect.IsEmpty() ? icNothingVisible : icRect;
    }
    HRGN r = CreateRectRgnIndirect(&Rect);
    // ERROR is 0 and NULLREGION is 1, so one comparison covers both a failure and an empty result.
    if (CombineRgn(r, r, it->Region, RGN_AND) <= NULLREGION) {
      DeleteObject(r);
      Rect = {Rect.left, Rect.top, Rect.left, Rect.top};
      return icNothingVisible;
    }
    GetRgnBox(r, &Rect);
    Region = r;
    return icRegion;
  }
  Rect = {Rect.left, Rect.top, Rect.left, Rect.top};
  return icNothingVisible;
}

// ---------------------------------------------------------------- canvas

const TClassInfo TQuickControlCanvasEx::StaticClass{.ClassName = "TQuickControlCanvasEx",
                                                    .Parent = &TControlCanvas::StaticClass};

TQuickControlCanvasEx::TQuickControlCanvasEx() : DispMetrics(DefaultMetrics) {}

TQuickControlCanvasEx::~TQuickControlCanvasEx() {
  // Must come before the regions are deleted, because withdrawing a taken DC may select the saved
  // clip back into it.
  WithdrawDC();
  delete FPaintList;
  if (FSavedClip) DeleteObject(FSavedClip);
  if (FDeviceClip) DeleteObject(FDeviceClip);
}

// Nothing in the DC changes yet; CreateHandle applies these values if a handle is asked for.
// Region is borrowed from the list item, so the offer has to be withdrawn before that item is
// cleared.
void TQuickControlCanvasEx::OfferDC(HDC DC, POINT Origin, POINT Offset, const RECT& Bounds, HRGN Region) {
  WithdrawDC();
  FOfferDC = DC;
  FOffered = true;
  FOfferOrigin = Origin;
  FOfferOffset = Offset;
  FOfferBounds = Bounds;
  FOfferRegion = Region;
}

void TQuickControlCanvasEx::WithdrawDC() {
  if (!FOffered) return;
  FOffered = false;
  // A DC that was never asked for was not changed, so only the note of it has to be dropped. A
  // taken one gets back the origin and clip it had when offered.
  if (FTaken) {
    FTaken = false;
    TControlCanvas::SetHandle(nullptr);
    SetWindowOrgEx(FOfferDC, FOfferOrigin.x, FOfferOrigin.y, nullptr);
    SelectClipRgn(FOfferDC, FHadClip == 1 ? FSavedClip : nullptr);
  }
  FOfferDC = nullptr;
}

void TQuickControlCanvasEx::SetSwappedHandle(HDC DC) {
  // A second swap is ignored, so FSwappedFrom keeps the handle from before the first one.
  if (FSwapped) return;
  FSwapped = true;
  FSwappedFrom = FHandle;
  // While swapped no offer is taken: the scratch DC has its own origin.
  FSwappedOffered = FOffered && !FTaken;
  if (FSwappedOffered) FOffered = false;
  TControlCanvas::SetHandle(DC);
}

void TQuickControlCanvasEx::RestoreSwappedHandle() {
  if (!FSwapped) return;
  FSwapped = false;
  // This is the taken DC, or null if the offer was still open. In the latter case the offer is
  // opened again, and drawing after the blend can still take it.
  TControlCanvas::SetHandle(FSwappedFrom);
  if (FSwappedOffered) FOffered = true;
  FSwappedFrom = nullptr;
  FSwappedOffered = false;
}

// Reached when drawing code needs a handle and the canvas has none. An open offer is taken here,
// once; without an offer the inherited way applies.
void TQuickControlCanvasEx::CreateHandle() {
  if (!FOffered) {
    TControlCanvas::CreateHandle();
    return;
  }
  if (FTaken || !FOfferDC) return;
  HDC dc = FOfferDC;
  if (!FSavedClip) FSavedClip = CreateRectRgn(0, 0, 0, 0);
  // The clip is saved before it is narrowed, since WithdrawDC has no other way to get it back.
  FHadClip = GetClipRgn(dc, FSavedClip);
  if (FOfferRegion) {
    if (!FDeviceClip) FDeviceClip = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(FDeviceClip, FOfferRegion, nullptr, RGN_COPY);
    // Clip regions are in device coordinates, so the container's origin is subtracted.
    OffsetRgn(FDeviceClip, -FOfferOrigin.x, -FOfferOrigin.y);
    ExtSelectClipRgn(dc, FDeviceClip, RGN_AND);
  } else {
    // This call reads logical coordinates and the bounds are the container's, so it has to run
    // before the origin is moved to the item below.
    IntersectClipRect(dc, FOfferBounds.left, FOfferBounds.top, FOfferBounds.right, FOfferBounds.bottom);
  }
  SetWindowOrgEx(dc, FOfferOrigin.x - FOfferOffset.x, FOfferOrigin.y - FOfferOffset.y, nullptr);
  FTaken = true;
  TControlCanvas::SetHandle(dc);
}

TQuickPaintList* TQuickControlCanvasEx::PaintList() {
  if (!FPaintList) FPaintList = new TQuickPaintList;
  return FPaintList;
}

void TQuickControlCanvasEx::AttachControl(TControl* AControl) {
  SetControl(AControl);
  // The canvas keeps a copy of the flags because the paint code reads them from there.
  // SetQuickFlags must keep both words equal afterwards.
  QuickFlags = AControl ? OwnQuickFlags(AControl) : 0;
}

// ---------------------------------------------------------------- free functions

TQuickControlCanvasEx* QuickCanvasOf(TControl* Control) {
  return Control ? dynamic_cast<TQuickControlCanvasEx*>(Control->Canvas()) : nullptr;
}

// Reads the canvas's copy, so a control without a Quick canvas gives 0 even if it holds flags
// itself; OwnQuickFlags reads that word.
uint32_t GetQuickFlags(TControl* Control) {
  TQuickControlCanvasEx* cv = QuickCanvasOf(Control);
  return cv ? cv->QuickFlags : 0;
}

void SetQuickFlags(TControl* Control, uint32_t Flags) {
  if (auto* g = dynamic_cast<TQuickGraphicControl*>(Control))
    g->SetQuickFlags(Flags);
  else if (auto* w = dynamic_cast<TQuickWinControl*>(Control))
    w->SetQuickFlags(Flags);
  else if (auto* f = dynamic_cast<IQuickFlagsForm*>(Control))
    f->SetFormQuickFlags(Flags);
}

bool IsWindowRoot(TControl* Control) {
  TQuickControlCanvasEx* cv = QuickCanvasOf(Control);
  return cv && (cv->QuickFlags & qfWindowRoot);
}

// Not the opposite of IsWindowRoot: a control without a Quick canvas is neither, and
// RebuildPaintList treats such a windowed child as a window that paints itself.
bool IsEmbedded(TControl* Control) {
  TQuickControlCanvasEx* cv = QuickCanvasOf(Control);
  return cv && !(cv->QuickFlags & qfWindowRoot);
}

void SetWindowRoot(TWinControl* Control, bool Root) {
  if (!Control) return;
  const uint32_t old = OwnQuickFlags(Control);
  // Becoming a root also turns on qfNoFlicker, and giving up the role leaves that flag set.
  const uint32_t flags = Root ? old | qfNoFlicker | qfWindowRoot : old & ~qfWindowRoot;
  if (flags == old) return;
  // FindPaintRoot gives different answers before and after the change, so both the former and the
  // new root's lists are marked.
  InvalidatePaintList(Control);
  SetQuickFlags(Control, flags);
  InvalidatePaintList(Control);
}

// Walks up to the nearest root and turns Point into its coordinates. A control at (10, 20) in a
// panel at (5, 5) of the root adds (15, 25); the root's own position is not added. With no root
// above, the control itself is returned and Point stays unchanged.
TControl* FindPaintRoot(TControl* Control, POINT* Point) {
  int dx = 0, dy = 0;
  for (TControl* c = Control; c; c = c->Parent()) {
    if (IsWindowRoot(c)) {
      if (Point) {
        Point->x += dx;
        Point->y += dy;
      }
      return c;
    }
    dx += c->Left();
    dy += c->Top();
  }
  return Control;
}

// Starts at the parent, so a control that is itself a root finds the next one up. Point is first
// brought into the parent's coordinates.
TControl* FindPaintRootAbove(TControl* Control, POINT* Point) {
  if (!Control || !Control->Parent()) return nullptr;
  if (Point) {
    Point->x += Control->Left();
    Point->y += Control->Top();
  }
  return FindPaintRoot(Control->Parent(), Point);
}

void InvalidatePaintList(TControl* Control) {
  if (!Control) return;
  TControl* root = FindPaintRoot(Control);
  // A list is marked only if there is one. Creating it here would switch the control to buffered
  // painting.
  if (TQuickControlCanvasEx* cv = QuickCanvasOf(root))
    if (cv->HasPaintList()) cv->PaintList()->Valid = 0;
}

// While the count is above zero the list is not rebuilt, and aligning is off as well. Calls nest,
// and each needs its UnlockPaintList. Unlocking does not mark the list invalid; a caller that
// changed something does that itself, as ChangeScale does.
void LockPaintList(TWinControl* Container) {
  if (!Container) return;
  if (TQuickPaintList* l = ListOf(FindPaintRoot(Container))) ++l->LockCount;
  Container->DisableAlign();
}

void UnlockPaintList(TWinControl* Container) {
  if (!Container) return;
  Container->EnableAlign();
  // The check keeps the count from going negative if the root found now is not the one that was
  // locked.
  if (TQuickPaintList* l = ListOf(FindPaintRoot(Container)))
    if (l->LockCount > 0) --l->LockCount;
}

// Redraws the whole outside rectangle without consulting the list, so it also works for a place
// the control is about to leave. SetBounds depends on this.
void RedrawInRoot(TControl* Control) {
  if (!Control) return;
  POINT p{};
  auto* root = dynamic_cast<TWinControl*>(FindPaintRoot(Control, &p));
  if (!WindowShowing(root)) return;
  RECT r = Moved(Control->GetRect_Outside(), p.x, p.y);
  if (r.IsEmpty()) return;
  // Child windows are left out because the root paints the embedded ones itself.
  RedrawWindow(root->WindowHandle(), &r, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
}

// Rect is in the container's coordinates. When a current list exists, only the visible part is
// invalidated, so a change under an opaque sibling causes no repaint. Otherwise the full rectangle
// is used, which may repaint too much but misses nothing.
void InvalidateChildRect(TWinControl* Container, TControl* Child, RECT Rect) {
  if (!Container) return;
  POINT p{};
  auto* root = dynamic_cast<TWinControl*>(FindPaintRoot(Container, &p));
  if (!WindowShowing(root)) return;
  HWND h = root->WindowHandle();
  if (!(root->ControlState() & csPaintCopy) && QuickCanvasOf(Container)) {
    // Called for its effect as well: a rebuild of the root also rebuilds the embedded containers
    // below it, and so the list read next is current.
    if (CurrentRootList(root)) {
      if (TQuickPaintList* list = QuickCanvasOf(Container)->PaintListIfAny()) {
        HRGN rgn = nullptr;
        switch (list->FindItemClip(Child, Rect, rgn)) {
          case icNothingVisible:
            return;  // covered, hidden or not listed: nothing to redraw
          case icRegion:
            // The region came back in the container's coordinates, and the window needs the
            // root's.
            OffsetRgn(rgn, p.x, p.y);
            RedrawWindow(h, nullptr, rgn, RDW_INVALIDATE | RDW_NOCHILDREN);
            DeleteObject(rgn);
            return;
          case icRect:
            break;
        }
      }
    }
  }
  Rect = Moved(Rect, p.x, p.y);
  if (Rect.IsEmpty()) return;
  RedrawWindow(h, &Rect, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
}

// Remaining, Update and Rect are all in this container's coordinates. Remaining is the area not
// yet hidden and shrinks along the way; Update is the root's base clip, from which child windows
// that paint themselves are cut out. The order of adding is the stacking order from the top:
// overlay, windowed children, windowless children, background.
void RebuildPaintList(TWinControl* Container, HRGN Update, HRGN Remaining, RECT Rect) {
  if (!Container || Container->HasState(csDestroying)) return;
  TQuickControlCanvasEx* cv = QuickCanvasOf(Container);
  if (!cv) return;
  TQuickPaintList* list = cv->PaintList();
  list->Clear();
  list->Valid = 1;
  // A hidden container ends with an empty but valid list, and so do its descendants, so nothing in
  // it is painted or invalidated.
  if (!Container->Visible()) {
    ClearListsBelow(Container);
    return;
  }
  HRGN scratch = list->WorkRgn(0);
  SetRectRgn(scratch, 0, 0, 0, 0);
  // Only the outermost call comes without an Update region. The list owns the region, and nested
  // calls cut from the same one through Update.
  if (!Update && (cv->QuickFlags & qfWindowRoot)) {
    list->BaseClip = Container->GetRgn_BaseClip();
    Update = list->BaseClip;
  }
  const RECT R = Intersect(RECT{0, 0, Container->Width(), Container->Height()}, Rect);
  if (cv->QuickFlags & qfOverlay)
    list->AddItem(Container, {0, 0}, Intersect(Container->GetRect_Outside(), R), Remaining, scratch, pkOverlay);
  const int n = Container->ControlCount();
  int i = n - 1;
  // Windowed children come last in the child list: top-most first.
  for (; i >= 0; --i) {
    auto* w = dynamic_cast<TWinControl*>(Container->Controls(i));
    // The first windowless child ends this loop; the next loop goes on from the same index.
    if (!w) break;
    const int L = w->Left(), T = w->Top();
    const RECT C = Intersect(Moved(w->GetRect_Outside(), L, T), R);
    if (IsEmbedded(w)) {
      // A hidden child is not listed, but the recursion below still runs so that its old list is
      // emptied.
      if (w->HandleAllocated() && w->Visible()) list->AddItem(w, {L, T}, C, Remaining, scratch, pkEmbedded);
      // A translucent child must not hide anything from its own container.
      HRGN rem = Remaining;
      if (w->PaintAlpha() <= 255) {
        // The child works on a copy, which is then dropped, so its opaque parts hide things within
        // it but not what shows through it. Scratch is free for this because the child uses slot 0
        // of its own list.
        CombineRgn(scratch, Remaining, nullptr, RGN_COPY);
        rem = scratch;
      }
      // The regions are shifted into the child's coordinates and back afterwards, not copied. For
      // an opaque child, Remaining therefore returns without the area its contents cover.
      OffsetRgn(rem, -L, -T);
      if (Update) OffsetRgn(Update, -L, -T);
      RebuildPaintList(w, Update, rem, Moved(C, -L, -T));
      OffsetRgn(rem, L, T);
      if (Update) OffsetRgn(Update, L, T);
    } else if (w->Visible() && Update) {
      // A window of its own (a root, or a foreign kind of control) paints itself.
      const RECT b = Intersect(w->BoundsRect(), C);
      if (!b.IsEmpty()) {
        SetRectRgn(scratch, b.left, b.top, b.right, b.bottom);
        // Its place leaves both regions: nothing is listed behind it, and the root's base clip
        // keeps the final copy from drawing over it.
        CombineRgn(Remaining, Remaining, scratch, RGN_DIFF);
        CombineRgn(Update, Update, scratch, RGN_DIFF);
      }
    }
  }
  for (; i >= 0; --i) {
    TControl* c = Container->Controls(i);
    // Skipped controls take nothing from Remaining, so what lies behind them is still painted.
    if (!c->Visible() || (GetQuickFlags(c) & qfUnpainted)) continue;
    const int L = c->Left(), T = c->Top();
    list->AddItem(c, {L, T}, Intersect(Moved(c->GetRect_Outside(), L, T), R), Remaining, scratch, pkWindowless);
  }
  // The background comes last and gets only what the children left free. As painting walks the
  // list backwards, it is drawn first.
  if (!(cv->QuickFlags & qfUnpainted))
    list->AddItem(Container, {0, 0}, Intersect(Container->GetRect_Outside(), R), Remaining, scratch, pkBackground);
  // When no child window was cut out, the base clip is just the full rectangle. Dropping it spares
  // PaintWindowed a clipping step at each paint.
  if (list->BaseClip && Update == list->BaseClip) {
    TRegion whole(Rect);
    if (EqualRgn(list->BaseClip, whole.Handle())) DeleteObject(std::exchange(list->BaseClip, nullptr));
  }
}

// Lends the DC to the control's canvas for one Paint and takes it back on an exception too. With a
// null DC nothing is painted, so callers that have only a surface call Paint themselves.
void PaintControlToDC(TControl* Control, HDC DC) {
  if (!Control || !DC || Control->HasState(csDestroying)) return;
  TCanvas* canvas = Control->Canvas();
  if (!canvas) return;
  canvas->SetHandle(DC);
  try {
    Control->Paint();
  } catch (...) {
    canvas->SetHandle(nullptr);
    throw;
  }
  canvas->SetHandle(nullptr);
}

namespace {

// The library's compatible path: background, then each windowless child
// through its own WM_PAINT.
void PaintCompatible(TWinControl* Control, TQuickControlCanvasEx* cv, const RECT& clip, TDIB* surf, HDC target) {
  // Windowed children come last, so the scan stops at the first one. Only visible windowless
  // children that touch the clip are kept.
  std::vector<TControl*> kids;
  for (int i = 0; i < Control->ControlCount(); ++i) {
    TControl* c = Control->Controls(i);
    if (dynamic_cast<TWinControl*>(c)) break;
    if (c->Visible() && Meets(c->BoundsRect(), clip)) kids.push_back(c);
  }
  HRGN saved = nullptr;
  int had = 0;
  if (target) {
    saved = CreateRectRgn(0, 0, 0, 0);
    had = GetClipRgn(target, saved);
    for (TControl* c : kids) {
      // Opaque children cover their place fully, so the background is not drawn there only to be
      // overpainted. Without a surface, transparent children are left out too, since PaintHandler
      // fetches the parent's background for those that buffer.
      const bool exclude = (c->ControlStyle() & csOpaque) || (!surf && (c->ControlStyle() & csQuickTransparent));
      if (exclude) {
        RECT b = c->BoundsRect();
        ExcludeClipRect(target, b.left, b.top, b.right, b.bottom);
      }
    }
  }
  RECT rest = clip;
  if (target) GetClipBox(target, &rest);
  // If the children cover the whole clip, the background is not painted at all.
  if (!rest.IsEmpty() && !(cv->QuickFlags & qfUnpainted)) {
    cv->SetDIB(surf);
    PaintControlToDC(Control, target);
    // PaintControlToDC does nothing without a DC, so a paint onto a surface alone is done here.
    if (!target && surf) Control->Paint();
    cv->SetDIB(surf);
  }
  // The places cut out for the background must be open again before the children are drawn into
  // them.
  if (target) SelectClipRgn(target, had == 1 ? saved : nullptr);
  for (TControl* c : kids) {
    POINT org{};
    RECT sc{};
    if (target) {
      GetWindowOrgEx(target, &org);
      // The origin moves first, so that the clip rectangle that follows can be given in the
      // child's own coordinates.
      SetWindowOrgEx(target, org.x - c->Left(), org.y - c->Top(), nullptr);
      IntersectClipRect(target, 0, 0, c->Width(), c->Height());
    }
    if (surf) {
      sc = surf->ClipRect();
      surf->MoveOrigin(c->Left(), c->Top(), 1);
      surf->IntersectClip(RECT{0, 0, c->Width(), c->Height()}, 1);
    }
    RECT box{0, 0, c->Width(), c->Height()};
    if (target) GetClipBox(target, &box);
    if (surf) box = Intersect(box, surf->ClipRect());
    if (!box.IsEmpty()) c->Perform(WM_PAINT, WPARAM(target), LPARAM(surf));
    if (surf) {
      surf->MoveOrigin(-c->Left(), -c->Top(), 1);
      surf->SetClipRect(sc, 1);
    }
    if (target) {
      SetWindowOrgEx(target, org.x, org.y, nullptr);
      // Each child starts from the clip found on entry, not from the one narrowed for its
      // neighbour.
      SelectClipRgn(target, had == 1 ? saved : nullptr);
    }
  }
  if (saved) DeleteObject(saved);
}

}  // namespace

// Answers WM_PAINT in three forms: LParam carries a surface when a parent list or PaintRootToDIB
// paints, WParam alone carries a DC, and with neither the window is painted through BeginPaint. In
// the last two, a buffered control draws into a scratch surface of the clip's size, which is
// copied out once at the end.
void PaintWindowed(TWinControl* Control, TMessage& Message) {
  TQuickControlCanvasEx* cv = QuickCanvasOf(Control);
  if (!cv) return;
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  TDIB* given = reinterpret_cast<TDIB*>(Message.LParam);
  Message.Result = 0;
  const bool buffered = (cv->QuickFlags & qfNoFlicker) || cv->HasPaintList();
  HWND h = Control->WindowHandle();
  PAINTSTRUCT ps;
  bool began = false;
  HRGN update = nullptr;
  RECT clip{};
  TQuickPaintList* list = buffered ? cv->PaintList() : cv->PaintListIfAny();
  if (given) {
    clip = given->ClipRect();
  } else if (dc) {
    if (buffered && h) {
      update = list->WorkRgn(2);
      if (GetUpdateRgn(h, update, FALSE) <= NULLREGION) update = nullptr;
    }
    GetClipBox(dc, &clip);
  } else {
    if (!h) return;
    // Found when the system sends the message to an embedded control's own window.
    if (FindPaintRoot(Control) != Control) {
      // Its root paints it; an empty paint cycle validates the window and its frame.
      PAINTSTRUCT vs;
      BeginPaint(h, &vs);
      EndPaint(h, &vs);
      return;
    }
    if (buffered) {
      update = list->WorkRgn(2);
      // The update region has to be read before BeginPaint, which validates the window and empties
      // it. A null update simply means no extra clipping.
      if (GetUpdateRgn(h, update, FALSE) <= NULLREGION) update = nullptr;
    }
    dc = BeginPaint(h, &ps);
    began = true;
    if (dc) GetClipBox(dc, &clip);
  }
  TDIB* created = nullptr;
  // Runs on success and on exceptions alike, so the scratch surface goes back and BeginPaint gets
  // its EndPaint. The surface is cleared from the canvas before release.
  auto finish = [&] {
    if (created) {
      cv->SetDIB(nullptr);
      ResetSurfaceDC(created);
      ReleaseScratchDIB(std::exchange(created, nullptr));
    }
    if (began) EndPaint(h, &ps);
  };
  try {
    if (!clip.IsEmpty() && !Control->HasState(csDestroying)) {
      TDIB* surf = nullptr;
      HDC target = dc;
      if (given) {
        surf = given;
      } else if (buffered) {
        // A locked list is left stale here, and the choice further down then falls on
        // PaintCompatible.
        if (!list->Valid && list->LockCount == 0) RebuildRoot(Control);
        if (list->BaseClip && dc) {
          // Keeps the places of child windows out of the copy. The clip box is read again because
          // it may have become smaller or empty, and it decides the size of the surface.
          ExtSelectClipRgn(dc, list->BaseClip, RGN_AND);
          GetClipBox(dc, &clip);
        }
        if (!clip.IsEmpty()) {
          created = AcquireScratchDIB(clip.right - clip.left, clip.bottom - clip.top, false);
          // A clip of {150, 60, 174, 72} needs a surface of only 24 x 12, whose first pixel
          // answers to (150, 60).
          created->MoveOrigin(-clip.left, -clip.top, 1);
          // A recycled surface keeps old pixels: start from nothing, as a new one would.
          created->FillRect(clip, 0, 256);
          target = created->DC();
          SetWindowOrgEx(target, clip.left, clip.top, nullptr);
          if (update) {
            HRGN u = list->WorkRgn(1);
            CombineRgn(u, update, nullptr, RGN_COPY);
            // The update region is in window coordinates, while the surface's DC starts at the
            // clip's corner.
            OffsetRgn(u, -clip.left, -clip.top);
            SelectClipRgn(target, u);
          }
          surf = created;
        }
      }
      if (!clip.IsEmpty()) {
        cv->SetDIB(surf);
        // A list that could not be brought up to date holds stale items: the
        // compatible path paints then.
        const bool useList = list && list->Valid && !(Control->ControlState() & csPaintCopy);
        if (!useList) {
          PaintCompatible(Control, cv, clip, surf, target);
        } else {
          // The list is ordered from the top, so walking it backwards draws the lowest item first.
          for (int i = list->Count() - 1; i >= 0; --i) {
            const TQuickPaintItem it = *list->Item(i);
            if (!Meets(it.Bounds, clip)) continue;
            PaintListItem(list, it, clip, surf, target);
          }
        }
        if (given) cv->SetDIB(nullptr);
        if (created) {
          cv->SetDIB(nullptr);
          // The moved origin and the update clip must be gone from the surface's DC before the
          // pixels are copied from it.
          ResetSurfaceDC(created);
          created->DrawToDC(dc, clip.left, clip.top, clip);
        }
      }
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

// Paints the whole root, placed so that Control's corner falls on (X, Y) of the surface. What lies
// around and over the control is therefore drawn as well.
void PaintRootToDIB(TControl* Control, TDIB* DIB, int X, int Y) {
  if (!Control || !DIB) return;
  POINT p{};
  auto* root = dynamic_cast<TWinControl*>(FindPaintRoot(Control, &p));
  if (!root || !QuickCanvasOf(root)) return;
  TQuickPaintList* list = ListOf(root);
  if (!list->Valid && list->LockCount == 0) RebuildRoot(root);
  // With the control at (30, 40) in the root and X = Y = 0, the shift is (-30, -40), and the
  // root's (30, 40) lands on the surface's corner.
  const int dx = X - p.x, dy = Y - p.y;
  DIB->MoveOrigin(dx, dy, 1);
  HDC dc = nullptr;
  POINT org{};
  // A memory image gets no DC, and the root then draws on the surface alone.
  if (!DIB->MemoryImage()) {
    dc = DIB->DC();
    GetWindowOrgEx(dc, &org);
    SetWindowOrgEx(dc, org.x - dx, org.y - dy, nullptr);
  }
  try {
    root->Perform(WM_PAINT, WPARAM(dc), LPARAM(DIB));
  } catch (...) {
    // The caller's surface and DC get their origins back even when painting fails.
    if (dc) SetWindowOrgEx(dc, org.x, org.y, nullptr);
    DIB->MoveOrigin(-dx, -dy, 1);
    throw;
  }
  if (dc) SetWindowOrgEx(dc, org.x, org.y, nullptr);
  DIB->MoveOrigin(-dx, -dy, 1);
}

// Paints this one control without parent, siblings or list. PaintAlpha is not applied, because
// Paint is called directly.
void PaintGraphicToDIB(TControl* Control, TDIB* DIB, int X, int Y) {
  if (!Control || !DIB) return;
  TQuickControlCanvasEx* cv = QuickCanvasOf(Control);
  const RECT savedClip = DIB->ClipRect();
  DIB->MoveOrigin(X, Y, 1);
  // The outside rectangle is in the control's coordinates, so the origin has to be moved before it
  // is applied.
  DIB->IntersectClip(Control->GetRect_Outside(), 1);
  TDIB* old = cv ? cv->DIB() : nullptr;
  if (cv) cv->SetDIB(DIB);
  const TControlState state = Control->ControlState();
  // The flag marks a paint outside the normal window cycle; PaintWindowed and InvalidateChildRect
  // pass over the list when they see it.
  Control->SetControlState(state | csPaintCopy);
  auto restore = [&] {
    Control->SetControlState(state);
    // The surface from before is put back, not null, because the control may already be in the
    // middle of another paint.
    if (cv) cv->SetDIB(old);
    DIB->MoveOrigin(-X, -Y, 1);
    DIB->SetClipRect(savedClip, 1);
  };
  try {
    if (!DIB->ClipIsEmpty()) Control->Paint();
  } catch (...) {
    restore();
    throw;
  }
  restore();
}

// Rect is in the control's coordinates. Bit 4 of Mode skips trimming to the visible part, bit 2
// repaints instead of moving pixels, and a value of 1 in the two low bits makes an area already
// waiting for repaint move along.
void ScrollInRoot(TWinControl* Control, RECT Rect, int DX, int DY, int Mode) {
  if (!Control || (DX == 0 && DY == 0) || !Control->IsVisibleOnScreen()) return;
  POINT p{};
  auto* root = dynamic_cast<TWinControl*>(FindPaintRoot(Control, &p));
  if (!WindowShowing(root)) return;
  HWND h = root->WindowHandle();
  if (!(Mode & 4) && Control != root && Control->Parent()) {
    // Only the visible part of the control scrolls.
    RECT inParent = Moved(Rect, Control->Left(), Control->Top());
    HRGN rgn = nullptr;
    TQuickPaintList* list = CurrentRootList(root) ? ListOf(Control->Parent()) : nullptr;
    if (list) {
      if (list->FindItemClip(Control, inParent, rgn) == icNothingVisible) return;
      // Only the bounding box left in inParent is used; the region still belongs to this function
      // and has to be deleted.
      if (rgn) DeleteObject(rgn);
      Rect = Moved(inParent, -Control->Left(), -Control->Top());
    }
  }
  RECT r = Moved(Rect, p.x, p.y);
  if (r.IsEmpty()) return;
  TRegion waiting;
  if ((Mode & 3) == 1) {
    HRGN upd = CreateRectRgn(0, 0, 0, 0);
    GetUpdateRgn(h, upd, FALSE);
    waiting = TRegion::Adopt(upd);
    waiting.And(r);
    // No valid pixels are left to move, and the coming repaint will show the new position.
    if (waiting.Equals(r)) return;  // all of it waits for a repaint anyway
    // Stale pixels move with the scroll, so their area must move too. With rows 0 to 100, DY = -10
    // and rows 50 to 60 waiting, rows 40 to 50 need the repaint afterwards.
    waiting.Offset(DX, DY);
    waiting.And(r);
    // The old place of the waiting area is cleared; it is invalidated again at its new place after
    // the scroll.
    ValidateRect(h, &r);
  }
  if (Mode & 2) {
    if (auto* q = dynamic_cast<TQuickWinControl*>(Control); q && Control != root)
      InvalidateChildRect(Control->Parent(), Control, Moved(Rect, Control->Left(), Control->Top()));
    else
      RedrawWindow(h, &r, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
    return;
  }
  TRegion uncovered;
  // With no flags set the call only reports the uncovered strip and invalidates nothing. That
  // strip is joined with the moved waiting area and redrawn in one request.
  ScrollWindowEx(h, DX, DY, &r, &r, uncovered.Handle(), nullptr, 0);
  uncovered.Or(waiting);
  if (!uncovered.IsEmpty()) RedrawWindow(h, nullptr, uncovered.Handle(), RDW_INVALIDATE | RDW_NOCHILDREN);
}

void SetCaptureQuick(TControl* Control) {
  if (!Control) return;
  if (GetCaptureControl() != Control) SetCaptureControl(Control);
  // Recorded after the capture has moved, so during the move the former owner is still on record.
  gQuickCapture = Control;
}

// Only the recorded owner can release, so a late call from another control does not take the
// capture away.
void ReleaseCaptureQuick(TControl* Control) {
  if (!Control || gQuickCapture != Control) return;
  // Released while still recorded: the capture change that follows is the
  // owner's own doing and synthesises no button release.
  if (GetCaptureControl() == Control) SetCaptureControl(nullptr);
  gQuickCapture = nullptr;
}

TControl* QuickCaptureOwner() { return gQuickCapture; }
TControl* RightClickOwner() { return gRightClickOwner; }

// Gives 1 only for a csTouch control whose source has bit 0x80 set and bit 0x200 clear; 0x280
// gives 0.
int IsTouchMouseMessage(TControl* Control, int InputSource) {
  return Control && (Control->ControlStyle() & csTouch) && (InputSource & 0x80) && !(InputSource & 0x200) ? 1 : 0;
}

// True tells the caller to jump to the end state, as WriteShowDisabled does. A windowless control
// is judged by its parent's window.
bool ShouldSkipAnimation(TControl* Control) {
  if (!Control) return true;
  if (Control->HasState(csDesigning)) return true;
  if (!Control->IsVisibleOnScreen()) return true;
  auto* w = dynamic_cast<TWinControl*>(Control);
  if (!w) w = Control->Parent();
  return !WindowShowing(w);
}

// Sends the wheel to the control under the pointer. With no target, or the form itself, nothing is
// sent and Result stays as it was. The delta is read as a signed 16-bit number, so 0xFF88 counts
// as -120.
void ForwardMouseWheel(TWinControl* Form, TMessage& Message, bool AsMessage) {
  const POINT pt = POINT{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
  TControl* target = FindDragTarget(pt, false);
  if (!target || target == Form) return;
  if (AsMessage) {
    Message.Result = target->Perform(CM_MOUSEWHEEL, Message.WParam, Message.LParam);
  } else if (target->DoMouseWheel(TShiftState(LOWORD(Message.WParam)), int16_t(HIWORD(Message.WParam)), pt)) {
    Message.Result = 1;
  }
}

void SetPaintAlpha(TControl* Control, int32_t Value) {
  if (!Control) return;
  const int32_t old = Control->PaintAlpha();
  if (old == Value) return;
  Control->StorePaintAlpha(Value);
  // Passing 256 changes whether the control hides what is below, and passing 0 whether it shows at
  // all. Going from 255 to 256 crosses; going from 200 to 100 does not and needs only the redraw.
  const bool crossed = (old >= 256) != (Value >= 256) || (old > 0) != (Value > 0);
  // The visible areas in the parent's list can depend on this control only if it is opaque or
  // holds others.
  if (crossed && (Control->ControlStyle() & (csOpaque | csAcceptsControls)))
    InvalidatePaintList(Control->Parent() ? static_cast<TControl*>(Control->Parent()) : Control);
  RedrawInRoot(Control);
}

// A level of 0 gives 256, 0.5 gives 178 and 1 gives 100. The sign only tells the direction of the
// fade and is dropped.
int32_t FadeAlpha(float FadeLevel) {
  return 256 - int32_t(std::nearbyint(std::fabs(double(FadeLevel)) * 156.0));
}

// The sign of the level is the direction: from 0 up it moves towards 1, below 0 it moves back to
// 0. The distance left shrinks exponentially with the frame time, so apart from the final snap two
// steps of 10 ms come to the same as one of 20 ms. The way back uses 300 in place of 600 and so
// runs twice as fast.
float FadeStep(float FadeLevel, int32_t FrameTimeMs, bool& Done) {
  const double f = FrameTimeMs;
  double level = FadeLevel;
  Done = false;
  if (level >= 0) {
    level = (level - 1) * std::exp(LnOnePercent * f / 600) + 1;
    // An exponential does not reach its end. The step snaps there once the rest is at most 1/156,
    // which is one alpha unit in FadeAlpha.
    if (level >= 1 - 1.0 / 156) {
      level = 1;
      Done = true;
    }
  } else {
    level = level * std::exp(LnOnePercent * f / 300);
    if (level >= -1.0 / 156) {
      level = 0;
      Done = true;
    }
  }
  return float(level);
}

namespace {

// The fade step shared by the windowless and the windowed control.
template <class C>
void WriteShowDisabled(C* self, float& level, bool on) {
  if (on == (level > 0)) return;
  const TAnimStep step = Method<&C::AnimateFade>(self);
  if (ShouldSkipAnimation(self)) {
    level = on ? 1.0f : 0.0f;
    SetPaintAlpha(self, FadeAlpha(level));
    // A step left from an earlier fade would otherwise go on changing the level just set.
    AnimUnregisterStep(step);
    return;
  }
  // A reversal keeps the strength reached: switching on at -0.4 continues upwards from 0.4,
  // without a jump.
  level = std::fabs(level);
  if (!on) level = -level;
  AnimRegisterStep(step, true);
}

template <class C>
void RunFade(C* self, float& level) {
  bool done = false;
  // The new level depends on the time of the current frame, so this is meant to run as a
  // registered animation step.
  level = FadeStep(level, AnimFrameTimeMs(), done);
  if (done) AnimUnregisterStep(Method<&C::AnimateFade>(self));
  SetPaintAlpha(self, FadeAlpha(level));
}

// Font height scaled by M/D for a font that is the control's own.
void ScaleQuickFont(TQuickFont* font, int M, int D) {
  if (!font || D == 0) return;
  // The result is positive and kept within 1 to 1000: a height of 12 scaled by 192/96 becomes 24,
  // and a negative height loses its sign.
  const float h = std::clamp(std::fabs(font->Height() * float(M) / float(D)), 1.0f, 1000.0f);
  if (h != font->Height()) font->SetHeight(h);
}

TQuickFont* QuickFontOfParent(TControl* c) {
  auto* p = dynamic_cast<TQuickWinControl*>(c->Parent());
  // HasQuickFont is asked first so that looking does not create a font in the parent.
  return p && p->HasQuickFont() ? p->QuickFont() : nullptr;
}

void TabletOptionsChanged(TControl* c) {
  // With this option set, the control handles no interactive gestures and does not pass them to
  // its parent either.
  if (c->Touch()->TabletOptions() & toFlickFallbackKeys) {
    c->Touch()->SetInteractiveGestures(0);
    c->Touch()->SetInteractiveGestureOptions(c->Touch()->InteractiveGestureOptions() & ~igoParentPassthrough);
  }
}

// The QuickFont of either kind of control: made on first use, owned, telling
// its control of every change.
TQuickFont* EnsureQuickFont(TControl* self, TQuickFont*& font, TNotifyEvent changed) {
  if (!font) {
    font = new TQuickFont(self);
    font->SetOwnerNotify(changed);
  }
  return font;
}

// Stored with the form unless inherited from a windowed Quick parent.
bool QuickFontIsOwn(const TControl* c) {
  return !(c->ParentFont() && QuickFontOfParent(const_cast<TControl*>(c)));
}

void OwnFontChanged(TControl* c, bool& parentFont) {
  // A direct change to the font ends the following of the parent's. While loading, the flag read
  // from the form has to stay.
  if (!c->HasState(csLoading)) parentFont = false;
  c->Perform(CM_FONTCHANGED, 0, 0);
}

// A control with ParentFont copies a windowed Quick parent's QuickFont and
// keeps following it.
void FollowParentQuickFont(TControl* c, TQuickFont* font, bool& parentFont) {
  if (!parentFont || !font) return;
  if (TQuickFont* pf = QuickFontOfParent(c)) {
    font->AssignFont(*pf);
    // Assigning is itself a font change, and OwnFontChanged clears the flag on one. Without this
    // line the control would follow its parent only once.
    parentFont = true;
  }
}

void CopyQuickFont(TQuickFont* mine, TQuickFont* given) {
  if (given && given != mine) mine->Assign(given);
}

// A transparent control does not cover what lies below it.
TControlStyle TransparencyStyle(TControlStyle style, uint32_t flags) {
  // The two style bits exclude each other: a transparent control has csQuickTransparent without
  // csOpaque, any other the reverse.
  return (flags & qfTransparent) ? (style | csQuickTransparent) & ~csOpaque : (style | csOpaque) & ~csQuickTransparent;
}

// Called both when destruction begins and from the destructor, so neither the process-wide owners
// nor the animation steps keep a pointer to a control that is gone.
void ForgetControl(TControl* c) {
  if (gRightClickOwner == c) gRightClickOwner = nullptr;
  if (gQuickCapture == c) gQuickCapture = nullptr;
  AnimForgetObject(c);
}

// After loading, a control that follows its parent's font takes it now. A
// font named by the resource keeps its settings; only an unnamed one takes the
// library font's.
void LoadedQuickFont(TControl* c, TQuickFont* font, bool& parentFont) {
  if (!font) return;
  if (parentFont) {
    // Goes through the window procedure, where FollowParentQuickFont copies the parent's font.
    c->Perform(CM_PARENTFONTCHANGED, 0, 0);
  } else {
    const bool pf = parentFont;
    font->FollowFont(c->Font());
    parentFont = pf;
  }
}

}  // namespace

// ---------------------------------------------------------------- TQuickGraphicControl

const TPropInfo TQuickGraphicControl::Published[] = {
    BoolProp<TQuickGraphicControl, &TQuickGraphicControl::NoScroll, &TQuickGraphicControl::SetNoScroll>("NoScroll",
                                                                                                        false),
};
const TClassInfo TQuickGraphicControl::StaticClass{
    .ClassName = "TQuickGraphicControl", .Parent = &TControl::StaticClass, .Props = TQuickGraphicControl::Published};

TQuickGraphicControl::TQuickGraphicControl(TComponent* AOwner) : TControl(AOwner) {
  FControlStyle |= csOpaque;
  auto* cv = new TQuickControlCanvasEx;
  // The inherited canvas is replaced by a Quick one, without which the control would have no
  // surface, flags copy or paint list.
  delete std::exchange(FCanvas, cv);
  cv->AttachControl(this);
}

TQuickGraphicControl::~TQuickGraphicControl() {
  ForgetControl(this);
  delete std::exchange(FQuickFont, nullptr);
}

void TQuickGraphicControl::Destroying() {
  TControl::Destroying();
  ForgetControl(this);
}

void TQuickGraphicControl::SetQuickFlags(uint32_t Value) {
  const bool changed = Value != FQuickFlags;
  FQuickFlags = Value;
  FControlStyle = TransparencyStyle(FControlStyle, Value);
  // The canvas copy is written before the list is marked, because finding the root reads the flags
  // from the canvas.
  QuickCanvas()->QuickFlags = Value;
  if (changed) InvalidatePaintList(this);
}

void TQuickGraphicControl::SetHotMargins(bool V) {
  SetQuickFlag(qfHotMargins, V);
  UpdateHotRect();
}

void TQuickGraphicControl::SetShowDisabled(bool V) { WriteShowDisabled(this, FFadeLevel, V); }

void TQuickGraphicControl::AnimateFade() { RunFade(this, FFadeLevel); }

TQuickFont* TQuickGraphicControl::QuickFont() {
  return EnsureQuickFont(this, FQuickFont, Method<&TQuickGraphicControl::QuickFontChanged>(this));
}

bool TQuickGraphicControl::QuickFontStored() const { return QuickFontIsOwn(this); }

void TQuickGraphicControl::QuickFontChanged(TObject*) { OwnFontChanged(this, FParentFont); }

void TQuickGraphicControl::SetQuickFont(TQuickFont* Font) {
  // QuickFont() creates the font if there is none yet, so a destination is present.
  CopyQuickFont(QuickFont(), Font);
  Invalidate();
}

void TQuickGraphicControl::UpdateHotRect() {
  // With margins of 4 all round, a 100 x 20 control gets {-4, -4, 104, 24}, so the pointer counts
  // as over it slightly outside its bounds.
  if (HotMargins())
    FHotRect = {-FMargins->Left(), -FMargins->Top(), FWidth + FMargins->Right(), FHeight + FMargins->Bottom()};
  else
    FHotRect = {0, 0, FWidth, FHeight};
}

void TQuickGraphicControl::Loaded() {
  TControl::Loaded();
  LoadedQuickFont(this, FQuickFont, FParentFont);
}

void TQuickGraphicControl::InvalidateControl(bool IsVisible, bool) {
  if (IsVisible) RedrawInRoot(this);
}

void TQuickGraphicControl::SetZOrder(bool TopMost) {
  // The order of items follows the order of the children, so the parent's list is out of date once
  // this control changes place.
  InvalidatePaintList(FParent);
  TControl::SetZOrder(TopMost);
  InvalidatePaintList(FParent);
}

// The client rectangle is the hot rectangle, so with hot margins it has negative left and top and
// is larger than Width by Height.
RECT TQuickGraphicControl::GetClientRect() { return FHotRect; }

void TQuickGraphicControl::RequestAlign() {
  TControl::RequestAlign();
  UpdateHotRect();
}

void TQuickGraphicControl::Invalidate() {
  if (!FParent || !FVisible) return;
  // The whole control: the huge rectangle is limited before it is moved.
  RECT r = Intersect(RECT{-kHuge, -kHuge, kHuge, kHuge}, GetRect_Outside());
  // Goes through the parent's list, so covered parts are not redrawn.
  InvalidateChildRect(FParent, this, Moved(r, FLeft, FTop));
}

void TQuickGraphicControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  const bool sized = AWidth != FWidth || AHeight != FHeight;
  // The old place is invalidated while the bounds still describe it; the new place follows at the
  // end.
  if (FVisible) RedrawInRoot(this);
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  // There is no window to report the change, so the control sends itself the message. SWP_NOSIZE
  // tells handlers that it only moved.
  WINDOWPOS wp{nullptr, nullptr, FLeft, FTop, FWidth, FHeight, sized ? 0u : SWP_NOSIZE};
  Perform(WM_WINDOWPOSCHANGED, 0, LPARAM(&wp));
  RequestAlign();
  // Marked once the new bounds are in place, so the next use of the list rebuilds it from them.
  InvalidatePaintList(FParent);
  if (FVisible) RedrawInRoot(this);
  if (sized && !HasState(csLoading)) Resize();
}

void TQuickGraphicControl::ChangeScale(int M, int D, bool ScaleFont) {
  if (M == D || D == 0) return;
  // The hot margins outside the bounds scale with the control.
  const int ml = -FHotRect.left, mt = -FHotRect.top, mr = FHotRect.right - FWidth, mb = FHotRect.bottom - FHeight;
  TControl::ChangeScale(M, D, ScaleFont);
  // The inherited scaling can reset the hot rectangle through UpdateHotRect, so the margins were
  // read before it and are put back scaled. A margin of 4 going from 96 to 192 becomes 8.
  FHotRect = {-MulDivRound(ml, M, D), -MulDivRound(mt, M, D), FWidth + MulDivRound(mr, M, D),
              FHeight + MulDivRound(mb, M, D)};
  if (FQuickFont && QuickFontStored()) {
    // Setting the height reports a font change, which would clear ParentFont; scaling is not meant
    // to alter that choice.
    const bool pf = FParentFont;
    ScaleQuickFont(FQuickFont, M, D);
    FParentFont = pf;
  }
}

// Paints this control when it is asked directly, as PaintCompatible or a parent outside the Quick
// classes does. A given surface is used as it is; with a DC alone, a qfNoFlicker control draws
// into a scratch surface first.
void TQuickGraphicControl::PaintHandler(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  TDIB* given = reinterpret_cast<TDIB*>(Message.LParam);
  if ((!dc && !given) || HasState(csDestroying)) return;
  TQuickControlCanvasEx* cv = QuickCanvas();
  if (!(FQuickFlags & qfNoFlicker)) {
    cv->SetDIB(given);
    PaintControlToDC(this, dc);
    // Without a DC the call above did nothing, so the control draws on the surface only.
    if (!dc) Paint();
    cv->SetDIB(nullptr);
    return;
  }
  TDIB* surf = given;
  TDIB* created = nullptr;
  RECT box{0, 0, FWidth, FHeight};
  RECT savedClip{};
  if (given) {
    savedClip = given->ClipRect();
    given->SetClipRect(Intersect(savedClip, box), 1);
  } else {
    RECT c;
    GetClipBox(dc, &c);
    box = Intersect(box, c);
    if (box.IsEmpty()) return;
    // Only the part inside the DC's clip is buffered, and a control wholly outside it has already
    // returned.
    created = AcquireScratchDIB(box.right - box.left, box.bottom - box.top, false);
    created->MoveOrigin(-box.left, -box.top, 1);
    created->FillRect(box, 0, 256);
    surf = created;
  }
  HDC target = created ? created->DC() : dc;
  auto cleanup = [&] {
    cv->SetDIB(nullptr);
    cv->SetHandle(nullptr);
    if (given) given->SetClipRect(savedClip, 1);
    if (created) {
      ResetSurfaceDC(created);
      ReleaseScratchDIB(std::exchange(created, nullptr));
    }
  };
  try {
    if (created) SetWindowOrgEx(target, box.left, box.top, nullptr);
    // Needed only for a surface made here; a given one already holds what lies below the control.
    if (created && (FQuickFlags & qfTransparent) && FParent) {
      // The parent's background first, its origin moved onto this control.
      POINT org;
      GetWindowOrgEx(target, &org);
      // Adding the control's position makes the parent's (FLeft, FTop) fall on this control's
      // corner, so the matching piece of background is drawn.
      SetWindowOrgEx(target, org.x + FLeft, org.y + FTop, nullptr);
      created->MoveOrigin(-FLeft, -FTop, 1);
      // A parent of the library erases its background; a Quick one paints it.
      FParent->Perform(WM_ERASEBKGND, WPARAM(target), 0);
      if (TQuickControlCanvasEx* pc = QuickCanvasOf(FParent)) {
        // The parent may be in the middle of its own paint, so its surface is remembered and set
        // again.
        TDIB* old = pc->DIB();
        pc->SetDIB(created);
        PaintControlToDC(FParent, target);
        pc->SetDIB(old);
      } else {
        PaintControlToDC(FParent, target);
      }
      created->MoveOrigin(FLeft, FTop, 1);
      SetWindowOrgEx(target, org.x, org.y, nullptr);
    }
    // A one-item list lets the direct paint share the clipping, the alpha blend and the clean-up
    // of the root paint.
    TQuickPaintItem it{this, 0, 0, box, nullptr, pkWindowless};
    TQuickPaintList scratchList;
    // In its own coordinates: the item sits at offset 0.
    PaintListItem(&scratchList, it, box, surf, target);
    if (created) {
      ResetSurfaceDC(created);
      created->DrawToDC(dc, box.left, box.top, box);
    }
  } catch (...) {
    cleanup();
    throw;
  }
  cleanup();
}

void TQuickGraphicControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_PAINT:
      PaintHandler(Message);
      return;
    case CM_HITTEST:
      Message.Result = Solid() ? 1 : 0;
      return;
    case CM_DESIGNHITTEST: {
      const POINT p = POINT{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
      // With qfLowerDesignHit the top quarter is left to the designer: at a height of 40 the
      // control answers from y = 10 down.
      Message.Result = (FQuickFlags & qfLowerDesignHit) && p.y >= FHeight / 4 ? 1 : 0;
      return;
    }
    case WM_WINDOWPOSCHANGED:
      // The inherited handling comes first, so the hot rectangle is worked out from the final
      // size.
      TControl::WndProc(Message);
      UpdateHotRect();
      return;
    case CM_CURSORCHANGED: {
      // The visible cursor changes at once only if this control has the capture, or if nobody has
      // it and the pointer is over the control.
      TControl* cap = GetCaptureControl();
      if (cap == this || (!cap && GetMouseControl() == this))
        ::SetCursor(Screen ? Screen->Cursors(FCursor) : LoadCursor(nullptr, IDC_ARROW));
      return;
    }
    case CM_PARENTFONTCHANGED:
      TControl::WndProc(Message);
      FollowParentQuickFont(this, FQuickFont, FParentFont);
      return;
    case CM_TABLETOPTIONSCHANGED:
      TControl::WndProc(Message);
      TabletOptionsChanged(this);
      return;
    case WM_RBUTTONDOWN:
      // A right press made by touch does not count, so the menu message that follows is refused
      // below unless this control already owned the last genuine one.
      if (!IsTouchMouseMessage(this, InputSourceFlags(GetMessageExtraInfo()))) gRightClickOwner = this;
      break;
    case WM_CONTEXTMENU:
      if (gRightClickOwner != this) {
        Message.Result = 1;  // not the control the last genuine right press went to
        return;
      }
      break;
  }
  TControl::WndProc(Message);
}

// ---------------------------------------------------------------- TQuickWinControl

const TPropInfo TQuickWinControl::Published[] = {
    BoolProp<TQuickWinControl, &TQuickWinControl::NoScroll, &TQuickWinControl::SetNoScroll>("NoScroll", false),
};
const TClassInfo TQuickWinControl::StaticClass{
    .ClassName = "TQuickWinControl", .Parent = &TWinControl::StaticClass, .Props = TQuickWinControl::Published};

TQuickWinControl::TQuickWinControl(TComponent* AOwner) : TWinControl(AOwner) { FControlStyle |= csOpaque; }

TQuickWinControl::~TQuickWinControl() {
  ForgetControl(this);
  delete std::exchange(FQuickFont, nullptr);
}

void TQuickWinControl::Destroying() {
  TWinControl::Destroying();
  ForgetControl(this);
}

// Keeps the style bits and the window's own style in step with the flags. TQuickCustomControl adds
// the canvas copy, which this class does not touch.
void TQuickWinControl::SetQuickFlags(uint32_t Value) {
  const bool changed = Value != FQuickFlags;
  FQuickFlags = Value;
  FControlStyle = TransparencyStyle(FControlStyle, Value);
  UpdateWindowStyle();
  if (changed) InvalidatePaintList(this);
}

void TQuickWinControl::UpdateWindowStyle() { UpdateQuickWindowStyle(this, FQuickFlags); }

void UpdateQuickWindowStyle(TWinControl* Control, uint32_t Flags) {
  HWND h = Control->WindowHandle();
  // Without a window there is nothing to set yet; CreateWnd calls this again once there is one.
  if (!h) return;
  // A root paints its child windows' places itself: it must not clip them.
  const LONG style = GetWindowLong(h, GWL_STYLE);
  const LONG want = (Flags & qfWindowRoot) ? style & ~LONG(WS_CLIPCHILDREN) : style | LONG(WS_CLIPCHILDREN);
  if (want != style) SetWindowLong(h, GWL_STYLE, want);
  // Only containers and touch targets register, and only where the system reports more than one
  // touch point.
  if (((Control->ControlStyle() & csAcceptsControls) || (Flags & qfTouchTarget)) && TouchWindowsAvailable() &&
      GetSystemMetrics(SM_MAXIMUMTOUCHES) > 1)
    RegisterTouchHitTestingWindow(h, TOUCH_HIT_TESTING_CLIENT);
}

TQuickFont* TQuickWinControl::QuickFont() {
  return EnsureQuickFont(this, FQuickFont, Method<&TQuickWinControl::QuickFontChanged>(this));
}

bool TQuickWinControl::QuickFontStored() const { return QuickFontIsOwn(this); }

void TQuickWinControl::QuickFontChanged(TObject*) { OwnFontChanged(this, FParentFont); }

void TQuickWinControl::SetQuickFont(TQuickFont* Font) {
  CopyQuickFont(QuickFont(), Font);
  TWinControl::Invalidate();
}

void TQuickWinControl::Loaded() {
  TWinControl::Loaded();
  LoadedQuickFont(this, FQuickFont, FParentFont);
}

void TQuickWinControl::SetZOrder(bool TopMost) {
  TWinControl::SetZOrder(TopMost);
  // A restacked window changes what its siblings hide, so the list above it is marked before it is
  // redrawn.
  InvalidatePaintList(FParent ? static_cast<TControl*>(FParent) : this);
  RedrawInRoot(this);
}

void TQuickWinControl::Invalidate() {
  if (!FHandle) return;
  RECT r = Intersect(RECT{-kHuge, -kHuge, kHuge, kHuge}, GetRect_Outside());
  // An embedded control under a root is drawn by that root, so only its visible part is
  // invalidated there, through the parent's list.
  if (IsEmbedded(this) && FParent && IsWindowRoot(FindPaintRoot(FParent))) {
    InvalidateChildRect(FParent, this, Moved(r, FLeft, FTop));
  } else if (QuickCanvasOf(this)) {
    // A root, or a Quick control with no root above: it paints its own window.
    RedrawWindow(FHandle, &r, nullptr, RDW_INVALIDATE);
  } else {
    TWinControl::Invalidate();
  }
}

void TQuickWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  // With no window on screen there is nothing to redraw, so the inherited method is enough and
  // only the list is marked.
  if (!FHandle || !IsWindowVisible(FHandle) || IsIconic(FHandle)) {
    TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
    InvalidatePaintList(this);
    return;
  }
  RedrawInRoot(this);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  // A transparent control's pixels include what was behind it, so copying them to the new place
  // would carry the old background along.
  if (FQuickFlags & qfTransparent) flags |= SWP_NOCOPYBITS;
  if (AWidth == FWidth && AHeight == FHeight) flags |= SWP_NOSIZE;
  SetWindowPos(FHandle, nullptr, ALeft, ATop, AWidth, AHeight, flags);
  // Takes the bounds from the window after the move, as the system may have adjusted the request.
  UpdateBounds();
  RequestAlign();
  InvalidatePaintList(this);
  // An opaque control that draws nothing outside its client rectangle needs no further redraw; the
  // others must also refresh their surroundings.
  const bool plain = !(FQuickFlags & qfTransparent) && GetRect_Outside() == GetClientRect();
  if (IsWindowVisible(FHandle) && !plain) RedrawInRoot(this);
}

void TQuickWinControl::Update() {
  if (IsEmbedded(this)) {
    // The pixels of an embedded control are drawn by the root's paint, so it is the root that has
    // to be brought up to date.
    if (auto* root = dynamic_cast<TWinControl*>(FindPaintRoot(this)); root && root != this) {
      root->Update();
      return;
    }
  }
  TWinControl::Update();
}

void TQuickWinControl::AlignControls(TControl* AControl, RECT Rect) {
  // Only the list is locked: aligning is already running.
  TQuickPaintList* list = ListOf(FindPaintRoot(this));
  // Each child moved by aligning may invalidate itself, and an unlocked list would then be rebuilt
  // time after time. It is marked once at the end instead.
  if (list) ++list->LockCount;
  try {
    TWinControl::AlignControls(AControl, Rect);
  } catch (...) {
    if (list && list->LockCount > 0) --list->LockCount;
    throw;
  }
  if (list && list->LockCount > 0) --list->LockCount;
  InvalidatePaintList(this);
}

// Joins the bounds of the visible children that scroll. With no such child the result is all zero.
RECT TQuickWinControl::GetControlExtents() {
  RECT r{};
  bool any = false;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible() || (OwnQuickFlags(c) & qfNoScroll)) continue;
    const RECT b = c->BoundsRect();
    // The first child sets the rectangle. Starting from zeros would pull in the origin: a lone
    // child from 50 to 80 would seem to reach from 0 to 80.
    if (!any) {
      r = b;
      any = true;
    } else {
      r = {std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right), std::max(r.bottom, b.bottom)};
    }
  }
  return r;
}

void TQuickWinControl::ChangeScale(int M, int D, bool ScaleFont) {
  if (M == D || D == 0) return;
  // Scaling moves many children, so aligning and list rebuilds wait until all have their new
  // bounds.
  LockPaintList(this);
  try {
    TWinControl::ChangeScale(M, D, ScaleFont);
    if (FQuickFont && QuickFontStored()) {
      const bool pf = FParentFont;
      ScaleQuickFont(FQuickFont, M, D);
      FParentFont = pf;
    }
  } catch (...) {
    UnlockPaintList(this);
    throw;
  }
  UnlockPaintList(this);
  InvalidatePaintList(this);
}

void TQuickWinControl::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  // No class cursor (the controls set theirs) and no redraw of all on resizing.
  Params.WindowClass.hCursor = nullptr;
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TQuickWinControl::CreateWnd() {
  TWinControl::CreateWnd();
  // Flags set before the window existed could not reach its style, so they are applied here.
  UpdateWindowStyle();
}

void TQuickWinControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_CAPTURECHANGED:
      // When the capture is lost in some other way than by the recorded owner's release, a left
      // release at (-1, -1), outside the control, ends the press.
      if (gQuickCapture != this) MouseUp(mbLeft, 0, -1, -1);
      break;
    case CM_PARENTFONTCHANGED:
      TWinControl::WndProc(Message);
      FollowParentQuickFont(this, FQuickFont, FParentFont);
      return;
    case CM_TABLETOPTIONSCHANGED:
      TWinControl::WndProc(Message);
      TabletOptionsChanged(this);
      return;
    case CM_CONTROLCHANGE: {
      auto* c = reinterpret_cast<TControl*>(Message.WParam);
      if (Message.LParam && c && !dynamic_cast<TCustomForm*>(c)) {
        TQuickControlCanvasEx* mine = QuickCanvasOf(this);
        // A newly added child takes over this control's metrics, so both measure by the same
        // resolution.
        if (TQuickControlCanvasEx* theirs = QuickCanvasOf(c); mine && theirs) theirs->DispMetrics = mine->DispMetrics;
        InvalidatePaintList(this);
        RedrawInRoot(c);
      } else {
        InvalidatePaintList(this);
      }
      TWinControl::WndProc(Message);
      return;
    }
    case WM_ERASEBKGND:
      // Claiming the erase as done avoids the flash of background before WM_PAINT draws
      // everything.
      if (!(FQuickFlags & qfEraseBackground)) {
        Message.Result = 1;
        return;
      }
      DefaultHandler(Message);
      return;
    case WM_GESTURENOTIFY:
      if (BlockGesturesForMenu(this, Message)) return;
      break;
    case WM_TOUCH:
      if (TouchEngine) TouchEngine->ProcessTouchMessage(this, Message);
      DefaultHandler(Message);
      return;
    case CM_VISIBLECHANGED:
      // Showing or hiding a window changes what its siblings may draw, so the parent's list is
      // marked before the inherited handling and the place is redrawn after it.
      InvalidatePaintList(FParent ? static_cast<TControl*>(FParent) : this);
      TWinControl::WndProc(Message);
      RedrawInRoot(this);
      return;
  }
  TWinControl::WndProc(Message);
}

// ---------------------------------------------------------------- TQuickCustomControl

const TPropInfo TQuickCustomControl::Published[] = {
    BoolProp<TQuickCustomControl, &TQuickCustomControl::ShowDisabled, &TQuickCustomControl::SetShowDisabled>(
        "ShowDisabled", false),
};
const TClassInfo TQuickCustomControl::StaticClass{.ClassName = "TQuickCustomControl",
                                                  .Parent = &TQuickWinControl::StaticClass,
                                                  .Props = TQuickCustomControl::Published};

TQuickCustomControl::TQuickCustomControl(TComponent* AOwner) : TQuickWinControl(AOwner) {
  auto* cv = new TQuickControlCanvasEx;
  // The windowed base class installs no Quick canvas; from here on the control can hold a paint
  // list and act as a root.
  delete std::exchange(FCanvas, cv);
  cv->AttachControl(this);
}

TQuickCustomControl::~TQuickCustomControl() = default;

void TQuickCustomControl::SetQuickFlags(uint32_t Value) {
  // The canvas copy is set first, because the inherited method marks the list and looks up the
  // root by that copy.
  QuickCanvas()->QuickFlags = Value;
  TQuickWinControl::SetQuickFlags(Value);
}

void TQuickCustomControl::SetShowDisabled(bool V) { WriteShowDisabled(this, FFadeLevel, V); }

void TQuickCustomControl::AnimateFade() { RunFade(this, FFadeLevel); }

void TQuickCustomControl::PaintWindow(HDC DC) {
  if (FQuickFlags & qfUnpainted) return;
  PaintControlToDC(this, DC);
}

void TQuickCustomControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_PAINT:
      PaintWindowed(this, Message);
      return;
    case WM_NCHITTEST:
      // A control that is not solid lets the pointer through to the window beneath it.
      Message.Result = Solid() ? HTCLIENT : HTTRANSPARENT;
      return;
    case WM_TOUCHHITTESTING: {
      const auto* input = reinterpret_cast<const TOUCH_HIT_TESTING_INPUT*>(Message.LParam);
      if (!input) break;
      TOUCH_HIT_TESTING_PROXIMITY_EVALUATION best{};
      // Starts at the worst score, so a candidate is taken only if it is nearer, and with none the
      // answer stays at this value. Lower is better.
      best.score = 4095;
      auto consider = [&](const RECT& screen) {
        TOUCH_HIT_TESTING_PROXIMITY_EVALUATION e{};
        if (EvaluateProximityToRect(&screen, input, &e) && e.score < best.score) best = e;
      };
      const uint32_t both = qfSolid | qfTouchTarget;
      // A candidate needs both flags. The control itself is tried first, so on equal scores it
      // wins over its children.
      if ((FQuickFlags & both) == both && FHandle) {
        RECT r;
        GetWindowRect(FHandle, &r);
        consider(r);
      }
      for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible() || !c->Enabled() || (OwnQuickFlags(c) & both) != both) continue;
        const RECT cr = c->ClientRect();
        // The touch area is in screen coordinates, so the child's client rectangle, hot margins
        // included, is converted before it is compared.
        const POINT tl = c->ClientToScreen({cr.left, cr.top});
        consider(RECT{tl.x, tl.y, tl.x + cr.Width(), tl.y + cr.Height()});
      }
      Message.Result = PackTouchHitTestingProximityEvaluation(input, &best);
      return;
    }
  }
  TQuickWinControl::WndProc(Message);
}

// ---------------------------------------------------------------- TExtraQuickCustomControl

const TClassInfo TExtraQuickCustomControl::StaticClass{.ClassName = "TExtraQuickCustomControl",
                                                       .Parent = &TQuickCustomControl::StaticClass};

TExtraQuickCustomControl::TExtraQuickCustomControl(TComponent* AOwner) : TQuickCustomControl(AOwner) {}

void TExtraQuickCustomControl::SetOnDropFiles(const TOnDropFilesEvent& Value) {
  FOnDropFiles = Value;
  // The window accepts files only while a handler is set. If there is no window yet, CreateWnd
  // does this later.
  if (FHandle) DragAcceptFiles(FHandle, FOnDropFiles ? TRUE : FALSE);
}

void TExtraQuickCustomControl::SetFillAlpha(int32_t Value) {
  if (Value == FFillAlpha) return;
  FFillAlpha = Value;
  Invalidate();
}

void TExtraQuickCustomControl::CreateWnd() {
  TQuickCustomControl::CreateWnd();
  // The setting belongs to the window handle, so a window created anew must be told again.
  DragAcceptFiles(FHandle, FOnDropFiles ? TRUE : FALSE);
}

void TExtraQuickCustomControl::WndProc(TMessage& Message) {
  if (Message.Msg == WM_DROPFILES) {
    auto drop = reinterpret_cast<HDROP>(Message.WParam);
    // The index 0xFFFFFFFF asks for the number of files, not for a name.
    const UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    if (count > 0 && FOnDropFiles) {
      auto* list = new TStringList;
      try {
        char name[260];
        for (UINT i = 0; i < count; ++i) {
          name[0] = 0;
          DragQueryFile(drop, i, name, sizeof name);
          list->Add(name);
        }
        POINT pt{};
        DragQueryPoint(drop, &pt);
        // The list is deleted right after the call, so a handler that wants the names later must
        // copy them.
        FOnDropFiles(this, list, pt);
      } catch (...) {
        delete list;
        // The drop handle has to be released on this path too, before the exception leaves.
        DragFinish(drop);
        throw;
      }
      delete list;
    }
    // Released even when no handler is set or nothing was dropped.
    DragFinish(drop);
    Message.Result = 0;
    return;
  }
  TQuickCustomControl::WndProc(Message);
}

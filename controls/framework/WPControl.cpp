/*
 * Implements wallpaper-backed panels and the base of the framed forms, drawing every frame and
 * background themselves. A bitmap is split into nine-slice pieces that go either to an off-screen
 * surface or to a device context, while the non-client area is reserved in WM_NCCALCSIZE and
 * painted in WM_NCPAINT. Panels resize the child forms docked to their edges just before their own
 * size changes. Forms keep their limits as client sizes and add the frame border when the system
 * asks for window sizes. Key and wheel messages take special routes so that panels and forms
 * living inside a foreign host window handle each input once.
 */
#include "controls/framework/WPControl.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/framework/QuickDispMetrics.h"
#include "controls/framework/QuickTimers.h"
#include "controls/framework/TouchTools.h"
#include "platform/classlib/SysUtils.h"
#include "platform/classlib/TypInfo.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Gdi.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/Window.h"

// While true, panels skip SnapChildren on a size change, whatever their wpSnapChildren option
// says.
bool SuspendSnapping = false;

namespace {

constexpr int32_t kHuge = 2147483647;

// Each number is the bit position of the option in the Options set.
const TIdentMapEntry kWPOptionEntries[] = {
    {"wpPlainBackground", 0},  {"wpNoFlickerSizing", 1},    {"wpWheelOnCapture", 2}, {"wpSnapChildren", 3},
    {"wpNoBorderAnimOnShow", 4}, {"wpNoFocusAnim", 5},      {"wpNoGlass", 6},        {"wpNoBlur", 7},
    {"wpNoMaximizedBorder", 8}, {"wpSnapHResize", 9},       {"wpSnapVResize", 10},   {"wpMovable", 11},
    {"wpNoMoveFromClient", 12},
};

// Areas that don't overlap give a zero-sized rectangle, so callers never see a negative width or
// height.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  if (r.IsEmpty()) r = {r.left, r.top, r.left, r.top};
  return r;
}

// Not owned. The form's destructor and ClearCurrentWPForm reset it, so it can't point to a
// destroyed form.
TCustomWPForm* gCurrentForm = nullptr;

// One axis of the nine-slice layout: pieces (destination start, source start,
// length) covering [a0, a1) with the bitmap's top-left at origin.
template <class F>
void SliceAxis(int size, int nearB, int farB, int a0, int a1, int origin, F&& piece) {
  // With size 10, borders 2 and 3, area 0 to 27 and origin 0, the pieces are 0..7 from source 0,
  // then 7, 12 and 17 with five pixels each from source 2, then 22 with two pixels, and last
  // 24..27 from source 7. Pieces may start before a0 when the origin is negative or the area is
  // shorter than the far strip; callers clip them.
  if (size <= 0 || a1 <= a0) return;
  // Borders larger than the bitmap are cut so that source ranges stay inside it: size 10 with
  // borders 8 and 5 becomes 8 and 2. The near border wins.
  nearB = std::clamp(nearB, 0, size);
  farB = std::clamp(farB, 0, size - nearB);
  const int lastStart = a1 - farB;
  // First piece: from the bitmap's edge to the start of the far strip.
  const int firstLen = std::min(size - farB, lastStart - origin);
  // The near strip and the first copy of the middle are adjacent in the bitmap, so they go out as
  // one piece.
  if (firstLen > 0) piece(origin, 0, firstLen);
  const int mid = size - farB - nearB;
  // Without a middle strip there is nothing to repeat, and a step of 0 would keep the loop from
  // ending.
  if (mid > 0) {
    for (int d = origin + size - farB; d < lastStart; d += mid) piece(d, nearB, std::min(mid, lastStart - d));
  }
  if (farB > 0) piece(lastStart, size - farB, farB);
}

template <class F>
void ForEachSlice(const TWallpaperSlices& S, const RECT& Area, F&& draw) {
  TDIBmp* b = S.Bitmap;
  if (!b || b->Empty()) return;
  // The origin shifts the near strips and the repeated middle. The far strips stay on the right
  // and bottom edges of Area, because SliceAxis places them from the area's end.
  const int ox = Area.left + S.Origin.x, oy = Area.top + S.Origin.y;
  SliceAxis(b->Height(), S.Border.top, S.Border.bottom, Area.top, Area.bottom, oy, [&](int dy, int sy, int h) {
    SliceAxis(b->Width(), S.Border.left, S.Border.right, Area.left, Area.right, ox,
              [&](int dx, int sx, int w) { draw(dx, dy, RECT{sx, sy, sx + w, sy + h}); });
  });
}

void FillDC(HDC dc, const RECT& r, TColor c) {
  if (r.IsEmpty()) return;
  // ColorToRGB comes first because a TColor may name a system colour, which a GDI brush can't
  // take.
  HBRUSH b = CreateSolidBrush(ColorToRGB(c));
  FillRect(dc, &r, b);
  DeleteObject(b);
}

int Sat(int v) { return std::clamp(v, 0, 255); }

}  // namespace

const TIdentMap WPControlOptionIdents{kWPOptionEntries};

// Opacity runs from 1 to 256, where 256 is a plain copy and lower values blend; below 1 nothing is
// drawn. The destination's clip rectangle is narrowed for the drawing and put back on both ways
// out.
void DrawWallpaperSlices(const TWallpaperSlices& S, TDIB* Dest, const RECT& Area, const RECT& Clip, int Opacity) {
  if (!Dest || Opacity < 1) return;
  const RECT saved = Dest->ClipRect();
  if (!Dest->IntersectClip(Intersect(Clip, Area), 1)) {
    Dest->SetClipRect(saved, 1);
    return;
  }
  const RECT c = Dest->ClipRect();
  ForEachSlice(S, Area, [&](int x, int y, const RECT& src) {
    const RECT d{x, y, x + src.Width(), y + src.Height()};
    // Pieces entirely outside the clip are skipped here, which saves work when a small part of a
    // large tiled area repaints.
    if (Intersect(d, c).IsEmpty()) return;
    if (Opacity >= 256)
      S.Bitmap->DrawTo(Dest, x, y, src);
    else
      S.Bitmap->BlendTo(Dest, x, y, src, Opacity);
  });
  Dest->SetClipRect(saved, 1);
}

void DrawWallpaperSlicesToDC(const TWallpaperSlices& S, HDC DC, const RECT& Area, const RECT& Clip) {
  if (!DC) return;
  // SaveDC and RestoreDC bracket the drawing so that the narrowed clip region doesn't leak into
  // the caller's later output.
  const int saved = SaveDC(DC);
  const RECT c = Intersect(Clip, Area);
  IntersectClipRect(DC, c.left, c.top, c.right, c.bottom);
  ForEachSlice(S, Area, [&](int x, int y, const RECT& src) {
    const RECT d{x, y, x + src.Width(), y + src.Height()};
    if (!Intersect(d, c).IsEmpty()) S.Bitmap->DrawOntoDC(DC, x, y, src);
  });
  RestoreDC(DC, saved);
}

// The shift grows with the colour's weighted brightness; the three weights add up to 65536. Mid
// grey 128 gives 86 * 128 / 256 = 43, so Light is 171 and Dark is 85. Black gives a shift of 0,
// and both shades stay black.
void FrameShades(TColor Color, TColor& Light, TColor& Dark) {
  const uint32_t c = ColorToRGB(Color);
  const int r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  const int d = int(std::nearbyint(86.0 * ((19595.0 * r + 38470.0 * g + 7471.0 * b) / 65536.0) / 256.0));
  Light = TColor(Sat(r + d) | Sat(g + d) << 8 | Sat(b + d) << 16);
  Dark = TColor(Sat(r - d) | Sat(g - d) << 8 | Sat(b - d) << 16);
}

// ---------------------------------------------------------------- TWPControl

const TPropInfo TWPControl::Published[] = {
    SetProp<TWPControl, &TWPControl::Options, &TWPControl::SetOptions>("Options", &WPControlOptionIdents, 0),
    IntProp<TWPControl, &TWPControl::FillAlpha, &TWPControl::SetFillAlpha>("FillAlpha", 256),
    BoolProp<TWPControl, &TWPControl::NoFlicker, &TWPControl::SetNoFlicker>("NoFlicker", false),
    BoolProp<TWPControl, &TWPControl::Transparent, &TWPControl::SetTransparent>("Transparent", false),
    EventProp<TWPControl, &TWPControl::OnMove>("OnMove"),
    EventProp<TWPControl, &TWPControl::OnPaint>("OnPaint"),
    RectProp<TWPControl, &TWPControl::Border, &TWPControl::SetBorder>("Border"),
    RectProp<TWPControl, &TWPControl::WindowBorder, &TWPControl::SetWindowBorder>("WindowBorder"),
};
const TClassInfo TWPControl::StaticClass{.ClassName = "TWPControl",
                                         .Parent = &TExtraQuickCustomControl::StaticClass,
                                         .Props = TWPControl::Published,
                                         .Create = &ComponentFactory<TWPControl>};

// The panel owns FWallPaper for its whole life, and FSlices borrows the same pointer. Changes
// inside the bitmap come back through OnChange and repaint the panel.
TWPControl::TWPControl(TComponent* AOwner) : TExtraQuickCustomControl(AOwner), FWallPaper(new TDIBmp) {
  FControlStyle |= csAcceptsControls;
  FParentColor = true;
  FParentShowHint = false;
  FWallPaper->OnChange = Method<&TWPControl::WallPaperChanged>(this);
  FSlices.Bitmap = FWallPaper;
  FSlices.Owner = this;
}

TWPControl::~TWPControl() { delete FWallPaper; }

void TWPControl::WallPaperChanged(TObject*) { Invalidate(); }

// Takes over the content and keeps the panel's own bitmap object, so FSlices.Bitmap and the
// OnChange hook stay valid. Null empties the picture, which switches painting to the plain colour.
void TWPControl::SetWallPaper(TDIBmp* Value) {
  if (Value == FWallPaper) return;
  if (Value)
    FWallPaper->Assign(Value);
  else
    FWallPaper->MakeEmpty();
  Invalidate();
}

void TWPControl::SetWindowBorder(const RECT& R) {
  FWindowBorder = R;
  // Frame and client area show one continuous picture.
  FSlices.Origin = {-R.left, -R.top};
  // SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE again, and WndProc answers it with the
  // new border. Without it the client area would keep its old size until the next resize.
  if (FHandle)
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  Invalidate();
}

void TWPControl::SetBorder(const RECT& R) {
  FSlices.Border = R;
  Invalidate();
}

void TWPControl::CreateParams(TCreateParams& Params) {
  TExtraQuickCustomControl::CreateParams(Params);
  // With these class styles the system would invalidate the whole client area on every size
  // change, which shows as flicker.
  Params.WindowClass.style &= ~(CS_HREDRAW | CS_VREDRAW);
}

// An assigned OnPaint replaces the built-in background entirely. Otherwise the canvas decides the
// route: a surface honours FillAlpha, while the device context route paints opaquely.
void TWPControl::Paint() {
  if (OnPaint) {
    OnPaint(this);
    return;
  }
  TQuickControlCanvasEx* cv = QuickCanvas();
  const bool plain = !FWallPaper || FWallPaper->Empty();
  // The client area's size, worked out from the window size less the border, in client
  // coordinates.
  const RECT area{0, 0, FWidth - FWindowBorder.left - FWindowBorder.right,
                  FHeight - FWindowBorder.top - FWindowBorder.bottom};
  if (TDIB* d = cv->DIB()) {
    if (plain) {
      if (FFillAlpha >= 1) d->FillRect(d->ClipRect(), ControlColorToSurface(ColorToRGB(FColor)), std::min(FFillAlpha, 256));
    } else {
      DrawWallpaperSlices(FSlices, d, area, d->ClipRect(), std::min(FFillAlpha, 256));
    }
    return;
  }
  HDC dc = cv->Handle();
  if (!dc) return;
  RECT clip;
  GetClipBox(dc, &clip);
  if (plain)
    FillDC(dc, clip, FBrush->Color());
  else
    DrawWallpaperSlicesToDC(FSlices, dc, area, clip);
}

void TWPControl::PaintFrame(HRGN Update) {
  // An empty wallpaper is passed as null, which selects the bevelled frame in FColor with one
  // black outline.
  PaintPanelFrame(FHandle, FWindowBorder, FWallPaper && !FWallPaper->Empty() ? &FSlices : nullptr, FColor, 1, Update);
}

// WM_NCCALCSIZE passes a parameter block when WParam is nonzero and a bare rectangle otherwise. In
// both cases the first rectangle holds the proposed window and is reduced in place to the client
// area.
void ShrinkNCCalcSize(TMessage& Message, const RECT& Border) {
  RECT* r = Message.WParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(Message.LParam)->rgrc[0]
                           : reinterpret_cast<RECT*>(Message.LParam);
  if (r) {
    r->left += Border.left;
    r->top += Border.top;
    // Keeps a window smaller than its borders from getting an inverted client area: 10 pixels wide
    // with borders 8 and 8 gives left 8 and right 8, not 2.
    r->right = std::max(r->left, r->right - Border.right);
    r->bottom = std::max(r->top, r->bottom - Border.bottom);
  }
  Message.Result = 0;
}

void PaintPanelFrame(HWND Window, const RECT& b, const TWallpaperSlices* Slices, TColor FrameColor, int Outlines,
                     HRGN Update) {
  // A border of zero on all sides leaves no frame to paint.
  if (!Window || (b.left == 0 && b.top == 0 && b.right == 0 && b.bottom == 0)) return;
  RECT wr;
  GetWindowRect(Window, &wr);
  const RECT whole{0, 0, wr.Width(), wr.Height()};
  const RECT client{b.left, b.top, whole.right - b.right, whole.bottom - b.bottom};
  HDC dc = GetWindowDC(Window);
  if (!dc) return;
  // The client area is cut out of the clip, so the code below can fill the whole window rectangle
  // without touching the content.
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  // In WM_NCPAINT a WParam of 1 stands for the entire frame, not a region handle; null is treated
  // the same way here. Larger values are real regions.
  if (reinterpret_cast<uintptr_t>(Update) > 1) {
    // Only the update region's part outside the client area (screen coordinates).
    TRegion part;
    // Works on a copy because the region in the message belongs to the system and must not be
    // moved or cut.
    CombineRgn(part.Handle(), Update, nullptr, RGN_COPY);
    part.Offset(-wr.left, -wr.top);
    part.Diff(client);
    if (part.IsEmpty()) {
      ReleaseDC(Window, dc);
      return;
    }
    ExtSelectClipRgn(dc, part.Handle(), RGN_AND);
  }
  if (Slices) {
    // The frame is drawn in window coordinates, where the bitmap starts at 0,0. The panel's own
    // Origin is meant for the client area, so a copy with a cleared origin is used.
    TWallpaperSlices s = *Slices;
    s.Origin = {0, 0};
    DrawWallpaperSlicesToDC(s, dc, whole, whole);
  } else {
    TColor light, dark;
    FrameShades(FrameColor, light, dark);
    FillDC(dc, whole, clBlack);
    // Nested black outlines, then the bevel and the frame colour inside them.
    const int n = std::max(Outlines, 0);
    // With one outline on a 100 by 50 window the inner rectangle is 1,1 to 99,49. Light lines take
    // row 1 and column 1, dark lines row 48 and column 98. The dark ones come last and win the
    // corners they share with the light ones.
    const RECT in1{n, n, whole.right - n, whole.bottom - n};
    FillDC(dc, in1, FrameColor);
    FillDC(dc, RECT{in1.left, in1.top, in1.right, in1.top + 1}, light);
    FillDC(dc, RECT{in1.left, in1.top, in1.left + 1, in1.bottom}, light);
    FillDC(dc, RECT{in1.left, in1.bottom - 1, in1.right, in1.bottom}, dark);
    FillDC(dc, RECT{in1.right - 1, in1.top, in1.right, in1.bottom}, dark);
  }
  ReleaseDC(Window, dc);
}

// O and N are the panel's old and new sizes. Visible, unaligned, unmaximized child forms with
// ScreenSnap that touch an edge follow the change. When the panel grows from 800 to 900 wide, a
// resizable child at 0..200 aims for 0..300, while a fixed one at 600..800 moves to 700..900.
void TWPControl::SnapChildren(const RECT& O, const RECT& N) {
  const int dw = N.Width() - O.Width(), dh = N.Height() - O.Height();
  if (dw == 0 && dh == 0) return;
  const int ow = O.Width(), oh = O.Height();
  bool locked = false;
  for (int i = ControlCount() - 1; i >= 0; --i) {
    auto* f = dynamic_cast<TCustomWPForm*>(Controls(i));
    if (!f || !f->Visible() || !f->ScreenSnap() || f->Align() != alNone || f->Maximized()) continue;
    const bool resizable = !f->MinMaxFixed() && !f->Captionized();
    RECT r = f->BoundsRect();
    RECT nr = r;
    if (r.left <= 0 && resizable) nr.right += dw;
    if (r.top <= 0 && resizable) nr.bottom += dh;
    // The right edge is assigned, not increased again, so a child that touches both the left and
    // the right side grows by dw once.
    if (r.right >= ow) {
      if (resizable) nr.right = r.right + dw;
      else nr = {r.left + dw, nr.top, r.right + dw, nr.bottom};
    }
    if (r.bottom >= oh) {
      if (resizable) nr.bottom = r.bottom + dh;
      else nr = {nr.left, r.top + dh, nr.right, r.bottom + dh};
    }
    if (nr == r) continue;
    // Fit the client size to the child's grid and limits.
    const RECT cb = f->NCBorder();
    const int bw = cb.left + cb.right, bh = cb.top + cb.bottom;
    const int w = f->FitClientWidth(nr.Width() - bw) + bw, h = f->FitClientHeight(nr.Height() - bh) + bh;
    // A child on the far edge keeps that edge in place; whatever the fitting takes off or adds
    // shows up on its near side.
    if (r.right >= ow && resizable) nr.left = nr.right - w;
    if (r.bottom >= oh && resizable) nr.top = nr.bottom - h;
    nr.right = nr.left + w;
    nr.bottom = nr.top + h;
    // The lock is taken at the first child that really changes and asks for it. The system allows
    // one locked window at a time, so it is released right after the loop.
    if (!locked && (f->Options() & WPOpt(wpNoFlickerSizing)) && FHandle) {
      LockWindowUpdate(FHandle);
      locked = true;
    }
    f->SetBounds(nr.left, nr.top, nr.Width(), nr.Height());
  }
  if (locked) LockWindowUpdate(nullptr);
}

void TWPControl::ChangeScale(int M, int D, bool ScaleFont) {
  // The slice borders are measured in bitmap pixels, so they scale only together with a picture.
  // Integer division drops the fraction: a border of 5 going from 96 to 144 becomes 7.
  if (M != D && D != 0 && FWallPaper && !FWallPaper->Empty()) {
    if (TDispMetrics* m = QuickCanvas()->DispMetrics) FWallPaper->SetImagePPI(m->PPI, 0);
    RECT& b = FSlices.Border;
    b = {b.left * M / D, b.top * M / D, b.right * M / D, b.bottom * M / D};
    FSlices.Origin = {FSlices.Origin.x * M / D, FSlices.Origin.y * M / D};
  }
  TExtraQuickCustomControl::ChangeScale(M, D, ScaleFont);
}

void TWPControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCCALCSIZE:
      ShrinkNCCalcSize(Message, FWindowBorder);
      return;
    case WM_NCPAINT:
      // Without a border the message goes on to the inherited handling.
      if (FWindowBorder.left || FWindowBorder.top || FWindowBorder.right || FWindowBorder.bottom) {
        PaintFrame(reinterpret_cast<HRGN>(Message.WParam));
        Message.Result = 0;
        return;
      }
      break;
    case WM_ERASEBKGND:
      // A nonzero result tells the system that the background is done, so nothing is erased before
      // Paint and the panel doesn't flash.
      Message.Result = 1;
      return;
    case WM_MOVE:
      // The inherited step runs first, so OnMove is called after the library has processed the
      // move.
      TExtraQuickCustomControl::WndProc(Message);
      if (OnMove) OnMove(this);
      return;
    case WM_NCDESTROY:
      TExtraQuickCustomControl::WndProc(Message);
      // Not our doing: the window we lived in went (a host destroyed its
      // window first). The panel stays, detached, and can be attached again.
      if (!(FControlState & csDestroyingHandle) && !FParent && FParentWindow) {
        // Keeping the old handle would leave the panel tied to a window that no longer exists.
        FParentWindow = nullptr;
        FShowing = false;
      }
      return;
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(Message.LParam);
      // This message arrives before the change takes effect, so FWidth and FHeight still hold the
      // old size and cx and cy the new one. With SWP_NOSIZE set, cx and cy carry no meaning and
      // must not be read.
      if (wp && !(wp->flags & SWP_NOSIZE) && (FOptions & WPOpt(wpSnapChildren)) && !SuspendSnapping)
        SnapChildren(RECT{0, 0, FWidth, FHeight}, RECT{0, 0, wp->cx, wp->cy});
      break;
    }
  }
  TExtraQuickCustomControl::WndProc(Message);
}

// ---------------------------------------------------------------- TWPControlForm

const TClassInfo TWPControlForm::StaticClass{.ClassName = "TWPControlForm",
                                             .Parent = &TWPControl::StaticClass,
                                             .Create = &ComponentFactory<TWPControlForm>};

TWPControlForm::TWPControlForm(TComponent* AOwner) : TWPControl(AOwner) { SetWindowRoot(this, true); }

// Walks the whole tree. A control without a quick canvas gets nothing itself, but its children are
// still visited.
void SetDispMetricsOfTree(TControl* Control, TDispMetrics* Metrics) {
  if (TQuickControlCanvasEx* cv = QuickCanvasOf(Control)) cv->DispMetrics = Metrics;
  if (auto* w = dynamic_cast<TWinControl*>(Control))
    for (int i = 0; i < w->ControlCount(); ++i) SetDispMetricsOfTree(w->Controls(i), Metrics);
}

// Safe to call repeatedly: once the canvas holds the main metrics it returns at once, so the tree
// isn't scaled twice. The metrics go in before ScaleBy because ChangeScale reads their PPI for the
// wallpaper. At 144 PPI everything grows by 144/96, or 1.5; at 96 the metrics are set without
// scaling.
void TWPControlForm::ApplyDispMetrics() {
  TDispMetrics* m = MainMetrics;
  if (!m || QuickCanvas()->DispMetrics == m) return;
  SetDispMetricsOfTree(this, m);
  if (m->PPI != 96) {
    LockPaintList(this);
    try {
      ScaleBy(m->PPI, 96);
    } catch (...) {
      // The paint list must be unlocked on the failure path too, or the lock would outlive the
      // call.
      UnlockPaintList(this);
      throw;
    }
    UnlockPaintList(this);
    InvalidatePaintList(this);
    Invalidate();
  }
}

// Gives the window around the panel a look at the key; its answer replaces the result so far. A
// key code of 0 names no key and isn't passed on.
void TWPControlForm::ForwardKeyToParentWindow(TMessage& Message) {
  if (Message.WParam == 0 || !FHandle) return;
  HWND parent = GetParent(FHandle);
  if (parent) Message.Result = SendMessage(parent, Message.Msg, Message.WParam, Message.LParam);
}

namespace {

// The wheel of editor panels and editor forms goes to the control under the
// pointer, not to the focused one; while anything holds the capture it is
// swallowed. Fallback is the library's own step.
template <class F>
void EditorWheelHandler(TWinControl* Self, TMessage& Message, F&& Fallback) {
  // A nonzero result means that someone has already used the wheel step.
  if (Message.Result) return;
  if (GetCapture()) {
    Message.Result = 1;
    return;
  }
  ForwardMouseWheel(Self, Message, false);
  // The fallback runs when no control under the pointer took the step. The result ends up as 1
  // either way, so the step isn't offered further.
  if (!Message.Result) Fallback();
  Message.Result = 1;
}

// CM_MOUSEWHEEL of editor panels and forms; Forwarding guards against the
// wheel coming back while it is offered to a child.
void EditorWheelMessage(TWinControl* Self, TMessage& Message, bool& Forwarding) {
  if (Message.Result || Forwarding) return;
  if (GetCapture()) {
    Message.Result = 1;
    return;
  }
  // The guard is cleared on both ways out. Left set after an exception, it would make the form
  // ignore all later wheel messages of this kind.
  Forwarding = true;
  try {
    ForwardMouseWheel(Self, Message, true);
  } catch (...) {
    Forwarding = false;
    throw;
  }
  Forwarding = false;
  if (!Message.Result) {
    // Both halves are signed: screen points left of the primary monitor are negative, and a high
    // word of 0xFF88 is a delta of -120.
    const POINT p{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
    Self->DoMouseWheel(TShiftState(LOWORD(Message.WParam)), int16_t(HIWORD(Message.WParam)), p);
  }
  Message.Result = 1;
}

}  // namespace

void TWPControlForm::MouseWheelHandler(TMessage& Message) {
  EditorWheelHandler(this, Message, [&] { TWPControl::MouseWheelHandler(Message); });
}

void TWPControlForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      // The flag says that the key handlers already ran for this key in the CN_ step and did not
      // consume it. The message then goes straight to the default handler, so the key events don't
      // fire twice. Reading it also clears it, so it covers a single message.
      if (std::exchange(FKeyHandled, false))
        DefaultHandler(Message);
      else
        TWPControl::WndProc(Message);
      // The parent window receives the key on both routes, after the panel's own handling.
      ForwardKeyToParentWindow(Message);
      return;
    case CN_KEYDOWN:
    case CN_KEYUP:
      TWPControl::WndProc(Message);
      if (Message.Result == 0) {
        // The key handlers run here when the inherited step left the message unanswered. A
        // consumed key yields 1; otherwise the flag is set for the WM_KEY message that follows.
        Message.Result = (Message.Msg == CN_KEYDOWN ? DoKeyDown(Message) : DoKeyUp(Message)) ? 1 : 0;
        FKeyHandled = Message.Result == 0;
      }
      return;
    case CM_MOUSEWHEEL:
      EditorWheelMessage(this, Message, FForwardingWheel);
      return;
  }
  TWPControl::WndProc(Message);
}

// Moves a control into a foreign window. A null window hides it before it is detached; otherwise
// it is shown once the new parent is set. The library parent is cleared first, since the control
// is to hang on a bare window handle.
void AttachToWindow(TWinControl* Control, HWND Window) {
  if (!Control) return;
  if (!Window) Control->Hide();
  Control->SetParent(nullptr);
  Control->SetParentWindow(Window);
  if (Window) Control->Show();
}

// Like AttachToWindow but leaves the visibility alone. WindowControl, when given, takes precedence
// over Window.
void AttachToControlWindow(TWinControl* Control, HWND Window, TWinControl* WindowControl) {
  if (!Control) return;
  Control->SetParent(nullptr);
  Control->SetParentWindow(WindowControl ? WindowControl->Handle() : Window);
}

// ---------------------------------------------------------------- TCustomWPForm

const TPropInfo TCustomWPForm::Published[] = {
    SetProp<TCustomWPForm, &TCustomWPForm::Options, &TCustomWPForm::SetOptions>(
        "Options", &WPControlOptionIdents, WPOpt(wpPlainBackground)),
    RectProp<TCustomWPForm, &TCustomWPForm::WindowBorder, &TCustomWPForm::SetWindowBorder>("WindowBorder"),
    RectProp<TCustomWPForm, &TCustomWPForm::NCBorder, nullptr>("NCBorder"),
    RectProp<TCustomWPForm, &TCustomWPForm::MinMax, &TCustomWPForm::SetMinMax>("MinMax", {0, 0, 8192, 8192}),
    // Read when present; MinMax carries the value on writing.
    NotStored(RectProp<TCustomWPForm, &TCustomWPForm::MinMax, &TCustomWPForm::SetDirectMinMax>("DirectMinMax")),
    PointProp<TCustomWPForm, &TCustomWPForm::SizingSnap, &TCustomWPForm::SetSizingSnap>("SizingSnap", {1, 1}),
    // Reading MinMax sets CaptionSize to the minima: written only when it differs.
    [] {
      TPropInfo p = StoredIf<TCustomWPForm, &TCustomWPForm::CaptionSizeStored>(
          PointProp<TCustomWPForm, &TCustomWPForm::CaptionSize, &TCustomWPForm::SetCaptionSize>("CaptionSize"));
      p.HasDefault = false;
      return p;
    }(),
};
const TClassInfo TCustomWPForm::StaticClass{
    .ClassName = "TCustomWPForm", .Parent = &TForm::StaticClass, .Props = TCustomWPForm::Published};

TCustomWPForm::TCustomWPForm(TComponent* AOwner) : TForm(AOwner) {
  auto* cv = new TQuickControlCanvasEx;
  // The canvas made by the base class is replaced by the quick one. FCanvas already points to the
  // new object when the old one is deleted, and the form owns it from here on.
  delete std::exchange(FCanvas, cv);
  cv->AttachControl(this);
  SetWindowRoot(this, true);
  FTouch->SetInteractiveGestures(igPressAndTap);
  FTouch->SetInteractiveGestureOptions(igoParentPassthrough);
  // In unscaled pixels; ChangeScale scales it along with the limits.
  FSnapBuffer = 8;
}

TCustomWPForm::~TCustomWPForm() {
  if (gCurrentForm == this) gCurrentForm = nullptr;
  EndFlickerFreeSizing();
  AnimForgetObject(static_cast<TControl*>(this));
}

TCustomWPForm* CurrentWPForm() { return gCurrentForm; }
// Does nothing when another form has become current in the meantime.
void ClearCurrentWPForm(TCustomWPForm* Form) {
  if (gCurrentForm == Form) gCurrentForm = nullptr;
}

// The canvas keeps its own copy of the flags, so both are set together. The window style is
// refreshed even for an unchanged value; the paint list is dropped only on a real change.
void TCustomWPForm::SetFormQuickFlags(uint32_t Value) {
  const bool changed = Value != FQuickFlags;
  FQuickFlags = Value;
  QuickCanvas()->QuickFlags = Value;
  UpdateWindowStyle();
  if (changed) InvalidatePaintList(this);
}

// Before any metrics are attached the value passes through unscaled.
int TCustomWPForm::MetricsScaled(int V) const {
  const TDispMetrics* m = QuickCanvas()->DispMetrics;
  return m ? m->ScaledRound(V) : V;
}

// The minima also overwrite CaptionSize, so a caller that wants a different caption size must set
// it after this call, as ChangeScale does. The maxima are capped at the scaled 8192.
void TCustomWPForm::SetMinMax(const RECT& R) {
  FMinMax = R;
  FMinMax.right = std::min<LONG>(FMinMax.right, MetricsScaled(8192));
  FMinMax.bottom = std::min<LONG>(FMinMax.bottom, MetricsScaled(8192));
  FCaptionSize = {FMinMax.left, FMinMax.top};
}

int TCustomWPForm::FitClientWidth(int W) const {
  // A grid of 1 or less means no grid (a zero step would divide by zero).
  const int snap = std::max<LONG>(FSizingSnap.x, 1);
  // The grid counts from the minimum, not from zero. With minimum 100 and step 8, a width of 213
  // is 113 above it, the remainder is 1, and the result is 212. A width below the minimum is
  // lifted by the clamp.
  W -= (W - FMinMax.left) % snap;
  // The upper bound is raised to the minimum when the limits are reversed, because std::clamp
  // needs low not above high. A maximum that is off the grid is returned as it is.
  return std::clamp<int>(W, FMinMax.left, std::max(FMinMax.left, FMinMax.right));
}

int TCustomWPForm::FitClientHeight(int H) const {
  const int snap = std::max<LONG>(FSizingSnap.y, 1);
  H -= (H - FMinMax.top) % snap;
  return std::clamp<int>(H, FMinMax.top, std::max(FMinMax.top, FMinMax.bottom));
}

// Makes the system recompute the frame without moving, sizing or activating the window.
// SWP_NOSENDCHANGING also keeps WM_WINDOWPOSCHANGING from going out.
void TCustomWPForm::FrameChanged() {
  if (FHandle)
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOSENDCHANGING);
}

// FNCBorder is a copy of the chosen border, so this must run again whenever the border behind it
// changes.
void TCustomWPForm::SetBorderMode(bool On) {
  FBorderMode = On;
  FNCBorder = On ? FWindowBorder : FAltBorder;
}

void TCustomWPForm::GetClientArea(RECT& R) { R = GetClientRect(); }

// Keeps the client area's size by growing or shrinking the window around its centre. If the border
// goes from 4 to 8 on both sides, the client loses 8 pixels, so the window moves 4 to the left and
// becomes 8 wider. The old client area has to be measured before the border is replaced.
void TCustomWPForm::SetWindowBorder(const RECT& R) {
  RECT before;
  GetClientArea(before);
  FWindowBorder = R;
  SetBorderMode(FBorderMode);
  FrameChanged();
  RECT after;
  GetClientArea(after);
  // A maximized window keeps its bounds; its maximized position is set anew instead. With a system
  // frame of 8 that is -7,-7.
  if (FMaximized && FHandle) {
    const int f = GetSystemMetrics(SM_CXFRAME);
    WINDOWPLACEMENT wp;
    GetWindowPlacement(FHandle, &wp);
    wp.ptMaxPosition = {1 - f, 1 - f};
    // The show command keeps a visible window from being activated and a hidden one from
    // appearing.
    wp.showCmd = IsWindowVisible(FHandle) ? SW_SHOWNA : SW_HIDE;
    SetWindowPlacement(FHandle, &wp);
    return;
  }
  const int dw = before.Width() - after.Width(), dh = before.Height() - after.Height();
  if (dw || dh) SetBounds(FLeft - dw / 2, FTop - dh / 2, FWidth + dw, FHeight + dh);
}

// Without qfSolid the window gets WS_EX_TRANSPARENT, with it the bit is removed. The style is
// written only when it differs.
void TCustomWPForm::UpdateWindowStyle() {
  if (!FHandle) return;
  const LONG ex = GetWindowLong(FHandle, GWL_EXSTYLE);
  const LONG wantEx = (FQuickFlags & qfSolid) ? ex & ~LONG(WS_EX_TRANSPARENT) : ex | LONG(WS_EX_TRANSPARENT);
  if (wantEx != ex) SetWindowLong(FHandle, GWL_EXSTYLE, wantEx);
  UpdateQuickWindowStyle(this, FQuickFlags);
}

void TCustomWPForm::RememberClientSize() {
  // While captionized the form keeps the size remembered before, so the normal client size isn't
  // lost.
  if (Captionized()) return;
  RECT r;
  GetClientArea(r);
  FNormalClientSize = {r.Width(), r.Height()};
}

// Collapsing, maximizing and keeping on screen: WPFrame.cpp.

void TCustomWPForm::MakeCurrentForm() {
  if (IsActivatable()) gCurrentForm = this;
}

void TCustomWPForm::FocusChildForm() {
  // Bit 0x4000 of the quick flags keeps a child form from taking the focus here.
  if (FParent && Visible() && !(FQuickFlags & 0x4000)) SetFocus();
}

void TCustomWPForm::CreateWnd() {
  TForm::CreateWnd();
  // Styles can be applied only once a handle exists, and a recreated window needs them again.
  UpdateWindowStyle();
}

// Turns client limits into window sizes by adding the current border. The minimum comes from
// FCaptionSize, not from FMinMax. With borders 4 and 4, caption width 200 and maximum 800, the
// window may be 208 to 808 wide.
void TCustomWPForm::SizeLimits(int& MinW, int& MinH, int& MaxW, int& MaxH) const {
  const int bw = FNCBorder.left + FNCBorder.right, bh = FNCBorder.top + FNCBorder.bottom;
  MinW = bw + FCaptionSize.x;
  MaxW = bw + FMinMax.right;
  MinH = bh + FCaptionSize.y;
  MaxH = bh + FMinMax.bottom;
}

void TCustomWPForm::ConstrainedResize(int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight) {
  TForm::ConstrainedResize(MinWidth, MinHeight, MaxWidth, MaxHeight);
  // A form with fixed limits keeps those of the base class.
  if (MinMaxFixed()) return;
  SizeLimits(MinWidth, MinHeight, MaxWidth, MaxHeight);
}

void TCustomWPForm::Invalidate() {
  RECT r = Intersect(RECT{-kHuge, -kHuge, kHuge, kHuge}, GetRect_Outside());
  // A child that isn't a window root is repainted through its parent, so the rectangle is shifted
  // into the parent's coordinates.
  if (FParent && !IsWindowRoot(this))
    InvalidateChildRect(FParent, this, RECT{r.left + FLeft, r.top + FTop, r.right + FLeft, r.bottom + FTop});
  else
    InvalidateChildRect(this, this, r);
}

void TCustomWPForm::SetZOrder(bool TopMost) {
  // A top-level form is ordered directly so that FNoActivate can be respected; raising it would
  // otherwise activate it.
  if (!FParent && FHandle)
    SetWindowPos(FHandle, TopMost ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | (FNoActivate ? SWP_NOACTIVATE : 0));
  else
    TForm::SetZOrder(TopMost);
  InvalidatePaintList(FParent ? static_cast<TControl*>(FParent) : this);
}

void TCustomWPForm::AlignControls(TControl* AControl, RECT Rect) {
  TForm::AlignControls(AControl, Rect);
  // Comes after the inherited step because aligning may have moved the children.
  InvalidatePaintList(this);
}

void TCustomWPForm::ChangeScale(int M, int D, bool ScaleFont) {
  if (M == D || D == 0) return;
  DisableAlign();
  // The complete control state is saved and put back on both ways out, paired with EnableAlign, so
  // a failed scaling leaves neither the flag nor the alignment lock behind.
  const TControlState state = FControlState;
  FControlState |= csPaintCopy;
  try {
    const RECT b = BoundsRect();
    TForm::ChangeScale(M, D, false);
    SetBounds(FLeft, FTop, FWidth, FHeight);
    (void)b;
    // All scaled values are computed before any setter runs, since SetMinMax overwrites
    // FCaptionSize and SetWindowBorder replaces the border that w refers to.
    RECT mm{MulDivRound(FMinMax.left, M, D), MulDivRound(FMinMax.top, M, D), MulDivRound(FMinMax.right, M, D),
            MulDivRound(FMinMax.bottom, M, D)};
    const RECT& w = FWindowBorder;
    RECT wb{MulDivRound(w.left, M, D), MulDivRound(w.top, M, D), MulDivRound(w.right, M, D),
            MulDivRound(w.bottom, M, D)};
    const POINT cap{MulDivRound(FCaptionSize.x, M, D), MulDivRound(FCaptionSize.y, M, D)};
    SetMinMax(mm);
    SetWindowBorder(wb);
    // Must follow SetMinMax, which has just set the caption size to the minima.
    FCaptionSize = cap;
    FSnapBuffer = MulDivRound(FSnapBuffer, M, D);
    SetBorderMode(FBorderMode);
  } catch (...) {
    FControlState = state;
    EnableAlign();
    throw;
  }
  FControlState = state;
  EnableAlign();
  (void)ScaleFont;
}

void TCustomWPForm::MouseWheelHandler(TMessage& Message) {
  if (Message.Result) return;
  // While a control holds the mouse capture the wheel is swallowed, unless wpWheelOnCapture is
  // set.
  if ((FOptions & WPOpt(wpWheelOnCapture)) || !GetCapture())
    ForwardMouseWheel(this, Message, true);
  else
    Message.Result = 1;
  if (!Message.Result) TForm::MouseWheelHandler(Message);
}

void TCustomWPForm::WndProc(TMessage& Message) {
  // The frame logic sees each message first and ends the handling when it returns true.
  if (FrameMessage(Message)) return;
  switch (Message.Msg) {
    case WM_PAINT:
      PaintWindowed(this, Message);
      return;
    case WM_ERASEBKGND:
      Message.Result = 1;
      return;
    case WM_WINDOWPOSCHANGED:
      // Taken at every position change that reaches this point, so the remembered size follows
      // resizing.
      RememberClientSize();
      break;
    case CM_CONTROLCHANGE: {
      auto* c = reinterpret_cast<TControl*>(Message.WParam);
      if (c) RedrawInRoot(c);
      InvalidatePaintList(this);
      // An added control gets the form's metrics so that it scales like its surroundings. Forms
      // are left out and keep their own.
      if (Message.LParam && c && !dynamic_cast<TCustomForm*>(c))
        if (TQuickControlCanvasEx* theirs = QuickCanvasOf(c)) theirs->DispMetrics = QuickCanvas()->DispMetrics;
      break;
    }
    case WM_TOUCH:
      if (TouchEngine) TouchEngine->ProcessTouchMessage(this, Message);
      // Runs with or without a touch engine, so the system's default touch handling still takes
      // place.
      DefaultHandler(Message);
      return;
    case WM_GESTURENOTIFY:
      if (BlockGesturesForMenu(this, Message)) return;
      break;
    case WM_GETMINMAXINFO: {
      // The inherited values come first, then the tracking sizes are replaced by the form's own
      // limits. The maximized size and position stay as the base set them.
      TForm::WndProc(Message);
      if (auto* mi = reinterpret_cast<MINMAXINFO*>(Message.LParam); mi && !MinMaxFixed()) {
        int a, b, c, d;
        SizeLimits(a, b, c, d);
        mi->ptMinTrackSize = {a, b};
        mi->ptMaxTrackSize = {c, d};
      }
      return;
    }
  }
  TForm::WndProc(Message);
}

// ---------------------------------------------------------------- TPluginSupportForm

const TClassInfo TPluginSupportForm::StaticClass{.ClassName = "TPluginSupportForm",
                                                 .Parent = &TCustomWPForm::StaticClass,
                                                 .Create = &ComponentFactory<TPluginSupportForm>};

// Sets up a borderless form for a host window. Scaling by the library is turned off, and with
// FScreenSnap false SnapChildren passes the form over.
TPluginSupportForm::TPluginSupportForm(TComponent* AOwner) : TCustomWPForm(AOwner) {
  FMinMax = {0, 0, MetricsScaled(8192), MetricsScaled(8192)};
  FCaptionSize = {0, 0};
  SetBorderStyle(bsNone);
  FOldCreateOrder = false;
  FScaled = false;
  FScreenSnap = false;
  FPixelsPerInch = 96;
}

void TPluginSupportForm::SetFocus() {
  // Inside the host's window with nothing to focus: the host's window takes it.
  if (FParentWindow && !FActiveControl) {
    ::SetFocus(FParentWindow);
    return;
  }
  TCustomWPForm::SetFocus();
}

void TPluginSupportForm::Paint() {
  // Fills opaquely, and only when the canvas has a surface.
  if (TDIB* d = QuickCanvas()->DIB()) d->FillRect(d->ClipRect(), ControlColorToSurface(ColorToRGB(FColor)), 256);
}

void TPluginSupportForm::WndProc(TMessage& Message) {
  const UINT msg = Message.Msg;
  if (msg >= CN_KEYDOWN && msg <= CN_KEYDOWN + 9) {
    // The focused window of this library sees the key first.
    HWND focus = GetFocus();
    // Excluding the form's own handle keeps the message from being sent back to itself without
    // end.
    if (TWinControl* fc = FindControl(focus); fc && focus != FHandle) {
      if (fc->Perform(msg, Message.WParam, Message.LParam) != 0) {
        Message.Result = 1;
        return;
      }
    }
    if (msg == CN_KEYDOWN || msg == CN_KEYUP) {
      TCustomWPForm::WndProc(Message);
      if (Message.Result == 0) {
        // The same handshake as in TWPControlForm: an unconsumed key sets the flag, and the next
        // WM_KEYDOWN or WM_KEYUP then skips the key events.
        Message.Result = (msg == CN_KEYDOWN ? DoKeyDown(Message) : DoKeyUp(Message)) ? 1 : 0;
        FKeyHandled = Message.Result == 0;
      }
      return;
    }
  }
  // The flag is read and cleared only for these two messages; others leave it waiting.
  if ((msg == WM_KEYDOWN || msg == WM_KEYUP) && std::exchange(FKeyHandled, false)) {
    DefaultHandler(Message);
    return;
  }
  if (msg == CM_DIALOGKEY) {
    // Dialog keys are offered to the child controls instead of going through the inherited
    // handling.
    Broadcast(Message);
    return;
  }
  if (msg == CM_MOUSEWHEEL) {
    EditorWheelMessage(this, Message, FForwardingWheel);
    return;
  }
  TCustomWPForm::WndProc(Message);
}

void TPluginSupportForm::MouseWheelHandler(TMessage& Message) {
  // The fallback goes to TForm directly, since the TCustomWPForm handler would forward the wheel
  // to the children a second time.
  EditorWheelHandler(this, Message, [&] { TForm::MouseWheelHandler(Message); });
}

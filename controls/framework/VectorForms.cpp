/*
 * Gives forms their activation, background and dragging in layers. The base layer turns
 * WM_ACTIVATE into Activated and supplies activation to forms that sit inside a parent; the next
 * paints bitmap slices or a plain colour. The vector form has no non-client area, so it finds the
 * zones, moves, sizes and paints its frame itself; mouse and pan gestures share BeginDrag,
 * TrackDrag and EndDrag through FDragMode. Hover, focus and appear levels are advanced by
 * AnimStep, which is registered only while an animation runs, and are read when painting.
 */
#include "controls/framework/VectorForms.h"

#include <algorithm>
#include <cmath>

#include "controls/framework/QuickDispMetrics.h"
#include "platform/classlib/Forms.h"
#include "platform/classlib/SysUtils.h"
#include "platform/vector/VectorEngine.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Gdi.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/TouchInput.h"
#include "controls/framework/QuickTimers.h"
#include "controls/value/ColourOps.h"
#include "platform/classlib/TypInfo.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Window.h"

// ---------------------------------------------------------------- zones

bool ZoneMovesLeft(int Z) { return Z == fzLeft || Z == fzTopLeft || Z == fzBottomLeft; }
// A corner answers true for two of these tests, so sizing code can treat each edge on its own.
bool ZoneMovesRight(int Z) { return Z == fzRight || Z == fzTopRight || Z == fzBottomRight; }
bool ZoneMovesTop(int Z) { return Z == fzTop || Z == fzTopLeft || Z == fzTopRight; }
bool ZoneMovesBottom(int Z) { return Z == fzBottom || Z == fzBottomLeft || Z == fzBottomRight; }

// Zone -1 stands for moving the whole form.
TCursor ZoneCursor(int Z) {
  switch (Z) {
    case -1: return crSizeAll;
    case fzLeft: case fzRight: return crSizeWE;
    case fzTop: case fzBottom: return crSizeNS;
    case fzTopLeft: case fzBottomRight: return crSizeNWSE;
    case fzTopRight: case fzBottomLeft: return crSizeNESW;
    default: return crDefault;
  }
}

void DeactivateChildForms(TWinControl* Container, TCustomWPForm* Except) {
  if (!Container) return;
  for (int i = 0; i < Container->ControlCount(); ++i) {
    auto* f = dynamic_cast<TCustomWPForm*>(Container->Controls(i));
    if (!f || f == Except) continue;
    auto* u = dynamic_cast<TUnpaintedWPForm*>(f);
    // Child windows get no activation from the system, so these forms are asked for the flag they
    // keep themselves.
    if (!(u ? u->FormActive() : f->Active())) continue;
    // The form's WM_ACTIVATE handling runs its deactivation step.
    f->Perform(WM_NCACTIVATE, 0, 0);
    f->Perform(WM_ACTIVATE, WA_INACTIVE, 0);
  }
}

// Bit 0 permits glass; GlassAllowed refuses it while the bit is clear.
uint32_t GlassOptions = 0;

// ---------------------------------------------------------------- TUnpaintedWPForm

namespace {
// The thread mouse hook of a modal level: a right press on a non-client area
// cancels the active form.
HHOOK gNCRightHook = nullptr;
// The form that installed the hook; RemoveNCRightHook does nothing for any other form.
TUnpaintedWPForm* gNCRightHookOwner = nullptr;

LRESULT NCRightHookProc(int Code, WPARAM WParam, LPARAM LParam) {
  // Only the modal result is set here. The press is still passed on to the next hook.
  if (Code == HC_ACTION && WParam == WM_NCRBUTTONDOWN && Screen)
    if (auto* f = dynamic_cast<TUnpaintedWPForm*>(Screen->ActiveForm()); f && f->CloseOnNCRightClick())
      f->SetModalResult(mrCancel);
  return CallNextHookEx(gNCRightHook, Code, WParam, LParam);
}

int ModalLevels() {
  int n = 0;
  if (Screen)
    for (int i = 0; i < Screen->FormCount(); ++i) n += Screen->Forms(i)->IsModal() ? 1 : 0;
  return n;
}

void RemoveNCRightHook(TUnpaintedWPForm* Owner) {
  if (!gNCRightHook || gNCRightHookOwner != Owner) return;
  UnhookWindowsHookEx(gNCRightHook);
  gNCRightHook = nullptr;
  gNCRightHookOwner = nullptr;
}
}  // namespace

const TClassInfo TUnpaintedWPForm::StaticClass{.ClassName = "TUnpaintedWPForm",
                                               .Parent = &TCustomWPForm::StaticClass,
                                               .Create = &ComponentFactory<TUnpaintedWPForm>};

TUnpaintedWPForm::TUnpaintedWPForm(TComponent* AOwner) : TCustomWPForm(AOwner) {}

TUnpaintedWPForm::~TUnpaintedWPForm() {
  // Covers a form destroyed while active, whose hook and place as current form would otherwise
  // outlast it.
  RemoveNCRightHook(this);
  ClearCurrentWPForm(this);
}

void TUnpaintedWPForm::SetCaptionControl(TControl* C) {
  if (FCaptionControl == C) return;
  if (FCaptionControl) FCaptionControl->RemoveFreeNotification(this);
  FCaptionControl = C;
  if (C) {
    // The notification lets Notification reset the pointer when the control is freed first. The
    // text is copied now and again after each caption change.
    C->FreeNotification(this);
    C->SetText(Caption());
  }
}

void TUnpaintedWPForm::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomWPForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FCaptionControl) FCaptionControl = nullptr;
}

void TUnpaintedWPForm::FocusNextSibling() {
  if (!FParent) return;
  // The top-most other visible windowed sibling.
  for (int i = FParent->ControlCount() - 1; i >= 0; --i) {
    auto* w = dynamic_cast<TWinControl*>(FParent->Controls(i));
    if (!w || w == this || !w->Visible() || !w->HandleAllocated()) continue;
    w->SetFocus();
    return;
  }
}

void TUnpaintedWPForm::SetFocus() {
  // Focusing the form's own window brings WM_SETFOCUS, which activates the child form before the
  // inherited method goes on.
  if (FParent && !FFormActive && FHandle && GetFocus() != FHandle) ::SetFocus(FHandle);
  TCustomWPForm::SetFocus();
}

TModalResult TUnpaintedWPForm::ShowModal() {
  if (FFormStyle == fsStayOnTop) SetFormStyle(fsNormal);
  return TCustomWPForm::ShowModal();
}

void TUnpaintedWPForm::Activated(bool Active) {
  // Set before anything else, because the focus and activation handlers test this flag to avoid
  // activating twice.
  FFormActive = Active;
  if (FCaptionControl) FCaptionControl->Perform(WM_NCACTIVATE, Active ? 1 : 0, 0);
  if (Active) {
    MakeCurrentForm();
    // Only a single modal level gets the hook: with two modal forms open the count is 2 and none
    // is installed.
    if (ModalLevels() == 1 && !gNCRightHook) {
      // The thread id limits the hook to this thread, so no module handle is needed.
      gNCRightHook = SetWindowsHookEx(WH_MOUSE, NCRightHookProc, nullptr, GetCurrentThreadId());
      gNCRightHookOwner = this;
    }
  } else {
    ClearCurrentWPForm(this);
    RemoveNCRightHook(this);
    if (FParent) FocusNextSibling();
  }
}

void TUnpaintedWPForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ACTIVATE: {
      const bool active = LOWORD(Message.WParam) != WA_INACTIVE;
      TCustomWPForm::WndProc(Message);
      // Repeated messages are dropped by comparing with the stored state. Activating a hidden form
      // is ignored, while a deactivation always gets through.
      if (active != FFormActive && (!active || Visible())) Activated(active);
      return;
    }
    case WM_SETFOCUS:
      TCustomWPForm::WndProc(Message);
      // Child windows get no activation from the system: focus brings it.
      if (FParent && !FFormActive) Perform(WM_ACTIVATE, WA_ACTIVE, 0);
      return;
    case WM_MOUSEACTIVATE:
      if (FParent && !FFormActive) SetFocus();
      break;
    case CM_SHOWINGCHANGED:
      TCustomWPForm::WndProc(Message);
      if (FParent && FShowing) {
        FocusChildForm();
        if (!(FQuickFlags & 0x4000))
          if (TCustomForm* pf = GetParentForm(FParent); pf && pf->ContainsControl(this)) pf->SetActiveControl(this);
      }
      // A hidden form must not remain the current one.
      if (!FShowing) ClearCurrentWPForm(this);
      return;
    case WM_SETTEXT:
    case CM_TEXTCHANGED:
      TCustomWPForm::WndProc(Message);
      // Read after the inherited handling, when Caption already returns the new text.
      if (FCaptionControl) FCaptionControl->SetText(Caption());
      return;
  }
  TCustomWPForm::WndProc(Message);
}

// ---------------------------------------------------------------- TWPForm

const TPropInfo TWPForm::Published[] = {
    IntProp<TWPForm, &TWPForm::OutlineCount, &TWPForm::SetOutlineCount>("OutlineCount", 1),
    RectProp<TWPForm, &TWPForm::Border, &TWPForm::SetBorder>("Border"),
};
const TClassInfo TWPForm::StaticClass{.ClassName = "TWPForm",
                                      .Parent = &TUnpaintedWPForm::StaticClass,
                                      .Props = TWPForm::Published,
                                      .Create = &ComponentFactory<TWPForm>};

TWPForm::TWPForm(TComponent* AOwner) : TUnpaintedWPForm(AOwner) {}

void TWPForm::SetBmp(TDIBmp* B) {
  FSlices.Bitmap = B;
  Invalidate();
  // Invalidate is not enough for the area outside the client rectangle, so the frame is asked for
  // separately.
  if (FHandle) RedrawWindow(FHandle, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void TWPForm::SetBorder(const RECT& R) {
  FSlices.Border = R;
  Invalidate();
}

void TWPForm::SetWindowBorder(const RECT& R) {
  TUnpaintedWPForm::SetWindowBorder(R);
  // Lays the slices out from the window's corner: a border of 8 left and 30 top puts the origin at
  // -8, -30 in client coordinates.
  FSlices.Origin = {-R.left, -R.top};
}

void TWPForm::PaintFrame(HRGN Update) {
  const bool slices = FSlices.Bitmap && !FSlices.Bitmap->Empty();
  // A caption control's colour takes precedence, so that frame and caption match.
  const TColor color = FCaptionControl ? FCaptionControl->Color() : FColor;
  PaintPanelFrame(FHandle, FNCBorder, slices ? &FSlices : nullptr, color, FOutlineCount, Update);
}

void TWPForm::Paint() {
  TDIB* d = QuickCanvas()->DIB();
  if (d) {
    // With nothing to draw, OnPaint is skipped as well.
    if (d->ClipIsEmpty()) return;
    const RECT clip = d->ClipRect();
    if ((FOptions & WPOpt(wpPlainBackground)) || !FSlices.Bitmap || FSlices.Bitmap->Empty()) {
      d->FillRect(clip, ControlColorToSurface(ColorToRGB(FColor)), 256);
    } else {
      // A copy, so that painting with the current frame widths leaves the Border property as it
      // was set.
      TWallpaperSlices s = FSlices;
      s.Border = FNCBorder;
      const RECT c = GetClientRect();
      DrawWallpaperSlices(s, d, c, clip, 256);
    }
  } else if (HDC dc = QuickCanvas()->Handle()) {
    RECT clip;
    if (GetClipBox(dc, &clip) == NULLREGION) return;
    HBRUSH b = CreateSolidBrush(ColorToRGB(FColor));
    FillRect(dc, &clip, b);
    DeleteObject(b);
  }
  if (OnPaint) OnPaint(this);
}

void TWPForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCPAINT:
      if (FShowFramePending) {
        // The first frame paint of a shown form redraws the whole window at once.
        FShowFramePending = false;
        if (FHandle)
          RedrawWindow(FHandle, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
      }
      PaintFrame(reinterpret_cast<HRGN>(Message.WParam));
      // Returning without the inherited handling keeps the system from drawing its own frame over
      // this one.
      Message.Result = 0;
      return;
    case WM_NCACTIVATE:
      if (FCaptionControl) FCaptionControl->Perform(WM_NCACTIVATE, Message.WParam, 0);
      break;
  }
  TUnpaintedWPForm::WndProc(Message);
}

// ---------------------------------------------------------------- TVectorForm

namespace {
const TIdentMapEntry kVectorFormStyleEntries[] = {{"fsSober", fsSober}, {"fsFlat", fsFlat}};

// Levels settle at 1 and 0 instead of creeping towards them.
float Settle(double L) {
  // The limits lie 1/4096 from either end. An exponential approach may never equal its target, and
  // AnimStep stops only on equality.
  if (L > 0.999755859375) return 1;
  if (L < 0.000244140625) return 0;
  return float(L);
}

// One exponential step towards Target taking T ms to come within 1 %.
float Approach(float Level, float Target, double Dt, double T) {
  // From 0 towards 1 with T 200, a step of 100 ms gives 0.9 and one of 200 ms gives 0.99. Two
  // steps of 50 ms land where one of 100 ms does, so the speed does not depend on the frame rate.
  return Settle(Target + (Level - Target) * std::exp(LnOnePercent * Dt / T));
}

bool HasFrame(const RECT& B) { return B.left || B.top || B.right || B.bottom; }

}  // namespace
const TIdentMap VectorFormStyleIdents{kVectorFormStyleEntries};

const TPropInfo TVectorForm::Published[] = {
    EnumProp<TVectorForm, &TVectorForm::Style, &TVectorForm::SetStyle>("Style", &VectorFormStyleIdents, fsSober),
};
const TClassInfo TVectorForm::StaticClass{.ClassName = "TVectorForm",
                                          .Parent = &TUnpaintedWPForm::StaticClass,
                                          .Props = TVectorForm::Published,
                                          .Create = &ComponentFactory<TVectorForm>};

TVectorForm::TVectorForm(TComponent* AOwner) : TUnpaintedWPForm(AOwner) {
  SetFormQuickFlags(FQuickFlags | qfClipRects);
  FPixelsPerInch = 96;
  // Its own tablet options, no interactive gestures: pans move and size it.
  FTouch->SetInteractiveGestures(0);
  FTouch->SetInteractiveGestureOptions(0);
  // Derives the hover and focus colours, which painting uses, from the initial colour.
  ColorsChanged();
}

// The registered step holds a pointer to this form, so it has to be taken out before the form
// goes.
TVectorForm::~TVectorForm() { StopAnim(); }

void TVectorForm::CreateParams(TCreateParams& Params) {
  TUnpaintedWPForm::CreateParams(Params);
  // The frame is drawn inside the client area and moves with the right and bottom edges, so every
  // size change must repaint the whole window.
  Params.WindowClass.style |= CS_HREDRAW | CS_VREDRAW;
  // With a class cursor the system would put it back on mouse moves, over the one ShowZoneCursor
  // sets.
  Params.WindowClass.hCursor = nullptr;
}

bool TVectorForm::Resizable() { return !FMaximized && !MinMaxFixed(); }

int TVectorForm::ZoneAt(int X, int Y) {
  if (Resizable() && HasFrame(FNCBorder)) {
    const RECT& wb = FWindowBorder;
    const int w = FWidth - wb.left - wb.right, h = FHeight - wb.top - wb.bottom;
    const int x = X - wb.left, y = Y - wb.top;
    // Only points within the window border give a sizing zone. For a 400 x 300 form with a border
    // of 8, the inner area is 384 x 284, and the point 396, 296 becomes 388, 288: right plus
    // bottom, hence the lower right corner.
    if (x < 0 || y < 0 || x >= w || y >= h) {
      const TDispMetrics* m = QuickCanvas()->DispMetrics;
      const int k = m ? m->ScaledRound(12) : 12;
      // The corner length is capped at a quarter of the side, so corners of a small form cannot
      // meet and leave no plain edge.
      const int H = std::min(h / 4, k), W = std::min(w / 4, k);
      int z = 0;
      if (FMinMax.left != FMinMax.right) z = x >= w - W ? fzRight : x < W ? fzLeft : 0;
      if (FMinMax.top != FMinMax.bottom) {
        // Relies on the zone numbering: a top corner is its side plus 3, a bottom corner its side
        // plus 6, and with no side the sums are the plain top and bottom.
        if (y >= h - H) z += 6;
        else if (y < H) z += 3;
      }
      if (x >= w - W && y >= h - H) z |= fzGripBit;
      if (z) return z;
    }
  }
  // fzNone allows BeginDrag to move the form; fzNoDrag makes it start nothing.
  return (FOptions & WPOpt(wpNoMoveFromClient)) ? fzNoDrag : fzNone;
}

void TVectorForm::ShowZoneCursor(int Zone) {
  const TCursor c = ZoneCursor(Zone);
  // Sets the form's cursor for later; the system call that follows shows it at once, which matters
  // during capture, when no WM_SETCURSOR arrives.
  SetCursor(c);
  ::SetCursor(Screen ? Screen->Cursors(c == crDefault ? crArrow : c) : LoadCursor(nullptr, IDC_ARROW));
}

void TVectorForm::BeginDrag(int Zone, int X, int Y, bool FromTouch) {
  // On a captionized form the grip restores the form instead of sizing it, and no drag begins.
  if (Zone >= 0 && (Zone & fzGripBit) && Captionized()) {
    SetCaptionized(false, false);
    ReleaseCapture();
    return;
  }
  if (Zone >= 0) Zone &= ~fzGripBit;
  if (Zone >= fzLeft && Zone <= fzBottomRight) {
    if (Resizable() && HasFrame(FNCBorder)) {
      // For a moving right or bottom edge the start is stored relative to that edge. Pressed at
      // 396 on a form 400 wide it is -4; with the form at 100 the pointer is at 496, and 496 + 4
      // is the right edge, 500.
      FDragStart = POINT{X - (ZoneMovesRight(Zone) ? FWidth : 0), Y - (ZoneMovesBottom(Zone) ? FHeight : 0)};
      FDragMode = Zone;
      FHoverEdge = Zone;
      ShowZoneCursor(Zone);
      SetHoverState(true);
    }
  } else if (Zone == fzNone && (FOptions & WPOpt(wpMovable)) && FWindowState == wsNormal) {
    FDragStart = POINT{X, Y};
    // A finger moves the form at once, while the mouse first has to travel the drag threshold.
    FDragMode = FromTouch ? dmMoving : dmWaiting;
  }
  if (FDragMode == dmNone) ReleaseCapture();
}

void TVectorForm::TrackDrag(TControl* Control, TShiftState Shift, int X, int Y) {
  // FDragMode holds either a dm state or the number of the zone being sized, so the order of these
  // values matters here and in EndDrag.
  if (FDragMode < dmMoving) return;
  // The pointer in the coordinates the form's position is in.
  POINT pt = Control ? Control->ClientToScreen(POINT{X, Y}) : POINT{X, Y};
  if (FParent) pt = FParent->ScreenToClient(pt);
  else if (FParentWindow) ::ScreenToClient(FParentWindow, &pt);
  // The new top left corner when moving, or the new place of the dragged edges when sizing.
  const POINT p{pt.x - FDragStart.x, pt.y - FDragStart.y};
  if (FDragMode == dmWaiting) {
    const int t = Mouse ? Mouse->DragThreshold() : GetSystemMetrics(SM_CXDRAG);
    // Since p is where the form would go, its difference from the current position is the distance
    // travelled. This message only switches the state; the next one moves the form.
    if (std::abs(p.x - FLeft) >= t || std::abs(p.y - FTop) >= t) FDragMode = dmMoving;
    return;
  }
  if (FDragMode == dmMoving) {
    RECT r{p.x, p.y, p.x + FWidth, p.y + FHeight};
    SnapSizing(fzNone, r);
    SetBounds(r.left, r.top, FWidth, FHeight);
    ShowZoneCursor(-1);
    return;
  }
  const int z = FDragMode;
  RECT r = BoundsRect();
  if (ZoneMovesLeft(z)) r.left = p.x;
  if (ZoneMovesRight(z)) r.right = p.x;
  if (ZoneMovesTop(z)) r.top = p.y;
  if (ZoneMovesBottom(z)) r.bottom = p.y;
  // Shift makes the form square by changing the height, at the edge being dragged so that the
  // opposite one stays. Dragging the lower right corner to 300 x 200 gives 300 x 300.
  if (Shift & ssShift) {
    if (z == fzBottomLeft || z == fzBottomRight) r.bottom = r.top + r.Width();
    if (z == fzTopLeft || z == fzTopRight) r.top = r.bottom - r.Width();
  }
  SnapSizing(z, r);
  int x = r.left, y = r.top;
  // The position is passed by reference and may come back changed; the size stays as snapped.
  ClampPosition(x, y, r.Width(), r.Height());
  SetBounds(x, y, r.Width(), r.Height());
  if ((FOptions & WPOpt(wpNoFlickerSizing)) && FHandle) {
    MSG m;
    // Paints windows while the drag goes on. WM_PAINT keeps coming for a window that does not
    // validate itself, so the count bounds the loop.
    for (int i = 0; i < 256 && PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); ++i) DispatchMessage(&m);
  }
  ShowZoneCursor(z);
}

void TVectorForm::EndDrag() {
  if (FDragMode == dmNone) return;
  if (FDragMode >= fzLeft) {
    ShowZoneCursor(fzNone);
    RememberClientSize();
  }
  // Reset before the capture is released, because the release sends WM_CAPTURECHANGED, which calls
  // EndDrag again; that call then returns at once.
  FDragMode = dmNone;
  ReleaseCaptureQuick(this);
  if (GetCapture() == FHandle && FHandle) ReleaseCapture();
}

void TVectorForm::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TUnpaintedWPForm::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || FDragMode != dmNone) return;
  // A double tap must not start a move.
  if ((Shift & ssTouch) && (Shift & ssDouble)) return;
  BeginDrag(ZoneAt(X, Y), X, Y, (Shift & ssTouch) != 0);
}

void TVectorForm::MouseMove(TShiftState Shift, int X, int Y) {
  TUnpaintedWPForm::MouseMove(Shift, X, Y);
  if (FDragMode >= dmMoving) {
    TrackDrag(this, Shift, X, Y);
    return;
  }
  const int z = ZoneAt(X, Y);
  // The grip bit is removed because painting compares the edge with plain zone numbers.
  const int edge = z < 0 ? 0 : (z & ~fzGripBit);
  if (edge != FHoverEdge) {
    FHoverEdge = edge;
    InvalidateFrame();
  }
  ShowZoneCursor(z < 0 ? fzNone : edge);
}

void TVectorForm::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TUnpaintedWPForm::MouseUp(Button, Shift, X, Y);
  if (Button == mbLeft) EndDrag();
}

void TVectorForm::DoGesture(const TGestureEventInfo& E, bool& Handled) {
  Handled = true;
  const TDispMetrics* m = QuickCanvas()->DispMetrics;
  auto trueScaled = [m](double v) { return m ? m->TrueScaledRound(v) : int(std::lround(v)); };
  if (E.GestureID == igiPan) {
    if (E.Flags & gfBegin) {
      // At most a third of the width each, so a middle part for moving remains: a form 240 wide at
      // scale 1 gives 80 for the left corner, 80 for moving and 80 for the right corner.
      const int w = std::min(FWidth / 3, trueScaled(96));
      const int zone = E.Location.x < w ? fzTopLeft : E.Location.x >= FWidth - w ? fzTopRight : fzNone;
      BeginDrag(zone, E.Location.x, E.Location.y, true);
    } else if (E.Flags & gfEnd) {
      EndDrag();
    } else {
      TrackDrag(this, 0, E.Location.x, E.Location.y);
    }
  } else if (E.GestureID == igiTwoFingerTap) {
    if (E.Location.y < trueScaled(125)) {
      // A form with a limited maximum size is not maximized by the tap.
      if (FMinMax.right >= 8192 && FMinMax.bottom >= 8192) SetMaximized(!FMaximized);
    } else {
      Close();
    }
  }
}

void TVectorForm::SetStyle(TVectorFormStyle V) {
  if (FStyle == V) return;
  FStyle = V;
  Invalidate();
}

void TVectorForm::SetBrightnessStep(int V) {
  if (FBrightnessStep == V) return;
  FBrightnessStep = V;
  Invalidate();
}

// State 0 is the offset in the normal state, any other value the one used while maximized.
void TVectorForm::SetCaptionOffset(int State, POINT P) { FCaptionOffsets[State ? 1 : 0] = P; }

TColor TVectorForm::GetBackColor() {
  const uint32_t c = ResolveColor(FColor);
  // The less active the form, the more of the step is added: with a step of 20 and a level of 0.25
  // it is 15, and a fully active form shows its own colour.
  return TColor(Brighten(c, int(std::lround((1.0f - FActiveLevel) * float(FBrightnessStep)))));
}

void TVectorForm::ColorsChanged() {
  double h, l, sat;
  RGBToHLS(ResolveColor(FColor), h, l, sat);
  // Keeps the hue but sets the saturation and a minimum lightness, so that the highlight stays
  // light on a dark form too.
  FHoverColor = TColor(ControlColorToSurface(HLSToRGB(h, std::max(l, 0.9), 0.7)));
  FFocusColor = TColor(ControlColorToSurface(HLSToRGB(h, std::max(l, 0.8), 0.8)));
}

bool TVectorForm::GlassAllowed(bool Force) {
  if (FParent || FParentWindow || (FOptions & WPOpt(wpNoGlass))) return false;
  // Force passes over the animation setting only; child forms and the option still refuse.
  if (!Force && DispSettings.FancyAnimations < 1) return false;
  return (GlassOptions & 1) != 0;
}

void TVectorForm::ApplyGlass() {
  const bool on = GlassAllowed() && FHandle;
  // Replaces the two low bits. Paint tests bit 0 to darken the background.
  FFrameState = uint8_t((FFrameState & ~3u) | (on ? 1u : 0u));
}

void TVectorForm::GetClientArea(RECT& R) {
  const RECT c = GetClientRect();
  R = RECT{c.left + FNCBorder.left, c.top + FNCBorder.top, c.right - FNCBorder.right, c.bottom - FNCBorder.bottom};
}

void TVectorForm::SetBorderMode(bool On) {
  // Saved first, because the inherited method changes the frame that the shift below is measured
  // from.
  const RECT old = FNCBorder;
  TUnpaintedWPForm::SetBorderMode(On);
  // The client controls move by the change of the frame.
  const int dx = FNCBorder.left - old.left, dy = FNCBorder.top - old.top;
  if (dx || dy) {
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      // Aligned controls are left to the padding set below. Others move with the frame: when it
      // grows from 0, 0 to 8, 30, a control at 10, 10 goes to 18, 40.
      if (c->Align() != alNone || (GetQuickFlags(c) & qfNoScroll)) continue;
      c->SetBounds(c->Left() + dx, c->Top() + dy, c->Width(), c->Height());
    }
  }
  FFrameOrigin = POINT{FNCBorder.left, FNCBorder.top};
  Padding()->SetBounds(FNCBorder.left, FNCBorder.top, FNCBorder.right, FNCBorder.bottom);
  if (FCaptionControl) {
    const POINT o = CaptionOffset(FMaximized ? 1 : 0);
    FCaptionControl->SetBounds(o.x, o.y, FCaptionControl->Width(), FCaptionControl->Height());
  }
  ApplyGlass();
}

void TVectorForm::ChangeScale(int M, int D, bool ScaleFont) {
  TUnpaintedWPForm::ChangeScale(M, D, ScaleFont);
  // A ratio of 1 changes nothing, and D must not be zero in the division below.
  if (M == D || D == 0) return;
  for (POINT& p : FCaptionOffsets) p = POINT{MulDivRound(p.x, M, D), MulDivRound(p.y, M, D)};
}

void TVectorForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCCALCSIZE:
      // No non-client area: the frame is painted inside the client rectangle.
      Message.Result = 0;
      return;
    case WM_NCHITTEST:
      // Everything counts as client area, so presses on the frame arrive as ordinary mouse
      // messages and ZoneAt sorts them out.
      Message.Result = HTCLIENT;
      return;
    case CM_COLORCHANGED:
      ColorsChanged();
      break;
    case WM_CAPTURECHANGED:
      TUnpaintedWPForm::WndProc(Message);
      // LParam is the window gaining the capture; the drag goes on when that is this form.
      if (reinterpret_cast<HWND>(Message.LParam) != FHandle) EndDrag();
      return;
    case CM_MOUSEENTER:
      if (Message.LParam == 0 || reinterpret_cast<TControl*>(Message.LParam) == this) SetHoverState(true);
      break;
    case CM_MOUSELEAVE:
      // While an edge is being sized the pointer may run ahead of it, so the highlight stays on.
      if ((Message.LParam == 0 || reinterpret_cast<TControl*>(Message.LParam) == this) && FDragMode < fzLeft) {
        SetHoverState(false);
        FHoverEdge = 0;
      }
      break;
    case CM_SHOWINGCHANGED: {
      TUnpaintedWPForm::WndProc(Message);
      if (FShowing) {
        // The level is 1 at rest, so this test keeps a glow that is already running from starting
        // over.
        if (DispSettings.FancyAnimations > 2 && !(FOptions & WPOpt(wpNoBorderAnimOnShow)) && !FMaximized &&
            FAppearLevel >= 1 && FNCBorder.top > 0) {
          FAppearLevel = 0;
          StartAnim();
        }
        AnimWake();
      } else {
        StopAnim();
        // Hiding returns the levels to their resting values without animation, so the next showing
        // does not begin with leftover hover or focus.
        FHoverOn = false;
        FHoverLevel = FActiveLevel = 0;
        FAppearLevel = 1;
      }
      return;
    }
  }
  TUnpaintedWPForm::WndProc(Message);
}

// ---- effects

void TVectorForm::SetHoverState(bool On) {
  // Below setting 2 the state is not changed, in either direction.
  if (HasState(csDestroying) || DispSettings.FancyAnimations < 2) return;
  if (FHoverOn == On) return;
  FHoverOn = On;
  StartAnim();
}

void TVectorForm::Activated(bool Active) {
  TUnpaintedWPForm::Activated(Active);
  // The level jumps to its target here instead of starting the animation.
  if (FOptions & WPOpt(wpNoFocusAnim)) {
    const float target = Active ? 1.0f : 0.0f;
    if (FActiveLevel != target) {
      FActiveLevel = target;
      ActiveLevelChanged();
    }
    return;
  }
  StartAnim();
}

void TVectorForm::ActiveLevelChanged() {
  Invalidate();
  // Child controls that take over the form's background learn the new shade, which changes with
  // each step of the level.
  TMessage m{CM_PARENTCOLORCHANGED, 1, LPARAM(GetBackColor()), 0};
  Broadcast(m);
  if (OnFocusFX) OnFocusFX(this);
}

void TVectorForm::StartAnim() {
  // The flag keeps the step registered once, however many effects start together. A running
  // animation picks up changed targets by itself.
  if (FAnimating) return;
  FAnimating = true;
  AnimRegisterStep(Method<&TVectorForm::AnimStep>(this), false);
}

void TVectorForm::StopAnim() {
  if (!FAnimating) return;
  FAnimating = false;
  AnimUnregisterStep(Method<&TVectorForm::AnimStep>(this));
}

void TVectorForm::AnimStep() {
  // A negative time would drive the levels away from their targets.
  const double dt = std::max(AnimFrameTimeMs(), 0);
  const float hoverTarget = FHoverOn ? 1.0f : 0.0f;
  // The target is read anew at each step, so a reversal continues from the current level. Fading
  // out takes longer than lighting up, here and for the focus.
  if (FHoverLevel != hoverTarget) FHoverLevel = Approach(FHoverLevel, hoverTarget, dt, FHoverOn ? 200 : 300);
  const bool active = FFormActive;
  const float activeTarget = active ? 1.0f : 0.0f;
  const float oldActive = FActiveLevel;
  if (FOptions & WPOpt(wpNoFocusAnim)) FActiveLevel = activeTarget;
  else if (FActiveLevel != activeTarget) FActiveLevel = Approach(FActiveLevel, activeTarget, dt, active ? 300 : 600);
  // Linear, unlike the others: 900 ms from 0 to 1, so 90 ms add 0.1.
  if (FAppearLevel < 1) FAppearLevel = std::min(1.0f, FAppearLevel + float(dt / 900));
  // The active level tints the whole background, while hover needs only the edges repainted.
  if (FActiveLevel != oldActive) ActiveLevelChanged();
  else InvalidateFrame();
  // Exact comparison works because Settle and the minimum above make the levels arrive at their
  // targets.
  if (FHoverLevel == hoverTarget && FActiveLevel == activeTarget && FAppearLevel >= 1) StopAnim();
}

void TVectorForm::InvalidateFrame() {
  if (!FHandle) return;
  const TDispMetrics* m = QuickCanvas()->DispMetrics;
  const int t = m ? m->ThinLineWidth : 1;
  int far = t;
  // The right and bottom strips are widened to take in the resize grip, which lies inside the
  // frame there.
  if (Resizable() && HasFrame(FNCBorder)) far = std::max({t, int(FNCBorder.right), int(FNCBorder.bottom)});
  const int w = FWidth, h = FHeight;
  const RECT strips[4] = {{0, 0, w, t}, {0, 0, t, h}, {0, h - far, w, h}, {w - far, 0, w, h}};
  for (const RECT& r : strips) InvalidateRect(FHandle, &r, FALSE);
}

// ---- painting

void TVectorForm::Paint() {
  TDIB* d = QuickCanvas()->DIB();
  if (!d) return;
  const TDispMetrics* m = QuickCanvas()->DispMetrics;
  int t = m ? m->ThinLineWidth : 1;
  // Without a top frame and with the option set, the fill covers the whole form and no frame is
  // painted.
  if (FNCBorder.top == 0 && (FOptions & WPOpt(wpNoMaximizedBorder))) t = 0;
  const TColor back = GetBackColor();
  uint32_t fill = ControlColorToSurface(uint32_t(back));
  // With glass the background is multiplied by 242 when inactive up to 250 when active, and made
  // opaque again.
  if (FFrameState & 1) fill = Multiply(fill, int(std::lround(242 + 8 * FActiveLevel))) | 0xFF000000u;
  d->FillRect(RECT{t, t, FWidth - t, FHeight - t}, fill, 256);
  if (!FCaptionControl && FNCBorder.top > t) {
    // The caption band: the frame's top strip a shade lighter, fading down.
    const RECT band{t, t, FWidth - t, FNCBorder.top};
    d->DitherGradient(band, Brighten(fill, 10), fill, 256, 0);
  }
  if (t > 0) {
    const RECT clip = d->ClipRect();
    const RECT inner{int(FNCBorder.left) + t, int(FNCBorder.top) + t, FWidth - FNCBorder.right - t,
                     FHeight - FNCBorder.bottom - t};
    // A repaint that stays within the inner area skips the frame, so updating a control does not
    // redraw it.
    const bool reachesFrame = clip.left < inner.left || clip.top < inner.top || clip.right > inner.right ||
                              clip.bottom > inner.bottom || !HasFrame(FNCBorder);
    if (reachesFrame) PaintVectorFrame(d, t, back);
  }
  if (OnPaint) OnPaint(this);
}

void TVectorForm::PaintVectorFrame(TDIB* D, int T, TColor Back) {
  const uint32_t back = ControlColorToSurface(uint32_t(Back));
  const bool effects = FStyle == fsSober && DispSettings.FancyAnimations >= 1;
  // Darker than a light background, lighter than a dark one.
  const uint32_t luma = Luma16(uint32_t(Back));
  uint32_t frame = luma > 8388608 ? Brighten(back, -72) : Brighten(back, 56);
  // Without effects a plain line is enough, and grip, glow and highlight are left out.
  if (!effects) {
    D->FrameRect(RECT{0, 0, FWidth, FHeight}, frame | 0xFF000000u, 256, T);
    return;
  }
  // The hover colour takes a weight of at most 96; at level 0.5 it is 48.
  if (FHoverLevel > 0) frame = Blend(uint32_t(FHoverColor), frame, int(std::lround(FHoverLevel * 96)));
  TVectorEngine* e = D->Engine();
  e->SetBlendMode(BM_Normal);
  e->NoLine();
  e->SetPathMode(1);  // even-odd: the ring between the two rectangles
  e->SetFillColor(frame | 0xFF000000u);
  auto rectPath = [e](double l, double t, double r, double b) {
    e->MoveTo(l, t);
    e->LineTo(r, t);
    e->LineTo(r, b);
    e->LineTo(l, b);
    e->ClosePolygon();
  };
  e->BeginPath();
  rectPath(0, 0, FWidth, FHeight);
  rectPath(T, T, FWidth - T, FHeight - T);
  e->DrawPath(DP_Fill);
  // Put back so that the shapes filled later are not affected by the ring's mode.
  e->SetPathMode(0);
  // The edge under the pointer lights up with the hover.
  if (FHoverLevel > 0 && FHoverEdge >= fzLeft && FHoverEdge <= fzBottomRight) {
    // The level becomes the opacity: 0.5 gives an alpha of 128.
    const uint32_t hi = (uint32_t(FHoverColor) & 0xFFFFFF) | (uint32_t(std::lround(FHoverLevel * 255)) << 24);
    e->SetFillColor(hi);
    const int z = FHoverEdge;
    if (ZoneMovesLeft(z)) e->Rectangle(0, 0, T, FHeight);
    if (ZoneMovesRight(z)) e->Rectangle(FWidth - T, 0, FWidth, FHeight);
    if (ZoneMovesTop(z)) e->Rectangle(0, 0, FWidth, T);
    if (ZoneMovesBottom(z)) e->Rectangle(0, FHeight - T, FWidth, FHeight);
  }
  // The resize grip.
  if (Resizable() && HasFrame(FNCBorder)) {
    // The legs of the triangle: a frame of 8 with a line of 1 gives 7, growing to 10.5 when the
    // corner is fully lit.
    double s = std::min(FNCBorder.right, FNCBorder.bottom) - T;
    if (FHoverEdge == fzBottomRight) s *= 1 + 0.5 * FHoverLevel;
    if (s > 0) {
      const double r = FWidth - T, b = FHeight - T;
      e->SetFillColor(frame | 0xFF000000u);
      e->BeginPath();
      e->MoveTo(r, b - s);
      e->LineTo(r, b);
      e->LineTo(r - s, b);
      e->ClosePolygon();
      e->DrawPath(DP_Fill);
    }
  }
  // A newly shown form: a glow that expands from the frame and fades.
  if (FAppearLevel < 1) {
    // With a top frame of 30 and a level of 0.5 the outline has moved 15 pixels inwards and its
    // alpha has fallen from 200 to 100.
    const double grow = FAppearLevel * std::max<LONG>(FNCBorder.top, 2 * T);
    const uint32_t a = uint32_t(std::lround((1 - FAppearLevel) * 200));
    e->SetLineColor((uint32_t(FFocusColor) & 0xFFFFFF) | (a << 24));
    e->SetLineWidth(T);
    e->NoFill();
    // A line is centred on its path, so half its width is added to keep it inside the window.
    e->Rectangle(T / 2.0 + grow, T / 2.0 + grow, FWidth - T / 2.0 - grow, FHeight - T / 2.0 - grow);
  }
  // An additive highlight just inside the top frame line.
  const TDispMetrics* m = QuickCanvas()->DispMetrics;
  const int lw = m ? m->LineWidth : 1;
  const RECT saved = D->ClipRect();
  if (D->IntersectClip(RECT{T, T, FWidth - T, T + T})) {
    const TWriteMode wm = D->WriteMode();
    D->SetWriteMode(wmAdd);
    // The divisor is kept at 1 or more for a form no wider than its two side lines.
    D->Glow(FWidth / 2.0f, float(T), float(FWidth - 2 * T), float(lw) / float(std::max(FWidth - 2 * T, 1)),
            0x0C0C0C, 1.0f, 1.0f);
    D->SetWriteMode(wm);
  }
  // The clip and the write mode are restored because OnPaint runs afterwards on the same surface.
  D->SetClipRect(saved);
}

// ---------------------------------------------------------------- TChildVectorForm

const TClassInfo TChildVectorForm::StaticClass{.ClassName = "TChildVectorForm",
                                               .Parent = &TVectorForm::StaticClass,
                                               .Create = &ComponentFactory<TChildVectorForm>};

TChildVectorForm::TChildVectorForm(TComponent* AOwner) : TVectorForm(AOwner) {
  SetTabStop(true);
  // Makes TrackDrag paint pending windows after each sizing step.
  FOptions |= WPOpt(wpNoFlickerSizing);
}

void TChildVectorForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ACTIVATE:
      if (FParent && LOWORD(Message.WParam) != WA_INACTIVE && !FFormActive) {
        // The siblings go first, so that two forms of one parent are not active together.
        // Activated then sets the flag, and the inherited WM_ACTIVATE handling finds no change and
        // does not call it a second time.
        DeactivateChildForms(FParent, this);
        Activated(true);
        Perform(WM_NCACTIVATE, 1, 0);
        if (Visible()) BringToFront();
        if (TCustomForm* pf = GetParentForm(FParent)) pf->SetFocusedControl(this);
      }
      break;
    case WM_SIZE:
      if (FParent)
        SetAnchors(Message.WParam == SIZE_MAXIMIZED ? TAnchors(akLeft | akTop | akRight | akBottom)
                                                    : TAnchors(akLeft | akTop));
      break;
  }
  TVectorForm::WndProc(Message);
}

// The frame of TCustomWPForm: hit zones, sizing with snapping and limits,
// keeping forms reachable, collapsing to the caption and maximizing on the
// monitor's work area, and the flicker-free sizing of child forms.
#include <algorithm>
#include <climits>

#include "controls/framework/WPControl.h"
#include "platform/classlib/Forms.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/TouchInput.h"
#include "platform/winsys/Window.h"

// Handles the window messages that shape a TCustomWPForm's frame: hit zones, client area, sizing,
// positioning, showing and touch targeting. While an edge is dragged, WM_SIZING passes the
// proposed rectangle through SnapSizing, which applies constraints, then snapping, then the grid.
// A position change goes through ClampPosition in WM_WINDOWPOSCHANGING, which also switches the
// border off for minimized and maximized windows. FMaximized steers the bounds methods: while it
// is set they work on the restore rectangle instead of the live window. FrameMessage returns true
// when a message is finished and false when the caller must continue with it.
uint32_t WPClampFlags = 3;

namespace {
// The largest 32-bit integer: keep the current position.
constexpr int kKeep = INT_MAX;

// Grows the rectangle behind data by one monitor's work area. An empty union is replaced rather
// than merged, since merging would pull the point 0,0 into the result. Areas spanning 0 to 1920
// and 1920 to 3840 unite to 0 to 3840. Returning TRUE keeps the enumeration going even when one
// monitor can't be queried.
BOOL UniteWorkArea(HMONITOR m, HDC, RECT*, LPARAM data) {
  MONITORINFO mi;
  if (GetMonitorInfo(m, &mi)) {
    RECT& u = *reinterpret_cast<RECT*>(data);
    u = u.IsEmpty() ? mi.rcWork
                    : RECT{std::min(u.left, mi.rcWork.left), std::min(u.top, mi.rcWork.top),
                           std::max(u.right, mi.rcWork.right), std::max(u.bottom, mi.rcWork.bottom)};
  }
  return TRUE;
}

// Takes the nearest monitor, so a rectangle lying off every screen still gets a work area. The
// union of all monitors is the fallback.
RECT MonitorWorkArea(const RECT& R) {
  MONITORINFO mi;
  if (!GetMonitorInfo(MonitorFromRect(&R, MONITOR_DEFAULTTONEAREST), &mi)) return WPWorkArea();
  return mi.rcWork;
}

// Lo first: a parent smaller than the margins keeps the form at Lo.
int Limit(int V, int Lo, int Hi) { return std::max(Lo, std::min(V, Hi)); }

bool MovesLeft(int Z) { return Z == WMSZ_LEFT || Z == WMSZ_TOPLEFT || Z == WMSZ_BOTTOMLEFT; }
bool MovesRight(int Z) { return Z == WMSZ_RIGHT || Z == WMSZ_TOPRIGHT || Z == WMSZ_BOTTOMRIGHT; }
bool MovesTop(int Z) { return Z == WMSZ_TOP || Z == WMSZ_TOPLEFT || Z == WMSZ_TOPRIGHT; }
bool MovesBottom(int Z) { return Z == WMSZ_BOTTOM || Z == WMSZ_BOTTOMLEFT || Z == WMSZ_BOTTOMRIGHT; }

bool Meets(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Which edges of the proposed rectangle may snap; the others are out of reach.
struct TSnapEdges {
  bool L, T, R, B;
};

// One snap step of the proposed rectangle P against O. The snapped target is P
// shifted by (OffX, OffY); DX, DY shrink with every snap, so that the closest
// candidate wins (each snap replaces the shift of its direction).
void SnapStep(const RECT& P, const RECT& O, TSnapEdges E, int& OffX, int& OffY, int& DX, int& DY) {
  // Each candidate is grown by the remaining reach, so forms that are too far away in either
  // direction are dropped before their edges are compared.
  if (!Meets(P, RECT{O.left - DX, O.top - DY, O.right + DX, O.bottom + DY})) return;
  auto snap = [](bool reach, int from, int to, int& off, int& dist) {
    const int d = std::abs(from - to);
    // The comparison is strict, so a reach of 0 turns snapping off and a tie keeps the earlier
    // candidate. With a reach of 10, a left edge at 205 snaps to 200 (shift -5, reach now 5). A
    // later edge at 203 is only 2 away and replaces the shift with -2.
    if (!reach || d >= dist) return false;
    off = to - from;
    dist = d;
    return true;
  };
  bool h = snap(E.L, P.left, O.right, OffX, DX);
  // The call stands before h in the condition, so the right edge is tried even when the left one
  // has already snapped.
  h = snap(E.R, P.right, O.left, OffX, DX) || h;
  // Once the forms sit side by side, their tops or bottoms may line up too. Without a horizontal
  // snap this alignment isn't tried.
  if (h) {
    snap(E.T, P.top, O.top, OffY, DY);
    snap(E.B, P.bottom, O.bottom, OffY, DY);
  }
  bool v = snap(E.T, P.top, O.bottom, OffY, DY);
  v = snap(E.B, P.bottom, O.top, OffY, DY) || v;
  if (v) {
    snap(E.L, P.left, O.left, OffX, DX);
    snap(E.R, P.right, O.right, OffX, DX);
  }
}

// Fits one size to the grid: D + a multiple of the step, rounded to nearest.
int FitToGrid(int Size, int D, int Step) {
  Step = std::max(Step, 1);  // a grid of 0 (or less) means none, not a division by zero
  // Adding half a step before cutting off the remainder rounds to the nearest multiple. With D
  // 116, step 20 and size 150, e is 44, is cut to 40, and the result is 156. Sizes below D come
  // out as D.
  int e = Step / 2 + Size - D;
  e -= e % Step;
  return D + std::max(e, 0);
}
}  // namespace

RECT WPWorkArea() {
  RECT u{};
  EnumDisplayMonitors(nullptr, nullptr, UniteWorkArea, reinterpret_cast<LPARAM>(&u));
  return u;
}

// ---------------------------------------------------------------- state

bool TCustomWPForm::Captionized() const {
  if (FCaptionSize.y >= FMinMax.top) return false;
  RECT r;
  const_cast<TCustomWPForm*>(this)->GetClientArea(r);
  return r.Height() <= FCaptionSize.y;
}

void TCustomWPForm::ShowNoActivate() {
  // Set before the base call, so that a CM_SHOWINGCHANGED raised by it already finds the flag.
  // SetMaximized reads it too when it restores the window.
  FNoActivate = true;
  TForm::ShowNoActivate();
}

// Takes client coordinates and adds the border to get window bounds. Passing kKeep for ALeft or
// ATop leaves that coordinate where it is.
void TCustomWPForm::SetClientBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (FMaximized && FHandle) {
    // The restore rectangle only; the form stays maximized.
    WINDOWPLACEMENT wp;
    GetWindowPlacement(FHandle, &wp);
    const RECT& w = FWindowBorder;
    RECT& n = wp.rcNormalPosition;
    const int x = ALeft == kKeep ? n.left : ALeft - w.left, y = ATop == kKeep ? n.top : ATop - w.top;
    n = RECT{x, y, x + AWidth + w.left + w.right, y + AHeight + w.top + w.bottom};
    // SW_SHOWNA leaves a visible window in its present state without activating it, and SW_HIDE
    // keeps a hidden one hidden. A normal show command here would end the maximized state.
    wp.showCmd = IsWindowVisible(FHandle) ? SW_SHOWNA : SW_HIDE;
    SetWindowPlacement(FHandle, &wp);
    return;
  }
  const RECT& b = FNCBorder;
  const int x = ALeft == kKeep ? FLeft : ALeft - b.left, y = ATop == kKeep ? FTop : ATop - b.top;
  SetBounds(x, y, AWidth + b.left + b.right, AHeight + b.top + b.bottom);
}

// Returns 2 with the restore rectangle of a maximized form, 1 with the remembered full size of a
// collapsed form, and 0 with the live client area. Callers thus get the size the form returns to,
// not the one on screen.
int TCustomWPForm::GetClientBounds(RECT& R) {
  if (FMaximized && FHandle) {
    WINDOWPLACEMENT wp;
    GetWindowPlacement(FHandle, &wp);
    const RECT& n = wp.rcNormalPosition;
    const RECT& w = FWindowBorder;
    R = RECT{n.left + w.left, n.top + w.top, n.right - w.right, n.bottom - w.bottom};
    return 2;
  }
  RECT c;
  GetClientArea(c);
  const int x = FLeft + FNCBorder.left, y = FTop + FNCBorder.top;
  if (Captionized()) {
    R = RECT{x, y, x + FNormalClientSize.x, y + FNormalClientSize.y};
    return 1;
  }
  R = RECT{x, y, x + c.Width(), y + c.Height()};
  return 0;
}

void TCustomWPForm::SetCaptionized(bool On, bool KeepRight) {
  if (On == Captionized()) return;
  // Maximizing ends first, because GetClientBounds and SetClientBounds would otherwise work on the
  // restore rectangle. The normal size is remembered before the form shrinks, as expanding reads
  // it back.
  SetMaximized(false);
  RECT cb;
  GetClientBounds(cb);
  if (On) RememberClientSize();
  const POINT size = On ? FCaptionSize : FNormalClientSize;
  const int left = KeepRight ? cb.right - size.x : cb.left;
  SetClientBounds(left, cb.top, size.x, size.y);
}

void TCustomWPForm::SetMaximized(bool On) {
  if (On == FMaximized) return;
  // The parent's painting is held back during the change, so it doesn't redraw the steps in
  // between. It is switched on again below, provided the window still exists after the messages
  // ShowWindow sends.
  HWND parent = FParent && FParent->HandleAllocated() && Visible() ? FParent->WindowHandle() : nullptr;
  if (parent) SendMessage(parent, WM_SETREDRAW, FALSE, 0);
  // ShowWindow resizes the form, and handlers running meanwhile may overwrite the remembered size.
  // It is saved here and put back afterwards.
  const POINT keep = FNormalClientSize;
  FMaximized = On;
  FWindowState = On ? wsMaximized : wsNormal;
  // A hidden form records just its state here. CM_SHOWINGCHANGED applies it later, when a form
  // without a parent is shown.
  if (FHandle && IsWindowVisible(FHandle))
    ShowWindow(FHandle, On ? SW_SHOWMAXIMIZED : (FNoActivate ? SW_SHOWNOACTIVATE : SW_SHOWNORMAL));
  FNormalClientSize = keep;
  if (parent && IsWindow(parent)) {
    SendMessage(parent, WM_SETREDRAW, TRUE, 0);
    RedrawWindow(parent, nullptr, nullptr, RDW_FRAME | RDW_ERASE | RDW_ALLCHILDREN | RDW_INVALIDATE);
  }
}

// Keeps a strip of the form within reach. Bit 2 of WPClampFlags enables this for forms inside a
// parent that isn't a dock site, bit 1 for top-level forms. A form 300 wide in a parent 800 wide
// may have its left between -268 and 768, so 32 pixels remain inside. A form with just
// FParentWindow set isn't limited.
void TCustomWPForm::ClampPosition(int& ALeft, int& ATop, int AWidth, int AHeight) {
  (void)AHeight;
  if (FParent) {
    if (!(WPClampFlags & 2) || FParent->DockSite()) return;
    const RECT pc = FParent->ClientRect();
    ALeft = Limit(ALeft, 32 - AWidth, pc.Width() - 32);
    ATop = Limit(ATop, -16, pc.Height() - 16);
  } else if (!FParentWindow) {
    if (!(WPClampFlags & 1)) return;
    const RECT wa = WPWorkArea();
    ALeft = Limit(ALeft, wa.left - AWidth + 32, wa.right - 32);
    ATop = Limit(ATop, wa.top - 16, wa.bottom - 16);
  }
}

// ---------------------------------------------------------------- sizing

void TCustomWPForm::SnapSizing(int Z, RECT& P) {
  if (Z != 0) {
    // The resize constraints, then the moving edges from the fixed ones.
    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    ConstrainedResize(minW, minH, maxW, maxH);
    int w = std::max(P.Width(), minW), h = std::max(P.Height(), minH);
    // A maximum of 0 means no limit. Where the maximum is below the minimum, the minimum wins.
    if (maxW > 0) w = std::min(w, std::max(maxW, minW));
    if (maxH > 0) h = std::min(h, std::max(maxH, minH));
    if (MovesLeft(Z)) P.left = P.right - w;
    else P.right = P.left + w;
    if (MovesTop(Z)) P.top = P.bottom - h;
    else P.bottom = P.top + h;
  }
  // Holding Alt suspends snapping, while the constraints above and the grid below still apply.
  if (FScreenSnap && !(GetKeyState(VK_MENU) & 0x8000)) {
    const TSnapEdges e = Z == 0 ? TSnapEdges{true, true, true, true}
                                : TSnapEdges{MovesLeft(Z), MovesTop(Z), MovesRight(Z), MovesBottom(Z)};
    int offX = 0, offY = 0, dx = FSnapBuffer, dy = FSnapBuffer;
    if (Screen)
      for (int i = 0; i < Screen->FormCount(); ++i) {
        auto* f = dynamic_cast<TCustomWPForm*>(Screen->Forms(i));
        // Only siblings count: visible, not maximized, snapping themselves and sharing both kinds
        // of parent with this form.
        if (!f || f == this || !f->Visible() || f->Maximized() || !f->ScreenSnap() || f->FParent != FParent ||
            f->FParentWindow != FParentWindow)
          continue;
        SnapStep(P, f->BoundsRect(), e, offX, offY, dx, dy);
      }
    // The inside of the parent's client area (of the monitor's work area).
    const RECT a = FParent ? FParent->ClientRect() : MonitorWorkArea(P);
    // Four strips, one pixel thick, lie just outside the area. SnapStep can then treat the area's
    // borders like neighbouring forms: the left strip's right edge is a.left, where P.left should
    // land.
    const RECT bands[4] = {{a.left - 1, a.top, a.left, a.bottom},
                           {a.right, a.top, a.right + 1, a.bottom},
                           {a.left, a.top - 1, a.right, a.top},
                           {a.left, a.bottom, a.right, a.bottom + 1}};
    for (const RECT& o : bands) SnapStep(P, o, e, offX, offY, dx, dy);
    if (Z == 0) {
      P = RECT{P.left + offX, P.top + offY, P.right + offX, P.bottom + offY};
    } else {
      // A grid of its own wins over snapping in that direction.
      if (FSizingSnap.x <= 1) {
        if (e.L) P.left += offX;
        if (e.R) P.right += offX;
      }
      if (FSizingSnap.y <= 1) {
        if (e.T) P.top += offY;
        if (e.B) P.bottom += offY;
      }
    }
  }
  if (Z != 0) {
    // The grid starts at the border plus the minimum size, so rounding can't go below the minimum.
    // It runs last and measures from the edge that isn't dragged, which therefore stays put.
    const int h = FitToGrid(P.Height(), FNCBorder.top + FNCBorder.bottom + FMinMax.top, FSizingSnap.y);
    if (MovesTop(Z)) P.top = P.bottom - h;
    else if (MovesBottom(Z)) P.bottom = P.top + h;
    const int w = FitToGrid(P.Width(), FNCBorder.left + FNCBorder.right + FMinMax.left, FSizingSnap.x);
    if (MovesLeft(Z)) P.left = P.right - w;
    else if (MovesRight(Z)) P.right = P.left + w;
  }
}

void TCustomWPForm::EndFlickerFreeSizing() {
  // The field is cleared before the repaint, so a sizing message arriving meanwhile can lock the
  // parent anew. The parent may have been destroyed since it was locked, hence the check.
  HWND p = std::exchange(FRedrawLockedParent, nullptr);
  if (!p || !IsWindow(p)) return;
  SendMessage(p, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(p, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// ---------------------------------------------------------------- messages

bool TCustomWPForm::FrameMessage(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCHITTEST: {
      if (!FBorderMode || FAlign != alNone) {
        Message.Result = HTCLIENT;
        return true;
      }
      POINT pt{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
      if (FHandle) ::ScreenToClient(FHandle, &pt);
      const RECT& b = FNCBorder;
      // Adding the border turns client coordinates into window coordinates. With a left border of
      // 4, a client x of -3 becomes 1, which lies in the left zone.
      const int x = pt.x + b.left, y = pt.y + b.top, W = FWidth, H = FHeight;
      // Equal minimum and maximum fix a dimension, and its edges then report HTCLIENT, so they
      // offer no sizing.
      const bool fixedH = FMinMax.top == FMinMax.bottom, fixedW = FMinMax.left == FMinMax.right;
      LRESULT a = fixedH ? HTCLIENT : y < b.top ? HTTOP : y < H - b.bottom ? HTCLIENT : HTBOTTOM;
      if (!fixedW) {
        if (a == HTCLIENT) {
          if (x < b.left) a = HTLEFT;
          else if (x >= W - b.right) a = HTRIGHT;
          if ((a == HTLEFT || a == HTRIGHT) && !fixedH) {
            // Corners reach 13 pixels along the edge, but at most a third of it, so that small
            // forms keep a plain edge between them: a height of 30 gives 10.
            const int e = std::min(H / 3, 13);
            if (y < e) a = a == HTLEFT ? HTTOPLEFT : HTTOPRIGHT;
            else if (y >= H + b.top - b.bottom - e) a = a == HTLEFT ? HTBOTTOMLEFT : HTBOTTOMRIGHT;
          }
        } else {
          const int e = std::min(W / 3, 13);
          if (x < e) a = a == HTTOP ? HTTOPLEFT : HTBOTTOMLEFT;
          else if (x >= W + b.left - b.right - e) a = a == HTTOP ? HTTOPRIGHT : HTBOTTOMRIGHT;
        }
      }
      Message.Result = a;
      return true;
    }
    case WM_NCCALCSIZE: {
      if (!FBorderMode || (FParent && FParent->DockSite())) return false;
      // The rectangle arrives in one of two layouts, depending on WParam. It is shrunk in place
      // from window to client area, and the right and bottom are held so that it can't turn inside
      // out.
      RECT* r = Message.WParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(Message.LParam)->rgrc[0]
                               : reinterpret_cast<RECT*>(Message.LParam);
      if (r) {
        r->left += FNCBorder.left;
        r->top += FNCBorder.top;
        r->right = std::max(r->left, r->right - FNCBorder.right);
        r->bottom = std::max(r->top, r->bottom - FNCBorder.bottom);
      }
      Message.Result = 0;
      return true;
    }
    case WM_SIZING: {
      auto* r = reinterpret_cast<RECT*>(Message.LParam);
      if (!r) return false;
      SnapSizing(int(Message.WParam), *r);
      const bool sized = r->Width() != FWidth || r->Height() != FHeight;
      // The lock is taken once per pending size change, with FRedrawLockedParent as the marker.
      // The release is posted rather than called, so it runs after the new size has been applied.
      if (sized && (FOptions & WPOpt(wpNoFlickerSizing)) && FParent && FParent->HandleAllocated() && FHandle &&
          !FRedrawLockedParent) {
        FRedrawLockedParent = FParent->WindowHandle();
        SendMessage(FRedrawLockedParent, WM_SETREDRAW, FALSE, 0);
        PostMessage(FHandle, WM_WPENDSIZING, 0, 0);
      }
      Message.Result = TRUE;
      return true;
    }
    case WM_WPENDSIZING:
      EndFlickerFreeSizing();
      Message.Result = 0;
      return true;
    case WM_WINDOWPOSCHANGING: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(Message.LParam);
      if (!wp) return false;
      // With these flags the coordinates in the structure carry no meaning, so the form's own
      // values are filled in before they are clamped and compared.
      if (wp->flags & SWP_NOMOVE) wp->x = FLeft, wp->y = FTop;
      if (wp->flags & SWP_NOSIZE) wp->cx = FWidth, wp->cy = FHeight;
      if (SuspendSnapping) return false;
      int x = wp->x, y = wp->y, cx = wp->cx, cy = wp->cy;
      ClampPosition(x, y, cx, cy);
      bool border = true;
      if (FHandle && IsIconic(FHandle)) {
        border = false;
      } else if (FHandle && IsZoomed(FHandle)) {
        // A maximized window has no border and fills the parent's client area, or the work area of
        // the monitor it is on. This replaces the clamped position.
        border = false;
        RECT a;
        if (FParent) {
          a = FParent->ClientRect();
        } else {
          const RECT cur{x, y, x + cx, y + cy};
          a = MonitorWorkArea(cur);
        }
        x = a.left, y = a.top, cx = a.Width(), cy = a.Height();
      }
      if (border != FBorderMode) {
        SetBorderMode(border);
        // SWP_FRAMECHANGED makes the system ask for the client area again through WM_NCCALCSIZE,
        // and the old pixels are dropped because they no longer fit.
        wp->flags |= SWP_NOCOPYBITS | SWP_FRAMECHANGED;
      }
      // If clamping or maximizing changed a value, the flag that would make the system ignore it
      // has to go.
      if (x != FLeft || y != FTop) wp->flags &= ~SWP_NOMOVE;
      if (cx != FWidth || cy != FHeight) wp->flags &= ~SWP_NOSIZE;
      wp->x = x, wp->y = y, wp->cx = cx, wp->cy = cy;
      // The library's own handling runs without its screen snapping.
      const bool snap = FScreenSnap;
      FScreenSnap = false;
      try {
        TForm::WndProc(Message);
      } catch (...) {
        FScreenSnap = snap;
        throw;
      }
      FScreenSnap = snap;
      Message.Result = 0;
      return true;
    }
    case WM_SIZE:
      // The window's state is the form's.
      if (Message.WParam == SIZE_MAXIMIZED) FWindowState = wsMaximized;
      else if (Message.WParam == SIZE_MINIMIZED) FWindowState = wsMinimized;
      else FWindowState = wsNormal;
      FMaximized = FWindowState == wsMaximized;
      return false;
    case CM_SHOWINGCHANGED: {
      if (FParent) return false;
      if (FShowing && FBorderStyle != bsNone && !FParentWindow &&
          (FWindowBorder.left || FWindowBorder.top || FWindowBorder.right || FWindowBorder.bottom))
        FShowFramePending = true;
      const bool was = FShowNoActivate;
      FShowNoActivate = was || FNoActivate;
      try {
        TForm::WndProc(Message);
      } catch (...) {
        FShowNoActivate = was;
        throw;
      }
      FShowNoActivate = was;
      // A form shown in another state takes it now.
      if (FShowing && FHandle) {
        if (FWindowState == wsMaximized && !IsZoomed(FHandle)) ShowWindow(FHandle, SW_SHOWMAXIMIZED);
        else if (FWindowState == wsMinimized && !IsIconic(FHandle)) ShowWindow(FHandle, SW_SHOWMINNOACTIVE);
      }
      return true;
    }
    case WM_SETCURSOR: {
      // HTERROR is negative, so it is cut to a word to match the low half of LParam.
      if (LOWORD(Message.LParam) != WORD(HTERROR)) return false;
      bool modal = false;
      if (Screen)
        for (int i = 0; i < Screen->FormCount() && !modal; ++i) modal = Screen->Forms(i)->IsModal();
      if (reinterpret_cast<HWND>(Message.WParam) != FHandle && !modal) return false;
      TForm::WndProc(Message);
      ::SetCursor(LoadCursor(nullptr, IDC_ARROW));
      Message.Result = 1;
      return true;
    }
    case WM_TOUCHHITTESTING: {
      const auto* input = reinterpret_cast<const TOUCH_HIT_TESTING_INPUT*>(Message.LParam);
      if (!input || !FHandle) return false;
      TOUCH_HIT_TESTING_PROXIMITY_EVALUATION best{};
      // Lower scores are closer and 4095 is the farthest, so a candidate must beat it to count. If
      // none does, 4095 is reported.
      best.score = 4095;
      auto consider = [&](const RECT& screen) {
        TOUCH_HIT_TESTING_PROXIMITY_EVALUATION e{};
        if (EvaluateProximityToRect(&screen, input, &e) && e.score < best.score) best = e;
      };
      RECT w;
      GetWindowRect(FHandle, &w);
      const uint32_t both = qfSolid | qfTouchTarget;
      const RECT& b = FNCBorder;
      if ((FQuickFlags & both) == both) {
        consider(w);
      } else if (!FMaximized && !MinMaxFixed() && (b.left || b.top || b.right || b.bottom)) {
        if (FMinMax.top != FMinMax.bottom) {
          consider(RECT{w.left, w.top, w.right, w.top + b.top});
          consider(RECT{w.left, w.bottom - b.bottom, w.right, w.bottom});
        }
        if (FMinMax.left != FMinMax.right) {
          consider(RECT{w.left, w.top, w.left + b.left, w.bottom});
          consider(RECT{w.right - b.right, w.top, w.right, w.bottom});
        }
      }
      for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (!c->Visible() || (GetQuickFlags(c) & both) != both) continue;
        const RECT cr = c->ClientRect();
        const POINT tl = c->ClientToScreen({cr.left, cr.top});
        consider(RECT{tl.x, tl.y, tl.x + cr.Width(), tl.y + cr.Height()});
      }
      Message.Result = PackTouchHitTestingProximityEvaluation(input, &best);
      return true;
    }
  }
  return false;
}

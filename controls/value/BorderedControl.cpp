/*
 * Keeps a band along the window edge for a border and paints it in bevel colours derived from the
 * parent's background. WM_NCCALCSIZE shrinks the client area by BorderWidth, and WM_NCPAINT draws
 * in that same band through PaintBorder, so both have to agree on the width. A new style therefore
 * makes Windows recompute the frame, while a new depth, parent or parent colour just rebuilds
 * FBevel. An embedded control gets neither the band nor the painting.
 */
#include "controls/value/BorderedControl.h"

#include "platform/winsys/Gdi.h"
#include "platform/winsys/Region.h"
#include "platform/winsys/Window.h"

const TPropInfo TQuickBorderedControl::Published[] = {
    // Always written: the style has no stored default.
    OrdinalProp<TQuickBorderedControl, &TQuickBorderedControl::BorderStyle, &TQuickBorderedControl::SetBorderStyle>(
        "BorderStyle", TPropKind::Enum, &QuickBorderStyleIdents, 0, false),
    IntProp<TQuickBorderedControl, &TQuickBorderedControl::BevelDepth, &TQuickBorderedControl::SetBevelDepth>(
        "BevelDepth", DefaultBevelDepth),
};
const TClassInfo TQuickBorderedControl::StaticClass{.ClassName = "TQuickBorderedControl",
                                                    .Parent = &TExtraQuickCustomControl::StaticClass,
                                                    .Props = TQuickBorderedControl::Published,
                                                    .Create = &ComponentFactory<TQuickBorderedControl>};

TQuickBorderedControl::TQuickBorderedControl(TComponent* AOwner) : TExtraQuickCustomControl(AOwner) { UpdateBevel(); }

void TQuickBorderedControl::SetBorderStyle(TQuickBorderStyle V) {
  if (V == FBorderStyle) return;
  FBorderStyle = V;
  // Position and size stay as they are, so SWP_FRAMECHANGED is what makes Windows send
  // WM_NCCALCSIZE again. Without it the client area would keep the old border width.
  if (!IsEmbedded(this) && HandleAllocated())
    SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TQuickBorderedControl::SetBevelDepth(int32_t V) {
  if (V == FBevelDepth) return;
  FBevelDepth = V;
  UpdateBevel();
}

void TQuickBorderedControl::SetParent(TWinControl* AParent) {
  TExtraQuickCustomControl::SetParent(AParent);
  UpdateBevel();
}

void TQuickBorderedControl::UpdateBevel() { UpdateBevel(Parent() ? Parent()->Color() : Color()); }

void TQuickBorderedControl::UpdateBevel(TColor Back) {
  FBevel = MakeBevelColors(ResolveColor(Back), FBevelDepth);
  if (!(ComponentState() & (csLoading | csDestroying))) Invalidate();
}

void TQuickBorderedControl::PaintBorder(HRGN Update) {
  if (FBorderStyle == TQuickBorderStyle::bsNone || IsEmbedded(this) || !HandleAllocated()) return;
  const HWND h = Handle();
  RECT screen;
  GetWindowRect(h, &screen);
  const RECT window{0, 0, screen.right - screen.left, screen.bottom - screen.top};
  const int bw = BorderWidth(FBorderStyle);
  // A window too small for two borders gives an empty client rectangle, not an inverted one: width
  // 3 with bw 2 yields left 2 and right 2.
  const RECT client{bw, bw, std::max(bw, window.right - bw), std::max(bw, window.bottom - bw)};
  // For WM_NCPAINT the value 1 stands for the whole window and is no region handle, so it must not
  // reach CombineRgn.
  if (Update && Update != HRGN(1)) {
    // The border is what lies outside the client area: stop only when none of
    // the update region falls there.
    TRegion border(window);
    border.Diff(client);
    TRegion update = TRegion::Adopt(CreateRectRgn(0, 0, 0, 0));
    // The update region is in screen coordinates and belongs to the message, so a copy is shifted
    // to the window's origin before the test.
    CombineRgn(update.Handle(), Update, nullptr, RGN_COPY);
    update.Offset(-screen.left, -screen.top);
    if (border.And(update) == NULLREGION) return;
  }
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  DrawBorder(FBorderStyle, dc, window, FBevel);
  ReleaseDC(h, dc);
}

void TQuickBorderedControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCCALCSIZE: {
      if (IsEmbedded(this)) break;
      const int bw = BorderWidth(FBorderStyle);
      // With WParam set, LParam points to NCCALCSIZE_PARAMS, whose first rectangle is the proposed
      // window; otherwise it is a plain RECT. What remains after the subtraction becomes the
      // client area.
      RECT* r = Message.WParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(Message.LParam)->rgrc[0]
                               : reinterpret_cast<RECT*>(Message.LParam);
      if (r) {
        r->left += bw;
        r->top += bw;
        r->right = std::max(r->left, r->right - bw);
        r->bottom = std::max(r->top, r->bottom - bw);
      }
      Message.Result = 0;
      return;
    }
    case WM_NCHITTEST:
      // The border belongs to the control: a hit anywhere on it is a client hit.
      TExtraQuickCustomControl::WndProc(Message);
      if (Message.Result != HTTRANSPARENT) Message.Result = HTCLIENT;
      return;
    case WM_NCPAINT:
      PaintBorder(reinterpret_cast<HRGN>(Message.WParam));
      Message.Result = 0;
      return;
    case CM_PARENTCOLORCHANGED:
      TExtraQuickCustomControl::WndProc(Message);
      // A nonzero WParam means that LParam already carries the new colour, so the parent is not
      // asked for it.
      if (Message.WParam) UpdateBevel(TColor(Message.LParam));
      else UpdateBevel();
      return;
    default:
      break;
  }
  TExtraQuickCustomControl::WndProc(Message);
}

/*
 * Implements a menu bar that mirrors the visible top-level items of another menu as equally padded
 * entries. Clicks, arrow keys and hovering lead to OpenEntry, which highlights the entry, closes
 * any open menu and posts a message to the bar. ShowEntry then runs from that message, once the
 * previous menu's loop has ended, and pops up the items. The entries are owned by the bar but
 * point to items of the mirrored menu, so they are dropped when that menu is removed.
 */
#include "controls/menus/NewMenu.h"

#include <algorithm>

#include "controls/value/ColourOps.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"

namespace {
const TIdentMapEntry NewMenuStyleEntries[] = {
    {"CS_Normal", CS_Normal}, {"CS_OwnerDraw", CS_OwnerDraw}, {"CS_Sober", CS_Sober}, {"CS_Transparent", CS_Transparent}};

// A separator-like entry ("-" or "|") gets this width instead of a text width.
constexpr int kSeparatorWidth = 8;

}  // namespace

const TIdentMap NewMenuStyleIdents{NewMenuStyleEntries};

const TPropInfo TNewMenu::Published[] = {
    EnumProp<TNewMenu, &TNewMenu::Style, &TNewMenu::SetStyle>("Style", &NewMenuStyleIdents, CS_Normal),
    IntProp<TNewMenu, &TNewMenu::ExtraColor, &TNewMenu::SetExtraColor>("ExtraColor", 0),
    EventProp<TNewMenu, &TNewMenu::OnPaint>("OnPaint"),
    EventProp<TNewMenu, &TNewMenu::OnPopup>("OnPopup"),
};
const TClassInfo TNewMenu::StaticClass{.ClassName = "TNewMenu",
                                       .Parent = &TQuickCustomControl::StaticClass,
                                       .Props = TNewMenu::Published,
                                       .Create = &ComponentFactory<TNewMenu>};

TNewMenu::TNewMenu(TComponent* AOwner) : TQuickCustomControl(AOwner), FBarMargins(new TMargins(0)) {
  SetColor(clWindow);
  SetBounds(0, 0, 200, 20);
  SetTabStop(true);
}

TNewMenu::~TNewMenu() {
  // A popup opened from this bar refers back to it through MenuBar, so it is closed before the bar
  // goes away.
  if (TQuickPopupMenu* m = CurrentQuickMenu(); m && m->MenuBar() == this) m->CloseWindow(nullptr);
  ClearEntries();
  delete FBarMargins;
}

void TNewMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TQuickCustomControl::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FMirrorMenu) {
    FMirrorMenu = nullptr;
    // The entries hold plain pointers to the menu's items, which must not outlive the menu.
    ClearEntries();
    Invalidate();
  }
  if (AComponent == FOwnPopup) FOwnPopup = nullptr;
}

void TNewMenu::ClearEntries() {
  for (TNewMenuItem* e : FEntries) delete e;
  FEntries.clear();
  // The highlight is an index into the list just emptied, so it is reset along with it.
  FHighlighted = -1;
}

// Moves the removal notice from the old menu to the new one, so that Notification hears when the
// mirrored menu is destroyed. Null is allowed and leaves the bar empty.
void TNewMenu::SetMirrorMenu(TMenu* Value) {
  if (FMirrorMenu) FMirrorMenu->RemoveFreeNotification(this);
  FMirrorMenu = Value;
  if (Value) Value->FreeNotification(this);
  RebuildEntries();
}

void TNewMenu::SetStyle(TNewMenuStyle Value) {
  FStyle = Value;
  SetTransparent(Value == CS_Transparent);
  Invalidate();
}

void TNewMenu::SetExtraColor(TColor Value) {
  FExtraColor = Value;
  Invalidate();
}

void TNewMenu::RebuildEntries() {
  ClearEntries();
  if (FMirrorMenu)
    for (int i = 0; i < FMirrorMenu->Items()->Count(); ++i) {
      TMenuItem* it = FMirrorMenu->Items()->Items(i);
      // Hidden items get no entry, so an entry's index can differ from the item's index in the
      // menu. Item keeps the link.
      if (!it->Visible()) continue;
      auto* e = new TNewMenuItem;
      e->Item = it;
      e->Caption = UpperCase(StripHotkey(it->Caption()));
      e->Separator = it->Caption() == "-" || it->Caption() == "|";
      FEntries.push_back(e);
    }
  UpdateWidths();
}

// Places the entries side by side across the full width. With a width of 200 and texts of 30, 50
// and 40, each entry gets 26.67 extra, and the edges fall at 57, 133 and 200. With a shift of 3,
// the first entry then grows to 60 and the last shrinks to 64, so the bar still ends at 200. If
// the texts are too wide, extra is negative and the entries shrink.
void TNewMenu::UpdateWidths() {
  // Also guards the division by the entry count and the front and back calls below.
  if (FEntries.empty()) return;
  TQuickFont* f = QuickFont();
  std::vector<int> text(FEntries.size());
  int sum = 0;
  const TDispMetrics* m = QuickCanvas()->DispMetrics;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    text[i] = FEntries[i]->Separator ? (m ? m->ScaledRound(kSeparatorWidth) : kSeparatorWidth)
                                     : f->TextExtent(FEntries[i]->Caption, FCT_NoPrefix).cx;
    sum += text[i];
  }
  // The free width spread equally, each edge rounded on the running sum.
  const double extra = double(Width() - sum) / double(FEntries.size());
  double run = 0;
  int left = 0;
  for (size_t i = 0; i < FEntries.size(); ++i) {
    run += text[i] + extra;
    const int right = RoundEven(run);
    FEntries[i]->Left = left;
    FEntries[i]->Width = right - left;
    left = right;
  }
  const int d = m ? m->ScaledRound(3) : 3;
  FEntries.front()->Width += d;
  for (size_t i = 1; i < FEntries.size(); ++i) FEntries[i]->Left += d;
  FEntries.back()->Width -= d;
  Invalidate();
}

void TNewMenu::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Compared before the base call, which changes Width. A mere move keeps the layout.
  const bool resized = AWidth != Width();
  TQuickCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  if (resized) UpdateWidths();
}

// Ranges include their left edge and exclude their right one, so neighbouring entries don't both
// match. Returns -1 outside them.
int TNewMenu::EntryAt(int X) const {
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (X >= FEntries[i]->Left && X < FEntries[i]->Left + FEntries[i]->Width) return int(i);
  return -1;
}

void TNewMenu::SetHighlighted(int Index) {
  if (Index == FHighlighted) return;
  for (size_t i = 0; i < FEntries.size(); ++i) FEntries[i]->Highlighted = int(i) == Index;
  FHighlighted = Index;
  Invalidate();
}

// A mirrored menu that is itself a quick popup is used directly. Otherwise one is created on first
// use and kept, and Notification clears the pointer if it is destroyed.
TQuickPopupMenu* TNewMenu::PopupMenuOfBar() {
  if (auto* q = dynamic_cast<TQuickPopupMenu*>(FMirrorMenu)) return q;
  if (!FOwnPopup) {
    FOwnPopup = new TQuickPopupMenu(this);
    FOwnPopup->FreeNotification(this);
  }
  return FOwnPopup;
}

void TNewMenu::OpenEntry(int Index) {
  if (Index < 0 || Index >= EntryCount() || FEntries[size_t(Index)]->Separator) return;
  SetHighlighted(Index);
  // The menu shown now runs its loop below us: it closes, and the entry opens
  // once that loop has returned.
  CloseAnyMenu();
  // With neither a window nor a parent nothing is posted, and the entry is merely highlighted.
  if (HandleAllocated() || Parent()) PostMessage(Handle(), WM_NEWMENU_OPENENTRY, WPARAM(Index), 0);
}

void TNewMenu::ShowEntry(int Index) {
  // Checked again because the entries may have been rebuilt while the message was waiting.
  if (Index < 0 || Index >= EntryCount()) return;
  TQuickPopupMenu* menu = PopupMenuOfBar();
  TNewMenuItem* e = FEntries[size_t(Index)];
  if (OnPopup) OnPopup(this);
  const bool above = menu->PopupSide() == 4;
  const POINT p = ClientToScreen(POINT{e->Left, above ? 0 : Height()});
  menu->PopupFromBar(p.x, p.y, this, e->Item);
  // If the user switched to another entry, the highlight already belongs to that one and must
  // stay.
  if (CurrentQuickMenu() == nullptr && FHighlighted == Index) SetHighlighted(-1);
}

void TNewMenu::Step(bool Forward) {
  const int n = EntryCount();
  if (n == 0) return;
  // With nothing highlighted, the start lies just outside the list, so the first step lands on
  // entry 0 or on the last one. Stepping wraps around: from 2 of 3 forward to 0. The loop makes at
  // most n steps, so a bar of separators alone ends without opening anything.
  int i = FHighlighted < 0 ? (Forward ? -1 : n) : FHighlighted;
  for (int k = 0; k < n; ++k) {
    i = Forward ? (i + 1) % n : (i - 1 + n) % n;
    if (!FEntries[size_t(i)]->Separator) {
      OpenEntry(i);
      return;
    }
  }
}

void TNewMenu::KeyDown(WORD& Key, TShiftState Shift) {
  TQuickCustomControl::KeyDown(Key, Shift);
  if (Key == VK_LEFT || Key == VK_RIGHT) {
    Step(Key == VK_RIGHT);
    Key = 0;
  }
}

void TNewMenu::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TQuickCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button == mbLeft) OpenEntry(EntryAt(X));
}

void TNewMenu::MouseMove(TShiftState Shift, int X, int Y) {
  TQuickCustomControl::MouseMove(Shift, X, Y);
  // While one of our entries is open, pointing at another one switches to it.
  TQuickPopupMenu* shown = CurrentQuickMenu();
  const int i = EntryAt(X);
  // OpenEntry moves the highlight at once, so further mouse moves over the same entry don't post
  // again.
  if (shown && shown->MenuBar() == this && i >= 0 && i != FHighlighted && !FEntries[size_t(i)]->Separator)
    OpenEntry(i);
}

void TNewMenu::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NEWMENU_OPENENTRY:
      ShowEntry(int(Message.WParam));
      return;
    case WM_KEYDOWN:
      // Handled ahead of the base class, so arrows arriving this way don't reach KeyDown and step
      // twice.
      if (Message.WParam == VK_LEFT || Message.WParam == VK_RIGHT) {
        Step(Message.WParam == VK_RIGHT);
        return;
      }
      break;
    case CM_FONTCHANGED:
      // The base class goes first, so that the widths are measured after it has dealt with the
      // font change.
      TQuickCustomControl::WndProc(Message);
      UpdateWidths();
      return;
  }
  TQuickCustomControl::WndProc(Message);
}

void TNewMenu::Paint() {
  TDIB* d = QuickCanvas()->DIB();
  if (!d) return;
  const RECT r{0, 0, Width(), Height()};
  const uint32_t back = ResolveColor(Color());
  if (FStyle != CS_Transparent) d->FillRect(r, ControlColorToSurface(back), 256);
  TQuickFont* f = QuickFont();
  // Black text on light backgrounds, white on dark ones. The dividing value is 128 times 65536.
  const uint32_t ink = Luma16(back) > (1u << 23) ? 0xFF000000u : 0xFFFFFFFFu;
  for (TNewMenuItem* e : FEntries) {
    // The handler replaces the whole drawing of the entry, highlight included. Without a handler,
    // this style draws like the normal one.
    if (FStyle == CS_OwnerDraw && OnPaint) {
      OnPaint(e);
      continue;
    }
    RECT er{e->Left, r.top, e->Left + e->Width, r.bottom};
    if (e->Highlighted) {
      const uint32_t hi = FStyle == CS_Sober ? Brighten(back, -24) : Blend(ResolveColor(FExtraColor), back, 96);
      d->FillRect(er, ControlColorToSurface(hi), 256);
    }
    if (e->Separator) {
      const int cx = (er.left + er.right) / 2;
      d->FillRect(RECT{cx, r.top + 3, cx + 1, r.bottom - 3}, ControlColorToSurface(Brighten(back, -64)), 256);
      continue;
    }
    DrawText(*d, *f, e->Caption, er, FCT_Center | FCT_VCenter | FCT_NoPrefix, ink, 256);
  }
}

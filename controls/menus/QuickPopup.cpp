/*
 * Shows popup menus in windows of its own and runs them modally. Show opens the root window,
 * installs two thread hooks and stays in RunLoop until the last window is closed; the loop hands
 * keys and mouse input to the menu, which selects, opens submenus or posts the chosen item's
 * command. FWindows is the stack of open windows, root first, and closing one closes those above
 * it. Each window lays out its items in Place, paints them from those records and animates them in
 * AnimStep. Event handlers can free the menu at many points, so a running Show watches a destroyed
 * flag.
 */
#include "controls/menus/QuickPopup.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "controls/framework/QuickDispMetrics.h"
#include "controls/value/ColourOps.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Forms.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/Region.h"
#include "platform/winsys/Window.h"

namespace {

// The unit's process-wide state, created by QuickPopupStartup.
TQuickMenuProp* gDefaultProp = nullptr;
// The menu being shown, or null. Show sets it before the first window opens, so handlers called
// during opening already find it; it is cleared when that showing ends or the menu is destroyed.
TQuickPopupMenu* gCurrentMenu = nullptr;
// 0 is opaque, 1 is translucent without desktop composition, 2 is translucent with it. Only mode 2
// lets SetTargetAlpha fade; in the others an opacity change takes effect at once.
int gTransparency = 0;
// One fade factor for every window's opacity, set by the latest fade request.
double gFadeFactor = 0.9;

// The time scale of the fade that AnimStep gives a chosen item's window. The window goes a little
// earlier, once its opacity falls below 1.
constexpr int kFlyAwayMs = 1152;
constexpr UINT VK_BACK_ = 0x08;

int Rnd(double x) { return RoundEven(x); }

// A row Factor line heights tall whose difference to the line height is odd,
// so the text's line centres on a whole pixel.
int RowHeight(TQuickFont& Font, double Factor) {
  const double lh = Font.LineHeight();
  const int a = RoundEven(lh);
  // Setting the lowest bit makes the difference odd: a line height of 16 with factor 1.25 gives
  // 20, the difference 4 becomes 5, and the row is 21 high.
  return a + ((RoundEven(lh * Factor) - a) | 1);
}

int AnimationLevel() { return DispSettings.FancyAnimations; }

bool IsMouseMessage(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MOUSELAST; }
bool IsKeyMessage(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }

// Wheel messages carry screen coordinates already, other mouse messages client coordinates of
// their window. The casts to int16_t keep the sign, which monitors left of or above the primary
// one need.
POINT ScreenPointOf(const MSG& Msg) {
  if (Msg.message == WM_MOUSEWHEEL || Msg.message == WM_MOUSEHWHEEL)
    return POINT{int16_t(LOWORD(Msg.lParam)), int16_t(HIWORD(Msg.lParam))};
  POINT p{int16_t(LOWORD(Msg.lParam)), int16_t(HIWORD(Msg.lParam))};
  if (Msg.hwnd) ClientToScreen(Msg.hwnd, &p);
  return p;
}

// Rectangles that do not overlap give an all-zero result, not one with negative sides, so width
// times height can be used as an area directly.
RECT Intersect(const RECT& A, const RECT& B) {
  RECT r{std::max(A.left, B.left), std::max(A.top, B.top), std::min(A.right, B.right), std::min(A.bottom, B.bottom)};
  return r.IsEmpty() ? RECT{} : r;
}

bool Contains(const RECT& R, POINT P) { return P.x >= R.left && P.x < R.right && P.y >= R.top && P.y < R.bottom; }

}  // namespace

// ================================================================ items

const TIdentMapEntry QuickMenuItemFlagEntries[] = {
    {"qmfNormalCaption", qmfNormalCaption},
    {"qmfStartEllipsis", qmfStartEllipsis},
    {"qmfEndEllipsis", qmfEndEllipsis},
    {"qmfClickIfInvisible", qmfClickIfInvisible},
    {"qmfNoAnim", qmfNoAnim},
    {"qmfHideIfChild", qmfHideIfChild},
    {"qmfDraggable", qmfDraggable},
    {"qmfNoClick", qmfNoClick},
    {"qmfNoClose", qmfNoClose},
};
const TIdentMap QuickMenuItemFlagIdents{QuickMenuItemFlagEntries};

const TPropInfo TQuickMenuItem::Published[] = {
    // Written even when empty ("Flags = []").
    SetPropNoDefault<TQuickMenuItem, &TQuickMenuItem::Flags, &TQuickMenuItem::SetFlags>("Flags",
                                                                                        &QuickMenuItemFlagIdents),
};
const TClassInfo TQuickMenuItem::StaticClass{.ClassName = "TQuickMenuItem",
                                             .Parent = &TMenuItem::StaticClass,
                                             .Props = TQuickMenuItem::Published,
                                             .Create = &ComponentFactory<TQuickMenuItem>};

// Choosing the radio item that is already checked does nothing, so its handler does not run again.
void TQuickMenuItem::Click() {
  if (RadioItem() && Checked()) return;
  TMenuItem::Click();
}

// Plain TMenuItem objects and null give 0, so callers may test flags on whatever item they hold.
TQuickMenuItemFlags MenuItemFlags(const TMenuItem* Item) {
  const auto* q = dynamic_cast<const TQuickMenuItem*>(Item);
  return q ? q->Flags() : 0;
}

// The caption decides: "-" is a separator, "-Recent" a title shown as "Recent". qmfNormalCaption
// turns this off, for captions that really begin with a dash.
TMenuItemKind MenuItemKind(const TMenuItem* Item) {
  if (MenuItemFlags(Item) & QMF(qmfNormalCaption)) return mikNormal;
  const std::string& c = Item->Caption();
  if (c == "-") return mikSeparator;
  if (c.size() > 1 && c[0] == '-') return mikTitle;
  return mikNormal;
}

// The common gate for keyboard, mouse and automatic opening. Null, hidden or disabled items and
// titles or separators are refused.
bool MenuItemSelectable(const TMenuItem* Item) {
  return Item && Item->Visible() && Item->Enabled() && MenuItemKind(Item) == mikNormal;
}

// Returns 0 when there is no hotkey or when it lies outside ASCII. HotkeySearch then treats the
// item as one without a hotkey and may match its first letter instead.
char MenuItemHotkey(const TMenuItem* Item) {
  if (MenuItemFlags(Item) & QMF(qmfNormalCaption)) return 0;
  const char32_t h = GetHotkey(Item->Caption());
  return h < 0x80 ? char(h) : 0;
}

// ================================================================ appearance

TQuickMenuProp::TQuickMenuProp() {
  for (auto& f : Fonts) f = new TQuickFont;
}

TQuickMenuProp::~TQuickMenuProp() {
  for (auto& f : Fonts) delete std::exchange(f, nullptr);
}

// Fonts are copied into this object's own font objects; the pointers stay separate, so two windows
// can differ. A field added to the class has to be added here too, or submenus will not inherit
// it.
void TQuickMenuProp::Assign(const TQuickMenuProp& S) {
  for (size_t i = 0; i < Fonts.size(); ++i) Fonts[i]->AssignFontAndColor(*S.Fonts[i]);
  FrameColor = S.FrameColor;
  Background = S.Background;
  Text = S.Text;
  Highlight = S.Highlight;
  HighlightText = S.HighlightText;
  DisabledText = S.DisabledText;
  TitleBackground = S.TitleBackground;
  TitleText = S.TitleText;
  Faint = S.Faint;
  Alpha = S.Alpha;
  AlphaStep = S.AlphaStep;
  OpenLeft = S.OpenLeft;
  Scale = S.Scale;
  Margins = S.Margins;
  MinWidth = S.MinWidth;
  ItemHeight = S.ItemHeight;
  TextIndent = S.TextIndent;
  Border = S.Border;
  ColumnGap = S.ColumnGap;
  GutterWidth = S.GutterWidth;
  NoGutterWidth = S.NoGutterWidth;
  ArrowWidth = S.ArrowWidth;
  NoArrowWidth = S.NoArrowWidth;
  ImageTextWidth = S.ImageTextWidth;
  ImageTextGap = S.ImageTextGap;
  TitleIndent = S.TitleIndent;
  TitleHeight = S.TitleHeight;
  SeparatorThickness = S.SeparatorThickness;
  SeparatorMargin = S.SeparatorMargin;
  ShortcutGap = S.ShortcutGap;
}

// The order matters: TitleText is derived from TitleBackground, which has to be computed before
// it. Call this after changing Highlight or Background.
void TQuickMenuProp::RebuildDerived() {
  HighlightText = Brighten(Highlight, 136);
  Faint = Blend(Highlight, Background, 32);
  DisabledText = TitleBackground = Blend(Highlight, Background, 110);
  TitleText = Brighten(TitleBackground, 68);
  FrameColor = Brighten(Background, -168);
}

// Keeps the lightness of A, and so the contrast of the scheme, while hue and saturation come from
// B. The saturation is capped at Limit.
uint32_t TintColour(uint32_t A, uint32_t B, double Limit) {
  double ha, la, sa, hb, lb, sb;
  RGBToHLS(A, ha, la, sa);
  RGBToHLS(B, hb, lb, sb);
  return HLSToRGB(hb, la, std::min(sb, Limit));
}

void TQuickMenuProp::SetTint(uint32_t Colour) {
  Background = TintColour(Background, Colour, 0.3);
  Highlight = TintColour(Highlight, Colour, 0.3);
  RebuildDerived();
}

void TQuickMenuProp::Reset(double PopupScale, bool Transparency) {
  // Two scales with different floors. A PopupScale of 0.5 gives S = 0.818, which keeps the main
  // font at a height of 9, while glyphs and spacing use X = 1 and do not shrink below their normal
  // size.
  const double S = std::max(PopupScale, 0.8181818);
  const double X = std::max(S, 1.0);
  Scale = float(S);
  const TQuickFont* base = FindPreset(PopupScale >= 2 ? P_NormalLight : P_Normal);
  const TQuickFont* glyphs = FindPreset(P_VRGlyphs);
  if (base) Fonts[0]->AssignFontAndColor(*base);
  Fonts[0]->SetHeight(float(11 * S));
  // Fonts 1 to 3 start as copies of font 0, so its height must be set before this loop; only what
  // differs is set afterwards.
  for (int i = 1; i <= 3; ++i) Fonts[size_t(i)]->AssignFontAndColor(*Fonts[0]);
  Fonts[1]->SetWeight(0.5f);
  Fonts[2]->SetWeight(0.2f);
  Fonts[2]->SetXSpacing(0.5);
  Fonts[2]->SetHeight(float(9 * S));
  Fonts[3]->SetItalic(0.75f);
  Fonts[3]->SetAspect(0.97f);
  Fonts[3]->SetWeight(0.25f);
  // The shortcut font follows the main font up to 14 and beyond that grows by 8.8 per scale unit:
  // scale 1 gives 11, 1.5 gives 14, 2 gives 17.6.
  Fonts[3]->SetHeight(float(std::max(std::min<double>(Fonts[0]->Height(), 14), 8.8 * S)));
  for (int i = 4; i <= 5; ++i)
    if (glyphs) Fonts[size_t(i)]->AssignFontAndColor(*glyphs);
  Fonts[4]->SetHeight(float(16 * X));
  Fonts[5]->SetHeight(float(9 * X));

  Background = 13091513;
  Highlight = 7695454;
  Text = 0;
  RebuildDerived();
  Alpha = Transparency ? 251 : 255;
  AlphaStep = 40;
  MinWidth = 0;
  TextIndent = 0;
  OpenLeft = 0;

  const int m = Rnd(2 * S);
  Margins = RECT{m, m, m, m};
  // The glyph box of the fonts (2.5 line heights times the factor) would make
  // rows three lines tall; a row is 1.25 line heights.
  ItemHeight = RowHeight(*Fonts[0], 1.25);
  // Row heights are read from the fonts, so they have to follow the font heights set above.
  TitleHeight = RowHeight(*Fonts[2], 1.25);
  Border = std::max(2, Rnd(1.4 * X));
  ColumnGap = Rnd(0.6 * X);
  GutterWidth = ArrowWidth = Rnd(Fonts[4]->Height());
  NoGutterWidth = Rnd(3 * X);
  NoArrowWidth = Rnd(8 * X);
  ImageTextWidth = 0;
  ImageTextGap = Rnd(8 * X);
  TitleIndent = Rnd(3 * X);
  SeparatorThickness = std::max(1, Rnd(0.45 * X));
  SeparatorMargin = Rnd(3 * X);
  ShortcutGap = Rnd(22 * X);
}

TQuickMenuProp* DefaultMenuProp() { return gDefaultProp; }

// Besides the mode, this updates the opacity of the default appearance. Windows already open hold
// their own copy and keep theirs.
void UpdateMenuTransparency() {
  BOOL composed = FALSE;
  DwmIsCompositionEnabled(&composed);
  if (DispSettings.MenuTransparency == 0 || AnimationLevel() <= 0) gTransparency = 0;
  else gTransparency = composed ? 2 : 1;
  if (gDefaultProp) gDefaultProp->Alpha = gTransparency > 0 ? 251 : 255;
}

int MenuTransparencyMode() { return gTransparency; }

// Also installed as the hook for a change of input device. It rebuilds the defaults completely, so
// colours or sizes that were changed in them are lost; before startup it does nothing.
void ResetMenuProps() {
  if (!gDefaultProp) return;
  UpdateMenuTransparency();
  gDefaultProp->Reset(PopupMetrics ? PopupMetrics->Scale : 1.0, gTransparency > 0);
}

bool MenuCaptionsAsHints = false;

namespace {
// The base controls' gesture gate: an open menu keeps the pointer's gestures
// from windows outside it, unless it closes on outside gestures.
bool MenuBlocksGestures(TWinControl* Control) {
  // Walking up the parents finds out whether the control lies in a menu window. Gestures there, on
  // the scroll bar for instance, must not be blocked.
  if (!IsMenuOpen()) return false;
  for (TControl* c = Control; c; c = c->Parent())
    if (dynamic_cast<TQuickPopupMenuWindow*>(c)) return false;
  // This test also acts: with poClickAnyOutside it closes the menu and lets the gesture through;
  // without that option the menu stays and the gesture is blocked.
  return !CloseMenuIfAnyOutside();
}
}  // namespace

// May be called repeatedly; the existing defaults object marks that startup was done.
void QuickPopupStartup() {
  if (gDefaultProp) return;
  gDefaultProp = new TQuickMenuProp;
  ResetMenuProps();
  DispMetricsHooks.InputDeviceTypeChanged = &ResetMenuProps;
  OpenMenuGate.BlocksGestures = &MenuBlocksGestures;
}

// An open menu is closed first, while the defaults still exist. The hooks are cleared only if they
// still point here, so a replacement set by other code survives.
void QuickPopupCleanup() {
  if (gCurrentMenu) gCurrentMenu->CloseWindow(nullptr);
  if (DispMetricsHooks.InputDeviceTypeChanged == &ResetMenuProps) DispMetricsHooks.InputDeviceTypeChanged = nullptr;
  if (OpenMenuGate.BlocksGestures == &MenuBlocksGestures) OpenMenuGate.BlocksGestures = nullptr;
  delete std::exchange(gDefaultProp, nullptr);
}

// ================================================================ process-wide operations

TQuickPopupMenu* CurrentQuickMenu() { return gCurrentMenu; }
bool IsMenuOpen() { return gCurrentMenu != nullptr; }

// Closing ends the modal loop, but gCurrentMenu is reset only when Show unwinds. The result tells
// whether a menu was there.
bool CloseAnyMenu() {
  if (!gCurrentMenu) return false;
  gCurrentMenu->CloseWindow(nullptr);
  return true;
}

bool CloseMenuIfAnyOutside() {
  if (!gCurrentMenu || !(gCurrentMenu->Options() & QPO(poClickAnyOutside))) return false;
  gCurrentMenu->CloseWindow(nullptr);
  return true;
}

// Translates navigation codes into keys and lets HandleKey do the work. Codes 0, 1, 3 and 7 use
// the sign of Value for the direction; the others act on a positive Value only. A known code
// returns true even when no key results, so the caller knows the menu has taken it.
bool NavigateOpenMenu(int Code, int Value) {
  if (!gCurrentMenu || !gCurrentMenu->TopWindow()) return false;
  WORD key = 0;
  switch (Code) {
    case 0: case 1: case 3: case 7:
      key = Value > 0 ? VK_DOWN : Value < 0 ? VK_UP : 0;
      break;
    case 10: key = Value > 0 ? VK_RETURN : 0; break;
    case 11: key = Value > 0 ? VK_ESCAPE : 0; break;
    case 13: case 40: key = Value > 0 ? VK_UP : 0; break;
    case 14: case 41: key = Value > 0 ? VK_DOWN : 0; break;
    case 42: key = Value > 0 ? VK_LEFT : 0; break;
    case 43: key = Value > 0 ? VK_RIGHT : 0; break;
    default: return false;
  }
  if (key) gCurrentMenu->HandleKey(key, 0);
  return true;
}

// ================================================================ the menu

const TIdentMapEntry QuickPopupOptionEntries[] = {
    {"poHideGutter", poHideGutter},
    {"poHideSubArrows", poHideSubArrows},
    {"poMultiAlphaBlend", poMultiAlphaBlend},
    {"poSingleColumn", poSingleColumn},
    {"poScrollOnMouseWheel", poScrollOnMouseWheel},
    {"poClickAnyOutside", poClickAnyOutside},
    {"poEatClicks", poEatClicks},
};
const TIdentMap QuickPopupOptionIdents{QuickPopupOptionEntries};

const TPropInfo TQuickPopupMenu::Published[] = {
    SetProp<TQuickPopupMenu, &TQuickPopupMenu::Options, &TQuickPopupMenu::SetOptions>(
        "Options", &QuickPopupOptionIdents, DefaultQuickPopupOptions),
    EventProp<TQuickPopupMenu, &TQuickPopupMenu::OnOpenWindow>("OnOpenWindow"),
    EventProp<TQuickPopupMenu, &TQuickPopupMenu::OnCloseWindow>("OnCloseWindow"),
    EventProp<TQuickPopupMenu, &TQuickPopupMenu::OnSelectItem>("OnSelectItem"),
    EventProp<TQuickPopupMenu, &TQuickPopupMenu::OnCloseMenu>("OnCloseMenu"),
};
const TClassInfo TQuickPopupMenu::StaticClass{.ClassName = "TQuickPopupMenu",
                                              .Parent = &TPopupMenu::StaticClass,
                                              .Props = TQuickPopupMenu::Published,
                                              .Create = &ComponentFactory<TQuickPopupMenu>};

TQuickPopupMenu::TQuickPopupMenu(TComponent* AOwner) : TPopupMenu(AOwner) {}

void TQuickPopupMenu::Destroying() {
  TPopupMenu::Destroying();
  // Closed here, before the owned windows are destroyed with the rest; no
  // events reach handlers whose objects may be going too.
  if (FActive || !FWindows.empty()) CloseWindow(nullptr);
}

// A Show still on the stack learns through the flag that it must not touch members again. The
// hooks go early, since their callbacks use the current menu.
TQuickPopupMenu::~TQuickPopupMenu() {
  if (FDestroyedFlag) *FDestroyedFlag = true;
  RemoveHooks();
  while (!FWindows.empty()) {
    TQuickPopupMenuWindow* w = FWindows.back();
    FWindows.pop_back();
    // Cut off before Free, so that the window's destructor does not edit FWindows as well.
    w->Menu = nullptr;
    w->Free();
  }
  FDragWindow = FHoverWindow = nullptr;
  delete std::exchange(FSubmenuTimer, nullptr);
  delete std::exchange(FDragImage, nullptr);
  if (gCurrentMenu == this) gCurrentMenu = nullptr;
}

// Forgets a menu bar or timer that is freed elsewhere. For the bar this relies on the
// FreeNotification requested in Show.
void TQuickPopupMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TPopupMenu::Notification(AComponent, Operation);
  if (Operation != opRemove) return;
  if (AComponent == FMenuBar) FMenuBar = nullptr;
  if (AComponent == FSubmenuTimer) FSubmenuTimer = nullptr;
}

void TQuickPopupMenu::SetOptions(TQuickPopupOptions V) {
  FOptions = V;
  UpdateOpacities();
}

void TQuickPopupMenu::SetHoverWindow(TQuickPopupMenuWindow* W) {
  if (W == FHoverWindow) return;
  FHoverWindow = W;
  UpdateOpacities();
}

// Walks from the newest window to the root. Windows down to and including the hovered one get
// their own opacity; with poMultiAlphaBlend those below lose one AlphaStep each but do not drop
// under a single step. With 251 and 40 the sequence is 251, 211, 171. Without a hovered window
// nothing is dimmed.
void TQuickPopupMenu::UpdateOpacities() {
  const int T = gTransparency;
  int A = 255;
  bool passed = false;
  for (auto it = FWindows.rbegin(); it != FWindows.rend(); ++it) {
    TQuickPopupMenuWindow* w = *it;
    if (!passed) {
      if (T > 0) A = w->Props->Alpha;
    } else if ((FOptions & QPO(poMultiAlphaBlend)) && T > 0) {
      A = std::max(A - w->Props->AlphaStep, w->Props->AlphaStep);
    }
    w->SetTargetAlpha(A);
    if (w == FHoverWindow) passed = true;
  }
}

// A window shows the children of its ParentItem, so the item's parent identifies it. Null means
// that the item's window is not open, or no longer.
TQuickPopupMenuWindow* TQuickPopupMenu::WindowOf(const TMenuItem* Item) const {
  if (!Item) return nullptr;
  for (TQuickPopupMenuWindow* w : FWindows)
    if (w->ParentItem == Item->Parent()) return w;
  return nullptr;
}

// Newest first, because a submenu may lie over its parent window.
TQuickPopupMenuWindow* TQuickPopupMenu::WindowAt(POINT Pt) const {
  for (auto it = FWindows.rbegin(); it != FWindows.rend(); ++it)
    if (Contains((*it)->BoundsRect(), Pt)) return *it;
  return nullptr;
}

// Fills only empty hints, so a hint set by hand is kept. Titles and separators are skipped, and a
// hidden or disabled item is left out together with its whole submenu.
void TQuickPopupMenu::CaptionsAsHints(TMenuItem* Item) {
  for (int i = 0; i < Item->Count(); ++i) {
    TMenuItem* c = Item->Items(i);
    if (!c->Visible() || !c->Enabled()) continue;
    if (c->Hint().empty() && c->Caption().size() > 1 && c->Caption()[0] != '-')
      c->SetHint(StripHotkey(c->Caption()));
    CaptionsAsHints(c);
  }
}

void TQuickPopupMenu::Popup(int X, int Y) { Show(X, Y, nullptr, nullptr); }

void TQuickPopupMenu::PopupFromBar(int X, int Y, TControl* Bar, TMenuItem* Item) { Show(X, Y, Bar, Item); }

// Returns only after the menu has closed, since the message loop runs inside this call. Calls that
// may run handlers are followed by a test of destroyed before members are used again. X and Y are
// screen coordinates. With a Bar and Item, the children of Item are shown in place of this menu's
// own items.
void TQuickPopupMenu::Show(int X, int Y, TControl* Bar, TMenuItem* Item) {
  // Only one menu is shown at a time. If this menu still has windows after the other was closed,
  // the call gives up.
  if (gCurrentMenu) gCurrentMenu->CloseWindow(nullptr);
  FIgnoreUp = false;
  if (!FWindows.empty()) return;

  if (Bar) {
    SetPopupComponent(Bar);
    FMenuBar = Bar;
    Bar->FreeNotification(this);
  }
  delete FSubmenuTimer;
  // Created without an owner, so finish or the destructor has to delete it. A nested showing of
  // the same menu replaces the timer of the outer one.
  FSubmenuTimer = new TQuickTimer(nullptr);
  FSubmenuTimer->OnTimer = Method<&TQuickPopupMenu::SubmenuTimerTick>(this);
  FTimerItem = nullptr;
  SetPopupPoint(POINT{X, Y});

  // Told when the menu is freed while this call runs (by a handler, or its owner
  // going); a nested showing passes the news on to the one below it.
  struct TLifeGuard {
    bool*& Slot;
    bool* Below;
    bool Destroyed = false;
    explicit TLifeGuard(bool*& S) : Slot(S), Below(S) { Slot = &Destroyed; }
    ~TLifeGuard() {
      // Slot refers to a member of the menu and may be written only while the menu lives. Below
      // points to the outer call's local flag, which exists in either case.
      if (!Destroyed) Slot = Below;
      else if (Below) *Below = true;
    }
  } guard(FDestroyedFlag);
  bool& destroyed = guard.Destroyed;
  // Undoes the setup on normal and failing exits. gCurrentMenu is tested first, because a handler
  // may have started another menu in the meantime.
  auto finish = [&] {
    if (destroyed) return;
    delete std::exchange(FSubmenuTimer, nullptr);
    FTimerItem = nullptr;
    FRootItem = nullptr;
    if (gCurrentMenu == this) gCurrentMenu = nullptr;
    if (Screen) Screen->SetCursor(crDefault);
  };
  try {
    bool open = true;
    if (Item) {
      FRootItem = Item;
      // The item can belong to a different menu than the one showing it; that menu's popup
      // handling has to run, so that it can prepare its items.
      if (auto* owner = dynamic_cast<TQuickPopupMenu*>(Item->GetParentMenu())) {
        owner->SetPopupComponent(Bar);
        owner->DoPopup(owner);
      }
      if (destroyed) return;
      if (!Item->Enabled()) open = false;
      else if (OnSelectItem) OnSelectItem(this, Item);
    } else {
      FRootItem = Items();
      DoPopup(this);
    }
    if (destroyed) return;
    if (open) {
      // Done after DoPopup, so items that a popup handler has just added get their hints too.
      if (MenuCaptionsAsHints) CaptionsAsHints(FRootItem);
      FActiveWindow = GetActiveWindow();
      if (Screen) Screen->SetCursor(crArrow);
      // A position the pointer cannot have, so the first mouse move is not mistaken for a repeated
      // one.
      FLastPos = POINT{INT32_MIN, INT32_MIN};
      gCurrentMenu = this;
      TQuickPopupMenuWindow* root = OpenWindow(FRootItem, X, Y, 0);
      if (destroyed) return;
      if (root) {
        // Takes over a capture that is already held, for example by the control whose press opened
        // the menu. With a menu bar the capture stays where it is.
        if (!Bar && GetCapture()) SetCapture(root->Handle());
        FButtonDown = 0;
        FPressItem = nullptr;
        FHasOutsideClick = false;
        FCloseRequested = false;
        // Active before the hooks: a hook that fires at once must find a shown menu.
        FActive = true;
        InstallHooks();
        RunLoop(destroyed);
        if (destroyed) return;
      }
    }
  } catch (...) {
    // Closes what was opened before the exception goes on, or windows and hooks would outlive the
    // loop that serves them.
    if (!destroyed) {
      CloseWindow(nullptr);
      finish();
    }
    throw;
  }
  finish();
  // Sent last, when the menu windows are gone from the stack and gCurrentMenu is reset, so the
  // click can open another menu.
  if (FHasOutsideClick) SendOutsideClick();
}

// Creates one window, pushes it on FWindows and shows it. Returns null when there is nothing
// visible to show. For submenus X and Y give the place to the right of the parent item; Level is 0
// for the root and counts up from there.
TQuickPopupMenuWindow* TQuickPopupMenu::OpenWindow(TMenuItem* Item, int X, int Y, int Level) {
  if (Level > 0) {
    // The parent item's click comes before its children are counted, which lets a handler fill the
    // submenu just in time.
    Item->Click();
    Item->InitiateAction();
  }
  bool any = false;
  for (int i = 0; i < Item->Count() && !any; ++i) {
    TMenuItem* c = Item->Items(i);
    // The same visibility rule as in Place: qmfHideIfChild hides an item only in submenus, so the
    // root still shows it.
    any = c->Visible() && (Level < 1 || !(MenuItemFlags(c) & QMF(qmfHideIfChild)));
  }
  if (!any) return nullptr;

  // Taken before the new window is pushed; afterwards back() would be the window itself.
  TQuickPopupMenuWindow* parent = FWindows.empty() ? nullptr : FWindows.back();
  auto* w = new TQuickPopupMenuWindow(this);
  FWindows.push_back(w);
  w->Menu = this;
  w->ParentItem = Item;
  w->Level = Level;
  // A submenu copies its parent's appearance, including changes made by an OnOpenWindow handler,
  // while the root copies the defaults.
  if (Level > 0 && parent) w->Props->Assign(*parent->Props);
  else if (gDefaultProp) w->Props->Assign(*gDefaultProp);
  w->HandleNeeded();
  // Called before colours are applied and the layout is computed, so a handler can still change
  // Props.
  if (OnOpenWindow) OnOpenWindow(this, w);
  w->SetColor(TColor(w->Props->Background));
  w->ScrollBar->SetColor(TColor(Blend(w->Props->TitleBackground, w->Props->Background, 128)));
  w->ScrollBar->SetFontColor(w->Props->Highlight);

  if (Level > 0 && parent) {
    const RECT ir = parent->ItemRect(Item);
    const POINT tl = parent->ClientToScreen({ir.left, ir.top});
    const RECT parentItem{tl.x, tl.y, tl.x + ir.Width(), tl.y + ir.Height()};
    auto place = [&] {
      const TQuickMenuProp& p = *w->Props;
      if (p.OpenLeft) {
        // The right edge at the parent item's left edge (right alignment adds 1 - width).
        w->Place(parentItem.left - p.Margins.left - 1, Y, paRight);
      } else {
        w->Place(X, Y, paLeft);
      }
    };
    place();
    RECT inner = w->BoundsRect();
    const int b = w->Props->Border;
    inner = RECT{inner.left + b, inner.top + b, inner.right - b, inner.bottom - b};
    // At a screen edge Place pushes the window back, possibly over its parent item. If its inside
    // covers the item, the other side is tried, once. The switched OpenLeft is copied by deeper
    // submenus, which then go on in that direction.
    if (!Intersect(inner, parentItem).IsEmpty()) {
      w->Props->OpenLeft ^= 1;
      place();
    }
  } else {
    w->Place(X, Y, Alignment());
  }

  w->SetAlpha(w->Props->Alpha);
  w->CurrentAlpha = w->Props->Alpha;
  w->TargetAlpha = w->Props->Alpha;
  UpdateOpacities();
  w->StepRegistered = AnimRegisterStep(Method<&TQuickPopupMenuWindow::AnimStep>(w), false) != 0;
  // The application's window stays active. Keyboard messages for it still arrive in RunLoop, which
  // redirects them to the menu.
  w->ShowNoActivate();

  POINT cp{};
  GetCursorPos(&cp);
  FOpenCursorPos = cp;
  // If a button is still down from opening the menu, its release must not choose an item. The
  // right button always counts, the left one only when the pointer is already inside the new
  // window. The first release, or moving more than 16 pixels, ends this.
  FIgnoreUp = FIgnoreUp || (GetKeyState(VK_RBUTTON) < 0);
  if (!FIgnoreUp && GetKeyState(VK_LBUTTON) < 0) {
    const RECT r = w->BoundsRect();
    const int b = w->Props->Border;
    FIgnoreUp = Contains(RECT{r.left + b, r.top + b, r.right - b, r.bottom - b}, cp);
  }
  // Remembered so that a second click on the same item does not rebuild its submenu.
  if (parent) parent->OpenItem = Item;
  // The selection the layout chose may open its submenu at once.
  if (TMenuItem* s = w->Selection; s && s->Count() > 0 && MenuItemSelectable(s)) ClickItem(w, s, 0);
  return w;
}

// Null closes the root and with it the whole menu. Otherwise the submenus above Window go first,
// then the window itself. Calling it for a window that is no longer listed does nothing.
void TQuickPopupMenu::CloseWindow(TQuickPopupMenuWindow* Window) {
  if (!Window) Window = FWindows.empty() ? nullptr : FWindows.front();
  // While the menu is being destroyed no handlers are called.
  const bool events = !HasState(csDestroying);
  if (Window) {
    auto pos = std::find(FWindows.begin(), FWindows.end(), Window);
    if (pos == FWindows.end()) return;
    if (events && OnCloseWindow) OnCloseWindow(this, Window);
    while (!FWindows.empty() && FWindows.back() != Window) CloseWindow(FWindows.back());
    // Searched again, because the handler and the closing of submenus may have changed the list
    // and made the iterator invalid.
    pos = std::find(FWindows.begin(), FWindows.end(), Window);
    if (pos == FWindows.end()) return;
    FWindows.erase(pos);
    if (Window->HandleAllocated() && GetCapture() == Window->WindowHandle()) ReleaseCapture();
    if (FHoverWindow == Window) FHoverWindow = FWindows.empty() ? nullptr : FWindows.back();
    // The window below no longer has an open submenu, so a click on the same item may open it
    // again.
    if (!FWindows.empty()) FWindows.back()->OpenItem = nullptr;
    // The drag operation has taken what it needs (the image): the window goes.
    if (FDragWindow == Window) FDragWindow = nullptr;
    // Detaching before Free tells the window's destructor that the list has been dealt with.
    if (Window->Menu == this) {
      Window->Menu = nullptr;
      Window->Free();
    }
  }
  // Also reached with no window given and an empty list, as happens when FlyAway has taken the
  // root out. FActive keeps the closing events to one round, and clearing it ends RunLoop. A
  // failure during opening raises none of them, since FActive is not set yet.
  if (FWindows.empty() && FActive) {
    if (events && OnSelectItem) OnSelectItem(this, nullptr);
    if (FMenuBar) ReleaseCapture();
    if (events && OnCloseMenu) OnCloseMenu(this);
    StopSubmenuTimer();
    RemoveHooks();
    FActive = false;
  }
}

// ---- hooks

LRESULT TQuickPopupMenu::CallWndHook(int Code, WPARAM WParam, LPARAM LParam) {
  // Runs in the middle of a message sent to some window, so it only leaves a request; RunLoop
  // closes the menu at its next turn.
  if (Code == HC_ACTION && gCurrentMenu) {
    const auto* cwp = reinterpret_cast<const CWPSTRUCT*>(LParam);
    if (cwp && cwp->message == WM_ACTIVATEAPP) gCurrentMenu->FCloseRequested = true;
  }
  return CallNextHookEx(nullptr, Code, WParam, LParam);
}

LRESULT TQuickPopupMenu::MouseHook(int Code, WPARAM WParam, LPARAM LParam) {
  // Presses on title bars and frames of this thread's windows end the menu, again by a request and
  // not directly.
  if (Code == HC_ACTION && gCurrentMenu &&
      (WParam == WM_NCLBUTTONDOWN || WParam == WM_NCRBUTTONDOWN || WParam == WM_NCMBUTTONDOWN))
    gCurrentMenu->FCloseRequested = true;
  return CallNextHookEx(nullptr, Code, WParam, LParam);
}

void TQuickPopupMenu::InstallHooks() {
  // Limited to the current thread, which is why no module handle is needed. The handles are tested
  // so that a second call does not install a hook twice.
  if (!FCallWndHook) FCallWndHook = SetWindowsHookEx(WH_CALLWNDPROC, &CallWndHook, nullptr, GetCurrentThreadId());
  if (!FMouseHook) FMouseHook = SetWindowsHookEx(WH_MOUSE, &MouseHook, nullptr, GetCurrentThreadId());
}

void TQuickPopupMenu::RemoveHooks() {
  if (FCallWndHook) UnhookWindowsHookEx(std::exchange(FCallWndHook, nullptr));
  if (FMouseHook) UnhookWindowsHookEx(std::exchange(FMouseHook, nullptr));
}

// ---- the modal loop

void TQuickPopupMenu::RunLoop(bool& Destroyed) {
  MSG msg;
  while (FActive) {
    if (FCloseRequested) {
      FCloseRequested = false;
      CloseWindow(nullptr);
      break;
    }
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // PeekMessage also delivers sent messages, during which a hook may have asked for closing.
      // Without this test the loop could go to sleep with the request pending.
      if (FCloseRequested) continue;
      const bool done = Application ? Application->Idle() : true;
      if (Destroyed) return;
      // Sleeps only when idle work is finished and nothing has closed the menu; with either
      // condition missing the loop goes round again.
      if (done && FActive && !FCloseRequested) WaitMessage();
      if (Destroyed) return;
      continue;
    }
    if (Application && Application->FilterMessage(msg)) {
      if (Destroyed) return;
      continue;
    }
    if (msg.message == WM_QUIT) {
      // The quit is the host's: close, leave, and let the outer loop see it again.
      CloseWindow(nullptr);
      if (Destroyed) return;
      PostQuitMessage(int(msg.wParam));
      break;
    }
    HandleMessage(msg);
    if (Destroyed) return;
  }
}

// Decides who gets a message. Keys go to the menu and are not dispatched, so the focused control
// does not see them. Mouse messages go to HandleMouse, except those for a scroll bar. What
// remains, such as paint and timer messages, is dispatched normally.
void TQuickPopupMenu::HandleMessage(MSG& Msg) {
  switch (Msg.message) {
    case WM_CLOSE:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
      // The menu closes first, then the message still reaches its window, so a press on a close
      // button or title bar works at once.
      CloseWindow(nullptr);
      TranslateMessage(&Msg);
      DispatchMessage(&Msg);
      return;
  }
  if (Msg.message == WM_KEYF1) {
    ShowHelp();
    return;
  }
  if (IsKeyMessage(Msg.message)) {
    // Nothing here turns F1 into its message: the key asks for help itself.
    if (Msg.message == WM_KEYDOWN && Msg.wParam == VK_F1) {
      ShowHelp();
      return;
    }
    if (Msg.message == WM_KEYDOWN || Msg.message == WM_SYSKEYDOWN) {
      HandleKey(WORD(Msg.wParam), KeyboardShiftState());
    } else if (Msg.message == WM_SYSKEYUP && Msg.wParam == VK_MENU) {
      // Letting go of Alt ends the menu, as in system menus.
      CloseWindow(nullptr);
    }
    return;
  }
  if (IsMouseMessage(Msg.message)) {
    // The scroll bar of a menu window handles its own input.
    for (TQuickPopupMenuWindow* w : FWindows)
      if (Msg.hwnd && w->HandleAllocated() && IsChild(w->WindowHandle(), Msg.hwnd)) {
        DispatchMessage(&Msg);
        return;
      }
    HandleMouse(Msg);
    return;
  }
  TranslateMessage(&Msg);
  DispatchMessage(&Msg);
}

// The help context of the top window's selection, else of its nearest parent
// item that has one, else of the menu; none while a modifier key is held.
void TQuickPopupMenu::ShowHelp() {
  if (KeyboardShiftState() & (ssShift | ssCtrl | ssAlt)) return;
  TQuickPopupMenuWindow* W = TopWindow();
  int context = 0;
  // Climbs from the selection through its parents and stops at the first context other than 0.
  for (TMenuItem* it = W ? W->Selection : nullptr; it && !context; it = it->Parent()) context = it->HelpContext();
  if (!context) context = HelpContext();
  if (Application) Application->HelpContext(context);
}

// ---- keys

void TQuickPopupMenu::HandleKey(WORD Key, TShiftState Shift) {
  // A submenu that the resting pointer was about to open must not interfere with keyboard
  // navigation.
  StopSubmenuTimer();
  TQuickPopupMenuWindow* W = TopWindow();
  if (!W) return;
  switch (Key) {
    case VK_RETURN:
      if (W->Selection && !(MenuItemFlags(W->Selection) & QMF(qmfNoClick))) ClickItem(W, W->Selection, Shift);
      return;
    case VK_ESCAPE:
    case VK_F3:
      CloseWindow(W);
      return;
    // Without a selection the search starts outside the list, so Up lands on the last selectable
    // item and Down on the first. Home and End always start outside; the page keys go 8 items.
    case VK_UP: MoveSelection(W, false, 1, !W->Selection); return;
    case VK_DOWN: MoveSelection(W, true, 1, !W->Selection); return;
    case VK_HOME: MoveSelection(W, true, 1, true); return;
    case VK_END: MoveSelection(W, false, 1, true); return;
    case VK_PRIOR: MoveSelection(W, false, 8, !W->Selection); return;
    case VK_NEXT: MoveSelection(W, true, 8, !W->Selection); return;
    case VK_LEFT: ColumnKey(W, false, Key); return;
    case VK_RIGHT: ColumnKey(W, true, Key); return;
  }
  char ch = 0;
  // Key codes of digits and letters equal their ASCII characters; the number pad is mapped to the
  // same digits.
  if ((Key >= '0' && Key <= '9') || (Key >= 'A' && Key <= 'Z')) ch = char(Key);
  else if (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9) ch = char('0' + (Key - VK_NUMPAD0));
  if (ch) HotkeySearch(W, ch);
}

// Moves by Steps selectable items and wraps at both ends. With ten selectable items, 8 steps
// forward from index 5 end at index 3. Starting outside means index -1 or n, so the first step
// reaches the first or last item.
void TQuickPopupMenu::MoveSelection(TQuickPopupMenuWindow* W, bool Forward, int Steps, bool FromOutside) {
  TMenuItem* list = W->ParentItem;
  const int n = list->Count();
  if (n == 0) return;
  int idx = FromOutside ? (Forward ? -1 : n) : W->IndexOf(W->Selection);
  // No selection, or one that is not in this list, is treated like a start from outside.
  if (idx < 0 && !FromOutside) idx = Forward ? -1 : n;
  auto selectable = [&](int i) {
    TMenuItem* it = list->Items(i);
    if (W->Level > 0 && (MenuItemFlags(it) & QMF(qmfHideIfChild))) return false;
    return MenuItemSelectable(it);
  };
  int reached = -1;
  for (int s = 0; s < Steps; ++s) {
    int probe = idx;
    bool found = false;
    // At most n probes, so a list without a selectable item ends the search and does not loop
    // forever.
    for (int tries = 0; tries < n; ++tries) {
      probe = Forward ? probe + 1 : probe - 1;
      if (probe >= n) probe = 0;
      if (probe < 0) probe = n - 1;
      if (selectable(probe)) {
        found = true;
        break;
      }
    }
    if (!found) break;
    idx = reached = probe;
  }
  // Selected once at the end, so handlers hear of the final item and not of those passed over.
  if (reached >= 0) W->SelectItem(list->Items(reached), true, false);
}

// Looks for marked hotkeys first and, if none matches, for the first letter of captions without a
// hotkey. A single match is clicked at once; with several, each press moves on to the next one.
void TQuickPopupMenu::HotkeySearch(TQuickPopupMenuWindow* W, char Ch) {
  TMenuItem* list = W->ParentItem;
  const int n = list->Count();
  const int start = W->IndexOf(W->Selection);
  const char up = char(std::toupper(static_cast<unsigned char>(Ch)));
  auto visibleHere = [&](TMenuItem* it) {
    return it->Visible() && !(W->Level > 0 && (MenuItemFlags(it) & QMF(qmfHideIfChild)));
  };
  std::vector<TMenuItem*> matches;
  for (int k = 1; k <= n; ++k) {
    // Starts behind the selection and reaches the selected item last. Without a selection start is
    // -1, and k = 1 gives index 0.
    TMenuItem* it = list->Items((start + k + n) % n);
    if (visibleHere(it) && it->Enabled() && MenuItemHotkey(it) == up) matches.push_back(it);
  }
  if (matches.empty())
    for (int k = 1; k <= n; ++k) {
      TMenuItem* it = list->Items((start + k + n) % n);
      if (!visibleHere(it) || !it->Enabled() || MenuItemHotkey(it) != 0) continue;
      if (MenuItemKind(it) != mikNormal && !(MenuItemFlags(it) & QMF(qmfNormalCaption))) continue;
      const std::string& c = it->Caption();
      if (!c.empty() && std::toupper(static_cast<unsigned char>(c[0])) == up) matches.push_back(it);
    }
  if (matches.empty()) return;
  W->SelectItem(matches[0], true, false);
  if (matches.size() == 1) ClickItem(W, matches[0], 0);
}

// Right opens a submenu, Left closes one that has a single column or no selection. Otherwise the
// key moves between columns. What the menu cannot use goes to the menu bar, which can switch to
// its neighbouring menu.
void TQuickPopupMenu::ColumnKey(TQuickPopupMenuWindow* W, bool Right, WORD Key) {
  TMenuItem* sel = W->Selection;
  if (Right && sel && sel->Count() > 0 && MenuItemSelectable(sel)) {
    ClickItem(W, sel, 0);
    return;
  }
  if (!Right && W->Level > 0 && (!sel || W->ColumnCount <= 1)) {
    CloseWindow(W);
    return;
  }
  TMenuItem* target = W->ColumnCount > 1 ? W->NeighbourItem(Right) : nullptr;
  if (target) {
    W->SelectItem(target, true, false);
    return;
  }
  if (FMenuBar) {
    if (auto* bar = dynamic_cast<TWinControl*>(FMenuBar)) bar->Perform(WM_KEYDOWN, Key, 0);
  }
}

// ---- mouse

void TQuickPopupMenu::HandleMouse(const MSG& Msg) {
  const UINT m = Msg.message;
  const POINT pt = ScreenPointOf(Msg);
  const bool release = m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_MBUTTONUP || m == WM_XBUTTONUP;
  if (release) {
    // The capture is given up on a release even when the release itself is then ignored.
    if (GetCapture()) ReleaseCapture();
    if (FIgnoreUp) {
      FIgnoreUp = false;
      return;
    }
  }
  TQuickPopupMenuWindow* W = WindowAt(pt);
  const TShiftState shift = MouseShiftState(Msg.wParam, Msg.extraInfo);
  switch (m) {
    case WM_MOUSEMOVE: {
      // A clear movement shows that the button is being used to pick an item, so its release
      // counts again.
      if (std::abs(pt.x - FOpenCursorPos.x) > 16 || std::abs(pt.y - FOpenCursorPos.y) > 16) FIgnoreUp = false;
      if (!W) {
        // Mouse messages are not dispatched while the menu is open, so moves over the menu bar are
        // passed on by hand, in its client coordinates.
        if (FMenuBar && !FWindows.empty()) {
          const RECT br{FMenuBar->ClientOrigin().x, FMenuBar->ClientOrigin().y,
                        FMenuBar->ClientOrigin().x + FMenuBar->Width(), FMenuBar->ClientOrigin().y + FMenuBar->Height()};
          if (Contains(br, pt)) {
            const POINT c = FMenuBar->ScreenToClient(pt);
            FMenuBar->Perform(WM_MOUSEMOVE, Msg.wParam, MAKELPARAM(c.x, c.y));
          }
        }
        return;
      }
      // Windows also sends moves for a pointer at rest, for example when windows change beneath
      // it. Without this test they would overrule a selection made by keyboard.
      if (pt.x == FLastPos.x && pt.y == FLastPos.y) return;
      FLastPos = pt;
      const POINT c = W->ScreenToClient(pt);
      TMenuItem* item = W->ItemAt(c.x, c.y);
      // A draggable item is held down. Nothing else is selected until the pointer has moved more
      // than 8 pixels in one direction, which starts the drag; a release before that is an
      // ordinary click.
      if (FPressItem) {
        if (std::abs(pt.x - FPressPoint.x) > 8 || std::abs(pt.y - FPressPoint.y) > 8) {
          TMenuItem* drag = std::exchange(FPressItem, nullptr);
          if (TQuickPopupMenuWindow* dw = WindowOf(drag)) DragItem(dw, drag, pt);
        }
        return;
      }
      SetHoverWindow(W);
      W->SelectItem(item, false, true);
      // Besides items with a submenu, the timer is set for others when a different submenu is
      // open, so that it closes after a short rest.
      if (item && ((item->Count() > 0 && item->Enabled()) || (W->OpenItem && W->OpenItem != item)))
        ArmSubmenuTimer(item);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      if (W) {
        // A press halts a scroll movement, so the item under the pointer stays there.
        W->ScrollBar->StopInertia();
        if (m == WM_LBUTTONDOWN) {
          // Remembers that a press began in the menu; a release outside then closes it.
          FButtonDown = 1;
          const POINT c = W->ScreenToClient(pt);
          TMenuItem* item = W->ItemAt(c.x, c.y);
          if (item && (MenuItemFlags(item) & QMF(qmfDraggable))) {
            FPressItem = item;
            FPressPoint = pt;
          }
        } else {
          FButtonDown = 2;
        }
      } else {
        // The click is only noted here. Show passes it on after the loop has ended.
        CloseWindow(nullptr);
        OutsideClick(Msg);
      }
      return;
    case WM_MBUTTONDOWN:
    case WM_XBUTTONDOWN:
      if (!W) {
        CloseWindow(nullptr);
        OutsideClick(Msg);
      }
      return;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK: {
      FPressItem = nullptr;
      const bool dbl = m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK;
      const bool right = m == WM_RBUTTONUP || m == WM_RBUTTONDBLCLK;
      if (W) {
        const POINT c = W->ScreenToClient(pt);
        TMenuItem* item = W->ItemAt(c.x, c.y);
        if (item && !(MenuItemFlags(item) & QMF(qmfNoClick))) {
          // The state in the message tells which buttons are still down, and a released one is
          // missing there. The button bits are therefore replaced by the button this message is
          // about.
          TShiftState s = TShiftState(shift & ~(ssLeft | ssRight | ssMiddle));
          s |= (dbl ? ssDouble : 0) | (right ? ssRight : ssLeft);
          ClickItem(W, item, s);
        }
      } else if (FButtonDown || dbl) {
        StopSubmenuTimer();
        CloseWindow(nullptr);
      }
      return;
    }
    case WM_MOUSEWHEEL: {
      TQuickPopupMenuWindow* top = TopWindow();
      if (!(FOptions & QPO(poScrollOnMouseWheel)) || !top) return;
      const int delta = GET_WHEEL_DELTA_WPARAM(Msg.wParam);
      if (top->ScrollBar->Visible()) {
        top->ScrollBar->WheelScroll(delta);
        return;
      }
      // Small deltas of fine wheels still move one item: 30 / 120 is 0 and becomes 1, while 240
      // gives 2.
      const int notches = std::max(1, std::abs(delta) / WHEEL_DELTA);
      for (int i = 0; i < notches; ++i) MoveSelection(top, delta < 0, 1, !top->Selection);
      if (TMenuItem* s = top->Selection) {
        const RECT r = top->ItemRect(s);
        const POINT c = top->ScreenToClient(pt);
        // The pointer follows the selection: x stays if it is at least 4 pixels inside the row,
        // else it goes to three quarters of the width; y goes to the middle.
        POINT to{c.x >= r.left + 4 && c.x < r.right - 4 ? c.x : r.left + r.Width() * 3 / 4, (r.top + r.bottom) / 2};
        to = top->ClientToScreen(to);
        SetCursorPos(to.x, to.y);
        // The move caused by SetCursorPos then looks like a repeated position and is ignored.
        FLastPos = to;
      }
      return;
    }
  }
}

void TQuickPopupMenu::OutsideClick(const MSG& Msg) {
  FHasOutsideClick = true;
  FOutsideClick = Msg;
  // Replaced by screen coordinates taken from the message itself, because its window may be gone
  // when the click is sent on.
  FOutsideClick.pt = ScreenPointOf(Msg);
}

// Repeats the press that closed the menu for the window beneath. poEatClicks drops it. Unless
// poClickAnyOutside is set, a press on the component the menu was popped up for is dropped too, so
// it does not trigger that control as well.
void TQuickPopupMenu::SendOutsideClick() {
  FHasOutsideClick = false;
  if (FOptions & QPO(poEatClicks)) return;
  const POINT pt = FOutsideClick.pt;
  if (!(FOptions & QPO(poClickAnyOutside))) {
    if (auto* c = dynamic_cast<TControl*>(PopupComponent())) {
      const POINT o = c->ClientOrigin();
      if (Contains(RECT{o.x, o.y, o.x + c->Width(), o.y + c->Height()}, pt)) return;
    }
  }
  HWND target = WindowFromPoint(pt);
  if (!target) return;
  POINT cpt = pt;
  ScreenToClient(target, &cpt);
  const LPARAM lp = MAKELPARAM(WORD(int16_t(cpt.x)), WORD(int16_t(cpt.y)));
  WPARAM wp = FOutsideClick.wParam;
  const int src = InputSourceFlags(FOutsideClick.extraInfo);
  if (src == 0x80) wp |= 0x4000;
  else if (src == 0x300) wp |= 0x18000;
  else if (src == 0x100) wp |= 0x8000;
  // A move without button flags goes first, so the target knows where the pointer is before the
  // press arrives. Both are posted and handled after Show has returned to its caller's loop.
  PostMessage(target, WM_MOUSEMOVE, wp & ~WPARAM(0xFFFF0000u) & ~WPARAM(MK_LBUTTON | MK_RBUTTON | MK_MBUTTON), lp);
  PostMessage(target, FOutsideClick.message, wp, lp);
}

// ---- clicking, submenus, dragging

void TQuickPopupMenu::ClickItem(TQuickPopupMenuWindow* W, TMenuItem* Item, TShiftState Shift) {
  // Handles a choice by mouse, key or timer. An item without children has its command posted and
  // normally closes the menu; one with children opens its submenu. Unselectable items are ignored.
  if (!W || !MenuItemSelectable(Item)) return;
  if (Item->Count() == 0) {
    // qmfNoClose alone is not enough: only a right, touch or pen click keeps the menu open, so a
    // left click or Enter still closes it.
    const bool keepOpen =
        (MenuItemFlags(Item) & QMF(qmfNoClose)) && (Shift & (ssRight | ssTouch | ssPen));
    if ((Shift & ssDouble) && !keepOpen) {
      CloseWindow(nullptr);
      return;
    }
    // Has to come before CloseWindow: it takes the window out of the menu, so that it can fade
    // while the rest closes.
    if (!keepOpen && AnimationLevel() > 0) W->FlyAway(Item);
    HWND target = PopupList.Window();
    TMenu* owner = Item->GetParentMenu();
    if (owner && !dynamic_cast<TPopupMenu*>(owner) && owner->WindowHandle()) target = owner->WindowHandle();
    // Posted, not sent, so a closing menu is out of the way before the command runs. Items of a
    // main menu go to that menu's window, others to the common popup window.
    if (target) PostMessage(target, WM_COMMAND, Item->Command(), 0);
    if (!keepOpen) {
      CloseWindow(nullptr);
    } else if (TQuickPopupMenuWindow* still = WindowOf(Item)) {
      if (still->Selection == Item && (Shift & (ssLeft | ssRight))) {
        const int i = still->IndexOf(Item);
        // Dropping the highlight animation to 0 and letting it rise again shows that the click was
        // taken although the menu stays.
        if (i >= 0) still->Items[size_t(i)].Hover = 0;
        if (still->Animating.IndexOf(Item) < 0) still->Animating.Add(Item);
      }
      still->Invalidate();
    }
    return;
  }
  // A double click on a submenu item chooses its default child. ssDouble is removed for that call,
  // since with it a childless item would only close the menu.
  if (Shift & ssDouble) {
    for (int i = 0; i < Item->Count(); ++i) {
      TMenuItem* c = Item->Items(i);
      if (c->Default() && MenuItemSelectable(c)) {
        ClickItem(W, c, TShiftState(Shift & ~ssDouble));
        break;
      }
    }
    CloseWindow(nullptr);
    return;
  }
  // Already open: it is left as it is.
  if (W->OpenItem == Item) return;
  while (!FWindows.empty() && FWindows.back() != W) CloseWindow(FWindows.back());
  const int i = W->IndexOf(Item);
  // Starts the swing of the submenu arrow; AnimStep lets the value decay to 0.
  if (i >= 0) W->Items[size_t(i)].Pulse = 1;
  if (W->Animating.IndexOf(Item) < 0) W->Animating.Add(Item);
  const RECT r = W->ItemRect(Item);
  // Raised by border and top margin, the offset at which Place puts the first row, so the
  // submenu's first row is level with the item.
  const POINT tl = W->ClientToScreen(POINT{r.right + W->Props->Margins.right, r.top - W->Props->Border - W->Props->Margins.top});
  OpenWindow(Item, tl.x, tl.y, W->Level + 1);
  // Handlers that ran during opening may have moved the activation; it goes back to the window
  // that was active when the menu appeared.
  if (FActiveWindow && IsWindow(FActiveWindow)) SetActiveWindow(FActiveWindow);
}

void TQuickPopupMenu::ArmSubmenuTimer(TMenuItem* Item) {
  if (!FSubmenuTimer) return;
  // Switching off and on restarts the wait for the newest item. Opening takes 300 ms, closing a
  // foreign submenu 450 ms, which leaves time to cross other rows on the way into it.
  FSubmenuTimer->SetEnabled(false);
  FTimerItem = Item;
  FSubmenuTimer->SetInterval(Item->Count() > 0 ? 300 : 450);
  FSubmenuTimer->SetEnabled(true);
}

void TQuickPopupMenu::StopSubmenuTimer() {
  if (FSubmenuTimer) FSubmenuTimer->SetEnabled(false);
}

void TQuickPopupMenu::SubmenuTimerTick(TObject*) {
  StopSubmenuTimer();
  // Works once per arming. If the item's window has been closed meanwhile, WindowOf returns null
  // and nothing happens.
  TMenuItem* item = std::exchange(FTimerItem, nullptr);
  TQuickPopupMenuWindow* W = WindowOf(item);
  if (!W) return;
  if (item->Count() == 0) {
    while (!FWindows.empty() && FWindows.back() != W) CloseWindow(FWindows.back());
  } else {
    ClickItem(W, item, 0);
  }
}

// Starts a drag by clicking the item, whose handler can then use the image and hot spot.
void TQuickPopupMenu::DragItem(TQuickPopupMenuWindow* W, TMenuItem* Item, POINT Pt) {
  delete FDragImage;
  // Drawn before the click, because the click normally closes the window.
  FDragImage = W->PaintItemImage(Item);
  const RECT r = W->ItemRect(Item);
  const POINT tl = W->ClientToScreen({r.left, r.top});
  FDragHotSpot = POINT{Pt.x - tl.x + 1, Pt.y - tl.y + 1};
  FDragWindow = W;
  // Set only during the click; FlyAway reads it and skips the fade of a dragged item.
  FDragged = true;
  ClickItem(W, Item, ssLeft);
  FDragged = false;
}

// ================================================================ the window

const TClassInfo TQuickPopupMenuWindow::StaticClass{.ClassName = "TQuickPopupMenuWindow",
                                                    .Parent = &TBaseGlassForm::StaticClass};

TQuickPopupMenuWindow::TQuickPopupMenuWindow(TComponent* AOwner) : TBaseGlassForm(AOwner), Animating(true) {
  QuickCanvas()->DispMetrics = PopupMetrics ? PopupMetrics : QuickCanvas()->DispMetrics;
  SetColor(clMenu);
  SetClientWidth(186);
  SetClientHeight(330);
  const double I = std::max<int32_t>(1, FrameIntervalMs());
  // Factors per frame that leave 1 % after 750, 300 and 200 ms. At 15 ms a frame, 750 ms are 50
  // frames, and the factor is 0.01 to the power of 1/50, about 0.912.
  SlowFactor = float(std::pow(0.01, I / 750));
  MidFactor = float(std::pow(0.01, I / 300));
  FastFactor = float(std::pow(0.01, I / 200));
  Props = new TQuickMenuProp;
  // 1 means that the rows have yet to slide in, 0 that they are in place. Below animation level 3
  // the slide is skipped.
  Appear = AnimationLevel() > 2 ? 1.0f : 0.0f;
  ScrollBar = new TNumBar(this);
  ScrollBar->SetVisible(false);
  ScrollBar->SetOrientation(nbHorizontal);
  ScrollBar->SetLineSize(50);
  ScrollBar->SetPageSize(100);
  ScrollBar->SetRange(0, 100);
  ScrollBar->SetSmoothingTime(350);
  ScrollBar->SetInertiaTime(1500);
  ScrollBar->SetArrowsWidth(23);
  ScrollBar->OnChange = Method<&TQuickPopupMenuWindow::ScrollBarChange>(this);
  ScrollBar->OnSetKnobWidth = Method<&TQuickPopupMenuWindow::ScrollBarSetKnobWidth>(this);
  if (const TQuickFont* f = FindPreset(P_Normal)) ScrollBar->QuickFont()->AssignFont(*f);
  ScrollBar->SetParent(this);
  // Panning stays off until Place finds that the columns need scrolling.
  Touch()->SetInteractiveGestures(0);
}

TQuickPopupMenuWindow::~TQuickPopupMenuWindow() {
  // The timer must not call a window that is gone, whichever way it is freed.
  if (StepRegistered) AnimUnregisterStep(Method<&TQuickPopupMenuWindow::AnimStep>(this));
  StepRegistered = false;
  if (Menu) {
    // Freed from outside (its owner going): the menu must not keep it.
    auto& ws = Menu->FWindows;
    ws.erase(std::remove(ws.begin(), ws.end(), this), ws.end());
    if (Menu->FHoverWindow == this) Menu->FHoverWindow = nullptr;
    if (Menu->FDragWindow == this) Menu->FDragWindow = nullptr;
  }
  delete std::exchange(Snapshot, nullptr);
  delete std::exchange(Props, nullptr);
}

void TQuickPopupMenuWindow::CreateParams(TCreateParams& Params) {
  TBaseGlassForm::CreateParams(Params);
  // Made a popup without caption or sizing frame. The topmost style is used only when the
  // application has no main form.
  Params.Style = (Params.Style & ~DWORD(WS_CHILD | WS_CAPTION | WS_THICKFRAME)) | WS_POPUP;
  if (!Application || !Application->MainForm())
    Params.ExStyle |= WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_WINDOWEDGE;
}

TDispMetrics* TQuickPopupMenuWindow::Metrics() const { return QuickCanvas()->DispMetrics; }

int TQuickPopupMenuWindow::IndexOf(const TMenuItem* Item) const {
  return Item && ParentItem ? ParentItem->IndexOf(Item) : -1;
}

// Measures one row. W leaves out the gutter, the arrow column and the shared image text width,
// which Place adds once per column. A title subtracts some of these, since its text may run across
// them.
void TQuickPopupMenuWindow::MeasureItem(TMenuItem* Item, int& W, int& H) {
  const TQuickMenuProp& p = *Props;
  const TQuickMenuItemFlags fl = MenuItemFlags(Item);
  const TMenuItemKind kind = MenuItemKind(Item);
  W = 0;
  if (kind == mikSeparator) {
    H = 2 * p.SeparatorMargin + p.SeparatorThickness;
  } else if (kind == mikTitle) {
    H = p.TitleHeight;
    // A title with an ellipsis asks for no width: it is shortened to whatever the other rows need.
    if (!(fl & (QMF(qmfStartEllipsis) | QMF(qmfEndEllipsis)))) {
      const int tw = p.Fonts[2]->TextExtent(std::string_view(Item->Caption()).substr(1), FCT_NoPrefix).cx;
      W = 2 * p.TextIndent + tw + 1 - (HasArrows ? p.ArrowWidth : p.NoArrowWidth) +
          (p.TitleIndent <= 0 ? p.TextIndent : 2 * p.TitleIndent - (HasGutter ? p.GutterWidth : p.NoGutterWidth));
    }
  } else {
    TQuickFont* f = Item->Default() ? p.Fonts[1] : p.Fonts[0];
    int widths = f->TextExtent(Item->Caption(), (fl & QMF(qmfNormalCaption)) ? uint32_t(FCT_NoPrefix) : 0u).cx;
    const uint32_t image = uint32_t(Item->ImageIndex());
    // The upper half of ImageIndex is a character shown before the caption; 0xFFFF, as in -1,
    // means none. The widest one sets a common width, so that captions line up.
    if ((image >> 16) != 0xFFFF) {
      const char16_t ch = char16_t(image >> 16);
      const int cw = p.Fonts[4]->TextExtent(std::u16string_view(&ch, 1), 0).cx;
      Props->ImageTextWidth = std::max(Props->ImageTextWidth, cw + p.ImageTextGap);
    }
    if (Item->ShortCut())
      widths += p.Fonts[3]->TextExtent(ShortCutToText(Item->ShortCut()), FCT_NoPrefix).cx + p.ShortcutGap;
    W = 2 * p.TextIndent + widths + 1;
    H = p.ItemHeight;
  }
  // Called last, so a handler receives the computed size and may replace both values.
  if (Item->OnMeasureItem) Item->OnMeasureItem(Item, Canvas(), W, H);
}

// Computes the whole layout from scratch, sizes and positions the window and sets the first
// selection. X and Y are screen coordinates. It may run twice for one window, so everything
// derived from the items is reset here.
void TQuickPopupMenuWindow::Place(int X, int Y, TPopupAlignment Alignment) {
  TQuickMenuProp& p = *Props;
  const TQuickPopupOptions opts = Menu ? Menu->Options() : DefaultQuickPopupOptions;
  const TDispMetrics* m = Metrics();
  const double scale = m ? m->Scale : 1.0;
  // 1. The scroll bar.
  int barH = std::max(1, Rnd(17 * scale)) | 1;
  ScrollBar->SetArrowsWidth(std::max(1, Rnd(23 * scale)));
  ScrollBar->SetVisible(false);
  // 2. Gutter and arrows.
  HasGutter = !(opts & QPO(poHideGutter));
  HasArrows = !(opts & QPO(poHideSubArrows));
  const int n = ParentItem ? ParentItem->Count() : 0;
  // The options hide gutter and arrows only as long as no item needs them: one checked item or one
  // submenu brings the column back for all rows.
  for (int i = 0; i < n && (!HasGutter || !HasArrows); ++i) {
    TMenuItem* it = ParentItem->Items(i);
    if (it->Checked() || it->RadioItem() || it->AutoCheck() || it->ImageIndex() != -1) HasGutter = true;
    if (it->Count() > 0) HasArrows = true;
  }
  p.ImageTextWidth = 0;
  // 3. The work area.
  RECT work{};
  const POINT pp = Menu ? Menu->PopupPoint() : POINT{X, Y};
  if (HMONITOR mon = MonitorFromPoint(POINT{pp.x + p.Border, pp.y + p.Border}, MONITOR_DEFAULTTONULL)) {
    MONITORINFO mi;
    if (GetMonitorInfo(mon, &mi)) work = mi.rcWork;
  }
  if (work.IsEmpty()) work = DesktopWorkArea();
  const int AW = work.Width() - MenuWorkMargins.left - MenuWorkMargins.right;
  // The room for rows and margins; the frame is already taken off.
  int AH = work.Height() - MenuWorkMargins.top - MenuWorkMargins.bottom - 2 * p.Border;
  POINT origin{work.left + MenuWorkMargins.left, work.top + MenuWorkMargins.top};
  if (Menu && Menu->MenuBar()) {
    AH -= Menu->MenuBar()->Height();
    // The bar's height is lost in either case. The top moves below the bar unless the menu opens
    // on side 4, where it is placed above.
    if (Menu->PopupSide() != 4) origin.y += Menu->MenuBar()->Height();
  }
  // 4. Items into columns.
  Items.assign(size_t(n), TQuickMenuItemRec{});
  Columns.assign(1, TQuickMenuColumn{});
  Selection = nullptr;
  Animating.Clear();
  int colH = p.Margins.top + p.Margins.bottom;
  int y = p.Border + p.Margins.top;
  int tallest = colH;
  for (int i = 0; i < n; ++i) {
    TMenuItem* it = ParentItem->Items(i);
    TQuickMenuItemRec& r = Items[size_t(i)];
    r.Flags = MenuItemFlags(it);
    const bool visible = it->Visible() && !(Level >= 1 && (r.Flags & QMF(qmfHideIfChild)));
    r.Kind = uint8_t(MenuItemKind(it));
    r.Selectable = uint8_t(visible && MenuItemSelectable(it));
    r.Pulse = r.Hover = 0;
    r.Column = int32_t(Columns.size() - 1);
    if (!visible) {
      // Hidden items get an empty rectangle, by which later passes recognize and skip them.
      r.Left = r.Right = 0;
      r.Top = r.Bottom = y;
      continue;
    }
    if (it->Default() && r.Selectable) Selection = it;
    int W = 0, H = 0;
    MeasureItem(it, W, H);
    TQuickMenuColumn& col = Columns.back();
    // A column that holds no visible item yet takes this one whatever it asks.
    const bool first = col.Width == 0 && colH == p.Margins.top + p.Margins.bottom;
    // The bar's height is kept free even though its need is decided later. With AH 700 and a bar
    // of 17, a column may be 684 high. An item's own Break starts a new column as well.
    if (!first && (colH + H > AH - barH + 1 || it->Break() != mbNone)) {
      // The gap belongs to the column that ends here and includes the margins on both sides of the
      // dividing line.
      col.Gap = (it->Break() == mbBreak ? p.Border : p.ColumnGap) + p.Margins.right + p.Margins.left;
      Columns.push_back(TQuickMenuColumn{i, W, 0});
      colH = p.Margins.top + p.Margins.bottom + H;
      y = p.Border + p.Margins.top;
    } else {
      colH += H;
      col.Width = std::max(col.Width, W);
    }
    tallest = std::max(tallest, colH);
    r.Column = int32_t(Columns.size() - 1);
    r.Top = y;
    r.Bottom = y + H;
    y += H;
  }
  // The last column has nothing to its right, and the total width counts on that.
  Columns.back().Gap = 0;
  ColumnCount = int32_t(Columns.size());
  // 5. Height and column widths.
  int height = tallest + 2 * p.Border;
  // Space that each row has besides its text, added once per column.
  const int extra = (HasGutter ? p.GutterWidth : p.NoGutterWidth) + (HasArrows ? p.ArrowWidth : p.NoArrowWidth) +
                    p.ImageTextWidth;
  int widest = 0;
  for (auto& c : Columns) {
    c.Width += extra;
    widest = std::max(widest, c.Width);
  }
  const int colWidth = Menu ? Menu->ColumnWidth() : 0;
  if ((opts & QPO(poSingleColumn)) && colWidth > 0 && Level == 0) {
    // Equal widths, so that scrolling by one line moves exactly one column on.
    for (auto& c : Columns) c.Width = std::max(colWidth, widest);
    widest = std::max(colWidth, widest);
  }
  // 6. Total width and the items' horizontal extent.
  int TW = 2 * p.Border + p.Margins.left + p.Margins.right;
  for (size_t c = 0; c < Columns.size(); ++c) TW += Columns[c].Width + (c + 1 < Columns.size() ? Columns[c].Gap : 0);
  if (TW < p.MinWidth) {
    // Missing width goes to the last column; the others keep their positions.
    Columns.back().Width += p.MinWidth - TW;
    TW = p.MinWidth;
  }
  std::vector<int> colLeft(Columns.size());
  int x = p.Border + p.Margins.left;
  for (size_t c = 0; c < Columns.size(); ++c) {
    colLeft[c] = x;
    x += Columns[c].Width + Columns[c].Gap;
  }
  for (int i = 0; i < n; ++i) {
    TQuickMenuItemRec& r = Items[size_t(i)];
    if (r.Right == 0 && r.Left == 0 && r.Top == r.Bottom) continue;
    r.Left = colLeft[size_t(r.Column)];
    r.Right = r.Left + Columns[size_t(r.Column)].Width;
  }
  // 7. Window width and the scroll bar.
  const bool single = (opts & QPO(poSingleColumn)) && Level == 0;
  // In single-column mode the window shows one column however many there are; else it is as wide
  // as its content, up to the work area.
  const int WW = single ? widest + 2 * p.Border + p.Margins.left + p.Margins.right : std::min(AW, TW);
  bool bar = ColumnCount > 1 && (WW < TW || single);
  if (bar) {
    height += barH - 1;
    const int line = colWidth > 0 ? widest + p.ColumnGap : 50;
    // The hidden part is the range: 900 of content in a window of 600 gives 0 to 300, and 300
    // shows the right end.
    ScrollBar->SetRange(0, std::max(0, TW - WW));
    ScrollBar->SetLineSize(line);
    ScrollBar->SetPageSize(4 * line);
    Touch()->SetInteractiveGestures(igPan);
  } else {
    Touch()->SetInteractiveGestures(0);
  }
  // Set before the bar's position, so the change event finds both equal and scrolls nothing.
  ScrollX = 0;
  ScrollBar->SetPosition(0);
  Touch()->SetTabletOptions(16);
  // 8. Position.
  if (Level == 0 && Menu) {
    if (Menu->PopupSide() == 3) X -= WW;
    if (Menu->PopupSide() == 4) Y -= height;
  }
  // For right alignment X is the last pixel covered: 500 with a width of 200 gives a left edge of
  // 301.
  if (Alignment == paRight) X += 1 - WW;
  else if (Alignment == paCenter) X -= WW / 2;
  // The lower bound is applied last, so a window too large for the area keeps its left and top
  // edges visible.
  X = std::max<int>(origin.x, std::min(X, origin.x + AW - WW));
  Y = std::max<int>(origin.y, std::min(Y, origin.y + AH - height));
  SetBounds(X, Y, WW, height);
  if (bar) {
    const RECT cr = GetClientRect();
    ScrollBar->SetBounds(p.Border, cr.Height() - barH - p.Border, cr.Width() - 2 * p.Border, barH);
    ScrollBar->SetVisible(true);
  }
  // 9. The selection.
  if (!Selection) {
    // Without a default item, a menu made up only of radio items starts on the checked one.
    bool allRadio = n > 0;
    TMenuItem* checked = nullptr;
    for (int i = 0; i < n; ++i) {
      TMenuItem* it = ParentItem->Items(i);
      allRadio = allRadio && it->RadioItem();
      if (it->RadioItem() && it->Checked()) checked = it;
    }
    if (allRadio) Selection = checked;
  }
  // Cleared first, so SelectItem sees a change and does its full work: scrolling, events and hint.
  if (TMenuItem* s = std::exchange(Selection, nullptr)) SelectItem(s, true, false);
  Invalidate();
}

// Takes client coordinates; the columns are stored unscrolled, hence the ScrollX. A point in the
// top margin belongs to the first visible row of the column, one below the last row to none.
TMenuItem* TQuickPopupMenuWindow::ItemAt(int X, int Y) const {
  const TQuickMenuProp& p = *Props;
  if (!ParentItem || X < p.Border || X >= Width() - p.Border || Y < p.Border) return nullptr;
  // The walk gives the gap after a column to that column.
  int edge = p.Border + p.Margins.left;
  int col = -1;
  for (size_t c = 0; c < Columns.size(); ++c) {
    edge += Columns[c].Width + Columns[c].Gap;
    if (edge - p.Margins.left > X + ScrollX) {
      col = int(c);
      break;
    }
  }
  if (col < 0) return nullptr;
  for (size_t i = 0; i < Items.size(); ++i) {
    const TQuickMenuItemRec& r = Items[i];
    if (r.Column != col || r.Top == r.Bottom) continue;
    if (r.Bottom > Y) return ParentItem->Items(int(i));
  }
  return nullptr;
}

// In client coordinates with scrolling taken into account; unknown items give an empty rectangle.
RECT TQuickPopupMenuWindow::ItemRect(const TMenuItem* Item) const {
  const int i = IndexOf(Item);
  if (i < 0 || size_t(i) >= Items.size()) return RECT{};
  const TQuickMenuItemRec& r = Items[size_t(i)];
  return RECT{r.Left - ScrollX, r.Top, r.Right - ScrollX, r.Bottom};
}

RECT TQuickPopupMenuWindow::ContentRect() {
  const int b = Props->Border;
  RECT r = GetClientRect();
  r = RECT{r.left + b, r.top + b, r.right - b, r.bottom - b};
  if (ScrollBar->Visible()) r.bottom -= ScrollBar->Height();
  return r;
}

TMenuItem* TQuickPopupMenuWindow::NeighbourItem(bool Right) const {
  const int si = IndexOf(Selection);
  if (si < 0 || ColumnCount < 1) return nullptr;
  const TQuickMenuItemRec& s = Items[size_t(si)];
  // Wraps at both ends: from column 0 of 3 to the left, (-1 % 3 + 3) % 3 = 2. The added count is
  // needed because % keeps the negative sign.
  const int target = ((s.Column + (Right ? 1 : -1)) % ColumnCount + ColumnCount) % ColumnCount;
  const int mid = (s.Top + s.Bottom) / 2;
  int last = -1;
  for (size_t i = 0; i < Items.size(); ++i) {
    const TQuickMenuItemRec& r = Items[i];
    if (r.Column != target || !r.Selectable) continue;
    // The first selectable row that reaches the middle of the current one, so the selection stays
    // at about the same height. If the column is shorter, the loop below takes its last selectable
    // row.
    if (r.Bottom >= mid) return ParentItem->Items(int(i));
    last = int(i);
  }
  for (int i = last; i >= 0; --i) {
    const TQuickMenuItemRec& r = Items[size_t(i)];
    if (r.Column == target && r.Selectable && r.Top <= mid) return ParentItem->Items(i);
  }
  return nullptr;
}

void TQuickPopupMenuWindow::InvalidateItem(const TMenuItem* Item) {
  if (!Item || !HandleAllocated()) return;
  RECT r = ItemRect(Item);
  if (r.IsEmpty()) return;
  InvalidateRect(WindowHandle(), &r, FALSE);
}

// Changes the selection and everything that follows from it; Item may be null. ScrollIntoView is
// meant for keyboard and layout: scrolling on a mouse move would slide another row under the
// pointer. Notify makes this the hovered window.
void TQuickPopupMenuWindow::SelectItem(TMenuItem* Item, bool ScrollIntoView, bool Notify) {
  if (Item != Selection) {
    // A new selection ends a press that could have become a drag.
    if (Menu) Menu->FPressItem = nullptr;
    if (TMenuItem* old = Selection) {
      // The old row joins the animation, where its highlight offset runs back to 0.
      if (Animating.IndexOf(old) < 0) Animating.Add(old);
      InvalidateItem(old);
    }
    Selection = Item;
    InvalidateItem(Item);
    if (ScrollIntoView && Item && ScrollBar->Visible()) {
      const int i = IndexOf(Item);
      const TQuickMenuItemRec& r = Items[size_t(i)];
      const TQuickMenuProp& p = *Props;
      const int cw = Width() - 2 * p.Border;
      const int left = r.Left + p.Margins.left - p.Border;
      const int right = r.Right + 2 * p.Margins.left - p.Border;
      // Scrolls just far enough to show the column: its left edge if that is hidden, otherwise its
      // right one.
      if (left <= ScrollX) {
        ScrollBar->SetPosition(left);
        ScrollBarChange(ScrollBar);
      } else if (right > ScrollX + cw) {
        ScrollBar->SetPosition(right - cw);
        ScrollBarChange(ScrollBar);
      }
    }
    if (Menu) {
      if (Notify) Menu->SetHoverWindow(this);
      // Paints the new highlight at once, before a handler that may take its time.
      if (HandleAllocated()) UpdateWindow(WindowHandle());
      if (Menu->OnSelectItem) Menu->OnSelectItem(Menu, Item);
    }
    if (Item && Animating.IndexOf(Item) < 0) Animating.Add(Item);
  }
  // Also done when the selection is the same, since the item's hint text may have changed.
  RefreshHint();
}

void TQuickPopupMenuWindow::RefreshHint() {
  const std::string h = Selection ? Selection->Hint() : std::string();
  if (h == Hint()) return;
  SetHint(h);
  if (Visible() && Application) {
    if (Menu && Menu->MenuBar()) Application->SetHintControl(Menu->MenuBar());
    Application->SetHint(GetLongHint(h));
  }
}

void TQuickPopupMenuWindow::ScrollBarChange(TObject*) {
  if (Menu) Menu->SetHoverWindow(this);
  const int old = ScrollX;
  ScrollX = ScrollBar->Position();
  // A larger position moves the content left, so the distance is old minus new.
  if (old != ScrollX) ScrollInRoot(this, ContentRect(), old - ScrollX, 0, 0);
}

void TQuickPopupMenuWindow::ScrollBarSetKnobWidth(TObject*, int& KnobWidth) {
  const int L = ScrollBar->TrackLength();
  // A quarter of the track plus 2, at most 128: a track of 400 gives 102, one of 600 gives 128.
  // The bar still limits the result to its track.
  KnobWidth = L / 4 < 126 ? L / 4 + 2 : 128;
}

void TQuickPopupMenuWindow::FormGesture(TObject*, const TGestureEventInfo& EventInfo, bool& Handled) {
  if (EventInfo.GestureID != igiPan) return;
  if (EventInfo.Flags & gfBegin) {
    // Keeps the content under the finger: position 100 with the finger at 300 stores 400, and the
    // finger at 250 then asks for 150.
    GestureStart = ScrollBar->Position() + EventInfo.Location.x;
  } else {
    ScrollBar->ScrollTo(GestureStart - EventInfo.Location.x, true, (EventInfo.Flags & gfInertia) != 0);
  }
  Handled = true;
}

void TQuickPopupMenuWindow::DoGesture(const TGestureEventInfo& EventInfo, bool& Handled) {
  FormGesture(this, EventInfo, Handled);
  if (!Handled) TBaseGlassForm::DoGesture(EventInfo, Handled);
}

void TQuickPopupMenuWindow::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MOUSEACTIVATE:
      // A press in the menu must not take activation from the application's window.
      Message.Result = MA_NOACTIVATE;
      return;
    case WM_NCHITTEST:
      // No frame zones: every point is the menu's, so presses stay client presses.
      Message.Result = HTCLIENT;
      return;
  }
  TBaseGlassForm::WndProc(Message);
}

// ---- opacity and animation

void TQuickPopupMenuWindow::SetAlpha(uint8_t A) {
  TBaseGlassForm::SetAlpha(A);
  // The scroll bar paints its own pixels and has to be told the opacity separately.
  if (ScrollBar) ScrollBar->SetShade(Shade());
}

void TQuickPopupMenuWindow::SetTargetAlpha(int A) {
  // Starts from the opacity now visible, so a target changed in mid-fade causes no jump.
  CurrentAlpha = Alpha();
  TargetAlpha = A;
  if (gTransparency == 2 && StepRegistered) {
    const double I = std::max<int32_t>(1, FrameIntervalMs());
    // Dimming is slow and brightening fast: 99 % of the way takes 1800 or 400 ms.
    gFadeFactor = std::pow(0.01, I / (CurrentAlpha > float(A) ? 1800.0 : 400.0));
    AnimWake();
  } else if (Alpha() != A) {
    SetAlpha(uint8_t(std::clamp(A, 0, 255)));
    CurrentAlpha = float(A);
  }
}

// Called by the animation timer. A window holding a snapshot only fades and then releases itself.
// Otherwise rows, the opening slide and opacity advance independently, and skipped frames are made
// up for.
void TQuickPopupMenuWindow::AnimStep() {
  const int frames = std::max<int32_t>(1, AnimFramesDue());
  if (Snapshot) {
    FlyFrames += frames;
    const double I = std::max<int32_t>(1, FrameIntervalMs());
    const double d = 1 - FlyFrames * I / kFlyAwayMs;
    // With d = 1 the bracket is 5000, which times FlyAlpha is the opacity at the start; with d = 0
    // it is 0. Halfway only about 1.4 % is left, so the window dims quickly and ends gently.
    const double op = std::nearbyint((std::exp(d * std::log(5001.0)) - 1) * FlyAlpha);
    if (op < 1) {
      AnimUnregisterStep(Method<&TQuickPopupMenuWindow::AnimStep>(this));
      StepRegistered = false;
      // The step is unregistered before the release, and nothing of the window is used afterwards.
      Release();
      return;
    }
    if (FlyFrames % 2 == 0) SetAlpha(uint8_t(std::clamp(op, 0.0, 255.0)));
    return;
  }
  const float H = HoverTarget();
  // Runs backwards because finished entries are deleted on the way.
  for (int k = Animating.Count() - 1; k >= 0; --k) {
    auto* item = static_cast<TMenuItem*>(Animating.Items(k));
    const int i = IndexOf(item);
    if (i < 0 || size_t(i) >= Items.size()) {
      Animating.Delete(k);
      continue;
    }
    TQuickMenuItemRec& r = Items[size_t(i)];
    for (int f = 0; f < frames && r.Pulse != 0; ++f) {
      // Applied once per due frame, so a late call catches up. The small threshold turns the
      // endless decay into a real 0.
      r.Pulse *= SlowFactor;
      if (r.Pulse < 1.0f / 1024) r.Pulse = 0;
    }
    if (item == Selection && item->Enabled()) {
      // The selected row approaches H from either side, while the others return to 0 faster.
      r.Hover = H + (r.Hover - H) * SlowFactor;
      if (std::abs(r.Hover - H) < 1.0f / 1024) r.Hover = H;
    } else {
      r.Hover *= MidFactor;
      if (r.Hover < 1.0f / 1024) r.Hover = 0;
    }
    // A row that has settled leaves the list but is painted once more below, so its final state is
    // shown.
    if (r.Pulse == 0 && (r.Hover == 0 || r.Hover == H)) Animating.Delete(k);
    // Each row on its own: the paint's box would also cover the rows between.
    InvalidateItem(item);
    if (HandleAllocated()) UpdateWindow(WindowHandle());
  }
  if (Appear > 0) {
    for (int f = 0; f < frames && Appear > 0; ++f) {
      Appear *= FastFactor;
      if (Appear < 1.0f / 65536) Appear = 0;
    }
    RECT c = ContentRect();
    if (HandleAllocated()) InvalidateRect(WindowHandle(), &c, FALSE);
  }
  if (CurrentAlpha != float(TargetAlpha)) {
    // The factor is raised to the number of due frames, so the pace does not depend on timer
    // delays. CurrentAlpha is a float, since steps smaller than 1 would be lost in a byte.
    CurrentAlpha = float(TargetAlpha + (CurrentAlpha - TargetAlpha) * std::pow(gFadeFactor, frames));
    SetAlpha(uint8_t(std::clamp(Rnd(CurrentAlpha), 0, 255)));
    // Once the visible byte is right, the remaining fraction is dropped and the fade ends.
    if (Alpha() == TargetAlpha) CurrentAlpha = float(TargetAlpha);
  }
}

// Lets the chosen row fade on by itself after the menu has closed. It does nothing if composition
// or system animation is off, if no step runs that could end the fade, or if the item is dragged
// or marked qmfNoAnim.
void TQuickPopupMenuWindow::FlyAway(TMenuItem* Item) {
  BOOL composed = FALSE;
  DwmIsCompositionEnabled(&composed);
  ANIMATIONINFO ai;
  SystemParametersInfo(SPI_GETANIMATION, sizeof(ai), &ai, 0);
  if (!composed || !ai.iMinAnimate || !StepRegistered || !Menu) return;
  if ((MenuItemFlags(Item) & QMF(qmfNoAnim)) || Menu->Dragged()) return;
  const int i = IndexOf(Item);
  if (i < 0) return;
  // Matches the curve in AnimStep, which starts at 5000.
  FlyAlpha = float(Alpha()) / 5000;
  // Drawn while the selection and the layout are still in place, so the image includes the
  // highlight.
  Snapshot = PaintItemImage(Item);
  SnapshotRect = ItemRect(Item);
  Appear = 0;
  // Leaves the menu: the menu closes without it and it frees itself after its fade.
  TQuickPopupMenu* menu = std::exchange(Menu, nullptr);
  auto& ws = menu->FWindows;
  ws.erase(std::remove(ws.begin(), ws.end(), this), ws.end());
  if (menu->FHoverWindow == this) menu->FHoverWindow = ws.empty() ? nullptr : ws.back();
  if (!ws.empty()) ws.back()->OpenItem = nullptr;
  if (GetCapture() == WindowHandle()) ReleaseCapture();
  Animating.Clear();
  // The owner changes from the menu to the application; otherwise destroying the menu would free
  // the window in the middle of its fade.
  menu->RemoveComponent(this);
  if (Application) Application->InsertComponent(this);
  // Left and top stay, so the snapshot's coordinates remain valid; only the unused part to the
  // right and below is cut off.
  SetBounds(Left(), Top(), SnapshotRect.right, SnapshotRect.bottom);
  SetWindowLong(WindowHandle(), GWL_EXSTYLE, GetWindowLong(WindowHandle(), GWL_EXSTYLE) | WS_EX_TRANSPARENT);
  // Restricts the window to the one row. The system owns the region after this call, so it is not
  // deleted here.
  SetWindowRgn(WindowHandle(),
               CreateRectRgn(SnapshotRect.left, SnapshotRect.top, SnapshotRect.right, SnapshotRect.bottom), TRUE);
  Invalidate();
}

// ---- painting

TDIBmp* TQuickPopupMenuWindow::PaintItemImage(TMenuItem* Item) {
  const int i = IndexOf(Item);
  const RECT r = ItemRect(Item);
  auto* img = new TDIBmp(std::max<LONG>(1, r.Width()), std::max<LONG>(1, r.Height()), 32);
  img->FillRect(RECT{0, 0, img->Width(), img->Height()}, ControlColorToSurface(Props->Background), 256);
  if (i >= 0) {
    // The origin is moved so that PaintItem can draw with the row's usual window coordinates, on
    // which its slide calculation depends; it is moved back afterwards.
    img->MoveOrigin(-r.left, -r.top, 1);
    img->SetClipRect(r, 1);
    PaintItem(*img, i, r);
    img->MoveOrigin(r.left, r.top, 1);
    img->ResetClip();
  }
  return img;
}

// Paints frame, column dividers and the rows that touch the clip, then scales everything by the
// opacity. That scaling comes last so that it covers the rows as well.
void TQuickPopupMenuWindow::Paint() {
  TDIB* d = QuickCanvas()->DIB();
  if (!d) return;
  const RECT saved = d->ClipRect();
  if (Snapshot) {
    Snapshot->CopyTo(d, SnapshotRect.left, SnapshotRect.top, RECT{0, 0, Snapshot->Width(), Snapshot->Height()});
    d->ScaleRect(SnapshotRect, Shade());
    return;
  }
  const TQuickMenuProp& p = *Props;
  const RECT client = GetClientRect();
  d->FrameRoundRect(client, 0, p.Border, ControlColorToSurface(p.FrameColor), 256, true, true, true, true);
  RECT content{client.left + p.Border, client.top + p.Border, client.right - p.Border, client.bottom - p.Border};
  // Rows must not run into the scroll bar, which lies inside the frame.
  if (ScrollBar->Visible()) content.bottom = ScrollBar->Top();
  d->IntersectClip(content);
  d->FillRect(content, ControlColorToSurface(p.Background), 256);
  const RECT clip = d->ClipRect();
  int x = p.Margins.left + p.Border - ScrollX;
  int prevCol = 0;
  for (size_t i = 0; i < Items.size(); ++i) {
    const TQuickMenuItemRec& r = Items[i];
    if (r.Top == r.Bottom && r.Left == r.Right) continue;
    // Steps over finished columns and draws the line between them. The gap less both margins
    // leaves just the line's width.
    while (r.Column != prevCol) {
      const TQuickMenuColumn& c = Columns[size_t(prevCol)];
      x += c.Width;
      d->FillRect(RECT{x + p.Margins.right, clip.top, x + c.Gap - p.Margins.left, clip.bottom},
                  ControlColorToSurface(p.FrameColor), 256);
      x += c.Gap;
      ++prevCol;
    }
    // Columns run from left to right, so nothing after this one can be visible.
    if (x > clip.right) break;
    const RECT R{r.Left - ScrollX, r.Top, r.Right - ScrollX, r.Bottom};
    if (!Intersect(R, clip).IsEmpty()) PaintItem(*d, int(i), R);
  }
  d->SetClipRect(saved);
  d->ScaleRect(client, double(Alpha()) * 0.003921568859368563);
}

// Draws one row in rectangle R, either on the window's surface or on a separate image. Expects the
// plain background to be filled already. Handlers for owner drawing replace the content.
void TQuickPopupMenuWindow::PaintItem(TDIB& D, int Index, const RECT& R) {
  const TQuickMenuProp& p = *Props;
  TMenuItem* item = ParentItem->Items(Index);
  const TQuickMenuItemRec& rec = Items[size_t(Index)];
  const TMenuItemKind kind = TMenuItemKind(rec.Kind);
  {
    const RECT vis = Intersect(R, D.ClipRect());
    PaintedArea += int64_t(vis.Width()) * vis.Height();
  }
  // 1. Colours.
  uint32_t text = p.Text, back = p.Background;
  const bool selected = item == Selection && MenuItemSelectable(item);
  if (selected) {
    text = p.HighlightText;
    back = p.Highlight;
    // The highlight is mixed with the background: weight 176 at Hover 0, rising to 256 when Hover
    // reaches 1.75 * Scale.
    if (AnimationLevel() > 2) back = Blend(p.Highlight, p.Background, Rnd(rec.Hover * 80 / (1.75 * p.Scale)) + 176);
  }
  if (!item->Enabled()) text = p.DisabledText;
  if (kind == mikTitle) {
    text = p.TitleText;
    back = p.TitleBackground;
  }
  // Skipped for the plain background, which the caller has painted.
  if (back != p.Background) D.FillRect(R, ControlColorToSurface(back), 256);
  const uint32_t ink = ControlColorToSurface(text);
  // 2. The text area.
  RECT ta{R.left + (HasGutter ? p.GutterWidth : p.NoGutterWidth), R.top, R.right - (HasArrows ? p.ArrowWidth : p.NoArrowWidth),
          R.bottom};
  // 3. Owner drawing, else the content.
  if (item->OnAdvancedDrawItem || item->OnDrawItem) {
    // The advanced handler takes precedence. Either one gets only the text area, and the return
    // below leaves out gutter glyph and arrow too.
    if (item->OnAdvancedDrawItem) {
      TOwnerDrawState st = 0;
      if (selected) st |= odSelected;
      if (!item->Enabled()) st |= odDisabled;
      if (item->Default()) st |= odDefault;
      item->OnAdvancedDrawItem(item, Canvas(), ta, st);
    } else {
      item->OnDrawItem(item, Canvas(), ta, selected);
    }
    return;
  }
  const RECT savedClip = D.ClipRect();
  D.IntersectClip(R);
  const TQuickMenuItemFlags fl = rec.Flags;
  if (kind == mikTitle) {
    // A negative TitleIndent aligns the title with the captions; otherwise it starts near the
    // row's left edge, across the gutter.
    RECT box = p.TitleIndent >= 0 ? RECT{R.left + p.TitleIndent, R.top, R.right, R.bottom}
                                  : RECT{ta.left + p.TextIndent, ta.top, ta.right, ta.bottom};
    uint32_t flags = (fl & QMF(qmfStartEllipsis)) ? 0xD8u : 0x18u;
    if (fl & QMF(qmfEndEllipsis)) flags |= 0x40;
    if (fl & QMF(qmfNormalCaption)) flags |= 0x8000;
    DrawText(D, *p.Fonts[2], std::string_view(item->Caption()).substr(1), box, flags, ink, 272);
  } else if (kind == mikSeparator) {
    D.FillRect(RECT{R.left, R.top + p.SeparatorMargin, R.right, R.top + p.SeparatorMargin + p.SeparatorThickness},
               ControlColorToSurface(p.TitleBackground), 256);
  } else {
    // Rows further down start later. In a window 512 high at scale 1 with Appear = 1, a row ending
    // at 512 has e = 4 and f = 1 and is invisible; one ending at 128 has e = 1 and f = 0.4 and is
    // drawn with 0.36 * 272, about 98.
    const double e = R.bottom * 4.0 / std::max<double>(Height(), 256 * p.Scale);
    const double f = std::clamp(Appear * 0.4 * e * e, 0.0, 1.0);
    // The slide is sub-pixel: text boxes are placed in floating point.
    const double g = rec.Hover - std::sqrt(f) * 5 * p.Scale;
    int left = ta.left + p.TextIndent;
    const uint32_t image = uint32_t(item->ImageIndex());
    if ((image >> 16) != 0xFFFF) {
      const char16_t ch = char16_t(image >> 16);
      TRectF box{left - p.ImageTextGap + g, double(R.top), left + p.ImageTextWidth + g, double(R.bottom)};
      DrawText(D, *p.Fonts[4], std::u16string_view(&ch, 1), box, 0x801A, ink, Rnd((1 - f) * (1 - f) * 226));
      left += p.ImageTextWidth;
    }
    TRectF box{left + g, double(R.top), ta.right + g, double(R.bottom)};
    DrawText(D, *(item->Default() ? p.Fonts[1] : p.Fonts[0]), Utf8ToUtf16(item->Caption()), box,
             (fl & QMF(qmfNormalCaption)) ? 0x8018u : 0x18u, ink, Rnd((1 - f) * (1 - f) * 272));
    if (item->ShortCut()) {
      RECT sb{ta.left, R.top, ta.right - p.TextIndent, R.bottom};
      DrawText(D, *p.Fonts[3], ShortCutToText(item->ShortCut()), sb, 0x8019, ink, 188);
    }
  }
  // 4. The gutter glyph.
  if (HasGutter && kind == mikNormal) {
    const int shift = Appear != 0 ? Rnd(std::sqrt(Appear) * 1.5 * p.Scale) : 0;
    RECT gb{R.left - 1 - shift, R.top, ta.left - shift, R.bottom};
    int glyph = -1;
    TQuickFont* font = p.Fonts[4];
    int opacity = 256;
    char16_t ch = 0;
    // A draggable item's mark comes before its image, and the image before a check mark, so only
    // one of them is shown.
    if (fl & QMF(qmfDraggable)) glyph = 3;
    else if (item->ImageIndex() >= 0) glyph = 12;
    else if (item->Checked() || item->AutoCheck()) glyph = item->RadioItem() ? 9 : 1;
    if (glyph == 12) {
      font = p.Fonts[5];
      ch = char16_t(uint32_t(item->ImageIndex()) & 0xFFFF);
      // An image has no check mark beside it, so an unchecked item that checks itself is shown by
      // a dimmed image.
      if (item->AutoCheck() && !item->Checked()) opacity = 112;
    } else if (glyph >= 0) {
      // Unchecked items use the faint glyph 2. A radio item gets the faint glyph 9, and glyph 11
      // at full strength on top when it is checked.
      if (glyph == 1 && !item->Checked()) glyph = 2;
      if (glyph == 2 || glyph == 9) opacity = 72;
      ch = char16_t(97 + glyph);
    }
    // A disabled item does not show these faint marks, which would suggest that it can be
    // switched.
    const bool hidden = (glyph == 2 || glyph == 9) && !item->Enabled();
    if (glyph >= 0 && !hidden) {
      RECT b = gb;
      DrawText(D, *font, std::u16string_view(&ch, 1), b, 0x1A, ink, opacity);
      if (glyph == 9 && item->Checked()) {
        const char16_t dot = char16_t(97 + 11);
        b = gb;
        DrawText(D, *font, std::u16string_view(&dot, 1), b, 0x1A, ink, 256);
      }
    }
  }
  // 5. The submenu arrow.
  if (HasArrows && item->Count() > 0) {
    // Pulse runs from 1 to 0 after a click, so the value goes from 3 to 0 at Pulse 0.5 and back to
    // 3, times Scale. The arrow moves and returns to its place.
    const int swing = Rnd(std::abs(rec.Pulse * 6 - 3) * p.Scale);
    RECT ab{ta.right - swing, R.top, R.right, R.bottom};
    const char16_t arrow = 97;
    DrawText(D, *p.Fonts[4], std::u16string_view(&arrow, 1), ab, 0x1A, ink, 256);
  }
  // The next row needs the caller's clip, not this row's.
  D.SetClipRect(savedClip);
}

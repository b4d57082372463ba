/*
 * Turns window messages into control behaviour for two kinds of control: those with a window of
 * their own, and windowless ones that their parent paints and feeds with input. A message enters
 * through InitWndProc, which finds the control by a window property and calls its virtual WndProc;
 * input and painting for windowless children are passed on in the child's coordinates. Many
 * property setters store the value and then send the control a CM_ message, so derived classes can
 * react and parents can tell their children. Windows are made on demand, parents first. Capture
 * and hover state live in shared pointers that must not outlive their controls.
 */
#include "platform/classlib/Controls.h"

#include <algorithm>
#include <utility>

#include "platform/classlib/Application.h"
#include "platform/classlib/Canvas.h"
#include "platform/classlib/Forms.h"
#include "platform/classlib/Menus.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Gdi.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/Region.h"
#include "platform/winsys/TouchInput.h"
#include "platform/winsys/Window.h"

namespace {

// The library's input state: the windowless control capturing through its
// parent's window, the control last found under the pointer, and the control
// whose window is being made (its window's first messages bind to it).
TControl* gCaptureControl = nullptr;
// Not owned. UpdateMouseControl moves it and the control's destructor clears it, so that later
// hover changes do not send a leave message to a freed control.
TControl* gMouseControl = nullptr;
// Set by CreateWindowHandle just before the system call and taken by the first message in
// InitWndProc.
TWinControl* gCreationControl = nullptr;

// Key of the window property holding the TWinControl pointer. InitWndProc and CreateWindowHandle
// set it, FindControl reads it, and the WM_NCDESTROY step removes it.
constexpr const char* kControlProp = "TamberControl";

// The halves are read as signed 16-bit numbers, so a captured pointer left of or above the client
// area stays negative: a low half of 0xFFFB gives x = -5.
POINT LParamPoint(LPARAM l) { return {GET_X_LPARAM(l), GET_Y_LPARAM(l)}; }
LPARAM PointLParam(POINT p) { return MAKELPARAM(p.x, p.y); }
// Right and bottom edges lie outside, so two touching controls do not both claim a point: with
// right = 10, x = 9 is inside and x = 10 is not.
bool PtIn(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

static_assert(LRESULT(maActivate) == MA_ACTIVATE && LRESULT(maNoActivateAndEat) == MA_NOACTIVATEANDEAT);

// The side buttons too: a windowless control under the pointer or capturing gets them.
bool IsMouseButtonMsg(UINT m) {
  // Two ranges are needed because WM_MOUSEWHEEL is numbered between the middle and the side
  // buttons. It carries screen coordinates and takes its own path in WndProc.
  return (m >= WM_LBUTTONDOWN && m <= WM_MBUTTONDBLCLK) || (m >= WM_XBUTTONDOWN && m <= WM_XBUTTONDBLCLK);
}

}  // namespace

// ---- Shift state ----

int InputSourceFlags(LPARAM ExtraInfo) {
  // The low seven bits vary and are masked off; bit 7 stays and separates the two accepted
  // signatures. 0xFF515781 masks to 0xFF515780 and gives 0x80, while 0xFF515701 gives 0x300 and
  // 0xFF515702 gives 0x100. MouseShiftState tests 0x80 for touch and 0x100 for pen.
  uint32_t sig = uint32_t(uintptr_t(ExtraInfo)) & ~0x7Fu;
  if (sig == 0xFF515780u) return 0x80;
  if (sig == 0xFF515700u) return (ExtraInfo & 1) ? 0x300 : 0x100;
  return 0;
}

TShiftState MouseShiftState(WPARAM Keys, LPARAM ExtraInfo) {
  TShiftState s = 0;
  if (Keys & MK_SHIFT) s |= ssShift;
  if (Keys & MK_CONTROL) s |= ssCtrl;
  if (Keys & MK_LBUTTON) s |= ssLeft;
  if (Keys & MK_RBUTTON) s |= ssRight;
  if (Keys & MK_MBUTTON) s |= ssMiddle;
  // The message's key flags have no bit for Alt, so it is asked of the keyboard state; a negative
  // value means the key is down.
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  // Markers the library puts on clicks it re-sends.
  if (Keys & 0x4000) s |= ssTouch;
  if (Keys & 0x8000) s |= ssPen;
  int src = InputSourceFlags(ExtraInfo);
  if (src & 0x80) s |= ssTouch;
  if (src & 0x100) s |= ssPen;
  return s;
}

TShiftState KeyboardShiftState() {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  if (GetKeyState(VK_MENU) < 0) s |= ssAlt;
  return s;
}

// ---- Identifier maps ----

namespace {
const TIdentMapEntry kCursorEntries[] = {
    {"crDefault", crDefault},   {"crNone", crNone},         {"crArrow", crArrow},
    {"crCross", crCross},       {"crIBeam", crIBeam},       {"crSizeNESW", crSizeNESW},
    {"crSizeNS", crSizeNS},     {"crSizeNWSE", crSizeNWSE}, {"crSizeWE", crSizeWE},
    {"crUpArrow", crUpArrow},   {"crHourGlass", crHourGlass}, {"crDrag", crDrag},
    {"crNoDrop", crNoDrop},     {"crHSplit", crHSplit},     {"crVSplit", crVSplit},
    {"crMultiDrag", crMultiDrag}, {"crSQLWait", crSQLWait}, {"crNo", crNo},
    {"crAppStart", crAppStart}, {"crHelp", crHelp},         {"crHandPoint", crHandPoint},
    {"crSizeAll", crSizeAll},   {"crSize", crSize},
};
const TIdentMapEntry kAlignEntries[] = {{"alNone", alNone}, {"alTop", alTop},     {"alBottom", alBottom},
                                        {"alLeft", alLeft}, {"alRight", alRight}, {"alClient", alClient},
                                        {"alCustom", alCustom}};
// The numbers are element positions within a set, counted from 0, whereas the code works with
// masks such as akLeft | akTop.
const TIdentMapEntry kAnchorEntries[] = {{"akLeft", 0}, {"akTop", 1}, {"akRight", 2}, {"akBottom", 3}};
const TIdentMapEntry kGestureEntries[] = {
    {"igZoom", 0}, {"igPan", 1}, {"igRotate", 2}, {"igTwoFingerTap", 3}, {"igPressAndTap", 4}};
const TIdentMapEntry kGestureOptionEntries[] = {
    {"igoPanSingleFingerHorizontal", 0}, {"igoPanSingleFingerVertical", 1}, {"igoPanInertia", 2},
    {"igoPanGutter", 3}, {"igoParentPassthrough", 9}};
const TIdentMapEntry kTabletOptionEntries[] = {
    {"toPressAndHold", 0}, {"toPenTapFeedback", 1}, {"toPenBarrelFeedback", 2}, {"toTouchUIForceOn", 3},
    {"toTouchUIForceOff", 4}, {"toTouchSwitch", 5}, {"toFlickFallbackKeys", 6}, {"toSmoothScrolling", 7},
    {"toFlicks", 8}};
}  // namespace

const TIdentMap CursorIdents{kCursorEntries};
const TIdentMap AlignIdents{kAlignEntries};
const TIdentMap AnchorIdents{kAnchorEntries};
const TIdentMap InteractiveGestureIdents{kGestureEntries};
const TIdentMap InteractiveGestureOptionIdents{kGestureOptionEntries};
const TIdentMap TabletOptionIdents{kTabletOptionEntries};

// ---- TMargins, TTouchManager ----

const TPropInfo TMarginsPublished[] = {
    IntProp<TMargins, &TMargins::Left, &TMargins::SetLeft>("Left", 3),
    IntProp<TMargins, &TMargins::Top, &TMargins::SetTop>("Top", 3),
    IntProp<TMargins, &TMargins::Right, &TMargins::SetRight>("Right", 3),
    IntProp<TMargins, &TMargins::Bottom, &TMargins::SetBottom>("Bottom", 3),
};
// Uses the same accessors as the margins table; the defaults differ, 0 here against 3 there.
const TPropInfo TPaddingPublished[] = {
    IntProp<TMargins, &TMargins::Left, &TMargins::SetLeft>("Left", 0),
    IntProp<TMargins, &TMargins::Top, &TMargins::SetTop>("Top", 0),
    IntProp<TMargins, &TMargins::Right, &TMargins::SetRight>("Right", 0),
    IntProp<TMargins, &TMargins::Bottom, &TMargins::SetBottom>("Bottom", 0),
};
const TClassInfo TMargins::StaticClass{
    .ClassName = "TMargins", .Parent = &TPersistent::StaticClass, .Props = TMarginsPublished};
const TClassInfo TPadding::StaticClass{
    .ClassName = "TPadding", .Parent = &TMargins::StaticClass, .Props = TPaddingPublished};

// An unchanged value is dropped before OnChange, so a handler that writes the same value back does
// not start a loop.
void TMargins::SetMargin(int& Field, int V) {
  if (Field == V) return;
  Field = V;
  if (OnChange) OnChange(this);
}

// Sets the four edges with a single OnChange at the end, so a handler does not see a half-changed
// rectangle or run up to four times.
void TMargins::SetBounds(int ALeft, int ATop, int ARight, int ABottom) {
  if (FLeft == ALeft && FTop == ATop && FRight == ARight && FBottom == ABottom) return;
  FLeft = ALeft;
  FTop = ATop;
  FRight = ARight;
  FBottom = ABottom;
  if (OnChange) OnChange(this);
}

void TMargins::Assign(TPersistent* Source) {
  if (auto* m = dynamic_cast<TMargins*>(Source)) {
    SetBounds(m->FLeft, m->FTop, m->FRight, m->FBottom);
    return;
  }
  TPersistent::Assign(Source);
}

const TPropInfo TTouchManager::Published[] = {
    SetProp<TTouchManager, &TTouchManager::InteractiveGestures, &TTouchManager::SetInteractiveGestures>(
        "InteractiveGestures", &InteractiveGestureIdents, 0),
    SetProp<TTouchManager, &TTouchManager::InteractiveGestureOptions,
            &TTouchManager::SetInteractiveGestureOptions>("InteractiveGestureOptions",
                                                          &InteractiveGestureOptionIdents, 0),
    SetProp<TTouchManager, &TTouchManager::TabletOptions, &TTouchManager::SetTabletOptions>(
        "TabletOptions", &TabletOptionIdents, 0),
};
const TClassInfo TTouchManager::StaticClass{
    .ClassName = "TTouchManager", .Parent = &TPersistent::StaticClass, .Props = TTouchManager::Published};

void TTouchManager::SetTabletOptions(TTabletOptions V) {
  if (FTabletOptions == V) return;
  FTabletOptions = V;
  if (FControl) FControl->Perform(CM_TABLETOPTIONSCHANGED, 0, 0);
}

// The two gesture sets are copied straight into the fields, but the tablet options go through
// their setter because the control has to hear of a change. FControl is left alone: this object
// keeps serving its own control, not that of Source.
void TTouchManager::Assign(TPersistent* Source) {
  if (auto* t = dynamic_cast<TTouchManager*>(Source)) {
    FInteractiveGestures = t->FInteractiveGestures;
    FInteractiveGestureOptions = t->FInteractiveGestureOptions;
    SetTabletOptions(t->FTabletOptions);
    return;
  }
  TPersistent::Assign(Source);
}

// ---- TControl ----

const TPropInfo TControl::Published[] = {
    IntProp<TControl, &TControl::Left, &TControl::SetLeft>("Left"),
    IntProp<TControl, &TControl::Top, &TControl::SetTop>("Top"),
    IntProp<TControl, &TControl::Width, &TControl::SetWidth>("Width"),
    IntProp<TControl, &TControl::Height, &TControl::SetHeight>("Height"),
    EnumProp<TControl, &TControl::Align, &TControl::SetAlign>("Align", &AlignIdents, alNone),
    SetProp<TControl, &TControl::Anchors, &TControl::SetAnchors>("Anchors", &AnchorIdents, akLeft | akTop),
    BoolProp<TControl, &TControl::AutoSize, &TControl::SetAutoSize>("AutoSize", false),
    StrProp<TControl, &TControl::Caption, &TControl::SetCaption>("Caption"),
    StoredIf<TControl, &TControl::ParentColorStoredColor>(
        IntProp<TControl, &TControl::Color, &TControl::SetColor>("Color", clWindow, &ColorIdents)),
    BoolProp<TControl, &TControl::ParentColor, &TControl::SetParentColor>("ParentColor", false),
    IntProp<TControl, &TControl::Cursor, &TControl::SetCursor>("Cursor", crDefault, &CursorIdents),
    BoolProp<TControl, &TControl::Enabled, &TControl::SetEnabled>("Enabled", true),
    StoredIf<TControl, &TControl::ParentFontStoredFont>(ClassProp<TControl, &TControl::Font>("Font")),
    BoolProp<TControl, &TControl::ParentFont, &TControl::SetParentFont>("ParentFont", true),
    StrProp<TControl, &TControl::Hint, &TControl::SetHint>("Hint"),
    BoolProp<TControl, &TControl::ShowHint, &TControl::SetShowHint>("ShowHint", false),
    BoolProp<TControl, &TControl::ParentShowHint, &TControl::SetParentShowHint>("ParentShowHint", true),
    ClassProp<TControl, &TControl::Margins>("Margins"),
    ComponentProp<TControl, &TControl::PopupMenu, &TControl::SetPopupMenu>("PopupMenu"),
    ClassProp<TControl, &TControl::Touch>("Touch"),
    BoolProp<TControl, &TControl::Visible, &TControl::SetVisible>("Visible", true),
    EventProp<TControl, &TControl::OnClick>("OnClick"),
    EventProp<TControl, &TControl::OnDblClick>("OnDblClick"),
    EventProp<TControl, &TControl::OnMouseDown>("OnMouseDown"),
    EventProp<TControl, &TControl::OnMouseMove>("OnMouseMove"),
    EventProp<TControl, &TControl::OnMouseUp>("OnMouseUp"),
    EventProp<TControl, &TControl::OnMouseWheel>("OnMouseWheel"),
    EventProp<TControl, &TControl::OnMouseEnter>("OnMouseEnter"),
    EventProp<TControl, &TControl::OnMouseLeave>("OnMouseLeave"),
    EventProp<TControl, &TControl::OnContextPopup>("OnContextPopup"),
    EventProp<TControl, &TControl::OnGesture>("OnGesture"),
    EventProp<TControl, &TControl::OnResize>("OnResize"),
    EventProp<TControl, &TControl::OnMouseActivate>("OnMouseActivate"),
};
const TClassInfo TControl::StaticClass{
    .ClassName = "TControl", .Parent = &TComponent::StaticClass, .Props = TControl::Published};

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), FFont(new TFont), FMargins(new TMargins), FTouch(new TTouchManager(this)) {
  // From here on a change inside the font object itself, such as a new height, reaches
  // FontChanged. Without the hook the control would neither redraw nor tell its children.
  FFont->OnChange = Method<&TControl::FontChanged>(this);
}

TControl::~TControl() {
  // Free has normally detached the control in Destroying already; this covers a plain delete.
  // After it the shared places that may still point here are cleared, before the members go.
  // Application and Screen are tested because a control can be destroyed while they do not exist.
  if (FParent) FParent->RemoveControl(this);
  if (gCaptureControl == this) SetCaptureControl(nullptr);
  if (gMouseControl == this) gMouseControl = nullptr;
  if (Application && Application->HintControl() == this) Application->SetHintControl(nullptr);
  if (Screen) Screen->ControlDestroyed(this);
  delete FCanvas;
  FCanvas = nullptr;
  delete FTouch;
  delete FMargins;
  delete FFont;
}

void TControl::Destroying() {
  TComponent::Destroying();
  // Leave a living parent while the whole object still answers its virtuals
  // (the parent redraws the place); a parent that goes too frees its children.
  if (FParent && !FParent->HasState(csDestroying)) FParent->RemoveControl(this);
}

// A colour taken from the parent is not stored: Loaded fetches it again through
// CM_PARENTCOLORCHANGED. The font follows the same rule.
bool TControl::ParentColorStoredColor() const { return !FParentColor; }
bool TControl::ParentFontStoredFont() const { return !FParentFont; }

// Calls WndProc directly, past the message queue and the window, so it works for windowless
// controls and before a handle exists. Result starts at 0, which is what a message that nobody
// answers returns.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

// A windowless control has no window procedure to fall back on; TWinControl overrides this with
// DefWindowProc.
void TControl::DefaultHandler(TMessage&) {}

TComponent* TControl::GetParentComponent() const { return FParent; }

void TControl::SetParentComponent(TComponent* Value) {
  if (auto* w = dynamic_cast<TWinControl*>(Value)) SetParent(w);
}

void TControl::SetParent(TWinControl* AParent) {
  if (FParent == AParent) return;
  if (AParent == this) throw EInvalidOperation("A control cannot have itself as its parent");
  // Climbs from the new parent; meeting this control means the link would close a ring, and upward
  // walks such as ClientOrigin would not end. The checks come before RemoveControl, so a refused
  // parent leaves the old one in place.
  for (TWinControl* p = AParent; p; p = p->FParent)
    if (p == this) throw EInvalidOperation("A control cannot be parented to one of its children");
  if (FParent) FParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // SetPopupMenu asked the menu for this notice. Forgetting the pointer keeps HandleContextMenu
  // from opening a menu that has been freed.
  if (Operation == opRemove && AComponent == FPopupMenu) FPopupMenu = nullptr;
}

void TControl::SetPopupMenu(TPopupMenu* V) {
  if (FPopupMenu == V) return;
  if (FPopupMenu) FPopupMenu->RemoveFreeNotification(this);
  FPopupMenu = V;
  if (V) V->FreeNotification(this);
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  ClampWindowGeometry(ALeft, ATop, AWidth, AHeight);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  bool sized = AWidth != FWidth || AHeight != FHeight;
  // The old place is invalidated before the fields change and the new place after, because both
  // rectangles are taken from the current bounds. Passing false for opaque asks for the old place
  // to be erased, since the control no longer covers it.
  InvalidateControl(FVisible, false);
  FLeft = ALeft;
  FTop = ATop;
  FWidth = AWidth;
  FHeight = AHeight;
  Invalidate();
  // Windowless controls get the same notice a window would, with no handles in it. SWP_NOSIZE
  // tells a derived class that just the position changed.
  WINDOWPOS wp{nullptr, nullptr, FLeft, FTop, FWidth, FHeight, sized ? 0u : SWP_NOSIZE};
  Perform(WM_WINDOWPOSCHANGED, 0, LPARAM(&wp));
  RequestAlign();
  if (sized && !HasState(csLoading)) Resize();
}

void TControl::SetClientWidth(int V) {
  RECT c = GetClientRect();
  // The outer width exceeds the client width by the frame, and that difference is kept: 200 wide
  // with a client width of 184 and V = 300 gives 316. The sum is formed in 64 bits so that extreme
  // values do not overflow before they are limited.
  SetBounds(FLeft, FTop, SaturateLong(int64_t(FWidth) - c.right + V), FHeight);
}

void TControl::SetClientHeight(int V) {
  RECT c = GetClientRect();
  SetBounds(FLeft, FTop, FWidth, SaturateLong(int64_t(FHeight) - c.bottom + V));
}

RECT TControl::GetClientRect() { return {0, 0, FWidth, FHeight}; }

POINT TControl::ClientOrigin() const {
  // A control with a window asks the system, which knows about frames. A windowed control without
  // handle and parent uses its own position, mapped from a foreign parent window if it has one.
  // Otherwise the parent's origin plus the own position counts: a child at (10, 5) in a parent
  // whose client area starts at (100, 50) gives (110, 55).
  if (auto* w = dynamic_cast<const TWinControl*>(this)) {
    if (w->FHandle) {
      POINT p{0, 0};
      ::ClientToScreen(w->FHandle, &p);
      return p;
    }
    if (!FParent) {
      POINT p{FLeft, FTop};
      if (w->FParentWindow) ::ClientToScreen(w->FParentWindow, &p);
      return p;
    }
  }
  POINT p = FParent ? FParent->ClientOrigin() : POINT{0, 0};
  return {p.x + FLeft, p.y + FTop};
}

POINT TControl::ClientToScreen(POINT P) const {
  POINT o = ClientOrigin();
  return {P.x + o.x, P.y + o.y};
}

POINT TControl::ScreenToClient(POINT P) const {
  POINT o = ClientOrigin();
  return {P.x - o.x, P.y - o.y};
}

POINT TControl::ClientToParent(POINT P, TWinControl* AParent) const {
  const TControl* c = this;
  if (!AParent) AParent = FParent;
  // Adds up positions level by level until AParent is reached. Running off the top means AParent
  // is not an ancestor; a control without a parent that is given a null AParent ends there too and
  // raises.
  while (c && c != AParent) {
    P.x += c->FLeft;
    P.y += c->FTop;
    c = c->FParent;
  }
  if (!c) throw EInvalidOperation("The control is not a child of that parent");
  return P;
}

void TControl::SetVisible(bool V) {
  if (FVisible == V) return;
  // Runs while the old value still holds; the message follows once the new one is stored. The
  // parent realigns last, because AlignControls skips hidden controls and their space has to be
  // shared out again.
  VisibleChanging();
  FVisible = V;
  Perform(CM_VISIBLECHANGED, WPARAM(V), 0);
  RequestAlign();
}

void TControl::SetEnabled(bool V) {
  if (FEnabled == V) return;
  FEnabled = V;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

// A hidden ancestor is enough for false. At the top of the chain the window system decides, so a
// topmost control that is windowless or has no handle yet also counts as not visible.
bool TControl::IsVisibleOnScreen() const {
  const TControl* c = this;
  while (c) {
    if (!c->FVisible) return false;
    if (!c->FParent) {
      auto* w = dynamic_cast<const TWinControl*>(c);
      return w && w->FHandle && IsWindowVisible(w->FHandle);
    }
    c = c->FParent;
  }
  return false;
}

void TControl::SetText(const std::string& V) {
  if (FText == V) return;
  FText = V;
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetCursor(TCursor V) {
  if (FCursor == V) return;
  FCursor = V;
  Perform(CM_CURSORCHANGED, 0, 0);
}

void TControl::SetColor(TColor V) {
  if (FColor == V) return;
  FColor = V;
  // Cleared before the message, so handlers already see the colour as the control's own. The
  // CM_PARENTCOLORCHANGED branch calls this setter as well and sets the flag again afterwards. A
  // colour equal to the current one returns early and leaves ParentColor as it was.
  FParentColor = false;
  Perform(CM_COLORCHANGED, 0, 0);
}

void TControl::SetParentColor(bool V) {
  if (FParentColor == V) return;
  FParentColor = V;
  // While loading or without a parent just the flag is kept; Loaded or InsertControl fetches the
  // colour later.
  if (V && FParent && !HasState(csLoading)) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::SetParentFont(bool V) {
  if (FParentFont == V) return;
  FParentFont = V;
  if (V && FParent && !HasState(csLoading)) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::FontChanged(TObject*) {
  // A font set by code (not by the parent's propagation) is the control's own.
  if (!HasState(csLoading)) FParentFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::SetAlign(TAlign V) {
  if (FAlign == V) return;
  FAlign = V;
  RequestAlign();
}

bool TControl::MouseCapture() const { return GetCaptureControl() == this; }

void TControl::SetMouseCapture(bool V) {
  // The comparison lets just the holder release the capture: passing false on a control that does
  // not hold it changes nothing.
  if (MouseCapture() == V) return;
  SetCaptureControl(V ? this : nullptr);
}

void TControl::Invalidate() { InvalidateControl(FVisible, IsControlStyle(csOpaque)); }

// A windowless control has no area of its own in the window system, so its rectangle is marked in
// the parent's window. Visibility and opacity are parameters because a caller may mean another
// state than the current one, such as the place of a control just hidden. The background is not
// erased when the control or its parent is opaque.
void TControl::InvalidateControl(bool IsVisible, bool IsOpaque) {
  if (!IsVisible || !FParent || !FParent->HandleAllocated()) return;
  RECT r = BoundsRect();
  InvalidateRect(FParent->FHandle, &r, !(IsOpaque || FParent->IsControlStyle(csOpaque)));
}

void TControl::Update() {
  if (FParent) FParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

void TControl::SetZOrder(bool TopMost) {
  if (!FParent) return;
  auto& list = FParent->FControls;
  auto it = std::find(list.begin(), list.end(), this);
  if (it == list.end()) return;
  // The child list runs from bottom to top: PaintControls paints the last entry last and
  // ControlAtPos searches from the end. Moving to the back of the list therefore brings the
  // control to the front.
  list.erase(it);
  if (TopMost)
    list.push_back(this);
  else
    list.insert(list.begin(), this);
  Invalidate();
}

void TControl::RequestAlign() {
  if (FParent && FAlign != alNone) FParent->Realign();
}

void TControl::Loaded() {
  TComponent::Loaded();
  // The setters and InsertControl hold back the parent's colour and font while loading, so they
  // are fetched here, before the final alignment.
  if (FParent) {
    if (FParentColor) Perform(CM_PARENTCOLORCHANGED, 0, 0);
    if (FParentFont) Perform(CM_PARENTFONTCHANGED, 0, 0);
  }
  RequestAlign();
}

void TControl::ChangeScale(int M, int D, bool ScaleFont) {
  // Take a control at left 1 with width 4, scaled by 4/3. Its edges 1 and 5 become 1 and 7, so the
  // width is 6 and a neighbour starting at 5 also lands on 7. Scaling the width alone would give 5
  // and leave a gap of one.
  if (M == D || D == 0) return;
  // Edges are scaled, not sizes, so that touching controls keep touching.
  int x = MulDivRound(FLeft, M, D);
  int y = MulDivRound(FTop, M, D);
  // Differences in 64 bits: scaled edges of an extreme factor may lie a LONG apart.
  int w = SaturateLong(int64_t(MulDivRound(FLeft + FWidth, M, D)) - x);
  int h = SaturateLong(int64_t(MulDivRound(FTop + FHeight, M, D)) - y);
  FMargins->SetBounds(MulDivRound(FMargins->Left(), M, D), MulDivRound(FMargins->Top(), M, D),
                      MulDivRound(FMargins->Right(), M, D), MulDivRound(FMargins->Bottom(), M, D));
  SetBounds(x, y, w, h);
  // A font taken from the parent is left out; the parent's changed font arrives through
  // CM_PARENTFONTCHANGED.
  if (ScaleFont && !FParentFont) {
    // Scaling keeps the font the control's own: the change must not clear ParentFont either way.
    bool pf = FParentFont;
    FFont->SetHeight(MulDivRound(FFont->Height(), M, D));
    FParentFont = pf;
  }
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

// Hook for WMGetMinMaxInfo: an override changes the size limits in place, and the base leaves them
// as the system proposed.
void TControl::ConstrainedResize(int&, int&, int&, int&) {}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseDown) OnMouseDown(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (OnMouseUp) OnMouseUp(this, Button, Shift, X, Y);
}

bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, POINT MousePos) {
  // The event handler comes first. When it leaves handled false, the sign of the delta picks the
  // down or up hook; a delta of 0 reaches neither and stays unhandled.
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, Shift, WheelDelta, MousePos, handled);
  if (!handled) {
    if (WheelDelta < 0)
      handled = DoMouseWheelDown(Shift, MousePos);
    else if (WheelDelta > 0)
      handled = DoMouseWheelUp(Shift, MousePos);
  }
  return handled;
}

bool TControl::DoMouseWheelDown(TShiftState, POINT) { return false; }
bool TControl::DoMouseWheelUp(TShiftState, POINT) { return false; }

void TControl::MouseWheelHandler(TMessage& Message) {
  TCustomForm* form = GetParentForm(this);
  // A control on a form hands the wheel to the form's handler first. Without a form, or on the
  // form itself, CM_MOUSEWHEEL starts here and climbs through the parents.
  if (form && static_cast<TControl*>(form) != this)
    form->MouseWheelHandler(Message);
  else
    Message.Result = Perform(CM_MOUSEWHEEL, Message.WParam, Message.LParam);
}

void TControl::DoContextPopup(POINT MousePos, bool& Handled) {
  if (OnContextPopup) OnContextPopup(this, MousePos, Handled);
}

void TControl::DoGesture(const TGestureEventInfo& EventInfo, bool& Handled) {
  if (OnGesture) OnGesture(this, EventInfo, Handled);
}

void TControl::DoTouch(const TTouchInputInfo&, bool&) {}

RECT TControl::GetRect_Opacity() {
  // Reports the area the control is sure to cover: its full size when it has the opaque style and
  // a paint alpha of at least 256, otherwise an empty rectangle. At alpha 255 something behind it
  // still shows.
  if (IsControlStyle(csOpaque) && FPaintAlpha >= 256) return {0, 0, FWidth, FHeight};
  return {0, 0, 0, 0};
}

RECT TControl::GetRect_Outside() { return {0, 0, FWidth, FHeight}; }

HRGN TControl::GetRgn_BaseClip() {
  RECT r = GetRect_Outside();
  // The caller owns the new region and has to delete it.
  return CreateRectRgnIndirect(&r);
}

void TControl::CreateControlCanvas() {
  auto* canvas = new TControlCanvas;
  canvas->SetControl(this);
  // The new canvas is attached and put in place before the old one is deleted, so FCanvas does not
  // point at a deleted object in between.
  delete std::exchange(FCanvas, canvas);
}

void TControl::PaintOnCanvas(HDC DC) {
  // The canvas borrows the DC for one Paint call. Both ways out must take the handle back and
  // unlock, because the DC belongs to the caller and may be gone afterwards. A control being
  // destroyed is not painted.
  if (!DC || !FCanvas || HasState(csDestroying)) return;
  FCanvas->Lock();
  FCanvas->SetHandle(DC);
  try {
    Paint();
  } catch (...) {
    FCanvas->SetHandle(nullptr);
    FCanvas->Unlock();
    throw;
  }
  FCanvas->SetHandle(nullptr);
  FCanvas->Unlock();
}

void TControl::DoMouseDown(TMessage& Message, TMouseButton Button, TShiftState Extra) {
  if (IsControlStyle(csNoStdEvents)) return;
  POINT p = LParamPoint(Message.LParam);
  // Extra adds what the key flags of the message do not tell, such as ssDouble.
  MouseDown(Button, TShiftState(MouseShiftState(Message.WParam, GetMessageExtraInfo()) | Extra), p.x, p.y);
}

void TControl::DoMouseUp(TMessage& Message, TMouseButton Button) {
  if (IsControlStyle(csNoStdEvents)) return;
  POINT p = LParamPoint(Message.LParam);
  MouseUp(Button, MouseShiftState(Message.WParam, GetMessageExtraInfo()), p.x, p.y);
}

void TControl::HandleMouseMessage(TMessage& Message) {
  switch (Message.Msg) {
    case WM_MOUSEMOVE: {
      if (IsControlStyle(csNoStdEvents)) break;
      POINT p = LParamPoint(Message.LParam);
      MouseMove(MouseShiftState(Message.WParam, GetMessageExtraInfo()), p.x, p.y);
      break;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      // A plain press arms csClicked and leaves Click to the release. A double press calls
      // DblClick at once and does not arm, so a double click runs Click on the first release,
      // DblClick on the second press and just MouseUp on the last release. Capture is taken before
      // the handlers so that the release comes back here even when the pointer has moved off.
      bool dbl = Message.Msg == WM_LBUTTONDBLCLK;
      FControlState |= csLButtonDown;
      if (IsControlStyle(csCaptureMouse)) SetMouseCapture(true);
      if (IsControlStyle(csClickEvents)) {
        if (dbl)
          DblClick();
        else
          FControlState |= csClicked;
      }
      DoMouseDown(Message, mbLeft, dbl ? ssDouble : 0);
      break;
    }
    case WM_LBUTTONUP: {
      // Button state, capture and csClicked are given up before Click runs, so a handler that
      // opens another window finds no press pending. A release outside the client area drops the
      // click but is still reported to MouseUp.
      FControlState &= ~csLButtonDown;
      if (IsControlStyle(csCaptureMouse)) SetMouseCapture(false);
      if (FControlState & csClicked) {
        FControlState &= ~csClicked;
        if (PtIn(GetClientRect(), LParamPoint(Message.LParam))) Click();
      }
      DoMouseUp(Message, mbLeft);
      break;
    }
    case WM_RBUTTONDOWN: DoMouseDown(Message, mbRight, 0); break;
    case WM_RBUTTONDBLCLK: DoMouseDown(Message, mbRight, ssDouble); break;
    case WM_RBUTTONUP: DoMouseUp(Message, mbRight); break;
    case WM_MBUTTONDOWN: DoMouseDown(Message, mbMiddle, 0); break;
    case WM_MBUTTONDBLCLK: DoMouseDown(Message, mbMiddle, ssDouble); break;
    case WM_MBUTTONUP: DoMouseUp(Message, mbMiddle); break;
  }
}

void TControl::HandleContextMenu(TMessage& Message) {
  if (Message.Result != 0) return;
  POINT screen = LParamPoint(Message.LParam);
  // The system sends -1, -1 when the menu was asked for by keyboard. The event handler gets that
  // pair unchanged, while the popup menu opens at the control's top left corner.
  bool keyboard = screen.x == -1 && screen.y == -1;
  POINT local = keyboard ? screen : ScreenToClient(screen);
  bool handled = false;
  DoContextPopup(local, handled);
  if (handled) {
    Message.Result = 1;
    return;
  }
  TPopupMenu* menu = FPopupMenu;
  if (menu && menu->AutoPopup()) {
    menu->SetPopupComponent(this);
    if (keyboard) screen = ClientToScreen({0, 0});
    menu->Popup(screen.x, screen.y);
    Message.Result = 1;
  }
}

void TControl::WndProc(TMessage& Message) {
  UINT msg = Message.Msg;
  // Without double clicks a double click is an ordinary press.
  if (!IsControlStyle(csDoubleClicks) &&
      (msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK || msg == WM_MBUTTONDBLCLK)) {
    // The three buttons number their messages in the same order, down, up, double, so one
    // difference of 2 serves them: 0x203 becomes 0x201 and 0x206 becomes 0x204. The message itself
    // is rewritten too, so HandleMouseMessage and the default handler both see a press.
    msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
    Message.Msg = msg;
  }
  if (msg == WM_MOUSEMOVE || IsMouseButtonMsg(msg)) {
    HandleMouseMessage(Message);
    if (Message.Result == 0) DefaultHandler(Message);
    return;
  }
  switch (msg) {
    case WM_MOUSEWHEEL: {
      // Repacks the wheel for the library: the low word changes from key flags to a shift state
      // and the high word keeps the delta. The position stays in screen coordinates, so it holds
      // for whichever parent ends up with it.
      TMessage m{CM_MOUSEWHEEL,
                 MAKEWPARAM(MouseShiftState(LOWORD(Message.WParam), GetMessageExtraInfo()),
                            GET_WHEEL_DELTA_WPARAM(Message.WParam)),
                 Message.LParam, 0};
      MouseWheelHandler(m);
      Message.Result = m.Result;
      // CM_MOUSEWHEEL has already bubbled through the library's parents; only
      // the top of the chain hands an unused wheel on to its window's parent.
      if (Message.Result == 0 && !FParent) DefaultHandler(Message);
      return;
    }
    case CM_MOUSEWHEEL: {
      POINT p = LParamPoint(Message.LParam);
      Message.Result = 0;
      // The cast brings the sign back: a delta of -120 travels as 0xFF88 in the high word. An
      // unhandled wheel climbs to the parent with the same parameters.
      if (DoMouseWheel(TShiftState(LOWORD(Message.WParam)), int16_t(HIWORD(Message.WParam)), p))
        Message.Result = 1;
      else if (FParent)
        Message.Result = FParent->Perform(CM_MOUSEWHEEL, Message.WParam, Message.LParam);
      return;
    }
    case WM_CONTEXTMENU:
      HandleContextMenu(Message);
      if (Message.Result == 0) DefaultHandler(Message);
      return;
    case WM_WINDOWPOSCHANGED:
      if (!dynamic_cast<TWinControl*>(this)) return;  // windowless: only a notice to itself
      break;
    case CM_HITTEST:
      // The whole rectangle counts as hit. A derived class may answer 0 for some points, and
      // ControlAtPos then goes on to the control below.
      Message.Result = HTCLIENT;
      return;
    case CM_MOUSEENTER:
      // A zero LParam marks the control that was really entered. On the way up it carries that
      // control's pointer, so parents hear of the event without running their own OnMouseEnter.
      // CM_MOUSELEAVE works the same way.
      if (Message.LParam == 0 && OnMouseEnter) OnMouseEnter(this);
      if (FParent) FParent->Perform(CM_MOUSEENTER, 0, Message.LParam ? Message.LParam : LPARAM(this));
      return;
    case CM_MOUSELEAVE:
      if (Message.LParam == 0 && OnMouseLeave) OnMouseLeave(this);
      if (FParent) FParent->Perform(CM_MOUSELEAVE, 0, Message.LParam ? Message.LParam : LPARAM(this));
      return;
    case CM_VISIBLECHANGED:
      // Visibility is passed as true because the place needs redrawing after hiding as well.
      // Opacity counts just when the control is now shown; after hiding, the background has to be
      // erased.
      InvalidateControl(true, FVisible && IsControlStyle(csOpaque));
      return;
    case CM_ENABLEDCHANGED:
    case CM_TEXTCHANGED:
    case CM_COLORCHANGED:
    case CM_FONTCHANGED:
      Invalidate();
      return;
    case CM_PARENTCOLORCHANGED:
      if (FParentColor) {
        // A non-zero WParam means the sender supplies the colour in LParam; otherwise it is read
        // from the parent. SetColor treats the value as the control's own and clears the flag,
        // hence the line that sets it again.
        TColor c = Message.WParam ? TColor(Message.LParam) : (FParent ? FParent->FColor : FColor);
        SetColor(c);
        FParentColor = true;
      }
      return;
    case CM_PARENTFONTCHANGED:
      if (FParentFont) {
        TFont* f = Message.WParam ? reinterpret_cast<TFont*>(Message.LParam) : (FParent ? FParent->FFont : nullptr);
        if (f && f != FFont) FFont->Assign(f);
        // The assignment runs FontChanged, which clears the flag outside loading, so it is set
        // again here. A font handed over in LParam is just borrowed: the control copies from it
        // into its own.
        FParentFont = true;
      }
      return;
    case CM_PARENTSHOWHINTCHANGED:
      if (FParentShowHint && FParent) FShowHint = FParent->FShowHint;
      return;
    case CM_CURSORCHANGED:
      // A windowless control under the pointer (or holding the capture) shows its cursor at once.
      if (!dynamic_cast<TWinControl*>(this) && (gCaptureControl == this || gMouseControl == this) &&
          (!Screen || Screen->Cursor() == crDefault) && FCursor != crDefault) {
        ::SetCursor(Screen ? Screen->Cursors(FCursor) : LoadCursor(nullptr, IDC_ARROW));
      }
      return;
    // Library notices end here instead of reaching DefaultHandler, which in a windowed control
    // would pass them to the window system.
    case CM_DIALOGKEY:
    case CM_TABLETOPTIONSCHANGED:
    case CM_CONTROLCHANGE:
    case CM_SHOWINGCHANGED:
      return;
  }
  DefaultHandler(Message);
}

// ---- TWinControl ----

const TPropInfo TWinControl::Published[] = {
    BoolProp<TWinControl, &TWinControl::TabStop, &TWinControl::SetTabStop>("TabStop", false),
    IntProp<TWinControl, &TWinControl::StoredTabOrder, &TWinControl::SetTabOrder>("TabOrder", -1),
    ClassProp<TWinControl, &TWinControl::Padding>("Padding"),
    BoolProp<TWinControl, &TWinControl::DockSite, &TWinControl::SetDockSite>("DockSite", false),
    EventProp<TWinControl, &TWinControl::OnKeyDown>("OnKeyDown"),
    EventProp<TWinControl, &TWinControl::OnKeyUp>("OnKeyUp"),
    EventProp<TWinControl, &TWinControl::OnKeyPress>("OnKeyPress"),
    EventProp<TWinControl, &TWinControl::OnEnter>("OnEnter"),
    EventProp<TWinControl, &TWinControl::OnExit>("OnExit"),
    EventProp<TWinControl, &TWinControl::OnAlignPosition>("OnAlignPosition"),
    EventProp<TWinControl, &TWinControl::OnDockDrop>("OnDockDrop"),
    EventProp<TWinControl, &TWinControl::OnDockOver>("OnDockOver"),
    EventProp<TWinControl, &TWinControl::OnUnDock>("OnUnDock"),
    EventProp<TWinControl, &TWinControl::OnGetSiteInfo>("OnGetSiteInfo"),
};
const TClassInfo TWinControl::StaticClass{
    .ClassName = "TWinControl", .Parent = &TControl::StaticClass, .Props = TWinControl::Published,
    .Create = &ComponentFactory<TWinControl>};

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner), FBrush(new TBrush), FPadding(new TPadding) {
  // WMEraseBkgnd fills with the brush, so it has to start out in step with FColor; CMColorChanged
  // keeps it so.
  FBrush->SetColor(FColor);
}

TWinControl::~TWinControl() {
  // Children go with their parent, as the library does; each leaves its owner's list.
  while (!FControls.empty() || !FWinControls.empty()) {
    // Unlinking before Free makes the loop end and clears the child's FParent, so the child's own
    // Destroying does not call back into this half-destroyed parent.
    TControl* c = !FWinControls.empty() ? static_cast<TControl*>(FWinControls.back()) : FControls.back();
    Remove(c);
    c->Free();
  }
  if (FHandle) DestroyHandle();
  // Done here and not left to ~TControl: by then the dynamic_cast in RemoveControl no longer finds
  // a TWinControl, and the entry would stay in the parent's windowed list.
  if (FParent) FParent->RemoveControl(this);
  delete FPadding;
  delete FBrush;
}

void TWinControl::Destroying() {
  TControl::Destroying();
  // The window goes while the whole object still answers its messages.
  if (FHandle) DestroyHandle();
}

TControl* TWinControl::Controls(int Index) const {
  // One index covers both lists, windowless children first. With two windowless and three windowed
  // children, index 1 is the last windowless one, 2 the first windowed one, and 5 raises.
  size_t i = size_t(Index), n = FControls.size();
  if (Index < 0) throw EListError("Control index out of bounds");
  if (i < n) return FControls[i];
  if (i - n < FWinControls.size()) return FWinControls[i - n];
  throw EListError("Control index out of bounds");
}

bool TWinControl::ContainsControl(TControl* Control) const {
  for (; Control; Control = Control->FParent)
    if (Control == this) return true;
  return false;
}

void TWinControl::Insert(TControl* AControl) {
  if (auto* w = dynamic_cast<TWinControl*>(AControl))
    FWinControls.push_back(w);
  else
    FControls.push_back(AControl);
  AControl->FParent = this;
}

// Just unlinks, without notices, realignment or window work; RemoveControl does those around it
// and the destructor uses it alone. The capture is given up too, so input is not sent on to a
// control that has left.
void TWinControl::Remove(TControl* AControl) {
  if (auto* w = dynamic_cast<TWinControl*>(AControl))
    std::erase(FWinControls, w);
  else
    std::erase(FControls, AControl);
  if (gCaptureControl == AControl) SetCaptureControl(nullptr);
  AControl->FParent = nullptr;
}

void TWinControl::InsertControl(TControl* AControl) {
  if (!AControl || AControl->FParent == this) return;
  if (AControl->FParent) AControl->FParent->RemoveControl(AControl);
  if (auto* w = dynamic_cast<TWinControl*>(AControl); w && w->FParentWindow) {
    // Leaving a foreign window for a parent control: the window is made again under the parent.
    w->DestroyHandle();
    w->FParentWindow = nullptr;
  }
  // Linked before the messages below, because their handlers read colour, font and hint flag
  // through FParent. For a control still loading the messages are left out.
  Insert(AControl);
  if (!AControl->HasState(csLoading)) {
    AControl->Perform(CM_PARENTCOLORCHANGED, 0, 0);
    AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
    AControl->Perform(CM_PARENTSHOWHINTCHANGED, 0, 0);
  }
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    w->UpdateControlState();
  } else if (FHandle) {
    AControl->Invalidate();
  }
  if (AControl->FAlign != alNone) Realign();
  // LParam 1 announces an insertion. RemoveControl sends 0, and does so while the control is still
  // linked.
  Perform(CM_CONTROLCHANGE, WPARAM(AControl), 1);
}

void TWinControl::RemoveControl(TControl* AControl) {
  if (!AControl || AControl->FParent != this) return;
  bool destroying = HasState(csDestroying);
  if (!destroying) Perform(CM_CONTROLCHANGE, WPARAM(AControl), 0);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    // The form must forget a focused or active control anywhere inside the leaving branch, or it
    // would keep pointing at a control that is no longer on it. ContainsControl counts the control
    // itself as well.
    if (TCustomForm* f = GetParentForm(this))
    {
      if (f->FocusedControl() && w->ContainsControl(f->FocusedControl())) f->SetFocusedControl(nullptr);
      if (f->ActiveControl() && w->ContainsControl(f->ActiveControl())) f->SetActiveControl(nullptr);
    }
    w->DestroyHandle();
  } else if (FHandle) {
    // Needs FParent to find the window, so it has to come before Remove.
    AControl->InvalidateControl(AControl->FVisible, false);
  }
  Remove(AControl);
  // A parent that is being destroyed neither sends the change notice nor realigns the children it
  // has left.
  if (!destroying && AControl->FAlign != alNone) Realign();
}

void TWinControl::SetParentWindow(HWND Value) {
  if (FParent || FParentWindow == Value) return;
  // Between two foreign windows the existing window is moved and keeps its handle. Coming from or
  // going to none, it is destroyed, and UpdateControlState decides whether a new one is made. With
  // a parent control the call is ignored, because that parent hosts the window.
  if (FHandle && FParentWindow && Value) {
    FParentWindow = Value;
    ::SetParent(FHandle, Value);
  } else {
    DestroyHandle();
    FParentWindow = Value;
  }
  UpdateControlState();
}

HWND TWinControl::Handle() {
  HandleNeeded();
  return FHandle;
}

void TWinControl::HandleNeeded() {
  if (FHandle) return;
  // Parents come first, recursively, since CreateParams takes the parent's FHandle as it stands
  // and does not create it.
  if (FParent) FParent->HandleNeeded();
  CreateWnd();
}

void TWinControl::CreateParams(TCreateParams& Params) {
  Params = TCreateParams{};
  Params.Caption = FText;
  Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (IsControlStyle(csAcceptsControls)) {
    Params.Style |= WS_CLIPCHILDREN;
    Params.ExStyle |= WS_EX_CONTROLPARENT;
  }
  if (!FEnabled) Params.Style |= WS_DISABLED;
  Params.X = FLeft;
  Params.Y = FTop;
  Params.Width = FWidth;
  Params.Height = FHeight;
  if (FParent)
    Params.WndParent = FParent->FHandle;
  else
    Params.WndParent = FParentWindow;
  Params.WindowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  Params.WindowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // CreateWnd registers a window class under this name when none is found and uses it again for
  // further controls of the same class.
  Params.WinClassName = std::string(ClassName());
}

LRESULT TWinControl::InitWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* c = reinterpret_cast<TWinControl*>(GetProp(hwnd, kControlProp));
  if (!c && gCreationControl) {
    // The first message of a window being made binds it to its control.
    c = gCreationControl;
    // Taken at once, so that a window created from inside this control's own messages is not bound
    // to it as well. The handle is stored before WndProc runs, because handlers of the creation
    // messages may already use it.
    gCreationControl = nullptr;
    c->FHandle = hwnd;
    SetProp(hwnd, kControlProp, reinterpret_cast<HANDLE>(c));
  }
  if (!c) return DefWindowProc(hwnd, msg, wParam, lParam);
  TMessage m{msg, wParam, lParam, 0};
  try {
    c->WndProc(m);
  } catch (...) {
    // No exception leaves a window procedure: neither the window system nor
    // whoever sent or dispatched the message can unwind through it. A window
    // whose creation failed is refused; any other message counts as answered 0.
    m.Result = msg == WM_NCCREATE ? FALSE : msg == WM_CREATE ? -1 : 0;
  }
  // The last message a window gets. The link is cut after the control has handled it, and FHandle
  // is cleared if it still names this window.
  if (msg == WM_NCDESTROY) {
    RemoveProp(hwnd, kControlProp);
    if (c->FHandle == hwnd) c->FHandle = nullptr;
  }
  return m.Result;
}

void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  // A child style without a parent window is refused here, where the error can name the control.
  if (!(p.Style & WS_CHILD) || p.WndParent) {
    // fine: top-level, or a child with a window to live in
  } else {
    throw EInvalidOperation("Control '" + Name() + "' has no parent window");
  }
  WNDCLASS existing;
  if (!GetClassInfo(nullptr, p.WinClassName.c_str(), &existing)) {
    // Works on a copy: the window procedure and class name are filled in here, so an override of
    // CreateParams has no need to set them.
    WNDCLASS wc = p.WindowClass;
    wc.lpfnWndProc = &TWinControl::InitWndProc;
    wc.lpszClassName = p.WinClassName.c_str();
    if (!RegisterClass(&wc)) throw EOutOfResources("Cannot register window class " + p.WinClassName);
  }
  CreateWindowHandle(p);
  if (!FHandle) throw EOutOfResources("Error creating window of " + std::string(ClassName()));
  // Bounds as the system made them (a form's frame may differ). Children's
  // windows come later, bottom-most first, so each new one lands on top.
  UpdateBounds();
}

void TWinControl::CreateWindowHandle(const TCreateParams& Params) {
  // Kept for nested creation. If the pointer is still this control after the call, no message took
  // it, and the outer control gets its turn back; if InitWndProc took it, it is left as it is.
  TWinControl* saved = gCreationControl;
  gCreationControl = this;
  HWND h = CreateWindowEx(Params.ExStyle, Params.WinClassName.c_str(), Params.Caption.c_str(), Params.Style,
                          Params.X, Params.Y, Params.Width, Params.Height, Params.WndParent, nullptr, nullptr,
                          Params.Param);
  if (gCreationControl == this) gCreationControl = saved;
  // Covers a window that did not announce itself through InitWndProc, as when a class of that name
  // was already registered with another procedure. The control is then bound here.
  if (h && !FHandle) {
    FHandle = h;
    SetProp(h, kControlProp, reinterpret_cast<HANDLE>(this));
  }
}

void TWinControl::DestroyWnd() {
  if (FHandle) DestroyWindow(FHandle);
  FHandle = nullptr;
}

void TWinControl::DestroyHandle() {
  if (!FHandle) return;
  FControlState |= csDestroyingHandle;
  // Windowed children give up their handles first, while the window around them still exists, so
  // their handle and showing flags are reset along with it. The state bit marks the whole span for
  // code that runs in between.
  for (TWinControl* w : FWinControls) w->DestroyHandle();
  DestroyWnd();
  FControlState &= ~csDestroyingHandle;
  FShowing = false;
}

void TWinControl::UpdateBounds() {
  if (!FHandle) return;
  RECT r;
  if (!GetWindowRect(FHandle, &r)) return;
  // The system reports screen coordinates, but a child's bounds are kept relative to its parent's
  // client area: left 110 in a parent whose client area starts at 100 becomes 10. The style is
  // tested because GetParent may answer the owner of a top-level window.
  HWND parent = GetWindowLong(FHandle, GWL_STYLE) & WS_CHILD ? GetParent(FHandle) : nullptr;
  if (parent) {
    POINT pts[2] = {{r.left, r.top}, {r.right, r.bottom}};
    MapWindowPoints(nullptr, parent, pts, 2);
    r = {pts[0].x, pts[0].y, pts[1].x, pts[1].y};
  }
  FLeft = r.left;
  FTop = r.top;
  FWidth = r.Width();
  FHeight = r.Height();
}

void TWinControl::UpdateControlState() {
  TWinControl* c = this;
  // Climbs to the top of the chain and gives up at the first ancestor that is not showing. The top
  // itself must be a top-level control or sit in a foreign window.
  while (c->FParent) {
    c = c->FParent;
    if (!c->FShowing) return;
  }
  if (c->IsTopLevelControl() || c->FParentWindow) UpdateShowing();
}

void TWinControl::UpdateShowing() {
  bool show = FVisible && (FParent ? FParent->FShowing : (FParentWindow != nullptr || IsTopLevelControl()));
  if (show) {
    HandleNeeded();
    for (TWinControl* w : FWinControls) w->UpdateShowing();
  }
  if (show != FShowing) {
    FShowing = show;
    try {
      Perform(CM_SHOWINGCHANGED, 0, 0);
    } catch (...) {
      // A handler that fails puts the flag back, so that a later call tries the change again
      // instead of taking it for done.
      FShowing = !show;
      throw;
    }
  }
  if (!show)
    for (TWinControl* w : FWinControls) w->UpdateShowing();
}

void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  ClampWindowGeometry(ALeft, ATop, AWidth, AHeight);
  if (ALeft == FLeft && ATop == FTop && AWidth == FWidth && AHeight == FHeight) return;
  // With a window the fields are not written here, because the system may settle on other bounds;
  // WMWindowPosChanged reads them back. A failure raises just if the window still exists, since a
  // handler may have destroyed it during the call. Without a window the fields are set directly,
  // and Realign and Resize stand in for what WMSize would do.
  if (FHandle) {
    // WM_WINDOWPOSCHANGED reads the bounds back and WM_SIZE tells Resize.
    if (!SetWindowPos(FHandle, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE) &&
        IsWindow(FHandle))
      throw EOutOfResources("Window of " + std::string(ClassName()) + " cannot be sized " + IntToStr(AWidth) +
                            " x " + IntToStr(AHeight));
  } else {
    bool sized = AWidth != FWidth || AHeight != FHeight;
    FLeft = ALeft;
    FTop = ATop;
    FWidth = AWidth;
    FHeight = AHeight;
    if (sized && !HasState(csLoading)) {
      Realign();
      Resize();
    }
  }
  RequestAlign();
}

void TWinControl::Invalidate() {
  if (FHandle) InvalidateRect(FHandle, nullptr, !IsControlStyle(csOpaque));
}

void TWinControl::Update() {
  if (FHandle) UpdateWindow(FHandle);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::SetZOrder(bool TopMost) {
  // The list and the window system each keep an order, and both have to change: ControlAtPos
  // follows the list, the screen follows the windows.
  if (FParent) {
    auto& list = FParent->FWinControls;
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end()) {
      list.erase(it);
      if (TopMost)
        list.push_back(this);
      else
        list.insert(list.begin(), this);
    }
  }
  if (FHandle)
    SetWindowPos(FHandle, TopMost ? HWND_TOP : HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

RECT TWinControl::GetClientRect() {
  // Without a window the frame is unknown, so the full size stands in for the client area.
  RECT r{0, 0, FWidth, FHeight};
  if (FHandle) ::GetClientRect(FHandle, &r);
  return r;
}

RECT TWinControl::ClientRectOrBounds() { return GetClientRect(); }

void TWinControl::SetText(const std::string& V) {
  if (FText == V) return;
  FText = V;
  // The window's text is updated before the notice, so a handler finds field and window in
  // agreement.
  if (FHandle) SetWindowText(FHandle, V.c_str());
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TWinControl::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // Children owned by another component are left out.
    if (c->Owner() == Root) Proc(c);
  }
}

void TWinControl::Loaded() {
  TControl::Loaded();
  // AlignControls puts off its work while loading and just marks it as needed; this is where it is
  // made up for.
  Realign();
}

void TWinControl::ChangeScale(int M, int D, bool ScaleFont) {
  if (M == D || D == 0) return;
  // Alignment waits until the children and this control have their new sizes. Otherwise a resize
  // along the way would fit already scaled children into the old client area. Both ways out must
  // lower the level again.
  DisableAlign();
  try {
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->ChangeScale(M, D, ScaleFont);
    FPadding->SetBounds(MulDivRound(FPadding->Left(), M, D), MulDivRound(FPadding->Top(), M, D),
                        MulDivRound(FPadding->Right(), M, D), MulDivRound(FPadding->Bottom(), M, D));
    TControl::ChangeScale(M, D, ScaleFont);
  } catch (...) {
    EnableAlign();
    throw;
  }
  EnableAlign();
}

void TWinControl::EnableAlign() {
  // Pairs with DisableAlign. Levels nest, and leaving the outermost one runs a single realign if
  // requests came in meanwhile.
  if (FAlignLevel > 0) --FAlignLevel;
  if (FAlignLevel == 0 && (FControlState & csAlignmentNeeded)) Realign();
}

void TWinControl::AlignControls(TControl*, RECT Rect) {
  if (FAlignLevel > 0 || HasState(csLoading)) {
    FControlState |= csAlignmentNeeded;
    return;
  }
  FControlState &= ~csAlignmentNeeded;
  Rect.left += FPadding->Left();
  Rect.top += FPadding->Top();
  Rect.right -= FPadding->Right();
  Rect.bottom -= FPadding->Bottom();
  // Placing a child below makes it ask this parent to realign. With the level raised such a
  // request just sets csAlignmentNeeded instead of starting another pass inside this one.
  DisableAlign();
  // Edges first in the library's order, then the client-filling ones.
  for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (int i = 0; i < ControlCount(); ++i) {
      TControl* c = Controls(i);
      if (c->FAlign != a || !c->FVisible) continue;
      // What is left of the client area shrinks as children take their edge. In 200 x 100 a top
      // child 20 high gets the full width; a left child 50 wide then gets height 80 from y = 20,
      // and 150 x 80 remains for the client ones. The lower limit of 0 avoids negative sizes once
      // the space is used up. Children with alNone or alCustom are not placed here.
      int w = std::max(0, Rect.right - Rect.left), h = std::max(0, Rect.bottom - Rect.top);
      RECT b;
      switch (a) {
        case alTop: b = {Rect.left, Rect.top, Rect.left + w, Rect.top + c->FHeight}; break;
        case alBottom: b = {Rect.left, Rect.bottom - c->FHeight, Rect.left + w, Rect.bottom}; break;
        case alLeft: b = {Rect.left, Rect.top, Rect.left + c->FWidth, Rect.top + h}; break;
        case alRight: b = {Rect.right - c->FWidth, Rect.top, Rect.right, Rect.top + h}; break;
        default: b = {Rect.left, Rect.top, Rect.left + w, Rect.top + h}; break;
      }
      int nl = b.left, nt = b.top, nw = b.Width(), nh = b.Height();
      if (OnAlignPosition) OnAlignPosition(this, c, nl, nt, nw, nh, Rect);
      c->SetBounds(nl, nt, nw, nh);
      // The space taken is read from the child after SetBounds, because it may have ended up with
      // another size than proposed.
      switch (a) {
        case alTop: Rect.top += c->FHeight; break;
        case alBottom: Rect.bottom -= c->FHeight; break;
        case alLeft: Rect.left += c->FWidth; break;
        case alRight: Rect.right -= c->FWidth; break;
        default: break;
      }
    }
  }
  // Lowered directly and not through EnableAlign, which would answer the requests raised by this
  // very pass with another pass, and so on.
  --FAlignLevel;
}

TControl* TWinControl::ControlAtPos(POINT Pos, bool AllowDisabled, bool AllowWinControls, bool AllLevels) {
  auto usable = [&](TControl* c) { return c->FVisible && (c->FEnabled || AllowDisabled) && PtIn(c->BoundsRect(), Pos); };
  // Windowed children are tested first because their windows lie above what is painted on this
  // one. Both lists are searched from the end, so the topmost match wins. Pos is in this control's
  // client coordinates and is shifted by the child's position before going deeper.
  if (AllowWinControls) {
    for (auto it = FWinControls.rbegin(); it != FWinControls.rend(); ++it) {
      TWinControl* w = *it;
      if (!usable(w)) continue;
      if (AllLevels) {
        POINT inner{Pos.x - w->FLeft, Pos.y - w->FTop};
        if (TControl* deeper = w->ControlAtPos(inner, AllowDisabled, true, true)) return deeper;
      }
      return w;
    }
  }
  for (auto it = FControls.rbegin(); it != FControls.rend(); ++it) {
    TControl* c = *it;
    if (!usable(c)) continue;
    // Being inside the rectangle is not enough: the control may answer 0 for this point and let a
    // lower one have it.
    if (c->Perform(CM_HITTEST, 0, PointLParam({Pos.x - c->FLeft, Pos.y - c->FTop})) != 0) return c;
  }
  return nullptr;
}

void TWinControl::Broadcast(TMessage& Message) {
  // A copy: handlers may change the child list.
  std::vector<TControl*> kids;
  for (int i = 0; i < ControlCount(); ++i) kids.push_back(Controls(i));
  for (TControl* c : kids) {
    // The children share one message, so a non-zero Result from one of them ends the round and
    // goes back to the sender.
    c->WndProc(Message);
    if (Message.Result != 0) return;
  }
}

void TWinControl::NotifyControls(UINT Msg) {
  TMessage m{Msg, 0, 0, 0};
  Broadcast(m);
}

bool TWinControl::CanFocus() {
  TCustomForm* form = GetParentForm(this);
  if (!form) return false;
  // The control itself and each parent up to the top must be visible and enabled; without a form
  // the answer is already false.
  for (TControl* c = this; c; c = c->FParent)
    if (!c->FVisible || !c->FEnabled) return false;
  return true;
}

bool TWinControl::Focused() const { return FHandle && GetFocus() == FHandle; }

void TWinControl::SetFocus() {
  // The form hears first, so its active control is already this one when the focus message
  // arrives. Handle then makes the window if there is none yet.
  if (TCustomForm* form = GetParentForm(this)) form->SetActiveControl(this);
  HWND h = Handle();
  ::SetFocus(h);
}

int TWinControl::TabOrder() const {
  if (!FParent) return -1;
  int i = 0;
  for (TWinControl* w : FParent->FWinControls) {
    // An explicit order wins; otherwise the place among the windowed siblings counts, so the third
    // one without an order answers 2.
    if (w == this) return FTabOrder >= 0 ? FTabOrder : i;
    ++i;
  }
  return -1;
}

void TWinControl::GetTabOrderList(std::vector<TWinControl*>& List) {
  // Goes depth first, a control before its descendants. TabStop decides whether the control itself
  // is listed, but its children are visited either way.
  for (TWinControl* w : FWinControls) {
    if (w->FTabStop) List.push_back(w);
    w->GetTabOrderList(List);
  }
}

RECT TWinControl::GetControlExtents() {
  RECT r{0, 0, 0, 0};
  bool any = false;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->FVisible) continue;
    RECT b = c->BoundsRect();
    // The first visible child starts the union. Starting from the zero rectangle would pull in the
    // origin: a lone child at (10, 10, 20, 20) would report left and top as 0. With no visible
    // child the result stays all zero.
    if (!any) {
      r = b;
      any = true;
    } else {
      r = {std::min(r.left, b.left), std::min(r.top, b.top), std::max(r.right, b.right), std::max(r.bottom, b.bottom)};
    }
  }
  return r;
}

void TWinControl::DefaultHandler(TMessage& Message) {
  if (FHandle) Message.Result = DefWindowProc(FHandle, Message.Msg, Message.WParam, Message.LParam);
}

void TWinControl::PaintWindow(HDC) {}

void TWinControl::PaintControls(HDC DC, TControl* First) {
  size_t start = 0;
  if (First) {
    auto it = std::find(FControls.begin(), FControls.end(), First);
    if (it != FControls.end()) start = size_t(it - FControls.begin());
  }
  // Works on a copy, because a child's paint code may change the list.
  std::vector<TControl*> kids(FControls.begin() + std::ptrdiff_t(start), FControls.end());
  for (TControl* c : kids) {
    if (!c->FVisible) continue;
    RECT b = c->BoundsRect();
    if (!RectVisible(DC, &b)) continue;
    int saved = SaveDC(DC);
    // The window origin moves against the child's position: from (0, 0) with a child at (30, 20)
    // it becomes (-30, -20), so what the child draws at its (0, 0) appears at (30, 20).
    POINT org;
    GetWindowOrgEx(DC, &org);
    // The child's origin lands on its position.
    SetWindowOrgEx(DC, org.x - c->FLeft, org.y - c->FTop, nullptr);
    // Given in the child's coordinates, since the origin has already moved. It keeps the child
    // from painting over its neighbours and goes away with RestoreDC.
    IntersectClipRect(DC, 0, 0, c->FWidth, c->FHeight);
    c->Perform(WM_PAINT, WPARAM(DC), 0);
    SetWindowOrgEx(DC, org.x, org.y, nullptr);
    RestoreDC(DC, saved);
  }
}

void TWinControl::PaintHandler(TMessage& Message) {
  HDC dc = reinterpret_cast<HDC>(Message.WParam);
  // A DC in WParam means the sender wants the picture there and keeps the DC. Without one this is
  // a real paint request, and BeginPaint must be matched by EndPaint.
  const bool began = !dc;
  PAINTSTRUCT ps;
  if (began) dc = BeginPaint(FHandle, &ps);
  // Non-zero while a saved DC state still has to be restored; the handler below relies on it.
  int saved = 0;
  try {
    if (dc) {
      saved = SaveDC(dc);
      int clip = SIMPLEREGION;
      // Opaque windowless children cover their parent's own painting.
      for (TControl* c : FControls) {
        if (c->FVisible && c->IsControlStyle(csOpaque)) {
          clip = ExcludeClipRect(dc, c->FLeft, c->FTop, c->FLeft + c->FWidth, c->FTop + c->FHeight);
          // Nothing is left to paint on, so further children need no test and PaintWindow is
          // skipped.
          if (clip == NULLREGION) break;
        }
      }
      if (clip != NULLREGION) PaintWindow(dc);
      // Brings back the full clip before the children paint; with the exclusions still in force
      // the opaque ones would be cut out of their own places.
      RestoreDC(dc, saved);
      saved = SaveDC(dc);
      PaintControls(dc, nullptr);
      RestoreDC(dc, std::exchange(saved, 0));
    }
  } catch (...) {
    // A paint that fails still leaves a given DC as it was, and ends the paint
    // cycle it began (the DC goes back, the window is presented).
    if (saved) RestoreDC(dc, saved);
    if (began && FHandle) EndPaint(FHandle, &ps);
    throw;
  }
  // The handle is tested again because paint code may have destroyed the window.
  if (began && FHandle) EndPaint(FHandle, &ps);
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TWinControl::KeyUp(WORD& Key, TShiftState Shift) {
  if (OnKeyUp) OnKeyUp(this, Key, Shift);
}

void TWinControl::KeyPress(char16_t& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

bool TWinControl::DoKey(TMessage& Message, void (TWinControl::*Handler)(WORD&, TShiftState)) {
  // Handlers receive the key by reference and set it to 0 to consume it. A form that consumes it
  // keeps this control from seeing it, and one that changes it passes the changed key on. True
  // tells the caller to leave out default processing.
  WORD key = WORD(Message.WParam);
  TShiftState shift = KeyboardShiftState();
  // With KeyPreview the form sees the key first and may consume it.
  TCustomForm* form = GetParentForm(this);
  if (form && form != this && form->KeyPreview()) {
    (static_cast<TWinControl*>(form)->*Handler)(key, shift);
    if (key == 0) return true;
  }
  (this->*Handler)(key, shift);
  return key == 0;
}

bool TWinControl::DoKeyDown(TMessage& Message) { return DoKey(Message, &TWinControl::KeyDown); }
bool TWinControl::DoKeyUp(TMessage& Message) { return DoKey(Message, &TWinControl::KeyUp); }

bool TWinControl::IsControlMouseMsg(TMessage& Message) {
  TControl* target = nullptr;
  POINT p = LParamPoint(Message.LParam);
  // While this window holds the capture, just a windowless child that captured gets the input,
  // wherever the pointer is. Otherwise it goes to the enabled child under the point.
  if (GetCapture() == FHandle) {
    if (gCaptureControl && gCaptureControl->FParent == this) target = gCaptureControl;
  } else {
    target = ControlAtPos(p, false);
  }
  if (!target) return false;
  // The point is moved into the child's coordinates: (35, 25) for a child at (30, 20) becomes (5,
  // 5). The original message keeps the window's coordinates for the default processing that
  // follows.
  TMessage m{Message.Msg, Message.WParam, PointLParam({p.x - target->FLeft, p.y - target->FTop}), 0};
  target->WndProc(m);
  Message.Result = m.Result;
  return true;
}

void TWinControl::RouteMouseEnterLeave(TMessage& Message) {
  POINT screen{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
  ::ClientToScreen(FHandle, &screen);
  TControl* under = nullptr;
  if (GetCapture() == FHandle || !GetCapture()) {
    // Without capture this window is the one under the pointer.
    POINT p = LParamPoint(Message.LParam);
    RECT cr;
    ::GetClientRect(FHandle, &cr);
    // Under capture, moves arrive even when the pointer is over something else. Inside the client
    // area another window may lie on top, which WindowFromPoint finds out; outside it the search
    // starts from the screen position. Disabled controls count here, unlike for input.
    if (GetCapture() != FHandle || PtIn(cr, p)) {
      under = ControlAtPos(p, true);
      if (!under) under = this;
      if (GetCapture() == FHandle && WindowFromPoint(screen) != FHandle) under = FindDragTarget(screen, true);
    } else {
      under = FindDragTarget(screen, true);
    }
  } else {
    under = FindDragTarget(screen, true);
  }
  UpdateMouseControl(under);
  // The system sends WM_MOUSELEAVE on request and once per request, so the request is renewed with
  // each move.
  TRACKMOUSEEVENT tme;
  tme.dwFlags = TME_LEAVE;
  tme.hwndTrack = FHandle;
  TrackMouseEvent(&tme);
}

// Mouse input for a windowless child goes to it; answers whether it went.
bool TWinControl::WMControlMouse(TMessage& Message) {
  const UINT msg = Message.Msg;
  if (!FHandle || !(msg == WM_MOUSEMOVE || IsMouseButtonMsg(msg))) return false;
  // Hover state is updated first, so a child hears that it was entered before it gets its first
  // move.
  if (msg == WM_MOUSEMOVE) RouteMouseEnterLeave(Message);
  if (!IsControlMouseMsg(Message)) return false;
  // The window's own default processing still runs (the context menu of a right release).
  if (Message.Result == 0 && FHandle) DefWindowProc(FHandle, Message.Msg, Message.WParam, Message.LParam);
  return true;
}

void TWinControl::WMEraseBkgnd(TMessage& Message) {
  if (HDC dc = reinterpret_cast<HDC>(Message.WParam)) {
    RECT r = GetClientRect();
    HBRUSH b = CreateSolidBrush(ColorToRGB(FBrush->Color()));
    ::FillRect(dc, &r, b);
    DeleteObject(b);
  }
  // Tells the system that the background is done, so it does not erase with a class brush as well.
  Message.Result = 1;
}

void TWinControl::WMWindowPosChanged(TMessage& Message) {
  // Read back first, because default processing of this message sends WM_SIZE, and the alignment
  // and Resize in WMSize need the new bounds.
  UpdateBounds();
  DefaultHandler(Message);
}

void TWinControl::WMSize(TMessage& Message) {
  DefaultHandler(Message);
  Realign();
  if (!HasState(csLoading)) Resize();
}

void TWinControl::WMCaptureChanged(TMessage& Message) {
  // LParam names the window that gains the capture. If it is this one, the input still comes here
  // and the windowless holder stays.
  if (gCaptureControl && (gCaptureControl == this || gCaptureControl->FParent == this) &&
      reinterpret_cast<HWND>(Message.LParam) != FHandle)
    gCaptureControl = nullptr;
  DefaultHandler(Message);
}

void TWinControl::WMMouseLeave(TMessage& Message) {
  // A leave message counts just while the tracked control is this one or a direct child. If
  // another control has taken over since, a late message must not undo that.
  bool ours = gMouseControl && (gMouseControl == this || gMouseControl->FParent == this);
  if (ours) {
    POINT p;
    GetCursorPos(&p);
    TControl* under = FindDragTarget(p, true);
    // Still over this window: its next move decides.
    if (under != this && !(under && under->Parent() == this && !dynamic_cast<TWinControl*>(under)))
      UpdateMouseControl(under);
  }
  DefaultHandler(Message);
}

void TWinControl::WMSetCursor(TMessage& Message) {
  // Handles the client area of this very window; frames and child windows get default processing.
  // The cursor of the whole screen comes first, then that of the capturing child or the one under
  // the pointer, then this control's own, and crDefault at each step means the next is asked.
  // Result 1 stops further cursor handling.
  if (reinterpret_cast<HWND>(Message.WParam) == FHandle && int16_t(LOWORD(Message.LParam)) == HTCLIENT) {
    TCursor cur = Screen ? Screen->Cursor() : crDefault;
    if (cur == crDefault) {
      POINT p;
      GetCursorPos(&p);
      TControl* c = (gCaptureControl && gCaptureControl->FParent == this) ? gCaptureControl
                                                                          : ControlAtPos(ScreenToClient(p), false);
      if (c) cur = c->FCursor;
      if (cur == crDefault) cur = FCursor;
    }
    if (cur == crDefault && !GetClassLongPtr(FHandle, GCLP_HCURSOR)) {
      // Classes without a class cursor show the library's default one.
      ::SetCursor(Screen ? Screen->DefaultCursor() : LoadCursor(nullptr, IDC_ARROW));
      Message.Result = 1;
      return;
    }
    if (cur != crDefault) {
      ::SetCursor(Screen ? Screen->Cursors(cur) : LoadCursor(nullptr, IDC_ARROW));
      Message.Result = 1;
      return;
    }
  }
  DefaultHandler(Message);
}

void TWinControl::WMContextMenu(TMessage& Message) {
  if (Message.Result != 0) return;
  POINT screen = LParamPoint(Message.LParam);
  // A request from the keyboard has no position, so it goes straight to this control. With a
  // position the windowless child there is asked first, and a zero answer brings the request back
  // here.
  if (!(screen.x == -1 && screen.y == -1)) {
    if (TControl* c = ControlAtPos(ScreenToClient(screen), false)) {
      Message.Result = c->Perform(WM_CONTEXTMENU, Message.WParam, Message.LParam);
      if (Message.Result != 0) return;
    }
  }
  // The control's own popup, then the default (the parent window).
  TControl::WndProc(Message);
}

void TWinControl::WMMouseActivate(TMessage& Message) {
  // The control under the pointer may decide; a windowless one first, then this one.
  POINT p;
  GetCursorPos(&p);
  POINT local = ScreenToClient(p);
  TControl* target = ControlAtPos(local, false);
  if (!target) target = this;
  UINT button = HIWORD(Message.LParam);
  // The high word of LParam is the mouse message behind the activation; whatever is neither right
  // nor middle is reported as left.
  TMouseButton b = button == WM_RBUTTONDOWN ? mbRight : button == WM_MBUTTONDOWN ? mbMiddle : mbLeft;
  // The two entries are the same control when no child was hit; the test at the end of the loop
  // keeps its handler from being asked twice.
  for (TControl* c : {target, static_cast<TControl*>(this)}) {
    if (!c->OnMouseActivate) continue;
    TMouseActivate ma = maDefault;
    POINT cp = c == this ? local : POINT{local.x - c->FLeft, local.y - c->FTop};
    c->OnMouseActivate(c, b, KeyboardShiftState(), cp.x, cp.y, int16_t(LOWORD(Message.LParam)), ma);
    if (ma != maDefault) {
      Message.Result = LRESULT(ma);  // maActivate .. maNoActivateAndEat are MA_ACTIVATE .. MA_NOACTIVATEANDEAT
      return;
    }
    if (c == this) break;
  }
  DefaultHandler(Message);
}

void TWinControl::WMGetMinMaxInfo(TMessage& Message) {
  // The system's limits are filled in first, so ConstrainedResize starts from them and its changes
  // are written back last.
  DefaultHandler(Message);
  if (auto* mm = reinterpret_cast<MINMAXINFO*>(Message.LParam)) {
    int minW = mm->ptMinTrackSize.x, minH = mm->ptMinTrackSize.y;
    int maxW = mm->ptMaxTrackSize.x, maxH = mm->ptMaxTrackSize.y;
    ConstrainedResize(minW, minH, maxW, maxH);
    mm->ptMinTrackSize = {minW, minH};
    mm->ptMaxTrackSize = {maxW, maxH};
  }
}

void TWinControl::WMSetFocus(TMessage& Message) {
  // Form and screen are updated before OnEnter, so the handler already finds this control as the
  // active one.
  if (TCustomForm* form = GetParentForm(this)) form->SetFocusedControl(this);
  if (Screen) Screen->SetActiveControl(this);
  if (OnEnter) OnEnter(this);
  DefaultHandler(Message);
}

void TWinControl::WMKillFocus(TMessage& Message) {
  if (OnExit) OnExit(this);
  DefaultHandler(Message);
}

void TWinControl::WMKeyDown(TMessage& Message) {
  if (!DoKeyDown(Message)) DefaultHandler(Message);
}

void TWinControl::WMKeyUp(TMessage& Message) {
  if (!DoKeyUp(Message)) DefaultHandler(Message);
}

void TWinControl::WMChar(TMessage& Message) {
  char16_t ch = char16_t(Message.WParam);
  KeyPress(ch);
  // A handler that sets the character to 0 swallows it.
  if (ch != 0) DefaultHandler(Message);
}

void TWinControl::CNKeyDown(TMessage& Message) {
  Message.Result = 0;
  int key = int(Message.WParam);
  bool dialogKey = key == VK_TAB || key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN ||
                   key == VK_RETURN || key == VK_EXECUTE || key == VK_ESCAPE || key == VK_CANCEL;
  // IsKeyMsg sends this before the key is handled as an ordinary one. If the control does not want
  // the navigation key for itself, the form may take it as a dialog key; Result 1 then makes
  // IsKeyMsg answer true.
  if (dialogKey && Perform(CM_WANTSPECIALKEY, Message.WParam, Message.LParam) == 0)
    if (TCustomForm* form = GetParentForm(this))
      if (form->Perform(CM_DIALOGKEY, Message.WParam, Message.LParam) != 0) Message.Result = 1;
}

void TWinControl::CMShowingChanged(TMessage&) {
  // The zero position and size are ignored because of the flags; this just shows or hides. It does
  // not activate, so a control that appears leaves the active window as it is.
  if (FHandle)
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                     (FShowing ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));
}

void TWinControl::CMEnabledChanged(TMessage&) {
  if (FHandle) EnableWindow(FHandle, FEnabled);
  Invalidate();
}

void TWinControl::CMColorChanged(TMessage&) {
  // The brush comes first, since the repaint erases with it. The notice to the children carries no
  // colour, so those with ParentColor read this control's FColor.
  FBrush->SetColor(FColor);
  Invalidate();
  NotifyControls(CM_PARENTCOLORCHANGED);
}

void TWinControl::CMFontChanged(TMessage&) {
  Invalidate();
  NotifyControls(CM_PARENTFONTCHANGED);
}

void TWinControl::CMParentShowHintChanged(TMessage& Message) {
  // This control takes over its parent's setting first, so the children then read the new value.
  TControl::WndProc(Message);
  NotifyControls(CM_PARENTSHOWHINTCHANGED);
}

void TWinControl::CMCursorChanged(TMessage&) {
  if (FHandle && !GetCapture()) {
    POINT p;
    GetCursorPos(&p);
    // A made-up WM_SETCURSOR shows the new cursor without waiting for a mouse move. It is sent
    // just when the pointer is over this window itself, not over a child window or one lying on
    // top.
    if (PtIn(GetClientRect(), ScreenToClient(p)) && WindowFromPoint(p) == FHandle)
      Perform(WM_SETCURSOR, WPARAM(FHandle), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  }
}

void TWinControl::WMNCDestroy(TMessage& Message) {
  DefaultHandler(Message);
  FShowing = false;
}

void TWinControl::WMGesture(TMessage& Message) {
  auto* handle = reinterpret_cast<HGESTUREINFO>(Message.LParam);
  GESTUREINFO gi;
  const bool read = GetGestureInfo(handle, &gi);
  if (read) CloseGestureInfoHandle(handle);  // nothing past here reads it
  // Begin and end of the whole sequence carry nothing for a control.
  if (!read || gi.dwID == GID_BEGIN || gi.dwID == GID_END || !HandleAllocated()) {
    DefaultHandler(Message);
    return;
  }
  TGestureEventInfo e;
  e.GestureID = igiFirst + int(gi.dwID);
  // Begin, inertia and end are the flags passed on; other bits are masked off.
  e.Flags = int(gi.dwFlags & (GF_BEGIN | GF_INERTIA | GF_END));
  if (gi.dwID == GID_ROTATE)
    e.Angle = GestureRotateAngle(gi.ullArguments);
  else
    e.Distance = int(uint32_t(gi.ullArguments));
  const POINT client = ScreenToClient(POINT{gi.ptsLocation.x, gi.ptsLocation.y});
  TControl* target = ControlAtPos(client, false);
  if (!target) target = this;
  bool handled = false;
  // Starts at the windowless child under the gesture, or at this control. An unhandled gesture
  // climbs to the parent just when the child's options include igoParentPassthrough, and it stops
  // here at the latest. The location is worked out anew for the receiver at each step.
  for (TControl* c = target;;) {
    e.Location = c == this ? client : POINT{client.x - c->Left(), client.y - c->Top()};
    c->DoGesture(e, handled);
    if (handled || c == this || !c->Touch() || !(c->Touch()->InteractiveGestureOptions() & igoParentPassthrough))
      break;
    c = c->Parent();
  }
  if (handled)
    Message.Result = 0;
  else
    DefaultHandler(Message);
}

void TWinControl::WndProc(TMessage& Message) {
  // Mouse input for windowless children is diverted first. What the switch below does not take
  // goes to TControl, and from there to DefWindowProc through DefaultHandler.
  if (WMControlMouse(Message)) return;
  switch (Message.Msg) {
    case WM_PAINT: PaintHandler(Message); return;
    case WM_ERASEBKGND: WMEraseBkgnd(Message); return;
    case WM_WINDOWPOSCHANGED: WMWindowPosChanged(Message); return;
    case WM_SIZE: WMSize(Message); return;
    case WM_CAPTURECHANGED: WMCaptureChanged(Message); return;
    case WM_MOUSELEAVE: WMMouseLeave(Message); return;
    case WM_SETCURSOR: WMSetCursor(Message); return;
    case WM_CONTEXTMENU: WMContextMenu(Message); return;
    case WM_GESTURE: WMGesture(Message); return;
    case WM_MOUSEACTIVATE: WMMouseActivate(Message); return;
    case WM_GETMINMAXINFO: WMGetMinMaxInfo(Message); return;
    case WM_SETFOCUS: WMSetFocus(Message); return;
    case WM_KILLFOCUS: WMKillFocus(Message); return;
    case WM_KEYDOWN: case WM_SYSKEYDOWN: WMKeyDown(Message); return;
    case WM_KEYUP: case WM_SYSKEYUP: WMKeyUp(Message); return;
    case WM_CHAR: WMChar(Message); return;
    case CN_KEYDOWN: case CN_SYSKEYDOWN: CNKeyDown(Message); return;
    // Nothing wanted: the key is the window's own.
    case CN_KEYUP: case CN_SYSKEYUP: case CN_CHAR: case CN_SYSCHAR: case CM_WANTSPECIALKEY: Message.Result = 0; return;
    // Passed down through the windowed children, which do the same in turn, until one of them
    // answers non-zero.
    case CM_DIALOGKEY: Broadcast(Message); return;
    case CM_VISIBLECHANGED: UpdateControlState(); return;
    case CM_SHOWINGCHANGED: CMShowingChanged(Message); return;
    case CM_ENABLEDCHANGED: CMEnabledChanged(Message); return;
    case CM_COLORCHANGED: CMColorChanged(Message); return;
    case CM_FONTCHANGED: CMFontChanged(Message); return;
    case CM_PARENTSHOWHINTCHANGED: CMParentShowHintChanged(Message); return;
    case CM_CURSORCHANGED: CMCursorChanged(Message); return;
    case WM_NCDESTROY: WMNCDestroy(Message); return;
  }
  TControl::WndProc(Message);
}

// ---- TGraphicControl, TCustomControl ----

const TClassInfo TGraphicControl::StaticClass{.ClassName = "TGraphicControl", .Parent = &TControl::StaticClass};

TGraphicControl::TGraphicControl(TComponent* AOwner) : TControl(AOwner) { CreateControlCanvas(); }

void TGraphicControl::WndProc(TMessage& Message) {
  // PaintControls sends this with a DC whose origin and clip already fit the control. There is no
  // default painting to fall back on, so the message ends here.
  if (Message.Msg == WM_PAINT) {
    PaintOnCanvas(reinterpret_cast<HDC>(Message.WParam));
    return;
  }
  TControl::WndProc(Message);
}

const TClassInfo TCustomControl::StaticClass{.ClassName = "TCustomControl", .Parent = &TWinControl::StaticClass,
                                             .Create = &ComponentFactory<TCustomControl>};

TCustomControl::TCustomControl(TComponent* AOwner) : TWinControl(AOwner) { CreateControlCanvas(); }

// PaintHandler calls this with opaque windowless children cut out of the clip, so Paint need not
// care about them.
void TCustomControl::PaintWindow(HDC DC) { PaintOnCanvas(DC); }

// ---- Lookups and input state ----

TWinControl* FindControl(HWND Handle) {
  if (!Handle) return nullptr;
  return reinterpret_cast<TWinControl*>(GetProp(Handle, kControlProp));
}

TControl* FindVCLWindow(POINT Pos) {
  // Up through parent windows only: an owner is not a container.
  for (HWND h = WindowFromPoint(Pos); h; h = GetAncestor(h, GA_PARENT)) {
    // A child window that has no control of its own counts for the nearest control above it, and
    // the search ends at the first window that is not a child.
    if (TWinControl* c = FindControl(h)) return c;
    if (!(GetWindowLong(h, GWL_STYLE) & WS_CHILD)) break;
  }
  return nullptr;
}

TControl* FindDragTarget(POINT Pos, bool AllowDisabled) {
  auto* w = dynamic_cast<TWinControl*>(FindVCLWindow(Pos));
  if (!w) return nullptr;
  TControl* c = w->ControlAtPos(w->ScreenToClient(Pos), AllowDisabled);
  // The windowed control itself is the answer when none of its windowless children is at that
  // point.
  return c ? c : w;
}

TControl* GetCaptureControl() {
  TWinControl* w = FindControl(GetCapture());
  // The system knows just the window. The windowless child is answered as long as its parent is
  // the control of that window; without a capture the result is null.
  if (w && gCaptureControl && gCaptureControl->Parent() == w) return gCaptureControl;
  return w;
}

void SetCaptureControl(TControl* Control) {
  // The old capture is released before the new holder is recorded, because WMCaptureChanged clears
  // the pointer. A windowless control captures through its parent's window, and without a parent
  // the call just ends the old capture.
  if (GetCapture()) ReleaseCapture();
  gCaptureControl = nullptr;
  if (!Control) return;
  auto* w = dynamic_cast<TWinControl*>(Control);
  if (!w) {
    if (!Control->Parent()) return;
    w = Control->Parent();
  }
  HWND h = w->Handle();
  if (w != Control) gCaptureControl = Control;
  SetCapture(h);
}

TControl* GetMouseControl() { return gMouseControl; }

std::string GetHint(TControl* Control) {
  // The nearest non-empty hint on the way up wins, so a control without one shows its parent's.
  for (; Control; Control = Control->Parent())
    if (!Control->Hint().empty()) return Control->Hint();
  return {};
}

void UpdateMouseControl(TControl* NewControl) {
  if (gMouseControl == NewControl) return;
  TControl* capture = GetCaptureControl();
  TControl* old = gMouseControl;
  // While a control holds the capture, only it hears of entering and leaving.
  bool tellOld = old && (!capture || old == capture);
  // Stored before the handlers run, so that a nested call compares against the new control. If the
  // leave handler moves the pointer on, that nested call has done the rest and this one stops.
  gMouseControl = NewControl;
  if (tellOld) old->Perform(CM_MOUSELEAVE, 0, 0);
  // The handler may have moved things on.
  if (gMouseControl != NewControl) return;
  if (NewControl && (!capture || NewControl == capture)) NewControl->Perform(CM_MOUSEENTER, 0, 0);
  // The library's own hint tracking; a framework that tracks the control under
  // the cursor itself switches it off and sets hint and hint control alone.
  if (Application && Application->IdleHintTracking()) {
    Application->SetHintControl(gMouseControl);
    Application->SetHint(GetLongHint(GetHint(gMouseControl)));
  }
}

bool IsKeyMsg(MSG& Msg) {
  if (Msg.message < WM_KEYFIRST || Msg.message > WM_KEYLAST) return false;
  for (HWND h = Msg.hwnd; h; h = GetParent(h)) {
    // Adding CN_BASE turns a key message into its CN_ form, which lets the control claim it first.
    // The search climbs through windows without a control, and the first control found gives the
    // answer; its parents are not asked.
    if (TWinControl* c = FindControl(h)) return c->Perform(CN_BASE + Msg.message, Msg.wParam, Msg.lParam) != 0;
    if (!(GetWindowLong(h, GWL_STYLE) & WS_CHILD)) break;
  }
  return false;
}

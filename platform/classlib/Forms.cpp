/*
 * Implements forms and the global Screen and Mouse objects over the window-system calls. A form
 * registers itself in its constructor, reads its resource and fires OnCreate in AfterConstruction,
 * and from then on reacts to window messages in WndProc. Visibility changes come back as
 * CM_SHOWINGCHANGED, which is where OnShow and OnHide fire and a top-level window is shown or
 * hidden. Screen keeps the list of forms, the active form and control, the cursor table and the
 * monitor objects. FormsStartup must run before forms that should appear in that list are built,
 * and FormsCleanup takes both globals down again.
 */
#include "platform/classlib/Forms.h"

#include <algorithm>

#include "platform/classlib/Application.h"
#include "platform/classlib/Canvas.h"
#include "platform/classlib/FormReader.h"
#include "platform/classlib/Menus.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Window.h"

// Null before FormsStartup and again from the start of the screen's own destruction in
// FormsCleanup, so forms test it before each use.
TScreen* Screen = nullptr;
TMouse* Mouse = nullptr;

namespace {
const TIdentMapEntry kBorderStyleEntries[] = {{"bsNone", bsNone},       {"bsSingle", bsSingle},
                                              {"bsSizeable", bsSizeable}, {"bsDialog", bsDialog},
                                              {"bsToolWindow", bsToolWindow}, {"bsSizeToolWin", bsSizeToolWin}};
const TIdentMapEntry kFormStyleEntries[] = {
    {"fsNormal", fsNormal}, {"fsMDIChild", fsMDIChild}, {"fsMDIForm", fsMDIForm}, {"fsStayOnTop", fsStayOnTop}};
const TIdentMapEntry kPositionEntries[] = {
    {"poDesigned", poDesigned},         {"poDefault", poDefault},           {"poDefaultPosOnly", poDefaultPosOnly},
    {"poDefaultSizeOnly", poDefaultSizeOnly}, {"poScreenCenter", poScreenCenter}, {"poDesktopCenter", poDesktopCenter},
    {"poMainFormCenter", poMainFormCenter}, {"poOwnerFormCenter", poOwnerFormCenter}};
const TIdentMapEntry kDefaultMonitorEntries[] = {
    {"dmDesktop", dmDesktop}, {"dmPrimary", dmPrimary}, {"dmMainForm", dmMainForm}, {"dmActiveForm", dmActiveForm}};
const TIdentMapEntry kWindowStateEntries[] = {
    {"wsNormal", wsNormal}, {"wsMinimized", wsMinimized}, {"wsMaximized", wsMaximized}};
// These are element numbers, not masks: CreateParams tests biSystemMenu and its fellows with &,
// and a mask of 0 could never match.
const TIdentMapEntry kBorderIconEntries[] = {
    {"biSystemMenu", 0}, {"biMinimize", 1}, {"biMaximize", 2}, {"biHelp", 3}};

// Frame sizes of bordered forms (our choice; no form on the path has a frame).
constexpr int kCaptionHeight = 23;
// Both caption heights are used twice, in NonClientExtent to predict the frame and in
// WM_NCCALCSIZE to apply it. The two places must add up the same way, or a form's client size
// would change once its window exists.
constexpr int kToolCaptionHeight = 17;
}  // namespace

const TIdentMap FormBorderStyleIdents{kBorderStyleEntries};
const TIdentMap FormStyleIdents{kFormStyleEntries};
const TIdentMap PositionIdents{kPositionEntries};
const TIdentMap DefaultMonitorIdents{kDefaultMonitorEntries};
const TIdentMap WindowStateIdents{kWindowStateEntries};
const TIdentMap BorderIconIdents{kBorderIconEntries};

// ---- Parent and owner forms ----

TCustomForm* GetParentForm(TControl* Control, bool TopForm) {
  // With TopForm the climb goes to the outermost control, and the answer is null if that control
  // is not a form, even when a form sits lower in the chain. Without it the nearest form wins, and
  // Control itself counts.
  if (!Control) return nullptr;
  if (TopForm) {
    while (Control->Parent()) Control = Control->Parent();
    return dynamic_cast<TCustomForm*>(Control);
  }
  while (Control && !dynamic_cast<TCustomForm*>(Control)) Control = Control->Parent();
  return dynamic_cast<TCustomForm*>(Control);
}

TCustomForm* ValidParentForm(TControl* Control, bool TopForm) {
  TCustomForm* f = GetParentForm(Control, TopForm);
  // A null Control ends up here too, which is why the name falls back to an empty string.
  if (!f) throw EInvalidOperation("Control '" + (Control ? Control->Name() : std::string()) + "' has no parent form");
  return f;
}

TCustomForm* GetOwnerForm(TComponent* Component) {
  // Follows owners, not parents, and starts with Component itself, so a form is its own owner
  // form.
  for (TComponent* c = Component; c; c = c->Owner())
    if (auto* f = dynamic_cast<TCustomForm*>(c)) return f;
  return nullptr;
}

// ---- TCustomForm ----

const TPropInfo TCustomForm::Published[] = {
    EnumProp<TCustomForm, &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle>("BorderStyle",
                                                                                   &FormBorderStyleIdents, bsSizeable),
    EnumProp<TCustomForm, &TCustomForm::FormStyle, &TCustomForm::SetFormStyle>("FormStyle", &FormStyleIdents,
                                                                               fsNormal),
    SetProp<TCustomForm, &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons>(
        "BorderIcons", &BorderIconIdents, biSystemMenu | biMinimize | biMaximize),
    EnumProp<TCustomForm, &TCustomForm::Position, &TCustomForm::SetPosition>("Position", &PositionIdents,
                                                                             poDesigned),
    EnumProp<TCustomForm, &TCustomForm::DefaultMonitor, &TCustomForm::SetDefaultMonitor>(
        "DefaultMonitor", &DefaultMonitorIdents, dmActiveForm),
    EnumProp<TCustomForm, &TCustomForm::WindowState, &TCustomForm::SetWindowState>("WindowState",
                                                                                   &WindowStateIdents, wsNormal),
    StrProp<TCustomForm, &TCustomForm::HelpFile, &TCustomForm::SetHelpFile>("HelpFile"),
    BoolProp<TCustomForm, &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview>("KeyPreview", false),
    ComponentProp<TCustomForm, &TCustomForm::Menu, &TCustomForm::SetMenu>("Menu"),
    ComponentProp<TCustomForm, &TCustomForm::ObjectMenuItem, &TCustomForm::SetObjectMenuItem>("ObjectMenuItem"),
    ComponentProp<TCustomForm, &TCustomForm::WindowMenu, &TCustomForm::SetWindowMenu>("WindowMenu"),
    ComponentProp<TCustomForm, &TCustomForm::ActiveControl, &TCustomForm::SetActiveControl>("ActiveControl"),
    IntPropNoDefault<TCustomForm, &TCustomForm::TextHeight, &TCustomForm::SetTextHeight>("TextHeight"),
    BoolProp<TCustomForm, &TCustomForm::Scaled, &TCustomForm::SetScaled>("Scaled", true),
    IntPropNoDefault<TCustomForm, &TCustomForm::PixelsPerInch, &TCustomForm::SetPixelsPerInch>("PixelsPerInch"),
    BoolProp<TCustomForm, &TCustomForm::OldCreateOrder, &TCustomForm::SetOldCreateOrder>("OldCreateOrder", false),
    BoolProp<TCustomForm, &TCustomForm::ScreenSnap, &TCustomForm::SetScreenSnap>("ScreenSnap", false),
    IntProp<TCustomForm, &TCustomForm::SnapBuffer, &TCustomForm::SetSnapBuffer>("SnapBuffer", 10),
    IntPropNoDefault<TCustomForm, &TCustomForm::FormClientWidth, &TCustomForm::SetFormClientWidth>("ClientWidth"),
    IntPropNoDefault<TCustomForm, &TCustomForm::FormClientHeight, &TCustomForm::SetFormClientHeight>("ClientHeight"),
    StoredIf<TControl, &TControl::ParentColorStoredColor>(
        IntProp<TControl, &TControl::Color, &TControl::SetColor>("Color", clBtnFace, &ColorIdents)),
    BoolProp<TControl, &TControl::Visible, &TControl::SetVisible>("Visible", false),
    BoolProp<TControl, &TControl::ParentFont, &TControl::SetParentFont>("ParentFont", false),
    // A form's size is its client size in resources.
    NotStored(IntProp<TControl, &TControl::Width, &TControl::SetWidth>("Width")),
    NotStored(IntProp<TControl, &TControl::Height, &TControl::SetHeight>("Height")),
    EventProp<TCustomForm, &TCustomForm::OnCreate>("OnCreate"),
    EventProp<TCustomForm, &TCustomForm::OnDestroy>("OnDestroy"),
    EventProp<TCustomForm, &TCustomForm::OnShow>("OnShow"),
    EventProp<TCustomForm, &TCustomForm::OnHide>("OnHide"),
    EventProp<TCustomForm, &TCustomForm::OnActivate>("OnActivate"),
    EventProp<TCustomForm, &TCustomForm::OnDeactivate>("OnDeactivate"),
    EventProp<TCustomForm, &TCustomForm::OnPaint>("OnPaint"),
    EventProp<TCustomForm, &TCustomForm::OnClose>("OnClose"),
    EventProp<TCustomForm, &TCustomForm::OnCloseQuery>("OnCloseQuery"),
    EventProp<TCustomForm, &TCustomForm::OnHelp>("OnHelp"),
};
const TClassInfo TCustomForm::StaticClass{.ClassName = "TCustomForm", .Parent = &TWinControl::StaticClass,
                                          .Props = TCustomForm::Published,
                                          .Create = &ComponentFactory<TCustomForm>};
// TForm adds no properties of its own; its published ones are those of TCustomForm, reached
// through Parent.
const TClassInfo TForm::StaticClass{
    .ClassName = "TForm", .Parent = &TCustomForm::StaticClass, .Create = &ComponentFactory<TForm>};

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = csAcceptsControls | csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  FColor = clBtnFace;
  FBrush->SetColor(FColor);
  FParentFont = false;
  // Forms start hidden, unlike what a resource may ask for; the published Visible property has the
  // matching default of false, so a hidden form writes nothing.
  FVisible = false;
  FWidth = 320;
  FHeight = 240;
  CreateControlCanvas();
  // From here on other resources can refer to this form by name; the destructor has to undo it.
  RegisterGlobalComponent(this);
  if (Screen) Screen->AddForm(this);
}

// OnDestroy runs from Destroying (Free) only: by the time this destructor runs
// the derived form that usually holds the handler is already gone.
TCustomForm::~TCustomForm() {
  // If this form is the active one, RemoveForm also resets the active form to null, which fires
  // OnActiveFormChange.
  if (Screen) Screen->RemoveForm(this);
  UnregisterGlobalComponent(this);
}

// The order matters: the resource creates the components and connects the handlers, so OnCreate
// can be called only after it has been read. The answer of InitInheritedComponent is ignored, so a
// form without a resource still gets its OnCreate.
void TCustomForm::AfterConstruction() {
  TWinControl::AfterConstruction();
  InitInheritedComponent(this);
  DoCreate();
}

void TCustomForm::Destroying() {
  // OnDestroy runs before the inherited call, while the form's components can still be used.
  // FCreated keeps it from running for a form whose resource failed to load, and the csDestroying
  // test keeps a repeated call from firing it twice.
  if (FCreated && !HasState(csDestroying)) DoDestroy();
  TWinControl::Destroying();
}

void TCustomForm::DoCreate() {
  // Set before the handler runs, so a form whose OnCreate raises still gets its OnDestroy when it
  // is freed.
  FCreated = true;
  if (OnCreate) OnCreate(this);
}

void TCustomForm::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}

void TCustomForm::DoShow() {
  if (OnShow) OnShow(this);
}

void TCustomForm::DoHide() {
  if (OnHide) OnHide(this);
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  // Clears every reference to a component that is going away. The tests are independent because
  // one component can be held in several fields, as when the active control is also the focused
  // one.
  if (Operation != opRemove) return;
  if (AComponent == FMenu) FMenu = nullptr;
  if (AComponent == FObjectMenuItem) FObjectMenuItem = nullptr;
  if (AComponent == FWindowMenu) FWindowMenu = nullptr;
  if (AComponent == FActiveControl) FActiveControl = nullptr;
  if (AComponent == FFocusedControl) FFocusedControl = nullptr;
}

void TCustomForm::SetMenu(TMenu* V) {
  if (FMenu == V) return;
  // The free notification follows the reference: dropped for the old menu, requested for the new
  // one. Notification relies on it to clear FMenu when a menu owned by another component is freed.
  if (FMenu) FMenu->RemoveFreeNotification(this);
  FMenu = V;
  if (V) V->FreeNotification(this);
}

void TCustomForm::SetObjectMenuItem(TMenuItem* V) {
  if (FObjectMenuItem == V) return;
  if (FObjectMenuItem) FObjectMenuItem->RemoveFreeNotification(this);
  FObjectMenuItem = V;
  if (V) V->FreeNotification(this);
}

void TCustomForm::SetWindowMenu(TMenuItem* V) {
  if (FWindowMenu == V) return;
  if (FWindowMenu) FWindowMenu->RemoveFreeNotification(this);
  FWindowMenu = V;
  if (V) V->FreeNotification(this);
}

// Answers the frame's thickness on each side, not a rectangle in coordinates. With a window it is
// measured; before that it is predicted from the border style.
RECT TCustomForm::NonClientExtent() {
  if (FHandle) {
    RECT w, c;
    GetWindowRect(FHandle, &w);
    ::GetClientRect(FHandle, &c);
    POINT o{0, 0};
    ::ClientToScreen(FHandle, &o);
    // The client rectangle starts at 0, so c.right is its width. For a window from x = 100 to 420
    // whose client area starts at 104 and is 312 wide, the left side is 4 and the right side is
    // 420 - (104 + 312) = 4.
    return {o.x - w.left, o.y - w.top, w.right - (o.x + c.right), w.bottom - (o.y + c.bottom)};
  }
  // Matches WM_NCCALCSIZE, which gives a borderless or parented form its whole window as client
  // area.
  if (FBorderStyle == bsNone || FParent) return {0, 0, 0, 0};
  int frame = GetSystemMetrics(SM_CXSIZEFRAME);
  int caption = (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) ? kToolCaptionHeight : kCaptionHeight;
  return {frame, frame + caption, frame, frame};
}

RECT TCustomForm::GetClientRect() {
  if (FHandle) return TWinControl::GetClientRect();
  RECT nc = NonClientExtent();
  // With a size frame of 4, a sizeable form of 320 by 240 has a client area of 312 by 209, as 27
  // goes at the top and 4 at the bottom. A form smaller than its frame gets 0 instead of a
  // negative size.
  return {0, 0, std::max(0, FWidth - nc.left - nc.right), std::max(0, FHeight - nc.top - nc.bottom)};
}

void TCustomForm::SetFormClientWidth(int V) {
  // While loading, the value is only kept: the outer size depends on the frame, and BorderStyle
  // may still follow in the resource. Loaded applies it once all properties are set.
  if (HasState(csLoading)) {
    FPendingClientWidth = V;
    return;
  }
  SetClientWidth(V);
}

void TCustomForm::SetFormClientHeight(int V) {
  if (HasState(csLoading)) {
    FPendingClientHeight = V;
    return;
  }
  SetClientHeight(V);
}

void TCustomForm::Loaded() {
  TWinControl::Loaded();
  // A negative value means the resource gave no client size; 0 is a real size and is applied. Both
  // fields go back to -1 afterwards so that another Loaded does not resize the form again.
  if (FPendingClientWidth >= 0) SetClientWidth(FPendingClientWidth);
  if (FPendingClientHeight >= 0) SetClientHeight(FPendingClientHeight);
  FPendingClientWidth = FPendingClientHeight = -1;
}

void TCustomForm::SetBorderStyle(TFormBorderStyle V) {
  if (FBorderStyle == V) return;
  FBorderStyle = V;
  if (FHandle) {
    // The frame follows the new style at once.
    LONG style = GetWindowLong(FHandle, GWL_STYLE);
    // Swaps just the frame bits. The rest of the live style, such as the visible bit, has to
    // survive, so the result of CreateParams is masked in the same way before it is merged.
    style &= ~LONG(WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME | WS_BORDER);
    TCreateParams p;
    CreateParams(p);
    SetWindowLong(FHandle, GWL_STYLE, style | LONG(p.Style & (WS_CAPTION | WS_THICKFRAME | WS_DLGFRAME | WS_BORDER)));
    // SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE, which WndProc answers from the new
    // FBorderStyle. Without it the old client area would stay until the next resize.
    SetWindowPos(FHandle, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  }
}

void TCustomForm::SetFormStyle(TFormStyle V) {
  if (FFormStyle == V) return;
  FFormStyle = V;
  // Without a window there is nothing to change yet; CreateParams adds WS_EX_TOPMOST when it is
  // created.
  if (FHandle && !FParent)
    SetWindowPos(FHandle, V == fsStayOnTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// Chooses between three kinds of window: a child of another control keeps the inherited parameters
// apart from the class style, a form inside a foreign FParentWindow becomes a plain frameless
// child, and everything else is a top-level window styled by FBorderStyle.
void TCustomForm::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.WindowClass.style = CS_DBLCLKS;
  if (FParent) return;  // a child form is an ordinary child window
  if (FParentWindow) {
    Params.Style = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    return;
  }
  Params.Style = WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  Params.ExStyle &= ~DWORD(WS_EX_CONTROLPARENT);
  switch (FBorderStyle) {
    case bsNone: Params.Style |= WS_POPUP; break;
    case bsSingle:
    case bsToolWindow: Params.Style |= WS_CAPTION | WS_BORDER; break;
    case bsSizeable:
    case bsSizeToolWin: Params.Style |= WS_CAPTION | WS_THICKFRAME; break;
    case bsDialog:
      Params.Style |= WS_POPUP | WS_CAPTION | WS_DLGFRAME;
      Params.ExStyle |= WS_EX_DLGMODALFRAME;
      break;
  }
  if (FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) Params.ExStyle |= WS_EX_TOOLWINDOW;
  // The caption buttons belong to the title bar, so BorderIcons has no effect on a borderless
  // form.
  if (FBorderStyle != bsNone) {
    if (FBorderIcons & biSystemMenu) Params.Style |= WS_SYSMENU;
    if (FBorderIcons & biMinimize) Params.Style |= WS_MINIMIZEBOX;
    if (FBorderIcons & biMaximize) Params.Style |= WS_MAXIMIZEBOX;
  }
  if (FFormStyle == fsStayOnTop) Params.ExStyle |= WS_EX_TOPMOST;
  // Top-level forms are owned by the application's main window (the host's in a plugin).
  Params.WndParent = Application ? Application->MainFormHandle() : nullptr;
}

void TCustomForm::Show() {
  SetVisible(true);
  // SetVisible does nothing visible for a form that is already showing, so it is raised
  // separately; this lets Show bring a covered form to the front.
  if (FHandle && !FParent) SetZOrder(true);
}

void TCustomForm::Hide() { SetVisible(false); }

void TCustomForm::ShowNoActivate() {
  // CM_SHOWINGCHANGED reads this flag while SetVisible runs, to pick SW_SHOWNOACTIVATE. It must be
  // reset on the exception path too, or the next ordinary Show would not activate the form.
  FShowNoActivate = true;
  try {
    SetVisible(true);
  } catch (...) {
    FShowNoActivate = false;
    throw;
  }
  FShowNoActivate = false;
}

// Runs its own message loop until something sets FModalResult or the window is gone. In the second
// case the answer can still be mrNone, so callers should not take every return as a choice by the
// user.
TModalResult TCustomForm::ShowModal() {
  if (FVisible || FModal) throw EInvalidOperation("Cannot make a visible window modal");
  FModal = true;
  FModalResult = mrNone;
  try {
    Show();
    while (FModalResult == mrNone && FHandle) {
      MSG m;
      if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        // Idle work is repeated as long as Idle answers false; the thread sleeps in WaitMessage
        // once it answers true or there is no Application.
        bool done = Application ? Application->Idle() : true;
        if (done) WaitMessage();
        continue;
      }
      if (m.message == WM_QUIT) {
        // Leave the loop and let the outer one see the quit.
        PostQuitMessage(int(m.wParam));
        // A result already chosen is kept; otherwise quitting counts as cancelling.
        if (FModalResult == mrNone) FModalResult = mrCancel;
        break;
      }
      // A message that IsKeyMsg claims has been dealt with and must not be dispatched a second
      // time.
      if (!IsKeyMsg(m)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
      }
    }
  } catch (...) {
    // FModal is cleared before the form is hidden, here and on the normal path, so that an OnHide
    // handler finds the form no longer modal and it can be shown modally again.
    FModal = false;
    Hide();
    throw;
  }
  FModal = false;
  Hide();
  return FModalResult;
}

void TCustomForm::Close() {
  // A modal form only records the result here; ShowModal leaves its loop and hides the form.
  // OnCloseQuery and OnClose are not called in this case.
  if (FModal) {
    FModalResult = mrCancel;
    return;
  }
  bool canClose = true;
  if (OnCloseQuery) OnCloseQuery(this, canClose);
  if (!canClose) return;
  // OnCloseQuery can veto the closing; after that OnClose may change the action, which is to hide
  // unless the handler says otherwise.
  TCloseAction action = caHide;
  if (OnClose) OnClose(this, action);
  switch (action) {
    case caNone: break;
    case caHide: Hide(); break;
    case caMinimize: FWindowState = wsMinimized; break;
    case caFree: Release(); break;
  }
}

// Posted rather than done at once, so a form can release itself from one of its own handlers: the
// handler returns before WndProc receives CM_RELEASE and frees the form.
void TCustomForm::Release() { PostMessage(Handle(), CM_RELEASE, 0, 0); }

void TCustomForm::SetActiveControl(TWinControl* V) {
  if (FActiveControl == V) return;
  // The form itself is refused as well as controls outside it. Null is allowed and clears the
  // active control.
  if (V && (V == this || !ContainsControl(V)))
    throw EInvalidOperation("Invalid active control: not a child of the form");
  if (FActiveControl) FActiveControl->RemoveFreeNotification(this);
  FActiveControl = V;
  if (V) V->FreeNotification(this);
  // Keyboard focus moves now only if the form is active, loaded and the control has a window.
  // Otherwise the choice is just remembered, and WM_ACTIVATE applies it.
  if (V && FActive && !HasState(csLoading) && V->HandleAllocated()) ::SetFocus(V->WindowHandle());
}

bool TCustomForm::SetFocusedControl(TWinControl* Control) {
  if (FFocusedControl == Control) return true;
  if (FFocusedControl) FFocusedControl->RemoveFreeNotification(this);
  FFocusedControl = Control;
  if (Control) Control->FreeNotification(this);
  // The active control follows the focus, so that WM_ACTIVATE can later return to the same place.
  // Focus on the form itself, on nothing or on a control outside the form leaves the active
  // control as it was.
  if (Control && Control != this && FActiveControl != Control && ContainsControl(Control)) {
    if (FActiveControl) FActiveControl->RemoveFreeNotification(this);
    FActiveControl = Control;
    Control->FreeNotification(this);
  }
  return true;
}

void TCustomForm::MouseWheelHandler(TMessage& Message) {
  // The wheel goes to the focused control; a form that has the focus itself takes the inherited
  // path instead of sending the message back to itself.
  if (FFocusedControl && FFocusedControl != this)
    Message.Result = FFocusedControl->Perform(CM_MOUSEWHEEL, Message.WParam, Message.LParam);
  else
    TWinControl::MouseWheelHandler(Message);
}

void TCustomForm::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  TWinControl::GetChildren(Proc, Root);
  // Then the form's own components that sit in no control (menus, timers).
  if (Root == this) TComponent::GetChildren(Proc, Root);
}

void TCustomForm::Paint() {
  if (OnPaint) OnPaint(this);
}

void TCustomForm::PaintWindow(HDC DC) { PaintOnCanvas(DC); }

void TCustomForm::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCCALCSIZE: {
      if (FParent || FParentWindow || FBorderStyle == bsNone) {
        // No frame: the client area is the whole window.
        Message.Result = 0;
        return;
      }
      // Must give the same sides as the prediction in NonClientExtent.
      RECT nc{GetSystemMetrics(SM_CXSIZEFRAME), 0, GetSystemMetrics(SM_CXSIZEFRAME),
              GetSystemMetrics(SM_CXSIZEFRAME)};
      nc.top = nc.left + ((FBorderStyle == bsToolWindow || FBorderStyle == bsSizeToolWin) ? kToolCaptionHeight
                                                                                          : kCaptionHeight);
      // A nonzero WParam means LParam points to NCCALCSIZE_PARAMS, whose first rectangle is the
      // proposed window; otherwise it points to a plain RECT. Either one is turned into the client
      // area in place: with a size frame of 4, (100, 100, 420, 340) becomes (104, 127, 416, 336).
      RECT* r = Message.WParam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(Message.LParam)->rgrc[0]
                               : reinterpret_cast<RECT*>(Message.LParam);
      if (r) {
        r->left += nc.left;
        r->top += nc.top;
        // Keeps a window smaller than its frame from getting a client area with its right side
        // left of its left side.
        r->right = std::max(r->left, r->right - nc.right);
        r->bottom = std::max(r->top, r->bottom - nc.bottom);
      }
      Message.Result = 0;
      return;
    }
    case CM_SHOWINGCHANGED:
      // A form placed in another control is shown and hidden by the inherited code, without OnShow
      // or OnHide from here.
      if (FParent) break;
      if (FShowing) {
        // OnShow runs before the window appears, so a handler can still move or fill the form
        // without flicker. The handle is tested afterwards because the handler may have changed
        // it.
        DoShow();
        if (FHandle) {
          ShowWindow(FHandle, FShowNoActivate ? SW_SHOWNOACTIVATE : SW_SHOW);
          if (FFormStyle == fsStayOnTop && !FParentWindow)
            SetWindowPos(FHandle, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
      } else {
        DoHide();
        if (FHandle) ShowWindow(FHandle, SW_HIDE);
      }
      return;
    case WM_ACTIVATE: {
      bool active = LOWORD(Message.WParam) != WA_INACTIVE;
      // Set before any handler runs, because SetActiveControl reads it to decide whether to move
      // the focus at once.
      FActive = active;
      if (active) {
        if (Screen) Screen->SetActiveForm(this);
        if (OnActivate) OnActivate(this);
        // Comes after OnActivate so that an active control chosen by the handler is the one that
        // gets the focus.
        if (FActiveControl && FActiveControl->HandleAllocated()) ::SetFocus(FActiveControl->WindowHandle());
      } else if (OnDeactivate) {
        OnDeactivate(this);
      }
      DefaultHandler(Message);
      return;
    }
    case WM_CLOSE:
      Close();
      // The message is not passed on, since default handling would destroy the window; Close alone
      // decides what happens.
      Message.Result = 0;
      return;
    case CM_RELEASE:
      // The form no longer exists after this, so the code must return without reaching the
      // inherited WndProc.
      Free();
      return;
  }
  TWinControl::WndProc(Message);
}

// ---- Monitors ----

RECT TMonitor::BoundsRect() const {
  MONITORINFO mi;
  // An empty rectangle stands for a monitor the system no longer knows, for example one that was
  // unplugged.
  if (!GetMonitorInfo(FHandle, &mi)) return {};
  return mi.rcMonitor;
}

RECT TMonitor::WorkareaRect() const {
  MONITORINFO mi;
  if (!GetMonitorInfo(FHandle, &mi)) return {};
  return mi.rcWork;
}

bool TMonitor::Primary() const {
  MONITORINFO mi;
  return GetMonitorInfo(FHandle, &mi) && (mi.dwFlags & MONITORINFOF_PRIMARY);
}

int TMonitor::PixelsPerInch() const {
  UINT x = 0, y = 0;
  // Takes the horizontal value; when the monitor cannot be asked, the screen-wide value serves
  // instead.
  if (GetDpiForMonitor(FHandle, MDT_EFFECTIVE_DPI, &x, &y) == S_OK) return int(x);
  return GetScreenPixelsPerInch();
}

// ---- Screen ----

const TClassInfo TScreen::StaticClass{.ClassName = "TScreen", .Parent = &TComponent::StaticClass};

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {
  FDefaultCursor = LoadCursor(nullptr, IDC_ARROW);
  // The standard identifiers start with the system's cursors.
  const std::pair<TCursor, int> standard[] = {
      {crArrow, IDC_ARROW},       {crCross, IDC_CROSS},     {crIBeam, IDC_IBEAM},     {crSizeNESW, IDC_SIZENESW},
      {crSizeNS, IDC_SIZENS},     {crSizeNWSE, IDC_SIZENWSE}, {crSizeWE, IDC_SIZEWE}, {crUpArrow, IDC_UPARROW},
      {crHourGlass, IDC_WAIT},    {crNoDrop, IDC_NO},       {crHSplit, IDC_SIZEWE},   {crVSplit, IDC_SIZENS},
      {crSQLWait, IDC_WAIT},      {crNo, IDC_NO},           {crAppStart, IDC_APPSTARTING}, {crHelp, IDC_HELP},
      {crHandPoint, IDC_HAND},    {crSizeAll, IDC_SIZEALL}};
  // A cursor that fails to load gets no entry, and Cursors then answers the default one for it.
  for (auto [id, idc] : standard)
    if (HCURSOR h = LoadCursor(nullptr, idc)) FCursors[id] = h;
}

TScreen::~TScreen() {
  for (auto& [id, h] : FCursors) DestroyCursor(h);
  DestroyCursor(FDefaultCursor);
  for (TMonitor* m : FMonitors) delete m;
}

HCURSOR TScreen::Cursors(TCursor Index) const {
  // The null handle means no pointer at all, unlike an unknown index, which falls back to the
  // default cursor.
  if (Index == crNone) return nullptr;
  if (Index == crDefault) return FDefaultCursor;
  auto it = FCursors.find(Index);
  return it == FCursors.end() ? FDefaultCursor : it->second;
}

// The screen takes ownership of Handle: it is destroyed when replaced or when the screen goes. A
// null Handle removes the entry, or for crDefault brings back the arrow. crNone cannot be
// assigned.
void TScreen::SetCursors(TCursor Index, HCURSOR Handle) {
  if (Index == crNone) return;
  if (Index == crDefault) {
    HCURSOR old = FDefaultCursor;
    FDefaultCursor = Handle ? Handle : LoadCursor(nullptr, IDC_ARROW);
    if (old != FDefaultCursor) DestroyCursor(old);
    return;
  }
  auto it = FCursors.find(Index);
  if (it != FCursors.end()) {
    // Assigning the same handle again must stop here, or the cursor would be destroyed and then
    // stored.
    if (it->second == Handle) return;
    DestroyCursor(it->second);
    FCursors.erase(it);
  }
  if (Handle) FCursors[Index] = Handle;
}

void TScreen::SetCursor(TCursor Value) {
  if (Value == FCursor) return;
  FCursor = Value;
  if (Value == crDefault) {
    // Let the window under the pointer choose again.
    POINT p;
    GetCursorPos(&p);
    HWND h = WindowFromPoint(p);
    // Only a window of this thread is asked. Over any other window the code falls through and sets
    // the default cursor directly.
    if (h && GetWindowThreadProcessId(h, nullptr) == GetCurrentThreadId()) {
      // WM_SETCURSOR carries the hit-test code in its low word and the mouse message in its high
      // word, so the hit test has to be made first.
      LRESULT code = SendMessage(h, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
      SendMessage(h, WM_SETCURSOR, WPARAM(h), MAKELPARAM(int(code), WM_MOUSEMOVE));
      return;
    }
  }
  ::SetCursor(Cursors(Value));
}

int TScreen::PixelsPerInch() const { return GetScreenPixelsPerInch(); }
RECT TScreen::DesktopRect() const { return DesktopBounds(); }
int TScreen::DesktopLeft() const { return DesktopBounds().left; }
int TScreen::DesktopTop() const { return DesktopBounds().top; }
int TScreen::DesktopWidth() const { return DesktopBounds().Width(); }
int TScreen::DesktopHeight() const { return DesktopBounds().Height(); }
RECT TScreen::WorkAreaRect() const { return DesktopWorkArea(); }

// The size of the primary monitor alone, or 0 without monitors; DesktopWidth uses the desktop
// bounds instead.
int TScreen::Width() const {
  TMonitor* m = PrimaryMonitor();
  return m ? m->Width() : 0;
}

int TScreen::Height() const {
  TMonitor* m = PrimaryMonitor();
  return m ? m->Height() : 0;
}

namespace {
BOOL CollectMonitor(HMONITOR h, HDC, RECT*, LPARAM data) {
  reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(h);
  return TRUE;
}
}  // namespace

// Enumerates the monitors afresh and rebuilds FMonitors despite being const. Pointers obtained
// earlier may be deleted by this call, so callers should not keep them across it.
int TScreen::MonitorCount() const {
  std::vector<HMONITOR> handles;
  EnumDisplayMonitors(nullptr, nullptr, &CollectMonitor, LPARAM(&handles));
  // Objects of monitors that are still there stay the same.
  std::vector<TMonitor*> next;
  for (size_t i = 0; i < handles.size(); ++i) {
    auto it = std::find_if(FMonitors.begin(), FMonitors.end(), [&](TMonitor* m) { return m->Handle() == handles[i]; });
    // An object is reused only if its number is unchanged too. If monitor 0 of two is removed, the
    // other one moves from 1 to 0 and gets a new object, and both old objects are deleted below.
    if (it != FMonitors.end() && (*it)->MonitorNum() == int(i)) {
      next.push_back(*it);
      // Taken out of the old list so that the loop below deletes just the objects that were not
      // carried over.
      FMonitors.erase(it);
    } else {
      next.push_back(new TMonitor(handles[i], int(i)));
    }
  }
  for (TMonitor* m : FMonitors) delete m;
  FMonitors = std::move(next);
  return int(FMonitors.size());
}

TMonitor* TScreen::Monitors(int Index) const {
  // The call to MonitorCount also refreshes FMonitors, so the index is checked against the same
  // list that is read next.
  if (Index < 0 || Index >= MonitorCount()) throw EListError("Monitor index out of bounds");
  return FMonitors[size_t(Index)];
}

TMonitor* TScreen::MonitorOf(HMONITOR H) const {
  if (!H) return nullptr;
  // Refreshes the list once and then reads FMonitors directly; going through Monitors would
  // enumerate again on each step.
  int n = MonitorCount();
  for (int i = 0; i < n; ++i)
    if (FMonitors[size_t(i)]->Handle() == H) return FMonitors[size_t(i)];
  return nullptr;
}

TMonitor* TScreen::PrimaryMonitor() const {
  int n = MonitorCount();
  for (int i = 0; i < n; ++i)
    if (FMonitors[size_t(i)]->Primary()) return FMonitors[size_t(i)];
  // If no monitor reports itself as primary, the first one stands in; null means there are none.
  return n ? FMonitors[0] : nullptr;
}

namespace {
DWORD MonitorFlags(TMonitorDefaultTo d) {
  switch (d) {
    case mdNull: return MONITOR_DEFAULTTONULL;
    case mdPrimary: return MONITOR_DEFAULTTOPRIMARY;
    default: return MONITOR_DEFAULTTONEAREST;
  }
}
}  // namespace

TMonitor* TScreen::MonitorFromPoint(POINT Pt, TMonitorDefaultTo Default) const {
  return MonitorOf(::MonitorFromPoint(Pt, MonitorFlags(Default)));
}

TMonitor* TScreen::MonitorFromRect(const RECT& R, TMonitorDefaultTo Default) const {
  return MonitorOf(::MonitorFromRect(&R, MonitorFlags(Default)));
}

TMonitor* TScreen::MonitorFromWindow(HWND Handle, TMonitorDefaultTo Default) const {
  RECT r;
  // Without a usable window even mdNearest answers the primary monitor, as there is no rectangle
  // to measure from.
  if (!Handle || !GetWindowRect(Handle, &r)) return Default == mdNull ? nullptr : PrimaryMonitor();
  return MonitorFromRect(r, Default);
}

void TScreen::AddForm(TCustomForm* Form) {
  if (std::find(FForms.begin(), FForms.end(), Form) == FForms.end()) FForms.push_back(Form);
}

void TScreen::RemoveForm(TCustomForm* Form) {
  std::erase(FForms, Form);
  // Goes through the setter, so listeners hear that no form is active any more.
  if (FActiveCustomForm == Form) SetActiveForm(nullptr);
}

void TScreen::SetActiveControl(TWinControl* Control) {
  if (FActiveControl == Control) return;
  FActiveControl = Control;
  if (OnActiveControlChange) OnActiveControlChange(this);
}

void TScreen::SetActiveForm(TCustomForm* Form) {
  if (FActiveCustomForm == Form) return;
  FActiveCustomForm = Form;
  if (OnActiveFormChange) OnActiveFormChange(this);
}

// Clears the pointers directly and fires no change event, in contrast to RemoveForm. Screen asks
// for no free notifications, so a destroyed control must be reported here to avoid a dangling
// pointer.
void TScreen::ControlDestroyed(TControl* Control) {
  if (FActiveControl == Control) FActiveControl = nullptr;
  if (FActiveCustomForm == Control) FActiveCustomForm = nullptr;
}

// ---- Mouse ----

POINT TMouse::CursorPos() const {
  POINT p;
  GetCursorPos(&p);
  return p;
}

void TMouse::SetCursorPos(POINT P) { ::SetCursorPos(P.x, P.y); }

HWND TMouse::Capture() const { return GetCapture(); }

void TMouse::SetCapture(HWND Value) {
  if (Value)
    ::SetCapture(Value);
  else
    ReleaseCapture();
}

// Can be called repeatedly; existing objects are kept.
void FormsStartup() {
  if (!Screen) Screen = new TScreen(nullptr);
  if (!Mouse) Mouse = new TMouse;
}

void FormsCleanup() {
  delete Mouse;
  Mouse = nullptr;
  if (Screen) {
    TScreen* s = Screen;
    // Cleared before the object is freed, so a form destroyed during or after this finds no Screen
    // and skips RemoveForm.
    Screen = nullptr;
    s->Free();
  }
}

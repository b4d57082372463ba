#pragma once
// Controls: the windowless TControl, the windowed TWinControl, and the two
// painting bases TGraphicControl and TCustomControl. Every class handles its
// messages in WndProc with a switch and passes the rest to its base; the
// windowed control's default handler is the window's default procedure.
//
// The library's process-wide input state lives here too: the capture control
// (a windowless control capturing through its windowed parent) and the control
// under the mouse, from which enter/leave notifications and the application's
// hint are produced as the mouse moves.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Events.h"
#include "platform/classlib/Graphics.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/WinTypes.h"
#include "platform/winsys/Window.h"

class TCanvas;
class TControl;
class TWinControl;
class TCustomForm;
class TPopupMenu;

// ---- The library's messages (numbers in Messages.h) ----
// CM_HITTEST: lParam the point in control coordinates (MAKELPARAM); non-zero answer = hit.
// CM_CONTROLCHANGE: wParam the control, lParam non-zero when inserting.
// CM_VISIBLECHANGED: wParam the new visibility.
// CM_PARENTFONTCHANGED: wParam 1 when lParam carries the TFont*, else use the parent's.
// CM_PARENTCOLORCHANGED: wParam 1 when lParam carries the colour, else use the parent's.
// CM_MOUSEENTER/CM_MOUSELEAVE: lParam 0 at the control itself, the control when
//   passed on to its parents.
// CM_MOUSEWHEEL: wParam shift state (low word) and delta (high word), lParam the
//   screen point; non-zero answer = handled.
// CM_DIALOGKEY, CN_KEYDOWN, CN_KEYUP: wParam the key, lParam the key data;
//   non-zero answer = handled.

// The message record every WndProc takes.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

// ---- Shift state ----
using TShiftState = uint16_t;
inline constexpr TShiftState ssShift = 0x1;
inline constexpr TShiftState ssAlt = 0x2;
inline constexpr TShiftState ssCtrl = 0x4;
inline constexpr TShiftState ssLeft = 0x8;
inline constexpr TShiftState ssRight = 0x10;
inline constexpr TShiftState ssMiddle = 0x20;
inline constexpr TShiftState ssDouble = 0x40;
inline constexpr TShiftState ssTouch = 0x80;
inline constexpr TShiftState ssPen = 0x100;

// From a mouse message's MK flags, the Alt key and the message's extra
// information (touch and pen marks).
TShiftState MouseShiftState(WPARAM Keys, LPARAM ExtraInfo);
// From the keyboard state (Shift, Ctrl, Alt).
TShiftState KeyboardShiftState();
// The input source of a mouse message's extra information: 0x80 touch, 0x100
// pen, 0x300 pen eraser, 0 mouse.
int InputSourceFlags(LPARAM ExtraInfo);

enum TMouseButton { mbLeft, mbRight, mbMiddle };

// ---- Cursors ----
using TCursor = int16_t;
inline constexpr TCursor crDefault = 0;
inline constexpr TCursor crNone = -1;
inline constexpr TCursor crArrow = -2;
inline constexpr TCursor crCross = -3;
inline constexpr TCursor crIBeam = -4;
inline constexpr TCursor crSize = -22;
inline constexpr TCursor crSizeNESW = -6;
inline constexpr TCursor crSizeNS = -7;
inline constexpr TCursor crSizeNWSE = -8;
inline constexpr TCursor crSizeWE = -9;
inline constexpr TCursor crUpArrow = -10;
inline constexpr TCursor crHourGlass = -11;
inline constexpr TCursor crDrag = -12;
inline constexpr TCursor crNoDrop = -13;
inline constexpr TCursor crHSplit = -14;
inline constexpr TCursor crVSplit = -15;
inline constexpr TCursor crMultiDrag = -16;
inline constexpr TCursor crSQLWait = -17;
inline constexpr TCursor crNo = -18;
inline constexpr TCursor crAppStart = -19;
inline constexpr TCursor crHelp = -20;
inline constexpr TCursor crHandPoint = -21;
inline constexpr TCursor crSizeAll = -22;
extern const TIdentMap CursorIdents;

// ---- Control style and state ----
using TControlStyle = uint32_t;
inline constexpr TControlStyle csAcceptsControls = 1u << 0;
inline constexpr TControlStyle csCaptureMouse = 1u << 1;
inline constexpr TControlStyle csDesignInteractive = 1u << 2;
inline constexpr TControlStyle csClickEvents = 1u << 3;
inline constexpr TControlStyle csFramed = 1u << 4;
inline constexpr TControlStyle csSetCaption = 1u << 5;
inline constexpr TControlStyle csOpaque = 1u << 6;
inline constexpr TControlStyle csDoubleClicks = 1u << 7;
inline constexpr TControlStyle csFixedWidth = 1u << 8;
inline constexpr TControlStyle csFixedHeight = 1u << 9;
inline constexpr TControlStyle csNoDesignVisible = 1u << 10;
inline constexpr TControlStyle csReplicatable = 1u << 11;
inline constexpr TControlStyle csNoStdEvents = 1u << 12;
inline constexpr TControlStyle csDisplayDragImage = 1u << 13;
inline constexpr TControlStyle csReflector = 1u << 14;
inline constexpr TControlStyle csActionClient = 1u << 15;
inline constexpr TControlStyle csMenuEvents = 1u << 16;
inline constexpr TControlStyle csNeedsBorderPaint = 1u << 17;
inline constexpr TControlStyle csParentBackground = 1u << 18;
inline constexpr TControlStyle csPannable = 1u << 19;
inline constexpr TControlStyle csAlignWithMargins = 1u << 20;
inline constexpr TControlStyle csGestures = 1u << 21;
inline constexpr TControlStyle csTouch = 1u << 22;
// The variant's flag: the control does not cover what lies below it.
inline constexpr TControlStyle csQuickTransparent = 1u << 23;

using TControlState = uint32_t;
inline constexpr TControlState csLButtonDown = 1u << 0;
inline constexpr TControlState csClicked = 1u << 1;
inline constexpr TControlState csPalette = 1u << 2;
inline constexpr TControlState csReadingState = 1u << 3;
inline constexpr TControlState csAlignmentNeeded = 1u << 4;
inline constexpr TControlState csFocusing = 1u << 5;
inline constexpr TControlState csCreating = 1u << 6;
inline constexpr TControlState csPaintCopy = 1u << 7;
inline constexpr TControlState csCustomPaint = 1u << 8;
inline constexpr TControlState csDestroyingHandle = 1u << 9;
inline constexpr TControlState csDocking = 1u << 10;

// ---- Layout ----
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
extern const TIdentMap AlignIdents;
using TAnchors = uint8_t;
inline constexpr TAnchors akLeft = 1, akTop = 2, akRight = 4, akBottom = 8;
extern const TIdentMap AnchorIdents;

// Margins (Margins) and padding (Padding): four widths.
class TMargins : public TPersistent {
  TAMBER_CLASS(TMargins)
  explicit TMargins(int Default = 3) : FLeft(Default), FTop(Default), FRight(Default), FBottom(Default) {}
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Right() const { return FRight; }
  int Bottom() const { return FBottom; }
  void SetLeft(int V) { SetMargin(FLeft, V); }
  void SetTop(int V) { SetMargin(FTop, V); }
  void SetRight(int V) { SetMargin(FRight, V); }
  void SetBottom(int V) { SetMargin(FBottom, V); }
  void SetBounds(int ALeft, int ATop, int ARight, int ABottom);
  void Assign(TPersistent* Source) override;
  TNotifyEvent OnChange;

 private:
  void SetMargin(int& Field, int V);
  int FLeft, FTop, FRight, FBottom;
};

class TPadding : public TMargins {
  TAMBER_CLASS(TPadding)
  TPadding() : TMargins(0) {}
};

// The touch manager: kept and read back; no input drives it.
using TInteractiveGestures = uint8_t;  // igZoom 1, igPan 2, igRotate 4, igTwoFingerTap 8, igPressAndTap 16
using TInteractiveGestureOptions = uint16_t;
using TTabletOptions = uint16_t;
inline constexpr TInteractiveGestures igPressAndTap = 16;
inline constexpr TInteractiveGestureOptions igoParentPassthrough = 1u << 9;
inline constexpr TTabletOptions toFlickFallbackKeys = 1u << 6;
extern const TIdentMap InteractiveGestureIdents;
extern const TIdentMap InteractiveGestureOptionIdents;
extern const TIdentMap TabletOptionIdents;

class TTouchManager : public TPersistent {
  TAMBER_CLASS(TTouchManager)
  explicit TTouchManager(TControl* AControl) : FControl(AControl) {}
  TInteractiveGestures InteractiveGestures() const { return FInteractiveGestures; }
  void SetInteractiveGestures(TInteractiveGestures V) { FInteractiveGestures = V; }
  TInteractiveGestureOptions InteractiveGestureOptions() const { return FInteractiveGestureOptions; }
  void SetInteractiveGestureOptions(TInteractiveGestureOptions V) { FInteractiveGestureOptions = V; }
  // Tells the control (CM_TABLETOPTIONSCHANGED) when the options change.
  TTabletOptions TabletOptions() const { return FTabletOptions; }
  void SetTabletOptions(TTabletOptions V);
  void Assign(TPersistent* Source) override;

 private:
  static const TPropInfo Published[];
  TControl* FControl;
  TInteractiveGestures FInteractiveGestures = 0;
  TInteractiveGestureOptions FInteractiveGestureOptions = 0;
  TTabletOptions FTabletOptions = 0;
};

// A gesture as controls see it (TWinControl turns WM_GESTURE into DoGesture).
// GestureID is igiFirst + the system's gesture id; Location is in the
// receiving control's client coordinates; Flags are the gf bits; Distance is
// the zoom's finger distance or the pan's; Angle is the rotation in radians.
struct TGestureEventInfo {
  int GestureID = 0;
  POINT Location;
  int Flags = 0;
  int Distance = 0;
  double Angle = 0;
};
inline constexpr int igiFirst = 256;
inline constexpr int igiZoom = igiFirst + 3, igiPan = igiFirst + 4, igiRotate = igiFirst + 5,
                     igiTwoFingerTap = igiFirst + 6, igiPressAndTap = igiFirst + 7;
inline constexpr int gfBegin = 0x1, gfInertia = 0x2, gfEnd = 0x4;
struct TTouchInputInfo {
  int Count = 0;
  LPARAM Handle = 0;
};

// ---- Events ----
using TMouseEvent = TMethodRef<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = TMethodRef<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TMouseWheelEvent =
    TMethodRef<void(TObject* Sender, TShiftState Shift, int WheelDelta, POINT MousePos, bool& Handled)>;
using TContextPopupEvent = TMethodRef<void(TObject* Sender, POINT MousePos, bool& Handled)>;
using TGestureEvent = TMethodRef<void(TObject* Sender, const TGestureEventInfo& EventInfo, bool& Handled)>;
enum TMouseActivate { maDefault, maActivate, maActivateAndEat, maNoActivate, maNoActivateAndEat };
using TMouseActivateEvent = TMethodRef<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y,
                                            int HitTest, TMouseActivate& MouseActivate)>;
using TAlignPositionEvent = TMethodRef<void(TWinControl* Sender, TControl* Control, int& NewLeft, int& NewTop,
                                            int& NewWidth, int& NewHeight, RECT& AlignRect)>;
using TKeyEvent = TMethodRef<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TKeyPressEvent = TMethodRef<void(TObject* Sender, char16_t& Key)>;

// ---- TControl ----
class TControl : public TComponent {
  TAMBER_CLASS(TControl)
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // Message dispatch: WndProc handles by number and passes the rest to the
  // base; the end of the chain is DefaultHandler.
  virtual void WndProc(TMessage& Message);
  virtual void DefaultHandler(TMessage& Message);
  LRESULT Perform(UINT Msg, WPARAM WParam = 0, LPARAM LParam = 0);

  // Parent and geometry.
  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int V) { SetBounds(V, FTop, FWidth, FHeight); }
  void SetTop(int V) { SetBounds(FLeft, V, FWidth, FHeight); }
  void SetWidth(int V) { SetBounds(FLeft, FTop, V, FHeight); }
  void SetHeight(int V) { SetBounds(FLeft, FTop, FWidth, V); }
  RECT BoundsRect() const { return {FLeft, FTop, FLeft + FWidth, FTop + FHeight}; }
  void SetBoundsRect(const RECT& R) { SetBounds(R.left, R.top, R.Width(), R.Height()); }
  int ClientWidth() { return ClientRect().Width(); }
  int ClientHeight() { return ClientRect().Height(); }
  void SetClientWidth(int V);
  void SetClientHeight(int V);
  RECT ClientRect() { return GetClientRect(); }
  POINT ClientOrigin() const;  // screen position of the client origin
  POINT ClientToScreen(POINT P) const;
  POINT ScreenToClient(POINT P) const;
  // Client point of this control in the parent's client coordinates.
  POINT ClientToParent(POINT P, TWinControl* AParent = nullptr) const;

  bool Visible() const { return FVisible; }
  void SetVisible(bool V);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool V);
  // Visible and every parent up to a top-level or foreign-parented one visible.
  bool IsVisibleOnScreen() const;

  TControlStyle ControlStyle() const { return FControlStyle; }
  void SetControlStyle(TControlStyle V) { FControlStyle = V; }
  TControlState ControlState() const { return FControlState; }
  void SetControlState(TControlState V) { FControlState = V; }

  const std::string& Caption() const { return FText; }
  void SetCaption(const std::string& V) { SetText(V); }
  const std::string& Text() const { return FText; }
  virtual void SetText(const std::string& V);
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& V) { FHint = V; }
  bool ShowHint() const { return FShowHint; }
  void SetShowHint(bool V) { FShowHint = V; FParentShowHint = false; }
  bool ParentShowHint() const { return FParentShowHint; }
  void SetParentShowHint(bool V) { FParentShowHint = V; }
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor V);

  TColor Color() const { return FColor; }
  void SetColor(TColor V);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool V);
  TFont* Font() const { return FFont; }
  void SetFont(TFont* V) { FFont->Assign(V); }
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool V);
  TPopupMenu* PopupMenu() const { return FPopupMenu; }
  void SetPopupMenu(TPopupMenu* V);

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign V);
  TAnchors Anchors() const { return FAnchors; }
  void SetAnchors(TAnchors V) { FAnchors = V; }
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool V) { FAutoSize = V; }
  TMargins* Margins() const { return FMargins; }
  TTouchManager* Touch() const { return FTouch; }

  // The variant's members: every control has a canvas slot and a paint opacity.
  TCanvas* Canvas() const { return FCanvas; }
  int32_t PaintAlpha() const { return FPaintAlpha; }
  // Stores only; the control library's SetPaintAlpha decides what to repaint.
  void StorePaintAlpha(int32_t V) { FPaintAlpha = V; }

  // Mouse capture through the library's capture control.
  bool MouseCapture() const;
  void SetMouseCapture(bool V);

  // Bring to front / send to back among the parent's children.
  void BringToFront() { SetZOrder(true); }
  void SendToBack() { SetZOrder(false); }
  void Refresh() { Repaint(); }
  virtual void Repaint();

  // Scaling by M/D: bounds, margins and (unless ParentFont) the font height.
  void ScaleControl(int M, int D, bool ScaleFont = true) { ChangeScale(M, D, ScaleFont); }

  // The virtual operations the controls override, in the library's order.
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  virtual void Invalidate();
  // Invalidates the control's place in its parent's window.
  virtual void InvalidateControl(bool IsVisible, bool IsOpaque);
  virtual void Update();
  virtual void SetZOrder(bool TopMost);
  virtual RECT GetClientRect();
  virtual void RequestAlign();
  void Loaded() override;
  virtual void ChangeScale(int M, int D, bool ScaleFont);
  virtual void Resize();
  // The resize-constraint step: a control narrows the limits of interactive sizing.
  virtual void ConstrainedResize(int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight);
  virtual void Click();
  virtual void DblClick();
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, POINT MousePos);
  virtual bool DoMouseWheelDown(TShiftState Shift, POINT MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, POINT MousePos);
  // The wheel-handler step: the library hands the wheel to the parent form
  // (or the control itself) as CM_MOUSEWHEEL.
  virtual void MouseWheelHandler(TMessage& Message);
  virtual void DoContextPopup(POINT MousePos, bool& Handled);
  virtual void DoGesture(const TGestureEventInfo& EventInfo, bool& Handled);
  virtual void DoTouch(const TTouchInputInfo& Input, bool& Handled);
  // The variant's operations after DoTouch.
  virtual void Paint() = 0;
  // What the control paints fully opaque (control coordinates).
  virtual RECT GetRect_Opacity();
  // What the control's painting may touch (control coordinates).
  virtual RECT GetRect_Outside();
  // A new region of GetRect_Outside; the caller deletes it.
  virtual HRGN GetRgn_BaseClip();

  // Events.
  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseMoveEvent OnMouseMove;
  TMouseEvent OnMouseUp;
  TMouseWheelEvent OnMouseWheel;
  TNotifyEvent OnMouseEnter;
  TNotifyEvent OnMouseLeave;
  TContextPopupEvent OnContextPopup;
  TGestureEvent OnGesture;
  TNotifyEvent OnResize;
  TMouseActivateEvent OnMouseActivate;

  // Stored rules of the resource writer: Color and Font only when not inherited.
  bool ParentColorStoredColor() const;
  bool ParentFontStoredFont() const;

  bool HasParent() const override { return true; }
  TComponent* GetParentComponent() const override;
  void SetParentComponent(TComponent* Value) override;
  void Destroying() override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void FontChanged(TObject* Sender);
  virtual void VisibleChanging() {}
  bool IsControlStyle(TControlStyle S) const { return (FControlStyle & S) != 0; }
  // Installs a plain control canvas in FCanvas (the painting bases and forms).
  void CreateControlCanvas();
  // Paint with the canvas attached to DC for the call; nothing without a DC or
  // while destroying.
  void PaintOnCanvas(HDC DC);

  TCanvas* FCanvas = nullptr;   // owned; freed with the control
  int32_t FPaintAlpha = 256;    // 256 and more opaque, 1..255 translucent, 0 and less hidden
  TWinControl* FParent = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  TControlStyle FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
  TControlState FControlState = 0;
  bool FVisible = true;
  bool FEnabled = true;
  std::string FText;
  std::string FHint;
  bool FShowHint = false;
  bool FParentShowHint = true;
  TCursor FCursor = crDefault;
  TColor FColor = clWindow;
  bool FParentColor = false;
  TFont* FFont;
  bool FParentFont = true;
  TPopupMenu* FPopupMenu = nullptr;
  TAlign FAlign = alNone;
  TAnchors FAnchors = akLeft | akTop;
  bool FAutoSize = false;
  TMargins* FMargins;
  TTouchManager* FTouch;

 private:
  static const TPropInfo Published[];
  friend class TWinControl;
  void HandleMouseMessage(TMessage& Message);
  void DoMouseDown(TMessage& Message, TMouseButton Button, TShiftState Extra);
  void DoMouseUp(TMessage& Message, TMouseButton Button);
  void HandleContextMenu(TMessage& Message);
};

// ---- TWinControl ----
// What CreateParams fills in before the window is made.
struct TCreateParams {
  std::string Caption;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  int X = 0, Y = 0, Width = 0, Height = 0;
  HWND WndParent = nullptr;
  void* Param = nullptr;
  WNDCLASS WindowClass;
  std::string WinClassName;
};

class TWinControl : public TControl {
  TAMBER_CLASS(TWinControl)
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;
  void Destroying() override;

  void WndProc(TMessage& Message) override;
  // The window's default procedure.
  void DefaultHandler(TMessage& Message) override;

  // The window: created on first need (needs a parent with a window, a
  // parent window, or being top-level).
  HWND Handle();
  HWND WindowHandle() const { return FHandle; }
  bool HandleAllocated() const { return FHandle != nullptr; }
  void HandleNeeded();
  // Destroys the window (and its children's); the control stays.
  void DestroyHandle();
  // A foreign or other window this control lives in when it has no parent control.
  HWND ParentWindow() const { return FParentWindow; }
  void SetParentWindow(HWND Value);
  bool Showing() const { return FShowing; }

  // Children: the windowless ones, then the windowed ones, each in z-order
  // (first = bottom-most).
  int ControlCount() const { return int(FControls.size() + FWinControls.size()); }
  TControl* Controls(int Index) const;
  void InsertControl(TControl* AControl);
  void RemoveControl(TControl* AControl);
  bool ContainsControl(TControl* Control) const;

  // The top-most visible child at a client point; windowless children answer
  // through CM_HITTEST, disabled ones only with AllowDisabled. AllLevels
  // descends into windowed children.
  TControl* ControlAtPos(POINT Pos, bool AllowDisabled, bool AllowWinControls = false,
                         bool AllLevels = false);
  // Sends the message to every child.
  void Broadcast(TMessage& Message);
  void NotifyControls(UINT Msg);

  // Aligning (no control on the path is aligned; the nesting lock is kept).
  void DisableAlign() { ++FAlignLevel; }
  void EnableAlign();
  void Realign() { AlignControls(nullptr, ClientRectOrBounds()); }
  bool AlignDisabled() const { return FAlignLevel > 0; }
  virtual void AlignControls(TControl* AControl, RECT Rect);

  // Focus.
  virtual bool CanFocus();
  bool Focused() const;
  virtual void SetFocus();
  bool TabStop() const { return FTabStop; }
  void SetTabStop(bool V) { FTabStop = V; }
  int TabOrder() const;
  void GetTabOrderList(std::vector<TWinControl*>& List);

  void ScaleBy(int M, int D) { ChangeScale(M, D, true); }
  TPadding* Padding() const { return FPadding; }
  bool DockSite() const { return FDockSite; }
  void SetDockSite(bool V) { FDockSite = V; }
  // The background brush (its colour follows Color).
  TBrush* Brush() const { return FBrush; }
  int StoredTabOrder() const { return FTabOrder; }
  void SetTabOrder(int V) { FTabOrder = V; }

  // Control extents: the union of the visible children's bounds.
  virtual RECT GetControlExtents();

  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void Invalidate() override;
  void Update() override;
  void Repaint() override;
  void SetZOrder(bool TopMost) override;
  RECT GetClientRect() override;
  void ChangeScale(int M, int D, bool ScaleFont) override;
  void Paint() override {}
  void SetText(const std::string& V) override;

  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnEnter;
  TNotifyEvent OnExit;
  TAlignPositionEvent OnAlignPosition;
  // Docking events: kept, never fired (nothing docks).
  TMethodRef<void(TObject* Sender, TObject* Source, int X, int Y)> OnDockDrop;
  TMethodRef<void(TObject* Sender, TObject* Source, int X, int Y, int State, bool& Accept)> OnDockOver;
  TMethodRef<void(TObject* Sender, TControl* Client, TWinControl* NewTarget, bool& Allow)> OnUnDock;
  TMethodRef<void(TObject* Sender, TControl* DockClient, RECT& InfluenceRect, POINT MousePos, bool& CanDock)>
      OnGetSiteInfo;

  void Loaded() override;
  // The resource writer nests the children this root owns, in z-order.
  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

 protected:
  // Top-level capable controls (forms) show and make windows without a parent.
  virtual bool IsTopLevelControl() const { return false; }
  virtual void CreateParams(TCreateParams& Params);
  virtual void CreateWnd();
  virtual void CreateWindowHandle(const TCreateParams& Params);
  virtual void DestroyWnd();
  // Painting: PaintWindow paints the control's own background/content into a
  // DC; PaintControls paints the windowless children on top.
  virtual void PaintWindow(HDC DC);
  void PaintControls(HDC DC, TControl* First);
  void PaintHandler(TMessage& Message);
  // Keys: the control's own key handling (fires the events); answers true
  // when the key was consumed (set to 0).
  virtual void KeyDown(WORD& Key, TShiftState Shift);
  virtual void KeyUp(WORD& Key, TShiftState Shift);
  virtual void KeyPress(char16_t& Key);
  bool DoKeyDown(TMessage& Message);
  bool DoKeyUp(TMessage& Message);
  bool DoKey(TMessage& Message, void (TWinControl::*Handler)(WORD&, TShiftState));
  // Reads the window's position back into the bounds.
  void UpdateBounds();
  void UpdateShowing();
  void UpdateControlState();
  RECT ClientRectOrBounds();

  HWND FHandle = nullptr;
  HWND FParentWindow = nullptr;
  bool FShowing = false;
  std::vector<TControl*> FControls;        // windowless children
  std::vector<TWinControl*> FWinControls;  // windowed children
  TBrush* FBrush;
  int FTabOrder = -1;
  int FAlignLevel = 0;
  bool FTabStop = false;
  bool FDockSite = false;
  TPadding* FPadding;

 private:
  static const TPropInfo Published[];
  friend class TControl;
  static LRESULT InitWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  bool IsControlMouseMsg(TMessage& Message);
  void RouteMouseEnterLeave(TMessage& Message);
  // WndProc's handlers, one per message.
  bool WMControlMouse(TMessage& Message);
  void WMEraseBkgnd(TMessage& Message);
  void WMWindowPosChanged(TMessage& Message);
  void WMSize(TMessage& Message);
  void WMCaptureChanged(TMessage& Message);
  void WMMouseLeave(TMessage& Message);
  void WMSetCursor(TMessage& Message);
  void WMContextMenu(TMessage& Message);
  // The gesture to the windowless child under it (or this control), passed on
  // to the parent while unhandled and the control lets it through.
  void WMGesture(TMessage& Message);
  void WMMouseActivate(TMessage& Message);
  void WMGetMinMaxInfo(TMessage& Message);
  void WMSetFocus(TMessage& Message);
  void WMKillFocus(TMessage& Message);
  void WMKeyDown(TMessage& Message);
  void WMKeyUp(TMessage& Message);
  void WMChar(TMessage& Message);
  void CNKeyDown(TMessage& Message);
  void CMShowingChanged(TMessage& Message);
  void CMEnabledChanged(TMessage& Message);
  void CMColorChanged(TMessage& Message);
  void CMFontChanged(TMessage& Message);
  void CMParentShowHintChanged(TMessage& Message);
  void CMCursorChanged(TMessage& Message);
  void WMNCDestroy(TMessage& Message);
  void Insert(TControl* AControl);
  void Remove(TControl* AControl);
};

// A windowless control with a canvas of its own.
class TGraphicControl : public TControl {
  TAMBER_CLASS(TGraphicControl)
  explicit TGraphicControl(TComponent* AOwner);
  void WndProc(TMessage& Message) override;
  void Paint() override {}
};

// A windowed control with a canvas, painted through Paint.
class TCustomControl : public TWinControl {
  TAMBER_CLASS(TCustomControl)
  explicit TCustomControl(TComponent* AOwner);
  void Paint() override {}

 protected:
  void PaintWindow(HDC DC) override;
};

// ---- Library-wide lookups and input state ----
// The control bound to a window of this library, or none.
TWinControl* FindControl(HWND Handle);
// The control under a screen point: the window there, then its windowless
// (and, AllLevels, windowed) children by hit test.
TControl* FindDragTarget(POINT Pos, bool AllowDisabled);
TControl* FindVCLWindow(POINT Pos);
// The windowless control capturing the mouse through its parent's window, or
// the windowed control whose window holds the capture.
TControl* GetCaptureControl();
void SetCaptureControl(TControl* Control);
// The control last found under the mouse by movement.
TControl* GetMouseControl();
// Makes NewControl the control under the pointer; sends CM_MOUSELEAVE to the
// old one, CM_MOUSEENTER to the new one, and, while the application's idle
// hint tracking is on, updates its hint and hint control.
void UpdateMouseControl(TControl* NewControl);
// The hint that applies to a control: its own, else its nearest parent's.
std::string GetHint(TControl* Control);

// The form a control sits in (nearest form parent) / its top-most form.
TCustomForm* GetParentForm(TControl* Control, bool TopForm = true);
TCustomForm* ValidParentForm(TControl* Control, bool TopForm = true);
// The form that owns the control (walking owners).
TCustomForm* GetOwnerForm(TComponent* Component);

// Key-message pre-processing of the library: reflects WM_KEYDOWN..WM_KEYLAST
// to the focused control of this library as CN_* (CN_BASE + message) before
// dispatch. Answers true when the control handled it (the message is then not
// dispatched). The module's message pump calls it.
bool IsKeyMsg(MSG& Msg);

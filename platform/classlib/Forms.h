#pragma once
// Forms (top-level windowed controls read from their class's resource), the
// Screen object (cursor table, current cursor, density, desktop, monitors,
// active form and control) and the Mouse object (pointer and capture).
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/classlib/Controls.h"
#include "platform/winsys/WinTypes.h"

class TMenu;
class TMenuItem;

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter,
                 poMainFormCenter, poOwnerFormCenter };
enum TDefaultMonitor { dmDesktop, dmPrimary, dmMainForm, dmActiveForm };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
using TBorderIcons = uint8_t;  // biSystemMenu 1, biMinimize 2, biMaximize 4, biHelp 8
inline constexpr TBorderIcons biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;
enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TModalResult = int;
inline constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2;

extern const TIdentMap FormBorderStyleIdents;
extern const TIdentMap FormStyleIdents;
extern const TIdentMap PositionIdents;
extern const TIdentMap DefaultMonitorIdents;
extern const TIdentMap WindowStateIdents;
extern const TIdentMap BorderIconIdents;

using TCloseEvent = TMethodRef<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = TMethodRef<void(TObject* Sender, bool& CanClose)>;

class TCustomForm : public TWinControl {
  TAMBER_CLASS(TCustomForm)
  explicit TCustomForm(TComponent* AOwner);
  ~TCustomForm() override;

  // Reads the class's resources, then runs OnCreate; OldCreateOrder is kept
  // only, as for data modules (DataModule.h).
  void AfterConstruction() override;
  void Destroying() override;
  void WndProc(TMessage& Message) override;

  TFormBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TFormBorderStyle V);
  TFormStyle FormStyle() const { return FFormStyle; }
  void SetFormStyle(TFormStyle V);
  TBorderIcons BorderIcons() const { return FBorderIcons; }
  void SetBorderIcons(TBorderIcons V) { FBorderIcons = V; }
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition V) { FPosition = V; }
  TDefaultMonitor DefaultMonitor() const { return FDefaultMonitor; }
  void SetDefaultMonitor(TDefaultMonitor V) { FDefaultMonitor = V; }
  TWindowState WindowState() const { return FWindowState; }
  void SetWindowState(TWindowState V) { FWindowState = V; }
  const std::string& HelpFile() const { return FHelpFile; }
  void SetHelpFile(const std::string& V) { FHelpFile = V; }
  bool KeyPreview() const { return FKeyPreview; }
  void SetKeyPreview(bool V) { FKeyPreview = V; }
  TMenu* Menu() const { return FMenu; }
  void SetMenu(TMenu* V);
  TMenuItem* ObjectMenuItem() const { return FObjectMenuItem; }
  void SetObjectMenuItem(TMenuItem* V);
  TMenuItem* WindowMenu() const { return FWindowMenu; }
  void SetWindowMenu(TMenuItem* V);
  int TextHeight() const { return FTextHeight; }
  void SetTextHeight(int V) { FTextHeight = V; }
  // No automatic scaling happens; both are kept.
  bool Scaled() const { return FScaled; }
  void SetScaled(bool V) { FScaled = V; }
  int PixelsPerInch() const { return FPixelsPerInch; }
  void SetPixelsPerInch(int V) { FPixelsPerInch = V; }
  bool OldCreateOrder() const { return FOldCreateOrder; }
  void SetOldCreateOrder(bool V) { FOldCreateOrder = V; }
  bool ScreenSnap() const { return FScreenSnap; }
  void SetScreenSnap(bool V) { FScreenSnap = V; }
  int SnapBuffer() const { return FSnapBuffer; }
  void SetSnapBuffer(int V) { FSnapBuffer = V; }
  // Read from resources before the window exists: kept until loading ends.
  void SetFormClientWidth(int V);
  void SetFormClientHeight(int V);
  int FormClientWidth() const { return const_cast<TCustomForm*>(this)->ClientWidth(); }
  int FormClientHeight() const { return const_cast<TCustomForm*>(this)->ClientHeight(); }

  // Show and hide; ShowNoActivate shows without taking the activation.
  void Show();
  void Hide();
  void ShowNoActivate();
  // A modal loop until ModalResult is set (or the window goes).
  virtual TModalResult ShowModal();
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult V) { FModalResult = V; }
  bool IsModal() const { return FModal; }
  // OnCloseQuery, then OnClose's action: hide (default), free (deferred), none.
  void Close();
  // Frees the form once the messages waiting for it have been handled.
  void Release();

  TWinControl* ActiveControl() const { return FActiveControl; }
  void SetActiveControl(TWinControl* V);
  // The focused control changed (called by the focus messages).
  virtual bool SetFocusedControl(TWinControl* Control);
  TWinControl* FocusedControl() const { return FFocusedControl; }
  bool Active() const { return FActive; }

  void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) override;

  // The form's own wheel handling: the focused control gets CM_MOUSEWHEEL.
  void MouseWheelHandler(TMessage& Message) override;

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnPaint;
  TCloseEvent OnClose;
  TCloseQueryEvent OnCloseQuery;
  TMethodRef<bool(TObject* Sender, WORD Command, intptr_t Data, bool& CallHelp)> OnHelp;

 protected:
  bool IsTopLevelControl() const override { return true; }
  void CreateParams(TCreateParams& Params) override;
  void Loaded() override;
  void Paint() override;
  void PaintWindow(HDC DC) override;
  virtual void DoCreate();
  virtual void DoDestroy();
  virtual void DoShow();
  virtual void DoHide();
  // Frame widths the border style gives (estimated before the window exists).
  RECT NonClientExtent();
  RECT GetClientRect() override;

  TFormBorderStyle FBorderStyle = bsSizeable;
  TFormStyle FFormStyle = fsNormal;
  TBorderIcons FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition FPosition = poDesigned;
  TDefaultMonitor FDefaultMonitor = dmActiveForm;
  TWindowState FWindowState = wsNormal;
  std::string FHelpFile;
  bool FKeyPreview = false;
  TMenu* FMenu = nullptr;
  TMenuItem* FObjectMenuItem = nullptr;
  TMenuItem* FWindowMenu = nullptr;
  int FTextHeight = 13;
  bool FScaled = true;
  int FPixelsPerInch = 96;
  bool FOldCreateOrder = false;
  bool FScreenSnap = false;
  int FSnapBuffer = 10;
  TModalResult FModalResult = mrNone;
  bool FModal = false;
  bool FShowNoActivate = false;
  TWinControl* FActiveControl = nullptr;
  TWinControl* FFocusedControl = nullptr;
  bool FActive = false;

  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  static const TPropInfo Published[];
  bool FCreated = false;
  int FPendingClientWidth = -1, FPendingClientHeight = -1;
};

class TForm : public TCustomForm {
  TAMBER_CLASS(TForm)
  explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

// ---- Monitors ----
class TMonitor {
 public:
  explicit TMonitor(HMONITOR Handle, int Num) : FHandle(Handle), FMonitorNum(Num) {}
  HMONITOR Handle() const { return FHandle; }
  int MonitorNum() const { return FMonitorNum; }
  RECT BoundsRect() const;
  RECT WorkareaRect() const;
  bool Primary() const;
  int Left() const { return BoundsRect().left; }
  int Top() const { return BoundsRect().top; }
  int Width() const { return BoundsRect().Width(); }
  int Height() const { return BoundsRect().Height(); }
  int PixelsPerInch() const;

 private:
  HMONITOR FHandle;
  int FMonitorNum;
};

enum TMonitorDefaultTo { mdNearest, mdNull, mdPrimary };

// ---- Screen ----
class TScreen : public TComponent {
  TAMBER_CLASS(TScreen)
  explicit TScreen(TComponent* AOwner = nullptr);
  ~TScreen() override;

  // The cursor table: an identifier without a cursor of its own answers the
  // library's default cursor; crNone answers none (hidden). Installing a
  // cursor hands it to the screen, which destroys the one it replaces.
  HCURSOR Cursors(TCursor Index) const;
  void SetCursors(TCursor Index, HCURSOR Handle);
  // Whether the identifier has a cursor of its own.
  bool HasCursor(TCursor Index) const { return FCursors.count(Index) != 0; }
  HCURSOR DefaultCursor() const { return FDefaultCursor; }

  // The cursor forced on every control; crDefault lets controls choose.
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);

  int PixelsPerInch() const;
  int DesktopLeft() const;
  int DesktopTop() const;
  int DesktopWidth() const;
  int DesktopHeight() const;
  RECT DesktopRect() const;
  RECT WorkAreaRect() const;
  int WorkAreaWidth() const { return WorkAreaRect().Width(); }
  int WorkAreaHeight() const { return WorkAreaRect().Height(); }
  int Width() const;   // primary monitor
  int Height() const;

  // From the desktop configuration at each call; a monitor's object stays the
  // same while the configuration keeps that monitor.
  int MonitorCount() const;
  TMonitor* Monitors(int Index) const;
  TMonitor* PrimaryMonitor() const;
  TMonitor* MonitorFromPoint(POINT Pt, TMonitorDefaultTo Default = mdNearest) const;
  TMonitor* MonitorFromRect(const RECT& R, TMonitorDefaultTo Default = mdNearest) const;
  TMonitor* MonitorFromWindow(HWND Handle, TMonitorDefaultTo Default = mdNearest) const;

  TWinControl* ActiveControl() const { return FActiveControl; }
  TCustomForm* ActiveCustomForm() const { return FActiveCustomForm; }
  TCustomForm* ActiveForm() const { return FActiveCustomForm; }
  int FormCount() const { return int(FForms.size()); }
  TCustomForm* Forms(int Index) const { return FForms.at(size_t(Index)); }
  int CustomFormCount() const { return FormCount(); }
  TCustomForm* CustomForms(int Index) const { return Forms(Index); }

  TNotifyEvent OnActiveControlChange;
  TNotifyEvent OnActiveFormChange;

  // Kept by forms and the focus messages.
  void AddForm(TCustomForm* Form);
  void RemoveForm(TCustomForm* Form);
  void SetActiveControl(TWinControl* Control);
  void SetActiveForm(TCustomForm* Form);
  // Clears references to a control that goes.
  void ControlDestroyed(TControl* Control);

 private:
  TMonitor* MonitorOf(HMONITOR H) const;
  std::map<TCursor, HCURSOR> FCursors;
  HCURSOR FDefaultCursor = nullptr;
  TCursor FCursor = crDefault;
  mutable std::vector<TMonitor*> FMonitors;
  TWinControl* FActiveControl = nullptr;
  TCustomForm* FActiveCustomForm = nullptr;
  std::vector<TCustomForm*> FForms;
};

// ---- Mouse ----
class TMouse {
 public:
  POINT CursorPos() const;
  void SetCursorPos(POINT P);
  // The window holding the mouse capture, none when no window does.
  HWND Capture() const;
  void SetCapture(HWND Value);
  bool IsDragging() const { return false; }
  int DragThreshold() const { return FDragThreshold; }
  void SetDragThreshold(int V) { FDragThreshold = V; }
  bool WheelPresent() const { return true; }

 private:
  int FDragThreshold = 5;
};

// The module's Screen and Mouse objects; none before FormsStartup and after
// FormsCleanup. The library works without them (default cursor, no active
// form bookkeeping).
extern TScreen* Screen;
extern TMouse* Mouse;
void FormsStartup();
void FormsCleanup();

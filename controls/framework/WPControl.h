#pragma once
// Panels and forms built on the Quick base controls: TWPControl (a windowed
// panel with a colour or tiled wallpaper background and an optional frame),
// TWPControlForm (that panel as a window root that can live in a window of
// someone else, such as the host's plugin window), the form core
// TCustomWPForm and the base of plugin editor forms TPluginSupportForm.
// Framed, sizable and vector-drawn forms build on TCustomWPForm elsewhere.
#include <cstdint>

#include "controls/framework/QuickControls.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/Forms.h"

// ---- Options
enum TWPControlOption : uint8_t {
  wpPlainBackground,
  wpNoFlickerSizing,
  wpWheelOnCapture,
  wpSnapChildren,
  wpNoBorderAnimOnShow,
  wpNoFocusAnim,
  wpNoGlass,
  wpNoBlur,
  wpNoMaximizedBorder,
  wpSnapHResize,
  wpSnapVResize,
  wpMovable,
  wpNoMoveFromClient,
};
using TWPControlOptions = uint16_t;
constexpr TWPControlOptions WPOpt(TWPControlOption o) { return TWPControlOptions(1u << o); }
extern const TIdentMap WPControlOptionIdents;

class TWPControl;

// The nine-slice layout of a wallpaper.
struct TWallpaperSlices {
  TDIBmp* Bitmap = nullptr;  // not owned
  RECT Border{};             // fixed left, top, right, bottom strips of the bitmap
  POINT Origin{};            // the bitmap's top-left relative to the client origin
  TWPControl* Owner = nullptr;
};

// Tiles the slices over Area (never stretched), drawing only inside Clip.
void DrawWallpaperSlices(const TWallpaperSlices& S, TDIB* Dest, const RECT& Area, const RECT& Clip, int Opacity);
void DrawWallpaperSlicesToDC(const TWallpaperSlices& S, HDC DC, const RECT& Area, const RECT& Clip);
// WM_NCCALCSIZE of a frame of its own: the client rectangle shrinks by Border
// (never below empty); the answer is 0.
void ShrinkNCCalcSize(TMessage& Message, const RECT& Border);
// The panel frame in a window's non-client area outside Border: the slices
// over the whole window when given, else Outlines nested black outlines, a
// one-pixel bevel of FrameShades and FrameColor. With a real Update region
// only its part outside the client area is painted.
void PaintPanelFrame(HWND Window, const RECT& Border, const TWallpaperSlices* Slices, TColor FrameColor,
                     int Outlines, HRGN Update);
// The two frame shades of a colour: each channel plus / minus
// round(86 * luma / 256), saturated.
void FrameShades(TColor Color, TColor& Light, TColor& Dark);

class TWPControl : public TExtraQuickCustomControl {
  TAMBER_CLASS(TWPControl)
  explicit TWPControl(TComponent* AOwner);
  ~TWPControl() override;

  TDIBmp* WallPaper() const { return FWallPaper; }
  // Copies the bitmap.
  void SetWallPaper(TDIBmp* Value);
  TWPControlOptions Options() const { return FOptions; }
  void SetOptions(TWPControlOptions V) { FOptions = V; }
  const RECT& WindowBorder() const { return FWindowBorder; }
  void SetWindowBorder(const RECT& R);
  const RECT& Border() const { return FSlices.Border; }
  void SetBorder(const RECT& R);
  const TWallpaperSlices& Slices() const { return FSlices; }

  TNotifyEvent OnMove;
  TNotifyEvent OnPaint;

  void Paint() override;
  void WndProc(TMessage& Message) override;
  void ChangeScale(int M, int D, bool ScaleFont) override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void WallPaperChanged(TObject* Sender);
  void PaintFrame(HRGN Update);
  // Child forms that touch an edge follow it when the panel is resized.
  void SnapChildren(const RECT& OldBounds, const RECT& NewBounds);

  TDIBmp* FWallPaper;
  TWPControlOptions FOptions = 0;
  RECT FWindowBorder{};
  TWallpaperSlices FSlices;

 private:
  static const TPropInfo Published[];
};

// The process-wide switch that suspends child snapping (set by whoever moves
// many children at once).
extern bool SuspendSnapping;

class TWPControlForm : public TWPControl {
  TAMBER_CLASS(TWPControlForm)
  explicit TWPControlForm(TComponent* AOwner);

  // Hands the process display metrics to the panel's subtree and, above 96
  // pixels per inch, scales it once.
  void ApplyDispMetrics();
  // Keys typed here reach the window the panel lives in (key code 0 does not).
  void ForwardKeyToParentWindow(TMessage& Message);

  void WndProc(TMessage& Message) override;
  void MouseWheelHandler(TMessage& Message) override;

 protected:
  bool FForwardingWheel = false;
  // The key went through the panel's own handling as CN_KEYDOWN/CN_KEYUP
  // already: its WM_KEYDOWN/WM_KEYUP does not fire the key events again.
  bool FKeyHandled = false;
};

// Hands new metrics to every Quick canvas from Control down.
void SetDispMetricsOfTree(TControl* Control, TDispMetrics* Metrics);
// Moves a windowed control into a window of anyone's (shown) or, with no
// window, hides it and takes it out of its parent.
void AttachToWindow(TWinControl* Control, HWND Window);
// The parent window becomes the control's window when one is given, else Window.
void AttachToControlWindow(TWinControl* Control, HWND Window, TWinControl* WindowControl);

// ---- Forms
// Posted to a child form sized without flicker: its handler releases the
// parent locked against redrawing and updates it.
inline constexpr UINT WM_WPENDSIZING = 0x56C;

class TCustomWPForm : public TForm, public IQuickFlagsForm {
  TAMBER_CLASS(TCustomWPForm)
  explicit TCustomWPForm(TComponent* AOwner);
  ~TCustomWPForm() override;

  TQuickControlCanvasEx* QuickCanvas() const { return static_cast<TQuickControlCanvasEx*>(FCanvas); }
  uint32_t FormQuickFlags() const override { return FQuickFlags; }
  void SetFormQuickFlags(uint32_t Value) override;
  uint32_t QuickFlags() const { return FQuickFlags; }

  TWPControlOptions Options() const { return FOptions; }
  void SetOptions(TWPControlOptions V) { FOptions = V; }
  bool OptionsStored() const { return FOptions != WPOpt(wpPlainBackground); }
  const RECT& WindowBorder() const { return FWindowBorder; }
  const RECT& AltBorder() const { return FAltBorder; }
  void SetAltBorder(const RECT& R) { FAltBorder = R; }
  const RECT& NCBorder() const { return FNCBorder; }
  bool BorderMode() const { return FBorderMode; }
  const RECT& MinMax() const { return FMinMax; }
  // MinMax := R with the maxima limited to S(8192); CaptionSize := the minima.
  void SetMinMax(const RECT& R);
  void SetDirectMinMax(const RECT& R) { FMinMax = R; }
  POINT SizingSnap() const { return FSizingSnap; }
  void SetSizingSnap(POINT P) { FSizingSnap = P; }
  POINT CaptionSize() const { return FCaptionSize; }
  void SetCaptionSize(POINT P) { FCaptionSize = P; }
  bool CaptionSizeStored() const { return !(FCaptionSize == POINT{FMinMax.left, FMinMax.top}); }
  POINT NormalClientSize() const { return FNormalClientSize; }
  POINT FrameOrigin() const { return FFrameOrigin; }
  bool NoActivate() const { return FNoActivate; }
  void SetNoActivate(bool V) { FNoActivate = V; }
  bool ShowFramePending() const { return FShowFramePending; }
  // Collapsed to its caption: CaptionSize.Y below MinHeight and the client
  // height at most CaptionSize.Y.
  bool Captionized() const;
  bool Maximized() const { return FMaximized; }
  bool MinMaxFixed() const { return FMinMax.left == FMinMax.right && FMinMax.top == FMinMax.bottom; }

  // NoActivate := true, then show: the form never takes the activation.
  void ShowNoActivate();
  // Client rectangle in parent coordinates; left / top of 2147483647 keep the
  // window's position.
  void SetClientBounds(int ALeft, int ATop, int AWidth, int AHeight);
  // 2 for a maximized form (its restore rectangle), 1 collapsed (the normal
  // client size), else 0.
  int GetClientBounds(RECT& R);
  // The sizing and snapping of a proposed window rectangle for a drag in a
  // frame zone (0: moving).
  void SnapSizing(int Zone, RECT& Proposed);

  // Client width / height fitted to the sizing grid and the limits.
  int FitClientWidth(int W) const;
  int FitClientHeight(int H) const;

  // Introduced virtuals (the framed forms extend them).
  virtual void FrameChanged();
  virtual void SetBorderMode(bool On);
  virtual void SetWindowBorder(const RECT& R);
  virtual void GetClientArea(RECT& R);
  virtual void UpdateWindowStyle();
  virtual bool IsSolid() { return (FQuickFlags & qfSolid) != 0; }
  virtual bool IsActivatable() { return Visible(); }
  virtual void RememberClientSize();
  virtual void SetCaptionized(bool On, bool KeepRight);
  virtual void SetMaximized(bool On);
  virtual void ClampPosition(int& ALeft, int& ATop, int AWidth, int AHeight);
  virtual void MakeCurrentForm();
  virtual void FocusChildForm();

  void WndProc(TMessage& Message) override;
  void MouseWheelHandler(TMessage& Message) override;
  void Invalidate() override;
  void SetZOrder(bool TopMost) override;
  void AlignControls(TControl* AControl, RECT Rect) override;
  void ConstrainedResize(int& MinWidth, int& MinHeight, int& MaxWidth, int& MaxHeight) override;
  void ChangeScale(int M, int D, bool ScaleFont) override;

 protected:
  void CreateWnd() override;
  // The frame's messages (hit zones, sizing, position changes, showing,
  // cursor, the end of flicker-free sizing); true when handled.
  bool FrameMessage(TMessage& Message);
  // Releases a parent locked against redrawing while this form was sized.
  void EndFlickerFreeSizing();
  // The limits of interactive sizing (window sizes).
  void SizeLimits(int& MinW, int& MinH, int& MaxW, int& MaxH) const;
  // The scaling the display metrics in effect give.
  int MetricsScaled(int V) const;

  RECT FWindowBorder{};
  RECT FAltBorder{};
  RECT FNCBorder{};
  POINT FFrameOrigin{};
  bool FBorderMode = true;
  bool FShowFramePending = false;
  RECT FMinMax{0, 0, 8192, 8192};
  POINT FSizingSnap{1, 1};
  POINT FCaptionSize{};
  TWPControlOptions FOptions = WPOpt(wpPlainBackground) | WPOpt(wpMovable);
  uint32_t FQuickFlags = qfSolid;
  bool FNoActivate = false;
  POINT FNormalClientSize{};
  bool FMaximized = false;
  HWND FRedrawLockedParent = nullptr;

 private:
  static const TPropInfo Published[];
};

// The process-wide current form (the framed forms make use of it).
TCustomWPForm* CurrentWPForm();
// Clears the current form when it is Form.
void ClearCurrentWPForm(TCustomWPForm* Form);

// Which forms are kept reachable: bit 0 top-level forms, bit 1 child forms.
extern uint32_t WPClampFlags;
// The union of the work areas of all monitors.
RECT WPWorkArea();

class TPluginSupportForm : public TCustomWPForm {
  TAMBER_CLASS(TPluginSupportForm)
  explicit TPluginSupportForm(TComponent* AOwner);

  // Editor forms are never pushed back on screen.
  void ClampPosition(int&, int&, int, int) override {}
  void SetFocus() override;
  void WndProc(TMessage& Message) override;
  void MouseWheelHandler(TMessage& Message) override;
  void Paint() override;

 private:
  bool FKeyHandled = false;
  bool FForwardingWheel = false;
};

#pragma once
// The framed forms built on TCustomWPForm: TUnpaintedWPForm (activation
// bookkeeping for forms that live inside other windows), TWPForm (a frame
// drawn from a bitmap), TVectorForm (a frame drawn with vector graphics,
// moved and sized from inside its client area, with animated hover, focus
// and appearance) and TChildVectorForm (a vector form that behaves as a child
// window of another form).
#include <cstdint>

#include "controls/framework/WPControl.h"

// Frame zones: the codes of the system's sizing messages.
enum : int {
  fzNone = 0,  // also: moving
  fzLeft = 1,
  fzRight = 2,
  fzTop = 3,
  fzTopLeft = 4,
  fzTopRight = 5,
  fzBottom = 6,
  fzBottomLeft = 7,
  fzBottomRight = 8,
};
// Added by ZoneAt to the bottom-right corner.
inline constexpr int fzGripBit = 0x100;
// ZoneAt: no drag at all.
inline constexpr int fzNoDrag = -2;

// Drag modes of a vector form.
inline constexpr int dmNone = -2;
inline constexpr int dmMoving = -1;
inline constexpr int dmWaiting = 0;  // pressed in the moving zone, below the drag threshold

// Which edges a zone moves.
bool ZoneMovesLeft(int Zone);
bool ZoneMovesRight(int Zone);
bool ZoneMovesTop(int Zone);
bool ZoneMovesBottom(int Zone);
// The cursor of a zone (-1 moving, 0 the default).
TCursor ZoneCursor(int Zone);

// On a container: every active child TCustomWPForm but Except is deactivated.
void DeactivateChildForms(TWinControl* Container, TCustomWPForm* Except);

class TUnpaintedWPForm : public TCustomWPForm {
  TAMBER_CLASS(TUnpaintedWPForm)
  explicit TUnpaintedWPForm(TComponent* AOwner);
  ~TUnpaintedWPForm() override;

  // Shows the caption and the active state; not owned.
  TControl* CaptionControl() const { return FCaptionControl; }
  void SetCaptionControl(TControl* C);
  bool CloseOnNCRightClick() const { return FCloseOnNCRightClick; }
  void SetCloseOnNCRightClick(bool V) { FCloseOnNCRightClick = V; }

  // A child form that loses activation gives the focus to the last visible
  // windowed sibling before it.
  void FocusNextSibling();
  // The form's own active state (child forms keep it themselves).
  bool FormActive() const { return FFormActive; }

  void SetFocus() override;
  TModalResult ShowModal() override;
  void WndProc(TMessage& Message) override;

 protected:
  // The activation step: current form, caption control, hooks.
  virtual void Activated(bool Active);
  void Notification(TComponent* AComponent, TOperation Operation) override;

  TControl* FCaptionControl = nullptr;
  bool FCloseOnNCRightClick = true;
  bool FFormActive = false;
};

class TWPForm : public TUnpaintedWPForm {
  TAMBER_CLASS(TWPForm)
  explicit TWPForm(TComponent* AOwner);

  TDIBmp* Bmp() const { return FSlices.Bitmap; }
  void SetBmp(TDIBmp* B);  // not owned
  const RECT& Border() const { return FSlices.Border; }
  void SetBorder(const RECT& R);
  const TWallpaperSlices& Slices() const { return FSlices; }
  int OutlineCount() const { return FOutlineCount; }
  void SetOutlineCount(int N) { FOutlineCount = N; }

  void SetWindowBorder(const RECT& R) override;
  void Paint() override;
  void WndProc(TMessage& Message) override;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void PaintFrame(HRGN Update);

  TWallpaperSlices FSlices;
  int FOutlineCount = 1;

 private:
  static const TPropInfo Published[];
};

// The process glass option bits (set by whoever owns the glass look): bit 0
// lets forms that are not glass forms use the glass frame.
extern uint32_t GlassOptions;

enum TVectorFormStyle : uint8_t { fsSober, fsFlat };
extern const TIdentMap VectorFormStyleIdents;

class TVectorForm : public TUnpaintedWPForm {
  TAMBER_CLASS(TVectorForm)
  explicit TVectorForm(TComponent* AOwner);
  ~TVectorForm() override;

  // The frame zone at a client point: 1..8 sizing (plus fzGripBit at the
  // bottom-right corner), 0 moving, fzNoDrag.
  virtual int ZoneAt(int X, int Y);
  // One drag step at the control's point (mouse move or gesture step).
  virtual void TrackDrag(TControl* Control, TShiftState Shift, int X, int Y);

  TVectorFormStyle Style() const { return FStyle; }
  void SetStyle(TVectorFormStyle V);
  TNotifyEvent OnFocusFX;

  uint8_t FrameState() const { return FFrameState; }
  int HoverEdge() const { return FHoverEdge; }
  POINT DragStart() const { return FDragStart; }
  int DragMode() const { return FDragMode; }
  // Opaque surface colours derived from Color.
  TColor HoverColor() const { return FHoverColor; }
  TColor FocusColor() const { return FFocusColor; }
  float HoverLevel() const { return FHoverLevel; }
  float ActiveLevel() const { return FActiveLevel; }
  float AppearLevel() const { return FAppearLevel; }
  int BrightnessStep() const { return FBrightnessStep; }
  void SetBrightnessStep(int V);
  // Where CaptionControl sits, per window state (0 normal, 1 maximized).
  POINT CaptionOffset(int State) const { return FCaptionOffsets[State ? 1 : 0]; }
  void SetCaptionOffset(int State, POINT P);

  // Color brightened per channel by round((1 - ActiveLevel) * BrightnessStep).
  virtual TColor GetBackColor();
  // Whether the glass frame may be used (Force: whatever the animation level).
  bool GlassAllowed(bool Force = false);
  // Whether the form may be sized from its frame now.
  bool Resizable();

  void GetClientArea(RECT& R) override;
  void SetBorderMode(bool On) override;
  void Paint() override;
  void WndProc(TMessage& Message) override;
  void ChangeScale(int M, int D, bool ScaleFont) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void DoGesture(const TGestureEventInfo& EventInfo, bool& Handled) override;
  void Activated(bool Active) override;
  void CreateParams(TCreateParams& Params) override;

  // Starts a drag in a zone at a client point (touch: no drag threshold).
  void BeginDrag(int Zone, int X, int Y, bool FromTouch);
  void EndDrag();
  // Shows the cursor of the zone under a client point.
  void ShowZoneCursor(int Zone);
  void SetHoverState(bool On);
  void ColorsChanged();
  // The frame animation step on the animation service.
  void AnimStep();
  void StartAnim();
  void StopAnim();
  void InvalidateFrame();
  // The whole form repaints, the children hear the new background, OnFocusFX.
  void ActiveLevelChanged();
  void ApplyGlass();
  // The vector frame of Paint, drawn into the surface with thin line width T.
  void PaintVectorFrame(TDIB* DIB, int T, TColor Back);

  uint8_t FFrameState = 0;
  int FHoverEdge = 0;
  POINT FDragStart{};
  int FDragMode = dmNone;
  TVectorFormStyle FStyle = fsSober;
  TColor FHoverColor = 0, FFocusColor = 0;
  float FHoverLevel = 0, FActiveLevel = 0, FAppearLevel = 1;
  int FBrightnessStep = 4;
  POINT FCaptionOffsets[2]{};
  bool FHoverOn = false;
  bool FAnimating = false;
  int FGripHover = 0;

 private:
  static const TPropInfo Published[];
};

class TChildVectorForm : public TVectorForm {
  TAMBER_CLASS(TChildVectorForm)
  explicit TChildVectorForm(TComponent* AOwner);

  void WndProc(TMessage& Message) override;
};

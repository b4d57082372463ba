#pragma once
// TCustomWheel: turns mouse, wheel, touch and gesture input into value changes
// for every wheel-like control. A drag is relative and high-resolution: the
// pointer is hidden and wraps inside its monitor, travel accumulates in
// sub-steps (SlowMotionDiv x 16 per value), and a pause holds the value for a
// fixed 20 pixels of travel. The drawn position (VisualPos) follows the value
// through a time-based smoothing step on the animation service.
//
// TBaseVectorWheel adds the ruler model (ticks, ruler pauses) and the rail
// colours of the vector-drawn wheels and sliders.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "controls/value/Selector.h"

// ---- TWheelOptions (bit = ordinal)
enum TWheelOption : uint8_t {
  wwAutoSize, wwCentered, wwRight, wwEndless, wwPause, wwRulerPauses, wwRulerPauses_Small, wwShowDisabled,
  wwNoMouseRelocation, wwSmoothing, wwTweakSmoothing, wwBorder, wwNoPress, wwIncMode, wwSliderIncMode,
  wwNeedRelease, wwDelayedChange, wwNoVisSmoothing, wwInvalidateHandle, wwKnobBeforeMask, wwFixedMoveSpeed,
  wwFlipOrientation, wwNoRightClick, wwBigLine, wwShadow
};
using TWheelOptions = uint32_t;
extern const TIdentMap WheelOptionIdents;
constexpr TWheelOptions WheelOptions(std::initializer_list<TWheelOption> Members) {
  TWheelOptions o = 0;
  for (TWheelOption m : Members) o |= 1u << m;
  return o;
}

// ---- TVectorWheelOptions (bit = ordinal)
enum TVectorWheelOption : uint8_t {
  vwPointerOnCap, vwFillRuler, vwReflection, vwSnapRuler, vwSnapHandle, vwFillRail, vwAutoRailColor,
  vwAutoGearOutColor, vwRaiseCap, vwAltRulerPan, vwPointerWithGearColor
};
using TVectorWheelOptions = uint16_t;
extern const TIdentMap VectorWheelOptionIdents;
constexpr TVectorWheelOptions VectorWheelOptions(std::initializer_list<TVectorWheelOption> Members) {
  TVectorWheelOptions o = 0;
  for (TVectorWheelOption m : Members) o = TVectorWheelOptions(o | (1u << m));
  return o;
}

// ---- highlight types
enum TFXWhen : uint8_t { FX_OnPress, FX_OnOver, FX_OnDemand };
enum TFXBlink : uint8_t { FX_NoBlink, FX_BlinkOnPress, FX_BlinkOnOver };
enum TFXType : uint8_t { FX_None, FX_Blend, FX_Color, FX_HRasterBlend };
using TFXSpeed = int32_t;  // 1..12288
extern const TIdentMap FXWhenIdents;
extern const TIdentMap FXBlinkIdents;
extern const TIdentMap FXTypeIdents;

enum TTrackBarOrientation : uint8_t { trHorizontal, trVertical };
extern const TIdentMap TrackBarOrientationIdents;
extern const TIdentMap MouseButtonIdents;

using TSlowMotionDiv = uint16_t;  // 1..256

// ValueAtPoint answers: bit 1 (1) a value was found, bit 2 (2) the drag goes on from it.
inline constexpr int32_t vapJump = 1;
inline constexpr int32_t vapContinue = 2;

// PressValue without a value.
inline constexpr int32_t NoPressValue = 2147483647;

// Zone cursors of the library's cursor set.
inline constexpr TCursor crZoneLeft = 200, crZoneRight = 201, crZoneUp = 202, crZoneDown = 203;

// ---- the process-wide mouse relocation (hidden, wrapping pointer)
struct TMouseRelocation {
  bool Active = false;
  POINT RestorePoint{};   // physical screen coordinates
  POINT LastPoint{};
  TShiftState PressShift = 0;
  int32_t Multiplier = 1;  // 3 for touch and pen presses
  RECT Clip{};             // the wrap rectangle
};
// Begins at a press (Point in screen coordinates, Shift of the press); false
// when a relocation is already active. Window: the top-level window the
// logical-to-physical conversion uses.
bool BeginMouseRelocation(HWND Window, POINT Point, TShiftState Shift, bool FixedMoveSpeed);
// The pointer travel since the last call, multiplied; zero on any failure.
void MouseRelocationMove(int& DX, int& DY);
// Puts the pointer back (mouse presses), shows it again; whether one was active.
bool EndMouseRelocation();
// The state, for the slider's restore point and for tests.
TMouseRelocation& MouseRelocation();
// Unit start-up and clean-up (CommonQuickControls): start marks the relocation
// inactive with the default clip; clean-up ends an active one.
void WheelStartup();
void WheelCleanup();

class TCustomWheel : public TCustomSelector {
  TAMBER_CLASS(TCustomWheel)
  explicit TCustomWheel(TComponent* AOwner);
  ~TCustomWheel() override;

  // ---- published
  TWheelOptions Options() const { return FOptions; }
  void SetOptions(TWheelOptions V);
  bool HasOption(TWheelOption O) const { return (FOptions >> O) & 1u; }
  int32_t MoveSpeed() const { return FMoveSpeed; }
  void SetMoveSpeed(int32_t V) { FMoveSpeed = V; }
  TSlowMotionDiv SlowMotionDiv() const { return FSlowMotionDiv; }
  void SetSlowMotionDiv(TSlowMotionDiv V);
  TCustomWheel* LinkedWheel() const { return FLinkedWheel; }
  void SetLinkedWheel(TCustomWheel* V);
  TMouseButton MouseButton() const { return FMouseButton; }
  void SetMouseButton(TMouseButton V);
  int32_t HotSideX() const { return FHotSideX; }
  void SetHotSideX(int32_t V);
  int32_t HotSideY() const { return FHotSideY; }
  void SetHotSideY(int32_t V);
  TFXWhen FXWhen() const { return FFXWhen; }
  void SetFXWhen(TFXWhen V) { FFXWhen = V; }
  TFXBlink FXBlink() const { return FFXBlink; }
  void SetFXBlink(TFXBlink V) { FFXBlink = V; }

  // ---- state the drawing and the tests read
  const std::vector<int32_t>& Pauses() const { return FPauses; }
  double VisualPos() const { return FVisualPos; }
  int32_t DragState() const { return FDragState; }
  int32_t IncDir() const { return FIncDir; }
  int32_t PressValue() const { return FPressValue; }
  float HighlightAmount() const { return FHighlightAmount; }
  bool HighlightOn() const { return FHighlightOn; }
  bool Pressed() const { return FPressed; }
  bool IgnorePauses() const { return FIgnorePauses; }
  bool Hover() const { return FHover; }
  double PosScale() const { return FPosScale; }
  double Accum() const { return FAccum; }
  TShiftState SlowMask() const { return FSlowMask; }
  TTrackBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TTrackBarOrientation V) { FOrientation = V; }
  bool Vertical() const { return FOrientation == trVertical; }
  // The axis that drives the value is the horizontal one.
  bool HorizontalAxis() const { return !Vertical() != HasOption(wwFlipOrientation); }
  // Where the drawn position is heading: (Value - Min) * PosScale.
  double TargetPos() const { return (double(FValue) - FMin) * FPosScale; }

  // Switches the highlight towards On (FX_OnDemand controls are switched by their owner).
  void SwitchHighlight(bool On);
  // Drops a running smoothing step and draws the target at once.
  void StopSmoothing();

  // ---- introduced virtuals, in slot order
  virtual void BeginTracking();
  virtual void TrackBy(double Delta, TShiftState Shift);
  virtual void SetVisualPosition(double Position);
  // 0 no marks, 1 marks while pauses are ignored, 2 marks.
  virtual int32_t PauseMarkState() { return 0; }
  virtual void RepaintValue() { Invalidate(); }
  virtual void SetPressed(bool APressed);
  virtual int32_t RepeatInterval(bool First);
  virtual void RepeatStep(int32_t& Interval);
  virtual int32_t IncrementZoneAt(int32_t Pos);
  virtual void StepBy(int32_t Steps);
  // vapJump / vapContinue flags; the wheel itself never jumps.
  virtual int32_t ValueAtPoint(int32_t X, int32_t Y, int32_t& Value);
  virtual void SetPauses(std::span<const int32_t> Values);

  // ---- overrides
  void AssignDefaultValue(int32_t NewDefault) override;
  int64_t AssignRangeBound(int Index, int32_t NewBound) override;
  void UpdateHotRect() override;
  void ChangeScale(int M, int D, bool ScaleFont) override;
  void Loaded() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, POINT MousePos) override;
  void DoGesture(const TGestureEventInfo& EventInfo, bool& Handled) override;
  void DoTouch(const TTouchInputInfo& Input, bool& Handled) override;
  void WndProc(TMessage& Message) override;
  void Destroying() override;

  // Animation steps and timer callbacks (method identities for the services).
  void SmoothingStep();
  void HighlightStep();
  void RepeatTimerTick(TObject* Sender);
  void DelayedChangeTick(TObject* Sender);

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void UpdateVisualPosition() override;

  // Sets the value from a user action: Smooth false bypasses the smoothing.
  void ApplyValue(int32_t NewValue, bool Smooth);
  // The pointer travel of a drag move, taken from the relocation.
  void DragMove(TShiftState Shift);
  // Alt+wheel: the next pause in direction Dir (or the range's end).
  void JumpToPause(int Dir);
  // The zone cursor for IncDir, or the user's.
  void ShowZoneCursor();
  void FireRelease();
  // The inner parts of mouse down / up, shared with the reset and the side buttons.
  void PressButton(int Button, TShiftState Shift, int X, int Y);
  void ReleaseButton(TShiftState Shift);
  // Begins the relocation for a press at a control point; false when another holds it.
  bool StartRelocation(int X, int Y, TShiftState Shift);
  // The pointer is inside the hot rectangle.
  bool PointerOver() const;
  int32_t Substeps() const { return int32_t(FSlowMotionDiv) * 16; }
  double PauseWidth() const { return double(FMoveSpeed) * 20.0 * FSlowMotionDiv; }
  TDispMetrics* Metrics() const;
  // Physical screen point of a control point.
  POINT ToPhysicalScreen(POINT ControlPoint) const;

  // Fields in declaration order.
  TCustomWheel* FLinkedWheel = nullptr;
  int32_t FHotSideX = 0, FHotSideY = 0;
  std::vector<int32_t> FPauses;
  double FVisualPos = 0;
  int32_t FWheelShiftFactor = 2;
  int32_t FDragState = 0;
  int32_t FIncDir = 0;
  int32_t FPressValue = NoPressValue;
  float FHighlightAmount = 0;
  TCursor FSavedCursor = crDefault;
  double FPosScale = 0;
  double FAccum = 0;
  bool FStartedOnPause = false;
  int32_t FMoveSpeed = 32;
  TTrackBarOrientation FOrientation = trVertical;
  TSlowMotionDiv FSlowMotionDiv = 4;
  TWheelOptions FOptions = WheelOptions({wwAutoSize});
  bool FPressed = false;
  bool FIgnorePauses = false;
  bool FHover = false;
  bool FHighlightOn = false;
  bool FBlinkPending = false;
  TFXWhen FFXWhen = FX_OnPress;
  TFXBlink FFXBlink = FX_NoBlink;
  TShiftState FSlowMask = ssCtrl | ssRight;
  TMouseButton FMouseButton = mbLeft;

  // Besides the named fields: the touch and gesture tracking.
  double FCrossSum = 0;
  double FGestureLast = 0;
  // The zone logic is setting the cursor: not a change by the user.
  bool FSettingZoneCursor = false;
  // The change being applied bypasses the smoothing.
  bool FNoSmoothing = false;
  // This control's press began the relocation.
  bool FRelocating = false;
  // The button whose release ends the interaction (side buttons 3 and 4).
  int FDragButton = -1;
  // A right press during a drag: its context menu is not shown.
  bool FEatContextMenu = false;

 private:
  static const TPropInfo Published[];
};

// ---- ruler ticks
struct TRulerTick {
  float Position;  // 0..1
  float Size;      // below 0: a big tick
};

class TBaseVectorWheel : public TCustomWheel {
  TAMBER_CLASS(TBaseVectorWheel)
  explicit TBaseVectorWheel(TComponent* AOwner);

  TVectorWheelOptions VectorOptions() const { return FVectorOptions; }
  void SetVectorOptions(TVectorWheelOptions V);
  bool HasVectorOption(TVectorWheelOption O) const { return (FVectorOptions >> O) & 1u; }
  int32_t RulerBigSteps() const { return FRulerBigSteps; }
  void SetRulerBigSteps(int32_t V);
  int32_t RulerSmallSteps() const { return FRulerSmallSteps; }
  void SetRulerSmallSteps(int32_t V);
  TColor RailColor() const { return FRailColor; }
  TColor RailRingColor() const { return FRailRingColor; }
  const std::vector<TRulerTick>& Ruler() const { return FRuler; }

  // Rebuilds the tick list (taper: 0 none, 1 towards position 0, 2 towards the middle).
  void BuildRuler(int32_t Big, int32_t Small, int32_t Taper);

  // ---- introduced virtuals, in slot order
  virtual void SetRailColor(TColor V);
  virtual void SetRailRingColor(TColor V);
  // Snaps ruler ticks to values and builds ruler pauses (wwRulerPauses, wwRulerPauses_Small).
  virtual void RulerChanged();
  virtual void Randomize() = 0;
  virtual void GeometryChanged() {}

  void SetPauses(std::span<const int32_t> Values) override;

 protected:
  TVectorWheelOptions FVectorOptions = 0;
  int32_t FRulerBigSteps = 8;
  int32_t FRulerSmallSteps = 4;
  TColor FRailColor = 0;
  TColor FRailRingColor = 0x1FFFFFFF;
  std::vector<TRulerTick> FRuler;

 private:
  static const TPropInfo Published[];
};

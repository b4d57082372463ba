/*
 * Turns mouse, side-button, wheel, touch and gesture input into changes of an integer value, and
 * animates the shown position and the highlight after it. A press goes to PressButton, which
 * resets, jumps, starts timed repeats or starts a relative drag. A drag reads pointer deltas from
 * the process-wide relocation record and feeds them to TrackBy, whose accumulator holds fractions
 * of a step and the width of the pauses passed. BeginTracking has to run before TrackBy because it
 * seeds that accumulator, and ReleaseButton undoes what a button press set up. The vector base
 * class adds a ruler whose ticks can become the pauses.
 */
#include "controls/value/Wheel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "controls/framework/QuickTimers.h"
#include "controls/framework/TouchTools.h"
#include "platform/classlib/Forms.h"
#include "platform/classlib/SysUtils.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/TouchInput.h"

// ---------------------------------------------------------------- identifiers

const TIdentMapEntry WheelOptionEntries[] = {
    {"wwAutoSize", wwAutoSize},
    {"wwCentered", wwCentered},
    {"wwRight", wwRight},
    {"wwEndless", wwEndless},
    {"wwPause", wwPause},
    {"wwRulerPauses", wwRulerPauses},
    {"wwRulerPauses_Small", wwRulerPauses_Small},
    {"wwShowDisabled", wwShowDisabled},
    {"wwNoMouseRelocation", wwNoMouseRelocation},
    {"wwSmoothing", wwSmoothing},
    {"wwTweakSmoothing", wwTweakSmoothing},
    {"wwBorder", wwBorder},
    {"wwNoPress", wwNoPress},
    {"wwIncMode", wwIncMode},
    {"wwSliderIncMode", wwSliderIncMode},
    {"wwNeedRelease", wwNeedRelease},
    {"wwDelayedChange", wwDelayedChange},
    {"wwNoVisSmoothing", wwNoVisSmoothing},
    {"wwInvalidateHandle", wwInvalidateHandle},
    {"wwKnobBeforeMask", wwKnobBeforeMask},
    {"wwFixedMoveSpeed", wwFixedMoveSpeed},
    {"wwFlipOrientation", wwFlipOrientation},
    {"wwNoRightClick", wwNoRightClick},
    {"wwBigLine", wwBigLine},
    {"wwShadow", wwShadow}};
const TIdentMap WheelOptionIdents{WheelOptionEntries};

const TIdentMapEntry VectorWheelOptionEntries[] = {{"vwPointerOnCap", vwPointerOnCap},
                                                   {"vwFillRuler", vwFillRuler},
                                                   {"vwReflection", vwReflection},
                                                   {"vwSnapRuler", vwSnapRuler},
                                                   {"vwSnapHandle", vwSnapHandle},
                                                   {"vwFillRail", vwFillRail},
                                                   {"vwAutoRailColor", vwAutoRailColor},
                                                   {"vwAutoGearOutColor", vwAutoGearOutColor},
                                                   {"vwRaiseCap", vwRaiseCap},
                                                   {"vwAltRulerPan", vwAltRulerPan},
                                                   {"vwPointerWithGearColor", vwPointerWithGearColor}};
const TIdentMap VectorWheelOptionIdents{VectorWheelOptionEntries};

const TIdentMapEntry FXWhenEntries[] = {{"FX_OnPress", FX_OnPress}, {"FX_OnOver", FX_OnOver}, {"FX_OnDemand", FX_OnDemand}};
const TIdentMap FXWhenIdents{FXWhenEntries};
const TIdentMapEntry FXBlinkEntries[] = {
    {"FX_NoBlink", FX_NoBlink}, {"FX_BlinkOnPress", FX_BlinkOnPress}, {"FX_BlinkOnOver", FX_BlinkOnOver}};
const TIdentMap FXBlinkIdents{FXBlinkEntries};
const TIdentMapEntry FXTypeEntries[] = {
    {"FX_None", FX_None}, {"FX_Blend", FX_Blend}, {"FX_Color", FX_Color}, {"FX_HRasterBlend", FX_HRasterBlend}};
const TIdentMap FXTypeIdents{FXTypeEntries};
const TIdentMapEntry TrackBarOrientationEntries[] = {{"trHorizontal", trHorizontal}, {"trVertical", trVertical}};
const TIdentMap TrackBarOrientationIdents{TrackBarOrientationEntries};
const TIdentMapEntry MouseButtonEntries[] = {{"mbLeft", mbLeft}, {"mbRight", mbRight}, {"mbMiddle", mbMiddle}};
const TIdentMap MouseButtonIdents{MouseButtonEntries};

namespace {

// Interactive gestures and tablet options as the touch manager stores them (bit = ordinal).
constexpr TInteractiveGestures kZoom = 1u << 0, kRotate = 1u << 2, kTwoFingerTap = 1u << 3;
constexpr TTabletOptions kPressAndHold = 1u << 0;

// Side buttons take the button numbers after the middle one.
constexpr int kSideButton1 = 3, kSideButton2 = 4;

// Gives -1, 0 or 1. Callers compare the signs of two differences to see whether a step from one
// value to another passes over a third.
template <class T>
int Sign(T v) {
  return (v > T(0)) - (v < T(0));
}

// Floor modulo: the endless range is a circle whatever the sign.
int64_t Wrap(int64_t v, int64_t min, int64_t count) {
  // An empty range has no circle to wrap on, and the remainder below would divide by zero. With
  // min 0 and count 10, -1 has remainder -1, is raised to 9 and gives 9; 12 gives 2.
  if (count <= 0) return v;
  int64_t m = (v - min) % count;
  if (m < 0) m += count;
  return m + min;
}

// Works in 64 bits and narrows last, so a sum beyond the 32-bit range is clamped instead of
// overflowing. With hi below lo the upper limit is raised to lo, since std::clamp needs ordered
// limits, and the result is lo.
int32_t ClampTo(int64_t v, int32_t lo, int32_t hi) { return int32_t(std::clamp<int64_t>(v, lo, std::max(lo, hi))); }

// The right and bottom edges lie outside, as usual for a RECT.
bool PtInRect(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// A rectangle narrower than twice the inset comes out with its edges crossed; WrapCoord takes that
// as nothing to wrap.
RECT Shrunk(RECT r, int by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

// Wraps one coordinate into [lo, hi] the way a pointer crossing an edge enters at the opposite one.
LONG WrapCoord(LONG c, LONG lo, LONG hi) {
  // The overshoot is carried over to the other side. With lo 32 and hi 1888, 30 becomes 1886 and
  // 1890 becomes 34.
  if (hi <= lo) return c;
  if (c < lo) return hi + (c - lo);
  if (c > hi) return c + lo - hi;
  return c;
}

// The process-wide relocation state, owned by this unit (WheelStartup/WheelCleanup).
TMouseRelocation gRelocation;

}  // namespace

// ---------------------------------------------------------------- mouse relocation

TMouseRelocation& MouseRelocation() { return gRelocation; }

// Starts a relative drag: hides the pointer, remembers where it was and works out the area it may
// move in. Returns false, with nothing changed, while another drag is active; a caller that gets
// true has to see to it that EndMouseRelocation is called.
bool BeginMouseRelocation(HWND Window, POINT Point, TShiftState Shift, bool FixedMoveSpeed) {
  TMouseRelocation& r = gRelocation;
  if (r.Active) return false;
  // The moves are read with GetPhysicalCursorPos, so the starting point has to be in physical
  // coordinates too, or the first delta would contain the difference between the two systems.
  if (Window) LogicalToPhysicalPoint(Window, &Point);
  ShowCursor(FALSE);
  r.RestorePoint = r.LastPoint = Point;
  r.PressShift = Shift;
  // Touch and pen movement counts threefold unless a fixed speed is asked for. DragMove divides
  // the factor out again where it needs the real sideways distance.
  r.Multiplier = (Shift & (ssTouch | ssPen)) && !FixedMoveSpeed ? 3 : 1;
  RECT clip{};
  GetClipCursor(&clip);
  MONITORINFO mi;
  HMONITOR m = MonitorFromPoint(Point, MONITOR_DEFAULTTONULL);
  if (m && GetMonitorInfo(m, &mi)) {
    // The area is what the monitor and the current cursor clip have in common, drawn in by 32
    // pixels. The pointer is thus carried to the opposite side before the screen edge stops it,
    // where it would give no more movement.
    const RECT& b = mi.rcMonitor;
    r.Clip = Shrunk({std::max(b.left, clip.left), std::max(b.top, clip.top), std::min(b.right, clip.right),
                     std::min(b.bottom, clip.bottom)},
                    32);
  } else {
    r.Clip = clip;
  }
  r.Active = true;
  return true;
}

// Gives the movement since the last call, positive to the left and upwards, so that dragging up
// raises a value. Both results are zero when no drag is active or the pointer can't be read.
void MouseRelocationMove(int& DX, int& DY) {
  DX = DY = 0;
  TMouseRelocation& r = gRelocation;
  if (!r.Active) return;
  POINT cur;
  if (!GetPhysicalCursorPos(&cur)) return;
  // The delta is taken before the pointer is wrapped, so the wrap never counts as movement. With
  // the last y at 40, the pointer at 30 and an area from 32 to 1048, dy is 10 times the multiplier
  // and the pointer goes to 1046.
  const int dx = (r.LastPoint.x - cur.x) * r.Multiplier, dy = (r.LastPoint.y - cur.y) * r.Multiplier;
  r.LastPoint = cur;
  // A finger or pen sets the position itself, so the pointer is wrapped for the mouse alone.
  if (!(r.PressShift & (ssTouch | ssPen))) {
    const POINT w{WrapCoord(cur.x, r.Clip.left, r.Clip.right), WrapCoord(cur.y, r.Clip.top, r.Clip.bottom)};
    if (w != cur) {
      // If the pointer can't be moved, this call reports no movement. LastPoint already holds the
      // pointer's real place, so the next delta starts from there.
      if (!SetPhysicalCursorPos(w.x, w.y)) return;
      r.LastPoint = w;
    }
  }
  DX = dx;
  DY = dy;
}

// Puts the mouse pointer back where the press was and shows it again; for touch and pen it stays
// where it is. Calls without an active drag do nothing and return false, which keeps the
// ShowCursor count balanced.
bool EndMouseRelocation() {
  TMouseRelocation& r = gRelocation;
  if (!r.Active) return false;
  if (!(r.PressShift & (ssTouch | ssPen))) SetPhysicalCursorPos(r.RestorePoint.x, r.RestorePoint.y);
  ShowCursor(TRUE);
  r.Active = false;
  return true;
}

void WheelStartup() {
  gRelocation = TMouseRelocation{};
  RECT clip{};
  if (GetClipCursor(&clip)) gRelocation.Clip = Shrunk(clip, 32);
}

// A drag still active is ended first, because clearing the record would lose the restore point and
// leave the pointer hidden.
void WheelCleanup() {
  EndMouseRelocation();
  gRelocation = TMouseRelocation{};
}

// ---------------------------------------------------------------- TCustomWheel

const TPropInfo TCustomWheel::Published[] = {
    SetProp<TCustomWheel, &TCustomWheel::Options, &TCustomWheel::SetOptions>("Options", &WheelOptionIdents,
                                                                            WheelOptions({wwAutoSize})),
    IntProp<TCustomWheel, &TCustomWheel::MoveSpeed, &TCustomWheel::SetMoveSpeed>("MoveSpeed", 32),
    IntProp<TCustomWheel, &TCustomWheel::SlowMotionDiv, &TCustomWheel::SetSlowMotionDiv>("SlowMotionDiv", 4),
    ComponentProp<TCustomWheel, &TCustomWheel::LinkedWheel, &TCustomWheel::SetLinkedWheel>("LinkedWheel"),
    EnumProp<TCustomWheel, &TCustomWheel::MouseButton, &TCustomWheel::SetMouseButton>("MouseButton",
                                                                                    &MouseButtonIdents, mbLeft),
    IntProp<TCustomWheel, &TCustomWheel::HotSideX, &TCustomWheel::SetHotSideX>("HotSideX", 0),
    IntProp<TCustomWheel, &TCustomWheel::HotSideY, &TCustomWheel::SetHotSideY>("HotSideY", 0),
};
const TClassInfo TCustomWheel::StaticClass{
    .ClassName = "TCustomWheel", .Parent = &TCustomSelector::StaticClass, .Props = TCustomWheel::Published};

TCustomWheel::TCustomWheel(TComponent* AOwner) : TCustomSelector(AOwner) {
  SetBounds(Left(), Top(), 29, 29);
  // Set through AssignRangeBound and not by field, so that FPosScale is computed along with the
  // range.
  AssignRangeBound(1, 65536);
  SetParentColor(true);
  // Touch is handled here: the mouse messages synthesised from it are ignored.
  FControlStyle |= csTouch | csGestures;
  Touch()->SetInteractiveGestures(kZoom | kRotate | kTwoFingerTap);
  Touch()->SetInteractiveGestureOptions(igoParentPassthrough);
  Touch()->SetTabletOptions(kPressAndHold);
}

// The repeat timer and the animation list hold method pointers to this object, and a later tick
// would call into freed memory.
TCustomWheel::~TCustomWheel() {
  StopRepeatTimerFor(this);
  AnimForgetObject(this);
}

// A press in progress is released while the object is still whole: this brings back the pointer,
// stops the repeats and may still call OnRelease.
void TCustomWheel::Destroying() {
  if (FPressed) ReleaseButton(0);
  StopRepeatTimerFor(this);
  AnimForgetObject(this);
  TCustomSelector::Destroying();
}

// The counterpart of FreeNotification in SetLinkedWheel: when the linked wheel is destroyed the
// link is dropped, so a drag doesn't pass movement to a dead object.
void TCustomWheel::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomSelector::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FLinkedWheel) FLinkedWheel = nullptr;
}

TDispMetrics* TCustomWheel::Metrics() const {
  TQuickControlCanvasEx* cv = QuickCanvas();
  return cv && cv->DispMetrics ? cv->DispMetrics : DefaultMetrics;
}

void TCustomWheel::SetOptions(TWheelOptions V) {
  if (V == FOptions) return;
  const TWheelOptions old = FOptions;
  FOptions = V;
  // Turning wwPause on makes the present default value a pause at once. Turning it off leaves the
  // pause list as it is.
  if ((old ^ V) & WheelOptions({wwPause})) AssignDefaultValue(FDefaultValue);
  // The bound itself stays the same; the call recomputes FPosScale, whose divisor depends on
  // wwEndless.
  AssignRangeBound(0, FMin);
  Invalidate();
}

// The value multiplies ordinary movement in TrackBy, so 0 would freeze a drag unless a slow-motion
// key were held.
void TCustomWheel::SetSlowMotionDiv(TSlowMotionDiv V) { FSlowMotionDiv = std::clamp<TSlowMotionDiv>(V, 1, 256); }

// A link to itself counts as none, since one drag would otherwise move the wheel along both axes.
void TCustomWheel::SetLinkedWheel(TCustomWheel* V) {
  if (V == this) V = nullptr;
  if (FLinkedWheel == V) return;
  if (FLinkedWheel) FLinkedWheel->RemoveFreeNotification(this);
  FLinkedWheel = V;
  if (V) V->FreeNotification(this);
}

// The slow-motion mask is Ctrl plus the mouse button that doesn't drag: the right one for a
// left-button drag, otherwise the left. ReleaseButton calls this with the unchanged button to
// restore a mask that a jump has cleared.
void TCustomWheel::SetMouseButton(TMouseButton V) {
  FMouseButton = V;
  FSlowMask = V == mbLeft ? TShiftState(ssCtrl | ssRight) : TShiftState(ssCtrl | ssLeft);
}

void TCustomWheel::SetHotSideX(int32_t V) {
  FHotSideX = V;
  UpdateHotRect();
}

void TCustomWheel::SetHotSideY(int32_t V) {
  FHotSideY = V;
  UpdateHotRect();
}

// The base class goes first and the hot sides are added to its rectangle. A negative side makes
// the hot area smaller.
void TCustomWheel::UpdateHotRect() {
  TCustomSelector::UpdateHotRect();
  FHotRect.left -= FHotSideX;
  FHotRect.right += FHotSideX;
  FHotRect.top -= FHotSideY;
  FHotRect.bottom += FHotSideY;
}

void TCustomWheel::ChangeScale(int M, int D, bool ScaleFont) {
  TCustomSelector::ChangeScale(M, D, ScaleFont);
  if (M == D || D == 0) return;
  // The product is formed in 64 bits and the division truncates: 5 at 3/2 becomes 7.
  FHotSideX = int32_t(int64_t(FHotSideX) * M / D);
  FHotSideY = int32_t(int64_t(FHotSideY) * M / D);
  UpdateHotRect();
}

// With wwPause the new default replaces the whole pause list. NoDefaultValue leaves the list
// alone.
void TCustomWheel::AssignDefaultValue(int32_t NewDefault) {
  TCustomSelector::AssignDefaultValue(NewDefault);
  if (HasOption(wwPause) && NewDefault != NoDefaultValue) {
    const int32_t one[] = {NewDefault};
    SetPauses(one);
  }
}

// FPosScale turns a distance from Min into a position from 0 to 1. For 0 to 100 it is 1/100, which
// puts Max at 1. An endless range has one step more, from Max back to Min, and gets 1/101. An
// empty range that isn't endless gives 0 instead of a division by zero.
int64_t TCustomWheel::AssignRangeBound(int Index, int32_t NewBound) {
  const int64_t range = TCustomSelector::AssignRangeBound(Index, NewBound);
  const int64_t divisor = range + (HasOption(wwEndless) ? 1 : 0);
  FPosScale = divisor > 0 ? 1.0 / double(divisor) : 0.0;
  return range;
}

// Copies the values and keeps duplicates; in a drag each duplicate holds the value for a further
// pause width.
void TCustomWheel::SetPauses(std::span<const int32_t> Values) {
  FPauses.assign(Values.begin(), Values.end());
  // Every walk over the list relies on the ascending order.
  std::sort(FPauses.begin(), FPauses.end());
}

void TCustomWheel::Loaded() {
  TCustomSelector::Loaded();
  // The difference is taken in 64 bits because a range over the full int32 span doesn't fit in 32.
  // Smoothing is switched on for wide ranges whatever the loaded options say.
  if (int64_t(FMax) - FMin > 32) FOptions |= WheelOptions({wwSmoothing});
  // A loaded control shows its value at once; smoothing is for changes.
  FNoSmoothing = true;
  UpdateVisualPosition();
  FNoSmoothing = false;
}

// ---- visual position and smoothing

void TCustomWheel::UpdateVisualPosition() {
  // Leaves the way to the target to SmoothingStep if smoothing applies and the step could be
  // registered, and otherwise jumps there.
  const double target = TargetPos();
  if (FVisualPos == target) return;
  if (!FNoSmoothing && HasOption(wwSmoothing) && DispSettings.SmoothingTime > 0 && !ShouldSkipAnimation(this) &&
      AnimRegisterStep(Method<&TCustomWheel::SmoothingStep>(this), false) != 0)
    return;
  // A step left over from an earlier change has to go before the jump.
  AnimUnregisterStep(Method<&TCustomWheel::SmoothingStep>(this));
  SetVisualPosition(target);
}

// Moves the shown position a fixed share of the remaining distance per animation frame. The factor
// is applied once for each frame due, and at least once, so late ticks don't slow the movement
// down.
void TCustomWheel::SmoothingStep() {
  const double target = TargetPos();
  const double k = SmoothingFactor();
  const bool endless = HasOption(wwEndless);
  double v = FVisualPos;
  for (int32_t n = std::max(AnimFramesDue(), 1); n > 0; --n) {
    double diff = target - v;
    // From 0.95 to 0.05 the plain difference is -0.9; taking off its nearest whole number, -1,
    // leaves 0.1, so the movement goes forward across the seam.
    if (endless) diff -= std::nearbyint(diff);  // the shorter way round
    // A share of the rest never reaches the target exactly, so the last bit is a jump that also
    // ends the animation.
    if (std::fabs(diff) < 0.0005) {
      AnimUnregisterStep(Method<&TCustomWheel::SmoothingStep>(this));
      SetVisualPosition(target);
      return;
    }
    v += diff * k;
    // On the circle the position is folded back into 0 to 1: 1.03 becomes 0.03 and -0.02 becomes
    // 0.98.
    v = endless ? v + 1 - std::floor(v + 1) : std::clamp(v, 0.0, 1.0);
  }
  SetVisualPosition(v);
}

void TCustomWheel::StopSmoothing() {
  if (AnimUnregisterStep(Method<&TCustomWheel::SmoothingStep>(this))) SetVisualPosition(TargetPos());
}

void TCustomWheel::SetVisualPosition(double Position) {
  FVisualPos = Position;
  RepaintValue();
}

// Changes the value with or without smoothing. FNoSmoothing acts as an argument to
// UpdateVisualPosition for the length of the call; its former value comes back even if ChangeValue
// throws, so nested calls and Loaded keep their own setting.
void TCustomWheel::ApplyValue(int32_t NewValue, bool Smooth) {
  if (!Smooth) StopSmoothing();
  const bool saved = FNoSmoothing;
  FNoSmoothing = !Smooth;
  try {
    ChangeValue(NewValue, true);
  } catch (...) {
    FNoSmoothing = saved;
    throw;
  }
  FNoSmoothing = saved;
}

// ---- highlight

void TCustomWheel::SwitchHighlight(bool On) {
  // A control shown as disabled doesn't light up, but a highlight already on may still be switched
  // off.
  if (On && HasOption(wwShowDisabled)) return;
  if (On == FHighlightOn) return;
  FHighlightOn = On;
  // Without fancy animations the amount goes to its end value here. The step is registered all the
  // same; it handles blinking and otherwise finishes on its first run.
  if (DispSettings.FancyAnimations < 1) FHighlightAmount = On ? 1.0f : 0.0f;
  AnimRegisterStep(Method<&TCustomWheel::HighlightStep>(this), true);
}

// Moves the highlight by elapsed time and not by frame count: 1% of the way is left after 300 ms
// when lighting up and after 900 ms when fading. Lighting up from 0, 150 ms give 0.9. With
// blinking, the direction is turned near either end.
void TCustomWheel::HighlightStep() {
  const double dt = AnimFrameTimeMs();
  double a = FHighlightAmount;
  bool done = false;
  if (FHighlightOn) {
    a = (a - 1) * std::pow(0.01, dt / 300) + 1;
    // A blink turns round at 63/64, without waiting for full brightness. Otherwise the highlight
    // goes on to within 1/2048 of full, is set to 1 and the step ends.
    if (a >= 0.984375) {
      if (FBlinkPending || (FFXBlink != FX_NoBlink && (!FPressed || FFXWhen == FX_OnDemand))) {
        FHighlightOn = false;
        FBlinkPending = false;
      } else if (a >= 0.99951171875) {
        a = 1;
        done = true;
      }
    }
  } else {
    a = a * std::pow(0.01, dt / 900);
    if (a <= 0.015625) {
      // Near dark the highlight starts up again while the pointer hovers with FX_BlinkOnOver, or
      // while pressed unless the effect is on demand.
      if (!HasOption(wwShowDisabled) &&
          ((FFXBlink == FX_BlinkOnOver && FHover) || (FPressed && FFXWhen != FX_OnDemand))) {
        FHighlightOn = true;
      } else if (a <= 1.0 / 2048) {
        a = 0;
        done = true;
      }
    }
  }
  FHighlightAmount = float(a);
  if (done) AnimUnregisterStep(Method<&TCustomWheel::HighlightStep>(this));
  Invalidate();
}

// Lights the control on press for FX_OnPress or a blinking style. FX_OnDemand leaves the highlight
// alone here; for FX_OnOver the callers switch it themselves.
void TCustomWheel::SetPressed(bool APressed) {
  if (APressed == FPressed) return;
  FPressed = APressed;
  if (FFXWhen != FX_OnDemand && (FFXWhen == FX_OnPress || FFXBlink != FX_NoBlink)) SwitchHighlight(APressed);
}

void TCustomWheel::FireRelease() {
  if (OnRelease) OnRelease(this);
}

// ---- relative drag

void TCustomWheel::BeginTracking() {
  FPressValue = FValue;
  // The accumulator counts substeps from Min, with the width of each pause inserted at its place.
  // Say there are 10 substeps a value, a pause at 50 and a pause width of 40: value 49 lies at
  // 490, value 60 at 640, and everything from 500 to 540 is value 50.
  const double s = Substeps();
  const double at = (double(FValue) - FMin) * s;
  FAccum = at;
  FStartedOnPause = false;
  if (FIgnorePauses) return;
  for (int32_t p : FPauses) {
    // A pause equal to the value counts as passed, so the drag starts at its upper end, 540 in the
    // example, and an upward move leaves it at once. FStartedOnPause lets TrackBy do the same for
    // a downward move.
    if (at >= (double(p) - FMin) * s) {
      FAccum += PauseWidth();
      if (FValue == p) FStartedOnPause = true;
    }
  }
}

// Moves the value by a distance along the drag axis. The distance is added to the accumulator, the
// pause widths are taken out again and the rest is rounded to a value. Needs a BeginTracking
// before it.
void TCustomWheel::TrackBy(double Delta, TShiftState Shift) {
  if (Delta == 0) return;
  const double s = Substeps();
  const double w = PauseWidth();
  double d = Delta * FMoveSpeed;
  // The slow speed is the basic one and ordinary movement is multiplied: with MoveSpeed 32 and
  // SlowMotionDiv 4 a unit gives 32 substeps with a slow-motion key held and 128 without.
  if (!(Shift & FSlowMask)) d *= FSlowMotionDiv;
  FAccum += d;
  const bool endless = HasOption(wwEndless);
  const int64_t count = int64_t(FMax) - FMin + 1;
  if (endless && count > 0) {
    // One turn of the circle is all values plus all pause widths, so the folding has to use both
    // lengths. Rounding in the division may still leave the sum just outside, and it then starts
    // again at 0.
    const double l = double(count) * s + (FIgnorePauses ? 0.0 : double(FPauses.size()) * w);
    FAccum -= std::floor(FAccum / l) * l;
    if (FAccum >= l || FAccum < 0) FAccum = 0;
  }
  if (FStartedOnPause) {
    // The first downward move from a pause skips the pause width. In the example, 540 - 10 - 40
    // gives 490, value 49, where 530 would still be held at 50.
    if (d < 0) FAccum -= w;
    FStartedOnPause = false;
  }
  double b = FAccum;
  if (!FIgnorePauses) {
    // Takes the pauses back out, in ascending order. One passed in full loses its width, one the
    // accumulator stands in holds the value, and the later ones don't matter. In the example 520
    // gives 500, value 50, and 560 gives 520, value 52.
    for (int32_t p : FPauses) {
      const double z = (double(p) - FMin) * s;
      if (b >= z + w) {
        b -= w;
        continue;
      }
      if (b >= z) b = z;
      break;
    }
  }
  int64_t v = int64_t(FMin) + RoundEven64(b / s);
  // Rounding up at the end of the circle can give one value past Max, which is Min again.
  if (endless) v = Wrap(v, FMin, count);
  ApplyValue(ClampTo(v, FMin, FMax), (Shift & ssTouch) || HasOption(wwTweakSmoothing));
  // Each move restarts the timer, so the release is reported once the movement has rested for an
  // interval, even with the button still held.
  if (HasOption(wwDelayedChange)) {
    StopRepeatTimer(Method<&TCustomWheel::DelayedChangeTick>(this));
    StartRepeatTimer(60, Method<&TCustomWheel::DelayedChangeTick>(this));
  }
}

void TCustomWheel::DelayedChangeTick(TObject*) {
  StopRepeatTimer(Method<&TCustomWheel::DelayedChangeTick>(this));
  FireRelease();
}

void TCustomWheel::DragMove(TShiftState Shift) {
  int dx = 0, dy = 0;
  MouseRelocationMove(dx, dy);
  // Moving the pointer back inside MouseRelocationMove may itself cause a mouse move, which then
  // shows up here with no distance.
  if (dx == 0 && dy == 0) return;
  const TDispMetrics* m = Metrics();
  const double ts = m && m->TrueScale > 0 ? m->TrueScale : 1.0;
  // Upwards and to the right are positive. Dividing by the display scale makes the same hand
  // movement give the same change at different scales.
  double main = dy / ts, cross = -dx / ts;
  if (HorizontalAxis()) std::swap(main, cross);
  const TMouseRelocation& r = gRelocation;
  if ((r.PressShift & (ssTouch | ssPen)) && !FLinkedWheel) {
    // Moving a finger or pen sideways makes the control finer: beyond 12 units the speed halves
    // for each further 100. A sum of 336 at multiplier 3 is 112, less 12 is 100, so half speed.
    // The sum is signed, so moving back restores the speed.
    FCrossSum += cross;
    const double x = std::fabs(FCrossSum / r.Multiplier) - 12;
    if (x > 0) main *= std::exp2(-x / 100);
  }
  TrackBy(main, Shift);
  if (FLinkedWheel) FLinkedWheel->TrackBy(cross, Shift);
}

// The conversion needs a window, so the nearest parent with a handle is used. Without one the
// point stays in logical coordinates.
POINT TCustomWheel::ToPhysicalScreen(POINT ControlPoint) const {
  POINT p = ClientToScreen(ControlPoint);
  for (TWinControl* w = FParent; w; w = w->Parent())
    if (w->HandleAllocated()) {
      LogicalToPhysicalPoint(w->WindowHandle(), &p);
      break;
    }
  return p;
}

// FRelocating records that this control started the shared drag, so that ReleaseButton doesn't end
// one that belongs to another control.
bool TCustomWheel::StartRelocation(int X, int Y, TShiftState Shift) {
  HWND top = nullptr;
  for (TWinControl* w = FParent; w && !top; w = w->Parent())
    if (w->HandleAllocated()) top = GetAncestor(w->WindowHandle(), GA_ROOT);
  if (!BeginMouseRelocation(top, ClientToScreen(POINT{X, Y}), Shift, HasOption(wwFixedMoveSpeed))) return false;
  FRelocating = true;
  return true;
}

// ---- mouse

void TCustomWheel::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (IsTouchMouseMessage(this, InputSourceFlags(GetMessageExtraInfo()))) return;
  TCustomSelector::MouseDown(Button, Shift, X, Y);
  // The right button held for slow motion opens no menu when it comes up.
  if (FDragState != 0 && Button == mbRight) FEatContextMenu = true;
  PressButton(int(Button), Shift, X, Y);
}

void TCustomWheel::PressButton(int Button, TShiftState Shift, int X, int Y) {
  // One press at a time; and the right button is left to the popup menu if there is one.
  if (FDragState != 0 || (Button == mbRight && PopupMenu())) return;
  FDragButton = Button;
  FEatContextMenu = false;
  const bool hasDefault = FDefaultValue != NoDefaultValue;
  // The middle button, Alt with a press, or a double tap resets the value. No drag follows, so the
  // capture is given up at once.
  if (Button == mbMiddle ||
      (hasDefault && ((Shift & ssAlt) || ((Shift & ssDouble) && (Shift & ssTouch) && Button == mbLeft)))) {
    ResetToDefault();
    ReleaseButton(Shift);
    ReleaseCaptureQuick(this);
    if (MouseCapture()) SetMouseCapture(false);
    return;
  }
  // Shift or Ctrl at the press makes the whole drag run through the pauses.
  FIgnorePauses = (Shift & (ssShift | ssCtrl)) != 0;
  if (Button == mbRight || ((Shift & ssCtrl) && (FIncDir != 0 || (GetKeyState(VK_RCONTROL) & 0x8000)))) {
    int32_t v = 0;
    const int32_t r = ValueAtPoint(X, Y, v);
    // With vapJump the value goes straight to the point pressed. Without vapContinue the press
    // ends there; with it, a drag follows from the new value.
    if (r & vapJump) {
      ChangeValue(v, true);
      MouseMove(0, X, Y);
      FIgnorePauses = false;
      FireRelease();
      if (!(r & vapContinue)) return;
      // Ctrl or the right button, which made the jump, may still be down and would put the drag
      // into slow motion. ReleaseButton restores the mask.
      FSlowMask = 0;
      FIncDir = 0;
    }
  }
  if (Button != mbLeft) SetCaptureQuick(this);
  if (FIgnorePauses && PauseMarkState() > 0) Invalidate();
  SetPressed(true);
  FCrossSum = 0;
  if (Button == kSideButton1 || Button == kSideButton2) {
    FPressValue = NoPressValue;  // repeats run to the range's end
    FIncDir = Button == kSideButton1 ? -1 : 1;
    if (Shift & ssShift) {
      const TDispMetrics* m = Metrics();
      // The size of FIncDir is the repeat speed. At scale 1 Shift turns 1 into 33, for which
      // RepeatStep halves the interval.
      FIncDir += RoundEven(FIncDir * 32 * (m ? m->TrueScale : 1.0f));
    }
    FDragState = 1;
  } else if ((Shift & ssShift) || ((Shift & ssTouch) && (Touch()->TabletOptions() & kPressAndHold))) {
    FIncDir = 0;
  }
  if (FIncDir != 0) {
    FIgnorePauses = true;
    // FDragState is 0 when idle, 1 in a relative drag, 2 when repeating from a zone, 3 when
    // repeating from a side button and -1 while a touch contact drags. In state 2 the pointer
    // stays visible and its position steers the speed.
    FDragState += 2;
    // With double clicks off, quick presses in a zone each arrive as a plain press and make a
    // step.
    FControlStyle &= ~csDoubleClicks;
    if (FDragState == 2)
      ShowZoneCursor();
    else
      StartRelocation(X, Y, Shift);
    int32_t interval = RepeatInterval(true);
    // The first step is made at once. It may shorten the interval, so the timer is started after
    // it.
    RepeatStep(interval);
    StartRepeatTimer(interval, Method<&TCustomWheel::RepeatTimerTick>(this));
  } else {
    if (!StartRelocation(X, Y, Shift)) {
      // Another drag holds the pointer: this press starts nothing and leaves nothing behind.
      const bool marks = FIgnorePauses && PauseMarkState() > 0;
      FIgnorePauses = false;
      SetPressed(false);
      if (Button != mbLeft) ReleaseCaptureQuick(this);
      if (marks) Invalidate();
      return;
    }
    FDragState = 1;
    FControlStyle |= csDoubleClicks;
    BeginTracking();
    // DragMove passes the sideways movement to the linked wheel, whose accumulator has to be
    // seeded as well.
    if (FLinkedWheel) FLinkedWheel->BeginTracking();
  }
  if (FFXWhen == FX_OnOver) SwitchHighlight(true);
}

void TCustomWheel::MouseMove(TShiftState Shift, int X, int Y) {
  if (IsTouchMouseMessage(this, InputSourceFlags(GetMessageExtraInfo()))) return;
  if (FDragState == 1) {
    DragMove(Shift);
  } else if (FDragState == 0 || FDragState == 2) {
    // While repeating from a zone this is read anew with every move, so the pointer changes speed
    // and direction, and in the middle zone the steps pause.
    FIncDir = IncrementZoneAt(HorizontalAxis() ? X : Y);
    ShowZoneCursor();
  }
  TCustomSelector::MouseMove(Shift, X, Y);
}

void TCustomWheel::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (IsTouchMouseMessage(this, InputSourceFlags(GetMessageExtraInfo()))) return;
  // Another button let go (the right one after slow motion) does not end the drag.
  if (int(Button) == FDragButton) ReleaseButton(Shift);
  TCustomSelector::MouseUp(Button, Shift, X, Y);
}

// Ends a button press and undoes its setup. States 0 and -1 return at once: there is nothing to
// release, or the touch code ends the drag itself.
void TCustomWheel::ReleaseButton(TShiftState Shift) {
  if (FDragState <= 0) return;
  if (FRelocating) {
    FRelocating = false;
    EndMouseRelocation();
  }
  if (FDragState > 1) {
    FIncDir = 0;
    ShowZoneCursor();
    StopRepeatTimer(Method<&TCustomWheel::RepeatTimerTick>(this));
  }
  // A delayed report still pending would otherwise come after the release.
  if (HasOption(wwDelayedChange)) StopRepeatTimer(Method<&TCustomWheel::DelayedChangeTick>(this));
  // A plain drag that ends on the value it started from reports nothing unless wwNeedRelease is
  // set; repeats always report.
  if (FDragState > 1 || HasOption(wwNeedRelease) || FValue != FPressValue) FireRelease();
  SetPressed(false);
  FDragState = 0;
  // The marks are redrawn while FIgnorePauses still tells whether this press ignored the pauses.
  if (FIgnorePauses && PauseMarkState() > 0) Invalidate();
  FIgnorePauses = false;
  SetMouseButton(FMouseButton);
  if (FFXWhen == FX_OnOver && ((Shift & ssTouch) || !PointerOver())) SwitchHighlight(false);
  ReleaseCaptureQuick(this);
}

bool TCustomWheel::PointerOver() const {
  POINT p;
  if (!GetCursorPos(&p)) return false;
  return PtInRect(FHotRect, ScreenToClient(p));
}

void TCustomWheel::ShowZoneCursor() {
  TCursor c = FSavedCursor;
  if (FIncDir != 0) {
    if (Vertical())
      c = FIncDir < 0 ? crZoneDown : crZoneUp;
    else
      c = FIncDir < 0 ? crZoneLeft : crZoneRight;
  }
  if (c == FCursor) return;
  // Tells the CM_CURSORCHANGED handler that this change is a zone cursor; otherwise it would be
  // saved as the control's own and stay after the pointer leaves the zone.
  FSettingZoneCursor = true;
  try {
    SetCursor(c);
  } catch (...) {
    FSettingZoneCursor = false;
    throw;
  }
  FSettingZoneCursor = false;
}

// ---- wheel

bool TCustomWheel::DoMouseWheel(TShiftState Shift, int WheelDelta, POINT) {
  // During a drag or under any capture the wheel is swallowed without changing the value.
  if (FDragState != 0 || GetCapture()) return true;
  // The sign of the delta alone counts, not its size. Turning the wheel forward raises a vertical
  // control and lowers a horizontal one.
  int dir = WheelDelta < 0 ? -1 : 1;
  if (!Vertical()) dir = -dir;
  if (Shift & ssAlt) {
    JumpToPause(dir);
  } else {
    int32_t steps = 8 * dir;
    if (Shift & ssCtrl)
      steps /= 2;
    else if (Shift & ssShift)
      steps *= FWheelShiftFactor;
    StepBy(steps);
  }
  FireRelease();
  return true;
}

// Steps count in sixteenths of MoveSpeed, with a change of at least 1. At speed 32 a wheel notch
// of 8 steps is 256 / 16 = 16 values.
void TCustomWheel::StepBy(int32_t Steps) {
  if (Steps == 0) return;
  const int64_t n = int64_t(FMoveSpeed) * std::abs(int64_t(Steps));
  const int64_t value = FValue;
  int64_t nv = value + Sign(Steps) * (n > 15 ? n / 16 : 1);
  // A step that would pass over pauses stops on the nearest one: from 40 by 16 with a pause at 50
  // it gives 50, not 56. A pause the value already stands on has sign 0 and doesn't hold it.
  for (int32_t p : FPauses)
    if (Sign(value - p) == -Sign(nv - p) && std::abs(p - value) < std::abs(nv - value)) nv = p;
  if (HasOption(wwEndless)) nv = Wrap(nv, FMin, int64_t(FMax) - FMin + 1);
  ApplyValue(ClampTo(nv, FMin, FMax), true);
}

void TCustomWheel::JumpToPause(int Dir) {
  int64_t target;
  if (Dir <= 0) {
    // Finds the nearest pause strictly below: with pauses at 20 and 50, value 50 goes to 20. Past
    // the last one it goes to Min, or round the circle to the highest pause.
    auto it = std::lower_bound(FPauses.begin(), FPauses.end(), FValue);
    if (it != FPauses.begin())
      target = *(it - 1);
    else if (!HasOption(wwEndless))
      target = FMin;
    else if (!FPauses.empty())
      target = FPauses.back();
    else
      return;  // an endless circle without pauses has no next one
  } else {
    auto it = std::upper_bound(FPauses.begin(), FPauses.end(), FValue);
    if (it != FPauses.end())
      target = *it;
    else if (!HasOption(wwEndless))
      target = FMax;
    else if (!FPauses.empty())
      target = FPauses.front();
    else
      return;
  }
  ApplyValue(ClampTo(target, FMin, FMax), true);
}

// ---- increment mode

int32_t TCustomWheel::RepeatInterval(bool First) {
  // Small ranges step slowly, with a longer first wait so that a short press makes a single step.
  if (int64_t(FMax) - FMin <= 32) return First ? 240 : 60;
  return 30;
}

void TCustomWheel::RepeatTimerTick(TObject*) {
  int32_t interval = RepeatInterval(false);
  RepeatStep(interval);
  // The step may have ended the interaction (a handler releasing the control).
  if (FDragState > 1 && RepeatTimer() && RepeatTimer()->Interval() != interval)
    StartRepeatTimer(interval, Method<&TCustomWheel::RepeatTimerTick>(this));
}

// Makes one step in the direction of FIncDir and shortens Interval by its size, halving it for
// every 32 scaled units. Nothing moves at 0, though the timer goes on.
void TCustomWheel::RepeatStep(int32_t& Interval) {
  if (FIncDir == 0) return;
  int64_t dir = Sign(FIncDir);
  const int32_t m = std::abs(FIncDir);
  if (m > 1) {
    const TDispMetrics* dm = Metrics();
    const double ts = dm && dm->TrueScale > 0 ? dm->TrueScale : 1.0;
    double v = std::max(Interval * std::exp2(-(m - 1) / (32 * ts)), 1.0);
    // Instead of ticking faster than 6, the step doubles along with the interval. With interval 30
    // and FIncDir 97 at scale 1, 30 / 8 = 3.75 becomes 7.5 with a double step. As v is at least 1,
    // the step grows eightfold at most.
    while (v < 6) {
      v *= 2;
      dir *= 2;
    }
    Interval = RoundEven(v);
  }
  const int64_t n = int64_t(FMoveSpeed) * std::abs(dir);
  const int64_t value = FValue;
  int64_t nv = value + Sign(dir) * std::max<int64_t>(n / 16, 1);
  // If a press value is set, a step that would cross it stops on it first.
  if (FPressValue != NoPressValue && Sign(value - FPressValue) == -Sign(nv - FPressValue)) nv = FPressValue;
  const bool smooth = HasOption(wwTweakSmoothing);
  ApplyValue(ClampTo(nv, FMin, FMax), smooth);
}

// Gives the repeat direction and speed for a pointer position, positive at the top, negative at
// the bottom and 0 in the middle. It also clears FPressValue, so that repeats don't stop on an old
// one.
int32_t TCustomWheel::IncrementZoneAt(int32_t Pos) {
  FPressValue = NoPressValue;
  if (!HasOption(wwIncMode) || HorizontalAxis()) return 0;
  const TDispMetrics* m = Metrics();
  const int32_t t0 = FHotRect.top, b0 = FHotRect.bottom;
  const int32_t four = m ? m->ScaledRound(4) : 4;
  // For a hot area from 0 to 240 at scale 1, e is 80 and h is 30. Position 10 gives 20, position
  // 50 gives 1 because -20 is raised to it, 100 gives 0 and 230 gives -21.
  const int32_t e = std::max((b0 - t0) / 3, four), h = std::max((b0 - t0) / 8, four);
  const double inv = m ? m->InvScale : 1.0;
  // Within a zone the direction is that of the zone; the distance beyond the
  // inner part only accelerates.
  if (Pos < t0 + e) return std::max(RoundEven((t0 + h - Pos) * inv), 1);
  if (Pos > b0 - e - 1) return std::min(RoundEven((b0 - h - Pos - 1) * inv), -1);
  return 0;
}

// Returns no flags, so a press handled by PressButton makes no jump.
int32_t TCustomWheel::ValueAtPoint(int32_t, int32_t, int32_t& Value) {
  Value = FValue;
  return 0;
}

// ---- touch and gestures

void TCustomWheel::DoTouch(const TTouchInputInfo& Input, bool& Handled) {
  TCustomSelector::DoTouch(Input, Handled);
  if (!TouchEngine || TouchEngine->ContactCount() < 1) return;
  TTouchContact* c = TouchEngine->Contact(0);
  if (!c || !c->IsWatched()) return;
  if (c->IsDown() && FDragState == 0) {
    if ((KeyboardShiftState() & ssAlt) && FDefaultValue != NoDefaultValue) {
      ResetToDefault();
      return;
    }
    c->MarkStart();
    SetPressed(true);
    // State -1 keeps the mouse paths out: PressButton refuses a new press, and MouseMove and
    // ReleaseButton leave the drag alone.
    FDragState = -1;
    BeginTracking();
    if (FLinkedWheel) FLinkedWheel->BeginTracking();
    // The integer slots of the contact hold the bits of the last position as floats, so no
    // fraction of a pixel is lost between two events.
    c->UserData[0] = std::bit_cast<int32_t>(c->X);
    c->UserData[1] = std::bit_cast<int32_t>(c->Y);
    if (FFXWhen == FX_OnOver) SwitchHighlight(true);
    Handled = true;
    return;
  }
  if (FDragState != -1) return;
  Handled = true;
  if (c->IsUp()) {
    if (FValue != FPressValue || HasOption(wwNeedRelease)) FireRelease();
    SetPressed(false);
    FDragState = 0;
    if (FFXWhen == FX_OnOver) SwitchHighlight(false);
    return;
  }
  const float lastX = std::bit_cast<float>(c->UserData[0]), lastY = std::bit_cast<float>(c->UserData[1]);
  const TDispMetrics* m = Metrics();
  const double ts = m && m->TrueScale > 0 ? m->TrueScale : 1.0;
  const double f = (double(lastY) - c->Y) * 2 / ts, g = (double(c->X) - lastX) * 2 / ts;
  c->UserData[0] = std::bit_cast<int32_t>(c->X);
  c->UserData[1] = std::bit_cast<int32_t>(c->Y);
  double main = Vertical() ? f : g, other = Vertical() ? g : f;
  if (HasOption(wwFlipOrientation)) std::swap(main, other);
  if (!FLinkedWheel) {
    float dx = 0, dy = 0;
    if (c->MoveDelta(dx, dy)) {
      const double x = std::fabs(dx) - 12;
      if (x > 0) main *= std::exp2(-x / 200);
    }
  }
  // Passing ssTouch makes TrackBy apply the value with smoothing.
  TrackBy(main, ssTouch);
  if (FLinkedWheel) FLinkedWheel->TrackBy(other, ssTouch);
}

void TCustomWheel::DoGesture(const TGestureEventInfo& EventInfo, bool& Handled) {
  const int id = EventInfo.GestureID;
  if (id == igiTwoFingerTap) {
    ResetToDefault();
    Handled = true;
    return;
  }
  if (id != igiZoom && id != igiRotate) {
    TCustomSelector::DoGesture(EventInfo, Handled);
    return;
  }
  const bool zoom = id == igiZoom;
  // The first event sets the starting point: the finger distance for a zoom, 0 for a rotation.
  // Later events pass on the change since the last one, so a zoom from 200 to 220 moves by 10.
  if (EventInfo.Flags & gfBegin) {
    SetPressed(true);
    BeginTracking();
    FGestureLast = zoom ? EventInfo.Distance : 0;
  } else if (zoom) {
    TrackBy((EventInfo.Distance - FGestureLast) * 0.5, 0);
    FGestureLast = EventInfo.Distance;
  } else {
    TrackBy((FGestureLast - EventInfo.Angle) * 64, 0);
    FGestureLast = EventInfo.Angle;
  }
  // Tested apart from the branches above, so the movement of the last event is applied before the
  // release.
  if (EventInfo.Flags & gfEnd) {
    if (FValue != FPressValue || HasOption(wwNeedRelease)) FireRelease();
    SetPressed(false);
  }
  Handled = true;
}

// ---- messages

void TCustomWheel::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      // A non-zero LParam means that the message was passed up from a child control and isn't
      // about this one.
      if (Message.LParam == 0) {
        FHover = Enabled();
        if (FFXWhen == FX_OnOver) {
          const HWND cap = GetCapture();
          const HWND parent = FParent && FParent->HandleAllocated() ? FParent->WindowHandle() : nullptr;
          // While another window holds the capture, passing over the control doesn't light it.
          if (!cap || cap == parent) SwitchHighlight(FHover);
        }
      }
      break;
    case CM_MOUSELEAVE:
      if (Message.LParam == 0) {
        FHover = false;
        if (FFXWhen == FX_OnOver) {
          Invalidate();
          // A control still pressed keeps its highlight when the pointer leaves.
          SwitchHighlight(FPressed);
        }
        FIncDir = 0;
        if (FDragState == 0) ShowZoneCursor();
      }
      break;
    case CM_CURSORCHANGED:
      if (!FSettingZoneCursor) FSavedCursor = FCursor;
      break;
    case WM_CONTEXTMENU:
      // No menu over a drag that has hidden and holds the pointer.
      if (FDragState != 0 || FEatContextMenu) {
        FEatContextMenu = false;
        Message.Result = 1;
        return;
      }
      break;
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
      if (!IsTouchMouseMessage(this, InputSourceFlags(GetMessageExtraInfo()))) {
        const POINT p{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
        const int b = GET_XBUTTON_WPARAM(Message.WParam) == XBUTTON1 ? kSideButton1 : kSideButton2;
        PressButton(b, MouseShiftState(LOWORD(Message.WParam), GetMessageExtraInfo()), p.x, p.y);
        Message.Result = 1;
        return;
      }
      break;
    case WM_XBUTTONUP:
      if (!IsTouchMouseMessage(this, InputSourceFlags(GetMessageExtraInfo()))) {
        const int b = GET_XBUTTON_WPARAM(Message.WParam) == XBUTTON1 ? kSideButton1 : kSideButton2;
        if (b == FDragButton) ReleaseButton(MouseShiftState(LOWORD(Message.WParam), GetMessageExtraInfo()));
        Message.Result = 1;
        return;
      }
      break;
  }
  TCustomSelector::WndProc(Message);
}

// ---------------------------------------------------------------- TBaseVectorWheel

const TPropInfo TBaseVectorWheel::Published[] = {
    SetProp<TBaseVectorWheel, &TBaseVectorWheel::VectorOptions, &TBaseVectorWheel::SetVectorOptions>(
        "VectorOptions", &VectorWheelOptionIdents, 0),
    IntProp<TBaseVectorWheel, &TBaseVectorWheel::RulerBigSteps, &TBaseVectorWheel::SetRulerBigSteps>("RulerBigSteps",
                                                                                                    8),
    IntProp<TBaseVectorWheel, &TBaseVectorWheel::RulerSmallSteps, &TBaseVectorWheel::SetRulerSmallSteps>(
        "RulerSmallSteps", 4),
    IntPropNoDefault<TBaseVectorWheel, &TBaseVectorWheel::RailColor, &TBaseVectorWheel::SetRailColor>("RailColor"),
    IntProp<TBaseVectorWheel, &TBaseVectorWheel::RailRingColor, &TBaseVectorWheel::SetRailRingColor>(
        "RailRingColor", 0x1FFFFFFF),
};
const TClassInfo TBaseVectorWheel::StaticClass{
    .ClassName = "TBaseVectorWheel", .Parent = &TCustomWheel::StaticClass, .Props = TBaseVectorWheel::Published};

TBaseVectorWheel::TBaseVectorWheel(TComponent* AOwner) : TCustomWheel(AOwner) {
  BuildRuler(FRulerBigSteps, FRulerSmallSteps, 0);
}

void TBaseVectorWheel::SetVectorOptions(TVectorWheelOptions V) {
  if (V == FVectorOptions) return;
  FVectorOptions = V;
  Invalidate();
}

// Rebuilds even for an unchanged number, which also restores tick positions that RulerChanged has
// moved onto whole values.
void TBaseVectorWheel::SetRulerBigSteps(int32_t V) {
  FRulerBigSteps = V;
  BuildRuler(FRulerBigSteps, FRulerSmallSteps, 0);
}

void TBaseVectorWheel::SetRulerSmallSteps(int32_t V) {
  FRulerSmallSteps = V;
  BuildRuler(FRulerBigSteps, FRulerSmallSteps, 0);
}

void TBaseVectorWheel::SetRailColor(TColor V) {
  if (V == FRailColor) return;
  FRailColor = V;
  Invalidate();
}

void TBaseVectorWheel::SetRailRingColor(TColor V) {
  if (V == FRailRingColor) return;
  FRailRingColor = V;
  Invalidate();
}

// Makes evenly spaced ticks from 0 to 1, both ends included; a negative size marks a big one. Big
// 8 and Small 4 give 32 intervals and 33 ticks, every fourth one big. If both are below 1 the
// ruler is empty.
void TBaseVectorWheel::BuildRuler(int32_t Big, int32_t Small, int32_t Taper) {
  FRuler.clear();
  if (Big >= 1 || Small >= 1) {
    const int64_t c = std::max(Small, 1);
    const int64_t n = c * (Big >= 1 ? Big : 1);
    FRuler.reserve(size_t(n + 1));
    for (int64_t i = 0; i <= n; ++i) {
      const float pos = float(double(i) / double(n));
      float size = Big >= 1 && i % c == 0 ? -1.0f : 1.0f;
      // Taper 1 lets the ticks grow from a tenth at the start to full size at the end; taper 2 has
      // the tenth in the middle and full size at both ends. The factor is positive, so the big
      // mark survives.
      if (Taper == 1) size *= std::fabs(pos) * 0.9f + 0.1f;
      if (Taper == 2) size *= std::fabs(2 * pos - 1) * 0.9f + 0.1f;
      FRuler.push_back({pos, size});
    }
  }
  RulerChanged();
}

void TBaseVectorWheel::RulerChanged() {
  const bool endless = HasOption(wwEndless);
  // The same count of steps as the divisor in AssignRangeBound, so that k * FPosScale leads back
  // to a position from 0 to 1.
  const int64_t range = int64_t(FMax) + (endless ? 1 : 0) - FMin;
  std::vector<int32_t> list;
  bool built = false;
  auto pass = [&](TWheelOption flag, float below) {
    if (!HasOption(flag)) return;
    built = true;
    list.clear();
    for (TRulerTick& t : FRuler) {
      if (!(t.Size < below)) continue;
      const int64_t k = RoundEven64(double(t.Position) * double(range));
      // Moves the tick onto the value it stands for: with a range of 100 the tick at 1/32 is 3.125
      // steps, becomes 3 and moves to 0.03.
      t.Position = float(double(k) * FPosScale);
      const int64_t v = FMin + k;
      // The ends of a plain range stop the value anyway and need no pause. On a circle Min can be
      // one, while the tick at position 1 is Min again and is left out.
      if ((v > FMin || endless) && v < FMax) list.push_back(int32_t(v));
    }
  };
  pass(wwRulerPauses, 0.0f);
  // The limit lets the small and the big ticks through, and the list is started afresh, so with
  // both options set this pass decides.
  pass(wwRulerPauses_Small, 1000.0f);
  // Without either option the pauses set by other means are kept.
  if (built) SetPauses(list);
  Invalidate();
}

// The geometry can depend on whether there are pauses, so it is told of each new list.
void TBaseVectorWheel::SetPauses(std::span<const int32_t> Values) {
  TCustomWheel::SetPauses(Values);
  GeometryChanged();
}

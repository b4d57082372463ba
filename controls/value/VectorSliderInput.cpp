// The slider's interaction: hit testing along the rail, click to value, the
// increment zones beside the handle, the pointer put back on the handle, and
// the handle-only repaint.
#include <algorithm>
#include <cmath>

#include "controls/framework/QuickTimers.h"
#include "controls/value/VectorSlider.h"
#include "platform/classlib/SysUtils.h"
#include "platform/winsys/Input.h"

// Top and bottom change places so that left stays below right: with Width 200, the frame rectangle
// (4, 10, 20, 30) becomes (170, 4, 190, 20).
RECT TVectorSlider::FrameToControl(const RECT& R) const {
  if (Vertical()) return R;
  return {Width() - R.bottom, R.left, Width() - R.top, R.right};
}

RECT TVectorSlider::HandleRectAt(double Position) {
  // The handle with its shadow and a pixel of anti-aliasing on every side.
  const double c = HandleCentreAt(Position);
  const double rail = (double(FRailLeft) + FRailRight) / 2;
  const int32_t s = std::max(FShadowPixels, 0) + 1;
  const RECT frame{LONG(std::floor(rail + FHandleLeft)) - s, LONG(std::floor(c + FHandleTop)) - s,
                   LONG(std::ceil(rail + FHandleRight)) + s, LONG(std::ceil(c + FHandleBottom)) + s};
  return FrameToControl(frame);
}

// Answers 0 when there are no separate marks to show, 1 when pauses are being ignored and 2 when
// they are in force.
int32_t TVectorSlider::PauseMarkState() {
  if (FPauses.empty() || FPauseStepStyle == VSPS_InRuler || FPauseStepStyle == VSPS_None) return 0;
  return FIgnorePauses ? 1 : 2;
}

int32_t TVectorSlider::ValueAtPoint(int32_t X, int32_t Y, int32_t& Value) {
  const int32_t p = AlongRail(X, Y);
  // FRailLength is negative, so the quotient rises towards the top. With start 190 and length
  // -180, point 100 gives 0.5, which in a range of 0 to 127 is 63.5 and rounds to 64. Points past
  // an end give Min or Max.
  const double t = FRailLength != 0 ? std::clamp(double(p - FRailStart) / FRailLength, 0.0, 1.0) : 0.0;
  Value = int32_t(FMin + RoundEven64(t * (double(FMax) - FMin)));
  return vapJump | vapContinue;
}

// Positive above the handle, towards Max, and negative below it. The size is 1 along the rail plus
// the pixels past its end: with FRailFirstEnd at 10, point 4 gives 7. On the handle the base class
// decides.
int32_t TVectorSlider::IncrementZoneAt(int32_t Pos) {
  if (!HasOption(wwSliderIncMode)) return TBaseVectorWheel::IncrementZoneAt(Pos);
  const int32_t p = Vertical() ? Pos : Width() - Pos - 1;
  const double pos = Position();
  const double centre = HandleCentreAt(pos);
  // A handle reaching 15 pixels each way gets 6 more on both sides while hovering.
  const double grow = 0.2 * (FHandleBottom - FHandleTop);
  double start = centre + FHandleTop - grow, end = centre + FHandleBottom + grow;
  if (FDragState != 0) {
    const double t = FRailLength != 0 ? std::clamp(double(p - FRailStart) / FRailLength, 0.0, 1.0) : 0.0;
    FPressValue = int32_t(FMin + RoundEven64(t * (double(FMax) - FMin)));
    // During a press the neutral zone shrinks to one pixel at the centre, so steps can go on until
    // the handle reaches the pointer.
    start = RoundEven(centre);
    end = start + 1;
  } else {
    // Hovering: no target left over from an earlier interaction.
    FPressValue = NoPressValue;
  }
  if (p < start) return 1 + std::max(FRailFirstEnd - p, 0);
  if (p >= end) return -1 - std::max(p - FRailLastEnd, 0);
  return TBaseVectorWheel::IncrementZoneAt(Pos);
}

void TVectorSlider::SetVisualPosition(double Position) {
  if (!HasOption(wwInvalidateHandle)) {
    TBaseVectorWheel::SetVisualPosition(Position);
    return;
  }
  const double old = FVisualPos;
  FVisualPos = Position;
  // Moves within the same pixel need no repaint: 100.2 to 100.4 is skipped, 100.4 to 100.6 is not.
  // The position is stored either way.
  if (RoundEven(HandleCentreAt(old)) == RoundEven(HandleCentreAt(Position)) || !FParent || !FVisible) return;
  const RECT a = HandleRectAt(old), b = HandleRectAt(Position);
  // One rectangle covers the old and new handle, shifted by FLeft and FTop into the parent's
  // coordinates.
  const RECT u{std::min(a.left, b.left) + FLeft, std::min(a.top, b.top) + FTop, std::max(a.right, b.right) + FLeft,
               std::max(a.bottom, b.bottom) + FTop};
  InvalidateChildRect(FParent, this, u);
}

void TVectorSlider::SetPressed(bool APressed) {
  // Compared before the inherited call, which may update FPressed.
  const bool changed = APressed != FPressed;
  TBaseVectorWheel::SetPressed(APressed);
  if (changed) Invalidate();
}

void TVectorSlider::RepeatStep(int32_t& Interval) {
  TBaseVectorWheel::RepeatStep(Interval);
  // Read after the inherited step, in case that ended the interaction.
  if (FDragState == 0) return;
  // Let the zone and its target follow the handle that moved under the pointer.
  POINT p;
  if (!GetCursorPos(&p)) return;
  p = ScreenToClient(p);
  MouseMove(0, p.x, p.y);
}

// Moves the restore point onto the handle before the inherited call ends the interaction. Only the
// coordinate along the rail changes.
void TVectorSlider::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TMouseRelocation& r = MouseRelocation();
  if (FDragState > 0 && int(Button) == FDragButton && FRelocating && r.Active && FIncDir == 0 &&
      !HasOption(wwNoMouseRelocation) &&
      !IsTouchMouseMessage(this, InputSourceFlags(GetMessageExtraInfo()))) {
    // Uses the stored value, not the drawn position: 25 in 0 to 100 on that same rail gives 145.
    const int32_t a = RoundEven(FRailStart + (double(FValue) - FMin) * InvRange() * FRailLength);
    const POINT onHandle = ToPhysicalScreen(Vertical() ? POINT{0, a} : POINT{Width() - a - 1, 0});
    if (Vertical())
      r.RestorePoint.y = onHandle.y;
    else
      r.RestorePoint.x = onHandle.x;
  }
  TBaseVectorWheel::MouseUp(Button, Shift, X, Y);
}

/*
 * Draws and runs a scroll bar whose position is an int kept within a range. Direct moves go
 * through SetPosition, which cancels a running animation; smooth ones set a target in ScrollTo,
 * and Step, called by the animation timer, brings the fractional position towards it. Both end in
 * SetPositionRaw, the one place that clamps, repaints and raises OnChange. Knob geometry and
 * position are converted into each other for painting and dragging.
 */
#include "controls/menus/NumBar.h"

#include <algorithm>
#include <cmath>

#include "controls/framework/QuickTimers.h"
#include "controls/value/ColourOps.h"

const TClassInfo TNumBar::StaticClass{
    .ClassName = "TNumBar", .Parent = &TQuickCustomControl::StaticClass, .Create = &ComponentFactory<TNumBar>};

TNumBar::TNumBar(TComponent* AOwner) : TQuickCustomControl(AOwner) { SetBounds(0, 0, 121, 17); }

TNumBar::~TNumBar() { Unregister(); }

void TNumBar::Unregister() {
  if (FStepRegistered) AnimUnregisterStep(Method<&TNumBar::Step>(this));
  FStepRegistered = false;
}

// Leaves the smooth-scrolling state alone, so Step can call it every frame without cancelling
// itself.
void TNumBar::SetPositionRaw(int Value) {
  Value = std::clamp(Value, FMin, std::max(FMin, FMax));
  if (Value == FPosition) return;
  FPosition = Value;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TNumBar::SetPosition(int Value) {
  Unregister();
  FSmoothPos = FTarget = Value;
  FVelocity = 0;
  SetPositionRaw(Value);
}

void TNumBar::SetRange(int AMin, int AMax) {
  FMin = AMin;
  FMax = std::max(AMin, AMax);
  SetPosition(FPosition);
  Invalidate();
}

void TNumBar::SetPageSize(int V) {
  FPageSize = std::max(1, V);
  Invalidate();
}

void TNumBar::SetArrowsWidth(int V) {
  FArrowsWidth = std::max(0, V);
  Invalidate();
}

void TNumBar::SetFontColor(uint32_t V) {
  FFontColor = V;
  Invalidate();
}

void TNumBar::SetShade(float V) {
  if (V == FShade) return;
  FShade = V;
  Invalidate();
}

int TNumBar::TrackLength() const {
  const int len = FOrientation == nbHorizontal ? Width() : Height();
  return std::max(0, len - 2 * FArrowsWidth);
}

int TNumBar::KnobWidth() {
  const int L = TrackLength();
  const int range = FMax - FMin;
  // The page's share of range plus page: track 400, page 100 and range 300 give 400 * 100 / 400 =
  // 100. The product is formed in 64 bits so that large ranges cannot overflow.
  int k = range > 0 ? int(int64_t(L) * FPageSize / (int64_t(range) + FPageSize)) : L;
  if (OnSetKnobWidth) OnSetKnobWidth(this, k);
  return std::clamp(k, std::min(L, 4), L);
}

RECT TNumBar::KnobRect() {
  const int L = TrackLength(), k = KnobWidth();
  const int range = FMax - FMin;
  const int x = FArrowsWidth + (range > 0 ? int(int64_t(L - k) * (FPosition - FMin) / range) : 0);
  return RECT{x, 0, x + k, Height()};
}

int TNumBar::PositionFromKnob(int KnobLeft) {
  const int travel = TrackLength() - KnobWidth();
  if (travel <= 0) return FMin;
  // Inverse of KnobRect: the knob's free travel, not the whole track, maps to the range. Rounding
  // picks the nearest position.
  return FMin + int(std::lround(double(KnobLeft - FArrowsWidth) * (FMax - FMin) / travel));
}

void TNumBar::ScrollTo(int Value, bool Smooth, bool Inertia) {
  Value = std::clamp(Value, FMin, FMax);
  if (!Smooth || FSmoothingTime <= 0) {
    SetPosition(Value);
    return;
  }
  // Seeded only when no movement runs; a new target in mid-flight continues from the fractional
  // position without a jump.
  if (!FStepRegistered) FSmoothPos = FPosition;
  FTarget = Value;
  FInertia = Inertia;
  if (!FStepRegistered) {
    const int32_t r = AnimRegisterStep(Method<&TNumBar::Step>(this), false);
    FStepRegistered = r != 0;
    if (!FStepRegistered) SetPosition(Value);
  }
}

void TNumBar::StopInertia() {
  if (!FStepRegistered) return;
  FInertia = false;
  FVelocity = 0;
  FTarget = FSmoothPos;
  SetPosition(int(std::lround(FSmoothPos)));
}

void TNumBar::WheelScroll(int Delta) {
  // While moving, notches add up on the target, not on the position that lags behind it. With a
  // line of 50, two quick notches down from 0 aim at 100.
  const int base = FStepRegistered ? int(std::lround(FTarget)) : FPosition;
  ScrollTo(base - Delta * FLineSize / 120, true, false);
}

// The position approaches the target by 99 % per SmoothingTime; with inertia
// the speed it had carries on and decays by 99 % per InertiaTime.
void TNumBar::Step() {
  const double ms = std::max<int32_t>(1, AnimFrameTimeMs());
  const double before = FSmoothPos;
  // The decay depends on elapsed milliseconds, so two 8 ms frames move as far as one 16 ms frame.
  const double f = std::exp(LnOnePercent * ms / FSmoothingTime);
  FSmoothPos = FTarget + (FSmoothPos - FTarget) * f;
  if (FInertia && FInertiaTime > 0) {
    FTarget = std::clamp(FTarget + FVelocity * ms, double(FMin), double(FMax));
    FVelocity *= std::exp(LnOnePercent * ms / FInertiaTime);
    if (std::abs(FVelocity) < 0.01) FInertia = false;
  } else {
    FVelocity = (FSmoothPos - before) / ms;
  }
  // An exponential approach would not arrive by itself, so the last half unit is snapped.
  // Unregistering first lets an OnChange handler see Moving() as false.
  if (!FInertia && std::abs(FSmoothPos - FTarget) < 0.5) {
    FSmoothPos = FTarget;
    Unregister();
  }
  SetPositionRaw(int(std::lround(FSmoothPos)));
}

void TNumBar::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TQuickCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  const RECT k = KnobRect();
  if (X < FArrowsWidth) {
    ScrollTo(FPosition - FLineSize, true, false);
  } else if (X >= Width() - FArrowsWidth) {
    ScrollTo(FPosition + FLineSize, true, false);
  } else if (X >= k.left && X < k.right) {
    StopInertia();
    FDragOffset = X - k.left;
  } else {
    ScrollTo(FPosition + (X < k.left ? -FPageSize : FPageSize), true, false);
  }
}

void TNumBar::MouseMove(TShiftState Shift, int X, int Y) {
  TQuickCustomControl::MouseMove(Shift, X, Y);
  // An offset of -1 means no drag; 0 or more is where inside the knob it was gripped, which keeps
  // the knob from jumping to the pointer.
  if (FDragOffset >= 0) SetPosition(PositionFromKnob(X - FDragOffset));
}

void TNumBar::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TQuickCustomControl::MouseUp(Button, Shift, X, Y);
  FDragOffset = -1;
}

void TNumBar::WndProc(TMessage& Message) {
  if (Message.Msg == WM_MOUSEWHEEL) {
    WheelScroll(GET_WHEEL_DELTA_WPARAM(Message.WParam));
    Message.Result = 1;
    return;
  }
  TQuickCustomControl::WndProc(Message);
}

void TNumBar::Paint() {
  TDIB* d = QuickCanvas()->DIB();
  if (!d) return;
  const RECT r{0, 0, Width(), Height()};
  const uint32_t back = ColorToSurface(Color());
  const uint32_t ink = ControlColorToSurface(FFontColor);
  d->FillRect(r, back, 256);
  const RECT k = KnobRect();
  if (TrackLength() > 0) d->FillRect(RECT{k.left, r.top + 3, k.right, r.bottom - 3}, ink, 160);
  // Arrows: small triangles pointing outwards.
  const int h = r.Height(), a = FArrowsWidth;
  if (a > 0)
    for (int i = 0; i < h / 4 + 1; ++i) {
      const int cy = h / 2;
      const int lx = a / 2 - h / 8 + i, rx = r.right - a / 2 + h / 8 - i;
      d->FillRect(RECT{lx, cy - i, lx + 1, cy + i + 1}, ink, 256);
      d->FillRect(RECT{rx - 1, cy - i, rx, cy + i + 1}, ink, 256);
    }
  if (FShade != 1) d->ScaleRect(r, FShade);
}

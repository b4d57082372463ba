#pragma once
// TNumBar: the library's value bar, as far as the popup menu window uses it: a
// horizontal scroll bar with position, range, line and page sizes, arrows, a
// knob whose width an event may decide, smooth scrolling towards a target with
// optional inertia, and wheel scrolling.
#include <cstdint>

#include "controls/framework/QuickControls.h"
#include "platform/fontcache/AnimTimer.h"

enum TNumBarOrientation : uint8_t { nbHorizontal, nbVertical };
using TSetKnobWidthEvent = TMethodRef<void(TObject* Sender, int& KnobWidth)>;

class TNumBar : public TQuickCustomControl {
  TAMBER_CLASS(TNumBar)
  explicit TNumBar(TComponent* AOwner);
  ~TNumBar() override;

  int Position() const { return FPosition; }
  // Clamped to Min..Max; OnChange when it changed. Stops any smooth movement.
  void SetPosition(int Value);
  int Min() const { return FMin; }
  int Max() const { return FMax; }
  void SetRange(int AMin, int AMax);
  int LineSize() const { return FLineSize; }
  void SetLineSize(int V) { FLineSize = V; }
  int PageSize() const { return FPageSize; }
  void SetPageSize(int V);
  int ArrowsWidth() const { return FArrowsWidth; }
  void SetArrowsWidth(int V);
  int SmoothingTime() const { return FSmoothingTime; }
  void SetSmoothingTime(int V) { FSmoothingTime = V; }
  int InertiaTime() const { return FInertiaTime; }
  void SetInertiaTime(int V) { FInertiaTime = V; }
  TNumBarOrientation Orientation() const { return FOrientation; }
  void SetOrientation(TNumBarOrientation V) { FOrientation = V; }
  uint32_t FontColor() const { return FFontColor; }
  void SetFontColor(uint32_t V);
  // The bar's pixels are scaled by it after painting (the opacity of a
  // translucent window it sits in).
  float Shade() const { return FShade; }
  void SetShade(float V);

  // The length the knob travels in: the width without both arrows.
  int TrackLength() const;
  // OnSetKnobWidth's answer, else the page's share of the track.
  int KnobWidth();
  // Scrolls to Value: at once, or smoothly over SmoothingTime; with inertia the
  // movement overshoots by the speed it had and settles over InertiaTime.
  void ScrollTo(int Value, bool Smooth, bool Inertia);
  void StopInertia();
  bool Moving() const { return FStepRegistered; }
  // One wheel notch (120) scrolls one line, up = towards Min.
  void WheelScroll(int Delta);

  TNotifyEvent OnChange;
  TSetKnobWidthEvent OnSetKnobWidth;

  void Paint() override;
  void WndProc(TMessage& Message) override;

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 private:
  void Step();
  void SetPositionRaw(int Value);
  void Unregister();
  RECT KnobRect();
  int PositionFromKnob(int KnobLeft);

  int FPosition = 0, FMin = 0, FMax = 100, FLineSize = 50, FPageSize = 100;
  int FArrowsWidth = 23;
  int FSmoothingTime = 350, FInertiaTime = 1500;
  TNumBarOrientation FOrientation = nbHorizontal;
  uint32_t FFontColor = 0;
  float FShade = 1;
  // Smooth movement: where it is, where it goes, and its speed (units per ms).
  double FSmoothPos = 0, FTarget = 0, FVelocity = 0;
  bool FStepRegistered = false;
  bool FInertia = false;
  int FDragOffset = -1;
};

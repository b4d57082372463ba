#pragma once
// TVectorSlider: the fader. Its interaction (hit testing, click to value,
// increment zones along the rail, the pointer put back on the handle, the
// handle-only repaint) is VectorSliderInput.cpp; its look and geometry are
// VectorSliderPaint.cpp.
//
// Geometry lives in the slider frame: the vertical frame in which the rail runs
// from top (Max) to bottom (Min). A vertical slider's frame is (0, 0, Width,
// Height) -- not its client rectangle, which is the hot rectangle grown by the
// hot sides; a horizontal slider's frame point (u, v) is the control point
// (Width - v, u).
#include <cstdint>

#include "controls/value/Wheel.h"

enum TVectorSliderPauseStepStyle : uint8_t { VSPS_InRuler, VSPS_None, VSPS_Dot, VSPS_Bar, VSPS_Ruler, VSPS_HorseShoe };
extern const TIdentMap VectorSliderPauseStepStyleIdents;

class TVectorSlider : public TBaseVectorWheel {
  TAMBER_CLASS(TVectorSlider)
  explicit TVectorSlider(TComponent* AOwner);

  TVectorSliderPauseStepStyle PauseStepStyle() const { return FPauseStepStyle; }
  void SetPauseStepStyle(TVectorSliderPauseStepStyle V) { FPauseStepStyle = V; }

  // ---- geometry (slider frame), computed by GeometryChanged
  // Handle centre for position p (0..1): RailStart + p * RailLength (RailLength < 0).
  int32_t RailStart() const { return FRailStart; }
  int32_t RailLength() const { return FRailLength; }
  int32_t RailFirstEnd() const { return FRailFirstEnd; }
  int32_t RailLastEnd() const { return FRailLastEnd; }
  // Handle extent along the rail relative to its centre.
  int32_t HandleTop() const { return FHandleTop; }
  int32_t HandleBottom() const { return FHandleBottom; }
  double HandleCentreAt(double Position) const { return FRailStart + Position * FRailLength; }
  // The coordinate along the rail of a control point (mirrored when horizontal).
  int32_t AlongRail(int32_t X, int32_t Y) const { return Vertical() ? Y : Width() - X - 1; }
  // A frame rectangle in control coordinates.
  RECT FrameToControl(const RECT& R) const;
  // What painting the handle at Position touches, in control coordinates: the
  // handle-only repaint invalidates the old and the new one.
  virtual RECT HandleRectAt(double Position);

  // ---- interaction (VectorSliderInput.cpp)
  int32_t PauseMarkState() override;
  int32_t ValueAtPoint(int32_t X, int32_t Y, int32_t& Value) override;
  int32_t IncrementZoneAt(int32_t Pos) override;
  void SetVisualPosition(double Position) override;
  void SetPressed(bool APressed) override;
  void RepeatStep(int32_t& Interval) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

 protected:
  TVectorSliderPauseStepStyle FPauseStepStyle = VSPS_Dot;

  // Geometry fields (see the accessors above).
  int32_t FHandleWidth = 0;
  int32_t FHandleTop = 0, FHandleBottom = 0;
  float FHandleLeft = 0, FHandleRight = 0;
  int32_t FShadowPixels = 0;
  float FRailLeft = 0, FRailRight = 0;
  int32_t FRailFirstEnd = 0, FRailLastEnd = 0;
  int32_t FRailStart = 0, FRailLength = 0;
  int32_t FRulerLeft = 0, FRulerRight = 0;
  RECT FOutsideRect{};

 private:
  static const TPropInfo Published[];
};

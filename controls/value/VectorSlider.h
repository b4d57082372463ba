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

#include "controls/value/VectorSliderPaint.h"
#include "controls/value/Wheel.h"

class TVectorSlider : public TBaseVectorWheel {
  TAMBER_CLASS(TVectorSlider)
  explicit TVectorSlider(TComponent* AOwner);

  TVectorSliderPauseStepStyle PauseStepStyle() const { return FPauseStepStyle; }
  void SetPauseStepStyle(TVectorSliderPauseStepStyle V) { FPauseStepStyle = V; }

  // ---- geometry (slider frame), computed by GeometryChanged (also after
  // loading, where the ruler is rebuilt first by writing RulerBigSteps again)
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

  // ---- look and geometry (VectorSliderPaint.cpp)
  TColor FillColor() const { return FLook.FillColor; }
  void SetFillColor(TColor V) { SetLookColour(FLook.FillColor, V); }
  TColor FillPressedColor() const { return FLook.FillPressedColor; }
  void SetFillPressedColor(TColor V) { SetLookColour(FLook.FillPressedColor, V); }
  TColor HandleColor() const { return FLook.HandleColor; }
  void SetHandleColor(TColor V) { SetLookColour(FLook.HandleColor, V); }
  TColor HandlePressedColor() const { return FLook.HandlePressedColor; }
  void SetHandlePressedColor(TColor V) { SetLookColour(FLook.HandlePressedColor, V); }
  int32_t RailSize() const { return FLook.RailSize; }
  void SetRailSize(int32_t V) { FLook.RailSize = V; }
  int32_t RailPressedSize() const { return FLook.RailPressedSize; }
  void SetRailPressedSize(int32_t V) { FLook.RailPressedSize = V; }
  float RailOutline() const { return FLook.RailOutline; }
  void SetRailOutline(float V) { FLook.RailOutline = V; }
  int32_t HandleSize() const { return FLook.HandleSize; }
  // Bit 0 follows the thin line width, so that the handle centres on whole pixels.
  void SetHandleSize(int32_t V);
  float HandleSizeAspect() const { return FLook.HandleSizeAspect; }
  void SetHandleSizeAspect(float V) { FLook.HandleSizeAspect = V; }
  float HandlePinch() const { return FLook.HandlePinch; }
  void SetHandlePinch(float V) { FLook.HandlePinch = V; }
  float HandleMiddle() const { return FLook.HandleMiddle; }
  void SetHandleMiddle(float V) { FLook.HandleMiddle = V; }
  float HandleBorder() const { return FLook.HandleBorder; }
  void SetHandleBorder(float V) { FLook.HandleBorder = V; }
  float HandleCornerSize() const { return FLook.HandleCornerSize; }
  void SetHandleCornerSize(float V) { FLook.HandleCornerSize = V; }
  float HandleCornerAspect() const { return FLook.HandleCornerAspect; }
  void SetHandleCornerAspect(float V) { FLook.HandleCornerAspect = V; }
  float RulerPan() const { return FLook.RulerPan; }
  void SetRulerPan(float V) { FLook.RulerPan = V; }
  float ShadowSize() const { return FLook.ShadowSize; }
  void SetShadowSize(float V) { FLook.ShadowSize = V; }
  TVectorSliderRulerStyle RulerStyle() const { return FLook.RulerStyle; }
  void SetRulerStyle(TVectorSliderRulerStyle V) { FLook.RulerStyle = V; }
  TVectorSliderRailStyle RailStyle() const { return FLook.RailStyle; }
  void SetRailStyle(TVectorSliderRailStyle V) { FLook.RailStyle = V; }
  TVectorSliderHandleStyle HandleStyle() const { return FLook.HandleStyle; }
  void SetHandleStyle(TVectorSliderHandleStyle V);
  TVectorSliderPointerStyle PointerStyle() const { return FLook.PointerStyle; }
  void SetPointerStyle(TVectorSliderPointerStyle V);

  TOnAdjustParams_VectorSlider OnAdjustParams;
  TOnAdjustFilling OnAdjustFilling;

  // The look as the drawing reads it (the pause mark style included).
  const TVectorSliderLook& Look();
  const TVectorSliderGeometry& Geometry() const { return FGeometry; }
  // The frame the geometry is laid out in: the bounds, never the hot rectangle.
  TVectorSliderFrame Frame();
  // Everything one paint reads; spans into the slider's own lists.
  TVectorSliderPaintInput PaintInput();

  void Paint() override;
  RECT GetRect_Outside() override { return FGeometry.OutsideRect; }
  void GeometryChanged() override;
  // Then, with wwAutoSize, the length that puts every tick on a whole pixel.
  void RulerChanged() override;
  void Randomize() override;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
  void ChangeScale(int M, int D, bool ScaleFont) override;
  void Loaded() override;
  // With vwAutoRailColor the rail colour follows the parent's background.
  void WndProc(TMessage& Message) override;

 protected:
  void SetLookColour(TColor& Field, TColor V);
  // The derived geometry, copied into the fields the interaction reads.
  TVectorSliderGeometry FGeometry;
  TVectorSliderLook FLook;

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

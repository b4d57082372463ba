#pragma once
// The editor's band slider as its form resource sets it, in resource order
// (the bounds first): shared by the slider's tests and its benchmark.
#include "controls/value/VectorSlider.h"

inline void SetEditorSliderProperties(TVectorSlider* s, int Left = 15) {
  s->SetBounds(Left, 4, 29, 123);
  s->SetOptions(WheelOptions({wwAutoSize, wwCentered, wwPause, wwSmoothing}));
  s->SetMoveSpeed(320);
  s->SetSlowMotionDiv(8);
  s->SetMin(-1800);
  s->SetMax(1800);
  s->SetDefaultValue(0);
  s->SetHotSideX(4);
  s->SetVectorOptions(VectorWheelOptions({vwReflection, vwSnapRuler, vwSnapHandle, vwFillRail}));
  s->SetRulerBigSteps(2);
  s->SetRulerSmallSteps(9);
  s->SetRailColor(7630693);
  s->SetRailRingColor(VSNoColor);
  s->SetFillColor(15058099);
  s->SetFillPressedColor(15058099);
  s->SetHandleColor(3815216);
  s->SetHandlePressedColor(4867904);
  s->SetRailSize(3);
  s->SetRailPressedSize(3);
  s->SetRailOutline(1);
  s->SetHandleSize(15);
  s->SetHandleSizeAspect(1.2f);
  s->SetHandlePinch(0.1f);
  s->SetHandleMiddle(0.7f);
  s->SetHandleBorder(0.05f);
  s->SetHandleCornerSize(0.1f);
  s->SetHandleCornerAspect(1);
  s->SetShadowSize(0.3f);
  s->SetPauseStepStyle(VSPS_None);
  s->SetHandleStyle(VSH_Flat);
  s->SetPointerStyle(VSP_FullCarvedLine);
  s->SetFXWhen(FX_OnOver);
}

#pragma once
// TCustomSelector: the value model of every control that picks an integer
// (wheels, sliders, two-state buttons). It draws nothing and takes no input;
// every change of Value passes through ChangeValue.
#include <cstdint>

#include "controls/framework/QuickControls.h"

enum THighVisibilityMode : uint8_t { HV_Off, HV_Always, HV_OnDown };
extern const TIdentMap HighVisibilityModeIdents;

// DefaultValue when there is no default.
inline constexpr int32_t NoDefaultValue = 2147483647;

class TCustomSelector : public TQuickGraphicControl {
  TAMBER_CLASS(TCustomSelector)
  explicit TCustomSelector(TComponent* AOwner);

  TNotifyEvent OnChange;   // a change that asked for notification
  TNotifyEvent OnRelease;  // an interaction that may have changed the value is over

  int32_t Min() const { return FMin; }
  int32_t Max() const { return FMax; }
  int32_t Value() const { return FValue; }
  int32_t DefaultValue() const { return FDefaultValue; }
  THighVisibilityMode HighVisibility() const { return FHighVisibility; }
  // 1 / (Max - Min) when Max > Min, else 0; (Value - Min) * InvRange is the position in 0..1.
  double InvRange() const { return FInvRange; }
  double Position() const { return (double(FValue) - FMin) * FInvRange; }

  // Property writers: the bounds through AssignRangeBound, the value silently
  // through ChangeValue (so a stored value outside the range is clamped).
  void SetMin(int32_t V) { AssignRangeBound(0, V); }
  void SetMax(int32_t V) { AssignRangeBound(1, V); }
  void SetValue(int32_t V) { ChangeValue(V, false); }
  void SetDefaultValue(int32_t V) { AssignDefaultValue(V); }
  void SetHighVisibility(THighVisibilityMode V) { AssignHighVisibility(V); }

  // Introduced virtuals, in slot order.
  virtual void AssignDefaultValue(int32_t NewDefault);
  // Index 0 stores Min, any other Max; Value is not clamped. Answers Max - Min,
  // in 64 bits: a full 32-bit range does not fit in 32.
  virtual int64_t AssignRangeBound(int Index, int32_t NewBound);
  virtual void AssignHighVisibility(THighVisibilityMode Mode);
  // Clamps (the lower bound first, so Min > Max gives Max); an unchanged value
  // only brings the visual position up to date; a changed one is stored, the
  // position follows, and OnChange fires when Notify.
  virtual void ChangeValue(int32_t NewValue, bool Notify);
  // Without a default nothing; otherwise ChangeValue(DefaultValue, true), then
  // OnRelease whether or not the value changed.
  virtual void ResetToDefault();

 protected:
  // Descendants bring their drawn position up to the value here (before OnChange).
  virtual void UpdateVisualPosition() {}

  int32_t FMin = 0, FMax = 0, FValue = 0;
  int32_t FDefaultValue = NoDefaultValue;
  THighVisibilityMode FHighVisibility = HV_OnDown;
  double FInvRange = 0;

 private:
  static const TPropInfo Published[];
};

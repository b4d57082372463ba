/*
 * Holds an integer within a range and reports changes to it. The bounds, the cached reciprocal of
 * the range and the value are kept here, while descendants draw by overriding
 * UpdateVisualPosition. Changing a bound leaves the value alone until the next ChangeValue clamps
 * it.
 */
#include "controls/value/Selector.h"

#include <algorithm>

const TIdentMapEntry HighVisibilityModeEntries[] = {{"HV_Off", HV_Off}, {"HV_Always", HV_Always}, {"HV_OnDown", HV_OnDown}};
const TIdentMap HighVisibilityModeIdents{HighVisibilityModeEntries};

// Min and Max first: a resource sets them before Value, so Value is clamped to the final range.
const TPropInfo TCustomSelector::Published[] = {
    EnumProp<TCustomSelector, &TCustomSelector::HighVisibility, &TCustomSelector::SetHighVisibility>(
        "HighVisibility", &HighVisibilityModeIdents, HV_OnDown),
    IntProp<TCustomSelector, &TCustomSelector::Min, &TCustomSelector::SetMin>("Min", 0),
    IntPropNoDefault<TCustomSelector, &TCustomSelector::Max, &TCustomSelector::SetMax>("Max"),
    IntProp<TCustomSelector, &TCustomSelector::Value, &TCustomSelector::SetValue>("Value", 0),
    IntProp<TCustomSelector, &TCustomSelector::DefaultValue, &TCustomSelector::SetDefaultValue>("DefaultValue",
                                                                                                NoDefaultValue),
    EventProp<TCustomSelector, &TCustomSelector::OnChange>("OnChange"),
    EventProp<TCustomSelector, &TCustomSelector::OnRelease>("OnRelease"),
};
const TClassInfo TCustomSelector::StaticClass{
    .ClassName = "TCustomSelector", .Parent = &TQuickGraphicControl::StaticClass, .Props = TCustomSelector::Published};

TCustomSelector::TCustomSelector(TComponent* AOwner) : TQuickGraphicControl(AOwner) {}

void TCustomSelector::AssignDefaultValue(int32_t NewDefault) { FDefaultValue = NewDefault; }

// FInvRange is refreshed only here, so code that writes FMin or FMax directly leaves Position
// wrong. A range of 0 to 200 gives 0.005; an empty or reversed one gives 0, which avoids a
// division by zero.
int64_t TCustomSelector::AssignRangeBound(int Index, int32_t NewBound) {
  (Index == 0 ? FMin : FMax) = NewBound;
  const int64_t range = int64_t(FMax) - int64_t(FMin);
  FInvRange = range > 0 ? 1.0 / double(range) : 0.0;
  return range;
}

void TCustomSelector::AssignHighVisibility(THighVisibilityMode Mode) { FHighVisibility = Mode; }

void TCustomSelector::ChangeValue(int32_t NewValue, bool Notify) {
  NewValue = std::min(std::max(NewValue, FMin), FMax);
  // Compared after clamping: at 100 in 0 to 100, a request for 150 fires no OnChange.
  if (NewValue == FValue) {
    UpdateVisualPosition();
    return;
  }
  FValue = NewValue;
  UpdateVisualPosition();
  // Comes last, so a handler sees the new value and position and may itself call ChangeValue.
  if (Notify && OnChange) OnChange(this);
}

void TCustomSelector::ResetToDefault() {
  if (FDefaultValue == NoDefaultValue) return;
  ChangeValue(FDefaultValue, true);
  if (OnRelease) OnRelease(this);
}

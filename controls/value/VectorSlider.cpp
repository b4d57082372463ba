#include "controls/value/VectorSlider.h"

const TIdentMapEntry VectorSliderPauseStepStyleEntries[] = {{"VSPS_InRuler", VSPS_InRuler}, {"VSPS_None", VSPS_None},
                                                            {"VSPS_Dot", VSPS_Dot},         {"VSPS_Bar", VSPS_Bar},
                                                            {"VSPS_Ruler", VSPS_Ruler},     {"VSPS_HorseShoe", VSPS_HorseShoe}};
const TIdentMap VectorSliderPauseStepStyleIdents{VectorSliderPauseStepStyleEntries};

const TPropInfo TVectorSlider::Published[] = {
    EnumProp<TVectorSlider, &TVectorSlider::Orientation, &TVectorSlider::SetOrientation>(
        "Orientation", &TrackBarOrientationIdents, trVertical),
    EnumProp<TVectorSlider, &TVectorSlider::PauseStepStyle, &TVectorSlider::SetPauseStepStyle>(
        "PauseStepStyle", &VectorSliderPauseStepStyleIdents, VSPS_Dot),
    EnumProp<TVectorSlider, &TVectorSlider::FXWhen, &TVectorSlider::SetFXWhen>("FXWhen", &FXWhenIdents, FX_OnDemand),
    EnumProp<TVectorSlider, &TVectorSlider::FXBlink, &TVectorSlider::SetFXBlink>("FXBlink", &FXBlinkIdents,
                                                                                 FX_NoBlink),
};
const TClassInfo TVectorSlider::StaticClass{
    .ClassName = "TVectorSlider", .Parent = &TBaseVectorWheel::StaticClass, .Props = TVectorSlider::Published};

TVectorSlider::TVectorSlider(TComponent* AOwner) : TBaseVectorWheel(AOwner) {
  FFXWhen = FX_OnDemand;
  FVectorOptions = VectorWheelOptions({vwSnapRuler, vwSnapHandle, vwFillRail});
  SetQuickFlags(QuickFlags() | qfNoFlicker | qfSurfaceOnly | qfTransparent);
}

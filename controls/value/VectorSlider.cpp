/*
 * Publishes the slider's properties and sets its starting state. Each property goes through its
 * accessor pair, so loading a stored slider runs the same setters as code does. The constructor
 * sets options and flags first and then derives the geometry.
 */
#include "controls/value/VectorSlider.h"

// Builds the getter, the setter and the published string from one name, so renaming an accessor
// also renames the stored property.
#define VS_PROP(Kind, Name, ...) Kind<TVectorSlider, &TVectorSlider::Name, &TVectorSlider::Set##Name>(#Name, __VA_ARGS__)
const TPropInfo TVectorSlider::Published[] = {
    VS_PROP(EnumProp, Orientation, &TrackBarOrientationIdents, trVertical),
    VS_PROP(IntProp, FillColor, -1, &ColorIdents),
    VS_PROP(IntProp, FillPressedColor, -1, &ColorIdents),
    VS_PROP(IntProp, HandleColor, 9932427, &ColorIdents),
    VS_PROP(IntProp, HandlePressedColor, VSNoColor, &ColorIdents),
    VS_PROP(IntProp, RailSize, 2),
    VS_PROP(IntProp, RailPressedSize, 2),
    VS_PROP(FloatProp, RailOutline, 1.0),
    VS_PROP(IntProp, HandleSize, 30),
    VS_PROP(FloatProp, HandleSizeAspect, 0.6),
    VS_PROP(FloatProp, HandlePinch, 0),
    VS_PROP(FloatProp, HandleMiddle, 0.7),
    VS_PROP(FloatProp, HandleBorder, 0),
    VS_PROP(FloatProp, HandleCornerSize, 0),
    VS_PROP(FloatProp, HandleCornerAspect, 1.0),
    VS_PROP(FloatProp, RulerPan, 0),
    VS_PROP(FloatProp, ShadowSize, 0.2),
    VS_PROP(EnumProp, PauseStepStyle, &VectorSliderPauseStepStyleIdents, VSPS_Dot),
    VS_PROP(EnumProp, RulerStyle, &VectorSliderRulerStyleIdents, VSRU_RulerOut),
    VS_PROP(EnumProp, RailStyle, &VectorSliderRailStyleIdents, VSR_Line),
    VS_PROP(EnumProp, HandleStyle, &VectorSliderHandleStyleIdents, VSH_Classic),
    VS_PROP(EnumProp, PointerStyle, &VectorSliderPointerStyleIdents, VSP_CarvedLine),
    EventProp<TVectorSlider, &TVectorSlider::OnAdjustParams>("OnAdjustParams"),
    EventProp<TVectorSlider, &TVectorSlider::OnAdjustFilling>("OnAdjustFilling"),
    VS_PROP(EnumProp, FXWhen, &FXWhenIdents, FX_OnDemand),
    VS_PROP(EnumProp, FXBlink, &FXBlinkIdents, FX_NoBlink),
};
#undef VS_PROP
const TClassInfo TVectorSlider::StaticClass{
    .ClassName = "TVectorSlider",
    .Parent = &TBaseVectorWheel::StaticClass,
    .Props = TVectorSlider::Published,
    .Create = &ComponentFactory<TVectorSlider>};

TVectorSlider::TVectorSlider(TComponent* AOwner) : TBaseVectorWheel(AOwner) {
  FFXWhen = FX_OnDemand;
  // Replaces whatever set the base constructor left, whereas the quick flags below are added to
  // the inherited ones.
  FVectorOptions = VectorWheelOptions({vwSnapRuler, vwSnapHandle, vwFillRail});
  SetQuickFlags(QuickFlags() | qfNoFlicker | qfSurfaceOnly | qfTransparent);
  // Within a constructor the call reaches this class's own version, not a descendant's. It gives
  // the rail and handle fields values before anything reads them.
  GeometryChanged();
}

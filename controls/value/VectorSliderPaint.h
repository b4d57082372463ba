#pragma once
// The look of a vector slider: its appearance properties, the geometry they
// give, and the drawing of rail, fill, ruler, pause marks and handle as
// anti-aliased shapes on a surface. Everything here is a function of a small
// record, so the control only gathers its state and hands it over.
//
// The geometry lives in the slider frame, where the rail runs from the top
// (Max) to the bottom (Min) and x runs across it. A vertical slider's frame is
// its bounds (0, 0, Width, Height) - not its client rectangle, which is the hot
// rectangle grown by the hot sides. A horizontal slider's frame is turned a
// quarter turn: frame point (u, v) is control point (Width - v, u).
#include <cstdint>
#include <span>

#include "controls/framework/QuickDispMetrics.h"
#include "controls/value/Wheel.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/Events.h"
#include "platform/classlib/Graphics.h"
#include "platform/classlib/TypInfo.h"

enum TVectorSliderPauseStepStyle : uint8_t { VSPS_InRuler, VSPS_None, VSPS_Dot, VSPS_Bar, VSPS_Ruler, VSPS_HorseShoe };
enum TVectorSliderRulerStyle : uint8_t {
  VSRU_None, VSRU_Transparent, VSRU_RulerIn, VSRU_RulerOut, VSRU_InterFillIn, VSRU_InterFill
};
enum TVectorSliderRailStyle : uint8_t {
  VSR_None, VSR_Line, VSR_Gauge, VSR_AltGauge, VSR_Carved, VSR_GaugeDarkCenter, VSR_GaugeDarkCenterAlt
};
enum TVectorSliderHandleStyle : uint8_t {
  VSH_None, VSH_Classic, VSH_ClassicAlt, VSH_ClassicChromed, VSH_Mixer, VSH_Flat, VSH_SoftBumpKnob,
  VSH_ChromeKnob, VSH_ChromeKnob2, VSH_SimpleEqKnob, VSH_PointUp
};
enum TVectorSliderPointerStyle : uint8_t {
  VSP_None, VSP_CarvedLine, VSP_FullCarvedLine, VSP_CarvedLine2, VSP_Band, VSP_FullBand, VSP_Opening,
  VSP_Opening2, VSP_SideDots, VSP_Grid, VSP_Holes, VSP_ColorLine, VSP_ColorDots
};
extern const TIdentMap VectorSliderPauseStepStyleIdents;
extern const TIdentMap VectorSliderRulerStyleIdents;
extern const TIdentMap VectorSliderRailStyleIdents;
extern const TIdentMap VectorSliderHandleStyleIdents;
extern const TIdentMap VectorSliderPointerStyleIdents;

// What OnAdjustParams may change before a paint.
struct TParams_VectorSlider {
  uint32_t FillColour;  // surface colour, opaque
  float FillFrom, FillTo;
  float ShadowPixels;
};
static_assert(sizeof(TParams_VectorSlider) == 16);

using TOnAdjustParams_VectorSlider = TMethodRef<void(TObject* Sender, TParams_VectorSlider& Params)>;
using TOnAdjustFilling = TMethodRef<void(TObject* Sender, TColor& Color, TColor& PressedColor, RECT& R)>;

// The no-colour value: HandlePressedColor set to it disables the hover blend.
inline constexpr TColor VSNoColor = 0x1FFFFFFF;

// The published appearance properties, with their construction values.
struct TVectorSliderLook {
  TColor FillColor = -1;
  TColor FillPressedColor = -1;
  TColor HandleColor = 9932427;
  TColor HandlePressedColor = VSNoColor;
  int32_t RailSize = 2;
  int32_t RailPressedSize = 2;
  float RailOutline = 1.0f;
  int32_t HandleSize = 30;
  float HandleSizeAspect = 0.6f;
  float HandlePinch = 0;
  float HandleMiddle = 0.7f;
  float HandleBorder = 0;
  float HandleCornerSize = 0;
  float HandleCornerAspect = 1.0f;
  float RulerPan = 0;
  float ShadowSize = 0.2f;
  TVectorSliderPauseStepStyle PauseStepStyle = VSPS_Dot;
  TVectorSliderRulerStyle RulerStyle = VSRU_RulerOut;
  TVectorSliderRailStyle RailStyle = VSR_Line;
  TVectorSliderHandleStyle HandleStyle = VSH_Classic;
  TVectorSliderPointerStyle PointerStyle = VSP_CarvedLine;
  friend bool operator==(const TVectorSliderLook&, const TVectorSliderLook&) = default;
};

// Derived geometry, in the slider frame.
struct TVectorSliderGeometry {
  double HandleWidth = 0;                // across the rail
  double HandleTop = 0, HandleBottom = 0;  // along the rail, from the centre line
  double HandleLeft = 0, HandleRight = 0;  // across, from the rail centre
  double ShadowPixels = 0;
  double RailLeft = 0, RailRight = 0;
  double RailFirstEnd = 0, RailLastEnd = 0;  // handle centre at Max; one past the centre at Min
  double RailStart = 0, RailLength = 0;      // centre at position p: RailStart + p * RailLength
  double RulerLeft = 0, RulerRight = 0;
  RECT OutsideRect{};  // control coordinates

  double RailCentre() const { return (RailLeft + RailRight) / 2; }
};

// The frame size and the state the geometry depends on besides the look.
struct TVectorSliderFrame {
  int32_t Width = 0, Height = 0;  // the control's size
  bool Vertical = true;
  bool PausesExist = false;
  bool AltRulerPan = false;
  double ThinLineWidth = 1, LineWidth = 1;
  const TDispMetrics* Metrics = nullptr;  // for ScaledRound; 96 ppi when null
};

TVectorSliderGeometry ComputeVectorSliderGeometry(const TVectorSliderLook& Look, const TVectorSliderFrame& Frame);

// The handle-round styles take HandleSize across the rail as it is.
bool RoundHandleStyle(TVectorSliderHandleStyle S);

// The change of length along the rail that puts every ruler tick on a whole
// pixel, and the move of the near edge that keeps the slider centred; false
// (nothing to do) with fewer than two ticks.
bool VectorSliderAutoSize(const TVectorSliderGeometry& G, std::span<const TRulerTick> Ruler, int& Delta, int& Shift);

// HandleSize as its writer stores it: bit 0 of Round(ThinLineWidth).
int32_t StoredHandleSize(int32_t Value, double ThinLineWidth);

// The sizes of the look scaled by M / D (M != D): the handle keeps its centre
// on whole pixels at the new line width, the rail keeps its parity.
void ScaleVectorSliderLook(TVectorSliderLook& Look, int M, int D, double ThinLineWidth);

// Each channel of the opaque colour C (red low) less (Luma16(C) * K) div 2^24,
// computed in 64 bits: luminance times 160, 170 or 255 passes 2^31.
uint32_t DarkenByLuma(uint32_t C, int K);
// Each channel plus (Luma16(C) * K) div 2^24, same width.
uint32_t BrightenByLuma(uint32_t C, int K);

// The colours of one paint (surface colours, opaque) and the handle's shade unit K.
struct TVectorSliderColours {
  uint32_t RailDark = 0;
  uint32_t Fill = 0;
  uint32_t Handle = 0;
  double K = 0;       // 1.8 x luma / 256 of Handle: brightness offsets are in multiples of it
  int32_t Amount = 0; // Round(HighlightAmount x 256): the hover blend of fill and handle
};

// Everything one paint reads.
struct TVectorSliderPaintInput {
  const TVectorSliderLook* Look = nullptr;
  const TVectorSliderGeometry* Geometry = nullptr;
  TVectorSliderFrame Frame;
  TObject* Sender = nullptr;
  int32_t Min = 0, Max = 0, Value = 0;
  double VisualPos = 0;
  float HighlightAmount = 0;
  bool IgnorePauses = false;
  int32_t PauseMarkState = 0;
  std::span<const int32_t> Pauses;
  std::span<const TRulerTick> Ruler;
  TWheelOptions Options = 0;
  TVectorWheelOptions VectorOptions = 0;
  TColor RailColor = 0;
  TOnAdjustParams_VectorSlider OnAdjustParams;
  TOnAdjustFilling OnAdjustFilling;

  bool Has(TWheelOption O) const { return (Options >> O) & 1u; }
  bool HasV(TVectorWheelOption O) const { return (VectorOptions >> O) & 1u; }
  bool OnPause() const;
};

TVectorSliderColours VectorSliderColours(const TVectorSliderPaintInput& In);

// The fill's extent along the rail at position p (frame coordinates, To exclusive).
void VectorSliderFillRange(const TVectorSliderPaintInput& In, double P, double& From, double& To);

// The handle rectangle at position p, in the frame (left, top, right, bottom).
struct TFrameRect {
  double Left, Top, Right, Bottom;
};
TFrameRect VectorSliderHandleRect(const TVectorSliderGeometry& G, double P, bool Snap);

// Draws the slider into Dib at its origin, clipped to its clip rectangle.
void PaintVectorSlider(TDIB& Dib, const TVectorSliderPaintInput& In);

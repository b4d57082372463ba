#pragma once
// Borders, frames and shaped button outlines, drawn on a device context or a
// surface with the same result. Colours are control colours (red in the low
// byte) unless a signature says surface colour.
#include <cstdint>

#include "controls/value/ColourOps.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/TypInfo.h"
#include "platform/winsys/Gdi.h"

class TDispMetrics;

// Scoped: the form border styles of the class library use some of the same names.
enum class TQuickBorderStyle : uint8_t {
  bsNone, bsUnknown, bsRaised, bsRounded, bsBlack, bsSingle, bsFlatSingle, bsOpaqueSingle,
  bsMiterSingle, bsOpaqueMiterSingle, bsColorSingle, bsColorMiterSingle, bsRoomSingle, bsDouble,
  bsFlatDouble, bsOpaqueDouble, bsMiterDouble, bsColorDouble, bsOutlineDouble, bsOpaqueDoubleAlt
};
extern const TIdentMap QuickBorderStyleIdents;

// Set members (bit numbers) of TQuickBorderStyleEx.
enum TQuickBorderStyleExItem : uint8_t {
  bsxSingle, bsxDouble, bsxDoubleAlt, bsxDoubleOutline, bsxRoom, bsxOpaque, bsxColor, bsxMiter,
  bsxBlackFill, bsxGradient, bsxOldRaised, bsxOldFlat, bsxOldRounded
};
using TQuickBorderStyleEx = uint16_t;
extern const TIdentMap QuickBorderStyleExIdents;

enum TTextAlign : uint8_t {
  ttaTopLeft, ttaTop, ttaTopRight, ttaRight, ttaBottomRight, ttaBottom, ttaBottomLeft, ttaLeft,
  ttaCenter, ttaBitmapLeft, ttaBitmapRight, ttaBitmapTop, ttaBitmapBottom
};
extern const TIdentMap TextAlignIdents;

enum TBtnFrameStyle : uint8_t {
  FS_Bitmap, FS_Transparent, FS_Gol3D, FS_Gol3D2, FS_GolFlat, FS_GolFlat2, FS_GolGradient,
  FS_Raised, FS_Engraved, FS_Plain, FS_FlatBorder, FS_Glass, FS_Glass2, FS_GolFlatOld,
  FS_VectorTransparent, FS_Sober, FS_SoberCombo, FS_SoberDarkBottom, FS_SoberFlat, FS_SoberLight,
  FS_SoberLightFill, FS_SoberGlass, FS_SoberPlain, FS_Pad, FS_TitleBar, FS_DigiWheel,
  FS_SoberSunken, FS_SoberOutline, FS_SoberOutlineColor, FS_SoberOutlineTransparent,
  FS_SoberOutlineSwitch, FS_SoberOutlineFill, FS_SoberPlainFadeIn, FS_Channel, FS_PanelTab,
  FS_DistinctArrow, FS_ColorBtn, FS_Pad2Color
};
extern const TIdentMap BtnFrameStyleIdents;

enum TBtnCornerStyle : uint8_t {
  BC_Square, BC_Rounded_Light, BC_Rounded_Medium, BC_Rounded_Full, BC_Rounded_Full_MoreRoom,
  BC_Rounded_Full_H, BC_Rounded_Full_V, BC_Rounded_Rel_Light, BC_Balloon_Light,
  BC_Balloon_Medium, BC_Balloon_Full, BC_CRT, BC_Pad_Soft, BC_Pad_Light, BC_Pad_Medium,
  BC_Pad_Full, BC_Pad_Cut, BC_Bulge_H, BC_Bulge_V, BC_Drop_H, BC_Drop_V, BC_Bean, BC_Bean_H,
  BC_Bean_V, BC_Bean_Alt_H, BC_Cushion_Light_H, BC_Cushion_Medium_H, BC_Drop_In_H,
  BC_Arrow_In_H, BC_Arrow_In_V, BC_Arrow_Out_H, BC_Arrow_Out_V, BC_Skew_H, BC_Skew_V,
  BC_AltSkew_H, BC_AltSkew_V, BC_SharpSkew_H, BC_SharpSkew_V
};
extern const TIdentMap BtnCornerStyleIdents;

// --- Where the raster frames draw: rectangle fills in control colours, so one
// drawing routine serves device contexts and surfaces alike.
class TFrameTarget {
 public:
  virtual void Fill(const RECT& R, uint32_t Color) = 0;

 protected:
  ~TFrameTarget() = default;
};

class TDCFrameTarget final : public TFrameTarget {
 public:
  explicit TDCFrameTarget(HDC DC) : FDC(DC) {}
  void Fill(const RECT& R, uint32_t Color) override;

 private:
  HDC FDC;
};

class TDIBFrameTarget final : public TFrameTarget {
 public:
  explicit TDIBFrameTarget(TDIB& Dib) : FDib(Dib) {}
  void Fill(const RECT& R, uint32_t Color) override;  // opaque

 private:
  TDIB& FDib;
};

// Fills through an opaque text output without text: no brush is made.
void FillSolid(HDC DC, const RECT& R, uint32_t Color);
// One-pixel lines: top row (but its last pixel) and left column in C1, bottom
// row and right column in C2, as the surface's EdgeRect draws them.
void Edge(TFrameTarget& T, const RECT& R, uint32_t C1, uint32_t C2);
// A one-pixel frame in C, then the inside (if any) in F.
void FrameColour(TFrameTarget& T, const RECT& R, uint32_t C, uint32_t F);
// Row i of H rows in Blend(C1, C2, i * 256 div (H - 1)): C2 on top, C1 at the
// bottom; a single row takes C1, the end colour.
void VerticalGradient(TFrameTarget& T, const RECT& R, uint32_t C1, uint32_t C2);

// The border of a style: bevel edges and black frames; styles without a
// raster look draw nothing here.
void DrawBorder(TQuickBorderStyle Style, TFrameTarget& T, const RECT& R, const TBevelColors& Bevel);
void DrawBorder(TQuickBorderStyle Style, HDC DC, const RECT& R, const TBevelColors& Bevel);
void DrawBorder(TQuickBorderStyle Style, TDIB& Dib, const RECT& R, const TBevelColors& Bevel);
// Pixels of non-client border on every side.
int BorderWidth(TQuickBorderStyle Style);

// --- Shaped buttons.

// A rectangle, the corner styles (top-left, top-right, bottom-right,
// bottom-left) and the metrics the corner sizes scale with.
struct TBtnShape {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  TBtnCornerStyle Corners[4] = {BC_Square, BC_Square, BC_Square, BC_Square};
  const TDispMetrics* Metrics = nullptr;  // the default metrics when none
};

struct TCornerGeometry {
  float RX = 0, RY = 0;
  uint8_t Kind = 0;
  float Softness = 1;
};
// One corner of a W2 x H2 half-size shape.
TCornerGeometry CornerGeometry(TBtnCornerStyle Style, float W2, float H2, const TDispMetrics& M);
// The outline record for the surface's ShapePath; inward styles pull their side in.
TButtonShape ShapeOutline(const TBtnShape& Shape);

struct TRectS {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
};
// The area left for a caption and glyph.
TRectS ShapeContent(const TBtnShape& Shape);

// An arrowhead with a rounded tip centred at (X, Y), pointing along Angle
// (0 right, pi/2 up). Flags: 1 stroke with width D, 2 exact half size, 4 keep
// the engine's current colour. Colour is a surface colour.
enum : int { DA_Stroke = 1, DA_ExactSize = 2, DA_KeepColor = 4 };
void DrawArrow(TDIB& Dib, double X, double Y, double Size, double Aspect, double D, double Angle,
               uint32_t Color, int Flags);

// --- Button frames.

// The raster frames (FS_Gol3D .. FS_GolFlatOld) on a device context or a
// surface; Bevel is built from the button colour. FS_Bitmap, FS_Transparent
// and the vector styles draw nothing here.
void DrawRasterBtnFrame(TBtnFrameStyle Style, TFrameTarget& T, RECT R, const TBevelColors& Bevel,
                        bool Down, int LineWidth = 1);

// What a vector frame is drawn with.
struct TBtnFrameState {
  uint32_t Color = 0x808080;   // the button colour (control colour)
  uint32_t Color2 = 0x404040;  // second colour of the two-colour styles
  float Press = 0;             // 0..1 pressed amount
  float Hover = 0;             // 0..1 hover amount
  bool Down = false;
  uint32_t OutlineFlags = 1;   // the outline styles draw nothing without them
};
// The vector frames (FS_VectorTransparent and later) through the shape.
void DrawVectorBtnFrame(TBtnFrameStyle Style, TDIB& Dib, const TBtnShape& Shape, const TBtnFrameState& S);

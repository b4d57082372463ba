#pragma once
// TQuickLabel: a windowless caption in a vector font on an optional plain or
// rounded background. It can size itself to its text, lets text spill outside
// its bounds (TextRect, the area its painting may touch, covers the overflow)
// and draws an engraved disabled look.
#include <cstdint>
#include <initializer_list>

#include "controls/framework/QuickControls.h"

enum TQuickLabelStyle : uint8_t { QL_Square, QL_Rounded, QL_RoundedTop, QL_RoundedBottom, QL_RoundedSubtle };
extern const TIdentMap QuickLabelStyleIdents;

// Members of TQuickLabelOptions (bit numbers).
enum TQuickLabelOption : uint8_t {
  loAutoSize, loAutoWidth, loKeepInside, loVCenter, loVCenterUpper, loWordWrap, loEndEllipsis,
  loPathEllipsis, loTransparent, loNoFlicker, loNoClicks, loShowDisabled, loNoMoveUp, loHCenter
};
using TQuickLabelOptions = uint16_t;
extern const TIdentMap QuickLabelOptionIdents;
constexpr TQuickLabelOptions LabelOptions(std::initializer_list<TQuickLabelOption> Members) {
  TQuickLabelOptions o = 0;
  for (TQuickLabelOption m : Members) o = TQuickLabelOptions(o | (1u << m));
  return o;
}

class TQuickLabel : public TQuickGraphicControl {
  TAMBER_CLASS(TQuickLabel)
  explicit TQuickLabel(TComponent* AOwner);

  TQuickLabelStyle Style() const { return FStyle; }
  void SetStyle(TQuickLabelStyle V);
  TQuickLabelOptions Options() const { return FOptions; }
  void SetOptions(TQuickLabelOptions V);
  bool HasOption(TQuickLabelOption O) const { return (FOptions >> O) & 1; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment V);
  TTextLayout Layout() const { return FLayout; }
  void SetLayout(TTextLayout V);
  uint32_t TextFlags() const { return FTextFlags; }
  const RECT& TextRect() const { return FTextRect; }
  int32_t TextOpacity() const { return FTextOpacity; }


  void Paint() override;
  RECT GetRect_Outside() override { return FTextRect; }
  void Loaded() override;
  void Resize() override;
  void ChangeScale(int M, int D, bool ScaleFont) override;
  void WndProc(TMessage& Message) override;

 protected:
  // Sizes the label to its caption (with loAutoSize or loAutoWidth), then UpdateTextRect.
  void AdjustSize();
  void UpdateTextRect();
  void ApplyOptions();

  TQuickLabelStyle FStyle = QL_Square;
  uint32_t FTextFlags = 0;
  int32_t FTextOpacity = 272;
  RECT FTextRect{};
  float FTextOffsetX = 0;
  TQuickLabelOptions FOptions = 0;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;

 private:
  static const TPropInfo Published[];
  bool Auto() const { return HasOption(loAutoSize) || HasOption(loAutoWidth); }
};

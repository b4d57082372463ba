#pragma once
// TQuickBorderedControl: a windowed control with a painted non-client border
// whose bevel colours follow the parent's background.
#include <cstdint>

#include "controls/framework/QuickControls.h"
#include "controls/value/BtnFrames.h"

class TQuickBorderedControl : public TExtraQuickCustomControl {
  TAMBER_CLASS(TQuickBorderedControl)
  explicit TQuickBorderedControl(TComponent* AOwner);

  TQuickBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TQuickBorderStyle V);
  int32_t BevelDepth() const { return FBevelDepth; }
  void SetBevelDepth(int32_t V);
  const TBevelColors& Bevel() const { return FBevel; }

  void WndProc(TMessage& Message) override;
  void SetParent(TWinControl* AParent) override;

 protected:
  // The bevel colours from the parent's background colour; repaints.
  void UpdateBevel();
  void UpdateBevel(TColor Back);
  void PaintBorder(HRGN Update);

  TQuickBorderStyle FBorderStyle = TQuickBorderStyle::bsNone;
  int32_t FBevelDepth = DefaultBevelDepth;
  TBevelColors FBevel;

 private:
  static const TPropInfo Published[];
};

#pragma once
// TBaseGlassForm: a borderless, top-most form whose off-screen surface is shown
// as a layered window with per-pixel alpha; Alpha is the overall opacity,
// applied by scaling the premultiplied pixels (all four bytes) by Shade.
#include <cstdint>

#include "controls/framework/VectorForms.h"

class TBaseGlassForm : public TChildVectorForm {
  TAMBER_CLASS(TBaseGlassForm)
  explicit TBaseGlassForm(TComponent* AOwner);

  uint8_t Alpha() const { return FAlpha; }
  float Shade() const { return FShade; }
  // Alpha := a, Shade := a / 255 (as a single), and the window repaints.
  virtual void SetAlpha(uint8_t A);

  void Paint() override;

 protected:
  void CreateParams(TCreateParams& Params) override;
  void CreateWnd() override;
  // The single nearest 1/255, as the surface kernels take it.
  static constexpr float kShadeUnit = 0.003921568859368563f;

  uint8_t FAlpha = 255;
  float FShade = 1;
};

#include "controls/menus/GlassForm.h"

#include "controls/value/ColourOps.h"
#include "platform/winsys/Window.h"

const TClassInfo TBaseGlassForm::StaticClass{.ClassName = "TBaseGlassForm",
                                             .Parent = &TChildVectorForm::StaticClass,
                                             .Create = &ComponentFactory<TBaseGlassForm>};

TBaseGlassForm::TBaseGlassForm(TComponent* AOwner) : TChildVectorForm(AOwner) {
  SetBorderStyle(bsNone);
  SetFormStyle(fsStayOnTop);
  SetFormQuickFlags(FormQuickFlags() | qfNoFlicker);
  FScaled = false;
}

void TBaseGlassForm::CreateParams(TCreateParams& Params) {
  TChildVectorForm::CreateParams(Params);
  // Never activated: the owner keeps the focus and feeds the form its input.
  Params.ExStyle |= WS_EX_LAYERED | WS_EX_NOACTIVATE;
}

void TBaseGlassForm::CreateWnd() {
  TChildVectorForm::CreateWnd();
  // The opacity travels in the pixels; the window's own constant alpha stays full.
  SetLayeredWindowAttributes(WindowHandle(), 0, 255, LWA_ALPHA);
}

void TBaseGlassForm::SetAlpha(uint8_t A) {
  FAlpha = A;
  FShade = float(A) * kShadeUnit;
  Invalidate();
}

void TBaseGlassForm::Paint() {
  TDIB* d = QuickCanvas()->DIB();
  if (!d) return;
  RECT r = GetClientRect();
  d->FillRect(r, ColorToSurface(Color()), 256);
  if (OnPaint) OnPaint(this);
  if (FShade != 1) d->ScaleRect(r, FShade);
}

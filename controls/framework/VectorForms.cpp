#include "controls/framework/VectorForms.h"

#include <algorithm>
#include <cmath>

#include "controls/framework/QuickDispMetrics.h"
#include "controls/framework/QuickTimers.h"
#include "controls/value/ColourOps.h"
#include "platform/classlib/TypInfo.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Window.h"

// ---------------------------------------------------------------- zones

bool ZoneMovesLeft(int Z) { return Z == fzLeft || Z == fzTopLeft || Z == fzBottomLeft; }
bool ZoneMovesRight(int Z) { return Z == fzRight || Z == fzTopRight || Z == fzBottomRight; }
bool ZoneMovesTop(int Z) { return Z == fzTop || Z == fzTopLeft || Z == fzTopRight; }
bool ZoneMovesBottom(int Z) { return Z == fzBottom || Z == fzBottomLeft || Z == fzBottomRight; }

TCursor ZoneCursor(int Z) {
  switch (Z) {
    case -1: return crSizeAll;
    case fzLeft: case fzRight: return crSizeWE;
    case fzTop: case fzBottom: return crSizeNS;
    case fzTopLeft: case fzBottomRight: return crSizeNWSE;
    case fzTopRight: case fzBottomLeft: return crSizeNESW;
    default: return crDefault;
  }
}

void DeactivateChildForms(TWinControl*, TCustomWPForm*) {}

// ---------------------------------------------------------------- TUnpaintedWPForm

const TClassInfo TUnpaintedWPForm::StaticClass{.ClassName = "TUnpaintedWPForm",
                                               .Parent = &TCustomWPForm::StaticClass,
                                               .Create = &ComponentFactory<TUnpaintedWPForm>};

TUnpaintedWPForm::TUnpaintedWPForm(TComponent* AOwner) : TCustomWPForm(AOwner) {}
TUnpaintedWPForm::~TUnpaintedWPForm() = default;

void TUnpaintedWPForm::SetCaptionControl(TControl* C) {
  if (FCaptionControl == C) return;
  if (FCaptionControl) FCaptionControl->RemoveFreeNotification(this);
  FCaptionControl = C;
  if (C) C->FreeNotification(this);
}

void TUnpaintedWPForm::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomWPForm::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FCaptionControl) FCaptionControl = nullptr;
}

void TUnpaintedWPForm::FocusNextSibling() {}
void TUnpaintedWPForm::SetFocus() { TCustomWPForm::SetFocus(); }
TModalResult TUnpaintedWPForm::ShowModal() { return TCustomWPForm::ShowModal(); }
void TUnpaintedWPForm::Activated(bool Active) {
  FFormActive = Active;
  if (Active) MakeCurrentForm();
}
void TUnpaintedWPForm::WndProc(TMessage& Message) { TCustomWPForm::WndProc(Message); }

// ---------------------------------------------------------------- TWPForm

const TPropInfo TWPForm::Published[] = {
    IntProp<TWPForm, &TWPForm::OutlineCount, &TWPForm::SetOutlineCount>("OutlineCount", 1),
};
const TClassInfo TWPForm::StaticClass{.ClassName = "TWPForm",
                                      .Parent = &TUnpaintedWPForm::StaticClass,
                                      .Props = TWPForm::Published,
                                      .Create = &ComponentFactory<TWPForm>};

TWPForm::TWPForm(TComponent* AOwner) : TUnpaintedWPForm(AOwner) {}
void TWPForm::SetBmp(TDIBmp* B) {
  FSlices.Bitmap = B;
  Invalidate();
}
void TWPForm::SetBorder(const RECT& R) {
  FSlices.Border = R;
  Invalidate();
}
void TWPForm::SetWindowBorder(const RECT& R) {
  TUnpaintedWPForm::SetWindowBorder(R);
  FSlices.Origin = {-R.left, -R.top};
}
void TWPForm::Notification(TComponent* AComponent, TOperation Operation) {
  TUnpaintedWPForm::Notification(AComponent, Operation);
}
void TWPForm::PaintFrame(HRGN) {}
void TWPForm::Paint() { TUnpaintedWPForm::Paint(); }
void TWPForm::WndProc(TMessage& Message) { TUnpaintedWPForm::WndProc(Message); }

// ---------------------------------------------------------------- TVectorForm

namespace {
const TIdentMapEntry kVectorFormStyleEntries[] = {{"fsSober", fsSober}, {"fsFlat", fsFlat}};
}
const TIdentMap VectorFormStyleIdents{kVectorFormStyleEntries};

const TPropInfo TVectorForm::Published[] = {
    EnumProp<TVectorForm, &TVectorForm::Style, &TVectorForm::SetStyle>("Style", &VectorFormStyleIdents, fsSober),
};
const TClassInfo TVectorForm::StaticClass{.ClassName = "TVectorForm",
                                          .Parent = &TUnpaintedWPForm::StaticClass,
                                          .Props = TVectorForm::Published,
                                          .Create = &ComponentFactory<TVectorForm>};

TVectorForm::TVectorForm(TComponent* AOwner) : TUnpaintedWPForm(AOwner) {
  SetFormQuickFlags(FQuickFlags | qfClipRects);
  FPixelsPerInch = 96;
}
TVectorForm::~TVectorForm() { StopAnim(); }

int TVectorForm::ZoneAt(int, int) { return (FOptions & WPOpt(wpNoMoveFromClient)) ? fzNoDrag : fzNone; }
void TVectorForm::TrackDrag(TControl*, TShiftState, int, int) {}
void TVectorForm::SetStyle(TVectorFormStyle V) {
  if (FStyle == V) return;
  FStyle = V;
  Invalidate();
}
void TVectorForm::SetBrightnessStep(int V) {
  FBrightnessStep = V;
  Invalidate();
}
void TVectorForm::SetCaptionOffset(int State, POINT P) { FCaptionOffsets[State ? 1 : 0] = P; }
TColor TVectorForm::GetBackColor() {
  const uint32_t c = ResolveColor(FColor);
  return TColor(Brighten(c, int(std::lround((1.0f - FActiveLevel) * float(FBrightnessStep)))));
}
bool TVectorForm::GlassAllowed(bool) { return false; }
bool TVectorForm::Resizable() { return !Maximized() && !MinMaxFixed(); }
void TVectorForm::GetClientArea(RECT& R) {
  R = GetClientRect();
  R = {R.left + FNCBorder.left, R.top + FNCBorder.top, R.right - FNCBorder.right, R.bottom - FNCBorder.bottom};
}
void TVectorForm::SetBorderMode(bool On) { TUnpaintedWPForm::SetBorderMode(On); }
void TVectorForm::Paint() {}
void TVectorForm::WndProc(TMessage& Message) { TUnpaintedWPForm::WndProc(Message); }
void TVectorForm::ChangeScale(int M, int D, bool ScaleFont) { TUnpaintedWPForm::ChangeScale(M, D, ScaleFont); }
void TVectorForm::MouseDown(TMouseButton B, TShiftState S, int X, int Y) { TUnpaintedWPForm::MouseDown(B, S, X, Y); }
void TVectorForm::MouseMove(TShiftState S, int X, int Y) { TUnpaintedWPForm::MouseMove(S, X, Y); }
void TVectorForm::MouseUp(TMouseButton B, TShiftState S, int X, int Y) { TUnpaintedWPForm::MouseUp(B, S, X, Y); }
void TVectorForm::DoGesture(const TGestureEventInfo& E, bool& Handled) { TUnpaintedWPForm::DoGesture(E, Handled); }
void TVectorForm::Activated(bool Active) { TUnpaintedWPForm::Activated(Active); }
void TVectorForm::CreateParams(TCreateParams& Params) { TUnpaintedWPForm::CreateParams(Params); }
void TVectorForm::BeginDrag(int, int, int, bool) {}
void TVectorForm::EndDrag() { FDragMode = dmNone; }
void TVectorForm::ShowZoneCursor(int) {}
void TVectorForm::SetHoverState(bool On) { FHoverOn = On; }
void TVectorForm::ColorsChanged() {}
void TVectorForm::AnimStep() {}
void TVectorForm::StartAnim() {}
void TVectorForm::StopAnim() {}
void TVectorForm::InvalidateFrame() { Invalidate(); }
void TVectorForm::ApplyGlass() {}
void TVectorForm::PaintVectorFrame(TDIB*, int, TColor) {}

// ---------------------------------------------------------------- TChildVectorForm

const TClassInfo TChildVectorForm::StaticClass{.ClassName = "TChildVectorForm",
                                               .Parent = &TVectorForm::StaticClass,
                                               .Create = &ComponentFactory<TChildVectorForm>};

TChildVectorForm::TChildVectorForm(TComponent* AOwner) : TVectorForm(AOwner) {
  SetTabStop(true);
  FOptions |= WPOpt(wpNoFlickerSizing);
}
void TChildVectorForm::WndProc(TMessage& Message) { TVectorForm::WndProc(Message); }

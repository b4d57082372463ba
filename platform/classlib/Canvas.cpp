#include "platform/classlib/Canvas.h"

#include "platform/classlib/Controls.h"
#include "platform/winsys/Gdi.h"

const TClassInfo TCanvas::StaticClass{.ClassName = "TCanvas", .Parent = &TPersistent::StaticClass};
const TClassInfo TControlCanvas::StaticClass{.ClassName = "TControlCanvas", .Parent = &TCanvas::StaticClass};

TCanvas::TCanvas() : FBrush(new TBrush), FFont(new TFont), FPen(new TPen) {}

TCanvas::~TCanvas() {
  delete FPen;
  delete FFont;
  delete FBrush;
}

HDC TCanvas::Handle() {
  if (!FHandle) CreateHandle();
  return FHandle;
}

void TCanvas::SetHandle(HDC Value) {
  if (FHandle == Value) return;
  Changing();
  FHandle = Value;
  Changed();
}

bool TCanvas::TryLock() {
  if (FLockCount > 0) return false;
  Lock();
  return true;
}

void TCanvas::FillRect(const RECT& R) {
  if (FBrush->Style() == bsClear) return;
  HDC dc = Handle();
  if (!dc) return;
  // A shared surface behind the canvas becomes private before it is drawn on.
  Changing();
  HBRUSH b = CreateSolidBrush(ColorToRGB(FBrush->Color()));
  ::FillRect(dc, &R, b);
  DeleteObject(b);
  Changed();
}

RECT TCanvas::ClipRect() {
  RECT r;
  HDC dc = Handle();
  if (dc) GetClipBox(dc, &r);
  return r;
}

void TCanvas::Changed() {
  if (OnChange) OnChange(this);
}

void TCanvas::Changing() {
  if (OnChanging) OnChanging(this);
}

// ---- TControlCanvas ----

TControlCanvas::~TControlCanvas() { FreeHandle(); }

void TControlCanvas::SetControl(TControl* AControl) {
  if (FControl == AControl) return;
  FreeHandle();
  FControl = AControl;
}

void TControlCanvas::FreeHandle() {
  if (!FHandle) return;
  HDC dc = FHandle;
  bool own = FOwnDC;
  HWND wnd = FDCWindow;
  FOwnDC = false;
  FDCWindow = nullptr;
  TCanvas::SetHandle(nullptr);
  if (own) ReleaseDC(wnd, dc);
}

void TControlCanvas::SetHandle(HDC Value) {
  if (Value == FHandle) return;
  // Attaching from outside replaces a DC we made ourselves.
  if (FOwnDC) FreeHandle();
  TCanvas::SetHandle(Value);
}

void TControlCanvas::CreateHandle() {
  if (!FControl) return;
  HWND wnd = nullptr;
  POINT org{0, 0};
  RECT clip{0, 0, FControl->Width(), FControl->Height()};
  if (auto* w = dynamic_cast<TWinControl*>(FControl)) {
    wnd = w->WindowHandle();
  } else if (FControl->Parent()) {
    wnd = FControl->Parent()->WindowHandle();
    org = {FControl->Left(), FControl->Top()};
  }
  if (!wnd) return;
  HDC dc = GetDC(wnd);
  if (!dc) return;
  // A windowless control draws in its own coordinates, clipped to its bounds.
  SetWindowOrgEx(dc, -org.x, -org.y, nullptr);
  IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
  FOwnDC = true;
  FDCWindow = wnd;
  TCanvas::SetHandle(dc);
}

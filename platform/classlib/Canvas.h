#pragma once
// The drawing surface of the class library: a canvas holds a device context
// (attached from outside, or made on demand by a control canvas), a brush, a
// font and a pen. Painting code attaches it to the DC of a paint cycle and
// detaches it afterwards.
#include "platform/classlib/Classes.h"
#include "platform/classlib/Graphics.h"
#include "platform/winsys/WinTypes.h"

class TControl;

class TCanvas : public TPersistent {
  TAMBER_CLASS(TCanvas)
  TCanvas();
  ~TCanvas() override;
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // The DC the canvas draws on. Reading it makes one when the canvas can
  // (CreateHandle); setting 0 detaches. The canvas never frees an attached DC.
  HDC Handle();
  virtual void SetHandle(HDC Value);
  bool HandleAllocated() const { return FHandle != nullptr; }

  TBrush* Brush() const { return FBrush; }
  TFont* Font() const { return FFont; }
  TPen* Pen() const { return FPen; }

  // Fills with the brush colour (nothing with a clear brush).
  void FillRect(const RECT& R);
  // The clip box of the DC (logical coordinates); empty without one.
  RECT ClipRect();

  // Nesting lock around painting; TryLock fails while locked.
  void Lock() { ++FLockCount; }
  void Unlock() { if (FLockCount > 0) --FLockCount; }
  bool TryLock();
  int LockCount() const { return FLockCount; }

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  virtual void CreateHandle() {}
  virtual void Changed();
  virtual void Changing();
  HDC FHandle = nullptr;

 private:
  TBrush* FBrush;
  TFont* FFont;
  TPen* FPen;
  int FLockCount = 0;
};

// A canvas of a control: without an attached DC it takes the control's own
// (a windowless control draws through its parent's window, origin and clip
// moved onto the control) and gives it back on FreeHandle.
class TControlCanvas : public TCanvas {
  TAMBER_CLASS(TControlCanvas)
  TControlCanvas() = default;
  ~TControlCanvas() override;

  TControl* Control() const { return FControl; }
  void SetControl(TControl* AControl);
  // Gives back a DC the canvas took itself; an attached DC is only forgotten.
  void FreeHandle();
  void SetHandle(HDC Value) override;

 protected:
  void CreateHandle() override;

 private:
  TControl* FControl = nullptr;
  HWND FDCWindow = nullptr;  // the window a DC of our own came from
  bool FOwnDC = false;
};

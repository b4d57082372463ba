#pragma once
// A shown borderless form on the headless desktop with the display metrics,
// the surfaces and the timers started; coloured test controls that paint
// through their surface and count what they write.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/framework/QuickControls.h"
#include "controls/framework/QuickDispMetrics.h"
#include "controls/framework/QuickTimers.h"
#include "controls/framework/TouchTools.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Forms.h"
#include "platform/winsys/Clock.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Headless.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/TouchInput.h"
#include "platform/winsys/Window.h"
#include "platform/fontcache/AnimTimer.h"
#include "tests/classlib_controls/ControlsFixture.h"

namespace qctest {

using cctest::Pump;

// Per-pixel write counter over a root's surface area (root coordinates).
struct TOverdraw {
  int Width = 0, Height = 0;
  std::vector<int> Count;
  void Reset(int w, int h) {
    Width = w;
    Height = h;
    Count.assign(size_t(w) * size_t(h), 0);
  }
  int At(int x, int y) const { return Count[size_t(y) * size_t(Width) + size_t(x)]; }
};

// Fills its surface clip with one colour and counts the pixels it wrote.
template <class Base>
class TFill : public Base {
 public:
  explicit TFill(TComponent* AOwner, uint32_t bgra = 0xFF808080u) : Base(AOwner), Color32(bgra) {}
  uint32_t Color32;
  int Paints = 0;
  TOverdraw* Overdraw = nullptr;
  void Paint() override {
    ++Paints;
    TQuickControlCanvasEx* cv = QuickCanvasOf(this);
    TDIB* d = cv ? cv->DIB() : nullptr;
    if (!d) return;
    const RECT c = d->ClipRect();
    const RECT r{std::max<LONG>(c.left, 0), std::max<LONG>(c.top, 0), std::min<LONG>(c.right, this->Width()),
                 std::min<LONG>(c.bottom, this->Height())};
    if (r.IsEmpty()) return;
    d->FillRect(r, Color32, 256);
    if (!Overdraw) return;
    // The surface's buffer position tells where in the root this pixel is.
    const POINT o = OriginInRoot();
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const int rx = x + o.x, ry = y + o.y;
        if (rx >= 0 && ry >= 0 && rx < Overdraw->Width && ry < Overdraw->Height)
          ++Overdraw->Count[size_t(ry) * size_t(Overdraw->Width) + size_t(rx)];
      }
  }
  POINT OriginInRoot() {
    POINT p{};
    FindPaintRoot(this, &p);
    return p;
  }
};

using TFillGraphic = TFill<TQuickGraphicControl>;
using TFillCustom = TFill<TQuickCustomControl>;

class QuickEnv : public cctest::ControlsTest {
 protected:
  void SetUp() override {
    SetClockMode(TClockMode::Virtual);
    DIBmpStartup();
    DispMetricsStartup();
    QuickTimersStartup();
    TouchToolsStartup();
    cctest::ControlsTest::SetUp();
  }
  void TearDown() override {
    cctest::ControlsTest::TearDown();
    TouchToolsCleanup();
    QuickTimersCleanup();
    AnimTimerCleanup();
    ResetTouchState();
    DispMetricsCleanup();
    DIBmpCleanup();
  }
  // A window root filling the form, painting one colour.
  TFillCustom* MakeRoot(uint32_t bgra = 0xFF202020u, int w = 200, int h = 100) {
    auto* r = new TFillCustom(Form, bgra);
    r->SetBounds(0, 0, w, h);
    SetWindowRoot(r, true);
    r->SetParent(Form);
    return r;
  }
  template <class T = TFillGraphic>
  T* Add(TWinControl* parent, int x, int y, int w, int h, uint32_t bgra) {
    T* c = new T(Form, bgra);
    c->SetBounds(x, y, w, h);
    c->SetParent(parent);
    return c;
  }
  // Paints what waits and answers the desktop pixel of a form client point.
  static uint32_t Pixel(int x, int y) {
    Pump();
    return ReadDesktopPixel(kFormX + x, kFormY + y);
  }
  static std::string PngPath(const std::string& name) {
    const char* dir = std::getenv("TAMBER_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/" + name + ".png";
  }
};

// The update region of a window as a region object.
inline TRegion UpdateRegion(HWND h) {
  TRegion r;
  GetUpdateRgn(h, r.Handle(), FALSE);
  return r;
}

}  // namespace qctest

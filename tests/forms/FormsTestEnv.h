#pragma once
// Forms on the headless desktop: two monitors (the second with a bar at its
// top), the display metrics, surfaces, timers and animation on the virtual
// clock, and input helpers that drag with injected mouse input.
#include <functional>
#include <string>
#include <vector>

#include "controls/framework/VectorForms.h"
#include "tests/controls/ControlsTestEnv.h"

namespace formstest {

using qctest::Pump;

inline const RECT kWork2{1920, 30, 3200, 1024};

// The controls' environment without its form: these tests place their own.
class FormsEnv : public qctest::QuickEnv {
 protected:
  void SetUp() override {
    QuickEnv::SetUp();
    Form->Free();
    Form = nullptr;
    Pump();
    TDesktopConfig c;
    TMonitorConfig second;
    second.Bounds = {1920, 0, 3200, 1024};
    second.WorkArea = kWork2;
    c.Monitors.push_back(second);
    SetDesktopConfig(c);
    SetDesktopBackground(0xFF101418u);
  }
  void TearDown() override {
    ReleaseCapture();
    for (auto it = FMade.rbegin(); it != FMade.rend(); ++it) (*it)->Free();
    Pump();
    QuickEnv::TearDown();
  }

  // A shown borderless form; with a parent it is a child form.
  template <class T>
  T* Make(int x, int y, int w, int h, TWinControl* parent = nullptr) {
    T* f = CreateComponent<T>(nullptr);
    f->SetBorderStyle(bsNone);
    f->SetScreenSnap(false);
    if (parent) f->SetParent(parent);
    f->SetBounds(x, y, w, h);
    f->Show();
    Pump();
    if (!parent) FMade.push_back(f);
    return f;
  }

  // Runs the steps in order, pumping after each. A modal loop started by a
  // step (the system's size loop) takes the next steps from its wait; one
  // still waiting when the steps run out gets the button released.
  static void RunScript(const std::vector<std::function<void()>>& steps) {
    size_t next = 0;
    TWaitHook old = SetWaitHook([&] {
      if (next < steps.size()) {
        steps[next++]();
        return true;
      }
      if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return false;
      InjectMouseButton(VK_LBUTTON, false);
      return true;
    });
    while (next < steps.size()) {
      steps[next++]();
      Pump();
    }
    Pump();
    SetWaitHook(old);
  }

  // Press at a screen point, move in steps to another and release; with a
  // key (Alt, Shift) held meanwhile.
  static void Drag(POINT from, POINT to, int steps = 4, int heldKey = 0) {
    AdvanceVirtualClock(1000);  // never a double click
    std::vector<std::function<void()>> s;
    if (heldKey) s.push_back([=] { InjectKey(heldKey, true); });
    s.push_back([=] { InjectMouseMove(from.x, from.y); });
    s.push_back([] { InjectMouseButton(VK_LBUTTON, true); });
    for (int i = 1; i <= steps; ++i)
      s.push_back([=] { InjectMouseMove(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps); });
    s.push_back([] { InjectMouseButton(VK_LBUTTON, false); });
    if (heldKey) s.push_back([=] { InjectKey(heldKey, false); });
    RunScript(s);
  }

  // Runs animation frames on the virtual clock until done() or a limit.
  static int RunFrames(const std::function<bool()>& done, int limit = 500) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return i;
      AdvanceVirtualClock(16);
      Pump();
    }
    return -1;
  }

  static RECT Bounds(TControl* c) { return c->BoundsRect(); }

  std::vector<TCustomForm*> FMade;
};

}  // namespace formstest

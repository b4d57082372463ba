/*
 * Gives a control test a fresh form to work on and a record of what reached its controls. SetUp
 * starts the application and form layers and shows the form; a test then adds recorders, injects
 * input through Move and Button, and compares the lines left in Log. Those helpers pump the queue
 * before they return, so results can be checked straight after the call. TearDown takes everything
 * down again and resets input and desktop, so that one test's state does not reach the next.
 */
#pragma once
// A shown borderless form on the headless desktop, recording controls, and
// input helpers that inject and pump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classlib/Application.h"
#include "platform/classlib/Canvas.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Forms.h"
#include "platform/classlib/Menus.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Headless.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/Window.h"

namespace cctest {

inline std::string ButtonName(TMouseButton b) { return b == mbLeft ? "L" : b == mbRight ? "R" : "M"; }

// Records what reaches it as short lines: "down L 5,6", "move 1,2", "up L 5,6",
// "enter", "leave", "wheel 120".
template <class Base>
class TRecorder : public Base {
 public:
  explicit TRecorder(TComponent* AOwner) : Base(AOwner) {}
  std::vector<std::string> Log;
  TShiftState LastShift = 0;
  // The answer to CM_HITTEST. Setting it to 0 makes the control let the mouse through to whatever
  // lies below.
  LRESULT Hit = HTCLIENT;
  bool HandleWheel = false;
  // With clNone the recorder draws nothing, which keeps its area free for tests that draw there
  // themselves.
  TColor PaintColor = clNone;

  void WndProc(TMessage& M) override {
    switch (M.Msg) {
      case CM_HITTEST:
        M.Result = Hit;
        return;
      case CM_MOUSEENTER:
        // An enter or leave message with a non-zero LParam still goes to the base but leaves no
        // line, so line counts cover only those with zero.
        if (M.LParam == 0) Log.push_back("enter");
        break;
      case CM_MOUSELEAVE:
        if (M.LParam == 0) Log.push_back("leave");
        break;
    }
    Base::WndProc(M);
  }
  // The line is logged before the base runs, so it precedes anything the base's own event handlers
  // do.
  void MouseDown(TMouseButton B, TShiftState S, int X, int Y) override {
    LastShift = S;
    Log.push_back("down " + ButtonName(B) + " " + std::to_string(X) + "," + std::to_string(Y));
    Base::MouseDown(B, S, X, Y);
  }
  void MouseMove(TShiftState S, int X, int Y) override {
    LastShift = S;
    Log.push_back("move " + std::to_string(X) + "," + std::to_string(Y));
    Base::MouseMove(S, X, Y);
  }
  void MouseUp(TMouseButton B, TShiftState S, int X, int Y) override {
    LastShift = S;
    Log.push_back("up " + ButtonName(B) + " " + std::to_string(X) + "," + std::to_string(Y));
    Base::MouseUp(B, S, X, Y);
  }
  // Logged even when the wheel is then declined. With HandleWheel set the base is not called at
  // all and the message counts as handled.
  bool DoMouseWheel(TShiftState S, int D, POINT P) override {
    Log.push_back("wheel " + std::to_string(D));
    return HandleWheel || Base::DoMouseWheel(S, D, P);
  }
  void Paint() override {
    if (PaintColor == clNone || !this->Canvas()) return;
    this->Canvas()->Brush()->SetColor(PaintColor);
    this->Canvas()->FillRect({0, 0, this->Width(), this->Height()});
  }
  // Only the given kind of lines ("down", "move", ...), in order.
  std::vector<std::string> Lines(const std::string& kind) const {
    std::vector<std::string> out;
    for (const std::string& l : Log)
      if (l.rfind(kind, 0) == 0) out.push_back(l);
    return out;
  }
};

using TRecGraphic = TRecorder<TGraphicControl>;
using TRecCustom = TRecorder<TCustomControl>;

// A popup menu that records where it was asked to show.
class TRecPopup : public TPopupMenu {
 public:
  explicit TRecPopup(TComponent* AOwner) : TPopupMenu(AOwner) {}
  std::vector<POINT> Shown;
  void Popup(int X, int Y) override {
    Shown.push_back({X, Y});
    TPopupMenu::Popup(X, Y);
  }
};

// Runs until the queue is empty, including messages posted by the handlers it calls. IsKeyMsg sees
// each message first, and what it takes is not dispatched a second time.
inline void Pump() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!IsKeyMsg(m)) DispatchMessage(&m);
  }
}

class ControlsTest : public ::testing::Test {
 protected:
  // The form has no border, so this is also the screen origin of its client area: At(30, 40) is
  // {130, 140}.
  static constexpr int kFormX = 100, kFormY = 100;

  void SetUp() override {
    ResetInputState();
    ResetDesktopConfig();
    ApplicationStartup();
    FormsStartup();
    Form = CreateComponent<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(kFormX, kFormY, 400, 300);
    Form->Show();
    Pump();
  }
  // Form may be null when a test has already freed it. The pump after Free handles messages still
  // waiting while the form layer is up; the layers then stop in the reverse of their starting
  // order.
  void TearDown() override {
    ReleaseCapture();
    if (Form) Form->Free();
    Pump();
    FormsCleanup();
    ApplicationCleanup();
    ResetInputState();
    ResetDesktopConfig();
  }
  template <class T = TRecGraphic>
  T* Add(int x, int y, int w, int h, TWinControl* parent = nullptr) {
    // The form owns the control whatever its parent, so tests need not free it. A control added
    // later lies above earlier ones.
    T* c = new T(Form);
    c->SetBounds(x, y, w, h);
    c->SetParent(parent ? parent : Form);
    return c;
  }
  // Screen point of a form client point.
  static POINT At(int x, int y) { return {kFormX + x, kFormY + y}; }
  static void Move(int x, int y) {
    POINT p = At(x, y);
    InjectMouseMove(p.x, p.y);
    Pump();
  }
  // Presses or releases at the current pointer position, so call Move first to choose the target.
  static void Button(int vk, bool down) {
    InjectMouseButton(vk, down);
    Pump();
  }
  TForm* Form = nullptr;
};

}  // namespace cctest

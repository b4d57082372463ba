#include "tests/classlib_controls/ControlsFixture.h"

using namespace cctest;

namespace {

constexpr UINT CM_TESTPING = CM_BASE + 0x100;

struct TSink : TObject {
  std::vector<std::string> Seen;
  void Down(TObject*, TMouseButton B, TShiftState S, int X, int Y) {
    Seen.push_back("OnMouseDown " + ButtonName(B) + " " + std::to_string(X) + "," + std::to_string(Y) +
                   ((S & ssDouble) ? " double" : ""));
  }
  void Dbl(TObject*) { Seen.push_back("OnDblClick"); }
  void Click(TObject*) { Seen.push_back("OnClick"); }
  void Key(TObject*, WORD& K, TShiftState) { Seen.push_back("OnKeyDown " + std::to_string(K)); }
};

// Handles one message of its own and lets the base see everything else.
class TPinger : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  std::vector<UINT> Passed;
  void WndProc(TMessage& M) override {
    switch (M.Msg) {
      case CM_TESTPING:
        M.Result = 42;
        return;
    }
    Passed.push_back(M.Msg);
    TGraphicControl::WndProc(M);
  }
};

// Answers the dialog key it is told about.
class TDefaultButton : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  std::vector<WPARAM> DialogKeys;
  void WndProc(TMessage& M) override {
    if (M.Msg == CM_DIALOGKEY && M.WParam == WPARAM(VK_RETURN)) {
      DialogKeys.push_back(M.WParam);
      M.Result = 1;
      return;
    }
    TCustomControl::WndProc(M);
  }
};

// Raises from one message of its own, from its painting and, when told, from
// the creation of its window.
class TFailing : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  bool FailCreate = false;
  int Paints = 0;
  void WndProc(TMessage& M) override {
    if (M.Msg == CM_TESTPING || (FailCreate && M.Msg == WM_CREATE)) throw EInvalidOperation("failed");
    TCustomControl::WndProc(M);
  }
  void Paint() override {
    ++Paints;
    throw EOutOfResources("no surface");
  }
};

}  // namespace

TEST_F(ControlsTest, ExceptionsEndInsideTheWindowProcedure) {
  auto* c = Add<TFailing>(10, 10, 50, 20);
  HWND h = c->Handle();
  EXPECT_EQ(SendMessage(h, CM_TESTPING, 0, 0), 0);
  PostMessage(h, CM_TESTPING, 0, 0);
  EXPECT_NO_THROW(Pump());

  // A failed paint leaves the canvas detached and unlocked, and ends its cycle:
  // nothing is painted again until the window is invalidated again.
  c->Paints = 0;
  InvalidateRect(h, nullptr, FALSE);
  EXPECT_NO_THROW(Pump());
  EXPECT_EQ(c->Paints, 1);
  EXPECT_EQ(c->Canvas()->LockCount(), 0);
  EXPECT_FALSE(c->Canvas()->HandleAllocated());
  Pump();
  EXPECT_EQ(c->Paints, 1);

  // A window whose creation raises is refused: the control reports it and has none.
  auto* d = new TFailing(Form);
  d->FailCreate = true;
  d->SetVisible(false);
  d->SetParent(Form);
  EXPECT_THROW(d->HandleNeeded(), EOutOfResources);
  EXPECT_FALSE(d->HandleAllocated());
}

TEST_F(ControlsTest, ASubclassHandlesItsMessageAndPassesTheRestToItsBase) {
  auto* c = Add<TPinger>(10, 10, 50, 20);
  TSink sink;
  c->OnMouseDown = Method<&TSink::Down>(&sink);
  c->Passed.clear();

  EXPECT_EQ(c->Perform(CM_TESTPING), 42);
  EXPECT_EQ(c->Perform(CM_HITTEST, 0, MAKELPARAM(3, 3)), HTCLIENT);  // the base's default answer
  c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 5));
  c->Perform(WM_LBUTTONUP, 0, MAKELPARAM(4, 5));

  EXPECT_EQ(c->Passed, (std::vector<UINT>{CM_HITTEST, WM_LBUTTONDOWN, WM_LBUTTONUP}));
  EXPECT_EQ(sink.Seen, (std::vector<std::string>{"OnMouseDown L 4,5"}));
  // An unknown message reaches the end of the chain and answers 0.
  EXPECT_EQ(c->Perform(CM_BASE + 0x101), 0);
}

TEST_F(ControlsTest, DoubleClicksArriveAsPressesWithoutTheStyle) {
  struct Case {
    bool doubleClicks;
    UINT msg;
    std::vector<std::string> expected;
  } cases[] = {
      {true, WM_LBUTTONDBLCLK, {"OnDblClick", "OnMouseDown L 2,3 double"}},
      {false, WM_LBUTTONDBLCLK, {"OnMouseDown L 2,3"}},
      {true, WM_RBUTTONDBLCLK, {"OnMouseDown R 2,3 double"}},
      {false, WM_RBUTTONDBLCLK, {"OnMouseDown R 2,3"}},
  };
  for (const Case& k : cases) {
    auto* c = Add<TGraphicControl>(0, 0, 20, 20);
    TSink sink;
    c->OnMouseDown = Method<&TSink::Down>(&sink);
    c->OnDblClick = Method<&TSink::Dbl>(&sink);
    TControlStyle st = c->ControlStyle() & ~csCaptureMouse;
    c->SetControlStyle(k.doubleClicks ? (st | csDoubleClicks) : (st & ~csDoubleClicks));
    c->Perform(k.msg, 0, MAKELPARAM(2, 3));
    EXPECT_EQ(sink.Seen, k.expected) << "double clicks " << k.doubleClicks << " msg " << k.msg;
    c->Free();
  }
}

TEST(ShiftState, ComesFromKeysMarkersAndTheMessageSource) {
  struct Case {
    WPARAM keys;
    LPARAM extra;
    TShiftState expected;
  } cases[] = {
      {MK_LBUTTON | MK_SHIFT, 0, ssLeft | ssShift},
      {MK_RBUTTON | MK_CONTROL | MK_MBUTTON, 0, ssRight | ssCtrl | ssMiddle},
      {MK_LBUTTON, LPARAM(intptr_t(int32_t(0xFF515780u))), ssLeft | ssTouch},
      {MK_LBUTTON, LPARAM(intptr_t(int32_t(0xFF515705u))), ssLeft | ssPen},  // low bits are masked off
      {0, LPARAM(0x12345678), 0},
      {0x4000, 0, ssTouch},  // the library's marker on re-sent clicks
      {0x8000, 0, ssPen},
  };
  for (const Case& k : cases) EXPECT_EQ(MouseShiftState(k.keys, k.extra), k.expected) << std::hex << k.keys;
  EXPECT_EQ(InputSourceFlags(LPARAM(intptr_t(int32_t(0xFF515701u)))), 0x300);  // pen eraser
}

TEST_F(ControlsTest, ClickNeedsTheReleaseInsideTheControl) {
  auto* c = Add<TGraphicControl>(10, 10, 30, 30);
  TSink sink;
  c->OnClick = Method<&TSink::Click>(&sink);
  c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  c->Perform(WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  c->Perform(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  c->Perform(WM_LBUTTONUP, 0, MAKELPARAM(50, 5));  // released outside
  EXPECT_EQ(sink.Seen, (std::vector<std::string>{"OnClick"}));
}

TEST_F(ControlsTest, DialogKeysAreReflectedToTheFormAndBroadcastOtherKeysReachKeyDown) {
  auto* button = Add<TDefaultButton>(10, 10, 50, 20);
  auto* edit = Add<TCustomControl>(10, 40, 50, 20);
  TSink sink;
  edit->OnKeyDown = Method<&TSink::Key>(&sink);
  Pump();
  edit->SetFocus();
  ASSERT_EQ(GetFocus(), edit->WindowHandle());

  InjectKey(VK_RETURN, true);
  InjectKey(VK_RETURN, false);
  InjectKey('A', true);
  InjectKey('A', false);
  Pump();

  // Return became CM_DIALOGKEY at the form, broadcast to the button; 'A' was the edit's own key.
  EXPECT_EQ(button->DialogKeys, (std::vector<WPARAM>{WPARAM(VK_RETURN)}));
  EXPECT_EQ(sink.Seen, (std::vector<std::string>{"OnKeyDown 65"}));
}

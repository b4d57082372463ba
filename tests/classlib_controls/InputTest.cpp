#include "tests/classlib_controls/ControlsFixture.h"

#include "platform/winsys/Cursor.h"
#include "platform/winsys/ForeignWindow.h"

using namespace cctest;

namespace {

struct TPopupSink : TObject {
  std::vector<std::string> Seen;
  bool Handle = false;
  TPopupMenu* Menu = nullptr;
  void Context(TObject* Sender, POINT P, bool& Handled) {
    // Fired before the menu: the menu has not been shown for this click yet.
    Seen.push_back(std::string("context ") + static_cast<TComponent*>(Sender)->Name() + " " + std::to_string(P.x) +
                   "," + std::to_string(P.y) + (Menu && Menu->PopupComponent() == Sender ? " already" : ""));
    Handled = Handle;
  }
  void Hint(TObject*) { Seen.push_back("hint " + Application->Hint()); }
};

}  // namespace

TEST_F(ControlsTest, WindowlessChildrenGetMouseMessagesFromTheirParentAndHitTestDecides) {
  auto* below = Add(20, 20, 100, 100);
  auto* above = Add(60, 60, 100, 100);  // added later: on top
  Move(70, 80);
  Button(VK_LBUTTON, true);
  Button(VK_LBUTTON, false);
  EXPECT_EQ(above->Lines("down"), (std::vector<std::string>{"down L 10,20"}));
  EXPECT_TRUE(below->Lines("down").empty());

  // A control that answers CM_HITTEST with 0 lets the click through to the one below.
  above->Hit = 0;
  Move(71, 81);
  Button(VK_LBUTTON, true);
  Button(VK_LBUTTON, false);
  EXPECT_EQ(below->Lines("down"), (std::vector<std::string>{"down L 51,61"}));
  EXPECT_EQ(above->Lines("down").size(), 1u);

  // Nothing under the point: the form handles it itself.
  Move(300, 250);
  Button(VK_LBUTTON, true);
  Button(VK_LBUTTON, false);
  EXPECT_EQ(below->Lines("down").size(), 1u);
  EXPECT_EQ(above->Lines("down").size(), 1u);
}

TEST_F(ControlsTest, ALeftPressCapturesTheWindowlessControlUntilRelease) {
  auto* slider = Add(20, 20, 50, 50);
  auto* other = Add(200, 20, 50, 50);
  Move(30, 30);
  Button(VK_LBUTTON, true);
  EXPECT_EQ(GetCaptureControl(), slider);
  EXPECT_EQ(GetCapture(), Form->WindowHandle());
  EXPECT_TRUE(slider->MouseCapture());

  // Moves over the other control and outside the form still go to the captured one.
  Move(210, 30);
  Move(-50, 400);
  Button(VK_LBUTTON, false);
  EXPECT_EQ(slider->Lines("move"), (std::vector<std::string>{"move 10,10", "move 190,10", "move -70,380"}));
  EXPECT_EQ(slider->Lines("up"), (std::vector<std::string>{"up L -70,380"}));
  EXPECT_TRUE(other->Lines("move").empty());
  EXPECT_EQ(GetCaptureControl(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);

  // Without csCaptureMouse a press takes no capture; other buttons never do.
  slider->SetControlStyle(slider->ControlStyle() & ~csCaptureMouse);
  Move(30, 30);
  Button(VK_LBUTTON, true);
  EXPECT_EQ(GetCapture(), nullptr);
  Button(VK_LBUTTON, false);
  other->Hit = HTCLIENT;
  Move(210, 30);
  Button(VK_RBUTTON, true);
  EXPECT_EQ(GetCapture(), nullptr);
  Button(VK_RBUTTON, false);
}

TEST_F(ControlsTest, CaptureIsClearedWhenTheWindowLosesItAndWhenTheControlGoes) {
  auto* a = Add(20, 20, 50, 50);
  a->SetMouseCapture(true);
  ASSERT_EQ(GetCaptureControl(), a);
  ReleaseCapture();  // someone else ends it
  EXPECT_EQ(GetCaptureControl(), nullptr);

  a->SetMouseCapture(true);
  a->Free();
  EXPECT_EQ(GetCaptureControl(), nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsTest, EnterAndLeaveComeFromMovementAndDriveTheHint) {
  auto* a = Add(20, 20, 50, 50);
  auto* b = Add(100, 20, 50, 50);
  a->SetHint("A|Long hint of A");
  b->SetHint("B");
  TPopupSink sink;
  Application->OnHint = Method<&TPopupSink::Hint>(&sink);

  Move(30, 30);
  Move(35, 35);  // staying inside sends nothing new
  EXPECT_EQ(a->Lines("enter").size(), 1u);
  EXPECT_EQ(Application->HintControl(), a);
  Move(110, 30);
  EXPECT_EQ(a->Lines("leave").size(), 1u);
  EXPECT_EQ(b->Lines("enter").size(), 1u);
  EXPECT_EQ(Application->HintControl(), b);

  // Off the form onto the empty desktop.
  InjectMouseMove(900, 900);
  Pump();
  EXPECT_EQ(b->Lines("leave").size(), 1u);
  EXPECT_EQ(GetMouseControl(), nullptr);
  EXPECT_EQ(sink.Seen, (std::vector<std::string>{"hint Long hint of A", "hint B", "hint "}));

  // With the library's hint tracking off, movement leaves hint and hint control alone.
  Application->SetIdleHintTracking(false);
  Move(30, 30);
  EXPECT_EQ(a->Lines("enter").size(), 2u);
  EXPECT_EQ(Application->HintControl(), nullptr);
  EXPECT_EQ(sink.Seen.size(), 3u);
}

TEST_F(ControlsTest, WhileACaptureIsHeldOnlyTheCaptureControlHearsEnterAndLeave) {
  auto* a = Add(20, 20, 50, 50);
  auto* b = Add(100, 20, 50, 50);
  Move(30, 30);
  Button(VK_LBUTTON, true);
  Move(110, 30);  // over b, captured by a
  EXPECT_TRUE(b->Lines("enter").empty());
  EXPECT_EQ(a->Lines("leave").size(), 1u);
  Move(30, 30);  // back over a
  EXPECT_EQ(a->Lines("enter").size(), 2u);
  Button(VK_LBUTTON, false);
}

TEST_F(ControlsTest, RightReleaseShowsTheMenuOfTheControlThatGotThePress) {
  auto* menu = new TRecPopup(Form);
  auto* formMenu = new TRecPopup(Form);
  auto* a = Add(20, 20, 50, 50);
  a->SetName("A");
  auto* plain = Add(100, 20, 50, 50);  // no menu of its own
  a->SetPopupMenu(menu);
  Form->SetPopupMenu(formMenu);
  TPopupSink sink;
  sink.Menu = menu;
  a->OnContextPopup = Method<&TPopupSink::Context>(&sink);

  Move(30, 40);
  Button(VK_RBUTTON, true);
  Button(VK_RBUTTON, false);
  EXPECT_EQ(a->Lines("down"), (std::vector<std::string>{"down R 10,20"}));
  EXPECT_EQ(a->Lines("up"), (std::vector<std::string>{"up R 10,20"}));
  EXPECT_EQ(sink.Seen, (std::vector<std::string>{"context A 10,20"}));
  ASSERT_EQ(menu->Shown.size(), 1u);
  EXPECT_EQ(menu->Shown[0], At(30, 40));  // screen coordinates
  EXPECT_EQ(menu->PopupComponent(), a);
  EXPECT_TRUE(formMenu->Shown.empty());

  // The handler can take the click: no menu then.
  sink.Handle = true;
  Button(VK_RBUTTON, true);
  Button(VK_RBUTTON, false);
  EXPECT_EQ(menu->Shown.size(), 1u);

  // A control without a menu passes the request on to its parent's.
  Move(110, 30);
  Button(VK_RBUTTON, true);
  Button(VK_RBUTTON, false);
  ASSERT_EQ(formMenu->Shown.size(), 1u);
  EXPECT_EQ(formMenu->PopupComponent(), Form);
  EXPECT_EQ(plain->Lines("up").size(), 1u);

  // The menu going clears the reference; a later right click shows nothing and does not crash.
  menu->Free();
  EXPECT_EQ(a->PopupMenu(), nullptr);
}

TEST_F(ControlsTest, TheWheelGoesThroughTheHandlerAsCmMouseWheelAndBubblesUp) {
  auto* panel = Add<TRecCustom>(10, 10, 200, 200);
  auto* inner = Add<TRecCustom>(10, 10, 50, 50, panel);
  Pump();
  inner->SetFocus();
  ASSERT_EQ(Form->FocusedControl(), inner);

  Move(30, 30);
  InjectMouseWheel(-120);
  Pump();
  // The form hands it to the focused control; unhandled, it bubbles to the parent.
  EXPECT_EQ(inner->Lines("wheel"), (std::vector<std::string>{"wheel -120"}));
  EXPECT_EQ(panel->Lines("wheel"), (std::vector<std::string>{"wheel -120"}));

  inner->HandleWheel = true;
  InjectMouseWheel(120);
  Pump();
  EXPECT_EQ(inner->Lines("wheel").size(), 2u);
  EXPECT_EQ(panel->Lines("wheel").size(), 1u);
}

TEST_F(ControlsTest, SetCursorShowsTheCursorOfTheControlUnderThePointerUnlessTheScreenForcesOne) {
  auto* hand = Add(20, 20, 50, 50);
  hand->SetCursor(crHandPoint);
  Add(100, 20, 50, 50);  // crDefault
  Move(30, 30);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));
  Move(110, 30);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crDefault));

  Screen->SetCursor(crHourGlass);
  Move(30, 30);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crHourGlass));
  Screen->SetCursor(crDefault);  // the control under the pointer chooses again at once
  EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));

  // A cursor change of the control under the pointer shows at once.
  hand->SetCursor(crCross);
  EXPECT_EQ(GetCursor(), Screen->Cursors(crCross));
}

TEST_F(ControlsTest, ControlAtPosSkipsHiddenAndOptionallyDisabledControls) {
  auto* a = Add(0, 0, 100, 100);
  auto* b = Add(0, 0, 100, 100);
  auto* win = Add<TRecCustom>(200, 0, 100, 100);
  auto* deep = Add(10, 10, 20, 20, win);
  EXPECT_EQ(Form->ControlAtPos({5, 5}, false), b);
  b->SetEnabled(false);
  EXPECT_EQ(Form->ControlAtPos({5, 5}, false), a);
  EXPECT_EQ(Form->ControlAtPos({5, 5}, true), b);
  b->Hide();
  EXPECT_EQ(Form->ControlAtPos({5, 5}, true), a);
  EXPECT_EQ(Form->ControlAtPos({215, 15}, false), nullptr);  // windowed ones only when asked
  EXPECT_EQ(Form->ControlAtPos({215, 15}, false, true), win);
  EXPECT_EQ(Form->ControlAtPos({215, 15}, false, true, true), deep);
  Pump();
  EXPECT_EQ(FindDragTarget(At(215, 15), false), deep);
  EXPECT_EQ(FindControl(win->WindowHandle()), win);
}

TEST_F(ControlsTest, AWindowlessControlInsideAWindowedPanelCapturesThroughThePanelsWindow) {
  auto* panel = Add<TRecCustom>(50, 50, 200, 200);
  auto* slider = Add(10, 10, 30, 100, panel);
  Move(65, 65);
  Button(VK_LBUTTON, true);
  EXPECT_EQ(GetCapture(), panel->WindowHandle());
  EXPECT_EQ(GetCaptureControl(), slider);
  Move(65, 20);  // above the panel, over the form
  Button(VK_LBUTTON, false);
  EXPECT_EQ(slider->Lines("down"), (std::vector<std::string>{"down L 5,5"}));
  EXPECT_EQ(slider->Lines("up"), (std::vector<std::string>{"up L 5,-40"}));
  EXPECT_TRUE(panel->Lines("down").empty());
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ControlsTest, APanelInAHostWindowRoutesInputToItsControlsAndSurvivesTheHostGoing) {
  HWND host = WrapForeignWindow(0x5151, 500, 300, 700, 100);
  auto* panel = Add<TRecCustom>(0, 0, 340, 150);
  auto* slider = Add(15, 10, 30, 120, panel);
  slider->SetHint("|^b^aBand 1 level");
  panel->SetParent(nullptr);
  panel->SetParentWindow(host);
  ASSERT_TRUE(panel->HandleAllocated());

  InjectMouseMove(700 + 20, 100 + 20);
  Pump();
  InjectMouseButton(VK_LBUTTON, true);
  InjectMouseButton(VK_LBUTTON, false);
  Pump();
  EXPECT_EQ(slider->Lines("down"), (std::vector<std::string>{"down L 5,10"}));
  EXPECT_EQ(Application->Hint(), "^b^aBand 1 level");
  EXPECT_EQ(GetParentForm(slider), nullptr);  // no form above a panel in a foreign window

  // The host destroys its window: ours goes with it, the control stays usable.
  ReleaseForeignWindow(0x5151);
  EXPECT_FALSE(panel->HandleAllocated());
  EXPECT_FALSE(panel->Showing());
  panel->SetParent(Form);
  EXPECT_TRUE(panel->HandleAllocated());
}

TEST_F(ControlsTest, EnterAndLeaveFollowThePointerAcrossWindowedChildren) {
  auto* panel = Add<TRecCustom>(100, 100, 100, 100);
  auto* knob = Add(10, 10, 20, 20, panel);
  Move(50, 50);  // the form
  Move(150, 150);  // the panel's own area
  EXPECT_EQ(panel->Lines("enter").size(), 1u);
  Move(115, 115);  // a windowless child of the panel
  EXPECT_EQ(knob->Lines("enter").size(), 1u);
  EXPECT_EQ(panel->Lines("leave").size(), 1u);
  Move(50, 50);  // out of the panel's window, back onto the form
  EXPECT_EQ(knob->Lines("leave").size(), 1u);
  EXPECT_EQ(GetMouseControl(), Form);
  EXPECT_EQ(panel->Lines("enter").size(), 1u);
}

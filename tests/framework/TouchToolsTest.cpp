/*
 * Checks how injected touch inputs become calls on controls and which contacts are left
 * afterwards. A test builds a batch of inputs and sends it to a host window; the host's window
 * procedure hands the touch message to the shared engine, which groups contacts by control and
 * calls the pads. The pads copy what they see into a global log, and the tests read that log next
 * to the engine's own contact list. The engine is started before the windows exist and cleaned up
 * after they are gone, because destroying a control makes the engine let go of its contacts.
 */
#include "controls/framework/TouchTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/framework/QuickTimers.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/TouchInput.h"
#include "platform/winsys/Window.h"

namespace {

// A copy of the contact's values at the time of the call. The engine goes on changing its contacts
// afterwards: a down becomes a move at the tidy-up, and a lifted finger's contact is removed.
struct Seen {
  std::string control;
  int32_t id;
  uint32_t flags;
  float x, y;
  float w, h;
};
// One outer entry per DoTouch call, one inner entry per contact in that call. SetUp empties it,
// and tests clear it between sends to count only the next batch.
std::vector<std::vector<Seen>> GCalls;

// A windowless control that records the contacts it is handed.
class TTouchPad : public TGraphicControl {
 public:
  TTouchPad(TWinControl* parent, const char* name, RECT r, bool touch) : TGraphicControl(nullptr) {
    SetName(name);
    // Adds to the style the control already has. Without this flag the engine finds no touch
    // target at the pad, which is what "plain" is for.
    if (touch) SetControlStyle(ControlStyle() | csTouch);
    SetBoundsRect(r);
    SetParent(parent);
  }
  void DoTouch(const TTouchInputInfo& Input, bool& Handled) override {
    // During the call ContactCount and Contact(i) cover this control's group alone, while
    // Contacts() outside it lists the fingers of all controls.
    EXPECT_EQ(Input.Count, TouchEngine->ContactCount());
    std::vector<Seen> batch;
    for (int i = 0; i < TouchEngine->ContactCount(); ++i) {
      TTouchContact* c = TouchEngine->Contact(i);
      EXPECT_EQ(c->Control, this);
      // The mask strips the engine's own bits, such as tcDispatched, so that tests can compare the
      // flags directly with TOUCHEVENTF values.
      batch.push_back({Name(), c->Id, c->Flags & tcEventMask, c->X, c->Y, c->Width, c->Height});
      if (onContact) onContact(c);
    }
    GCalls.push_back(batch);
    Handled = true;
    // Thrown last, so a failing call is still in the log and marked as handled.
    if (throwInTouch) throw Exception("touch handler failed");
  }
  std::function<void(TTouchContact*)> onContact;
  bool throwInTouch = false;
};

// The windowed host hands WM_TOUCH to the engine, as Quick controls do.
class TTouchHost : public TWinControl {
 public:
  TTouchHost() : TWinControl(nullptr) {}
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_TOUCH) {
      TouchEngine->ProcessTouchMessage(this, Message);
      ++touchMessages;
    }
    TWinControl::WndProc(Message);
  }
  int touchMessages = 0;
};

// Positions are screen hundredths of a pixel. The time is derived from the id, so a contact's
// start time can be traced to its finger: id 9 gives 1009.
TOUCHINPUT In(DWORD id, DWORD flags, int x100, int y100) {
  TOUCHINPUT t;
  t.dwID = id;
  t.dwFlags = flags;
  t.x = x100;
  t.y = y100;
  t.dwTime = 1000 + id;
  return t;
}

struct TouchFixture : ::testing::Test {
  HWND frame = nullptr;
  TTouchHost* host = nullptr;
  TTouchPad *a = nullptr, *b = nullptr, *plain = nullptr;

  void SetUp() override {
    ResetDesktopConfig();
    ResetTouchState();
    // The reader returns the default it is offered for each name, so the metrics do not depend on
    // the machine's settings.
    DispMetricsStartupFrom(TDisplayEnvironment(), [](const char*, int32_t d) { return d; });
    TouchToolsStartup();
    GCalls.clear();
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = "TouchTestFrame";
    RegisterClass(&wc);
    frame = CreateWindowEx(0, "TouchTestFrame", "", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    host = new TTouchHost;
    host->SetBounds(0, 0, 400, 300);
    host->SetParentWindow(frame);
    ASSERT_NE(host->Handle(), nullptr);
    a = new TTouchPad(host, "a", {10, 10, 110, 110}, true);
    b = new TTouchPad(host, "b", {150, 10, 250, 110}, true);
    plain = new TTouchPad(host, "plain", {10, 150, 110, 250}, false);
  }
  void TearDown() override {
    // The null checks cover a SetUp that stopped at an assertion and the test that frees the host
    // itself.
    if (host) host->Free();
    if (frame) DestroyWindow(frame);
    UnregisterClass("TouchTestFrame", nullptr);
    TouchToolsCleanup();
    DispMetricsCleanup();
    ResetTouchState();
  }
  // Screen = frame origin (100, 50) + client point; positions in hundredths.
  static int SX(double x) { return int((100 + x) * 100); }
  // SY(30) is 8000, which is screen row 80, row 30 of the host and row 20 of a pad whose top is
  // 10.
  static int SY(double y) { return int((50 + y) * 100); }

  // One vector travels as one WM_TOUCH. The queue is drained before returning, so the calls have
  // been made when the test looks at the log. A failed injection ends Send but not the calling
  // test.
  void Send(const std::vector<TOUCHINPUT>& inputs) {
    ASSERT_NE(InjectTouchInput(host->Handle(), inputs), nullptr);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
};

TEST_F(TouchFixture, TwoInputsForOneFingerReachTheControlAsTwoCalls) {
  Send({In(1, TOUCHEVENTF_DOWN, SX(20), SY(30)), In(1, TOUCHEVENTF_MOVE, SX(25), SY(30))});
  EXPECT_EQ(host->touchMessages, 1);
  ASSERT_EQ(GCalls.size(), 2u);
  ASSERT_EQ(GCalls[0].size(), 1u);
  EXPECT_EQ(GCalls[0][0].flags, TOUCHEVENTF_DOWN);
  EXPECT_EQ(GCalls[0][0].x, 10);  // client coordinates of the pad
  EXPECT_EQ(GCalls[0][0].y, 20);
  EXPECT_EQ(GCalls[1][0].flags, TOUCHEVENTF_MOVE);
  EXPECT_EQ(GCalls[1][0].x, 15);
  // The message carried an input handle that had to be closed after reading; a count above zero
  // would be a leak.
  EXPECT_EQ(OpenTouchInputHandleCount(), 0);
  ASSERT_EQ(TouchEngine->Contacts().Count(), 1);
  auto* c = TouchEngine->Contacts().Get<TTouchContact>(0);
  EXPECT_TRUE(c->Flags & tcDispatched);
  EXPECT_EQ(c->UserData[0], -1);
  EXPECT_EQ(TouchEngine->TouchWindow(), host);

  // The finger lifts: one more call, then the contact is gone.
  GCalls.clear();
  Send({In(1, TOUCHEVENTF_UP, SX(25), SY(30))});
  ASSERT_EQ(GCalls.size(), 1u);
  EXPECT_EQ(GCalls[0][0].flags, TOUCHEVENTF_UP);
  EXPECT_EQ(TouchEngine->Contacts().Count(), 0);
}

TEST_F(TouchFixture, AFingerOnAControlWithoutTouchIsDroppedAtTheTidyUp) {
  Send({In(5, TOUCHEVENTF_DOWN, SX(50), SY(200))});
  EXPECT_TRUE(GCalls.empty());
  EXPECT_EQ(TouchEngine->Contacts().Count(), 0);
  // TouchTargetAt takes whole screen pixels, not hundredths: (150, 250) is client (50, 200),
  // inside "plain", and (150, 100) is client (50, 50), inside "a".
  EXPECT_EQ(TouchEngine->TouchTargetAt({150, 250}), nullptr);
  EXPECT_EQ(TouchEngine->TouchTargetAt({150, 100}), a);
  // A later move of that finger finds no contact and changes nothing.
  Send({In(5, TOUCHEVENTF_MOVE, SX(60), SY(200))});
  EXPECT_TRUE(GCalls.empty());
  EXPECT_EQ(OpenTouchInputHandleCount(), 0);
}

TEST_F(TouchFixture, ContactsAreGroupedByControlAndOnlyChangedGroupsAreCalled) {
  Send({In(1, TOUCHEVENTF_DOWN, SX(20), SY(20)), In(2, TOUCHEVENTF_DOWN, SX(160), SY(20)),
        In(3, TOUCHEVENTF_DOWN, SX(30), SY(20))});
  ASSERT_EQ(GCalls.size(), 2u);
  ASSERT_EQ(GCalls[0].size(), 2u);  // a's fingers together, in order
  EXPECT_EQ(GCalls[0][0].control, "a");
  EXPECT_EQ(GCalls[0][0].id, 1);
  EXPECT_EQ(GCalls[0][1].id, 3);
  EXPECT_EQ(GCalls[1][0].control, "b");
  // Grouping reorders the contacts to fingers 1, 3, 2, so b's contact is at index 2 although its
  // input came second.
  EXPECT_EQ(TouchEngine->IndexOfControl(b), 2);
  EXPECT_EQ(TouchEngine->IndexOfControl(plain), -1);

  // Every finger reports a move where it went down: the tidy-up already turned
  // the downs into moves, so nothing changed and nobody is called.
  GCalls.clear();
  Send({In(1, TOUCHEVENTF_MOVE, SX(20), SY(20)), In(2, TOUCHEVENTF_MOVE, SX(160), SY(20)),
        In(3, TOUCHEVENTF_MOVE, SX(30), SY(20))});
  EXPECT_EQ(GCalls.size(), 0u);
  EXPECT_TRUE(TouchEngine->Contacts().Get<TTouchContact>(0)->Flags & tcUnchanged);
  // Now only b's finger moves: a is not called.
  GCalls.clear();
  Send({In(1, TOUCHEVENTF_MOVE, SX(20), SY(20)), In(2, TOUCHEVENTF_MOVE, SX(170), SY(20)),
        In(3, TOUCHEVENTF_MOVE, SX(30), SY(20))});
  ASSERT_EQ(GCalls.size(), 1u);
  EXPECT_EQ(GCalls[0][0].control, "b");
  EXPECT_EQ(GCalls[0][0].x, 20);
}

TEST_F(TouchFixture, FractionsContactAreaStartAndDelta) {
  DispMetricsCleanup();
  DispMetricsStartupFrom(TDisplayEnvironment(), [](const char* n, int32_t d) {
    return std::string(n) == "True PPI" ? 144 : d;
  });
  float dx = 0, dy = 0;
  bool marked = false, moved = false;
  // Runs inside DoTouch, the moment when the contact still reads as down. MarkStart refuses once
  // the tidy-up has turned the down into a move.
  a->onContact = [&](TTouchContact* c) {
    if (c->IsDown()) marked = c->MarkStart();
    else moved = c->MoveDelta(dx, dy);
  };
  TOUCHINPUT down = In(9, TOUCHEVENTF_DOWN, SX(20) + 50, SY(20) + 25);  // 20.5 rounds to even, 20.25 down
  // The mask declares the area fields valid. They are hundredths too: 1000 and 850 become 10.0 and
  // 8.5.
  down.dwMask = TOUCHINPUTMASKF_CONTACTAREA;
  down.cxContact = 1000;
  down.cyContact = 850;
  Send({down});
  ASSERT_EQ(GCalls.size(), 1u);
  EXPECT_FLOAT_EQ(GCalls[0][0].x, 10.5f);
  EXPECT_FLOAT_EQ(GCalls[0][0].y, 10.25f);
  EXPECT_FLOAT_EQ(GCalls[0][0].w, 10.0f);
  EXPECT_FLOAT_EQ(GCalls[0][0].h, 8.5f);
  EXPECT_TRUE(marked);
  auto* c = TouchEngine->Contacts().Get<TTouchContact>(0);
  EXPECT_EQ(c->StartTime, 1009);
  EXPECT_EQ(c->StartTime2, 1009);
  EXPECT_FALSE(c->MarkStart());  // no longer down after the tidy-up

  // The finger moves 15 pixels right and 3 up. MoveDelta scales by 96 / 144, giving 10 and -2.
  Send({In(9, TOUCHEVENTF_MOVE, SX(20) + 50 + 1500, SY(20) + 25 - 300)});
  EXPECT_TRUE(moved);
  EXPECT_FLOAT_EQ(dx, 10.0f);  // 15 physical pixels at 144 ppi
  EXPECT_FLOAT_EQ(dy, -2.0f);
  EXPECT_FLOAT_EQ(TouchEngine->Contacts().Get<TTouchContact>(0)->Width, -1.0f);  // no area given now
}

TEST_F(TouchFixture, DestroyedControlsLeaveNoDanglingContacts) {
  Send({In(1, TOUCHEVENTF_DOWN, SX(20), SY(20)), In(2, TOUCHEVENTF_DOWN, SX(160), SY(20))});
  ASSERT_EQ(TouchEngine->Contacts().Count(), 2);
  b->Free();
  b = nullptr;
  // The contact keeps its place in the list but loses its control; the next message then drops it.
  EXPECT_EQ(TouchEngine->Contacts().Get<TTouchContact>(1)->Control, nullptr);
  GCalls.clear();
  Send({In(1, TOUCHEVENTF_MOVE, SX(25), SY(20)), In(2, TOUCHEVENTF_MOVE, SX(165), SY(20))});
  EXPECT_EQ(GCalls.size(), 1u);
  EXPECT_EQ(TouchEngine->Contacts().Count(), 1);  // b's finger dropped

  // A handler that throws: the others still run, the handle is still closed.
  a->throwInTouch = true;
  Send({In(1, TOUCHEVENTF_MOVE, SX(30), SY(20))});
  EXPECT_EQ(OpenTouchInputHandleCount(), 0);
  a->throwInTouch = false;

  // The touch window itself goes: every contact is dropped.
  host->Free();
  // Cleared so that TearDown does not free the host again; the pads went with their parent.
  host = nullptr;
  a = plain = nullptr;
  EXPECT_EQ(TouchEngine->Contacts().Count(), 0);
  EXPECT_EQ(TouchEngine->TouchWindow(), nullptr);
}

TEST_F(TouchFixture, MissingTouchFunctionsProcessNothing) {
  EXPECT_TRUE(TouchWindowsAvailable());
  TouchToolsCleanup();
  SetTouchFunctionsAvailable(false);
  TouchToolsStartup();
  EXPECT_FALSE(TouchWindowsAvailable());
  // Available again before the input is sent, yet nothing is processed: the engine goes by what it
  // found at startup.
  SetTouchFunctionsAvailable(true);
  Send({In(1, TOUCHEVENTF_DOWN, SX(20), SY(20))});
  // The message did reach the host, so the empty log is the engine's doing and not a lost
  // injection.
  EXPECT_EQ(host->touchMessages, 1);
  EXPECT_TRUE(GCalls.empty());
  EXPECT_EQ(TouchEngine->Contacts().Count(), 0);
}

}  // namespace

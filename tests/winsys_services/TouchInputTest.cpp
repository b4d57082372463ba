/*
 * Drives the touch and gesture layer end to end without a touch device. Injected frames and
 * gestures are posted to the calling thread's queue, and the tests take the message out, read the
 * record through the handle in lParam and close that handle. Window registrations, run-time
 * function lookup and hit-test scoring are checked beside that path with made-up window handles.
 * Open handles, registrations and the clock mode outlive a single call, so the fixture resets
 * state around each test.
 */
#include <gtest/gtest.h>

#include "platform/winsys/Clock.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Modules.h"
#include "platform/winsys/TouchInput.h"

namespace {

class TouchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Tests compare open handle counts with exact numbers, so a handle left by an earlier test
    // would break them.
    ResetTouchState();
    // The frames go to this thread's own queue, which a first peek makes.
    MSG m;
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);
  }
  void TearDown() override {
    ResetTouchState();
    SetClockMode(TClockMode::Real);
  }
  // No window stands behind these values; they serve as registration keys, or as a target that
  // injection must fail on.
  static HWND FakeWindow(uintptr_t v) { return reinterpret_cast<HWND>(v); }
};

// Takes x and y raw, in hundredths of a pixel, so 1050 means 10.5 pixels. TouchInputAt takes whole
// pixels instead and turns 40 into 4000.
TOUCHINPUT Input(LONG x, LONG y, DWORD id, DWORD flags) {
  TOUCHINPUT t;
  t.x = x;
  t.y = y;
  t.dwID = id;
  t.dwFlags = flags;
  return t;
}

TEST_F(TouchTest, InjectedFrameArrivesAsWmTouchAndReadsBack) {
  // A virtual clock lets the time stamped into the first record be compared exactly.
  SetClockMode(TClockMode::Virtual, 5000);
  std::vector<TOUCHINPUT> frame = {Input(1050, 2075, 7, TOUCHEVENTF_DOWN | TOUCHEVENTF_PRIMARY),
                                   TouchInputAt(POINT{30, 40}, 8, TOUCHEVENTF_MOVE)};
  // Only this record brings its own time, so one frame covers both the filled and the kept case.
  frame[1].dwTime = 1234;
  frame[1].dwMask = TOUCHINPUTMASKF_CONTACTAREA;
  frame[1].cxContact = 800;
  frame[1].cyContact = 900;
  // hwnd 0: the calling thread's own queue.
  const HTOUCHINPUT h = InjectTouchInput(nullptr, frame);
  ASSERT_NE(h, nullptr);

  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_TOUCH, WM_TOUCH, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_TOUCH);
  // The low word of wParam is the record count, which tells a receiver how large a buffer to pass.
  EXPECT_EQ(LOWORD(msg.wParam), 2);
  EXPECT_EQ(reinterpret_cast<HTOUCHINPUT>(msg.lParam), h);

  TOUCHINPUT read[2];
  EXPECT_FALSE(GetTouchInputInfo(h, 2, read, 40));  // record size must be 48
  // Neither refused call uses up the handle: the read that follows still succeeds.
  EXPECT_FALSE(GetTouchInputInfo(h, 0, read, sizeof(TOUCHINPUT)));
  ASSERT_TRUE(GetTouchInputInfo(h, 2, read, sizeof(TOUCHINPUT)));
  EXPECT_EQ(read[0].x, 1050);
  EXPECT_EQ(read[0].dwID, 7u);
  EXPECT_EQ(read[0].dwTime, 5000u);  // filled from the clock
  EXPECT_TRUE(read[0].dwMask & TOUCHINPUTMASKF_TIMEFROMSYSTEM);
  EXPECT_EQ(read[1].y, 4000);  // hundredths of a pixel
  EXPECT_EQ(read[1].dwTime, 1234u);  // kept as given
  EXPECT_EQ(read[1].cxContact, 800u);
  // Fewer than stored: the first ones.
  TOUCHINPUT one[1];
  ASSERT_TRUE(GetTouchInputInfo(h, 1, one, sizeof(TOUCHINPUT)));
  EXPECT_EQ(one[0].dwID, 7u);

  EXPECT_EQ(OpenTouchInputHandleCount(), 1);
  // Reading twice left the handle open; only this close releases it, after which a second close
  // and a further read both fail.
  EXPECT_TRUE(CloseTouchInputHandle(h));
  EXPECT_FALSE(CloseTouchInputHandle(h));
  EXPECT_FALSE(GetTouchInputInfo(h, 2, read, sizeof(TOUCHINPUT)));
  EXPECT_EQ(OpenTouchInputHandleCount(), 0);
}

// When injection fails no one receives a handle to close, so a stored record would leak. The zero
// counts rule that out for an empty frame and for an undeliverable message.
TEST_F(TouchTest, FailedInjectionsStoreNothing) {
  EXPECT_EQ(InjectTouchInput(nullptr, {}), nullptr);
  EXPECT_EQ(InjectTouchInput(FakeWindow(0xDEAD0), {Input(0, 0, 1, TOUCHEVENTF_DOWN)}), nullptr);
  EXPECT_EQ(OpenTouchInputHandleCount(), 0);
  GESTUREINFO g;
  g.dwID = GID_PAN;
  EXPECT_EQ(InjectGesture(FakeWindow(0xDEAD0), g), nullptr);
  EXPECT_EQ(OpenGestureInfoHandleCount(), 0);
}

TEST_F(TouchTest, WindowRegistrationsAndTheMissingSwitch) {
  const HWND w = FakeWindow(0x1000);
  // Starts at a value that differs from TWF_WANTPALM, so the later check proves the flags were
  // written.
  ULONG_PTR flags = 99;
  EXPECT_FALSE(IsTouchWindow(w, &flags));
  EXPECT_TRUE(RegisterTouchWindow(w, TWF_WANTPALM));
  EXPECT_TRUE(IsTouchWindow(w, &flags));
  EXPECT_EQ(flags, TWF_WANTPALM);
  EXPECT_TRUE(UnregisterTouchWindow(w));
  EXPECT_FALSE(UnregisterTouchWindow(w));
  EXPECT_FALSE(RegisterTouchWindow(nullptr, 0));

  // Hit testing is registered apart from touch input: w was unregistered above, yet it reports the
  // default and accepts a new mode.
  EXPECT_EQ(TouchHitTestingRegistration(w), TOUCH_HIT_TESTING_DEFAULT);
  EXPECT_TRUE(RegisterTouchHitTestingWindow(w, TOUCH_HIT_TESTING_CLIENT));
  EXPECT_EQ(TouchHitTestingRegistration(w), TOUCH_HIT_TESTING_CLIENT);
  EXPECT_FALSE(RegisterTouchHitTestingWindow(w, 7));

  EXPECT_TRUE(LookupTouchFunctions().Complete());
  const HMODULE user32 = GetModuleHandle("user32.dll");
  ASSERT_NE(user32, nullptr);
  // Code that binds at run time must reach the same function as code that calls it directly.
  EXPECT_EQ(GetProcAddress(user32, "GetTouchInputInfo"), reinterpret_cast<FARPROC>(&GetTouchInputInfo));
  SetTouchFunctionsAvailable(false);
  const TTouchFunctions missing = LookupTouchFunctions();
  EXPECT_FALSE(missing.Complete());
  EXPECT_EQ(missing.GetTouchInputInfo, nullptr);
  // The module handle stays usable with the switch off; just these names stop resolving.
  for (const char* name : {"GetTouchInputInfo", "CloseTouchInputHandle", "RegisterTouchWindow",
                           "UnregisterTouchWindow", "IsTouchWindow", "EvaluateProximityToRect"})
    EXPECT_EQ(GetProcAddress(user32, name), nullptr) << name;
}

TEST_F(TouchTest, ProximityToARectangle) {
  TOUCH_HIT_TESTING_INPUT in;
  in.boundingBox = RECT{90, 90, 110, 110};  // a 20 x 20 contact around (100, 100)
  const RECT control{104, 0, 200, 200};     // 4 pixels to the right of the point
  // Score 0 means inside and 4095 out of reach. In the second row the contact spans x 90 to 110
  // and crosses the edge at 104, so x moves from 100 to 104 while y, already within 0 to 200,
  // stays. In the third it ends at 60, so the point is unchanged.
  const struct {
    POINT P;
    RECT Box;
    uint16_t MinScore, MaxScore;
    POINT Adjusted;
  } cases[] = {
      {{150, 50}, {140, 40, 160, 60}, 0, 0, {150, 50}},          // inside
      {{100, 100}, {90, 90, 110, 110}, 1, 4094, {104, 100}},     // near: snapped onto the edge
      {{50, 100}, {40, 90, 60, 110}, 4095, 4095, {50, 100}},     // the contact does not reach it
  };
  for (const auto& c : cases) {
    in.point = c.P;
    in.boundingBox = c.Box;
    TOUCH_HIT_TESTING_PROXIMITY_EVALUATION e;
    ASSERT_TRUE(EvaluateProximityToRect(&control, &in, &e));
    EXPECT_GE(e.score, c.MinScore);
    EXPECT_LE(e.score, c.MaxScore);
    EXPECT_EQ(e.adjustedPoint, c.Adjusted);
  }
  // Nearer scores lower.
  TOUCH_HIT_TESTING_PROXIMITY_EVALUATION nearE, farE;
  // Both points share this contact box, so only distance to the edge at 104 differs: 2 pixels from
  // 102, 8 from 96.
  in.boundingBox = RECT{80, 80, 120, 120};
  in.point = POINT{102, 100};
  EvaluateProximityToRect(&control, &in, &nearE);
  in.point = POINT{96, 100};
  EvaluateProximityToRect(&control, &in, &farE);
  EXPECT_LT(nearE.score, farE.score);
  EXPECT_FALSE(EvaluateProximityToRect(nullptr, &in, &nearE));

  TOUCH_HIT_TESTING_PROXIMITY_EVALUATION e;
  e.score = 1234;
  e.adjustedPoint = POINT{-5, 700};
  // The negative x checks that the sign survives the round trip.
  const auto back = UnpackTouchHitTestingProximityEvaluation(PackTouchHitTestingProximityEvaluation(&in, &e));
  EXPECT_EQ(back.score, 1234);
  EXPECT_EQ(back.adjustedPoint, (POINT{-5, 700}));
}

TEST_F(TouchTest, GestureConfigurationAndInjection) {
  const HWND w = FakeWindow(0x2000);
  EXPECT_TRUE(GestureConfigOf(w).empty());
  const GESTURECONFIG block{0, 0, GC_ALLGESTURES};
  ASSERT_TRUE(SetGestureConfig(w, 0, 1, &block, sizeof block));
  ASSERT_EQ(GestureConfigOf(w).size(), 1u);
  EXPECT_EQ(GestureConfigOf(w)[0].dwBlock, GC_ALLGESTURES);
  // GESTURECONFIG is three 32-bit fields, 12 bytes, so a record size of 8 is refused.
  EXPECT_FALSE(SetGestureConfig(w, 0, 1, &block, 8));
  EXPECT_FALSE(SetGestureConfig(w, 0, 1, nullptr, sizeof block));

  GESTUREINFO g;
  g.dwID = GID_PAN;
  g.dwFlags = GF_BEGIN;
  g.ptsLocation = POINTS{40, 50};
  const HGESTUREINFO h = InjectGesture(nullptr, g);
  ASSERT_NE(h, nullptr);
  MSG msg;
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_GESTURE, WM_GESTURE, PM_REMOVE));
  // Unlike WM_TOUCH, wParam carries the gesture id here rather than a count.
  EXPECT_EQ(msg.wParam, WPARAM(GID_PAN));
  GESTUREINFO read;
  ASSERT_TRUE(GetGestureInfo(reinterpret_cast<HGESTUREINFO>(msg.lParam), &read));
  EXPECT_EQ(read.dwFlags, GF_BEGIN);
  EXPECT_EQ(read.ptsLocation.y, 50);
  EXPECT_TRUE(CloseGestureInfoHandle(h));
  EXPECT_FALSE(GetGestureInfo(h, &read));
}

}  // namespace

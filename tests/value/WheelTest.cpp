// Wheel and slider interaction through the headless desktop's injected input
// and the virtual clock: the relative drag with its pause detent, modifiers at
// the press and during the drag, the hidden wrapping pointer put back on the
// handle, wheel steps, reset and right clicks, increment zones on the repeat
// timer, touch and gestures, and the smoothing and highlight steps that leave
// the animation service once they converge.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "controls/framework/QuickTimers.h"
#include "controls/framework/TouchTools.h"
#include "controls/value/VectorSlider.h"
#include "platform/classlib/FormReader.h"
#include "platform/classlib/Menus.h"
#include "platform/fontcache/AnimTimer.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/TouchInput.h"
#include "tests/controls/ControlsTestEnv.h"
#include "tests/value/EditorSlider.h"

namespace {

using qctest::Pump;
using qctest::QuickEnv;
using qctest::TFillCustom;

// A slider that counts its paints and drawn-position changes.
class TTestSlider : public TVectorSlider {
 public:
  using TVectorSlider::TVectorSlider;
  // As the form reader does around the properties of a resource.
  void BeginLoading() { SetComponentStateBits(csLoading | csReading, true); }
  void Paint() override {
    ++Paints;
    TVectorSlider::Paint();
  }
  void SetVisualPosition(double Position) override {
    ++Positions;
    TVectorSlider::SetVisualPosition(Position);
  }
  int Paints = 0;
  int Positions = 0;
};

// Counts the events of a control.
struct TEvents {
  int Changes = 0, Releases = 0, Popups = 0;
  std::vector<int32_t> Values;
  TCustomSelector* Sender = nullptr;
  void Change(TObject*) {
    ++Changes;
    Values.push_back(Sender->Value());
  }
  void Release(TObject*) { ++Releases; }
  void Popup(TObject*) { ++Popups; }
};

class Wheel : public QuickEnv {
 protected:
  static constexpr int kSliderX = 40, kSliderY = 4;

  void SetUp() override {
    QuickEnv::SetUp();
    QuickTimersStartup();
    TouchToolsStartup();
    WheelStartup();
    Root = MakeRoot(0xFF313131u, 340, 200);
    Slider = EditorSlider(kSliderX);
    ASSERT_EQ(Slider->Top(), kSliderY);
    Pump();
    // The handle centre runs from y = 115 at Min to y = 7 at Max.
    ASSERT_EQ(Slider->Height(), 123);
    ASSERT_EQ(Slider->RailStart(), 115);
    ASSERT_EQ(Slider->RailLength(), -108);
  }
  void TearDown() override {
    if (Form) Form->Free();
    Form = nullptr;
    Pump();
    WheelCleanup();
    TouchToolsCleanup();
    QuickTimersCleanup();
    AnimTimerCleanup();
    for (int k : {VK_SHIFT, VK_CONTROL, VK_MENU})
      if (GetAsyncKeyState(k) & 0x8000) InjectKey(k, false);
    QuickEnv::TearDown();
  }
  // One of the editor's sliders as its form resource sets it, loaded.
  TTestSlider* EditorSlider(int x) {
    auto* s = new TTestSlider(Form);
    s->BeginLoading();
    s->SetParent(Root);
    SetEditorSliderProperties(s, x);
    s->Loaded();
    Ev.Sender = s;
    s->OnChange = Method<&TEvents::Change>(&Ev);
    s->OnRelease = Method<&TEvents::Release>(&Ev);
    return s;
  }
  // Screen point of a slider point.
  static POINT Screen(int x, int y) { return {kFormX + kSliderX + x, kFormY + kSliderY + y}; }
  static POINT Cursor() {
    POINT p;
    GetCursorPos(&p);
    return p;
  }
  static bool CursorShown() {
    CURSORINFO ci;
    GetCursorInfo(&ci);
    return (ci.flags & CURSOR_SHOWING) != 0;
  }
  // Moves the pointer by (dx, dy) from wherever it is, one pixel per message.
  static void MoveBy(int dx, int dy) {
    const int n = std::max(std::abs(dx), std::abs(dy));
    const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
    for (int i = 0; i < n; ++i) {
      const POINT p = Cursor();
      InjectMouseMove(p.x + (i < std::abs(dx) ? sx : 0), p.y + (i < std::abs(dy) ? sy : 0));
      Pump();
    }
  }
  static void Press(int x, int y, int button = VK_LBUTTON) {
    const POINT p = Screen(x, y);
    InjectMouseMove(p.x, p.y);
    InjectMouseButton(button, true);
    Pump();
  }
  static void Release(int button = VK_LBUTTON) {
    InjectMouseButton(button, false);
    Pump();
  }
  // In frame-sized slices, as a running message loop sees the time pass.
  static void Advance(uint64_t ms) {
    for (uint64_t t = 0; t < ms; t += 10) {
      AdvanceVirtualClock(std::min<uint64_t>(10, ms - t));
      Pump();
    }
  }
  int32_t Wheel1(int delta, TShiftState shift = 0) {
    const POINT p = Screen(14, 60);
    Slider->Perform(CM_MOUSEWHEEL, MAKEWPARAM(shift, WORD(int16_t(delta))), MAKELPARAM(p.x, p.y));
    return Slider->Value();
  }

  TFillCustom* Root = nullptr;
  TTestSlider* Slider = nullptr;
  TEvents Ev;
};

// ---------------------------------------------------------------- the drag

TEST_F(Wheel, EditorDragHoldsAtTheDetentAndPutsThePointerBackOnTheHandle) {
  Slider->SetValue(-1800);
  Press(14, 60);
  ASSERT_EQ(Slider->DragState(), 1);
  EXPECT_TRUE(Slider->Pressed());
  EXPECT_FALSE(CursorShown());
  // 20 values per pixel up to the pause, 20 pixels on it, then on to Max.
  const struct {
    int travel;
    int32_t value;
  } kSteps[] = {{1, -1780}, {89, -20}, {90, 0}, {100, 0}, {110, 0}, {111, 20}, {199, 1780}, {200, 1800}};
  int moved = 0, lowestY = 1 << 30, highestY = -1;
  for (auto s : kSteps) {
    for (; moved < s.travel; ++moved) {
      MoveBy(0, -1);
      lowestY = std::min<int>(lowestY, Cursor().y);
      highestY = std::max<int>(highestY, Cursor().y);
    }
    EXPECT_EQ(Slider->Value(), s.value) << "after " << s.travel << " pixels";
  }
  // The press was 180 pixels below the top: the pointer wrapped to the monitor's
  // far side 32 pixels inside it and kept driving the value.
  EXPECT_GE(lowestY, 32);
  EXPECT_GT(highestY, 1000);
  // A drag bypasses the smoothing: the drawn position is the value's.
  EXPECT_DOUBLE_EQ(Slider->VisualPos(), 1.0);
  EXPECT_EQ(Ev.Releases, 0);
  const int changes = Ev.Changes;
  Release();
  EXPECT_EQ(Ev.Releases, 1);
  EXPECT_EQ(Ev.Changes, changes);
  EXPECT_FALSE(Slider->Pressed());
  EXPECT_EQ(Slider->DragState(), 0);
  EXPECT_TRUE(CursorShown());
  // Back on the handle centre at 1800 (y = 7) along the rail, at the press's x.
  EXPECT_EQ(Cursor(), Screen(14, 7));
}

TEST_F(Wheel, NoMouseRelocationLeavesThePointerWhereThePressWas) {
  Slider->SetOptions(Slider->Options() | WheelOptions({wwNoMouseRelocation}));
  Press(14, 60);
  MoveBy(0, -30);
  Release();
  EXPECT_EQ(Slider->Value(), 600);
  EXPECT_EQ(Cursor(), Screen(14, 60));
  EXPECT_TRUE(CursorShown());
}

// Modifiers at the press skip the pause; held during the drag (or the right
// button with a left-button drag) they give slow motion: 2.5 values a pixel.
TEST_F(Wheel, ModifiersAtThePressAndDuringTheDrag) {
  const struct {
    const char* name;
    int32_t start;
    int keyAtPress;   // held at the press, released before moving
    int heldDuring;   // a key or VK_RBUTTON held while moving
    int pixels;       // upwards; negative is down
    int32_t expected;
  } kCases[] = {
      {"leaves the pause it starts on upwards", 0, 0, 0, 1, 20},
      {"leaves the pause it starts on downwards", 0, 0, 0, -1, -20},
      {"arrives at the pause and holds", -100, 0, 0, 10, 0},
      {"Shift at the press skips it", -100, VK_SHIFT, 0, 10, 100},
      {"Ctrl at the press skips it", -100, VK_CONTROL, 0, 10, 100},
      {"Ctrl during the drag is slow", 0, 0, VK_CONTROL, 8, 20},
      {"the right button during the drag is slow", -100, 0, VK_RBUTTON, 8, -80},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Slider->SetValue(c.start);
    if (c.keyAtPress) InjectKey(c.keyAtPress, true);
    Press(14, 60);
    if (c.keyAtPress) InjectKey(c.keyAtPress, false);
    ASSERT_EQ(Slider->DragState(), 1);
    EXPECT_EQ(Slider->IgnorePauses(), c.keyAtPress != 0);
    if (c.heldDuring == VK_RBUTTON)
      InjectMouseButton(VK_RBUTTON, true);
    else if (c.heldDuring)
      InjectKey(c.heldDuring, true);
    Pump();
    MoveBy(0, -c.pixels);
    EXPECT_EQ(Slider->Value(), c.expected);
    if (c.heldDuring == VK_RBUTTON)
      InjectMouseButton(VK_RBUTTON, false);
    else if (c.heldDuring)
      InjectKey(c.heldDuring, false);
    Pump();
    // Letting the slow-motion key or button go, the drag goes on at full speed.
    ASSERT_EQ(Slider->DragState(), 1);
    if (c.heldDuring) {
      MoveBy(0, -1);
      EXPECT_EQ(Slider->Value(), c.expected + 20);
    }
    Release();
    EXPECT_EQ(Slider->DragState(), 0);
    EXPECT_FALSE(Slider->IgnorePauses());
  }
}

TEST_F(Wheel, APressWhileAnotherRelocationIsActiveStartsNothingAndLeavesNothingSet) {
  ASSERT_TRUE(BeginMouseRelocation(nullptr, POINT{5, 5}, 0, false));
  for (int button : {VK_LBUTTON, VK_RBUTTON}) {
    SCOPED_TRACE(button);
    Slider->SetValue(-1800);
    Press(14, 60, button);
    EXPECT_EQ(Slider->DragState(), 0);
    EXPECT_FALSE(Slider->Pressed());
    EXPECT_EQ(QuickCaptureOwner(), nullptr);
    Release(button);
  }
  EndMouseRelocation();
  EXPECT_TRUE(CursorShown());
}

// The wrap rectangle is the press's monitor within the cursor clip, 32 pixels
// inside; touch and pen presses move three times as far and neither wrap nor
// put the pointer back.
TEST_F(Wheel, RelocationWrapsInsideThePressMonitorAndTheClip) {
  TDesktopConfig cfg = GetDesktopConfig();
  cfg.Monitors = {TMonitorConfig{}, TMonitorConfig{}};
  cfg.Monitors[1].Bounds = cfg.Monitors[1].WorkArea = RECT{1920, 0, 3200, 1024};
  SetDesktopConfig(cfg);
  const RECT clip{0, 100, 3000, 900};
  ClipCursor(&clip);
  InjectMouseMove(2500, 500);
  Pump();
  ASSERT_TRUE(BeginMouseRelocation(nullptr, POINT{2500, 500}, 0, false));
  EXPECT_FALSE(BeginMouseRelocation(nullptr, POINT{2500, 500}, 0, false));
  EXPECT_EQ(MouseRelocation().Clip, (RECT{1952, 132, 2968, 868}));
  int dx = 0, dy = 0;
  InjectMouseMove(2975, 130);  // past the right and the top edge
  MouseRelocationMove(dx, dy);
  EXPECT_EQ(dx, -475);
  EXPECT_EQ(dy, 370);
  EXPECT_EQ(Cursor(), (POINT{1959, 866}));
  InjectMouseMove(1960, 866);
  MouseRelocationMove(dx, dy);
  EXPECT_EQ(dx, -1);
  EXPECT_EQ(dy, 0);
  EXPECT_TRUE(EndMouseRelocation());
  EXPECT_FALSE(EndMouseRelocation());
  EXPECT_EQ(Cursor(), (POINT{2500, 500}));
  EXPECT_TRUE(CursorShown());

  ASSERT_TRUE(BeginMouseRelocation(nullptr, POINT{2500, 500}, ssTouch, false));
  InjectMouseMove(2990, 500);
  MouseRelocationMove(dx, dy);
  EXPECT_EQ(dx, -490 * 3);
  EXPECT_EQ(Cursor(), (POINT{2990, 500}));
  EndMouseRelocation();
  EXPECT_EQ(Cursor(), (POINT{2990, 500}));
  ASSERT_TRUE(BeginMouseRelocation(nullptr, POINT{2500, 500}, ssPen, true));
  EXPECT_EQ(MouseRelocation().Multiplier, 1);  // wwFixedMoveSpeed
  EndMouseRelocation();
  ClipCursor(nullptr);
}

// ---------------------------------------------------------------- wheel

TEST_F(Wheel, WheelStepsStopOnThePauseAndLeaveItWithTheNext) {
  Slider->SetValue(-200);
  EXPECT_EQ(Wheel1(120), -40);
  EXPECT_EQ(Wheel1(120), 0);  // would have crossed the pause
  EXPECT_EQ(Wheel1(120), 160);
  EXPECT_EQ(Wheel1(-120), 0);
  EXPECT_EQ(Wheel1(-120), -160);
  EXPECT_EQ(Wheel1(120, ssCtrl), -80);
  EXPECT_EQ(Wheel1(-120, ssShift), -400);
  EXPECT_EQ(Wheel1(120, ssAlt), 0);      // next pause up
  EXPECT_EQ(Wheel1(120, ssAlt), 1800);   // none above: Max
  EXPECT_EQ(Wheel1(-120, ssAlt), 0);
  EXPECT_EQ(Ev.Releases, 10);
}

TEST_F(Wheel, TheWheelDoesNothingDuringADragOrAForeignCapture) {
  Slider->SetValue(-200);
  const POINT p = Screen(14, 60);
  Press(14, 60);
  EXPECT_EQ(Slider->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(p.x, p.y)), 1);
  EXPECT_EQ(Slider->Value(), -200);
  Release();
  // Another window holds the capture.
  WNDCLASS wc;
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "WheelTestOther";
  RegisterClass(&wc);
  HWND other = CreateWindowEx(0, "WheelTestOther", "", WS_POPUP | WS_VISIBLE, 600, 600, 50, 50, nullptr, nullptr,
                              nullptr, nullptr);
  SetCapture(other);
  EXPECT_EQ(Slider->Perform(CM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(p.x, p.y)), 1);
  EXPECT_EQ(Slider->Value(), -200);
  ReleaseCapture();
  DestroyWindow(other);
  UnregisterClass("WheelTestOther", nullptr);
  EXPECT_EQ(Ev.Releases, 0);  // a drag that changed nothing releases nothing
}

// A linked wheel takes the drag's other axis.
TEST_F(Wheel, LinkedWheelTakesThePerpendicularTravel) {
  auto* x = new TCustomWheel(Form);
  x->SetParent(Root);
  x->SetMoveSpeed(16);  // one value a pixel
  x->SetValue(100);
  Slider->SetLinkedWheel(x);
  Slider->SetValue(-1800);
  Press(14, 60);
  MoveBy(7, -3);
  EXPECT_EQ(Slider->Value(), -1740);
  EXPECT_EQ(x->Value(), 107);
  Release();
  x->Free();
  EXPECT_EQ(Slider->LinkedWheel(), nullptr);
}

// ---------------------------------------------------------------- clicks

TEST_F(Wheel, MiddleClickResetsAndReleasesEvenAtTheDefault) {
  Slider->SetValue(700);
  Press(14, 60, VK_MBUTTON);
  Release(VK_MBUTTON);
  EXPECT_EQ(Slider->Value(), 0);
  EXPECT_EQ(Ev.Releases, 1);
  Press(14, 60, VK_MBUTTON);
  Release(VK_MBUTTON);
  EXPECT_EQ(Ev.Releases, 2);
  EXPECT_EQ(Ev.Changes, 1);
  EXPECT_FALSE(Slider->Pressed());
  EXPECT_EQ(QuickCaptureOwner(), nullptr);
  // Without a default a middle click does nothing.
  Slider->SetDefaultValue(NoDefaultValue);
  Slider->SetValue(700);
  Press(14, 60, VK_MBUTTON);
  Release(VK_MBUTTON);
  EXPECT_EQ(Slider->Value(), 700);
  EXPECT_EQ(Ev.Releases, 2);
}

TEST_F(Wheel, RightClickJumpsToThePointWithoutAMenuAndOpensTheMenuWithOne) {
  // No menu: the value under the pointer, then the drag goes on from it (no slow motion).
  Slider->SetValue(-1800);
  Press(14, 61, VK_RBUTTON);
  EXPECT_EQ(Slider->Value(), 0);
  EXPECT_EQ(Ev.Releases, 1);
  EXPECT_EQ(Slider->DragState(), 1);
  EXPECT_EQ(QuickCaptureOwner(), Slider);
  MoveBy(0, -2);
  EXPECT_EQ(Slider->Value(), 40);
  Release(VK_RBUTTON);
  EXPECT_EQ(QuickCaptureOwner(), nullptr);
  // The client rectangle is the hot one, but the rail is laid out in (0, 0,
  // Width, Height): turned a quarter, the rail's top end is 7 pixels from the
  // right edge of the 123 pixels, not of the 131 the hot sides span.
  EXPECT_EQ(Slider->ClientRect(), (RECT{-4, 0, 33, 123}));
  Slider->SetOrientation(trHorizontal);
  Slider->SetBounds(kSliderX, kSliderY, 123, 29);
  EXPECT_EQ(Slider->ClientRect(), (RECT{-4, 0, 127, 29}));
  for (auto [x, value] : {std::pair{115, 1800}, std::pair{7, -1800}, std::pair{61, 0}}) {
    Press(x, 14, VK_RBUTTON);
    EXPECT_EQ(Slider->Value(), value) << x;
    Release(VK_RBUTTON);
    // The pointer comes back onto the handle along the rail.
    EXPECT_EQ(Cursor(), Screen(x, 14));
  }
  Slider->SetOrientation(trVertical);
  Slider->SetBounds(kSliderX, kSliderY, 29, 123);
  // With a menu: the menu opens, the value stays, nothing is pressed.
  auto* menu = new TPopupMenu(Form);
  menu->OnPopup = Method<&TEvents::Popup>(&Ev);
  Slider->SetPopupMenu(menu);
  Slider->SetValue(-600);
  Press(14, 30, VK_RBUTTON);
  EXPECT_FALSE(Slider->Pressed());
  Release(VK_RBUTTON);
  EXPECT_EQ(Ev.Popups, 1);
  EXPECT_EQ(Slider->Value(), -600);
  EXPECT_TRUE(CursorShown());
  // The right button held for slow motion during a drag opens no menu.
  Press(14, 30);
  InjectMouseButton(VK_RBUTTON, true);
  InjectMouseButton(VK_RBUTTON, false);
  Pump();
  EXPECT_EQ(Slider->DragState(), 1);
  Release();
  EXPECT_EQ(Ev.Popups, 1);
}

// ---------------------------------------------------------------- increment zones

TEST_F(Wheel, SliderIncrementZonesRepeatTowardsThePointerAndStopUnderIt) {
  Slider->SetOptions(Slider->Options() | WheelOptions({wwSliderIncMode}));
  Slider->SetValue(-1800);  // handle centre at y = 115
  const POINT p = Screen(14, 61);
  InjectMouseMove(p.x, p.y);
  Pump();
  EXPECT_GT(Slider->IncDir(), 0);
  EXPECT_EQ(Slider->Cursor(), crZoneUp);
  InjectMouseButton(VK_LBUTTON, true);
  Pump();
  EXPECT_EQ(Slider->DragState(), 2);
  EXPECT_TRUE(CursorShown());
  // One step of MoveSpeed / 16 = 20 at the press, then one every 30 ms.
  EXPECT_EQ(Slider->Value(), -1780);
  Advance(30 * 10);
  EXPECT_EQ(Slider->Value(), -1580);
  Advance(30 * 200);
  EXPECT_EQ(Slider->Value(), 0);  // the value under the pointer
  EXPECT_EQ(Slider->IncDir(), 0);
  Release();
  EXPECT_EQ(Ev.Releases, 1);
  EXPECT_EQ(Slider->Cursor(), crDefault);
  Advance(300);
  EXPECT_EQ(Slider->Value(), 0);
  // Below the handle the zone points down.
  InjectMouseMove(p.x, Screen(14, 100).y);
  Pump();
  EXPECT_LT(Slider->IncDir(), 0);
  EXPECT_EQ(Slider->Cursor(), crZoneDown);
}

TEST_F(Wheel, SideButtonsRepeatWithTheHiddenPointerShiftAccelerates) {
  Slider->SetValue(0);
  Press(14, 60, VK_XBUTTON1);
  EXPECT_EQ(Slider->DragState(), 3);
  EXPECT_FALSE(CursorShown());
  EXPECT_EQ(Slider->Value(), -20);  // no pause in increment mode
  Advance(90);
  EXPECT_EQ(Slider->Value(), -80);
  Release(VK_XBUTTON1);
  EXPECT_EQ(Slider->DragState(), 0);
  EXPECT_TRUE(CursorShown());
  EXPECT_EQ(Ev.Releases, 1);
  // With Shift: 32 pixels' worth of acceleration halves the 30 ms interval.
  InjectKey(VK_SHIFT, true);
  Press(14, 60, VK_XBUTTON2);
  InjectKey(VK_SHIFT, false);
  EXPECT_EQ(Slider->IncDir(), 33);
  Advance(90);
  EXPECT_EQ(Slider->Value(), -80 + 7 * 20);
  Release(VK_XBUTTON2);
  Advance(90);
  EXPECT_EQ(Slider->Value(), 60);
}

TEST_F(Wheel, DelayedChangeReleasesSixtyMillisecondsAfterTheLastMove) {
  Slider->SetOptions(Slider->Options() | WheelOptions({wwDelayedChange}));
  Press(14, 60);
  MoveBy(0, -1);
  Advance(50);
  EXPECT_EQ(Ev.Releases, 0);
  Advance(10);
  EXPECT_EQ(Ev.Releases, 1);
  MoveBy(0, -1);
  Advance(40);
  MoveBy(0, -1);
  Advance(40);
  EXPECT_EQ(Ev.Releases, 1);
  Advance(20);
  EXPECT_EQ(Ev.Releases, 2);
  Release();
  EXPECT_EQ(Ev.Releases, 3);
  Advance(100);
  EXPECT_EQ(Ev.Releases, 3);
}

// A wheel's zones are its upper and lower thirds; the distance past the inner
// eighth only speeds the repeat up, it never turns a zone's direction round.
TEST_F(Wheel, WheelIncrementZonesKeepTheirDirection) {
  auto* w = new TCustomWheel(Form);
  w->SetBounds(200, 10, 29, 90);
  w->SetParent(Root);
  w->SetOptions(WheelOptions({wwIncMode}));
  const struct {
    int y, zone;
  } kCases[] = {{0, 11}, {5, 6}, {20, 1}, {29, 1}, {30, 0}, {59, 0}, {60, -1}, {62, -1}, {85, -7}};
  for (auto c : kCases) EXPECT_EQ(w->IncrementZoneAt(c.y), c.zone) << c.y;
  w->SetOrientation(trHorizontal);
  EXPECT_EQ(w->IncrementZoneAt(5), 0);
}

// ---------------------------------------------------------------- touch and gestures

TEST_F(Wheel, TouchDragsAtTwicePixelSpeedAndGesturesTrackAndReset) {
  // Mouse input synthesised from touch is left to the touch path; a pen drags
  // the hidden pointer three times as far and leaves it where the pen is.
  constexpr LPARAM kFromTouch = LPARAM(0xFF515780u), kFromPen = LPARAM(0xFF515700u);
  Slider->SetValue(-1800);
  const POINT at = Screen(14, 60);
  InjectMouseMove(at.x, at.y, kFromTouch);
  InjectMouseButton(VK_LBUTTON, true, kFromTouch);
  Pump();
  EXPECT_EQ(Slider->DragState(), 0);
  InjectMouseButton(VK_LBUTTON, false, kFromTouch);
  InjectMouseButton(VK_LBUTTON, true, kFromPen);
  Pump();
  ASSERT_EQ(Slider->DragState(), 1);
  InjectMouseMove(at.x, at.y - 10, kFromPen);
  Pump();
  EXPECT_EQ(Slider->Value(), -1200);
  InjectMouseButton(VK_LBUTTON, false, kFromPen);
  Pump();
  EXPECT_EQ(Cursor(), (POINT{at.x, at.y - 10}));
  EXPECT_TRUE(CursorShown());
  Ev.Releases = 0;

  Slider->SetValue(-1800);
  auto touch = [&](DWORD flags, int y) {
    TOUCHINPUT t;
    t.dwID = 7;
    t.dwFlags = flags | TOUCHEVENTF_PRIMARY;
    t.x = Screen(14, 0).x * 100;
    t.y = Screen(14, y).y * 100;
    ASSERT_NE(InjectTouchInput(Root->Handle(), {t}), nullptr);
    Pump();
  };
  touch(TOUCHEVENTF_DOWN, 100);
  ASSERT_EQ(Slider->DragState(), -1);
  EXPECT_TRUE(Slider->Pressed());
  touch(TOUCHEVENTF_MOVE, 90);  // 10 pixels: 2 x 10 x 20 values, smoothed
  EXPECT_EQ(Slider->Value(), -1400);
  touch(TOUCHEVENTF_UP, 90);
  EXPECT_EQ(Slider->DragState(), 0);
  EXPECT_FALSE(Slider->Pressed());
  EXPECT_EQ(Ev.Releases, 1);

  // Gestures arrive through the window system at the slider's place.
  auto gesture = [&](DWORD id, DWORD flags, uint64_t args) {
    GESTUREINFO g;
    g.dwID = id;
    g.dwFlags = flags;
    const POINT p = Screen(14, 60);
    g.ptsLocation = {int16_t(p.x), int16_t(p.y)};
    g.ullArguments = args;
    ASSERT_NE(InjectGesture(Root->Handle(), g), nullptr);
    Pump();
  };
  gesture(GID_ZOOM, GF_BEGIN, 100);
  EXPECT_TRUE(Slider->Pressed());
  gesture(GID_ZOOM, 0, 120);  // 10 pixels' worth
  EXPECT_EQ(Slider->Value(), -1200);
  gesture(GID_ZOOM, GF_END, 120);
  EXPECT_FALSE(Slider->Pressed());
  EXPECT_EQ(Ev.Releases, 2);
  // Turning by 10/64 radian clockwise tracks 10 pixels' worth, as the zoom did.
  Slider->SetValue(-1800);
  gesture(GID_ROTATE, GF_BEGIN, GestureRotateArgument(0));
  gesture(GID_ROTATE, 0, GestureRotateArgument(-10.0 / 64));
  EXPECT_EQ(Slider->Value(), -1600);
  gesture(GID_ROTATE, GF_END, GestureRotateArgument(-10.0 / 64));
  EXPECT_EQ(Ev.Releases, 3);
  gesture(GID_TWOFINGERTAP, 0, 0);
  EXPECT_EQ(Slider->Value(), 0);
  EXPECT_EQ(Ev.Releases, 4);
  EXPECT_EQ(OpenGestureInfoHandleCount(), 0);
}

// ---------------------------------------------------------------- animation

TEST_F(Wheel, SmoothingConvergesAndLeavesTheAnimationService) {
  EXPECT_DOUBLE_EQ(Slider->VisualPos(), 0.5);  // loaded: drawn at its value at once
  Slider->SetValue(-1800);
  Slider->StopSmoothing();
  ASSERT_DOUBLE_EQ(Slider->VisualPos(), 0.0);
  Wheel1(120);  // smoothing allowed for wheel steps
  EXPECT_EQ(Slider->Value(), -1640);
  EXPECT_DOUBLE_EQ(Slider->VisualPos(), 0.0);
  const double target = Slider->TargetPos();
  Advance(50);
  EXPECT_GT(Slider->VisualPos(), 0.0);
  EXPECT_LT(Slider->VisualPos(), target);
  Advance(400);
  EXPECT_DOUBLE_EQ(Slider->VisualPos(), target);
  // Converged: unregistered, so idle frames call nothing.
  EXPECT_FALSE(AnimUnregisterStep(Method<&TCustomWheel::SmoothingStep>(Slider)));
  const int calls = Slider->Positions;
  Advance(500);
  EXPECT_EQ(Slider->Positions, calls);
}

TEST_F(Wheel, HoverHighlightFadesInAndOutAndLeavesTheAnimationService) {
  const POINT p = Screen(14, 60);
  InjectMouseMove(p.x, p.y);
  Pump();
  EXPECT_TRUE(Slider->Hover());
  EXPECT_TRUE(Slider->HighlightOn());
  Advance(100);
  EXPECT_GT(Slider->HighlightAmount(), 0.5f);
  EXPECT_LT(Slider->HighlightAmount(), 1.0f);
  Advance(1000);
  EXPECT_EQ(Slider->HighlightAmount(), 1.0f);
  EXPECT_FALSE(AnimUnregisterStep(Method<&TCustomWheel::HighlightStep>(Slider)));
  InjectMouseMove(5, 5);
  Pump();
  EXPECT_FALSE(Slider->Hover());
  Advance(4000);
  EXPECT_EQ(Slider->HighlightAmount(), 0.0f);
  EXPECT_FALSE(AnimUnregisterStep(Method<&TCustomWheel::HighlightStep>(Slider)));
  const int paints = Slider->Paints;
  Advance(500);
  EXPECT_EQ(Slider->Paints, paints);
}

// ---------------------------------------------------------------- endless

TEST_F(Wheel, EndlessWrapsInSixtyFourBitsAndSmoothsTheShortWayRound) {
  // The default range 0..65536 already overflows a 32-bit wrap.
  auto* w = new TCustomWheel(Form);
  w->SetParent(Root);
  w->SetOptions(WheelOptions({wwEndless}));
  w->SetMoveSpeed(16);  // one value per pixel
  w->SetValue(65535);
  w->BeginTracking();
  w->TrackBy(1, 0);
  EXPECT_EQ(w->Value(), 65536);
  w->TrackBy(1, 0);
  EXPECT_EQ(w->Value(), 0);
  w->TrackBy(-3, 0);
  EXPECT_EQ(w->Value(), 65534);
  // A range around zero: past Min continues from Max.
  Slider->SetOptions(WheelOptions({wwEndless, wwSmoothing}));
  Slider->SetValue(-1780);
  Slider->StopSmoothing();
  Press(14, 60);
  MoveBy(0, 2);  // 40 values down
  EXPECT_EQ(Slider->Value(), 1781);
  Release();
  // Wheel steps are smoothed: from near 0 to near 1 by way of the end.
  Slider->SetValue(1700);
  Slider->StopSmoothing();
  const double from = Slider->VisualPos();
  Wheel1(120);  // 1700 + 160 wraps to -1741
  EXPECT_EQ(Slider->Value(), -1741);
  Advance(20);
  EXPECT_TRUE(Slider->VisualPos() > from || Slider->VisualPos() < 0.05) << Slider->VisualPos();
  Advance(1000);
  EXPECT_NEAR(Slider->VisualPos(), Slider->TargetPos(), 1e-12);
}

// ---------------------------------------------------------------- handle-only repaint

TEST_F(Wheel, InvalidateHandleRepaintsTheOldAndNewHandleOnly) {
  Slider->SetOptions(Slider->Options() | WheelOptions({wwInvalidateHandle}));
  Slider->SetValue(0);
  Slider->StopSmoothing();
  Pump();
  const HWND h = Root->Handle();
  ValidateRect(h, nullptr);
  Slider->SetVisualPosition(0.5 + 0.25 / 108);  // the rounded centre stays at 61
  EXPECT_TRUE(qctest::UpdateRegion(h).IsEmpty());
  Slider->SetVisualPosition(0.6);
  const RECT box = qctest::UpdateRegion(h).Box();
  const RECT a = Slider->HandleRectAt(0.5 + 0.25 / 108), b = Slider->HandleRectAt(0.6);
  // What covers both handles, within what the slider's painting may touch.
  const RECT o = Slider->GetRect_Outside();
  EXPECT_EQ(box, (RECT{kSliderX + std::max(o.left, std::min(a.left, b.left)),
                       kSliderY + std::max(o.top, std::min(a.top, b.top)),
                       kSliderX + std::min(o.right, std::max(a.right, b.right)),
                       kSliderY + std::min(o.bottom, std::max(a.bottom, b.bottom))}));
  EXPECT_LT(box.bottom - box.top, 123);
}

// ---------------------------------------------------------------- life cycle and model

TEST_F(Wheel, DestroyingAPressedSliderEndsTheRelocation) {
  Press(14, 60);
  ASSERT_FALSE(CursorShown());
  Slider->Free();
  Slider = nullptr;
  EXPECT_TRUE(CursorShown());
  EXPECT_FALSE(MouseRelocation().Active);
  Release();
}

// As the editor's form resource gives a slider: loading adds the smoothing a
// range this wide needs, the default becomes the pause, the ruler and the
// geometry are those of the loaded properties.
TEST_F(Wheel, LoadedFromAFormResource) {
  RegisterClass(TVectorSlider::StaticClass);
  Slider->Free();
  Slider = nullptr;
  ReadComponentResText(Form,
                       "object WheelForm: TForm\n"
                       "  object Band1: TVectorSlider\n"
                       "    Left = 40\n    Top = 20\n    Width = 29\n    Height = 123\n"
                       "    Options = [wwAutoSize, wwCentered, wwPause]\n"
                       "    MoveSpeed = 320\n    SlowMotionDiv = 8\n"
                       "    Min = -1800\n    Max = 1800\n    DefaultValue = 0\n    HotSideX = 4\n"
                       "    FXWhen = FX_OnOver\n    HandleSize = 15\n    HandleSizeAspect = 1.2\n"
                       "    RailSize = 3\n    ShadowSize = 0.3\n    HandleStyle = VSH_Flat\n"
                       "    RulerBigSteps = 2\n    RulerSmallSteps = 9\n"
                       "  end\n"
                       "end\n");
  UnRegisterClass(TVectorSlider::StaticClass);
  auto* s = dynamic_cast<TVectorSlider*>(Form->FindComponent("Band1"));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->HasOption(wwSmoothing));
  EXPECT_EQ(s->Pauses(), (std::vector<int32_t>{0}));
  EXPECT_EQ(s->Ruler().size(), 19u);
  EXPECT_EQ(s->Height(), 123);
  EXPECT_EQ(s->RailStart(), 115);
  EXPECT_EQ(s->RailLength(), -108);
  EXPECT_EQ(s->ClientRect(), (RECT{-4, 0, 33, 123}));
  EXPECT_DOUBLE_EQ(s->VisualPos(), 0.5);
  EXPECT_EQ(s->FXWhen(), FX_OnOver);
}

TEST_F(Wheel, RulerTicksAndRulerPauses) {
  Slider->SetRulerSmallSteps(9);
  Slider->SetRulerBigSteps(2);
  ASSERT_EQ(Slider->Ruler().size(), 19u);
  EXPECT_EQ(Slider->Ruler()[9].Position, 0.5f);
  int big = 0;
  for (const TRulerTick& t : Slider->Ruler()) big += t.Size < 0;
  EXPECT_EQ(big, 3);
  EXPECT_EQ(Slider->Pauses(), (std::vector<int32_t>{0}));  // from wwPause only
  Slider->SetOptions(Slider->Options() | WheelOptions({wwRulerPauses}));
  Slider->SetRulerBigSteps(2);
  EXPECT_EQ(Slider->Pauses(), (std::vector<int32_t>{0}));
  Slider->SetOptions(Slider->Options() | WheelOptions({wwRulerPauses_Small}));
  Slider->SetRulerBigSteps(2);
  ASSERT_EQ(Slider->Pauses().size(), 17u);
  EXPECT_EQ(Slider->Pauses().front(), -1600);
  EXPECT_EQ(Slider->Pauses().back(), 1600);
}

}  // namespace

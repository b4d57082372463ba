// The base controls' behaviour around input and time: hit testing, the
// right-click owner, capture, the disabled-look fade, dropped files, touch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "platform/winsys/Clipboard.h"
#include "platform/winsys/Cursor.h"
#include "tests/controls/ControlsTestEnv.h"

namespace qctest {
namespace {

// Input injected here is only queued, so the helpers pump messages before returning and a test can
// assert straight after them. Both work on injected events and the virtual clock, which keeps the
// results independent of the real pointer and real time.
class QuickInput : public QuickEnv {
 protected:
  // Turns a point in the form into the screen point that the injectors take. For a control placed
  // at (10, 10), At(20, 20) is the control's own point (10, 10).
  static POINT At(int x, int y) { return {kFormX + x, kFormY + y}; }
  // Moves first so that the press finds the pointer over the target, then queues press and
  // release, and dispatches all three in one pump. The same extra value travels with each event,
  // so the whole click appears to come from one source.
  static void Click(int x, int y, int vk, LPARAM extra = 0) {
    POINT p = At(x, y);
    InjectMouseMove(p.x, p.y, extra);
    InjectMouseButton(vk, true, extra);
    InjectMouseButton(vk, false, extra);
    Pump();
  }
  // Runs animation frames on the virtual clock until done() or a limit.
  static int RunFrames(const std::function<bool()>& done) {
    // The condition is checked before each frame, so a result of 0 means it held without any
    // animation and callers ask for at least 1. The limit of 500 frames of 16 ms gives 8000 ms of
    // virtual time, after which -1 reports that it was not met.
    for (int i = 0; i < 500; ++i) {
      if (done()) return i;
      AdvanceVirtualClock(16);
      Pump();
    }
    return -1;
  }
};

TEST_F(QuickInput, HitTestsAnswerFromSolid) {
  auto* root = MakeRoot();
  auto* g = Add(root, 10, 10, 40, 40, 0xFFFF0000u);
  auto* w = Add<TFillCustom>(root, 60, 10, 40, 40, 0xFF00FF00u);
  Pump();
  EXPECT_EQ(g->QuickFlags(), qfSolid | qfTouchTarget);
  EXPECT_EQ(w->QuickFlags(), qfSolid);
  // The two kinds of control are asked through different messages. The graphic one answers
  // CM_HITTEST with 1 or 0, while the windowed one answers WM_NCHITTEST, where HTTRANSPARENT makes
  // Windows go on looking in the windows below it.
  EXPECT_EQ(g->Perform(CM_HITTEST, 0, MAKELPARAM(5, 5)), 1);
  EXPECT_EQ(w->Perform(WM_NCHITTEST, 0, 0), LRESULT(HTCLIENT));
  g->SetSolid(false);
  w->SetSolid(false);
  EXPECT_EQ(g->Perform(CM_HITTEST, 0, MAKELPARAM(5, 5)), 0);
  EXPECT_EQ(w->Perform(WM_NCHITTEST, 0, 0), LRESULT(HTTRANSPARENT));
  // Lower design hits: only below the top quarter.
  g->SetQuickFlags(g->QuickFlags() | qfLowerDesignHit);
  // The control is 40 high, so its top quarter ends at 10: y = 5 misses and y = 20 hits. Solid is
  // still off here, which shows that the design-time hit does not depend on it.
  EXPECT_EQ(g->Perform(CM_DESIGNHITTEST, 0, MAKELPARAM(5, 5)), 0);
  EXPECT_EQ(g->Perform(CM_DESIGNHITTEST, 0, MAKELPARAM(5, 20)), 1);
}

TEST_F(QuickInput, TransparentFlagSwapsTheOpacityStyle) {
  auto* root = MakeRoot();
  auto* g = Add(root, 10, 10, 40, 40, 0xFFFF0000u);
  EXPECT_TRUE(g->ControlStyle() & csOpaque);
  g->SetTransparent(true);
  EXPECT_FALSE(g->ControlStyle() & csOpaque);
  EXPECT_TRUE(g->ControlStyle() & csQuickTransparent);
  EXPECT_EQ(GetQuickFlags(g) & qfTransparent, qfTransparent);  // the canvas has the copy
  // With nothing reported as opaque, whatever lies behind the control still has to be painted.
  EXPECT_TRUE(g->GetRect_Opacity().IsEmpty());
}

TEST_F(QuickInput, ContextMenuGoesOnlyToTheLastGenuineRightPress) {
  class TCtx : public TFillGraphic {
   public:
    using TFillGraphic::TFillGraphic;
    int Popups = 0;
    // Counts the requests that get as far as the control and marks them handled, so that none goes
    // on to a default popup.
    void DoContextPopup(POINT, bool& Handled) override {
      ++Popups;
      Handled = true;
    }
  };
  auto* root = MakeRoot();
  auto* a = Add<TCtx>(root, 10, 10, 40, 40, 0xFFFF0000u);
  auto* b = Add<TCtx>(root, 60, 10, 40, 40, 0xFF00FF00u);
  // The style has to be set before the clicks, because a synthesised press is passed over only on
  // a touch control.
  b->SetControlStyle(b->ControlStyle() | csTouch);
  Pump();
  Click(20, 20, VK_RBUTTON);
  EXPECT_EQ(RightClickOwner(), a);
  // A right press synthesised from touch on a touch control does not take it over.
  AdvanceVirtualClock(1000);  // no double click
  Click(70, 20, VK_RBUTTON, LPARAM(0xFF515780));
  EXPECT_EQ(RightClickOwner(), a);
  // A control that does not own the right click still answers 1, so the message counts as dealt
  // with, yet DoContextPopup is not reached.
  EXPECT_EQ(b->Perform(WM_CONTEXTMENU, 0, MAKELPARAM(170, 120)), 1);
  EXPECT_EQ(b->Popups, 0);
  // The injected click may already have raised a popup on its own, so only the increase caused by
  // the explicit message is compared.
  const int before = a->Popups;
  a->Perform(WM_CONTEXTMENU, 0, MAKELPARAM(120, 120));
  EXPECT_EQ(a->Popups, before + 1);
  // A genuine press does.
  AdvanceVirtualClock(1000);
  // Same point and button as the ignored click. Only the extra value differs, now 0 by default,
  // and that alone moves the ownership to b.
  Click(70, 20, VK_RBUTTON);
  EXPECT_EQ(RightClickOwner(), b);
  // A freed owner leaves no reference behind.
  b->Free();
  // Ownership does not fall back to the earlier owner a, which is still alive.
  EXPECT_EQ(RightClickOwner(), nullptr);
}

TEST_F(QuickInput, QuickCaptureIsRecordedAndForgottenWithItsControl) {
  class TUp : public TFillCustom {
   public:
    using TFillCustom::TFillCustom;
    std::vector<POINT> Ups;
    // Records the position before the inherited handling, so an entry proves that a release was
    // delivered, whether it came from the mouse or was made up by the control.
    void MouseUp(TMouseButton B, TShiftState S, int X, int Y) override {
      Ups.push_back({X, Y});
      TFillCustom::MouseUp(B, S, X, Y);
    }
  };
  auto* root = MakeRoot();
  auto* g = Add(root, 10, 10, 40, 40, 0xFFFF0000u);
  auto* w = Add<TUp>(root, 60, 10, 40, 40, 0xFF00FF00u);
  Pump();
  SetCaptureQuick(w);
  EXPECT_EQ(QuickCaptureOwner(), w);
  // Losing the capture as the recorded owner: no synthetic release.
  w->Perform(WM_CAPTURECHANGED, 0, 0);
  EXPECT_TRUE(w->Ups.empty());
  // The order matters: the owner must already be cleared when the capture change arrives a second
  // time below, since the same message has opposite results for the owner and for any other
  // control.
  ReleaseCaptureQuick(w);
  EXPECT_EQ(QuickCaptureOwner(), nullptr);
  EXPECT_TRUE(w->Ups.empty());  // its own release is no lost capture
  // Not the owner: the control is told its button went up, at (-1, -1).
  w->Perform(WM_CAPTURECHANGED, 0, 0);
  // Exactly one entry shows that neither the first capture change nor the release added one. The
  // point (-1, -1) lies outside the control.
  ASSERT_EQ(w->Ups.size(), 1u);
  EXPECT_EQ(w->Ups[0].x, -1);
  // A graphic control has no window that could hold the capture itself, yet both queries must name
  // it.
  SetCaptureQuick(g);
  EXPECT_EQ(GetCaptureControl(), g);
  ReleaseCaptureQuick(w);  // not the owner: nothing happens
  EXPECT_EQ(QuickCaptureOwner(), g);
  // Freeing the control while it still holds the capture must clear both records, or later mouse
  // input would be sent to a dead object.
  g->Free();
  EXPECT_EQ(QuickCaptureOwner(), nullptr);
  EXPECT_EQ(GetCaptureControl(), nullptr);
}

TEST_F(QuickInput, FadeLevelStepsMatchTheCurves) {
  // Towards disabled: (l - 1) * exp(L F / 600) + 1; back: l * exp(L F / 300).
  bool done = false;
  // The second argument is the elapsed time in milliseconds. Levels run from 0 to 1 on the way to
  // disabled and from -1 to 0 on the way back, so the sign carries the direction. Since 60/600
  // equals 30/300, both calls cover the same share of their way, and the way back is twice as
  // fast.
  const float up = FadeStep(0, 60, done);
  EXPECT_NEAR(up, 1 - std::exp(LnOnePercent * 60 / 600), 1e-6);
  EXPECT_FALSE(done);
  const float down = FadeStep(-1, 30, done);
  EXPECT_NEAR(down, -std::exp(LnOnePercent * 30 / 300), 1e-6);
  // An exponential curve only approaches its end, so a level close enough is set to the end value
  // itself and done is raised. That is why these results can be compared exactly and not within a
  // tolerance.
  EXPECT_EQ(FadeStep(0.995f, 1, done), 1.0f);
  EXPECT_TRUE(done);
  EXPECT_EQ(FadeStep(-0.006f, 1, done), 0.0f);
  EXPECT_TRUE(done);
  // The three values lie on 256 - 156 * |level|: level 0 gives 256, level 1 gives 100, and -0.5
  // gives 256 - 78 = 178. The sign does not matter, so a fade that turns round at full strength
  // starts from the same alpha.
  EXPECT_EQ(FadeAlpha(0), 256);
  EXPECT_EQ(FadeAlpha(1), 100);
  EXPECT_EQ(FadeAlpha(-0.5f), 178);
}

TEST_F(QuickInput, FadeReachesItsEndExactlyAndStops) {
  auto* root = MakeRoot();
  auto* g = Add(root, 10, 10, 40, 40, 0xFFFF0000u);
  auto* w = Add<TFillCustom>(root, 60, 10, 40, 40, 0xFF00FF00u);
  Pump();
  g->SetShowDisabled(true);
  w->SetShowDisabled(true);
  EXPECT_LT(g->FadeLevel(), 1.0f);  // animating, not jumped
  // At least one frame must pass, which rules out a jump (0) and a fade that does not finish (-1).
  // Both kinds of control are awaited, as the graphic and the windowed one each run a fade of
  // their own.
  EXPECT_GE(RunFrames([&] { return g->FadeLevel() == 1.0f && w->FadeLevel() == 1.0f; }), 1);
  EXPECT_EQ(g->PaintAlpha(), 100);
  EXPECT_EQ(w->PaintAlpha(), 100);
  // Unregistered: removing the step again finds nothing.
  EXPECT_FALSE(AnimUnregisterStep(Method<&TQuickGraphicControl::AnimateFade>(static_cast<TQuickGraphicControl*>(g))));
  // The way back starts on the negative side. The level changes from 1 to just above or at -1, and
  // as alpha follows its size, the picture does not jump when the direction turns.
  g->SetShowDisabled(false);
  EXPECT_LT(g->FadeLevel(), 0.0f);
  EXPECT_GE(RunFrames([&] { return g->FadeLevel() == 0.0f; }), 1);
  EXPECT_EQ(g->PaintAlpha(), 256);
  EXPECT_FALSE(AnimUnregisterStep(Method<&TQuickGraphicControl::AnimateFade>(static_cast<TQuickGraphicControl*>(g))));
}

TEST_F(QuickInput, FadeJumpsWhenTheControlIsNotShowing) {
  auto* root = MakeRoot();
  auto* g = Add(root, 10, 10, 40, 40, 0xFFFF0000u);
  // Only the parent is hidden, the control keeps its own visible state. The fade must therefore
  // look at whether the control really shows, and then take the end level at once in both
  // directions.
  root->Hide();
  g->SetShowDisabled(true);
  EXPECT_EQ(g->FadeLevel(), 1.0f);
  EXPECT_EQ(g->PaintAlpha(), 100);
  g->SetShowDisabled(false);
  EXPECT_EQ(g->FadeLevel(), 0.0f);
  EXPECT_EQ(g->PaintAlpha(), 256);
}

TEST_F(QuickInput, AControlFreedWhileFadingIsForgotten) {
  auto* root = MakeRoot();
  auto* g = Add(root, 10, 10, 40, 40, 0xFFFF0000u);
  Pump();
  // Starts a fade so that a step is registered at the moment the control is freed. Without it the
  // frames below would have nothing to forget.
  g->SetShowDisabled(true);
  g->Free();
  // Frames keep coming; none reaches the freed control (the sanitizer build checks).
  RunFrames([] { return false; });
  SUCCEED();
}

TEST_F(QuickInput, DroppedFilesReachTheEventOnlyWhileAssigned) {
  struct Sink {
    std::vector<std::string> names;
    POINT at{};
    void Drop(TObject*, TStringList* l, POINT p) {
      // Copies the names out as strings, so the checks after the pump do not depend on the list
      // still existing.
      for (int i = 0; i < l->Count(); ++i) names.push_back((*l)[i]);
      at = p;
    }
  } sink;
  auto* root = MakeRoot();
  auto* x = Add<TFill<TExtraQuickCustomControl>>(root, 10, 10, 80, 60, 0xFF00FF00u);
  Pump();
  // The handle is taken once and used to the end, so assigning or clearing the event must not
  // recreate the window.
  HWND h = x->Handle();
  EXPECT_EQ(InjectDroppedFiles(h, {"a.wav"}, {1, 1}), nullptr);  // not accepting yet
  // Assigning the event is also what makes the window accept files. Until then the injector
  // returns null.
  x->SetOnDropFiles(Method<&Sink::Drop>(&sink));
  ASSERT_NE(InjectDroppedFiles(h, {"a.wav", "b.wav"}, {5, 6}), nullptr);
  Pump();
  EXPECT_EQ(sink.names, (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(sink.at.x, 5);
  // Each drop comes with a handle that the receiver has to finish. A count of 0 shows that the
  // handler did so after reading names and position.
  EXPECT_EQ(OpenDropHandleCount(), 0);
  // Posted while assigned, arriving after: finished, nothing reported.
  ASSERT_NE(InjectDroppedFiles(h, {"c.wav"}, {5, 6}), nullptr);
  // The message is already queued at this point, so the window still receives a drop it no longer
  // wants. It must finish the handle even though there is no event to call.
  x->SetOnDropFiles(nullptr);
  sink.names.clear();
  Pump();
  EXPECT_TRUE(sink.names.empty());
  EXPECT_EQ(OpenDropHandleCount(), 0);
  EXPECT_EQ(InjectDroppedFiles(h, {"d.wav"}, {1, 1}), nullptr);  // no longer accepting
}

TEST_F(QuickInput, TouchInputGoesToTheTouchEngine) {
  class TTouchy : public TFillGraphic {
   public:
    explicit TTouchy(TComponent* o, uint32_t c) : TFillGraphic(o, c) { SetControlStyle(ControlStyle() | csTouch); }
    int Touches = 0;
    void DoTouch(const TTouchInputInfo&, bool& Handled) override {
      ++Touches;
      Handled = true;
    }
  };
  auto* root = MakeRoot();
  auto* t = Add<TTouchy>(root, 10, 10, 40, 40, 0xFFFF0000u);
  Pump();
  // The input is sent to the root's window, because the graphic control has none, and the engine
  // has to find the control from the point. Contact 7 is used again for the lift below, so both
  // belong to one touch.
  ASSERT_NE(InjectTouchInput(root->Handle(), {TouchInputAt(At(20, 20), 7, TOUCHEVENTF_DOWN)}), nullptr);
  Pump();
  EXPECT_EQ(t->Touches, 1);
  EXPECT_EQ(OpenTouchInputHandleCount(), 0);
  ASSERT_NE(InjectTouchInput(root->Handle(), {TouchInputAt(At(20, 20), 7, TOUCHEVENTF_UP)}), nullptr);
  Pump();
  EXPECT_EQ(t->Touches, 2);
  // The handle must be closed for the down and for the up, also when the control has handled the
  // touch.
  EXPECT_EQ(OpenTouchInputHandleCount(), 0);
}

TEST_F(QuickInput, TouchHitTestingPicksTheClosestTarget) {
  auto* root = MakeRoot();
  root->SetQuickFlags(root->QuickFlags() & ~qfTouchTarget);  // the root itself is no target
  auto* a = Add(root, 10, 10, 20, 20, 0xFFFF0000u);
  Add(root, 100, 10, 20, 20, 0xFF00FF00u);
  Pump();
  TOUCH_HIT_TESTING_INPUT in;
  in.point = At(35, 20);  // right of a, far from the other
  // The contact box reaches 10 to each side, from x = 25 to 45. It overlaps a, which covers 10 to
  // 30, but stays well clear of the other control at 100.
  in.boundingBox = {in.point.x - 10, in.point.y - 10, in.point.x + 10, in.point.y + 10};
  in.nonOccludedBoundingBox = in.boundingBox;
  const LRESULT r = root->Perform(WM_TOUCHHITTESTING, 0, LPARAM(&in));
  const TOUCH_HIT_TESTING_PROXIMITY_EVALUATION e = UnpackTouchHitTestingProximityEvaluation(r);
  // Windows takes 4095 as the farthest score, meaning no target, and lower scores as closer ones.
  EXPECT_LT(e.score, 4095);
  // Client point (19, 10) is the last column of a 20 wide control, in the row that was touched.
  // The adjusted point is moved sideways onto the control and keeps its row.
  const POINT edge = a->ClientToScreen({19, 10});
  EXPECT_EQ(e.adjustedPoint.x, edge.x + 1 - 1);  // the nearest point of a
  // Without the flags nothing is a target.
  a->SetQuickFlags(a->QuickFlags() & ~qfTouchTarget);
  // The other control still has its flag, but it lies outside the contact box and so does not
  // count either.
  EXPECT_EQ(UnpackTouchHitTestingProximityEvaluation(root->Perform(WM_TOUCHHITTESTING, 0, LPARAM(&in))).score, 4095);
}

}  // namespace
}  // namespace qctest

namespace qctest {
namespace {

class QuickMisc : public QuickEnv {};

TEST_F(QuickMisc, ScrollInRootMovesPixelsAndInvalidatesWhatItUncovers) {
  auto* root = MakeRoot(0xFF202020u);
  auto* emb = Add<TFillCustom>(root, 20, 20, 100, 60, 0xFF00FF00u);
  auto* mark = Add(emb, 0, 0, 10, 10, 0xFFFF0000u);
  Pump();
  HWND h = root->WindowHandle();
  // Invalidating mode: no pixels move, the rectangle waits for a repaint.
  ScrollInRoot(emb, RECT{0, 0, 50, 30}, 5, 0, 2);
  // The rectangle is given in the child's coordinates and the update region in the root's. With
  // the child at (20, 20), {0, 0, 50, 30} becomes 20 to 70 by 20 to 50. The pump that follows
  // repaints it, so the next check sees only new damage.
  EXPECT_TRUE(UpdateRegion(h) == TRegion(20, 20, 70, 50));
  Pump();
  // Scrolling mode: the picture moves right by 5 inside the rectangle and the
  // uncovered strip waits for a repaint.
  ScrollInRoot(emb, RECT{0, 0, 50, 30}, 5, 0, 0);
  // The red mark covers the child's columns 0 to 9 before the move and 5 to 14 after it. Column 12
  // was green, so red there can only come from moved pixels.
  EXPECT_EQ(ReadWindowPixel(Form->Handle(), 20 + 12, 20 + 2), 0xFFFF0000u);  // moved
  EXPECT_TRUE(UpdateRegion(h) == TRegion(20, 20, 25, 50));
  Pump();
  // Nothing at all for a zero move or a control not showing.
  ScrollInRoot(emb, RECT{0, 0, 50, 30}, 0, 0, 0);
  emb->Hide();
  // Hiding the child damages the area it covered. That repaint has to be over before the empty
  // region below can say anything about ScrollInRoot.
  Pump();
  ScrollInRoot(emb, RECT{0, 0, 50, 30}, 5, 0, 2);
  EXPECT_TRUE(UpdateRegion(h).IsEmpty());
  (void)mark;
}

TEST_F(QuickMisc, OwnFontsScaleInheritedOnesFollowTheParent) {
  QuickFontStartup();
  auto* root = MakeRoot();
  root->QuickFont()->SetHeight(12);
  auto* own = Add(root, 10, 10, 20, 20, 0xFFFF0000u);
  auto* inherits = Add(root, 40, 10, 20, 20, 0xFFFF0000u);
  own->QuickFont()->SetHeight(20);
  EXPECT_FALSE(own->ParentFont());  // a change of its own font makes it its own
  inherits->QuickFont();
  inherits->SetParentFont(true);
  // The message makes the control take over its parent's font, so its height becomes the root's
  // 12.
  inherits->Perform(CM_PARENTFONTCHANGED, 0, 0);
  EXPECT_EQ(inherits->QuickFont()->Height(), 12.0f);
  EXPECT_TRUE(inherits->ParentFont());
  EXPECT_TRUE(own->QuickFontStored());
  // An inherited font is not stored, as it is found again through the parent. Only a font of the
  // control's own needs to be written.
  EXPECT_FALSE(inherits->QuickFontStored());
  root->ScaleBy(3, 2);
  // Scaling the root by 3/2 reaches its children: the font goes from 20 to 30 along with the
  // width.
  EXPECT_EQ(own->QuickFont()->Height(), 30.0f);
  EXPECT_EQ(own->Width(), 30);
  // Heights stay within 1..1000.
  own->QuickFont()->SetHeight(900);
  own->ScaleControl(2, 1);
  // 900 doubled would be 1800, which is cut to the limit.
  EXPECT_EQ(own->QuickFont()->Height(), 1000.0f);
}

TEST_F(QuickMisc, HotMarginsWidenTheClientRectangleAndScale) {
  auto* root = MakeRoot();
  auto* c = Add(root, 10, 10, 20, 20, 0xFFFF0000u);
  EXPECT_EQ(c->ClientRect(), (RECT{0, 0, 20, 20}));
  c->Margins()->SetBounds(2, 3, 4, 5);
  c->SetHotMargins(true);
  // Each margin pushes its edge outwards: left and top go to -2 and -3, right to 20 + 4 and bottom
  // to 20 + 5. The origin of the client coordinates stays where it was, so points in the margin
  // can be negative.
  EXPECT_EQ(c->ClientRect(), (RECT{-2, -3, 24, 25}));
  c->ScaleControl(2, 1);
  // Size and margins both double, to 40 and to 4, 6, 8, 10, giving 40 + 8 = 48 and 40 + 10 = 50.
  EXPECT_EQ(c->ClientRect(), (RECT{-4, -6, 48, 50}));
}

TEST_F(QuickMisc, CursorOfTheControlUnderThePointerShowsAtOnce) {
  auto* root = MakeRoot();
  auto* c = Add(root, 10, 10, 40, 40, 0xFFFF0000u);
  Pump();
  const POINT p = c->ClientToScreen({5, 5});
  InjectMouseMove(p.x, p.y);
  Pump();
  // The rest of the test has a meaning only if the pointer is known to be over this control.
  ASSERT_EQ(GetMouseControl(), c);
  ::SetCursor(nullptr);
  c->SetCursor(crHandPoint);  // sends CM_CURSORCHANGED
  // There is no pump and no mouse move in between, so the cursor must have been changed within the
  // SetCursor call.
  EXPECT_EQ(GetCursor(), Screen->Cursors(crHandPoint));
}

}  // namespace
}  // namespace qctest

namespace qctest {
namespace {

// Who got which gesture, where.
struct TGestureLog {
  std::vector<std::string> Got;
  // The answer the handler gives. False leaves the gesture open to be passed on, true ends it at
  // the first control.
  bool Handle = false;
  // Writes name, gesture id, position and flags into one string, such as "Through 260 5,10 1", so
  // a whole route can be compared as a list in order of arrival.
  void On(TObject* Sender, const TGestureEventInfo& E, bool& Handled) {
    Got.push_back(static_cast<TControl*>(Sender)->Name() + " " + std::to_string(E.GestureID) + " " +
                  std::to_string(E.Location.x) + "," + std::to_string(E.Location.y) + " " + std::to_string(E.Flags));
    Handled = Handle;
  }
};

TEST_F(QuickMisc, AGestureGoesToTheChildUnderItThenToItsWindowWhenLetThrough) {
  auto* root = MakeRoot();
  root->SetName("Root");
  auto* through = Add(root, 10, 10, 40, 40, 0xFF800000u);
  through->SetName("Through");
  through->Touch()->SetInteractiveGestureOptions(igoParentPassthrough);
  auto* keeps = Add(root, 100, 10, 40, 40, 0xFF008000u);
  keeps->SetName("Keeps");
  TGestureLog log;
  for (TControl* c : std::initializer_list<TControl*>{root, through, keeps})
    c->OnGesture = Method<&TGestureLog::On>(&log);
  Pump();
  // Takes a point in the root's coordinates, sends the gesture to the root's window and returns
  // what was logged for this one gesture. The location has 16-bit fields, hence the casts.
  auto gesture = [&](DWORD id, int x, int y, DWORD flags = 0) {
    log.Got.clear();
    const POINT at = root->ClientToScreen(POINT{x, y});
    GESTUREINFO g;
    g.dwID = id;
    g.dwFlags = flags;
    g.ptsLocation = {int16_t(at.x), int16_t(at.y)};
    EXPECT_NE(InjectGesture(root->Handle(), g), nullptr);
    Pump();
    return log.Got;
  };
  using V = std::vector<std::string>;
  // The ids arrive as the Windows id plus 256, so GID_PAN, 4, shows as 260. The position is
  // converted for each receiver: root point (15, 20) is (5, 10) in the child at (10, 10).
  EXPECT_EQ(gesture(GID_PAN, 15, 20, GF_BEGIN), (V{"Through 260 5,10 1", "Root 260 15,20 1"}));
  // This handler leaves the gesture unhandled too, but the control lacks the passthrough option,
  // so the root hears nothing.
  EXPECT_EQ(gesture(GID_ZOOM, 110, 12), (V{"Keeps 259 10,2 0"}));
  EXPECT_EQ(gesture(GID_TWOFINGERTAP, 70, 70, GF_END), (V{"Root 262 70,70 4"}));
  EXPECT_TRUE(gesture(GID_BEGIN, 15, 20).empty()) << "the sequence's begin and end reach no control";
  log.Handle = true;
  // Passthrough applies only to unhandled gestures, so the root is left out once the child has
  // handled it.
  EXPECT_EQ(gesture(GID_PAN, 15, 20), (V{"Through 260 5,10 0"}));
  EXPECT_EQ(OpenGestureInfoHandleCount(), 0);
}

// The gate takes a plain function pointer, which cannot carry state, so the answer has to sit in a
// global.
bool gMenuOpen = false;
bool MenuBlocks(TWinControl*) { return gMenuOpen; }

TEST_F(QuickMisc, GesturesAreBlockedWhileAMenuKeepsThem) {
  auto* root = MakeRoot();
  Pump();
  HWND h = root->Handle();
  OpenMenuGate.BlocksGestures = &MenuBlocks;
  gMenuOpen = true;
  root->Perform(WM_GESTURENOTIFY, 0, 0);
  std::vector<GESTURECONFIG> cfg = GestureConfigOf(h);
  ASSERT_EQ(cfg.size(), 1u);
  // Id 0 with block 1 is how Windows expresses all gestures blocked, which is why a single entry
  // is enough.
  EXPECT_EQ(cfg[0].dwID, 0u);
  EXPECT_EQ(cfg[0].dwBlock, 1u);
  // Closed (or closing on the gesture): the library's handling, nothing blocked.
  SetGestureConfig(h, 0, 0, nullptr, sizeof(GESTURECONFIG));
  gMenuOpen = false;
  root->Perform(WM_GESTURENOTIFY, 0, 0);
  EXPECT_TRUE(GestureConfigOf(h).empty());
  // The gate is shared by the whole program, so the test takes its function out again.
  OpenMenuGate.BlocksGestures = nullptr;
}

}  // namespace
}  // namespace qctest

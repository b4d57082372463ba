// The menu model and its loop: hotkeys, keyboard steps, the mouse rules, the
// outside click, the hooks, the quit message, remote navigation, timers that
// keep ticking, and menus that go away while they are shown.
#include <gtest/gtest.h>

#include "platform/classlib/DataModule.h"
#include "platform/classlib/FormReader.h"
#include "tests/menus/MenuTestEnv.h"

namespace {

using menutest::MenuEnv;
using menutest::TClicks;

// Adds nothing to the shared fixture; deriving from it gives these tests their own suite name.
class MenuModel : public MenuEnv {};

TEST_F(MenuModel, WheelMenuHotkeyChoosesResetAfterTheLoopHasClosed) {
  TQuickPopupMenu* m = WheelMenu();
  TMenuItem* reset = m->Items()->Items(0);
  TMenuItem* sep = m->Items()->Items(1);
  EXPECT_EQ(MenuItemKind(reset), mikNormal);
  EXPECT_EQ(MenuItemHotkey(reset), 'R');
  EXPECT_EQ(MenuItemKind(sep), mikSeparator);
  EXPECT_FALSE(MenuItemSelectable(sep));
  int sepHeight = 0;
  // Gives the thread a known active window first, so that the later comparison shows whether the
  // menu took activation away from the form.
  SetActiveWindow(Form->Handle());
  const HWND active = GetActiveWindow();
  ASSERT_EQ(active, Form->Handle());
  // The steps run from inside the popup loop, so whatever concerns the menu's window is checked
  // there: once Run returns, the menu's window list is empty again.
  Run(m, 200, 200, {[&] {
        TQuickPopupMenuWindow* w = m->TopWindow();
        const TQuickMenuProp& p = *w->Props;
        sepHeight = w->ItemRect(sep).bottom - w->ItemRect(sep).top;
        // A top-most layered window that took no activation.
        const LONG ex = GetWindowLong(w->Handle(), GWL_EXSTYLE);
        EXPECT_TRUE(ex & WS_EX_TOPMOST);
        EXPECT_TRUE(ex & WS_EX_LAYERED);
        EXPECT_TRUE(ex & WS_EX_NOACTIVATE);
        EXPECT_EQ(GetActiveWindow(), active);
        EXPECT_EQ(WindowFromPoint(POINT{w->Left() + 5, w->Top() + 5}), w->Handle());
        // The line has its margin above and below it: a margin of 3 and a thickness of 1 would
        // give a row of 7.
        EXPECT_EQ(sepHeight, 2 * p.SeparatorMargin + p.SeparatorThickness);
        Key('R');
      }});
  EXPECT_FALSE(IsMenuOpen());
  EXPECT_TRUE(m->Windows().empty());
  // The click comes through the command message, after the loop.
  EXPECT_EQ(Clicks.Count, 0);
  // A chosen item posts its click instead of calling the handler, so the count stays 0 until the
  // queue is pumped. A handler thus runs when the menu is already gone.
  qctest::Pump();
  EXPECT_EQ(Clicks.Count, 1);
  EXPECT_EQ(Clicks.Last, reset);
}

TEST_F(MenuModel, FormResourceReadsTheMenuAndWritesItemFlagsEvenWhenEmpty) {
  // The reader finds classes by the names in the text, so both must be registered before it runs.
  // They are taken out again below, after the module is freed.
  RegisterClasses({&TQuickPopupMenu::StaticClass, &TQuickMenuItem::StaticClass});
  auto* module = CreateComponent<TDataModule>(nullptr);
  ReadComponentResText(module, R"(object SynthResModule: TDataModule
  object WheelMenu: TQuickPopupMenu
    AutoHotkeys = maManual
    AutoLineReduction = maManual
    object ResetMenu: TQuickMenuItem
      Caption = '&Reset'
      Flags = []
    end
    object N19: TQuickMenuItem
      Caption = '-'
      Flags = [qmfNoAnim, qmfNoClose]
    end
  end
end
)");
  auto* menu = dynamic_cast<TQuickPopupMenu*>(module->FindComponent("WheelMenu"));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->Items()->Count(), 2);
  EXPECT_EQ(menu->Options(), DefaultQuickPopupOptions);
  EXPECT_EQ(MenuItemFlags(menu->Items()->Items(1)), QMF(qmfNoAnim) | QMF(qmfNoClose));
  const std::string text = WriteComponentResText(module);
  // The separator has two flags, so an empty set in the written text can come from the first item
  // alone. It shows that an empty set is written rather than dropped as a default.
  EXPECT_NE(text.find("Flags = []"), std::string::npos) << text;
  EXPECT_EQ(text.find("Options"), std::string::npos) << "the default options are not written";
  module->Free();
  UnRegisterClass(TQuickPopupMenu::StaticClass);
  UnRegisterClass(TQuickMenuItem::StaticClass);
  // A radio item that is checked already ignores its click.
  TQuickMenuItem radio(nullptr);
  // This item belongs to no menu and Click is called directly, so the handler runs at once and the
  // counts need no pumping. Checked, the click leaves the count at 0; unchecked, it brings it to
  // 1.
  radio.SetRadioItem(true);
  radio.SetChecked(true);
  radio.OnClick = Clicks.Event();
  radio.Click();
  EXPECT_EQ(Clicks.Count, 0);
  radio.SetChecked(false);
  radio.Click();
  EXPECT_EQ(Clicks.Count, 1);
  EXPECT_EQ(radio.GetHandle(), nullptr) << "no system menu";
}

TEST_F(MenuModel, KeyStepsFromNoSelectionSkipWhatCannotBeSelectedAndWrap) {
  struct TCase {
    std::vector<int> Keys;
    const char* Expected;
  };
  // Items: A, -, B(disabled), C, -title, D .. J; selectable: A C D E F G H I J.
  const TCase cases[] = {
      {{VK_DOWN}, "&A"},
      {{VK_UP}, "&J"},
      {{VK_NEXT}, "&I"},           // 8 steps from before the first
      {{VK_NEXT, VK_NEXT}, "&H"},  // 8 more, wrapping past J
      {{VK_END, VK_DOWN}, "&A"},
      {{VK_HOME, VK_UP}, "&J"},
      {{VK_DOWN, VK_DOWN}, "&C"},
      {{VK_PRIOR}, "&C"},
  };
  for (const TCase& c : cases) {
    // A new menu for each case, so that it starts without a selection.
    TQuickPopupMenu* m = new TQuickPopupMenu(Form);
    for (const char* cap : {"&A", "-", "&B", "&C", "-Title", "&D", "&E", "&F", "&G", "&H", "&I", "&J"})
      AddItem(m->Items(), cap);
    m->Items()->Items(2)->SetEnabled(false);
    std::string got;
    std::deque<std::function<void()>> steps;
    // Each key gets a step of its own and is handled before the next. The key is captured by value
    // because the loop variable is gone when the step runs.
    for (int k : c.Keys) steps.push_back([k] { Key(k); });
    steps.push_back([&] {
      // The selection is read while the menu is still up; Escape then ends the loop without
      // choosing anything.
      got = Selected(m);
      Key(VK_ESCAPE);
    });
    Run(m, 200, 150, std::move(steps));
    EXPECT_EQ(got, c.Expected) << "case ending " << c.Expected;
    m->Free();
  }
  EXPECT_EQ(Clicks.Count, 0);
}

TEST_F(MenuModel, SecondHotkeyPressCyclesBetweenTwoMatchesWithoutClicking) {
  TQuickPopupMenu* m = new TQuickPopupMenu(Form);
  AddItem(m->Items(), "&Apple");
  AddItem(m->Items(), "&Banana");
  AddItem(m->Items(), "&Avocado");
  AddItem(m->Items(), "Bare start");  // no hotkey: found by its first letter only without hotkey matches
  std::vector<std::string> seen;
  // Each step reads the result of the key sent by the step before it, since the loop has to handle
  // the key in between. Two items answer to A, so a press just moves the selection: Apple,
  // Avocado, then round to Apple.
  Run(m, 200, 150,
      {[&] { Key('A'); }, [&] { seen.push_back(Selected(m)); Key('A'); },
       [&] { seen.push_back(Selected(m)); Key('A'); }, [&] { seen.push_back(Selected(m)); Key(VK_ESCAPE); }});
  EXPECT_EQ(seen, (std::vector<std::string>{"&Apple", "&Avocado", "&Apple"}));
  qctest::Pump();
  EXPECT_EQ(Clicks.Count, 0);
  // A single match is clicked; a letter without any hotkey match falls back to first letters.
  TQuickPopupMenu* n = new TQuickPopupMenu(Form);
  AddItem(n->Items(), "&One");
  TQuickMenuItem* plain = AddItem(n->Items(), "Zebra");
  // No item has Z as its hotkey, so first letters are tried and Zebra is the single match. Being
  // single it is clicked, which also closes the menu, so the script needs no Escape.
  Run(n, 200, 150, {[&] { Key('Z'); }});
  qctest::Pump();
  EXPECT_EQ(Clicks.Last, plain);
}

TEST_F(MenuModel, RightPressThatOpenedTheMenuIsNotAClickUnlessThePointerMovedFar) {
  // The menu opens under the pointer while the right button that opened it is down.
  struct TCase {
    int Travel;  // how far the pointer goes down and back before the release
    bool Clicked;
  };
  // The limit lies between 16 and 17 pixels: after 16 the release still belongs to the press that
  // opened the menu, after 17 it counts as a choice.
  for (const TCase c : {TCase{0, false}, TCase{16, false}, TCase{17, true}}) {
    TQuickPopupMenu* m = WheelMenu();
    // The counts below are per case, so the clicks of the case before are dropped.
    Clicks = {};
    InjectMouseMove(210, 160);
    // The press is pumped through before the menu opens, so the menu starts with the button
    // already down and has to expect a release it did not see begin.
    InjectMouseButton(VK_RBUTTON, true);
    qctest::Pump();
    bool openAfterRelease = false;
    std::deque<std::function<void()>> steps{[&] {
      EXPECT_TRUE(m->IgnoreUp());
      if (c.Travel) InjectMouseMove(210, 160 + c.Travel);
      // The pointer is back at its starting place for the release in all three cases. What decides
      // is how far it went in between, not where it ends.
      InjectMouseMove(210, 160);
      InjectMouseButton(VK_RBUTTON, false);
    }};
    // A swallowed release leaves the menu open for one more step.
    if (!c.Clicked)
      steps.push_back([&] {
        openAfterRelease = IsMenuOpen();
        Key(VK_ESCAPE);
      });
    Run(m, 200, 150, std::move(steps));
    qctest::Pump();
    // When the release is a click there is no second step, so the flag keeps its initial false,
    // which is the value expected for that case.
    EXPECT_EQ(openAfterRelease, !c.Clicked) << c.Travel;
    EXPECT_EQ(Clicks.Count, c.Clicked ? 1 : 0) << c.Travel;
    m->Free();
  }
}

// Records the mouse presses that reach it.
class TPressRecorder : public qctest::TFillCustom {
 public:
  using qctest::TFillCustom::TFill;
  int Presses = 0;
  // Counts the press and still passes it on, so the control behaves as its base class does.
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_LBUTTONDOWN) ++Presses;
    qctest::TFillCustom::WndProc(Message);
  }
};

// By default a press outside closes the menu and goes on to what lies under it, except to the
// control that opened the menu. One option lets the opener have it too, another keeps it from
// everyone. The menu closes in all four cases; they differ in who gets the press.
TEST_F(MenuModel, OutsideClickClosesAndIsResentExceptOntoTheOpenerOrWhenEaten) {
  auto* opener = new TPressRecorder(Form, 0xFF404040u);
  opener->SetBounds(0, 0, 100, 100);
  opener->SetParent(Panel);
  auto* other = new TPressRecorder(Form, 0xFF606060u);
  other->SetBounds(250, 150, 100, 100);
  other->SetParent(Panel);
  qctest::Pump();
  struct TCase {
    TQuickPopupOptions Options;
    bool OnOpener;
    int ExpectOpener, ExpectOther;
  };
  const TCase cases[] = {
      {DefaultQuickPopupOptions, false, 0, 1},
      {DefaultQuickPopupOptions, true, 0, 0},
      {TQuickPopupOptions(DefaultQuickPopupOptions | QPO(poClickAnyOutside)), true, 1, 0},
      {TQuickPopupOptions(DefaultQuickPopupOptions | QPO(poEatClicks)), false, 0, 0},
  };
  for (const TCase& c : cases) {
    opener->Presses = other->Presses = 0;
    TQuickPopupMenu* m = WheelMenu();
    m->SetOptions(c.Options);
    // This is what makes the control the opener; the rule about not resending the press depends on
    // it.
    m->SetPopupComponent(opener);
    // Screen points over the opener and over the other control. They have to follow if the bounds
    // set above change.
    const POINT at = c.OnOpener ? POINT{kFormX + 20, kFormY + 80} : POINT{kFormX + 300, kFormY + 200};
    Run(m, kFormX + 120, kFormY + 20, {[&] { InjectClick(at.x, at.y); }});
    EXPECT_FALSE(IsMenuOpen());
    // The resent press can still be waiting in the queue when the loop ends, so the presses are
    // counted after pumping.
    qctest::Pump();
    EXPECT_EQ(opener->Presses, c.ExpectOpener) << int(c.Options) << " " << c.OnOpener;
    EXPECT_EQ(other->Presses, c.ExpectOther) << int(c.Options) << " " << c.OnOpener;
    m->Free();
  }
}

TEST_F(MenuModel, NoCloseItemRunsOnRightClickAndStaysOpenLeftClickCloses) {
  TQuickPopupMenu* m = new TQuickPopupMenu(Form);
  TQuickMenuItem* keep = AddItem(m->Items(), "&Keep", QMF(qmfNoClose));
  AddItem(m->Items(), "&Other");
  bool openAfterRight = false;
  int clicksWhileOpen = 0;
  Run(m, 200, 150,
      {[&] {
         const POINT c = ItemCentre(m, keep);
         InjectMouseMove(c.x + 30, c.y);  // far from the opening point: no IgnoreUp
         InjectClick(c.x, c.y, VK_RBUTTON);
       },
       [&] {
         // The posted command ran inside the loop while the menu stayed.
         EXPECT_EQ(GetActiveWindow(), Form->Handle()) << "clicking the menu activates nothing";
         openAfterRight = IsMenuOpen();
         // The count is kept here because the left click that follows adds one more: 1 while the
         // menu is open, 2 after the final pump.
         clicksWhileOpen = Clicks.Count;
         const POINT c = ItemCentre(m, keep);
         InjectClick(c.x, c.y, VK_LBUTTON);
       }});
  EXPECT_TRUE(openAfterRight);
  EXPECT_EQ(clicksWhileOpen, 1);
  EXPECT_FALSE(IsMenuOpen());
  qctest::Pump();
  EXPECT_EQ(Clicks.Count, 2);
}

TEST_F(MenuModel, TimerStartedBeforePopupTicksWhileTheLoopWaits) {
  TClicks ticks;
  auto* timer = new TQuickTimer(Form);
  timer->SetInterval(40);
  timer->OnTimer = ticks.Event();
  timer->SetEnabled(true);
  TQuickPopupMenu* m = WheelMenu();
  int during = 0;
  // The clock moves in one step and the ticks are read in the next, because the loop between them
  // has to deliver the timer's messages. At 40 ms, 200 ms hold five ticks; four are enough, which
  // leaves room at the boundary.
  Run(m, 200, 150, {[&] { AdvanceVirtualClock(200); }, [&] {
                      during = ticks.Count;
                      Key(VK_ESCAPE);
                    }});
  EXPECT_GE(during, 4);
  // The timer belongs to the form and outlives the local counter it reports to, so it is stopped
  // before the counter goes.
  timer->SetEnabled(false);
}

TEST_F(MenuModel, QuitMessageClosesTheMenuAndIsPostedAgainWithItsCode) {
  TQuickPopupMenu* m = SliderMenu();
  TClicks closed;
  m->OnCloseMenu = closed.Event();
  // The menu's loop takes the quit message off the queue. It has to close and post it again, or
  // the loops outside it would never learn that the program is ending.
  Run(m, 200, 150, {[&] { PostQuitMessage(7); }});
  EXPECT_FALSE(IsMenuOpen());
  EXPECT_EQ(closed.Count, 1);
  EXPECT_TRUE(m->Windows().empty());
  MSG msg;
  bool quit = false;
  // PeekMessage returns true for a quit message too, so the loop runs until the queue is empty.
  // This also keeps the quit from reaching a later test.
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_QUIT) {
      quit = true;
      EXPECT_EQ(msg.wParam, WPARAM(7));
    }
  EXPECT_TRUE(quit);
}

TEST_F(MenuModel, HooksCloseOnAppDeactivationAndNonClientPressesThenAreGone) {
  TQuickPopupMenu* m = WheelMenu();
  // The step sends nothing but the deactivation, so the closing has to come from the menu itself.
  // The same menu is then shown again, which a closed menu must allow.
  Run(m, 200, 150, {[&] { InjectActivateApp(false); }});
  EXPECT_FALSE(IsMenuOpen());
  // A non-client press closes the menu (the mouse hook sees it first).
  Run(m, 200, 150, {[&] {
        PostMessage(Form->Handle(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(kFormX + 5, kFormY + 5));
      }});
  EXPECT_FALSE(IsMenuOpen());
  // Without a shown menu the hooks are gone: deactivation does nothing harmful.
  InjectActivateApp(false);
  qctest::Pump();
  EXPECT_FALSE(m->Active());
}

TEST_F(MenuModel, NavigateOpenMenuAnswersAndSteersTheShownMenu) {
  EXPECT_FALSE(NavigateOpenMenu(11, 1)) << "no menu shown";
  TQuickPopupMenu* m = SliderMenu();
  // Both start at the opposite of the expected answer, so a step that never ran would fail the
  // checks.
  bool unknown = true, zero = false;
  std::string afterDown;
  Run(m, 200, 150, {[&] {
        unknown = NavigateOpenMenu(99, 1);
        zero = NavigateOpenMenu(0, 0);
        EXPECT_TRUE(NavigateOpenMenu(14, 1));
        // Unlike an injected key, a navigation call acts before it returns, so the selection can
        // be read in the same step.
        afterDown = Selected(m);
        EXPECT_TRUE(NavigateOpenMenu(11, 1));
      }});
  EXPECT_FALSE(unknown);
  EXPECT_TRUE(zero);
  EXPECT_EQ(afterDown, "&Reset");
  EXPECT_FALSE(IsMenuOpen());
  // Enter through code 10 clicks after the loop.
  Run(m, 200, 150, {[&] {
        NavigateOpenMenu(1, 1);
        // The menu opens without a selection, so the call before this one has to select an item
        // for this one to click.
        NavigateOpenMenu(10, 1);
      }});
  qctest::Pump();
  EXPECT_EQ(Clicks.Count, 1);
}

TEST_F(MenuModel, MenuFreedWithItsOwnerWhileShownLeavesTheLoopCleanly) {
  auto* owner = CreateComponent<TForm>(nullptr);
  auto* m = new TQuickPopupMenu(owner);
  AddItem(m->Items(), "&Reset");
  AddItem(m->Items(), "&Two");
  bool destroyedInside = false;
  SetWaitHook([&] {
    // The hook is called again if the loop waits once more, and the owner may be freed just once.
    if (!destroyedInside) {
      destroyedInside = true;
      owner->Free();
    }
    return true;
  });
  m->Popup(200, 150);
  // The hook refers to locals of this test, so it is removed before they go out of scope.
  SetWaitHook(nullptr);
  EXPECT_TRUE(destroyedInside);
  EXPECT_FALSE(IsMenuOpen());
  // The menu was freed together with its owner, so the state is asked from the unit's global
  // functions and not through the dangling pointer.
  EXPECT_EQ(CurrentQuickMenu(), nullptr);
  InjectActivateApp(false);  // no hook of the freed menu is left
  qctest::Pump();
}

// Shows its menu again from a click that runs while the menu is open.
struct TReopener {
  TQuickPopupMenu* Menu = nullptr;
  int Nested = 0;
  void Click(TObject*) {
    // Counted before the call below, which does not return until the second showing ends; the test
    // reads the count while that showing is up. The menu may be freed by then, so nothing may
    // touch it after the call.
    ++Nested;
    Menu->Popup(220, 170);
  }
};

TEST_F(MenuModel, MenuShownAgainFromItsOwnClickAndFreedThereUnwindsBothShowings) {
  auto* owner = CreateComponent<TForm>(nullptr);
  auto* m = new TQuickPopupMenu(owner);
  auto* keep = new TQuickMenuItem(m);
  keep->SetCaption("&Again");
  keep->SetFlags(QMF(qmfNoClose));
  TReopener again{m};
  // The item keeps the menu open, so its handler runs inside the first showing's loop and the
  // second showing is nested in it.
  keep->OnClick = Method<&TReopener::Click>(&again);
  m->Items()->Add(keep);
  int step = 0;
  SetWaitHook([&] {
    ++step;
    if (step == 1) {
      const POINT c = ItemCentre(m, keep);
      InjectMouseMove(c.x + 30, c.y);
      InjectClick(c.x, c.y, VK_RBUTTON);
    } else if (step == 2) {
      EXPECT_EQ(again.Nested, 1);
      EXPECT_TRUE(IsMenuOpen());
      // The menu is freed with two of its loops on the stack. Both have to notice this and return
      // without touching it.
      owner->Free();  // inside the second showing
    } else {
      // Not reached when both loops unwind. If one went on waiting, this would end it, and the
      // step count below would fail instead of the test hanging.
      CloseAnyMenu();
    }
    return true;
  });
  m->Popup(200, 150);
  SetWaitHook(nullptr);
  EXPECT_EQ(step, 2);
  EXPECT_FALSE(IsMenuOpen());
  qctest::Pump();
}

TEST_F(MenuModel, SubmenuOpensOnTheTimerAndLeftClosesIt) {
  TQuickPopupMenu* m = new TQuickPopupMenu(Form);
  AddItem(m->Items(), "&First");
  TQuickMenuItem* parent = AddItem(m->Items(), "&More");
  // Takes away the handler given by AddItem, so the single click counted at the end can come from
  // an inner item alone.
  parent->OnClick = {};
  AddItem(parent, "&Inner one");
  AddItem(parent, "Inner &two");
  size_t levelsAfterTimer = 0, levelsAfterLeft = 0;
  Run(m, 200, 150,
      {[&] {
         const POINT c = ItemCentre(m, parent);
         InjectMouseMove(c.x, c.y);
       },
       [&] { AdvanceVirtualClock(320); },
       [&] {
         // Two windows mean that the submenu opened from hovering alone, once the clock had moved
         // on. Left then removes just the inner level.
         levelsAfterTimer = m->Windows().size();
         Key(VK_LEFT);
       },
       [&] {
         levelsAfterLeft = m->Windows().size();
         Key(VK_RIGHT);
       },
       [&] {
         EXPECT_EQ(m->Windows().size(), 2u);
         EXPECT_EQ(m->Windows()[0]->OpenItem, parent);
         // Right opened the submenu with nothing selected, so Down lands on its first item; with a
         // selection already there it would have gone on to the second.
         Key(VK_DOWN);
         Key(VK_RETURN);
       }});
  EXPECT_EQ(levelsAfterTimer, 2u);
  EXPECT_EQ(levelsAfterLeft, 1u);
  qctest::Pump();
  ASSERT_EQ(Clicks.Count, 1);
  EXPECT_EQ(Clicks.Last->Caption(), "&Inner one");
}

TEST_F(MenuModel, DraggedItemGetsAnImageAndTheMenuLetsGoOfTheDragWindow) {
  TQuickPopupMenu* m = new TQuickPopupMenu(Form);
  TQuickMenuItem* drag = AddItem(m->Items(), "&Drag me", QMF(qmfDraggable));
  AddItem(m->Items(), "&Other");
  Run(m, 200, 150, {[&] {
        const POINT c = ItemCentre(m, drag);
        InjectMouseMove(c.x + 40, c.y);
        InjectMouseMove(c.x, c.y);
        InjectMouseButton(VK_LBUTTON, true);
        // Twelve pixels with the button down start the drag. The button is not released here, so
        // the menu has to close by itself for the loop to end.
        InjectMouseMove(c.x + 12, c.y);
      }});
  EXPECT_FALSE(IsMenuOpen());
  // The image outlives the loop for whoever carries on the drag, while the menu no longer holds
  // the window that showed it.
  ASSERT_NE(m->DragImage(), nullptr);
  EXPECT_GT(m->DragImage()->Width(), 20);
  EXPECT_EQ(m->DragWindow(), nullptr);
  EXPECT_GT(m->DragHotSpot().x, 0);
  // Ends the injected press, so that no later input starts with the button down.
  InjectMouseButton(VK_LBUTTON, false);
  qctest::Pump();
  EXPECT_EQ(Clicks.Last, drag);
}

}  // namespace

namespace {

// The gate the menu unit installs at start-up: an open menu blocks gestures of
// windows outside it, unless it closes on outside gestures.
TEST_F(MenuModel, AnOpenMenuBlocksGesturesOutsideItUnlessItClosesOnThem) {
  // Sets an empty gesture configuration first, so whatever is read back was put there by the
  // notification. An empty result means that the gate left the window alone.
  auto notify = [](TWinControl* c) {
    SetGestureConfig(c->Handle(), 0, 0, nullptr, sizeof(GESTURECONFIG));
    c->Perform(WM_GESTURENOTIFY, 0, 0);
    return GestureConfigOf(c->Handle());
  };
  TQuickPopupMenu* m = WheelMenu();
  std::vector<GESTURECONFIG> outside, inside;
  Run(m, 200, 150, {[&] {
        outside = notify(Panel);
        inside = notify(m->TopWindow());
        CloseAnyMenu();
      }});
  ASSERT_EQ(outside.size(), 1u);
  EXPECT_EQ(outside[0].dwID, 0u);
  // An id of 0 with this block flag is the Windows way to turn off all gestures of a window in one
  // entry.
  EXPECT_EQ(outside[0].dwBlock, 1u);
  EXPECT_TRUE(inside.empty()) << "the menu's own window keeps its gestures";
  EXPECT_TRUE(notify(Panel).empty()) << "no menu open";

  m->SetOptions(TQuickPopupOptions(DefaultQuickPopupOptions | QPO(poClickAnyOutside)));
  // The script's only step: the menu must close on the gesture, or it runs out.
  Run(m, 200, 150, {[&] { outside = notify(Panel); }});
  // The first showing left one entry in this list, so finding it empty also shows that the step
  // ran.
  EXPECT_TRUE(outside.empty());
  EXPECT_FALSE(IsMenuOpen());
  m->Free();
}

}  // namespace

namespace {

struct THelpLog {
  std::vector<intptr_t> Contexts;
  bool Help(WORD Command, intptr_t Data, bool&) {
    // A help command of another kind is logged as -1, so it would show up as a mismatch in the
    // list instead of being lost.
    Contexts.push_back(Command == HELP_CONTEXT ? Data : -1);
    return true;
  }
};

TEST_F(MenuModel, F1ShowsTheHelpOfTheSelectionItsParentOrTheMenu) {
  TQuickPopupMenu* m = new TQuickPopupMenu(Form);
  m->SetHelpContext(7);
  AddItem(m->Items(), "&One")->SetHelpContext(11);
  TQuickMenuItem* sub = AddItem(m->Items(), "&Sub");
  sub->SetHelpContext(22);
  AddItem(sub, "&Leaf");
  THelpLog log;
  // The handler refers to a local log, so it is taken off again as soon as the menu has closed.
  Application->OnHelp = Method<&THelpLog::Help>(&log);
  Run(m, 200, 150,
      {[&] { Key(VK_F1); },  // no selection: the menu's
       [&] { Key(VK_DOWN); Key(VK_F1); },  // "One"
       [&] { InjectKey(VK_SHIFT, true); Key(VK_F1); },  // a modifier: nothing
       [&] { InjectKey(VK_SHIFT, false); Key(VK_DOWN); Key(VK_RIGHT); },
       [&] {
         // A failed assertion leaves just this step; the last one still closes the menu. With a
         // single leaf, Down ends on it whether or not it was selected before.
         ASSERT_EQ(m->Windows().size(), 2u);
         Key(VK_DOWN);  // the leaf, if the submenu opened without a selection
         PostMessage(m->TopWindow()->Handle(), WM_KEYF1, 0, 0);  // the leaf has none: its parent's
       },
       [&] { CloseAnyMenu(); }});
  Application->OnHelp = {};
  // Four requests but three entries: 7 from the menu, 11 from the first item, nothing with Shift
  // held, and 22 from the parent of the leaf.
  EXPECT_EQ(log.Contexts, (std::vector<intptr_t>{7, 11, 22}));
  m->Free();
}

struct TFilterLog {
  int Seen = 0;
  void On(MSG& Msg, bool& Handled) {
    ++Seen;
    // Takes the press of Down alone; its release and both halves of Escape go on to the menu.
    Handled = Msg.message == WM_KEYDOWN && Msg.wParam == VK_DOWN;
  }
};

TEST_F(MenuModel, TheApplicationsMessageFilterSeesMessagesFirstAndCanTakeThem) {
  TQuickPopupMenu* m = SliderMenu();
  TFilterLog filter;
  Application->OnMessage = Method<&TFilterLog::On>(&filter);
  std::string afterDown;
  Run(m, 200, 150, {[&] { Key(VK_DOWN); }, [&] {
                      afterDown = Selected(m);
                      Key(VK_ESCAPE);  // not taken: the menu closes
                    }});
  Application->OnMessage = {};
  EXPECT_EQ(afterDown, "(none)") << "the filter took the key";
  // A lower bound, because other messages passing through the loop are counted as well.
  EXPECT_GE(filter.Seen, 4);  // both keys down and up
  EXPECT_FALSE(IsMenuOpen());
  m->Free();
}

}  // namespace

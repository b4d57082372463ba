// The menu bar: entries from the mirror menu, their widths, and opening,
// switching and closing entries as quick popup menus below the bar.
#include <gtest/gtest.h>

#include "controls/menus/NewMenu.h"
#include "tests/menus/MenuTestEnv.h"

namespace {

using menutest::MenuEnv;

// Menu bar fixture: a mirror menu with two real submenus, a separator and an invisible item, bound
// to a 300 by 20 bar.
class NewMenuBar : public MenuEnv {
 protected:
  // The invisible item gets no entry, so the bar ends up with three: File is 0, the separator 1
  // and Edit 2. The tests index by these numbers.
  void SetUp() override {
    MenuEnv::SetUp();
    Mirror = new TMenu(Form);
    File = AddItem(Mirror->Items(), "&File");
    AddItem(File, "&Open");
    AddItem(File, "&Save");
    AddItem(Mirror->Items(), "-");
    Edit = AddItem(Mirror->Items(), "&Edit");
    AddItem(Edit, "&Undo");
    AddItem(Mirror->Items(), "Hidden")->SetVisible(false);
    File->OnClick = {};
    Edit->OnClick = {};
    Bar = new TNewMenu(Form);
    Bar->SetParent(Panel);
    Bar->SetBounds(0, 0, 300, 20);
    Bar->SetMirrorMenu(Mirror);
    qctest::Pump();
  }
  TMenu* Mirror = nullptr;
  TMenuItem* File = nullptr;
  TMenuItem* Edit = nullptr;
  TNewMenu* Bar = nullptr;
};

TEST_F(NewMenuBar, EntriesShareTheWidthAndEdgesMoveBy3Units) {
  ASSERT_EQ(Bar->EntryCount(), 3);
  EXPECT_EQ(Bar->Entries(0)->Caption, "FILE");
  EXPECT_TRUE(Bar->Entries(1)->Separator);
  EXPECT_EQ(Bar->Entries(2)->Caption, "EDIT");
  EXPECT_EQ(Bar->Entries(0)->Left, 0);
  int sum = 0;
  for (int i = 0; i < 3; ++i) sum += Bar->Entries(i)->Width;
  EXPECT_EQ(sum, 300);
  EXPECT_EQ(Bar->Entries(1)->Left, Bar->Entries(0)->Width);
  EXPECT_EQ(Bar->Entries(2)->Left + Bar->Entries(2)->Width, 300);
  // Text widths differ, the free width is the same for each entry (within rounding).
  TQuickFont* f = Bar->QuickFont();
  // The first entry is 3 wider and the last 3 narrower than text plus free share, so both shifts
  // are undone before comparing.
  const int freeFile = Bar->Entries(0)->Width - 3 - f->TextExtent("FILE", FCT_NoPrefix).cx;
  const int freeEdit = Bar->Entries(2)->Width + 3 - f->TextExtent("EDIT", FCT_NoPrefix).cx;
  EXPECT_NEAR(freeFile, freeEdit, 1);
  Bar->SetBounds(0, 0, 400, 20);
  EXPECT_EQ(Bar->Entries(2)->Left + Bar->Entries(2)->Width, 400) << "resizing recomputes";
}

TEST_F(NewMenuBar, PressOpensTheEntryBelowAndRightSwitchesToTheNextSkippingSeparators) {
  std::vector<TMenuItem*> roots;
  std::vector<int> tops;
  std::deque<std::function<void()>> steps{
      [&] {
        TQuickPopupMenu* m = CurrentQuickMenu();
        ASSERT_NE(m, nullptr);
        roots.push_back(m->RootItem());
        tops.push_back(m->TopWindow()->Top());
        EXPECT_EQ(m->MenuBar(), Bar);
        Key(VK_RIGHT);
      },
      [&] {
        TQuickPopupMenu* m = CurrentQuickMenu();
        ASSERT_NE(m, nullptr);
        roots.push_back(m->RootItem());
        // Entry 1 is the separator, so Right goes from 0 straight to 2.
        EXPECT_EQ(Bar->Highlighted(), 2);
        Key(VK_ESCAPE);
      }};
  SetWaitHook([&] {
    // With no steps left, a further wait closes whatever is open, so a menu that ignored Escape
    // cannot hold the test.
    if (steps.empty()) {
      CloseAnyMenu();
      return true;
    }
    // The step is taken off the queue before it runs. If it leads to another wait, that wait gets
    // the next step and not the same one again.
    auto s = std::move(steps.front());
    steps.pop_front();
    s();
    return true;
  });
  const POINT p = Bar->ClientToScreen(POINT{Bar->Entries(0)->Left + 5, 10});
  InjectClick(p.x, p.y);
  for (int i = 0; i < 4; ++i) qctest::Pump();
  // The hook captures locals by reference and must be gone before they are.
  SetWaitHook(nullptr);
  EXPECT_TRUE(steps.empty());
  // A failed ASSERT inside a step leaves just that step, so the sizes are checked here before
  // indexing.
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], File);
  EXPECT_EQ(roots[1], Edit);
  EXPECT_EQ(tops[0], Bar->ClientToScreen(POINT{0, Bar->Height()}).y);
  EXPECT_FALSE(IsMenuOpen());
}

}  // namespace

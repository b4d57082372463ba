// The popup list's hidden window: a posted WM_COMMAND with an item's command id
// runs that item's click when the queue is pumped.
#include <gtest/gtest.h>

#include "platform/classlib/Menus.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Window.h"

namespace {

struct Clicks {
  void Clicked(TObject*) { ++n; }
  void Fails(TObject*) { throw Exception("click failed"); }
  int n = 0;
};

TEST(PopupListWindow, PostedCommandClicksTheItem) {
  TPopupMenu* menu = new TPopupMenu(nullptr);
  auto* item = new TMenuItem(menu);
  menu->Items()->Add(item);
  Clicks clicks;
  item->OnClick = Method<&Clicks::Clicked>(&clicks);

  HWND w = PopupList.Window();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(PostMessage(w, WM_COMMAND, item->Command(), 0));
  EXPECT_EQ(clicks.n, 0);  // delivered with the queue, not at once
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  EXPECT_EQ(clicks.n, 1);

  // Unknown commands fall to the default handling.
  EXPECT_EQ(SendMessage(w, WM_COMMAND, 0xFFFF, 0), 0);
  EXPECT_EQ(clicks.n, 1);

  // A click handler that raises ends inside the window procedure.
  item->OnClick = Method<&Clicks::Fails>(&clicks);
  EXPECT_NO_THROW(SendMessage(w, WM_COMMAND, item->Command(), 0));

  // The window goes with the last popup menu.
  menu->Free();
  EXPECT_FALSE(IsWindow(w));
}

}  // namespace

#pragma once
// Quick popup menus on the headless desktop: the fonts (the glyph fonts from
// the build's data folder), the menu unit, a dark panel under the menus, and a
// scripted wait hook that runs one step each time the menu's loop would wait.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "controls/menus/QuickPopup.h"
#include "controls/value/ColourOps.h"
#include "graphics/QuickFont.h"
#include "platform/classlib/Menus.h"
#include "tests/controls/ControlsTestEnv.h"

namespace menutest {

inline constexpr TColor kPanel = 3880753;  // the editor panel

// Counts clicks of the items it is attached to.
struct TClicks {
  int Count = 0;
  TMenuItem* Last = nullptr;
  void Click(TObject* Sender) {
    ++Count;
    Last = dynamic_cast<TMenuItem*>(Sender);
  }
  TNotifyEvent Event() { return Method<&TClicks::Click>(this); }
};

// Opens a menu with Open; each time its loop would wait, the next step runs.
// A script that runs out closes the menu and fails the test.
inline void RunMenuScript(const std::function<void()>& Open, std::deque<std::function<void()>> Steps) {
  bool ranOut = false;
  SetWaitHook([&]() {
    if (Steps.empty()) {
      ranOut = true;
      CloseAnyMenu();
      return true;
    }
    auto step = std::move(Steps.front());
    Steps.pop_front();
    step();
    return true;
  });
  Open();
  SetWaitHook(nullptr);
  EXPECT_FALSE(ranOut) << "the menu was still open when the script ended";
  EXPECT_TRUE(Steps.empty()) << Steps.size() << " steps left when the menu closed";
}

class MenuEnv : public qctest::QuickEnv {
 protected:
  void SetUp() override {
    if (const char* p = std::getenv(FontPathVariable)) SavedFontPath = p;
    const char* build = std::getenv("TAMBER_BUILD_DIR");
    setenv(FontPathVariable, (std::string(build ? build : "..") + "/data/fonts").c_str(), 1);
    QuickEnv::SetUp();
    // Exact colours unless a test asks for the translucent look.
    DispSettings.MenuTransparency = 0;
    DispSettings.FancyAnimations = 2;
    QuickFontStartup();
    QuickPopupStartup();
    Panel = MakeRoot(ControlColorToSurface(kPanel), 400, 300);
    PopupList.Window();
    qctest::Pump();
  }
  void TearDown() override {
    SetWaitHook(nullptr);
    if (Form) Form->Free();
    Form = nullptr;
    qctest::Pump();
    QuickPopupCleanup();
    QuickFontShutdown();
    QuickEnv::TearDown();
    if (SavedFontPath) setenv(FontPathVariable, SavedFontPath->c_str(), 1);
    else unsetenv(FontPathVariable);
    DispSettings.MenuTransparency = 1;
    DispSettings.FancyAnimations = 2;
  }

  TQuickMenuItem* AddItem(TMenuItem* Parent, const std::string& Caption, TQuickMenuItemFlags Flags = 0) {
    auto* it = new TQuickMenuItem(Parent->Owner() ? Parent->Owner() : Form);
    it->SetCaption(Caption);
    it->SetFlags(Flags);
    it->OnClick = Clicks.Event();
    Parent->Add(it);
    return it;
  }
  // "WheelMenu": "&Reset" and a separator.
  TQuickPopupMenu* WheelMenu() {
    auto* m = new TQuickPopupMenu(Form);
    AddItem(m->Items(), "&Reset");
    AddItem(m->Items(), "-");
    return m;
  }
  // The editor's slider menu with three host-like entries.
  TQuickPopupMenu* SliderMenu() {
    TQuickPopupMenu* m = WheelMenu();
    AddItem(m->Items(), "Edit events");
    AddItem(m->Items(), "Link to controller...")->SetChecked(true);
    AddItem(m->Items(), "Init with this value")->SetEnabled(false);
    return m;
  }

  // Runs the menu at a screen point; each time its loop would wait, the next
  // step runs. A script that runs out closes the menu and fails the test.
  void Run(TQuickPopupMenu* Menu, int X, int Y, std::deque<std::function<void()>> Steps) {
    RunMenuScript([&] { Menu->Popup(X, Y); }, std::move(Steps));
  }
  static void Key(int vk) {
    InjectKey(vk, true);
    InjectKey(vk, false);
  }
  // The screen centre of an item of the top window.
  static POINT ItemCentre(TQuickPopupMenu* M, TMenuItem* Item) {
    TQuickPopupMenuWindow* w = M->WindowOf(Item);
    const RECT r = w->ItemRect(Item);
    return w->ClientToScreen(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
  }
  static std::string Selected(TQuickPopupMenu* M) {
    TQuickPopupMenuWindow* w = M->TopWindow();
    return w && w->Selection ? w->Selection->Caption() : std::string("(none)");
  }

  TClicks Clicks;
  qctest::TFillCustom* Panel = nullptr;
  std::optional<std::string> SavedFontPath;
};

}  // namespace menutest

// A panel of the base controls in a host's X11 window under a private Xvfb:
// its pixels, the cursor set's cursor over a control, hiding and showing,
// and the host's window going away under it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "controls/framework/QuickCursors.h"
#include "controls/framework/WPControl.h"
#include "graphics/QuickFont.h"
#include "platform/winsys/Cursor.h"
#include "platform/winsys/ForeignWindow.h"
#include "platform/winsys/Settings.h"
#include "platform/winsys/X11.h"
#include "tests/X11Suite.h"
#include "tests/controls/ControlsTestEnv.h"

namespace qctest {
namespace {

// The fixture leaves the panel in the hidden editor form, and a test moves it into the host's
// window by calling Show. The geometry is shared by all the tests: a 300 by 200 host window at
// (200, 100), with the knob covering x 40 to 63 and y 30 to 89 of the panel.
class X11PanelTest : public TX11Suite<QuickEnv> {
 protected:
  void SetUp() override {
    if (!X->Host.IsOpen()) GTEST_SKIP() << "Xvfb cannot start here";
    QuickEnv::SetUp();
    Settings.emplace();
    const char* build = std::getenv("TAMBER_BUILD_DIR");
    setenv(FontPathVariable, (std::string(build ? build : "..") + "/data/fonts").c_str(), 1);
    DIBmpStartup();
    QuickFontStartup();
    QuickCursorsStartup();
    // Starts the error count afresh, so TearDown judges only what happens from here on.
    X->Host.ClearErrors();
    HostWin = X->Host.MakeWindow(200, 100, 300, 200);
    Editor = CreateComponent<TPluginSupportForm>(nullptr);
    Editor->SetBounds(0, 0, 300, 200);
    Panel = new TWPControlForm(Editor);
    Panel->SetBounds(0, 0, 300, 200);
    Panel->SetParentColor(false);
    // The colour is stored with red in the low byte, so 0x3B3731 appears as 0x31373B in the
    // display's pixels.
    Panel->SetColor(TColor(0x3B3731));
    Panel->SetParent(Editor);
    Knob = new TFillGraphic(Editor, 0xFFFF0000u);
    Knob->SetBounds(40, 30, 24, 60);
    Knob->SetCursor(crHandPoint);
    Knob->SetParent(Panel);
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp skips, and in that case nothing was built.
    if (!X->Host.IsOpen()) return;
    // The controls go first, while their host window and the font and cursor sets still exist.
    if (Editor) Editor->Free();
    ReleaseForeignWindow(HostWin);
    X->Host.Destroy(HostWin);
    Settle();
    QuickCursorsCleanup();
    QuickFontShutdown();
    DIBmpCleanup();
    unsetenv(FontPathVariable);
    Settings.reset();
    QuickEnv::TearDown();
    // Checked last so that errors raised by the tear-down itself count too.
    EXPECT_EQ(X->Host.Errors(), 0) << "an X error reached the host";
  }
  // The host's round: display events in, the module's messages out.
  static void Settle() {
    // Handling a message can cause new display events and the reverse, so one pass may not be
    // enough.
    for (int i = 0; i < 5; ++i) {
      X->Host.Sync();
      PumpDisplay();
      Pump();
    }
  }
  template <class F>
  static bool SettleUntil(F Done) {
    // Gives up after 1000 rounds, which is at least two seconds of sleeping. Done is asked once
    // more on return, so it must be repeatable and free of side effects.
    for (int i = 0; i < 1000 && !Done(); ++i) {
      Settle();
      usleep(2000);
    }
    return Done();
  }
  void Show() {
    AttachToWindow(Panel, WrapForeignWindow(HostWin, 300, 200));
    Settle();
  }
  std::optional<TSettingsOverride> Settings;
  unsigned long HostWin = 0;
  TPluginSupportForm* Editor = nullptr;
  TWPControlForm* Panel = nullptr;
  TFillGraphic* Knob = nullptr;
};

TEST_F(X11PanelTest, ThePanelShowsOnTheDisplayAndTheControlsCursorIsTheSetsHand) {
  Show();
  HWND proxy = FindForeignWindow(HostWin);
  ASSERT_NE(GetX11Window(proxy), 0u);
  std::vector<uint32_t> got = X->Host.Pixels(HostWin, 300, 200);
  ASSERT_EQ(got.size(), 300u * 200u);
  EXPECT_EQ(got[150 * 300 + 150], 0x31373Bu);  // the panel's colour
  EXPECT_EQ(got[50 * 300 + 50], 0xFF0000u);    // the control
  int bad = 0;
  TDesktopImage pic;
  pic.width = 300;
  pic.height = 200;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      uint32_t p = got[size_t(y) * 300 + x];
      // The display's pixels carry no alpha here, so it is set to opaque for the picture.
      pic.pixels.push_back(p | 0xFF000000u);
      // Mismatches are counted so that a broken picture gives one failure instead of up to 60000.
      bad += p != (ReadWindowPixel(proxy, x, y) & 0xFFFFFF);
    }
  EXPECT_EQ(bad, 0);
  WriteImagePng(PngPath("x11-panel"), pic);

  if (X->Host.Cursor().Width == 0) GTEST_SKIP() << "no XFixes to read the pointer back";
  // The host window starts at (200, 100), so screen point (250, 160) is panel point (50, 60),
  // inside the knob.
  ASSERT_EQ(X->Server.Run("xdotool mousemove 250 160"), 0);  // over the knob
  TCursorImage want;
  ASSERT_TRUE(GetCursorImage(Screen->Cursors(crHandPoint), &want));
  auto shown = [&] {
    TXHost::TCursorShot c = X->Host.Cursor();
    return c.Width == want.width && c.Height == want.height && c.HotX == want.hotSpot.x &&
           c.HotY == want.hotSpot.y && c.Pixels == want.pixels;
  };
  EXPECT_TRUE(SettleUntil(shown)) << "the hand of the cursor set is the X cursor over the control";
}

TEST_F(X11PanelTest, HidingAndShowingTwiceLeavesNoWindowBehind) {
  const int before = X->Host.CountWindows();
  for (int round = 0; round < 2; ++round) {
    Show();
    EXPECT_EQ(X->Host.CountWindows(), before + 1);
    EXPECT_TRUE(Panel->Showing());
    // Detaching comes before the wrapper is released. The next round's Show then wraps the same
    // host window again.
    AttachToControlWindow(Panel, nullptr, Editor);  // message 0 with 0
    ReleaseForeignWindow(HostWin);
    Settle();
    EXPECT_EQ(X->Host.CountWindows(), before);
  }
}

TEST_F(X11PanelTest, TheHostsWindowDestroyedUnderThePanelLeavesItDetachedAndQuiet) {
  Show();
  X->Host.Destroy(HostWin);
  Panel->Invalidate();  // painting towards a window that is already gone
  // The panel learns of the loss through display events, so the test has to pump until its handle
  // is gone.
  ASSERT_TRUE(SettleUntil([&] { return !Panel->HandleAllocated(); }));
  EXPECT_EQ(Panel->ParentWindow(), nullptr);
  EXPECT_EQ(FindForeignWindow(HostWin), nullptr);
  // The host's message 0 with 0 afterwards puts it back into the hidden form.
  AttachToControlWindow(Panel, nullptr, Editor);
  EXPECT_EQ(GetParent(Panel->Handle()), Editor->Handle());
  EXPECT_EQ(X->Host.Errors(), 0);
  // TearDown destroys HostWin, and a second destroy of the old window would raise an X error and
  // fail its count.
  HostWin = X->Host.MakeWindow(200, 100, 300, 200);  // for the tear-down
}

}  // namespace
}  // namespace qctest

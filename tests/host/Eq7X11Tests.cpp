// The equalizer's editor in a host's X11 window under a private Xvfb, driven
// as a Linux host drives it: the window handed over with message 0, IdleTick
// on the host's thread, input from xdotool, the screen read back.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/winsys/Cursor.h"
#include "platform/winsys/Headless.h"
#include "tests/XHost.h"
#include "tests/framework/CursorSetUnits.h"
#include "tests/host/EqSupport.h"

namespace {

constexpr int kW = 340, kH = 150;
constexpr int kHostX = 60, kHostY = 40;

// The editor's picture (message 35) as 0xRRGGBB, top-down.
std::vector<uint32_t> Picture(TTamberPlug* Plug) {
  std::vector<uint8_t> bytes(size_t(kW) * kH * 3);
  PreviewRecord rec{bytes.data(), kW, kH, 0, 0, 0};
  Plug->HandleMessage(pmEditorPicture, 0, reinterpret_cast<intptr_t>(&rec));
  std::vector<uint32_t> out;
  if (rec.Width != kW || rec.Height != kH) return out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint8_t* p = &bytes[size_t((kH - 1 - y) * kW + x) * 3];
      out.push_back(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16);
    }
  return out;
}

class Eq7X11 : public Eq7Fixture {
 protected:
  static void SetUpTestSuite() {
    X = new TXSession;
    X->Start();  // DISPLAY names the server before the module looks at a handle
  }
  static void TearDownTestSuite() {
    delete X;
    X = nullptr;
  }
  void SetUp() override {
    if (!X->Host.IsOpen()) GTEST_SKIP() << "Xvfb cannot start here";
    Eq7Fixture::SetUp();
    X->Host.ClearErrors();
    Plug = Create(Host, 1);
    HostWin = X->Host.MakeWindow(kHostX, kHostY, kW, kH);
  }
  void TearDown() override {
    if (!X->Host.IsOpen()) return;
    if (Plug) {
      Plug->HandleMessage(pmEditorWindow, 0, 0);
      Plug.reset();
    }
    X->Host.Destroy(HostWin);
    EXPECT_EQ(X->Host.Errors(), 0) << "an X error reached the host";
    Eq7Fixture::TearDown();
  }
  void Show(unsigned long Win) {
    Plug->HandleMessage(pmEditorWindow, 0, intptr_t(Win));
    Idle(5);
  }
  void Idle(int Ticks) {
    for (int i = 0; i < Ticks; ++i) {
      X->Host.Sync();
      Plug->IdleTick();
    }
  }
  // IdleTick as the host calls it, until Done or three seconds.
  template <class F>
  bool IdleUntil(F Done) {
    for (int i = 0; i < 1500 && !Done(); ++i) {
      Idle(1);
      usleep(2000);
    }
    return Done();
  }
  std::vector<THostCall> Edits(int32_t Index) const {
    std::vector<THostCall> out;
    for (const THostCall& c : Host.Calls())
      if (c.Op == THostOp::ParamEdited && c.Index == Index) out.push_back(c);
    return out;
  }
  // xdotool at a point of the editor.
  static std::string At(int x, int y) {
    return " mousemove " + std::to_string(kHostX + x) + " " + std::to_string(kHostY + y);
  }
  // Band i's slider, its handle at 0 dB (the form's geometry).
  static constexpr int kSliderX[7] = {29, 76, 124, 171, 219, 266, 314};
  static constexpr int kZeroY = 66;

  static inline TXSession* X = nullptr;
  TReferenceHost Host;
  TPlugPtr Plug;
  unsigned long HostWin = 0;
};

TEST_F(Eq7X11, TheEditorShowsItsPictureAndTakesWheelDragAndMenu) {
  Show(HostWin);
  const std::vector<uint32_t> want = Picture(Plug.get());
  ASSERT_EQ(want.size(), size_t(kW) * kH);
  std::vector<uint32_t> got;
  ASSERT_TRUE(IdleUntil([&] { return (got = X->Host.Pixels(HostWin, kW, kH)) == want; }))
      << "the host's window shows the editor's picture";
  TDesktopImage shot;
  shot.width = kW;
  shot.height = kH;
  for (uint32_t p : got) shot.pixels.push_back(p | 0xFF000000u);
  WriteImagePng(BuildDir() + "/x11-editor.png", shot);

  // The wheel steps band 5.
  Host.ClearCalls();
  ASSERT_EQ(X->Server.Run("xdotool" + At(kSliderX[4], kZeroY) + " click 4"), 0);
  ASSERT_TRUE(IdleUntil([&] { return !Edits(4).empty(); }));
  EXPECT_GT(Edits(4).back().Value, 0);

  // A drag up on band 1 raises it and reaches the host.
  ASSERT_EQ(X->Server.Run("xdotool" + At(kSliderX[0], kZeroY) + " mousedown 1" + At(kSliderX[0], kZeroY - 16) +
                          At(kSliderX[0], kZeroY - 36) + " mouseup 1"),
            0);
  ASSERT_TRUE(IdleUntil([&] { return !Edits(0).empty(); }));
  const int32_t raised = Edits(0).back().Value;
  EXPECT_GT(raised, 0);
  // After the drag (its press gave the host's window the focus) the wheel
  // still steps the band under the pointer.
  Host.ClearCalls();
  ASSERT_EQ(X->Server.Run("xdotool" + At(kSliderX[2], kZeroY) + " click 5"), 0);
  ASSERT_TRUE(IdleUntil([&] { return !Edits(2).empty(); })) << "the wheel after a drag";
  EXPECT_LT(Edits(2).back().Value, 0);

  // A right click opens the menu in a window of its own above the host's;
  // R ("&Reset") brings the slider back. The menu's loop runs inside IdleTick,
  // so the keys come from beside it, once the window is there.
  const std::vector<unsigned long> before = X->Host.TopLevels();
  std::atomic<bool> menuSeen{false}, menuAbove{false}, menuOverride{false};
  std::thread user([&] {
    TXHost watcher;
    if (!watcher.Open(X->Server.Name())) return;
    for (int i = 0; i < 2000 && !menuSeen; ++i) {
      std::vector<unsigned long> now = watcher.TopLevels();
      auto host = std::find(now.begin(), now.end(), HostWin);
      for (auto it = now.begin(); it != now.end(); ++it)
        if (std::find(before.begin(), before.end(), *it) == before.end() && watcher.Attributes(*it).Viewable) {
          menuSeen = true;
          menuAbove = it > host;
          menuOverride = watcher.Attributes(*it).OverrideRedirect;
        }
      if (!menuSeen) usleep(2000);
    }
    X->Server.Run(menuSeen ? "xdotool key r" : "xdotool key Escape");
  });
  ASSERT_EQ(X->Server.Run("xdotool" + At(kSliderX[0], kZeroY - 36) + " click 3"), 0);
  const bool reset = IdleUntil([&] { return !Edits(0).empty() && Edits(0).back().Value == 0; });
  user.join();
  EXPECT_TRUE(menuSeen) << "the menu is a window of its own";
  EXPECT_TRUE(menuAbove) << "above the host's";
  EXPECT_TRUE(menuOverride);
  EXPECT_TRUE(reset) << "R resets the slider";
}

TEST_F(Eq7X11, TheCursorOverASliderIsTheCursorSetsHand) {
  Show(HostWin);
  ASSERT_EQ(X->Server.Run("xdotool" + At(kSliderX[2], kZeroY)), 0);
  // The same set, made by the same units in this process from the fonts the
  // module finds beside itself.
  setenv(FontPathVariable, (BuildDir() + "/data/fonts").c_str(), 1);
  StartCursorSetUnits();
  TCursorImage hand;
  const bool made = GetCursorImage(Screen->Cursors(crHandPoint), &hand);
  StopCursorSetUnits();
  unsetenv(FontPathVariable);
  ASSERT_TRUE(made);
  auto isHand = [&] {
    TXHost::TCursorShot c = X->Host.Cursor();
    return c.Width == hand.width && c.Height == hand.height && c.HotX == hand.hotSpot.x &&
           c.HotY == hand.hotSpot.y && c.Pixels == hand.pixels;
  };
  if (X->Host.Cursor().Width == 0) GTEST_SKIP() << "no XFixes to read the pointer back";
  EXPECT_TRUE(IdleUntil(isHand));
}

TEST_F(Eq7X11, HidingAndShowingTwiceLeavesNoWindowAndTheHostsTeardownIsQuiet) {
  const int base = X->Host.CountWindows();
  for (int round = 0; round < 2; ++round) {
    Show(HostWin);
    EXPECT_EQ(X->Host.CountWindows(), base + 1);
    Plug->HandleMessage(pmEditorWindow, 0, 0);
    Idle(3);
    EXPECT_EQ(X->Host.CountWindows(), base);
  }
  // The host destroys its window with the editor inside, then tells us.
  Show(HostWin);
  X->Host.Destroy(HostWin);
  Idle(10);
  EXPECT_EQ(X->Host.Errors(), 0);
  Plug->HandleMessage(pmEditorWindow, 0, 0);
  Idle(3);
  // The editor lives on: shown again in a new window, it shows there.
  HostWin = X->Host.MakeWindow(kHostX, kHostY, kW, kH);
  Show(HostWin);
  const std::vector<uint32_t> want = Picture(Plug.get());
  EXPECT_TRUE(IdleUntil([&] { return X->Host.Pixels(HostWin, kW, kH) == want; }));
}

}  // namespace

// The bundle's UI in a host's X11 window under a private Xvfb, hosted the way
// an LV2 host embeds an X11 UI in X11: through suil, with the UI binary from
// the bundle's description, ui:parent, instance access, ui:resize and the
// idle interface; input from xdotool, the screen read back.
#include <suil/suil.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "host/PngFile.h"
#include "lv2/instance-access/instance-access.h"
#include "lv2/ui/ui.h"
#include "tests/XHost.h"
#include "tests/lv2/Lv2TestHost.h"

namespace {

constexpr int kHostX = 60, kHostY = 40, kHostW = 400, kHostH = 200;
constexpr int kW = 340, kH = 150;
// Band 1's slider, its handle at 0 dB (the editor form's geometry).
constexpr int kBand1X = 29, kZeroY = 66;

struct TUiHost {
  std::vector<std::pair<uint32_t, float>> Writes;
  int ResizeW = 0, ResizeH = 0;
};

void Write(SuilController C, uint32_t Port, uint32_t Size, uint32_t Format, const void* Buffer) {
  if (Format == 0 && Size == sizeof(float)) static_cast<TUiHost*>(C)->Writes.emplace_back(Port, *static_cast<const float*>(Buffer));
}

int Resize(LV2UI_Feature_Handle H, int W, int Ht) {
  static_cast<TUiHost*>(H)->ResizeW = W;
  static_cast<TUiHost*>(H)->ResizeH = Ht;
  return 0;
}

class Lv2Ui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    X = new TXSession;
    X->Start();
  }
  static void TearDownTestSuite() {
    delete X;
    X = nullptr;
  }
  void SetUp() override {
    if (!X->Host.IsOpen()) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_NE(World.Plugin, nullptr);
    LilvUIs* uis = lilv_plugin_get_uis(World.Plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
    ASSERT_NE(binary, nullptr);
    ASSERT_NE(bundle, nullptr);
    UiUri = lilv_node_as_uri(lilv_ui_get_uri(ui));
    UiBinary = binary;
    UiBundle = bundle;
    lilv_free(binary);
    lilv_free(bundle);
    lilv_uis_free(uis);
    Suil = suil_host_new(Write, nullptr, nullptr, nullptr);
    Eq = std::make_unique<TLv2Eq7>(World, 48000, false);
    Eq->Reserve(64);
    X->Host.ClearErrors();
    BaseWindows = X->Host.CountWindows();
    HostWin = X->Host.MakeWindow(kHostX, kHostY, kHostW, kHostH);
  }
  void TearDown() override {
    if (!X->Host.IsOpen()) return;
    if (Ui) suil_instance_free(Ui);
    Ui = nullptr;
    Eq.reset();
    if (HostWin) X->Host.Destroy(HostWin);
    if (Suil) suil_host_free(Suil);
    EXPECT_EQ(X->Host.Errors(), 0) << "an X error reached the host";
  }

  void Open() {
    LV2UI_Resize resize{&Host, Resize};
    LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(uintptr_t(HostWin))};
    LV2_Feature instance{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(Eq->Instance)};
    LV2_Feature resizeF{LV2_UI__resize, &resize};
    LV2_Feature idle{LV2_UI__idleInterface, nullptr};
    LV2_Feature map{LV2_URID__map, World.Urids.MapFeature()};
    const LV2_Feature* features[] = {&parent, &instance, &resizeF, &idle, &map, nullptr};
    Ui = suil_instance_new(Suil, &Host, LV2_UI__X11UI, kEq7Uri, UiUri.c_str(), LV2_UI__X11UI, UiBundle.c_str(),
                           UiBinary.c_str(), features);
    ASSERT_NE(Ui, nullptr);
    Widget = suil_instance_get_widget(Ui);
    IdleIface = static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(Ui, LV2_UI__idleInterface));
    ASSERT_NE(IdleIface, nullptr);
  }
  // The host's idle calls, until Done or three seconds.
  template <class F>
  bool IdleUntil(F Done) {
    for (int i = 0; i < 1500 && !Done(); ++i) {
      X->Host.Sync();
      IdleIface->idle(suil_instance_get_handle(Ui));
      usleep(2000);
    }
    return Done();
  }
  void Idle(int Ticks) {
    int n = 0;
    IdleUntil([&] { return ++n > Ticks; });
  }
  static std::string At(int x, int y) {
    return " mousemove " + std::to_string(kHostX + x) + " " + std::to_string(kHostY + y);
  }
  static inline TXSession* X = nullptr;
  TLv2World World;
  SuilHost* Suil = nullptr;
  std::string UiUri, UiBinary, UiBundle;
  std::unique_ptr<TLv2Eq7> Eq;
  TUiHost Host;
  SuilInstance* Ui = nullptr;
  SuilWidget Widget = nullptr;
  const LV2UI_Idle_Interface* IdleIface = nullptr;
  unsigned long HostWin = 0;
  int BaseWindows = 0;
};

TEST_F(Lv2Ui, TheEditorShowsInTheHostsWindowAndADragWritesThePort) {
  Open();
  EXPECT_EQ(Host.ResizeW, kW);
  EXPECT_EQ(Host.ResizeH, kH);
  ASSERT_NE(Widget, nullptr);
  const unsigned long editor = reinterpret_cast<uintptr_t>(Widget);
  EXPECT_EQ(X->Host.ParentOf(editor), HostWin) << "the widget is the editor's window inside the host's";

  // The editor draws: its window's pixels settle and are not all one colour.
  std::vector<uint32_t> shot, last;
  ASSERT_TRUE(IdleUntil([&] {
    last = shot;
    shot = X->Host.Pixels(HostWin, kHostW, kHostH);
    return !shot.empty() && shot == last &&
           std::count(shot.begin(), shot.end(), shot[size_t(kH / 2) * kHostW + kW / 2]) < int(shot.size()) * 9 / 10;
  }));
  // Beyond the editor the host's own window shows.
  EXPECT_NE(shot[size_t(kHostH - 5) * kHostW + kHostW - 5], shot[size_t(kZeroY) * kHostW + kBand1X]);

  // A drag up on band 1 becomes a write of its port, in dB.
  ASSERT_EQ(X->Server.Run("xdotool" + At(kBand1X, kZeroY) + " mousedown 1" + At(kBand1X, kZeroY - 16) +
                          At(kBand1X, kZeroY - 36) + " mouseup 1"),
            0);
  auto band1Writes = [&] {
    std::vector<float> v;
    for (auto [port, value] : Host.Writes)
      if (port == 4) v.push_back(value);
    return v;
  };
  ASSERT_TRUE(IdleUntil([&] { return !band1Writes().empty(); })) << "no port write came from the drag";
  const float raised = band1Writes().back();
  EXPECT_GT(raised, 0.0f);
  // The picture after the drag, band 1 raised, for a person to look at.
  Idle(10);
  std::vector<uint8_t> rgb;
  for (uint32_t p : X->Host.Pixels(HostWin, kHostW, kHostH)) rgb.insert(rgb.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  const std::vector<uint8_t> png = EncodePng(rgb.data(), kHostW, kHostH, 96);
  std::ofstream(Lv2BuildDir() + "/lv2-ui.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                                       std::streamsize(png.size()));

  EXPECT_LE(raised, 18.0f);
  for (auto [port, value] : Host.Writes) EXPECT_EQ(port, 4u) << "only band 1 was touched";
  // The level the editor showed as its hint reached the host's log.
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.1fdB\n", double(raised));
  EXPECT_NE(std::find(Eq->Log.begin(), Eq->Log.end(), std::string(shown)), Eq->Log.end()) << shown;

  // The host hands the written value to the plugin's port, as it does.
  Eq->Controls[0] = raised;
  std::vector<float> in(128, 0.25f), out(128);
  Eq->Run(in.data(), out.data(), 64);
  EXPECT_NE(out, in);
}

// A port event moves a slider without the edit coming back as a write; the
// screen changes where the slider is.
TEST_F(Lv2Ui, PortEventsMoveTheSlidersWithoutAWriteBack) {
  ASSERT_EQ(X->Server.Run("xdotool mousemove 5 5"), 0);  // no slider under the pointer lights up
  Open();
  std::vector<uint32_t> before, last;
  ASSERT_TRUE(IdleUntil([&] {
    last = before;
    before = X->Host.Pixels(HostWin, kW, kH);
    return !before.empty() && before == last;
  }));
  const float db = 12.0f;
  suil_instance_port_event(Ui, 4 + 2, sizeof db, 0, &db);
  std::vector<uint32_t> after;
  EXPECT_TRUE(IdleUntil([&] { return (after = X->Host.Pixels(HostWin, kW, kH)) != before; }))
      << "the slider of band 3 did not move";
  Idle(20);
  EXPECT_TRUE(Host.Writes.empty()) << "a port event came back as an edit";
  // Only the column of band 3 changed.
  int changedOutside = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      if (before[size_t(y) * kW + x] != after[size_t(y) * kW + x] && (x < 100 || x > 148)) ++changedOutside;
  EXPECT_EQ(changedOutside, 0);
}

TEST_F(Lv2Ui, ClosingTheUiTakesTheEditorOutOfTheHostsWindow) {
  for (int round = 0; round < 2; ++round) {
    Open();
    Idle(3);
    EXPECT_EQ(X->Host.CountWindows(), BaseWindows + 2) << "the host's window and the editor's";
    suil_instance_free(Ui);
    Ui = nullptr;
    X->Host.Sync();
    EXPECT_EQ(X->Host.CountWindows(), BaseWindows + 1);
  }
}

}  // namespace

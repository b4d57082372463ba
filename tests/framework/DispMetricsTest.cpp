/*
 * Checks how a density in PPI becomes the scales, line widths and rounded sizes of TDispMetrics,
 * how start-up picks densities, input type and clipping from stored values and the desktop, and
 * how frame period and smoothing are derived. Most start-up tests fill the fixture's values and
 * env, call Start, and read the outcome from the shared DispSettings and the metrics pointers. The
 * last test takes the same path through DispMetricsStartup, with a simulated desktop and settings
 * store as input. A start-up stays in force until DispMetricsCleanup, so a test that starts
 * several times has to clean up between runs.
 */
#include "controls/framework/QuickDispMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "controls/framework/QuickTimers.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Settings.h"

namespace {

TEST(DispMetrics, SetPPITable) {
  // The expected scale is ppi / 96 taken to the nearest quarter and held between 1 and 4, and
  // outPPI is that scale times 96. For example, 130 / 96 = 1.354 goes to 1.25 (120), while 133 /
  // 96 = 1.385 is past the midpoint 1.375 and goes to 1.5 (144). Line widths use whole pixels: 2.5
  // still gives 2, and the thin line reaches 2 only in the row with scale 4.
  struct Case { int ppi; float scale; int outPPI; int line, thin, intScale; } cases[] = {
      {96, 1.0f, 96, 1, 1, 1},    {120, 1.25f, 120, 1, 1, 1}, {144, 1.5f, 144, 1, 1, 1},
      {168, 1.75f, 168, 1, 1, 1}, {200, 2.0f, 192, 2, 1, 2},  {240, 2.5f, 240, 2, 1, 2},
      {288, 3.0f, 288, 3, 1, 3},  {50, 1.0f, 96, 1, 1, 1},    {1000, 4.0f, 384, 4, 2, 4},
      {130, 1.25f, 120, 1, 1, 1}, {133, 1.5f, 144, 1, 1, 1},
  };
  for (auto c : cases) {
    TDispMetrics m;
    m.SetPPI(c.ppi);
    SCOPED_TRACE(c.ppi);
    // Quarter steps have an exact binary form, so the scale can be compared exactly; its inverse,
    // such as 1 / 1.25, may not and gets a float tolerance.
    EXPECT_EQ(m.Scale, c.scale);
    EXPECT_EQ(m.PPI, c.outPPI);
    EXPECT_FLOAT_EQ(m.InvScale, 1.0f / c.scale);
    EXPECT_EQ(m.LineWidth, c.line);
    EXPECT_EQ(m.ThinLineWidth, c.thin);
    EXPECT_EQ(m.LineWidth2, c.line);
    EXPECT_EQ(m.ThinLineWidth2, c.thin);
    EXPECT_EQ(m.IntScale, c.intScale);
    // truePPI defaults to the unlimited, unrounded argument
    EXPECT_EQ(m.TruePPI, c.ppi);
  }
}

TEST(DispMetrics, RoundingRuleAndScaledValues) {
  // R(x) is the integer part except just below an integer.
  EXPECT_EQ(TDispMetrics::R(1.5), 1);
  EXPECT_EQ(TDispMetrics::R(1.99), 1);
  EXPECT_EQ(TDispMetrics::R(2.0), 2);
  // The small tolerance absorbs floating-point error, so a product that should be 2 but lands a
  // hair below it does not lose a pixel.
  EXPECT_EQ(TDispMetrics::R(1.99999999), 2);
  EXPECT_EQ(TDispMetrics::R(0.0), 0);
  // Rounding goes down, not towards zero, so negative values move away from it.
  EXPECT_EQ(TDispMetrics::R(-0.5), -1);

  TDispMetrics m;
  // The second argument keeps the true density apart from the one used for layout: 144 gives a
  // scale of 1.5 and 150 a true scale of 1.5625, so 10 units become 15 and 15.625.
  m.SetPPI(144, 150);
  EXPECT_EQ(m.ScaledRound(11), 16);    // 16.5 -> 16
  EXPECT_EQ(m.ScaledRound(10), 15);
  EXPECT_DOUBLE_EQ(m.ScaledFloat(3), 4.5);
  EXPECT_FLOAT_EQ(m.TrueScale, 150.0f / 96.0f);
  EXPECT_EQ(m.TrueScaledRound(96), 150);
  EXPECT_EQ(m.TrueScaledRound(10), 15);  // 15.625
  EXPECT_NEAR(m.Unscaled(3), 2.0, 1e-6);
  EXPECT_EQ(m.HalfLineScale, 1.0f);
}

// Runs start-up on made-up input and counts the hook calls it causes. Set values and env before
// Start, since they are read during that call.
struct StartupFixture : ::testing::Test {
  std::map<std::string, int> values;
  TDisplayEnvironment env;
  int reloads = 0, menuResets = 0, densityChanges = 0;
  // The hook lambdas capture nothing, so they reach the running test's counters through this
  // pointer.
  static StartupFixture* current;

  void SetUp() override {
    current = this;
    DispMetricsHooks.ReloadCursors = [] { ++current->reloads; };
    DispMetricsHooks.InputDeviceTypeChanged = [] { ++current->menuResets; };
    DispMetricsHooks.DensitiesChanged = [] { ++current->densityChanges; };
  }
  void TearDown() override {
    DispMetricsCleanup();
    // Puts back default hooks so that a later start-up does not count into a fixture that has been
    // destroyed.
    DispMetricsHooks = TDispMetricsHooks();
  }
  void Start() {
    // A missing name yields the default that start-up passes in, so a stored 0 is different from
    // no entry: "PPI flags" is 1 when absent but 0 when stored as 0.
    DispMetricsStartupFrom(env, [this](const char* name, int def) {
      auto it = values.find(name);
      return it == values.end() ? def : it->second;
    });
  }
};
StartupFixture* StartupFixture::current = nullptr;

TEST_F(StartupFixture, DefaultsWhenNothingIsStored) {
  Start();
  EXPECT_EQ(DispSettings.InputDeviceType, idtMouse);
  EXPECT_EQ(DispSettings.FancyAnimations, 2);
  EXPECT_EQ(DispSettings.SmoothingTime, 128);
  EXPECT_EQ(DispSettings.MenuTransparency, 1);
  EXPECT_EQ(DispSettings.CursorsPPI, 0);
  EXPECT_EQ(DispSettings.PPIFlags, 1);
  for (TDispMetrics* m : {DefaultMetrics, MainMetrics, PopupMetrics, ToolbarMetrics, RoundedMetrics}) {
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->PPI, 96);
  }
  EXPECT_TRUE(DispSettings.ClipNotice.empty());
  EXPECT_GE(reloads, 1);        // the cursor set follows the applied densities
  EXPECT_EQ(menuResets, 0);     // the type never changed
  EXPECT_GE(densityChanges, 1);
}

TEST_F(StartupFixture, SettingsAreReadOnceAndApplied) {
  values = {{"Fancy animations", 0}, {"Smoothing factor", 64}, {"Menu transparency", 0},
            {"Main PPI", 144},      {"Popups PPI", 120},     {"Toolbars PPI", 50},
            {"Cursors PPI", 192},   {"True PPI", 110}};
  env.DesktopHeight = 1080;  // limit 202: nothing clipped
  Start();
  EXPECT_EQ(DispSettings.FancyAnimations, 0);
  // The value stored under "Smoothing factor" is a time; the factor itself is worked out from it
  // and the frame interval.
  EXPECT_EQ(DispSettings.SmoothingTime, 64);
  EXPECT_EQ(DispSettings.MenuTransparency, 0);
  EXPECT_EQ(DispSettings.CursorsPPI, 192);
  EXPECT_EQ(MainMetrics->PPI, 144);
  EXPECT_EQ(MainMetrics->Scale, 1.5f);
  EXPECT_EQ(MainMetrics->LineWidth, 1);
  EXPECT_EQ(PopupMetrics->PPI, 120);
  EXPECT_EQ(ToolbarMetrics->PPI, 144);  // below 96: the main value
  EXPECT_EQ(RoundedMetrics->PPI, 192);  // (144 + 48) div 96 * 96
  EXPECT_EQ(MainMetrics->TruePPI, 110);
  EXPECT_EQ(DefaultMetrics->PPI, 96);
  EXPECT_TRUE(DispSettings.ClipNotice.empty());

  // A second start-up does nothing.
  values["Main PPI"] = 192;
  Start();
  EXPECT_EQ(MainMetrics->PPI, 144);
}

TEST_F(StartupFixture, SafetyLimitClipsAndStoresTheNotice) {
  // The limit is the desktop height * 96 div 512: 1080 gives 202, 768 gives 144 and 600 gives 112.
  // A density equal to the limit passes without a notice. A popups value of 0 takes the main
  // density.
  struct Case { int height, mainPPI, popups, wantMain, wantPopups; bool notice; } cases[] = {
      {1080, 144, 0, 144, 144, false},
      {768, 144, 0, 144, 144, false},  // limit exactly 144
      {768, 192, 0, 144, 144, true},
      {768, 0, 192, 96, 144, true},    // the popups density alone exceeds it
      {600, 0, 0, 96, 96, false},      // limit 112; the screen's 96 is fine
  };
  for (auto c : cases) {
    // Packs both inputs into one number for the failure message: 768192 is height 768 with a main
    // density of 192.
    SCOPED_TRACE(c.height * 1000 + c.mainPPI);
    values = {{"Main PPI", c.mainPPI}, {"Popups PPI", c.popups}};
    env.DesktopHeight = c.height;
    Start();
    EXPECT_EQ(MainMetrics->PPI, c.wantMain);
    EXPECT_EQ(PopupMetrics->PPI, c.wantPopups);
    EXPECT_EQ(DispSettings.ClipNotice, c.notice ? kScaleClippedNotice : "");
    DispMetricsCleanup();
  }
}

TEST_F(StartupFixture, RoundedAndTrueDensities) {
  struct Case { int main, rounded, truePPI; bool measured; int rawX, rawY; int wantRounded; float wantTrueScale; } cases[] = {
      {0, 150, 0, false, 0, 0, 192, 1.0f},           // 198 div 96 = 2
      {120, 0, 0, false, 0, 0, 96, 1.25f},           // true := main before rounding
      {130, 0, 0, false, 0, 0, 96, 130.0f / 96},     // main 130 is laid out at 120
      {0, 0, 0, true, 110, 120, 96, 115.0f / 96},    // the measured monitor density
      {0, 0, 0, true, 90, 100, 96, 1.0f},            // (x + y) not above 193: 96
      {0, 0, 0, true, 500, 500, 96, 400.0f / 96},    // at most 400
      {0, 0, 140, true, 110, 120, 96, 140.0f / 96},  // the stored value wins
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.main * 1000 + c.rounded);
    values = {{"Main PPI", c.main}, {"Rounded PPI", c.rounded}, {"True PPI", c.truePPI}};
    // The limit here is 270, above each main density in the table, so clipping does not affect the
    // results.
    env.DesktopHeight = 1440;
    env.RawDensityAvailable = c.measured;
    env.RawX = c.rawX;
    env.RawY = c.rawY;
    Start();
    EXPECT_EQ(RoundedMetrics->PPI, c.wantRounded);
    EXPECT_FLOAT_EQ(MainMetrics->TrueScale, c.wantTrueScale);
    DispMetricsCleanup();
  }
}

TEST_F(StartupFixture, ScreenDensityAppliesWhenAwareOrUnknown) {
  struct Case { bool queryAvailable, aware; int wantMain; } cases[] = {
      {false, false, 144}, {true, true, 144},
      // Not aware: the screen value still stands in for a main density below 96.
      {true, false, 144},
  };
  // No stored density competes with the screen's 144, and height 1080 puts the limit at 202, which
  // leaves it unclipped.
  for (auto c : cases) {
    env.ScreenPPI = 144;
    env.DesktopHeight = 1080;
    env.DpiAwareQueryAvailable = c.queryAvailable;
    env.DpiAware = c.aware;
    Start();
    EXPECT_EQ(MainMetrics->PPI, c.wantMain);
    EXPECT_EQ(PopupMetrics->PPI, 144);
    DispMetricsCleanup();
  }
}

TEST_F(StartupFixture, LineWeightsWithHalfScaleFlag) {
  // With the flag at 0, lines follow half the scale: 288 / 96 = 3 gives a line scale of 1.5 and a
  // width of 1. The second start leaves the flag out, so its default of 1 brings back the full 3.
  values = {{"Main PPI", 288}, {"PPI flags", 0}};
  env.DesktopHeight = 2160;
  Start();
  EXPECT_EQ(MainMetrics->Scale, 3.0f);
  EXPECT_EQ(MainMetrics->LineScale, 1.5f);
  EXPECT_EQ(MainMetrics->LineWidth, 1);
  DispMetricsCleanup();
  values = {{"Main PPI", 288}};
  Start();
  EXPECT_EQ(MainMetrics->LineScale, 3.0f);
  EXPECT_EQ(MainMetrics->LineWidth, 3);
}

TEST(DispMetrics, ControlColourToSurfaceColour) {
  // Control colours keep red in the lowest byte, surface colours keep blue there and add full
  // alpha. 3880753 is 0x3B3731, so its bytes swap to 0x31373B. The static_assert also requires the
  // conversion to work at compile time.
  static_assert(ControlColorToSurface(3880753) == 0xFF31373Bu);
  EXPECT_EQ(ControlColorToSurface(0x000000FF), 0xFFFF0000u);  // red
  EXPECT_EQ(ControlColorToSurface(0x00FF0000), 0xFF0000FFu);  // blue
  EXPECT_EQ(ControlColorToSurface(0x0000FF00), 0xFF00FF00u);
}

TEST(InputDevice, Detection) {
  // Integrated touch gives idtTouch while slate reads 0; at 1 the result falls back to the pen if
  // there is one, otherwise to the mouse. A touch device reporting 0 touches is given 2, while a
  // reported 10 is kept. Mouse and pen results carry 0.
  struct Case { int digitizer, tablet, slate, docked, touches; int type; int maxTouches; } cases[] = {
      {0, 0, 0, 0, 0, idtMouse, 0},
      {NID_INTEGRATED_TOUCH, 0, 0, 0, 0, idtTouch, 2},   // slate mode reads as "slate" when 0
      {NID_INTEGRATED_TOUCH, 0, 0, 0, 10, idtTouch, 10},
      {NID_INTEGRATED_TOUCH, 0, 1, 0, 0, idtMouse, 0},   // a laptop with its keyboard on
      {NID_INTEGRATED_TOUCH | NID_EXTERNAL_PEN, 0, 1, 0, 0, idtPen, 0},
      {NID_INTEGRATED_PEN, 0, 0, 0, 0, idtPen, 0},
      {0, 1, 0, 0, 0, idtPen, 0},
      {NID_EXTERNAL_TOUCH, 0, 0, 1, 0, idtMouse, 0},
  };
  for (auto c : cases) {
    auto d = DetectInputDevice(c.digitizer, c.tablet, c.slate, c.docked, c.touches);
    EXPECT_EQ(d.DetectedType, c.type) << c.digitizer << " " << c.slate;
    EXPECT_EQ(d.MaxTouches, c.maxTouches);
  }
}

TEST_F(StartupFixture, InputDeviceTypeStoredOrDetected) {
  env.DigitizerFlags = NID_INTEGRATED_TOUCH;
  Start();
  EXPECT_EQ(DispSettings.InputDeviceType, idtTouch);
  EXPECT_EQ(menuResets, 1);
  DispMetricsCleanup();

  // The digitizer flags still say touch, so getting the pen shows that the stored type wins over
  // detection.
  values = {{"Input device type", idtPen}};
  Start();
  EXPECT_EQ(DispSettings.InputDeviceType, idtPen);

  // Changing it reloads the cursors unless told to keep them, and resets the menus.
  int r = reloads, m = menuResets;
  // Compared with counts taken just before, because the start-ups above have already called the
  // hooks.
  SetInputDeviceType(idtMouse, true);
  EXPECT_EQ(reloads, r);
  EXPECT_EQ(menuResets, m + 1);
  SetInputDeviceType(idtTouch, false);
  EXPECT_EQ(reloads, r + 1);
  SetInputDeviceType(idtTouch, false);  // no change: nothing
  EXPECT_EQ(reloads, r + 1);
  EXPECT_EQ(menuResets, m + 2);
}

TEST(FramePeriod, FromCompositorOrDisplayMode) {
  // A positive result comes from the compositor's rate, a negative one is an estimate from the
  // display mode. The frames value adds to a base of one: 2 at 75 Hz is 3 * 13.33 = 40. At 144 Hz
  // the period is cut to 6 before doubling to 12. In the mode estimate, 240 Hz halves twice to 60,
  // while 200 stops at 100.
  struct Case { int frames; bool composited; uint32_t num, den; int hz; int want; } cases[] = {
      {0, true, 60, 1, 60, 16},
      {0, true, 240, 1, 240, 8},       // 4 doubled to 8
      {0, true, 144, 1, 144, 12},
      {0, true, 60000, 1001, 60, 16},
      {1, true, 60, 1, 60, 33},
      {0, true, 30, 1, 75, -13},       // 33 > 20: estimated from the mode instead
      {0, false, 0, 0, 200, -10},      // 200 -> 100 Hz
      {0, false, 0, 0, 60, -16},
      {0, false, 0, 0, 240, -16},      // 240 -> 120 -> 60
      {2, false, 0, 0, 75, -40},
      {0, false, 0, 0, 0, -16},        // nothing known
      {0, false, 0, 0, 30, -16},       // below 50 Hz is not trusted
      {1, false, 0, 0, 0, -33},
  };
  for (auto c : cases) {
    TCompositorRate rate{c.num, c.den};
    // A null rate stands for a desktop without a compositor, which leaves only the display mode to
    // go by.
    EXPECT_EQ(FramePeriodMsFrom(c.frames, c.composited ? &rate : nullptr, c.hz), c.want)
        << c.frames << " " << c.num << "/" << c.den << " " << c.hz;
  }
}

TEST(FrameInterval, SmoothingFactorFollowsIntervalAndTime) {
  DispSettings.SmoothingTime = 128;
  SetFrameIntervalMs(16);
  EXPECT_EQ(FrameIntervalMs(), 16);
  // The factor is the share of the remaining distance covered per frame, such that 1% is left
  // after 128 * 1.07421875 = 137.5 ms. At 16 ms a frame that is about 0.415; a time of 256 gives
  // about 0.235, and 0 reaches the target at once.
  EXPECT_NEAR(SmoothingFactor(), 1 - std::exp(std::log(0.01) * 16 / (128 * 1.07421875)), 1e-12);
  SetSmoothingTime(0);
  EXPECT_EQ(SmoothingFactor(), 1.0);
  SetSmoothingTime(256);
  EXPECT_LT(SmoothingFactor(), 0.3);  // longer time, slower approach
  EXPECT_GT(SmoothingFactor(), 0.2);
  // There is no fixture here to restore the shared settings, so the test does it.
  DispSettings = TDispSettings();
}

}  // namespace

namespace {

// The start-up as the module runs it: from the simulated desktop and the settings store.
TEST(DispMetricsStartup, ReadsTheDesktopAndTheSettingsStore) {
  TSettingsOverride store;
  SettingsWriteInteger(THive::CurrentUser, kGeneralSettingsKey, "Main PPI", 192);
  SettingsWriteInteger(THive::CurrentUser, kGeneralSettingsKey, "Rounded PPI", 150);
  SettingsWriteInteger(THive::CurrentUser, kGeneralSettingsKey, "Fancy animations", 1);
  TDesktopConfig cfg;
  cfg.Monitors[0].Bounds = {0, 0, 1366, 768};
  // The work area is shorter than the bounds on purpose of the check below: 728 would give a limit
  // of 136, so the expected 144 shows that the full height of 768 counts.
  cfg.Monitors[0].WorkArea = {0, 0, 1366, 728};
  cfg.Monitors[0].RawDpiX = 110;
  cfg.Monitors[0].RawDpiY = 120;
  cfg.MonitorDpiAvailable = true;
  cfg.ScreenPPI = 120;
  cfg.Digitizer = NID_INTEGRATED_TOUCH | NID_READY;
  cfg.MaximumTouches = 0;
  SetDesktopConfig(cfg);

  DispMetricsStartup();
  EXPECT_TRUE(DispMetricsStarted());
  EXPECT_EQ(MainMetrics->PPI, 144);  // 192 clipped to 768 * 96 div 512
  EXPECT_EQ(DispSettings.ClipNotice, "The GUI scaling factor has been clipped for safety on this desktop.");
  EXPECT_EQ(PopupMetrics->PPI, 144);
  // (150 + 48) div 96 * 96 = 192, which may lie above the limit of 144 that holds the main and
  // popups densities.
  EXPECT_EQ(RoundedMetrics->PPI, 192);
  // The mean of the measured 110 and 120 is used here, ahead of the main density.
  EXPECT_FLOAT_EQ(MainMetrics->TrueScale, 115.0f / 96);
  EXPECT_EQ(DispSettings.FancyAnimations, 1);
  EXPECT_EQ(DispSettings.InputDeviceType, idtTouch);
  EXPECT_EQ(DispSettings.Input.MaxTouches, 2);
  DispMetricsCleanup();

  // Nothing stored, the default desktop: everything at 96, a mouse.
  ResetDesktopConfig();
  SettingsDeleteKey(THive::CurrentUser, kGeneralSettingsKey);
  DispMetricsStartup();
  EXPECT_EQ(MainMetrics->PPI, 96);
  EXPECT_EQ(MainMetrics->TrueScale, 1.0f);
  EXPECT_EQ(DispSettings.InputDeviceType, idtMouse);
  EXPECT_TRUE(DispSettings.ClipNotice.empty());
  DispMetricsCleanup();
}

}  // namespace

/*
 * Checks the simulated desktop: screen metrics, display mode, pixel density, monitor geometry and
 * compositor timing. A test fills in a configuration, installs it as a whole and then asks the
 * Windows-style query functions, which must all tell the same story. The configuration is shared
 * by the whole process, so the fixture resets it before and after each test. The compositor test
 * also drives the virtual clock, because refresh counts are derived from the time.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/winsys/Clock.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Modules.h"
#include "platform/winsys/Window.h"

namespace {

class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDesktopConfig(); }
  void TearDown() override {
    ResetDesktopConfig();
    // Undoes the virtual mode set by the compositor test; for the other tests it changes nothing.
    SetClockMode(TClockMode::Real);
  }
};

TEST_F(DesktopTest, DefaultsGiveAMouseDesktopAt96PixelsPerInch) {
  const struct {
    int Index, Value;
  } metrics[] = {
      {SM_CXSCREEN, 1920}, {SM_CYSCREEN, 1080}, {SM_CXCURSOR, 32},  {SM_CYCURSOR, 32},
      {SM_TABLETPC, 0},    {SM_CONVERTIBLESLATEMODE, 0},            {SM_SYSTEMDOCKED, 0},
      {SM_MAXIMUMTOUCHES, 0}, {SM_DIGITIZER, 0}, {SM_CXFRAME, 0}, {SM_CMONITORS, 1},  {SM_CXVIRTUALSCREEN, 1920},
      {12345, 0},  // unknown index
  };
  for (const auto& m : metrics) EXPECT_EQ(GetSystemMetrics(m.Index), m.Value) << m.Index;
  EXPECT_EQ(GetScreenPixelsPerInch(), 96);
  // The low byte holds the major version, so the mask keeps the other parts of the number out of
  // the comparison.
  EXPECT_GE(GetVersion() & 0xFF, 6u);

  DEVMODE mode;
  ASSERT_TRUE(EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(mode.dmDisplayFrequency, 60u);
  EXPECT_EQ(mode.dmPelsHeight, 1080u);
  EXPECT_FALSE(EnumDisplaySettings("\\\\.\\DISPLAY7", ENUM_CURRENT_SETTINGS, &mode));

  // Starts as TRUE, so the FALSE checked below must have been written by the call. The cursor
  // shadow flag further down works the same way.
  BOOL on = TRUE;
  ASSERT_EQ(DwmIsCompositionEnabled(&on), S_OK);
  EXPECT_FALSE(on);
  DWM_TIMING_INFO info{};
  // The size must be filled in before the call; otherwise the answer would be about the bad size,
  // not about the disabled compositor.
  info.cbSize = sizeof info;
  EXPECT_EQ(DwmGetCompositionTimingInfo(nullptr, &info), DWM_E_COMPOSITIONDISABLED);

  // Both density queries are missing by default.
  EXPECT_EQ(LookupGetDpiForMonitor(), nullptr);
  EXPECT_EQ(LookupIsProcessDPIAware(), nullptr);
  // The general lookup by name must agree with the dedicated one and not offer the function
  // either.
  EXPECT_EQ(GetProcAddress(GetModuleHandle("shcore.dll"), "GetDpiForMonitor"), nullptr);

  BOOL shadow = TRUE;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETCURSORSHADOW, 0, &shadow, 0));
  EXPECT_FALSE(shadow);
  ANIMATIONINFO anim;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETANIMATION, sizeof anim, &anim, 0));
  EXPECT_EQ(anim.iMinAnimate, 0);
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  // The work area ends 40 rows above the bottom of the 1080-row screen.
  EXPECT_EQ(work, (RECT{0, 0, 1920, 1040}));
  EXPECT_FALSE(SystemParametersInfo(SPI_GETWORKAREA, 0, nullptr, 0));
}

TEST_F(DesktopTest, OverridesApplyAndResetRestoresDefaults) {
  // Starts from the current settings, so fields not named below keep their defaults.
  TDesktopConfig c = GetDesktopConfig();
  c.ScreenPPI = 144;
  c.CursorSize = 48;
  c.Digitizer = NID_INTEGRATED_TOUCH | NID_READY;
  c.MaximumTouches = 10;
  c.DisplayFrequency = 200;
  c.MonitorDpiAvailable = true;
  c.DpiAwareQueryAvailable = true;
  c.ProcessDpiAware = false;
  c.Monitors[0].RawDpiX = 150;
  c.Monitors[0].RawDpiY = 160;
  SetDesktopConfig(c);
  EXPECT_EQ(GetScreenPixelsPerInch(), 144);
  EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 48);
  EXPECT_EQ(GetSystemMetrics(SM_DIGITIZER), NID_INTEGRATED_TOUCH | NID_READY);
  EXPECT_EQ(GetSystemMetrics(SM_MAXIMUMTOUCHES), 10);
  DEVMODE mode;
  EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &mode);
  EXPECT_EQ(mode.dmDisplayFrequency, 200u);

  PFN_GetDpiForMonitor dpi = LookupGetDpiForMonitor();
  ASSERT_NE(dpi, nullptr);
  // Both ways of finding the function lead to the same address, and the module is found with or
  // without the ".dll" ending.
  EXPECT_EQ(reinterpret_cast<FARPROC>(dpi), GetProcAddress(GetModuleHandle("shcore"), "GetDpiForMonitor"));
  UINT x = 0, y = 0;
  const HMONITOR m = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTONULL);
  // The raw density comes from the monitor entry and may differ per axis, here 150 by 160. The
  // effective one follows ScreenPPI, here 144.
  ASSERT_EQ(dpi(m, MDT_RAW_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 150u);
  EXPECT_EQ(y, 160u);
  ASSERT_EQ(dpi(m, MDT_EFFECTIVE_DPI, &x, &y), S_OK);
  EXPECT_EQ(x, 144u);
  EXPECT_EQ(dpi(reinterpret_cast<HMONITOR>(99), MDT_RAW_DPI, &x, &y), E_INVALIDARG);
  ASSERT_NE(LookupIsProcessDPIAware(), nullptr);
  // The first pair of parentheses fetches the function, the second calls it.
  EXPECT_FALSE(LookupIsProcessDPIAware()());

  ANIMATIONINFO anim;
  anim.iMinAnimate = 1;
  ASSERT_TRUE(SystemParametersInfo(SPI_SETANIMATION, sizeof anim, &anim, 0));
  // Setting a system parameter writes through to the shared configuration, which the final reset
  // must then undo.
  EXPECT_TRUE(GetDesktopConfig().MinimizeAnimation);

  {
    TDesktopConfigScope scope;
    SetDesktopConfig(TDesktopConfig{});
    EXPECT_EQ(GetScreenPixelsPerInch(), 96);
  }
  EXPECT_EQ(GetScreenPixelsPerInch(), 144);  // the scope restored the override

  ResetDesktopConfig();
  EXPECT_EQ(GetScreenPixelsPerInch(), 96);
  EXPECT_EQ(GetSystemMetrics(SM_CXCURSOR), 32);
  EXPECT_EQ(LookupGetDpiForMonitor(), nullptr);
  EXPECT_FALSE(GetDesktopConfig().MinimizeAnimation);
}

// Appends each monitor with its rectangle to the vector whose address comes in as data. Returning
// TRUE asks for the enumeration to go on.
BOOL CollectMonitor(HMONITOR m, HDC, RECT* r, LPARAM data) {
  reinterpret_cast<std::vector<std::pair<HMONITOR, RECT>>*>(data)->push_back({m, *r});
  return TRUE;
}

TEST_F(DesktopTest, MonitorsByPointRectAndEnumeration) {
  TDesktopConfig c;
  // Two monitors side by side, the second only 1024 rows high, which leaves an area below it that
  // belongs to neither.
  c.Monitors = {TMonitorConfig{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 96, 96},
                TMonitorConfig{{1920, 0, 3200, 1024}, {1920, 0, 3200, 1024}, 96, 96}};
  SetDesktopConfig(c);
  const HMONITOR first = MonitorFromPoint(POINT{5, 5}, MONITOR_DEFAULTTONULL);
  // Right and bottom edges are exclusive: x = 1919 is still on the first monitor, x = 1920 already
  // on the second.
  const HMONITOR second = MonitorFromPoint(POINT{1920, 5}, MONITOR_DEFAULTTONULL);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(first, second);

  // The flags matter only for a point outside both monitors: they choose between null, the primary
  // and the nearest one.
  const struct {
    POINT P;
    DWORD Flags;
    HMONITOR Want;
  } points[] = {
      {{1919, 1079}, MONITOR_DEFAULTTONULL, first},
      {{3000, 1030}, MONITOR_DEFAULTTONULL, nullptr},  // below the second, outside both
      {{3000, 1030}, MONITOR_DEFAULTTOPRIMARY, first},
      {{3000, 1030}, MONITOR_DEFAULTTONEAREST, second},
      {{-50, 500}, MONITOR_DEFAULTTONEAREST, first},
  };
  for (const auto& p : points)
    EXPECT_EQ(MonitorFromPoint(p.P, p.Flags), p.Want) << p.P.x << "," << p.P.y << " flags " << p.Flags;

  // Covers 120 columns of the first monitor (1800 to 1920) and 180 of the second (1920 to 2100),
  // so the larger share decides.
  RECT mostlySecond{1800, 0, 2100, 100};
  EXPECT_EQ(MonitorFromRect(&mostlySecond, MONITOR_DEFAULTTONULL), second);
  RECT outside{4000, 0, 4100, 100};
  EXPECT_EQ(MonitorFromRect(&outside, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromRect(&outside, MONITOR_DEFAULTTONEAREST), second);

  MONITORINFO info;
  ASSERT_TRUE(GetMonitorInfo(second, &info));
  EXPECT_EQ(info.rcMonitor, (RECT{1920, 0, 3200, 1024}));
  EXPECT_EQ(info.dwFlags, 0u);
  ASSERT_TRUE(GetMonitorInfo(first, &info));
  EXPECT_EQ(info.rcWork, (RECT{0, 0, 1920, 1040}));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  // A wrong structure size makes the query fail even for a valid monitor.
  info.cbSize = 3;
  EXPECT_FALSE(GetMonitorInfo(first, &info));

  std::vector<std::pair<HMONITOR, RECT>> seen;
  // Straddles the border, so each monitor is reported with only its own part: 20 columns on the
  // first and 80 on the second.
  RECT clip{1900, 10, 2000, 20};
  ASSERT_TRUE(EnumDisplayMonitors(nullptr, &clip, &CollectMonitor, LPARAM(&seen)));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].second, (RECT{1900, 10, 1920, 20}));
  EXPECT_EQ(seen[1].second, (RECT{1920, 10, 2000, 20}));

  // A window belongs to the monitor holding most of it.
  WNDCLASS wc;
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "DesktopTestWindow";
  RegisterClass(&wc);
  // Spans x from 1800 to 2200, which puts 120 columns on the first monitor and 280 on the second.
  const HWND w = CreateWindowEx(0, "DesktopTestWindow", "", WS_POPUP, 1800, 100, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), second);
  DestroyWindow(w);
  // A destroyed window lies on no monitor, so the flag alone decides the answer.
  EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTONULL), nullptr);
  EXPECT_EQ(MonitorFromWindow(w, MONITOR_DEFAULTTOPRIMARY), first);

  // The smallest rectangle around both monitors: the width comes from the second, the height from
  // the first.
  EXPECT_EQ(DesktopBounds(), (RECT{0, 0, 3200, 1080}));
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);  // the primary
}

TEST_F(DesktopTest, CompositorTimingAt240HzFollowsTheClock) {
  // With time standing still the refresh counts can be checked as exact numbers.
  SetClockMode(TClockMode::Virtual, 1000);
  TDesktopConfig c;
  c.CompositionEnabled = true;
  c.DisplayFrequency = 240;
  SetDesktopConfig(c);

  // The record is packed: fields are read by value, never by reference.
  DWM_TIMING_INFO info{};
  info.cbSize = 100;
  EXPECT_EQ(DwmGetCompositionTimingInfo(nullptr, &info), E_INVALIDARG);
  info.cbSize = sizeof info;
  ASSERT_EQ(DwmGetCompositionTimingInfo(nullptr, &info), S_OK);
  EXPECT_EQ(info.rateRefresh.uiNumerator, 240u);
  EXPECT_EQ(info.rateRefresh.uiDenominator, 1u);
  EXPECT_EQ(uint64_t{info.qpcRefreshPeriod}, uint64_t(kPerformanceFrequency / 240));  // 41666 ticks
  // At 1000 ms exactly 240 blanks have passed; the next is the 241st.
  EXPECT_EQ(uint64_t{info.cRefresh}, 240u);
  // Adding 239 before dividing by 240 rounds up, so the blank is not placed before its true
  // moment.
  EXPECT_EQ(uint64_t{info.qpcVBlank}, (241 * uint64_t(kPerformanceFrequency) + 239) / 240);
  // What the frame-period estimate computes from the record: 1000 / 240.
  EXPECT_EQ(1000 * info.rateRefresh.uiDenominator / info.rateRefresh.uiNumerator, 4u);

  AdvanceVirtualClock(10);  // 2.4 refreshes later
  ASSERT_EQ(DwmGetCompositionTimingInfo(nullptr, &info), S_OK);
  int64_t now = 0;
  QueryPerformanceCounter(&now);
  // At 1010 ms, 1010 * 240 / 1000 = 242.4 refreshes have passed, and only whole ones count.
  EXPECT_EQ(uint64_t{info.cRefresh}, 242u);
  EXPECT_GT(uint64_t{info.qpcVBlank}, uint64_t(now));
  // The next blank lies ahead by at most one period. The extra tick allows for the period being
  // rounded down and the blank time up.
  EXPECT_LE(uint64_t{info.qpcVBlank} - uint64_t(now), uint64_t{info.qpcRefreshPeriod} + 1);

  // A fractional rate set directly.
  c.CompositorRateNumerator = 60000;
  c.CompositorRateDenominator = 1001;
  SetDesktopConfig(c);
  ASSERT_EQ(DwmGetCompositionTimingInfo(nullptr, &info), S_OK);
  // 60000 / 1001 is about 59.94 Hz. It takes precedence over DisplayFrequency, which is still 240
  // in c.
  EXPECT_EQ(uint64_t{info.qpcRefreshPeriod}, uint64_t(kPerformanceFrequency) * 1001 / 60000);
  // 1000 * 1001 / 60000 is 16.68, which integer division cuts to 16.
  EXPECT_EQ(1000 * info.rateRefresh.uiDenominator / info.rateRefresh.uiNumerator, 16u);
}

}  // namespace

/*
 * Turns what the desktop and the per-user settings say about pixel density into shared scale
 * objects, and picks the input device type. Start-up gathers an environment record and a settings
 * reader, and the core routine works from those two. Densities then pass through one function that
 * fills in missing values, limits them by the desktop height, updates the shared metrics and
 * notifies the hooks. The metrics exist between start-up and clean-up; applying densities outside
 * that span does nothing.
 */
#include "controls/framework/QuickDispMetrics.h"

#include <algorithm>

#include "controls/framework/QuickTimers.h"
#include "graphics/DIBmp.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Settings.h"

TDispSettings DispSettings;
TDispMetricsHooks DispMetricsHooks;
TDispMetrics* DefaultMetrics = nullptr;
TDispMetrics* MainMetrics = nullptr;
TDispMetrics* PopupMetrics = nullptr;
TDispMetrics* ToolbarMetrics = nullptr;
TDispMetrics* RoundedMetrics = nullptr;

namespace {
bool GStarted = false;
}

int32_t TDispMetrics::R(double x) { return RoundEven(x - 0.4999999701976776); }

void TDispMetrics::SetPPI(int32_t ppi, int32_t truePPI) {
  ppi = std::clamp(ppi, 96, 384);
  float s = float(ppi) / 96.0f;
  // 110 PPI is a scale of 1.146, which times 4 is 4.58, rounds to 5 and gives 1.25; 230 PPI is
  // 2.396 and gives 2.5.
  if (s < 2.0f)
    s = float(RoundEven(double(s) * 4.0)) / 4.0f;
  else
    s = float(RoundEven(double(s) * 2.0)) / 2.0f;
  Scale = s;
  // Derived back from the rounded scale so that the two agree: a request for 110 is stored as 120.
  PPI = RoundEven(double(s) * 96.0);
  InvScale = 1.0f / s;

  TruePPI = truePPI;
  TrueScale = float(truePPI) / 96.0f;

  // At a scale of 3 the line scale is 3 with bit 0 set and 1.5 without it.
  if (PPI == 96)
    LineScale = 1.0f;
  else if (DispSettings.PPIFlags & 1)
    LineScale = s;
  else
    LineScale = std::max(1.0f, s * 0.5f);

  LineWidth = R(LineScale);
  ThinLineWidth = std::max(1, R(double(LineScale) * 0.55));
  LineWidth2 = LineWidth;
  ThinLineWidth2 = ThinLineWidth;
  HalfLineScale = std::max(1.0f, LineScale * 0.5f);
  IntScale = R(Scale);
}

TInputDeviceInfo DetectInputDevice(int32_t digitizer, int32_t tabletPC, int32_t convertibleSlateMode,
                                   int32_t systemDocked, int32_t maximumTouches) {
  TInputDeviceInfo d;
  d.IntegratedTouch = (digitizer & NID_INTEGRATED_TOUCH) != 0;
  d.PenDigitizer = (digitizer & (NID_INTEGRATED_PEN | NID_EXTERNAL_PEN)) != 0;
  d.TabletPC = tabletPC != 0;
  d.SlateMode = convertibleSlateMode == 0;
  d.Docked = systemDocked != 0;
  // Zero from the convertible metric means slate mode, so an integrated touch screen with that
  // answer wins over pen and tablet.
  if (d.IntegratedTouch && d.SlateMode)
    d.DetectedType = idtTouch;
  else if (d.PenDigitizer || d.TabletPC)
    d.DetectedType = idtPen;
  else
    d.DetectedType = idtMouse;
  d.MaxTouches = maximumTouches;
  if (d.DetectedType == idtTouch && d.MaxTouches < 1) d.MaxTouches = 2;
  return d;
}

int32_t MeasuredDensity(int32_t rawX, int32_t rawY) {
  const int32_t sum = rawX + rawY;
  // A sum of 193 still gives 96, 194 gives 97, and 500 by 500 is cut to 400.
  return std::min(sum > 193 ? sum / 2 : 96, 400);
}

namespace {

void SetInputDeviceTypeImpl(int32_t type, bool reloadCursors, bool force) {
  const bool changed = type != DispSettings.InputDeviceType;
  // ApplyDensities forces this with an unchanged type, which reloads the cursors for the new
  // density but does not report a type change.
  if (!changed && !force) return;
  DispSettings.InputDeviceType = type;
  if (reloadCursors && DispMetricsHooks.ReloadCursors) DispMetricsHooks.ReloadCursors();
  if (changed && DispMetricsHooks.InputDeviceTypeChanged) DispMetricsHooks.InputDeviceTypeChanged();
}

}  // namespace

void SetInputDeviceType(int32_t type, bool keepCursors) { SetInputDeviceTypeImpl(type, !keepCursors, false); }

void SetSmoothingTime(int32_t ms) {
  DispSettings.SmoothingTime = ms;
  // The factor depends on both; the timer unit recomputes it from the stored interval.
  if (FrameIntervalMs() > 0) SetFrameIntervalMs(FrameIntervalMs());
}

void ApplyDensities(int32_t M, int32_t P, int32_t T, int32_t D, int32_t E) {
  if (!MainMetrics) return;  // before start-up there is nothing to apply to
  const TDesktopDensity& desk = DispSettings.Desktop;
  if (M < 96) M = std::max(desk.ScreenPPI, 96);
  if (P < 96) P = M;
  if (T < 96) T = M;
  // A scale the desktop cannot show would leave no room for a usable window.
  const int32_t L = desk.DesktopHeight * 96 / 512;
  // A desktop 1080 high gives a limit of 202, which SetPPI then rounds to 192.
  if (M > L || P > L || T > L) {
    M = std::min(M, L);
    P = std::min(P, L);
    T = std::min(T, L);
    DispSettings.ClipNotice = kScaleClippedNotice;
  }
  if (E < 96) E = desk.MeasuredPPI > 0 ? desk.MeasuredPPI : M;
  MainMetrics->SetPPI(M, E);
  PopupMetrics->SetPPI(P, E);
  ToolbarMetrics->SetPPI(T, E);
  // Rounded to a whole multiple of 96: 143 gives 96 and 144 gives 192.
  RoundedMetrics->SetPPI(((D >= 96 ? D : M) + 48) / 96 * 96, E);
  // Cursor sizes follow the density.
  SetInputDeviceTypeImpl(DispSettings.InputDeviceType, true, true);
  // Engines raise their curve quality on dense screens; pooled scratch
  // surfaces were sized for the old densities.
  SetDIBEngineTruePPI(E);
  ClearScratchDIBs();
  if (DispMetricsHooks.DensitiesChanged) DispMetricsHooks.DensitiesChanged();
}

void DispMetricsStartupFrom(const TDisplayEnvironment& env, const TSettingsReader& read) {
  if (GStarted) return;
  GStarted = true;
  DispSettings = TDispSettings();
  DefaultMetrics = new TDispMetrics;
  MainMetrics = new TDispMetrics;
  PopupMetrics = new TDispMetrics;
  ToolbarMetrics = new TDispMetrics;
  RoundedMetrics = new TDispMetrics;

  DispSettings.Input = DetectInputDevice(env.DigitizerFlags, env.TabletPC, env.ConvertibleSlateMode,
                                         env.SystemDocked, env.MaximumTouches);

  TDesktopDensity& desk = DispSettings.Desktop;
  desk.ScreenPPI = env.ScreenPPI;
  desk.DesktopHeight = env.DesktopHeight;
  desk.MeasuredPPI = env.RawDensityAvailable && env.HasMonitor ? MeasuredDensity(env.RawX, env.RawY) : 0;

  // When awareness cannot be queried it is assumed. The screen density is applied here first, and
  // the stored settings are applied over it below.
  if (!env.DpiAwareQueryAvailable || env.DpiAware) {
    const int32_t s = env.ScreenPPI;
    ApplyDensities(s, s, s, s, s);
  }

  // The detected type is just the default; a stored value wins. Cursors are kept because
  // ApplyDensities reloads them at the end.
  SetInputDeviceType(read("Input device type", DispSettings.Input.DetectedType), true);
  DispSettings.FancyAnimations = read("Fancy animations", 2);
  SetSmoothingTime(read("Smoothing factor", 128));
  DispSettings.MenuTransparency = read("Menu transparency", 1);
  DispSettings.MainPPI = read("Main PPI", 0);
  DispSettings.PopupsPPI = read("Popups PPI", 0);
  DispSettings.ToolbarsPPI = read("Toolbars PPI", 0);
  DispSettings.CursorsPPI = read("Cursors PPI", 0);
  DispSettings.RoundedPPI = read("Rounded PPI", 0);
  DispSettings.TruePPI = read("True PPI", 0);
  // Must be stored before the densities are applied, since SetPPI reads it to choose the line
  // scale.
  DispSettings.PPIFlags = read("PPI flags", 1);
  ApplyDensities(DispSettings.MainPPI, DispSettings.PopupsPPI, DispSettings.ToolbarsPPI,
                 DispSettings.RoundedPPI, DispSettings.TruePPI);
}

namespace {

BOOL FirstMonitorProc(HMONITOR monitor, HDC, RECT*, LPARAM data) {
  *reinterpret_cast<HMONITOR*>(data) = monitor;
  return FALSE;
}

}  // namespace

void DispMetricsStartup() {
  if (GStarted) return;
  TDisplayEnvironment env;
  env.ScreenPPI = GetScreenPixelsPerInch();
  env.DesktopHeight = GetSystemMetrics(SM_CYSCREEN);
  HMONITOR first = nullptr;
  EnumDisplayMonitors(nullptr, nullptr, FirstMonitorProc, reinterpret_cast<LPARAM>(&first));
  env.HasMonitor = first != nullptr;
  if (PFN_GetDpiForMonitor getDpi = LookupGetDpiForMonitor(); getDpi && first) {
    UINT x = 0, y = 0;
    if (getDpi(first, MDT_RAW_DPI, &x, &y) == S_OK) {
      env.RawDensityAvailable = true;
      env.RawX = int32_t(x);
      env.RawY = int32_t(y);
    }
  }
  if (PFN_IsProcessDPIAware aware = LookupIsProcessDPIAware()) {
    env.DpiAwareQueryAvailable = true;
    env.DpiAware = aware() != 0;
  }
  env.DigitizerFlags = GetSystemMetrics(SM_DIGITIZER);
  env.TabletPC = GetSystemMetrics(SM_TABLETPC);
  env.ConvertibleSlateMode = GetSystemMetrics(SM_CONVERTIBLESLATEMODE);
  env.SystemDocked = GetSystemMetrics(SM_SYSTEMDOCKED);
  env.MaximumTouches = GetSystemMetrics(SM_MAXIMUMTOUCHES);

  // The key must outlive the reader below, which holds a reference to it. Without the key or the
  // value, the default is answered.
  const std::optional<TSettingsKey> key = TSettingsKey::Open(THive::CurrentUser, kGeneralSettingsKey);
  DispMetricsStartupFrom(env, [&key](const char* name, int32_t def) {
    if (!key) return def;
    return key->ReadInteger(name).value_or(def);
  });
}

void DispMetricsCleanup() {
  for (TDispMetrics** m : {&DefaultMetrics, &MainMetrics, &PopupMetrics, &ToolbarMetrics, &RoundedMetrics}) {
    delete *m;
    *m = nullptr;
  }
  // The hooks are left wired, so a later start-up still reaches them.
  DispSettings = TDispSettings();
  GStarted = false;
}

bool DispMetricsStarted() { return GStarted; }

/*
 * Answers monitor, density, metric, display-mode and compositor queries from one stored
 * configuration. The lookups take a copy through Snapshot and work on it after the mutex is
 * released, while the setters replace or edit the stored one. Monitor handles are list positions
 * plus one, so each use is checked against the current list. Compositor timing is computed from
 * the performance counter, so it stands still along with a virtual clock.
 */
#include "platform/winsys/Desktop.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/winsys/Clock.h"
#include "platform/winsys/Window.h"

namespace {

// No configuration means the default one: nothing is made before the first
// change, and the unit's clean-up frees what a change made.
struct TDesktopState {
  std::mutex Mutex;
  std::optional<TDesktopConfig> Config;
  // Call with Mutex held. The first change stores a default configuration, which the caller then
  // edits in place.
  TDesktopConfig& Changed() { return Config ? *Config : Config.emplace(); }
};
TDesktopState gDesktop;

// Guarantees at least one monitor, which the callers rely on when they read Monitors[0]. It locks
// the mutex itself, so it must not be called by code that already holds it.
TDesktopConfig Snapshot() {
  std::lock_guard lock(gDesktop.Mutex);
  TDesktopConfig c = gDesktop.Config.value_or(TDesktopConfig{});
  if (c.Monitors.empty()) c.Monitors.push_back(TMonitorConfig{});
  return c;
}

// The offset of one keeps null free to mean "no monitor": the primary is handle 1.
HMONITOR HandleOf(size_t index) { return reinterpret_cast<HMONITOR>(uintptr_t(index + 1)); }

// Index of a monitor handle in c, or -1.
int IndexOf(const TDesktopConfig& c, HMONITOR m) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(m);
  if (v == 0 || v > c.Monitors.size()) return -1;
  return int(v - 1);
}

// Right and bottom edges are outside: a monitor spanning 0 to 1920 holds x = 1919 but not x =
// 1920, which belongs to a neighbour starting there.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  // Separate rectangles give crossed edges. Without the reset, a negative width times a negative
  // height would look like a positive area to MonitorFromRect.
  if (r.IsEmpty()) return RECT{};
  return r;
}

// Squared distance from a point to the nearest pixel of a rectangle.
int64_t Distance2(const RECT& r, POINT p) {
  // The last pixel inside is right - 1, so with right = 1920 a point at x = 1925 is 6 away. The
  // square root is not needed, as distances are only compared.
  const int64_t dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - (r.right - 1) : 0;
  const int64_t dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - (r.bottom - 1) : 0;
  return dx * dx + dy * dy;
}

// Gap between two rectangles (0 when they touch or overlap), squared.
int64_t Distance2(const RECT& a, const RECT& b) {
  // Where the rectangles overlap on an axis both differences are zero or less, so that axis adds
  // nothing. The 64-bit operands keep far-apart coordinates from overflowing.
  const int64_t dx = std::max<int64_t>({0, int64_t(b.left) - (a.right - 1), int64_t(a.left) - (b.right - 1)});
  const int64_t dy = std::max<int64_t>({0, int64_t(b.top) - (a.bottom - 1), int64_t(a.top) - (b.bottom - 1)});
  return dx * dx + dy * dy;
}

// Decides what to answer when no monitor is hit. The caller supplies the distance measure, so
// points and rectangles share this code. The strict comparison lets the earlier monitor win a tie,
// and unknown flags act like MONITOR_DEFAULTTONULL.
template <class DistanceTo>
HMONITOR Fallback(const TDesktopConfig& c, DWORD flags, DistanceTo distance) {
  if (flags == MONITOR_DEFAULTTOPRIMARY) return HandleOf(0);
  if (flags != MONITOR_DEFAULTTONEAREST) return nullptr;
  size_t best = 0;
  int64_t bestD = INT64_MAX;
  for (size_t i = 0; i < c.Monitors.size(); ++i) {
    const int64_t d = distance(c.Monitors[i].Bounds);
    if (d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return HandleOf(best);
}

RECT UnionOfBounds(const TDesktopConfig& c) {
  // Starts from a real monitor and not from zeros, which would wrongly pull the origin into a
  // desktop lying elsewhere.
  RECT u = c.Monitors[0].Bounds;
  for (const TMonitorConfig& m : c.Monitors) {
    u.left = std::min(u.left, m.Bounds.left);
    u.top = std::min(u.top, m.Bounds.top);
    u.right = std::max(u.right, m.Bounds.right);
    u.bottom = std::max(u.bottom, m.Bounds.bottom);
  }
  return u;
}

}  // namespace

TDesktopConfig GetDesktopConfig() {
  std::lock_guard lock(gDesktop.Mutex);
  // Answers the configuration as stored: unlike Snapshot, it leaves an empty monitor list empty.
  return gDesktop.Config.value_or(TDesktopConfig{});
}

void SetDesktopConfig(const TDesktopConfig& config) {
  std::lock_guard lock(gDesktop.Mutex);
  gDesktop.Config = config;
}

void ResetDesktopConfig() {
  std::lock_guard lock(gDesktop.Mutex);
  gDesktop.Config.reset();
}

void DesktopCleanup() { ResetDesktopConfig(); }

HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  // If configured monitors overlap, the first one in the list that holds the point is taken.
  const TDesktopConfig c = Snapshot();
  for (size_t i = 0; i < c.Monitors.size(); ++i)
    if (Contains(c.Monitors[i].Bounds, pt)) return HandleOf(i);
  return Fallback(c, flags, [&](const RECT& r) { return Distance2(r, pt); });
}

HMONITOR MonitorFromRect(const RECT* rect, DWORD flags) {
  if (!rect) return nullptr;
  // An empty rectangle has no area to compare, so the loop below could never choose a monitor for
  // it.
  if (rect->IsEmpty()) return MonitorFromPoint(POINT{rect->left, rect->top}, flags);
  const TDesktopConfig c = Snapshot();
  int64_t bestArea = 0;
  HMONITOR best = nullptr;
  for (size_t i = 0; i < c.Monitors.size(); ++i) {
    const RECT r = Intersect(c.Monitors[i].Bounds, *rect);
    const int64_t area = int64_t(r.Width()) * r.Height();
    // Strictly greater, so equal shares go to the earlier monitor and a monitor without overlap is
    // never chosen.
    if (area > bestArea) {
      bestArea = area;
      best = HandleOf(i);
    }
  }
  if (best) return best;
  return Fallback(c, flags, [&](const RECT& r) { return Distance2(r, *rect); });
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  RECT r;
  // Without a window rectangle there is nothing to measure from, so the nearest-monitor flag also
  // answers the primary.
  if (!hwnd || !GetWindowRect(hwnd, &r)) return flags == MONITOR_DEFAULTTONULL ? nullptr : HandleOf(0);
  return MonitorFromRect(&r, flags);
}

BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info) {
  if (!info || info->cbSize != sizeof(MONITORINFO)) return FALSE;
  const TDesktopConfig c = Snapshot();
  const int i = IndexOf(c, monitor);
  if (i < 0) return FALSE;
  info->rcMonitor = c.Monitors[size_t(i)].Bounds;
  info->rcWork = c.Monitors[size_t(i)].WorkArea;
  info->dwFlags = i == 0 ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

BOOL EnumDisplayMonitors(HDC, const RECT* clip, MONITORENUMPROC proc, LPARAM data) {
  if (!proc) return FALSE;
  const TDesktopConfig c = Snapshot();
  for (size_t i = 0; i < c.Monitors.size(); ++i) {
    // The callback gets the address of this local copy and may change it freely. No lock is held
    // during the call, so it may also query or change the configuration; the loop carries on with
    // its own snapshot.
    RECT r = clip ? Intersect(c.Monitors[i].Bounds, *clip) : c.Monitors[i].Bounds;
    if (r.IsEmpty()) continue;
    if (!proc(HandleOf(i), nullptr, &r, data)) break;
  }
  // TRUE even when the callback ended the enumeration early.
  return TRUE;
}

RECT DesktopBounds() { return UnionOfBounds(Snapshot()); }
RECT DesktopWorkArea() { return Snapshot().Monitors[0].WorkArea; }
int GetScreenPixelsPerInch() { return Snapshot().ScreenPPI; }

HRESULT GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY) {
  if (!dpiX || !dpiY) return E_INVALIDARG;
  const TDesktopConfig c = Snapshot();
  const int i = IndexOf(c, monitor);
  if (i < 0 || type < MDT_EFFECTIVE_DPI || type > MDT_RAW_DPI) return E_INVALIDARG;
  // Only the raw type varies by monitor; the other two answer the one screen-wide density.
  if (type == MDT_RAW_DPI) {
    *dpiX = c.Monitors[size_t(i)].RawDpiX;
    *dpiY = c.Monitors[size_t(i)].RawDpiY;
  } else {
    *dpiX = *dpiY = UINT(c.ScreenPPI);
  }
  return S_OK;
}

BOOL IsProcessDPIAware() { return Snapshot().ProcessDpiAware ? TRUE : FALSE; }

PFN_GetDpiForMonitor LookupGetDpiForMonitor() {
  return Snapshot().MonitorDpiAvailable ? &GetDpiForMonitor : nullptr;
}

PFN_IsProcessDPIAware LookupIsProcessDPIAware() {
  return Snapshot().DpiAwareQueryAvailable ? &IsProcessDPIAware : nullptr;
}

BOOL LogicalToPhysicalPoint(HWND, POINT* pt) { return pt ? TRUE : FALSE; }
BOOL PhysicalToLogicalPoint(HWND, POINT* pt) { return pt ? TRUE : FALSE; }

int GetSystemMetrics(int index) {
  const TDesktopConfig c = Snapshot();
  const TMonitorConfig& primary = c.Monitors[0];
  switch (index) {
    case SM_CXSCREEN: return primary.Bounds.Width();
    case SM_CYSCREEN: return primary.Bounds.Height();
    case SM_CXFULLSCREEN: return primary.WorkArea.Width();
    case SM_CYFULLSCREEN: return primary.WorkArea.Height();
    case SM_CXCURSOR:
    case SM_CYCURSOR: return c.CursorSize;
    case SM_CXSIZEFRAME:
    case SM_CYSIZEFRAME: return c.SizingFrame;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return c.DoubleClickSize;
    case SM_CXDRAG:
    case SM_CYDRAG: return c.DragThreshold;
    // The origin can be negative: with monitors at -1280 to 0 and 0 to 1920, the left edge is
    // -1280 and the width 3200.
    case SM_XVIRTUALSCREEN: return UnionOfBounds(c).left;
    case SM_YVIRTUALSCREEN: return UnionOfBounds(c).top;
    case SM_CXVIRTUALSCREEN: return UnionOfBounds(c).Width();
    case SM_CYVIRTUALSCREEN: return UnionOfBounds(c).Height();
    case SM_CMONITORS: return int(c.Monitors.size());
    case SM_TABLETPC: return c.TabletPC;
    case SM_DIGITIZER: return c.Digitizer;
    case SM_MAXIMUMTOUCHES: return c.MaximumTouches;
    case SM_CONVERTIBLESLATEMODE: return c.ConvertibleSlateMode;
    case SM_SYSTEMDOCKED: return c.SystemDocked;
    default: return 0;
  }
}

BOOL SystemParametersInfo(UINT action, UINT, void* pvParam, UINT) {
  switch (action) {
    case SPI_GETWORKAREA:
      if (!pvParam) return FALSE;
      *static_cast<RECT*>(pvParam) = DesktopWorkArea();
      return TRUE;
    case SPI_GETCURSORSHADOW:
      if (!pvParam) return FALSE;
      *static_cast<BOOL*>(pvParam) = Snapshot().CursorShadow ? TRUE : FALSE;
      return TRUE;
    // The pointer itself is the value: null turns the shadow off, anything else turns it on, and
    // it is never followed.
    case SPI_SETCURSORSHADOW: {
      std::lock_guard lock(gDesktop.Mutex);
      gDesktop.Changed().CursorShadow = pvParam != nullptr;
      return TRUE;
    }
    case SPI_GETANIMATION: {
      auto* info = static_cast<ANIMATIONINFO*>(pvParam);
      if (!info || info->cbSize != sizeof(ANIMATIONINFO)) return FALSE;
      info->iMinAnimate = Snapshot().MinimizeAnimation ? 1 : 0;
      return TRUE;
    }
    case SPI_SETANIMATION: {
      auto* info = static_cast<const ANIMATIONINFO*>(pvParam);
      if (!info || info->cbSize != sizeof(ANIMATIONINFO)) return FALSE;
      // Taken after the checks, so a rejected call neither locks nor creates a stored
      // configuration.
      std::lock_guard lock(gDesktop.Mutex);
      gDesktop.Changed().MinimizeAnimation = info->iMinAnimate != 0;
      return TRUE;
    }
    default: return FALSE;
  }
}

DWORD GetVersion() {
  const TDesktopConfig c = Snapshot();
  // Version 10.0 gives 0x000A and 6.1 would give 0x0106.
  return (c.OsMajorVersion & 0xFF) | ((c.OsMinorVersion & 0xFF) << 8);
}

BOOL EnumDisplaySettings(const char* device, DWORD modeNum, DEVMODE* mode) {
  // A named device is refused, as is any mode number past the single mode offered.
  if (!mode || (device && *device) || (modeNum != ENUM_CURRENT_SETTINGS && modeNum != 0)) return FALSE;
  const TDesktopConfig c = Snapshot();
  mode->dmPelsWidth = DWORD(c.Monitors[0].Bounds.Width());
  mode->dmPelsHeight = DWORD(c.Monitors[0].Bounds.Height());
  mode->dmBitsPerPel = c.BitsPerPixel;
  mode->dmDisplayFrequency = c.DisplayFrequency;
  return TRUE;
}

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
  if (!enabled) return E_INVALIDARG;
  *enabled = Snapshot().CompositionEnabled ? TRUE : FALSE;
  return S_OK;
}

HRESULT DwmGetCompositionTimingInfo(HWND, DWM_TIMING_INFO* info) {
  if (!info || info->cbSize != sizeof(DWM_TIMING_INFO)) return E_INVALIDARG;
  const TDesktopConfig c = Snapshot();
  if (!c.CompositionEnabled) return DWM_E_COMPOSITIONDISABLED;
  uint64_t num = c.CompositorRateNumerator, den = c.CompositorRateDenominator;
  // A rate with either part zero is replaced as a whole by the display frequency over 1; if that
  // is zero too, the call fails before any division.
  if (num == 0 || den == 0) {
    num = c.DisplayFrequency;
    den = 1;
  }
  if (num == 0) return E_FAIL;
  int64_t now = 0;
  QueryPerformanceCounter(&now);
  // Blank k falls at ceil(k * F * den / num) counter ticks.
  using u128 = unsigned __int128;
  // Kept multiplied by num so that no fraction is lost: at 60 Hz a period is 166,666.67 ticks,
  // which whole ticks cannot hold. The 128-bit type leaves room for counter times rate.
  const u128 ticksPerRefreshTimesNum = u128(kPerformanceFrequency) * den;
  // At 60/1 and counter 200,000 this gives 12,000,000 / 10,000,000, so 1 blank has passed. The
  // next is number 2, at 20,000,000 / 60 rounded up: tick 333,334, which is after now.
  const u128 blanksSoFar = u128(uint64_t(now)) * num / ticksPerRefreshTimesNum;
  const u128 next = blanksSoFar + 1;
  const u128 vblank = (next * ticksPerRefreshTimesNum + num - 1) / num;

  // Clears everything behind cbSize, so the fields not set below read as zero and the caller's
  // size stays intact.
  std::memset(reinterpret_cast<char*>(info) + sizeof(info->cbSize), 0, sizeof(DWM_TIMING_INFO) - sizeof(info->cbSize));
  info->rateRefresh = {uint32_t(num), uint32_t(den)};
  info->rateCompose = info->rateRefresh;
  // Rounded down, 166,666 at 60 Hz, so adding it repeatedly drifts behind the blanks that
  // qpcVBlank reports.
  info->qpcRefreshPeriod = uint64_t(ticksPerRefreshTimesNum / num);
  info->qpcVBlank = uint64_t(vblank);
  info->cRefresh = uint64_t(blanksSoFar);
  // Composition is tied to the blanks: same next time and same count, one frame per refresh.
  info->qpcCompose = uint64_t(vblank);
  info->cFrame = uint64_t(blanksSoFar);
  return S_OK;
}

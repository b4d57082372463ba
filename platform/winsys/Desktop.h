#pragma once
// The simulated desktop configuration: monitors, work areas, pixel density,
// system metrics and parameters, the display mode and the compositor. Every
// answer is configurable by tests (DesktopConfig) and resettable to the
// defaults: one 1920 x 1080 monitor whose work area leaves a 40-pixel task
// bar at the bottom, 96 pixels per inch, 60 Hz, compositor off, no touch or
// pen digitizer, and neither the per-monitor density query nor the
// density-awareness query offered. Thread-safe.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/winsys/WinTypes.h"

using HRESULT = int32_t;
// The host-interface declarations define S_OK too; whichever header comes
// first defines it, under this shared guard.
#ifndef TAMBER_HRESULT_S_OK_DEFINED
#define TAMBER_HRESULT_S_OK_DEFINED
inline constexpr HRESULT S_OK = 0;
#endif
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
inline constexpr HRESULT E_FAIL = int32_t(0x80004005u);
inline constexpr HRESULT DWM_E_COMPOSITIONDISABLED = int32_t(0x80263001u);

// ---- Configuration ----
struct TMonitorConfig {
  RECT Bounds{0, 0, 1920, 1080};
  RECT WorkArea{0, 0, 1920, 1040};
  // Raw (physical) density answered by the per-monitor query.
  UINT RawDpiX = 96, RawDpiY = 96;
};

struct TDesktopConfig {
  // The first monitor is the primary one. An empty list is treated as the
  // default monitor.
  std::vector<TMonitorConfig> Monitors{TMonitorConfig{}};
  int ScreenPPI = 96;                    // logical pixels per inch (LOGPIXELSX/Y)
  bool MonitorDpiAvailable = false;      // false: the per-monitor query is missing
  bool DpiAwareQueryAvailable = false;   // false: the awareness query is missing
  bool ProcessDpiAware = true;           // its answer when available
  // System metrics.
  int CursorSize = 32;                   // SM_CXCURSOR, SM_CYCURSOR
  int SizingFrame = 0;                   // SM_CXSIZEFRAME, SM_CYSIZEFRAME
  int DragThreshold = 4;                 // SM_CXDRAG, SM_CYDRAG
  int DoubleClickSize = 4;               // SM_CXDOUBLECLK, SM_CYDOUBLECLK
  int TabletPC = 0;                      // SM_TABLETPC
  int ConvertibleSlateMode = 0;          // SM_CONVERTIBLESLATEMODE (0 reads as "slate")
  int SystemDocked = 0;                  // SM_SYSTEMDOCKED
  int MaximumTouches = 0;                // SM_MAXIMUMTOUCHES
  int Digitizer = 0;                     // SM_DIGITIZER (NID_* flags)
  // System parameters.
  bool CursorShadow = false;             // SPI_GETCURSORSHADOW
  bool MinimizeAnimation = false;        // SPI_GETANIMATION
  // Version and display.
  DWORD OsMajorVersion = 10, OsMinorVersion = 0;
  DWORD DisplayFrequency = 60;           // Hz of the current display mode
  DWORD BitsPerPixel = 32;
  // Compositor.
  bool CompositionEnabled = false;
  // Refresh rate the compositor reports; 0/0 follows DisplayFrequency.
  UINT CompositorRateNumerator = 0, CompositorRateDenominator = 0;
};

// A copy of the current configuration; change it and pass it back.
TDesktopConfig GetDesktopConfig();
void SetDesktopConfig(const TDesktopConfig& config);
void ResetDesktopConfig();
// Unit clean-up: frees the configuration (the next use sees the default).
void DesktopCleanup();

// Test scope: the configuration in force at construction comes back at
// destruction.
class TDesktopConfigScope {
 public:
  TDesktopConfigScope() : FSaved(GetDesktopConfig()) {}
  ~TDesktopConfigScope() { SetDesktopConfig(FSaved); }
  TDesktopConfigScope(const TDesktopConfigScope&) = delete;
  TDesktopConfigScope& operator=(const TDesktopConfigScope&) = delete;

 private:
  TDesktopConfig FSaved;
};

// ---- Monitors ----
inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
inline constexpr DWORD MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
  DWORD cbSize = sizeof(MONITORINFO);
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags = 0;
};

// Monitor handles stay valid (and equal) until the configuration changes
// the number of monitors.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);
// The monitor with the largest intersection; an empty rectangle counts as
// its top-left point.
HMONITOR MonitorFromRect(const RECT* rect, DWORD flags);
// The monitor of the window's screen rectangle (as MonitorFromRect); for a
// window that does not exist, what the flags say for "none".
HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags);
// FALSE for an unknown handle, a null pointer or a wrong cbSize.
BOOL GetMonitorInfo(HMONITOR monitor, MONITORINFO* info);
// Calls proc for every monitor (meeting clip when given, screen
// coordinates; hdc is ignored) with the monitor's bounds clipped; stops when
// it answers FALSE.
using MONITORENUMPROC = BOOL (*)(HMONITOR, HDC, RECT*, LPARAM);
BOOL EnumDisplayMonitors(HDC hdc, const RECT* clip, MONITORENUMPROC proc, LPARAM data);

// The union of all monitor bounds; the primary work area.
RECT DesktopBounds();
RECT DesktopWorkArea();
int GetScreenPixelsPerInch();

// ---- Density ----
inline constexpr int MDT_EFFECTIVE_DPI = 0;
inline constexpr int MDT_ANGULAR_DPI = 1;
inline constexpr int MDT_RAW_DPI = 2;
// Raw: the monitor's configured density; effective and angular: the screen
// pixels per inch. E_INVALIDARG for an unknown monitor or null pointers.
HRESULT GetDpiForMonitor(HMONITOR monitor, int type, UINT* dpiX, UINT* dpiY);
BOOL IsProcessDPIAware();
// Run-time look-ups (the system offers these functions only on some
// versions): null while the test switches report them missing. Code that
// must honour the switches calls through these.
using PFN_GetDpiForMonitor = HRESULT (*)(HMONITOR, int, UINT*, UINT*);
using PFN_IsProcessDPIAware = BOOL (*)();
PFN_GetDpiForMonitor LookupGetDpiForMonitor();
PFN_IsProcessDPIAware LookupIsProcessDPIAware();
// Logical and physical coordinates are the same here: identities.
BOOL LogicalToPhysicalPoint(HWND hwnd, POINT* pt);
BOOL PhysicalToLogicalPoint(HWND hwnd, POINT* pt);

// ---- System metrics ----
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXCURSOR = 13;
inline constexpr int SM_CYCURSOR = 14;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXSIZEFRAME = 32;
inline constexpr int SM_CYSIZEFRAME = 33;
inline constexpr int SM_CXFRAME = SM_CXSIZEFRAME;
inline constexpr int SM_CYFRAME = SM_CYSIZEFRAME;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXDRAG = 68;
inline constexpr int SM_CYDRAG = 69;
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;
inline constexpr int SM_TABLETPC = 86;
inline constexpr int SM_DIGITIZER = 94;
inline constexpr int SM_MAXIMUMTOUCHES = 95;
inline constexpr int SM_CONVERTIBLESLATEMODE = 0x2003;
inline constexpr int SM_SYSTEMDOCKED = 0x2004;

inline constexpr int NID_INTEGRATED_TOUCH = 0x01;
inline constexpr int NID_EXTERNAL_TOUCH = 0x02;
inline constexpr int NID_INTEGRATED_PEN = 0x04;
inline constexpr int NID_EXTERNAL_PEN = 0x08;
inline constexpr int NID_MULTI_INPUT = 0x40;
inline constexpr int NID_READY = 0x80;

// 0 for an index we do not know, as the system answers.
int GetSystemMetrics(int index);

// ---- System parameters ----
inline constexpr UINT SPI_GETWORKAREA = 0x0030;
inline constexpr UINT SPI_GETANIMATION = 0x0048;
inline constexpr UINT SPI_SETANIMATION = 0x0049;
inline constexpr UINT SPI_GETCURSORSHADOW = 0x101A;
inline constexpr UINT SPI_SETCURSORSHADOW = 0x101B;

struct ANIMATIONINFO {
  UINT cbSize = sizeof(ANIMATIONINFO);
  int iMinAnimate = 0;
};

// SPI_GETWORKAREA: RECT* (primary work area); SPI_GETCURSORSHADOW: BOOL*;
// SPI_GETANIMATION: ANIMATIONINFO* with cbSize set; SPI_SETANIMATION and
// SPI_SETCURSORSHADOW (value in pvParam as for the system: ANIMATIONINFO*,
// or the BOOL cast to a pointer) change the configuration. FALSE for other
// actions and null pointers.
BOOL SystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni);

// ---- Version ----
// Major version in the low byte, minor in the next, as the system packs it.
DWORD GetVersion();

// ---- Display mode ----
inline constexpr DWORD ENUM_CURRENT_SETTINGS = DWORD(-1);
struct DEVMODE {
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmBitsPerPel = 0;
  DWORD dmDisplayFrequency = 0;
};
// device 0 (the primary display); modeNum ENUM_CURRENT_SETTINGS or 0 (the
// one mode there is). FALSE otherwise.
BOOL EnumDisplaySettings(const char* device, DWORD modeNum, DEVMODE* mode);

// ---- Compositor ----
#pragma pack(push, 1)
struct UNSIGNED_RATIO {
  uint32_t uiNumerator;
  uint32_t uiDenominator;
};
using QPC_TIME = uint64_t;
using DWM_FRAME_COUNT = uint64_t;
// The compositor's timing record, 292 bytes packed.
struct DWM_TIMING_INFO {
  uint32_t cbSize;
  UNSIGNED_RATIO rateRefresh;
  QPC_TIME qpcRefreshPeriod;
  UNSIGNED_RATIO rateCompose;
  QPC_TIME qpcVBlank;
  DWM_FRAME_COUNT cRefresh;
  uint32_t cDXRefresh;
  QPC_TIME qpcCompose;
  DWM_FRAME_COUNT cFrame;
  uint32_t cDXPresent;
  DWM_FRAME_COUNT cRefreshFrame;
  DWM_FRAME_COUNT cFrameSubmitted;
  uint32_t cDXPresentSubmitted;
  DWM_FRAME_COUNT cFrameConfirmed;
  uint32_t cDXPresentConfirmed;
  DWM_FRAME_COUNT cRefreshConfirmed;
  uint32_t cDXRefreshConfirmed;
  DWM_FRAME_COUNT cFramesLate;
  uint32_t cFramesOutstanding;
  DWM_FRAME_COUNT cFrameDisplayed;
  QPC_TIME qpcFrameDisplayed;
  DWM_FRAME_COUNT cRefreshFrameDisplayed;
  DWM_FRAME_COUNT cFrameComplete;
  QPC_TIME qpcFrameComplete;
  DWM_FRAME_COUNT cFramePending;
  QPC_TIME qpcFramePending;
  DWM_FRAME_COUNT cFramesDisplayed;
  DWM_FRAME_COUNT cFramesComplete;
  DWM_FRAME_COUNT cFramesPending;
  DWM_FRAME_COUNT cFramesAvailable;
  DWM_FRAME_COUNT cFramesDropped;
  DWM_FRAME_COUNT cFramesMissed;
  DWM_FRAME_COUNT cRefreshNextDisplayed;
  DWM_FRAME_COUNT cRefreshNextPresented;
  DWM_FRAME_COUNT cRefreshesDisplayed;
  DWM_FRAME_COUNT cRefreshesPresented;
  DWM_FRAME_COUNT cRefreshStarted;
  uint64_t cPixelsReceived;
  uint64_t cPixelsDrawn;
  DWM_FRAME_COUNT cBuffersEmpty;
};
#pragma pack(pop)
static_assert(sizeof(DWM_TIMING_INFO) == 292);
static_assert(offsetof(DWM_TIMING_INFO, rateRefresh) == 4);
static_assert(offsetof(DWM_TIMING_INFO, qpcRefreshPeriod) == 12);
static_assert(offsetof(DWM_TIMING_INFO, qpcVBlank) == 28);

// S_OK and *enabled; E_INVALIDARG for a null pointer.
HRESULT DwmIsCompositionEnabled(BOOL* enabled);
// While composition is on: refresh rate, period and the next vertical blank
// (after now) in performance-counter ticks, blanks falling at whole multiples
// of the period from counter 0; cRefresh counts the blanks so far. hwnd is
// ignored (0 is the desktop). DWM_E_COMPOSITIONDISABLED while off;
// E_INVALIDARG for a null pointer or cbSize other than 292.
HRESULT DwmGetCompositionTimingInfo(HWND hwnd, DWM_TIMING_INFO* info);

#pragma once
// The pixel-density model every Quick canvas scales through, the shared metrics
// objects, and the per-user display, animation and input-device settings read
// once at start-up.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/classlib/Classes.h"

class TDispMetrics : public TObject {
 public:
  TDispMetrics() { SetPPI(96); }

  // Layout density limited to 96..384 and rounded to quarter steps of scale
  // below 2 and half steps from 2 on; truePPI is kept as given.
  void SetPPI(int32_t ppi, int32_t truePPI);
  void SetPPI(int32_t ppi) { SetPPI(ppi, ppi); }

  int32_t ScaledRound(double x) const { return R(x * Scale); }
  double ScaledFloat(double x) const { return x * Scale; }
  int32_t TrueScaledRound(double x) const { return R(x * TrueScale); }
  double TrueScaledFloat(double x) const { return x * TrueScale; }
  double Unscaled(double x) const { return x * InvScale; }

  // The integer part of x except a few hundred-millionths below an integer,
  // where it rounds up; the scaling rule of the whole library.
  static int32_t R(double x);

  // Written only by SetPPI.
  int32_t PPI = 96;
  float Scale = 1;
  float InvScale = 1;
  int32_t TruePPI = 96;
  float TrueScale = 1;
  int32_t LineWidth = 1;
  int32_t ThinLineWidth = 1;
  int32_t LineWidth2 = 1;
  int32_t ThinLineWidth2 = 1;
  float LineScale = 1;
  float HalfLineScale = 1;
  int32_t IntScale = 1;
};

// A resolved control colour (red in the low byte) as a surface colour (blue in
// the low byte), opaque: 0x3B3731 becomes 0xFF31373B.
constexpr uint32_t ControlColorToSurface(uint32_t C) {
  return (C & 0xFF00FF00u) | ((C & 0xFFu) << 16) | ((C >> 16) & 0xFFu) | 0xFF000000u;
}

// Process input device types.
enum : int32_t { idtMouse = 0, idtPen = 1, idtTouch = 2 };

struct TInputDeviceInfo {
  bool IntegratedTouch = false;
  bool PenDigitizer = false;
  bool TabletPC = false;
  bool SlateMode = false;
  bool Docked = false;
  int32_t MaxTouches = 0;
  int32_t DetectedType = idtMouse;
};

// digitizer: the digitizer flags (NID_*); the rest are the system metrics of
// the same names.
TInputDeviceInfo DetectInputDevice(int32_t digitizer, int32_t tabletPC, int32_t convertibleSlateMode,
                                   int32_t systemDocked, int32_t maximumTouches);

// What the desktop told start-up, kept for later density changes.
struct TDesktopDensity {
  int32_t ScreenPPI = 96;
  int32_t DesktopHeight = 768;
  int32_t MeasuredPPI = 0;  // the first monitor's raw density; 0 = none measured
};

// Raw monitor density (x, y) to the measured value: their mean when above 96 on
// average, else 96, at most 400.
int32_t MeasuredDensity(int32_t rawX, int32_t rawY);

// The per-user settings ("Software\Velmora\Shared\General") with their defaults,
// and what start-up derived from them.
struct TDispSettings {
  int32_t InputDeviceType = idtMouse;
  int32_t FancyAnimations = 2;   // animation level
  int32_t SmoothingTime = 128;   // ms; the smoothing factor follows it
  int32_t MenuTransparency = 1;
  int32_t MainPPI = 0;
  int32_t PopupsPPI = 0;
  int32_t ToolbarsPPI = 0;
  int32_t CursorsPPI = 0;
  int32_t RoundedPPI = 0;
  int32_t TruePPI = 0;
  int32_t PPIFlags = 1;          // bit 0: line weights follow the scale directly

  TInputDeviceInfo Input;
  TDesktopDensity Desktop;
  // Stored, never shown here, when the safety limit cut a density.
  std::string ClipNotice;
};

inline constexpr const char* kScaleClippedNotice =
    "The GUI scaling factor has been clipped for safety on this desktop.";
inline constexpr const char* kGeneralSettingsKey = "Software\\Velmora\\Shared\\General";

// Listeners outside this unit, wired by the module's start-up: the cursor set
// reloads, the popup-menu appearance resets, and any further density listener
// (the bitmap module's scratch pool is cleared directly). Unset ones are skipped.
struct TDispMetricsHooks {
  void (*ReloadCursors)() = nullptr;
  void (*InputDeviceTypeChanged)() = nullptr;
  void (*DensitiesChanged)() = nullptr;
};

// ---- process-wide state, owned by this unit (DispMetricsStartup/DispMetricsCleanup)

extern TDispSettings DispSettings;
extern TDispMetricsHooks DispMetricsHooks;
extern TDispMetrics* DefaultMetrics;
extern TDispMetrics* MainMetrics;
extern TDispMetrics* PopupMetrics;
extern TDispMetrics* ToolbarMetrics;
extern TDispMetrics* RoundedMetrics;

// Reads the desktop and the settings store, creates the shared metrics and
// applies the densities. A second call does nothing until DispMetricsCleanup.
void DispMetricsStartup();
void DispMetricsCleanup();
bool DispMetricsStarted();

// Applies main M, popups P, toolbars T, rounded D and true E densities to the
// shared metrics (the safety limit, fallbacks and notice included), re-applies
// the input device type with a cursor reload and reports the change.
void ApplyDensities(int32_t M, int32_t P, int32_t T, int32_t D, int32_t E);

// When the type changes: store it and, unless keepCursors, reload the cursor
// set; then let the popup-menu appearance update.
void SetInputDeviceType(int32_t type, bool keepCursors);

// Writing the smoothing time re-applies the frame interval (and so the
// smoothing factor) of the timer unit.
void SetSmoothingTime(int32_t ms);

// ---- start-up from given answers (DispMetricsStartup gathers them from the desktop)

struct TDisplayEnvironment {
  int32_t ScreenPPI = 96;
  int32_t DesktopHeight = 768;
  bool RawDensityAvailable = false;  // the per-monitor density query exists
  bool HasMonitor = true;
  int32_t RawX = 96, RawY = 96;      // the first monitor's raw density
  bool DpiAwareQueryAvailable = false;
  bool DpiAware = false;
  int32_t DigitizerFlags = 0;
  int32_t TabletPC = 0;
  int32_t ConvertibleSlateMode = 0;
  int32_t SystemDocked = 0;
  int32_t MaximumTouches = 0;
};

// Answers the integer value of that name, or the default when it is missing.
using TSettingsReader = std::function<int32_t(const char* name, int32_t defaultValue)>;

void DispMetricsStartupFrom(const TDisplayEnvironment& env, const TSettingsReader& read);

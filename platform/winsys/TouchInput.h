#pragma once
// Simulated touch, pen and gesture input. Tests inject touch frames and
// gestures; the injection stores the records under a fresh handle and posts
// WM_TOUCH (wParam low word: the input count, lParam: the handle) or
// WM_GESTURE to the window, exactly as a touch screen would. The readers and
// window registrations behave as the system's do. The whole function set can
// be reported missing (SetTouchFunctionsAvailable(false)): the run-time
// look-ups then answer null. Thread-safe.
#include <cstdint>
#include <vector>

#include "platform/winsys/WinTypes.h"

// ---- Touch input records ----
inline constexpr DWORD TOUCHEVENTF_MOVE = 0x0001;
inline constexpr DWORD TOUCHEVENTF_DOWN = 0x0002;
inline constexpr DWORD TOUCHEVENTF_UP = 0x0004;
inline constexpr DWORD TOUCHEVENTF_INRANGE = 0x0008;
inline constexpr DWORD TOUCHEVENTF_PRIMARY = 0x0010;
inline constexpr DWORD TOUCHEVENTF_NOCOALESCE = 0x0020;
inline constexpr DWORD TOUCHEVENTF_PEN = 0x0040;
inline constexpr DWORD TOUCHEVENTF_PALM = 0x0080;

inline constexpr DWORD TOUCHINPUTMASKF_TIMEFROMSYSTEM = 0x0001;
inline constexpr DWORD TOUCHINPUTMASKF_EXTRAINFO = 0x0002;
inline constexpr DWORD TOUCHINPUTMASKF_CONTACTAREA = 0x0004;

// Positions and contact sizes in hundredths of a physical pixel (screen).
struct TOUCHINPUT {
  LONG x = 0;
  LONG y = 0;
  HANDLE hSource = nullptr;
  DWORD dwID = 0;
  DWORD dwFlags = 0;
  DWORD dwMask = 0;
  DWORD dwTime = 0;
  uintptr_t dwExtraInfo = 0;
  DWORD cxContact = 0;
  DWORD cyContact = 0;
};
static_assert(sizeof(TOUCHINPUT) == 48);

// A record at a screen pixel (stored in hundredths), for injection.
inline TOUCHINPUT TouchInputAt(POINT screenPixel, DWORD id, DWORD flags) {
  TOUCHINPUT t;
  t.x = screenPixel.x * 100;
  t.y = screenPixel.y * 100;
  t.dwID = id;
  t.dwFlags = flags;
  return t;
}

// Copies the first min(count, stored) records. FALSE for an unknown (or
// closed) handle, count 0, a null buffer or a record size other than 48.
BOOL GetTouchInputInfo(HTOUCHINPUT input, UINT count, TOUCHINPUT* inputs, int size);
// FALSE for an unknown handle. Every injected handle must be closed once.
BOOL CloseTouchInputHandle(HTOUCHINPUT input);

inline constexpr ULONG_PTR TWF_FINETOUCH = 0x1;
inline constexpr ULONG_PTR TWF_WANTPALM = 0x2;
// Registration is kept per window handle (FALSE for a null window).
BOOL RegisterTouchWindow(HWND hwnd, ULONG_PTR flags);
BOOL UnregisterTouchWindow(HWND hwnd);
// TRUE while registered; *flags (optional) gets the registered flags.
BOOL IsTouchWindow(HWND hwnd, ULONG_PTR* flags);

// ---- Touch hit testing ----
inline constexpr ULONG_PTR TOUCH_HIT_TESTING_DEFAULT = 0x0;
inline constexpr ULONG_PTR TOUCH_HIT_TESTING_CLIENT = 0x1;
inline constexpr ULONG_PTR TOUCH_HIT_TESTING_NONE = 0x2;
inline constexpr uint16_t TOUCH_HIT_TESTING_PROXIMITY_CLOSEST = 0x0;
inline constexpr uint16_t TOUCH_HIT_TESTING_PROXIMITY_FARTHEST = 0xFFF;

struct TOUCH_HIT_TESTING_INPUT {
  uint32_t pointerId = 0;
  POINT point;                    // screen
  RECT boundingBox;               // the contact area, screen
  RECT nonOccludedBoundingBox;
  uint32_t orientation = 0;
};
struct TOUCH_HIT_TESTING_PROXIMITY_EVALUATION {
  uint16_t score = TOUCH_HIT_TESTING_PROXIMITY_FARTHEST;
  POINT adjustedPoint;
};

BOOL RegisterTouchHitTestingWindow(HWND hwnd, ULONG_PTR value);
// The registered value, or TOUCH_HIT_TESTING_DEFAULT when never registered.
ULONG_PTR TouchHitTestingRegistration(HWND hwnd);
// Score 0 with the point itself when the point lies in the rectangle; else,
// when the contact's bounding box meets the rectangle, a score from 1 to
// 4094 that grows with the distance from the point to the rectangle (relative
// to the half diagonal of the contact box) and the nearest point of the
// rectangle as the adjusted point; else 4095 and the point. FALSE for null
// pointers.
BOOL EvaluateProximityToRect(const RECT* controlBoundingBox, const TOUCH_HIT_TESTING_INPUT* input,
                             TOUCH_HIT_TESTING_PROXIMITY_EVALUATION* eval);
// The answer of WM_TOUCHHITTESTING: bits 0..15 the adjusted x, 16..31 the
// adjusted y (both 16-bit signed), 32..43 the score.
LRESULT PackTouchHitTestingProximityEvaluation(const TOUCH_HIT_TESTING_INPUT* input,
                                               const TOUCH_HIT_TESTING_PROXIMITY_EVALUATION* eval);
TOUCH_HIT_TESTING_PROXIMITY_EVALUATION UnpackTouchHitTestingProximityEvaluation(LRESULT packed);

// ---- Gestures ----
struct HGESTUREINFO__; using HGESTUREINFO = HGESTUREINFO__*;

inline constexpr DWORD GID_BEGIN = 1;
inline constexpr DWORD GID_END = 2;
inline constexpr DWORD GID_ZOOM = 3;
inline constexpr DWORD GID_PAN = 4;
inline constexpr DWORD GID_ROTATE = 5;
inline constexpr DWORD GID_TWOFINGERTAP = 6;
inline constexpr DWORD GID_PRESSANDTAP = 7;
inline constexpr DWORD GF_BEGIN = 0x1;
inline constexpr DWORD GF_INERTIA = 0x2;
inline constexpr DWORD GF_END = 0x4;
inline constexpr DWORD GC_ALLGESTURES = 0x1;

struct GESTURECONFIG {
  DWORD dwID = 0;
  DWORD dwWant = 0;
  DWORD dwBlock = 0;
};
struct POINTS {
  int16_t x = 0, y = 0;
};
struct GESTUREINFO {
  UINT cbSize = sizeof(GESTUREINFO);
  DWORD dwFlags = 0;
  DWORD dwID = 0;
  HWND hwndTarget = nullptr;
  POINTS ptsLocation;             // screen
  DWORD dwInstanceID = 0;
  DWORD dwSequenceID = 0;
  uint64_t ullArguments = 0;      // zoom: distance; rotate: angle; pan: distance
  UINT cbExtraArgs = 0;
};

// The rotation's argument: the angle in radians, -2pi..2pi, in 16 bits.
inline constexpr double kGesturePi = 3.14159265358979323846;
inline double GestureRotateAngle(uint64_t argument) {
  return double(argument & 0xFFFF) / 65535.0 * 4 * kGesturePi - 2 * kGesturePi;
}
inline uint64_t GestureRotateArgument(double angle) {
  const double a = (angle + 2 * kGesturePi) / (4 * kGesturePi) * 65535.0 + 0.5;
  return uint64_t(a < 0 ? 0 : a > 65535 ? 65535 : a);
}

// Replaces the window's configuration with the given entries (FALSE for a
// null window, a null array with count > 0 or a wrong entry size).
BOOL SetGestureConfig(HWND hwnd, DWORD reserved, UINT count, const GESTURECONFIG* configs, UINT size);
// The stored configuration of a window (empty when never set).
std::vector<GESTURECONFIG> GestureConfigOf(HWND hwnd);
// FALSE for an unknown handle or a wrong cbSize.
BOOL GetGestureInfo(HGESTUREINFO gesture, GESTUREINFO* info);
BOOL CloseGestureInfoHandle(HGESTUREINFO gesture);

// ---- Run-time look-ups (null while reported missing) ----
using PFN_GetTouchInputInfo = BOOL (*)(HTOUCHINPUT, UINT, TOUCHINPUT*, int);
using PFN_CloseTouchInputHandle = BOOL (*)(HTOUCHINPUT);
using PFN_RegisterTouchWindow = BOOL (*)(HWND, ULONG_PTR);
using PFN_UnregisterTouchWindow = BOOL (*)(HWND);
using PFN_IsTouchWindow = BOOL (*)(HWND, ULONG_PTR*);
struct TTouchFunctions {
  PFN_GetTouchInputInfo GetTouchInputInfo = nullptr;
  PFN_CloseTouchInputHandle CloseTouchInputHandle = nullptr;
  PFN_RegisterTouchWindow RegisterTouchWindow = nullptr;
  PFN_UnregisterTouchWindow UnregisterTouchWindow = nullptr;
  PFN_IsTouchWindow IsTouchWindow = nullptr;
  bool Complete() const {
    return GetTouchInputInfo && CloseTouchInputHandle && RegisterTouchWindow && UnregisterTouchWindow &&
           IsTouchWindow;
  }
};
TTouchFunctions LookupTouchFunctions();
void SetTouchFunctionsAvailable(bool available);
bool TouchFunctionsAvailable();

// ---- Injection (tests, the headless backend) ----
// Stores the records under a new handle and posts WM_TOUCH to hwnd; records
// with dwTime 0 get the clock's time and TOUCHINPUTMASKF_TIMEFROMSYSTEM. Answers the
// handle, or 0 (nothing stored) for an empty list, more than 65535 records or
// a failed post.
HTOUCHINPUT InjectTouchInput(HWND hwnd, const std::vector<TOUCHINPUT>& inputs);
// Stores the gesture (hwndTarget := hwnd) and posts WM_GESTURE with
// wParam = its id and lParam = the handle; 0 when the post fails.
HGESTUREINFO InjectGesture(HWND hwnd, const GESTUREINFO& gesture);
// Handles stored and not yet closed (leak checks in tests).
int OpenTouchInputHandleCount();
int OpenGestureInfoHandleCount();
// Drops every handle, registration and gesture configuration; functions
// available again.
void ResetTouchState();
// Unit clean-up: frees every open handle and window registration.
void TouchInputCleanup();

/*
 * Injected touch frames and gestures are kept here in process-wide tables until their receiver
 * closes them. An injection files its records under a new number, then posts a window message
 * carrying that number as the handle; the window's handler passes it to the matching reader and
 * finally to the matching close function, which erases the entry. Window registrations and gesture
 * configurations sit beside them, keyed by window. The proximity functions touch none of this
 * state: they score a contact against a rectangle and pack the result into a message answer.
 */
#include "platform/winsys/TouchInput.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/winsys/Clock.h"
#include "platform/winsys/Messages.h"

namespace {

// One mutex guards every field. It is not recursive, so code holding it must not call another
// function here that locks. Touch and gesture handles draw on the same counter, so a number is
// never in both maps, and starting at 1 keeps 0 free to mean failure.
struct TTouchState {
  std::mutex Mutex;
  uintptr_t NextHandle = 1;
  std::map<uintptr_t, std::vector<TOUCHINPUT>> Inputs;
  std::map<uintptr_t, GESTUREINFO> Gestures;
  std::map<HWND, ULONG_PTR> TouchWindows;
  std::map<HWND, ULONG_PTR> HitTesting;
  std::map<HWND, std::vector<GESTURECONFIG>> GestureConfigs;
  bool Available = true;
};
TTouchState gTouch;

uintptr_t Key(const void* h) { return reinterpret_cast<uintptr_t>(h); }

}  // namespace

BOOL GetTouchInputInfo(HTOUCHINPUT input, UINT count, TOUCHINPUT* inputs, int size) {
  if (count == 0 || !inputs || size != int(sizeof(TOUCHINPUT))) return FALSE;
  std::lock_guard lock(gTouch.Mutex);
  auto it = gTouch.Inputs.find(Key(input));
  if (it == gTouch.Inputs.end()) return FALSE;
  // A larger count is cut to what is stored: asking for 10 of 3 records copies 3 and still answers
  // TRUE, so the number copied is not reported.
  const size_t n = std::min<size_t>(count, it->second.size());
  std::copy_n(it->second.begin(), n, inputs);
  return TRUE;
}

BOOL CloseTouchInputHandle(HTOUCHINPUT input) {
  std::lock_guard lock(gTouch.Mutex);
  return gTouch.Inputs.erase(Key(input)) ? TRUE : FALSE;
}

BOOL RegisterTouchWindow(HWND hwnd, ULONG_PTR flags) {
  if (!hwnd) return FALSE;
  std::lock_guard lock(gTouch.Mutex);
  gTouch.TouchWindows[hwnd] = flags;
  return TRUE;
}

BOOL UnregisterTouchWindow(HWND hwnd) {
  std::lock_guard lock(gTouch.Mutex);
  return gTouch.TouchWindows.erase(hwnd) ? TRUE : FALSE;
}

BOOL IsTouchWindow(HWND hwnd, ULONG_PTR* flags) {
  std::lock_guard lock(gTouch.Mutex);
  auto it = gTouch.TouchWindows.find(hwnd);
  if (it == gTouch.TouchWindows.end()) return FALSE;
  if (flags) *flags = it->second;
  return TRUE;
}

BOOL RegisterTouchHitTestingWindow(HWND hwnd, ULONG_PTR value) {
  // The three modes are 0, 1 and 2, so one upper-bound test on the unsigned value rejects
  // everything else.
  if (!hwnd || value > TOUCH_HIT_TESTING_NONE) return FALSE;
  std::lock_guard lock(gTouch.Mutex);
  gTouch.HitTesting[hwnd] = value;
  return TRUE;
}

ULONG_PTR TouchHitTestingRegistration(HWND hwnd) {
  std::lock_guard lock(gTouch.Mutex);
  auto it = gTouch.HitTesting.find(hwnd);
  return it == gTouch.HitTesting.end() ? TOUCH_HIT_TESTING_DEFAULT : it->second;
}

BOOL EvaluateProximityToRect(const RECT* controlBoundingBox, const TOUCH_HIT_TESTING_INPUT* input,
                             TOUCH_HIT_TESTING_PROXIMITY_EVALUATION* eval) {
  if (!controlBoundingBox || !input || !eval) return FALSE;
  const RECT& r = *controlBoundingBox;
  const POINT p = input->point;
  // The "farthest" answer is filled in first, so the early returns below leave a complete result.
  eval->adjustedPoint = p;
  eval->score = TOUCH_HIT_TESTING_PROXIMITY_FARTHEST;
  if (r.IsEmpty()) return TRUE;
  if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
    eval->score = TOUCH_HIT_TESTING_PROXIMITY_CLOSEST;
    return TRUE;
  }
  const RECT& box = input->boundingBox;
  // Strict comparisons: boxes that merely share an edge do not meet.
  const bool meets = std::max(box.left, r.left) < std::min(box.right, r.right) &&
                     std::max(box.top, r.top) < std::min(box.bottom, r.bottom);
  if (!meets) return TRUE;
  // Right and bottom are exclusive, so the nearest point inside is at most right - 1, bottom - 1.
  // The empty-rectangle return above matters here, since std::clamp needs its low bound not above
  // its high one.
  const POINT nearest{std::clamp(p.x, r.left, r.right - 1), std::clamp(p.y, r.top, r.bottom - 1)};
  const double d = std::hypot(double(p.x - nearest.x), double(p.y - nearest.y));
  // A 1x1 contact has a half diagonal of about 0.71; the minimum of 1 keeps the divisor at a full
  // pixel.
  const double halfDiagonal = std::max(1.0, 0.5 * std::hypot(double(box.Width()), double(box.Height())));
  const double score = 1.0 + std::floor(d / halfDiagonal * 4093.0);
  // The clamp keeps 0 and 4095 for "inside" and "no contact". With a 30x40 box the half diagonal
  // is 25, so a distance of 10 gives 1 + floor(1637.2) = 1638; from 25 on the score stays at 4094.
  eval->score = uint16_t(std::clamp(score, 1.0, 4094.0));
  eval->adjustedPoint = nearest;
  return TRUE;
}

LRESULT PackTouchHitTestingProximityEvaluation(const TOUCH_HIT_TESTING_INPUT*,
                                               const TOUCH_HIT_TESTING_PROXIMITY_EVALUATION* eval) {
  if (!eval) return LRESULT(uint64_t(TOUCH_HIT_TESTING_PROXIMITY_FARTHEST) << 32);
  // Going through uint16_t stops a negative coordinate from spreading sign bits into the other
  // fields. Point (-5, 10) with score 1638 packs to 0x666000AFFFB.
  const uint64_t x = uint16_t(int16_t(eval->adjustedPoint.x));
  const uint64_t y = uint16_t(int16_t(eval->adjustedPoint.y));
  return LRESULT(x | (y << 16) | (uint64_t(eval->score & 0xFFF) << 32));
}

TOUCH_HIT_TESTING_PROXIMITY_EVALUATION UnpackTouchHitTestingProximityEvaluation(LRESULT packed) {
  const uint64_t v = uint64_t(packed);
  TOUCH_HIT_TESTING_PROXIMITY_EVALUATION e;
  // The int16_t casts bring the sign back: 0xFFFB becomes -5.
  e.adjustedPoint = POINT{int16_t(v & 0xFFFF), int16_t((v >> 16) & 0xFFFF)};
  e.score = uint16_t((v >> 32) & 0xFFF);
  return e;
}

BOOL SetGestureConfig(HWND hwnd, DWORD, UINT count, const GESTURECONFIG* configs, UINT size) {
  if (!hwnd || (count > 0 && !configs) || size != sizeof(GESTURECONFIG)) return FALSE;
  std::lock_guard lock(gTouch.Mutex);
  // A count of 0 stores an empty list, which GestureConfigOf reports just like a window never
  // configured.
  gTouch.GestureConfigs[hwnd].assign(configs, configs + count);
  return TRUE;
}

std::vector<GESTURECONFIG> GestureConfigOf(HWND hwnd) {
  std::lock_guard lock(gTouch.Mutex);
  auto it = gTouch.GestureConfigs.find(hwnd);
  return it == gTouch.GestureConfigs.end() ? std::vector<GESTURECONFIG>{} : it->second;
}

BOOL GetGestureInfo(HGESTUREINFO gesture, GESTUREINFO* info) {
  if (!info || info->cbSize != sizeof(GESTUREINFO)) return FALSE;
  std::lock_guard lock(gTouch.Mutex);
  auto it = gTouch.Gestures.find(Key(gesture));
  if (it == gTouch.Gestures.end()) return FALSE;
  *info = it->second;
  return TRUE;
}

BOOL CloseGestureInfoHandle(HGESTUREINFO gesture) {
  std::lock_guard lock(gTouch.Mutex);
  return gTouch.Gestures.erase(Key(gesture)) ? TRUE : FALSE;
}

TTouchFunctions LookupTouchFunctions() {
  std::lock_guard lock(gTouch.Mutex);
  // Only this look-up honours the switch; pointers fetched earlier keep working after it is turned
  // off.
  if (!gTouch.Available) return {};
  return TTouchFunctions{&GetTouchInputInfo, &CloseTouchInputHandle, &RegisterTouchWindow, &UnregisterTouchWindow,
                         &IsTouchWindow};
}

void SetTouchFunctionsAvailable(bool available) {
  std::lock_guard lock(gTouch.Mutex);
  gTouch.Available = available;
}

bool TouchFunctionsAvailable() {
  std::lock_guard lock(gTouch.Mutex);
  return gTouch.Available;
}

HTOUCHINPUT InjectTouchInput(HWND hwnd, const std::vector<TOUCHINPUT>& inputs) {
  // The count travels in the 16-bit low word of wParam, hence the upper limit.
  if (inputs.empty() || inputs.size() > 0xFFFF) return nullptr;
  std::vector<TOUCHINPUT> stored = inputs;
  // Read once, so all unstamped records of a frame share one time.
  const DWORD now = GetTickCount();
  for (TOUCHINPUT& t : stored)
    if (t.dwTime == 0) {
      t.dwTime = now;
      t.dwMask |= TOUCHINPUTMASKF_TIMEFROMSYSTEM;
    }
  uintptr_t id;
  {
    std::lock_guard lock(gTouch.Mutex);
    id = gTouch.NextHandle++;
    // Stored before posting, because the receiver may look the handle up as soon as the message is
    // out.
    gTouch.Inputs[id] = std::move(stored);
  }
  // Posted outside the lock: the queue may run a hook that reads input.
  if (!PostMessage(hwnd, WM_TOUCH, MAKEWPARAM(int(inputs.size()), 0), LPARAM(id))) {
    std::lock_guard lock(gTouch.Mutex);
    // Without a message nobody would learn the handle or close it, so the entry is removed; its
    // number is not used again.
    gTouch.Inputs.erase(id);
    return nullptr;
  }
  return reinterpret_cast<HTOUCHINPUT>(id);
}

HGESTUREINFO InjectGesture(HWND hwnd, const GESTUREINFO& gesture) {
  GESTUREINFO g = gesture;
  // GetGestureInfo copies the whole record out, so the size is set here whatever the caller
  // passed.
  g.cbSize = sizeof(GESTUREINFO);
  g.hwndTarget = hwnd;
  uintptr_t id;
  {
    std::lock_guard lock(gTouch.Mutex);
    id = gTouch.NextHandle++;
    gTouch.Gestures[id] = g;
  }
  if (!PostMessage(hwnd, WM_GESTURE, WPARAM(g.dwID), LPARAM(id))) {
    std::lock_guard lock(gTouch.Mutex);
    gTouch.Gestures.erase(id);
    return nullptr;
  }
  return reinterpret_cast<HGESTUREINFO>(id);
}

int OpenTouchInputHandleCount() {
  std::lock_guard lock(gTouch.Mutex);
  return int(gTouch.Inputs.size());
}

int OpenGestureInfoHandleCount() {
  std::lock_guard lock(gTouch.Mutex);
  return int(gTouch.Gestures.size());
}

void ResetTouchState() {
  // NextHandle is left running, so a handle from before the reset stays unknown instead of
  // matching a later injection.
  std::lock_guard lock(gTouch.Mutex);
  gTouch.Inputs.clear();
  gTouch.Gestures.clear();
  gTouch.TouchWindows.clear();
  gTouch.HitTesting.clear();
  gTouch.GestureConfigs.clear();
  gTouch.Available = true;
}

void TouchInputCleanup() { ResetTouchState(); }

// Capture, key state, the virtual pointer, leave tracking and the input
// injector: injected input is routed and queued as posted messages.
#include "platform/winsys/Input.h"

#include <algorithm>
#include <cstdlib>

#include "platform/winsys/Desktop.h"
#include "platform/winsys/Headless.h"
#include "platform/winsys/WinInternal.h"

namespace winsys {

namespace {
// Turns injected pointer, button, wheel and key events into messages posted to the window that
// should get them. One shared InputState holds the live keys, pointer, clip, capture and leave
// tracking. Each injector updates that state first and then picks a target, since routing, the
// mouse flags and the key snapshot sent with each message read it back. Pointer moves and buttons
// pass through Route, which settles leave, capture, activation and cursor synchronously before it
// queues the event. The public calls read or change the same state.
InputState& In() { return Sys().input; }

// Null for an unknown handle, the root, or a window on another thread's queue, so capture,
// tracking and key targets stay with the calling thread's windows.
Window* Own(HWND h) {
  Window* w = Win(h);
  return w && !w->isRoot && w->queue.get() == &CurrentQueue() ? w : nullptr;
}

RECT ClipArea() {
  InputState& in = In();
  return in.clip ? *in.clip : DesktopBounds();
}

// Right and bottom are exclusive: with a clip of (0, 0, 100, 50) the point (100, 50) becomes (99,
// 49).
POINT Clamp(POINT p) {
  RECT c = ClipArea();
  // std::clamp needs its low bound not above the high one, which an empty rectangle would break.
  if (c.IsEmpty()) return p;
  p.x = std::clamp<LONG>(p.x, c.left, c.right - 1);
  p.y = std::clamp<LONG>(p.y, c.top, c.bottom - 1);
  return p;
}

bool Down(int vk) { return (In().keys[vk & 0xFF] & 0x80) != 0; }

// Reads the live keys, so a button's SetKey must come before routing: a press then carries its own
// flag and a release does not.
WPARAM MkFlags() {
  WPARAM mk = 0;
  if (Down(VK_LBUTTON)) mk |= MK_LBUTTON;
  if (Down(VK_RBUTTON)) mk |= MK_RBUTTON;
  if (Down(VK_SHIFT)) mk |= MK_SHIFT;
  if (Down(VK_CONTROL)) mk |= MK_CONTROL;
  if (Down(VK_MBUTTON)) mk |= MK_MBUTTON;
  if (Down(VK_XBUTTON1)) mk |= MK_XBUTTON1;
  if (Down(VK_XBUTTON2)) mk |= MK_XBUTTON2;
  return mk;
}

// The key table is copied as it stands now and travels with the message, so later injections do
// not change what a queued message reports.
void Post(Window* w, UINT msg, WPARAM wParam, LPARAM lParam, LPARAM extra) {
  MSG m = MakeMsg(w->handle, msg, wParam, lParam);
  m.extraInfo = extra;
  auto keys = std::make_shared<TKeySnapshot>();
  std::copy(std::begin(In().keys), std::end(In().keys), keys->begin());
  PostTo(*w->queue, m, std::move(keys));
}

bool IsDown(UINT m) {
  return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_XBUTTONDOWN;
}

// Takes the window really under the pointer, before capture redirects anything. Tracking is
// one-shot: it is cleared before the leave message is posted.
void HandleLeave(Window* under, LRESULT code) {
  InputState& in = In();
  if (!in.tracking) return;
  Window* t = Win(in.tracking);
  if (!t) {
    in.tracking = nullptr;
    return;
  }
  bool nonclient = (in.trackFlags & TME_NONCLIENT) != 0;
  // Client tracking also ends within the same window: moving from its client area to its caption
  // changes code from HTCLIENT to HTCAPTION and posts WM_MOUSELEAVE.
  bool still = under == t && (nonclient ? code != HTCLIENT : code == HTCLIENT);
  if (still) return;
  in.tracking = nullptr;
  Post(t, nonclient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0, 0);
}

// One mouse event at the current pointer position.
void Route(UINT msg, WORD xbutton, LPARAM extra) {
  InputState& in = In();
  POINT pt = in.cursor;
  LRESULT code = HTNOWHERE;
  Window* under = HitTest(pt, &code);
  HandleLeave(under, code);
  Window* target = under;
  LRESULT hit = code;
  Window* cap = Own(in.capture);
  // Capture overrides the hit test: the event counts as a client one even when the pointer is
  // outside the window. A capture handle that Own rejects is dropped here, and the window under
  // the pointer is used.
  if (cap) {
    target = cap;
    hit = HTCLIENT;
  } else if (in.capture) {
    in.capture = nullptr;
  }
  if (!target || target->queue.get() != &CurrentQueue()) return;
  // Deliver runs window code that may destroy the target, so the handle is kept and looked up
  // again after each call.
  HWND th = target->handle;
  // An HTERROR hit gets only WM_SETCURSOR; no mouse message is queued.
  if (hit == HTERROR) {
    Deliver(th, WM_SETCURSOR, WPARAM(reinterpret_cast<uintptr_t>(th)), MAKELPARAM(int(HTERROR), int(msg)));
    return;
  }
  bool eat = false;
  // Only a press without capture can activate, and the window is asked only when it is not itself
  // the active one.
  if (IsDown(msg) && !cap) {
    Window* top = TopOf(target);
    if (th != in.active) {
      LRESULT r = Deliver(th, WM_MOUSEACTIVATE, WPARAM(reinterpret_cast<uintptr_t>(top->handle)),
                          MAKELPARAM(int(hit), int(msg)));
      if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && Win(top->handle) && top->handle != in.active &&
          !(top->exStyle & WS_EX_NOACTIVATE))
        SetActiveWindow(top->handle);
      // The "and eat" answers swallow the press itself, but WM_SETCURSOR below is still sent.
      eat = r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT;
    }
  }
  if (!Win(th)) return;
  Deliver(th, WM_SETCURSOR, WPARAM(reinterpret_cast<uintptr_t>(th)), MAKELPARAM(int(hit), int(msg)));
  if (eat || !(target = Win(th))) return;
  // Double clicks, for classes that ask for them.
  if (IsDown(msg)) {
    TDesktopConfig cfg = GetDesktopConfig();
    uint64_t now = NowMs();
    // A double click needs the same message and window, in time and within half of DoubleClickSize
    // on each axis. lastWasDouble keeps a third press from pairing with the second: four quick
    // presses give down, double, down, double.
    bool dbl = target->cls && (target->cls->wc.style & CS_DBLCLKS) && !in.lastWasDouble &&
               in.lastDownMsg == msg && in.lastDownWnd == th && now - in.lastDownTime <= in.doubleClickMs &&
               std::abs(pt.x - in.lastDownPt.x) <= cfg.DoubleClickSize / 2 &&
               std::abs(pt.y - in.lastDownPt.y) <= cfg.DoubleClickSize / 2;
    in.lastDownMsg = msg;
    in.lastDownWnd = th;
    in.lastDownTime = now;
    in.lastDownPt = pt;
    in.lastWasDouble = dbl;
    if (dbl) msg += 2;  // WM_xBUTTONDOWN + 2 = WM_xBUTTONDBLCLK
  }
  if (hit == HTCLIENT) {
    // Client messages carry client coordinates: pointer (110, 70) with the client origin at (100,
    // 50) gives (10, 20).
    POINT o = ClientOrigin(target);
    Post(target, msg, MkFlags() | (WPARAM(xbutton) << 16), MAKELPARAM(pt.x - o.x, pt.y - o.y), extra);
  } else if (hit != HTNOWHERE) {
    // Both message blocks have the same layout, so an offset converts them: WM_LBUTTONDOWN 0x201 -
    // 0x200 + 0xA0 = 0xA1, WM_NCLBUTTONDOWN. These carry the hit code in place of key flags, and
    // screen coordinates.
    UINT nc = msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    Post(target, nc, WPARAM(hit) | (WPARAM(xbutton) << 16), MAKELPARAM(pt.x, pt.y), extra);
  }
  in.lastMouseWindow = th;
}

int Generic(int vk) {
  switch (vk) {
    case VK_LSHIFT: case VK_RSHIFT: return VK_SHIFT;
    case VK_LCONTROL: case VK_RCONTROL: return VK_CONTROL;
    case VK_LMENU: case VK_RMENU: return VK_MENU;
    default: return vk;
  }
}

// Keys that set bit 24 of lParam. With the left and right modifiers both reported as the generic
// key, this bit tells right Ctrl and right Alt from the left ones.
bool Extended(int vk) {
  switch (vk) {
    case VK_RCONTROL: case VK_RMENU: case VK_INSERT: case VK_DELETE: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT: case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN:
    case VK_NUMLOCK: case VK_DIVIDE: case VK_SNAPSHOT:
      return true;
    default:
      return false;
  }
}

// Bit 7 is down, bit 0 the toggle. From 0: press 0x81, release 0x01, press 0x80, release 0. A
// repeated press while down leaves the toggle alone.
void SetKey(int vk, bool down) {
  BYTE& k = In().keys[vk & 0xFF];
  if (down && !(k & 0x80)) k ^= 1;  // each press toggles
  k = BYTE((k & 1) | (down ? 0x80 : 0));
}
}  // namespace

// Drops every reference to h or a window inside it. It relies on IsChild, so the descendants must
// still be linked to h when this runs. Capture and focus are cleared before their messages go out,
// so a handler that asks already sees them gone.
void ForgetWindowInput(HWND h) {
  InputState& in = In();
  auto inside = [h](HWND x) { return x && (x == h || IsChild(h, x)); };
  if (inside(in.capture)) {
    HWND old = in.capture;
    in.capture = nullptr;
    if (Win(old)) Deliver(old, WM_CAPTURECHANGED, 0, 0);
  }
  if (inside(in.focus)) {
    HWND old = in.focus;
    in.focus = nullptr;
    if (Win(old)) Deliver(old, WM_KILLFOCUS, 0, 0);
  }
  if (inside(in.active)) in.active = nullptr;
  if (inside(in.tracking)) in.tracking = nullptr;
  if (inside(in.lastDownWnd)) in.lastDownWnd = nullptr;
  if (inside(in.lastMouseWindow)) in.lastMouseWindow = nullptr;
}
}  // namespace winsys

using namespace winsys;

// A window Own rejects gives null and leaves the present capture alone; a null hwnd releases it.
// The new capture is stored before the old window is told, and setting the same window again sends
// nothing.
HWND SetCapture(HWND hwnd) {
  InputState& in = In();
  if (hwnd && !Own(hwnd)) return nullptr;
  HWND prev = Win(in.capture) ? in.capture : nullptr;
  in.capture = hwnd;
  if (prev && prev != hwnd) Deliver(prev, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return prev;
}

BOOL ReleaseCapture() {
  if (!SysIfMade()) return TRUE;
  InputState& in = In();
  HWND old = in.capture;
  in.capture = nullptr;
  if (Win(old)) Deliver(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() {
  System* s = SysIfMade();
  return s && Win(s->input.capture) ? s->input.capture : nullptr;
}

// As of the input message this thread took out last, so a handler sees the
// keys as they were when its message happened.
SHORT GetKeyState(int vk) {
  // The down bit lands in the sign bit of SHORT, so the result is negative exactly while the key
  // is down.
  BYTE k = CurrentQueue().keyState[size_t(vk & 0xFF)];
  return SHORT(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}
// Now, whatever the queue holds.
SHORT GetAsyncKeyState(int vk) { return SHORT((In().keys[vk & 0xFF] & 0x80) ? 0x8000 : 0); }
// Works only from the key table passed in, not from live state. The branches run letters, Ctrl
// combinations, digits, keypad, then the table; c stays 0 for no character, and *chars is then
// left untouched.
int ToAscii(UINT vk, UINT, const BYTE* keys, WORD* chars, UINT) {
  if (!keys || !chars) return 0;
  auto down = [keys](int k) { return (keys[k] & 0x80) != 0; };
  auto toggled = [keys](int k) { return (keys[k] & 1) != 0; };
  const bool shift = down(VK_SHIFT), ctrl = down(VK_CONTROL), alt = down(VK_MENU);
  if (ctrl && alt) return 0;
  int c = 0;
  if (vk >= 'A' && vk <= 'Z') {
    // Ctrl+C gives 'C' - 'A' + 1 = 3. Otherwise Shift and Caps Lock cancel each other: both
    // together give lower case.
    c = ctrl ? int(vk) - 'A' + 1 : shift != toggled(VK_CAPITAL) ? int(vk) : int(vk) - 'A' + 'a';
  } else if (ctrl) {
    if (vk == UINT(VK_RETURN)) c = '\n';
    else if (vk == UINT(VK_BACK)) c = 0x7F;
    else if (vk == UINT(VK_SPACE)) c = ' ';
  } else if (vk >= '0' && vk <= '9') {
    // The string is indexed by digit, starting at 0: Shift+2 picks '@'.
    c = shift ? ")!@#$%^&*("[vk - '0'] : int(vk);
  } else if (vk >= UINT(VK_NUMPAD0) && vk <= UINT(VK_NUMPAD9)) {
    if (toggled(VK_NUMLOCK)) c = '0' + int(vk - VK_NUMPAD0);
  } else {
    struct TPair {
      int Vk;
      char Plain, Shifted;
    };
    static constexpr TPair kKeys[] = {
        {VK_SPACE, ' ', ' '},  {VK_RETURN, '\r', '\r'}, {VK_BACK, 8, 8},      {VK_TAB, 9, 9},
        {VK_ESCAPE, 27, 27},   {VK_MULTIPLY, '*', '*'}, {VK_ADD, '+', '+'},   {VK_SUBTRACT, '-', '-'},
        {VK_DECIMAL, '.', '.'}, {VK_DIVIDE, '/', '/'},  {0xBA, ';', ':'},     {0xBB, '=', '+'},
        {0xBC, ',', '<'},      {0xBD, '-', '_'},        {0xBE, '.', '>'},     {0xBF, '/', '?'},
        {0xC0, '`', '~'},      {0xDB, '[', '{'},        {0xDC, '\\', '|'},   {0xDD, ']', '}'},
        {0xDE, '\'', '"'},
    };
    for (const TPair& k : kKeys)
      if (UINT(k.Vk) == vk) c = shift ? k.Shifted : k.Plain;
    // Like the keypad digits, the keypad point gives a character only with Num Lock on.
    if (vk == UINT(VK_DECIMAL) && !toggled(VK_NUMLOCK)) c = 0;
  }
  if (!c) return 0;
  *chars = WORD(c);
  return 1;
}

// The caller's buffer must have room for the whole key table, 256 bytes.
BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  const TKeySnapshot& k = CurrentQueue().keyState;
  std::copy(k.begin(), k.end(), state);
  return TRUE;
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  *pt = In().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // The pointer is stored first, because Route hit-tests the stored position. Unlike
  // InjectMouseMove, this also tells the backend that the pointer was moved by the program.
  In().cursor = Clamp(POINT{x, y});
  winsys_backend::PointerWarped(In().cursor);
  Route(WM_MOUSEMOVE, 0, 0);
  return TRUE;
}

BOOL GetPhysicalCursorPos(POINT* pt) { return GetCursorPos(pt); }
BOOL SetPhysicalCursorPos(int x, int y) { return SetCursorPos(x, y); }

BOOL ClipCursor(const RECT* r) {
  if (!r) {
    if (System* s = SysIfMade()) s->input.clip.reset();
    winsys_backend::PointerClipped(nullptr);
    return TRUE;
  }
  InputState& in = In();
  RECT b = DesktopBounds();
  // The request is cut to the desktop. If nothing is left the call fails and the earlier clip
  // stays in force.
  RECT c{std::max(r->left, b.left), std::max(r->top, b.top), std::min(r->right, b.right), std::min(r->bottom, b.bottom)};
  if (c.IsEmpty()) return FALSE;
  in.clip = c;
  // The pointer is pulled inside the new clip at once, but without Route, so no mouse move is
  // queued.
  in.cursor = Clamp(in.cursor);
  winsys_backend::PointerClipped(&c);
  return TRUE;
}

BOOL GetClipCursor(RECT* r) {
  if (!r) return FALSE;
  *r = ClipArea();
  return TRUE;
}

// Calls nest: two hides from 0 give -2, and two shows are needed to bring the pointer back.
int ShowCursor(BOOL show) {
  int n = show ? ++In().showCount : --In().showCount;
  winsys_backend::PointerChanged();
  return n;
}

UINT GetDoubleClickTime() { return In().doubleClickMs; }
BOOL SetDoubleClickTime(UINT ms) {
  In().doubleClickMs = ms ? ms : 500;
  return TRUE;
}

BOOL TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme || tme->cbSize != sizeof(TRACKMOUSEEVENT)) return FALSE;
  InputState& in = In();
  // A query is answered before hwndTrack is checked, as that field is output here. TME_LEAVE is
  // added back because trackFlags keeps only the nonclient bit.
  if (tme->dwFlags & TME_QUERY) {
    tme->dwFlags = in.tracking ? (in.trackFlags | TME_LEAVE) : 0;
    tme->hwndTrack = in.tracking;
    return TRUE;
  }
  Window* w = Own(tme->hwndTrack);
  if (!w) return FALSE;
  if (tme->dwFlags & TME_CANCEL) {
    // Only the tracked window can cancel its tracking; for another window of this thread the call
    // changes nothing and still answers TRUE.
    if ((tme->dwFlags & TME_LEAVE) && in.tracking == tme->hwndTrack) in.tracking = nullptr;
    return TRUE;
  }
  if (!(tme->dwFlags & TME_LEAVE)) return TRUE;
  LRESULT code;
  Window* under = HitTest(in.cursor, &code);
  bool nonclient = (tme->dwFlags & TME_NONCLIENT) != 0;
  if (under != w || (nonclient ? code == HTCLIENT : code != HTCLIENT)) {
    // Already outside: the system tells at once.
    Post(w, nonclient ? WM_NCMOUSELEAVE : WM_MOUSELEAVE, 0, 0, 0);
    return TRUE;
  }
  // There is one tracking slot, so a request for another window replaces the earlier one.
  in.tracking = w->handle;
  in.trackFlags = tme->dwFlags & TME_NONCLIENT;
  return TRUE;
}

// ---- Injection ----

void InjectMouseMove(int x, int y, LPARAM extraInfo) {
  In().cursor = Clamp(POINT{x, y});
  Route(WM_MOUSEMOVE, 0, extraInfo);
}

void InjectMouseButton(int button, bool down, LPARAM extraInfo) {
  UINT msg;
  WORD x = 0;
  switch (button) {
    case VK_LBUTTON: msg = down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
    case VK_RBUTTON: msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
    case VK_MBUTTON: msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    case VK_XBUTTON1: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; x = XBUTTON1; break;
    case VK_XBUTTON2: msg = down ? WM_XBUTTONDOWN : WM_XBUTTONUP; x = XBUTTON2; break;
    default: return;
  }
  // Must precede Route, which reads the key table for the flags and the snapshot.
  SetKey(button, down);
  Route(msg, x, extraInfo);
}

// Both halves are normally queued before the target handles the press, so capture taken in that
// handler comes too late to steer the release.
void InjectClick(int x, int y, int button, LPARAM extraInfo) {
  InjectMouseMove(x, y, extraInfo);
  InjectMouseButton(button, true, extraInfo);
  InjectMouseButton(button, false, extraInfo);
}

void InjectMouseWheel(int delta, bool horizontal) {
  InputState& in = In();
  LRESULT code;
  Window* under = HitTest(in.cursor, &code);
  if (under && under->queue.get() != &CurrentQueue()) under = nullptr;
  Window* target = Own(in.focus);
  // Over the focus window or a window inside it (an editor panel in a host's
  // window that took the focus on the click), the wheel starts under the
  // pointer: unhandled it climbs to the focus window all the same, while
  // from the focus window it could never reach a child.
  if (!target || (under && (under == target || IsChild(target->handle, under->handle)))) target = under;
  if (!target) return;
  // The delta goes in the high word and reads back signed: -120 is stored as 0xFF88. The position
  // is in screen coordinates, unlike the client button messages.
  Post(target, horizontal ? WM_MOUSEHWHEEL : WM_MOUSEWHEEL, MAKEWPARAM(int(MkFlags()), delta),
       MAKELPARAM(in.cursor.x, in.cursor.y), 0);
}

// Keeps the generic and the sided modifier entries in step, then posts one message. The key table
// changes even when there is no window to receive the key.
void InjectKey(int vk, bool down) {
  vk &= 0xFF;
  int g = Generic(vk);
  // Must be read before SetKey, as it becomes the "was already down" bit 30 of lParam.
  bool prev = Down(g);
  SetKey(vk, down);
  if (g != vk) {
    int other = vk == VK_LSHIFT ? VK_RSHIFT : vk == VK_RSHIFT ? VK_LSHIFT
              : vk == VK_LCONTROL ? VK_RCONTROL : vk == VK_RCONTROL ? VK_LCONTROL
              : vk == VK_LMENU ? VK_RMENU : VK_LMENU;
    // The generic key stays down while either side is held: releasing right Shift with left Shift
    // still down leaves VK_SHIFT down.
    SetKey(g, down || Down(other));
  } else if (g == VK_SHIFT || g == VK_CONTROL || g == VK_MENU) {
    // A generic modifier injected directly is recorded as the left one.
    SetKey(g == VK_SHIFT ? VK_LSHIFT : g == VK_CONTROL ? VK_LCONTROL : VK_LMENU, down);
  }
  InputState& in = In();
  bool alt = Down(VK_MENU);
  Window* target = Own(in.focus);
  bool noFocus = !target;
  if (!target) target = Own(in.active);
  if (!target) return;
  // Alt with a key is a system key, but Ctrl+Alt is not. Without a focus window the key goes to
  // the active window, as a system key whatever it is.
  bool sys = g == VK_MENU || g == VK_F10 || (alt && !Down(VK_CONTROL)) || noFocus;
  if (g == VK_MENU && !down) sys = true;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  // The low word is a repeat count of 1. A first press of A gives 1, its release 0xC0000001, and a
  // first press of right Ctrl 0x01000001.
  LPARAM l = 1;
  if (Extended(vk)) l |= LPARAM(1) << 24;
  if (alt && sys && g != VK_MENU) l |= LPARAM(1) << 29;
  if (g == VK_MENU && down) l |= LPARAM(1) << 29;
  if (prev) l |= LPARAM(1) << 30;
  if (!down) l |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
  Post(target, msg, WPARAM(g), LPARAM(uint32_t(l)), 0);
}

void InjectActivateApp(bool active) {
  // Handles are collected first because a WM_ACTIVATEAPP handler may create or destroy windows and
  // so change the child list; each is checked again before delivery.
  std::vector<HWND> tops;
  for (Window* t : Sys().desktop.children)
    if (t->queue.get() == &CurrentQueue()) tops.push_back(t->handle);
  for (HWND t : tops)
    if (Win(t)) Deliver(t, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

// Clears both the live keys and this thread's snapshot, or GetKeyState would go on reporting old
// keys. Capture, focus, the active window and the double-click time are kept.
void ResetInputState() {
  InputState& in = In();
  std::fill(std::begin(in.keys), std::end(in.keys), BYTE(0));
  CurrentQueue().keyState.fill(0);
  in.cursor = POINT{0, 0};
  in.clip.reset();
  in.lastDownMsg = 0;
  in.lastDownWnd = nullptr;
  in.lastWasDouble = false;
  in.tracking = nullptr;
  in.showCount = 0;
}

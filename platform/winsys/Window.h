#pragma once
// Windows and window classes: creation and destruction, the parent/child tree
// and z-order, styles, SetWindowPos, show/hide, activation, focus, geometry and
// window-from-point. Windows belong to the thread that creates them; every
// call here except IsWindow runs on that thread.
#include <string>

#include "platform/winsys/Messages.h"
#include "platform/winsys/WinTypes.h"

// ---- Class styles ----
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_OWNDC = 0x0020;
inline constexpr UINT CS_CLASSDC = 0x0040;
inline constexpr UINT CS_PARENTDC = 0x0080;
inline constexpr UINT CS_NOCLOSE = 0x0200;
inline constexpr UINT CS_SAVEBITS = 0x0800;
inline constexpr UINT CS_GLOBALCLASS = 0x4000;
inline constexpr UINT CS_DROPSHADOW = 0x00020000;

// ---- Window styles ----
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_GROUP = 0x00020000;
inline constexpr DWORD WS_TABSTOP = 0x00010000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr DWORD WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

inline constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr DWORD WS_EX_NOPARENTNOTIFY = 0x00000004;
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
// A transparent child paints after the siblings below it and clips none of
// them; a top-level window that is layered and transparent lets clicks through.
inline constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
inline constexpr DWORD WS_EX_MDICHILD = 0x00000040;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_CONTEXTHELP = 0x00000400;
inline constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;  // per-pixel alpha on the desktop
inline constexpr DWORD WS_EX_NOINHERITLAYOUT = 0x00100000;
inline constexpr DWORD WS_EX_LAYOUTRTL = 0x00400000;
inline constexpr DWORD WS_EX_COMPOSITED = 0x02000000;
inline constexpr DWORD WS_EX_NOACTIVATE = 0x08000000;

inline constexpr int CW_USEDEFAULT = int(0x80000000);

// ---- Special window handles ----
inline const HWND HWND_TOP = reinterpret_cast<HWND>(intptr_t(0));
inline const HWND HWND_BOTTOM = reinterpret_cast<HWND>(intptr_t(1));
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(intptr_t(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(intptr_t(-2));
inline const HWND HWND_MESSAGE = reinterpret_cast<HWND>(intptr_t(-3));

// ---- SetWindowPos flags ----
inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOCOPYBITS = 0x0100;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;
inline constexpr UINT SWP_NOSENDCHANGING = 0x0400;
inline constexpr UINT SWP_DEFERERASE = 0x2000;
inline constexpr UINT SWP_ASYNCWINDOWPOS = 0x4000;

// ---- ShowWindow commands ----
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_NORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// ---- Window longs ----
inline constexpr int GWLP_WNDPROC = -4;
inline constexpr int GWLP_HINSTANCE = -6;
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
inline constexpr int GCLP_HCURSOR = -12;
inline constexpr int GCLP_HBRBACKGROUND = -10;
inline constexpr int GCLP_WNDPROC = -24;
inline constexpr int GCL_STYLE = -26;

// ---- GetWindow / GetAncestor ----
inline constexpr UINT GW_HWNDFIRST = 0;
inline constexpr UINT GW_HWNDLAST = 1;
inline constexpr UINT GW_HWNDNEXT = 2;
inline constexpr UINT GW_HWNDPREV = 3;
inline constexpr UINT GW_OWNER = 4;
inline constexpr UINT GW_CHILD = 5;
inline constexpr UINT GA_PARENT = 1;
inline constexpr UINT GA_ROOT = 2;
inline constexpr UINT GA_ROOTOWNER = 3;

// ChildWindowFromPointEx flags.
inline constexpr UINT CWP_ALL = 0;
inline constexpr UINT CWP_SKIPINVISIBLE = 1;
inline constexpr UINT CWP_SKIPDISABLED = 2;
inline constexpr UINT CWP_SKIPTRANSPARENT = 4;

// Layered attributes.
inline constexpr DWORD LWA_COLORKEY = 1;
inline constexpr DWORD LWA_ALPHA = 2;

// ---- Records ----
struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};
struct WNDCLASSEX {
  UINT cbSize = sizeof(WNDCLASSEX);
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  HBRUSH hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
  HICON hIconSm = nullptr;
};

struct CREATESTRUCT {
  void* lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy, cx, y, x;
  LONG style;
  const char* lpszName;
  const char* lpszClass;
  DWORD dwExStyle;
};

// WM_WINDOWPOSCHANGING (may be changed by the handler) and WM_WINDOWPOSCHANGED.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x, y, cx, cy;
  UINT flags;
};

// WM_NCCALCSIZE with wParam TRUE: rgrc[0] is the proposed window rectangle
// (parent client coordinates) and becomes the client rectangle; rgrc[1] the
// old window rectangle, rgrc[2] the old client rectangle. With wParam FALSE
// lParam is a RECT*.
struct NCCALCSIZE_PARAMS {
  RECT rgrc[3];
  WINDOWPOS* lppos;
};

// WM_STYLECHANGING (styleNew may be changed) and WM_STYLECHANGED; wParam is
// GWL_STYLE or GWL_EXSTYLE.
struct STYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
};

struct MINMAXINFO {
  POINT ptReserved, ptMaxSize, ptMaxPosition, ptMinTrackSize, ptMaxTrackSize;
};

struct WINDOWPLACEMENT {
  UINT length = sizeof(WINDOWPLACEMENT);
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition, ptMaxPosition;
  RECT rcNormalPosition;
};

// ---- Classes ----
// Registration by name (case-insensitive, as the system compares them).
// Answers 0 when a class of that name exists.
ATOM RegisterClass(const WNDCLASS* wc);
ATOM RegisterClassEx(const WNDCLASSEX* wc);
// Fails while windows of the class exist. Deletes the class's background
// brush (stock brushes stay), as the system does.
BOOL UnregisterClass(const char* className, HINSTANCE inst);
BOOL GetClassInfo(HINSTANCE inst, const char* className, WNDCLASS* wc);
BOOL GetClassInfoEx(HINSTANCE inst, const char* className, WNDCLASSEX* wc);
int GetClassName(HWND hwnd, char* buffer, int maxCount);
ULONG_PTR GetClassLongPtr(HWND hwnd, int index);
ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value);

// ---- Creation and destruction ----
// parent HWND_MESSAGE makes a message-only window: it receives sent and posted
// messages, is never visible and never hit-tested. A non-child window with a
// parent is owned by it (GW_OWNER) and stays top-level.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style,
                    int x, int y, int width, int height, HWND parent, HMENU menu,
                    HINSTANCE inst, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);  // safe from any thread
// WM_WINDOWPOSCHANGED sends WM_MOVE and WM_SIZE; WM_NCLBUTTONDOWN on
// HTCAPTION or a sizing hit code runs the system's move or size loop until the
// button goes up (WM_ENTERSIZEMOVE, WM_MOVING or WM_SIZING at each step,
// Escape puts the window back, WM_EXITSIZEMOVE); WM_RBUTTONUP sends
// WM_CONTEXTMENU; WM_CONTEXTMENU, WM_MOUSEWHEEL, WM_SETCURSOR and
// WM_MOUSEACTIVATE go to the parent of a child window first or next;
// WM_PAINT validates; WM_ERASEBKGND fills with the class brush; WM_CLOSE
// destroys; WM_SETREDRAW switches redrawing.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

LONG_PTR GetWindowLongPtr(HWND hwnd, int index);
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value);
LONG GetWindowLong(HWND hwnd, int index);
LONG SetWindowLong(HWND hwnd, int index, LONG value);

BOOL SetWindowText(HWND hwnd, const char* text);  // UTF-8
int GetWindowText(HWND hwnd, char* buffer, int maxCount);
int GetWindowTextLength(HWND hwnd);

// Named properties attached to a window.
BOOL SetProp(HWND hwnd, const char* name, HANDLE data);
HANDLE GetProp(HWND hwnd, const char* name);
HANDLE RemoveProp(HWND hwnd, const char* name);

// ---- Tree and z-order ----
HWND GetDesktopWindow();
// Keeps the position relative to the client area, recomputes visibility and
// invalidates the old and the new place. 0 makes the window top-level.
HWND SetParent(HWND child, HWND newParent);
HWND GetParent(HWND hwnd);  // the parent of a child, the owner of a top-level window
HWND GetAncestor(HWND hwnd, UINT flags);
BOOL IsChild(HWND parent, HWND hwnd);  // any descendant
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND hwnd);  // first child in z-order (0: top-level windows)
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);  // top-level, top to bottom
BOOL BringWindowToTop(HWND hwnd);

// ---- Position and visibility ----
// WM_WINDOWPOSCHANGING (unless SWP_NOSENDCHANGING) -> apply -> WM_NCCALCSIZE
// (size change or SWP_FRAMECHANGED) -> invalidate -> WM_WINDOWPOSCHANGED.
// Moves and size changes always behave as SWP_NOCOPYBITS: the whole moved
// window and the uncovered part of its parent are invalidated.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL ShowWindow(HWND hwnd, int cmdShow);  // answers whether it was visible
// The window's own flag and all its ancestors'.
BOOL IsWindowVisible(HWND hwnd);
// SW_SHOWMAXIMIZED maximizes (a child window to its parent's client area, a
// top-level one to its monitor's work area grown by the sizing frame of a
// WS_THICKFRAME window; WM_GETMINMAXINFO may change both), SW_MINIMIZE,
// SW_SHOWMINIMIZED and SW_SHOWMINNOACTIVE minimize (parked off screen),
// SW_SHOWNORMAL, SW_RESTORE and SW_SHOWNOACTIVATE restore the normal position;
// SW_SHOW and SW_SHOWNA keep the state. WM_SIZE tells the state.
BOOL IsIconic(HWND hwnd);  // WS_MINIMIZE
BOOL IsZoomed(HWND hwnd);  // WS_MAXIMIZE
// rcNormalPosition is where a maximized or minimized window returns; writing
// it leaves such a window in its state, and the show command then applies.
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp);
BOOL EnableWindow(HWND hwnd, BOOL enable);  // answers whether it was disabled
BOOL IsWindowEnabled(HWND hwnd);

// Window region (window coordinates); the system owns it after the call.
int SetWindowRgn(HWND hwnd, HRGN rgn, BOOL redraw);
int GetWindowRgn(HWND hwnd, HRGN rgn);  // copies into rgn; ERROR when none
// Layered windows: the per-pixel alpha of the backing store is used on the
// desktop; the constant alpha is kept and applied on top of it.
BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF key, BYTE alpha, DWORD flags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* key, BYTE* alpha, DWORD* flags);

// ---- Geometry ----
BOOL GetWindowRect(HWND hwnd, RECT* r);  // screen coordinates
BOOL GetClientRect(HWND hwnd, RECT* r);  // (0, 0, width, height)
BOOL ClientToScreen(HWND hwnd, POINT* pt);
BOOL ScreenToClient(HWND hwnd, POINT* pt);
// Client coordinates of from (0: screen) into those of to (0: screen).
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count);

// The deepest visible window under the screen point, asking WM_NCHITTEST:
// a window answering HTTRANSPARENT passes the point on to the window below
// (siblings below it, then its parent). A disabled child leaves the point to
// its parent; windows of other threads are not asked.
HWND WindowFromPoint(POINT pt);
// A direct child (or parent itself) containing the client point; no hit test.
HWND ChildWindowFromPoint(HWND parent, POINT pt);
HWND ChildWindowFromPointEx(HWND parent, POINT pt, UINT flags);

// ---- Activation and focus ----
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
// WM_KILLFOCUS to the old window, then WM_SETFOCUS to the new one; activates
// the new one's top-level window.
HWND SetFocus(HWND hwnd);
HWND GetFocus();

// Thread of a window (GetCurrentThreadId's numbering); 0 for none.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

// ---- Module clean-up (ours) ----
// Frees the window system's state: every window left (without messages),
// class (with its brush), DC, cursor (the system ones too), stock object and
// message queue. The module's last clean-up, run when no other thread uses the
// window system any more. Afterwards the old handles are dead, look-ups answer
// 0 and the next call that makes something starts a fresh system.
void WinSysCleanup();

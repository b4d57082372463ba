#pragma once
// Invalidation and the paint cycle. Each window has one update region in
// client coordinates; WM_PAINT is synthesised for visible windows whose update
// region is not empty when nothing else waits in the queue.
#include "platform/winsys/Gdi.h"
#include "platform/winsys/WinTypes.h"

inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOFRAME = 0x0800;

// ScrollWindowEx flags.
inline constexpr UINT SW_SCROLLCHILDREN = 0x0001;
inline constexpr UINT SW_INVALIDATE = 0x0002;
inline constexpr UINT SW_ERASE = 0x0004;

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = FALSE;  // TRUE when the background still needs erasing
  RECT rcPaint;
  BOOL fRestore = FALSE;
  BOOL fIncUpdate = FALSE;
  BYTE rgbReserved[32] = {};
};

// Sends WM_NCPAINT when the frame needs it, takes and clears the update
// region, answers a DC whose system clip is update region ∩ visible region,
// and sends WM_ERASEBKGND when erasing was requested.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

// Children follow the system's rule: included with RDW_ALLCHILDREN, excluded
// with RDW_NOCHILDREN, otherwise included only when the window lacks
// WS_CLIPCHILDREN. InvalidateRect/Rgn and ValidateRect/Rgn use that default.
BOOL InvalidateRect(HWND hwnd, const RECT* r, BOOL erase);  // r 0: the whole client area
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);        // client coordinates
BOOL ValidateRect(HWND hwnd, const RECT* r);
BOOL ValidateRgn(HWND hwnd, HRGN rgn);
BOOL RedrawWindow(HWND hwnd, const RECT* r, HRGN rgn, UINT flags);
// Sends WM_PAINT at once when the update region is not empty.
BOOL UpdateWindow(HWND hwnd);
BOOL GetUpdateRect(HWND hwnd, RECT* r, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase);  // client coordinates

// Moves the pixels of scroll ∩ clip by (dx, dy) and invalidates the uncovered
// part (with SW_INVALIDATE). Children move along with SW_SCROLLCHILDREN.
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip,
                   HRGN update, RECT* updateRect, UINT flags);
// Blocks drawing of one window until called again with 0.
BOOL LockWindowUpdate(HWND hwnd);

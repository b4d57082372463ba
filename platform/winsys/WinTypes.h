#pragma once
// The scalar and record types of the window system, shared by every layer
// above it. Handles are pointer-sized and opaque; 0 is "none".
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using LONG = int32_t;
using BOOL = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using COLORREF = uint32_t;  // red in the low byte, blue in bits 16..23

using SHORT = int16_t;
using INT = int32_t;
using ATOM = uint16_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using UINT_PTR = uintptr_t;

struct HWND__;   using HWND = HWND__*;
struct HDC__;    using HDC = HDC__*;
// Every GDI object starts with its kind, so one DeleteObject/SelectObject
// serves regions, bitmaps, brushes and palettes alike.
struct HGDIOBJ__ { uint32_t gdiKind = 0; };
using HGDIOBJ = HGDIOBJ__*;
struct HRGN__ : HGDIOBJ__ {};    using HRGN = HRGN__*;
struct HBITMAP__ : HGDIOBJ__ {}; using HBITMAP = HBITMAP__*;
struct HBRUSH__ : HGDIOBJ__ {};  using HBRUSH = HBRUSH__*;
struct HPALETTE__ : HGDIOBJ__ {}; using HPALETTE = HPALETTE__*;
struct HFONT__ : HGDIOBJ__ {};   using HFONT = HFONT__*;
struct HPEN__ : HGDIOBJ__ {};    using HPEN = HPEN__*;
struct HCURSOR__; using HCURSOR = HCURSOR__*;
using HICON = HCURSOR;  // icons and cursors are the same object
struct HMONITOR__; using HMONITOR = HMONITOR__*;
struct HTOUCHINPUT__; using HTOUCHINPUT = HTOUCHINPUT__*;
struct HANDLE__; using HANDLE = HANDLE__*;
struct HINSTANCE__; using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HMENU__; using HMENU = HMENU__*;
struct HHOOK__; using HHOOK = HHOOK__*;

// Macros, as other C libraries (FreeType) define them the same way.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

struct POINT { LONG x = 0, y = 0; };
struct SIZE { LONG cx = 0, cy = 0; };
// Window and control geometry stays within these: an extent of at most
// kMaxWindowExtent pixels (a top-level backing store below 1 GiB) and a position
// at most kMaxWindowCoord from the parent's origin, so that screen edges of
// windows nested 256 deep (as deep as a form resource nests) still fit a LONG.
inline constexpr LONG kMaxWindowExtent = 16384;
inline constexpr LONG kMaxWindowCoord = 1 << 22;
// A 64-bit result brought into the LONG range.
constexpr LONG SaturateLong(int64_t v) { return LONG(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }
// Brings a position and extent within those limits (a negative extent is none).
constexpr void ClampWindowGeometry(LONG& x, LONG& y, LONG& width, LONG& height) {
  auto clamp = [](LONG v, LONG lo, LONG hi) { return v < lo ? lo : v > hi ? hi : v; };
  x = clamp(x, -kMaxWindowCoord, kMaxWindowCoord);
  y = clamp(y, -kMaxWindowCoord, kMaxWindowCoord);
  width = clamp(width, 0, kMaxWindowExtent);
  height = clamp(height, 0, kMaxWindowExtent);
}

// Half-open: right and bottom are outside.
struct RECT {
  LONG left = 0, top = 0, right = 0, bottom = 0;
  // In 64 bits: a rectangle from outside may span more than a LONG holds.
  LONG Width() const { return SaturateLong(int64_t(right) - left); }
  LONG Height() const { return SaturateLong(int64_t(bottom) - top); }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  friend bool operator==(const RECT&, const RECT&) = default;
};
inline bool operator==(const POINT& a, const POINT& b) { return a.x == b.x && a.y == b.y; }

inline constexpr WORD LOWORD(uintptr_t v) { return WORD(v & 0xFFFF); }
inline constexpr WORD HIWORD(uintptr_t v) { return WORD((v >> 16) & 0xFFFF); }
inline constexpr int16_t GET_X_LPARAM(LPARAM l) { return int16_t(l & 0xFFFF); }
inline constexpr int16_t GET_Y_LPARAM(LPARAM l) { return int16_t((l >> 16) & 0xFFFF); }
inline constexpr LPARAM MAKELPARAM(int lo, int hi) { return LPARAM(uint32_t((uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16))); }
inline constexpr WPARAM MAKEWPARAM(int lo, int hi) { return WPARAM(uint32_t((uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16))); }
inline constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) { return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16); }

// A window procedure. The same shape serves every window class.
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// A message as the queue holds it.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
  LPARAM extraInfo = 0;  // touch and pen marks of synthesised mouse input
};

#pragma once
// Cursor objects: a premultiplied 32-bit image plus a hot spot. The desktop
// keeps the current one; snapshots may draw it.
#include <cstdint>
#include <vector>

#include "platform/winsys/WinTypes.h"

struct ICONINFO {
  BOOL fIcon = FALSE;  // FALSE: a cursor with the hot spot below
  DWORD xHotspot = 0;
  DWORD yHotspot = 0;
  HBITMAP hbmMask = nullptr;   // may be an empty 1-bit mask; ignored with a 32-bit colour image
  HBITMAP hbmColor = nullptr;  // 32 bits per pixel, premultiplied alpha
};

struct CURSORINFO {
  DWORD cbSize = sizeof(CURSORINFO);
  DWORD flags = 0;  // CURSOR_SHOWING
  HCURSOR hCursor = nullptr;
  POINT ptScreenPos;
};
inline constexpr DWORD CURSOR_SHOWING = 0x00000001;

// System cursors.
inline constexpr int IDC_ARROW = 32512;
inline constexpr int IDC_IBEAM = 32513;
inline constexpr int IDC_WAIT = 32514;
inline constexpr int IDC_CROSS = 32515;
inline constexpr int IDC_UPARROW = 32516;
inline constexpr int IDC_SIZENWSE = 32642;
inline constexpr int IDC_SIZENESW = 32643;
inline constexpr int IDC_SIZEWE = 32644;
inline constexpr int IDC_SIZENS = 32645;
inline constexpr int IDC_SIZEALL = 32646;
inline constexpr int IDC_NO = 32648;
inline constexpr int IDC_HAND = 32649;
inline constexpr int IDC_APPSTARTING = 32650;
inline constexpr int IDC_HELP = 32651;

// Copies the colour image; the bitmaps stay the caller's.
HICON CreateIconIndirect(ICONINFO* info);
// Fresh copies of the images, owned by the caller.
BOOL GetIconInfo(HICON icon, ICONINFO* info);
BOOL DestroyCursor(HCURSOR cursor);  // system cursors are never destroyed
BOOL DestroyIcon(HICON icon);
// inst 0 and an IDC_* id: the shared system cursor (answers 0 for other ids).
HCURSOR LoadCursor(HINSTANCE inst, int id);
HCURSOR SetCursor(HCURSOR cursor);  // answers the previous one
HCURSOR GetCursor();
BOOL GetCursorInfo(CURSORINFO* info);

// Ours: the image of a cursor, for snapshots and tests.
struct TCursorImage {
  int width = 0, height = 0;
  POINT hotSpot;
  std::vector<uint32_t> pixels;  // premultiplied BGRA, top-down
};
BOOL GetCursorImage(HCURSOR cursor, TCursorImage* image);

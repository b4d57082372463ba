#pragma once
// Global memory blocks and the process clipboard. A block handle is never a
// pointer: GlobalLock hands out the address and counts locks. The clipboard
// owns the blocks set into it and frees them when emptied or replaced.
// Thread-safe; the clipboard is open for one thread at a time. Also the
// shell's dropped files, simulated: tests inject drops.
#include <cstddef>
#include <string>
#include <vector>

#include "platform/winsys/WinTypes.h"

using HGLOBAL = HANDLE;

inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_MOVEABLE = 0x0002;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;  // 0x42

// Memory is zeroed with GMEM_ZEROINIT (and, here, always). 0 when the size
// cannot be allocated. A zero-byte block is valid and locks to a non-null
// address that must not be written.
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
// The block's address, counting one more lock; null for an unknown handle.
void* GlobalLock(HGLOBAL mem);
// TRUE while the block is still locked after this call, FALSE once unlocked
// (or for an unknown or unlocked handle).
BOOL GlobalUnlock(HGLOBAL mem);
// 0 for an unknown handle.
size_t GlobalSize(HGLOBAL mem);
// 0 on success. A locked block, a block the clipboard owns and an unknown
// handle are not freed: the handle is answered back.
HGLOBAL GlobalFree(HGLOBAL mem);
int GlobalLockCount(HGLOBAL mem);

inline constexpr UINT CF_TEXT = 1;
inline constexpr UINT CF_BITMAP = 2;
inline constexpr UINT CF_DIB = 8;
inline constexpr UINT CF_UNICODETEXT = 13;

// FALSE while another thread has it open (the same thread may open again).
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Needs the clipboard open by the calling thread; frees every block held.
BOOL EmptyClipboard();
BOOL IsClipboardFormatAvailable(UINT format);
// Needs the clipboard open; the block stays the clipboard's. 0 when absent.
HANDLE GetClipboardData(UINT format);
// Needs the clipboard open; takes ownership of a movable block (replacing
// and freeing any block of that format) and answers it. 0, with the block
// left to the caller, for a fixed, locked or unknown block.
HANDLE SetClipboardData(UINT format, HANDLE mem);
// Tests: closes the clipboard, frees its blocks.
void ResetClipboard();

// ---- Dropped files ----
struct HDROP__; using HDROP = HDROP__*;

// Sets or clears the window's WS_EX_ACCEPTFILES, as the shell does.
void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files. Otherwise the name's length in
// characters (no terminator); with a buffer the name is copied too, cut to
// size - 1 characters and zero-terminated. 0 for an unknown handle or index.
UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size);
// The drop point in the window's client coordinates; TRUE when it lies in
// the client area. FALSE for an unknown handle or a null pointer.
BOOL DragQueryPoint(HDROP drop, POINT* pt);
// Releases the drop's handle (every delivered drop must be finished once).
void DragFinish(HDROP drop);
// Stores the names and the point (client coordinates of hwnd) under a new
// handle and posts WM_DROPFILES (wParam: the handle) to hwnd. 0, with
// nothing stored, when the window does not accept files, the list is empty
// or the post fails.
HDROP InjectDroppedFiles(HWND hwnd, const std::vector<std::string>& names, POINT clientPoint);
// Drop handles stored and not yet finished (leak checks in tests).
int OpenDropHandleCount();

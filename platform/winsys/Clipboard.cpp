/*
 * Keeps global memory blocks, the clipboard and lists of dropped files in tables inside the
 * process. Handles are map keys counted upwards, not addresses, so a stale or made-up handle is
 * simply not found. Blocks and clipboard formats share one mutex because a clipboard entry is a
 * handle into the block table; drops have their own mutex and counter. Reading, setting or
 * emptying the clipboard works only between OpenClipboard and CloseClipboard on the same thread.
 */
#include "platform/winsys/Clipboard.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "platform/winsys/Messages.h"
#include "platform/winsys/Window.h"

namespace {

// Blocks beyond this are refused rather than attempted.
constexpr size_t kMaxBlockBytes = size_t(1) << 31;
// Handles start well away from small integers and from addresses.
constexpr uintptr_t kFirstHandle = 0x6C0000;

struct TBlock {
  std::unique_ptr<uint8_t[]> Data;
  // The size asked for; Data holds one byte even when this is 0.
  size_t Size = 0;
  UINT Flags = 0;
  int Locks = 0;
  bool OwnedByClipboard = false;
};

struct TGlobalState {
  std::mutex Mutex;
  uintptr_t NextHandle = kFirstHandle;
  std::map<uintptr_t, TBlock> Blocks;
  // The clipboard is held by a thread, not by the window passed to OpenClipboard.
  std::optional<std::thread::id> OpenedBy;
  // Each value is a key in Blocks whose block has OwnedByClipboard set; both maps must change
  // together.
  std::map<UINT, uintptr_t> Formats;
};

struct TDrop {
  HWND Window = nullptr;
  POINT Point{};
  std::vector<std::string> Names;
};

struct TDropState {
  std::mutex Mutex;
  uintptr_t NextHandle = 0x6D0000;
  std::map<uintptr_t, TDrop> Drops;
};
TDropState gDrops;
TGlobalState gGlobal;

uintptr_t Key(HGLOBAL h) { return reinterpret_cast<uintptr_t>(h); }
uintptr_t Key(HDROP h) { return reinterpret_cast<uintptr_t>(h); }

// The caller holds gGlobal.Mutex. The pointer survives inserts and erasures of other blocks, as
// std::map nodes do not move.
TBlock* FindLocked(HGLOBAL h) {
  auto it = gGlobal.Blocks.find(Key(h));
  return it == gGlobal.Blocks.end() ? nullptr : &it->second;
}

bool OpenByMeLocked() { return gGlobal.OpenedBy && *gGlobal.OpenedBy == std::this_thread::get_id(); }

// Frees the blocks whatever their lock count, so pointers GlobalLock gave for clipboard data end
// here.
void FreeFormatsLocked() {
  for (auto& [format, handle] : gGlobal.Formats) gGlobal.Blocks.erase(handle);
  gGlobal.Formats.clear();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > kMaxBlockBytes) return nullptr;
  TBlock block;
  // Always zeroed: a block is never handed out with stale bytes.
  block.Data.reset(new (std::nothrow) uint8_t[bytes ? bytes : 1]());
  if (!block.Data) return nullptr;
  block.Size = bytes;
  block.Flags = flags;
  std::lock_guard lock(gGlobal.Mutex);
  const uintptr_t id = gGlobal.NextHandle++;
  gGlobal.Blocks.emplace(id, std::move(block));
  return reinterpret_cast<HGLOBAL>(id);
}

void* GlobalLock(HGLOBAL mem) {
  std::lock_guard lock(gGlobal.Mutex);
  TBlock* b = FindLocked(mem);
  if (!b) return nullptr;
  ++b->Locks;
  return b->Data.get();
}

// TRUE means still locked: after two locks the first unlock answers TRUE and the second FALSE.
// FALSE also covers an unknown or unlocked block.
BOOL GlobalUnlock(HGLOBAL mem) {
  std::lock_guard lock(gGlobal.Mutex);
  TBlock* b = FindLocked(mem);
  if (!b || b->Locks == 0) return FALSE;
  --b->Locks;
  return b->Locks > 0 ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL mem) {
  std::lock_guard lock(gGlobal.Mutex);
  TBlock* b = FindLocked(mem);
  return b ? b->Size : 0;
}

// Null means freed (or nothing to free); getting the handle back means refusal, because it is
// unknown, locked or owned by the clipboard.
HGLOBAL GlobalFree(HGLOBAL mem) {
  if (!mem) return nullptr;
  std::lock_guard lock(gGlobal.Mutex);
  TBlock* b = FindLocked(mem);
  if (!b || b->Locks > 0 || b->OwnedByClipboard) return mem;
  gGlobal.Blocks.erase(Key(mem));
  return nullptr;
}

int GlobalLockCount(HGLOBAL mem) {
  std::lock_guard lock(gGlobal.Mutex);
  TBlock* b = FindLocked(mem);
  return b ? b->Locks : 0;
}

// Opening again on the same thread succeeds but does not nest: one CloseClipboard ends it.
BOOL OpenClipboard(HWND) {
  std::lock_guard lock(gGlobal.Mutex);
  if (gGlobal.OpenedBy && !OpenByMeLocked()) return FALSE;
  gGlobal.OpenedBy = std::this_thread::get_id();
  return TRUE;
}

BOOL CloseClipboard() {
  std::lock_guard lock(gGlobal.Mutex);
  if (!OpenByMeLocked()) return FALSE;
  gGlobal.OpenedBy.reset();
  return TRUE;
}

BOOL EmptyClipboard() {
  std::lock_guard lock(gGlobal.Mutex);
  if (!OpenByMeLocked()) return FALSE;
  FreeFormatsLocked();
  return TRUE;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  std::lock_guard lock(gGlobal.Mutex);
  return gGlobal.Formats.count(format) ? TRUE : FALSE;
}

// The handle stays the clipboard's: the caller may lock it, but GlobalFree refuses it.
HANDLE GetClipboardData(UINT format) {
  std::lock_guard lock(gGlobal.Mutex);
  if (!OpenByMeLocked()) return nullptr;
  auto it = gGlobal.Formats.find(format);
  return it == gGlobal.Formats.end() ? nullptr : reinterpret_cast<HANDLE>(it->second);
}

// On success the block passes to the clipboard; on null it stays with whoever had it.
HANDLE SetClipboardData(UINT format, HANDLE mem) {
  std::lock_guard lock(gGlobal.Mutex);
  if (!OpenByMeLocked()) return nullptr;
  TBlock* b = FindLocked(mem);
  if (!b || !(b->Flags & GMEM_MOVEABLE) || b->Locks > 0) return nullptr;
  auto it = gGlobal.Formats.find(format);
  const bool sameEntry = it != gGlobal.Formats.end() && it->second == Key(mem);
  // One block serves one format: freeing it must not leave another dangling.
  if (b->OwnedByClipboard && !sameEntry) return nullptr;
  // A replaced block is freed here, but setting the same handle again for its format must not free
  // the block being stored.
  if (it != gGlobal.Formats.end() && !sameEntry) gGlobal.Blocks.erase(it->second);
  b->OwnedByClipboard = true;
  gGlobal.Formats[format] = Key(mem);
  return mem;
}

// Works without the clipboard being open, and ends another thread's hold too.
void ResetClipboard() {
  std::lock_guard lock(gGlobal.Mutex);
  FreeFormatsLocked();
  gGlobal.OpenedBy.reset();
}

// ---- Dropped files ----

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  if (!IsWindow(hwnd)) return;
  const LONG_PTR style = GetWindowLongPtr(hwnd, GWL_EXSTYLE);
  const LONG_PTR wanted = accept ? (style | WS_EX_ACCEPTFILES) : (style & ~LONG_PTR(WS_EX_ACCEPTFILES));
  if (wanted != style) SetWindowLongPtr(hwnd, GWL_EXSTYLE, wanted);
}

UINT DragQueryFile(HDROP drop, UINT index, char* buffer, UINT size) {
  std::lock_guard lock(gDrops.Mutex);
  auto it = gDrops.Drops.find(Key(drop));
  if (it == gDrops.Drops.end()) return 0;
  const std::vector<std::string>& names = it->second.Names;
  if (index == 0xFFFFFFFFu) return UINT(names.size());
  if (index >= names.size()) return 0;
  const std::string& name = names[index];
  if (!buffer) return UINT(name.size());
  if (size == 0) return 0;
  // Leaves room for the terminator: a 6-character name with size 4 copies 3 characters and returns
  // 3.
  const size_t n = std::min<size_t>(name.size(), size - 1);
  name.copy(buffer, n);
  buffer[n] = 0;
  return UINT(n);
}

BOOL DragQueryPoint(HDROP drop, POINT* pt) {
  if (!pt) return FALSE;
  TDrop d;
  {
    // Copied out so that the lock is released before GetClientRect is called.
    std::lock_guard lock(gDrops.Mutex);
    auto it = gDrops.Drops.find(Key(drop));
    if (it == gDrops.Drops.end()) return FALSE;
    d.Window = it->second.Window;
    d.Point = it->second.Point;
  }
  *pt = d.Point;
  RECT client;
  // The point is stored even when the answer is FALSE. Right and bottom are exclusive: with
  // client.right 100, x = 99 is inside and 100 is not.
  return GetClientRect(d.Window, &client) && pt->x >= client.left && pt->x < client.right && pt->y >= client.top &&
                 pt->y < client.bottom
             ? TRUE
             : FALSE;
}

void DragFinish(HDROP drop) {
  std::lock_guard lock(gDrops.Mutex);
  gDrops.Drops.erase(Key(drop));
}

// The returned drop stays in the table until DragFinish.
HDROP InjectDroppedFiles(HWND hwnd, const std::vector<std::string>& names, POINT clientPoint) {
  if (names.empty() || !IsWindow(hwnd) || !(GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES)) return nullptr;
  uintptr_t id;
  {
    std::lock_guard lock(gDrops.Mutex);
    id = gDrops.NextHandle++;
    gDrops.Drops[id] = TDrop{hwnd, clientPoint, names};
  }
  // Posted outside the lock: the receiver reads the drop while handling it.
  if (!PostMessage(hwnd, WM_DROPFILES, WPARAM(id), 0)) {
    // No message will carry this handle to a receiver, so the entry is removed here.
    std::lock_guard lock(gDrops.Mutex);
    gDrops.Drops.erase(id);
    return nullptr;
  }
  return reinterpret_cast<HDROP>(id);
}

int OpenDropHandleCount() {
  std::lock_guard lock(gDrops.Mutex);
  return int(gDrops.Drops.size());
}

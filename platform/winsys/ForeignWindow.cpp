// Proxies of the host's windows: stand-ins that record what reaches them.
#include "platform/winsys/ForeignWindow.h"

#include "platform/winsys/Gdi.h"
#include "platform/winsys/WinInternal.h"

using namespace winsys;

namespace {
constexpr const char* kClass = "TamberForeignWindow";

LRESULT CALLBACK_Proxy(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A message that arrives while the handle has no Window behind it goes unrecorded but still gets
  // default handling.
  if (Window* w = Win(hwnd)) {
    // A host keeps its window while editors come and go: only the latest
    // messages are kept, dropped a batch at a time, so the record stays bounded.
    if (w->foreignLog.size() >= 2 * kForeignLogKept)
      w->foreignLog.erase(w->foreignLog.begin(), w->foreignLog.end() - (kForeignLogKept - 1));
    // At 512 entries the trim above leaves the latest 255, and this push makes 256.
    w->foreignLog.push_back(MakeMsg(hwnd, msg, wParam, lParam));
  }
  // Recorded first, so that messages the default handling sends back to this window land after the
  // one that caused them.
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

bool EnsureClass() {
  WNDCLASSEX wc;
  if (GetClassInfoEx(nullptr, kClass, &wc)) return true;
  wc.lpfnWndProc = CALLBACK_Proxy;
  wc.lpszClassName = kClass;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH));
  return RegisterClassEx(&wc) != 0;
}
}  // namespace

HWND WrapForeignWindow(uintptr_t hostHandle, int width, int height, int x, int y) {
  if (!hostHandle) return nullptr;
  if (HWND h = FindForeignWindow(hostHandle)) return h;
  if (!EnsureClass()) return nullptr;
  HWND h = CreateWindowEx(0, kClass, "", WS_POPUP | WS_CLIPCHILDREN, x, y, width, height, nullptr, nullptr,
                          nullptr, nullptr);
  Window* w = Win(h);
  if (!w) return nullptr;
  // Both directions, proxy to host handle and host handle to proxy, are in place before the
  // backend is told and the window shown.
  w->foreignHandle = hostHandle;
  Sys().foreign[hostHandle] = h;
  winsys_backend::ForeignWrapped(h, hostHandle);
  ShowWindow(h, SW_SHOWNA);
  return h;
}

HWND FindForeignWindow(uintptr_t hostHandle) {
  System* s = SysIfMade();
  if (!s) return nullptr;
  auto& m = s->foreign;
  auto it = m.find(hostHandle);
  if (it == m.end()) return nullptr;
  // A proxy can also be destroyed without ReleaseForeignWindow. Its stale entry is dropped here,
  // so the next WrapForeignWindow makes a new one.
  if (!IsWindow(it->second)) {
    m.erase(it);
    return nullptr;
  }
  return it->second;
}

uintptr_t GetForeignHandle(HWND proxy) {
  Window* w = Win(proxy);
  return w ? w->foreignHandle : 0;
}

bool IsForeignWindow(HWND hwnd) { return GetForeignHandle(hwnd) != 0; }

std::vector<MSG> GetForeignMessages(HWND proxy) {
  Window* w = Win(proxy);
  return w && w->foreignHandle ? w->foreignLog : std::vector<MSG>{};
}

void ClearForeignMessages(HWND proxy) {
  if (Window* w = Win(proxy)) w->foreignLog.clear();
}

void ReleaseForeignWindow(uintptr_t hostHandle) {
  HWND h = FindForeignWindow(hostHandle);
  if (!h) return;
  // The entry goes first, so that a lookup made while the window is being destroyed no longer
  // finds it.
  Sys().foreign.erase(hostHandle);
  DestroyWindow(h);
}

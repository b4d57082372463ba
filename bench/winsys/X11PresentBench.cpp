// Presenting under a private Xvfb: the full 340 x 150 editor and a
// handle-sized rectangle, shared memory against plain XPutImage in the same
// run. Each iteration repaints the area and presents it (the backend syncs,
// so the server's share of the work is in the wall time as well).
#include <benchmark/benchmark.h>
#include <X11/Xlib.h>

#include <cstdio>

#include "bench/BenchRatios.h"
#include "platform/winsys/ForeignWindow.h"
#include "platform/winsys/Gdi.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/Window.h"
#include "platform/winsys/X11.h"
#include "tests/XvfbServer.h"

namespace {

constexpr int kW = 340, kH = 150;
constexpr RECT kHandle{150, 60, 174, 72};  // a slider handle, 24 x 12

Display* Host = nullptr;
::Window HostWin = 0;
// Filled in by main. It stays null when no server or X window could be had, and Present then
// reports an error instead of timing anything.
HWND Panel = nullptr;

// The colour changes with each paint, from RGB(0, 80, 255) to RGB(255, 80, 0), and the mask then
// takes shade from 255 back to 0.
LRESULT FillProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    static int shade = 0;
    HBRUSH b = CreateSolidBrush(RGB(shade, 80, 255 - shade));
    shade = (shade + 1) & 255;
    // Only the invalidated rectangle is filled, so a kHandle step draws 24 x 12 = 288 pixels.
    FillRect(dc, &ps.rcPaint, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  return DefWindowProc(h, m, w, l);
}

// A null area stands for the whole panel. The transport is switched and checked before the timed
// loop begins.
void Present(benchmark::State& state, const RECT* area, bool shm) {
  if (!Panel) {
    state.SkipWithError("no X server");
    return;
  }
  SetX11SharedMemoryAllowed(shm);
  // One untimed full paint in the new mode comes before the check that follows, which asks the
  // panel's parent because that proxy holds the X window.
  InvalidateRect(Panel, nullptr, FALSE);
  UpdateWindow(Panel);
  if (X11UsesSharedMemory(GetParent(Panel)) != shm) {
    state.SkipWithError("shared memory is not available");
    return;
  }
  for (auto _ : state) {
    InvalidateRect(Panel, area, FALSE);
    UpdateWindow(Panel);
  }
  const int px = area ? (area->right - area->left) * (area->bottom - area->top) : kW * kH;
  // Items are pixels: 288 a step for the handle and 340 x 150 = 51000 for the full panel.
  state.SetItemsProcessed(state.iterations() * px);
}

void BM_PresentFullShm(benchmark::State& s) { Present(s, nullptr, true); }
void BM_PresentFullPutImage(benchmark::State& s) { Present(s, nullptr, false); }
void BM_PresentHandleShm(benchmark::State& s) { Present(s, &kHandle, true); }
void BM_PresentHandlePutImage(benchmark::State& s) { Present(s, &kHandle, false); }
BENCHMARK(BM_PresentFullShm)->UseRealTime();
BENCHMARK(BM_PresentFullPutImage)->UseRealTime();
BENCHMARK(BM_PresentHandleShm)->UseRealTime();
BENCHMARK(BM_PresentHandlePutImage)->UseRealTime();

}  // namespace

const bool kRegistered = [] {
  // UseRealTime appends "/real_time" to a benchmark's name, so the names here must carry it too.
  const std::vector<bench::TRatio> lines{{"BM_PresentFullShm/real_time", "BM_PresentFullPutImage/real_time"},
                                         {"BM_PresentHandleShm/real_time", "BM_PresentHandlePutImage/real_time"}};
  // The server's copying is the point: wall time counts it, this process's CPU time does not.
  bench::AddRatioGroup({"Speed-up of shared memory against XPutImage, wall time with the server (same run)", true,
                        lines, true});
  bench::AddRatioGroup({"Speed-up of shared memory against XPutImage, CPU time of this process (same run)", true,
                        lines});
  return true;
}();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TXvfbServer server;
  // The display is opened only after the server has started; otherwise Host stays null and is not
  // closed at the end.
  if (server.Start() && (Host = XOpenDisplay(server.Name().c_str()))) {
    HostWin = XCreateSimpleWindow(Host, DefaultRootWindow(Host), 0, 0, kW, kH, 0, 0, 0);
    XMapWindow(Host, HostWin);
    // Waits until the server has handled the create and map requests, so the window exists before
    // it is wrapped by its id.
    XSync(Host, False);
    WNDCLASS wc;
    wc.lpfnWndProc = &FillProc;
    wc.lpszClassName = "X11PresentBench";
    RegisterClass(&wc);
    HWND proxy = WrapForeignWindow(HostWin, kW, kH);
    Panel = CreateWindowEx(0, "X11PresentBench", "", WS_CHILD | WS_VISIBLE, 0, 0, kW, kH, proxy, nullptr, nullptr,
                           nullptr);
    UpdateWindow(proxy);
    // A proxy with no X window would present nothing, so the benchmarks are made to skip.
    if (!GetX11Window(proxy)) Panel = nullptr;
  } else {
    std::fprintf(stderr, "x11_present_bench: Xvfb cannot start; nothing measured\n");
  }
  bench::RunWithRatios();
  WinSysCleanup();
  if (Host) XCloseDisplay(Host);
  return 0;
}

// Scrolling a small area of a large window against the plain way of copying
// the whole backing store aside first, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/BenchRatios.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/Window.h"

namespace {

constexpr int kW = 680, kH = 300;
constexpr RECT kArea{40, 60, 140, 100};  // a list of 100 x 40 scrolled by 3 rows

// Keeps the baseline out of line and its loops scalar, so the comparison is against plain
// per-pixel copying.
#define PLAIN __attribute__((noinline, optimize("no-tree-vectorize")))

// Each row of kArea takes the row dy above it. With dy = 3, row 63 takes row 60, while rows 60 to
// 62 have no source inside the area and keep their old pixels.
PLAIN void PlainScroll(std::vector<uint32_t>& store, int dy) {
  // Reading from a snapshot makes the row order irrelevant. In place and top-down with dy = 3, row
  // 66 would read row 63 after it had been overwritten.
  const std::vector<uint32_t> copy = store;
  for (int y = kArea.top; y < kArea.bottom; ++y) {
    const int sy = y - dy;
    if (sy < kArea.top || sy >= kArea.bottom) continue;
    for (int x = kArea.left; x < kArea.right; ++x) store[size_t(y) * kW + x] = copy[size_t(sy) * kW + x];
  }
}

void BM_ScrollWindowEx(benchmark::State& state) {
  WNDCLASS wc;
  wc.lpfnWndProc = &DefWindowProc;
  wc.lpszClassName = "ScrollBench";
  RegisterClass(&wc);
  HWND w = CreateWindowEx(0, "ScrollBench", "", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr, nullptr,
                          nullptr);
  int dy = 3;
  for (auto _ : state) {
    ScrollWindowEx(w, 0, dy, &kArea, &kArea, nullptr, nullptr, 0);
    // The sign flips after each step, so both directions are measured.
    dy = -dy;
  }
  // The window goes first, because a class still in use cannot be unregistered.
  DestroyWindow(w);
  UnregisterClass("ScrollBench", nullptr);
}

void BM_ScrollWindowExPlain(benchmark::State& state) {
  std::vector<uint32_t> store(size_t(kW) * kH, 0xFF102030u);
  int dy = 3;
  for (auto _ : state) {
    PlainScroll(store, dy);
    benchmark::DoNotOptimize(store.data());
    dy = -dy;
  }
}

BENCHMARK(BM_ScrollWindowEx);
BENCHMARK(BM_ScrollWindowExPlain);

}  // namespace

// Runs during static initialisation, so the group exists before main calls RunWithRatios.
const bool kRegistered = [] {
  bench::AddRatioGroup({"Speed-up against copying the whole " + std::to_string(kW) + " x " + std::to_string(kH) +
                            " store (same run)",
                        true,
                        {{"BM_ScrollWindowEx", "BM_ScrollWindowExPlain"}}});
  return true;
}();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RunWithRatios();
  WinSysCleanup();
  return 0;
}

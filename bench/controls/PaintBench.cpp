// The root paint of an editor-sized panel: a full repaint and the repaint
// after one child's Invalidate, each against a naive scheme measured in the
// same run (every child painted into a surface of its own, then composited).
// Heap allocations per repaint are counted.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "bench/BenchRatios.h"
#include "controls/framework/QuickControls.h"
#include "controls/framework/QuickDispMetrics.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Forms.h"
#include "platform/vector/VectorEngine.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Headless.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/Window.h"
#include "tests/HeapHooks.h"
#include "tests/TestPump.h"

namespace {
std::atomic<long> gAllocs{0};
}  // namespace
void OnHeapAllocate(void*) noexcept { gAllocs.fetch_add(1, std::memory_order_relaxed); }
void OnHeapFree(void*) noexcept {}

namespace {

using testpump::Pump;

constexpr int kW = 340, kH = 150, kChildren = 14;

// Draws what a slider face costs: a gradient and an anti-aliased path.
void DrawFace(TDIB* d, int w, int h, uint32_t tint) {
  d->GradientRoundRect(RECT{0, 0, w, h}, 4, 0xFF505860u | tint, 0xFF202428u, 256, true, true, true, true);
  TVectorEngine* e = d->Engine();
  e->SetFillColor(0xFFE0E0E0u);
  // A thumb outline of slanted edges (curves would add the engine's own
  // flattening buffers to the count).
  e->BeginPath();
  e->MoveTo(w * 0.5, 4);
  e->LineTo(w - 3.5, h * 0.3);
  e->LineTo(w - 6.25, h * 0.75);
  e->LineTo(w * 0.5, h - 4.0);
  e->LineTo(6.25, h * 0.75);
  e->LineTo(3.5, h * 0.3);
  e->ClosePolygon();
  e->DrawPath(DP_Fill);
}

class TFace : public TQuickGraphicControl {
 public:
  using TQuickGraphicControl::TQuickGraphicControl;
  uint32_t Tint = 0;
  void Paint() override {
    if (TDIB* d = QuickCanvas()->DIB()) DrawFace(d, Width(), Height(), Tint);
  }
};

class TPanel : public TQuickCustomControl {
 public:
  using TQuickCustomControl::TQuickCustomControl;
  void Paint() override {
    if (TDIB* d = QuickCanvas()->DIB()) d->FillRect(d->ClipRect(), 0xFF31373Bu, 256);
  }
};

struct TScene {
  TForm* Form = nullptr;
  TPanel* Root = nullptr;
  std::vector<TFace*> Faces;
  TScene() {
    ApplicationStartup();
    FormsStartup();
    DIBmpStartup();
    DispMetricsStartup();
    Form = CreateComponent<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(0, 0, kW, kH);
    Form->Show();
    Root = new TPanel(Form);
    Root->SetBounds(0, 0, kW, kH);
    SetWindowRoot(Root, true);
    Root->SetParent(Form);
    for (int i = 0; i < kChildren; ++i) {
      auto* f = new TFace(Form);
      // Two rows of seven, as sliders and labels stand in the editor.
      f->SetBounds(8 + (i % 7) * 47, i < 7 ? 8 : 112, 40, i < 7 ? 96 : 30);
      f->Tint = uint32_t(i * 3);
      f->SetParent(Root);
      Faces.push_back(f);
    }
    Pump();
  }
  ~TScene() {
    Form->Free();
    Pump();
    DispMetricsCleanup();
    DIBmpCleanup();
    FormsCleanup();
    ApplicationCleanup();
  }
  void Repaint() { UpdateWindow(Root->WindowHandle()); }
};

// The naive scheme: a fresh surface per child per repaint, composited over a
// fresh root surface, copied to the window.
void NaiveRepaint(TScene& s, const RECT& damage) {
  std::unique_ptr<TDIB> root(new TDIB(kW, kH));
  root->FillRect(RECT{0, 0, kW, kH}, 0xFF31373Bu, 256);
  for (TFace* f : s.Faces) {
    const RECT b = f->BoundsRect();
    if (b.right <= damage.left || b.left >= damage.right || b.bottom <= damage.top || b.top >= damage.bottom) continue;
    std::unique_ptr<TDIB> own(new TDIB(b.Width(), b.Height()));
    DrawFace(own.get(), b.Width(), b.Height(), f->Tint);
    own->BlendTo(root.get(), b.left, b.top, RECT{0, 0, b.Width(), b.Height()}, 256);
  }
  HDC dc = GetDC(s.Root->WindowHandle());
  root->DrawToDC(dc, damage.left, damage.top, damage);
  ReleaseDC(s.Root->WindowHandle(), dc);
}

TScene* gScene = nullptr;
TScene& Scene() {
  if (!gScene) gScene = new TScene;
  return *gScene;
}

template <class F>
void Run(benchmark::State& state, F&& once) {
  once();  // the first repaint builds the list and fills the pools
  once();
  long allocs = 0;
  for (auto _ : state) {
    const long before = gAllocs.load(std::memory_order_relaxed);
    once();
    allocs += gAllocs.load(std::memory_order_relaxed) - before;
  }
  state.counters["allocs/repaint"] = double(allocs) / double(state.iterations());
}

void BM_FullRepaint(benchmark::State& state) {
  TScene& s = Scene();
  Run(state, [&] {
    s.Root->Invalidate();
    s.Repaint();
  });
}
void BM_FullRepaintNaive(benchmark::State& state) {
  TScene& s = Scene();
  Run(state, [&] { NaiveRepaint(s, RECT{0, 0, kW, kH}); });
}
void BM_OneChildRepaint(benchmark::State& state) {
  TScene& s = Scene();
  Run(state, [&] {
    s.Faces[3]->Invalidate();
    s.Repaint();
  });
}
void BM_OneChildRepaintNaive(benchmark::State& state) {
  TScene& s = Scene();
  Run(state, [&] { NaiveRepaint(s, s.Faces[3]->BoundsRect()); });
}

// The root paint alone, into a surface of the caller's: no window system.
void BM_FullRepaintToSurface(benchmark::State& state) {
  TScene& s = Scene();
  std::unique_ptr<TDIB> d(new TDIB(kW, kH));
  Run(state, [&] { PaintRootToDIB(s.Root, d.get(), 0, 0); });
}

BENCHMARK(BM_FullRepaint);
BENCHMARK(BM_FullRepaintToSurface);
BENCHMARK(BM_FullRepaintNaive);
BENCHMARK(BM_OneChildRepaint);
BENCHMARK(BM_OneChildRepaintNaive);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.Print({{"Repaint time against the naive repaint (same run)",
                   false,
                   {{"BM_FullRepaint", "BM_FullRepaintNaive"}, {"BM_OneChildRepaint", "BM_OneChildRepaintNaive"}}},
                  {"One child's repaint against the full repaint (goal: at most 0.25)",
                   false,
                   {{"BM_OneChildRepaint", "BM_FullRepaint"}}}});
  // Through a window the DC calls count too (their regions and DCs are reused).
  if (reporter.Time("BM_FullRepaint") > 0 && reporter.Time("BM_OneChildRepaint") > 0)
    std::printf("heap allocations per repaint through a window: full %.2f, one child %.2f (goal: 0)\n",
                reporter.Counter("BM_FullRepaint", "allocs/repaint"),
                reporter.Counter("BM_OneChildRepaint", "allocs/repaint"));
  delete gScene;
  benchmark::Shutdown();
  return 0;
}

// The editor's slider: one paint at 96 and 192 ppi with the heap allocations
// it makes, and a drag step that repaints only the handle (wwInvalidateHandle)
// against a full repaint of the slider through the same window root, in the
// same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "bench/BenchRatios.h"
#include "controls/framework/QuickControls.h"
#include "controls/framework/QuickDispMetrics.h"
#include "controls/value/VectorSlider.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Forms.h"
#include "platform/winsys/Clock.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Paint.h"
#include "tests/HeapHooks.h"
#include "tests/TestPump.h"
#include "tests/value/EditorSlider.h"

// Every heap allocation of the process, counted.
namespace {
std::atomic<long> Allocations{0};
}
void OnHeapAllocate(void*) noexcept { Allocations.fetch_add(1, std::memory_order_relaxed); }
void OnHeapFree(void*) noexcept {}

namespace {

using testpump::Pump;

// A root filling its surface with the panel colour.
class TPanel : public TQuickCustomControl {
 public:
  using TQuickCustomControl::TQuickCustomControl;
  void Paint() override {
    TQuickControlCanvasEx* cv = QuickCanvasOf(this);
    if (TDIB* d = cv ? cv->DIB() : nullptr) d->FillRect(d->ClipRect(), 0xFF31373Bu);
  }
};

struct TEditor {
  TForm* Form = nullptr;
  TPanel* Root = nullptr;
  TVectorSlider* Slider = nullptr;
  TDispMetrics Metrics;

  explicit TEditor(int ppi, bool handleOnly) {
    Metrics.SetPPI(ppi);
    Form = CreateComponent<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 100, 700, 320);
    Form->Show();
    Root = new TPanel(Form);
    Root->SetBounds(0, 0, 680, 300);
    SetWindowRoot(Root, true);
    Root->SetParent(Form);
    auto* s = Slider = new TVectorSlider(Form);
    s->SetParent(Root);
    SetEditorSliderProperties(s);
    // No smoothing: each step is drawn at once, as a drag step is.
    TWheelOptions o = WheelOptions({wwAutoSize, wwCentered, wwPause});
    if (handleOnly) o |= WheelOptions({wwInvalidateHandle});
    s->SetOptions(o);
    s->QuickCanvas()->DispMetrics = &Metrics;
    if (ppi != 96) s->ScaleControl(ppi, 96);
    s->GeometryChanged();
    s->SetVisualPosition(0.5);
    Pump();
    UpdateWindow(Root->Handle());
  }
  ~TEditor() {
    Slider->QuickCanvas()->DispMetrics = nullptr;
    Form->Free();
    Pump();
  }
};

// One paint of the slider alone into a surface, as the window root paints it.
void BM_SliderPaint(benchmark::State& st) {
  TEditor e(int(st.range(0)), false);
  const RECT o = e.Slider->GetRect_Outside();
  TDIB d(o.right - o.left, o.bottom - o.top);
  PaintGraphicToDIB(e.Slider, &d, 0, 0);  // the first paint creates the engine and its buffers
  const long before = Allocations.load();
  for (auto _ : st) {
    PaintGraphicToDIB(e.Slider, &d, 0, 0);
    benchmark::DoNotOptimize(d.Bits());
  }
  st.counters["allocs_per_paint"] = double(Allocations.load() - before) / double(st.iterations());
}
BENCHMARK(BM_SliderPaint)->Arg(96)->Arg(192);

// A drag step: the handle moves by one pixel and the root repaints what the
// move invalidated; with wwInvalidateHandle only the handle's rectangle.
void DragSteps(benchmark::State& st, bool handleOnly) {
  TEditor e(int(st.range(0)), handleOnly);
  const double step = 1.0 / -e.Slider->RailLength();
  double pos = 0.5;
  int dir = 1;
  for (auto _ : st) {
    pos += dir * step;
    if (pos > 0.9 || pos < 0.1) dir = -dir;
    e.Slider->SetVisualPosition(pos);
    UpdateWindow(e.Root->Handle());
  }
}
void BM_DragStepHandleOnly(benchmark::State& st) { DragSteps(st, true); }
void BM_DragStepFullPaint(benchmark::State& st) { DragSteps(st, false); }
BENCHMARK(BM_DragStepHandleOnly)->Arg(96)->Arg(192);
BENCHMARK(BM_DragStepFullPaint)->Arg(96)->Arg(192);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ResetDesktopConfig();
  ApplicationStartup();
  FormsStartup();
  DIBmpStartup();
  DispMetricsStartup();
  // Goal: the handle-only step at most 0.33 of the full repaint.
  bench::AddRatioGroup({"Handle-only drag step against a full slider repaint (time ratio, goal at most 0.33)", false,
                        {{"BM_DragStepHandleOnly/96", "BM_DragStepFullPaint/96"},
                         {"BM_DragStepHandleOnly/192", "BM_DragStepFullPaint/192"}}});
  bench::RunWithRatios();
  DispMetricsCleanup();
  DIBmpCleanup();
  FormsCleanup();
  ApplicationCleanup();
  return 0;
}

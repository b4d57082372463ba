// The editor's slider menu: opening it (layout and first paint) and one frame
// of the highlight animation, at 96 and 192 pixels per inch. A frame repaints
// the rows whose highlight moves; the plain reference repaints the whole
// window each frame, measured in the same run. The counters report the
// repainted pixels per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/BenchRatios.h"
#include "controls/framework/QuickDispMetrics.h"
#include "controls/framework/QuickTimers.h"
#include "controls/menus/QuickPopup.h"
#include "graphics/DIBmp.h"
#include "graphics/QuickFont.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Forms.h"
#include "platform/fontcache/AnimTimer.h"
#include "platform/winsys/Clock.h"
#include "platform/winsys/Paint.h"
#include "platform/winsys/Window.h"

namespace {

// Measures a five-item popup menu at two pixel densities: opening it, and one frame of its
// highlight animation against a repaint of the whole window. Each benchmark call builds a
// TMenuBenchEnv, which starts the units the menu needs and stops them again on destruction. The
// benchmark library may call a function several times while it settles on an iteration count, so
// this startup and cleanup must be repeatable within one process. The window's PaintedArea carries
// the pixel count from the painting code to the counters.
struct TMenuBenchEnv {
  TQuickPopupMenu* Menu = nullptr;
  explicit TMenuBenchEnv(int ppi) {
    SetClockMode(TClockMode::Virtual);
    ApplicationStartup();
    FormsStartup();
    DIBmpStartup();
    DispMetricsStartup();
    QuickTimersStartup();
    QuickFontStartup();
    DispSettings.FancyAnimations = 3;
    // Applied before the menu is built, so that the menu and its windows are created at the
    // density under test.
    ApplyDensities(96, ppi, 96, 96, ppi);
    QuickPopupStartup();
    DefaultMenuProp()->SetTint(8946554);
    Menu = new TQuickPopupMenu(nullptr);
    // HighlightFrame picks items 0 and 2 by position, and the "-" entry counts as item 1, so a
    // change to this list can shift its targets.
    for (const char* c : {"&Reset", "-", "Edit events", "Link to controller...", "Init with this value"}) {
      auto* it = new TQuickMenuItem(Menu);
      it->SetCaption(c);
      Menu->Items()->Add(it);
    }
    Menu->Items()->Items(3)->SetChecked(true);
    Menu->Items()->Items(4)->SetEnabled(false);
  }
  // The menu goes first, while the units it was built on still run; the cleanups then follow the
  // startups in reverse.
  ~TMenuBenchEnv() {
    Menu->Free();
    QuickPopupCleanup();
    QuickFontShutdown();
    QuickTimersCleanup();
    AnimTimerCleanup();
    DispMetricsCleanup();
    DIBmpCleanup();
    FormsCleanup();
    ApplicationCleanup();
  }
};

void BM_MenuOpen(benchmark::State& state) {
  TMenuBenchEnv env(int(state.range(0)));
  for (auto _ : state) {
    TQuickPopupMenuWindow* w = env.Menu->OpenWindow(env.Menu->Items(), 300, 200, 0);
    UpdateWindow(w->Handle());
    benchmark::DoNotOptimize(w->PaintedArea);
    // Closing inside the loop makes the next pass open a new window, so the time covers opening,
    // first paint and closing.
    env.Menu->CloseWindow(nullptr);
  }
}

// One frame after the highlight moved from "&Reset" to "Edit events".
template <bool Plain>
void HighlightFrame(benchmark::State& state) {
  TMenuBenchEnv env(int(state.range(0)));
  TQuickPopupMenuWindow* w = env.Menu->OpenWindow(env.Menu->Items(), 300, 200, 0);
  w->Appear = 0;
  UpdateWindow(w->Handle());
  TMenuItem* a = env.Menu->Items()->Items(0);
  TMenuItem* b = env.Menu->Items()->Items(2);
  int64_t painted = 0, frames = 0;
  bool toB = true;
  for (auto _ : state) {
    state.PauseTiming();
    // Alternating between the two items gives every frame a highlight move to show. The selection
    // and its repaint happen with the timer paused, and PaintedArea is zeroed afterwards so that
    // only the timed repaint is counted.
    w->SelectItem(toB ? b : a, false, false);
    UpdateWindow(w->Handle());
    toB = !toB;
    w->PaintedArea = 0;
    state.ResumeTiming();
    if (Plain) {
      w->Invalidate();
      UpdateWindow(w->Handle());
    } else {
      w->AnimStep();
    }
    painted += w->PaintedArea;
    ++frames;
  }
  // The lower bound of 1 avoids dividing by zero if no frame ran.
  state.counters["px/frame"] = double(painted) / double(std::max<int64_t>(frames, 1));
  state.counters["window px"] = double(w->Width()) * w->Height();
  env.Menu->CloseWindow(nullptr);
}

void BM_MenuHighlightFrame(benchmark::State& state) { HighlightFrame<false>(state); }
void BM_MenuHighlightFramePlain(benchmark::State& state) { HighlightFrame<true>(state); }

BENCHMARK(BM_MenuOpen)->Arg(96)->Arg(192);
BENCHMARK(BM_MenuHighlightFrame)->Arg(96)->Arg(192);
BENCHMARK(BM_MenuHighlightFramePlain)->Arg(96)->Arg(192);

const bool kRegistered = [] {
  // The number after the slash is the density passed to Arg. BM_MenuOpen has no plain counterpart
  // and so no line here.
  bench::AddRatioGroup({"Highlight frame against repainting the whole window (same run)",
                        true,
                        {{"BM_MenuHighlightFrame/96", "BM_MenuHighlightFramePlain/96"},
                         {"BM_MenuHighlightFrame/192", "BM_MenuHighlightFramePlain/192"}}});
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  // The glyph fonts next to the benchmark's build folder.
  if (!std::getenv(FontPathVariable)) {
    std::string exe = argv[0];
    const size_t slash = exe.find_last_of('/');
    // Started without a slash in its name, the program looks from the current folder;
    // build/bench/menu would give build/bench/../data/fonts. The variable is set before any
    // benchmark calls QuickFontStartup.
    const std::string dir = slash == std::string::npos ? "." : exe.substr(0, slash);
    setenv(FontPathVariable, (dir + "/../data/fonts").c_str(), 1);
  }
  benchmark::Initialize(&argc, argv);
  bench::RunWithRatios();
  WinSysCleanup();
  return 0;
}

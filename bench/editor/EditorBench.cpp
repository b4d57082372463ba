// The equalizer's editor, shown in a host window on the headless desktop at
// 96 and 192 pixels per inch: a full repaint of the panel, and one step of a
// drag (a slider moved by one value step with notification, as the drag
// does: the host told, the band stored, the hint sent, the handle repainted).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "controls/framework/QuickControls.h"
#include "editor/SynthForm.h"
#include "graphics/QuickFont.h"
#include "host/HostServices.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/ForeignWindow.h"
#include "platform/winsys/Headless.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Window.h"
#include "platform/winsys/Messages.h"
#include "plugin/TP_Units.h"
#include "plugin/TestPlug.h"
#include "tests/TestPump.h"

namespace {

using testpump::Pump;

// The module started afresh at the density, with one editor shown.
struct TShownEditor {
  TReferenceHost Host;
  TTestPlug* Plug = nullptr;
  explicit TShownEditor(int PPI) {
    ModuleCleanup();
    TDesktopConfig desktop = GetDesktopConfig();
    desktop.ScreenPPI = PPI;
    SetDesktopConfig(desktop);
    Plug = static_cast<TTestPlug*>(CreatePlugObject<TTestPlug>(&Host, 1));
    if (!Plug) return;
    Plug->HandleMessage(pmEditorWindow, 0, reinterpret_cast<intptr_t>(WrapForeignWindow(0xBE, 800, 400)));
    Pump();
  }
  ~TShownEditor() {
    if (Plug) {
      Plug->HandleMessage(pmEditorWindow, 0, 0);
      Plug->Dispose();
    }
    ReleaseForeignWindow(0xBE);
    Pump();
  }
};

void BM_EditorRepaint(benchmark::State& State) {
  TShownEditor e(int(State.range(0)));
  if (!e.Plug) return State.SkipWithError("no plugin object");
  TWPControlForm* panel = e.Plug->Form()->SynthPanel;
  TDIB dib(panel->Width(), panel->Height());
  for (auto _ : State) {
    PaintRootToDIB(panel, &dib, 0, 0);
    benchmark::DoNotOptimize(dib.PixelAddr(0, 0));
  }
  State.counters["panel px"] = double(panel->Width()) * panel->Height();
}

// The pointer pressed on band 4's slider moves one pixel a step, up for 80
// pixels and down again: each step is one value step of the drag, reported to
// the host and the band, with the handle repainted.
void BM_EditorDragStep(benchmark::State& State) {
  TShownEditor e(int(State.range(0)));
  if (!e.Plug) return State.SkipWithError("no plugin object");
  TCustomSelector* s = e.Plug->Form()->Sliders[3];
  POINT p{s->Left() + s->Width() / 2, s->Top() + s->Height() / 2};
  ClientToScreen(e.Plug->EditorHandle, &p);
  InjectMouseMove(p.x, p.y);
  InjectMouseButton(VK_LBUTTON, true);
  Pump();
  int n = 0;
  int32_t changes = 0, last = s->Value();
  for (auto _ : State) {
    POINT c;
    GetCursorPos(&c);
    InjectMouseMove(c.x, c.y + ((n++ / 80) % 2 ? 1 : -1));
    Pump();
    changes += s->Value() != last;
    last = s->Value();
    e.Host.ClearCalls();
  }
  InjectMouseButton(VK_LBUTTON, false);
  Pump();
  State.counters["value changes/step"] = double(changes) / double(std::max<int64_t>(State.iterations(), 1));
}

BENCHMARK(BM_EditorRepaint)->Arg(96)->Arg(192);
BENCHMARK(BM_EditorDragStep)->Arg(96)->Arg(192);

}  // namespace

int main(int argc, char** argv) {
  // The glyph fonts next to the benchmark's build folder.
  if (!std::getenv(FontPathVariable)) {
    std::string exe = argv[0];
    const size_t slash = exe.find_last_of('/');
    setenv(FontPathVariable, ((slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/../data/fonts").c_str(), 1);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  ModuleCleanup();
  return 0;
}

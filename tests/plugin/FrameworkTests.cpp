// The framework in-process: the unit list, Dispose's order against the
// animation service and the editor form, the small framework objects and the
// application object the framework hooks into.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>
#include <thread>

#include "controls/framework/QuickTimers.h"
#include "platform/classlib/Application.h"
#include "platform/winsys/Desktop.h"
#include "platform/winsys/Modules.h"
#include "platform/winsys/TimerQueue.h"
#include "platform/winsys/TouchInput.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Window.h"
#include "plugin/TP_NativePlug.h"
#include "plugin/TP_Units.h"
#include "tests/QuietHost.h"
#include "tests/TestThreads.h"

namespace {

// The smallest plugin that can be created: the required overrides do nothing, or hand the value
// back, so the tests see the base class's behaviour alone.
class TBarePlug : public TNativeTamberPlug {
 public:
  using TNativeTamberPlug::TNativeTamberPlug;
  void TransferState(IStream*, bool) noexcept override {}
  void QueryText(int32_t, int32_t, intptr_t, char*) noexcept override {}
  int32_t AccessParameter(int32_t, int32_t Value, int32_t) noexcept override { return Value; }
  void RenderEffect(const float*, float*, int32_t) noexcept override {}
};

// Records what Dispose asks of the animation service, and what was still true then.
struct TFakeAnim : IAnimTimer {
  struct Forget {
    const void* Object;
    bool StillListed;
  };
  std::vector<Forget> Forgotten;
  int32_t FramesDue() override { return 1; }
  int32_t FrameTimeMs() override { return 0; }
  void SetFrameInterval(int32_t) override {}
  void Wake() override {}
  int32_t RegisterStep(TAnimStep) override { return 1; }
  bool UnregisterStep(TAnimStep) override { return true; }
  // Whether the object is still listed has to be noted during the call, because the list has
  // changed by the time Dispose returns. PlugHelper is tested first since it can be null during a
  // module clean-up.
  bool ForgetObject(const void* object) override {
    Forgotten.push_back({object, PlugHelper && PlugHelper->Instances->IndexOf(object) >= 0});
    return true;
  }
};
// The query is a plain function and cannot carry an object, so the fake is reached through this
// global. The test using it sets it and clears it again.
TFakeAnim* Fake = nullptr;
IAnimTimer* FakeQuery() { return Fake; }

// An editor form stand-in that sees whether the plugin let go of it first.
struct TFormProbe : TComponent {
  TNativeTamberPlug* Plug;
  bool* SawCleared;
  TFormProbe(TNativeTamberPlug* P, bool* Seen) : TComponent(nullptr), Plug(P), SawCleared(Seen) {}
  // Runs while the plugin is freeing its form, so the plugin must still be alive here. The result
  // goes to a flag of the caller, since the probe itself is about to vanish.
  ~TFormProbe() override { *SawCleared = Plug->EditorForm == nullptr; }
};

}  // namespace

// Every test here runs with the module started, as after a first CreatePlugInstance.
class StartModule : public ::testing::Environment {
 public:
  // Google Test runs this before the first test and takes ownership of the object registered
  // below.
  void SetUp() override { EnsureModuleStarted(); }
};
::testing::Environment* const StartEnvironment = ::testing::AddGlobalTestEnvironment(new StartModule);

TEST(PlugUnitList, StartsOnceAndCleanUpFreesWhatItMade) {
  ASSERT_TRUE(ModuleStarted());
  TApplication* app = Application;
  TPlugHelper* helper = PlugHelper;
  ASSERT_NE(app, nullptr);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(app->OnIdle.Data(), helper);
  ModuleStartup();
  EXPECT_EQ(Application, app) << "a second start-up does nothing";

  ModuleCleanup();
  EXPECT_FALSE(ModuleStarted());
  EXPECT_EQ(PlugHelper, nullptr);
  EXPECT_EQ(Application, nullptr);
  // A second clean-up finds the globals already null and must cope with that.
  ModuleCleanup();

  // A comma is put in first, so that the point found afterwards can only come from the start-up.
  FormatSettings.DecimalSeparator = ',';
  ModuleStartup();
  EXPECT_EQ(FormatSettings.DecimalSeparator, '.');
  ASSERT_NE(Application, nullptr);
  ASSERT_NE(PlugHelper, nullptr);
  EXPECT_EQ(Application->OnIdle.Data(), PlugHelper);
  EXPECT_EQ(PlugHelper->Instances->Count(), 0);
}

struct TTickCount {
  int Ticks = 0;
  void Tick(TObject*) { ++Ticks; }
};

// The clean-up leaves no thread running and nothing of the process-wide
// window-system services behind; the next start-up begins afresh.
TEST(PlugUnitList, CleanUpStopsTheTimerThreadAndEmptiesTheSystemServices) {
  // The thread count is taken with the module down, as the baseline the later clean-up has to
  // return to.
  ModuleCleanup();
  const int threads = ThreadCount();
  ModuleStartup();
  TTickCount count;
  StartRepeatTimer(1, Method<&TTickCount::Tick>(&count));  // left running
  // Any function address would do: the export is there to make the module loadable by name and is
  // not called.
  const TModuleExport exports[] = {{"Probe", reinterpret_cast<FARPROC>(&ThreadCount)}};
  RegisterModuleExports("UnitProbe.dll", exports);
  ASSERT_NE(LoadLibrary("UnitProbe"), nullptr);
  TDesktopConfig desktop = GetDesktopConfig();
  desktop.Monitors.push_back(desktop.Monitors[0]);
  SetDesktopConfig(desktop);
  SetTouchFunctionsAvailable(false);
  MSG m;
  // Two ticks prove that the timer is really running before the clean-up has to stop it. They
  // arrive while this loop handles messages.
  while (count.Ticks < 2)
    if (GetMessage(&m, nullptr, 0, 0) > 0) DispatchMessage(&m);
  EXPECT_GT(ThreadCount(), threads);

  ModuleCleanup();
  // An exact match means the clean-up has waited for the timer thread to end, not merely asked it
  // to.
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(TimerQueueTimerCount(), 0);
  EXPECT_EQ(LoadLibrary("UnitProbe"), nullptr);
  EXPECT_EQ(GetDesktopConfig().Monitors.size(), 1u);
  EXPECT_TRUE(TouchFunctionsAvailable());
  // Later tests expect a started module, so it is brought back up.
  ModuleStartup();
}

TEST(PlugUnitList, NativePlugCleanUpUnhooksTheApplication) {
  TQuietHost host;
  // A made-up handle: the test just compares it.
  host.AppWindow = reinterpret_cast<HWND>(0x1234);
  auto* plug = new TBarePlug(&host, 1);
  plug->Dispose();
  // The hooks belong to the framework and not to one plugin, so they are still in place after the
  // only plugin is disposed.
  ASSERT_TRUE(Application->OnHint);
  ASSERT_TRUE(Application->OnGetMainFormHandle);
  EXPECT_EQ(Application->Handle(), host.AppWindow);

  NativePlugCleanup();
  EXPECT_FALSE(Application->OnIdle);
  EXPECT_FALSE(Application->OnHint);
  EXPECT_FALSE(Application->OnGetMainFormHandle);
  EXPECT_EQ(Application->Handle(), nullptr);
  EXPECT_EQ(PlugHelper, nullptr);
  // The clean-up also freed the helper, which the following tests need again.
  NativePlugStartup();
}

TEST(PlugDispose, ForgetsStepsFirstThenFreesTheFormAndLeavesEveryList) {
  TFakeAnim anim;
  Fake = &anim;
  SetAnimTimerQuery(FakeQuery);
  TQuietHost host;
  auto* plug = new TBarePlug(&host, 1);
  bool sawCleared = false;
  plug->EditorForm = new TFormProbe(plug, &sawCleared);
  // Listed by hand, as no editor window is shown here; Dispose has to take the entry out all the
  // same.
  PlugHelper->ShownEditors->Add(plug);

  plug->Dispose();
  ASSERT_EQ(anim.Forgotten.size(), 1u);
  EXPECT_EQ(anim.Forgotten[0].Object, plug);
  EXPECT_TRUE(anim.Forgotten[0].StillListed) << "steps are forgotten before the object leaves Instances";
  EXPECT_TRUE(sawCleared) << "EditorForm is cleared before the form is freed";
  EXPECT_EQ(PlugHelper->Instances->Count(), 0);
  EXPECT_EQ(PlugHelper->ShownEditors->Count(), 0);
  EXPECT_EQ(ProgressHook.Plugin, nullptr);

  // The helper forgets its own steps when the module cleans up.
  TPlugHelper* helper = PlugHelper;
  anim.Forgotten.clear();
  // The fake service is still installed at this point, so the helper's own farewell is recorded.
  // The plugin is long gone and adds nothing.
  ModuleCleanup();
  ASSERT_EQ(anim.Forgotten.size(), 1u);
  EXPECT_EQ(anim.Forgotten[0].Object, helper);
  ModuleStartup();
  // The query and the pointer are withdrawn before the local fake goes out of scope.
  SetAnimTimerQuery(nullptr);
  Fake = nullptr;
}

TEST(PlugFramework, SideIOListsAndRenderer) {
  struct Case {
    uint8_t Kind;
    int32_t Code;
  };
  // Kinds 0 and 1 map to codes 72 and 73; other kinds, up to the largest byte value, give -1.
  for (Case c : {Case{0, 72}, Case{1, 73}, Case{2, -1}, Case{255, -1}}) {
    TRegisteredSideIOList list(nullptr, c.Kind);
    EXPECT_EQ(list.HostCode(), c.Code) << int(c.Kind);
    EXPECT_EQ(list.Count(), 0);
  }
  TRegisteredSideIOList list(nullptr, 0);
  list.Add(3, nullptr);
  EXPECT_EQ(list.Items(0)->Index, 3);

  TAudioRenderer r;
  r.SetSampleRate(48000);
  EXPECT_EQ(r.SampleRate(), 48000);
  EXPECT_EQ(r.Nyquist(), 24000);
  EXPECT_EQ(r.FramesPerMs(), 48);
  EXPECT_DOUBLE_EQ(r.SampleTime(), 1.0 / 48000);
  // Zero, negative, NaN and infinite rates are ignored, and the last good rate stays in force.
  for (double bad : {0.0, -44100.0, double(NAN), double(INFINITY)}) {
    r.SetSampleRate(bad);
    EXPECT_EQ(r.SampleRate(), 48000) << bad;
  }
}

TEST(PlugFramework, ProgressCaptionIsCutAtACharacterBoundary) {
  std::string caption(254, 'a');
  caption += "\xC3\xA9";  // 256 bytes: the two-byte letter does not fit in 255
  SetProgressCaption(caption);
  // Cutting at 255 bytes would leave the first half of the letter behind, so the cut falls back to
  // 254.
  EXPECT_EQ(std::string(ProgressHook.Caption), std::string(254, 'a'));
  SetProgressCaption("Größe");
  EXPECT_EQ(std::string(ProgressHook.Caption), "Größe");
  SetProgressCaption("");
}

// The progress hook is kept per thread. Disposing on the main thread does not clear the worker's
// hook, so the worker's second report has to find out by itself that the object is gone.
TEST(PlugFramework, ProgressAfterADisposeOnAnotherThreadReachesNoFreedObject) {
  struct TProgressHost : TQuietHost {
    std::atomic<int> Reports{0};
    intptr_t HostMessage(intptr_t, int32_t Id, intptr_t, intptr_t) override {
      if (Id == hmProgressText) ++Reports;
      return 0;
    }
  } host;
  TBarePlug* plug = nullptr;
  std::promise<void> created, disposed;
  int before = -1;
  std::thread worker([&] {
    plug = new TBarePlug(&host, 1);  // this thread's hook now points at it
    ReportProgress(1, 2);
    before = host.Reports;
    // Besides waking the main thread, this hands over plug and before, both plain variables
    // written above.
    created.set_value();
    disposed.get_future().wait();
    ReportProgress(2, 2);  // the hook's object is gone
  });
  created.get_future().wait();
  // The worker is held at its wait until this returns, so its second report surely comes after the
  // disposal.
  plug->Dispose();  // against the threading rule: not on the creating thread
  disposed.set_value();
  worker.join();
  EXPECT_EQ(before, 1);
  EXPECT_EQ(host.Reports, 1);
}

TEST(ApplicationObject, HintEventFiresOnlyWhenTheTextChanges) {
  struct Counter {
    int Calls = 0;
    void OnHint(TObject*) { ++Calls; }
  } counter;
  // A local application object, so the hooks on the shared one are not involved.
  TApplication app;
  app.OnHint = Method<&Counter::OnHint>(&counter);
  app.SetHint("a|Band 1");
  app.SetHint("a|Band 1");
  EXPECT_EQ(counter.Calls, 1);
  // Going from a text to an empty one counts as a change; setting empty again does not.
  app.SetHint("");
  EXPECT_EQ(counter.Calls, 2);
  app.SetHint("");
  EXPECT_EQ(counter.Calls, 2);
}

TEST(ApplicationObject, IdleAnswersTheHandlersDoneFlagAndMainFormHandleTheQuery) {
  struct Idler {
    bool More = false;
    void OnIdle(TObject*, bool& Done) { Done = !More; }
    void MainForm(HWND& H) { H = reinterpret_cast<HWND>(0x42); }
  } idler;
  TApplication app;
  // With no handler the answer is true, meaning nothing is left to do. A handler that sets Done to
  // false turns it round.
  EXPECT_TRUE(app.Idle());
  EXPECT_EQ(app.MainFormHandle(), nullptr);
  app.OnIdle = Method<&Idler::OnIdle>(&idler);
  EXPECT_TRUE(app.Idle());
  idler.More = true;
  EXPECT_FALSE(app.Idle());
  app.OnGetMainFormHandle = Method<&Idler::MainForm>(&idler);
  EXPECT_EQ(app.MainFormHandle(), reinterpret_cast<HWND>(0x42));
}

TEST(PlugIdleTick, DispatchesWhatIsQueuedLeavesTheQuitAndRunsTheIdleProcessing) {
  struct TCountingHost : TQuietHost {
    std::vector<int32_t> Ids;
    intptr_t HostMessage(intptr_t, int32_t Id, intptr_t, intptr_t) override {
      Ids.push_back(Id);
      return 0;
    }
  } host;
  // Static because the window procedure is a lambda used as a plain function pointer and so cannot
  // capture a local.
  static int delivered = 0;
  WNDCLASS wc;
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_APP + 1) ++delivered;
    return DefWindowProc(h, m, w, l);
  };
  wc.lpszClassName = "TamberPumpProbe";
  ASSERT_NE(RegisterClass(&wc), 0);
  // A message-only window: it receives posted messages without being shown.
  HWND wnd = CreateWindowEx(0, "TamberPumpProbe", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(wnd, nullptr);
  int idleRuns = 0;
  const int idle = AddIdleCallback([&] { ++idleRuns; });

  auto* plug = new TBarePlug(&host, 1);
  // Drops whatever the creation reported, leaving the tick's own messages to be compared.
  host.Ids.clear();
  PostMessage(wnd, WM_APP + 1, 0, 0);
  PostMessage(wnd, WM_APP + 1, 0, 0);
  PostQuitMessage(3);
  plug->IdleTick();
  EXPECT_EQ(delivered, 2);
  EXPECT_EQ(idleRuns, 1);
  EXPECT_EQ(host.Ids, (std::vector<int32_t>{hmIdle}));
  MSG msg;
  // Taking the quit out of the queue also keeps it from ending a message loop in a later test. The
  // 3 shows it is the one posted above.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT) << "the quit stays for the loop that owns it";
  EXPECT_EQ(msg.wParam, 3u);

  plug->Dispose();
  // The callback refers to a local counter and must be removed before the test returns.
  RemoveIdleCallback(idle);
  // The window goes first, because a class cannot be unregistered while a window of it exists.
  DestroyWindow(wnd);
  UnregisterClass("TamberPumpProbe", nullptr);
}

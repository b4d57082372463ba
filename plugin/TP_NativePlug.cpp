#include "plugin/TP_NativePlug.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/classlib/Application.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/SysUtils.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/X11.h"

TPlugHelper* PlugHelper = nullptr;
constinit thread_local TProgressHook ProgressHook;

namespace {

TExistingAnimTimer AnimTimerQuery = nullptr;

void ForgetSteps(const void* Object) noexcept {
  try {
    if (IAnimTimer* anim = ExistingAnimTimer()) anim->ForgetObject(Object);
  } catch (...) {
  }
}

void PlugProgress(TProgressHook& Hook, int32_t Position, int32_t Total) {
  // An object disposed on another thread leaves this thread's hook behind: only
  // a live one is reported to.
  if (!Hook.Plugin || !PlugHelper || PlugHelper->Instances->IndexOf(Hook.Plugin) < 0) return;
  const std::string text = ProgressText(Hook.Caption, Position, Total);
  Hook.Plugin->SendHostMessage(hmProgressText, 0, reinterpret_cast<intptr_t>(text.c_str()));
}

// The part of a hint after its first "|": the long hint. All of it without one.
std::string LongHint(const std::string& Hint) {
  const size_t bar = Hint.find('|');
  return bar == std::string::npos ? Hint : Hint.substr(bar + 1);
}

}  // namespace

// ---- TAudioRenderer

void TAudioRenderer::SetSampleRate(double Rate) {
  if (!(std::isfinite(Rate) && Rate > 0)) return;
  FSampleRate = Rate;
  FSampleTime = 1.0 / Rate;
  FNyquist = Rate * 0.5;
  FFramesPerMs = Rate / 1000.0;
}

// ---- TRegisteredSideIOList

TRegisteredSideIOList::TRegisteredSideIOList(TNativeTamberPlug* AOwner, uint8_t AKind)
    : FOwner(AOwner), FKind(AKind), FHostCode(HostCodeOf(AKind)) {}

int32_t TRegisteredSideIOList::HostCodeOf(uint8_t Kind) {
  switch (Kind) {
    case 0: return 72;
    case 1: return 73;
    default: return -1;
  }
}

TRegisteredSideIO* TRegisteredSideIOList::Add(int32_t Index, void* HostData) {
  return FItems.emplace_back(std::make_unique<TRegisteredSideIO>(TRegisteredSideIO{Index, HostData})).get();
}

// ---- ProgressHook

std::string ProgressText(std::string_view Caption, int32_t Position, int32_t Total) {
  if (Total <= 0) return std::string(Caption);
  const int64_t p = std::clamp<int64_t>(Position, 0, Total);
  std::string text = "^.";
  text.push_back(char('a' + p * 20 / Total));
  text.append(Caption);
  return text;
}

void ReportProgress(int32_t Position, int32_t Total) {
  if (ProgressHook.Routine) ProgressHook.Routine(ProgressHook, Position, Total);
}

void SetProgressCaption(std::string_view Caption) {
  size_t n = Caption.size();
  if (n >= sizeof ProgressHook.Caption) {
    n = sizeof ProgressHook.Caption - 1;
    while (n > 0 && (uint8_t(Caption[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(ProgressHook.Caption, Caption.data(), n);
  ProgressHook.Caption[n] = 0;
}

// ---- TPlugHelper

TPlugHelper::TPlugHelper() : Instances(new TQuickList(true)), ShownEditors(new TQuickList(true)) {}

TPlugHelper::~TPlugHelper() {
  ForgetSteps(this);
  delete std::exchange(Instances, nullptr);
  delete std::exchange(ShownEditors, nullptr);
}

void TPlugHelper::GetMainFormHandle(HWND& Handle) { Handle = MainWindowHandle; }

void TPlugHelper::RouteHint(TObject* /*Sender*/) {
  if (ShownEditors->Count() == 0 || !Application) return;
  // The editor that owns Application->HintControl takes the hint; until editor
  // hosting decides ownership, the first shown editor does.
  const int target = 0;
  ShownEditors->Get<TNativeTamberPlug>(target)->ShowHintText(LongHint(Application->Hint()));
}

void TPlugHelper::IdleNotify(TObject* /*Sender*/, bool& /*Done*/) {
  if (Instances->Count() > 0) Instance(0)->SendHostMessage(hmIdle, 0, 0);
}

void SetAnimTimerQuery(TExistingAnimTimer Query) { AnimTimerQuery = Query; }
IAnimTimer* ExistingAnimTimer() { return AnimTimerQuery ? AnimTimerQuery() : nullptr; }

// ---- Unit start-up and clean-up

void NativePlugStartup() {
  // The C++ allocator is thread-safe already: the allocator needs no mode switch.
  FormatSettings.DecimalSeparator = '.';
  if (!Application) throw EInvalidOperation("The application object must start before TP_NativePlug");
  PlugHelper = new TPlugHelper();
  Application->OnIdle = Method<&TPlugHelper::IdleNotify>(PlugHelper);
}

void NativePlugCleanup() {
  if (Application) {
    Application->OnIdle = nullptr;
    Application->SetHandle(nullptr);
    Application->OnGetMainFormHandle = nullptr;
    // The hint handler points at the helper too; it must not outlive it.
    if (Application->OnHint.Data() == PlugHelper) Application->OnHint = nullptr;
  }
  TPlugHelper* helper = std::exchange(PlugHelper, nullptr);
  delete helper;
}

// ---- TNativeTamberPlug

TNativeTamberPlug::TNativeTamberPlug(THostServices* AHost, intptr_t ATag) {
  HostTag = ATag;
  Host = AHost;
  if (!PlugHelper || !Application) throw EInvalidOperation("The module is not started");
  try {
    SendHostMessage(hmCreateBegin, 0, 0);
    PlugHelper->Instances->Add(this);
    Application->SetMainFormOnTaskBar(true);
    PlugHelper->MainWindowHandle = reinterpret_cast<HWND>(SendHostMessage(hmMainWindow, 0, 0));
    Application->OnGetMainFormHandle = Method<&TPlugHelper::GetMainFormHandle>(PlugHelper);
    Application->OnHint = Method<&TPlugHelper::RouteHint>(PlugHelper);
    Application->SetHandle(Host ? Host->AppWindow : nullptr);
    // The framework tracks the control under the cursor itself.
    Application->SetIdleHintTracking(false);
    Renderer = new TAudioRenderer();
    Renderer->SetSampleRate(44100);
    ProgressHook.Routine = PlugProgress;
    ProgressHook.Plugin = this;
    PathManager = new TPathManagerWrapper(reinterpret_cast<void*>(SendHostMessage(hmPathManager, 0, 0)));
    const auto text = reinterpret_cast<const char*>(SendHostMessage(hmHostText, 0, 0));
    HostText = text ? std::string(text) : std::string();
    KeepIdleWhenHidden = false;
    SideIOListA = new TRegisteredSideIOList(this, 0);
    SideIOListB = new TRegisteredSideIOList(this, 1);
  } catch (...) {
    ReleaseFramework();
    throw;
  }
}

TNativeTamberPlug::~TNativeTamberPlug() {
  // Nothing left after Dispose; a construction that failed is undone here.
  ReleaseFramework();
}

void TNativeTamberPlug::ReleaseFramework() noexcept {
  if (FReleased) return;
  FReleased = true;
  ForgetSteps(this);
  if (PlugHelper) {
    PlugHelper->Instances->Remove(this);
    // A shown editor's object must not outlive its entry either.
    PlugHelper->ShownEditors->Remove(this);
  }
  if (PlugHelper && PlugHelper->Instances->Count() > 0) {
    ProgressHook.Routine = PlugProgress;
    ProgressHook.Plugin = PlugHelper->Instance(0);
  } else {
    ProgressHook = TProgressHook{};
  }
  delete std::exchange(Renderer, nullptr);
  if (TComponent* form = std::exchange(EditorForm, nullptr)) {
    try {
      form->Free();
    } catch (...) {
    }
  }
  std::free(std::exchange(ScratchBuffer, nullptr));
  ScratchSize = 0;
  delete std::exchange(PathManager, nullptr);
  delete std::exchange(SideIOListA, nullptr);
  delete std::exchange(SideIOListB, nullptr);
}

void TNativeTamberPlug::Dispose() noexcept {
  ReleaseFramework();
  TTamberPlug::Dispose();
}

intptr_t TNativeTamberPlug::HandleMessage(int32_t /*Id*/, intptr_t /*Index*/, intptr_t /*Value*/) noexcept {
  return 0;
}

void TNativeTamberPlug::IdleTick() noexcept {
  Guarded([] {
    PumpModuleMessages();
    if (Application) Application->Idle();
  });
}

intptr_t TNativeTamberPlug::HandleEvent(int32_t Id, intptr_t Value) noexcept {
  if (Id == 1) HostEventValue = int32_t(Value);
  return 0;
}

void TNativeTamberPlug::ShowHintText(const std::string& Text) {
  if (Host) Host->HintText(HostTag, Text.c_str());
}

std::string TNativeTamberPlug::PluginSubfolder() {
  std::string folder = Info && Info->FullName ? Info->FullName : "";
  folder.push_back('\\');
  return folder;
}

void TNativeTamberPlug::EditorIdleStep() {}

intptr_t TNativeTamberPlug::SendHostMessage(int32_t Id, intptr_t Index, intptr_t Value) {
  return Host ? Host->HostMessage(HostTag, Id, Index, Value) : 0;
}

// The module's window messages are delivered on the host's user-interface
// thread, which calls IdleTick: everything queued by then is dispatched, a
// WM_QUIT is left in place for the loop that owns it, and the queue's idle
// callbacks run as they would before a blocking wait. The count is bounded so
// that a window which never validates its paint cannot hold the host's thread.
void PumpModuleMessages() {
  // What the display has becomes input first, so it is dispatched in this pump.
  PumpDisplay();
  MSG msg;
  for (int n = 0; n < 10000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      break;
    }
    // Keys first go to the library's pre-processing, which reflects them to the focused control.
    if (IsKeyMsg(msg)) continue;
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  RunIdleCallbacks();
}

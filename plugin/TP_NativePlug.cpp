#include "plugin/TP_NativePlug.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "controls/framework/QuickControls.h"
#include "controls/framework/QuickTimers.h"
#include "controls/menus/QuickPopup.h"
#include "graphics/DIBmp.h"
#include "platform/classlib/Application.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Menus.h"
#include "platform/classlib/SysUtils.h"
#include "platform/winsys/Input.h"
#include "platform/winsys/Messages.h"
#include "platform/winsys/Window.h"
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
  int target = 0;
  if (TControl* control = Application->HintControl()) {
    for (int i = ShownEditors->Count() - 1; i >= 0; --i) {
      if (OwnsControl(ShownEditors->Get<TNativeTamberPlug>(i), control)) {
        target = i;
        break;
      }
    }
  }
  ShownEditors->Get<TNativeTamberPlug>(target)->ShowHintText(LongHint(Application->Hint()));
}

void TPlugHelper::HoverStep() {
  if (!Application || GetCaptureControl()) return;
  POINT p{};
  if (!GetCursorPos(&p)) return;
  if (TControl* control = FindDragTarget(p, true)) {
    Application->SetHintControl(control);
    // The application calls the hint handler only when the text changes.
    Application->SetHint(control->Hint());
  }
}

void TPlugHelper::IdleNotify(TObject* /*Sender*/, bool& /*Done*/) {
  if (Instances->Count() > 0) Instance(0)->SendHostMessage(hmIdle, 0, 0);
}

bool OwnsControl(TNativeTamberPlug* Plugin, TControl* Control) {
  if (!Plugin || !Control || !Plugin->EditorForm) return false;
  if (Control->Owner() == Plugin->EditorForm) return true;
  if (!Plugin->EditorHandle) return false;
  auto* windowed = dynamic_cast<TWinControl*>(Control);
  if (!windowed) windowed = Control->Parent();
  // A windowed control painted by its root may have no window of its own:
  // the nearest enclosing window stands for it.
  while (windowed && !windowed->HandleAllocated()) windowed = windowed->Parent();
  if (!windowed) return false;
  const HWND h = windowed->Handle();
  return h == Plugin->EditorHandle || IsChild(Plugin->EditorHandle, h);
}

void AddHostMenuItems(TNativeTamberPlug* Plugin, TMenuItem* Root, int32_t ParamIndex, int KeepCount,
                      TNotifyEvent OnClick) {
  if (!Plugin || !Root) return;
  if (KeepCount > 0 && KeepCount <= Root->Count() && Root->Items(KeepCount - 1)->IsLine())
    Root->Items(KeepCount - 1)->SetVisible(false);
  while (Root->Count() > std::max(KeepCount, 0)) Root->Items(Root->Count() - 1)->Free();
  // New entries are of the root's class, so a menu of owner-drawn items stays one.
  const TClassInfo* itemClass = Root->ClassInfo();
  for (int32_t n = 0;; ++n) {
    const auto* entry = reinterpret_cast<const TPlugMenuEntry*>(Plugin->SendHostMessage(hmMenuEntry, ParamIndex, n));
    if (!entry) break;
    TComponent* made = itemClass && itemClass->Create ? itemClass->Create(Root) : new TMenuItem(Root);
    auto* item = dynamic_cast<TMenuItem*>(made);
    if (!item) {
      made->Free();
      item = new TMenuItem(Root);
    }
    try {
      item->SetCaption(entry->Caption ? entry->Caption : "");
      item->SetTag(n);
      item->SetChecked((entry->Flags & pmeChecked) != 0);
      item->SetEnabled((entry->Flags & pmeDisabled) == 0);
      item->OnClick = OnClick;
      Root->Add(item);
    } catch (...) {
      item->Free();
      throw;
    }
  }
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
    // A shown editor's object must not outlive its entry either, nor the
    // hover step the last shown editor keeps.
    if (PlugHelper->ShownEditors->IndexOf(this) >= 0) {
      PlugHelper->ShownEditors->Remove(this);
      if (PlugHelper->ShownEditors->Count() == 0) AnimUnregisterStep(Method<&TPlugHelper::HoverStep>(PlugHelper));
    }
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

intptr_t TNativeTamberPlug::HandleMessage(int32_t Id, intptr_t Index, intptr_t Value) noexcept {
  return Guarded(intptr_t(0), [&]() -> intptr_t {
    switch (Id) {
      case pmEditorWindow:
        EditorShown(Value != 0);
        return 0;
      case pmMenuNavigate:
        return NavigateOpenMenu(int(Index), int(Value)) ? 1 : 0;
      case pmEditorPicture:
        if (Value) DrawEditorPicture(*reinterpret_cast<PreviewRecord*>(Value));
        return 0;
      default:
        return 0;
    }
  });
}

void TNativeTamberPlug::EditorShown(bool Shown) {
  TQuickList* shown = PlugHelper->ShownEditors;
  const TAnimStep hover = Method<&TPlugHelper::HoverStep>(PlugHelper);
  if (Shown) {
    if (shown->Count() == 0) AnimRegisterStep(hover, false);
    if (shown->IndexOf(this) < 0) shown->Add(this);
    SetEditorIdle(true);
    return;
  }
  if (!KeepIdleWhenHidden) SetEditorIdle(false);
  if (shown->IndexOf(this) >= 0) {
    shown->Remove(this);
    if (shown->Count() == 0) AnimUnregisterStep(hover);
  }
}

void TNativeTamberPlug::SetEditorIdle(bool On) {
  const TAnimStep step = Method<&TNativeTamberPlug::EditorIdleStep>(this);
  if (On)
    AnimRegisterStep(step, false);
  else
    AnimUnregisterStep(step);
}

// The editor's root control, painted off screen and copied into the host's
// bottom-up 24-bit rows (3 x width bytes each, no padding). A record that
// cannot be drawn into is left as it was.
bool TNativeTamberPlug::DrawEditorPicture(PreviewRecord& Record) {
  if (!EditorHandle || Record.Width != 0 || !Record.Pixels || Record.MaxWidth <= 0 || Record.MaxHeight <= 0)
    return false;
  TWinControl* c = FindControl(EditorHandle);
  if (!c) return false;
  if (!dynamic_cast<TQuickWinControl*>(c)) {
    for (int i = 0; i < c->ControlCount(); ++i) {
      if (auto* q = dynamic_cast<TQuickWinControl*>(c->Controls(i))) {
        c = q;
        break;
      }
    }
  }
  const int width = std::min(c->Width(), int(Record.MaxWidth));
  const int height = std::min(c->Height(), int(Record.MaxHeight));
  if (width <= 0 || height <= 0) return false;
  TDIB* scratch = AcquireScratchDIB(width, height, false);
  TDIB* target = nullptr;
  try {
    PaintRootToDIB(c, scratch, 0, 0);
    // The host's rows as a top-down image: the editor's row y goes to row
    // height - 1 - y, which is what a bottom-up image of stride -3 x width is.
    target = TDIB::CreateOnBits(Record.Pixels, width, height, ptrdiff_t(width) * 3, 24);
    for (int y = 0; y < height; ++y) scratch->DrawTo(target, 0, height - 1 - y, RECT{0, y, width, y + 1});
  } catch (...) {
    delete target;
    ReleaseScratchDIB(scratch);
    throw;
  }
  delete target;
  ReleaseScratchDIB(scratch);
  // Only a picture drawn whole is reported.
  Record.Width = width;
  Record.Height = height;
  return true;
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

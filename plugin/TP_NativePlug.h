#pragma once
// TNativeTamberPlug: the framework every plugin of this module is built on. It
// connects the object to the host (tag, host object, host window), owns the
// editor form, sends hint and progress texts to the host and tears everything
// down again in Dispose. TPlugHelper holds what all live objects share.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/framework/QuickLists.h"
#include "platform/classlib/Classes.h"
#include "platform/fontcache/AnimTimer.h"
#include "plugin/TP_PathManager.h"
#include "plugin/TP_PlugClass.h"
#include "plugin/TP_Units.h"

class TNativeTamberPlug;
class TControl;
class TMenuItem;

// Keeps a sample rate and the values derived from it.
class TAudioRenderer {
 public:
  TAudioRenderer() = default;
  virtual ~TAudioRenderer() = default;
  TAudioRenderer(const TAudioRenderer&) = delete;
  TAudioRenderer& operator=(const TAudioRenderer&) = delete;

  // A rate that is not a positive finite number is ignored: the previous one stays.
  virtual void SetSampleRate(double Rate);

  double SampleRate() const { return FSampleRate; }
  double SampleTime() const { return FSampleTime; }     // seconds per frame
  double Nyquist() const { return FNyquist; }           // Hz
  double FramesPerMs() const { return FFramesPerMs; }

 private:
  double FSampleRate = 0, FSampleTime = 0, FNyquist = 0, FFramesPerMs = 0;
};

// One side input or output the plugin registered with the host.
struct TRegisteredSideIO {
  int32_t Index = 0;
  void* HostData = nullptr;
};

// The side inputs or outputs of one kind; the host knows kind 0 as code 72 and
// kind 1 as code 73.
class TRegisteredSideIOList {
 public:
  TRegisteredSideIOList(TNativeTamberPlug* AOwner, uint8_t AKind);
  TRegisteredSideIOList(const TRegisteredSideIOList&) = delete;
  TRegisteredSideIOList& operator=(const TRegisteredSideIOList&) = delete;

  TNativeTamberPlug* Owner() const { return FOwner; }
  uint8_t Kind() const { return FKind; }
  int32_t HostCode() const { return FHostCode; }
  // 72 for kind 0, 73 for kind 1, -1 for any other.
  static int32_t HostCodeOf(uint8_t Kind);

  int Count() const { return int(FItems.size()); }
  TRegisteredSideIO* Items(int Index) const { return FItems.at(size_t(Index)).get(); }
  TRegisteredSideIO* Add(int32_t Index, void* HostData);

 private:
  TNativeTamberPlug* FOwner;
  uint8_t FKind;
  std::vector<std::unique_ptr<TRegisteredSideIO>> FItems;  // freed with the list
  int32_t FHostCode;
};

// Per-thread progress reporting: code running on a thread reports through the
// hook of that thread, bound to one plugin object. Trivially destructible on
// purpose: a thread-local with a destructor would pin the module in memory.
struct TProgressHook {
  void (*Routine)(TProgressHook& Hook, int32_t Position, int32_t Total) = nullptr;
  TNativeTamberPlug* Plugin = nullptr;
  char Caption[256] = {};  // zero-terminated UTF-8
};
extern thread_local constinit TProgressHook ProgressHook;

// Reports through the calling thread's hook; nothing when none is installed.
void ReportProgress(int32_t Position, int32_t Total);
// The caption sent with every report of the calling thread; cut at a character
// boundary when longer than the hook holds.
void SetProgressCaption(std::string_view Caption);
// The text a report sends: the caption alone when Total <= 0, else "^." and the
// letter 'a' + Position * 20 / Total (Position clamped to 0..Total) before it.
std::string ProgressText(std::string_view Caption, int32_t Position, int32_t Total);

// What all plugin objects of the module share. One per process.
class TPlugHelper : public TObject {
 public:
  TPlugHelper();
  ~TPlugHelper() override;

  HWND MainWindowHandle = nullptr;  // answer of host message 46, written by every construction
  TQuickList* Instances;            // live plugin objects, in creation order
  TQuickList* ShownEditors;         // objects whose editor is shown, in the order shown

  TNativeTamberPlug* Instance(int Index) const { return Instances->Get<TNativeTamberPlug>(Index); }

  // Application hooks, all with this helper as data.
  void GetMainFormHandle(HWND& Handle);
  // The application's hint text goes to the shown editor that owns the hint
  // control (the last shown first), else to the first shown editor.
  void RouteHint(TObject* Sender);
  void IdleNotify(TObject* Sender, bool& Done);
  // Per frame while an editor is shown: the control under the cursor becomes
  // the application's hint control and its hint the application's hint.
  void HoverStep();
};
extern TPlugHelper* PlugHelper;

// The animation service as the framework reaches it: a query that answers the
// service when it exists and never creates it. None until the service's unit
// installs one.
using TExistingAnimTimer = IAnimTimer* (*)();
void SetAnimTimerQuery(TExistingAnimTimer Query);
IAnimTimer* ExistingAnimTimer();

class TNativeTamberPlug : public TTamberPlug {
 public:
  // The framework half of construction, in its fixed order.
  TNativeTamberPlug(THostServices* AHost, intptr_t ATag);
  ~TNativeTamberPlug() override;

  void Dispose() noexcept override;
  // Id 0 keeps ShownEditors and the per-frame steps, 23 navigates an open
  // menu, 35 draws the editor into the host's PreviewRecord.
  intptr_t HandleMessage(int32_t Id, intptr_t Index, intptr_t Value) noexcept override;
  // The host's user-interface thread calls this regularly: the module's pending
  // window messages are dispatched, then the application's idle processing runs.
  void IdleTick() noexcept override;
  // Id 1 keeps the value in HostEventValue; every id answers 0.
  intptr_t HandleEvent(int32_t Id, intptr_t Value) noexcept override;

  // Sends the UTF-8 text to the host's hint bar.
  virtual void ShowHintText(const std::string& Text);
  // Info.FullName followed by one backslash.
  virtual std::string PluginSubfolder();
  // Run once per frame while the editor is shown.
  virtual void EditorIdleStep();
  // Registers EditorIdleStep with the animation service (not run at once), or
  // unregisters exactly that step.
  void SetEditorIdle(bool On);

  // The host's HostMessage for this object; 0 without a host.
  intptr_t SendHostMessage(int32_t Id, intptr_t Index, intptr_t Value);

  TComponent* EditorForm = nullptr;
  TAudioRenderer* Renderer = nullptr;
  void* ScratchBuffer = nullptr;
  int32_t ScratchSize = 0;
  int32_t HostEventValue = 0;
  std::string HostText;
  bool KeepIdleWhenHidden = false;
  TPathManagerWrapper* PathManager = nullptr;
  TRegisteredSideIOList* SideIOListA = nullptr;
  TRegisteredSideIOList* SideIOListB = nullptr;

 protected:
  // Runs Body and answers its result; any exception answers Fallback instead.
  // Every override of a host slot wraps its body in this.
  template <class R, class F>
  static R Guarded(R Fallback, F&& Body) noexcept {
    try {
      return Body();
    } catch (...) {
      return Fallback;
    }
  }
  template <class F>
  static void Guarded(F&& Body) noexcept {
    try {
      Body();
    } catch (...) {
    }
  }

 private:
  // Dispose steps 1 to 4; also what undoes a construction that failed. Each
  // step finds what it frees already gone the second time.
  void ReleaseFramework() noexcept;
  void EditorShown(bool Shown);
  bool DrawEditorPicture(PreviewRecord& Record);
  bool FReleased = false;
};

// Whether the control belongs to the plugin's editor: owned by its editor
// form, or (itself or, when windowless, its parent) in the editor's window.
bool OwnsControl(TNativeTamberPlug* Plugin, TControl* Control);

// Replaces the host's entries of a parameter's menu: the items from KeepCount
// on are freed (a separator just before them hidden), then the host's current
// entries (host message 18, n = 0, 1, ...) are appended, each tagged n.
void AddHostMenuItems(TNativeTamberPlug* Plugin, TMenuItem* Root, int32_t ParamIndex, int KeepCount,
                      TNotifyEvent OnClick);

// The module's messages for this thread, dispatched to their windows.
void PumpModuleMessages();

// Unit start-up and clean-up of this unit (the module's unit list runs them).
void NativePlugStartup();
void NativePlugCleanup();

// CreatePlugInstance's body: a fully built T, or none when any step failed.
// The first call starts the module's units, with T::ClassUnits when T has them.
template <class T>
TTamberPlug* CreatePlugObject(THostServices* Host, intptr_t Tag) noexcept {
  if (!Host) return nullptr;
  try {
    if constexpr (requires { T::ClassUnits; })
      EnsureModuleStarted(T::ClassUnits);
    else
      EnsureModuleStarted();
    return new T(Host, Tag);
  } catch (...) {
    return nullptr;
  }
}

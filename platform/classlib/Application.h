#pragma once
// The application object of the class library: the module's one TApplication,
// created and freed by the module's unit list. Inside a plugin there is no main
// form; the framework answers the main-form-handle query with the host's window
// and routes hints to the host.
#include <string>

#include "platform/classlib/Classes.h"
#include "platform/classlib/Events.h"
#include "platform/winsys/WinTypes.h"

class TControl;
class TCustomForm;

// Answers the handle that owns top-level forms; Handle stays as given when the
// handler has no better answer.
using TGetHandleEvent = TMethodRef<void(HWND& Handle)>;
// Done starts true; a handler that still has idle work sets it false, and the
// loop then calls the idle processing again before it waits for a message.
using TIdleEvent = TMethodRef<void(TObject* Sender, bool& Done)>;
// Sees each message a loop takes before the loop handles it; Handled := true
// takes it out of the loop's hands.
using TMessageEvent = TMethodRef<void(MSG& Msg, bool& Handled)>;
// A help request: Command is HELP_CONTEXT with the context number as Data.
// Answers whether the handler showed help; CallHelp is left to it.
using THelpEvent = TMethodRef<bool(WORD Command, intptr_t Data, bool& CallHelp)>;
inline constexpr WORD HELP_CONTEXT = 1;

class TApplication : public TComponent {
 public:
  explicit TApplication(TComponent* AOwner = nullptr);

  // The application window; inside a plugin the host's (a foreign window).
  HWND Handle() const { return FHandle; }
  void SetHandle(HWND Value) { FHandle = Value; }

  // The window that owns top-level forms: whatever OnGetMainFormHandle answers,
  // none without a handler.
  HWND MainFormHandle() const;
  TGetHandleEvent OnGetMainFormHandle;

  // Puts the main form, not the application window, on the task bar. Kept only.
  bool MainFormOnTaskBar() const { return FMainFormOnTaskBar; }
  void SetMainFormOnTaskBar(bool Value) { FMainFormOnTaskBar = Value; }

  // The library's own tracking of the control under the cursor: while on, mouse
  // movement sets Hint and HintControl. The plugin framework turns it off and
  // routes hints to the host itself.
  bool IdleHintTracking() const { return FIdleHintTracking; }
  void SetIdleHintTracking(bool Value) { FIdleHintTracking = Value; }

  // The hint of the control under the cursor. Setting a different text calls
  // OnHint; setting the same text again does not.
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& Value);
  TNotifyEvent OnHint;

  // The control whose hint is shown; held, not owned.
  TControl* HintControl() const { return FHintControl; }
  void SetHintControl(TControl* Value) { FHintControl = Value; }

  // The idle processing that message loops run when their queue is empty:
  // calls OnIdle and answers its Done flag (true without a handler).
  bool Idle();
  TIdleEvent OnIdle;

  // The message filter of loops that run outside the host's (menus): true when
  // OnMessage handled the message. Quit messages are never offered.
  bool FilterMessage(MSG& Msg);
  TMessageEvent OnMessage;

  // Help for a context number through OnHelp; the module has no help viewer of
  // its own, so without a handler (or for context 0) nothing is shown and the
  // answer is false.
  bool HelpContext(int Context);
  THelpEvent OnHelp;

  // None in a plugin module; held, not owned.
  TCustomForm* MainForm() const { return FMainForm; }
  void SetMainForm(TCustomForm* Value) { FMainForm = Value; }

 private:
  HWND FHandle = nullptr;
  bool FMainFormOnTaskBar = false;
  bool FIdleHintTracking = true;
  std::string FHint;
  TControl* FHintControl = nullptr;
  TCustomForm* FMainForm = nullptr;
};

// The module's application object; none before ApplicationStartup and after
// ApplicationCleanup.
extern TApplication* Application;

// Unit start-up and clean-up, run from the module's unit list.
void ApplicationStartup();
void ApplicationCleanup();

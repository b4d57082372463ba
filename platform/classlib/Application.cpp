#include "platform/classlib/Application.h"

#include "platform/winsys/Messages.h"

TApplication* Application = nullptr;

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}

HWND TApplication::MainFormHandle() const {
  HWND h = nullptr;
  if (OnGetMainFormHandle) OnGetMainFormHandle(h);
  return h;
}

void TApplication::SetHint(const std::string& Value) {
  if (Value == FHint) return;
  FHint = Value;
  if (OnHint) OnHint(this);
}

bool TApplication::Idle() {
  bool Done = true;
  if (OnIdle) OnIdle(this, Done);
  return Done;
}

bool TApplication::FilterMessage(MSG& Msg) {
  if (!OnMessage || Msg.message == WM_QUIT) return false;
  bool handled = false;
  OnMessage(Msg, handled);
  return handled;
}

bool TApplication::HelpContext(int Context) {
  if (!OnHelp || Context == 0) return false;
  bool callHelp = true;
  return OnHelp(HELP_CONTEXT, intptr_t(Context), callHelp);
}

void ApplicationStartup() {
  if (!Application) Application = new TApplication(nullptr);
}

void ApplicationCleanup() {
  TApplication* app = Application;
  Application = nullptr;
  if (app) app->Free();
}

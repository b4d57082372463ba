#include "platform/classlib/Application.h"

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

void ApplicationStartup() {
  if (!Application) Application = new TApplication(nullptr);
}

void ApplicationCleanup() {
  TApplication* app = Application;
  Application = nullptr;
  if (app) app->Free();
}

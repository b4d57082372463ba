#pragma once
// TSynthResModule: what every editor of the module shares, one instance per
// process: the sliders' right-click menu with "&Reset" and the host's entries
// for the slider's parameter. Its layout is the form resource SynthRes.dfm.
#include "controls/menus/QuickPopup.h"
#include "platform/classlib/DataModule.h"

class TSynthResModule : public TDataModule {
  TAMBER_CLASS(TSynthResModule)
  explicit TSynthResModule(TComponent* AOwner) : TDataModule(AOwner) {}

  // Published fields, bound by the resource.
  TQuickPopupMenu* WheelMenu = nullptr;
  TQuickMenuItem* ResetMenu = nullptr;
  TQuickMenuItem* N19 = nullptr;

  // Handlers named by the resource.
  void SynthResModuleCreate(TObject* Sender);
  void WheelMenuPopup(TObject* Sender);
  void ResetMenuClick(TObject* Sender);
  // A host entry was chosen: the host hears of the parameter and the entry.
  void EditEventsMenuClick(TObject* Sender);
};

// Made by the first editor form, freed when the module is unloaded.
extern TSynthResModule* SynthResModule;
void SynthResCleanup();

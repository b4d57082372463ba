/*
 * Runs the one right-click menu that the sliders of every open editor share. Since the menu
 * belongs to no single editor, its handlers start from PopupComponent, the slider it was opened
 * on, and PluginOf follows that slider's owner to the right plugin. Opening the menu adds the
 * host's entries, whose clicks return through EditEventsMenuClick.
 */
#include "editor/SynthRes.h"

#include <utility>

#include "controls/value/Selector.h"
#include "editor/SynthForm.h"
#include "plugin/TestPlug.h"

// Null until the first FormCreate makes it without an owner, so no component frees it and
// SynthResCleanup has to.
TSynthResModule* SynthResModule = nullptr;

namespace {
const char SynthResResource[] =
#include "editor/SynthRes.dfm.inc"
    ;

const TMethodEntry SynthResMethods[] = {
    Handler<&TSynthResModule::SynthResModuleCreate>("SynthResModuleCreate"),
    Handler<&TSynthResModule::WheelMenuPopup>("WheelMenuPopup"),
    Handler<&TSynthResModule::ResetMenuClick>("ResetMenuClick"),
    Handler<&TSynthResModule::EditEventsMenuClick>("EditEventsMenuClick"),
};
const TFieldEntry SynthResFields[] = {
    Field<TSynthResModule, &TSynthResModule::WheelMenu>("WheelMenu"),
    Field<TSynthResModule, &TSynthResModule::ResetMenu>("ResetMenu"),
    Field<TSynthResModule, &TSynthResModule::N19>("N19"),
};

// The editor form a menu's slider sits on, and so the plugin it reports to.
TTestPlug* PluginOf(TComponent* Control) {
  // Gives null for a null component, for one not owned directly by an editor form, and for a form
  // whose Plugin is not set yet.
  auto* form = Control ? dynamic_cast<TSynthEditorForm*>(Control->Owner()) : nullptr;
  return form ? form->Plugin : nullptr;
}
}  // namespace

const TClassInfo TSynthResModule::StaticClass{.ClassName = "TSynthResModule",
                                              .Parent = &TDataModule::StaticClass,
                                              .Methods = SynthResMethods,
                                              .Fields = SynthResFields,
                                              .Create = &ComponentFactory<TSynthResModule>,
                                              .Resource = SynthResResource};

void TSynthResModule::SynthResModuleCreate(TObject* /*Sender*/) {
  if (TQuickMenuProp* look = DefaultMenuProp()) look->SetTint(8946554);
}

void TSynthResModule::WheelMenuPopup(TObject* /*Sender*/) {
  TComponent* slider = WheelMenu->PopupComponent();
  if (!slider) return;
  TMenuItem* root = WheelMenu->Items();
  // The root item takes the slider's tag, which is the parameter index the host's entries are
  // requested for.
  root->SetTag(slider->Tag());
  AddHostMenuItems(PluginOf(slider), root, int32_t(root->Tag()), 2,
                   Method<&TSynthResModule::EditEventsMenuClick>(this));
}

void TSynthResModule::ResetMenuClick(TObject* /*Sender*/) {
  // With no popup component, or one that is not a selector, the cast gives null and the click does
  // nothing.
  if (auto* s = dynamic_cast<TCustomSelector*>(WheelMenu->PopupComponent())) s->ResetToDefault();
}

void TSynthResModule::EditEventsMenuClick(TObject* Sender) {
  auto* entry = dynamic_cast<TComponent*>(Sender);
  TComponent* slider = WheelMenu->PopupComponent();
  TTestPlug* plugin = PluginOf(slider);
  // A non-null plugin implies a non-null slider, so the slider needs no test of its own before its
  // Tag is read.
  if (!entry || !plugin) return;
  plugin->SendHostMessage(hmMenuEntryChosen, slider->Tag(), entry->Tag());
}

void SynthResCleanup() {
  // The global is cleared before the module is freed, so nothing finds it through the pointer
  // during destruction, and a second call does nothing.
  if (TSynthResModule* module = std::exchange(SynthResModule, nullptr)) module->Free();
}

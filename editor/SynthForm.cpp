/*
 * Ties the equalizer's editor form to its resource and carries slider moves to the host and the
 * plugin. The method and field tables pair names with members so that the resource can bind them,
 * and FormCreate then gathers the panel's selectors by Tag. That Tag is the shared key: it is both
 * the slot in Sliders and the parameter index SliderChange reports.
 */
#include "editor/SynthForm.h"

#include "editor/SynthRes.h"

#include "platform/classlib/FormReader.h"
#include "plugin/TestPlug.h"

namespace {
const char SynthFormResource[] =
#include "editor/SynthForm.dfm.inc"
    ;

// These strings are the names the resource uses, so renaming a handler in C++ alone must leave its
// string as it is.
const TMethodEntry SynthFormMethods[] = {
    Handler<&TSynthEditorForm::FormCreate>("FormCreate"),
    Handler<&TSynthEditorForm::SliderChange>("SliderChange"),
};
const TFieldEntry SynthFormFields[] = {
    Field<TSynthEditorForm, &TSynthEditorForm::SynthPanel>("SynthPanel"),
    Field<TSynthEditorForm, &TSynthEditorForm::Level1Slider>("Level1Slider"),
    Field<TSynthEditorForm, &TSynthEditorForm::Level2Slider>("Level2Slider"),
    Field<TSynthEditorForm, &TSynthEditorForm::Level3Slider>("Level3Slider"),
    Field<TSynthEditorForm, &TSynthEditorForm::Level4Slider>("Level4Slider"),
    Field<TSynthEditorForm, &TSynthEditorForm::Level5Slider>("Level5Slider"),
    Field<TSynthEditorForm, &TSynthEditorForm::Level6Slider>("Level6Slider"),
    Field<TSynthEditorForm, &TSynthEditorForm::Level7Slider>("Level7Slider"),
    Field<TSynthEditorForm, &TSynthEditorForm::FreqLabel1>("FreqLabel1"),
    Field<TSynthEditorForm, &TSynthEditorForm::FreqLabel2>("FreqLabel2"),
    Field<TSynthEditorForm, &TSynthEditorForm::FreqLabel3>("FreqLabel3"),
    Field<TSynthEditorForm, &TSynthEditorForm::FreqLabel4>("FreqLabel4"),
    Field<TSynthEditorForm, &TSynthEditorForm::FreqLabel5>("FreqLabel5"),
    Field<TSynthEditorForm, &TSynthEditorForm::FreqLabel6>("FreqLabel6"),
    Field<TSynthEditorForm, &TSynthEditorForm::FreqLabel7>("FreqLabel7"),
};
}  // namespace

const TClassInfo TSynthEditorForm::StaticClass{.ClassName = "TSynthEditorForm",
                                               .Parent = &TPluginSupportForm::StaticClass,
                                               .Methods = SynthFormMethods,
                                               .Fields = SynthFormFields,
                                               .Create = &ComponentFactory<TSynthEditorForm>,
                                               .Resource = SynthFormResource};

TSynthEditorForm::TSynthEditorForm(TComponent* AOwner) : TPluginSupportForm(AOwner) {}

void TSynthEditorForm::FormCreate(TObject* /*Sender*/) {
  // The sliders' menu reference resolves when the module has loaded.
  if (!SynthResModule) SynthResModule = CreateComponent<TSynthResModule>(nullptr);
  // Without a panel the Sliders entries all stay null, but the shared menu module has been made by
  // now.
  if (!SynthPanel) return;
  // Only tags 0..6 have a place: a selector with another tag is left out.
  for (int i = 0; i < SynthPanel->ControlCount(); ++i) {
    TControl* c = SynthPanel->Controls(i);
    const intptr_t tag = c->Tag();
    // The signed test comes before the cast to size_t, where a tag of -1 would turn into a huge
    // index. With seven slots, tag 6 passes and tag 7 is skipped.
    if (tag < 0 || tag >= intptr_t(Sliders.size())) continue;
    // Controls that are not selectors fail the cast and are passed over. If two selectors carry
    // the same tag, the later one in control order takes the slot.
    if (auto* s = dynamic_cast<TCustomSelector*>(c)) Sliders[size_t(tag)] = s;
  }
  SynthPanel->ApplyDispMetrics();
}

// The host hears of the move first, then the plugin stores, designs and shows it.
void TSynthEditorForm::SliderChange(TObject* Sender) {
  auto* s = dynamic_cast<TCustomSelector*>(Sender);
  // Plugin is null until the plugin sets it after the form is made, so a change that arrives
  // earlier goes nowhere.
  if (!s || !Plugin) return;
  const int32_t index = int32_t(s->Tag());
  const int32_t value = s->Value();
  // Moving the slider with tag 2 reports parameter 2 here and then sets parameter 2 below; with no
  // host attached only the second step happens.
  if (Plugin->Host) Plugin->Host->ParamEdited(Plugin->HostTag, index, value);
  Plugin->AccessParameter(index, value, pfSet | pfShowText | pfUpdateControl);
}

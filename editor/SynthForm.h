#pragma once
// TSynthEditorForm: the equalizer's editor. The form itself is never shown;
// its root panel SynthPanel, with the seven band sliders and their frequency
// labels, moves into the host's window. Its layout is the form resource
// SynthForm.dfm, compiled into the module.
#include <array>

#include "controls/framework/WPControl.h"
#include "controls/value/QuickLabel.h"
#include "controls/value/Selector.h"
#include "controls/value/VectorSlider.h"

class TTestPlug;

class TSynthEditorForm : public TPluginSupportForm {
  TAMBER_CLASS(TSynthEditorForm)
  explicit TSynthEditorForm(TComponent* AOwner);

  // Published fields, bound by the resource.
  TWPControlForm* SynthPanel = nullptr;
  TVectorSlider* Level1Slider = nullptr;
  TVectorSlider* Level2Slider = nullptr;
  TVectorSlider* Level3Slider = nullptr;
  TVectorSlider* Level4Slider = nullptr;
  TVectorSlider* Level5Slider = nullptr;
  TVectorSlider* Level6Slider = nullptr;
  TVectorSlider* Level7Slider = nullptr;
  TQuickLabel* FreqLabel1 = nullptr;
  TQuickLabel* FreqLabel2 = nullptr;
  TQuickLabel* FreqLabel3 = nullptr;
  TQuickLabel* FreqLabel4 = nullptr;
  TQuickLabel* FreqLabel5 = nullptr;
  TQuickLabel* FreqLabel6 = nullptr;
  TQuickLabel* FreqLabel7 = nullptr;

  // Set by the plugin once the form is made.
  TTestPlug* Plugin = nullptr;
  // Entry i: the selector on SynthPanel whose Tag is i.
  std::array<TCustomSelector*, 7> Sliders{};

  // Handlers named by the resource.
  void FormCreate(TObject* Sender);
  void SliderChange(TObject* Sender);
};

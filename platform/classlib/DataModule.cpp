/*
 * Puts a data module in the global component registry for as long as it exists, reads its form
 * resources once construction is done, and fires OnCreate after that load and OnDestroy ahead of
 * the inherited teardown.
 */
#include "platform/classlib/DataModule.h"

#include "platform/classlib/FormReader.h"

const TPropInfo TDataModule::Published[] = {
    BoolProp<TDataModule, &TDataModule::OldCreateOrder, &TDataModule::SetOldCreateOrder>("OldCreateOrder"),
    EventProp<TDataModule, &TDataModule::OnCreate>("OnCreate"),
    EventProp<TDataModule, &TDataModule::OnDestroy>("OnDestroy"),
    IntProp<TDataModule, &TDataModule::Height, &TDataModule::SetHeight>("Height"),
    IntProp<TDataModule, &TDataModule::Width, &TDataModule::SetWidth>("Width"),
    IntProp<TDataModule, &TDataModule::HorizontalOffset, &TDataModule::SetHorizontalOffset>("HorizontalOffset"),
    IntProp<TDataModule, &TDataModule::VerticalOffset, &TDataModule::SetVerticalOffset>("VerticalOffset"),
};

const TClassInfo TDataModule::StaticClass{.ClassName = "TDataModule",
                                          .Parent = &TComponent::StaticClass,
                                          .Props = TDataModule::Published,
                                          .Create = &ComponentFactory<TDataModule>};

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner) { RegisterGlobalComponent(this); }

// OnDestroy runs from Destroying (Free): by the time this destructor runs the
// derived module that holds the handler is already gone.
TDataModule::~TDataModule() { UnregisterGlobalComponent(this); }

void TDataModule::AfterConstruction() {
  TComponent::AfterConstruction();
  // Must come before DoCreate: the resource itself may assign OnCreate. If reading throws,
  // FCreated stays false.
  InitInheritedComponent(this);
  DoCreate();
}

void TDataModule::Destroying() {
  // Skips OnDestroy on a repeated call and for a module whose load failed.
  if (!HasState(csDestroying) && FCreated) DoDestroy();
  TComponent::Destroying();
}

void TDataModule::DoCreate() {
  // Set before the handler runs, so a module whose OnCreate throws still gets its OnDestroy.
  FCreated = true;
  if (OnCreate) OnCreate(this);
}

void TDataModule::DoDestroy() {
  if (OnDestroy) OnDestroy(this);
}

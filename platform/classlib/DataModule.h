#pragma once
// The data module: a root component that owns non-visual components (menus)
// and is read from its class's form resource.
#include "platform/classlib/Classes.h"

class TDataModule : public TComponent {
  TAMBER_CLASS(TDataModule)
  // Registers the module as a live global component (found by references such
  // as "SynthResModule.WheelMenu"). Create it with CreateComponent<T>(owner).
  explicit TDataModule(TComponent* AOwner);
  ~TDataModule() override;

  // Reads the class's resources, then runs OnCreate, whatever OldCreateOrder
  // says: resources are read only once every C++ constructor has run, so
  // "inside construction" and "after it" are one point here. Either way
  // OnCreate runs before CreateComponent returns and sees the loaded module.
  void AfterConstruction() override;
  // OnDestroy runs once, before any component goes (Free; not on a plain delete).
  void Destroying() override;

  bool OldCreateOrder() const { return FOldCreateOrder; }
  void SetOldCreateOrder(bool Value) { FOldCreateOrder = Value; }

  // Design-time size and offset: stored only.
  int Height() const { return FHeight; }
  void SetHeight(int Value) { FHeight = Value; }
  int Width() const { return FWidth; }
  void SetWidth(int Value) { FWidth = Value; }
  int HorizontalOffset() const { return FHorizontalOffset; }
  void SetHorizontalOffset(int Value) { FHorizontalOffset = Value; }
  int VerticalOffset() const { return FVerticalOffset; }
  void SetVerticalOffset(int Value) { FVerticalOffset = Value; }

  TNotifyEvent OnCreate;
  TNotifyEvent OnDestroy;

 protected:
  virtual void DoCreate();
  virtual void DoDestroy();

 private:
  static const TPropInfo Published[];
  bool FOldCreateOrder = false;
  bool FCreated = false;
  int FHeight = 0, FWidth = 0, FHorizontalOffset = 0, FVerticalOffset = 0;
};

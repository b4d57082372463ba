#pragma once
// The object model: TObject, TPersistent and TComponent with ownership,
// names, tags, component states and free notification.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Events.h"
#include "platform/classlib/SysUtils.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

class TPersistent : public TObject {
 public:
  // Copies Source into this object; an unsupported pair raises EConvertError.
  virtual void Assign(TPersistent* Source);

 protected:
  virtual void AssignTo(TPersistent* Dest);
};

enum TOperation { opInsert, opRemove };

// Component state bits.
enum : uint32_t {
  csLoading = 0x1,
  csReading = 0x2,
  csWriting = 0x4,
  csDestroying = 0x8,
  csDesigning = 0x10,  // never set: there is no designer
  csFreeNotification = 0x40,
};

class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  // Sets csDestroying and tells the owned components, before any destructor runs.
  // Free() calls it; derived destructors may rely on csDestroying being set.
  virtual void Destroying();
  // The library's way to destroy a component: state first, then the destructors.
  void Free();

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return int(FComponents.size()); }
  TComponent* Components(int Index) const { return FComponents.at(size_t(Index)); }
  TComponent* FindComponent(std::string_view AName) const;
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  const std::string& Name() const { return FName; }
  virtual void SetName(const std::string& NewName);
  intptr_t Tag() const { return FTag; }
  void SetTag(intptr_t Value) { FTag = Value; }

  uint32_t ComponentState() const { return FComponentState; }
  bool HasState(uint32_t Bits) const { return (FComponentState & Bits) != 0; }
  // Entering and leaving the loading state; the form reader uses these.
  void SetLoading(bool Value);

  // AComponent is told (Notification opRemove) when this component is destroyed, and
  // this one when AComponent is.
  void FreeNotification(TComponent* AComponent);
  void RemoveFreeNotification(TComponent* AComponent);

  // The after-loading step, once per component after all properties are set.
  virtual void Loaded();

 protected:
  // Told of insertions into and removals from the owner, and of freed components
  // this one asked to hear of. The base passes it on to the owned components.
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  void SetComponentStateBits(uint32_t Bits, bool On);

 private:
  void DestroyComponents();
  void Insert(TComponent* AComponent);
  void Remove(TComponent* AComponent);

  TComponent* FOwner = nullptr;
  std::vector<TComponent*> FComponents;
  std::vector<TComponent*> FFreeNotifies;
  std::string FName;
  intptr_t FTag = 0;
  uint32_t FComponentState = 0;
};

// Owning pointer for a component without owner.
struct TComponentFree {
  void operator()(TComponent* c) const { if (c) c->Free(); }
};

template <class T>
void FreeAndNil(T*& obj) {
  T* tmp = obj;
  obj = nullptr;
  if (tmp) tmp->Free();
}

#pragma once
// The object model: TObject, TPersistent and TComponent with ownership,
// names, tags, component states and free notification.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Events.h"
#include "platform/classlib/SysUtils.h"
#include "platform/classlib/TypInfo.h"

class TObject {
 public:
  virtual ~TObject() = default;
  static const TClassInfo StaticClass;
  // The class's table (TypInfo.h); a class without its own answers its base's.
  virtual const TClassInfo* ClassInfo() const { return &StaticClass; }
  std::string_view ClassName() const { return ClassInfo()->ClassName; }
  bool InheritsFrom(const TClassInfo& Class) const { return ClassInfo()->InheritsFrom(&Class); }
};

class TStream;
struct TFormValue;  // FormReader.h

// What a persistent object uses to read and write values that are not published
// properties (binary pixel data, string lists, design positions).
class TFiler {
 public:
  using TValueReader = std::function<void(const TFormValue&)>;
  using TValueWriter = std::function<TFormValue()>;
  using TStreamProc = std::function<void(TStream&)>;
  virtual ~TFiler() = default;
  // HasData: whether the writer writes the value; the reader ignores it.
  virtual void DefineProperty(const std::string& Name, TValueReader Read, TValueWriter Write, bool HasData) = 0;
  virtual void DefineBinaryProperty(const std::string& Name, TStreamProc Read, TStreamProc Write, bool HasData) = 0;
};

class TPersistent : public TObject {
  TAMBER_CLASS(TPersistent)
  // Copies Source into this object; an unsupported pair raises EConvertError.
  virtual void Assign(TPersistent* Source);
  // Declares the object's unpublished stored values; the base declares none.
  virtual void DefineProperties(TFiler& Filer);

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
  csFixups = 0x80,       // has component references waiting for their module
  csInline = 0x100,
};

class TComponent : public TPersistent {
  TAMBER_CLASS(TComponent)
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
  // Raises EComponentError when NewName is not an identifier or another component
  // of the same owner has it (compared case-insensitively). "" is always allowed.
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

  // The second step of the library's construction, after the C++ constructor of
  // the most derived class: forms and modules read their resources here.
  // CreateComponent runs it; a failure there frees the object.
  virtual void AfterConstruction() {}

  // Where the component sits in a resource: controls have a parent control, menu
  // items a parent item. SetParentComponent is what the reader calls for an object
  // nested in another; the base ignores it.
  virtual bool HasParent() const { return false; }
  virtual TComponent* GetParentComponent() const { return nullptr; }
  virtual void SetParentComponent(TComponent* Value);
  // The components the writer nests inside this one, in resource order. The base,
  // called on the root, lists the owned components without a parent.
  virtual void GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root);

  // Design positions of non-visual components ("Left", "Top" in resources): kept, not used.
  int32_t DesignLeft() const { return FDesignLeft; }
  int32_t DesignTop() const { return FDesignTop; }
  void DefineProperties(TFiler& Filer) override;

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
  int32_t FDesignLeft = 0;
  int32_t FDesignTop = 0;

  friend class TReader;
};

// The library's construction: the constructor, then AfterConstruction; when that
// fails the object is freed (its owned components with it) and the failure rethrown.
template <class T, class... A>
T* CreateComponent(A&&... args) {
  T* obj = new T(std::forward<A>(args)...);
  try {
    obj->AfterConstruction();
  } catch (...) {
    obj->Free();
    throw;
  }
  return obj;
}

template <class T>
TComponent* ComponentFactory(TComponent* AOwner) {
  return CreateComponent<T>(AOwner);
}

namespace classes_detail {
// Drops the pending cross-module references of a component that goes (FormReader.cpp).
void RemoveFixupsOf(TComponent* Instance);
}

// Live forms and data modules by name: "SynthResModule.WheelMenu" in a resource
// is looked up here. Forms and modules register on construction and unregister
// when destroyed.
void RegisterGlobalComponent(TComponent* Component);
void UnregisterGlobalComponent(TComponent* Component);
TComponent* FindGlobalComponent(std::string_view Name);

class TCollection;

// An element of a collection ("<item ... end>" in resources).
class TCollectionItem : public TPersistent {
  TAMBER_CLASS(TCollectionItem)
  explicit TCollectionItem(TCollection* ACollection);
  ~TCollectionItem() override;
  TCollection* Collection() const { return FCollection; }
  int Index() const;
  int ID() const { return FID; }

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

// An owned list of items of one class; the items go with it.
class TCollection : public TPersistent {
  TAMBER_CLASS(TCollection)
  using TItemFactory = TCollectionItem* (*)(TCollection*);
  explicit TCollection(TItemFactory Factory, TPersistent* AOwner = nullptr);
  ~TCollection() override;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return int(FItems.size()); }
  TCollectionItem* Items(int Index) const { return FItems.at(size_t(Index)); }
  TCollectionItem* Add();
  void Delete(int Index);
  void Clear();
  TPersistent* Owner() const { return FOwner; }
  // Item by item through Assign of the items; needs a collection of the same class.
  void Assign(TPersistent* Source) override;
  // Any change of the list or of an item.
  TNotifyEvent OnChange;
  virtual void Changed();

 private:
  friend class TCollectionItem;
  TItemFactory FFactory;
  TPersistent* FOwner;
  std::vector<TCollectionItem*> FItems;
  int FNextID = 0;
};

template <class T>
TCollectionItem* CollectionItemFactory(TCollection* C) {
  return new T(C);
}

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

#include "platform/classlib/Classes.h"

#include <algorithm>
#include <cctype>

#include "platform/classlib/FormReader.h"
#include "platform/classlib/StaticList.h"

const TClassInfo TObject::StaticClass{.ClassName = "TObject"};
const TClassInfo TPersistent::StaticClass{.ClassName = "TPersistent", .Parent = &TObject::StaticClass};

const TPropInfo TComponentPublished[] = {
    IntProp<TComponent, &TComponent::Tag, &TComponent::SetTag>("Tag", 0),
};
const TClassInfo TComponent::StaticClass{
    .ClassName = "TComponent", .Parent = &TPersistent::StaticClass, .Props = TComponentPublished};

void TPersistent::DefineProperties(TFiler&) {}

// Messages name the classes by their table names (typeid names are mangled).
void TPersistent::Assign(TPersistent* Source) {
  if (Source) {
    Source->AssignTo(this);
    return;
  }
  throw EConvertError("Cannot assign a nil to a " + std::string(ClassName()));
}

void TPersistent::AssignTo(TPersistent* Dest) {
  std::string src(ClassName());
  std::string dst = Dest ? std::string(Dest->ClassName()) : "nil";
  throw EConvertError("Cannot assign a " + src + " to a " + dst);
}

TComponent::TComponent(TComponent* AOwner) {
  if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  FComponentState |= csDestroying;
  if (FComponentState & csFixups) classes_detail::RemoveFixupsOf(this);
  // Everyone holding a reference to this component hears of its end.
  while (!FFreeNotifies.empty()) {
    TComponent* other = FFreeNotifies.back();
    FFreeNotifies.pop_back();
    auto& back = other->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
    other->Notification(this, opRemove);
  }
  DestroyComponents();
  if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::Destroying() {
  if (FComponentState & csDestroying) return;
  FComponentState |= csDestroying;
  for (TComponent* c : FComponents) c->Destroying();
}

void TComponent::Free() {
  // A handler that raises while the component goes (OnDestroy) does not keep it
  // half-destroyed: it is deleted all the same and the caller hears of the failure.
  try {
    Destroying();
  } catch (...) {
    delete this;
    throw;
  }
  delete this;
}

void TComponent::DestroyComponents() {
  while (!FComponents.empty()) {
    TComponent* last = FComponents.back();
    Remove(last);
    last->Free();
  }
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    const std::string& n = c->FName;
    if (n.size() == AName.size() &&
        std::equal(n.begin(), n.end(), AName.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner == this) return;
  // Names stay unique among the components of one owner.
  if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
    throw EComponentError("A component named " + AComponent->FName + " already exists");
  if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
  Insert(AComponent);
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  if (!AComponent || AComponent->FOwner != this) return;
  if (!(FComponentState & csDestroying)) {
    // A published field must not keep pointing at a component that left.
    for (const TClassInfo* ci = ClassInfo(); ci; ci = ci->Parent)
      for (const TFieldEntry& f : ci->Fields)
        if (f.Get(this) == AComponent) f.Set(this, nullptr);
    Notification(AComponent, opRemove);
  }
  Remove(AComponent);
}

void TComponent::Insert(TComponent* AComponent) {
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
}

void TComponent::Remove(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it != FComponents.end()) FComponents.erase(it);
  AComponent->FOwner = nullptr;
}

static bool IsValidIdent(std::string_view s) {
  if (s.empty()) return false;
  auto head = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
  if (!head(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(),
                     [&](char c) { return head(c) || std::isdigit(static_cast<unsigned char>(c)); });
}

void TComponent::SetName(const std::string& NewName) {
  if (NewName == FName) return;
  if (!NewName.empty()) {
    if (!IsValidIdent(NewName)) throw EComponentError("'" + NewName + "' is not a valid component name");
    if (FOwner) {
      TComponent* other = FOwner->FindComponent(NewName);
      if (other && other != this) throw EComponentError("A component named " + NewName + " already exists");
    }
  }
  FName = NewName;
}

void TComponent::SetParentComponent(TComponent*) {}

void TComponent::GetChildren(const std::function<void(TComponent*)>& Proc, TComponent* Root) {
  if (Root != this) return;
  std::vector<TComponent*> owned = FComponents;
  for (TComponent* c : owned)
    if (!c->HasParent()) Proc(c);
}

void TComponent::DefineProperties(TFiler& Filer) {
  TPersistent::DefineProperties(Filer);
  // Design positions of non-visual components; visual ones publish their own Left/Top.
  if (ClassInfo()->FindProp("Left")) return;
  auto reader = [](int32_t& field) {
    return [&field](const TFormValue& v) {
      if (v.Type != TValueType::Integer) throw EReadError("Invalid property value");
      field = typinfo_detail::OrdCast<int32_t>(v.Int);  // range-checked like every integer property
    };
  };
  Filer.DefineProperty("Left", reader(FDesignLeft), [this] { return TFormValue::Integer(FDesignLeft); },
                       FDesignLeft != 0 || FDesignTop != 0);
  Filer.DefineProperty("Top", reader(FDesignTop), [this] { return TFormValue::Integer(FDesignTop); },
                       FDesignLeft != 0 || FDesignTop != 0);
}

// --- Live forms and modules.

static TStaticList<TComponent*> GlobalComponents;

void RegisterGlobalComponent(TComponent* Component) {
  if (!Component) return;
  auto& list = GlobalComponents.Items();
  if (std::find(list.begin(), list.end(), Component) == list.end()) list.push_back(Component);
}

void UnregisterGlobalComponent(TComponent* Component) {
  if (GlobalComponents.Empty()) return;
  auto& list = GlobalComponents.Items();
  list.erase(std::remove(list.begin(), list.end(), Component), list.end());
  GlobalComponents.Compact();
}

TComponent* FindGlobalComponent(std::string_view Name) {
  if (Name.empty()) return nullptr;
  TComponent* found = nullptr;
  GlobalComponents.ForEach([&](TComponent* c) {
    if (!found && SameText(c->Name(), Name)) found = c;
  });
  return found;
}

// --- Collections.

const TClassInfo TCollectionItem::StaticClass{.ClassName = "TCollectionItem", .Parent = &TPersistent::StaticClass};
const TClassInfo TCollection::StaticClass{.ClassName = "TCollection", .Parent = &TPersistent::StaticClass};

TCollectionItem::TCollectionItem(TCollection* ACollection) : FCollection(ACollection) {
  if (FCollection) {
    FID = FCollection->FNextID++;
    FCollection->FItems.push_back(this);
  }
}

TCollectionItem::~TCollectionItem() {
  if (FCollection) {
    auto& v = FCollection->FItems;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

int TCollectionItem::Index() const {
  if (!FCollection) return -1;
  auto& v = FCollection->FItems;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : int(it - v.begin());
}

TCollection::TCollection(TItemFactory Factory, TPersistent* AOwner) : FFactory(Factory), FOwner(AOwner) {}

TCollection::~TCollection() {
  while (!FItems.empty()) {
    TCollectionItem* last = FItems.back();
    FItems.pop_back();
    last->FCollection = nullptr;
    delete last;
  }
}

TCollectionItem* TCollection::Add() {
  if (!FFactory) throw EListError("Collection has no item class");
  TCollectionItem* item = FFactory(this);
  if (item->FCollection != this) {  // a factory that ignored the collection
    delete item;
    throw EListError("Collection item of a different collection");
  }
  Changed();
  return item;
}

void TCollection::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  delete FItems[size_t(Index)];
  Changed();
}

void TCollection::Clear() {
  if (FItems.empty()) return;
  while (!FItems.empty()) {
    TCollectionItem* last = FItems.back();
    FItems.pop_back();
    last->FCollection = nullptr;
    delete last;
  }
  Changed();
}

void TCollection::Assign(TPersistent* Source) {
  auto* src = dynamic_cast<TCollection*>(Source);
  if (!src || src->ClassInfo() != ClassInfo()) {
    TPersistent::Assign(Source);
    return;
  }
  if (src == this) return;
  Clear();
  for (TCollectionItem* it : src->FItems) Add()->Assign(it);
  Changed();
}

void TCollection::Changed() {
  if (OnChange) OnChange(this);
}

void TComponent::SetLoading(bool Value) { SetComponentStateBits(csLoading, Value); }

void TComponent::SetComponentStateBits(uint32_t Bits, bool On) {
  if (On)
    FComponentState |= Bits;
  else
    FComponentState &= ~Bits;
}

void TComponent::FreeNotification(TComponent* AComponent) {
  if (!AComponent || AComponent == this) return;
  if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end()) {
    FFreeNotifies.push_back(AComponent);
    AComponent->FFreeNotifies.push_back(this);
  }
  FComponentState |= csFreeNotification;
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
  if (!AComponent) return;
  auto drop = [](std::vector<TComponent*>& v, TComponent* c) { v.erase(std::remove(v.begin(), v.end(), c), v.end()); };
  drop(FFreeNotifies, AComponent);
  drop(AComponent->FFreeNotifies, this);
}

void TComponent::Loaded() { FComponentState &= ~csLoading; }

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
  // Copy: a handler may free components while we walk.
  std::vector<TComponent*> owned = FComponents;
  for (TComponent* c : owned)
    if (std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end()) c->Notification(AComponent, Operation);
}

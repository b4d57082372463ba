// Ownership, names, free notification and method-reference identity.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/classlib/Classes.h"

namespace {

std::vector<std::string> Freed;

class TPart : public TComponent {
 public:
  using TComponent::TComponent;
  ~TPart() override { Freed.push_back(Name()); }
  // Holds a reference that must not outlive its target.
  void SetBuddy(TComponent* c) {
    if (FBuddy) FBuddy->RemoveFreeNotification(this);
    FBuddy = c;
    if (c) c->FreeNotification(this);
  }
  TComponent* Buddy() const { return FBuddy; }
  void Ping(TObject*) {}
  void Pong(TObject*) {}
  bool SawDestroying = false;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override {
    TComponent::Notification(AComponent, Operation);
    if (Operation == opRemove && AComponent == FBuddy) FBuddy = nullptr;
  }

 private:
  TComponent* FBuddy = nullptr;
};

TPart* Make(TComponent* owner, const char* name) {
  auto* p = new TPart(owner);
  p->SetName(name);
  return p;
}

TEST(Component, FreeingTheOwnerFreesWhatItOwnsLastFirst) {
  Freed.clear();
  TPart* root = Make(nullptr, "Root");
  TPart* a = Make(root, "A");
  Make(a, "A1");
  Make(root, "B");
  EXPECT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(root->FindComponent("b"), root->Components(1));
  root->Free();
  // Each destructor body runs before its owned components go, the last owned first.
  EXPECT_EQ(Freed, (std::vector<std::string>{"Root", "B", "A", "A1"}));
}

TEST(Component, AFreedComponentLeavesItsOwnerAndClearsReferences) {
  Freed.clear();
  TPart* root = Make(nullptr, "Root");
  TPart* holder = Make(nullptr, "Holder");  // another tree: only free notification links them
  TPart* target = Make(root, "Target");
  holder->SetBuddy(target);
  target->Free();
  EXPECT_EQ(holder->Buddy(), nullptr);
  EXPECT_EQ(root->ComponentCount(), 0);

  // Freeing the holder first removes its request: the target's end tells nobody.
  TPart* t2 = Make(root, "T2");
  holder->SetBuddy(t2);
  holder->Free();
  t2->Free();
  root->Free();
}

TEST(Component, NamesAreIdentifiersUniqueAmongSiblings) {
  TPart* root = Make(nullptr, "Root");
  TPart* a = Make(root, "Panel");
  TPart* b = new TPart(root);
  EXPECT_THROW(b->SetName("PANEL"), EComponentError);
  EXPECT_THROW(b->SetName("2nd"), EComponentError);
  EXPECT_THROW(b->SetName("a b"), EComponentError);
  b->SetName("Panel2");
  a->SetName("Panel");  // its own name again
  EXPECT_EQ(b->Name(), "Panel2");
  root->Free();
}

TEST(Component, ChangingTheOwner) {
  TPart* one = Make(nullptr, "One");
  TPart* two = Make(nullptr, "Two");
  TPart* c = Make(one, "C");
  two->InsertComponent(c);
  EXPECT_EQ(c->Owner(), two);
  // Not into an owner that already has the name: it stays where it is.
  TPart* other = Make(one, "C");
  EXPECT_THROW(two->InsertComponent(other), EComponentError);
  EXPECT_EQ(other->Owner(), one);
  EXPECT_EQ(one->ComponentCount(), 1);
  one->Free();
  EXPECT_EQ(two->FindComponent("C"), c);
  EXPECT_EQ(two->ComponentCount(), 1);
  two->Free();
}

TEST(Component, MethodReferencesEqualExactlyWhenCodeAndObjectAre) {
  TPart* p = Make(nullptr, "P");
  TPart* q = Make(nullptr, "Q");
  TNotifyEvent a = Method<&TPart::Ping>(p);
  EXPECT_EQ(a, Method<&TPart::Ping>(p));
  EXPECT_FALSE(a == Method<&TPart::Ping>(q));
  EXPECT_FALSE(a == Method<&TPart::Pong>(p));
  EXPECT_FALSE(a == TNotifyEvent());
  EXPECT_EQ(a.Data(), p);
  // Through the erased form the reader uses, identity survives.
  TMethodAny erased = TMethodAny::From(a);
  EXPECT_TRUE(erased.Fits<void(TObject*)>());
  EXPECT_FALSE(erased.Fits<void(TObject*, int)>());
  EXPECT_EQ(erased.To<void(TObject*)>(), a);
  p->Free();
  q->Free();
}

TEST(Component, ClassInfoAndRegistry) {
  TPart* p = Make(nullptr, "P");
  // A class without its own table answers its base's.
  EXPECT_EQ(p->ClassName(), "TComponent");
  EXPECT_TRUE(p->InheritsFrom(TPersistent::StaticClass));
  EXPECT_EQ(GetClass("TComponent"), nullptr);
  RegisterClass(TComponent::StaticClass);
  EXPECT_EQ(&FindClass("tcomponent"), &TComponent::StaticClass);
  UnRegisterClass(TComponent::StaticClass);
  try {
    FindClass("TComponent");
    ADD_FAILURE();
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.what(), "Class TComponent not found");
  }
  p->Free();
}

}  // namespace

#pragma once
// Published properties and the class registry.
//
// Every class that form resources name declares, once, a TClassInfo: its name,
// its base's TClassInfo, its published properties (name, kind, accessors,
// default), and for form and module classes the event handlers and published
// fields the resource binds by name. The reader sets properties through this
// table; the writer uses the same table to skip values equal to their default.
//
// Declaring a class:
//
//   class TMyControl : public TControl {
//     TAMBER_CLASS(TMyControl)          // leaves the access at public
//     ...
//    private:
//     static const TPropInfo Published[];   // only when the accessors are private
//   };
//
//   // MyControl.cpp
//   const TPropInfo TMyControl::Published[] = {
//       IntProp<TMyControl, &TMyControl::GetSpeed, &TMyControl::SetSpeed>("MoveSpeed", 320),
//       SetProp<TMyControl, &TMyControl::FOptions>("Options", &OptionIdents, 0),
//       EventProp<TMyControl, &TMyControl::FOnChange>("OnChange"),
//   };
//   const TClassInfo TMyControl::StaticClass{
//       .ClassName = "TMyControl", .Parent = &TControl::StaticClass,
//       .Props = TMyControl::Published, .Create = &ComponentFactory<TMyControl>};
//
// A getter or setter is either a member function or a data member. Accessors of
// a base class work too (`&TControl::SetLeft` in a table of a derived class).
// Tables are constant data: they are ready before any constructor runs and need
// no registration to be found through an object. Only lookup by class name
// (FindClass) needs RegisterClass, or a published field of that class on the root.
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <initializer_list>
#include <vector>

#include "platform/classlib/Events.h"
#include "platform/classlib/SysUtils.h"
#include "platform/winsys/WinTypes.h"

class TObject;
class TPersistent;
class TComponent;
struct TClassInfo;

class EClassNotFound : public Exception { using Exception::Exception; };
class EPropertyError : public Exception { using Exception::Exception; };

// --- Identifier maps: enumeration values, set members, named integer constants.

struct TIdentMapEntry {
  const char* Name;
  int64_t Value;  // for sets: the bit number
};

struct TIdentMap {
  std::span<const TIdentMapEntry> Entries;
  // Case-insensitive, as the resource syntax is.
  bool ToValue(std::string_view Ident, int64_t& Value) const;
  // nullptr when no entry has the value.
  const char* ToName(int64_t Value) const;
};

// --- A method reference with its type erased: what an event property holds.

struct TMethodAny {
  void* Data = nullptr;
  void (*Code)() = nullptr;
  const std::type_info* Signature = nullptr;  // typeid of the event's function type

  bool Assigned() const { return Code != nullptr; }
  friend bool operator==(const TMethodAny& a, const TMethodAny& b) { return a.Data == b.Data && a.Code == b.Code; }

  template <class Sig>
  static TMethodAny From(const TMethodRef<Sig>& m) {
    return {m.Data(), reinterpret_cast<void (*)()>(m.Code()), &typeid(Sig)};
  }
  template <class S>
  bool Fits() const { return !Code || (Signature && *Signature == typeid(S)); }
  // Precondition: Fits<Sig>().
  template <class Sig>
  TMethodRef<Sig> To() const {
    return TMethodRef<Sig>(Data, reinterpret_cast<typename TMethodRef<Sig>::Thunk>(Code));
  }
};

// --- Property descriptors.

enum class TPropKind : uint8_t {
  Integer,    // integer, or an identifier of Idents (colours, cursors)
  Bool,       // False / True
  Enum,       // an identifier of Idents
  Set,        // [a, b]: bit mask, bit numbers from Idents
  Float,      // double
  Single,     // float: the value read is rounded to single precision
  String,     // UTF-8
  Class,      // an owned sub-object (Font, Touch): its properties are Font.Name = ...
  Component,  // a reference: Name or Module.Name, resolved after loading
  Method,     // an event: the name of a handler of the root's class
  Rect,       // (Left Top Right Bottom): a list of four integers
  Point,      // (X Y): a list of two integers
};

struct TPropInfo {
  const char* Name = nullptr;
  TPropKind Kind = TPropKind::Integer;
  const TIdentMap* Idents = nullptr;

  // Only the accessors of the property's kind are set.
  int64_t (*GetOrd)(const TPersistent*) = nullptr;  // Integer, Bool, Enum, Set
  void (*SetOrd)(TPersistent*, int64_t) = nullptr;  // throws EPropertyError when out of range
  double (*GetFloat)(const TPersistent*) = nullptr;
  void (*SetFloat)(TPersistent*, double) = nullptr;
  std::string (*GetStr)(const TPersistent*) = nullptr;
  void (*SetStr)(TPersistent*, const std::string&) = nullptr;
  TPersistent* (*GetObj)(const TPersistent*) = nullptr;  // Class: the sub-object; Component: the reference
  void (*SetObj)(TPersistent*, TPersistent*) = nullptr;  // Component; throws EPropertyError on a wrong class
  const TClassInfo* (*ObjClass)() = nullptr;             // Component: the declared class, when it has a table
  TMethodAny (*GetMethod)(const TPersistent*) = nullptr;
  void (*SetMethod)(TPersistent*, const TMethodAny&) = nullptr;  // throws EPropertyError on a wrong signature
  RECT (*GetRect)(const TPersistent*) = nullptr;
  void (*SetRect)(TPersistent*, const RECT&) = nullptr;  // nullptr: read-only, never written
  POINT (*GetPoint)(const TPersistent*) = nullptr;
  void (*SetPoint)(TPersistent*, const POINT&) = nullptr;

  // The writer skips the property when Stored answers false, or when HasDefault
  // and the value equals the default. Strings and floats default to empty and 0.
  bool (*Stored)(const TPersistent*) = nullptr;
  bool HasDefault = true;
  int64_t DefaultOrd = 0;
  double DefaultFloat = 0;
  const char* DefaultStr = "";
  RECT DefaultRect{};
  POINT DefaultPoint{};
};

// The published event handlers of a form or module class, bound by name.
struct TMethodEntry {
  const char* Name;
  TMethodAny (*Make)(TPersistent* Instance);  // the handler bound to Instance; nullptr-code if not of the class
};

// The published fields of a form or module class: after a component of that name
// is created the field points at it; when the component goes, the field is cleared.
struct TFieldEntry {
  const char* Name;
  TComponent* (*Get)(const TPersistent* Instance);
  void (*Set)(TPersistent* Instance, TComponent* Value);  // throws EPropertyError on a wrong class
  const TClassInfo* (*FieldClass)();                      // the declared class, when it has a table
};

struct TClassInfo {
  const char* ClassName = nullptr;
  const TClassInfo* Parent = nullptr;
  std::span<const TPropInfo> Props{};
  std::span<const TMethodEntry> Methods{};
  std::span<const TFieldEntry> Fields{};
  // The factory the reader creates components with (ComponentFactory<T>);
  // nullptr for abstract classes and classes that are not components.
  TComponent* (*Create)(TComponent* AOwner) = nullptr;
  // The virtual constructor of persistent classes that are not components
  // (graphics: PersistentFactory<TDIB>); nullptr when there is none.
  TPersistent* (*New)() = nullptr;
  // The class's own form resource (text form syntax), read after construction;
  // nullptr for none. A derived class's resource starts with "inherited".
  const char* Resource = nullptr;

  // Lookups walk from this class to its bases; names are case-insensitive.
  const TPropInfo* FindProp(std::string_view Name) const;
  const TMethodEntry* FindMethod(std::string_view Name) const;
  const TFieldEntry* FindField(std::string_view Name) const;
  // The class named Name among this class's published fields' classes and their bases.
  const TClassInfo* FindFieldClass(std::string_view Name) const;
  bool InheritsFrom(const TClassInfo* Other) const;
};

// --- The class registry (lookup by name).

void RegisterClass(const TClassInfo& Class);
void RegisterClasses(std::initializer_list<const TClassInfo*> Classes);
void UnRegisterClass(const TClassInfo& Class);
// nullptr when no class of that name is registered.
const TClassInfo* GetClass(std::string_view ClassName);
// Raises EClassNotFound "Class TName not found".
const TClassInfo& FindClass(std::string_view ClassName);

// Every property of the class and its bases, base first, in declaration order.
// A derived class's entry of the same name replaces the base's in place.
std::vector<const TPropInfo*> GetPropList(const TClassInfo& Class);

// --- Building descriptors.

namespace typinfo_detail {

template <class C, auto G>
auto Read(const TPersistent* obj) {
  const C* o = static_cast<const C*>(obj);
  if constexpr (std::is_member_function_pointer_v<decltype(G)>)
    return (o->*G)();
  else
    return o->*G;
}

template <class T>
struct SetterArg;
template <class K, class R, class A>
struct SetterArg<R (K::*)(A)> { using type = std::remove_cvref_t<A>; };
template <class K, class R, class A>
struct SetterArg<R (K::*)(A) noexcept> { using type = std::remove_cvref_t<A>; };
template <class K, class V>
struct SetterArg<V K::*> { using type = V; };

template <class C, auto S, class V>
void Write(TPersistent* obj, V&& value) {
  C* o = static_cast<C*>(obj);
  if constexpr (std::is_member_function_pointer_v<decltype(S)>)
    (o->*S)(std::forward<V>(value));
  else
    o->*S = std::forward<V>(value);
}

[[noreturn]] void ThrowRange(int64_t value);
[[noreturn]] void ThrowClass();
[[noreturn]] void ThrowSignature();

template <class V>
V OrdCast(int64_t v) {
  if constexpr (std::is_same_v<V, bool>) {
    return v != 0;
  } else if constexpr (std::is_enum_v<V>) {
    return static_cast<V>(v);
  } else {
    if constexpr (std::is_signed_v<V>) {
      if (v < int64_t(std::numeric_limits<V>::min()) || v > int64_t(std::numeric_limits<V>::max())) ThrowRange(v);
    } else {
      if (v < 0 || uint64_t(v) > uint64_t(std::numeric_limits<V>::max())) ThrowRange(v);
    }
    return static_cast<V>(v);
  }
}

template <class E>
struct EventSig;
template <class Sig>
struct EventSig<TMethodRef<Sig>> { using type = Sig; };

template <class T>
concept HasStaticClass = requires { T::StaticClass; };

template <class T>
const TClassInfo* ClassOf() {
  if constexpr (HasStaticClass<T>)
    return &T::StaticClass;
  else
    return nullptr;
}

}  // namespace typinfo_detail

template <class C, auto Get, auto Set = Get>
constexpr TPropInfo OrdinalProp(const char* Name, TPropKind Kind, const TIdentMap* Idents, int64_t Default,
                                bool HasDefault = true) {
  using V = typename typinfo_detail::SetterArg<decltype(Set)>::type;
  TPropInfo p;
  p.Name = Name;
  p.Kind = Kind;
  p.Idents = Idents;
  p.GetOrd = [](const TPersistent* o) -> int64_t { return int64_t(typinfo_detail::Read<C, Get>(o)); };
  p.SetOrd = [](TPersistent* o, int64_t v) { typinfo_detail::Write<C, Set>(o, typinfo_detail::OrdCast<V>(v)); };
  p.HasDefault = HasDefault;
  p.DefaultOrd = Default;
  return p;
}

// Integers; Idents, when given, names constants (clBlack, crHandPoint).
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo IntProp(const char* Name, int64_t Default = 0, const TIdentMap* Idents = nullptr) {
  return OrdinalProp<C, Get, Set>(Name, TPropKind::Integer, Idents, Default);
}
// An integer always written (no default).
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo IntPropNoDefault(const char* Name, const TIdentMap* Idents = nullptr) {
  return OrdinalProp<C, Get, Set>(Name, TPropKind::Integer, Idents, 0, false);
}
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo BoolProp(const char* Name, bool Default = false) {
  return OrdinalProp<C, Get, Set>(Name, TPropKind::Bool, nullptr, Default ? 1 : 0);
}
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo EnumProp(const char* Name, const TIdentMap* Idents, int64_t Default) {
  return OrdinalProp<C, Get, Set>(Name, TPropKind::Enum, Idents, Default);
}
// Default is the bit mask of the default members.
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo SetProp(const char* Name, const TIdentMap* Idents, int64_t Default) {
  return OrdinalProp<C, Get, Set>(Name, TPropKind::Set, Idents, Default);
}
// A set written even when empty ("Flags = []").
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo SetPropNoDefault(const char* Name, const TIdentMap* Idents) {
  return OrdinalProp<C, Get, Set>(Name, TPropKind::Set, Idents, 0, false);
}

template <class C, auto Get, auto Set = Get>
constexpr TPropInfo FloatProp(const char* Name, double Default = 0) {
  using V = typename typinfo_detail::SetterArg<decltype(Set)>::type;
  static_assert(std::is_floating_point_v<V>);
  TPropInfo p;
  p.Name = Name;
  p.Kind = std::is_same_v<V, float> ? TPropKind::Single : TPropKind::Float;
  p.GetFloat = [](const TPersistent* o) -> double { return double(typinfo_detail::Read<C, Get>(o)); };
  p.SetFloat = [](TPersistent* o, double v) { typinfo_detail::Write<C, Set>(o, V(v)); };
  p.DefaultFloat = std::is_same_v<V, float> ? double(float(Default)) : Default;
  return p;
}

template <class C, auto Get, auto Set = Get>
constexpr TPropInfo StrProp(const char* Name, const char* Default = "") {
  TPropInfo p;
  p.Name = Name;
  p.Kind = TPropKind::String;
  p.GetStr = [](const TPersistent* o) -> std::string { return std::string(typinfo_detail::Read<C, Get>(o)); };
  p.SetStr = [](TPersistent* o, const std::string& v) { typinfo_detail::Write<C, Set>(o, v); };
  p.DefaultStr = Default;
  return p;
}

// A rectangle, written "(Left Top Right Bottom)". Set = nullptr publishes it
// read-only: the writer skips it and the reader refuses it.
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo RectProp(const char* Name, RECT Default = {}) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = TPropKind::Rect;
  p.GetRect = [](const TPersistent* o) -> RECT { return typinfo_detail::Read<C, Get>(o); };
  if constexpr (!std::is_null_pointer_v<decltype(Set)>)
    p.SetRect = [](TPersistent* o, const RECT& v) { typinfo_detail::Write<C, Set>(o, v); };
  p.DefaultRect = Default;
  return p;
}

// A point, written "(X Y)".
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo PointProp(const char* Name, POINT Default = {}) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = TPropKind::Point;
  p.GetPoint = [](const TPersistent* o) -> POINT { return typinfo_detail::Read<C, Get>(o); };
  p.SetPoint = [](TPersistent* o, const POINT& v) { typinfo_detail::Write<C, Set>(o, v); };
  p.DefaultPoint = Default;
  return p;
}

// An owned sub-object: a getter answering a pointer to it (TFont*), or a data member
// holding it by value or by pointer.
template <class C, auto Get>
constexpr TPropInfo ClassProp(const char* Name) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = TPropKind::Class;
  p.GetObj = [](const TPersistent* o) -> TPersistent* {
    // Getting a sub-object does not change the object; getters need not be const.
    C* c = const_cast<C*>(static_cast<const C*>(o));
    if constexpr (std::is_member_function_pointer_v<decltype(Get)>) {
      return (c->*Get)();
    } else {
      using M = std::remove_reference_t<decltype(c->*Get)>;
      if constexpr (std::is_pointer_v<M>)
        return c->*Get;
      else
        return &(c->*Get);  // a sub-object held by value
    }
  };
  return p;
}

// A component reference; the setter's parameter type decides which classes fit.
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo ComponentProp(const char* Name) {
  using P = typename typinfo_detail::SetterArg<decltype(Set)>::type;  // TPopupMenu*
  using T = std::remove_pointer_t<P>;
  TPropInfo p;
  p.Name = Name;
  p.Kind = TPropKind::Component;
  p.GetObj = [](const TPersistent* o) -> TPersistent* {
    return const_cast<TPersistent*>(static_cast<const TPersistent*>(typinfo_detail::Read<C, Get>(o)));
  };
  p.SetObj = [](TPersistent* o, TPersistent* v) {
    T* t = nullptr;
    if (v) {
      t = dynamic_cast<T*>(v);
      if (!t) typinfo_detail::ThrowClass();
    }
    typinfo_detail::Write<C, Set>(o, t);
  };
  p.ObjClass = &typinfo_detail::ClassOf<T>;
  return p;
}

// An event: Get/Set reach a TMethodRef<Sig> (a field, or a getter and setter).
template <class C, auto Get, auto Set = Get>
constexpr TPropInfo EventProp(const char* Name) {
  using E = typename typinfo_detail::SetterArg<decltype(Set)>::type;
  TPropInfo p;
  p.Name = Name;
  p.Kind = TPropKind::Method;
  p.GetMethod = [](const TPersistent* o) -> TMethodAny { return TMethodAny::From(E(typinfo_detail::Read<C, Get>(o))); };
  p.SetMethod = [](TPersistent* o, const TMethodAny& m) {
    using Sig = typename typinfo_detail::EventSig<E>::type;
    if (!m.Fits<Sig>()) typinfo_detail::ThrowSignature();
    typinfo_detail::Write<C, Set>(o, m.To<Sig>());
  };
  return p;
}

// The property is written only while Pred answers true (Color unless ParentColor).
template <class C, bool (C::*Pred)() const>
constexpr TPropInfo StoredIf(TPropInfo p) {
  p.Stored = [](const TPersistent* o) { return (static_cast<const C*>(o)->*Pred)(); };
  return p;
}
// Never written; read when present (Font.Size beside Font.Height).
constexpr TPropInfo NotStored(TPropInfo p) {
  p.Stored = [](const TPersistent*) { return false; };
  return p;
}

// A published handler of a form or module class: Handler<&TSynthEditorForm::SliderChange>("SliderChange").
template <auto M>
constexpr TMethodEntry Handler(const char* Name) {
  using Traits = events_detail::MemberTraits<decltype(M)>;
  using K = std::remove_const_t<typename Traits::Class>;
  return {Name, [](TPersistent* inst) -> TMethodAny {
            K* k = dynamic_cast<K*>(inst);
            if (!k) return {};
            return TMethodAny::From(Method<M>(k));
          }};
}

// A published field: Field<TSynthEditorForm, &TSynthEditorForm::SynthPanel>("SynthPanel").
template <class C, auto F>
constexpr TFieldEntry Field(const char* Name) {
  using P = typename typinfo_detail::SetterArg<decltype(F)>::type;
  using T = std::remove_pointer_t<P>;
  return {Name,
          [](const TPersistent* o) -> TComponent* { return static_cast<const C*>(o)->*F; },
          [](TPersistent* o, TComponent* v) {
            T* t = nullptr;
            if (v) {
              t = dynamic_cast<T*>(v);
              if (!t) typinfo_detail::ThrowClass();
            }
            static_cast<C*>(o)->*F = t;
          },
          &typinfo_detail::ClassOf<T>};
}

// The reader's factory for a component class whose constructor takes the owner.
// Runs AfterConstruction (the class's own resource) and frees the object if that fails.
template <class T>
TComponent* ComponentFactory(TComponent* AOwner);

template <class T>
TPersistent* PersistentFactory() {
  return new T();
}

// Declares the class's table; put it first in the class body. Leaves access public.
#define TAMBER_CLASS(Self)                                                    \
 public:                                                                      \
  static const TClassInfo StaticClass;                                        \
  const TClassInfo* ClassInfo() const override { return &Self::StaticClass; }

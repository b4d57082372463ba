/*
 * Answers name questions about the constant class tables: identifiers to values and back, members
 * by name, and classes by name. Member lookups start at the given class and follow Parent to the
 * root, so a derived entry hides a base entry of the same name. Class names go through one shared
 * list of pointers, which RegisterClass fills and GetClass scans; the tables are not copied, so
 * each must outlive its registration.
 */
#include "platform/classlib/TypInfo.h"

#include <algorithm>

#include "platform/classlib/StaticList.h"

// Value is left untouched when nothing matches.
bool TIdentMap::ToValue(std::string_view Ident, int64_t& Value) const {
  for (const TIdentMapEntry& e : Entries)
    if (SameText(e.Name, Ident)) {
      Value = e.Value;
      return true;
    }
  return false;
}

// When several names share a value, the earliest entry wins. For a set, pass a bit number, not the
// mask: mask 5 takes lookups of 0 and 2.
const char* TIdentMap::ToName(int64_t Value) const {
  for (const TIdentMapEntry& e : Entries)
    if (e.Value == Value) return e.Name;
  return nullptr;
}

const TPropInfo* TClassInfo::FindProp(std::string_view Name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TPropInfo& p : c->Props)
      if (SameText(p.Name, Name)) return &p;
  return nullptr;
}

const TMethodEntry* TClassInfo::FindMethod(std::string_view Name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TMethodEntry& m : c->Methods)
      if (SameText(m.Name, Name)) return &m;
  return nullptr;
}

const TFieldEntry* TClassInfo::FindField(std::string_view Name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TFieldEntry& f : c->Fields)
      if (SameText(f.Name, Name)) return &f;
  return nullptr;
}

const TClassInfo* TClassInfo::FindFieldClass(std::string_view Name) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    for (const TFieldEntry& f : c->Fields) {
      // A field whose declared class has no table yields nullptr and is skipped.
      const TClassInfo* fc = f.FieldClass ? f.FieldClass() : nullptr;
      for (; fc; fc = fc->Parent)
        if (SameText(fc->ClassName, Name)) return fc;
    }
  return nullptr;
}

// A class counts as inheriting from itself; tables are compared by address, not by name.
bool TClassInfo::InheritsFrom(const TClassInfo* Other) const {
  for (const TClassInfo* c = this; c; c = c->Parent)
    if (c == Other) return true;
  return false;
}

// Lookup by name only; the tables themselves are constant data of each class.
static TStaticList<const TClassInfo*> RegisteredClasses;

void RegisterClass(const TClassInfo& Class) {
  const TClassInfo* same = GetClass(Class.ClassName);
  // Registering the same table twice is harmless; only a different table with an equal name,
  // ignoring case, raises.
  if (same == &Class) return;
  if (same) throw EClassNotFound(std::string("A class named ") + Class.ClassName + " already exists");
  RegisteredClasses.Items().push_back(&Class);
}

void RegisterClasses(std::initializer_list<const TClassInfo*> Classes) {
  for (const TClassInfo* c : Classes) RegisterClass(*c);
}

void UnRegisterClass(const TClassInfo& Class) {
  if (RegisteredClasses.Empty()) return;
  auto& list = RegisteredClasses.Items();
  list.erase(std::remove(list.begin(), list.end(), &Class), list.end());
  RegisteredClasses.Compact();
}

const TClassInfo* GetClass(std::string_view ClassName) {
  const TClassInfo* found = nullptr;
  RegisteredClasses.ForEach([&](const TClassInfo* c) {
    // ForEach visits the remaining entries too, so the test on found keeps the first match.
    if (!found && SameText(c->ClassName, ClassName)) found = c;
  });
  return found;
}

const TClassInfo& FindClass(std::string_view ClassName) {
  const TClassInfo* c = GetClass(ClassName);
  if (!c) throw EClassNotFound("Class " + std::string(ClassName) + " not found");
  return *c;
}

std::vector<const TPropInfo*> GetPropList(const TClassInfo& Class) {
  std::vector<const TClassInfo*> chain;
  for (const TClassInfo* c = &Class; c; c = c->Parent) chain.push_back(c);
  std::vector<const TPropInfo*> out;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    for (const TPropInfo& p : (*it)->Props) {
      // Base {Left, Color} and derived {color, Speed} give Left, the derived color, Speed.
      auto same = std::find_if(out.begin(), out.end(), [&](const TPropInfo* q) { return SameText(q->Name, p.Name); });
      if (same != out.end())
        *same = &p;
      else
        out.push_back(&p);
    }
  return out;
}

namespace typinfo_detail {
// OrdCast calls this before narrowing: 300 for a uint8_t setter raises instead of storing 44.
void ThrowRange(int64_t value) { throw EPropertyError(IntToStr(value) + " is out of the property's range"); }
void ThrowClass() { throw EPropertyError("Invalid property value: a component of another class"); }
void ThrowSignature() { throw EPropertyError("Invalid property value: a handler of another signature"); }
}  // namespace typinfo_detail

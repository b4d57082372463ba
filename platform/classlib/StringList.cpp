/*
 * Keeps lists of strings with an object beside each, and converts them to and from plain lines,
 * comma-separated text, name and value pairs, and form resources. The base class does the
 * conversions purely through the virtual primitives such as Get, Insert and Delete, so they work
 * for any list that implements those. The concrete list stores the items in a vector and, when
 * sorted, finds and places strings by binary search. Compound changes run as one batch, with a
 * nesting count that holds back OnChange until the outermost batch ends.
 */
#include "platform/classlib/StringList.h"

#include <algorithm>

#include "platform/classlib/FormReader.h"

const TClassInfo TStrings::StaticClass{.ClassName = "TStrings", .Parent = &TPersistent::StaticClass};
const TClassInfo TStringList::StaticClass{
    .ClassName = "TStringList", .Parent = &TStrings::StaticClass, .New = &PersistentFactory<TStringList>};

int TStrings::Add(const std::string& S) {
  int i = Count();
  Insert(i, S);
  return i;
}

int TStrings::AddObject(const std::string& S, TObject* AObject) {
  int i = Add(S);
  PutObject(i, AObject);
  return i;
}

void TStrings::AddStrings(const TStrings& Other) {
  Updating([&] {
    for (int i = 0; i < Other.Count(); ++i) AddObject(Other.Get(i), Other.GetObject(i));
  });
}

// Folds ASCII letters only, whereas the TStringList override follows its own Compare, which also
// folds letters beyond ASCII or respects case.
int TStrings::IndexOf(std::string_view S) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(Get(i), S)) return i;
  return -1;
}

// A line without "=" has no name and gives an empty string.
std::string TStrings::Names(int Index) const {
  const std::string& s = Get(Index);
  size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

int TStrings::IndexOfName(std::string_view Name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& s = Get(i);
    size_t eq = s.find('=');
    if (eq != std::string::npos && SameText(std::string_view(s).substr(0, eq), Name)) return i;
  }
  return -1;
}

std::string TStrings::Values(std::string_view Name) const {
  int i = IndexOfName(Name);
  if (i < 0) return {};
  const std::string& s = Get(i);
  // Splits at the first "=" only, so the line "a=b=c" has the name "a" and the value "b=c". An
  // absent name and an empty value both give an empty string.
  return s.substr(s.find('=') + 1);
}

void TStrings::SetValues(std::string_view Name, const std::string& Value) {
  int i = IndexOfName(Name);
  // An empty value removes the line rather than storing "Name=".
  if (Value.empty()) {
    if (i >= 0) Delete(i);
    return;
  }
  std::string line = std::string(Name) + "=" + Value;
  // On a sorted TStringList the Put branch raises EListError, so an existing value cannot be
  // replaced there.
  if (i < 0)
    Add(line);
  else
    Put(i, line);
}

std::string TStrings::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    out += Get(i);
    out += '\n';
  }
  return out;
}

// A final line break ends the last line and starts no new one: "a\n\nb\n" gives "a", "" and "b",
// which is just what Text writes for those three.
void TStrings::SetText(std::string_view Value) {
  Updating([&] {
    Clear();
    size_t i = 0;
    while (i < Value.size()) {
      size_t e = Value.find_first_of("\r\n", i);
      if (e == std::string_view::npos) {
        Add(std::string(Value.substr(i)));
        break;
      }
      Add(std::string(Value.substr(i, e - i)));
      i = e + 1;
      // Takes "\r\n" as one break; otherwise the "\n" would add an empty line.
      if (Value[e] == '\r' && i < Value.size() && Value[i] == '\n') ++i;
    }
  });
}

std::string TStrings::CommaText() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i) out += ',';
    const std::string& s = Get(i);
    // Blanks, commas and quotes would split or change the item when read back, and an empty string
    // needs "" to be visible at all. The item a"b is written as "a""b".
    bool quote = s.empty() || s.find_first_of(" ,\"") != std::string::npos;
    if (!quote) {
      out += s;
      continue;
    }
    out += '"';
    for (char c : s) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}

// Blanks separate items as commas do, unless quoted: the text a b,"c d" gives "a", "b" and "c d".
void TStrings::SetCommaText(std::string_view Value) {
  Updating([&] {
    Clear();
    size_t i = 0;
    auto skip = [&] {
      while (i < Value.size() && Value[i] == ' ') ++i;
    };
    skip();
    while (i < Value.size()) {
      std::string item;
      if (Value[i] == '"') {
        ++i;
        while (i < Value.size()) {
          if (Value[i] == '"') {
            // A doubled quote inside a quoted item stands for one quote; a single one closes the
            // item.
            if (i + 1 < Value.size() && Value[i + 1] == '"') {
              item += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += Value[i++];
        }
      } else {
        while (i < Value.size() && Value[i] != ',' && Value[i] != ' ') item += Value[i++];
      }
      Add(item);
      skip();
      if (i < Value.size() && Value[i] == ',') {
        ++i;
        skip();
        // A comma at the very end announces one more, empty item, which the loop would not reach:
        // "a," gives "a" and "".
        if (i == Value.size()) Add("");
      }
    }
  });
}

// NewIndex counts after the removal: moving 0 to 2 in "a", "b", "c" gives "b", "c", "a".
void TStrings::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  // Copied because Get returns a reference into the list, which Delete invalidates.
  std::string s = Get(CurIndex);
  TObject* o = GetObject(CurIndex);
  Updating([&] {
    Delete(CurIndex);
    Insert(NewIndex, s);
    PutObject(NewIndex, o);
  });
}

void TStrings::Exchange(int Index1, int Index2) {
  // Both strings are copied first, since the first Put overwrites one of them.
  std::string s1 = Get(Index1), s2 = Get(Index2);
  TObject *o1 = GetObject(Index1), *o2 = GetObject(Index2);
  Updating([&] {
    Put(Index1, s2);
    PutObject(Index1, o2);
    Put(Index2, s1);
    PutObject(Index2, o1);
  });
}

void TStrings::Assign(TPersistent* Source) {
  if (auto* src = dynamic_cast<TStrings*>(Source)) {
    // Assigning a list to itself must stop here, as Clear would empty the source before it is
    // read.
    if (src == this) return;
    Updating([&] {
      Clear();
      AddStrings(*src);
    });
    return;
  }
  TPersistent::Assign(Source);
}

void TStrings::DefineProperties(TFiler& Filer) {
  TPersistent::DefineProperties(Filer);
  Filer.DefineProperty(
      "Strings",
      [this](const TFormValue& v) {
        if (v.Type != TValueType::List) throw EReadError("Invalid property value");
        // All entries are checked and collected before Clear, so a bad value raises with the list
        // unchanged.
        std::vector<std::string> lines;
        for (const TFormValue& e : v.List) {
          if (e.Type != TValueType::String) throw EReadError("Invalid property value");
          lines.push_back(e.Str);
        }
        Updating([&] {
          Clear();
          for (const std::string& l : lines) Add(l);
        });
      },
      [this] {
        TFormValue v;
        v.Type = TValueType::List;
        for (int i = 0; i < Count(); ++i) v.List.push_back(TFormValue::String(Get(i)));
        return v;
      },
      Count() > 0);
}

void TStrings::BeginUpdate() {
  if (FUpdateCount++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
  // The count is back at zero before SetUpdateState runs, so Changed lets OnChange through. A
  // surplus call at zero does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0) SetUpdateState(false);
}

// --- TStringList.

TStringList::~TStringList() {
  // Handlers go first, so that nothing done while the objects are freed can call out from a
  // half-destroyed list.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects)
    for (TItem& it : FList) delete it.Obj;
}

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
}

const std::string& TStringList::Get(int Index) const {
  CheckIndex(Index);
  return FList[size_t(Index)].S;
}

void TStringList::Put(int Index, const std::string& S) {
  // A string written in place could break the order that Find relies on. PutObject has no such
  // check because objects play no part in the order.
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  CheckIndex(Index);
  Changing();
  FList[size_t(Index)].S = S;
  Changed();
}

TObject* TStringList::GetObject(int Index) const {
  CheckIndex(Index);
  return FList[size_t(Index)].Obj;
}

void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  Changing();
  FList[size_t(Index)].Obj = AObject;
  Changed();
}

void TStringList::Insert(int Index, const std::string& S) {
  if (FSorted) throw EListError("Operation not allowed on sorted list");
  // Index may equal Count, which appends.
  if (Index < 0 || Index > Count()) throw EListError("List index out of bounds (" + IntToStr(Index) + ")");
  Changing();
  FList.insert(FList.begin() + Index, TItem{S, nullptr});
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  Changing();
  if (FOwnsObjects) delete FList[size_t(Index)].Obj;
  FList.erase(FList.begin() + Index);
  Changed();
}

void TStringList::Clear() {
  // An empty list raises no change events.
  if (FList.empty()) return;
  Changing();
  if (FOwnsObjects)
    for (TItem& it : FList) delete it.Obj;
  FList.clear();
  Changed();
}

int TStringList::Add(const std::string& S) {
  if (!FSorted) {
    Changing();
    FList.push_back(TItem{S, nullptr});
    Changed();
    return Count() - 1;
  }
  int i;
  if (Find(S, i)) {
    if (FDuplicates == dupIgnore) return i;
    if (FDuplicates == dupError) throw EListError("String list does not allow duplicates");
  }
  Changing();
  // Find left the insertion point in i. With dupAccept that is the first equal string, so a new
  // duplicate goes in front of the older ones.
  FList.insert(FList.begin() + i, TItem{S, nullptr});
  Changed();
  return i;
}

int TStringList::Compare(std::string_view a, std::string_view b) const {
  // Case-sensitive order is plain byte order; the other order compares upper-cased characters.
  if (FCaseSensitive) return a.compare(b) < 0 ? -1 : a.compare(b) > 0 ? 1 : 0;
  return AnsiCompareText(a, b);
}

// Needs the list ordered by Compare. Searching "b" in "a", "c" fails with Index 1, the place to
// insert it.
bool TStringList::Find(std::string_view S, int& Index) const {
  int lo = 0, hi = Count() - 1;
  bool found = false;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int c = Compare(FList[size_t(mid)].S, S);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (c == 0) {
        found = true;
        // Without duplicates the first hit is final: lo = mid with hi = mid - 1 ends the loop at
        // that index. With dupAccept the search goes on to the left, so "b" in "b", "b", "c" is
        // hit at 1 and then at 0, and Index is 0.
        if (FDuplicates != dupAccept) lo = mid;
      }
    }
  }
  Index = lo;
  return found;
}

int TStringList::IndexOf(std::string_view S) const {
  if (!FSorted) {
    for (int i = 0; i < Count(); ++i)
      if (Compare(FList[size_t(i)].S, S) == 0) return i;
    return -1;
  }
  int i;
  return Find(S, i) ? i : -1;
}

void TStringList::Sort() {
  Changing();
  // Equal strings keep their relative order, and each object travels with its string.
  std::stable_sort(FList.begin(), FList.end(), [this](const TItem& a, const TItem& b) { return Compare(a.S, b.S) < 0; });
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (Value == FSorted) return;
  // Sorts before the flag is set, so binary search is never switched on over unsorted items.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (Value == FCaseSensitive) return;
  FCaseSensitive = Value;
  // The order depends on the case rule; without a new sort Find would search by a rule the items
  // do not follow.
  if (FSorted) Sort();
}

void TStringList::SetUpdateState(bool Updating) {
  if (Updating)
    Changing();
  else
    Changed();
}

void TStringList::Changed() {
  if (UpdateCount() == 0 && OnChange) OnChange(this);
}

void TStringList::Changing() {
  if (UpdateCount() == 0 && OnChanging) OnChanging(this);
}

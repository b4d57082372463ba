#pragma once
// String lists: TStrings (the interface) and TStringList (the list, optionally
// sorted, with an object per string).
#include <string>
#include <string_view>
#include <vector>

#include "platform/classlib/Classes.h"

enum TDuplicates { dupIgnore, dupAccept, dupError };

class TStrings : public TPersistent {
  TAMBER_CLASS(TStrings)
  virtual int Count() const = 0;
  virtual const std::string& Get(int Index) const = 0;
  virtual void Put(int Index, const std::string& S) = 0;
  virtual TObject* GetObject(int Index) const = 0;
  virtual void PutObject(int Index, TObject* AObject) = 0;
  virtual void Insert(int Index, const std::string& S) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;

  const std::string& operator[](int Index) const { return Get(Index); }
  virtual int Add(const std::string& S);
  int AddObject(const std::string& S, TObject* AObject);
  void AddStrings(const TStrings& Other);
  // Case-insensitive; -1 when absent.
  virtual int IndexOf(std::string_view S) const;
  int IndexOfName(std::string_view Name) const;
  // "Name=Value" lines.
  std::string Values(std::string_view Name) const;
  void SetValues(std::string_view Name, const std::string& Value);
  std::string Names(int Index) const;
  // Lines joined with "\n" (each line terminated); setting splits on "\n", "\r\n" or "\r".
  std::string Text() const;
  void SetText(std::string_view Value);
  std::string CommaText() const;
  void SetCommaText(std::string_view Value);
  void Move(int CurIndex, int NewIndex);
  void Exchange(int Index1, int Index2);

  void Assign(TPersistent* Source) override;
  // "Strings = ( 'a' 'b' )" in resources.
  void DefineProperties(TFiler& Filer) override;

  // Batches change notifications.
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

 protected:
  // Runs Change between BeginUpdate and EndUpdate, which is also run when it raises.
  template <class F>
  void Updating(F&& Change) {
    BeginUpdate();
    try {
      Change();
    } catch (...) {
      EndUpdate();
      throw;
    }
    EndUpdate();
  }
  virtual void SetUpdateState(bool /*Updating*/) {}

 private:
  int FUpdateCount = 0;
};

class TStringList : public TStrings {
  TAMBER_CLASS(TStringList)
  TStringList() = default;
  // Objects are not owned unless OwnsObjects.
  explicit TStringList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  int Count() const override { return int(FList.size()); }
  // Out of range raises EListError "List index out of bounds (n)".
  const std::string& Get(int Index) const override;
  void Put(int Index, const std::string& S) override;
  TObject* GetObject(int Index) const override;
  void PutObject(int Index, TObject* AObject) override;
  void Insert(int Index, const std::string& S) override;
  void Delete(int Index) override;
  void Clear() override;
  int Add(const std::string& S) override;
  int IndexOf(std::string_view S) const override;

  // Sorted lists keep case-insensitive order; Insert raises EListError on them.
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  // Sorted lists only: answers whether found, with the index or the insertion point.
  bool Find(std::string_view S, int& Index) const;
  void Sort();

  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  void SetUpdateState(bool Updating) override;
  virtual void Changed();
  virtual void Changing();

 private:
  int Compare(std::string_view a, std::string_view b) const;
  void CheckIndex(int Index) const;
  struct TItem {
    std::string S;
    TObject* Obj = nullptr;
  };
  std::vector<TItem> FList;
  bool FSorted = false;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  TDuplicates FDuplicates = dupIgnore;
};

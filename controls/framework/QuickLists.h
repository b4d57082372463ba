#pragma once
// Growable reference lists and recycled fixed-size record lists. The paint list,
// the touch engine and the timer bookkeeping are built on them.
#include <cstddef>
#include <vector>

#include "platform/classlib/Classes.h"

class TCustomQuickList : public TObject {
 public:
  explicit TCustomQuickList(bool AKeepOrder = false) : FKeepOrder(AKeepOrder) {}
  TCustomQuickList(const TCustomQuickList&) = delete;
  TCustomQuickList& operator=(const TCustomQuickList&) = delete;

  int Count() const { return FCount; }
  int Capacity() const { return int(FItems.size()); }
  bool KeepOrder() const { return FKeepOrder; }

  // First index holding the reference, -1 when absent.
  int IndexOf(const void* Ref) const;
  // By 16 while the capacity is at most 64, then by a quarter: small lists stay
  // small, long ones do not reallocate on every few additions.
  void Grow();
  // SetCount(0) then SetCapacity(0).
  void Clear();

  virtual void SetCapacity(int NewCapacity) = 0;
  virtual void SetCount(int NewCount) = 0;

 protected:
  void CheckIndex(int Index, int Limit) const;
  // A capacity or count below 0.
  static void CheckSize(int Value, const char* What);

  // Capacity entries; those from Count on are spare.
  std::vector<void*> FItems;
  int FCount = 0;
  bool FKeepOrder;
};

// A list of references that it does not own.
class TQuickList : public TCustomQuickList {
 public:
  using TCustomQuickList::TCustomQuickList;
  ~TQuickList() override { Clear(); }

  void* Items(int Index) const { CheckIndex(Index, FCount); return FItems[size_t(Index)]; }
  void* operator[](int Index) const { return Items(Index); }
  void SetItem(int Index, void* Ref) { CheckIndex(Index, FCount); FItems[size_t(Index)] = Ref; }
  template <class T>
  T* Get(int Index) const { return static_cast<T*>(Items(Index)); }
  // The list's entries 0 .. Count-1 (valid until the next change).
  void* const* List() const { return FItems.data(); }

  int Add(void* Ref);
  void Delete(int Index);
  // Delete the first occurrence; answers its former index or -1.
  int Remove(const void* Ref);

  void SetCapacity(int NewCapacity) override;
  void SetCount(int NewCount) override;
};

// Records of ItemSize bytes, each a buffer the list owns. Entries beyond Count
// keep their buffers, so records are recycled instead of reallocated; a
// recycled buffer keeps its old bytes.
class TBufList : public TCustomQuickList {
 public:
  TBufList(int AItemSize, bool AKeepOrder = false);
  ~TBufList() override;

  int ItemSize() const { return FItemSize; }
  void* Items(int Index) const { CheckIndex(Index, FCount); return FItems[size_t(Index)]; }
  void* operator[](int Index) const { return Items(Index); }
  template <class T>
  T* Get(int Index) const { return static_cast<T*>(Items(Index)); }

  // A record appended at Count.
  void* NewItem();
  // A record inserted at Index (0 .. Count); later records move up by one.
  void* InsertItem(int Index);
  // Removes the record at Index; its buffer is kept for reuse.
  void DeleteItem(int Index);
  // Buffers allocated in all entries, used and spare.
  int BufferCount() const;

  void SetCapacity(int NewCapacity) override;
  void SetCount(int NewCount) override;

 private:
  void* Allocate() const;
  void Release(void* Buffer) const;

  int FItemSize;
};

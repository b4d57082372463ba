/*
 * Keeps arrays of pointers in which the capacity is the vector's size and the count marks how many
 * entries are in use. One list merely holds references; the other owns a fixed-size buffer per
 * used entry and leaves the buffers of removed records in the spare entries for the next
 * insertion. Adding grows the capacity through the virtual SetCapacity, which also cuts the count
 * when shrinking.
 */
#include "controls/framework/QuickLists.h"

#include <cstdlib>
#include <string>

void TCustomQuickList::CheckIndex(int Index, int Limit) const {
  if (Index < 0 || Index >= Limit)
    throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
}

void TCustomQuickList::CheckSize(int Value, const char* What) {
  if (Value < 0) throw EListError(std::string("List ") + What + " out of bounds (" + std::to_string(Value) + ")");
}

int TCustomQuickList::IndexOf(const void* Ref) const {
  for (int i = 0; i < FCount; ++i)
    if (FItems[size_t(i)] == Ref) return i;
  return -1;
}

void TCustomQuickList::Grow() {
  // From empty the capacities run 16, 32, 48, 64, 80, 100, 125.
  const int Delta = Capacity() <= 64 ? 16 : Capacity() / 4;
  SetCapacity(Capacity() + Delta);
}

void TCustomQuickList::Clear() {
  SetCount(0);
  SetCapacity(0);
}

// ---- TQuickList

int TQuickList::Add(void* Ref) {
  if (FCount == Capacity()) Grow();
  FItems[size_t(FCount)] = Ref;
  return FCount++;
}

void TQuickList::Delete(int Index) {
  CheckIndex(Index, FCount);
  --FCount;
  if (Index < FCount) {
    if (FKeepOrder) {
      for (int i = Index; i < FCount; ++i) FItems[size_t(i)] = FItems[size_t(i) + 1];
    } else {
      // The last entry fills the gap: deleting index 1 of a, b, c, d leaves a, d, c.
      FItems[size_t(Index)] = FItems[size_t(FCount)];
    }
  }
}

int TQuickList::Remove(const void* Ref) {
  const int Index = IndexOf(Ref);
  if (Index >= 0) Delete(Index);
  return Index;
}

void TQuickList::SetCapacity(int NewCapacity) {
  CheckSize(NewCapacity, "capacity");
  FItems.resize(size_t(NewCapacity));
  if (FCount > NewCapacity) FCount = NewCapacity;
}

void TQuickList::SetCount(int NewCount) {
  CheckSize(NewCount, "count");
  if (NewCount > Capacity()) SetCapacity(NewCount);
  FCount = NewCount;
}

// ---- TBufList

TBufList::TBufList(int AItemSize, bool AKeepOrder) : TCustomQuickList(AKeepOrder), FItemSize(AItemSize) {
  if (AItemSize <= 0)
    throw EListError("Invalid record size (" + std::to_string(AItemSize) + ")");
}

// Clear has to run here: in the base destructor the virtual SetCapacity no longer reaches this
// class, which frees the buffers.
TBufList::~TBufList() { Clear(); }

void* TBufList::Allocate() const {
  // Not cleared: callers initialise what they use, recycled or new.
  return ::operator new(size_t(FItemSize));
}

void TBufList::Release(void* Buffer) const { ::operator delete(Buffer); }

void* TBufList::NewItem() {
  if (FCount == Capacity()) Grow();
  void*& Slot = FItems[size_t(FCount)];
  if (!Slot) Slot = Allocate();
  ++FCount;
  return Slot;
}

void* TBufList::InsertItem(int Index) {
  CheckIndex(Index, FCount + 1);
  if (FCount == Capacity()) Grow();
  // The spare buffer is taken out before the shift overwrites its slot, then placed at Index, so
  // no buffer is lost or held twice.
  void* Spare = FItems[size_t(FCount)];
  if (!Spare) Spare = Allocate();
  for (int i = FCount; i > Index; --i) FItems[size_t(i)] = FItems[size_t(i) - 1];
  FItems[size_t(Index)] = Spare;
  ++FCount;
  return Spare;
}

void TBufList::DeleteItem(int Index) {
  CheckIndex(Index, FCount);
  --FCount;
  if (Index < FCount) {
    void* Kept = FItems[size_t(Index)];
    if (FKeepOrder) {
      for (int i = Index; i < FCount; ++i) FItems[size_t(i)] = FItems[size_t(i) + 1];
    } else {
      FItems[size_t(Index)] = FItems[size_t(FCount)];
    }
    // The removed record's buffer becomes the first spare, ready for the next NewItem.
    FItems[size_t(FCount)] = Kept;
  }
}

int TBufList::BufferCount() const {
  int n = 0;
  for (void* p : FItems) n += p != nullptr;
  return n;
}

void TBufList::SetCapacity(int NewCapacity) {
  CheckSize(NewCapacity, "capacity");
  // The vector holds raw pointers, so shrinking must free the cut buffers first; growing skips
  // this loop.
  for (size_t i = size_t(NewCapacity); i < FItems.size(); ++i) {
    Release(FItems[i]);
    FItems[i] = nullptr;
  }
  FItems.resize(size_t(NewCapacity), nullptr);
  if (FCount > NewCapacity) FCount = NewCapacity;
}

void TBufList::SetCount(int NewCount) {
  CheckSize(NewCount, "count");
  if (NewCount > Capacity()) SetCapacity(NewCount);
  for (int i = FCount; i < NewCount; ++i)
    if (!FItems[size_t(i)]) FItems[size_t(i)] = Allocate();
  FCount = NewCount;
}

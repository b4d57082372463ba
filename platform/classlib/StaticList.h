#pragma once
// A process-wide list that survives the end of static destruction: the module's
// clean-up (which frees forms and modules, which unregister themselves) may run
// after the C++ static destructors when the host exits without unloading it.
// The storage exists while the list is not empty; the list itself is trivial.
#include <algorithm>
#include <vector>

template <class T>
class TStaticList {
 public:
  constexpr TStaticList() = default;

  std::vector<T>& Items() {
    if (!FItems) FItems = new std::vector<T>();
    return *FItems;
  }
  bool Empty() const { return !FItems || FItems->empty(); }
  template <class F>
  void ForEach(F&& f) const {
    if (FItems)
      for (const T& t : *FItems) f(t);
  }
  // Frees the storage once the last entry is gone.
  void Compact() {
    if (FItems && FItems->empty()) {
      delete FItems;
      FItems = nullptr;
    }
  }

 private:
  std::vector<T>* FItems = nullptr;
};

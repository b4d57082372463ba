#pragma once
// Method references: an object plus a member function, the library's events.
// Two references are equal exactly when both the code and the object are equal;
// the animation service and the repeat timer depend on finding "exactly that method".
#include <cstddef>
#include <type_traits>
#include <utility>

template <class Sig>
class TMethodRef;

template <class R, class... A>
class TMethodRef<R(A...)> {
 public:
  using Thunk = R (*)(void*, A...);

  constexpr TMethodRef() = default;
  constexpr TMethodRef(std::nullptr_t) {}
  constexpr TMethodRef(void* data, Thunk code) : FData(data), FCode(code) {}

  explicit operator bool() const { return FCode != nullptr; }
  bool Assigned() const { return FCode != nullptr; }
  R operator()(A... args) const { return FCode(FData, std::forward<A>(args)...); }

  // The object; ForgetObject-style removal compares this.
  void* Data() const { return FData; }
  // The code: one distinct thunk per member function, shared across translation units.
  Thunk Code() const { return FCode; }

  friend bool operator==(const TMethodRef& a, const TMethodRef& b) {
    return a.FData == b.FData && a.FCode == b.FCode;
  }

 private:
  void* FData = nullptr;
  Thunk FCode = nullptr;
};

namespace events_detail {
template <class M>
struct MemberTraits;
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...)> {
  using Class = C;
  using Sig = R(A...);
  template <R (C::*M)(A...)>
  static R Call(void* obj, A... args) { return (static_cast<C*>(obj)->*M)(std::forward<A>(args)...); }
};
template <class C, class R, class... A>
struct MemberTraits<R (C::*)(A...) const> {
  using Class = const C;
  using Sig = R(A...);
  template <R (C::*M)(A...) const>
  static R Call(void* obj, A... args) { return (static_cast<const C*>(obj)->*M)(std::forward<A>(args)...); }
};
}  // namespace events_detail

// Method<&TForm::ResetMenuClick>(form): the event that calls form->ResetMenuClick.
// Pass the object as the class that declares the method, so the same object always
// yields the same Data() pointer.
template <auto M>
auto Method(typename events_detail::MemberTraits<decltype(M)>::Class* obj) {
  using Traits = events_detail::MemberTraits<decltype(M)>;
  using Ref = TMethodRef<typename Traits::Sig>;
  return Ref(const_cast<void*>(static_cast<const void*>(obj)), &Traits::template Call<M>);
}

class TObject;
using TNotifyEvent = TMethodRef<void(TObject* Sender)>;

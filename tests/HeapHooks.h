#pragma once
// Replaces the program's global operator new and delete, so that a test or a
// benchmark can count its heap use. Include it in one source file of a
// program only; that file defines the two hooks. A loaded module's imports of
// operator new bind to the program's, so its allocations are seen too.
#include <cstddef>
#include <cstdlib>
#include <new>

// Called after each allocation that succeeded, and before each free of a
// pointer that is not null.
void OnHeapAllocate(void* p) noexcept;
void OnHeapFree(void* p) noexcept;

// Every new and delete here is malloc and free; the compiler cannot see that
// through the replacement. Out of line, so that it pairs each new with its
// delete only here.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n ? n : 1);
  if (p) OnHeapAllocate(p);
  return p;
}
__attribute__((noinline)) void* operator new(std::size_t n) {
  if (void* p = operator new(n, std::nothrow)) return p;
  throw std::bad_alloc();
}
// The array and nothrow forms too (the standard library's temporary buffers
// use them), so that every delete below pairs with a new of this file.
__attribute__((noinline)) void* operator new[](std::size_t n) { return operator new(n); }
__attribute__((noinline)) void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept {
  return operator new(n, t);
}
__attribute__((noinline)) void operator delete(void* p) noexcept {
  if (p) OnHeapFree(p);
  std::free(p);
}
__attribute__((noinline)) void operator delete[](void* p) noexcept { operator delete(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

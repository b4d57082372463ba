#pragma once
// Under AddressSanitizer or ThreadSanitizer an allocation that cannot be made
// ends the process instead of throwing std::bad_alloc, so tests of that path
// run only without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kFailedAllocationEndsTheProcess = true;
#elif defined(__has_feature)
inline constexpr bool kFailedAllocationEndsTheProcess = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
inline constexpr bool kFailedAllocationEndsTheProcess = false;
#endif

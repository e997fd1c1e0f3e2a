// Whether the code is built under AddressSanitizer or ThreadSanitizer. They
// own the allocator, reserve terabytes of address space for their shadow
// memory up front and keep file descriptors of their own, so what a test
// measures or limits of memory and descriptors is partly theirs.
#pragma once

// gcc says so with macros of its own, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define DRUSK_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define DRUSK_SANITIZER_BUILD 1
#endif
#endif

namespace drusk::testing {

#ifdef DRUSK_SANITIZER_BUILD
inline constexpr bool sanitizerBuild = true;
#else
inline constexpr bool sanitizerBuild = false;
#endif

}  // namespace drusk::testing

// Internal invariants: checked in debug, sanitizer and fuzz builds, compiled
// out in release. Never for bad input, which raises the error family instead.
#pragma once

#if defined(PNGCANVAS_CHECK_INVARIANTS) || !defined(NDEBUG)
#define PNGCANVAS_INVARIANTS_ON 1
#else
#define PNGCANVAS_INVARIANTS_ON 0
#endif

namespace png::detail {
// Prints where the invariant broke and aborts.
[[noreturn]] void InvariantFailed(const char* condition, const char* file, int line);
}  // namespace png::detail

#if PNGCANVAS_INVARIANTS_ON
#define PNG_INVARIANT(condition)      \
  ((condition) ? static_cast<void>(0) \
               : ::png::detail::InvariantFailed(#condition, __FILE__, __LINE__))
#else
#define PNG_INVARIANT(condition) static_cast<void>(sizeof(!(condition)))
#endif

/*
 * Writes the failed condition and its place to stderr, then aborts, so no destructors run.
 */
#include "png/invariant.h"

#include <cstdio>
#include <cstdlib>

namespace png::detail {

void InvariantFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "pngcanvas: internal invariant broken at %s:%d: %s\n", file, line,
               condition);
  std::abort();
}

}  // namespace png::detail

// Counting wrappers for the C allocator. glibc lets the program define
// malloc itself and still reach the real one through the __libc_ entry points.
#include "bench/heap_count.h"

#include <malloc.h>

#include <cerrno>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

bool counting = false;
int64_t live = 0;
int64_t peak = 0;

void Added(void* pointer) {
  if (!counting || pointer == nullptr) return;
  live += static_cast<int64_t>(malloc_usable_size(pointer));
  if (live > peak) peak = live;
}

void Removed(void* pointer) {
  if (!counting || pointer == nullptr) return;
  live -= static_cast<int64_t>(malloc_usable_size(pointer));
}

}  // namespace

namespace bench {

void StartHeapCount() {
  live = 0;
  peak = 0;
  counting = true;
}

size_t PeakHeapBytes() {
  return static_cast<size_t>(peak);
}

void StopHeapCount() {
  counting = false;
}

}  // namespace bench

// A block freed while counting that was made before counting started makes
// the live count dip below zero for a while; the peak is unaffected.
extern "C" {

void* malloc(size_t size) {
  void* pointer = __libc_malloc(size);
  Added(pointer);
  return pointer;
}

void* calloc(size_t count, size_t size) {
  void* pointer = __libc_calloc(count, size);
  Added(pointer);
  return pointer;
}

void* realloc(void* pointer, size_t size) {
  Removed(pointer);
  void* moved = __libc_realloc(pointer, size);
  Added(moved != nullptr ? moved : (size == 0 ? nullptr : pointer));
  return moved;
}

void free(void* pointer) {
  Removed(pointer);
  __libc_free(pointer);
}

void* memalign(size_t alignment, size_t size) {
  void* pointer = __libc_memalign(alignment, size);
  Added(pointer);
  return pointer;
}

void* aligned_alloc(size_t alignment, size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) {
  void* pointer = memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

}  // extern "C"

// Counting wrappers for the C allocator. glibc lets the program define
// malloc itself and still reach the real one through the __libc_ entry points.
// Anonymous mappings made through mmap are counted too: the codec maps large
// pixel stores itself (glibc's allocator maps through an inner entry point,
// which these wrappers do not see, so nothing is counted twice).
#include "bench/heap_count.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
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

// The peak takes a mapping in at the next allocation (or the end of the
// count), not at once: the codec maps a little more than it keeps, to align
// the block, and gives the slack back straight away.
void MappedBy(int64_t bytes) {
  if (counting) live += bytes;
}

template <class Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace bench {

void StartHeapCount() {
  live = 0;
  peak = 0;
  counting = true;
}

size_t PeakHeapBytes() {
  return static_cast<size_t>(std::max(peak, live));
}

void StopHeapCount() {
  if (live > peak) peak = live;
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

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
  using Mmap = void* (*)(void*, size_t, int, int, int, off_t);
  static const auto next = Next<Mmap>("mmap");
  void* mapped = next(address, length, protection, flags, fd, offset);
  if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) != 0) MappedBy(static_cast<int64_t>(length));
  return mapped;
}

// Only anonymous mappings are unmapped through here in the benchmarks.
int munmap(void* address, size_t length) {
  using Munmap = int (*)(void*, size_t);
  static const auto next = Next<Munmap>("munmap");
  const int result = next(address, length);
  if (result == 0) MappedBy(-static_cast<int64_t>(length));
  return result;
}

}  // extern "C"

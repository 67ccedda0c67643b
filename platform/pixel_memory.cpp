#include "platform/pixel_memory.h"

#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

// Under AddressSanitizer every block comes from the heap, whose guard zones
// catch a write past a store's end.
#if defined(__SANITIZE_ADDRESS__)
#define PNGCANVAS_MAP_PIXELS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PNGCANVAS_MAP_PIXELS 0
#endif
#endif
#if !defined(PNGCANVAS_MAP_PIXELS) && defined(__linux__) && defined(MADV_HUGEPAGE)
#define PNGCANVAS_MAP_PIXELS 1
#endif
#if !defined(PNGCANVAS_MAP_PIXELS)
#define PNGCANVAS_MAP_PIXELS 0
#endif

namespace platform {

namespace {

#if PNGCANVAS_MAP_PIXELS
constexpr size_t kHugePage = size_t{2} << 20;
// From here a block can hold a whole huge page; its own mapping costs a few
// system calls, one huge page spares 511 faults.
constexpr size_t kMappedFrom = kHugePage;

// A mapping of size bytes (rounded up to whole pages) that starts on a huge
// page boundary, with huge pages asked for; null when none can be made.
uint8_t* MapHugePageAligned(size_t size, size_t& mapped) {
  const long page_size = sysconf(_SC_PAGESIZE);  // -1 where the system does not say
  if (page_size <= 0 || size > SIZE_MAX / 2) return nullptr;
  const auto page = static_cast<size_t>(page_size);
  const size_t length = (size + page - 1) / page * page;
  void* base =
      mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<uintptr_t>(base);
  const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
  // The slack in front of the boundary and behind the block goes back.
  if (aligned > start) munmap(base, aligned - start);
  const size_t behind = start + length + kHugePage - (aligned + length);
  if (behind > 0) munmap(reinterpret_cast<void*>(aligned + length), behind);
  // Only a hint: where the system says no, the block has ordinary pages.
  madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
  mapped = length;
  return reinterpret_cast<uint8_t*>(aligned);
}
#endif

}  // namespace

bool LargePixelBlocksMapped() {
  return PNGCANVAS_MAP_PIXELS != 0;
}

PixelMemory AllocatePixelMemory(size_t size) {
#if PNGCANVAS_MAP_PIXELS
  if (size >= kMappedFrom) {
    size_t mapped = 0;
    if (uint8_t* bytes = MapHugePageAligned(size, mapped)) return {bytes, mapped};
  }
#endif
  // calloc hands out zero pages too: untouched rows of a large block cost nothing.
  return {static_cast<uint8_t*>(std::calloc(size, 1)), 0};
}

void ReleasePixelMemory(uint8_t* bytes, size_t mapped) {
  if (mapped != 0) {
#if PNGCANVAS_MAP_PIXELS
    munmap(bytes, mapped);
#endif
    return;
  }
  std::free(bytes);
}

}  // namespace platform

// Zero-filled pixel memory for bitmaps. Large blocks are mapped on their own
// and asked to be backed by huge pages where the system offers them: a decode
// writes every row of its store, and faulting in tens of megabytes 4 KiB at
// a time costs more than the rows' conversion.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct PixelMemory {
  uint8_t* bytes = nullptr;  // null when there was no memory
  size_t mapped = 0;         // the length of its own mapping; 0 when it came from the heap
};

PixelMemory AllocatePixelMemory(size_t size);
// Whether blocks of a huge page (2 MiB) or more get a mapping of their own:
// on Linux, but not under AddressSanitizer, whose heap guards catch a write
// past a block's end.
bool LargePixelBlocksMapped();
void ReleasePixelMemory(uint8_t* bytes, size_t mapped);

}  // namespace platform

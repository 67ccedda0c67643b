/*
 * Serves reads from a caller's memory block by advancing a position that Seek moves relatively.
 */
#include "platform/memory_view_stream.h"

#include <algorithm>
#include <cstring>

namespace platform {

int64_t TMemoryViewStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || position_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - position_);
  std::memcpy(buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

int64_t TMemoryViewStream::Seek(int64_t offset) {
  // Clamped at zero only; past the end, Read returns 0.
  position_ = std::max<int64_t>(0, position_ + offset);
  return position_;
}

}  // namespace platform

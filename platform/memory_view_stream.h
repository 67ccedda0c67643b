// A read-only stream over bytes the caller owns: loading from memory without
// copying. The bytes must outlive the stream.
#pragma once

#include <pngcanvas/export.h>

#include <cstddef>
#include <cstdint>

#include "stream.h"

namespace platform {

class PNGCANVAS_API TMemoryViewStream : public TStream {
 public:
  TMemoryViewStream(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data)), size_(static_cast<int64_t>(size)) {}

  int64_t Read(void* buffer, int64_t count) override;
  // The bytes are not ours to change: nothing is written.
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset) override;
  int64_t Position() const override { return position_; }
  int64_t Size() const override { return size_; }

 private:
  const uint8_t* data_;
  int64_t size_;
  int64_t position_ = 0;
};

}  // namespace platform

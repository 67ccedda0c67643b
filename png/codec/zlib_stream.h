// One owned zlib stream record, started for inflating or deflating and ended
// by its owner's destructor on every path. Internal to the codec's zlib glue
// (the session and the whole-buffer helpers); nothing else sees zlib.
#pragma once

#include <zlib.h>

#include <cstdint>

namespace png {

// Passed to zlib's init functions; zlib accepts any version string with the
// same major digit as its own.
inline constexpr char kZlibVersion[] = "1.1.4";

class ZStream {
 public:
  ZStream();
  ~ZStream();  // ends a stream still running
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;

  // Each ends a stream still running, zeroes the record and starts it again;
  // they return zlib's code. A stream that failed to start is not ended.
  int StartInflate();
  // Inflates raw deflate data (no zlib wrapper) with a 32 KiB window.
  int StartRawInflate();
  int StartDeflate(int level);
  // Deflates to raw deflate data (no zlib wrapper), zlib's default window
  // and memory level, as StartDeflate does inside its wrapper.
  int StartRawDeflate(int level);
  void End();

  bool Inflating() const { return direction_ == Direction::Inflating; }
  bool Deflating() const { return direction_ == Direction::Deflating; }
  z_stream& Record() { return record_; }
  const z_stream& Record() const { return record_; }

 private:
  enum class Direction : uint8_t { None, Inflating, Deflating };
  int Started(int code, Direction direction);
  void Clear();

  z_stream record_;
  Direction direction_ = Direction::None;
};

}  // namespace png

/*
 * Runs one zlib stream at a time: each start records its direction through Started, and End reads
 * that to pick inflateEnd or deflateEnd.
 */
#include "png/codec/zlib_stream.h"

#include <cstring>

namespace png {

ZStream::ZStream() {
  Clear();
}

ZStream::~ZStream() {
  End();
}

void ZStream::Clear() {
  // Null zalloc, zfree and opaque make zlib's init use its own allocator.
  std::memset(&record_, 0, sizeof record_);
}

int ZStream::Started(int code, Direction direction) {
  // After a failed init the direction stays None, so End makes no zlib call.
  direction_ = code == Z_OK ? direction : Direction::None;
  return code;
}

int ZStream::StartInflate() {
  // Must precede Clear, which would wipe the state pointer End needs to free zlib's memory.
  End();
  Clear();
  return Started(inflateInit_(&record_, kZlibVersion, static_cast<int>(sizeof record_)),
                 Direction::Inflating);
}

int ZStream::StartRawInflate() {
  End();
  Clear();
  return Started(inflateInit2_(&record_, -15, kZlibVersion, static_cast<int>(sizeof record_)),
                 Direction::Inflating);
}

int ZStream::StartDeflate(int level) {
  End();
  Clear();
  return Started(deflateInit_(&record_, level, kZlibVersion, static_cast<int>(sizeof record_)),
                 Direction::Deflating);
}

int ZStream::StartRawDeflate(int level) {
  End();
  Clear();
  return Started(deflateInit2_(&record_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY,
                               kZlibVersion, static_cast<int>(sizeof record_)),
                 Direction::Deflating);
}

void ZStream::End() {
  if (direction_ == Direction::Inflating) inflateEnd(&record_);
  if (direction_ == Direction::Deflating) deflateEnd(&record_);
  direction_ = Direction::None;
}

}  // namespace png

#include "png/codec/decode/zlib_rows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/stream.h"
#include "png/chunk.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

void CheckStoredCrc(const TPNGObject& image, platform::TStream& stream, uint32_t running_crc) {
  uint8_t stored[4] = {};
  if (ReadFully(stream, stored, 4) != 4 || LoadBigEndian32(stored) != (running_crc ^ 0xFFFFFFFFu)) {
    image.RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);
  }
}

ZlibRowSource::ZlibRowSource(const TPNGObject& image, platform::TStream& stream,
                             const IdatRunPosition& start)
    : image_(image), stream_(stream), position_(start) {
  // The input buffer grows with the reads (ReserveInput). zlib keeps its
  // full window whatever the header states: with a smaller one, a match
  // reaching past the stated window would be refused or not depending on
  // how the rows cut the output into calls.
  BeginInflateSession(stream, session_, 0);
}

void ZlibRowSource::EnterNextChunk() {
  CheckStoredCrc(image_, stream_, position_.running_crc);
  uint8_t frame[8] = {};
  if (ReadFully(stream_, frame, 8) != 8 || !(ChunkTag::FromBytes(frame + 4) == kIDAT)) {
    image_.RaiseImageError<EPNGMissingMultipleIDAT>(msg::kMissingMultipleIDAT);
  }
  const uint32_t length = LoadBigEndian32(frame);
  if (length > kMaxChunkLength) image_.RaiseImageError<EPngInvalidCRC>(msg::kInvalidCRC);
  position_.running_crc = AccumulateCrc(0xFFFFFFFFu, frame + 4, 4);
  position_.payload_end = stream_.Position() + int64_t{length};
}

// The reads are those of a 65535-byte buffer, but the buffer is only as
// large as the largest read so far: a small image's data needs little. Only
// called with the input all taken, or at the end, so nothing held is lost.
void ZlibRowSource::ReserveInput(int64_t bytes) {
  if (session_.WorkBuffer.size() >= static_cast<size_t>(bytes)) return;
  session_.WorkBuffer.Allocate(static_cast<size_t>(bytes));
}

int64_t ZlibRowSource::Fill(uint8_t* target, uint32_t count) {
  if (count == 0) return 0;
  session_.SetOutput(target, count);
  while (session_.AvailableOutput() > 0) {
    if (session_.AvailableInput() == 0) {
      // Each pass reads a CRC and a chunk header or raises, so empty IDAT
      // chunks inside the run are passed over without looping for ever.
      while (stream_.Position() >= position_.payload_end) EnterNextChunk();
      const int64_t want =
          std::min<int64_t>(position_.payload_end - stream_.Position(), kInflateWorkBufferSize);
      ReserveInput(want);
      const int64_t got = stream_.Read(session_.WorkBuffer.data(), want);
      if (got <= 0) return int64_t{count} - session_.AvailableOutput();
      position_.running_crc = AccumulateCrc(position_.running_crc, session_.WorkBuffer.data(), got);
      session_.SetInput(session_.WorkBuffer.data(), static_cast<uint32_t>(got));
    }
    const int result = session_.Inflate();
    // No PNG uses a preset dictionary; asking for one is corrupt data, and
    // zlib would make no further progress.
    if (result < 0 || result == kZNeedDict) {
      image_.RaiseImageError<EPNGZLIBError>(std::string(msg::kZlibErrorPrefix) +
                                            ZlibCodeText(result));
    }
    if (result == kZStreamEnd && session_.AvailableOutput() > 0) {
      image_.RaiseImageError<EPNGMissingMultipleIDAT>(msg::kMissingMultipleIDAT);
    }
  }
  return count;
}

bool ZlibWholeRowSource::Inflated() {
  if (tried_) return whole_;
  tried_ = true;
  const int64_t length = position_.payload_end - stream_.Position();
  if (length <= 0 || length > int64_t{kInflateWorkBufferSize}) return false;
  UninitialisedBytes input;
  try {
    input.Allocate(static_cast<size_t>(length));
    data_.Allocate(image_bytes_);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (stream_.Read(input.data(), length) != length) return false;
  size_t produced = 0;
  const int code = InflateInOneCall(input.data(), static_cast<size_t>(length), data_.data(),
                                    image_bytes_, produced);
  if (code != kZStreamEnd || produced != image_bytes_) return false;
  position_.running_crc = AccumulateCrc(position_.running_crc, input.data(), length);
  whole_ = true;
  return true;
}

int64_t ZlibWholeRowSource::Fill(uint8_t* target, uint32_t count) {
  if (!Inflated() || count > image_bytes_ - taken_) return -1;
  std::memcpy(target, data_.data() + taken_, count);
  taken_ += count;
  return count;
}

const uint8_t* ZlibWholeRowSource::TakeInPlace(uint32_t count) {
  if (!Inflated() || count > image_bytes_ - taken_) return nullptr;
  const uint8_t* row = data_.data() + taken_;
  taken_ += count;
  return row;
}

void ZlibRowSource::Finish() {
  while (stream_.Position() < position_.payload_end) {
    const int64_t want =
        std::min<int64_t>(position_.payload_end - stream_.Position(), kInflateWorkBufferSize);
    ReserveInput(want);  // what zlib still holds is not needed any more
    uint8_t* buffer = session_.WorkBuffer.data();
    const int64_t got = stream_.Read(buffer, want);
    if (got <= 0) break;  // the input ended; the CRC read will fail
    position_.running_crc = AccumulateCrc(position_.running_crc, buffer, got);
  }
  EndInflateSession(session_);
}

}  // namespace png

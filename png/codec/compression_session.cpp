// The zlib session glue: one z_stream bound to a work buffer and a byte
// stream, started and ended in pairs. Nothing here raises.
#include "png/codec/compression_session.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace png {

namespace {

// Passed to zlib's init functions; zlib accepts any 1.x version string.
constexpr const char* kZlibVersion = "1.1.4";

enum class Direction : uint8_t { None, Inflating, Deflating };

}  // namespace

struct CompressionSession::ZlibState {
  z_stream stream;
  Direction direction = Direction::None;
  int start_result = Z_STREAM_ERROR;

  ZlibState() { std::memset(&stream, 0, sizeof stream); }
};

CompressionSession::CompressionSession() : state_(std::make_unique<ZlibState>()) {}

CompressionSession::~CompressionSession() {
  End();
}

void CompressionSession::End() {
  if (state_->direction == Direction::Inflating) inflateEnd(&state_->stream);
  if (state_->direction == Direction::Deflating) deflateEnd(&state_->stream);
  state_->direction = Direction::None;
  std::vector<uint8_t>().swap(WorkBuffer);
}

void CompressionSession::SetInput(const uint8_t* bytes, uint32_t count) {
  // zlib never writes through next_in; its field is only declared non-const.
  state_->stream.next_in = const_cast<Bytef*>(bytes);
  state_->stream.avail_in = count;
}

uint32_t CompressionSession::AvailableInput() const {
  return state_->stream.avail_in;
}

void CompressionSession::SetOutput(uint8_t* bytes, uint32_t count) {
  state_->stream.next_out = bytes;
  state_->stream.avail_out = count;
}

uint32_t CompressionSession::AvailableOutput() const {
  return state_->stream.avail_out;
}

uint8_t* CompressionSession::NextOutput() const {
  return state_->stream.next_out;
}

int CompressionSession::Inflate() {
  if (state_->direction != Direction::Inflating) return Z_STREAM_ERROR;
  return inflate(&state_->stream, Z_NO_FLUSH);
}

int CompressionSession::Deflate(bool finish) {
  if (state_->direction != Direction::Deflating) return Z_STREAM_ERROR;
  return deflate(&state_->stream, finish ? Z_FINISH : Z_NO_FLUSH);
}

int CompressionSession::StartResult() const {
  return state_->start_result;
}

void BeginInflateSession(platform::TStream& stream, CompressionSession& context) {
  context.End();  // a session left running is ended, never leaked
  std::memset(&context.state_->stream, 0, sizeof context.state_->stream);
  context.WorkBuffer.assign(kInflateWorkBufferSize, 0);
  context.IoStream = &stream;
  context.state_->start_result =
      inflateInit_(&context.state_->stream, kZlibVersion, static_cast<int>(sizeof(z_stream)));
  // A stream that failed to start is not ended; its first inflate call reports it.
  context.state_->direction =
      context.state_->start_result == Z_OK ? Direction::Inflating : Direction::None;
}

void EndInflateSession(CompressionSession& context) {
  context.End();
  context.IoStream = nullptr;
}

void BeginDeflateSession(platform::TStream& stream, uint8_t level, int32_t buffer_size,
                         CompressionSession& context) {
  context.End();
  std::memset(&context.state_->stream, 0, sizeof context.state_->stream);
  const uint32_t size = buffer_size > 0 ? static_cast<uint32_t>(buffer_size) : 0;
  context.WorkBuffer.assign(size, 0);
  context.IoStream = &stream;
  context.state_->stream.next_out = context.WorkBuffer.data();
  context.state_->stream.avail_out = size;
  context.state_->start_result = deflateInit_(&context.state_->stream, static_cast<int>(level),
                                              kZlibVersion, static_cast<int>(sizeof(z_stream)));
  context.state_->direction =
      context.state_->start_result == Z_OK ? Direction::Deflating : Direction::None;
}

void EndDeflateSession(CompressionSession& context) {
  context.End();
  context.IoStream = nullptr;
}

std::string ZlibCodeText(int code) {
  static constexpr std::array<const char*, 9> kTexts = {
      "incompatible version (-6)",
      "buffer error (-5)",
      "insufficient memory (-4)",
      "data error (-3)",
      "stream error (-2)",
      "file error (-1)",
      "(0)",
      "stream end (1)",
      "need dictionary (2)",
  };
  if (code < -6 || code > 2) return {};
  return kTexts[static_cast<size_t>(code + 6)];
}

}  // namespace png

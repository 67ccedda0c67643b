// The zlib session glue: one z_stream bound to a work buffer and a byte
// stream, started and ended in pairs. Nothing here raises.
#include "png/codec/compression_session.h"

#include <array>

#include "png/codec/zlib_stream.h"

namespace png {

// The header repeats these codes as plain numbers to keep zlib's macros out of it. This ties them
// to zlib's own at compile time, so a mismatch stops the build instead of misreading results.
static_assert(kZOk == Z_OK && kZStreamEnd == Z_STREAM_END && kZNeedDict == Z_NEED_DICT &&
              kZStreamError == Z_STREAM_ERROR && kZBufError == Z_BUF_ERROR);

struct CompressionSession::ZlibState {
  ZStream stream;
  // A session that was never begun therefore reports an error from StartResult, not kZOk.
  int start_result = Z_STREAM_ERROR;
};

CompressionSession::CompressionSession() : state_(std::make_unique<ZlibState>()) {}

CompressionSession::~CompressionSession() {
  End();
}

// Also runs on sessions never started or already ended, as when the destructor follows
// EndInflateSession, so ending the stream has to tolerate that. IoStream and start_result keep
// their values.
void CompressionSession::End() {
  state_->stream.End();
  WorkBuffer.Release();
}

// Keeps the pointer, not a copy: the bytes must stay valid until zlib has taken them. A new call
// replaces input still unread, so the caller has to carry that over.
void CompressionSession::SetInput(const uint8_t* bytes, uint32_t count) {
  // zlib never writes through next_in; its field is only declared non-const.
  state_->stream.Record().next_in = const_cast<Bytef*>(bytes);
  state_->stream.Record().avail_in = count;
}

uint32_t CompressionSession::AvailableInput() const {
  return state_->stream.Record().avail_in;
}

void CompressionSession::SetOutput(uint8_t* bytes, uint32_t count) {
  state_->stream.Record().next_out = bytes;
  state_->stream.Record().avail_out = count;
}

uint32_t CompressionSession::AvailableOutput() const {
  return state_->stream.Record().avail_out;
}

// One past the last byte zlib wrote; the distance from the pointer given to SetOutput is the
// number of bytes produced.
uint8_t* CompressionSession::NextOutput() const {
  return state_->stream.Record().next_out;
}

int CompressionSession::Inflate() {
  if (!state_->stream.Inflating()) return Z_STREAM_ERROR;
  return inflate(&state_->stream.Record(), Z_NO_FLUSH);
}

int CompressionSession::Deflate(bool finish) {
  if (!state_->stream.Deflating()) return Z_STREAM_ERROR;
  // With finish set, any code but kZStreamEnd means the stream is not complete; when only the room
  // ran out, set new output and call again with finish.
  return deflate(&state_->stream.Record(), finish ? Z_FINISH : Z_NO_FLUSH);
}

int CompressionSession::StartResult() const {
  return state_->start_result;
}

void BeginInflateSession(platform::TStream& stream, CompressionSession& context,
                         uint32_t work_buffer) {
  context.End();  // a session left running is ended, never leaked
  // May raise std::bad_alloc; no zlib stream is running at this point, so none is left to end. No
  // input is set here: the caller fills the buffer and calls SetInput.
  context.WorkBuffer.Allocate(work_buffer);
  context.IoStream = &stream;
  // A stream that failed to start is not ended; its first inflate call reports it.
  context.state_->start_result = context.state_->stream.StartInflate();
}

void EndInflateSession(CompressionSession& context) {
  context.End();
  context.IoStream = nullptr;
}

void BeginDeflateSession(platform::TStream& stream, uint8_t level, int32_t buffer_size,
                         CompressionSession& context) {
  context.End();
  // Zero or negative sizes become 0, which holds no block, so the caller must then give an output
  // window of its own through SetOutput.
  const uint32_t size = buffer_size > 0 ? static_cast<uint32_t>(buffer_size) : 0;
  context.WorkBuffer.Allocate(size);
  context.IoStream = &stream;
  context.state_->start_result = context.state_->stream.StartDeflate(static_cast<int>(level));
  context.SetOutput(context.WorkBuffer.data(), size);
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
  // The table starts at code -6, hence the offset: -3 reads index 3, "data error (-3)", and 0
  // reads index 6.
  return kTexts[static_cast<size_t>(code + 6)];
}

}  // namespace png

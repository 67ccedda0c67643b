// The ISA-L back end of the image data reader. What keeps its outcomes zlib's:
// it reads the same blocks in the same order as the zlib reader, gives up on
// every failure (zlib then replays the run and decides), and at the end makes
// sure that the reference would have stopped in the same block and would have
// found nothing wrong in what it still held.
#include "png/codec/idat_inflater.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/stream.h"
#include "png/chunk.h"
#include "png/codec/compression_session.h"
#include "png/codec/zlib_block_header.h"
#include "png/crc.h"

#if PNGCANVAS_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace png {

namespace {

std::atomic<uint64_t> fast_inflate_fallbacks{0};

// Room for many rows per engine call, well inside the decoder's memory budget.
constexpr size_t kWindowSize = size_t{64} << 10;

#if PNGCANVAS_HAVE_ISAL
// A zlib header the fast engine takes: deflate with a 32 KiB window, no
// preset dictionary, and a check value zlib accepts.
bool PlainZlibHeader(uint8_t cmf, uint8_t flg) {
  return cmf == 0x78 && (flg & 0x20) == 0 && ((cmf << 8) | flg) % 31 == 0;
}
#endif

}  // namespace

uint64_t FastInflateFallbackCount() {
  return fast_inflate_fallbacks.load();
}

void CountFastInflateFallback() {
  fast_inflate_fallbacks.fetch_add(1);
}

#if PNGCANVAS_HAVE_ISAL

bool FastInflateBuiltIn() {
  return true;
}

struct IdatFastInflater::Engine {
  inflate_state state;
  uint32_t block_size = 0;  // bytes of the block last read (after those kept in front)
};

IdatFastInflater::IdatFastInflater(platform::TStream& stream, const IdatRunPosition& start,
                                   uint64_t image_bytes)
    : engine_(std::make_unique<Engine>()),
      stream_(stream),
      position_(start),
      unproduced_(image_bytes),
      input_(size_t{kInflateWorkBufferSize} + ISAL_DEF_MAX_HDR_SIZE),
      window_(static_cast<size_t>(std::min<uint64_t>(kWindowSize, image_bytes))) {
  isal_inflate_init(&engine_->state);
  engine_->state.crc_flag = ISAL_ZLIB;
}

IdatFastInflater::~IdatFastInflater() = default;

bool IdatFastInflater::EnterNextChunk() {
  uint8_t stored[4] = {};
  if (ReadFully(stream_, stored, 4) != 4 ||
      LoadBigEndian32(stored) != (position_.running_crc ^ 0xFFFFFFFFu)) {
    return false;
  }
  uint8_t frame[8] = {};
  if (ReadFully(stream_, frame, 8) != 8 || !(ChunkTag::FromBytes(frame + 4) == kIDAT)) {
    return false;
  }
  const uint32_t length = LoadBigEndian32(frame);
  if (length > kMaxChunkLength) return false;
  position_.running_crc = AccumulateCrc(0xFFFFFFFFu, frame + 4, 4);
  position_.payload_end = stream_.Position() + int64_t{length};
  return true;
}

// The zlib reader's refill: the rest of the payload, at most 65535 bytes,
// stepping over finished chunks (empty ones included) first. Bytes the engine
// has not taken yet (it takes a zlib header only whole) stay in front.
bool IdatFastInflater::ReadBlock() {
  while (stream_.Position() >= position_.payload_end) {
    if (!EnterNextChunk()) return false;
  }
  inflate_state& state = engine_->state;
  const uint32_t kept = state.avail_in;
  if (kept > 0) std::memmove(input_.data(), state.next_in, kept);
  uint8_t* block = input_.data() + kept;
  const int64_t want = std::min<int64_t>(position_.payload_end - stream_.Position(),
                                         int64_t{kInflateWorkBufferSize});
  const int64_t got = stream_.Read(block, want);
  if (got <= 0) return false;  // the input ends: partial rows are zlib's to store
  position_.running_crc = AccumulateCrc(position_.running_crc, block, got);
  if (!header_checked_) {
    // The two header bytes may come in separate chunks.
    int64_t i = 0;
    while (i < got && header_have_ < 2) header_[header_have_++] = block[i++];
    if (header_have_ == 2) {
      if (!PlainZlibHeader(header_[0], header_[1])) return false;
      header_checked_ = true;
      // The first deflate block starts right behind; zlib judges its header
      // here, as the engine may be about to read it in one go. One not yet
      // whole is judged once the engine waits for the rest of it.
      if (JudgeBlockHeader(0, 0, block + i, static_cast<size_t>(got - i)) ==
          BlockHeaderVerdict::Refused) {
        return false;
      }
    }
  }
  state.next_in = input_.data();
  state.avail_in = kept + static_cast<uint32_t>(got);
  engine_->block_size = static_cast<uint32_t>(got);
  fed_ += static_cast<uint64_t>(got);
  return true;
}

// A block header the engine is about to read (or has begun to) must be one
// zlib takes: false when zlib refuses it. Headers not yet whole in hand are
// judged again once more input has come.
bool IdatFastInflater::HeaderAheadIsSound() {
  const inflate_state& state = engine_->state;
  if (state.block_state != ISAL_BLOCK_NEW_HDR && state.block_state != ISAL_BLOCK_HDR) return true;
  const uint64_t held_bits =
      (uint64_t{state.avail_in} + state.tmp_in_size) * 8 + uint64_t(state.read_in_length);
  if (fed_ * 8 < held_bits + 16) return true;  // still in the zlib header: judged on reading
  std::vector<uint8_t>& bytes = header_bytes_;
  bytes.assign(state.tmp_in_buffer, state.tmp_in_buffer + state.tmp_in_size);
  bytes.insert(bytes.end(), state.next_in, state.next_in + state.avail_in);
  return JudgeBlockHeader(state.read_in, state.read_in_length, bytes.data(), bytes.size()) !=
         BlockHeaderVerdict::Refused;
}

// Inflates the next window of image data, never past the image's end. A
// block is read only when the engine can make no progress with what it holds
// (it keeps bits and output of its own), which is when zlib reads one too.
bool IdatFastInflater::Produce() {
  inflate_state& state = engine_->state;
  const auto want = static_cast<uint32_t>(std::min<uint64_t>(window_.size(), unproduced_));
  state.next_out = window_.data();
  state.avail_out = want;
  while (state.avail_out > 0) {
    const uint32_t in_before = state.avail_in, out_before = state.avail_out;
    if (header_checked_) {
      if (!HeaderAheadIsSound()) return false;
      const int result = isal_inflate(&state);
      if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT && result != ISAL_OUT_OVERFLOW) {
        return false;  // a stream error, or a dictionary asked for
      }
      if (state.block_state == ISAL_BLOCK_FINISH && state.avail_out > 0) {
        return false;  // the stream ended before the image
      }
      if (!HeaderAheadIsSound()) return false;
    }
    if (state.avail_in == in_before && state.avail_out == out_before) {
      // The engine takes a header only whole; stuck with more in hand than
      // the longest header, it will not go on.
      if (state.avail_in > ISAL_DEF_MAX_HDR_SIZE || !ReadBlock()) return false;
    }
  }
  unproduced_ -= want;
  window_at_ = 0;
  window_fill_ = want;
  return true;
}

bool IdatFastInflater::Fill(uint8_t* target, uint32_t count) {
  while (count > 0) {
    if (window_at_ == window_fill_ && (unproduced_ == 0 || !Produce())) return false;
    const auto n = static_cast<uint32_t>(std::min<size_t>(count, window_fill_ - window_at_));
    std::memcpy(target, window_.data() + window_at_, n);
    window_at_ += n;
    target += n;
    count -= n;
  }
  return true;
}

bool IdatFastInflater::Finish() {
  inflate_state& state = engine_->state;
  if (unproduced_ != 0 || window_at_ != window_fill_ || !header_checked_) return false;
  // Which block the reference ends in. It needs the one holding the end of
  // the last image byte's code, as the engine did; but it also reads the next
  // block whenever a row starts or goes on with no input byte left, though
  // its bits in hand might have done. The engine has decoded to here (at or
  // past that code's end): unless its stream ended in this block, leave at
  // least the last byte untouched, so the reference never ran out of it.
  const int64_t block_bits = int64_t{engine_->block_size} * 8;
  const int64_t decoded_bits =
      block_bits - (int64_t{state.avail_in} + state.tmp_in_size) * 8 - state.read_in_length;
  if (decoded_bits <= 0) return false;
  if (state.block_state != ISAL_BLOCK_FINISH && decoded_bits > block_bits - 8) return false;
  // With its output full, zlib goes on decoding what it holds until a symbol
  // needs room (block headers, the end of the stream and its checksum on the
  // way); one byte of room makes ISA-L stop at the same symbol.
  uint8_t scratch = 0;
  state.next_out = &scratch;
  state.avail_out = 1;
  const int result = isal_inflate(&state);
  if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT && result != ISAL_OUT_OVERFLOW) {
    return false;
  }
  // The rest of the payload counts into its CRC, as the zlib reader does it.
  while (stream_.Position() < position_.payload_end) {
    const int64_t want = std::min<int64_t>(position_.payload_end - stream_.Position(),
                                           int64_t{kInflateWorkBufferSize});
    const int64_t got = stream_.Read(input_.data(), want);
    if (got <= 0) break;  // the input ended; the CRC read will fail
    position_.running_crc = AccumulateCrc(position_.running_crc, input_.data(), got);
  }
  return true;
}

#else  // zlib only: the fast engine is never started.

bool FastInflateBuiltIn() {
  return false;
}

struct IdatFastInflater::Engine {};

IdatFastInflater::IdatFastInflater(platform::TStream& stream, const IdatRunPosition& start,
                                   uint64_t image_bytes)
    : stream_(stream), position_(start), unproduced_(image_bytes) {}

IdatFastInflater::~IdatFastInflater() = default;

bool IdatFastInflater::Fill(uint8_t*, uint32_t) {
  return false;
}

bool IdatFastInflater::Finish() {
  return false;
}

bool IdatFastInflater::ReadBlock() {
  return false;
}

bool IdatFastInflater::EnterNextChunk() {
  return false;
}

bool IdatFastInflater::Produce() {
  return false;
}

bool IdatFastInflater::HeaderAheadIsSound() {
  return false;
}

#endif

}  // namespace png

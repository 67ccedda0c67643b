// The ISA-L back end of the image data reader. What keeps its outcomes zlib's:
// it reads the same blocks in the same order as the zlib reader, gives up on
// every failure (zlib then replays the run and decides), and at the end makes
// sure that the reference would have stopped in the same block and would have
// found nothing wrong in what it still held.
#include "png/codec/decode/idat_inflater.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/stream.h"
#include "png/chunk.h"
#include "png/codec/compression_session.h"
#include "png/codec/decode/zlib_block_header.h"
#include "png/crc.h"

#if PNGCANVAS_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace png {

namespace {

std::atomic<uint64_t> fast_inflate_fallbacks{0};

// Room for many rows per engine call, well inside the decoder's memory budget.
// Image data up to two of them fits one window of its own size: two windows
// would hold more than the image.
constexpr size_t kWindowSize = size_t{64} << 10;
// The farthest a deflate match reaches back.
constexpr size_t kHistorySize = size_t{32} << 10;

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

// The engine runs on raw deflate data, one block at a time: zlib judges each
// block's header before the engine may read it, and the engine is told that
// every block is the last, so that it stops at the block's end and the next
// header can be judged in turn. The zlib wrapper (header and Adler-32) is
// checked here.
struct IdatFastInflater::Engine {
  inflate_state state;
  uint32_t block_size = 0;  // bytes of the input block last read (after those kept in front)
  BlockHeaderJudge judge;
  bool in_block = false;    // inside a block zlib accepted; the engine stops at its end
  bool last_block = false;  // that block is the stream's last
  bool ended = false;       // the last block is done
  uint32_t adler = 1;       // Adler-32 of the image data produced
};

namespace {

// Bytes kept in front of the unread input when a new input block is read:
// the engine may hold up to eight of them in its bit buffer, and giving them
// back lets a header be judged from its first whole byte.
constexpr size_t kBytesBehind = 8;

// The input buffer: the bytes kept, and the zlib reader's largest read, but
// never more than the stream still holds (a small file needs little).
size_t InputBufferSize(const platform::TStream& stream) {
  const int64_t size = stream.Size(), position = stream.Position();
  const int64_t rest = size >= position ? size - position : int64_t{kInflateWorkBufferSize};
  return kBytesBehind + ISAL_DEF_MAX_HDR_SIZE +
         static_cast<size_t>(std::min<int64_t>(rest, int64_t{kInflateWorkBufferSize}));
}

size_t WindowSize(uint64_t image_bytes) {
  return static_cast<size_t>(image_bytes <= 2 * kWindowSize ? image_bytes : kWindowSize);
}

}  // namespace

IdatFastInflater::IdatFastInflater(platform::TStream& stream, const IdatRunPosition& start,
                                   uint64_t image_bytes)
    : engine_(std::make_unique<Engine>()),
      stream_(stream),
      position_(start),
      unproduced_(image_bytes),
      input_(InputBufferSize(stream)),
      window_size_(WindowSize(image_bytes)),
      windows_(image_bytes > window_size_ ? 2 * window_size_ : window_size_) {
  isal_inflate_init(&engine_->state);
  engine_->state.crc_flag = ISAL_DEFLATE;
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
// has not taken yet stay in front, and the few it holds in its bit buffer
// before them.
bool IdatFastInflater::ReadBlock() {
  while (stream_.Position() >= position_.payload_end) {
    if (!EnterNextChunk()) return false;
  }
  inflate_state& state = engine_->state;
  const uint32_t kept = state.avail_in;
  size_t behind = 0;
  if (state.next_in != nullptr) {
    behind = std::min(kBytesBehind, static_cast<size_t>(state.next_in - input_.data()));
    std::memmove(input_.data(), state.next_in - behind, behind + kept);
  }
  uint8_t* block = input_.data() + behind + kept;
  // The buffer's room is below the read only where the stream holds less.
  const auto room = static_cast<int64_t>(input_.size() - behind - kept);
  const int64_t want = std::min<int64_t>(
      {position_.payload_end - stream_.Position(), int64_t{kInflateWorkBufferSize}, room});
  const int64_t got = stream_.Read(block, want);
  if (got <= 0) return false;  // the input ends: partial rows are zlib's to store
  position_.running_crc = AccumulateCrc(position_.running_crc, block, got);
  int64_t skip = 0;
  if (!header_checked_) {
    // The two header bytes may come in separate chunks; the deflate data
    // starts right behind them.
    while (skip < got && header_have_ < 2) header_[header_have_++] = block[skip++];
    if (header_have_ == 2) {
      if (!PlainZlibHeader(header_[0], header_[1])) return false;
      header_checked_ = true;
    }
  }
  state.next_in = block + skip - kept;
  state.avail_in = kept + static_cast<uint32_t>(got - skip);
  engine_->block_size = static_cast<uint32_t>(got - skip);
  return true;
}

// At a block boundary: shows zlib the next header, then lets the engine read
// that header and no further (it may decode what is left of the header's last
// byte, too few bits for a header zlib has not seen but a fixed or stored
// one, whose rules the engine keeps), and tells it that the block is the last,
// so that it stops at the block's end. (Marking the header itself as the
// last block's would spare the extra call, but the engine then decodes the
// whole block on a slower path.)
IdatFastInflater::Opening IdatFastInflater::OpenBlock() {
  Engine& engine = *engine_;
  inflate_state& state = engine.state;
  if ((state.block_state != ISAL_BLOCK_NEW_HDR && state.block_state != ISAL_BLOCK_HDR) ||
      state.tmp_in_size != 0) {
    return Opening::GiveUp;  // a header begun where none was judged
  }
  state.block_state = ISAL_BLOCK_NEW_HDR;
  // Whole bytes in the bit buffer go back to the input, so that the engine
  // holds fewer than eight bits beyond the header's end.
  const int back = state.read_in_length / 8;
  if (back > 0) {
    if (state.next_in == nullptr || state.next_in - input_.data() < back) return Opening::GiveUp;
    state.next_in -= back;
    state.avail_in += static_cast<uint32_t>(back);
    state.read_in_length -= 8 * back;
    state.read_in &= (uint64_t{1} << state.read_in_length) - 1;
  }
  const BlockHeaderJudgement judgement =
      engine.judge.Judge(state.read_in, state.read_in_length, state.next_in, state.avail_in);
  if (judgement.verdict == BlockHeaderVerdict::Refused) return Opening::GiveUp;
  if (judgement.verdict == BlockHeaderVerdict::Unknown) return Opening::NeedInput;
  const auto held = static_cast<uint32_t>(state.read_in_length);
  const uint32_t need = judgement.bits > held ? (judgement.bits - held + 7) / 8 : 0;
  if (need > state.avail_in) return Opening::GiveUp;
  // No room for output, either: the call then costs little more than the
  // header's tables.
  const uint32_t rest = state.avail_in - need, room = state.avail_out;
  state.avail_in = need;
  state.avail_out = 0;
  const int result = isal_inflate(&state);
  state.avail_in += rest;
  state.avail_out = room;
  if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT && result != ISAL_OUT_OVERFLOW) {
    return Opening::GiveUp;
  }
  switch (state.block_state) {
    case ISAL_BLOCK_CODED:
    case ISAL_BLOCK_TYPE0:
      engine.last_block = state.bfinal != 0;
      state.bfinal = 1;
      engine.in_block = true;
      return Opening::Opened;
    case ISAL_BLOCK_INPUT_DONE:
    case ISAL_BLOCK_FINISH:  // the block was the last and ended in these bits
      engine.last_block = true;
      engine.in_block = true;
      return Opening::Opened;
    case ISAL_BLOCK_NEW_HDR:
    case ISAL_BLOCK_HDR:
      // The block ended in these bits; the next is judged in turn. Output
      // its codes made here waits in the engine for room (this call had
      // none) and would come out only after the next header is read, which
      // may take input the reference never reads: zlib decides such a run.
      return state.tmp_in_size == 0 && state.tmp_out_processed == state.tmp_out_valid
                 ? Opening::Opened
                 : Opening::GiveUp;
    default:
      return Opening::GiveUp;
  }
}

// The engine stopped at the end of an open block.
void IdatFastInflater::CloseBlock() {
  Engine& engine = *engine_;
  engine.in_block = false;
  if (engine.last_block) {
    engine.ended = true;
    return;
  }
  // Told the stream ends, the engine keeps no history for the next block:
  // it gets the last 32 KiB of output back (from this window and the one
  // before), as it keeps them between calls.
  inflate_state& state = engine.state;
  const uint8_t* window = Window(current_);
  const size_t produced = state.next_out >= window && state.next_out <= window + window_size_
                              ? static_cast<size_t>(state.next_out - window)
                              : window_fill_;
  const size_t kept = std::min(kHistorySize, produced + previous_fill_);
  const size_t from_previous = kept - std::min(kept, produced);
  std::memcpy(state.tmp_out_buffer, Window(current_ ^ 1) + previous_fill_ - from_previous,
              from_previous);
  std::memcpy(state.tmp_out_buffer + from_previous, window + produced - (kept - from_previous),
              kept - from_previous);
  state.tmp_out_valid = static_cast<int32_t>(kept);
  state.tmp_out_processed = static_cast<int32_t>(kept);
  state.block_state = ISAL_BLOCK_NEW_HDR;
  state.bfinal = 0;
}

// One move of the engine into its output: opens the next block or inflates
// in the open one. Stalled when it can go no further with the input it holds.
IdatFastInflater::Move IdatFastInflater::Advance() {
  Engine& engine = *engine_;
  inflate_state& state = engine.state;
  if (!engine.in_block) {
    switch (OpenBlock()) {
      case Opening::Opened:
        return Move::Progress;
      case Opening::NeedInput:
        return Move::Stalled;
      case Opening::GiveUp:
        return Move::GiveUp;
    }
  }
  const uint32_t in_before = state.avail_in, out_before = state.avail_out;
  const int result = isal_inflate(&state);
  if (result != ISAL_DECOMP_OK && result != ISAL_END_INPUT && result != ISAL_OUT_OVERFLOW) {
    return Move::GiveUp;  // a stream error
  }
  if (state.block_state == ISAL_BLOCK_FINISH) {
    CloseBlock();
    return Move::Progress;
  }
  if (state.avail_in == in_before && state.avail_out == out_before) return Move::Stalled;
  return Move::Progress;
}

// Inflates the next window of image data, never past the image's end. A
// block is read only when the engine can make no progress with what it holds
// (it keeps bits and output of its own), which is when zlib reads one too.
bool IdatFastInflater::Produce() {
  Engine& engine = *engine_;
  inflate_state& state = engine.state;
  // Windows take turns, so the one before stays whole for a block that ends
  // early in this one.
  if (window_fill_ > 0 && windows_.size() > window_size_) {
    previous_fill_ = window_fill_;
    current_ ^= 1;
  }
  uint8_t* out = Window(current_);
  const auto want = static_cast<uint32_t>(std::min<uint64_t>(window_size_, unproduced_));
  state.next_out = out;
  state.avail_out = want;
  while (state.avail_out > 0) {
    if (engine.ended) return false;  // the stream ended before the image
    const Move move = header_checked_ ? Advance() : Move::Stalled;
    if (move == Move::GiveUp) return false;
    if (move == Move::Stalled) {
      // Stuck with more in hand than the longest header, it will not go on.
      if (state.avail_in > ISAL_DEF_MAX_HDR_SIZE || !ReadBlock()) return false;
    }
  }
  engine.adler = isal_adler32(engine.adler, out, want);
  unproduced_ -= want;
  window_at_ = 0;
  window_fill_ = want;
  return true;
}

const uint8_t* IdatFastInflater::TakeInPlace(uint32_t count) {
  // Bytes that lie whole in a window are at most a window long, so the next
  // as many after them fill from the rest of this window and the other one:
  // this one is inflated into again only after that.
  if (gave_up_ || count == 0) return nullptr;
  if (window_at_ == window_fill_ && unproduced_ > 0 && !Produce()) {
    gave_up_ = true;
    return nullptr;
  }
  if (window_fill_ - window_at_ < count) return nullptr;
  const uint8_t* bytes = Window(current_) + window_at_;
  window_at_ += count;
  return bytes;
}

bool IdatFastInflater::Fill(uint8_t* target, uint32_t count) {
  if (gave_up_) return false;
  while (count > 0) {
    if (window_at_ == window_fill_ && (unproduced_ == 0 || !Produce())) return false;
    const auto n = static_cast<uint32_t>(std::min<size_t>(count, window_fill_ - window_at_));
    std::memcpy(target, Window(current_) + window_at_, n);
    window_at_ += n;
    target += n;
    count -= n;
  }
  return true;
}

// After the last block: its Adler-32, when all four bytes are in hand.
bool IdatFastInflater::TrailerHeld(uint32_t& adler) const {
  const inflate_state& state = engine_->state;
  const auto bits = static_cast<uint32_t>(state.read_in_length);
  const uint64_t buffered = state.read_in >> (bits % 8);  // from the next byte boundary
  uint8_t trailer[4] = {};
  uint32_t have = 0;
  for (; have < 4 && have < bits / 8; ++have) {
    trailer[have] = static_cast<uint8_t>(buffered >> (8 * have));
  }
  for (uint32_t i = 0; have < 4 && i < state.avail_in; ++i) trailer[have++] = state.next_in[i];
  adler = LoadBigEndian32(trailer);
  return have == 4;
}

bool IdatFastInflater::Finish() {
  Engine& engine = *engine_;
  inflate_state& state = engine.state;
  if (unproduced_ != 0 || window_at_ != window_fill_ || !header_checked_) return false;
  // Which block the reference ends in. It needs the one holding the end of
  // the last image byte's code, as the engine did; but it also reads the next
  // block whenever a row starts or goes on with no input byte left, though
  // its bits in hand might have done. The engine has decoded to here (at or
  // past that code's end): unless its stream ended in this block, leave at
  // least the last byte untouched, so the reference never ran out of it.
  const int64_t block_bits = int64_t{engine.block_size} * 8;
  const int64_t decoded_bits =
      block_bits - (int64_t{state.avail_in} + state.tmp_in_size) * 8 - state.read_in_length;
  if (decoded_bits <= 0) return false;
  uint32_t adler = 0;
  const bool stream_held = engine.ended && TrailerHeld(adler);
  if (!stream_held && decoded_bits > block_bits - 8) return false;
  // With its output full, zlib goes on decoding what it holds until a symbol
  // needs room (block headers, the end of the stream and its checksum on the
  // way); one byte of room makes the engine stop at the same symbol.
  uint8_t scratch = 0;
  state.next_out = &scratch;
  state.avail_out = 1;
  while (!engine.ended && state.avail_out > 0) {
    const Move move = Advance();
    if (move == Move::GiveUp) return false;
    if (move == Move::Stalled) break;  // zlib, too, would wait for input it is never given
  }
  // Behind the last block zlib checks the Adler-32 if it holds all of it.
  if (engine.ended && state.avail_out > 0 && TrailerHeld(adler) && adler != engine.adler) {
    return false;
  }
  // The rest of the payload counts into its CRC, as the zlib reader does it.
  while (stream_.Position() < position_.payload_end) {
    const int64_t want =
        std::min<int64_t>({position_.payload_end - stream_.Position(),
                           int64_t{kInflateWorkBufferSize}, static_cast<int64_t>(input_.size())});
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

const uint8_t* IdatFastInflater::TakeInPlace(uint32_t) {
  return nullptr;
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

IdatFastInflater::Opening IdatFastInflater::OpenBlock() {
  return Opening::GiveUp;
}

void IdatFastInflater::CloseBlock() {}

IdatFastInflater::Move IdatFastInflater::Advance() {
  return Move::GiveUp;
}

bool IdatFastInflater::TrailerHeld(uint32_t&) const {
  return false;
}

#endif

}  // namespace png

#include "png/codec/encode/segment_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>

#include "platform/cpu_count.h"
#include "platform/exception.h"
#include "platform/stream.h"
#include "png/codec/encode/idat_deflate.h"
#include "png/codec/zlib_stream.h"
#include "png/crc.h"
#include "png/image.h"
#include "png/invariant.h"

namespace png {

namespace {

// Segments of 512 KiB: measured on the real-image corpus at level 7, joined
// segments of this size came out between 1.2 % smaller and 0.07 % larger
// than one stream (a flush and a fresh block start per segment cost a few
// dozen bytes; the new block boundaries often fit the data better). At
// 256 KiB the worst was +0.2 %, at 128 KiB +1.3 %.
constexpr uint32_t kSegmentBytes = uint32_t{512} << 10;
// Below two segments a save stays one stream: nothing to share out.
constexpr uint64_t kMinSegmentedBytes = uint64_t{2} * kSegmentBytes;
// deflate looks back at most this far: the priming a segment needs.
constexpr uint32_t kDictionaryBytes = uint32_t{32} << 10;
// Above deflate's worst case (stored blocks) for a segment, its flush included.
constexpr uint32_t OutputBound(uint32_t input) {
  return input + input / 8 + input / 64 + 64;
}

// The two bytes zlib's deflate writes before its data at level (32 KiB
// window, no dictionary): the same header a one-stream save starts with.
void ZlibHeader(int level, uint8_t* out) {
  const uint32_t level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  uint32_t header = (Z_DEFLATED + ((15 - 8) << 4)) << 8 | level_flags << 6;
  header += 31 - header % 31;
  out[0] = static_cast<uint8_t>(header >> 8);
  out[1] = static_cast<uint8_t>(header);
}

}  // namespace

struct SegmentedDeflater::Segment {
  // The dictionary (the data just before the segment), then its data.
  UninitialisedBytes input;
  uint32_t dictionary = 0;
  uint32_t size = 0;
  bool last = false;
  UninitialisedBytes output;
  uint32_t output_size = 0;
  uint32_t adler = 1;
  int code = kZOk;
  bool done = false;  // under the mutex where helpers run
};

uint32_t DeflateSegmentBytes(uint64_t stream_bytes, int level) {
  // Stored blocks (level 0) cost a copy, nothing to share; and their sizes
  // follow zlib's buffers, which differ between one call and a stream.
  return level != 0 && stream_bytes >= kMinSegmentedBytes ? kSegmentBytes : 0;
}

uint32_t SegmentHelperCount(uint64_t segments, uint32_t helper_threads) {
  if (segments < 2 || !HelpersAllowed(helper_threads, true)) return 0;
  // Under auto, the CPUs no other task runs on: in a batch of a process per
  // CPU each save keeps to its own.
  const uint64_t wanted = helper_threads == kAutoHelperThreads
                              ? uint64_t{platform::FreeCpuCount()} - 1
                              : uint64_t{helper_threads};
  return static_cast<uint32_t>(std::min({wanted, segments - 1, uint64_t{64}}));
}

namespace {

// Deflates one segment with stream (started here on first use); leaves
// zlib's failure, if any, in its code.
void DeflateSegment(ZStream& stream, int level, const uint8_t* input, uint32_t dictionary,
                    uint32_t size, bool last, uint8_t* output, uint32_t capacity,
                    uint32_t& output_size, uint32_t& adler, int& code) {
  code = stream.Deflating() ? deflateReset(&stream.Record()) : stream.StartRawDeflate(level);
  if (code != Z_OK) return;
  z_stream& z = stream.Record();
  if (dictionary != 0) {
    code = deflateSetDictionary(&z, input, dictionary);
    if (code != Z_OK) return;
  }
  z.next_in = const_cast<Bytef*>(input + dictionary);
  z.avail_in = size;
  z.next_out = output;
  z.avail_out = capacity;
  code = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  // The bound leaves room to spare: all of it is done in one call.
  const bool complete = last ? code == Z_STREAM_END : code == Z_OK && z.avail_out != 0;
  if (!complete) {
    if (code >= 0) code = Z_BUF_ERROR;
    return;
  }
  code = Z_OK;
  output_size = capacity - z.avail_out;
  adler = static_cast<uint32_t>(adler32(1, input + dictionary, size));
}

}  // namespace

SegmentedDeflater::SegmentedDeflater(const TPNGObject& image, platform::TStream& stream, int level,
                                     uint32_t window, uint32_t segment_bytes, uint32_t helpers,
                                     bool place_off_caller)
    : image_(image),
      stream_(stream),
      level_(level),
      segment_bytes_(segment_bytes),
      slot_count_(helpers + 2) {
  PNG_INVARIANT(segment_bytes >= kDictionaryBytes && window >= 1);
  try {
    own_stream_ = std::make_unique<ZStream>();
    // Refuses a level zlib does not know before anything is written.
    const int start = own_stream_->StartRawDeflate(level);
    if (start != Z_OK) RaiseDeflateError(image_, start);
    window_.Allocate(window);
    if (helpers != 0) {
      // One slot fills while the others deflate or wait.
      slots_ = std::make_unique<Segment[]>(slot_count_);
      for (uint32_t i = 0; i < slot_count_; ++i) {
        slots_[i].input.Allocate(size_t{kDictionaryBytes} + segment_bytes);
        slots_[i].output.Allocate(OutputBound(segment_bytes));
      }
    }
  } catch (const std::bad_alloc&) {
    platform::Raise<platform::EOutOfMemory>(platform::kOutOfMemoryMessage);
  }
  uint8_t header[2];
  ZlibHeader(level, header);
  Put(header, 2);
  if (helpers == 0) {
    StreamAlone();
    return;
  }
  helpers_ = std::make_unique<HelperThread[]>(helpers);
  for (uint32_t i = 0; i < helpers; ++i) {
    // A thread the system does not give leaves its share to those that run.
    if (!helpers_[i].Start([this] { HelperLoop(); }, place_off_caller)) break;
    ++helper_count_;
  }
  threaded_ = helper_count_ != 0;
  if (threaded_) {
    BeginSegment();
    return;
  }
  slots_.reset();
  StreamAlone();
}

void SegmentedDeflater::StreamAlone() {
  try {
    dictionary_.Allocate(kDictionaryBytes);
  } catch (const std::bad_alloc&) {
    platform::Raise<platform::EOutOfMemory>(platform::kOutOfMemoryMessage);
  }
}

SegmentedDeflater::~SegmentedDeflater() {
  try {
    StopHelpers();
  } catch (...) {
    // Leaving already: what a helper raised is not told twice.
  }
}

SegmentedDeflater::Segment& SegmentedDeflater::SlotOf(uint64_t index) {
  return slots_[index % slot_count_];
}

void SegmentedDeflater::BeginSegment() {
  Segment& next = SlotOf(filling_);
  uint32_t dictionary = 0;
  if (filling_ != 0) {
    // The segment before is full (it is never shorter than the dictionary)
    // and only read while a helper deflates it; alone, it is this very slot.
    const Segment& before = SlotOf(filling_ - 1);
    dictionary = kDictionaryBytes;
    std::memmove(next.input.data(),
                 before.input.data() + before.dictionary + before.size - kDictionaryBytes,
                 kDictionaryBytes);
  }
  next.dictionary = dictionary;
  next.size = 0;
  next.last = false;
  next.done = false;
}

void SegmentedDeflater::Feed(const uint8_t* bytes, uint32_t count) {
  if (!threaded_) {
    Stream(bytes, count);
    return;
  }
  while (count > 0) {
    Segment& segment = SlotOf(filling_);
    const uint32_t take = std::min(count, segment_bytes_ - segment.size);
    std::memcpy(segment.input.data() + segment.dictionary + segment.size, bytes, take);
    segment.size += take;
    bytes += take;
    count -= take;
    if (segment.size == segment_bytes_) Submit(false);
  }
}

void SegmentedDeflater::Stream(const uint8_t* bytes, uint32_t count) {
  while (count > 0) {
    const auto take = static_cast<uint32_t>(
        std::min<uint64_t>(count, segment_bytes_ - streamed_ % segment_bytes_));
    adler_ = static_cast<uint32_t>(adler32(adler_, bytes, take));
    StreamStep(bytes, take, Z_NO_FLUSH);
    streamed_ += take;
    bytes += take;
    count -= take;
    if (streamed_ % segment_bytes_ == 0) {
      // The segment ends as a helper's would: flushed, then the stream
      // starts afresh, primed with the last 32 KiB it read.
      StreamStep(nullptr, 0, Z_SYNC_FLUSH);
      z_stream& z = own_stream_->Record();
      uInt length = kDictionaryBytes;
      int code = deflateGetDictionary(&z, dictionary_.data(), &length);
      if (code == Z_OK) code = deflateReset(&z);
      if (code == Z_OK) code = deflateSetDictionary(&z, dictionary_.data(), length);
      if (code != Z_OK) RaiseDeflateError(image_, code);
    }
  }
}

void SegmentedDeflater::StreamStep(const uint8_t* bytes, uint32_t count, int flush) {
  z_stream& z = own_stream_->Record();
  z.next_in = const_cast<Bytef*>(bytes);
  z.avail_in = count;
  const auto window = static_cast<uint32_t>(window_.size());
  for (;;) {
    z.next_out = window_.data() + window_used_;
    z.avail_out = window - window_used_;
    const int code = deflate(&z, flush);
    // Z_BUF_ERROR (no progress possible) ends the save: looping would never end.
    if (code < 0) RaiseDeflateError(image_, code);
    window_used_ = window - z.avail_out;
    if (window_used_ == window) {
      WriteIdatChunk(stream_, window_.data(), window);
      window_used_ = 0;
      continue;  // there may be more to come out
    }
    if (flush == Z_FINISH ? code == Z_STREAM_END : z.avail_in == 0) return;
  }
}

void SegmentedDeflater::Submit(bool last) {
  Segment& segment = SlotOf(filling_);
  segment.last = last;
  {
    const std::lock_guard lock(mutex_);
    ++submitted_;
  }
  work_ready_.notify_one();
  ++filling_;
  if (last) return;
  // The slot the next segment takes must be written out first; the segment
  // just handed over keeps its input, the next one's dictionary.
  while (filling_ - written_ >= slot_count_) WriteOldest();
  BeginSegment();
}

void SegmentedDeflater::WriteOldest() {
  Segment& segment = SlotOf(written_);
  {
    std::unique_lock lock(mutex_);
    while (!segment.done) {
      // Rather than wait, this thread deflates a segment no helper has begun.
      if (taken_ < submitted_) {
        Segment& spare = SlotOf(taken_++);
        lock.unlock();
        Deflate(spare, *own_stream_);
        lock.lock();
        continue;
      }
      work_done_.wait(lock);
    }
  }
  if (segment.code != Z_OK) RaiseDeflateError(image_, segment.code);
  Put(segment.output.data(), segment.output_size);
  adler_ = static_cast<uint32_t>(adler32_combine(adler_, segment.adler, segment.size));
  ++written_;
}

void SegmentedDeflater::Finish() {
  if (threaded_) {
    Submit(true);
    while (written_ < filling_) WriteOldest();
    StopHelpers();
  } else {
    StreamStep(nullptr, 0, Z_FINISH);
  }
  uint8_t trailer[4];
  StoreBigEndian32(trailer, adler_);
  Put(trailer, 4);
  if (window_used_ != 0) WriteIdatChunk(stream_, window_.data(), window_used_);
  window_used_ = 0;
}

void SegmentedDeflater::Put(const uint8_t* bytes, uint32_t count) {
  const auto window = static_cast<uint32_t>(window_.size());
  while (count > 0) {
    if (window_used_ == 0 && count >= window) {
      // A whole chunk at hand is written from where it is.
      WriteIdatChunk(stream_, bytes, window);
      bytes += window;
      count -= window;
      continue;
    }
    const uint32_t take = std::min(count, window - window_used_);
    std::memcpy(window_.data() + window_used_, bytes, take);
    window_used_ += take;
    bytes += take;
    count -= take;
    if (window_used_ == window) {
      WriteIdatChunk(stream_, window_.data(), window);
      window_used_ = 0;
    }
  }
}

void SegmentedDeflater::Deflate(Segment& segment, ZStream& stream) {
  uint32_t output_size = 0, adler = 1;
  int code = Z_OK;
  DeflateSegment(stream, level_, segment.input.data(), segment.dictionary, segment.size,
                 segment.last, segment.output.data(), static_cast<uint32_t>(segment.output.size()),
                 output_size, adler, code);
  {
    const std::lock_guard lock(mutex_);
    segment.output_size = output_size;
    segment.adler = adler;
    segment.code = code;
    segment.done = true;
  }
  work_done_.notify_all();
}

void SegmentedDeflater::HelperLoop() {
  ZStream stream;
  for (;;) {
    Segment* segment = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return closing_ || taken_ < submitted_; });
      if (closing_) return;  // done, or a save that failed: what is left is not needed
      segment = &SlotOf(taken_++);
    }
    Deflate(*segment, stream);
  }
}

void SegmentedDeflater::StopHelpers() {
  if (!helpers_) return;
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  // Every helper is joined before a failure one raised is told.
  std::exception_ptr failure;
  for (uint32_t i = 0; i < helper_count_; ++i) {
    try {
      helpers_[i].Join();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  helper_count_ = 0;
  helpers_.reset();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace png

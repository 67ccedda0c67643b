// Deflating a large save's data stream in segments, so that several cores
// compress it at once. Each segment is a raw deflate stream of its own,
// primed with the 32 KiB of data before it and ended on a byte boundary
// (a sync flush), so the segments join into one zlib stream; its Adler-32
// is combined from theirs. The segment size depends on the data stream's
// size alone, never on the threads: one thread writes the same bytes,
// segment after segment, as many do side by side.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "png/codec/compression_session.h"
#include "png/codec/helper_thread.h"

namespace platform {
class TStream;
}

namespace png {

class TPNGObject;
class ZStream;

// Segment size for a data stream of stream_bytes (filter-type bytes
// included) at level, or 0 when it is deflated as one stream, as smaller
// ones and level 0 are.
uint32_t DeflateSegmentBytes(uint64_t stream_bytes, int level);

// Helper threads a segmented save of segments segments starts under the
// image's helper_threads setting: under auto one less than the usable CPUs
// no other task is running on (the caller's thread gathers and filters),
// never more than the segments less one.
uint32_t SegmentHelperCount(uint64_t segments, uint32_t helper_threads);

class SegmentedDeflater {
 public:
  // Writes IDAT chunks of window bytes (the last one shorter) to stream;
  // image is the one whose errors are raised. Raises, before any byte is
  // written, when zlib refuses the level.
  SegmentedDeflater(const TPNGObject& image, platform::TStream& stream, int level, uint32_t window,
                    uint32_t segment_bytes, uint32_t helpers, bool place_off_caller);
  // Stops the helpers and waits for them: every path out of a save ends them.
  ~SegmentedDeflater();
  SegmentedDeflater(const SegmentedDeflater&) = delete;
  SegmentedDeflater& operator=(const SegmentedDeflater&) = delete;

  void Feed(const uint8_t* bytes, uint32_t count);
  // Deflates what is left and writes the last chunk.
  void Finish();

 private:
  struct Segment;

  Segment& SlotOf(uint64_t index);
  // Hands the segment being filled over (to a helper, or deflates it here
  // without one) and readies the next slot, writing out the segment that
  // held it first.
  void Submit(bool last);
  void BeginSegment();
  // Waits for the oldest segment not yet written and writes its bytes.
  void WriteOldest();
  void Put(const uint8_t* bytes, uint32_t count);  // into IDAT chunks
  // Without helpers: bytes go straight through this thread's stream, which
  // ends each segment as a helper would, so the output is the same.
  void Stream(const uint8_t* bytes, uint32_t count);
  void StreamStep(const uint8_t* bytes, uint32_t count, int flush);
  void StreamAlone();  // readies streaming: the priming buffer between segments
  // Deflates segment with stream and marks it done, under the mutex.
  void Deflate(Segment& segment, ZStream& stream);
  void HelperLoop();
  void StopHelpers();

  const TPNGObject& image_;
  platform::TStream& stream_;
  const int level_;
  const uint32_t segment_bytes_;
  const uint32_t slot_count_;
  std::unique_ptr<Segment[]> slots_;
  UninitialisedBytes window_;
  uint32_t window_used_ = 0;
  uint32_t adler_ = 1;
  uint64_t filling_ = 0;                 // index of the segment being filled
  uint64_t written_ = 0;                 // segments whose bytes are out
  std::unique_ptr<ZStream> own_stream_;  // deflates here where no helper runs
  uint64_t streamed_ = 0;                // without helpers: bytes fed so far
  UninitialisedBytes dictionary_;        // without helpers: the priming between segments

  // Shared with the helpers.
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable work_done_;
  uint64_t submitted_ = 0;  // segments handed over
  uint64_t taken_ = 0;      // segments a helper has begun
  bool closing_ = false;
  uint32_t helper_count_ = 0;
  bool threaded_ = false;                    // helpers run: set once they are started
  std::unique_ptr<HelperThread[]> helpers_;  // last: joined before the slots go
};

}  // namespace png

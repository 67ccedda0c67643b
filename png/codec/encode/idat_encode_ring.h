// Saving on two threads: a worker gathers and filters the scanlines into a
// small ring of row slots while the caller's thread deflates them and writes
// the IDAT chunks. Only memory is shared: the stream and the zlib stream are
// touched by the caller's thread alone, and the worker reads only the pixel
// store and writes only its own buffers and the ring. The rows come out in
// the order, and with the bytes, of the one-thread loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "png/codec/compression_session.h"
#include "png/codec/encode/idat_encode_rows.h"
#include "png/codec/helper_thread.h"
#include "png/codec/progress_count.h"
#include "png/codec_settings.h"

namespace png {

// Slots of the ring for a save of scanlines rows of at most scanline_bytes,
// stream_bytes in all (filter-type bytes included), or 0 when the save should
// stay on one thread: rows too long for a small ring, or the image's
// helper_threads setting says so (under auto: too small to pay, or fewer
// than two usable CPUs).
uint32_t EncodeRingSlots(uint64_t stream_bytes, uint64_t scanlines, uint32_t scanline_bytes,
                         uint32_t helper_threads);

class FilteredRowRing {
 public:
  // Fills row with the next scanline, false when none is left.
  using Producer = std::function<bool(FilteredRow& row)>;

  // Raises std::bad_alloc.
  FilteredRowRing(uint32_t slots, uint32_t slot_bytes);
  // Stops the worker and waits for it: every path out of a save ends it.
  ~FilteredRowRing();
  FilteredRowRing(const FilteredRowRing&) = delete;
  FilteredRowRing& operator=(const FilteredRowRing&) = delete;

  // Makes the first row here, so that deflate has work while the thread
  // starts, then runs produce on a worker thread until it returns false
  // (moved off this core first with place_off_caller). Where no thread can
  // be made, Next makes each row on the caller's thread instead. Returns
  // whether a worker runs.
  bool Start(Producer produce, bool place_off_caller);

  // Caller's thread. The next row, waiting for the worker if need be; nullptr
  // once there are no more (all given, or the worker failed: Join says which).
  const FilteredRow* Next();
  // The row Next gave is done with; its slot may be filled again.
  void Release();
  // After Next gave nullptr: waits for the worker to end and raises what it
  // raised, if anything.
  void Join();

 private:
  struct Slot {
    FilteredRow row;
    bool end = false;  // no row here: the producer's last word
  };

  void Run();
  bool FillSlot(Slot& slot);

  const uint32_t slots_;
  const uint32_t slot_bytes_;
  UninitialisedBytes bytes_;
  std::unique_ptr<Slot[]> slot_table_;
  Producer produce_;
  bool threaded_ = false;
  uint64_t taken_ = 0;  // caller: rows Next has given
  // The worker fills, the caller reads, a batch of a quarter of the ring at
  // a time; a full ring waits until three quarters of it are free.
  RingCounts counts_;
  HelperThread worker_;  // last: joined before the ring goes
};

}  // namespace png

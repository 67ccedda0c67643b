// Saving on two threads: a worker gathers and filters the scanlines into a
// small ring of row slots while the caller's thread deflates them and writes
// the IDAT chunks. Only memory is shared: the stream and the zlib stream are
// touched by the caller's thread alone, and the worker reads only the pixel
// store and writes only its own buffers and the ring. The rows come out in
// the order, and with the bytes, of the one-thread loop.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

#include "png/codec/compression_session.h"
#include "png/codec/idat_encode_rows.h"
#include "png/codec/progress_count.h"

namespace png {

// When a save hands its row work to a worker: only where the image is large
// enough to pay for the thread (Auto), or, for tests and benchmarks, never,
// always, or always trying while every thread start fails.
enum class EncodeWorkerMode : uint8_t { Auto, Never, Always, StartFails };
void SetEncodeWorkerMode(EncodeWorkerMode mode);
EncodeWorkerMode GetEncodeWorkerMode();

// Slots of the ring for a save of scanlines rows of at most scanline_bytes,
// stream_bytes in all (filter-type bytes included), or 0 when the save should
// stay on one thread: too small to pay, rows too long for a small ring, one
// core, or the mode says so.
uint32_t EncodeRingSlots(uint64_t stream_bytes, uint64_t scanlines, uint32_t scanline_bytes);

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
  // starts, then runs produce on a worker thread until it returns false.
  // Where no thread can be made, Next makes each row on the caller's thread
  // instead. Returns whether a worker runs.
  bool Start(Producer produce);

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
  Slot* WaitForFreeSlot();
  void PublishFilled();
  void PublishFreed();

  const uint32_t slots_;
  const uint32_t slot_bytes_;
  const uint32_t batch_;   // rows each side hands over at once
  const uint32_t refill_;  // a full ring waits until this many slots are free
  UninitialisedBytes bytes_;
  std::unique_ptr<Slot[]> slot_table_;
  Producer produce_;
  std::thread worker_;
  bool threaded_ = false;
  std::exception_ptr failure_;  // written by the worker, read after the join

  // Counts of rows the worker has filled and the caller has freed, each on a
  // cache line of its own (each written by one side only).
  alignas(64) ProgressCount filled_;
  alignas(64) ProgressCount freed_;
  std::atomic<bool> stopping_{false};
  // Each side's own counts: what it has done, published, and last seen of
  // the other side.
  alignas(64) uint64_t made_ = 0;  // worker
  uint64_t made_published_ = 0;
  uint64_t freed_seen_ = 0;
  alignas(64) uint64_t taken_ = 0;  // caller
  uint64_t taken_published_ = 0;
  uint64_t filled_seen_ = 0;
};

}  // namespace png

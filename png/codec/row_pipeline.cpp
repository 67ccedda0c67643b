#include "png/codec/row_pipeline.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "png/codec/adam7.h"
#include "png/codec/filters.h"
#include "png/codec/helper_thread.h"
#include "png/codec/idat_inflater.h"
#include "png/codec/progress_count.h"
#include "png/pixel_layout.h"

namespace png {

namespace {

// Below this many filtered bytes to unfilter, a decode is over too soon for
// a second thread to pay for its start (tens of microseconds).
constexpr uint64_t kMinWorkerBytes = uint64_t{256} << 10;
// The ring: room for several of the fast engine's 64 KiB windows, so that
// the inflating side runs a window or more ahead of the worker, and both
// keep busy; within a small part of the decoder's memory budget.
constexpr size_t kRingBytes = size_t{256} << 10;
// The rows being undone (up to four), their prior row, and one to fill.
constexpr size_t kMinRingRows = 6;
// Longer rows are decoded on one thread, keeping the ring under 512 KiB.
constexpr uint64_t kMaxWorkerRowBytes = uint64_t{80} << 10;

// The filtered rows of the image data in the order the stream holds them:
// top to bottom, or pass by pass for Adam7 (passes without bytes skipped).
class RowSequence {
 public:
  RowSequence(const PixelLayout& layout, bool adam7, int64_t stored_rows)
      : layout_(&layout), adam7_(adam7), stored_rows_(stored_rows) {}

  // Steps to the next row; false past the last one.
  bool Next() {
    if (!adam7_) {
      bytes = layout_->scanline_bytes;
      first_of_pass = y < 0;
      return ++y < int64_t{layout_->height};
    }
    if (pass > 7) return false;
    if (pass > 0) {
      y += Adam7Passes[static_cast<size_t>(pass - 1)].row_step;
      first_of_pass = false;
      if (y < int64_t{layout_->height}) return true;
    }
    while (++pass <= 7) {
      const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
      bytes = layout_->pass_scanline_bytes[static_cast<size_t>(pass - 1)];
      if (bytes == 0 || p.starting_row >= layout_->height) continue;
      y = p.starting_row;
      first_of_pass = true;
      return true;
    }
    return false;
  }

  bool stored() const { return y < stored_rows_; }

  int pass = 0;  // 1 to 7; 0 for rows of a non-interlaced image
  int64_t y = -1;
  uint32_t bytes = 0;  // data bytes, after the filter-type byte
  bool first_of_pass = false;

 private:
  const PixelLayout* layout_;
  bool adam7_;
  int64_t stored_rows_;
};

// Filtered rows handed from the inflating thread to the worker. Row n (counting
// stored rows only) lives in slot n % slots until the worker has finished row
// n + 1, which reads it as its prior row. The sides hand rows over in batches
// of about 16 KiB.
class RowRing {
 public:
  RowRing(size_t slots, size_t slot_bytes)
      : counts(slots, std::max<size_t>(1, kBatchBytes / slot_bytes), 1, 1),
        slots_(slots),
        slot_bytes_(slot_bytes),
        rows_(slots * slot_bytes),
        zero_row_(slot_bytes) {}

  uint8_t* Slot(uint64_t n) { return rows_.data() + (n % slots_) * slot_bytes_; }
  const uint8_t* ZeroRow() const { return zero_row_.data(); }

  RingCounts counts;

 private:
  static constexpr size_t kBatchBytes = size_t{16} << 10;

  const size_t slots_;
  const size_t slot_bytes_;
  std::vector<uint8_t> rows_;
  std::vector<uint8_t> zero_row_;  // the prior row of each pass's first row
};

void StoreRow(const RowPipelineJob& job, const RowSequence& row, const uint8_t* data) {
  uint8_t* pixel_row = job.layout->StoreRow(job.pixel_rows, row.y);
  uint8_t* alpha_row = job.alpha_plane ? job.layout->AlphaRow(job.alpha_plane, row.y) : nullptr;
  if (job.adam7) {
    job.pass_store(job.context, row.pass, data, pixel_row, alpha_row);
  } else {
    job.store(job.context, data, pixel_row, alpha_row);
  }
}

// The worker: undoes the filters of the stored rows in order and stores them.
// A Paeth row with stored rows of the same pass behind it goes through the
// widest kernel there is for it: four rows at once, or two.
void UnfilterAndStore(const RowPipelineJob& job, RowRing& ring) {
  RingCounts& counts = ring.counts;
  const UnfilterKernels& kernels = *job.kernels;
  const size_t widest = kernels.paeth_quad ? 4 : kernels.paeth_pair ? 2 : 1;
  RowSequence row(*job.layout, job.adam7, job.stored_rows);
  const uint8_t* prior = ring.ZeroRow();
  uint64_t n = 0;
  for (bool more = row.Next(); more;) {
    if (!row.stored()) {  // past the row limit: the pass's later rows are inflated only
      more = row.Next();
      continue;
    }
    if (row.first_of_pass) prior = ring.ZeroRow();
    if (!counts.WaitFilled(n + 1)) return;
    std::array<RowSequence, 4> group = {row, row, row, row};
    size_t count = 1;
    if (ring.Slot(n)[0] == 4 && widest > 1) {
      size_t fit = 1;
      for (RowSequence probe = row;
           fit < widest && probe.Next() && probe.stored() && !probe.first_of_pass;) {
        group[fit++] = probe;
      }
      count = fit >= 4 ? 4 : fit >= 2 ? 2 : 1;
    }
    if (!counts.WaitFilled(n + count)) return;
    std::array<uint8_t*, 4> rows{};
    std::array<uint8_t, 4> types{};
    for (size_t i = 0; i < count; ++i) {
      types[i] = ring.Slot(n + i)[0];
      rows[i] = ring.Slot(n + i) + 1;
    }
    if (count == 4) {
      kernels.RunFour(types.data(), rows.data(), prior + 1, row.bytes);
    } else if (count == 2) {
      kernels.RunTwo(types[0], rows[0], types[1], rows[1], prior + 1, row.bytes);
    } else {
      kernels.Run(types[0], rows[0], prior + 1, row.bytes);
    }
    for (size_t i = 0; i < count; ++i) StoreRow(job, group[i], rows[i]);
    n += count;
    counts.Released(n);
    prior = rows[count - 1] - 1;
    row = group[count - 1];
    more = row.Next();
  }
}

// Ends the worker on every way out: unless it was given all its rows and
// joined already, the ring is closed first, so that it stops at its next wait.
class WorkerGuard {
 public:
  WorkerGuard(HelperThread& worker, RowRing& ring) : worker_(worker), ring_(ring) {}
  ~WorkerGuard() {
    if (!worker_.Running()) return;
    ring_.counts.Close();
    try {
      worker_.Join();
    } catch (...) {
      // Leaving already (an error, or a run zlib replays): the worker's
      // raise is not told twice.
    }
  }
  WorkerGuard(const WorkerGuard&) = delete;
  WorkerGuard& operator=(const WorkerGuard&) = delete;
  // Waits for the worker to end; raises what it raised.
  void Finish() {
    if (worker_.Running()) worker_.Join();
  }

 private:
  HelperThread& worker_;
  RowRing& ring_;
};

uint64_t LargestRowBytes(const PixelLayout& layout, bool adam7) {
  if (!adam7) return uint64_t{layout.scanline_bytes} + 1;
  return uint64_t{*std::max_element(layout.pass_scanline_bytes.begin(),
                                    layout.pass_scanline_bytes.end())} +
         1;
}

bool WorthAWorker(const RowPipelineJob& job, uint64_t row_bytes) {
  // Rows of one byte per pixel or less (palette, grey) unfilter and store
  // faster than they inflate: handing them over costs more than it saves,
  // except in Adam7 images, whose pass rows are stored pixel by pixel.
  const bool costly_rows = job.adam7 || job.layout->filter_distance >= 2;
  const uint64_t rows = static_cast<uint64_t>(std::max<int64_t>(job.stored_rows, 0));
  return costly_rows && row_bytes * rows >= kMinWorkerBytes && row_bytes <= kMaxWorkerRowBytes;
}

}  // namespace

uint64_t StoredRowTotal(const PixelLayout& layout, bool adam7, int64_t stored_rows) {
  const int64_t rows = std::clamp<int64_t>(stored_rows, 0, layout.height);
  if (!adam7) return static_cast<uint64_t>(rows);
  uint64_t total = 0;
  for (int pass = 1; pass <= 7; ++pass) {
    if (layout.pass_scanline_bytes[static_cast<size_t>(pass - 1)] == 0) continue;
    total += static_cast<uint64_t>(Adam7PassHeight(rows, pass));
  }
  return total;
}

PipelineOutcome DecodeRowsOnTwoThreads(const RowPipelineJob& job, IdatFastInflater& inflater) {
  const uint64_t row_bytes = LargestRowBytes(*job.layout, job.adam7);
  if (!HelpersAllowed(job.helper_threads, WorthAWorker(job, row_bytes))) {
    return PipelineOutcome::NotStarted;
  }
  const size_t slot_bytes = static_cast<size_t>(row_bytes);
  RowRing ring(std::max(kRingBytes / slot_bytes, kMinRingRows), slot_bytes);
  std::vector<uint8_t> unstored(slot_bytes);  // rows past the row limit: inflated only
  HelperThread worker;
  const bool started = worker.Start(
      [&job, &ring] {
        try {
          UnfilterAndStore(job, ring);
        } catch (...) {
          ring.counts.Close();  // the inflating side stops waiting for room
          throw;
        }
      },
      job.place_helper);
  if (!started) return PipelineOutcome::NotStarted;
  WorkerGuard guard(worker, ring);
  RingCounts& counts = ring.counts;
  const uint64_t to_store = StoredRowTotal(*job.layout, job.adam7, job.stored_rows);
  RowSequence row(*job.layout, job.adam7, job.stored_rows);
  uint64_t n = 0;
  if (to_store == 0) guard.Finish();
  while (row.Next()) {
    const uint32_t count = row.bytes + 1;
    if (!row.stored()) {
      if (!inflater.Fill(unstored.data(), count)) return PipelineOutcome::GaveUp;
      continue;
    }
    // Closed only by a worker that failed: its raise comes out of Finish.
    if (!counts.WaitForRoom()) break;
    if (!inflater.Fill(ring.Slot(n), count)) return PipelineOutcome::GaveUp;
    counts.Produced();
    if (++n == to_store) {
      // The rest is inflated and checked only: the worker's part is done.
      counts.PublishProduced();
      guard.Finish();
      if (job.limit_watch) job.limit_watch->AllStored();
    }
  }
  guard.Finish();
  return PipelineOutcome::Decoded;
}

}  // namespace png

#include "png/codec/decode/image_data_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/cpu_count.h"
#include "platform/stream.h"
#include "png/codec/decode/row_source.h"
#include "png/codec/decode/unfilter.h"
#include "png/codec/helper_thread.h"
#include "png/codec/progress_count.h"
#include "png/codec/row_order.h"
#include "png/color_kind.h"
#include "png/invariant.h"
#include "png/pixel_layout.h"

namespace png {

namespace {

// No image stores fewer filtered bytes with a worker under auto (see
// DecodeWorkerPays).
constexpr uint64_t kMinWorkerBytes = uint64_t{256} << 10;
// The ring: room for several of the fast engine's 64 KiB windows, so that
// the inflating side runs a window or more ahead of the worker, and both
// keep busy; within a small part of the decoder's memory budget.
constexpr size_t kRingBytes = size_t{256} << 10;
// The rows being undone (up to four), their prior row, and one to fill.
constexpr size_t kMinRingRows = 6;

// Where a row goes in the store.
struct StorePlace {
  int64_t y = 0;
  int pass = 0;
};

void StoreRow(const DecodeJob& job, StorePlace row, const uint8_t* data) {
  uint8_t* pixel_row = job.layout->StoreRow(job.pixel_rows, row.y);
  uint8_t* alpha_row = job.alpha_plane ? job.layout->AlphaRow(job.alpha_plane, row.y) : nullptr;
  if (job.adam7) {
    job.pass_store(job.context, row.pass, data, pixel_row, alpha_row);
  } else {
    job.store(job.context, data, pixel_row, alpha_row);
  }
}

void StoreRow(const DecodeJob& job, const RowSequence& row, const uint8_t* data) {
  StoreRow(job, StorePlace{row.y, row.pass}, data);
}

// The one loop: every row of the image data in stream order, from the
// source into what rows gives to fill. A row cut short by the end of the
// input is the last of its pass: an interlaced image asks for the next pass
// all the same, as a reader that knows nothing of the end does.
template <class Rows>
DecodeOutcome TakeRows(const DecodeJob& job, RowSource& source, Rows& rows) {
  RowSequence row(*job.layout, job.adam7, job.stored_rows);
  for (bool more = row.Next(); more;) {
    const bool stored = row.stored();  // rows past the limit are inflated and checked only
    if constexpr (Rows::kTakesInPlace) {
      if (stored) {
        if (const uint8_t* in_place = source.TakeInPlace(row.bytes + 1)) {
          rows.TakeInPlace(row, in_place);
          more = row.Next();
          continue;
        }
      }
    }
    uint8_t* target = stored ? rows.Target(row) : rows.Scratch();
    if (target == nullptr) break;
    const int64_t delivered = source.Fill(target, row.bytes + 1);
    if (delivered < 0) return DecodeOutcome::GaveUp;
    if (delivered == 0) {  // the rest keeps its zero bytes
      more = row.NextPass();
      continue;
    }
    if (stored) {
      // The bytes that never came count as zero, not as what the buffer held.
      if (delivered < int64_t{row.bytes} + 1) {
        std::memset(target + delivered, 0, static_cast<size_t>(row.bytes + 1 - delivered));
      }
      rows.Take(row);
    }
    more = row.Next();
  }
  return DecodeOutcome::Decoded;
}

// TakeRows, then the rows taken but not yet stored are stored (Finish), on a
// raise too: the rows before the failing one are in the store as they would
// be without waiting. A run given up is replayed from its start: what waits
// is dropped.
template <class Rows>
DecodeOutcome TakeRowsAndFinish(const DecodeJob& job, RowSource& source, Rows& rows) {
  DecodeOutcome outcome = DecodeOutcome::Decoded;
  try {
    outcome = TakeRows(job, source, rows);
  } catch (...) {
    rows.Finish();
    throw;
  }
  if (outcome == DecodeOutcome::Decoded) rows.Finish();
  return outcome;
}

// One thread: each row is undone against the one before and stored at once,
// except that consecutive Paeth rows wait for the next ones, up to the widest
// kernel there is for them (four rows or two undone in one pass). A row with
// filter None that lies whole in the source's memory is stored from there,
// and is the next row's prior row from there too: it is never copied.
class RowsHere {
 public:
  static constexpr bool kTakesInPlace = true;

  explicit RowsHere(const DecodeJob& job)
      : job_(job),
        widest_(job.kernels->paeth_quad   ? 4
                : job.kernels->paeth_pair ? 2
                                          : 1),
        buffer_bytes_(static_cast<size_t>(LargestRowBytes(*job.layout, job.adam7))),
        buffers_((widest_ + 1) * buffer_bytes_) {}

  uint8_t* Target(const RowSequence& row) {
    if (row.first_of_pass) {
      Finish();
      ZeroPrior(row);
    }
    return Buffer(next_ + waiting_);
  }
  uint8_t* Scratch() {
    Finish();
    return Buffer(next_);
  }
  void Take(const RowSequence& row) {
    waiting_rows_[waiting_++] = StorePlace{row.y, row.pass};
    row_bytes_ = row.bytes;
    const uint8_t* data = Buffer(next_ + waiting_ - 1);
    // A prior row in the source's memory lasts only until the next row is
    // taken, so the row after it is undone at once.
    const bool waits = data[0] == static_cast<uint8_t>(RowFilter::Paeth) && !prior_in_place_;
    if (!waits || waiting_ == widest_) Finish();
  }
  // in_place: the row's bytes where the source holds them, until the next
  // row has been taken.
  void TakeInPlace(const RowSequence& row, const uint8_t* in_place) {
    if (in_place[0] != static_cast<uint8_t>(RowFilter::None)) {
      std::memcpy(Target(row), in_place, row.bytes + 1);
      Take(row);
      return;
    }
    Finish();
    Store(StorePlace{row.y, row.pass}, in_place + 1);
    prior_ = in_place;
    prior_in_place_ = true;
  }
  // Undoes and stores the rows that wait, in order: before a row that may
  // not wait, and on the way out (TakeRowsAndFinish).
  void Finish() {
    size_t done = 0;
    while (done < waiting_) {
      std::array<uint8_t*, 4> rows{};
      std::array<uint8_t, 4> types{};
      const size_t count = waiting_ - done >= 4 && widest_ >= 4   ? 4
                           : waiting_ - done >= 2 && widest_ >= 2 ? 2
                                                                  : 1;
      for (size_t i = 0; i < count; ++i) {
        uint8_t* data = Buffer(next_ + done + i);
        types[i] = data[0];
        rows[i] = data + 1;
      }
      job_.kernels->RunGroup(count, types.data(), rows.data(), prior_ + 1, row_bytes_);
      for (size_t i = 0; i < count; ++i) Store(waiting_rows_[done + i], rows[i]);
      prior_ = rows[count - 1] - 1;
      prior_in_place_ = false;
      done += count;
    }
    next_ = Wrap(next_ + waiting_);
    waiting_ = 0;
  }

 private:
  // Buffer n of the ring, n counting on past the last by at most a round
  // (no division: a small image's rows are cheap enough for one to show).
  size_t Wrap(size_t n) const { return n > widest_ ? n - (widest_ + 1) : n; }
  uint8_t* Buffer(size_t n) { return buffers_.data() + Wrap(n) * buffer_bytes_; }
  void Store(StorePlace row, const uint8_t* data) {
    StoreRow(job_, row, data);
    if (job_.limit_watch) job_.limit_watch->RowStored();
  }
  // The first row of every pass sees an all-zero prior row: the buffer before
  // the next one to fill, which no waiting row is in (nothing waits here).
  void ZeroPrior(const RowSequence& row) {
    uint8_t* zero = Buffer(next_ + widest_);  // the one before next_
    std::fill_n(zero, row.bytes + 1, uint8_t{0});
    prior_ = zero;
    prior_in_place_ = false;
  }

  const DecodeJob& job_;
  const size_t widest_;
  // The prior row's buffer (when it is one), then the rows that wait, in
  // order from next_ on: widest_ + 1 of them.
  const size_t buffer_bytes_;
  std::vector<uint8_t> buffers_;  // one allocation: a small image's decode makes few
  size_t next_ = 0;
  size_t waiting_ = 0;
  std::array<StorePlace, 4> waiting_rows_{};
  uint32_t row_bytes_ = 0;  // of the waiting rows: one pass's
  const uint8_t* prior_ = nullptr;
  bool prior_in_place_ = false;
};

// Filtered rows handed from the caller's thread to the worker. Row n (counting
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

// The worker: undoes the filters of the stored rows in order and stores them,
// until the ring holds no more. A Paeth row with stored rows of the same pass
// behind it goes through the widest kernel there is for it: four rows at
// once, or two.
void UnfilterAndStore(const DecodeJob& job, RowRing& ring) {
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
    // Where the rows end early, the group is what there is.
    while (count > 1 && !counts.WaitFilled(n + count)) count /= 2;
    std::array<uint8_t*, 4> rows{};
    std::array<uint8_t, 4> types{};
    for (size_t i = 0; i < count; ++i) {
      types[i] = ring.Slot(n + i)[0];
      rows[i] = ring.Slot(n + i) + 1;
    }
    kernels.RunGroup(count, types.data(), rows.data(), prior + 1, row.bytes);
    for (size_t i = 0; i < count; ++i) StoreRow(job, group[i], rows[i]);
    n += count;
    counts.Released(n);
    prior = rows[count - 1] - 1;
    row = group[count - 1];
    more = row.Next();
  }
}

// Two threads: the caller fills the ring's slots, the worker takes them.
class RowsToWorker {
 public:
  // The worker reads its rows from the ring while the source goes on.
  static constexpr bool kTakesInPlace = false;

  RowsToWorker(const DecodeJob& job, RowRing& ring, HelperThread& worker)
      : job_(job),
        ring_(ring),
        worker_(worker),
        unstored_(LargestRowBytes(*job.layout, job.adam7)),
        to_store_(StoredRowTotal(*job.layout, job.adam7, job.stored_rows)) {}
  // Ends the worker on every way out: unless it has stored its rows and been
  // joined already, the ring is closed first, so that it stops at its next
  // wait. Its raise is not told twice: the way out is an error already, or a
  // run zlib replays.
  ~RowsToWorker() {
    if (!worker_.Running()) return;
    ring_.counts.Close();
    try {
      worker_.Join();
    } catch (...) {
    }
  }
  RowsToWorker(const RowsToWorker&) = delete;
  RowsToWorker& operator=(const RowsToWorker&) = delete;

  // Null once a worker that failed has closed the ring.
  uint8_t* Target(const RowSequence&) {
    return ring_.counts.WaitForRoom() ? ring_.Slot(ring_.counts.produced()) : nullptr;
  }
  uint8_t* Scratch() { return unstored_.data(); }
  void Take(const RowSequence&) {
    ring_.counts.Produced();
    if (ring_.counts.produced() == to_store_) {
      // The rest is inflated and checked only: the worker's part is done.
      Finish();
      if (job_.limit_watch) job_.limit_watch->AllStored();
    }
  }
  // The worker stores every row handed over, then ends; raises what it raised.
  void Finish() {
    if (!worker_.Running()) return;
    ring_.counts.EndFilling();
    worker_.Join();
  }

 private:
  const DecodeJob& job_;
  RowRing& ring_;
  HelperThread& worker_;
  std::vector<uint8_t> unstored_;
  const uint64_t to_store_;
};

WorkerCase CaseOf(const DecodeJob& job) {
  WorkerCase c;
  c.pixel_bytes = job.layout->filter_distance;
  c.bit_depth = job.layout->bit_depth;
  c.palette = job.layout->color == ColorKind::Palette;
  c.row_bytes = LargestRowBytes(*job.layout, job.adam7);
  c.stored_bytes = c.row_bytes * static_cast<uint64_t>(std::max<int64_t>(job.stored_rows, 0));
  c.image_bytes = FilteredImageBytes(*job.layout, job.adam7);
  c.top_rows_only = job.stored_rows < int64_t{job.layout->height};
  // Below the smallest size the rule takes, the system is not asked (an icon
  // decodes in microseconds).
  if (c.stored_bytes < kMinWorkerBytes) return c;
  const int64_t size = job.data_stream ? job.data_stream->Size() : -1;
  c.data_bytes = size > job.data_start ? static_cast<uint64_t>(size - job.data_start) : 0;
  c.free_cpus = platform::UsableCpuCount();
  return c;
}

DecodeOutcome DecodeWithWorker(const DecodeJob& job, RowSource& source, HelperThread& worker,
                               RowRing& ring) {
  RowsToWorker rows(job, ring, worker);
  if (StoredRowTotal(*job.layout, job.adam7, job.stored_rows) == 0) rows.Finish();
  // A raise of the worker's, on an earlier row, comes out instead of the one
  // that ends the loop.
  return TakeRowsAndFinish(job, source, rows);
}

}  // namespace

// Worker on against off, whole decodes (bench/decode_bench --worker, --auto),
// 2 CPUs and 15; r is filtered bytes per compressed byte:
//   RGB/RGBA/GA 8 photos >= 256 KiB, r 2-3          1.04-1.49 (256 x 256 RGBA 1.04)
//   RGB/RGBA/GA 8 < 3 MiB, r 11-18, Paeth rows      1.06-1.44 (2158 x 178 RGB 1.3-1.4)
//   the same, Up and None rows                      0.89-0.96 (935 x 534 RGBA)
//   RGB/RGBA 8 flat drawings < 3 MiB, r 50-210      0.77-1.2 (transparency-300 0.87)
//   RGB/RGBA 8 >= 3 MiB, r 17-76                    1.07-2.1; r 154-211: 0.97-1.19
//   RGBA/RGB 16 photos, r 1-5                       1.00-1.27
//   RGBA/GA 16 screenshots, r 11-23                 0.86-0.98 (256 x 256 RGBA16 0.86)
//   grey 16 screenshot, 2 MiB, r 14                 1.32-1.55 (one file: given up)
//   grey 8 photos and gradients >= 256 KiB, r 1-3   1.03-1.32
//   palette 8 (photos, screenshots, Adam7 or not)   0.74-1.12, mostly below 1
//   anything below 256 KiB                          0.06-1.01
// The command (top 192 rows stored, the helper placed off the caller's core),
// 2 CPUs: 0.7-2.4 MiB stored, r 11-76: 0.94-0.97; 2.4 MiB, r 7: 1.07.
// On one CPU the worker shares the caller's core: 0.06-0.96 everywhere; so
// it does where other processes keep the other CPUs busy (a batch).
bool DecodeWorkerPays(const WorkerCase& c) {
  constexpr uint64_t KiB = 1024, MiB = KiB * KiB;
  if (c.free_cpus < 2 || c.pixel_bytes == 0) return false;
  // Longer rows are decoded on one thread, keeping the ring under 512 KiB.
  if (c.row_bytes > 80 * KiB) return false;
  // Palette indices and rows below a byte per pixel store faster than they
  // inflate: handing them over costs more than it saves.
  if (c.palette || c.bit_depth < 8) return false;
  // Filtered bytes per compressed byte; a stream that cannot tell counts as
  // photo-like data, the case the worker was made for.
  const uint64_t ratio = c.data_bytes == 0 ? 1 : c.image_bytes / c.data_bytes;
  // The top rows of a compressible image may well be its flattest part.
  if (c.top_rows_only && ratio > 8) return false;
  if (c.bit_depth == 16 && c.pixel_bytes >= 4) {
    // Wide 16-bit samples: the store is cheap per byte, so only data that is
    // slow to inflate gains.
    return c.stored_bytes >= 512 * KiB && ratio <= 8;
  }
  if (c.pixel_bytes == 1) return c.stored_bytes >= kMinWorkerBytes && ratio <= 3;  // grey 8
  // 8-bit grey+alpha, RGB, RGBA and grey 16. Compressible data inflates so
  // fast that what the worker takes over decides, and that is the rows'
  // filters (Paeth costs, Up and None hardly), unknown until they inflate:
  // only large images gain whatever their filters.
  return c.stored_bytes >= kMinWorkerBytes &&
         (ratio <= 8 || (c.stored_bytes >= 3 * MiB && ratio <= 80));
}

bool DecodeUsesWorker(const DecodeJob& job) {
  if (job.helper_threads != kAutoHelperThreads) return HelpersAllowed(job.helper_threads, false);
  WorkerCase c = CaseOf(job);
  if (!DecodeWorkerPays(c)) return false;
  // Only now is the system asked what else runs: a few microseconds.
  c.free_cpus = platform::FreeCpuCount();
  return DecodeWorkerPays(c);
}

DecodeOutcome DecodeImageRows(const DecodeJob& job, RowSource& source) {
  PNG_INVARIANT(job.layout != nullptr && job.kernels != nullptr && job.pixel_rows != nullptr &&
                (job.adam7 ? job.pass_store != nullptr : job.store != nullptr));
  if (DecodeUsesWorker(job)) {
    const size_t slot_bytes = static_cast<size_t>(LargestRowBytes(*job.layout, job.adam7));
    RowRing ring(std::max(kRingBytes / slot_bytes, kMinRingRows), slot_bytes);
    HelperThread worker;
    const bool started = worker.Start(
        [&job, &ring] {
          try {
            UnfilterAndStore(job, ring);
          } catch (...) {
            ring.counts.Close();  // the caller's side stops waiting for room
            throw;
          }
        },
        job.place_helper);
    if (started) return DecodeWithWorker(job, source, worker, ring);
  }
  RowsHere rows(job);
  return TakeRowsAndFinish(job, source, rows);
}

}  // namespace png

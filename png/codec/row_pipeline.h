// Decoding on two threads: the caller's thread reads the IDAT run and
// inflates it into a small ring of filtered rows, while a worker thread
// undoes the filters and stores each row in the pixel store. Only memory is
// shared: the stream is touched by the caller's thread alone, so user streams
// need not be thread-safe. The rows, the store and every outcome are those of
// the one-thread loops; the worker only takes work off the caller's thread.
#pragma once

#include <cstdint>
#include <functional>

#include "png/codec/row_store.h"
#include "png/codec_settings.h"

namespace png {

struct PixelLayout;
struct UnfilterKernels;
class IdatFastInflater;

// Image rows (of all passes) a decode stores: those above stored_rows.
uint64_t StoredRowTotal(const PixelLayout& layout, bool adam7, int64_t stored_rows);

// Calls the image's OnRowLimitReached once the last stored row is in: at the
// start when no row is stored, else when the count of rows still to store
// comes to zero.
class RowLimitWatch {
 public:
  RowLimitWatch(uint64_t rows_to_store, const std::function<void()>& reached)
      : remaining_(rows_to_store), reached_(&reached) {}
  void Start() {
    if (remaining_ == 0) Reach();
  }
  void RowStored() {
    if (remaining_ > 0 && --remaining_ == 0) Reach();
  }
  void AllStored() {
    if (remaining_ == 0) return;
    remaining_ = 0;
    Reach();
  }

 private:
  void Reach() {
    if (*reached_) (*reached_)();
  }
  uint64_t remaining_;
  const std::function<void()>* reached_;
};

// What the worker needs to unfilter and store the rows of one image.
struct RowPipelineJob {
  const PixelLayout* layout = nullptr;
  bool adam7 = false;
  int64_t stored_rows = 0;  // image rows from the top that are unfiltered and stored
  const UnfilterKernels* kernels = nullptr;
  RowStoreContext context;
  RowStoreRoutine store = nullptr;           // non-interlaced rows
  PassRowStoreRoutine pass_store = nullptr;  // Adam7 rows
  uint8_t* pixel_rows = nullptr;
  uint8_t* alpha_plane = nullptr;  // null without one
  // Told when the worker has stored the last of its rows.
  RowLimitWatch* limit_watch = nullptr;
  // The image's settings: whether a worker may start (under auto, only for
  // images large enough to pay for it), and whether it moves off this core.
  uint32_t helper_threads = kAutoHelperThreads;
  bool place_helper = false;
};

enum class PipelineOutcome {
  Decoded,     // every row inflated; the stored ones unfiltered and stored
  GaveUp,      // the fast engine gave the run up (the store is partly written)
  NotStarted,  // not worth a thread, or none could be made: nothing was read
};

// Decodes the image's rows from inflater, the worker unfiltering and storing.
// What the worker raises comes out here, as it was, once it has ended.
PipelineOutcome DecodeRowsOnTwoThreads(const RowPipelineJob& job, IdatFastInflater& inflater);

}  // namespace png

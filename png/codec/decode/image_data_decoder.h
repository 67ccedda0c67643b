// The decode loop of the image data: takes each filtered row from a row
// source in stream order, undoes its filter and stores it in the pixel
// store. One loop for every source, interlaced or not, on one thread or with
// a worker: then the caller's thread only fills a small ring of filtered rows
// while the worker undoes the filters and stores them. Only memory is shared:
// the stream is touched by the caller's thread alone, so user streams need
// not be thread-safe. The rows, the store and every outcome are those of the
// one-thread loop; the worker only takes work off the caller's thread.
#pragma once

#include <cstdint>
#include <functional>

#include "png/codec/decode/row_store.h"
#include "png/codec_settings.h"

namespace platform {
class TStream;
}

namespace png {

struct PixelLayout;
struct UnfilterKernels;
class RowSource;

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

// What a decode of one image's rows needs; made for one load.
struct DecodeJob {
  const PixelLayout* layout = nullptr;
  bool adam7 = false;
  int64_t stored_rows = 0;  // image rows from the top that are unfiltered and stored
  const UnfilterKernels* kernels = nullptr;
  RowStoreContext context;
  RowStoreRoutine store = nullptr;           // non-interlaced rows
  PassRowStoreRoutine pass_store = nullptr;  // Adam7 rows
  uint8_t* pixel_rows = nullptr;
  uint8_t* alpha_plane = nullptr;  // null without one
  RowLimitWatch* limit_watch = nullptr;
  // The image's settings: whether a worker may start (under auto, only for
  // images large enough to pay for it), and whether it moves off this core.
  uint32_t helper_threads = kAutoHelperThreads;
  bool place_helper = false;
  // The stream and where the first IDAT payload starts in it: what the
  // stream holds from there on bounds the compressed data, by which the
  // worker rule judges how compressible it is. Read on the caller's thread.
  platform::TStream* data_stream = nullptr;
  int64_t data_start = 0;
};

enum class DecodeOutcome {
  Decoded,  // every row the input holds taken; the stored ones unfiltered and stored
  GaveUp,   // the source gave the run up (the store is partly written)
};

// Decodes the image's rows from source. What the source or the worker
// raises comes out here, as it was, once the worker has ended; rows taken
// before a raise are stored, as on one thread.
DecodeOutcome DecodeImageRows(const DecodeJob& job, RowSource& source);

// True when a decode of job's image would use a worker.
bool DecodeUsesWorker(const DecodeJob& job);

// What the worker rule looks at, for one image.
struct WorkerCase {
  uint32_t pixel_bytes = 0;  // the filter distance: bytes per pixel, at least 1
  uint8_t bit_depth = 8;
  bool palette = false;
  uint64_t row_bytes = 0;      // the longest filtered row, filter byte included
  uint64_t stored_bytes = 0;   // filtered bytes of the rows the decode stores
  uint64_t image_bytes = 0;    // filtered bytes of the whole image
  uint64_t data_bytes = 0;     // compressed image data (a bound on it), 0 unknown
  bool top_rows_only = false;  // rows below a limit are inflated only (the command)
  unsigned free_cpus = 1;      // usable CPUs no other task runs on (platform::FreeCpuCount)
};

// Whether a worker pays for its start and its hand-overs under auto: the
// rule measured with the benchmarks, by format, size and compressibility.
bool DecodeWorkerPays(const WorkerCase& c);

}  // namespace png

// The encoder's row work apart from deflate: visiting the scanlines of a save
// in the order they are written (top to bottom, or the seven Adam7 passes, as
// RowSequence walks them),
// gathering each from the pixel store and choosing and building its filter.
// It reads only the store, its alpha plane and the inverse gamma table, and
// writes only the buffers it is given, so it may run on a thread of its own
// while another deflates.
#pragma once

#include <cstdint>

#include "png/codec/encode/filter_candidates.h"
#include "png/codec/encode/row_gather.h"
#include "png/codec/row_order.h"
#include "png/pixel_layout.h"

namespace png {

// One filtered scanline as deflate takes it: the filter-type byte, then size
// bytes.
struct FilteredRow {
  uint8_t type = 0;
  uint32_t size = 0;
  const uint8_t* bytes = nullptr;
};

// What one save reads and where it builds its rows.
struct EncoderRowsSetup {
  PixelLayout written;  // the format the header says
  PixelLayout store;    // how the pixel store holds the rows
  const uint8_t* pixel_rows = nullptr;
  const uint8_t* alpha_plane = nullptr;  // null without one
  bool by_pass = false;                  // Adam7 when true
  RowGatherer gather = nullptr;          // whole-row or pass gatherer to match by_pass
  const uint8_t* inverse_gamma = nullptr;
  FilterChoice choice;
  // Each of written.scanline_bytes: the raw scanline, and the candidates by
  // filter type (0 is the previous scanline; others only where allowed).
  uint8_t* raw = nullptr;
  uint8_t* candidates[5] = {};
};

class EncoderRows {
 public:
  explicit EncoderRows(const EncoderRowsSetup& setup);

  // Gathers and filters the next scanline; row points into the candidates
  // and stays valid until the next call. False when every scanline is done.
  bool Next(FilteredRow& row);

  // Bytes of the uncompressed data stream: a filter-type byte and the
  // scanline for every row (of every non-empty pass).
  static uint64_t StreamBytes(const PixelLayout& written, bool by_pass);

 private:
  EncoderRowsSetup setup_;
  GatherFrame frame_;
  RowSequence rows_;
};

}  // namespace png

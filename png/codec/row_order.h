// The order in which the image data holds its filtered rows: top to bottom,
// or pass by pass for Adam7 (passes without bytes skipped), and the totals
// that follow from it. The one place that walks it, for the decoder and the
// encoder alike.
#pragma once

#include <cstdint>

#include "png/codec/adam7.h"
#include "png/pixel_layout.h"

namespace png {

class RowSequence {
 public:
  // stored_rows: image rows from the top that a decode unfilters and stores.
  RowSequence(const PixelLayout& layout, bool adam7, int64_t stored_rows = 0)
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
    return NextPass();
  }
  // Steps to the first row of the next pass (past the last row of a
  // non-interlaced image); false when there is none.
  bool NextPass() {
    if (!adam7_) {
      y = int64_t{layout_->height};
      return false;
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

// Filtered bytes (filter-type bytes included) of the whole image data.
uint64_t FilteredImageBytes(const PixelLayout& layout, bool adam7);
// Rows (of all passes) a decode stores: those above stored_rows.
uint64_t StoredRowTotal(const PixelLayout& layout, bool adam7, int64_t stored_rows);
// The longest filtered row, its filter-type byte included.
uint64_t LargestRowBytes(const PixelLayout& layout, bool adam7);

}  // namespace png

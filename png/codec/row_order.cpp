/*
 * Works out row and byte totals from the layout's sizes alone, without stepping through the rows.
 * For Adam7, two of the three totals add up what one helper reports per pass, so both leave out
 * the same empty passes.
 */
#include "png/codec/row_order.h"

#include <algorithm>

namespace png {

namespace {

// Rows of pass (1 to 7) among the top rows, and their data bytes each.
struct PassRows {
  uint64_t rows;
  uint64_t bytes;
};

PassRows RowsOfPass(const PixelLayout& layout, int pass, int64_t top_rows) {
  const uint64_t bytes = layout.pass_scanline_bytes[static_cast<size_t>(pass - 1)];
  // A 1-pixel-wide image has no column in pass 2, so that pass has no bytes. Its rows must count
  // as none too, or FilteredImageBytes would add a filter-type byte for each.
  if (bytes == 0) return {0, 0};
  return {static_cast<uint64_t>(Adam7PassHeight(top_rows, pass)), bytes};
}

}  // namespace

uint64_t FilteredImageBytes(const PixelLayout& layout, bool adam7) {
  if (!adam7) return (uint64_t{layout.scanline_bytes} + 1) * layout.height;
  uint64_t total = 0;
  for (int pass = 1; pass <= 7; ++pass) {
    const PassRows p = RowsOfPass(layout, pass, layout.height);
    total += (p.bytes + 1) * p.rows;
  }
  return total;
}

uint64_t StoredRowTotal(const PixelLayout& layout, bool adam7, int64_t stored_rows) {
  // A negative limit stores nothing; one beyond the height stores every row.
  const int64_t rows = std::clamp<int64_t>(stored_rows, 0, layout.height);
  if (!adam7) return static_cast<uint64_t>(rows);
  uint64_t total = 0;
  for (int pass = 1; pass <= 7; ++pass) total += RowsOfPass(layout, pass, rows).rows;
  return total;
}

uint64_t LargestRowBytes(const PixelLayout& layout, bool adam7) {
  if (!adam7) return uint64_t{layout.scanline_bytes} + 1;
  return uint64_t{*std::max_element(layout.pass_scanline_bytes.begin(),
                                    layout.pass_scanline_bytes.end())} +
         1;
}

}  // namespace png

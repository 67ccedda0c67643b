/*
 * Walks the scanlines of a save in written order and yields each one filtered. Next moves y_
 * through the current pass; once y_ reaches the image height, EnterNextPass sets the row size,
 * first row and step of the following pass. The static counts leave out passes without pixels just
 * as the walk does, so a caller can size its work before any row is made.
 */
#include "png/codec/idat_encode_rows.h"

#include <algorithm>

#include "png/codec/adam7.h"

namespace png {

EncoderRows::EncoderRows(const EncoderRowsSetup& setup)
    : setup_(setup), next_pass_(setup.by_pass ? 1 : 0) {
  frame_.width = setup.written.width;
  frame_.bit_depth = setup.written.bit_depth;
  frame_.inverse_gamma = setup.inverse_gamma;
  y_ = setup.written.height;  // no pass entered yet
}

uint64_t EncoderRows::StreamBytes(const PixelLayout& written, bool by_pass) {
  // Widened to 64 bits before multiplying, as the product can exceed 32 bits.
  if (!by_pass) return uint64_t{written.height} * (uint64_t{written.scanline_bytes} + 1);
  uint64_t total = 0;
  for (int pass = 1; pass <= 7; ++pass) {
    const uint64_t bytes = written.pass_scanline_bytes[static_cast<size_t>(pass - 1)];
    if (bytes != 0) {
      total += static_cast<uint64_t>(Adam7PassHeight(written.height, pass)) * (bytes + 1);
    }
  }
  return total;
}

uint64_t EncoderRows::ScanlineCount(const PixelLayout& written, bool by_pass) {
  if (!by_pass) return written.height;
  uint64_t total = 0;
  for (int pass = 1; pass <= 7; ++pass) {
    if (written.pass_scanline_bytes[static_cast<size_t>(pass - 1)] != 0) {
      total += static_cast<uint64_t>(Adam7PassHeight(written.height, pass));
    }
  }
  return total;
}

bool EncoderRows::EnterNextPass() {
  // next_pass_ starts at 1 by pass and at 0 otherwise, so this lets through passes 1 to 7, or pass
  // 0 once.
  if (next_pass_ > (setup_.by_pass ? 7 : 0)) return false;
  pass_ = next_pass_++;
  if (pass_ == 0) {
    size_ = setup_.written.scanline_bytes;
    y_ = 0;
    step_ = 1;
  } else {
    const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass_ - 1)];
    size_ = setup_.written.pass_scanline_bytes[static_cast<size_t>(pass_ - 1)];
    y_ = p.starting_row;
    step_ = p.row_step;
    // A pass without pixels contributes nothing, not even filter-type bytes.
    if (size_ == 0) y_ = setup_.written.height;
  }
  // The first scanline of the image and of every pass is filtered against zeros.
  std::fill_n(setup_.candidates[0], size_, uint8_t{0});
  frame_.scanline_size = size_;
  return true;
}

bool EncoderRows::Next(FilteredRow& row) {
  // Repeats because a pass can yield no rows: at height 4, pass 3 would start at row 4, so pass 4
  // is entered at once.
  while (y_ >= int64_t{setup_.written.height}) {
    if (!EnterNextPass()) return false;
  }
  const int64_t y = y_;
  y_ += step_;
  const uint8_t* source = setup_.pixel_rows ? setup_.store.StoreRow(setup_.pixel_rows, y) : nullptr;
  const uint8_t* alpha =
      setup_.alpha_plane ? setup_.store.AlphaRow(setup_.alpha_plane, y) : nullptr;
  setup_.gather(frame_, pass_, source, alpha, setup_.raw);
  row.type = ChooseScanlineFilter(setup_.choice, setup_.raw, setup_.candidates, size_);
  row.bytes = setup_.candidates[row.type];
  row.size = size_;
  return true;
}

}  // namespace png

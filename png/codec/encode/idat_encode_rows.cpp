/*
 * Produces one filtered scanline per call: the row sequence picks row and pass, the gatherer fills
 * the raw buffer, and the chosen filter type selects the candidate buffer handed out.
 */
#include "png/codec/encode/idat_encode_rows.h"

#include <algorithm>

#include "png/codec/row_order.h"

namespace png {

EncoderRows::EncoderRows(const EncoderRowsSetup& setup)
    : setup_(setup), rows_(setup.written, setup.by_pass) {
  frame_.width = setup.written.width;
  frame_.bit_depth = setup.written.bit_depth;
  frame_.inverse_gamma = setup.inverse_gamma;
}

uint64_t EncoderRows::StreamBytes(const PixelLayout& written, bool by_pass) {
  return FilteredImageBytes(written, by_pass);
}

bool EncoderRows::Next(FilteredRow& row) {
  if (!rows_.Next()) return false;
  const uint32_t size = rows_.bytes;
  if (rows_.first_of_pass) {
    // The first scanline of the image and of every pass is filtered against zeros.
    std::fill_n(setup_.candidates[0], size, uint8_t{0});
    // Set once per pass, as its rows share one size; the indexed gatherers copy or clear this many
    // bytes.
    frame_.scanline_size = size;
  }
  const int64_t y = rows_.y;
  const uint8_t* source = setup_.pixel_rows ? setup_.store.StoreRow(setup_.pixel_rows, y) : nullptr;
  const uint8_t* alpha =
      setup_.alpha_plane ? setup_.store.AlphaRow(setup_.alpha_plane, y) : nullptr;
  setup_.gather(frame_, rows_.pass, source, alpha, setup_.raw);
  row.type = ChooseScanlineFilter(setup_.choice, setup_.raw, setup_.candidates, size);
  // Read only after the choice: slot 0 must by then hold this scanline, both as unfiltered output
  // and as the next row's predecessor.
  row.bytes = setup_.candidates[row.type];
  row.size = size;
  return true;
}

}  // namespace png

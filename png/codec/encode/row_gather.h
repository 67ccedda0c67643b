// Row gathering for the encoder: builds one PNG scanline from one row of the
// header's pixel store (and its alpha row). One gatherer per pixel format and
// path (whole rows or one Adam7 pass), chosen once per save from a table
// keyed by the codec's one list of formats (png/codec/row_formats.h).
#pragma once

#include <cstdint>

namespace png {

// What a gatherer reads besides the rows themselves.
struct GatherFrame {
  uint32_t width = 0;                      // pixels in the image row
  uint32_t scanline_size = 0;              // bytes of the scanline being built (row or pass)
  uint8_t bit_depth = 0;                   // PNG bit depth written (1, 4, 8 or 16)
  const uint8_t* inverse_gamma = nullptr;  // 256 entries, applied to RGB samples only
};

// Fills raw with frame.scanline_size bytes. source is the pixel-store row
// (indices packed at the store's depth, or blue-green-red triples), alpha the
// top-down alpha row (colour types 4 and 6 only, else ignored). pass is 1 to 7
// for the Adam7 gatherers and ignored by the whole-row ones; the caller only
// asks for passes that hold at least one pixel of the row.
using RowGatherer = void (*)(const GatherFrame& frame, int pass, const uint8_t* source,
                             const uint8_t* alpha, uint8_t* raw);

// The gatherer for a colour type and bit depth, or nullptr when the encoder
// has none (bit depth 2 is never written: the header turns it into 4 first).
RowGatherer SelectRowGatherer(uint8_t color_type, uint8_t bit_depth, bool by_pass);

// The gatherers by name (the table SelectRowGatherer reads): whole rows.
void GatherRowIndexed(const GatherFrame&, int, const uint8_t*, const uint8_t*, uint8_t*);
extern const RowGatherer GatherRowGrey16;  // also palette at 16 bits
extern const RowGatherer GatherRowRgb8;
extern const RowGatherer GatherRowRgb16;
extern const RowGatherer GatherRowGreyAlpha8;
extern const RowGatherer GatherRowGreyAlpha16;
extern const RowGatherer GatherRowRgba8;
extern const RowGatherer GatherRowRgba16;

// The pixels of one Adam7 pass within a row.
void GatherPassIndexed(const GatherFrame&, int, const uint8_t*, const uint8_t*, uint8_t*);
extern const RowGatherer GatherPassGrey16;
extern const RowGatherer GatherPassRgb8;
extern const RowGatherer GatherPassRgb16;
extern const RowGatherer GatherPassGreyAlpha8;
extern const RowGatherer GatherPassGreyAlpha16;
extern const RowGatherer GatherPassRgba8;
extern const RowGatherer GatherPassRgba16;

}  // namespace png

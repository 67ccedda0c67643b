/*
 * Turns a header's size and format into the fixed numbers that describe its pixel store and PNG
 * rows, so later readers need no table search.
 */
#include "png/pixel_layout.h"

#include <cstddef>

#include "platform/dib_row.h"
#include "png/codec/adam7.h"

namespace png {

PixelLayout PixelLayout::For(uint32_t width, uint32_t height, uint8_t color_type,
                             uint8_t bit_depth) {
  // The table is searched once: a small image's load builds its layout once.
  const PixelFormatFacts facts = FormatFacts(color_type, bit_depth);
  PixelLayout layout;
  layout.width = width;
  layout.height = height;
  layout.color = ColorKindOf(color_type);
  layout.bit_depth = bit_depth;
  // A pair without a row conversion still gets a layout, so users of the layout have to test this
  // flag.
  layout.supported = facts.conversion.has_value();
  layout.alpha_plane = HasAlphaChannel(layout.color);
  layout.store_bits = facts.store_bits;
  layout.row_stride = platform::DibRowBytes(width, layout.store_bits);
  layout.filter_distance = facts.filter_distance;
  layout.scanline_bytes = static_cast<uint32_t>(PngRowBytes(width, facts));
  // Passes count from 1, the array from 0. At 10 pixels of 8-bit truecolour, pass 1 has 2 pixels,
  // 6 bytes.
  for (int pass = 1; pass <= 7; ++pass) {
    layout.pass_scanline_bytes[static_cast<size_t>(pass - 1)] =
        static_cast<uint32_t>(PngRowBytes(Adam7PassWidth(width, pass), facts));
  }
  return layout;
}

}  // namespace png

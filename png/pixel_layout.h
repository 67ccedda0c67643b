// The pixel formats the codec handles, and the layout of the pixel store for
// one header: worked out once when the store is built, then the geometry every
// reader and writer of the store goes by.
#pragma once

#include <pngcanvas/export.h>

#include <array>
#include <cstdint>

#include "codec/row_formats.h"
#include "color_kind.h"

namespace png {

// The format facts, all read from kPixelFormats (codec/row_formats.h).

// A pair that decodes: one with a row conversion.
constexpr bool IsSupportedFormat(uint8_t color_type, uint8_t bit_depth) {
  return FormatFacts(color_type, bit_depth).conversion.has_value();
}

// What the encoder writes: every supported pair but bit depth 2, which the
// header turns into 4 before it is written (the store already holds 4 bits).
constexpr bool IsWritableFormat(uint8_t color_type, uint8_t bit_depth) {
  return FormatFacts(color_type, bit_depth).writable;
}

// Bits per pixel of the store: 1, 4 or 8 for indices (2-bit samples in 4-bit
// fields, 16-bit ones in 8), 24 for colour; 0 when the pair has no store format.
constexpr uint16_t StoreBitsFor(uint8_t color_type, uint8_t bit_depth) {
  return FormatFacts(color_type, bit_depth).store_bits;
}

// Bytes that n pixels occupy in a row of PNG samples (no filter-type byte).
constexpr int64_t PngRowBytes(int64_t n, const PixelFormatFacts& facts) {
  const int64_t bits = n * facts.bits_per_pixel;
  return facts.pads_last_byte ? (bits + 7) / 8 : bits / 8;
}
constexpr int64_t PngRowBytes(int64_t n, uint8_t color_type, uint8_t bit_depth) {
  return PngRowBytes(n, FormatFacts(color_type, bit_depth));
}

// Bytes from a byte to the one the filters compare it with on its left: one
// whole pixel, and 1 for pixels smaller than a byte.
constexpr uint32_t FilterDistanceFor(uint8_t color_type, uint8_t bit_depth) {
  return FormatFacts(color_type, bit_depth).filter_distance;
}

// The layout of one pixel store. A default layout describes no store.
struct PNGCANVAS_API PixelLayout {
  uint32_t width = 0;
  uint32_t height = 0;
  ColorKind color = ColorKind::Grey;
  uint8_t bit_depth = 0;
  bool supported = false;    // a pair the codec decodes (IsSupportedFormat)
  bool alpha_plane = false;  // colour types with alpha keep a top-down plane
  uint16_t store_bits = 0;   // 0: the pair has no store format
  int64_t row_stride = 0;    // bytes from one store row to the next
  uint32_t filter_distance = 0;
  uint32_t scanline_bytes = 0;                    // PNG row of the whole image
  std::array<uint32_t, 7> pass_scanline_bytes{};  // PNG row of Adam7 passes 1 to 7

  static PixelLayout For(uint32_t width, uint32_t height, uint8_t color_type, uint8_t bit_depth);

  uint8_t ColorType() const { return ColorTypeByte(color); }
  uint64_t StoreBytes() const { return static_cast<uint64_t>(row_stride) * height; }
  uint64_t AlphaBytes() const { return alpha_plane ? uint64_t{width} * height : 0; }
  bool Contains(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }

  // Image row y (0 = top) of the bottom-up store; no bounds test.
  template <class Byte>
  Byte* StoreRow(Byte* rows, int64_t y) const {
    return rows + (int64_t{height} - 1 - y) * row_stride;
  }
  // Image row y of the top-down alpha plane; no bounds test.
  template <class Byte>
  Byte* AlphaRow(Byte* plane, int64_t y) const {
    return plane + y * int64_t{width};
  }

  // True when a store laid out as `bound` has the rows this layout reads:
  // same size, store bits and stride, and an alpha plane when this one needs it.
  bool FitsStore(const PixelLayout& bound) const {
    return width == bound.width && height == bound.height && store_bits == bound.store_bits &&
           row_stride == bound.row_stride && (!alpha_plane || bound.alpha_plane);
  }
};

}  // namespace png

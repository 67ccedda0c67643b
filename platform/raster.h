// Raster primitives behind the block transfers, the DIB conversions and the
// bitmap class: a plain view of pixel memory in any layout the layer knows,
// and row-by-row transfer between two such views.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi.h"

namespace platform::raster {

// Pixel memory in one of the layouts 1, 4, 8 (with colour table), 16 (5-5-5
// or 5-6-5), 24 and 32 bits per pixel. A view never owns its memory.
struct Surface {
  int32_t width = 0;
  int32_t height = 0;
  uint16_t bits_per_pixel = 0;
  bool top_down = false;
  bool monochrome = false;  // device monochrome: colour sources are keyed, not matched
  bool rgb565 = false;
  int64_t stride = 0;
  uint8_t* bits = nullptr;
  const RGBQUAD* colors = nullptr;  // 2^bits_per_pixel entries when bits_per_pixel <= 8

  // Address of image row y (0 = top); no bounds test.
  uint8_t* Row(int32_t y) const {
    const int64_t memory_row = top_down ? y : int64_t{height} - 1 - y;
    return bits + memory_row * stride;
  }
};

Surface SurfaceOf(const Bitmap& bitmap);

// Checks the compression and planes of a DIB header; rgb565 tells a 5-6-5
// bit-field layout from 5-5-5.
bool ReadDibLayout(const BITMAPINFO& info, bool& rgb565);

// Views caller memory laid out as info says (rows bottom-up for a positive
// height); bits may be null for a view of the layout alone. False when the
// header is not one the layer can read. The memory is only read unless the
// view is used as a destination.
bool DescribeDib(const BITMAPINFO& info, const void* bits, Surface& out);

// Transfers the source rectangle (sx, sy, sw, sh) onto the destination
// rectangle (x, y, w, h), sampling nearest-neighbour, combined by rop
// (SRCCOPY, NOTSRCCOPY, SRCAND, SRCPAINT). Only destination pixels that lie
// on the destination and whose sample lies on the source are read or
// written. On a monochrome destination a colour source pixel gives 1 exactly
// where it equals mono_key; a monochrome source gives its bits. Other
// destinations with a colour table take the nearest entry. False for
// non-positive extents or an unknown rop.
bool Stretch(const Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Surface& src,
             int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop, COLORREF mono_key);

// 24 or 32 bits per pixel: pixels are colours, stored blue, green, red.
inline bool IsTrueColour(const Surface& s) {
  return s.bits_per_pixel == 24 || s.bits_per_pixel == 32;
}

// Copies n pixels from column sx of a row of src to column x of a row of dst,
// both true colour, as a SRCCOPY transfer writes them (the fourth byte of a
// 32-bit pixel 0).
void CopyTrueColourRow(uint8_t* dst_row, int64_t x, const Surface& dst, const uint8_t* src_row,
                       int64_t sx, const Surface& src, size_t n);

// Fills [left, right) x [top, bottom), clipped to the surface, with the
// colour (the nearest entry on a surface with a colour table).
void Fill(const Surface& dst, int64_t left, int64_t top, int64_t right, int64_t bottom,
          COLORREF color);

// Colour of the pixel at (x, y), which must lie on the surface.
COLORREF PixelColor(const Surface& surface, int32_t x, int32_t y);

// The standard colour table for 1, 4 or 8 bits per pixel (2^bits entries):
// black and white; the sixteen VGA colours; 8 levels of red and green by 4
// of blue (index = r << 5 | g << 2 | b).
void StandardColorTable(uint16_t bits_per_pixel, RGBQUAD* table);

// The distinct colours of the surface in ascending order; false (colours
// unspecified) when there are more than limit.
bool CollectColors(const Surface& surface, size_t limit, std::vector<COLORREF>& colors);

}  // namespace platform::raster

// Row store routines: move one unfiltered row of PNG samples into the pixel
// store (colour or index bytes into the PixelRows row, alpha into the
// AlphaPlane row). One routine is chosen per decode from colour type and bit
// depth; non-interlaced routines fill a whole image row, Adam7 routines the
// columns of one pass.
//
// Conversions: truecolour samples go through the gamma table, grey samples and
// palette indices are stored as they are (the colour table carries gamma),
// alpha is never mapped; 16-bit samples keep their high byte; 2-bit samples
// fill 4-bit store pixels, grey ones scaled by 5 so the ramp reaches white.
#pragma once

#include <cstdint>

namespace png {

struct RowStoreContext {
  uint32_t width = 0;          // pixels in an image row
  uint32_t scanline_size = 0;  // data bytes of a whole (non-interlaced) row
  uint8_t bit_depth = 0;
  const uint8_t* gamma = nullptr;  // 256 entries
};

using RowStoreRoutine = void (*)(const RowStoreContext& context, const uint8_t* source,
                                 uint8_t* pixel_row, uint8_t* alpha_row);
// pass is 1 to 7; the pass must have at least one column below width.
using PassRowStoreRoutine = void (*)(const RowStoreContext& context, int pass,
                                     const uint8_t* source, uint8_t* pixel_row, uint8_t* alpha_row);

// The routines for a format, or nullptr when the format has none.
RowStoreRoutine ChooseRowStore(uint8_t color_type, uint8_t bit_depth);
PassRowStoreRoutine ChoosePassRowStore(uint8_t color_type, uint8_t bit_depth);

// Non-interlaced routines.
void StoreRowPacked(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);
void StoreRowGrey2(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);
void StoreRowPalette2(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);
void StoreRowGrey16(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);
void StoreRowRGB8(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);
void StoreRowRGB16(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);
void StoreRowGreyAlpha8(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);
void StoreRowGreyAlpha16(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);
void StoreRowRGBA8(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);
void StoreRowRGBA16(const RowStoreContext&, const uint8_t*, uint8_t*, uint8_t*);

// Adam7 routines. The packed ones OR each sample into its store byte: they
// rely on a zero-filled store and on each pixel belonging to one pass.
void StorePassRowPacked(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);
void StorePassRowGrey2(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);
void StorePassRowPalette2(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);
void StorePassRowGrey16(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);
void StorePassRowRGB8(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);
void StorePassRowRGB16(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);
void StorePassRowGreyAlpha8(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);
void StorePassRowGreyAlpha16(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);
void StorePassRowRGBA8(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);
void StorePassRowRGBA16(const RowStoreContext&, int, const uint8_t*, uint8_t*, uint8_t*);

}  // namespace png

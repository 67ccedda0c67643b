// Row store routines: move one unfiltered row of PNG samples into the pixel
// store (colour or index bytes into the PixelRows row, alpha into the
// AlphaPlane row). One routine is chosen per decode from colour type and bit
// depth (one list of formats, png/codec/row_formats.h); non-interlaced
// routines fill a whole image row, Adam7 routines the columns of one pass,
// both from one template per format.
//
// Conversions: truecolour samples go through the gamma table, grey samples and
// palette indices are stored as they are (the colour table carries gamma),
// alpha is never mapped; 16-bit samples keep their high byte; 2-bit samples
// fill 4-bit store pixels, grey ones scaled by 5 so the ramp reaches white.
#pragma once

#include <cstdint>

#include "png/codec/cpu_features.h"
#include "png/codec/row_formats.h"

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

// The scalar routines for a format, or nullptr when the format has none.
RowStoreRoutine ChooseRowStore(uint8_t color_type, uint8_t bit_depth);
PassRowStoreRoutine ChoosePassRowStore(uint8_t color_type, uint8_t bit_depth);

// The whole-row routine for a format at a vector level: a vector routine
// where the level has one (on x86: byte shuffles for truecolour rows when
// identity_gamma says the table the rows are stored with is the identity,
// the high-byte pick of 16-bit grey and grey with alpha), else the scalar
// one. Both store the same bytes. Levels above the CPU's only for tests that
// know it runs them.
RowStoreRoutine RowStoreFor(SimdLevel level, uint8_t color_type, uint8_t bit_depth,
                            bool identity_gamma);

// The same for Adam7 rows: pass 7, which covers every column of its rows,
// through the vector routine for whole rows where there is one.
PassRowStoreRoutine PassRowStoreFor(SimdLevel level, uint8_t color_type, uint8_t bit_depth,
                                    bool identity_gamma);

// Both at the active level, chosen once per decode.
RowStoreRoutine SelectRowStore(uint8_t color_type, uint8_t bit_depth, bool identity_gamma,
                               SimdLevel cap = kHighestSimdLevel);
PassRowStoreRoutine SelectPassRowStore(uint8_t color_type, uint8_t bit_depth, bool identity_gamma,
                                       SimdLevel cap = kHighestSimdLevel);

// The routines by name (the table ChooseRowStore reads): non-interlaced.
extern const RowStoreRoutine StoreRowPacked;  // grey or palette, 1, 4 or 8 bits
extern const RowStoreRoutine StoreRowGrey2;
extern const RowStoreRoutine StoreRowPalette2;
extern const RowStoreRoutine StoreRowGrey16;  // also palette at 16 bits
extern const RowStoreRoutine StoreRowRGB8;
extern const RowStoreRoutine StoreRowRGB16;
extern const RowStoreRoutine StoreRowGreyAlpha8;
extern const RowStoreRoutine StoreRowGreyAlpha16;
extern const RowStoreRoutine StoreRowRGBA8;
extern const RowStoreRoutine StoreRowRGBA16;

// Adam7. The packed ones (1, 2, 4 and 8 bits) OR each sample into its store
// byte: they rely on a zero-filled store and on each pixel belonging to one
// pass.
extern const PassRowStoreRoutine StorePassRowPacked;
extern const PassRowStoreRoutine StorePassRowGrey2;
extern const PassRowStoreRoutine StorePassRowPalette2;
extern const PassRowStoreRoutine StorePassRowGrey16;
extern const PassRowStoreRoutine StorePassRowRGB8;
extern const PassRowStoreRoutine StorePassRowRGB16;
extern const PassRowStoreRoutine StorePassRowGreyAlpha8;
extern const PassRowStoreRoutine StorePassRowGreyAlpha16;
extern const PassRowStoreRoutine StorePassRowRGBA8;
extern const PassRowStoreRoutine StorePassRowRGBA16;

}  // namespace png

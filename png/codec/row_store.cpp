/*
 * Turns one unfiltered row of samples into store bytes, with one routine per format for whole rows
 * and a twin for Adam7 pass rows. The two choosers look up colour type and bit depth in a single
 * table, so the format is settled once and the returned pointer can be run row after row.
 * Whole-row routines overwrite consecutive pixels; pass routines start at the pass's first column
 * and jump by its column step, the packed ones merging into bytes that other passes share. No
 * state is kept here: all a routine needs comes in through its arguments.
 */
#include "png/codec/row_store.h"

#include <array>
#include <cstring>

#include "png/codec/adam7.h"

namespace png {

namespace {

// A 2-bit grey level s is stored as the nibble s x 5 (0, 5, 10, 15): on the
// 16-entry grey ramp that shows 0, 85, 170 and 255, and saving the store as
// 4 bits keeps every level.
constexpr uint8_t kGrey2Scale = 5;

// Four 2-bit samples of one source byte become two store bytes.
inline void SplitTwoBitByte(uint8_t byte, uint8_t scale, uint8_t* out) {
  // The leftmost pixel sits in the top bits. Byte 0x1B holds samples 0, 1, 2, 3: scale 5 gives
  // 0x05 0xAF, scale 1 gives 0x01 0x23. The largest product, 3 x 5 = 15, still fits a nibble.
  const auto s0 = static_cast<uint8_t>(((byte >> 6) & 3) * scale);
  const auto s1 = static_cast<uint8_t>(((byte >> 4) & 3) * scale);
  const auto s2 = static_cast<uint8_t>(((byte >> 2) & 3) * scale);
  const auto s3 = static_cast<uint8_t>((byte & 3) * scale);
  out[0] = static_cast<uint8_t>((s0 << 4) | s1);
  out[1] = static_cast<uint8_t>((s2 << 4) | s3);
}

// Works by whole source bytes and does not look at the width: a row of 5 pixels has 2 source bytes
// and writes 4 store bytes, though its pixels need only 3.
void StoreTwoBitRow(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                    uint8_t scale) {
  // 2 x scanline_size bytes always fit a 4-bit store row.
  for (uint32_t i = 0; i < c.scanline_size; ++i)
    SplitTwoBitByte(source[i], scale, pixel_row + 2 * i);
}

// The samples of a pass row lie side by side in the source, while their pixels are column_step
// apart in the store, so x and the source position advance separately.
void StoreTwoBitPassRow(const RowStoreContext& c, int pass, const uint8_t* source,
                        uint8_t* pixel_row, uint8_t scale) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  uint32_t x = p.starting_column;
  for (;; ++source) {
    for (int shift = 6; shift >= 0; shift -= 2) {
      // Tested before the sample is read: when the last pixel ends a source byte, the loop has
      // already moved on to the next one, which may lie past the row.
      if (x >= c.width) return;
      const auto nibble = static_cast<uint8_t>(((*source >> shift) & 3) * scale);
      // Even columns take the high nibble, odd ones the low: x = 5 goes to the low half of byte 2.
      // The OR keeps the neighbour that another pass may have put in the other half.
      pixel_row[x / 2] |= static_cast<uint8_t>((x & 1) == 0 ? nibble << 4 : nibble);
      x += p.column_step;
    }
  }
}

}  // namespace

// The alpha pointer goes unused, as in the other routines without alpha; it is there so that all
// formats share one function type.
void StoreRowPacked(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row, uint8_t*) {
  // PNG packs 1, 4 and 8 bits exactly as the store does.
  std::memcpy(pixel_row, source, c.scanline_size);
}

void StoreRowGrey2(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row, uint8_t*) {
  StoreTwoBitRow(c, source, pixel_row, kGrey2Scale);
}

// Scale 1 keeps the index as it is, since it must still pick the same palette entry: index 3 stays
// 3, where grey level 3 becomes 15.
void StoreRowPalette2(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                      uint8_t*) {
  StoreTwoBitRow(c, source, pixel_row, 1);
}

// PNG puts the high byte of a 16-bit sample first, so the byte at 2 * x is the one to keep: 0x12
// 0x34 is stored as 0x12.
void StoreRowGrey16(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row, uint8_t*) {
  for (uint32_t x = 0; x < c.width; ++x) pixel_row[x] = source[2 * x];
}

// The source runs red, green, blue and the store blue, green, red, hence the reversed indices. All
// three channels go through the same gamma table.
void StoreRowRGB8(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row, uint8_t*) {
  const uint8_t* g = c.gamma;
  for (uint32_t x = 0; x < c.width; ++x, source += 3, pixel_row += 3) {
    pixel_row[0] = g[source[2]];
    pixel_row[1] = g[source[1]];
    pixel_row[2] = g[source[0]];
  }
}

// Six source bytes make a pixel; the high bytes of red, green and blue are at 0, 2 and 4. The
// gamma table has 256 entries, so it is indexed by the high byte alone.
void StoreRowRGB16(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row, uint8_t*) {
  const uint8_t* g = c.gamma;
  for (uint32_t x = 0; x < c.width; ++x, source += 6, pixel_row += 3) {
    pixel_row[0] = g[source[4]];
    pixel_row[1] = g[source[2]];
    pixel_row[2] = g[source[0]];
  }
}

// Writes alpha_row without testing it, so a caller needs an alpha plane for the formats with
// alpha.
void StoreRowGreyAlpha8(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                        uint8_t* alpha_row) {
  for (uint32_t x = 0; x < c.width; ++x, source += 2) {
    pixel_row[x] = source[0];
    alpha_row[x] = source[1];
  }
}

// Each pixel is grey high, grey low, alpha high, alpha low; bytes 0 and 2 are kept.
void StoreRowGreyAlpha16(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                         uint8_t* alpha_row) {
  for (uint32_t x = 0; x < c.width; ++x, source += 4) {
    pixel_row[x] = source[0];
    alpha_row[x] = source[2];
  }
}

void StoreRowRGBA8(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                   uint8_t* alpha_row) {
  const uint8_t* g = c.gamma;
  // source and pixel_row step along by whole pixels, while alpha_row stays put and is indexed by
  // x, having one byte per pixel.
  for (uint32_t x = 0; x < c.width; ++x, source += 4, pixel_row += 3) {
    pixel_row[0] = g[source[2]];
    pixel_row[1] = g[source[1]];
    pixel_row[2] = g[source[0]];
    alpha_row[x] = source[3];
  }
}

void StoreRowRGBA16(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                    uint8_t* alpha_row) {
  const uint8_t* g = c.gamma;
  for (uint32_t x = 0; x < c.width; ++x, source += 8, pixel_row += 3) {
    pixel_row[0] = g[source[4]];
    pixel_row[1] = g[source[2]];
    pixel_row[2] = g[source[0]];
    // Byte 6 is the high byte of alpha, the fourth 16-bit sample.
    alpha_row[x] = source[6];
  }
}

// Serves depths 1, 4 and 8, for which source and store samples are equally wide. Samples are taken
// from the top bits down; at depth 8 the inner loop runs once per byte, with shift 0.
void StorePassRowPacked(const RowStoreContext& c, int pass, const uint8_t* source,
                        uint8_t* pixel_row, uint8_t*) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  const uint32_t d = c.bit_depth;
  const auto mask = static_cast<uint8_t>((1u << d) - 1);
  uint32_t x = p.starting_column;
  for (;; ++source) {
    for (int shift = 8 - static_cast<int>(d); shift >= 0; shift -= static_cast<int>(d)) {
      if (x >= c.width) return;  // the rest of the byte is the row's spare bits
      const auto sample = static_cast<uint8_t>((*source >> shift) & mask);
      // x * d is the pixel's bit offset in the row. At depth 1, x = 10 lands in byte 1, shifted
      // left by 8 - 1 - 2 = 5; at depth 4, x = 3 lands in byte 1 with shift 0.
      pixel_row[x * d / 8] |= static_cast<uint8_t>(sample << (8 - d - (x * d % 8)));
      x += p.column_step;
    }
  }
}

// Uses the same scale as StoreRowGrey2, so a grey level is stored alike whether or not the image
// is interlaced.
void StorePassRowGrey2(const RowStoreContext& c, int pass, const uint8_t* source,
                       uint8_t* pixel_row, uint8_t*) {
  StoreTwoBitPassRow(c, pass, source, pixel_row, kGrey2Scale);
}

void StorePassRowPalette2(const RowStoreContext& c, int pass, const uint8_t* source,
                          uint8_t* pixel_row, uint8_t*) {
  StoreTwoBitPassRow(c, pass, source, pixel_row, 1);
}

// Each pixel has a byte of its own here, so plain assignment is enough and the columns of other
// passes stay untouched.
void StorePassRowGrey16(const RowStoreContext& c, int pass, const uint8_t* source,
                        uint8_t* pixel_row, uint8_t*) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  for (uint32_t x = p.starting_column; x < c.width; x += p.column_step, source += 2) {
    pixel_row[x] = source[0];
  }
}

void StorePassRowRGB8(const RowStoreContext& c, int pass, const uint8_t* source, uint8_t* pixel_row,
                      uint8_t*) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  const uint8_t* g = c.gamma;
  for (uint32_t x = p.starting_column; x < c.width; x += p.column_step, source += 3) {
    // x is an image column, so the output address is computed from it rather than stepped: pass 2
    // starts at column 4, which is byte 12 of the row.
    uint8_t* out = pixel_row + 3 * x;
    out[0] = g[source[2]];
    out[1] = g[source[1]];
    out[2] = g[source[0]];
  }
}

void StorePassRowRGB16(const RowStoreContext& c, int pass, const uint8_t* source,
                       uint8_t* pixel_row, uint8_t*) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  const uint8_t* g = c.gamma;
  // One source pixel, 6 bytes, is used per column visited, however far apart the columns are.
  for (uint32_t x = p.starting_column; x < c.width; x += p.column_step, source += 6) {
    uint8_t* out = pixel_row + 3 * x;
    out[0] = g[source[4]];
    out[1] = g[source[2]];
    out[2] = g[source[0]];
  }
}

void StorePassRowGreyAlpha8(const RowStoreContext& c, int pass, const uint8_t* source,
                            uint8_t* pixel_row, uint8_t* alpha_row) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  // Pixel and alpha share the index x, which keeps both planes in step across the columns that the
  // pass skips.
  for (uint32_t x = p.starting_column; x < c.width; x += p.column_step, source += 2) {
    pixel_row[x] = source[0];
    alpha_row[x] = source[1];
  }
}

void StorePassRowGreyAlpha16(const RowStoreContext& c, int pass, const uint8_t* source,
                             uint8_t* pixel_row, uint8_t* alpha_row) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  for (uint32_t x = p.starting_column; x < c.width; x += p.column_step, source += 4) {
    pixel_row[x] = source[0];
    alpha_row[x] = source[2];
  }
}

void StorePassRowRGBA8(const RowStoreContext& c, int pass, const uint8_t* source,
                       uint8_t* pixel_row, uint8_t* alpha_row) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  const uint8_t* g = c.gamma;
  // Colour needs the offset 3 * x, alpha just x, as the alpha plane has one byte per pixel.
  for (uint32_t x = p.starting_column; x < c.width; x += p.column_step, source += 4) {
    uint8_t* out = pixel_row + 3 * x;
    out[0] = g[source[2]];
    out[1] = g[source[1]];
    out[2] = g[source[0]];
    alpha_row[x] = source[3];
  }
}

void StorePassRowRGBA16(const RowStoreContext& c, int pass, const uint8_t* source,
                        uint8_t* pixel_row, uint8_t* alpha_row) {
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  const uint8_t* g = c.gamma;
  for (uint32_t x = p.starting_column; x < c.width; x += p.column_step, source += 8) {
    uint8_t* out = pixel_row + 3 * x;
    out[0] = g[source[4]];
    out[1] = g[source[2]];
    out[2] = g[source[0]];
    alpha_row[x] = source[6];
  }
}

namespace {

// One format with both of its routines; keeping them in one entry means a format found for whole
// rows is found for Adam7 too.
struct RowStoreEntry {
  uint8_t color_type;
  uint8_t bit_depth;
  RowStoreRoutine sequential;
  PassRowStoreRoutine adam7;
};

// Every format that decodes; anything else has no routine.
constexpr std::array<RowStoreEntry, 16> kRowStoreTable = {{
    {0, 1, StoreRowPacked, StorePassRowPacked},
    {0, 2, StoreRowGrey2, StorePassRowGrey2},
    {0, 4, StoreRowPacked, StorePassRowPacked},
    {0, 8, StoreRowPacked, StorePassRowPacked},
    {0, 16, StoreRowGrey16, StorePassRowGrey16},
    {3, 1, StoreRowPacked, StorePassRowPacked},
    {3, 2, StoreRowPalette2, StorePassRowPalette2},
    {3, 4, StoreRowPacked, StorePassRowPacked},
    {3, 8, StoreRowPacked, StorePassRowPacked},
    {3, 16, StoreRowGrey16, StorePassRowGrey16},  // not valid PNG; the high byte is the index
    {2, 8, StoreRowRGB8, StorePassRowRGB8},
    {2, 16, StoreRowRGB16, StorePassRowRGB16},
    {4, 8, StoreRowGreyAlpha8, StorePassRowGreyAlpha8},
    {4, 16, StoreRowGreyAlpha16, StorePassRowGreyAlpha16},
    {6, 8, StoreRowRGBA8, StorePassRowRGBA8},
    {6, 16, StoreRowRGBA16, StorePassRowRGBA16},
}};

// Both fields must match: colour type 2 at depth 4 finds nothing and gives nullptr. The entry
// returned lives in the constant table, so the pointer stays valid.
const RowStoreEntry* FindEntry(uint8_t color_type, uint8_t bit_depth) {
  for (const RowStoreEntry& e : kRowStoreTable) {
    if (e.color_type == color_type && e.bit_depth == bit_depth) return &e;
  }
  return nullptr;
}

}  // namespace

// The result has to be checked for nullptr before it is called, as a format outside the table gets
// no routine.
RowStoreRoutine ChooseRowStore(uint8_t color_type, uint8_t bit_depth) {
  const RowStoreEntry* e = FindEntry(color_type, bit_depth);
  return e ? e->sequential : nullptr;
}

// The routine returned expects a pass number from 1 to 7, which it uses less one as an index into
// Adam7Passes.
PassRowStoreRoutine ChoosePassRowStore(uint8_t color_type, uint8_t bit_depth) {
  const RowStoreEntry* e = FindEntry(color_type, bit_depth);
  return e ? e->adam7 : nullptr;
}

}  // namespace png

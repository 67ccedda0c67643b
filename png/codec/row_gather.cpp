/*
 * Turns one row of the pixel store into the bytes of a PNG row before filtering, either the whole
 * row or just the columns of one Adam7 pass. SelectRowGatherer looks a colour type and bit depth
 * up in a table and hands back a function, which is then run per row with the frame, the pass, the
 * colour and alpha rows and the output buffer. Whole-byte formats have one pixel writer each,
 * driven by a first column and a step, so both variants share it; packed indices are copied or
 * repacked bit by bit instead. Nothing is kept between calls.
 */
#include "png/codec/row_gather.h"

#include <cstring>

#include "png/codec/adam7.h"

namespace png {

namespace {

// The columns a gatherer visits: first, first + step, ...
struct PassColumns {
  uint32_t first;
  uint32_t step;
};

// Step 1 from column 0 makes a pass writer visit every pixel, which is how the whole-row gatherers
// reuse it.
constexpr PassColumns kWholeRow = {0, 1};

// Calls emit(x, out) for the pixels x = first, first + step, ... of the row;
// emit writes the pixel's bytes at out and returns the position after them.
template <class Emit>
inline void ForEachPixel(const GatherFrame& frame, PassColumns columns, uint8_t* raw, Emit emit) {
  // A pass that starts at or beyond the width writes nothing: Adam7 pass 2 starts at column 4, so
  // a 4-pixel-wide image leaves raw untouched.
  for (uint32_t x = columns.first; x < frame.width; x += columns.step) raw = emit(x, raw);
}

// Passes count from 1, hence the subtraction for the table index. A number outside 1 to 7 means
// the row is not interlaced and selects all columns.
inline PassColumns ColumnsOf(int pass) {
  if (pass < 1 || pass > 7) return kWholeRow;
  const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
  return {p.starting_column, p.column_step};
}

// The per-format pixel writers; each serves the whole-row and the pass gatherer.
inline void Grey16(const GatherFrame& f, PassColumns c, const uint8_t* src, uint8_t* raw) {
  ForEachPixel(f, c, raw, [src](uint32_t x, uint8_t* out) {
    // The store keeps just the high byte of a 16-bit sample, and PNG puts the high byte first: a
    // stored 171 goes out as 171, 0. Reading the high byte back gives the same store value.
    out[0] = src[x];
    out[1] = 0;
    return out + 2;
  });
}

// The store holds blue, green, red and PNG wants red, green, blue, so the indices run backwards.
// Each colour byte passes through the inverse gamma table, which therefore needs 256 entries.
inline void Rgb8(const GatherFrame& f, PassColumns c, const uint8_t* src, uint8_t* raw) {
  const uint8_t* g = f.inverse_gamma;
  ForEachPixel(f, c, raw, [src, g](uint32_t x, uint8_t* out) {
    // Widened before use as an offset: three times a 32-bit column can exceed 32 bits.
    const uint8_t* p = src + 3 * size_t{x};
    out[0] = g[p[2]];
    out[1] = g[p[1]];
    out[2] = g[p[0]];
    return out + 3;
  });
}

inline void Rgb16(const GatherFrame& f, PassColumns c, const uint8_t* src, uint8_t* raw) {
  const uint8_t* g = f.inverse_gamma;
  ForEachPixel(f, c, raw, [src, g](uint32_t x, uint8_t* out) {
    const uint8_t* p = src + 3 * size_t{x};
    out[0] = g[p[2]];
    out[1] = 0;
    out[2] = g[p[1]];
    out[3] = 0;
    out[4] = g[p[0]];
    out[5] = 0;
    return out + 6;
  });
}

// Grey levels go out as stored, without the gamma table that the colour formats use. Alpha comes
// from a row of its own with one byte per pixel.
inline void GreyAlpha8(const GatherFrame& f, PassColumns c, const uint8_t* src,
                       const uint8_t* alpha, uint8_t* raw) {
  ForEachPixel(f, c, raw, [src, alpha](uint32_t x, uint8_t* out) {
    out[0] = src[x];
    out[1] = alpha[x];
    return out + 2;
  });
}

inline void GreyAlpha16(const GatherFrame& f, PassColumns c, const uint8_t* src,
                        const uint8_t* alpha, uint8_t* raw) {
  ForEachPixel(f, c, raw, [src, alpha](uint32_t x, uint8_t* out) {
    out[0] = src[x];
    out[1] = 0;
    out[2] = alpha[x];
    out[3] = 0;
    return out + 4;
  });
}

inline void Rgba8(const GatherFrame& f, PassColumns c, const uint8_t* src, const uint8_t* alpha,
                  uint8_t* raw) {
  const uint8_t* g = f.inverse_gamma;
  ForEachPixel(f, c, raw, [src, alpha, g](uint32_t x, uint8_t* out) {
    const uint8_t* p = src + 3 * size_t{x};
    out[0] = g[p[2]];
    out[1] = g[p[1]];
    out[2] = g[p[0]];
    // Alpha is coverage, not colour, so it skips the gamma table.
    out[3] = alpha[x];
    return out + 4;
  });
}

inline void Rgba16(const GatherFrame& f, PassColumns c, const uint8_t* src, const uint8_t* alpha,
                   uint8_t* raw) {
  const uint8_t* g = f.inverse_gamma;
  ForEachPixel(f, c, raw, [src, alpha, g](uint32_t x, uint8_t* out) {
    const uint8_t* p = src + 3 * size_t{x};
    out[0] = g[p[2]];
    out[1] = 0;
    out[2] = g[p[1]];
    out[3] = 0;
    out[4] = g[p[0]];
    out[5] = 0;
    out[6] = alpha[x];
    out[7] = 0;
    return out + 8;
  });
}

}  // namespace

// Copies the row as it stands, so any unused bits in the last byte come from the store too. Both
// buffers must hold scanline_size bytes; a 10-pixel row at 4 bits needs 5.
void GatherRowIndexed(const GatherFrame& f, int, const uint8_t* src, const uint8_t*, uint8_t* raw) {
  // The store packs indices as PNG does, most significant bits first.
  if (f.scanline_size != 0) std::memcpy(raw, src, f.scanline_size);
}

void GatherRowGrey16(const GatherFrame& f, int, const uint8_t* src, const uint8_t*, uint8_t* raw) {
  Grey16(f, kWholeRow, src, raw);
}

void GatherRowRgb8(const GatherFrame& f, int, const uint8_t* src, const uint8_t*, uint8_t* raw) {
  Rgb8(f, kWholeRow, src, raw);
}

void GatherRowRgb16(const GatherFrame& f, int, const uint8_t* src, const uint8_t*, uint8_t* raw) {
  Rgb16(f, kWholeRow, src, raw);
}

void GatherRowGreyAlpha8(const GatherFrame& f, int, const uint8_t* src, const uint8_t* alpha,
                         uint8_t* raw) {
  GreyAlpha8(f, kWholeRow, src, alpha, raw);
}

void GatherRowGreyAlpha16(const GatherFrame& f, int, const uint8_t* src, const uint8_t* alpha,
                          uint8_t* raw) {
  GreyAlpha16(f, kWholeRow, src, alpha, raw);
}

void GatherRowRgba8(const GatherFrame& f, int, const uint8_t* src, const uint8_t* alpha,
                    uint8_t* raw) {
  Rgba8(f, kWholeRow, src, alpha, raw);
}

void GatherRowRgba16(const GatherFrame& f, int, const uint8_t* src, const uint8_t* alpha,
                     uint8_t* raw) {
  Rgba16(f, kWholeRow, src, alpha, raw);
}

// Picks the pass's pixels out of the packed row and packs them together again. At 4 bits, pass 1
// of a 10-pixel row takes columns 0 and 8: index 0 fills the high nibble of the first output byte,
// index 8 the low one. The depth must divide 8, so that no pixel straddles two bytes.
void GatherPassIndexed(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t*,
                       uint8_t* raw) {
  const uint32_t d = f.bit_depth;
  const PassColumns c = ColumnsOf(pass);
  const auto mask = static_cast<uint8_t>((1u << d) - 1u);
  // Clears the full scanline, so bytes the loop below doesn't reach are zero as well.
  if (f.scanline_size != 0) std::memset(raw, 0, f.scanline_size);
  uint8_t* out = raw;
  uint32_t x = c.first;
  while (x < f.width) {
    // Fill one output byte from its most significant end; the bits after
    // the pass's last pixel stay zero.
    int shift = static_cast<int>(8 - d);
    uint8_t byte = 0;
    // The shift is signed because it ends the byte by going negative: at 4 bits it runs 4, 0, -4.
    while (shift >= 0 && x < f.width) {
      // Computed in 64 bits, since depth times column can pass 32 bits in a very wide row.
      const uint64_t bit = uint64_t{d} * x;
      const uint8_t in = src[bit / 8];
      // Distance of the pixel from the low end of its byte. At 4 bits, column 3 starts at bit 12,
      // which is byte 1, bit 4, so the shift is 4 - 4 = 0 and the low nibble is read.
      const uint32_t in_shift = (8 - d) - static_cast<uint32_t>(bit % 8);
      byte = static_cast<uint8_t>(byte | (((in >> in_shift) & mask) << shift));
      x += c.step;
      shift -= static_cast<int>(d);
    }
    *out++ = byte;
  }
}

void GatherPassGrey16(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t*,
                      uint8_t* raw) {
  Grey16(f, ColumnsOf(pass), src, raw);
}

void GatherPassRgb8(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t*,
                    uint8_t* raw) {
  Rgb8(f, ColumnsOf(pass), src, raw);
}

void GatherPassRgb16(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t*,
                     uint8_t* raw) {
  Rgb16(f, ColumnsOf(pass), src, raw);
}

void GatherPassGreyAlpha8(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t* alpha,
                          uint8_t* raw) {
  GreyAlpha8(f, ColumnsOf(pass), src, alpha, raw);
}

void GatherPassGreyAlpha16(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t* alpha,
                           uint8_t* raw) {
  GreyAlpha16(f, ColumnsOf(pass), src, alpha, raw);
}

void GatherPassRgba8(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t* alpha,
                     uint8_t* raw) {
  Rgba8(f, ColumnsOf(pass), src, alpha, raw);
}

void GatherPassRgba16(const GatherFrame& f, int pass, const uint8_t* src, const uint8_t* alpha,
                      uint8_t* raw) {
  Rgba16(f, ColumnsOf(pass), src, alpha, raw);
}

namespace {

// One writable format with its two gatherers. The pairs listed below are the ones marked writable
// in kPixelFormats, so a change to either table needs the same change in the other.
struct GathererEntry {
  uint8_t color_type;
  uint8_t bit_depth;
  RowGatherer whole_rows;
  RowGatherer by_pass;
};

// Palette images at 16 bits are not valid PNG, but the store holds them like
// 16-bit grey, so they are written back the same way.
constexpr GathererEntry kGatherers[] = {
    {0, 1, &GatherRowIndexed, &GatherPassIndexed},
    {0, 4, &GatherRowIndexed, &GatherPassIndexed},
    {0, 8, &GatherRowIndexed, &GatherPassIndexed},
    {0, 16, &GatherRowGrey16, &GatherPassGrey16},
    {3, 1, &GatherRowIndexed, &GatherPassIndexed},
    {3, 4, &GatherRowIndexed, &GatherPassIndexed},
    {3, 8, &GatherRowIndexed, &GatherPassIndexed},
    {3, 16, &GatherRowGrey16, &GatherPassGrey16},
    {2, 8, &GatherRowRgb8, &GatherPassRgb8},
    {2, 16, &GatherRowRgb16, &GatherPassRgb16},
    {4, 8, &GatherRowGreyAlpha8, &GatherPassGreyAlpha8},
    {4, 16, &GatherRowGreyAlpha16, &GatherPassGreyAlpha16},
    {6, 8, &GatherRowRgba8, &GatherPassRgba8},
    {6, 16, &GatherRowRgba16, &GatherPassRgba16},
};

}  // namespace

// Returns null for a pair not in the table, such as 2-bit grey, so the result needs a check before
// it is called. The by_pass choice must fit the later calls: a whole-row gatherer ignores its pass
// argument and would write every column.
RowGatherer SelectRowGatherer(uint8_t color_type, uint8_t bit_depth, bool by_pass) {
  for (const GathererEntry& entry : kGatherers) {
    if (entry.color_type == color_type && entry.bit_depth == bit_depth) {
      return by_pass ? entry.by_pass : entry.whole_rows;
    }
  }
  return nullptr;
}

}  // namespace png

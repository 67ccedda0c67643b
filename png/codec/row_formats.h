// The pixel formats the codec knows, in one table: for each colour type and
// bit depth, whether it decodes (and by which row conversion), whether the
// encoder writes it, and how its pixels stand in PNG rows and in the pixel
// store. Everything else that depends on the format reads this table.
#pragma once

#include <pngcanvas/export.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "../color_kind.h"

namespace png {

// One entry per row conversion. Grey and palette images of 1, 4 and 8 bits
// share their conversion: the store packs indices as PNG does.
enum class RowFormat : uint8_t {
  Packed,    // grey or palette, 1, 4 or 8 bits
  Grey2,     // grey, 2 bits (stored at 4 bits)
  Palette2,  // palette, 2 bits (stored at 4 bits)
  Index16,   // grey, or palette (not valid PNG), 16 bits: the high byte
  Rgb8,
  Rgb16,
  GreyAlpha8,
  GreyAlpha16,
  Rgba8,
  Rgba16,
};

inline constexpr size_t kRowFormatCount = 10;

// One colour type at one listed bit depth.
struct PixelFormatCell {
  std::optional<RowFormat> conversion;  // none: the pair does not decode
  bool writable = false;                // the encoder writes it as it stands
  uint16_t store_bits = 0;              // bits per pixel of the store; 0: no store
  uint16_t filter_distance = 0;         // bytes back to the byte a filter compares with
};

inline constexpr std::array<uint8_t, 5> kListedBitDepths = {1, 2, 4, 8, 16};

// One colour type: its samples per pixel, the store bits of the depths not
// listed (which never decode), and a cell per listed depth.
struct ColourTypeFormats {
  ColorKind kind;
  uint8_t samples;
  uint16_t unlisted_depth_store_bits;
  std::array<PixelFormatCell, kListedBitDepths.size()> by_depth;
};

// Palette images at 16 bits are not valid PNG, but the store holds them like
// 16-bit grey (the high byte), so they load and save back the same way; their
// filter distance stays 1, as the decoder has always read them. Depth 2 is
// stored at 4 bits and written as 4 (the header turns it into 4). Truecolour
// and alpha types below 8 bits have a store but no conversion: the image data
// refuses them. Colour types outside this table have no facts at all.
// Cells: {row conversion, writable, store bits, filter distance}.
// clang-format off
inline constexpr std::array<ColourTypeFormats, 5> kPixelFormats = {{
    {ColorKind::Grey, 1, 0, {{
        {RowFormat::Packed,      true,  1,  1},   // 1 bit
        {RowFormat::Grey2,       false, 4,  1},   // 2
        {RowFormat::Packed,      true,  4,  1},   // 4
        {RowFormat::Packed,      true,  8,  1},   // 8
        {RowFormat::Index16,     true,  8,  2}}}},  // 16
    {ColorKind::Truecolour, 3, 24, {{
        {std::nullopt,           false, 24, 0},
        {std::nullopt,           false, 24, 0},
        {std::nullopt,           false, 24, 1},
        {RowFormat::Rgb8,        true,  24, 3},
        {RowFormat::Rgb16,       true,  24, 6}}}},
    {ColorKind::Palette, 1, 0, {{
        {RowFormat::Packed,      true,  1,  1},
        {RowFormat::Palette2,    false, 4,  1},
        {RowFormat::Packed,      true,  4,  1},
        {RowFormat::Packed,      true,  8,  1},
        {RowFormat::Index16,     true,  8,  1}}}},
    {ColorKind::GreyAlpha, 2, 0, {{
        {std::nullopt,           false, 1,  0},
        {std::nullopt,           false, 4,  0},
        {std::nullopt,           false, 4,  1},
        {RowFormat::GreyAlpha8,  true,  8,  2},
        {RowFormat::GreyAlpha16, true,  8,  4}}}},
    {ColorKind::TruecolourAlpha, 4, 24, {{
        {std::nullopt,           false, 24, 0},
        {std::nullopt,           false, 24, 1},
        {std::nullopt,           false, 24, 2},
        {RowFormat::Rgba8,       true,  24, 4},
        {RowFormat::Rgba16,      true,  24, 8}}}},
}};
// clang-format on

// What the table says of one colour type and bit depth, for any pair a header
// can hold.
struct PixelFormatFacts {
  std::optional<RowFormat> conversion;
  bool writable = false;
  uint8_t samples = 0;
  uint16_t bits_per_pixel = 0;  // samples x depth, as PNG rows pack them
  uint16_t store_bits = 0;
  uint16_t filter_distance = 0;
  // Grey and palette rows round their last partial byte up; the other types
  // have whole-byte pixels wherever they decode.
  bool pads_last_byte = false;
};

constexpr PixelFormatFacts FormatFacts(uint8_t color_type, uint8_t bit_depth) {
  for (const ColourTypeFormats& row : kPixelFormats) {
    if (ColorTypeByte(row.kind) != color_type) continue;
    PixelFormatFacts facts;
    facts.samples = row.samples;
    facts.bits_per_pixel = static_cast<uint16_t>(row.samples * bit_depth);
    facts.pads_last_byte = row.samples == 1;
    // A depth off the list: no conversion; an index type has one byte to the
    // left, the others whole pixels' bytes.
    facts.store_bits = row.unlisted_depth_store_bits;
    facts.filter_distance = row.samples == 1 ? 1 : static_cast<uint16_t>(facts.bits_per_pixel / 8);
    for (size_t i = 0; i < kListedBitDepths.size(); ++i) {
      if (kListedBitDepths[i] != bit_depth) continue;
      const PixelFormatCell& cell = row.by_depth[i];
      facts.conversion = cell.conversion;
      facts.writable = cell.writable;
      facts.store_bits = cell.store_bits;
      facts.filter_distance = cell.filter_distance;
    }
    return facts;
  }
  return {};
}

constexpr std::optional<RowFormat> FindRowFormat(uint8_t color_type, uint8_t bit_depth) {
  return FormatFacts(color_type, bit_depth).conversion;
}

// Every pair that decodes, in table order: the pairs with a row conversion.
struct SupportedPixelFormat {
  uint8_t color_type;
  uint8_t bit_depth;
  RowFormat format;
};

constexpr size_t CountSupportedFormats() {
  size_t n = 0;
  for (const ColourTypeFormats& row : kPixelFormats) {
    for (const PixelFormatCell& cell : row.by_depth) n += cell.conversion ? 1 : 0;
  }
  return n;
}

constexpr std::array<SupportedPixelFormat, CountSupportedFormats()> ListSupportedFormats() {
  std::array<SupportedPixelFormat, CountSupportedFormats()> list{};
  size_t n = 0;
  for (const ColourTypeFormats& row : kPixelFormats) {
    for (size_t i = 0; i < kListedBitDepths.size(); ++i) {
      if (const auto conversion = row.by_depth[i].conversion) {
        list[n++] = {ColorTypeByte(row.kind), kListedBitDepths[i], *conversion};
      }
    }
  }
  return list;
}

inline constexpr auto kSupportedPixelFormats = ListSupportedFormats();

// How the pixels of a format stand in the pixel store and in PNG rows.
struct RowFormatLayout {
  bool packed = false;        // indices packed in bytes at 1, 2, 4 or 8 bits
  uint8_t two_bit_scale = 0;  // packed 2-bit samples: stored as nibbles times this
  int colour_samples = 0;     // whole-byte pixels: 3 (stored blue, green, red) or 1 (an index)
  bool alpha = false;         // whole-byte pixels: an alpha sample follows the colour
  int sample_bytes = 1;       // whole-byte pixels: 2 for 16-bit samples (high byte first)
};

// A 2-bit grey level s is stored as the nibble s x 5 (0, 5, 10, 15): on the
// 16-entry grey ramp that shows 0, 85, 170 and 255, and saving the store as
// 4 bits keeps every level. Palette indices keep their value.
inline constexpr uint8_t kGrey2Scale = 5;

// The layout of a conversion, from the first pair in the table that uses it
// (the pairs sharing one agree on everything the layout holds).
constexpr RowFormatLayout LayoutOf(RowFormat format) {
  for (const SupportedPixelFormat& f : kSupportedPixelFormats) {
    if (f.format != format) continue;
    const PixelFormatFacts facts = FormatFacts(f.color_type, f.bit_depth);
    const ColorKind kind = ColorKindOf(f.color_type);
    RowFormatLayout layout;
    layout.packed = facts.samples == 1 && f.bit_depth <= 8;
    if (layout.packed) {
      if (f.bit_depth == 2) layout.two_bit_scale = kind == ColorKind::Grey ? kGrey2Scale : 1;
      return layout;
    }
    layout.alpha = HasAlphaChannel(kind);
    layout.colour_samples = facts.samples - (layout.alpha ? 1 : 0);
    layout.sample_bytes = f.bit_depth / 8;
    return layout;
  }
  return {};
}

// Whether a 256-entry gamma table maps every value to itself: then the
// row conversions of both directions may skip it.
inline bool IsIdentityGamma(const uint8_t* gamma) {
  for (int i = 0; i < 256; ++i) {
    if (gamma[i] != i) return false;
  }
  return true;
}

}  // namespace png

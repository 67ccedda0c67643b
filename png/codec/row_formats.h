// The pixel formats the image data codec handles: each supported pair of
// colour type and bit depth, and the row conversion that serves it. The row
// store (decoding) and the row gatherers (encoding) key their tables off this
// one list.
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

struct SupportedPixelFormat {
  uint8_t color_type;
  uint8_t bit_depth;
  RowFormat format;
};

// Every pair that decodes; anything else has no row conversion.
inline constexpr std::array<SupportedPixelFormat, 16> kSupportedPixelFormats = {{
    {ColorTypeByte(ColorKind::Grey), 1, RowFormat::Packed},
    {ColorTypeByte(ColorKind::Grey), 2, RowFormat::Grey2},
    {ColorTypeByte(ColorKind::Grey), 4, RowFormat::Packed},
    {ColorTypeByte(ColorKind::Grey), 8, RowFormat::Packed},
    {ColorTypeByte(ColorKind::Grey), 16, RowFormat::Index16},
    {ColorTypeByte(ColorKind::Palette), 1, RowFormat::Packed},
    {ColorTypeByte(ColorKind::Palette), 2, RowFormat::Palette2},
    {ColorTypeByte(ColorKind::Palette), 4, RowFormat::Packed},
    {ColorTypeByte(ColorKind::Palette), 8, RowFormat::Packed},
    {ColorTypeByte(ColorKind::Palette), 16, RowFormat::Index16},
    {ColorTypeByte(ColorKind::Truecolour), 8, RowFormat::Rgb8},
    {ColorTypeByte(ColorKind::Truecolour), 16, RowFormat::Rgb16},
    {ColorTypeByte(ColorKind::GreyAlpha), 8, RowFormat::GreyAlpha8},
    {ColorTypeByte(ColorKind::GreyAlpha), 16, RowFormat::GreyAlpha16},
    {ColorTypeByte(ColorKind::TruecolourAlpha), 8, RowFormat::Rgba8},
    {ColorTypeByte(ColorKind::TruecolourAlpha), 16, RowFormat::Rgba16},
}};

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

constexpr RowFormatLayout LayoutOf(RowFormat format) {
  switch (format) {
    case RowFormat::Packed:
      return {.packed = true};
    case RowFormat::Grey2:
      return {.packed = true, .two_bit_scale = kGrey2Scale};
    case RowFormat::Palette2:
      return {.packed = true, .two_bit_scale = 1};
    case RowFormat::Index16:
      return {.colour_samples = 1, .sample_bytes = 2};
    case RowFormat::Rgb8:
      return {.colour_samples = 3};
    case RowFormat::Rgb16:
      return {.colour_samples = 3, .sample_bytes = 2};
    case RowFormat::GreyAlpha8:
      return {.colour_samples = 1, .alpha = true};
    case RowFormat::GreyAlpha16:
      return {.colour_samples = 1, .alpha = true, .sample_bytes = 2};
    case RowFormat::Rgba8:
      return {.colour_samples = 3, .alpha = true};
    case RowFormat::Rgba16:
      return {.colour_samples = 3, .alpha = true, .sample_bytes = 2};
  }
  return {};
}

constexpr std::optional<RowFormat> FindRowFormat(uint8_t color_type, uint8_t bit_depth) {
  for (const SupportedPixelFormat& f : kSupportedPixelFormats) {
    if (f.color_type == color_type && f.bit_depth == bit_depth) return f.format;
  }
  return std::nullopt;
}

}  // namespace png

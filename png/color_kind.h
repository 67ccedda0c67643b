// The IHDR colour types by name.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>

namespace png {

// The IHDR colour types. The header keeps the field as read, so it may also
// hold values outside this list.
enum class ColorKind : uint8_t {
  Grey = 0,
  Truecolour = 2,
  Palette = 3,
  GreyAlpha = 4,
  TruecolourAlpha = 6,
};

constexpr ColorKind ColorKindOf(uint8_t color_type) {
  return static_cast<ColorKind>(color_type);
}
constexpr uint8_t ColorTypeByte(ColorKind kind) {
  return static_cast<uint8_t>(kind);
}
constexpr bool HasAlphaChannel(ColorKind kind) {
  return kind == ColorKind::GreyAlpha || kind == ColorKind::TruecolourAlpha;
}

}  // namespace png

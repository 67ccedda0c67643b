/*
 * Creates, converts and resizes bitmaps across the pixel formats. Conversion first makes a bitmap
 * of the wanted format, then settles its colour table, and only then transfers the pixels, because
 * the transfer matches colours against that table. Resizing keeps the layout and so copies raw row
 * bytes without looking at colours.
 */
#include "platform/pixel_format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/raster.h"

namespace platform {

namespace {

uint16_t BitsOf(TPixelFormat format) {
  switch (format) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    // Covers pf32bit and pfDevice alike.
    default:
      return 32;
  }
}

COLORREF ColorOf(const RGBQUAD& q) {
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// Chooses the colour table of a conversion of source to bits_per_pixel.
void ChooseColorTable(const Bitmap& source, uint16_t bits_per_pixel, RGBQUAD* table) {
  const size_t count = size_t{1} << bits_per_pixel;
  if (source.bits_per_pixel <= bits_per_pixel) {
    const size_t own = size_t{1} << source.bits_per_pixel;
    // Entries past the source's own stay black: going from 4 to 8 bits copies 16 entries and
    // leaves 240 zeroed.
    std::fill(table, table + count, RGBQUAD{0, 0, 0, 0});
    std::copy(source.colors.begin(), source.colors.begin() + static_cast<ptrdiff_t>(own), table);
    return;
  }
  // Written first so that the early returns below leave the standard table in place, both when
  // there are too many colours and when it already holds them all.
  raster::StandardColorTable(bits_per_pixel, table);
  std::vector<COLORREF> colors;
  if (!raster::CollectColors(raster::SurfaceOf(source), count, colors)) return;
  const bool standard_holds_all = std::all_of(colors.begin(), colors.end(), [&](COLORREF c) {
    return std::any_of(table, table + count, [&](const RGBQUAD& q) { return ColorOf(q) == c; });
  });
  if (standard_holds_all) return;
  std::fill(table, table + count, RGBQUAD{0, 0, 0, 0});
  for (size_t i = 0; i < colors.size(); ++i) {
    // The colours arrive sorted by COLORREF value, where blue is the most significant channel,
    // then green, then red.
    table[i] = RGBQUAD{GetBValue(colors[i]), GetGValue(colors[i]), GetRValue(colors[i]), 0};
  }
}

}  // namespace

TPixelFormat PixelFormatOf(const Bitmap& bitmap) {
  if (!bitmap.dib_section) return pfDevice;
  switch (bitmap.bits_per_pixel) {
    case 1:
      return pf1bit;
    case 4:
      return pf4bit;
    case 8:
      return pf8bit;
    case 16:
      return bitmap.rgb565 ? pf16bit : pf15bit;
    case 24:
      return pf24bit;
    default:
      return pf32bit;
  }
}

std::unique_ptr<Bitmap> MakeBitmapOfFormat(TPixelFormat format, int32_t width, int32_t height) {
  if (format == pfDevice) return MakeBitmap(width, height, 32, true);
  auto bitmap = MakeBitmap(width, height, BitsOf(format), false);
  if (!bitmap) return nullptr;
  bitmap->dib_section = true;
  // Both 16-bit formats have the same depth, so this flag alone tells pf16bit from pf15bit.
  bitmap->rgb565 = format == pf16bit;
  if (bitmap->bits_per_pixel <= 8) {
    raster::StandardColorTable(bitmap->bits_per_pixel, bitmap->colors.data());
  }
  return bitmap;
}

std::unique_ptr<Bitmap> ConvertBitmap(const Bitmap& source, TPixelFormat format) {
  auto result = MakeBitmapOfFormat(format, source.width, source.height);
  if (!result) return nullptr;
  if (result->bits_per_pixel <= 8) {
    ChooseColorTable(source, result->bits_per_pixel, result->colors.data());
  }
  // Equal extents on both sides make this a one-to-one copy; only the pixel layout changes.
  raster::Stretch(raster::SurfaceOf(*result), 0, 0, source.width, source.height,
                  raster::SurfaceOf(source), 0, 0, source.width, source.height, SRCCOPY, 0);
  return result;
}

std::unique_ptr<Bitmap> ResizeBitmap(const Bitmap& source, int32_t width, int32_t height) {
  auto result = MakeBitmap(width, height, source.bits_per_pixel, source.top_down);
  if (!result) return nullptr;
  result->dib_section = source.dib_section;
  result->rgb565 = source.rgb565;
  result->colors = source.colors;
  // Counts the overlapping bits of a row. At 1 bit per pixel and 13 shared columns, whole is 1 and
  // spare is 5, so the second byte is masked with 0xF8 and its last three pixels stay 0.
  const int64_t row_bits = int64_t{source.bits_per_pixel} * std::min(width, source.width);
  const auto whole = static_cast<size_t>(row_bits / 8);
  const auto spare = static_cast<unsigned>(row_bits % 8);
  for (int32_t y = 0; y < std::min(height, source.height); ++y) {
    const uint8_t* from = source.Row(y);
    uint8_t* to = result->Row(y);
    std::memcpy(to, from, whole);
    // Only the leading pixels of a shared last byte belong to the overlap.
    if (spare) to[whole] = static_cast<uint8_t>(from[whole] & (0xFFu << (8 - spare)));
  }
  return result;
}

}  // namespace platform

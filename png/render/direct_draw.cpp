// The direct draws: one pass per row over the image's rows (and alpha plane)
// and a 24- or 32-bit memory surface. The general path converts the device's
// pixels to colours and back, which is exact on these surfaces, so writing
// the colours straight into their bytes gives the same result; the fourth
// byte of a 32-bit pixel is 0 wherever the general path writes back.
#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "png/codec/cpu_features.h"
#include "png/image.h"
#include "png/render/blend_kernels.h"
#include "png/render/draw.h"

namespace png {

using platform::COLORREF;

namespace {

std::atomic<bool> direct_draws_allowed{true};

// Index x of a row of 1-, 4- or 8-bit fields, leftmost in the high bits.
inline uint32_t FieldAt(const uint8_t* row, int64_t x, uint16_t bits) {
  if (bits == 1) return (row[x >> 3] >> (7 - (x & 7))) & 1u;
  if (bits == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u;
  return row[x];
}

// Colours and alphas of n indexed pixels from column x0, as the blend
// kernels read them: 3 bytes of colour a pixel, one of alpha.
void ExpandIndexedRow(const uint8_t* row, int64_t x0, size_t n, uint16_t bits,
                      const uint32_t* colours, const uint8_t* plane_alpha,
                      const uint8_t* index_alpha, uint8_t* colour_out, uint8_t* alpha_out) {
  for (size_t i = 0; i < n; ++i, colour_out += 3) {
    const int64_t x = x0 + static_cast<int64_t>(i);
    const uint32_t index = bits == 8 ? row[x] : FieldAt(row, x, bits);
    const uint32_t c = colours[index];
    colour_out[0] = static_cast<uint8_t>(c);
    colour_out[1] = static_cast<uint8_t>(c >> 8);
    colour_out[2] = static_cast<uint8_t>(c >> 16);
    alpha_out[i] = plane_alpha ? plane_alpha[x] : index_alpha ? index_alpha[index] : 255;
  }
}

// The keyed copy of one row; Colour gives a pixel's colour bytes (blue,
// green, red) or null where the pixel is keyed out.
template <int kStep, class Colour>
void KeyRow(uint8_t* out, size_t n, Colour colour) {
  for (size_t i = 0; i < n; ++i, out += kStep) {
    if (const uint8_t* c = colour(i)) {
      out[0] = c[0];
      out[1] = c[1];
      out[2] = c[2];
    }
    if constexpr (kStep == 4) out[3] = 0;
  }
}

template <class Colour>
void KeyRowOnto(const DirectTarget& target, uint8_t* out, size_t n, Colour colour) {
  if (target.bytes_per_pixel == 3) {
    KeyRow<3>(out, n, colour);
  } else {
    KeyRow<4>(out, n, colour);
  }
}

}  // namespace

void AllowDirectDrawsForTesting(bool allowed) {
  direct_draws_allowed.store(allowed, std::memory_order_relaxed);
}

std::optional<DirectTarget> DirectTargetOf(platform::HDC dc) {
  if (!dc || !dc->selected || !direct_draws_allowed.load(std::memory_order_relaxed)) {
    return std::nullopt;
  }
  const platform::Bitmap& bitmap = *dc->selected;
  if (!bitmap.bits || (bitmap.bits_per_pixel != 24 && bitmap.bits_per_pixel != 32)) {
    return std::nullopt;
  }
  return DirectTarget{platform::raster::SurfaceOf(bitmap), bitmap.bits_per_pixel / 8};
}

void BlendDirect(const DirectTarget& target, const VisibleArea& area, const BlendSource& source) {
  const BlendKernels kernels = BlendKernelsFor(ActiveSimdLevel());
  const BlendRowKernel kernel = target.bytes_per_pixel == 3 ? kernels.onto24 : kernels.onto32;
  const PixelLayout& layout = source.layout;
  const auto width = static_cast<size_t>(area.width);
  std::vector<uint8_t> colour_row, alpha_row;
  if (source.colours) {
    colour_row.resize(3 * width);
    alpha_row.resize(width);
  }
  for (int32_t y = 0; y < area.height; ++y) {
    const int32_t image_y = area.offset_y + y;
    const uint8_t* row = source.image->RowPointer(image_y);
    const uint8_t* plane =
        source.alpha_plane ? layout.AlphaRow(source.alpha_plane, image_y) : nullptr;
    const uint8_t* colour = nullptr;
    const uint8_t* alpha = nullptr;
    if (source.colours) {
      ExpandIndexedRow(row, area.offset_x, width, layout.store_bits, source.colours, plane,
                       source.index_alpha, colour_row.data(), alpha_row.data());
      colour = colour_row.data();
      alpha = alpha_row.data();
    } else {
      colour = row + 3 * int64_t{area.offset_x};
      alpha = plane + area.offset_x;
    }
    kernel(colour, alpha, target.Pixel(area.x, area.y + y), width);
  }
}

bool DrawKeyedDirect(const DirectTarget& target, const VisibleArea& area, const uint8_t* bits,
                     const platform::BITMAPINFO& info, COLORREF key) {
  platform::raster::Surface dib;
  if (!platform::raster::DescribeDib(info, bits, dib)) return false;
  const uint16_t bit_count = dib.bits_per_pixel;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24) return false;
  key &= 0x00FFFFFFu;  // as a device's background colour holds it
  const auto width = static_cast<size_t>(area.width);

  // Colour bytes by index, and which indices the key takes out: colours are
  // compared, so every entry of the key's colour is left out.
  std::array<std::array<uint8_t, 3>, 256> table{};
  std::array<bool, 256> keyed{};
  if (bit_count <= 8) {
    for (size_t i = 0; i < (size_t{1} << bit_count); ++i) {
      const platform::RGBQUAD& q = dib.colors[i];
      table[i] = {q.rgbBlue, q.rgbGreen, q.rgbRed};
      keyed[i] = platform::RGB(q.rgbRed, q.rgbGreen, q.rgbBlue) == key;
    }
  }
  for (int32_t y = 0; y < area.height; ++y) {
    const uint8_t* row = dib.Row(area.offset_y + y);
    uint8_t* out = target.Pixel(area.x, area.y + y);
    const int64_t x0 = area.offset_x;
    if (bit_count == 24) {
      const uint8_t* p = row + 3 * x0;
      KeyRowOnto(target, out, width, [&](size_t i) -> const uint8_t* {
        const uint8_t* c = p + 3 * i;
        return platform::RGB(c[2], c[1], c[0]) == key ? nullptr : c;
      });
    } else {
      KeyRowOnto(target, out, width, [&](size_t i) -> const uint8_t* {
        const uint32_t index = FieldAt(row, x0 + static_cast<int64_t>(i), bit_count);
        return keyed[index] ? nullptr : table[index].data();
      });
    }
  }
  return true;
}

}  // namespace png

// Row-by-row transfer between pixel layouts. Each row goes through three
// plain loops chosen once per transfer: gather the sampled source colours,
// turn them into destination pixel values, combine with the destination by
// the raster operation and store.
#include "platform/raster.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/dib_row.h"

namespace platform::raster {

namespace {

constexpr COLORREF ColorOf(const RGBQUAD& q) {
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

// Repeats the top bits in the low ones so that the full range is reached: 31 becomes 248 | 7 =
// 255, 16 becomes 128 | 4 = 132, and 0 stays 0. Input must be at most 31.
constexpr uint8_t Expand5(uint32_t v) {
  return static_cast<uint8_t>((v << 3) | (v >> 2));
}
// The same for six bits: 63 becomes 252 | 3 = 255.
constexpr uint8_t Expand6(uint32_t v) {
  return static_cast<uint8_t>((v << 2) | (v >> 4));
}

// Largest pixel value of the destination layout, for NOTSRCCOPY.
uint32_t ValueMask(const Surface& s) {
  switch (s.bits_per_pixel) {
    case 1:
      return 0x1;
    case 4:
      return 0xF;
    case 8:
      return 0xFF;
    case 16:
      // 5-5-5 pixels use 15 bits, so the inverted value must leave the top bit clear.
      return s.rgb565 ? 0xFFFF : 0x7FFF;
    default:
      return 0xFFFFFF;
  }
}

// Entries past the table's end stay black, and so does the whole array for surfaces above 8 bits
// or without a table. FetchColors can thus index it with any pixel value.
std::array<COLORREF, 256> ColorTableOf(const Surface& s) {
  std::array<COLORREF, 256> table{};
  if (s.bits_per_pixel <= 8 && s.colors) {
    const size_t count = size_t{1} << s.bits_per_pixel;
    for (size_t i = 0; i < count; ++i) table[i] = ColorOf(s.colors[i]);
  }
  return table;
}

// Nearest colour-table entry (squared RGB distance, lowest index on a tie),
// remembered per colour in a small direct-mapped cache when many pixels are
// mapped. The standard 8-bit table is a grid, so its nearest entry is found
// channel by channel.
class PaletteMapper {
 public:
  // The table is copied, so it need not outlive the mapper; count may be at most 256. A 256-entry
  // table equal to the standard one takes the grid path and needs no cache.
  PaletteMapper(const RGBQUAD* table, uint32_t count, bool cached) : count_(count) {
    for (uint32_t i = 0; i < count; ++i) colors_[i] = ColorOf(table[i]);
    if (count == 256) {
      std::array<RGBQUAD, 256> standard{};
      StandardColorTable(8, standard.data());
      grid_ = std::equal(colors_.begin(), colors_.end(), standard.begin(),
                         [](COLORREF c, const RGBQUAD& q) { return c == ColorOf(q); });
    }
    if (grid_) {
      for (int v = 0; v < 256; ++v) {
        level8_[v] = NearestLevel(v, 7);
        level4_[v] = NearestLevel(v, 3);
      }
    } else if (cached) {
      cache_.assign(kCacheSize, Entry{kEmptyKey, 0});
    }
  }

  uint32_t Map(COLORREF c) {
    if (grid_) {
      // The index is red level, green level and blue level packed as 3, 3 and 2 bits. RGB(100,
      // 200, 50) gives levels 3, 5 and 1, so 96 + 20 + 1 = 117. Squared distance is a sum over
      // channels, so choosing the nearest level in each channel also gives the nearest entry
      // overall.
      return (uint32_t{level8_[GetRValue(c)]} << 5) | (uint32_t{level8_[GetGValue(c)]} << 2) |
             level4_[GetBValue(c)];
    }
    if (cache_.empty()) return Nearest(c);
    // The top 12 bits of the 32-bit product pick one of 4096 slots. Two colours may share a slot;
    // the key comparison then recomputes and overwrites, so a collision costs time but does not
    // change the result.
    Entry& entry = cache_[(c * 2654435761u) >> (32 - kCacheBits)];
    if (entry.key != c) entry = Entry{c, Nearest(c)};
    return entry.index;
  }

 private:
  static constexpr int kCacheBits = 12;
  static constexpr size_t kCacheSize = size_t{1} << kCacheBits;
  static constexpr COLORREF kEmptyKey = 0xFFFFFFFFu;  // never a 24-bit colour
  struct Entry {
    COLORREF key;
    uint32_t index;
  };

  // Index of the level i * 255 / steps (rounded) nearest to v.
  static uint8_t NearestLevel(int v, int steps) {
    int best = 0;
    for (int i = 1; i <= steps; ++i) {
      // This rounding must match StandardColorTable: with 7 steps the levels are 0, 36, 73, 109,
      // 146, 182, 219 and 255. If the two drifted apart, the grid path would choose other entries
      // than the full search. A tie keeps the lower level, in line with the lowest-index rule of
      // Nearest.
      const int level = (i * 255 + steps / 2) / steps;
      const int best_level = (best * 255 + steps / 2) / steps;
      if (std::abs(level - v) < std::abs(best_level - v)) best = i;
    }
    return static_cast<uint8_t>(best);
  }

  uint32_t Nearest(COLORREF c) const {
    uint32_t best = 0;
    int32_t best_distance = std::numeric_limits<int32_t>::max();
    for (uint32_t i = 0; i < count_; ++i) {
      const int32_t dr = int32_t{GetRValue(colors_[i])} - GetRValue(c);
      const int32_t dg = int32_t{GetGValue(colors_[i])} - GetGValue(c);
      const int32_t db = int32_t{GetBValue(colors_[i])} - GetBValue(c);
      // At most 3 * 255 * 255 = 195075, well within 32 bits.
      const int32_t distance = dr * dr + dg * dg + db * db;
      if (distance < best_distance) {
        best_distance = distance;
        best = i;
      }
    }
    return best;
  }

  std::array<COLORREF, 256> colors_{};
  uint32_t count_;
  bool grid_ = false;
  std::array<uint8_t, 256> level8_{};
  std::array<uint8_t, 256> level4_{};
  std::vector<Entry> cache_;
};

// Colours of the source pixels at columns xs[0..n) of row y.
void FetchColors(const Surface& s, int32_t y, const int32_t* xs, size_t n,
                 const std::array<COLORREF, 256>& table, uint32_t* out) {
  const uint8_t* row = s.Row(y);
  switch (s.bits_per_pixel) {
    case 1:
      for (size_t i = 0; i < n; ++i) {
        const int32_t x = xs[i];
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of byte 1.
        out[i] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
      }
      break;
    case 4:
      for (size_t i = 0; i < n; ++i) {
        const int32_t x = xs[i];
        // Even columns are in the high half of the byte, odd ones in the low half.
        out[i] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
      }
      break;
    case 8:
      for (size_t i = 0; i < n; ++i) out[i] = table[row[xs[i]]];
      break;
    case 16:
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = row + 2 * int64_t{xs[i]};
        // Put together from bytes, low byte first, so neither alignment nor the host's byte order
        // matters.
        const uint32_t v = p[0] | (uint32_t{p[1]} << 8);
        out[i] = s.rgb565
                     ? RGB(Expand5(v >> 11), Expand6((v >> 5) & 0x3F), Expand5(v & 0x1F))
                     : RGB(Expand5((v >> 10) & 0x1F), Expand5((v >> 5) & 0x1F), Expand5(v & 0x1F));
      }
      break;
    case 24:
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = row + 3 * int64_t{xs[i]};
        out[i] = RGB(p[2], p[1], p[0]);
      }
      break;
    case 32:
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* p = row + 4 * int64_t{xs[i]};
        // Pixels are stored blue, green, red; the fourth byte is ignored.
        out[i] = RGB(p[2], p[1], p[0]);
      }
      break;
    default:
      break;
  }
}

// Turns colours into destination pixel values in place.
void ColorsToValues(const Surface& dst, bool source_monochrome, COLORREF mono_key,
                    std::optional<PaletteMapper>& mapper, uint32_t* v, size_t n) {
  if (dst.monochrome) {
    if (source_monochrome) {
      // The source bits have already passed through the colour table, so a pixel counts as set
      // when its colour is anything but black.
      for (size_t i = 0; i < n; ++i) v[i] = v[i] != 0 ? 1 : 0;
    } else {
      // A colour source turns monochrome by comparison: pixels exactly equal to mono_key become 1
      // and all others 0.
      for (size_t i = 0; i < n; ++i) v[i] = v[i] == mono_key ? 1 : 0;
    }
  } else if (mapper) {
    for (size_t i = 0; i < n; ++i) v[i] = mapper->Map(v[i]);
  } else if (dst.bits_per_pixel == 16) {
    const bool wide_green = dst.rgb565;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t r = GetRValue(v[i]) >> 3, b = GetBValue(v[i]) >> 3;
      v[i] = wide_green ? (r << 11) | ((uint32_t{GetGValue(v[i])} >> 2) << 5) | b
                        : (r << 10) | ((uint32_t{GetGValue(v[i])} >> 3) << 5) | b;
    }
  }
  // 24 and 32 bits per pixel keep the colour value itself.
}

// Reads raw pixel values without the colour table, in the same form ColorsToValues yields, so
// Stretch can combine the two bit by bit. On surfaces with a table, SRCAND and SRCPAINT therefore
// work on indices, not colours.
void ReadValues(const Surface& s, int32_t y, int64_t x0, size_t n, uint32_t* out) {
  const uint8_t* row = s.Row(y);
  const auto end = x0 + static_cast<int64_t>(n);
  switch (s.bits_per_pixel) {
    case 1:
      for (int64_t x = x0; x < end; ++x) *out++ = (row[x >> 3] >> (7 - (x & 7))) & 1;
      break;
    case 4:
      for (int64_t x = x0; x < end; ++x) *out++ = (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
      break;
    case 8:
      for (int64_t x = x0; x < end; ++x) *out++ = row[x];
      break;
    case 16:
      for (int64_t x = x0; x < end; ++x) *out++ = row[2 * x] | (uint32_t{row[2 * x + 1]} << 8);
      break;
    case 24:
      for (int64_t x = x0; x < end; ++x) *out++ = RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
      break;
    case 32:
      for (int64_t x = x0; x < end; ++x) *out++ = RGB(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
      break;
    default:
      break;
  }
}

void WriteValues(const Surface& s, int32_t y, int64_t x0, size_t n, const uint32_t* v) {
  uint8_t* row = s.Row(y);
  switch (s.bits_per_pixel) {
    case 1:
      for (size_t i = 0; i < n; ++i) {
        const int64_t x = x0 + static_cast<int64_t>(i);
        const int shift = 7 - static_cast<int>(x & 7);
        // Just the pixel's own bit is replaced, so neighbours in the same byte survive. The value
        // must already fit its width, since higher bits would spill over; ValueMask sees to that
        // after an inversion.
        row[x >> 3] = static_cast<uint8_t>((row[x >> 3] & ~(1u << shift)) | (v[i] << shift));
      }
      break;
    case 4:
      for (size_t i = 0; i < n; ++i) {
        const int64_t x = x0 + static_cast<int64_t>(i);
        const int shift = (x & 1) ? 0 : 4;
        row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xFu << shift)) | (v[i] << shift));
      }
      break;
    case 8:
      for (size_t i = 0; i < n; ++i) row[x0 + static_cast<int64_t>(i)] = static_cast<uint8_t>(v[i]);
      break;
    case 16:
      for (size_t i = 0; i < n; ++i) {
        uint8_t* p = row + 2 * (x0 + static_cast<int64_t>(i));
        p[0] = static_cast<uint8_t>(v[i]);
        p[1] = static_cast<uint8_t>(v[i] >> 8);
      }
      break;
    case 24:
    case 32: {
      const int64_t step = s.bits_per_pixel / 8;
      for (size_t i = 0; i < n; ++i) {
        uint8_t* p = row + step * (x0 + static_cast<int64_t>(i));
        p[0] = GetBValue(v[i]);
        p[1] = GetGValue(v[i]);
        p[2] = GetRValue(v[i]);
        if (step == 4) p[3] = 0;
      }
      break;
    }
    default:
      break;
  }
}

// Destination positions [first, first + samples.size()) that lie on the
// destination and sample a position on the source; samples are the source
// positions. The mapping only grows, so the valid positions form one run.
void MapAxis(int32_t pos, int32_t extent, int32_t dst_size, int32_t spos, int32_t sextent,
             int32_t src_size, int64_t& first, std::vector<int32_t>& samples) {
  const int64_t begin = std::max<int64_t>(pos, 0);
  const int64_t end = std::min<int64_t>(int64_t{pos} + extent, dst_size);
  first = begin;
  if (end > begin) samples.reserve(static_cast<size_t>(end - begin));
  for (int64_t d = begin; d < end; ++d) {
    const int64_t s = spos + (d - pos) * sextent / extent;
    if (s < 0) {
      // Positions that sample before the source are skipped, and first moves along so that
      // samples[0] still belongs to first.
      first = d + 1;
      continue;
    }
    if (s >= src_size) break;
    samples.push_back(static_cast<int32_t>(s));
  }
}

bool KnownRop(uint32_t rop) {
  return rop == SRCCOPY || rop == NOTSRCCOPY || rop == SRCAND || rop == SRCPAINT;
}

// No mapper is made above 8 bits, where pixels hold colours, nor for monochrome surfaces, where
// ColorsToValues goes by mono_key.
std::optional<PaletteMapper> MapperFor(const Surface& dst, bool cached) {
  if (dst.bits_per_pixel > 8 || dst.monochrome || !dst.colors) return std::nullopt;
  return PaletteMapper(dst.colors, 1u << dst.bits_per_pixel, cached);
}

}  // namespace

// The result is a view that owns nothing: pixels and colour table are the bitmap's, so it must not
// be used after the bitmap is gone. Writing through it changes the bitmap.
Surface SurfaceOf(const Bitmap& bitmap) {
  Surface s;
  s.width = bitmap.width;
  s.height = bitmap.height;
  s.bits_per_pixel = bitmap.bits_per_pixel;
  s.top_down = bitmap.top_down;
  s.monochrome = bitmap.IsMonochrome();
  s.rgb565 = bitmap.rgb565;
  s.stride = bitmap.stride;
  s.bits = bitmap.bits;
  s.colors = bitmap.colors.data();
  return s;
}

// Tells how the pixels are packed: uncompressed data, where 16 bits mean 5-5-5, or 16-bit data
// whose masks spell 5-6-5 or 5-5-5. The bit count of uncompressed data is left to the callers' own
// checks, in DescribeDib and MakeBitmap.
bool ReadDibLayout(const BITMAPINFO& info, bool& rgb565) {
  const BITMAPINFOHEADER& h = info.bmiHeader;
  rgb565 = false;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1) return false;
  if (h.biCompression == BI_RGB) return true;
  if (h.biCompression != BI_BITFIELDS || h.biBitCount != 16) return false;
  // The three masks take the place of the first three colour entries.
  uint32_t masks[3];
  std::memcpy(masks, info.bmiColors, sizeof masks);
  if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) {
    rgb565 = true;
    return true;
  }
  return masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F;
}

// Fills out with a view of the caller's memory, so info and bits must both outlive it. A null bits
// is accepted here; Stretch then returns false and Fill does nothing.
bool DescribeDib(const BITMAPINFO& info, const void* bits, Surface& out) {
  const BITMAPINFOHEADER& h = info.bmiHeader;
  bool rgb565 = false;
  if (!ReadDibLayout(info, rgb565)) return false;
  switch (h.biBitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return false;
  }
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == std::numeric_limits<int32_t>::min()) {
    return false;
  }
  out = Surface{};
  out.width = h.biWidth;
  out.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  out.bits_per_pixel = h.biBitCount;
  out.top_down = h.biHeight < 0;
  out.rgb565 = rgb565;
  out.stride = DibRowBytes(h.biWidth, h.biBitCount);
  // Keeps stride times height within 64 bits, so the size of the whole image can be represented.
  if (out.stride > std::numeric_limits<int64_t>::max() / out.height) return false;
  // Source views are only read; the same view type serves destinations.
  out.bits = static_cast<uint8_t*>(const_cast<void*>(bits));
  // With 16-bit masks this points at the masks, which does no harm because the table is read for 8
  // bits or fewer.
  out.colors = info.bmiColors;
  return true;
}

// Returns false for sizes that are not positive, an unknown raster operation or missing pixels,
// but true when clipping leaves nothing to draw. Both axes are mapped once up front, and every row
// reuses the same column list.
bool Stretch(const Surface& dst, int32_t x, int32_t y, int32_t w, int32_t h, const Surface& src,
             int32_t sx, int32_t sy, int32_t sw, int32_t sh, uint32_t rop, COLORREF mono_key) {
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0 || !KnownRop(rop)) return false;
  if (!dst.bits || !src.bits) return false;
  std::vector<int32_t> xs, ys;
  int64_t x0 = 0, y0 = 0;
  MapAxis(x, w, dst.width, sx, sw, src.width, x0, xs);
  MapAxis(y, h, dst.height, sy, sh, src.height, y0, ys);
  if (xs.empty() || ys.empty()) return true;

  const size_t n = xs.size();
  // Equal sizes make the sampled columns consecutive, so the first column and the count describe
  // the whole run. Copies within one surface take the general path, which buffers each row and
  // picks the row order.
  if (rop == SRCCOPY && w == sw && h == sh && IsTrueColour(dst) && IsTrueColour(src) &&
      dst.bits != src.bits) {
    // One to one between colour layouts: the bytes move without conversion.
    for (size_t i = 0; i < ys.size(); ++i) {
      CopyTrueColourRow(dst.Row(static_cast<int32_t>(y0 + static_cast<int64_t>(i))), x0, dst,
                        src.Row(ys[i]), xs.front(), src, n);
    }
    return true;
  }
  const auto source_table = ColorTableOf(src);
  auto mapper = MapperFor(dst, true);
  const uint32_t mask = ValueMask(dst);
  std::vector<uint32_t> values(n), under(rop == SRCAND || rop == SRCPAINT ? n : 0);
  // Within one surface, a copy downwards must start at the bottom row.
  const bool backwards = dst.bits == src.bits && ys.front() < y0;
  for (size_t k = 0; k < ys.size(); ++k) {
    const size_t i = backwards ? ys.size() - 1 - k : k;
    const auto dy = static_cast<int32_t>(y0 + static_cast<int64_t>(i));
    FetchColors(src, ys[i], xs.data(), n, source_table, values.data());
    ColorsToValues(dst, src.monochrome, mono_key, mapper, values.data(), n);
    switch (rop) {
      case NOTSRCCOPY:
        // The inversion also sets the bits above the pixel's width, and the mask removes them
        // again.
        for (size_t j = 0; j < n; ++j) values[j] = ~values[j] & mask;
        break;
      case SRCAND:
        ReadValues(dst, dy, x0, n, under.data());
        for (size_t j = 0; j < n; ++j) values[j] &= under[j];
        break;
      case SRCPAINT:
        ReadValues(dst, dy, x0, n, under.data());
        for (size_t j = 0; j < n; ++j) values[j] |= under[j];
        break;
      default:
        break;
    }
    WriteValues(dst, dy, x0, n, values.data());
  }
  return true;
}

void Fill(const Surface& dst, int64_t left, int64_t top, int64_t right, int64_t bottom,
          COLORREF color) {
  // Clipping in 64 bits first makes the later narrowing to 32 bits lossless: columns -5 to 10 on a
  // surface 8 wide become 0 to 8.
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, dst.width);
  bottom = std::min<int64_t>(bottom, dst.height);
  if (!dst.bits || left >= right || top >= bottom) return;
  uint32_t value = color & 0x00FFFFFFu;
  // A fill takes the nearest colour on every surface with a table, monochrome included.
  Surface matched = dst;
  // With the flag cleared, MapperFor supplies a mapper for a 1-bit surface with a table, and
  // ColorsToValues uses it instead of comparing with a key.
  matched.monochrome = false;
  // A single colour is looked up, so filling a cache of 4096 entries would be wasted work.
  auto mapper = MapperFor(matched, false);
  ColorsToValues(matched, false, 0, mapper, &value, 1);
  const std::vector<uint32_t> values(static_cast<size_t>(right - left), value);
  WriteValues(dst, static_cast<int32_t>(top), left, values.size(), values.data());
  // Whole-byte pixels: every row takes the first row's bytes.
  const int64_t bytes_per_pixel = dst.bits_per_pixel / 8;
  for (int64_t y = top + 1; y < bottom; ++y) {
    // Below 8 bits per pixel the division gives 0. The ends of such a row may share a byte with
    // pixels outside the rectangle, so each row is merged bit by bit rather than copied.
    if (bytes_per_pixel == 0) {
      WriteValues(dst, static_cast<int32_t>(y), left, values.size(), values.data());
    } else {
      std::memcpy(dst.Row(static_cast<int32_t>(y)) + left * bytes_per_pixel,
                  dst.Row(static_cast<int32_t>(top)) + left * bytes_per_pixel,
                  static_cast<size_t>((right - left) * bytes_per_pixel));
    }
  }
}

// Meant for single pixels, as each call builds the colour table anew. The position must lie on the
// surface, and the surface must have pixels.
COLORREF PixelColor(const Surface& surface, int32_t x, int32_t y) {
  uint32_t color = 0;
  FetchColors(surface, y, &x, 1, ColorTableOf(surface), &color);
  return color;
}

// The table must have room for 2, 16 or 256 entries; at other depths it is left untouched. Pixels
// store indices, so changing the order of entries would recolour images that rely on this table.
void StandardColorTable(uint16_t bits_per_pixel, RGBQUAD* table) {
  auto put = [&](size_t i, uint8_t r, uint8_t g, uint8_t b) { table[i] = RGBQUAD{b, g, r, 0}; };
  switch (bits_per_pixel) {
    case 1:
      put(0, 0, 0, 0);
      put(1, 255, 255, 255);
      break;
    case 4: {
      static constexpr uint8_t kVga[16][3] = {
          {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
          {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
      for (size_t i = 0; i < 16; ++i) put(i, kVga[i][0], kVga[i][1], kVga[i][2]);
      break;
    }
    case 8:
      for (size_t i = 0; i < 256; ++i) {
        // Undoes the packing in PaletteMapper::Map: index 117 has levels 3, 5 and 1 and becomes
        // red 109, green 182, blue 85.
        put(i, static_cast<uint8_t>((((i >> 5) & 7) * 255 + 3) / 7),
            static_cast<uint8_t>((((i >> 2) & 7) * 255 + 3) / 7),
            static_cast<uint8_t>(((i & 3) * 255 + 1) / 3));
      }
      break;
    default:
      break;
  }
}

// Gathers the distinct colours in ascending order. It returns false as soon as one more than limit
// turns up, with colors then holding the limit colours found so far; exactly limit colours still
// count as success. A surface without pixels gives true and an empty list.
bool CollectColors(const Surface& surface, size_t limit, std::vector<COLORREF>& colors) {
  colors.clear();
  if (!surface.bits || surface.width <= 0) return true;
  std::vector<int32_t> xs(static_cast<size_t>(surface.width));
  for (int32_t x = 0; x < surface.width; ++x) xs[static_cast<size_t>(x)] = x;
  std::vector<uint32_t> row(xs.size());
  const auto table = ColorTableOf(surface);
  for (int32_t y = 0; y < surface.height; ++y) {
    FetchColors(surface, y, xs.data(), xs.size(), table, row.data());
    COLORREF last = CLR_INVALID;
    for (const uint32_t c : row) {
      // Runs of one colour are common, and this skips the search for them. The start value
      // CLR_INVALID is no 24-bit colour, so the first pixel of a row is looked up.
      if (c == last) continue;
      last = c;
      // The list stays sorted because each new colour goes in at the position found here, which is
      // also what makes the binary search valid.
      const auto at = std::lower_bound(colors.begin(), colors.end(), c);
      if (at != colors.end() && *at == c) continue;
      if (colors.size() == limit) return false;
      colors.insert(at, c);
    }
  }
  return true;
}

}  // namespace platform::raster

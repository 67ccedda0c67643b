// Helpers for the drawing, pixel access and bitmap exchange tests: small PNG
// files built chunk by chunk, loaded into an image, and 24-bit target bitmaps
// to draw on and read back by colour.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/gdi.h"
#include "platform/stream.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace render_testing {

using platform::COLORREF;
using platform::RGB;
using testing_support::Bytes;

// Chunks back to back.
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

inline Bytes Gama(uint32_t value) {
  return testing_support::Chunk("gAMA", Be32(value));
}

// A PLTE chunk from colour values (red in the low byte).
inline Bytes Plte(const std::vector<COLORREF>& colours) {
  Bytes payload;
  for (COLORREF c : colours) {
    payload.insert(payload.end(),
                   {platform::GetRValue(c), platform::GetGValue(c), platform::GetBValue(c)});
  }
  return testing_support::Chunk("PLTE", payload);
}

inline Bytes Trns(const Bytes& payload) {
  return testing_support::Chunk("tRNS", payload);
}

// Unfiltered scanlines: each row gets the filter-type byte 0.
inline Bytes Rows(const std::vector<Bytes>& rows) {
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  return raw;
}

// A whole PNG file: IHDR, the extra chunks, one IDAT of the rows, IEND.
inline Bytes Png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
                 const Bytes& extra_chunks, const std::vector<Bytes>& rows) {
  return testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(width, height, bit_depth, color_type),
       extra_chunks, testing_support::Chunk("IDAT", testing_support::Deflate(Rows(rows))),
       testing_support::Iend()});
}

inline std::unique_ptr<png::TPNGObject> Load(const Bytes& file) {
  auto image = std::make_unique<png::TPNGObject>();
  platform::TMemoryStream stream(file);
  image->LoadFromStream(stream);
  return image;
}

// A 24-bit bitmap filled with one colour, to draw on.
class Target {
 public:
  Target(int32_t width, int32_t height, COLORREF fill) {
    bitmap.SetWidth(width);
    bitmap.SetHeight(height);
    bitmap.SetPixelFormat(platform::pf24bit);
    Fill(platform::TRect{0, 0, width, height}, fill);
  }
  void Fill(const platform::TRect& rect, COLORREF colour) {
    bitmap.Canvas().Brush.Color = static_cast<platform::TColor>(colour);
    bitmap.Canvas().FillRect(rect);
  }
  COLORREF At(int32_t x, int32_t y) { return static_cast<COLORREF>(bitmap.Canvas().Pixels(x, y)); }
  // Every pixel, row by row.
  std::vector<COLORREF> All() {
    std::vector<COLORREF> pixels;
    for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
      for (int32_t x = 0; x < bitmap.GetWidth(); ++x) pixels.push_back(At(x, y));
    }
    return pixels;
  }
  void Draw(png::TPNGObject& image, const platform::TRect& rect) {
    image.Draw(bitmap.Canvas(), rect);
  }
  // At the image's own size, as a canvas draws a graphic.
  void DrawAt(png::TPNGObject& image, int32_t x, int32_t y) { bitmap.Canvas().Draw(x, y, image); }

  platform::TBitmap bitmap;
};

inline std::string Hex(COLORREF c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(c));
  return text;
}

}  // namespace render_testing

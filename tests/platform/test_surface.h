// A memory DC with one bitmap selected, for the raster tests: made in one
// line, painted and read by colour, and released in the right order.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "platform/gdi.h"

namespace testing_support {

using platform::COLORREF;

class TestSurface {
 public:
  // A 32-bit device bitmap.
  static TestSurface Device(int32_t width, int32_t height) {
    return TestSurface(platform::CreateBitmap(width, height, 1, 32, nullptr));
  }
  // A 1-bit device bitmap (0 black, 1 white).
  static TestSurface Mono(int32_t width, int32_t height) {
    return TestSurface(platform::CreateBitmap(width, height, 1, 1, nullptr));
  }
  // A DIB section; table gives the first colours for 8 bits or fewer.
  static TestSurface Dib(int32_t width, int32_t height, uint16_t bits,
                         std::initializer_list<COLORREF> table = {}, bool top_down = false,
                         uint32_t compression = platform::BI_RGB) {
    platform::BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(platform::BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = top_down ? -height : height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = compression;
    if (compression == platform::BI_BITFIELDS) {
      const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
      std::memcpy(info.bmiColors, masks, sizeof masks);
    }
    size_t i = 0;
    for (COLORREF c : table) {
      info.bmiColors[i++] = platform::RGBQUAD{platform::GetBValue(c), platform::GetGValue(c),
                                              platform::GetRValue(c), 0};
    }
    return TestSurface(
        platform::CreateDIBSection(nullptr, &info, platform::DIB_RGB_COLORS, nullptr, nullptr, 0));
  }

  explicit TestSurface(platform::HBITMAP bitmap)
      : dc_(platform::CreateCompatibleDC(nullptr)), bitmap_(bitmap) {
    EXPECT_NE(bitmap, nullptr);
    if (bitmap) platform::SelectObject(dc_.get(), bitmap);
  }
  TestSurface(TestSurface&&) = default;
  ~TestSurface() {
    if (dc_) platform::SelectObject(dc_.get(), dc_->StockBitmap());
  }

  platform::HDC dc() const { return dc_.get(); }
  platform::HBITMAP bitmap() const { return bitmap_.get(); }

  void Fill(COLORREF color) const {
    platform::FillSolidRect(dc(), 0, 0, bitmap_->width, bitmap_->height, color);
  }
  void Set(int32_t x, int32_t y, COLORREF color) const { platform::SetPixel(dc(), x, y, color); }
  COLORREF At(int32_t x, int32_t y) const { return platform::GetPixel(dc(), x, y); }
  // Paints row-major colours from the top-left corner.
  void Paint(const std::vector<COLORREF>& colors) const {
    for (size_t i = 0; i < colors.size(); ++i) {
      Set(static_cast<int32_t>(i % bitmap_->width), static_cast<int32_t>(i / bitmap_->width),
          colors[i]);
    }
  }
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> out;
    for (int32_t y = 0; y < bitmap_->height; ++y) {
      for (int32_t x = 0; x < bitmap_->width; ++x) out.push_back(At(x, y));
    }
    return out;
  }

 private:
  platform::UniqueDC dc_;
  // Declared after the DC so that it is freed first, once deselected.
  platform::UniqueGdi<platform::Bitmap> bitmap_;
};

}  // namespace testing_support

// Conversion between device bitmaps and device-independent bitmap rows.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/dib_row.h"
#include "platform/gdi.h"
#include "platform/raster.h"

namespace platform {

// The header alone sizes the new bitmap. Without CBM_INIT the other arguments are ignored and the
// pixels stay zero.
HBITMAP CreateDIBitmap(HDC /*dc*/, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* info, uint32_t usage) {
  // The lowest int32 has no positive counterpart, so the negation below would overflow.
  if (!header || header->biHeight == std::numeric_limits<int32_t>::min()) return nullptr;
  const bool with_pixels = (init & CBM_INIT) != 0;
  raster::Surface dib;
  if (with_pixels &&
      (!bits || !info || usage != DIB_RGB_COLORS || !raster::DescribeDib(*info, bits, dib))) {
    return nullptr;
  }
  const int32_t height = header->biHeight < 0 ? -header->biHeight : header->biHeight;
  UniqueGdi<Bitmap> bitmap(CreateBitmap(header->biWidth, height, 1, 32, nullptr));
  if (!bitmap) return nullptr;
  if (with_pixels) {
    // Uses the DIB's own size for both extents, so nothing is scaled. A 10 x 10 DIB under a 20 x
    // 20 header fills the top-left quarter and leaves the rest zero.
    raster::Stretch(raster::SurfaceOf(*bitmap), 0, 0, dib.width, dib.height, dib, 0, 0, dib.width,
                    dib.height, SRCCOPY, 0);
  }
  return bitmap.release();
}

namespace {

bool HasColorTable(const Bitmap& bitmap) {
  return bitmap.bits_per_pixel <= 8;
}

// Fills info's colour table for a conversion of bitmap to its bit count:
// the bitmap's own colours when they fit, else the standard table.
void FillColorTable(const Bitmap& bitmap, BITMAPINFO& info) {
  // The count must be 8 or less, as the table has 256 entries. Converting a 1-bit bitmap to 8 bits
  // copies its 2 colours and zeroes the other 254.
  const uint16_t bpp = info.bmiHeader.biBitCount;
  const size_t count = size_t{1} << bpp;
  if (HasColorTable(bitmap) && bitmap.bits_per_pixel <= bpp) {
    const size_t own = size_t{1} << bitmap.bits_per_pixel;
    std::memset(info.bmiColors, 0, sizeof(RGBQUAD) * count);
    std::memcpy(info.bmiColors, bitmap.colors.data(), sizeof(RGBQUAD) * own);
  } else {
    raster::StandardColorTable(bpp, info.bmiColors);
  }
}

// The height is written as positive, which describes bottom-up rows even when the bitmap's memory
// is top-down. An image size beyond 32 bits is given as 0.
void FillHeaderFacts(const Bitmap& bitmap, BITMAPINFOHEADER& h) {
  h.biWidth = bitmap.width;
  h.biHeight = bitmap.height;
  h.biPlanes = 1;
  h.biBitCount = bitmap.bits_per_pixel;
  h.biCompression = bitmap.bits_per_pixel == 16 && bitmap.rgb565 ? BI_BITFIELDS : BI_RGB;
  const int64_t size = DibRowBytes(bitmap.width, bitmap.bits_per_pixel) * bitmap.height;
  h.biSizeImage = size <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(size) : 0;
}

}  // namespace

int GetDIBits(HDC /*dc*/, HBITMAP bitmap, uint32_t start, uint32_t lines, void* bits,
              BITMAPINFO* info, uint32_t usage) {
  if (!bitmap || !info || usage != DIB_RGB_COLORS) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  // A zero bit count without a buffer is a query, answered before DescribeDib has to read the
  // layout.
  if (!bits && h.biBitCount == 0) {
    FillHeaderFacts(*bitmap, h);
    if (h.biCompression == BI_BITFIELDS) {
      const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
      std::memcpy(info->bmiColors, masks, sizeof masks);
    }
    return 1;
  }
  raster::Surface dib;
  if (!raster::DescribeDib(*info, bits, dib)) return 0;
  if (dib.width != bitmap->width || dib.height != bitmap->height) return 0;
  // Filled before the pixels are converted, since they are matched to these entries. A call
  // without bits also gets the table and the image size.
  if (dib.bits_per_pixel <= 8) FillColorTable(*bitmap, *info);
  const int64_t size = dib.stride * dib.height;
  h.biSizeImage = size <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(size) : 0;
  if (!bits) return 1;

  // Memory rows [first, last) of the DIB; the buffer starts at row first.
  const int64_t first = start;
  // Cuts the request at the last row: with height 10, start 8 and 5 lines, rows 8 and 9 remain and
  // count is 2.
  const int64_t last = std::min<int64_t>(first + lines, dib.height);
  if (first >= last) return 0;
  const auto count = static_cast<int32_t>(last - first);
  // Bottom-up memory runs against the image. With height 10, memory rows 0 to 2 are image rows 7
  // to 9, so the band starts at image row 10 - 3 = 7.
  const int64_t top_image_row = dib.top_down ? first : dib.height - last;
  // A view of just the requested band: it keeps the stride, orientation and colours of the DIB,
  // but its memory begins at the caller's buffer, so row first lands at offset 0.
  raster::Surface part = dib;
  part.height = count;
  part.bits = static_cast<uint8_t*>(bits);
  raster::Stretch(part, 0, 0, dib.width, count, raster::SurfaceOf(*bitmap), 0,
                  static_cast<int32_t>(top_image_row), dib.width, count, SRCCOPY, 0);
  return count;
}

}  // namespace platform

// Drawing helpers shared by the image's Draw paths.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/gdi.h"
#include "platform/graphics.h"
#include "platform/raster.h"
#include "png/pixel_layout.h"

namespace png {

class TPNGObject;

// Draws a DIB into rect of dc, leaving dc's pixels wherever the image pixel's
// colour equals key (a colour value, red in the low byte): masks and raster
// operations. At natural size only the part of rect on dc's surface is worked.
void DrawWithColorKey(platform::HDC dc, const uint8_t* bits, const platform::BITMAPINFO& info,
                      platform::COLORREF key, const platform::TRect& rect);

// The part of a width x height area at (left, top) that lies on dc's surface.
struct VisibleArea {
  int32_t x = 0, y = 0;                // on the device
  int32_t width = 0, height = 0;       // both 0 when nothing is visible
  int32_t offset_x = 0, offset_y = 0;  // of the area's first visible pixel
};

VisibleArea ClipToSurface(platform::HDC dc, int32_t left, int32_t top, int64_t width,
                          int64_t height);

// The direct draws: at natural size onto a device whose surface is 24 or 32
// bits per pixel in memory, the draws read the image and write the surface in
// one pass per row, giving the bytes the general path (capture, convert,
// combine, write back through the platform's transfers) gives. Every other
// draw takes the general path.

// A surface the direct draws may write into.
struct DirectTarget {
  platform::raster::Surface surface;
  int32_t bytes_per_pixel = 0;  // 3 or 4

  uint8_t* Pixel(int32_t x, int32_t y) const {
    return surface.Row(y) + int64_t{bytes_per_pixel} * x;
  }
};

// dc's surface when the direct draws can take it (and the testing switch
// below allows them).
std::optional<DirectTarget> DirectTargetOf(platform::HDC dc);

// What a blended draw reads for each pixel of the store.
struct BlendSource {
  const TPNGObject* image = nullptr;
  PixelLayout layout;
  const uint8_t* alpha_plane = nullptr;  // the pixel's own alpha; else by index
  const uint32_t* colours = nullptr;     // by index, blue | green << 8 | red << 16; null: 24-bit
  const uint8_t* index_alpha = nullptr;  // alpha by index; null: opaque
};

// Blends the visible area of the source over the target's pixels. Every
// index must lie in the colour table: the caller checks before.
void BlendDirect(const DirectTarget& target, const VisibleArea& area, const BlendSource& source);

// The colour-key draw of DrawWithColorKey at natural size; false (nothing
// drawn) when the DIB is not one the direct draw reads.
bool DrawKeyedDirect(const DirectTarget& target, const VisibleArea& area, const uint8_t* bits,
                     const platform::BITMAPINFO& info, platform::COLORREF key);

// Turns the direct draws off (false) or back on, so that tests can compare
// them with the general path. The product never calls it.
void AllowDirectDrawsForTesting(bool allowed);

}  // namespace png

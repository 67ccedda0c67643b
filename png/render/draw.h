// Drawing helpers shared by the image's Draw paths.
#pragma once

#include "platform/gdi.h"
#include "platform/graphics.h"

namespace png {

// Draws a DIB into rect of dc, leaving dc's pixels wherever the image pixel's
// colour equals key (a colour value, red in the low byte): masks and raster
// operations. At natural size only the part of rect on dc's surface is worked.
void DrawWithColorKey(platform::HDC dc, const uint8_t* bits, const platform::BITMAPINFO& info,
                      platform::COLORREF key, const platform::TRect& rect);

}  // namespace png

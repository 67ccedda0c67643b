// Block transfers between device contexts, DIB drawing, fills and single
// pixels. All of them work on the bitmap selected into each DC.
#include "platform/gdi.h"
#include "platform/raster.h"

namespace platform {

// Passes the same extents for source and destination, so the scale is 1 and source column sx + i
// lands on x + i. The null checks are those of StretchBlt.
bool BitBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source, int32_t sx,
            int32_t sy, uint32_t rop) {
  return StretchBlt(dest, x, y, width, height, source, sx, sy, width, height, rop);
}

bool StretchBlt(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, HDC source,
                int32_t sx, int32_t sy, int32_t swidth, int32_t sheight, uint32_t rop) {
  if (!dest || !source) return false;
  // A DC's selected bitmap is never null, so only the DCs themselves need checking. The source's
  // background matters when colour goes onto monochrome.
  return raster::Stretch(raster::SurfaceOf(*dest->selected), x, y, width, height,
                         raster::SurfaceOf(*source->selected), sx, sy, swidth, sheight, rop,
                         source->background);
}

int StretchDIBits(HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx,
                  int32_t sy, int32_t swidth, int32_t sheight, const void* bits,
                  const BITMAPINFO* info, uint32_t usage, uint32_t rop) {
  raster::Surface dib;
  // DescribeDib comes last in the chain, as it dereferences info; dib is filled in only when it
  // succeeds.
  if (!dest || !info || usage != DIB_RGB_COLORS || !raster::DescribeDib(*info, bits, dib)) {
    return 0;
  }
  // The DIB has no DC of its own: the destination's background keys it.
  const bool drawn = raster::Stretch(raster::SurfaceOf(*dest->selected), x, y, width, height, dib,
                                     sx, sy, swidth, sheight, rop, dest->background);
  // Reports the full source height asked for, not the number of rows left after clipping.
  return drawn ? sheight : 0;
}

bool FillSolidRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom,
                   COLORREF color) {
  if (!dc) return false;
  raster::Fill(raster::SurfaceOf(*dc->selected), left, top, right, bottom, color);
  return true;
}

namespace {
bool OnSurface(const Bitmap& bitmap, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < bitmap.width && y < bitmap.height;
}
}  // namespace

// The null test must come first, since OnSurface reads the bitmap through dc.
COLORREF GetPixel(HDC dc, int32_t x, int32_t y) {
  if (!dc || !OnSurface(*dc->selected, x, y)) return CLR_INVALID;
  return raster::PixelColor(raster::SurfaceOf(*dc->selected), x, y);
}

COLORREF SetPixel(HDC dc, int32_t x, int32_t y, COLORREF color) {
  if (!dc || !OnSurface(*dc->selected, x, y)) return CLR_INVALID;
  const raster::Surface surface = raster::SurfaceOf(*dc->selected);
  // Right and bottom are exclusive, so (3, 5) becomes the one-pixel rectangle 3 to 4 by 5 to 6.
  raster::Fill(surface, x, y, int64_t{x} + 1, int64_t{y} + 1, color);
  // Read back rather than returning color: a surface with a colour table stores the nearest entry,
  // which may differ.
  return raster::PixelColor(surface, x, y);
}

}  // namespace platform

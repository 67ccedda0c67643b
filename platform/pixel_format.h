// Pixel formats of the bitmap class and the conversions between them.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>
#include <memory>

#include "gdi.h"

namespace platform {

// pfDevice: a 32-bit device bitmap (or a monochrome one handed over);
// pf15bit is 16 bits 5-5-5, pf16bit 16 bits 5-6-5; the others DIB sections
// of that many bits per pixel.
enum TPixelFormat : uint8_t {
  pfDevice,
  pf1bit,
  pf4bit,
  pf8bit,
  pf15bit,
  pf16bit,
  pf24bit,
  pf32bit
};

// The format of an existing bitmap: pfDevice for every device bitmap.
PNGCANVAS_API TPixelFormat PixelFormatOf(const Bitmap& bitmap);

// A black bitmap of the format: a device bitmap for pfDevice, else a
// bottom-up DIB section (standard colour table for 8 bits or fewer).
// nullptr when the sizes are invalid or the memory cannot be had.
PNGCANVAS_API std::unique_ptr<Bitmap> MakeBitmapOfFormat(TPixelFormat format, int32_t width,
                                                         int32_t height);

// The pixels of source in another format. For 8 bits or fewer the colour
// table is, in order of preference: the source's own table when it fits;
// the standard table when it holds every colour of the source; the source's
// distinct colours in ascending order when they fit; else the standard table,
// each pixel taking its nearest entry. nullptr when out of memory.
PNGCANVAS_API std::unique_ptr<Bitmap> ConvertBitmap(const Bitmap& source, TPixelFormat format);

// A bitmap of the same layout and colours, width x height, holding the
// source's pixels where both overlap (top-left corners together) and black
// (index 0) elsewhere. nullptr when the sizes are invalid or out of memory.
PNGCANVAS_API std::unique_ptr<Bitmap> ResizeBitmap(const Bitmap& source, int32_t width,
                                                   int32_t height);

}  // namespace platform

// The row size of a device-independent bitmap, shared by the raster layer and
// the codec's pixel store.
#pragma once

#include <cstdint>

namespace platform {

// Bytes of one DIB row of width pixels: bits rounded up to whole 32-bit words.
constexpr int64_t DibRowBytes(int64_t width, uint32_t bits_per_pixel) {
  return (int64_t{bits_per_pixel} * width + 31) / 32 * 4;
}

}  // namespace platform

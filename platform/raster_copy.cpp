// One-to-one row copies between the true-colour layouts.
#include <cstring>

#include "platform/raster.h"

namespace platform::raster {

void CopyTrueColourRow(uint8_t* dst_row, int64_t x, const Surface& dst, const uint8_t* src_row,
                       int64_t sx, const Surface& src, size_t n) {
  const int64_t in_step = src.bits_per_pixel / 8;
  const int64_t out_step = dst.bits_per_pixel / 8;
  const uint8_t* in = src_row + sx * in_step;
  uint8_t* out = dst_row + x * out_step;
  if (in_step == 3 && out_step == 3) {
    std::memcpy(out, in, 3 * n);
    return;
  }
  // Four bytes a pixel through a register. A 3-byte pixel read as 4 takes
  // the next pixel's first byte along, and one written as 4 writes a byte the
  // next pixel rewrites: the last pixel goes byte by byte.
  const size_t wide = in_step == 4 && out_step == 4 ? n : (n > 0 ? n - 1 : 0);
  size_t i = 0;
  for (; i < wide; ++i, in += in_step, out += out_step) {
    uint32_t pixel;
    std::memcpy(&pixel, in, 4);
    if (out_step == 4) pixel &= 0x00FFFFFFu;
    std::memcpy(out, &pixel, 4);
  }
  for (; i < n; ++i, in += in_step, out += out_step) {
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
    if (out_step == 4) out[3] = 0;
  }
}

}  // namespace platform::raster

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
  } else if (out_step == 4) {
    for (size_t i = 0; i < n; ++i, in += in_step, out += 4) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
      out[3] = 0;
    }
  } else {
    for (size_t i = 0; i < n; ++i, in += 4, out += 3) {
      out[0] = in[0];
      out[1] = in[1];
      out[2] = in[2];
    }
  }
}

}  // namespace platform::raster

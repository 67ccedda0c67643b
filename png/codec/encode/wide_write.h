// Writing 16-bit images: a whole PNG (IHDR, IDAT, IEND) from rows of
// native-endian 16-bit samples, which the image object's 8-bit store could
// not carry through a save.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {
class TStream;
}

namespace png {

class TPNGObject;

struct WideRows {
  const uint8_t* pixels = nullptr;  // rows of uint16_t samples, native-endian
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;      // bytes from one row to the next
  uint32_t channels = 0;  // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
};

// Writes rows as a 16-bit PNG with the filters (EncodeFilters bits), the
// deflate level and, when interlace is set, Adam7. The arguments are
// checked by the caller; image only raises the deflate stream's errors.
void WriteWidePng(const TPNGObject& image, platform::TStream& stream, const WideRows& rows,
                  uint8_t filters, uint8_t level, bool interlace);

}  // namespace png

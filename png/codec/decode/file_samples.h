// The file's own samples of a loaded image: its image data decoded a second
// time, straight from the filtered rows, as 16-bit RGBA (8-bit samples and
// low-depth grey spread over 0..65535, palette and tRNS expanded, no gamma),
// for callers that want more than the image object's store keeps.
#pragma once

#include <cstddef>
#include <cstdint>

namespace png {

class TPNGObject;

// Receives the pixels of one filtered row: count pixels of image row y at
// columns first, first + step, ... as red, green, blue, alpha.
class FileSampleSink {
 public:
  virtual ~FileSampleSink() = default;
  virtual void Row(uint32_t y, uint32_t first, uint32_t step, const uint16_t* rgba,
                   uint32_t count) = 0;
};

// Decodes the image data of file (size bytes, the PNG image was loaded from)
// into sink, rows in the file's order (pass by pass for Adam7). Raises the
// image's errors, as a load does, for data it cannot read, and EPngError for
// a palette index without an entry.
void DecodeFileSamples(const TPNGObject& image, const uint8_t* file, size_t size,
                       FileSampleSink& sink);

}  // namespace png

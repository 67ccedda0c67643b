// The decoders measured beside ours, each decoding to its natural format:
//   libpng    no transforms: the file's own samples, palette images as indices
//   spng      SPNG_FMT_PNG: the same as libpng
//   stb_image 8-bit samples, palette images expanded to RGB(A)
// and the inflate floor of an image's data: its IDAT payloads joined and
// inflated in one call. Each function returns a byte count the caller checks,
// so the work cannot be optimised away; 0 means the decoder failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

using Bytes = std::vector<uint8_t>;

struct PngFacts {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 0;
  uint8_t color_type = 0;
  uint8_t interlace = 0;
  Bytes image_data;          // the IDAT payloads of the file, joined
  size_t inflated_size = 0;  // what the image data inflates to
};

// Reads the header and gathers the image data; false when the file is not a PNG.
bool ReadPngFacts(const Bytes& file, PngFacts& facts);

size_t DecodeWithLibpng(const Bytes& file, Bytes& out);
size_t DecodeWithSpng(const Bytes& file, Bytes& out);
size_t DecodeWithStb(const Bytes& file);

size_t InflateWithZlib(const PngFacts& facts, Bytes& out);
// False when the benchmark was built without ISA-L.
bool HaveIsal();
size_t InflateWithIsal(const PngFacts& facts, Bytes& out);

}  // namespace bench

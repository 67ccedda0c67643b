// An independent model of what the command writes for an input file: libpng
// decodes the input's samples (no transformations), and the documented
// mapping turns them into the 256 x 192 canvas: gamma tables from gAMA, the
// high byte of 16-bit samples, grey levels spread over 0..255, palette
// colours through the gamma in force when PLTE was read, colour keys compared
// in the colours the image shows, and alpha blended over black with
// (s x a + 255) >> 8. Nothing here uses the codec under test.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

inline constexpr int32_t kCanvasWidth = 256;
inline constexpr int32_t kCanvasHeight = 192;

// Pixels as red, green, blue bytes, rows top first.
struct RgbImage {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgb;

  // Red in the low byte.
  uint32_t At(int32_t x, int32_t y) const;
  void Set(int32_t x, int32_t y, uint32_t colour);
};

// "" when equal, else the size difference or the first differing pixels.
std::string DescribeDifference(const RgbImage& expected, const RgbImage& actual);

struct FileChunk {
  std::string type;
  Bytes data;
};
// The chunks after the signature, up to and including IEND (no CRC test).
std::vector<FileChunk> WalkChunks(const Bytes& file);
std::vector<std::string> ChunkTypes(const Bytes& file);

// 3.3's table for a gAMA value: round(255 x (i / 255) ^ (1 / (v / 100000 x 2.2))),
// in extended precision, ties to even. v = 0 leaves the table as it is.
void BuildGammaTable(uint32_t value, std::array<uint8_t, 256>& table);

struct DecodedPng {
  bool ok = false;
  std::string error;
  uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = 0, interlace = 0;
  // Samples, one byte each below 8 bits (unscaled), 16-bit ones big-endian.
  std::vector<Bytes> rows;
};
// Decodes with libpng; ok is false (with libpng's message) when libpng
// refuses the file or was not found at build time.
DecodedPng DecodeWithLibpng(const Bytes& file);

struct ExpectedCanvas {
  // False when the model itself cannot tell (libpng refuses the input).
  bool known = false;
  std::string reason;
  // The command must fail (a palette index without an entry, for instance).
  bool must_fail = false;
  bool interlaced = false;
  int32_t left = 0;  // where the image's column 0 lands
  RgbImage canvas;
};
ExpectedCanvas ComputeExpectedCanvas(const Bytes& input);

// The same mapping as a whole image of red, green, blue, alpha bytes, rows top
// first: palette images take each index's tRNS entry as alpha (255 past its
// end), grey and truecolour images with a colour key alpha 0 where the colour
// shown equals the key, and every index must have a palette entry.
struct ExpectedRgba {
  bool known = false;
  std::string reason;
  bool must_fail = false;
  uint32_t width = 0, height = 0;
  Bytes rgba;
};
ExpectedRgba ComputeExpectedRgba(const Bytes& input);

}  // namespace testing_support

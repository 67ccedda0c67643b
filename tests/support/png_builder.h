// Builds PNG byte streams for tests: chunks with correct (or deliberately
// wrong) CRCs, zlib image data, and whole files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

Bytes Signature();
// One chunk: length, type, payload, CRC (crc_xor flips bits of the stored CRC).
Bytes Chunk(const std::string& type, const Bytes& payload, uint32_t crc_xor = 0);
Bytes IhdrPayload(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
                  uint8_t interlace = 0, uint8_t compression = 0, uint8_t filter = 0);
Bytes Ihdr(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
           uint8_t interlace = 0);
Bytes Iend();
// zlib-compresses raw (filtered) scanlines.
Bytes Deflate(const Bytes& raw, int level = 6);
// Signature + IHDR + one IDAT of the compressed raw data + IEND.
Bytes SimplePng(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
                const Bytes& raw_scanlines, uint8_t interlace = 0);
Bytes Concat(std::initializer_list<Bytes> parts);
Bytes ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const Bytes& bytes);

}  // namespace testing_support

#include "png/crc.h"

#include <array>
#include <cstddef>

namespace png {

namespace {

using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the classic byte table; tables 1 to 7 let the loop take eight
// bytes per step (slicing by eight), giving the same register. Built by the
// compiler, so there is nothing to set up and nothing for threads to race on.
constexpr CrcTables MakeCrcTables() {
  CrcTables tables{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    tables[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n) {
    for (size_t t = 1; t < tables.size(); ++t) {
      const uint32_t previous = tables[t - 1][n];
      tables[t][n] = tables[0][previous & 0xFF] ^ (previous >> 8);
    }
  }
  return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

}  // namespace

uint32_t AccumulateCrc(uint32_t crc, const uint8_t* bytes, int64_t count) {
  const auto& t = kCrcTables;
  int64_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const uint8_t* p = bytes + i;
    const uint32_t low =
        crc ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; i < count; ++i) crc = t[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t CrcTableEntry(uint8_t n) {
  return kCrcTables[0][n];
}

}  // namespace png

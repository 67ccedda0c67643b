#include "png/crc.h"

#include <array>

namespace png {

namespace {

std::array<uint32_t, 256> crc_table;
bool crc_table_ready = false;

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc_table[n] = c;
  }
  crc_table_ready = true;
}

}  // namespace

uint32_t AccumulateCrc(uint32_t crc, const uint8_t* bytes, int64_t count) {
  if (!crc_table_ready) BuildCrcTable();
  for (int64_t i = 0; i < count; ++i) crc = crc_table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t CrcTableEntry(uint8_t n) {
  if (!crc_table_ready) BuildCrcTable();
  return crc_table[n];
}

bool CrcTableReady() {
  return crc_table_ready;
}
void ResetCrcTableForStartUp() {
  crc_table_ready = false;
}

}  // namespace png

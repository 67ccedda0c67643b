// CRC-32 of PNG chunks and the byte-order helpers for big-endian file data.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>

namespace png {

// Feeds count bytes into a running CRC register. The caller starts the
// register at 0xFFFFFFFF and inverts the final value. Safe from any thread at
// any time, static initialisation included: the tables are made at compile time.
PNGCANVAS_API uint32_t AccumulateCrc(uint32_t crc, const uint8_t* bytes, int64_t count);

// The table entry n; for tests.
PNGCANVAS_API uint32_t CrcTableEntry(uint8_t n);

// The ways AccumulateCrc can take, all giving the same register; it picks the
// fastest this CPU runs. The byte-table loop is the reference the others are
// tested against; tests and the benchmark call them directly.
namespace crc_kernels {
using CrcKernel = uint32_t (*)(uint32_t crc, const uint8_t* bytes, int64_t count);
// One byte per step through the table.
uint32_t AccumulateCrcByTable(uint32_t crc, const uint8_t* bytes, int64_t count);
// Eight bytes per step through eight tables.
uint32_t AccumulateCrcSlicing(uint32_t crc, const uint8_t* bytes, int64_t count);
// Carry-less multiplication folding (x86 PCLMULQDQ), or nullptr when this CPU
// or build has none.
CrcKernel FoldingKernel();
}  // namespace crc_kernels

// Reverses the four bytes (big-endian file order <-> host order).
constexpr uint32_t SwapBytes32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}

// (lowest byte x 256) + second-lowest byte; the upper bytes are dropped.
constexpr uint16_t SwapBytes16(uint32_t v) {
  return static_cast<uint16_t>(((v & 0xFFu) << 8) | ((v >> 8) & 0xFFu));
}

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline void StoreBigEndian32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace png

#include "png/crc.h"

#include <array>
#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PNGCANVAS_CRC_FOLDING 1
#endif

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

#if PNGCANVAS_CRC_FOLDING

// Folding by carry-less multiplication: four 128-bit lanes, each multiplied
// by x^(512+-64) mod P and added to the data 64 bytes on, then folded into
// one lane, cut to 32 bits and reduced (Barrett). The constants are powers of
// x modulo the bit-reflected polynomial; the register is the same as the table
// loop's. Needs 64 bytes or more.
[[gnu::target("pclmul,sse4.1")]] inline __m128i Fold(__m128i lane, __m128i k, __m128i data) {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), data);
}

[[gnu::target("pclmul,sse4.1")]] inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

[[gnu::target("pclmul,sse4.1")]] uint32_t AccumulateCrcFolding(uint32_t crc, const uint8_t* bytes,
                                                               int64_t count) {
  if (count < 64) return crc_kernels::AccumulateCrcSlicing(crc, bytes, count);
  const __m128i by_four = _mm_set_epi64x(0x1C6E41596, 0x154442BD4);
  const __m128i by_one = _mm_set_epi64x(0x0CCAA009E, 0x1751997D0);
  const __m128i to_32 = _mm_set_epi64x(0, 0x163CD6124);
  const __m128i barrett = _mm_set_epi64x(0x1F7011641, 0x1DB710641);  // mu, P
  const __m128i low_32 = _mm_set_epi32(0, 0, 0, -1);

  const uint8_t* p = bytes;
  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x1 = Load(p + 16);
  __m128i x2 = Load(p + 32);
  __m128i x3 = Load(p + 48);
  p += 64;
  int64_t rest = count - 64;
  for (; rest >= 64; rest -= 64, p += 64) {
    x0 = Fold(x0, by_four, Load(p));
    x1 = Fold(x1, by_four, Load(p + 16));
    x2 = Fold(x2, by_four, Load(p + 32));
    x3 = Fold(x3, by_four, Load(p + 48));
  }
  x0 = Fold(x0, by_one, x1);
  x0 = Fold(x0, by_one, x2);
  x0 = Fold(x0, by_one, x3);
  for (; rest >= 16; rest -= 16, p += 16) x0 = Fold(x0, by_one, Load(p));

  // 128 bits to 64, then to 32 (appending the 32 zero bits the CRC implies).
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, by_one, 0x10));
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 4),
                     _mm_clmulepi64_si128(_mm_and_si128(x0, low_32), to_32, 0x00));
  // Barrett reduction of the 64-bit remainder to the 32-bit register.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low_32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low_32), barrett, 0x00);
  crc = static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
  return crc_kernels::AccumulateCrcSlicing(crc, p, rest);
}

#endif

crc_kernels::CrcKernel PickCrcKernel() {
  if (auto folding = crc_kernels::FoldingKernel()) return folding;
  return crc_kernels::AccumulateCrcSlicing;
}

}  // namespace

namespace crc_kernels {

uint32_t AccumulateCrcByTable(uint32_t crc, const uint8_t* bytes, int64_t count) {
  for (int64_t i = 0; i < count; ++i) crc = kCrcTables[0][(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

uint32_t AccumulateCrcSlicing(uint32_t crc, const uint8_t* bytes, int64_t count) {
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

CrcKernel FoldingKernel() {
#if PNGCANVAS_CRC_FOLDING
  __builtin_cpu_init();
  if (__builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1")) {
    return AccumulateCrcFolding;
  }
#endif
  return nullptr;
}

}  // namespace crc_kernels

uint32_t AccumulateCrc(uint32_t crc, const uint8_t* bytes, int64_t count) {
  // Chosen once, on first use, from whichever thread comes first.
  static const crc_kernels::CrcKernel kernel = PickCrcKernel();
  return kernel(crc, bytes, count);
}

uint32_t CrcTableEntry(uint8_t n) {
  return kCrcTables[0][n];
}

}  // namespace png

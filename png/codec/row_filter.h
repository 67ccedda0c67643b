// The five PNG row filters as the decoder undoes them and the encoder builds
// them: their type bytes and the Paeth predictor, the one scalar reference
// both sides include.
#pragma once

#include <cstddef>
#include <cstdint>

namespace png {

// Filter types as they stand in the first byte of each filtered row.
enum class RowFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

inline constexpr size_t kRowFilterCount = 5;

// The Paeth predictor. Ties go to the left byte first, then to the byte above.
inline uint8_t PaethNeighbour(uint8_t left, uint8_t up, uint8_t upper_left) {
  const int a = left;
  const int b = up;
  const int c = upper_left;
  const int pa = b > c ? b - c : c - b;
  const int pb = a > c ? a - c : c - a;
  const int p = a + b - 2 * c;
  const int pc = p < 0 ? -p : p;
  if (pa <= pb && pa <= pc) return left;
  if (pb <= pc) return up;
  return upper_left;
}

}  // namespace png

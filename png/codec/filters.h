// The five PNG row filters: the Paeth predictor shared by decoder and encoder,
// and the reconstruction that undoes a filter in place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace png {

// Filter types as they stand in the first byte of each filtered row.
enum class RowFilter : uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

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

// Undoes filter_type on the size data bytes of row, in place, against the
// reconstructed prior row (size bytes; all zero for the first row). distance
// is the filter distance in bytes (at least 1). Filter types above 4 leave the
// row unchanged: such rows are used as they are.
void UnfilterScanline(uint8_t filter_type, uint8_t* row, const uint8_t* prior, size_t size,
                      size_t distance);

}  // namespace png

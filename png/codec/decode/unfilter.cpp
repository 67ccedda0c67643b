#include "png/codec/decode/unfilter.h"

#include <algorithm>
#include <cstdlib>

#include "png/codec/decode/unfilter_x86.h"
#include "png/invariant.h"

namespace png {

namespace {

void UndoNone(uint8_t*, const uint8_t*, size_t, size_t) {}

void UndoUp(uint8_t* row, const uint8_t* prior, size_t size, size_t) {
  for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

// The general loops: one byte per step, the distance a run-time value.
// Bytes 0 .. distance - 1 have no left neighbour (it counts as 0).

void UndoSub(uint8_t* row, const uint8_t*, size_t size, size_t s) {
  for (size_t i = s; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - s]);
}

void UndoAverage(uint8_t* row, const uint8_t* prior, size_t size, size_t s) {
  const size_t head = std::min(s, size);
  for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
  for (size_t i = head; i < size; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + ((row[i - s] + prior[i]) >> 1));
  }
}

void UndoPaeth(uint8_t* row, const uint8_t* prior, size_t size, size_t s) {
  const size_t head = std::min(s, size);
  // With left and upper-left both 0 the predictor is the byte above.
  for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
  for (size_t i = head; i < size; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + PaethNeighbour(row[i - s], prior[i], prior[i - s]));
  }
}

// The fixed-distance kernels: a pixel of D bytes per step, its left and
// upper-left neighbours carried in locals, so the compiler keeps them in
// registers and unrolls the pixel. The first pixel has no left neighbour; a
// last pixel cut short takes its first bytes.

// Calls step(i, k) for bytes i = D .. size - 1, k = i mod D, pixel by pixel.
template <size_t D, class Step>
inline void ForEachByteAfterFirstPixel(size_t size, Step step) {
  size_t i = D;
  for (; i + D <= size; i += D) {
    for (size_t k = 0; k < D; ++k) step(i + k, k);
  }
  for (size_t k = 0; i < size; ++i, ++k) step(i, k);
}

template <size_t D>
void UndoSubFixed(uint8_t* row, const uint8_t*, size_t size, size_t distance) {
  PNG_INVARIANT(distance == D);
  if (size <= D) return;
  uint8_t left[D];
  std::copy(row, row + D, left);
  ForEachByteAfterFirstPixel<D>(size, [&](size_t i, size_t k) {
    left[k] = static_cast<uint8_t>(row[i] + left[k]);
    row[i] = left[k];
  });
}

template <size_t D>
void UndoAverageFixed(uint8_t* row, const uint8_t* prior, size_t size, size_t distance) {
  PNG_INVARIANT(distance == D);
  uint8_t left[D] = {};
  const size_t head = std::min(D, size);
  for (size_t k = 0; k < head; ++k) {
    left[k] = static_cast<uint8_t>(row[k] + (prior[k] >> 1));
    row[k] = left[k];
  }
  ForEachByteAfterFirstPixel<D>(size, [&](size_t i, size_t k) {
    left[k] = static_cast<uint8_t>(row[i] + ((left[k] + prior[i]) >> 1));
    row[i] = left[k];
  });
}

// The Paeth predictor in a form compilers turn into conditional moves
// rather than branches, which random-looking rows mispredict; it picks the
// same byte as PaethNeighbour.
inline uint8_t PaethSelect(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  const int up_or_corner = pb <= pc ? b : c;
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : up_or_corner);
}

template <size_t D>
void UndoPaethFixed(uint8_t* row, const uint8_t* prior, size_t size, size_t distance) {
  PNG_INVARIANT(distance == D);
  uint8_t left[D] = {};
  uint8_t upper_left[D] = {};
  const size_t head = std::min(D, size);
  for (size_t k = 0; k < head; ++k) {
    left[k] = static_cast<uint8_t>(row[k] + prior[k]);
    upper_left[k] = prior[k];
    row[k] = left[k];
  }
  ForEachByteAfterFirstPixel<D>(size, [&](size_t i, size_t k) {
    const uint8_t up = prior[i];
    left[k] = static_cast<uint8_t>(row[i] + PaethSelect(left[k], up, upper_left[k]));
    upper_left[k] = up;
    row[i] = left[k];
  });
}

template <size_t D>
constexpr UnfilterKernels FixedKernels() {
  return {{&UndoNone, &UndoSubFixed<D>, &UndoUp, &UndoAverageFixed<D>, &UndoPaethFixed<D>}, D};
}

}  // namespace

UnfilterKernels GeneralUnfilterKernels(size_t distance) {
  // Never read left of the row.
  return {{&UndoNone, &UndoSub, &UndoUp, &UndoAverage, &UndoPaeth}, std::max<size_t>(distance, 1)};
}

UnfilterKernels ScalarUnfilterKernels(size_t distance) {
  switch (distance) {
    case 1:
      return FixedKernels<1>();
    case 2:
      return FixedKernels<2>();
    case 3:
      return FixedKernels<3>();
    case 4:
      return FixedKernels<4>();
    case 6:
      return FixedKernels<6>();
    case 8:
      return FixedKernels<8>();
    default:
      return GeneralUnfilterKernels(distance);
  }
}

UnfilterKernels UnfilterKernelsFor(SimdLevel level, size_t distance) {
  UnfilterKernels kernels = ScalarUnfilterKernels(distance);
#ifdef PNGCANVAS_X86_KERNELS
  x86::UseUnfilterKernels(level, kernels);
#else
  static_cast<void>(level);
#endif
  return kernels;
}

UnfilterKernels SelectUnfilterKernels(size_t distance, SimdLevel cap) {
  return UnfilterKernelsFor(ActiveSimdLevel(cap), distance);
}

void UnfilterScanline(uint8_t filter_type, uint8_t* row, const uint8_t* prior, size_t size,
                      size_t distance) {
  SelectUnfilterKernels(distance).Run(filter_type, row, prior, size);
}

}  // namespace png

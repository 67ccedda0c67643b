#include "png/codec/filters.h"

#include <algorithm>

#include "png/invariant.h"

namespace png {

namespace {

// Kernels over a distance D. Instantiated with D = 0 the distance is the
// run-time argument (the general loops); with D > 0 it is a compile-time
// constant, which lets the compiler keep the left pixel in registers.
template <size_t D>
inline size_t DistanceOf(size_t distance) {
  if constexpr (D == 0) {
    return distance;
  } else {
    PNG_INVARIANT(distance == D);
    return D;
  }
}

void UndoNone(uint8_t*, const uint8_t*, size_t, size_t) {}

template <size_t D>
void UndoSub(uint8_t* row, const uint8_t*, size_t size, size_t distance) {
  const size_t s = DistanceOf<D>(distance);
  for (size_t i = s; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - s]);
}

void UndoUp(uint8_t* row, const uint8_t* prior, size_t size, size_t) {
  for (size_t i = 0; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

template <size_t D>
void UndoAverage(uint8_t* row, const uint8_t* prior, size_t size, size_t distance) {
  const size_t s = DistanceOf<D>(distance);
  const size_t head = std::min(s, size);
  for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
  for (size_t i = head; i < size; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + ((row[i - s] + prior[i]) >> 1));
  }
}

template <size_t D>
void UndoPaeth(uint8_t* row, const uint8_t* prior, size_t size, size_t distance) {
  const size_t s = DistanceOf<D>(distance);
  const size_t head = std::min(s, size);
  // With left and upper-left both 0 the predictor is the byte above.
  for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
  for (size_t i = head; i < size; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + PaethNeighbour(row[i - s], prior[i], prior[i - s]));
  }
}

template <size_t D>
constexpr UnfilterKernels KernelsFor(size_t distance) {
  return {{&UndoNone, &UndoSub<D>, &UndoUp, &UndoAverage<D>, &UndoPaeth<D>}, distance};
}

}  // namespace

UnfilterKernels GeneralUnfilterKernels(size_t distance) {
  return KernelsFor<0>(std::max<size_t>(distance, 1));  // never read left of the row
}

UnfilterKernels ScalarUnfilterKernels(size_t distance) {
  switch (distance) {
    case 1:
      return KernelsFor<1>(1);
    case 2:
      return KernelsFor<2>(2);
    case 3:
      return KernelsFor<3>(3);
    case 4:
      return KernelsFor<4>(4);
    case 6:
      return KernelsFor<6>(6);
    case 8:
      return KernelsFor<8>(8);
    default:
      return GeneralUnfilterKernels(distance);
  }
}

UnfilterKernels SelectUnfilterKernels(size_t distance) {
  return ScalarUnfilterKernels(distance);
}

void UnfilterScanline(uint8_t filter_type, uint8_t* row, const uint8_t* prior, size_t size,
                      size_t distance) {
  SelectUnfilterKernels(distance).Run(filter_type, row, prior, size);
}

}  // namespace png

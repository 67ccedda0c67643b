// The kernels that undo a row filter in place, picked once per image from a
// table keyed by filter type and filter distance.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "png/codec/cpu_features.h"
#include "png/codec/row_filter.h"

namespace png {

// Undoes one filter type on the size data bytes of row, in place, against
// the reconstructed prior row (size bytes; all zero for the first row).
// distance is the filter distance in bytes (at least 1); bytes 0 .. distance
// - 1 have no left neighbour. Kernels built for one distance are only ever
// given that distance; every kernel takes any size, also one that is not a
// whole number of pixels.
using UnfilterKernel = void (*)(uint8_t* row, const uint8_t* prior, size_t size, size_t distance);

// Undoes Paeth on two consecutive rows in one pass: first against prior,
// then second against the reconstructed first (size bytes each).
using PaethPairKernel = void (*)(uint8_t* first, uint8_t* second, const uint8_t* prior,
                                 size_t size);

// Undoes Paeth on four consecutive rows in one pass: rows[0] against prior,
// each later row against the reconstructed one before it (size bytes each).
using PaethQuadKernel = void (*)(uint8_t* const* rows, const uint8_t* prior, size_t size);

// The kernels for one filter distance, indexed by filter type.
struct UnfilterKernels {
  std::array<UnfilterKernel, kRowFilterCount> by_type{};
  size_t distance = 1;
  // Null where no pair kernel exists for the distance.
  PaethPairKernel paeth_pair = nullptr;
  // Null where no four-row kernel exists for the distance and level.
  PaethQuadKernel paeth_quad = nullptr;

  // Undoes filter_type on row. Types above 4 leave the row unchanged: such
  // rows are used as they are.
  void Run(uint8_t filter_type, uint8_t* row, const uint8_t* prior, size_t size) const {
    if (filter_type < kRowFilterCount) by_type[filter_type](row, prior, size, distance);
  }

  // Undoes two consecutive rows: first (filter type_first) against prior,
  // then second (type_second) against the reconstructed first.
  void RunTwo(uint8_t type_first, uint8_t* first, uint8_t type_second, uint8_t* second,
              const uint8_t* prior, size_t size) const {
    constexpr auto kPaeth = static_cast<uint8_t>(RowFilter::Paeth);
    if (type_first == kPaeth && type_second == kPaeth && paeth_pair != nullptr) {
      paeth_pair(first, second, prior, size);
      return;
    }
    Run(type_first, first, prior, size);
    Run(type_second, second, first, size);
  }

  // Undoes four consecutive rows: rows[0] (filter types[0]) against prior,
  // each later one against the reconstructed one before it.
  void RunFour(const uint8_t* types, uint8_t* const* rows, const uint8_t* prior,
               size_t size) const {
    constexpr auto kPaeth = static_cast<uint8_t>(RowFilter::Paeth);
    if (types[0] == kPaeth && types[1] == kPaeth && types[2] == kPaeth && types[3] == kPaeth &&
        paeth_quad != nullptr) {
      paeth_quad(rows, prior, size);
      return;
    }
    RunTwo(types[0], rows[0], types[1], rows[1], prior, size);
    RunTwo(types[2], rows[2], types[3], rows[3], rows[1], size);
  }

  // Undoes count (4, 2 or 1) consecutive rows through RunFour, RunTwo or Run.
  void RunGroup(size_t count, const uint8_t* types, uint8_t* const* rows, const uint8_t* prior,
                size_t size) const {
    if (count == 4) {
      RunFour(types, rows, prior, size);
    } else if (count == 2) {
      RunTwo(types[0], rows[0], types[1], rows[1], prior, size);
    } else {
      Run(types[0], rows[0], prior, size);
    }
  }
};

// The plain loops with the distance as a run-time value: the reference the
// other kernels are tested against.
UnfilterKernels GeneralUnfilterKernels(size_t distance);

// Scalar kernels with the distance fixed at compile time for 1, 2, 3, 4, 6
// and 8, the general loops for any other distance: the reference every
// vector kernel is tested against.
UnfilterKernels ScalarUnfilterKernels(size_t distance);

// The scalar kernels with the vector kernels of the level put in where it
// has them for the distance (on x86; elsewhere the scalar kernels). For
// levels the CPU does not run, only for tests that know it does.
UnfilterKernels UnfilterKernelsFor(SimdLevel level, size_t distance);

// The fastest kernels this machine runs for the distance (the active level
// of png/codec/cpu_features.h). Chosen once per image: the distance does not
// change between Adam7 passes.
UnfilterKernels SelectUnfilterKernels(size_t distance, SimdLevel cap = kHighestSimdLevel);

// Undoes filter_type on one row with the kernels SelectUnfilterKernels gives.
// For one-off rows; decoders keep the selected table instead.
void UnfilterScanline(uint8_t filter_type, uint8_t* row, const uint8_t* prior, size_t size,
                      size_t distance);

}  // namespace png

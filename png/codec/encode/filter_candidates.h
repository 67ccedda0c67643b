// The encoder's side of the row filters: building a filtered candidate of a
// scanline and, where the filter choice needs it, its repeat-count score in
// the same pass. Kernels come from a table picked once per save from the
// CPU's features; the scalar table is the reference the others match byte for
// byte and score for score.
#pragma once

#include <cstdint>

#include "png/codec/cpu_features.h"
#include "png/codec/encode/candidate_kernels.h"

namespace png {

// The kernels of the highest level at or below level that has its own
// (Scalar gives the reference kernels).
const CandidateKernels& CandidateKernelsFor(SimdLevel level);
// The kernels for ActiveSimdLevel(cap).
const CandidateKernels& SelectCandidateKernels(SimdLevel cap = kHighestSimdLevel);

// What choosing the filters of one save needs; fixed for the save.
struct FilterChoice {
  uint8_t allowed = 0;    // filter types 0 to 4 as bits (EncodeFilters without bits 5 to 7)
  uint32_t distance = 0;  // bytes per left step
  const CandidateKernels* kernels = nullptr;
};

// Builds the allowed candidates of the size bytes of raw into candidates[1]
// to [4] against the previous scanline in candidates[0], copies raw into
// candidates[0] (the None candidate, and the previous scanline of the next
// call) and returns the filter type chosen: a single allowed filter unscored,
// else the highest repeat score, ties to the lower type, None when nothing
// scores. Every candidate the choice allows must hold size bytes.
uint8_t ChooseScanlineFilter(const FilterChoice& choice, const uint8_t* raw,
                             uint8_t* const candidates[5], uint32_t size);

}  // namespace png

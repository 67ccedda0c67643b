// The encoder's side of the row filters: building a filtered candidate of a
// scanline and, where the filter choice needs it, its repeat-count score in
// the same pass. Kernels come from a table picked once per save from the
// CPU's features; the scalar table is the reference the others match byte for
// byte and score for score.
#pragma once

#include "png/codec/candidate_kernels.h"
#include "png/codec/cpu_features.h"

namespace png {

// The kernels of the highest level at or below level that has its own
// (Scalar gives the reference kernels).
const CandidateKernels& CandidateKernelsFor(SimdLevel level);
// The kernels for ActiveSimdLevel().
const CandidateKernels& SelectCandidateKernels();

}  // namespace png

// The table type of the encoder's candidate kernels, and the vector tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace png {

// Writes the candidate of filter type t (1 to 4) for raw against prior (the
// previous scanline, zeros for the first) into out, size bytes, with distance
// bytes per left step (1 to 8). The scoring kernels return the number of
// positions k, 2 <= k < size, whose byte equals one of the two bytes before
// it; the building ones return 0. Entry 0 writes nothing and scores raw itself.
using CandidateKernel = uint32_t (*)(const uint8_t* raw, const uint8_t* prior, uint8_t* out,
                                     size_t size, size_t distance);

struct CandidateKernels {
  CandidateKernel build[5];
  CandidateKernel build_and_score[5];
};

namespace detail {
// The vector tables, or nullptr away from x86. Only for CPUs with the set.
const CandidateKernels* Sse2CandidateKernels();
const CandidateKernels* Avx2CandidateKernels();
}  // namespace detail

}  // namespace png

#include "png/codec/encode/filter_candidates.h"

#include <algorithm>
#include <cstring>

#include "png/codec/row_filter.h"

namespace png {

namespace {

// Repeat-count score of the bytes c[from .. size - 1] (from >= 2).
inline uint32_t RepeatsFrom(const uint8_t* c, size_t from, size_t size) {
  uint32_t score = 0;
  for (size_t k = from; k < size; ++k) score += (c[k] == c[k - 1] || c[k] == c[k - 2]) ? 1 : 0;
  return score;
}

// One candidate byte at position i; left and upper-left count as 0 before
// the first whole pixel.
template <int kType>
inline uint8_t CandidateByte(const uint8_t* r, const uint8_t* p, size_t i, size_t s) {
  const uint8_t left = i >= s ? r[i - s] : 0;
  if constexpr (kType == 1) {
    return static_cast<uint8_t>(r[i] - left);
  } else if constexpr (kType == 2) {
    return static_cast<uint8_t>(r[i] - p[i]);
  } else if constexpr (kType == 3) {
    // The sum is taken at nine bits before halving.
    return static_cast<uint8_t>(r[i] - ((p[i] + left) >> 1));
  } else {
    const uint8_t upper_left = i >= s ? p[i - s] : 0;
    return static_cast<uint8_t>(r[i] - PaethNeighbour(left, p[i], upper_left));
  }
}

template <int kType, bool kScore>
uint32_t ScalarCandidate(const uint8_t* r, const uint8_t* p, uint8_t* out, size_t size, size_t s) {
  uint32_t score = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t v = CandidateByte<kType>(r, p, i, s);
    out[i] = v;
    if constexpr (kScore) score += (i >= 2 && (v == out[i - 1] || v == out[i - 2])) ? 1 : 0;
  }
  return score;
}

uint32_t ScalarNoneBuild(const uint8_t*, const uint8_t*, uint8_t*, size_t, size_t) {
  return 0;
}

uint32_t ScalarNoneScore(const uint8_t* r, const uint8_t*, uint8_t*, size_t size, size_t) {
  return RepeatsFrom(r, 2, size);
}

constexpr CandidateKernels kScalar = {
    {&ScalarNoneBuild, &ScalarCandidate<1, false>, &ScalarCandidate<2, false>,
     &ScalarCandidate<3, false>, &ScalarCandidate<4, false>},
    {&ScalarNoneScore, &ScalarCandidate<1, true>, &ScalarCandidate<2, true>,
     &ScalarCandidate<3, true>, &ScalarCandidate<4, true>},
};

}  // namespace

const CandidateKernels& CandidateKernelsFor(SimdLevel level) {
  // Never a set the CPU lacks, whatever the caller asks for.
  level = std::min(level, DetectedSimdLevel());
  const CandidateKernels* table = nullptr;
  if (level >= SimdLevel::Avx2) table = detail::Avx2CandidateKernels();
  if (!table && level >= SimdLevel::Sse2) table = detail::Sse2CandidateKernels();
  return table ? *table : kScalar;
}

const CandidateKernels& SelectCandidateKernels(SimdLevel cap) {
  return CandidateKernelsFor(ActiveSimdLevel(cap));
}

uint8_t ChooseScanlineFilter(const FilterChoice& choice, const uint8_t* raw,
                             uint8_t* const candidates[5], uint32_t size) {
  const uint8_t allowed = choice.allowed;
  const CandidateKernels& kernels = *choice.kernels;
  uint8_t* prior = candidates[0];
  // A single allowed filter is used unscored; with several, each candidate
  // is scored as it is built. Every candidate reads the previous scanline,
  // so the raw row only replaces it once they are all made.
  const bool single = (allowed & (allowed - 1)) == 0;
  uint8_t chosen = 0;
  if (single) {
    for (uint8_t t = 1; t <= 4; ++t) {
      if (allowed == (1u << t)) {
        kernels.build[t](raw, prior, candidates[t], size, choice.distance);
        chosen = t;
      }
    }
  } else {
    uint32_t best_score = 0;
    for (uint8_t t = 0; t <= 4; ++t) {
      if (!(allowed & (1u << t))) continue;
      const uint32_t score =
          kernels.build_and_score[t](raw, prior, candidates[t], size, choice.distance);
      // Ties keep the lower type; nothing above 0 keeps None.
      if (score > best_score) {
        chosen = t;
        best_score = score;
      }
    }
  }
  if (size != 0) std::memcpy(prior, raw, size);
  return chosen;
}

}  // namespace png

// The vector candidate kernels, written once over an operations struct (16
// bytes per step with SSE2, 32 with AVX2) and included once by the file of
// each set, which defines PNG_CANDIDATE_TARGET as its target attribute first:
// every function here is compiled for that set alone. Everything has internal
// linkage, so no copy built for one set can stand in for code of another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/codec/encode/candidate_kernels.h"

#ifndef PNG_CANDIDATE_TARGET
#error "define PNG_CANDIDATE_TARGET before including this file"
#endif

namespace png {
namespace {

// The scalar form of one candidate byte (for the bytes before and after the
// vector steps). Left and upper-left count as 0 before the first whole pixel.
template <int kType>
PNG_CANDIDATE_TARGET inline uint8_t EdgeByte(const uint8_t* r, const uint8_t* p, size_t i,
                                             size_t s) {
  const int left = i >= s ? r[i - s] : 0;
  const int up = p[i];
  if constexpr (kType == 1) {
    return static_cast<uint8_t>(r[i] - left);
  } else if constexpr (kType == 2) {
    return static_cast<uint8_t>(r[i] - up);
  } else if constexpr (kType == 3) {
    return static_cast<uint8_t>(r[i] - ((up + left) >> 1));
  } else {
    const int upper_left = i >= s ? p[i - s] : 0;
    const int pa = up > upper_left ? up - upper_left : upper_left - up;
    const int pb = left > upper_left ? left - upper_left : upper_left - left;
    const int q = left + up - 2 * upper_left;
    const int pc = q < 0 ? -q : q;
    const int pred = (pa <= pb && pa <= pc) ? left : (pb <= pc ? up : upper_left);
    return static_cast<uint8_t>(r[i] - pred);
  }
}

template <class V, int kType>
PNG_CANDIDATE_TARGET inline typename V::Reg VectorCandidateAt(const uint8_t* r, const uint8_t* p,
                                                              size_t i, size_t s) {
  using Reg = typename V::Reg;
  const Reg x = V::Load(r + i);
  if constexpr (kType == 1) {
    return V::Sub8(x, V::Load(r + i - s));
  } else if constexpr (kType == 2) {
    return V::Sub8(x, V::Load(p + i));
  } else if constexpr (kType == 3) {
    const Reg a = V::Load(r + i - s);
    const Reg b = V::Load(p + i);
    // avg rounds up; taking back the carried low bit gives the floor of the nine-bit sum.
    const Reg floor = V::Sub8(V::Avg8(a, b), V::And(V::Xor(a, b), V::Set1(1)));
    return V::Sub8(x, floor);
  } else {
    const Reg a = V::Load(r + i - s);
    const Reg b = V::Load(p + i);
    const Reg c = V::Load(p + i - s);
    const Reg zero = V::Zero();
    Reg not_a[2];
    Reg pick_c[2];
    for (int half = 0; half < 2; ++half) {
      const Reg a16 = half == 0 ? V::WidenLo(a, zero) : V::WidenHi(a, zero);
      const Reg b16 = half == 0 ? V::WidenLo(b, zero) : V::WidenHi(b, zero);
      const Reg c16 = half == 0 ? V::WidenLo(c, zero) : V::WidenHi(c, zero);
      const Reg bc = V::Sub16(b16, c16);
      const Reg ac = V::Sub16(a16, c16);
      const Reg pa = V::Abs16(bc);
      const Reg pb = V::Abs16(ac);
      const Reg pc = V::Abs16(V::Add16(bc, ac));
      not_a[half] = V::Or(V::Greater16(pa, pb), V::Greater16(pa, pc));
      pick_c[half] = V::Greater16(pb, pc);
    }
    const Reg use_not_a = V::Narrow(not_a[0], not_a[1]);
    const Reg use_c = V::Narrow(pick_c[0], pick_c[1]);
    const Reg b_or_c = V::Select(use_c, c, b);
    return V::Sub8(x, V::Select(use_not_a, b_or_c, a));
  }
}

template <class V, int kType, bool kScore>
PNG_CANDIDATE_TARGET uint32_t VectorCandidate(const uint8_t* r, const uint8_t* p, uint8_t* out,
                                              size_t size, size_t s) {
  using Reg = typename V::Reg;
  constexpr size_t kWidth = V::kWidth;
  uint32_t score = 0;
  // The bytes without a whole left pixel, and at least the two that cannot
  // score, go one at a time; then every vector step has a full left and
  // two bytes before it.
  const size_t lead = s > 2 ? s : 2;
  const size_t head = size < lead ? size : lead;
  for (size_t i = 0; i < head; ++i) {
    out[i] = EdgeByte<kType>(r, p, i, s);
    if constexpr (kScore) score += (i >= 2 && (out[i] == out[i - 1] || out[i] == out[i - 2]));
  }
  size_t i = head;
  if (i + kWidth <= size) {
    // The vector before the first step holds the head at its top end.
    alignas(32) uint8_t before[kWidth] = {};
    for (size_t k = 0; k < head; ++k) before[kWidth - head + k] = out[k];
    Reg prev = V::Load(before);
    Reg counts = V::Zero();
    uint64_t total = 0;
    unsigned steps = 0;
    for (; i + kWidth <= size; i += kWidth) {
      const Reg v = VectorCandidateAt<V, kType>(r, p, i, s);
      V::Store(out + i, v);
      if constexpr (kScore) {
        const Reg same = V::Or(V::Equal8(v, V::Back1(v, prev)), V::Equal8(v, V::Back2(v, prev)));
        counts = V::Sub8(counts, same);  // a match is all ones: minus -1 counts it
        prev = v;
        if (++steps == 255) {  // before a byte count can wrap
          total += V::SumBytes(counts);
          counts = V::Zero();
          steps = 0;
        }
      }
    }
    if constexpr (kScore) score += static_cast<uint32_t>(total + V::SumBytes(counts));
  }
  for (; i < size; ++i) {
    out[i] = EdgeByte<kType>(r, p, i, s);
    if constexpr (kScore) score += (out[i] == out[i - 1] || out[i] == out[i - 2]);
  }
  return score;
}

uint32_t VectorNoneBuild(const uint8_t*, const uint8_t*, uint8_t*, size_t, size_t) {
  return 0;
}

// The None candidate is the raw row itself: only its score is made.
template <class V>
PNG_CANDIDATE_TARGET uint32_t VectorNoneScore(const uint8_t* r, const uint8_t*, uint8_t*,
                                              size_t size, size_t) {
  using Reg = typename V::Reg;
  constexpr size_t kWidth = V::kWidth;
  uint32_t score = 0;
  size_t k = 2;
  if (size >= kWidth + 2) {
    Reg counts = V::Zero();
    uint64_t total = 0;
    unsigned steps = 0;
    for (; k + kWidth <= size; k += kWidth) {
      const Reg v = V::Load(r + k);
      const Reg same = V::Or(V::Equal8(v, V::Load(r + k - 1)), V::Equal8(v, V::Load(r + k - 2)));
      counts = V::Sub8(counts, same);
      if (++steps == 255) {
        total += V::SumBytes(counts);
        counts = V::Zero();
        steps = 0;
      }
    }
    score = static_cast<uint32_t>(total + V::SumBytes(counts));
  }
  for (; k < size; ++k) score += (r[k] == r[k - 1] || r[k] == r[k - 2]);
  return score;
}

template <class V>
constexpr CandidateKernels VectorTable() {
  return {{&VectorNoneBuild, &VectorCandidate<V, 1, false>, &VectorCandidate<V, 2, false>,
           &VectorCandidate<V, 3, false>, &VectorCandidate<V, 4, false>},
          {&VectorNoneScore<V>, &VectorCandidate<V, 1, true>, &VectorCandidate<V, 2, true>,
           &VectorCandidate<V, 3, true>, &VectorCandidate<V, 4, true>}};
}

}  // namespace
}  // namespace png

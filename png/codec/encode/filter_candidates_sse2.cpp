// Candidate kernels, 16 bytes per step (SSE2).
#include "png/codec/encode/candidate_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// The kernel header checks for this name, and gives every kernel it instantiates here the same
// target as the operations below.
#define PNG_CANDIDATE_TARGET __attribute__((target("sse2")))

#include "png/codec/encode/filter_candidates_simd.h"

namespace png {
namespace {

struct Sse2 {
  using Reg = __m128i;
  static constexpr size_t kWidth = 16;
  PNG_CANDIDATE_TARGET static Reg Load(const uint8_t* p) {
    // Unaligned load: the kernels read at offsets such as r + i - s, which follow the pixel size
    // and not the register width.
    return _mm_loadu_si128(reinterpret_cast<const Reg*>(p));
  }
  PNG_CANDIDATE_TARGET static void Store(uint8_t* p, Reg v) {
    _mm_storeu_si128(reinterpret_cast<Reg*>(p), v);
  }
  PNG_CANDIDATE_TARGET static Reg Zero() { return _mm_setzero_si128(); }
  PNG_CANDIDATE_TARGET static Reg Set1(int v) { return _mm_set1_epi8(static_cast<char>(v)); }
  PNG_CANDIDATE_TARGET static Reg Sub8(Reg a, Reg b) { return _mm_sub_epi8(a, b); }
  PNG_CANDIDATE_TARGET static Reg Avg8(Reg a, Reg b) { return _mm_avg_epu8(a, b); }
  PNG_CANDIDATE_TARGET static Reg And(Reg a, Reg b) { return _mm_and_si128(a, b); }
  PNG_CANDIDATE_TARGET static Reg Or(Reg a, Reg b) { return _mm_or_si128(a, b); }
  PNG_CANDIDATE_TARGET static Reg Xor(Reg a, Reg b) { return _mm_xor_si128(a, b); }
  // A matching byte becomes 0xFF, which is -1, so the scoring loops count matches by subtracting
  // this result.
  PNG_CANDIDATE_TARGET static Reg Equal8(Reg a, Reg b) { return _mm_cmpeq_epi8(a, b); }
  // mask ? yes : no, byte by byte.
  PNG_CANDIDATE_TARGET static Reg Select(Reg mask, Reg yes, Reg no) {
    // SSE2 has no byte blend, so the choice is made bit by bit; each mask byte must be all ones or
    // all zeros, or bits of yes and no would mix.
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  }
  PNG_CANDIDATE_TARGET static Reg WidenLo(Reg v, Reg zero) { return _mm_unpacklo_epi8(v, zero); }
  PNG_CANDIDATE_TARGET static Reg WidenHi(Reg v, Reg zero) { return _mm_unpackhi_epi8(v, zero); }
  PNG_CANDIDATE_TARGET static Reg Narrow(Reg lo, Reg hi) { return _mm_packs_epi16(lo, hi); }
  PNG_CANDIDATE_TARGET static Reg Add16(Reg a, Reg b) { return _mm_add_epi16(a, b); }
  PNG_CANDIDATE_TARGET static Reg Sub16(Reg a, Reg b) { return _mm_sub_epi16(a, b); }
  PNG_CANDIDATE_TARGET static Reg Abs16(Reg v) {
    // SSE2 has no 16-bit absolute value, so the larger of v and -v stands in. Only -32768 would
    // stay negative, and the Paeth sums of byte differences stay within -510 to 510.
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
  }
  PNG_CANDIDATE_TARGET static Reg Greater16(Reg a, Reg b) { return _mm_cmpgt_epi16(a, b); }
  // v moved up by one and two bytes, with the top bytes of prev below.
  PNG_CANDIDATE_TARGET static Reg Back1(Reg v, Reg prev) {
    // The left shift leaves byte 0 zero and the right shift leaves only prev[15] there, so the or
    // gives prev[15], v[0] to v[14].
    return _mm_or_si128(_mm_slli_si128(v, 1), _mm_srli_si128(prev, 15));
  }
  PNG_CANDIDATE_TARGET static Reg Back2(Reg v, Reg prev) {
    return _mm_or_si128(_mm_slli_si128(v, 2), _mm_srli_si128(prev, 14));
  }
  PNG_CANDIDATE_TARGET static uint64_t SumBytes(Reg v) {
    // Two 64-bit sums, one per eight bytes; full counters give 16 * 255 = 4080 in all.
    const Reg sums = _mm_sad_epu8(v, _mm_setzero_si128());
    return static_cast<uint64_t>(_mm_cvtsi128_si64(sums)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
};

constexpr CandidateKernels kSse2 = VectorTable<Sse2>();

}  // namespace

const CandidateKernels* detail::Sse2CandidateKernels() {
  return &kSse2;
}

}  // namespace png

#else

namespace png {
const CandidateKernels* detail::Sse2CandidateKernels() {
  return nullptr;
}
}  // namespace png

#endif

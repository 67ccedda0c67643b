// Candidate kernels, 32 bytes per step (AVX2). Compiled for AVX2 function by
// function; the table is handed out only on CPUs that run it.
#include "png/codec/encode/candidate_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

// Must come before the kernel header, which stops the build without it. The operations below need
// it too, since AVX2 intrinsics can only be inlined into functions compiled for that set.
#define PNG_CANDIDATE_TARGET __attribute__((target("avx2")))

#include "png/codec/encode/filter_candidates_simd.h"

namespace png {
namespace {

struct Avx2 {
  using Reg = __m256i;
  static constexpr size_t kWidth = 32;
  PNG_CANDIDATE_TARGET static Reg Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const Reg*>(p));
  }
  PNG_CANDIDATE_TARGET static void Store(uint8_t* p, Reg v) {
    _mm256_storeu_si256(reinterpret_cast<Reg*>(p), v);
  }
  PNG_CANDIDATE_TARGET static Reg Zero() { return _mm256_setzero_si256(); }
  PNG_CANDIDATE_TARGET static Reg Set1(int v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  PNG_CANDIDATE_TARGET static Reg Sub8(Reg a, Reg b) { return _mm256_sub_epi8(a, b); }
  PNG_CANDIDATE_TARGET static Reg Avg8(Reg a, Reg b) { return _mm256_avg_epu8(a, b); }
  PNG_CANDIDATE_TARGET static Reg And(Reg a, Reg b) { return _mm256_and_si256(a, b); }
  PNG_CANDIDATE_TARGET static Reg Or(Reg a, Reg b) { return _mm256_or_si256(a, b); }
  PNG_CANDIDATE_TARGET static Reg Xor(Reg a, Reg b) { return _mm256_xor_si256(a, b); }
  PNG_CANDIDATE_TARGET static Reg Equal8(Reg a, Reg b) { return _mm256_cmpeq_epi8(a, b); }
  // blendv tests the top bit of each mask byte and takes its second operand where it is set, hence
  // no before yes. The kernels pass masks whose bytes are all ones or all zeros.
  PNG_CANDIDATE_TARGET static Reg Select(Reg mask, Reg yes, Reg no) {
    return _mm256_blendv_epi8(no, yes, mask);
  }
  // Widening and narrowing work within each 128-bit lane, and undo each other.
  PNG_CANDIDATE_TARGET static Reg WidenLo(Reg v, Reg zero) { return _mm256_unpacklo_epi8(v, zero); }
  PNG_CANDIDATE_TARGET static Reg WidenHi(Reg v, Reg zero) { return _mm256_unpackhi_epi8(v, zero); }
  // packs saturates signed words, so a compare mask keeps its meaning: 0xFFFF (-1) becomes 0xFF
  // and 0 stays 0. A word above 127 would be clamped.
  PNG_CANDIDATE_TARGET static Reg Narrow(Reg lo, Reg hi) { return _mm256_packs_epi16(lo, hi); }
  PNG_CANDIDATE_TARGET static Reg Add16(Reg a, Reg b) { return _mm256_add_epi16(a, b); }
  PNG_CANDIDATE_TARGET static Reg Sub16(Reg a, Reg b) { return _mm256_sub_epi16(a, b); }
  PNG_CANDIDATE_TARGET static Reg Abs16(Reg v) { return _mm256_abs_epi16(v); }
  PNG_CANDIDATE_TARGET static Reg Greater16(Reg a, Reg b) { return _mm256_cmpgt_epi16(a, b); }
  // v moved up by one and two bytes across the lanes, with the top bytes of prev below.
  PNG_CANDIDATE_TARGET static Reg Back1(Reg v, Reg prev) {
    // alignr shifts only within a lane, so the permute first lines up what lies below each lane of
    // v: the upper half of prev, then the lower half of v. Shifting by 15 gives prev[31], v[0] to
    // v[14], then v[15] to v[30].
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 15);
  }
  PNG_CANDIDATE_TARGET static Reg Back2(Reg v, Reg prev) {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 14);
  }
  PNG_CANDIDATE_TARGET static uint64_t SumBytes(Reg v) {
    // Sad against zero leaves four 64-bit sums, one per eight bytes and at most 8 * 255 = 2040
    // each.
    const Reg sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
    const __m128i both =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(both)) +
           static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(both, both)));
  }
};

constexpr CandidateKernels kAvx2 = VectorTable<Avx2>();

}  // namespace

const CandidateKernels* detail::Avx2CandidateKernels() {
  return &kAvx2;
}

}  // namespace png

#else

namespace png {
// On nullptr CandidateKernelsFor goes on to the SSE2 table and then the scalar one.
const CandidateKernels* detail::Avx2CandidateKernels() {
  return nullptr;
}
}  // namespace png

#endif

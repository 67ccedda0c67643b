#include "png/render/blend_kernels_x86.h"

#ifdef PNGCANVAS_X86_BLEND_KERNELS

#include <immintrin.h>

#include <cstring>

namespace png::x86 {

namespace {

#define PNG_TARGET(isa) __attribute__((target(isa)))

// The products fit 16-bit lanes: s * a + (255 - a) * c + 255 <= 255 * 256.
PNG_TARGET("sse2") inline __m128i BlendLanes(__m128i s, __m128i a, __m128i c) {
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i sum =
      _mm_add_epi16(_mm_mullo_epi16(s, a), _mm_mullo_epi16(_mm_sub_epi16(k255, a), c));
  return _mm_srli_epi16(_mm_add_epi16(sum, k255), 8);
}

// Sixteen channel bytes; a_low and a_high hold the alphas of bytes 0-7 and
// 8-15 in 16-bit lanes.
PNG_TARGET("sse2") inline __m128i BlendBytes(__m128i s, __m128i a_low, __m128i a_high, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = BlendLanes(_mm_unpacklo_epi8(s, zero), a_low, _mm_unpacklo_epi8(c, zero));
  const __m128i high = BlendLanes(_mm_unpackhi_epi8(s, zero), a_high, _mm_unpackhi_epi8(c, zero));
  return _mm_packus_epi16(low, high);
}

// Eight alpha lanes picked from four alphas held in both halves of quad.
template <int kLow, int kHigh>
PNG_TARGET("sse2")
inline __m128i Spread(__m128i quad) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(quad, kLow), kHigh);
}

// Over 3-byte pixels a run of eight channel bytes starts at a pixel's first,
// second or third byte; the patterns below give its alphas from the four
// alphas starting at the run's first pixel.
PNG_TARGET("sse2") inline __m128i FromFirst(__m128i quad) {
  return Spread<_MM_SHUFFLE(1, 0, 0, 0), _MM_SHUFFLE(2, 2, 1, 1)>(quad);
}
PNG_TARGET("sse2") inline __m128i FromThird(__m128i quad) {
  return Spread<_MM_SHUFFLE(1, 1, 1, 0), _MM_SHUFFLE(3, 2, 2, 2)>(quad);
}
PNG_TARGET("sse2") inline __m128i FromSecond(__m128i quad) {
  return Spread<_MM_SHUFFLE(2, 2, 1, 1), _MM_SHUFFLE(3, 3, 3, 2)>(quad);
}

// Sixteen pixels a step: 48 bytes of source and canvas, three registers each.
PNG_TARGET("sse2")
void BlendOnto24Sse2(const uint8_t* source, const uint8_t* alpha, uint8_t* canvas, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
    const __m128i first = _mm_unpacklo_epi8(a8, zero);   // pixels 0-7
    const __m128i second = _mm_unpackhi_epi8(a8, zero);  // pixels 8-15
    const __m128i q0 = _mm_unpacklo_epi64(first, first);
    const __m128i q2 = _mm_unpacklo_epi64(_mm_srli_si128(first, 4), _mm_srli_si128(first, 4));
    const __m128i q4 = _mm_unpackhi_epi64(first, first);
    const __m128i q8 = _mm_unpacklo_epi64(second, second);
    const __m128i q10 = _mm_unpacklo_epi64(_mm_srli_si128(second, 4), _mm_srli_si128(second, 4));
    const __m128i q12 = _mm_unpackhi_epi64(second, second);
    const uint8_t* s = source + 3 * i;
    auto* c = reinterpret_cast<__m128i*>(canvas + 3 * i);
    const auto* sv = reinterpret_cast<const __m128i*>(s);
    _mm_storeu_si128(
        c, BlendBytes(_mm_loadu_si128(sv), FromFirst(q0), FromThird(q2), _mm_loadu_si128(c)));
    _mm_storeu_si128(c + 1, BlendBytes(_mm_loadu_si128(sv + 1), FromSecond(q4), FromFirst(q8),
                                       _mm_loadu_si128(c + 1)));
    _mm_storeu_si128(c + 2, BlendBytes(_mm_loadu_si128(sv + 2), FromThird(q10), FromSecond(q12),
                                       _mm_loadu_si128(c + 2)));
  }
  BlendOnto24Scalar(source + 3 * i, alpha + i, canvas + 3 * i, n - i);
}

PNG_TARGET("sse2") inline __m128i Load32(const uint8_t* p) {
  uint32_t bits;
  std::memcpy(&bits, p, 4);
  return _mm_cvtsi32_si128(static_cast<int>(bits));
}

// Four pixels a step. Each source pixel is read as 4 bytes (the fourth is
// the next pixel's, computed and then cleared), so the loop stops while the
// row still has a fifth pixel.
PNG_TARGET("sse2")
void BlendOnto32Sse2(const uint8_t* source, const uint8_t* alpha, uint8_t* canvas, size_t n) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour_bytes = _mm_set1_epi32(0x00FFFFFF);
  size_t i = 0;
  for (; i + 5 <= n; i += 4) {
    const uint8_t* s = source + 3 * i;
    const __m128i pixels = _mm_unpacklo_epi64(_mm_unpacklo_epi32(Load32(s), Load32(s + 3)),
                                              _mm_unpacklo_epi32(Load32(s + 6), Load32(s + 9)));
    __m128i a = Load32(alpha + i);
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);  // each alpha in its pixel's four bytes
    auto* c = reinterpret_cast<__m128i*>(canvas + 4 * i);
    const __m128i blended = BlendBytes(pixels, _mm_unpacklo_epi8(a, zero),
                                       _mm_unpackhi_epi8(a, zero), _mm_loadu_si128(c));
    _mm_storeu_si128(c, _mm_and_si128(blended, colour_bytes));
  }
  BlendOnto32Scalar(source + 3 * i, alpha + i, canvas + 4 * i, n - i);
}

PNG_TARGET("avx2") inline __m128i BlendBytesAvx2(__m128i s, __m128i a, __m128i c) {
  const __m256i k255 = _mm256_set1_epi16(255);
  const __m256i s16 = _mm256_cvtepu8_epi16(s);
  const __m256i a16 = _mm256_cvtepu8_epi16(a);
  const __m256i c16 = _mm256_cvtepu8_epi16(c);
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(s16, a16),
                                       _mm256_mullo_epi16(_mm256_sub_epi16(k255, a16), c16));
  const __m256i r = _mm256_srli_epi16(_mm256_add_epi16(sum, k255), 8);
  return _mm_packus_epi16(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
}

// Sixteen pixels a step, each third of the 48 bytes in 16-bit lanes of one
// register, its alphas spread by one byte shuffle.
PNG_TARGET("avx2")
void BlendOnto24Avx2(const uint8_t* source, const uint8_t* alpha, uint8_t* canvas, size_t n) {
  const __m128i spread0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
  const __m128i spread1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
  const __m128i spread2 =
      _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i a8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
    const auto* s = reinterpret_cast<const __m128i*>(source + 3 * i);
    auto* c = reinterpret_cast<__m128i*>(canvas + 3 * i);
    _mm_storeu_si128(
        c, BlendBytesAvx2(_mm_loadu_si128(s), _mm_shuffle_epi8(a8, spread0), _mm_loadu_si128(c)));
    _mm_storeu_si128(c + 1, BlendBytesAvx2(_mm_loadu_si128(s + 1), _mm_shuffle_epi8(a8, spread1),
                                           _mm_loadu_si128(c + 1)));
    _mm_storeu_si128(c + 2, BlendBytesAvx2(_mm_loadu_si128(s + 2), _mm_shuffle_epi8(a8, spread2),
                                           _mm_loadu_si128(c + 2)));
  }
  BlendOnto24Scalar(source + 3 * i, alpha + i, canvas + 3 * i, n - i);
}

}  // namespace

void UseBlendKernels(SimdLevel level, BlendKernels& kernels) {
  if (level >= SimdLevel::Sse2) {
    kernels.onto24 = BlendOnto24Sse2;
    kernels.onto32 = BlendOnto32Sse2;
  }
  if (level >= SimdLevel::Avx2) kernels.onto24 = BlendOnto24Avx2;
}

}  // namespace png::x86

#endif

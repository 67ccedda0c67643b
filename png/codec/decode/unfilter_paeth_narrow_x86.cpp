#include "png/codec/decode/unfilter_paeth_narrow_x86.h"

#ifdef PNGCANVAS_X86_KERNELS

#include <immintrin.h>

#include <algorithm>

#include "png/invariant.h"

namespace png::x86 {

namespace {

// With e = up - upper_left and d = left - upper_left, Paeth predicts left
// unless d lies strictly between lo and hi (lo = -2e and hi = e for e >= 0,
// lo = e and hi = -2e below); inside, it predicts up on one side of a split
// point and upper_left on the other. All of that but d follows from the
// prior row, so it is worked out eight bytes at a time ahead of the serial
// pass, together with the filtered byte plus up and plus upper-left. The
// serial step then adds the filtered byte to left while it subtracts and
// compares, and picks one of three sums with two conditional moves: a chain
// of four cycles where the predictor written out takes about ten.
constexpr size_t kBlock = 64;

struct PaethBlock {
  // Per byte: left - start is below width exactly inside (lo, hi); then
  // below split the prediction is near, from there on far, and the byte is
  // near_sum or far_sum (the filtered byte plus the prediction).
  alignas(16) int16_t start[kBlock];
  alignas(16) uint16_t width[kBlock];
  alignas(16) uint16_t split[kBlock];
  alignas(16) uint16_t near_sum[kBlock];
  alignas(16) uint16_t far_sum[kBlock];
};

// The same as the vector lanes, for the bytes after the last whole eight.
inline void PrepareByte(PaethBlock& block, size_t k, int filtered, int up, int upper_left) {
  const int e = up - upper_left;
  const int f = e < 0 ? -e : e;
  const bool rising = e > 0;
  block.start[k] = static_cast<int16_t>(upper_left + 1 - f - (e >= 0 ? f : 0));
  block.width[k] = static_cast<uint16_t>(f == 0 ? 0 : 3 * f - 1);
  block.split[k] = static_cast<uint16_t>(rising ? 2 * f - 1 - f / 2 : f + f / 2);
  block.near_sum[k] = static_cast<uint16_t>((filtered + (rising ? upper_left : up)) & 0xFF);
  block.far_sum[k] = static_cast<uint16_t>((filtered + (rising ? up : upper_left)) & 0xFF);
}

__attribute__((target("sse2"))) void PrepareBlock(PaethBlock& block, const uint8_t* filtered,
                                                  const uint8_t* up, const uint8_t* upper_left,
                                                  size_t count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m128i b =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(up + k)), zero);
    const __m128i c =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(upper_left + k)), zero);
    const __m128i e = _mm_sub_epi16(b, c);
    const __m128i negative = _mm_srai_epi16(e, 15);
    const __m128i f = _mm_sub_epi16(_mm_xor_si128(e, negative), negative);
    const __m128i rising = _mm_cmpgt_epi16(e, zero);
    const __m128i start =
        _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(c, one), f), _mm_andnot_si128(negative, f));
    // 3f - 1, and 0 where f is 0 (the compare gives -1 there).
    const __m128i width = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(f, f), f), one),
                                        _mm_cmpeq_epi16(f, zero));
    const __m128i half = _mm_srli_epi16(f, 1);
    const __m128i split_falling = _mm_add_epi16(f, half);
    const __m128i split_rising = _mm_sub_epi16(_mm_sub_epi16(_mm_add_epi16(f, f), one), half);
    const __m128i split = _mm_xor_si128(
        split_falling, _mm_and_si128(_mm_xor_si128(split_falling, split_rising), rising));
    const __m128i swap = _mm_and_si128(_mm_xor_si128(b, c), rising);
    const __m128i raw =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(filtered + k)), zero);
    // A byte add wraps each sum and leaves the high bytes zero.
    _mm_store_si128(reinterpret_cast<__m128i*>(block.start + k), start);
    _mm_store_si128(reinterpret_cast<__m128i*>(block.width + k), width);
    _mm_store_si128(reinterpret_cast<__m128i*>(block.split + k), split);
    _mm_store_si128(reinterpret_cast<__m128i*>(block.near_sum + k),
                    _mm_add_epi8(raw, _mm_xor_si128(b, swap)));
    _mm_store_si128(reinterpret_cast<__m128i*>(block.far_sum + k),
                    _mm_add_epi8(raw, _mm_xor_si128(c, swap)));
  }
  for (; k < count; ++k) PrepareByte(block, k, filtered[k], up[k], upper_left[k]);
}

// One reconstructed byte from its left neighbour. The selects are written as
// conditional moves: compilers branch on them otherwise, and the branches
// mispredict on any row that is not flat.
inline unsigned PaethStep(unsigned left, unsigned filtered, const PaethBlock& block, size_t k) {
  const unsigned offset = left - static_cast<unsigned>(block.start[k]);
  unsigned inside = block.far_sum[k];
  unsigned out = (filtered + left) & 0xFF;
  asm("cmpl %[split], %[offset]\n\tcmovb %[near], %[inside]"
      : [inside] "+r"(inside)
      : [split] "r"(static_cast<unsigned>(block.split[k])), [offset] "r"(offset),
        [near] "r"(static_cast<unsigned>(block.near_sum[k]))
      : "cc");
  asm("cmpl %[width], %[offset]\n\tcmovb %[inside], %[out]"
      : [out] "+r"(out)
      :
      [width] "r"(static_cast<unsigned>(block.width[k])), [offset] "r"(offset), [inside] "r"(inside)
      : "cc");
  return out;
}

template <size_t D>
void UndoPaethNarrow(uint8_t* row, const uint8_t* prior, size_t size, size_t distance) {
  static_assert(D == 1 || D == 2);
  PNG_INVARIANT(distance == D);
  const size_t head = std::min(D, size);
  // With no left neighbour the prediction is the byte above.
  for (size_t k = 0; k < head; ++k) row[k] = static_cast<uint8_t>(row[k] + prior[k]);
  if (size <= D) return;
  // The chains: at distance 2 the bytes alternate between two, and every
  // block starts on the first (it starts at 2 plus a multiple of 64).
  unsigned first = row[0];
  unsigned second = D == 2 ? row[1] : 0;
  PaethBlock block;
  for (size_t from = D; from < size; from += kBlock) {
    const size_t count = std::min(kBlock, size - from);
    PrepareBlock(block, row + from, prior + from, prior + from - D, count);
    uint8_t* bytes = row + from;
    size_t k = 0;
    if constexpr (D == 2) {
      for (; k + 2 <= count; k += 2) {
        first = PaethStep(first, bytes[k], block, k);
        second = PaethStep(second, bytes[k + 1], block, k + 1);
        bytes[k] = static_cast<uint8_t>(first);
        bytes[k + 1] = static_cast<uint8_t>(second);
      }
    }
    for (; k < count; ++k) {
      first = PaethStep(first, bytes[k], block, k);
      bytes[k] = static_cast<uint8_t>(first);
    }
  }
}

}  // namespace

UnfilterKernel PaethNarrowSse2(size_t distance) {
  PNG_INVARIANT(distance == 1 || distance == 2);
  return distance == 1 ? &UndoPaethNarrow<1> : &UndoPaethNarrow<2>;
}

}  // namespace png::x86

#endif  // PNGCANVAS_X86_KERNELS

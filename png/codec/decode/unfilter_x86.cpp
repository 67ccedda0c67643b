#include "png/codec/decode/unfilter_x86.h"

#include "png/codec/decode/unfilter_paeth_narrow_x86.h"

#ifdef PNGCANVAS_X86_KERNELS

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace png::x86 {

namespace {

#define PNG_TARGET(isa) __attribute__((target(isa)))

// Pixels of BPP bytes in the low bytes of a register. The wide load reads
// 4 or 8 bytes (past a 3- or 6-byte pixel: the caller makes sure the row
// has them; the extra lanes are computed and never stored); the exact load
// reads the pixel alone, for the last one of a row. The store writes the
// pixel's bytes alone.
template <size_t BPP>
constexpr size_t kWideLoadBytes = BPP <= 4 ? 4 : 8;

template <size_t BPP>
struct LoadPixelWide {
  PNG_TARGET("sse2") __m128i operator()(const uint8_t* p) const {
    if constexpr (kWideLoadBytes<BPP> == 4) {
      uint32_t bits;
      std::memcpy(&bits, p, 4);
      return _mm_cvtsi32_si128(static_cast<int>(bits));
    } else {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    }
  }
};

template <size_t BPP>
struct LoadPixelExact {
  PNG_TARGET("sse2") __m128i operator()(const uint8_t* p) const {
    uint8_t bytes[8] = {};
    std::memcpy(bytes, p, BPP);
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
  }
};

template <size_t BPP>
PNG_TARGET("sse2")
inline void StorePixel(uint8_t* p, __m128i v) {
  if constexpr (BPP == 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  } else {
    const auto low = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    if constexpr (BPP == 3) {
      // Two stores from the register: a 3-byte memcpy may go through the
      // stack.
      const auto first_two = static_cast<uint16_t>(low);
      std::memcpy(p, &first_two, 2);
      p[2] = static_cast<uint8_t>(low >> 16);
    } else {
      std::memcpy(p, &low, BPP < 4 ? BPP : 4);
    }
    if constexpr (BPP == 6) {
      const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
      std::memcpy(p + 4, &high, 2);
    }
  }
}

// The bytes from..size - 1 after the whole pixels, one at a time (the
// last pixel of a row that is not a whole number of pixels).
inline void SubTail(uint8_t* row, size_t from, size_t size, size_t bpp) {
  for (size_t i = std::max(from, bpp); i < size; ++i)
    row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
}

inline void AverageTail(uint8_t* row, const uint8_t* prior, size_t from, size_t size, size_t bpp) {
  for (size_t i = from; i < size; ++i) {
    const int left = i >= bpp ? row[i - bpp] : 0;
    row[i] = static_cast<uint8_t>(row[i] + ((left + prior[i]) >> 1));
  }
}

inline void PaethTail(uint8_t* row, const uint8_t* prior, size_t from, size_t size, size_t bpp) {
  for (size_t i = from; i < size; ++i) {
    const uint8_t left = i >= bpp ? row[i - bpp] : 0;
    const uint8_t upper_left = i >= bpp ? prior[i - bpp] : 0;
    row[i] = static_cast<uint8_t>(row[i] + PaethNeighbour(left, prior[i], upper_left));
  }
}

// Sub as a prefix sum over blocks of 16 bytes (12 at 3 and 6 bytes per
// pixel, a whole number of pixels): each pixel of a block gets the sum of
// those before it in log2 steps of shifted adds, then the last pixel of the
// block before, spread to every pixel position. Only that add and the
// spread of its result are on the chain from block to block.

// The last pixel of a 16-byte block at every pixel position: SSE2 has
// shuffles for 1, 2, 4 and 8 bytes per pixel.
template <size_t BPP>
struct SpreadLastPixelSse2 {
  static_assert(BPP == 1 || BPP == 2 || BPP == 4 || BPP == 8, "no SSE2 shuffle for the pixel");
  PNG_TARGET("sse2") __m128i operator()(__m128i v) const {
    if constexpr (BPP == 8) return _mm_shuffle_epi32(v, 0xEE);
    if constexpr (BPP == 4) return _mm_shuffle_epi32(v, 0xFF);
    if constexpr (BPP == 2) return _mm_shuffle_epi32(_mm_shufflehi_epi16(v, 0xFF), 0xFF);
    if constexpr (BPP == 1)
      return _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_unpackhi_epi8(v, v), 0xFF), 0xFF);
  }
};

// Any pixel size with one SSSE3 byte shuffle. Bytes past a 12-byte block
// take junk that is never stored.
template <size_t BPP>
struct SpreadLastPixelSsse3 {
  PNG_TARGET("ssse3") __m128i operator()(__m128i v) const {
    constexpr size_t kBlock = BPP == 3 || BPP == 6 ? 12 : 16;
    alignas(16) static constexpr auto kIndex = [] {
      std::array<uint8_t, 16> index{};
      for (size_t k = 0; k < 16; ++k) index[k] = static_cast<uint8_t>(kBlock - BPP + k % BPP);
      return index;
    }();
    return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(kIndex.data())));
  }
};

// (No target of its own: the kernels below flatten it with theirs.)
template <size_t BPP, class Spread>
inline void SubBlocks(uint8_t* row, size_t size) {
  constexpr size_t kBlock = BPP == 3 || BPP == 6 ? 12 : 16;
  if (size <= BPP) return;
  alignas(16) uint8_t first_pixel[16];
  for (size_t k = 0; k < 16; ++k) first_pixel[k] = row[k % BPP];
  __m128i carry = _mm_load_si128(reinterpret_cast<const __m128i*>(first_pixel));
  size_t i = BPP;
  for (; i + 16 <= size; i += kBlock) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    v = _mm_add_epi8(v, _mm_slli_si128(v, BPP));
    if constexpr (2 * BPP < kBlock) v = _mm_add_epi8(v, _mm_slli_si128(v, 2 * BPP));
    if constexpr (4 * BPP < kBlock) v = _mm_add_epi8(v, _mm_slli_si128(v, 4 * BPP));
    if constexpr (8 * BPP < kBlock) v = _mm_add_epi8(v, _mm_slli_si128(v, 8 * BPP));
    v = _mm_add_epi8(v, carry);
    if constexpr (kBlock == 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row + i), v);
      const auto high = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
      std::memcpy(row + i + 8, &high, 4);
    }
    carry = Spread{}(v);
  }
  SubTail(row, i, size, BPP);
}

template <size_t BPP>
PNG_TARGET("sse2")
__attribute__((flatten)) void UndoSubSse2(uint8_t* row, const uint8_t*, size_t size, size_t) {
  SubBlocks<BPP, SpreadLastPixelSse2<BPP>>(row, size);
}

template <size_t BPP>
PNG_TARGET("ssse3")
__attribute__((flatten)) void UndoSubSsse3(uint8_t* row, const uint8_t*, size_t size, size_t) {
  SubBlocks<BPP, SpreadLastPixelSsse3<BPP>>(row, size);
}

// Average and Paeth depend on the pixel just reconstructed, so they go one
// pixel per step with the neighbours kept in registers. Each kernel runs its
// pixel step with wide loads while the row has room for them, then with
// exact ones, then finishes a last pixel cut short one byte at a time. (The
// steps are functions rather than lambdas: a lambda does not take on the
// kernel's target and would not be inlined into it.)

// The left neighbour is carried complemented, which takes the rounding
// fix-up off the chain: avg_epu8 rounds up, the filter rounds down, and
// floor((l + u) / 2) = ~avg(~l, ~u); with x = avg(~l, ~u) the next
// complemented left is ~(filtered + ~x) = x - filtered.
template <size_t BPP, class Load>
PNG_TARGET("sse2")
inline void AveragePixelSse2(uint8_t* row, const uint8_t* prior, Load load, __m128i& not_left) {
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i not_up = _mm_xor_si128(load(prior), ones);
  not_left = _mm_sub_epi8(_mm_avg_epu8(not_left, not_up), load(row));
  StorePixel<BPP>(row, _mm_xor_si128(not_left, ones));
}

template <size_t BPP>
PNG_TARGET("sse2")
void UndoAverageSse2(uint8_t* row, const uint8_t* prior, size_t size, size_t) {
  __m128i not_left = _mm_set1_epi8(-1);  // no left neighbour: 0
  size_t i = 0;
  for (; i + kWideLoadBytes<BPP> <= size; i += BPP)
    AveragePixelSse2<BPP>(row + i, prior + i, LoadPixelWide<BPP>{}, not_left);
  for (; i + BPP <= size; i += BPP)
    AveragePixelSse2<BPP>(row + i, prior + i, LoadPixelExact<BPP>{}, not_left);
  AverageTail(row, prior, i, size, BPP);
}

PNG_TARGET("sse2") inline __m128i Abs16Sse2(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// mask ? if_set : if_clear, per bit.
PNG_TARGET("sse2") inline __m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

// The Paeth predictor on samples widened to 16 bits: a left (the pixel just
// reconstructed), b up, c upper-left; a when pa <= pb and pa <= pc, else b
// when pb <= pc, else c.
PNG_TARGET("sse2") inline __m128i PaethPredictSse2(__m128i a, __m128i b, __m128i c) {
  const __m128i b_minus_c = _mm_sub_epi16(b, c);
  const __m128i a_minus_c = _mm_sub_epi16(a, c);
  const __m128i pa = Abs16Sse2(b_minus_c);
  const __m128i pb = Abs16Sse2(a_minus_c);
  const __m128i pc = Abs16Sse2(_mm_add_epi16(b_minus_c, a_minus_c));
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  return Select(not_a, Select(_mm_cmpgt_epi16(pb, pc), c, b), a);
}

// The same with the SSSE3 absolute value and the SSE4.1 blend.
PNG_TARGET("sse4.1") inline __m128i PaethPredictSse41(__m128i a, __m128i b, __m128i c) {
  const __m128i b_minus_c = _mm_sub_epi16(b, c);
  const __m128i a_minus_c = _mm_sub_epi16(a, c);
  const __m128i pa = _mm_abs_epi16(b_minus_c);
  const __m128i pb = _mm_abs_epi16(a_minus_c);
  const __m128i pc = _mm_abs_epi16(_mm_add_epi16(b_minus_c, a_minus_c));
  const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
  return _mm_blendv_epi8(a, _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc)), not_a);
}

// Bytes widened to 16-bit lanes.
PNG_TARGET("sse2") inline __m128i WidenSse2(__m128i v) {
  return _mm_unpacklo_epi8(v, _mm_setzero_si128());
}
PNG_TARGET("sse4.1") inline __m128i WidenSse41(__m128i v) {
  return _mm_cvtepu8_epi16(v);
}

// filtered + predictor, both with zero high bytes: a byte add wraps each
// sample and leaves the high bytes zero, without a mask in the chain.
PNG_TARGET("sse2") inline __m128i AddSamples(__m128i filtered, __m128i predictor) {
  return _mm_add_epi8(filtered, predictor);
}

template <size_t BPP, class Load>
PNG_TARGET("sse2")
inline void PaethPixelSse2(uint8_t* row, const uint8_t* prior, Load load, __m128i& a, __m128i& c) {
  const __m128i b = WidenSse2(load(prior));
  a = AddSamples(WidenSse2(load(row)), PaethPredictSse2(a, b, c));
  StorePixel<BPP>(row, _mm_packus_epi16(a, a));
  c = b;
}

template <size_t BPP, class Load>
PNG_TARGET("sse4.1")
inline void PaethPixelSse41(uint8_t* row, const uint8_t* prior, Load load, __m128i& a, __m128i& c) {
  const __m128i b = WidenSse41(load(prior));
  a = AddSamples(WidenSse41(load(row)), PaethPredictSse41(a, b, c));
  StorePixel<BPP>(row, _mm_packus_epi16(a, a));
  c = b;
}

template <size_t BPP>
PNG_TARGET("sse2")
void UndoPaethSse2(uint8_t* row, const uint8_t* prior, size_t size, size_t) {
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  size_t i = 0;
  for (; i + kWideLoadBytes<BPP> <= size; i += BPP)
    PaethPixelSse2<BPP>(row + i, prior + i, LoadPixelWide<BPP>{}, a, c);
  for (; i + BPP <= size; i += BPP)
    PaethPixelSse2<BPP>(row + i, prior + i, LoadPixelExact<BPP>{}, a, c);
  PaethTail(row, prior, i, size, BPP);
}

template <size_t BPP>
PNG_TARGET("sse4.1")
void UndoPaethSse41(uint8_t* row, const uint8_t* prior, size_t size, size_t) {
  __m128i a = _mm_setzero_si128();
  __m128i c = _mm_setzero_si128();
  size_t i = 0;
  for (; i + kWideLoadBytes<BPP> <= size; i += BPP)
    PaethPixelSse41<BPP>(row + i, prior + i, LoadPixelWide<BPP>{}, a, c);
  for (; i + BPP <= size; i += BPP)
    PaethPixelSse41<BPP>(row + i, prior + i, LoadPixelExact<BPP>{}, a, c);
  PaethTail(row, prior, i, size, BPP);
}

// Paeth on two consecutive rows as a wavefront: each step reconstructs
// pixel i of the first row and pixel i - 2 of the second, in one register.
// The second row's up neighbour is then the first row's pixel finished two
// steps earlier, so moving it into place stays off the dependency chain
// (with pixel i - 1 the move would lengthen the chain by a step), and one
// chain of the single-row length yields two pixels.

// For a row that has no pixel in a step: its lanes compute from zeros and
// are not stored. They then hold what that row's neighbours must be at that
// point: 0 left of and above-left of its first pixel.
struct LoadNothing {
  PNG_TARGET("sse2") __m128i operator()(const uint8_t*) const { return _mm_setzero_si128(); }
};

template <class Load>
constexpr bool kLoads = !std::is_same_v<Load, LoadNothing>;

// The steps of the walk below, one per register width. State: a is the last
// step's result (the left neighbours of this step), a_before the result of
// the step before it, c the last step's up neighbours (this step's
// upper-left). first and prior point at the first row's pixel, second at
// the second row's.

// At 3 and 4 bytes per pixel: the first row's pixel in lanes 0-3, the
// second row's in lanes 4-7.
template <size_t BPP>
struct PaethPairSse41 {
  static_assert(BPP == 3 || BPP == 4, "two pixels of 4 lanes in one register");
  struct State {
    __m128i a, a_before, c;
  };

  template <class LoadFirst, class LoadSecond>
  PNG_TARGET("sse4.1")
  static void Step(uint8_t* first, const uint8_t* prior, uint8_t* second, State& s) {
    const __m128i b = _mm_unpacklo_epi64(WidenSse41(LoadFirst{}(prior)), s.a_before);
    const __m128i filtered =
        WidenSse41(_mm_unpacklo_epi32(LoadFirst{}(first), LoadSecond{}(second)));
    s.a_before = s.a;
    s.a = AddSamples(filtered, PaethPredictSse41(s.a, b, s.c));
    s.c = b;
    const __m128i bytes = _mm_packus_epi16(s.a, s.a);
    if constexpr (kLoads<LoadFirst>) StorePixel<BPP>(first, bytes);
    if constexpr (kLoads<LoadSecond>) StorePixel<BPP>(second, _mm_srli_si128(bytes, 4));
  }
};

// PaethPredictSse41 on 16 lanes.
PNG_TARGET("avx2") inline __m256i PaethPredictAvx2(__m256i a, __m256i b, __m256i c) {
  const __m256i b_minus_c = _mm256_sub_epi16(b, c);
  const __m256i a_minus_c = _mm256_sub_epi16(a, c);
  const __m256i pa = _mm256_abs_epi16(b_minus_c);
  const __m256i pb = _mm256_abs_epi16(a_minus_c);
  const __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(b_minus_c, a_minus_c));
  const __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
  return _mm256_blendv_epi8(a, _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc)), not_a);
}

// At 6 and 8 bytes per pixel a pixel fills a 128-bit register, so the pair
// takes an AVX2 one: the first row's pixel in the low half, the second
// row's in the high half. The arithmetic stays within each half; only
// moving the first row's result up crosses halves, off the chain.
template <size_t BPP>
struct PaethPairAvx2 {
  static_assert(BPP == 6 || BPP == 8, "two pixels of 8 lanes in one register");
  struct State {
    __m256i a, a_before, c;
  };

  template <class LoadFirst, class LoadSecond>
  PNG_TARGET("avx2")
  static void Step(uint8_t* first, const uint8_t* prior, uint8_t* second, State& s) {
    const __m256i up = _mm256_castsi128_si256(WidenSse41(LoadFirst{}(prior)));
    const __m256i b = _mm256_permute2x128_si256(up, s.a_before, 0x20);
    const __m256i filtered =
        _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(LoadFirst{}(first), LoadSecond{}(second)));
    s.a_before = s.a;
    s.a = _mm256_add_epi8(filtered, PaethPredictAvx2(s.a, b, s.c));  // as AddSamples
    s.c = b;
    const __m128i bytes =
        _mm_packus_epi16(_mm256_castsi256_si128(s.a), _mm256_extracti128_si256(s.a, 1));
    if constexpr (kLoads<LoadFirst>) StorePixel<BPP>(first, bytes);
    if constexpr (kLoads<LoadSecond>) StorePixel<BPP>(second, _mm_srli_si128(bytes, 8));
  }
};

// The steps from the first row's pixel 0 to the second row's last whole
// pixel, two steps behind; the first row's cut-short last pixel is finished
// before the second row's, which lies below it. Wide loads where the row
// has room for them: the second row's pixel lies two pixels back, so it has
// room whenever the first row's does. (No target of its own: the kernels
// below flatten it with theirs.)
template <class Pair, size_t BPP>
inline void PaethPairWalk(uint8_t* first, uint8_t* second, const uint8_t* prior, size_t size) {
  using Wide = LoadPixelWide<BPP>;
  using Exact = LoadPixelExact<BPP>;
  using None = LoadNothing;
  constexpr size_t kWide = kWideLoadBytes<BPP>;
  const size_t whole = size - size % BPP;
  typename Pair::State s{};
  if (kWide <= size)
    Pair::template Step<Wide, None>(first, prior, second, s);
  else if (whole > 0)
    Pair::template Step<Exact, None>(first, prior, second, s);
  if (BPP + kWide <= size)
    Pair::template Step<Wide, None>(first + BPP, prior + BPP, second, s);
  else if (BPP < whole)
    Pair::template Step<Exact, None>(first + BPP, prior + BPP, second, s);
  else
    Pair::template Step<None, None>(first, prior, second, s);
  size_t i = 2 * BPP;
  for (; i + kWide <= size; i += BPP)
    Pair::template Step<Wide, Wide>(first + i, prior + i, second + i - 2 * BPP, s);
  for (; i < whole; i += BPP)
    Pair::template Step<Exact, Exact>(first + i, prior + i, second + i - 2 * BPP, s);
  PaethTail(first, prior, whole, size, BPP);
  for (; i < whole + 2 * BPP; i += BPP)
    Pair::template Step<None, Exact>(first, prior, second + i - 2 * BPP, s);
  PaethTail(second, first, whole, size, BPP);
}

template <size_t BPP>
PNG_TARGET("sse4.1")
__attribute__((flatten)) void UndoPaethPairSse41(uint8_t* first, uint8_t* second,
                                                 const uint8_t* prior, size_t size) {
  PaethPairWalk<PaethPairSse41<BPP>, BPP>(first, second, prior, size);
}

template <size_t BPP>
PNG_TARGET("avx2")
__attribute__((flatten)) void UndoPaethPairAvx2(uint8_t* first, uint8_t* second,
                                                const uint8_t* prior, size_t size) {
  PaethPairWalk<PaethPairAvx2<BPP>, BPP>(first, second, prior, size);
}

// Paeth on four consecutive rows as the same wavefront, 16 lanes wide: row
// r's pixel in lanes 4r .. 4r + 3, each row two pixels behind the one
// above, so every row's up neighbour is the result two steps back moved up
// four lanes (a cross-lane move, off the chain). One chain yields four
// pixels. At 3 and 4 bytes per pixel.
struct PaethQuadState {
  __m256i a, a_before, c;
};

// One step on the four rows' filtered pixels (a dword each) and row 0's up
// pixel (the low dword); returns the reconstructed pixels, a dword each.
PNG_TARGET("avx2")
inline __m128i PaethQuadStep(__m128i filtered, __m128i up, PaethQuadState& s) {
  const __m256i above = _mm256_permute4x64_epi64(s.a_before, 0x90);
  const __m256i b = _mm256_blend_epi32(above, _mm256_castsi128_si256(WidenSse41(up)), 0x03);
  s.a_before = s.a;
  s.a = _mm256_add_epi8(_mm256_cvtepu8_epi16(filtered), PaethPredictAvx2(s.a, b, s.c));
  s.c = b;
  return _mm_packus_epi16(_mm256_castsi256_si128(s.a), _mm256_extracti128_si256(s.a, 1));
}

PNG_TARGET("sse4.1")
inline __m128i GatherRows(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(r0, r1), _mm_unpacklo_epi32(r2, r3));
}

// A step at the ends of the rows, where some rows have no pixel (before
// their first, after their last) and the others take exact loads.
template <size_t BPP>
PNG_TARGET("avx2")
inline void PaethQuadEdgeStep(uint8_t* const* rows, const uint8_t* prior, size_t step,
                              size_t pixels, PaethQuadState& s) {
  __m128i loaded[4];
  bool has[4];
  for (size_t r = 0; r < 4; ++r) {
    has[r] = step >= 2 * r && step - 2 * r < pixels;
    loaded[r] =
        has[r] ? LoadPixelExact<BPP>{}(rows[r] + (step - 2 * r) * BPP) : _mm_setzero_si128();
  }
  const __m128i up = has[0] ? LoadPixelExact<BPP>{}(prior + step * BPP) : _mm_setzero_si128();
  const __m128i bytes =
      PaethQuadStep(GatherRows(loaded[0], loaded[1], loaded[2], loaded[3]), up, s);
  if (has[0]) StorePixel<BPP>(rows[0] + step * BPP, bytes);
  if (has[1]) StorePixel<BPP>(rows[1] + (step - 2) * BPP, _mm_srli_si128(bytes, 4));
  if (has[2]) StorePixel<BPP>(rows[2] + (step - 4) * BPP, _mm_srli_si128(bytes, 8));
  if (has[3]) StorePixel<BPP>(rows[3] + (step - 6) * BPP, _mm_srli_si128(bytes, 12));
}

// Steps 0 .. 5 bring rows 1-3 in, the middle takes wide loads on all four
// rows (the lower rows lag, so they have room whenever row 0 has), the
// last six take the lower rows out; the cut-short last pixels follow, row
// by row, each against the finished row above.
template <size_t BPP>
PNG_TARGET("avx2")
__attribute__((flatten)) void UndoPaethQuadAvx2(uint8_t* const* rows, const uint8_t* prior,
                                                size_t size) {
  static_assert(BPP == 3 || BPP == 4, "four pixels of 4 lanes in one register");
  using Wide = LoadPixelWide<BPP>;
  const size_t pixels = size / BPP;
  const size_t whole = pixels * BPP;
  PaethQuadState s{};
  size_t step = 0;
  if (pixels > 0) {
    for (; step < 6; ++step) PaethQuadEdgeStep<BPP>(rows, prior, step, pixels, s);
    uint8_t* r0 = rows[0] + step * BPP;
    uint8_t* r1 = rows[1] + (step - 2) * BPP;
    uint8_t* r2 = rows[2] + (step - 4) * BPP;
    uint8_t* r3 = rows[3] + (step - 6) * BPP;
    const uint8_t* up = prior + step * BPP;
    for (; step * BPP + kWideLoadBytes<BPP> <= size; ++step) {
      const __m128i bytes =
          PaethQuadStep(GatherRows(Wide{}(r0), Wide{}(r1), Wide{}(r2), Wide{}(r3)), Wide{}(up), s);
      StorePixel<BPP>(r0, bytes);
      StorePixel<BPP>(r1, _mm_srli_si128(bytes, 4));
      StorePixel<BPP>(r2, _mm_srli_si128(bytes, 8));
      StorePixel<BPP>(r3, _mm_srli_si128(bytes, 12));
      r0 += BPP, r1 += BPP, r2 += BPP, r3 += BPP, up += BPP;
    }
    for (; step < pixels + 6; ++step) PaethQuadEdgeStep<BPP>(rows, prior, step, pixels, s);
  }
  PaethTail(rows[0], prior, whole, size, BPP);
  for (size_t r = 1; r < 4; ++r) PaethTail(rows[r], rows[r - 1], whole, size, BPP);
}

// Paeth on four consecutive rows at 1 and 2 bytes per pixel: the same
// wavefront in the 16-bit lanes of an SSE register, row r's pixel in lanes
// rD .. rD + D - 1, two pixels behind the row above, so that each row's up
// neighbour is the result of two steps back moved up a pixel, off the chain.
// The four filtered pixels are gathered into one integer and the results
// spread from one: one chain of the vector predictor yields four pixels
// where the one-row kernel waits on each byte.
template <size_t D>
struct NarrowQuad {
  static_assert(D == 1 || D == 2);
  using Bits = std::conditional_t<D == 1, uint32_t, uint64_t>;

  static Bits Load(const uint8_t* p) {
    uint16_t bits = p[0];
    if constexpr (D == 2) std::memcpy(&bits, p, 2);
    return bits;
  }
  static void Store(uint8_t* p, Bits bits) {
    p[0] = static_cast<uint8_t>(bits);
    if constexpr (D == 2) p[1] = static_cast<uint8_t>(bits >> 8);
  }

  PNG_TARGET("sse4.1")
  static Bits Step(Bits filtered, Bits up, __m128i& a, __m128i& a_before, __m128i& c) {
    const __m128i widened = D == 1 ? _mm_cvtsi32_si128(static_cast<int>(filtered))
                                   : _mm_cvtsi64_si128(static_cast<long long>(filtered));
    const __m128i b =
        _mm_blend_epi16(_mm_slli_si128(a_before, 2 * D),
                        WidenSse41(_mm_cvtsi32_si128(static_cast<int>(up))), D == 1 ? 0x01 : 0x03);
    a_before = a;
    a = AddSamples(WidenSse41(widened), PaethPredictSse41(a, b, c));
    c = b;
    const __m128i bytes = _mm_packus_epi16(a, a);
    if constexpr (D == 1) {
      return static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
    } else {
      return static_cast<uint64_t>(_mm_cvtsi128_si64(bytes));
    }
  }

  // A step where some rows have no pixel (before their first, after their
  // last): their lanes compute from zeros and are not stored, which is what
  // a row's first pixel needs as left and upper-left.
  PNG_TARGET("sse4.1")
  static void EdgeStep(uint8_t* const* rows, const uint8_t* prior, size_t pixels, size_t step,
                       __m128i& a, __m128i& a_before, __m128i& c) {
    Bits filtered = 0;
    for (size_t r = 0; r < 4; ++r) {
      if (step >= 2 * r && step - 2 * r < pixels)
        filtered |= Load(rows[r] + (step - 2 * r) * D) << (8 * D * r);
    }
    const Bits out = Step(filtered, step < pixels ? Load(prior + step * D) : 0, a, a_before, c);
    for (size_t r = 0; r < 4; ++r) {
      if (step >= 2 * r && step - 2 * r < pixels)
        Store(rows[r] + (step - 2 * r) * D, out >> (8 * D * r));
    }
  }
};

template <size_t D>
PNG_TARGET("sse4.1")
void UndoPaethQuadNarrowSse41(uint8_t* const* rows, const uint8_t* prior, size_t size) {
  using Quad = NarrowQuad<D>;
  using Bits = typename Quad::Bits;
  __m128i a = _mm_setzero_si128();
  __m128i a_before = a;
  __m128i c = a;
  const size_t pixels = size / D;
  const size_t last = pixels + 6;  // the step after row 3's last pixel
  size_t step = 0;
  for (; step < std::min<size_t>(6, last); ++step)
    Quad::EdgeStep(rows, prior, pixels, step, a, a_before, c);
  uint8_t* const r0 = rows[0];
  uint8_t* const r1 = rows[1] - 2 * D;
  uint8_t* const r2 = rows[2] - 4 * D;
  uint8_t* const r3 = rows[3] - 6 * D;
  for (; step < pixels; ++step) {
    const size_t i = step * D;
    const Bits filtered = Quad::Load(r0 + i) | Quad::Load(r1 + i) << (8 * D) |
                          Quad::Load(r2 + i) << (16 * D) | Quad::Load(r3 + i) << (24 * D);
    const Bits out = Quad::Step(filtered, Quad::Load(prior + i), a, a_before, c);
    Quad::Store(r0 + i, out);
    Quad::Store(r1 + i, out >> (8 * D));
    Quad::Store(r2 + i, out >> (16 * D));
    Quad::Store(r3 + i, out >> (24 * D));
  }
  for (; step < last; ++step) Quad::EdgeStep(rows, prior, pixels, step, a, a_before, c);
  // A last pixel cut short, row by row, each against the finished row above.
  PaethTail(rows[0], prior, pixels * D, size, D);
  for (size_t r = 1; r < 4; ++r) PaethTail(rows[r], rows[r - 1], pixels * D, size, D);
}

PNG_TARGET("avx2")
void UndoUpAvx2(uint8_t* row, const uint8_t* prior, size_t size, size_t) {
  size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    const __m256i sum =
        _mm256_add_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prior + i)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + i), sum);
  }
  for (; i < size; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

template <size_t BPP>
void UseKernelsForDistance(SimdLevel level, UnfilterKernels& kernels) {
  if (level >= SimdLevel::Sse2) {
    // SSE2 has no shuffle to spread a 3- or 6-byte pixel; the scalar
    // kernels are faster there than carrying it through shifts.
    if constexpr (BPP != 3 && BPP != 6) kernels.by_type[1] = &UndoSubSse2<BPP>;
    // At 1 and 2 bytes per pixel one pixel per step gains nothing; the
    // serial kernel works the predictor out ahead instead.
    if constexpr (BPP <= 2) kernels.by_type[4] = PaethNarrowSse2(BPP);
    if constexpr (BPP >= 3) {
      kernels.by_type[3] = &UndoAverageSse2<BPP>;
      kernels.by_type[4] = &UndoPaethSse2<BPP>;
    }
  }
  // The SSE2 shuffles spread a pixel of 4 or 8 bytes faster than pshufb.
  if constexpr (BPP != 4 && BPP != 8) {
    if (level >= SimdLevel::Ssse3) kernels.by_type[1] = &UndoSubSsse3<BPP>;
  }
  if constexpr (BPP <= 2) {
    if (level >= SimdLevel::Sse41) kernels.paeth_quad = &UndoPaethQuadNarrowSse41<BPP>;
  }
  if constexpr (BPP >= 3) {
    if (level >= SimdLevel::Sse41) {
      kernels.by_type[4] = &UndoPaethSse41<BPP>;
      if constexpr (BPP <= 4) kernels.paeth_pair = &UndoPaethPairSse41<BPP>;
    }
    if constexpr (BPP <= 4) {
      if (level >= SimdLevel::Avx2) kernels.paeth_quad = &UndoPaethQuadAvx2<BPP>;
    }
    if constexpr (BPP >= 6) {
      if (level >= SimdLevel::Avx2) kernels.paeth_pair = &UndoPaethPairAvx2<BPP>;
    }
  }
  if (level >= SimdLevel::Avx2) kernels.by_type[2] = &UndoUpAvx2;
}

}  // namespace

void UseUnfilterKernels(SimdLevel level, UnfilterKernels& kernels) {
  switch (kernels.distance) {
    case 1:
      return UseKernelsForDistance<1>(level, kernels);
    case 2:
      return UseKernelsForDistance<2>(level, kernels);
    case 3:
      return UseKernelsForDistance<3>(level, kernels);
    case 4:
      return UseKernelsForDistance<4>(level, kernels);
    case 6:
      return UseKernelsForDistance<6>(level, kernels);
    case 8:
      return UseKernelsForDistance<8>(level, kernels);
    default:
      return;  // other distances keep the general loops
  }
}

}  // namespace png::x86

#endif  // PNGCANVAS_X86_KERNELS

#include "png/codec/decode/row_store_x86.h"

#ifdef PNGCANVAS_X86_ROW_STORE

#include <immintrin.h>

#include <cstring>

namespace png::x86 {

namespace {

#define PNG_TARGET(isa) __attribute__((target(isa)))

PNG_TARGET("sse2") inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

PNG_TARGET("sse2") inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// The first byte of each 16-bit sample of 32 source bytes (big-endian, so
// the high byte): 16 bytes.
PNG_TARGET("sse2") inline __m128i HighBytes(const uint8_t* p) {
  const __m128i low_lanes = _mm_set1_epi16(0xFF);
  return _mm_packus_epi16(_mm_and_si128(Load(p), low_lanes),
                          _mm_and_si128(Load(p + 16), low_lanes));
}

// The pixels from x on, by the scalar routine (the tail of a row).
void StoreRest(RowStoreRoutine scalar, const RowStoreContext& c, uint32_t x, size_t source_bytes,
               const uint8_t* source, uint8_t* pixel_row, size_t pixel_bytes, uint8_t* alpha_row) {
  if (x >= c.width) return;
  RowStoreContext rest = c;
  rest.width = c.width - x;
  scalar(rest, source + source_bytes * x, pixel_row + pixel_bytes * x,
         alpha_row ? alpha_row + x : nullptr);
}

// Red, green, blue to blue, green, red for five pixels; byte 15 is the next
// pixel's red, written where that pixel's blue goes and rewritten by the
// step after.
PNG_TARGET("ssse3") inline __m128i SwapFivePixels(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15));
}

// Four RGBA pixels to four blue, green, red triples, then their alphas.
PNG_TARGET("ssse3") inline __m128i SplitFourPixels(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15));
}

PNG_TARGET("sse2") inline void StoreFourAlphas(uint8_t* alpha_row, __m128i split) {
  const auto alphas = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(split, 12)));
  std::memcpy(alpha_row, &alphas, 4);
}

// 16 bytes of 8-bit samples: as they stand (kSampleBytes 1), or the high
// bytes of 16-bit ones from 32 bytes.
template <int kSampleBytes>
PNG_TARGET("sse2")
inline __m128i EightBitSamples(const uint8_t* p) {
  if constexpr (kSampleBytes == 1) {
    return Load(p);
  } else {
    return HighBytes(p);
  }
}

// The truecolour loops store 16 bytes at 3 x: they run while x + 6 <= width,
// so those bytes stay inside the pixels of the row (3 x + 16 <= 3 x width).

template <int kSampleBytes>
PNG_TARGET("ssse3")
void StoreRowRgbSsse3(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                      uint8_t* alpha_row) {
  constexpr size_t kSourcePixel = 3 * kSampleBytes;
  uint32_t x = 0;
  for (; x + 6 <= c.width; x += 5) {
    const __m128i samples = EightBitSamples<kSampleBytes>(source + kSourcePixel * x);
    Store(pixel_row + 3 * x, SwapFivePixels(samples));
  }
  StoreRest(kSampleBytes == 1 ? StoreRowRGB8 : StoreRowRGB16, c, x, kSourcePixel, source, pixel_row,
            3, alpha_row);
}

template <int kSampleBytes>
PNG_TARGET("ssse3")
void StoreRowRgbaSsse3(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                       uint8_t* alpha_row) {
  constexpr size_t kSourcePixel = 4 * kSampleBytes;
  uint32_t x = 0;
  for (; x + 6 <= c.width; x += 4) {
    const __m128i split = SplitFourPixels(EightBitSamples<kSampleBytes>(source + kSourcePixel * x));
    Store(pixel_row + 3 * x, split);
    StoreFourAlphas(alpha_row + x, split);
  }
  StoreRest(kSampleBytes == 1 ? StoreRowRGBA8 : StoreRowRGBA16, c, x, kSourcePixel, source,
            pixel_row, 3, alpha_row);
}

PNG_TARGET("sse2")
void StoreRowGrey16Sse2(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                        uint8_t* alpha_row) {
  uint32_t x = 0;
  for (; x + 16 <= c.width; x += 16) Store(pixel_row + x, HighBytes(source + 2 * size_t{x}));
  StoreRest(StoreRowGrey16, c, x, 2, source, pixel_row, 1, alpha_row);
}

// Sixteen grey-alpha pairs (32 bytes, grey first) to sixteen greys and
// sixteen alphas.
PNG_TARGET("sse2")
inline void SplitGreyAlpha(__m128i first, __m128i second, uint8_t* grey, uint8_t* alpha) {
  const __m128i low_lanes = _mm_set1_epi16(0xFF);
  Store(grey, _mm_packus_epi16(_mm_and_si128(first, low_lanes), _mm_and_si128(second, low_lanes)));
  Store(alpha, _mm_packus_epi16(_mm_srli_epi16(first, 8), _mm_srli_epi16(second, 8)));
}

// Sixteen grey-alpha pixels from pixel x on.
template <int kSampleBytes>
PNG_TARGET("sse2")
inline void StoreSixteenGreyAlphas(const uint8_t* source, uint8_t* pixel_row, uint8_t* alpha_row,
                                   size_t x) {
  const uint8_t* s = source + 2 * kSampleBytes * x;
  SplitGreyAlpha(EightBitSamples<kSampleBytes>(s),
                 EightBitSamples<kSampleBytes>(s + 16 * kSampleBytes), pixel_row + x,
                 alpha_row + x);
}

// A row's last pixels, when the row has a block's width, go through one more
// block that ends at the row's end: it stores the pixels before them again,
// with the same values, instead of a scalar loop over up to a block less one.
template <int kSampleBytes>
PNG_TARGET("sse2")
void StoreRowGreyAlphaSse2(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                           uint8_t* alpha_row) {
  uint32_t x = 0;
  for (; x + 16 <= c.width; x += 16)
    StoreSixteenGreyAlphas<kSampleBytes>(source, pixel_row, alpha_row, x);
  if (x < c.width && c.width >= 16) {
    StoreSixteenGreyAlphas<kSampleBytes>(source, pixel_row, alpha_row, c.width - 16);
    return;
  }
  StoreRest(kSampleBytes == 1 ? StoreRowGreyAlpha8 : StoreRowGreyAlpha16, c, x, 2 * kSampleBytes,
            source, pixel_row, 1, alpha_row);
}

PNG_TARGET("avx2") inline __m256i Load256(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

PNG_TARGET("avx2") inline void Store256(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The bytes of two registers that pass a lane test, in order: packus
// interleaves the 128-bit halves of its operands, the permute puts them back.
PNG_TARGET("avx2") inline __m256i PackInOrder(__m256i first, __m256i second) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
}

// The high bytes of 64 bytes of 16-bit samples: 32 bytes.
PNG_TARGET("avx2") inline __m256i HighBytes256(const uint8_t* p) {
  const __m256i low_lanes = _mm256_set1_epi16(0xFF);
  return PackInOrder(_mm256_and_si256(Load256(p), low_lanes),
                     _mm256_and_si256(Load256(p + 32), low_lanes));
}

template <int kSampleBytes>
PNG_TARGET("avx2")
inline __m256i EightBitSamples256(const uint8_t* p) {
  if constexpr (kSampleBytes == 1) {
    return Load256(p);
  } else {
    return HighBytes256(p);
  }
}

// 32 grey-alpha pixels from pixel x on.
template <int kSampleBytes>
PNG_TARGET("avx2")
inline void StoreThirtyTwoGreyAlphas(const uint8_t* source, uint8_t* pixel_row, uint8_t* alpha_row,
                                     size_t x) {
  const uint8_t* s = source + 2 * kSampleBytes * x;
  const __m256i first = EightBitSamples256<kSampleBytes>(s);
  const __m256i second = EightBitSamples256<kSampleBytes>(s + 32 * kSampleBytes);
  const __m256i low_lanes = _mm256_set1_epi16(0xFF);
  Store256(pixel_row + x,
           PackInOrder(_mm256_and_si256(first, low_lanes), _mm256_and_si256(second, low_lanes)));
  Store256(alpha_row + x, PackInOrder(_mm256_srli_epi16(first, 8), _mm256_srli_epi16(second, 8)));
}

template <int kSampleBytes>
PNG_TARGET("avx2")
void StoreRowGreyAlphaAvx2(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                           uint8_t* alpha_row) {
  uint32_t x = 0;
  for (; x + 32 <= c.width; x += 32)
    StoreThirtyTwoGreyAlphas<kSampleBytes>(source, pixel_row, alpha_row, x);
  if (x == c.width) return;
  if (c.width >= 32) {
    StoreThirtyTwoGreyAlphas<kSampleBytes>(source, pixel_row, alpha_row, c.width - 32);
    return;
  }
  StoreRowGreyAlphaSse2<kSampleBytes>(c, source, pixel_row, alpha_row);
}

// Eight RGBA pixels (after a 128-bit-lane shuffle) as 32-bit words: per
// lane three words of blue, green, red triples and one of alphas. Four such
// groups are put together into three registers of triples and one of alphas
// with one word permute each: each group's permute puts its triple words
// where its share of the output registers lies, and its alpha words in the
// slots the triples leave free.
PNG_TARGET("avx2") inline __m256i SplitEightPixels(__m256i v) {
  const __m256i split = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15, 2, 1,
                                         0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 3, 7, 11, 15);
  return _mm256_shuffle_epi8(v, split);
}

// 32 RGBA pixels from pixel x on: 96 bytes of triples and 32 alphas.
template <int kSampleBytes>
PNG_TARGET("avx2")
inline void StoreThirtyTwoRgba(const uint8_t* source, uint8_t* pixel_row, uint8_t* alpha_row,
                               size_t x) {
  const uint8_t* s = source + 4 * kSampleBytes * x;
  // Words 0-2 and 4-6 of a group are its triples (pixels 0-3, 4-7), 3 and 7
  // its alphas.
  const __m256i q0 =
      _mm256_permutevar8x32_epi32(SplitEightPixels(EightBitSamples256<kSampleBytes>(s)),
                                  _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
  const __m256i q1 = _mm256_permutevar8x32_epi32(
      SplitEightPixels(EightBitSamples256<kSampleBytes>(s + 32 * kSampleBytes)),
      _mm256_setr_epi32(2, 4, 5, 6, 3, 7, 0, 1));
  const __m256i q2 = _mm256_permutevar8x32_epi32(
      SplitEightPixels(EightBitSamples256<kSampleBytes>(s + 64 * kSampleBytes)),
      _mm256_setr_epi32(5, 6, 3, 7, 0, 1, 2, 4));
  const __m256i q3 = _mm256_permutevar8x32_epi32(
      SplitEightPixels(EightBitSamples256<kSampleBytes>(s + 96 * kSampleBytes)),
      _mm256_setr_epi32(3, 7, 0, 1, 2, 4, 5, 6));
  uint8_t* out = pixel_row + 3 * x;
  Store256(out, _mm256_blend_epi32(q0, q1, 0xC0));
  Store256(out + 32, _mm256_blend_epi32(q1, q2, 0xF0));
  Store256(out + 64, _mm256_blend_epi32(q2, q3, 0xFC));
  // Alphas of groups 3, 2, 1, 0 in words 0-1, 2-3, 4-5, 6-7.
  const __m256i alphas =
      _mm256_blend_epi32(_mm256_blend_epi32(q0, q1, 0x30), _mm256_blend_epi32(q2, q3, 0x03), 0x0F);
  Store256(alpha_row + x,
           _mm256_permutevar8x32_epi32(alphas, _mm256_setr_epi32(6, 7, 4, 5, 2, 3, 0, 1)));
}

template <int kSampleBytes>
PNG_TARGET("avx2")
void StoreRowRgbaAvx2(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                      uint8_t* alpha_row) {
  uint32_t x = 0;
  for (; x + 32 <= c.width; x += 32)
    StoreThirtyTwoRgba<kSampleBytes>(source, pixel_row, alpha_row, x);
  if (x == c.width) return;
  if (c.width >= 32) {
    StoreThirtyTwoRgba<kSampleBytes>(source, pixel_row, alpha_row, c.width - 32);
    return;
  }
  StoreRowRgbaSsse3<kSampleBytes>(c, source, pixel_row, alpha_row);
}

// 2-bit samples: each source byte holds two pairs of samples, each pair
// becomes one store byte (two nibbles) through a 16-entry table.
template <uint8_t kScale>
constexpr uint8_t TwoBitPair(int pair) {
  return static_cast<uint8_t>((((pair >> 2) * kScale) << 4) | ((pair & 3) * kScale));
}

template <uint8_t kScale>
PNG_TARGET("ssse3")
inline __m128i TwoBitTable() {
  return _mm_setr_epi8(
      static_cast<char>(TwoBitPair<kScale>(0)), static_cast<char>(TwoBitPair<kScale>(1)),
      static_cast<char>(TwoBitPair<kScale>(2)), static_cast<char>(TwoBitPair<kScale>(3)),
      static_cast<char>(TwoBitPair<kScale>(4)), static_cast<char>(TwoBitPair<kScale>(5)),
      static_cast<char>(TwoBitPair<kScale>(6)), static_cast<char>(TwoBitPair<kScale>(7)),
      static_cast<char>(TwoBitPair<kScale>(8)), static_cast<char>(TwoBitPair<kScale>(9)),
      static_cast<char>(TwoBitPair<kScale>(10)), static_cast<char>(TwoBitPair<kScale>(11)),
      static_cast<char>(TwoBitPair<kScale>(12)), static_cast<char>(TwoBitPair<kScale>(13)),
      static_cast<char>(TwoBitPair<kScale>(14)), static_cast<char>(TwoBitPair<kScale>(15)));
}

// The scalar split of the source bytes from i on (the row's tail).
template <uint8_t kScale>
inline void SplitTwoBitBytes(const uint8_t* source, size_t i, size_t end, uint8_t* pixel_row) {
  for (; i < end; ++i) {
    pixel_row[2 * i] = TwoBitPair<kScale>(source[i] >> 4);
    pixel_row[2 * i + 1] = TwoBitPair<kScale>(source[i] & 15);
  }
}

// The store bytes of the first 8 or all 16 source bytes of v.
template <uint8_t kScale>
PNG_TARGET("ssse3")
inline void SplitTwoBitVector(__m128i v, uint8_t* out, bool both_halves) {
  const __m128i table = TwoBitTable<kScale>();
  const __m128i nibble = _mm_set1_epi8(15);
  const __m128i high = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  const __m128i low = _mm_shuffle_epi8(table, _mm_and_si128(v, nibble));
  Store(out, _mm_unpacklo_epi8(high, low));
  if (both_halves) Store(out + 16, _mm_unpackhi_epi8(high, low));
}

// Whole rows of 2-bit samples: 16 (or 8) source bytes become 32 (16) store
// bytes, the high nibble of each byte the first store byte. As with grey and
// alpha, a row's last bytes go through one block that ends at the row's end.
template <uint8_t kScale>
PNG_TARGET("ssse3")
void StoreRowTwoBitSsse3(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                         uint8_t*) {
  const size_t n = c.scanline_size;
  size_t i = 0;
  for (; i + 16 <= n; i += 16) SplitTwoBitVector<kScale>(Load(source + i), pixel_row + 2 * i, true);
  if (i < n && n >= 16) {
    SplitTwoBitVector<kScale>(Load(source + n - 16), pixel_row + 2 * (n - 16), true);
    return;
  }
  if (n >= 8) {
    SplitTwoBitVector<kScale>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source)), pixel_row,
                              false);
    SplitTwoBitVector<kScale>(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + n - 8)),
                              pixel_row + 2 * (n - 8), false);
    return;
  }
  SplitTwoBitBytes<kScale>(source, 0, n, pixel_row);
}

// Adam7 rows of 2-bit samples: pass 7 covers every column, so its row
// splits as a whole row does, each store byte ORed in (the packed pass
// routines rely on a zero-filled store); the last source byte's spare
// samples are cleared first and a store byte they alone would fill is left
// alone, as it may lie past the row. The other passes keep the scalar
// routine.
template <uint8_t kScale, const PassRowStoreRoutine* kScalar>
PNG_TARGET("ssse3")
void StorePassRowTwoBitSsse3(const RowStoreContext& c, int pass, const uint8_t* source,
                             uint8_t* pixel_row, uint8_t* alpha_row) {
  if (pass != 7) {
    (*kScalar)(c, pass, source, pixel_row, alpha_row);
    return;
  }
  const __m128i table = TwoBitTable<kScale>();
  const __m128i nibble = _mm_set1_epi8(15);
  const size_t whole = c.width / 4;  // source bytes with four samples of the row
  size_t i = 0;
  for (; i + 16 <= whole; i += 16) {
    const __m128i v = Load(source + i);
    const __m128i high = _mm_shuffle_epi8(table, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(table, _mm_and_si128(v, nibble));
    uint8_t* out = pixel_row + 2 * i;
    Store(out, _mm_or_si128(Load(out), _mm_unpacklo_epi8(high, low)));
    Store(out + 16, _mm_or_si128(Load(out + 16), _mm_unpackhi_epi8(high, low)));
  }
  for (; i < whole; ++i) {
    pixel_row[2 * i] |= TwoBitPair<kScale>(source[i] >> 4);
    pixel_row[2 * i + 1] |= TwoBitPair<kScale>(source[i] & 15);
  }
  const uint32_t rest = c.width % 4;  // samples in the last source byte
  if (rest == 0) return;
  const auto last = static_cast<uint8_t>(source[whole] & (0xFF << (8 - 2 * rest)));
  pixel_row[2 * whole] |= TwoBitPair<kScale>(last >> 4);
  if (rest == 3) pixel_row[2 * whole + 1] |= TwoBitPair<kScale>(last & 15);
}

// The store bytes of 32 source bytes.
template <uint8_t kScale>
PNG_TARGET("avx2")
inline void SplitThirtyTwoTwoBitBytes(const uint8_t* source, uint8_t* out) {
  const __m256i table = _mm256_broadcastsi128_si256(TwoBitTable<kScale>());
  const __m256i nibble = _mm256_set1_epi8(15);
  const __m256i v = Load256(source);
  const __m256i high =
      _mm256_shuffle_epi8(table, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  const __m256i low = _mm256_shuffle_epi8(table, _mm256_and_si256(v, nibble));
  // Per 128-bit lane: the store bytes of the lane's source bytes 0-7, 8-15.
  const __m256i first = _mm256_unpacklo_epi8(high, low);
  const __m256i second = _mm256_unpackhi_epi8(high, low);
  Store256(out, _mm256_permute2x128_si256(first, second, 0x20));
  Store256(out + 32, _mm256_permute2x128_si256(first, second, 0x31));
}

template <uint8_t kScale>
PNG_TARGET("avx2")
void StoreRowTwoBitAvx2(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                        uint8_t* alpha_row) {
  const size_t n = c.scanline_size;
  if (n < 32) {
    StoreRowTwoBitSsse3<kScale>(c, source, pixel_row, alpha_row);
    return;
  }
  size_t i = 0;
  for (; i + 32 <= n; i += 32) SplitThirtyTwoTwoBitBytes<kScale>(source + i, pixel_row + 2 * i);
  if (i < n) SplitThirtyTwoTwoBitBytes<kScale>(source + n - 32, pixel_row + 2 * (n - 32));
}

// Adam7: pass 7 covers every column of its rows, where whole-byte pixels
// are stored as in a whole row; the other passes go through kOtherPasses
// (a vector routine for passes 1 to 6, or the scalar one).
template <RowStoreRoutine kWholeRow, const PassRowStoreRoutine* kOtherPasses>
void StorePassViaWholeRow(const RowStoreContext& c, int pass, const uint8_t* source,
                          uint8_t* pixel_row, uint8_t* alpha_row) {
  if (pass == 7) {
    kWholeRow(c, source, pixel_row, alpha_row);
  } else {
    (*kOtherPasses)(c, pass, source, pixel_row, alpha_row);
  }
}

template <RowStoreRoutine kWholeRow, const PassRowStoreRoutine* kOtherPasses>
constexpr VectorRowStores Routines() {
  return {kWholeRow, &StorePassViaWholeRow<kWholeRow, kOtherPasses>};
}

}  // namespace

VectorRowStores VectorRowStoresFor(SimdLevel level, RowFormat format, bool identity_gamma) {
  if (level >= SimdLevel::Avx2) {
    switch (format) {
      case RowFormat::Rgba8:
        if (identity_gamma) return Routines<&StoreRowRgbaAvx2<1>, &StorePassColumnsRgba8Ssse3>();
        break;
      case RowFormat::Rgba16:
        if (identity_gamma) return Routines<&StoreRowRgbaAvx2<2>, &StorePassColumnsRgba16Ssse3>();
        break;
      case RowFormat::GreyAlpha8:
        return Routines<&StoreRowGreyAlphaAvx2<1>, &StorePassColumnsGreyAlpha8Ssse3>();
      case RowFormat::GreyAlpha16:
        return Routines<&StoreRowGreyAlphaAvx2<2>, &StorePassColumnsGreyAlpha16Ssse3>();
      case RowFormat::Grey2:
        return {&StoreRowTwoBitAvx2<kGrey2Scale>,
                &StorePassRowTwoBitSsse3<kGrey2Scale, &StorePassRowGrey2>};
      case RowFormat::Palette2:
        return {&StoreRowTwoBitAvx2<1>, &StorePassRowTwoBitSsse3<1, &StorePassRowPalette2>};
      default:
        break;
    }
  }
  if (level >= SimdLevel::Ssse3) {
    switch (format) {
      case RowFormat::Rgb8:
        if (identity_gamma) return Routines<&StoreRowRgbSsse3<1>, &StorePassColumnsRgb8Ssse3>();
        break;
      case RowFormat::Rgb16:
        if (identity_gamma) return Routines<&StoreRowRgbSsse3<2>, &StorePassColumnsRgb16Ssse3>();
        break;
      case RowFormat::Rgba8:
        if (identity_gamma) return Routines<&StoreRowRgbaSsse3<1>, &StorePassColumnsRgba8Ssse3>();
        break;
      case RowFormat::Rgba16:
        if (identity_gamma) return Routines<&StoreRowRgbaSsse3<2>, &StorePassColumnsRgba16Ssse3>();
        break;
      case RowFormat::Packed:
        return {nullptr, StorePassColumnsPackedSsse3};
      case RowFormat::Index16:
        return Routines<&StoreRowGrey16Sse2, &StorePassColumnsIndex16Ssse3>();
      case RowFormat::GreyAlpha8:
        return Routines<&StoreRowGreyAlphaSse2<1>, &StorePassColumnsGreyAlpha8Ssse3>();
      case RowFormat::GreyAlpha16:
        return Routines<&StoreRowGreyAlphaSse2<2>, &StorePassColumnsGreyAlpha16Ssse3>();
      case RowFormat::Grey2:
        return {&StoreRowTwoBitSsse3<kGrey2Scale>,
                &StorePassRowTwoBitSsse3<kGrey2Scale, &StorePassRowGrey2>};
      case RowFormat::Palette2:
        return {&StoreRowTwoBitSsse3<1>, &StorePassRowTwoBitSsse3<1, &StorePassRowPalette2>};
      default:
        break;
    }
  }
  if (level >= SimdLevel::Sse2) {
    switch (format) {
      case RowFormat::Index16:
        return Routines<&StoreRowGrey16Sse2, &StorePassRowGrey16>();
      case RowFormat::GreyAlpha8:
        return Routines<&StoreRowGreyAlphaSse2<1>, &StorePassRowGreyAlpha8>();
      case RowFormat::GreyAlpha16:
        return Routines<&StoreRowGreyAlphaSse2<2>, &StorePassRowGreyAlpha16>();
      default:
        break;
    }
  }
  return {};
}

}  // namespace png::x86

#endif  // PNGCANVAS_X86_ROW_STORE

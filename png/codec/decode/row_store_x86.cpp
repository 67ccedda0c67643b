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

template <int kSampleBytes>
PNG_TARGET("sse2")
void StoreRowGreyAlphaSse2(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                           uint8_t* alpha_row) {
  constexpr size_t kSourcePixel = 2 * kSampleBytes;
  uint32_t x = 0;
  for (; x + 16 <= c.width; x += 16) {
    const uint8_t* s = source + kSourcePixel * x;
    SplitGreyAlpha(EightBitSamples<kSampleBytes>(s),
                   EightBitSamples<kSampleBytes>(s + 16 * kSampleBytes), pixel_row + x,
                   alpha_row + x);
  }
  StoreRest(kSampleBytes == 1 ? StoreRowGreyAlpha8 : StoreRowGreyAlpha16, c, x, kSourcePixel,
            source, pixel_row, 1, alpha_row);
}

// Adam7: pass 7 covers every column of its rows, where whole-byte pixels
// are stored as in a whole row; the other passes keep the scalar routine.
template <RowStoreRoutine kWholeRow, const PassRowStoreRoutine* kScalarPass>
void StorePassViaWholeRow(const RowStoreContext& c, int pass, const uint8_t* source,
                          uint8_t* pixel_row, uint8_t* alpha_row) {
  if (pass == 7) {
    kWholeRow(c, source, pixel_row, alpha_row);
  } else {
    (*kScalarPass)(c, pass, source, pixel_row, alpha_row);
  }
}

template <RowStoreRoutine kWholeRow, const PassRowStoreRoutine* kScalarPass>
constexpr VectorRowStores Routines() {
  return {kWholeRow, &StorePassViaWholeRow<kWholeRow, kScalarPass>};
}

}  // namespace

VectorRowStores VectorRowStoresFor(SimdLevel level, RowFormat format, bool identity_gamma) {
  if (level >= SimdLevel::Ssse3 && identity_gamma) {
    switch (format) {
      case RowFormat::Rgb8:
        return Routines<&StoreRowRgbSsse3<1>, &StorePassRowRGB8>();
      case RowFormat::Rgb16:
        return Routines<&StoreRowRgbSsse3<2>, &StorePassRowRGB16>();
      case RowFormat::Rgba8:
        return Routines<&StoreRowRgbaSsse3<1>, &StorePassRowRGBA8>();
      case RowFormat::Rgba16:
        return Routines<&StoreRowRgbaSsse3<2>, &StorePassRowRGBA16>();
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

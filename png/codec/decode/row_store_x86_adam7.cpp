// Vector routines for the Adam7 passes 1 to 6 of whole-byte pixels, and for
// pass 7 of 1- and 4-bit samples (see row_store_x86.h). A pass writes every
// second or fourth pixel of a row whose other pixels earlier passes may
// already hold, so each 16-byte window of the store row is loaded, the
// pass's pixels are shuffled in over it, and the window is stored back: the
// bytes between them keep their values. Pixels eight apart (passes 1 and 2)
// leave one triple per window: truecolour goes through a plain loop that,
// without gamma mapping, needs no table; the other formats keep the scalar
// routine.
#include "png/codec/decode/row_store_x86.h"

#ifdef PNGCANVAS_X86_ROW_STORE

#include <immintrin.h>

#include <array>
#include <cstddef>

#include "png/codec/adam7.h"

namespace png::x86 {

namespace {

#define PNG_TARGET(isa) __attribute__((target(isa)))

PNG_TARGET("sse2") inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

PNG_TARGET("sse2") inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// 16 bytes of 8-bit samples from 16 (kSampleBytes 1) or from the high bytes
// of 32 (kSampleBytes 2, big-endian samples).
template <int kSampleBytes>
PNG_TARGET("sse2")
inline __m128i EightBitSamples(const uint8_t* p) {
  if constexpr (kSampleBytes == 1) {
    return Load(p);
  } else {
    const __m128i low_lanes = _mm_set1_epi16(0xFF);
    return _mm_packus_epi16(_mm_and_si128(Load(p), low_lanes),
                            _mm_and_si128(Load(p + 16), low_lanes));
  }
}

using Mask = std::array<int8_t, 16>;

// Pixels of a pass that fall in one 16-byte window of store bytes:
// store_bytes a pixel, step pixels apart, the first `lead` pixels into the
// window.
constexpr int PixelsPerWindow(int store_bytes, int step, int lead) {
  return (16 - store_bytes - lead * store_bytes) / (store_bytes * step) + 1;
}

// The shuffle that moves pixels first_pixel to end_pixel of a window from
// 16 bytes of 8-bit samples that start at pixel first_pixel (channels
// samples a pixel) to their store bytes: colour triples reversed, one-byte
// pixels the sample at offset `sample`; -128 (zero) elsewhere. The window's
// pixel 0 lies `lead` pixels into it.
constexpr Mask WindowShuffle(int store_bytes, int channels, int step, int lead, int sample,
                             int first_pixel, int end_pixel) {
  Mask m{};
  for (auto& b : m) b = -128;
  for (int p = first_pixel; p < end_pixel; ++p) {
    for (int j = 0; j < store_bytes; ++j) {
      const int from = (p - first_pixel) * channels + (store_bytes == 3 ? 2 - j : sample);
      m[static_cast<size_t>((lead + p * step) * store_bytes + j)] = static_cast<int8_t>(from);
    }
  }
  return m;
}

// Set in the store bytes a shuffle writes, clear where the window keeps its
// bytes.
constexpr Mask Written(const Mask& shuffle) {
  Mask m{};
  for (size_t i = 0; i < 16; ++i) m[i] = shuffle[i] < 0 ? int8_t{0} : int8_t{-1};
  return m;
}

PNG_TARGET("sse2") inline __m128i LoadMask(const Mask& m) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.data()));
}

// The window at `out` with the written bytes taken from `pixels`, which is
// zero in every other byte.
PNG_TARGET("sse2") inline void MergeWindow(uint8_t* out, __m128i pixels, __m128i written) {
  Store(out, _mm_or_si128(pixels, _mm_andnot_si128(written, Load(out))));
}

// The pass's pixels from pixel k on (x its column), one at a time, without
// gamma mapping: the tails of a row, and the passes eight pixels apart.
template <int kChannels, int kSampleBytes, bool kColour, bool kAlpha>
inline void StoreColumnsFrom(const RowStoreContext& c, size_t k, size_t x, size_t step,
                             const uint8_t* source, uint8_t* pixel_row, uint8_t* alpha_row) {
  constexpr size_t kPixel = static_cast<size_t>(kChannels * kSampleBytes);
  for (const uint8_t* s = source + kPixel * k; x < c.width; x += step, s += kPixel) {
    if constexpr (kColour && kChannels >= 3) {
      uint8_t* out = pixel_row + 3 * x;
      out[0] = s[2 * kSampleBytes];
      out[1] = s[kSampleBytes];
      out[2] = s[0];
    } else if constexpr (kColour) {
      pixel_row[x] = s[0];
    }
    if constexpr (kAlpha) alpha_row[x] = s[(kChannels - 1) * kSampleBytes];
  }
}

// One pass kStep pixels apart (2 or 4) from column kFirst, kChannels 1
// (grey or palette index), 2 (grey and alpha: both rows take one byte a
// pixel, so one load serves the two windows), 3 or 4 (truecolour, triples
// in the store). A window is stored while it lies inside the row and the
// source bytes it reads inside the pass's row; the pixels after that go one
// at a time. Windows of one-byte pixels start at the row's own 16-byte
// steps, the pass's first column kFirst bytes in: a window that straddles
// two cache lines costs far more than it gains (half the speed at passes 4
// and 6 of grey and alpha).
template <int kChannels, int kSampleBytes, int kStep, int kFirst>
PNG_TARGET("ssse3")
void StoreSteppedColumns(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row,
                         uint8_t* alpha_row) {
  constexpr int kStoreBytes = kChannels >= 3 ? 3 : 1;
  constexpr int kLead = kStoreBytes == 1 ? kFirst : 0;  // pixels into the window
  constexpr int kPixels = PixelsPerWindow(kStoreBytes, kStep, kLead);
  constexpr size_t kSourcePixel = static_cast<size_t>(kChannels * kSampleBytes);
  constexpr size_t kChannelCount = kChannels;
  static_assert(kPixels * kChannels <= 16);
  const size_t pass_width = (c.width - kFirst + kStep - 1) / kStep;
  const size_t source_samples = pass_width * kChannelCount;  // in 8-bit units
  const size_t row_bytes = size_t{c.width} * kStoreBytes;

  if constexpr (kChannels == 4) {
    // Alphas: a window holds 16 / kStep of them, from 32 or 16 source bytes.
    constexpr int kAlphas = PixelsPerWindow(1, kStep, kFirst);
    constexpr int kLoads = kAlphas * kChannels / 16;
    constexpr int kPerLoad = 16 / kChannels;
    constexpr Mask kFirstLoad = WindowShuffle(1, kChannels, kStep, kFirst, 3, 0, kPerLoad);
    constexpr Mask kSecondLoad = WindowShuffle(1, kChannels, kStep, kFirst, 3, kPerLoad, kAlphas);
    static_assert(kLoads * 16 == kAlphas * kChannels);
    const __m128i written =
        LoadMask(Written(WindowShuffle(1, kChannels, kStep, kFirst, 3, 0, kAlphas)));
    size_t k = 0;
    size_t x = kFirst;
    for (; k * kChannelCount + 16 * kLoads <= source_samples && x - kFirst + 16 <= c.width;
         k += kAlphas, x += kAlphas * kStep) {
      const uint8_t* s = source + kSourcePixel * k;
      __m128i alphas = _mm_shuffle_epi8(EightBitSamples<kSampleBytes>(s), LoadMask(kFirstLoad));
      if constexpr (kLoads == 2) {
        alphas = _mm_or_si128(alphas,
                              _mm_shuffle_epi8(EightBitSamples<kSampleBytes>(s + 16 * kSampleBytes),
                                               LoadMask(kSecondLoad)));
      }
      MergeWindow(alpha_row + x - kFirst, alphas, written);
    }
    StoreColumnsFrom<kChannels, kSampleBytes, false, true>(c, k, x, kStep, source, pixel_row,
                                                           alpha_row);
  }

  constexpr Mask kShuffle = WindowShuffle(kStoreBytes, kChannels, kStep, kLead, 0, 0, kPixels);
  constexpr Mask kPairAlphas = WindowShuffle(1, kChannels, kStep, kLead, 1, 0, kPixels);
  const __m128i shuffle = LoadMask(kShuffle);
  const __m128i written = LoadMask(Written(kShuffle));
  size_t k = 0;
  size_t x = kFirst;
  for (; k * kChannelCount + 16 <= source_samples && kStoreBytes * (x - kLead) + 16 <= row_bytes;
       k += kPixels, x += kPixels * kStep) {
    const __m128i samples = EightBitSamples<kSampleBytes>(source + kSourcePixel * k);
    uint8_t* window = pixel_row + kStoreBytes * (x - kLead);
    MergeWindow(window, _mm_shuffle_epi8(samples, shuffle), written);
    if constexpr (kChannels == 2) {
      MergeWindow(alpha_row + x - kLead, _mm_shuffle_epi8(samples, LoadMask(kPairAlphas)), written);
    }
  }
  StoreColumnsFrom<kChannels, kSampleBytes, true, kChannels == 2>(c, k, x, kStep, source, pixel_row,
                                                                  alpha_row);
}

// Passes 1 to 6 of a format (pass 7 has its own routine).
template <int kChannels, int kSampleBytes>
PNG_TARGET("ssse3")
void StorePassColumnsSsse3(const RowStoreContext& c, int pass, const uint8_t* source,
                           uint8_t* pixel_row, uint8_t* alpha_row) {
  constexpr bool kAlpha = kChannels == 2 || kChannels == 4;
  switch (pass) {
    case 3:
      StoreSteppedColumns<kChannels, kSampleBytes, 4, 0>(c, source, pixel_row, alpha_row);
      return;
    case 4:
      StoreSteppedColumns<kChannels, kSampleBytes, 4, 2>(c, source, pixel_row, alpha_row);
      return;
    case 5:
      StoreSteppedColumns<kChannels, kSampleBytes, 2, 0>(c, source, pixel_row, alpha_row);
      return;
    case 6:
      StoreSteppedColumns<kChannels, kSampleBytes, 2, 1>(c, source, pixel_row, alpha_row);
      return;
    default:
      break;
  }
  // Passes 1 and 2, one pixel in eight. Grey, alpha and indices map nothing:
  // the scalar routine serves as it is.
  if constexpr (kChannels == 1) {
    (kSampleBytes == 1 ? StorePassRowPacked : StorePassRowGrey16)(c, pass, source, pixel_row,
                                                                  alpha_row);
  } else if constexpr (kChannels == 2) {
    (kSampleBytes == 1 ? StorePassRowGreyAlpha8 : StorePassRowGreyAlpha16)(c, pass, source,
                                                                           pixel_row, alpha_row);
  } else {
    const PassColumns columns = Adam7Columns(pass);
    StoreColumnsFrom<kChannels, kSampleBytes, true, kAlpha>(c, 0, columns.first, columns.step,
                                                            source, pixel_row, alpha_row);
  }
}

// Pass 7 of 1- and 4-bit samples, packed as the store packs them: the
// source bytes ORed into the store row (the packed pass routines rely on a
// zero-filled store), the last byte's spare bits cleared first.
PNG_TARGET("sse2")
void OrPackedRow(const RowStoreContext& c, const uint8_t* source, uint8_t* pixel_row) {
  const size_t bits = size_t{c.width} * c.bit_depth;
  const size_t whole = bits / 8;
  size_t i = 0;
  for (; i + 16 <= whole; i += 16)
    Store(pixel_row + i, _mm_or_si128(Load(pixel_row + i), Load(source + i)));
  for (; i < whole; ++i) pixel_row[i] |= source[i];
  if (bits % 8 != 0)
    pixel_row[whole] |= static_cast<uint8_t>(source[whole] & (0xFF << (8 - bits % 8)));
}

// Grey and palette: 8-bit indices take the windows at passes 1 to 6 (pass 7
// is a copy already); 1- and 4-bit samples are ORed in whole bytes at pass
// 7; every other row keeps the scalar routine.
PNG_TARGET("ssse3")
void StorePassColumnsPacked(const RowStoreContext& c, int pass, const uint8_t* source,
                            uint8_t* pixel_row, uint8_t* alpha_row) {
  if (c.bit_depth == 8 && pass != 7) {
    StorePassColumnsSsse3<1, 1>(c, pass, source, pixel_row, alpha_row);
  } else if (c.bit_depth < 8 && pass == 7) {
    OrPackedRow(c, source, pixel_row);
  } else {
    StorePassRowPacked(c, pass, source, pixel_row, alpha_row);
  }
}

}  // namespace

const PassRowStoreRoutine StorePassColumnsPackedSsse3 = &StorePassColumnsPacked;
const PassRowStoreRoutine StorePassColumnsIndex16Ssse3 = &StorePassColumnsSsse3<1, 2>;
const PassRowStoreRoutine StorePassColumnsRgb8Ssse3 = &StorePassColumnsSsse3<3, 1>;
const PassRowStoreRoutine StorePassColumnsRgb16Ssse3 = &StorePassColumnsSsse3<3, 2>;
const PassRowStoreRoutine StorePassColumnsRgba8Ssse3 = &StorePassColumnsSsse3<4, 1>;
const PassRowStoreRoutine StorePassColumnsRgba16Ssse3 = &StorePassColumnsSsse3<4, 2>;
const PassRowStoreRoutine StorePassColumnsGreyAlpha8Ssse3 = &StorePassColumnsSsse3<2, 1>;
const PassRowStoreRoutine StorePassColumnsGreyAlpha16Ssse3 = &StorePassColumnsSsse3<2, 2>;

}  // namespace png::x86

#endif  // PNGCANVAS_X86_ROW_STORE

#include "png/codec/encode/row_gather_x86.h"

#ifdef PNGCANVAS_X86_ROW_GATHER

#include <immintrin.h>

#include <cstring>

namespace png::x86 {

namespace {

#define PNG_TARGET(isa) __attribute__((target(isa)))

// The pixels from x on, by the scalar gatherer (the tail of a row).
void GatherRest(RowGatherer scalar, const GatherFrame& f, uint32_t x, const uint8_t* src,
                const uint8_t* alpha, uint8_t* raw, uint32_t raw_bytes) {
  if (x >= f.width) return;
  GatherFrame rest = f;
  rest.width = f.width - x;
  rest.scanline_size = f.scanline_size - raw_bytes * x;
  scalar(rest, 0, src + 3 * size_t{x}, alpha ? alpha + x : nullptr, raw + raw_bytes * size_t{x});
}

// Both loops read and write 16 bytes from 3 x or 4 x: they run while
// x + 6 <= width, so those bytes stay inside the row's pixels.

// Blue, green, red to red, green, blue for five pixels; byte 15 is the next
// pixel's blue, written where its red goes and rewritten by the step after.
PNG_TARGET("ssse3")
void GatherRgb8Ssse3(const GatherFrame& f, int, const uint8_t* src, const uint8_t*, uint8_t* raw) {
  const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  uint32_t x = 0;
  for (; x + 6 <= f.width; x += 5) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * size_t{x}));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw + 3 * size_t{x}), _mm_shuffle_epi8(v, swap));
  }
  GatherRest(GatherRowRgb8, f, x, src, nullptr, raw, 3);
}

// Four blue, green, red triples and their four alphas to four RGBA pixels.
PNG_TARGET("ssse3")
void GatherRgba8Ssse3(const GatherFrame& f, int, const uint8_t* src, const uint8_t* alpha,
                      uint8_t* raw) {
  const __m128i colours = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i alphas = _mm_setr_epi8(-1, -1, -1, 0, -1, -1, -1, 1, -1, -1, -1, 2, -1, -1, -1, 3);
  uint32_t x = 0;
  for (; x + 6 <= f.width; x += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * size_t{x}));
    uint32_t four;
    std::memcpy(&four, alpha + x, 4);
    const __m128i a = _mm_cvtsi32_si128(static_cast<int>(four));
    const __m128i pixels = _mm_or_si128(_mm_shuffle_epi8(v, colours), _mm_shuffle_epi8(a, alphas));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(raw + 4 * size_t{x}), pixels);
  }
  GatherRest(GatherRowRgba8, f, x, src, alpha, raw, 4);
}

}  // namespace

RowGatherer VectorRowGatherer(SimdLevel level, RowFormat format, bool identity_gamma) {
  if (!identity_gamma || level < SimdLevel::Ssse3) return nullptr;
  if (format == RowFormat::Rgb8) return &GatherRgb8Ssse3;
  if (format == RowFormat::Rgba8) return &GatherRgba8Ssse3;
  return nullptr;
}

}  // namespace png::x86

#endif

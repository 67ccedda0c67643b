// Row kernels of the direct draws: a row of blue-green-red source pixels
// blended by a row of alphas over a row of a 24- or 32-bit canvas, each
// channel by (s * a + 255 + (255 - a) * c) >> 8. The scalar kernels are the
// reference; the vector ones (SSE2, AVX2) give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "png/codec/cpu_features.h"

namespace png {

// Blends n pixels: source holds 3 bytes a pixel (blue, green, red), alpha one,
// canvas 3 or 4 as the kernel says. On a 4-byte canvas the fourth byte of
// every pixel written becomes 0, as the platform's conversions write it.
using BlendRowKernel = void (*)(const uint8_t* source, const uint8_t* alpha, uint8_t* canvas,
                                size_t n);

struct BlendKernels {
  BlendRowKernel onto24 = nullptr;
  BlendRowKernel onto32 = nullptr;
};

// One channel of the blend.
constexpr uint8_t BlendChannel(uint32_t s, uint32_t a, uint32_t c) {
  return static_cast<uint8_t>((s * a + 255 + (255 - a) * c) >> 8);
}

// The reference kernels.
inline void BlendOnto24Scalar(const uint8_t* source, const uint8_t* alpha, uint8_t* canvas,
                              size_t n) {
  for (size_t i = 0; i < n; ++i, source += 3, canvas += 3) {
    const uint32_t a = alpha[i];
    canvas[0] = BlendChannel(source[0], a, canvas[0]);
    canvas[1] = BlendChannel(source[1], a, canvas[1]);
    canvas[2] = BlendChannel(source[2], a, canvas[2]);
  }
}

inline void BlendOnto32Scalar(const uint8_t* source, const uint8_t* alpha, uint8_t* canvas,
                              size_t n) {
  for (size_t i = 0; i < n; ++i, source += 3, canvas += 4) {
    const uint32_t a = alpha[i];
    canvas[0] = BlendChannel(source[0], a, canvas[0]);
    canvas[1] = BlendChannel(source[1], a, canvas[1]);
    canvas[2] = BlendChannel(source[2], a, canvas[2]);
    canvas[3] = 0;
  }
}

BlendKernels ScalarBlendKernels();
// The scalar table with the vector kernels of level put in.
BlendKernels BlendKernelsFor(SimdLevel level);

}  // namespace png

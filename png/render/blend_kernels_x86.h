// Vector blend kernels for x86 (SSE2, AVX2), compiled with per-function
// target attributes so the library still runs on any x86 machine.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define PNGCANVAS_X86_BLEND_KERNELS 1

#include "png/codec/cpu_features.h"
#include "png/render/blend_kernels.h"

namespace png::x86 {

// Puts the kernels that level has into kernels.
void UseBlendKernels(SimdLevel level, BlendKernels& kernels);

}  // namespace png::x86

#endif

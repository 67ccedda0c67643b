// Vector unfilter kernels for x86 (SSE2 to AVX2), compiled with per-function
// target attributes so the library still runs on any x86 machine. Each one
// replaces the scalar kernel of its filter type and distance and gives the
// same bytes; the scalar kernels stay their reference (for the two-row
// Paeth kernels, two scalar Paeth rows one after the other).
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define PNGCANVAS_X86_KERNELS 1

#include "png/codec/cpu_features.h"
#include "png/codec/decode/unfilter.h"

namespace png::x86 {

// Puts the kernels that level has for kernels.distance into kernels, the
// two-row Paeth kernel included where the level has one.
void UseUnfilterKernels(SimdLevel level, UnfilterKernels& kernels);

}  // namespace png::x86

#endif

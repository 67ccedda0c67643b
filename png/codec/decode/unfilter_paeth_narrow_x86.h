// Paeth at one and two bytes a pixel for x86 (SSE2): rows of grey,
// grey+alpha and 16-bit grey images, where every byte waits on the one
// before it and a vector of pixels has nothing to work on side by side.
#pragma once

#include "png/codec/decode/unfilter_x86.h"

#ifdef PNGCANVAS_X86_KERNELS

namespace png::x86 {

// The Paeth kernel for distance 1 or 2 (an UnfilterKernel); the same bytes
// as the scalar kernel of that distance.
UnfilterKernel PaethNarrowSse2(size_t distance);

}  // namespace png::x86

#endif

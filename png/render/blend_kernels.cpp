// The kernel table of a vector level.
#include "png/render/blend_kernels.h"

#include "png/render/blend_kernels_x86.h"

namespace png {

BlendKernels ScalarBlendKernels() {
  return BlendKernels{BlendOnto24Scalar, BlendOnto32Scalar};
}

BlendKernels BlendKernelsFor([[maybe_unused]] SimdLevel level) {
  BlendKernels kernels = ScalarBlendKernels();
#ifdef PNGCANVAS_X86_BLEND_KERNELS
  x86::UseBlendKernels(level, kernels);
#endif
  return kernels;
}

}  // namespace png

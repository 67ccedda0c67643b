// Which vector instruction sets the row kernels may use on this machine.
// Detected once, on first use from any thread; an image's settings may cap
// the level to run the slower kernels (Scalar runs the reference kernels).
#pragma once

#include <cstdint>

#include "png/codec_settings.h"

namespace png {

// The highest level this CPU runs (Scalar away from x86).
SimdLevel DetectedSimdLevel();

// The level the kernel tables are picked for: the detected level, or cap
// when that is lower.
SimdLevel ActiveSimdLevel(SimdLevel cap = kHighestSimdLevel);

const char* SimdLevelName(SimdLevel level);

}  // namespace png

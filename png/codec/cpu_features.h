// Which vector instruction sets the row kernels may use on this machine.
// Detected once, on first use from any thread; tests and benchmarks may cap
// the level to run the slower kernels (Scalar runs the reference kernels).
#pragma once

#include <cstdint>

namespace png {

// Ordered: each level includes the ones before it.
enum class SimdLevel : uint8_t { Scalar = 0, Sse2 = 1, Ssse3 = 2, Sse41 = 3, Avx2 = 4 };

inline constexpr SimdLevel kLowestSimdLevel = SimdLevel::Scalar;
inline constexpr SimdLevel kHighestSimdLevel = SimdLevel::Avx2;

// The highest level this CPU runs (Scalar away from x86).
SimdLevel DetectedSimdLevel();

// The level the kernel tables are picked for: the detected level, or the
// cap set below when that is lower.
SimdLevel ActiveSimdLevel();

// Caps the level that kernel selection uses from now on (kHighestSimdLevel
// lifts the cap). A test and benchmark hook: the product never calls it.
void LimitSimdLevelForTesting(SimdLevel cap);

const char* SimdLevelName(SimdLevel level);

}  // namespace png

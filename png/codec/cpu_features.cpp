/*
 * Detects the CPU's highest supported vector level once per process and hands it out, lowered to
 * the caller's cap if that is less. The cap works through std::min, so the SimdLevel values must
 * rise from Scalar to Avx2.
 */
#include "png/codec/cpu_features.h"

#include <algorithm>

namespace png {

namespace {

SimdLevel Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  // Tested from the highest down, since the first hit wins and an AVX2 machine also reports the
  // lower sets.
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
  if (__builtin_cpu_supports("sse4.1")) return SimdLevel::Sse41;
  if (__builtin_cpu_supports("ssse3")) return SimdLevel::Ssse3;
  if (__builtin_cpu_supports("sse2")) return SimdLevel::Sse2;
#endif
  return SimdLevel::Scalar;
}

}  // namespace

SimdLevel DetectedSimdLevel() {
  static const SimdLevel detected = Detect();
  return detected;
}

SimdLevel ActiveSimdLevel(SimdLevel cap) {
  return std::min(DetectedSimdLevel(), cap);
}

const char* SimdLevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Scalar:
      return "scalar";
    case SimdLevel::Sse2:
      return "sse2";
    case SimdLevel::Ssse3:
      return "ssse3";
    case SimdLevel::Sse41:
      return "sse4.1";
    case SimdLevel::Avx2:
      return "avx2";
  }
  return "?";
}

}  // namespace png

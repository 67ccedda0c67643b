// Timing for the micro-benchmarks: the best of several rounds, each long
// enough to rise above the clock's resolution.
#pragma once

#include <algorithm>
#include <chrono>

namespace bench {

// Best seconds per call of run() over rounds of at least min_seconds each.
template <class Run>
double BestSecondsPerCall(Run run, int rounds = 7, double min_seconds = 0.02) {
  using Clock = std::chrono::steady_clock;
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    long calls = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    do {
      run();
      ++calls;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < min_seconds);
    best = std::min(best, elapsed / static_cast<double>(calls));
  }
  return best;
}

}  // namespace bench

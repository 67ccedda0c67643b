#include "png/codec/progress_count.h"

namespace png {

namespace {

// The other side usually comes within microseconds: a short spin spares the
// sleep and the wake-up call, which take longer than that.
constexpr int kSpins = 4000;

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

// Sequentially consistent: the waiting side's target and the count are then
// seen in one order by both sides, so a wake-up is never lost.
void ProgressCount::Advance(uint64_t value) {
  value_.store(value);
  if (value >= wake_at_.load()) value_.notify_one();
}

uint64_t ProgressCount::WaitFor(uint64_t target) {
  uint64_t value = Load();
  for (int spin = 0; value < target && spin < kSpins; ++spin) {
    Pause();
    value = Load();
  }
  while (value < target) {
    wake_at_.store(target);
    value = value_.load();
    if (value >= target) break;
    value_.wait(value, std::memory_order_acquire);
    value = Load();
  }
  wake_at_.store(kNobodyWaits, std::memory_order_relaxed);
  return value;
}

}  // namespace png

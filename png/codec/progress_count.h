// A count one thread advances and another waits on, shared by the decoder's
// and the encoder's two-thread row rings.
#pragma once

#include <atomic>
#include <cstdint>

namespace png {

// A count one thread advances and the other waits on. The waiting side spins
// briefly, then says up to which value it sleeps, and only a step that
// reaches that value pays for a wake-up call: a side that is far ahead
// sleeps until the other has caught up a good way, rather than waking for
// every step.
class ProgressCount {
 public:
  uint64_t Load() const { return value_.load(std::memory_order_acquire); }
  void Advance(uint64_t value);
  // Waits until the count is at least target; returns the count.
  uint64_t WaitFor(uint64_t target);

 private:
  static constexpr uint64_t kNobodyWaits = ~uint64_t{0};
  // On a cache line of its own: the two threads advance different counts.
  alignas(64) std::atomic<uint64_t> value_{0};
  std::atomic<uint64_t> wake_at_{kNobodyWaits};
};

}  // namespace png

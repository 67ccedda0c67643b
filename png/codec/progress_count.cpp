#include "png/codec/progress_count.h"

#include <chrono>

namespace png {

namespace {

// The other side usually comes within tens of microseconds: a short spin
// spares the sleep and the wake-up call, which take about as long. Bounded
// by time, as a pause takes from a few to over a hundred cycles by CPU.
constexpr std::chrono::microseconds kSpinTime{150};
// Pauses between two looks at the clock.
constexpr int kPausesPerClockRead = 32;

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
  if (value >= target) return value;
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (int spin = 1; value < target; ++spin) {
    Pause();
    value = Load();
    if (spin % kPausesPerClockRead == 0 && std::chrono::steady_clock::now() >= until) break;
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

bool RingCounts::WaitForRoom() {
  if (Closed()) return false;
  if (producer_.count + held_ < producer_.seen + slots_) return true;
  const uint64_t released = released_.Load();
  if (Closed()) return false;
  producer_.seen = released;
  if (producer_.count + held_ < producer_.seen + slots_) return true;
  // The consumer may be waiting for these before it releases a slot.
  PublishProduced();
  const uint64_t now = released_.WaitFor(producer_.count + held_ + refill_ - slots_);
  if (Closed()) return false;
  producer_.seen = now;
  return true;
}

void RingCounts::PublishProduced() {
  if (producer_.count == producer_.published) return;
  producer_.published = producer_.count;
  filled_.Advance(producer_.count);
}

// The flag is read before the count: once filling has ended the final count
// decides, and a wake-up value read before the flag was seen is read again.
bool RingCounts::WaitFilled(uint64_t count) {
  if (count <= consumer_.seen) return true;
  for (;;) {
    const bool ended = filling_ended_.load();
    const uint64_t filled = ended ? final_filled_.load(std::memory_order_acquire) : filled_.Load();
    if (Closed()) return false;
    if (!ended && filled == kClosed) continue;  // filling ended meanwhile
    consumer_.seen = filled;
    if (count <= filled) return true;
    if (ended) return false;
    // The producer may be waiting for room.
    PublishReleased();
    filled_.WaitFor(count);
  }
}

void RingCounts::PublishReleased() {
  if (consumer_.count == consumer_.published) return;
  consumer_.published = consumer_.count;
  released_.Advance(consumer_.count);
}

// The final count is stored before the flag, and the flag before the wake-up
// (sequentially consistent), so a consumer that sees the wake-up value sees
// the flag, and one that sees the flag sees the final count.
void RingCounts::EndFilling() {
  final_filled_.store(producer_.count, std::memory_order_release);
  producer_.published = producer_.count;
  filling_ended_.store(true);
  filled_.Advance(kClosed);
}

void RingCounts::Close() {
  closed_.store(true);
  filled_.Advance(kClosed);
  released_.Advance(kClosed);
}

}  // namespace png

// A count one thread advances and another waits on, shared by the decoder's
// two-thread row ring (see RingCounts).
#pragma once

#include <atomic>
#include <cstdint>

namespace png {

// A count one thread advances and the other waits on. The waiting side spins
// for a bounded time, then says up to which value it sleeps, and only a step
// that reaches that value pays for a wake-up call: a side that is far ahead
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

// The counts of a ring of slots between one thread that fills them (the
// producer) and one that reads them in order (the consumer): slot n is
// filled once, read, then released for slot n + slots. Each side tells the
// other of its progress in batches, and always before it waits, so that
// short rows do not pay for a cache line crossing between cores per row.
// Either side may close the ring: the other then stops at its next wait.
class RingCounts {
 public:
  // held: slots the consumer still reads after it has released them (a
  // prior row). refill: free slots a producer facing a full ring waits for.
  RingCounts(uint64_t slots, uint64_t batch, uint64_t held, uint64_t refill)
      : slots_(slots), batch_(batch), held_(held), refill_(refill) {}
  RingCounts(const RingCounts&) = delete;
  RingCounts& operator=(const RingCounts&) = delete;

  uint64_t slots() const { return slots_; }

  // Producer: slots filled so far; the next one to fill is this one.
  uint64_t produced() const { return producer_.count; }
  // Waits until slot produced() may be filled; false once the ring is closed.
  bool WaitForRoom();
  // One more slot is filled.
  void Produced() {
    if (++producer_.count - producer_.published >= batch_) PublishProduced();
  }
  void PublishProduced();

  // Consumer: waits until count slots are filled; false once closed.
  bool WaitFilled(uint64_t count);
  // The slots below count are released.
  void Released(uint64_t count) {
    consumer_.count = count;
    if (consumer_.count - consumer_.published >= batch_) PublishReleased();
  }
  void PublishReleased();

  // Either side, on its way out: whatever the other waits for, it wakes and
  // finds the ring closed. The closing side publishes nothing after it.
  void Close();
  // Producer, when no more slots will be filled: the consumer still reads
  // every slot filled so far, and then finds the ring ended.
  void EndFilling();

 private:
  static constexpr uint64_t kClosed = ~uint64_t{0} - 1;

  // What one side knows: its own count, what it has told, what it last saw
  // of the other's count.
  struct alignas(64) SideState {
    uint64_t count = 0;
    uint64_t published = 0;
    uint64_t seen = 0;
  };

  bool Closed() const { return closed_.load(std::memory_order_acquire); }

  const uint64_t slots_;
  const uint64_t batch_;
  const uint64_t held_;
  const uint64_t refill_;
  SideState producer_;
  SideState consumer_;
  ProgressCount filled_;
  ProgressCount released_;
  std::atomic<bool> closed_{false};
  std::atomic<bool> filling_ended_{false};
  std::atomic<uint64_t> final_filled_{0};
};

}  // namespace png

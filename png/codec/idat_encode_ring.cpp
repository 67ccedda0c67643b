#include "png/codec/idat_encode_ring.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/thread_placement.h"
#include "png/invariant.h"

namespace png {

namespace {

std::atomic<EncodeWorkerMode> worker_mode{EncodeWorkerMode::Auto};

// Below this many uncompressed bytes a save is over too soon for a worker to
// pay for its start and its first hand-overs (about 100 us in all), set
// against the row work it takes over (a few per cent of a save): measured
// break-even lies between 1 and 2 MiB.
constexpr uint64_t kMinWorkerStreamBytes = uint64_t{2} << 20;
// The ring: a few hundred KiB of rows, so that the worker can run well ahead
// of deflate, whose pace varies with the data.
constexpr uint64_t kRingBytes = uint64_t{256} << 10;
constexpr uint32_t kMinRingSlots = 4;
constexpr uint32_t kMaxRingSlots = 1024;  // short rows: a slot table of tens of KiB
// Longer rows stay on one thread, keeping the ring under 512 KiB.
constexpr uint32_t kMaxWorkerRowBytes = uint32_t{128} << 10;

}  // namespace

void SetEncodeWorkerMode(EncodeWorkerMode mode) {
  worker_mode.store(mode);
}

EncodeWorkerMode GetEncodeWorkerMode() {
  return worker_mode.load();
}

uint32_t EncodeRingSlots(uint64_t stream_bytes, uint64_t scanlines, uint32_t scanline_bytes) {
  const EncodeWorkerMode mode = GetEncodeWorkerMode();
  if (mode == EncodeWorkerMode::Never || scanline_bytes > kMaxWorkerRowBytes) return 0;
  if (mode == EncodeWorkerMode::Auto &&
      (stream_bytes < kMinWorkerStreamBytes || std::thread::hardware_concurrency() == 1)) {
    return 0;
  }
  const uint64_t fit = kRingBytes / std::max<uint64_t>(scanline_bytes, 1);
  const uint64_t slots = std::clamp<uint64_t>(fit, kMinRingSlots, kMaxRingSlots);
  // A small image needs no more than a slot per row and one for the end.
  return static_cast<uint32_t>(std::min(slots, scanlines + 1));
}

FilteredRowRing::FilteredRowRing(uint32_t slots, uint32_t slot_bytes)
    : slots_(slots),
      slot_bytes_(slot_bytes),
      batch_(std::max<uint32_t>(1, slots / 4)),
      refill_(std::max<uint32_t>(1, slots - slots / 4)) {
  PNG_INVARIANT(slots >= 1);
  bytes_.Allocate(size_t{slots} * slot_bytes);
  slot_table_ = std::make_unique<Slot[]>(slots);
}

FilteredRowRing::~FilteredRowRing() {
  if (!worker_.joinable()) return;
  stopping_.store(true);
  // Past any count the worker may wait for: a waiting worker wakes.
  freed_.Advance(~uint64_t{0} - 1);
  worker_.join();
}

bool FilteredRowRing::Start(Producer produce) {
  produce_ = std::move(produce);
  const bool more = FillSlot(slot_table_[0]);
  ++made_;
  PublishFilled();
  if (!more) return false;  // no row to hand over
  try {
    if (GetEncodeWorkerMode() == EncodeWorkerMode::StartFails) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    worker_ = std::thread([this, core = platform::CurrentCore()] {
      platform::LeaveCore(core);
      Run();
    });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  threaded_ = true;
  return true;
}

// Copies the producer's next row into slot, or marks the slot as the end;
// false at the end.
bool FilteredRowRing::FillSlot(Slot& slot) {
  FilteredRow row;
  if (!produce_(row)) {
    slot.end = true;
    return false;
  }
  PNG_INVARIANT(row.size <= slot_bytes_);
  uint8_t* bytes = bytes_.data() + (made_ % slots_) * size_t{slot_bytes_};
  if (row.size != 0) std::memcpy(bytes, row.bytes, row.size);
  slot.row = FilteredRow{row.type, row.size, bytes};
  slot.end = false;
  return true;
}

void FilteredRowRing::Run() {
  try {
    for (;;) {
      Slot* slot = WaitForFreeSlot();
      if (!slot) return;  // the caller has stopped: nobody reads the ring
      const bool more = FillSlot(*slot);
      ++made_;
      if (!more || made_ - made_published_ >= batch_) PublishFilled();
      if (!more) return;
    }
  } catch (...) {
    failure_ = std::current_exception();  // raised again on the caller's thread
  }
  Slot* slot = WaitForFreeSlot();
  if (!slot) return;
  slot->end = true;
  ++made_;
  PublishFilled();
}

FilteredRowRing::Slot* FilteredRowRing::WaitForFreeSlot() {
  if (made_ - freed_seen_ >= slots_) {
    freed_seen_ = freed_.Load();
    if (made_ - freed_seen_ >= slots_) {
      // The caller may be waiting for these rows before it frees a slot.
      PublishFilled();
      freed_seen_ = freed_.WaitFor(made_ - slots_ + refill_);
    }
  }
  if (stopping_.load(std::memory_order_acquire)) return nullptr;
  return &slot_table_[made_ % slots_];
}

const FilteredRow* FilteredRowRing::Next() {
  if (!threaded_) {
    // Without a worker every row is made here, as it is needed.
    if (taken_ == made_) {
      FillSlot(slot_table_[made_ % slots_]);
      ++made_;
    }
  } else if (taken_ == filled_seen_) {
    filled_seen_ = filled_.Load();
    if (taken_ == filled_seen_) {
      // The worker may be waiting for these slots before it fills another.
      PublishFreed();
      filled_seen_ = filled_.WaitFor(taken_ + 1);
    }
  }
  const Slot& slot = slot_table_[taken_ % slots_];
  return slot.end ? nullptr : &slot.row;
}

void FilteredRowRing::Release() {
  if (++taken_ - taken_published_ >= batch_ && threaded_) PublishFreed();
}

void FilteredRowRing::Join() {
  if (worker_.joinable()) worker_.join();
  if (failure_) std::rethrow_exception(failure_);
}

void FilteredRowRing::PublishFilled() {
  if (made_published_ == made_) return;
  made_published_ = made_;
  filled_.Advance(made_);
}

void FilteredRowRing::PublishFreed() {
  if (taken_published_ == taken_) return;
  taken_published_ = taken_;
  freed_.Advance(taken_);
}

}  // namespace png

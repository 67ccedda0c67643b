#include "png/codec/encode/idat_encode_ring.h"

#include <algorithm>
#include <cstring>

#include "png/invariant.h"

namespace png {

namespace {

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

uint32_t EncodeRingSlots(uint64_t stream_bytes, uint64_t scanlines, uint32_t scanline_bytes,
                         uint32_t helper_threads) {
  if (scanline_bytes > kMaxWorkerRowBytes ||
      !HelpersAllowed(helper_threads, stream_bytes >= kMinWorkerStreamBytes)) {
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
      counts_(slots, std::max<uint32_t>(1, slots / 4), 0,
              std::max<uint32_t>(1, slots - slots / 4)) {
  PNG_INVARIANT(slots >= 1);
  bytes_.Allocate(size_t{slots} * slot_bytes);
  slot_table_ = std::make_unique<Slot[]>(slots);
}

FilteredRowRing::~FilteredRowRing() {
  if (!worker_.Running()) return;
  counts_.Close();  // a waiting worker wakes and stops
  try {
    worker_.Join();
  } catch (...) {
    // Leaving already: what the worker raised is not told twice.
  }
}

bool FilteredRowRing::Start(Producer produce, bool place_off_caller) {
  produce_ = std::move(produce);
  const bool more = FillSlot(slot_table_[0]);
  counts_.Produced();
  counts_.PublishProduced();
  if (!more) return false;  // no row to hand over
  threaded_ = worker_.Start(
      [this] {
        try {
          Run();
        } catch (...) {
          // The rows made so far still reach the caller, then the end; Join
          // raises what this raised.
          if (counts_.WaitForRoom()) {
            slot_table_[counts_.produced() % slots_].end = true;
            counts_.Produced();
            counts_.PublishProduced();
          }
          throw;
        }
      },
      place_off_caller);
  return threaded_;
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
  uint8_t* bytes = bytes_.data() + (counts_.produced() % slots_) * size_t{slot_bytes_};
  if (row.size != 0) std::memcpy(bytes, row.bytes, row.size);
  slot.row = FilteredRow{row.type, row.size, bytes};
  slot.end = false;
  return true;
}

void FilteredRowRing::Run() {
  for (;;) {
    if (!counts_.WaitForRoom()) return;  // the caller has stopped: nobody reads the ring
    const bool more = FillSlot(slot_table_[counts_.produced() % slots_]);
    counts_.Produced();
    if (!more) {
      counts_.PublishProduced();
      return;
    }
  }
}

const FilteredRow* FilteredRowRing::Next() {
  if (!threaded_) {
    // Without a worker every row is made here, as it is needed.
    if (taken_ == counts_.produced()) {
      FillSlot(slot_table_[counts_.produced() % slots_]);
      counts_.Produced();
    }
  } else if (!counts_.WaitFilled(taken_ + 1)) {
    return nullptr;  // closed: only on the way out
  }
  const Slot& slot = slot_table_[taken_ % slots_];
  return slot.end ? nullptr : &slot.row;
}

void FilteredRowRing::Release() {
  ++taken_;
  if (threaded_) counts_.Released(taken_);
}

void FilteredRowRing::Join() {
  worker_.Join();
}

}  // namespace png

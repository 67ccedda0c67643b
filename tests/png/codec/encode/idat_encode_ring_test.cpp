// The row ring between the encoder's worker and the caller's thread: rows
// arrive whole and in order whatever the ring's size, a failure on the worker
// is raised on the caller's thread, and a caller that stops early ends the
// worker (the thread sanitizer build checks the hand-overs).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/cpu_count.h"
#include "png/codec/encode/idat_encode_ring.h"
#include "support/one_cpu.h"

namespace png {
namespace {

using Bytes = std::vector<uint8_t>;

// Row n: n % 5 as its type, bytes that depend on n and the position, and a
// length that varies up to max_bytes (0 included).
struct NumberedRows {
  NumberedRows(uint64_t rows, uint32_t bytes, uint64_t fail_at = ~uint64_t{0})
      : count(rows), max_bytes(bytes), throw_at(fail_at) {}

  uint64_t count;
  uint32_t max_bytes;
  uint64_t throw_at;  // raises instead of making this row
  uint64_t made = 0;
  Bytes scratch;

  static uint32_t SizeOf(uint64_t n, uint32_t max_bytes) {
    return static_cast<uint32_t>((n * 7) % (uint64_t{max_bytes} + 1));
  }
  static uint8_t ByteOf(uint64_t n, uint32_t i) { return static_cast<uint8_t>(n * 31 + i * 7); }

  bool operator()(FilteredRow& row) {
    if (made == throw_at) throw std::runtime_error("row " + std::to_string(made));
    if (made == count) return false;
    scratch.assign(max_bytes, 0);
    row.size = SizeOf(made, max_bytes);
    for (uint32_t i = 0; i < row.size; ++i) scratch[i] = ByteOf(made, i);
    row.type = static_cast<uint8_t>(made % 5);
    row.bytes = scratch.data();
    ++made;
    return true;
  }
};

// Takes every row, checking each against the producer's pattern; returns how
// many came.
uint64_t TakeAll(FilteredRowRing& ring, uint32_t max_bytes) {
  uint64_t n = 0;
  while (const FilteredRow* row = ring.Next()) {
    EXPECT_EQ(row->type, n % 5) << "row " << n;
    EXPECT_EQ(row->size, NumberedRows::SizeOf(n, max_bytes)) << "row " << n;
    for (uint32_t i = 0; i < row->size; ++i) {
      if (row->bytes[i] != NumberedRows::ByteOf(n, i)) {
        ADD_FAILURE() << "row " << n << " byte " << i;
        break;
      }
    }
    ring.Release();
    ++n;
  }
  return n;
}

TEST(FilteredRowRingTest, RowsArriveWholeAndInOrder) {
  struct Case {
    uint32_t slots;
    uint64_t rows;
    uint32_t max_bytes;
  };
  // One slot (every row waits for the last to be freed), batches of one, long
  // runs through a small ring, and no rows at all.
  for (const Case c : {Case{1, 50, 9}, Case{2, 3, 1}, Case{4, 1000, 33}, Case{5, 5, 0},
                       Case{64, 10000, 17}, Case{8, 0, 4}, Case{3, 1, 300}}) {
    SCOPED_TRACE(testing::Message() << c.slots << " slots, " << c.rows << " rows");
    for (const bool start_fails : {false, true}) {
      std::optional<ScopedHelperStartFailure> failing;
      if (start_fails) failing.emplace();
      FilteredRowRing ring(c.slots, c.max_bytes);
      NumberedRows rows{c.rows, c.max_bytes};
      const bool threaded = ring.Start(std::ref(rows), false);
      // A worker runs exactly when there is a row for it and a thread can be made.
      EXPECT_EQ(threaded, !start_fails && c.rows > 0);
      EXPECT_EQ(TakeAll(ring, c.max_bytes), c.rows);
      ring.Join();
    }
  }
}

TEST(FilteredRowRingTest, FailureOnTheWorkerIsRaisedOnTheCallersThread) {
  for (uint64_t throw_at : {uint64_t{1}, uint64_t{2}, uint64_t{40}}) {
    SCOPED_TRACE(throw_at);
    FilteredRowRing ring(4, 8);
    NumberedRows rows{100, 8, throw_at};
    ASSERT_TRUE(ring.Start(std::ref(rows), false));
    // The rows made before the failure come, then no more.
    EXPECT_EQ(TakeAll(ring, 8), throw_at);
    try {
      ring.Join();
      ADD_FAILURE() << "the worker's failure was lost";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "row " + std::to_string(throw_at));
    }
  }
}

TEST(FilteredRowRingTest, FailureOnTheFirstRowIsRaisedByStart) {
  FilteredRowRing ring(4, 8);
  NumberedRows rows{100, 8, 0};
  EXPECT_THROW(ring.Start(std::ref(rows), false), std::runtime_error);
}

TEST(FilteredRowRingTest, CallerThatStopsEarlyEndsTheWorker) {
  // Stops after a few rows, with the worker waiting on a full ring or still
  // making rows; the ring's end must stop and join it either way.
  for (uint64_t taken : {uint64_t{0}, uint64_t{1}, uint64_t{7}, uint64_t{500}}) {
    SCOPED_TRACE(taken);
    NumberedRows rows{100000, 16};
    {
      FilteredRowRing ring(6, 16);
      ASSERT_TRUE(ring.Start(std::ref(rows), false));
      for (uint64_t n = 0; n < taken; ++n) {
        ASSERT_NE(ring.Next(), nullptr);
        ring.Release();
      }
    }
    EXPECT_LT(rows.made, rows.count) << "the worker ran on after the caller stopped";
  }
}

TEST(EncodeRingSlotsTest, SmallSavesLongRowsAndTheSettingStayOnOneThread) {
  constexpr uint64_t kLarge = uint64_t{64} << 20;
  constexpr uint32_t kAuto = kAutoHelperThreads;
  EXPECT_EQ(EncodeRingSlots(1000, 10, 99, kAuto), 0u) << "too small to pay";
  if (platform::UsableCpuCount() >= 2) {
    EXPECT_GT(EncodeRingSlots(kLarge, 5000, 12000, kAuto), 0u);
  }
  EXPECT_EQ(EncodeRingSlots(kLarge, 100, uint32_t{1} << 20, 1), 0u) << "rows too long";
  EXPECT_EQ(EncodeRingSlots(kLarge, 5000, 12000, 0), 0u);
  // A number asks for the worker whatever the size: a slot per row and one
  // for the end, never more than a few hundred KiB.
  EXPECT_EQ(EncodeRingSlots(1000, 10, 99, 1), 11u);
  EXPECT_LE(uint64_t{EncodeRingSlots(kLarge, 100000, 100000, 1)} * 100000, uint64_t{512} << 10);
  EXPECT_LE(uint64_t{EncodeRingSlots(kLarge, 1000000, 1, 1)}, 1024u);
}

TEST(EncodeRingSlotsTest, OneUsableCpuGetsNoWorkerUnderAuto) {
  const testing_support::OneCpuScope one_cpu;
  if (!one_cpu.active()) GTEST_SKIP() << "the affinity mask cannot be narrowed here";
  EXPECT_EQ(EncodeRingSlots(uint64_t{64} << 20, 5000, 12000, kAutoHelperThreads), 0u);
  EXPECT_GT(EncodeRingSlots(uint64_t{64} << 20, 5000, 12000, 1), 0u);
}

}  // namespace
}  // namespace png

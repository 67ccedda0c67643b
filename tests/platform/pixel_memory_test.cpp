// Pixel memory: zero-filled and writable end to end at every size, large
// blocks mapped on a huge-page boundary of their own, and bitmaps made from
// either kind copied and released as before.
#include "platform/pixel_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/gdi.h"

namespace {

using namespace platform;

constexpr size_t kHugePage = size_t{2} << 20;

TEST(PixelMemory, BlocksAreZeroAndWritableToTheirEnd) {
  for (const size_t size :
       {size_t{1}, size_t{4096}, kHugePage - 1, kHugePage, 5 * kHugePage / 2 + 123}) {
    const PixelMemory memory = AllocatePixelMemory(size);
    ASSERT_NE(memory.bytes, nullptr) << size;
    for (const size_t at : {size_t{0}, size / 2, size - 1}) EXPECT_EQ(memory.bytes[at], 0) << size;
    std::memset(memory.bytes, 0xA5, size);
    EXPECT_EQ(memory.bytes[size - 1], 0xA5);
    // Large blocks start on a huge-page boundary, which is what lets the
    // system back them with huge pages; smaller ones come from the heap.
    if (size >= kHugePage && LargePixelBlocksMapped()) {
      EXPECT_GE(memory.mapped, size);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(memory.bytes) % kHugePage, 0u) << size;
    } else {
      EXPECT_EQ(memory.mapped, 0u) << size;
    }
    ReleasePixelMemory(memory.bytes, memory.mapped);
  }
}

TEST(PixelMemory, LargeBitmapsCopyAndRelease) {
  UniqueGdi<Bitmap> bitmap(CreateBitmap(1200, 800, 1, 32, nullptr));  // 3.7 MiB of pixels
  ASSERT_NE(bitmap.get(), nullptr);
  EXPECT_EQ(bitmap->Row(799)[4799], 0);
  bitmap->Row(0)[0] = 7;
  bitmap->Row(799)[4799] = 9;
  const std::unique_ptr<Bitmap> copy = CloneBitmap(*bitmap);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Row(0)[0], 7);
  EXPECT_EQ(copy->Row(799)[4799], 9);
  copy->Row(0)[0] = 1;
  EXPECT_EQ(bitmap->Row(0)[0], 7);
}

}  // namespace

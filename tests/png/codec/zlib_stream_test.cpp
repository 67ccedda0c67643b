// The one owner of a zlib stream record: restarting ends what ran before, a
// failed start leaves nothing to end, and the owner ends a running stream.
// Under the asan preset a stream that is never ended fails as a leak.
#include "png/codec/zlib_stream.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/png_builder.h"

namespace {

TEST(ZStreamTest, RestartEndsTheRunningStreamAndWorksInTheNewDirection) {
  const testing_support::Bytes compressed = testing_support::Deflate(std::vector<uint8_t>(900, 7));
  png::ZStream owner;
  ASSERT_EQ(owner.StartInflate(), Z_OK);
  EXPECT_TRUE(owner.Inflating());
  // Leave the inflate half done, holding zlib's window, then restart.
  uint8_t out[100];
  z_stream& z = owner.Record();
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  z.next_out = out;
  z.avail_out = sizeof out;
  ASSERT_EQ(inflate(&z, Z_NO_FLUSH), Z_OK);

  ASSERT_EQ(owner.StartDeflate(9), Z_OK);
  EXPECT_TRUE(owner.Deflating());
  EXPECT_EQ(owner.Record().total_in, 0u);  // the record starts afresh
  const uint8_t input[3] = {1, 2, 3};
  uint8_t packed[64];
  owner.Record().next_in = const_cast<Bytef*>(input);
  owner.Record().avail_in = sizeof input;
  owner.Record().next_out = packed;
  owner.Record().avail_out = sizeof packed;
  ASSERT_EQ(deflate(&owner.Record(), Z_FINISH), Z_STREAM_END);

  uint8_t restored[3] = {};
  uLongf restored_size = sizeof restored;
  ASSERT_EQ(uncompress(restored, &restored_size, packed, owner.Record().total_out), Z_OK);
  EXPECT_EQ(std::vector<uint8_t>(restored, restored + restored_size),
            std::vector<uint8_t>(input, input + 3));
}  // the owner ends the deflate stream here

TEST(ZStreamTest, FailedStartLeavesNoStreamToEnd) {
  png::ZStream owner;
  EXPECT_EQ(owner.StartDeflate(12), Z_STREAM_ERROR);  // levels stop at 9
  EXPECT_FALSE(owner.Deflating());
  EXPECT_FALSE(owner.Inflating());
  owner.End();  // nothing to end: a no-op
  EXPECT_EQ(owner.StartInflate(), Z_OK);
  EXPECT_TRUE(owner.Inflating());
}

}  // namespace

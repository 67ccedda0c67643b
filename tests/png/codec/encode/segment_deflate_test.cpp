// Large saves deflate in segments on helper threads: the file is one valid
// zlib stream that libpng reads back to the same pixels, its bytes do not
// depend on how many helpers ran (or could start), its IDAT chunks are
// framed as a one-stream save frames them, and failures end it cleanly.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "png/codec/encode/segment_deflate.h"
#include "png/errors.h"
#include "tests/png/codec/encode/encoded_png.h"

namespace png {
namespace {

using encode_testing::Bytes;

Bytes SaveWithHelpers(TPNGObject& image, uint32_t helpers, bool start_fails = false) {
  const uint32_t saved = image.Settings.HelperThreads;
  image.Settings.HelperThreads = helpers;
  std::optional<ScopedHelperStartFailure> failing;
  if (start_fails) failing.emplace();
  Bytes bytes = encode_testing::Save(image);
  image.Settings.HelperThreads = saved;
  return bytes;
}

struct LargeCase {
  const char* name;
  uint32_t width, height;
  uint8_t color_type;
  uint8_t interlace;
};

// 341 x 1024 RGB is exactly two segments of data: the last one is empty.
const LargeCase kLargeCases[] = {
    {"rgb, three segments and a short one", 700, 600, 2, 0},
    {"rgb, exactly two segments", 341, 1024, 2, 0},
    {"rgba interlaced", 520, 520, 6, 1},
};

TEST(SegmentDeflateTest, SegmentedSavesReadBackAndDoNotDependOnHelpers) {
  for (const LargeCase& c : kLargeCases) {
    SCOPED_TRACE(c.name);
    auto image = encode_testing::MakeImage(c.width, c.height, 8, c.color_type);
    // Smooth with noise: matches that reach back across segment ends.
    encode_testing::FillStore(*image, 5, /*smooth=*/true);
    image->InterlaceOnSave = c.interlace;
    image->EncodeFilters = kAllFilters;
    image->DeflateLevel = 6;
    const Bytes one = SaveWithHelpers(*image, 0);
    EXPECT_TRUE(encode_testing::LibpngAgrees(*image, one));
    for (uint32_t helpers : {1u, 3u, kAutoHelperThreads}) {
      EXPECT_EQ(SaveWithHelpers(*image, helpers), one) << "helpers " << helpers;
    }
    EXPECT_EQ(SaveWithHelpers(*image, 3, /*start_fails=*/true), one);
  }
}

TEST(SegmentDeflateTest, EveryLevelWritesTheSameValidStreamAloneOrWithHelpers) {
  auto large = encode_testing::MakeImage(700, 600, 8, 2);
  encode_testing::FillStore(*large, 9, /*smooth=*/true);
  auto small = encode_testing::MakeImage(8, 8, 8, 2);
  ASSERT_NE(DeflateSegmentBytes(2101u * 600u, 1), 0u);
  ASSERT_EQ(DeflateSegmentBytes(2101u * 600u, 0), 0u);  // stored: one stream
  ASSERT_EQ(DeflateSegmentBytes(25u * 8u, 6), 0u);
  for (uint8_t level = 1; level <= 9; ++level) {
    SCOPED_TRACE(testing::Message() << "level " << int{level});
    large->DeflateLevel = level;
    small->DeflateLevel = level;
    const Bytes file = SaveWithHelpers(*large, 2);
    EXPECT_TRUE(encode_testing::LibpngAgrees(*large, file));
    // Alone, the calling thread streams the segments: the same bytes.
    EXPECT_EQ(SaveWithHelpers(*large, 0), file);
    const Bytes data = encode_testing::JoinIdat(encode_testing::ParseChunks(file));
    const Bytes zlib_own =
        encode_testing::JoinIdat(encode_testing::ParseChunks(encode_testing::Save(*small)));
    ASSERT_GE(data.size(), 2u);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 2), Bytes(zlib_own.begin(), zlib_own.begin() + 2));
  }
}

TEST(SegmentDeflateTest, IdatChunksAreFullButTheLast) {
  auto image = encode_testing::MakeImage(700, 600, 8, 2);
  encode_testing::FillStore(*image, 3);  // noise: about as large as the data
  // The smallest setting is raised to the format's floor.
  for (uint32_t setting : {1000u, 100000u, 3000000u}) {
    SCOPED_TRACE(testing::Message() << "split " << setting);
    image->SetIdatSplitSize(setting);
    const uint32_t split = image->IdatSplitSize();
    const auto chunks = encode_testing::ParseChunks(SaveWithHelpers(*image, 3));
    std::vector<size_t> sizes;
    for (const auto& chunk : chunks) {
      if (chunk.type == "IDAT") sizes.push_back(chunk.data.size());
      EXPECT_TRUE(chunk.crc_ok) << chunk.type;
    }
    ASSERT_FALSE(sizes.empty());
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], split) << "chunk " << i;
    EXPECT_LE(sizes.back(), split);
    EXPECT_GT(sizes.back(), 0u);
  }
}

TEST(SegmentDeflateTest, FailuresEndTheHelpersAndTheNextSaveIsWhole) {
  auto image = encode_testing::MakeImage(700, 600, 8, 2);
  encode_testing::FillStore(*image, 11, /*smooth=*/true);
  const Bytes whole = SaveWithHelpers(*image, 0);
  for (int64_t limit : {int64_t{100}, int64_t{200000}, int64_t(whole.size()) - 20}) {
    SCOPED_TRACE(testing::Message() << "limit " << limit);
    image->Settings.HelperThreads = 4;
    encode_testing::FailingStream out(limit);
    EXPECT_THROW(image->SaveToStream(out), platform::EWriteError);
    EXPECT_LE(out.Size(), limit);
    EXPECT_EQ(SaveWithHelpers(*image, 4), whole);
  }
  // A level zlib does not know is refused as a one-stream save refuses it.
  image->DeflateLevel = 10;
  platform::TMemoryStream out;
  EXPECT_THROW(image->SaveToStream(out), EPNGZLIBError);
}

TEST(SegmentDeflateTest, HelperCountFollowsTheSetting) {
  struct Case {
    uint64_t segments;
    uint32_t setting;
    uint32_t expected;
  };
  const Case cases[] = {{1, 8, 0}, {5, 0, 0}, {5, 2, 2}, {5, 9, 4}, {200, 100, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(SegmentHelperCount(c.segments, c.setting), c.expected)
        << c.segments << " segments, setting " << c.setting;
  }
  EXPECT_LE(SegmentHelperCount(100, kAutoHelperThreads), 99u);
}

}  // namespace
}  // namespace png

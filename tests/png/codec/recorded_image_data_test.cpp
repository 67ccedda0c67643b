// Recorded image data: a save records the data stream it deflated and the
// zlib stream it wrote; a later save reuses them only when it would deflate
// the very same stream in the very same way. Reuse is made visible with a
// record whose compressed bytes are valid but not what deflate would write.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "encoded_png.h"
#include "png/image.h"

namespace {

using encode_testing::Bytes;

std::unique_ptr<png::TPNGObject> Noisy(uint32_t width, uint32_t height, uint8_t interlace) {
  auto image = encode_testing::MakeImage(width, height, 8, 2);
  encode_testing::FillStore(*image, 9, true);
  image->InterlaceOnSave = interlace;
  image->EncodeFilters = png::kAllFilters;
  return image;
}

// What a save of the image records.
png::TDeflatedImageData Recorded(png::TPNGObject& image) {
  image.RecordImageData = std::make_shared<png::TDeflatedImageData>();
  encode_testing::Save(image);
  png::TDeflatedImageData record = *image.RecordImageData;
  image.RecordImageData.reset();
  return record;
}

// The record with its zlib stream made at another level: still the same
// pixels, but other bytes, so a save that writes it is told apart.
png::TDeflatedImageData Marked(png::TDeflatedImageData record) {
  uLongf size = compressBound(static_cast<uLong>(record.Filtered.size()));
  Bytes other(size);
  EXPECT_EQ(compress2(other.data(), &size, record.Filtered.data(),
                      static_cast<uLong>(record.Filtered.size()), 1),
            Z_OK);
  other.resize(size);
  EXPECT_NE(other, record.Compressed);
  record.Compressed = other;
  return record;
}

TEST(RecordedImageData, ASaveRecordsWhatItDeflatedAndWrote) {
  for (const uint8_t interlace : {0, 1}) {
    auto image = Noisy(37, 23, interlace);
    const png::TDeflatedImageData record = Recorded(*image);
    const auto chunks = encode_testing::ParseChunks(encode_testing::Save(*image));
    EXPECT_EQ(record.Compressed, encode_testing::JoinIdat(chunks));
    EXPECT_EQ(record.Filtered, encode_testing::Inflate(record.Compressed));
    EXPECT_EQ(record.Width, 37u);
    EXPECT_EQ(record.Height, 23u);
    EXPECT_EQ(record.Interlace, interlace);
    EXPECT_EQ(record.Level, image->DeflateLevel);
  }
}

TEST(RecordedImageData, IsReusedOnlyForTheSameStreamFormatAndSettings) {
  struct Case {
    std::string what;
    std::function<void(png::TPNGObject&)> change;
    bool reused;
  };
  const Case cases[] = {
      {"nothing changed", [](png::TPNGObject&) {}, true},
      {"one pixel changed",
       [](png::TPNGObject& image) { encode_testing::SetBgr(image, 5, 7, 1, 2, 3); }, false},
      {"another level", [](png::TPNGObject& image) { image.DeflateLevel = 9; }, false},
      {"Adam7", [](png::TPNGObject& image) { image.InterlaceOnSave = 1; }, false},
      {"other filters", [](png::TPNGObject& image) { image.EncodeFilters = png::kFilterSub; },
       false},
      {"other chunk size", [](png::TPNGObject& image) { image.SetIdatSplitSize(70000); }, false},
  };
  // Large enough for several chunks at the smallest chunk size.
  auto recorded_from = Noisy(400, 300, 0);
  const png::TDeflatedImageData marked = Marked(Recorded(*recorded_from));
  ASSERT_GT(marked.Compressed.size(), 65535u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto image = Noisy(400, 300, 0);
    c.change(*image);
    const Bytes plain = encode_testing::Save(*image);
    image->ReuseImageData = std::make_shared<png::TDeflatedImageData>(marked);
    const Bytes saved = encode_testing::Save(*image);
    const auto chunks = encode_testing::ParseChunks(saved);
    EXPECT_EQ(encode_testing::JoinIdat(chunks) == marked.Compressed, c.reused);
    if (!c.reused) {
      EXPECT_EQ(saved, plain);
    }
    // Reused or not, the file holds the same image data stream.
    EXPECT_EQ(
        encode_testing::Inflate(encode_testing::JoinIdat(chunks)),
        encode_testing::Inflate(encode_testing::JoinIdat(encode_testing::ParseChunks(plain))));
  }
}

TEST(RecordedImageData, AReusedStreamIsCutIntoChunksAsDeflateOutputIs) {
  auto image = Noisy(400, 300, 0);
  const png::TDeflatedImageData record = Recorded(*image);
  const Bytes plain = encode_testing::Save(*image);
  image->ReuseImageData = std::make_shared<png::TDeflatedImageData>(record);
  EXPECT_EQ(encode_testing::Save(*image), plain);
}

}  // namespace

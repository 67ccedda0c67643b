// What a load and a save do with every colour type and bit depth a header
// can name: the pairs that load, the error for the rest, and what a save
// writes back. The expectations are written out here, not read from the
// format table, so a change to the table shows up as a change of outcome.
#include "png/codec/row_formats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stream.h"
#include "png/errors.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace {

using testing_support::Bytes;

constexpr uint32_t kWidth = 5;
constexpr uint32_t kHeight = 3;

// Samples per pixel of the PNG colour types (0 for the types PNG lacks).
int Samples(int color_type) {
  switch (color_type) {
    case 0:
    case 3:
      return 1;
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;  // any size will do: the image data is refused unread
  }
}

// A small file of the pair with noisy rows (filter type 0), with a full
// palette for colour type 3.
Bytes FileOf(int color_type, int depth) {
  const size_t row = (size_t{kWidth} * Samples(color_type) * depth + 7) / 8;
  Bytes raw;
  uint32_t state = static_cast<uint32_t>(color_type * 31 + depth);
  for (uint32_t y = 0; y < kHeight; ++y) {
    raw.push_back(0);
    for (size_t i = 0; i < row; ++i) {
      state = state * 1103515245u + 12345u;
      raw.push_back(static_cast<uint8_t>(state >> 16));
    }
  }
  Bytes palette;
  for (int i = 0; i < 256 * 3; ++i) palette.push_back(static_cast<uint8_t>(i * 7));
  return testing_support::Concat(
      {testing_support::Signature(),
       testing_support::Ihdr(kWidth, kHeight, static_cast<uint8_t>(depth),
                             static_cast<uint8_t>(color_type)),
       color_type == 3 ? testing_support::Chunk("PLTE", palette) : Bytes{},
       testing_support::Chunk("IDAT", testing_support::Deflate(raw)), testing_support::Iend()});
}

struct Outcome {
  bool loads = false;
  uint8_t saved_depth = 0;  // the IHDR bit depth a save of the loaded image writes
};

// Loading pairs, and the depth they save at; every other pair raises EPngInvalidIHDR.
Outcome Expected(int color_type, int depth) {
  struct Pair {
    int color_type, depth, saved_depth;
  };
  const Pair loading[] = {
      {0, 1, 1}, {0, 2, 4},   {0, 4, 4}, {0, 8, 8}, {0, 16, 16},  // grey
      {2, 8, 8}, {2, 16, 16},                                     // truecolour
      {3, 1, 1}, {3, 2, 4},   {3, 4, 4}, {3, 8, 8}, {3, 16, 16},  // palette, 16 not valid PNG
      {4, 8, 8}, {4, 16, 16},                                     // grey with alpha
      {6, 8, 8}, {6, 16, 16},                                     // truecolour with alpha
  };
  for (const Pair& p : loading) {
    if (p.color_type == color_type && p.depth == depth) {
      return {true, static_cast<uint8_t>(p.saved_depth)};
    }
  }
  return {};
}

TEST(PixelFormats, LoadAndSaveOutcomeOfEveryColourTypeAndDepth) {
  for (int color_type = 0; color_type <= 8; ++color_type) {
    for (const int depth : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 15, 16, 17, 24, 32, 255}) {
      SCOPED_TRACE(::testing::Message() << "colour type " << color_type << ", depth " << depth);
      const Outcome expected = Expected(color_type, depth);
      png::TPNGObject image;
      platform::TMemoryStream input(FileOf(color_type, depth));
      if (!expected.loads) {
        EXPECT_THROW(image.LoadFromStream(input), png::EPngInvalidIHDR);
        continue;
      }
      ASSERT_NO_THROW(image.LoadFromStream(input));
      platform::TMemoryStream saved;
      ASSERT_NO_THROW(image.SaveToStream(saved));
      const Bytes& bytes = saved.Bytes();
      ASSERT_GT(bytes.size(), 33u);
      EXPECT_EQ(bytes[24], expected.saved_depth) << "IHDR bit depth";
      EXPECT_EQ(bytes[25], color_type) << "IHDR colour type";
      // The saved file loads again to the same pixels.
      png::TPNGObject again;
      platform::TMemoryStream reread(bytes);
      ASSERT_NO_THROW(again.LoadFromStream(reread));
      for (int32_t y = 0; y < static_cast<int32_t>(kHeight); ++y) {
        for (int32_t x = 0; x < static_cast<int32_t>(kWidth); ++x) {
          EXPECT_EQ(again.ReadPixel(x, y), image.ReadPixel(x, y)) << x << ", " << y;
        }
      }
    }
  }
}

}  // namespace

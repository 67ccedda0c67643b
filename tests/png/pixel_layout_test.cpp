// The store layout worked out from header fields, the one list of supported
// formats, and the header binding its store to the layout it was built with.
#include "png/pixel_layout.h"

#include <gtest/gtest.h>

#include <array>

#include "png/chunks/chunk_fixture.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/decode/row_store.h"
#include "png/codec/encode/row_gather.h"
#include "png/errors.h"
#include "png/image.h"

namespace {

using png::ColorKind;
using png::PixelLayout;

TEST(PixelLayout, FactsForEachKindOfFormat) {
  struct Case {
    uint32_t width;
    uint8_t color_type, bit_depth;
    uint16_t store_bits;
    int64_t stride;
    uint32_t scanline, distance;
    bool alpha, supported;
  };
  const Case cases[] = {
      {1, 0, 1, 1, 4, 1, 1, false, true},
      {33, 0, 1, 1, 8, 5, 1, false, true},
      {10, 0, 2, 4, 8, 3, 1, false, true},  // 2-bit samples in 4-bit fields
      {5, 3, 4, 4, 4, 3, 1, false, true},
      {2, 0, 16, 8, 4, 4, 2, false, true},  // 16-bit samples keep their high byte
      {3, 3, 16, 8, 4, 6, 1, false, true},
      {3, 2, 8, 24, 12, 9, 3, false, true},
      {100, 2, 8, 24, 300, 300, 3, false, true},
      {5, 4, 8, 8, 8, 10, 2, true, true},
      {3, 6, 16, 24, 12, 24, 8, true, true},
      {4, 4, 4, 4, 4, 4, 1, true, false},  // a store, but nothing decodes into it
      {3, 2, 3, 24, 12, 3, 1, false, false},
      {7, 5, 8, 0, 0, 0, 0, false, false},  // no store format at all
      {0, 2, 8, 24, 0, 0, 3, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " px, colour type " << int{c.color_type}
                                      << ", depth " << int{c.bit_depth});
    const PixelLayout layout = PixelLayout::For(c.width, 6, c.color_type, c.bit_depth);
    EXPECT_EQ(layout.store_bits, c.store_bits);
    EXPECT_EQ(layout.row_stride, c.stride);
    EXPECT_EQ(layout.scanline_bytes, c.scanline);
    EXPECT_EQ(layout.filter_distance, c.distance);
    EXPECT_EQ(layout.alpha_plane, c.alpha);
    EXPECT_EQ(layout.supported, c.supported);
    EXPECT_EQ(layout.StoreBytes(), static_cast<uint64_t>(c.stride) * 6);
    EXPECT_EQ(layout.AlphaBytes(), c.alpha ? uint64_t{c.width} * 6 : 0);
  }
}

TEST(PixelLayout, ScanlinesOfEachAdam7Pass) {
  using Passes = std::array<uint32_t, 7>;
  // Pass widths of a 10-pixel row: 2, 1, 3, 2, 5, 5, 10.
  EXPECT_EQ(PixelLayout::For(10, 10, 2, 8).pass_scanline_bytes, (Passes{6, 3, 9, 6, 15, 15, 30}));
  EXPECT_EQ(PixelLayout::For(10, 10, 0, 1).pass_scanline_bytes, (Passes{1, 1, 1, 1, 1, 1, 2}));
  // One pixel wide: the passes starting at columns 4, 2 and 1 are empty.
  EXPECT_EQ(PixelLayout::For(1, 1, 4, 16).pass_scanline_bytes, (Passes{4, 0, 4, 0, 4, 0, 4}));
}

TEST(PixelLayout, RowAddressesAreBottomUpForTheStoreAndTopDownForAlpha) {
  const PixelLayout layout = PixelLayout::For(5, 3, 6, 8);  // stride 16
  uint8_t store[48] = {};
  uint8_t alpha[15] = {};
  EXPECT_EQ(layout.StoreRow(store, 0), store + 32);
  EXPECT_EQ(layout.StoreRow(store, 2), store);
  EXPECT_EQ(layout.AlphaRow(alpha, 0), alpha);
  EXPECT_EQ(layout.AlphaRow(alpha, 2), alpha + 10);
}

// The supported list is the one the decoder's row routines and the encoder's
// gatherers follow: no pair has a routine the list lacks, or the reverse.
TEST(PixelLayout, SupportedFormatsAreExactlyThoseWithRowRoutines) {
  for (int color_type = 0; color_type < 8; ++color_type) {
    for (int depth = 0; depth <= 16; ++depth) {
      SCOPED_TRACE(::testing::Message() << color_type << " / " << depth);
      const auto ct = static_cast<uint8_t>(color_type);
      const auto d = static_cast<uint8_t>(depth);
      EXPECT_EQ(png::IsSupportedFormat(ct, d), png::ChooseRowStore(ct, d) != nullptr);
      EXPECT_EQ(png::IsSupportedFormat(ct, d), png::ChoosePassRowStore(ct, d) != nullptr);
      EXPECT_EQ(png::IsWritableFormat(ct, d), png::SelectRowGatherer(ct, d, false) != nullptr);
      EXPECT_EQ(png::IsWritableFormat(ct, d), png::SelectRowGatherer(ct, d, true) != nullptr);
      if (png::IsSupportedFormat(ct, d)) {
        EXPECT_NE(png::StoreBitsFor(ct, d), 0);
      }
    }
  }
}

TEST(HeaderBinding, TheStoreKeepsTheLayoutItWasBuiltWith) {
  chunk_testing::ImageWithHeader fixture(ColorTypeByte(ColorKind::TruecolourAlpha), 8, 4, 4);
  png::TChunkIHDR& header = *fixture.header;
  EXPECT_EQ(header.StoreLayout.width, 4u);
  EXPECT_EQ(header.StoreLayout.row_stride, header.RowStride);
  EXPECT_TRUE(header.FieldsFitStore());

  header.HeaderFields.Width = 4000;
  header.HeaderFields.Height = 4000;
  EXPECT_EQ(header.StoreLayout.width, 4u) << "the fields do not move the store";
  EXPECT_FALSE(header.FieldsFitStore());
  EXPECT_THROW(header.RequireFieldsFitStore(), png::EPNGHeaderNotPresent);

  header.RebuildPixelStore();
  EXPECT_EQ(header.StoreLayout.width, 4000u);
  EXPECT_TRUE(header.FieldsFitStore());
  header.ReleasePixelStore();
  EXPECT_EQ(header.StoreLayout.store_bits, 0) << "no store, no layout";
}

}  // namespace

// Header fields set without RebuildPixelStore no longer describe the store.
// Every user of the store goes by the layout the store was built with: it
// either works within that store or refuses as the encoder does; none reads
// or writes past it (the sanitizer build runs these).
#include <gtest/gtest.h>

#include "platform/bitmap.h"
#include "platform/clipboard.h"
#include "platform/stream.h"
#include "png/chunks/chunk_fixture.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/errors.h"
#include "png/image.h"
#include "png/pixels.h"
#include "render_fixture.h"

namespace {

using platform::COLORREF;
using platform::RGB;
using platform::TBitmap;
using platform::TColor;
using render_testing::Target;

COLORREF Colour(int32_t x, int32_t y) {
  return RGB(static_cast<uint8_t>(40 + x * 50), static_cast<uint8_t>(30 + y * 60),
             static_cast<uint8_t>(200 - x * 10));
}

// A 4 x 4 image imported from a bitmap whose fields then claim 4000 x 4000.
class StoreMisuse : public ::testing::Test {
 protected:
  void SetUp() override {
    TBitmap bitmap;
    bitmap.SetWidth(4);
    bitmap.SetHeight(4);
    bitmap.SetPixelFormat(platform::pf24bit);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        bitmap.Canvas().SetPixels(x, y, static_cast<TColor>(Colour(x, y)));
      }
    }
    image.Assign(&bitmap);
    png::THeaderFields& fields = image.HeaderChunk().HeaderFields;
    fields.Width = 4000;
    fields.Height = 4000;
  }

  png::TPNGObject image;
};

TEST_F(StoreMisuse, PixelAccessWorksWithinTheStore) {
  EXPECT_EQ(image.ReadPixel(3999, 3999), 0);
  EXPECT_EQ(image.ReadPixel(4, 0), 0);
  EXPECT_EQ(static_cast<COLORREF>(image.ReadPixel(3, 3)), Colour(3, 3));
  image.WritePixel(3999, 3999, static_cast<TColor>(RGB(1, 2, 3)));
  image.WritePixel(3, 0, static_cast<TColor>(RGB(1, 2, 3)));
  EXPECT_EQ(static_cast<COLORREF>(image.ReadPixel(3, 0)), RGB(1, 2, 3));
  EXPECT_EQ(static_cast<COLORREF>(image.ReadPixel(0, 3)), Colour(0, 3));
}

TEST_F(StoreMisuse, CopiesAndSavesAreRefusedLikeTheEncoder) {
  png::TPNGObject copy;
  EXPECT_THROW(copy.Assign(&image), png::EPNGHeaderNotPresent);
  png::TPNGObject other;
  EXPECT_THROW(image.AssignTo(&other), png::EPNGHeaderNotPresent);
  platform::TMemoryStream out;
  EXPECT_THROW(image.SaveToStream(out), png::EPNGHeaderNotPresent);
  EXPECT_THROW(png::ReadPixels(image), png::EPNGHeaderNotPresent);
  // Once rebuilt, the fields describe the store again.
  image.HeaderChunk().RebuildPixelStore();
  EXPECT_NO_THROW(copy.Assign(&image));
  EXPECT_EQ(copy.GetWidth(), 4000);
}

TEST_F(StoreMisuse, DrawingAndExportShowTheStore) {
  Target target(8, 8, RGB(9, 9, 9));
  target.Draw(image, platform::TRect{0, 0, 4, 4});
  EXPECT_EQ(target.At(3, 3), Colour(3, 3));
  EXPECT_EQ(target.At(4, 4), RGB(9, 9, 9));

  TBitmap exported;
  image.AssignTo(&exported);
  EXPECT_EQ(exported.GetWidth(), 4);
  EXPECT_EQ(static_cast<COLORREF>(exported.Canvas().Pixels(2, 1)), Colour(2, 1));
}

TEST_F(StoreMisuse, ClipboardGoesThroughTheFieldsSizeAndTheStoresPixels) {
  uint16_t format = 0;
  platform::THandle data = 0;
  platform::HPALETTE palette = nullptr;
  image.SaveToClipboardFormat(format, data, palette);
  png::TPNGObject pasted;
  pasted.LoadFromClipboardFormat(format, data, palette);
  EXPECT_EQ(pasted.GetWidth(), 4000);
  EXPECT_EQ(static_cast<COLORREF>(pasted.ReadPixel(0, 0)), Colour(0, 0));
  EXPECT_EQ(static_cast<COLORREF>(pasted.ReadPixel(3999, 3999)), Colour(3, 3));
  platform::EmptyClipboard();
}

// The decoder fills the store as it was laid out: the rows of the 4 x 2 image
// data land in the 4 x 2 store, whatever the fields claim.
TEST(StoreFields, DecoderWorksWithinTheBoundStore) {
  chunk_testing::ImageWithHeader fixture(0, 8, 4, 2);
  fixture.image.ResetGammaTables();
  png::TChunkIDAT& idat = fixture.Add<png::TChunkIDAT>();
  fixture.header->HeaderFields.Width = 4000;
  fixture.header->HeaderFields.Height = 4000;
  const testing_support::Bytes rows = {0, 10, 20, 30, 40, 0, 50, 60, 70, 80};
  ASSERT_TRUE(chunk_testing::Feed(idat, "IDAT", testing_support::Deflate(rows)));
  EXPECT_EQ(fixture.image.RowPointer(0)[3], 40);
  EXPECT_EQ(fixture.image.RowPointer(1)[0], 50);
  EXPECT_EQ(static_cast<COLORREF>(fixture.image.ReadPixel(3, 1)), RGB(80, 80, 80));
}

// A grey+alpha store at 1 bit holds one bit per pixel (the format does not
// decode, but the store is built for it): pixel access stays in its field.
TEST(StoreFields, GreyAlphaBelowEightBitsIsAccessedByField) {
  chunk_testing::ImageWithHeader fixture(4, 1, 64, 2);
  png::TPNGObject& image = fixture.image;
  fixture.SetColor(1, 255, 255, 255);
  image.WritePixel(63, 0, static_cast<TColor>(RGB(255, 255, 255)));
  EXPECT_EQ(image.RowPointer(0)[7], 0x01);
  EXPECT_EQ(static_cast<COLORREF>(image.ReadPixel(63, 0)), RGB(255, 255, 255));
  EXPECT_EQ(image.ReadPixel(62, 0), 0);
  EXPECT_EQ(image.ReadPixel(63, 1), 0);
}

}  // namespace

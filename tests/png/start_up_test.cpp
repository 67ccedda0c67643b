// The library used while a program's globals are still being made: a global
// object below loads an image from memory in its constructor, before main.
#include <gtest/gtest.h>

#include <string>

#include "platform/graphics.h"
#include "platform/stream.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace {

// A 2 x 1 RGB 8-bit image, red then blue, with a tEXt chunk before the data.
testing_support::Bytes TwoPixelPng() {
  using testing_support::Chunk;
  return testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(2, 1, 8, 2),
       Chunk("tEXt", {'k', 0, 'v'}),
       Chunk("IDAT", testing_support::Deflate({0, 255, 0, 0, 0, 0, 255})),
       testing_support::Iend()});
}

struct LoadDuringStaticInitialisation {
  bool file_format_registered = false;
  std::string load_error;  // "" when the load worked
  int32_t width = 0;
  platform::TColor left = 0;
  platform::TColor right = 0;

  LoadDuringStaticInitialisation() {
    file_format_registered = platform::TPicture::FindFileFormat("png") != nullptr;
    try {
      png::TPNGObject image;
      platform::TMemoryStream stream(TwoPixelPng());
      image.LoadFromStream(stream);
      width = image.GetWidth();
      left = image.ReadPixel(0, 0);
      right = image.ReadPixel(1, 0);
    } catch (const platform::Exception& e) {
      load_error = e.ClassName() + ": " + e.Message();
    }
  }
};

const LoadDuringStaticInitialisation early_load;

TEST(StartUp, LoadingDuringStaticInitialisationWorks) {
  EXPECT_TRUE(early_load.file_format_registered);
  EXPECT_EQ(early_load.load_error, "");
  EXPECT_EQ(early_load.width, 2);
  EXPECT_EQ(early_load.left, platform::TColor{0x0000FF});   // red in the low byte
  EXPECT_EQ(early_load.right, platform::TColor{0xFF0000});  // blue in the third
}

}  // namespace

// Load, save, load again over the conformance suite: the encoder must write
// back every stored format so that the codec itself and libpng both read the
// same pixels, under every filter setting and with interlacing flipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/png_builder.h"
#include "support/shared_data.h"
#include "tests/png/codec/encode/encoded_png.h"

namespace png {
namespace {

using encode_testing::Bytes;
using encode_testing::Header;

// What a load leaves in the pixel store, padding bits excluded.
struct StoreSnapshot {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t color_type = 0;
  uint8_t bit_depth = 0;
  Bytes pixels;        // one index per pixel, or blue, green, red
  Bytes colour_table;  // 256 entries of 4 bytes
  Bytes alpha;
};

StoreSnapshot Snapshot(TPNGObject& image) {
  TChunkIHDR& h = Header(image);
  StoreSnapshot s;
  s.width = h.HeaderFields.Width;
  s.height = h.HeaderFields.Height;
  s.color_type = h.HeaderFields.ColorType;
  s.bit_depth = h.HeaderFields.BitDepth;
  for (uint32_t y = 0; y < s.height; ++y) {
    const uint8_t* row = image.RowPointer(static_cast<int32_t>(y));
    for (uint32_t x = 0; x < s.width; ++x) {
      if (h.PaletteInUse) {
        s.pixels.push_back(encode_testing::GetIndex(row, x, encode_testing::StoreDepth(h)));
      } else {
        s.pixels.insert(s.pixels.end(), row + 3 * x, row + 3 * x + 3);
      }
    }
  }
  const auto* table = reinterpret_cast<const uint8_t*>(h.BitmapDescription.bmiColors);
  s.colour_table.assign(table, table + sizeof h.BitmapDescription.bmiColors);
  if (h.AlphaPlane) {
    s.alpha.assign(h.AlphaPlane.get(), h.AlphaPlane.get() + size_t{s.width} * s.height);
  }
  return s;
}

testing::AssertionResult SameStore(const StoreSnapshot& before, const StoreSnapshot& after) {
  // 2-bit images are written as 4-bit ones holding the same values.
  const uint8_t depth = before.bit_depth == 2 ? 4 : before.bit_depth;
  if (after.width != before.width || after.height != before.height ||
      after.color_type != before.color_type || after.bit_depth != depth) {
    return testing::AssertionFailure()
           << "header came back as " << after.width << "x" << after.height << " type "
           << int{after.color_type} << " depth " << int{after.bit_depth};
  }
  if (after.pixels != before.pixels) return testing::AssertionFailure() << "pixels differ";
  if (after.colour_table != before.colour_table) {
    return testing::AssertionFailure() << "colour table differs";
  }
  if (after.alpha != before.alpha) return testing::AssertionFailure() << "alpha plane differs";
  return testing::AssertionSuccess();
}

void Load(TPNGObject& image, const Bytes& file) {
  platform::TMemoryStream in(file);
  image.LoadFromStream(in);
}

std::vector<std::string> ValidSuiteFiles() {
  std::vector<std::string> files;
  for (const std::string& path : testing_support::ListFiles("pngsuite")) {
    // Files whose names start with x are broken on purpose.
    if (std::filesystem::path(path).filename().string()[0] != 'x') files.push_back(path);
  }
  return files;
}

TEST(RoundTripTest, EverySuiteImageComesBackUnderEveryFilterSetting) {
  REQUIRE_SHARED_DIR("pngsuite");
  const std::vector<std::string> files = ValidSuiteFiles();
  ASSERT_FALSE(files.empty());
  const uint8_t filter_sets[] = {kFilterNone,    kFilterSub,   kFilterUp,
                                 kFilterAverage, kFilterPaeth, kAllFilters};
  size_t images_with_content = 0;  // an all-zero store would round-trip trivially
  for (const std::string& path : files) {
    SCOPED_TRACE(std::filesystem::path(path).filename().string());
    const Bytes original = testing_support::ReadFileBytes(path);
    for (const uint8_t filters : filter_sets) {
      for (const bool flip : {false, true}) {
        SCOPED_TRACE(testing::Message() << "filters " << int{filters} << (flip ? " flipped" : ""));
        TPNGObject image;
        ASSERT_NO_THROW(Load(image, original));
        const StoreSnapshot before = Snapshot(image);
        if (filters == kFilterNone && !flip &&
            std::any_of(before.pixels.begin(), before.pixels.end(), [](uint8_t b) { return b; })) {
          ++images_with_content;
        }
        image.EncodeFilters = filters;
        if (flip) image.InterlaceOnSave = image.InterlaceOnSave == 0 ? 1 : 0;
        const uint8_t interlace = image.InterlaceOnSave;
        const Bytes saved = encode_testing::Save(image);

        ASSERT_TRUE(encode_testing::LibpngAgrees(image, saved));
        TPNGObject again;
        ASSERT_NO_THROW(Load(again, saved));
        EXPECT_EQ(again.InterlaceOnSave, interlace);
        ASSERT_TRUE(SameStore(before, Snapshot(again)));
      }
    }
  }
  EXPECT_GT(images_with_content, files.size() * 9 / 10);
}

TEST(RoundTripTest, SavedSuiteImagesAreSavedAgainByteForByte) {
  // A second save of a reloaded image reproduces the first: the encoder
  // depends on nothing but the store and the settings.
  REQUIRE_SHARED_DIR("pngsuite");
  for (const std::string& path : ValidSuiteFiles()) {
    SCOPED_TRACE(std::filesystem::path(path).filename().string());
    TPNGObject image;
    ASSERT_NO_THROW(Load(image, testing_support::ReadFileBytes(path)));
    image.EncodeFilters = kAllFilters;
    const Bytes first = encode_testing::Save(image);
    TPNGObject again;
    ASSERT_NO_THROW(Load(again, first));
    again.EncodeFilters = kAllFilters;
    ASSERT_EQ(encode_testing::Save(again), first);
  }
}

}  // namespace
}  // namespace png

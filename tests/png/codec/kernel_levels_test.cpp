// Whole decodes at every vector level this CPU runs store the same pixels as
// the scalar kernels: every PngSuite file and the real-world corpus files,
// with the kernel level capped through the test hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "png/chunks/ihdr_chunk.h"
#include "png/codec/cpu_features.h"
#include "png/image.h"
#include "support/png_builder.h"
#include "support/shared_data.h"
#include "tests/png/codec/decode/decode_fixture.h"

namespace png {
namespace {

using decode_testing::Bytes;

// The store after loading the file (pixels, alpha plane, the error if any).
struct Decoded {
  std::string error;
  Bytes pixels;
  Bytes alpha;
};

Decoded DecodeAt(SimdLevel level, const Bytes& file) {
  Decoded out;
  TPNGObject image;
  image.Settings.SimdCap = level;
  platform::TMemoryStream stream(file);
  try {
    image.LoadFromStream(stream);
  } catch (const platform::Exception& e) {
    out.error = e.ClassName();
  }
  if (!image.HeaderPresent()) return out;
  const TChunkIHDR& header = image.HeaderChunk();
  const THeaderFields& f = header.HeaderFields;
  if (header.PixelRows != nullptr) {
    out.pixels.assign(header.PixelRows, header.PixelRows + int64_t{header.RowStride} * f.Height);
  }
  if (header.AlphaPlane) {
    const uint8_t* plane = header.AlphaPlane.get();
    out.alpha.assign(plane, plane + int64_t{f.Width} * f.Height);
  }
  return out;
}

// Decodes file at every vector level this CPU runs and expects the store of
// the scalar decode, which it returns.
Decoded ExpectSameStoreAsScalar(const Bytes& file) {
  const Decoded scalar = DecodeAt(SimdLevel::Scalar, file);
  for (auto l = static_cast<int>(SimdLevel::Sse2); l <= static_cast<int>(DetectedSimdLevel());
       ++l) {
    const auto level = static_cast<SimdLevel>(l);
    const Decoded vector = DecodeAt(level, file);
    EXPECT_EQ(vector.error, scalar.error) << SimdLevelName(level);
    EXPECT_TRUE(vector.pixels == scalar.pixels) << SimdLevelName(level);
    EXPECT_TRUE(vector.alpha == scalar.alpha) << SimdLevelName(level);
  }
  return scalar;
}

void ExpectSameStoreAtEveryLevel(const std::string& subdir) {
  const std::vector<std::string> files = testing_support::ListFiles(subdir);
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    ExpectSameStoreAsScalar(testing_support::ReadFileBytes(path));
    if (::testing::Test::HasFailure()) return;
  }
}

// Images whose rows are mostly Paeth, in runs of even and odd length
// between rows of other types, at the filter distances that have two-row
// Paeth kernels (3, 4, 6, 8), narrow and wide, whole and interlaced.
TEST(KernelLevelsTest, PaethRunsDecodeAlikeAtEveryLevel) {
  static constexpr char kTypes[] = "4444144424444434";
  const decode_testing::FilterChoice choose = [](size_t n) {
    return static_cast<uint8_t>(kTypes[n % (sizeof kTypes - 1)] - '0');
  };
  const struct {
    uint8_t color_type, bit_depth;
  } kFormats[] = {{2, 8}, {6, 8}, {4, 16}, {2, 16}, {6, 16}};
  uint32_t seed = 1;
  for (const auto& format : kFormats) {
    for (uint32_t width : {1u, 2u, 5u, 67u}) {
      for (bool adam7 : {false, true}) {
        const decode_testing::SampleImage image =
            decode_testing::RandomImage(width, 11, format.bit_depth, format.color_type, seed++);
        const Bytes file = decode_testing::PngFile(
            image, adam7,
            decode_testing::IdatRun(
                testing_support::Deflate(decode_testing::Scanlines(image, adam7, choose))));
        SCOPED_TRACE("colour type " + std::to_string(format.color_type) + " depth " +
                     std::to_string(format.bit_depth) + " width " + std::to_string(width) +
                     (adam7 ? " interlaced" : ""));
        EXPECT_EQ(ExpectSameStoreAsScalar(file).error, "");
        if (HasFailure()) return;
      }
    }
  }
}

TEST(KernelLevelsTest, PngSuiteDecodesAlikeAtEveryLevel) {
  REQUIRE_SHARED_DIR("pngsuite");
  ExpectSameStoreAtEveryLevel("pngsuite");
}

TEST(KernelLevelsTest, RealImagesDecodeAlikeAtEveryLevel) {
  REQUIRE_SHARED_DIR("corpus/real");
  ExpectSameStoreAtEveryLevel("corpus/real");
}

}  // namespace
}  // namespace png

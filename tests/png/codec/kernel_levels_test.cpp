// Whole decodes at every vector level this CPU runs store the same pixels as
// the scalar kernels: every PngSuite file and the real-world corpus files,
// with the kernel level capped through the test hook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decode_fixture.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/cpu_features.h"
#include "png/image.h"
#include "support/png_builder.h"
#include "support/shared_data.h"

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
  LimitSimdLevelForTesting(level);
  Decoded out;
  TPNGObject image;
  platform::TMemoryStream stream(file);
  try {
    image.LoadFromStream(stream);
  } catch (const platform::Exception& e) {
    out.error = e.ClassName();
  }
  LimitSimdLevelForTesting(kHighestSimdLevel);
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

void ExpectSameStoreAtEveryLevel(const std::string& subdir) {
  const std::vector<std::string> files = testing_support::ListFiles(subdir);
  ASSERT_FALSE(files.empty());
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const Bytes file = testing_support::ReadFileBytes(path);
    const Decoded scalar = DecodeAt(SimdLevel::Scalar, file);
    for (auto l = static_cast<int>(SimdLevel::Sse2); l <= static_cast<int>(DetectedSimdLevel());
         ++l) {
      const auto level = static_cast<SimdLevel>(l);
      const Decoded vector = DecodeAt(level, file);
      ASSERT_EQ(vector.error, scalar.error) << SimdLevelName(level);
      ASSERT_TRUE(vector.pixels == scalar.pixels) << SimdLevelName(level);
      ASSERT_TRUE(vector.alpha == scalar.alpha) << SimdLevelName(level);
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

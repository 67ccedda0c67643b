// The vector row gatherers against the scalar ones they replace, on random
// rows of every width 1..67 in buffers of exactly the row's size (so the
// sanitizer build sees any byte read or written past it).
#include <gtest/gtest.h>

#include <vector>

#include "png/codec/cpu_features.h"
#include "png/codec/encode/row_gather.h"
#include "png/codec/encode/row_gather_x86.h"
#include "tests/png/codec/encode/encoded_png.h"

namespace png {
namespace {

using encode_testing::Bytes;

std::array<uint8_t, 256> IdentityTable() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  return table;
}

#ifdef PNGCANVAS_X86_ROW_GATHER
TEST(RowGatherLevelsTest, VectorGatherersMatchTheScalarOnes) {
  if (DetectedSimdLevel() < SimdLevel::Ssse3) GTEST_SKIP() << "this CPU has no SSSE3";
  const auto identity = IdentityTable();
  const struct {
    RowFormat format;
    RowGatherer scalar;
    uint32_t raw_bytes;
  } kCases[] = {{RowFormat::Rgb8, GatherRowRgb8, 3}, {RowFormat::Rgba8, GatherRowRgba8, 4}};
  encode_testing::Noise noise(3);
  for (const auto& c : kCases) {
    const RowGatherer vector = x86::VectorRowGatherer(SimdLevel::Ssse3, c.format, true);
    ASSERT_NE(vector, nullptr);
    for (uint32_t width = 1; width <= 67; ++width) {
      Bytes source(3 * size_t{width});
      Bytes alpha(width);
      for (auto& b : source) b = noise.Next();
      for (auto& b : alpha) b = noise.Next();
      GatherFrame frame;
      frame.width = width;
      frame.scanline_size = c.raw_bytes * width;
      frame.bit_depth = 8;
      frame.inverse_gamma = identity.data();
      Bytes want(frame.scanline_size);
      Bytes have(frame.scanline_size);
      c.scalar(frame, 0, source.data(), alpha.data(), want.data());
      vector(frame, 0, source.data(), alpha.data(), have.data());
      ASSERT_EQ(have, want) << "bytes per pixel " << c.raw_bytes << " width " << width;
    }
  }
}
#endif

TEST(RowGatherLevelsTest, SavesWithAGammaTableKeepTheScalarSamples) {
  // Only an identity table may take the shuffles: any other maps every sample.
  for (uint8_t color_type : {uint8_t{2}, uint8_t{6}}) {
    auto image = encode_testing::MakeImage(37, 5, 8, color_type);
    encode_testing::FillStore(*image, 21);
    for (int i = 0; i < 256; ++i) image->InverseGammaLookup[i] = static_cast<uint8_t>(255 - i);
    image->Settings.SimdCap = SimdLevel::Scalar;
    const Bytes want = encode_testing::Save(*image);
    image->Settings.SimdCap = kHighestSimdLevel;
    EXPECT_EQ(encode_testing::Save(*image), want) << "colour type " << int{color_type};
  }
}

}  // namespace
}  // namespace png

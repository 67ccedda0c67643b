// The encoder's candidate kernels: every vector kernel against the scalar
// reference on random rows, and whole saves made with the selected kernels,
// on one thread and with the row worker, against saves made with the scalar
// ones on one thread, byte for byte.
#include "png/codec/encode/filter_candidates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "tests/png/codec/encode/encoded_png.h"

namespace png {
namespace {

using encode_testing::Bytes;
using encode_testing::Noise;

constexpr SimdLevel kVectorLevels[] = {SimdLevel::Sse2, SimdLevel::Avx2};
constexpr size_t kDistances[] = {1, 2, 3, 4, 6, 8};

// Rows from a small alphabet repeat often, so the scores are far from 0;
// full-range rows exercise the wrap-around and Paeth's far comparisons.
Bytes RandomRow(Noise& noise, size_t size, uint8_t alphabet) {
  Bytes row(size);
  for (auto& b : row)
    b = alphabet == 0 ? noise.Next() : static_cast<uint8_t>(noise.Next() % alphabet);
  return row;
}

TEST(CandidateKernelTest, VectorKernelsMatchTheScalarReference) {
  const CandidateKernels& scalar = CandidateKernelsFor(SimdLevel::Scalar);
  constexpr size_t kGuard = 40;  // bytes past the row that no kernel may touch
  for (SimdLevel level : kVectorLevels) {
    const char* name = SimdLevelName(level);
    if (DetectedSimdLevel() < level) {
      std::printf("[ NOTE     ] this CPU has no %s: its kernels are not run\n", name);
      continue;
    }
    const CandidateKernels& vector = CandidateKernelsFor(level);
    ASSERT_NE(&vector, &scalar) << name;
    Noise noise(42);
    for (size_t distance : kDistances) {
      for (size_t size = 1; size <= 67; ++size) {
        for (uint8_t alphabet : {uint8_t{0}, uint8_t{3}}) {
          const Bytes raw = RandomRow(noise, size, alphabet);
          const Bytes prior = RandomRow(noise, size, alphabet);
          for (size_t t = 0; t < 5; ++t) {
            for (bool score : {false, true}) {
              const CandidateKernel ref = score ? scalar.build_and_score[t] : scalar.build[t];
              const CandidateKernel got = score ? vector.build_and_score[t] : vector.build[t];
              Bytes want(size + kGuard, 0xA5);
              Bytes have(size + kGuard, 0xA5);
              const uint32_t want_score =
                  ref(raw.data(), prior.data(), want.data(), size, distance);
              const uint32_t have_score =
                  got(raw.data(), prior.data(), have.data(), size, distance);
              ASSERT_EQ(have, want) << name << " type " << t << " size " << size << " distance "
                                    << distance << " scored " << score;
              ASSERT_EQ(have_score, want_score)
                  << name << " type " << t << " size " << size << " distance " << distance;
            }
          }
        }
      }
    }
  }
}

TEST(CandidateKernelTest, ScoresCountBytesEqualToOneOfTheTwoBefore) {
  const CandidateKernels& scalar = CandidateKernelsFor(SimdLevel::Scalar);
  const struct {
    Bytes raw;
    uint32_t score;
  } kCases[] = {
      {{7}, 0},
      {{7, 7}, 0},                    // positions 0 and 1 never score
      {{7, 7, 7, 7, 7}, 3},           // all equal: n - 2
      {{1, 2, 1, 2, 3, 3, 9}, 3},     // two back, two back, one back
      {{1, 2, 3, 4, 5, 6, 7, 8}, 0},  // no repeats
  };
  for (const auto& c : kCases) {
    Bytes out(c.raw.size());
    const Bytes prior(c.raw.size(), 0);
    EXPECT_EQ(scalar.build_and_score[0](c.raw.data(), prior.data(), out.data(), c.raw.size(), 1),
              c.score);
    // Up against zeros is the row itself: the same score from a built candidate.
    EXPECT_EQ(scalar.build_and_score[2](c.raw.data(), prior.data(), out.data(), c.raw.size(), 1),
              c.score);
    EXPECT_EQ(out, c.raw);
  }
}

// ---------------------------------------------------------------------------
// Whole saves

struct Format {
  uint8_t color_type;
  uint8_t bit_depth;
};

// Every format the encoder writes (2-bit grey goes out as 4-bit).
constexpr Format kFormats[] = {{0, 1}, {0, 2}, {0, 4},  {0, 8}, {0, 16}, {3, 1}, {3, 4},
                               {3, 8}, {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// Smooth content with flat patches and a noisy band, so rows pick different
// filters and the scores tie now and then.
void FillMixed(TPNGObject& image, uint32_t seed) {
  encode_testing::FillStore(image, seed, /*smooth=*/true);
  TChunkIHDR& h = encode_testing::Header(image);
  const uint32_t w = h.HeaderFields.Width;
  const uint32_t rows = h.HeaderFields.Height;
  Noise noise(seed + 1);
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const bool flat = (x / 4 + y / 3) % 3 == 0;
      const bool noisy = y % 5 == 4;
      if (!flat && !noisy) continue;
      const uint8_t v = flat ? static_cast<uint8_t>(y * 7) : noise.Next();
      if (h.PaletteInUse) {
        const uint32_t d = encode_testing::StoreDepth(h);
        encode_testing::SetIndex(image, x, y, static_cast<uint8_t>(v & ((1u << d) - 1u)));
      } else {
        encode_testing::SetBgr(image, x, y, v, static_cast<uint8_t>(v + 1), v);
      }
    }
  }
}

// A save with every kernel capped at the given level (Scalar: the
// reference), on one thread or with the row worker even for small images.
Bytes SaveAtLevel(TPNGObject& image, SimdLevel level, bool worker = false) {
  const TCodecSettings saved = image.Settings;
  image.Settings.SimdCap = level;
  image.Settings.HelperThreads = worker ? 1 : 0;
  Bytes bytes = encode_testing::Save(image);
  image.Settings = saved;
  return bytes;
}

TEST(EncoderKernelsTest, SavesAreByteIdenticalToTheScalarPath) {
  constexpr uint32_t kWidths[] = {1, 2, 3, 5, 31, 67};
  constexpr uint8_t kFilterSets[] = {
      0,  kFilterNone, kFilterSub, kFilterUp, kFilterAverage, kFilterPaeth, kFilterSub | kFilterUp,
      28, kAllFilters};
  constexpr uint8_t kLevels[] = {0, 1, 6, 9};
  for (const Format& f : kFormats) {
    for (uint32_t width : kWidths) {
      auto image = encode_testing::MakeImage(width, 11, f.bit_depth, f.color_type);
      FillMixed(*image, width * 31u + f.color_type * 7u + f.bit_depth);
      for (uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
        for (uint8_t filters : kFilterSets) {
          for (uint8_t level : kLevels) {
            image->InterlaceOnSave = interlace;
            image->EncodeFilters = filters;
            image->DeflateLevel = level;
            const Bytes want = SaveAtLevel(*image, SimdLevel::Scalar);
            for (SimdLevel simd : {SimdLevel::Scalar, SimdLevel::Sse2, SimdLevel::Avx2}) {
              for (const bool worker : {false, true}) {
                if (simd == SimdLevel::Scalar && !worker) continue;
                ASSERT_EQ(SaveAtLevel(*image, simd, worker), want)
                    << SimdLevelName(simd) << (worker ? " worker" : "") << ": type "
                    << int{f.color_type} << " depth " << int{f.bit_depth} << " width " << width
                    << " interlace " << int{interlace} << " filters " << int{filters} << " level "
                    << int{level};
              }
            }
          }
        }
      }
    }
  }
}

TEST(EncoderKernelsTest, MixedContentMakesRowsChooseDifferentFilters) {
  // Otherwise the identity above would only ever compare one kind of row.
  auto image = encode_testing::MakeImage(67, 11, 8, 2);
  FillMixed(*image, 67u * 31u + 2u * 7u + 8u);
  image->EncodeFilters = kAllFilters;
  const Bytes stream = encode_testing::SavedDataStream(*image);
  const size_t row = 1 + 67 * 3;
  ASSERT_EQ(stream.size(), row * 11);
  bool seen[5] = {};
  for (size_t at = 0; at < stream.size(); at += row) {
    ASSERT_LT(stream[at], 5);
    seen[stream[at]] = true;
  }
  EXPECT_GE(std::count(std::begin(seen), std::end(seen), true), 3);
}

TEST(EncoderKernelsTest, LargeImageOverSeveralIdatChunksIsByteIdentical) {
  // Noise: more than one output window.
  auto image = encode_testing::MakeImage(301, 203, 8, 6);
  encode_testing::FillStore(*image, 5);
  for (uint8_t filters : {kFilterSub, kAllFilters}) {
    for (uint8_t interlace : {uint8_t{0}, uint8_t{1}}) {
      image->EncodeFilters = filters;
      image->InterlaceOnSave = interlace;
      image->DeflateLevel = 1;
      const Bytes want = SaveAtLevel(*image, SimdLevel::Scalar);
      const Bytes have = SaveAtLevel(*image, kHighestSimdLevel);
      ASSERT_EQ(have, want) << "filters " << int{filters} << " interlace " << int{interlace};
      ASSERT_EQ(SaveAtLevel(*image, kHighestSimdLevel, true), want)
          << "worker: filters " << int{filters} << " interlace " << int{interlace};
      size_t idat_chunks = 0;
      for (const auto& chunk : encode_testing::ParseChunks(have))
        idat_chunks += chunk.type == "IDAT";
      EXPECT_GE(idat_chunks, 3u);
    }
  }
}

}  // namespace
}  // namespace png

// The decoder's row limit: the rows above it are stored exactly as a full
// decode stores them, the rows at or past it stay zero, and the whole stream
// is still read and checked, so every load ends as a full one does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/exception.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/decode/image_data_decoder.h"
#include "png/image.h"
#include "tests/png/codec/decode/decode_fixture.h"

namespace png {
namespace {

using decode_testing::Bytes;
using decode_testing::SampleImage;
using testing_support::Chunk;
using testing_support::Concat;

// The store rows of image row y: pixel bytes, then the alpha bytes if any.
Bytes StoreRow(const TPNGObject& image, uint32_t y) {
  const TChunkIHDR& header = image.HeaderChunk();
  const uint8_t* pixels = image.RowPointer(static_cast<int32_t>(y));
  Bytes row(pixels, pixels + header.RowStride);
  if (const uint8_t* alpha = header.AlphaPlane.get()) {
    const uint32_t width = header.HeaderFields.Width;
    row.insert(row.end(), alpha + size_t{y} * width, alpha + size_t{y + 1} * width);
  }
  return row;
}

// Rows below the limit equal the full decode's, the others are all zero.
void ExpectLimitedStore(const TPNGObject& limited, const TPNGObject& full, uint32_t height,
                        uint32_t limit) {
  for (uint32_t y = 0; y < height; ++y) {
    const Bytes row = StoreRow(limited, y);
    if (y < limit) {
      ASSERT_EQ(row, StoreRow(full, y)) << "row " << y;
    } else {
      ASSERT_EQ(std::count(row.begin(), row.end(), 0), static_cast<std::ptrdiff_t>(row.size()))
          << "row " << y << " past the limit holds data";
    }
  }
}

struct Format {
  uint8_t color_type;
  uint8_t bit_depth;
};

TEST(RowLimitTest, StoresTheTopRowsOfAFullDecodeAndZerosBelow) {
  // Packed, 2-bit, 16-bit and alpha formats; 21 rows so that every Adam7
  // pass has rows on both sides of most limits.
  constexpr Format kFormats[] = {{0, 1}, {0, 2},  {0, 16}, {3, 4}, {3, 8},
                                 {2, 8}, {2, 16}, {4, 8},  {6, 8}, {6, 16}};
  constexpr uint32_t kWidth = 13, kHeight = 21;
  constexpr uint32_t kLimits[] = {0, 1, 2, 5, 9, 20, 21, 22, kDecodeAllRows};
  for (const Format& f : kFormats) {
    for (const bool adam7 : {false, true}) {
      const SampleImage samples =
          decode_testing::RandomImage(kWidth, kHeight, f.bit_depth, f.color_type, 7);
      const Bytes data = testing_support::Deflate(
          decode_testing::Scanlines(samples, adam7, decode_testing::CycleFilters));
      // Three chunks, the last holding only part of the checksum: the reader
      // stops behind the one before it.
      const Bytes run = Concat({decode_testing::IdatRun(data, {data.size() / 2, data.size() - 2}),
                                testing_support::Iend()});
      const uint8_t interlace = adam7 ? 1 : 0;
      decode_testing::HeaderOnly full(kWidth, kHeight, f.bit_depth, f.color_type, interlace);
      const int64_t full_stop = full.Decode(run);
      // The worker, when there is one, stops at the limit as the caller's thread does.
      for (const bool worker : {false, true}) {
        for (const uint32_t limit : kLimits) {
          SCOPED_TRACE("colour type " + std::to_string(f.color_type) + ", depth " +
                       std::to_string(f.bit_depth) + (adam7 ? ", Adam7" : "") + ", limit " +
                       std::to_string(limit) + (worker ? ", worker" : ""));
          decode_testing::HeaderOnly limited(kWidth, kHeight, f.bit_depth, f.color_type, interlace);
          limited.image.DecodeRowLimit = limit;
          limited.image.Settings.HelperThreads = worker ? 1 : 0;
          const int64_t stop = limited.Decode(run);
          EXPECT_EQ(stop, full_stop);
          ExpectLimitedStore(limited.image, full.image, kHeight, limit);
        }
      }
    }
  }
}

TEST(RowLimitTest, TellsOnceWhenTheRowsAboveTheLimitAreStored) {
  constexpr uint32_t kWidth = 40, kHeight = 50;
  constexpr uint32_t kLimits[] = {0, 1, 17, 49, 50, kDecodeAllRows};
  for (const bool adam7 : {false, true}) {
    const SampleImage samples = decode_testing::RandomImage(kWidth, kHeight, 8, 6, 3);
    const Bytes data = testing_support::Deflate(
        decode_testing::Scanlines(samples, adam7, decode_testing::CycleFilters));
    const Bytes run = Concat({decode_testing::IdatRun(data), testing_support::Iend()});
    const uint8_t interlace = adam7 ? 1 : 0;
    decode_testing::HeaderOnly full(kWidth, kHeight, 8, 6, interlace);
    full.Decode(run);
    for (const bool worker : {false, true}) {
      for (const uint32_t limit : kLimits) {
        SCOPED_TRACE(std::string(adam7 ? "Adam7" : "sequential") + ", limit " +
                     std::to_string(limit) + (worker ? ", worker" : ""));
        decode_testing::HeaderOnly limited(kWidth, kHeight, 8, 6, interlace);
        limited.image.DecodeRowLimit = limit;
        int calls = 0;
        limited.image.OnRowLimitReached = [&] {
          ++calls;
          // Every row above the limit is already the full decode's.
          ExpectLimitedStore(limited.image, full.image, std::min(limit, kHeight), limit);
        };
        limited.image.Settings.HelperThreads = worker ? 1 : 0;
        limited.Decode(run);
        EXPECT_EQ(calls, 1);
      }
    }
  }
}

// The error class and message a load ends with, or "" when it succeeds.
std::string LoadError(TPNGObject& image, const Bytes& file) {
  platform::TMemoryStream stream(file);
  try {
    image.LoadFromStream(stream);
  } catch (const platform::Exception& e) {
    return e.ClassName() + ": " + e.Message();
  }
  return "";
}

// Hand-made stored deflate blocks: no compression, so each row's bytes sit
// at a known place in the stream.
Bytes StoredBlock(const Bytes& bytes, bool final, bool bad_length_check = false) {
  const auto n = static_cast<uint16_t>(bytes.size());
  const auto check = static_cast<uint16_t>(~n ^ (bad_length_check ? 1 : 0));
  return Concat(
      {{static_cast<uint8_t>(final ? 1 : 0), static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
        static_cast<uint8_t>(check), static_cast<uint8_t>(check >> 8)},
       bytes});
}

TEST(RowLimitTest, FailuresPastTheLimitAreThoseOfAFullDecode) {
  constexpr uint32_t kWidth = 16, kHeight = 40, kLimit = 3;
  for (const bool adam7 : {false, true}) {
    const SampleImage samples = decode_testing::RandomImage(kWidth, kHeight, 8, 2, 11);
    const Bytes scanlines = decode_testing::Scanlines(samples, adam7, decode_testing::CycleFilters);
    const Bytes data = testing_support::Deflate(scanlines, 0);
    // Rows past the limit in every case: the last eighth of the data.
    const size_t late = scanlines.size() - scanlines.size() / 8;
    const Bytes head(scanlines.begin(), scanlines.begin() + static_cast<std::ptrdiff_t>(late));
    const Bytes tail(scanlines.begin() + static_cast<std::ptrdiff_t>(late), scanlines.end());
    const Bytes zlib_header = {0x78, 0x01};
    auto with_run = [&](const Bytes& run) { return decode_testing::PngFile(samples, adam7, run); };
    const Bytes complete = with_run(decode_testing::IdatRun(data));
    const struct {
      const char* name;
      Bytes file;
    } kCases[] = {
        {"last chunk's CRC wrong",
         with_run(Concat({Chunk("IDAT", Bytes(data.begin(), data.end() - 200)),
                          Chunk("IDAT", Bytes(data.end() - 200, data.end()), 1u)}))},
        {"late stored block's length check wrong",
         with_run(decode_testing::IdatRun(
             Concat({zlib_header, StoredBlock(head, false), StoredBlock(tail, true, true)})))},
        {"zlib stream ends a byte early",
         with_run(decode_testing::IdatRun(
             Concat({zlib_header, StoredBlock(head, false),
                     StoredBlock(Bytes(tail.begin(), tail.end() - 1), true)})))},
        {"image data ends early, IEND follows",
         with_run(decode_testing::IdatRun(Bytes(data.begin(), data.end() - 100)))},
        {"input ends inside the payload", Bytes(complete.begin(), complete.end() - 120)},
    };
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + (adam7 ? ", Adam7" : ""));
      TPNGObject full;
      const std::string full_error = LoadError(full, c.file);
      EXPECT_NE(full_error, "") << "the case does not fail";
      TPNGObject limited;
      limited.DecodeRowLimit = kLimit;
      EXPECT_EQ(LoadError(limited, c.file), full_error);
      ExpectLimitedStore(limited, full, kHeight, kLimit);
    }
  }
}

}  // namespace
}  // namespace png

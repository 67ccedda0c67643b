// The image data decoder end to end: files built by the tests' own encoder
// are loaded and every pixel of the store is compared with the samples.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>

#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/decode/idat_inflater.h"
#include "png/codec_settings.h"
#include "png/errors.h"
#include "png/image.h"
#include "tests/png/codec/decode/decode_fixture.h"

namespace png {
namespace {

using decode_testing::Bytes;
using decode_testing::FilterChoice;
using decode_testing::SampleImage;
using testing_support::Chunk;
using testing_support::Concat;
using testing_support::Deflate;

struct Format {
  uint8_t color_type;
  uint8_t bit_depth;
};

constexpr Format kFormats[] = {
    {0, 1}, {0, 2},  {0, 4}, {0, 8},  {0, 16}, {3, 1},  {3, 2}, {3, 4},
    {3, 8}, {3, 16}, {2, 8}, {2, 16}, {4, 8},  {4, 16}, {6, 8}, {6, 16},
};

struct FilterMode {
  const char* name;
  FilterChoice choose;
};

const FilterMode kFilterModes[] = {
    {"none", decode_testing::NoFilter},
    {"cycling", decode_testing::CycleFilters},
    {"up", [](size_t) -> uint8_t { return 2; }},
    {"average", [](size_t) -> uint8_t { return 3; }},
    {"paeth", [](size_t) -> uint8_t { return 4; }},
    // Undefined filter types: the rows are used as they are.
    {"undefined", [](size_t n) -> uint8_t { return n % 2 ? 7 : 255; }},
};

// Every format, at sizes that leave Adam7 passes empty, partly filled or
// full, with every filter; a pass's first row is filtered against zeros.
TEST(DecodeTest, EveryFormatFilterAndInterlaceFillsTheStore) {
  const struct { uint32_t width, height; } kSizes[] = {{1, 1}, {3, 5}, {9, 9}, {17, 3}, {2, 19}};
  uint32_t seed = 1;
  for (const Format& f : kFormats) {
    for (const auto& size : kSizes) {
      const SampleImage samples =
          decode_testing::RandomImage(size.width, size.height, f.bit_depth, f.color_type, seed++);
      for (const bool adam7 : {false, true}) {
        for (const FilterMode& mode : kFilterModes) {
          SCOPED_TRACE(::testing::Message()
                       << "type " << int{f.color_type} << " depth " << int{f.bit_depth} << " size "
                       << size.width << "x" << size.height << (adam7 ? " adam7 " : " ")
                       << mode.name);
          const Bytes data = Deflate(decode_testing::Scanlines(samples, adam7, mode.choose));
          const auto image = decode_testing::Load(
              decode_testing::PngFile(samples, adam7, decode_testing::IdatRun(data)));
          decode_testing::ExpectStoreHolds(*image, samples);
          if (HasFailure()) return;
        }
      }
    }
  }
}

// The same data split anywhere (inside the zlib header, inside rows, into
// one-byte chunks, with empty chunks among them) decodes to the same pixels.
TEST(DecodeTest, IdatRunSplitAnywhereDecodesTheSame) {
  const SampleImage samples = decode_testing::RandomImage(13, 11, 8, 2, 99);
  for (const bool adam7 : {false, true}) {
    const Bytes data =
        Deflate(decode_testing::Scanlines(samples, adam7, decode_testing::CycleFilters));
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < data.size(); ++i) every_byte.push_back(i);
    const std::vector<std::vector<size_t>> kCuts = {
        {1},
        {2},
        {1, 2, 3},
        {data.size() / 2},
        {0, 0, 5, 5, 5, data.size() - 1},
        {7, 40, 41, data.size()},
        every_byte,
    };
    for (const auto& cuts : kCuts) {
      SCOPED_TRACE(::testing::Message() << (adam7 ? "adam7 " : "") << cuts.size() << " cuts");
      const auto image = decode_testing::Load(
          decode_testing::PngFile(samples, adam7, decode_testing::IdatRun(data, cuts)));
      decode_testing::ExpectStoreHolds(*image, samples);
    }
  }
}

Bytes ThreeChunkRun(const Bytes& data, int broken_chunk) {
  const size_t a = data.size() / 3, b = 2 * data.size() / 3;
  const Bytes parts[3] = {
      Bytes(data.begin(), data.begin() + static_cast<long>(a)),
      Bytes(data.begin() + static_cast<long>(a), data.begin() + static_cast<long>(b)),
      Bytes(data.begin() + static_cast<long>(b), data.end())};
  Bytes run;
  for (int i = 0; i < 3; ++i) {
    const Bytes chunk = Chunk("IDAT", parts[i], i == broken_chunk ? 1u : 0u);
    run.insert(run.end(), chunk.begin(), chunk.end());
  }
  return run;
}

template <class E>
std::string ErrorOfLoad(const Bytes& file) {
  try {
    decode_testing::Load(file);
  } catch (const E& e) {
    return e.Message();
  } catch (const platform::Exception& e) {
    return "unexpected " + e.ClassName() + ": " + e.Message();
  }
  return "no error";
}

TEST(DecodeTest, EveryIdatCrcOfTheRunIsChecked) {
  // Stored blocks spread the rows over all three chunks, so each is needed.
  const SampleImage samples = decode_testing::RandomImage(40, 40, 8, 2, 5);
  const Bytes data = Deflate(decode_testing::Scanlines(samples, false), 0);
  for (int broken = 0; broken < 3; ++broken) {
    EXPECT_EQ(ErrorOfLoad<EPngInvalidCRC>(
                  decode_testing::PngFile(samples, false, ThreeChunkRun(data, broken))),
              msg::kInvalidCRC)
        << "chunk " << broken;
  }
  // An empty chunk inside the run is passed over, but its CRC still counts.
  const Bytes run =
      Concat({Chunk("IDAT", Bytes(data.begin(), data.begin() + 10)), Chunk("IDAT", {}, 1u),
              Chunk("IDAT", Bytes(data.begin() + 10, data.end()))});
  EXPECT_EQ(ErrorOfLoad<EPngInvalidCRC>(decode_testing::PngFile(samples, false, run)),
            msg::kInvalidCRC);
}

TEST(DecodeTest, ImageDataEndingEarlyIsMissingParts) {
  const SampleImage samples = decode_testing::RandomImage(6, 4, 8, 0, 3);
  for (const bool adam7 : {false, true}) {
    const Bytes scanlines = decode_testing::Scanlines(samples, adam7);
    const Bytes complete = Deflate(scanlines);
    const struct {
      const char* name;
      Bytes run;
    } kCases[] = {
        // A whole zlib stream that ends one byte before the last row does.
        {"stream ends early",
         decode_testing::IdatRun(Deflate(Bytes(scanlines.begin(), scanlines.end() - 1)))},
        // The data stops inside the stream, and IEND follows.
        {"run ends early", decode_testing::IdatRun(Bytes(complete.begin(), complete.end() - 8))},
    };
    for (const auto& c : kCases) {
      EXPECT_EQ(
          ErrorOfLoad<EPNGMissingMultipleIDAT>(decode_testing::PngFile(samples, adam7, c.run)),
          msg::kMissingMultipleIDAT)
          << c.name << (adam7 ? " adam7" : "");
    }
  }
}

TEST(DecodeTest, RowsDecodedBeforeAFailureStayInTheStore) {
  const SampleImage samples = decode_testing::RandomImage(5, 4, 8, 0, 8);
  const Bytes scanlines = decode_testing::Scanlines(samples, false);
  // Three rows of a four-row image.
  const Bytes data = Deflate(Bytes(scanlines.begin(), scanlines.begin() + 18));
  TPNGObject image;
  platform::TMemoryStream stream(
      decode_testing::PngFile(samples, false, decode_testing::IdatRun(data)));
  EXPECT_THROW(image.LoadFromStream(stream), EPNGMissingMultipleIDAT);
  ASSERT_TRUE(image.HeaderPresent());
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 5; ++x) {
      EXPECT_EQ(decode_testing::StoredIndex(image, x, y), y < 3 ? samples.At(x, y) : 0)
          << x << "," << y;
    }
  }
}

// Consecutive Paeth rows wait on one thread for the kernel that undoes
// several at once. A raise while rows wait stores them first: the store
// holds what it holds where no row waits (the scalar kernels, which undo a
// row at a time), on either engine.
TEST(DecodeTest, PaethRowsWaitingAtAFailureAreStoredFirst) {
  const SampleImage samples = decode_testing::RandomImage(33, 40, 8, 6, 9);
  const Bytes data =
      Deflate(decode_testing::Scanlines(samples, false, [](size_t) -> uint8_t { return 4; }), 0);
  // The middle chunk's CRC: the raise comes with rows left to decode.
  const Bytes file = decode_testing::PngFile(samples, false, ThreeChunkRun(data, 1));
  auto store_after_failure = [&](SimdLevel cap, bool fast) {
    TCodecSettings settings;
    settings.SimdCap = cap;
    settings.FastInflate = fast;
    settings.FastInflateMinBytes = 0;
    settings.HelperThreads = 0;
    const ScopedCodecSettings scope(settings);
    TPNGObject image;
    platform::TMemoryStream stream(file);
    EXPECT_THROW(image.LoadFromStream(stream), EPngInvalidCRC);
    std::vector<Bytes> rows;
    for (uint32_t y = 0; y < samples.height; ++y) {
      const uint8_t* row = image.RowPointer(static_cast<int32_t>(y));
      const uint8_t* alpha = image.HeaderChunk().AlphaPlane.get() + size_t{y} * samples.width;
      rows.emplace_back(row, row + 3 * size_t{samples.width});
      rows.back().insert(rows.back().end(), alpha, alpha + samples.width);
    }
    return rows;
  };
  for (const bool fast : {true, false}) {
    const std::vector<Bytes> one_at_a_time = store_after_failure(SimdLevel::Scalar, fast);
    // The first chunk holds about a third of the rows, the second as many.
    EXPECT_NE(one_at_a_time[10], Bytes(one_at_a_time[10].size(), 0)) << fast;
    EXPECT_EQ(one_at_a_time[39], Bytes(one_at_a_time[39].size(), 0)) << fast;
    EXPECT_EQ(store_after_failure(kHighestSimdLevel, fast), one_at_a_time) << fast;
  }
}

// The input ends inside a row: the bytes that never came count as zero, not
// as what the row buffer held two rows earlier. Whatever the cut, the store
// matches a complete file whose data is zero from the cut on.
TEST(DecodeTest, RowCutShortByTheEndOfTheInputTakesZeroForTheMissingBytes) {
  const SampleImage samples = decode_testing::RandomImage(5, 6, 8, 2, 21);
  // Signature, IHDR, the IDAT frame, then the zlib and stored-block headers.
  constexpr size_t kFirstScanlineByte = 8 + 25 + 8 + 2 + 5;
  for (const bool adam7 : {false, true}) {
    const Bytes scanlines = decode_testing::Scanlines(samples, adam7, decode_testing::CycleFilters);
    // Stored deflate puts every scanline byte at a known offset of the file.
    const Bytes file =
        decode_testing::PngFile(samples, adam7, decode_testing::IdatRun(Deflate(scanlines, 0)));
    ASSERT_TRUE(std::equal(scanlines.begin(), scanlines.end(),
                           file.begin() + static_cast<long>(kFirstScanlineByte)));
    for (size_t kept = 1; kept < scanlines.size(); ++kept) {
      SCOPED_TRACE(::testing::Message()
                   << (adam7 ? "adam7" : "sequential") << ", " << kept << " scanline bytes");
      Bytes padded = scanlines;
      std::fill(padded.begin() + static_cast<long>(kept), padded.end(), uint8_t{0});
      const auto expected = decode_testing::Load(
          decode_testing::PngFile(samples, adam7, decode_testing::IdatRun(Deflate(padded))));
      TPNGObject cut;
      platform::TMemoryStream stream(
          Bytes(file.begin(), file.begin() + static_cast<long>(kFirstScanlineByte + kept)));
      EXPECT_THROW(cut.LoadFromStream(stream), EPngInvalidCRC);
      ASSERT_TRUE(cut.HeaderPresent());
      const size_t stride = static_cast<size_t>(cut.HeaderChunk().RowStride);
      for (int32_t y = 0; y < 6; ++y) {
        EXPECT_TRUE(
            std::equal(cut.RowPointer(y), cut.RowPointer(y) + stride, expected->RowPointer(y)))
            << "row " << y;
      }
    }
  }
}

TEST(DecodeTest, InvalidCompressedDataNamesTheZlibCode) {
  const SampleImage samples = decode_testing::RandomImage(4, 4, 8, 0, 2);
  const Bytes data = Deflate(decode_testing::Scanlines(samples, false));
  Bytes bad_block = data;
  bad_block[2] = 0xFF;  // first block header: reserved block type 3
  Bytes bad_header = data;
  bad_header[0] = 0x79;  // not deflate, and the header check fails
  // A valid header asking for a preset dictionary (FDICT), then its id.
  const Bytes wants_dictionary = {0x78, 0xBB, 0, 0, 0, 1, 3, 0};
  const struct {
    Bytes data;
    const char* code_text;
  } kCases[] = {
      {bad_block, "data error (-3)"},
      {bad_header, "data error (-3)"},
      {wants_dictionary, "need dictionary (2)"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ErrorOfLoad<EPNGZLIBError>(
                  decode_testing::PngFile(samples, false, decode_testing::IdatRun(c.data))),
              std::string(msg::kZlibErrorPrefix) + c.code_text);
  }
}

TEST(DecodeTest, FollowingChunkThatIsNotUsableImageData) {
  const SampleImage samples = decode_testing::RandomImage(8, 8, 8, 0, 4);
  const Bytes data = Deflate(decode_testing::Scanlines(samples, false), 0);
  const Bytes first = Chunk("IDAT", Bytes(data.begin(), data.begin() + 20));
  const Bytes header_only = {0x80, 0, 0, 0, 'I', 'D', 'A', 'T'};  // length 2^31
  const Bytes sig_ihdr = Concat({testing_support::Signature(), testing_support::Ihdr(8, 8, 8, 0)});
  EXPECT_EQ(ErrorOfLoad<EPngInvalidCRC>(Concat({sig_ihdr, first, header_only})), msg::kInvalidCRC);
  // The file ends right after the first chunk.
  EXPECT_EQ(ErrorOfLoad<EPNGMissingMultipleIDAT>(Concat({sig_ihdr, first})),
            msg::kMissingMultipleIDAT);
  // Another chunk type where more image data should be.
  EXPECT_EQ(ErrorOfLoad<EPNGMissingMultipleIDAT>(
                Concat({sig_ihdr, first, Chunk("tEXt", {'a', 0, 'b'}), testing_support::Iend()})),
            msg::kMissingMultipleIDAT);
  // The input ends inside a payload: the CRC that can't be read fails.
  const Bytes whole = Chunk("IDAT", data);
  EXPECT_EQ(
      ErrorOfLoad<EPngInvalidCRC>(Concat({sig_ihdr, Bytes(whole.begin(), whole.begin() + 60)})),
      msg::kInvalidCRC);
}

TEST(DecodeTest, ReaderStopsBehindTheCrcOfTheLastChunkItNeeds) {
  const SampleImage samples = decode_testing::RandomImage(300, 300, 8, 0, 6);
  const Bytes data = Deflate(decode_testing::Scanlines(samples, false), 0);
  ASSERT_GT(data.size(), 65535u * 1.3);
  const Bytes junk(70000, 0x5A);  // never inflated, but read for the CRC
  const Bytes iend = testing_support::Iend();
  const struct {
    const char* name;
    Bytes run;
    size_t expected_stop;
  } kCases[] = {
      // One long chunk whose tail (the checksum and junk) is not needed.
      {"long chunk", Chunk("IDAT", Concat({data, junk})), data.size() + junk.size() + 12},
      // The checksum alone in a second chunk that the load loop skips.
      {"checksum apart", decode_testing::IdatRun(data, {data.size() - 4}), data.size() - 4 + 12},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    decode_testing::HeaderOnly direct(300, 300, 8, 0);
    EXPECT_EQ(direct.Decode(Concat({c.run, iend})), static_cast<int64_t>(c.expected_stop));
    decode_testing::ExpectStoreHolds(direct.image, samples);

    const auto loaded = decode_testing::Load(decode_testing::PngFile(samples, false, c.run));
    decode_testing::ExpectStoreHolds(*loaded, samples);
  }
}

// Formats with no row routine and empty images are refused before any data
// is read.
TEST(DecodeTest, UndecodableHeadersAreRefusedBeforeReading) {
  const struct {
    uint32_t width, height;
    uint8_t bit_depth, color_type;
  } kCases[] = {
      {4, 4, 8, 1}, {4, 4, 8, 5}, {4, 4, 8, 7}, {4, 4, 4, 2}, {4, 4, 4, 4},
      {4, 4, 3, 0}, {4, 4, 0, 2}, {0, 4, 8, 2}, {4, 0, 8, 2}, {0, 0, 8, 6},
  };
  const Bytes run = decode_testing::IdatRun(Deflate(Bytes(100, 0)));
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " type " << int{c.color_type}
                                      << " depth " << int{c.bit_depth});
    decode_testing::HeaderOnly direct(c.width, c.height, c.bit_depth, c.color_type);
    platform::TMemoryStream stream(Bytes(run.begin() + 8, run.end()));
    TChunkIDAT idat(direct.image);
    try {
      idat.ReadFrom(stream, kIDAT, static_cast<int32_t>(run.size() - 12));
      ADD_FAILURE() << "decoded";
    } catch (const EPngInvalidIHDR& e) {
      EXPECT_EQ(e.Message(), msg::kInvalidIHDR);
    }
    EXPECT_EQ(stream.Position(), 0);
  }
}

TEST(DecodeTest, GreyColourTableIsTheRampThroughGammaLookup) {
  const struct {
    uint8_t color_type, bit_depth;
    uint32_t entries;
  } kCases[] = {{0, 1, 2}, {0, 2, 16}, {0, 4, 16}, {0, 8, 256}, {0, 16, 256}, {4, 8, 256}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << "type " << int{c.color_type} << " depth " << int{c.bit_depth});
    const SampleImage samples = decode_testing::RandomImage(3, 2, c.bit_depth, c.color_type);
    decode_testing::HeaderOnly direct(3, 2, c.bit_depth, c.color_type);
    for (int i = 0; i < 256; ++i) direct.image.GammaLookup[i] = static_cast<uint8_t>(i * 7 + 3);
    direct.Decode(decode_testing::IdatRun(Deflate(decode_testing::Scanlines(samples, false))));
    const auto& table = direct.header->BitmapDescription.bmiColors;
    for (uint32_t i = 0; i < 256; ++i) {
      const uint8_t level = i < c.entries ? direct.image.GammaLookup[i * 255 / (c.entries - 1)] : 0;
      ASSERT_EQ(table[i].rgbBlue, level) << i;
      ASSERT_EQ(table[i].rgbGreen, level) << i;
      ASSERT_EQ(table[i].rgbRed, level) << i;
      ASSERT_EQ(table[i].rgbReserved, 0) << i;
    }
    decode_testing::ExpectStoreHolds(direct.image, samples);  // indices carry no gamma
  }
}

TEST(DecodeTest, TwoBitWhiteShowsWhite) {
  const SampleImage samples{4, 1, 2, 0, {{0, 1, 2, 3}}};
  const auto image = decode_testing::Load(decode_testing::PngFile(
      samples, false, decode_testing::IdatRun(Deflate(decode_testing::Scanlines(samples, false)))));
  const auto& table = image->HeaderChunk().BitmapDescription.bmiColors;
  const uint8_t shown[4] = {0, 85, 170, 255};
  for (uint32_t x = 0; x < 4; ++x) {
    EXPECT_EQ(table[decode_testing::StoredIndex(*image, x, 0)].rgbRed, shown[x]) << x;
  }
}

TEST(DecodeTest, PaletteTableAndTruecolourGammaDuringDecode) {
  // A palette image: the decoder leaves the colour table to PLTE.
  const SampleImage indices = decode_testing::RandomImage(5, 3, 4, 3);
  decode_testing::HeaderOnly palette(5, 3, 4, 3);
  palette.header->BitmapDescription.bmiColors[0].rgbRed = 77;
  palette.Decode(decode_testing::IdatRun(Deflate(decode_testing::Scanlines(indices, false))));
  EXPECT_EQ(palette.header->BitmapDescription.bmiColors[0].rgbRed, 77);
  EXPECT_EQ(palette.header->BitmapDescription.bmiColors[1].rgbRed, 0);
  decode_testing::ExpectStoreHolds(palette.image, indices);

  // Truecolour samples go through GammaLookup, alpha does not.
  const SampleImage rgba = decode_testing::RandomImage(4, 3, 8, 6);
  for (const bool adam7 : {false, true}) {
    decode_testing::HeaderOnly direct(4, 3, 8, 6, adam7 ? 1 : 0);
    for (int i = 0; i < 256; ++i) direct.image.GammaLookup[i] = static_cast<uint8_t>(255 - i);
    direct.Decode(decode_testing::IdatRun(Deflate(decode_testing::Scanlines(rgba, adam7))));
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 4; ++x) {
        const auto bgr = decode_testing::StoredBgr(direct.image, x, y);
        EXPECT_EQ(bgr[0], 255 - rgba.At(x, y, 2));
        EXPECT_EQ(bgr[2], 255 - rgba.At(x, y, 0));
        EXPECT_EQ(decode_testing::StoredAlpha(direct.image, x, y), rgba.At(x, y, 3));
      }
    }
  }
}

// Every prefix of a file fails with an error of the family, never worse.
TEST(DecodeTest, EveryTruncationFailsCleanly) {
  for (const bool adam7 : {false, true}) {
    const SampleImage samples = decode_testing::RandomImage(7, 5, 16, 6, 12);
    const Bytes data =
        Deflate(decode_testing::Scanlines(samples, adam7, decode_testing::CycleFilters));
    const Bytes file =
        decode_testing::PngFile(samples, adam7, decode_testing::IdatRun(data, {30, 31}));
    for (size_t length = 0; length < file.size(); ++length) {
      EXPECT_THROW(
          decode_testing::Load(Bytes(file.begin(), file.begin() + static_cast<long>(length))),
          platform::Exception)
          << length;
    }
    EXPECT_NO_THROW(decode_testing::Load(file));
  }
}

// A header may promise far more pixels than the data holds; such a file is
// refused as cut short before its store is made, or decoding ends where the
// data does.
TEST(DecodeTest, HugeHeaderOverTinyDataFailsWithoutHarm) {
  const struct {
    uint32_t width, height;
    uint8_t bit_depth, color_type;
  } kCases[] = {{65535, 65535, 1, 0}, {65535, 1024, 16, 6}};
  for (const auto& c : kCases) {
    const Bytes data = Deflate(Bytes(1 + 8 * 65535, 0));  // at most one row
    for (const uint8_t interlace : {0, 1}) {
      const Bytes file =
          Concat({testing_support::Signature(),
                  testing_support::Ihdr(c.width, c.height, c.bit_depth, c.color_type, interlace),
                  Chunk("IDAT", data), testing_support::Iend()});
      try {
        decode_testing::Load(file);
        ADD_FAILURE() << "loaded";
      } catch (const EPNGMissingMultipleIDAT&) {
      } catch (const EPngUnexpectedEnd&) {
      } catch (const EPNGOutMemory&) {
      }
    }
  }
}

// Rows with filter None are stored from where the fast engine inflated them
// and are the next row's prior row from there: each other filter after a None
// row, runs of None rows, and rows across the engine's window edges (images
// of one window and of two), on both engines, one thread and the worker,
// sequential and Adam7.
TEST(DecodeTest, NoneRowsAmongEveryOtherFilterStoreAsTheSamples) {
  const FilterChoice kPatterns[] = {
      // None, then each filter after it; None after each filter.
      [](size_t n) -> uint8_t { return n % 2 == 0 ? 0 : static_cast<uint8_t>(1 + n / 2 % 4); },
      // Runs of None rows between runs of one other filter.
      [](size_t n) -> uint8_t { return n / 3 % 2 == 0 ? 0 : static_cast<uint8_t>(1 + n / 6 % 4); },
      // Runs of 1 to 6 Paeth rows (undone several at once on one thread),
      // each after a None or a Sub row.
      [](size_t n) -> uint8_t {
        const size_t in_cycle = n % 27;  // runs of 1, 2, ..., 6, each with its row before
        size_t run = 1, start = 0;
        while (in_cycle >= start + run + 1) start += ++run;
        if (in_cycle == start) return (n / 27 + run) % 2 == 0 ? 0 : 1;
        return 4;
      },
      [](size_t) -> uint8_t { return 0; },
  };
  const struct {
    uint32_t width, height;
    uint8_t color_type;
  } kImages[] = {{300, 200, 2}, {97, 61, 6}, {1000, 90, 0}, {33, 700, 4}};
  uint32_t seed = 40;
  for (const auto& size : kImages) {
    SampleImage samples =
        decode_testing::RandomImage(size.width, size.height, 8, size.color_type, seed++);
    // Smooth rows with a little noise: coded blocks with matches, not stored ones.
    for (uint32_t y = 0; y < size.height; ++y) {
      for (size_t i = 0; i < samples.samples[y].size(); ++i) {
        auto& sample = samples.samples[y][i];
        sample = static_cast<uint16_t>((i / 7 + y * 3 + (sample & 7)) & 0xFF);
      }
    }
    for (const bool adam7 : {false, true}) {
      for (size_t pattern = 0; pattern < std::size(kPatterns); ++pattern) {
        const Bytes file = decode_testing::PngFile(
            samples, adam7,
            decode_testing::IdatRun(
                Deflate(decode_testing::Scanlines(samples, adam7, kPatterns[pattern]))));
        for (const bool fast : {true, false}) {
          for (const uint32_t helpers : {0u, 1u}) {
            SCOPED_TRACE(::testing::Message()
                         << size.width << "x" << size.height << " type " << int{size.color_type}
                         << (adam7 ? " adam7" : "") << " pattern " << pattern
                         << (fast ? " fast engine" : " zlib") << " helpers " << helpers);
            TCodecSettings settings;
            settings.FastInflate = fast;
            settings.FastInflateMinBytes = 0;
            settings.HelperThreads = helpers;
            const ScopedCodecSettings scope(settings);
            const uint64_t fallbacks = FastInflateFallbackCount();
            const auto image = decode_testing::Load(file);
            decode_testing::ExpectStoreHolds(*image, samples);
            EXPECT_EQ(FastInflateFallbackCount(), fallbacks);
            if (HasFailure()) return;
          }
        }
      }
    }
  }
}

// A stream whose header states a smaller window decodes, and so does one
// whose matches reach past the window it states: zlib keeps its full window,
// so the outcome never depends on how the output is cut into calls (row by
// row, or the whole of a small image in one).
TEST(DecodeTest, AStatedSmallerWindowDecodesWhateverItsMatchesReach) {
  // Rows of 300 bytes repeating every 1000: matches 1000 bytes back.
  SampleImage samples = decode_testing::RandomImage(300, 12, 8, 0, 9);
  for (uint32_t y = 0; y < samples.height; ++y) samples.samples[y] = samples.samples[y % 3];
  const Bytes raw = decode_testing::Scanlines(samples, false);
  const auto deflate_with_window = [&raw](int window_bits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = const_cast<Bytef*>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
  };
  // A 512-byte window, said so: decodes.
  const Bytes small_window = deflate_with_window(9);
  ASSERT_EQ(small_window[0] >> 4, 1);
  decode_testing::ExpectStoreHolds(*decode_testing::Load(decode_testing::PngFile(
                                       samples, false, decode_testing::IdatRun(small_window))),
                                   samples);
  // Matches 1000 bytes back under a header that says 512.
  Bytes says_smaller = deflate_with_window(15);
  says_smaller[0] = 0x18;
  says_smaller[1] = static_cast<uint8_t>(says_smaller[1] & 0xE0);
  says_smaller[1] =
      static_cast<uint8_t>(says_smaller[1] + (31 - (0x1800 + says_smaller[1]) % 31) % 31);
  for (const std::vector<size_t>& cuts : {std::vector<size_t>{}, std::vector<size_t>{40, 90}}) {
    decode_testing::ExpectStoreHolds(
        *decode_testing::Load(
            decode_testing::PngFile(samples, false, decode_testing::IdatRun(says_smaller, cuts))),
        samples);
  }
}

}  // namespace
}  // namespace png

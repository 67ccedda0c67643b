// The image data encoder, checked against zlib and libpng rather than the
// codec's own decoder: gatherers, filter choice, Adam7 layout, IDAT framing
// and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "png/codec/compression_session.h"
#include "png/codec/encode/filter_candidates.h"
#include "png/codec/encode/idat_deflate.h"
#include "png/codec/encode/row_gather.h"
#include "png/errors.h"
#include "tests/png/codec/encode/encoded_png.h"

namespace png {
namespace {

using encode_testing::Bytes;
using encode_testing::Header;
using encode_testing::Idat;
using encode_testing::MakeImage;
using encode_testing::ParseChunks;
using encode_testing::SavedDataStream;

// An inverse gamma table that moves every value, so that applying it (or
// not) always shows.
std::array<uint8_t, 256> InvertingTable() {
  // 255 is odd, so 255 - i never equals i and no entry maps to itself. A sample of 10 becomes 245,
  // and applying the table twice would restore 10.
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  return table;
}

// ---------------------------------------------------------------------------
// Gatherers

struct GatherCase {
  const char* name;
  uint8_t color_type;
  uint8_t bit_depth;
  int pass;  // 0: whole row
  uint32_t width;
  // Colour pixels lie here as blue, green, red. Pixels of 1 or 4 bits are packed from the high
  // bits down, as in a PNG scanline.
  Bytes source;
  // One byte per pixel, kept apart from the colour row. Empty means that the gatherer is handed a
  // null alpha pointer.
  Bytes alpha;
  Bytes expected;
};

// Each case runs one gatherer on one row and compares every byte it wrote. In the first case blue
// 10, green 20 and red 30 must come out as red, green, blue through the table: 225, 235, 245. In
// "1-bit pass 4 of width 16" the pass takes columns 2, 6, 10 and 14, whose bits are 1, 1, 1 and 0,
// so the packed byte is 0xE0.
TEST(RowGatherTest, BuildsPngSamplesFromStoreRows) {
  // Every case runs with the inverting gamma table: only RGB samples may change.
  const std::vector<GatherCase> cases = {
      {"rgb8 stored blue, green, red", 2, 8, 0, 1, {10, 20, 30}, {}, {225, 235, 245}},
      {"rgb16 writes v, 0", 2, 16, 0, 1, {10, 20, 30}, {}, {225, 0, 235, 0, 245, 0}},
      {"grey16 level 255", 0, 16, 0, 2, {255, 7}, {}, {0xFF, 0, 7, 0}},
      {"palette16 like grey16", 3, 16, 0, 1, {9}, {}, {9, 0}},
      {"grey+alpha8 index itself", 4, 8, 0, 2, {7, 9}, {200, 0}, {7, 200, 9, 0}},
      {"grey+alpha16", 4, 16, 0, 1, {7}, {200}, {7, 0, 200, 0}},
      {"rgba8 alpha untouched", 6, 8, 0, 1, {1, 2, 3}, {128}, {252, 253, 254, 128}},
      {"rgba16 alpha 128", 6, 16, 0, 1, {1, 2, 3}, {128}, {252, 0, 253, 0, 254, 0, 0x80, 0}},
      {"indexed row copies packing", 3, 4, 0, 3, {0x12, 0x3F}, {}, {0x12, 0x3F}},
      {"indexed 8 row", 0, 8, 0, 3, {4, 5, 6}, {}, {4, 5, 6}},
      {"1-bit pass 1 of width 5", 3, 1, 1, 5, {0b11110111}, {}, {0x80}},
      {"1-bit pass 2 of width 5", 3, 1, 2, 5, {0b00001000}, {}, {0x80}},
      {"1-bit pass 4 of width 16", 0, 1, 4, 16, {0b00100010, 0b00100000}, {}, {0xE0}},
      {"4-bit pass 7 of width 3", 3, 4, 7, 3, {0xAB, 0xCF}, {}, {0xAB, 0xC0}},
      {"4-bit pass 6 of width 5", 0, 4, 6, 5, {0x12, 0x34, 0x50}, {}, {0x24}},
      {"8-bit pass 5 of width 5", 3, 8, 5, 5, {1, 2, 3, 4, 5}, {}, {1, 3, 5}},
      {"rgb8 pass 2 of width 9",
       2,
       8,
       2,
       9,
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 50, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       {},
       {195, 205, 215}},
      {"grey+alpha8 pass 6 of width 4", 4, 8, 6, 4, {1, 2, 3, 4}, {5, 6, 7, 8}, {2, 6, 4, 8}},
      {"grey16 pass 3 of width 5", 0, 16, 3, 5, {1, 2, 3, 4, 5}, {}, {1, 0, 5, 0}},
      {"rgba16 pass 7 of width 2",
       6,
       16,
       7,
       2,
       {0, 0, 255, 1, 1, 1},
       {9, 10},
       {0, 0, 255, 0, 255, 0, 9, 0, 254, 0, 254, 0, 254, 0, 10, 0}},
  };
  const std::array<uint8_t, 256> gamma = InvertingTable();
  for (const GatherCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The last argument picks the interlaced variant. Pass 0 stands for a whole row, so passes 1
    // to 7 ask for the one that picks out columns.
    const RowGatherer gather = SelectRowGatherer(c.color_type, c.bit_depth, c.pass != 0);
    ASSERT_NE(gather, nullptr);
    GatherFrame frame;
    frame.width = c.width;
    // The length of the expected bytes doubles as the scanline size given to the gatherer, so a
    // case with the wrong number of expected bytes also changes the input.
    frame.scanline_size = static_cast<uint32_t>(c.expected.size());
    frame.bit_depth = c.bit_depth;
    // The frame holds a bare pointer into the table, which is why the table is built outside the
    // loop and outlives each gather call.
    frame.inverse_gamma = gamma.data();
    // Guard bytes after the scanline must survive: exactly ScanlineSize bytes are written.
    Bytes raw(c.expected.size() + 4, 0xAA);
    gather(frame, c.pass, c.source.data(), c.alpha.empty() ? nullptr : c.alpha.data(), raw.data());
    Bytes want = c.expected;
    // The same four guard bytes are added to the expected side, so one comparison checks both the
    // samples and that nothing was written past the end.
    want.insert(want.end(), 4, 0xAA);
    EXPECT_EQ(raw, want);
  }
}

TEST(RowGatherTest, ExistsExactlyForTheWritableFormats) {
  struct Format {
    uint8_t color_type;
    uint8_t bit_depth;
    bool writable;
  };
  // Depth 2 is refused for types 0 and 3, while palette at 16 bits is accepted. The remaining
  // refusals are depths below 8 for types 2, 4 and 6, and the colour types 1, 5 and 7.
  const Format formats[] = {
      {0, 1, true},  {0, 4, true},  {0, 8, true},  {0, 16, true}, {3, 1, true},  {3, 4, true},
      {3, 8, true},  {3, 16, true}, {2, 8, true},  {2, 16, true}, {4, 8, true},  {4, 16, true},
      {6, 8, true},  {6, 16, true}, {0, 2, false}, {3, 2, false}, {2, 4, false}, {4, 4, false},
      {6, 1, false}, {5, 8, false}, {1, 8, false}, {7, 8, false},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(testing::Message()
                 << "colour type " << int{f.color_type} << " depth " << int{f.bit_depth});
    EXPECT_EQ(SelectRowGatherer(f.color_type, f.bit_depth, false) != nullptr, f.writable);
    // The interlaced lookup must agree with the plain one, otherwise a format could be saved in
    // one layout and be refused in the other.
    EXPECT_EQ(SelectRowGatherer(f.color_type, f.bit_depth, true) != nullptr, f.writable);
  }
}

// ---------------------------------------------------------------------------
// Filter choice

struct FilterCase {
  const char* name;
  // A bit set in which bit t allows filter type t, so several filters can compete for a row.
  uint8_t filters;
  // Bytes back to the matching byte of the pixel on the left: 1 for single-byte pixels, 3 for
  // 8-bit RGB.
  uint32_t distance;
  Bytes raw;
  // Must be as long as raw, because it becomes rows[0], which is read as the previous scanline and
  // then overwritten with raw.
  Bytes prior;
  uint8_t expected;
};

// The filter a save picks for raw, with the candidate rows given (row 0 the
// previous scanline); the bits 5 to 7 of filters are dropped as a save drops them.
uint8_t Choose(uint8_t filters, uint32_t distance, const Bytes& raw, std::array<Bytes, 5>& rows) {
  // The choice works on the caller's rows through bare pointers: the filtered candidates and the
  // new previous scanline are left in them for the test to inspect. A row for an allowed filter
  // must already have the size of raw, since a pointer gives the callee no means to grow it.
  FilterChoice choice;
  choice.allowed = filters & kAllFilters;
  choice.distance = distance;
  choice.kernels = &SelectCandidateKernels();
  uint8_t* candidates[5];
  for (int t = 0; t <= 4; ++t) candidates[t] = rows[t].data();
  return ChooseScanlineFilter(choice, raw.data(), candidates, static_cast<uint32_t>(raw.size()));
}

TEST(ChooseRowFilterTest, PicksByRepeatScoreWithTiesToTheLowerType) {
  const Bytes ramp = {10, 20, 30, 40, 50, 60};
  // The winners follow from the filtered bytes. For the ramp, Sub at distance 1 gives six equal
  // bytes of 10, while None and Up against zeros leave the ramp as it is. With the ramp as its own
  // previous row, Up and Paeth both give six zeros and the lower type wins. Average at distance 3
  // turns 8 8 8 12 12 12 into six eights, since 12 - 8 / 2 = 8. For 1, 50, 3, 200 neither Sub (1,
  // 49, 209, 197) nor Up repeats a byte.
  const std::vector<FilterCase> cases = {
      {"all-equal row, all five: every candidate ties, None wins",
       kAllFilters,
       1,
       {7, 7, 7, 7, 7, 7},
       {0, 0, 0, 0, 0, 0},
       0},
      {"2-byte row with Sub and Up: nothing scores, None written",
       kFilterSub | kFilterUp,
       1,
       {5, 9},
       {0, 0},
       0},
      {"no candidate scores: None although not allowed",
       kFilterSub | kFilterUp,
       1,
       {1, 50, 3, 200},
       {0, 0, 0, 0},
       0},
      {"empty set writes None", 0, 1, ramp, Bytes(6, 0), 0},
      {"None alone", kFilterNone, 1, ramp, Bytes(6, 0), 0},
      {"a single filter is used unscored", kFilterPaeth, 1, {1, 50, 3, 200}, Bytes(4, 0), 4},
      {"bits 5 to 7 are ignored",
       static_cast<uint8_t>(0xE0 | kFilterUp),
       1,
       {1, 50, 3, 200},
       Bytes(4, 0),
       2},
      {"a ramp favours Sub", kFilterNone | kFilterSub | kFilterUp, 1, ramp, Bytes(6, 0), 1},
      {"Up and Paeth tie on a repeated row: Up", kFilterUp | kFilterPaeth, 1, ramp, ramp, 2},
      {"Average scores at distance 3",
       kFilterNone | kFilterAverage,
       3,
       {8, 8, 8, 12, 12, 12},
       Bytes(6, 0),
       3},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.name);
    // As a save makes them: a candidate row for each allowed filter only.
    std::array<Bytes, 5> rows;
    rows[0] = c.prior;
    for (int t = 1; t <= 4; ++t) {
      if (c.filters & (1 << t)) rows[t].assign(c.raw.size(), 0);
    }
    // The expected type must hold even when it is not in the allowed set: None is the fallback
    // when no candidate scores.
    EXPECT_EQ(Choose(c.filters, c.distance, c.raw, rows), c.expected);
    // The unfiltered row becomes the previous scanline of the next call.
    EXPECT_EQ(rows[0], c.raw);
    for (int t = 1; t <= 4; ++t) {
      if (!(c.filters & (1 << t))) {
        EXPECT_TRUE(rows[t].empty()) << "filter " << t;
      }
    }
  }
}

TEST(ChooseRowFilterTest, CandidatesAreThePngFilters) {
  std::array<Bytes, 5> rows;
  rows[0] = {90, 140, 250, 100, 130, 5};
  // All five filters are allowed below, so each of the four filtered rows needs its full six bytes
  // beforehand.
  for (int t = 1; t <= 4; ++t) rows[t].assign(6, 0);
  // Two RGB pixels at distance 3. The first three bytes have no left neighbour, so left and
  // upper-left count as zero there: Sub copies them and Paeth equals Up. Differences wrap modulo
  // 256, as in Up at byte 2, where 200 - 250 = -50 is stored as 206.
  Choose(kAllFilters, 3, {100, 150, 200, 110, 160, 210}, rows);
  EXPECT_EQ(rows[1], (Bytes{100, 150, 200, 10, 10, 10}));
  EXPECT_EQ(rows[2], (Bytes{10, 10, 206, 10, 30, 205}));
  // (150 + 130) / 2 = 140 needs the nine-bit sum; modulo 256 it would be 12.
  EXPECT_EQ(rows[3], (Bytes{55, 80, 75, 10, 20, 108}));
  // Paeth predicts left at byte 3, upper-left at byte 4, up elsewhere.
  EXPECT_EQ(rows[4], (Bytes{10, 10, 206, 10, 20, 205}));
}

// ---------------------------------------------------------------------------
// Whole saves

// Filter-type bytes of a non-interlaced data stream.
std::vector<uint8_t> FilterBytes(const Bytes& stream, uint32_t scanline, uint32_t rows) {
  // The scanline size leaves out the filter byte, hence the + 1. A mismatch is reported but does
  // not stop the helper; the loop below is bounded by the real stream size, so it still stays
  // inside the data.
  EXPECT_EQ(stream.size(), size_t{rows} * (scanline + 1));
  std::vector<uint8_t> types;
  for (size_t at = 0; at < stream.size(); at += scanline + 1) types.push_back(stream[at]);
  return types;
}

TEST(EncodeTest, DefaultSettingsWriteSubOnEveryScanlineInOneIdat) {
  auto image = MakeImage(20, 10, 8, 0);
  encode_testing::FillStore(*image, 1, /*smooth=*/true);
  const Bytes file = encode_testing::Save(*image);
  const auto chunks = ParseChunks(file);
  // An assertion rather than an expectation, because the lines below index three chunks.
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  const Bytes stream = encode_testing::Inflate(chunks[1].data);
  EXPECT_EQ(FilterBytes(stream, 20, 10), std::vector<uint8_t>(10, 1));
  // Sub of row 0 at distance 1, against the store's bytes.
  const uint8_t* row0 = image->RowPointer(0);
  // Byte 0 of the stream is the filter type, so the pixels of row 0 begin at byte 1. The first
  // pixel has no left neighbour and is stored unchanged.
  EXPECT_EQ(stream[1], row0[0]);
  // The subtraction is done in int and may be negative; the cast brings it back modulo 256, as the
  // filter stores it.
  EXPECT_EQ(stream[2], static_cast<uint8_t>(row0[1] - row0[0]));
}

TEST(EncodeTest, NoneOnlyOrEmptyFiltersWriteTheRowsUnfiltered) {
  // An empty set and a set holding just None must give the same stream, although the first allows
  // no filter at all.
  for (uint8_t filters : {uint8_t{0}, kFilterNone}) {
    SCOPED_TRACE(int{filters});
    auto image = MakeImage(3, 2, 8, 2);
    // The setter takes blue, green, red, and the stream holds red first: 10, 20, 30 is written as
    // 30, 20, 10. Each row takes 1 + 3 * 3 = 10 bytes.
    encode_testing::SetBgr(*image, 0, 0, 10, 20, 30);
    encode_testing::SetBgr(*image, 2, 1, 1, 2, 3);
    image->EncodeFilters = filters;
    const Bytes stream = SavedDataStream(*image);
    EXPECT_EQ(stream, (Bytes{0, 30, 20, 10, 0, 0, 0, 0, 0, 0,  //
                             0, 0,  0,  0,  0, 0, 0, 3, 2, 1}));
  }
}

TEST(EncodeTest, Adam7SkipsPassesWithoutPixels) {
  struct Case {
    const char* name;
    uint32_t width;
    uint32_t height;
    // Counts the filter byte of each pass row. For 8 x 1, passes 1, 2, 4 and 6 have 1, 1, 2 and 4
    // pixels in row 0, which gives 2 + 2 + 3 + 5 = 12 bytes. An empty pass must add nothing, not
    // even a filter byte.
    size_t expected_bytes;
  };
  // 1 x 1: pass 1 only. 1 x 8: passes 1, 3, 5, 7 (1 + 1 + 2 + 4 rows); 2, 4 and
  // 6 start at columns 4, 2 and 1 and are empty.
  const Case cases[] = {
      {"1x1", 1, 1, 2}, {"1x8", 1, 8, 16}, {"8x1", 8, 1, 1 * 2 + 1 * 2 + 1 * 3 + 1 * 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = MakeImage(c.width, c.height, 8, 0);
    image->InterlaceOnSave = 1;
    EXPECT_EQ(SavedDataStream(*image).size(), c.expected_bytes);
  }
}

TEST(EncodeTest, Adam7PacksSubBytePixelsPerPass) {
  // 1-bit, 5 x 1, pixels 1 0 1 1 0: pass 1 has pixel 0, pass 2 pixel 4,
  // pass 4 pixel 2, pass 6 pixels 1 and 3; passes 3, 5 and 7 start below row 0.
  auto bits = MakeImage(5, 1, 1, 3);
  const uint8_t pixels[] = {1, 0, 1, 1, 0};
  for (uint32_t x = 0; x < 5; ++x) encode_testing::SetIndex(*bits, x, 0, pixels[x]);
  bits->InterlaceOnSave = 1;
  bits->EncodeFilters = kFilterNone;
  // Every pass starts on a fresh byte: the four scanlines hold the bits 1, 0, 1 and 01, each moved
  // to the top of its byte and padded with zeros. Pass 6 takes pixels 1 and 3, so 01 becomes 0x40.
  EXPECT_EQ(SavedDataStream(*bits), (Bytes{0, 0x80, 0, 0x00, 0, 0x80, 0, 0x40}));

  // 4-bit, 3 x 2: row 1 is pass 7, two bytes with the last low nibble zero.
  auto nibbles = MakeImage(3, 2, 4, 0);
  // Pixel values are given one per element here; in the stream A and B share a byte and C stands
  // in the high half of the next.
  const uint8_t row1[] = {0xA, 0xB, 0xC};
  for (uint32_t x = 0; x < 3; ++x) encode_testing::SetIndex(*nibbles, x, 1, row1[x]);
  encode_testing::SetIndex(*nibbles, 0, 0, 0x1);
  encode_testing::SetIndex(*nibbles, 1, 0, 0x2);
  encode_testing::SetIndex(*nibbles, 2, 0, 0x3);
  nibbles->InterlaceOnSave = 1;
  nibbles->EncodeFilters = kFilterNone;
  // Pass 1: pixel 0; pass 4: pixel 2; pass 6: pixel 1; pass 7: row 1.
  EXPECT_EQ(SavedDataStream(*nibbles), (Bytes{0, 0x10, 0, 0x30, 0, 0x20, 0, 0xAB, 0xC0}));
}

TEST(EncodeTest, FirstScanlineOfEveryPassIsFilteredAgainstZeros) {
  // Up on the first row of a pass equals the raw bytes.
  auto image = MakeImage(8, 8, 8, 0);
  encode_testing::FillStore(*image, 3);
  image->InterlaceOnSave = 1;
  // With Up alone, any row left over from the pass before would show in the output: byte 3 of the
  // stream would then be pixel 4 minus pixel 0 instead of pixel 4 itself.
  image->EncodeFilters = kFilterUp;
  const Bytes stream = SavedDataStream(*image);
  // Pass 2 (after pass 1's one scanline of 2 bytes): row 0, pixel 4.
  ASSERT_GE(stream.size(), 4u);
  // 2 is the filter type of Up, written in front of each pass scanline.
  EXPECT_EQ(stream[2], 2);
  EXPECT_EQ(stream[3], image->RowPointer(0)[4]);
  // Pass 3: row 4, pixels 0 and 4.
  EXPECT_EQ(stream[4], 2);
  EXPECT_EQ(stream[5], image->RowPointer(4)[0]);
  EXPECT_EQ(stream[6], image->RowPointer(4)[4]);
}

TEST(EncodeTest, GammaMapsColourSamplesOnlyOnBothPaths) {
  struct Format {
    uint8_t color_type;
    bool mapped;
  };
  for (const Format f :
       {Format{0, false}, Format{3, false}, Format{4, false}, Format{2, true}, Format{6, true}}) {
    for (uint8_t interlace : {0, 1}) {
      SCOPED_TRACE(testing::Message()
                   << "colour type " << int{f.color_type} << " interlace " << int{interlace});
      // A 1 x 1 image has pixels in pass 1 only, so both layouts give one scanline and the same
      // offsets hold for the checks below.
      auto image = MakeImage(1, 1, 8, f.color_type);
      image->InverseGammaLookup = InvertingTable();
      image->InterlaceOnSave = interlace;
      image->EncodeFilters = kFilterNone;
      if (f.color_type == 2 || f.color_type == 6) {
        encode_testing::SetBgr(*image, 0, 0, 10, 20, 30);
      } else {
        encode_testing::SetIndex(*image, 0, 0, 30);
      }
      if (f.color_type == 4 || f.color_type == 6) encode_testing::SetAlpha(*image, 0, 0, 77);
      const Bytes stream = SavedDataStream(*image);
      ASSERT_GE(stream.size(), 2u);
      // Byte 1 is the first sample after the filter type. It is red for types 2 and 6, because 30
      // is the red value passed to the setter, so a mapped sample reads 225.
      EXPECT_EQ(stream[1], f.mapped ? 255 - 30 : 30);
      // Alpha follows one grey sample (1 + 1 = 2) or three colour samples (1 + 3 = 4). Zero means
      // the format has no alpha, which is unambiguous since byte 0 holds the filter type.
      const size_t alpha_at = f.color_type == 4 ? 2 : f.color_type == 6 ? 4 : 0;
      if (alpha_at != 0) {
        ASSERT_GT(stream.size(), alpha_at);
        EXPECT_EQ(stream[alpha_at], 77);
      }
    }
  }
}

TEST(EncodeTest, WriteToLeavesThePayloadAloneAndCanRunAgain) {
  auto image = MakeImage(9, 7, 8, 6);
  encode_testing::FillStore(*image, 5);
  TChunkIDAT& idat = Idat(*image);
  // A payload with a recognisable first byte: the save must take its data from the pixel store and
  // neither use this payload nor replace it.
  idat.ResizePayload(3);
  idat.Payload()[0] = 0x5A;
  const Bytes first = encode_testing::Save(*image);
  const Bytes second = encode_testing::Save(*image);
  // Equal files show that the first save left behind nothing that alters the second, such as a
  // previous scanline or compressor state.
  EXPECT_EQ(first, second);
  EXPECT_EQ(idat.PayloadSize(), 3u);
  EXPECT_EQ(idat.Payload()[0], 0x5A);
}

TEST(EncodeTest, EmptyDimensionsGiveAConsistentDataStream) {
  struct Case {
    uint32_t width;
    uint32_t height;
    uint8_t interlace;
    size_t expected_bytes;
  };
  // Zero width: a filter-type byte per row, no pass has pixels; zero height: no rows.
  for (const Case c : {Case{0, 5, 0, 5}, Case{0, 5, 1, 0}, Case{4, 0, 0, 0}, Case{4, 0, 1, 0}}) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " interlace " << int{c.interlace});
    auto image = MakeImage(c.width, c.height, 8, 6);
    image->InterlaceOnSave = c.interlace;
    EXPECT_EQ(SavedDataStream(*image).size(), c.expected_bytes);
  }
}

// ---------------------------------------------------------------------------
// IDAT framing

std::vector<size_t> IdatSizes(const std::vector<encode_testing::ParsedChunk>& chunks) {
  // Sizes are kept in file order, so callers can treat front() as the first IDAT and back() as the
  // last. The CRC of every IDAT is checked on the way.
  std::vector<size_t> sizes;
  for (const auto& c : chunks) {
    if (c.type != "IDAT") continue;
    EXPECT_TRUE(c.crc_ok) << "IDAT CRC must cover the type and the data";
    sizes.push_back(c.data.size());
  }
  return sizes;
}

TEST(IdatSplitTest, ChunksCarryTheSplitSizeAndTheLastTheRest) {
  // The second value lies above 65535, so it also shows that a chunk can be larger than a 16-bit
  // length allows.
  for (uint32_t split : {65535u, 100000u}) {
    SCOPED_TRACE(split);
    auto image = MakeImage(200, 200, 8, 2);
    encode_testing::FillStore(*image, 7);  // noise: compresses to more than 120000 bytes
    image->SetIdatSplitSize(split);
    const auto chunks = ParseChunks(encode_testing::Save(*image));
    const std::vector<size_t> sizes = IdatSizes(chunks);
    // Needed before back() is read, and it makes sure that the loop below checks at least one full
    // chunk.
    ASSERT_GE(sizes.size(), 2u);
    for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], split);
    // A closing chunk without data would be a sign that the end of the stream was flushed twice or
    // on a full boundary.
    EXPECT_GT(sizes.back(), 0u);
    EXPECT_LE(sizes.back(), split);
    // 200 rows of 1 filter byte and 200 * 3 samples make 120200 bytes, so no byte was lost or
    // repeated where the chunks meet.
    EXPECT_EQ(encode_testing::Inflate(encode_testing::JoinIdat(chunks)).size(), 200u * 601u);
  }
}

TEST(IdatSplitTest, SplitSizeBelowTheMinimumIsStoredAsTheMinimum) {
  auto image = MakeImage(200, 200, 8, 2);
  encode_testing::FillStore(*image, 8);
  image->SetIdatSplitSize(1000);
  // The noise image compresses to more than one minimum chunk, so the first IDAT is full and its
  // size shows the split size in use.
  EXPECT_EQ(IdatSizes(ParseChunks(encode_testing::Save(*image))).front(), 65535u);
}

TEST(IdatSplitTest, HugeSplitSizeGivesOneChunkWithinTheFormatsLimit) {
  auto image = MakeImage(64, 64, 8, 6);
  encode_testing::FillStore(*image, 9);
  // This value would turn into -1 as a signed 32-bit number, the type in which BeginDeflateSession
  // takes the split size. PNG itself limits a chunk to 2^31 - 1 bytes.
  image->SetIdatSplitSize(0xFFFFFFFFu);
  const std::vector<size_t> sizes = IdatSizes(ParseChunks(encode_testing::Save(*image)));
  // The image has 64 * (1 + 64 * 4) = 16448 bytes before compression, far below any split, so a
  // second chunk would mean that the size was misread.
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_LT(sizes[0], size_t{0x7FFFFFFF});
}

// Feeds count incompressible bytes at level 0 through the deflater and
// returns the IDAT data sizes written.
std::vector<size_t> StoredStreamChunks(uint32_t count) {
  TPNGObject image;
  encode_testing::Noise noise(count);
  // The count also seeds the noise, so a given length yields the same bytes on every run.
  Bytes data(count);
  for (uint8_t& b : data) b = noise.Next();
  platform::TMemoryStream out;
  CompressionSession session;
  // The session must be begun before the deflater is built on it, and ended after Finish has
  // written the last data. Level 0 stores the input without compressing it, which makes the stream
  // length depend on the count rather than on the content.
  BeginDeflateSession(out, 0, static_cast<int32_t>(kMinIdatSplitSize), session);
  IdatDeflater deflater(image, session);
  deflater.Feed(data.data(), count);
  deflater.Finish();
  EndDeflateSession(session);
  // The deflater wrote bare IDAT chunks with no PNG signature in front, so parsing starts at
  // offset 0.
  const auto chunks = ParseChunks(out.Bytes(), 0);
  EXPECT_EQ(encode_testing::Inflate(encode_testing::JoinIdat(chunks)), data);
  return IdatSizes(chunks);
}

TEST(IdatSplitTest, StreamOfExactlyKWindowsGivesKFullChunks) {
  for (size_t k : {1u, 2u}) {
    SCOPED_TRACE(k);
    const size_t target = k * kMinIdatSplitSize;
    // Stored blocks add a few bytes per block; the input that lands on the
    // target exactly lies a little below it.
    bool found = false;
    // A zlib stream has a 2-byte header and a 4-byte checksum, and a stored block adds 5 bytes.
    // With a single block, 65524 input bytes would give exactly 65535; further blocks move the
    // matching count lower, which is why a range of lengths is tried.
    for (uint32_t count = static_cast<uint32_t>(target) - 64; count <= target && !found; ++count) {
      const std::vector<size_t> sizes = StoredStreamChunks(count);
      size_t total = 0;
      for (size_t s : sizes) total += s;
      if (total != target) continue;
      found = true;
      // A stream that ends just as the window fills must not be followed by an empty IDAT, nor
      // have its last full chunk left out.
      EXPECT_EQ(sizes, std::vector<size_t>(k, kMinIdatSplitSize));
    }
    // Without this check the test would pass without having compared any chunk sizes.
    EXPECT_TRUE(found) << "no input length gave a stream of exactly " << target << " bytes";
  }
}

TEST(IdatSplitTest, CrcCoversTypeAndDataOnly) {
  platform::TMemoryStream out;
  const uint8_t data[] = {1, 2, 3};
  WriteIdatChunk(out, data, 3);
  // Length 3, "IDAT", the data, CRC-32 of "IDAT" 01 02 03.
  const Bytes expected_head = {0, 0, 0, 3, 'I', 'D', 'A', 'T', 1, 2, 3};
  const Bytes& bytes = out.Bytes();
  // 4 length bytes, 4 type bytes, 3 data bytes and 4 CRC bytes.
  ASSERT_EQ(bytes.size(), 15u);
  EXPECT_TRUE(std::equal(expected_head.begin(), expected_head.end(), bytes.begin()));
  // Starts at offset 4 to leave out the length and spans 4 + 3 = 7 bytes; the stored CRC follows
  // at offset 11, high byte first.
  const uLong crc = crc32(0L, bytes.data() + 4, 7);
  EXPECT_EQ(LoadBigEndian32(bytes.data() + 11), crc);
}

// ---------------------------------------------------------------------------
// Refusals and failures

TEST(EncodeFailureTest, BadSettingsAreRefusedBeforeAnyByteIsWritten) {
  // -2 is zlib's Z_STREAM_ERROR, so a bad setting is reported in the same words as a refusal by
  // zlib itself.
  const std::string stream_error = std::string(msg::kZlibErrorPrefix) + "stream error (-2)";
  struct Case {
    const char* name;
    uint8_t deflate_level;
    uint8_t interlace;
  };
  // Level 255 would be -1 as a signed byte, which zlib takes as a request for its default level;
  // it has to be refused all the same. The interlace cases use level 7, so that interlace is the
  // one bad setting.
  for (const Case c : {Case{"level 10", 10, 0}, Case{"level 255", 255, 1},
                       Case{"interlace 2", 7, 2}, Case{"interlace 255", 7, 255}}) {
    SCOPED_TRACE(c.name);
    auto image = MakeImage(16, 16, 8, 2);
    image->DeflateLevel = c.deflate_level;
    image->InterlaceOnSave = c.interlace;
    platform::TMemoryStream out;
    try {
      // Calls the chunk directly, since a whole save would put the signature and header into the
      // stream first and the size check below could not hold.
      Idat(*image).WriteTo(out);
      ADD_FAILURE() << "expected EPNGZLIBError";
    } catch (const EPNGZLIBError& e) {
      EXPECT_EQ(e.Message(), stream_error);
    }
    EXPECT_EQ(out.Size(), 0);
  }
}

TEST(EncodeFailureTest, HeadersWithoutAWritableStoreAreRefused) {
  struct Case {
    const char* name;
    uint8_t color_type;
    uint8_t bit_depth;
    // Changes the header after the pixel store has been built, so the two disagree. Null where the
    // format itself is the reason for the refusal.
    void (*spoil)(TChunkIHDR&);
  };
  const Case cases[] = {
      {"truecolour at 4 bits", 2, 4, nullptr},
      {"grey+alpha at 4 bits", 4, 4, nullptr},
      {"colour type 5", 5, 8, nullptr},
      {"2-bit not yet turned into 4", 0, 2, nullptr},
      {"fields changed without a rebuild", 0, 8,
       [](TChunkIHDR& h) { h.HeaderFields.ColorType = 6; }},
      {"wider than the store", 0, 8, [](TChunkIHDR& h) { h.HeaderFields.Width = 40; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint8_t interlace : {0, 1}) {
      // A fresh image for each layout, because spoil leaves the header damaged.
      auto image = MakeImage(5, 4, c.bit_depth, c.color_type);
      image->InterlaceOnSave = interlace;
      if (c.spoil) c.spoil(Header(*image));
      platform::TMemoryStream out;
      EXPECT_THROW(Idat(*image).WriteTo(out), EPNGHeaderNotPresent);
      EXPECT_EQ(out.Size(), 0);
    }
  }
}

TEST(EncodeFailureTest, FirstChunkOtherThanTheHeaderIsAnInvalidCast) {
  TPNGObject image;
  // The list takes ownership of the chunk, and the pointer is good for as long as the image lives.
  // With no IHDR added, the IDAT itself is the first chunk, where the writer expects the header.
  auto* idat = &image.ChunkList.Append(std::make_unique<TChunkIDAT>(image));
  platform::TMemoryStream out;
  EXPECT_THROW(idat->WriteTo(out), platform::EInvalidCast);
  EXPECT_EQ(out.Size(), 0);
}

TEST(EncodeFailureTest, WriteFailuresPropagateAndLeaveTheChunkReusable) {
  auto image = MakeImage(200, 200, 8, 2);
  encode_testing::FillStore(*image, 11);
  const Bytes good = encode_testing::Save(*image);
  // Fail in the first IDAT, inside a later one, and on the last CRC.
  for (int64_t limit : {int64_t{40}, int64_t{70000}, static_cast<int64_t>(good.size()) - 16}) {
    SCOPED_TRACE(limit);
    encode_testing::FailingStream out(limit);
    EXPECT_THROW(image->SaveToStream(out), platform::EWriteError);
    EXPECT_LE(out.Size(), limit);
  }
  // The same image must still save byte for byte as before, so a failed write may not leave a
  // half-used compressor or changed pixels behind.
  EXPECT_EQ(encode_testing::Save(*image), good);
}

// ---------------------------------------------------------------------------
// libpng as the independent reader

TEST(EncodeLibpngTest, EveryFormatFilterSetAndInterlaceDecodesToTheStoredPixels) {
  struct Format {
    uint8_t color_type;
    uint8_t bit_depth;
  };
  // Palette at 16 bits is not valid PNG, so libpng cannot judge it.
  const Format formats[] = {{0, 1}, {0, 4},  {0, 8}, {0, 16}, {3, 1}, {3, 4}, {3, 8},
                            {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  const uint8_t filter_sets[] = {kFilterNone,    kFilterSub,   kFilterUp,
                                 kFilterAverage, kFilterPaeth, kAllFilters};
  struct Size {
    uint32_t width;
    uint32_t height;
  };
  // 13 x 11 leaves partly filled bytes at 1 and 4 bits, 1 x 1 and 1 x 9 leave several passes
  // empty, and 70 x 3 has wide rows but no row 4, so pass 3 is empty.
  const Size sizes[] = {{13, 11}, {1, 1}, {1, 9}, {70, 3}};
  for (const Format f : formats) {
    for (const uint8_t filters : filter_sets) {
      for (const uint8_t interlace : {0, 1}) {
        for (const Size size : sizes) {
          SCOPED_TRACE(testing::Message()
                       << "type " << int{f.color_type} << " depth " << int{f.bit_depth}
                       << " filters " << int{filters} << " interlace " << int{interlace} << " "
                       << size.width << "x" << size.height);
          auto image = MakeImage(size.width, size.height, f.bit_depth, f.color_type);
          if (f.color_type == 3) {
            // A full palette, so that every index is valid.
            auto& plte = image->ChunkList.Insert(1, std::make_unique<TChunk>(*image));
            // The palette was inserted at index 1, right behind the header, because PNG requires
            // PLTE to come before the first IDAT.
            plte.ChunkType = kPLTE;
            const uint32_t entries = 1u << f.bit_depth;
            plte.ResizePayload(3 * entries);
            // Up to 3 * 256 = 768 bytes are filled, so the value wraps after 255. The colours
            // themselves are arbitrary.
            for (uint32_t i = 0; i < 3 * entries; ++i) plte.Payload()[i] = uint8_t(i);
          }
          // The seed differs by format, for example 616 for RGBA at 16 bits, so formats do not
          // share one pattern. Smooth content goes with the full filter set, where the encoder has
          // to choose between candidates.
          encode_testing::FillStore(*image, f.color_type * 100u + f.bit_depth,
                                    /*smooth=*/filters == kAllFilters);
          image->InverseGammaLookup = InvertingTable();
          image->EncodeFilters = filters;
          image->InterlaceOnSave = interlace;
          const Bytes file = encode_testing::Save(*image);
          EXPECT_TRUE(encode_testing::LibpngAgrees(*image, file));
        }
      }
    }
  }
}

}  // namespace
}  // namespace png

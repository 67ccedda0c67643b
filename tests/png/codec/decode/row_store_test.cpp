#include "png/codec/decode/row_store.h"

#include <gtest/gtest.h>

#include <array>

#include "png/codec/adam7.h"
#include "png/codec/cpu_features.h"
#include "png/codec/row_formats.h"
#include "tests/png/codec/decode/decode_fixture.h"

namespace png {
namespace {

using decode_testing::Bytes;

std::array<uint8_t, 256> IdentityGamma() {
  std::array<uint8_t, 256> g{};
  for (int i = 0; i < 256; ++i) g[i] = static_cast<uint8_t>(i);
  return g;
}

std::array<uint8_t, 256> InvertingGamma() {
  std::array<uint8_t, 256> g{};
  for (int i = 0; i < 256; ++i) g[i] = static_cast<uint8_t>(255 - i);
  return g;
}

constexpr uint8_t kUntouched = 0xEE;

struct Stored {
  Bytes pixels;
  Bytes alpha;
};

// Runs a non-interlaced routine on a row of width pixels into buffers
// prefilled with a marker, so bytes it must not write stay visible.
Stored RunRow(RowStoreRoutine routine, uint32_t width, uint8_t bit_depth, const Bytes& source,
              const std::array<uint8_t, 256>& gamma, size_t pixel_bytes) {
  RowStoreContext context;
  context.width = width;
  context.scanline_size = static_cast<uint32_t>(source.size());
  context.bit_depth = bit_depth;
  context.gamma = gamma.data();
  Stored out{Bytes(pixel_bytes, kUntouched), Bytes(width + 2, kUntouched)};
  routine(context, source.data(), out.pixels.data(), out.alpha.data());
  return out;
}

TEST(RowStoreTest, WholeByteFormats) {
  const auto identity = IdentityGamma();
  const auto inverting = InvertingGamma();
  const struct {
    const char* name;
    RowStoreRoutine routine;
    uint32_t width;
    uint8_t bit_depth;
    Bytes source;
    const std::array<uint8_t, 256>* gamma;
    Bytes pixels;  // expected, the marker past the pixels
    Bytes alpha;   // expected, the marker past the pixels
  } kCases[] = {
      {"rgb8", StoreRowRGB8, 1, 8, {10, 20, 30}, &identity, {30, 20, 10, kUntouched}, {kUntouched}},
      {"rgb8 gamma",
       StoreRowRGB8,
       1,
       8,
       {10, 20, 30},
       &inverting,
       {225, 235, 245, kUntouched},
       {kUntouched}},
      {"rgb16 high bytes",
       StoreRowRGB16,
       1,
       16,
       {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
       &identity,
       {0x9A, 0x56, 0x12, kUntouched},
       {kUntouched}},
      {"rgba8 alpha never mapped",
       StoreRowRGBA8,
       2,
       8,
       {1, 2, 3, 128, 4, 5, 6, 0},
       &inverting,
       {252, 253, 254, 249, 250, 251, kUntouched},
       {128, 0, kUntouched}},
      {"rgba16",
       StoreRowRGBA16,
       1,
       16,
       {1, 0xFF, 2, 0xFF, 3, 0xFF, 0x80, 0xFF},
       &identity,
       {3, 2, 1, kUntouched},
       {0x80, kUntouched}},
      {"grey alpha 8",
       StoreRowGreyAlpha8,
       2,
       8,
       {7, 200, 9, 100},
       &inverting,
       {7, 9, kUntouched},
       {200, 100, kUntouched}},
      {"grey alpha 16",
       StoreRowGreyAlpha16,
       1,
       16,
       {0xAB, 0xCD, 0x12, 0x34},
       &inverting,
       {0xAB, kUntouched},
       {0x12, kUntouched}},
      {"grey 16",
       StoreRowGrey16,
       3,
       16,
       {1, 9, 2, 9, 3, 9},
       &inverting,
       {1, 2, 3, kUntouched},
       {kUntouched}},
      {"grey 8 copied without gamma",
       StoreRowPacked,
       3,
       8,
       {1, 2, 3},
       &inverting,
       {1, 2, 3, kUntouched},
       {kUntouched}},
      {"palette 4 copied",
       StoreRowPacked,
       3,
       4,
       {0x12, 0x30},
       &inverting,
       {0x12, 0x30, kUntouched},
       {kUntouched}},
      // Levels 3, 2, 1, 0 become nibbles 15, 10, 5, 0.
      {"grey 2 scaled by 5",
       StoreRowGrey2,
       4,
       2,
       {0b11100100},
       &inverting,
       {0xFA, 0x50, kUntouched},
       {kUntouched}},
      {"palette 2 as indices",
       StoreRowPalette2,
       4,
       2,
       {0b11100100},
       &inverting,
       {0x32, 0x10, kUntouched},
       {kUntouched}},
  };
  for (const auto& c : kCases) {
    const Stored out = RunRow(c.routine, c.width, c.bit_depth, c.source, *c.gamma, c.pixels.size());
    EXPECT_EQ(out.pixels, c.pixels) << c.name;
    EXPECT_EQ(Bytes(out.alpha.begin(), out.alpha.begin() + static_cast<long>(c.alpha.size())),
              c.alpha)
        << c.name;
  }
}

TEST(RowStoreTest, TableHasRoutinesExactlyForDecodableFormats) {
  const struct {
    uint8_t color_type, bit_depth;
    bool decodable;
  } kCases[] = {
      {0, 1, true},  {0, 2, true},  {0, 4, true},  {0, 8, true},  {0, 16, true}, {3, 1, true},
      {3, 2, true},  {3, 4, true},  {3, 8, true},  {3, 16, true}, {2, 8, true},  {2, 16, true},
      {4, 8, true},  {4, 16, true}, {6, 8, true},  {6, 16, true}, {0, 3, false}, {0, 32, false},
      {2, 4, false}, {2, 1, false}, {4, 4, false}, {6, 2, false}, {1, 8, false}, {5, 8, false},
      {7, 8, false}, {3, 0, false},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(ChooseRowStore(c.color_type, c.bit_depth) != nullptr, c.decodable)
        << int{c.color_type} << "/" << int{c.bit_depth};
    EXPECT_EQ(ChoosePassRowStore(c.color_type, c.bit_depth) != nullptr, c.decodable)
        << int{c.color_type} << "/" << int{c.bit_depth};
  }
  EXPECT_EQ(ChooseRowStore(0, 2), StoreRowGrey2);
  EXPECT_EQ(ChooseRowStore(3, 2), StoreRowPalette2);
  EXPECT_EQ(ChooseRowStore(3, 16), StoreRowGrey16);
  EXPECT_EQ(ChoosePassRowStore(0, 4), StorePassRowPacked);
}

// Store value of pixel x of a packed store row (bits per pixel 1, 4 or 8).
uint8_t PackedAt(const Bytes& row, uint32_t x, uint32_t bits) {
  const uint32_t bit = x * bits;
  return static_cast<uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
}

// Every pass at many widths: the k-th sample lands in column start + k x step,
// every other pixel stays zero.
TEST(RowStoreTest, PackedPassRowsPlaceEachSampleInItsColumn) {
  const struct {
    PassRowStoreRoutine routine;
    uint8_t bit_depth;
    uint32_t store_bits;
    uint8_t scale;
  } kFormats[] = {
      {StorePassRowPacked, 1, 1, 1},   {StorePassRowPacked, 4, 4, 1}, {StorePassRowPacked, 8, 8, 1},
      {StorePassRowPalette2, 2, 4, 1}, {StorePassRowGrey2, 2, 4, 5},
  };
  const auto gamma = InvertingGamma();
  for (const auto& f : kFormats) {
    for (uint32_t width = 1; width <= 19; ++width) {
      for (int pass = 1; pass <= 7; ++pass) {
        const int64_t pass_width = Adam7PassWidth(width, pass);
        if (pass_width == 0) continue;
        std::vector<uint16_t> samples;
        const uint32_t limit = 1u << f.bit_depth;
        for (int64_t k = 0; k < pass_width; ++k)
          samples.push_back(static_cast<uint16_t>((k + 1) % limit));
        // Spare bits of the last source byte are all ones: they must go nowhere.
        Bytes source = decode_testing::PackRow(samples, f.bit_depth);
        const uint32_t used_bits = static_cast<uint32_t>(pass_width) * f.bit_depth;
        if (used_bits % 8 != 0) source.back() |= static_cast<uint8_t>(0xFF >> (used_bits % 8));

        RowStoreContext context;
        context.width = width;
        context.bit_depth = f.bit_depth;
        context.gamma = gamma.data();
        Bytes row((width * f.store_bits + 31) / 32 * 4, 0);
        f.routine(context, pass, source.data(), row.data(), nullptr);

        const Adam7Pass& p = Adam7Passes[static_cast<size_t>(pass - 1)];
        for (uint32_t x = 0; x < row.size() * 8 / f.store_bits; ++x) {
          uint8_t expected = 0;
          if (x < width && x >= p.starting_column && (x - p.starting_column) % p.column_step == 0) {
            expected =
                static_cast<uint8_t>(samples[(x - p.starting_column) / p.column_step] * f.scale);
          }
          ASSERT_EQ(PackedAt(row, x, f.store_bits), expected)
              << "depth " << int{f.bit_depth} << " width " << width << " pass " << pass
              << " column " << x;
        }
      }
    }
  }
}

TEST(RowStoreTest, PassRowEdgeCases) {
  const auto identity = IdentityGamma();
  RowStoreContext context;
  context.gamma = identity.data();

  // Grey 1 bit, width 1, pass 1: only the top bit of the byte is stored.
  context.width = 1;
  context.bit_depth = 1;
  Bytes row(4, 0);
  const uint8_t all_ones = 0xFF;
  StorePassRowPacked(context, 1, &all_ones, row.data(), nullptr);
  EXPECT_EQ(row, (Bytes{0x80, 0, 0, 0}));

  // Palette 4 bits, width 3, pass 6 (column 1): the low nibble of byte 0.
  context.width = 3;
  context.bit_depth = 4;
  row.assign(4, 0);
  const uint8_t sample = 0xA0;
  StorePassRowPacked(context, 6, &sample, row.data(), nullptr);
  EXPECT_EQ(row, (Bytes{0x0A, 0, 0, 0}));
}

TEST(RowStoreTest, WholeBytePassRowsWriteOnlyTheirColumns) {
  const auto inverting = InvertingGamma();
  RowStoreContext context;
  context.gamma = inverting.data();
  context.width = 13;
  context.bit_depth = 8;

  // Pass 2 (column 4, step 8) of width 13 has columns 4 and 12.
  Bytes pixels(3 * 13, kUntouched), alpha(13, kUntouched);
  const Bytes rgba = {1, 2, 3, 40, 4, 5, 6, 50};
  StorePassRowRGBA8(context, 2, rgba.data(), pixels.data(), alpha.data());
  for (uint32_t x = 0; x < 13; ++x) {
    const bool written = x == 4 || x == 12;
    const Bytes got(pixels.begin() + 3 * x, pixels.begin() + 3 * x + 3);
    if (!written) {
      EXPECT_EQ(got, Bytes(3, kUntouched)) << x;
      EXPECT_EQ(alpha[x], kUntouched) << x;
    }
  }
  EXPECT_EQ(Bytes(pixels.begin() + 12, pixels.begin() + 15), (Bytes{252, 253, 254}));
  EXPECT_EQ(Bytes(pixels.begin() + 36, pixels.begin() + 39), (Bytes{249, 250, 251}));
  EXPECT_EQ(alpha[4], 40);
  EXPECT_EQ(alpha[12], 50);

  // Pass 7 (every column) of grey with alpha 16 bits, width 2.
  context.width = 2;
  pixels.assign(3, kUntouched);
  alpha.assign(3, kUntouched);
  const Bytes grey_alpha = {0xAB, 0xCD, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04};
  StorePassRowGreyAlpha16(context, 7, grey_alpha.data(), pixels.data(), alpha.data());
  EXPECT_EQ(pixels, (Bytes{0xAB, 0x01, kUntouched}));
  EXPECT_EQ(alpha, (Bytes{0x12, 0x03, kUntouched}));
}

// A plain reference of the store conversion, pixel by pixel: sample k of
// the source row (PNG order) for channel ch.
uint32_t SampleAt(const Bytes& source, size_t k, int channels, int ch, uint8_t depth) {
  const size_t index = k * static_cast<size_t>(channels) + static_cast<size_t>(ch);
  if (depth == 16) return source[2 * index];  // the high byte
  const size_t bit = index * depth;
  return (source[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

// Expected store after storing the source row into store rows that start as
// pixels and alpha (whole rows when pass is 0).
void ReferenceStore(uint8_t color_type, uint8_t depth, uint32_t width, int pass,
                    const Bytes& source, const std::array<uint8_t, 256>& gamma, Bytes& pixels,
                    Bytes& alpha) {
  const int channels = decode_testing::Channels(color_type);
  const bool colour = color_type == 2 || color_type == 6;
  const bool has_alpha = color_type == 4 || color_type == 6;
  const uint32_t first = pass == 0 ? 0 : Adam7Passes[static_cast<size_t>(pass - 1)].starting_column;
  const uint32_t step = pass == 0 ? 1 : Adam7Passes[static_cast<size_t>(pass - 1)].column_step;
  const bool packed = !colour && !has_alpha && depth < 16;
  // Whole packed rows store every sample position of the scanline, spare
  // ones included; everything else stops at the width.
  const size_t count = packed && pass == 0
                           ? source.size() * 8 / depth
                           : static_cast<size_t>(Adam7PassWidth(width, pass == 0 ? 7 : pass));
  for (size_t k = 0; k < count; ++k) {
    const size_t x = first + k * step;
    if (packed) {
      const uint32_t store_bits = depth == 2 ? 4 : depth;
      uint32_t v = SampleAt(source, k, 1, 0, depth);
      if (depth == 2 && color_type == 0) v *= 5;
      const size_t bit = x * store_bits;
      pixels[bit / 8] = static_cast<uint8_t>(pixels[bit / 8] | (v << (8 - store_bits - bit % 8)));
      continue;
    }
    if (colour) {
      for (int ch = 0; ch < 3; ++ch)
        pixels[3 * x + 2 - static_cast<size_t>(ch)] =
            gamma[SampleAt(source, k, channels, ch, depth)];
    } else {
      pixels[x] = static_cast<uint8_t>(SampleAt(source, k, channels, 0, depth));
    }
    if (has_alpha)
      alpha[x] = static_cast<uint8_t>(SampleAt(source, k, channels, channels - 1, depth));
  }
}

// Every format's routines, whole rows and every pass, against the reference
// on random rows of every width 1 to 67 and a random gamma table.
TEST(RowStoreTest, EveryRoutineMatchesThePlainReference) {
  uint32_t state = 5;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  std::array<uint8_t, 256> gamma{};
  for (auto& g : gamma) g = next();
  for (const SupportedPixelFormat& f : kSupportedPixelFormats) {
    const int channels = decode_testing::Channels(f.color_type);
    const uint32_t store_bits = f.color_type == 2 || f.color_type == 6 ? 24
                                : f.bit_depth == 2                     ? 4
                                : f.bit_depth == 16                    ? 8
                                                                       : f.bit_depth;
    for (uint32_t width = 1; width <= 67; ++width) {
      for (int pass = 0; pass <= 7; ++pass) {
        const int64_t pixels_in_row = pass == 0 ? width : Adam7PassWidth(width, pass);
        if (pixels_in_row == 0) continue;
        const auto bits =
            static_cast<size_t>(pixels_in_row) * static_cast<size_t>(channels) * f.bit_depth;
        Bytes source((bits + 7) / 8);
        for (auto& b : source) b = next();
        // Packed stores start zero (the routines OR into them); the others
        // start with a marker so a stray write shows.
        const uint8_t fill =
            store_bits < 8 || (store_bits == 8 && f.bit_depth < 16 && channels == 1) ? 0
                                                                                     : kUntouched;
        const size_t stride = (size_t{store_bits} * width + 31) / 32 * 4;
        Bytes want_pixels(stride, fill), want_alpha(width, kUntouched);
        ReferenceStore(f.color_type, f.bit_depth, width, pass, source, gamma, want_pixels,
                       want_alpha);

        RowStoreContext context;
        context.width = width;
        context.scanline_size = static_cast<uint32_t>(source.size());
        context.bit_depth = f.bit_depth;
        context.gamma = gamma.data();
        Bytes pixels(stride, fill), alpha(width, kUntouched);
        if (pass == 0) {
          ChooseRowStore(f.color_type, f.bit_depth)(context, source.data(), pixels.data(),
                                                    alpha.data());
        } else {
          ChoosePassRowStore(f.color_type, f.bit_depth)(context, pass, source.data(), pixels.data(),
                                                        alpha.data());
        }
        ASSERT_EQ(pixels, want_pixels) << int{f.color_type} << "/" << int{f.bit_depth} << " width "
                                       << width << " pass " << pass;
        ASSERT_EQ(alpha, want_alpha) << int{f.color_type} << "/" << int{f.bit_depth} << " width "
                                     << width << " pass " << pass;
      }
    }
  }
}

// The whole-row and Adam7 routines of every vector level this CPU runs
// against the scalar ones, for every format, with the identity gamma table
// (which lets truecolour rows be shuffled) and a mapping one, on random rows
// of every width 1 to 67, a few wider ones (past whole blocks of the widest
// registers) and every pass. Buffers are exactly as large as the routine may
// touch (whole rows of 2-bit samples: two bytes a source byte), and start
// random, as a store holding other passes' pixels does: a pass routine must
// keep every byte outside its columns. Pass rows packed below 8 bits start
// zero, as the store does (they OR their samples in).
TEST(RowStoreTest, VectorRoutinesMatchTheScalarOnes) {
  uint32_t state = 9;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return static_cast<uint8_t>(state >> 16);
  };
  const auto identity = IdentityGamma();
  const auto inverting = InvertingGamma();
  ASSERT_TRUE(IsIdentityGamma(identity.data()));
  ASSERT_FALSE(IsIdentityGamma(inverting.data()));
  std::vector<uint32_t> widths;
  for (uint32_t width = 1; width <= 67; ++width) widths.push_back(width);
  for (uint32_t width : {95u, 96u, 97u, 127u, 128u, 131u, 200u, 257u}) widths.push_back(width);
  int vector_routines = 0;
  for (auto l = static_cast<int>(SimdLevel::Sse2); l <= static_cast<int>(DetectedSimdLevel());
       ++l) {
    const auto level = static_cast<SimdLevel>(l);
    for (const SupportedPixelFormat& f : kSupportedPixelFormats) {
      for (const auto* gamma : {&identity, &inverting}) {
        const bool is_identity = gamma == &identity;
        const RowStoreRoutine scalar_row = ChooseRowStore(f.color_type, f.bit_depth);
        const PassRowStoreRoutine scalar_pass = ChoosePassRowStore(f.color_type, f.bit_depth);
        const RowStoreRoutine row = RowStoreFor(level, f.color_type, f.bit_depth, is_identity);
        const PassRowStoreRoutine pass_row =
            PassRowStoreFor(level, f.color_type, f.bit_depth, is_identity);
        ASSERT_NE(row, nullptr);
        ASSERT_NE(pass_row, nullptr);
        if (row == scalar_row && pass_row == scalar_pass) continue;
        ++vector_routines;
        const int channels = decode_testing::Channels(f.color_type);
        const bool packed = LayoutOf(*FindRowFormat(f.color_type, f.bit_depth)).packed;
        const size_t pixel_bits = f.color_type == 2 || f.color_type == 6 ? 24
                                  : f.bit_depth == 2                     ? 4
                                  : f.bit_depth == 1                     ? 1
                                  : f.bit_depth == 4                     ? 4
                                                                         : 8;
        for (uint32_t width : widths) {
          for (int pass = 0; pass <= 7; ++pass) {
            const int64_t pixels_in_row = pass == 0 ? width : Adam7PassWidth(width, pass);
            if (pixels_in_row == 0) continue;
            Bytes source(
                (static_cast<size_t>(pixels_in_row) * static_cast<size_t>(channels) * f.bit_depth +
                 7) /
                8);
            for (auto& b : source) b = next();
            RowStoreContext context;
            context.width = width;
            context.scanline_size = static_cast<uint32_t>(source.size());
            context.bit_depth = f.bit_depth;
            context.gamma = gamma->data();
            const size_t pixel_bytes = packed && pass == 0 && f.bit_depth == 2
                                           ? 2 * source.size()
                                           : (pixel_bits * width + 7) / 8;
            Bytes want_pixels(pixel_bytes), want_alpha(width);
            for (auto& b : want_pixels) b = packed && pass != 0 && f.bit_depth < 8 ? 0 : next();
            for (auto& b : want_alpha) b = next();
            Bytes pixels = want_pixels, alpha = want_alpha;
            if (pass == 0) {
              scalar_row(context, source.data(), want_pixels.data(), want_alpha.data());
              row(context, source.data(), pixels.data(), alpha.data());
            } else {
              scalar_pass(context, pass, source.data(), want_pixels.data(), want_alpha.data());
              pass_row(context, pass, source.data(), pixels.data(), alpha.data());
            }
            ASSERT_EQ(pixels, want_pixels)
                << SimdLevelName(level) << " " << int{f.color_type} << "/" << int{f.bit_depth}
                << " width " << width << " pass " << pass;
            ASSERT_EQ(alpha, want_alpha)
                << SimdLevelName(level) << " " << int{f.color_type} << "/" << int{f.bit_depth}
                << " width " << width << " pass " << pass;
          }
        }
      }
    }
  }
#if defined(__x86_64__)
  EXPECT_GT(vector_routines, 0);  // SSE2 is part of the architecture
#endif
  // A mapping table keeps truecolour rows on the scalar routines.
  EXPECT_EQ(RowStoreFor(DetectedSimdLevel(), 2, 8, false), ChooseRowStore(2, 8));
  EXPECT_EQ(PassRowStoreFor(DetectedSimdLevel(), 6, 8, false), ChoosePassRowStore(6, 8));
}

}  // namespace
}  // namespace png

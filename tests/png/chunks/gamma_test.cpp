// The gAMA chunk: its value, the tables it builds, and the malformed payloads
// that must leave the tables alone.
#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "png/chunks/gama_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/errors.h"
#include "tests/png/chunks/chunk_fixture.h"

namespace {

using chunk_testing::Bytes;
using chunk_testing::Feed;
using chunk_testing::ImageWithHeader;
using chunk_testing::PayloadOf;
using chunk_testing::Written;
using png::TChunkgAMA;

Bytes BigEndian(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

std::array<uint8_t, 256> Identity() {
  std::array<uint8_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i);
  return table;
}

TEST(GammaChunkTest, NewChunkHoldsValueOne) {
  ImageWithHeader fixture(2);
  auto& gamma = fixture.Add<TChunkgAMA>();
  EXPECT_EQ(gamma.GammaValue(), 1u);
  EXPECT_EQ(Written(gamma).second, testing_support::Chunk("gAMA", {0, 0, 0, 1}));
}

TEST(GammaChunkTest, GammaOneGivesTheDocumentedTables) {
  ImageWithHeader fixture(2);
  auto& gamma = fixture.Add<TChunkgAMA>();
  ASSERT_TRUE(Feed(gamma, "gAMA", BigEndian(100000)));
  EXPECT_EQ(gamma.GammaValue(), 100000u);

  const auto& lookup = fixture.image.GammaLookup;
  const auto& inverse = fixture.image.InverseGammaLookup;
  const std::vector<std::pair<int, int>> expected = {
      {0, 0}, {1, 21}, {2, 28}, {64, 136}, {128, 186}, {200, 228}, {254, 255}, {255, 255}};
  for (const auto& [level, value] : expected) EXPECT_EQ(lookup[level], value) << "level " << level;
  for (int i = 1; i < 256; ++i) EXPECT_GE(lookup[i], lookup[i - 1]) << "monotonic at " << i;

  EXPECT_EQ(inverse[21], 1);
  EXPECT_EQ(inverse[28], 2);
  EXPECT_EQ(inverse[255], 255);  // 254 and 255 both map there; the later wins
  for (int i = 1; i <= 20; ++i) EXPECT_EQ(inverse[i], i) << "unmapped entry " << i;
  // Scattered in ascending order: each mapped entry holds the highest level mapping to it.
  for (int i = 0; i < 256; ++i) {
    EXPECT_GE(inverse[lookup[i]], i);
    EXPECT_EQ(lookup[inverse[lookup[i]]], lookup[i]);
  }
}

TEST(GammaChunkTest, ValuesThatLeaveTheTablesAsTheyWere) {
  // 45455 is the identity exponent; 0 and malformed payloads keep what is there.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"45455", BigEndian(45455)}, {"value 0", BigEndian(0)},          {"empty payload", {}},
      {"3 bytes", {0, 1, 0x86}},   {"5 bytes", {0, 1, 0x86, 0xA0, 0}}, {"8 bytes", Bytes(8, 0)}};
  for (const auto& [name, payload] : cases) {
    SCOPED_TRACE(name);
    ImageWithHeader fixture(2);
    auto& gamma = fixture.Add<TChunkgAMA>();
    ASSERT_TRUE(Feed(gamma, "gAMA", payload));
    EXPECT_EQ(fixture.image.GammaLookup, Identity());
    EXPECT_EQ(fixture.image.InverseGammaLookup, Identity());
  }
}

TEST(GammaChunkTest, ZeroAfterAnEarlierGammaKeepsItsTables) {
  ImageWithHeader fixture(2);
  ASSERT_TRUE(Feed(fixture.Add<TChunkgAMA>(), "gAMA", BigEndian(100000)));
  const auto lookup = fixture.image.GammaLookup;
  const auto inverse = fixture.image.InverseGammaLookup;
  ASSERT_TRUE(Feed(fixture.Add<TChunkgAMA>(), "gAMA", BigEndian(0)));
  ASSERT_TRUE(Feed(fixture.Add<TChunkgAMA>(), "gAMA", {1, 2}));
  EXPECT_EQ(fixture.image.GammaLookup, lookup);
  EXPECT_EQ(fixture.image.InverseGammaLookup, inverse);
}

TEST(GammaChunkTest, MalformedPayloadReportsOneFromThenOn) {
  ImageWithHeader fixture(2);
  auto& gamma = fixture.Add<TChunkgAMA>();
  ASSERT_TRUE(Feed(gamma, "gAMA", {0xAB, 0xCD}));
  EXPECT_EQ(PayloadOf(gamma), (Bytes{0xAB, 0xCD}));  // a save before any query keeps it as read
  EXPECT_EQ(gamma.GammaValue(), 1u);
  EXPECT_EQ(gamma.GammaValue(), 1u);  // the payload now agrees with the value
  EXPECT_EQ(PayloadOf(gamma), (Bytes{0, 0, 0, 1}));
}

TEST(GammaChunkTest, TinyValueMapsAllButWhiteToBlack) {
  // A well-formed value of 1 is honoured: exponent 1 / (0.00001 x 2.2).
  ImageWithHeader fixture(2);
  ASSERT_TRUE(Feed(fixture.Add<TChunkgAMA>(), "gAMA", BigEndian(1)));
  for (int i = 0; i < 255; ++i) EXPECT_EQ(fixture.image.GammaLookup[i], 0) << i;
  EXPECT_EQ(fixture.image.GammaLookup[255], 255);
  EXPECT_EQ(fixture.image.InverseGammaLookup[0], 254);
  EXPECT_EQ(fixture.image.InverseGammaLookup[255], 255);
  EXPECT_EQ(fixture.image.InverseGammaLookup[1], 1);
}

TEST(GammaChunkTest, SetAndCopyMoveTheValueNotTheTables) {
  ImageWithHeader fixture(2);
  auto& gamma = fixture.Add<TChunkgAMA>();
  ASSERT_TRUE(Feed(gamma, "gAMA", BigEndian(100000)));
  const auto lookup = fixture.image.GammaLookup;

  gamma.SetGammaValue(45455);
  EXPECT_EQ(Written(gamma).second, testing_support::Chunk("gAMA", BigEndian(45455)));
  EXPECT_EQ(fixture.image.GammaLookup, lookup);

  ImageWithHeader other(2);
  auto& copy = other.Add<TChunkgAMA>();
  copy.CopyFrom(gamma);
  EXPECT_EQ(copy.GammaValue(), 45455u);
  EXPECT_EQ(other.image.GammaLookup, Identity());

  png::TChunkPLTE palette(fixture.image);
  try {
    copy.CopyFrom(palette);
    FAIL() << "copy from another class succeeded";
  } catch (const png::EPngError& e) {
    EXPECT_EQ(e.Message(), png::msg::kIncompatibleChunks);
  }
  EXPECT_EQ(copy.GammaValue(), 45455u);
}

TEST(GammaChunkTest, GammaPowerEdges) {
  EXPECT_EQ(TChunkgAMA::GammaPower(0.0L, 0.0L), 1.0L);
  EXPECT_EQ(TChunkgAMA::GammaPower(0.5L, 0.0L), 1.0L);
  EXPECT_EQ(TChunkgAMA::GammaPower(0.0L, 2.0L), 0.0L);
  EXPECT_NEAR(static_cast<double>(TChunkgAMA::GammaPower(0.25L, 0.5L)), 0.5, 1e-15);
  EXPECT_NEAR(static_cast<double>(TChunkgAMA::GammaPower(1.0L, 7.0L)), 1.0, 1e-15);
}

}  // namespace

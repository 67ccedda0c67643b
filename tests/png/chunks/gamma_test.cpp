// The gAMA chunk: its value, the tables it builds (bit for bit those of the
// extended-precision form), and the malformed payloads that must leave the
// tables alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "png/chunks/gama_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/errors.h"
#include "support/shared_data.h"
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

using Table = std::array<uint8_t, 256>;

// ln(i / 255) in extended precision; taking it from a table gives the same
// bits as working it out for every entry.
const std::array<long double, 256>& ExtendedLevelLogs() {
  static const std::array<long double, 256> logs = [] {
    std::array<long double, 256> table{};
    for (int i = 1; i < 256; ++i) table[i] = std::log(static_cast<long double>(i) / 255.0L);
    return table;
  }();
  return logs;
}

// The tables as built wholly in extended precision, starting from the
// identity a load starts from: the reference the library must match.
void ExtendedTables(uint32_t value, Table& lookup, Table& inverse) {
  lookup = Identity();
  inverse = Identity();
  const auto& logs = ExtendedLevelLogs();
  const long double exponent = 1.0L / ((static_cast<long double>(value) / 100000.0L) * 2.2L);
  for (int i = 0; i < 256; ++i) {
    const long double level = i == 0 ? 0.0L : std::exp(exponent * logs[i]) * 255.0L;
    const long double rounded = std::nearbyint(level);
    const auto g = static_cast<uint8_t>(rounded < 0.0L ? 0 : rounded > 255.0L ? 255 : rounded);
    lookup[i] = g;
    inverse[g] = static_cast<uint8_t>(i);
  }
}

// The values whose library tables differ from the reference, on up to four threads.
std::vector<uint32_t> ValuesDifferingFromExtended(const std::vector<uint32_t>& values) {
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::vector<std::vector<uint32_t>> differing(threads);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      Table lookup, inverse, want_lookup, want_inverse;
      for (size_t k = t; k < values.size(); k += threads) {
        lookup = Identity();
        inverse = Identity();
        TChunkgAMA::FillGammaTables(values[k], lookup, inverse);
        ExtendedTables(values[k], want_lookup, want_inverse);
        if (lookup != want_lookup || inverse != want_inverse) differing[t].push_back(values[k]);
      }
    });
  }
  for (auto& worker : workers) worker.join();
  std::vector<uint32_t> all;
  for (const auto& part : differing) all.insert(all.end(), part.begin(), part.end());
  std::sort(all.begin(), all.end());
  return all;
}

// Every value a well-formed gAMA chunk holds in the files under dir, found by
// a byte search so that chunks in damaged files count too.
void CollectGammaValues(const std::string& dir, std::set<uint32_t>& values) {
  static const char kTag[] = {0, 0, 0, 4, 'g', 'A', 'M', 'A'};
  std::error_code ec;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (size_t at = bytes.find(kTag, 0, sizeof kTag); at != std::string::npos;
         at = bytes.find(kTag, at + 1, sizeof kTag)) {
      if (at + sizeof kTag + 4 > bytes.size()) break;
      const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at + sizeof kTag);
      values.insert(static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                    static_cast<uint32_t>(p[2]) << 8 | p[3]);
    }
  }
}

TEST(GammaTablesTest, EveryValueOfTheCorporaMatchesExtendedPrecision) {
  REQUIRE_SHARED_DIR("pngsuite");
  REQUIRE_SHARED_DIR("corpus");
  std::set<uint32_t> found;
  CollectGammaValues(testing_support::SharedDir() + "/pngsuite", found);
  CollectGammaValues(testing_support::SharedDir() + "/corpus", found);
  found.erase(0);  // leaves the tables alone (tested above)
  ASSERT_GE(found.size(), 10u) << "the gAMA scan found too few values to mean anything";
  EXPECT_TRUE(found.count(45455) && found.count(100000));
  const std::vector<uint32_t> values(found.begin(), found.end());
  EXPECT_EQ(ValuesDifferingFromExtended(values), std::vector<uint32_t>{});
}

TEST(GammaTablesTest, SweepOfAMillionValuesMatchesExtendedPrecision) {
  std::vector<uint32_t> values;
  // Dense through the common values 45455, 50000, 100000 and 220000 and
  // everything below them...
  for (uint32_t v = 1; v <= 240000; ++v) values.push_back(v);
  // ...then evenly over the rest of the 32-bit range, its top included.
  const uint64_t first = 240001, last = 0xFFFFFFFFu, spread = 1000000 - values.size();
  for (uint64_t k = 0; k < spread; ++k) {
    values.push_back(static_cast<uint32_t>(first + k * (last - first) / (spread - 1)));
  }
  EXPECT_EQ(ValuesDifferingFromExtended(values), std::vector<uint32_t>{});
}

TEST(GammaTablesTest, AnEntryNearARoundingBoundaryRoundsAsExtendedPrecisionDoes) {
  // Level 179 of 1632650 is 252.50000000008 in both precisions: too close to
  // the boundary for the fast build to round alone.
  const long double exponent = 1.0L / ((1632650.0L / 100000.0L) * 2.2L);
  const long double level = std::exp(exponent * std::log(179.0L / 255.0L)) * 255.0L;
  ASSERT_LT(std::fabs(static_cast<double>(level - 252.5L)), 1e-9);
  EXPECT_EQ(TChunkgAMA::ExtendedGammaLevel(1632650, 179), 253);
  Table lookup = Identity(), inverse = Identity();
  TChunkgAMA::FillGammaTables(1632650, lookup, inverse);
  EXPECT_EQ(lookup[179], 253);
}

}  // namespace

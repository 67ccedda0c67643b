#include "png/codec/decode/unfilter.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "png/codec/cpu_features.h"
#include "tests/png/codec/decode/decode_fixture.h"

namespace png {
namespace {

using decode_testing::Bytes;

TEST(PaethNeighbourTest, TiesGoLeftThenUp) {
  const struct {
    uint8_t left, up, upper_left, expected;
  } kCases[] = {
      {10, 20, 15, 15},  // pc = 0 is smallest
      {7, 7, 7, 7},      // all equal: left
      {10, 40, 20, 40},  // pb = pc = 10 < pa = 20: up
      {0, 0, 255, 0},    // pa = pb = 255, pc = 510: left
      {255, 0, 0, 255},  // pa = 0: left
      {0, 255, 0, 255},  // pb = 0 < pa: up
      {100, 200, 255, 100},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(PaethNeighbour(c.left, c.up, c.upper_left), c.expected)
        << int{c.left} << " " << int{c.up} << " " << int{c.upper_left};
  }
}

TEST(PaethNeighbourTest, MatchesTheStandardFormulation) {
  for (int a = 0; a < 256; a += 3) {
    for (int b = 0; b < 256; b += 5) {
      for (int c = 0; c < 256; c += 7) {
        ASSERT_EQ(PaethNeighbour(static_cast<uint8_t>(a), static_cast<uint8_t>(b),
                                 static_cast<uint8_t>(c)),
                  decode_testing::ReferencePaeth(a, b, c))
            << a << " " << b << " " << c;
      }
    }
  }
}

TEST(UnfilterScanlineTest, GoldenRows) {
  const struct {
    const char* name;
    uint8_t type;
    size_t distance;
    Bytes row, prior, expected;
  } kCases[] = {
      {"sub leaves the first pixel",
       1,
       3,
       {1, 2, 3, 4, 5, 6},
       {9, 9, 9, 9, 9, 9},
       {1, 2, 3, 5, 7, 9}},
      {"sub wraps", 1, 1, {200, 100}, {0, 0}, {200, 44}},
      {"up", 2, 1, {1, 2, 3}, {10, 20, 250}, {11, 22, 253}},
      {"up wraps", 2, 2, {200, 0}, {100, 7}, {44, 7}},
      {"average", 3, 1, {10, 20, 30}, {4, 8, 12}, {12, 30, 51}},
      {"average first pixel", 3, 2, {1, 1, 1, 1}, {255, 3, 0, 0}, {128, 2, 65, 2}},
      {"paeth", 4, 1, {1, 1, 1}, {10, 20, 30}, {11, 21, 31}},
      {"paeth first pixel is up", 4, 3, {5, 5, 5}, {1, 2, 3}, {6, 7, 8}},
      {"none", 0, 1, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}},
      {"type 5 is used as it is", 5, 1, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}},
      {"type 7 is used as it is", 7, 1, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}},
      {"type 255 is used as it is", 255, 1, {1, 2, 3}, {9, 9, 9}, {1, 2, 3}},
      {"distance beyond the row", 3, 8, {10, 10}, {20, 40}, {20, 30}},
  };
  for (const auto& c : kCases) {
    Bytes row = c.row;
    UnfilterScanline(c.type, row.data(), c.prior.data(), row.size(), c.distance);
    EXPECT_EQ(row, c.expected) << c.name;
  }
}

// The kernel tables under test, each built for one distance.
struct KernelTable {
  const char* name;
  UnfilterKernels (*make)(size_t distance);
};

constexpr KernelTable kKernelTables[] = {
    {"general", &GeneralUnfilterKernels},
    {"scalar", &ScalarUnfilterKernels},
    {"selected", [](size_t distance) { return SelectUnfilterKernels(distance); }},
};

Bytes RandomBytes(size_t size, uint32_t& state) {
  Bytes out(size);
  for (auto& b : out) {
    state = state * 1103515245u + 12345u;
    b = static_cast<uint8_t>(state >> 16);
  }
  return out;
}

// Every filter against every filter distance: 240 bytes is a multiple of
// each distance, so the last pixel is whole.
TEST(UnfilterScanlineTest, UndoesEveryFilterAtEveryDistance) {
  uint32_t state = 7;
  const Bytes row = RandomBytes(240, state);
  const Bytes prior = RandomBytes(240, state);
  const Bytes zero(row.size(), 0);
  for (const KernelTable& table : kKernelTables) {
    for (size_t distance : {1, 2, 3, 4, 6, 8}) {
      const UnfilterKernels kernels = table.make(distance);
      for (uint8_t type = 0; type <= 4; ++type) {
        for (const Bytes* above : std::initializer_list<const Bytes*>{&prior, &zero}) {
          Bytes filtered = decode_testing::FilterRow(type, row, *above, distance);
          ASSERT_EQ(filtered[0], type);
          kernels.Run(type, filtered.data() + 1, above->data(), row.size());
          EXPECT_EQ(Bytes(filtered.begin() + 1, filtered.end()), row)
              << table.name << " type " << int{type} << " distance " << distance
              << (above == &zero ? " zero prior" : "");
        }
      }
    }
  }
}

// Every vector level this CPU runs, the lowest first.
std::vector<SimdLevel> LevelsThisCpuRuns() {
  std::vector<SimdLevel> levels;
  for (auto l = static_cast<int>(kLowestSimdLevel); l <= static_cast<int>(DetectedSimdLevel()); ++l)
    levels.push_back(static_cast<SimdLevel>(l));
  return levels;
}

// Every kernel against its reference on random rows of every width 1 to 67
// pixels at every distance, and every size between (a last pixel cut
// short): the fixed-distance scalar kernels against the plain general loop,
// the kernels of every vector level this CPU runs against the scalar ones.
// Rows are exactly their size, so the sanitizer build sees any access past
// the end.
TEST(UnfilterKernelsTest, EveryKernelMatchesItsReference) {
  uint32_t state = 11;
  for (size_t distance = 1; distance <= 8; ++distance) {
    const UnfilterKernels general = GeneralUnfilterKernels(distance);
    const UnfilterKernels scalar = ScalarUnfilterKernels(distance);
    std::vector<std::pair<std::string, UnfilterKernels>> tables = {{"scalar", scalar}};
    for (SimdLevel level : LevelsThisCpuRuns())
      tables.emplace_back(SimdLevelName(level), UnfilterKernelsFor(level, distance));
    tables.emplace_back("selected", SelectUnfilterKernels(distance));
    for (const auto& [name, kernels] : tables) {
      ASSERT_EQ(kernels.distance, distance) << name;
      const UnfilterKernels& reference = name == "scalar" ? general : scalar;
      for (size_t size = 1; size <= 67 * distance; ++size) {
        const Bytes row = RandomBytes(size, state);
        const Bytes prior = RandomBytes(size, state);
        for (uint8_t type = 0; type <= 5; ++type) {
          Bytes want = row;
          Bytes got = row;
          reference.Run(type, want.data(), prior.data(), size);
          kernels.Run(type, got.data(), prior.data(), size);
          ASSERT_EQ(got, want) << name << " type " << int{type} << " distance " << distance
                               << " size " << size;
        }
      }
    }
  }
}

// Paeth at distance 1 for every left, up and upper-left byte: the kernels
// that work the predictor out ahead of the serial pass take it apart by
// cases, so random rows could miss a boundary. The prior row alternates
// upper-left and up; the row sweeps every left value at every other byte.
TEST(UnfilterKernelsTest, PaethAtDistanceOneMatchesOnEveryNeighbourTriple) {
  std::vector<std::pair<std::string, UnfilterKernels>> tables = {
      {"scalar", ScalarUnfilterKernels(1)}};
  for (SimdLevel level : LevelsThisCpuRuns())
    tables.emplace_back(SimdLevelName(level), UnfilterKernelsFor(level, 1));
  Bytes row(512);
  for (size_t j = 0; j < 256; ++j) {
    row[2 * j] = static_cast<uint8_t>(j);
    row[2 * j + 1] = static_cast<uint8_t>(j * 7 + 3);
  }
  Bytes prior(row.size());
  for (int up = 0; up < 256; ++up) {
    for (int upper_left = 0; upper_left < 256; ++upper_left) {
      for (size_t i = 0; i < prior.size(); i += 2) {
        prior[i] = static_cast<uint8_t>(upper_left);
        prior[i + 1] = static_cast<uint8_t>(up);
      }
      const Bytes filtered = decode_testing::FilterRow(4, row, prior, 1);
      for (const auto& [name, kernels] : tables) {
        Bytes got(filtered.begin() + 1, filtered.end());
        kernels.Run(4, got.data(), prior.data(), got.size());
        ASSERT_EQ(got, row) << name << " up " << up << " upper-left " << upper_left;
      }
    }
  }
}

// Where the x86 kernels undo Paeth on two rows in one pass.
bool HasPaethPairKernel(SimdLevel level, size_t distance) {
#if defined(__x86_64__) || defined(__i386__)
  if (distance == 3 || distance == 4) return level >= SimdLevel::Sse41;
  if (distance == 6 || distance == 8) return level >= SimdLevel::Avx2;
#else
  static_cast<void>(level);
  static_cast<void>(distance);
#endif
  return false;
}

// Two consecutive rows at once, with every pair of filter types (Paeth on
// both goes through the pair kernel where the table has one), against the
// reference undoing one row after the other. Sizes run to 67 pixels and
// every size between, as above.
TEST(UnfilterKernelsTest, TwoRowsMatchOneRowAfterTheOther) {
  uint32_t state = 13;
  for (size_t distance = 1; distance <= 8; ++distance) {
    const UnfilterKernels scalar = ScalarUnfilterKernels(distance);
    EXPECT_EQ(SelectUnfilterKernels(distance).paeth_pair,
              UnfilterKernelsFor(ActiveSimdLevel(), distance).paeth_pair);
    for (SimdLevel level : LevelsThisCpuRuns()) {
      const UnfilterKernels kernels = UnfilterKernelsFor(level, distance);
      const char* name = SimdLevelName(level);
      // So that the pair kernels are what this test runs where they exist.
      ASSERT_EQ(kernels.paeth_pair != nullptr, HasPaethPairKernel(level, distance))
          << name << " distance " << distance;
      for (size_t size = 1; size <= 67 * distance; ++size) {
        const Bytes first = RandomBytes(size, state);
        const Bytes second = RandomBytes(size, state);
        const Bytes prior = RandomBytes(size, state);
        // Paeth on both rows at every size; the other pairs at a few.
        const bool all_pairs = size % 17 == 0 || size <= 2 * distance;
        for (uint8_t type_first = 0; type_first <= 5; ++type_first) {
          for (uint8_t type_second = 0; type_second <= 5; ++type_second) {
            const bool both_paeth = type_first == 4 && type_second == 4;
            if (!both_paeth && !all_pairs) continue;
            Bytes want_first = first, want_second = second;
            scalar.Run(type_first, want_first.data(), prior.data(), size);
            scalar.Run(type_second, want_second.data(), want_first.data(), size);
            Bytes got_first = first, got_second = second;
            kernels.RunTwo(type_first, got_first.data(), type_second, got_second.data(),
                           prior.data(), size);
            ASSERT_EQ(got_first, want_first)
                << name << " types " << int{type_first} << "," << int{type_second} << " distance "
                << distance << " size " << size << " (first row)";
            ASSERT_EQ(got_second, want_second)
                << name << " types " << int{type_first} << "," << int{type_second} << " distance "
                << distance << " size " << size << " (second row)";
          }
        }
      }
    }
  }
}

// Where the four-row Paeth kernel exists; the table must agree.
bool HasPaethQuadKernel(SimdLevel level, size_t distance) {
#if defined(__x86_64__) || defined(__i386__)
  if (distance == 1 || distance == 2) return level >= SimdLevel::Sse41;
  if (distance == 3 || distance == 4) return level >= SimdLevel::Avx2;
#else
  static_cast<void>(level);
  static_cast<void>(distance);
#endif
  return false;
}

// Four consecutive rows at once against four single-row scalar calls, each
// row against the one reconstructed before it: Paeth on all four (the quad
// kernel where the table has one) at every size to 67 pixels, also sizes
// that are not whole pixels, and mixed filter types at a few sizes.
TEST(UnfilterKernelsTest, FourRowsMatchOneRowAfterTheOther) {
  uint32_t state = 29;
  const uint8_t kMixed[][4] = {{4, 4, 4, 1}, {0, 4, 4, 4}, {4, 2, 4, 4}, {4, 4, 3, 4},
                               {1, 2, 3, 4}, {4, 4, 0, 0}, {5, 4, 4, 4}, {2, 2, 2, 2}};
  for (size_t distance = 1; distance <= 8; ++distance) {
    const UnfilterKernels scalar = ScalarUnfilterKernels(distance);
    EXPECT_EQ(SelectUnfilterKernels(distance).paeth_quad,
              UnfilterKernelsFor(ActiveSimdLevel(), distance).paeth_quad);
    for (SimdLevel level : LevelsThisCpuRuns()) {
      const UnfilterKernels kernels = UnfilterKernelsFor(level, distance);
      const char* name = SimdLevelName(level);
      // So that the quad kernels are what this test runs where they exist.
      ASSERT_EQ(kernels.paeth_quad != nullptr, HasPaethQuadKernel(level, distance))
          << name << " distance " << distance;
      for (size_t size = 1; size <= 67 * distance; ++size) {
        Bytes rows[4];
        for (Bytes& row : rows) row = RandomBytes(size, state);
        const Bytes prior = RandomBytes(size, state);
        const bool mixed = size % 13 == 0 || size <= 2 * distance;
        const uint8_t kAllPaeth[4] = {4, 4, 4, 4};
        for (size_t pick = 0; pick <= (mixed ? std::size(kMixed) : 0); ++pick) {
          const uint8_t* types = pick == 0 ? kAllPaeth : kMixed[pick - 1];
          Bytes want[4] = {rows[0], rows[1], rows[2], rows[3]};
          for (size_t r = 0; r < 4; ++r) {
            scalar.Run(types[r], want[r].data(), r == 0 ? prior.data() : want[r - 1].data(), size);
          }
          Bytes got[4] = {rows[0], rows[1], rows[2], rows[3]};
          uint8_t* const pointers[4] = {got[0].data(), got[1].data(), got[2].data(), got[3].data()};
          kernels.RunFour(types, pointers, prior.data(), size);
          for (size_t r = 0; r < 4; ++r) {
            ASSERT_EQ(got[r], want[r])
                << name << " types " << int{types[0]} << int{types[1]} << int{types[2]}
                << int{types[3]} << " distance " << distance << " size " << size << " row " << r;
          }
        }
      }
    }
  }
}

// Rows whose bytes sit at the ends of the range and at Paeth's ties, where a
// vector kernel's 16-bit arithmetic or its comparisons could differ.
TEST(UnfilterKernelsTest, ExtremeBytesMatchTheScalarKernels) {
  const uint8_t kValues[] = {0, 1, 2, 127, 128, 129, 254, 255};
  uint32_t state = 3;
  for (size_t distance : {3, 4, 6, 8}) {
    const UnfilterKernels scalar = ScalarUnfilterKernels(distance);
    for (SimdLevel level : LevelsThisCpuRuns()) {
      const UnfilterKernels kernels = UnfilterKernelsFor(level, distance);
      for (int round = 0; round < 200; ++round) {
        Bytes row(40 * distance), prior(row.size());
        for (size_t i = 0; i < row.size(); ++i) {
          state = state * 1103515245u + 12345u;
          row[i] = kValues[(state >> 16) % 8];
          prior[i] = kValues[(state >> 20) % 8];
        }
        for (uint8_t type = 1; type <= 4; ++type) {
          Bytes want = row;
          Bytes got = row;
          scalar.Run(type, want.data(), prior.data(), row.size());
          kernels.Run(type, got.data(), prior.data(), row.size());
          ASSERT_EQ(got, want) << SimdLevelName(level) << " type " << int{type} << " distance "
                               << distance;
        }
        // Paeth on two rows, the second being the first's prior reversed.
        const Bytes second(prior.rbegin(), prior.rend());
        Bytes want_first = row, want_second = second;
        scalar.RunTwo(4, want_first.data(), 4, want_second.data(), prior.data(), row.size());
        Bytes got_first = row, got_second = second;
        kernels.RunTwo(4, got_first.data(), 4, got_second.data(), prior.data(), row.size());
        ASSERT_EQ(got_first, want_first) << SimdLevelName(level) << " pair distance " << distance;
        ASSERT_EQ(got_second, want_second) << SimdLevelName(level) << " pair distance " << distance;
        // Paeth on four rows: the pair, then both again in the other order.
        Bytes want[4] = {row, second, second, row};
        for (size_t r = 0; r < 4; ++r)
          scalar.Run(4, want[r].data(), r == 0 ? prior.data() : want[r - 1].data(), row.size());
        Bytes got[4] = {row, second, second, row};
        uint8_t* const pointers[4] = {got[0].data(), got[1].data(), got[2].data(), got[3].data()};
        const uint8_t kAllPaeth[4] = {4, 4, 4, 4};
        kernels.RunFour(kAllPaeth, pointers, prior.data(), row.size());
        for (size_t r = 0; r < 4; ++r)
          ASSERT_EQ(got[r], want[r])
              << SimdLevelName(level) << " quad row " << r << " distance " << distance;
      }
    }
  }
}

// A cap limits what selection picks: at Scalar the reference kernels.
TEST(UnfilterKernelsTest, LevelCapSelectsTheScalarKernels) {
  const UnfilterKernels capped = SelectUnfilterKernels(3, SimdLevel::Scalar);
  const UnfilterKernels scalar = ScalarUnfilterKernels(3);
  EXPECT_EQ(capped.by_type, scalar.by_type);
  EXPECT_EQ(ActiveSimdLevel(SimdLevel::Scalar), SimdLevel::Scalar);
  EXPECT_EQ(ActiveSimdLevel(), DetectedSimdLevel());
#if defined(__x86_64__)
  EXPECT_GE(DetectedSimdLevel(), SimdLevel::Sse2);  // part of the architecture
  EXPECT_NE(UnfilterKernelsFor(SimdLevel::Sse2, 3).by_type[4], scalar.by_type[4]);
#endif
}

}  // namespace
}  // namespace png

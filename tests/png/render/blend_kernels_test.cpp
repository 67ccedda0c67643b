// The blend kernels of every level this CPU runs give the scalar kernels'
// bytes, and the scalar kernels give the blend formula.
#include "png/render/blend_kernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using png::BlendKernels;
using png::SimdLevel;

std::vector<SimdLevel> LevelsThisCpuRuns() {
  std::vector<SimdLevel> levels;
  for (auto l = static_cast<int>(png::kLowestSimdLevel);
       l <= static_cast<int>(png::DetectedSimdLevel()); ++l) {
    levels.push_back(static_cast<SimdLevel>(l));
  }
  return levels;
}

struct Rows {
  std::vector<uint8_t> source, alpha, canvas;
};

// Random rows of exactly n pixels, so that the sanitizer build sees a
// kernel's stray access. Alphas favour 0 and 255, where blends are copies.
Rows RandomRows(size_t n, size_t canvas_bytes_per_pixel, std::mt19937& random) {
  std::uniform_int_distribution<int> byte(0, 255), pick(0, 3);
  Rows rows{std::vector<uint8_t>(3 * n), std::vector<uint8_t>(n),
            std::vector<uint8_t>(canvas_bytes_per_pixel * n)};
  for (uint8_t& b : rows.source) b = static_cast<uint8_t>(byte(random));
  for (uint8_t& b : rows.canvas) b = static_cast<uint8_t>(byte(random));
  for (uint8_t& a : rows.alpha) {
    const int p = pick(random);
    a = static_cast<uint8_t>(p == 0 ? 0 : p == 1 ? 255 : byte(random));
  }
  return rows;
}

void ExpectKernelMatchesScalar(png::BlendRowKernel kernel, png::BlendRowKernel reference,
                               size_t canvas_bytes_per_pixel, const std::string& name) {
  std::mt19937 random(20240617);
  std::vector<size_t> widths;
  for (size_t n = 0; n <= 67; ++n) widths.push_back(n);
  widths.insert(widths.end(), {255, 256, 257, 1000});
  for (size_t n : widths) {
    for (int round = 0; round < 4; ++round) {
      const Rows rows = RandomRows(n, canvas_bytes_per_pixel, random);
      std::vector<uint8_t> want = rows.canvas;
      std::vector<uint8_t> got = rows.canvas;
      reference(rows.source.data(), rows.alpha.data(), want.data(), n);
      kernel(rows.source.data(), rows.alpha.data(), got.data(), n);
      ASSERT_EQ(got, want) << name << " width " << n << " round " << round;
    }
  }
}

// The distinct tables of the levels this CPU runs (levels that add no blend
// kernel share their table with the level below).
std::vector<std::pair<std::string, BlendKernels>> DistinctTables() {
  std::vector<std::pair<std::string, BlendKernels>> tables;
  for (SimdLevel level : LevelsThisCpuRuns()) {
    const BlendKernels k = png::BlendKernelsFor(level);
    if (!tables.empty() && tables.back().second.onto24 == k.onto24 &&
        tables.back().second.onto32 == k.onto32) {
      continue;
    }
    tables.emplace_back(png::SimdLevelName(level), k);
  }
  return tables;
}

TEST(BlendKernelsTest, EveryKernelMatchesTheScalarKernel) {
  const BlendKernels scalar = png::ScalarBlendKernels();
  for (const auto& [name, kernels] : DistinctTables()) {
    ExpectKernelMatchesScalar(kernels.onto24, scalar.onto24, 3, name + " onto 24");
    ExpectKernelMatchesScalar(kernels.onto32, scalar.onto32, 4, name + " onto 32");
  }
}

// Every source, alpha and canvas value, through each kernel: one channel of
// each triple, the pixels' other channels carrying the triple turned around
// so that a channel mix-up shows.
TEST(BlendKernelsTest, EveryValueTripleGivesTheFormula) {
  const size_t n = 256 * 256;  // for one source value: every alpha and canvas value
  std::vector<uint8_t> source(3 * n), alpha(n), canvas24(3 * n), canvas32(4 * n);
  std::vector<uint8_t> got24, got32;
  const auto tables = DistinctTables();
  auto canvas_channels = [](size_t i) {
    const auto c = static_cast<uint8_t>(i);
    return std::array<uint8_t, 3>{c, static_cast<uint8_t>(255 - c), static_cast<uint8_t>(c ^ 0xA5)};
  };
  for (uint32_t s = 0; s < 256; ++s) {
    const uint8_t channel_source[3] = {static_cast<uint8_t>(s), static_cast<uint8_t>(255 - s),
                                       static_cast<uint8_t>(s ^ 0x5A)};
    for (size_t i = 0; i < n; ++i) {
      alpha[i] = static_cast<uint8_t>(i >> 8);
      const auto channel_canvas = canvas_channels(i);
      for (size_t k = 0; k < 3; ++k) {
        source[3 * i + k] = channel_source[k];
        canvas24[3 * i + k] = channel_canvas[k];
        canvas32[4 * i + k] = channel_canvas[k];
      }
      canvas32[4 * i + 3] = 0x77;
    }
    for (const auto& [name, kernels] : tables) {
      got24 = canvas24;
      got32 = canvas32;
      kernels.onto24(source.data(), alpha.data(), got24.data(), n);
      kernels.onto32(source.data(), alpha.data(), got32.data(), n);
      for (size_t i = 0; i < n; ++i) {
        const uint32_t a = alpha[i];
        const auto cs = canvas_channels(i);
        for (size_t k = 0; k < 3; ++k) {
          const uint32_t ss = channel_source[k];
          const auto want = static_cast<uint8_t>((ss * a + 255 + (255 - a) * cs[k]) >> 8);
          ASSERT_EQ(got24[3 * i + k], want)
              << name << " onto 24 s " << ss << " a " << a << " c " << int{cs[k]};
          ASSERT_EQ(got32[4 * i + k], want)
              << name << " onto 32 s " << ss << " a " << a << " c " << int{cs[k]};
        }
        ASSERT_EQ(got32[4 * i + 3], 0) << name;
      }
    }
  }
}

}  // namespace

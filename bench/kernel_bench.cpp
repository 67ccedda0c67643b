// Row kernel throughput: every unfilter kernel table (the general loop, the
// fixed-distance scalar kernels, and each vector level this CPU runs) in MB/s
// of row bytes, per filter type and distance; Paeth on two rows at once
// beside one row after the other; the row store of every format per row
// width, Adam7 pass and level; the draw's blend kernels and a whole blended
// draw, general path beside direct; and whole-file decodes of the
// large files of the shared corpus, from memory, in MP/s, with the scalar
// kernels and with the CPU's.
//
//   kernel_bench [kernels|pairs|store|blend|decode ...]   (default: all five)
//
// Every figure is the best of several timed rounds; rows are a few KiB and
// cycle through a small ring, so the kernels run from cache as they do in
// the decoder (one row and the row above).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/best_time.h"
#include "platform/bitmap.h"
#include "platform/stream.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/image.h"
#include "png/pixels.h"

#ifndef KERNEL_BENCH_DECODE_ONLY
#include "png/codec/adam7.h"
#include "png/codec/cpu_features.h"
#include "png/codec/decode/row_store.h"
#include "png/codec/decode/unfilter.h"
#include "png/render/blend_kernels.h"
#include "png/render/draw.h"
#endif

namespace {

using bench::BestSecondsPerCall;

#ifndef KERNEL_BENCH_DECODE_ONLY

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> out(size);
  for (auto& b : out) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

constexpr size_t kRowBytes = 3840 * 3;  // one row of a 4K RGB image
constexpr size_t kRing = 8;

struct NamedTable {
  std::string name;
  png::UnfilterKernels kernels;
};

std::vector<NamedTable> TablesFor(size_t distance) {
  std::vector<NamedTable> tables = {{"general", png::GeneralUnfilterKernels(distance)},
                                    {"scalar", png::ScalarUnfilterKernels(distance)}};
  for (int l = static_cast<int>(png::SimdLevel::Sse2);
       l <= static_cast<int>(png::DetectedSimdLevel()); ++l) {
    const auto level = static_cast<png::SimdLevel>(l);
    tables.push_back({png::SimdLevelName(level), png::UnfilterKernelsFor(level, distance)});
  }
  return tables;
}

void BenchKernels() {
  static const char* const kTypeNames[] = {"none", "sub", "up", "average", "paeth"};
  std::printf("%-8s %-4s %-8s %10s\n", "filter", "bpp", "kernels", "MB/s");
  const std::vector<uint8_t> source = RandomBytes(kRowBytes * kRing, 3);
  std::vector<uint8_t> rows(source.size());
  for (uint8_t type = 1; type <= 4; ++type) {
    for (size_t distance : {1, 2, 3, 4, 6, 8}) {
      for (const NamedTable& table : TablesFor(distance)) {
        size_t next = 1;
        // Each call undoes one row against the one before it in the ring;
        // the ring is refreshed between rounds so values stay random.
        std::memcpy(rows.data(), source.data(), rows.size());
        const double seconds = BestSecondsPerCall([&] {
          uint8_t* row = rows.data() + next * kRowBytes;
          const uint8_t* prior = rows.data() + (next - 1) * kRowBytes;
          table.kernels.Run(type, row, prior, kRowBytes);
          if (++next == kRing) {
            next = 1;
            std::memcpy(rows.data(), source.data(), rows.size());
          }
        });
        std::printf("%-8s %-4zu %-8s %10.0f\n", kTypeNames[type], distance, table.name.c_str(),
                    static_cast<double>(kRowBytes) / seconds / 1e6);
      }
    }
  }
}

// Seconds per call of run(first, prior), which undoes rows_per_call rows
// from first on, the first against prior (the row before it); the ring of
// rows is refilled from the same random bytes once every eight calls.
template <class Run>
double SecondsPerRowGroup(size_t rows_per_call, const Run& run) {
  constexpr size_t kCalls = 8;
  const std::vector<uint8_t> source = RandomBytes(kRowBytes * (1 + kCalls * rows_per_call), 3);
  std::vector<uint8_t> rows(source.size());
  std::memcpy(rows.data(), source.data(), rows.size());
  size_t call = 0;
  return BestSecondsPerCall(
      [&] {
        uint8_t* first = rows.data() + (1 + call * rows_per_call) * kRowBytes;
        run(first, first - kRowBytes);
        if (++call == kCalls) {
          call = 0;
          std::memcpy(rows.data(), source.data(), rows.size());
        }
      },
      1);
}

// Prints the best of seven interleaved rounds of time(plain) and
// time(grouped) in MB/s over rows_per_call rows, and their ratio.
template <class Time>
void PrintGroupRow(size_t distance, const std::string& name, size_t rows_per_call,
                   const png::UnfilterKernels& plain, const png::UnfilterKernels& grouped,
                   const Time& time) {
  double plain_seconds = 1e30;
  double grouped_seconds = 1e30;
  for (int round = 0; round < 7; ++round) {
    plain_seconds = std::min(plain_seconds, time(plain));
    grouped_seconds = std::min(grouped_seconds, time(grouped));
  }
  const double bytes = static_cast<double>(rows_per_call * kRowBytes);
  std::printf("%-10s %-4zu %-8s %10.0f %10.0f %7.2f\n", "paeth", distance, name.c_str(),
              bytes / plain_seconds / 1e6, bytes / grouped_seconds / 1e6,
              plain_seconds / grouped_seconds);
}

// Paeth on two consecutive rows: one row after the other with the level's
// single-row kernel, and in one pass with its pair kernel, in MB/s over
// both rows; the two timings interleaved per round.
void BenchPaethPairs() {
  std::printf("\n%-10s %-4s %-8s %10s %10s %7s\n", "paeth x2", "bpp", "kernels", "one by one",
              "pair", "ratio");
  for (size_t distance : {3, 4, 6, 8}) {
    for (const NamedTable& table : TablesFor(distance)) {
      if (table.kernels.paeth_pair == nullptr) continue;
      png::UnfilterKernels one_by_one = table.kernels;
      one_by_one.paeth_pair = nullptr;
      PrintGroupRow(distance, table.name, 2, one_by_one, table.kernels,
                    [](const png::UnfilterKernels& kernels) {
                      return SecondsPerRowGroup(2, [&](uint8_t* first, const uint8_t* prior) {
                        kernels.RunTwo(4, first, 4, first + kRowBytes, prior, kRowBytes);
                      });
                    });
    }
  }
}

// Paeth on four consecutive rows: two pair calls against one quad call, in
// MB/s over the four rows; the two timings interleaved per round. At 1 byte
// and 2 bytes per pixel, with no pair kernel, the "two pairs" are four
// one-row calls.
void BenchPaethQuads() {
  std::printf("\n%-10s %-4s %-8s %10s %10s %7s\n", "paeth x4", "bpp", "kernels", "two pairs",
              "quad", "ratio");
  for (size_t distance : {1, 2, 3, 4}) {
    for (const NamedTable& table : TablesFor(distance)) {
      if (table.kernels.paeth_quad == nullptr) continue;
      png::UnfilterKernels pairs = table.kernels;
      pairs.paeth_quad = nullptr;
      PrintGroupRow(distance, table.name, 4, pairs, table.kernels,
                    [](const png::UnfilterKernels& kernels) {
                      return SecondsPerRowGroup(4, [&](uint8_t* first, const uint8_t* prior) {
                        static constexpr uint8_t kPaeth[4] = {4, 4, 4, 4};
                        uint8_t* const rows[4] = {first, first + kRowBytes, first + 2 * kRowBytes,
                                                  first + 3 * kRowBytes};
                        kernels.RunFour(kPaeth, rows, prior, kRowBytes);
                      });
                    });
    }
  }
}

// The formats of the row store benchmark: every row conversion, palette
// and grey apart where their routines differ.
struct StoreFormat {
  const char* name;
  uint8_t color_type;
  uint8_t bit_depth;
};

constexpr StoreFormat kStoreFormats[] = {
    {"grey1", 0, 1},  {"grey2", 0, 2},   {"pal2", 3, 2},  {"pal4", 3, 4},
    {"index8", 3, 8}, {"grey16", 0, 16}, {"ga8", 4, 8},   {"ga16", 4, 16},
    {"rgb8", 2, 8},   {"rgb16", 2, 16},  {"rgba8", 6, 8}, {"rgba16", 6, 16},
};

bool IsTruecolour(const StoreFormat& f) {
  return f.color_type == 2 || f.color_type == 6;
}

// PNG row bytes of n pixels of the format.
size_t SourceBytes(const StoreFormat& f, uint32_t n) {
  const size_t channels = f.color_type == 2 ? 3 : f.color_type == 4 ? 2 : f.color_type == 6 ? 4 : 1;
  return (size_t{n} * channels * f.bit_depth + 7) / 8;
}

// The levels this CPU runs, Scalar first.
std::vector<png::SimdLevel> RunnableLevels() {
  std::vector<png::SimdLevel> levels;
  for (int l = 0; l <= static_cast<int>(png::DetectedSimdLevel()); ++l)
    levels.push_back(static_cast<png::SimdLevel>(l));
  return levels;
}

void PrintLevelHeader(const char* first, const char* second) {
  std::printf("\n%-10s %-6s %-9s", first, second, "gamma");
  for (png::SimdLevel level : RunnableLevels()) std::printf(" %8s", png::SimdLevelName(level));
  std::printf("   (MP/s)\n");
}

// The row store per format, row width and vector level, in megapixels per
// second: whole rows at icon, thumbnail and chart widths, then every Adam7
// pass of a wide row. Truecolour rows run with a mapping gamma table and with
// the identity (which lets them be shuffled); the other formats never map.
void BenchStore() {
  std::array<uint8_t, 256> identity{};
  std::array<uint8_t, 256> mapped{};
  for (int i = 0; i < 256; ++i) {
    identity[i] = static_cast<uint8_t>(i);
    mapped[i] = static_cast<uint8_t>(255 - i);
  }
  // Rows per clock reading: a 44-pixel row takes less time than reading the clock.
  constexpr int kCallsPerRound = 64;
  // Pixel store rows with room for any format (3 bytes a pixel).
  constexpr uint32_t kMaxWidth = 2100;
  std::vector<uint8_t> pixels(size_t{kMaxWidth} * 3 + 64), alpha(kMaxWidth + 64);
  auto context_for = [](const StoreFormat& f, uint32_t width, size_t source_bytes,
                        const uint8_t* gamma) {
    png::RowStoreContext context;
    context.width = width;
    context.scanline_size = static_cast<uint32_t>(source_bytes);
    context.bit_depth = f.bit_depth;
    context.gamma = gamma;
    return context;
  };

  PrintLevelHeader("row store", "width");
  for (const StoreFormat& f : kStoreFormats) {
    for (uint32_t width : {44u, 256u, 2100u}) {
      const std::vector<uint8_t> source = RandomBytes(SourceBytes(f, width), 5);
      for (const auto* gamma : {&mapped, &identity}) {
        const bool is_identity = gamma == &identity;
        if (!IsTruecolour(f) && !is_identity) continue;
        const png::RowStoreContext context = context_for(f, width, source.size(), gamma->data());
        std::printf("%-10s %-6u %-9s", f.name, width,
                    !IsTruecolour(f) ? "-"
                    : is_identity    ? "identity"
                                     : "table");
        for (png::SimdLevel level : RunnableLevels()) {
          const png::RowStoreRoutine store =
              png::RowStoreFor(level, f.color_type, f.bit_depth, is_identity);
          const double seconds = BestSecondsPerCall(
              [&] {
                for (int i = 0; i < kCallsPerRound; ++i)
                  store(context, source.data(), pixels.data(), alpha.data());
              },
              5, 0.01);
          std::printf(" %8.0f", kCallsPerRound * static_cast<double>(width) / seconds / 1e6);
        }
        std::printf("\n");
      }
    }
  }

  PrintLevelHeader("adam7", "pass");
  for (const StoreFormat& f : kStoreFormats) {
    for (int pass = 1; pass <= 7; ++pass) {
      const auto pass_width = static_cast<uint32_t>(png::Adam7PassWidth(kMaxWidth, pass));
      const std::vector<uint8_t> source = RandomBytes(SourceBytes(f, pass_width), 7);
      for (const auto* gamma : {&mapped, &identity}) {
        const bool is_identity = gamma == &identity;
        if (!IsTruecolour(f) && !is_identity) continue;
        const png::RowStoreContext context =
            context_for(f, kMaxWidth, source.size(), gamma->data());
        std::printf("%-10s %-6d %-9s", f.name, pass,
                    !IsTruecolour(f) ? "-"
                    : is_identity    ? "identity"
                                     : "table");
        for (png::SimdLevel level : RunnableLevels()) {
          const png::PassRowStoreRoutine store =
              png::PassRowStoreFor(level, f.color_type, f.bit_depth, is_identity);
          const double seconds = BestSecondsPerCall(
              [&] {
                for (int i = 0; i < kCallsPerRound; ++i)
                  store(context, pass, source.data(), pixels.data(), alpha.data());
              },
              5, 0.01);
          std::printf(" %8.0f", kCallsPerRound * static_cast<double>(pass_width) / seconds / 1e6);
        }
        std::printf("\n");
      }
    }
  }
}

// The blend kernels on canvas rows (256 pixels, 192 rows in a ring), in
// megapixels per second, per level that adds a kernel.
void BenchBlend() {
  std::printf("\n%-10s %-8s %10s %10s\n", "blend", "kernels", "onto 24", "onto 32");
  constexpr size_t kPixels = 256, kRows = 192;
  const std::vector<uint8_t> source = RandomBytes(3 * kPixels * kRows, 11);
  const std::vector<uint8_t> alpha = RandomBytes(kPixels * kRows, 12);
  std::vector<uint8_t> canvas24 = RandomBytes(3 * kPixels * kRows, 13);
  std::vector<uint8_t> canvas32 = RandomBytes(4 * kPixels * kRows, 14);
  png::BlendKernels previous{};
  for (int l = static_cast<int>(png::SimdLevel::Scalar);
       l <= static_cast<int>(png::DetectedSimdLevel()); ++l) {
    const auto level = static_cast<png::SimdLevel>(l);
    const png::BlendKernels k = png::BlendKernelsFor(level);
    if (k.onto24 == previous.onto24 && k.onto32 == previous.onto32) continue;
    previous = k;
    auto rate = [&](png::BlendRowKernel kernel, std::vector<uint8_t>& canvas, size_t step) {
      const double seconds = BestSecondsPerCall([&] {
        for (size_t r = 0; r < kRows; ++r) {
          kernel(source.data() + 3 * kPixels * r, alpha.data() + kPixels * r,
                 canvas.data() + step * kPixels * r, kPixels);
        }
      });
      return kPixels * kRows / seconds / 1e6;
    };
    std::printf("%-10s %-8s %10.0f %10.0f\n", "", png::SimdLevelName(level),
                rate(k.onto24, canvas24, 3), rate(k.onto32, canvas32, 4));
  }
}

// A whole blended draw as the command makes it: a 512 x 512 RGBA image of
// random pixels onto the 256 x 192 24-bit canvas, through the general path
// and the direct one, in microseconds per draw.
void BenchDraw() {
  const uint32_t side = 512;
  const std::vector<uint8_t> rgba = RandomBytes(size_t{side} * side * 4, 21);
  png::PixelSource pixels;
  pixels.Pixels = rgba.data();
  pixels.Width = pixels.Height = side;
  const std::vector<uint8_t> file = png::EncodePngMemory(pixels, png::EncodeOptions{0, 1, false});
  png::TPNGObject image;
  platform::TMemoryStream stream(file);
  image.LoadFromStream(stream);
  platform::TBitmap canvas;
  canvas.SetWidth(256);
  canvas.SetHeight(192);
  canvas.SetPixelFormat(platform::pf24bit);
  auto draw = [&] { canvas.Canvas().Draw(-128, 0, image); };
  png::AllowDirectDrawsForTesting(false);
  const double general = BestSecondsPerCall(draw);
  png::AllowDirectDrawsForTesting(true);
  const double direct = BestSecondsPerCall(draw);
  std::printf("\n%-28s %10s %10s %7s\n", "draw (us)", "general", "direct", "ratio");
  std::printf("%-28s %10.1f %10.1f %7.1f\n", "512x512 rgba onto 256x192", general * 1e6,
              direct * 1e6, general / direct);
}

#endif  // KERNEL_BENCH_DECODE_ONLY

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// MP/s of whole loads from memory; with the kernels, once with the scalar
// kernels and once with those of the CPU's level, interleaved per round.
void BenchDecode(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".png" && entry.file_size() > 300 * 1024) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::printf("\n%-48s %10s %10s %10s\n", "file", "megapixels", "scalar", "vector");
  for (const auto& path : files) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    uint64_t pixels = 0;
    png::SimdLevel cap = png::kHighestSimdLevel;
    auto load = [&] {
      platform::TMemoryStream stream(bytes);
      png::TPNGObject image;
      image.Settings.SimdCap = cap;
      image.LoadFromStream(stream);
      const png::THeaderFields& f = image.HeaderChunk().HeaderFields;
      pixels = uint64_t{f.Width} * f.Height;
    };
#ifdef KERNEL_BENCH_DECODE_ONLY
    const double scalar = BestSecondsPerCall(load, 9, 0.1);
    const double vector = scalar;
#else
    double scalar = 1e30;
    double vector = 1e30;
    for (int round = 0; round < 9; ++round) {
      cap = png::SimdLevel::Scalar;
      scalar = std::min(scalar, BestSecondsPerCall(load, 1, 0.1));
      cap = png::kHighestSimdLevel;
      vector = std::min(vector, BestSecondsPerCall(load, 1, 0.1));
    }
#endif
    const double mp = static_cast<double>(pixels) / 1e6;
    std::printf("%-48s %10.2f %10.1f %10.1f\n", path.filename().string().c_str(), mp, mp / scalar,
                mp / vector);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> parts(argv + 1, argv + argc);
  if (parts.empty()) parts = {"kernels", "pairs", "store", "blend", "decode"};
  for (const std::string& part : parts) {
#ifndef KERNEL_BENCH_DECODE_ONLY
    if (part == "kernels") BenchKernels();
    if (part == "pairs") {
      BenchPaethPairs();
      BenchPaethQuads();
    }
    if (part == "store") BenchStore();
    if (part == "blend") {
      BenchBlend();
      BenchDraw();
    }
#endif
    if (part == "decode") BenchDecode(std::filesystem::path(PNGCANVAS_SHARED_DIR) / "corpus/real");
  }
  return 0;
}

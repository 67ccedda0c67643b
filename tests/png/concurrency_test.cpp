// Different images on different threads are independent: several threads
// decode, draw onto a canvas and save different images at the same time, and
// every result equals the one made on a single thread. Run it under the tsan
// preset to have ThreadSanitizer watch the shared start-up state as well.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/compose.h"
#include "platform/stream.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace {

using testing_support::Bytes;
using testing_support::Chunk;

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Unfiltered scanlines of random samples.
Bytes RandomScanlines(uint32_t height, uint32_t row_bytes, uint32_t seed) {
  const Bytes samples = RandomBytes(size_t{height} * row_bytes, seed);
  Bytes raw;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), samples.begin() + y * row_bytes, samples.begin() + (y + 1) * row_bytes);
  }
  return raw;
}

Bytes Png(uint32_t width, uint32_t height, uint8_t depth, uint8_t colour_type, uint32_t row_bytes,
          std::initializer_list<Bytes> chunks_before_data, uint32_t seed) {
  Bytes png = testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(width, height, depth, colour_type)});
  for (const Bytes& chunk : chunks_before_data) png.insert(png.end(), chunk.begin(), chunk.end());
  return testing_support::Concat(
      {png, Chunk("IDAT", testing_support::Deflate(RandomScanlines(height, row_bytes, seed))),
       testing_support::Iend()});
}

// The file the library itself saves of png with the given settings: the way
// to get interlaced and differently filtered inputs.
Bytes Resaved(const Bytes& png, uint8_t interlace, uint8_t filters) {
  png::TPNGObject image;
  platform::TMemoryStream in(png);
  image.LoadFromStream(in);
  image.InterlaceOnSave = interlace;
  image.EncodeFilters = filters;
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return out.Bytes();
}

// Inputs that take different paths: gamma tables, palette with alpha entries,
// per-pixel alpha, colour keys, 16-bit and low bit depths, Adam7, text, and
// images wider than the canvas.
std::vector<Bytes> DifferentImages() {
  const Bytes palette = RandomBytes(256 * 3, 1);
  const Bytes ztxt_body = testing_support::Concat(
      {Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0}, testing_support::Deflate(Bytes(500, 'x'))});
  return {
      Png(120, 90, 8, 2, 360, {Chunk("gAMA", Be32(45455))}, 2),
      Png(300, 200, 8, 3, 300, {Chunk("PLTE", palette), Chunk("tRNS", RandomBytes(200, 3))}, 4),
      Resaved(Png(100, 100, 8, 6, 400, {}, 5), 1, png::kAllFilters),
      Png(64, 64, 16, 0, 128, {Chunk("tRNS", {0x12, 0x34})}, 6),
      Resaved(Png(70, 40, 8, 4, 140, {Chunk("zTXt", ztxt_body)}, 7), 1, png::kFilterPaeth),
      Png(50, 30, 2, 0, 13, {Chunk("tRNS", {0, 1}), Chunk("gAMA", Be32(100000))}, 8),
      Resaved(Png(257, 193, 8, 2, 771, {Chunk("tRNS", {0, 9, 0, 9, 0, 9})}, 9), 1,
              png::kAllFilters),
  };
}

Bytes Saved(png::TPNGObject& image) {
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return out.Bytes();
}

// What one image gives: the loaded image saved again, then the canvas it
// draws, saved. A failure's class and message stand in for the bytes.
struct Outcome {
  Bytes resaved;
  Bytes canvas;
  std::string error;
  bool operator==(const Outcome&) const = default;
};

Outcome Process(const Bytes& png) {
  Outcome outcome;
  try {
    png::TPNGObject image;
    platform::TMemoryStream in(png);
    image.LoadFromStream(in);
    outcome.resaved = Saved(image);
    app::ComposeOntoCanvas(image);
    outcome.canvas = Saved(image);
  } catch (const platform::Exception& e) {
    outcome.error = e.ClassName() + ": " + e.Message();
  }
  return outcome;
}

TEST(Concurrency, DifferentImagesOnDifferentThreadsGiveTheSingleThreadedResults) {
  const std::vector<Bytes> images = DifferentImages();
  std::vector<Outcome> expected;
  for (const Bytes& png : images) {
    expected.push_back(Process(png));
    ASSERT_EQ(expected.back().error, "");
  }

  constexpr size_t kThreads = 4;
  constexpr size_t kRounds = 3;
  // Thread t starts at image t, so at any moment the threads work on
  // different images.
  std::vector<std::vector<Outcome>> results(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&images, &results, t] {
      for (size_t k = 0; k < kRounds * images.size(); ++k) {
        results[t].push_back(Process(images[(t + k) % images.size()]));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  for (size_t t = 0; t < kThreads; ++t) {
    ASSERT_EQ(results[t].size(), kRounds * images.size());
    for (size_t k = 0; k < results[t].size(); ++k) {
      const size_t i = (t + k) % images.size();
      EXPECT_TRUE(results[t][k] == expected[i])
          << "thread " << t << ", image " << i << ": " << results[t][k].error;
    }
  }
}

}  // namespace

// The command's save ahead, for inputs that go on well below the canvas: a
// first canvas saved to memory while the load goes on is written only when the
// final canvas saves alike (same chunks, pixels and save settings); any
// difference saves the final canvas afresh.
// The output is what a plain save writes either way.
#include "app/save_ahead.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/compose.h"
#include "platform/cpu_count.h"
#include "platform/stream.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace {

using testing_support::Bytes;

// Filter-type 0 RGB rows of noise, taller than the canvas.
constexpr uint32_t kTallWidth = 300, kTallHeight = 1000;  // 0.7 MiB below the canvas
Bytes TallRgbImageData(uint32_t width, uint32_t height) {
  Bytes raw;
  uint32_t state = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    for (uint32_t i = 0; i < width * 3; ++i) {
      state = state * 1103515245u + 12345u;
      raw.push_back(static_cast<uint8_t>(state >> 16));
    }
  }
  return raw;
}

Bytes TallRgbPng(const Bytes& after_image_data = {}) {
  const uint32_t width = kTallWidth, height = kTallHeight;
  return testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(width, height, 8, 2),
       testing_support::Chunk("IDAT", testing_support::Deflate(TallRgbImageData(width, height))),
       after_image_data, testing_support::Iend()});
}

// The command's path: loads for the canvas (saving ahead), composes, saves.
struct CommandPath {
  std::unique_ptr<png::TPNGObject> canvas = std::make_unique<png::TPNGObject>();
  std::unique_ptr<const app::SavedCanvas> ahead;
  Bytes written;
};

CommandPath RunCommandPath(const Bytes& file) {
  // Saved ahead whatever else runs on the machine (other tests, say).
  const platform::ScopedOtherTasksIgnored idle;
  CommandPath path;
  platform::TMemoryStream input(file);
  path.ahead = app::LoadForCanvas(*path.canvas, [&] { path.canvas->LoadFromStream(input); });
  app::ComposeOntoCanvas(*path.canvas);
  platform::TMemoryStream out;
  app::SaveCanvas(*path.canvas, path.ahead.get(), out);
  path.written = out.Bytes();
  return path;
}

// The same canvas without a head start: every row loaded, composed, saved.
Bytes PlainCanvasSave(const Bytes& file) {
  png::TPNGObject image;
  platform::TMemoryStream input(file);
  image.LoadFromStream(input);
  app::ComposeOntoCanvas(image);
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return out.Bytes();
}

Bytes Save(png::TPNGObject& image) {
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return out.Bytes();
}

TEST(CanvasSaveAhead, ATallInputIsSavedAheadAndWrittenAsAPlainSaveWrites) {
  const Bytes file = TallRgbPng();
  const CommandPath path = RunCommandPath(file);
  ASSERT_NE(path.ahead, nullptr) << "an input taller than the canvas is saved ahead";
  EXPECT_TRUE(app::SavesAlike(*path.ahead->canvas, *path.canvas));
  EXPECT_EQ(path.ahead->bytes, path.written);
  EXPECT_EQ(path.written, PlainCanvasSave(file));
}

TEST(CanvasSaveAhead, PaysOnlyWhereMuchOfTheLoadIsLeftAfterTheCanvasRows) {
  struct Case {
    const char* what;
    uint32_t height;
    uint64_t row_bytes;
    bool adam7;
    bool pays;
  };
  const Case cases[] = {
      {"fits the canvas", 192, 100000, false, false},
      {"300 x 300 RGBA", 300, 1200, false, false},
      {"512 x 512 grey", 512, 512, false, false},
      {"768 x 512 RGB", 512, 2304, false, true},
      {"768 x 512 RGB, Adam7: half the rows left", 512, 2304, true, false},
      {"just enough left", 192 + 640, 1023, false, true},
      {"one byte short", 192 + 640, 1022, false, false},
      {"2330 x 1718 RGB, Adam7", 1718, 6990, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::SaveAheadPays(c.height, c.row_bytes, c.adam7), c.pays) << c.what;
  }
}

TEST(CanvasSaveAhead, AShortRestOfTheLoadIsNotSavedAhead) {
  const Bytes file = testing_support::SimplePng(300, 300, 8, 2, TallRgbImageData(300, 300));
  const CommandPath path = RunCommandPath(file);
  EXPECT_EQ(path.ahead, nullptr);
  EXPECT_EQ(path.written, PlainCanvasSave(file));
}

TEST(CanvasSaveAhead, AnInputThatFitsTheCanvasIsNotSavedAhead) {
  const Bytes file = testing_support::SimplePng(40, 30, 8, 2, TallRgbImageData(40, 30));
  const CommandPath path = RunCommandPath(file);
  EXPECT_EQ(path.ahead, nullptr);
  EXPECT_EQ(path.written, PlainCanvasSave(file));
}

// A colour key behind the image data changes how the rows draw after the
// first canvas was drawn: the final canvas differs and is saved afresh.
TEST(CanvasSaveAhead, ACanvasThatChangedAfterTheHeadStartIsSavedAfresh) {
  const Bytes rows = TallRgbImageData(kTallWidth, kTallHeight);
  // The colour of top row pixel 30 (on the canvas) turns transparent: black there.
  const size_t at = 1 + 30 * 3;
  const Bytes key = testing_support::Chunk("tRNS", {0, rows[at], 0, rows[at + 1], 0, rows[at + 2]});
  const Bytes file = TallRgbPng(key);
  const CommandPath path = RunCommandPath(file);
  ASSERT_NE(path.ahead, nullptr);
  EXPECT_FALSE(app::SavesAlike(*path.ahead->canvas, *path.canvas));
  EXPECT_NE(path.ahead->bytes, path.written);
  EXPECT_EQ(path.written, PlainCanvasSave(file));
}

// Reuse made visible: a head start whose bytes are a marker, not a PNG, is
// written exactly when the canvas saves alike; otherwise the canvas is saved.
TEST(CanvasSaveAhead, OnlyEqualPixelsAndSettingsReuseTheBytesSavedAhead) {
  struct Case {
    std::string what;
    std::function<void(png::TPNGObject&)> change;
    bool reused;
  };
  const Case cases[] = {
      {"nothing changed", [](png::TPNGObject&) {}, true},
      {"one pixel changed", [](png::TPNGObject& c) { c.WritePixel(200, 150, 0x123456); }, false},
      {"another level", [](png::TPNGObject& c) { c.DeflateLevel = 9; }, false},
      {"other filters", [](png::TPNGObject& c) { c.EncodeFilters = png::kAllFilters; }, false},
      {"Adam7", [](png::TPNGObject& c) { c.InterlaceOnSave = 1; }, false},
      {"other chunk size", [](png::TPNGObject& c) { c.SetIdatSplitSize(70000); }, false},
      {"another inverse gamma table", [](png::TPNGObject& c) { c.InverseGammaLookup[200] = 201; },
       false},
  };
  const CommandPath path = RunCommandPath(TallRgbPng());
  ASSERT_NE(path.ahead, nullptr);
  app::SavedCanvas marked;
  marked.canvas = std::make_unique<png::TPNGObject>();
  marked.canvas->Assign(path.ahead->canvas.get());
  marked.bytes = {'s', 'a', 'v', 'e', 'd', ' ', 'a', 'h', 'e', 'a', 'd'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    png::TPNGObject canvas;
    canvas.Assign(path.canvas.get());
    c.change(canvas);
    EXPECT_EQ(app::SavesAlike(*marked.canvas, canvas), c.reused);
    platform::TMemoryStream out;
    app::SaveCanvas(canvas, &marked, out);
    EXPECT_EQ(out.Bytes(), c.reused ? marked.bytes : Save(canvas));
  }
}

TEST(CanvasSaveAhead, ImagesWithOtherChunksNeverSaveAlike) {
  const Bytes key = testing_support::Chunk("tRNS", {0, 1, 0, 2, 0, 3});
  const Bytes file = testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(4, 3, 8, 2), key,
       testing_support::Chunk("IDAT", testing_support::Deflate(TallRgbImageData(4, 3))),
       testing_support::Iend()});
  png::TPNGObject a, b;
  platform::TMemoryStream first(file), second(file);
  a.LoadFromStream(first);
  b.LoadFromStream(second);
  EXPECT_EQ(Save(a), Save(b));
  EXPECT_FALSE(app::SavesAlike(a, b)) << "a chunk with contents of its own is not compared";
}

}  // namespace

// End-to-end runs of the built pngcanvas binary: the output is decoded by
// libpng and compared pixel for pixel with the canvas that the independent
// reference model computes from libpng's decode of the input.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "support/png_builder.h"
#include "support/process.h"
#include "support/reference_canvas.h"
#include "support/shared_data.h"

namespace {

using testing_support::Bytes;
using testing_support::RgbImage;

// An image of whole-byte pixels (8- or 16-bit samples), rows top first.
struct Raster {
  uint32_t width = 0, height = 0;
  // Bytes of all samples of one pixel together, so 8 for 16-bit RGBA.
  size_t pixel_bytes = 0;
  std::vector<Bytes> rows;
};

// Fills a raster with fn(x, y, sample) for each byte of each pixel.
Raster MakeRaster(uint32_t width, uint32_t height, size_t pixel_bytes,
                  const std::function<uint8_t(uint32_t, uint32_t, size_t)>& fn) {
  Raster r{width, height, pixel_bytes, {}};
  for (uint32_t y = 0; y < height; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < width; ++x) {
      for (size_t i = 0; i < pixel_bytes; ++i) row.push_back(fn(x, y, i));
    }
    r.rows.push_back(std::move(row));
  }
  return r;
}

// Unfiltered scanlines, sequential or in the seven Adam7 passes.
Bytes Scanlines(const Raster& r, bool interlaced) {
  // First column and row of a pass, then its steps across and down.
  struct Pass {
    uint32_t x0, y0, dx, dy;
  };
  // The passes must stay in this order, because the decoder assigns scanlines to passes by
  // position alone. In a 37 x 23 image the first pass takes columns 0, 8, 16, 24, 32 and rows 0,
  // 8, 16.
  static constexpr Pass kAdam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  static constexpr Pass kWhole[1] = {{0, 0, 1, 1}};
  Bytes raw;
  for (const Pass& p :
       interlaced ? std::vector<Pass>(kAdam7, kAdam7 + 7) : std::vector<Pass>(kWhole, kWhole + 1)) {
    if (p.x0 >= r.width || p.y0 >= r.height) continue;  // an empty pass has no rows
    for (uint32_t y = p.y0; y < r.height; y += p.dy) {
      // Filter type 0, meaning no filter. Each row of each pass needs its own filter byte.
      raw.push_back(0);
      for (uint32_t x = p.x0; x < r.width; x += p.dx) {
        const Bytes& row = r.rows[y];
        raw.insert(raw.end(), row.begin() + static_cast<std::ptrdiff_t>(x * r.pixel_bytes),
                   row.begin() + static_cast<std::ptrdiff_t>((x + 1) * r.pixel_bytes));
      }
    }
  }
  return raw;
}

// Chunks back to back.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Short form for chunks with a correct CRC. The test that needs a wrong one calls the support
// function directly with a third argument.
Bytes Chunk(const std::string& type, const Bytes& payload) {
  return testing_support::Chunk(type, payload);
}

// The extra chunks go between IHDR and IDAT, where gAMA, PLTE and tRNS belong. They are written in
// the order given, so callers must put gAMA before PLTE and PLTE before tRNS.
Bytes MakePng(const Raster& r, uint8_t bit_depth, uint8_t color_type, const Bytes& extra,
              bool interlaced = false) {
  return testing_support::Concat(
      {testing_support::Signature(),
       testing_support::Ihdr(r.width, r.height, bit_depth, color_type, interlaced ? 1 : 0), extra,
       Chunk("IDAT", testing_support::Deflate(Scanlines(r, interlaced))), testing_support::Iend()});
}

// Packed rows of sub-byte samples, given as one already-packed row pattern per row.
Bytes MakePackedPng(uint32_t width, const std::vector<Bytes>& rows, uint8_t bit_depth,
                    uint8_t color_type, const Bytes& extra) {
  // Each pattern must already have the full byte length of a row, since nothing is padded here: 10
  // pixels of 2 bits need 3 bytes.
  Bytes raw;
  for (const Bytes& row : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  return testing_support::Concat(
      {testing_support::Signature(),
       testing_support::Ihdr(width, static_cast<uint32_t>(rows.size()), bit_depth, color_type),
       extra, Chunk("IDAT", testing_support::Deflate(raw)), testing_support::Iend()});
}

Bytes Gama(uint32_t v) {
  return Chunk("gAMA", {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                        static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

// A fixed hash of position and sample index, so the same pixels come back on each run and a
// failure can be repeated. The arithmetic is unsigned and wraps by design.
uint8_t Noise(uint32_t x, uint32_t y, size_t i) {
  uint32_t h = x * 2654435761u ^ (y + 0x9E37u) * 40503u ^ static_cast<uint32_t>(i) * 97u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return static_cast<uint8_t>(h >> 17);
}

struct CanvasRun {
  testing_support::RunResult run;
  bool output_exists = false;
  Bytes output;
};

// The output is read into the result before dir goes out of scope, so callers work on bytes and
// never on the temporary path.
CanvasRun Compose(const Bytes& input) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("in.png"), input);
  CanvasRun result;
  result.run = testing_support::RunPngCanvas({dir.File("in.png"), dir.File("out.png")});
  result.output_exists = testing_support::FileExists(dir.File("out.png"));
  if (result.output_exists) result.output = testing_support::ReadFileBytes(dir.File("out.png"));
  return result;
}

// Rows are joined as they come, so the result is meaningful only for 8-bit RGB rows. ExpectCanvas
// checks the colour type and bit depth before calling this.
RgbImage ToRgb(const testing_support::DecodedPng& d) {
  RgbImage image;
  image.width = static_cast<int32_t>(d.width);
  image.height = static_cast<int32_t>(d.height);
  for (const Bytes& row : d.rows) image.rgb.insert(image.rgb.end(), row.begin(), row.end());
  return image;
}

// The command succeeds and writes exactly the canvas the model expects.
void ExpectCanvas(const Bytes& input, RgbImage* written = nullptr) {
  const testing_support::ExpectedCanvas want = testing_support::ComputeExpectedCanvas(input);
  // A failed ASSERT leaves only this helper, not the calling test, and then written keeps its old
  // value. The same holds for the expected-failure return below.
  ASSERT_TRUE(want.known) << want.reason;
  const CanvasRun r = Compose(input);
  if (want.must_fail) {
    EXPECT_EQ(r.run.exit_code, 1);
    EXPECT_FALSE(r.output_exists);
    return;
  }
  ASSERT_EQ(r.run.exit_code, 0) << r.run.standard_error;
  EXPECT_EQ(r.run.standard_error, "");
  const std::vector<std::string> types = testing_support::ChunkTypes(r.output);
  // Guards front() and back() below: a vector with no elements would make them undefined.
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  // With nothing but IDAT between the ends, this also proves that gAMA, PLTE and tRNS chunks of
  // the input are not carried into the output.
  for (size_t i = 1; i + 1 < types.size(); ++i) EXPECT_EQ(types[i], "IDAT") << "chunk " << i;

  const testing_support::DecodedPng out = testing_support::DecodeWithLibpng(r.output);
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_EQ(out.width, 256u);
  EXPECT_EQ(out.height, 192u);
  EXPECT_EQ(out.color_type, 2);
  EXPECT_EQ(out.bit_depth, 8);
  // Colour type and depth are fixed for the output, but interlacing has to follow the input.
  EXPECT_EQ(out.interlace != 0, want.interlaced);
  const RgbImage actual = ToRgb(out);
  EXPECT_EQ(testing_support::DescribeDifference(want.canvas, actual), "");
  if (written) *written = actual;
}

TEST(CanvasCommand, Placement) {
  struct Case {
    uint32_t width, height;
    int32_t left;  // (256 - width) / 2 truncated toward zero
  };
  // The widths around 256 pin down the rounding of negative offsets: 257 gives -1 / 2 = 0 and 301
  // gives -45 / 2 = -22, where rounding down would give -1 and -23.
  const std::vector<Case> cases = {{1, 1, 127},   {100, 7, 78}, {101, 192, 77}, {256, 1, 0},
                                   {257, 200, 0}, {258, 3, -1}, {301, 250, -22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
    // Every pixel non-black and told apart by its column and row.
    const Raster r = MakeRaster(c.width, c.height, 3, [](uint32_t x, uint32_t y, size_t i) {
      // Red repeats every 250 columns and blue counts the repeats, so column 0 has red 1, blue 1
      // and column 250 has red 1, blue 2. Adding 1 keeps each sample above 0, the value of the
      // margins.
      return static_cast<uint8_t>(i == 0 ? 1 + x % 250 : i == 1 ? 1 + y % 250 : 1 + x / 250);
    });
    const Bytes input = MakePng(r, 8, 2, {});
    // Checks the reference model itself against an offset worked out by hand, so that the model
    // and the program cannot share a mistake in it unnoticed.
    EXPECT_EQ(testing_support::ComputeExpectedCanvas(input).left, c.left);
    RgbImage written;
    ExpectCanvas(input, &written);
    // The width is still not 256 when ExpectCanvas stopped early, and reading pixels would then go
    // beyond the empty image.
    if (written.width != 256) continue;
    // The image's first visible column and the margins, straight from the output.
    const int32_t first = std::max(c.left, 0);
    // The low byte is red, which encodes the source column. For width 301 the left offset is -22,
    // so canvas column 0 must show source column 22, with red 23.
    EXPECT_EQ(written.At(first, 0) & 0xFF, 1 + static_cast<uint32_t>(first - c.left) % 250);
    if (c.left > 0) {
      EXPECT_EQ(written.At(c.left - 1, 0), 0u);
    }
    if (c.height < 192) {
      EXPECT_EQ(written.At(first, static_cast<int32_t>(c.height)), 0u);
    }
  }
}

TEST(CanvasCommand, InterlaceIsCarriedOver) {
  const Raster rgb = MakeRaster(37, 23, 3, Noise);
  // Eight bytes per pixel make four 16-bit samples, and 300 columns also exceed the canvas width,
  // so interlacing is tried together with cropping.
  const Raster rgba16 = MakeRaster(300, 9, 8, Noise);
  for (bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "sequential");
    ExpectCanvas(MakePng(rgb, 8, 2, Gama(45000), interlaced));
    ExpectCanvas(MakePng(rgba16, 16, 6, {}, interlaced));
  }
}

// The colour samples are noise rather than 0, so any colour that leaks through zero alpha shows up
// on the black canvas.
TEST(CanvasCommand, FullyTransparentRgbaGivesBlackCanvas) {
  const Raster r = MakeRaster(300, 200, 4, [](uint32_t x, uint32_t y, size_t i) {
    return i == 3 ? uint8_t{0} : Noise(x, y, i);
  });
  RgbImage written;
  ExpectCanvas(MakePng(r, 8, 6, {}), &written);
  EXPECT_EQ(written.rgb, std::vector<uint8_t>(256 * 192 * 3, 0));
}

TEST(CanvasCommand, PaletteInputGivesTruecolourWithoutPlte) {
  Bytes plte;
  for (int i = 0; i < 200; ++i) plte.insert(plte.end(), {Noise(i, 0, 0), Noise(i, 0, 1), 9});
  const Raster r = MakeRaster(120, 60, 1, [](uint32_t x, uint32_t y, size_t) {
    // The modulus keeps each index below 200, the number of palette entries written above.
    return static_cast<uint8_t>((x * 3 + y) % 200);
  });
  const Bytes input = MakePng(r, 8, 3, Gama(70000) + Chunk("PLTE", plte));
  ExpectCanvas(input);
  const CanvasRun run = Compose(input);
  EXPECT_EQ(testing_support::ChunkTypes(run.output),
            (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
}

TEST(CanvasCommand, ColourKeyInputs) {
  const Raster rgb = MakeRaster(64, 40, 3, [](uint32_t x, uint32_t y, size_t i) {
    // Every third diagonal has exactly the colour 20, 40, 60 that the tRNS chunk below names as
    // the key; the other pixels are noise.
    return (x + y) % 3 == 0 ? uint8_t{static_cast<uint8_t>(20 * (i + 1))} : Noise(x, y, i);
  });
  const Raster rgb16 = MakeRaster(50, 30, 6, [](uint32_t x, uint32_t y, size_t i) {
    // High bytes 10, 20, 30 on a diagonal, with low bytes that differ from the key's.
    return (x == y) ? static_cast<uint8_t>(i % 2 ? x : 10 * (i / 2 + 1)) : Noise(x, y, i);
  });
  const Raster grey16 = MakeRaster(40, 40, 2, [](uint32_t x, uint32_t y, size_t i) {
    // Above the diagonal boundary the sample is noise; where x < y it is 0x8055, equal to the key
    // in both bytes.
    return x < y ? static_cast<uint8_t>(i ? 0x55 : 0x80) : Noise(x, y, i);
  });
  // Entries 0 and 1 have the same colour, but the one-byte tRNS makes only entry 0 transparent. A
  // comparison by colour cannot tell the two apart, which is the point of this case.
  Bytes plte = {10, 20, 30, 10, 20, 30, 200, 0, 0, 0, 90, 200};
  const Raster indexed = MakeRaster(
      33, 20, 1, [](uint32_t x, uint32_t y, size_t) { return static_cast<uint8_t>((x + y) % 4); });
  struct Case {
    const char* name;
    Bytes input;
  };
  // In the 2-bit case, byte 0x1B unpacks to the samples 0, 1, 2, 3 and 0xE4 to 3, 2, 1, 0, so the
  // key value 2 meets each other level. The last byte of a row carries only two pixels.
  const std::vector<Case> cases = {
      {"rgb with gAMA", MakePng(rgb, 8, 2, Gama(100000) + Chunk("tRNS", {0, 20, 0, 40, 0, 60}))},
      {"rgb 16, key by high bytes", MakePng(rgb16, 16, 2, Chunk("tRNS", {10, 0, 20, 0, 30, 0}))},
      {"grey 16 with gAMA", MakePng(grey16, 16, 0, Gama(55000) + Chunk("tRNS", {0x80, 0x55}))},
      {"grey 2",
       MakePackedPng(10, {{0x1B, 0xE4, 0x40}, {0xFF, 0x00, 0x80}}, 2, 0, Chunk("tRNS", {0, 2}))},
      {"palette, duplicate colour",
       MakePng(indexed, 8, 3, Chunk("PLTE", plte) + Chunk("tRNS", {0}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCanvas(c.input);
  }
}

TEST(CanvasCommand, AlphaInputs) {
  const Raster rgba = MakeRaster(90, 70, 4, Noise);
  const Raster wide_rgba = MakeRaster(600, 250, 4, Noise);
  // Four bytes per pixel here are two 16-bit samples, grey and alpha, not RGBA.
  const Raster grey_alpha16 = MakeRaster(70, 30, 4, Noise);
  Bytes plte;
  for (int i = 0; i < 16; ++i) plte.insert(plte.end(), {Noise(i, 1, 0), Noise(i, 1, 1), 77});
  std::vector<Bytes> rows;
  for (uint32_t y = 0; y < 12; ++y) {
    Bytes row;
    // Each byte holds two 4-bit indices, so 10 bytes make 20 pixels. Any byte value is valid
    // because the palette has 16 entries. The tRNS chunk covers the first five, and PNG treats the
    // rest as opaque.
    for (uint32_t x = 0; x < 10; ++x) row.push_back(Noise(x, y, 5));
    rows.push_back(row);
  }
  struct Case {
    const char* name;
    Bytes input;
  };
  const std::vector<Case> cases = {
      {"rgba", MakePng(rgba, 8, 6, {})},
      {"rgba wider than the canvas", MakePng(wide_rgba, 8, 6, Gama(80000))},
      {"grey+alpha 16 with gAMA", MakePng(grey_alpha16, 16, 4, Gama(100000))},
      {"palette 4-bit, short tRNS",
       MakePackedPng(20, rows, 4, 3, Chunk("PLTE", plte) + Chunk("tRNS", {0, 64, 128, 255, 3}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectCanvas(c.input);
  }
}

// The command stores only the rows that land on the canvas; what it writes,
// and how it fails on a fault below them, stay those of a full decode.
TEST(CanvasCommand, TallInputsShowTheirTopRows) {
  const Raster rgb = MakeRaster(300, 600, 3, Noise);
  const Raster rgba = MakeRaster(100, 450, 4, Noise);
  const Raster grey16 = MakeRaster(70, 400, 2, [](uint32_t x, uint32_t y, size_t i) {
    return x % 7 == y % 5 ? static_cast<uint8_t>(i ? 0x55 : 0x80) : Noise(x, y, i);
  });
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "sequential");
    ExpectCanvas(MakePng(rgb, 8, 2, Gama(100000), interlaced));
    ExpectCanvas(MakePng(rgba, 8, 6, {}, interlaced));
    ExpectCanvas(MakePng(grey16, 16, 0, Chunk("tRNS", {0x80, 0x55}), interlaced));

    // The image data's last chunk, far below the canvas, has a wrong CRC.
    const Bytes data = testing_support::Deflate(Scanlines(rgb, interlaced));
    // The last 64 bytes of the compressed stream go into an IDAT chunk of their own. The stream
    // stays intact, so the wrong CRC is the only fault, and the loader meets it only if it reads
    // on past the visible rows.
    const auto cut = static_cast<std::ptrdiff_t>(data.size() - 64);
    const Bytes broken = testing_support::Concat(
        {testing_support::Signature(), testing_support::Ihdr(300, 600, 8, 2, interlaced ? 1 : 0),
         Chunk("IDAT", Bytes(data.begin(), data.begin() + cut)),
         testing_support::Chunk("IDAT", Bytes(data.begin() + cut, data.end()), 1u),
         testing_support::Iend()});
    const CanvasRun r = Compose(broken);
    EXPECT_EQ(r.run.exit_code, 1);
    // Checking the class name keeps the test from passing on a failure with some other cause.
    EXPECT_NE(r.run.standard_error.find("EPngInvalidCRC"), std::string::npos)
        << r.run.standard_error;
    EXPECT_FALSE(r.output_exists);
  }
}

TEST(CanvasCommand, PngSuiteValidFiles) {
  REQUIRE_SHARED_DIR("pngsuite");
  int checked = 0;
  for (const std::string& path : testing_support::ListFiles("pngsuite")) {
    // PngSuite gives its deliberately corrupt files names that begin with x; the next test takes
    // those.
    if (std::filesystem::path(path).filename().string()[0] == 'x') continue;
    SCOPED_TRACE(path);
    ExpectCanvas(testing_support::ReadFileBytes(path));
    ++checked;
  }
  // Without a minimum count, an empty or partly filled folder would pass with nothing compared.
  EXPECT_GT(checked, 150);
}

TEST(CanvasCommand, PngSuiteBrokenFilesFail) {
  REQUIRE_SHARED_DIR("pngsuite");
  // In this regex grammar [^] matches any character, line breaks included, so the message may span
  // lines. The exact class and message are left open because they differ from file to file.
  const std::regex report(
      "Erreur d'application\nException E[A-Za-z]+ dans le module pngcanvas à [0-9A-F]+\\.\r\n"
      "[^]+\r\n");
  int checked = 0;
  for (const std::string& path : testing_support::ListFiles("pngsuite")) {
    if (std::filesystem::path(path).filename().string()[0] != 'x') continue;
    SCOPED_TRACE(path);
    const CanvasRun r = Compose(testing_support::ReadFileBytes(path));
    EXPECT_EQ(r.run.exit_code, 1);
    EXPECT_TRUE(std::regex_match(r.run.standard_error, report)) << r.run.standard_error;
    EXPECT_EQ(r.run.standard_output, "");
    EXPECT_FALSE(r.output_exists);
    ++checked;
  }
  EXPECT_GT(checked, 10);
}

}  // namespace

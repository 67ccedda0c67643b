// The direct draws (one pass per row straight into a 24- or 32-bit memory
// surface) leave exactly the bytes the general path leaves, for every kind of
// transparency, colour type and bit depth, with the image partly off each
// side of the surface.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/canvas.h"
#include "platform/test_surface.h"
#include "png/errors.h"
#include "png/pixel_layout.h"
#include "png/render/draw.h"
#include "render_fixture.h"

namespace render_testing {
namespace {

using testing_support::TestSurface;

// Restores the direct draws when a test ends, whatever it asserted.
class DirectDrawsOff {
 public:
  // The switch takes no image or canvas, so it holds for whatever is drawn while this object
  // lives.
  DirectDrawsOff() { png::AllowDirectDrawsForTesting(false); }
  // Sets the switch to true rather than to its earlier value, so of two nested objects the inner
  // one would end the effect of the outer.
  ~DirectDrawsOff() { png::AllowDirectDrawsForTesting(true); }
  // A copy would turn the direct draws back on when it died, while the first object still relied
  // on them being off.
  DirectDrawsOff(const DirectDrawsOff&) = delete;
  DirectDrawsOff& operator=(const DirectDrawsOff&) = delete;
};

// One image to compare on both paths. The test asserts kind before it draws, so a case that is
// classified otherwise fails instead of quietly exercising another kind of transparency.
struct ImageCase {
  const char* name;
  uint8_t color_type;
  uint8_t bit_depth;
  Bytes extra;
  png::TransparencyKind kind;
  Bytes key_pixel;  // planted every few pixels (whole-byte samples only)
};

// A palette of 2^depth entries whose entry 2 repeats entry 1's colour.
Bytes FullPalette(uint8_t depth, std::mt19937& random) {
  // With 2^depth entries, random row bytes cannot hold an index past the palette, so none of these
  // images raises for a missing colour.
  std::vector<COLORREF> colours(size_t{1} << depth);
  for (COLORREF& c : colours) c = random() & 0xFFFFFF;
  // Depth 1 has just two entries and nothing to repeat. At the other depths the keyed palette case
  // makes entry 1 clear, which leaves entry 2 as an opaque entry of the key's colour.
  if (colours.size() > 2) colours[2] = colours[1];
  return Plte(colours);
}

std::vector<ImageCase> Cases() {
  std::mt19937 random(7);
  std::vector<ImageCase> cases;
  using Kind = png::TransparencyKind;
  for (uint8_t depth : {1, 2, 4, 8, 16}) {
    // The key is a level that fits the depth: 1 at depths 1 and 2, 7 at depth 4, 127 at depth 8.
    // The last term lifts depth 1 from 0 to 1.
    const uint16_t key = depth == 16 ? 0x1234 : (1u << depth) / 2 - 1 + (depth == 1);
    // tRNS holds a grey key as two bytes, high byte first, at every bit depth.
    const Bytes trns = {static_cast<uint8_t>(key >> 8), static_cast<uint8_t>(key)};
    Bytes plant;
    // At 8 bits a sample is the key's low byte alone, at 16 bits both bytes. Below 8 bits nothing
    // is planted: random bits hit one of 16 or fewer levels often enough.
    if (depth == 8) plant = {static_cast<uint8_t>(key)};
    if (depth == 16) plant = trns;
    cases.push_back({"grey keyed", 0, depth, Trns(trns), Kind::ColorKey, plant});
    cases.push_back(
        {"grey keyed, gamma", 0, depth, Gama(70000) + Trns(trns), Kind::ColorKey, plant});
  }
  for (uint8_t depth : {8, 16}) {
    // Three 16-bit samples: 0x1234, 0x5678, 0x9ABC. An 8-bit image compares with their low bytes,
    // hence the other plant. Random RGB pixels would hardly ever equal the key by chance.
    const Bytes key = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const Bytes plant = depth == 16 ? key : Bytes{0x34, 0x78, 0xBC};
    cases.push_back({"rgb keyed", 2, depth, Trns(key), Kind::ColorKey, plant});
    cases.push_back({"grey+alpha", 4, depth, {}, Kind::PerPixelAlpha, {}});
    cases.push_back({"grey+alpha, gamma", 4, depth, Gama(45455), Kind::PerPixelAlpha, {}});
    cases.push_back({"rgba", 6, depth, {}, Kind::PerPixelAlpha, {}});
    cases.push_back({"rgba, gamma", 6, depth, Gama(100000), Kind::PerPixelAlpha, {}});
  }
  for (uint8_t depth : {1, 2, 4, 8}) {
    // Entry 1 is clear, and entries past the two tRNS bytes are opaque. One clear colour and no
    // partial alpha make this a colour key.
    cases.push_back({"palette keyed", 3, depth, FullPalette(depth, random) + Trns({255, 0}),
                     Kind::ColorKey, depth == 8 ? Bytes{1} : Bytes{}});
    // Entry 0 has the partial alpha 40, so even the two-entry palette of depth 1 needs blending.
    cases.push_back({"palette alpha",
                     3,
                     depth,
                     FullPalette(depth, random) + Trns({40, 0, 255, 128}),
                     Kind::PerPixelAlpha,
                     {}});
    cases.push_back({"palette opaque", 3, depth, FullPalette(depth, random), Kind::Opaque, {}});
  }
  cases.push_back({"rgb opaque", 2, 8, {}, Kind::Opaque, {}});
  return cases;
}

std::unique_ptr<png::TPNGObject> RandomImage(const ImageCase& c, uint32_t width, uint32_t height,
                                             std::mt19937& random) {
  const auto row_bytes = static_cast<size_t>(png::PngRowBytes(width, c.color_type, c.bit_depth));
  std::vector<Bytes> rows(height, Bytes(row_bytes));
  for (Bytes& row : rows) {
    // This fills the spare bits of a row's last byte too: 37 pixels at depth 1 take 5 bytes and
    // leave 3 bits over.
    for (uint8_t& b : row) b = static_cast<uint8_t>(random());
    // The empty test must come first: an empty key gives a step of 0, and the loop would not end.
    // The step is five whole pixels, so an 8-bit grey row of 37 gets the key at 0, 5, up to 35.
    for (size_t at = 0; !c.key_pixel.empty() && at + c.key_pixel.size() <= row.size();
         at += 5 * c.key_pixel.size()) {
      std::memcpy(row.data() + at, c.key_pixel.data(), c.key_pixel.size());
    }
  }
  return Load(Png(width, height, c.bit_depth, c.color_type, c.extra, rows));
}

struct SurfaceKind {
  const char* name;
  TestSurface (*make)(int32_t width, int32_t height);
};

const SurfaceKind kSurfaces[] = {
    {"24-bit bottom-up", [](int32_t w, int32_t h) { return TestSurface::Dib(w, h, 24); }},
    {"24-bit top-down", [](int32_t w, int32_t h) { return TestSurface::Dib(w, h, 24, {}, true); }},
    {"32-bit section", [](int32_t w, int32_t h) { return TestSurface::Dib(w, h, 32); }},
    {"32-bit device", [](int32_t w, int32_t h) { return TestSurface::Device(w, h); }},
};

// The surface's bytes after drawing image at (x, y) over the given bytes.
std::vector<uint8_t> DrawnBytes(const TestSurface& surface, const std::vector<uint8_t>& before,
                                png::TPNGObject& image, int32_t x, int32_t y) {
  // Both paths draw on the same surface in turn, so its bytes are reset first. The vector before
  // must be exactly as long as the surface's memory.
  platform::Bitmap& bitmap = *surface.bitmap();
  std::memcpy(bitmap.bits, before.data(), before.size());
  platform::TCanvas canvas;
  canvas.SetHandle(surface.dc());
  canvas.Draw(x, y, image);
  // Copies whole rows with any padding, and the fourth byte of 32-bit pixels, so a stray write
  // there shows as well.
  return std::vector<uint8_t>(bitmap.bits, bitmap.bits + before.size());
}

TEST(RenderDirectDraw, SameBytesAsTheGeneralPath) {
  constexpr int32_t kWidth = 37, kHeight = 9;  // more than two vector steps a row
  struct Place {
    const char* name;
    int32_t canvas_width, canvas_height, x, y;
  };
  // Off the left, 6 of the 37 columns are cut and 31 remain. Off every side, the 20 x 5 surface
  // shows image columns 7 to 26 and rows 2 to 6. Wholly off starts at x 48, one past the last
  // column.
  const Place places[] = {
      {"inside", 48, 12, 5, 2},         {"off the left", 48, 12, -6, 1},
      {"off the right", 48, 12, 17, 1}, {"off the top", 48, 12, 4, -5},
      {"off the bottom", 48, 12, 4, 8}, {"off every side", 20, 5, -7, -2},
      {"wholly off", 48, 12, 48, 0},
  };
  std::mt19937 random(2024);
  for (const ImageCase& c : Cases()) {
    auto image = RandomImage(c, kWidth, kHeight, random);
    const std::string image_name =
        std::string(c.name) + " depth " + std::to_string(int{c.bit_depth});
    ASSERT_EQ(image->ClassifyTransparency(), c.kind) << image_name;
    for (const SurfaceKind& kind : kSurfaces) {
      for (const Place& place : places) {
        SCOPED_TRACE(image_name + ", " + kind.name + ", " + place.name);
        const TestSurface surface = kind.make(place.canvas_width, place.canvas_height);
        const platform::Bitmap& bitmap = *surface.bitmap();
        std::vector<uint8_t> before(static_cast<size_t>(bitmap.stride * bitmap.height));
        for (uint8_t& b : before) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> general;
        {
          // The inner block ends this object's life before the second draw, which therefore runs
          // with the direct draws allowed.
          DirectDrawsOff off;
          general = DrawnBytes(surface, before, *image, place.x, place.y);
        }
        const std::vector<uint8_t> direct = DrawnBytes(surface, before, *image, place.x, place.y);
        ASSERT_EQ(direct, general);
        // Two paths that both drew nothing would also agree, so a change is required wherever part
        // of the image is on the surface.
        if (place.x < place.canvas_width) {
          EXPECT_NE(direct, before) << "nothing was drawn";
        }
      }
    }
  }
}

// A draw that finds an index without a colour raises before it writes, on
// both paths.
TEST(RenderDirectDraw, IndexPastThePaletteLeavesEverySurface) {
  // The second row holds index 3 of a two-entry palette.
  auto image =
      Load(Png(4, 2, 2, 3, Plte({RGB(1, 2, 3), RGB(4, 5, 6)}) + Trns({0, 128}), {{0x55}, {0x1C}}));
  // Row 0 (0x55) holds only index 1, which is valid, and row 1 (0x1C) holds 0, 1, 3, 0. A path
  // that wrote row 0 before it looked at row 1 would change the surface.
  for (const SurfaceKind& kind : kSurfaces) {
    for (const bool direct : {true, false}) {
      SCOPED_TRACE(std::string(kind.name) + (direct ? " direct" : " general"));
      const TestSurface surface = kind.make(6, 3);
      surface.Fill(RGB(9, 8, 7));
      const std::vector<COLORREF> before = surface.Pixels();
      png::AllowDirectDrawsForTesting(direct);
      platform::TCanvas canvas;
      canvas.SetHandle(surface.dc());
      EXPECT_THROW(canvas.Draw(1, 0, *image), png::EPngError);
      // EXPECT_THROW records a failure without leaving the test, so this line is reached and later
      // tests find the direct draws on.
      png::AllowDirectDrawsForTesting(true);
      EXPECT_EQ(surface.Pixels(), before);
    }
  }
}

}  // namespace
}  // namespace render_testing

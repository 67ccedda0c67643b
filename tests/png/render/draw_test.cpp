// Drawing onto a device: the direct copy, the colour-key path and per-pixel
// alpha blending over what the device holds.
#include <gtest/gtest.h>

#include "platform/canvas.h"
#include "platform/test_surface.h"
#include "png/chunk.h"
#include "png/errors.h"
#include "render_fixture.h"

namespace render_testing {
namespace {

COLORREF Grey(uint8_t v) {
  return RGB(v, v, v);
}

// The documented blend of one channel: (s x a + 255 + (255 - a) x c) >> 8.
uint8_t Over(uint32_t s, uint32_t a, uint32_t c) {
  // For s 200, a 100, c 50: 20000 + 255 + 7750 = 28005, and 28005 >> 8 = 109. The 255 makes the
  // ends exact: alpha 0 gives c and alpha 255 gives s, where 255 x 255 >> 8 alone would give 254.
  // The largest sum is 65280, so the result fits a byte.
  return static_cast<uint8_t>((s * a + 255 + (255 - a) * c) >> 8);
}
COLORREF OverColour(COLORREF s, uint32_t a, COLORREF c) {
  return RGB(Over(platform::GetRValue(s), a, platform::GetRValue(c)),
             Over(platform::GetGValue(s), a, platform::GetGValue(c)),
             Over(platform::GetBValue(s), a, platform::GetBValue(c)));
}

// The expected values are written out rather than taken from Over, so the test does not lean on
// its own copy of the formula.
struct BlendCase {
  uint8_t s, a, c, expected;
};

TEST(RenderDraw, BlendArithmetic) {
  const std::vector<BlendCase> cases = {
      {255, 128, 0, 128},  {200, 100, 0, 79}, {255, 1, 0, 1},   {77, 0, 200, 200},
      {77, 255, 200, 77},  {0, 255, 255, 0},  {0, 0, 255, 255}, {255, 255, 0, 255},
      {200, 100, 50, 109}, {13, 0, 0, 0},
  };
  // One RGBA pixel per case, grey source over a grey background, then one
  // pixel whose channels differ to catch a channel mix-up.
  Bytes row;
  for (const BlendCase& c : cases) row.insert(row.end(), {c.s, c.s, c.s, c.a});
  // Over black at alpha 128 this gives (32640 + 255) >> 8 = 128 for red, (25600 + 255) >> 8 = 100
  // for green and 0 for blue.
  row.insert(row.end(), {255, 200, 0, 128});
  const auto width = static_cast<int32_t>(cases.size() + 1);
  auto image = Load(Png(width, 1, 8, 6, {}, {row}));
  Target target(width, 1, 0);
  // Each rectangle is one pixel wide, since right and bottom are exclusive. The loop stops before
  // the last pixel, which keeps the black of the constructor.
  for (int32_t x = 0; x + 1 < width; ++x) target.Fill({x, 0, x + 1, 1}, Grey(cases[x].c));
  target.DrawAt(*image, 0, 0);
  for (size_t x = 0; x < cases.size(); ++x) {
    const BlendCase& c = cases[x];
    // Compared as hex text so that a failure reads as a colour. Red is the low byte, so the digits
    // run blue, green, red.
    EXPECT_EQ(Hex(target.At(static_cast<int32_t>(x), 0)), Hex(Grey(c.expected)))
        << "s " << int{c.s} << " a " << int{c.a} << " c " << int{c.c};
  }
  EXPECT_EQ(Hex(target.At(width - 1, 0)), Hex(RGB(128, 100, 0)));
}

TEST(RenderDraw, GreyAlphaBlendsItsGammaCorrectedRampColour) {
  // gAMA 100000: 64 -> 136, 128 -> 186.
  auto image8 = Load(Png(2, 1, 8, 4, Gama(100000), {{64, 255, 128, 128}}));
  Target target(2, 1, 0);
  target.DrawAt(*image8, 0, 0);
  EXPECT_EQ(Hex(target.At(0, 0)), Hex(Grey(136)));
  // The grey is corrected before it is blended: 128 becomes 186, and 186 at alpha 128 over black
  // is 93. Blending first would give 64, and correcting that would give 136.
  EXPECT_EQ(Hex(target.At(1, 0)), Hex(Grey(Over(186, 128, 0))));

  // The 16-bit sample is 0x4011 and its alpha 0xFF00. The expected colour is that of their high
  // bytes, 64 and 255: fully opaque, so the background of 40 does not show through.
  auto image16 = Load(Png(1, 1, 16, 4, Gama(100000), {{64, 0x11, 255, 0}}));
  Target wide(1, 1, Grey(40));
  wide.DrawAt(*image16, 0, 0);
  EXPECT_EQ(Hex(wide.At(0, 0)), Hex(Grey(136)));
}

TEST(RenderDraw, PaletteAlphaWithShortTrns) {
  // Entry 2 lies past the two tRNS bytes: opaque.
  const Bytes chunks = Plte({RGB(200, 100, 50), RGB(10, 20, 30), RGB(90, 80, 70)}) + Trns({0, 128});
  auto image = Load(Png(3, 1, 8, 3, chunks, {{0, 1, 2}}));
  // The alpha of 128 on entry 1 rules out a colour key, which can only keep or replace a pixel.
  ASSERT_EQ(image->ClassifyTransparency(), png::TransparencyKind::PerPixelAlpha);
  const COLORREF background = Grey(100);
  Target target(3, 1, background);
  target.DrawAt(*image, 0, 0);
  EXPECT_EQ(Hex(target.At(0, 0)), Hex(background));
  // Red is 10 x 128 + 255 + 127 x 100 = 14235, and 14235 >> 8 = 55. Green and blue come to 60 and
  // 65 the same way.
  EXPECT_EQ(Hex(target.At(1, 0)), Hex(RGB(55, 60, 65)));
  EXPECT_EQ(Hex(target.At(2, 0)), Hex(RGB(90, 80, 70)));
}

TEST(RenderDraw, PaletteIndexPastThePaletteRaisesAndLeavesTheDevice) {
  // Indices 0 and 3 with two palette entries.
  auto image = Load(Png(2, 1, 2, 3, Plte({RGB(1, 2, 3), RGB(4, 5, 6)}) + Trns({0, 128}), {{0x30}}));
  Target target(2, 1, Grey(9));
  // A try block instead of EXPECT_THROW, because the message is checked as well as the type.
  try {
    target.DrawAt(*image, 0, 0);
    ADD_FAILURE() << "no exception";
  } catch (const png::EPngError& e) {
    EXPECT_EQ(e.Message(), png::msg::kNoPaletteEntry);
  }
  // Pixel 0 has a valid index, but its entry is clear and would leave the device alone in a
  // finished draw too.
  EXPECT_EQ(target.All(), std::vector<COLORREF>(2, Grey(9)));
}

TEST(RenderDraw, OneBitPaletteOfWidthThreeBlendsExactlyItsPixels) {
  // The spare bits of each row byte are set: they must not be drawn.
  const COLORREF red = RGB(255, 0, 0), blue = RGB(0, 0, 255);
  // 0x5F is 010 followed by five set bits, and 0xBF is 101 followed by five set bits. The set bits
  // would read as index 1, so drawing them would put blended blue into the two columns right of
  // the image.
  auto image = Load(Png(3, 2, 1, 3, Plte({red, blue}) + Trns({128, 64}), {{0x5F}, {0xBF}}));
  const COLORREF background = Grey(20);
  Target target(5, 3, background);
  target.DrawAt(*image, 0, 0);
  // Over grey 20 these are (138, 10, 10) for red at alpha 128 and (15, 15, 79) for blue at alpha
  // 64.
  const COLORREF r = OverColour(red, 128, background), b = OverColour(blue, 64, background);
  const std::vector<COLORREF> expected = {
      r,          b,          r,          background, background,  // row 0: 0 1 0
      b,          r,          b,          background, background,  // row 1: 1 0 1
      background, background, background, background, background,
  };
  EXPECT_EQ(target.All(), expected);
}

// One row of pixels with a key colour. The length of keyed sets the image width, so row must hold
// that many pixels at the given depth, and drawn needs an entry for each.
struct KeyCase {
  const char* name;
  uint8_t color_type;
  uint8_t bit_depth;
  Bytes extra;
  Bytes row;
  std::vector<bool> keyed;  // per pixel: the device keeps its colour
  // Entries for keyed pixels are placeholders and are not read.
  std::vector<COLORREF> drawn;
};

// Transparency follows the colour a pixel ends up with, not its stored sample: two palette
// entries, or two grey levels after gamma, that show the key's colour both leave the device as it
// was.
TEST(RenderDraw, ColourKeyComparesColoursNotSamples) {
  const std::vector<KeyCase> cases = {
      {"rgb: only the exact colour",
       2,
       8,
       Trns({0, 10, 0, 20, 0, 30}),
       {10, 20, 30, 10, 20, 31},
       {true, false},
       {0, RGB(10, 20, 31)}},
      {"palette: an opaque entry of the key colour is keyed too",
       3,
       8,
       Plte({RGB(10, 20, 30), RGB(10, 20, 30), RGB(200, 0, 0)}) + Trns({0}),
       {0, 1, 2},
       {true, true, false},
       {0, 0, RGB(200, 0, 0)}},
      // gAMA value 1 darkens every level below 255 to black, the key's too.
      {"grey: levels that show the key's colour",
       0,
       8,
       Gama(1) + Trns({0, 5}),
       {5, 100, 255},
       {true, true, false},
       {0, 0, RGB(255, 255, 255)}},
      {"grey 2-bit: levels 2, 1, 3, 0 with level 2 keyed",
       0,
       2,
       Trns({0, 2}),
       {0x9C},
       {true, false, false, false},
       {0, Grey(85), Grey(255), Grey(0)}},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto width = static_cast<uint32_t>(c.keyed.size());
    auto image = Load(Png(width, 1, c.bit_depth, c.color_type, c.extra, {c.row}));
    ASSERT_EQ(image->ClassifyTransparency(), png::TransparencyKind::ColorKey);
    // This background equals none of the key colours or drawn colours above, so a pixel that was
    // kept cannot be mistaken for one that was painted.
    const COLORREF background = RGB(1, 99, 3);
    Target target(static_cast<int32_t>(width), 1, background);
    target.DrawAt(*image, 0, 0);
    for (uint32_t x = 0; x < width; ++x) {
      EXPECT_EQ(Hex(target.At(static_cast<int32_t>(x), 0)),
                Hex(c.keyed[x] ? background : c.drawn[x]))
          << "x " << x;
    }
  }
}

// A 4 x 3 image whose pixels all differ; RGB, RGB with a key colour, RGBA
// with one clear pixel, and palette with a key colour.
struct KindImage {
  const char* name;
  std::unique_ptr<png::TPNGObject> image;
  // The default suits an image without a clear pixel. Position (-1, -1) lies outside the image,
  // where the background is expected anyway.
  int32_t clear_x = -1, clear_y = -1;  // the pixel that leaves the device
};

// With x up to 3 and y up to 2, red and green stay at 49 or below, so no pixel matches the light
// backgrounds of the tests. Pixel (3, 2) is (49, 33, 77).
COLORREF PixelColour(int32_t x, int32_t y) {
  return RGB(static_cast<uint8_t>(16 * x + 1), static_cast<uint8_t>(16 * y + 1), 77);
}

std::vector<KindImage> KindImages() {
  std::vector<Bytes> rgb, rgba, indexed;
  std::vector<COLORREF> palette;
  for (int32_t y = 0; y < 3; ++y) {
    Bytes a, b, c;
    for (int32_t x = 0; x < 4; ++x) {
      const COLORREF p = PixelColour(x, y);
      const uint8_t r = platform::GetRValue(p), g = platform::GetGValue(p),
                    bl = platform::GetBValue(p);
      a.insert(a.end(), {r, g, bl});
      b.insert(b.end(), {r, g, bl, static_cast<uint8_t>(x == 2 && y == 1 ? 0 : 255)});
      // The palette's size before the push is the index of the entry added next, so this line must
      // come first. Indices run row by row as 4 x y + x, which makes pixel (3, 2) entry 11.
      c.push_back(static_cast<uint8_t>(palette.size()));
      palette.push_back(p);
    }
    rgb.push_back(a);
    rgba.push_back(b);
    indexed.push_back(c);
  }
  const COLORREF key = PixelColour(3, 2);
  // Entries 0 to 10 are opaque. They must be listed because tRNS has no way to skip to entry 11.
  Bytes palette_trns(11, 255);
  palette_trns.push_back(0);  // entry 11 holds pixel (3, 2)
  std::vector<KindImage> images;
  // The images are held by unique_ptr, so the entries are moved into the list and callers loop
  // over them by reference.
  images.push_back({"rgb", Load(Png(4, 3, 8, 2, {}, rgb))});
  images.push_back({"rgb keyed",
                    Load(Png(4, 3, 8, 2,
                             Trns({0, platform::GetRValue(key), 0, platform::GetGValue(key), 0,
                                   platform::GetBValue(key)}),
                             rgb)),
                    3, 2});
  images.push_back({"rgba", Load(Png(4, 3, 8, 6, {}, rgba)), 2, 1});
  images.push_back(
      {"palette keyed", Load(Png(4, 3, 8, 3, Plte(palette) + Trns(palette_trns), indexed)), 3, 2});
  return images;
}

TEST(RenderDraw, OnlyThePartOnTheSurfaceChanges) {
  const COLORREF background = RGB(250, 251, 252);
  // On the 3 x 3 target, (-2, -1) shows image columns 2 and 3 of rows 1 and 2, which brings both
  // clear pixels into view. (-3, 0) shows column 3 alone, while (3, 3) and (-4, 0) just miss the
  // surface.
  const std::vector<std::pair<int32_t, int32_t>> places = {{-2, -1}, {1, 2}, {-3, 0},
                                                           {2, -2},  {3, 3}, {-4, 0}};
  for (KindImage& k : KindImages()) {
    for (auto [left, top] : places) {
      SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(left) + "," + std::to_string(top));
      Target target(3, 3, background);
      target.DrawAt(*k.image, left, top);
      for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
          // Target position back to image position: with left -2, target column 0 is image column
          // 2.
          const int32_t ix = x - left, iy = y - top;
          const bool covered = ix >= 0 && ix < 4 && iy >= 0 && iy < 3;
          const bool clear = ix == k.clear_x && iy == k.clear_y;
          const COLORREF expected = covered && !clear ? PixelColour(ix, iy) : background;
          EXPECT_EQ(Hex(target.At(x, y)), Hex(expected)) << x << "," << y;
        }
      }
    }
  }
}

// The visible part is found from the device's own surface, whatever its row order.
TEST(RenderDraw, ClipsToTopDownAndBottomUpSections) {
  const COLORREF background = RGB(250, 251, 252);
  for (const bool top_down : {false, true}) {
    for (KindImage& k : KindImages()) {
      SCOPED_TRACE(std::string(k.name) + (top_down ? " top-down" : " bottom-up"));
      const testing_support::TestSurface surface =
          testing_support::TestSurface::Dib(3, 2, 32, {}, top_down);
      surface.Fill(background);
      platform::TCanvas canvas;
      canvas.SetHandle(surface.dc());
      canvas.Draw(-1, 0, *k.image);  // image columns 1 to 3, rows 0 and 1
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
          // The image starts one column left of the surface, so surface x is image column x + 1.
          // Row 2 is cut off, so of the clear pixels only (2, 1) of the RGBA image is seen, at
          // surface (1, 1).
          const bool clear = x + 1 == k.clear_x && y == k.clear_y;
          const COLORREF expected = clear ? background : PixelColour(x + 1, y);
          EXPECT_EQ(Hex(surface.At(x, y)), Hex(expected)) << x << "," << y;
        }
      }
    }
  }
}

TEST(RenderDraw, LargerRectangleScalesCopiesButNotBlends) {
  const COLORREF red = RGB(255, 0, 0), green = RGB(0, 255, 0), bg = Grey(5);
  auto opaque = Load(Png(2, 1, 8, 2, {}, {{255, 0, 0, 0, 255, 0}}));
  auto keyed = Load(Png(2, 1, 8, 2, Trns({0, 0, 0, 255, 0, 0}), {{255, 0, 0, 0, 255, 0}}));
  // Both pixels have alpha 255 and would look the same as a copy, yet the alpha channel alone
  // sends the image down the blending path, which keeps its own size.
  auto blended = Load(Png(2, 1, 8, 6, {}, {{255, 0, 0, 255, 0, 255, 0, 255}}));
  const std::vector<COLORREF> scaled = {red, red, green, green, bg,  // rows 0 and 1 doubled
                                        red, red, green, green, bg,  //
                                        bg,  bg,  bg,    bg,    bg};
  const std::vector<COLORREF> scaled_keyed = {red, red, bg, bg, bg,  //
                                              red, red, bg, bg, bg,  //
                                              bg,  bg,  bg, bg, bg};
  const std::vector<COLORREF> own_size = {red, green, bg, bg, bg,  //
                                          bg,  bg,    bg, bg, bg,  //
                                          bg,  bg,    bg, bg, bg};
  // The targets are larger than the 4 x 2 rectangle, so the last column and row show that scaling
  // stops at its edge.
  Target a(5, 3, bg), b(5, 3, bg), c(5, 3, bg);
  // Draw passes the rectangle straight to the image. DrawAt could not test this, as it takes a
  // position and no size.
  a.Draw(*opaque, {0, 0, 4, 2});
  b.Draw(*keyed, {0, 0, 4, 2});
  c.Draw(*blended, {0, 0, 4, 2});
  EXPECT_EQ(a.All(), scaled);
  EXPECT_EQ(b.All(), scaled_keyed);
  EXPECT_EQ(c.All(), own_size);
}

TEST(RenderDraw, WithoutHeaderNothingIsDrawn) {
  png::TPNGObject image;
  Target target(2, 2, Grey(7));
  target.DrawAt(image, 0, 0);  // empty: the canvas does not call Draw
  // A chunk list with only IEND is no longer empty but still has no header. The list takes
  // ownership of the chunk.
  image.ChunkList.Append(std::make_unique<png::TChunkIEND>(image));
  // Calls the image's own Draw without going through the canvas, so the image itself has to cope
  // with the absent header.
  target.Draw(image, {0, 0, 2, 2});
  EXPECT_EQ(target.All(), std::vector<COLORREF>(4, Grey(7)));
}

}  // namespace
}  // namespace render_testing

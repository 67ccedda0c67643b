// Transparency kinds and the key colour as the pixel store shows it.
#include <gtest/gtest.h>

#include "png/errors.h"
#include "render_fixture.h"

namespace render_testing {
namespace {

using png::TransparencyKind;

// One image layout and the kind it must be classified as. The row holds sample bytes alone, one
// for 8-bit grey and three for 8-bit rgb, with no filter byte in front.
struct KindCase {
  const char* name;
  uint8_t color_type;
  uint8_t bit_depth;
  Bytes extra;  // chunks between IHDR and IDAT
  Bytes row;    // the single row of a 1 x 1 image
  TransparencyKind kind;
};

// On grey and rgb a tRNS chunk gives a colour key. On a palette the alpha values decide: one clear
// entry among opaque ones is still a key, while a second clear entry or a partial alpha makes it
// per-pixel alpha. Colour types 4 and 6 carry alpha in the pixels and get there without a tRNS.
TEST(RenderTransparency, KindByColourTypeAndTrns) {
  // Three entries, so the two-byte tRNS cases leave the last one without an alpha value, which PNG
  // treats as opaque.
  const Bytes plte = Plte({RGB(1, 2, 3), RGB(4, 5, 6), RGB(7, 8, 9)});
  const std::vector<KindCase> cases = {
      {"grey", 0, 8, {}, {0}, TransparencyKind::Opaque},
      {"grey+tRNS", 0, 8, Trns({0, 9}), {0}, TransparencyKind::ColorKey},
      {"rgb", 2, 8, {}, {0, 0, 0}, TransparencyKind::Opaque},
      {"rgb+tRNS", 2, 8, Trns({0, 1, 0, 2, 0, 3}), {0, 0, 0}, TransparencyKind::ColorKey},
      {"palette", 3, 8, plte, {0}, TransparencyKind::Opaque},
      {"palette one clear entry",
       3,
       8,
       plte + Trns({255, 0, 255}),
       {0},
       TransparencyKind::ColorKey},
      {"palette two clear entries",
       3,
       8,
       plte + Trns({0, 0}),
       {0},
       TransparencyKind::PerPixelAlpha},
      {"palette partial alpha",
       3,
       8,
       plte + Trns({255, 128}),
       {0},
       TransparencyKind::PerPixelAlpha},
      {"grey+alpha", 4, 8, {}, {0, 0}, TransparencyKind::PerPixelAlpha},
      {"grey+alpha 16", 4, 16, {}, {0, 0, 0, 0}, TransparencyKind::PerPixelAlpha},
      {"rgba", 6, 8, {}, {0, 0, 0, 0}, TransparencyKind::PerPixelAlpha},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Load(Png(1, 1, c.bit_depth, c.color_type, c.extra, {c.row}));
    EXPECT_EQ(image->ClassifyTransparency(), c.kind);
    // A colour key counts as transparency here just as per-pixel alpha does.
    EXPECT_EQ(image->GetTransparent(), c.kind != TransparencyKind::Opaque);
  }
}

TEST(RenderTransparency, QueriesWithoutHeaderRaise) {
  png::TPNGObject image;
  EXPECT_THROW(image.ClassifyTransparency(), png::EPNGHeaderNotPresent);
  EXPECT_THROW(image.GetTransparent(), png::EPNGHeaderNotPresent);
  EXPECT_THROW(image.GetPalette(), png::EPNGHeaderNotPresent);
  // Unlike the three queries above, this one answers without a header and gives 0.
  EXPECT_EQ(image.ImageKeyColor(), 0u);
}

// The same sample stands in the tRNS chunk and in the pixel, so the expected key is the colour
// that pixel has in the store.
struct KeyCase {
  const char* name;
  uint8_t color_type;
  uint8_t bit_depth;
  Bytes extra;
  Bytes row;  // one pixel holding the transparent sample
  COLORREF key;
};

// With gAMA 100000 the gamma table maps 64 -> 136, 128 -> 186, 200 -> 228.
// A 2-bit grey level s shows ramp level s x 85.
std::vector<KeyCase> KeyCases() {
  // For grey and rgb, tRNS spends two big-endian bytes on a sample whatever the depth. A 16-bit
  // sample keeps its high byte in the key, so 0x12AB gives 0x12. Grey 4 level 7 sits in the high
  // nibble of 0x70 and gives 7 x 17 = 119.
  const Bytes gamma = Gama(100000);
  return {
      {"rgb 8", 2, 8, Trns({0, 0x12, 0, 0x34, 0, 0x56}), {0x12, 0x34, 0x56}, RGB(0x12, 0x34, 0x56)},
      {"rgb 8 with gAMA",
       2,
       8,
       gamma + Trns({0, 64, 0, 128, 0, 200}),
       {64, 128, 200},
       RGB(136, 186, 228)},
      {"rgb 16",
       2,
       16,
       Trns({0x12, 0xAB, 0x34, 0xCD, 0x56, 0xEF}),
       {0x12, 0xAB, 0x34, 0xCD, 0x56, 0xEF},
       RGB(0x12, 0x34, 0x56)},
      {"rgb 16 with gAMA",
       2,
       16,
       gamma + Trns({64, 0xFF, 128, 1, 200, 0}),
       {64, 0xFF, 128, 1, 200, 0},
       RGB(136, 186, 228)},
      {"grey 1", 0, 1, Trns({0, 1}), {0x80}, RGB(255, 255, 255)},
      {"grey 2, level 1", 0, 2, Trns({0, 1}), {0x40}, RGB(85, 85, 85)},
      {"grey 2, level 2", 0, 2, Trns({0, 2}), {0x80}, RGB(170, 170, 170)},
      {"grey 4", 0, 4, Trns({0, 7}), {0x70}, RGB(119, 119, 119)},
      {"grey 8", 0, 8, Trns({0, 0x5A}), {0x5A}, RGB(0x5A, 0x5A, 0x5A)},
      {"grey 8 with gAMA", 0, 8, gamma + Trns({0, 128}), {128}, RGB(186, 186, 186)},
      {"grey 16", 0, 16, Trns({64, 0x99}), {64, 0x99}, RGB(64, 64, 64)},
      {"grey 16 with gAMA", 0, 16, gamma + Trns({64, 0x99}), {64, 0x99}, RGB(136, 136, 136)},
      {"palette",
       3,
       8,
       Plte({RGB(10, 20, 30), RGB(40, 50, 60)}) + Trns({255, 0}),
       {1},
       RGB(40, 50, 60)},
      {"palette with gAMA",
       3,
       8,
       gamma + Plte({RGB(1, 2, 3), RGB(64, 128, 200)}) + Trns({255, 0}),
       {1},
       RGB(136, 186, 228)},
  };
}

TEST(RenderTransparency, KeyColourIsTheStoredColourOfTheTrnsSample) {
  for (const KeyCase& c : KeyCases()) {
    SCOPED_TRACE(c.name);
    auto image = Load(Png(1, 1, c.bit_depth, c.color_type, c.extra, {c.row}));
    // Fatal, because the key and the drawing below mean nothing for another kind; the remaining
    // cases are then not run.
    ASSERT_EQ(image->ClassifyTransparency(), TransparencyKind::ColorKey);
    EXPECT_EQ(Hex(image->ImageKeyColor()), Hex(c.key));
    // The pixel holding the transparent sample is not drawn.
    Target target(1, 1, RGB(3, 250, 7));
    target.DrawAt(*image, 0, 0);
    // No case has this backdrop as its key, so finding it unchanged shows that the pixel was
    // skipped and not painted.
    EXPECT_EQ(Hex(target.At(0, 0)), Hex(RGB(3, 250, 7)));
  }
}

// The pixel is not black, so 0 does not come from the image. Black as a real key has the same
// value, so only the transparency kind tells the two apart.
TEST(RenderTransparency, NoTrnsGivesKeyColourZero) {
  auto image = Load(Png(1, 1, 8, 2, {}, {{1, 2, 3}}));
  EXPECT_EQ(image->ImageKeyColor(), 0u);
}

}  // namespace
}  // namespace render_testing

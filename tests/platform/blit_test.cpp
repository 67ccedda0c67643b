// Block transfers: raster operations, monochrome conversions, scaling,
// clipping, every pixel layout, DIB drawing, fills and single pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/gdi.h"
#include "platform/test_surface.h"

namespace {

using namespace platform;
using testing_support::TestSurface;

// RGB puts red in the lowest byte, so kBlue is 0xFF0000 and a plain hex literal reads as blue,
// green, red.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// ---- Raster operations ----------------------------------------------------

struct RopCase {
  const char* name;
  uint32_t rop;
  // The expected colour is the operation applied bit by bit to the other two. NOTSRCCOPY of
  // 0x123456 gives 0xFF - 0x12 = 0xED, then 0xCB and 0xA9; SRCAND of 0xF0 and 0x3C gives 0x30.
  COLORREF source, dest, expected;
};

TEST(BlitRop, EachOperationOnColourSurfaces) {
  const RopCase cases[] = {
      {"SRCCOPY", SRCCOPY, 0x123456, 0xABCDEF, 0x123456},
      {"NOTSRCCOPY", NOTSRCCOPY, 0x123456, 0xABCDEF, 0xEDCBA9},
      {"SRCAND", SRCAND, 0xF0F0F0, 0x3C3C3C, 0x303030},
      {"SRCPAINT", SRCPAINT, 0xF0F000, 0x0F000F, 0xFFF00F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestSurface source = TestSurface::Device(1, 1);
    source.Fill(c.source);
    // The same result is required on a device surface and on a 24-bit one. Inversion must not leak
    // into the byte above the colour, or At would not equal the expected value.
    for (const auto& dest : {TestSurface::Device(1, 1), TestSurface::Dib(1, 1, 24)}) {
      dest.Fill(c.dest);
      ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 1, 1, source.dc(), 0, 0, c.rop));
      EXPECT_EQ(dest.At(0, 0), c.expected);
    }
  }
}

TEST(BlitRop, EachOperationOnMonochromeBits) {
  // Source bits 1 0 1 0 over destination bits 1 1 0 0.
  const struct {
    uint32_t rop;
    std::vector<COLORREF> expected;
  } cases[] = {
      {SRCCOPY, {kWhite, kBlack, kWhite, kBlack}},
      {NOTSRCCOPY, {kBlack, kWhite, kBlack, kWhite}},
      {SRCAND, {kWhite, kBlack, kBlack, kBlack}},
      {SRCPAINT, {kWhite, kWhite, kWhite, kBlack}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rop);
    const TestSurface source = TestSurface::Mono(4, 1);
    // The two patterns together hold each pair of source and destination bits once, so four pixels
    // make up the whole truth table: SRCAND sets just the first, SRCPAINT all but the last.
    const TestSurface dest = TestSurface::Mono(4, 1);
    source.Paint({kWhite, kBlack, kWhite, kBlack});
    dest.Paint({kWhite, kWhite, kBlack, kBlack});
    ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 4, 1, source.dc(), 0, 0, c.rop));
    EXPECT_EQ(dest.Pixels(), c.expected);
  }
}

TEST(BlitRop, NotOnSixteenBitsInvertsTheFields) {
  // Left unpainted, the source is black, so its inverse must be full white.
  const TestSurface source = TestSurface::Device(1, 1);
  for (const auto& dest :
       {TestSurface::Dib(1, 1, 16), TestSurface::Dib(1, 1, 16, {}, false, BI_BITFIELDS)}) {
    ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 1, 1, source.dc(), 0, 0, NOTSRCCOPY));
    // Each field has to reach its own maximum: a 5-bit 31 and a 6-bit 63 both expand to 255. The
    // 5-5-5 layout also has one bit that belongs to no field and must not affect the colour.
    EXPECT_EQ(dest.At(0, 0), kWhite);
  }
}

TEST(BlitRop, RejectsBadArgumentsAndLeavesTheDestination) {
  const TestSurface source = TestSurface::Device(2, 2);
  const TestSurface dest = TestSurface::Device(2, 2);
  source.Fill(kRed);
  dest.Fill(kBlue);
  // Zero and negative sizes, an empty source rectangle, a raster code outside the four tested
  // above and a null DC on either side must each be refused.
  EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 0, 2, source.dc(), 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 2, -1, source.dc(), 0, 0, SRCCOPY));
  EXPECT_FALSE(StretchBlt(dest.dc(), 0, 0, 2, 2, source.dc(), 0, 0, 0, 2, SRCCOPY));
  EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 2, 2, source.dc(), 0, 0, 0x00AA0029));
  EXPECT_FALSE(BitBlt(dest.dc(), 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(nullptr, 0, 0, 2, 2, source.dc(), 0, 0, SRCCOPY));
  // The source is red and the destination blue, so even one pixel written by a refused call would
  // show.
  EXPECT_EQ(dest.Pixels(), std::vector<COLORREF>(4, kBlue));
}

// ---- Monochrome conversions ------------------------------------------------

TEST(BlitMonochrome, ColourGivesOneWhereItEqualsTheSourceBackground) {
  const COLORREF key = RGB(0x30, 0x20, 0x10);
  const TestSurface source = TestSurface::Device(4, 1);
  // The second pixel differs from the key by one step of blue, so the comparison has to be exact.
  source.Paint({key, RGB(0x30, 0x20, 0x11), kWhite, key});
  const TestSurface mask = TestSurface::Mono(4, 1);
  // This is the colour of the second pixel: if the destination's background were the key, that
  // pixel would turn white instead of the first and last.
  SetBkColor(mask.dc(), RGB(0x30, 0x20, 0x11));  // the destination's colour plays no part

  SetBkColor(source.dc(), key);
  ASSERT_TRUE(BitBlt(mask.dc(), 0, 0, 4, 1, source.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(mask.Pixels(), (std::vector<COLORREF>{kWhite, kBlack, kBlack, kWhite}));

  // The same source gives another mask under another background, so the colour is read at each
  // transfer. Only the third pixel is white.
  SetBkColor(source.dc(), kWhite);
  ASSERT_TRUE(BitBlt(mask.dc(), 0, 0, 4, 1, source.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(mask.Pixels(), (std::vector<COLORREF>{kBlack, kBlack, kWhite, kBlack}));
}

TEST(BlitMonochrome, PaletteSourceIsKeyedByColourNotIndex) {
  // Indices 0 and 2 hold the same colour: both are the key.
  const TestSurface source = TestSurface::Dib(3, 1, 8, {kGreen, kRed, kGreen});
  // The indices go straight into the row, since setting a pixel by colour could not choose between
  // the two equal entries. A comparison of indices would leave one of the green pixels black.
  source.bitmap()->Row(0)[0] = 0;
  source.bitmap()->Row(0)[1] = 1;
  source.bitmap()->Row(0)[2] = 2;
  const TestSurface mask = TestSurface::Mono(3, 1);
  SetBkColor(source.dc(), kGreen);
  ASSERT_TRUE(BitBlt(mask.dc(), 0, 0, 3, 1, source.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(mask.Pixels(), (std::vector<COLORREF>{kWhite, kBlack, kWhite}));
}

TEST(BlitMonochrome, OnesBecomeWhiteAndZerosBlackWhateverTheColours) {
  const TestSurface source = TestSurface::Mono(2, 1);
  source.Paint({kWhite, kBlack});
  // All four colours set on the two DCs are neither black nor white, so a transfer that used one
  // of them would show it.
  SetBkColor(source.dc(), kRed);
  SetTextColor(source.dc(), kGreen);
  // The table of the last surface also holds blue, its own background colour, so rounding to the
  // nearest entry could not hide a wrong choice there.
  for (const auto& dest : {TestSurface::Device(2, 1), TestSurface::Dib(2, 1, 24),
                           TestSurface::Dib(2, 1, 4, {kBlack, kBlue, kWhite})}) {
    SetBkColor(dest.dc(), kBlue);
    SetTextColor(dest.dc(), kRed);
    ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 2, 1, source.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(dest.Pixels(), (std::vector<COLORREF>{kWhite, kBlack}));
  }
}

// The mask sequence that keys one colour out of an image drawn over a device.
TEST(BlitMonochrome, MaskSequenceKeepsTheDestinationUnderTheKeyColour) {
  const COLORREF key = RGB(1, 2, 3);
  const COLORREF under = RGB(90, 80, 70);
  // Besides the key twice, the image has a colour one step away from it and a black pixel. Both
  // must be drawn: black is an ordinary image colour here, not a sign of transparency.
  const std::vector<COLORREF> image = {key, kRed, RGB(1, 2, 4), kBlack, key, kWhite};
  // Larger than the image, to leave a border that the sequence must not touch.
  const TestSurface dest = TestSurface::Dib(5, 4, 24);
  dest.Fill(under);
  const TestSurface s = TestSurface::Device(3, 2);
  s.Paint(image);
  const TestSurface b = TestSurface::Mono(3, 2);
  const TestSurface a = TestSurface::Mono(3, 2);
  const TestSurface m = TestSurface::Device(3, 2);

  // The background of the source selects the key, so it is set before the mask is made and put
  // back straight after.
  const COLORREF old = SetBkColor(s.dc(), key);
  ASSERT_TRUE(StretchBlt(b.dc(), 0, 0, 3, 2, s.dc(), 0, 0, 3, 2, SRCCOPY));
  SetBkColor(s.dc(), old);
  // The first mask is white at the key colour; this one is its inverse, white where the image is
  // to appear.
  ASSERT_TRUE(BitBlt(a.dc(), 0, 0, 3, 2, b.dc(), 0, 0, NOTSRCCOPY));
  // The work is done on a copy of the area under the image, and the destination itself changes in
  // the final step alone.
  ASSERT_TRUE(BitBlt(m.dc(), 0, 0, 3, 2, dest.dc(), 1, 1, SRCCOPY));
  // Keeps what lies under the key pixels and blackens the rest, which makes room for the image in
  // the OR further down.
  ASSERT_TRUE(BitBlt(m.dc(), 0, 0, 3, 2, b.dc(), 0, 0, SRCAND));
  // Blackens the key pixels in the image itself. This destroys the key colour, so the mask had to
  // be taken from the image before.
  ASSERT_TRUE(StretchBlt(s.dc(), 0, 0, 3, 2, a.dc(), 0, 0, 3, 2, SRCAND));
  // At each pixel one side is now black, so OR simply joins them: a key pixel gives under | 0, a
  // red one gives 0 | red.
  ASSERT_TRUE(StretchBlt(m.dc(), 0, 0, 3, 2, s.dc(), 0, 0, 3, 2, SRCPAINT));
  ASSERT_TRUE(BitBlt(dest.dc(), 1, 1, 3, 2, m.dc(), 0, 0, SRCCOPY));

  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x < 4 && y >= 1 && y < 3;
      // Takes the image's offset of (1, 1) off again: destination (2, 2) is image entry 1 * 3 + 1
      // = 4, a key pixel, so the old colour must remain.
      const COLORREF pixel = inside ? image[(y - 1) * 3 + (x - 1)] : under;
      EXPECT_EQ(dest.At(x, y), pixel == key ? under : pixel) << x << "," << y;
    }
  }
}

// ---- Scaling -----------------------------------------------------------------

COLORREF Column(int i) {
  // A different red for each column, starting at 1, so a result names the column it came from and
  // cannot be mistaken for untouched black.
  return RGB(static_cast<uint8_t>(10 * i + 1), 7, 9);
}

TEST(BlitScale, NearestNeighbourColumns) {
  const struct {
    int32_t source_width, dest_width;
    // The source column expected at each destination column, i * source_width / dest_width rounded
    // down. From 5 to 3 that is 0, 5 / 3 = 1 and 10 / 3 = 3, so columns 2 and 4 are dropped.
    std::vector<int> columns;
  } cases[] = {
      {2, 4, {0, 0, 1, 1}}, {4, 2, {0, 2}},       {3, 5, {0, 0, 1, 1, 2}},
      {5, 3, {0, 1, 3}},    {4, 4, {0, 1, 2, 3}}, {1, 3, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.source_width << " -> " << c.dest_width);
    const TestSurface source = TestSurface::Dib(c.source_width, 1, 24);
    for (int i = 0; i < c.source_width; ++i) source.Set(i, 0, Column(i));
    const TestSurface dest = TestSurface::Device(c.dest_width, 1);
    ASSERT_TRUE(StretchBlt(dest.dc(), 0, 0, c.dest_width, 1, source.dc(), 0, 0, c.source_width, 1,
                           SRCCOPY));
    std::vector<COLORREF> expected;
    for (int column : c.columns) expected.push_back(Column(column));
    EXPECT_EQ(dest.Pixels(), expected);
  }
}

TEST(BlitScale, RowsAndColumnsTogether) {
  const TestSurface source = TestSurface::Device(2, 2);
  source.Paint({kRed, kGreen, kBlue, kWhite});
  // The last argument asks for top-down rows while the source is a device surface, so the order of
  // rows in memory must not turn the picture over.
  const TestSurface dest = TestSurface::Dib(4, 4, 32, {}, true);
  ASSERT_TRUE(StretchBlt(dest.dc(), 0, 0, 4, 4, source.dc(), 0, 0, 2, 2, SRCCOPY));
  // Each source pixel becomes a 2 x 2 block. The four colours differ, so exchanged axes or
  // reversed rows would show.
  EXPECT_EQ(dest.Pixels(), (std::vector<COLORREF>{kRed, kRed, kGreen, kGreen,    //
                                                  kRed, kRed, kGreen, kGreen,    //
                                                  kBlue, kBlue, kWhite, kWhite,  //
                                                  kBlue, kBlue, kWhite, kWhite}));
}

// ---- Clipping ------------------------------------------------------------------

COLORREF SourceColor(int32_t x, int32_t y) {
  // Red names the column and green the row. Blue is fixed at 200, so no source colour can equal
  // the marker, whose blue is 0.
  return RGB(static_cast<uint8_t>(x * 40 + 10), static_cast<uint8_t>(y * 40 + 10), 200);
}

TEST(BlitClip, OnlyPixelsOnBothSurfacesChange) {
  const COLORREF marker = RGB(0, 0xAA, 0);
  const struct {
    const char* name;
    // The destination rectangle first, then the source rectangle. Either may reach past its
    // surface, here 8 x 6 for the destination and 4 x 3 for the source.
    int32_t x, y, w, h, sx, sy, sw, sh;
  } cases[] = {
      {"left edge", -2, 1, 4, 3, 0, 0, 4, 3},
      {"right edge", 6, 1, 4, 3, 0, 0, 4, 3},
      {"top edge", 1, -2, 4, 3, 0, 0, 4, 3},
      {"bottom edge", 1, 4, 4, 3, 0, 0, 4, 3},
      {"corner", -3, -2, 4, 3, 0, 0, 4, 3},
      {"source left", 1, 1, 4, 3, -1, 0, 4, 3},
      {"source right and below", 1, 1, 4, 3, 2, 1, 4, 3},
      {"scaled over the left edge", -3, 0, 8, 6, 0, 0, 2, 3},
      {"entirely off", 9, 0, 4, 3, 0, 0, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestSurface source = TestSurface::Device(4, 3);
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 4; ++x) source.Set(x, y, SourceColor(x, y));
    }
    const TestSurface dest = TestSurface::Dib(8, 6, 24);
    dest.Fill(marker);
    // Clipping is not an error: the call must succeed even when no pixel is left to draw.
    ASSERT_TRUE(
        StretchBlt(dest.dc(), c.x, c.y, c.w, c.h, source.dc(), c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        COLORREF expected = marker;
        if (x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h) {
          // The scale comes from the full rectangles, before clipping. For the one scaled over the
          // left edge, column 0 is 3 into the rectangle and reads 3 * 2 / 8 = 0, while column 1
          // reads 4 * 2 / 8 = 1. Scaling the visible part alone would shift that step.
          const int32_t sx = c.sx + (x - c.x) * c.sw / c.w;
          const int32_t sy = c.sy + (y - c.y) * c.sh / c.h;
          // Where the source has no pixel the destination keeps its marker. With the source
          // starting at -1, the first column of the rectangle stays unpainted and the second shows
          // source column 0.
          if (sx >= 0 && sx < 4 && sy >= 0 && sy < 3) expected = SourceColor(sx, sy);
        }
        EXPECT_EQ(dest.At(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(BlitClip, WideSourceCentredAtNegativeX) {
  // A 301-wide row drawn at x = -22 onto a 256-wide surface.
  const TestSurface source = TestSurface::Dib(301, 2, 24);
  // The position is split over red and green because it passes 255: column 300 is stored as 44 and
  // 1. Blue tells the rows apart.
  for (int32_t x = 0; x < 301; ++x) {
    source.Set(x, 0, RGB(static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), 1));
    source.Set(x, 1, RGB(static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), 2));
  }
  const TestSurface dest = TestSurface::Dib(256, 3, 24);
  // Centring gives (256 - 301) / 2, which truncates to -22.
  ASSERT_TRUE(BitBlt(dest.dc(), -22, 0, 301, 2, source.dc(), 0, 0, SRCCOPY));
  for (int32_t x = 0; x < 256; ++x) {
    // Columns 22 to 277 of the source are visible; 22 are cut on the left and 23 on the right.
    EXPECT_EQ(dest.At(x, 0), source.At(x + 22, 0)) << x;
    EXPECT_EQ(dest.At(x, 1), source.At(x + 22, 1)) << x;
    // The third row lies below the source and must stay black as created.
    EXPECT_EQ(dest.At(x, 2), kBlack) << x;
  }
}

TEST(BlitClip, CopyWithinOneSurfaceOverlapping) {
  const COLORREF a = RGB(1, 0, 0), b = RGB(2, 0, 0), c = RGB(3, 0, 0), d = RGB(4, 0, 0);
  const TestSurface down = TestSurface::Device(1, 4);
  down.Paint({a, b, c, d});
  // Each row moves down one. Copying from the top would overwrite b before it is read and spread a
  // over the whole column, so the bottom row has to be read first or the source buffered.
  ASSERT_TRUE(BitBlt(down.dc(), 0, 1, 1, 3, down.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(down.Pixels(), (std::vector<COLORREF>{a, a, b, c}));

  const TestSurface up = TestSurface::Device(1, 4);
  up.Paint({a, b, c, d});
  // The opposite direction: here a copy that starts at the bottom would fill the column with d.
  // One fixed order cannot satisfy both cases.
  ASSERT_TRUE(BitBlt(up.dc(), 0, 0, 1, 3, up.dc(), 0, 1, SRCCOPY));
  EXPECT_EQ(up.Pixels(), (std::vector<COLORREF>{b, c, d, d}));

  const TestSurface sideways = TestSurface::Device(4, 1);
  sideways.Paint({a, b, c, d});
  // The overlap now lies inside a single row, so the order of pixels matters too, not just that of
  // rows.
  ASSERT_TRUE(BitBlt(sideways.dc(), 1, 0, 3, 1, sideways.dc(), 0, 0, SRCCOPY));
  EXPECT_EQ(sideways.Pixels(), (std::vector<COLORREF>{a, a, b, c}));
}

// ---- Every layout --------------------------------------------------------------

TEST(BlitLayout, ColoursSurviveEveryLayoutBothWays) {
  // Each layout with four colours it holds exactly (16-bit fields expand
  // by repeating their high bits: 5-bit 16 is 0x84, 6-bit 32 is 0x82).
  struct Layout {
    const char* name;
    // A function rather than a surface, because each case needs two separate surfaces of the same
    // layout: one to read from and one to copy back into.
    TestSurface (*make)();
    // More exact values used below: 0x42 is a 5-bit 8, 64 + 2, and 0x41 is a 6-bit 16, 64 + 1.
    std::vector<COLORREF> colors;
  };
  const Layout layouts[] = {
      {"mono", [] { return TestSurface::Mono(4, 1); }, {kWhite, kBlack, kBlack, kWhite}},
      {"1 bit",
       [] {
         return TestSurface::Dib(4, 1, 1, {kRed, kBlue});
       },
       {kBlue, kRed, kRed, kBlue}},
      {"4 bits",
       [] {
         return TestSurface::Dib(4, 1, 4, {0x112233, 0x445566, 0x778899, 0xAABBCC});
       },
       {0xAABBCC, 0x112233, 0x778899, 0x445566}},
      {"8 bits",
       [] {
         return TestSurface::Dib(4, 1, 8, {0x010203, 0x040506, 0x070809, 0xFF});
       },
       {0x070809, 0xFF, 0x010203, 0x040506}},
      {"16 bits 5-5-5",
       [] { return TestSurface::Dib(4, 1, 16); },
       {RGB(255, 0, 0x84), RGB(0, 0x84, 255), RGB(0x42, 0x42, 0), kWhite}},
      {"16 bits 5-6-5",
       [] { return TestSurface::Dib(4, 1, 16, {}, false, BI_BITFIELDS); },
       {RGB(255, 0x82, 0), RGB(0x84, 255, 0x42), RGB(0, 0x41, 0), kWhite}},
      {"24 bits top-down",
       [] { return TestSurface::Dib(4, 1, 24, {}, true); },
       {0x123456, 0x654321, 0xFEDCBA, 0x010101}},
      {"32 bits", [] { return TestSurface::Dib(4, 1, 32); }, {0x123456, 0, 0xFFFFFF, 0x808080}},
      {"device", [] { return TestSurface::Device(4, 1); }, {0x123456, 0, 0xFFFFFF, 0x7F7F7F}},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const TestSurface source = layout.make();
    source.Paint(layout.colors);
    // Checks the layout by itself first, so that a later mismatch can be put down to the transfer
    // and not to the painting.
    ASSERT_EQ(source.Pixels(), layout.colors);
    // A 24-bit surface stands in the middle since it holds each of the colours without rounding.
    const TestSurface truecolour = TestSurface::Dib(4, 1, 24);
    ASSERT_TRUE(BitBlt(truecolour.dc(), 0, 0, 4, 1, source.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(truecolour.Pixels(), layout.colors);
    const TestSurface back = layout.make();
    // Keyed by white, so that the monochrome layout reads the colours back too.
    SetBkColor(truecolour.dc(), kWhite);
    ASSERT_TRUE(BitBlt(back.dc(), 0, 0, 4, 1, truecolour.dc(), 0, 0, SRCCOPY));
    EXPECT_EQ(back.Pixels(), layout.colors);
  }
}

TEST(BlitLayout, PaletteDestinationTakesTheNearestEntry) {
  const TestSurface source = TestSurface::Device(3, 1);
  source.Paint({RGB(250, 10, 0), RGB(0, 0, 100), RGB(200, 210, 220)});
  const TestSurface dest = TestSurface::Dib(3, 1, 4, {kBlack, kRed, kBlue, kWhite});
  ASSERT_TRUE(BitBlt(dest.dc(), 0, 0, 3, 1, source.dc(), 0, 0, SRCCOPY));
  // Blue 100 is 100 away from black but 155 from full blue, so it becomes black although it is a
  // pure blue. The other two lie closest to red and white.
  EXPECT_EQ(dest.Pixels(), (std::vector<COLORREF>{kRed, kBlack, kWhite}));
}

// ---- DIB drawing -----------------------------------------------------------------

BITMAPINFO DibInfo(int32_t width, int32_t height, uint16_t bits,
                   std::initializer_list<COLORREF> table = {}) {
  // Zeroed first, so the fields not set below, compression among them, hold 0, which is BI_RGB.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // The sign is kept: it states the order of the rows.
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  // The table has to fit bmiColors; the callers here pass at most four entries. RGBQUAD lists blue
  // first, hence the reversed order of the three parts.
  size_t i = 0;
  for (COLORREF c : table)
    info.bmiColors[i++] = RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0};
  return info;
}

TEST(BlitDib, PositiveHeightIsBottomUpNegativeTopDown) {
  // The bytes of a pixel lie in memory as blue, green, red, so 1, 2, 3 read as 0x010203 and the
  // literals match the order of the bytes.
  const COLORREF p = 0x010203, q = 0x040506, r = 0x070809, s = 0x0A0B0C;
  // Two memory rows of two 24-bit pixels, each row padded to 8 bytes.
  const uint8_t bits[16] = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 0x0A, 0x0B, 0x0C, 0, 0};
  const struct {
    int32_t height;
    // With height 2 the first memory row is the bottom one, so r and s come out on top; with -2 it
    // is the top one.
    std::vector<COLORREF> expected;
  } cases[] = {{2, {r, s, p, q}}, {-2, {p, q, r, s}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const BITMAPINFO info = DibInfo(2, c.height, 24);
    const TestSurface dest = TestSurface::Device(2, 2);
    // The result counts the rows and is 2 in both cases, the negative height included.
    EXPECT_EQ(
        StretchDIBits(dest.dc(), 0, 0, 2, 2, 0, 0, 2, 2, bits, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(dest.Pixels(), c.expected);
  }
}

TEST(BlitDib, PaletteFormatsMapThroughTheColourTable) {
  const COLORREF c0 = 0x203040, c1 = 0x506070, c2 = 0x8090A0, c3 = 0xB0C0D0;
  const struct {
    const char* name;
    uint16_t bits;
    int32_t width;
    std::vector<uint8_t> row;  // one memory row, padded to 4 bytes
    // The leftmost pixel is in the highest bits. 0xB0 is 1011 0000 and gives entries 1, 0, 1, 1
    // and four zeros; 0x12 0x30 gives entries 1, 2 and 3. The 24-bit row is a colour itself and
    // does not go through the table.
    std::vector<COLORREF> expected;
  } cases[] = {
      {"1 bit", 1, 8, {0xB0, 0, 0, 0}, {c1, c0, c1, c1, c0, c0, c0, c0}},
      {"4 bits", 4, 3, {0x12, 0x30, 0, 0}, {c1, c2, c3}},
      {"8 bits", 8, 3, {2, 0, 3, 0}, {c2, c0, c3}},
      {"24 bits", 24, 1, {0x20, 0x30, 0x40, 0}, {c0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const BITMAPINFO info = DibInfo(c.width, 1, c.bits, {c0, c1, c2, c3});
    // One pixel wider than the image, which is drawn at column 1, so the white first pixel shows
    // that drawing starts at the right place.
    const TestSurface dest = TestSurface::Dib(c.width + 1, 1, 24);
    dest.Fill(kWhite);
    ASSERT_EQ(StretchDIBits(dest.dc(), 1, 0, c.width, 1, 0, 0, c.width, 1, c.row.data(), &info,
                            DIB_RGB_COLORS, SRCCOPY),
              1);
    std::vector<COLORREF> expected = {kWhite};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    EXPECT_EQ(dest.Pixels(), expected);
  }
}

TEST(BlitDib, ScaledAndSourceRectFromTheTopRow) {
  const uint8_t bits[8] = {0, 0, 255, 255, 0, 0, 0, 0};  // one row: red, blue
  const BITMAPINFO row = DibInfo(2, 1, 24);
  const TestSurface scaled = TestSurface::Device(4, 2);
  ASSERT_GT(StretchDIBits(scaled.dc(), 0, 0, 4, 2, 0, 0, 2, 1, bits, &row, DIB_RGB_COLORS, SRCCOPY),
            0);
  // One row stretched over two and two columns over four: both output rows must be alike.
  EXPECT_EQ(scaled.Pixels(), (std::vector<COLORREF>{kRed, kRed, kBlue, kBlue,  //
                                                    kRed, kRed, kBlue, kBlue}));

  // Bottom-up 1 x 2 DIB: memory row 0 (green) is the bottom image row.
  const uint8_t column[8] = {0, 255, 0, 0, 255, 0, 0, 0};
  const BITMAPINFO tall = DibInfo(1, 2, 24);
  const TestSurface bottom = TestSurface::Device(1, 1);
  // The source rectangle starts at y = 1 counted from the top of the image, which is the bottom
  // row and so memory row 0. Counting rows in memory order would give blue.
  ASSERT_GT(
      StretchDIBits(bottom.dc(), 0, 0, 1, 1, 0, 1, 1, 1, column, &tall, DIB_RGB_COLORS, SRCCOPY),
      0);
  EXPECT_EQ(bottom.At(0, 0), kGreen);
}

TEST(BlitDib, RefusesHeadersItCannotRead) {
  const uint8_t bits[16] = {};
  const struct {
    const char* name;
    // Changes a single field of a header that is valid for one 24-bit pixel, so each refusal has
    // one cause.
    void (*spoil)(BITMAPINFO&);
  } cases[] = {
      {"bit count 3", [](BITMAPINFO& i) { i.bmiHeader.biBitCount = 3; }},
      {"two planes", [](BITMAPINFO& i) { i.bmiHeader.biPlanes = 2; }},
      {"run-length", [](BITMAPINFO& i) { i.bmiHeader.biCompression = 1; }},
      {"short header", [](BITMAPINFO& i) { i.bmiHeader.biSize = 12; }},
      {"zero width", [](BITMAPINFO& i) { i.bmiHeader.biWidth = 0; }},
      {"zero height", [](BITMAPINFO& i) { i.bmiHeader.biHeight = 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BITMAPINFO info = DibInfo(1, 1, 24);
    c.spoil(info);
    const TestSurface dest = TestSurface::Device(1, 1);
    // The bits are all zero and would draw black, so blue shows that nothing was drawn.
    dest.Fill(kBlue);
    EXPECT_EQ(
        StretchDIBits(dest.dc(), 0, 0, 1, 1, 0, 0, 1, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY), 0);
    EXPECT_EQ(dest.At(0, 0), kBlue);
  }
  const BITMAPINFO info = DibInfo(1, 1, 24);
  const TestSurface dest = TestSurface::Device(1, 1);
  // The header is good this time; missing bits alone must also give 0.
  EXPECT_EQ(
      StretchDIBits(dest.dc(), 0, 0, 1, 1, 0, 0, 1, 1, nullptr, &info, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(BlitDib, OntoMonochromeKeysByTheDestinationBackground) {
  const uint8_t bits[8] = {0, 0, 255, 255, 0, 0, 0, 0};  // red, blue
  const BITMAPINFO info = DibInfo(2, 1, 24);
  const TestSurface mask = TestSurface::Mono(2, 1);
  // A DIB comes without a DC and so has no background colour of its own. The destination's is the
  // key here, unlike in BitBlt between two DCs, where the source's decides.
  SetBkColor(mask.dc(), kBlue);
  ASSERT_GT(StretchDIBits(mask.dc(), 0, 0, 2, 1, 0, 0, 2, 1, bits, &info, DIB_RGB_COLORS, SRCCOPY),
            0);
  EXPECT_EQ(mask.Pixels(), (std::vector<COLORREF>{kBlack, kWhite}));
}

// ---- Fills and single pixels -------------------------------------------------------

TEST(BlitFill, ClippedRightAndBottomExclusive) {
  const TestSurface dest = TestSurface::Device(3, 3);
  // The four numbers are edges, not a size: from -1 up to but not including 2 leaves columns and
  // rows 0 and 1. Read as a width and height of 2 they would reach pixel (0, 0) alone.
  ASSERT_TRUE(FillSolidRect(dest.dc(), -1, -1, 2, 2, kRed));
  EXPECT_EQ(dest.Pixels(), (std::vector<COLORREF>{kRed, kRed, kBlack,  //
                                                  kRed, kRed, kBlack,  //
                                                  kBlack, kBlack, kBlack}));
}

TEST(BlitFill, TableSurfacesTakeTheNearestColour) {
  const struct {
    const char* name;
    TestSurface (*make)();
    // The colour asked for and the one the surface can hold. RGB(200, 190, 180) is nearer to white
    // than to black, and RGB(10, 5, 240) is nearest to the table's blue.
    COLORREF color, stored;
  } cases[] = {
      {"mono light", [] { return TestSurface::Mono(1, 1); }, RGB(200, 190, 180), kWhite},
      {"mono dark", [] { return TestSurface::Mono(1, 1); }, RGB(50, 60, 70), kBlack},
      {"table",
       [] {
         return TestSurface::Dib(1, 1, 4, {kBlack, kRed, kBlue});
       },
       RGB(10, 5, 240), kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestSurface dest = c.make();
    FillSolidRect(dest.dc(), 0, 0, 1, 1, c.color);
    EXPECT_EQ(dest.At(0, 0), c.stored);
    // SetPixel returns the colour that was really stored, not the one passed in. A caller can
    // learn of the rounding from it without a GetPixel.
    EXPECT_EQ(SetPixel(dest.dc(), 0, 0, c.color), c.stored);
  }
}

TEST(BlitPixel, OffTheSurfaceIsInvalid) {
  const TestSurface dest = TestSurface::Device(2, 3);
  // One step past each edge of a 2 x 3 surface: the first valid coordinate minus one and the width
  // or height itself.
  const std::pair<int32_t, int32_t> off_surface[] = {{-1, 0}, {2, 0}, {0, -1}, {0, 3}};
  for (const auto& [x, y] : off_surface) {
    EXPECT_EQ(GetPixel(dest.dc(), x, y), CLR_INVALID);
    EXPECT_EQ(SetPixel(dest.dc(), x, y, kRed), CLR_INVALID);
  }
  // A write that ran past the end of a row into the next one would leave a red pixel here.
  EXPECT_EQ(dest.Pixels(), std::vector<COLORREF>(6, kBlack));
}

}  // namespace

// Single-pixel reads and writes, and the logical palette built for drawing.
#include <gtest/gtest.h>

#include "png/chunks/ihdr_chunk.h"
#include "png/errors.h"
#include "render_fixture.h"

namespace render_testing {
namespace {

// Reads and writes single pixels of images loaded from in-memory PNG bytes, and examines the
// palette handle an image offers for drawing. Reads are compared with the colour the image shows,
// after gamma correction and palette lookup. Write tests also inspect the raw row bytes through
// RowPointer, because a stray change to a neighbouring bit or byte matters as much as the colour
// itself. Coordinates outside the image are harmless, reading as 0 and writing nothing, whereas a
// palette index past the palette raises. Read casts the result to COLORREF so that it compares
// directly with RGB values.
COLORREF Read(png::TPNGObject& image, int32_t x, int32_t y) {
  return static_cast<COLORREF>(image.ReadPixel(x, y));
}

// Column 300 does not fit a byte: cut to 8 bits it would become 44, which is black here, so the
// first check would fail.
TEST(RenderPixelAccess, ReadBeyondColumn255AndOutsideTheImage) {
  std::vector<Bytes> rows(400, Bytes(1200, 0));
  // Three bytes per pixel put column 300 at byte 900.
  rows[10][900] = 0x11;  // red of pixel (300, 10)
  rows[10][901] = 0x22;
  rows[10][902] = 0x33;
  auto image = Load(Png(400, 400, 8, 2, {}, rows));
  EXPECT_EQ(Hex(Read(*image, 300, 10)), Hex(RGB(0x11, 0x22, 0x33)));
  EXPECT_EQ(Read(*image, 301, 10), 0u);
  // Column 400 and row 400 are the first ones past the edge. The 0 returned there is also the
  // value of black, so a caller cannot tell the two apart by the result.
  EXPECT_EQ(Read(*image, 400, 10), 0u);
  EXPECT_EQ(Read(*image, 300, 400), 0u);
  EXPECT_EQ(Read(*image, -1, 0), 0u);
  EXPECT_EQ(Read(*image, 0, -1), 0u);
}

// One single-row image and the colours it should read as. Samples below 8 bits are packed into row
// from the high bit down.
struct ReadCase {
  const char* name;
  uint8_t color_type;
  uint8_t bit_depth;
  uint32_t width;
  Bytes extra;
  Bytes row;
  std::vector<COLORREF> expected;  // pixel 0, 1, ... of the row
};

TEST(RenderPixelAccess, ReadGivesTheColourTheImageShows) {
  const Bytes gamma = Gama(100000);  // 64 -> 136, 128 -> 186, 200 -> 228
  // Grey levels below 8 bits are spread over 0 to 255: at 4 bits, 0x0F 0x70 holds levels 0, 15 and
  // 7, and 7 x 17 = 119. At 2 bits, 0x1B holds levels 0 to 3 in steps of 85.
  const std::vector<ReadCase> cases = {
      {"grey 1", 0, 1, 2, {}, {0x40}, {RGB(0, 0, 0), RGB(255, 255, 255)}},
      {"grey 2 spans the ramp",
       0,
       2,
       4,
       {},
       {0x1B},
       {RGB(0, 0, 0), RGB(85, 85, 85), RGB(170, 170, 170), RGB(255, 255, 255)}},
      {"grey 4", 0, 4, 3, {}, {0x0F, 0x70}, {RGB(0, 0, 0), RGB(255, 255, 255), RGB(119, 119, 119)}},
      {"grey 8 with gAMA", 0, 8, 2, gamma, {64, 128}, {RGB(136, 136, 136), RGB(186, 186, 186)}},
      {"grey 16 keeps the high byte", 0, 16, 1, {}, {0xAB, 0xCD}, {RGB(0xAB, 0xAB, 0xAB)}},
      {"palette 1",
       3,
       1,
       2,
       Plte({RGB(0, 0, 0), RGB(9, 8, 7)}),
       {0x40},
       {RGB(0, 0, 0), RGB(9, 8, 7)}},
      // The colour table already holds corrected colours: no second lookup.
      {"palette with gAMA", 3, 8, 1, gamma + Plte({RGB(64, 128, 200)}), {0}, {RGB(136, 186, 228)}},
      {"grey+alpha shows its ramp colour", 4, 8, 1, gamma, {64, 10}, {RGB(136, 136, 136)}},
      {"rgb with gAMA gives the stored colour",
       2,
       8,
       1,
       gamma,
       {64, 128, 200},
       {RGB(136, 186, 228)}},
      {"rgba ignores alpha", 6, 8, 1, {}, {1, 2, 3, 4}, {RGB(1, 2, 3)}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Load(Png(c.width, 1, c.bit_depth, c.color_type, c.extra, {c.row}));
    for (size_t x = 0; x < c.expected.size(); ++x) {
      EXPECT_EQ(Hex(Read(*image, static_cast<int32_t>(x), 0)), Hex(c.expected[x])) << "x " << x;
    }
  }
}

TEST(RenderPixelAccess, PaletteIndexPastThePaletteRaises) {
  // Indices 1, 0, 3 with a palette of two entries.
  auto image = Load(Png(3, 1, 2, 3, Plte({RGB(1, 1, 1), RGB(2, 2, 2)}), {{0x4C}}));
  EXPECT_EQ(Hex(Read(*image, 0, 0)), Hex(RGB(2, 2, 2)));
  EXPECT_EQ(Hex(Read(*image, 1, 0)), Hex(RGB(1, 1, 1)));
  EXPECT_EQ(Read(*image, 3, 0), 0u);  // outside the image: no palette access
  // The pixel lies inside the image but its index 3 has no entry, so reading it must raise rather
  // than return 0.
  try {
    image->ReadPixel(2, 0);
    ADD_FAILURE() << "no exception";
  } catch (const png::EPngError& e) {
    EXPECT_EQ(e.Message(), png::msg::kNoPaletteEntry);
  }
}

TEST(RenderPixelAccess, RgbWriteThenReadRoundTrips) {
  // Every sample starts as 7, so a byte written in the wrong place stands out.
  auto image = Load(Png(3, 2, 8, 2, {}, {Bytes(9, 7), Bytes(9, 7)}));
  image->WritePixel(1, 1, static_cast<platform::TColor>(RGB(0x12, 0x34, 0x56)));
  EXPECT_EQ(Hex(Read(*image, 1, 1)), Hex(RGB(0x12, 0x34, 0x56)));
  // Stored blue, green, red; neighbours untouched.
  const uint8_t* row = image->RowPointer(1);
  EXPECT_EQ((Bytes(row, row + 9)), (Bytes{7, 7, 7, 0x56, 0x34, 0x12, 7, 7, 7}));
  // The same column one row up must be unchanged, which shows that the write picked the right row.
  EXPECT_EQ(Hex(Read(*image, 1, 0)), Hex(RGB(7, 7, 7)));
}

TEST(RenderPixelAccess, OneBitPaletteWriteChangesOnlyItsBit) {
  auto image = Load(Png(12, 1, 1, 3, Plte({RGB(0, 0, 0), RGB(255, 255, 255)}), {{0x00, 0x00}}));
  // The pointer is taken once and reused after each write, so the writes must change the store in
  // place.
  const uint8_t* row = image->RowPointer(0);
  const platform::TColor white = platform::clWhite;
  image->WritePixel(3, 0, white);
  // Pixel 3 is bit 0x80 >> 3 = 0x10 of the first byte.
  EXPECT_EQ((Bytes(row, row + 2)), (Bytes{0x10, 0x00}));
  image->WritePixel(9, 0, white);
  // Pixel 9 is the second bit of the second byte, 0x40; the first byte keeps its earlier write.
  EXPECT_EQ((Bytes(row, row + 2)), (Bytes{0x10, 0x40}));
  image->WritePixel(3, 0, platform::clBlack);
  EXPECT_EQ((Bytes(row, row + 2)), (Bytes{0x00, 0x40}));
  image->WritePixel(12, 0, white);  // outside: nothing
  image->WritePixel(-1, 0, white);
  // Twelve pixels fill a byte and a half, so comparing four bytes also covers the padding after
  // them, where a write to column 12 or beyond might land.
  EXPECT_EQ((Bytes(row, row + 4)), (Bytes{0x00, 0x40, 0x00, 0x00}));
}

TEST(RenderPixelAccess, FourBitWriteStaysInsideItsField) {
  // Sixteen bright entries and one dark one at 5: black's exact match in the
  // drawing palette lies past the sixteen (entries 16 to 255 are black).
  std::vector<COLORREF> colours;
  for (int i = 0; i < 16; ++i) colours.push_back(RGB(200, 200, static_cast<uint8_t>(i)));
  colours[5] = RGB(10, 10, 10);
  auto image = Load(Png(2, 1, 4, 3, Plte(colours), {{0xAB}}));
  // Pixel 1 is the low half of 0xAB. The search must stop at the 16 real entries, where 5 is
  // nearest to black; index 16 would not fit four bits and would spill or be cut.
  image->WritePixel(1, 0, platform::clBlack);
  EXPECT_EQ(image->RowPointer(0)[0], 0xA5);
  EXPECT_EQ(Hex(Read(*image, 1, 0)), Hex(RGB(10, 10, 10)));
}

// A truecolour image has no palette to offer. For indexed and grey images the handle is created on
// the first request and then kept in CachedPalette.
TEST(RenderPixelAccess, PaletteHandle) {
  auto rgb = Load(Png(1, 1, 8, 2, {}, {{1, 2, 3}}));
  EXPECT_EQ(rgb->GetPalette(), nullptr);
  EXPECT_EQ(rgb->CachedPalette, nullptr);

  std::vector<COLORREF> colours;
  // Red starts at 1 and no colour is black, so real entries differ from the black ones that fill
  // the palette up to 256.
  for (int i = 0; i < 16; ++i) colours.push_back(RGB(static_cast<uint8_t>(i + 1), 100, 200));
  auto indexed = Load(Png(1, 1, 4, 3, Plte(colours), {{0}}));
  platform::HPALETTE palette = indexed->GetPalette();
  ASSERT_NE(palette, nullptr);
  EXPECT_EQ(indexed->CachedPalette, palette);
  EXPECT_EQ(indexed->GetPalette(), palette);  // made once
  ASSERT_EQ(palette->entries.size(), 256u);
  for (size_t i = 0; i < 256; ++i) {
    const platform::PALETTEENTRY& e = palette->entries[i];
    // Indexes colours just below 16, as the list ends there.
    const COLORREF expected = i < 16 ? colours[i] : RGB(0, 0, 0);
    EXPECT_EQ(Hex(RGB(e.peRed, e.peGreen, e.peBlue)), Hex(expected)) << "entry " << i;
    EXPECT_EQ(e.peFlags, 0);
  }

  auto grey = Load(Png(1, 1, 8, 0, {}, {{0}}));
  platform::HPALETTE ramp = grey->GetPalette();
  ASSERT_NE(ramp, nullptr);
  // An 8-bit grey image without gAMA gets a straight ramp, so entry 77 is level 77.
  EXPECT_EQ(ramp->entries[77].peRed, 77);
  EXPECT_EQ(ramp->entries[77].peBlue, 77);
}

// An image that has loaded nothing has no pixel store; both calls must return quietly, and the
// write must not bring a header or chunk into being.
TEST(RenderPixelAccess, NoHeaderReadsZeroAndWritesNothing) {
  png::TPNGObject image;
  EXPECT_EQ(image.ReadPixel(0, 0), 0);
  image.WritePixel(0, 0, platform::clWhite);
  EXPECT_TRUE(image.GetEmpty());
}

}  // namespace
}  // namespace render_testing

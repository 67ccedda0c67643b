// Device bitmaps to DIB rows (GetDIBits) and back (CreateDIBitmap).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/test_surface.h"

namespace {

using namespace platform;
using testing_support::TestSurface;

// A COLORREF keeps red in its lowest byte, so the hex literals in the tests below read blue,
// green, red: 0x010203 has blue 1, green 2 and red 3. That is also the byte order of a 24-bit DIB
// pixel.
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// Everything not set here stays zero, so the compression is BI_RGB and the colour table starts out
// black. A negative height asks for top-down rows.
BITMAPINFO Header(int32_t width, int32_t height, uint16_t bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bits;
  return info;
}

// An RGBQUAD stores blue first, so the channels are put together by name to compare with a
// COLORREF.
COLORREF Entry(const BITMAPINFO& info, size_t i) {
  const RGBQUAD& q = info.bmiColors[i];
  return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

size_t Stride(int32_t width, uint16_t bits) {
  // Rounds a row up to whole 32-bit words: 9 pixels of 1 bit give (9 + 31) / 32 * 4 = 4 bytes, and
  // 2 pixels of 24 bits give 79 / 32 * 4 = 8. Widening bits first keeps the product out of 32-bit
  // arithmetic.
  return (size_t{bits} * width + 31) / 32 * 4;
}

TEST(GetDIBits, RowsFollowTheHeaderOrientation) {
  const TestSurface source = TestSurface::Device(2, 2);
  // Colours are listed from the top left, row by row. The bottom-up case therefore starts with 7,
  // 8, 9, the first pixel of the lower row.
  source.Paint({0x010203, 0x040506, 0x070809, 0x0A0B0C});
  const struct {
    int32_t height;
    std::vector<uint8_t> rows;
  } cases[] = {
      {2, {7, 8, 9, 10, 11, 12, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0}},
      {-2, {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    BITMAPINFO info = Header(2, c.height, 24);
    // Two rows of 6 pixel bytes, each padded to 8.
    std::vector<uint8_t> bits(16);
    ASSERT_EQ(GetDIBits(source.dc(), source.bitmap(), 0, 2, bits.data(), &info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(bits, c.rows);
  }
}

TEST(GetDIBits, FillsTheColourTableAndMapsPixels) {
  const COLORREF c0 = 0x203040, c1 = 0x506070, c2 = 0x8090A0, c3 = 0xB0C0D0;
  const struct {
    const char* name;
    TestSurface (*make)();
    std::vector<COLORREF> colors;  // painted from the left
    uint16_t bits;
    std::vector<COLORREF> table;  // leading entries expected
    std::vector<uint8_t> row;     // leading bytes expected
  } cases[] = {
      {"own 1-bit table",
       [] {
         // Blue is entry 1 and red entry 0, so the nine pixels read 10011000 1. The leftmost pixel
         // takes the highest bit, which gives 0x98, and the ninth starts a second byte as 0x80.
         return TestSurface::Dib(9, 1, 1, {kRed, kBlue});
       },
       {kBlue, kRed, kRed, kBlue, kBlue, kRed, kRed, kRed, kBlue},
       1,
       {kRed, kBlue},
       {0x98, 0x80}},
      {"monochrome",
       [] { return TestSurface::Mono(3, 1); },
       {kWhite, kBlack, kWhite},
       1,
       {kBlack, kWhite},
       {0xA0}},
      {"own 4-bit table widened to 8 bits",
       [] {
         // The source's four entries keep their places, so the pixels become plain indices 3, 1
         // and 2. Entry 4 has no source colour and must come back black.
         return TestSurface::Dib(3, 1, 4, {0x203040, 0x506070, 0x8090A0, 0xB0C0D0});
       },
       {c3, c1, c2},
       8,
       {c0, c1, c2, c3, kBlack},
       {3, 1, 2}},
      {"truecolour to the 16 standard colours",
       [] { return TestSurface::Device(3, 1); },
       {RGB(250, 5, 5), RGB(0, 0, 130), RGB(190, 190, 200)},
       4,
       {kBlack, RGB(128, 0, 0), RGB(0, 128, 0), RGB(128, 128, 0), RGB(0, 0, 128)},
       {0x94, 0x70}},
      {"truecolour to the standard 8-bit grid",
       [] { return TestSurface::Device(3, 1); },
       {kRed, RGB(128, 128, 128), kWhite},
       8,
       {kBlack, RGB(0, 0, 85)},
       {224, 146, 255}},
      {"8-bit table narrowed to 1 bit",
       [] {
         // Two entries would fit in 1 bit, but the source table is not carried over here: the
         // result uses black and white. The light grey 220 goes to white and the dark grey 30 to
         // black, giving bits 10, or 0x80.
         return TestSurface::Dib(2, 1, 8, {RGB(30, 30, 30), RGB(220, 220, 220)});
       },
       {RGB(220, 220, 220), RGB(30, 30, 30)},
       1,
       {kBlack, kWhite},
       {0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestSurface source = c.make();
    source.Paint(c.colors);
    const auto width = static_cast<int32_t>(c.colors.size());
    BITMAPINFO info = Header(width, 1, c.bits);
    // The filler makes an entry that the call fails to write stand out, above all one that is
    // expected to be black.
    std::memset(info.bmiColors, 0xEE, sizeof info.bmiColors);
    std::vector<uint8_t> bits(Stride(width, c.bits));
    ASSERT_EQ(GetDIBits(source.dc(), source.bitmap(), 0, 1, bits.data(), &info, DIB_RGB_COLORS), 1);
    // Only the leading entries and bytes listed in a case are compared; the rest of the table and
    // the row padding are left out.
    for (size_t i = 0; i < c.table.size(); ++i) EXPECT_EQ(Entry(info, i), c.table[i]) << i;
    EXPECT_EQ(std::vector<uint8_t>(bits.begin(), bits.begin() + c.row.size()), c.row);
  }
}

TEST(GetDIBits, StandardTablesHoldTheirNamedColours) {
  const TestSurface source = TestSurface::Device(1, 1);
  BITMAPINFO vga = Header(1, 1, 4);
  BITMAPINFO grid = Header(1, 1, 8);
  // With a null pixel pointer but a bit count in the header, the call still fills the colour
  // table. No DC is needed for it.
  ASSERT_EQ(GetDIBits(nullptr, source.bitmap(), 0, 1, nullptr, &vga, DIB_RGB_COLORS), 1);
  ASSERT_EQ(GetDIBits(nullptr, source.bitmap(), 0, 1, nullptr, &grid, DIB_RGB_COLORS), 1);
  EXPECT_EQ(Entry(vga, 7), RGB(192, 192, 192));
  EXPECT_EQ(Entry(vga, 9), kRed);
  EXPECT_EQ(Entry(vga, 15), kWhite);
  // Index 146 is 100 100 10 in binary: red and green at step 4 of 7, about 146, and blue at step 2
  // of 3, which is 170.
  EXPECT_EQ(Entry(grid, 146), RGB(146, 146, 170));
  EXPECT_EQ(Entry(grid, 255), kWhite);
}

TEST(GetDIBits, PartOfTheRowsCountsMemoryRows) {
  // The four colours differ only in red, the third byte of a pixel, so each row of output shows at
  // once which image row it came from.
  const COLORREF a = RGB(1, 0, 0), b = RGB(2, 0, 0), c = RGB(3, 0, 0), d = RGB(4, 0, 0);
  const TestSurface source = TestSurface::Device(1, 4);
  source.Paint({a, b, c, d});

  // Bottom-up: memory rows 1 and 2 are image rows 2 and 1.
  BITMAPINFO up = Header(1, 4, 24);
  // One 24-bit pixel is padded to 4 bytes, so two rows take 8.
  std::vector<uint8_t> two(8);
  ASSERT_EQ(GetDIBits(nullptr, source.bitmap(), 1, 2, two.data(), &up, DIB_RGB_COLORS), 2);
  EXPECT_EQ(two, (std::vector<uint8_t>{0, 0, 3, 0, 0, 0, 2, 0}));

  // Top-down, asking past the end: three rows only are written.
  BITMAPINFO down = Header(1, -4, 24);
  // Sized for exactly three rows: starting at row 1 of 4 leaves 3, although 9 are asked for.
  std::vector<uint8_t> three(12);
  ASSERT_EQ(GetDIBits(nullptr, source.bitmap(), 1, 9, three.data(), &down, DIB_RGB_COLORS), 3);
  EXPECT_EQ(three, (std::vector<uint8_t>{0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0}));
}

TEST(GetDIBits, RefusesWhatItCannotDo) {
  const TestSurface source = TestSurface::Device(2, 2);
  // The filler lets the last check prove that no refused call wrote into the buffer.
  std::vector<uint8_t> bits(64, 0xEE);
  // The width must equal the bitmap's, so 1 against 2 is refused. The next two headers have too
  // few rows and an unsupported bit count.
  BITMAPINFO narrow = Header(1, 2, 24);
  BITMAPINFO fewer_rows = Header(2, 1, 24);
  BITMAPINFO odd_bits = Header(2, 2, 2);
  BITMAPINFO fine = Header(2, 2, 24);
  EXPECT_EQ(GetDIBits(nullptr, source.bitmap(), 0, 2, bits.data(), &narrow, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(nullptr, source.bitmap(), 0, 2, bits.data(), &fewer_rows, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(nullptr, source.bitmap(), 0, 2, bits.data(), &odd_bits, DIB_RGB_COLORS), 0);
  // The header is good here, but the start row 2 is already past the last row of a two-row bitmap.
  EXPECT_EQ(GetDIBits(nullptr, source.bitmap(), 2, 1, bits.data(), &fine, DIB_RGB_COLORS), 0);
  // A usage value other than DIB_RGB_COLORS is refused.
  EXPECT_EQ(GetDIBits(nullptr, source.bitmap(), 0, 2, bits.data(), &fine, 1), 0);
  EXPECT_EQ(GetDIBits(nullptr, nullptr, 0, 2, bits.data(), &fine, DIB_RGB_COLORS), 0);
  EXPECT_EQ(bits, std::vector<uint8_t>(64, 0xEE));
}

TEST(GetDIBits, HeaderQueryReportsTheBitmap) {
  const TestSurface device = TestSurface::Device(5, 3);
  // A bit count of zero together with a null pixel pointer turns the call into a query that fills
  // in the header.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  ASSERT_EQ(GetDIBits(nullptr, device.bitmap(), 0, 0, nullptr, &info, DIB_RGB_COLORS), 1);
  EXPECT_EQ(info.bmiHeader.biWidth, 5);
  EXPECT_EQ(info.bmiHeader.biHeight, 3);
  EXPECT_EQ(info.bmiHeader.biBitCount, 32);
  EXPECT_EQ(info.bmiHeader.biCompression, BI_RGB);
  // 5 pixels of 4 bytes in each of 3 rows.
  EXPECT_EQ(info.bmiHeader.biSizeImage, 60u);

  const TestSurface wide_green = TestSurface::Dib(2, 2, 16, {}, false, BI_BITFIELDS);
  BITMAPINFO fields{};
  fields.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  ASSERT_EQ(GetDIBits(nullptr, wide_green.bitmap(), 0, 0, nullptr, &fields, DIB_RGB_COLORS), 1);
  EXPECT_EQ(fields.bmiHeader.biCompression, BI_BITFIELDS);
  uint32_t green_mask = 0;
  // With BI_BITFIELDS three 32-bit masks stand where the colour table would be. Green is the
  // second, hence the offset of 4 bytes; 0x07E0 has six bits set, which is the 5-6-5 layout.
  std::memcpy(&green_mask, reinterpret_cast<const uint8_t*>(fields.bmiColors) + 4, 4);
  EXPECT_EQ(green_mask, 0x07E0u);
}

TEST(CreateDIBitmap, RoundTripsEveryLayout) {
  const struct {
    const char* name;
    TestSurface (*make)();
    std::vector<COLORREF> colors;
  } cases[] = {
      {"1 bit",
       [] {
         return TestSurface::Dib(3, 2, 1, {kRed, kBlue});
       },
       {kRed, kBlue, kBlue, kBlue, kRed, kRed}},
      {"4 bits",
       [] {
         return TestSurface::Dib(3, 2, 4, {kBlack, kRed, 0x123456});
       },
       {0x123456, kRed, kBlack, kRed, kRed, 0x123456}},
      {"8 bits",
       [] {
         return TestSurface::Dib(3, 2, 8, {0x0A0B0C, 0x0D0E0F});
       },
       {0x0D0E0F, 0x0A0B0C, 0x0D0E0F, 0x0A0B0C, 0x0A0B0C, 0x0A0B0C}},
      {"16 bits",
       [] { return TestSurface::Dib(3, 2, 16); },
       {kRed, kBlue, kWhite, kBlack, RGB(0x84, 0x84, 0x84), kRed}},
      {"24 bits bottom-up",
       [] { return TestSurface::Dib(3, 2, 24); },
       {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112}},
      {"24 bits top-down",
       [] { return TestSurface::Dib(3, 2, 24, {}, true); },
       {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112}},
      {"32 bits",
       [] { return TestSurface::Dib(3, 2, 32); },
       {0x010203, 0x040506, 0x070809, 0x0A0B0C, 0x0D0E0F, 0x101112}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TestSurface dib = c.make();
    dib.Paint(c.colors);
    const Bitmap& section = *dib.bitmap();
    // The pixels are handed over in the section's own memory order, so the header must repeat its
    // orientation or the picture would come out upside down.
    BITMAPINFO info = Header(3, section.top_down ? -2 : 2, section.bits_per_pixel);
    // The copy takes the full size of the header's table whatever the depth, so the section's
    // table must be at least that large.
    std::memcpy(info.bmiColors, section.colors.data(), sizeof info.bmiColors);

    // A DC holding a monochrome bitmap still gets a colour device bitmap.
    const UniqueDC mono_dc(CreateCompatibleDC(nullptr));
    UniqueGdi<Bitmap> device(CreateDIBitmap(mono_dc.get(), &info.bmiHeader, CBM_INIT, section.bits,
                                            &info, DIB_RGB_COLORS));
    ASSERT_NE(device, nullptr);
    BITMAP facts{};
    ASSERT_EQ(GetObjectA(device.get(), sizeof facts, &facts), static_cast<int>(sizeof facts));
    EXPECT_EQ(facts.bmWidth, 3);
    // A device bitmap reports a positive height even when the header was top-down with -2.
    EXPECT_EQ(facts.bmHeight, 2);
    EXPECT_EQ(facts.bmBitsPixel, 32);

    // Releasing the handle leaves the surface as its only holder; otherwise two owners would end
    // up with the same bitmap.
    const TestSurface back(device.release());
    // An exact match also holds at 16 bits because the case uses values that survive it: 0x84 has
    // 16 in its top five bits, and 16 * 255 / 31 rounds back to 132, which is 0x84.
    EXPECT_EQ(back.Pixels(), c.colors);
  }
}

TEST(CreateDIBitmap, WithoutPixelsOrWithUnreadablePixels) {
  BITMAPINFO info = Header(4, -3, 24);
  // 4 pixels of 3 bytes in 3 rows, all white, so a call that read them by mistake would not give a
  // black bitmap.
  std::vector<uint8_t> bits(36, 0xFF);
  // Without CBM_INIT the pixels are ignored even though a pointer is passed; only the size is
  // used, with -3 giving a height of 3.
  UniqueGdi<Bitmap> blank(
      CreateDIBitmap(nullptr, &info.bmiHeader, 0, bits.data(), &info, DIB_RGB_COLORS));
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank->width, 4);
  EXPECT_EQ(blank->height, 3);
  const TestSurface black(blank.release());
  EXPECT_EQ(black.Pixels(), std::vector<COLORREF>(12, kBlack));

  BITMAPINFO unreadable = info;
  // The bitmap's size comes from the separate header argument, which stays valid. Only the
  // description of the pixels is bad, and that alone must make the creation fail.
  unreadable.bmiHeader.biBitCount = 7;
  EXPECT_EQ(
      CreateDIBitmap(nullptr, &info.bmiHeader, CBM_INIT, bits.data(), &unreadable, DIB_RGB_COLORS),
      nullptr);
  EXPECT_EQ(CreateDIBitmap(nullptr, &info.bmiHeader, CBM_INIT, nullptr, &info, DIB_RGB_COLORS),
            nullptr);
  // Without the first header there is no size to create, even though the pixels and their
  // description are good.
  EXPECT_EQ(CreateDIBitmap(nullptr, nullptr, CBM_INIT, bits.data(), &info, DIB_RGB_COLORS),
            nullptr);
}

}  // namespace

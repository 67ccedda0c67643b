// Device contexts, selection and release rules, bitmap creation, palettes
// and colour values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/test_surface.h"

namespace {

using namespace platform;
using testing_support::TestSurface;

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);

TEST(GdiObjects, DefaultBitmapOfADcIsNeverDeleted) {
  const UniqueDC dc(CreateCompatibleDC(nullptr));
  const UniqueDC other(CreateCompatibleDC(nullptr));
  // Kept before anything else is selected, because it is needed below to put the DC back as it
  // was.
  Bitmap* stock = dc->selected;
  EXPECT_TRUE(stock->IsMonochrome());
  EXPECT_EQ(GetBkColor(dc.get()), kWhite);
  EXPECT_EQ(dc->text, kBlack);

  UniqueGdi<Bitmap> bitmap(CreateBitmap(2, 2, 1, 32, nullptr));
  EXPECT_EQ(SelectObject(dc.get(), bitmap.get()), stock);
  // Deselected, the default bitmap still belongs to its DC.
  EXPECT_FALSE(DeleteObject(stock));
  // A default bitmap is tied to its own DC, so another DC refuses it and returns null.
  EXPECT_EQ(SelectObject(other.get(), stock), nullptr);
  // The bitmap is declared after the DC and so is destroyed first. It must be deselected by then,
  // since a selected bitmap is not deleted.
  EXPECT_EQ(SelectObject(dc.get(), stock), bitmap.get());
}

TEST(GdiObjects, SelectedBitmapsAreNotDeletedOrShared) {
  const UniqueDC first(CreateCompatibleDC(nullptr));
  const UniqueDC second(CreateCompatibleDC(nullptr));
  // A plain handle, because the test itself deletes the bitmap: refused while it is selected,
  // accepted once the stock bitmap has taken its place.
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  ASSERT_NE(SelectObject(first.get(), bitmap), nullptr);
  EXPECT_EQ(SelectObject(second.get(), bitmap), nullptr);
  EXPECT_FALSE(DeleteObject(bitmap));
  SelectObject(first.get(), first->StockBitmap());
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiObjects, CurrentBitmapFollowsSelection) {
  const UniqueDC dc(CreateCompatibleDC(nullptr));
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), dc->StockBitmap());
  UniqueGdi<Bitmap> bitmap(CreateBitmap(3, 2, 1, 32, nullptr));
  SelectObject(dc.get(), bitmap.get());
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), bitmap.get());
  EXPECT_EQ(GetCurrentObject(dc.get(), 0), nullptr);  // only bitmaps are asked for
  EXPECT_EQ(GetCurrentObject(nullptr, OBJ_BITMAP), nullptr);
  SelectObject(dc.get(), dc->StockBitmap());
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), dc->StockBitmap());
}

TEST(GdiObjects, DeletingADcReleasesItsBitmap) {
  // Plain handles again: the DC has to go first while the bitmap is still selected. The bitmap can
  // be deleted afterwards only if the DC has let go of it.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(2, 2, 1, 1, nullptr);
  SelectObject(dc, bitmap);
  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_TRUE(DeleteObject(bitmap));
}

TEST(GdiObjects, ScreenDcIsColourAndTakesNoSelection) {
  // Only the screen, asked for with a null window, has a DC here; any other window gives null.
  EXPECT_EQ(GetDC(reinterpret_cast<void*>(1)), nullptr);
  HDC screen = GetDC(nullptr);
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->is_screen);
  UniqueGdi<Bitmap> bitmap(CreateCompatibleBitmap(screen, 3, 2));
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->bits_per_pixel, 32);
  // The screen DC keeps its own 32-bit bitmap; the refused selection changes nothing.
  EXPECT_EQ(SelectObject(screen, bitmap.get()), nullptr);
  EXPECT_EQ(screen->selected->bits_per_pixel, 32);
  // A DC from GetDC is given back with ReleaseDC, and DeleteDC refuses it. The reverse holds too:
  // ReleaseDC returns 0 for the memory DC below.
  EXPECT_FALSE(DeleteDC(screen));

  const UniqueDC memory(CreateCompatibleDC(screen));
  EXPECT_EQ(ReleaseDC(nullptr, memory.get()), 0);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST(GdiObjects, CompatibleBitmapFollowsTheSelectedBitmap) {
  const TestSurface colour = TestSurface::Dib(1, 1, 24);
  // A new memory DC holds a monochrome bitmap, so a bitmap made compatible with it is monochrome
  // too. Pass the screen DC or one with a colour bitmap to get colour.
  const UniqueDC mono(CreateCompatibleDC(nullptr));
  UniqueGdi<Bitmap> from_colour(CreateCompatibleBitmap(colour.dc(), 4, 4));
  UniqueGdi<Bitmap> from_mono(CreateCompatibleBitmap(mono.get(), 4, 4));
  // Any colour source leads to 32 bits, even this 24-bit section.
  EXPECT_EQ(from_colour->bits_per_pixel, 32);
  EXPECT_FALSE(from_colour->IsMonochrome());
  EXPECT_TRUE(from_mono->IsMonochrome());
}

TEST(GdiObjects, CreateBitmapReadsRowsPaddedToTwoBytes) {
  // 9 one-bit pixels need 2 bytes a row; the buffer is exactly 3 rows long.
  const std::vector<uint8_t> mono_rows = {0x80, 0x80, 0x00, 0x00, 0xFF, 0x80};
  const TestSurface mono(CreateBitmap(9, 3, 1, 1, mono_rows.data()));
  // A set bit is white and the highest bit is the leftmost pixel. The 0x80, 0x80 of the first row
  // thus light pixels 0 and 8, and the 0xFF of the third lights pixels 0 to 7.
  EXPECT_EQ(mono.At(0, 0), kWhite);
  EXPECT_EQ(mono.At(8, 0), kWhite);
  EXPECT_EQ(mono.At(1, 0), kBlack);
  EXPECT_EQ(mono.At(4, 1), kBlack);
  EXPECT_EQ(mono.At(7, 2), kWhite);

  const std::vector<uint8_t> colour_rows = {1, 2, 3, 0, 4, 5, 6, 0};
  const TestSurface colour(CreateBitmap(1, 2, 1, 32, colour_rows.data()));
  // The bytes of a 32-bit pixel are blue, green, red and one unused, so 1, 2, 3 reads as RGB(3, 2,
  // 1).
  EXPECT_EQ(colour.Pixels(), (std::vector<COLORREF>{RGB(3, 2, 1), RGB(6, 5, 4)}));

  // Refused in turn: more than one plane, a depth of 24 bits, and a width of zero.
  EXPECT_EQ(CreateBitmap(1, 1, 2, 32, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(1, 1, 1, 24, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(0, 1, 1, 32, nullptr), nullptr);
}

TEST(GdiObjects, DibSectionLayouts) {
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 3, -2, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    uint32_t masks[3];
    bool made, rgb565;
  } cases[] = {
      {"5-6-5", {0xF800, 0x07E0, 0x001F}, true, true},
      {"5-5-5", {0x7C00, 0x03E0, 0x001F}, true, false},
      {"other masks", {0x00FF, 0xFF00, 0x0000}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The masks take the place of the colour table, directly behind the header.
    std::memcpy(info.bmiColors, c.masks, sizeof c.masks);
    void* bits = nullptr;
    UniqueGdi<Bitmap> section(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    ASSERT_EQ(section != nullptr, c.made);
    // The assertion above lets a null section through only for masks that must be refused, and
    // those have nothing further to check.
    if (!section) continue;
    EXPECT_EQ(section->rgb565, c.rgb565);
    EXPECT_EQ(bits, section->bits);
    BITMAP facts{};
    GetObjectA(section.get(), sizeof facts, &facts);
    EXPECT_EQ(facts.bmHeight, -2);  // top-down sections report a negative height
    EXPECT_EQ(facts.bmBitsPixel, 16);
    // 3 pixels of 2 bytes make 6, padded to a multiple of 4.
    EXPECT_EQ(facts.bmWidthBytes, 8);
  }
}

TEST(GdiObjects, CloneIsIndependent) {
  const TestSurface original = TestSurface::Dib(2, 1, 8, {RGB(1, 2, 3), RGB(4, 5, 6)});
  original.Paint({RGB(4, 5, 6), RGB(1, 2, 3)});
  const TestSurface copy(CloneBitmap(*original.bitmap()).release());
  // Painted only after the clone was made, so shared pixel memory would show up in the copy.
  original.Fill(RGB(1, 2, 3));
  EXPECT_TRUE(copy.bitmap()->dib_section);
  EXPECT_EQ(copy.Pixels(), (std::vector<COLORREF>{RGB(4, 5, 6), RGB(1, 2, 3)}));
}

TEST(GdiObjects, PaletteNearestEntry) {
  LOGPALETTE log{};
  log.palVersion = 0x300;
  log.palNumEntries = 3;
  log.palPalEntry[0] = {0, 0, 0, 0};
  log.palPalEntry[1] = {200, 0, 0, 0};
  log.palPalEntry[2] = {200, 0, 0, 0};
  UniqueGdi<Palette> palette(CreatePalette(&log));
  ASSERT_NE(palette, nullptr);
  // Entries 1 and 2 are equal, and the search keeps the lower index. For the dark grey below,
  // black is nearest: 3 * 20 * 20 = 1200 in squared distance against 33200 for the red.
  EXPECT_EQ(GetNearestPaletteIndex(palette.get(), RGB(255, 10, 0)), 1u);  // first of a tie
  EXPECT_EQ(GetNearestPaletteIndex(palette.get(), RGB(20, 20, 20)), 0u);
  log.palVersion = 0x200;
  EXPECT_EQ(CreatePalette(&log), nullptr);
}

TEST(GdiObjects, ColorToRgbResolvesSystemColours) {
  EXPECT_EQ(ColorToRGB(clWindow), kWhite);
  EXPECT_EQ(ColorToRGB(clWindowText), kBlack);
  EXPECT_EQ(ColorToRGB(clBtnFace), RGB(240, 240, 240));
  // The top byte is no part of the colour and is dropped.
  EXPECT_EQ(ColorToRGB(0x02123456), 0x123456u);
}

}  // namespace

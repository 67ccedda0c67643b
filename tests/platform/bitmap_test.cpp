// The bitmap graphic: sizes, pixel formats, transparency, handle ownership,
// drawing, assignment and the clipboard.
#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clipboard.h"
#include "platform/exception.h"
#include "platform/stream.h"

namespace {

using namespace platform;

// A TColor holds red in its lowest byte and blue in its third, so these two catch any swap of the
// channels.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kBlue = 0xFF0000;

// Fills the bitmap row by row from the top left: with a width of 3, colour 4 goes to column 1 of
// row 1. The width must not be zero when there are colours, because it is the divisor.
void Paint(TBitmap& bitmap, const std::vector<TColor>& colors) {
  for (size_t i = 0; i < colors.size(); ++i) {
    bitmap.Canvas().SetPixels(static_cast<int32_t>(i % bitmap.GetWidth()),
                              static_cast<int32_t>(i / bitmap.GetWidth()), colors[i]);
  }
}

// Reads in the order Paint writes, so the list given to one compares directly with the result of
// the other.
std::vector<TColor> Pixels(TBitmap& bitmap) {
  std::vector<TColor> out;
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) out.push_back(bitmap.Canvas().Pixels(x, y));
  }
  return out;
}

// Asks the bitmap behind the handle for its depth, which checks what was really allocated and not
// what PixelFormat() reports.
int BitsPerPixel(const TBitmap& bitmap) {
  BITMAP facts{};
  GetObjectA(bitmap.Handle(), sizeof facts, &facts);
  return facts.bmBitsPixel;
}

TEST(Bitmap, EmptyBitmapIsSafeToUse) {
  TBitmap bitmap;
  EXPECT_EQ(bitmap.ClassName(), "TBitmap");
  EXPECT_TRUE(bitmap.GetEmpty());
  EXPECT_EQ(bitmap.Handle(), nullptr);
  EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
  EXPECT_NE(bitmap.Canvas().Handle(), nullptr);
  bitmap.Canvas().FillRect(TRect{0, 0, 10, 10});
  EXPECT_EQ(bitmap.Canvas().Pixels(0, 0), clWhite);  // the DC's own 1 x 1 bitmap
  EXPECT_EQ(bitmap.TransparentColor(), clBlack);

  // Drawing an empty bitmap must be accepted and leave the target as it was, black from its
  // creation.
  TBitmap target;
  target.SetSize(1, 1);
  target.Canvas().Draw(0, 0, bitmap);
  EXPECT_EQ(target.Canvas().Pixels(0, 0), clBlack);

  uint16_t format = 0;
  // Starts away from zero so that the zero expected below proves the call wrote it.
  THandle data = 99;
  HPALETTE palette = nullptr;
  bitmap.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, CF_BITMAP);
  EXPECT_EQ(data, 0u);
}

TEST(Bitmap, SizeAndFormatInEitherOrder) {
  TBitmap size_first;
  size_first.SetWidth(256);
  // One dimension alone makes no bitmap: the height is still zero.
  EXPECT_TRUE(size_first.GetEmpty());
  size_first.SetHeight(192);
  ASSERT_FALSE(size_first.GetEmpty());
  EXPECT_EQ(BitsPerPixel(size_first), 32);
  size_first.SetPixelFormat(pf24bit);
  EXPECT_EQ(BitsPerPixel(size_first), 24);

  TBitmap format_first;
  // There is no bitmap yet, so the format has to be remembered and applied when SetSize creates
  // one.
  format_first.SetPixelFormat(pf24bit);
  format_first.SetSize(256, 192);
  EXPECT_EQ(format_first.PixelFormat(), pf24bit);
  BITMAP facts{};
  ASSERT_EQ(GetObjectA(format_first.Handle(), sizeof facts, &facts),
            static_cast<int>(sizeof facts));
  EXPECT_EQ(facts.bmWidth, 256);
  EXPECT_EQ(facts.bmHeight, 192);
  EXPECT_EQ(facts.bmBitsPixel, 24);

  // A zero width drops the bitmap but not the chosen format, which a later size would use again.
  format_first.SetSize(0, 192);
  EXPECT_TRUE(format_first.GetEmpty());
  EXPECT_EQ(format_first.PixelFormat(), pf24bit);
}

TEST(Bitmap, ResizingKeepsTheOverlapAndBlackensTheRest) {
  for (TPixelFormat format : {pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf24bit}) {
    SCOPED_TRACE(static_cast<int>(format));
    TBitmap bitmap;
    bitmap.SetPixelFormat(format);
    bitmap.SetSize(9, 3);
    std::vector<TColor> pattern;
    // Black and white exist in each of the formats tried, so no rounding of colours can blur the
    // comparison.
    for (int i = 0; i < 27; ++i) pattern.push_back(i % 3 == 0 ? clBlack : clWhite);
    Paint(bitmap, pattern);

    // Shrinking first and then growing past the first size shows that the cut pixels are really
    // gone: only the 5 x 2 corner may survive.
    bitmap.SetSize(5, 2);
    bitmap.SetSize(12, 4);
    ASSERT_EQ(bitmap.PixelFormat(), format);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 12; ++x) {
        const bool kept = x < 5 && y < 2;
        // The pattern is indexed with the first width of 9: pixel (4, 1) is entry 13, and 13 % 3
        // is 1, so it must still be white.
        EXPECT_EQ(bitmap.Canvas().Pixels(x, y), kept ? pattern[y * 9 + x] : clBlack)
            << x << "," << y;
      }
    }
  }
}

TEST(Bitmap, PixelFormatConversionKeepsColours) {
  // Two colours fit even a 1-bit table, though neither is black or white.
  const std::vector<TColor> two = {0x123456, 0x654321, 0x654321, 0x123456};
  // These survive 5-bit fields: 0x84 is what 16 expands to, 16 * 8 + 16 / 4 = 132. An arbitrary
  // colour such as 0x123456 would come back rounded from the 15-bit and 16-bit formats.
  const std::vector<TColor> representable = {kRed, kBlue, clWhite, 0x840084};
  const struct {
    TPixelFormat format;
    const std::vector<TColor>& colors;
  } cases[] = {
      {pf1bit, two},
      {pf4bit, two},
      {pf8bit, two},
      {pf4bit, representable},
      {pf8bit, representable},
      {pf15bit, representable},
      {pf16bit, representable},
      {pf32bit, two},
      {pfDevice, two},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf24bit);
    bitmap.SetSize(4, 1);
    Paint(bitmap, c.colors);
    bitmap.SetPixelFormat(c.format);
    EXPECT_EQ(bitmap.PixelFormat(), c.format);
    EXPECT_EQ(Pixels(bitmap), c.colors);
    // Going back to 24 bits proves that the narrower format stored the exact colours, for nothing
    // else is left to restore them from.
    bitmap.SetPixelFormat(pf24bit);
    EXPECT_EQ(Pixels(bitmap), c.colors);
  }
}

TEST(Bitmap, ConversionColourTables) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(2, 1);
  // Blue is the first pixel, yet red is expected in entry 0 below, so the table does not follow
  // the order of the pixels.
  Paint(bitmap, {kBlue, kRed});
  bitmap.SetPixelFormat(pf1bit);
  // Two colours outside the black-and-white table: they become the table, in order.
  EXPECT_EQ(bitmap.Handle()->colors[0].rgbRed, 255);
  EXPECT_EQ(bitmap.Handle()->colors[1].rgbBlue, 255);
  // One bit per pixel is not enough to be monochrome; the table must also be black and white.
  EXPECT_FALSE(bitmap.Monochrome());

  // Colours the standard table holds keep it.
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetPixelFormat(pf4bit);
  EXPECT_EQ(bitmap.Handle()->colors[9].rgbRed, 255);    // red
  EXPECT_EQ(bitmap.Handle()->colors[12].rgbBlue, 255);  // blue

  // Seventeen reds do not fit 16 entries: each takes the nearest standard colour.
  TBitmap many;
  many.SetPixelFormat(pf24bit);
  many.SetSize(17, 1);
  // The reds run from 0 to 240 in steps of 15, all different.
  for (int32_t x = 0; x < 17; ++x) many.Canvas().SetPixels(x, 0, RGB(uint8_t(x * 15), 0, 0));
  many.SetPixelFormat(pf4bit);
  EXPECT_EQ(many.Canvas().Pixels(0, 0), clBlack);
  // Pixel 5 holds red 75, which is 53 away from 128 and 75 away from black. Pixel 16 holds 240,
  // only 15 away from full red.
  EXPECT_EQ(many.Canvas().Pixels(5, 0), static_cast<TColor>(RGB(128, 0, 0)));
  EXPECT_EQ(many.Canvas().Pixels(16, 0), kRed);
}

TEST(Bitmap, TransparentColorDefaultsToTheBottomLeftPixel) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(3, 2);
  // Entry 3 is the first pixel of the second row, the bottom-left one, and its colour occurs
  // nowhere else.
  Paint(bitmap, {kRed, kRed, kRed, 0x123456, kBlue, kBlue});
  EXPECT_EQ(bitmap.TransparentColor(), 0x123456);
  bitmap.SetTransparentColor(clBtnFace);
  // The system colour comes back as it was set, not turned into the RGB value it stands for, and
  // setting it does not switch transparency on.
  EXPECT_EQ(bitmap.TransparentColor(), clBtnFace);
  EXPECT_FALSE(bitmap.GetTransparent());
  bitmap.SetTransparent(true);
  EXPECT_TRUE(bitmap.GetTransparent());

  TBitmap mono;
  mono.SetPixelFormat(pf1bit);
  mono.SetSize(2, 2);  // all black, bottom-left included
  EXPECT_TRUE(mono.Monochrome());
  // The default for a monochrome bitmap is white, although its bottom-left pixel is black.
  EXPECT_EQ(mono.TransparentColor(), clWhite);

  TBitmap device_mono;
  // SetHandle takes the handle over, so the test does not delete it.
  device_mono.SetHandle(CreateBitmap(2, 2, 1, 1, nullptr));
  EXPECT_TRUE(device_mono.Monochrome());
  EXPECT_EQ(device_mono.TransparentColor(), clWhite);
}

TEST(Bitmap, HandleHandOverTransfersOwnership) {
  TBitmap bitmap;
  bitmap.SetSize(2, 2);
  HDC dc = bitmap.Canvas().Handle();  // the old bitmap is selected into it

  HBITMAP device = CreateBitmap(4, 3, 1, 32, nullptr);
  bitmap.SetHandle(device);  // frees the old one although it was selected
  EXPECT_EQ(bitmap.Handle(), device);
  EXPECT_EQ(bitmap.GetWidth(), 4);
  EXPECT_EQ(bitmap.GetHeight(), 3);
  EXPECT_EQ(bitmap.PixelFormat(), pfDevice);
  // The canvas keeps its DC through the change, with the new bitmap selected in place of the old
  // one. Code that holds the DC goes on drawing, now on the new bitmap.
  EXPECT_EQ(bitmap.Canvas().Handle(), dc);
  EXPECT_EQ(dc->selected, device);
  bitmap.Canvas().SetPixels(3, 2, kRed);
  // Column 3 starts at byte 3 * 4 = 12 and red is the third byte of a pixel, after blue and green.
  EXPECT_EQ(device->Row(2)[12 + 2], 255);

  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 5, 1, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
  HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
  bitmap.SetHandle(section);
  // For a DIB section the format follows from its bit count, while the device bitmap above
  // reported pfDevice at 32 bits.
  EXPECT_EQ(bitmap.PixelFormat(), pf8bit);
  EXPECT_EQ(bitmap.GetWidth(), 5);

  // Freeing the old handle without comparing it first would leave the bitmap holding a dead one.
  bitmap.SetHandle(bitmap.Handle());  // the same handle again changes nothing
  EXPECT_EQ(bitmap.Handle(), section);
  bitmap.SetHandle(nullptr);
  EXPECT_TRUE(bitmap.GetEmpty());
  EXPECT_EQ(bitmap.GetWidth(), 0);
  // Leaving the bitmap with a live canvas must free the DC and the last bitmap.
  TBitmap* last = new TBitmap;
  last->SetSize(3, 3);
  last->Canvas().FillRect(TRect{0, 0, 3, 3});
  delete last;
}

TEST(Bitmap, DrawCopiesAndScales) {
  TBitmap source;
  source.SetPixelFormat(pf24bit);
  source.SetSize(2, 1);
  Paint(source, {kRed, kBlue});
  TBitmap target;
  target.SetSize(4, 2);
  target.Canvas().Draw(1, 1, source);
  // Position (1, 1) in a width of 4 is index 5, where the two source pixels must start.
  EXPECT_EQ(Pixels(target), (std::vector<TColor>{0, 0, 0, 0, 0, kRed, kBlue, 0}));

  // Two columns stretched over four double each pixel. The second row lies outside the rectangle
  // and keeps the result of the first drawing.
  source.Draw(target.Canvas(), TRect{0, 0, 4, 1});
  EXPECT_EQ(Pixels(target), (std::vector<TColor>{kRed, kRed, kBlue, kBlue, 0, kRed, kBlue, 0}));
}

TEST(Bitmap, AssignCopiesABitmapAndRefusesOthers) {
  TBitmap source;
  source.SetPixelFormat(pf8bit);
  source.SetSize(2, 1);
  Paint(source, {kRed, kBlue});
  source.SetTransparent(true);
  source.SetTransparentColor(kBlue);

  TBitmap copy;
  copy.Assign(&source);
  // Changing the source after the assignment shows whether the copy has pixels of its own.
  Paint(source, {kBlue, kBlue});
  EXPECT_EQ(copy.PixelFormat(), pf8bit);
  EXPECT_EQ(Pixels(copy), (std::vector<TColor>{kRed, kBlue}));
  EXPECT_TRUE(copy.GetTransparent());
  EXPECT_EQ(copy.TransparentColor(), kBlue);

  try {
    copy.Assign(nullptr);
    // Reached only when Assign returns normally; without it a missing exception would pass
    // unnoticed.
    FAIL() << "no error";
  } catch (const EConvertError& error) {
    EXPECT_EQ(error.Message(), "Impossible d'assigner un nil à un TBitmap");
  }
  TMemoryStream stream;
  EXPECT_THROW(copy.LoadFromStream(stream), EInvalidGraphicOperation);
  EXPECT_THROW(copy.SaveToStream(stream), EInvalidGraphicOperation);
}

TEST(Bitmap, ClipboardRoundTrip) {
  TBitmap source;
  source.SetPixelFormat(pf8bit);
  source.SetSize(3, 2);
  const std::vector<TColor> colors = {kRed, kBlue, clWhite, clBlack, kRed, 0x00FF00};
  Paint(source, colors);

  uint16_t format = 0;
  THandle data = 0;
  // A non-null start value, so that the null expected below must have been written by the call.
  HPALETTE palette = reinterpret_cast<HPALETTE>(1);
  source.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, 2);
  EXPECT_NE(data, 0u);
  EXPECT_EQ(palette, nullptr);
  Paint(source, std::vector<TColor>(6, clBlack));  // the store keeps its own copy

  // Loading twice from the same data shows that a load copies it and does not use it up.
  for (int round = 0; round < 2; ++round) {
    TBitmap loaded;
    loaded.LoadFromClipboardFormat(format, data, nullptr);
    EXPECT_EQ(loaded.PixelFormat(), pf8bit);
    EXPECT_EQ(Pixels(loaded), colors);
  }

  TBitmap target;
  // The data is still good here, so the format alone is the reason for the refusal.
  EXPECT_THROW(target.LoadFromClipboardFormat(8, data, nullptr), EInvalidGraphic);
  EXPECT_THROW(target.LoadFromClipboardFormat(CF_BITMAP, data + 1000, nullptr), EInvalidGraphic);
  EmptyClipboard();
  // The data loaded twice above, but emptying the clipboard has ended its life. After all three
  // failures the target must still be empty.
  EXPECT_THROW(target.LoadFromClipboardFormat(CF_BITMAP, data, nullptr), EInvalidGraphic);
  EXPECT_TRUE(target.GetEmpty());
}

}  // namespace

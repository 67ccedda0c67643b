// Conversion between the image and platform bitmaps, the clipboard through a
// bitmap, and copying one image into another.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/clipboard.h"
#include "platform/exception.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/chunks/trns_chunk.h"
#include "png/errors.h"
#include "render_fixture.h"

namespace render_testing {
namespace {

using platform::TBitmap;

std::vector<std::string> ChunkTypes(const png::TPNGObject& image) {
  std::vector<std::string> types;
  for (uint32_t i = 0; i < image.ChunkList.SlotCount(); ++i) {
    types.push_back(image.ChunkList.ChunkAt(i)->ChunkType.Text());
  }
  return types;
}

// True when both tables map each value to itself. The tests use it to tell whether a gAMA
// correction is still recorded in an image.
bool IdentityGamma(const png::TPNGObject& image) {
  for (int i = 0; i < 256; ++i) {
    if (image.GammaLookup[i] != i || image.InverseGammaLookup[i] != i) return false;
  }
  return true;
}

// Paints a pattern of several colours (each pixel its own where the format allows).
void Paint(TBitmap& bitmap) {
  platform::TCanvas& canvas = bitmap.Canvas();
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
      // The products are cut to a byte, so colours wrap on larger bitmaps: x = 7 gives red 259 -
      // 256 = 3. Palette bitmaps can hold just their own colours, so what they store may differ
      // from what is painted.
      canvas.SetPixels(x, y,
                       static_cast<platform::TColor>(RGB(static_cast<uint8_t>(x * 37),
                                                         static_cast<uint8_t>(y * 53),
                                                         static_cast<uint8_t>((x + y) * 11))));
    }
  }
}

// Every pixel of the image equals the bitmap's.
void ExpectSamePixels(png::TPNGObject& image, TBitmap& bitmap) {
  // A size mismatch ends this helper but not the test that called it; the pixel loops are skipped,
  // so neither side is read out of range.
  ASSERT_EQ(image.GetWidth(), bitmap.GetWidth());
  ASSERT_EQ(image.GetHeight(), bitmap.GetHeight());
  int mismatches = 0;
  for (int32_t y = 0; y < bitmap.GetHeight(); ++y) {
    for (int32_t x = 0; x < bitmap.GetWidth(); ++x) {
      // The expected value is read back from the bitmap and not computed from the pattern, because
      // formats with fewer colours store a reduced one.
      const auto want = static_cast<COLORREF>(bitmap.Canvas().Pixels(x, y));
      const auto got = static_cast<COLORREF>(image.ReadPixel(x, y));
      // The counter rises only on a mismatch, and after five reports further ones are left out to
      // keep the log short.
      if (want != got && ++mismatches <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": " << Hex(got) << " != " << Hex(want);
      }
    }
  }
}

TEST(RenderBitmapExchange, Assign24BitBitmapGivesPlainTruecolour) {
  const Bytes text = testing_support::Chunk("tEXt", {'k', 0, 'v'});
  // The image starts with a text chunk and a gAMA correction so that the checks below can show
  // that Assign removes both.
  auto image = Load(Png(1, 1, 8, 0, Gama(100000) + text, {{0}}));
  // Without this precondition the identity check after Assign would prove nothing.
  ASSERT_FALSE(IdentityGamma(*image));
  TBitmap bitmap;
  bitmap.SetWidth(256);
  bitmap.SetHeight(192);
  bitmap.SetPixelFormat(platform::pf24bit);
  Paint(bitmap);
  image->Assign(&bitmap);

  // The old gAMA and tEXt are gone: importing a bitmap replaces the chunk list and does not merge
  // into it.
  EXPECT_EQ(ChunkTypes(*image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  const png::THeaderFields& f = image->HeaderChunk().HeaderFields;
  EXPECT_EQ(f.Width, 256u);
  EXPECT_EQ(f.Height, 192u);
  EXPECT_EQ(f.BitDepth, 8);
  EXPECT_EQ(f.ColorType, 2);
  EXPECT_EQ(f.CompressionMethod, 0);
  EXPECT_EQ(f.FilterMethod, 0);
  EXPECT_EQ(f.InterlaceMethod, 0);
  EXPECT_TRUE(IdentityGamma(*image));
  ExpectSamePixels(*image, bitmap);
}

struct FormatCase {
  const char* name;
  platform::TPixelFormat format;
  uint8_t color_type;
  uint8_t bit_depth;
  int32_t palette_entries;  // 0: no PLTE
};

TEST(RenderBitmapExchange, AssignByPixelFormat) {
  // Formats without a palette all become 8-bit truecolour, including the 15 and 16-bit ones.
  // Palette formats keep their depth, and the palette is always full: 2 entries for 1 bit, 16 for
  // 4 bits, 256 for 8 bits.
  const std::vector<FormatCase> cases = {
      {"device", platform::pfDevice, 2, 8, 0}, {"32-bit", platform::pf32bit, 2, 8, 0},
      {"16-bit", platform::pf16bit, 2, 8, 0},  {"15-bit", platform::pf15bit, 2, 8, 0},
      {"1-bit", platform::pf1bit, 3, 1, 2},    {"4-bit", platform::pf4bit, 3, 4, 16},
      {"8-bit", platform::pf8bit, 3, 8, 256},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    // An odd width leaves part of the last byte unused: 13 pixels take 2 bytes at 1 bit with 3
    // bits spare, and 7 bytes at 4 bits with half a byte spare.
    bitmap.SetWidth(13);
    bitmap.SetHeight(5);
    Paint(bitmap);
    png::TPNGObject image;
    image.Assign(&bitmap);
    const png::THeaderFields& f = image.HeaderChunk().HeaderFields;
    EXPECT_EQ(f.ColorType, c.color_type);
    EXPECT_EQ(f.BitDepth, c.bit_depth);
    const auto* plte = image.ChunkList.FirstOfClass<png::TChunkPLTE>();
    if (c.palette_entries == 0) {
      EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    } else {
      EXPECT_EQ(ChunkTypes(image), (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
      ASSERT_NE(plte, nullptr);
      EXPECT_EQ(plte->EntryCount, c.palette_entries);
      // The bitmap's own colours.
      const auto& colors = bitmap.Handle()->colors;
      for (int32_t i = 0; i < c.palette_entries; ++i) {
        const platform::RGBQUAD& q = colors[static_cast<size_t>(i)];
        // The expected number has blue in the low byte and red in bits 16 to 23, the reverse of a
        // COLORREF. Pure red is 0xFF0000 here but 0x0000FF in a COLORREF.
        EXPECT_EQ(plte->PaletteEntry(i),
                  uint32_t{q.rgbBlue} | uint32_t{q.rgbGreen} << 8 | uint32_t{q.rgbRed} << 16)
            << "entry " << i;
      }
    }
    ExpectSamePixels(image, bitmap);
  }
}

TEST(RenderBitmapExchange, TransparentBitmapGivesTrnsOfItsTransparentColour) {
  struct Case {
    const char* name;
    platform::TPixelFormat format;
    bool set_colour;
    // The slot where tRNS is expected. PNG wants it after PLTE and before IDAT, so it is 1
    // straight after IHDR and 2 when a palette lies between.
    size_t trns_position;
  };
  const std::vector<Case> cases = {
      {"24-bit, bottom-left pixel", platform::pf24bit, false, 1},
      {"24-bit, colour set", platform::pf24bit, true, 1},
      {"8-bit, bottom-left pixel", platform::pf8bit, false, 2},
      {"8-bit, colour set", platform::pf8bit, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap bitmap;
    bitmap.SetPixelFormat(c.format);
    bitmap.SetWidth(4);
    bitmap.SetHeight(3);
    Paint(bitmap);
    // Row 2 is the bottom row of this bitmap of height 3. Its first pixel supplies the transparent
    // colour when none is set.
    const COLORREF bottom_left = static_cast<COLORREF>(bitmap.Canvas().Pixels(0, 2));
    const COLORREF chosen = static_cast<COLORREF>(bitmap.Canvas().Pixels(3, 1));
    // The 8-bit palette could map both painted colours to one entry, and then the two variants of
    // the case could not be told apart.
    ASSERT_NE(bottom_left, chosen);
    if (c.set_colour) bitmap.SetTransparentColor(static_cast<platform::TColor>(chosen));
    bitmap.SetTransparent(true);
    png::TPNGObject image;
    image.Assign(&bitmap);
    const auto types = ChunkTypes(image);
    // Stops before the index below could run past the end of the list.
    ASSERT_GT(types.size(), c.trns_position);
    EXPECT_EQ(types[c.trns_position], "tRNS");
    // A single transparent colour counts as a colour key even in the 8-bit case, where tRNS holds
    // alpha values for palette entries.
    EXPECT_EQ(image.ClassifyTransparency(), png::TransparencyKind::ColorKey);
    const auto* trns = image.ChunkList.FirstOfClass<png::TChunktRNS>();
    EXPECT_EQ(Hex(trns->KeyColor()), Hex(c.set_colour ? chosen : bottom_left));
  }
}

TEST(RenderBitmapExchange, MonochromeBitmapKeysWhiteByDefault) {
  TBitmap bitmap;
  bitmap.SetPixelFormat(platform::pf1bit);
  bitmap.SetWidth(3);
  bitmap.SetHeight(1);
  // No pixel is painted and no colour is chosen, so the key checked below is the one a one-bit
  // bitmap gets by default.
  bitmap.SetTransparent(true);
  png::TPNGObject image;
  image.Assign(&bitmap);
  const auto* trns = image.ChunkList.FirstOfClass<png::TChunktRNS>();
  ASSERT_NE(trns, nullptr);
  EXPECT_EQ(Hex(trns->KeyColor()), Hex(RGB(255, 255, 255)));
}

TEST(RenderBitmapExchange, TopDownBitmapGivesAnUprightImage) {
  platform::BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(platform::BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  // A negative height declares a top-down bitmap, whose first row in memory is the top one. The
  // image must turn this into a positive height of 2.
  info.bmiHeader.biHeight = -2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  // The holder owns the section and frees it at the end of the test; the import below receives a
  // borrowed pointer.
  platform::UniqueGdi<platform::Bitmap> section(
      platform::CreateDIBSection(nullptr, &info, platform::DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_NE(section, nullptr);
  // Memory row 0 is the top row: red over blue (bytes blue, green, red).
  const uint8_t top_row[6] = {0, 0, 255, 0, 0, 255};
  const uint8_t bottom_row[6] = {255, 0, 0, 255, 0, 0};
  // Two pixels fill 6 bytes, while a bitmap row is padded to 8. Copying row by row keeps the
  // padding out of the pixel data.
  std::memcpy(section->Row(0), top_row, 6);
  std::memcpy(section->Row(1), bottom_row, 6);
  // Confirms that row 0 is the start of the memory block, which the test needs for red to be the
  // top row.
  ASSERT_EQ(section->Row(0), static_cast<uint8_t*>(bits));

  png::TPNGObject image;
  image.ImportBitmapHandle(section.get(), false, 0);
  EXPECT_EQ(image.HeaderChunk().HeaderFields.Height, 2u);
  // Ignoring the sign of the height would swap the rows, and this pixel would be blue.
  EXPECT_EQ(Hex(static_cast<COLORREF>(image.ReadPixel(1, 0))), Hex(RGB(255, 0, 0)));
  EXPECT_EQ(Hex(static_cast<COLORREF>(image.ReadPixel(1, 1))), Hex(RGB(0, 0, 255)));
}

TEST(RenderBitmapExchange, UnreadableHandleBuildsNothing) {
  // The image is loaded first, so the checks show that an unreadable handle also clears the old
  // content and does not leave it in place.
  auto image = Load(Png(1, 1, 8, 2, {}, {{1, 2, 3}}));
  image->ImportBitmapHandle(nullptr, true, 0);
  EXPECT_FALSE(image->HeaderPresent());
  EXPECT_EQ(image->GetWidth(), 0);
}

TEST(RenderBitmapExchange, AssignToBitmapFromRgbaKeepsTransparentFlag) {
  // The alpha values are 0 and 128, yet the bitmap must receive the plain colours: alpha is
  // dropped, not blended with a background.
  auto image = Load(Png(2, 1, 8, 6, {}, {{10, 20, 30, 0, 40, 50, 60, 128}}));
  for (bool flag : {false, true}) {
    TBitmap bitmap;
    bitmap.SetTransparent(flag);
    image->AssignTo(&bitmap);
    EXPECT_EQ(bitmap.PixelFormat(), platform::pf24bit);
    // Per-pixel alpha offers no single transparent colour, so the target's own flag has to stay as
    // it was in both runs.
    EXPECT_EQ(bitmap.GetTransparent(), flag);
    EXPECT_EQ(Hex(static_cast<COLORREF>(bitmap.Canvas().Pixels(0, 0))), Hex(RGB(10, 20, 30)));
    EXPECT_EQ(Hex(static_cast<COLORREF>(bitmap.Canvas().Pixels(1, 0))), Hex(RGB(40, 50, 60)));
  }
}

TEST(RenderBitmapExchange, AssignToBitmapFromKeyedGreyGivesStoredKeyColour) {
  struct Case {
    const char* name;
    uint8_t bit_depth;
    Bytes extra;
    Bytes row;
    platform::TPixelFormat format;
    COLORREF key;
    COLORREF other;  // pixel 1
  };
  // In the first case gAMA 100000 means a gamma of 1.0, and the expected values fit an exponent of
  // 1 / 2.2: 255 * (64 / 255)^(1 / 2.2) is about 136, and 128 gives 186. In the second, 0x70 is 01
  // 11 00 00 in binary, so the samples are 1 and 3, which scale by 85 to 85 and 255. Bitmaps have
  // no 2-bit format, so 4-bit is used.
  const std::vector<Case> cases = {
      {"8-bit with gAMA",
       8,
       Gama(100000) + Trns({0, 64}),
       {64, 128},
       platform::pf8bit,
       RGB(136, 136, 136),
       RGB(186, 186, 186)},
      {"2-bit", 2, Trns({0, 1}), {0x70}, platform::pf4bit, RGB(85, 85, 85), RGB(255, 255, 255)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = Load(Png(2, 1, c.bit_depth, 0, c.extra, {c.row}));
    TBitmap bitmap;
    // Starts from the bitmap's side, while the RGBA test calls AssignTo on the image; both
    // directions must work.
    bitmap.Assign(image.get());
    EXPECT_EQ(bitmap.PixelFormat(), c.format);
    EXPECT_TRUE(bitmap.GetTransparent());
    // The key must be the colour as stored after correction and scaling. The raw value from tRNS,
    // 64 or 1, would match no pixel of the bitmap.
    EXPECT_EQ(Hex(static_cast<COLORREF>(bitmap.TransparentColor())), Hex(c.key));
    EXPECT_EQ(Hex(static_cast<COLORREF>(bitmap.Canvas().Pixels(0, 0))), Hex(c.key));
    EXPECT_EQ(Hex(static_cast<COLORREF>(bitmap.Canvas().Pixels(1, 0))), Hex(c.other));
  }
}

TEST(RenderBitmapExchange, AssignToBitmapWithoutHeaderIsAnAssignmentError) {
  png::TPNGObject image;
  TBitmap bitmap;
  // Both entry points must report the missing header as a conversion error, not as one of the PNG
  // errors.
  EXPECT_THROW(image.AssignTo(&bitmap), platform::EConvertError);
  EXPECT_THROW(bitmap.Assign(&image), platform::EConvertError);
}

TEST(RenderBitmapExchange, AssignFromImageCopiesChunksAndSettingsNotGamma) {
  // tRNS gives one alpha per palette entry. The middle value 128 makes this per-pixel alpha and
  // not a colour key, which is checked on the copy.
  const Bytes chunks = Gama(100000) + Plte({RGB(64, 128, 200), RGB(1, 2, 3), RGB(9, 9, 9)}) +
                       Trns({255, 0, 128}) + testing_support::Chunk("tEXt", {'k', 0, 'v'});
  auto source = Load(Png(3, 2, 8, 3, chunks, {{0, 1, 2}, {2, 1, 0}}));
  // This setting and the three after it differ from the defaults of a new image (0, 65535, 7 and
  // the Sub filter), so a copy that left one out would be noticed.
  source->InterlaceOnSave = 1;
  source->SetIdatSplitSize(70000);
  source->DeflateLevel = 3;
  source->EncodeFilters = png::kAllFilters;

  // The target already holds another image of a different size and type, which Assign has to
  // replace completely.
  auto copy = Load(Png(1, 1, 8, 2, {}, {{1, 2, 3}}));
  copy->Assign(source.get());
  ASSERT_EQ(copy->ChunkList.SlotCount(), source->ChunkList.SlotCount());
  for (uint32_t i = 0; i < source->ChunkList.SlotCount(); ++i) {
    EXPECT_EQ(copy->ChunkList.ChunkAt(i)->GetClass().class_name,
              source->ChunkList.ChunkAt(i)->GetClass().class_name)
        << "chunk " << i;
    // Each copied chunk must name the copy as its owner; one that still referred to the source
    // would depend on an object with its own lifetime.
    EXPECT_EQ(&copy->ChunkList.ChunkAt(i)->OwnerImage(), copy.get());
  }
  EXPECT_EQ(copy->InterlaceOnSave, 1);
  EXPECT_EQ(copy->IdatSplitSize(), 70000u);
  EXPECT_EQ(copy->DeflateLevel, 3);
  EXPECT_EQ(copy->EncodeFilters, png::kAllFilters);
  // The copy's tables are identity although its pixels equal the source's corrected ones. The
  // correction is already part of the copied colours, so a second one must not be recorded.
  EXPECT_TRUE(IdentityGamma(*copy));
  EXPECT_FALSE(IdentityGamma(*source));
  EXPECT_EQ(copy->ClassifyTransparency(), png::TransparencyKind::PerPixelAlpha);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(copy->ReadPixel(x, y), source->ReadPixel(x, y));
  }

  // Assigning an image to itself keeps it whole.
  copy->Assign(copy.get());
  // An Assign that cleared the target before copying would lose everything here, because source
  // and target are the same object.
  EXPECT_EQ(copy->ChunkList.SlotCount(), source->ChunkList.SlotCount());
  // Pixel 0 uses palette entry 0, given as 64, 128, 200. The gamma correction made at load turns
  // that into 136, 186, 228.
  EXPECT_EQ(Hex(static_cast<COLORREF>(copy->ReadPixel(0, 0))), Hex(RGB(136, 186, 228)));
}

TEST(RenderBitmapExchange, ClipboardRoundTripNeverMakesTrns) {
  // Pixel 0 holds the key colour: drawn onto the clipboard bitmap it is left
  // as the new bitmap's black.
  auto image = Load(Png(2, 1, 8, 2, Trns({0, 10, 0, 20, 0, 30}), {{10, 20, 30, 40, 50, 60}}));
  // These three variables are filled in by the save and handed unchanged to the load below.
  uint16_t format = 0;
  platform::THandle data = 0;
  platform::HPALETTE palette = nullptr;
  image->SaveToClipboardFormat(format, data, palette);
  // A zero handle would mean no bitmap was produced, and pasting it would test nothing.
  ASSERT_NE(data, 0u);

  png::TPNGObject pasted;
  pasted.LoadFromClipboardFormat(format, data, palette);
  EXPECT_EQ(ChunkTypes(pasted), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // The source had a colour key, but the pasted image is opaque: the round trip through a bitmap
  // carries colours and loses the transparency.
  EXPECT_EQ(pasted.ClassifyTransparency(), png::TransparencyKind::Opaque);
  EXPECT_EQ(Hex(static_cast<COLORREF>(pasted.ReadPixel(0, 0))), Hex(RGB(0, 0, 0)));
  EXPECT_EQ(Hex(static_cast<COLORREF>(pasted.ReadPixel(1, 0))), Hex(RGB(40, 50, 60)));
  // The clipboard outlives this test, so it is emptied to keep the bitmap from reaching later
  // ones.
  platform::EmptyClipboard();
}

}  // namespace
}  // namespace render_testing

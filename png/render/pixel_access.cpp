// Single-pixel reads and writes, and the logical palette made for drawing.
#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/image.h"

namespace png {

namespace {

// Field x of a row of w-bit fields (1, 4 or 8), leftmost in the high bits.
uint32_t FieldValue(const uint8_t* row, int32_t x, int w) {
  const int per_byte = 8 / w;
  // Counts down from the high end of the byte. For w = 4 and x = 5 the byte is row[2] and the
  // shift is 0, its low half; for w = 1 and x = 10 it is row[1] shifted by 5.
  const int shift = 8 - w - (x % per_byte) * w;
  return (row[x / per_byte] >> shift) & ((1u << w) - 1);
}

void StoreField(uint8_t* row, int32_t x, int w, uint32_t value) {
  const int per_byte = 8 / w;
  const int shift = 8 - w - (x % per_byte) * w;
  const uint32_t mask = (1u << w) - 1;
  uint8_t& byte = row[x / per_byte];
  // Clears just this field and merges the new value, so neighbours in the byte survive. Storing 3
  // at x = 0 with w = 4 turns 0xAB into 0x3B. Bits of value above the field are dropped.
  byte = static_cast<uint8_t>((byte & ~(mask << shift)) | ((value & mask) << shift));
}

platform::COLORREF TableColour(const TChunkIHDR& header, uint32_t index) {
  // The mask keeps the index within the 256 entries of the table.
  const platform::RGBQUAD& e = header.BitmapDescription.bmiColors[index & 0xFF];
  return platform::RGB(e.rgbRed, e.rgbGreen, e.rgbBlue);
}

}  // namespace

platform::HPALETTE TPNGObject::GetPalette() const {
  const TChunkIHDR& header = HeaderChunk();
  const ColorKind kind = ColorKindOf(header.HeaderFields.ColorType);
  // Built on the first call and kept for later ones, even though the method is const. If creation
  // fails the handle stays null and the next call tries again. Colour kinds other than these two
  // get whatever is cached, which may be null.
  if ((kind == ColorKind::Grey || kind == ColorKind::Palette) && !CachedPalette) {
    platform::LOGPALETTE palette{};
    palette.palVersion = 0x300;
    palette.palNumEntries = 256;
    for (int i = 0; i < 256; ++i) {
      const platform::RGBQUAD& e = header.BitmapDescription.bmiColors[i];
      // Palette entries put red first, whereas the colour table's quads put blue first.
      palette.palPalEntry[i] = {e.rgbRed, e.rgbGreen, e.rgbBlue, 0};
    }
    CachedPalette = platform::CreatePalette(&palette);
  }
  return CachedPalette;
}

platform::TColor TPNGObject::ReadPixel(int32_t x, int32_t y) const {
  // Outside the image the result is 0, which is also the value of black, so callers cannot tell
  // the two apart.
  if (x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return 0;
  const TChunkIHDR& header = HeaderChunk();
  // Pixels are read as the store was laid out; beyond it there is nothing to read.
  const PixelLayout& layout = header.StoreLayout;
  if (!header.PixelRows || !layout.Contains(x, y)) return 0;
  const uint8_t* row = RowPointer(y);
  const int w = layout.store_bits;
  switch (layout.color) {
    case ColorKind::Grey:
    case ColorKind::Palette: {
      const uint32_t v = FieldValue(row, x, w);
      if (layout.color == ColorKind::Grey) {
        // Stretches the field to 0..255 before the gamma lookup: with w = 4 a value of 5 becomes 5
        // * 255 / 15 = 85, and with w = 1 a value of 1 becomes 255.
        const uint8_t g = GammaLookup[v * 255 / ((1u << w) - 1)];
        return static_cast<platform::TColor>(platform::RGB(g, g, g));
      }
      // The colour table already holds gamma-corrected colours.
      const TChunkPLTE* palette = ChunkList.FirstOfClass<TChunkPLTE>();
      if (!palette) RaiseImageError<EPngError>(msg::kNoPaletteEntry);
      const uint32_t entry = palette->PaletteEntry(static_cast<int32_t>(v));
      // The palette entry holds red in bits 16 to 23 and blue in the low byte, the reverse of a
      // COLORREF, so the parts are taken out one by one.
      return static_cast<platform::TColor>(platform::RGB(static_cast<uint8_t>(entry >> 16),
                                                         static_cast<uint8_t>(entry >> 8),
                                                         static_cast<uint8_t>(entry)));
    }
    case ColorKind::GreyAlpha:
      // One grey level per pixel: the ramp colour it stands for.
      return static_cast<platform::TColor>(TableColour(header, FieldValue(row, x, w)));
    case ColorKind::Truecolour:
    case ColorKind::TruecolourAlpha: {
      const uint8_t* p = row + 3 * static_cast<int64_t>(x);
      return static_cast<platform::TColor>(platform::RGB(p[2], p[1], p[0]));
    }
  }
  return 0;
}

// Writes to the colour rows only; the alpha plane is not touched. A position outside the image or
// the store is ignored.
void TPNGObject::WritePixel(int32_t x, int32_t y, platform::TColor color) {
  if (x < 0 || y < 0 || x >= GetWidth() || y >= GetHeight()) return;
  const TChunkIHDR& header = HeaderChunk();
  const PixelLayout& layout = header.StoreLayout;
  if (!header.PixelRows || !layout.Contains(x, y)) return;
  uint8_t* row = RowPointer(y);
  const int w = layout.store_bits;
  switch (layout.color) {
    case ColorKind::Grey:
    case ColorKind::Palette: {
      const platform::COLORREF rgb = platform::ColorToRGB(color);
      const uint32_t limit = 1u << w;
      uint32_t index = platform::GetNearestPaletteIndex(GetPalette(), rgb);
      // GetPalette offers 256 entries, so on a 4-bit store the nearest may be, say, 40, which the
      // field cannot hold. The search is then repeated over the first 16 alone. A failed lookup
      // returns CLR_INVALID, which also lands here.
      if (index >= limit) {
        // Only entries that fit the pixel's field can be stored.
        platform::LOGPALETTE small{};
        small.palVersion = 0x300;
        small.palNumEntries = static_cast<uint16_t>(limit);
        for (uint32_t i = 0; i < limit; ++i) {
          const platform::RGBQUAD& e = header.BitmapDescription.bmiColors[i];
          small.palPalEntry[i] = {e.rgbRed, e.rgbGreen, e.rgbBlue, 0};
        }
        platform::UniqueGdi<platform::Palette> fitting(platform::CreatePalette(&small));
        index = platform::GetNearestPaletteIndex(fitting.get(), rgb);
        // Catches a second lookup that failed, so that the value stored is a valid index.
        if (index >= limit) index = 0;
      }
      StoreField(row, x, w, index);
      break;
    }
    case ColorKind::GreyAlpha: {
      // Grey with alpha keeps one grey level per pixel: store the colour's
      // luminance, in as many bits as the store's field has.
      const platform::COLORREF rgb = platform::ColorToRGB(color);
      // The weights add up to 256, so white gives exactly 255. Pure red gives 255 * 77 >> 8 = 76,
      // which a 4-bit field stores as 76 >> 4 = 4.
      const uint32_t luminance = (platform::GetRValue(rgb) * 77 + platform::GetGValue(rgb) * 150 +
                                  platform::GetBValue(rgb) * 29) >>
                                 8;
      StoreField(row, x, w, luminance >> (8 - w));
      break;
    }
    case ColorKind::Truecolour:
    case ColorKind::TruecolourAlpha: {
      uint8_t* p = row + 3 * static_cast<int64_t>(x);
      const auto c = static_cast<uint32_t>(color);
      // The colour value has red in its low byte, while the row stores blue first.
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      break;
    }
  }
}

}  // namespace png

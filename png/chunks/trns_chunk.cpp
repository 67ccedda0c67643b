/*
 * Keeps an image's transparency in AlphaTable, whose meaning follows the header's colour type:
 * alpha per palette entry, or the big-endian samples of one key colour for grey and RGB. Reading
 * and SetKeyColor fill the table and note the key's bit depth, so the header must be in place
 * first. Saving copies the table into the payload, then swaps in a converted key while the chunk
 * is written. PayloadSize tells how much of the table counts, so it has to change together with
 * the table.
 */
#include "png/chunks/trns_chunk.h"

#include <algorithm>
#include <cstring>

#include "png/chunks/ihdr_chunk.h"
#include "png/chunks/plte_chunk.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

PNGCANVAS_DEFINE_CHUNK_CLASS(TChunktRNS);

namespace {
constexpr uint8_t kGrey = ColorTypeByte(ColorKind::Grey);
constexpr uint8_t kTruecolour = ColorTypeByte(ColorKind::Truecolour);
constexpr uint8_t kPalette = ColorTypeByte(ColorKind::Palette);
}  // namespace

bool TChunktRNS::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  const bool result = TChunk::ReadFrom(stream, type, length);
  TPNGObject& image = OwnerImage();
  const uint32_t size = PayloadSize();
  // Tested before the copy below, which would otherwise run past the table's 256 bytes.
  if (size > AlphaTable.size()) image.RaiseImageError<EPNGInvalidPalette>(msg::kInvalidPalette);
  const uint8_t color_type = image.HeaderChunk().HeaderFields.ColorType;

  AlphaTable.fill(255);
  if (size != 0) std::memcpy(AlphaTable.data(), Payload(), size);
  // Noted now because saving the header can turn its depth of 2 into 4, after which the key could
  // no longer be interpreted.
  KeySampleDepth = image.HeaderChunk().HeaderFields.BitDepth;
  if (color_type == kGrey || color_type == kTruecolour) {
    OnOffTransparency = true;
  } else if (color_type == kPalette) {
    // All-or-nothing only when one entry is fully transparent and the rest
    // opaque; any partial alpha needs per-pixel blending.
    uint32_t differing = 0;
    bool that_one_is_clear = false;
    for (uint32_t i = 0; i < size; ++i) {
      if (AlphaTable[i] == 255) continue;
      ++differing;
      // Holds the verdict on the last entry that is not opaque, which matters just when there is a
      // single one. Alphas 255, 0, 255 give true below; 0, 128 count two and give false; all 255
      // count none and give false.
      that_one_is_clear = AlphaTable[i] == 0;
    }
    OnOffTransparency = differing == 1 && that_one_is_clear;
  }
  return result;
}

bool TChunktRNS::WriteTo(platform::TStream& stream) {
  // Brings the payload up to date with AlphaTable, which callers can change directly, without
  // altering its length.
  if (PayloadSize() <= AlphaTable.size() && PayloadSize() != 0) {
    std::memcpy(Payload(), AlphaTable.data(), PayloadSize());
  }
  std::array<uint8_t, 6> key{};
  const uint32_t key_size = SavedKey(key);
  if (key_size == 0) return TChunk::WriteTo(stream);
  // The saved key stands in the payload only while it is written.
  struct KeepReadKey {
    TChunktRNS& chunk;
    uint32_t size;
    // Runs after the return expression below has written the chunk, and also when that write
    // throws. AlphaTable still holds the unconverted key, and size equals PayloadSize because
    // SavedKey returns 2 or 6 just for payloads of that length.
    ~KeepReadKey() { std::memcpy(chunk.Payload(), chunk.AlphaTable.data(), size); }
  } keep{*this, key_size};
  std::memcpy(Payload(), key.data(), key_size);
  return TChunk::WriteTo(stream);
}

void TChunktRNS::CopyFrom(const TChunk& source) {
  const auto* other = dynamic_cast<const TChunktRNS*>(&source);
  if (!other) OwnerImage().RaiseImageError<EPngError>(msg::kIncompatibleChunks);
  AlphaTable = other->AlphaTable;
  OnOffTransparency = other->OnOffTransparency;
  KeySampleDepth = other->KeySampleDepth;
  // Brings over the payload length too, on which SavedKey and KeyColor depend.
  TChunk::CopyFrom(source);
}

uint8_t TChunktRNS::KeyDepth() const {
  return KeySampleDepth != 0 ? KeySampleDepth : OwnerImage().HeaderChunk().HeaderFields.BitDepth;
}

uint8_t TChunktRNS::StoredGreyKey() const {
  // Joins the two big-endian bytes; the cases below drop the bits outside the key's depth.
  const uint32_t sample = (uint32_t{AlphaTable[0]} << 8) | AlphaTable[1];
  switch (KeyDepth()) {
    case 1:
      return static_cast<uint8_t>(sample & 1u);
    case 2:
      // Times 5 spreads levels 0 to 3 over the 4-bit range: 0, 5, 10, 15.
      return static_cast<uint8_t>((sample & 3u) * 5u);
    case 4:
      return static_cast<uint8_t>(sample & 15u);
    case 16:
      // The high byte is kept, so 0x1234 becomes 0x12.
      return static_cast<uint8_t>(sample >> 8);
    default:
      return static_cast<uint8_t>(sample);
  }
}

uint32_t TChunktRNS::SavedKey(std::array<uint8_t, 6>& key) const {
  const TPNGObject& image = OwnerImage();
  // The sample's byte goes high at 16 bits (v,0), low otherwise (0,v).
  const size_t at = KeyDepth() == 16 ? 0 : 1;
  const size_t other = 1 - at;
  switch (image.HeaderChunk().HeaderFields.ColorType) {
    case kGrey:
      if (PayloadSize() != 2) return 0;
      // A 2-bit key of 3 goes out as 0, 15, which fits the 4-bit depth the header is saved with.
      key[at] = StoredGreyKey();
      key[other] = 0;
      return 2;
    case kTruecolour: {
      if (PayloadSize() != 6) return 0;
      const platform::COLORREF stored = image.ImageKeyColor();
      const uint8_t samples[3] = {platform::GetRValue(stored), platform::GetGValue(stored),
                                  platform::GetBValue(stored)};
      for (size_t i = 0; i < 3; ++i) {
        // Red, green and blue go to bytes 1, 3 and 5, or to 0, 2 and 4 for a 16-bit key. The
        // inverse table takes the stored colour back to the terms of the saved samples.
        key[2 * i + at] = image.InverseGammaLookup[samples[i]];
        key[2 * i + other] = 0;
      }
      return 6;
    }
    default:
      return 0;
  }
}

platform::COLORREF TChunktRNS::KeyColor() const {
  const TPNGObject& image = OwnerImage();
  switch (image.HeaderChunk().HeaderFields.ColorType) {
    case kGrey:
      return platform::RGB(AlphaTable[1], AlphaTable[1], AlphaTable[1]);
    case kTruecolour:
      return platform::RGB(AlphaTable[1], AlphaTable[3], AlphaTable[5]);
    case kPalette: {
      const auto* palette = image.ChunkList.FirstOfClass<TChunkPLTE>();
      if (!palette) return 0;
      // Limits the search to entries the payload covers; min also keeps the index inside the
      // table.
      const uint32_t count = std::min<uint32_t>(PayloadSize(), AlphaTable.size());
      for (uint32_t i = 0; i < count; ++i) {
        if (AlphaTable[i] != 0) continue;
        const uint32_t entry = palette->PaletteEntry(static_cast<int32_t>(i));
        // PaletteEntry packs red in bits 16 to 23, so the bytes are picked apart and reordered:
        // 0x030201 becomes RGB(3, 2, 1).
        return platform::RGB(static_cast<uint8_t>(entry >> 16), static_cast<uint8_t>(entry >> 8),
                             static_cast<uint8_t>(entry));
      }
      return 0;
    }
    default:
      return 0;
  }
}

void TChunktRNS::SetKeyColor(platform::COLORREF color) {
  TPNGObject& image = OwnerImage();
  const TChunkIHDR& header = image.HeaderChunk();
  const uint8_t red = platform::GetRValue(color);
  const uint8_t green = platform::GetGValue(color);
  const uint8_t blue = platform::GetBValue(color);

  // Also zeroes the high byte of each sample, so the cases below set just the low ones.
  AlphaTable.fill(0);
  OnOffTransparency = true;
  KeySampleDepth = header.HeaderFields.BitDepth;
  switch (header.HeaderFields.ColorType) {
    case kGrey:
      ResizePayload(2);
      // A grey key has one sample, so green and blue are ignored.
      AlphaTable[1] = red;
      break;
    case kTruecolour:
      ResizePayload(6);
      AlphaTable[1] = red;
      AlphaTable[3] = green;
      AlphaTable[5] = blue;
      break;
    case kPalette: {
      // Search only the palette: a match in the black entries past it would
      // make a tRNS longer than the palette, which the format does not allow.
      const auto* palette = image.ChunkList.FirstOfClass<TChunkPLTE>();
      const int32_t searched = palette ? palette->UsableEntries() : kMaxPaletteEntries;
      const platform::RGBQUAD* colors = header.BitmapDescription.bmiColors;
      // Stays 0 when no entry matches, which makes entry 0 the transparent one.
      int32_t found = 0;
      for (int32_t i = 0; i < searched; ++i) {
        if (colors[i].rgbBlue == blue && colors[i].rgbGreen == green && colors[i].rgbRed == red) {
          found = i;
          break;
        }
      }
      // Opaque up to the match, whose own alpha stays 0 from the fill above. A match at entry 3
      // gives 255, 255, 255, 0 and a payload of 4 bytes; WriteTo later copies them into it.
      std::fill_n(AlphaTable.begin(), found, uint8_t{255});
      ResizePayload(static_cast<uint32_t>(found) + 1);
      break;
    }
    default:
      break;
  }
}

}  // namespace png

/*
 * Turns PLTE payloads into colour-table entries and back. Reading passes each sample through the
 * image's GammaLookup into the header's bmiColors, and saving takes the colours from there through
 * InverseGammaLookup. The gamma tables must therefore be filled before a palette is read. The
 * chunk itself adds just EntryCount, which bounds both saving and single lookups.
 */
#include "png/chunks/plte_chunk.h"

#include <algorithm>

#include "png/chunks/ihdr_chunk.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

PNGCANVAS_DEFINE_CHUNK_CLASS(TChunkPLTE);

int32_t TChunkPLTE::UsableEntries() const {
  // EntryCount is a public field, so it is bounded before it limits an index into bmiColors: 300
  // gives 256, -5 gives 0.
  return std::clamp(EntryCount, int32_t{0}, kMaxPaletteEntries);
}

bool TChunkPLTE::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  const bool result = TChunk::ReadFrom(stream, type, length);
  TPNGObject& image = OwnerImage();
  const uint32_t size = PayloadSize();
  if (size % 3 != 0 || size / 3 > kMaxPaletteEntries) {
    image.RaiseImageError<EPNGInvalidPalette>(msg::kInvalidPalette);
  }
  platform::RGBQUAD* colors = image.HeaderChunk().BitmapDescription.bmiColors;
  EntryCount = static_cast<int32_t>(size / 3);
  const uint8_t* p = Payload();
  // Entries from EntryCount on keep the colours they held.
  for (int32_t i = 0; i < EntryCount; ++i, p += 3) {
    colors[i].rgbRed = image.GammaLookup[p[0]];
    colors[i].rgbGreen = image.GammaLookup[p[1]];
    colors[i].rgbBlue = image.GammaLookup[p[2]];
    colors[i].rgbReserved = 0;
  }
  return result;
}

bool TChunkPLTE::WriteTo(platform::TStream& stream) {
  TPNGObject& image = OwnerImage();
  const platform::RGBQUAD* colors = image.HeaderChunk().BitmapDescription.bmiColors;
  const int32_t count = UsableEntries();
  ResizePayload(static_cast<uint32_t>(count) * 3);
  uint8_t* p = Payload();
  for (int32_t i = 0; i < count; ++i, p += 3) {
    p[0] = image.InverseGammaLookup[colors[i].rgbRed];
    p[1] = image.InverseGammaLookup[colors[i].rgbGreen];
    p[2] = image.InverseGammaLookup[colors[i].rgbBlue];
  }
  return TChunk::WriteTo(stream);
}

void TChunkPLTE::CopyFrom(const TChunk& source) {
  const auto* other = dynamic_cast<const TChunkPLTE*>(&source);
  if (!other) OwnerImage().RaiseImageError<EPngError>(msg::kIncompatibleChunks);
  // The payload is not copied, since WriteTo rebuilds it from the colour table.
  EntryCount = other->EntryCount;
}

uint32_t TChunkPLTE::PaletteEntry(int32_t index) const {
  if (index < 0 || index >= UsableEntries()) {
    OwnerImage().RaiseImageError<EPngError>(msg::kNoPaletteEntry);
  }
  const platform::RGBQUAD& c = OwnerImage().HeaderChunk().BitmapDescription.bmiColors[index];
  // Red lands in the high byte, the reverse of a COLORREF: red 3, green 2, blue 1 give 0x030201.
  return uint32_t{c.rgbBlue} | (uint32_t{c.rgbGreen} << 8) | (uint32_t{c.rgbRed} << 16);
}

}  // namespace png

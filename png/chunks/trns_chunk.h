// The tRNS chunk: per-entry alpha for palette images, or one transparent
// colour for grey and RGB images.
#pragma once

#include <array>
#include <cstdint>

#include "platform/gdi.h"
#include "png/chunk.h"

namespace png {

class TChunktRNS : public TChunk {
  PNG_CHUNK_CLASS(TChunktRNS)
 public:
  explicit TChunktRNS(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}

  // Fills AlphaTable (255 past the payload) and OnOffTransparency; raises
  // EPNGInvalidPalette (changing neither) for more than 256 bytes.
  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  // Writes the first PayloadSize bytes of AlphaTable as the payload.
  bool WriteTo(platform::TStream& stream) override;
  // Copies AlphaTable, OnOffTransparency, type and payload of another tRNS
  // chunk; raises EPngError for a chunk of another class.
  void CopyFrom(const TChunk& source) override;

  // The transparent colour in raw-sample terms (low byte of each sample).
  // Palette images: the first entry whose alpha is 0, or black when none is.
  platform::COLORREF KeyColor() const;
  // Makes the colour the only transparent one. Palette images: the first
  // palette entry holding it, or entry 0 when the palette lacks it.
  void SetKeyColor(platform::COLORREF color);

  bool OnOffTransparency = false;
  std::array<uint8_t, 256> AlphaTable{};
};

}  // namespace png

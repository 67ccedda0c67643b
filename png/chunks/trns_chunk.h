// The tRNS chunk: per-entry alpha for palette images, or one transparent
// colour for grey and RGB images.
#pragma once

#include <pngcanvas/export.h>

#include <array>
#include <cstdint>

#include "../../platform/gdi.h"
#include "../chunk.h"

namespace png {

class PNGCANVAS_API TChunktRNS : public TChunk {
  PNGCANVAS_CHUNK_CLASS(TChunktRNS)
 public:
  explicit TChunktRNS(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}

  // Fills AlphaTable (255 past the payload) and OnOffTransparency; raises
  // EPNGInvalidPalette (changing neither) for more than 256 bytes.
  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  // Writes the first PayloadSize bytes of AlphaTable as the payload, except
  // that a grey or RGB key goes out in the terms the saved samples take (see
  // SavedKey); the chunk keeps the key as it was read or set.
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

  // The grey key as the pixel store holds grey samples: a level at the store's
  // depth (2-bit levels x 5, the high byte of 16-bit ones). Grey images.
  uint8_t StoredGreyKey() const;
  // The key as a save writes it, matching what the samples become: the stored
  // grey level (16-bit as v,0), or the stored RGB colour through
  // InverseGammaLookup (16-bit as v,0 each). Returns the length, 2 or 6; 0
  // when the key goes out as read (palette images, a payload of another
  // length than a key's).
  uint32_t SavedKey(std::array<uint8_t, 6>& key) const;

  bool OnOffTransparency = false;
  std::array<uint8_t, 256> AlphaTable{};
  // The bit depth the key's samples are at: the header's when the key was read
  // or set (a save turns a 2-bit header into a 4-bit one, not the key). 0 for
  // a key filled in directly, which then takes the header's.
  uint8_t KeySampleDepth = 0;

 private:
  uint8_t KeyDepth() const;
};

}  // namespace png

// The tRNS chunk: per-entry alpha for palette images, or one transparent
// colour for grey and RGB images.
#pragma once

#include <array>
#include <cstdint>

#include "png/chunk.h"
#include "platform/gdi.h"

namespace png {

class TChunktRNS : public TChunk {
  PNG_CHUNK_CLASS(TChunktRNS)
 public:
  explicit TChunktRNS(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}

  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  bool WriteTo(platform::TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  // The transparent colour in raw-sample terms (low byte of each sample).
  platform::COLORREF KeyColor() const;
  void SetKeyColor(platform::COLORREF color);

  bool OnOffTransparency = false;
  std::array<uint8_t, 256> AlphaTable{};
};

}  // namespace png

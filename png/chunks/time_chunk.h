// The tIME chunk: the time of the image's last modification.
#pragma once

#include <pngcanvas/export.h>

#include <cstdint>

#include "../chunk.h"

namespace png {

class PNGCANVAS_API TChunktIME : public TChunk {
  PNGCANVAS_CHUNK_CLASS(TChunktIME)
 public:
  explicit TChunktIME(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}

  // Fills the fields from a 7-byte payload; any other length leaves them.
  // Ranges are not checked.
  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  // Rebuilds the 7-byte payload from the fields.
  bool WriteTo(platform::TStream& stream) override;
  // Copies type, payload and fields of another tIME chunk; raises EPngError
  // for a chunk of another class.
  void CopyFrom(const TChunk& source) override;

  uint16_t Year = 0;
  uint8_t Month = 0;
  uint8_t Day = 0;
  uint8_t Hour = 0;
  uint8_t Minute = 0;
  uint8_t Second = 0;
};

}  // namespace png

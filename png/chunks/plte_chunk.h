// The PLTE chunk. The palette itself lives in the header's colour table; this
// chunk keeps the entry count and converts entries through the gamma tables.
#pragma once

#include "png/chunk.h"

namespace png {

class TChunkPLTE : public TChunk {
  PNG_CHUNK_CLASS(TChunkPLTE)
 public:
  explicit TChunkPLTE(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}

  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  bool WriteTo(platform::TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  // Colour-table entry i as blue | green << 8 | red << 16; raises EPngError
  // when i is not below EntryCount.
  uint32_t PaletteEntry(int32_t index) const;

  int32_t EntryCount = 0;
};

}  // namespace png

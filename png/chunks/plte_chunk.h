// The PLTE chunk. The palette itself lives in the header's colour table; this
// chunk keeps the entry count and converts entries through the gamma tables.
#pragma once

#include <pngcanvas/export.h>

#include "../chunk.h"

namespace png {

// The largest palette holds 256 entries of 3 bytes.
inline constexpr int32_t kMaxPaletteEntries = 256;

class PNGCANVAS_API TChunkPLTE : public TChunk {
  PNGCANVAS_CHUNK_CLASS(TChunkPLTE)
 public:
  explicit TChunkPLTE(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}

  // Fills colour-table entries 0 to EntryCount - 1 through GammaLookup;
  // raises EPNGInvalidPalette (changing nothing) for a size that is not a
  // multiple of 3 or holds more than 256 entries.
  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  // Rebuilds the payload from the colour table through InverseGammaLookup.
  bool WriteTo(platform::TStream& stream) override;
  // Copies EntryCount from another PLTE chunk (the colours travel with the
  // header); raises EPngError for a chunk of another class.
  void CopyFrom(const TChunk& source) override;

  // Colour-table entry i as blue | green << 8 | red << 16; raises EPngError
  // when i is not below EntryCount.
  uint32_t PaletteEntry(int32_t index) const;

  // Entries in use, 0 to 256; values outside are treated as the nearest bound.
  int32_t EntryCount = 0;

  // EntryCount clamped to the colour table.
  int32_t UsableEntries() const;
};

}  // namespace png

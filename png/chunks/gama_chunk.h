// The gAMA chunk: reading one fills the image's gamma tables.
#pragma once

#include <cstdint>

#include "png/chunk.h"

namespace png {

class TChunkgAMA : public TChunk {
  PNG_CHUNK_CLASS(TChunkgAMA)
 public:
  explicit TChunkgAMA(TPNGObject& owner, const TChunkClass& cls = Class);

  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  void CopyFrom(const TChunk& source) override;

  // The gamma x 100000; 1 when the payload is not 4 bytes long.
  uint32_t GammaValue();
  void SetGammaValue(uint32_t value);

  // b raised to x, with 0^0 = 1, in extended precision.
  static long double GammaPower(long double base, long double exponent);
};

}  // namespace png

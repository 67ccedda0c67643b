// The gAMA chunk: reading one fills the image's gamma tables.
#pragma once

#include <cstdint>

#include "png/chunk.h"

namespace png {

class TChunkgAMA : public TChunk {
  PNG_CHUNK_CLASS(TChunkgAMA)
 public:
  // A new chunk holds the value 1 (payload 00 00 00 01).
  explicit TChunkgAMA(TPNGObject& owner, const TChunkClass& cls = Class);

  // Reads the chunk and rebuilds both gamma tables from its value. A value of
  // 0 or a payload that is not 4 bytes long leaves the tables as they were.
  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  // Takes the value of another gAMA chunk; the tables are not rebuilt.
  void CopyFrom(const TChunk& source) override;

  // The gamma x 100000. A payload that is not 4 bytes long is replaced by
  // the value 1, which is then reported.
  uint32_t GammaValue();
  // Stores the value; the gamma tables are not touched.
  void SetGammaValue(uint32_t value);

  // b raised to x, with 0^0 = 1, in extended precision.
  static long double GammaPower(long double base, long double exponent);

 private:
  // The value a payload stands for, without changing it.
  uint32_t StoredValue() const;
  void BuildGammaTables(uint32_t value);
};

}  // namespace png

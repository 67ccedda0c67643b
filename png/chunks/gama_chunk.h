// The gAMA chunk: reading one fills the image's gamma tables.
#pragma once

#include <pngcanvas/export.h>

#include <array>
#include <cstdint>

#include "../chunk.h"

namespace png {

class PNGCANVAS_API TChunkgAMA : public TChunk {
  PNGCANVAS_CHUNK_CLASS(TChunkgAMA)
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

  // Both tables for a nonzero value: lookup[i] is (i / 255) raised to
  // 1 / (value / 100000 x 2.2), times 255, rounded to nearest with ties to
  // even as extended precision rounds it; inverse[lookup[i]] = i in ascending
  // i, so entries no level maps to keep what they held.
  static void FillGammaTables(uint32_t value, std::array<uint8_t, 256>& lookup,
                              std::array<uint8_t, 256>& inverse);
  // One entry of lookup worked out wholly in extended precision.
  static uint8_t ExtendedGammaLevel(uint32_t value, int level);

 private:
  // The value a payload stands for, without changing it.
  uint32_t StoredValue() const;
};

}  // namespace png

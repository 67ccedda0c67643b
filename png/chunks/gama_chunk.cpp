#include "png/chunks/gama_chunk.h"

#include <cmath>

#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

PNG_DEFINE_CHUNK_CLASS(TChunkgAMA);

TChunkgAMA::TChunkgAMA(TPNGObject& owner, const TChunkClass& cls) : TChunk(owner, cls) {
  SetGammaValue(1);
}

uint32_t TChunkgAMA::StoredValue() const {
  return PayloadSize() == 4 ? LoadBigEndian32(Payload()) : 1;
}

uint32_t TChunkgAMA::GammaValue() {
  // Make the payload agree with the value reported, so later calls and a save agree too.
  if (PayloadSize() != 4) SetGammaValue(1);
  return StoredValue();
}

void TChunkgAMA::SetGammaValue(uint32_t value) {
  if (PayloadSize() != 4) ResizePayload(4);
  StoreBigEndian32(Payload(), value);
}

long double TChunkgAMA::GammaPower(long double base, long double exponent) {
  if (exponent == 0.0L) return 1.0L;
  if (base == 0.0L) return 0.0L;
  return std::exp(exponent * std::log(base));
}

void TChunkgAMA::BuildGammaTables(uint32_t value) {
  TPNGObject& image = OwnerImage();
  const long double exponent = 1.0L / ((static_cast<long double>(value) / 100000.0L) * 2.2L);
  for (int i = 0; i < 256; ++i) {
    const long double level = GammaPower(static_cast<long double>(i) / 255.0L, exponent) * 255.0L;
    // Round to nearest, ties to even (the default rounding mode).
    const long double rounded = std::nearbyint(level);
    const auto g = static_cast<uint8_t>(rounded < 0.0L ? 0 : rounded > 255.0L ? 255 : rounded);
    image.GammaLookup[i] = g;
    // Scattered: the highest level mapping to g wins, unmapped entries keep theirs.
    image.InverseGammaLookup[g] = static_cast<uint8_t>(i);
  }
}

bool TChunkgAMA::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  const bool result = TChunk::ReadFrom(stream, type, length);
  // A payload of the wrong length is malformed: tables built from the fallback
  // value 1 would turn the whole image black, so they stay as they are.
  if (PayloadSize() != 4) return result;
  const uint32_t value = StoredValue();
  if (value != 0) BuildGammaTables(value);
  return result;
}

void TChunkgAMA::CopyFrom(const TChunk& source) {
  const auto* other = dynamic_cast<const TChunkgAMA*>(&source);
  if (!other) OwnerImage().RaiseImageError<EPngError>(msg::kIncompatibleChunks);
  SetGammaValue(other->StoredValue());
}

}  // namespace png

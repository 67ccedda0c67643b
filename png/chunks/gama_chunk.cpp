#include "png/chunks/gama_chunk.h"

#include <array>
#include <cmath>

#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

PNGCANVAS_DEFINE_CHUNK_CLASS(TChunkgAMA);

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

namespace {

// ln(i / 255) for the levels 1 to 255, worked out once per process.
const std::array<double, 256>& LevelLogs() {
  static const std::array<double, 256> logs = [] {
    std::array<double, 256> table{};
    for (int i = 1; i < 256; ++i) table[i] = std::log(static_cast<double>(i) / 255.0);
    return table;
  }();
  return logs;
}

// The double result differs from the extended one by well under 1e-10 (the
// worst case is a few 1e-12); only a level this close to a rounding boundary
// could round the other way, so those are worked out in extended precision.
constexpr double kBoundaryMargin = 1e-9;

uint8_t ClampedLevel(long double rounded) {
  return static_cast<uint8_t>(rounded < 0.0L ? 0 : rounded > 255.0L ? 255 : rounded);
}

}  // namespace

uint8_t TChunkgAMA::ExtendedGammaLevel(uint32_t value, int level) {
  const long double exponent = 1.0L / ((static_cast<long double>(value) / 100000.0L) * 2.2L);
  const long double scaled =
      GammaPower(static_cast<long double>(level) / 255.0L, exponent) * 255.0L;
  // Round to nearest, ties to even (the default rounding mode).
  return ClampedLevel(std::nearbyint(scaled));
}

void TChunkgAMA::FillGammaTables(uint32_t value, std::array<uint8_t, 256>& lookup,
                                 std::array<uint8_t, 256>& inverse) {
  const std::array<double, 256>& logs = LevelLogs();
  const double exponent = 1.0 / ((static_cast<double>(value) / 100000.0) * 2.2);
  // Level 0 is 0 for every value: the exponent is finite and positive.
  lookup[0] = 0;
  inverse[0] = 0;
  for (int i = 1; i < 256; ++i) {
    // At most 255: ln(i / 255) <= 0 and the exponent is positive.
    const double scaled = std::exp(exponent * logs[i]) * 255.0;
    const int nearest = static_cast<int>(scaled + 0.5);
    const double above_boundary = scaled + 0.5 - nearest;  // in [0, 1)
    const bool near_boundary =
        above_boundary < kBoundaryMargin || above_boundary > 1.0 - kBoundaryMargin;
    const uint8_t g = near_boundary ? ExtendedGammaLevel(value, i) : static_cast<uint8_t>(nearest);
    lookup[i] = g;
    // Scattered: the highest level mapping to g wins, unmapped entries keep theirs.
    inverse[g] = static_cast<uint8_t>(i);
  }
}

bool TChunkgAMA::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  const bool result = TChunk::ReadFrom(stream, type, length);
  // A payload of the wrong length is malformed: tables built from the fallback
  // value 1 would turn the whole image black, so they stay as they are.
  if (PayloadSize() != 4) return result;
  const uint32_t value = StoredValue();
  if (value != 0) {
    TPNGObject& image = OwnerImage();
    FillGammaTables(value, image.GammaLookup, image.InverseGammaLookup);
  }
  return result;
}

void TChunkgAMA::CopyFrom(const TChunk& source) {
  const auto* other = dynamic_cast<const TChunkgAMA*>(&source);
  if (!other) OwnerImage().RaiseImageError<EPngError>(msg::kIncompatibleChunks);
  SetGammaValue(other->StoredValue());
}

}  // namespace png

/*
 * Unpacks a modification time into plain fields and packs them again for saving; the fields, not
 * the payload as read, decide what is written.
 */
#include "png/chunks/time_chunk.h"

#include "png/errors.h"
#include "png/image.h"

namespace png {

PNGCANVAS_DEFINE_CHUNK_CLASS(TChunktIME);

namespace {
constexpr uint32_t kTimePayloadSize = 7;
}  // namespace

bool TChunktIME::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  const bool result = TChunk::ReadFrom(stream, type, length);
  // A payload of another length is not decoded, and WriteTo later replaces it with 7 bytes built
  // from the fields.
  if (PayloadSize() != kTimePayloadSize) return result;
  const uint8_t* p = Payload();
  // The year is big-endian: bytes 7, 232 give 7 x 256 + 232 = 2024.
  Year = static_cast<uint16_t>((p[0] << 8) | p[1]);
  Month = p[2];
  Day = p[3];
  Hour = p[4];
  Minute = p[5];
  Second = p[6];
  return result;
}

bool TChunktIME::WriteTo(platform::TStream& stream) {
  ResizePayload(kTimePayloadSize);
  uint8_t* p = Payload();
  p[0] = static_cast<uint8_t>(Year >> 8);
  p[1] = static_cast<uint8_t>(Year);
  p[2] = Month;
  p[3] = Day;
  p[4] = Hour;
  p[5] = Minute;
  p[6] = Second;
  return TChunk::WriteTo(stream);
}

void TChunktIME::CopyFrom(const TChunk& source) {
  const auto* other = dynamic_cast<const TChunktIME*>(&source);
  // Checked before anything is copied, so a chunk of another class changes nothing here.
  if (!other) OwnerImage().RaiseImageError<EPngError>(msg::kIncompatibleChunks);
  TChunk::CopyFrom(source);
  Year = other->Year;
  Month = other->Month;
  Day = other->Day;
  Hour = other->Hour;
  Minute = other->Minute;
  Second = other->Second;
}

}  // namespace png

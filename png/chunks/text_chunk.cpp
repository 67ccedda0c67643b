/*
 * Splits a text payload into Keyword and TextString on reading and joins them again on saving, so
 * a change to either field reaches the stream through WriteTo.
 */
#include "png/chunks/text_chunk.h"

#include <cstring>

#include "png/errors.h"
#include "png/image.h"

namespace png {

PNGCANVAS_DEFINE_CHUNK_CLASS(TChunktEXt);

bool TChunktEXt::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  const bool result = TChunk::ReadFrom(stream, type, length);
  // Every length splits the same way, so a short keyword survives a save.
  const char* bytes = reinterpret_cast<const char*>(Payload());
  const size_t size = PayloadSize();
  const void* separator = std::memchr(bytes, 0, size);
  if (!separator) {
    Keyword.assign(bytes, size);
    TextString.clear();
    return result;
  }
  // For the 8 bytes of Title, 0, Hi this is 5, which leaves 8 - 5 - 1 = 2 bytes of text. Later 0
  // bytes stay in the text.
  const size_t keyword_size = static_cast<size_t>(static_cast<const char*>(separator) - bytes);
  Keyword.assign(bytes, keyword_size);
  TextString.assign(bytes + keyword_size + 1, size - keyword_size - 1);
  return result;
}

bool TChunktEXt::WriteTo(platform::TStream& stream) {
  // Summed in 64 bits so that the total cannot wrap before the limit check.
  const uint64_t size = uint64_t{Keyword.size()} + 1 + TextString.size();
  if (size > kMaxChunkLength) return false;
  ResizePayload(static_cast<uint32_t>(size));
  uint8_t* p = Payload();
  std::memcpy(p, Keyword.data(), Keyword.size());
  p[Keyword.size()] = 0;
  std::memcpy(p + Keyword.size() + 1, TextString.data(), TextString.size());
  return TChunk::WriteTo(stream);
}

void TChunktEXt::CopyFrom(const TChunk& source) {
  const auto* other = dynamic_cast<const TChunktEXt*>(&source);
  if (!other) OwnerImage().RaiseImageError<EPngError>(msg::kIncompatibleChunks);
  // The payload is left alone, as WriteTo rebuilds it from these two fields.
  Keyword = other->Keyword;
  TextString = other->TextString;
}

}  // namespace png

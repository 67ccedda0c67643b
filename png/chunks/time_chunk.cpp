// Placeholder: base chunk behaviour until this class gets its own.
#include "png/chunks/time_chunk.h"

namespace png {

PNG_DEFINE_CHUNK_CLASS(TChunktIME);

bool TChunktIME::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  return TChunk::ReadFrom(stream, type, length);
}
bool TChunktIME::WriteTo(platform::TStream& stream) { return TChunk::WriteTo(stream); }
void TChunktIME::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }

}  // namespace png

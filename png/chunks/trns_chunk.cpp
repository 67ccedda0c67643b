// Placeholder: base chunk behaviour until this class gets its own.
#include "png/chunks/trns_chunk.h"

namespace png {

PNG_DEFINE_CHUNK_CLASS(TChunktRNS);

bool TChunktRNS::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  return TChunk::ReadFrom(stream, type, length);
}
bool TChunktRNS::WriteTo(platform::TStream& stream) { return TChunk::WriteTo(stream); }
void TChunktRNS::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }

}  // namespace png

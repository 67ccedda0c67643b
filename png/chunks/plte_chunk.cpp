// Placeholder: base chunk behaviour until this class gets its own.
#include "png/chunks/plte_chunk.h"

namespace png {

PNG_DEFINE_CHUNK_CLASS(TChunkPLTE);

bool TChunkPLTE::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  return TChunk::ReadFrom(stream, type, length);
}
bool TChunkPLTE::WriteTo(platform::TStream& stream) { return TChunk::WriteTo(stream); }
void TChunkPLTE::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }

}  // namespace png

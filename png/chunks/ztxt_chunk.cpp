// Placeholder: base chunk behaviour until this class gets its own.
#include "png/chunks/ztxt_chunk.h"

namespace png {

PNG_DEFINE_CHUNK_CLASS(TChunkzTXt);

bool TChunkzTXt::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  return TChunk::ReadFrom(stream, type, length);
}
bool TChunkzTXt::WriteTo(platform::TStream& stream) { return TChunk::WriteTo(stream); }

}  // namespace png

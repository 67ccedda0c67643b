// Placeholder: base chunk behaviour until this class gets its own.
#include "png/chunks/gama_chunk.h"

#include <cmath>

namespace png {

PNG_DEFINE_CHUNK_CLASS(TChunkgAMA);

TChunkgAMA::TChunkgAMA(TPNGObject& owner, const TChunkClass& cls) : TChunk(owner, cls) {}

bool TChunkgAMA::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  return TChunk::ReadFrom(stream, type, length);
}
void TChunkgAMA::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }

}  // namespace png

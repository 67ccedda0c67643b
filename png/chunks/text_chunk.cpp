// Placeholder: base chunk behaviour until this class gets its own.
#include "png/chunks/text_chunk.h"

namespace png {

PNG_DEFINE_CHUNK_CLASS(TChunktEXt);

bool TChunktEXt::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  return TChunk::ReadFrom(stream, type, length);
}
bool TChunktEXt::WriteTo(platform::TStream& stream) { return TChunk::WriteTo(stream); }
void TChunktEXt::CopyFrom(const TChunk& source) { TChunk::CopyFrom(source); }

}  // namespace png

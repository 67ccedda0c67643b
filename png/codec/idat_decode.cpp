// Placeholder until the image data decoder lands.
#include "png/chunks/idat_chunk.h"

namespace png {

bool TChunkIDAT::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  return TChunk::ReadFrom(stream, type, length);
}

}  // namespace png

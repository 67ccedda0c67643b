// Placeholder until the image data encoder lands.
#include "png/chunks/idat_chunk.h"

namespace png {

bool TChunkIDAT::WriteTo(platform::TStream& stream) { return TChunk::WriteTo(stream); }

}  // namespace png

// The IDAT chunk class; ReadFrom lives in idat_decode.cpp, WriteTo in idat_encode.cpp.
#include "png/chunks/idat_chunk.h"

namespace png {

PNGCANVAS_DEFINE_CHUNK_CLASS(TChunkIDAT);

TChunkIDAT::TChunkIDAT(TPNGObject& owner, const TChunkClass& cls) : TChunk(owner, cls) {}

TChunkIDAT::~TChunkIDAT() = default;

}  // namespace png

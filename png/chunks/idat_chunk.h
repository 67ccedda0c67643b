// The IDAT chunk: decodes the image data run into the header's pixel store
// and re-encodes the store when the image is saved. It keeps no payload, and
// no state between calls: a load's and a save's working state live in
// objects of their own, made for that call.
#pragma once

#include <pngcanvas/export.h>

#include "../chunk.h"

namespace png {

class PNGCANVAS_API TChunkIDAT : public TChunk {
  PNGCANVAS_CHUNK_CLASS(TChunkIDAT)
 public:
  explicit TChunkIDAT(TPNGObject& owner, const TChunkClass& cls = Class);
  ~TChunkIDAT() override;

  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  bool WriteTo(platform::TStream& stream) override;
};

}  // namespace png

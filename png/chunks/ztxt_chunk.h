// The zTXt chunk: a keyword and a zlib-compressed text (held uncompressed).
#pragma once

#include <cstddef>

#include "png/chunks/text_chunk.h"

namespace png {

// Text that inflates beyond this is treated like a corrupt stream.
inline constexpr size_t kMaxInflatedTextSize = size_t{16} << 20;

class TChunkzTXt : public TChunktEXt {
  PNG_CHUNK_CLASS(TChunkzTXt)
 public:
  explicit TChunkzTXt(TPNGObject& owner, const TChunkClass& cls = Class) : TChunktEXt(owner, cls) {}

  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  bool WriteTo(platform::TStream& stream) override;
};

}  // namespace png

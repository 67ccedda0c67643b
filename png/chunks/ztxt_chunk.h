// The zTXt chunk: a keyword and a zlib-compressed text (held uncompressed).
#pragma once

#include <pngcanvas/export.h>

#include <cstddef>

#include "text_chunk.h"

namespace png {

// Text that inflates beyond this is treated like a corrupt stream.
inline constexpr size_t kMaxInflatedTextSize = size_t{16} << 20;
// All compressed texts of one image together inflate to at most this, texts
// dropped included; a text past what remains is treated the same way.
inline constexpr size_t kMaxInflatedTextPerImage = size_t{64} << 20;

class PNGCANVAS_API TChunkzTXt : public TChunktEXt {
  PNGCANVAS_CHUNK_CLASS(TChunkzTXt)
 public:
  explicit TChunkzTXt(TPNGObject& owner, const TChunkClass& cls = Class) : TChunktEXt(owner, cls) {}

  // Keyword and inflated text. An unknown compression method, a corrupt or
  // dictionary-bound stream, or text past kMaxInflatedTextSize (or past what
  // the image's kMaxInflatedTextPerImage leaves) leaves TextString empty;
  // nothing is raised.
  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  // Deflates TextString (" " when empty) at the image's DeflateLevel. Writes
  // nothing and returns false when that fails or the chunk would be too long.
  bool WriteTo(platform::TStream& stream) override;
};

}  // namespace png

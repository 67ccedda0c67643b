// The zTXt chunk: a keyword and a zlib-compressed text (held uncompressed).
#pragma once

#include <pngcanvas/export.h>

#include <cstddef>

#include "../codec_settings.h"
#include "text_chunk.h"

namespace png {

class PNGCANVAS_API TChunkzTXt : public TChunktEXt {
  PNGCANVAS_CHUNK_CLASS(TChunkzTXt)
 public:
  explicit TChunkzTXt(TPNGObject& owner, const TChunkClass& cls = Class) : TChunktEXt(owner, cls) {}

  // Keyword and inflated text. An unknown compression method, a corrupt or
  // dictionary-bound stream, or text past the image's MaxTextBytes setting (or
  // past what its MaxTextBytesPerImage leaves) leaves TextString empty;
  // nothing is raised.
  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  // Deflates TextString (" " when empty) at the image's DeflateLevel. Writes
  // nothing and returns false when that fails or the chunk would be too long.
  bool WriteTo(platform::TStream& stream) override;
};

}  // namespace png

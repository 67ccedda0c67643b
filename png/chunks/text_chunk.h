// The tEXt chunk: a keyword and a text, bytes taken unchanged.
#pragma once

#include <pngcanvas/export.h>

#include <string>

#include "../chunk.h"

namespace png {

class PNGCANVAS_API TChunktEXt : public TChunk {
  PNGCANVAS_CHUNK_CLASS(TChunktEXt)
 public:
  explicit TChunktEXt(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}

  // Splits the payload at its first 0 byte; with no 0 byte the whole payload
  // is the keyword and the text is empty (an empty payload empties both).
  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  // Rebuilds the payload as keyword, 0, text. Writes nothing and returns
  // false when the payload would exceed the largest chunk length.
  bool WriteTo(platform::TStream& stream) override;
  // Copies both fields of another text chunk; raises EPngError for a chunk
  // of another class.
  void CopyFrom(const TChunk& source) override;

  std::string Keyword;
  std::string TextString;
};

}  // namespace png

// The tEXt chunk: a keyword and a text, bytes taken unchanged.
#pragma once

#include <string>

#include "png/chunk.h"

namespace png {

class TChunktEXt : public TChunk {
  PNG_CHUNK_CLASS(TChunktEXt)
 public:
  explicit TChunktEXt(TPNGObject& owner, const TChunkClass& cls = Class) : TChunk(owner, cls) {}

  bool ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) override;
  bool WriteTo(platform::TStream& stream) override;
  void CopyFrom(const TChunk& source) override;

  std::string Keyword;
  std::string TextString;
};

}  // namespace png

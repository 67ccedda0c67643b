#include "png/chunks/ztxt_chunk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "png/codec/compression_session.h"
#include "png/image.h"

namespace png {

PNGCANVAS_DEFINE_CHUNK_CLASS(TChunkzTXt);

namespace {
constexpr uint8_t kDeflateMethod = 0;
}  // namespace

bool TChunkzTXt::ReadFrom(platform::TStream& stream, const ChunkTag& type, int32_t length) {
  const bool result = TChunktEXt::ReadFrom(stream, type, length);
  // Every length splits as a text does; the bytes after the separator are
  // never text until they inflate.
  const size_t size = PayloadSize();
  const uint8_t* bytes = Payload();
  const void* separator = std::memchr(bytes, 0, size);
  const size_t keyword_size =
      separator ? static_cast<size_t>(static_cast<const uint8_t*>(separator) - bytes) : size;
  Keyword.assign(reinterpret_cast<const char*>(bytes), keyword_size);
  TextString.clear();
  // The method byte must exist and name deflate.
  if (keyword_size + 1 >= size || bytes[keyword_size + 1] != kDeflateMethod) return result;

  size_t& inflated = OwnerImage().InflatedTextBytes;
  const TCodecSettings& settings = OwnerImage().Settings;
  const size_t per_image = settings.MaxTextBytesPerImage;
  const size_t budget = per_image - std::min(inflated, per_image);
  // With the budget spent no text can be kept, not even an empty one, which
  // would leave TextString empty just the same.
  if (budget == 0) return result;
  std::vector<uint8_t> text;
  std::string ignored;
  const size_t start = keyword_size + 2;
  const bool inflated_whole = InflateWhole(bytes + start, size - start, text, ignored,
                                           std::min(settings.MaxTextBytes, budget));
  // Text dropped for being too long cost the same work as text kept, so both
  // count; otherwise each new over-long chunk would inflate a full cap again.
  inflated += text.size();
  if (inflated_whole) TextString.assign(reinterpret_cast<const char*>(text.data()), text.size());
  return result;
}

bool TChunkzTXt::WriteTo(platform::TStream& stream) {
  if (TextString.empty()) TextString.assign(1, ' ');  // an empty text is written as one space
  std::vector<uint8_t> compressed;
  std::string ignored;
  if (!DeflateWhole(reinterpret_cast<const uint8_t*>(TextString.data()), TextString.size(),
                    OwnerImage().DeflateLevel, compressed, ignored)) {
    return false;
  }
  const uint64_t size = uint64_t{Keyword.size()} + 2 + compressed.size();
  if (size > kMaxChunkLength) return false;
  ResizePayload(static_cast<uint32_t>(size));
  uint8_t* p = Payload();
  std::memset(p, 0, static_cast<size_t>(size));
  std::memcpy(p, Keyword.data(), Keyword.size());
  p[Keyword.size() + 1] = kDeflateMethod;
  std::memcpy(p + Keyword.size() + 2, compressed.data(), compressed.size());
  return TChunk::WriteTo(stream);
}

}  // namespace png

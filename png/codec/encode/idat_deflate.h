// The deflate side of a save: the data stream goes through the session's
// zlib stream, and each time the output window fills it is written as one
// IDAT chunk; the end of the stream writes the last, shorter one.
#pragma once

#include <cstdint>

namespace platform {
class TStream;
}

namespace png {

class CompressionSession;
class TPNGObject;

class IdatDeflater {
 public:
  // session: begun for deflating to the stream the chunks go to; image: for
  // the errors raised.
  IdatDeflater(const TPNGObject& image, CompressionSession& session)
      : image_(image), session_(session) {}

  void Feed(const uint8_t* bytes, uint32_t count);
  void Finish();

 private:
  const TPNGObject& image_;
  CompressionSession& session_;
};

// One chunk of count bytes: length, the four type bytes, data, CRC.
void WriteChunk(platform::TStream& stream, const uint8_t* type, const uint8_t* bytes,
                uint32_t count);
// One IDAT chunk of count bytes.
void WriteIdatChunk(platform::TStream& stream, const uint8_t* bytes, uint32_t count);

// EPNGZLIBError with zlib's text for code.
[[noreturn]] void RaiseDeflateError(const TPNGObject& image, int code);

}  // namespace png

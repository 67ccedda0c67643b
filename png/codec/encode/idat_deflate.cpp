/*
 * Feeds bytes through the session's zlib stream and writes the compressed output as IDAT chunks.
 * Feed may leave the output window partly filled, and that state lives in the session, so the next
 * Feed or the closing Finish carries on from it. Finish must come last, as it ends the zlib stream
 * and writes what remains.
 */
#include "png/codec/encode/idat_deflate.h"

#include <string>

#include "platform/stream.h"
#include "png/chunk.h"
#include "png/codec/compression_session.h"
#include "png/crc.h"
#include "png/errors.h"
#include "png/image.h"

namespace png {

void RaiseDeflateError(const TPNGObject& image, int code) {
  image.RaiseImageError<EPNGZLIBError>(std::string(msg::kZlibErrorPrefix) + ZlibCodeText(code));
}

void IdatDeflater::Feed(const uint8_t* bytes, uint32_t count) {
  const auto window = static_cast<uint32_t>(session_.WorkBuffer.size());
  session_.SetInput(bytes, count);
  // Ends once zlib has taken all the input, though it may still hold data it has not put out; a
  // count of 0 does nothing.
  while (session_.AvailableInput() > 0) {
    // A failing step (Z_BUF_ERROR included: no progress is possible) ends the
    // save; looping on it would never end.
    const int code = session_.Deflate(false);
    if (code < 0) RaiseDeflateError(image_, code);
    // Emptied as soon as it is full, so the next Deflate call has room to write.
    if (session_.AvailableOutput() == 0) {
      WriteIdatChunk(*session_.IoStream, session_.WorkBuffer.data(), window);
      session_.SetOutput(session_.WorkBuffer.data(), window);
    }
  }
}

void IdatDeflater::Finish() {
  const auto window = static_cast<uint32_t>(session_.WorkBuffer.size());
  session_.SetInput(nullptr, 0);
  for (;;) {
    const uint8_t* before = session_.NextOutput();
    const int code = session_.Deflate(true);
    if (code < 0) RaiseDeflateError(image_, code);
    // Includes bytes left in the window by Feed: with a window of 1000 and 400 still free, the
    // last chunk gets 600.
    const uint32_t used = window - session_.AvailableOutput();
    if (code == kZStreamEnd) {
      if (used != 0) WriteIdatChunk(*session_.IoStream, session_.WorkBuffer.data(), used);
      session_.SetOutput(session_.WorkBuffer.data(), window);
      return;
    }
    // A full window before the stream end means zlib may have more to give, so the loop goes round
    // again.
    if (session_.AvailableOutput() == 0) {
      WriteIdatChunk(*session_.IoStream, session_.WorkBuffer.data(), window);
      session_.SetOutput(session_.WorkBuffer.data(), window);
    } else if (session_.NextOutput() == before) {
      RaiseDeflateError(image_, kZBufError);  // no progress: never spin
    }
  }
}

void WriteChunk(platform::TStream& stream, const uint8_t* type, const uint8_t* bytes,
                uint32_t count) {
  uint8_t field[4];
  StoreBigEndian32(field, count);
  stream.Write(field, 4);
  stream.Write(type, 4);
  if (count != 0) stream.Write(bytes, count);
  // The CRC covers type and data but not the length; its register starts at all ones and is
  // inverted at the end.
  uint32_t crc = AccumulateCrc(0xFFFFFFFFu, type, 4);
  crc = AccumulateCrc(crc, bytes, count) ^ 0xFFFFFFFFu;
  StoreBigEndian32(field, crc);
  stream.Write(field, 4);
}

void WriteIdatChunk(platform::TStream& stream, const uint8_t* bytes, uint32_t count) {
  WriteChunk(stream, kIDAT.bytes.data(), bytes, count);
}

}  // namespace png

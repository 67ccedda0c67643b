/*
 * Assembles PNG files in memory from the inside out: payload bytes become framed chunks, and
 * chunks are joined behind the signature. The framing derives length and CRC from whatever it is
 * given and checks neither type nor payload, so a header can contradict the data that follows it.
 * The builders share no state and return fresh vectors, so pieces can be combined in any order.
 * Failed compression or file access throws.
 */
#include "support/png_builder.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "png/crc.h"

namespace testing_support {

Bytes Signature() {
  return {137, 80, 78, 71, 13, 10, 26, 10};
}

// Most significant byte first, as PNG stores integers: 258 becomes 0, 0, 1, 2.
static void Put32(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

Bytes Chunk(const std::string& type, const Bytes& payload, uint32_t crc_xor) {
  Bytes out;
  Put32(out, static_cast<uint32_t>(payload.size()));
  Bytes body(type.begin(), type.end());
  body.insert(body.end(), payload.begin(), payload.end());
  out.insert(out.end(), body.begin(), body.end());
  // The CRC covers type and payload but not the length, starts from all ones and is inverted at
  // the end. A crc_xor of 0 keeps it correct.
  const uint32_t crc =
      png::AccumulateCrc(0xFFFFFFFFu, body.data(), static_cast<int64_t>(body.size())) ^ 0xFFFFFFFFu;
  Put32(out, crc ^ crc_xor);
  return out;
}

Bytes IhdrPayload(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
                  uint8_t interlace, uint8_t compression, uint8_t filter) {
  Bytes p;
  Put32(p, width);
  Put32(p, height);
  // The stored order differs from the parameter order: interlace comes last in the payload.
  p.insert(p.end(), {bit_depth, color_type, compression, filter, interlace});
  return p;
}

Bytes Ihdr(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
           uint8_t interlace) {
  return Chunk("IHDR", IhdrPayload(width, height, bit_depth, color_type, interlace));
}

Bytes Iend() {
  return Chunk("IEND", {});
}

Bytes Deflate(const Bytes& raw, int level) {
  // The worst-case size goes in; compress2 replaces it with the size used, to which the buffer is
  // then cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), level) != Z_OK) {
    throw std::runtime_error("compress2 failed");
  }
  out.resize(size);
  return out;
}

Bytes SimplePng(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
                const Bytes& raw_scanlines, uint8_t interlace) {
  // The scanlines must already carry their filter bytes; their size is not compared with the
  // header.
  return Concat({Signature(), Ihdr(width, height, bit_depth, color_type, interlace),
                 Chunk("IDAT", Deflate(raw_scanlines)), Iend()});
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace testing_support

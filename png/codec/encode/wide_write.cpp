#include "png/codec/encode/wide_write.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "platform/exception.h"
#include "platform/stream.h"
#include "png/codec/adam7.h"
#include "png/codec/compression_session.h"
#include "png/codec/encode/filter_candidates.h"
#include "png/codec/encode/idat_deflate.h"
#include "png/crc.h"
#include "png/image.h"

namespace png {

namespace {

// File streams raise for bytes they cannot write; memory streams take all.
void WriteAll(platform::TStream& stream, const void* bytes, int64_t count) {
  stream.Write(bytes, count);
}

void WriteChunk(platform::TStream& stream, const char* type, const uint8_t* data, uint32_t size) {
  uint8_t frame[8];
  StoreBigEndian32(frame, size);
  std::memcpy(frame + 4, type, 4);
  uint32_t crc = AccumulateCrc(0xFFFFFFFFu, frame + 4, 4);
  crc = AccumulateCrc(crc, data, size);
  uint8_t tail[4];
  StoreBigEndian32(tail, crc ^ 0xFFFFFFFFu);
  WriteAll(stream, frame, 8);
  if (size > 0) WriteAll(stream, data, size);
  WriteAll(stream, tail, 4);
}

uint8_t ColourTypeOf(uint32_t channels) {
  switch (channels) {
    case 1:
      return 0;
    case 2:
      return 4;
    case 3:
      return 2;
    default:
      return 6;
  }
}

}  // namespace

void WriteWidePng(const TPNGObject& image, platform::TStream& stream, const WideRows& rows,
                  uint8_t filters, uint8_t level, bool interlace) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  WriteAll(stream, kSignature, 8);
  uint8_t header[13] = {};
  StoreBigEndian32(header, rows.width);
  StoreBigEndian32(header + 4, rows.height);
  header[8] = 16;
  header[9] = ColourTypeOf(rows.channels);
  header[12] = interlace ? 1 : 0;
  WriteChunk(stream, "IHDR", header, 13);

  CompressionSession session;
  try {
    BeginDeflateSession(stream, level, int32_t{1} << 16, session);
  } catch (const std::bad_alloc&) {
    platform::Raise<platform::EOutOfMemory>(platform::kOutOfMemoryMessage);
  }
  if (session.StartResult() != kZOk) RaiseDeflateError(image, session.StartResult());
  IdatDeflater deflater(image, session);

  const uint32_t pixel_bytes = rows.channels * 2;
  const size_t largest = size_t{rows.width} * pixel_bytes;
  std::vector<uint8_t> raw(largest + 1);
  std::array<std::vector<uint8_t>, 5> candidate_rows;
  for (auto& c : candidate_rows) c.resize(largest);
  uint8_t* candidates[5];
  for (size_t i = 0; i < 5; ++i) candidates[i] = candidate_rows[i].data();
  const FilterChoice choice{static_cast<uint8_t>(filters & 31), pixel_bytes,
                            &SelectCandidateKernels()};

  for (int pass = interlace ? 1 : 0; pass <= (interlace ? 7 : 0); ++pass) {
    const PassColumns columns = interlace ? Adam7Columns(pass) : kWholeRowColumns;
    const auto pass_width =
        static_cast<uint32_t>(interlace ? Adam7PassWidth(rows.width, pass) : rows.width);
    const uint32_t first_row = interlace ? Adam7Passes[size_t(pass - 1)].starting_row : 0;
    const uint32_t row_step = interlace ? Adam7Passes[size_t(pass - 1)].row_step : 1;
    if (pass_width == 0 || first_row >= rows.height) continue;
    const auto size = static_cast<uint32_t>(size_t{pass_width} * pixel_bytes);
    std::fill(candidate_rows[0].begin(), candidate_rows[0].end(), uint8_t{0});
    for (uint32_t y = first_row; y < rows.height; y += row_step) {
      // Samples to big-endian file order.
      const uint8_t* in = rows.pixels + size_t{y} * rows.stride;
      uint8_t* out = raw.data();
      for (uint32_t x = 0; x < pass_width; ++x) {
        const uint8_t* pixel = in + size_t{columns.first + x * columns.step} * pixel_bytes;
        for (uint32_t c = 0; c < rows.channels; ++c, out += 2) {
          uint16_t v;
          std::memcpy(&v, pixel + 2 * c, 2);
          out[0] = static_cast<uint8_t>(v >> 8);
          out[1] = static_cast<uint8_t>(v);
        }
      }
      const uint8_t type = ChooseScanlineFilter(choice, raw.data(), candidates, size);
      const uint8_t type_byte[1] = {type};
      deflater.Feed(type_byte, 1);
      deflater.Feed(candidates[type], size);
    }
  }
  deflater.Finish();
  EndDeflateSession(session);
  WriteChunk(stream, "IEND", nullptr, 0);
}

}  // namespace png

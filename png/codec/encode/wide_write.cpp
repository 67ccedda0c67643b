/*
 * Encodes a 16-bit image row by row: the signature and IHDR go straight to the stream, then each
 * row is byte-swapped, filtered and fed to one deflate session that runs from the first scanline
 * to the last. The deflater must finish before IEND is written. Only one row is held at a time, in
 * buffers sized once and reused by every Adam7 pass.
 */
#include "png/codec/encode/wide_write.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "platform/exception.h"
#include "platform/stream.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/adam7.h"
#include "png/codec/compression_session.h"
#include "png/codec/encode/filter_candidates.h"
#include "png/codec/encode/idat_deflate.h"
#include "png/codec/row_order.h"
#include "png/crc.h"
#include "png/image.h"

namespace png {

namespace {

// Counts outside 1 to 3 are all taken as RGBA, so the caller must have checked the count.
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
  stream.Write(kSignature, 8);
  uint8_t header[13] = {};
  StoreBigEndian32(header, rows.width);
  StoreBigEndian32(header + 4, rows.height);
  header[8] = 16;
  header[9] = ColourTypeOf(rows.channels);
  header[12] = interlace ? 1 : 0;
  WriteChunk(stream, reinterpret_cast<const uint8_t*>("IHDR"), header, 13);

  CompressionSession session;
  try {
    BeginDeflateSession(stream, level, int32_t{1} << 16, session);
  } catch (const std::bad_alloc&) {
    platform::Raise<platform::EOutOfMemory>(platform::kOutOfMemoryMessage);
  }
  if (session.StartResult() != kZOk) RaiseDeflateError(image, session.StartResult());
  IdatDeflater deflater(image, session);

  const uint32_t pixel_bytes = rows.channels * 2;
  // A full-width row is the longest any pass can produce, so no buffer grows inside the loop.
  const size_t largest = size_t{rows.width} * pixel_bytes;
  std::vector<uint8_t> raw(largest + 1);
  std::array<std::vector<uint8_t>, 5> candidate_rows;
  for (auto& c : candidate_rows) c.resize(largest);
  uint8_t* candidates[5];
  for (size_t i = 0; i < 5; ++i) candidates[i] = candidate_rows[i].data();
  const FilterChoice choice{static_cast<uint8_t>(filters & 31), pixel_bytes,
                            &SelectCandidateKernels()};

  const PixelLayout layout = LayoutFor(
      {rows.width, rows.height, 16, ColourTypeOf(rows.channels), 0, 0, uint8_t(interlace ? 1 : 0)});
  RowSequence sequence(layout, interlace);
  while (sequence.Next()) {
    const PassColumns columns = interlace ? Adam7Columns(sequence.pass) : kWholeRowColumns;
    const uint32_t size = sequence.bytes;
    const uint32_t pass_width = size / pixel_bytes;
    // The first scanline of the image and of every pass is filtered against zeros.
    if (sequence.first_of_pass) {
      // Candidate 0 holds unfiltered bytes, so on the next row it serves as the prior scanline;
      // zeroing it cuts the tie to the previous pass.
      std::fill(candidate_rows[0].begin(), candidate_rows[0].end(), uint8_t{0});
    }
    const auto y = static_cast<uint32_t>(sequence.y);
    // Samples to big-endian file order.
    const uint8_t* in = rows.pixels + size_t{y} * rows.stride;
    uint8_t* out = raw.data();
    for (uint32_t x = 0; x < pass_width; ++x) {
      // In Adam7 pass 4 (first 2, step 4) an RGB row has x = 1 at column 6, byte 36 of the source
      // row.
      const uint8_t* pixel = in + size_t{columns.first + x * columns.step} * pixel_bytes;
      for (uint32_t c = 0; c < rows.channels; ++c, out += 2) {
        uint16_t v;
        // Copied because the byte pointer need not be aligned; the shifts then write 0x1234 as
        // 0x12, 0x34 on any host.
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
  deflater.Finish();
  EndDeflateSession(session);
  WriteChunk(stream, reinterpret_cast<const uint8_t*>("IEND"), nullptr, 0);
}

}  // namespace png

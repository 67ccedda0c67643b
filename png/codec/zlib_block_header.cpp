#include "png/codec/zlib_block_header.h"

#include <vector>

#include "png/codec/zlib_stream.h"

namespace png {

BlockHeaderVerdict JudgeBlockHeader(uint64_t lead_bits, int lead_count, const uint8_t* bytes,
                                    size_t size) {
  ZStream stream;
  if (stream.StartRawInflate() != Z_OK || lead_count < 0 || lead_count > 64) {
    return BlockHeaderVerdict::Unknown;
  }
  z_stream& z = stream.Record();
  // zlib takes at most 16 loose bits: the odd ones first, the rest as bytes.
  const int loose = lead_count % 8;
  if (loose > 0) inflatePrime(&z, loose, static_cast<int>(lead_bits & ((1u << loose) - 1)));
  std::vector<uint8_t> input;
  input.reserve(static_cast<size_t>(lead_count / 8) + size);
  for (int at = loose; at < lead_count; at += 8) {
    input.push_back(static_cast<uint8_t>(lead_bits >> at));
  }
  input.insert(input.end(), bytes, bytes + size);
  uint8_t sink[1];
  z.next_in = input.data();
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = sink;
  z.avail_out = sizeof sink;
  // Z_TREES returns as soon as the block's header has been read.
  const int result = inflate(&z, Z_TREES);
  if (result == Z_DATA_ERROR) return BlockHeaderVerdict::Refused;
  if ((z.data_type & 256) != 0 || result == Z_STREAM_END) return BlockHeaderVerdict::Accepted;
  return BlockHeaderVerdict::Unknown;
}

}  // namespace png

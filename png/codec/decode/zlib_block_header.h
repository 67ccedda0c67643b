// zlib's judgement of one deflate block header, for the fast inflate engine:
// its own inflater is laxer about Huffman code sets (it takes incomplete
// ones that zlib refuses as "invalid code lengths set", "invalid
// literal/lengths set" or "invalid distances set"), so every header it is to
// read is shown to zlib first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "png/codec/zlib_stream.h"

namespace png {

enum class BlockHeaderVerdict : uint8_t { Accepted, Refused, Unknown };

struct BlockHeaderJudgement {
  BlockHeaderVerdict verdict = BlockHeaderVerdict::Unknown;
  // When accepted: the header's length in bits, counted from its first bit
  // (for a stored block, up to its first data byte).
  uint32_t bits = 0;
};

// Keeps one raw zlib stream for every header of a run, so a judgement costs
// no allocation.
class BlockHeaderJudge {
 public:
  // The header starts with the lead_count (0 to 64) low bits of lead_bits, in
  // stream order from the lowest, and goes on with the bytes given. Unknown
  // when the bytes end before the header does.
  BlockHeaderJudgement Judge(uint64_t lead_bits, int lead_count, const uint8_t* bytes, size_t size);
  // The same, asking zlib whatever the header.
  BlockHeaderJudgement AskZlib(uint64_t lead_bits, int lead_count, const uint8_t* bytes,
                               size_t size);

 private:
  ZStream stream_;
  bool started_ = false;
  std::vector<uint8_t> input_;
};

// The common case without zlib: a fixed block, a stored block whose lengths
// agree, or a dynamic block whose three codes are all complete and whose
// code lengths are well formed. zlib takes every such header; anything else
// (and a header not whole in hand) gives Unknown, and zlib is asked.
BlockHeaderJudgement PlainBlockHeader(uint64_t lead_bits, int lead_count, const uint8_t* bytes,
                                      size_t size);

// One judgement on a stream of its own.
BlockHeaderVerdict JudgeBlockHeader(uint64_t lead_bits, int lead_count, const uint8_t* bytes,
                                    size_t size);

}  // namespace png

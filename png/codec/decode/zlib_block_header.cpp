#include "png/codec/decode/zlib_block_header.h"

#include <algorithm>

namespace png {

namespace {

// The longest dynamic header takes under 300 bytes; handing zlib more only
// costs a copy.
constexpr size_t kHeaderBytesShown = 1024;

// Bits from the lead bits, then the bytes, lowest first.
class BitSource {
 public:
  BitSource(uint64_t lead_bits, int lead_count, const uint8_t* bytes, size_t size)
      : bits_(lead_count == 64 ? lead_bits : lead_bits & ((uint64_t{1} << lead_count) - 1)),
        count_(lead_count),
        next_(bytes),
        end_(bytes + size) {}

  // False when the bits run out; at most 16 at a time.
  bool Take(int count, uint32_t& value) {
    if (!Have(count)) return false;
    value = static_cast<uint32_t>(bits_ & ((uint64_t{1} << count) - 1));
    Drop(count);
    return true;
  }
  // The next count bits (fewer, zero-filled, where the input ends first).
  uint32_t Peek(int count) {
    Have(count);
    return static_cast<uint32_t>(bits_ & ((uint64_t{1} << count) - 1));
  }
  bool Have(int count) {
    while (count_ < count) {
      if (next_ == end_) return false;
      bits_ |= uint64_t{*next_++} << count_;
      count_ += 8;
    }
    return true;
  }
  void Drop(int count) {
    bits_ >>= count;
    count_ -= count;
    position_ += static_cast<uint64_t>(count);
  }
  uint64_t Position() const { return position_; }

 private:
  uint64_t bits_;
  int count_;
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t position_ = 0;
};

// True when the lengths make a complete prefix code (none over-subscribed,
// none missing).
bool CompleteCode(const uint8_t* lengths, size_t count) {
  uint32_t per_length[16] = {};
  for (size_t i = 0; i < count; ++i) ++per_length[lengths[i]];
  int64_t left = 1;
  for (int length = 1; length <= 15; ++length) {
    left = left * 2 - per_length[length];
    if (left < 0) return false;
  }
  return left == 0;
}

}  // namespace

BlockHeaderJudgement PlainBlockHeader(uint64_t lead_bits, int lead_count, const uint8_t* bytes,
                                      size_t size) {
  if (lead_count < 0 || lead_count > 64) return {};
  BitSource in(lead_bits, lead_count, bytes, std::min(size, kHeaderBytesShown));
  uint32_t last = 0, type = 0;
  if (!in.Take(1, last) || !in.Take(2, type)) return {};
  const auto accepted = [&] {
    return BlockHeaderJudgement{BlockHeaderVerdict::Accepted, static_cast<uint32_t>(in.Position())};
  };
  if (type == 1) return accepted();
  if (type == 0) {
    // The lengths start at a byte boundary of the stream: lead bits stand
    // for the end of a byte begun earlier, so the boundary is counted from
    // where the whole bytes begin.
    const uint64_t begun = uint64_t(lead_count % 8);
    const uint64_t at = in.Position();
    const uint64_t boundary = at <= begun ? begun : begun + (at - begun + 7) / 8 * 8;
    uint32_t skipped = 0;
    if (!in.Take(static_cast<int>(boundary - at), skipped)) return {};
    uint32_t length = 0, check = 0;
    if (!in.Take(16, length) || !in.Take(16, check)) return {};
    if (length != (~check & 0xFFFFu)) return {};
    return accepted();
  }
  if (type != 2) return {};
  uint32_t literal_codes = 0, distance_codes = 0, length_codes = 0;
  if (!in.Take(5, literal_codes) || !in.Take(5, distance_codes) || !in.Take(4, length_codes)) {
    return {};
  }
  literal_codes += 257;
  distance_codes += 1;
  length_codes += 4;
  if (literal_codes > 286 || distance_codes > 30) return {};
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  uint8_t code_lengths[19] = {};
  for (uint32_t i = 0; i < length_codes; ++i) {
    uint32_t value = 0;
    if (!in.Take(3, value)) return {};
    code_lengths[kOrder[i]] = static_cast<uint8_t>(value);
  }
  if (!CompleteCode(code_lengths, 19)) return {};
  // The code-length code as a table of its seven-bit prefixes (it is read
  // lowest bit first, so each code goes in with its bits reversed).
  uint32_t next[8] = {}, per_length[8] = {};
  for (const uint8_t length : code_lengths) ++per_length[length];
  per_length[0] = 0;
  for (int length = 1, code = 0; length <= 7; ++length) {
    code = (code + static_cast<int>(per_length[length - 1])) << 1;
    next[length] = static_cast<uint32_t>(code);
  }
  uint16_t table[128] = {};
  for (int symbol = 0; symbol < 19; ++symbol) {
    const int length = code_lengths[symbol];
    if (length == 0) continue;
    const uint32_t code = next[length]++;
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    for (uint32_t at = reversed; at < 128; at += 1u << length) {
      table[at] = static_cast<uint16_t>(symbol | length << 8);
    }
  }
  uint8_t lengths[286 + 30] = {};
  const uint32_t total = literal_codes + distance_codes;
  for (uint32_t have = 0; have < total;) {
    const uint16_t entry = table[in.Peek(7)];
    const int symbol = entry & 0xFF, length = entry >> 8;
    if (!in.Have(length)) return {};
    in.Drop(length);
    if (symbol < 16) {
      lengths[have++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint32_t extra = 0;
    uint32_t repeat = 0;
    uint8_t value = 0;
    if (symbol == 16) {
      if (have == 0 || !in.Take(2, extra)) return {};
      value = lengths[have - 1];
      repeat = 3 + extra;
    } else if (symbol == 17) {
      if (!in.Take(3, extra)) return {};
      repeat = 3 + extra;
    } else {
      if (!in.Take(7, extra)) return {};
      repeat = 11 + extra;
    }
    if (have + repeat > total) return {};
    while (repeat-- > 0) lengths[have++] = value;
  }
  if (lengths[256] == 0) return {};
  if (!CompleteCode(lengths, literal_codes) ||
      !CompleteCode(lengths + literal_codes, distance_codes)) {
    return {};
  }
  return accepted();
}

BlockHeaderJudgement BlockHeaderJudge::Judge(uint64_t lead_bits, int lead_count,
                                             const uint8_t* bytes, size_t size) {
  if (lead_count < 0 || lead_count > 64) return {};
  const BlockHeaderJudgement plain = PlainBlockHeader(lead_bits, lead_count, bytes, size);
  if (plain.verdict == BlockHeaderVerdict::Accepted) return plain;
  return AskZlib(lead_bits, lead_count, bytes, size);
}

BlockHeaderJudgement BlockHeaderJudge::AskZlib(uint64_t lead_bits, int lead_count,
                                               const uint8_t* bytes, size_t size) {
  if (lead_count < 0 || lead_count > 64) return {};
  if (!started_) {
    if (stream_.StartRawInflate() != Z_OK) return {};
    started_ = true;
  } else if (inflateReset(&stream_.Record()) != Z_OK) {
    return {};
  }
  z_stream& z = stream_.Record();
  // zlib takes at most 16 loose bits: the odd ones first, the rest as bytes.
  const int loose = lead_count % 8;
  if (loose > 0) inflatePrime(&z, loose, static_cast<int>(lead_bits & ((1u << loose) - 1)));
  size = std::min(size, kHeaderBytesShown);
  input_.clear();
  for (int at = loose; at < lead_count; at += 8) {
    input_.push_back(static_cast<uint8_t>(lead_bits >> at));
  }
  input_.insert(input_.end(), bytes, bytes + size);
  uint8_t sink[1];
  z.next_in = input_.data();
  z.avail_in = static_cast<uInt>(input_.size());
  z.next_out = sink;
  z.avail_out = sizeof sink;
  // Z_TREES returns as soon as the block's header has been read.
  const int result = inflate(&z, Z_TREES);
  if (result == Z_DATA_ERROR) return {BlockHeaderVerdict::Refused, 0};
  if ((z.data_type & 256) == 0) return {};
  // data_type's low bits count the bits zlib holds but has not used.
  const uint64_t taken = input_.size() - z.avail_in;
  const auto bits = static_cast<uint32_t>(uint64_t(loose) + taken * 8 - (z.data_type & 63));
  return {BlockHeaderVerdict::Accepted, bits};
}

BlockHeaderVerdict JudgeBlockHeader(uint64_t lead_bits, int lead_count, const uint8_t* bytes,
                                    size_t size) {
  BlockHeaderJudge judge;
  return judge.AskZlib(lead_bits, lead_count, bytes, size).verdict;
}

}  // namespace png

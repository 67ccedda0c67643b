#include "png/codec/decode/zlib_block_header.h"

#include <algorithm>
#include <array>

namespace png {

namespace {

// The longest dynamic header takes under 300 bytes; handing zlib more only
// costs a copy.
constexpr size_t kHeaderBytesShown = 1024;

// Seven-bit values with their bits in reverse order: prefix codes are read
// lowest bit first.
constexpr std::array<uint8_t, 128> kReversed7 = [] {
  std::array<uint8_t, 128> reversed{};
  for (uint32_t value = 0; value < 128; ++value) {
    for (int bit = 0; bit < 7; ++bit) reversed[value] |= ((value >> bit) & 1u) << (6 - bit);
  }
  return reversed;
}();

// Bits from the lead bits, then the bytes, lowest first. Inlined whole, so
// that the bit buffer stays in registers through the header's loops.
class BitSource {
 public:
  BitSource(uint64_t lead_bits, int lead_count, const uint8_t* bytes, size_t size)
      : bits_(lead_count == 64 ? lead_bits : lead_bits & ((uint64_t{1} << lead_count) - 1)),
        count_(lead_count),
        next_(bytes),
        end_(bytes + size) {}

  // False when the bits run out; at most 16 at a time.
  [[gnu::always_inline]] bool Take(int count, uint32_t& value) {
    if (!Have(count)) return false;
    value = static_cast<uint32_t>(bits_ & ((uint64_t{1} << count) - 1));
    Drop(count);
    return true;
  }
  // The next count bits (fewer, zero-filled, where the input ends first).
  [[gnu::always_inline]] uint32_t Peek(int count) {
    Have(count);
    return static_cast<uint32_t>(bits_ & ((uint64_t{1} << count) - 1));
  }
  // At most 56 bits.
  [[gnu::always_inline]] bool Have(int count) { return count_ >= count || Refill(count); }
  [[gnu::always_inline]] void Drop(int count) {
    bits_ >>= count;
    count_ -= count;
    position_ += static_cast<uint64_t>(count);
  }
  uint64_t Position() const { return position_; }

 private:
  // Whole bytes, eight at a time where eight are left: the bits above count_
  // then hold the next byte's, as the next refill puts them, so the buffer
  // stays what a byte-wise refill would make it.
  [[gnu::always_inline]] bool Refill(int count) {
    if (end_ - next_ >= 8) {
      uint64_t word = 0;
      for (int i = 0; i < 8; ++i) word |= uint64_t{next_[i]} << (8 * i);
      bits_ |= word << count_;
      const int taken = (63 - count_) / 8;
      next_ += taken;
      count_ += 8 * taken;
      return true;
    }
    while (count_ < count) {
      if (next_ == end_) return false;
      bits_ |= uint64_t{*next_++} << count_;
      count_ += 8;
    }
    return true;
  }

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
  // Each entry: the symbol's code length, its extra bits and the count they
  // add to (a length itself counts once), and the symbol. The code is
  // complete and no length is over seven, so every entry is filled.
  uint32_t table[128];
  static constexpr uint8_t kExtraBits[3] = {2, 3, 7}, kBaseCount[3] = {3, 3, 11};
  for (int symbol = 0; symbol < 19; ++symbol) {
    const int length = code_lengths[symbol];
    if (length == 0) continue;
    const uint32_t code = next[length]++;
    const uint32_t reversed = kReversed7[code] >> (7 - length);
    const uint32_t extra = symbol < 16 ? 0 : kExtraBits[symbol - 16];
    const uint32_t base = symbol < 16 ? 1 : kBaseCount[symbol - 16];
    for (uint32_t at = reversed; at < 128; at += 1u << length) {
      table[at] = static_cast<uint32_t>(length) | extra << 4 | base << 8 |
                  static_cast<uint32_t>(symbol) << 16;
    }
  }
  // What zlib checks of the lengths: the end-of-block code's, and each code's
  // Kraft sum in units of 2^-15 (complete at exactly one), tallied as the
  // lengths come; a repeat may run on from the one code into the other.
  uint32_t kraft[2] = {0, 0};
  const uint32_t total = literal_codes + distance_codes;
  uint8_t previous = 0, end_of_block = 0;
  for (uint32_t have = 0; have < total;) {
    const uint32_t entry = table[in.Peek(7)];
    const int length = static_cast<int>(entry & 15), extra = static_cast<int>(entry >> 4 & 7);
    const uint32_t symbol = entry >> 16;
    if (!in.Have(length + extra)) return {};
    const uint32_t count = (entry >> 8 & 0xFF) + (in.Peek(length + extra) >> length);
    in.Drop(length + extra);
    // A repeat of the previous length needs one; a repeat of zeros is 17 or 18.
    if (symbol == 16 && have == 0) return {};
    const uint8_t value = symbol < 16    ? static_cast<uint8_t>(symbol)
                          : symbol == 16 ? previous
                                         : uint8_t{0};
    if (have + count > total) return {};
    if (have <= 256 && 256 < have + count) end_of_block = value;
    const uint32_t weight = value == 0 ? 0 : uint32_t{1} << (15 - value);
    const uint32_t in_literals = have >= literal_codes ? 0 : std::min(count, literal_codes - have);
    kraft[0] += in_literals * weight;
    kraft[1] += (count - in_literals) * weight;
    previous = value;
    have += count;
  }
  if (end_of_block == 0) return {};
  if (kraft[0] != uint32_t{1} << 15 || kraft[1] != uint32_t{1} << 15) return {};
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

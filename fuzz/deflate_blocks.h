// Writes zlib streams of many deflate blocks (stored, fixed and dynamic, the
// dynamic ones with literals only) and can spoil the header of one of them in
// the ways zlib refuses: code sets incomplete or over-subscribed, repeats with
// nothing to repeat or past the end, too many symbols, no end-of-block code.
// The inflate differential fuzz target re-encodes image data with it, and the
// engine tests build their cases from it, so a header the fast engine reads in
// the middle of a stream is tested as well as the first.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace fuzzing {

enum class HeaderFault : uint8_t {
  None,
  IncompleteCodeLengthCode,  // zlib: "invalid code lengths set"
  IncompleteLiteralCode,     // "invalid literal/lengths set"
  IncompleteDistanceCode,    // "invalid distances set"
  OverSubscribedLiteralCode,
  RepeatWithNothingBefore,  // "invalid bit length repeat"
  RepeatPastTheEnd,
  TooManyLiteralCodes,  // "too many length or distance symbols"
  NoEndOfBlockCode,     // "invalid code -- missing end-of-block"
  SingleDistanceCode,   // one distance code of one bit: zlib takes it
};
inline constexpr int kHeaderFaultCount = 10;

enum class BlockKind : uint8_t { Stored, Fixed, Dynamic };

struct BlockPlan {
  size_t bytes = 0;  // of the data, in order
  BlockKind kind = BlockKind::Dynamic;
  HeaderFault fault = HeaderFault::None;
};

class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i) PutBit((value >> i) & 1u);
  }
  // Huffman codes go out from their highest bit.
  void PutCode(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1u);
  }
  void Align() {
    while (used_ != 0) PutBit(0);
  }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  void PutBit(uint32_t bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<uint8_t>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  std::vector<uint8_t> bytes_;
  int used_ = 0;
};

// Canonical codes for the lengths given; codes of an over-full set wrap.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
  std::array<uint32_t, 17> count{}, next{};
  for (uint8_t length : lengths) ++count[length];
  count[0] = 0;
  uint32_t code = 0;
  for (size_t bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<uint32_t> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] != 0) codes[i] = next[lengths[i]]++;
  }
  return codes;
}

// A complete code over the symbols marked used: lengths k - 1 and k.
inline void CompleteLengths(std::vector<uint8_t>& lengths, const std::vector<bool>& used) {
  const size_t n = static_cast<size_t>(std::count(used.begin(), used.end(), true));
  if (n <= 1) {
    for (size_t i = 0; i < used.size(); ++i) lengths[i] = used[i] ? 1 : 0;
    return;
  }
  int k = 0;
  while ((size_t{1} << k) < n) ++k;
  size_t shorter = (size_t{1} << k) - n;
  for (size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) {
      lengths[i] = 0;
    } else if (shorter > 0) {
      lengths[i] = static_cast<uint8_t>(k - 1);
      --shorter;
    } else {
      lengths[i] = static_cast<uint8_t>(k);
    }
  }
}

// One code-length symbol: 0-15, or a repeat (16-18) with its extra bits.
struct LengthSymbol {
  uint8_t symbol;
  uint8_t extra;
};

inline std::vector<LengthSymbol> RunLengths(const std::vector<uint8_t>& lengths) {
  std::vector<LengthSymbol> out;
  for (size_t i = 0; i < lengths.size();) {
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    if (lengths[i] == 0 && run >= 11) {
      run = std::min<size_t>(run, 138);
      out.push_back({18, static_cast<uint8_t>(run - 11)});
    } else if (lengths[i] == 0 && run >= 3) {
      run = std::min<size_t>(run, 10);
      out.push_back({17, static_cast<uint8_t>(run - 3)});
    } else if (lengths[i] != 0 && run >= 4) {
      out.push_back({lengths[i], 0});
      run = std::min<size_t>(run - 1, 6) + 1;
      out.push_back({16, static_cast<uint8_t>(run - 1 - 3)});
    } else {
      run = 1;
      out.push_back({lengths[i], 0});
    }
    i += run;
  }
  return out;
}

inline void WriteStored(BitWriter& out, const uint8_t* data, size_t size, bool last) {
  out.Put(last ? 1 : 0, 1);
  out.Put(0, 2);
  out.Align();
  out.Put(static_cast<uint32_t>(size), 16);
  out.Put(static_cast<uint32_t>(~size & 0xFFFF), 16);
  for (size_t i = 0; i < size; ++i) out.Put(data[i], 8);
}

inline void WriteFixed(BitWriter& out, const uint8_t* data, size_t size, bool last) {
  out.Put(last ? 1 : 0, 1);
  out.Put(1, 2);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] < 144) {
      out.PutCode(0x30u + data[i], 8);
    } else {
      out.PutCode(0x190u + (data[i] - 144u), 9);
    }
  }
  out.PutCode(0, 7);  // end of block
}

inline void WriteDynamic(BitWriter& out, const uint8_t* data, size_t size, bool last,
                         HeaderFault fault, std::mt19937& random) {
  size_t literal_count = 257, distance_count = 1;
  std::vector<bool> used(286, false);
  used[256] = true;
  for (size_t i = 0; i < size; ++i) used[data[i]] = true;
  std::vector<uint8_t> literal(286, 0);
  CompleteLengths(literal, used);
  std::vector<uint8_t> distance(30, 0);
  // Literals only: no distance code is needed; two of one bit make it complete.
  distance[0] = distance[1] = 1;
  distance_count = 2;
  auto any_used = [&](bool want_longest) {
    size_t best = 256;
    for (size_t s = 0; s < 257; ++s) {
      if (literal[s] == 0) continue;
      if (want_longest ? literal[s] > literal[best] : literal[s] < literal[best]) best = s;
    }
    return best;
  };
  switch (fault) {
    case HeaderFault::IncompleteLiteralCode:
      if (literal[any_used(true)] < 15) ++literal[any_used(true)];
      break;
    case HeaderFault::OverSubscribedLiteralCode: {
      const size_t s = any_used(false);
      if (literal[s] > 1) {
        --literal[s];
      } else {
        literal[(s + 1) % 256] = 1;  // a third code of one bit
      }
      break;
    }
    case HeaderFault::IncompleteDistanceCode:
      distance[1] = 2;
      break;
    case HeaderFault::SingleDistanceCode:
      distance[1] = 0;
      distance_count = 1;
      break;
    case HeaderFault::NoEndOfBlockCode:
      literal[256] = 0;
      break;
    case HeaderFault::TooManyLiteralCodes:
      literal_count = 286 + 1 + random() % 2;
      literal.resize(literal_count, 0);
      break;
    default:
      break;
  }
  literal_count = std::max(literal_count, size_t{257});
  while (literal_count > 257 && literal_count <= 286 && literal[literal_count - 1] == 0) {
    --literal_count;
  }
  std::vector<uint8_t> all(literal.begin(),
                           literal.begin() + static_cast<ptrdiff_t>(literal_count));
  all.insert(all.end(), distance.begin(),
             distance.begin() + static_cast<ptrdiff_t>(distance_count));
  std::vector<LengthSymbol> symbols = RunLengths(all);
  if (fault == HeaderFault::RepeatWithNothingBefore) symbols.insert(symbols.begin(), {16, 0});
  if (fault == HeaderFault::RepeatPastTheEnd) symbols.push_back({18, 127});
  std::vector<bool> length_used(19, false);
  for (const LengthSymbol& s : symbols) length_used[s.symbol] = true;
  if (std::count(length_used.begin(), length_used.end(), true) < 2) {
    length_used[length_used[0] ? 1 : 0] = true;  // one symbol alone is an incomplete code
  }
  std::vector<uint8_t> length_code(19, 0);
  CompleteLengths(length_code, length_used);
  if (fault == HeaderFault::IncompleteCodeLengthCode) {
    for (uint8_t& length : length_code) {
      if (length != 0 && length < 7) {
        ++length;
        break;
      }
    }
  }
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                         11, 4,  12, 3, 13, 2, 14, 1, 15};
  size_t order_count = 19;
  while (order_count > 4 && length_code[kOrder[order_count - 1]] == 0) --order_count;
  out.Put(last ? 1 : 0, 1);
  out.Put(2, 2);
  out.Put(static_cast<uint32_t>(literal_count - 257), 5);
  out.Put(static_cast<uint32_t>(distance_count - 1), 5);
  out.Put(static_cast<uint32_t>(order_count - 4), 4);
  for (size_t i = 0; i < order_count; ++i) out.Put(length_code[kOrder[i]], 3);
  const std::vector<uint32_t> length_codes = CanonicalCodes(length_code);
  static constexpr int kExtraBits[3] = {2, 3, 7};
  for (const LengthSymbol& s : symbols) {
    out.PutCode(length_codes[s.symbol], length_code[s.symbol]);
    if (s.symbol >= 16) out.Put(s.extra, kExtraBits[s.symbol - 16]);
  }
  const std::vector<uint32_t> codes = CanonicalCodes(literal);
  for (size_t i = 0; i < size; ++i) out.PutCode(codes[data[i]], literal[data[i]]);
  out.PutCode(codes[256], literal[256]);
}

// The zlib stream of data in the blocks planned (their sizes are clipped to
// the data; the last block takes what is left and ends the stream).
inline std::vector<uint8_t> ZlibStreamOf(const std::vector<uint8_t>& data,
                                         const std::vector<BlockPlan>& plan, std::mt19937& random) {
  BitWriter out;
  out.Put(0x78, 8);
  out.Put(0x01, 8);
  size_t at = 0;
  for (size_t b = 0; b < plan.size(); ++b) {
    const bool last = b + 1 == plan.size();
    size_t size = last ? data.size() - at : std::min(plan[b].bytes, data.size() - at);
    BlockKind kind = plan[b].kind;
    if (kind == BlockKind::Stored && size > 65535) kind = BlockKind::Fixed;
    if (plan[b].fault != HeaderFault::None) kind = BlockKind::Dynamic;
    switch (kind) {
      case BlockKind::Stored:
        WriteStored(out, data.data() + at, size, last);
        break;
      case BlockKind::Fixed:
        WriteFixed(out, data.data() + at, size, last);
        break;
      case BlockKind::Dynamic:
        WriteDynamic(out, data.data() + at, size, last, plan[b].fault, random);
        break;
    }
    at += size;
  }
  out.Align();
  const uLong adler = adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out.Put(static_cast<uint32_t>(adler >> shift), 8);
  return out.Bytes();
}

// A random plan of up to max_blocks blocks over size bytes; when spoil is set
// one block at a random depth gets a random header fault.
inline std::vector<BlockPlan> RandomPlan(size_t size, size_t max_blocks, bool spoil,
                                         std::mt19937& random) {
  const size_t blocks = 1 + random() % std::max<size_t>(max_blocks, 1);
  std::vector<BlockPlan> plan(blocks);
  for (BlockPlan& block : plan) {
    block.bytes = size / blocks + random() % (size / blocks + 1);
    block.kind = static_cast<BlockKind>(random() % 3);
  }
  if (spoil) {
    plan[random() % blocks].fault =
        static_cast<HeaderFault>(1 + random() % (kHeaderFaultCount - 1));
  }
  return plan;
}

namespace detail {

inline uint32_t Load32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

inline void PutChunk(std::vector<uint8_t>& out, const uint8_t* payload, size_t size) {
  const uint8_t type[4] = {'I', 'D', 'A', 'T'};
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(size >> shift));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload, payload + size);
  uLong crc = crc32(crc32(0, nullptr, 0), type, 4);
  crc = crc32(crc, payload, static_cast<uInt>(size));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(crc >> shift));
}

}  // namespace detail

// The stream cut into IDAT chunks: one, pieces of a random size, or (now and
// then) pieces of a few bytes, thousands of them in a large image.
inline std::vector<uint8_t> IdatChunksOf(const std::vector<uint8_t>& stream, std::mt19937& random) {
  size_t piece = stream.size();
  switch (random() % 4) {
    case 0:
      piece = 1 + random() % 8;
      break;
    case 1:
      piece = 1 + random() % std::max<size_t>(stream.size(), 1);
      break;
    default:
      break;
  }
  std::vector<uint8_t> out;
  for (size_t at = 0; at < stream.size(); at += piece) {
    detail::PutChunk(out, stream.data() + at, std::min(piece, stream.size() - at));
  }
  return out;
}

// The PNG file with its image data inflated and written again in randomly
// planned blocks (one header spoilt when spoil is set) and IDAT chunks.
// Empty when the file has no run of IDAT chunks that zlib inflates.
inline std::vector<uint8_t> ReencodeImageData(const std::vector<uint8_t>& file, bool spoil,
                                              std::mt19937& random) {
  size_t run_start = 0, run_end = 0;
  std::vector<uint8_t> compressed;
  for (size_t at = 8; at + 12 <= file.size();) {
    const uint64_t length = detail::Load32(file.data() + at);
    if (length > file.size() - at - 12) break;
    const bool idat = std::equal(file.begin() + at + 4, file.begin() + at + 8, "IDAT");
    if (idat && (run_start == 0 || run_end == at)) {
      if (run_start == 0) run_start = at;
      compressed.insert(compressed.end(), file.begin() + at + 8,
                        file.begin() + at + 8 + static_cast<ptrdiff_t>(length));
      run_end = at + 12 + length;
    }
    at += 12 + length;
  }
  if (run_start == 0) return {};
  std::vector<uint8_t> raw(size_t{1} << 16);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = compressed.data();
  z.avail_in = static_cast<uInt>(compressed.size());
  int result = Z_OK;
  while (result == Z_OK && raw.size() <= (size_t{4} << 20)) {
    z.next_out = raw.data() + z.total_out;
    z.avail_out = static_cast<uInt>(raw.size() - z.total_out);
    result = inflate(&z, Z_NO_FLUSH);
    if (z.avail_out == 0) raw.resize(raw.size() * 2);
  }
  raw.resize(z.total_out);
  inflateEnd(&z);
  if (result != Z_STREAM_END) return {};
  const std::vector<BlockPlan> plan = RandomPlan(raw.size(), 12, spoil, random);
  std::vector<uint8_t> out(file.begin(), file.begin() + static_cast<ptrdiff_t>(run_start));
  const std::vector<uint8_t> chunks = IdatChunksOf(ZlibStreamOf(raw, plan, random), random);
  out.insert(out.end(), chunks.begin(), chunks.end());
  out.insert(out.end(), file.begin() + static_cast<ptrdiff_t>(run_end), file.end());
  return out;
}

}  // namespace fuzzing

// zlib's judgement of one deflate block header, for the fast inflate engine:
// its own inflater is laxer about Huffman code sets (it takes some that zlib
// refuses as "invalid literal/lengths set"), so a header it read is shown to
// zlib before the engine's result may stand.
#pragma once

#include <cstddef>
#include <cstdint>

namespace png {

enum class BlockHeaderVerdict : uint8_t { Accepted, Refused, Unknown };

// The header starts with the lead_count (0 to 64) low bits of lead_bits, in
// stream order from the lowest, and goes on with the bytes given. Unknown
// when the bytes end before the header does.
BlockHeaderVerdict JudgeBlockHeader(uint64_t lead_bits, int lead_count, const uint8_t* bytes,
                                    size_t size);

}  // namespace png

// Differential target for the image data reader: loads arbitrary bytes once
// through the fast inflate engine and once through zlib alone, and aborts on
// any difference in outcome, stream position, chunk list or stored pixels.
// Seeded from valid files, so byte flips land inside real IDAT streams; an
// input with wrong chunk CRCs runs a second time with them repaired, so that
// flips inside the compressed data reach the inflaters. A third of the
// mutations write the image data again as many blocks, stored, fixed and
// dynamic, half of them with one header spoilt at a random depth: byte flips
// alone seldom make a later block header that only zlib refuses.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "fuzz/deflate_blocks.h"
#include "fuzz/exercise.h"
#include "fuzz/inflate_differential.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  std::mt19937 random(seed);
  if (random() % 3 != 0) return LLVMFuzzerMutate(data, size, max_size);
  const std::vector<uint8_t> file(data, data + size);
  const bool spoil = random() % 2 == 0;
  const std::vector<uint8_t> rebuilt = fuzzing::ReencodeImageData(file, spoil, random);
  if (rebuilt.empty() || rebuilt.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
  std::memcpy(data, rebuilt.data(), rebuilt.size());
  return rebuilt.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  for (bool again = true; again; again = fuzzing::RepairChunkCrcs(bytes)) {
    const std::string difference = fuzzing::CompareInflateEngines(bytes);
    if (!difference.empty()) {
      std::fprintf(stderr, "inflate_fuzzer: engines differ: %s\n", difference.c_str());
      std::abort();
    }
  }
  return 0;
}

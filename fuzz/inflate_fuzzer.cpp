// Differential target for the image data reader: loads arbitrary bytes once
// through the fast inflate engine and once through zlib alone, and aborts on
// any difference in outcome, stream position, chunk list or stored pixels.
// Seeded from valid files, so byte flips land inside real IDAT streams; an
// input with wrong chunk CRCs runs a second time with them repaired, so that
// flips inside the compressed data reach the inflaters.
#include <cstdio>
#include <cstdlib>

#include "fuzz/exercise.h"
#include "fuzz/inflate_differential.h"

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

// The command's whole path on memory streams: load, compose, save; the
// output must load again as a 256 x 192 image. Inputs with a wrong chunk CRC
// run a second time with the CRCs repaired.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/exercise.h"

namespace {

void Run(const std::vector<uint8_t>& bytes) {
  const fuzzing::Outcome outcome = fuzzing::ExerciseCommand(bytes);
  if (!outcome.broken.empty()) {
    std::fprintf(stderr, "command_fuzzer: %s\n", outcome.broken.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  Run(bytes);
  if (fuzzing::RepairChunkCrcs(bytes)) Run(bytes);
  return 0;
}

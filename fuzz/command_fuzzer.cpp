// The command's whole path on memory streams: load, compose, save; the
// output must load again as a 256 x 192 image. Inputs with a wrong chunk CRC
// run a second time with the CRCs repaired.
#include "fuzz/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzOneInput("command_fuzzer", &fuzzing::ExerciseCommand, data, size);
  return 0;
}

// Loads arbitrary bytes; on success saves and reloads the image as it stands,
// then draws it onto the canvas, imports the canvas, saves and reloads it.
// Inputs with a wrong chunk CRC run a second time with the CRCs repaired.
#include "fuzz/exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzOneInput("load_fuzzer", &fuzzing::ExerciseLoad, data, size);
  return 0;
}

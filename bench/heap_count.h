// Peak heap of one piece of work: the benchmark replaces malloc and its kin
// with counting wrappers around glibc's own allocator, so libraries written
// in C are counted as well as C++ code. Single-threaded use only.
#pragma once

#include <cstddef>

namespace bench {

// Starts counting from zero live bytes; allocations made before stay uncounted.
void StartHeapCount();
// Highest number of live bytes since StartHeapCount.
size_t PeakHeapBytes();
void StopHeapCount();

}  // namespace bench

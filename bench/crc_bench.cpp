// CRC-32 throughput in MB/s: the register AccumulateCrc runs (the kernel it
// picks on this CPU), each of its kernels, and zlib's crc32 beside them, over
// buffers the size of small chunks, common IDAT chunks and a large one.
// Each figure is the best of several timed rounds from cache.
//
//   crc_bench
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/best_time.h"
#include "png/crc.h"

namespace {

// zlib's crc32 inverts on entry and exit; this runs it on the raw register.
uint32_t ZlibCrc(uint32_t crc, const uint8_t* bytes, int64_t count) {
  return ~static_cast<uint32_t>(crc32(~crc & 0xFFFFFFFFu, bytes, static_cast<uInt>(count)));
}

}  // namespace

int main() {
  std::vector<uint8_t> data(1 << 20);
  std::mt19937 random(1);
  for (auto& b : data) b = static_cast<uint8_t>(random());

  struct Kernel {
    const char* name;
    png::crc_kernels::CrcKernel run;
  };
  std::vector<Kernel> kernels = {{"AccumulateCrc", png::AccumulateCrc},
                                 {"byte table", png::crc_kernels::AccumulateCrcByTable},
                                 {"slicing by 8", png::crc_kernels::AccumulateCrcSlicing}};
  if (auto folding = png::crc_kernels::FoldingKernel()) kernels.push_back({"folding", folding});
  kernels.push_back({"zlib crc32", ZlibCrc});

  const int64_t sizes[] = {17, 256, 8192, 65535, int64_t{1} << 20};
  std::printf("%-14s", "MB/s");
  for (const int64_t size : sizes) std::printf(" %10lld B", static_cast<long long>(size));
  std::printf("\n");
  volatile uint32_t sink = 0;
  for (const Kernel& kernel : kernels) {
    std::printf("%-14s", kernel.name);
    for (const int64_t size : sizes) {
      const double seconds = bench::BestSecondsPerCall(
          [&] { sink = sink + kernel.run(0xFFFFFFFFu, data.data(), size); });
      std::printf(" %12.0f", static_cast<double>(size) / seconds / 1e6);
    }
    std::printf("\n");
  }
  return 0;
}

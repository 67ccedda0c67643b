// Decode throughput of the plain-pixels API by format and kind of samples:
// display samples come from the image object, raw and 16-bit ones from the
// second pass over the image data.
//
//   pixels_bench FILE.png ...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/best_time.h"
#include "png/pixels.h"

int main(int argc, char** argv) {
  using png::PixelFormat;
  using png::SampleValues;
  struct Variant {
    const char* name;
    PixelFormat format;
    SampleValues samples;
  };
  const Variant variants[] = {{"RGBA8 display", PixelFormat::RGBA8, SampleValues::Display},
                              {"RGBA8 raw", PixelFormat::RGBA8, SampleValues::Raw},
                              {"RGBA16 raw", PixelFormat::RGBA16, SampleValues::Raw},
                              {"RGB16 display", PixelFormat::RGB16, SampleValues::Display}};
  std::printf("%-48s", "file (MP/s)");
  for (const Variant& v : variants) std::printf(" %14s", v.name);
  std::printf("\n");
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    const png::PixelBuffer probe = png::DecodePngMemory(file.data(), file.size());
    const double megapixels = double(probe.Width) * probe.Height / 1e6;
    std::printf("%-48s", argv[i]);
    for (const Variant& v : variants) {
      png::DecodeOptions options;
      options.Samples = v.samples;
      const double seconds = bench::BestSecondsPerCall(
          [&] { png::DecodePngMemory(file.data(), file.size(), v.format, options); }, 5, 0.05);
      std::printf(" %14.1f", megapixels / seconds);
    }
    std::printf("\n");
  }
  return 0;
}

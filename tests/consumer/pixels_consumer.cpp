// Uses only <pngcanvas/png/pixels.h>: decodes the PNG file named first to
// RGBA and prints its size and the sum of its samples (the same figure from
// every build of the same library).
#include <cstdint>
#include <cstdio>
#include <exception>

#include <pngcanvas/png/pixels.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pixels_consumer FILE.png\n");
    return 2;
  }
  try {
    const png::PixelBuffer image = png::DecodePngFile(argv[1], png::PixelFormat::RGBA8);
    uint64_t sum = 0;
    for (const uint8_t sample : image.Pixels) sum += sample;
    std::printf("%u x %u RGBA, samples sum to %llu\n", image.Width, image.Height,
                static_cast<unsigned long long>(sum));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pixels_consumer: %s\n", e.what());
    return 1;
  }
  return 0;
}

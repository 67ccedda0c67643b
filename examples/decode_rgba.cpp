// Decodes a PNG file to RGBA and prints its size and one pixel.
//   decode_rgba FILE [X Y]
#include <cstdio>
#include <cstdlib>

#include <pngcanvas/png/pixels.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decode_rgba FILE [X Y]\n");
    return 2;
  }
  try {
    const png::PixelBuffer image = png::DecodePngFile(argv[1], png::PixelFormat::RGBA8);
    const uint32_t x = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0;
    const uint32_t y = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 0;
    std::printf("%u x %u\n", image.Width, image.Height);
    if (x < image.Width && y < image.Height) {
      const uint8_t* p = &image.Pixels[y * image.Stride() + x * 4];
      std::printf("pixel (%u, %u): red %u green %u blue %u alpha %u\n", x, y, p[0], p[1], p[2],
                  p[3]);
    }
  } catch (const std::exception& error) {  // the codec's errors derive from std::exception
    std::fprintf(stderr, "decode_rgba: %s\n", error.what());
    return 1;
  }
  return 0;
}

// Writes a 64 x 48 RGBA gradient, fading from opaque to clear, as a PNG file.
//   write_rgba OUT.png
#include <cstdio>
#include <vector>

#include <pngcanvas/png/pixels.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: write_rgba OUT.png\n");
    return 2;
  }
  const uint32_t width = 64, height = 48;
  std::vector<uint8_t> rgba(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(size_t{y} * width + x) * 4];
      p[0] = static_cast<uint8_t>(x * 4);        // red grows to the right
      p[1] = static_cast<uint8_t>(y * 5);        // green grows downwards
      p[2] = 128;                                // blue stays
      p[3] = static_cast<uint8_t>(255 - x * 4);  // opaque on the left, clear on the right
    }
  }
  png::PixelSource source;
  source.Pixels = rgba.data();
  source.Width = width;
  source.Height = height;
  source.Format = png::PixelFormat::RGBA8;
  try {
    png::EncodePngFile(argv[1], source);  // every filter, deflate level 6
  } catch (const std::exception& error) {
    std::fprintf(stderr, "write_rgba: %s\n", error.what());
    return 1;
  }
  std::printf("wrote %u x %u RGBA to %s\n", width, height, argv[1]);
  return 0;
}

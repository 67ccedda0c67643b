// Writes a 16-bit RGBA gradient, then reads the file's own 16-bit samples
// back with a pixel limit and prints one pixel.
//   samples16 OUT
#include <cstdio>
#include <cstring>
#include <vector>

#include <pngcanvas/png/pixels.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: samples16 OUT\n");
    return 2;
  }
  const uint32_t width = 40, height = 30;
  std::vector<uint16_t> rgba(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint16_t* p = &rgba[(size_t{y} * width + x) * 4];
      p[0] = static_cast<uint16_t>(x * 1000 + 7);
      p[1] = static_cast<uint16_t>(y * 2000 + 3);
      p[2] = 65535;
      p[3] = 40000;
    }
  }
  png::PixelSource source;
  source.Pixels = reinterpret_cast<const uint8_t*>(rgba.data());
  source.Width = width;
  source.Height = height;
  source.Format = png::PixelFormat::RGBA16;
  try {
    png::EncodePngFile(argv[1], source);  // a 16-bit RGBA file
    png::DecodeOptions options;
    options.Samples = png::SampleValues::Raw;  // the file's samples, no gamma
    options.MaxPixels = 4096 * 4096;           // larger images raise EPNGSizeExceeds
    const png::PixelBuffer image = png::DecodePngFile(argv[1], png::PixelFormat::RGBA16, options);
    uint16_t p[4];
    std::memcpy(p, &image.Pixels[5 * image.Stride() + 10 * 8], sizeof p);
    std::printf("%u x %u, pixel (10, 5): %u %u %u %u\n", image.Width, image.Height, p[0], p[1],
                p[2], p[3]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "samples16: %s\n", error.what());
    return 1;
  }
  return 0;
}

/*
 * Builds a fixed set of small PNG files in memory as benchmark inputs. The badge and favicon
 * pixels are computed from formulas, while the screenshot strip is cut from a corpus image if that
 * can be read and decoded, and otherwise drawn as a pattern. Badges and the strip go through the
 * library's own encoder; the favicon is assembled chunk by chunk.
 */
#include "bench/small_inputs.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <iterator>

#include "png/pixels.h"
#include "support/png_builder.h"

namespace bench {

namespace {

using testing_support::Bytes;

// A round badge: a shaded disc with a soft edge, transparent outside.
Bytes Badge(uint32_t size, int channels) {
  Bytes pixels(size_t{size} * size * static_cast<size_t>(channels));
  const double centre = (size - 1) / 2.0, radius = size * 0.45;
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const double dx = x - centre, dy = y - centre;
      // Coverage falls from 1 to 0 across one pixel at the rim. For size 16 (centre 7.5, radius
      // 7.2), pixel (15, 8) lies 7.52 from the centre, giving about 0.18 and alpha 46.
      const double edge = std::clamp(radius - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
      // Brightest towards the top left. There the blue base of 220 can exceed 255, so shade clamps
      // before narrowing to a byte.
      const double light = 1.0 - (dx + dy) / (4.0 * radius);
      uint8_t* p = &pixels[(size_t{y} * size + x) * static_cast<size_t>(channels)];
      const auto shade = [&](double base) {
        return static_cast<uint8_t>(std::clamp(base * light, 0.0, 255.0));
      };
      if (channels == 2) {
        p[0] = shade(170);
        p[1] = static_cast<uint8_t>(edge * 255);
        continue;
      }
      // With alpha, colour is written even where the pixel is fully transparent; without it, the
      // rim is cut hard at half coverage and the rest is white.
      const bool inside = channels == 4 || edge > 0.5;
      p[0] = inside ? shade(60) : 255;
      p[1] = inside ? shade(140) : 255;
      p[2] = inside ? shade(220) : 255;
      if (channels == 4) p[3] = static_cast<uint8_t>(edge * 255);
    }
  }
  return pixels;
}

// The source only points into pixels, which must stay alive until the encoder returns.
Bytes Encode(const Bytes& pixels, uint32_t width, uint32_t height, png::PixelFormat format,
             uint8_t filters = 31) {
  png::PixelSource source;
  source.Pixels = pixels.data();
  source.Width = width;
  source.Height = height;
  source.Format = format;
  png::EncodeOptions options;
  options.Filters = filters;
  options.Level = 9;
  return png::EncodePngMemory(source, options);
}

// Four colours, two bits an index: a letter on a background with a shadow.
Bytes Favicon() {
  Bytes raw;
  for (uint32_t y = 0; y < 16; ++y) {
    // Filter type byte, 0 for None; each row is this plus four bytes of packed indices.
    raw.push_back(0);
    for (uint32_t x = 0; x < 16; x += 4) {
      uint8_t byte = 0;
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t c = x + k;
        const bool stroke = (c >= 4 && c <= 5) || (y >= 3 && y <= 4 && c >= 4 && c <= 11) ||
                            (y >= 7 && y <= 8 && c >= 4 && c <= 9);
        const bool shadow = !stroke && c >= 5 && c <= 6 && y >= 4;
        // Stroke wins over shadow, so the shadow shows only in column 6. In row 5, columns 4 to 7
        // get 3, 3, 2, 1, packed leftmost first as 0xF9.
        const uint8_t index = y < 2 || y > 13 ? 0 : stroke ? 3 : shadow ? 2 : 1;
        byte = static_cast<uint8_t>(byte | index << (6 - 2 * k));
      }
      raw.push_back(byte);
    }
  }
  const Bytes palette = {0, 0, 0, 32, 96, 200, 16, 40, 90, 250, 250, 250};
  return testing_support::Concat({testing_support::Signature(), testing_support::Ihdr(16, 16, 2, 3),
                                  testing_support::Chunk("PLTE", palette),
                                  testing_support::Chunk("IDAT", testing_support::Deflate(raw, 9)),
                                  testing_support::Iend()});
}

// A strip of a screenshot, 2158 x 178 RGB, every row filter None.
Bytes NoneFilteredStrip(const std::string& shared_dir) {
  constexpr uint32_t kWidth = 2158, kHeight = 178;
  // White is also the background of the fallback pattern below.
  Bytes strip(size_t{kWidth} * kHeight * 3, 255);
  std::ifstream in(shared_dir + "/corpus/real/diagram-exoplanet-3840x2160-rgb.png",
                   std::ios::binary);
  const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  bool cut = false;
  if (!file.empty()) {
    try {
      const png::PixelBuffer image =
          png::DecodePngMemory(file.data(), file.size(), png::PixelFormat::RGB8);
      // The strip is rows 1000 to 1177, so a smaller image falls through to the pattern.
      if (image.Width >= kWidth && image.Height >= 1000 + kHeight) {
        for (uint32_t y = 0; y < kHeight; ++y) {
          std::copy_n(&image.Pixels[(size_t{1000} + y) * image.Stride()], size_t{kWidth} * 3,
                      &strip[size_t{y} * kWidth * 3]);
        }
        // Set only after the whole copy; a missing file or a decoding exception leaves it false.
        cut = true;
      }
    } catch (const std::exception&) {
    }
  }
  if (!cut) {
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const bool mark = (y % 22) > 6 && (y % 22) < 18 && ((x * 7 + y / 22 * 13) % 11) < 6;
        if (mark) std::fill_n(&strip[(size_t{y} * kWidth + x) * 3], 3, uint8_t{40});
      }
    }
  }
  // Mask 1 permits filter None alone, replacing the default of 31.
  return Encode(strip, kWidth, kHeight, png::PixelFormat::RGB8, 1);
}

}  // namespace

std::vector<NamedInput> SmallInputs(const std::string& shared_dir) {
  std::vector<NamedInput> inputs = {
      {"favicon-16-palette2", Favicon()},
      {"icon-44-grey-alpha", Encode(Badge(44, 2), 44, 44, png::PixelFormat::GA8)}};
  for (const uint32_t size : {16u, 32u, 64u, 128u}) {
    inputs.push_back({"icon-" + std::to_string(size) + "-rgb",
                      Encode(Badge(size, 3), size, size, png::PixelFormat::RGB8)});
    inputs.push_back({"icon-" + std::to_string(size) + "-rgba",
                      Encode(Badge(size, 4), size, size, png::PixelFormat::RGBA8)});
  }
  // The name is the same whether the strip was cut or drawn, so figures compare only between runs
  // with the same corpus.
  inputs.push_back({"screenshot-2158x178-rgb-filter-none", NoneFilteredStrip(shared_dir)});
  return inputs;
}

}  // namespace bench

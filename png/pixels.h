// Pixels in, pixels out: the short road from a PNG file to a plain pixel
// buffer and back, built on TPNGObject.
//
// Decoding gives top-down rows without padding. Colours are what the image
// object holds and draws: samples after the file's gAMA correction, the high
// byte of 16-bit samples, grey levels spread over 0..255. Alpha comes from
// the file's alpha channel, from the tRNS entry of each palette index, or,
// for grey and truecolour images with a colour key, is 0 where the held
// colour equals the key colour and 255 elsewhere.
//
// Encoding writes 8-bit samples as given (no gamma), with the filters and
// deflate level of EncodeOptions. Errors are the codec's exceptions.
#pragma once

#include <pngcanvas/export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace png {

class TPNGObject;

enum class PixelFormat : uint8_t {
  Grey8,     // one grey byte per pixel
  RGB8,      // red, green, blue
  RGBA8,     // red, green, blue, alpha (0 = transparent)
  Palette8,  // one index per pixel into PixelSource::Palette (encoding only)
};

// Bytes per pixel of a format.
constexpr uint32_t BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGB8:
      return 3;
    case PixelFormat::RGBA8:
      return 4;
    default:
      return 1;
  }
}

// A decoded image: Height rows of Width x BytesPerPixel(Format) bytes, top first.
struct PixelBuffer {
  uint32_t Width = 0;
  uint32_t Height = 0;
  PixelFormat Format = PixelFormat::RGBA8;
  std::vector<uint8_t> Pixels;

  size_t Stride() const { return size_t{Width} * BytesPerPixel(Format); }
};

// Decodes a PNG file, or size bytes at data (read in place, never copied),
// into RGB8 or RGBA8 (any other format raises EPngError).
PNGCANVAS_API PixelBuffer DecodePngFile(const std::string& path,
                                        PixelFormat format = PixelFormat::RGBA8);
PNGCANVAS_API PixelBuffer DecodePngMemory(const void* data, size_t size,
                                          PixelFormat format = PixelFormat::RGBA8);
// The pixels of an image object that holds a decoded image.
PNGCANVAS_API PixelBuffer ReadPixels(const TPNGObject& image,
                                     PixelFormat format = PixelFormat::RGBA8);

// Pixels to encode: Height rows of Stride bytes (0 means tightly packed).
struct PixelSource {
  const uint8_t* Pixels = nullptr;
  uint32_t Width = 0;
  uint32_t Height = 0;
  PixelFormat Format = PixelFormat::RGBA8;
  size_t Stride = 0;
  // Palette8 only: PaletteSize colours as red, green, blue triples (1 to 256),
  // and optionally one alpha byte for each of the first PaletteAlphaSize entries.
  const uint8_t* Palette = nullptr;
  uint32_t PaletteSize = 0;
  const uint8_t* PaletteAlpha = nullptr;
  uint32_t PaletteAlphaSize = 0;
};

struct EncodeOptions {
  uint8_t Filters = 31;    // EncodeFilters bits: every filter, chosen row by row
  uint8_t Level = 6;       // deflate level, 0 to 9
  bool Interlace = false;  // Adam7
};

// Replaces the image's chunks with IHDR, PLTE and tRNS where needed, IDAT and
// IEND holding the pixels, and makes its gamma tables the identity so the
// samples are written as given. Raises EPngError for a source it cannot hold.
PNGCANVAS_API void WritePixels(TPNGObject& image, const PixelSource& source);
PNGCANVAS_API std::vector<uint8_t> EncodePngMemory(const PixelSource& source,
                                                   const EncodeOptions& options = {});
PNGCANVAS_API void EncodePngFile(const std::string& path, const PixelSource& source,
                                 const EncodeOptions& options = {});

}  // namespace png

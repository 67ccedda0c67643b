// Pixels in, pixels out: the short road from a PNG file to a plain pixel
// buffer and back, built on TPNGObject.
//
// Decoding gives top-down rows without padding, in one of two kinds of
// samples (DecodeOptions::Samples):
// - Display (the default): what the image object holds and draws, samples
//   after the file's gAMA correction, so that a decode looks as the image
//   draws; grey levels spread over 0..255. 16-bit formats take the same
//   correction at 16 bits, from the file's own 16-bit samples.
// - Raw: the file's own samples, no gamma; 16-bit samples as stored, 8-bit
//   formats take their high byte, low-depth grey spread over the range.
// Alpha comes from the file's alpha channel, from the tRNS entry of each
// palette index, or, for grey and truecolour images with a colour key, is 0
// where the colour equals the key colour and full elsewhere. Grey formats of
// a colour image take its luminance (0.2126 R + 0.7152 G + 0.0722 B).
//
// Encoding writes the samples as given (no gamma), with the filters and
// deflate level of EncodeOptions: 8-bit formats as 8-bit PNGs, 16-bit
// formats as 16-bit PNGs.
//
// Errors: arguments out of range (a PixelFormat that is no enumerator, a
// format the direction does not take, an option out of its range, a source
// without pixels or with a short stride) raise std::invalid_argument before
// any work. What the file or the source holds raises the codec's exceptions
// (the EPngError family); files that cannot be opened, EFOpenError.
#pragma once

#include <pngcanvas/export.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec_settings.h"

namespace png {

class TPNGObject;

// 16-bit formats hold native-endian uint16_t samples, two bytes each.
enum class PixelFormat : uint8_t {
  Grey8,     // one grey byte per pixel
  RGB8,      // red, green, blue
  RGBA8,     // red, green, blue, alpha (0 = transparent)
  Palette8,  // one index per pixel into PixelSource::Palette (encoding only)
  GA8,       // grey, alpha
  Grey16,
  GA16,
  RGB16,
  RGBA16,
};

// True for the enumerators above (a cast may make any other value).
constexpr bool IsPixelFormat(PixelFormat format) {
  return static_cast<uint8_t>(format) <= static_cast<uint8_t>(PixelFormat::RGBA16);
}

// Bytes per pixel of a format (0 for a value that is no format).
constexpr uint32_t BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Grey8:
    case PixelFormat::Palette8:
      return 1;
    case PixelFormat::GA8:
    case PixelFormat::Grey16:
      return 2;
    case PixelFormat::RGB8:
      return 3;
    case PixelFormat::RGBA8:
    case PixelFormat::GA16:
      return 4;
    case PixelFormat::RGB16:
      return 6;
    case PixelFormat::RGBA16:
      return 8;
  }
  return 0;
}

// A decoded image: Height rows of Width x BytesPerPixel(Format) bytes, top first.
struct PixelBuffer {
  uint32_t Width = 0;
  uint32_t Height = 0;
  PixelFormat Format = PixelFormat::RGBA8;
  std::vector<uint8_t> Pixels;

  size_t Stride() const { return size_t{Width} * BytesPerPixel(Format); }
};

// Which samples a decode gives (see the top of this file).
enum class SampleValues : uint8_t {
  Display,  // after the file's gAMA, as the image draws
  Raw,      // the file's own samples, no gamma
};

inline constexpr uint64_t kNoPixelLimit = UINT64_MAX;

struct DecodeOptions {
  SampleValues Samples = SampleValues::Display;
  // Helper threads the load may start (TCodecSettings::HelperThreads).
  uint32_t HelperThreads = kAutoHelperThreads;
  // Width x height above this raises EPNGSizeExceeds, read from the header
  // before anything is allocated. At least 1.
  uint64_t MaxPixels = kNoPixelLimit;
  // Bytes one compressed text may inflate to, and all of them together; a
  // text past either is left empty (nothing is raised).
  size_t MaxTextBytes = kMaxInflatedTextSize;
  size_t MaxTextBytesPerImage = kMaxInflatedTextPerImage;
};

// Decodes a PNG file, or size bytes at data (read in place, never copied),
// into any format but Palette8. Raises std::invalid_argument for Palette8, a
// value that is no format or options out of range (before the file is
// opened), EPNGSizeExceeds for an image above options.MaxPixels, and what a
// load of the file raises.
PNGCANVAS_API PixelBuffer DecodePngFile(const std::string& path,
                                        PixelFormat format = PixelFormat::RGBA8,
                                        const DecodeOptions& options = {});
PNGCANVAS_API PixelBuffer DecodePngMemory(const void* data, size_t size,
                                          PixelFormat format = PixelFormat::RGBA8,
                                          const DecodeOptions& options = {});
// The pixels of an image object that holds a decoded image, as it holds
// them: the display samples, high bytes of 16-bit ones, into Grey8, GA8,
// RGB8 or RGBA8 (16-bit formats need the file: decode it instead; they, and
// values that are no format, raise std::invalid_argument).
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
  // EncodeFilters bits 0 to 4, at least one: by default every filter, chosen
  // row by row.
  uint8_t Filters = 31;
  uint8_t Level = 6;       // deflate level, 0 to 9
  bool Interlace = false;  // Adam7
};

// Replaces the image's chunks with IHDR, PLTE and tRNS where needed, IDAT and
// IEND holding the pixels, and makes its gamma tables the identity so the
// samples are written as given. Takes the 8-bit formats only (the object
// keeps 8-bit samples). Raises std::invalid_argument for a 16-bit format, a
// value that is no format, no pixels, a zero size or a stride shorter than a
// row; EPNGInvalidPalette for a palette it cannot hold, EPngError for an
// index without an entry, EPNGSizeExceeds for a side past 65535. A refused
// source leaves the image as it was.
PNGCANVAS_API void WritePixels(TPNGObject& image, const PixelSource& source);
// A PNG of the source's pixels, in memory or as a file. Every check of the
// source and options runs before a file is created; a 16-bit source raises
// what WritePixels raises for its size.
PNGCANVAS_API std::vector<uint8_t> EncodePngMemory(const PixelSource& source,
                                                   const EncodeOptions& options = {});
PNGCANVAS_API void EncodePngFile(const std::string& path, const PixelSource& source,
                                 const EncodeOptions& options = {});

}  // namespace png

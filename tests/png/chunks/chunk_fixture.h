// Small helpers for chunk tests: an image with a header chunk of a chosen
// format, feeding one chunk's payload to ReadFrom, and capturing WriteTo.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/stream.h"
#include "png/chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace chunk_testing {

using testing_support::Bytes;

// An image whose chunk list starts with a header of the given format.
struct ImageWithHeader {
  explicit ImageWithHeader(uint8_t color_type, uint8_t bit_depth = 8, uint32_t width = 4,
                           uint32_t height = 2) {
    image.ResetGammaTables();
    auto created = std::make_unique<png::TChunkIHDR>(image);
    header = created.get();
    header->HeaderFields.Width = width;
    header->HeaderFields.Height = height;
    header->HeaderFields.BitDepth = bit_depth;
    header->HeaderFields.ColorType = color_type;
    header->RebuildPixelStore();
    image.ChunkList.Append(std::move(created));
  }

  // A new chunk of class T, appended to the list (the image frees it).
  template <class T>
  T& Add() {
    return image.ChunkList.Append(std::make_unique<T>(image));
  }

  void SetColor(int index, uint8_t red, uint8_t green, uint8_t blue) {
    auto& entry = header->BitmapDescription.bmiColors[index];
    entry.rgbRed = red;
    entry.rgbGreen = green;
    entry.rgbBlue = blue;
  }

  png::TPNGObject image;
  png::TChunkIHDR* header = nullptr;
};

// Reads a correctly framed chunk of that type and payload into chunk, as the
// load loop does (the stream stands just after the type field).
inline bool Feed(png::TChunk& chunk, const std::string& type, const Bytes& payload) {
  const Bytes framed = testing_support::Chunk(type, payload);
  platform::TMemoryStream stream(Bytes(framed.begin() + 8, framed.end()));
  return chunk.ReadFrom(stream,
                        png::ChunkTag::FromBytes(reinterpret_cast<const uint8_t*>(type.data())),
                        static_cast<int32_t>(payload.size()));
}

// What WriteTo puts on a stream, and its result.
inline std::pair<bool, Bytes> Written(png::TChunk& chunk) {
  platform::TMemoryStream stream;
  const bool result = chunk.WriteTo(stream);
  return {result, stream.Bytes()};
}

inline Bytes PayloadOf(const png::TChunk& chunk) {
  return Bytes(chunk.Payload(), chunk.Payload() + chunk.PayloadSize());
}

// Loads the bytes as a whole PNG file into image.
inline void Load(png::TPNGObject& image, const Bytes& file) {
  platform::TMemoryStream stream(file);
  image.LoadFromStream(stream);
}

// A 1 x 1 image of the given 8-bit format, with extra chunks between the
// header and the image data.
inline Bytes TinyPng(uint8_t color_type, const Bytes& extra_chunks) {
  const int samples = color_type == 2 ? 3 : 1;
  const Bytes raw(static_cast<size_t>(1 + samples), 0);
  return testing_support::Concat(
      {testing_support::Signature(), testing_support::Ihdr(1, 1, 8, color_type), extra_chunks,
       testing_support::Chunk("IDAT", testing_support::Deflate(raw)), testing_support::Iend()});
}

}  // namespace chunk_testing

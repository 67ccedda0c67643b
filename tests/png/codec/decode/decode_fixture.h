// Helpers for the image data decoder tests: sample images packed and filtered
// by an encoder of the tests' own (sequential or Adam7), IDAT runs split at
// chosen positions, direct decoding through TChunkIDAT::ReadFrom, and readers
// for pixels of the store.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "platform/stream.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/codec/adam7.h"
#include "png/crc.h"
#include "png/image.h"
#include "support/png_builder.h"

namespace decode_testing {

using testing_support::Bytes;

inline int Channels(uint8_t color_type) {
  switch (color_type) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

// An image as PNG samples: samples[y] holds width x channels values.
struct SampleImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bit_depth = 8;
  uint8_t color_type = 0;
  std::vector<std::vector<uint16_t>> samples;

  uint16_t At(uint32_t x, uint32_t y, int channel = 0) const {
    return samples[y][x * static_cast<uint32_t>(Channels(color_type)) +
                      static_cast<uint32_t>(channel)];
  }
};

// Deterministic pseudo-random samples that use every bit of the depth.
inline SampleImage RandomImage(uint32_t width, uint32_t height, uint8_t bit_depth,
                               uint8_t color_type, uint32_t seed = 1) {
  SampleImage image{width, height, bit_depth, color_type, {}};
  uint32_t state = seed * 2654435761u + 12345u;
  const uint32_t mask = bit_depth == 16 ? 0xFFFFu : (1u << bit_depth) - 1;
  for (uint32_t y = 0; y < height; ++y) {
    std::vector<uint16_t> row(size_t{width} * static_cast<size_t>(Channels(color_type)));
    for (auto& s : row) {
      state = state * 1103515245u + 12345u;
      s = static_cast<uint16_t>((state >> 8) & mask);
    }
    image.samples.push_back(std::move(row));
  }
  return image;
}

// Packs one row of samples (most significant bits first; 16 bits big-endian).
inline Bytes PackRow(const std::vector<uint16_t>& samples, uint8_t bit_depth) {
  Bytes out;
  if (bit_depth == 16) {
    for (uint16_t s : samples) {
      out.push_back(static_cast<uint8_t>(s >> 8));
      out.push_back(static_cast<uint8_t>(s));
    }
    return out;
  }
  out.assign((samples.size() * bit_depth + 7) / 8, 0);
  for (size_t i = 0; i < samples.size(); ++i) {
    const size_t bit = i * bit_depth;
    out[bit / 8] |= static_cast<uint8_t>(samples[i] << (8 - bit_depth - bit % 8));
  }
  return out;
}

inline uint8_t ReferencePaeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// Applies a filter (the encoder's direction) to a packed row; the result
// starts with the filter-type byte. Types above 4 are stored unchanged.
inline Bytes FilterRow(uint8_t type, const Bytes& row, const Bytes& prior, size_t distance) {
  Bytes out{type};
  for (size_t i = 0; i < row.size(); ++i) {
    const int left = i >= distance ? row[i - distance] : 0;
    const int up = prior.empty() ? 0 : prior[i];
    const int upper_left = (i >= distance && !prior.empty()) ? prior[i - distance] : 0;
    int predictor = 0;
    switch (type) {
      case 1:
        predictor = left;
        break;
      case 2:
        predictor = up;
        break;
      case 3:
        predictor = (left + up) / 2;
        break;
      case 4:
        predictor = ReferencePaeth(left, up, upper_left);
        break;
      default:
        break;
    }
    out.push_back(static_cast<uint8_t>(row[i] - predictor));
  }
  return out;
}

// Palette images count as one byte per pixel even at the (non-standard) 16
// bits, as the codec's filter distance table has it.
inline size_t DistanceOf(uint8_t color_type, uint8_t bit_depth) {
  if (color_type == 3) return 1;
  const size_t bits = size_t{bit_depth} * static_cast<size_t>(Channels(color_type));
  return bits < 8 ? 1 : bits / 8;
}

// Filter type for the n-th filtered row of the whole data stream.
using FilterChoice = std::function<uint8_t(size_t row_index)>;

inline uint8_t NoFilter(size_t) {
  return 0;
}
inline uint8_t CycleFilters(size_t n) {
  return static_cast<uint8_t>(n % 5);
}

// The filtered, uncompressed image data: rows in order, or the seven Adam7
// passes (each pass's first row filtered against a zero row; empty passes
// contribute nothing).
inline Bytes Scanlines(const SampleImage& image, bool adam7,
                       const FilterChoice& choose = NoFilter) {
  const size_t distance = DistanceOf(image.color_type, image.bit_depth);
  const auto channels = static_cast<uint32_t>(Channels(image.color_type));
  Bytes out;
  size_t n = 0;
  auto emit_pass = [&](uint32_t row0, uint32_t col0, uint32_t row_step, uint32_t col_step) {
    Bytes prior;
    for (uint32_t y = row0; y < image.height; y += row_step) {
      std::vector<uint16_t> picked;
      for (uint32_t x = col0; x < image.width; x += col_step) {
        for (uint32_t c = 0; c < channels; ++c)
          picked.push_back(image.samples[y][x * channels + c]);
      }
      if (picked.empty()) return;
      const Bytes row = PackRow(picked, image.bit_depth);
      const Bytes filtered = FilterRow(choose(n++), row, prior, distance);
      out.insert(out.end(), filtered.begin(), filtered.end());
      prior = row;
    }
  };
  if (!adam7) {
    emit_pass(0, 0, 1, 1);
  } else {
    for (const png::Adam7Pass& p : png::Adam7Passes) {
      emit_pass(p.starting_row, p.starting_column, p.row_step, p.column_step);
    }
  }
  return out;
}

// IDAT chunks holding data cut at the given ascending offsets.
inline Bytes IdatRun(const Bytes& data, const std::vector<size_t>& cuts = {}) {
  Bytes out;
  size_t from = 0;
  std::vector<size_t> ends = cuts;
  ends.push_back(data.size());
  for (size_t end : ends) {
    const Bytes part(data.begin() + static_cast<std::ptrdiff_t>(from),
                     data.begin() + static_cast<std::ptrdiff_t>(end));
    const Bytes chunk = testing_support::Chunk("IDAT", part);
    out.insert(out.end(), chunk.begin(), chunk.end());
    from = end;
  }
  return out;
}

inline Bytes PngFile(const SampleImage& image, bool adam7, const Bytes& idat_run) {
  return testing_support::Concat({testing_support::Signature(),
                                  testing_support::Ihdr(image.width, image.height, image.bit_depth,
                                                        image.color_type, adam7 ? 1 : 0),
                                  idat_run, testing_support::Iend()});
}

inline std::unique_ptr<png::TPNGObject> Load(const Bytes& file) {
  auto image = std::make_unique<png::TPNGObject>();
  platform::TMemoryStream stream(file);
  image->LoadFromStream(stream);
  return image;
}

// An image whose list holds only a header read from an IHDR payload, for
// calling the IDAT decoder directly.
struct HeaderOnly {
  HeaderOnly(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t color_type,
             uint8_t interlace = 0) {
    image.ResetGammaTables();
    header = &image.ChunkList.Append(std::make_unique<png::TChunkIHDR>(image));
    const Bytes framed = testing_support::Ihdr(width, height, bit_depth, color_type, interlace);
    platform::TMemoryStream stream(Bytes(framed.begin() + 8, framed.end()));
    header->ReadFrom(stream, png::kIHDR, 13);
  }

  // Runs ReadFrom on a stream holding the bytes of an IDAT run (and whatever
  // follows), positioned just after the first chunk's type, as the load loop
  // leaves it. Returns where the stream stands afterwards, as an offset into
  // run.
  int64_t Decode(const Bytes& run) {
    EXPECT_GE(run.size(), 8u);
    platform::TMemoryStream stream(Bytes(run.begin() + 8, run.end()));
    png::TChunkIDAT idat(image);
    EXPECT_TRUE(
        idat.ReadFrom(stream, png::kIDAT, static_cast<int32_t>(png::LoadBigEndian32(run.data()))));
    return stream.Position() + 8;
  }

  png::TPNGObject image;
  png::TChunkIHDR* header = nullptr;
};

// Pixel readers for the store (x, y from the top-left).
inline uint8_t StoredIndex(const png::TPNGObject& image, uint32_t x, uint32_t y) {
  const png::TChunkIHDR& h = image.HeaderChunk();
  const uint8_t* row = image.RowPointer(static_cast<int32_t>(y));
  switch (h.BitmapDescription.bmiHeader.biBitCount) {
    case 1:
      return (row[x / 8] >> (7 - x % 8)) & 1;
    case 4:
      return (x % 2 == 0) ? row[x / 2] >> 4 : row[x / 2] & 15;
    default:
      return row[x];
  }
}

// Blue, green, red of a 24-bit store pixel.
inline std::array<uint8_t, 3> StoredBgr(const png::TPNGObject& image, uint32_t x, uint32_t y) {
  const uint8_t* p = image.RowPointer(static_cast<int32_t>(y)) + 3 * size_t{x};
  return {p[0], p[1], p[2]};
}

inline uint8_t StoredAlpha(const png::TPNGObject& image, uint32_t x, uint32_t y) {
  const png::TChunkIHDR& h = image.HeaderChunk();
  return h.AlphaPlane.get()[size_t{y} * h.HeaderFields.Width + x];
}

// What the store holds for a grey level or palette index of the file: 16-bit
// samples keep their high byte, 2-bit grey levels are scaled by 5.
inline uint8_t ExpectedIndex(uint16_t sample, uint8_t bit_depth, uint8_t color_type) {
  if (bit_depth == 16) return static_cast<uint8_t>(sample >> 8);
  if (bit_depth == 2 && color_type == 0) return static_cast<uint8_t>(sample * 5);
  return static_cast<uint8_t>(sample);
}

// Checks every pixel of the store against the samples (identity gamma).
inline void ExpectStoreHolds(const png::TPNGObject& image, const SampleImage& samples) {
  const bool wide = samples.bit_depth == 16;
  auto high = [&](uint16_t s) { return static_cast<uint8_t>(wide ? s >> 8 : s); };
  for (uint32_t y = 0; y < samples.height; ++y) {
    for (uint32_t x = 0; x < samples.width; ++x) {
      switch (samples.color_type) {
        case 2:
        case 6: {
          const auto bgr = StoredBgr(image, x, y);
          ASSERT_EQ(bgr[0], high(samples.At(x, y, 2))) << "pixel " << x << "," << y;
          ASSERT_EQ(bgr[1], high(samples.At(x, y, 1))) << "pixel " << x << "," << y;
          ASSERT_EQ(bgr[2], high(samples.At(x, y, 0))) << "pixel " << x << "," << y;
          if (samples.color_type == 6) {
            ASSERT_EQ(StoredAlpha(image, x, y), high(samples.At(x, y, 3)))
                << "pixel " << x << "," << y;
          }
          break;
        }
        default:
          ASSERT_EQ(StoredIndex(image, x, y),
                    ExpectedIndex(samples.At(x, y), samples.bit_depth, samples.color_type))
              << "pixel " << x << "," << y;
          if (samples.color_type == 4) {
            ASSERT_EQ(StoredAlpha(image, x, y), high(samples.At(x, y, 1)))
                << "pixel " << x << "," << y;
          }
      }
    }
  }
}

}  // namespace decode_testing

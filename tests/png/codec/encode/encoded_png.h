// Helpers for the encoder tests: images built straight into a pixel store,
// the chunks of a saved stream, zlib inflation of the image data, and (when
// available) libpng as an independent reader.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/stream.h"
#include "png/chunks/idat_chunk.h"
#include "png/chunks/ihdr_chunk.h"
#include "png/crc.h"
#include "png/image.h"

#include <png.h>

namespace encode_testing {

using Bytes = std::vector<uint8_t>;

struct ParsedChunk {
  std::string type;
  Bytes data;
  bool crc_ok = false;
};

// The chunks of bytes from offset start on (8 skips the signature).
inline std::vector<ParsedChunk> ParseChunks(const Bytes& bytes, size_t start = 8) {
  std::vector<ParsedChunk> chunks;
  size_t at = start;
  while (at + 12 <= bytes.size()) {
    const uint32_t length = png::LoadBigEndian32(bytes.data() + at);
    if (at + 12 + length > bytes.size()) {
      ADD_FAILURE() << "chunk overruns the stream at " << at;
      break;
    }
    ParsedChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(bytes.data() + at + 4), 4);
    chunk.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      bytes.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    // zlib's CRC-32 is independent of the codec's own table.
    const uLong crc = crc32(0L, bytes.data() + at + 4, length + 4);
    chunk.crc_ok = crc == png::LoadBigEndian32(bytes.data() + at + 8 + length);
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  EXPECT_EQ(at, bytes.size()) << "trailing bytes after the last chunk";
  return chunks;
}

// The concatenated data of the IDAT chunks.
inline Bytes JoinIdat(const std::vector<ParsedChunk>& chunks) {
  Bytes joined;
  for (const ParsedChunk& c : chunks) {
    if (c.type == "IDAT") joined.insert(joined.end(), c.data.begin(), c.data.end());
  }
  return joined;
}

// Inflates a whole zlib stream; fails the test unless it ends cleanly.
inline Bytes Inflate(const Bytes& compressed) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  Bytes out;
  uint8_t window[16384];
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  int code = Z_OK;
  while (code == Z_OK) {
    z.next_out = window;
    z.avail_out = sizeof window;
    code = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), window, window + (sizeof window - z.avail_out));
  }
  EXPECT_EQ(code, Z_STREAM_END) << "image data is not one complete zlib stream";
  EXPECT_EQ(z.avail_in, 0u) << "bytes after the end of the zlib stream";
  inflateEnd(&z);
  return out;
}

// An image whose list is IHDR, IDAT, IEND, with a fresh zeroed store.
inline std::unique_ptr<png::TPNGObject> MakeImage(uint32_t width, uint32_t height,
                                                  uint8_t bit_depth, uint8_t color_type) {
  auto image = std::make_unique<png::TPNGObject>();
  image->ResetGammaTables();
  auto* header = &image->ChunkList.Append(std::make_unique<png::TChunkIHDR>(*image));
  header->HeaderFields.Width = width;
  header->HeaderFields.Height = height;
  header->HeaderFields.BitDepth = bit_depth;
  header->HeaderFields.ColorType = color_type;
  header->RebuildPixelStore();
  image->ChunkList.Append(std::make_unique<png::TChunkIDAT>(*image));
  image->ChunkList.Append(std::make_unique<png::TChunkIEND>(*image));
  return image;
}

inline png::TChunkIHDR& Header(png::TPNGObject& image) {
  return image.HeaderChunk();
}
inline png::TChunkIDAT& Idat(png::TPNGObject& image) {
  return *image.ChunkList.FirstOfClass<png::TChunkIDAT>();
}

// Bits per pixel of the store for 1-, 4-, 8- and 16-bit indexed formats.
inline uint32_t StoreDepth(const png::TChunkIHDR& h) {
  return h.BitmapDescription.bmiHeader.biBitCount;
}

// Sets pixel x of image row y of an indexed store (depth 1, 4 or 8).
inline void SetIndex(png::TPNGObject& image, uint32_t x, uint32_t y, uint8_t v) {
  const uint32_t d = StoreDepth(Header(image));
  uint8_t* row = image.RowPointer(static_cast<int32_t>(y));
  const uint32_t bit = x * d;
  const uint32_t shift = 8 - d - bit % 8;
  const auto mask = static_cast<uint8_t>(((1u << d) - 1u) << shift);
  row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~mask) | ((v << shift) & mask));
}

inline uint8_t GetIndex(const uint8_t* row, uint32_t x, uint32_t d) {
  const uint32_t bit = x * d;
  return static_cast<uint8_t>((row[bit / 8] >> (8 - d - bit % 8)) & ((1u << d) - 1u));
}

inline void SetBgr(png::TPNGObject& image, uint32_t x, uint32_t y, uint8_t b, uint8_t g,
                   uint8_t r) {
  uint8_t* p = image.RowPointer(static_cast<int32_t>(y)) + 3 * x;
  p[0] = b;
  p[1] = g;
  p[2] = r;
}

inline void SetAlpha(png::TPNGObject& image, uint32_t x, uint32_t y, uint8_t a) {
  png::TChunkIHDR& h = Header(image);
  h.AlphaPlane.get()[y * h.HeaderFields.Width + x] = a;
}

// Deterministic pixel noise.
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
  uint8_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return static_cast<uint8_t>(state_ >> 24);
  }

 private:
  uint32_t state_;
};

// Fills every pixel (and alpha) with noise; smooth makes neighbouring pixels
// close, so that the filters and their choice matter.
inline void FillStore(png::TPNGObject& image, uint32_t seed, bool smooth = false) {
  png::TChunkIHDR& h = Header(image);
  const uint32_t w = h.HeaderFields.Width;
  const uint32_t hh = h.HeaderFields.Height;
  Noise noise(seed);
  const uint8_t ct = h.HeaderFields.ColorType;
  const uint32_t d = h.PaletteInUse ? StoreDepth(h) : 8;
  const auto limit = static_cast<uint32_t>((1u << d) - 1u);
  for (uint32_t y = 0; y < hh; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      auto sample = [&](uint32_t k) {
        const uint32_t base = smooth ? (x * 3 + y * 5 + k * 40) : noise.Next();
        return static_cast<uint8_t>((smooth ? base + noise.Next() % 3 : base) & limit);
      };
      if (h.PaletteInUse) {
        SetIndex(image, x, y, sample(0));
      } else {
        // One after another: the order arguments are evaluated in differs
        // between compilers, and so would the image. This is g++'s order.
        const uint8_t red = sample(2);
        const uint8_t green = sample(1);
        const uint8_t blue = sample(0);
        SetBgr(image, x, y, blue, green, red);
      }
      if (ct == 4 || ct == 6) SetAlpha(image, x, y, sample(3));
    }
  }
}

// A stream whose writes fail after limit bytes, as a full disk does.
class FailingStream : public platform::TMemoryStream {
 public:
  explicit FailingStream(int64_t limit) : limit_(limit) {}
  int64_t Write(const void* buffer, int64_t count) override {
    if (Position() + count > limit_) platform::Raise<platform::EWriteError>("disk full");
    return TMemoryStream::Write(buffer, count);
  }

 private:
  int64_t limit_;
};

inline Bytes Save(png::TPNGObject& image) {
  platform::TMemoryStream out;
  image.SaveToStream(out);
  return out.Bytes();
}

// The uncompressed image data stream of a saved file.
inline Bytes SavedDataStream(png::TPNGObject& image) {
  return Inflate(JoinIdat(ParseChunks(Save(image))));
}

// A file decoded by libpng without transformations: samples at the file's
// own depth, palette indices, 16-bit samples big-endian, interlacing undone.
struct LibpngResult {
  bool ok = false;
  std::string error;
  std::vector<std::string> warnings;
  uint32_t width = 0;
  uint32_t height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
  std::vector<Bytes> rows;
};

namespace detail {
struct LibpngSource {
  const Bytes* bytes;
  size_t at;
  LibpngResult* result;
};

inline void ReadBytes(png_structp png, png_bytep out, png_size_t count) {
  auto* src = static_cast<LibpngSource*>(png_get_io_ptr(png));
  if (src->at + count > src->bytes->size()) png_error(png, "read past the end");
  std::memcpy(out, src->bytes->data() + src->at, count);
  src->at += count;
}

inline void OnError(png_structp png, png_const_charp text) {
  auto* src = static_cast<LibpngSource*>(png_get_error_ptr(png));
  src->result->error = text;
  png_longjmp(png, 1);
}

inline void OnWarning(png_structp png, png_const_charp text) {
  auto* src = static_cast<LibpngSource*>(png_get_error_ptr(png));
  src->result->warnings.emplace_back(text);
}
}  // namespace detail

inline LibpngResult LibpngDecode(const Bytes& file) {
  // All objects with destructors live outside the setjmp region.
  auto result = std::make_unique<LibpngResult>();
  auto pointers = std::make_unique<std::vector<png_bytep>>();
  detail::LibpngSource source{&file, 0, result.get()};
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, &detail::OnError, &detail::OnWarning);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &source, &detail::ReadBytes);
    png_set_benign_errors(png, 0);
    png_read_info(png, info);
    result->width = png_get_image_width(png, info);
    result->height = png_get_image_height(png, info);
    result->bit_depth = png_get_bit_depth(png, info);
    result->color_type = png_get_color_type(png, info);
    result->interlace = png_get_interlace_type(png, info);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const size_t row_bytes = png_get_rowbytes(png, info);
    result->rows.assign(result->height, Bytes(row_bytes));
    for (Bytes& row : result->rows) pointers->push_back(row.data());
    png_read_image(png, pointers->data());
    png_read_end(png, nullptr);
    result->ok = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return std::move(*result);
}

// The PNG sample bytes the encoder should write for pixel x of image row y
// (the index alone for sub-byte formats, 16-bit samples as v, 0).
inline Bytes ExpectedSamples(png::TPNGObject& image, uint32_t x, uint32_t y) {
  png::TChunkIHDR& h = Header(image);
  const uint8_t ct = h.HeaderFields.ColorType;
  const uint8_t depth = h.HeaderFields.BitDepth;
  const uint8_t* row = image.RowPointer(static_cast<int32_t>(y));
  const uint8_t* alpha = h.AlphaPlane ? h.AlphaPlane.get() + y * h.HeaderFields.Width : nullptr;
  const auto& g = image.InverseGammaLookup;
  Bytes s;
  auto put = [&](uint8_t v) {
    s.push_back(v);
    if (depth == 16) s.push_back(0);
  };
  if (ct == 2 || ct == 6) {
    put(g[row[3 * x + 2]]);
    put(g[row[3 * x + 1]]);
    put(g[row[3 * x]]);
  } else {
    put(GetIndex(row, x, StoreDepth(h)));
  }
  if (alpha) put(alpha[x]);
  return s;
}

inline Bytes LibpngSamples(const LibpngResult& r, uint32_t x, uint32_t y) {
  const int channels = r.color_type == 2 ? 3 : r.color_type == 6 ? 4 : r.color_type == 4 ? 2 : 1;
  const Bytes& row = r.rows[y];
  if (r.bit_depth < 8) return {GetIndex(row.data(), x, static_cast<uint32_t>(r.bit_depth))};
  const size_t bytes = static_cast<size_t>(channels) * static_cast<size_t>(r.bit_depth / 8);
  return Bytes(row.begin() + static_cast<std::ptrdiff_t>(x * bytes),
               row.begin() + static_cast<std::ptrdiff_t>((x + 1) * bytes));
}

// Whether libpng reads the file cleanly and sees the pixels of image.
inline testing::AssertionResult LibpngAgrees(png::TPNGObject& image, const Bytes& file) {
  const LibpngResult r = LibpngDecode(file);
  if (!r.ok) return testing::AssertionFailure() << "libpng: " << r.error;
  if (!r.warnings.empty()) return testing::AssertionFailure() << "libpng warns: " << r.warnings[0];
  const png::THeaderFields& f = Header(image).HeaderFields;
  if (r.width != f.Width || r.height != f.Height) {
    return testing::AssertionFailure() << "libpng size " << r.width << "x" << r.height;
  }
  if (r.interlace != image.InterlaceOnSave) {
    return testing::AssertionFailure() << "libpng interlace " << r.interlace;
  }
  for (uint32_t y = 0; y < f.Height; ++y) {
    for (uint32_t x = 0; x < f.Width; ++x) {
      if (LibpngSamples(r, x, y) != ExpectedSamples(image, x, y)) {
        return testing::AssertionFailure() << "libpng pixel " << x << "," << y << " differs";
      }
    }
  }
  return testing::AssertionSuccess();
}

}  // namespace encode_testing

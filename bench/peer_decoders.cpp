/*
 * Runs PNG files through libpng, spng and stb_image, and their compressed image data through zlib
 * and ISA-L, so that the costs can be compared. ReadPngFacts walks the chunks once, joining the
 * IDAT payloads and working out the inflated size from the header. The two inflate functions need
 * those facts first, because they size their output buffer from them. The three full decoders take
 * the raw file bytes instead and do not depend on the facts.
 */
#include "bench/peer_decoders.h"

#include <png.h>
#include <spng.h>
#include <zlib.h>

#include <cstring>
#include <memory>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#if PNGCANVAS_BENCH_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace bench {

namespace {

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

size_t Channels(uint8_t color_type) {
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

// Rounds the row up to whole bytes, as PNG packs small samples: 13 one-bit grey pixels give (13 +
// 7) / 8 = 2 bytes. The width is 64-bit so the product does not wrap at 32 bits.
size_t RowBytes(uint64_t width, const PngFacts& facts) {
  return static_cast<size_t>((width * Channels(facts.color_type) * facts.bit_depth + 7) / 8);
}

// Bytes of filtered image data, filter-type bytes included, Adam7 passes summed.
size_t FilteredSize(const PngFacts& facts) {
  if (facts.interlace == 0) return (RowBytes(facts.width, facts) + 1) * facts.height;
  // One entry per pass: first row, first column, row step, column step.
  static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                      {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
  size_t total = 0;
  for (const auto& p : kPass) {
    // Counts the columns a pass covers, rounding up. For width 13 the second pass starts at column
    // 4 with step 8, giving (13 - 4 + 7) / 8 = 2. The test comes first because the unsigned
    // subtraction would wrap on an image narrower than the start column.
    const uint64_t w = facts.width > uint32_t(p[1]) ? (facts.width - p[1] + p[3] - 1) / p[3] : 0;
    const uint64_t h = facts.height > uint32_t(p[0]) ? (facts.height - p[0] + p[2] - 1) / p[2] : 0;
    // A pass without columns has no rows in the stream, so not even its filter bytes may be
    // counted.
    if (w > 0) total += (RowBytes(w, facts) + 1) * h;
  }
  return total;
}

struct MemoryReader {
  const Bytes* file;
  size_t at;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  // png_error does not return; it jumps to the setjmp point in DecodeWithLibpng, so the copy below
  // runs only when enough bytes remain.
  if (reader->at + count > reader->file->size()) png_error(png, "read past the end");
  std::memcpy(out, reader->file->data() + reader->at, count);
  reader->at += count;
}

}  // namespace

bool ReadPngFacts(const Bytes& file, PngFacts& facts) {
  static constexpr uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  // 33 bytes are the 8-byte signature plus a whole IHDR chunk: 4 length, 4 type, 13 data and 4
  // CRC.
  if (file.size() < 33 || std::memcmp(file.data(), kSignature, 8) != 0) return false;
  facts = PngFacts{};
  for (size_t at = 8; at + 12 <= file.size();) {
    const size_t length = BigEndian32(file.data() + at);
    // The loop condition guarantees at + 12 fits, so this subtraction cannot wrap. CRCs are
    // stepped over without being checked.
    if (length > file.size() - at - 12) return false;
    const uint8_t* type = file.data() + at + 4;
    const uint8_t* data = type + 4;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      facts.width = BigEndian32(data);
      facts.height = BigEndian32(data + 4);
      facts.bit_depth = data[8];
      facts.color_type = data[9];
      facts.interlace = data[12];
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      facts.image_data.insert(facts.image_data.end(), data, data + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 12 + length;
  }
  facts.inflated_size = FilteredSize(facts);
  return facts.width > 0 && !facts.image_data.empty();
}

size_t DecodeWithLibpng(const Bytes& file, Bytes& out) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  // libpng reports errors by jumping back here with a nonzero value, which ends the decode with 0.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return 0;
  }
  MemoryReader reader{&file, 0};
  png_set_read_fn(png, &reader, ReadFromMemory);
  png_read_info(png, info);
  // Has libpng merge the Adam7 passes, so png_read_image delivers full rows. It must precede
  // png_read_update_info, which settles the row size read below.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  const uint32_t height = png_get_image_height(png, info);
  out.resize(stride * height);
  rows.resize(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = out.data() + size_t{y} * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return out.size();
}

size_t DecodeWithSpng(const Bytes& file, Bytes& out) {
  // The deleter frees the context on every return path.
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx || spng_set_png_buffer(ctx.get(), file.data(), file.size()) != 0) return 0;
  size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_PNG, &size) != 0) return 0;
  out.resize(size);
  if (spng_decode_image(ctx.get(), out.data(), size, SPNG_FMT_PNG, 0) != 0) return 0;
  return size;
}

size_t DecodeWithStb(const Bytes& file) {
  int w = 0, h = 0, channels = 0;
  // The final 0 asks for no channel conversion, so channels receives the count that was decoded
  // and the size below follows from it.
  stbi_uc* pixels =
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 0);
  if (pixels == nullptr) return 0;
  const size_t size = size_t(w) * size_t(h) * size_t(channels);
  stbi_image_free(pixels);
  return size;
}

size_t InflateWithZlib(const PngFacts& facts, Bytes& out) {
  out.resize(facts.inflated_size);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return 0;
  z.next_in = const_cast<Bytef*>(facts.image_data.data());
  z.avail_in = static_cast<uInt>(facts.image_data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  // A stream that stops short or overfills the buffer still reports the bytes it produced, leaving
  // the caller to compare the count; corrupt data gives 0.
  return result == Z_STREAM_END || result == Z_BUF_ERROR || result == Z_OK ? produced : 0;
}

#if PNGCANVAS_BENCH_ISAL
bool HaveIsal() {
  return true;
}

size_t InflateWithIsal(const PngFacts& facts, Bytes& out) {
  out.resize(facts.inflated_size);
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  // Selects zlib framing, header and checksum included, as IDAT data carries it. Set after
  // isal_inflate_init, which resets the field.
  state->crc_flag = ISAL_ZLIB;
  state->next_in = const_cast<uint8_t*>(facts.image_data.data());
  state->avail_in = static_cast<uint32_t>(facts.image_data.size());
  state->next_out = out.data();
  state->avail_out = static_cast<uint32_t>(out.size());
  if (isal_inflate(state.get()) != ISAL_DECOMP_OK) return 0;
  return out.size() - state->avail_out;
}
#else
bool HaveIsal() {
  return false;
}

size_t InflateWithIsal(const PngFacts&, Bytes&) {
  return 0;
}
#endif

}  // namespace bench

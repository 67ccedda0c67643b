/*
 * Predicts pixels from two passes over the same bytes: libpng decodes the samples, and a separate
 * chunk walk collects gamma, palette and transparency in file order. BuildModel joins both and
 * settles the kind of transparency and the key; ModelPixel turns one coordinate into colour and
 * alpha. The two Compute functions then either clip and blend onto the canvas or store the whole
 * image with its alpha. Read known and must_fail before the pixels, since an early return leaves
 * these empty or partly filled. Colours travel as 0xBBGGRR.
 */
#include "support/reference_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <sstream>

#include <png.h>

#include <csetjmp>

namespace testing_support {

// Coordinates are not checked and must lie inside the image. At width 256, pixel (2, 1) starts at
// byte (256 + 2) x 3 = 774.
uint32_t RgbImage::At(int32_t x, int32_t y) const {
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3];
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

void RgbImage::Set(int32_t x, int32_t y, uint32_t colour) {
  uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + x) * 3];
  p[0] = static_cast<uint8_t>(colour);
  p[1] = static_cast<uint8_t>(colour >> 8);
  p[2] = static_cast<uint8_t>(colour >> 16);
}

std::string DescribeDifference(const RgbImage& expected, const RgbImage& actual) {
  std::ostringstream out;
  // Sizes must match before the pixel loop, which uses the expected size to index both images.
  if (expected.width != actual.width || expected.height != actual.height) {
    out << "size " << actual.width << "x" << actual.height << ", expected " << expected.width << "x"
        << expected.height;
    return out.str();
  }
  int shown = 0, total = 0;
  for (int32_t y = 0; y < expected.height; ++y) {
    for (int32_t x = 0; x < expected.width; ++x) {
      const uint32_t want = expected.At(x, y), got = actual.At(x, y);
      if (want == got) continue;
      ++total;
      // Only the first six differences are printed, but the loop goes on so that the total is
      // complete. The hex values read blue, green, red.
      if (shown++ < 6) {
        out << " (" << x << "," << y << ") got " << std::hex << got << " want " << want << std::dec;
      }
    }
  }
  if (total == 0) return "";
  return std::to_string(total) + " pixels differ:" + out.str();
}

namespace {

uint32_t Be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
  return r | g << 8 | b << 16;
}

uint8_t Channel(uint32_t colour, int shift) {
  return static_cast<uint8_t>(colour >> shift);
}

}  // namespace

std::vector<FileChunk> WalkChunks(const Bytes& file) {
  std::vector<FileChunk> chunks;
  // Skips the 8 signature bytes without testing them. The 12 below is the size of a chunk without
  // payload: length, type and CRC, 4 bytes each.
  size_t at = 8;
  while (at + 12 <= file.size()) {
    const uint32_t length = Be32(&file[at]);
    // The loop condition keeps this subtraction from wrapping. Comparing this way round also
    // avoids overflow with a huge length. A chunk cut short ends the walk and is not returned.
    if (length > file.size() - at - 12) break;
    FileChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
    chunk.data.assign(file.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 12 + size_t{length};
    const bool end = chunk.type == "IEND";
    chunks.push_back(std::move(chunk));
    if (end) break;
  }
  return chunks;
}

std::vector<std::string> ChunkTypes(const Bytes& file) {
  std::vector<std::string> types;
  for (const FileChunk& c : WalkChunks(file)) types.push_back(c.type);
  return types;
}

void BuildGammaTable(uint32_t value, std::array<uint8_t, 256>& table) {
  if (value == 0) return;
  // Example: 100000 gives the exponent 1 / 2.2, which maps 128 to 186. A value of 45455 gives
  // almost exactly 1, so the table is close to the identity.
  const long double exponent = 1.0L / ((static_cast<long double>(value) / 100000.0L) * 2.2L);
  for (int i = 0; i < 256; ++i) {
    const long double base = static_cast<long double>(i) / 255.0L;
    // The logarithm of 0 is minus infinity, so black is set to 0 directly.
    const long double power = base == 0 ? 0.0L : std::exp(exponent * std::log(base));
    table[static_cast<size_t>(i)] = static_cast<uint8_t>(std::nearbyint(power * 255.0L));
  }
}

namespace {

// Shared by the libpng callbacks through their user pointers, so it must outlive the read struct.
// The file is borrowed, and at never passes its size.
struct ReadState {
  const Bytes* file = nullptr;
  size_t at = 0;
  std::string error;
  std::jmp_buf jump;
};

void ReadBytes(png_structp png, png_bytep out, size_t count) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  // Comparing with the bytes left cannot overflow, as at + count could. png_error does not return,
  // so the copy runs only when enough data remains.
  if (count > state->file->size() - state->at) png_error(png, "read past the end of the data");
  std::memcpy(out, state->file->data() + state->at, count);
  state->at += count;
}

// libpng requires that an error handler does not return. The message is copied first, because the
// jump leads to code that destroys the read struct.
void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
  state->error = message ? message : "libpng error";
  std::longjmp(state->jump, 1);
}

// Warnings are dropped, so a file libpng merely complains about still counts as decoded.
void OnWarning(png_structp, png_const_charp) {}

}  // namespace

DecodedPng DecodeWithLibpng(const Bytes& file) {
  DecodedPng out;
  ReadState state;
  state.file = &file;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
  if (!png) {
    out.error = "png_create_read_struct failed";
    return out;
  }
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp, so that a jump back does not leave the scope of a live vector without
  // running its destructor.
  std::vector<png_bytep> pointers;
  if (setjmp(state.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    // Rows and header fields decoded before the error are discarded; only the message remains.
    out = DecodedPng{};
    out.error = state.error;
    return out;
  }
  png_set_read_fn(png, &state, ReadBytes);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  out.color_type = png_get_color_type(png, info);
  out.interlace = png_get_interlace_type(png, info);
  // Spreads samples below 8 bits to one byte each without scaling: a 2-bit 3 stays 3. GreyLevel
  // does the scaling later.
  if (out.bit_depth < 8) png_set_packing(png);
  png_set_interlace_handling(png);
  // Must follow the transformation settings and precede png_get_rowbytes, which otherwise reports
  // the packed row size and makes the rows too short.
  png_read_update_info(png, info);
  const size_t row_bytes = png_get_rowbytes(png, info);
  out.rows.assign(out.height, Bytes(row_bytes));
  pointers.resize(out.height);
  for (uint32_t y = 0; y < out.height; ++y) pointers[y] = out.rows[y].data();
  png_read_image(png, pointers.data());
  // Reads on to IEND, so an error in the chunks after the image data also makes the decode fail.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  out.ok = true;
  return out;
}

namespace {

// What the chunks other than the image data contribute.
struct Ancillary {
  std::array<uint8_t, 256> image_gamma{};  // in force when the image data was read
  std::array<uint8_t, 256> final_gamma{};  // after the last gAMA
  std::array<uint32_t, 256> table{};       // palette colours, already corrected
  int32_t entry_count = -1;                // of the first PLTE; -1 without one
  std::optional<Bytes> trns;               // the first tRNS payload
};

Ancillary ReadAncillary(const Bytes& file) {
  Ancillary a;
  // The running table starts as the identity and changes with each usable gAMA. Chunk order
  // therefore matters: a palette is corrected with the table in force at that point, and a later
  // gAMA does not touch it.
  std::array<uint8_t, 256> gamma;
  for (int i = 0; i < 256; ++i) gamma[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  a.image_gamma = gamma;
  bool image_data_seen = false;
  for (const FileChunk& c : WalkChunks(file)) {
    if (c.type == "gAMA") {
      // A payload of another length is malformed and leaves the tables alone.
      if (c.data.size() == 4) BuildGammaTable(Be32(c.data.data()), gamma);
    } else if (c.type == "PLTE") {
      // Leftover bytes are ignored: 8 bytes make 2 entries. A later PLTE overwrites colours, while
      // the entry count stays that of the first.
      const size_t n = c.data.size() / 3;
      for (size_t i = 0; i < n && i < 256; ++i) {
        a.table[i] = Rgb(gamma[c.data[3 * i]], gamma[c.data[3 * i + 1]], gamma[c.data[3 * i + 2]]);
      }
      if (a.entry_count < 0) a.entry_count = static_cast<int32_t>(n);
    } else if (c.type == "tRNS") {
      if (!a.trns) a.trns = c.data;
    } else if (c.type == "IDAT" && !image_data_seen) {
      image_data_seen = true;
      // Frozen at the first IDAT; a gAMA after it reaches only final_gamma.
      a.image_gamma = gamma;
    }
  }
  a.final_gamma = gamma;
  return a;
}

// ColorKey drops pixels whose shown colour equals one key; PerPixelAlpha blends each pixel with
// its own alpha.
enum class Kind { Opaque, ColorKey, PerPixelAlpha };

// One sample of a decoded row: the whole value, and the byte the store keeps.
struct Sample {
  uint32_t value;
  uint8_t kept;  // high byte at 16 bits
};

// The index counts samples, not pixels, so green of RGB pixel px is 3 * px + 1. A 16-bit 0x1234
// gives value 0x1234 and kept 0x12.
Sample SampleAt(const DecodedPng& d, const Bytes& row, uint32_t index) {
  if (d.bit_depth == 16) {
    const uint32_t v = uint32_t{row[2 * index]} << 8 | row[2 * index + 1];
    return {v, static_cast<uint8_t>(v >> 8)};
  }
  return {row[index], row[index]};
}

// A grey sample as the level the image shows before gamma.
uint8_t GreyLevel(uint32_t sample, int depth) {
  // Each factor stretches the largest sample to 255: 3 x 85 and 15 x 17. The masks matter for tRNS
  // keys, which are 16 bits wide: 0x0105 at 2 bits becomes 1, hence 85.
  switch (depth) {
    case 1:
      return static_cast<uint8_t>((sample & 1) * 255);
    case 2:
      return static_cast<uint8_t>((sample & 3) * 85);
    case 4:
      return static_cast<uint8_t>((sample & 15) * 17);
    case 16:
      return static_cast<uint8_t>(sample >> 8);
    default:
      return static_cast<uint8_t>(sample & 0xFF);
  }
}

uint8_t OverBlack(uint8_t s, uint32_t alpha) {
  // Adding 255 makes full alpha exact: 200 x 255 + 255 = 51255, shifted to 200. Alpha 0 gives 0,
  // and alpha 128 turns 200 into 100.
  return static_cast<uint8_t>((s * alpha + 255) >> 8);
}

}  // namespace

namespace {

// What the model knows of one file: its samples, its ancillary chunks, how it
// is transparent and its key colour in the colours the image shows.
struct Model {
  DecodedPng d;
  Ancillary a;
  Kind kind = Kind::Opaque;
  Bytes trns;
  uint32_t key = 0;
  bool must_fail = false;
  std::string unknown;  // why the model cannot tell, when it cannot
};

// Ends in one of three states: unknown set when no prediction is possible, must_fail when the
// input has to be rejected, or a complete model. Callers test them in that order.
Model BuildModel(const Bytes& input) {
  Model m;
  m.d = DecodeWithLibpng(input);
  if (!m.d.ok) {
    m.unknown = "libpng: " + m.d.error;
    return m;
  }
  m.a = ReadAncillary(input);
  const int ct = m.d.color_type;
  if (ct != 0 && ct != 2 && ct != 3 && ct != 4 && ct != 6) {
    m.unknown = "colour type " + std::to_string(ct);
    return m;
  }
  m.trns = m.a.trns.value_or(Bytes{});
  // An alpha channel takes precedence, so a tRNS chunk in such a file has no effect.
  if (ct == 4 || ct == 6) {
    m.kind = Kind::PerPixelAlpha;
  } else if (m.a.trns && (ct == 0 || ct == 2)) {
    m.kind = Kind::ColorKey;
  } else if (m.a.trns && ct == 3) {
    if (m.trns.size() > 256) {
      m.must_fail = true;  // an invalid palette
      return m;
    }
    // All-or-nothing: exactly one entry below 255, and that one fully clear.
    int partial = 0;
    bool clear = false;
    for (uint8_t v : m.trns) {
      if (v == 255) continue;
      ++partial;
      clear = v == 0;
    }
    // Examples: 255, 0, 255 is a colour key; 0, 0 and 255, 128 are per-pixel alpha, and so is a
    // list holding only 255.
    m.kind = partial == 1 && clear ? Kind::ColorKey : Kind::PerPixelAlpha;
  }

  if (m.kind == Kind::ColorKey) {
    Bytes t = m.trns;
    // Pads a short payload to the six bytes an RGB key needs, so the reads below stay in bounds.
    t.resize(std::max<size_t>(t.size(), 6), 255);
    if (ct == 2) {
      const bool wide = m.d.bit_depth == 16;
      const auto& g = m.a.final_gamma;
      // The key holds three big-endian 16-bit values: the high byte counts at depth 16, the low
      // byte at 8. It goes through the final table while pixels use the image table, so a gAMA
      // after the first IDAT can stop them matching.
      m.key = Rgb(g[wide ? t[0] : t[1]], g[wide ? t[2] : t[3]], g[wide ? t[4] : t[5]]);
    } else if (ct == 0) {
      // The key takes the same path as grey pixels, level then image gamma, so equal samples
      // compare equal. At 16 bits, samples sharing a high byte match too.
      const uint8_t level = m.a.image_gamma[GreyLevel(uint32_t{t[0]} << 8 | t[1], m.d.bit_depth)];
      m.key = Rgb(level, level, level);
    } else {
      for (size_t i = 0; i < m.trns.size(); ++i) {
        if (m.trns[i] != 0) continue;
        // Without a PLTE the count is -1, so this holds for every index.
        if (static_cast<int32_t>(i) >= m.a.entry_count) {
          m.must_fail = true;  // no such palette entry
          return m;
        }
        // The key is the colour, not the index, so on the canvas another entry with the same
        // corrected colour disappears as well.
        m.key = m.a.table[i];
        break;
      }
    }
  }
  return m;
}

// The colour pixel (x, y) shows and its alpha: the alpha channel, or the
// palette's tRNS entry for the index (255 past its end). Colour keys are left
// to the caller. False when the pixel makes the image fail (an index past the
// palette where the image needs the entry).
bool ModelPixel(const Model& m, int32_t x, int32_t y, bool palette_needs_entry, uint32_t& colour,
                uint32_t& alpha) {
  const DecodedPng& d = m.d;
  const Bytes& row = d.rows[static_cast<size_t>(y)];
  const auto& g = m.a.image_gamma;
  const auto px = static_cast<uint32_t>(x);
  alpha = 255;
  switch (d.color_type) {
    case 0: {
      const uint8_t level = g[GreyLevel(SampleAt(d, row, px).value, d.bit_depth)];
      colour = Rgb(level, level, level);
      break;
    }
    case 2:
      colour = Rgb(g[SampleAt(d, row, 3 * px).kept], g[SampleAt(d, row, 3 * px + 1).kept],
                   g[SampleAt(d, row, 3 * px + 2).kept]);
      break;
    case 3: {
      const uint8_t index = SampleAt(d, row, px).kept;
      // When the check is off, an index the palette never filled shows the table's initial 0,
      // which is black.
      if (palette_needs_entry && index >= m.a.entry_count) return false;
      alpha = index < m.trns.size() ? m.trns[index] : 255;
      colour = m.a.table[index];
      break;
    }
    case 4: {
      const uint8_t level = g[SampleAt(d, row, 2 * px).kept];
      colour = Rgb(level, level, level);
      alpha = SampleAt(d, row, 2 * px + 1).kept;
      break;
    }
    default:
      colour = Rgb(g[SampleAt(d, row, 4 * px).kept], g[SampleAt(d, row, 4 * px + 1).kept],
                   g[SampleAt(d, row, 4 * px + 2).kept]);
      alpha = SampleAt(d, row, 4 * px + 3).kept;
      break;
  }
  return true;
}

}  // namespace

ExpectedCanvas ComputeExpectedCanvas(const Bytes& input) {
  ExpectedCanvas expected;
  const Model m = BuildModel(input);
  if (!m.unknown.empty()) {
    expected.reason = m.unknown;
    return expected;
  }
  expected.known = true;
  if (m.must_fail) {
    expected.must_fail = true;
    return expected;
  }
  expected.interlaced = m.d.interlace != 0;
  expected.canvas.width = kCanvasWidth;
  expected.canvas.height = kCanvasHeight;
  expected.canvas.rgb.assign(size_t{kCanvasWidth} * kCanvasHeight * 3, 0);
  const auto width = static_cast<int32_t>(m.d.width);
  // A width of 300 gives -22, so image columns 22 to 277 are visible; 301 also gives -22.
  expected.left = (kCanvasWidth - width) / 2;  // C++ division truncates toward zero

  // Images are aligned to the top: rows past the canvas height are ignored, and a shorter image
  // leaves black below.
  const int32_t rows = std::min<int32_t>(static_cast<int32_t>(m.d.height), kCanvasHeight);
  for (int32_t y = 0; y < rows; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const int32_t cx = expected.left + x;
      // Hidden columns are skipped before the lookup, so a bad palette index there does not make
      // the canvas fail.
      if (cx < 0 || cx >= kCanvasWidth) continue;
      uint32_t colour = 0, alpha = 255;
      // Only blended palette images look their entries up while drawing.
      if (!ModelPixel(m, x, y, m.kind == Kind::PerPixelAlpha, colour, alpha)) {
        expected.must_fail = true;
        return expected;
      }
      if (m.kind == Kind::ColorKey && colour == m.key) continue;  // the canvas stays black
      if (m.kind == Kind::PerPixelAlpha) {
        colour = Rgb(OverBlack(Channel(colour, 0), alpha), OverBlack(Channel(colour, 8), alpha),
                     OverBlack(Channel(colour, 16), alpha));
      }
      expected.canvas.Set(cx, y, colour);
    }
  }
  return expected;
}

// Unlike the canvas, this neither clips nor blends: colour is stored as shown, even at alpha 0,
// and a bad palette index anywhere fails the image.
ExpectedRgba ComputeExpectedRgba(const Bytes& input) {
  ExpectedRgba expected;
  const Model m = BuildModel(input);
  if (!m.unknown.empty()) {
    expected.reason = m.unknown;
    return expected;
  }
  expected.known = true;
  if (m.must_fail) {
    expected.must_fail = true;
    return expected;
  }
  expected.width = m.d.width;
  expected.height = m.d.height;
  expected.rgba.resize(size_t{m.d.width} * m.d.height * 4);
  uint8_t* out = expected.rgba.data();
  // Palette images are left out because ModelPixel already supplies alpha by index. Matching by
  // colour would also clear an opaque entry that shares the key's colour.
  const bool grey_or_rgb_key = m.kind == Kind::ColorKey && m.d.color_type != 3;
  for (int32_t y = 0; y < static_cast<int32_t>(m.d.height); ++y) {
    for (int32_t x = 0; x < static_cast<int32_t>(m.d.width); ++x, out += 4) {
      uint32_t colour = 0, alpha = 255;
      if (!ModelPixel(m, x, y, true, colour, alpha)) {
        expected.must_fail = true;
        return expected;
      }
      if (grey_or_rgb_key && colour == m.key) alpha = 0;
      out[0] = Channel(colour, 0);
      out[1] = Channel(colour, 8);
      out[2] = Channel(colour, 16);
      out[3] = static_cast<uint8_t>(alpha);
    }
  }
  return expected;
}

}  // namespace testing_support
